// Process values derived from one chart record: times, offsets, leads, spacing and the like.
// All arithmetic is in single precision, as the records are.

#include <algorithm>
#include <cmath>

#include "impl.hpp"

namespace Torvane {

namespace {

// Derives times, costs, offsets and cutting rules from a single record by fixed formulas and
// thickness thresholds. The functions do not call one another, and all but AdjustForMaxSpeed work
// from their arguments alone; that one also searches the loaded chart for a slower record. Where a
// speed is used as a divisor it is first tested for being positive, and each function chooses its
// own fallback.
constexpr float kPi = 3.1415927f;

// Truncation to i32 that stays defined for NaN and out-of-range values.
std::int32_t TruncateToInt(float v) {
    // Must come first: comparisons with NaN are false, so it would otherwise reach the cast, which
    // is undefined for it.
    if (std::isnan(v)) return 0;
    // INT32_MAX has no exact float, so the test uses 2^31, the first value that no longer fits.
    // The lower limit, -2^31, is exact and does fit, hence the strict comparison there.
    if (v >= 2147483648.0f) return INT32_MAX;
    if (v < -2147483648.0f) return INT32_MIN;
    return static_cast<std::int32_t>(v);
}

}  // namespace

CutEstimate Database::EstimateCutTime(const CuttingParameter& p, float cut_length_mm,
                                      std::uint32_t pierce_count) {
    CutEstimate out{};
    out.cut_length_mm = cut_length_mm;
    out.pierce_count = pierce_count;
    // Without a positive length and speed all times keep their initial values, the pierce time
    // included; length and pierce count are still reported.
    if (cut_length_mm > 0 && p.cut_speed_mm_min > 0) {
        // Speed is per minute, hence the factor 60: 3000 mm at 2000 mm/min takes 90 s, and 10
        // pierces of 0.5 s bring the total to 95 s.
        out.cut_time_s = cut_length_mm / p.cut_speed_mm_min * 60.0f;
        out.pierce_time_s = static_cast<float>(pierce_count) * p.pierce_time_s;
        out.total_time_s = out.cut_time_s + out.pierce_time_s;
    }
    return out;
}

KerfCompensation Database::CalculateKerfCompensation(const CuttingParameter& p, bool inside) {
    KerfCompensation out{};
    out.kerf_width_mm = p.kerf_width_mm;
    // The torch removes half the kerf on each side of its path. A 1.5 mm kerf gives an offset of
    // 0.75, or -0.75 for an inside contour, so the sign carries the side.
    out.offset_mm = p.kerf_width_mm * 0.5f;
    if (inside) out.offset_mm = -out.offset_mm;
    out.inside = inside;
    return out;
}

ConsumableLife Database::EstimateConsumableLife(const ConsumableUsage& u,
                                                std::uint16_t current_amps) {
    // Scales the budgets below relative to 45 A: 90 A halves them, and currents under 30 A count
    // as 30, which limits the gain to 1.5. A current of 0 gets the neutral factor instead of that
    // maximum.
    const float factor =
        current_amps == 0 ? 1.0f : 45.0f / std::max(static_cast<float>(current_amps), 30.0f);
    float severity = u.weight_2 * 1.3f + u.weight_1 + u.weight_3 * 1.5f + u.weight_4 * 1.2f;
    // Usage with all weights at zero would divide by zero below; it is treated as neutral severity
    // instead.
    if (severity < 0.01f) severity = 1.0f;
    // Budgets of the three parts: 600, 900 and 1200 pierces at 45 A and severity 1. At 90 A the
    // first drops to 300.
    const float pierces[3] = {factor * 600.0f / severity, factor * 900.0f / severity,
                              factor * 1200.0f / severity};
    const float hours[3] = {factor * 3.0f / severity, factor * 6.0f / severity,
                            factor * 9.0f / severity};
    const float p = static_cast<float>(u.pierce_count);
    const float h = u.arc_hours;
    float life[3];
    for (int i = 0; i < 3; ++i) {
        // The worse of the two wear measures decides; they are not added. With budgets of 3 hours
        // and 600 pierces, 1 hour and 300 pierces use 33 % and 50 %, leaving 50 %.
        life[i] = std::clamp(100.0f - std::max(h / hours[i] * 100.0f, p / pierces[i] * 100.0f),
                             0.0f, 100.0f);
    }
    ConsumableLife out{};
    out.life_pct_1 = life[0];
    out.life_pct_2 = life[1];
    out.life_pct_3 = life[2];
    // Truncation drops a partly available pierce, and an overdrawn budget reports 0. The third
    // part gets only a life percentage and a replacement flag.
    out.pierces_left_1 = TruncateToInt(std::max(pierces[0] - p, 0.0f));
    out.pierces_left_2 = TruncateToInt(std::max(pierces[1] - p, 0.0f));
    out.hours_left_1 = std::max(hours[0] - h, 0.0f);
    out.hours_left_2 = std::max(hours[1] - h, 0.0f);
    out.replace_soon_1 = life[0] <= 20.0f;
    out.replace_soon_2 = life[1] <= 20.0f;
    out.replace_soon_3 = life[2] <= 20.0f;
    return out;
}

LeadInOut Database::CalculateLeadInOut(const CuttingParameter& p, bool hole) {
    const float t = p.thickness_mm;
    LeadInOut out{};
    // The 3 mm minimum applies up to a thickness of 4 mm. The lead lengths and half radius below
    // all derive from this value.
    out.lead_radius_mm = std::max(t * 0.75f, 3.0f);
    out.lead_in_mm = out.lead_radius_mm * 1.5f;
    out.lead_angle_deg = t < 6.0f ? 60.0f : 90.0f;
    out.approach_angle_deg = 45.0f;
    out.half_radius_mm = out.lead_radius_mm * 0.5f;
    out.lead_out_mm = out.lead_in_mm * 0.5f;
    out.thick_material = t >= 3.0f;
    out.enabled = true;
    if (hole) {
        // Holes get a tighter radius and lead-in, while the half radius and lead-out keep the
        // values computed above. At 10 mm the radius goes from 7.5 to 5 and the lead-in from 11.25
        // to 10, but the lead-out stays 5.625.
        if (out.lead_radius_mm > t * 0.5f) out.lead_radius_mm = t * 0.5f;
        out.lead_in_mm = std::min(t, out.lead_in_mm);
    }
    return out;
}

CornerSlowdown Database::CalculateCornerSlowdown(const CuttingParameter& p,
                                                 float corner_angle_deg) {
    const float t = p.thickness_mm;
    const float a = std::clamp(corner_angle_deg, 0.0f, 180.0f);
    CornerSlowdown out{};
    // The factor is linear between fixed points: 0.3 at 0 degrees, 0.4 at 45, 0.6 at 90 and 1.0
    // from 150 up. Neighbouring pieces meet at their limits, so a small change of angle gives no
    // jump in speed; 120 degrees gives 0.8.
    if (a >= 150.0f) {
        out.speed_factor = 1.0f;
    } else if (a >= 90.0f) {
        out.speed_factor = (a - 90.0f) / 60.0f * 0.4f + 0.6f;
    } else if (a >= 45.0f) {
        out.speed_factor = (a - 45.0f) / 45.0f * 0.2f + 0.4f;
    } else {
        out.speed_factor = a / 45.0f * 0.1f + 0.3f;
    }
    out.before_mm = 2.0f * t;
    out.span_mm = 3.0f * t;
    out.after_mm = 2.0f * t;
    // Only corners under 30 degrees get a loop; at 10 mm thickness it is 15 mm, and 0 otherwise.
    out.sharp_corner = a < 30.0f;
    out.loop_mm = out.sharp_corner ? 1.5f * t : 0.0f;
    return out;
}

SmallHoleParams Database::GetSmallHoleParams(const CuttingParameter& p, float d) {
    const float t = p.thickness_mm;
    const float k = p.kerf_width_mm;
    SmallHoleParams out{};
    out.min_diameter_mm = 1.5f * k;
    out.double_thickness_mm = 2.0f * t;
    // Hole diameter relative to thickness, which selects the speed step below.
    const float r = d / t;
    const auto set = [&out](float speed, float secondary, bool too_small, bool special) {
        out.speed_factor = speed;
        out.secondary_factor = secondary;
        out.too_small = too_small;
        out.special_handling = special;
    };
    // The kerf test comes before the ratio steps, so a hole under 1.5 kerf widths gets speed 0
    // even in thin material. Otherwise upper limits are exclusive: a 12 mm hole in 10 mm plate has
    // ratio 1.2 and gets 0.5, while a ratio of exactly 2 runs at full speed.
    if (1.5f * k > d) {
        set(0.0f, 0.0f, true, true);
    } else if (r < 1.0f) {
        set(0.4f, 0.7f, true, true);
    } else if (r < 1.5f) {
        set(0.5f, 0.8f, true, false);
    } else if (r < 2.0f) {
        set(0.6f, 0.9f, false, false);
    } else {
        set(1.0f, 1.0f, false, false);
    }
    return out;
}

JobCost Database::EstimateJobCost(const CuttingParameter& p, float length, std::uint32_t pierces,
                                  const MaterialPricing& m, float machine_rate,
                                  float consumable_set_cost) {
    const float t = p.thickness_mm;
    const float k = p.kerf_width_mm;
    const float n = static_cast<float>(pierces);
    // With no positive speed only the cutting share is dropped; pierce time still counts towards
    // the hours, unlike in EstimateCutTime.
    const float cut_s = p.cut_speed_mm_min > 0 ? length / p.cut_speed_mm_min * 60.0f : 0.0f;
    const float hours = (n * p.pierce_time_s + cut_s) / 3600.0f;
    JobCost out{};
    // Prices the metal removed in the kerf, not the parts. 10000 mm of cut, 2 mm wide in 10 mm
    // plate, is 200000 mm3 or 0.0002 m3, which at 7850 kg/m3 is 1.57 kg. The floor on utilisation
    // limits the surcharge to a factor of 10.
    out.material_cost = length * k * t / 1e9f * m.density_kg_m3 * m.price_per_kg *
                        (1.0f / std::max(m.utilisation, 0.1f));
    // Share of a consumable set used up, by hours or by pierces, whichever is larger: half an hour
    // with 300 pierces costs half a set.
    out.consumable_cost = std::max(hours / 3.0f, n / 600.0f) * consumable_set_cost;
    out.machine_cost = hours * machine_rate;
    out.energy_cost = hours * 5.0f;
    out.total_cost = out.consumable_cost + out.material_cost + out.machine_cost + out.energy_cost;
    const float metres = length / 1000.0f;
    // Zero length, and zero pierces below, give a rate of 0 instead of a division by zero.
    out.cost_per_metre = metres > 0 ? out.total_cost / metres : 0.0f;
    out.cost_per_part = pierces != 0 ? out.total_cost / n : 0.0f;
    return out;
}

PartSpacing Database::CalculatePartSpacing(const CuttingParameter& p) {
    const float t = p.thickness_mm;
    const float k = p.kerf_width_mm;
    PartSpacing out{};
    if (t < 3.0f) {
        out.base_gap_mm = 2.0f;
    } else if (t < 10.0f) {
        out.base_gap_mm = t * 0.5f;
    } else {
        out.base_gap_mm = t * 0.75f;
    }
    // Every distance here builds on the thickness-dependent gap: 8 mm plate with a 1.5 mm kerf has
    // a gap of 4, a minimum spacing of 5.5 and a recommended one of 7.5.
    out.min_spacing_mm = out.base_gap_mm + k;
    out.recommended_spacing_mm = out.min_spacing_mm + 2.0f;
    out.edge_margin_mm = std::max(2.0f * t, 10.0f);
    out.kerf_width_mm = k;
    return out;
}

HeatAffectedZone Database::CalculateHAZ(const CuttingParameter& p) {
    const float t = p.thickness_mm;
    // Amperes per metre per minute, a measure of heat put into the cut: 100 A at 2000 mm/min gives
    // 50. Without a positive speed a value of 1 stands in.
    const float q = p.cut_speed_mm_min > 0
                        ? static_cast<float>(p.current_amps) / (p.cut_speed_mm_min / 1000.0f)
                        : 1.0f;
    float w = q * 0.001f + 0.5f + t * 0.02f;
    // Capped before the inner and outer widths are derived, which limits them to 0.9 and 4.5 mm.
    // The significance test below uses the uncapped inputs.
    if (w > 3.0f) w = 3.0f;
    HeatAffectedZone out{};
    out.width_mm = w;
    out.inner_width_mm = w * 0.3f;
    out.outer_width_mm = w * 1.5f;
    out.significant = t > 20.0f || q > 100.0f;
    return out;
}

CommonLineRules Database::GetCommonLineRules(const CuttingParameter& p) {
    const float t = p.thickness_mm;
    const float k = p.kerf_width_mm;
    CommonLineRules out{};
    // The remaining values are filled in even when this is false, so a caller has to test it
    // before using them.
    out.allowed = t <= 12.0f;
    out.max_thickness_mm = 12.0f;
    out.half_thickness_mm = std::max(t * 0.5f, 3.0f);
    out.secondary_flag = false;
    // Up to 8 mm, three thicknesses are at most 24, so the 25 mm floor sets the length; just
    // above, it starts at 32. With a 1.5 mm kerf the gap goes from 6 to 9.5 mm.
    if (t <= 8.0f) {
        out.min_length_mm = std::max(3.0f * t, 25.0f);
        out.gap_mm = 2.0f * k + 3.0f;
    } else {
        out.min_length_mm = 4.0f * t;
        out.gap_mm = 3.0f * k + 5.0f;
    }
    return out;
}

EdgeQualityProfile Database::GetQualityProfile(const CuttingParameter& p, QualityLevel level) {
    const float t = p.thickness_mm;
    EdgeQualityProfile out{};
    out.level = level;
    const auto set = [&out](float speed, float secondary, float a, float b, float c) {
        out.speed_factor = speed;
        out.secondary_factor = secondary;
        out.term_a = a;
        out.term_b = b;
        out.term_c = c;
    };
    // Each finer level lowers both factors and all three terms, which are linear in thickness. For
    // 10 mm, Fast gives 45, 0.7 and 4, and Precision 11, 0.15 and 1.3.
    switch (level) {
        case QualityLevel::Fast:
            set(1.0f, 1.0f, 2.0f * t + 25.0f, 0.02f * t + 0.5f, 0.1f * t + 3.0f);
            break;
        case QualityLevel::Standard:
            set(0.85f, 0.95f, 1.5f * t + 15.0f, 0.015f * t + 0.3f, 0.08f * t + 2.0f);
            break;
        case QualityLevel::Fine:
            set(0.7f, 0.9f, t + 10.0f, 0.01f * t + 0.2f, 0.05f * t + 1.5f);
            break;
        case QualityLevel::Precision:
            set(0.5f, 0.85f, 0.5f * t + 6.0f, 0.005f * t + 0.1f, 0.03f * t + 1.0f);
            break;
        default:
            // A value outside the four levels is still reported back, with factors and terms left
            // at their initial values.
            break;
    }
    return out;
}

BevelLimits Database::GetBevelLimits(const CuttingParameter& p, const std::string& /*type*/) {
    const float t = p.thickness_mm;
    float angle;
    // The limit falls from 45 degrees at 6 mm to 42 at 12 mm and about 38 at 25 mm, then by 0.2
    // per millimetre until the 25 degree floor is reached at 90 mm.
    if (t <= 6.0f) {
        angle = 45.0f;
    } else if (t <= 12.0f) {
        angle = 45.0f - (t - 6.0f) * 0.5f;
    } else if (t <= 25.0f) {
        angle = 42.0f - (t - 12.0f) * 0.3f;
    } else {
        angle = 38.0f - (t - 25.0f) * 0.2f;
    }
    angle = std::max(std::min(angle, 45.0f), 25.0f);
    BevelLimits out{};
    out.max_angle_deg = angle;
    // Set before the bonus for high current below, which raises only the maximum. At 12 mm and 200
    // A the maximum becomes 44 while this stays 37.
    out.reduced_angle_deg = angle - 5.0f;
    const unsigned current = p.current_amps;
    if (current >= 200) {
        out.current_value = 12.0f;
        out.max_angle_deg = std::min(out.max_angle_deg + 2.0f, 45.0f);
    } else if (current >= 130) {
        out.current_value = 10.0f;
    } else if (current >= 85) {
        out.current_value = 8.0f;
    } else {
        out.current_value = 6.0f;
    }
    out.flag_a = true;
    out.flag_b = t >= 6.0f;
    out.flag_c = t >= 10.0f;
    out.fixed_value = 0.015f;
    return out;
}

float Database::CalculateEffectiveThickness(float t, float angle) {
    if (t <= 0) return 0.0f;
    if (angle < 0 || angle > 90) return t;
    const float c = std::cos(angle * kPi / 180.0f);
    // The path through tilted plate grows as 1/cos: 10 mm at 60 degrees becomes 20. Near 90
    // degrees the cosine approaches 0, so the result is held at 100 times the thickness, the value
    // t / c reaches at 0.01.
    return c < 0.01f ? t * 100.0f : t / c;
}

CuttingParameter Database::AdjustForMaxSpeed(const CuttingParameter& param, float max_speed) const {
    const Impl& d = *impl_;
    // A limit that is not a positive speed cannot be honoured; the record stays as it is
    // rather than being given a speed of 0, a negative one or NaN.
    if (!d.loaded || !std::isfinite(max_speed) || max_speed <= 0 ||
        max_speed >= param.cut_speed_mm_min) {
        return param;
    }
    const CuttingParameter* best = nullptr;
    // Scans all records, so this works whatever their order. Among usable records of the same
    // material and machine within 0.1 mm, the fastest one under the limit wins: with a limit of
    // 2000, 1800 is chosen over 1500 and 3000.
    for (const CuttingParameter& r : d.records) {
        if (r.material_id != param.material_id || r.machine_model_id != param.machine_model_id) {
            continue;
        }
        // The comparisons are negated so that a NaN thickness or speed rejects the record.
        if (!(std::fabs(r.thickness_mm - param.thickness_mm) < 0.1f) ||
            !(r.cut_speed_mm_min <= max_speed) || !detail::IsUsable(r)) {
            continue;
        }
        if (best == nullptr || r.cut_speed_mm_min > best->cut_speed_mm_min) best = &r;
    }
    // A real chart record is preferred because its current, heights and voltage belong to its
    // speed. It is returned without the speed-limited flag; only the fallback below, which lowers
    // the speed alone, sets that.
    if (best != nullptr) return *best;
    CuttingParameter out = param;
    out.cut_speed_mm_min = max_speed;
    out.flags |= kFlagSpeedLimited;
    return out;
}

namespace Testing {

CuttingParameter AdjustForTorchAngle(const CuttingParameter& param, float angle_deg) {
    // The negated test also returns the record unchanged for a NaN angle.
    if (!(angle_deg >= 0.001f)) return param;
    const float c = std::cos(angle_deg * kPi / 180.0f);
    // From about 89.4 degrees up, and for angles with a negative cosine, the record stays
    // unadjusted rather than being divided by a tiny or negative number.
    if (!(c >= 0.01f)) return param;
    CuttingParameter out = param;
    // At 60 degrees the cosine is 0.5: thickness and pierce time double, and speed drops to about
    // 0.71 of its value.
    out.thickness_mm = param.thickness_mm / c;
    out.cut_speed_mm_min = std::pow(c, 0.5f) * param.cut_speed_mm_min;
    out.pierce_time_s = param.pierce_time_s / c;
    out.flags |= kFlagTorchAngle;
    return out;
}

bool IsStatisticalOutlier(float value, const std::vector<float>& samples, float sigma_factor) {
    if (samples.size() < 3) return false;
    const float n = static_cast<float>(samples.size());
    float sum = 0.0f;
    for (const float s : samples) sum += s;
    const float mean = sum / n;
    float squares = 0.0f;
    for (const float s : samples) squares += (s - mean) * (s - mean);
    // Dividing by n - 1 gives the sample deviation; the size test above keeps that divisor at 2 or
    // more.
    const float sd = std::sqrt(squares / (n - 1.0f));
    // Nearly identical samples give no scale to judge by and would divide by almost zero, so
    // nothing is called an outlier.
    if (sd < 0.0001f) return false;
    // Samples 1, 2 and 3 have mean 2 and deviation 1, so a value of 5 lies 3 deviations out and
    // exceeds a factor of 2. Exactly at the factor is not an outlier.
    return std::fabs((value - mean) / sd) > sigma_factor;
}

}  // namespace Testing
}  // namespace Torvane

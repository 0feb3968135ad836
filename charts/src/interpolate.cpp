// Interpolation between chart records and conservative extrapolation beyond them.

#include <algorithm>
#include <cmath>

#include "impl.hpp"

namespace Torvane {
namespace detail {

// Builds a cutting record for a thickness that the chart may not list, using the records of one
// material and machine. Interpolate takes their run from FindRun and bisects it by thickness, so
// it relies on the chart's sort order. It then copies an exact match, blends the two neighbours or
// scales the nearest one, and attaches a confidence; a confidence of 0 means no result. The
// functions in Testing reach the same two helpers with records supplied by the caller, without a
// loaded chart.
CuttingParameter InterpolateBetween(const CuttingParameter& lower, const CuttingParameter& upper,
                                    float t) {
    CuttingParameter out = lower;
    out.flags |= kFlagDerived;
    const float d = upper.thickness_mm - lower.thickness_mm;
    // Guards the division below. The result is then the lower record with its own thickness, not
    // the requested one, and only the derived flag added.
    if (std::fabs(d) < 0.001f) return out;
    // Clamping holds a thickness outside the pair at the nearer record's values. Between 6 and 10
    // mm, a request for 7 gives 0.25, so speeds of 3000 and 2000 blend to 2750.
    const float f = std::clamp((t - lower.thickness_mm) / d, 0.0f, 1.0f);
    const auto blend = [f](float l, float u) { return l + (u - l) * f; };
    out.thickness_mm = t;
    out.cut_speed_mm_min = blend(lower.cut_speed_mm_min, upper.cut_speed_mm_min);
    out.cut_height_mm = blend(lower.cut_height_mm, upper.cut_height_mm);
    out.pierce_height_mm = blend(lower.pierce_height_mm, upper.pierce_height_mm);
    out.transfer_height_mm = blend(lower.transfer_height_mm, upper.transfer_height_mm);
    out.arc_voltage_v = blend(lower.arc_voltage_v, upper.arc_voltage_v);
    out.pierce_time_s = blend(lower.pierce_time_s, upper.pierce_time_s);
    out.kerf_width_mm = blend(lower.kerf_width_mm, upper.kerf_width_mm);
    // The current is an integer field, so it is blended as a float and rounded: 45 and 80 A at a
    // factor of 0.5 give 62.5, stored as 63.
    const float current =
        (static_cast<float>(upper.current_amps) - static_cast<float>(lower.current_amps)) * f +
        static_cast<float>(lower.current_amps);
    // A thickness that is no number leaves no factor to blend the current with; converting the
    // NaN to an integer would be undefined.
    if (!std::isnan(current)) {
        out.current_amps =
            static_cast<std::uint16_t>(std::clamp(std::round(current), 0.0f, 65535.0f));
    }
    return out;
}

// Current, arc voltage, cut height and kerf are carried over unchanged; only speed, pierce time
// and the two other heights are scaled. Interpolate passes in usable records only, which keeps the
// divisor positive.
CuttingParameter ExtrapolateFrom(const CuttingParameter& nearest, float t) {
    CuttingParameter out = nearest;
    out.thickness_mm = t;
    const float x = t / nearest.thickness_mm;
    // Thicker than the record: going from 10 to 40 mm makes the ratio 4 and its root 2, so speed
    // halves and pierce time doubles. The heights rise by fixed factors, whatever the distance.
    if (x > 1) {
        const float s = std::sqrt(x);
        out.cut_speed_mm_min = nearest.cut_speed_mm_min / s;
        out.pierce_time_s = s * nearest.pierce_time_s;
        out.pierce_height_mm = nearest.pierce_height_mm * 1.1f;
        out.transfer_height_mm = nearest.transfer_height_mm * 1.05f;
    } else {
        // Thinner than the record: from 10 to 5 mm the ratio is 0.5, so speed grows by 2 to the
        // power 0.7, about 1.62, and pierce time halves.
        out.cut_speed_mm_min = std::pow(1.0f / x, 0.7f) * nearest.cut_speed_mm_min;
        out.pierce_time_s = nearest.pierce_time_s * x;
        out.pierce_height_mm = nearest.pierce_height_mm * 0.95f;
        out.transfer_height_mm = nearest.transfer_height_mm * 0.98f;
    }
    out.flags |= kFlagDerived;
    return out;
}

}  // namespace detail

InterpolationResult Database::Interpolate(const std::string& material, float thickness_mm,
                                          const std::string& machine) const {
    const Impl& d = *impl_;
    InterpolationResult result{};
    // Requests refused here or for an unknown name return before the clock starts and are not
    // counted in the metrics.
    if (!d.loaded || !std::isfinite(thickness_mm) || thickness_mm < 0) return result;
    const std::uint16_t material_id = detail::LookupId(d.material_ids, material);
    const std::uint16_t machine_id = detail::LookupId(d.machine_ids, machine);
    if (material_id == 0 || machine_id == 0) return result;

    const std::int64_t start = detail::NowNs();
    const float t = thickness_mm;
    const detail::Run run = detail::FindRun(d.records, material_id, machine_id);
    const CuttingParameter* lower = nullptr;
    const CuttingParameter* upper = nullptr;
    bool exact = false;
    if (run.count > 0) {
        const auto begin = d.records.begin() + static_cast<std::ptrdiff_t>(run.first);
        const auto end = begin + static_cast<std::ptrdiff_t>(run.count);
        // Finds the first record at least as thick as the request. In a run of 3, 6 and 10 mm, 7
        // gives the neighbours 6 and 10, 12 gives only a lower one, and 2 gives only an upper one.
        const auto it = std::partition_point(
            begin, end, [t](const CuttingParameter& r) { return r.thickness_mm < t; });
        if (it != end) upper = &*it;
        if (it != begin) lower = &*(it - 1);
        if (upper != nullptr && std::fabs(upper->thickness_mm - t) < 0.001f) {
            exact = true;
            lower = upper;
        } else if (lower == nullptr) {
            // Below the thinnest record the first two records serve as the pair. The request then
            // lies outside it, which leads to extrapolation below, with their spacing as the scale
            // for the confidence.
            lower = &*begin;
            upper = run.count > 1 ? &*(begin + 1) : nullptr;
        }
    }

    // A neighbour whose values cannot drive a cut makes any blend or extrapolation from it
    // meaningless (a zero speed blended with a good one still looks plausible).
    if ((lower != nullptr && !detail::IsUsable(*lower)) ||
        (upper != nullptr && !detail::IsUsable(*upper))) {
        // Dropping both neighbours makes every branch below fall through, leaving the empty
        // result.
        lower = upper = nullptr;
        exact = false;
    }

    if (exact) {
        result.parameter = *lower;
        result.confidence = 1.0f;
    } else if (lower != nullptr && upper == nullptr) {
        // Reached beyond the thickest record or when the run has a single record. There is no
        // spacing to measure the distance against, so the confidence is fixed.
        result.parameter = detail::ExtrapolateFrom(*lower, t);
        result.confidence = 0.3f;
        result.extrapolated = true;
    } else if (lower != nullptr) {
        const float span = std::fabs(upper->thickness_mm - lower->thickness_mm);
        if (lower->thickness_mm <= t && t <= upper->thickness_mm) {
            result.parameter = detail::InterpolateBetween(*lower, *upper, t);
            // Highest midway and 0.8 at either end: 7 mm between 6 and 10 gives 1 - 0.25 * 0.4 =
            // 0.9.
            result.confidence =
                span < 0.001f ? 1.0f
                              : 1.0f - std::fabs((t - lower->thickness_mm) / span - 0.5f) * 0.4f;
        } else {
            const float dl = std::fabs(t - lower->thickness_mm);
            const float du = std::fabs(t - upper->thickness_mm);
            const CuttingParameter& nearest = du > dl ? *lower : *upper;
            result.parameter = detail::ExtrapolateFrom(nearest, t);
            result.extrapolated = true;
            // Falls with the distance measured in record spacings. For 5 mm against records at 6
            // and 10, that is 0.7 - 1/4 * 0.5 = 0.575. The second case also covers two records of
            // equal thickness, where the spacing cannot be a divisor.
            result.confidence =
                span < 0.001f ? 0.3f : std::max(0.7f - std::min(dl, du) / span * 0.5f, 0.1f);
        }
    }
    // A neighbour with unusable values, or an extrapolation to a thickness of 0 (an infinite
    // speed), gives no result rather than a record that would drive the machine wrongly.
    if (result.confidence > 0 && !detail::IsUsable(result.parameter))
        result = InterpolationResult{};
    // Taken before the log text is built, so string formatting does not count as query time.
    const std::int64_t elapsed = detail::NowNs() - start;

    std::string detail_text = material + detail::Format(", %fmm, ", static_cast<double>(t)) +
                              machine +
                              detail::Format(" -> conf=%f", static_cast<double>(result.confidence));
    if (result.extrapolated) detail_text += " (extrapolated)";
    detail::RecordQuery(d, "Interpolate", detail_text, elapsed, result.confidence > 0);
    return result;
}

namespace Testing {

CuttingParameter InterpolateLinear(const CuttingParameter& lower, const CuttingParameter& upper,
                                   float thickness_mm) {
    return detail::InterpolateBetween(lower, upper, thickness_mm);
}

CuttingParameter ExtrapolateConservative(const CuttingParameter& nearest, float thickness_mm) {
    return detail::ExtrapolateFrom(nearest, thickness_mm);
}

InterpolationResultInternal PerformInterpolation(const CuttingParameter* lower,
                                                 const CuttingParameter* upper,
                                                 float thickness_mm) {
    InterpolationResultInternal out{};
    const float t = thickness_mm;
    if (lower != nullptr && upper != nullptr) {
        const float d = upper->thickness_mm - lower->thickness_mm;
        // Tighter than the 0.001 mm limit in InterpolateBetween. A pair between the two limits
        // passes this test but still comes back as the lower record with the derived flag.
        if (std::fabs(d) < 0.0001f) {
            out.parameter = *lower;
            out.parameter.flags |= kFlagDerived;
            out.confidence = 1.0f;
            return out;
        }
        const float f = (t - lower->thickness_mm) / std::max(d, 0.0001f);
        out.parameter = detail::InterpolateBetween(*lower, *upper, t);
        // A gentler scale than in Interpolate: 1.0 midway and 0.9 at the ends, so 7 mm between 6
        // and 10 gives 0.95.
        out.confidence = 1.0f - std::fabs(std::clamp(f, 0.0f, 1.0f) - 0.5f) * 0.2f;
        return out;
    }
    const CuttingParameter* nearest = lower != nullptr ? lower : upper;
    if (nearest == nullptr) return out;
    out.parameter = detail::ExtrapolateFrom(*nearest, t);
    out.extrapolated = true;
    // Loses 0.1 per millimetre of distance: 3 mm away gives 0.4, and from 7 mm on it is 0.
    out.confidence = std::max(0.7f - std::fabs(t - nearest->thickness_mm) / 10.0f, 0.0f);
    return out;
}

}  // namespace Testing
}  // namespace Torvane

/*
 * Turns records of the cutting-chart library into values for NC output and nesting. A chart must
 * be loaded before a lookup can answer. The lookup converts each candidate record to
 * ChartParameters, rejects it if it cannot be cut with, and otherwise tries the next source. The
 * GUI side resolves the selected table rows to names, runs the lookup, and stores the result
 * twice: limited copies in the settings, the full values in the chart state. Writing the values
 * into a machine profile is a separate step.
 */
#include "chart_client.hpp"

#include <algorithm>
#include <cmath>

#include "settings.hpp"
#include "tables.hpp"
#include "torvane/torvane.hpp"

namespace voskel {

// Defined here so that the header needs only a forward declaration and its users do not include
// the library.
struct ChartProvider::Database {
    Torvane::Database db;
};

ChartProvider::ChartProvider() : database_(std::make_unique<Database>()) {}
// Defaulted here, where Database is complete: unique_ptr cannot delete an incomplete type, so
// defaulting it in the header would not compile.
ChartProvider::~ChartProvider() = default;

std::unique_ptr<ChartProvider> ChartProvider::create() {
    // The constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<ChartProvider>(new ChartProvider());
}

bool ChartProvider::load(const std::string& path) {
    if (database_->db.LoadFromBinary(path) != Torvane::ErrorCode::Success) {
        loaded_ = false;
        path_.clear();
        return false;
    }
    path_ = path;
    loaded_ = true;
    return true;
}

// Copies without checking, so the values should have passed usable_for_cutting first, as those
// returned by lookup have.
void ChartParameters::apply_to(tarsk::cam::MachineProfile& profile) const {
    profile.cut_feed = cut_speed;
    profile.pierce_height = pierce_height;
    profile.cut_height = cut_height;
    // The safe height is where the torch retracts to after a cut and travels between cuts.
    // A chart height at or below the cutting height (a chart that leaves it at 0) would make
    // every retract a plunge and every rapid a drag over the sheet; the profile's own height
    // stays then.
    if (transfer_height > cut_height) profile.safe_height = transfer_height;
    profile.pierce_dwell = pierce_time;
    profile.slowdown_distance = slowdown_distance;
    profile.kerf_width = kerf_width;
    profile.lead_in_length = lead_in_length;
    profile.lead_radius = lead_radius;
    profile.lead_out_length = lead_out_length;
}

namespace {

// The slowest chart speed (mm/min) every post writes as a feed above 0.
constexpr double kMinChartCutSpeed = 1.0;

}  // namespace

bool usable_for_cutting(const ChartParameters& p) {
    // Zero passes for these values, so a record with no lead-in or pierce time is still usable;
    // only the cutting speed has a higher minimum.
    const double lengths[] = {p.kerf_width,    p.part_spacing,      p.edge_spacing,
                              p.pierce_height, p.cut_height,        p.transfer_height,
                              p.pierce_time,   p.slowdown_distance, p.lead_in_length,
                              p.lead_radius,   p.lead_out_length,   p.arc_voltage};
    for (double v : lengths)
        if (!std::isfinite(v) || v < 0.0) return false;
    // The chart file takes any positive speed, but a program writes its feed with a few
    // decimals or as whole mm/min: below 1 mm/min some machine's program reads F0.
    return std::isfinite(p.cut_speed) && p.cut_speed >= kMinChartCutSpeed &&
           std::isfinite(p.confidence);
}

namespace {

// The record supplies the cutting values, while the caller states how it was found: source,
// confidence and extrapolated are stored as given.
ChartParameters from_record(const Torvane::CuttingParameter& r, ChartSource source,
                            float confidence, bool extrapolated) {
    const Torvane::PartSpacing spacing = Torvane::Database::CalculatePartSpacing(r);
    const Torvane::LeadInOut leads = Torvane::Database::CalculateLeadInOut(r, false);
    ChartParameters p;
    p.kerf_width = r.kerf_width_mm;
    p.part_spacing = spacing.recommended_spacing_mm;
    p.edge_spacing = spacing.edge_margin_mm;
    p.cut_speed = r.cut_speed_mm_min;
    p.pierce_height = r.pierce_height_mm;
    p.cut_height = r.cut_height_mm;
    p.transfer_height = r.transfer_height_mm;
    p.pierce_time = r.pierce_time_s;
    // Derived from the kerf, not read from the record: a 1.5 mm kerf gives 1.2 mm.
    p.slowdown_distance = p.kerf_width * 0.8;
    p.lead_in_length = leads.lead_in_mm;
    p.lead_radius = leads.lead_radius_mm;
    p.lead_out_length = leads.lead_out_mm;
    p.arc_voltage = r.arc_voltage_v;
    p.current_amps = r.current_amps;
    p.source = source;
    p.confidence = confidence;
    p.extrapolated = extrapolated;
    return p;
}

std::optional<ChartParameters> usable(ChartParameters p) {
    if (!usable_for_cutting(p)) return std::nullopt;
    return p;
}

}  // namespace

std::optional<ChartParameters> ChartProvider::lookup(const std::string& material,
                                                     float thickness_mm,
                                                     const std::string& machine) const {
    if (!loaded_) return std::nullopt;
    const Torvane::Database& db = database_->db;
    if (auto exact = db.FindExact(material, thickness_mm, machine, 0.5f))
        if (auto p = usable(from_record(*exact, ChartSource::CHART, 1.0f, false))) return p;
    // Reached also when an exact record exists but failed the usability check.
    const Torvane::InterpolationResult interp = db.Interpolate(material, thickness_mm, machine);
    if (interp.confidence > 0.0f)
        if (auto p = usable(from_record(interp.parameter, ChartSource::INTERP, interp.confidence,
                                        interp.extrapolated)))
            return p;
    // With no machine named, the search ends at the interpolation.
    if (!machine.empty())
        if (auto best = db.FindOptimal(material, thickness_mm, 0.5f))
            if (auto p = usable(from_record(*best, ChartSource::CHART, 0.7f, false))) return p;
    return std::nullopt;
}

namespace {

// A NaN would pass std::clamp unchanged; the setting keeps its value instead.
void clamp_into(float& setting, double value, float hi) {
    if (std::isnan(value)) return;
    // Clamping before narrowing keeps a huge double from overflowing the float. With a limit of
    // 10, 12.5 becomes 10.
    setting = static_cast<float>(std::clamp(value, 0.0, static_cast<double>(hi)));
}

}  // namespace

void apply_chart_parameters(ChartState& chart, Settings& settings) {
    if (!chart.charts || !chart.charts->is_loaded()) {
        chart.chart_params_valid = false;
        chart.chart_confidence = 0.0f;
        settings.param_source = 0;
        return;
    }
    // Both selections index fixed tables below, so they are checked first. The source and
    // confidence keep their earlier values here, so chart_params_valid must be read before them.
    if (settings.material_selection < 0 || settings.material_selection >= kMaterialCount ||
        settings.thickness_selection < 0 || settings.thickness_selection >= kThicknessCount) {
        chart.chart_params_valid = false;
        return;
    }
    const auto& machines = machine_list();
    // A machine selection out of range is not an error: it becomes an empty name, and the lookup
    // runs without its any-machine step.
    const std::string machine =
        settings.machine_selection >= 0 &&
                settings.machine_selection < static_cast<int>(machines.size())
            ? machines[static_cast<std::size_t>(settings.machine_selection)].key
            : std::string();
    const auto found = chart.charts->lookup(kMaterialNames[settings.material_selection],
                                            kThicknessTable[settings.thickness_selection], machine);
    if (!found) {
        chart.chart_params_valid = false;
        settings.param_source = 0;
        chart.chart_confidence = 0.0f;
        chart.chart_params = ChartParameters{};
        return;
    }
    // Only the settings are limited: a 12 mm kerf is stored as 10 here but stays 12 in
    // chart_params.
    clamp_into(settings.kerf_width, found->kerf_width, 10.0f);
    clamp_into(settings.part_spacing, found->part_spacing, 50.0f);
    clamp_into(settings.edge_spacing, found->edge_spacing, 50.0f);
    clamp_into(settings.lead_clearance, found->lead_in_length, 20.0f);
    chart.chart_params_valid = true;
    chart.chart_confidence = found->confidence;
    // The any-machine fallback is also stored as CHART; only its confidence of 0.7 tells it from
    // an exact record at 1.0.
    settings.param_source = static_cast<std::uint8_t>(found->source);
    chart.chart_params = *found;
}

}  // namespace voskel

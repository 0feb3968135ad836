// The program's side of the cutting-chart library: one chart database, loaded from a chart
// file, answering (material, thickness, machine) with the values NC output and nesting use.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "tarsk/cam/machine_profiles.hpp"

namespace voskel {

struct Settings;

// Where the cutting values in force come from (stored as the "param_source" setting).
enum class ChartSource : std::uint8_t { PRESET = 0, CHART = 1, INTERP = 2 };

// The values of one chart lookup. Lengths mm, speed mm/min, times s, voltage V, current A.
struct ChartParameters {
    double kerf_width = 0.0;
    double part_spacing = 0.0;
    double edge_spacing = 0.0;
    double cut_speed = 0.0;
    double pierce_height = 0.0;
    double cut_height = 0.0;
    double transfer_height = 0.0;
    double pierce_time = 0.0;
    double slowdown_distance = 0.0;
    double lead_in_length = 0.0;
    double lead_radius = 0.0;
    double lead_out_length = 0.0;
    double arc_voltage = 0.0;
    std::uint16_t current_amps = 0;
    ChartSource source = ChartSource::PRESET;
    float confidence = 0.0f;
    bool extrapolated = false;

    // Feed, heights, dwell, slowdown distance, kerf and leads into the profile; the other
    // fields of the profile stay.
    void apply_to(tarsk::cam::MachineProfile& profile) const;
    bool operator==(const ChartParameters&) const = default;
};

// True when every value can go into an NC program: all finite, a cutting speed of at least
// 1 mm/min (the least every post writes as a feed above 0) and no negative length, height or
// time.
bool usable_for_cutting(const ChartParameters& params);

// Owns the chart database. GUI thread only.
class ChartProvider {
  public:
    // A provider whose database exists with no chart loaded.
    static std::unique_ptr<ChartProvider> create();
    ~ChartProvider();
    ChartProvider(const ChartProvider&) = delete;
    ChartProvider& operator=(const ChartProvider&) = delete;

    bool is_loaded() const { return loaded_; }
    // The chart file last loaded successfully; "" when none.
    const std::string& path() const { return path_; }
    // Loads a chart file; on failure the provider is left without a chart (the library closes
    // the previous one first) and with an empty path.
    bool load(const std::string& path);
    // Exact record of the machine, else an interpolation, else (with a machine named) the
    // fastest record of any machine at confidence 0.7. A record whose values cannot be cut
    // with (usable_for_cutting) counts as not found at its step. nullopt when not loaded or
    // nothing usable matches.
    std::optional<ChartParameters> lookup(const std::string& material, float thickness_mm,
                                          const std::string& machine) const;

  private:
    ChartProvider();
    struct Database;
    std::unique_ptr<Database> database_;
    std::string path_;
    bool loaded_ = false;
};

// The chart values the program holds for its current material, thickness and machine.
struct ChartState {
    std::unique_ptr<ChartProvider> charts = ChartProvider::create();
    bool chart_params_valid = false;
    float chart_confidence = 0.0f;
    ChartParameters chart_params;
};

// Looks up the chart for the settings' material, thickness and machine and copies the result
// into the settings (kerf 0..10, spacings 0..50, lead clearance 0..20 mm) and the chart state.
// Not loaded: marked invalid with source PRESET. A selection outside the tables: marked
// invalid, the rest kept. No result: invalid and cleared. A value that is not a number
// leaves the setting as it was.
void apply_chart_parameters(ChartState& chart, Settings& settings);

}  // namespace voskel

// Machine profiles: what the NC output needs to know about one controller, and the built-in
// list of fifteen machines the user picks from.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarsk::cam {

// Everything a post processor reads about a machine. Plain value; a default profile is the
// "Generic" one. Feeds mm/min, heights and lengths mm, dwell seconds.
struct MachineProfile {
    std::string name = "Generic";  // picks the post: "SAF-FRO", "Esprit", anything else generic
    std::int32_t compensation_mode = 0;  // 0 pipeline offsets the kerf; 1 controller may (G41/G42)
    std::int32_t decimals = 3;
    double cut_feed = 1000.0;
    double rapid_feed = 5000.0;
    double pierce_height = 5.0;
    double cut_height = 2.0;
    double safe_height = 20.0;
    double pierce_dwell = 0.5;
    double slowdown_distance = 1.0;
    double kerf_width = 1.5;
    double lead_in_length = 5.0;
    double lead_radius = 3.0;
    double lead_out_length = 3.0;
    double arc_voltage = 0.0;
    std::uint16_t current_amps = 0;
    std::string material;
    float thickness = 0.0f;
    bool line_numbers = false;
    std::int32_t line_number_start = 10;
    std::int32_t line_number_step = 2;
    bool contour_q_enabled = false;
    std::int32_t contour_q = 999991;
    std::int32_t program_q = 999990;
    bool restart_enabled = false;
    std::int32_t restart_register = 198;
    bool g160_enabled = false;
    std::int32_t s_number = 1;
    std::int32_t tool_number = 0;
    std::int32_t inner_tool_number = -1;  // holes use tool_number when negative
    std::string program_number;

    bool operator==(const MachineProfile&) const = default;
};

enum class MachineCategory : std::uint8_t { General = 0, Plasma = 1, Laser = 2, MultiProcess = 3 };

// One entry of the machine list.
struct MachineEntry {
    std::string display_name;
    std::string key;  // machine name for chart queries; equals profile.name
    std::string description;
    MachineCategory category = MachineCategory::General;
    MachineProfile profile;
    std::string nc_extension;  // with the leading dot
};

MachineProfile generic_profile();
MachineProfile saf_fro_profile();
MachineProfile linuxcnc_profile();
MachineProfile fanuc_profile();
MachineProfile hypertherm_profile();
MachineProfile mazak_profile();
MachineProfile haas_profile();
MachineProfile esab_profile();
MachineProfile thermal_dynamics_profile();
MachineProfile trumpf_profile();
MachineProfile bystronic_profile();
MachineProfile amada_profile();
MachineProfile messer_profile();
MachineProfile koike_profile();
MachineProfile esprit_profile();

// The fifteen built-in machines, always in the same order (the index is the stored selection).
std::vector<MachineEntry> get_machine_profiles();

// The NC file extension of entry `index`; ".nc" outside the list.
std::string machine_nc_extension(int index);

// "General", "Plasma", "Laser", "Multi-process"; "Unknown" for any other value.
const char* machine_category_name(std::uint8_t category);

// The profile of entry `index`; the "Generic" profile outside the list.
MachineProfile machine_profile_at(int index);

// True when the profile's post writes G41/G42 cutter compensation (a mode-1 profile whose post
// is the SAF-FRO or Esprit one). Only then may the pipeline leave the kerf to the controller;
// every other profile gets the pipeline's offset, so no profile ends up uncompensated.
bool post_compensates_kerf(const MachineProfile& profile);

}  // namespace tarsk::cam

/*
 * Builds the table of machine presets and answers lookups into it by position. Each preset
 * function fills a profile through one shared helper, and the table pairs those profiles with
 * display text, a category and a file extension. The lookups read a cached copy of the table and
 * fall back to a default when the index is out of range. The profile name also matters outside the
 * table, because the kerf decision here and the choice of post processor both compare it as text.
 */
#include "tarsk/cam/machine_profiles.hpp"

namespace tarsk::cam {

namespace {

// The presets fill this by position, so the field order is part of every preset below. Swapping
// two of the doubles would still compile and would silently change the machine's motion. In the
// generic preset, for example, 5, 2, 20 are the pierce, cut and safe heights.
struct Motion {
    std::int32_t mode;
    double cut_feed, rapid_feed, pierce_height, cut_height, safe_height, dwell, slowdown, kerf,
        lead_in, lead_radius, lead_out;
};

// Sets only the name and the motion values. Everything else, such as line numbering, keeps the
// defaults of MachineProfile until the preset function changes it.
MachineProfile make(const char* name, const Motion& m) {
    MachineProfile p;
    p.name = name;
    p.compensation_mode = m.mode;
    p.cut_feed = m.cut_feed;
    p.rapid_feed = m.rapid_feed;
    p.pierce_height = m.pierce_height;
    p.cut_height = m.cut_height;
    p.safe_height = m.safe_height;
    p.pierce_dwell = m.dwell;
    p.slowdown_distance = m.slowdown;
    p.kerf_width = m.kerf;
    p.lead_in_length = m.lead_in;
    p.lead_radius = m.lead_radius;
    p.lead_out_length = m.lead_out;
    return p;
}

// Built on the first call and kept for the life of the program, so lookups don't rebuild every
// profile and the returned reference stays valid.
const std::vector<MachineEntry>& machine_list() {
    static const std::vector<MachineEntry> list = get_machine_profiles();
    return list;
}

}  // namespace

MachineProfile generic_profile() {
    return make("Generic", {0, 1000, 5000, 5, 2, 20, 0.5, 1.0, 1.5, 5, 3, 3});
}

// Numbered blocks run N3, N6, N9, since the start and the step are both 3. The name must stay
// exactly as written, because post_compensates_kerf and create_post_processor match on it.
MachineProfile saf_fro_profile() {
    MachineProfile p = make("SAF-FRO", {1, 2000, 8000, 8, 3, 25, 20, 2.0, 1.8, 6, 4, 4});
    p.line_numbers = true;
    p.line_number_start = 3;
    p.line_number_step = 3;
    p.contour_q_enabled = true;
    p.contour_q = 999991;
    p.program_q = 999990;
    p.restart_enabled = true;
    p.restart_register = 198;
    p.g160_enabled = true;
    p.s_number = 1;
    p.tool_number = 0;
    p.inner_tool_number = 0;
    p.program_number = "P00000001";
    return p;
}

MachineProfile linuxcnc_profile() {
    return make("LinuxCNC", {1, 1500, 6000, 5, 2, 20, 0.5, 1.0, 1.5, 5, 3, 3});
}
MachineProfile fanuc_profile() {
    return make("Fanuc", {1, 1200, 5000, 5, 2, 20, 0.5, 1.0, 1.5, 5, 3, 3});
}
MachineProfile hypertherm_profile() {
    return make("Hypertherm", {0, 2500, 10000, 6, 1.5, 25, 0.3, 1.5, 1.6, 6, 4, 3});
}
MachineProfile mazak_profile() {
    return make("Mazak", {1, 1500, 8000, 5, 2, 20, 0.5, 1.0, 1.5, 5, 3, 3});
}
MachineProfile haas_profile() {
    return make("Haas", {1, 1200, 6000, 5, 2, 20, 0.5, 1.0, 1.5, 5, 3, 3});
}
MachineProfile esab_profile() {
    return make("ESAB", {0, 2200, 9000, 6, 1.8, 25, 0.4, 1.5, 1.7, 6, 4, 3});
}
MachineProfile thermal_dynamics_profile() {
    return make("ThermalDynamics", {0, 2000, 8000, 6, 1.6, 25, 0.3, 1.5, 1.6, 6, 4, 3});
}
MachineProfile trumpf_profile() {
    return make("Trumpf", {1, 5000, 20000, 3, 1.0, 15, 0.1, 0.5, 0.3, 3, 2, 2});
}
MachineProfile bystronic_profile() {
    return make("Bystronic", {1, 6000, 25000, 3, 0.8, 15, 0.1, 0.5, 0.25, 3, 2, 2});
}
MachineProfile amada_profile() {
    return make("Amada", {1, 5500, 22000, 3, 1.0, 15, 0.1, 0.5, 0.3, 3, 2, 2});
}
MachineProfile messer_profile() {
    return make("Messer", {1, 2000, 8000, 7, 2.5, 25, 0.5, 1.5, 1.8, 6, 4, 4});
}
MachineProfile koike_profile() {
    return make("Koike", {1, 1800, 7000, 7, 2.5, 25, 0.5, 1.5, 1.8, 6, 4, 4});
}

// Numbered blocks run N10, N20, N30. This name is matched as text in the same two places as the
// SAF-FRO one.
MachineProfile esprit_profile() {
    MachineProfile p = make("Esprit", {1, 2000, 8000, 6, 2, 25, 0.5, 1.5, 1.6, 6, 4, 3});
    p.line_numbers = true;
    p.line_number_start = 10;
    p.line_number_step = 10;
    p.program_number = "O0001";
    return p;
}

// Returns a fresh copy on each call. The order is the index that machine_nc_extension and
// machine_profile_at take, so inserting an entry in the middle shifts the meaning of every later
// index.
std::vector<MachineEntry> get_machine_profiles() {
    using C = MachineCategory;
    return {
        {"Generic", "Generic", "Standard G-code for most controllers", C::General,
         generic_profile(), ".nc"},
        {"SAF-FRO HPC", "SAF-FRO", "SAF-FRO HPC Digital \u2014 IHS, ART smoothing, M14", C::Plasma,
         saf_fro_profile(), ".saf"},
        {"LinuxCNC", "LinuxCNC", "LinuxCNC \u2014 G64 path blending, THC support", C::General,
         linuxcnc_profile(), ".ngc"},
        {"Fanuc", "Fanuc", "Fanuc \u2014 percent delimiters, O-numbers", C::General,
         fanuc_profile(), ".nc"},
        {"Hypertherm EDGE", "Hypertherm", "Hypertherm EDGE Pro \u2014 THC, IHS, arc voltage",
         C::Plasma, hypertherm_profile(), ".nc"},
        {"Mazak Nexus", "Mazak", "Mazak Nexus \u2014 G100-103 cutting conditions", C::General,
         mazak_profile(), ".nc"},
        {"Haas NGC", "Haas", "Haas NGC \u2014 G187 smoothness control", C::General, haas_profile(),
         ".nc"},
        {"ESAB Vision", "ESAB", "ESAB Vision \u2014 corner slowdown, THC", C::Plasma,
         esab_profile(), ".nc"},
        {"Thermal Dynamics", "ThermalDynamics",
         "Thermal Dynamics iCNC \u2014 cut charts, arc voltage", C::Plasma,
         thermal_dynamics_profile(), ".nc"},
        {"Trumpf TruLaser", "Trumpf", "Trumpf TruControl \u2014 TC_xxx laser macros", C::Laser,
         trumpf_profile(), ".lss"},
        {"Bystronic ByStar", "Bystronic", "Bystronic BySoft \u2014 parameter sets, focus", C::Laser,
         bystronic_profile(), ".nc"},
        {"Amada ENSIS", "Amada", "Amada AMNC \u2014 G130-139, M200-series laser", C::Laser,
         amada_profile(), ".nc"},
        {"Messer OmniMat", "Messer", "Messer Global Control \u2014 plasma/oxy/laser",
         C::MultiProcess, messer_profile(), ".nc"},
        {"Koike Aronson", "Koike", "Koike PNC-12 \u2014 multi-torch, M80-89", C::MultiProcess,
         koike_profile(), ".nc"},
        {"Esprit Automation", "Esprit", "Esprit \u2014 THC, M10/M11 torch, cutting charts",
         C::Plasma, esprit_profile(), ".nc"},
    };
}

// Index 9 gives ".lss", while -1 or an index past the end gives ".nc".
std::string machine_nc_extension(int index) {
    const auto& list = machine_list();
    if (index >= 0 && static_cast<std::size_t>(index) < list.size())
        return list[static_cast<std::size_t>(index)].nc_extension;
    return ".nc";
}

// The cases are literal numbers rather than MachineCategory names, so the compiler won't notice if
// the two drift apart. The result is a string literal and must not be freed.
const char* machine_category_name(std::uint8_t category) {
    switch (category) {
        case 0:
            return "General";
        case 1:
            return "Plasma";
        case 2:
            return "Laser";
        case 3:
            return "Multi-process";
        default:
            return "Unknown";
    }
}

// A bad index yields a default-constructed profile, which is not the same as the generic preset.
MachineProfile machine_profile_at(int index) {
    const auto& list = machine_list();
    if (index >= 0 && static_cast<std::size_t>(index) < list.size())
        return list[static_cast<std::size_t>(index)].profile;
    return MachineProfile{};
}

// Compensation mode 1 alone is not enough: Fanuc has it too, yet gives false. cam_options_for uses
// the answer to skip the geometric offset, so a wrong true would leave the kerf uncorrected and a
// wrong false would correct it twice.
bool post_compensates_kerf(const MachineProfile& profile) {
    return profile.compensation_mode == 1 &&
           (profile.name == "SAF-FRO" || profile.name == "Esprit");
}

}  // namespace tarsk::cam

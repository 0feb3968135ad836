// Fixed tables the screens, the chart client and NC output share: materials, sheet
// thicknesses, standard sheet sizes and the machine list.
#pragma once

#include <cstdint>
#include <iterator>
#include <vector>

#include "tarsk/cam/machine_profiles.hpp"

namespace voskel {

inline constexpr std::int32_t kMaterialCount = 8;
inline constexpr const char* kMaterialNames[kMaterialCount] = {
    "Mild Steel", "Stainless Steel", "Aluminium", "Copper",
    "Brass",      "Hardox",          "Corten",    "Galvanised"};
inline constexpr const char* kMaterialShortNames[kMaterialCount] = {
    "M.Steel", "S.Steel", "Alum", "Copper", "Brass", "Hardox", "Corten", "Galv"};

inline constexpr std::int32_t kThicknessCount = 10;
// Sheet thicknesses in mm and their labels.
inline constexpr float kThicknessTable[kThicknessCount] = {1.5f, 2.0f, 3.0f,  4.0f,  5.0f,
                                                           6.0f, 8.0f, 10.0f, 12.0f, 15.0f};
inline constexpr const char* kThicknessLabels[kThicknessCount] = {"1.5", "2", "3",  "4",  "5",
                                                                  "6",   "8", "10", "12", "15"};

struct SheetPreset {
    float width;
    float height;
    const char* label;
};
inline constexpr SheetPreset kSheetPresets[8] = {
    {1220, 610, "1220 x 610"},   {2000, 1000, "2000 x 1000"}, {2440, 1220, "2440 x 1220"},
    {2500, 1250, "2500 x 1250"}, {3000, 1500, "3000 x 1500"}, {4000, 2000, "4000 x 2000"},
    {6000, 1500, "6000 x 1500"}, {6000, 2000, "6000 x 2000"}};

// The first standard size of exactly this width and height, else -1.
inline int sheet_preset_index(float width, float height) {
    for (int i = 0; i < static_cast<int>(std::size(kSheetPresets)); ++i)
        if (kSheetPresets[i].width == width && kSheetPresets[i].height == height) return i;
    return -1;
}

// The built-in machines, built once.
const std::vector<tarsk::cam::MachineEntry>& machine_list();

}  // namespace voskel

// Small pieces the import screen and its part cards share, and the rules of the cards that
// tests check directly.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "tarsk/import/imported_part.hpp"
#include "zentra/core/color.hpp"
#include "zentra/widgets/container.hpp"

namespace voskel::import_ui {

// The text after the last slash or backslash; the whole path when it has neither.
std::string file_name_of(std::string_view path);
std::string parent_folder_of(const std::string& path);
// "<base>#<number>" in at most max_bytes bytes: the base is shortened (never inside a UTF-8
// sequence) so that the number survives and names stay unique.
std::string bounded_part_name(std::string_view base, int number, std::size_t max_bytes);
zentra::Color layer_category_color(tarsk::import::LayerCategory category);
// Colour of a material of the material table; muted for an index outside it.
zentra::Color material_chip_color(int index);
// The look of the screen's section headers.
zentra::SeparatorOptions section_header_options(float length);

// A card that "Go to Nest" moves into the job: a sound cut part (no invalid reason, positive
// area, at least 3 outer points) of quantity >= 1 with a material and a thickness.
bool is_transferable(const tarsk::import::ImportedPart& part);
// A card that would be transferable once it has a material and a thickness.
bool is_pending(const tarsk::import::ImportedPart& part);
// A quantity field's text: its leading decimal digits (a sign allowed) clamped to 0..999;
// 0 for empty or unparseable text.
int parse_quantity(std::string_view text);
// "%.3f m²" from 0.01 m² up, "%.4f m²" below (area in mm²).
std::string format_area_m2(double area_mm2);

}  // namespace voskel::import_ui

// ESICUP strip-packing instances in the JSON form of the benchmark data folder, and their
// translation into nesting problems.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tarsk/records/records.hpp"
#include "tarsk/types.hpp"

namespace esicup {

struct Item {
    std::int64_t id = 0;
    std::uint32_t demand = 0;
    std::vector<double> orientations_deg;  // allowed turns, counter-clockwise
    std::vector<tarsk::Vec2> ring;         // outer ring, not closed (the repeated point dropped)
};

struct Instance {
    std::string name;
    double strip_height = 0.0;    // as the file states it
    double nominal_height = 0.0;  // the height published densities use
    std::vector<Item> items;

    std::uint64_t piece_count() const;
    double total_item_area() const;  // sum of demand x |ring area|
};

// Reads one instance file. Errors (unreadable file, bad JSON, missing or non-finite fields,
// rings below 3 points, more than kMaxPieces pieces) come back as InvalidFormat / FileNotFound.
tarsk::Result<Instance> read_instance(const std::filesystem::path& path);
// The same from the file's text.
tarsk::Result<Instance> parse_instance(const std::string& text);

inline constexpr std::uint64_t kMaxPieces = 100000;
inline constexpr std::size_t kMaxRingPoints = 100000;

// The height published densities use: the data files widen some strips by 0.01 % so that items
// that fit exactly edge to edge do so in floating point; that widening is taken off again.
double nominal_height(double strip_height);

// The nesting problem of an instance scaled by `scale`: the strip's fixed side is the sheet's
// width (x), the sheet is tall enough for every piece stacked on its own, so bottom-left gravity
// packs the pieces along y and the used strip length is the layout's top edge. The items turn a
// quarter turn with the strip (see to_instance_frame for the way back). Items become parts
// in file order (part i = item i); the turn angles are the union of the items' orientations, and
// an item allowed fewer of them is held by a grain direction (0 and 180 degrees) or by no
// rotation at all (0 only). Part spacing and kerf as given (in the solved, scaled units: mm),
// edge spacing 0.
// With `along_x` the strip lies the other way: the sheet's height is the fixed side and the used
// length is the layout's right edge, and the items keep the file's frame.
tarsk::Result<tarsk::records::NestingProblem> to_problem(const Instance& instance, double scale,
                                                         bool along_x = false, double spacing = 0.0,
                                                         double kerf = 0.0);

// A point of the solved (scaled) layout back in the instance's own frame and units: the strip
// along X from 0, its fixed side along Y in [0, strip_height]. A placement's rotation is the
// same in both frames (the quarter turn of the items and of the strip cancel).
tarsk::Vec2 to_instance_frame(const Instance& instance, double scale, bool along_x, tarsk::Vec2 p);

}  // namespace esicup

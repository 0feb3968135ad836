// Greedy placement from no-fit polygons: an order of part instances goes onto one sheet, one
// after another, each at the best position the NFP position search finds over the rotations it
// tries. Obstacles (locked parts, stock obstacles) and the outside and holes of a shaped sheet
// are hazards of the collision engine, so nothing placed here overlaps them. The same pass,
// with one rotation per instance and the decoder's score, decodes optimizer chromosomes.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "tarsk/nfp/nfp_cache.hpp"
#include "tarsk/placement/greedy_result.hpp"
#include "tarsk/placement/nfp_position_search.hpp"
#include "tarsk/polygon.hpp"

namespace tarsk::placement {

// Places `order` (instance indices) on `sheet`. rotated_shapes[p][r] is part p rotated about
// its centroid by angles[r] (built on the fly when missing); an empty angle list means {0}.
// `obstacles` (sheet coordinates) are avoided and not counted; `full_outlines` (parts with
// their holes) enables hole filling. `stop` is asked between instances and between rotations;
// an instance whose rotations were interrupted is still placed at the best position found.
// Uses the process-wide NFP cache.
GreedyPlacementResult nfp_greedy_place(
    const std::vector<Polygon>& parts, const std::vector<InstanceRef>& instances,
    const std::vector<std::vector<Polygon>>& rotated_shapes,
    const std::vector<std::uint32_t>& order, const std::vector<std::uint64_t>& rotation_choice,
    const std::vector<double>& angles, const Polygon& sheet, const std::vector<Polygon>* obstacles,
    const NFPGreedyOptions& options, std::function<bool()> stop,
    const std::vector<Polygon>* full_outlines,
    const std::vector<std::vector<std::uint64_t>>* part_rotations = nullptr);
// `part_rotations` (optional, with try_all_rotations): per part the rotation indices it may
// take (grain, no-turn parts); a part without a non-empty list tries every index.

// The order decoder of the layout optimizers: every instance at its chromosome rotation, the
// first bottom-left, later ones by the growth of the layout's box (fitness_mode 2: its width),
// at most 16 candidates verified before a scan. Positions past `deadline` are left unplaced.
struct NFPDecodeInputs {
    const std::vector<Polygon>* parts = nullptr;
    const std::vector<InstanceRef>* instances = nullptr;
    const std::vector<std::vector<Polygon>>* rotated_shapes = nullptr;
    const std::vector<double>* angles = nullptr;
    const Polygon* sheet = nullptr;
    const std::vector<Polygon>* obstacles = nullptr;  // locked parts, stock obstacles
    nfp::NFPCache* cache = nullptr;                   // null: the process-wide cache
    double spacing = 0.0;
    std::uint32_t fitness_mode = 0;
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
    std::function<bool()> stop;
};

GreedyPlacementResult nfp_decode_order(const NFPDecodeInputs& in,
                                       const std::vector<std::uint32_t>& order,
                                       const std::vector<std::uint64_t>& rotations);

// The placement of part p, copy `copy`, whose outline turned by phi about its centroid was moved
// by t: the record's rotation is about the origin, so its position takes up the centroid's shift.
records::Placement to_placement(std::uint32_t p, std::uint32_t copy, double phi, Vec2 t,
                                const Polygon& part);

}  // namespace tarsk::placement

// Super parts inside an optimizer run: the search over the prepared shapes, the extended part
// list and the member placements of a placed super instance.
#include <algorithm>
#include <cmath>

#include "tarsk/optimizers/ots/ots_optimizer.hpp"
#include "tarsk/optimizers/ots/ots_super_parts.hpp"

namespace tarsk::optimizers {

namespace {
// Share of the region the instances may fill for super parts to form.
constexpr double kSuperPartMaxFill = 0.8;
}  // namespace

void OTSOptimizer::prepare_with_super_parts(const std::vector<Polygon>& in_parts,
                                            const std::vector<std::uint32_t>& in_quantities,
                                            const std::vector<double>& in_angles,
                                            const Polygon& in_region) {
    prepare(in_parts, in_quantities, in_angles, in_region);
    super_parts.clear();
    base_part_count = parts.size();
    if (stop_requested()) return;  // cancelled: the shapes may be incomplete
    if (!config.pair_arrangements && !config.array.enabled && !config.strip.enabled) return;
    if (instances.size() < super_part_min_instances) return;
    // Blocks are all or nothing: when not everything can fit, a dropped block loses all of its
    // members, so a job that fills most of the region (parts with their share of the gap)
    // keeps its parts single.
    double total = 0.0;
    for (const OTSInstance& in : instances) {
        const PreparedShape& sh = shapes[in.part][0];
        total += sh.area + 0.5 * std::max(0.0, config.spacing) * sh.polygon.perimeter();
    }
    if (total > kSuperPartMaxFill * std::abs(region_shape.area)) return;
    if (total < super_part_min_fill * std::abs(region_shape.area)) return;
    RotatedShapeTable table(shapes.size());
    for (std::size_t k = 0; k < shapes.size(); ++k)
        for (const PreparedShape& s : shapes[k]) table[k].push_back(s.polygon);
    // A super part turns as a whole, so its members would leave their allowed rotations.
    std::vector<bool> eligible(parts.size(), true);
    if (config.allowed_rotations != nullptr) {
        for (std::size_t k = 0; k < parts.size() && k < config.allowed_rotations->size(); ++k) {
            const auto& list = (*config.allowed_rotations)[k];
            if (list.empty()) continue;
            std::vector<bool> seen(angles.size(), false);
            for (std::uint64_t r : list)
                if (r < seen.size()) seen[r] = true;
            for (bool b : seen) eligible[k] = eligible[k] && b;
        }
    }
    // Only convex parts ever form pairs and arrays: leave the others out of the search.
    std::vector<bool> convex = eligible;
    for (std::size_t k = 0; k < parts.size(); ++k) convex[k] = convex[k] && parts[k].is_convex();
    std::vector<std::vector<PairArrangement>> pairs;
    if (config.pair_arrangements)
        pairs = find_pair_arrangements(table, quantities, config, convex, angles,
                                       [this] { return stop_requested(); });
    std::vector<std::vector<Arrangement>> arrays;
    if (config.array.enabled && !stop_requested())
        arrays = find_array_arrangements(parts, quantities, table, pairs, config, convex);
    SuperPartSet set = build_super_parts(parts, quantities, table, region_shape.box, pairs, arrays,
                                         config, eligible);
    if (set.super_parts.empty()) return;
    prepare(set.parts, set.quantities, in_angles, in_region);
    super_parts = std::move(set.super_parts);
    base_part_count = set.base_part_count;
    // Plain copies of a caller's part are numbered after the copies its members took.
    for (OTSInstance& in : instances) {
        if (in.part >= base_part_count) {
            in.is_super = true;
            in.super_index = static_cast<std::int64_t>(in.part - base_part_count);
        } else {
            in.copy += set.used[in.part];
        }
    }
}

void OTSOptimizer::append_member_placements(std::size_t i, const OTSState& s,
                                            std::vector<tarsk::records::Placement>& out) const {
    const OTSInstance& in = instances[i];
    if (in.super_index < 0 || static_cast<std::size_t>(in.super_index) >= super_parts.size())
        return;
    const double a = s.rotations[i] < angles.size() ? angles[s.rotations[i]] : 0.0;
    optimizers::append_member_placements(super_parts[static_cast<std::size_t>(in.super_index)],
                                         centroids[in.part], a, s.positions[i], centroids, angles,
                                         out);
}

std::size_t OTSOptimizer::members_of(std::size_t i) const {
    const OTSInstance& in = instances[i];
    if (!in.is_super || in.super_index < 0 ||
        static_cast<std::size_t>(in.super_index) >= super_parts.size())
        return 1;
    return super_parts[static_cast<std::size_t>(in.super_index)].members.size();
}

}  // namespace tarsk::optimizers

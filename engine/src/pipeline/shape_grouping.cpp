/*
 * Outlines are grouped by shape in two stages: buckets of equal hash, then, in exact mode, a split
 * of each bucket by direct comparison. This runs on list positions; the entry point for (part id,
 * outline) pairs reuses it and afterwards rewrites positions as ids. With grouping off, every
 * instance becomes its own group in the same result layout.
 */
#include "pipeline/shape_grouping.hpp"

#include <algorithm>
#include <map>

namespace tarsk::nestengine {

ShapeGroups ShapeGrouper::group_outlines(const std::vector<Polygon>& outlines) const {
    ShapeGroups out;
    out.group_of_part.assign(outlines.size(), 0);
    out.instance_count = outlines.size();
    // An ordered map keeps the group numbering reproducible from run to run.
    std::map<std::uint64_t, std::vector<std::uint32_t>> buckets;
    std::vector<std::uint64_t> hashes(outlines.size());
    for (std::size_t i = 0; i < outlines.size(); ++i) {
        hashes[i] = outlines[i].shape_hash();
        buckets[hashes[i]].push_back(static_cast<std::uint32_t>(i));
    }
    // Groups come out ascending by hash, and within one hash by their earliest position.
    for (const auto& [hash, positions] : buckets) {
        std::vector<std::vector<std::uint32_t>> subs;
        if (!exact || positions.size() == 1) {
            subs.push_back(positions);
        } else {
            for (std::uint32_t p : positions) {
                // Only the first member of each subgroup is compared, so small differences cannot
                // chain: every member matches the representative within tolerance, though not
                // necessarily every other member.
                auto it = std::find_if(subs.begin(), subs.end(), [&](const auto& s) {
                    return outlines[s.front()].same_shape_as(outlines[p], tolerance);
                });
                if (it == subs.end()) {
                    subs.push_back({p});
                } else {
                    it->push_back(p);
                }
            }
        }
        for (auto& s : subs) {
            ShapeGroup g;
            g.index = static_cast<std::uint32_t>(out.groups.size());
            g.shape_hash = hash;
            g.representative = s.front();
            for (std::uint32_t p : s) out.group_of_part[p] = g.index;
            // Moving empties s, so the representative and the group-of entries are taken from it
            // first.
            g.members = std::move(s);
            out.groups.push_back(std::move(g));
        }
    }
    out.group_count = out.groups.size();
    return out;
}

ShapeGroups ShapeGrouper::group(
    const std::vector<std::pair<std::uint32_t, Polygon>>& instances) const {
    std::vector<Polygon> outlines;
    outlines.reserve(instances.size());
    for (const auto& inst : instances) outlines.push_back(inst.second);
    ShapeGroups out = group_outlines(outlines);
    std::uint32_t max_id = 0;
    for (const auto& inst : instances) max_id = std::max(max_id, inst.first);
    for (ShapeGroup& g : out.groups) {
        g.representative = instances[g.representative].first;
        for (std::uint32_t& m : g.members) m = instances[m].first;
    }
    // The position-indexed list is discarded and rebuilt by id. Ids 7 and 3 sharing one shape give
    // members {7, 3} and eight entries: 0 at 3 and 7, kNoShapeGroup elsewhere. Widening before the
    // + 1 keeps the largest 32-bit id from wrapping to size 0.
    out.group_of_part.assign(instances.empty() ? 0 : std::size_t{max_id} + 1, kNoShapeGroup);
    for (const ShapeGroup& g : out.groups) {
        for (std::uint32_t m : g.members) out.group_of_part[m] = g.index;
    }
    return out;
}

ShapeGroups ungrouped_shapes(const std::vector<std::pair<std::uint32_t, Polygon>>& instances) {
    ShapeGroups out;
    out.group_count = instances.size();
    out.instance_count = instances.size();
    std::uint32_t max_id = 0;
    for (const auto& inst : instances) max_id = std::max(max_id, inst.first);
    out.group_of_part.assign(instances.empty() ? 0 : std::size_t{max_id} + 1, kNoShapeGroup);
    for (std::size_t i = 0; i < instances.size(); ++i) {
        ShapeGroup g;
        g.index = static_cast<std::uint32_t>(i);
        g.shape_hash = instances[i].second.shape_hash();
        g.representative = instances[i].first;
        g.members = {instances[i].first};
        // If an id occurs twice, both groups exist but the entry names the later one.
        out.group_of_part[instances[i].first] = g.index;
        out.groups.push_back(std::move(g));
    }
    return out;
}

}  // namespace tarsk::nestengine

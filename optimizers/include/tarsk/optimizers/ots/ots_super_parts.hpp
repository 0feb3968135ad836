// Super parts of the overlap-then-separate optimizer: blocks of copies (a pair of one part, an
// array of one part, a strip of different parts) that the optimizer moves as one virtual part.
// The search for pairs and arrays, the choice of the blocks, and the way back from a placed
// super part to placements of its member parts.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "tarsk/optimizers/ots/ots_arrangements.hpp"
#include "tarsk/optimizers/ots/ots_config.hpp"
#include "tarsk/polygon.hpp"
#include "tarsk/records/records.hpp"
#include "tarsk/types.hpp"

namespace tarsk::optimizers {

// Rotated shapes: per part, the outline at each rotation index (rotated about its centroid).
using RotatedShapeTable = std::vector<std::vector<Polygon>>;

// Two copies of one part: copy b (rotation_b) at `offset` from copy a (rotation_a).
struct PairCandidate {
    std::uint64_t rotation_a = 0;
    std::uint64_t rotation_b = 0;
    Vec2 offset;
    double bbox_area = 0.0;  // area of the union of the two boxes
};

struct PairArrangement {
    std::uint32_t part = 0;
    std::uint64_t rotation_a = 0;
    std::uint64_t rotation_b = 0;
    Vec2 offset;
    double bbox_area = 0.0;
    Polygon outline;  // one piece covering both copies
    BBox bbox;
};

enum SuperPartKind : std::int32_t { kSuperPair = 0, kSuperArray = 1, kSuperStrip = 2 };

// One member of a super part: the member part's rotated shape at `rotation`, translated by
// `offset` in the super part's own frame.
struct SuperPartMember {
    std::uint32_t part = 0;
    std::uint32_t copy = 0;
    Vec2 offset;
    std::uint64_t rotation = 0;
};

struct SuperPart {
    std::int32_t kind = kSuperPair;
    std::vector<SuperPartMember> members;
    std::uint32_t source_part = 0;
};

// The extended part list: the caller's parts, then one outline per super part.
struct SuperPartSet {
    std::vector<SuperPart> super_parts;
    std::vector<Polygon> parts;
    std::vector<std::uint32_t> quantities;  // a super part's entry is 1
    std::size_t base_part_count = 0;
    std::vector<std::uint32_t> used;  // per caller part: copy numbers taken by members
};

// Contact positions of copy b around copy a (no-fit polygon vertices and edge midpoints,
// with b grown by `spacing` so that the copies keep the gap), appended to `out`.
void collect_pair_candidates(const Polygon& a, const Polygon& b, std::uint64_t rotation_a,
                             std::uint64_t rotation_b, double spacing,
                             std::vector<PairCandidate>& out);

// Per part, its best pairs (smallest box first, at most max_pair_arrangements). Parts with one
// copy, no shapes or a false `eligible` entry get none. The config's order hint, when set,
// proposes rotation pairs first (its angles matched to `angles`, the run's rotation list);
// every rotation pair is tried when it proposes fewer than 3 x max_pair_arrangements
// candidates. `stop` (may be empty) ends the search.
std::vector<std::vector<PairArrangement>> find_pair_arrangements(
    const RotatedShapeTable& shapes, const std::vector<std::uint32_t>& quantities,
    const OTSConfig& config, const std::vector<bool>& eligible,
    const std::vector<double>& angles = {}, const std::function<bool()>& stop = {});

// Per part, at most three array arrangements with an outline, best first: built from the
// part's best pair when it has one, else from single copies at rotation 0.
std::vector<std::vector<Arrangement>> find_array_arrangements(
    const std::vector<Polygon>& parts, const std::vector<std::uint32_t>& quantities,
    const RotatedShapeTable& shapes, const std::vector<std::vector<PairArrangement>>& pairs,
    const OTSConfig& config, const std::vector<bool>& eligible);

// Turns the best arrangements into super parts: arrays, then pairs, then (when strips are on)
// strips, each only where its outline fits the sheet box and covers its members. Only convex
// parts form arrays and pairs; parts with a false `eligible` entry form none.
SuperPartSet build_super_parts(const std::vector<Polygon>& parts,
                               const std::vector<std::uint32_t>& quantities,
                               const RotatedShapeTable& shapes, const BBox& sheet,
                               const std::vector<std::vector<PairArrangement>>& pairs,
                               const std::vector<std::vector<Arrangement>>& arrays,
                               const OTSConfig& config, const std::vector<bool>& eligible);

// Placements of the members of super part `sp` whose outline (centroid `centre`) is rotated by
// `angle` about its centroid and translated by `position`. `centroids` are those of the
// caller's un-rotated parts, `angles` the run's rotation list. Appended in member order.
void append_member_placements(const SuperPart& sp, Vec2 centre, double angle, Vec2 position,
                              const std::vector<Vec2>& centroids, const std::vector<double>& angles,
                              std::vector<tarsk::records::Placement>& out);

}  // namespace tarsk::optimizers

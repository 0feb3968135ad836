// Arrangements of repeated parts for the overlap-then-separate optimizer: lattices along which
// copies of one shape (a part, or a unit of two copies) repeat, blocks of copies laid on such a
// lattice, the common-cut length of a block, and strips of a few different parts side by side.
// All functions are pure (no state between calls) and safe to call from several threads.
//
// Every outline built here covers all of its members and is one piece: a union that falls
// apart (copies kept apart by the spacing, or touching only at a corner) is first closed over
// gaps no wider than the spacing; when it still has several pieces, or misses part of a member,
// the block has no outline (never the first piece alone, which would leave members uncovered).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "tarsk/polygon.hpp"
#include "tarsk/types.hpp"

namespace tarsk::optimizers {

// One lattice: the copy in row j and column k stands at j * row_step + k * col_step, plus
// `stagger` when kind is 1 and j is odd.
struct LatticeCandidate {
    std::uint32_t kind = 0;  // 0 plain, 1 staggered
    Vec2 col_step;           // the more horizontal vector
    Vec2 row_step;           // the more vertical vector
    Vec2 stagger;            // (0, 0) in a plain lattice
    double density = 0.0;    // shape area / |col_step x row_step|; 0 for a degenerate cell
};

// Arrangement settings handed over from the optimizer's configuration.
struct ArrangementParams {
    bool array_arrangements = true;  // read by the caller only
    std::uint32_t min_quantity = 4;  // read by the caller only
    std::int32_t max_instances = 50;
    bool use_nfp_lattice = true;
    bool staggered_variants = true;
    std::int32_t max_vectors_per_direction = 20;
    double spacing = 2.0;                    // gap between neighbouring copies, mm
    bool common_edge = true;                 // read by the caller only
    double common_edge_weight = 0.3;         // read by the caller only
    std::uint32_t max_union_instances = 20;  // outlines only for blocks of at most this many
};

struct ArrangementPosition {
    double x = 0.0;
    double y = 0.0;
    std::uint64_t rotation = 0;  // rotation index of the shape placed there
};

// A block of copies of one part on a lattice.
struct Arrangement {
    std::uint32_t part = 0;
    std::uint64_t count = 0;
    bool is_pair = false;
    std::uint64_t tag = 0;
    std::uint64_t rotation = 0;
    LatticeCandidate lattice;
    std::int32_t cols = 0;
    std::int32_t rows = 0;
    bool has_extra = false;  // a pair block of an odd count ends with one single copy
    Polygon outline;         // union of the placed copies, when has_outline
    BBox bounds;
    bool has_outline = false;
    std::vector<ArrangementPosition> positions;
    double bounds_area = 0.0;
    double efficiency = 0.0;          // count x part area / bounds_area
    double common_edge_length = 0.0;  // filled by the caller from arrangement_efficiency
};

// The plain rectangular lattice of a shape box with gap g.
LatticeCandidate rectangular_lattice(const BBox& box, double area, double gap);

// Lattices from the vertices of the shape's no-fit polygon with itself (translations at which
// two copies touch), densest first; each kept lattice lays copies that do not overlap.
std::vector<LatticeCandidate> lattice_vectors_from_nfp(const Polygon& nfp, const Polygon& shape,
                                                       double area,
                                                       const ArrangementParams& params);

// Drops, in list order, a candidate whose steps both lie within `distance` of an already kept
// candidate of the same kind.
void dedupe_lattice_candidates(std::vector<LatticeCandidate>& list, double distance);

// Candidate lattices of a shape (a part at one rotation, or a pair unit), best first, at most
// 10. A convex shape gets the rectangular lattice with gap `spacing`; other shapes get lattices
// from their no-fit polygon with the shape grown by the spacing (rectangular with gap 2 when
// that fails or yields nothing).
std::vector<LatticeCandidate> pair_candidates(const Polygon& shape, const BBox& box, double area,
                                              const ArrangementParams& params);

// Copies of one shape laid row by row on `lattice` as a block as close to square as the
// lattice allows. Error "Quantity must be >= 2 for array arrangement" below 2.
Result<Arrangement> array_arrangement(std::int32_t part, std::uint64_t rotation,
                                      const LatticeCandidate& lattice, std::uint32_t quantity,
                                      const Polygon& shape, double part_area,
                                      const ArrangementParams& params);

// The same for a unit of two copies: the first shape at each lattice cell, the second at the
// cell plus `offset`; an odd count ends with one first shape in the next cell.
Result<Arrangement> pair_array_arrangement(std::int32_t part, Vec2 offset, std::uint64_t rotation_a,
                                           std::uint64_t rotation_b, std::uint64_t tag,
                                           const LatticeCandidate& lattice, std::uint32_t quantity,
                                           const Polygon& first, const Polygon& second,
                                           double part_area, const ArrangementParams& params);

// Length of boundary that neighbouring copies of the block share (edges parallel within
// |cos| >= 0.996 and at most 1.5 x spacing apart), summed over all neighbour pairs.
double arrangement_efficiency(const Arrangement& arrangement, const Polygon& part, double spacing);

// How far a block's outline lies outside its members (a few steps of the clipping grid).
inline constexpr double kMemberOutlineMargin = 0.004;

// The one-piece outline of `members` (already placed): their union, closed over gaps no
// wider than `gap` when it falls apart, grown by kMemberOutlineMargin so that it covers every
// member vertex exactly; nothing when it still has several pieces or does not cover every
// member.
std::optional<Polygon> members_outline(const std::vector<Polygon>& members, double gap);

// True when every sampled boundary point of `polygon` (vertices, edge midpoints) lies inside
// `ring` or within 1 mm of it.
bool ring_covers_samples(const std::vector<Vec2>& ring, const Polygon& polygon);

// ---- strips ----------------------------------------------------------------------------------

struct StripParams {
    std::uint32_t use_strips = 0;          // read by the caller only
    std::uint32_t min_total_quantity = 6;  // least total copies of the eligible parts
    std::uint32_t max_kinds = 8;           // eligible parts considered (capped at 3)
    std::int32_t max_combinations = 100;   // rotation combinations tried, all sizes together
    double gap = 2.0;                      // between neighbouring members and strips, mm
};

struct StripMember {
    std::uint32_t part = 0;
    std::uint64_t rotation = 0;
    double x = 0.0;  // translation of the member's rotated shape
    double y = 0.0;
};

// A row of two or three different parts side by side, repeated along the work area.
struct StripSuperPart {
    std::vector<StripMember> members;  // left to right
    double pitch = 0.0;                // strip length + gap
    Polygon outline;
    BBox bounds;  // (0, 0, length, height)
    double efficiency = 0.0;
    std::uint64_t fit_count = 0;  // strips that fit along the work area's length
};

// Strips of the largest repeated parts (at most 3 kinds), at most 3, best efficiency first.
// `rotated` holds per part the shape at each rotation index. When `tried` is given it receives
// the number of rotation combinations tried.
std::vector<StripSuperPart> strip_super_parts(const std::vector<Polygon>& parts,
                                              const std::vector<std::uint32_t>& quantities,
                                              const std::vector<std::vector<Polygon>>& rotated,
                                              double length, double height,
                                              const StripParams& params,
                                              std::uint64_t* tried = nullptr);

}  // namespace tarsk::optimizers

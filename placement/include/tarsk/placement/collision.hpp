// Collision primitives of the greedy placers: separating axes with projection intervals, the
// placer's ring overlap test and the translation of pre-scaled integer paths.
#pragma once

#include <vector>

#include "tarsk/polybool.hpp"
#include "tarsk/types.hpp"

namespace tarsk::placement {

// One separating axis with the projection interval of the ring it was built from.
// (nx, ny) is the edge normal (-dy, dx) of one edge, not normalised (no square roots in the
// hot loop); min and max are the extremes of nx*x + ny*y over the ring's vertices.
struct SatAxis {
    double nx = 0.0;
    double ny = 0.0;
    double min = 0.0;
    double max = 0.0;
};

// One axis per edge i -> (i + 1) mod n of `ring`, in edge order; empty for fewer than 3
// vertices.
std::vector<SatAxis> ring_axes(const std::vector<Vec2>& ring);

// As ring_axes(), written into `out` (its capacity is kept).
void ring_axes_into(const Vec2* ring, std::size_t count, std::vector<SatAxis>& out);

// Unit-normal axes of the convex hull of `ring` (the hull drops collinear and duplicate
// points). Their projection gaps are true distances in mm, which is what the placer's cheap
// rejection of non-convex pairs needs. Empty for fewer than 3 distinct points.
void hull_axes_into(const Vec2* ring, std::size_t count, std::vector<SatAxis>& out);

// Ring overlap test of the greedy placer: a proper edge crossing (all four cross products at
// least 1e-12 in magnitude), a's first vertex inside b or b's inside a (even-odd rule), or a
// common region whose box centre lies inside both rings more than 0.5 mm from both
// boundaries. Rings that only touch along edges or at points do not overlap unless a first
// vertex falls inside the other ring.
bool outlines_overlap(const std::vector<Vec2>& a, const std::vector<Vec2>& b);

// Pointer form of outlines_overlap() for rings kept in other containers.
bool outlines_overlap(const Vec2* a, std::size_t count_a, const Vec2* b, std::size_t count_b);

// Verdict of the placer's fused ring test: `overlap` is outlines_overlap(); `contact` says
// whether some pair of edges comes within 1e-6 mm of each other or meets (conservative: it may
// also be set for edges that do not quite touch). When neither is set, the interiors are
// disjoint and an exact Boolean test would find no common area, so it can be skipped.
struct RingContact {
    bool overlap = false;
    bool contact = false;
    // The edges (index into a, index into b) of the proper crossing found, when one was.
    std::uint32_t cross_a = UINT32_MAX;
    std::uint32_t cross_b = UINT32_MAX;
};

// True when edge i of ring a and edge j of ring b cross properly (the crossing rule of
// outlines_overlap()); false for indices out of range.
bool edges_cross(const Vec2* a, std::size_t count_a, std::size_t i, const Vec2* b,
                 std::size_t count_b, std::size_t j);

// Edges per chain of the two-level edge index of a ring.
inline constexpr std::size_t kChainEdges = 8;

// Boxes of consecutive runs of kChainEdges edges (edge i runs from vertex i to vertex
// (i + 1) mod n; a chain's box holds both ends of its edges), written into `out`.
void ring_chains_into(const Vec2* ring, std::size_t count, std::vector<BBox>& out);

// A ring as the fast tests read it: its vertices where they are, its chain boxes in the
// frame they were built in plus `shift` (so a moved candidate reuses the boxes of its own
// frame), and its box where it is.
struct RingView {
    const Vec2* points = nullptr;
    std::size_t count = 0;
    const BBox* chains = nullptr;
    std::size_t chain_count = 0;
    Vec2 shift;
    BBox box;
};

// Even-odd point test with exactly the answers of tarsk::point_in_ring, skipping the chains
// that the horizontal through p does not cross.
bool point_in_ring(Vec2 p, const RingView& ring);

// Scratch of ring_contact(), reused across calls so that the test allocates nothing.
struct RingContactScratch {
    std::vector<std::uint32_t> chains_a;
    std::vector<std::uint32_t> chains_b;
    std::vector<BBox> own_chains_a, own_chains_b;
};

// outlines_overlap() plus contact detection in one pass; only chains and edges near the
// overlap of the two rings' boxes are paired, so nearby rings cost far less than n x m edge
// tests.
// vertex_tests false skips the two first-vertex tests (for a caller that has just made them).
RingContact ring_contact(const RingView& a, const RingView& b, RingContactScratch& scratch,
                         bool vertex_tests = true);

// True when p is farther than `clearance` from every edge of the ring.
bool ring_clear_of(Vec2 p, const RingView& ring, double clearance);

// True when no edge of a comes within the contact distance of an edge of b (the rings may
// still be nested; test a vertex for that).
bool rings_apart(const RingView& a, const RingView& b, RingContactScratch& scratch);

// The same on bare rings (the chain boxes are built on the fly).
RingContact ring_contact(const Vec2* a, std::size_t count_a, const Vec2* b, std::size_t count_b,
                         RingContactScratch& scratch);

// Paths moved by (dx, dy) mm: each offset is scaled by 1000 and rounded half away from zero
// (0.0005 moves by +1 unit, -0.0005 by -1); points keep their order. A non-finite offset
// moves nothing along that axis (it cannot describe a place on a sheet).
polybool::Paths64 translate_paths(const polybool::Paths64& paths, double dx, double dy);

// As translate_paths(), written into `out`, whose capacity is reused.
void translate_paths_into(const polybool::Paths64& paths, double dx, double dy,
                          polybool::Paths64& out);

}  // namespace tarsk::placement

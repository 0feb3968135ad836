// Kerf-compensated torch paths of a part drawn with arcs, ring by ring: the arc-keeping
// offset where it provably keeps half a kerf from the part, else the polygon offset of the
// finely flattened ring, and holes the kerf does not fit into left out.
#pragma once

#include <cstddef>
#include <vector>

#include "tarsk/bulge.hpp"
#include "tarsk/types.hpp"

namespace tarsk::cam::detail {

// Shortfall below half a kerf that a torch path may show, mm: it covers the chords that
// flatten arcs for the measure (1 um) and the rounding of the polygon offset.
inline constexpr double kClearanceTolerance = 0.01;

struct ArcKerfPaths {
    BulgePolygon paths;                  // outer path counter-clockwise, hole paths clockwise
    std::vector<std::size_t> collapsed;  // holes the kerf does not fit into, in hole order
    std::size_t polygon_rings = 0;       // rings that fell back to the polygon offset
};

// The torch paths of `part` (its arc outline in part coordinates) for `kerf`. Fails with the
// polygon offset's error, or with InvalidGeometry when the outer boundary leaves no path.
Result<ArcKerfPaths> arc_kerf_paths(const BulgePolygon& part, double kerf);

// The ring without repeated points and without vertices between two straight segments that
// run on within 1 nm: neither changes the outline, but both upset the offset's joins.
std::vector<BulgeVertex> clean_bulge_ring(const std::vector<BulgeVertex>& ring);

}  // namespace tarsk::cam::detail

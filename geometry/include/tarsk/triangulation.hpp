// Ear-clipping triangulation of part outlines, holes included (bridged into one ring).
// Pure functions, safe on any number of threads.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "tarsk/polygon.hpp"
#include "tarsk/types.hpp"

namespace tarsk {

// Triangles as index triples into `vertices`, each (previous, ear tip, next) in ring order at
// the moment the ear was cut, so a counter-clockwise ring yields counter-clockwise triangles.
// A complete triangulation of n vertices has n - 2 triangles.
struct Triangulation {
    // The ring that was triangulated: the input ring, or for a polygon with holes the bridged
    // ring (weakly simple: every bridge is walked twice), nudged when a retry was needed.
    std::vector<Vec2> vertices;
    std::vector<std::array<std::size_t, 3>> triangles;
};

// Ear clipping of one ring, expected counter-clockwise and not reoriented (a clockwise ring has
// no ear and fails). InsufficientVertices below 3 points; DecompositionFailed ("Triangulation
// failed: expected N triangles, got M") when ears run out. Three points always give (0, 1, 2).
Result<Triangulation> triangulate_ring(const std::vector<Vec2>& ring);

// Triangulates a polygon: outer ring made counter-clockwise, holes clockwise, holes under 3
// points dropped, holes bridged into the outer ring. When the bridged ring cannot be clipped,
// the holes are nudged by growing amounts (up to 15 retries) before the first error is given.
Result<Triangulation> triangulate_polygon(const Polygon& polygon);

// One weakly simple ring holding the counter-clockwise outer ring and every clockwise hole,
// each joined through a bridge edge to a vertex visible from its rightmost vertex. Holes are
// bridged rightmost first, so later holes may bridge to earlier ones. No holes: the outer ring.
std::vector<Vec2> bridge_holes(const std::vector<Vec2>& outer,
                               const std::vector<std::vector<Vec2>>& holes);

}  // namespace tarsk

#pragma once

// Nesting of outlines: every outline finds the smallest outline around it, which gives the
// levels of parts, their holes and the parts drawn inside those holes.

#include <array>
#include <string>
#include <vector>

#include "tarsk/bulge.hpp"
#include "tarsk/types.hpp"

namespace tarsk::import::detail {

// An outline before hole assignment.
struct Contour {
    std::vector<tarsk::Vec2> points;  // scaled ring
    std::string layer;
    double area = 0.0;                       // absolute
    std::array<double, 4> bbox{};            // min x, min y, max x, max y of points
    tarsk::Vec2 probe;                       // a point inside the outline, for the enclosure test
    int parent = -1;                         // index of the enclosing contour, -1 for none
    int depth = 0;                           // enclosing levels: even for parts, odd for holes
    std::vector<int> holes;                  // contours whose parent this is
    std::vector<tarsk::BulgeVertex> bulges;  // the outline with arcs kept, scaled
};

// Sets every contour's parent: the smallest contour (first in the order of decreasing area,
// then creation, among equals) that is at least as large, contains its box and contains its
// probe point. Depth counts the enclosing levels; hole lists are ordered by decreasing area.
// Areas must be finite. About linear for plates with many small holes (a box grid prunes
// the candidates); outlines nested in many levels cost what their nesting costs.
void assign_parents(std::vector<Contour>& contours);

}  // namespace tarsk::import::detail

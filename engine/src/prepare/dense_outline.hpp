// Dense outlines (a flattened spline, a scanned contour: thousands of vertices) cost every
// placer and optimizer time in proportion to their vertex count, in no-fit polygons quadratically,
// so one such part can take a whole time budget and leave the easy parts untried. The search
// therefore works on a coarser envelope of such an outline; the envelope always covers the real
// outline, so a layout free of overlaps on envelopes stays free of them on the real parts, and
// the final validation measures the real outlines.
#pragma once

#include <cstddef>
#include <vector>

#include "tarsk/polygon.hpp"

namespace tarsk::nestengine {

// Outer rings and holes with more vertices than this are thinned for the search.
inline constexpr std::size_t kDenseOutlineVertices = 256;

// Replaces an outline whose outer ring has more than `max_vertices` vertices by an envelope of
// at most that many (mitred corners may add a few): the ring thinned at a deviation that starts
// at `tolerance` / 2 and doubles until the count is met (at most 64 x `tolerance`, or 2 % of the
// box diagonal when that is larger), then grown outward by that deviation, so that it covers
// the outline; should no thinning meet the count, the convex hull (thinned the same way) is the
// envelope.
// A hole with more than `max_vertices` vertices is dropped (the part without it still covers
// the real part; nothing is then placed in that hole). Returns true when the outline was replaced;
// an outline that cannot be thinned safely stays as it is.
bool thin_dense_outline(Polygon& shape, double tolerance,
                        std::size_t max_vertices = kDenseOutlineVertices);

}  // namespace tarsk::nestengine

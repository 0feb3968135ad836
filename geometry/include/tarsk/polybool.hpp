// Exact polygon Booleans, the overlap test and offsetting on 64-bit integer coordinates.
// This is the only door to the clipping library; its types never appear outside.
// Every operation is reentrant (nothing shared) and reports failures as results.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "tarsk/polygon.hpp"
#include "tarsk/types.hpp"

namespace tarsk::polybool {

// Fixed point: 1000 integer units per millimetre (one unit is one micrometre).
inline constexpr double kScale = 1000.0;

// An integer point in units of kScale per millimetre.
struct Point64 {
    std::int64_t x = 0;
    std::int64_t y = 0;
    constexpr bool operator==(const Point64&) const = default;
};
using Path64 = std::vector<Point64>;
using Paths64 = std::vector<Path64>;

// Corner style of offset(); any other value is treated as Round.
enum class JoinType : std::int32_t { Square = 0, Round = 1, Miter = 2 };

// Millimetres to units: times 1000, rounded half away from zero. Out-of-range or non-finite
// values are clamped to the integer range; the clipping calls then refuse them.
std::int64_t to_units(double mm);

// Outer ring first (left out when empty), then every hole in order (an empty hole gives an
// empty path). Orientation is kept as stored: with the NonZero rule a counter-clockwise hole
// adds area instead of cutting it.
Paths64 to_clipper_paths(const Polygon& polygon);
// Each path of >= 3 points becomes a polygon without holes, in path order.
std::vector<Polygon> from_clipper_paths(const Paths64& paths);
// Shoelace signed area of an integer path, in square units.
double path_area(const Path64& path);
// Box of the paths in units (empty box when there is no point).
BBox paths_bbox(const Paths64& paths);

// Booleans with the NonZero fill rule. Results are outer rings counter-clockwise with
// clockwise holes; an island inside a hole comes before the polygon that holds the hole.
// An empty vector is a success.
Result<std::vector<Polygon>> unite(const Polygon& a, const Polygon& b);
Result<std::vector<Polygon>> intersection(const Polygon& a, const Polygon& b);
Result<std::vector<Polygon>> difference(const Polygon& a, const Polygon& b);
// a minus the union of all clips, in one run.
Result<std::vector<Polygon>> difference_multi(const Polygon& a, const std::vector<Polygon>& clips);
// Union of all polygons; an empty list gives an empty vector and one polygon comes back as
// an unchanged copy (not cleaned up).
Result<std::vector<Polygon>> union_all(const std::vector<Polygon>& polygons);
// Union of one polygon with itself through the clipping library (no shortcut): resolves
// self-intersections into clean polygons with holes.
Result<std::vector<Polygon>> self_union(const Polygon& polygon);

// True when the intersection of a and b has more than min_area (mm^2) in all. Inputs are
// pre-scaled paths so callers convert each outline once. Errs toward true: any internal
// failure reports a collision. Disjoint bounding boxes answer false without clipping.
bool overlaps(const Paths64& a, const Paths64& b, double min_area);

// Area (mm^2) that a and b (holes included, NonZero rule) have in common, measured on a grid
// local to the two shapes (origin at their common box, as fine as 1 nm), so that the rounding
// of large absolute coordinates never makes outlines that touch along a long edge overlap.
// InvalidInput for non-finite coordinates, OperationFailed when the library fails.
Result<double> common_area(const Polygon& a, const Polygon& b);

// The outline grown by delta mm (shrunk when negative). Arcs are flattened to within
// max(0.25 um, |delta| / 500), their vertices on the true arc (chords cut inside it). An outline
// that shrinks away gives an empty vector.
Result<std::vector<Polygon>> offset(const Polygon& polygon, double delta, JoinType join,
                                    double miter_limit);

// A round-join offset for clearances (part spacing, edge spacing, kerf): its arcs are flattened
// with chords outside the true arc and it reaches max(0.25 um, |delta| / 500) + 1 um further
// than |delta|, so no point of the result is closer than |delta| to the outline and a gap made
// from it is never short. Otherwise as `offset`. With `max_excess` (mm) above that reach, the
// arcs are flattened coarser so that the result reaches up to `max_excess` further than |delta|
// (never less than |delta|): fewer vertices for a clearance that may be a little generous.
Result<std::vector<Polygon>> offset_clear(const Polygon& polygon, double delta,
                                          double max_excess = 0.0);

// Removes vertices closer than epsilon mm to the line through their neighbours (the first
// and last vertex of every ring stay) and returns the largest remaining ring as a polygon
// without holes. "Simplification resulted in empty polygon" when nothing survives.
Result<Polygon> simplify(const Polygon& polygon, double epsilon);

// Minkowski difference fixed (+) (-moving) of two closed integer paths, as raw paths in the
// order the library returns them (outer pieces counter-clockwise, loops clockwise): the
// positions of moving's reference point where the outlines touch or overlap. An empty
// vector is a success here; callers decide whether that is an error. A thrown failure of
// the library gives OperationFailed with its text. `stop` (may be empty) is polled between
// the steps of the union; once it answers true the work is abandoned with Cancelled.
Result<Paths64> minkowski_diff(const Path64& moving, const Path64& fixed,
                               const std::function<bool()>& stop = {});

// One ring to an integer path (same rounding as to_clipper_paths).
Path64 to_clipper_path(const std::vector<Vec2>& ring);
// One integer path back to millimetres.
std::vector<Vec2> from_clipper_path(const Path64& path);

}  // namespace tarsk::polybool

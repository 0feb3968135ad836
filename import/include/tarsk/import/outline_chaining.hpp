#pragma once

// Geometry that turns loose DXF lines and arcs into closed outlines: joining segments end to
// end, flattening arcs and circles within a chord tolerance, the arc-preserving bulge form of
// a loop and the small ring measures the import needs. Pure functions on values.

#include <array>
#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include "dravik/curve_entities.hpp"
#include "tarsk/bulge.hpp"
#include "tarsk/types.hpp"

namespace tarsk::import {

// One LINE or ARC prepared for chaining; coordinates in drawing units, angles in radians.
struct ContourSegment {
    tarsk::Vec2 start;
    tarsk::Vec2 end;
    std::string layer;
    bool is_arc = false;
    tarsk::Vec2 center;
    double radius = 0.0;
    double start_angle = 0.0;
    double end_angle = 0.0;
    bool ccw = true;  // runs counter-clockwise from start_angle to end_angle
};

// Segments whose ends meet in order, the last end meeting the first start.
using ContourLoop = std::vector<ContourSegment>;

// Two points count as one when they are less than 0.001 drawing units apart.
inline constexpr double kSamePointDistanceSq = 1e-6;
// Most points one circle or arc is flattened into, whatever its radius; a hostile radius
// would otherwise ask for millions of points.
inline constexpr std::size_t kMaxArcPoints = 65'536;
// Most points one flattened outline may have; larger outlines are rejected by the import.
inline constexpr std::size_t kMaxOutlinePoints = 4'000'000;

// True when a and b are less than 0.001 apart.
bool same_point(tarsk::Vec2 a, tarsk::Vec2 b);

// A counter-clockwise ring of at least 16 points on the circle, starting at (cx + r, cy),
// first point not repeated. A tolerance <= 0 (or not finite) gives the minimum of 16 points;
// never more than kMaxArcPoints.
std::vector<tarsk::Vec2> tessellate_circle(double cx, double cy, double radius, double tolerance);

// The arc's points after its start point up to and including its end point: at least 4,
// at most kMaxArcPoints; a tolerance <= 0 gives 4.
std::vector<tarsk::Vec2> tessellate_arc(const ContourSegment& segment, double tolerance);

// Closed loops joined from the segments, in the order found. Every segment is used at most
// once; a chain that does not return to its start is discarded with its segments. At an open
// end the lowest-numbered untaken segment touching it wins (its start tested before its end);
// a segment joined by its end is appended reversed. Runs in about linear time.
// `open_chains`, when given, receives the number of chains discarded.
// The segments from `spare_from` on are spares: no chain starts at one, a chain takes one only
// where no other segment continues it (they are numbered last) and not once it is back at its
// start, and spares left over count as no open chain. `spares_used`, when given, receives how
// many spares the loops took. A loop that ran along a segment and later along a spare copy of
// it is cut into the rings it went round, each closing where it began.
std::vector<ContourLoop> chain_segments_into_loops(
    const std::vector<ContourSegment>& segments, std::size_t* open_chains = nullptr,
    std::size_t spare_from = std::numeric_limits<std::size_t>::max(),
    std::size_t* spares_used = nullptr);

// The loop as a ring of points (arcs flattened), without repeated or closing duplicate points.
std::vector<tarsk::Vec2> loop_to_points(const ContourLoop& loop, double tolerance);

// The loop as bulge vertices, one per segment, coordinates multiplied by scale.
std::vector<tarsk::BulgeVertex> segments_to_bulge_contour(const ContourLoop& loop, double scale);

// The vertices of a lightweight polyline as bulge vertices (widths dropped).
std::vector<tarsk::BulgeVertex> lwpolyline_bulge_vertices(
    const std::vector<Dravik::LwPolylineVertex>& vertices);

// The same closed bulge outline run the other way: arcs stay where they are, bulges negate.
std::vector<tarsk::BulgeVertex> reverse_bulge_outline(
    const std::vector<tarsk::BulgeVertex>& outline);

// Signed area of a closed bulge outline, arcs included (positive counter-clockwise): a
// two-vertex circle has the area of its circle, not 0.
double bulge_signed_area(const std::vector<tarsk::BulgeVertex>& outline);

// Min x, min y, max x, max y of the points; the empty box (+DBL_MAX, -DBL_MAX) for none.
std::array<double, 4> points_bounds(const std::vector<tarsk::Vec2>& points);

// Mean of the points; (0, 0) for none.
tarsk::Vec2 points_centroid(const std::vector<tarsk::Vec2>& points);

// Shoelace area of the ring, positive counter-clockwise; 0 below 3 points.
double loop_signed_area(const std::vector<tarsk::Vec2>& ring);

// Even-odd test with a ray towards +x; an edge's lower end counts, its upper end does not
// (a point on a bottom edge is inside, on a top edge outside).
bool point_in_contour(tarsk::Vec2 point, const std::vector<tarsk::Vec2>& ring);

// A point strictly inside the ring by the even-odd rule (the middle of the widest inside span
// of a scan line that passes through no vertex); the mean point when the ring has no area.
tarsk::Vec2 interior_point(const std::vector<tarsk::Vec2>& ring);

}  // namespace tarsk::import

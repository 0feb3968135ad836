#pragma once

// Decoded records of the curve-like entities: LINE, CIRCLE, ARC, POINT, ELLIPSE, LWPOLYLINE
// and SPLINE. Angles and parameters are stored as the file gives them (degrees for ARC and
// POINT, radians for ELLIPSE); nothing is converted. Every field has a deterministic default,
// also those whose group the file may omit, so that two decodes of one entity compare equal.

#include <cstddef>
#include <cstdint>
#include <numbers>
#include <vector>

#include "dravik/entity_common.hpp"

namespace Dravik {

// Caps that bound the memory one hostile entity can take; items beyond them are dropped.
inline constexpr std::size_t kMaxLwPolylineVertices = 1'000'000;
inline constexpr std::size_t kMaxSplineControlPoints = 100'000;
inline constexpr std::size_t kMaxSplineKnots = 1'000'000;

// LINE. Decoded only when the file gives at least one of the end point's groups 11/21/31.
struct LineEntity {
    EntityCommon common;
    Point3 start;                     // 10, 20, 30
    Point3 end;                       // 11, 21, 31
    double thickness = 0.0;           // 39
    Point3 extrusion{0.0, 0.0, 1.0};  // 210, 220, 230

    friend bool operator==(const LineEntity&, const LineEntity&) = default;
};

// CIRCLE.
struct CircleEntity {
    EntityCommon common;
    Point3 centre;                    // 10, 20, 30
    double radius = 0.0;              // 40
    double thickness = 0.0;           // 39
    Point3 extrusion{0.0, 0.0, 1.0};  // 210, 220, 230

    friend bool operator==(const CircleEntity&, const CircleEntity&) = default;
};

// ARC, counter-clockwise from start_angle to end_angle (degrees, as stored in the file).
struct ArcEntity {
    EntityCommon common;
    Point3 centre;                    // 10, 20, 30
    double radius = 0.0;              // 40
    double start_angle = 0.0;         // 50, degrees
    double end_angle = 0.0;           // 51, degrees
    double thickness = 0.0;           // 39
    Point3 extrusion{0.0, 0.0, 1.0};  // 210, 220, 230

    friend bool operator==(const ArcEntity&, const ArcEntity&) = default;
};

// POINT.
struct PointEntity {
    EntityCommon common;
    Point3 location;                  // 10, 20, 30
    double thickness = 0.0;           // 39
    double x_axis_angle = 0.0;        // 50, degrees
    Point3 extrusion{0.0, 0.0, 1.0};  // 210, 220, 230

    friend bool operator==(const PointEntity&, const PointEntity&) = default;
};

// ELLIPSE. Without 40/41/42 it is the full ellipse of a circle (ratio 1, 0 to 2 pi), which is
// what the format means by omitting them. The extrusion defaults to (0, 0, 0) when 210-230 are
// absent: callers must treat a zero extrusion as "not given", i.e. +Z.
struct EllipseEntity {
    EntityCommon common;
    Point3 centre;                                  // 10, 20, 30
    Point3 major_axis;                              // 11, 21, 31, end point relative to the centre
    double axis_ratio = 1.0;                        // 40, minor to major
    double start_parameter = 0.0;                   // 41, radians
    double end_parameter = 2.0 * std::numbers::pi;  // 42, radians
    Point3 extrusion;                               // 210, 220, 230; (0, 0, 0) when absent

    friend bool operator==(const EllipseEntity&, const EllipseEntity&) = default;
};

// One LWPOLYLINE vertex; the bulge belongs to the segment from this vertex to the next (to
// the first when the polyline is closed).
struct LwPolylineVertex {
    double x = 0.0;            // 10
    double y = 0.0;            // 20
    double bulge = 0.0;        // 42
    double start_width = 0.0;  // 40
    double end_width = 0.0;    // 41

    friend bool operator==(const LwPolylineVertex&, const LwPolylineVertex&) = default;
};

// LWPOLYLINE. Open unless bit 0 of group 70 is set; at most kMaxLwPolylineVertices vertices.
// The extrusion defaults to (0, 0, 0) when 210-230 are absent (treat as +Z).
struct LwPolylineEntity {
    EntityCommon common;
    std::vector<LwPolylineVertex> vertices;  // 10, 20, 40, 41, 42
    bool closed = false;                     // bit 0 of 70
    double elevation = 0.0;                  // 38
    double constant_width = 0.0;             // 43
    double thickness = 0.0;                  // 39
    Point3 extrusion;                        // 210, 220, 230; (0, 0, 0) when absent

    friend bool operator==(const LwPolylineEntity&, const LwPolylineEntity&) = default;
};

// One SPLINE control point with its rational weight.
struct SplineControlPoint {
    double x = 0.0;       // 10
    double y = 0.0;       // 20
    double z = 0.0;       // 30
    double weight = 1.0;  // 41

    friend bool operator==(const SplineControlPoint&, const SplineControlPoint&) = default;
};

// SPLINE. Only control points, knots, degree and the three low flag bits are read; the other
// fields exist for callers that build splines themselves and always hold their defaults when
// decoded. Degree, counts and knots are not checked against each other here.
struct SplineEntity {
    EntityCommon common;
    std::vector<SplineControlPoint> control_points;  // 10, 20, 30, 41; at most 100,000
    std::vector<double> knots;                       // 40; at most 1,000,000
    std::int32_t degree = 3;                         // 71
    bool closed = false;                             // bit 0 of 70
    bool periodic = false;                           // bit 1 of 70
    bool rational = false;                           // bit 2 of 70
    bool planar = false;                             // not read
    bool linear = false;                             // not read
    std::vector<Point3> fit_points;                  // not read
    Point3 start_tangent;                            // not read
    Point3 end_tangent;                              // not read
    Point3 normal{0.0, 0.0, 1.0};                    // not read
    double knot_tolerance = 1e-7;                    // not read
    double control_point_tolerance = 1e-7;           // not read
    double fit_tolerance = 1e-10;                    // not read
    std::int32_t knot_count = 0;                     // not read
    std::int32_t control_point_count = 0;            // not read
    std::int32_t fit_point_count = 0;                // not read

    friend bool operator==(const SplineEntity&, const SplineEntity&) = default;
};

}  // namespace Dravik

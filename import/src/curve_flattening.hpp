#pragma once

// Flattening of the curves that have no bulge form (ellipses and splines) and the 2D
// placement transform of block references, for the DXF conversion.

#include <optional>
#include <vector>

#include "dravik/curve_entities.hpp"
#include "tarsk/types.hpp"

namespace tarsk::import::detail {

// x' = a x + b y + tx, y' = c x + d y + ty.
struct Affine {
    double a = 1.0, b = 0.0, c = 0.0, d = 1.0, tx = 0.0, ty = 0.0;

    tarsk::Vec2 apply(tarsk::Vec2 p) const {
        return {a * p.x + b * p.y + tx, c * p.x + d * p.y + ty};
    }
    tarsk::Vec2 linear(tarsk::Vec2 v) const { return {a * v.x + b * v.y, c * v.x + d * v.y}; }
    double det() const { return a * d - b * c; }
    bool is_identity() const {
        return a == 1.0 && b == 0.0 && c == 0.0 && d == 1.0 && tx == 0.0 && ty == 0.0;
    }
    bool finite() const;
    // Largest stretch of a unit vector (bounds the flattening tolerance in the source frame).
    double max_stretch() const;
    // Rotation, uniform scale and possibly a mirror: circles stay circles. Receives the scale.
    bool is_similarity(double& scale) const;
    // this after inner: p -> this(inner(p)).
    Affine after(const Affine& inner) const;

    static Affine translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
    static Affine rotation(double radians);
    static Affine scaling(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
};

// An ellipse (or elliptic arc) as points from its start to its end parameter, in the frame
// of its own coordinates; `closed` is set for a full ellipse, whose ring then does not repeat
// its first point. Empty for an unusable ellipse.
std::vector<tarsk::Vec2> flatten_ellipse(const Dravik::EllipseEntity& ellipse, double tolerance,
                                         bool& closed);

// The points of a B-spline (rational when flagged) from its control points and knots, in its
// own coordinates, with every chord within `tolerance` of the curve (a tolerance that is not
// positive leaves the even sampling of each knot span); empty when degree, counts or knots do
// not fit together or a value is not finite.
std::vector<tarsk::Vec2> flatten_spline(const Dravik::SplineEntity& spline, double tolerance);

}  // namespace tarsk::import::detail

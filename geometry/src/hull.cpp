/*
 * Builds the convex hull of a point set with the monotone chain method: sort by x then y, sweep
 * forwards for the lower chain and backwards for the upper one, then join them into a
 * counter-clockwise ring. The polygon member passes on its outer ring alone, so holes play no
 * part.
 */
#include "tarsk/hull.hpp"

#include <algorithm>
#include <cmath>

namespace tarsk {

Result<Polygon> convex_hull(const std::vector<Vec2>& points) {
    if (points.size() < 3) {
        return Result<Polygon>::from_error(ErrorCode::InsufficientVertices,
                                           "Convex hull requires at least 3 points");
    }
    // NaN would break the sort's strict weak ordering (undefined behaviour), so refuse it.
    for (const Vec2& p : points) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
            return Result<Polygon>::from_error(ErrorCode::InvalidInput,
                                               "Convex hull input has non-finite coordinates");
        }
    }
    std::vector<Vec2> pts = points;
    std::sort(pts.begin(), pts.end(),
              [](const Vec2& a, const Vec2& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    auto turn = [](Vec2 o, Vec2 a, Vec2 b) { return (a - o).cross(b - o); };
    std::vector<Vec2> lower;
    std::vector<Vec2> upper;
    lower.reserve(pts.size());
    upper.reserve(pts.size());
    for (const Vec2& p : pts) {
        // Anything but a strict left turn drops the middle point, so collinear and repeated points
        // go too: at (2,0), the point (1,0) after (0,0) is removed.
        while (lower.size() >= 2 && !(turn(lower[lower.size() - 2], lower.back(), p) > 0.0))
            lower.pop_back();
        lower.push_back(p);
    }
    for (auto it = pts.rbegin(); it != pts.rend(); ++it) {
        while (upper.size() >= 2 && !(turn(upper[upper.size() - 2], upper.back(), *it) > 0.0))
            upper.pop_back();
        upper.push_back(*it);
    }
    std::vector<Vec2> hull;
    hull.reserve(lower.size() + upper.size());
    // Each chain ends where the other begins, so its last point is left out. Collinear input
    // leaves two points and is refused below.
    hull.insert(hull.end(), lower.begin(), lower.end() - 1);
    hull.insert(hull.end(), upper.begin(), upper.end() - 1);
    if (hull.size() < 3) {
        return Result<Polygon>::from_error(ErrorCode::InsufficientVertices,
                                           "Convex hull resulted in degenerate polygon");
    }
    return Result<Polygon>::from_value(Polygon(std::move(hull)));
}

Result<Polygon> Polygon::convex_hull() const { return tarsk::convex_hull(outer); }

}  // namespace tarsk

#include "nesting_envelope.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace import_detail {

namespace {

// Chords of one arc at most; the tolerance is met below this for any drawing's arcs.
constexpr double kMaxChords = 4096.0;

}  // namespace

std::vector<tarsk::Vec2> outward_flattening(const std::vector<tarsk::BulgeVertex>& ring,
                                            double tolerance) {
    std::vector<tarsk::Vec2> out;
    const std::size_t n = ring.size();
    out.reserve(n);
    if (!(tolerance > 0.0) || !std::isfinite(tolerance)) tolerance = 0.01;
    for (std::size_t i = 0; i < n; ++i) {
        const tarsk::BulgeVertex& a = ring[i];
        const tarsk::BulgeVertex& b = ring[(i + 1) % n];
        out.push_back({a.x, a.y});
        const auto arc = tarsk::bulge_to_arc({a.x, a.y}, {b.x, b.y}, a.bulge);
        if (!arc || !(arc->radius > 0.0)) continue;
        const double sweep = 4.0 * std::atan(std::fabs(a.bulge));
        const double r = arc->radius;
        // A counter-clockwise arc has the material (on the left of travel) towards its centre:
        // chords inside the circle would cut into it, so they run tangent outside it.
        const bool around_material = a.bulge > 0.0;
        const double half_step = around_material ? std::acos(r / (r + tolerance))
                                                 : std::acos(std::max(-1.0, 1.0 - tolerance / r));
        double count = std::ceil(sweep / (2.0 * std::max(half_step, 1e-9)));
        // Sixteen chords a full turn at least, as circles are flattened for the part's outline
        // (tangent chords also need steps well under a right angle, or their corners run off).
        count = std::max(count, std::ceil(sweep / (std::numbers::pi / 8) - 1e-9));
        count = std::clamp(count, 1.0, kMaxChords);
        const int chords = static_cast<int>(count);
        const double step = (arc->ccw ? sweep : -sweep) / count;
        const double a0 = std::atan2(a.y - arc->center.y, a.x - arc->center.x);
        if (around_material) {
            // Corners of the tangent chords: halfway between the touching points, at
            // r / cos(step / 2); the first and last chords start at the arc's ends.
            const double reach = r / std::cos(step / 2.0);
            for (int k = 0; k < chords; ++k) {
                const double t = a0 + step * (k + 0.5);
                out.push_back(
                    {arc->center.x + reach * std::cos(t), arc->center.y + reach * std::sin(t)});
            }
        } else {
            for (int k = 1; k < chords; ++k) {
                const double t = a0 + step * k;
                out.push_back({arc->center.x + r * std::cos(t), arc->center.y + r * std::sin(t)});
            }
        }
    }
    return out;
}

}  // namespace import_detail

/*
 * Lead points and start-edge choice for contours, as plain geometry on millimetre-free vectors
 * with no shared state.
 */
#include "tarsk/cam/leads.hpp"

#include <cmath>
#include <numbers>

namespace tarsk::cam {

// Angle 0 leaves square to the edge and 90 runs straight back: from (0,0) towards (10,0), length
// 5, they give (0,-5) on the right and (-5,0).
Vec2 lead_point(Vec2 start, Vec2 end, double length, double angle_deg, bool right_side) {
    const Vec2 d = end - start;
    const double len = d.length();
    // NaN lengths fail this test too, so a broken edge never produces a NaN point.
    if (!(len >= 1e-6)) return start;
    const Vec2 t = d / len;
    const Vec2 n = right_side ? Vec2{t.y, -t.x} : Vec2{-t.y, t.x};
    const double a = angle_deg * std::numbers::pi / 180.0;
    return start + (n * std::cos(a) - t * std::sin(a)) * length;
}

// Ties keep the lowest index.
std::size_t longest_edge_index(const std::vector<Vec2>& ring) {
    const std::size_t n = ring.size();
    if (n < 2) return 0;
    std::size_t best = 0;
    double best_len = -1.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double len = (ring[(i + 1) % n] - ring[i]).length_sq();
        if (len > best_len) {
            best_len = len;
            best = i;
        }
    }
    return best;
}

}  // namespace tarsk::cam

// Shapes and the slow reference overlap test shared by the no-fit polygon tests.
#pragma once

#include <cmath>
#include <random>
#include <vector>

#include "tarsk/nfp/nfp.hpp"
#include "tarsk/polybool.hpp"
#include "tarsk/polygon.hpp"
#include "voskel_test/shapes.hpp"

namespace nfp_fixtures {

inline tarsk::Polygon rect(double x0, double y0, double x1, double y1) {
    return voskel_test::rect_corners(x0, y0, x1, y1);
}

// L-shape with its box (0,0)-(w,h) and arm thickness t.
inline tarsk::Polygon ell(double w, double h, double t) {
    return tarsk::Polygon({{0, 0}, {w, 0}, {w, t}, {t, t}, {t, h}, {0, h}});
}

// Random star-shaped polygon (counter-clockwise) around the origin, coordinates on a
// 1/64 mm grid so that the integer clipping scale represents them exactly.
inline tarsk::Polygon random_star(std::mt19937& rng, int n, double r_min, double r_max) {
    std::uniform_real_distribution<double> rad(r_min, r_max);
    std::uniform_real_distribution<double> jitter(-0.3, 0.3);
    std::vector<tarsk::Vec2> ring;
    for (int i = 0; i < n; ++i) {
        const double a = (i + 0.5 + jitter(rng)) * 2.0 * M_PI / n;
        const double r = rad(rng);
        ring.push_back(
            {std::round(r * std::cos(a) * 64.0) / 64.0, std::round(r * std::sin(a) * 64.0) / 64.0});
    }
    return tarsk::Polygon(std::move(ring));
}

// Exact overlap area of fixed and moving translated by t (the reference of every NFP test).
inline double overlap_area(const tarsk::Polygon& fixed, const tarsk::Polygon& moving,
                           tarsk::Vec2 t) {
    auto r = tarsk::polybool::intersection(fixed, moving.translated(t));
    double a = 0.0;
    if (r) {
        for (const auto& p : r.value()) a += p.area();
    }
    return a;
}

// Smallest distance from p to any ring of the polygon.
inline double ring_distance(const std::vector<tarsk::Vec2>& ring, tarsk::Vec2 p) {
    double best = 1e300;
    const std::size_t n = ring.size();
    for (std::size_t i = 0; i < n; ++i) {
        const tarsk::Vec2 a = ring[i];
        const tarsk::Vec2 b = ring[(i + 1) % n];
        const tarsk::Vec2 ab = b - a;
        double t = ab.length_sq() > 0 ? (p - a).dot(ab) / ab.length_sq() : 0.0;
        t = std::fmax(0.0, std::fmin(1.0, t));
        best = std::fmin(best, (p - (a + ab * t)).length());
    }
    return best;
}

// Smallest distance from t to any ring of the record.
inline double boundary_distance(const tarsk::nfp::NFPResult& r, tarsk::Vec2 t) {
    double d = ring_distance(r.nfp.outer, t);
    for (const auto& h : r.nfp.holes) d = std::fmin(d, ring_distance(h, t));
    for (const auto& p : r.holes) d = std::fmin(d, ring_distance(p.outer, t));
    for (const auto& p : r.components) d = std::fmin(d, ring_distance(p.outer, t));
    return d;
}

// Positions of the moving part, sampled around the record, where contains() disagrees with the
// exact overlap area. Positions within 1e-3 mm of a ring are skipped (touching is ambiguous at
// that distance once coordinates go through the micrometre grid).
inline std::vector<tarsk::Vec2> reference_disagreements(const tarsk::Polygon& fixed,
                                                        const tarsk::Polygon& moving,
                                                        const tarsk::nfp::NFPResult& r,
                                                        std::mt19937& rng, int samples) {
    tarsk::BBox box = r.nfp.bbox();
    for (const auto& c : r.components) box = box.merged(c.bbox());
    box = box.expanded(1.0, 1.0);
    std::uniform_real_distribution<double> ux(box.min_x, box.max_x);
    std::uniform_real_distribution<double> uy(box.min_y, box.max_y);
    std::vector<tarsk::Vec2> wrong;
    for (int i = 0; i < samples; ++i) {
        const tarsk::Vec2 t{ux(rng), uy(rng)};
        if (boundary_distance(r, t) < 1e-3) continue;
        const bool overlap = overlap_area(fixed, moving, t) > 1e-9;
        if (r.contains(t) != overlap) wrong.push_back(t);
    }
    return wrong;
}

}  // namespace nfp_fixtures

#include "contour_fitting.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

namespace import_detail {

namespace {

using tarsk::BulgeVertex;
using tarsk::Vec2;

// A run longer than this is fitted in pieces, which bounds the quadratic search.
constexpr std::size_t kMaxRunPoints = 2000;

bool is_straight(const BulgeVertex& v) { return !(std::fabs(v.bulge) >= 1e-10); }

double line_deviation(const std::vector<Vec2>& p, std::size_t i, std::size_t j) {
    const Vec2 a = p[i];
    const Vec2 d = p[j] - a;
    const double len = d.length();
    double worst = 0.0;
    for (std::size_t k = i + 1; k < j; ++k) {
        const Vec2 v = p[k] - a;
        const double t = len > 0.0 ? v.dot(d) / (len * len) : 0.0;
        // Points must also lie between the ends, in order along the line.
        if (t < 0.0 || t > 1.0) return 1e300;
        worst = std::max(worst, len > 0.0 ? std::fabs(d.cross(v)) / len : v.length());
    }
    return worst;
}

// Bulge of the arc through p[i], p[(i+j)/2] and p[j] when every point between lies within
// `tolerance` of it and the points run one way round it; nothing otherwise.
std::optional<double> arc_bulge(const std::vector<Vec2>& p, std::size_t i, std::size_t j,
                                double tolerance) {
    if (j < i + 2) return std::nullopt;
    const Vec2 a = p[i], b = p[(i + j) / 2], c = p[j];
    const double d = 2.0 * (a.x * (b.y - c.y) + b.x * (c.y - a.y) + c.x * (a.y - b.y));
    if (!(std::fabs(d) > 1e-12)) return std::nullopt;
    const double a2 = a.length_sq(), b2 = b.length_sq(), c2 = c.length_sq();
    const Vec2 centre{(a2 * (b.y - c.y) + b2 * (c.y - a.y) + c2 * (a.y - b.y)) / d,
                      (a2 * (c.x - b.x) + b2 * (a.x - c.x) + c2 * (b.x - a.x)) / d};
    const double r = (a - centre).length();
    if (!std::isfinite(r) || r > 1e6) return std::nullopt;
    const bool ccw = (b - a).cross(c - b) > 0.0;
    double sweep = 0.0;
    double angle = std::atan2(a.y - centre.y, a.x - centre.x);
    for (std::size_t k = i + 1; k <= j; ++k) {
        const Vec2 q = p[k];
        if (std::fabs((q - centre).length() - r) > tolerance) return std::nullopt;
        // The chord between two points bows in by r (1 - cos(step / 2)).
        const double next = std::atan2(q.y - centre.y, q.x - centre.x);
        double step = next - angle;
        while (step > std::numbers::pi) step -= 2.0 * std::numbers::pi;
        while (step < -std::numbers::pi) step += 2.0 * std::numbers::pi;
        if ((step > 0.0) != ccw || std::fabs(step) > std::numbers::pi / 2) return std::nullopt;
        if (r * (1.0 - std::cos(step / 2.0)) > tolerance) return std::nullopt;
        sweep += step;
        angle = next;
    }
    if (std::fabs(sweep) >= 1.9 * std::numbers::pi) return std::nullopt;
    return std::tan(sweep / 4.0);
}

// Appends the fitted vertices of the open run p[0..n-1] (the last point excluded: it starts
// whatever follows the run).
void fit_run(const std::vector<Vec2>& p, double tolerance, std::vector<BulgeVertex>& out) {
    std::size_t i = 0;
    const std::size_t last = p.size() - 1;
    while (i < last) {
        std::size_t best = i + 1;
        double best_bulge = 0.0;
        const std::size_t limit = std::min(last, i + kMaxRunPoints);
        for (std::size_t j = i + 2; j <= limit; ++j) {
            if (line_deviation(p, i, j) <= tolerance) {
                best = j;
                best_bulge = 0.0;
            } else if (const auto bulge = arc_bulge(p, i, j, tolerance)) {
                best = j;
                best_bulge = *bulge;
            } else {
                break;
            }
        }
        out.push_back({p[i].x, p[i].y, best_bulge});
        i = best;
    }
}

}  // namespace

std::vector<BulgeVertex> fit_straight_runs(const std::vector<BulgeVertex>& ring, double tolerance) {
    std::vector<BulgeVertex> v;
    v.reserve(ring.size());
    for (std::size_t i = 0; i < ring.size(); ++i) {
        const BulgeVertex& next = ring[(i + 1) % ring.size()];
        if (std::hypot(next.x - ring[i].x, next.y - ring[i].y) < 1e-9 && is_straight(ring[i]))
            continue;
        v.push_back(ring[i]);
    }
    const std::size_t n = v.size();
    if (n < 4) return ring;
    // Start at a vertex where a run must break: after an arc, or at the sharpest corner.
    std::size_t start = 0;
    double sharpest = -2.0;
    for (std::size_t i = 0; i < n; ++i) {
        const BulgeVertex& prev = v[(i + n - 1) % n];
        if (!is_straight(prev) || !is_straight(v[i])) {
            start = i;
            break;
        }
        const Vec2 a{prev.x, prev.y}, b{v[i].x, v[i].y}, c{v[(i + 1) % n].x, v[(i + 1) % n].y};
        const double la = (b - a).length(), lc = (c - b).length();
        const double turn = la > 0.0 && lc > 0.0 ? 1.0 - (b - a).dot(c - b) / (la * lc) : 0.0;
        if (turn > sharpest) {
            sharpest = turn;
            start = i;
        }
    }
    std::vector<BulgeVertex> out;
    std::vector<Vec2> run;
    for (std::size_t k = 0; k < n; ++k) {
        const BulgeVertex& cur = v[(start + k) % n];
        if (!is_straight(cur)) {
            out.push_back(cur);
            continue;
        }
        // A run of straight segments: collect its points up to the vertex that ends it.
        run.assign(1, {cur.x, cur.y});
        std::size_t m = k;
        while (m < n && is_straight(v[(start + m) % n])) {
            const BulgeVertex& end = v[(start + m + 1) % n];
            run.push_back({end.x, end.y});
            ++m;
        }
        fit_run(run, tolerance, out);
        k = m - 1;
    }
    return out.size() >= 2 ? out : ring;
}

}  // namespace import_detail

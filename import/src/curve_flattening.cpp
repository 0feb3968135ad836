#include "curve_flattening.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "tarsk/import/outline_chaining.hpp"
#include "tarsk/kernel.hpp"

using tarsk::kTwoPi;
using tarsk::Vec2;

namespace tarsk::import::detail {

namespace {
constexpr int kMaxSplineDegree = 15;
// Halvings of one piece of a spline, and the points one spline may reach through them: the
// points added by halving never take a spline beyond this count or beyond its even sampling.
constexpr int kMaxSplineSplits = 20;
constexpr std::size_t kMaxSplinePoints = 65'536;

double chord_distance(Vec2 p, Vec2 a, Vec2 b) {
    const Vec2 ab = b - a;
    const double len2 = ab.x * ab.x + ab.y * ab.y;
    double t = len2 > 0.0 ? ((p.x - a.x) * ab.x + (p.y - a.y) * ab.y) / len2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(p.x - (a.x + ab.x * t), p.y - (a.y + ab.y * t));
}
}  // namespace

bool Affine::finite() const {
    return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d) &&
           std::isfinite(tx) && std::isfinite(ty);
}

double Affine::max_stretch() const {
    // The spectral norm is at most the Frobenius norm; close enough for a tolerance.
    return std::sqrt(a * a + b * b + c * c + d * d);
}

bool Affine::is_similarity(double& scale) const {
    const double s = std::sqrt(std::fabs(det()));
    if (!(s > 0.0) || !std::isfinite(s)) return false;
    const double eps = 1e-9 * s;
    const bool proper = std::fabs(a - d) <= eps && std::fabs(b + c) <= eps;
    const bool mirrored = std::fabs(a + d) <= eps && std::fabs(b - c) <= eps;
    scale = s;
    return proper || mirrored;
}

Affine Affine::after(const Affine& in) const {
    Affine r;
    r.a = a * in.a + b * in.c;
    r.b = a * in.b + b * in.d;
    r.c = c * in.a + d * in.c;
    r.d = c * in.b + d * in.d;
    r.tx = a * in.tx + b * in.ty + tx;
    r.ty = c * in.tx + d * in.ty + ty;
    return r;
}

Affine Affine::rotation(double radians) {
    const double cs = std::cos(radians), sn = std::sin(radians);
    return {cs, -sn, sn, cs, 0, 0};
}

std::vector<Vec2> flatten_ellipse(const Dravik::EllipseEntity& e, double tolerance, bool& closed) {
    closed = false;
    const Vec2 centre{e.centre.x, e.centre.y};
    const Vec2 major{e.major_axis.x, e.major_axis.y};
    const double r = major.length();
    if (!std::isfinite(centre.x) || !std::isfinite(centre.y) || !std::isfinite(r) || !(r > 1e-10) ||
        !std::isfinite(e.axis_ratio) || !(e.axis_ratio > 0.0) ||
        !std::isfinite(e.start_parameter) || !std::isfinite(e.end_parameter)) {
        return {};
    }
    // The minor axis lies a quarter turn counter-clockwise of the major one seen from the
    // extrusion direction; an extrusion towards -Z mirrors it.
    const double side = e.extrusion.z < 0.0 ? -1.0 : 1.0;
    const Vec2 minor = Vec2{-major.y, major.x} * (e.axis_ratio * side);
    // An empty (or nearly empty) sweep is the full ellipse. Writers that round their numbers
    // put a full turn as 0 to 6.28319 or 6.28318: a sweep that misses a turn by no more than
    // such rounding, or passes it by that much, is the full ellipse too (a sliver that short
    // drawn on purpose has no length to speak of and would be dropped anyway).
    constexpr double kRoundedTurn = 1e-5;
    const double raw = e.end_parameter - e.start_parameter;
    double sweep = tarsk::normalize_angle(raw);
    const bool past_turn = sweep <= kRoundedTurn && std::fabs(raw) > std::numbers::pi;
    if (sweep <= 1e-9 || past_turn || kTwoPi - sweep <= kRoundedTurn) sweep = kTwoPi;
    closed = std::fabs(sweep - kTwoPi) <= 1e-9;
    // The major radius bounds the curvature radius from above, so counting chords as on
    // that circle keeps them within the tolerance.
    ContourSegment as_arc;
    as_arc.radius = r;
    as_arc.start_angle = 0.0;
    as_arc.end_angle = sweep;
    const std::size_t n = tessellate_arc(as_arc, tolerance).size();
    const std::size_t count = closed ? std::max<std::size_t>(n, 16) : n;
    std::vector<Vec2> out;
    out.reserve(count + 1);
    const std::size_t last = closed ? count - 1 : count;
    for (std::size_t i = 0; i <= last; ++i) {
        const double t =
            e.start_parameter + sweep * static_cast<double>(i) / static_cast<double>(count);
        out.push_back(centre + major * std::cos(t) + minor * std::sin(t));
    }
    return out;
}

std::vector<Vec2> flatten_spline(const Dravik::SplineEntity& s, double tolerance) {
    const int p = s.degree;
    const std::size_t n = s.control_points.size();
    const auto& U = s.knots;
    if (p < 1 || p > kMaxSplineDegree || n < static_cast<std::size_t>(p) + 1 ||
        U.size() != n + static_cast<std::size_t>(p) + 1) {
        return {};
    }
    for (std::size_t i = 0; i < U.size(); ++i) {
        if (!std::isfinite(U[i]) || (i > 0 && U[i] < U[i - 1])) return {};
    }
    for (const auto& c : s.control_points) {
        if (!std::isfinite(c.x) || !std::isfinite(c.y) || !std::isfinite(c.weight)) return {};
        if (s.rational && !(c.weight > 0.0)) return {};
    }
    const std::size_t pp = static_cast<std::size_t>(p);
    if (!(U[n] > U[pp])) return {};

    std::array<std::array<double, 3>, kMaxSplineDegree + 1> d{};
    auto point_at = [&](std::size_t k, double t) {
        for (std::size_t j = 0; j <= pp; ++j) {
            const auto& c = s.control_points[j + k - pp];
            const double w = s.rational ? c.weight : 1.0;
            d[j] = {c.x * w, c.y * w, w};
        }
        for (std::size_t r = 1; r <= pp; ++r) {
            for (std::size_t j = pp; j >= r; --j) {
                const std::size_t i = j + k - pp;
                const double den = U[i + pp - r + 1] - U[i];
                const double alpha = den > 0.0 ? (t - U[i]) / den : 0.0;
                for (int q = 0; q < 3; ++q) d[j][q] = (1.0 - alpha) * d[j - 1][q] + alpha * d[j][q];
            }
        }
        return Vec2{d[pp][0] / d[pp][2], d[pp][1] / d[pp][2]};
    };

    std::size_t spans = 0;
    for (std::size_t k = pp; k < n; ++k) spans += U[k + 1] > U[k] ? 1 : 0;
    const std::size_t per_span =
        std::clamp<std::size_t>(65'536 / std::max<std::size_t>(spans, 1), 4, 32);
    std::vector<Vec2> out;
    out.reserve(spans * per_span + 1);
    const bool refine = std::isfinite(tolerance) && tolerance > 0.0;
    std::size_t even_left = spans * per_span + 1;  // even samples not yet appended
    // Appends the points inside (t0, t1) that keep every chord within the tolerance of the
    // curve: a piece whose quarter or middle points lie farther from its chord is halved.
    auto subdivide = [&](auto& self, std::size_t k, double t0, Vec2 p0, double t1, Vec2 p1,
                         int depth) -> void {
        if (depth >= kMaxSplineSplits || out.size() + even_left >= kMaxSplinePoints) return;
        const double tm = 0.5 * (t0 + t1);
        const Vec2 pm = point_at(k, tm);
        const bool far = chord_distance(pm, p0, p1) > tolerance ||
                         chord_distance(point_at(k, 0.5 * (t0 + tm)), p0, p1) > tolerance ||
                         chord_distance(point_at(k, 0.5 * (tm + t1)), p0, p1) > tolerance;
        if (!far) return;
        self(self, k, t0, p0, tm, pm, depth + 1);
        out.push_back(pm);
        self(self, k, tm, pm, t1, p1, depth + 1);
    };
    std::size_t last_span = pp;
    for (std::size_t k = pp; k < n; ++k) {
        if (!(U[k + 1] > U[k])) continue;
        last_span = k;
        for (std::size_t i = 0; i < per_span; ++i) {
            const double t0 =
                U[k] + (U[k + 1] - U[k]) * static_cast<double>(i) / static_cast<double>(per_span);
            const double t1 = i + 1 == per_span
                                  ? U[k + 1]
                                  : U[k] + (U[k + 1] - U[k]) * static_cast<double>(i + 1) /
                                               static_cast<double>(per_span);
            const Vec2 p0 = point_at(k, t0);
            out.push_back(p0);
            --even_left;
            if (refine && out.size() + even_left < kMaxSplinePoints)
                subdivide(subdivide, k, t0, p0, t1, point_at(k, t1), 0);
        }
    }
    out.push_back(point_at(last_span, U[n]));
    for (const Vec2& q : out) {
        if (!std::isfinite(q.x) || !std::isfinite(q.y)) return {};
    }
    return out;
}

}  // namespace tarsk::import::detail

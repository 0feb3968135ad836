/*
 * Reduces an outline to a small signature and measures how alike two outlines are. For 360
 * directions it records the width, the depth of concavities and the offset of the extent from the
 * centroid, then keeps the means and the first Fourier harmonics. Distances divide by the mean
 * width, so size drops out. The cache computes a signature once per shape hash and answers whether
 * two polygons differ enough.
 */
#include "tarsk/placement/shape_signature.hpp"

#include <algorithm>
#include <cmath>

#include "tarsk/hull.hpp"
#include "tarsk/kernel.hpp"

namespace tarsk::placement {

namespace {

constexpr int kDirections = 360;
constexpr int kHarmonics = 20;

// An empty ring would return an inverted infinite range, so callers check for vertices first.
std::pair<double, double> projection_range(const std::vector<Vec2>& ring, Vec2 d) {
    double lo = HUGE_VAL, hi = -HUGE_VAL;
    for (const Vec2& v : ring) {
        const double p = v.dot(d);
        lo = std::min(lo, p);
        hi = std::max(hi, p);
    }
    return {lo, hi};
}

}  // namespace

// The mean of the vertices, not the centre of area: extra vertices along one edge pull it towards
// that edge.
Vec2 shape_centroid(const Polygon& polygon) {
    if (polygon.outer.empty()) return {0.0, 0.0};
    Vec2 sum{0.0, 0.0};
    for (const Vec2& v : polygon.outer) sum = sum + v;
    return sum / static_cast<double>(polygon.outer.size());
}

// Distance to the nearest crossing, provided d has unit length. A ray that hits nothing gives 0,
// not infinity.
double ray_boundary_distance(Vec2 o, Vec2 d, const std::vector<Vec2>& ring) {
    if (ring.size() < 3) return 0.0;
    double best = HUGE_VAL;
    for (std::size_t i = 0; i < ring.size(); ++i) {
        const Vec2 p = ring[i];
        const Vec2 e = ring[(i + 1) % ring.size()] - p;
        const double den = d.x * e.y - d.y * e.x;
        if (std::fabs(den) < 1e-9) continue;
        const Vec2 w = p - o;
        // Solves o + t*d = p + s*e with cross products. From (0,0) along (1,0), the edge from
        // (2,-1) to (2,1) gives t = 2 and s = 0.5, a hit halfway along the edge.
        const double t = (w.x * e.y - w.y * e.x) / den;
        const double s = (d.y * w.x - d.x * w.y) / den;
        // The slack on s keeps a ray through a corner from slipping between two edges; the bound
        // on t leaves out the starting point itself.
        if (t > 1e-9 && s >= -1e-9 && s <= 1.0 + 1e-9) best = std::min(best, t);
    }
    return best >= 1e29 ? 0.0 : best;
}

// Direct summation, quadratic in the length: 360 samples take 129,600 terms, and a signature needs
// three such passes.
std::vector<std::complex<double>> discrete_fourier_transform(const std::vector<double>& x) {
    const std::size_t n = x.size();
    std::vector<std::complex<double>> out(n);
    for (std::size_t k = 0; k < n; ++k) {
        std::complex<double> sum{0.0, 0.0};
        for (std::size_t j = 0; j < n; ++j) {
            const double theta =
                -kTwoPi * static_cast<double>(j) * static_cast<double>(k) / static_cast<double>(n);
            sum += x[j] * std::complex<double>(std::cos(theta), std::sin(theta));
        }
        out[k] = sum;
    }
    return out;
}

ShapeSignature compute_shape_signature(const Polygon& polygon) {
    ShapeSignature sig;
    if (polygon.outer.size() < 3) return sig;
    const Vec2 c = shape_centroid(polygon);
    auto hull = convex_hull(polygon.outer);
    if (!hull.is_ok()) return sig;
    const std::vector<Vec2>& hull_ring = hull.value().outer;
    const bool convex = polygon.is_convex();

    std::vector<double> width(kDirections, 0.0), concavity(kDirections, 0.0),
        offset(kDirections, 0.0);
    for (int i = 0; i < kDirections; ++i) {
        const double phi = i * kTwoPi / kDirections;
        const Vec2 d{std::cos(phi), std::sin(phi)};
        if (!hull_ring.empty()) {
            const auto [lo, hi] = projection_range(hull_ring, d);
            width[i] = hi - lo;
        }
        if (!convex) {
            const double h = ray_boundary_distance(c, d, hull_ring);
            const double p = ray_boundary_distance(c, d, polygon.outer);
            // The gap between hull and outline along the ray: hull at 10 and outline at 6 give 4.
            // Convex shapes skip this and keep zeros.
            concavity[i] = std::max(0.0, h - p);
        }
        const auto [lo, hi] = projection_range(polygon.outer, d);
        // How far the middle of the extent lies from the centroid: from 2 to 8 with the centroid
        // at 4 gives 1.
        offset[i] = (lo + hi) / 2.0 - c.dot(d);
    }
    std::vector<double> smoothed = concavity;
    if (!convex) {
        for (int i = 0; i < kDirections; ++i) {
            // Takes the minimum with the values three degrees to either side, so a lone narrow
            // spike vanishes. It reads the raw profile, not the smoothed one, so the result does
            // not depend on the loop's direction.
            smoothed[i] =
                concavity[i] < 1e-12
                    ? 0.0
                    : std::min({concavity[i], concavity[(i - 3 + kDirections) % kDirections],
                                concavity[(i + 3) % kDirections]});
        }
    }
    const auto fw = discrete_fourier_transform(width);
    const auto fc = discrete_fourier_transform(smoothed);
    const auto fo = discrete_fourier_transform(offset);
    // Coefficient 0 is the plain sum, so dividing by the count gives the mean. The harmonics kept
    // below are not divided.
    sig.mean_width = fw[0].real() / kDirections;
    sig.mean_concavity = fc[0].real() / kDirections;
    sig.mean_offset = fo[0].real() / kDirections;
    sig.harmonic_count = kHarmonics;
    sig.concavity_harmonics.assign(fc.begin() + 1, fc.begin() + 1 + kHarmonics);
    sig.offset_harmonics.assign(fo.begin() + 1, fo.begin() + 1 + kHarmonics);
    sig.valid = sig.mean_width > 1e-12;
    return sig;
}

double signature_distance(const ShapeSignature& a, const ShapeSignature& b) {
    // The shortest list sets the count, so signatures of different lengths can be compared without
    // overrunning.
    const std::int64_t n =
        std::min<std::int64_t>({a.harmonic_count, b.harmonic_count,
                                static_cast<std::int64_t>(a.concavity_harmonics.size()),
                                static_cast<std::int64_t>(b.concavity_harmonics.size()),
                                static_cast<std::int64_t>(a.offset_harmonics.size()),
                                static_cast<std::int64_t>(b.offset_harmonics.size())});
    const double sa = std::max(1e-12, a.mean_width);
    const double sb = std::max(1e-12, b.mean_width);
    double e = 0.0;
    if (n > 0) {
        double sc = 0.0, so = 0.0;
        for (std::int64_t k = 0; k < n; ++k) {
            // Harmonics are compared as complex numbers, so their phase matters as well as their
            // size.
            sc += std::abs(b.concavity_harmonics[k] / sb - a.concavity_harmonics[k] / sa);
            so += std::abs(a.offset_harmonics[k] / sa - b.offset_harmonics[k] / sb);
        }
        const double dc = std::fabs(b.mean_concavity / sb - a.mean_concavity / sa) +
                          0.025 * sc / static_cast<double>(n);
        const double d_o = std::fabs(a.mean_offset / sa - b.mean_offset / sb) +
                           0.025 * so / static_cast<double>(n);
        e = std::sqrt(dc * dc + d_o * d_o);
    }
    // The first term means that two equal concave shapes are not at distance 0: a relative
    // concavity of 0.1 in both gives 0.05. Equal convex shapes do give 0.
    return 0.5 * std::min(a.mean_concavity / sa, b.mean_concavity / sb) + e;
}

std::size_t ShapeSignatureCache::KeyHash::operator()(std::uint64_t key) const {
    std::uint64_t h = 14695981039346656037ull;
    for (int i = 0; i < 8; ++i) {
        h ^= (key >> (8 * i)) & 0xffu;
        h *= 1099511628211ull;
    }
    return static_cast<std::size_t>(h);
}

ShapeSignatureCache::ShapeSignatureCache() : map_(8) { map_.max_load_factor(1.0f); }

// The hash alone is the key, so polygons with equal hashes share one signature. Invalid signatures
// are stored too and not computed again.
const ShapeSignature& ShapeSignatureCache::get(const Polygon& polygon) {
    const std::uint64_t key = polygon.shape_hash();
    auto it = map_.find(key);
    if (it == map_.end()) it = map_.emplace(key, compute_shape_signature(polygon)).first;
    return it->second;
}

bool ShapeSignatureCache::is_distinct(const Polygon& a, const Polygon& b, double threshold) {
    // References into the map stay valid when the second look-up inserts (node-based map).
    const ShapeSignature& sa = get(a);
    const ShapeSignature& sb = get(b);
    // Without a usable signature the shapes count as distinct, so compute_nfp_obstacles still
    // builds their no-fit polygon.
    if (!sa.valid || !sb.valid) return true;
    return signature_distance(sa, sb) >= threshold;
}

}  // namespace tarsk::placement

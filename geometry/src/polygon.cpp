/*
 * Measures, transforms, classifies and checks polygons held as an outer vertex ring plus hole
 * rings, each ring closed implicitly from its last vertex back to its first. The ring functions do
 * the arithmetic and the Polygon methods build on them. The create functions reject short,
 * non-finite or near-zero-area outer rings, while translate, rotate and the orientation methods
 * edit vertices in place without checking again. The symmetry code first looks for a cheap hint,
 * then turns the ring and compares vertices before it reports an order. Sign conventions run
 * through everything: positive area means counter-clockwise, and validate expects holes to be
 * clockwise.
 */
#include "tarsk/polygon.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "tarsk/kernel.hpp"

namespace tarsk {
namespace {

// Compared with absolute area in square units, not relative to size. Creation, validate and the
// fallback in ring_centroid share it, so changing it moves all three together.
constexpr double kZeroArea = 1e-6;
constexpr double kBoxMargin = 1e-9;
// A squared length, so it corresponds to an edge of length 1e-6.
constexpr double kDegenerateEdgeSq = 1e-12;
constexpr double kSymmetryTol = 1e-7;

// Signed 64-bit truncation that stays defined for NaN and huge values (hashes of broken
// input must not trip undefined behaviour).
std::int64_t trunc_i64(double v) {
    // NaN is the one value that differs from itself; it maps to 0 before the cast can see it.
    if (!(v == v)) return 0;
    // This literal rounds to the largest double below 2^63, so from there up the result saturates.
    // The lower bound below is -2^63 itself, which still fits the type.
    if (v >= 9.2233720368547748e18) return std::numeric_limits<std::int64_t>::max();
    if (v <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(v);
}

struct Fnv1a {
    std::uint64_t h = 14695981039346656037ull;
    void feed(std::uint64_t v) {
        // Bytes are taken lowest first by shifting, so the hash does not depend on the byte order
        // of the machine. The xor comes before the multiply, which makes the order of feeding
        // matter.
        for (int i = 0; i < 8; ++i) {
            h ^= (v >> (8 * i)) & 0xffu;
            h *= 1099511628211ull;
        }
    }
    // The conversion wraps modulo 2^64, so -1 feeds eight 0xff bytes and negative values stay
    // distinct.
    void feed_signed(std::int64_t v) { feed(static_cast<std::uint64_t>(v)); }
};

double ring_abs_area(const std::vector<Vec2>& r) { return std::fabs(ring_signed_area(r)); }

// Edge walk of locate(): returns true on a boundary hit, counts crossings otherwise.
bool walk_ring(const std::vector<Vec2>& ring, Vec2 p, double tol_factor, int& crossings) {
    const std::size_t n = ring.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Vec2 a = ring[i];
        const Vec2 b = ring[(i + 1) % n];
        const double lo_x = std::min(a.x, b.x) - kBoxMargin;
        const double hi_x = std::max(a.x, b.x) + kBoxMargin;
        const double lo_y = std::min(a.y, b.y) - kBoxMargin;
        const double hi_y = std::max(a.y, b.y) + kBoxMargin;
        // The box limits a hit to the edge's own extent. For an axis-parallel edge it is also the
        // tighter test: a point 5e-7 off a horizontal edge lies outside the 1e-9 margin even when
        // tol_factor is 1e-6.
        if (p.x >= lo_x && p.x <= hi_x && p.y >= lo_y && p.y <= hi_y) {
            const Vec2 d = b - a;
            const double len_sq = d.length_sq();
            const double len = std::sqrt(len_sq);
            const double cross = (p.y - a.y) * d.x - d.y * (p.x - a.x);
            // The cross product equals distance times edge length, so for edges of length 1 or
            // more this compares the distance with tol_factor. Shorter edges use 1 in place of
            // their length, which keeps the threshold from shrinking to nothing.
            if (std::fabs(cross) < std::max(len, 1.0) * tol_factor) {
                // t is the position along the edge, 0 at a and 1 at b. A nearly zero-length edge
                // gets t = 0, which avoids the division and treats the edge as a point.
                const double t = len_sq > kDegenerateEdgeSq ? (p - a).dot(d) / len_sq : 0.0;
                if (t >= -1e-9 && t <= 1.000000001) return true;
            }
        }
        // Half-open in y: the lower end counts and the upper end does not. A ray through a vertex
        // between two rising edges is therefore counted once, not twice. Horizontal edges match
        // neither case, so the division below never sees b.y equal to a.y.
        if ((p.y >= a.y && p.y < b.y) || (p.y >= b.y && p.y < a.y)) {
            if (p.x < a.x + (p.y - a.y) / (b.y - a.y) * (b.x - a.x)) ++crossings;
        }
    }
    return false;
}

// Crossing-count parity of locate() without the boundary test (validate's hole test).
bool odd_crossings(const std::vector<Vec2>& ring, Vec2 p) {
    const std::size_t n = ring.size();
    int crossings = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const Vec2 a = ring[i];
        const Vec2 b = ring[(i + 1) % n];
        if ((p.y >= a.y && p.y < b.y) || (p.y >= b.y && p.y < a.y)) {
            if (p.x < a.x + (p.y - a.y) / (b.y - a.y) * (b.x - a.x)) ++crossings;
        }
    }
    return (crossings & 1) != 0;
}

// Takes the cosine and sine ready-made so that several rings share one evaluation. Vertex order is
// kept, so orientation is unchanged. With c at the origin, cs = 0 and sn = 1, the point (1, 0)
// goes to (0, 1).
std::vector<Vec2> rotate_ring(const std::vector<Vec2>& ring, Vec2 c, double cs, double sn) {
    std::vector<Vec2> out;
    out.reserve(ring.size());
    for (const Vec2& v : ring) {
        const double x = v.x - c.x;
        const double y = v.y - c.y;
        out.push_back({x * cs - y * sn + c.x, x * sn + y * cs + c.y});
    }
    return out;
}

// Tries each starting offset k of b against a, at quadratic cost in the worst case. Both rings
// must run in the same direction, since a reversed copy is not tried.
bool rings_match_cyclically(const std::vector<Vec2>& a, const std::vector<Vec2>& b, double tol) {
    const std::size_t n = a.size();
    if (n == 0 || n != b.size()) return false;
    const double tol_sq = tol * tol;
    for (std::size_t k = 0; k < n; ++k) {
        bool all = true;
        for (std::size_t j = 0; j < n; ++j) {
            if ((a[j] - b[(j + k) % n]).length_sq() >= tol_sq) {
                all = false;
                break;
            }
        }
        if (all) return true;
    }
    return false;
}

// True when turning the whole polygon (outer ring and holes) by 2 pi / n about the centroid
// of its outer ring maps it onto itself, vertex for vertex. Claims drawn from edge lengths or
// vertex pairs alone are not enough: a rhombus has equal edges but only 2-fold symmetry.
bool confirmed_by_rotation(const Polygon& poly, int n) {
    const BBox box = poly.bbox();
    const double extent = std::max(box.width(), box.height());
    // The tolerance grows with the polygon because rounding error does: an extent of 1000 gives
    // 1e-6, while extents up to 100 use the 1e-7 floor.
    const double tol = std::max(kSymmetryTol, extent * 1e-9);
    const Vec2 c = ring_centroid(poly.outer);
    const double angle = kTwoPi / n;
    const double cs = std::cos(angle);
    const double sn = std::sin(angle);
    if (!rings_match_cyclically(rotate_ring(poly.outer, c, cs, sn), poly.outer, tol)) return false;
    // Every rotated hole must land on a distinct hole of the original.
    std::vector<bool> used(poly.holes.size(), false);
    for (const auto& hole : poly.holes) {
        const auto rh = rotate_ring(hole, c, cs, sn);
        bool found = false;
        for (std::size_t j = 0; j < poly.holes.size() && !found; ++j) {
            // Without the used flags, two rotated holes could both claim the same original and
            // hide an unmatched one.
            if (!used[j] && rings_match_cyclically(rh, poly.holes[j], tol)) {
                used[j] = true;
                found = true;
            }
        }
        if (!found) return false;
    }
    return true;
}

}  // namespace

// ---- Free ring functions ---------------------------------------------------------------

double ring_signed_area(const std::vector<Vec2>& ring) {
    const std::size_t n = ring.size();
    if (n < 3) return 0.0;
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const Vec2& a = ring[i];
        const Vec2& b = ring[i + 1 == n ? 0 : i + 1];
        sum += a.x * b.y - b.x * a.y;
    }
    return 0.5 * sum;
}

// Area-weighted centroid, with plain averages for rings that enclose too little area to divide by.
Vec2 ring_centroid(const std::vector<Vec2>& ring) {
    const std::size_t n = ring.size();
    if (n == 0) return {0.0, 0.0};
    if (n == 1) return ring[0];
    if (n == 2) return (ring[0] + ring[1]) * 0.5;
    double a = 0.0, cx = 0.0, cy = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const Vec2& p = ring[i];
        const Vec2& q = ring[i + 1 == n ? 0 : i + 1];
        // Twice the signed area of the triangle formed by the origin, p and q. It weights that
        // triangle's share of the centroid, and the triangles outside the ring cancel by sign.
        const double c = p.x * q.y - q.x * p.y;
        a += c;
        cx += (p.x + q.x) * c;
        cy += (p.y + q.y) * c;
    }
    a *= 0.5;
    // Dividing by a tiny area would throw the result far away from the ring, so slivers use the
    // mean of their vertices.
    if (std::fabs(a) < kZeroArea) {
        Vec2 s{0.0, 0.0};
        for (const Vec2& p : ring) s += p;
        return s / static_cast<double>(n);
    }
    // For a clockwise ring both the sums and the area are negative, so the signs cancel and
    // orientation does not matter.
    return {cx / (6.0 * a), cy / (6.0 * a)};
}

// Convex here means that all significant turns have the same sign, so either orientation passes. A
// triangle is accepted without measuring it, even if its vertices are collinear.
bool ring_is_convex(const std::vector<Vec2>& ring) {
    const std::size_t n = ring.size();
    if (n < 3) return false;
    if (n == 3) return true;
    int sign = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const Vec2 a = ring[i];
        const Vec2 b = ring[(i + 1) % n];
        const Vec2 c = ring[(i + 2) % n];
        const Vec2 u = b - a;
        const Vec2 v = c - b;
        const double cross = u.cross(v);
        // Turns below this threshold count as straight and set no sign, which lets collinear
        // vertices through. The floor of 1 means that a corner between two edges both shorter than
        // 0.001 is always skipped.
        const double tol = std::max({v.length(), u.length(), 1.0}) * 1e-6;
        if (std::fabs(cross) < tol) continue;
        const int s = cross > 0 ? 1 : -1;
        if (sign == 0) {
            sign = s;
        } else if (s != sign) {
            return false;
        }
    }
    return true;
}

// The turned rings go back through create_with_holes, so its checks apply again. A failure comes
// back as a default-constructed Polygon, not as an error, and callers must allow for that.
Polygon rotate_about_center(const Polygon& polygon, double angle, Vec2 center) {
    const double cs = std::cos(angle);
    const double sn = std::sin(angle);
    std::vector<std::vector<Vec2>> holes;
    holes.reserve(polygon.holes.size());
    for (const auto& h : polygon.holes) holes.push_back(rotate_ring(h, center, cs, sn));
    auto r =
        Polygon::create_with_holes(rotate_ring(polygon.outer, center, cs, sn), std::move(holes));
    if (!r.is_ok()) return Polygon{};
    return std::move(r).value();
}

// Negating both coordinates is a half turn about the origin, so orientation is preserved. Holes
// are not carried over, and the result skips the creation checks.
Polygon negate_polygon(const Polygon& p) {
    std::vector<Vec2> out;
    out.reserve(p.outer.size());
    for (const Vec2& v : p.outer) out.push_back({-v.x, -v.y});
    return Polygon(std::move(out));
}

// Corners run counter-clockwise from the minimum corner when the box has positive width and
// height. A flat box still produces four vertices, because the create checks are bypassed.
Polygon box_polygon(const BBox& box) {
    return Polygon(std::vector<Vec2>{{box.min_x, box.min_y},
                                     {box.max_x, box.min_y},
                                     {box.max_x, box.max_y},
                                     {box.min_x, box.max_y}});
}

// ---- Creation --------------------------------------------------------------------------

namespace {
// Infinite coordinates give an infinite (or NaN) area that would pass the area test and
// poison every measure downstream, so creation refuses them outright.
Result<Polygon> non_finite_error() {
    return Result<Polygon>::from_error(ErrorCode::InvalidGeometry,
                                       "Polygon has non-finite coordinates");
}
}  // namespace

Result<Polygon> Polygon::create(std::vector<Vec2> outer_ring) {
    if (outer_ring.size() < 3) {
        return Result<Polygon>::from_error(ErrorCode::InsufficientVertices,
                                           "Polygon requires at least 3 vertices");
    }
    if (!is_finite(outer_ring)) return non_finite_error();
    // Written as a negated >= so that NaN fails too. Finite but huge coordinates can overflow to
    // infinity minus infinity in the area sum and reach this point as NaN.
    if (!(std::fabs(ring_signed_area(outer_ring)) >= kZeroArea)) {
        return Result<Polygon>::from_error(ErrorCode::ZeroArea,
                                           "Polygon has zero or near-zero area");
    }
    return Result<Polygon>::from_value(Polygon(std::move(outer_ring)));
}

// Holes are checked only for vertex count and finite coordinates. Their area, direction and
// position inside the outer ring are left to validate, and orientation is stored as given.
Result<Polygon> Polygon::create_with_holes(std::vector<Vec2> outer_ring,
                                           std::vector<std::vector<Vec2>> hole_rings) {
    if (outer_ring.size() < 3) {
        return Result<Polygon>::from_error(ErrorCode::InsufficientVertices,
                                           "Polygon requires at least 3 vertices");
    }
    for (std::size_t i = 0; i < hole_rings.size(); ++i) {
        if (hole_rings[i].size() < 3) {
            return Result<Polygon>::from_error(
                ErrorCode::InsufficientVertices,
                "Hole " + std::to_string(i) + " requires at least 3 vertices");
        }
    }
    if (!is_finite(outer_ring)) return non_finite_error();
    for (const auto& h : hole_rings) {
        if (!is_finite(h)) return non_finite_error();
    }
    if (!(std::fabs(ring_signed_area(outer_ring)) >= kZeroArea)) {
        return Result<Polygon>::from_error(ErrorCode::ZeroArea,
                                           "Polygon has zero or near-zero area");
    }
    return Result<Polygon>::from_value(Polygon(std::move(outer_ring), std::move(hole_rings)));
}

// ---- Measures --------------------------------------------------------------------------

double Polygon::signed_area() const { return ring_signed_area(outer); }

// Uses absolute ring areas, so hole direction is irrelevant. Each hole is subtracted in full,
// which gives the true area only if the holes lie inside the outer ring and do not overlap.
double Polygon::area() const {
    double a = ring_abs_area(outer);
    for (const auto& h : holes) a -= ring_abs_area(h);
    return a;
}

// Measures the outer ring only; hole edges add nothing. A two-vertex ring counts its segment
// twice, out and back.
double Polygon::perimeter() const {
    const std::size_t n = outer.size();
    if (n < 2) return 0.0;
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) sum += (outer[i + 1 == n ? 0 : i + 1] - outer[i]).length();
    return sum;
}

BBox Polygon::bbox() const {
    BBox b;
    for (const Vec2& p : outer) b.include(p);
    return b;
}

Vec2 Polygon::centroid() const { return ring_centroid(outer); }

// ---- Orientation -----------------------------------------------------------------------

bool Polygon::is_ccw() const { return signed_area() > 0.0; }

// The negated test also reverses a ring whose area is zero or NaN, unlike normalize_orientation,
// which leaves zero-area rings as they are. Holes are not touched here.
Polygon& Polygon::ensure_ccw() {
    if (!outer.empty() && !(signed_area() > 0.0)) std::reverse(outer.begin(), outer.end());
    return *this;
}

Polygon& Polygon::normalize_orientation() {
    if (signed_area() < 0.0) std::reverse(outer.begin(), outer.end());
    for (auto& h : holes) {
        if (ring_signed_area(h) > 0.0) std::reverse(h.begin(), h.end());
    }
    return *this;
}

// Flips every ring, so the former last vertex becomes index 0. That matters to same_shape_as,
// which compares by index.
Polygon Polygon::reversed() const {
    Polygon r = *this;
    std::reverse(r.outer.begin(), r.outer.end());
    for (auto& h : r.holes) std::reverse(h.begin(), h.end());
    return r;
}

// ---- Location --------------------------------------------------------------------------

PointLocation Polygon::locate(Vec2 p) const {
    if (outer.size() < 3) return PointLocation::Outside;
    int crossings = 0;
    // The outer ring comes first: a point outside it is settled without looking at the holes.
    // Holes use a smaller factor than the outer ring, so their boundary band is narrower.
    if (walk_ring(outer, p, 1e-6, crossings)) return PointLocation::OnBoundary;
    if ((crossings & 1) == 0) return PointLocation::Outside;
    for (const auto& h : holes) {
        if (h.size() < 3) continue;
        int hc = 0;
        if (walk_ring(h, p, 1e-9, hc)) return PointLocation::OnBoundary;
        // Strictly within a hole counts as outside the polygon, while the hole's edge was already
        // reported as boundary above.
        if (hc & 1) return PointLocation::Outside;
    }
    return PointLocation::Inside;
}

bool Polygon::contains(Vec2 p) const { return locate(p) != PointLocation::Outside; }

// ---- Transforms ------------------------------------------------------------------------

Polygon& Polygon::translate(Vec2 d) {
    for (Vec2& v : outer) v += d;
    for (auto& h : holes)
        for (Vec2& v : h) v += d;
    return *this;
}

Polygon Polygon::translated(Vec2 d) const {
    Polygon r = *this;
    r.translate(d);
    return r;
}

Polygon& Polygon::rotate(double angle) {
    const double cs = std::cos(angle);
    const double sn = std::sin(angle);
    auto turn = [cs, sn](Vec2& v) {
        // Both old coordinates are saved first, because the new y needs the x from before the
        // update.
        const double x = v.x;
        const double y = v.y;
        v.x = x * cs - y * sn;
        v.y = x * sn + y * cs;
    };
    for (Vec2& v : outer) turn(v);
    for (auto& h : holes)
        for (Vec2& v : h) turn(v);
    return *this;
}

Polygon Polygon::rotated(double angle) const {
    Polygon r = *this;
    r.rotate(angle);
    return r;
}

// Shifts center to the origin, turns, then shifts back; the order is essential. A quarter turn of
// (2,0) about (1,0) goes through (1,0) and (0,1) to end at (1,1).
Polygon Polygon::rotated_about(Vec2 center, double angle) const {
    Polygon r = translated(-center);
    r.rotate(angle);
    r.translate(center);
    return r;
}

// ---- Shape identity --------------------------------------------------------------------

std::uint64_t Polygon::shape_hash() const {
    const std::size_t n = outer.size();
    if (n == 0) return 0;
    const BBox box = bbox();
    Fnv1a f;
    f.feed(static_cast<std::uint64_t>(n));
    f.feed(static_cast<std::uint64_t>(holes.size()));
    // Scaling by 100000 and truncating keeps five decimals: 1.234567 becomes 123456. Two values on
    // either side of a step hash differently however close they are, so a match in same_shape_as
    // does not guarantee equal hashes.
    f.feed_signed(trunc_i64(area() * 100000.0));
    f.feed_signed(trunc_i64(perimeter() * 100000.0));
    f.feed_signed(trunc_i64((box.max_x - box.min_x) * 100000.0));
    f.feed_signed(trunc_i64((box.max_y - box.min_y) * 100000.0));
    // Limits the sampling on large rings: up to 31 vertices every one is fed, 40 vertices give a
    // step of 2, and 100 give a step of 6 with 17 samples.
    const std::size_t step = std::max<std::size_t>(1, n / 16);
    for (std::size_t i = 0; i < n; i += step) {
        f.feed_signed(trunc_i64((outer[i].x - box.min_x) * 100000.0));
        f.feed_signed(trunc_i64((outer[i].y - box.min_y) * 100000.0));
    }
    // Holes enter by vertex count and area only, so moving a hole does not alter the hash.
    for (const auto& h : holes) {
        f.feed(static_cast<std::uint64_t>(h.size()));
        f.feed_signed(trunc_i64(ring_abs_area(h) * 100000.0));
    }
    return f.h;
}

// Compares vertex i with vertex i after aligning the box corners, so translation is ignored but
// rotation and a shifted start are not. Holes count only through their number and their effect on
// area.
bool Polygon::same_shape_as(const Polygon& other, double tolerance) const {
    const double t = std::max(tolerance, 2e-5);
    if (outer.size() != other.outer.size() || holes.size() != other.holes.size()) return false;
    const double a1 = area();
    const double a2 = other.area();
    // Relative slack with a floor of 1: for areas near 10 and t = 2e-5 it allows a difference of
    // 0.02. The negated comparisons here and below make NaN a mismatch.
    if (!(std::fabs(a1 - a2) <= std::max(std::max(a1, a2), 1.0) * t * 100.0)) return false;
    const double p1 = perimeter();
    const double p2 = other.perimeter();
    if (!(std::fabs(p1 - p2) <= std::max(std::max(p1, p2), 1.0) * t * 10.0)) return false;
    const BBox b1 = bbox();
    const BBox b2 = other.bbox();
    if (!(std::fabs(b1.width() - b2.width()) <= t)) return false;
    if (!(std::fabs(b1.height() - b2.height()) <= t)) return false;
    for (std::size_t i = 0; i < outer.size(); ++i) {
        const double dx = (outer[i].x - b1.min_x) - (other.outer[i].x - b2.min_x);
        const double dy = (outer[i].y - b1.min_y) - (other.outer[i].y - b2.min_y);
        if (!(std::fabs(dx) <= t) || !(std::fabs(dy) <= t)) return false;
    }
    return true;
}

// ---- Shape classes ---------------------------------------------------------------------

bool Polygon::is_convex() const { return holes.empty() && ring_is_convex(outer); }

bool Polygon::is_rectangle(double tolerance) const {
    if (outer.size() != 4 || !holes.empty()) return false;
    for (int i = 0; i < 4; ++i) {
        const Vec2 u = outer[(i + 1) % 4] - outer[i];
        const Vec2 v = outer[(i + 2) % 4] - outer[(i + 1) % 4];
        const double l = u.length() * v.length();
        // Corners whose two edge lengths multiply to less than the tolerance are not tested, since
        // their direction means little at that size.
        if (tolerance > l) continue;
        // Dividing by l would give the cosine of the corner angle, so tolerance bounds how far
        // that cosine may be from 0. Multiplying instead avoids dividing by zero.
        if (!(std::fabs(u.dot(v)) <= l * tolerance)) return false;
    }
    return true;
}

// Returns the order of rotational symmetry about the outer ring's centroid, or 1 if there is none.
// Edge lengths and vertex pairs only suggest a candidate; confirmed_by_rotation has the final word
// on every result above 1.
int Polygon::symmetry_order() const {
    const std::size_t n = outer.size();
    if (n < 3) return 1;
    auto edge_len = [this, n](std::size_t i) { return (outer[(i + 1) % n] - outer[i]).length(); };
    const double first = edge_len(0);

    // A rectangle has order 4 or 2 at most, so this branch always returns. The fixed bound of 4
    // below relies on is_rectangle having checked the vertex count.
    if (is_rectangle(kSymmetryTol)) {
        bool square = true;
        for (std::size_t i = 1; i < 4; ++i) {
            if (!(std::fabs(edge_len(i) - first) <= kSymmetryTol)) square = false;
        }
        if (square && confirmed_by_rotation(*this, 4)) return 4;
        if (confirmed_by_rotation(*this, 2)) return 2;
        return 1;
    }

    // Holes rule out this stage, so a polygon with holes can only reach the point-symmetry test
    // below and report 2 or 1.
    bool equal_edges = holes.empty();
    for (std::size_t i = 1; i < n && equal_edges; ++i) {
        if (!(std::fabs(edge_len(i) - first) <= kSymmetryTol)) equal_edges = false;
    }
    if (equal_edges && (n == 3 || ring_is_convex(outer))) {
        // Equal edges suggest a regular n-gon; only rotation decides. Try the divisors of n
        // from the largest so that an equilateral but irregular ring keeps what it really has.
        for (std::size_t d = n; d >= 2; --d) {
            // For a rhombus, d = 4 fails the rotation and d = 2 passes, so the result is 2. A
            // hexagon tries 6, 3, then 2.
            if (n % d == 0 && confirmed_by_rotation(*this, static_cast<int>(d))) {
                return static_cast<int>(d);
            }
        }
    }

    // Point symmetry about the centroid.
    const Vec2 c = ring_centroid(outer);
    // Each vertex p needs a partner at 2c - p. This ignores vertex order and holes, which is why
    // the half turn is still confirmed afterwards.
    bool point_symmetric = true;
    for (const Vec2& p : outer) {
        bool found = false;
        for (const Vec2& q : outer) {
            if (std::fabs(2.0 * c.x - p.x - q.x) < kSymmetryTol &&
                std::fabs(2.0 * c.y - p.y - q.y) < kSymmetryTol) {
                found = true;
                break;
            }
        }
        if (!found) {
            point_symmetric = false;
            break;
        }
    }
    if (point_symmetric && confirmed_by_rotation(*this, 2)) return 2;
    return 1;
}

// A looser counterpart to symmetry_order: it turns about the mean of the vertices, compares only
// outer rings and accepts an absolute error of 0.1, so the answer depends on scale.
int Polygon::rotational_symmetry() const {
    Vec2 center{0.0, 0.0};
    if (!outer.empty()) {
        for (const Vec2& v : outer) center += v;
        center = center / static_cast<double>(outer.size());
    }
    // Largest first, so the highest matching order wins. Orders not in the list are never
    // reported: a large regular pentagon gives 1.
    for (int n : {8, 6, 4, 3, 2}) {
        const Polygon copy = rotate_about_center(*this, kTwoPi / n, center);
        if (copy.matches_cyclically(*this, 0.1)) return n;
    }
    return 1;
}

// Finds a cyclic shift k that brings the outer rings together; holes and reversed direction are
// not considered. A tolerance of zero never matches, not even a ring against itself.
bool Polygon::matches_cyclically(const Polygon& other, double tolerance) const {
    const std::size_t n = outer.size();
    if (n == 0 || n != other.outer.size()) return false;
    // Strict "<" per vertex: distances are compared, not squared distances, to keep the
    // boundary case identical to a direct distance test.
    for (std::size_t k = 0; k < n; ++k) {
        bool all = true;
        for (std::size_t j = 0; j < n; ++j) {
            if (!((outer[j] - other.outer[(j + k) % n]).length() < tolerance)) {
                all = false;
                break;
            }
        }
        if (all) return true;
    }
    return false;
}

// ---- Validation ------------------------------------------------------------------------

PolygonValidity Polygon::validate() const {
    PolygonValidity v;
    const double outer_area = ring_signed_area(outer);
    v.outer_has_vertices = outer.size() >= 3;
    v.outer_has_area = std::fabs(outer_area) >= kZeroArea;
    v.outer_ccw = outer_area > 0.0;
    v.reserved = true;
    v.holes_cw = true;
    v.holes_have_vertices = true;
    v.holes_have_area = true;
    v.holes_inside = true;
    BBox box = bbox().expanded(kBoxMargin, kBoxMargin);
    for (const auto& h : holes) {
        // A hole this short only clears its own flag; the area, direction and position tests are
        // skipped for it.
        if (h.size() < 3) {
            v.holes_have_vertices = false;
            continue;
        }
        const double ha = ring_signed_area(h);
        if (ha > 0.0) v.holes_cw = false;
        if (!(std::fabs(ha) >= kZeroArea)) v.holes_have_area = false;
        // Tests hole vertices only, not where edges cross. Once one vertex has failed, the
        // remaining holes skip this test because the flag can no longer change.
        if (outer.size() >= 3 && v.holes_inside) {
            for (const Vec2& p : h) {
                if (!box.contains(p) || !odd_crossings(outer, p)) {
                    v.holes_inside = false;
                    break;
                }
            }
        }
    }
    return v;
}

// ---- Concavity and self-intersection ---------------------------------------------------

double Polygon::concavity() const {
    const std::size_t n = outer.size();
    if (n < 3 || is_convex()) return 0.0;
    double deepest = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const Vec2 a = outer[(i + n - 1) % n];
        const Vec2 b = outer[i];
        const Vec2 c = outer[(i + 1) % n];
        if ((b - a).cross(c - b) < 0.0) {
            const double ac = (c - a).length();
            // The cross product is base times height, so dividing by the base leaves the depth.
            // With neighbours (4,4) and (0,4) around (2,3) that is 4 / 4 = 1. Coinciding
            // neighbours have no base and are skipped.
            if (ac > 1e-12) deepest = std::max(deepest, std::fabs((c - a).cross(b - a)) / ac);
        }
    }
    return deepest;
}

// Tests each pair of non-adjacent outer edges once, at quadratic cost; holes are not examined. A
// triangle has no such pair, hence the early exit.
bool Polygon::has_self_intersection() const {
    const std::size_t n = outer.size();
    if (n < 4) return false;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const Vec2 a = outer[i];
        const Vec2 b = outer[i + 1];
        // Starting at i + 2 leaves out the next edge, which shares a vertex with this one. The
        // closing edge appears only as j = n - 1, so four vertices give just the pairs (0,2) and
        // (1,3).
        for (std::size_t j = i + 2; j < n; ++j) {
            if (i == 0 && j == n - 1) continue;  // first and last edge share vertex 0
            if (segments_cross_exactly(a, b, outer[j], outer[(j + 1) % n])) return true;
        }
    }
    return false;
}

}  // namespace tarsk

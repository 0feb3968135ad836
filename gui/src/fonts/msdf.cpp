/*
 * Turns glyph outlines made of lines, quadratic and cubic curves into three-channel distance
 * fields whose median gives the shape while keeping corners sharp. Shape::normalize and
 * color_edges_simple prepare an outline, the latter giving the runs of segments on either side of
 * a corner different colours. Colouring has to come before generate_msdf, which lets a segment
 * feed only the channels in its colour. For each texel, generate_msdf picks the nearest segment
 * per channel, extends its distance past the segment's ends, and checks the sign of the median
 * against the winding number.
 */
#include "fonts/msdf.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace zentra::paint::msdf {

namespace {

constexpr double kPi = 3.14159265358979323846;

Point operator+(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
Point operator*(double s, Point a) { return {s * a.x, s * a.y}; }
double dot(Point a, Point b) { return a.x * b.x + a.y * b.y; }
// Positive when b points anticlockwise of a, with y up; the distance signs below rest on this.
double cross(Point a, Point b) { return a.x * b.y - a.y * b.x; }
double length(Point a) { return std::sqrt(dot(a, a)); }
// A zero vector becomes (0, 1), so that a degenerate segment does not bring NaN into later
// products.
Point normalized(Point a) {
    const double len = length(a);
    return len == 0 ? Point{0, 1} : Point{a.x / len, a.y / len};
}
Point mix(Point a, Point b, double t) { return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }
// Zero counts as negative, so that multiplying a distance by the sign never wipes out its size.
int non_zero_sign(double v) { return v > 0 ? 1 : -1; }

// A signed distance with the tie-breaker for equally near edges: the one met more squarely
// (smaller |cos| between edge direction and the line to the point) wins.
struct SignedDistance {
    // Starts as far away as a double allows, so the first segment compared replaces it.
    double distance = -std::numeric_limits<double>::max();
    double dot = 1;
};

bool closer(const SignedDistance& a, const SignedDistance& b) {
    const double fa = std::fabs(a.distance);
    const double fb = std::fabs(b.distance);
    return fa < fb || (fa == fb && a.dot < b.dot);
}

// Writes the real roots of a*x^2 + b*x + c and returns their number, or -1 when all three
// coefficients are 0 and any x fits; a loop over the roots then runs zero times. A leading term
// tiny next to b is dropped, since dividing by it would swamp the result in rounding error.
int solve_quadratic(double x[2], double a, double b, double c) {
    if (a == 0 || std::fabs(b) > 1e12 * std::fabs(a)) {
        if (b == 0) return c == 0 ? -1 : 0;
        x[0] = -c / b;
        return 1;
    }
    double dscr = b * b - 4 * a * c;
    if (dscr > 0) {
        dscr = std::sqrt(dscr);
        x[0] = (-b + dscr) / (2 * a);
        x[1] = (-b - dscr) / (2 * a);
        return 2;
    }
    if (dscr == 0) {
        x[0] = -b / (2 * a);
        return 1;
    }
    return 0;
}

// Real roots of x^3 + a*x^2 + b*x + c. Three distinct roots come from the trigonometric form, the
// other cases from Cardano's. For a = -6, b = 11, c = -6, q is 1/3 and r is 0, so t is pi/2 and
// the results are 1, 3 and 2: they are not sorted.
int solve_cubic_normed(double x[3], double a, double b, double c) {
    const double a2 = a * a;
    double q = (a2 - 3 * b) / 9;
    const double r = (a * (2 * a2 - 9 * b) + 27 * c) / 54;
    const double r2 = r * r;
    const double q3 = q * q * q;
    a /= 3;
    if (r2 < q3) {
        double t = r / std::sqrt(q3);
        // Rounding can push the ratio just past 1, where acos returns NaN.
        t = std::acos(std::clamp(t, -1.0, 1.0));
        q = -2 * std::sqrt(q);
        x[0] = q * std::cos(t / 3) - a;
        x[1] = q * std::cos((t + 2 * kPi) / 3) - a;
        x[2] = q * std::cos((t - 2 * kPi) / 3) - a;
        return 3;
    }
    const double u = (r < 0 ? 1 : -1) * std::pow(std::fabs(r) + std::sqrt(r2 - q3), 1.0 / 3);
    const double v = u == 0 ? 0 : q / u;
    x[0] = (u + v) - a;
    // Equal u and v mean a double root, which is reported once, so the count is 2.
    if (u == v || std::fabs(u - v) < 1e-12 * std::fabs(u + v)) {
        x[1] = -0.5 * (u + v) - a;
        return 2;
    }
    return 1;
}

// Falls back to the quadratic when the cubic term is zero or negligible, as for a quadratic curve
// whose control point lies midway between its ends.
int solve_cubic(double x[3], double a, double b, double c, double d) {
    if (a != 0) {
        const double bn = b / a;
        if (std::fabs(bn) < 1e6) return solve_cubic_normed(x, bn, c / a, d / a);
    }
    return solve_quadratic(x, b, c, d);
}

// Distance from origin to a segment; param is the nearest point's parameter, below 0 or above
// 1 when the nearest point is an end point and origin lies beyond it.
SignedDistance segment_distance(const Segment& s, Point origin, double& param) {
    if (s.degree == 1) {
        const Point aq = origin - s.p[0];
        const Point ab = s.p[1] - s.p[0];
        const double ab2 = dot(ab, ab);
        // Left unclamped, because to_pseudo_distance needs to know beyond which end the point
        // lies.
        param = ab2 == 0 ? 0 : dot(aq, ab) / ab2;
        const Point eq = (param > 0.5 ? s.p[1] : s.p[0]) - origin;
        const double endpoint_distance = length(eq);
        if (param > 0 && param < 1) {
            const double len = std::sqrt(ab2);
            // Distance along the right-hand normal: for (0,0) to (10,0) and origin (5,-2), param
            // is 0.5 and ortho is the dot product of (0,-1) and (5,-2), which is 2, positive on
            // the right.
            const double ortho = len == 0 ? 0 : dot(Point{ab.y / len, -ab.x / len}, aq);
            if (std::fabs(ortho) < endpoint_distance) return {ortho, 0};
        }
        // At an end point shared by two segments the distances are equal, so the |cos| returned
        // here decides between them in closer.
        return {non_zero_sign(cross(aq, ab)) * endpoint_distance,
                std::fabs(dot(normalized(ab), normalized(eq)))};
    }
    if (s.degree == 2) {
        const Point qa = s.p[0] - origin;
        const Point ab = s.p[1] - s.p[0];
        const Point br = s.p[2] - s.p[1] - ab;
        // Coefficients of the cubic in t that says the line from origin to the curve qa + 2t*ab +
        // t^2*br is perpendicular to the tangent, which holds at the nearest interior point.
        const double a = dot(br, br);
        const double b = 3 * dot(ab, br);
        const double c = 2 * dot(ab, ab) + dot(qa, br);
        const double d = dot(qa, ab);
        double t[3];
        const int solutions = solve_cubic(t, a, b, c, d);

        Point ep_dir = s.direction(0);
        // Both ends are tried first, each with a param from projecting origin onto the end
        // tangent: below 0 before the start, above 1 past the end.
        double min_distance = non_zero_sign(cross(ep_dir, qa)) * length(qa);
        param = dot(ep_dir, ep_dir) == 0 ? 0 : -dot(qa, ep_dir) / dot(ep_dir, ep_dir);
        {
            ep_dir = s.direction(1);
            const double distance = length(s.p[2] - origin);
            if (distance < std::fabs(min_distance)) {
                min_distance = non_zero_sign(cross(ep_dir, s.p[2] - origin)) * distance;
                param = dot(ep_dir, ep_dir) == 0
                            ? 1
                            : dot(origin - s.p[1], ep_dir) / dot(ep_dir, ep_dir);
            }
        }
        for (int i = 0; i < solutions; ++i) {
            if (t[i] > 0 && t[i] < 1) {
                const Point qe = qa + 2 * t[i] * ab + t[i] * t[i] * br;
                const double distance = length(qe);
                if (distance <= std::fabs(min_distance)) {
                    min_distance = non_zero_sign(cross(ab + t[i] * br, qe)) * distance;
                    param = t[i];
                }
            }
        }
        // Only a nearest point beyond an end needs the tie-breaker; otherwise the 0 ranks as a
        // perpendicular hit.
        if (param >= 0 && param <= 1) return {min_distance, 0};
        if (param < 0.5)
            return {min_distance, std::fabs(dot(normalized(s.direction(0)), normalized(qa)))};
        return {min_distance,
                std::fabs(dot(normalized(s.direction(1)), normalized(s.p[2] - origin)))};
    }
    // Cubic: coarse samples refined by Newton steps.
    const Point qa = s.p[0] - origin;
    Point ep_dir = s.direction(0);
    double min_distance = non_zero_sign(cross(ep_dir, qa)) * length(qa);
    param = dot(ep_dir, ep_dir) == 0 ? 0 : -dot(qa, ep_dir) / dot(ep_dir, ep_dir);
    {
        ep_dir = s.direction(1);
        const double distance = length(s.p[3] - origin);
        if (distance < std::fabs(min_distance)) {
            min_distance = non_zero_sign(cross(ep_dir, s.p[3] - origin)) * distance;
            param = dot(ep_dir, ep_dir) == 0
                        ? 1
                        : dot(ep_dir - (s.p[3] - origin), ep_dir) / dot(ep_dir, ep_dir);
        }
    }
    const Point ab = s.p[1] - s.p[0];
    const Point br = s.p[2] - s.p[1] - ab;
    // With these the curve relative to origin is qa + 3t*ab + 3t^2*br + t^3*as, and d1 and d2
    // below are its first and second derivatives.
    const Point as = (s.p[3] - s.p[2]) - (s.p[2] - s.p[1]) - br;
    constexpr int kSearchStarts = 4;
    constexpr int kSearchSteps = 4;
    // Five starts, at 0, 0.25, 0.5, 0.75 and 1, since the distance can have several local minima
    // and Newton's method settles on at most one from each.
    for (int i = 0; i <= kSearchStarts; ++i) {
        double t = static_cast<double>(i) / kSearchStarts;
        Point qe = qa + 3 * t * ab + 3 * t * t * br + t * t * t * as;
        for (int step = 0; step < kSearchSteps; ++step) {
            const Point d1 = 3 * ab + 6 * t * br + 3 * t * t * as;
            const Point d2 = 6 * br + 6 * t * as;
            const double denom = dot(d1, d1) + dot(qe, d2);
            if (denom == 0) break;
            // Newton step on the dot product of qe and d1, which is zero where the line to origin
            // is perpendicular to the curve; denom is its derivative.
            t -= dot(qe, d1) / denom;
            // A step that leaves the interior is given up, because the ends were measured above.
            if (t <= 0 || t >= 1) break;
            qe = qa + 3 * t * ab + 3 * t * t * br + t * t * t * as;
            const double distance = length(qe);
            if (distance < std::fabs(min_distance)) {
                min_distance = non_zero_sign(cross(s.direction(t), qe)) * distance;
                param = t;
            }
        }
    }
    if (param >= 0 && param <= 1) return {min_distance, 0};
    if (param < 0.5)
        return {min_distance, std::fabs(dot(normalized(s.direction(0)), normalized(qa)))};
    return {min_distance, std::fabs(dot(normalized(s.direction(1)), normalized(s.p[3] - origin)))};
}

// Extends the segment beyond its ends along the end directions, so that the distance field
// stays straight past corners.
void to_pseudo_distance(const Segment& s, SignedDistance& distance, Point origin, double param) {
    if (param < 0) {
        const Point dir = normalized(s.direction(0));
        const Point aq = origin - s.point(0);
        if (dot(aq, dir) < 0) {
            const double pseudo = cross(aq, dir);
            if (std::fabs(pseudo) <= std::fabs(distance.distance)) distance = {pseudo, 0};
        }
    } else if (param > 1) {
        const Point dir = normalized(s.direction(1));
        const Point bq = origin - s.point(1);
        if (dot(bq, dir) > 0) {
            const double pseudo = cross(bq, dir);
            if (std::fabs(pseudo) <= std::fabs(distance.distance)) distance = {pseudo, 0};
        }
    }
}

// Both directions must be unit vectors. The dot test catches turns of 90 degrees or more, whose
// cross product shrinks again towards a full reversal.
bool is_corner(Point a, Point b, double cross_threshold) {
    return dot(a, b) <= 0 || std::fabs(cross(a, b)) > cross_threshold;
}

// Rotates the three channel bits left by 1 or 2 as the lowest seed bit says, then uses that bit
// up. With seed bit 0, 110 becomes 1100, the overflow wraps round, and the result is 101. A
// two-channel colour thus always becomes a different one.
void switch_color(Color& color, std::uint64_t& seed) {
    const int shifted = color << (1 + (seed & 1));
    color = static_cast<Color>((shifted | shifted >> 3) & kWhite);
    seed >>= 1;
}

// When the colour and the banned one share just one channel, the other two are taken, which
// differs from both: 110 and 101 share 100, giving 011. Otherwise, as with kBlack, this is a plain
// switch.
void switch_color(Color& color, std::uint64_t& seed, Color banned) {
    const Color combined = static_cast<Color>(color & banned);
    if (combined == kRed || combined == kGreen || combined == kBlue)
        color = static_cast<Color>(combined ^ kWhite);
    else
        switch_color(color, seed);
}

// Maps positions 0 to n-1 to -1, 0 or 1, symmetrically: n = 5 gives -1, -1, 0, 1, 1. The 3 keeps
// the value positive, so that the cast rounds down. n must be above 1.
int symmetrical_trichotomy(int position, int n) {
    return static_cast<int>(3 + 2.875 * position / (n - 1) - 1.4375 + 0.5) - 3;
}

void split_in_thirds(const Segment& s, Segment parts[3]) {
    for (int i = 0; i < 3; ++i) {
        const double t0 = i / 3.0;
        const double t1 = (i + 1) / 3.0;
        Segment part;
        part.degree = s.degree;
        part.color = s.color;
        if (s.degree == 1) {
            part.p[0] = s.point(t0);
            part.p[1] = s.point(t1);
        } else if (s.degree == 2) {
            // The sub-curve over [t0, t1]: its control point is the blossom at (t0, t1).
            part.p[0] = s.point(t0);
            part.p[1] = mix(mix(s.p[0], s.p[1], t0), mix(s.p[1], s.p[2], t0), t1);
            part.p[2] = s.point(t1);
        } else {
            // de Casteljau: restrict to [t0, 1], then to the first (t1 - t0) / (1 - t0) of it.
            auto split_right = [](const std::array<Point, 4>& q, double t) {
                const Point p01 = mix(q[0], q[1], t), p12 = mix(q[1], q[2], t),
                            p23 = mix(q[2], q[3], t);
                const Point p012 = mix(p01, p12, t), p123 = mix(p12, p23, t);
                const Point p = mix(p012, p123, t);
                return std::array<Point, 4>{p, p123, p23, q[3]};
            };
            auto split_left = [](const std::array<Point, 4>& q, double t) {
                const Point p01 = mix(q[0], q[1], t), p12 = mix(q[1], q[2], t),
                            p23 = mix(q[2], q[3], t);
                const Point p012 = mix(p01, p12, t), p123 = mix(p12, p23, t);
                const Point p = mix(p012, p123, t);
                return std::array<Point, 4>{q[0], p01, p012, p};
            };
            std::array<Point, 4> right = t0 > 0 ? split_right(s.p, t0) : s.p;
            // For the middle third, t0 = 1/3 and t1 = 2/3, so the first half of the right-hand
            // part is kept.
            part.p = t1 < 1 ? split_left(right, (t1 - t0) / (1 - t0)) : right;
        }
        parts[i] = part;
    }
}

}  // namespace

Point Segment::point(double t) const {
    switch (degree) {
        case 1:
            return mix(p[0], p[1], t);
        case 2:
            return mix(mix(p[0], p[1], t), mix(p[1], p[2], t), t);
        default: {
            const Point p12 = mix(p[1], p[2], t);
            return mix(mix(mix(p[0], p[1], t), p12, t), mix(p12, mix(p[2], p[3], t), t), t);
        }
    }
}

// The tangent without its constant factor: the true derivative is 2 times this for a quadratic and
// 3 times for a cubic. Where a control point sits on an end the tangent vanishes there, so a chord
// stands in, since corner tests and distance signs need a real direction.
Point Segment::direction(double t) const {
    switch (degree) {
        case 1:
            return p[1] - p[0];
        case 2: {
            const Point tangent = mix(p[1] - p[0], p[2] - p[1], t);
            if (tangent.x == 0 && tangent.y == 0) return p[2] - p[0];
            return tangent;
        }
        default: {
            const Point tangent =
                mix(mix(p[1] - p[0], p[2] - p[1], t), mix(p[2] - p[1], p[3] - p[2], t), t);
            if (tangent.x == 0 && tangent.y == 0) {
                if (t == 0) return p[2] - p[0];
                if (t == 1) return p[3] - p[1];
            }
            return tangent;
        }
    }
}

bool Shape::empty() const {
    for (const Contour& c : contours)
        if (!c.segments.empty()) return false;
    return true;
}

// A contour of one segment has to loop back on itself; three pieces give the colouring enough
// segments to tell apart around it.
void Shape::normalize() {
    for (Contour& contour : contours) {
        if (contour.segments.size() == 1) {
            Segment parts[3];
            split_in_thirds(contour.segments[0], parts);
            contour.segments.assign(parts, parts + 3);
        }
    }
}

Bounds shape_bounds(const Shape& shape) {
    Bounds b;
    auto include = [&b](Point p) {
        b.left = std::min(b.left, p.x);
        b.bottom = std::min(b.bottom, p.y);
        b.right = std::max(b.right, p.x);
        b.top = std::max(b.top, p.y);
    };
    for (const Contour& contour : shape.contours) {
        for (const Segment& s : contour.segments) {
            include(s.p[0]);
            include(s.p[s.degree]);
            if (s.degree == 2) {
                for (int axis = 0; axis < 2; ++axis) {
                    const double a0 = axis ? s.p[0].y : s.p[0].x;
                    const double a1 = axis ? s.p[1].y : s.p[1].x;
                    const double a2 = axis ? s.p[2].y : s.p[2].x;
                    const double denom = a0 - 2 * a1 + a2;
                    if (denom != 0) {
                        // The derivative along this axis is zero here: for 0, 10, 0, t = -10 / -20
                        // = 0.5 and the curve reaches 5, not the control point's 10.
                        const double t = (a0 - a1) / denom;
                        if (t > 0 && t < 1) include(s.point(t));
                    }
                }
            } else if (s.degree == 3) {
                // Sampled at 15 inner points instead of solved, so a cubic's box is approximate.
                for (int i = 1; i < 16; ++i) include(s.point(i / 16.0));
            }
        }
    }
    return b;
}

void color_edges_simple(Shape& shape, double angle_threshold, std::uint64_t seed) {
    // The threshold is compared as a sine: 3.0 radians gives 0.141, so turns of more than about 8
    // degrees count as corners.
    const double cross_threshold = std::sin(angle_threshold);
    static constexpr Color kInitial[3] = {kCyan, kMagenta, kYellow};
    Color color = kInitial[seed % 3];
    std::vector<int> corners;
    for (Contour& contour : shape.contours) {
        auto& edges = contour.segments;
        if (edges.empty()) continue;
        corners.clear();
        // Starts from the last segment, so that the joint closing the contour is tested at index
        // 0.
        Point prev_direction = edges.back().direction(1);
        for (int i = 0; i < static_cast<int>(edges.size()); ++i) {
            if (is_corner(normalized(prev_direction), normalized(edges[i].direction(0)),
                          cross_threshold))
                corners.push_back(i);
            prev_direction = edges[i].direction(1);
        }
        if (corners.empty()) {
            switch_color(color, seed);
            for (Segment& e : edges) e.color = color;
        } else if (corners.size() == 1) {
            // One corner, as in a teardrop: the colours must differ across the corner although a
            // single run joins both sides, so the run passes from one colour through white to
            // another.
            Color colors[3];
            switch_color(color, seed);
            colors[0] = color;
            colors[1] = kWhite;
            switch_color(color, seed);
            colors[2] = color;
            const int corner = corners[0];
            const int m = static_cast<int>(edges.size());
            if (m >= 3) {
                for (int i = 0; i < m; ++i)
                    edges[(corner + i) % m].color = colors[1 + symmetrical_trichotomy(i, m)];
            } else {
                // Fewer than three segments for three colours: split them.
                std::vector<Segment> parts(3 * m);
                Segment thirds[3];
                split_in_thirds(edges[0], thirds);
                // Puts the segment that starts at the corner first: with corner 1, segment 0 fills
                // slots 3 to 5 and segment 1 slots 0 to 2.
                for (int k = 0; k < 3; ++k) parts[k + 3 * corner] = thirds[k];
                if (m >= 2) {
                    split_in_thirds(edges[1], thirds);
                    for (int k = 0; k < 3; ++k) parts[3 - 3 * corner + k] = thirds[k];
                    parts[0].color = parts[1].color = colors[0];
                    parts[2].color = parts[3].color = colors[1];
                    parts[4].color = parts[5].color = colors[2];
                } else {
                    parts[0].color = colors[0];
                    parts[1].color = colors[1];
                    parts[2].color = colors[2];
                }
                edges = parts;
            }
        } else {
            const int corner_count = static_cast<int>(corners.size());
            int spline = 0;
            const int start = corners[0];
            const int m = static_cast<int>(edges.size());
            switch_color(color, seed);
            const Color initial = color;
            for (int i = 0; i < m; ++i) {
                // Starting at the first corner keeps each run between corners in one piece, even
                // across the end of the array.
                const int index = (start + i) % m;
                if (spline + 1 < corner_count && corners[spline + 1] == index) {
                    ++spline;
                    // The last run also touches the first one, so its colour must avoid initial as
                    // well as the colour before it.
                    switch_color(
                        color, seed,
                        static_cast<Color>((spline == corner_count - 1) ? initial : kBlack));
                }
                edges[index].color = color;
            }
        }
    }
}

bool inside(const Shape& shape, Point p) {
    // Non-zero winding by a horizontal ray towards +x, curves flattened finely.
    int winding = 0;
    for (const Contour& contour : shape.contours) {
        for (const Segment& s : contour.segments) {
            const int steps = s.degree == 1 ? 1 : 16;
            Point a = s.p[0];
            for (int i = 1; i <= steps; ++i) {
                const Point b = s.point(static_cast<double>(i) / steps);
                // One end has to be on or below the line and the other above it, so a vertex
                // shared by two segments is not counted twice, and horizontal pieces never reach
                // the division.
                if ((a.y <= p.y) != (b.y <= p.y)) {
                    const double x = a.x + (p.y - a.y) / (b.y - a.y) * (b.x - a.x);
                    if (x > p.x) winding += b.y > a.y ? 1 : -1;
                }
                a = b;
            }
        }
    }
    return winding != 0;
}

namespace {

// Crossings of a horizontal line with the outline (curves flattened), as (x, winding step),
// sorted by x: a point's winding number is the sum of the steps of crossings to its right.
std::vector<std::pair<double, int>> row_crossings(const Shape& shape, double y) {
    std::vector<std::pair<double, int>> crossings;
    for (const Contour& contour : shape.contours) {
        for (const Segment& s : contour.segments) {
            const int steps = s.degree == 1 ? 1 : 16;
            Point a = s.p[0];
            for (int i = 1; i <= steps; ++i) {
                const Point b = s.point(static_cast<double>(i) / steps);
                if ((a.y <= y) != (b.y <= y)) {
                    const double x = a.x + (y - a.y) / (b.y - a.y) * (b.x - a.x);
                    crossings.emplace_back(x, b.y > a.y ? 1 : -1);
                }
                a = b;
            }
        }
    }
    std::sort(crossings.begin(), crossings.end());
    return crossings;
}

}  // namespace

std::vector<float> generate_msdf(const Shape& shape, int width, int height, double scale,
                                 double translate_x, double translate_y, double range) {
    std::vector<float> out(static_cast<std::size_t>(width) * height * 3, 0.0f);
    if (shape.empty() || width <= 0 || height <= 0 || range <= 0) return out;

    // Orientation of the outline: outer contours of TrueType glyphs run clockwise, PostScript
    // ones anticlockwise. The sum of signed areas follows the outer contours.
    double area = 0;
    for (const Contour& contour : shape.contours) {
        for (const Segment& s : contour.segments) {
            const int steps = s.degree == 1 ? 1 : 8;
            Point a = s.p[0];
            for (int i = 1; i <= steps; ++i) {
                const Point b = s.point(static_cast<double>(i) / steps);
                // Adds up to twice the signed area, negative for clockwise outlines.
                area += cross(a, b);
                a = b;
            }
        }
    }
    // Segment distances are positive to the right of the direction of travel; inside must come
    // out positive.
    const double orientation = area < 0 ? 1.0 : -1.0;

    struct Flat {
        const Segment* segment;
        double min_x, min_y, max_x, max_y;
    };
    std::vector<Flat> flats;
    for (const Contour& contour : shape.contours) {
        for (const Segment& s : contour.segments) {
            Flat f{&s, 1e300, 1e300, -1e300, -1e300};
            for (int i = 0; i <= s.degree; ++i) {
                f.min_x = std::min(f.min_x, s.p[i].x);
                f.min_y = std::min(f.min_y, s.p[i].y);
                f.max_x = std::max(f.max_x, s.p[i].x);
                f.max_y = std::max(f.max_y, s.p[i].y);
            }
            flats.push_back(f);
        }
    }

    // Segments nearest to the previous texel are visited first: they are usually nearest to
    // this one too, which lets the box test skip most of the others.
    int previous_nearest[3] = {-1, -1, -1};
    for (int y = 0; y < height; ++y) {
        const auto crossings = row_crossings(shape, (y + 0.5) / scale - translate_y);
        for (int x = 0; x < width; ++x) {
            // Texel centres go back to outline units; the translation is in those units too. With
            // scale 2 and translate 1, texel 0 lies at 0.25 - 1 = -0.75.
            const Point p{(x + 0.5) / scale - translate_x, (y + 0.5) / scale - translate_y};
            SignedDistance best[3];
            const Segment* nearest[3] = {nullptr, nullptr, nullptr};
            int nearest_index[3] = {-1, -1, -1};
            double near_param[3] = {0, 0, 0};
            SignedDistance overall;
            auto visit = [&](int index) {
                const Flat& f = flats[static_cast<std::size_t>(index)];
                // Skip segments whose control box is farther than every channel's current best
                // (a curve lies inside the hull of its control points).
                const double dx = std::max({f.min_x - p.x, 0.0, p.x - f.max_x});
                const double dy = std::max({f.min_y - p.y, 0.0, p.y - f.max_y});
                const double box_distance = std::sqrt(dx * dx + dy * dy);
                // While a channel has found no segment, its distance is the initial maximum, so
                // nothing is skipped. The strict comparison below still visits equal distances,
                // which the tie-breaker may decide.
                double worst = 0;
                for (int c = 0; c < 3; ++c) worst = std::max(worst, std::fabs(best[c].distance));
                if (box_distance > worst) return;

                double param = 0;
                const SignedDistance d = segment_distance(*f.segment, p, param);
                // Kept regardless of colour, for the clash fallback below.
                if (closer(d, overall)) overall = d;
                for (int c = 0; c < 3; ++c) {
                    if ((f.segment->color & (1 << c)) && closer(d, best[c])) {
                        best[c] = d;
                        nearest[c] = f.segment;
                        nearest_index[c] = index;
                        near_param[c] = param;
                    }
                }
            };
            for (int c = 0; c < 3; ++c) {
                const int seed = previous_nearest[c];
                if (seed >= 0 && (c == 0 || seed != previous_nearest[0]) &&
                    (c < 2 || seed != previous_nearest[1]))
                    visit(seed);
            }
            for (int i = 0; i < static_cast<int>(flats.size()); ++i) {
                if (i == previous_nearest[0] || i == previous_nearest[1] ||
                    i == previous_nearest[2])
                    continue;
                visit(i);
            }
            for (int c = 0; c < 3; ++c) previous_nearest[c] = nearest_index[c];
            float* texel = &out[(static_cast<std::size_t>(y) * width + x) * 3];
            double channel[3];
            for (int c = 0; c < 3; ++c) {
                SignedDistance d = best[c];
                // Applied only after the choice, since segments have to compete by true distance.
                if (nearest[c]) to_pseudo_distance(*nearest[c], d, p, near_param[c]);
                // A channel with no segment of its colour counts as far outside.
                channel[c] = nearest[c] ? orientation * d.distance : -1e9;
            }
            const double median = std::max(std::min(channel[0], channel[1]),
                                           std::min(std::max(channel[0], channel[1]), channel[2]));
            int winding = 0;
            for (const auto& [cx, step] : crossings)
                if (cx > p.x) winding += step;
            const bool is_inside = winding != 0;
            if ((median > 0) != is_inside) {
                // Channel clash: fall back to the true signed distance.
                const double true_distance = (is_inside ? 1 : -1) * std::fabs(overall.distance);
                channel[0] = channel[1] = channel[2] = true_distance;
            }
            // The outline maps to 0.5, and a band range wide, centred on it, maps to 0 to 1: with
            // range 4, a point 1 unit inside gives 0.75. Values are not clamped here.
            for (int c = 0; c < 3; ++c) texel[c] = static_cast<float>(channel[c] / range + 0.5);
        }
    }
    return out;
}

}  // namespace zentra::paint::msdf

#include "prepare/preprocessing.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "prepare/dense_outline.hpp"
#include "prepare/shape_features.hpp"
#include "tarsk/cam/leads.hpp"
#include "tarsk/hull.hpp"
#include "tarsk/nestengine/offset_shape.hpp"
#include "tarsk/polybool.hpp"
#include "tarsk/primitives.hpp"

namespace tarsk::nestengine {

namespace {

using polybool::JoinType;

// A setting is folded into the geometry only when it is a real amount: NaN, infinite and
// tiny values (rejected or meaningless) leave the geometry alone.
bool applies(double v) { return std::isfinite(v) && v > 0.01; }

bool stopped(const std::atomic<bool>* stop) {
    return stop != nullptr && stop->load(std::memory_order_relaxed);
}

// Index of the piece with the largest absolute net area, the first on ties.
std::size_t largest_piece(const std::vector<Polygon>& pieces) {
    std::size_t best = 0;
    double best_area = std::abs(pieces[0].area());
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        const double a = std::abs(pieces[i].area());
        if (a > best_area) {
            best = i;
            best_area = a;
        }
    }
    return best;
}

std::vector<Vec2> counter_clockwise(std::vector<Vec2> ring) {
    if (ring_signed_area(ring) < 0.0) std::reverse(ring.begin(), ring.end());
    return ring;
}

std::vector<Vec2> clockwise(std::vector<Vec2> ring) {
    if (ring_signed_area(ring) > 0.0) std::reverse(ring.begin(), ring.end());
    return ring;
}

// How much further than the spacing a part's grown outline may reach: a twentieth of the growth,
// at most 0.1 mm. Arcs flattened that coarsely take a handful of vertices per corner instead of
// dozens, which every no-fit polygon and overlap test of the search pays for.
double clearance_excess(double d) { return std::min(0.1, 0.05 * d); }

}  // namespace

// The cover holds the original's outer ring: less than 1e-6 mm^2 of it outside, and no vertex
// of it farther than 1e-6 mm outside (a thin spike has next to no area, but would poke out of
// the sheet or into a neighbour by its whole length).
bool outer_ring_covers(const Polygon& cover, const Polygon& original) {
    const std::vector<Vec2> ring = counter_clockwise(cover.outer);
    const auto outside = polybool::difference(Polygon(original.outer), Polygon(ring));
    if (!outside.is_ok()) return false;
    double area = 0.0;
    for (const Polygon& p : outside.value()) area += std::abs(p.area());
    if (!(area <= 1e-6)) return false;
    const Polygon c(ring);
    for (const Vec2& v : original.outer) {
        if (c.locate(v) != PointLocation::Outside) continue;
        if ((v - closest_point_on_ring(v, ring)).length() > 1e-6) return false;
    }
    return true;
}

void inset_sheets(records::NestingProblem& problem, double d) {
    for (records::SheetDefinition& sheet : problem.sheets) {
        auto shrunk = polybool::offset_clear(sheet.boundary, -d);
        if (!shrunk.is_ok() || shrunk.value().empty()) continue;
        std::vector<Polygon>& pieces = shrunk.value();
        sheet.boundary = std::move(pieces[largest_piece(pieces)]);
    }
}

Polygon offset_shape(const Polygon& shape, double d) {
    auto grown = polybool::offset_clear(Polygon(shape.outer), d, clearance_excess(d));
    if (!grown.is_ok() || grown.value().empty()) return shape;
    std::vector<Polygon>& pieces = grown.value();
    std::vector<Vec2> outer = std::move(pieces[largest_piece(pieces)].outer);

    std::vector<std::vector<Vec2>> holes;
    for (const std::vector<Vec2>& hole : shape.holes) {
        // The hole is shrunk as an outline of its own; the material around it grows by d.
        auto shrunk =
            polybool::offset_clear(Polygon(counter_clockwise(hole)), -d, clearance_excess(d));
        if (!shrunk.is_ok() || shrunk.value().empty()) continue;  // the hole closes
        std::vector<Polygon>& hp = shrunk.value();
        holes.push_back(clockwise(std::move(hp[largest_piece(hp)].outer)));
    }
    return Polygon(std::move(outer), std::move(holes));
}

void offset_parts(records::NestingProblem& problem, double d, const std::atomic<bool>* stop) {
    for (records::PartDefinition& part : problem.parts) {
        if (stopped(stop)) return;
        part.shape = offset_shape(part.shape, d);
    }
}

void append_offset_segment(std::vector<Vec2>& points, double h, Vec2 a, Vec2 b) {
    const Vec2 d = b - a;
    const double len = d.length();
    if (!(len >= 1e-9)) return;
    const Vec2 n = Vec2{-d.y, d.x} / len;
    points.push_back(a + n * h);
    points.push_back(a - n * h);
    points.push_back(b + n * h);
    points.push_back(b - n * h);
}

Polygon lead_clearance_polygon(const Polygon& shape, double lead_in, double lead_out,
                               double lead_width, double lead_angle_deg) {
    const std::vector<Vec2>& ring = shape.outer;
    const std::size_t n = ring.size();
    if (n < 3) return shape;

    const BBox box = shape.bbox();
    const double m = 0.75 * std::max(box.width(), box.height());
    const double a = std::min(m, lead_in);
    const double b = std::min(m, lead_out);
    const double h = lead_width / 2.0;

    const std::size_t i = cam::longest_edge_index(ring);
    const Vec2 p = ring[i];
    const Vec2 next = ring[(i + 1) % n];
    const Vec2 prev = ring[(i + n - 1) % n];

    std::vector<Vec2> points;
    if (a > 0.0) {
        const Vec2 e = cam::lead_point(p, next, a, lead_angle_deg, true);
        append_offset_segment(points, h, p, e);
    }
    if (b > 0.0) {
        const Vec2 x = cam::lead_point(p, prev, b, lead_angle_deg, false);
        append_offset_segment(points, h, p, x);
    }
    if (points.empty()) return shape;

    const double to_next = (next - p).length();
    const double to_prev = (prev - p).length();
    if (to_next > 1e-9 && to_prev > 1e-9) {
        const Vec2 u = (prev - p) / to_prev + (next - p) / to_next;
        const double ul = u.length();
        if (ul > 1e-9) points.push_back(p + (u / ul) * std::min(1.0, h));
    }

    const Result<Polygon> lobe = convex_hull(points);
    if (!lobe.is_ok()) return shape;
    auto united = polybool::unite(Polygon(ring), lobe.value());
    if (!united.is_ok() || united.value().empty()) return shape;
    std::vector<Polygon>& pieces = united.value();
    Polygon& o = pieces[largest_piece(pieces)];
    if (!shape.holes.empty()) return Polygon(std::move(o.outer), shape.holes);
    return std::move(o);
}

Polygon fill_small_notches(const Polygon& outline, double length_fraction, double area_fraction,
                           const std::atomic<bool>* stop) {
    std::vector<Vec2> ring = outline.outer;
    std::size_t n = ring.size();
    if (n < 5 || n > kMaxNotchRingVertices) return outline;
    const double outer_area = std::abs(ring_signed_area(ring));
    const BBox box = outline.bbox();
    const double diagonal = std::hypot(box.width(), box.height());
    if (!(outer_area >= 1e-9) || !(diagonal >= 1e-9)) return outline;
    const double max_chord_sq = (length_fraction * diagonal) * (length_fraction * diagonal);
    const double max_pocket2 = 2.0 * area_fraction * outer_area;  // twice the area limit
    const std::size_t start_count = n;

    std::vector<double> prefix;
    for (std::size_t bridges = 0; n >= 5 && bridges < kMaxNotchBridges; ++bridges) {
        // prefix[t]: twice the signed area swept by edges 0..t-1 as seen from ring[0]; a
        // pocket's doubled area is then a difference of two entries plus its chord's term.
        const Vec2 o = ring[0];
        prefix.assign(n + 1, 0.0);
        for (std::size_t t = 0; t < n; ++t) {
            prefix[t + 1] = prefix[t] + (ring[t] - o).cross(ring[(t + 1) % n] - o);
        }
        const auto pocket2 = [&](std::size_t i, std::size_t k) {
            const std::size_t j = (i + k) % n;
            const double edges = i + k <= n ? prefix[i + k] - prefix[i]
                                            : (prefix[n] - prefix[i]) + prefix[i + k - n];
            return edges + (ring[j] - o).cross(ring[i] - o);
        };

        std::size_t best_i = 0, best_k = 0;  // span 0: nothing found yet
        // One bridge costs up to n^3 segment tests: look at the flag for every start vertex.
        for (std::size_t i = 0; i < n && !stopped(stop); ++i) {
            const Vec2 pi = ring[i];
            // Only a strictly larger span can win, so look at the larger spans first.
            for (std::size_t k = n - 2; k >= 2 && k > best_k; --k) {
                const std::size_t j = (i + k) % n;
                const Vec2 pj = ring[j];
                if (!((pj - pi).length_sq() <= max_chord_sq)) continue;
                const double area2 = pocket2(i, k);
                if (!(area2 < 0.0) || !(-area2 <= max_pocket2)) continue;
                const Vec2 mid = (pi + pj) * 0.5;
                const Vec2 c0 = pi + (mid - pi) * 0.001;
                const Vec2 c1 = pj + (mid - pj) * 0.001;
                bool crosses = false;
                // Edges t = j, j+1, ..., i-1 (cyclic): every edge outside the pocket.
                for (std::size_t s = k; s < n && !crosses; ++s) {
                    const std::size_t t = (i + s) % n;
                    crosses = segments_cross_properly(c0, c1, ring[t], ring[(t + 1) % n]);
                }
                if (crosses) continue;
                best_i = i;
                best_k = k;
                break;
            }
        }
        if (best_k == 0 || stopped(stop)) break;
        // New ring P(j), P(j+1), ..., P(i): the pocket's inner vertices go.
        std::vector<Vec2> next;
        next.reserve(n - best_k + 1);
        for (std::size_t s = best_k; s <= n; ++s) next.push_back(ring[(best_i + s) % n]);
        if (next.size() < 3) break;
        ring = std::move(next);
        n = ring.size();
    }
    if (n == start_count) return outline;
    Polygon out(std::move(ring), outline.holes);
    out.normalize_orientation();
    return out;
}

void fill_part_notches(records::NestingProblem& problem, double length_fraction,
                       double area_fraction, const std::atomic<bool>* stop,
                       std::chrono::steady_clock::time_point deadline) {
    for (records::PartDefinition& part : problem.parts) {
        if (stopped(stop) || std::chrono::steady_clock::now() >= deadline) return;
        if (part.shape.is_convex() || part.shape.outer.size() < 5) continue;
        Polygon q = fill_small_notches(part.shape, length_fraction, area_fraction, stop);
        if (q.outer.size() < 3 || q.outer.size() == part.shape.outer.size()) continue;
        // Bridging only ever adds a pocket; a result that loses area or leaves part of the
        // real outline outside would let a neighbour overlap the real part.
        if (!(std::abs(q.area()) >= std::abs(part.shape.area()))) continue;
        if (!outer_ring_covers(q, part.shape)) continue;
        part.shape = std::move(q);
    }
}

bool simplify_part_outline(Polygon& shape, double tolerance) {
    if (shape.outer.size() < 21 || !(tolerance > 0.0)) return false;
    const double area = std::abs(shape.area());
    if (!(area > 1e-9) || !std::isfinite(area)) return false;
    const Result<Polygon> s = polybool::simplify(Polygon(shape.outer), tolerance);
    if (!s.is_ok() || s.value().outer.size() < 3) return false;
    std::vector<Vec2> ring = counter_clockwise(s.value().outer);
    if (ring.size() >= shape.outer.size()) return false;

    if (!outer_ring_covers(Polygon(ring), shape)) {
        // The simplification cut corners off the real outline. Grow it by its largest
        // deviation (mitred corners keep the vertex count low) and take that if it covers
        // the outline without reserving more than 1 % extra area.
        const Polygon simplified(ring);
        double deviation = 0.0;
        for (const Vec2& v : shape.outer) {
            if (simplified.locate(v) != PointLocation::Outside) continue;
            deviation = std::max(deviation, (v - closest_point_on_ring(v, ring)).length());
        }
        // Two micrometres cover the rounding of the clipping grid.
        auto grown = polybool::offset(simplified, deviation + 0.002, JoinType::Miter, 2.0);
        if (!grown.is_ok() || grown.value().empty()) return false;
        std::vector<Polygon>& pieces = grown.value();
        std::vector<Vec2> candidate = counter_clockwise(pieces[largest_piece(pieces)].outer);
        if (candidate.size() < 3 || candidate.size() >= shape.outer.size()) return false;
        if (!outer_ring_covers(Polygon(candidate), shape)) return false;
        if (std::abs(ring_signed_area(candidate)) >
            1.01 * std::abs(ring_signed_area(shape.outer))) {
            return false;
        }
        ring = std::move(candidate);
    }

    Polygon out(std::move(ring), shape.holes);
    if (!(std::abs(out.area()) / area >= 0.99)) return false;
    out.normalize_orientation();
    shape = std::move(out);
    return true;
}

void preprocess_problem(records::NestingProblem& problem, const ManagerOptions& options,
                        const std::atomic<bool>* stop,
                        std::chrono::steady_clock::time_point notch_deadline) {
    problem.normalize_parts();
    records::ProblemSettings& s = problem.settings;

    if (applies(s.edge_spacing)) {
        inset_sheets(problem, s.edge_spacing);
        s.edge_spacing = 0.0;
    }

    // Invalid (negative or NaN) amounts contribute nothing rather than shrinking parts.
    const auto amount = [](double v) { return std::isfinite(v) && v > 0.0 ? v : 0.0; };
    const double kerf = amount(s.kerf_width);
    const double spacing = amount(s.part_spacing);
    const double g = 0.5 * kerf + 0.5 * spacing;
    // Whatever the switches, an outline too dense for the search gets a coarser envelope, and
    // first of all: the offset, the notch filling and the simplification below then never work
    // on thousands of vertices (on a busy machine they took seconds there, and a cancel waited
    // for them). The envelope covers the outline, so the envelope grown by the spacing covers
    // the outline grown by it.
    for (records::PartDefinition& part : problem.parts) {
        if (stopped(stop)) return;
        thin_dense_outline(part.shape, options.simplification_tolerance);
    }
    if (applies(g)) {
        offset_parts(problem, g, stop);
        s.part_spacing = 0.0;
    }

    if (applies(s.lead_clearance)) {
        const double width = std::max(2.0, kerf);
        for (records::PartDefinition& part : problem.parts) {
            if (stopped(stop)) return;
            part.shape = lead_clearance_polygon(part.shape, s.lead_clearance,
                                                0.5 * s.lead_clearance, width, 45.0);
        }
        s.lead_clearance = 0.0;
    }

    if (options.notch_filling_enabled) {
        fill_part_notches(problem, options.notch_length_fraction, options.notch_area_fraction, stop,
                          notch_deadline);
    }

    if (options.simplification_enabled && options.simplification_tolerance > 0.0) {
        for (records::PartDefinition& part : problem.parts) {
            if (stopped(stop)) return;
            simplify_part_outline(part.shape, options.simplification_tolerance);
        }
    }
}

records::NestingProblem preprocessed_copy(const records::NestingProblem& problem,
                                          const ManagerOptions& options,
                                          const std::atomic<bool>* stop,
                                          std::chrono::steady_clock::time_point notch_deadline) {
    records::NestingProblem copy = problem;
    preprocess_problem(copy, options, stop, notch_deadline);
    return copy;
}

}  // namespace tarsk::nestengine

// The one adapter over the clipping library (Clipper 1). Nothing of ClipperLib leaves this file.
#include "tarsk/polybool.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <functional>
#include <limits>
#include <polyclipping/clipper.hpp>
#include <queue>
#include <stdexcept>
#include <string>

namespace tarsk::polybool {
namespace {

namespace cl = ClipperLib;

using PolygonsResult = Result<std::vector<Polygon>>;

// The library accepts |coordinate| <= hiRange (about 4.6e18 units) and throws above it; some
// of its range checks negate the value, which overflows for INT64_MIN. We refuse anything
// outside that range ourselves, before the library sees it, with the library's own words.
constexpr std::int64_t kMaxCoord = cl::hiRange;
constexpr const char* kRangeMessage = "Coordinate outside allowed range";

bool in_range(std::int64_t v) { return v <= kMaxCoord && v >= -kMaxCoord; }

cl::Path to_cl(const Path64& path) {
    cl::Path out;
    out.reserve(path.size());
    for (const Point64& p : path) {
        if (!in_range(p.x) || !in_range(p.y)) throw std::range_error(kRangeMessage);
        out.emplace_back(p.x, p.y);
    }
    return out;
}

cl::Paths to_cl(const Paths64& paths) {
    cl::Paths out;
    out.reserve(paths.size());
    for (const Path64& p : paths) out.push_back(to_cl(p));
    return out;
}

Path64 from_cl(const cl::Path& path) {
    Path64 out;
    out.reserve(path.size());
    for (const cl::IntPoint& p : path) out.push_back({p.X, p.Y});
    return out;
}

std::vector<Vec2> ring_from_cl(const cl::Path& path) {
    std::vector<Vec2> out;
    out.reserve(path.size());
    for (const cl::IntPoint& p : path) {
        out.push_back({static_cast<double>(p.X) / kScale, static_cast<double>(p.Y) / kScale});
    }
    return out;
}

cl::Paths polygon_to_cl(const Polygon& polygon) { return to_cl(to_clipper_paths(polygon)); }

// Polygon tree to polygons: each outer node with its hole children; islands inside a hole
// are emitted before the polygon that holds the hole.
void convert_outer_node(const cl::PolyNode& node, std::vector<Polygon>& out) {
    Polygon poly(ring_from_cl(node.Contour));
    for (const cl::PolyNode* hole : node.Childs) {
        if (!hole->Contour.empty()) poly.holes.push_back(ring_from_cl(hole->Contour));
        for (const cl::PolyNode* island : hole->Childs) convert_outer_node(*island, out);
    }
    if (!poly.outer.empty()) out.push_back(std::move(poly));
}

std::vector<Polygon> from_tree(const cl::PolyTree& tree) {
    std::vector<Polygon> out;
    for (const cl::PolyNode* child : tree.Childs) convert_outer_node(*child, out);
    return out;
}

PolygonsResult run_boolean(cl::ClipType type, const std::vector<const Polygon*>& subjects,
                           const std::vector<const Polygon*>& clips, const char* failure) {
    try {
        cl::Clipper clipper;
        bool any_path = false;
        for (const Polygon* p : subjects) {
            any_path |= clipper.AddPaths(polygon_to_cl(*p), cl::ptSubject, true);
        }
        for (const Polygon* p : clips) {
            any_path |= clipper.AddPaths(polygon_to_cl(*p), cl::ptClip, true);
        }
        // This library reports failure when it was given nothing to sweep (every path empty
        // or degenerate); that input simply has an empty result.
        if (!any_path) return PolygonsResult::from_value({});
        cl::PolyTree tree;
        // Both fill rules NonZero: the library's default (EvenOdd) would treat a hole stored
        // with the outer ring's orientation as a hole anyway and hide orientation faults.
        if (!clipper.Execute(type, tree, cl::pftNonZero, cl::pftNonZero)) {
            return PolygonsResult::from_error(ErrorCode::OperationFailed, failure);
        }
        return PolygonsResult::from_value(from_tree(tree));
    } catch (const std::exception& e) {
        return PolygonsResult::from_error(ErrorCode::OperationFailed, e.what());
    }
}

// ---- Vertex-removal simplification -------------------------------------------------------

double line_distance(const Point64& p, const Point64& a, const Point64& b) {
    const double dx = static_cast<double>(b.x) - static_cast<double>(a.x);
    const double dy = static_cast<double>(b.y) - static_cast<double>(a.y);
    const double px = static_cast<double>(p.x) - static_cast<double>(a.x);
    const double py = static_cast<double>(p.y) - static_cast<double>(a.y);
    const double len_sq = dx * dx + dy * dy;
    if (len_sq <= 0.0) return std::sqrt(px * px + py * py);
    return std::fabs(px * dy - py * dx) / std::sqrt(len_sq);
}

// A vertex whose removal would stretch one new edge over more than this many original
// vertices is kept, so the cost of re-checking stays bounded on long collinear runs.
constexpr std::size_t kMaxSpan = 4096;

// Removes, one at a time, the interior vertex that lies nearest to the line through its
// current neighbours while that distance is below eps. The distance of a candidate counts
// every original vertex its removal would bridge, so every input vertex stays within eps
// of the result (plain neighbour distances let errors pile up along gentle curves).
// Both end vertices are kept: rings are simplified as open paths.
Path64 simplify_open_path(const Path64& path, double eps) {
    const std::size_t n = path.size();
    if (n < 3 || !(eps > 0.0)) return path;
    std::vector<std::size_t> prev(n), next(n);
    for (std::size_t i = 0; i < n; ++i) {
        prev[i] = i == 0 ? 0 : i - 1;
        next[i] = i + 1 < n ? i + 1 : n - 1;
    }
    std::vector<bool> removed(n, false);
    std::vector<double> cost(n, std::numeric_limits<double>::infinity());
    auto evaluate = [&](std::size_t i) {
        const std::size_t a = prev[i];
        const std::size_t b = next[i];
        if (b - a > kMaxSpan) return std::numeric_limits<double>::infinity();
        double worst = 0.0;
        for (std::size_t k = a + 1; k < b; ++k) {
            worst = std::max(worst, line_distance(path[k], path[a], path[b]));
        }
        return worst;
    };
    using Entry = std::pair<double, std::size_t>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> heap;
    for (std::size_t i = 1; i + 1 < n; ++i) {
        cost[i] = evaluate(i);
        if (cost[i] < eps) heap.push({cost[i], i});
    }
    while (!heap.empty()) {
        const auto [c, i] = heap.top();
        heap.pop();
        if (removed[i] || c != cost[i]) continue;  // stale entry
        removed[i] = true;
        const std::size_t a = prev[i];
        const std::size_t b = next[i];
        next[a] = b;
        prev[b] = a;
        for (std::size_t j : {a, b}) {
            if (j == 0 || j == n - 1) continue;
            cost[j] = evaluate(j);
            if (cost[j] < eps) heap.push({cost[j], j});
        }
    }
    Path64 out;
    for (std::size_t i = 0; i < n; ++i) {
        if (!removed[i]) out.push_back(path[i]);
    }
    return out;
}

// ---- Exact disjointness pre-test of the overlap check ------------------------------------

struct IntBox {
    std::int64_t lo_x, lo_y, hi_x, hi_y;
    bool touches(const IntBox& o) const {
        return lo_x <= o.hi_x && o.lo_x <= hi_x && lo_y <= o.hi_y && o.lo_y <= hi_y;
    }
};

using Wide = __int128;

// Sign of (b - a) x (c - a), exact for any coordinates inside the library's range.
int turn_sign(const Point64& a, const Point64& b, const Point64& c) {
    const Wide v =
        static_cast<Wide>(b.x - a.x) * (c.y - a.y) - static_cast<Wide>(b.y - a.y) * (c.x - a.x);
    return (v > 0) - (v < 0);
}

bool on_segment_box(const Point64& p, const Point64& a, const Point64& b) {
    return std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= p.y &&
           p.y <= std::max(a.y, b.y);
}

// Closed segments share a point (touching and collinear overlap included).
bool segments_meet(const Point64& p1, const Point64& p2, const Point64& q1, const Point64& q2) {
    const int o1 = turn_sign(p1, p2, q1);
    const int o2 = turn_sign(p1, p2, q2);
    const int o3 = turn_sign(q1, q2, p1);
    const int o4 = turn_sign(q1, q2, p2);
    if (o1 != o2 && o3 != o4) return true;
    return (o1 == 0 && on_segment_box(q1, p1, p2)) || (o2 == 0 && on_segment_box(q2, p1, p2)) ||
           (o3 == 0 && on_segment_box(p1, q1, q2)) || (o4 == 0 && on_segment_box(p2, q1, q2));
}

// Winding number of p with respect to all rings of paths (p must not lie on an edge).
int winding(const Point64& p, const Paths64& paths) {
    int w = 0;
    for (const Path64& path : paths) {
        const std::size_t n = path.size();
        for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
            const Point64& a = path[j];
            const Point64& b = path[i];
            if (a.y <= p.y) {
                if (b.y > p.y && turn_sign(a, b, p) > 0) ++w;
            } else if (b.y <= p.y && turn_sign(a, b, p) < 0) {
                --w;
            }
        }
    }
    return w;
}

struct Edge {
    const Point64* a;
    const Point64* b;
    IntBox box;
};

void edges_touching(const Paths64& paths, const IntBox& region, std::vector<Edge>& out) {
    for (const Path64& path : paths) {
        const std::size_t n = path.size();
        for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
            const Point64& a = path[j];
            const Point64& b = path[i];
            const IntBox box{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x),
                             std::max(a.y, b.y)};
            if (box.touches(region)) out.push_back({&a, &b, box});
        }
    }
}

// True when the filled regions (NonZero) of a and b provably share no area: no edge of one
// meets an edge of the other, and no ring of either lies inside the other. Then every ring
// keeps one winding number with respect to the other side, so one vertex per ring decides.
// False means "unknown" and leaves the answer to the exact Boolean.
bool provably_apart(const Paths64& a, const IntBox& box_a, const Paths64& b, const IntBox& box_b) {
    const IntBox common{std::max(box_a.lo_x, box_b.lo_x), std::max(box_a.lo_y, box_b.lo_y),
                        std::min(box_a.hi_x, box_b.hi_x), std::min(box_a.hi_y, box_b.hi_y)};
    thread_local std::vector<Edge> ea;
    thread_local std::vector<Edge> eb;
    ea.clear();
    eb.clear();
    edges_touching(a, common, ea);
    edges_touching(b, common, eb);
    for (const Edge& e : ea) {
        for (const Edge& f : eb) {
            if (e.box.touches(f.box) && segments_meet(*e.a, *e.b, *f.a, *f.b)) return false;
        }
    }
    for (const Path64& ring : a) {
        if (!ring.empty() && box_b.touches(IntBox{ring[0].x, ring[0].y, ring[0].x, ring[0].y}) &&
            winding(ring[0], b) != 0) {
            return false;
        }
    }
    for (const Path64& ring : b) {
        if (!ring.empty() && box_a.touches(IntBox{ring[0].x, ring[0].y, ring[0].x, ring[0].y}) &&
            winding(ring[0], a) != 0) {
            return false;
        }
    }
    return true;
}

// Adds the rings of paths whose box touches region; true when the library took any.
bool add_rings_near(cl::Clipper& clipper, const Paths64& paths, const IntBox& region,
                    cl::PolyType type) {
    bool any = false;
    for (const Path64& path : paths) {
        if (path.empty()) continue;
        IntBox box{path[0].x, path[0].y, path[0].x, path[0].y};
        for (const Point64& p : path) {
            box.lo_x = std::min(box.lo_x, p.x);
            box.lo_y = std::min(box.lo_y, p.y);
            box.hi_x = std::max(box.hi_x, p.x);
            box.hi_y = std::max(box.hi_y, p.y);
        }
        if (box.touches(region)) any |= clipper.AddPath(to_cl(path), type, true);
    }
    return any;
}

}  // namespace

// ---- Conversion ------------------------------------------------------------------------

std::int64_t to_units(double mm) {
    const double v = mm * kScale;
    // Saturate rather than invoke llround's unspecified result; the range check rejects these.
    constexpr double kLimit = 9.2e18;
    if (!(v == v) || v >= kLimit) return std::numeric_limits<std::int64_t>::max();
    if (v <= -kLimit) return -std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(std::llround(v));
}

Path64 to_clipper_path(const std::vector<Vec2>& ring) {
    Path64 out;
    out.reserve(ring.size());
    for (const Vec2& v : ring) out.push_back({to_units(v.x), to_units(v.y)});
    return out;
}

std::vector<Vec2> from_clipper_path(const Path64& path) {
    std::vector<Vec2> out;
    out.reserve(path.size());
    for (const Point64& p : path) {
        out.push_back({static_cast<double>(p.x) / kScale, static_cast<double>(p.y) / kScale});
    }
    return out;
}

Paths64 to_clipper_paths(const Polygon& polygon) {
    Paths64 out;
    out.reserve(polygon.holes.size() + 1);
    if (!polygon.outer.empty()) out.push_back(to_clipper_path(polygon.outer));
    for (const auto& h : polygon.holes) out.push_back(to_clipper_path(h));
    return out;
}

std::vector<Polygon> from_clipper_paths(const Paths64& paths) {
    std::vector<Polygon> out;
    for (const Path64& p : paths) {
        if (p.size() >= 3) out.emplace_back(from_clipper_path(p));
    }
    return out;
}

double path_area(const Path64& path) {
    const std::size_t n = path.size();
    if (n < 3) return 0.0;
    double sum = 0.0;
    for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
        sum += (static_cast<double>(path[j].x) + static_cast<double>(path[i].x)) *
               (static_cast<double>(path[j].y) - static_cast<double>(path[i].y));
    }
    return -0.5 * sum;
}

BBox paths_bbox(const Paths64& paths) {
    BBox b;
    for (const Path64& p : paths)
        for (const Point64& q : p) b.include({static_cast<double>(q.x), static_cast<double>(q.y)});
    return b;
}

// ---- Booleans --------------------------------------------------------------------------

Result<std::vector<Polygon>> unite(const Polygon& a, const Polygon& b) {
    return run_boolean(cl::ctUnion, {&a}, {&b}, "Clipper2 union failed");
}

Result<std::vector<Polygon>> intersection(const Polygon& a, const Polygon& b) {
    return run_boolean(cl::ctIntersection, {&a}, {&b}, "Clipper2 intersection failed");
}

Result<std::vector<Polygon>> difference(const Polygon& a, const Polygon& b) {
    return run_boolean(cl::ctDifference, {&a}, {&b}, "Clipper2 difference failed");
}

Result<std::vector<Polygon>> difference_multi(const Polygon& a, const std::vector<Polygon>& clips) {
    try {
        std::vector<const Polygon*> refs;
        refs.reserve(clips.size());
        for (const Polygon& c : clips) refs.push_back(&c);
        return run_boolean(cl::ctDifference, {&a}, refs, "Clipper2 difference_multi failed");
    } catch (const std::exception& e) {
        return PolygonsResult::from_error(ErrorCode::OperationFailed, e.what());
    }
}

Result<std::vector<Polygon>> union_all(const std::vector<Polygon>& polygons) {
    try {
        if (polygons.empty()) return PolygonsResult::from_value({});
        if (polygons.size() == 1) return PolygonsResult::from_value({polygons.front()});
        std::vector<const Polygon*> refs;
        refs.reserve(polygons.size());
        for (const Polygon& p : polygons) refs.push_back(&p);
        return run_boolean(cl::ctUnion, refs, {}, "Clipper2 union failed");
    } catch (const std::exception& e) {
        return PolygonsResult::from_error(ErrorCode::OperationFailed, e.what());
    }
}

Result<std::vector<Polygon>> self_union(const Polygon& polygon) {
    return run_boolean(cl::ctUnion, {&polygon}, {}, "Clipper2 union failed");
}

// ---- Overlap test ----------------------------------------------------------------------

bool overlaps(const Paths64& a, const Paths64& b, double min_area) {
    try {
        // Box rejection first: the intersection cannot be larger than the overlap of the
        // boxes. Placers call this for many candidate positions, most of them far apart.
        std::int64_t a_lo_x = std::numeric_limits<std::int64_t>::max(), a_lo_y = a_lo_x;
        std::int64_t a_hi_x = std::numeric_limits<std::int64_t>::min(), a_hi_y = a_hi_x;
        std::int64_t b_lo_x = a_lo_x, b_lo_y = a_lo_x, b_hi_x = a_hi_x, b_hi_y = a_hi_x;
        bool sane = true;
        auto scan = [&sane](const Paths64& paths, std::int64_t& lo_x, std::int64_t& lo_y,
                            std::int64_t& hi_x, std::int64_t& hi_y) {
            for (const Path64& path : paths) {
                for (const Point64& p : path) {
                    if (!in_range(p.x) || !in_range(p.y)) sane = false;
                    lo_x = std::min(lo_x, p.x);
                    hi_x = std::max(hi_x, p.x);
                    lo_y = std::min(lo_y, p.y);
                    hi_y = std::max(hi_y, p.y);
                }
            }
        };
        scan(a, a_lo_x, a_lo_y, a_hi_x, a_hi_y);
        scan(b, b_lo_x, b_lo_y, b_hi_x, b_hi_y);
        if (!sane) return true;  // cannot be judged: report a collision
        const double threshold = min_area > 0.0 ? min_area * kScale * kScale : 0.0;
        if (a_lo_x > a_hi_x || b_lo_x > b_hi_x) return false;  // one side has no point
        const double w = static_cast<double>(std::min(a_hi_x, b_hi_x)) -
                         static_cast<double>(std::max(a_lo_x, b_lo_x));
        const double h = static_cast<double>(std::min(a_hi_y, b_hi_y)) -
                         static_cast<double>(std::max(a_lo_y, b_lo_y));
        if (w <= 0.0 || h <= 0.0 || w * h <= threshold) return false;
        // Close neighbours whose outlines stay apart are the common case in a dense layout;
        // an exact edge test settles them far cheaper than a Boolean run.
        if (provably_apart(a, IntBox{a_lo_x, a_lo_y, a_hi_x, a_hi_y}, b,
                           IntBox{b_lo_x, b_lo_y, b_hi_x, b_hi_y})) {
            return false;
        }

        cl::Clipper clipper;
        // The intersection lies inside the common box, and a ring whose own box misses that
        // box cannot wind around any point of it: leaving such rings out is exact and saves
        // the Boolean run their edges. Degenerate paths are refused by AddPaths; a side
        // without any ring left cannot overlap.
        const IntBox common{std::max(a_lo_x, b_lo_x), std::max(a_lo_y, b_lo_y),
                            std::min(a_hi_x, b_hi_x), std::min(a_hi_y, b_hi_y)};
        if (!add_rings_near(clipper, a, common, cl::ptSubject)) return false;
        if (!add_rings_near(clipper, b, common, cl::ptClip)) return false;
        cl::Paths solution;
        if (!clipper.Execute(cl::ctIntersection, solution, cl::pftNonZero, cl::pftNonZero)) {
            return true;
        }
        // Pieces of the intersection come out counter-clockwise, the holes inside them
        // clockwise: the signed sum is the common area.
        double shared = 0.0;
        for (const cl::Path& p : solution) shared += cl::Area(p);
        return std::fabs(shared) > threshold;
    } catch (...) {
        return true;
    }
}

// ---- Offset ----------------------------------------------------------------------------

// ---- Common area on a local grid -------------------------------------------------------

Result<double> common_area(const Polygon& a, const Polygon& b) {
    using R = Result<double>;
    try {
        auto finite = [](const Polygon& p) {
            auto ok = [](const std::vector<Vec2>& r) {
                return std::all_of(r.begin(), r.end(),
                                   [](Vec2 v) { return std::isfinite(v.x) && std::isfinite(v.y); });
            };
            return ok(p.outer) && std::all_of(p.holes.begin(), p.holes.end(), ok);
        };
        if (!finite(a) || !finite(b)) {
            return R::from_error(ErrorCode::InvalidInput, "non-finite coordinates");
        }
        if (a.outer.size() < 3 || b.outer.size() < 3) return R::from_value(0.0);
        const BBox ba = a.bbox();
        const BBox bb = b.bbox();
        const double lo_x = std::max(ba.min_x, bb.min_x), hi_x = std::min(ba.max_x, bb.max_x);
        const double lo_y = std::max(ba.min_y, bb.min_y), hi_y = std::min(ba.max_y, bb.max_y);
        if (!(hi_x > lo_x) || !(hi_y > lo_y)) return R::from_value(0.0);
        // Origin at the common box; the grid as fine as 1 nm where the coordinates allow it,
        // so that rounding cannot turn outlines that touch along a long edge into a sliver of
        // overlap (1 um rounding along 400 mm is 0.4 mm^2).
        const BBox all = ba.merged(bb);
        const double reach =
            std::max({std::fabs(all.min_x - lo_x), std::fabs(all.max_x - lo_x),
                      std::fabs(all.min_y - lo_y), std::fabs(all.max_y - lo_y), 1e-9});
        const double scale = std::min(1e6, 4.0e15 / reach);
        auto ring_to_cl = [&](const std::vector<Vec2>& ring) {
            cl::Path out;
            out.reserve(ring.size());
            for (const Vec2& v : ring) {
                out.emplace_back(static_cast<cl::cInt>(std::llround((v.x - lo_x) * scale)),
                                 static_cast<cl::cInt>(std::llround((v.y - lo_y) * scale)));
            }
            return out;
        };
        cl::Clipper clipper;
        auto add = [&](const Polygon& p, cl::PolyType type) {
            cl::Paths paths;
            paths.push_back(ring_to_cl(p.outer));
            for (const auto& h : p.holes) {
                if (h.size() >= 3) paths.push_back(ring_to_cl(h));
            }
            return clipper.AddPaths(paths, type, true);
        };
        if (!add(a, cl::ptSubject) || !add(b, cl::ptClip)) return R::from_value(0.0);
        cl::Paths solution;
        if (!clipper.Execute(cl::ctIntersection, solution, cl::pftNonZero, cl::pftNonZero)) {
            return R::from_error(ErrorCode::OperationFailed, "Clipper intersection failed");
        }
        double shared = 0.0;
        for (const cl::Path& p : solution) shared += cl::Area(p);
        return R::from_value(std::fabs(shared) / (scale * scale));
    } catch (const std::exception& e) {
        return R::from_error(ErrorCode::OperationFailed, e.what());
    }
}

namespace {

// The offset of both entry points; with `clear`, round joins keep every point at least |delta|
// from the outline.
Result<std::vector<Polygon>> offset_impl(const Polygon& polygon, double delta, JoinType join,
                                         double miter_limit, bool clear, double max_excess = 0.0) {
    try {
        if (!std::isfinite(delta)) {
            return PolygonsResult::from_error(ErrorCode::OperationFailed,
                                              "Offset distance is not a finite number");
        }
        const double delta_units = delta * kScale;
        cl::Paths paths = polygon_to_cl(polygon);
        // The offset result must stay inside the library's range as well.
        const double reach = std::fabs(delta_units) * 2.0 + 2.0;
        for (const cl::Path& p : paths) {
            for (const cl::IntPoint& q : p) {
                if (std::fabs(static_cast<double>(q.X)) + reach > static_cast<double>(kMaxCoord) ||
                    std::fabs(static_cast<double>(q.Y)) + reach > static_cast<double>(kMaxCoord)) {
                    throw std::range_error(kRangeMessage);
                }
            }
        }
        cl::JoinType jt = cl::jtRound;
        switch (static_cast<std::int32_t>(join)) {
            case 0:
                jt = cl::jtSquare;
                break;
            case 2:
                jt = cl::jtMiter;
                break;
            default:
                jt = cl::jtRound;
                break;
        }
        // An arc tolerance <= 0 means a fixed 0.25 units to this library, not an automatic
        // value; use the automatic precision of the newer library generation instead.
        double arc_tolerance = std::max(0.25, std::fabs(delta_units) / 500.0);
        // A clearance may reach further than asked for fewer vertices: the reach beyond |delta|
        // is the tolerance plus one unit.
        if (clear && std::isfinite(max_excess) && max_excess * kScale - 1.0 > arc_tolerance) {
            arc_tolerance = max_excess * kScale - 1.0;
        }
        // Round joins place their vertices on the arc, so every chord between them cuts inside
        // it (by up to the tolerance; the plain offset accepts that). The library rounds each
        // join's step count, so one chord of a join may span up to 1.5 steps and cut in by 2.25
        // times its step tolerance; vertices are also rounded to the integer grid (up to 0.71
        // units). Flattening at 0.4 of the tolerance and reaching the tolerance plus one unit
        // further keeps every point of the result at least |delta| from the outline, so a spacing
        // or clearance made this way is never short.
        double reach_units = delta_units;
        double step_tolerance = arc_tolerance;
        if (clear && jt == cl::jtRound && delta_units != 0.0) {
            reach_units += std::copysign(arc_tolerance + 1.0, delta_units);
            step_tolerance = 0.4 * arc_tolerance;
        }
        cl::ClipperOffset offsetter(miter_limit, step_tolerance);
        offsetter.AddPaths(paths, jt, cl::etClosedPolygon);
        cl::PolyTree tree;
        offsetter.Execute(tree, reach_units);
        return PolygonsResult::from_value(from_tree(tree));
    } catch (const std::exception& e) {
        return PolygonsResult::from_error(ErrorCode::OperationFailed, e.what());
    }
}

}  // namespace

Result<std::vector<Polygon>> offset(const Polygon& polygon, double delta, JoinType join,
                                    double miter_limit) {
    return offset_impl(polygon, delta, join, miter_limit, false);
}

Result<std::vector<Polygon>> offset_clear(const Polygon& polygon, double delta, double max_excess) {
    return offset_impl(polygon, delta, JoinType::Round, 2.0, true, max_excess);
}

// ---- Simplify --------------------------------------------------------------------------

Result<Polygon> simplify(const Polygon& polygon, double epsilon) {
    try {
        Paths64 paths = to_clipper_paths(polygon);
        for (const Path64& p : paths) to_cl(p);  // range check only
        const double eps_units = epsilon * kScale;
        for (Path64& p : paths) p = simplify_open_path(p, eps_units);
        std::vector<Polygon> polys = from_clipper_paths(paths);
        if (polys.empty()) {
            return Result<Polygon>::from_error(ErrorCode::OperationFailed,
                                               "Simplification resulted in empty polygon");
        }
        std::size_t best = 0;
        double best_area = polys[0].area();
        for (std::size_t i = 1; i < polys.size(); ++i) {
            const double a = polys[i].area();
            if (a > best_area) {
                best = i;
                best_area = a;
            }
        }
        return Result<Polygon>::from_value(std::move(polys[best]));
    } catch (const std::exception& e) {
        return Result<Polygon>::from_error(ErrorCode::OperationFailed, e.what());
    }
}

// ---- Minkowski difference --------------------------------------------------------------

namespace {

// Quads per union step of minkowski_diff. The library's own difference unites every quad at
// once; two outlines of a hundred vertices each give ten thousand heavily overlapping quads,
// whose single union takes seconds and cannot be interrupted. Blocks of this many quads are
// united one at a time (the crossings counted per block, not across all of them), so a stop is
// seen between two blocks, and the total work is smaller too.
constexpr std::size_t kQuadsPerBlock = 1024;

bool unite_nonzero(const cl::Paths& in, cl::Paths& out) {
    cl::Clipper c;
    c.AddPaths(in, cl::ptSubject, true);
    return c.Execute(cl::ctUnion, out, cl::pftNonZero, cl::pftNonZero);
}

}  // namespace

Result<Paths64> minkowski_diff(const Path64& moving, const Path64& fixed,
                               const std::function<bool()>& stop) {
    auto stopped = [&] { return stop && stop(); };
    auto cancelled = [] {
        return Result<Paths64>::from_error(ErrorCode::Cancelled, "Minkowski difference stopped");
    };
    try {
        // Every fixed vertex minus every moving vertex must stay inside the library's range.
        auto reach = [](const Path64& path) {
            double r = 0.0;
            for (const Point64& p : path) {
                r = std::max(
                    {r, std::fabs(static_cast<double>(p.x)), std::fabs(static_cast<double>(p.y))});
            }
            return r;
        };
        if (reach(moving) + reach(fixed) > static_cast<double>(kMaxCoord)) {
            throw std::range_error(kRangeMessage);
        }
        const cl::Path pattern = to_cl(moving);
        const cl::Path path = to_cl(fixed);
        const std::size_t n = path.size();
        const std::size_t m = pattern.size();
        if (n == 0 || m == 0) return Result<Paths64>::from_value({});
        // The library's quads: for every edge of `path` and every edge of `pattern`, the
        // quadrilateral swept by path[i] - pattern[j], each turned counter-clockwise so that
        // the non-zero union is the plain union.
        auto at = [&](std::size_t i, std::size_t j) {
            const cl::IntPoint& a = path[i % n];
            const cl::IntPoint& b = pattern[j % m];
            return cl::IntPoint(a.X - b.X, a.Y - b.Y);
        };
        const std::size_t rows = std::max<std::size_t>(1, kQuadsPerBlock / m);
        std::vector<cl::Paths> blocks;
        for (std::size_t i0 = 0; i0 < n; i0 += rows) {
            if (stopped()) return cancelled();
            cl::Paths quads;
            quads.reserve(rows * m);
            for (std::size_t i = i0; i < std::min(n, i0 + rows); ++i) {
                for (std::size_t j = 0; j < m; ++j) {
                    cl::Path quad{at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)};
                    if (!cl::Orientation(quad)) cl::ReversePath(quad);
                    quads.push_back(std::move(quad));
                }
            }
            cl::Paths united;
            if (!unite_nonzero(quads, united)) {
                return Result<Paths64>::from_error(ErrorCode::OperationFailed,
                                                   "Minkowski difference union failed");
            }
            blocks.push_back(std::move(united));
        }
        // Each block's union counts 1 inside and 0 outside (outer rings counter-clockwise,
        // loops clockwise), so blocks unite pairwise under the non-zero rule as plain sets.
        while (blocks.size() > 1) {
            std::vector<cl::Paths> next;
            for (std::size_t k = 0; k < blocks.size(); k += 2) {
                if (k + 1 == blocks.size()) {
                    next.push_back(std::move(blocks[k]));
                    continue;
                }
                if (stopped()) return cancelled();
                cl::Paths both = std::move(blocks[k]);
                both.insert(both.end(), blocks[k + 1].begin(), blocks[k + 1].end());
                cl::Paths united;
                if (!unite_nonzero(both, united)) {
                    return Result<Paths64>::from_error(ErrorCode::OperationFailed,
                                                       "Minkowski difference union failed");
                }
                next.push_back(std::move(united));
            }
            blocks = std::move(next);
        }
        Paths64 out;
        out.reserve(blocks.front().size());
        for (const cl::Path& p : blocks.front()) out.push_back(from_cl(p));
        return Result<Paths64>::from_value(std::move(out));
    } catch (const std::exception& e) {
        return Result<Paths64>::from_error(ErrorCode::OperationFailed, e.what());
    }
}

}  // namespace tarsk::polybool

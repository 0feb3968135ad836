#include "tarsk/import/outline_chaining.hpp"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <unordered_map>

#include "tarsk/kernel.hpp"

namespace tarsk::import {

using tarsk::BulgeVertex;
using tarsk::kTwoPi;
using tarsk::Vec2;

namespace {

// Number of chords for a sweep: ceil(sweep / (2 h)) with h = sqrt(2 t / r), at least `minimum`
// and at most kMaxArcPoints. A tolerance that is not a positive number makes the step angle
// zero, which means the minimum, not a division by zero.
std::size_t chord_count(double abs_sweep, double radius, double tolerance, std::size_t minimum) {
    if (!(tolerance > 0.0) || !std::isfinite(tolerance)) return minimum;
    const double half_step = std::sqrt(2.0 * tolerance / std::max(radius, 1e-9));
    const double raw = std::ceil(abs_sweep / (2.0 * half_step));
    if (!(raw >= static_cast<double>(minimum))) return minimum;  // also NaN
    if (raw >= static_cast<double>(kMaxArcPoints)) return kMaxArcPoints;
    return static_cast<std::size_t>(raw);
}

// Grid cell of a coordinate at the join distance, a whole number held in a double. Beyond
// 2^53 cells (about 9e12 mm) a double cannot hold two coordinates closer than the join distance
// and still apart, so a cell out there holds one coordinate, and a neighbour step that rounds
// back to the cell itself loses nothing. Cells are never clamped together: far-out drawings
// would pile every end point into one cell and make chaining quadratic.
double cell_of(double v) { return std::floor(v / 0.001) + 0.0; }  // + 0.0: no negative zero

std::uint64_t cell_key(double cx, double cy) {
    const auto ux = std::bit_cast<std::uint64_t>(cx);
    const auto uy = std::bit_cast<std::uint64_t>(cy);
    std::uint64_t h = ux * 0x9E3779B97F4A7C15ULL;
    h ^= uy + 0x7F4A7C159E3779B9ULL + (h << 6) + (h >> 2);
    return h;
}

// Two segments along one path: the same ends either way round and, for arcs, the same arc
// run the same way between them.
bool same_path(const ContourSegment& a, const ContourSegment& b) {
    if (a.is_arc != b.is_arc) return false;
    const bool forward = same_point(a.start, b.start) && same_point(a.end, b.end);
    const bool backward = same_point(a.start, b.end) && same_point(a.end, b.start);
    if (!a.is_arc) return forward || backward;
    if (!same_point(a.center, b.center) || !(std::fabs(a.radius - b.radius) < 1e-3)) return false;
    return (forward && a.ccw == b.ccw) || (backward && a.ccw != b.ccw);
}

// Calls f with the key of every distinct cell within one cell of p.
template <class F>
void for_each_near_cell(Vec2 p, F&& f) {
    const double cx = cell_of(p.x);
    const double cy = cell_of(p.y);
    for (int dx = -1; dx <= 1; ++dx) {
        const double nx = cx + dx;
        if (dx != 0 && nx == cx) continue;  // far out: the cell is its own neighbour
        for (int dy = -1; dy <= 1; ++dy) {
            const double ny = cy + dy;
            if (dy != 0 && ny == cy) continue;
            f(cell_key(nx, ny));
        }
    }
}

// Positions in a list of segments by the cell of each segment's start point.
class StartIndex {
  public:
    void add(const ContourLoop& list, std::size_t pos) {
        const Vec2 p = list[pos].start;
        cells_[cell_key(cell_of(p.x), cell_of(p.y))].push_back(pos);
    }
    // Calls f with every position recorded near p (some may no longer start there).
    template <class F>
    void near(Vec2 p, F&& f) const {
        for_each_near_cell(p, [&](std::uint64_t key) {
            const auto it = cells_.find(key);
            if (it == cells_.end()) return;
            for (const std::size_t pos : it->second) f(pos);
        });
    }

  private:
    std::unordered_map<std::uint64_t, std::vector<std::size_t>> cells_;
};

// Cuts a closed chain into the rings it runs round, each closing where it began: a chain that
// ran along a segment and later along that segment's spare copy went round what two outlines
// bound (a title block inside its frame) as one ring. Each segment closes the ring that starts
// at the latest segment still open from its end point.
void split_into_rings(ContourLoop& chain, std::vector<ContourLoop>& loops) {
    ContourLoop stack;
    StartIndex starts;
    for (ContourSegment& s : chain) {
        stack.push_back(std::move(s));
        starts.add(stack, stack.size() - 1);
        const Vec2 end = stack.back().end;
        std::size_t k = stack.size();
        starts.near(end, [&](std::size_t pos) {
            if (pos < stack.size() && (k == stack.size() || pos > k) &&
                same_point(stack[pos].start, end))
                k = pos;
        });
        if (k == stack.size()) continue;
        ContourLoop ring(std::make_move_iterator(stack.begin() + static_cast<std::ptrdiff_t>(k)),
                         std::make_move_iterator(stack.end()));
        stack.resize(k);
        if (ring.size() >= 2) loops.push_back(std::move(ring));
    }
}

ContourSegment reversed_segment(const ContourSegment& s) {
    ContourSegment r = s;
    std::swap(r.start, r.end);
    if (r.is_arc) {
        std::swap(r.start_angle, r.end_angle);
        r.ccw = !r.ccw;
    }
    return r;
}

// Index of segment end points in cells of the join distance. An entry is
// segment * 2 + (0 for its start, 1 for its end).
class EndpointGrid {
  public:
    explicit EndpointGrid(const std::vector<ContourSegment>& segments) : segments_(segments) {
        cells_.reserve(segments.size() * 2);
        for (std::size_t i = 0; i < segments.size(); ++i) {
            add(segments[i].start, static_cast<std::uint64_t>(i) * 2);
            add(segments[i].end, static_cast<std::uint64_t>(i) * 2 + 1);
        }
    }

    // The lowest-numbered untaken segment with an end at p, and whether it touches p with its
    // end only (then it is appended reversed). Entries of taken segments are dropped on the way.
    bool find(Vec2 p, const std::vector<char>& taken, std::size_t& index, bool& by_end) {
        std::uint64_t best = std::numeric_limits<std::uint64_t>::max();
        for_each_near_cell(p, [&](std::uint64_t key) {
            auto it = cells_.find(key);
            if (it == cells_.end()) return;
            auto& entries = it->second;
            std::size_t kept = 0;
            for (std::size_t k = 0; k < entries.size(); ++k) {
                const std::uint64_t e = entries[k];
                const std::size_t seg = static_cast<std::size_t>(e / 2);
                if (taken[seg]) continue;
                entries[kept++] = e;
                const Vec2 q = (e & 1) ? segments_[seg].end : segments_[seg].start;
                // Ordering by entry number puts a segment's start before its end.
                if (e < best && same_point(p, q)) best = e;
            }
            entries.resize(kept);
        });
        if (best == std::numeric_limits<std::uint64_t>::max()) return false;
        index = static_cast<std::size_t>(best / 2);
        by_end = (best & 1) != 0;
        return true;
    }

  private:
    void add(Vec2 p, std::uint64_t entry) {
        cells_[cell_key(cell_of(p.x), cell_of(p.y))].push_back(entry);
    }

    const std::vector<ContourSegment>& segments_;
    std::unordered_map<std::uint64_t, std::vector<std::uint64_t>> cells_;
};

}  // namespace

bool same_point(Vec2 a, Vec2 b) {
    const double dx = a.x - b.x;
    const double dy = a.y - b.y;
    return dx * dx + dy * dy < kSamePointDistanceSq;
}

std::vector<Vec2> tessellate_circle(double cx, double cy, double radius, double tolerance) {
    const std::size_t n = chord_count(kTwoPi, radius, tolerance, 16);
    std::vector<Vec2> out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double a = kTwoPi * static_cast<double>(i) / static_cast<double>(n);
        out.push_back({cx + radius * std::cos(a), cy + radius * std::sin(a)});
    }
    return out;
}

std::vector<Vec2> tessellate_arc(const ContourSegment& segment, double tolerance) {
    double sweep = segment.end_angle - segment.start_angle;
    if (segment.ccw && sweep <= 0.0) sweep += kTwoPi;
    if (!segment.ccw && sweep >= 0.0) sweep -= kTwoPi;
    if (!std::isfinite(sweep)) sweep = 0.0;
    const std::size_t n = chord_count(std::fabs(sweep), segment.radius, tolerance, 4);
    std::vector<Vec2> out;
    out.reserve(n);
    for (std::size_t i = 1; i <= n; ++i) {
        const double a =
            segment.start_angle + static_cast<double>(i) * sweep / static_cast<double>(n);
        out.push_back({segment.center.x + segment.radius * std::cos(a),
                       segment.center.y + segment.radius * std::sin(a)});
    }
    return out;
}

std::vector<ContourLoop> chain_segments_into_loops(const std::vector<ContourSegment>& segments,
                                                   std::size_t* open_chains, std::size_t spare_from,
                                                   std::size_t* spares_used) {
    std::vector<ContourLoop> loops;
    std::size_t open = 0;
    std::size_t spares = 0;
    std::vector<char> taken(segments.size(), 0);
    EndpointGrid grid(segments);
    const std::size_t starts = std::min(spare_from, segments.size());
    std::size_t next_start = 0;
    while (true) {
        while (next_start < starts && taken[next_start]) ++next_start;
        if (next_start >= starts) break;
        ContourLoop chain;
        chain.push_back(segments[next_start]);
        taken[next_start] = 1;
        const Vec2 chain_start = chain.front().start;
        Vec2 open_end = chain.front().end;
        std::size_t index = 0;
        bool by_end = false;
        std::size_t chain_spares = 0;
        bool rerun = false;  // a spare ran the chain along one of its own segments again
        StartIndex own;
        std::size_t indexed = 0;  // chain segments recorded in `own`
        while (grid.find(open_end, taken, index, by_end)) {
            // A spare stands in for a segment another chain took; it never carries a chain
            // on from its start round a second time.
            if (index >= spare_from && chain.size() >= 2 && same_point(chain_start, open_end))
                break;
            taken[index] = 1;
            if (index >= spare_from) {
                ++chain_spares;
                if (!rerun) {
                    // The chain's own segments by start point, from its first spare on: a
                    // segment along the spare starts at one of the spare's ends.
                    for (; indexed < chain.size(); ++indexed) own.add(chain, indexed);
                    const ContourSegment& spare = segments[index];
                    for (const Vec2 end : {spare.start, spare.end}) {
                        own.near(end, [&](std::size_t pos) {
                            rerun = rerun || same_path(chain[pos], spare);
                        });
                    }
                }
            }
            chain.push_back(by_end ? reversed_segment(segments[index]) : segments[index]);
            open_end = chain.back().end;
            if (indexed > 0 && !rerun) own.add(chain, indexed++);
        }
        if (chain.size() >= 2 && same_point(chain_start, open_end)) {
            if (rerun) {
                split_into_rings(chain, loops);
            } else {
                loops.push_back(std::move(chain));
            }
            spares += chain_spares;
        } else {
            ++open;
        }
    }
    if (open_chains != nullptr) *open_chains = open;
    if (spares_used != nullptr) *spares_used = spares;
    return loops;
}

std::vector<Vec2> loop_to_points(const ContourLoop& loop, double tolerance) {
    std::vector<Vec2> points;
    auto append = [&points](Vec2 p) {
        if (points.empty() || !same_point(points.back(), p)) points.push_back(p);
    };
    for (const ContourSegment& s : loop) {
        append(s.start);
        if (s.is_arc) {
            for (const Vec2& p : tessellate_arc(s, tolerance)) append(p);
        }
        // An outline this large is rejected by the caller; stop growing it.
        if (points.size() > kMaxOutlinePoints) return {};
    }
    if (points.size() >= 2 && same_point(points.back(), points.front())) points.pop_back();
    return points;
}

std::vector<BulgeVertex> segments_to_bulge_contour(const ContourLoop& loop, double scale) {
    std::vector<BulgeVertex> out;
    out.reserve(loop.size());
    for (const ContourSegment& s : loop) {
        double bulge = 0.0;
        if (s.is_arc) {
            const double d = s.end_angle - s.start_angle;
            if (s.ccw) {
                bulge = std::tan(std::fabs(d <= 0.0 ? d + kTwoPi : d) / 4.0);
            } else {
                bulge = -std::tan(std::fabs(d >= 0.0 ? d - kTwoPi : d) / 4.0);
            }
        }
        out.push_back({s.start.x * scale, s.start.y * scale, bulge});
    }
    return out;
}

std::vector<BulgeVertex> lwpolyline_bulge_vertices(
    const std::vector<Dravik::LwPolylineVertex>& vertices) {
    std::vector<BulgeVertex> out;
    out.reserve(vertices.size());
    for (const auto& v : vertices) out.push_back({v.x, v.y, v.bulge});
    return out;
}

std::vector<BulgeVertex> reverse_bulge_outline(const std::vector<BulgeVertex>& outline) {
    const std::size_t n = outline.size();
    std::vector<BulgeVertex> out;
    out.reserve(n);
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t i = n - 1 - k;
        const std::size_t before = (i + n - 1) % n;
        out.push_back({outline[i].x, outline[i].y, -outline[before].bulge});
    }
    return out;
}

double bulge_signed_area(const std::vector<BulgeVertex>& outline) {
    const std::size_t n = outline.size();
    if (n == 0) return 0.0;
    // About the first vertex: products of coordinates far from the origin would swamp the
    // area of a small outline in rounding.
    const double ox = outline[0].x, oy = outline[0].y;
    double area = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const BulgeVertex& a = outline[i];
        const BulgeVertex& b = outline[(i + 1) % n];
        area += 0.5 * ((a.x - ox) * (b.y - oy) - (b.x - ox) * (a.y - oy));
        if (a.bulge == 0.0 || !std::isfinite(a.bulge)) continue;
        // The circular segment between the chord and the arc: r^2 / 2 (theta - sin theta),
        // on the left of the chord for a counter-clockwise arc.
        const double chord = std::hypot(b.x - a.x, b.y - a.y);
        if (!(chord > 0.0)) continue;
        const double theta = 4.0 * std::atan(std::fabs(a.bulge));
        const double r = chord / (2.0 * std::sin(theta / 2.0));
        const double segment = 0.5 * r * r * (theta - std::sin(theta));
        area += a.bulge > 0.0 ? segment : -segment;
    }
    return area;
}

std::array<double, 4> points_bounds(const std::vector<Vec2>& points) {
    std::array<double, 4> b{DBL_MAX, DBL_MAX, -DBL_MAX, -DBL_MAX};
    for (const Vec2& p : points) {
        b[0] = std::min(b[0], p.x);
        b[1] = std::min(b[1], p.y);
        b[2] = std::max(b[2], p.x);
        b[3] = std::max(b[3], p.y);
    }
    return b;
}

Vec2 points_centroid(const std::vector<Vec2>& points) {
    if (points.empty()) return {};
    Vec2 sum;
    for (const Vec2& p : points) sum += p;
    return sum / static_cast<double>(points.size());
}

double loop_signed_area(const std::vector<Vec2>& ring) {
    const std::size_t n = ring.size();
    if (n < 3) return 0.0;
    // About the first point, as bulge_signed_area.
    const Vec2 o = ring[0];
    double twice = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const Vec2 a = ring[i] - o;
        const Vec2 b = ring[(i + 1) % n] - o;
        twice += a.x * b.y - b.x * a.y;
    }
    return 0.5 * twice;
}

bool point_in_contour(Vec2 point, const std::vector<Vec2>& ring) {
    const std::size_t n = ring.size();
    bool inside = false;
    for (std::size_t i = 0; i < n; ++i) {
        const Vec2& a = ring[i];
        const Vec2& b = ring[(i + 1) % n];
        const double lo = std::min(a.y, b.y);
        const double hi = std::max(a.y, b.y);
        if (!(point.y >= lo && point.y < hi)) continue;
        const double x = a.x + (point.y - a.y) / (b.y - a.y) * (b.x - a.x);
        if (point.x < x) inside = !inside;
    }
    return inside;
}

Vec2 interior_point(const std::vector<Vec2>& ring) {
    const std::size_t n = ring.size();
    if (n < 3) return points_centroid(ring);
    double min_y = DBL_MAX;
    double max_y = -DBL_MAX;
    for (const Vec2& p : ring) {
        min_y = std::min(min_y, p.y);
        max_y = std::max(max_y, p.y);
    }
    // A scan line halfway between the two vertex heights around the middle meets no vertex,
    // so every crossing is a proper crossing of one edge.
    const double mid = min_y + (max_y - min_y) * 0.5;
    double below = -DBL_MAX;
    double above = DBL_MAX;
    for (const Vec2& p : ring) {
        if (p.y <= mid)
            below = std::max(below, p.y);
        else
            above = std::min(above, p.y);
    }
    if (!(above < DBL_MAX) || !(below > -DBL_MAX)) return points_centroid(ring);
    const double y = below + (above - below) * 0.5;
    if (!(y > below && y < above)) return points_centroid(ring);
    std::vector<double> xs;
    for (std::size_t i = 0; i < n; ++i) {
        const Vec2& a = ring[i];
        const Vec2& b = ring[(i + 1) % n];
        if ((a.y < y) != (b.y < y)) xs.push_back(a.x + (y - a.y) / (b.y - a.y) * (b.x - a.x));
    }
    std::sort(xs.begin(), xs.end());
    double best_width = -1.0;
    Vec2 best = points_centroid(ring);
    for (std::size_t i = 0; i + 1 < xs.size(); i += 2) {
        const double w = xs[i + 1] - xs[i];
        if (w > best_width) {
            best_width = w;
            best = {xs[i] + w * 0.5, y};
        }
    }
    return best;
}

}  // namespace tarsk::import

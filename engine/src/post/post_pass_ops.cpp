#include "post/post_pass_ops.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>
#include <set>

#include "greedy/locked_placements.hpp"
#include "post/post_pass_cache.hpp"
#include "post/post_pass_scene.hpp"
#include "prepare/rotation_candidates.hpp"
#include "run/run_model.hpp"
#include "tarsk/assert.hpp"
#include "tarsk/convex_decomposition.hpp"
#include "tarsk/kernel.hpp"
#include "tarsk/nfp/convex_nfp.hpp"
#include "tarsk/nfp/decomposition_nfp.hpp"
#include "tarsk/nfp/nfp_stop.hpp"
#include "tarsk/placement/deep_cover.hpp"
#include "tarsk/polybool.hpp"
#include "tarsk/primitives.hpp"

namespace tarsk::nestengine {
namespace {

constexpr double kBoxSlack = 1e-6;

bool box_finite(const BBox& b) {
    return std::isfinite(b.min_x) && std::isfinite(b.min_y) && std::isfinite(b.max_x) &&
           std::isfinite(b.max_y);
}

bool collides_impl(const Polygon& candidate, const std::vector<Polygon>& placed, std::size_t skip,
                   const Polygon& sheet_outline, const std::vector<Polygon>& obstacles) {
    const BBox c = candidate.bbox();
    if (detail::box_outside(c, sheet_outline.bbox()) || !detail::ring_finite(candidate.outer)) {
        return true;
    }
    for (std::size_t i = 0; i < placed.size(); ++i) {
        if (i != skip && placement::polygons_collide(candidate, placed[i])) return true;
    }
    for (const Polygon& o : obstacles) {
        if (placement::polygons_collide(candidate, o)) return true;
    }
    return false;
}

bool contains_angle(const std::vector<double>& angles, double a) {
    return std::any_of(angles.begin(), angles.end(),
                       [a](double b) { return std::fabs(wrap_angle(b - a)) <= 1e-9; });
}

}  // namespace

namespace detail {

bool ring_finite(const std::vector<Vec2>& ring) {
    return std::all_of(ring.begin(), ring.end(),
                       [](Vec2 p) { return std::isfinite(p.x) && std::isfinite(p.y); });
}

bool box_outside(const BBox& c, const BBox& s) {
    if (!box_finite(c)) return true;
    return s.min_x - kBoxSlack > c.min_x || s.min_y - kBoxSlack > c.min_y ||
           c.max_x > s.max_x + kBoxSlack || c.max_y > s.max_y + kBoxSlack;
}

PassScene::PassScene(const Polygon& sheet_outline, const std::vector<Polygon>& fixed_obstacles,
                     PostPassCache& cache)
    : cache_(&cache), sheet_box_(sheet_outline.bbox()), layout_(sheet_box_) {
    for (const Polygon& o : fixed_obstacles) {
        if (o.outer.empty()) continue;
        layout_.add(o, placement::HazardKind::Obstacle);
        ++fixed_;
    }
    runs_.resize(layout_.size());
}

bool PassScene::work_savers() const { return cache_->work_savers(); }

namespace {

bool same_pass_outline(const Polygon& a, const Polygon& b) {
    return a.outer == b.outer && a.holes == b.holes;
}

// About this many cells in the cover raster: fine enough to refuse most overlapping positions,
// coarse enough that a translation raster over the envelope costs microseconds.
constexpr double kRasterCells = 65536.0;

}  // namespace

void PassScene::start_raster() {
    raster_started_ = true;
    BBox env;
    for (std::size_t k = fixed_; k < layout_.size(); ++k) env = env.merged(layout_.hazard(k).box);
    if (env.is_empty() || !is_finite(env)) return;
    const double cell = std::max(0.25, std::sqrt(env.area() / kRasterCells));
    const BBox area(
        std::max(sheet_box_.min_x, env.min_x - cell), std::max(sheet_box_.min_y, env.min_y - cell),
        std::min(sheet_box_.max_x, env.max_x + cell), std::min(sheet_box_.max_y, env.max_y + cell));
    cover_.init(area, cell);
    for (std::size_t k = 0; k < layout_.size(); ++k) take(k);
}

void PassScene::lift(std::size_t k) const {
    if (k == lifted_) return;
    if (lifted_ < runs_.size()) {
        if (detached_) {
            // A detached outline's cells are worked out only now, once for all its moves.
            runs_[lifted_].clear();
            cover_.runs_of(layout_.hazard(lifted_).shape, runs_[lifted_]);
            cover_.add(runs_[lifted_]);
        } else {
            cover_.unhide(runs_[lifted_]);
        }
    }
    lifted_ = placement::Layout::npos;
    detached_ = false;
    if (k < runs_.size()) {
        cover_.hide(runs_[k]);
        lifted_ = k;
    }
}

void PassScene::forget(std::size_t k) {
    if (k >= runs_.size()) return;
    if (k == lifted_) {
        // The lifted outline leaves the counts until it is put back: a part that moves
        // several times while lifted is rasterised and counted once more, when the scene
        // turns to another.
        if (!detached_) {
            cover_.unhide(runs_[k]);
            cover_.remove(runs_[k]);
            detached_ = true;
        }
    } else {
        const bool hidden = lifted_ < runs_.size() && !detached_;
        if (hidden) cover_.unhide(runs_[lifted_]);
        cover_.remove(runs_[k]);
        if (hidden) cover_.hide(runs_[lifted_]);
    }
    runs_[k].clear();
}

void PassScene::take(std::size_t k) {
    if (k >= runs_.size()) return;
    runs_[k].clear();
    if (k == lifted_) {
        detached_ = true;  // its cells are worked out and counted when it is put back (lift)
        return;
    }
    if (!cover_.active()) return;
    cover_.runs_of(layout_.hazard(k).shape, runs_[k]);
    // Adding cells keeps the lifted outline's hidden: the added outline counts them.
    cover_.add(runs_[k]);
}

void PassScene::set_placed(std::vector<Polygon> outlines) {
    lift(placement::Layout::npos);
    // Outlines that did not change keep their hazard (and raster cells).
    const std::size_t keep = std::min(size(), outlines.size());
    for (std::size_t i = 0; i < keep; ++i) {
        if (!same_pass_outline(outline(i), outlines[i])) replace(i, std::move(outlines[i]));
    }
    while (size() > outlines.size()) {
        forget(layout_.size() - 1);
        layout_.remove(layout_.size() - 1);
        runs_.pop_back();
    }
    for (std::size_t i = keep; i < outlines.size(); ++i) append(std::move(outlines[i]));
    if (!raster_started_) start_raster();
}

bool PassScene::holds(const std::vector<Polygon>& outlines) const {
    if (outlines.size() != size()) return false;
    for (std::size_t i = 0; i < outlines.size(); ++i) {
        if (!same_pass_outline(outline(i), outlines[i])) return false;
    }
    return true;
}

void PassScene::replace(std::size_t i, Polygon outline) {
    const std::size_t k = fixed_ + i;
    if (k >= layout_.size()) return;
    forget(k);
    layout_.replace(k, std::move(outline));
    take(k);
}

void PassScene::append(Polygon outline) {
    lift(placement::Layout::npos);
    layout_.add(std::move(outline), placement::HazardKind::Placed, size());
    runs_.emplace_back();
    take(layout_.size() - 1);
}

const CoverRaster& PassScene::cover_without(std::size_t skip) const {
    lift(skip == kNoSkip ? placement::Layout::npos : fixed_ + skip);
    return cover_;
}

bool PassScene::raster_refuses(const std::vector<Vec2>& core, Vec2 shift, std::size_t skip) const {
    if (!cover_.active() || core.empty() || !work_savers()) return false;
    const CoverRaster& cover = cover_without(skip);
    // The cell of each point by truncation (the same as the floor on the raster, where the
    // coordinates are not negative), with the shift and origin taken together once: a cell's
    // margin holds far more than the rounding this moves a point by.
    const double inv = 1.0 / cover.cell();
    const double sx = shift.x - cover.origin().x, sy = shift.y - cover.origin().y;
    for (const Vec2& c : core) {
        const double fx = (c.x + sx) * inv, fy = (c.y + sy) * inv;
        if (!(fx >= 0.0) || !(fy >= 0.0) || !(fx < 4e9) || !(fy < 4e9)) continue;
        if (cover.covered(static_cast<std::int64_t>(fx), static_cast<std::int64_t>(fy))) {
            return true;
        }
    }
    return false;
}

const ShapeProbes& PassScene::probes(std::uint32_t part, double angle, const Polygon& shape) {
    const std::pair<std::uint32_t, std::uint64_t> key{part, std::bit_cast<std::uint64_t>(angle)};
    auto it = probes_.find(key);
    if (it == probes_.end()) it = probes_.emplace(key, *cache_->probes(shape)).first;
    return it->second;
}

const ShapeProbes& PassScene::raster_probes(std::uint32_t part, double angle,
                                            const Polygon& shape) {
    probes(part, angle, shape);
    ShapeProbes& p = probes_.find({part, std::bit_cast<std::uint64_t>(angle)})->second;
    if (!p.raster_ready) {
        p.raster_ready = true;
        p.lattice = TranslationRaster::lattice(cover_, shape, 24);
        p.block = TranslationRaster::block(cover_, shape);
        // Lattice points inside the block refuse nothing the block does not.
        const LatticeBlock& b = p.block;
        std::erase_if(p.lattice, [&b](const std::pair<std::int32_t, std::int32_t>& uv) {
            return uv.first >= b.u0 && uv.first < b.u0 + b.w && uv.second >= b.v0 &&
                   uv.second < b.v0 + b.h;
        });
    }
    return p;
}

// Up to `limit` points just inside the outline, one near the middle of each of its longest
// edges, at least 2 kDeepProbe from every edge: with them the deep-point proof also settles
// positions that push a part a little way into a neighbour (a slide's test near contact).
std::vector<Vec2> rim_points(const Polygon& shape, std::size_t limit) {
    std::vector<Vec2> out;
    const std::vector<Vec2>& ring = shape.outer;
    const std::size_t n = ring.size();
    if (!shape.holes.empty() || n < 3 || !ring_finite(ring)) return out;
    const double inset = 3.0 * placement::kDeepProbe;
    std::vector<std::pair<double, std::size_t>> edges;
    for (std::size_t k = 0; k < n; ++k) {
        const double len = (ring[(k + 1) % n] - ring[k]).length();
        if (len > 4.0 * inset) edges.emplace_back(len, k);
    }
    std::stable_sort(edges.begin(), edges.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& [len, k] : edges) {
        if (out.size() >= limit) break;
        const Vec2 a = ring[k], b = ring[(k + 1) % n];
        const Vec2 mid = (a + b) * 0.5;
        const Vec2 normal{-(b.y - a.y) / len * inset, (b.x - a.x) / len * inset};
        for (const Vec2 p : {mid + normal, mid - normal}) {
            if (!point_in_ring(p, ring.data(), n)) continue;
            const double clear = 2.0 * placement::kDeepProbe;
            if (ring_distance_sq(p, ring.data(), n) >= clear * clear) {
                out.push_back(p);
            }
            break;
        }
    }
    return out;
}

ShapePieces shape_pieces(const Polygon& shape) {
    ShapePieces out;
    if (shape.outer.size() < 3 || !is_finite(shape)) return out;
    const auto cut = convex_decomposition(shape, ConvexDecompositionOptions{});
    if (!cut.is_ok()) return out;
    double sum = 0.0;
    for (const Polygon& piece : cut.value()) {
        if (piece.outer.size() < 3 || !piece.holes.empty()) return {};
        std::vector<Vec2> ring = piece.outer;
        double a = Polygon(ring).signed_area();
        if (a < 0.0) {
            std::reverse(ring.begin(), ring.end());
            a = -a;
        }
        sum += a;
        out.boxes.push_back(Polygon(ring).bbox());
        out.rings.push_back(std::move(ring));
    }
    // The pieces must tile the shape: the measure is trusted only then.
    const double area = std::fabs(shape.area());
    if (!(std::fabs(sum - area) <= 1e-9 * area + 1e-9)) return {};
    return out;
}

namespace {

// Area of the convex ring p (moved by `pshift`) clipped by the convex ring q (moved by
// `qshift`), both counter-clockwise (Sutherland-Hodgman against q's edges).
double convex_clip_area(const std::vector<Vec2>& p, Vec2 pshift, const std::vector<Vec2>& q,
                        Vec2 qshift) {
    // Scratch only (cleared before use, read by nothing after the call): kept per thread so
    // that the hot clip allocates nothing. Nothing in this function waits on other work, so no
    // other call can run on this thread while it holds them.
    thread_local std::vector<Vec2> cur, next;
    cur.clear();
    for (const Vec2& v : p) cur.push_back(v + pshift);
    for (std::size_t k = 0, j = q.size() - 1; k < q.size() && !cur.empty(); j = k++) {
        const Vec2 a = q[j] + qshift, b = q[k] + qshift;
        const Vec2 e = b - a;
        next.clear();
        for (std::size_t m = 0, n = cur.size() - 1; m < cur.size(); n = m++) {
            const Vec2 u = cur[n], w = cur[m];
            const double su = e.x * (u.y - a.y) - e.y * (u.x - a.x);
            const double sw = e.x * (w.y - a.y) - e.y * (w.x - a.x);
            if (sw >= 0.0) {
                if (su < 0.0) next.push_back(u + (w - u) * (su / (su - sw)));
                next.push_back(w);
            } else if (su >= 0.0) {
                next.push_back(u + (w - u) * (su / (su - sw)));
            }
        }
        std::swap(cur, next);
    }
    if (cur.size() < 3) return 0.0;
    double twice = 0.0;
    for (std::size_t m = 0, n = cur.size() - 1; m < cur.size(); n = m++) {
        twice += cur[n].x * cur[m].y - cur[m].x * cur[n].y;
    }
    return std::max(0.0, 0.5 * twice);
}

// Boxes whose interiors meet (touching boxes do not).
bool interiors_meet(const BBox& a, const BBox& b) {
    return a.min_x < b.max_x && b.min_x < a.max_x && a.min_y < b.max_y && b.min_y < a.max_y;
}

}  // namespace

double pieces_common_area(const ShapePieces& a, Vec2 shift, const ShapePieces& b, double enough) {
    if (a.empty() || b.empty()) return 0.0;
    // Local coordinates near b, so that the products stay small.
    const Vec2 ref{b.boxes.front().min_x, b.boxes.front().min_y};
    const Vec2 ashift = shift - ref, bshift = Vec2{0, 0} - ref;
    double sum = 0.0;
    for (std::size_t i = 0; i < a.rings.size(); ++i) {
        const BBox moved = moved_box(a.boxes[i], shift);
        for (std::size_t j = 0; j < b.rings.size(); ++j) {
            if (!interiors_meet(moved, b.boxes[j])) continue;
            sum += convex_clip_area(a.rings[i], ashift, b.rings[j], bshift);
            if (sum > enough) return sum;
        }
    }
    return sum;
}

void PlacedPieces::reset(const ShapePieces& p, Vec2 s) {
    pieces = &p;
    shift = s;
    all = BBox{};
    for (const BBox& b : p.boxes) all = all.merged(b);
    const std::size_t n = p.rings.size();
    if (rings.size() < n) {
        rings.resize(n);
        bands.resize(n);
    }
    ready.assign(n, 0);
}

void PlacedPieces::prepare(std::size_t i) {
    if (ready[i]) return;
    ready[i] = 1;
    const std::vector<Vec2>& src = pieces->rings[i];
    std::vector<Vec2>& ring = rings[i];
    ring.resize(src.size());
    for (std::size_t k = 0; k < src.size(); ++k) ring[k] = src[k] + shift;
    std::vector<EdgeBand>& out = bands[i];
    out.resize(ring.size());
    for (std::size_t k = 0, j = ring.size() - 1; k < ring.size(); j = k++) {
        EdgeBand& e = out[k];
        e.ex = ring[k].x - ring[j].x;
        e.ey = ring[k].y - ring[j].y;
        e.lo = HUGE_VAL;
        e.hi = -HUGE_VAL;
        for (const Vec2& v : ring) {
            const double p = e.ey * v.x - e.ex * v.y;
            e.lo = std::min(e.lo, p);
            e.hi = std::max(e.hi, p);
        }
    }
}

namespace {

// True when the line of one of the edges `bands` (of one convex ring) has the vertices of ring
// y wholly on the far side of that ring's range, touching allowed.
bool separated_by(const std::vector<EdgeBand>& bands, const std::vector<Vec2>& y) {
    for (const EdgeBand& e : bands) {
        double lo = HUGE_VAL, hi = -HUGE_VAL;
        for (const Vec2& v : y) {
            const double p = e.ey * v.x - e.ex * v.y;
            lo = std::min(lo, p);
            hi = std::max(hi, p);
            if (lo < e.hi && hi > e.lo) break;
        }
        if (lo >= e.hi || hi <= e.lo) return true;
    }
    return false;
}

}  // namespace

double pieces_shared_area(PlacedPieces& a, PlacedPieces& b, double enough, bool& apart) {
    apart = false;
    if (a.pieces == nullptr || b.pieces == nullptr || a.pieces->empty() || b.pieces->empty()) {
        return 0.0;
    }
    apart = true;
    const ShapePieces& pa = *a.pieces;
    const ShapePieces& pb = *b.pieces;
    const Vec2 shift = a.shift - b.shift;
    // A piece whose box misses the box of all the other shape's pieces meets none of them.
    const BBox& b_all = b.all;
    // Local coordinates near b for the measure, so that the products stay small.
    const Vec2 ref{pb.boxes.front().min_x, pb.boxes.front().min_y};
    const Vec2 ashift = shift - ref, bshift = Vec2{0, 0} - ref;
    double sum = 0.0;
    for (std::size_t i = 0; i < pa.rings.size(); ++i) {
        const BBox moved = moved_box(pa.boxes[i], shift);
        if (!interiors_meet(moved, b_all)) continue;
        for (std::size_t j = 0; j < pb.rings.size(); ++j) {
            if (!interiors_meet(moved, pb.boxes[j])) continue;
            a.prepare(i);
            b.prepare(j);
            if (separated_by(a.bands[i], b.rings[j]) || separated_by(b.bands[j], a.rings[i])) {
                continue;
            }
            apart = false;
            sum += convex_clip_area(pa.rings[i], ashift, pb.rings[j], bshift);
            if (sum > enough) return sum;
        }
    }
    return sum;
}

double pieces_shared_area(const ShapePieces& a, Vec2 shift, const ShapePieces& b, double enough,
                          bool& apart) {
    PlacedPieces pa, pb;
    pa.reset(a, shift);
    pb.reset(b, Vec2{0, 0});
    return pieces_shared_area(pa, pb, enough, apart);
}

ShapeProbes shape_probes(const Polygon& shape) {
    ShapeProbes p;
    p.pieces = shape_pieces(shape);
    p.deep = deep_points(shape);
    for (const Vec2& r : rim_points(shape, 24)) p.deep.push_back(r);
    if (shape.outer.size() >= 3 && ring_finite(shape.outer)) {
        p.core = placement::core_points(shape.outer, shape.holes, shape.bbox(), 32);
    }
    return p;
}

bool PassScene::collides(const Polygon& candidate, std::size_t skip) const {
    if (box_outside(candidate.bbox(), sheet_box_) || !ring_finite(candidate.outer)) return true;
    cache_->count_exact_test();
    return layout_.first_collision(candidate,
                                   skip == kNoSkip ? placement::Layout::npos : fixed_ + skip) !=
           placement::Layout::npos;
}

namespace {

// Distance from p to the ring's edges, or any value below `enough` once one edge is nearer.
double ring_distance_below(Vec2 p, const std::vector<Vec2>& ring, double enough) {
    double best = HUGE_VAL;
    for (std::size_t k = 0, j = ring.size() - 1; k < ring.size(); j = k++) {
        best = std::min(best, point_segment_distance(p, ring[j], ring[k]));
        if (best < enough) return best;
    }
    return best;
}

// True when p lies inside the ring (even-odd) at least `depth` from every edge: one pass over
// the edges, an edge's distance measured only when p is within `depth` of its box.
bool deep_inside(Vec2 p, const std::vector<Vec2>& ring, double depth) {
    const double d2 = depth * depth;
    bool inside = false;
    for (std::size_t k = 0, j = ring.size() - 1; k < ring.size(); j = k++) {
        const Vec2 a = ring[j], b = ring[k];
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) {
            inside = !inside;
        }
        if (p.x < std::min(a.x, b.x) - depth || p.x > std::max(a.x, b.x) + depth ||
            p.y < std::min(a.y, b.y) - depth || p.y > std::max(a.y, b.y) + depth) {
            continue;
        }
        const Vec2 e = b - a, w = p - a;
        const double len2 = e.x * e.x + e.y * e.y;
        double u = len2 > 0.0 ? (w.x * e.x + w.y * e.y) / len2 : 0.0;
        u = std::clamp(u, 0.0, 1.0);
        const double dx = w.x - u * e.x, dy = w.y - u * e.y;
        if (dx * dx + dy * dy < d2) return false;
    }
    return inside;
}

}  // namespace

std::vector<Vec2> deep_points(const Polygon& shape) {
    constexpr int kGrid = 9;
    constexpr std::size_t kMaxPoints = 16;
    if (!shape.holes.empty() || shape.outer.size() < 3 || !ring_finite(shape.outer)) return {};
    const BBox b = shape.bbox();
    if (b.is_empty()) return {};
    std::vector<std::pair<double, Vec2>> found;
    for (int gx = 0; gx < kGrid; ++gx) {
        for (int gy = 0; gy < kGrid; ++gy) {
            const Vec2 p{b.min_x + (gx + 0.5) * b.width() / kGrid,
                         b.min_y + (gy + 0.5) * b.height() / kGrid};
            if (!point_in_ring(p, shape.outer.data(), shape.outer.size())) continue;
            const double d = ring_distance_below(p, shape.outer, 0.0);
            if (d >= 2.0 * placement::kDeepProbe) found.emplace_back(d, p);
        }
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& x, const auto& y) { return x.first > y.first; });
    std::vector<Vec2> out;
    for (std::size_t k = 0; k < found.size() && k < kMaxPoints; ++k) out.push_back(found[k].second);
    return out;
}

std::size_t PassScene::deep_collision(const std::vector<Vec2>& deep, Vec2 shift, const BBox& box,
                                      std::size_t skip,
                                      const std::vector<std::size_t>* among) const {
    const std::vector<BBox>& boxes = layout_.boxes();
    auto proves = [&](std::size_t k) {
        if (k == skip || !boxes[k].intersects(box)) return false;
        const placement::Hazard& h = layout_.hazard(k);
        if (!h.shape.holes.empty() || h.shape.outer.size() < 3) return false;
        for (const Vec2& d : deep) {
            const Vec2 p = d + shift;
            if (p.x <= h.box.min_x || p.x >= h.box.max_x || p.y <= h.box.min_y ||
                p.y >= h.box.max_y) {
                continue;
            }
            // A margin over the probe radius for the rounding of the distance.
            if (deep_inside(p, h.shape.outer, placement::kDeepProbe + 1e-9)) return true;
        }
        return false;
    };
    if (among != nullptr) {
        for (const std::size_t k : *among) {
            if (proves(k)) return k;
        }
        return placement::Layout::npos;
    }
    if (last_hit_ < layout_.size() && proves(last_hit_)) return last_hit_;
    for (std::size_t k = 0; k < layout_.size(); ++k) {
        if (k != last_hit_ && proves(k)) return k;
    }
    return placement::Layout::npos;
}

PlacedPieces& PassScene::hazard_pieces(std::size_t k) const {
    const placement::Hazard& h = layout_.hazard(k);
    auto it = hazard_pieces_.find(h.serial);
    if (it == hazard_pieces_.end()) {
        it = hazard_pieces_.try_emplace(h.serial).first;
        it->second.pieces = cache_->pieces(h.shape);
        it->second.placed.reset(it->second.pieces, Vec2{0, 0});
    }
    return it->second.placed;
}

std::size_t PassScene::piece_collision(const ShapePieces& pieces, Vec2 shift, const BBox& box,
                                       std::size_t skip, PieceVerdict& verdict) const {
    verdict.open.clear();
    verdict.whole = false;
    // Scratch only: reset for this call's pieces and shift before use, its storage kept per
    // thread so that a query allocates nothing.
    thread_local PlacedPieces placed;
    placed.reset(pieces, shift);
    const std::vector<BBox>& boxes = layout_.boxes();
    auto proves = [&](std::size_t k) {
        if (k == skip) return false;
        const BBox& hb = boxes[k];
        const double w = std::min(box.max_x, hb.max_x) - std::max(box.min_x, hb.min_x);
        const double h = std::min(box.max_y, hb.max_y) - std::max(box.min_y, hb.min_y);
        // The exact rule passes over these too: the common area is at most the boxes'.
        if (!(w > 0.0) || !(h > 0.0) || !(w * h > placement::kOverlapLimit)) return false;
        PlacedPieces& other = hazard_pieces(k);
        if (other.pieces->empty()) {
            verdict.whole = true;
            return false;
        }
        bool apart = false;
        const double area = pieces_shared_area(placed, other, kPieceProofArea, apart);
        if (w * h > kPieceProofArea && area > kPieceProofArea) return true;
        if (!apart) verdict.open.push_back(k);
        return false;
    };
    if (last_hit_ < layout_.size() && proves(last_hit_)) return last_hit_;
    for (std::size_t k = 0; k < layout_.size(); ++k) {
        if (k != last_hit_ && proves(k)) return k;
    }
    return placement::Layout::npos;
}

bool PassScene::collides(const Polygon& moved, const ShapeProbes& probes, Vec2 shift,
                         std::size_t skip) const {
    MovedOutline m{&moved, nullptr, Vec2{0, 0}, nullptr};
    return collides_with(m, moved.bbox(), ring_finite(moved.outer), &probes.core, probes.deep,
                         &probes.pieces, shift, skip);
}

bool PassScene::collides_moved(const Polygon& shape, const BBox& shape_box,
                               const ShapeProbes& probes, Vec2 shift, std::size_t skip,
                               Polygon& scratch) const {
    MovedOutline m{nullptr, &shape, shift, &scratch};
    // Rounding is monotone: the least moved coordinate is the least coordinate moved. A moved
    // vertex overflows only where the box does.
    return collides_with(m, moved_box(shape_box, shift), true, &probes.core, probes.deep,
                         &probes.pieces, shift, skip);
}

bool PassScene::collides(const Polygon& moved, const std::vector<Vec2>& deep, Vec2 shift,
                         std::size_t skip) const {
    MovedOutline m{&moved, nullptr, Vec2{0, 0}, nullptr};
    return collides_with(m, moved.bbox(), ring_finite(moved.outer), nullptr, deep, nullptr, shift,
                         skip);
}

bool PassScene::collides_with(MovedOutline& moved, const BBox& box, bool finite,
                              const std::vector<Vec2>* core, const std::vector<Vec2>& deep,
                              const ShapePieces* pieces, Vec2 shift, std::size_t skip) const {
    if (box_outside(box, sheet_box_) || !finite) return true;
    if (core != nullptr && raster_refuses(*core, shift, skip)) return true;
    const std::size_t s = skip == kNoSkip ? placement::Layout::npos : fixed_ + skip;
    if (pieces != nullptr && !pieces->empty() && work_savers()) {
        // The pieces first: they prove most collisions, and keep apart most hazards of a free
        // position, so that the deep points and the exact rule only see the hazards left open.
        // Scratch only: piece_collision clears it before filling it, and it is read only
        // within this call (no call in between runs other work on this thread).
        thread_local PieceVerdict verdict;
        std::size_t k = piece_collision(*pieces, shift, box, s, verdict);
        if (k != placement::Layout::npos) {
            last_hit_ = k;
            return true;
        }
        if (!verdict.whole) {
            if (verdict.open.empty()) return false;
            if (!deep.empty()) k = deep_collision(deep, shift, box, s, &verdict.open);
            if (k == placement::Layout::npos) {
                cache_->count_exact_test();
                for (const std::size_t j : verdict.open) {
                    if (layout_.pair_collides(moved.get(), box, j)) {
                        k = j;
                        break;
                    }
                }
            }
            if (k == placement::Layout::npos) return false;
            last_hit_ = k;
            return true;
        }
    }
    if (!deep.empty()) {
        const std::size_t k = deep_collision(deep, shift, box, s);
        if (k != placement::Layout::npos) {
            last_hit_ = k;
            return true;
        }
    }
    cache_->count_exact_test();
    const std::size_t k = layout_.first_collision(moved.get(), s);
    if (k == placement::Layout::npos) return false;
    last_hit_ = k;
    return true;
}

}  // namespace detail

PostPassInputs make_post_pass_inputs(const records::NestingProblem& problem) {
    PostPassInputs in;
    in.part_outlines.reserve(problem.parts.size());
    for (const records::PartDefinition& part : problem.parts)
        in.part_outlines.emplace_back(part.shape.outer);
    if (!problem.sheets.empty()) {
        in.sheet_outline = problem.sheets.front().boundary;
        in.fixed_obstacles = problem.sheets.front().obstacles;
    }
    for (Polygon& p : preplaced_polygons(problem)) in.fixed_obstacles.push_back(std::move(p));
    in.part_angles = part_angle_lists(problem);
    in.locked = problem.preplaced;
    return in;
}

PostPassInputs make_post_pass_inputs(const RunModel& model) {
    PostPassInputs in;
    in.part_outlines = model.outlines;
    if (model.has_sheet) in.sheet_outline = model.sheet_outline;
    in.fixed_obstacles = model.obstacles;
    in.part_angles = model.part_angles;
    in.locked = model.locked;
    return in;
}

std::vector<double> pass_angles(const PostPassInputs& inputs, std::uint32_t part_id,
                                double current_rotation, bool use_rotations) {
    if (part_id >= inputs.part_angles.size() || inputs.part_angles[part_id].empty()) {
        return {current_rotation};
    }
    const std::vector<double>& row = inputs.part_angles[part_id];
    if (use_rotations) return row;
    if (contains_angle(row, 0.0)) return {0.0};
    return {current_rotation};
}

Polygon placed_outline(const Polygon& part, const records::Placement& placement) {
    return placement.placed_polygon(part);
}

Polygon turned(const Polygon& part, double angle) {
    return std::fabs(angle) < 1e-6 ? part : part.rotated(angle);
}

std::vector<Polygon> sheet_placed_polygons(const records::SheetResult& sheet,
                                           const std::vector<Polygon>& part_outlines) {
    std::vector<Polygon> out;
    out.reserve(sheet.placements.size());
    for (const records::Placement& p : sheet.placements) {
        TARSK_ASSERT(p.part_id < part_outlines.size(), "a placement names an unknown part");
        out.push_back(p.part_id < part_outlines.size() ? p.placed_polygon(part_outlines[p.part_id])
                                                       : Polygon{});
    }
    return out;
}

std::string unknown_part_fault(const PostPassInputs& inputs, const records::SheetResult& sheet,
                               const std::vector<std::uint32_t>* unplaced) {
    const std::size_t n = inputs.part_outlines.size();
    for (std::size_t k = 0; k < sheet.placements.size(); ++k) {
        if (sheet.placements[k].part_id >= n) {
            return "placement " + std::to_string(k) + " names part " +
                   std::to_string(sheet.placements[k].part_id) + " of " + std::to_string(n);
        }
    }
    if (unplaced != nullptr) {
        for (std::size_t k = 0; k < unplaced->size(); ++k) {
            if ((*unplaced)[k] >= n) {
                return "unplaced entry " + std::to_string(k) + " names part " +
                       std::to_string((*unplaced)[k]) + " of " + std::to_string(n);
            }
        }
    }
    return {};
}

bool pass_parts_known(const PostPassInputs& inputs, const records::SheetResult& sheet,
                      const std::vector<std::uint32_t>* unplaced) {
    const std::string fault = unknown_part_fault(inputs, sheet, unplaced);
    TARSK_ASSERT(fault.empty(), fault.c_str());
    return fault.empty();
}

bool collides_with_placed(const Polygon& candidate, const std::vector<Polygon>& placed,
                          const Polygon& sheet_outline,
                          const std::vector<Polygon>& fixed_obstacles) {
    return collides_impl(candidate, placed, detail::kNoSkip, sheet_outline, fixed_obstacles);
}

bool collides_with_others(const Polygon& candidate, const std::vector<Polygon>& placed,
                          std::size_t skip, const Polygon& sheet_outline,
                          const std::vector<Polygon>& fixed_obstacles) {
    return collides_impl(candidate, placed, skip, sheet_outline, fixed_obstacles);
}

bool is_locked(const std::vector<records::Placement>& locked, const records::Placement& placement) {
    return std::any_of(locked.begin(), locked.end(), [&](const records::Placement& l) {
        return l.part_id == placement.part_id &&
               std::fabs(l.position.x - placement.position.x) <= 1e-9 &&
               std::fabs(l.position.y - placement.position.y) <= 1e-9 &&
               std::fabs(wrap_angle(l.rotation - placement.rotation)) <= 1e-9;
    });
}

namespace {

// Vertex products above this make the Minkowski difference slow (it unites one quadrilateral
// per edge pair: 200 x 200 vertices took seconds), so such outlines are reduced first.
constexpr std::size_t kMaxContactPairs = 4096;
constexpr std::size_t kReducedVertices = 48;

// The convex hull of the ring, thinned evenly to at most kReducedVertices vertices (`convex`
// tells whether the result is that hull). Contact translations of the reduced rings are still
// candidates that the caller tests exactly.
std::vector<Vec2> reduced_ring(const std::vector<Vec2>& ring, bool& convex) {
    const auto hull = Polygon(ring).convex_hull();
    convex = hull.is_ok() && hull.value().outer.size() >= 3;
    std::vector<Vec2> r = convex ? hull.value().outer : ring;
    if (r.size() > kReducedVertices) {
        std::vector<Vec2> thin;
        thin.reserve(kReducedVertices);
        for (std::size_t k = 0; k < kReducedVertices; ++k) {
            thin.push_back(r[k * r.size() / kReducedVertices]);
        }
        r = std::move(thin);
    }
    if (r.size() < 3) {
        convex = false;
        return ring;
    }
    return r;
}

double cross(Vec2 o, Vec2 a, Vec2 b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// Vertices of the no-fit polygon of two convex rings: the convex hull of every fixed vertex
// minus every moving vertex (monotone chain, collinear points dropped). Linear in the number of
// differences after the sort, where the general Minkowski difference unites one quadrilateral
// per edge pair.
std::vector<Vec2> convex_contact_vertices(const std::vector<Vec2>& fixed,
                                          const std::vector<Vec2>& moving) {
    std::vector<Vec2> pts;
    pts.reserve(fixed.size() * moving.size());
    for (const Vec2& f : fixed) {
        for (const Vec2& m : moving) pts.push_back(f - m);
    }
    std::sort(pts.begin(), pts.end(),
              [](const Vec2& a, const Vec2& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    pts.erase(std::unique(pts.begin(), pts.end(),
                          [](const Vec2& a, const Vec2& b) { return a.x == b.x && a.y == b.y; }),
              pts.end());
    if (pts.size() < 3) return pts;
    std::vector<Vec2> hull(2 * pts.size());
    std::size_t k = 0;
    for (std::size_t i = 0; i < pts.size(); ++i) {
        while (k >= 2 && cross(hull[k - 2], hull[k - 1], pts[i]) <= 0.0) --k;
        hull[k++] = pts[i];
    }
    for (std::size_t i = pts.size() - 1, t = k + 1; i > 0; --i) {
        while (k >= t && cross(hull[k - 2], hull[k - 1], pts[i - 1]) <= 0.0) --k;
        hull[k++] = pts[i - 1];
    }
    hull.resize(k - 1);
    return hull;
}

// True when every vertex of `inner` lies in the convex ring `outer` (either orientation,
// boundary included).
bool convex_contains(const std::vector<Vec2>& outer, const std::vector<Vec2>& inner) {
    const std::size_t n = outer.size();
    if (n < 3) return false;
    double sign = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
        const Vec2 a = outer[k], b = outer[(k + 1) % n];
        const double c =
            (b.x - a.x) * (outer[(k + 2) % n].y - a.y) - (b.y - a.y) * (outer[(k + 2) % n].x - a.x);
        if (c != 0.0) {
            sign = c;
            break;
        }
    }
    if (sign == 0.0) return false;
    for (const Vec2& p : inner) {
        for (std::size_t k = 0; k < n; ++k) {
            const Vec2 a = outer[k], b = outer[(k + 1) % n];
            const double c = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
            if (c * sign < 0.0) return false;
        }
    }
    return true;
}

// The no-fit polygons of every pair of convex pieces of the two outlines, none inside another;
// empty when a step fails or `halted` answers true (polled every few pairs).
template <class Halted>
std::vector<Polygon> piece_regions(const Polygon& fixed, const Polygon& moving, double min_area,
                                   const Halted& halted) {
    const auto pf = nfp::cached_convex_decomposition(fixed);
    const auto pm = nfp::cached_convex_decomposition(moving);
    if (!pf || !pm || pf.value().empty() || pm.value().empty()) return {};
    std::vector<Polygon> pieces;
    pieces.reserve(pf.value().size() * pm.value().size());
    std::size_t pairs = 0;
    for (const Polygon& p : pf.value()) {
        for (const Polygon& q : pm.value()) {
            if (++pairs % 64 == 0 && halted()) return {};
            Result<Polygon> r = nfp::convex_nfp(p, q);
            if (r && !r.value().outer.empty() && r.value().area() >= min_area) {
                pieces.push_back(std::move(r).value());
            }
        }
    }
    // A piece inside another adds nothing to the union; dropping it first saves Boolean work.
    std::vector<BBox> boxes;
    boxes.reserve(pieces.size());
    for (const Polygon& p : pieces) boxes.push_back(p.bbox());
    std::vector<bool> inside(pieces.size(), false);
    for (std::size_t a = 0; a < pieces.size(); ++a) {
        for (std::size_t b = 0; b < pieces.size() && !inside[a]; ++b) {
            if (a == b || inside[b] || !box_within_frame(boxes[a], boxes[b])) continue;
            if (a > b && box_within_frame(boxes[b], boxes[a]) &&
                convex_contains(pieces[a].outer, pieces[b].outer)) {
                continue;  // equal pieces: the first one stays
            }
            inside[a] = convex_contains(pieces[b].outer, pieces[a].outer);
        }
    }
    std::vector<Polygon> kept;
    kept.reserve(pieces.size());
    for (std::size_t a = 0; a < pieces.size(); ++a) {
        if (!inside[a]) kept.push_back(std::move(pieces[a]));
    }
    return kept;
}

double piece_min_area(const Polygon& fixed, const Polygon& moving) {
    return std::max(1e-8 * std::max(fixed.area(), moving.area()), 1e-9);
}

// Vertices of the union of `pieces` (outer rings and holes of the united polygons of at least
// min_area); empty when the union fails or `halted` answers true. Many pieces are united in
// blocks first, so that the stop test is seen between blocks: one union of thousands of pieces
// can outlast a short budget.
template <class Halted>
std::vector<Vec2> region_vertices(const std::vector<Polygon>& pieces, double min_area,
                                  const Halted& halted) {
    if (pieces.empty() || halted()) return {};
    constexpr std::size_t kBlock = 256;
    std::vector<Polygon> blocks;
    const std::vector<Polygon>* to_unite = &pieces;
    if (pieces.size() > kBlock && halted.polls) {
        for (std::size_t b = 0; b < pieces.size(); b += kBlock) {
            const std::vector<Polygon> block(
                pieces.begin() + static_cast<std::ptrdiff_t>(b),
                pieces.begin() + static_cast<std::ptrdiff_t>(std::min(pieces.size(), b + kBlock)));
            auto part = polybool::union_all(block);
            if (!part || halted()) return {};
            for (Polygon& p : part.value()) blocks.push_back(std::move(p));
        }
        to_unite = &blocks;
    }
    const auto united = polybool::union_all(*to_unite);
    if (!united) return {};
    std::vector<Vec2> out;
    for (const Polygon& p : united.value()) {
        if (!(p.area() >= min_area)) continue;
        out.insert(out.end(), p.outer.begin(), p.outer.end());
        for (const std::vector<Vec2>& h : p.holes) out.insert(out.end(), h.begin(), h.end());
    }
    return out;
}

}  // namespace

std::vector<Vec2> contact_translations(const Polygon& fixed, const Polygon& moving, bool* stopped) {
    if (fixed.outer.size() < 3 || moving.outer.size() < 3) return {};
    // Polls only for a caller that can tell a stop from an empty answer.
    struct Halted {
        bool* stopped;
        bool polls = stopped != nullptr;
        bool operator()() const {
            if (stopped == nullptr) return false;
            if (!*stopped && nfp::stop_requested()) *stopped = true;
            return *stopped;
        }
    };
    const Halted halted{stopped};
    if (halted()) return {};
    const bool large = fixed.outer.size() * moving.outer.size() > kMaxContactPairs;
    bool f_convex = false, m_convex = false;
    const std::vector<Vec2> f = large ? reduced_ring(fixed.outer, f_convex) : fixed.outer;
    const std::vector<Vec2> m = large ? reduced_ring(moving.outer, m_convex) : moving.outer;
    if (large && f_convex && m_convex) return convex_contact_vertices(f, m);
    if (!large && Polygon(f).is_convex() && Polygon(m).is_convex()) {
        return convex_contact_vertices(f, m);
    }
    // The same region as the union of one quadrilateral per edge pair, built from the convex
    // pieces of both outlines (far fewer, far smaller polygons to unite); the quadrilaterals
    // remain the fallback when it fails.
    Polygon pf(f), pm(m);
    pf.normalize_orientation();
    pm.normalize_orientation();
    const double min_area = piece_min_area(pf, pm);
    if (std::vector<Vec2> out =
            region_vertices(piece_regions(pf, pm, min_area, halted), min_area, halted);
        !out.empty()) {
        return out;
    }
    if (halted()) return {};
    const auto pieces = nfp::nfp_decomposition(pf, pm);
    if (halted()) return {};
    if (pieces.is_ok()) {
        std::vector<Vec2> out;
        const auto take = [&out](const Polygon& p) {
            out.insert(out.end(), p.outer.begin(), p.outer.end());
            for (const std::vector<Vec2>& h : p.holes) out.insert(out.end(), h.begin(), h.end());
        };
        take(pieces.value().nfp);
        for (const Polygon& h : pieces.value().holes) take(h);
        for (const Polygon& c : pieces.value().components) take(c);
        if (!out.empty()) return out;
    }
    const auto diff =
        polybool::minkowski_diff(polybool::to_clipper_path(m), polybool::to_clipper_path(f));
    if (!diff) return {};
    std::vector<Vec2> out;
    for (const polybool::Path64& path : diff.value()) {
        for (const polybool::Point64& p : path) {
            out.push_back({static_cast<double>(p.x) / polybool::kScale,
                           static_cast<double>(p.y) / polybool::kScale});
        }
    }
    return out;
}

namespace {

// Which side of convex piece k the box lies on: 1 wholly inside, -1 wholly outside (beyond one
// edge), 0 otherwise or when too close to tell.
int box_side(const ContactPieces& cut, std::size_t k, const BBox& box) {
    constexpr double kTol = 1e-7;
    bool inside = true;
    for (std::size_t e = cut.first[k]; e < cut.first[k + 1]; ++e) {
        const ContactPieces::Line& l = cut.lines[e];
        // The lowest and highest distance over the box's corners.
        const double x_lo = l.uy > 0.0 ? -l.uy * box.max_x : -l.uy * box.min_x;
        const double x_hi = l.uy > 0.0 ? -l.uy * box.min_x : -l.uy * box.max_x;
        const double y_lo = l.ux > 0.0 ? l.ux * box.min_y : l.ux * box.max_y;
        const double y_hi = l.ux > 0.0 ? l.ux * box.max_y : l.ux * box.min_y;
        if (x_hi + y_hi + l.k < -kTol) return -1;
        if (!(x_lo + y_lo + l.k > kTol)) inside = false;
    }
    return inside ? 1 : 0;
}

// Distance between segments ab and cd (0 when they cross).
double segment_distance(Vec2 a, Vec2 b, Vec2 c, Vec2 d) {
    const double d1 = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
    const double d2 = (b.x - a.x) * (d.y - a.y) - (b.y - a.y) * (d.x - a.x);
    const double d3 = (d.x - c.x) * (a.y - c.y) - (d.y - c.y) * (a.x - c.x);
    const double d4 = (d.x - c.x) * (b.y - c.y) - (d.y - c.y) * (b.x - c.x);
    if (((d1 < 0.0 && d2 > 0.0) || (d1 > 0.0 && d2 < 0.0)) &&
        ((d3 < 0.0 && d4 > 0.0) || (d3 > 0.0 && d4 < 0.0))) {
        return 0.0;
    }
    return std::min({point_segment_distance(a, c, d), point_segment_distance(b, c, d),
                     point_segment_distance(c, a, b), point_segment_distance(d, a, b)});
}

}  // namespace

bool contact_pieces(const Polygon& fixed, const Polygon& moving, ContactPieces& out,
                    std::size_t min_pairs) {
    out = {};
    // The same tests as contact_translations: only its union of pieces qualifies.
    if (fixed.outer.size() < 3 || moving.outer.size() < 3) return false;
    if (fixed.outer.size() * moving.outer.size() > kMaxContactPairs) return false;
    if (Polygon(fixed.outer).is_convex() && Polygon(moving.outer).is_convex()) return false;
    Polygon pf(fixed.outer), pm(moving.outer);
    pf.normalize_orientation();
    pm.normalize_orientation();
    const auto df = nfp::cached_convex_decomposition(pf);
    const auto dm = nfp::cached_convex_decomposition(pm);
    if (!df || !dm || df.value().empty() || dm.value().empty()) return false;
    if (df.value().size() * dm.value().size() < min_pairs) return false;
    const double min_area = piece_min_area(pf, pm);
    for (const Polygon& p : df.value()) {
        for (const Polygon& q : dm.value()) {
            Result<Polygon> r = nfp::convex_nfp(p, q);
            if (!r) return false;
            if (r.value().outer.empty()) continue;
            if (r.value().outer.size() < 3) return false;  // a degenerate piece: no proof
            std::vector<Vec2>& ring = r.value().outer;
            double twice_area = 0.0;
            for (std::size_t k = 0, j = ring.size() - 1; k < ring.size(); j = k++) {
                twice_area += ring[j].x * ring[k].y - ring[k].x * ring[j].y;
            }
            if (!std::isfinite(twice_area)) return false;
            if (twice_area < 0.0) std::reverse(ring.begin(), ring.end());
            if (out.first.empty()) out.first.push_back(0);
            for (std::size_t k = 0, j = ring.size() - 1; k < ring.size(); j = k++) {
                const Vec2 e = ring[k] - ring[j];
                const double len = std::hypot(e.x, e.y);
                if (!(len > 0.0)) continue;
                const double ux = e.x / len, uy = e.y / len;
                out.lines.push_back({ux, uy, uy * ring[j].x - ux * ring[j].y});
            }
            out.first.push_back(out.lines.size());
            out.solid.push_back(r.value().area() >= min_area ? 1 : 0);
            out.boxes.push_back(r.value().bbox());
            out.pieces.push_back(std::move(r).value());
        }
    }
    return !out.pieces.empty();
}

bool contact_vertex_possible(const ContactPieces& cut, const BBox& box, double margin,
                             const std::function<bool(const BBox&)>& counts) {
    struct Edge {
        Vec2 a, b;
        std::size_t piece;
    };
    // A place a vertex could be: a small box, or (`zone`) the box where edges e and f run
    // close, which only the stretch within `near` of both edges matters of.
    struct Place {
        BBox box;
        bool zone = false;
        Edge e, f;
    };
    // Scratch only (cleared here, read by nothing after the call); `counts` never calls
    // back into this function.
    thread_local std::vector<Edge> edges;
    thread_local std::vector<Place> places;
    edges.clear();
    places.clear();
    // Crossings are looked for at shallow angles down to a sine of kShallow (nearer parallel
    // edges are taken as running along each other); rounding moves one by up to about
    // kRounding / sine, so crossings up to `reach` outside the box count.
    constexpr double kShallow = 0.02, kRounding = 4e-3;
    const double reach = std::max(margin, kRounding / kShallow);
    const BBox wide = box.expanded(reach, reach);
    for (std::size_t k = 0; k < cut.pieces.size(); ++k) {
        if (!cut.boxes[k].intersects(wide)) continue;
        const std::vector<Vec2>& ring = cut.pieces[k].outer;
        if (cut.solid[k] != 0 && cut.boxes[k].intersects(box) && box_side(cut, k, box) > 0) {
            return false;
        }
        if (box_side(cut, k, wide) < 0) continue;
        for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
            const Vec2 v = ring[i];
            if (box.contains(v)) {
                places.push_back(
                    {BBox(v.x - margin, v.y - margin, v.x + margin, v.y + margin), false, {}, {}});
            }
            if (segment_meets_box(ring[j], v, wide)) edges.push_back({ring[j], v, k});
        }
    }
    if (edges.size() > 128) return true;
    for (std::size_t u = 0; u < edges.size(); ++u) {
        for (std::size_t v = u + 1; v < edges.size(); ++v) {
            if (edges[u].piece == edges[v].piece) continue;
            const Edge& e = edges[u];
            const Edge& f = edges[v];
            const Vec2 d1 = e.b - e.a, d2 = f.b - f.a;
            const double l1 = std::hypot(d1.x, d1.y), l2 = std::hypot(d2.x, d2.y);
            if (!(l1 > 0.0) || !(l2 > 0.0)) continue;
            const double den = d1.x * d2.y - d1.y * d2.x;
            const double sine = std::fabs(den) / (l1 * l2);
            if (!(sine >= kShallow)) {
                if (segment_distance(e.a, e.b, f.a, f.b) > 4.0 * margin) continue;
                const double g = 4.0 * margin;
                const BBox be = BBox(std::min(e.a.x, e.b.x), std::min(e.a.y, e.b.y),
                                     std::max(e.a.x, e.b.x), std::max(e.a.y, e.b.y))
                                    .expanded(g, g);
                const BBox bf = BBox(std::min(f.a.x, f.b.x), std::min(f.a.y, f.b.y),
                                     std::max(f.a.x, f.b.x), std::max(f.a.y, f.b.y))
                                    .expanded(g, g);
                const BBox near(std::max({be.min_x, bf.min_x, box.min_x}),
                                std::max({be.min_y, bf.min_y, box.min_y}),
                                std::min({be.max_x, bf.max_x, box.max_x}),
                                std::min({be.max_y, bf.max_y, box.max_y}));
                if (!near.is_empty()) places.push_back({near, true, e, f});
                continue;
            }
            const double r = std::max(margin, kRounding / sine);
            const Vec2 w = f.a - e.a;
            const double s = (w.x * d2.y - w.y * d2.x) / den;
            const double t = (w.x * d1.y - w.y * d1.x) / den;
            if (s < -r / l1 || s > 1.0 + r / l1 || t < -r / l2 || t > 1.0 + r / l2) continue;
            const Vec2 x{e.a.x + s * d1.x, e.a.y + s * d1.y};
            if (box.expanded(r, r).contains(x)) {
                places.push_back({BBox(x.x - r, x.y - r, x.x + r, x.y + r), false, {}, {}});
            }
        }
    }
    auto buried = [&](const BBox& b) {
        for (std::size_t k = 0; k < cut.pieces.size(); ++k) {
            if (cut.solid[k] != 0 && cut.boxes[k].intersects(b) && box_side(cut, k, b) > 0) {
                return true;
            }
        }
        return false;
    };
    // A zone is halved (across its longer side) while it is not cleared as a whole, down to
    // kZoneCell: the tests clear small boxes more often.
    constexpr double kZoneCell = 0.5;
    const double near = 4.0 * margin;
    auto open = [&](auto&& self, const Place& p, const BBox& b, int depth) -> bool {
        if (p.zone && (!segment_meets_box(p.e.a, p.e.b, b.expanded(near, near)) ||
                       !segment_meets_box(p.f.a, p.f.b, b.expanded(near, near)))) {
            return false;
        }
        if (buried(b) || !counts(b)) return false;
        if (!p.zone || depth == 0 || std::max(b.width(), b.height()) <= kZoneCell) return true;
        const Vec2 c = b.center();
        const bool across = b.width() >= b.height();
        const BBox lo =
            across ? BBox(b.min_x, b.min_y, c.x, b.max_y) : BBox(b.min_x, b.min_y, b.max_x, c.y);
        const BBox hi =
            across ? BBox(c.x, b.min_y, b.max_x, b.max_y) : BBox(b.min_x, c.y, b.max_x, b.max_y);
        return self(self, p, lo, depth - 1) || self(self, p, hi, depth - 1);
    };
    for (const Place& p : places) {
        if (open(open, p, p.box, 16)) return true;
    }
    return false;
}

std::vector<Vec2> inner_fit_corners(const BBox& frame, const Polygon& moving) {
    const BBox b = moving.bbox();
    if (b.is_empty() || frame.is_empty()) return {};
    if (b.width() > frame.width() + kBoxSlack || b.height() > frame.height() + kBoxSlack) return {};
    const double left = frame.min_x - b.min_x;
    const double right = std::max(left, frame.max_x - b.max_x);
    const double bottom = frame.min_y - b.min_y;
    const double top = std::max(bottom, frame.max_y - b.max_y);
    return {{left, bottom}, {right, bottom}, {right, top}, {left, top}};
}

std::uint32_t next_free_instance(const records::NestingSolution& solution, std::uint32_t part_id) {
    std::set<std::uint32_t> used;
    for (const records::SheetResult& sheet : solution.sheets) {
        for (const records::Placement& p : sheet.placements) {
            if (p.part_id == part_id) used.insert(p.instance);
        }
    }
    std::uint32_t n = 0;
    for (std::uint32_t u : used) {
        if (u != n) break;
        ++n;
    }
    return n;
}

}  // namespace tarsk::nestengine

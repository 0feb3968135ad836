#include "post/envelope_shrink.hpp"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <numeric>
#include <queue>
#include <tuple>
#include <unordered_map>

#include "post/post_pass_cache.hpp"
#include "post/post_pass_scene.hpp"
#include "tarsk/kernel.hpp"
#include "tarsk/nfp/decomposition_nfp.hpp"
#include "tarsk/nfp/nfp_cache.hpp"
#include "tarsk/nfp/nfp_stop.hpp"

namespace tarsk::nestengine {
namespace {

using Clock = std::chrono::steady_clock;
using detail::budget_spent;
using detail::PassScene;

// contact_translations(fixed, moving) through the process-wide NFP cache, so that later passes
// and runs of the process (the greedy floor and the optimizer's finishing, a repeated solve)
// find the pairs computed before. The lists are stored in the cache's canonical frame (both
// outlines with their box minimum at the origin) under keys whose bucket fields hold 0xFFFF, a
// value no rotation bucket takes, so they never meet a real no-fit polygon of that pair.
nfp::NFPKey contacts_key(const Polygon& fixed, double fixed_angle, const Polygon& moving,
                         double angle) {
    nfp::NFPKey key = nfp::make_nfp_key(fixed, fixed_angle, moving, angle, 0);
    key.fixed_bucket = 0xFFFF;
    key.moving_bucket = 0xFFFF;
    return key;
}

// Thrown out of the cache's compute step when the pass's stop cut the list short: the cache
// then stores nothing, as it must not keep an empty list for a pair that has contacts.
struct ContactsStopped {};

// *stopped is set (and the list empty) when the pass's stop came during the computation.
std::vector<Vec2> shared_contacts(const Polygon& fixed, double fixed_angle, const Polygon& moving,
                                  double angle, PostPassCache& state, bool* stopped) {
    const BBox fb = fixed.bbox(), mb = moving.bbox();
    if (fb.is_empty() || mb.is_empty()) return contact_translations(fixed, moving, stopped);
    const Vec2 fmin{fb.min_x, fb.min_y}, mmin{mb.min_x, mb.min_y};
    const nfp::NFPKey key = contacts_key(fixed, fixed_angle, moving, angle);
    nfp::NFPResult stored;
    try {
        stored = nfp::NFPCache::global().get_or_compute_nfp(key, [&] {
            nfp::NFPResult r;
            state.count_contact_list();
            r.extra_points =
                contact_translations(fixed.translated(Vec2{-fmin.x, -fmin.y}),
                                     moving.translated(Vec2{-mmin.x, -mmin.y}), stopped);
            if (*stopped) throw ContactsStopped{};
            return r;
        });
    } catch (const ContactsStopped&) {
        return {};
    }
    std::vector<Vec2> out;
    out.reserve(stored.extra_points.size());
    const Vec2 shift = fmin - mmin;
    for (const Vec2& t : stored.extra_points) out.push_back(t + shift);
    return out;
}

// Contact translations per (fixed part, its angle, moving part, its angle) relative to the fixed
// part's own origin, and per (obstacle, moving part, angle). Angles are keyed by their bits:
// the passes only ever use angles taken from the same lists. One per pass; what outlives the
// pass goes into the solve's post-pass state.
class ContactCache {
  public:
    explicit ContactCache(PostPassCache& state) : state_(state) {}

    using PartKey = std::tuple<std::uint32_t, std::uint64_t, std::uint32_t, std::uint64_t>;
    using ObstacleKey = std::tuple<std::size_t, std::uint32_t, std::uint64_t>;

    const std::vector<Vec2>& part(const Polygon& fixed_part, std::uint32_t fixed_id,
                                  double fixed_angle, const Polygon& moving,
                                  std::uint32_t moving_id, double angle) {
        const PartKey key = part_key(fixed_id, fixed_angle, moving_id, angle);
        auto it = parts_.find(key);
        if (it == parts_.end()) {
            bool stopped = false;
            std::vector<Vec2> list = shared_contacts(turned(fixed_part, fixed_angle), fixed_angle,
                                                     moving, angle, state_, &stopped);
            if (stopped) return unknown_;
            it = parts_.emplace(key, std::move(list)).first;
        }
        return it->second;
    }

    // True when the pair's contact translations are at hand without computing them: this
    // pass has them, or the process-wide cache holds them.
    bool part_at_hand(const Polygon& fixed_part, std::uint32_t fixed_id, double fixed_angle,
                      const Polygon& moving, std::uint32_t moving_id, double angle) {
        const PartKey key = part_key(fixed_id, fixed_angle, moving_id, angle);
        if (parts_.count(key) != 0) return true;
        // Asked once per pass: only this pass adds lists it has not seen.
        auto it = stored_.find(key);
        if (it == stored_.end()) {
            const Polygon fixed = turned(fixed_part, fixed_angle);
            const bool held = !fixed.bbox().is_empty() && !moving.bbox().is_empty() &&
                              nfp::NFPCache::global().peek_nfp(
                                  contacts_key(fixed, fixed_angle, moving, angle)) != nullptr;
            it = stored_.emplace(key, held).first;
        }
        return it->second;
    }

    // The convex pieces whose region's boundary holds the pair's contact translations (see
    // contact_pieces), relative to the fixed part's own origin as the translations are, with
    // `offset` to add to them; null when the translations come another way or cost too little
    // for a proof to pay (fewer than kProofPairs pairs of pieces to unite: the union of 64
    // takes about 0.3 ms, of 100 to 250 about 5 ms, of more some 20 ms).
    static constexpr std::size_t kProofPairs = 65;

    // Convex pieces of part `id` turned to `angle` (`shape` as it stands, or turned first when
    // `turn`), 0 when it has none; found once per pass.
    std::size_t piece_count(const Polygon& shape, std::uint32_t id, double angle, bool turn) {
        if (id >= piece_counts_.size()) piece_counts_.resize(id + 1);
        const auto bits = std::bit_cast<std::uint64_t>(angle);
        for (const auto& [b, n] : piece_counts_[id]) {
            if (b == bits) return n;
        }
        Polygon outer(turn ? turned(shape, angle).outer : shape.outer);
        std::size_t n = 0;
        if (outer.outer.size() >= 3) {
            outer.normalize_orientation();
            const auto cut = nfp::cached_convex_decomposition(outer);
            n = cut ? cut.value().size() : 0;
        }
        piece_counts_[id].emplace_back(bits, n);
        return n;
    }

    // True when the pair's contact list is costly to compute: the outlines' convex pieces
    // make at least kProofPairs pairs (counted from the pieces of each part and angle, found
    // once per pass).
    bool costly(const Polygon& fixed_part, std::uint32_t fixed_id, double fixed_angle,
                std::size_t moving_pieces) {
        if (moving_pieces == 0) return false;
        return piece_count(fixed_part, fixed_id, fixed_angle, true) * moving_pieces >= kProofPairs;
    }
    using Pieces = ContactProof;
    const Pieces* pieces(const Polygon& fixed_part, std::uint32_t fixed_id, double fixed_angle,
                         const Polygon& moving, std::uint32_t moving_id, double angle) {
        const PartKey key = part_key(fixed_id, fixed_angle, moving_id, angle);
        auto it = pieces_.find(key);
        if (it == pieces_.end()) {
            std::shared_ptr<const Pieces> found;
            // The frame contact_translations is run in (shared_contacts).
            const Polygon fixed = turned(fixed_part, fixed_angle);
            const BBox fb = fixed.bbox(), mb = moving.bbox();
            if (!fb.is_empty() && !mb.is_empty()) {
                // Kept for the solve, as the lists are kept for the process: a pair whose list
                // was never needed in one pass needs its pieces again in the next.
                found = state_.contact_proof(contacts_key(fixed, fixed_angle, moving, angle), [&] {
                    // Kept for the solve: computed whole, never cut short by the pass's stop.
                    const nfp::StopScope whole({});
                    ContactProof p;
                    const Vec2 fmin{fb.min_x, fb.min_y}, mmin{mb.min_x, mb.min_y};
                    p.ok = contact_pieces(fixed.translated(Vec2{-fmin.x, -fmin.y}),
                                          moving.translated(Vec2{-mmin.x, -mmin.y}), p.cut,
                                          kProofPairs);
                    p.offset = fmin - mmin;
                    return p;
                });
            }
            it = pieces_.emplace(key, std::move(found)).first;
        }
        return it->second != nullptr && it->second->ok ? it->second.get() : nullptr;
    }

    const std::vector<Vec2>& obstacle(const Polygon& fixed, std::size_t index,
                                      const Polygon& moving, std::uint32_t moving_id,
                                      double angle) {
        const ObstacleKey key{index, moving_id, std::bit_cast<std::uint64_t>(angle)};
        auto it = obstacles_.find(key);
        if (it == obstacles_.end()) {
            state_.count_contact_list();
            bool stopped = false;
            std::vector<Vec2> list = contact_translations(fixed, moving, &stopped);
            if (stopped) return unknown_;
            it = obstacles_.emplace(key, std::move(list)).first;
        }
        return it->second;
    }

  private:
    static PartKey part_key(std::uint32_t fixed_id, double fixed_angle, std::uint32_t moving_id,
                            double angle) {
        return {fixed_id, std::bit_cast<std::uint64_t>(fixed_angle), moving_id,
                std::bit_cast<std::uint64_t>(angle)};
    }
    std::map<PartKey, std::vector<Vec2>> parts_;
    // Handed out (and never kept) for a list the pass's stop cut short.
    const std::vector<Vec2> unknown_;
    std::map<PartKey, std::shared_ptr<const Pieces>> pieces_;
    std::map<PartKey, bool> stored_;
    // Per part: (angle bits, number of convex pieces) for each angle asked about.
    std::vector<std::vector<std::pair<std::uint64_t, std::size_t>>> piece_counts_;
    std::map<ObstacleKey, std::vector<Vec2>> obstacles_;
    PostPassCache& state_;
};

// Box of the translations a contact polygon with the fixed box `fixed` can hold for a moving
// outline with box `bb`: any such translation puts bb within reach of `fixed`.
BBox contact_range(const BBox& fixed, const BBox& bb) {
    return {fixed.min_x - bb.max_x, fixed.min_y - bb.max_y, fixed.max_x - bb.min_x,
            fixed.max_y - bb.min_y};
}

// Length of every ring of the shape.
double outline_length(const Polygon& shape) {
    double sum = shape.perimeter();
    for (const std::vector<Vec2>& h : shape.holes) sum += Polygon(h).perimeter();
    return sum;
}

// True when every point of the box lies in a counted cell of the cover (a box of at most a
// few cells).
bool cover_holds(const detail::CoverRaster& cover, const BBox& box) {
    if (!cover.active()) return false;
    const Vec2 o = cover.origin();
    const double s = cover.cell();
    const double c0 = std::floor((box.min_x - o.x) / s), c1 = std::floor((box.max_x - o.x) / s);
    const double r0 = std::floor((box.min_y - o.y) / s), r1 = std::floor((box.max_y - o.y) / s);
    if (!(c0 <= c1) || !(r0 <= r1) || (c1 - c0 + 1.0) * (r1 - r0 + 1.0) > 64.0) return false;
    for (double r = r0; r <= r1; r += 1.0) {
        for (double c = c0; c <= c1; c += 1.0) {
            if (!cover.covered(static_cast<std::int64_t>(c), static_cast<std::int64_t>(r))) {
                return false;
            }
        }
    }
    return true;
}

struct Mover {
    records::NestingSolution& solution;
    const PostPassInputs& in;
    PassScene& scene;
    ContactCache& cache;
    Clock::time_point start;
    const EnvelopeShrinkParams& params;
    std::uint32_t visits = 0;
    detail::TranslationRaster reach;  // storage reused from part to part
    // Settling: the copies each part has, and per part and angle the translation raster of the
    // cover of all outlines over the first copy's domain, from which the later copies' rasters
    // are taken wherever their own outline is out of reach (emptied whenever an outline
    // moves).
    std::vector<std::uint32_t> copies;
    struct Base {
        detail::TranslationRaster raster;  // the first copy's own raster until `all`
        bool all = false;                  // turned into the raster of all outlines
        BBox domain, box;                  // the first copy's domain and box
        double below = 0.0;                // and its limit
    };
    std::map<std::pair<std::uint32_t, std::uint64_t>, Base> bases;

    // The budget (or the run's stop) is spent: checked before every contact computation and
    // every 16 exact tests, so that a pass over outlines of hundreds of vertices
    // answers a cancel promptly.
    bool out_of_time() { return budget_spent(start, params); }

    records::SheetResult& sheet() { return solution.sheets.front(); }

    void move(std::size_t i, Vec2 t, double angle, Polygon outline) {
        records::Placement& p = sheet().placements[i];
        p.position = t;
        p.rotation = angle;
        scene.replace(i, std::move(outline));
        bases.clear();
    }
};

// Best collision-free spot found so far for one part, scored by the phase searching it (lower
// is better); `score` starts at the value a move has to beat.
struct BestSpot {
    double score = 0.0;
    bool found = false;
    Vec2 t;
    double angle = 0.0;
    Polygon outline;

    // Takes placement i turned to `angle` (outline r) at translation t unless it collides;
    // true when taken.
    bool offer(Mover& m, std::size_t i, const Polygon& r, const detail::ShapeProbes& deep, Vec2 t_,
               double angle_, double s) {
        // Scratch only: formed anew for every offer, copied when taken; kept per thread so
        // that offers allocate nothing.
        thread_local Polygon candidate;
        detail::translate_into(r, t_, candidate);
        if (m.scene.collides(candidate, deep, t_, i)) return false;
        score = s;
        t = t_;
        angle = angle_;
        outline = candidate;
        found = true;
        return true;
    }
};

// Where the searched part can stand, when known: translations the raster refuses collide, and
// only translations with a t.x + b t.y + offset below the score limit can count.
struct Reach {
    const detail::TranslationRaster* raster = nullptr;
    double a = 0.0, b = 0.0, offset = 0.0;
    // Builds the raster when it is first needed (a neighbour's contact list is not at hand),
    // when set; until then the search runs without it. Candidates the raster would have left
    // out collide or cannot count, so when it comes in changes nothing but the work.
    std::function<void()> build_late;
};

// Moves `best` to the free candidate translation of lowest score for placement i turned to
// `angle` (outline r) whose score beats best.score by more than `margin`: the inner-fit corners
// and the contact vertices of the other valid placements and of the obstacles. score(t) is a
// translation's score (+infinity to leave it out); bound(range) is a lower bound on the score of
// any translation in the box `range` (+infinity when none there can count).
//
// Best first: neighbours are taken in the order of their bound, and the candidates gathered so
// far are tested lowest score first as long as no neighbour still to come could offer a lower
// one (ties go to the candidate at hand). The first free candidate is then the lowest free one
// of all, and neighbours whose bound cannot beat it are never computed.
template <typename Bound, typename Score>
void lowest_free(Mover& m, std::size_t i, double angle, const Polygon& r, Bound bound, Score score,
                 double margin, BestSpot& best, Reach reach = {}) {
    const std::vector<Vec2> ifp = inner_fit_corners(m.scene.sheet_box(), r);
    if (ifp.empty()) return;
    const double limit = best.score - margin;
    // Equal scores are taken in the order of the candidates' sources (inner-fit corners, the
    // placements in index order, the obstacles) and of their vertices: an order that does not
    // depend on which other candidates are in the pool, so that candidates left out because
    // they collide change nothing.
    struct Item {
        double score;
        std::uint64_t order;
        Vec2 t;
    };
    const auto later = [](const Item& a, const Item& b) {
        return a.score > b.score || (a.score == b.score && a.order > b.order);
    };
    std::priority_queue<Item, std::vector<Item>, decltype(later)> pool(later);
    bool raster = reach.raster != nullptr && !reach.build_late && reach.raster->built();
    bool late = false;  // the raster came in after the neighbours were chosen
    auto add = [&](Vec2 t, std::uint64_t order) {
        const double s = score(t);
        if (s < limit && !(raster && reach.raster->refused(t))) pool.push({s, order, t});
    };
    // Neighbours all of whose contact translations collide or cannot count give nothing.
    auto may_give = [&](const BBox& range) {
        return !raster || reach.raster->any_allowed(range, reach.a, reach.b, limit - reach.offset);
    };
    for (std::size_t k = 0; k < ifp.size(); ++k) add(ifp[k], k);

    const BBox bb = r.bbox();
    const std::uint32_t id = m.sheet().placements[i].part_id;
    const std::vector<Polygon>& parts = m.in.part_outlines;
    struct Source {
        double bound;
        std::size_t index;
        bool obstacle;
    };
    std::vector<Source> sources;
    for (std::size_t j = 0; j < m.sheet().placements.size(); ++j) {
        if (j == i) continue;
        const BBox range = contact_range(m.scene.box(j), bb);
        const double lb = bound(range);
        if (lb < limit && may_give(range)) sources.push_back({lb, j, false});
    }
    for (std::size_t k = 0; k < m.in.fixed_obstacles.size(); ++k) {
        const Polygon& o = m.in.fixed_obstacles[k];
        if (o.outer.empty()) continue;
        const BBox range = contact_range(o.bbox(), bb);
        const double lb = bound(range);
        if (lb < limit && may_give(range)) sources.push_back({lb, k, true});
    }
    std::stable_sort(sources.begin(), sources.end(),
                     [](const Source& a, const Source& b) { return a.bound < b.bound; });

    const detail::ShapeProbes* deep = nullptr;
    bool have_last = false;
    Vec2 last;
    bool halted = false;
    // Tests the pooled candidates scoring at most `upto` (a neighbour still to come can only
    // tie with them); true when one was taken or time ran out.
    auto drain = [&](double upto) {
        while (!pool.empty() && pool.top().score <= upto) {
            const Item it = pool.top();
            pool.pop();
            if (have_last && last.x == it.t.x && last.y == it.t.y) continue;
            have_last = true;
            last = it.t;
            if ((++m.visits & 15u) == 0 && m.out_of_time()) {
                halted = true;
                return true;
            }
            if (deep == nullptr) deep = &m.scene.probes(id, angle, r);
            if (best.offer(m, i, r, *deep, it.t, angle, it.score)) return true;
        }
        return false;
    };
    const std::size_t placed = m.sheet().placements.size();
    const std::size_t moving_pieces = m.cache.piece_count(r, id, angle, false);
    double perimeter = -1.0, part_area = 0.0;  // of the part, when a proof needs them
    // Before a neighbour's contact translations are computed (they are not at hand), a cheaper
    // proof that none of them can count: each lies on the boundary of the region of its convex
    // pieces (within the Boolean run's rounding), and no such boundary point is near an allowed
    // cell below the limit in the neighbour's range.
    auto may_touch = [&](const records::Placement& q, const BBox& range) {
        if (!m.cache.costly(parts[q.part_id], q.part_id, q.rotation, moving_pieces) ||
            m.cache.part_at_hand(parts[q.part_id], q.part_id, q.rotation, r, id, angle)) {
            return true;
        }
        const ContactCache::Pieces* cut =
            m.cache.pieces(parts[q.part_id], q.part_id, q.rotation, r, id, angle);
        if (cut == nullptr) return true;
        const double eps = 1e-2;
        const Vec2 at = q.position + cut->offset;
        constexpr int kAreaTests = 32;
        int area_tests = 0;
        if (deep == nullptr) deep = &m.scene.probes(id, angle, r);
        const detail::CoverRaster& cover = m.scene.cover_without(i);
        // Whether a vertex in the box `place` of the pieces' frame could count: not when no
        // translation there scores below the limit or lies in an allowed cell, or when every
        // one puts some core point of the part on the cover.
        auto counts = [&](const BBox& place) {
            const BBox tb = moved_box(place, at);
            if (!(bound(tb) < limit)) return false;
            if (!reach.raster->any_allowed(tb, reach.a, reach.b, limit - reach.offset)) {
                return false;
            }
            for (const Vec2& c : deep->core) {
                if (cover_holds(cover, BBox(c.x + tb.min_x, c.y + tb.min_y, c.x + tb.max_x,
                                            c.y + tb.max_y))) {
                    return false;
                }
            }
            // The area the part shares with a placed outline changes by at most the part's
            // perimeter times the distance moved: well over the collision limit at the box's
            // centre, it stays over it everywhere in the box.
            // (At most kAreaTests measures per neighbour: the proof must stay cheaper than the
            // list it saves.)
            if (deep->pieces.empty() || area_tests >= kAreaTests) return true;
            if (perimeter < 0.0) {
                perimeter = outline_length(r);
                part_area = std::fabs(r.area());
            }
            const Vec2 c = tb.center();
            const double need =
                detail::kPieceProofArea + perimeter * 0.5 * std::hypot(tb.width(), tb.height());
            if (!(need < part_area)) return true;
            const BBox reach_box(bb.min_x + tb.min_x, bb.min_y + tb.min_y, bb.max_x + tb.max_x,
                                 bb.max_y + tb.max_y);
            for (std::size_t j = 0; j < placed; ++j) {
                if (j == i) continue;
                const BBox& hb = m.scene.box(j);
                const double w =
                    std::min(reach_box.max_x, hb.max_x) - std::max(reach_box.min_x, hb.min_x);
                const double h =
                    std::min(reach_box.max_y, hb.max_y) - std::max(reach_box.min_y, hb.min_y);
                if (!(w > 0.0) || !(h > 0.0) || !(w * h > need)) continue;
                const detail::ShapePieces& other = m.scene.pieces(j);
                if (other.empty()) continue;
                ++area_tests;
                if (detail::pieces_common_area(deep->pieces, c, other, need) > need) return false;
                if (area_tests >= kAreaTests) return true;
            }
            return true;
        };
        return reach.raster->any_allowed_cell(
            range.expanded(eps, eps), reach.a, reach.b, limit - reach.offset,
            [&](const BBox& cell) {
                return contact_vertex_possible(
                    cut->cut,
                    BBox(cell.min_x - at.x - eps, cell.min_y - at.y - eps, cell.max_x - at.x + eps,
                         cell.max_y - at.y + eps),
                    eps, counts);
            });
    };
    for (const Source& src : sources) {
        if (drain(src.bound) || halted) return;
        if (m.out_of_time()) return;
        const std::uint64_t first =
            static_cast<std::uint64_t>(1 + src.index + (src.obstacle ? placed : 0)) << 32;
        if (src.obstacle) {
            const std::vector<Vec2>& ts =
                m.cache.obstacle(m.in.fixed_obstacles[src.index], src.index, r, id, angle);
            for (std::size_t k = 0; k < ts.size(); ++k) add(ts[k], first + k);
        } else {
            const records::Placement& q = m.sheet().placements[src.index];
            const Vec2 shift = q.position;
            if (!raster && reach.build_late &&
                m.cache.costly(parts[q.part_id], q.part_id, q.rotation, moving_pieces) &&
                !m.cache.part_at_hand(parts[q.part_id], q.part_id, q.rotation, r, id, angle)) {
                reach.build_late();
                reach.build_late = nullptr;
                raster = reach.raster != nullptr && reach.raster->built();
                late = raster;
            }
            if (late && !may_give(contact_range(m.scene.box(src.index), bb))) continue;
            if (raster && !may_touch(q, contact_range(m.scene.box(src.index), bb))) continue;
            const std::vector<Vec2>& ts =
                m.cache.part(parts[q.part_id], q.part_id, q.rotation, r, id, angle);
            for (std::size_t k = 0; k < ts.size(); ++k) add(ts[k] + shift, first + k);
        }
    }
    drain(HUGE_VAL);
}

// Tries placement i at each of its pass angles, `search(angle, turned_outline, best)` offering
// translations to `best`, then moves the part to the best spot found. Returns false when the
// budget ran out on the way (the best spot found before that is still taken).
template <typename Search>
bool move_to_best(Mover& m, std::size_t i, double score_to_beat, Clock::time_point start,
                  const EnvelopeShrinkParams& params, EnvelopeShrinkStats& stats, bool& improved,
                  Search search) {
    BestSpot best;
    best.score = score_to_beat;
    bool in_time = true;
    const records::Placement& p = m.sheet().placements[i];
    for (double angle : pass_angles(m.in, p.part_id, p.rotation, params.use_rotations)) {
        if (budget_spent(start, params)) {
            in_time = false;
            break;
        }
        search(angle, turned(m.in.part_outlines[p.part_id], angle), best);
    }
    if (best.found) {
        m.move(i, best.t, best.angle, std::move(best.outline));
        ++stats.moves;
        improved = true;
    }
    return in_time;
}

// Edge pull-in phase. Returns after max_sweeps sweeps, a sweep without a move, or a spent budget.
void pull_in_phase(Mover& m, Clock::time_point start, const EnvelopeShrinkParams& params,
                   EnvelopeShrinkStats& stats) {
    const std::vector<Polygon>& parts = m.in.part_outlines;
    for (std::uint64_t sweep = 0; sweep < params.max_sweeps; ++sweep) {
        if (budget_spent(start, params)) return;
        records::SheetResult& sheet = m.sheet();
        m.scene.set_placed(sheet_placed_polygons(sheet, parts));
        const BBox env = records::placements_bbox(sheet, parts);
        std::vector<std::pair<double, std::size_t>> cands;
        for (std::size_t i = 0; i < sheet.placements.size(); ++i) {
            const records::Placement& p = sheet.placements[i];
            if (is_locked(m.in.locked, p)) continue;
            const BBox& b = m.scene.box(i);
            if (b.max_x > env.max_x - 1.0 || b.max_y > env.max_y - 1.0) {
                cands.emplace_back(parts[p.part_id].area(), i);
            }
        }
        if (cands.empty()) return;
        std::stable_sort(cands.begin(), cands.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        if (cands.size() > params.candidates_per_sweep) {
            cands.resize(static_cast<std::size_t>(params.candidates_per_sweep));
        }

        bool improved = false;
        bool out_of_time = false;
        for (const auto& [area, i] : cands) {
            if (budget_spent(start, params)) {
                out_of_time = true;
                break;
            }
            BBox others;
            for (std::size_t j = 0; j < sheet.placements.size(); ++j) {
                if (j != i) others = others.merged(m.scene.box(j));
            }
            auto search = [&](double angle, const Polygon& r, BestSpot& best) {
                const BBox bb = r.bbox();
                auto area_at = [&](Vec2 t) {
                    return (std::max(others.max_x, bb.max_x + t.x) -
                            std::min(others.min_x, bb.min_x + t.x)) *
                           (std::max(others.max_y, bb.max_y + t.y) -
                            std::min(others.min_y, bb.min_y + t.y));
                };
                // The smallest envelope any translation in `range` could give.
                auto smallest = [&](const BBox& range) {
                    const double w = std::max({0.0, bb.width(), others.max_x - others.min_x,
                                               std::max(others.max_x, bb.max_x + range.min_x) -
                                                   std::min(others.min_x, bb.min_x + range.max_x)});
                    const double h = std::max({0.0, bb.height(), others.max_y - others.min_y,
                                               std::max(others.max_y, bb.max_y + range.min_y) -
                                                   std::min(others.min_y, bb.min_y + range.max_y)});
                    return w * h;
                };
                if (!m.scene.work_savers() || others.is_empty()) {
                    lowest_free(m, i, angle, r, smallest, area_at, 1e-6, best);
                    return;
                }
                // Only translations inside the sheet whose envelope area falls below the limit
                // can count: the envelope is at least as high as the others' box and the part,
                // so its width stays below limit / that height, and likewise across (with
                // some slack over the tests' 1e-6 and the rounding of the products). The
                // raster refuses those where the part would collide.
                const double limit = best.score - 1e-6;
                if (!(limit > 0.0)) return;
                const BBox sheet_box = m.scene.sheet_box();
                const double h0 = std::max(others.height(), bb.height());
                const double w0 = std::max(others.width(), bb.width());
                const double span_x = h0 > 0.0 ? limit / h0 * (1.0 + 1e-9) : HUGE_VAL;
                const double span_y = w0 > 0.0 ? limit / w0 * (1.0 + 1e-9) : HUGE_VAL;
                const double slack = 1e-3;
                const BBox domain(
                    std::max(sheet_box.min_x - bb.min_x, others.max_x - bb.min_x - span_x) - slack,
                    std::max(sheet_box.min_y - bb.min_y, others.max_y - bb.min_y - span_y) - slack,
                    std::min(sheet_box.max_x - bb.max_x, others.min_x - bb.max_x + span_x) + slack,
                    std::min(sheet_box.max_y - bb.max_y, others.min_y - bb.max_y + span_y) + slack);
                if (!(domain.min_x <= domain.max_x) || !(domain.min_y <= domain.max_y)) return;
                // Built only once a contact list has to be computed: with every list at hand
                // the search costs less than the raster.
                const std::uint32_t id = sheet.placements[i].part_id;
                auto build = [&m, &r, id, angle, i, domain, limit] {
                    const detail::ShapeProbes& pr = m.scene.raster_probes(id, angle, r);
                    m.reach.build(m.scene.cover_without(i), pr.lattice, domain, 0.0, 0.0, limit,
                                  pr.block);
                };
                lowest_free(m, i, angle, r, smallest, area_at, 1e-6, best,
                            Reach{&m.reach, 0.0, 0.0, 0.0, build});
            };
            if (!move_to_best(m, i, env.area(), start, params, stats, improved, search)) {
                out_of_time = true;
                break;
            }
        }
        if (!improved || out_of_time) return;
    }
}

// Settling phase: parts move down and left (lower 0.5 x + y of their box centre) without
// sticking out of the envelope the sweep started with.
void settle_phase(Mover& m, Clock::time_point start, const EnvelopeShrinkParams& params,
                  EnvelopeShrinkStats& stats) {
    const std::vector<Polygon>& parts = m.in.part_outlines;
    const BBox sheet_box = m.scene.sheet_box();
    for (std::uint64_t sweep = 0; sweep < params.max_sweeps; ++sweep) {
        if (budget_spent(start, params)) return;
        records::SheetResult& sheet = m.sheet();
        m.scene.set_placed(sheet_placed_polygons(sheet, parts));
        const BBox env = records::placements_bbox(sheet, parts);
        // The shared rasters hold for this sweep's cover and envelope only.
        m.bases.clear();
        m.copies.assign(parts.size(), 0);
        std::vector<std::pair<double, std::size_t>> cands;
        for (std::size_t i = 0; i < sheet.placements.size(); ++i) {
            const records::Placement& p = sheet.placements[i];
            if (is_locked(m.in.locked, p)) continue;
            if (m.scene.work_savers()) ++m.copies[p.part_id];
            const Vec2 c = m.scene.box(i).center();
            cands.emplace_back(0.5 * c.x + c.y, i);
        }
        std::stable_sort(cands.begin(), cands.end(),
                         [](const auto& a, const auto& b) { return a.first > b.first; });

        bool improved = false;
        bool out_of_time = false;
        for (const auto& [key, i] : cands) {
            if (budget_spent(start, params)) {
                out_of_time = true;
                break;
            }
            const std::uint32_t id = sheet.placements[i].part_id;
            auto search = [&](double angle, const Polygon& r, BestSpot& best) {
                const BBox bb = r.bbox();
                const Vec2 bc = bb.center();
                // The lowest key of a translation in `range` that keeps the part inside the
                // sheet and below and left of the envelope's top and right edges.
                auto lowest = [&](const BBox& range) {
                    if (bb.min_x + range.max_x < sheet_box.min_x - 1e-6 ||
                        bb.min_y + range.max_y < sheet_box.min_y - 1e-6 ||
                        bb.max_x + range.min_x > env.max_x + 1e-6 ||
                        bb.max_y + range.min_y > env.max_y + 1e-6) {
                        return HUGE_VAL;
                    }
                    // An accepted translation keeps the box inside the sheet's box.
                    const double lx = std::max(range.min_x, sheet_box.min_x - 1e-6 - bb.min_x);
                    const double ly = std::max(range.min_y, sheet_box.min_y - 1e-6 - bb.min_y);
                    return 0.5 * (bc.x + lx) + (bc.y + ly);
                };
                auto key_at = [&](Vec2 t) {
                    const BBox nb = moved_box(bb, t);
                    if (detail::box_outside(nb, sheet_box)) return HUGE_VAL;
                    if (nb.max_x > env.max_x + 1e-6 || nb.max_y > env.max_y + 1e-6) return HUGE_VAL;
                    return 0.5 * (bc.x + t.x) + (bc.y + t.y);
                };
                if (!m.scene.work_savers()) {
                    lowest_free(m, i, angle, r, lowest, key_at, 0.5, best);
                    return;
                }
                // Only translations inside the sheet, below and left of the envelope's top and
                // right edges and with a key below the limit can count (with some slack over
                // the tests' 1e-6); the raster refuses those where the part would collide.
                const double offset = 0.5 * bc.x + bc.y;
                const double below = best.score - 0.5 - offset;  // 0.5 t.x + t.y below this
                BBox domain(sheet_box.min_x - 1e-3 - bb.min_x, sheet_box.min_y - 1e-3 - bb.min_y,
                            std::min(env.max_x, sheet_box.max_x) + 1e-3 - bb.max_x,
                            std::min(env.max_y, sheet_box.max_y) + 1e-3 - bb.max_y);
                domain.max_y = std::min(domain.max_y, below - 0.5 * domain.min_x + 1e-3);
                domain.max_x = std::min(domain.max_x, 2.0 * (below - domain.min_y) + 1e-3);
                if (!(domain.min_x <= domain.max_x) || !(domain.min_y <= domain.max_y)) return;
                const detail::ShapeProbes& pr = m.scene.raster_probes(id, angle, r);
                // Copies are searched highest key first, so the copies after this one take
                // translations inside its domain (a later copy reaching past it builds its own).
                // The cover of all outlines differs from a copy's only inside its own box: the
                // first copy's raster, turned into the raster of all outlines (the base) when a
                // second copy needs it, gives the later copies' rasters but for their own
                // surroundings.
                const auto key = std::make_pair(id, std::bit_cast<std::uint64_t>(angle));
                const auto base = m.copies[id] >= 3 ? m.bases.find(key) : m.bases.end();
                if (base != m.bases.end() && !base->second.all) {
                    Mover::Base& b = base->second;
                    detail::TranslationRaster all;
                    all.build_near(b.raster, m.scene.cover_without(detail::kNoSkip), pr.lattice,
                                   b.domain, 0.5, 1.0, b.below, pr.block, b.box, false);
                    std::swap(b.raster, all);
                    b.all = true;
                }
                if (base != m.bases.end() && base->second.raster.built()) {
                    m.reach.build_near(base->second.raster, m.scene.cover_without(i), pr.lattice,
                                       domain, 0.5, 1.0, below, pr.block, m.scene.box(i));
                } else {
                    m.reach.build(m.scene.cover_without(i), pr.lattice, domain, 0.5, 1.0, below,
                                  pr.block);
                }
                if (!m.reach.built() || m.reach.any_allowed(domain, 0.5, 1.0, below)) {
                    lowest_free(m, i, angle, r, lowest, key_at, 0.5, best,
                                Reach{&m.reach, 0.5, 1.0, offset, {}});
                }
                // The first copy's raster is kept for the later ones.
                if (m.copies[id] >= 3 && base == m.bases.end() && m.reach.built()) {
                    Mover::Base& b = m.bases[key];
                    std::swap(b.raster, m.reach);
                    b.domain = domain;
                    b.box = m.scene.box(i);
                    b.below = below;
                }
            };
            if (!move_to_best(m, i, key, start, params, stats, improved, search)) {
                out_of_time = true;
                break;
            }
        }
        if (!improved || out_of_time) return;
    }
}

}  // namespace

EnvelopeShrinkStats envelope_shrink_pass(records::NestingSolution& solution,
                                         const PostPassInputs& in,
                                         const EnvelopeShrinkParams& params, PostPassCache& cache) {
    PassScene scene(in.sheet_outline, in.fixed_obstacles, cache);
    return envelope_shrink_pass(solution, in, params, scene);
}

EnvelopeShrinkStats envelope_shrink_pass(records::NestingSolution& solution,
                                         const PostPassInputs& in,
                                         const EnvelopeShrinkParams& params, PassScene& scene) {
    const Clock::time_point start = Clock::now();
    EnvelopeShrinkStats stats;
    if (solution.sheets.empty() || solution.sheets.front().placements.size() < 2) return stats;
    if (!pass_parts_known(in, solution.sheets.front())) return stats;
    const double a0 =
        detail::extent_area(records::placements_bbox(solution.sheets.front(), in.part_outlines));
    if (!(a0 >= 1e-6)) return stats;

    if (params.max_sweeps > 0) {
        ContactCache cache(scene.cache());
        Mover mover{solution, in, scene, cache, start, params, 0, {}, {}, {}};
        // One contact list of two detailed outlines can outlast the rest of the budget: its
        // computation gives up at the pass's stop as the pass does between steps.
        const nfp::StopScope stop_scope([&mover] { return mover.out_of_time(); });
        pull_in_phase(mover, start, params, stats);
        settle_phase(mover, start, params, stats);
    }

    const double a1 =
        detail::extent_area(records::placements_bbox(solution.sheets.front(), in.part_outlines));
    stats.area_reduction = std::max(0.0, (a0 - a1) / a0);
    stats.elapsed_ms = detail::elapsed_ms(start);
    return stats;
}

}  // namespace tarsk::nestengine

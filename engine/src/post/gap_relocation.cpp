#include "post/gap_relocation.hpp"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <map>
#include <numeric>
#include <utility>

#include "finish/gap_analysis.hpp"
#include "post/post_pass_scene.hpp"
#include "tarsk/assert.hpp"
#include "tarsk/kernel.hpp"

namespace tarsk::nestengine {
namespace {

using Clock = std::chrono::steady_clock;
using detail::budget_spent;
using detail::PassScene;

constexpr int kBisections = 14;
constexpr double kMinSlide = 0.5;

// The parts turned to the angles the pass meets, each turned once per pass, with their boxes
// (angles keyed by their bits: they only ever come from the same lists).
class TurnedParts {
  public:
    struct Entry {
        Polygon outline;
        BBox box;
    };
    explicit TurnedParts(const std::vector<Polygon>& parts) : parts_(parts) {}
    const Entry& get(std::uint32_t part, double angle) {
        const std::pair<std::uint32_t, std::uint64_t> key{part,
                                                          std::bit_cast<std::uint64_t>(angle)};
        auto it = turned_.find(key);
        if (it == turned_.end()) {
            Polygon r = turned(parts_[part], angle);
            const BBox box = r.bbox();
            it = turned_.emplace(key, Entry{std::move(r), box}).first;
        }
        return it->second;
    }

  private:
    const std::vector<Polygon>& parts_;
    std::map<std::pair<std::uint32_t, std::uint64_t>, Entry> turned_;
};

bool within(const BBox& b, const BBox& frame) {
    return b.min_x >= frame.min_x - 1e-6 && b.min_y >= frame.min_y - 1e-6 &&
           b.max_x <= frame.max_x + 1e-6 && b.max_y <= frame.max_y + 1e-6;
}

// Bisects between a blocked coordinate and the current free one along one axis; returns the
// lowest free coordinate found (the current one when nothing better was found).
double slide(const PassScene& scene, const Polygon& r, const BBox& box,
             const detail::ShapeProbes& probes, std::size_t i, double from, double lo,
             bool vertical, double other) {
    double hi = from;
    if (!(from - lo > kMinSlide)) return from;
    // Scratch only: overwritten before each exact test and read by nothing after the call;
    // kept per thread so that the bisection allocates nothing.
    thread_local Polygon moved;
    const bool early_end = scene.work_savers();
    // Most positions are refused before any exact test: the moved outline is then never formed.
    const bool finite = detail::ring_finite(r.outer);
    for (int k = 0; k < kBisections; ++k) {
        // Every later midpoint, and so the lowest free one found, lies at or above lo: once lo
        // is within kMinSlide of the start, no outcome of the remaining tests can make a move
        // (whether something free was found or not).
        if (early_end && !(from - lo > kMinSlide)) return from;
        const double mid = (lo + hi) / 2;
        const Vec2 t = vertical ? Vec2{other, mid} : Vec2{mid, other};
        bool hit = false;
        if (finite) {
            hit = scene.collides_moved(r, box, probes, t, i, moved);
        } else {
            detail::translate_into(r, t, moved);
            hit = scene.collides(moved, probes, t, i);
        }
        if (hit) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    return from - hi > kMinSlide ? hi : from;
}

// What the sliding sweeps remember of a part whose slides moved nothing: the boxes of every
// position its tests looked at (the part's box swept from its place down to the sheet's bottom
// edge, and left to its left edge) and how far the log of changed boxes went then. A slide's
// answers depend only on the outlines whose boxes meet the positions it tests, so while no outline
// changed inside those boxes the same slides would test the same positions with the same answers
// and move nothing.
class SlideMemo {
  public:
    explicit SlideMemo(std::size_t n) : column_(n), row_(n), stamp_(n), still_(n, 0) {}

    // True when placement i's slides moved nothing last time and nothing changed in their reach.
    bool still(std::size_t i) const {
        if (i >= still_.size() || !still_[i]) return false;
        for (std::size_t k = stamp_[i]; k < changes_.size(); ++k) {
            if (changes_[k].intersects(column_[i]) || changes_[k].intersects(row_[i])) {
                return false;
            }
        }
        return true;
    }
    void remember_still(std::size_t i, const BBox& column, const BBox& row) {
        if (i >= still_.size()) return;
        column_[i] = grown(column);
        row_[i] = grown(row);
        stamp_[i] = changes_.size();
        still_[i] = 1;
    }
    void forget(std::size_t i) {
        if (i < still_.size()) still_[i] = 0;
    }
    void changed(const BBox& box) { changes_.push_back(box); }

  private:
    // A margin over the collision tests' box slack.
    static BBox grown(const BBox& b) { return b.expanded(1e-3, 1e-3); }
    std::vector<BBox> column_, row_;
    std::vector<std::size_t> stamp_;
    std::vector<char> still_;
    std::vector<BBox> changes_;
};

bool slide_phase_sweep(records::SheetResult& sheet, const PostPassInputs& in, PassScene& scene,
                       TurnedParts& turns, Clock::time_point start,
                       const GapRelocationParams& params, GapRelocationStats& stats,
                       SlideMemo* memo) {
    const BBox s = scene.sheet_box();
    TARSK_ASSERT(scene.holds(sheet_placed_polygons(sheet, in.part_outlines)),
                 "the pass scene holds the sheet's outlines");
    std::vector<std::size_t> order(sheet.placements.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::vector<double> key(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        key[i] = 0.5 * scene.box(i).min_x + scene.box(i).min_y;
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return key[a] < key[b]; });

    bool improved = false;
    for (std::size_t i : order) {
        records::Placement& p = sheet.placements[i];
        if (is_locked(in.locked, p)) continue;
        if (budget_spent(start, params)) break;
        if (memo != nullptr && memo->still(i)) continue;
        const TurnedParts::Entry& turn = turns.get(p.part_id, p.rotation);
        const Polygon& r = turn.outline;
        const BBox& bb = turn.box;
        if (bb.is_empty()) continue;
        const detail::ShapeProbes& deep = scene.probes(p.part_id, p.rotation, r);
        double x = p.position.x, y = p.position.y;
        bool moved = false;
        auto commit = [&](double nx, double ny) {
            if (nx == x && ny == y) return;
            if (memo != nullptr) memo->changed(scene.box(i));
            x = nx;
            y = ny;
            p.position = {x, y};
            scene.replace(i, r.translated({x, y}));
            if (memo != nullptr) memo->changed(scene.box(i));
            moved = true;
        };
        commit(x, slide(scene, r, bb, deep, i, y, s.min_y - bb.min_y, true, x));
        commit(slide(scene, r, bb, deep, i, x, s.min_x - bb.min_x, false, y), y);
        // When neither slide moved the part, the second slide down would repeat the first one
        // test for test.
        if (moved || !scene.work_savers()) {
            commit(x, slide(scene, r, bb, deep, i, y, s.min_y - bb.min_y, true, x));
        }
        if (moved) {
            ++stats.moves;
            improved = true;
            if (memo != nullptr) memo->forget(i);
        } else if (memo != nullptr) {
            // Every position tested: the part's box from its place down to the sheet's bottom
            // edge and left to its left edge.
            memo->remember_still(i, BBox(bb.min_x + x, s.min_y, bb.max_x + x, bb.max_y + y),
                                 BBox(s.min_x, bb.min_y + y, bb.max_x + x, bb.max_y + y));
        }
    }
    return improved;
}

std::vector<BBox> candidate_rectangles(const records::SheetGaps& gaps, const BBox& s,
                                       const BBox& e_box, double d, double e) {
    std::vector<BBox> rects;
    for (const records::GapSpan& r : gaps.largest_horizontal) {
        if (!(r.length() >= d)) continue;
        for (const records::GapSpan& c : gaps.largest_vertical) {
            if (c.length() >= e && c.position >= r.start && c.position <= r.end) {
                rects.emplace_back(r.start, c.start, r.end, c.end);
            }
        }
    }
    for (const records::GapSpan& r : gaps.largest_horizontal) {
        if (!(r.length() >= d)) continue;
        const BBox b(r.start, std::max(s.min_y, r.position - e), r.end,
                     std::min(s.max_y, r.position + e));
        if (b.height() >= e) rects.push_back(b);
    }
    for (const records::GapSpan& c : gaps.largest_vertical) {
        if (!(c.length() >= e)) continue;
        const BBox b(std::max(s.min_x, c.position - d), c.start, std::min(s.max_x, c.position + d),
                     c.end);
        if (b.width() >= d) rects.push_back(b);
    }
    std::vector<BBox> clipped;
    for (const BBox& b : rects) {
        const BBox c(std::max(b.min_x, e_box.min_x), std::max(b.min_y, e_box.min_y),
                     std::min(b.max_x, e_box.max_x), std::min(b.max_y, e_box.max_y));
        if (c.width() >= d && c.height() >= e) clipped.push_back(c);
    }
    std::stable_sort(clipped.begin(), clipped.end(),
                     [](const BBox& a, const BBox& b) { return a.area() > b.area(); });
    std::vector<BBox> kept;
    for (const BBox& b : clipped) {
        const bool near = std::any_of(kept.begin(), kept.end(), [&](const BBox& k) {
            return (k.center() - b.center()).length() < 0.5 * d;
        });
        if (!near) kept.push_back(b);
    }
    return kept;
}

// Translations aligning box b with the rectangle: centre and corners first, then (when
// `sides`) the middles of the four sides.
std::vector<Vec2> aligned_translations(const BBox& rect, const BBox& b, bool sides) {
    const double left = rect.min_x - b.min_x, right = rect.max_x - b.max_x;
    const double bottom = rect.min_y - b.min_y, top = rect.max_y - b.max_y;
    const Vec2 mid = rect.center() - b.center();
    std::vector<Vec2> out{mid, {left, bottom}, {right, bottom}, {left, top}, {right, top}};
    if (sides) {
        out.insert(out.end(), {{left, mid.y}, {right, mid.y}, {mid.x, bottom}, {mid.x, top}});
    }
    return out;
}

bool fits(const BBox& b, const BBox& rect) {
    return !b.is_empty() && b.width() <= rect.width() + 1e-6 && b.height() <= rect.height() + 1e-6;
}

// One relocation sweep; true when something was relocated or filled.
bool relocation_sweep(records::NestingSolution& solution, const PostPassInputs& in,
                      PassScene& scene, TurnedParts& turns, Clock::time_point start,
                      const GapRelocationParams& params, GapRelocationStats& stats, bool& stop) {
    records::SheetResult& sheet = solution.sheets.front();
    const std::vector<Polygon>& parts = in.part_outlines;
    TARSK_ASSERT(scene.holds(sheet_placed_polygons(sheet, parts)),
                 "the pass scene holds the sheet's outlines");
    BBox env;  // placements_bbox(sheet, parts), from the scene's boxes
    for (std::size_t i = 0; i < sheet.placements.size(); ++i) env = env.merged(scene.box(i));
    if (env.is_empty() || !(env.area() >= 1e-6)) {
        stop = true;
        return false;
    }
    double d = DBL_MAX, e = DBL_MAX;
    for (std::size_t i = 0; i < sheet.placements.size(); ++i) {
        d = std::min(d, scene.box(i).width());
        e = std::min(e, scene.box(i).height());
    }
    const double h = 0.5 * std::min(d, e);
    if (!std::isfinite(h)) {
        stop = true;
        return false;
    }
    const GapAnalyzer analyzer({std::max(h, 1.0), 10, h});
    const records::SheetGaps gaps = analyzer.analyze_sheet(sheet, parts, in.sheet_outline);
    const std::vector<BBox> rects = candidate_rectangles(gaps, scene.sheet_box(), env, d, e);
    if (rects.empty()) {
        stop = true;
        return false;
    }

    // Parts reaching into the top or right band, deepest first.
    const double f = params.band_fraction;
    const double bw = f * env.width(), bh = f * env.height();
    std::vector<std::pair<double, std::size_t>> candidates;
    for (std::size_t i = 0; i < sheet.placements.size(); ++i) {
        if (is_locked(in.locked, sheet.placements[i])) continue;
        const BBox& bb = scene.box(i);
        const double sx =
            bb.max_x > env.max_x - bw ? (bb.max_x - (env.max_x - bw)) / (bw + 1e-9) : 0;
        const double sy =
            bb.max_y > env.max_y - bh ? (bb.max_y - (env.max_y - bh)) / (bh + 1e-9) : 0;
        const double score = std::max(sx, sy);
        if (score > 0.0) candidates.emplace_back(score, i);
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });

    bool progress = false;
    std::uint64_t relocations = 0;
    // Scratch only: every candidate outline is formed in it before it is tested, and what is
    // kept of it is copied; kept per thread so that the search allocates nothing.
    thread_local Polygon candidate;
    for (const auto& [score, i] : candidates) {
        if (relocations >= params.max_relocations) break;
        if (budget_spent(start, params)) break;
        records::Placement& p = sheet.placements[i];
        const BBox old = scene.box(i);
        const std::vector<double> angles =
            pass_angles(in, p.part_id, p.rotation, params.use_rotations);
        bool moved = false;
        for (const BBox& rect : rects) {
            for (double angle : angles) {
                const TurnedParts::Entry& turn = turns.get(p.part_id, angle);
                const Polygon& r = turn.outline;
                const BBox& b = turn.box;
                if (!fits(b, rect)) continue;
                const detail::ShapeProbes* probes = nullptr;
                for (const Vec2& t : aligned_translations(rect, b, true)) {
                    const BBox nb = moved_box(b, t);
                    if (!within(nb, env)) continue;
                    if (!(nb.max_x < old.max_x - 1e-6 || nb.max_y < old.max_y - 1e-6)) continue;
                    detail::translate_into(r, t, candidate);
                    if (probes == nullptr) probes = &scene.probes(p.part_id, angle, r);
                    if (scene.collides(candidate, *probes, t, i)) continue;
                    p.position = t;
                    p.rotation = angle;
                    scene.replace(i, candidate);
                    moved = true;
                    break;
                }
                if (moved) break;
            }
            if (moved) break;
        }
        if (moved) {
            ++stats.moves;
            ++relocations;
            progress = true;
        }
    }

    if (!solution.unplaced.empty()) {
        std::vector<std::uint32_t> filled;
        for (std::uint32_t id : solution.unplaced) {
            if (budget_spent(start, params)) break;
            const double first = id < in.part_angles.size() && !in.part_angles[id].empty()
                                     ? in.part_angles[id].front()
                                     : 0.0;
            const std::vector<double> angles = pass_angles(in, id, first, params.use_rotations);
            bool placed = false;
            for (const BBox& rect : rects) {
                for (double angle : angles) {
                    const TurnedParts::Entry& turn = turns.get(id, angle);
                    const Polygon& r = turn.outline;
                    const BBox& b = turn.box;
                    if (!fits(b, rect)) continue;
                    const detail::ShapeProbes* probes = nullptr;
                    for (const Vec2& t : aligned_translations(rect, b, false)) {
                        detail::translate_into(r, t, candidate);
                        if (probes == nullptr) probes = &scene.probes(id, angle, r);
                        if (scene.collides(candidate, *probes, t)) continue;
                        records::Placement np;
                        np.part_id = id;
                        np.instance = next_free_instance(solution, id);
                        np.position = t;
                        np.rotation = angle;
                        sheet.placements.push_back(np);
                        scene.append(candidate);
                        filled.push_back(id);
                        ++stats.fills;
                        placed = true;
                        break;
                    }
                    if (placed) break;
                }
                if (placed) break;
            }
        }
        // Each fill takes one entry of its part off the list, the earliest one.
        for (std::uint32_t id : filled) {
            const auto it = std::find(solution.unplaced.begin(), solution.unplaced.end(), id);
            if (it != solution.unplaced.end()) solution.unplaced.erase(it);
        }
        if (!filled.empty()) progress = true;
    }
    return progress;
}

}  // namespace

GapRelocationStats gap_relocation_pass(records::NestingSolution& solution, const PostPassInputs& in,
                                       const GapRelocationParams& params, PostPassCache& cache) {
    PassScene scene(in.sheet_outline, in.fixed_obstacles, cache);
    return gap_relocation_pass(solution, in, params, scene);
}

GapRelocationStats gap_relocation_pass(records::NestingSolution& solution, const PostPassInputs& in,
                                       const GapRelocationParams& params, PassScene& scene) {
    const Clock::time_point start = Clock::now();
    GapRelocationStats stats;
    if (solution.sheets.empty() || solution.sheets.front().placements.empty()) return stats;
    records::SheetResult& sheet = solution.sheets.front();
    if (!pass_parts_known(in, sheet, &solution.unplaced)) return stats;
    const double a0 = detail::extent_area(records::placements_bbox(sheet, in.part_outlines));
    TurnedParts turns(in.part_outlines);

    if (params.max_sweeps > 0) {
        // The scene takes the placed outlines before the first sweep; after that every move
        // and fill goes through it as it is made, so it always holds the sheet's outlines.
        bool placed = false;
        auto take_sheet = [&] {
            if (!placed) scene.set_placed(sheet_placed_polygons(sheet, in.part_outlines));
            placed = true;
        };
        SlideMemo memo(sheet.placements.size());
        SlideMemo* use_memo = scene.work_savers() ? &memo : nullptr;
        for (std::uint64_t sweep = 0; sweep < params.max_sweeps; ++sweep) {
            if (budget_spent(start, params)) break;
            take_sheet();
            if (!slide_phase_sweep(sheet, in, scene, turns, start, params, stats, use_memo)) break;
        }
        bool stop = false;
        for (std::uint64_t sweep = 0; sweep < params.max_sweeps && !stop; ++sweep) {
            if (budget_spent(start, params)) break;
            take_sheet();
            if (!relocation_sweep(solution, in, scene, turns, start, params, stats, stop)) break;
        }
    }

    if (a0 > 1e-6) {
        const double a1 = detail::extent_area(records::placements_bbox(sheet, in.part_outlines));
        stats.area_reduction = std::max(0.0, (a0 - a1) / a0);
    }
    stats.elapsed_ms = detail::elapsed_ms(start);
    return stats;
}

}  // namespace tarsk::nestengine

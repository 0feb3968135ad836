#include "tarsk/cam/sequencing.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "tarsk/primitives.hpp"

namespace tarsk::cam {

namespace {

double distance(Vec2 a, Vec2 b) { return std::hypot(a.x - b.x, a.y - b.y); }

struct PartGroup {
    std::uint32_t part_id = 0;
    std::uint32_t instance = 0;
    std::vector<std::size_t> holes;
    std::vector<std::size_t> outers;
    Vec2 centroid;
};

// Index into `candidates` of the unvisited entry whose point is nearest to `from`; the
// earliest wins ties. `point_of` maps a candidate to its point.
template <typename PointOf>
std::size_t nearest_unvisited(const std::vector<std::size_t>& candidates,
                              const std::vector<bool>& visited, Vec2 from, PointOf point_of) {
    std::size_t best = candidates.size();
    double best_d = 0.0;
    for (std::size_t k = 0; k < candidates.size(); ++k) {
        if (visited[k]) continue;
        const double d = distance(from, point_of(candidates[k]));
        if (best == candidates.size() || d < best_d) {
            best = k;
            best_d = d;
        }
    }
    return best;
}

std::vector<std::size_t> sequence_rows(const std::vector<CamContour>& contours) {
    std::vector<std::size_t> order(contours.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const CamContour& ca = contours[a];
        const CamContour& cb = contours[b];
        if (std::abs(ca.start.y - cb.start.y) > 1e-9) return ca.start.y < cb.start.y;
        if (ca.is_outer != cb.is_outer) return !ca.is_outer;
        return ca.start.x < cb.start.x;
    });
    return order;
}

}  // namespace

std::vector<std::size_t> sequence_nearest(const std::vector<CamContour>& contours, Vec2 home) {
    std::vector<std::size_t> all(contours.size());
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
    std::vector<bool> visited(all.size(), false);
    std::vector<std::size_t> order;
    order.reserve(all.size());
    Vec2 cur = home;
    auto start_of = [&](std::size_t i) { return contours[i].start; };
    for (std::size_t step = 0; step < all.size(); ++step) {
        const std::size_t k = nearest_unvisited(all, visited, cur, start_of);
        visited[k] = true;
        order.push_back(k);
        cur = contours[k].start;
    }
    return order;
}

namespace {

// Mode 0 over the groups of one sheet. A part standing inside another part's hole is cut
// before that hole: once the hole is cut, the slug with the part in it may drop or shift.
class PartSequencer {
  public:
    PartSequencer(const std::vector<CamContour>& contours, Vec2 home)
        : contours_(contours), current_(home) {
        for (std::size_t i = 0; i < contours.size(); ++i) {
            const CamContour& c = contours[i];
            auto it = std::find_if(groups_.begin(), groups_.end(), [&](const PartGroup& g) {
                return g.part_id == c.part_id && g.instance == c.instance;
            });
            if (it == groups_.end()) {
                groups_.push_back({c.part_id, c.instance, {}, {}, {}});
                it = groups_.end() - 1;
            }
            (c.is_outer ? it->outers : it->holes).push_back(i);
        }
        all_.resize(groups_.size());
        for (std::size_t g = 0; g < groups_.size(); ++g) {
            all_[g] = g;
            PartGroup& group = groups_[g];
            Vec2 sum;
            for (std::size_t i : group.holes) sum += contours[i].start;
            for (std::size_t i : group.outers) sum += contours[i].start;
            group.centroid = sum / static_cast<double>(group.holes.size() + group.outers.size());
        }
        visited_.assign(groups_.size(), false);
    }

    std::vector<std::size_t> run() {
        for (std::size_t step = 0; step < groups_.size(); ++step) {
            const std::size_t g = nearest_unvisited(
                all_, visited_, current_, [&](std::size_t k) { return groups_[k].centroid; });
            if (g == all_.size()) break;
            cut_group(g);
        }
        return std::move(order_);
    }

  private:
    void cut_group(std::size_t g) {
        visited_[g] = true;
        const PartGroup& group = groups_[g];
        auto start_of = [&](std::size_t i) { return contours_[i].start; };
        std::vector<bool> hole_visited(group.holes.size(), false);
        for (std::size_t h = 0; h < group.holes.size(); ++h) {
            const std::size_t k = nearest_unvisited(group.holes, hole_visited, current_, start_of);
            hole_visited[k] = true;
            cut_parts_inside(group.holes[k]);
            order_.push_back(group.holes[k]);
            current_ = contours_[group.holes[k]].start;
        }
        for (std::size_t i : group.outers) order_.push_back(i);
        if (!group.outers.empty()) current_ = contours_[group.outers.back()].start;
    }

    // Cuts, nearest first, every part not yet cut whose outer contour starts inside the hole.
    void cut_parts_inside(std::size_t hole) {
        const std::vector<Vec2> ring = contour_ring(contours_[hole]);
        if (ring.size() < 3) return;
        BBox box;
        for (Vec2 p : ring) box.include(p);
        std::vector<std::size_t> inside;
        for (std::size_t g = 0; g < groups_.size(); ++g) {
            if (visited_[g] || groups_[g].outers.empty()) continue;
            const Vec2 p = contours_[groups_[g].outers.front()].start;
            if (box.contains(p) && point_in_ring(p, ring.data(), ring.size())) inside.push_back(g);
        }
        std::vector<bool> done(inside.size(), false);
        for (std::size_t n = 0; n < inside.size(); ++n) {
            const std::size_t k = nearest_unvisited(
                inside, done, current_, [&](std::size_t g) { return groups_[g].centroid; });
            done[k] = true;
            if (!visited_[inside[k]]) cut_group(inside[k]);
        }
    }

    const std::vector<CamContour>& contours_;
    std::vector<PartGroup> groups_;
    std::vector<std::size_t> all_;
    std::vector<bool> visited_;
    std::vector<std::size_t> order_;
    Vec2 current_;
};

}  // namespace

std::vector<std::size_t> sequence_by_part(const std::vector<CamContour>& contours, Vec2 home) {
    return PartSequencer(contours, home).run();
}

CutSequence sequence_cuts(const std::vector<CamContour>& contours, int mode, Vec2 home) {
    CutSequence seq;
    if (contours.empty()) return seq;
    switch (mode) {
        case 0:
            seq.order = sequence_by_part(contours, home);
            break;
        case 1:
            seq.order = sequence_nearest(contours, home);
            break;
        case 2:
            seq.order = sequence_rows(contours);
            break;
        default:
            return seq;
    }
    // The measures follow the tool: only contours that are cut add length, travel and a
    // pierce, and each rapid starts where the previous cut (lead-out included) ended. The
    // posts cross a tab gap between two cut moves with the torch off and pierce again after
    // it, so such a gap adds its travel and a pierce; gaps at either end are not travelled: the
    // rapid runs to the first cut move and the next one starts where the last cut move ended.
    Vec2 cur = home;
    for (std::size_t i : seq.order) {
        const CamContour& c = contours[i];
        if (c.skip) continue;
        double cut = 0.0;
        double hops = 0.0;
        std::size_t repierces = 0;
        std::size_t pending = 0;
        double pending_travel = 0.0;
        bool moves = false;
        Vec2 first_start = c.start;
        Vec2 last_end = c.start;
        for (const CutSegment& s : c.segments) {
            if (s.type == Tab) {
                if (moves) {
                    ++pending;
                    pending_travel += distance(s.start(), s.end());
                }
                continue;
            }
            repierces += pending;
            hops += pending_travel;
            pending = 0;
            pending_travel = 0.0;
            cut += segment_length(s);
            if (!moves) first_start = s.start();
            last_end = s.end();
            moves = true;
        }
        if (!moves) continue;
        seq.cut_length += cut;
        seq.rapid_length += distance(cur, first_start) + hops;
        seq.pierce_count += 1 + repierces;
        cur = last_end;
    }
    return seq;
}

}  // namespace tarsk::cam

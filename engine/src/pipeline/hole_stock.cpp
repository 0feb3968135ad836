/*
 * Fits parts into the holes of one host part by trial positions rather than by an exact search.
 * The outer routine turns each large enough hole ring into a polygon and offers it parts one at a
 * time, and the inner one tries each part at evenly spaced angles and a list of centres and keeps
 * the best-scoring position. Each success feeds the next trial: the placed outline becomes an
 * obstacle, its count drops and the hole's free area shrinks. Nothing is kept between calls, so
 * the caller's counts carry the stock from one host to the next.
 */
#include "pipeline/hole_stock.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "tarsk/kernel.hpp"
#include "tarsk/placement/layout.hpp"
#include "tarsk/placement/nfp_position_search.hpp"
#include "tarsk/polybool.hpp"

namespace tarsk::nestengine {

namespace {

// `b` must be the box of `p`. Boxes that only touch still go on to the exact test.
bool overlaps_any(const Polygon& p, const BBox& b, const std::vector<Polygon>& others) {
    for (const Polygon& o : others) {
        const BBox ob = o.bbox();
        if (ob.min_x > b.max_x || ob.max_x < b.min_x || ob.min_y > b.max_y || ob.max_y < b.min_y) {
            continue;
        }
        // The collision engine's one rule (a failed Boolean counts as a collision).
        if (placement::polygons_collide(p, o)) return true;
    }
    return false;
}

}  // namespace

bool has_fillable_hole(const std::vector<Polygon>& outlines, double min_area) {
    for (const Polygon& o : outlines) {
        for (const auto& ring : o.holes) {
            // A ring's signed area depends on its direction, hence the absolute value.
            if (std::abs(Polygon(ring).area()) >= min_area) return true;
        }
    }
    return false;
}

std::optional<HolePlacement> HoleStockFiller::fit_in_hole(const Polygon& hole, const Polygon& part,
                                                          const std::vector<Polygon>& occupied,
                                                          const std::function<bool()>& stop) const {
    // Calling an empty std::function throws, so `stop` is tested before it is called.
    auto stopped = [&] { return stop && stop(); };
    auto shrunk = polybool::offset(hole, -config_.clearance, polybool::JoinType::Round, 2.0);
    if (!shrunk.is_ok() || shrunk.value().empty()) return std::nullopt;
    const Polygon& inner = shrunk.value().front();
    std::vector<Polygon> grown;
    // The clearance is put on the obstacles once, so each trial can test the bare part against
    // them. If one cannot be grown, its clearance cannot be checked and the whole fit is given up.
    for (const Polygon& o : occupied) {
        auto g = polybool::offset(o, config_.clearance, polybool::JoinType::Round, 2.0);
        if (!g.is_ok()) return std::nullopt;
        for (Polygon& p : g.value()) grown.push_back(std::move(p));
    }
    const BBox hb = hole.bbox();
    const Vec2 hc = hole.centroid();
    const double area = std::abs(part.area());
    const std::int32_t rotations = config_.rotation_count >= 2 ? config_.rotation_count : 1;
    std::optional<HolePlacement> best;
    double best_score = -1.0;
    for (std::int32_t i = 0; i < rotations; ++i) {
        if (stopped()) return std::nullopt;
        // With a rotation_count of 4 the angles are 0, 90, 180 and 270 degrees, in radians.
        const double angle = kTwoPi / rotations * i;
        const Polygon rotated = i == 0 ? part : part.rotated(angle);
        const BBox rb = rotated.bbox();
        const double w = rb.width();
        const double h = rb.height();
        // Cheap rejection by boxes: with a clearance of 2, a hole 100 wide takes parts up to 96
        // wide.
        if (w > hb.width() - 2.0 * config_.clearance || h > hb.height() - 2.0 * config_.clearance) {
            continue;
        }
        // Where the part's box centre may go: the hole shrunk by half the part's larger side
        // and the clearance, so that the region's corners put the part into the hole's corners.
        auto region = polybool::offset(hole, -(0.5 * std::max(w, h) + config_.clearance),
                                       polybool::JoinType::Round, 2.0);
        std::vector<Vec2> centres;
        if (region.is_ok() && !region.value().empty()) {
            const Polygon& r = region.value().front();
            centres.push_back(r.centroid());
            // Corners and edge midpoints, the modulo closing the ring: a four-cornered region
            // gives 9 centres with its centroid.
            for (std::size_t k = 0; k < r.outer.size(); ++k) {
                const Vec2& a = r.outer[k];
                const Vec2& b = r.outer[(k + 1) % r.outer.size()];
                centres.push_back(a);
                centres.push_back({0.5 * (a.x + b.x), 0.5 * (a.y + b.y)});
            }
        } else {
            centres.push_back(hc);  // a part narrower than the hole's inscribed circle allows
        }
        // Rotation about the origin moves the box, so the shift is measured from the rotated
        // part's box centre.
        const Vec2 box_centre{0.5 * (rb.min_x + rb.max_x), 0.5 * (rb.min_y + rb.max_y)};
        // A round hole gives a few hundred trial centres per angle, each with an exact area
        // test: the stop is polled every few of them.
        std::size_t tried = 0;
        for (const Vec2& c : centres) {
            if (++tried % 16 == 0 && stopped()) return std::nullopt;
            const Vec2 t{c.x - box_centre.x, c.y - box_centre.y};
            const Polygon placed = rotated.translated(t);
            // Vertices first (cheap), then the exact area test, which also catches edges that
            // cross a concave hole's boundary between two inside vertices.
            bool inside = true;
            for (const Vec2& v : placed.outer) {
                if (!inner.contains(v)) {
                    inside = false;
                    break;
                }
            }
            if (!inside || !placement::inside_sheet(placed, inner)) continue;
            if (overlaps_any(placed, placed.bbox(), grown)) continue;
            const double d = std::hypot(c.x - hc.x, c.y - hc.y);
            // Favours places far from the hole's centre and angles at which the part fills its
            // box; the middle term is the same for every trial of one call. A 40 x 20 rectangle 28
            // from the centre of a 100 x 100 hole scores 0.110 + 0.048 + 0.200 = 0.358. The added
            // 1.0 keeps the divisors above zero.
            const double score = 0.2 * d / (0.5 * std::max(hb.width(), hb.height()) + 1.0) +
                                 0.6 * area / std::abs(hole.area()) + 0.2 * area / (w * h + 1.0);
            // On equal scores the earlier angle and centre stay.
            if (score > best_score) {
                best_score = score;
                // The part number 0 is filled in by fill_host.
                best = HolePlacement{0, t.x, t.y, angle, area};
            }
        }
    }
    return best;
}

std::vector<HolePlacement> HoleStockFiller::fill_host(const Polygon& host,
                                                      const std::vector<Polygon>& parts,
                                                      std::vector<std::int32_t>& counts,
                                                      const std::function<bool()>& stop) const {
    std::vector<HolePlacement> out;
    if (parts.empty()) return out;
    double smallest = 1e300;
    // Parts whose count is already zero still lower this minimum.
    for (const Polygon& p : parts) smallest = std::min(smallest, std::abs(p.area()));
    const double threshold =
        std::max(smallest * config_.min_hole_part_ratio, config_.min_hole_area);
    std::vector<Polygon> holes;
    for (const auto& ring : host.holes) {
        Polygon h(ring);
        // fit_in_hole expects a counter-clockwise ring.
        if (!h.is_ccw()) h = h.reversed();
        if (std::abs(h.area()) >= threshold) holes.push_back(std::move(h));
    }
    if (config_.sort_holes) {
        std::stable_sort(holes.begin(), holes.end(), [](const Polygon& a, const Polygon& b) {
            return std::abs(a.area()) > std::abs(b.area());
        });
    }
    // Sorting positions instead of the parts keeps `counts` and HolePlacement::part in the
    // caller's numbering.
    std::vector<std::size_t> order(parts.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    if (config_.sort_parts) {
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return std::abs(parts[a].area()) > std::abs(parts[b].area());
        });
    }
    for (const Polygon& hole : holes) {
        std::vector<Polygon> occupied;
        double free_area = std::abs(hole.area());
        bool placed_one = true;
        // Ends after a pass in which no part fits; each success uses up one count, so the loop is
        // finite.
        while (placed_one && free_area > config_.min_hole_area) {
            placed_one = false;
            for (std::size_t p : order) {
                if (counts[p] <= 0) continue;
                const double a = std::abs(parts[p].area());
                // With a fill_ratio of 0.8 and 1000 of free area, parts above 800 are not tried.
                if (a > free_area * config_.fill_ratio) continue;
                if (stop && stop()) return out;
                auto fit = fit_in_hole(hole, parts[p], occupied, stop);
                if (!fit) continue;
                fit->part = static_cast<std::uint32_t>(p);
                // Same order as in the trial, rotation first and then the shift, so the obstacle
                // lies exactly where the part was tested.
                Polygon placed =
                    (std::abs(fit->rotation) > 0.0 ? parts[p].rotated(fit->rotation) : parts[p]);
                placed.translate({fit->x, fit->y});
                occupied.push_back(std::move(placed));
                out.push_back(*fit);
                --counts[p];
                free_area -= a;
                placed_one = true;
                // Back to the first part in the order, so another copy of a preferred part is
                // tried before later ones.
                break;
            }
        }
    }
    return out;
}

}  // namespace tarsk::nestengine

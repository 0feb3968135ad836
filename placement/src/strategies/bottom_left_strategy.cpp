/*
 * Searches for a position of one part on a sheet, preferring the lowest key. For each rotation it
 * collects candidates from no-fit boundaries, box contacts or a plain grid, sorts them by key and
 * takes those that pass the sheet's exact can_place test. An optional occupancy grid screens long
 * lists first, and an optional search region starts small and grows until something fits or it
 * covers the sheet. The occupancy grid is kept between calls and must be brought in line with the
 * current sheet before each search.
 */
#include "tarsk/placement/bottom_left_strategy.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include "strategy_support.hpp"

namespace tarsk::placement {

namespace {

constexpr double kMinStep = 0.01;  // smallest sampling step the strategy accepts, mm

// NaN fails the first comparison and infinity the second, so both get the fallback just as zero
// and negative values do.
double positive_or(double v, double fallback) {
    return (v > 0.0 && std::isfinite(v)) ? v : fallback;
}

// Rounds to thousandths to get an integer map key, so that rotations differing only by rounding
// noise share a group: 90 and 90.0001 both give 90000.
std::int64_t rotation_group(double rotation) {
    return static_cast<std::int64_t>(std::llround(rotation * 1000.0));
}

}  // namespace

// Extends the side with the larger remaining gap by one step, x on a tie, and returns false once
// both sides have reached the sheet. With gaps of 30 and 10 and a step of 20, x grows twice, then
// y once, and the fourth call returns false. Clamping to the sheet's own edge makes the last gap
// exactly zero, which ends the search loop.
bool SearchRegion::grow() {
    const double gx = sheet.max_x - region.max_x;
    const double gy = sheet.max_y - region.max_y;
    if (gx <= 0.0 && gy <= 0.0) return false;
    if (gx >= gy) {
        region.max_x = std::min(region.max_x + step, sheet.max_x);
    } else {
        region.max_y = std::min(region.max_y + step, sheet.max_y);
    }
    return true;
}

BottomLeftStrategy::BottomLeftStrategy(const BottomLeftConfig& config)
    : config_(config), region_callback_(config.region_callback) {
    // Non-positive steps would never advance their loops.
    config_.region_growth_step = positive_or(config_.region_growth_step, 1.0);
    config_.contact_grid_step = positive_or(config_.contact_grid_step, kMinStep);
    config_.adaptive_min_step = positive_or(config_.adaptive_min_step, kMinStep);
    config_.adaptive_coarse_step = positive_or(config_.adaptive_coarse_step, kMinStep);
    // Zero is a valid value here: append_edge_samples then adds nothing, which leaves only the
    // corners.
    if (!std::isfinite(config_.edge_sample_step)) config_.edge_sample_step = 0.0;
    // This has to come before the clamp, which would let NaN through. A fraction that is not
    // finite means the whole sheet.
    if (!std::isfinite(config_.region_fraction)) config_.region_fraction = 1.0;
    config_.region_fraction = std::clamp(config_.region_fraction, 0.0, 1.0);
    if (config_.use_occupancy_grid) grid_ = std::make_unique<OccupancyGrid>(config_.grid);
}

// Sets the container only when the sheet's outline or box has changed, but rebuilds the placements
// on every call, so parts removed or moved since the last search leave no trace.
void BottomLeftStrategy::update_grid(const Sheet& sheet,
                                     const std::vector<Polygon>& instance_polygons) {
    if (!grid_) grid_ = std::make_unique<OccupancyGrid>(config_.grid);
    // The grid follows the sheet it screens: a sheet with another outline re-targets it (a
    // grid of the first sheet would rank candidates on a later sheet by the wrong cells).
    const std::uint64_t hash = sheet.container().shape_hash();
    if (!grid_ready_ || hash != grid_container_hash_ || !(sheet.bbox() == grid_container_box_)) {
        grid_->set_container(sheet.container(), config_.spacing);
        grid_ready_ = true;
        grid_container_hash_ = hash;
        grid_container_box_ = sheet.bbox();
    }
    std::vector<Polygon> polys;
    std::vector<Vec2> positions;
    std::vector<double> rotations;
    for (const PlacedInstance& pi : sheet.placed()) {
        // Skipping here, before the three pushes, keeps the lists parallel; entry i of each must
        // describe the same part.
        if (pi.instance >= instance_polygons.size()) continue;
        polys.push_back(instance_polygons[pi.instance]);
        positions.push_back({pi.x, pi.y});
        rotations.push_back(pi.rotation);
    }
    grid_->clear();
    grid_->add_placements(polys, positions, rotations);
}

// Keeps, for each rotation, the candidates that no other one beats in both x and y. Sorted by x,
// the points (0, 5), (1, 7) and (2, 3) reduce to the first and the last, since (1, 7) lies right
// of and above (0, 5). The output is ordered by rotation group and not by score, so the caller has
// to sort it again.
std::vector<PlacementCandidate> BottomLeftStrategy::filter_dominated_candidates(
    const std::vector<PlacementCandidate>& candidates) {
    if (candidates.size() < 2) return candidates;
    std::map<std::int64_t, std::vector<PlacementCandidate>> groups;
    for (const PlacementCandidate& c : candidates) groups[rotation_group(c.rotation)].push_back(c);
    std::vector<PlacementCandidate> out;
    for (auto& [group, list] : groups) {
        (void)group;
        if (list.size() == 1) {
            out.push_back(list.front());
            continue;
        }
        std::stable_sort(list.begin(), list.end(),
                         [](const PlacementCandidate& a, const PlacementCandidate& b) {
                             if (std::fabs(a.x - b.x) >= 1e-9) return a.x < b.x;
                             return a.y < b.y;
                         });
        // Lowest y kept so far. A later candidate has no smaller x beyond the tolerance, so it
        // earns its place only by going lower; repeated points fall out here too.
        double last_y = list.front().y;
        out.push_back(list.front());
        for (std::size_t i = 1; i < list.size(); ++i) {
            if (list[i].y < last_y - 1e-9) {
                out.push_back(list[i]);
                last_y = list[i].y;
            }
        }
    }
    return out;
}

// Returns up to ten positions when the occupancy grid screening succeeds, otherwise at most one.
// The result is empty when nothing fits, the search is stopped, or the part, the sheet or the
// rotations are unusable. Returned scores are negated keys, so a higher score is better.
std::vector<PlacementCandidate> BottomLeftStrategy::find_placement(
    const Polygon& part, const Sheet& sheet, const std::vector<Polygon>& instance_polygons,
    const std::vector<double>& rotations) {
    std::vector<PlacementCandidate> result;
    if (rotations.empty() || part.outer.size() < 3 || sheet.bbox().is_empty()) return result;
    const bool convex = part.is_convex();
    if (config_.use_occupancy_grid) update_grid(sheet, instance_polygons);

    SearchRegion region;
    region.sheet = sheet.bbox();
    region.region = sheet.bbox();
    region.step = config_.region_growth_step;
    if (config_.growing_region) {
        const BBox& s = sheet.bbox();
        // The region keeps the sheet's lower-left corner: on a 1000 by 500 sheet a fraction of 0.4
        // starts the search in the lower-left 400 by 200.
        region.region.max_x = s.min_x + s.width() * config_.region_fraction;
        region.region.max_y = s.min_y + s.height() * config_.region_fraction;
        if (region_callback_) {
            region_callback_(region.region.min_x, region.region.min_y, region.region.max_x,
                             region.region.max_y);
        }
    }
    // Selects the candidate source for all rotations: boundary points here, otherwise box contacts
    // for a convex part and a plain grid for any other.
    const bool nfp_path =
        config_.nfp_candidates_always || (config_.nfp_candidates_nonconvex && !convex);

    std::vector<Polygon> rotated;
    std::vector<BBox> boxes;
    // Both lists run parallel to rotations and share its index k. They do not depend on the
    // region, so they are built once, before the loop that grows it.
    for (double a : rotations) {
        rotated.push_back(detail::rotated_copy(part, a));
        boxes.push_back(rotated.back().bbox());
    }

    for (;;) {
        // A stopped search answers with nothing, even if positions have already been found; the
        // later stop checks do the same.
        if (stopped()) return {};
        const BBox& r = region.region;
        // Corner pass: the region's lower-left corner at each rotation.
        for (std::size_t k = 0; k < rotations.size(); ++k) {
            const BBox& b = boxes[k];
            const double ox = r.min_x - b.min_x, oy = r.min_y - b.min_y;
            // The slack of 0.1 loosens only this quick region test; can_place still decides. The
            // first rotation that fits in the corner ends the search, so the order of rotations
            // matters.
            if (b.width() + ox <= r.max_x + 0.1 && b.height() + oy <= r.max_y + 0.1 &&
                sheet.can_place(part, {ox, oy}, rotations[k], instance_polygons)) {
                result.push_back({ox, oy, rotations[k], -key(ox, oy)});
                return result;
            }
        }

        std::vector<PlacementCandidate> list;
        // No-fit boundary points beyond the per-rotation cap: tried only when nothing in the
        // list fits, so that a cut never hides the only free positions (on a long sheet the
        // lowest points of the inner-fit region's bottom edge fill the whole cap).
        std::vector<PlacementCandidate> reserve;
        for (std::size_t k = 0; k < rotations.size(); ++k) {
            if (stopped()) return {};
            const double a = rotations[k];
            const BBox& b = boxes[k];
            const double x0 = r.min_x - b.min_x, x1 = r.max_x - b.max_x;
            const double y0 = r.min_y - b.min_y, y1 = r.max_y - b.max_y;
            if (nfp_path) {
                std::vector<Vec2> pts =
                    generate_nfp_boundary_candidates(rotated[k], b, sheet, instance_polygons, part);
                if (config_.sort_nfp_candidates && pts.size() >= 2) {
                    // Sorting before the cap is applied makes the cut keep the lowest keys.
                    // Without it the cap keeps the order of the generator: region points first,
                    // then those around placed parts.
                    std::sort(pts.begin(), pts.end(), [&](const Vec2& p, const Vec2& q) {
                        return key(p.x, p.y) < key(q.x, q.y);
                    });
                }
                std::size_t keep = pts.size();
                // Zero means no cap. With 800 points and a cap of 300, indexes 0 to 299 may enter
                // the list and the other 500 the reserve.
                if (config_.max_nfp_candidates != 0 && config_.max_nfp_candidates < pts.size()) {
                    keep = config_.max_nfp_candidates;
                }
                for (std::size_t i = 0; i < pts.size(); ++i) {
                    const Vec2& p = pts[i];
                    if (config_.growing_region &&
                        (b.width() + p.x > r.max_x + 0.1 || b.height() + p.y > r.max_y + 0.1)) {
                        continue;
                    }
                    (i < keep ? list : reserve).push_back({p.x, p.y, a, key(p.x, p.y)});
                }
                // A sparse grid backs up the boundary points, with a step of an eighth of the
                // window's width but at least 50: a window 1000 wide gives step 125 and nine
                // columns. A window smaller than nothing, when the part exceeds the region, adds
                // no points.
                const double s = std::max(50.0, (x1 - x0) * 0.125);
                std::size_t n = 0;
                for (double y = y0; y <= y1 && n < detail::kGridCap; y += s) {
                    for (double x = x0; x <= x1 && n < detail::kGridCap; x += s, ++n) {
                        list.push_back({x, y, a, key(x, y)});
                    }
                }
            } else if (convex) {
                for (const Vec2& p :
                     generate_contact_candidates(rotated[k], b, sheet, instance_polygons)) {
                    list.push_back({p.x, p.y, a, key(p.x, p.y)});
                }
            } else {
                const double verts = static_cast<double>(part.outer.size());
                // Shapes with more vertices get a denser grid, aiming at about 500 * n points.
                // With 64 vertices n is 4, and a window of 1000 by 1000 gives g = sqrt(1000000 /
                // 2000), about 22.4. Up to 8 vertices n stays 1. The upper limit of 30 wins on
                // large windows, which then get more points than that.
                const double n = std::max(1.0, std::log2(0.25 * verts));
                const double area = (x1 - x0) * (y1 - y0);
                const double g = area > 0.0 ? std::sqrt(area / (500.0 * n)) : 1.0;
                const double s = std::min(30.0, std::max({5.0 / n, 1.0, g}));
                std::size_t cnt = 0;
                for (double y = y0; y <= y1 && cnt < detail::kGridCap; y += s) {
                    for (double x = x0; x <= x1 && cnt < detail::kGridCap; x += s, ++cnt) {
                        list.push_back({x, y, a, key(x, y)});
                    }
                }
            }
        }

        // The front of an empty sheet is free only when nothing else stands on it: with
        // obstacles the front may be blocked while positions behind it are free.
        if (config_.filter_dominated && nfp_path && sheet.placed().empty() &&
            sheet.obstacles().empty() && list.size() > 20) {
            // Only the list is thinned; the reserve keeps all its points as a fallback.
            list = filter_dominated_candidates(list);
        }
        // The list holds keys in `score` until it is returned.
        std::sort(list.begin(), list.end(),
                  [](const PlacementCandidate& p, const PlacementCandidate& q) {
                      return p.score < q.score;
                  });

        // Screening is used only for lists of more than 100. The batch is filled in list order, so
        // the index in each result points back into the list, which must not be reordered until
        // the results are read.
        if (config_.use_occupancy_grid && grid_ && grid_->ready() && list.size() > 100) {
            std::vector<BatchCandidate> batch;
            batch.reserve(list.size());
            for (const PlacementCandidate& c : list) batch.push_back({{c.x, c.y}, c.rotation, 0.0});
            const auto checked = grid_->batch_check(part, batch, [this] { return stopped(); });
            std::uint64_t handled = 0;
            for (const BatchCollisionResult& res : checked) {
                if (stopped()) return {};
                if (!res.fits) continue;
                // The limit counts exact checks, not screened candidates; those the grid rejects
                // cost nothing here.
                if (handled >= config_.max_grid_checks) break;
                if (res.index >= list.size()) continue;
                ++handled;
                const PlacementCandidate& c = list[res.index];
                if (sheet.can_place(part, {c.x, c.y}, c.rotation, instance_polygons)) {
                    result.push_back({c.x, c.y, c.rotation, -c.score});
                    if (result.size() >= 10) break;
                }
            }
            // If no screened candidate passes, the search goes on to test the whole list exactly,
            // so a wrong rejection by the coarse cells cannot hide a free position.
            if (!result.empty()) return result;
        }

        // The list is in ascending key order, so the first candidate that fits is the best one in
        // it.
        for (const PlacementCandidate& c : list) {
            if (stopped()) return {};
            if (sheet.can_place(part, {c.x, c.y}, c.rotation, instance_polygons)) {
                result.push_back({c.x, c.y, c.rotation, -c.score});
                return result;
            }
        }
        std::sort(reserve.begin(), reserve.end(),
                  [](const PlacementCandidate& p, const PlacementCandidate& q) {
                      return p.score < q.score;
                  });
        for (const PlacementCandidate& c : reserve) {
            if (stopped()) return {};
            if (sheet.can_place(part, {c.x, c.y}, c.rotation, instance_polygons)) {
                result.push_back({c.x, c.y, c.rotation, -c.score});
                return result;
            }
        }

        // Without a growing region one pass is final. Otherwise the next pass rebuilds its
        // candidates, because the windows depend on the region's upper edges.
        if (!config_.growing_region || !region.grow()) return result;
        if (region_callback_) {
            region_callback_(region.region.min_x, region.region.min_y, region.region.max_x,
                             region.region.max_y);
        }
    }
}

}  // namespace tarsk::placement

/*
 * Pairs part instances with holes of other instances and bundles each host with what its holes
 * take. The holes of the outlines become candidates, and cheap tests on area ratio and bounding
 * box sort out pairs before the costly fit search. That search tries a set of rotations, takes a
 * position from the inner-fit region of the hole, and rates it by clearance and fill. The
 * surviving fits are accepted greedily by score and then gathered per host. Indices into the
 * outlines and into the candidate list run side by side, so neither list may be reordered while
 * fits refer to it.
 */
#include "pipeline/part_in_part.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>

#include "tarsk/nfp/ifp.hpp"

namespace tarsk::nestengine {

namespace {

// Projects p onto the line through a and b and clamps t to the segment. With a = (0,0), b =
// (10,0), p = (13,4), t is 1.3, becomes 1, and the distance to b is 5. The points a and b must
// differ, since len2 is a divisor; measure_clearance skips the edges that would break this.
double point_segment_distance(const Vec2& p, const Vec2& a, const Vec2& b) {
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double len2 = dx * dx + dy * dy;
    double t = ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2;
    t = std::clamp(t, 0.0, 1.0);
    const double qx = a.x + t * dx - p.x;
    const double qy = a.y + t * dy - p.y;
    return std::sqrt(qx * qx + qy * qy);
}

}  // namespace

// Full turn in equal steps, in radians: 4 gives 0, 90, 180 and 270 degrees. A count of zero or
// less still yields the single angle 0.
std::vector<double> PartInPartAnalyzer::trial_rotations() const {
    std::vector<double> angles;
    const std::int32_t n = std::max(config_.coarse_rotations, 1);
    for (std::int32_t i = 0; i < n; ++i) angles.push_back(i * 2.0 * std::numbers::pi / n);
    return angles;
}

std::vector<HoleCandidate> PartInPartAnalyzer::list_hole_candidates(const Polygon& outline,
                                                                    std::uint32_t owner) const {
    std::vector<HoleCandidate> out;
    for (std::size_t h = 0; h < outline.holes.size(); ++h) {
        Polygon ring(outline.holes[h]);
        // The ring now serves as an outer boundary, so it is turned counter-clockwise whichever
        // way the hole was wound.
        if (!ring.is_ccw()) ring = ring.reversed();
        HoleCandidate c;
        c.owner = owner;
        c.hole = static_cast<std::uint32_t>(h);
        // Area and box are read before the ring is moved into the candidate.
        c.area = std::abs(ring.area());
        c.bbox = ring.bbox();
        c.outline = std::move(ring);
        out.push_back(std::move(c));
    }
    return out;
}

// Smallest distance from a vertex of the placed outline to an edge of the hole. The distance has
// no sign, so it can't tell inside from outside: the caller must have settled containment first.
// An outline without vertices gives DBL_MAX.
double PartInPartAnalyzer::measure_clearance(const Polygon& placed, const Polygon& hole) {
    if (placed.outer.empty()) return DBL_MAX;
    double best = DBL_MAX;
    const std::size_t n = hole.outer.size();
    for (const Vec2& p : placed.outer) {
        for (std::size_t i = 0; i < n; ++i) {
            const Vec2& a = hole.outer[i];
            const Vec2& b = hole.outer[(i + 1) % n];
            const double dx = b.x - a.x;
            const double dy = b.y - a.y;
            // Edges shorter than 1e-6 have no usable direction and would make the projection
            // divide by almost nothing.
            if (dx * dx + dy * dy < 1e-12) continue;
            best = std::min(best, point_segment_distance(p, a, b));
        }
    }
    return best;
}

std::optional<HoleFit> PartInPartAnalyzer::find_best_fit(const Polygon& part, std::uint32_t index,
                                                         const HoleCandidate& hole,
                                                         std::uint32_t hole_index) const {
    std::optional<HoleFit> best;
    double best_score = -1.0;
    const double part_area = std::abs(part.area());
    auto evaluate = [&](double angle) {
        // Each angle costs an inner-fit region and a clearance measure: the stop is seen
        // between two of them (the fits found before it stay, each checked whole).
        if (config_.stop && config_.stop()) return;
        const Polygon rotated = std::abs(angle) <= 1e-9 ? part : part.rotated(angle);
        Result<nfp::IFPResult> ifp = nfp::compute_ifp(hole.outline, rotated);
        if (!ifp.is_ok() || !ifp.value().valid || ifp.value().region.size() < 1) return;
        // A concave hole can leave the part room in separate pieces: the centroid of each
        // piece is a candidate, the one with the most clearance stands.
        std::vector<Polygon> pieces{Polygon(ifp.value().region)};
        for (const Polygon& c : ifp.value().components) pieces.emplace_back(c.outer);
        bool found = false;
        Vec2 position;
        double clearance = -1.0;
        for (const Polygon& region : pieces) {
            if (region.outer.empty()) continue;
            // A region of one or two points, as a tight fit can leave, has no usable centroid, so
            // its first point is taken.
            const Vec2 p = region.outer.size() >= 3 ? region.centroid() : region.outer.front();
            // The centroid of a concave region may lie outside it: only a point of the region
            // is a position at which the part is inside the hole.
            if (region.outer.size() >= 3 && !region.contains(p)) continue;
            const double c = measure_clearance(rotated.translated(p), hole.outline);
            if (!found || c > clearance) {
                found = true;
                position = p;
                clearance = c;
            }
        }
        if (!found) return;
        // The limit applies to the best piece of this angle; a clearance equal to the limit
        // passes.
        if (clearance < config_.min_clearance) return;
        HoleFit fit;
        fit.part = index;
        fit.hole = hole_index;
        fit.rotation = angle;
        fit.position = position;
        fit.fill_ratio = part_area / hole.area;
        fit.clearance = clearance;
        // The strict comparison keeps the earlier angle on a tie.
        if (fit.score() > best_score) {
            best_score = fit.score();
            best = fit;
        }
    };
    for (double a : trial_rotations()) evaluate(a);
    // Refines around the best coarse angle only, so nothing happens if no coarse angle fitted. The
    // test on coarse_rotations also guards the division below.
    if (best && config_.fine_rotations > config_.coarse_rotations && config_.coarse_rotations > 0) {
        // Copied because evaluate may replace best during the loop; the window must stay centred
        // on the coarse angle. With 4 coarse and 72 fine rotations it spans 45 degrees to either
        // side in steps of 5, and the centre, already evaluated, is skipped.
        const double e = best->rotation;
        const double d = std::numbers::pi / config_.coarse_rotations;
        const double step = 2.0 * std::numbers::pi / config_.fine_rotations;
        for (int k = 0;; ++k) {
            const double a = e - d + k * step;
            if (a > e + d + 1e-12) break;
            if (std::abs(a - e) <= 1e-9) continue;
            evaluate(a);
        }
    }
    return best;
}

PartInPartResult PartInPartAnalyzer::build_super_parts(const std::vector<Polygon>& outlines) const {
    PartInPartResult result;
    if (outlines.empty()) return result;

    std::vector<HoleCandidate> candidates;
    for (std::size_t i = 0; i < outlines.size(); ++i) {
        for (HoleCandidate& c : list_hole_candidates(outlines[i], static_cast<std::uint32_t>(i))) {
            if (c.area >= config_.min_hole_area) candidates.push_back(std::move(c));
        }
    }

    std::vector<bool> used(outlines.size(), false);
    std::vector<bool> hole_taken(candidates.size(), false);
    std::vector<HoleFit> accepted;
    // One pass over the free instances and the free holes; the first pass sees everything.
    auto run_pass = [&]() {
        std::vector<HoleFit> fits;
        for (std::size_t i = 0; i < outlines.size(); ++i) {
            if (used[i]) continue;
            const double part_area = std::abs(outlines[i].area());
            const BBox pb = outlines[i].bbox();
            const double w = pb.width();
            const double h = pb.height();
            for (std::size_t j = 0; j < candidates.size(); ++j) {
                const HoleCandidate& c = candidates[j];
                // A part can't go into its own hole, and the area floor protects the ratio below
                // even when min_hole_area is zero.
                if (hole_taken[j] || c.owner == i || c.area < 1e-6) continue;
                // Leaves only the hole loop, but fits already found are still ranked and accepted,
                // so a stop yields a partial result.
                if (config_.stop && config_.stop()) break;
                const double r = part_area / c.area;
                if (r < config_.min_fill_ratio || r > config_.max_fill_ratio) continue;
                const double W = c.bbox.width();
                const double H = c.bbox.height();
                // Compares the boxes as they stand and with a quarter turn: a 30 x 10 part passes
                // for a 12 x 40 hole through the second test.
                if (!((W >= w && H >= h) || (W >= h && H >= w))) continue;
                if (auto fit = find_best_fit(outlines[i], static_cast<std::uint32_t>(i), c,
                                             static_cast<std::uint32_t>(j))) {
                    fits.push_back(*fit);
                }
            }
        }
        // Stability keeps ties in part order, then hole order, so equal scores give a repeatable
        // result.
        std::stable_sort(fits.begin(), fits.end(),
                         [](const HoleFit& a, const HoleFit& b) { return a.score() > b.score(); });
        std::size_t added = 0;
        std::vector<bool> part_taken(outlines.size(), false);
        for (const HoleFit& f : fits) {
            // Each part and each hole is given away once, best score first. If A scores 0.9 in
            // hole 1 and 0.7 in hole 2, and B 0.8 and 0.5, A gets hole 1 and B hole 2.
            if (part_taken[f.part] || hole_taken[f.hole]) continue;
            part_taken[f.part] = true;
            hole_taken[f.hole] = true;
            accepted.push_back(f);
            ++added;
        }
        for (const HoleFit& f : accepted) {
            used[f.part] = true;
            used[candidates[f.hole].owner] = true;
        }
        return added;
    };
    // Further passes (max_depth > 1) would offer the free holes left to the instances left:
    // every such pair was already offered with both sides free and found no fit, or its fit
    // would have been accepted, so one pass gives the whole result.
    run_pass();

    std::vector<std::uint32_t> hosts;
    for (const HoleFit& f : accepted) hosts.push_back(candidates[f.hole].owner);
    std::sort(hosts.begin(), hosts.end());
    // A host with several filled holes has one entry per fit; sorting first lets unique reduce
    // them to one super part, and orders the result by host index.
    hosts.erase(std::unique(hosts.begin(), hosts.end()), hosts.end());
    for (std::uint32_t host : hosts) {
        SuperPart sp;
        sp.host = host;
        sp.outline = outlines[host];
        std::vector<std::uint32_t> filled;
        for (const HoleFit& f : accepted) {
            if (candidates[f.hole].owner != host) continue;
            sp.nested.push_back({f.part, f.position.x, f.position.y, f.rotation, f.hole});
            // The fit's hole is an index into the candidates, whereas the comparison below needs
            // the number within the host's own outline.
            filled.push_back(candidates[f.hole].hole);
        }
        // Listed afresh from the outline, so holes below min_hole_area also count as free.
        for (HoleCandidate& c : list_hole_candidates(outlines[host], host)) {
            if (std::find(filled.begin(), filled.end(), c.hole) == filled.end()) {
                sp.free_holes.push_back(std::move(c));
            }
        }
        result.nested_count += static_cast<std::int32_t>(sp.nested.size());
        result.super_parts.push_back(std::move(sp));
    }
    result.levels = result.nested_count > 0 ? 1 : 0;
    return result;
}

}  // namespace tarsk::nestengine

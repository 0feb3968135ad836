// Candidate generators of the bottom-left strategy: no-fit boundary points, contact points
// around placed parts, adaptive sampling and the plain contact grid.
#include <algorithm>
#include <cmath>

#include "tarsk/nfp/ifp.hpp"
#include "tarsk/nfp/nfp.hpp"
#include "tarsk/nfp/nfp_stop.hpp"
#include "tarsk/placement/bottom_left_strategy.hpp"

namespace tarsk::placement {

namespace {

// Upper bound of points any one sampling loop may produce, whatever the settings.
constexpr std::size_t kLoopCap = 1000000;
// Applied while the count is still a double, so a tiny step cannot give a value too large for the
// cast to integer.
constexpr std::uint64_t kSamplesPerEdge = 100000;

// Euclidean distance from a point to a closed box, zero inside it or on its border. For a box
// spanning 0..10 on both axes, the point (13, 14) has dx 3 and dy 4, so the distance is 5.
double box_distance(Vec2 p, const BBox& b) {
    const double dx = p.x < b.min_x ? b.min_x - p.x : (p.x > b.max_x ? p.x - b.max_x : 0.0);
    const double dy = p.y < b.min_y ? b.min_y - p.y : (p.y > b.max_y ? p.y - b.max_y : 0.0);
    return std::hypot(dx, dy);
}

}  // namespace

// Adds evenly spaced points strictly between the corners of a closed ring; the corners are left to
// the caller. The step is a lower bound on the spacing: an edge of length 10 with step 3 is cut
// into 3 parts and gives 2 points, 3.33 apart. A zero, negative or NaN step adds nothing.
void append_edge_samples(const std::vector<Vec2>& ring, double step, std::vector<Vec2>& out) {
    if (!(step > 0.0) || ring.size() < 2) return;
    for (std::size_t i = 0; i < ring.size(); ++i) {
        const Vec2 a = ring[i];
        const Vec2 b = ring[(i + 1) % ring.size()];
        const double len = (b - a).length();
        // Edges up to two steps long get no samples. Past this test t is at least 2, so the loop
        // below has at least one point to add.
        if (!(len > 2.0 * step)) continue;
        const double tf = std::min(std::floor(len / step), static_cast<double>(kSamplesPerEdge));
        const auto t = static_cast<std::uint64_t>(tf);
        // The cap counts what the caller already had in out, not only the points of this call.
        for (std::uint64_t k = 1; k < t && out.size() < kLoopCap; ++k) {
            out.push_back(a + (b - a) * (static_cast<double>(k) / static_cast<double>(t)));
        }
    }
}

// Returns translations at which the rotated part touches the container border or a placed part:
// corners and edge samples of the inner-fit region, then those of each no-fit polygon that lie in
// that region. A point on one part's no-fit boundary may still collide with another part, so
// find_placement runs can_place on what it uses. The NFP cache is created on first use and kept
// for later calls.
std::vector<Vec2> BottomLeftStrategy::generate_nfp_boundary_candidates(
    const Polygon& rotated, const BBox& b, const Sheet& sheet,
    const std::vector<Polygon>& instance_polygons, const Polygon& unrotated) {
    (void)b;
    std::vector<Vec2> out;
    if (!nfp_cache_) {
        nfp::NFPCacheConfig cfg;
        cfg.max_entries = 500;
        cfg.max_memory_mb = 64;
        cfg.high_water = 0.9;
        cfg.rotation_buckets = 24;
        nfp_cache_ = std::make_unique<nfp::NFPCache>(cfg);
    }
    const Polygon& container = sheet.container();
    const nfp::IFPKey ifp_key =
        nfp::make_ifp_key(container, rotated, 0.0, nfp_cache_->config().rotation_buckets);
    // The cache keeps the region in a canonical frame and hands it out in this container's.
    const Result<nfp::IFPResult> cached = nfp::cached_ifp(*nfp_cache_, container, rotated);
    // Without an inner-fit region there is nothing to test no-fit points against, so a failed
    // lookup ends with no candidates, as an empty region does below.
    if (!cached) return out;
    const nfp::IFPResult& ifp = cached.value();
    std::vector<Polygon> pieces = ifp.pieces();
    if (pieces.empty()) return out;
    // The key forgets where the container stands: an index built for a container elsewhere
    // is rebuilt for this one.
    auto it = ifp_index_.find(ifp_key);
    if (it == ifp_index_.end() || !it->second->same_pieces(pieces)) {
        auto entry = std::make_unique<const IndexedRegion>(std::move(pieces));
        if (it == ifp_index_.end()) {
            it = ifp_index_.emplace(ifp_key, std::move(entry)).first;
        } else {
            // Replacing the entry destroys the old index, so no reference to an IndexedRegion may
            // be kept across calls.
            it->second = std::move(entry);
        }
    }
    // Read the pieces from the entry from here on: the local vector has been moved from whenever
    // the index was rebuilt.
    const IndexedRegion& entry = *it->second;

    // Corners and edge samples of every piece of the region.
    for (const Polygon& piece : entry.pieces) {
        out.insert(out.end(), piece.outer.begin(), piece.outer.end());
        append_edge_samples(piece.outer, config_.edge_sample_step, out);
    }

    std::vector<Vec2> samples;
    // A stop also abandons a no-fit polygon midway (a dense pair can take seconds); the pair is
    // then skipped, and the caller answers nothing once stopped.
    const nfp::StopScope scope([this] { return stopped(); });
    for (const PlacedInstance& pi : sheet.placed()) {
        if (stopped()) break;  // the caller answers nothing once stopped
        if (pi.instance >= instance_polygons.size()) continue;
        const Polygon& poly = instance_polygons[pi.instance];
        // Both shapes are compared unrotated. A placed part found not distinct from the one being
        // tried adds no points of its own.
        if (signatures_ && !signatures_->is_distinct(poly, unrotated, kSimilarityThreshold)) {
            continue;
        }
        Polygon fixed = poly;
        if (std::fabs(pi.rotation) >= 1e-6) fixed.rotate(pi.rotation);
        // In the frame of `fixed` as it stands, whatever frame the cached entry came from.
        const Result<nfp::NFPResult> cached_res = nfp::cached_nfp(*nfp_cache_, fixed, rotated);
        if (!cached_res) continue;
        const nfp::NFPResult& res = cached_res.value();
        if (res.nfp.outer.size() < 3) continue;
        std::vector<Vec2> ring = res.nfp.outer;
        // The no-fit polygon was built with the placed part turned but not moved. Shifting the
        // fixed part shifts its no-fit polygon by the same vector, so one cached shape serves
        // every position of that part.
        for (Vec2& v : ring) v = v + Vec2{pi.x, pi.y};
        for (const Vec2& v : ring) {
            // Only points outside the region are dropped. Those on its border must stay, since
            // there the part touches the container as well as the placed part.
            if (entry.locate(v) != PointLocation::Outside) out.push_back(v);
        }
        // The buffer is emptied for each part, so the sampling cap applies to each no-fit ring
        // separately.
        samples.clear();
        append_edge_samples(ring, config_.edge_sample_step, samples);
        for (const Vec2& v : samples) {
            if (entry.locate(v) != PointLocation::Outside) out.push_back(v);
        }
    }
    return out;
}

// Works on bounding boxes alone, so its points are only proposals for the exact check in
// find_placement. A candidate is a translation, not a corner position: with a sheet spanning
// 0..100 and a part box spanning 2..12 in x, x0 is -2 and x1 is 88.
std::vector<Vec2> BottomLeftStrategy::generate_contact_candidates(
    const Polygon& rotated, const BBox& b, const Sheet& sheet,
    const std::vector<Polygon>& instance_polygons) const {
    (void)rotated;
    const BBox& s = sheet.bbox();
    const double x0 = s.min_x - b.min_x, x1 = s.max_x - b.max_x;
    const double y0 = s.min_y - b.min_y, y1 = s.max_y - b.max_y;
    // These five sheet anchors go in without the window test, even when the part box is larger
    // than the sheet and x1 falls below x0.
    std::vector<Vec2> out{{x0, y0}, {(x0 + x1) / 2, y0}, {x1, y0}, {x0, (y0 + y1) / 2}, {x0, y1}};
    // The slack of 0.001 keeps points that rounding has pushed just past the window's edge.
    auto in_window = [&](Vec2 p) {
        return p.x >= x0 - 0.001 && p.x <= x1 + 0.001 && p.y >= y0 - 0.001 && p.y <= y1 + 0.001;
    };
    if (config_.contact_around_placed) {
        for (const PlacedInstance& pi : sheet.placed()) {
            if (pi.instance >= instance_polygons.size()) continue;
            const Polygon outline = pi.placed_polygon(instance_polygons[pi.instance]);
            for (const Vec2& p : contact_points(b, outline, s)) {
                if (in_window(p)) out.push_back(p);
            }
        }
    }
    // Fill-in points are added only when anchors and contacts together give fewer than 20.
    if (out.size() < 20) {
        if (config_.adaptive_sampling) {
            for (const Vec2& p : generate_adaptive_candidates(b, s, sheet, instance_polygons)) {
                if (in_window(p)) out.push_back(p);
            }
        } else {
            const double step = config_.contact_grid_step;
            // Counts grid points only, so anchors and contacts do not use up the limit. Rows run
            // from the bottom up, so reaching the limit drops the upper ones.
            std::uint64_t count = 0;
            for (double y = y0; y <= y1 && count < config_.contact_grid_max_points; y += step) {
                for (double x = x0; x <= x1 && count < config_.contact_grid_max_points; x += step) {
                    out.push_back({x, y});
                    ++count;
                }
            }
        }
    }
    return out;
}

// Lines the part's box up with the placed box at a gap of one spacing. With a placed box 20 by 10
// at the origin, a 5 by 5 part box at the origin and spacing 1, the right side gives (21, 0) and
// (21, 5), and the top gives (0, 11) and (15, 11).
std::vector<Vec2> BottomLeftStrategy::contact_points(const BBox& b, const Polygon& placed_outline,
                                                     const BBox& s) const {
    std::vector<Vec2> out;
    if (placed_outline.outer.empty()) return out;
    const BBox p = placed_outline.bbox();
    const double w = b.width(), h = b.height(), g = config_.spacing;
    out.push_back({p.max_x + g - b.min_x, p.min_y - b.min_y});
    out.push_back({p.max_x + g - b.min_x, p.max_y - h - b.min_y});
    out.push_back({p.min_x - b.min_x, p.max_y + g - b.min_y});
    out.push_back({p.max_x - w - b.min_x, p.max_y + g - b.min_y});
    if (p.min_x - w - g >= s.min_x) out.push_back({p.min_x - w - g - b.min_x, p.min_y - b.min_y});
    if (p.min_y - h - g >= s.min_y) out.push_back({p.min_x - b.min_x, p.min_y - h - g - b.min_y});
    out.push_back({p.max_x + g - b.min_x, p.max_y + g - b.min_y});
    // Unlike the left and lower points above, this one has no border test here; the caller's
    // window test drops it when it leaves the sheet.
    out.push_back({p.min_x - w - g - b.min_x, p.max_y + g - b.min_y});
    return out;
}

// Scans the window coarsely, then refines the cells near the sheet border or a placed box, where
// tight positions are found.
std::vector<Vec2> BottomLeftStrategy::generate_adaptive_candidates(
    const BBox& b, const BBox& s, const Sheet& sheet,
    const std::vector<Polygon>& instance_polygons) const {
    std::vector<Vec2> out;
    std::vector<BBox> boxes;
    for (const PlacedInstance& pi : sheet.placed()) {
        if (pi.instance >= instance_polygons.size()) continue;
        const Polygon outline = pi.placed_polygon(instance_polygons[pi.instance]);
        if (!outline.outer.empty()) boxes.push_back(outline.bbox());
    }
    const double x0 = s.min_x - b.min_x, x1 = s.max_x - b.max_x;
    const double y0 = s.min_y - b.min_y, y1 = s.max_y - b.max_y;
    const double m = std::min(b.height(), b.width());
    // Steps scale with the part's shorter side: a 100 by 40 part gets a fine step of 2 and a
    // coarse step of 6, unless the configured minimums are larger. Those minimums are positive, so
    // even a box without extent cannot stall the loops.
    const double f = std::max(0.05 * m, config_.adaptive_min_step);
    double c = 0.15 * m;
    const std::uint64_t budget = config_.adaptive_max_points;
    auto count = [&] { return static_cast<std::uint64_t>(out.size()); };

    if (boxes.empty()) {
        // On an empty sheet the limits are running totals: with a budget of 1000, the bottom edge
        // may use 250, the left edge runs until 500 and the coarse interior until 1000.
        for (double x = x0; x <= x1 && count() < budget / 4; x += f) out.push_back({x, y0});
        for (double y = y0 + f; y <= y1 && count() < budget / 2; y += f) out.push_back({x0, y});
        c = std::max(c, config_.adaptive_coarse_step);
        for (double y = y0 + c; y <= y1 && count() < budget; y += c) {
            for (double x = x0 + c; x <= x1 && count() < budget; x += c) out.push_back({x, y});
        }
        return out;
    }
    c = std::max(c, config_.adaptive_coarse_step);
    const double r = config_.adaptive_near_distance > 0.0 ? config_.adaptive_near_distance : 50.0;
    struct Near {
        double x, y, d;
    };
    std::vector<Near> near;
    std::size_t scanned = 0;
    for (double y = y0; y <= y1 && scanned < kLoopCap; y += c) {
        for (double x = x0; x <= x1 && scanned < kLoopCap; x += c, ++scanned) {
            double d = std::min({x - s.min_x, s.max_x - x, y - s.min_y, s.max_y - y});
            for (const BBox& pb : boxes) d = std::min(d, box_distance({x, y}, pb));
            if (d <= r) {
                near.push_back({x, y, d});
            } else {
                out.push_back({x, y});  // far points do not count against the budget
            }
        }
    }
    const std::size_t far = out.size();
    auto spent = [&] { return static_cast<std::uint64_t>(out.size() - far); };
    for (const Near& p : near) {
        if (spent() >= budget) break;
        // The step grows linearly with distance, from f at contact to c at distance r. With f 2, c
        // 6 and r 50, a point 25 away is refined at step 4. A negative distance, from a point
        // outside the sheet box, counts as zero.
        const double u = std::max(p.d, 0.0) / r * (c - f) + f;
        for (double yy = p.y; yy <= std::min(y1, p.y + c) && spent() < budget; yy += u) {
            for (double xx = p.x; xx <= std::min(x1, p.x + c) && spent() < budget; xx += u) {
                out.push_back({xx, yy});
            }
        }
    }
    if (spent() < budget) {
        // Divides the bottom edge into 5 to 10 steps: 20 or more unspent points give 10, and 3
        // give the minimum of 5.
        const double k = std::max(
            5.0,
            std::floor(static_cast<double>(std::min<std::uint64_t>(budget - spent(), 20)) / 2.0));
        const double e = (x1 - x0) / k;
        // A window without width gives a zero step, which would never advance the loops.
        if (e > 0.0) {
            for (double x = x0; x <= x1 && spent() < budget; x += e) out.push_back({x, y0});
            for (double y = y0 + e; y <= y1 && spent() < budget; y += e) out.push_back({x0, y});
        }
    }
    return out;
}

}  // namespace tarsk::placement

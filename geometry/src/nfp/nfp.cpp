/*
 * Computes the NFP of two polygons: the translations of the moving one at which it overlaps the
 * fixed one. compute_nfp tries strategies in a set order until one gives a result that passes
 * validate_nfp, and for pairs that are not both convex it adds points from a second strategy.
 * compute_nfp_with_strategy runs one named strategy without those input checks, validation or
 * counting. Outcomes go into process-wide atomic counters, which nfp_stats reads. A Cancelled
 * error ends the chain at once instead of leading to the next strategy.
 */
#include "tarsk/nfp/nfp.hpp"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "nfp_support.hpp"
#include "raster_link.hpp"
#include "tarsk/kernel.hpp"
#include "tarsk/nfp/convex_nfp.hpp"
#include "tarsk/nfp/decomposition_nfp.hpp"
#include "tarsk/nfp/nfp_stop.hpp"
#include "tarsk/nfp/nfp_validation.hpp"
#include "tarsk/polybool.hpp"

namespace tarsk::nfp {

namespace {

// Threads update these without a lock, hence the atomics. The arrays are indexed by slot, 0 to 4.
struct Counters {
    std::atomic<std::uint64_t> successes[5]{};
    std::atomic<std::uint64_t> failures[5]{};
    std::atomic<std::uint64_t> escalations{0};
    std::atomic<std::uint64_t> calls{0};
};

// The static is built on first use, and the language makes other threads wait until that is done.
Counters& counters() {
    static Counters c;
    return c;
}

// Strategy values must lie between 1 and 5, the length of the counter arrays: 1 goes to index 0
// and 5 to index 4. A value of 0 would wrap to a huge index. A sixth strategy would need longer
// arrays and a longer loop in nfp_stats.
std::size_t slot(NFPStrategy s) { return static_cast<std::size_t>(s) - 1; }

}  // namespace

// Builds the set of differences f - m between points of the fixed and the moving outline, using
// the outer rings only. The edge sweep runs on integer paths, its falsely open middle is filled,
// and the union is then sorted into outer pieces and loops.
Result<NFPResult> nfp_minkowski_diff(const Polygon& fixed, const Polygon& moving) {
    const polybool::Path64 fp = polybool::to_clipper_path(fixed.outer);
    const polybool::Path64 mp = polybool::to_clipper_path(moving.outer);
    Result<polybool::Paths64> raw =
        polybool::minkowski_diff(mp, fp, [] { return stop_requested(); });
    // The callback lets a long sweep be broken off. That outcome is passed on as the stop error,
    // so that compute_nfp does not take it for a failed strategy.
    if (!raw && raw.error_code() == ErrorCode::Cancelled) {
        return Result<NFPResult>::from_error(stopped_error());
    }
    if (!raw) return Result<NFPResult>::from_error(Error(raw.error()));
    if (raw.value().empty()) {
        return Result<NFPResult>::from_error(ErrorCode::NFPComputationFailed,
                                             "Clipper2 MinkowskiDiff returned empty result");
    }
    // The library unites only the parallelograms swept by pairs of edges. Where the moving
    // part lies wholly inside the fixed one (or the other way round) no edge pair reaches, so
    // a loop would open there and claim overlapping positions as free. Uniting one translate
    // of each outline closes those false loops; true loops (pockets) stay.
    Polygon swept;
    // The first path with at least three points becomes the outer ring and the later ones its
    // holes, so this relies on the outer ring coming first.
    for (const polybool::Path64& path : raw.value()) {
        if (path.size() < 3) continue;
        if (swept.outer.empty()) {
            swept.outer = polybool::from_clipper_path(path);
        } else {
            swept.holes.push_back(polybool::from_clipper_path(path));
        }
    }
    if (swept.outer.empty()) {
        return Result<NFPResult>::from_error(
            ErrorCode::NFPComputationFailed,
            "Clipper2 MinkowskiDiff produced no valid outer boundaries");
    }
    std::vector<Polygon> parts;
    parts.push_back(std::move(swept));
    // The fillers are made from the integer paths and not from the caller's polygons, so they lie
    // on the same grid as the sweep. For a fixed square spanning 0..10 and a moving one spanning
    // 0..2 on both axes, the sweep leaves 0..8 open; with m0 at (0,0), fixed_copy covers 0..10 and
    // closes it.
    if (fp.size() >= 3 && mp.size() >= 3) {
        const Vec2 m0 = polybool::from_clipper_path({mp.front()}).front();
        const Vec2 f0 = polybool::from_clipper_path({fp.front()}).front();
        Polygon fixed_copy(polybool::from_clipper_path(fp));
        fixed_copy.translate(-m0);
        Polygon moving_copy(polybool::from_clipper_path(mp));
        // This gives all differences that belong to the single fixed vertex f0. When the moving
        // part surrounds the fixed one, it is this copy that closes the middle.
        for (Vec2& v : moving_copy.outer) v = f0 - v;
        // Orientation counts with the NonZero rule: both fillers must add, not cancel.
        if (std::fabs(fixed_copy.signed_area()) > 0.0) parts.push_back(fixed_copy.ensure_ccw());
        if (std::fabs(moving_copy.signed_area()) > 0.0) parts.push_back(moving_copy.ensure_ccw());
    }
    Result<std::vector<Polygon>> u = polybool::union_all(parts);
    if (!u) return Result<NFPResult>::from_error(Error(u.error()));

    std::vector<Polygon> outers;
    std::vector<Polygon> loops;
    for (Polygon& p : u.value()) {
        // Pieces without positive area are dropped, and so are holes of zero area. The holes of
        // all remaining pieces are pooled in one list, whichever piece they came from.
        if (p.outer.size() >= 3 && polybool::path_area(polybool::to_clipper_path(p.outer)) > 0.0) {
            for (auto& h : p.holes) {
                if (h.size() >= 3 && polybool::path_area(polybool::to_clipper_path(h)) != 0.0) {
                    loops.emplace_back(std::move(h));
                }
            }
            // The rings were moved from above, so only hollow vectors would stay behind; the
            // result carries the holes in a list of its own.
            p.holes.clear();
            outers.push_back(std::move(p));
        }
    }
    if (outers.empty()) {
        return Result<NFPResult>::from_error(
            ErrorCode::NFPComputationFailed,
            "Clipper2 MinkowskiDiff produced no valid outer boundaries");
    }
    const std::size_t best = detail::largest_area_index(outers);
    NFPResult r;
    r.nfp = std::move(outers[best]);
    for (std::size_t i = 0; i < outers.size(); ++i) {
        // The element at best has already been moved into r.nfp and must not be added again.
        if (i != best) r.components.push_back(std::move(outers[i]));
    }
    r.holes = std::move(loops);
    return Result<NFPResult>::from_value(std::move(r));
}

Result<NFPResult> nfp_raster(const Polygon& fixed, const Polygon& moving) {
    if (stop_requested()) return Result<NFPResult>::from_error(stopped_error());
    Result<Polygon> r = detail::raster_nfp_polygon(fixed, moving, 4.0, 0.01);
    if (!r) return Result<NFPResult>::from_error(Error(r.error()));
    NFPResult out;
    out.nfp = std::move(r).value();
    // The rings are copied, so a hole is found both in nfp.holes and as a polygon in out.holes,
    // unlike in nfp_minkowski_diff, which keeps them in the second place only.
    for (const auto& ring : out.nfp.holes) out.holes.emplace_back(ring);
    return Result<NFPResult>::from_value(std::move(out));
}

// Convexity is tested here as well because a direct caller may ask for ConvexOnly on any pair.
// MinkowskiDiff has no case of its own and is served by default.
Result<NFPResult> compute_nfp_with_strategy(const Polygon& fixed, const Polygon& moving,
                                            NFPStrategy strategy) {
    switch (strategy) {
        case NFPStrategy::ConvexOnly:
            if (fixed.is_convex() && moving.is_convex()) return nfp_convex_only(fixed, moving);
            return Result<NFPResult>::from_error(ErrorCode::InvalidGeometry,
                                                 "ConvexOnly strategy requires convex polygons");
        case NFPStrategy::Decomposition:
            return nfp_decomposition(fixed, moving);
        case NFPStrategy::Orbiting:
            return nfp_orbiting(fixed, moving);
        case NFPStrategy::Raster:
            return nfp_raster(fixed, moving);
        default:
            return nfp_minkowski_diff(fixed, moving);
    }
}

Result<NFPResult> compute_nfp(const Polygon& fixed, const Polygon& moving) {
    if (fixed.outer.empty() || moving.outer.empty()) {
        return Result<NFPResult>::from_error(ErrorCode::InvalidGeometry,
                                             "Cannot compute NFP for empty polygon");
    }
    if (!is_finite(fixed) || !is_finite(moving)) {
        return Result<NFPResult>::from_error(ErrorCode::InvalidInput,
                                             "Cannot compute NFP for non-finite coordinates");
    }
    if (stop_requested()) return Result<NFPResult>::from_error(stopped_error());
    Counters& c = counters();
    // Calls turned away above, for bad input or a stop, are not counted.
    c.calls.fetch_add(1);
    const bool both_convex = fixed.is_convex() && moving.is_convex();
    const NFPStrategy first = both_convex ? NFPStrategy::ConvexOnly : NFPStrategy::Decomposition;
    // Two convex polygons give the order ConvexOnly, MinkowskiDiff, Decomposition, Raster; other
    // pairs give Decomposition, MinkowskiDiff, Raster. The seen test keeps Decomposition from
    // running twice. Orbiting is not listed, so it runs only when asked for by name.
    std::vector<NFPStrategy> order{first};
    for (NFPStrategy s :
         {NFPStrategy::MinkowskiDiff, NFPStrategy::Decomposition, NFPStrategy::Raster}) {
        bool seen = false;
        for (NFPStrategy t : order) seen = seen || t == s;
        if (!seen) order.push_back(s);
    }

    for (std::size_t k = 0; k < order.size(); ++k) {
        const NFPStrategy s = order[k];
        const bool last = k + 1 == order.size();
        Result<NFPResult> r = compute_nfp_with_strategy(fixed, moving, s);
        // A stop is no failure of the strategy: nothing is counted and nothing escalates.
        if (!r && r.error_code() == ErrorCode::Cancelled) return r;
        if (!r) {
            c.failures[slot(s)].fetch_add(1);
            if (last) return r;
            c.escalations.fetch_add(1);
            continue;
        }
        // From here on the answer is v, the Result handed back by validate_nfp, and no longer r. A
        // rejected result counts as a failure of the strategy, just like an error.
        Result<NFPResult> v = validate_nfp(r.value());
        if (!v) {
            c.failures[slot(s)].fetch_add(1);
            if (last) return v;
            c.escalations.fetch_add(1);
            std::fprintf(stderr, "[NFP] Validation failed with strategy %d, escalating\n",
                         static_cast<int>(s));
            continue;
        }
        c.successes[slot(s)].fetch_add(1);
        if (s == NFPStrategy::ConvexOnly || both_convex) return v;

        // The second strategy always differs from the one that succeeded: Decomposition and Raster
        // are paired with MinkowskiDiff, and MinkowskiDiff with Decomposition. Its outcome is not
        // counted, and a failure other than a stop leaves the first result as it is.
        Result<NFPResult> w = s == NFPStrategy::MinkowskiDiff ? nfp_decomposition(fixed, moving)
                                                              : nfp_minkowski_diff(fixed, moving);
        // A stop during the second strategy abandons the whole result: one without its extra
        // points would differ from what the same pair gives when nothing stops it.
        if (!w && w.error_code() == ErrorCode::Cancelled) return w;
        if (!w) return v;
        NFPResult& out = v.value();
        const NFPResult& second = w.value();
        for (const Vec2& p : second.nfp.outer) out.extra_points.push_back(p);
        for (const Polygon& h : second.holes) {
            for (const Vec2& p : h.outer) out.extra_points.push_back(p);
        }
        // After Decomposition, the loops found by MinkowskiDiff are added as holes too; in the
        // other pairings they contribute points only.
        if (s == NFPStrategy::Decomposition) {
            for (const Polygon& h : second.holes) out.holes.push_back(h);
        }
        return v;
    }
    return Result<NFPResult>::from_error(ErrorCode::NFPComputationFailed,
                                         "No NFP strategy succeeded");
}

// The counters are loaded one by one, so while other threads compute, the figures can stem from
// slightly different moments.
NFPStats nfp_stats() {
    Counters& c = counters();
    NFPStats s;
    for (std::size_t i = 0; i < 5; ++i) {
        s.strategy_successes[i] = c.successes[i].load();
        s.strategy_failures[i] = c.failures[i].load();
    }
    s.escalations = c.escalations.load();
    s.calls = c.calls.load();
    return s;
}

}  // namespace tarsk::nfp

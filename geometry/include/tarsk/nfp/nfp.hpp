// The no-fit polygon entry point: runs the strategies in a fixed escalation order, validates
// each result and returns the first that passes, counting outcomes in process-wide statistics.
// Nothing here caches; callers keep results in an NFPCache (nfp_cache.hpp).
#pragma once

#include <cstdint>

#include "tarsk/nfp/nfp_result.hpp"
#include "tarsk/polygon.hpp"
#include "tarsk/types.hpp"

namespace tarsk::nfp {

// Algorithms of the no-fit polygon; values are stable (printed in diagnostics).
enum class NFPStrategy : std::int32_t {
    Auto = 0,           // escalation sequence of compute_nfp
    ConvexOnly = 1,     // exact convex sum of two convex polygons
    MinkowskiDiff = 2,  // integer Minkowski difference of the outer rings
    Decomposition = 3,  // convex pieces, pairwise convex NFPs, batched unions
    Orbiting = 4,       // edge-angle merge, decomposition and union for non-convex pairs
    Raster = 5,         // raster Minkowski sum (approximate, about one cell)
};

// Copy of the process-wide counters; index k of the arrays is strategy k + 1.
struct NFPStats {
    std::uint64_t strategy_successes[5] = {0, 0, 0, 0, 0};
    std::uint64_t strategy_failures[5] = {0, 0, 0, 0, 0};
    std::uint64_t escalations = 0;
    std::uint64_t calls = 0;
};

// No-fit polygon of moving around fixed, validated (rings cleaned, counter-clockwise).
// Thread-safe. InvalidGeometry for an empty outer ring, InvalidInput for non-finite
// coordinates; otherwise the error of the last strategy when every strategy failed.
// Writes "[NFP] Validation failed with strategy %d, escalating" to stderr per escalation
// after a failed validation.
Result<NFPResult> compute_nfp(const Polygon& fixed, const Polygon& moving);

// Exactly one strategy, without validation, statistics or escalation (Auto and unknown values
// run MinkowskiDiff).
Result<NFPResult> compute_nfp_with_strategy(const Polygon& fixed, const Polygon& moving,
                                            NFPStrategy strategy);

// MinkowskiDiff strategy on the outer rings (holes ignored, so positions inside a hole of
// either part count as overlapping).
Result<NFPResult> nfp_minkowski_diff(const Polygon& fixed, const Polygon& moving);

// Raster strategy: raster Minkowski sum at 4 cells per millimetre.
Result<NFPResult> nfp_raster(const Polygon& fixed, const Polygon& moving);

// Copy of the counters, each read atomically on its own.
NFPStats nfp_stats();

}  // namespace tarsk::nfp

// The Decomposition no-fit strategy: convex pieces of both parts (cached per shape), exact
// convex no-fit polygons of every pair of pieces, united in batches. Safe on any number of
// threads; the piece cache has its own lock, never held while decomposing.
#pragma once

#include <cstddef>
#include <vector>

#include "tarsk/nfp/nfp_result.hpp"
#include "tarsk/polygon.hpp"
#include "tarsk/types.hpp"

namespace tarsk::nfp {

// No-fit polygon fixed (+) (-moving) as the union of the pairwise convex piece NFPs. Errors:
// a failed decomposition (its code and message), OperationFailed "No valid NFP computed".
Result<NFPResult> nfp_decomposition(const Polygon& fixed, const Polygon& moving);

// Convex pieces of the polygon, in the polygon's own coordinates, from the process-wide cache
// (keyed by shape, 1000 entries, least recently used evicted 100 at a time) or computed and
// stored. Errors of the decomposition are returned and not stored.
Result<std::vector<Polygon>> cached_convex_decomposition(const Polygon& polygon);

// Entries held by the process-wide piece cache (for tests and diagnostics).
std::size_t decomposition_cache_size();

// Batch step of nfp_decomposition: unites `batch` and merges it into `accumulated`, keeping
// pieces of at least min_area. A failed or empty union leaves the batch for the next try.
void merge_nfp_batch(std::vector<Polygon>& batch, std::vector<Polygon>& accumulated,
                     double min_area);

}  // namespace tarsk::nfp

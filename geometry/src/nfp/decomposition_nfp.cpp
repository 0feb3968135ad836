#include "tarsk/nfp/decomposition_nfp.hpp"

#include <algorithm>
#include <list>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <utility>

#include "nfp_support.hpp"
#include "tarsk/convex_decomposition.hpp"
#include "tarsk/nfp/convex_nfp.hpp"
#include "tarsk/nfp/nfp_stop.hpp"
#include "tarsk/polybool.hpp"

namespace tarsk::nfp {

namespace {

constexpr std::size_t kCapacity = 1000;
constexpr std::size_t kEvictBlock = 100;

// Pieces are stored together with the polygon they came from. shape_hash ignores position
// and samples only some vertices, so a hit is confirmed against the stored shape and the
// pieces are moved into the asking polygon's frame; otherwise a part at another position, or
// a different shape with a colliding hash, would get pieces that are not its own.
struct Entry {
    Polygon reference;
    Vec2 origin;  // lower-left corner of the reference's box
    std::vector<Polygon> pieces;
    std::list<std::uint64_t>::iterator pos;
};

struct DecompositionCache {
    std::shared_mutex lock;
    std::unordered_map<std::uint64_t, Entry> map;
    std::list<std::uint64_t> recency;  // front = most recently used
};

DecompositionCache& decomposition_cache() {
    static DecompositionCache cache;
    return cache;
}

Vec2 box_origin(const Polygon& p) {
    const BBox b = p.bbox();
    return {b.min_x, b.min_y};
}

std::vector<Polygon> shifted(const std::vector<Polygon>& pieces, Vec2 d) {
    std::vector<Polygon> out = pieces;
    if (d.x != 0.0 || d.y != 0.0) {
        for (Polygon& p : out) p.translate(d);
    }
    return out;
}

constexpr double kShapeTolerance = 2e-5;

}  // namespace

std::size_t decomposition_cache_size() {
    DecompositionCache& c = decomposition_cache();
    std::unique_lock guard(c.lock);
    return c.map.size();
}

Result<std::vector<Polygon>> cached_convex_decomposition(const Polygon& polygon) {
    using R = Result<std::vector<Polygon>>;
    const std::uint64_t key = polygon.shape_hash();
    DecompositionCache& cache = decomposition_cache();
    bool collision = false;
    {
        std::unique_lock guard(cache.lock);
        auto it = cache.map.find(key);
        if (it != cache.map.end()) {
            if (polygon.same_shape_as(it->second.reference, kShapeTolerance)) {
                cache.recency.splice(cache.recency.begin(), cache.recency, it->second.pos);
                return R::from_value(
                    shifted(it->second.pieces, box_origin(polygon) - it->second.origin));
            }
            collision = true;
        }
    }
    R computed = convex_decomposition(polygon, ConvexDecompositionOptions{0.0, 0.0, 0.0, 0});
    if (!computed || collision) return computed;

    std::unique_lock guard(cache.lock);
    auto it = cache.map.find(key);
    if (it != cache.map.end()) {
        // Another thread stored this shape meanwhile; ours is equal, it only becomes current.
        it->second.reference = polygon;
        it->second.origin = box_origin(polygon);
        it->second.pieces = computed.value();
        cache.recency.splice(cache.recency.begin(), cache.recency, it->second.pos);
        return computed;
    }
    if (cache.map.size() >= kCapacity) {
        for (std::size_t k = 0; k < kEvictBlock && !cache.recency.empty(); ++k) {
            cache.map.erase(cache.recency.back());
            cache.recency.pop_back();
        }
    }
    cache.recency.push_front(key);
    cache.map.emplace(key,
                      Entry{polygon, box_origin(polygon), computed.value(), cache.recency.begin()});
    return computed;
}

void merge_nfp_batch(std::vector<Polygon>& batch, std::vector<Polygon>& accumulated,
                     double min_area) {
    if (batch.empty()) return;
    Result<std::vector<Polygon>> u = polybool::union_all(batch);
    if (!u) return;
    std::vector<Polygon> kept;
    for (Polygon& p : u.value()) {
        if (p.area() >= min_area) kept.push_back(std::move(p));
    }
    if (kept.empty()) return;
    if (accumulated.empty()) {
        accumulated = std::move(kept);
    } else {
        for (Polygon& p : kept) accumulated.push_back(std::move(p));
        Result<std::vector<Polygon>> u2 = polybool::union_all(accumulated);
        if (u2) {
            std::vector<Polygon> next;
            for (Polygon& p : u2.value()) {
                if (p.area() >= min_area) next.push_back(std::move(p));
            }
            accumulated = std::move(next);
        }
    }
    batch.clear();
}

Result<NFPResult> nfp_decomposition(const Polygon& fixed, const Polygon& moving) {
    Result<std::vector<Polygon>> pf = cached_convex_decomposition(fixed);
    if (!pf) return Result<NFPResult>::from_error(Error(pf.error()));
    Result<std::vector<Polygon>> pm = cached_convex_decomposition(moving);
    if (!pm) return Result<NFPResult>::from_error(Error(pm.error()));
    if (stop_requested()) return Result<NFPResult>::from_error(stopped_error());
    const auto& a = pf.value();
    const auto& b = pm.value();
    if (a.size() == 1 && b.size() == 1) return nfp_convex_only(a.front(), b.front());

    const double min_area = std::max(1e-8 * std::max(fixed.area(), moving.area()), 1e-9);
    std::vector<Polygon> batch;
    batch.reserve(16);
    std::vector<Polygon> accumulated;
    accumulated.reserve(std::min<std::size_t>(a.size() * b.size(), 64));
    // Two outlines of a few hundred vertices each give tens of thousands of piece pairs: the
    // stop test is polled per row of pairs and before every union.
    for (const Polygon& p : a) {
        if (stop_requested()) return Result<NFPResult>::from_error(stopped_error());
        for (const Polygon& q : b) {
            Result<Polygon> r = convex_nfp(p, q);
            if (!r) continue;
            if (!r.value().outer.empty() && r.value().area() >= min_area) {
                batch.push_back(std::move(r).value());
                if (batch.size() >= 16) {
                    if (stop_requested()) return Result<NFPResult>::from_error(stopped_error());
                    merge_nfp_batch(batch, accumulated, min_area);
                }
            }
        }
    }
    if (stop_requested()) return Result<NFPResult>::from_error(stopped_error());
    merge_nfp_batch(batch, accumulated, min_area);
    // A batch whose union failed twice still belongs to the forbidden region: its pieces join
    // as separate components rather than vanish.
    for (Polygon& p : batch) accumulated.push_back(std::move(p));
    batch.clear();
    if (accumulated.empty()) {
        return Result<NFPResult>::from_error(ErrorCode::OperationFailed, "No valid NFP computed");
    }
    const std::size_t best = detail::largest_area_index(accumulated);
    NFPResult r;
    r.nfp = accumulated[best];
    for (const auto& ring : r.nfp.holes) r.holes.emplace_back(ring);
    for (std::size_t i = 0; i < accumulated.size(); ++i) {
        if (i != best && accumulated[i].area() >= min_area) r.components.push_back(accumulated[i]);
    }
    return Result<NFPResult>::from_value(std::move(r));
}

}  // namespace tarsk::nfp

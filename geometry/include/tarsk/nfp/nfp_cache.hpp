// Thread-safe cache of no-fit polygons (two tiers: one bounded by entry count, one by an
// estimate of bytes, least recently used order in both) and inner-fit regions (one store
// bounded by entry count). Keys are translation-invariant: they hold the shape hashes and the
// rotation angles quantised to 1e-6 rad (the bucket fields are kept for diagnostics and never
// decide identity on their own). Because a key forgets where a shape stood, results are stored
// in a canonical frame, each shape's box minimum at the origin, and shifted on the way out:
// use cached_nfp() and cached_ifp(), which do both. The raw get/put calls are for callers that
// keep to that frame themselves.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <shared_mutex>
#include <unordered_map>

#include "tarsk/nfp/nfp_result.hpp"
#include "tarsk/polygon.hpp"

namespace tarsk::nfp {

// Copied into the cache at construction.
struct NFPCacheConfig {
    std::uint64_t max_entries = 1000;     // tier-1 gate and IFP store bound
    std::uint64_t max_memory_mb = 512;    // tier-2 budget, MiB
    double high_water = 0.9;              // fraction of max_entries and of the tier-2 budget
    std::uint16_t rotation_buckets = 24;  // buckets per turn that users put into their keys
};

struct NFPKey {
    std::uint64_t fixed_hash = 0;
    std::uint64_t moving_hash = 0;
    std::uint16_t fixed_bucket = 0;
    std::uint16_t moving_bucket = 0;
    bool operator==(const NFPKey&) const = default;
};

struct IFPKey {
    std::uint64_t container_hash = 0;
    std::uint64_t part_hash = 0;
    std::uint16_t part_bucket = 0;
    bool operator==(const IFPKey&) const = default;
};

// FNV-1a of each field combined boost-style; fixed for all users of the keys.
struct NFPKeyHash {
    std::size_t operator()(const NFPKey& k) const;
};
struct IFPKeyHash {
    std::size_t operator()(const IFPKey& k) const;
};

// Bucket of a rotation (radians) among `buckets` per full turn, centred on multiples of the
// bucket width; 0 when buckets is 0 or the angle is not finite.
std::uint16_t rotation_bucket(double angle, std::uint16_t buckets);

// Angle in radians reduced to [0, 2 pi) and counted in steps of 1e-6 rad (0 when not finite).
std::uint64_t quantised_angle(double angle);

// Keys of shapes presented at the given angles: each hash combines the shape's translation-
// invariant hash with the quantised angle, so 0 and 5 degrees never share an entry, and a
// shape already rotated by its angle is told apart from the same outline unrotated.
NFPKey make_nfp_key(const Polygon& fixed, double fixed_angle, const Polygon& moving,
                    double moving_angle, std::uint16_t buckets);
IFPKey make_ifp_key(const Polygon& container, const Polygon& part, double angle,
                    std::uint16_t buckets);

// The same results moved by d (every ring, component, extra point and the IFP centroid).
NFPResult shifted(const NFPResult& r, Vec2 d);
IFPResult shifted(const IFPResult& r, Vec2 d);

class NFPCache;

// No-fit polygon of moving around fixed, in the frame of the two polygons as given, through
// `cache`: both shapes are keyed as they stand (already rotated), the entry holds the result
// for the shapes moved to their box minimum, and a hit is shifted by
// (box min of fixed - box min of moving). Errors of compute_nfp are returned and not stored.
Result<NFPResult> cached_nfp(NFPCache& cache, const Polygon& fixed, const Polygon& moving);
// Inner-fit region of part in container in the frame of the two polygons as given, stored in
// the canonical frame and shifted by (box min of container - box min of part). A part that
// fits nowhere is stored and returned as an invalid result; errors are returned, not stored.
Result<IFPResult> cached_ifp(NFPCache& cache, const Polygon& container, const Polygon& part);

// Size estimates used for the tier-2 budget and the statistics.
std::uint64_t nfp_entry_bytes(const NFPResult& r);
std::uint64_t ifp_entry_bytes(const IFPResult& r);

struct NFPCacheStats {
    std::uint64_t tier1_count = 0;
    std::uint64_t tier2_count = 0;
    std::uint64_t ifp_count = 0;
    std::uint64_t tier1_hits = 0;
    std::uint64_t tier1_misses = 0;
    std::uint64_t tier2_hits = 0;
    std::uint64_t nfp_misses = 0;
    std::uint64_t ifp_hits = 0;
    std::uint64_t ifp_misses = 0;
    std::uint64_t estimated_bytes = 0;
    double nfp_hit_rate = 0.0;
    double ifp_hit_rate = 0.0;
};

// Safe on any number of threads: peeks share one reader-writer lock, everything else takes it
// exclusively, and no computation runs under it. Results leave as shared pointers to const
// values (null when absent) or copies, valid after the lock is released.
class NFPCache {
  public:
    using NFPPtr = std::shared_ptr<const NFPResult>;
    using IFPPtr = std::shared_ptr<const IFPResult>;

    explicit NFPCache(const NFPCacheConfig& config);
    NFPCache(const NFPCache&) = delete;
    NFPCache& operator=(const NFPCache&) = delete;

    // The process-wide cache {1000, 512, 0.9, 24}, created on first use.
    static NFPCache& global();

    const NFPCacheConfig& config() const { return config_; }

    // Held in either tier; counts nothing and keeps recency.
    bool contains_nfp(const NFPKey& key);
    // Look-ups that neither count nor touch recency (shared lock).
    NFPPtr peek_nfp(const NFPKey& key) const;
    IFPPtr peek_ifp(const IFPKey& key) const;
    // Counted look-ups; a hit becomes most recent, a tier-2 hit moves to tier 1.
    NFPPtr get_nfp(const NFPKey& key);
    IFPPtr get_ifp(const IFPKey& key);
    // Stores (replacing an entry under the same key).
    void put_nfp(const NFPKey& key, NFPResult&& result);
    void put_ifp(const IFPKey& key, IFPResult&& result);
    // Stored result, or compute() run without the lock and stored; the first store of a key
    // wins when threads race. An exception from compute() propagates, cache unchanged.
    NFPResult get_or_compute_nfp(const NFPKey& key, const std::function<NFPResult()>& compute);
    IFPResult get_or_compute_ifp(const IFPKey& key, const std::function<IFPResult()>& compute);

    NFPCacheStats stats();

  private:
    struct NFPEntry {
        NFPPtr result;
        std::uint64_t bytes = 0;
        std::list<NFPKey>::iterator pos;
    };
    struct IFPEntry {
        IFPPtr result;
        std::uint64_t bytes = 0;
        std::list<IFPKey>::iterator pos;
    };
    using NFPMap = std::unordered_map<NFPKey, NFPEntry, NFPKeyHash>;

    NFPPtr get_nfp_locked(const NFPKey& key);
    IFPPtr get_ifp_locked(const IFPKey& key);
    void put_nfp_locked(const NFPKey& key, NFPPtr result, std::uint64_t bytes);
    void put_ifp_locked(const IFPKey& key, IFPPtr result, std::uint64_t bytes);
    void demote_locked();
    void make_room_locked(std::uint64_t bytes);
    void insert_tier2_locked(const NFPKey& key, NFPPtr result, std::uint64_t bytes);

    const NFPCacheConfig config_;
    mutable std::shared_mutex lock_;
    std::list<NFPKey> tier1_order_;  // front = most recent
    NFPMap tier1_;
    std::list<NFPKey> tier2_order_;
    NFPMap tier2_;
    std::uint64_t tier2_bytes_ = 0;
    std::list<IFPKey> ifp_order_;
    std::unordered_map<IFPKey, IFPEntry, IFPKeyHash> ifp_;
    std::uint64_t tier1_hits_ = 0;
    std::uint64_t tier1_misses_ = 0;
    std::uint64_t tier2_hits_ = 0;
    std::uint64_t nfp_misses_ = 0;
    std::uint64_t ifp_hits_ = 0;
    std::uint64_t ifp_misses_ = 0;
};

}  // namespace tarsk::nfp

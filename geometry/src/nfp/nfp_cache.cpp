/*
 * Keeps computed NFP and IFP results in memory and reuses them for moved copies of the same
 * shapes. cached_nfp and cached_ifp look up a key, on a miss compute with both polygons moved to
 * the origin, store that canonical result and return it shifted to the caller's position. NFP
 * entries live in two tiers, with tier 1 passing its least recently used ones to tier 2; IFP
 * entries have a single store. Each store pairs a map with a list of keys, most recent first. One
 * shared_mutex guards them all, and the methods ending in _locked need it held exclusively.
 */
#include "tarsk/nfp/nfp_cache.hpp"

#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <utility>

#include "tarsk/kernel.hpp"
#include "tarsk/nfp/ifp.hpp"
#include "tarsk/nfp/nfp.hpp"

namespace tarsk::nfp {

namespace {

// FNV-1a over the low bytes of v, lowest first: 0x0102 with bytes = 2 feeds 0x02, then 0x01. Using
// shifts makes the hash independent of the machine's byte order. bytes may be at most 8, since a
// shift by 64 bits is undefined.
std::uint64_t fnv_bytes(std::uint64_t v, int bytes) {
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (int i = 0; i < bytes; ++i) {
        h ^= (v >> (8 * i)) & 0xffU;
        h *= 0x100000001b3ULL;
    }
    return h;
}

// The result depends on the order of the calls, so swapping the fixed and the moving shape leads
// to a different hash in general.
void combine(std::uint64_t& h, std::uint64_t f) { h ^= f + 0x9e3779b9ULL + (h << 6) + (h >> 2); }

// The value is computed outside the lock so that misses on other keys are not serialised
// behind a slow computation; when two callers race on one key, the first stored value wins
// and both return it.
template <class T, class GetLocked, class PutLocked>
T get_or_compute_locked(std::shared_mutex& lock, GetLocked get_locked, PutLocked put_locked,
                        const std::function<T()>& compute, std::uint64_t (*entry_bytes)(const T&)) {
    {
        // Even the lookup needs the exclusive lock, because a hit reorders the list and raises a
        // counter.
        std::unique_lock guard(lock);
        if (std::shared_ptr<const T> hit = get_locked()) return *hit;
    }
    // With the lock released, compute may itself use this cache without blocking on it. If it
    // throws, nothing has been stored.
    T computed = compute();
    const std::uint64_t bytes = entry_bytes(computed);
    auto ptr = std::make_shared<const T>(std::move(computed));
    std::shared_ptr<const T> stored;
    {
        std::unique_lock guard(lock);
        stored = get_locked();
        if (!stored) {
            put_locked(ptr, bytes);
            // The caller gets its value even if put_locked keeps nothing, as put_ifp_locked does
            // when max_entries is 0.
            stored = ptr;
        }
    }
    // The copy is made outside the lock: the shared pointer keeps the value alive.
    return *stored;
}

}  // namespace

// Every field that make_nfp_key fills takes part; the buckets are 16 bits wide, hence the 2 bytes.
std::size_t NFPKeyHash::operator()(const NFPKey& k) const {
    std::uint64_t h = fnv_bytes(k.fixed_hash, 8);
    combine(h, fnv_bytes(k.moving_hash, 8));
    combine(h, fnv_bytes(k.fixed_bucket, 2));
    combine(h, fnv_bytes(k.moving_bucket, 2));
    return static_cast<std::size_t>(h);
}

std::size_t IFPKeyHash::operator()(const IFPKey& k) const {
    std::uint64_t h = fnv_bytes(k.container_hash, 8);
    combine(h, fnv_bytes(k.part_hash, 8));
    combine(h, fnv_bytes(k.part_bucket, 2));
    return static_cast<std::size_t>(h);
}

// Rounds to the nearest of equally wide buckets. With 24 buckets of 15 degrees, 20 degrees gives
// 1.33 and so bucket 1; a normalised 355 degrees gives 23.67, rounds to 24, which is out of range,
// and wraps to 0. Zero buckets return before the division.
std::uint16_t rotation_bucket(double angle, std::uint16_t buckets) {
    // A NaN or infinite angle would make the integer conversion undefined.
    if (buckets == 0 || !std::isfinite(angle)) return 0;
    const double r = normalize_angle(angle);
    const auto b = static_cast<std::int64_t>(std::round(r / (kTwoPi / buckets)));
    const auto low = static_cast<std::uint16_t>(b & 0xffff);
    return low < buckets ? low : 0;
}

// Counts in millionths of a radian, much finer than a rotation bucket, so angles that share a
// bucket still get different hashes. A full turn is 6283185 steps, and an angle that rounds to
// this number gives 0, the same as no rotation.
std::uint64_t quantised_angle(double angle) {
    if (!std::isfinite(angle)) return 0;
    const double r = normalize_angle(angle);
    const auto q = static_cast<std::uint64_t>(std::llround(r * 1e6));
    // A full turn rounds back to 0.
    return q >= static_cast<std::uint64_t>(std::llround(kTwoPi * 1e6)) ? 0 : q;
}

namespace {

// The angle is mixed into the shape's hash, so one shape at two angles makes two keys without its
// vertices being rotated first.
std::uint64_t angled_hash(const Polygon& shape, double angle) {
    std::uint64_t h = shape.shape_hash();
    combine(h, fnv_bytes(quantised_angle(angle), 8));
    return h;
}

Vec2 box_min(const Polygon& p) {
    const BBox b = p.bbox();
    return {b.min_x, b.min_y};
}

}  // namespace

// The roles matter: the pair with fixed and moving exchanged is another key, as its NFP is a
// different one.
NFPKey make_nfp_key(const Polygon& fixed, double fixed_angle, const Polygon& moving,
                    double moving_angle, std::uint16_t buckets) {
    NFPKey k;
    k.fixed_hash = angled_hash(fixed, fixed_angle);
    k.moving_hash = angled_hash(moving, moving_angle);
    k.fixed_bucket = rotation_bucket(fixed_angle, buckets);
    k.moving_bucket = rotation_bucket(moving_angle, buckets);
    return k;
}

IFPKey make_ifp_key(const Polygon& container, const Polygon& part, double angle,
                    std::uint16_t buckets) {
    // The container has no angle of its own; only the part is taken as turned.
    return {container.shape_hash(), angled_hash(part, angle), rotation_bucket(angle, buckets)};
}

// Everything that holds a position has to move by the same d, the extra points included. A new
// field with coordinates must be added here, or hits would return it in the canonical position.
NFPResult shifted(const NFPResult& r, Vec2 d) {
    NFPResult out = r;
    out.nfp.translate(d);
    for (Polygon& p : out.holes) p.translate(d);
    for (Polygon& p : out.components) p.translate(d);
    for (Vec2& v : out.extra_points) v = v + d;
    return out;
}

IFPResult shifted(const IFPResult& r, Vec2 d) {
    IFPResult out = r;
    // A result that is not valid has no region to move, so a stored answer of no room is returned
    // unchanged.
    if (!out.valid) return out;
    for (Vec2& v : out.region) v = v + d;
    for (auto& ring : out.holes) {
        for (Vec2& v : ring) v = v + d;
    }
    // The centroid moves with the region, while clearance is a distance and stays as it is.
    out.centroid = out.centroid + d;
    for (Polygon& c : out.components) c.translate(d);
    return out;
}

// Moving the fixed polygon by a and the moving one by b moves the NFP by a - b, so one stored
// result serves all placements of a pair. Lookup and store take the lock separately, so two
// threads can compute the same key; the later put then replaces the earlier entry.
Result<NFPResult> cached_nfp(NFPCache& cache, const Polygon& fixed, const Polygon& moving) {
    const Vec2 fmin = box_min(fixed);
    const Vec2 mmin = box_min(moving);
    if (!is_finite(fmin) || !is_finite(mmin) || fixed.outer.empty() || moving.outer.empty()) {
        return compute_nfp(fixed, moving);  // its own error for unusable input
    }
    // The outlines are used as they stand, so both angles are 0 and no buckets are needed.
    const NFPKey key = make_nfp_key(fixed, 0.0, moving, 0.0, 0);
    // With fmin at (10,5) and mmin at (2,1) the canonical result is moved by (8,4).
    const Vec2 shift = fmin - mmin;
    if (NFPCache::NFPPtr hit = cache.get_nfp(key))
        return Result<NFPResult>::from_value(shifted(*hit, shift));
    const Polygon f0 = fixed.translated(Vec2{0, 0} - fmin);
    const Polygon m0 = moving.translated(Vec2{0, 0} - mmin);
    Result<NFPResult> r = compute_nfp(f0, m0);
    // Errors are not stored, so a stopped or failed computation is tried again at the next call.
    if (!r) return r;
    NFPResult canonical = std::move(r).value();
    // The shifted copy has to be made before canonical is moved into the cache.
    NFPResult out = shifted(canonical, shift);
    cache.put_nfp(key, std::move(canonical));
    return Result<NFPResult>::from_value(std::move(out));
}

// Works like cached_nfp: moving the container by a and the part by b moves the region by a - b. A
// part that does not fit comes from compute_ifp as a successful result, so that answer is stored
// as well and is not computed again.
Result<IFPResult> cached_ifp(NFPCache& cache, const Polygon& container, const Polygon& part) {
    const Vec2 cmin = box_min(container);
    const Vec2 pmin = box_min(part);
    if (!is_finite(cmin) || !is_finite(pmin) || container.outer.empty() || part.outer.empty()) {
        return compute_ifp(container, part);
    }
    const IFPKey key = make_ifp_key(container, part, 0.0, 0);
    const Vec2 shift = cmin - pmin;
    if (NFPCache::IFPPtr hit = cache.get_ifp(key))
        return Result<IFPResult>::from_value(shifted(*hit, shift));
    const Polygon c0 = container.translated(Vec2{0, 0} - cmin);
    const Polygon p0 = part.translated(Vec2{0, 0} - pmin);
    Result<IFPResult> r = compute_ifp(c0, p0);
    if (!r) return r;
    IFPResult canonical = std::move(r).value();
    IFPResult out = shifted(canonical, shift);
    cache.put_ifp(key, std::move(canonical));
    return Result<IFPResult>::from_value(std::move(out));
}

// An estimate from vertex counts, not a measured size: an outer ring of 4 vertices and one hole of
// 3 give 216 + 64 + 48 + 48 = 376. Tier 2 is bounded by these figures.
std::uint64_t nfp_entry_bytes(const NFPResult& r) {
    std::uint64_t b = 216 + 16 * static_cast<std::uint64_t>(r.nfp.outer.size());
    for (const Polygon& p : r.holes) b += 48 + 16 * static_cast<std::uint64_t>(p.outer.size());
    for (const Polygon& p : r.components) {
        b += 48 + 16 * static_cast<std::uint64_t>(p.outer.size());
    }
    return b;
}

std::uint64_t ifp_entry_bytes(const IFPResult& r) {
    // Hole rings are not counted; further pieces as the no-fit components are.
    std::uint64_t b = 16 * (static_cast<std::uint64_t>(r.region.size()) + 8);
    for (const Polygon& c : r.components) b += 48 + 16 * static_cast<std::uint64_t>(c.outer.size());
    return b;
}

NFPCache::NFPCache(const NFPCacheConfig& config) : config_(config) {}

NFPCache& NFPCache::global() {
    // Function-local static: created once under the compiler's initialisation lock.
    static NFPCache cache(NFPCacheConfig{1000, 512, 0.9, 24});
    return cache;
}

// Changes neither the order of use nor the counters, so asking does not protect an entry from
// eviction.
bool NFPCache::contains_nfp(const NFPKey& key) {
    std::unique_lock guard(lock_);
    return tier1_.count(key) != 0 || tier2_.count(key) != 0;
}

// A shared lock is enough, because a peek leaves order, tiers and counters alone, so several
// readers can run together. The returned pointer keeps the value alive even if the entry is
// evicted afterwards.
NFPCache::NFPPtr NFPCache::peek_nfp(const NFPKey& key) const {
    std::shared_lock guard(lock_);
    if (auto it = tier1_.find(key); it != tier1_.end()) return it->second.result;
    if (auto it = tier2_.find(key); it != tier2_.end()) return it->second.result;
    return nullptr;
}

NFPCache::IFPPtr NFPCache::peek_ifp(const IFPKey& key) const {
    std::shared_lock guard(lock_);
    if (auto it = ifp_.find(key); it != ifp_.end()) return it->second.result;
    return nullptr;
}

NFPCache::NFPPtr NFPCache::get_nfp(const NFPKey& key) {
    std::unique_lock guard(lock_);
    return get_nfp_locked(key);
}

NFPCache::IFPPtr NFPCache::get_ifp(const IFPKey& key) {
    std::unique_lock guard(lock_);
    return get_ifp_locked(key);
}

// The size has to be taken before result is moved from. Measuring and allocating happen before the
// lock, which keeps the locked part short.
void NFPCache::put_nfp(const NFPKey& key, NFPResult&& result) {
    const std::uint64_t bytes = nfp_entry_bytes(result);
    auto ptr = std::make_shared<const NFPResult>(std::move(result));
    std::unique_lock guard(lock_);
    put_nfp_locked(key, std::move(ptr), bytes);
}

void NFPCache::put_ifp(const IFPKey& key, IFPResult&& result) {
    const std::uint64_t bytes = ifp_entry_bytes(result);
    auto ptr = std::make_shared<const IFPResult>(std::move(result));
    std::unique_lock guard(lock_);
    put_ifp_locked(key, std::move(ptr), bytes);
}

// The lambdas call the _locked helpers because get_or_compute_locked already holds lock_ when it
// runs them; get_nfp or put_nfp would lock the same mutex again.
NFPResult NFPCache::get_or_compute_nfp(const NFPKey& key,
                                       const std::function<NFPResult()>& compute) {
    return get_or_compute_locked<NFPResult>(
        lock_, [&] { return get_nfp_locked(key); },
        [&](NFPPtr ptr, std::uint64_t bytes) { put_nfp_locked(key, std::move(ptr), bytes); },
        compute, nfp_entry_bytes);
}

IFPResult NFPCache::get_or_compute_ifp(const IFPKey& key,
                                       const std::function<IFPResult()>& compute) {
    return get_or_compute_locked<IFPResult>(
        lock_, [&] { return get_ifp_locked(key); },
        [&](IFPPtr ptr, std::uint64_t bytes) { put_ifp_locked(key, std::move(ptr), bytes); },
        compute, ifp_entry_bytes);
}

NFPCacheStats NFPCache::stats() {
    std::unique_lock guard(lock_);
    NFPCacheStats s;
    s.tier1_count = tier1_.size();
    s.tier2_count = tier2_.size();
    s.ifp_count = ifp_.size();
    s.tier1_hits = tier1_hits_;
    s.tier1_misses = tier1_misses_;
    s.tier2_hits = tier2_hits_;
    s.nfp_misses = nfp_misses_;
    s.ifp_hits = ifp_hits_;
    s.ifp_misses = ifp_misses_;
    // Tier 2 keeps a running total, while the other two stores are summed here under the lock, in
    // time proportional to their entries.
    std::uint64_t bytes = tier2_bytes_;
    for (const auto& [k, e] : tier1_) bytes += e.bytes;
    for (const auto& [k, e] : ifp_) bytes += e.bytes;
    s.estimated_bytes = bytes;
    // Each lookup first counts as a tier 1 hit or miss, so these two add up to all lookups and
    // tier 2 hits lie within the misses. With 6 tier 1 hits, 4 misses and 3 of those found in tier
    // 2, the rate is 9 / 10.
    const std::uint64_t nfp_den = tier1_hits_ + tier1_misses_;
    s.nfp_hit_rate = nfp_den == 0 ? 0.0
                                  : static_cast<double>(tier1_hits_ + tier2_hits_) /
                                        static_cast<double>(nfp_den);
    const std::uint64_t ifp_den = ifp_hits_ + ifp_misses_;
    s.ifp_hit_rate =
        ifp_den == 0 ? 0.0 : static_cast<double>(ifp_hits_) / static_cast<double>(ifp_den);
    return s;
}

// ---- locked helpers ----------------------------------------------------------------------

NFPCache::NFPPtr NFPCache::get_nfp_locked(const NFPKey& key) {
    if (auto it = tier1_.find(key); it != tier1_.end()) {
        // splice relinks the node without invalidating iterators, so the stored pos stays correct.
        tier1_order_.splice(tier1_order_.begin(), tier1_order_, it->second.pos);
        ++tier1_hits_;
        return it->second.result;
    }
    ++tier1_misses_;
    auto it = tier2_.find(key);
    if (it == tier2_.end()) {
        ++nfp_misses_;
        return nullptr;
    }
    // A tier 2 hit is promoted to tier 1. The entry must leave tier 2 before demote_locked runs:
    // that call can evict tier 2 entries, which could invalidate it, and the bytes released here
    // make room for the demoted ones.
    NFPPtr result = std::move(it->second.result);
    const std::uint64_t bytes = it->second.bytes;
    tier2_bytes_ -= bytes;
    tier2_order_.erase(it->second.pos);
    tier2_.erase(it);
    demote_locked();
    // The list node comes first, because the entry stores begin() as its own position.
    tier1_order_.push_front(key);
    tier1_.emplace(key, NFPEntry{result, bytes, tier1_order_.begin()});
    ++tier2_hits_;
    return result;
}

NFPCache::IFPPtr NFPCache::get_ifp_locked(const IFPKey& key) {
    auto it = ifp_.find(key);
    if (it == ifp_.end()) {
        ++ifp_misses_;
        return nullptr;
    }
    ifp_order_.splice(ifp_order_.begin(), ifp_order_, it->second.pos);
    ++ifp_hits_;
    return it->second.result;
}

// Moves least recently used entries to tier 2 until tier 1 is below the threshold, leaving a place
// for the caller's new entry. With max_entries 1000 and high_water 0.9 the threshold is 900: at
// 900 entries one is demoted, and the insert that follows brings the count back to 900.
void NFPCache::demote_locked() {
    const auto threshold =
        static_cast<std::uint64_t>(static_cast<double>(config_.max_entries) * config_.high_water);
    while (tier1_.size() >= threshold && !tier1_order_.empty()) {
        // The key is copied, since pop_back destroys the list node before the key is used for tier
        // 2.
        const NFPKey victim = tier1_order_.back();
        auto it = tier1_.find(victim);
        NFPPtr result = std::move(it->second.result);
        const std::uint64_t bytes = it->second.bytes;
        tier1_.erase(it);
        tier1_order_.pop_back();
        make_room_locked(bytes);
        insert_tier2_locked(victim, std::move(result), bytes);
    }
}

// Evicts from the old end of tier 2 until bytes more would fit. With max_memory_mb 1 and
// high_water 0.9 the budget is 943718 bytes. The loop also ends once the tier is empty, so an
// entry larger than the whole budget is still stored, alone.
void NFPCache::make_room_locked(std::uint64_t bytes) {
    const auto budget = static_cast<std::uint64_t>(
        static_cast<double>(config_.max_memory_mb * 1048576ULL) * config_.high_water);
    while (tier2_bytes_ + bytes > budget && !tier2_order_.empty()) {
        auto it = tier2_.find(tier2_order_.back());
        tier2_bytes_ -= it->second.bytes;
        tier2_.erase(it);
        tier2_order_.pop_back();
    }
}

// The key must not be in tier 2 yet: emplace would keep the old entry, while the list and the byte
// total would still grow. Callers make room first.
void NFPCache::insert_tier2_locked(const NFPKey& key, NFPPtr result, std::uint64_t bytes) {
    tier2_order_.push_front(key);
    tier2_.emplace(key, NFPEntry{std::move(result), bytes, tier2_order_.begin()});
    tier2_bytes_ += bytes;
}

// Any older entry for the key is removed first, so a key is in one tier at most and replacing a
// value does not count it twice. Callers that still hold the old pointer keep their value.
void NFPCache::put_nfp_locked(const NFPKey& key, NFPPtr result, std::uint64_t bytes) {
    if (auto it = tier1_.find(key); it != tier1_.end()) {
        tier1_order_.erase(it->second.pos);
        tier1_.erase(it);
    } else if (auto it2 = tier2_.find(key); it2 != tier2_.end()) {
        tier2_bytes_ -= it2->second.bytes;
        tier2_order_.erase(it2->second.pos);
        tier2_.erase(it2);
    }
    // Normally the entry goes to tier 1 after a demotion. When tier 1 is at max_entries, which is
    // also the case with a limit of 0, it goes straight to tier 2.
    if (tier1_.size() < config_.max_entries) {
        demote_locked();
        tier1_order_.push_front(key);
        tier1_.emplace(key, NFPEntry{std::move(result), bytes, tier1_order_.begin()});
    } else {
        make_room_locked(bytes);
        insert_tier2_locked(key, std::move(result), bytes);
    }
}

void NFPCache::put_ifp_locked(const IFPKey& key, IFPPtr result, std::uint64_t bytes) {
    // Dropping the old entry first means that replacing a key in a full store does not push out
    // another one.
    if (auto it = ifp_.find(key); it != ifp_.end()) {
        ifp_order_.erase(it->second.pos);
        ifp_.erase(it);
    }
    while (ifp_.size() >= config_.max_entries && !ifp_order_.empty()) {
        // The map entry is erased before pop_back, because back() refers to the key inside the
        // list node. There is no second tier here, so an evicted result has to be computed again.
        ifp_.erase(ifp_order_.back());
        ifp_order_.pop_back();
    }
    // A store bounded at zero entries keeps nothing rather than growing without bound.
    if (config_.max_entries == 0) return;
    ifp_order_.push_front(key);
    ifp_.emplace(key, IFPEntry{std::move(result), bytes, ifp_order_.begin()});
}

}  // namespace tarsk::nfp

/*
 * Keeps geometry derived from outlines, and proofs keyed by nfp::NFPKey, so that later calls can
 * reuse them, and sums up run times. Lookups in the three maps hold one mutex only briefly; probes
 * and pieces are computed outside it, so two threads may build the same entry at once. The hash
 * only finds a candidate entry, and an exact vertex comparison decides whether it is used. Results
 * are handed out as copies or shared pointers, so emptying a map never invalidates what a caller
 * holds.
 */
#include "post/post_pass_cache.hpp"

#include <bit>

#include "tarsk/kernel.hpp"

namespace tarsk::nestengine {
namespace {

// FNV-1a over the outline's vertices relative to `o`.
std::uint64_t outline_hash(const Polygon& shape, Vec2 o) {
    std::uint64_t h = 1469598103934665603ull ^ shape.outer.size();
    auto mix = [&h](double d) {
        h ^= std::bit_cast<std::uint64_t>(d);
        h *= 1099511628211ull;
    };
    for (const Vec2& v : shape.outer) {
        mix(v.x - o.x);
        mix(v.y - o.y);
    }
    for (const std::vector<Vec2>& ring : shape.holes) {
        // The ring's size goes in before its vertices, so that the same points split differently
        // among holes give a different sequence to hash.
        mix(static_cast<double>(ring.size()));
        for (const Vec2& v : ring) {
            mix(v.x - o.x);
            mix(v.y - o.y);
        }
    }
    return h;
}

// True when `key` (stored relative to its first vertex, or as is when o is 0) is `shape`
// moved by -o.
bool same_outline(const Polygon& key, const Polygon& shape, Vec2 o) {
    // The comparison is exact, without tolerance, and follows vertex order: the same ring started
    // at another vertex does not match. A NaN coordinate never matches either, so such an outline
    // is computed anew on each call.
    auto same_ring = [o](const std::vector<Vec2>& a, const std::vector<Vec2>& b) {
        if (a.size() != b.size()) return false;
        for (std::size_t k = 0; k < a.size(); ++k) {
            if (a[k].x != b[k].x - o.x || a[k].y != b[k].y - o.y) return false;
        }
        return true;
    };
    if (!same_ring(key.outer, shape.outer) || key.holes.size() != shape.holes.size()) {
        return false;
    }
    for (std::size_t h = 0; h < key.holes.size(); ++h) {
        if (!same_ring(key.holes[h], shape.holes[h])) return false;
    }
    return true;
}

// Works on a copy, because the cached pieces are shared between threads and must stay relative to
// the first vertex. Rings and boxes have to move together.
detail::ShapePieces shifted_pieces(const detail::ShapePieces& cut, Vec2 o) {
    detail::ShapePieces out = cut;
    for (std::vector<Vec2>& ring : out.rings) {
        for (Vec2& v : ring) v = v + o;
    }
    for (BBox& b : out.boxes) b = moved_box(b, o);
    return out;
}

// Zero, negative and NaN times count as 0, which keeps the conversion to unsigned defined; 1.5 ms
// becomes 1500000.
std::uint64_t to_ns(double ms) { return ms > 0.0 ? static_cast<std::uint64_t>(ms * 1e6) : 0; }

// Outlines kept before the outline maps are emptied, and convex pieces kept in contact
// proofs before theirs is (some 20 MB).
constexpr std::size_t kKeptOutlines = 4096;
constexpr std::size_t kKeptProofPieces = 50000;

}  // namespace

void PostPassCache::add_run(double gap_ms, double shrink_ms, double refine_ms,
                            std::uint64_t cpu_ns) {
    gap_ns_.fetch_add(to_ns(gap_ms), std::memory_order_relaxed);
    shrink_ns_.fetch_add(to_ns(shrink_ms), std::memory_order_relaxed);
    refine_ns_.fetch_add(to_ns(refine_ms), std::memory_order_relaxed);
    cpu_ns_.fetch_add(cpu_ns, std::memory_order_relaxed);
    calls_.fetch_add(1, std::memory_order_relaxed);
}

// The counters are loaded one by one, so a call made during add_run may see some of that run's
// times and not yet others.
PostPassTotals PostPassCache::totals() const {
    PostPassTotals t;
    t.gap_relocation_s = static_cast<double>(gap_ns_.load()) * 1e-9;
    t.envelope_shrink_s = static_cast<double>(shrink_ns_.load()) * 1e-9;
    t.rotation_refinement_s = static_cast<double>(refine_ns_.load()) * 1e-9;
    t.calls = calls_.load();
    t.cpu_s = static_cast<double>(cpu_ns_.load()) * 1e-9;
    t.exact_tests = exact_tests();
    t.contact_lists = contact_lists();
    return t;
}

// The caller must hold mutex_. The limit covers both maps together: 4000 probes and 96 pieces
// empty both.
void PostPassCache::trim_outlines() {
    if (probes_.size() + pieces_.size() >= kKeptOutlines) {
        probes_.clear();
        pieces_.clear();
    }
}

std::shared_ptr<const detail::ShapeProbes> PostPassCache::probes(const Polygon& shape) {
    const std::uint64_t h = outline_hash(shape, Vec2{0, 0});
    std::shared_ptr<const Entry<detail::ShapeProbes>> found;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = probes_.find(h);
        if (it != probes_.end()) found = it->second;
    }
    if (found && same_outline(found->key, shape, Vec2{0, 0})) {
        // The returned pointer addresses the value but owns the whole entry, which therefore
        // outlives a trim.
        return {found, &found->value};
    }
    auto made = std::make_shared<const Entry<detail::ShapeProbes>>(
        Entry<detail::ShapeProbes>{shape, detail::shape_probes(shape)});
    // Another outline with the same hash keeps its entry.
    if (!found) {
        std::lock_guard<std::mutex> lock(mutex_);
        trim_outlines();
        // If another thread has stored this hash meanwhile, emplace leaves that entry alone and
        // the caller still gets its own result.
        probes_.emplace(h, made);
    }
    return {made, &made->value};
}

detail::ShapePieces PostPassCache::pieces(const Polygon& shape) {
    // An outline without vertices has no reference point, and the shift below moves only the outer
    // ring, so outlines with holes are cut directly and not kept.
    if (shape.outer.empty() || !shape.holes.empty()) return detail::shape_pieces(shape);
    const Vec2 o = shape.outer.front();
    const std::uint64_t h = outline_hash(shape, o);
    std::shared_ptr<const Entry<detail::ShapePieces>> found;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = pieces_.find(h);
        if (it != pieces_.end()) found = it->second;
    }
    // Copies of a part at different places share an entry: squares starting at (10, 5) and (30, 5)
    // both reduce to one starting at (0, 0). If rounding makes the differences unequal, the
    // outline just counts as another one.
    if (found && same_outline(found->key, shape, o)) return shifted_pieces(found->value, o);
    // Cut relative to the first vertex whether kept or not, so that the pieces never depend
    // on what the cache held.
    Polygon rel = shape;
    for (Vec2& v : rel.outer) v = v - o;
    detail::ShapePieces cut = detail::shape_pieces(rel);
    detail::ShapePieces out = shifted_pieces(cut, o);
    if (!found) {
        auto made = std::make_shared<const Entry<detail::ShapePieces>>(
            Entry<detail::ShapePieces>{std::move(rel), std::move(cut)});
        std::lock_guard<std::mutex> lock(mutex_);
        trim_outlines();
        pieces_.emplace(h, std::move(made));
    }
    return out;
}

std::shared_ptr<const ContactProof> PostPassCache::find_proof(const nfp::NFPKey& key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = proofs_.find(key);
    return it == proofs_.end() ? nullptr : it->second;
}

std::shared_ptr<const ContactProof> PostPassCache::keep_proof(
    const nfp::NFPKey& key, std::shared_ptr<const ContactProof> made) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = proofs_.find(key);
    if (it != proofs_.end()) return it->second;  // another thread made the same one first
    // Tested before adding, so the total can pass the limit by one proof: 49990 plus a proof of 30
    // pieces gives 50021, and the next new proof empties the map first.
    if (proof_pieces_ > kKeptProofPieces) {
        proofs_.clear();
        proof_pieces_ = 0;
    }
    // The extra 1 makes a proof without pieces count too. The size must be read before made is
    // moved from below, and made must not be null.
    proof_pieces_ += made->cut.pieces.size() + 1;
    return proofs_.emplace(key, std::move(made)).first->second;
}

}  // namespace tarsk::nestengine

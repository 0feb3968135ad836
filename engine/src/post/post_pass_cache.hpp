// What the post passes keep beyond one pass: what they derive from the outlines they meet (the
// probes and convex pieces of an outline, the convex pieces behind a pair's contact list),
// whether they use the proofs that only save work, and the counts of what they did.
//
// One cache belongs to one solve (the run model holds it) and dies with it, so that neither a
// solve's layout nor its cost depends on what ran before it in the process or on the thread
// that runs its passes. Everything in it is a pure function of its key: a pass finds the same
// value whether it computes it or another pass of the solve did. Safe to share between the
// threads of a solve (the greedy floor and the optimizer's finishing may run passes at once).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "post/post_pass_ops.hpp"
#include "post/post_pass_scene.hpp"
#include "tarsk/nestengine/post_pass_totals.hpp"
#include "tarsk/nfp/nfp_cache.hpp"
#include "tarsk/polygon.hpp"

namespace tarsk::nestengine {

// The convex pieces whose region's boundary holds a pair's contact translations (see
// contact_pieces), in the frame the list is computed in, with `offset` to add to them; `ok`
// is false when the translations come another way or a proof would not pay.
struct ContactProof {
    ContactPieces cut;
    Vec2 offset;
    bool ok = false;
};

class PostPassCache {
  public:
    // With `work_savers` false the passes leave out every proof that only saves work (the
    // cover and translation rasters, the slide's early end, the proofs that skip contact
    // lists): tests compare their results with the full search that way.
    explicit PostPassCache(bool work_savers = true) : work_savers_(work_savers) {}
    PostPassCache(const PostPassCache&) = delete;
    PostPassCache& operator=(const PostPassCache&) = delete;

    bool work_savers() const { return work_savers_; }

    // ---- counts ----
    void count_exact_test() { exact_tests_.fetch_add(1, std::memory_order_relaxed); }
    void count_contact_list() { contact_lists_.fetch_add(1, std::memory_order_relaxed); }
    std::uint64_t exact_tests() const { return exact_tests_.load(std::memory_order_relaxed); }
    std::uint64_t contact_lists() const { return contact_lists_.load(std::memory_order_relaxed); }
    // One run of the pass sequence: each pass's wall time and the calling thread's CPU time.
    void add_run(double gap_ms, double shrink_ms, double refine_ms, std::uint64_t cpu_ns);
    PostPassTotals totals() const;

    // ---- memo ----
    // Probes of the moving shape `shape`, keyed by its exact vertices.
    std::shared_ptr<const detail::ShapeProbes> probes(const Polygon& shape);
    // Convex pieces of the placed outline `shape`, keyed by its vertices relative to the first
    // one (every copy of a part at one angle shares them) and cut in that frame.
    detail::ShapePieces pieces(const Polygon& shape);
    // The proof stored under `key`, made by `make()` (a ContactProof) on first need.
    template <class Make>
    std::shared_ptr<const ContactProof> contact_proof(const nfp::NFPKey& key, Make make) {
        if (auto found = find_proof(key)) return found;
        return keep_proof(key, std::make_shared<const ContactProof>(make()));
    }

  private:
    template <class Value>
    struct Entry {
        Polygon key;  // the outline, relative to its first vertex for pieces
        Value value;
    };
    std::shared_ptr<const ContactProof> find_proof(const nfp::NFPKey& key) const;
    std::shared_ptr<const ContactProof> keep_proof(const nfp::NFPKey& key,
                                                   std::shared_ptr<const ContactProof> made);
    // Called with mutex_ held: empties the outline maps once they grow large.
    void trim_outlines();

    const bool work_savers_;
    std::atomic<std::uint64_t> exact_tests_{0};
    std::atomic<std::uint64_t> contact_lists_{0};
    std::atomic<std::uint64_t> gap_ns_{0};
    std::atomic<std::uint64_t> shrink_ns_{0};
    std::atomic<std::uint64_t> refine_ns_{0};
    std::atomic<std::uint64_t> cpu_ns_{0};
    std::atomic<std::uint64_t> calls_{0};

    // Entries are handed out as shared pointers: emptying a map never pulls one from under a
    // pass still reading it.
    mutable std::mutex mutex_;
    std::unordered_map<std::uint64_t, std::shared_ptr<const Entry<detail::ShapeProbes>>> probes_;
    std::unordered_map<std::uint64_t, std::shared_ptr<const Entry<detail::ShapePieces>>> pieces_;
    std::unordered_map<nfp::NFPKey, std::shared_ptr<const ContactProof>, nfp::NFPKeyHash> proofs_;
    std::size_t proof_pieces_ = 0;  // convex pieces held in proofs_, plus one per entry
};

}  // namespace tarsk::nestengine

// No-fit polygons shared by the concurrent runs of one overlap-then-separate call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tarsk/nfp/nfp_result.hpp"
#include "tarsk/polygon.hpp"

namespace tarsk::optimizers {

// The runs of one call turn the same parts by the same angles (one rotated-shape table) with the
// same spacing, so a no-fit polygon of (fixed part, rotation, moving part, rotation) one run has
// computed is the one every other run would compute. The table remembers the rotated-shape table
// and the spacing it was made for; a run uses it only for parts whose outlines it took from that
// very table with that spacing (never for the super parts a run builds itself). Thread safe: the
// lock is held for a lookup or an insert only, never while a polygon is computed.
class OTSSharedNfps {
  public:
    // Rotated outlines [part][angle] (the runs' RotatedShapeTable).
    using Shapes = std::vector<std::vector<Polygon>>;
    // Most polygons held: past it, new ones are no longer remembered.
    static constexpr std::size_t kMaxEntries = 200000;

    OTSSharedNfps(std::shared_ptr<const Shapes> shapes, double spacing)
        : shapes_(std::move(shapes)), spacing_(spacing) {}

    const Shapes* shapes() const { return shapes_.get(); }
    double spacing() const { return spacing_; }

    // The polygon held under `key` (null stands for a computation that failed); false when none.
    bool find(std::uint64_t key, std::shared_ptr<const nfp::NFPResult>& out) const {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = map_.find(key);
        if (it == map_.end()) return false;
        out = it->second;
        return true;
    }
    // Keeps `value` unless the key is held already (two runs computed it at once: both results
    // are the same polygon, the first stays) or the table is full.
    void insert(std::uint64_t key, std::shared_ptr<const nfp::NFPResult> value) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (map_.size() < kMaxEntries) map_.emplace(key, std::move(value));
    }
    std::size_t size() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return map_.size();
    }

  private:
    const std::shared_ptr<const Shapes> shapes_;
    const double spacing_;
    mutable std::mutex mutex_;
    std::unordered_map<std::uint64_t, std::shared_ptr<const nfp::NFPResult>> map_;
};

}  // namespace tarsk::optimizers

// Placement strategies of the engine's sheet pipeline: for one part instance on one sheet,
// where and at which allowed rotation can it go? One interface, exchangeable implementations.
#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "tarsk/placement/shape_signature.hpp"
#include "tarsk/placement/sheet.hpp"
#include "tarsk/polygon.hpp"

namespace tarsk::placement {

// One answer: rotate the part about its own origin by `rotation`, then translate by (x, y).
// Exactly what Sheet::can_place tests and PlacedInstance::placed_polygon rebuilds.
struct PlacementCandidate {
    double x = 0.0;
    double y = 0.0;
    double rotation = 0.0;  // always one of the rotations the caller listed
    double score = 0.0;     // larger is better: minus the placement key
};

// Placement key toward the sheet's lower-left corner (smaller is preferred): bottom-first
// y * 100000 + x, left-first x * 100000 + y.
inline double placement_key(double x, double y, bool bottom_first = true) {
    return bottom_first ? y * 100000.0 + x : x * 100000.0 + y;
}

// One strategy object serves every sheet of a solve, one call at a time (its caches change in
// find_placement, so no two calls on one object may overlap).
class IPlacementStrategy {
  public:
    virtual ~IPlacementStrategy() = default;
    // Acceptable positions for `part` (its own coordinates, unrotated) on `sheet`, best first;
    // every one has passed sheet.can_place. `instance_polygons` holds one polygon per engine
    // instance (PlacedInstance::instance indexes it); `rotations` lists the allowed rotations
    // in radians in the order to try. Empty when nothing fits at any listed rotation.
    virtual std::vector<PlacementCandidate> find_placement(
        const Polygon& part, const Sheet& sheet, const std::vector<Polygon>& instance_polygons,
        const std::vector<double>& rotations) = 0;
    // Fixed display name.
    virtual const char* name() const = 0;
    // The solve's signature cache (not owned, may be null: no similarity skipping). It must
    // outlive every call that uses it.
    virtual void set_signature_cache(ShapeSignatureCache* cache) = 0;
    // The run's stop test (empty: never stops). Once it answers true, find_placement answers
    // no candidates at its next check (between rotations and between no-fit polygons), so
    // that a cancel waits for one no-fit polygon, not for a whole part's search.
    virtual void set_stop(std::function<bool()> stop) { stop_ = std::move(stop); }

  protected:
    bool stopped() const { return stop_ && stop_(); }

  private:
    std::function<bool()> stop_;
};

// Asks its sub-strategies in order and returns the first non-empty answer unchanged.
class HybridStrategy final : public IPlacementStrategy {
  public:
    void add_strategy(std::unique_ptr<IPlacementStrategy>&& strategy);
    std::vector<PlacementCandidate> find_placement(const Polygon& part, const Sheet& sheet,
                                                   const std::vector<Polygon>& instance_polygons,
                                                   const std::vector<double>& rotations) override;
    const char* name() const override { return "Hybrid"; }
    void set_signature_cache(ShapeSignatureCache* cache) override;
    void set_stop(std::function<bool()> stop) override;
    std::size_t size() const { return strategies_.size(); }

  private:
    std::vector<std::unique_ptr<IPlacementStrategy>> strategies_;
};

}  // namespace tarsk::placement

// Hole-stock filling of the engine pipeline: smaller parts fitted into the holes of one host
// part instance, each inside its hole with a clearance to the hole's edge and to the parts
// already in that hole.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "tarsk/nestengine/engine_config.hpp"
#include "tarsk/polygon.hpp"

namespace tarsk::nestengine {

// One part put into a hole: rotate by `rotation` about its origin, then move by (x, y), in
// the host's own coordinates.
struct HolePlacement {
    std::uint32_t part = 0;  // position in the candidate outline list
    double x = 0.0;
    double y = 0.0;
    double rotation = 0.0;
    double area = 0.0;
};

// Holds its configuration only; any thread.
class HoleStockFiller {
  public:
    explicit HoleStockFiller(const HoleStockConfig& config) : config_(config) {}

    // Fills the holes of one host instance (largest hole first when sort_holes) with the
    // candidate outlines (largest first when sort_parts), while `counts` allow: every success
    // counts its part down. A hole takes parts until nothing more fits. Holes smaller than the
    // larger of min_hole_area and the smallest candidate area x min_hole_part_ratio are skipped.
    // `stop` (may be empty) is polled between trial positions: once it answers true the fill
    // ends with the parts already fitted (each one whole and checked); the trial under way is
    // dropped.
    std::vector<HolePlacement> fill_host(const tarsk::Polygon& host,
                                         const std::vector<tarsk::Polygon>& parts,
                                         std::vector<std::int32_t>& counts,
                                         const std::function<bool()>& stop = {}) const;

    // The best position of `part` inside `hole` (a counter-clockwise ring polygon) that keeps
    // `clearance` to the hole's edge and to every polygon of `occupied` (already in the hole).
    // The whole outline is tested, edges included, so concave holes are never crossed.
    // Nothing once `stop` (may be empty) answers true, even where a position was found.
    std::optional<HolePlacement> fit_in_hole(const tarsk::Polygon& hole, const tarsk::Polygon& part,
                                             const std::vector<tarsk::Polygon>& occupied,
                                             const std::function<bool()>& stop = {}) const;

  private:
    HoleStockConfig config_;
};

// True when some hole ring of some outline has an absolute area of at least `min_area`.
bool has_fillable_hole(const std::vector<tarsk::Polygon>& outlines, double min_area);

}  // namespace tarsk::nestengine

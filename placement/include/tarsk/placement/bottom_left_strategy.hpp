// The engine's default placement strategy: candidate translations for every allowed rotation,
// ordered toward the sheet's lower-left corner, optionally screened by an occupancy grid, and
// verified by the sheet's exact test.
#pragma once

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "tarsk/nfp/nfp_cache.hpp"
#include "tarsk/placement/occupancy_grid.hpp"
#include "tarsk/placement/placement_configs.hpp"
#include "tarsk/placement/strategy.hpp"
#include "tarsk/point_location_index.hpp"

namespace tarsk::placement {

// The search region of one call: shares its minimum corner with the sheet box and grows by
// `step` along the axis with the larger remaining gap (x on a tie).
struct SearchRegion {
    BBox sheet;
    BBox region;
    double step = 50.0;
    // False once the region has reached the sheet's maximum corner.
    bool grow();
};

// An inner-fit region copied out of a cache, every piece of it (IFPResult::pieces), together
// with a point-location index over each copy. Built in place and never moved, so the indexes
// always point at its own copies.
struct IndexedRegion {
    std::vector<Polygon> pieces;
    std::vector<PointLocationIndex> indexes;
    BBox box;  // of every piece
    explicit IndexedRegion(std::vector<Polygon> p) : pieces(std::move(p)), indexes(pieces.size()) {
        for (std::size_t k = 0; k < pieces.size(); ++k) {
            indexes[k].build(pieces[k]);
            box = box.merged(pieces[k].bbox());
        }
    }
    IndexedRegion(const IndexedRegion&) = delete;
    IndexedRegion& operator=(const IndexedRegion&) = delete;
    // Inside or on the boundary of some piece; Outside otherwise.
    PointLocation locate(Vec2 p) const {
        PointLocation best = PointLocation::Outside;
        for (const PointLocationIndex& index : indexes) {
            const PointLocation l = index.locate(p);
            if (l == PointLocation::Inside) return l;
            if (l != PointLocation::Outside) best = l;
        }
        return best;
    }
    // True when the region was built from these pieces (compares the rings).
    bool same_pieces(const std::vector<Polygon>& other) const {
        if (other.size() != pieces.size()) return false;
        for (std::size_t k = 0; k < pieces.size(); ++k) {
            if (other[k].outer != pieces[k].outer || other[k].holes != pieces[k].holes) {
                return false;
            }
        }
        return true;
    }
};
using IndexedRegionMap =
    std::unordered_map<nfp::IFPKey, std::unique_ptr<const IndexedRegion>, nfp::IFPKeyHash>;

// Points on the edges of a closed ring: for every edge longer than 2 * step, the points at
// k / t of it (k = 1 .. t - 1, t = length / step truncated). Nothing for step <= 0; at most a
// million points in `out` in all.
void append_edge_samples(const std::vector<Vec2>& ring, double step, std::vector<Vec2>& out);

class BottomLeftStrategy final : public IPlacementStrategy {
  public:
    // Non-positive steps of the configuration (growth, grids, adaptive sampling, edge
    // sampling) are raised to small positive values so that every loop advances.
    explicit BottomLeftStrategy(const BottomLeftConfig& config = {});

    std::vector<PlacementCandidate> find_placement(const Polygon& part, const Sheet& sheet,
                                                   const std::vector<Polygon>& instance_polygons,
                                                   const std::vector<double>& rotations) override;
    const char* name() const override { return "BottomLeft"; }
    void set_signature_cache(ShapeSignatureCache* cache) override { signatures_ = cache; }

    const BottomLeftConfig& config() const { return config_; }
    // The occupancy grid (null until built). It follows the outline of the sheet last asked
    // about, so a later sheet of another shape is screened against its own cells.
    const OccupancyGrid* grid() const { return grid_.get(); }

    // Candidate generators (translations of the rotated part with box b). Exposed for tests
    // and benchmarks; they do not test overlap.
    std::vector<Vec2> generate_nfp_boundary_candidates(
        const Polygon& rotated, const BBox& b, const Sheet& sheet,
        const std::vector<Polygon>& instance_polygons, const Polygon& unrotated);
    std::vector<Vec2> generate_contact_candidates(
        const Polygon& rotated, const BBox& b, const Sheet& sheet,
        const std::vector<Polygon>& instance_polygons) const;
    // Up to eight positions putting the part's box b next to the outline's box with the gap.
    std::vector<Vec2> contact_points(const BBox& b, const Polygon& placed_outline,
                                     const BBox& s) const;
    std::vector<Vec2> generate_adaptive_candidates(
        const BBox& b, const BBox& s, const Sheet& sheet,
        const std::vector<Polygon>& instance_polygons) const;
    // Keeps, per rotation group (rotation * 1000 rounded), the candidates on the bottom-left
    // front (ascending x, each kept one strictly lower than the last kept).
    static std::vector<PlacementCandidate> filter_dominated_candidates(
        const std::vector<PlacementCandidate>& candidates);

  private:
    double key(double x, double y) const { return placement_key(x, y, config_.prefer_bottom); }
    void update_grid(const Sheet& sheet, const std::vector<Polygon>& instance_polygons);

    BottomLeftConfig config_;
    std::unique_ptr<OccupancyGrid> grid_;
    bool grid_ready_ = false;
    std::uint64_t grid_container_hash_ = 0;
    BBox grid_container_box_;
    std::unique_ptr<nfp::NFPCache> nfp_cache_;
    IndexedRegionMap ifp_index_;
    ShapeSignatureCache* signatures_ = nullptr;
    std::function<void(double, double, double, double)> region_callback_;
};

}  // namespace tarsk::placement

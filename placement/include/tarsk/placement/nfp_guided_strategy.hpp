// Placement from the free region: the part's inner-fit region in the sheet minus its no-fit
// polygons around every placed part and obstacle. Points on those boundaries that are free are
// ordered lowest (then leftmost) first and verified by the sheet's exact test.
#pragma once

#include <optional>
#include <vector>

#include "tarsk/nfp/nfp_cache.hpp"
#include "tarsk/placement/bottom_left_strategy.hpp"
#include "tarsk/placement/placement_configs.hpp"
#include "tarsk/placement/strategy.hpp"

namespace tarsk::placement {

// Indices of the points on their bottom-left front: by ascending x (ties within 1e-9 by y),
// the first, then each point lower than the last kept one by more than 1e-9.
std::vector<std::uint64_t> bottom_left_front(const std::vector<Vec2>& points);

class NFPGuidedStrategy final : public IPlacementStrategy {
  public:
    // `cache` is the engine's NFP cache (not owned; null: every no-fit and inner-fit polygon
    // is computed afresh). A non-positive grid_step is raised to 1 mm.
    explicit NFPGuidedStrategy(const NFPGuidedConfig& config = {}, nfp::NFPCache* cache = nullptr);

    std::vector<PlacementCandidate> find_placement(const Polygon& part, const Sheet& sheet,
                                                   const std::vector<Polygon>& instance_polygons,
                                                   const std::vector<double>& rotations) override;
    const char* name() const override { return "NFPGuided"; }
    void set_signature_cache(ShapeSignatureCache* cache) override { signatures_ = cache; }
    void set_nfp_cache(nfp::NFPCache* cache) { cache_ = cache; }

    const NFPGuidedConfig& config() const { return config_; }

    // IFP ring vertices, then (unless ifp_vertices_only) edge samples at ifp_sample_step.
    std::vector<Vec2> ifp_boundary_points(const std::vector<Vec2>& region) const;
    // False when some NFP holds the point inside deeper than `tolerance` from its outer ring.
    static bool is_nearly_free(Vec2 p, const std::vector<Polygon>& nfps, double tolerance);
    // Tolerance of the free-point test for an inner-fit region with this box.
    static double free_tolerance(const BBox& ifp_box);

  private:
    struct PlacedRecord {
        Polygon outline;
        std::uint32_t instance = 0;
        double rotation = 0.0;
        Vec2 position;
    };

    std::optional<nfp::IFPResult> compute_ifp_cached(const Polygon& rotated, double angle,
                                                     const Sheet& sheet);
    std::vector<Polygon> compute_nfp_obstacles(const Polygon& rotated,
                                               const std::vector<PlacedRecord>& placed,
                                               const std::vector<Polygon>& obstacles,
                                               const Polygon& unrotated,
                                               const std::vector<Polygon>& instance_polygons);
    void evaluate_candidates(std::vector<PlacementCandidate>& result, const Polygon& part,
                             double angle, const nfp::IFPResult& ifp, const IndexedRegion& index,
                             const std::vector<Polygon>& nfps, const Sheet& sheet,
                             const std::vector<Polygon>& instance_polygons) const;

    NFPGuidedConfig config_;
    nfp::NFPCache* cache_ = nullptr;
    ShapeSignatureCache* signatures_ = nullptr;
    IndexedRegionMap ifp_index_;
};

}  // namespace tarsk::placement

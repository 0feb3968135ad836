// One stock sheet while the strategy pipeline fills it: its outline, its obstacles and the part
// instances placed so far, with the exact feasibility test every placement strategy applies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tarsk/placement/box_tree.hpp"
#include "tarsk/placement/layout.hpp"
#include "tarsk/point_location_index.hpp"
#include "tarsk/polygon.hpp"
#include "tarsk/types.hpp"

namespace tarsk::placement {

// One instance placed on a Sheet: rotated about its own origin by `rotation` (radians), then
// translated by (x, y) (mm).
struct PlacedInstance {
    std::uint32_t instance = 0;  // index into the engine's instance list and polygon list
    double x = 0.0;
    double y = 0.0;
    double rotation = 0.0;

    // The instance's polygon rotated about the origin (skipped below 1e-6 rad) and translated.
    Polygon placed_polygon(const Polygon& polygon) const;
};

// Which broad phase collides_with_placed uses to pick the placed instances it tests exactly.
enum class BroadPhase : std::uint8_t {
    Auto,    // linear scan below 100 placed, bucket grid below 500, box tree from 500
    Linear,  // every placed instance (the reference; also for benchmarks)
    Grid,
    Tree,
};

// A sheet: container (moved in, never changed), obstacles, placed instances. Every collision
// question is answered by the program's one overlap rule (placement::Layout and
// polygons_collide): a shape collides with an obstacle or a placed part when their common area
// exceeds kOverlapLimit, and it lies inside the container when its area outside the container
// does not exceed kOverlapLimit (an absolute amount, whatever the part's size). A failed
// Boolean counts as a collision and as "not inside".
//
// The sheet does not own the part polygons: the tests that look at placed instances take the
// engine's instance-polygon list, and a placed instance whose index is not below its size is
// ignored. The placed outlines are cached the first time a test needs them: pass the same list
// (same object, same size) for the sheet's life; another list drops the cache.
//
// The tests are const but fill caches, so one sheet must not be tested from two threads at
// once. Movable (the container and its point-location index live together on the heap, so the
// index never points into a moved object); not copyable.
class Sheet {
  public:
    explicit Sheet(Polygon container);
    Sheet(const Sheet&) = delete;
    Sheet& operator=(const Sheet&) = delete;
    Sheet(Sheet&&) noexcept;
    Sheet& operator=(Sheet&&) noexcept;
    ~Sheet();

    void add_obstacle(Polygon obstacle);
    // Appends a placed instance; drops the broad-phase grid and tree.
    void add_placement(const PlacedInstance& p);

    // The part rotated about the origin by `rotation` and moved to `position` lies inside the
    // container, hits no obstacle and overlaps no placed instance. Its box must lie in the
    // sheet's box up to kFrameSlack (closed: an exact-size part at the corner passes).
    bool can_place(const Polygon& part, const Vec2& position, double rotation,
                   const std::vector<Polygon>& instance_polygons) const;
    // The three parts of can_place, for a polygon in sheet coordinates with its box b.
    bool contains_polygon(const Polygon& p, const BBox& b) const;
    bool hits_obstacle(const Polygon& p, const BBox& b) const;
    bool collides_with_placed(const Polygon& p, const BBox& b,
                              const std::vector<Polygon>& instance_polygons) const;

    const Polygon& container() const;
    const std::vector<Polygon>& obstacles() const { return obstacles_; }
    const std::vector<PlacedInstance>& placed() const { return placed_; }
    const BBox& bbox() const { return bbox_; }

    // Empty when the collision caches agree with the placed instances for `instance_polygons`:
    // hazard i of the placed layout holds placed instance i's outline (the cache may lag
    // behind the list, never run ahead of it), one convexity bit per hazard, and a broad phase
    // that is built indexes exactly those hazards. Else the first disagreement. Checked builds
    // assert a sample of it on every collision query; tests call it in full.
    std::string store_fault(const std::vector<Polygon>& instance_polygons) const;

    // Overrides the broad phase (tests and benchmarks compare them); Auto by default.
    void set_broad_phase(BroadPhase mode) { broad_phase_ = mode; }

  private:
    struct Frame;  // the container and its point-location index, kept together
    // Bucket grid over the sheet box: each cell lists the placed indices whose box reaches it.
    struct UniformGrid {
        BBox box;
        double cell = 1.0;
        std::int32_t cols = 1;
        std::int32_t rows = 1;
        std::uint64_t count = 0;
        std::vector<std::vector<std::uint32_t>> cells;
        UniformGrid(const BBox& sheet_box, double cell_size);
        void cell_range(const BBox& b, std::int32_t& c0, std::int32_t& r0, std::int32_t& c1,
                        std::int32_t& r1) const;
        void insert(std::uint32_t index, const BBox& b);
        void query(const BBox& b, std::vector<std::uint32_t>& out) const;
    };

    void update_placed_cache(const std::vector<Polygon>& instance_polygons) const;
    // The part of store_fault about hazard i alone.
    std::string hazard_fault(std::size_t i, const std::vector<Polygon>& instance_polygons) const;

    std::unique_ptr<Frame> frame_;
    std::vector<Polygon> obstacles_;
    std::vector<PlacedInstance> placed_;
    BBox bbox_;
    Layout obstacle_layout_;  // the obstacles as hazards of the collision engine
    BroadPhase broad_phase_ = BroadPhase::Auto;

    // Caches filled by the const tests.
    mutable Layout placed_layout_;  // hazard i = placed outline of placed instance i
    mutable std::vector<bool> placed_convex_;
    mutable const std::vector<Polygon>* cached_list_ = nullptr;
    mutable std::size_t cached_list_size_ = 0;
    mutable std::unique_ptr<UniformGrid> grid_;
    mutable std::unique_ptr<BoxTree> tree_;
    mutable std::vector<std::uint32_t> scratch_;
};

}  // namespace tarsk::placement

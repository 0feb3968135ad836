// The shared greedy bottom-left-fill placer: decodes a part order plus a rotation choice per
// instance into a layout on one sheet. Every optimizer uses it as its decoder.
#pragma once

#include <cfloat>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "tarsk/placement/collision.hpp"
#include "tarsk/placement/deep_cover.hpp"
#include "tarsk/placement/greedy_result.hpp"
#include "tarsk/placement/layout.hpp"
#include "tarsk/placement/placement_configs.hpp"
#include "tarsk/placement/spatial_grid.hpp"
#include "tarsk/polybool.hpp"
#include "tarsk/polygon.hpp"
#include "tarsk/records/records.hpp"

namespace tarsk::placement {

// A coordinate at which a searched shape's box rests against stored box `src`; lo and hi are
// that box's extent across the axis. Search scratch of the placer.
struct RestCoordinate {
    double v = 0.0;
    std::uint64_t src = 0;
    double lo = 0.0, hi = 0.0;
};

// The placed state of a placer, to be restored later (whole or as a prefix): its layout's
// snapshot (shared, immutable hazards, so taking and restoring one copies pointers only) with
// the placer's placed area and used box.
struct BLFPlacerSnapshot {
    Layout::Snapshot hazards;  // storing order
    double placed_area = 0.0;
    BBox used_bbox;

    std::size_t size() const { return hazards.size(); }
    bool empty() const { return hazards.empty(); }
};

// Greedy bottom-left-fill placer for one sheet box. Configure it for a problem, then run any
// number of place_order() passes, or drive it step by step (reset, find_best_placement,
// commit_placement, snapshot/restore). Single-threaded; placers on several threads may share
// the same (read-only) tables.
//
// The tables given to configure() are read by address: keep them alive and unchanged while the
// placer is configured with them (configure again after changing them).
//
// The placer is a search over a placement::Layout: the obstacles and the committed parts are
// the hazards of its layout (obstacles first, then placements in committing order), and its
// snapshots are the layout's. What counts as free: the collision rule of layout.hpp against
// every hazard (common area at most kOverlapLimit, confirmed by Layout::pair_collides; the
// search errs toward collision: touching convex pieces collide, and without integer paths any
// contact of the outlines does), and the shape's box inside the sheet box. The spatial grid,
// the deep-cover raster and the last-hit memos are the search's own accelerators over that
// layout.
class BLFPlacer {
  public:
    // Result of find_best_placement(): the offset to add to the chosen rotated shape.
    struct BestPlacement {
        Vec2 position;
        std::uint64_t rotation_index = 0;
        double score = DBL_MAX;
        bool found = false;
        bool interrupted = false;  // the cancel hook stopped the search between two angles
    };

    // Result of find_position(): the offset to add to the searched shape.
    struct PositionResult {
        Vec2 position;
        double score = DBL_MAX;  // DBL_MAX when nothing was found
        bool found = false;
    };

    BLFPlacer() = default;

    // Binds the tables, copies sheet and config, resets and stores the obstacles.
    // verify_with_clipper switches use_clipper_paths on. Convexity, deadline and cancel are
    // left alone. A sheet box with a non-finite or negative extent takes no part.
    void configure(const std::vector<Polygon>& parts, const std::vector<InstanceRef>& instances,
                   const std::vector<std::vector<Polygon>>& rotated_shapes, const BBox& sheet,
                   const BLFPlacerConfig& config, const std::vector<Polygon>* preplaced);

    // Empties the store (obstacles included), the failure memo, placed_area and used_bbox.
    void reset();

    // One greedy pass over `order` (instance indices); rotation_choice is indexed by instance
    // index, angles by rotation index (0 beyond the list). Starts from reset plus obstacles.
    // Bad indices make an instance unplaceable; cancel or deadline return the partial result.
    GreedyPlacementResult place_order(const std::vector<std::uint32_t>& order,
                                      const std::vector<std::uint64_t>& rotation_choice,
                                      const std::vector<double>& angles);

    // Best (lowest score) position of `part` over the listed rotation indices; stores nothing.
    // Repeated indices (or indices of equal angles) are searched once. The cancel hook is asked
    // between two angle searches: when it answers true, the call returns not found with
    // `interrupted` set (an instance whose angles were not all searched is not placed).
    BestPlacement find_best_placement(std::uint32_t part,
                                      const std::vector<std::uint64_t>& rotation_indices,
                                      const std::vector<double>& angles);

    // Stores `part` at rotation index r and offset `position` and fills out's part_id,
    // instance, position and rotation (other fields are left as the caller set them). Does
    // nothing for a part index out of range, a non-finite position or an unusable outline.
    void commit_placement(std::uint32_t part, std::uint32_t instance, const Vec2& position,
                          std::uint64_t rotation_index, const std::vector<double>& angles,
                          tarsk::records::Placement& out);

    // The convexity bit of (part, rotation index) when the lists have it, else
    // Polygon::is_convex(shape).
    bool is_convex_cached(std::uint32_t part, std::uint64_t rotation_index,
                          const Polygon& shape) const;

    // Stores `shape` moved by `offset`; `paths` are the shape's scaled paths at its own
    // coordinates (empty when Clipper paths are off). Does not change placed_area.
    void add_placed_polygon(const Polygon& shape, const Vec2& offset, bool convex, bool has_holes,
                            const polybool::Paths64& paths);

    // Stores a polygon already in sheet coordinates and adds its |area| to placed_area.
    // A polygon with fewer than 3 vertices or non-finite coordinates cannot be tested against
    // and is not stored.
    void add_obstacle(const Polygon& polygon);

    // First free position (lowest row, then leftmost) of `shape`, whose box is `box`;
    // `convex` means convex without holes, `paths` are its scaled paths (may be empty when
    // Clipper paths are off). Reads neither cancel nor the deadline.
    PositionResult find_position(const Polygon& shape, const BBox& box, bool convex, bool has_holes,
                                 const polybool::Paths64& paths);

    // Copies the placed state (shared entries, no deep copy).
    BLFPlacerSnapshot snapshot() const;

    // Returns the store to the first `count` polygons of `snap` (all of them when count is
    // larger); placed_area becomes the sum of those entries' areas. Clears the failure memo.
    void restore(const BLFPlacerSnapshot& snap, std::size_t count);

    // Settings copied by configure() (verify_with_clipper switches use_clipper_paths on).
    const BLFPlacerConfig& config() const { return config_; }
    // Optional: per part, one bit per rotation index saying whether that prepared shape is
    // convex. Set after configure(); null otherwise. The lists are read by address.
    void set_convexity(const std::vector<std::vector<bool>>* bits) { convexity_ = bits; }
    const std::vector<std::vector<bool>>* convexity() const { return convexity_; }
    // Steady-clock time (nanoseconds since the clock's epoch) at which placing stops when
    // config().check_deadline is on. 0 means no deadline.
    void set_deadline(std::int64_t steady_ns) { deadline_ = steady_ns; }
    std::int64_t deadline() const { return deadline_; }
    // Asked before each instance of a pass and between two angle searches of an instance;
    // returning true stops (partial result). Empty: never.
    void set_cancel(std::function<bool()> cancel) { cancel_ = std::move(cancel); }
    bool has_cancel() const { return static_cast<bool>(cancel_); }
    // (part << 32) | rotation choice of shapes that found no position since the last reset.
    const std::unordered_set<std::uint64_t>& failed_shapes() const { return failed_shapes_; }
    // Areas of the committed parts plus the stored obstacles since the last reset.
    double placed_area() const { return placed_area_; }
    // Box of everything stored (obstacles included); empty after reset.
    const BBox& used_bbox() const { return layout_.bounds(); }
    // Copy of the pre-placed polygons given to configure() (sheet coordinates).
    const std::vector<Polygon>& obstacles() const { return obstacles_; }
    // Number of position searches run so far (statistics; never reset by the placer).
    std::uint64_t find_position_calls() const { return find_position_calls_; }

    // The hazards searched: obstacles first, then placements in committing order.
    const Layout& layout() const { return layout_; }
    // Number of stored polygons (obstacles first, then placements in committing order).
    std::size_t stored_count() const { return layout_.size(); }
    // Stored polygon k (k < stored_count()).
    const Hazard& stored(std::size_t k) const { return layout_.hazard(k); }
    const BBox& sheet() const { return sheet_; }
    double sheet_area() const { return sheet_area_; }
    const SpatialGrid& grid() const { return grid_; }

  private:
    // Where the last search of one shape stopped. Every earlier scan position collided with
    // the store as it was then; while the store still starts with that same prefix (it has
    // only grown, or was restored to a snapshot holding it), they still collide, so the next
    // search of the same shape under the same settings tests, before this point, only the
    // resting positions that the entries stored since then added.
    struct ScanResume {
        bool valid = false;
        std::uint64_t stored = 0;       // store size when recorded
        std::uint64_t last_serial = 0;  // serial of the store's last entry then
        double y = 0.0, x = 0.0;        // scan position (box min corner) where it stopped
        bool none = false;              // the whole scan was blocked
        double step = 0.0, margin = 0.0, verify_min_area = 0.0;
        std::uint8_t flags = 0;
    };

    // A part's shape at one rotation index with everything a search or a commit needs.
    struct Prepared {
        const Polygon* shape = nullptr;  // into the rotated-shape table, or &owned
        Polygon owned;
        BBox box;
        polybool::Paths64 paths;
        bool convex = false;
        bool has_holes = false;
        bool usable = false;  // >= 3 vertices, finite coordinates, a positive area
        double angle = 0.0;
        bool from_table = false;
        const void* convexity_source = nullptr;
        bool with_paths = false;
        bool with_sat = false;
        std::vector<SatAxis> axes;       // own edge axes when convex and SAT is on
        std::vector<SatAxis> hull_axes;  // unit hull axes
        std::vector<BBox> chains;        // edge-chain boxes of the outline, own frame
        // A point well inside the shape (own frame) and its distance to the boundary; 0 when
        // none was found. Proves deep overlaps with holed parts without a Boolean test.
        Vec2 probe;
        double probe_clearance = 0.0;
        // Points well inside the shape (own frame): one of them in a deep-cover cell proves a
        // collision.
        std::vector<Vec2> core;
        ScanResume resume;
        // Deep-cover cells of the shape in its own frame, made phase by phase as it is committed.
        ShapeCover cover;
    };

    // Per stored polygon projection intervals of one search.
    struct ProjectionCache {
        std::uint32_t first = 0;  // index into proj_ of this entry's intervals
        bool exact = false;       // built on the exact convex axes (else on hull axes)
    };

    double angle_of(std::uint64_t r, const std::vector<double>& angles) const;
    Prepared& prepared(std::uint32_t part, std::uint64_t r, const std::vector<double>& angles);
    Vec2 to_placement_position(std::uint32_t part, const Vec2& offset, double angle) const;
    // Stores `entry`; its deep-cover cells are rasterized from its rings, or, when `from` is
    // given, moved from that prepared shape's own cells (the entry is it moved by `offset`).
    void store(std::shared_ptr<Hazard> entry, Prepared* from = nullptr, Vec2 offset = {});
    void reinit_grid();
    PositionResult search(const Polygon& shape, const BBox& box, bool convex, bool has_holes,
                          const polybool::Paths64& paths, const std::vector<SatAxis>& axes,
                          const std::vector<SatAxis>& hull_axes, const std::vector<BBox>& chains,
                          Vec2 probe, double probe_clearance, ScanResume* resume,
                          const std::vector<Vec2>* core = nullptr);
    // The steps of one search (defined beside it): plan the scan, set up the candidate, collect
    // the resting coordinates, find where a resumed scan starts, then walk the rows.
    struct ScanPlan;
    struct ScanStart;
    struct ScanRow;
    // The step and axes of the scan of `box` over the sheet; false when no position fits.
    bool plan_scan(const BBox& box, ScanPlan& plan) const;
    void begin_candidate(const Polygon& shape, const BBox& box, bool convex, bool has_holes,
                         const polybool::Paths64& paths, const std::vector<SatAxis>& axes,
                         const std::vector<SatAxis>& hull_axes, const std::vector<BBox>& chains,
                         Vec2 probe, double probe_clearance);
    void collect_scan_rests(ScanPlan& plan);
    // False when the resumed scan is known to be blocked everywhere.
    bool resume_point(const ScanResume* resume, const ScanPlan& plan, ScanStart& start) const;
    void remember_scan(ScanResume* resume, const ScanPlan& plan, double y, double x,
                       bool none) const;
    void begin_rows(const ScanPlan& plan);
    // Brings the resting x coordinates of the boxes reaching across row `yy` into rest_band_.
    void enter_row(double yy, double h, std::size_t& next_in);
    // False when no position of the row can be free.
    bool plan_row(const ScanStart& start, double yy, bool y_fresh, ScanRow& row);
    void place_core_rows(const std::vector<Vec2>& core, double yy, const BBox& box);
    // Where the deep-cover raster proves positions of this row colliding up to, or -DBL_MAX.
    double covered_reach(double xx);
    // The collision rule for the candidate at `offset` against the whole store.
    bool collides_at(const Vec2& offset, const BBox& moved, double margin);
    // The first free position of row `yy` (its x in found_x).
    bool scan_row(const ScanPlan& plan, const ScanStart& start, const ScanRow& row, double yy,
                  const BBox& box, bool use_cover, double& found_x);
    // Moves the free position (x, y) of `box` closer to its neighbours (see
    // BLFPlacerConfig::slide_to_contact); every position it takes is free by the same rule.
    void slide_to_contact(const ScanPlan& plan, const BBox& box, double& x, double& y);
    bool candidate_collides(std::size_t k);
    bool holed_collides(std::size_t k, const Hazard& s, const RingView& candidate);
    bool exact_collides(std::size_t k);
    static void attach_holes(Hazard& entry, const Polygon& shape, const Vec2& offset);
    static void find_probe(const std::vector<Vec2>& ring, const BBox& box, Vec2& probe,
                           double& clearance);
    bool deadline_passed() const;
    bool stop_requested() const;
    bool area_fits(std::uint32_t part) const;
    void commit_prepared(Prepared& p, std::uint32_t part, std::uint32_t instance,
                         const Vec2& offset);

    BLFPlacerConfig config_;
    const std::vector<std::vector<bool>>* convexity_ = nullptr;
    std::int64_t deadline_ = 0;
    std::function<bool()> cancel_;
    std::unordered_set<std::uint64_t> failed_shapes_;
    double placed_area_ = 0.0;
    std::vector<Polygon> obstacles_;
    std::uint64_t find_position_calls_ = 0;

    const std::vector<Polygon>* parts_ = nullptr;
    const std::vector<InstanceRef>* instances_ = nullptr;
    const std::vector<std::vector<Polygon>>* rotated_ = nullptr;
    BBox sheet_{0, 0, 0, 0};
    double sheet_area_ = 0.0;
    bool sheet_usable_ = false;

    Layout layout_;     // the store: obstacles and placed parts
    SpatialGrid grid_;  // the layout's boxes by store index (when use_grid is on)
    DeepCover cover_;   // cells deep inside the stored polygons

    std::vector<double> part_area_;  // |area| per part
    std::vector<Vec2> part_centroid_;
    // Prepared shapes point into themselves (Prepared::owned), so a copy of the placer starts
    // with an empty cache instead of pointers into the original; a move keeps the nodes.
    struct PreparedCache {
        std::unordered_map<std::uint64_t, Prepared> map;
        PreparedCache() = default;
        PreparedCache(const PreparedCache&) {}
        PreparedCache& operator=(const PreparedCache&) {
            map.clear();
            return *this;
        }
        PreparedCache(PreparedCache&&) = default;
        PreparedCache& operator=(PreparedCache&&) = default;
    };
    PreparedCache prepared_;

    // Search scratch: valid during one search only, capacity kept between searches.
    struct Candidate {
        const Polygon* shape = nullptr;
        BBox box;
        bool convex = false;
        bool has_holes = false;
        const polybool::Paths64* paths = nullptr;
        const std::vector<SatAxis>* axes = nullptr;
        const std::vector<SatAxis>* hull_axes = nullptr;
        const std::vector<BBox>* chains = nullptr;
        Vec2 probe;
        double probe_clearance = 0.0;
        Vec2 offset;
        BBox moved;  // the shape's box at the current position
        BBox query;  // moved, widened by half the spacing
        bool outline_ready = false;
        bool paths_ready = false;
    } cand_;
    std::vector<Vec2> moved_outline_;
    Polygon moved_polygon_;  // the candidate where it is, for the exact rule
    polybool::Paths64 moved_paths_;
    std::vector<std::uint64_t> hits_;
    // Resting coordinates of one search (shape box min against a stored box's max, plus a
    // hair), sorted, each with its store index and the box's extent across the axis.
    std::vector<RestCoordinate> rest_x_, rest_y_;
    std::vector<double> x_values_;           // the regular x coordinates of one search
    std::vector<std::uint32_t> rest_by_lo_;  // rest_x_ indices by the boxes' lower y
    std::vector<RestCoordinate> rest_band_;  // rest_x_ entries reaching across the current row
    std::vector<double> fresh_band_;         // the fresh ones among them (resumed searches)
    // A core point along one row of positions: its raster row and its x offset from the
    // searched box's min x.
    struct CoreRow {
        const std::uint64_t* row = nullptr;
        double dx = 0.0;
        double column = 0.0;  // (dx - raster origin) / cell: the point's column less x / cell
    };
    std::vector<CoreRow> core_rows_;
    std::size_t last_core_ = 0;  // the core point that found a covered cell last: asked first
    std::vector<ProjectionCache> proj_index_;
    std::vector<std::uint8_t> proj_done_;
    std::vector<std::pair<double, double>> proj_;
    std::size_t last_hit_ = 0;  // store index that collided last: tested first
    // The stored polygon and edge pair of the last proper crossing found in this search.
    std::size_t cross_k_ = SIZE_MAX;
    std::uint32_t cross_a_ = 0, cross_b_ = 0;
    RingContactScratch ring_scratch_;
    std::vector<SatAxis> scratch_axes_, scratch_hull_axes_;
    std::vector<BBox> scratch_chains_;
};

}  // namespace tarsk::placement

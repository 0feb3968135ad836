// The collision engine of the nesting engine: the one overlap rule and the layout of hazards
// that every placer, clean-up and post pass asks.
//
// THE RULE. Two shapes collide when the area they have in common, measured exactly by
// polybool::common_area (on a grid local to the pair, 1 nm where coordinates allow, so that the
// rounding of absolute coordinates never creates overlap between outlines that only touch),
// exceeds kOverlapLimit. The limit is half the solution
// validator's tolerance, so a layout this engine accepts passes validation even after the
// rounding of a position handed back through a placement record. A Boolean that fails counts as
// a collision. Every faster test is either a proof (boxes apart, separating axis, outlines
// apart and not nested: no common area; a disc deeper than kDeepProbe inside both shapes: more
// common area than the limit) or errs toward collision (a search may refuse a position the rule
// would allow, never accept one it refuses). No looser test is ever trusted on its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "tarsk/placement/collision.hpp"
#include "tarsk/polybool.hpp"
#include "tarsk/polygon.hpp"
#include "tarsk/types.hpp"

namespace tarsk::placement {

// Largest common area (mm^2) two shapes may have without colliding.
inline constexpr double kOverlapLimit = 0.005;
// Radius of a disc whose area exceeds kOverlapLimit: a point farther than this from both
// boundaries and inside both shapes proves a collision without a Boolean run.
inline constexpr double kDeepProbe = 0.05;
// How far a shape's box may leave the sheet's box (rounding of positions), in mm.
inline constexpr double kFrameSlack = 1e-6;

// A coarse stand-in for the rule on pre-scaled integer paths (1 um grid): it may only be used
// where a "no collision" answer is confirmed by polygons_collide().
bool paths_collide(const polybool::Paths64& a, const polybool::Paths64& b);
// The rule on polygons (holes count: a shape inside another's hole does not collide with it).
bool polygons_collide(const Polygon& a, const Polygon& b);
// Exact common area of two polygons, summed over the pieces; +infinity when the Boolean fails.
double common_area(const Polygon& a, const Polygon& b);

// What a hazard of a layout is.
enum class HazardKind : std::uint8_t {
    KeepOut,   // a region of the sheet no part may cover (outside of a shaped sheet, its holes)
    Obstacle,  // a stock obstacle
    Locked,    // a part the user fixed
    Placed,    // a part placed by the run
};

// A run of set cells [c0, c1) in one row of the bottom-left search's deep-cover raster
// (deep_cover.hpp).
struct CoverRun {
    std::uint32_t row = 0;
    std::uint32_t c0 = 0;
    std::uint32_t c1 = 0;
};

// One hazard of a layout, in sheet coordinates. Immutable once stored, so that snapshots share
// it instead of copying it.
struct Hazard {
    Polygon shape;  // holes of fewer than 3 vertices (no area) are left out
    BBox box;
    polybool::Paths64 paths;  // add() fills them; empty when the storing search works without
    HazardKind kind = HazardKind::Placed;
    std::uint64_t tag = 0;  // the caller's number for it (a placement index, say)
    // For the cheap proofs that a pair shares no area: the outer ring's convex hull axes and
    // its edge-chain boxes; per hole of `shape` its edge-chain boxes and its box.
    std::vector<SatAxis> hull_axes;
    std::vector<BBox> chains;
    std::vector<std::vector<BBox>> hole_chains;
    std::vector<BBox> hole_boxes;
    bool has_holes = false;  // the stored shape came with holes (degenerate ones included)
    // Proofs a search over this layout may use; add() leaves them off. `convex`: convex without
    // holes, with its edge axes in `axes` when the storing search uses separating axes. `probe`:
    // a point `probe_clearance` inside the outline (0: none).
    bool convex = false;
    std::vector<SatAxis> axes;
    Vec2 probe;
    double probe_clearance = 0.0;
    // What this hazard added to its owner's placed area.
    double area = 0.0;
    // Cells of a deep-cover raster inside this hazard's material, computed for the raster
    // geometry `cover_key` (0: none).
    std::vector<CoverRun> cover_runs;
    std::uint64_t cover_key = 0;
    // Unique over the process, given when stored: a hazard sits at one index with the same
    // predecessors for its whole life in a layout that only appends or goes back to a
    // snapshot's prefix, so the serial of the last hazard identifies that whole prefix.
    std::uint64_t serial = 0;
};

// A sheet frame and the hazards on it. Answers "does this shape, here, collide, and with what"
// by the rule above, with the cheap rejections first (frame, boxes, convex hulls apart, outer
// rings apart and not nested, then the exact test).
// Copying a layout or taking a snapshot copies pointers only. Not thread-safe for writes;
// concurrent const queries are fine.
class Layout {
  public:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    Layout() = default;
    // `frame` is the box every shape must stay inside (up to kFrameSlack); an empty or
    // non-finite frame takes nothing.
    explicit Layout(const BBox& frame);

    const BBox& frame() const { return frame_; }
    std::size_t size() const { return hazards_.size(); }
    bool empty() const { return hazards_.empty(); }
    const Hazard& hazard(std::size_t i) const { return *hazards_[i]; }
    // hazard(i).box for every i, kept dense for broad phases.
    const std::vector<BBox>& boxes() const { return boxes_; }
    // Box of every hazard; empty when there is none.
    const BBox& bounds() const { return bounds_; }

    // Stores a hazard (shapes with fewer than 3 vertices or non-finite coordinates are stored
    // as blocking their whole box) and returns its index.
    std::size_t add(Polygon shape, HazardKind kind, std::uint64_t tag = 0);
    // Stores a hazard its owner built (shape, box, rings and proofs filled consistently, holes
    // of fewer than 3 vertices left out, the shape finite with at least 3 vertices) and
    // returns its index. The serial is given here.
    std::size_t add(std::shared_ptr<Hazard> hazard);
    // Replaces hazard i's shape (same kind and tag).
    void replace(std::size_t i, Polygon shape);
    // Removes hazard i; later hazards move down by one.
    void remove(std::size_t i);
    // Removes every hazard.
    void clear();

    // True when `shape` leaves the frame, has non-finite coordinates, or collides with a hazard
    // other than `skip`.
    bool collides(const Polygon& shape, std::size_t skip = npos) const;
    // Index of the first hazard `shape` collides with (npos when none), ignoring the frame.
    std::size_t first_collision(const Polygon& shape, std::size_t skip = npos) const;
    // True when the shape's box is inside the frame and its coordinates are finite.
    bool inside_frame(const Polygon& shape) const;
    // The rule itself between `shape`, whose box is `box`, and hazard i, with no proof tried
    // first but the boxes' common area: every search over this layout that cannot prove a pair
    // apart or colliding asks this.
    bool pair_collides(const Polygon& shape, const BBox& box, std::size_t i) const;

    // Snapshots share the hazards; restore() brings back exactly that state, or its first
    // `count` hazards (all of them when count is larger).
    using Snapshot = std::vector<std::shared_ptr<const Hazard>>;
    Snapshot snapshot() const { return hazards_; }
    void restore(const Snapshot& snap) { restore(snap, snap.size()); }
    void restore(const Snapshot& snap, std::size_t count);

  private:
    void rebuild_boxes();
    void rebuild_bounds();

    BBox frame_{0, 0, 0, 0};
    bool frame_usable_ = false;
    std::vector<std::shared_ptr<const Hazard>> hazards_;
    std::vector<BBox> boxes_;
    BBox bounds_;
};

}  // namespace tarsk::placement

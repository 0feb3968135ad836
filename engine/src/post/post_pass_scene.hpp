// Working copy of one sheet's outlines for the post passes: the placed outlines (aligned with
// the placements) and the fixed obstacles, each with its box and its integer paths computed
// once, so that a pass testing thousands of candidate positions converts nothing twice.
#pragma once

#include <chrono>
#include <cmath>
#include <cstddef>
#include <limits>
#include <map>
#include <utility>
#include <vector>

#include "post/cover_raster.hpp"
#include "post/post_pass_ops.hpp"
#include "tarsk/placement/layout.hpp"
#include "tarsk/polybool.hpp"

namespace tarsk::nestengine {
class PostPassCache;
}

namespace tarsk::nestengine::detail {

inline constexpr std::size_t kNoSkip = std::numeric_limits<std::size_t>::max();

// A shape cut into convex pieces (counter-clockwise rings that tile it), for a floating-point
// measure of the area two shapes share. Empty when the shape could not be cut, or the pieces
// do not add up to its area.
struct ShapePieces {
    std::vector<std::vector<Vec2>> rings;
    std::vector<BBox> boxes;
    bool empty() const { return rings.empty(); }
};
ShapePieces shape_pieces(const Polygon& shape);

// The area shape a moved by `shift` shares with shape b, summed over their convex pieces in
// floating point, or any value above `enough` once the sum passes it. Within rounding of the
// exact common area; the scene trusts it only as a proof of collision, with a wide margin.
double pieces_common_area(const ShapePieces& a, Vec2 shift, const ShapePieces& b,
                          double enough = HUGE_VAL);

// The same measure over the pairs of pieces that no edge line of either keeps apart (touching
// allowed); `apart` tells whether every pair was kept apart, a proof that the shapes share no
// area. Stops once the sum passes `enough` (with `apart` false).
double pieces_shared_area(const ShapePieces& a, Vec2 shift, const ShapePieces& b, double enough,
                          bool& apart);

// One edge of a convex ring and the range of its ring's projections on the edge's normal
// (ey x - ex y for the edge vector (ex, ey)).
struct EdgeBand {
    double ex, ey, lo, hi;
};

// Convex pieces at one translation, with what the proof that pieces lie apart needs of each:
// its vertices there and its edges' bands, worked out on first use (prepare).
struct PlacedPieces {
    const ShapePieces* pieces = nullptr;
    Vec2 shift;
    BBox all;  // the pieces' boxes together, in the pieces' own frame (without the shift)
    std::vector<std::vector<Vec2>> rings;
    std::vector<std::vector<EdgeBand>> bands;
    std::vector<char> ready;
    void reset(const ShapePieces& p, Vec2 s);
    void prepare(std::size_t i);
};
// pieces_shared_area for pieces already placed (b's translation taken from a's).
double pieces_shared_area(PlacedPieces& a, PlacedPieces& b, double enough, bool& apart);

// Common area above which the pieces' measure proves a collision: well over the overlap limit,
// so that no rounding of either measure can turn the exact rule's answer.
inline constexpr double kPieceProofArea = 4.0 * placement::kOverlapLimit;

// What the scene's cheap collision proofs need of a moving shape, in the shape's own frame:
// deep points (see deep_points) for the polygon proof and core points, at least
// placement::kCoreClearance inside the shape, for the cover raster.
struct ShapeProbes {
    std::vector<Vec2> deep;
    std::vector<Vec2> core;
    // Lattice points for translation rasters over the scene's cover (TranslationRaster).
    std::vector<std::pair<std::int32_t, std::int32_t>> lattice;
    // A rectangle of lattice points for the same rasters (TranslationRaster::block).
    LatticeBlock block;
    bool raster_ready = false;  // lattice and block filled in (PassScene::raster_probes)
    // Convex pieces, for the proof of collisions where the shapes meet by a wide sliver.
    ShapePieces pieces;
};
ShapeProbes shape_probes(const Polygon& shape);

inline void translate_into(const Polygon& shape, Vec2 d, Polygon& out);

class PassScene {
  public:
    // A scene of the solve whose post-pass state is `cache` (which must outlive the scene):
    // the scene counts its exact tests there, takes its outlines' probes and pieces from it
    // and uses the work-saving proofs when it says so.
    PassScene(const Polygon& sheet_outline, const std::vector<Polygon>& fixed_obstacles,
              PostPassCache& cache);

    PostPassCache& cache() const { return *cache_; }
    // Whether the passes over this scene use the proofs that only save work.
    bool work_savers() const;

    // Replaces the placed outlines (entry i belongs to placement i).
    void set_placed(std::vector<Polygon> outlines);
    // True when the placed outlines are exactly `outlines` (for debug checks of a pass that
    // keeps the scene in step with its sheet).
    bool holds(const std::vector<Polygon>& outlines) const;
    void replace(std::size_t i, Polygon outline);
    void append(Polygon outline);

    std::size_t size() const { return layout_.size() - fixed_; }
    const Polygon& outline(std::size_t i) const { return layout_.hazard(fixed_ + i).shape; }
    const BBox& box(std::size_t i) const { return layout_.hazard(fixed_ + i).box; }
    // Convex pieces of placed outline i (empty when it could not be cut), kept until the
    // outline is replaced.
    const ShapePieces& pieces(std::size_t i) const { return *hazard_pieces(fixed_ + i).pieces; }
    const BBox& sheet_box() const { return sheet_box_; }

    // The collision rule of the placement library: true when the candidate leaves the sheet's
    // box or collides with a placed outline (leaving out `skip`) or an obstacle.
    bool collides(const Polygon& candidate, std::size_t skip = kNoSkip) const;

    // The same answer for `shape` moved by `shift` (`moved` is that outline), with deep_points
    // of `shape` (see below) to prove most collisions without a Boolean run: a point that lies
    // at least kDeepProbe inside a hazard's outline (and at least 2 kDeepProbe inside the
    // shape) holds a disc of more than the overlap limit in both. The hazard the last collision
    // was found with is asked first. Every "free" answer still comes from the exact rule.
    bool collides(const Polygon& moved, const std::vector<Vec2>& deep, Vec2 shift,
                  std::size_t skip = kNoSkip) const;

    // The same answer with both probes of `shape`: the cover raster first, then the deep
    // points, then the exact rule.
    bool collides(const Polygon& moved, const ShapeProbes& probes, Vec2 shift,
                  std::size_t skip = kNoSkip) const;

    // The same answer for `shape` moved by `shift`, where every vertex of the shape's outer
    // ring is finite and `shape_box` is its box: the moved outline is formed in `scratch` only
    // when an exact test needs it (the moved box is the shape's box moved, to the bit).
    bool collides_moved(const Polygon& shape, const BBox& shape_box, const ShapeProbes& probes,
                        Vec2 shift, std::size_t skip, Polygon& scratch) const;

    // True when a core point moved by `shift` lies in a cell the cover raster counts for some
    // outline other than placed outline `skip` (a proof of collision; false proves nothing).
    bool raster_refuses(const std::vector<Vec2>& core, Vec2 shift, std::size_t skip) const;

    // The cover raster of every outline but placed outline `skip` (kNoSkip: all of them),
    // valid until the scene is asked about another one or changed.
    const CoverRaster& cover_without(std::size_t skip) const;

    // Probes of part `part` turned to `angle` (outline `shape` at translation 0), computed once
    // per scene.
    const ShapeProbes& probes(std::uint32_t part, double angle, const Polygon& shape);
    // The same with the lattice points and block for translation rasters over this scene's
    // cover filled in (computed on first use: only the settling search needs them).
    const ShapeProbes& raster_probes(std::uint32_t part, double angle, const Polygon& shape);

  private:
    // A hazard (layout index) a deep point proves the moved shape collides with, or npos;
    // only the hazards `among` when given.
    std::size_t deep_collision(const std::vector<Vec2>& deep, Vec2 shift, const BBox& box,
                               std::size_t skip,
                               const std::vector<std::size_t>* among = nullptr) const;
    // What the pieces leave to the exact rule: the hazards they neither prove colliding nor
    // keep apart (`open`), or all of them when some hazard near the shape has no pieces
    // (`whole`).
    struct PieceVerdict {
        std::vector<std::size_t> open;
        bool whole = false;
    };
    // A hazard (layout index) that shares more than kPieceProofArea with the moved shape by the
    // pieces' measure, or npos with `verdict` filled in.
    std::size_t piece_collision(const ShapePieces& pieces, Vec2 shift, const BBox& box,
                                std::size_t skip, PieceVerdict& verdict) const;
    // The shared test: box and finiteness, then the cover raster from `core` (when given), the
    // deep points, the pieces' proof (when given) and the exact rule.
    // The outline a test is about: given, or formed from a shape and a shift on first need.
    struct MovedOutline {
        const Polygon* given = nullptr;
        const Polygon* shape = nullptr;
        Vec2 shift;
        Polygon* scratch = nullptr;
        const Polygon& get() {
            if (given == nullptr) {
                translate_into(*shape, shift, *scratch);
                given = scratch;
            }
            return *given;
        }
    };
    // With `box` the moved outline's box and `finite` whether its outer ring is finite.
    bool collides_with(MovedOutline& moved, const BBox& box, bool finite,
                       const std::vector<Vec2>* core, const std::vector<Vec2>& deep,
                       const ShapePieces* pieces, Vec2 shift, std::size_t skip) const;
    // Pieces of the hazards, by their serial (a replaced hazard gets a new one).
    PlacedPieces& hazard_pieces(std::size_t k) const;
    struct HazardPieces {
        ShapePieces pieces;
        PlacedPieces placed;  // at translation 0 (the hazard's own coordinates)
    };
    mutable std::map<std::uint64_t, HazardPieces> hazard_pieces_;

    PostPassCache* cache_;
    BBox sheet_box_;
    placement::Layout layout_;  // the obstacles first, then the placed outlines
    std::size_t fixed_ = 0;
    mutable std::size_t last_hit_ = placement::Layout::npos;  // layout index of the last hit

    // The cover raster, set up over the first placed outlines' envelope; runs_[k] are layout
    // hazard k's cells, counted in the raster, except that those of hazard lifted_ are hidden
    // (CoverRaster::hide) or, once it was replaced, not counted nor worked out (detached_).
    void start_raster();
    void lift(std::size_t k) const;
    void forget(std::size_t k);
    void take(std::size_t k);
    mutable CoverRaster cover_;
    mutable std::vector<std::vector<RasterRun>> runs_;
    mutable std::size_t lifted_ = placement::Layout::npos;
    mutable bool detached_ = false;
    bool raster_started_ = false;
    std::map<std::pair<std::uint32_t, std::uint64_t>, ShapeProbes> probes_;
};

// Up to 16 points of `shape` lying at least 2 kDeepProbe inside its outer ring, deepest
// first (sampled on a grid over its box). Empty for shapes with holes or too thin for any.
std::vector<Vec2> deep_points(const Polygon& shape);

// Sets `out` to shape.translated(d), the same coordinates, reusing out's storage (the passes
// test thousands of positions of one outline).
inline void translate_into(const Polygon& shape, Vec2 d, Polygon& out) {
    out.outer.resize(shape.outer.size());
    for (std::size_t k = 0; k < shape.outer.size(); ++k) out.outer[k] = shape.outer[k] + d;
    out.holes.resize(shape.holes.size());
    for (std::size_t h = 0; h < shape.holes.size(); ++h) {
        out.holes[h].resize(shape.holes[h].size());
        for (std::size_t k = 0; k < shape.holes[h].size(); ++k) {
            out.holes[h][k] = shape.holes[h][k] + d;
        }
    }
}

// True when every vertex of the ring has finite coordinates.
bool ring_finite(const std::vector<Vec2>& ring);

// True when the candidate's box leaves `frame` by more than 1e-6 on some side, or is not finite.
bool box_outside(const BBox& candidate, const BBox& frame);

// Milliseconds since `start` on the steady clock.
inline double elapsed_ms(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// A time budget that is not a number never lets a pass start; one below zero is spent at once.
inline bool budget_spent(std::chrono::steady_clock::time_point start, double limit_ms) {
    return !(elapsed_ms(start) < limit_ms);
}

// The same for a pass's parameters: its time limit, or the run's stop (cancel or deadline).
template <class Params>
bool budget_spent(std::chrono::steady_clock::time_point start, const Params& params) {
    return budget_spent(start, params.time_limit_ms) || (params.stop && params.stop());
}

// Area of the layout extent of a box (what the compaction passes shrink).
inline double extent_area(const BBox& box) {
    const records::LayoutExtent e = records::layout_extent(box);
    return e.width * e.height;
}

}  // namespace tarsk::nestengine::detail

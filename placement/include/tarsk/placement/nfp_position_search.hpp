// Position search from no-fit polygons: where a rotated part shape should go next on a sheet
// that already holds other shapes. The inner-fit region of the sheet minus the no-fit polygons
// of everything on it gives the candidate translations; they are scored, and the first one the
// collision engine (placement::Layout) confirms is the answer. The no-fit polygons only propose
// positions: every answer has passed the exact collision rule and lies inside the sheet.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "tarsk/nfp/nfp_cache.hpp"
#include "tarsk/nfp/nfp_result.hpp"
#include "tarsk/placement/layout.hpp"
#include "tarsk/placement/placement_configs.hpp"
#include "tarsk/polygon.hpp"
#include "tarsk/types.hpp"

namespace tarsk::placement {

// One shape already on the sheet (an obstacle or a placed instance).
struct NFPPlacedShape {
    Polygon polygon;  // sheet coordinates
    BBox box;
    std::int32_t part = -1;  // -1 for an obstacle
    std::uint64_t rotation_index = 0;
    // The outline the no-fit polygons are computed from: the polygon's outer ring grown by half
    // the spacing (the polygon itself without spacing).
    Polygon grown;
    bool convex = false;
    double angle = 0.0;
    double x = 0.0, y = 0.0;  // translation applied to the rotated shape
};

struct NFPPositionResult {
    bool found = false;
    double score = 1.7976931348623157e308;  // lower is better
    Vec2 offset;                            // translation of the searched shape
};

// How candidates are scored and how many are verified.
enum class NFPScoreRule : std::uint8_t {
    Greedy,        // gravity and layout-box growth (the greedy placer)
    DecoderArea,   // bottom-left first, then the area of the layout's box (the order decoder)
    DecoderWidth,  // bottom-left first, then the layout's width (strip fitness)
    // Bottom-left throughout: the lowest position, then the leftmost. The sheet fills along +y
    // the way the layout optimizers rank layouts of equal count (used length first).
    DecoderLength,
};

// What the search reads besides the shape: the sheet, the collision engine that holds every
// hazard (grown by half the spacing), the cache, and the placed-shape list.
struct NFPSearchContext {
    const Polygon* sheet = nullptr;
    const Layout* layout = nullptr;
    nfp::NFPCache* cache = nullptr;
    const std::vector<NFPPlacedShape>* placed = nullptr;
    double half_spacing = 0.0;
    NFPScoreRule rule = NFPScoreRule::Greedy;
    // Candidates verified at most before the fallback scan (0: 256).
    std::size_t max_verified = 0;
    // Asked between rows of the fallback scan; true ends the search (not found). May be null.
    const std::function<bool()>* stop = nullptr;
};

// Appends the forbidden region of a no-fit polygon moved by offset: the main piece with its
// pockets kept open, then the further components.
void append_nfp_obstacles(std::vector<Polygon>& obstacles, const nfp::NFPResult& nfp, Vec2 offset);

// Compass search from an accepted translation `start` with score `start_score`: along (1, 0),
// (0, 1), (s, s) and (s, -s) (s = sqrt(1/2)) in turn, at most refine_max_iterations moves per
// direction while the step is at least refine_min_step, starting at refine_initial_step. A move
// tries forward, then backward; a point counts when `admissible` accepts it and its `score` is
// strictly lower than the best so far (the step then grows by 1.1), else the step halves. The
// point carries over from one direction to the next. Collisions are not tested here: the caller
// confirms the answer exactly.
Vec2 compass_refine(Vec2 start, double start_score, const std::function<bool(Vec2)>& admissible,
                    const std::function<double(Vec2)>& score, const NFPGreedyOptions& options);

// `shape` is the rotated part, `grown` the same shape grown by the context's half spacing (the
// shape itself when there is none); `layout_box` is the box of everything placed so far.
NFPPositionResult nfp_find_position(const Polygon& shape, const Polygon& grown,
                                    const BBox& layout_box, bool layout_empty,
                                    const NFPSearchContext& context,
                                    const NFPGreedyOptions& options);

// The shape grown by d (outer ring only, round joins); the shape itself when d <= 0 or the
// offset fails.
Polygon grow_outline(const Polygon& shape, double d);

// True when the shape lies inside the sheet up to 1e-6 mm^2 of area outside it.
bool inside_sheet(const Polygon& shape, const Polygon& sheet);

}  // namespace tarsk::placement

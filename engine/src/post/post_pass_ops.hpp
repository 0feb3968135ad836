// Inputs and geometric operations shared by the post passes that improve a finished layout
// (gap relocation, envelope shrink, rotation refinement) and by the gap filler.
//
// A placement stands on its sheet as its part outline rotated about the origin by `rotation`
// (no turn when |rotation| < 1e-6, as Placement::placed_polygon does) and then translated by
// `position`. Every function here is stateless and safe from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tarsk/polygon.hpp"
#include "tarsk/records/records.hpp"
#include "tarsk/types.hpp"

namespace tarsk::nestengine {

struct RunModel;

// Everything a post pass needs besides the solution it changes. Build it once per solve with
// make_post_pass_inputs() and hand the same record to every pass.
struct PostPassInputs {
    // Outer boundary of every part at rotation 0, indexed by part_id (holes left out).
    std::vector<Polygon> part_outlines;
    // Boundary of the first stock sheet; the passes keep parts inside its bounding box.
    Polygon sheet_outline;
    // The angles each part may take, indexed by part_id. A part with an empty row, or beyond
    // the list, is never turned by a pass (it keeps its current rotation).
    std::vector<std::vector<double>> part_angles;
    // Outlines a pass must keep clear of and never moves: the locked placements (which join
    // the layout only after the passes) and the sheet's own obstacles.
    std::vector<Polygon> fixed_obstacles;
    // Placements of the layout that a pass must leave where they are (see is_locked).
    std::vector<records::Placement> locked;
};

// The record for a solve of `problem`: part outer boundaries, the first stock sheet's
// boundary (empty without sheets), per-part angle lists (part_angle_lists: {0} for a part that
// may not turn, grain-filtered lists for grain parts), the outlines of the locked placements
// plus the first sheet's obstacles as fixed obstacles, and the locked placements.
PostPassInputs make_post_pass_inputs(const records::NestingProblem& problem);

// The same record taken from a solve's run model, which already holds every piece of it: its
// outer outlines, the first sheet's boundary, the per-part angle rows of the full list, the
// locked placements and every hazard of the first sheet (locked outlines and keep-out regions).
PostPassInputs make_post_pass_inputs(const RunModel& model);

// The angle list a pass may use for `placement`: its part's row, or only angle 0 when
// `use_rotations` is false. A restriction is never widened: when the row lacks angle 0 the
// placement keeps its current rotation instead, and a part without a row keeps its current
// rotation too.
std::vector<double> pass_angles(const PostPassInputs& inputs, std::uint32_t part_id,
                                double current_rotation, bool use_rotations);

// The placed outline of one placement (rotation skipped below 1e-6, as placed_polygon does).
Polygon placed_outline(const Polygon& part, const records::Placement& placement);

// A part outline turned about the origin by `angle` as the passes place it: a plain copy when
// |angle| < 1e-6.
Polygon turned(const Polygon& part, double angle);

// One outline per placement, in placement order. Every placement must name one of the
// outlines (asserted; without assertions an unknown part gets an empty outline, so that entry
// i still belongs to placement i).
std::vector<Polygon> sheet_placed_polygons(const records::SheetResult& sheet,
                                           const std::vector<Polygon>& part_outlines);

// The passes run on layouts the engine's own runs made from the parts of their inputs: a
// placement of `sheet` (or an entry of `unplaced`, when given) naming a part the inputs lack is
// a fault between the engine's layers, not bad input. unknown_part_fault describes the first
// one ("placement 3 names part 9 of 2"), empty when there is none; pass_parts_known asserts
// that there is none and, where assertions are off, answers false so that the pass changes
// nothing.
std::string unknown_part_fault(const PostPassInputs& inputs, const records::SheetResult& sheet,
                               const std::vector<std::uint32_t>* unplaced = nullptr);
bool pass_parts_known(const PostPassInputs& inputs, const records::SheetResult& sheet,
                      const std::vector<std::uint32_t>* unplaced = nullptr);

// True when `candidate` may not stand where it is: its box leaves the sheet outline's box by
// more than 1e-6, a coordinate is not finite, or it shares more than 1e-5 mm^2 with one of the
// placed outlines or fixed obstacles. Touching along an edge is free. An intersection that
// cannot be computed counts as a collision. Boxes farther apart than 1e-6 are never clipped.
bool collides_with_placed(const Polygon& candidate, const std::vector<Polygon>& placed,
                          const Polygon& sheet_outline,
                          const std::vector<Polygon>& fixed_obstacles = {});

// As collides_with_placed, leaving out placed[skip] (the placement being moved).
bool collides_with_others(const Polygon& candidate, const std::vector<Polygon>& placed,
                          std::size_t skip, const Polygon& sheet_outline,
                          const std::vector<Polygon>& fixed_obstacles = {});

// True when a pass must not move `placement`: it stands where one of the locked placements
// stands (same part, position and rotation within 1e-9). Copy numbers are not compared: the
// run numbers its own placements from 0 and renumbers them only when the locked ones are
// merged back, so equal numbers say nothing during the passes.
bool is_locked(const std::vector<records::Placement>& locked, const records::Placement& placement);

// Translations t for `moving` (already turned, at its own origin) that put it in contact with
// `fixed` (where it stands): the vertices of the Minkowski difference of the two outlines
// (the hull of the vertex differences for two convex outlines; the union of the pairwise
// no-fit polygons of their convex pieces otherwise). Empty when that cannot be computed.
// Candidates only; callers still test each one. Outlines whose vertex product is large are
// first reduced to their convex hulls (at most 48 vertices), which keeps the cost bounded for
// flattened arcs of hundreds of vertices.
// With `stopped`, the computation polls the calling thread's no-fit stop test (nfp::StopScope)
// between its steps and gives up once it fires: *stopped is set and the list is empty, which
// then means "not known" rather than "no contacts" (not to be kept).
std::vector<Vec2> contact_translations(const Polygon& fixed, const Polygon& moving,
                                       bool* stopped = nullptr);

// The convex no-fit polygons of every pair of convex pieces of the two outlines, when
// contact_translations(fixed, moving) takes its translations from the region they cover (two
// outlines not both convex and not reduced to their hulls). Every translation it returns then
// lies on that region's boundary, up to the rounding of the Boolean run: a box inside one
// `solid` piece (the region's interior) or outside every piece holds none. Slivers below the
// union's area floor are kept but not solid. False when the translations come another way or
// a step fails.
struct ContactPieces {
    std::vector<Polygon> pieces;  // counter-clockwise
    std::vector<BBox> boxes;
    std::vector<char> solid;
    // The edges' lines of piece k, lines[first[k]] to lines[first[k + 1]]: a point p lies
    // ux p.y - uy p.x + k from an edge, positive inside.
    struct Line {
        double ux, uy, k;
    };
    std::vector<Line> lines;
    std::vector<std::size_t> first;
};
// With `min_pairs`, also false when the outlines' convex pieces make fewer pairs than that
// (their union is cheap: the proof would cost about as much).
bool contact_pieces(const Polygon& fixed, const Polygon& moving, ContactPieces& out,
                    std::size_t min_pairs = 0);

// False when the box is proven to hold no vertex of the pieces' region as a Boolean union of
// them finds it (a piece vertex or a crossing of two pieces' edges on the region's boundary,
// moved by the union's rounding: `margin`, more for a crossing at a shallow angle) that
// matters: each small box where such a vertex could lie must be inside one solid piece or hold
// nothing that counts (counts(place) false). Two nearly parallel edges running close could
// cross anywhere along each other: the box where they are is such a place.
bool contact_vertex_possible(const ContactPieces& cut, const BBox& box, double margin,
                             const std::function<bool(const BBox&)>& counts);

// Translations that put the corners of `moving`'s box on the corners of the box `frame`
// (inner-fit region of a rectangle), in the order bottom-left, bottom-right, top-right,
// top-left; empty when the box does not fit in the frame.
std::vector<Vec2> inner_fit_corners(const BBox& frame, const Polygon& moving);

// Next copy number of `part_id` that no placement of the solution holds yet.
std::uint32_t next_free_instance(const records::NestingSolution& solution, std::uint32_t part_id);

}  // namespace tarsk::nestengine

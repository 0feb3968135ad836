// Records that go into and come out of a nesting run: the problem (parts, stock sheets,
// settings, locked placements) and the solution (sheets with their placements, unplaced
// instances, free-space records), with the solution metrics.
//
// All records are plain values: copyable, movable (a moved-from record holds empty lists),
// no virtual functions. Millimetres, square millimetres, radians. Utilisations are fractions
// (1.0 = full), not percentages. Const members may be called from any number of threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tarsk/bulge.hpp"
#include "tarsk/polygon.hpp"
#include "tarsk/records/angles.hpp"
#include "tarsk/records/sheet_gaps.hpp"
#include "tarsk/types.hpp"

namespace tarsk::records {

// One part type to nest.
struct PartDefinition {
    std::uint32_t id = 0;  // chosen by the caller; the application keeps it equal to the position
    tarsk::Polygon shape;  // outline with its holes
    std::uint32_t quantity = 1;
    bool allow_rotation = true;  // false: the part keeps the orientation it was drawn in
    std::int32_t priority = 0;
    double grain_angle = -1.0;  // radians; any negative value means the part has no grain
    double grain_tolerance = 0.01;
    // The outline as drawn, arcs kept, when the import kept it; the engine only copies it along.
    std::optional<tarsk::BulgePolygon> arc_outline;

    // The angles this part may take out of `candidates`: the candidates themselves, or {0} for
    // a part that may not rotate, whatever the candidates are.
    std::vector<double> allowed_angles(const std::vector<double>& candidates) const;

    // This part's row of rotation indices into `angles`, in the form the optimizers read their
    // allowed-rotation lists: empty (every index) for a part that may rotate; for one that may
    // not, the single index of the angle nearest to 0 on the circle (first of equals), or
    // index 0 for an empty list, which the placers read as angle 0. Keep 0 in `angles` so
    // that the nearest angle is 0 itself; the uniform step lists always start with it.
    std::vector<std::uint64_t> allowed_rotation_indices(const std::vector<double>& angles) const;
};

// One stock sheet type.
struct SheetDefinition {
    std::uint32_t id = 0;  // what a SheetResult records as sheet_id
    tarsk::Polygon boundary;
    std::vector<tarsk::Polygon> obstacles;  // regions of the sheet that must stay free
    std::int32_t quantity = 1;              // sheets of this type in stock
};

// Spacing, kerf, lead and rotation settings of one job.
struct ProblemSettings {
    double part_spacing = 0.0;
    double edge_spacing = 0.0;
    double kerf_width = 0.0;
    double lead_clearance = 0.0;    // room reserved for the cutting lead-in
    bool allow_rotation = true;     // false: every part keeps angle 0
    std::vector<double> rotations;  // explicit angle list (radians); replaces the steps
    std::int32_t rotation_steps = 36;
    bool symmetry_reduction = true;
    std::uint32_t rotation_mode = 0;  // 0 angle list or steps; 1 aligned to long edges
    std::int32_t edge_count = 2;
    bool both_directions = true;
    bool long_edge_mode = false;
    double long_edge_ratio = 0.7;
    std::vector<double> target_angles_deg{0.0};  // degrees, unlike every other angle here

    // The problem-wide angle list: a copy of `rotations` when rotation is allowed and the list
    // is not empty; else i * 2 pi / rotation_steps for i < rotation_steps when the steps are
    // positive; else the single angle 0.
    std::vector<double> rotation_angles() const;
};

// One placed part instance. Its placed outline is the part's shape rotated about the origin by
// `rotation`, then translated by `position`.
struct Placement {
    std::uint32_t part_id = 0;   // position of the part in NestingProblem::parts
    std::uint32_t instance = 0;  // copy number of that part, from 0
    tarsk::Vec2 position;
    double rotation = 0.0;    // radians, about the part's own origin
    bool flag = false;        // nested inside a host part by the engine pipeline
    std::uint32_t extra = 0;  // for such a part the host part's identifier, else 0
    // Set only by the program's gap filling: a small filler part, drawn apart from the job's
    // own parts. Not stored in solution-cache files.
    bool filler = false;

    // A copy of `part`, rotated about the origin by `rotation` unless |rotation| < 1e-6, then
    // translated by `position`.
    tarsk::Polygon placed_polygon(const tarsk::Polygon& part) const;

    bool operator==(const Placement&) const = default;
};

// Every metric below takes the part outlines indexed by Placement::part_id; a placement whose
// part_id is not below their count is skipped. "Area" is Polygon::area (net of holes); the
// sheet area is the area of the one sheet outline passed in.

// One used sheet.
struct SheetResult {
    std::uint32_t sheet_id = 0;         // id of the stock sheet used
    std::uint32_t sheet_index = 0;      // position in the solution's sheet list (multi-sheet)
    std::vector<Placement> placements;  // in placement order

    // Sum over the placements of |area of the part's outline|.
    double placed_area(const std::vector<tarsk::Polygon>& parts) const;
    // placed_area / sheet area; 0 when the sheet area is below 1e-6 (or not a number).
    double utilization(const std::vector<tarsk::Polygon>& parts, const tarsk::Polygon& sheet) const;
};

// The answer of a nesting run.
struct NestingSolution {
    std::vector<SheetResult> sheets;      // used sheets, in order
    std::vector<std::uint32_t> unplaced;  // part number of every instance left out
    std::vector<SheetGaps> sheet_gaps;    // per sheet, where the engine pipeline analysed them

    // SheetResult::utilization of every sheet, in order.
    std::vector<double> sheet_utilizations(const std::vector<tarsk::Polygon>& parts,
                                           const tarsk::Polygon& sheet) const;
    // Mean of the per-sheet utilisations; 0 without sheets.
    double average_utilization(const std::vector<tarsk::Polygon>& parts,
                               const tarsk::Polygon& sheet) const;
    // Total placed area / (sheet area x sheet count); 0 when that denominator is below 1e-6.
    double overall_utilization(const std::vector<tarsk::Polygon>& parts,
                               const tarsk::Polygon& sheet) const;
    // Placements over all sheets.
    std::uint64_t placed_count() const;
};

// One entry of the engine pipeline's instance list: the part's identifier and a copy of its
// outline.
using PartInstance = std::pair<std::uint32_t, tarsk::Polygon>;

// The parts and stock sheets of one job with its settings.
struct NestingProblem {
    std::vector<PartDefinition> parts;  // a part's position here is its part number
    std::vector<SheetDefinition> sheets;
    ProblemSettings settings;
    std::vector<Placement> preplaced;  // locked placements the run keeps where they are
    std::string name;                  // carried along, read by no engine operation
    std::string description;           // carried along, read by no engine operation

    // Number of instances to place: the sum of all quantities. 64-bit, so that many parts of
    // large quantity cannot wrap the count around.
    std::uint64_t total_quantity() const;

    // One entry per unit of quantity, parts in order, copies of one part consecutive.
    // The list is as long as total_quantity(): validate the problem first.
    std::vector<PartInstance> expand_instances() const;

    // Outer rings counter-clockwise and holes clockwise on every part, sheet boundary and
    // sheet obstacle.
    void normalize_parts();
};

// The union of the bounding boxes of the sheet's placed outlines; with no valid placement the
// empty box (+DBL_MAX, +DBL_MAX, -DBL_MAX, -DBL_MAX) as min x, min y, max x, max y.
tarsk::BBox placements_bbox(const SheetResult& sheet, const std::vector<tarsk::Polygon>& parts);

// Width and height of a layout's box, 0 for a layout without valid placements, so that the
// empty box never leaks out as an infinite or negative extent.
struct LayoutExtent {
    double width = 0.0;
    double height = 0.0;
};

// The extent of a box as a layout measure: 0 x 0 for the empty box.
LayoutExtent layout_extent(const tarsk::BBox& box);

// The extent of placements_bbox of the sheet.
LayoutExtent placements_extent(const SheetResult& sheet, const std::vector<tarsk::Polygon>& parts);

}  // namespace tarsk::records

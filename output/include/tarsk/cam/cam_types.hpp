// Records of the CAM pipeline: its options, the cut contours of one sheet, their cutting
// order and the totals that the post processors print. Millimetres; angles in degrees only
// where a field name says so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tarsk/polygon.hpp"
#include "tarsk/types.hpp"

namespace tarsk::cam {

// Lead-in and lead-out geometry. Leads always enter and leave on the scrap side of a contour.
struct LeadOptions {
    double lead_in_length = 5.0;
    double lead_in_angle = 45.0;  // degrees from the contour's normal, leaning back
    double lead_out_length = 3.0;
    double lead_out_angle = 45.0;  // degrees
    bool linear_leads = true;      // false: leads are arcs of `lead_radius` where possible
    double lead_radius = 0.0;
    bool start_on_longest_line = true;  // start each contour on its longest straight move
};

// Tabs (micro-joints): short uncut gaps in outer contours that hold the part in the sheet.
struct TabOptions {
    bool enabled = false;
    double width = 3.0;     // length of each gap along the contour
    double spacing = 50.0;  // one tab per this much straight contour length
    int min_count = 2;
    int max_count = 8;
    bool skip_short_segments = true;  // lines shorter than min_segment_length take no tab
    double min_segment_length = 10.0;
};

// Settings of one pipeline run.
struct CamOptions {
    double kerf_width = 0.0;  // every kerf-dependent stage is off unless this is above 0
    // True when the controller compensates the kerf itself (its post writes G41/G42): the
    // contours then follow the part outlines. See skip_kerf_compensation_for().
    bool skip_kerf_compensation = false;
    LeadOptions leads;
    TabOptions tabs;
    bool flag = false;  // carried for the exporters; not read by the pipeline
    std::string layer_sheet = "SHEET";
    std::string layer_parts = "PARTS";
    std::string layer_kerf_paths = "KERF_PATHS";
    std::string layer_leads = "LEADS";
    std::string layer_tabs = "TABS";
    std::string layer_cut_sequence = "CUT_SEQUENCE";
    std::string layer_common_lines = "COMMON_LINES";
    // Drawing settings of the layout exporters; not read by the pipeline.
    bool export_flag_a = true;
    bool export_flag_b = true;
    int export_value_a = 1;
    int export_value_b = 3;
    int export_value_c = 5;
    int export_value_d = 4;
    bool common_lines_enabled = true;
    double common_line_angle_tolerance = 0.087;  // radians
};

// Kind of one move of the tool path. Values are stable.
enum CutSegmentType : int {
    Line = 0,
    Arc = 1,
    LeadIn = 2,
    LeadOut = 3,
    Tab = 4,  // an uncut stretch (a tab's gap, or an edge a neighbour's cut shares)
};

// One move of the tool path, from (x0, y0) to (x1, y1).
struct CutSegment {
    int type = Line;
    double x0 = 0.0;
    double y0 = 0.0;
    double x1 = 0.0;
    double y1 = 0.0;
    double bulge = 0.0;  // Arc: tan(included angle / 4), positive counter-clockwise; else 0

    Vec2 start() const { return {x0, y0}; }
    Vec2 end() const { return {x1, y1}; }
};

// One closed contour to cut. Outer contours run counter-clockwise and holes clockwise, so the
// scrap always lies on the right of the direction of travel.
struct CamContour {
    std::uint32_t part_id = 0;
    std::uint32_t instance = 0;
    bool is_outer = true;
    bool skip = false;                 // left out of the NC program
    std::vector<CutSegment> segments;  // in cutting order, each starting where the last ended
    Vec2 start;                        // pierce point: start of the first segment
    std::vector<Vec2> tab_points;      // midpoint of every tab gap, in cutting order
};

// Cutting order of a sheet's contours and the measures of the resulting tool path.
struct CutSequence {
    std::vector<std::size_t> order;  // indices into the contour list
    double cut_length = 0.0;         // length of the cutting moves (arcs along the arc)
    double rapid_length = 0.0;       // straight travel between contours, from the home point
    std::size_t pierce_count = 0;    // contours actually cut
};

// One stretch where the edges of two placed parts run side by side within 1.5 kerfs.
struct CommonLine {
    std::uint32_t placement_a = 0;  // index of the first placement in the sheet
    std::uint32_t placement_b = 0;  // index of the second, always greater than placement_a
    std::uint64_t edge_a = 0;       // edge k of placement_a's placed outer ring: point k -> k+1
    std::uint64_t edge_b = 0;
    double x0 = 0.0;  // stretch start, on edge_a
    double y0 = 0.0;
    double x1 = 0.0;  // stretch end, on edge_a
    double y1 = 0.0;
    double length = 0.0;
    double gap = 0.0;  // distance between the two edges
};

// All common lines of a sheet with their totals.
struct CommonLineResult {
    std::vector<CommonLine> lines;
    double total_length = 0.0;
    std::size_t count = 0;
    double saved_length = 0.0;  // length left uncut because a neighbour's cut runs there
};

// A hole left uncut because the kerf does not fit into it: the torch path half a kerf inside
// it would vanish or turn inside out. `hole` indexes the part's hole list as imported.
struct SkippedHole {
    std::uint32_t part_id = 0;
    std::uint32_t instance = 0;
    std::size_t hole = 0;

    bool operator==(const SkippedHole&) const = default;
};

// The pipeline's answer for one sheet, as the post processors read it.
struct CamResult {
    std::vector<CamContour> contours;  // in build order: per placement its outer, then holes
    CutSequence sequence;
    CommonLineResult common_lines;
    std::vector<Polygon> compensated;  // kerf-compensated placed outlines, when compensated
    double total_cut_length = 0.0;
    double total_rapid_length = 0.0;
    std::size_t pierce_count = 0;
    std::size_t tab_count = 0;
    std::size_t skipped_placements = 0;  // placements naming a part that does not exist
    std::size_t contours_without_leads = 0;
    std::size_t outer_contours_without_tabs = 0;
    double kerf_width = 0.0;  // the job's kerf the contours were made for (the options' kerf)
    // Holes narrower than the kerf, in placement order and, per placement, in hole order.
    std::vector<SkippedHole> skipped_holes;
};

// Length of a move: the arc length for an arc, the chord otherwise.
double segment_length(const CutSegment& segment);

// The closed path of a contour without its leads, arcs flattened to within 0.05 mm.
std::vector<Vec2> contour_ring(const CamContour& contour);

}  // namespace tarsk::cam

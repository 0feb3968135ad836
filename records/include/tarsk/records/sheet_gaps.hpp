// Free-space records of one used sheet, measured along horizontal and vertical scan lines.
// The gap analysis fills them; the gap filler and the gap relocation pass read them.
#pragma once

#include <cstdint>
#include <vector>

namespace tarsk::records {

// One free stretch on one scan line, in millimetres. Its length is end - start (> 0).
struct GapSpan {
    double position = 0.0;  // y of a row line, x of a column line
    double start = 0.0;     // first free coordinate along the line
    double end = 0.0;       // last free coordinate along the line

    double length() const { return end - start; }
};

// The free space of one used sheet. Means and maxima are 0 when a direction has no span;
// fragmentations are fractions in [0, 1].
struct SheetGaps {
    std::vector<GapSpan> horizontal_gaps;  // rows bottom to top, within a row left to right
    std::vector<GapSpan> vertical_gaps;    // columns left to right, within a column bottom to top
    double total_horizontal_length = 0.0;
    double total_vertical_length = 0.0;
    double mean_horizontal_length = 0.0;
    double mean_vertical_length = 0.0;
    double max_horizontal_length = 0.0;
    double max_vertical_length = 0.0;
    std::uint64_t horizontal_count = 0;
    std::uint64_t vertical_count = 0;
    double horizontal_fragmentation = 0.0;
    double vertical_fragmentation = 0.0;
    std::vector<GapSpan> largest_horizontal;  // longest first
    std::vector<GapSpan> largest_vertical;    // longest first
    double sheet_width = 0.0;                 // of the sheet outline's bounding box
    double sheet_height = 0.0;
    double placed_area = 0.0;          // net areas of the placed outlines
    double utilization_percent = 0.0;  // placed_area / (width x height) x 100; 0 without area
};

}  // namespace tarsk::records

/*
 * Measures the free stretches of a sheet by laying evenly spaced rows and columns over its
 * bounding box and subtracting what the placed outlines cover. For each line, scan reduces every
 * outline it meets to one interval, merge_intervals joins those that overlap, and free_spans emits
 * the stretches left between them. The analyzer places the outlines, runs scan once per direction
 * and then condenses each list of spans into totals, longest spans and a fragmentation figure. The
 * Row template flag swaps the roles of x and y, so both directions share the same code.
 */
#include "finish/gap_analysis.hpp"

#include <algorithm>
#include <cmath>

#include "tarsk/kernel.hpp"

namespace tarsk::nestengine {
namespace {

struct Interval {
    double start = 0.0;
    double end = 0.0;
};

struct PlacedShape {
    // Borrowed from the placed polygon, which must outlive this entry and must not move in memory
    // while it is in use.
    const std::vector<Vec2>* ring = nullptr;
    BBox box;
};

// The crossings of edge ab with the line `across` = value, taken into the outline's stretch.
template <bool Row, class Take>
inline void edge_crossing(Vec2 a, Vec2 b, double value, Take take) {
    const double a_across = Row ? a.y : a.x, b_across = Row ? b.y : b.x;
    const double a_along = Row ? a.x : a.y, b_along = Row ? b.x : b.y;
    const double extent = b_across - a_across;
    // An edge lying along the line has no single crossing and would divide by almost zero below,
    // so both of its ends are taken and the whole edge counts as covered.
    if (std::fabs(extent) < 1e-12) {
        take(a_along);
        take(b_along);
    } else {
        // Linear interpolation along the edge. For a row at y = 1 and the edge (0, 0) to (10, 4)
        // this gives 0 + 1 / 4 * 10 = 2.5.
        take(a_along + (value - a_across) / extent * (b_along - a_along));
    }
}

// Occupied stretch of one outline on the line `coord` = value, where `along` picks the
// coordinate measured along the line (x for a row, y for a column).
template <bool Row>
void line_intervals(const std::vector<PlacedShape>& shapes, double value,
                    std::vector<Interval>& out) {
    out.clear();
    for (const PlacedShape& s : shapes) {
        const double lo = Row ? s.box.min_y : s.box.min_x;
        const double hi = Row ? s.box.max_y : s.box.max_x;
        // A cheap filter by bounding box, with a little slack so that rounding does not lose an
        // outline that just touches the line. The negated form also skips boxes with NaN limits.
        if (!(lo - 1e-9 <= value && value <= hi + 1e-9)) continue;
        const std::vector<Vec2>& ring = *s.ring;
        const std::size_t n = ring.size();
        if (n < 2) continue;
        double first = 0.0, last = 0.0;
        bool any = false;
        auto take = [&](double c) {
            if (!any) {
                first = last = c;
                any = true;
            } else {
                first = std::min(first, c);
                last = std::max(last, c);
            }
        };
        for (std::size_t i = 0; i < n; ++i) {
            const Vec2 a = ring[i];
            // The modulo closes the ring by joining the last point to the first.
            const Vec2 b = ring[(i + 1) % n];
            const double a_across = Row ? a.y : a.x, b_across = Row ? b.y : b.x;
            // Both ends are inclusive, so a vertex exactly on the line is reported by both of its
            // edges. That does no harm, since take only keeps the lowest and highest value.
            if (value < std::min(a_across, b_across) || value > std::max(a_across, b_across)) {
                continue;
            }
            edge_crossing<Row>(a, b, value, take);
        }
        if (any) out.push_back({first, last});
    }
}

// Merges in place, with w as the index of the last finished interval: [0, 4], [3, 6], [8, 9]
// become [0, 6], [8, 9]. It relies on the sort by start, which means an interval can only join the
// one at w.
void merge_intervals(std::vector<Interval>& intervals) {
    if (intervals.empty()) return;
    std::sort(intervals.begin(), intervals.end(), [](const Interval& a, const Interval& b) {
        return a.start != b.start ? a.start < b.start : a.end < b.end;
    });
    std::size_t w = 0;
    for (std::size_t i = 1; i < intervals.size(); ++i) {
        if (intervals[i].start <= intervals[w].end + 1e-9) {
            // The maximum is needed for nested intervals: after [0, 10], the interval [2, 3] must
            // not pull the end back to 3.
            intervals[w].end = std::max(intervals[w].end, intervals[i].end);
        } else {
            intervals[++w] = intervals[i];
        }
    }
    intervals.resize(w + 1);
}

// Walks the merged intervals with a cursor at the end of the covered part so far. From 0 to 100
// with min_gap 0.1 and intervals [10, 40] and [40.05, 70], it emits 0 to 10 and 70 to 100, and the
// 0.05 slit is passed over. The intervals must be sorted and disjoint, as merge_intervals leaves
// them.
void free_spans(const std::vector<Interval>& merged, double position, double from, double to,
                double min_gap, std::vector<records::GapSpan>& out) {
    double cursor = from;
    for (const Interval& iv : merged) {
        if (iv.start > cursor + min_gap) out.push_back({position, cursor, iv.start});
        // The cursor only moves forward, so an interval that ends before `from` does not widen the
        // first span.
        cursor = std::max(cursor, iv.end);
    }
    if (cursor + min_gap < to) out.push_back({position, cursor, to});
}

// Lines at from + (k + 1/2) step while below `to`, each scanned for its free spans.
//
// The lines rise, so each line looks only at the edges whose span across it holds the line:
// edges join in order of their low end and leave once a line passed their high end. An
// outline's stretch is the lowest and highest crossing of its edges, in any order, and the
// stretches are sorted before merging, so the spans are those of testing every outline and
// edge on every line. Outlines with a coordinate that is not finite take that slow way.
template <bool Row>
void scan(const std::vector<PlacedShape>& shapes, double from, double to, double along_from,
          double along_to, double step, double min_gap, std::vector<records::GapSpan>& out) {
    std::vector<Interval> intervals;
    // Decided once for all shapes: a single non-finite outline sends the whole scan down the slow
    // path. NaN has no place in an ordering, so such edges must not reach the sort below; the loop
    // that fills edges therefore does not run in that case.
    const bool finite = std::all_of(shapes.begin(), shapes.end(),
                                    [](const PlacedShape& s) { return is_finite(*s.ring); });
    struct Edge {
        double lo, hi;
        Vec2 a, b;
        std::uint32_t shape;
    };
    std::vector<Edge> edges;
    for (std::size_t k = 0; k < shapes.size() && finite; ++k) {
        const std::vector<Vec2>& ring = *shapes[k].ring;
        const std::size_t n = ring.size();
        if (n < 2) continue;
        for (std::size_t i = 0; i < n; ++i) {
            const Vec2 a = ring[i], b = ring[(i + 1) % n];
            const double a_across = Row ? a.y : a.x, b_across = Row ? b.y : b.x;
            edges.push_back({std::min(a_across, b_across), std::max(a_across, b_across), a, b,
                             static_cast<std::uint32_t>(k)});
        }
    }
    std::sort(edges.begin(), edges.end(), [](const Edge& p, const Edge& q) { return p.lo < q.lo; });
    std::vector<Edge> active;
    std::vector<double> first(shapes.size()), last(shapes.size());
    std::vector<char> any(shapes.size(), 0);
    std::vector<std::uint32_t> touched;
    std::size_t next = 0;
    // The line position is computed afresh from k instead of adding step each time, so rounding
    // errors do not build up. With from = 0, to = 10 and step = 4 the lines are 2 and 6; the next
    // would be 10, which is not below `to`. The loop ends only because step is positive.
    for (double k = 0.0;; k += 1.0) {
        const double line = from + (k + 0.5) * step;
        if (!(line < to)) break;
        if (!finite) {
            line_intervals<Row>(shapes, line, intervals);
        } else {
            while (next < edges.size() && edges[next].lo <= line) active.push_back(edges[next++]);
            // Runs after the new edges have joined, so an edge lying wholly between two lines
            // enters and leaves within one round. An edge whose high end is exactly on the line
            // stays, matching the inclusive test in line_intervals.
            std::erase_if(active, [line](const Edge& e) { return e.hi < line; });
            touched.clear();
            for (const Edge& e : active) {
                const std::uint32_t sh = e.shape;
                edge_crossing<Row>(e.a, e.b, line, [&](double c) {
                    if (!any[sh]) {
                        any[sh] = 1;
                        first[sh] = last[sh] = c;
                        touched.push_back(sh);
                    } else {
                        first[sh] = std::min(first[sh], c);
                        last[sh] = std::max(last[sh], c);
                    }
                });
            }
            intervals.clear();
            for (const std::uint32_t sh : touched) {
                intervals.push_back({first[sh], last[sh]});
                // Resets only the flags this line has set, so the next line starts clean without a
                // sweep over all shapes.
                any[sh] = 0;
            }
        }
        merge_intervals(intervals);
        free_spans(intervals, line, along_from, along_to, min_gap, out);
    }
}

void summarize_direction(const std::vector<records::GapSpan>& spans, std::uint64_t top_count,
                         double& total, double& mean, double& longest, std::uint64_t& count,
                         std::vector<records::GapSpan>& largest) {
    total = 0.0;
    longest = 0.0;
    for (const records::GapSpan& s : spans) {
        total += s.length();
        longest = std::max(longest, s.length());
    }
    count = spans.size();
    mean = count == 0 ? 0.0 : total / static_cast<double>(count);
    // Works on a copy, because the caller's full list has to keep its scan line order.
    largest = spans;
    // Capping at the list size keeps the middle iterator of partial_sort within range when
    // top_count exceeds the number of spans.
    const std::size_t keep = static_cast<std::size_t>(
        std::min<std::uint64_t>(static_cast<std::uint64_t>(largest.size()), top_count));
    std::partial_sort(largest.begin(), largest.begin() + static_cast<std::ptrdiff_t>(keep),
                      largest.end(), [](const records::GapSpan& a, const records::GapSpan& b) {
                          return a.length() > b.length();
                      });
    largest.resize(keep);
}

// Spans per scan line, scaled so that an average of three or more gives 1. With an extent of 1000
// and a step of 1, 1500 spans give 1500 / 3000 = 0.5. The negated test returns 0 for a zero or NaN
// line count.
double fragmentation(std::uint64_t count, double extent, double step) {
    const double lines = extent / step;
    if (!(lines > 0.0)) return 0.0;
    return std::min(1.0, static_cast<double>(count) / (3.0 * lines));
}

// The configured step, coarsened when a direction of `extent` mm would need too many lines.
double direction_step(double step, double extent) {
    // An extent of 400000 mm at a step of 1 mm would take 400000 lines, so the step becomes 400000
    // / 200000 = 2 mm.
    if (extent / step > GapAnalyzer::kMaxScanLines) return extent / GapAnalyzer::kMaxScanLines;
    return step;
}

}  // namespace

GapAnalyzer::GapAnalyzer(const GapAnalyzerConfig& config) : config_(config) {
    if (!(std::isfinite(config_.scan_step) && config_.scan_step > 0.0)) config_.scan_step = 1.0;
}

records::SheetGaps GapAnalyzer::analyze_sheet(const records::SheetResult& sheet,
                                              const std::vector<Polygon>& part_outlines,
                                              const Polygon& sheet_outline) const {
    records::SheetGaps g;
    const BBox frame = sheet_outline.bbox();
    const bool framed = !frame.is_empty() && std::isfinite(frame.min_x) &&
                        std::isfinite(frame.min_y) && std::isfinite(frame.max_x) &&
                        std::isfinite(frame.max_y);
    if (framed) {
        g.sheet_width = frame.width();
        g.sheet_height = frame.height();
    }

    std::vector<Polygon> placed;
    placed.reserve(sheet.placements.size());
    for (const records::Placement& p : sheet.placements) {
        // A skipped placement adds nothing to the placed area either, so it also lowers the
        // utilisation.
        if (p.part_id >= part_outlines.size()) continue;
        placed.push_back(p.placed_polygon(part_outlines[p.part_id]));
        g.placed_area += placed.back().area();
    }
    const double frame_area = g.sheet_width * g.sheet_height;
    // Measured against the bounding box, so a shaped sheet reads lower than it would against its
    // true area.
    g.utilization_percent = frame_area > 0.0 ? g.placed_area / frame_area * 100.0 : 0.0;

    const double step_rows = direction_step(config_.scan_step, g.sheet_height);
    const double step_cols = direction_step(config_.scan_step, g.sheet_width);
    if (framed) {
        // An empty sheet gets one span through the middle per direction instead of one per scan
        // line. On a sheet of 1000 by 500 with its corner at the origin, that is a horizontal span
        // from 0 to 1000 at y = 250, and the count is 1.
        if (placed.empty()) {
            g.horizontal_gaps.push_back(
                {(frame.min_y + frame.max_y) / 2, frame.min_x, frame.max_x});
            g.vertical_gaps.push_back({(frame.min_x + frame.max_x) / 2, frame.min_y, frame.max_y});
        } else {
            std::vector<PlacedShape> shapes;
            shapes.reserve(placed.size());
            // Taking addresses is sound only because placed is complete by now; a later push_back
            // could reallocate it and leave the ring pointers dangling.
            for (const Polygon& p : placed) shapes.push_back({&p.outer, p.bbox()});
            scan<true>(shapes, frame.min_y, frame.max_y, frame.min_x, frame.max_x, step_rows,
                       config_.min_gap, g.horizontal_gaps);
            scan<false>(shapes, frame.min_x, frame.max_x, frame.min_y, frame.max_y, step_cols,
                        config_.min_gap, g.vertical_gaps);
        }
    }

    summarize_direction(g.horizontal_gaps, config_.top_count, g.total_horizontal_length,
                        g.mean_horizontal_length, g.max_horizontal_length, g.horizontal_count,
                        g.largest_horizontal);
    summarize_direction(g.vertical_gaps, config_.top_count, g.total_vertical_length,
                        g.mean_vertical_length, g.max_vertical_length, g.vertical_count,
                        g.largest_vertical);
    // Takes the step actually used for the scan, coarsened or not, so that the span count and the
    // line count belong together.
    g.horizontal_fragmentation = fragmentation(g.horizontal_count, g.sheet_height, step_rows);
    g.vertical_fragmentation = fragmentation(g.vertical_count, g.sheet_width, step_cols);
    return g;
}

}  // namespace tarsk::nestengine

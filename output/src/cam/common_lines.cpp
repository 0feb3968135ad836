/*
 * Finds where the outlines of two placed parts run side by side within reach of the kerf, and
 * turns such stretches of the second part's cuts into tabs. Detection compares the outer edges of
 * placement pairs and records each overlap by placement index, so the sharing step needs the same
 * sheet and parts. Sharing then looks up the two outer contours, compares their straight cuts and
 * rewrites the second contour in place. Lines are handled in order, and each sees the contours as
 * the earlier ones left them.
 */
#include "tarsk/cam/common_lines.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "tarsk/primitives.hpp"

namespace tarsk::cam {

CommonLineResult detect_common_lines(const records::SheetResult& sheet,
                                     const std::vector<Polygon>& parts, double kerf,
                                     double min_length, double angle_tolerance) {
    CommonLineResult result;
    const auto& placements = sheet.placements;
    if (placements.size() < 2) return result;
    // Edges count as parallel when the cosine between them is at least `c`, and as neighbours up
    // to 1.5 kerfs apart: with a kerf of 2, up to 3.
    const double c = std::cos(angle_tolerance);
    const double t = 1.5 * kerf;

    std::vector<Polygon> placed(placements.size());
    std::vector<BBox> boxes(placements.size());
    for (std::size_t i = 0; i < placements.size(); ++i) {
        // A placement with an unknown part keeps an empty polygon, so that `placed` and `boxes`
        // stay indexed like the placements; the ring size checks below pass over it.
        if (placements[i].part_id < parts.size())
            placed[i] = placements[i].placed_polygon(parts[placements[i].part_id]);
        boxes[i] = placed[i].bbox();
    }

    for (std::size_t i = 0; i < placements.size(); ++i) {
        const auto& ring_i = placed[i].outer;
        if (ring_i.size() < 3) continue;
        for (std::size_t j = i + 1; j < placements.size(); ++j) {
            const BBox& a = boxes[i];
            const BBox& b = boxes[j];
            // Boxes farther apart than `t` cannot hold edges that close, which saves the
            // edge-by-edge comparison for most distant pairs.
            if (!(b.max_x >= a.min_x - t && a.max_x + t >= b.min_x && a.min_y - t <= b.max_y &&
                  a.max_y + t >= b.min_y))
                continue;
            const auto& ring_j = placed[j].outer;
            if (ring_j.size() < 3) continue;
            const std::size_t n = ring_i.size();
            const std::size_t m = ring_j.size();
            for (std::size_t k = 0; k < n; ++k) {
                const Vec2 p = ring_i[k];
                const Vec2 p2 = ring_i[(k + 1) % n];
                const double len = (p2 - p).length();
                if (len < 1e-9) continue;
                const Vec2 u = (p2 - p) / len;
                for (std::size_t l = 0; l < m; ++l) {
                    const Vec2 q = ring_j[l];
                    const Vec2 q2 = ring_j[(l + 1) % m];
                    const double len_q = (q2 - q).length();
                    if (len_q < 1e-9) continue;
                    const Vec2 v = (q2 - q) / len_q;
                    // The absolute value accepts opposite directions too: where two outlines wound
                    // the same way face each other, their edges run against each other.
                    if (std::abs(u.dot(v)) < c) continue;
                    const double d1 = point_line_distance(q, p, p2);
                    if (d1 > t) continue;
                    const double d2 = point_line_distance(p, q, q2);
                    const double gap = std::min(d1, d2);
                    if (gap > t) continue;
                    // Projects the second edge onto the first and clips it to the first edge's
                    // length. On an edge of length 100, a neighbour running from 130 back to 40
                    // overlaps from 40 to 100, which is 60.
                    const double s0 = (q - p).dot(u);
                    const double s1 = (q2 - p).dot(u);
                    const double lo = std::max(0.0, std::min(s0, s1));
                    const double hi = std::min(len, std::max(s0, s1));
                    const double overlap = lo < hi ? hi - lo : 0.0;
                    if (overlap < min_length) continue;
                    // The recorded end points lie on the edge of the first placement, not midway
                    // between the parts; share_common_cuts measures its half-kerf offset from
                    // there.
                    const Vec2 a0 = p + u * lo;
                    const Vec2 a1 = p + u * hi;
                    result.lines.push_back({static_cast<std::uint32_t>(i),
                                            static_cast<std::uint32_t>(j), k, l, a0.x, a0.y, a1.x,
                                            a1.y, overlap, gap});
                    result.total_length += overlap;
                }
            }
        }
    }
    result.count = result.lines.size();
    // Nothing is saved until share_common_cuts leaves a shared stretch uncut.
    result.saved_length = 0.0;
    return result;
}

namespace {

// Index of each placement's outer contour in `contours` (build order: per valid placement its
// outer contour, then its holes); contours.size() where a placement has none.
std::vector<std::size_t> outer_contour_of_placement(const std::vector<CamContour>& contours,
                                                    const records::SheetResult& sheet,
                                                    const std::vector<Polygon>& parts) {
    std::vector<std::size_t> index(sheet.placements.size(), contours.size());
    std::size_t next = 0;
    for (std::size_t i = 0; i < sheet.placements.size(); ++i) {
        const records::Placement& p = sheet.placements[i];
        if (p.part_id >= parts.size()) continue;
        while (next < contours.size() && !contours[next].is_outer) ++next;
        // On a mismatch `next` stays put, so a placement that produced no contour is left without
        // one and does not take the contour of the one after it.
        if (next < contours.size() && contours[next].part_id == p.part_id &&
            contours[next].instance == p.instance)
            index[i] = next++;
    }
    return index;
}

// Stretches, as [from, to] distances along `u` from `a0`, that the straight cuts of
// contour `c` run along the line `offset` to the left of the line through a0 in direction u
// (within `tolerance`); sorted and merged.
std::vector<std::pair<double, double>> cut_along(const CamContour& c, Vec2 a0, Vec2 u,
                                                 double offset, double tolerance) {
    std::vector<std::pair<double, double>> runs;
    if (c.skip) return runs;
    for (const CutSegment& s : c.segments) {
        // Tabs are not cuts: a stretch that an earlier common line left uncut is no cover for
        // another contour, so two neighbours do not both leave it to each other.
        if (s.type != Line) continue;
        const Vec2 p = s.start();
        const Vec2 q = s.end();
        const double m = (q - p).length();
        if (!(m > 1e-9) || std::abs(u.cross(q - p)) / m >= 1e-6) continue;
        // The offset is compared with its sign, so a cut at the same distance on the other side of
        // the edge does not match.
        if (std::abs(u.cross(p - a0) - offset) > tolerance ||
            std::abs(u.cross(q - a0) - offset) > tolerance)
            continue;
        const double sp = (p - a0).dot(u);
        const double sq = (q - a0).dot(u);
        // A cut may run against `u`, so its ends are put in rising order for the merge.
        runs.push_back({std::min(sp, sq), std::max(sp, sq)});
    }
    std::sort(runs.begin(), runs.end());
    std::vector<std::pair<double, double>> merged;
    for (const auto& r : runs) {
        // Runs that overlap or touch within 1e-6 become one, so a straight cut split at a vertex
        // does not break the cover.
        if (!merged.empty() && r.first <= merged.back().second + 1e-6)
            merged.back().second = std::max(merged.back().second, r.second);
        else
            merged.push_back(r);
    }
    return merged;
}

}  // namespace

// The first placement of a line keeps its cut and the second gives way. Without a positive kerf
// the contours stay untouched and the saved length is 0.
void share_common_cuts(std::vector<CamContour>& contours, const records::SheetResult& sheet,
                       const std::vector<Polygon>& parts, CommonLineResult& common_lines,
                       double kerf, double tolerance) {
    common_lines.saved_length = 0.0;
    if (!(kerf > 0.0)) return;
    const std::vector<std::size_t> outer = outer_contour_of_placement(contours, sheet, parts);
    const double half = kerf * 0.5;
    for (const CommonLine& line : common_lines.lines) {
        // The two torch paths coincide only when the parts lie one kerf apart: at kerf 2 and gap 2
        // each path runs 1 from its own edge, on the same line.
        if (std::abs(line.gap - kerf) > tolerance) continue;
        if (line.placement_a >= outer.size() || outer[line.placement_a] >= contours.size() ||
            line.placement_b >= outer.size() || outer[line.placement_b] >= contours.size())
            continue;
        const Vec2 a0{line.x0, line.y0};
        const Vec2 a1{line.x1, line.y1};
        const double len = (a1 - a0).length();
        if (len < 1e-9) continue;
        const Vec2 u = (a1 - a0) / len;
        CamContour& c = contours[outer[line.placement_b]];
        // `cover` is read while the new segments are collected in `rebuilt`; the two contours
        // belong to different placements, as detection pairs each one only with later ones.
        const CamContour& cover = contours[outer[line.placement_a]];
        std::vector<CutSegment> rebuilt;
        rebuilt.reserve(c.segments.size() + 2);
        for (const CutSegment& s : c.segments) {
            const Vec2 p = s.start();
            const Vec2 q = s.end();
            const double m = (q - p).length();
            // Only straight cuts that lie on the first part's torch path, half a kerf off
            // the shared edge, are shared.
            const double offset = m > 1e-9 ? u.cross(p - a0) : 0.0;
            const bool on_path = s.type == Line && m > 1e-9 &&
                                 std::abs(u.cross(q - p)) / m < 1e-6 &&
                                 std::abs(std::abs(offset) - half) <= tolerance &&
                                 std::abs(std::abs(u.cross(q - a0)) - half) <= tolerance;
            if (!on_path) {
                rebuilt.push_back(s);
                continue;
            }
            // Left uncut is only what the first part's contour really cuts along the same
            // line: its outline may reach past its straight cut (an arc drawn on it, or the
            // chords its nesting outline puts around an arc), and there its torch turns away.
            const double sp = (p - a0).dot(u);
            const double sq = (q - a0).dot(u);
            // Converts a distance along the shared line into a fraction of this cut, 0 at p and 1
            // at q. The divisor is not zero because the cut is parallel to `u` and longer than
            // 1e-9.
            auto fraction = [&](double along) { return (along - sp) / (sq - sp); };
            std::vector<std::pair<double, double>> gaps;
            for (const auto& [from, to] : cut_along(cover, a0, u, offset, tolerance)) {
                double f0 = std::clamp(fraction(std::max(from, 0.0)), 0.0, 1.0);
                double f1 = std::clamp(fraction(std::min(to, len)), 0.0, 1.0);
                // A cut against `u` gets falling fractions. With sp = 80 and sq = 20, a cover from
                // 30 to 50 gives 0.833 and 0.5, swapped to 0.5 and 0.833.
                if (f0 > f1) std::swap(f0, f1);
                if ((f1 - f0) * m >= 1e-6) gaps.push_back({f0, f1});
            }
            if (gaps.empty()) {
                rebuilt.push_back(s);
                continue;
            }
            // The covered runs arrive in order along `u`, which is the reverse order for a cut
            // that runs against it; the walk below needs them in order of travel.
            std::sort(gaps.begin(), gaps.end());
            // `done` is the fraction already written out. A cut of length 60 with a gap from 0.5
            // to 0.833 becomes a line of 30, a tab of 20 and a line of 10.
            double done = 0.0;
            for (const auto& [f0, f1] : gaps) {
                const Vec2 from = p + (q - p) * done;
                const Vec2 g0 = p + (q - p) * f0;
                const Vec2 g1 = p + (q - p) * f1;
                if ((f0 - done) * m > 1e-6)
                    rebuilt.push_back({Line, from.x, from.y, g0.x, g0.y, 0.0});
                // The gap stays in the contour as a tab from g0 to g1, so the segments still
                // follow one another from p to q.
                rebuilt.push_back({Tab, g0.x, g0.y, g1.x, g1.y, 0.0});
                common_lines.saved_length += (g1 - g0).length();
                done = f1;
            }
            if ((1.0 - done) * m > 1e-6) {
                const Vec2 from = p + (q - p) * done;
                rebuilt.push_back({Line, from.x, from.y, q.x, q.y, 0.0});
            }
        }
        c.segments = std::move(rebuilt);
        // A gap right at the beginning writes no line before it, so the start point is read again
        // from the first segment.
        if (!c.segments.empty()) c.start = c.segments.front().start();
    }
}

}  // namespace tarsk::cam

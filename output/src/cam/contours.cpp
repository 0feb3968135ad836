/*
 * Turns the placed parts of a sheet into closed cutting contours and moves polygon outlines half a
 * kerf into the scrap. Contours come out in placement order, each outer one followed by its holes,
 * and the matching in share_common_cuts depends on that order. A part with an arc outline uses it
 * in preference to its polygon. Arc outlines are only placed, not compensated, here, so any kerf
 * offset must already be in them.
 */
#include "tarsk/cam/contours.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "tarsk/cam/bulge_transform.hpp"
#include "tarsk/polybool.hpp"

namespace tarsk::cam {

namespace {

CamContour empty_contour(std::uint32_t part_id, std::uint32_t instance, bool is_outer) {
    CamContour c;
    c.part_id = part_id;
    c.instance = instance;
    c.is_outer = is_outer;
    return c;
}

// Outer contours run counter-clockwise, holes clockwise; an area of exactly 0 is left alone.
bool needs_reversal(double signed_area, bool is_outer) {
    return (is_outer && signed_area < 0.0) || (!is_outer && signed_area > 0.0);
}

// The list may be shorter than the parts, or empty; parts without an entry fall back to their
// polygon. The index test must come first, as it guards the accesses after it.
bool has_arc_outline(const ArcGeometryList& list, std::uint32_t part_id) {
    return part_id < list.size() && list[part_id].has_value() && !list[part_id]->outer.empty();
}

// Expects a polygon already in sheet coordinates. Without an outer ring its holes are dropped as
// well, so that no hole contour appears without its outer one.
void add_polygon_contours(std::vector<CamContour>& out, const Polygon& placed,
                          const records::Placement& p) {
    if (placed.outer.empty()) return;
    out.push_back(contour_from_ring(placed.outer, p.part_id, p.instance, true));
    for (const auto& hole : placed.holes)
        out.push_back(contour_from_ring(hole, p.part_id, p.instance, false));
}

// Unlike the polygon route, this takes the outline in part coordinates and applies the placement's
// rotation and position itself.
void add_arc_contours(std::vector<CamContour>& out, const BulgePolygon& geometry,
                      const records::Placement& p) {
    const BulgePolygon placed =
        transform_bulge_polygon(geometry, p.rotation, p.position.x, p.position.y);
    out.push_back(contour_from_bulges(placed.outer, p.part_id, p.instance, true));
    for (const auto& hole : placed.holes)
        out.push_back(contour_from_bulges(hole, p.part_id, p.instance, false));
}

std::string kerf_text(double kerf) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%f", kerf);
    return buf;
}

// The piece of an offset with the largest |area|, first on ties; nullptr for none.
const Polygon* largest_piece(const std::vector<Polygon>& pieces) {
    const Polygon* best = nullptr;
    // Starting below zero lets a piece of area 0 be chosen, so compensate_kerf can tell a flat
    // result from no result at all.
    double best_area = -1.0;
    for (const Polygon& piece : pieces) {
        const double a = std::abs(piece.area());
        if (a > best_area) {
            best_area = a;
            // Points into the caller's vector, which must outlive the use of the result.
            best = &piece;
        }
    }
    return best;
}

}  // namespace

// Gives one line per point, the last leading back to the first. Fewer than two points give a
// contour without segments. When the ring is reversed, the cut starts at what was its last point.
CamContour contour_from_ring(const std::vector<Vec2>& ring, std::uint32_t part_id,
                             std::uint32_t instance, bool is_outer) {
    CamContour c = empty_contour(part_id, instance, is_outer);
    if (ring.size() < 2) return c;
    std::vector<Vec2> pts = ring;
    if (needs_reversal(ring_signed_area(pts), is_outer)) std::reverse(pts.begin(), pts.end());
    const std::size_t n = pts.size();
    c.start = pts[0];
    c.segments.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const Vec2 a = pts[i];
        const Vec2 b = pts[(i + 1) % n];
        c.segments.push_back({Line, a.x, a.y, b.x, b.y, 0.0});
    }
    return c;
}

// Two vertices are enough here, as two half circles make a full one. Reversal goes through
// reverse_bulge_ring because a bulge belongs to a segment: reversing the vertices alone would
// attach the bulges to the wrong ones.
CamContour contour_from_bulges(const std::vector<BulgeVertex>& vertices, std::uint32_t part_id,
                               std::uint32_t instance, bool is_outer) {
    CamContour c = empty_contour(part_id, instance, is_outer);
    if (vertices.size() < 2) return c;
    const std::vector<BulgeVertex> v = needs_reversal(bulge_ring_signed_area(vertices), is_outer)
                                           ? reverse_bulge_ring(vertices)
                                           : vertices;
    const std::size_t n = v.size();
    c.start = {v[0].x, v[0].y};
    c.segments.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const BulgeVertex& a = v[i];
        const BulgeVertex& b = v[(i + 1) % n];
        // Bulges up to 1e-10 count as straight, the same limit bulge_ring_signed_area uses, and
        // are written as exactly 0.
        const bool arc = std::abs(a.bulge) > 1e-10;
        c.segments.push_back({arc ? Arc : Line, a.x, a.y, b.x, b.y, arc ? a.bulge : 0.0});
    }
    return c;
}

std::vector<CamContour> build_contours(const records::SheetResult& sheet,
                                       const std::vector<Polygon>& parts,
                                       const ArcGeometryList& arc_geometry,
                                       const CommonLineResult& /*common_lines*/) {
    std::vector<CamContour> out;
    for (const records::Placement& p : sheet.placements) {
        // Placements with an unknown part are skipped without a contour, and
        // outer_contour_of_placement skips them in the same way.
        if (p.part_id >= parts.size()) continue;
        if (has_arc_outline(arc_geometry, p.part_id))
            add_arc_contours(out, *arc_geometry[p.part_id], p);
        else
            add_polygon_contours(out, p.placed_polygon(parts[p.part_id]), p);
    }
    return out;
}

std::vector<CamContour> build_contours_from_polygons(const records::SheetResult& sheet,
                                                     const std::vector<Polygon>& parts,
                                                     const std::vector<Polygon>& compensated,
                                                     const CommonLineResult& /*common_lines*/,
                                                     const ArcGeometryList& arc_geometry) {
    std::vector<CamContour> out;
    std::size_t k = 0;  // index into `compensated`, which holds valid placements only
    for (const records::Placement& p : sheet.placements) {
        if (p.part_id >= parts.size()) continue;
        // Counts up for arc parts too, although they do not use their entry: if the first
        // placement has an arc outline and the second does not, the second takes compensated[1].
        const std::size_t index = k++;
        if (has_arc_outline(arc_geometry, p.part_id))
            add_arc_contours(out, *arc_geometry[p.part_id], p);
        else if (index < compensated.size())
            add_polygon_contours(out, compensated[index], p);
    }
    return out;
}

// Returns one polygon per outline in the same order, or the error of the first part that fails. A
// kerf that is zero, negative or not a number returns the outlines unchanged.
Result<std::vector<Polygon>> compensate_kerf(const std::vector<Polygon>& outlines, double kerf) {
    using R = Result<std::vector<Polygon>>;
    if (!(kerf > 0.0)) return R::from_value(std::vector<Polygon>(outlines));
    const double half = kerf * 0.5;
    std::vector<Polygon> out;
    out.reserve(outlines.size());
    for (std::size_t i = 0; i < outlines.size(); ++i) {
        const Polygon& outline = outlines[i];
        if (outline.outer.empty()) {
            // An empty outline is passed through to keep the result aligned with the input.
            out.push_back(outline);
            continue;
        }
        const std::string part = "Part " + std::to_string(i);
        if (std::abs(ring_signed_area(outline.outer)) < 1e-6)
            return R::from_error(ErrorCode::InvalidGeometry,
                                 part + " has zero area before kerf compensation");
        // The torch runs on the scrap side: half a kerf outside the outer boundary.
        auto grown = polybool::offset(Polygon(outline.outer), half, polybool::JoinType::Round, 2.0);
        if (!grown) return R::from_error(grown.error_code(), part + ": " + grown.error_message());
        // The outer ring is offset without its holes, which are handled one by one below. If the
        // offset comes back in several pieces, only the largest is kept.
        const Polygon* outer = largest_piece(grown.value());
        if (outer == nullptr)
            return R::from_error(
                ErrorCode::InvalidGeometry,
                part + " collapsed under kerf compensation (kerf=" + kerf_text(kerf) + "mm)");
        if (std::abs(outer->area()) < 1e-6)
            return R::from_error(ErrorCode::InvalidGeometry,
                                 part + " has zero area after kerf compensation");
        // Only the outer ring of the grown piece is taken over; the holes of the result come
        // solely from the loop below.
        Polygon result(outer->outer);
        // ... and half a kerf inside every hole. A hole smaller than the kerf cannot be cut
        // to size; it is reported rather than left out of the program.
        for (std::size_t h = 0; h < outline.holes.size(); ++h) {
            std::vector<Vec2> hole = outline.holes[h];
            // A hole without area encloses nothing to cut out.
            if (std::abs(ring_signed_area(hole)) < 1e-6) continue;
            // The hole is handed over as a solid counter-clockwise outline, so that the negative
            // distance pulls its boundary inward: a square hole of 10 with a kerf of 2 leaves a
            // path of 8 by 8.
            if (ring_signed_area(hole) < 0.0) std::reverse(hole.begin(), hole.end());
            auto shrunk =
                polybool::offset(Polygon(std::move(hole)), -half, polybool::JoinType::Round, 2.0);
            if (!shrunk)
                return R::from_error(shrunk.error_code(), part + " hole " + std::to_string(h) +
                                                              ": " + shrunk.error_message());
            // A hole with a narrow waist can split into several pieces. Each becomes a hole of its
            // own, so hole indices in the result need not match those of the outline.
            std::size_t kept = 0;
            {
                for (const Polygon& piece : shrunk.value()) {
                    if (std::abs(piece.area()) < 1e-6) continue;
                    std::vector<Vec2> ring = piece.outer;
                    // Turned clockwise again, the direction needs_reversal demands of holes.
                    if (ring_signed_area(ring) > 0.0) std::reverse(ring.begin(), ring.end());
                    result.holes.push_back(std::move(ring));
                    ++kept;
                }
            }
            if (kept == 0)
                return R::from_error(
                    ErrorCode::InvalidGeometry,
                    part + " hole " + std::to_string(h) +
                        " collapsed under kerf compensation (kerf=" + kerf_text(kerf) + "mm)");
        }
        out.push_back(std::move(result));
    }
    return R::from_value(std::move(out));
}

}  // namespace tarsk::cam

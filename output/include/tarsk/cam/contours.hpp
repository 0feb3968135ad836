// Cut contours of one sheet and kerf compensation of the placed part outlines.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "tarsk/bulge.hpp"
#include "tarsk/cam/cam_types.hpp"
#include "tarsk/polygon.hpp"
#include "tarsk/records/records.hpp"
#include "tarsk/types.hpp"

namespace tarsk::cam {

// One optional arc outline per part, indexed by part identifier.
using ArcGeometryList = std::vector<std::optional<BulgePolygon>>;

// A contour of Line moves around the ring, turned so that an outer contour runs
// counter-clockwise and a hole clockwise (a ring of area 0 keeps its order). Fewer than
// 2 points give a contour without segments.
CamContour contour_from_ring(const std::vector<Vec2>& ring, std::uint32_t part_id,
                             std::uint32_t instance, bool is_outer);

// As contour_from_ring, with Arc moves wherever |bulge| > 1e-10. The winding is normalised
// the same way (reversing the ring moves each bulge to its new segment and negates it), so
// the scrap is on the right of travel whatever the drawing's direction.
CamContour contour_from_bulges(const std::vector<BulgeVertex>& vertices, std::uint32_t part_id,
                               std::uint32_t instance, bool is_outer);

// Contours of the sheet's placements in placement order (outer, then holes), from the arc
// outline moved into place where the part has one, else from the placed polygon. Placements
// naming no existing part get no contour. No contour is marked `skip`: common lines are
// shared by share_common_cuts, which keeps every part cut out completely.
std::vector<CamContour> build_contours(const records::SheetResult& sheet,
                                       const std::vector<Polygon>& parts,
                                       const ArcGeometryList& arc_geometry,
                                       const CommonLineResult& common_lines);

// As build_contours, from `compensated` (one polygon per placement with a valid part, in
// placement order). Where `arc_geometry` holds an already compensated arc outline for a part,
// moved into place, it is used instead; pass an empty list to use polygons only.
std::vector<CamContour> build_contours_from_polygons(const records::SheetResult& sheet,
                                                     const std::vector<Polygon>& parts,
                                                     const std::vector<Polygon>& compensated,
                                                     const CommonLineResult& common_lines,
                                                     const ArcGeometryList& arc_geometry = {});

// Torch paths of the placed outlines for a kerf: each outer ring grown by half the kerf and
// each hole shrunk by half the kerf, so that parts come out true to size. Outer rings come
// back counter-clockwise and holes clockwise; a hole that shrinks into pieces keeps every
// piece. Fails with InvalidGeometry, naming the outline's index (and the hole's), when an
// outline has no area or a hole is smaller than the kerf. A kerf <= 0 copies the input.
Result<std::vector<Polygon>> compensate_kerf(const std::vector<Polygon>& outlines, double kerf);

}  // namespace tarsk::cam

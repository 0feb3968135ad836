#pragma once

// Conversion of one DXF drawing into the closed outlines of parts: circles, loose lines and
// arcs joined into loops, and lightweight polylines become outlines; every outline finds the
// smallest outline around it, and outlines nested an even number of levels deep become parts
// whose directly enclosed outlines are their holes.

#include <cstdint>
#include <string>
#include <vector>

#include "dravik/curve_entities.hpp"
#include "tarsk/bulge.hpp"
#include "tarsk/polygon.hpp"
#include "tarsk/types.hpp"

namespace tarsk::import {

// How a drawing is converted. The defaults are what the import screens pass.
struct DxfImportOptions {
    // Largest distance between an arc and its chords, in millimetres of a drawing with units
    // (in drawing units without), before `scale`.
    double chord_tolerance = 0.5;
    // Outlines whose absolute area (after scaling) is below this are dropped.
    double min_area = 1.0;
    // Lightweight polylines without the closed flag are skipped.
    bool skip_open_polylines = true;
    // Outer rings of loops and polylines are made counter-clockwise (circles always are).
    bool ccw_outers = true;
    // When not empty, only entities on the layer of exactly this name (byte for byte) count.
    std::string layer_filter;
    // With an empty layer_filter: only the entities on the layer without a name count (those
    // without a layer group, or with an empty one), not those of every layer.
    bool filter_unnamed_layer = false;
    // Factor applied to all coordinates, on top of the drawing's own units.
    double scale = 1.0;
    // Scale a drawing whose $INSUNITS names a length unit (inches, centimetres, metres, ...)
    // to millimetres; a drawing without units stays as drawn.
    bool use_drawing_units = true;
    // Also read R12 POLYLINEs, ELLIPSEs, SPLINEs and block references (INSERT, MINSERT, nested,
    // scaled, rotated, mirrored), and honour an extrusion towards -Z (a mirrored entity).
    // Off, only CIRCLE, LINE, ARC and LWPOLYLINE of the drawing itself are read, as drawn.
    bool extended_entities = true;
    // Everything a block reference places counts as on the reference's own layer, as the
    // preview draws it (its layer row shows and hides it), instead of on the layers of the
    // block's entities (only those on layer 0 take the reference's layer then).
    bool contents_on_reference_layer = false;
};

// One outer outline with its holes, coordinates scaled, not moved.
struct ImportedShape {
    std::string name;    // file name, '#', running shape number of the call
    std::string source;  // the path as passed in
    std::string layer;
    tarsk::Polygon polygon;  // outer ring (counter-clockwise with ccw_outers), holes clockwise
    double area = 0.0;       // outer area minus hole areas
    tarsk::BBox bbox;        // of the outer ring
    bool convex = false;     // no holes and no change of turning direction
    std::uint32_t vertex_count = 0;
    tarsk::BulgePolygon contour;  // arcs kept; outer counter-clockwise, holes clockwise
    // Why the shape cannot be nested as it is (a hole crossing or touching the outer outline,
    // a net area below the minimum); empty for a sound shape.
    std::string invalid_reason;
    // The drawing named no unit of length, so its coordinates were taken as millimetres.
    bool unitless = false;
};

// What a conversion gave. Use it only when `ok` is true.
struct DxfImportResult {
    bool ok = false;
    std::string error;
    std::vector<ImportedShape> shapes;
    std::uint32_t entity_count = 0;      // indexed entities of every type
    std::uint32_t lwpolyline_count = 0;  // LWPOLYLINE entities before any check
    // Closed outlines found: accepted circles, line/arc loops, full ellipses and closed
    // splines, and every valid polyline with the closed flag (or ending on its first vertex).
    std::int32_t closed_count = 0;
    std::int32_t shape_count = 0;
    std::int32_t too_small_count = 0;      // outlines below min_area
    std::int32_t open_polyline_count = 0;  // valid polylines that are not closed
    // Circles, polylines, ellipses and splines on another layer than layer_filter, and the
    // line and arc segments (ellipse and spline pieces included) of other layers.
    std::int32_t skipped_layer_count = 0;
    // Entities that failed to decode or their checks (also unusable ellipses, splines and
    // block references: zero scale, too many copies, nesting deeper than 16), outlines of
    // fewer than 3 points, and outlines with non-finite points or area or more than
    // kMaxOutlinePoints points. Lines and arcs that fail their checks and chains that do not
    // close are not counted anywhere.
    std::int32_t invalid_count = 0;
    // Drawing units to millimetres as taken from $INSUNITS (1 when not used or unitless).
    double unit_scale = 1.0;
    // $INSUNITS was absent, 0 or a code without a length in millimetres: unit_scale is 1 then
    // because nothing was known, not because the drawing said millimetres.
    bool unitless = true;
    // Chains of lines and arcs (and open polylines) that never return to their start.
    std::int32_t open_chain_count = 0;
    // Outlines, and lines and arcs, dropped because an earlier one runs along the same path
    // (drawn twice).
    std::int32_t duplicate_count = 0;
    // Entities of the paper-space layout (group 67), which are never parts.
    std::int32_t paper_space_count = 0;
};

// Why a drawing gave no part, from the counters of an `ok` result with no shapes, for
// example "no closed outline: 16 open chains, 10 too small".
std::string describe_no_parts(const DxfImportResult& result);

// The first line of a multi-line error text (reader errors carry causes and suggestions
// after it), without trailing blanks.
std::string first_line(const std::string& text);

// True when $INSUNITS `code` names a unit of length that insunits_to_millimetres converts.
bool insunits_is_length(std::int32_t code);

// Millimetres per drawing unit of an $INSUNITS code; 1 for unitless and unknown codes.
double insunits_to_millimetres(std::int32_t code);

// Validity of decoded entities: finite values, positive radii and lengths, a sweep strictly
// between 0 and 360 degrees, at least 2 polyline vertices.
bool is_valid_circle(const Dravik::CircleEntity& circle);
bool is_valid_line(const Dravik::LineEntity& line);
bool is_valid_arc(const Dravik::ArcEntity& arc);
bool is_valid_lwpolyline(const Dravik::LwPolylineEntity& polyline);
// An extrusion towards -Z: the entity is written in object coordinates whose x runs the other
// way (the arbitrary-axis rule for that direction), as mirrored parts often are.
bool mirrored_extrusion(const Dravik::Point3& extrusion);

// Converts the model space of the drawing at `path` (entities flagged as paper space are left
// out). Outlines that repeat an earlier outline (any layer) within the chord tolerance are
// dropped. Never throws: every failure is `ok` false with `error` set
// ("File not found: <path>", "Cannot access file: <path> (<reason>)", "Error loading DXF:
// <reason>", also for drawings whose block references place more than 1,000,000 entities or
// whose outlines exceed 20,000,000 points). Outlines nested an even number of levels deep
// (0, 2, ...) become shapes, in the order they were made (circles, line/arc loops by layer
// name, polylines, then the other curves); each takes the outlines directly inside it as holes.
// No state is kept between calls; calls for different files may run on different threads.
DxfImportResult import_dxf_parts(const std::string& path, const DxfImportOptions& options);

// The same conversion over a drawing held in memory (ASCII or binary bytes); `name` stands in
// for the path in the shapes' names and sources. Failures read "Error loading DXF: <reason>".
DxfImportResult import_dxf_parts_from_memory(std::string bytes, const std::string& name,
                                             const DxfImportOptions& options);

}  // namespace tarsk::import

/*
 * Reads a DXF drawing into the flat lists that the preview works from. The file is opened and
 * indexed first, then layers are read, then top-level entities in one pass per kind, and block
 * bodies last. A record goes through the same steps in both places: parse, check, turn to world
 * form, move into the preview. A record that fails its check is dropped without stopping the load;
 * only top-level drops are counted per kind in the result. The loading steps add to the preview
 * they are given, so it has to be cleared before they run, as the path-based entry point does.
 */
#include "tarsk/import/dxf_preview_loader.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <string_view>
#include <unordered_set>

#include "dravik/curve_parsers.hpp"
#include "dravik/error.hpp"
#include "dravik/polyline_parsers.hpp"
#include "tarsk/import/dxf_import.hpp"

namespace tarsk::import {

namespace {

bool finite(double v) { return std::isfinite(v); }
bool finite(const Dravik::Point3& p) { return finite(p.x) && finite(p.y) && finite(p.z); }
double distance(const Dravik::Point3& a, const Dravik::Point3& b) {
    const double dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}
// The limit is an absolute length in drawing units. Infinite coordinates can pass this test, so
// callers check finiteness first.
bool apart(const Dravik::Point3& a, const Dravik::Point3& b) { return distance(a, b) > 1e-10; }

bool valid_ray(const Dravik::RayEntity& r) {
    // Measuring from a default point gives the length of the direction vector. A ray without
    // length has no direction to draw along.
    return finite(r.base_point) && finite(r.direction) && distance({}, r.direction) > 1e-10;
}

// The ratio is minor to major axis, so 1.0 is a full circle and still accepted, while 0 would
// flatten the curve to a segment and is refused.
bool valid_ellipse(const Dravik::EllipseEntity& e) {
    return finite(e.centre) && finite(e.major_axis) && finite(e.axis_ratio) &&
           finite(e.start_parameter) && finite(e.end_parameter) &&
           distance({}, e.major_axis) > 0.0 && e.axis_ratio > 0.0 && e.axis_ratio <= 1.0;
}

bool valid_mtext(const Dravik::MTextEntity& t) {
    return finite(t.insertion_point) && finite(t.height) && finite(t.reference_width) &&
           finite(t.rotation) && t.height > 0.0 && !t.text.empty();
}

// One leader line with two vertices is enough to keep the record, even if its other lines are
// shorter. Without such a line it needs text or content type 1.
bool valid_mleader(const Dravik::MLeaderEntity& m) {
    for (const auto& leader : m.leaders) {
        for (const auto& line : leader.lines) {
            if (line.vertices.size() >= 2) return true;
        }
    }
    return !m.text_contents.empty() || m.content_type == 1;
}

bool valid_arc_dimension(const Dravik::ArcDimensionEntity& d) {
    return finite(d.definition_point) && finite(d.text_middle_point) && finite(d.measurement);
}

bool valid_tolerance(const Dravik::ToleranceEntity& t) {
    return finite(t.insertion_point) && finite(t.x_axis) && finite(t.extrusion) && !t.text.empty();
}

// Accepts a hatch on either of two sources of outline. Three or more inline vertices decide the
// result alone; the extended data is looked at only when there are fewer.
bool valid_hatch(const Dravik::HatchEntity& h) {
    if (!finite(h.pattern_angle) || !finite(h.pattern_scale) || !(h.pattern_scale > 0.0)) {
        return false;
    }
    if (h.inline_vertex_count >= 3) {
        // The count can be larger than the fixed inline array, so the loop is capped at the array
        // size. Without the cap it would read past the end.
        const std::size_t n =
            std::min<std::size_t>(h.inline_vertex_count, Dravik::kHatchInlineVertices);
        for (std::size_t i = 0; i < n; ++i) {
            if (!finite(h.inline_vertices[i].x) || !finite(h.inline_vertices[i].y)) return false;
        }
        return true;
    }
    // From here the outline has to come from the extended paths, and a solid fill is not accepted
    // on those alone.
    if (!h.extended || h.fill_kind == Dravik::HatchFillKind::Solid) return false;
    const auto& x = *h.extended;
    if (x.polyline_paths.empty() && x.edge_paths.empty()) return false;
    std::size_t points = 0;
    for (const auto& p : x.polyline_paths) points += p.vertices.size();
    for (const auto& p : x.edge_paths) {
        // An edge counts as its two ends plus any control points. One plain edge gives 2 and fails
        // the test below; two plain edges give 4 and pass, as does one edge with a single control
        // point (3).
        for (const auto& e : p.edges) points += 2 + e.control_points.size();
    }
    return points >= 3;
}

bool valid_mpolygon(const Dravik::MPolygonEntity& m) {
    if (!finite(m.extrusion) || !finite(m.pattern_angle) || !finite(m.pattern_scale) ||
        !(m.pattern_scale > 0.0)) {
        return false;
    }
    bool any = false;
    for (const auto& path : m.paths) {
        // Short paths are passed over without a look at their coordinates. They neither qualify
        // the record nor spoil it, whereas one non-finite vertex in a longer path rejects the
        // whole polygon.
        if (path.vertices.size() < 3) continue;
        any = true;
        for (const auto& v : path.vertices) {
            if (!finite(v.x) || !finite(v.y)) return false;
        }
    }
    return any;
}

bool valid_mesh(const Dravik::MeshEntity& m) {
    // A handle or proxy graphics is enough by itself. The geometry checks below apply only to
    // records that have neither.
    if (!m.proxy_graphics.empty() || m.proxy_graphics_size != 0 || m.common.handle != 0) {
        return true;
    }
    if (m.vertices.size() < 3 || m.faces.empty()) return false;
    for (const auto& v : m.vertices) {
        if (!finite(v)) return false;
    }
    const auto count = static_cast<std::int64_t>(m.vertices.size());
    for (const auto& face : m.faces) {
        for (const std::int32_t index : face) {
            // Indices are compared by magnitude, so a negative one is allowed: with 4 vertices, 3
            // and -3 pass while 4 and -4 fail. Widening to 64 bits first keeps the absolute value
            // of the smallest 32-bit integer defined.
            if (std::llabs(static_cast<std::int64_t>(index)) >= count) return false;
        }
    }
    return true;
}

// Only the size of the viewport itself must be positive; the view height just has to be finite.
bool valid_viewport(const Dravik::ViewportEntity& v) {
    return finite(v.centre) && finite(v.view_centre) && finite(v.view_direction) &&
           finite(v.view_target) && finite(v.width) && finite(v.height) && finite(v.view_height) &&
           finite(v.twist_angle) && v.width > 0.0 && v.height > 0.0;
}

bool valid_wipeout(const Dravik::WipeoutEntity& w) {
    // The size tests are written as a negated "greater than", which is also true for NaN. Three
    // boundary points are the least that enclose an area.
    if (!finite(w.insertion_point) || !finite(w.u_vector) || !finite(w.v_vector) ||
        !finite(w.image_size[0]) || !finite(w.image_size[1]) || !(w.image_size[0] > 0.0) ||
        !(w.image_size[1] > 0.0) || w.clip_boundary.size() < 3) {
        return false;
    }
    for (const auto& p : w.clip_boundary) {
        if (!finite(p.x) || !finite(p.y)) return false;
    }
    return true;
}

bool valid_table(const Dravik::TableEntity& t) {
    return finite(t.insertion_point) && finite(t.height) && finite(t.width) && t.height > 0.0 &&
           t.width > 0.0 && t.rows > 0 && t.columns > 0;
}

// An entity whose extrusion points towards -Z is written in object coordinates whose x runs
// the other way (the arbitrary-axis rule for that direction): a drawing mirrored in its CAD
// program often holds such arcs, circles and polylines. The preview works in world
// coordinates, as the part import does, so these records are turned to their world form when
// they are read; records of other kinds and other extrusions are kept as they are.
template <class Record>
void to_world(Record&) {}

void to_world(Dravik::CircleEntity& c) {
    if (!mirrored_extrusion(c.extrusion)) return;
    // Only x changes sign: a centre at (5, 2) becomes (-5, 2), and the radius is the same in both
    // systems.
    c.centre.x = -c.centre.x;
    // With the extrusion reset the record describes itself as world form, so turning it a second
    // time changes nothing.
    c.extrusion = {0.0, 0.0, 1.0};
}

void to_world(Dravik::ArcEntity& a) {
    if (!mirrored_extrusion(a.extrusion)) return;
    // Mirrored, the arc runs clockwise: counter-clockwise between its mirrored ends swapped.
    a.centre.x = -a.centre.x;
    // Kept aside because the next line overwrites it. An arc from 0 to 90 degrees becomes 90 to
    // 180. Results are not brought back into 0 to 360: 200 to 350 becomes -170 to -20.
    const double start = a.start_angle;
    a.start_angle = 180.0 - a.end_angle;
    a.end_angle = 180.0 - start;
    a.extrusion = {0.0, 0.0, 1.0};
}

void to_world(Dravik::LwPolylineEntity& p) {
    if (!mirrored_extrusion(p.extrusion)) return;
    for (auto& v : p.vertices) {
        v.x = -v.x;
        // The sign of a bulge tells which way the segment turns, and mirroring reverses that.
        // Flipping x alone would make the arcs swell to the wrong side.
        v.bulge = -v.bulge;
    }
    p.extrusion = {0.0, 0.0, 1.0};
}

void to_world(Dravik::PolylineEntity& p) {
    // 3D polylines and meshes are written in world coordinates already.
    if ((p.flags & (8 | 16 | 64)) != 0 || !mirrored_extrusion(p.extrusion)) return;
    // Only flat polylines get this far, and they follow the same rule as the lightweight ones: x
    // and bulge change sign together.
    for (auto& v : p.vertices) {
        v.x = -v.x;
        v.bulge = -v.bulge;
    }
    p.extrusion = {0.0, 0.0, 1.0};
}

void to_world(Dravik::EllipseEntity& e) {
    // Centre and major axis are world points already; seen from below, the minor axis lies a
    // quarter turn clockwise of the major one, so the curve runs through the parameters the
    // other way: the same points are met at the negated parameters, counter-clockwise.
    if (!mirrored_extrusion(e.extrusion)) return;
    // Saved before it is overwritten. A quarter from 0 to pi/2 becomes -pi/2 to 0, so the start
    // stays below the end.
    const double start = e.start_parameter;
    e.start_parameter = -e.end_parameter;
    e.end_parameter = -start;
    e.extrusion = {0.0, 0.0, 1.0};
}

void to_world(Dravik::InsertEntity& i) {
    if (!mirrored_extrusion(i.extrusion)) return;
    // Mirror after rotation and scale: the rotation turns the other way and x is mirrored
    // first.
    i.insertion_point.x = -i.insertion_point.x;
    // Example: block point (1, 0), rotation 90, insertion (10, 0) lands on (10, 1), which is (-10,
    // 1) in the world. With the new values x scale -1 gives (-1, 0), rotation -90 gives (0, 1),
    // and the insertion at (-10, 0) gives (-10, 1).
    i.rotation = -i.rotation;
    i.x_scale = -i.x_scale;
    i.extrusion = {0.0, 0.0, 1.0};
}

// Whether the entity's first group 67 says paper space (value 1). Scans the entity's whole
// indexed range, a POLYLINE's vertices included.
bool in_paper_space(const Dravik::Reader& reader, std::uint64_t index) {
    // A second tokenizer on the same entity, so the search starts from its beginning whatever the
    // parser has already consumed.
    Dravik::Tokenizer t = reader.OpenEntity(index);
    // An entity without group 67 counts as model space.
    return t.SkipToCode(67) && t.ValueAsInt32() == 1;
}

// One converter: every entity of `type_name` through `parse`, kept when `valid` accepts it.
// The kinds whose colour groups the format leaves unreliable take colour 7 and no true colour.
template <std::int32_t K, class Parse, class Valid>
void convert(const Dravik::Reader& reader, DxfPreview& preview, DxfLoadResult& result,
             std::string_view type_name, Parse parse, Valid valid, bool fixed_colour = false,
             bool record_true_colour = true) {
    // Entities are appended in the order the reader lists them for this type.
    for (const std::uint64_t index : reader.GetEntitiesByType(type_name)) {
        Dravik::Tokenizer tokenizer = reader.OpenEntity(index);
        auto parsed = parse(tokenizer);
        // A failed parse and a refused record are counted alike. The check sees the values as
        // written, which is enough because the world form only flips signs, swaps ends or
        // subtracts angles from 180.
        if (!parsed.record || !valid(*parsed.record)) {
            ++result.rejected[K];
            continue;
        }
        to_world(*parsed.record);
        DxfPreviewEntity e;
        e.kind = K;
        // This refers into the record that is moved away below, so layer and colours have to be
        // copied out before the payload is made.
        const Dravik::EntityCommon& common = parsed.record->common;
        e.layer = common.layer;
        e.color = fixed_colour ? std::int16_t{7} : common.colour;
        e.true_color = fixed_colour || !record_true_colour ? 0 : common.true_colour;
        e.paper_space = in_paper_space(reader, index);
        // The record is moved from here on; neither it nor the common data may be read afterwards.
        e.payload = make_payload<K>(std::move(*parsed.record));
        preview.add_entity(std::move(e));
    }
}

void load_layers(const Dravik::Reader& reader, DxfPreview& preview) {
    // Starts from the names the preview already has, so a layer is not listed twice even if the
    // table repeats it.
    std::unordered_set<std::string> listed(preview.layer_names.begin(), preview.layer_names.end());
    for (const Dravik::Layer& layer : reader.GetLayers()) {
        if (listed.insert(layer.name).second) preview.layer_names.push_back(layer.name);
        // The absolute value in int: -32768 has no int16 counterpart.
        const int colour = std::abs(static_cast<int>(layer.colour));
        // Colour -7 is stored as 7, and -32768 becomes 32768 and is then capped to 32767. For a
        // repeated name the last colour wins.
        preview.layer_colors[layer.name] = static_cast<std::int16_t>(std::min(colour, 32767));
        // Flag bit 1 marks a frozen layer and a negative colour one that is switched off. The test
        // needs the signed colour, not the absolute value above. Entries are written only for
        // hidden layers, so a later duplicate does not make a layer visible again.
        if ((layer.flags & 1u) != 0 || layer.colour < 0) preview.layer_visible[layer.name] = false;
    }
}

// The eleven kinds a block body keeps, read in body order.
void read_block_body(const Dravik::Reader& reader, const std::string& name,
                     DxfPreviewBlock& block) {
    Dravik::Tokenizer t = reader.OpenBlockEntities(name);
    // The loop runs one name ahead: the type is already read when its parser is called, and that
    // parser returns the name of the entity after it.
    std::string_view type = t.NextEntityName();
    auto keep = [&](auto parsed, auto valid, auto& list) {
        // Records refused here leave no trace in the rejected counters, which cover top-level
        // entities only.
        if (parsed.record && valid(*parsed.record)) {
            to_world(*parsed.record);
            list.push_back(std::move(*parsed.record));
        }
        // Has to happen for refused records too. The tokenizer is already past the entity, so
        // keeping the old type would send the next one to the wrong parser.
        type = parsed.next_type;
    };
    // An empty name ends the loop as well, so a body that stops without ENDBLK does not run on.
    while (!type.empty() && type != "ENDBLK") {
        if (type == "LINE") {
            keep(
                Dravik::ParseLineEntity(t), [](const auto& r) { return is_valid_line(r); },
                block.lines);
        } else if (type == "CIRCLE") {
            keep(
                Dravik::ParseCircleEntity(t), [](const auto& r) { return is_valid_circle(r); },
                block.circles);
        } else if (type == "ARC") {
            keep(
                Dravik::ParseArcEntity(t), [](const auto& r) { return is_valid_arc(r); },
                block.arcs);
        } else if (type == "LWPOLYLINE") {
            keep(
                Dravik::ParseLwPolylineEntity(t),
                [](const auto& r) { return is_valid_lwpolyline(r); }, block.lwpolylines);
        } else if (type == "POLYLINE") {
            keep(
                Dravik::ParsePolylineEntity(t),
                [](const auto& r) { return r.vertices.size() >= 2; }, block.polylines);
        } else if (type == "POINT") {
            keep(
                Dravik::ParsePointEntity(t), [](const auto& r) { return is_valid_point(r); },
                block.points);
        } else if (type == "SOLID") {
            keep(
                Dravik::ParseSolidEntity(t), [](const auto& r) { return is_valid_solid(r); },
                block.solids);
        } else if (type == "TEXT") {
            keep(
                Dravik::ParseTextEntity(t), [](const auto& r) { return is_valid_text(r); },
                block.texts);
        } else if (type == "INSERT") {
            // A nested reference is stored as a reference; its block is not expanded here and adds
            // nothing to the bounds.
            keep(
                Dravik::ParseInsertEntity(t), [](const auto& r) { return is_valid_insert(r); },
                block.inserts);
        } else if (type == "SPLINE") {
            keep(
                Dravik::ParseSplineEntity(t), [](const auto& r) { return is_valid_spline(r); },
                block.splines);
        } else if (type == "LEADER") {
            keep(
                Dravik::ParseLeaderEntity(t), [](const auto& r) { return is_valid_leader(r); },
                block.leaders);
        } else {
            // Skipping also yields the next name, which keeps the loop moving past kinds that are
            // not kept.
            type = Dravik::SkipEntity(t);
        }
    }
}

// Bounds of a block: lines, circles, arcs (as full circles), lightweight polylines (grown by
// their bulges, several bulged segments adding up) and polylines; the other kinds add nothing.
DxfBounds block_bounds(const DxfPreviewBlock& block) {
    // Starts inside out, so the first merged box replaces it completely. A block with none of the
    // measured kinds returns it unchanged, with the minimum above the maximum.
    DxfBounds b{3.4028235e38f, 3.4028235e38f, -3.4028235e38f, -3.4028235e38f};
    auto merge = [&b](const DxfBounds& c) {
        // Drops the inside-out box of an empty vertex list. The negated form also drops a box with
        // a NaN side, for which a plain "greater than" would be false.
        if (!(c.min_x <= c.max_x) || !(c.min_y <= c.max_y)) return;
        b.min_x = std::min(b.min_x, c.min_x);
        b.min_y = std::min(b.min_y, c.min_y);
        b.max_x = std::max(b.max_x, c.max_x);
        b.max_y = std::max(b.max_y, c.max_y);
    };
    auto box_of = [](auto begin, auto end, auto x, auto y) {
        DxfBounds c{3.4028235e38f, 3.4028235e38f, -3.4028235e38f, -3.4028235e38f};
        for (auto it = begin; it != end; ++it) {
            const auto fx = static_cast<float>(x(*it));
            const auto fy = static_cast<float>(y(*it));
            c.min_x = std::min(c.min_x, fx);
            c.min_y = std::min(c.min_y, fy);
            c.max_x = std::max(c.max_x, fx);
            c.max_y = std::max(c.max_y, fy);
        }
        return c;
    };
    for (const auto& l : block.lines) {
        const Dravik::Point3 pts[2] = {l.start, l.end};
        merge(box_of(
            pts, pts + 2, [](const auto& p) { return p.x; }, [](const auto& p) { return p.y; }));
    }
    auto circle_box = [](const Dravik::Point3& c, double r) {
        return DxfBounds{static_cast<float>(c.x - r), static_cast<float>(c.y - r),
                         static_cast<float>(c.x + r), static_cast<float>(c.y + r)};
    };
    for (const auto& c : block.circles) merge(circle_box(c.centre, c.radius));
    for (const auto& a : block.arcs) merge(circle_box(a.centre, a.radius));
    for (const auto& p : block.lwpolylines) {
        DxfBounds c = box_of(
            p.vertices.begin(), p.vertices.end(), [](const auto& v) { return v.x; },
            [](const auto& v) { return v.y; });
        const std::size_t n = p.vertices.size();
        for (std::size_t i = 0; i < n; ++i) {
            const double bulge = std::fabs(p.vertices[i].bulge);
            // A bulge up to 0.001 is treated as straight. The bulge of the last vertex belongs to
            // the closing segment, so it counts only on a closed polyline.
            if (!(bulge > 0.001) || (i + 1 == n && !p.closed)) continue;
            const auto& a = p.vertices[i];
            // The remainder takes the last vertex back to the first for the closing segment.
            const auto& z = p.vertices[(i + 1) % n];
            // Half the chord times the bulge is the height of the arc over its chord: bulge 1 on a
            // chord of 10 gives 5, the radius of that half circle. The box grows on all four
            // sides, so the side the arc lies on need not be worked out, at the cost of a looser
            // box.
            const auto grow = static_cast<float>(0.5 * bulge * std::hypot(z.x - a.x, z.y - a.y));
            c.min_x -= grow;
            c.min_y -= grow;
            c.max_x += grow;
            c.max_y += grow;
        }
        merge(c);
    }
    for (const auto& p : block.polylines) {
        merge(box_of(
            p.vertices.begin(), p.vertices.end(), [](const auto& v) { return v.x; },
            [](const auto& v) { return v.y; }));
    }
    return b;
}

}  // namespace

bool is_valid_point(const Dravik::PointEntity& p) { return finite(p.location); }

// The first three corners must form three separate points. The fourth only has to be finite, so a
// triangle that repeats its third corner is kept.
bool is_valid_solid(const Dravik::SolidEntity& s) {
    for (const auto& c : s.corners) {
        if (!finite(c)) return false;
    }
    return apart(s.corners[0], s.corners[1]) && apart(s.corners[1], s.corners[2]) &&
           apart(s.corners[2], s.corners[0]);
}

// Looser than the solid check: the third corner may fall on the first.
bool is_valid_trace(const Dravik::SolidEntity& s) {
    for (const auto& c : s.corners) {
        if (!finite(c)) return false;
    }
    return apart(s.corners[0], s.corners[1]) && apart(s.corners[1], s.corners[2]);
}

// The fourth corner may repeat another one, which is how a triangular face is written.
bool is_valid_face(const Dravik::Face3dEntity& f) {
    return finite(f.first) && finite(f.second) && finite(f.third) && finite(f.fourth) &&
           apart(f.first, f.second) && apart(f.second, f.third) && apart(f.third, f.first);
}

bool is_valid_text(const Dravik::TextEntity& t) {
    return finite(t.first_alignment) && finite(t.height) && finite(t.rotation) && t.height > 0.0 &&
           !t.text.empty();
}

// Scales are tested by magnitude because a negative one is a valid mirrored reference. Whether the
// named block exists is not checked here.
bool is_valid_insert(const Dravik::InsertEntity& i) {
    // The z scale is never applied to the flat view: CAD programs write 0 there for 2D
    // references, which must still be shown, so only its finiteness is required.
    return finite(i.insertion_point) && finite(i.x_scale) && finite(i.y_scale) &&
           finite(i.z_scale) && finite(i.rotation) && finite(i.column_spacing) &&
           finite(i.row_spacing) && !i.block_name.empty() && std::fabs(i.x_scale) > 1e-10 &&
           std::fabs(i.y_scale) > 1e-10;
}

bool is_valid_spline(const Dravik::SplineEntity& s) {
    if (s.degree < 1 || s.degree > 10) return false;
    // A curve of degree d needs at least d + 1 control points, so a cubic needs 4. The degree test
    // above keeps the cast from turning a negative number into a huge one.
    if (s.control_points.size() < static_cast<std::size_t>(s.degree) + 1) return false;
    for (const auto& c : s.control_points) {
        if (!finite(c.x) || !finite(c.y) || !finite(c.z) || !finite(c.weight)) return false;
    }
    // Knots are checked for finiteness only; an empty list passes.
    for (const double k : s.knots) {
        if (!finite(k)) return false;
    }
    return true;
}

bool is_valid_leader(const Dravik::LeaderEntity& l) {
    if (l.vertices.size() < 2) return false;
    for (const auto& v : l.vertices) {
        if (!finite(v)) return false;
    }
    return true;
}

// Each kind is tested on the points its measurement rests on. Points of other kinds are left
// unchecked, so code that draws a dimension should read only those of its own kind.
bool is_valid_dimension(const Dravik::DimensionEntity& d) {
    if (!finite(d.text_middle_point) || !finite(d.measurement)) return false;
    switch (d.kind) {
        case Dravik::DimensionKind::Angular:
        case Dravik::DimensionKind::Angular3Point:
            return finite(d.point13) && finite(d.point14) && finite(d.point15) &&
                   (apart(d.point13, d.point14) || apart(d.point14, d.point15));
        case Dravik::DimensionKind::Diameter:
        case Dravik::DimensionKind::Radius:
            return finite(d.definition_point) && finite(d.point15) &&
                   apart(d.definition_point, d.point15);
        case Dravik::DimensionKind::Ordinate:
            if (!finite(d.point13) || !finite(d.definition_point)) return false;
            // An ordinate dimension measures along one axis, so only that axis has to differ: an x
            // type with both x values at 5 is refused even if the y values are far apart.
            return d.ordinate_x_type ? std::fabs(d.point13.x - d.definition_point.x) > 1e-10
                                     : std::fabs(d.point13.y - d.definition_point.y) > 1e-10;
        case Dravik::DimensionKind::Linear:
        case Dravik::DimensionKind::Aligned:
        // Kinds not named above fall under the rule for linear dimensions.
        default:
            return finite(d.point13) && finite(d.point14) && apart(d.point13, d.point14);
    }
}

bool is_valid_mline(const Dravik::MLineEntity& m) {
    // The scale may be negative but not near zero. The negated comparison follows the finiteness
    // tests and refuses anything smaller than 1e-10 in magnitude.
    if (m.vertices.size() < 2 || !finite(m.start_point) || !finite(m.extrusion) ||
        !finite(m.scale) || !(std::fabs(m.scale) >= 1e-10)) {
        return false;
    }
    for (const auto& v : m.vertices) {
        if (!finite(v.position) || !finite(v.direction) || !finite(v.miter_direction)) {
            return false;
        }
        for (const double p : v.parameters) {
            if (!finite(p)) return false;
        }
    }
    // A stated count below 1 is ignored. Otherwise it has to match what was read, so a record that
    // states 3 vertices but yields 2 is refused.
    return m.vertex_count < 1 || static_cast<std::size_t>(m.vertex_count) == m.vertices.size();
}

std::size_t load_preview_blocks(const Dravik::Reader& reader, DxfPreview& preview) {
    std::size_t failed = 0;
    for (const std::string& name : reader.GetBlockNames()) {
        if (name.empty()) continue;
        // These hold the contents of the layouts rather than reusable blocks. Other names that
        // begin with a star, such as *U1, are loaded because references can point to them.
        if (name[0] == '*' && (name.find("MODEL_SPACE") != std::string::npos ||
                               name.find("PAPER_SPACE") != std::string::npos)) {
            continue;
        }
        const std::optional<Dravik::Block> found = reader.GetBlock(name);
        // Missing or empty blocks get no entry, so a reference may name a block that is not in the
        // map.
        if (!found || found->entity_count == 0 || found->body_offset == 0) continue;
        // An existing entry of that name is reused and its lists are appended to, which is why a
        // repeated load needs a cleared preview.
        DxfPreviewBlock& block = preview.blocks[name];
        block.name = name;
        block.base_x = found->base_point.x;
        block.base_y = found->base_point.y;
        block.base_z = found->base_point.z;
        try {
            read_block_body(reader, name, block);
            // Reached only when the whole body was read, as the bounds are taken from the finished
            // lists.
            block.bounds = block_bounds(block);
        } catch (...) {
            // A broken body costs only its own block: what was read stays, bounds stay 0.
            ++failed;
        }
    }
    return failed;
}

// Works on a reader whose index is already built and does not clear the preview. Errors in layers
// or top-level entities pass to the caller; those inside block bodies are only counted.
void load_dxf_preview_from_reader(const Dravik::Reader& reader, DxfPreview& preview,
                                  DxfLoadResult& result) {
    using namespace Dravik;
    load_layers(reader, preview);
    // One allocation for the common case of a drawing of loadable entities; a hostile count
    // only reserves up to a bound.
    preview.entities.reserve(std::min<std::uint64_t>(reader.EntityCount(), 4'000'000));
    DxfPreview& p = preview;
    DxfLoadResult& r = result;
    // One pass per kind means the entities end up grouped by kind in the order of these calls, not
    // in file order. Moving a call changes the order of the list.
    convert<kDxfLine>(reader, p, r, "LINE", ParseLineEntity,
                      [](const auto& e) { return is_valid_line(e); });
    convert<kDxfCircle>(reader, p, r, "CIRCLE", ParseCircleEntity,
                        [](const auto& e) { return is_valid_circle(e); });
    convert<kDxfArc>(reader, p, r, "ARC", ParseArcEntity,
                     [](const auto& e) { return is_valid_arc(e); });
    convert<kDxfLwPolyline>(reader, p, r, "LWPOLYLINE", ParseLwPolylineEntity,
                            [](const auto& e) { return is_valid_lwpolyline(e); });
    convert<kDxfPolyline>(reader, p, r, "POLYLINE", ParsePolylineEntity,
                          [](const auto& e) { return e.vertices.size() >= 2; });
    convert<kDxfPoint>(reader, p, r, "POINT", ParsePointEntity, is_valid_point);
    convert<kDxfSolid>(reader, p, r, "SOLID", ParseSolidEntity, is_valid_solid);
    // Shares the parser and record type of SOLID; the kind number and the looser check are what
    // differ.
    convert<kDxfTrace>(reader, p, r, "TRACE", ParseSolidEntity, is_valid_trace);
    convert<kDxfRay>(reader, p, r, "RAY", ParseRayEntity, valid_ray);
    // RAY and XLINE give the same record, so only the kind tells a one-sided line from one that
    // runs both ways.
    convert<kDxfXLine>(reader, p, r, "XLINE", ParseRayEntity, valid_ray);
    convert<kDxfEllipse>(reader, p, r, "ELLIPSE", ParseEllipseEntity, valid_ellipse);
    convert<kDxfSpline>(reader, p, r, "SPLINE", ParseSplineEntity, is_valid_spline);
    convert<kDxfText>(reader, p, r, "TEXT", ParseTextEntity, is_valid_text);
    convert<kDxfMText>(reader, p, r, "MTEXT", ParseMTextEntity, valid_mtext);
    convert<kDxfLeader>(reader, p, r, "LEADER", ParseLeaderEntity, is_valid_leader);
    convert<kDxfMLeader>(reader, p, r, "MLEADER", ParseMLeaderEntity, valid_mleader);
    convert<kDxfDimension>(reader, p, r, "DIMENSION", ParseDimensionEntity, is_valid_dimension);
    convert<kDxfArcDimension>(reader, p, r, "ARC_DIMENSION", ParseArcDimensionEntity,
                              valid_arc_dimension);
    // The last argument fixes the colour at 7, whatever the record says.
    convert<kDxfTolerance>(reader, p, r, "TOLERANCE", ParseToleranceEntity, valid_tolerance, true);
    convert<kDxfHatch>(reader, p, r, "HATCH", ParseHatchEntity, valid_hatch);
    // Keeps its indexed colour but drops the true colour, which is stored as 0.
    convert<kDxfMPolygon>(reader, p, r, "MPOLYGON", ParseMPolygonEntity, valid_mpolygon, false,
                          false);
    convert<kDxf3dFace>(reader, p, r, "3DFACE", ParseFace3dEntity, is_valid_face);
    convert<kDxfMesh>(reader, p, r, "MESH", ParseMeshEntity, valid_mesh);
    convert<kDxfInsert>(reader, p, r, "INSERT", ParseInsertEntity, is_valid_insert);
    convert<kDxfViewport>(reader, p, r, "VIEWPORT", ParseViewportEntity, valid_viewport, true);
    convert<kDxfWipeout>(reader, p, r, "WIPEOUT", ParseWipeoutEntity, valid_wipeout, true);
    convert<kDxfMLine>(reader, p, r, "MLINE", ParseMLineEntity, is_valid_mline, true);
    convert<kDxfTable>(reader, p, r, "ACAD_TABLE", ParseTableEntity, valid_table, true);
    result.failed_blocks = load_preview_blocks(reader, preview);
}

DxfLoadResult load_dxf_preview(const std::string& path, DxfPreview& preview) {
    DxfLoadResult result;
    // Cleared before the file is opened, so a failed load does not leave the previous drawing
    // behind. It may leave whatever was read up to the error.
    preview.clear();
    try {
        Dravik::Reader reader = Dravik::Reader::Open(path);
        // Must come before the load, which looks entities up by type and by index.
        reader.BuildIndex(Dravik::IndexOptions{});
        preview.path = path;
        load_dxf_preview_from_reader(reader, preview, result);
        result.ok = true;
        // The counts are set on success only; after an error they keep their initial values, even
        // if some entities were added.
        result.entity_count = preview.entities.size();
        result.block_count = preview.blocks.size();
        // Done last, so a freshly loaded drawing counts as unchanged whatever the filling did to
        // the flag.
        preview.dirty = false;
    } catch (const Dravik::Exception& e) {
        result.ok = false;
        result.error = std::string("Dravik error: ") + e.what();
    } catch (const std::exception& e) {
        result.ok = false;
        result.error = std::string("Error: ") + e.what();
    }
    return result;
}

}  // namespace tarsk::import

/*
 * Computes a flat bounding box for a drawing entity, keeps entities together with their layers and
 * a camera, and turns colour numbers into RGBA. An entity gets its box when add_entity stores it,
 * and fitting the view joins those stored boxes without going back to the geometry. DxfDrawIndex
 * copies boxes, layers and kinds into parallel arrays. The revision counter ties the two together:
 * adding or clearing raises it, and the next refresh rebuilds the arrays, while layer visibility
 * is read afresh at each refresh.
 */
#include "tarsk/import/dxf_preview.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "tarsk/import/dxf_preview_loader.hpp"

namespace tarsk::import {

namespace {

// Boxes are kept in single precision, rounded outward: far from the origin a float step is
// many drawing units, and a box rounded to the nearest float there shrinks a small circle or
// a whole part to a point, which the view then takes for a speck (or fits to nothing).
float float_below(double v) {
    // The cast rounds to the nearest float, which may lie above v; one step down then restores the
    // lower bound. A value that a float holds exactly comes back unchanged.
    const auto f = static_cast<float>(v);
    return static_cast<double>(f) > v ? std::nextafter(f, -FLT_MAX) : f;
}
float float_above(double v) {
    const auto f = static_cast<float>(v);
    return static_cast<double>(f) < v ? std::nextafter(f, FLT_MAX) : f;
}

// A box grown point by point; it starts inverted.
struct BoxGrower {
    // With these start values the first point sets all four sides. If no point is added, min stays
    // above max, and fit_to_visible_layers takes that as "nothing to show".
    float min_x = FLT_MAX;
    float min_y = FLT_MAX;
    float max_x = -FLT_MAX;
    float max_y = -FLT_MAX;

    // A NaN coordinate leaves the box as it was, because std::min and std::max keep their first
    // argument when the comparison fails.
    void add(double x, double y) {
        min_x = std::min(min_x, float_below(x));
        min_y = std::min(min_y, float_below(y));
        max_x = std::max(max_x, float_above(x));
        max_y = std::max(max_y, float_above(y));
    }
    // Drops z, so boxes of 3D entities are their projection on the XY plane.
    void add(const Dravik::Point3& p) { add(p.x, p.y); }
    DxfBounds box() const { return {min_x, min_y, max_x, max_y}; }
};

// Works in double up to the last step, so that a small radius is not lost against a large centre
// coordinate before the outward rounding.
DxfBounds centred(double cx, double cy, double rx, double ry) {
    return {float_below(cx - rx), float_below(cy - ry), float_above(cx + rx), float_above(cy + ry)};
}

DxfBounds point_box(const Dravik::Point3& p) {
    return {float_below(p.x), float_below(p.y), float_above(p.x), float_above(p.y)};
}

// Boxes the vertices first and then widens the result for bulged segments. A bulge is the tangent
// of a quarter of the arc's angle, so chord * bulge / 2 is the height of the arc over its chord.
// Example: chord 10 and bulge 1 make a half circle, and the box grows by 5, its radius.
DxfBounds lwpolyline_box(const Dravik::LwPolylineEntity& p) {
    BoxGrower g;
    for (const auto& v : p.vertices) g.add(v.x, v.y);
    DxfBounds b = g.box();
    const std::size_t n = p.vertices.size();
    for (std::size_t i = 0; i < n; ++i) {
        const double bulge = std::fabs(p.vertices[i].bulge);
        // The bulge belongs to the segment that starts at its vertex, so the last vertex's bulge
        // counts only in a closed polyline. The negated test also skips NaN. At 0.001 or less the
        // arc rises no more than 1/2000 of its chord.
        if (!(bulge > 0.001) || !(p.closed || i + 1 < n)) continue;
        const auto& a = p.vertices[i];
        // The modulo leads the closing segment back to vertex 0.
        const auto& c = p.vertices[(i + 1) % n];
        const double chord = std::hypot(c.x - a.x, c.y - a.y);
        const double grow = chord * bulge * 0.5;
        // All four sides grow whichever way the arc bends, so the sign of the bulge and the
        // direction of the chord do not matter. Growth adds up over the segments, which makes the
        // box loose but keeps the arcs inside.
        b.min_x = float_below(b.min_x - grow);
        b.min_y = float_below(b.min_y - grow);
        b.max_x = float_above(b.max_x + grow);
        b.max_y = float_above(b.max_y + grow);
    }
    return b;
}

DxfBounds hatch_box(const Dravik::HatchEntity& h) {
    // Both places a boundary can live count: the inline vertices of a compact boundary and the
    // paths of the extended data; arcs and ellipses count as their whole circle, splines as
    // their control points. Conservative, which is all the fit needs.
    BoxGrower g;
    // The count may exceed what the fixed array holds, so it is capped to keep the loop inside
    // inline_vertices.
    const std::size_t inline_count =
        std::min<std::size_t>(h.inline_vertex_count, Dravik::kHatchInlineVertices);
    for (std::size_t i = 0; i < inline_count; ++i) {
        g.add(h.inline_vertices[i].x, h.inline_vertices[i].y);
    }
    if (h.extended) {
        for (const auto& path : h.extended->polyline_paths) {
            for (const auto& v : path.vertices) g.add(v.x, v.y);
        }
        for (const auto& path : h.extended->edge_paths) {
            for (const auto& e : path.edges) {
                switch (e.type) {
                    case Dravik::HatchEdgeType::Line:
                        g.add(e.line_start_x, e.line_start_y);
                        g.add(e.line_end_x, e.line_end_y);
                        break;
                    case Dravik::HatchEdgeType::CircularArc: {
                        const double r = std::fabs(e.arc_radius);
                        g.add(e.arc_centre_x - r, e.arc_centre_y - r);
                        g.add(e.arc_centre_x + r, e.arc_centre_y + r);
                        break;
                    }
                    case Dravik::HatchEdgeType::EllipticArc: {
                        // The major axis is stored as a vector from the centre, so its length
                        // serves as the radius of a circle around the ellipse, and the ellipse's
                        // rotation needs no handling.
                        const double r = std::hypot(e.ellipse_major_x, e.ellipse_major_y);
                        g.add(e.ellipse_centre_x - r, e.ellipse_centre_y - r);
                        g.add(e.ellipse_centre_x + r, e.ellipse_centre_y + r);
                        break;
                    }
                    case Dravik::HatchEdgeType::Spline:
                        for (const auto& v : e.control_points) g.add(v.x, v.y);
                        break;
                }
            }
        }
    }
    return g.box();
}

// Takes any range of Point3, fixed array or vector; an empty one gives the inverted box of
// BoxGrower.
template <class Points>
DxfBounds grow_over(const Points& points) {
    BoxGrower g;
    for (const auto& p : points) g.add(p);
    return g.box();
}

// Picks the measure by the variant's index, not by the entity's kind field. DxfDrawIndex reads
// kind instead, so whoever fills an entity must keep the two in step. Payloads reached through *
// or -> must hold an object, as no case tests for it.
DxfBounds bounds_of(const DxfPayload& payload) {
    switch (payload.index()) {
        case kDxfLine: {
            const auto& l = std::get<kDxfLine>(payload);
            BoxGrower g;
            g.add(l.start);
            g.add(l.end);
            return g.box();
        }
        case kDxfCircle: {
            const auto& c = std::get<kDxfCircle>(payload);
            return centred(c.centre.x, c.centre.y, c.radius, c.radius);
        }
        case kDxfArc: {
            const auto& a = std::get<kDxfArc>(payload);
            // The whole circle counts, whatever the start and end angles, which avoids working out
            // which quadrants the arc crosses.
            return centred(a.centre.x, a.centre.y, a.radius, a.radius);
        }
        case kDxfLwPolyline:
            return lwpolyline_box(std::get<kDxfLwPolyline>(payload));
        case kDxfPolyline: {
            BoxGrower g;
            for (const auto& v : std::get<kDxfPolyline>(payload).vertices) g.add(v.x, v.y);
            return g.box();
        }
        case kDxfPoint:
            return point_box(std::get<kDxfPoint>(payload).location);
        case kDxfSolid:
            return grow_over(std::get<kDxfSolid>(payload).corners);
        case kDxfTrace:
            return grow_over(std::get<kDxfTrace>(payload).corners);
        case kDxfRay:
            // A ray has no end, so only its base point counts; otherwise a single one would
            // stretch the fitted view without limit. The same goes for XLINE below.
            return point_box(std::get<kDxfRay>(payload).base_point);
        case kDxfXLine:
            return point_box(std::get<kDxfXLine>(payload).base_point);
        case kDxfEllipse: {
            const auto& e = std::get<kDxfEllipse>(payload);
            const double len = std::hypot(e.major_axis.x, e.major_axis.y);
            // The ratio may be above 1, which makes the second axis the longer one, so the larger
            // half-length is used on both sides. Example: major axis (3, 4) and ratio 0.5 give
            // max(2.5, 5) = 5, a box of 10 by 10 around the centre.
            const double q = std::max(e.axis_ratio * len, len);
            return centred(e.centre.x, e.centre.y, q, q);
        }
        case kDxfSpline: {
            BoxGrower g;
            // A spline with positive weights stays within the hull of its control points, so the
            // curve need not be evaluated.
            for (const auto& c : std::get<kDxfSpline>(payload)->control_points) g.add(c.x, c.y);
            return g.box();
        }
        case kDxfText: {
            const auto& t = *std::get<kDxfText>(payload);
            const auto x = static_cast<float>(t.first_alignment.x);
            const auto y = static_cast<float>(t.first_alignment.y);
            const auto h = static_cast<float>(t.height);
            // No font is measured: the width is estimated at 0.6 of the height per unit of
            // text.size(). Ten characters of height 2 give a box 12 wide and 2 high.
            return {x, y, x + static_cast<float>(t.text.size()) * h * 0.6f, y + h};
        }
        case kDxfMText: {
            const auto& t = *std::get<kDxfMText>(payload);
            const auto x = static_cast<float>(t.insertion_point.x);
            const auto y = static_cast<float>(t.insertion_point.y);
            const auto h = static_cast<float>(t.height);
            const auto w = static_cast<float>(t.reference_width);
            // A reference width smaller than the text height is not taken as a real column width,
            // and ten heights stand in for it. Height 2.5 with width 0 gives 25; with width 40 it
            // gives 40.
            const float width = h > w ? 10.0f * h : w;
            return {x, y - h, x + width, y + h};
        }
        case kDxfLeader:
            return grow_over(std::get<kDxfLeader>(payload)->vertices);
        case kDxfMLeader: {
            const auto& m = *std::get<kDxfMLeader>(payload);
            BoxGrower g;
            for (const auto& leader : m.leaders) {
                for (const auto& line : leader.lines) {
                    for (const auto& v : line.vertices) g.add(v);
                }
                g.add(leader.last_leader_point);
            }
            // Added whatever the leaders hold, so that an entity without leader lines still has a
            // place in the fit.
            g.add(m.content_base_point);
            return g.box();
        }
        case kDxfDimension: {
            const auto& d = *std::get<kDxfDimension>(payload);
            BoxGrower g;
            for (const auto* p :
                 {&d.point13, &d.point14, &d.point15, &d.point16, &d.text_middle_point}) {
                g.add(*p);
            }
            return g.box();
        }
        case kDxfArcDimension: {
            const auto& d = *std::get<kDxfArcDimension>(payload);
            BoxGrower g;
            for (const auto* p : {&d.definition_point, &d.point13, &d.point14, &d.point15,
                                  &d.point16, &d.text_middle_point}) {
                g.add(*p);
            }
            return g.box();
        }
        case kDxfTolerance: {
            const auto& t = std::get<kDxfTolerance>(payload);
            const auto x = static_cast<float>(t.insertion_point.x);
            const auto y = static_cast<float>(t.insertion_point.y);
            // A fixed frame of 100 by 10 units, starting at the insertion point and centred on it
            // vertically; the content of the tolerance is not measured.
            return {x, y - 5.0f, x + 100.0f, y + 5.0f};
        }
        case kDxfHatch:
            return hatch_box(*std::get<kDxfHatch>(payload));
        case kDxfMPolygon: {
            BoxGrower g;
            for (const auto& path : std::get<kDxfMPolygon>(payload).paths) {
                for (const auto& v : path.vertices) g.add(v.x, v.y);
            }
            return g.box();
        }
        case kDxf3dFace: {
            const auto& f = std::get<kDxf3dFace>(payload);
            BoxGrower g;
            for (const auto* p : {&f.first, &f.second, &f.third, &f.fourth}) g.add(*p);
            return g.box();
        }
        case kDxfMesh:
            return grow_over(std::get<kDxfMesh>(payload).vertices);
        case kDxfInsert:
            // Only the insertion point counts; the contents of the block are not measured here, so
            // this box says nothing about how far the block reaches.
            return point_box(std::get<kDxfInsert>(payload).insertion_point);
        case kDxfViewport: {
            const auto& v = *std::get<kDxfViewport>(payload);
            const auto cx = static_cast<float>(v.centre.x);
            const auto cy = static_cast<float>(v.centre.y);
            const auto hw = static_cast<float>(v.width) / 2.0f;
            const auto hh = static_cast<float>(v.height) / 2.0f;
            return {cx - hw, cy - hh, cx + hw, cy + hh};
        }
        case kDxfWipeout: {
            const auto& w = std::get<kDxfWipeout>(payload);
            BoxGrower g;
            g.add(w.insertion_point);
            for (const auto& p : w.clip_boundary) {
                // Clip points are taken as fractions of the image size, and the u and v vectors as
                // the step of one pixel. Example: insertion (10, 20), size 100 by 50, u (0.1, 0),
                // v (0, 0.1) and clip point (0.5, 0.5) give 50 and 25 pixels, hence (15, 22.5).
                const double u = p.x * w.image_size[0];
                const double v = p.y * w.image_size[1];
                g.add(w.insertion_point.x + u * w.u_vector.x + v * w.v_vector.x,
                      w.insertion_point.y + u * w.u_vector.y + v * w.v_vector.y);
            }
            return g.box();
        }
        case kDxfMLine: {
            const auto& m = std::get<kDxfMLine>(payload);
            BoxGrower g;
            g.add(m.start_point);
            for (const auto& v : m.vertices) g.add(v.position);
            return g.box();
        }
        case kDxfTable: {
            const auto& t = *std::get<kDxfTable>(payload);
            const auto x = static_cast<float>(t.insertion_point.x);
            const auto y = static_cast<float>(t.insertion_point.y);
            // The insertion point is the top left corner: the table extends right and down from
            // it.
            return {x, y - static_cast<float>(t.height), x + static_cast<float>(t.width), y};
        }
        default:
            // Also reached by a variant left valueless by an exception, since its index matches no
            // case.
            throw std::bad_variant_access();
    }
}

// The standard AutoCAD Color Index palette. Indexes 10 to 249 are 24 hue groups of ten: full
// and half saturation at five values. Full saturation truncates the rising or falling channel;
// half saturation starts from half the value (integer) and rounds, which is how the commonly
// published table comes out.
struct AciPalette {
    std::uint8_t rgb[256][3] = {};

    AciPalette() {
        static constexpr std::uint8_t kFirst[10][3] = {
            {0, 0, 0},   {255, 0, 0},   {255, 255, 0},   {0, 255, 0},     {0, 255, 255},
            {0, 0, 255}, {255, 0, 255}, {255, 255, 255}, {128, 128, 128}, {192, 192, 192}};
        for (int i = 0; i < 10; ++i) set(i, kFirst[i][0], kFirst[i][1], kFirst[i][2]);
        static constexpr int kValues[5] = {255, 165, 127, 76, 38};
        // Hues are 15 degrees apart, so f is 0, 0.25, 0.5 or 0.75. These are exact in binary, so
        // the truncation below cannot slip by one through rounding error.
        for (int k = 0; k < 24; ++k) {
            const int hue = 15 * k;
            const int sector = hue / 60;
            const double f = (hue % 60) / 60.0;
            for (int v = 0; v < 5; ++v) {
                for (int half = 0; half < 2; ++half) {
                    const int top = kValues[v];
                    const int low = half ? top / 2 : 0;
                    const double span = top - low;
                    // Example for k = 1, hue 15, top 255: full saturation gives floor(63.75) = 63,
                    // so index 20 is (255, 63, 0). Half saturation starts at 127 and gives 127 +
                    // 128 * 0.25 = 159, so index 21 is (255, 159, 127).
                    auto channel = [&](double t) {
                        const double x = low + span * t;
                        return half ? static_cast<int>(std::floor(x + 0.5))
                                    : static_cast<int>(std::floor(x));
                    };
                    const int rise = channel(f);
                    const int fall = channel(1.0 - f);
                    int r = 0, g = 0, b = 0;
                    // In each 60 degree sector one channel stays at top, one at low, and the third
                    // rises or falls between them, from red through yellow, green, cyan, blue and
                    // magenta back to red. The default branch is sector 5.
                    switch (sector) {
                        case 0:
                            r = top, g = rise, b = low;
                            break;
                        case 1:
                            r = fall, g = top, b = low;
                            break;
                        case 2:
                            r = low, g = top, b = rise;
                            break;
                        case 3:
                            r = low, g = fall, b = top;
                            break;
                        case 4:
                            r = rise, g = low, b = top;
                            break;
                        default:
                            r = top, g = low, b = fall;
                            break;
                    }
                    set(10 + 10 * k + 2 * v + half, r, g, b);
                }
            }
        }
        static constexpr int kGreys[6] = {51, 91, 132, 173, 214, 255};
        for (int i = 0; i < 6; ++i) set(250 + i, kGreys[i], kGreys[i], kGreys[i]);
    }
    void set(int i, int r, int g, int b) {
        rgb[i][0] = static_cast<std::uint8_t>(r);
        rgb[i][1] = static_cast<std::uint8_t>(g);
        rgb[i][2] = static_cast<std::uint8_t>(b);
    }
};

// Built once, on the first call; the language makes that initialisation thread-safe, and the table
// is constant afterwards.
const AciPalette& palette() {
    static const AciPalette p;
    return p;
}

bool finite_box(const DxfBounds& b) {
    return std::isfinite(b.min_x) && std::isfinite(b.min_y) && std::isfinite(b.max_x) &&
           std::isfinite(b.max_y);
}

}  // namespace

// The names stand in the order of the kind constants, so a new kind needs its name at the same
// position. A number out of range gives an empty string, not a null pointer.
const char* dxf_entity_kind_name(std::int32_t kind) {
    static constexpr const char* kNames[kDxfEntityKindCount] = {
        "LINE",   "CIRCLE",  "ARC",       "LWPOLYLINE",    "POLYLINE",  "POINT", "SOLID",
        "TRACE",  "RAY",     "XLINE",     "ELLIPSE",       "SPLINE",    "TEXT",  "MTEXT",
        "LEADER", "MLEADER", "DIMENSION", "ARC_DIMENSION", "TOLERANCE", "HATCH", "MPOLYGON",
        "3DFACE", "MESH",    "INSERT",    "VIEWPORT",      "WIPEOUT",   "MLINE", "ACAD_TABLE"};
    return kind >= 0 && kind < kDxfEntityKindCount ? kNames[kind] : "";
}

// Must run again after a change to the payload, since the stored box does not follow by itself.
void DxfPreviewEntity::compute_bounds() { bounds = bounds_of(payload); }

DxfRgba DxfPreviewEntity::display_color() const {
    // Zero means that no true colour is set, and the index decides. Otherwise the value is read as
    // 0xRRGGBB: 0xFF8000 gives 1.0, about 0.502 and 0. Higher bits are masked off.
    if (true_color != 0) {
        return {static_cast<float>((true_color >> 16) & 0xFF) / 255.0f,
                static_cast<float>((true_color >> 8) & 0xFF) / 255.0f,
                static_cast<float>(true_color & 0xFF) / 255.0f, 1.0f};
    }
    return aci_to_rgb(color);
}

// A new entity list in the block has to be added to this test, or a block that holds nothing else
// would count as empty.
bool DxfPreviewBlock::empty() const {
    return lines.empty() && circles.empty() && arcs.empty() && lwpolylines.empty() &&
           polylines.empty() && points.empty() && solids.empty() && texts.empty() &&
           splines.empty() && leaders.empty() && inserts.empty();
}

std::uint64_t DxfPreview::add_entity(DxfPreviewEntity entity) {
    // Id 0 asks for the next free number; another id is kept as given.
    if (entity.id == 0) entity.id = next_id++;
    entity.compute_bounds();
    entities.push_back(std::move(entity));
    dirty = true;
    ++revision;
    return entities.back().id;
}

void DxfPreview::clear() {
    entities.clear();
    entities.shrink_to_fit();
    layer_names.clear();
    layer_visible.clear();
    layer_colors.clear();
    blocks.clear();
    path.clear();
    dirty = false;
    next_id = 1;
    // Raised, not set back to zero like the rest, so that an index built before the clear sees the
    // change. The camera is left alone; reset() handles it.
    ++revision;
}

void DxfPreview::reset() {
    clear();
    camera = DxfCamera{};
}

void DxfPreview::fit_to_visible_layers() {
    bool any = false;
    float x0 = FLT_MAX, y0 = FLT_MAX, x1 = -FLT_MAX, y1 = -FLT_MAX;
    for (const auto& e : entities) {
        const DxfBounds& b = e.bounds;
        // Skips inverted boxes, which come from entities without points: one of them alone would
        // set any and hand the camera an inverted rectangle. Written as a negation so that NaN
        // fails it too.
        if (!(b.max_x >= b.min_x && b.min_y <= b.max_y) || !finite_box(b)) continue;
        if (!is_layer_visible(e.layer)) continue;
        any = true;
        x0 = std::min(x0, b.min_x);
        y0 = std::min(y0, b.min_y);
        x1 = std::max(x1, b.max_x);
        y1 = std::max(y1, b.max_y);
    }
    if (any) {
        // In double, and clamped to the float range: a drawing that spans nearly all of it
        // would otherwise overflow to an infinite world rectangle. Rounded outward, so that the
        // margin stays where a float step is larger than it.
        const double m =
            0.05 * std::max(static_cast<double>(x1) - x0, static_cast<double>(y1) - y0);
        auto clamped = [](double v) {
            return std::clamp(v, -static_cast<double>(FLT_MAX), static_cast<double>(FLT_MAX));
        };
        camera.world_min_x = float_below(clamped(x0 - m));
        camera.world_min_y = float_below(clamped(y0 - m));
        camera.world_max_x = float_above(clamped(x1 + m));
        camera.world_max_y = float_above(clamped(y1 + m));
    }
    // Runs even when nothing was fitted: the world rectangle then stays as it was, but pan and
    // zoom still go back to neutral.
    camera.pan_x = 0.0f;
    camera.pan_y = 0.0f;
    camera.zoom = 1.0f;
}

void DxfPreview::set_layer_visible(const std::string& layer, bool visible) {
    // Needs no new revision, because DxfDrawIndex::refresh reads the visibility on every call.
    layer_visible[layer] = visible;
}

bool DxfPreview::is_layer_visible(const std::string& layer) const {
    const auto it = layer_visible.find(layer);
    // A layer that was never set counts as visible.
    return it == layer_visible.end() || it->second;
}

std::int16_t DxfPreview::layer_color(const std::string& layer) const {
    const auto it = layer_colors.find(layer);
    // An unlisted layer gets 7, the white or black foreground colour.
    return it == layer_colors.end() ? std::int16_t{7} : it->second;
}

DxfLoadResult DxfPreview::load_and_fit(const std::string& file_path) {
    DxfLoadResult result = load_dxf_preview(file_path, *this);
    // After a failed load the camera is not refitted.
    if (result.ok) fit_to_visible_layers();
    return result;
}

void DxfDrawIndex::refresh(const DxfPreview& preview) {
    // The size check also catches entities added or removed directly in the vector. An entity
    // edited in place changes neither value, so such an edit must raise the revision itself.
    if (revision != preview.revision || bounds.size() != preview.entities.size()) rebuild(preview);
    visible.resize(layer_names.size());
    for (std::size_t i = 0; i < layer_names.size(); ++i) {
        visible[i] = preview.is_layer_visible(layer_names[i]) ? 1 : 0;
    }
}

// Entry i of bounds, layer and kind belongs to preview.entities[i], so the three must be filled
// together and in that order. The visible flags are left to refresh, which sizes them by the new
// layer_names.
void DxfDrawIndex::rebuild(const DxfPreview& preview) {
    bounds.clear();
    layer.clear();
    kind.clear();
    layer_names.clear();
    inserts.clear();
    const std::size_t n = preview.entities.size();
    bounds.reserve(n);
    layer.reserve(n);
    kind.reserve(n);
    std::unordered_map<std::string, std::uint32_t> ids;
    for (std::size_t i = 0; i < n; ++i) {
        const DxfPreviewEntity& e = preview.entities[i];
        // The number offered is the position the name will take in layer_names, so it must be read
        // before the push. Layers A, B, A give the numbers 0, 1, 0 and the names A, B.
        auto [it, fresh] = ids.try_emplace(e.layer, static_cast<std::uint32_t>(layer_names.size()));
        if (fresh) layer_names.push_back(e.layer);
        bounds.push_back(e.bounds);
        layer.push_back(it->second);
        kind.push_back(e.kind);
        if (e.kind == kDxfInsert) inserts.push_back(static_cast<std::uint32_t>(i));
    }
    revision = preview.revision;
}

DxfRgba aci_to_rgb(std::int16_t index) {
    if (index < 0) return {1.0f, 1.0f, 1.0f, 1.0f};
    // Numbers beyond the table, such as 256, which DXF uses for "by layer", come out as index 7,
    // white; negative ones are white as well.
    if (index > 255) index = 7;
    const auto* c = palette().rgb[index];
    return {c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, 1.0f};
}

DxfRgba aci_display_color(std::int16_t index, bool dark_background) {
    // Index 7 is the one colour that depends on the background, so that it stays readable;
    // aci_to_rgb alone gives white for it.
    if (index == 7) return dark_background ? DxfRgba{1, 1, 1, 1} : DxfRgba{0, 0, 0, 1};
    return aci_to_rgb(index);
}

}  // namespace tarsk::import

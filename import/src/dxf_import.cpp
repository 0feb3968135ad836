#include "tarsk/import/dxf_import.hpp"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <exception>
#include <filesystem>
#include <limits>
#include <map>
#include <numbers>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <variant>

#include "contour_fitting.hpp"
#include "contour_nesting.hpp"
#include "curve_flattening.hpp"
#include "dravik/curve_parsers.hpp"
#include "dravik/insert_face_entities.hpp"
#include "dravik/polyline_parsers.hpp"
#include "dravik/reader.hpp"
#include "dravik/tokenizer.hpp"
#include "nesting_envelope.hpp"
#include "tarsk/import/outline_chaining.hpp"
#include "tarsk/kernel.hpp"
#include "tarsk/primitives.hpp"

namespace tarsk::import {

using tarsk::BulgeVertex;
using tarsk::Vec2;
using tarsk::import::detail::Affine;
using tarsk::import::detail::assign_parents;
using tarsk::import::detail::Contour;
using tarsk::import::detail::flatten_ellipse;
using tarsk::import::detail::flatten_spline;

namespace {

constexpr double kDegToRad = std::numbers::pi / 180.0;

std::int32_t saturate_count(std::size_t n) {
    return n > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())
               ? std::numeric_limits<std::int32_t>::max()
               : static_cast<std::int32_t>(n);
}

// Points that flatten_bulge_polyline would produce, from the same step rule, so that a huge
// polyline full of arcs is rejected before it is flattened.
std::size_t flattened_point_estimate(const std::vector<BulgeVertex>& v, bool closed,
                                     double tolerance) {
    const std::size_t n = v.size();
    std::size_t total = n;
    const std::size_t segments = closed ? n : (n == 0 ? 0 : n - 1);
    for (std::size_t i = 0; i < segments && total <= kMaxOutlinePoints; ++i) {
        const BulgeVertex& a = v[i];
        const BulgeVertex& b = v[(i + 1) % n];
        if (!(std::fabs(a.bulge) >= 1e-10)) continue;
        const double chord = std::hypot(b.x - a.x, b.y - a.y);
        if (!(chord >= 1e-10)) continue;
        const double sweep = 4.0 * std::atan(std::fabs(a.bulge));
        const double r = chord / (2.0 * std::sin(sweep / 2.0));
        std::size_t count = 1;
        if (tolerance < r) {
            const double step = 2.0 * std::acos(1.0 - tolerance / r);
            const double raw = std::ceil(sweep / step);
            count = !(raw < 360.0) ? 360 : (raw < 1.0 ? 1 : static_cast<std::size_t>(raw));
        }
        total += count;
    }
    return total;
}

// $INSUNITS from the HEADER section, 0 when the drawing has none. The header is the first
// section of a drawing; the scan stops at the first other section.
std::int32_t read_insunits(const Dravik::Reader& reader) {
    const std::uint64_t offset = reader.DataOffset();
    if (reader.Size() < offset) return 0;
    Dravik::Tokenizer tokens(reader.Data() + offset, reader.Data() + reader.Size(),
                             reader.IsBinary() ? 1 : 0, reader.CodeWidth());
    Dravik::Token token;
    bool in_header = false;
    bool want_name = false;
    bool want_value = false;
    while (tokens.Next(token)) {
        if (want_name) {
            want_name = false;
            if (token.code == 2 && token.value == "HEADER") {
                in_header = true;
                continue;
            }
            return 0;
        }
        if (token.code == 0) {
            if (in_header) return 0;  // ENDSEC of the header
            if (token.value == "SECTION")
                want_name = true;
            else if (token.value == "EOF")
                return 0;
            continue;
        }
        if (!in_header) continue;
        if (want_value) {
            if (token.code == 70) return tokens.ValueAsInt32();
            want_value = false;
        }
        if (token.code == 9) want_value = token.value == "$INSUNITS";
    }
    return 0;
}

bool is_convex_ring(const std::vector<Vec2>& ring) {
    const std::size_t n = ring.size();
    if (n < 3) return false;
    int sign = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const Vec2& p = ring[i];
        const Vec2& q = ring[(i + 1) % n];
        const Vec2& r = ring[(i + 2) % n];
        const double cross = (q.x - p.x) * (r.y - q.y) - (q.y - p.y) * (r.x - q.x);
        if (std::fabs(cross) <= 1e-10) continue;
        const int s = cross > 0 ? 1 : -1;
        if (sign == 0)
            sign = s;
        else if (s != sign)
            return false;
    }
    return true;
}

// Geometry gathered from the drawing before outlines are made, in drawing units of model
// space (block references already placed).
struct PendingCircle {
    Vec2 centre;
    double radius = 0.0;
    std::string layer;
};
struct PendingPolyline {
    std::vector<BulgeVertex> vertices;
    bool closed = false;
    std::string layer;
};
struct PendingRing {
    std::vector<Vec2> points;
    std::string layer;
    bool counted = false;  // already counted as a closed outline
};

using BlockItem = std::variant<Dravik::LineEntity, Dravik::ArcEntity, Dravik::CircleEntity,
                               Dravik::LwPolylineEntity, Dravik::PolylineEntity,
                               Dravik::EllipseEntity, Dravik::SplineEntity, Dravik::InsertEntity>;
using BlockItems = std::vector<BlockItem>;

constexpr int kMaxInsertDepth = 16;
constexpr std::int64_t kMaxInsertCopies = 10'000;        // columns x rows of one INSERT
constexpr std::uint64_t kMaxPlacedEntities = 1'000'000;  // block entities placed in all
// Points of all outlines of one drawing; a hostile file would otherwise fill the memory.
constexpr std::size_t kMaxDrawingPoints = 20'000'000;

// The mirror that an extrusion towards -Z applies to object coordinates (the arbitrary-axis
// rule gives x -> -x for that direction).
const Affine kMirrorX{-1, 0, 0, 1, 0, 0};

class Converter {
  public:
    Converter(const std::string& path, const DxfImportOptions& options, DxfImportResult& result)
        : path_(path), options_(options), result_(result) {}

    // Reads the file at the path given to the constructor.
    void run() { convert(Dravik::Reader::Open(path_)); }
    // Reads a drawing held in memory; the constructor's path only names it.
    void run_memory(std::string bytes) { convert(Dravik::Reader::OpenMemory(std::move(bytes))); }

  private:
    void convert(Dravik::Reader reader) {
        if (!reader.IsOpen()) {
            result_.error = "Failed to open DXF file: " + path_;
            return;
        }
        reader.BuildIndex();
        reader_ = &reader;
        const std::uint64_t count = reader.EntityCount();
        result_.entity_count = count > std::numeric_limits<std::uint32_t>::max()
                                   ? std::numeric_limits<std::uint32_t>::max()
                                   : static_cast<std::uint32_t>(count);
        const std::int32_t units = read_insunits(reader);
        result_.unitless = !insunits_is_length(units);
        if (options_.use_drawing_units) result_.unit_scale = insunits_to_millimetres(units);
        scale_ = options_.scale * result_.unit_scale;
        // The tolerance is meant in the millimetres of the result; flattening works in
        // drawing units.
        tolerance_ = options_.chord_tolerance / result_.unit_scale;
        // Curves that keep no arc form of their own (ellipses, circles and arcs stretched by a
        // block reference) are cut along their flattening points: those lie as close to the
        // curve as the cutting outline's fit, not merely within the chord tolerance.
        curve_tolerance_ = tolerance_;
        const double fit = import_detail::kContourFitTolerance / scale_;
        if (fit > 0.0 && fit < curve_tolerance_) curve_tolerance_ = fit;

        const Affine model;
        for_each<Dravik::CircleEntity>("CIRCLE", Dravik::ParseCircleEntity,
                                       [&](const auto* c) { add_circle(c, model, {}); });
        for_each<Dravik::LineEntity>("LINE", Dravik::ParseLineEntity,
                                     [&](const auto* l) { add_line(l, model, {}); });
        for_each<Dravik::ArcEntity>("ARC", Dravik::ParseArcEntity,
                                    [&](const auto* a) { add_arc(a, model, {}); });
        const auto lw = reader.GetEntitiesByType("LWPOLYLINE");
        result_.lwpolyline_count = static_cast<std::uint32_t>(
            std::min<std::size_t>(lw.size(), std::numeric_limits<std::uint32_t>::max()));
        for_each<Dravik::LwPolylineEntity>("LWPOLYLINE", Dravik::ParseLwPolylineEntity,
                                           [&](const auto* p) { add_lwpolyline(p, model, {}); });
        if (options_.extended_entities) {
            for_each<Dravik::PolylineEntity>("POLYLINE", Dravik::ParsePolylineEntity,
                                             [&](const auto* p) { add_polyline(p, model, {}); });
            for_each<Dravik::EllipseEntity>("ELLIPSE", Dravik::ParseEllipseEntity,
                                            [&](const auto* e) { add_ellipse(e, model, {}); });
            for_each<Dravik::SplineEntity>("SPLINE", Dravik::ParseSplineEntity,
                                           [&](const auto* s) { add_spline(s, model, {}); });
            for_each<Dravik::InsertEntity>("INSERT", Dravik::ParseInsertEntity,
                                           [&](const auto* i) { add_insert(i, model, {}, 0); });
        }

        make_circle_contours();
        make_loop_contours();
        make_polyline_contours();
        for (PendingRing& r : rings_) {
            scale_points(r.points);
            std::vector<BulgeVertex> bulges;
            bulges.reserve(r.points.size());
            for (const Vec2& p : r.points) bulges.push_back({p.x, p.y, 0.0});
            add_ring(std::move(r.points), r.layer, fitted(bulges), !r.counted);
        }
        result_.open_chain_count += result_.open_polyline_count;
        drop_duplicate_contours();
        assign_parents(contours_);
        make_shapes();
        result_.ok = true;
    }

    // ------------------------------------------------------------ gathering

    template <class Record, class Parse, class Use>
    void for_each(std::string_view type, Parse parse, Use use) {
        for (std::uint64_t entry : reader_->GetEntitiesByType(type)) {
            Dravik::Tokenizer tokens = reader_->OpenEntity(entry);
            const auto parsed = parse(tokens);
            // A title block or sheet frame of the paper-space layout is no part.
            if (parsed.record && parsed.record->common.paper_space) {
                ++result_.paper_space_count;
                continue;
            }
            use(parsed.record ? &*parsed.record : static_cast<const Record*>(nullptr));
        }
    }

    bool layer_skipped(const std::string& layer) const {
        return (!options_.layer_filter.empty() || options_.filter_unnamed_layer) &&
               layer != options_.layer_filter;
    }

    // Entities on layer 0 inside a block take the layer of the reference that places them
    // (all of them do when the options say so, also that of a reference without a layer name).
    std::string resolve_layer(const std::string& own, const std::string& inherited) const {
        const bool take = own == "0" || options_.contents_on_reference_layer;
        const bool inherit =
            !inherited.empty() || (options_.contents_on_reference_layer && reference_depth_ > 0);
        return take && inherit ? inherited : own;
    }

    // The entity's object coordinates to drawing units of model space.
    Affine placement(const Affine& t, const Dravik::Point3& extrusion) const {
        return options_.extended_entities && mirrored_extrusion(extrusion) ? t.after(kMirrorX) : t;
    }

    void add_points_as_segments(const std::vector<Vec2>& pts, const std::string& layer) {
        spend_points(pts.size());
        for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
            ContourSegment s;
            s.start = pts[i];
            s.end = pts[i + 1];
            if (!tarsk::is_finite(s.start) || !tarsk::is_finite(s.end)) return;
            if (s.start == s.end) continue;
            s.layer = layer;
            segments_[layer].push_back(std::move(s));
        }
    }

    void add_circle(const Dravik::CircleEntity* c, const Affine& t, const std::string& inherited) {
        if (c == nullptr || !is_valid_circle(*c)) {
            ++result_.invalid_count;
            return;
        }
        const std::string layer = resolve_layer(c->common.layer, inherited);
        if (layer_skipped(layer)) {
            ++result_.skipped_layer_count;
            return;
        }
        const Affine place = placement(t, c->extrusion);
        if (place.is_identity()) {
            circles_.push_back({{c->centre.x, c->centre.y}, c->radius, layer});
            return;
        }
        double s = 1.0;
        if (place.is_similarity(s)) {
            circles_.push_back({place.apply({c->centre.x, c->centre.y}), c->radius * s, layer});
            return;
        }
        // Stretched unevenly, a circle becomes an ellipse: kept as a flat ring.
        std::vector<Vec2> ring = tessellate_circle(c->centre.x, c->centre.y, c->radius,
                                                   curve_tolerance_ / place.max_stretch());
        spend_points(ring.size());
        for (Vec2& p : ring) p = place.apply(p);
        rings_.push_back({std::move(ring), layer, false});
    }

    void add_line(const Dravik::LineEntity* l, const Affine& t, const std::string& inherited) {
        if (l == nullptr || !is_valid_line(*l)) return;
        ContourSegment s;
        s.start = t.apply({l->start.x, l->start.y});
        s.end = t.apply({l->end.x, l->end.y});
        if (!tarsk::is_finite(s.start) || !tarsk::is_finite(s.end)) return;
        s.layer = resolve_layer(l->common.layer, inherited);
        segments_[s.layer].push_back(std::move(s));
    }

    void add_arc(const Dravik::ArcEntity* a, const Affine& t, const std::string& inherited) {
        if (a == nullptr || !is_valid_arc(*a)) return;
        ContourSegment s;
        s.is_arc = true;
        s.center = {a->centre.x, a->centre.y};
        s.radius = a->radius;
        s.start_angle = a->start_angle * kDegToRad;
        s.end_angle = a->end_angle * kDegToRad;
        s.ccw = true;
        s.layer = resolve_layer(a->common.layer, inherited);
        const Affine place = placement(t, a->extrusion);
        double k = 1.0;
        if (!place.is_identity()) {
            if (!place.is_similarity(k)) {
                std::vector<Vec2> pts{
                    s.center + Vec2{std::cos(s.start_angle), std::sin(s.start_angle)} * s.radius};
                for (const Vec2& p : tessellate_arc(s, curve_tolerance_ / place.max_stretch())) {
                    pts.push_back(p);
                }
                for (Vec2& p : pts) p = place.apply(p);
                add_points_as_segments(pts, s.layer);
                return;
            }
            auto direction = [&place](double angle) {
                const Vec2 v = place.linear({std::cos(angle), std::sin(angle)});
                return std::atan2(v.y, v.x);
            };
            const double a0 = direction(s.start_angle);
            const double a1 = direction(s.end_angle);
            // A mirror turns the arc round; it stays counter-clockwise between swapped ends.
            s.start_angle = place.det() > 0.0 ? a0 : a1;
            s.end_angle = place.det() > 0.0 ? a1 : a0;
            s.center = place.apply(s.center);
            s.radius *= k;
        }
        s.start = s.center + Vec2{std::cos(s.start_angle), std::sin(s.start_angle)} * s.radius;
        s.end = s.center + Vec2{std::cos(s.end_angle), std::sin(s.end_angle)} * s.radius;
        // A centre and radius near the double limit can put the end points at infinity.
        if (!tarsk::is_finite(s.start) || !tarsk::is_finite(s.end)) return;
        segments_[s.layer].push_back(std::move(s));
    }

    // The checks and counters both polyline kinds share, then the outline is kept.
    void add_bulge_polyline(std::vector<BulgeVertex> vertices, bool closed,
                            const std::string& layer, const Affine& place) {
        // Many programs close a polyline by repeating its first vertex instead of setting the
        // flag (and a file may omit group 70 altogether): such a polyline is closed. Three
        // vertices do when arcs lead there and back (a round hole as two half circles); a
        // straight line drawn there and back encloses nothing.
        const bool encloses =
            vertices.size() >= 4 ||
            (vertices.size() == 3 && (vertices[0].bulge != 0.0 || vertices[1].bulge != 0.0));
        if (!closed && encloses &&
            same_point({vertices.front().x, vertices.front().y},
                       {vertices.back().x, vertices.back().y})) {
            vertices.pop_back();
            closed = true;
        }
        if (closed) {
            ++result_.closed_count;
        } else {
            ++result_.open_polyline_count;
            if (options_.skip_open_polylines) return;
        }
        if (layer_skipped(layer)) {
            ++result_.skipped_layer_count;
            return;
        }
        double k = 1.0;
        if (place.is_identity()) {
            polylines_.push_back({std::move(vertices), closed, layer});
        } else if (place.is_similarity(k)) {
            const double turn = place.det() > 0.0 ? 1.0 : -1.0;
            for (BulgeVertex& v : vertices) {
                const Vec2 p = place.apply({v.x, v.y});
                v = {p.x, p.y, v.bulge * turn};
            }
            polylines_.push_back({std::move(vertices), closed, layer});
        } else {
            const double tolerance = curve_tolerance_ / place.max_stretch();
            if (flattened_point_estimate(vertices, closed, tolerance) > kMaxOutlinePoints) {
                ++result_.invalid_count;
                return;
            }
            std::vector<Vec2> ring = tarsk::flatten_bulge_polyline(vertices, closed, tolerance);
            spend_points(ring.size());
            for (Vec2& p : ring) p = place.apply(p);
            rings_.push_back({std::move(ring), layer, true});
        }
    }

    void add_lwpolyline(const Dravik::LwPolylineEntity* p, const Affine& t,
                        const std::string& inherited) {
        if (p == nullptr || !is_valid_lwpolyline(*p)) {
            ++result_.invalid_count;
            return;
        }
        add_bulge_polyline(lwpolyline_bulge_vertices(p->vertices), p->closed,
                           resolve_layer(p->common.layer, inherited), placement(t, p->extrusion));
    }

    void add_polyline(const Dravik::PolylineEntity* p, const Affine& t,
                      const std::string& inherited) {
        // Polygon meshes and polyface meshes bound no flat part.
        if (p == nullptr || (p->flags & (16 | 64)) != 0) return;
        // A 3D polyline (world coordinates, no arcs) is an outline when it lies flat, as
        // programs that work in 3D write flat parts; one that leaves its plane bounds none.
        const bool three_d = (p->flags & 8) != 0;
        std::vector<BulgeVertex> vertices;
        double plane_z = 0.0;
        for (const auto& v : p->vertices) {
            if ((v.flags & 16) != 0) continue;  // spline frame control point, not on the curve
            if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.bulge) ||
                (three_d && !std::isfinite(v.z))) {
                ++result_.invalid_count;
                return;
            }
            if (vertices.empty()) plane_z = v.z;
            if (three_d && !(std::fabs(v.z - plane_z) <= 1e-6)) return;
            vertices.push_back({v.x, v.y, three_d ? 0.0 : v.bulge});
        }
        if (vertices.size() < 2) {
            ++result_.invalid_count;
            return;
        }
        add_bulge_polyline(std::move(vertices), (p->flags & 1) != 0,
                           resolve_layer(p->common.layer, inherited),
                           three_d ? t : placement(t, p->extrusion));
    }

    void add_ellipse(const Dravik::EllipseEntity* e, const Affine& t,
                     const std::string& inherited) {
        if (e == nullptr) return;
        const std::string layer = resolve_layer(e->common.layer, inherited);
        if (layer_skipped(layer)) {
            ++result_.skipped_layer_count;
            return;
        }
        bool closed = false;
        std::vector<Vec2> pts = flatten_ellipse(*e, curve_tolerance_ / t.max_stretch(), closed);
        if (pts.empty()) {
            ++result_.invalid_count;
            return;
        }
        spend_points(pts.size());
        for (Vec2& p : pts) p = t.apply(p);
        if (closed) {
            rings_.push_back({std::move(pts), layer, false});
        } else {
            add_points_as_segments(pts, layer);
        }
    }

    void add_spline(const Dravik::SplineEntity* s, const Affine& t, const std::string& inherited) {
        if (s == nullptr) return;
        const std::string layer = resolve_layer(s->common.layer, inherited);
        if (layer_skipped(layer)) {
            ++result_.skipped_layer_count;
            return;
        }
        std::vector<Vec2> pts = flatten_spline(*s, curve_tolerance_ / t.max_stretch());
        if (pts.size() < 2) {
            ++result_.invalid_count;
            return;
        }
        spend_points(pts.size());
        for (Vec2& p : pts) p = t.apply(p);
        if (pts.size() >= 4 && same_point(pts.front(), pts.back())) {
            pts.pop_back();
            rings_.push_back({std::move(pts), layer, false});
        } else {
            add_points_as_segments(pts, layer);
        }
    }

    const BlockItems& block_items(const std::string& name) {
        auto found = blocks_.find(name);
        if (found != blocks_.end()) return found->second;
        BlockItems& items = blocks_[name];
        const auto block = reader_->GetBlock(name);
        if (!block || block->body_length == 0) return items;
        Dravik::Tokenizer tokens = reader_->OpenBlockEntities(name);
        std::string_view type = tokens.NextEntityName();
        while (!type.empty()) {
            if (type == "LINE")
                type = keep(items, Dravik::ParseLineEntity(tokens));
            else if (type == "ARC")
                type = keep(items, Dravik::ParseArcEntity(tokens));
            else if (type == "CIRCLE")
                type = keep(items, Dravik::ParseCircleEntity(tokens));
            else if (type == "LWPOLYLINE")
                type = keep(items, Dravik::ParseLwPolylineEntity(tokens));
            else if (type == "POLYLINE")
                type = keep(items, Dravik::ParsePolylineEntity(tokens));
            else if (type == "ELLIPSE")
                type = keep(items, Dravik::ParseEllipseEntity(tokens));
            else if (type == "SPLINE")
                type = keep(items, Dravik::ParseSplineEntity(tokens));
            else if (type == "INSERT")
                type = keep(items, Dravik::ParseInsertEntity(tokens));
            else
                type = Dravik::SkipEntity(tokens);
        }
        return items;
    }

    template <class Record>
    static std::string_view keep(BlockItems& items, Dravik::EntityParseResult<Record>&& parsed) {
        if (parsed.record) items.emplace_back(std::move(*parsed.record));
        return parsed.next_type;
    }

    void add_insert(const Dravik::InsertEntity* ins, const Affine& t, const std::string& inherited,
                    int depth) {
        if (ins == nullptr) return;
        // Deeper nesting than any drawing needs is a reference cycle or a hostile file.
        if (depth >= kMaxInsertDepth) {
            ++result_.invalid_count;
            return;
        }
        const std::int64_t columns = std::max<std::int64_t>(ins->column_count, 1);
        const std::int64_t rows = std::max<std::int64_t>(ins->row_count, 1);
        if (columns * rows > kMaxInsertCopies || !std::isfinite(ins->x_scale) ||
            !std::isfinite(ins->y_scale) || ins->x_scale == 0.0 || ins->y_scale == 0.0 ||
            !std::isfinite(ins->rotation) || !std::isfinite(ins->column_spacing) ||
            !std::isfinite(ins->row_spacing)) {
            ++result_.invalid_count;
            return;
        }
        const BlockItems& items = block_items(ins->block_name);
        if (items.empty()) return;
        const auto block = reader_->GetBlock(ins->block_name);
        const Dravik::Point3 base = block ? block->base_point : Dravik::Point3{};
        const std::string layer = resolve_layer(ins->common.layer, inherited);
        // What the block holds is placed inside this reference.
        struct Inside {
            int& depth;
            explicit Inside(int& d) : depth(d) { ++depth; }
            ~Inside() { --depth; }
        } inside(reference_depth_);
        const double rotation = ins->rotation * kDegToRad;
        const Affine turn = Affine::rotation(rotation);
        for (std::int64_t row = 0; row < rows; ++row) {
            for (std::int64_t column = 0; column < columns; ++column) {
                const Vec2 cell = turn.linear({static_cast<double>(column) * ins->column_spacing,
                                               static_cast<double>(row) * ins->row_spacing});
                Affine local = Affine::translation(ins->insertion_point.x + cell.x,
                                                   ins->insertion_point.y + cell.y)
                                   .after(turn)
                                   .after(Affine::scaling(ins->x_scale, ins->y_scale))
                                   .after(Affine::translation(-base.x, -base.y));
                const Affine place = placement(t, ins->extrusion).after(local);
                if (!place.finite()) {
                    ++result_.invalid_count;
                    return;
                }
                for (const BlockItem& item : items) {
                    if (++placed_ > kMaxPlacedEntities) {
                        throw std::runtime_error(
                            "block references place more than 1,000,000 entities");
                    }
                    std::visit([&](const auto& r) { place_item(r, place, layer, depth); }, item);
                }
            }
        }
    }

    void place_item(const Dravik::LineEntity& r, const Affine& t, const std::string& l, int) {
        add_line(&r, t, l);
    }
    void place_item(const Dravik::ArcEntity& r, const Affine& t, const std::string& l, int) {
        add_arc(&r, t, l);
    }
    void place_item(const Dravik::CircleEntity& r, const Affine& t, const std::string& l, int) {
        add_circle(&r, t, l);
    }
    void place_item(const Dravik::LwPolylineEntity& r, const Affine& t, const std::string& l, int) {
        add_lwpolyline(&r, t, l);
    }
    void place_item(const Dravik::PolylineEntity& r, const Affine& t, const std::string& l, int) {
        add_polyline(&r, t, l);
    }
    void place_item(const Dravik::EllipseEntity& r, const Affine& t, const std::string& l, int) {
        add_ellipse(&r, t, l);
    }
    void place_item(const Dravik::SplineEntity& r, const Affine& t, const std::string& l, int) {
        add_spline(&r, t, l);
    }
    void place_item(const Dravik::InsertEntity& r, const Affine& t, const std::string& l,
                    int depth) {
        add_insert(&r, t, l, depth + 1);
    }

    // ------------------------------------------------------------ outlines

    void spend_points(std::size_t n) {
        points_ += n;
        if (points_ > kMaxDrawingPoints) {
            throw std::runtime_error(
                "the outlines of the drawing have more than 20,000,000 points");
        }
    }

    void scale_points(std::vector<Vec2>& points) const {
        if (scale_ == 1.0) return;
        for (Vec2& p : points) p *= scale_;
    }

    // The arc outline of a contour with the flattening points of its curves (and curves drawn
    // as many short lines) fitted with lines and arcs, in millimetres: the cut follows the
    // drawing within the fit tolerance with a fraction of the moves.
    static std::vector<BulgeVertex> fitted(const std::vector<BulgeVertex>& outline) {
        return import_detail::fit_straight_runs(outline, import_detail::kContourFitTolerance);
    }

    // The checks every flattened outline shares; adds the contour or counts why not.
    void add_ring(std::vector<Vec2> points, const std::string& layer,
                  std::vector<BulgeVertex> bulges, bool count_closed) {
        if (points.size() < 3 || !tarsk::is_finite(points)) {
            ++result_.invalid_count;
            return;
        }
        const double signed_area = loop_signed_area(points);
        if (!std::isfinite(signed_area)) {
            ++result_.invalid_count;
            return;
        }
        if (options_.min_area > std::fabs(signed_area)) {
            ++result_.too_small_count;
            return;
        }
        if (options_.ccw_outers && signed_area < 0.0) std::reverse(points.begin(), points.end());
        spend_points(points.size());
        Contour c;
        c.layer = layer;
        c.area = std::fabs(signed_area);
        c.bbox = points_bounds(points);
        c.probe = interior_point(points);
        c.points = std::move(points);
        c.bulges = std::move(bulges);
        contours_.push_back(std::move(c));
        if (count_closed) ++result_.closed_count;
    }

    void make_circle_contours() {
        for (const PendingCircle& circle : circles_) {
            const double cx = circle.centre.x * scale_;
            const double cy = circle.centre.y * scale_;
            const double r = circle.radius * scale_;
            const double area = std::numbers::pi * r * r;
            if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(area) || !(r > 0.0)) {
                ++result_.invalid_count;
                continue;
            }
            if (options_.min_area > area) {
                ++result_.too_small_count;
                continue;
            }
            Contour c;
            c.points = tessellate_circle(cx, cy, r, tolerance_ * scale_);
            spend_points(c.points.size());
            if (!tarsk::is_finite(c.points)) {
                ++result_.invalid_count;
                continue;
            }
            c.layer = circle.layer;
            c.area = area;
            c.bbox = {cx - r, cy - r, cx + r, cy + r};
            c.probe = {cx, cy};
            c.bulges = {{cx, cy + r, 1.0}, {cx, cy - r, 1.0}};
            contours_.push_back(std::move(c));
            ++result_.closed_count;
        }
    }

    void make_loop_contours() {
        for (auto& [layer, segments] : segments_) {
            if (layer_skipped(layer)) {
                result_.skipped_layer_count += saturate_count(segments.size());
                continue;
            }
            // The copies of segments drawn twice stay at hand as spares: two parts drawn
            // touching along an edge both draw that edge, and the part whose copy was taken
            // for a repeat closes with it.
            const std::size_t repeats = order_repeats_last(segments);
            const std::size_t unique = segments.size() - repeats;
            std::size_t open_chains = 0;
            std::size_t spares_used = 0;
            std::vector<ContourLoop> loops =
                chain_segments_into_loops(segments, &open_chains, unique, &spares_used);
            // An edge closed with its own copy (it was left over by a chain that went round
            // both touching parts) bounds nothing.
            std::erase_if(loops, [&](const ContourLoop& loop) {
                if (loop.size() != 2 || !same_path(loop[0], loop[1])) return false;
                --spares_used;
                ++open_chains;
                return true;
            });
            result_.duplicate_count += saturate_count(repeats - spares_used);
            result_.open_chain_count += saturate_count(open_chains);
            for (const ContourLoop& loop : loops) {
                std::vector<Vec2> points = loop_to_points(loop, tolerance_);
                scale_points(points);
                add_ring(std::move(points), layer, fitted(segments_to_bulge_contour(loop, scale_)),
                         true);
            }
        }
    }

    void make_polyline_contours() {
        for (PendingPolyline& p : polylines_) {
            if (flattened_point_estimate(p.vertices, p.closed, tolerance_) > kMaxOutlinePoints) {
                ++result_.invalid_count;
                continue;
            }
            std::vector<Vec2> points =
                tarsk::flatten_bulge_polyline(p.vertices, p.closed, tolerance_);
            scale_points(points);
            for (BulgeVertex& v : p.vertices) {
                v.x *= scale_;
                v.y *= scale_;
            }
            // The closed flag was counted when the polyline was read.
            add_ring(std::move(points), p.layer, fitted(p.vertices), false);
        }
    }

    void make_shapes() {
        const std::string file_name = std::filesystem::path(path_).filename().string();
        for (const Contour& c : contours_) {
            // Outlines nested an even number of levels deep are parts (an island inside a
            // hole is a part of its own); the odd levels are their holes.
            if (c.depth % 2 != 0) continue;
            ImportedShape shape;
            std::vector<std::vector<Vec2>> hole_rings;
            shape.area = c.area;
            for (int h : c.holes) {
                const Contour& hole = contours_[h];
                std::vector<Vec2> ring = hole.points;
                if (loop_signed_area(ring) > 0.0) std::reverse(ring.begin(), ring.end());
                hole_rings.push_back(std::move(ring));
                // The bulge outline's own orientation decides: the points of a loop may have
                // been turned round while its bulges kept the direction it was chained in.
                std::vector<BulgeVertex> bulges = hole.bulges;
                if (bulge_signed_area(bulges) > 0.0) bulges = reverse_bulge_outline(bulges);
                shape.contour.holes.push_back(std::move(bulges));
                shape.area -= hole.area;
            }
            shape.convex = hole_rings.empty() && is_convex_ring(c.points);
            shape.polygon = hole_rings.empty() ? tarsk::Polygon(c.points)
                                               : tarsk::Polygon(c.points, std::move(hole_rings));
            shape.name = file_name + "#" + std::to_string(result_.shapes.size());
            shape.source = path_;
            shape.layer = c.layer;
            shape.bbox = tarsk::BBox(c.bbox[0], c.bbox[1], c.bbox[2], c.bbox[3]);
            shape.vertex_count = static_cast<std::uint32_t>(c.points.size());
            shape.contour.outer = c.bulges;
            // Arc-aware area: a clockwise two-vertex circle has no chord area but must turn.
            if (bulge_signed_area(shape.contour.outer) < 0.0) {
                shape.contour.outer = reverse_bulge_outline(shape.contour.outer);
            }
            nest_with_envelope(shape, loop_signed_area(c.points) < 0.0);
            shape.unitless = result_.unitless;
            shape.invalid_reason = invalid_reason(c, shape);
            result_.shapes.push_back(std::move(shape));
            ++result_.shape_count;
        }
    }

    // Two segments along one path: same ends either way round, and for arcs the same arc.
    // Two arcs between the same ends are one arc only when they run the same way round
    // between them: an arc and its complement (a circle drawn as two halves) share ends too.
    static bool same_path(const ContourSegment& a, const ContourSegment& b) {
        const bool forward = same_point(a.start, b.start) && same_point(a.end, b.end);
        const bool backward = same_point(a.start, b.end) && same_point(a.end, b.start);
        if (a.is_arc != b.is_arc) return false;
        if (!a.is_arc) return forward || backward;
        if (!same_point(a.center, b.center) || !(std::fabs(a.radius - b.radius) < 1e-3))
            return false;
        return (forward && a.ccw == b.ccw) || (backward && a.ccw != b.ccw);
    }

    // A line or arc drawn twice over itself would let the chaining run round the outline
    // twice: the later copy is moved behind the others (in their order), and the number of
    // copies moved is returned.
    static std::size_t order_repeats_last(std::vector<ContourSegment>& segments) {
        const std::size_t n = segments.size();
        if (n < 2) return 0;
        auto low = [](const ContourSegment& s) { return std::min(s.start.x, s.end.x); };
        std::vector<std::size_t> order(n);
        for (std::size_t i = 0; i < n; ++i) order[i] = i;
        std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            const double la = low(segments[a]);
            const double lb = low(segments[b]);
            return la < lb || (la == lb && a < b);
        });
        std::vector<char> dropped(n, 0);
        for (std::size_t oi = 0; oi < n; ++oi) {
            const std::size_t i = order[oi];
            if (dropped[i]) continue;
            for (std::size_t oj = oi + 1; oj < n; ++oj) {
                const std::size_t j = order[oj];
                if (low(segments[j]) > low(segments[i]) + 1e-3) break;
                if (!dropped[j] && same_path(segments[std::min(i, j)], segments[std::max(i, j)])) {
                    dropped[std::max(i, j)] = 1;
                    if (dropped[i]) break;
                }
            }
        }
        std::vector<ContourSegment> ordered;
        ordered.reserve(n);
        for (std::size_t i = 0; i < n; ++i)
            if (!dropped[i]) ordered.push_back(std::move(segments[i]));
        const std::size_t unique = ordered.size();
        for (std::size_t i = 0; i < n; ++i)
            if (dropped[i]) ordered.push_back(std::move(segments[i]));
        segments = std::move(ordered);
        return n - unique;
    }

    // An outline drawn twice (a common slip in shop drawings) would become a part whose hole
    // is its own outer ring: of two outlines with the same box and area within the chord
    // tolerance whose points lie on each other, the later one is dropped.
    void drop_duplicate_contours() {
        const std::size_t n = contours_.size();
        if (n < 2) return;
        const double tol = std::max(options_.chord_tolerance, 1e-6);
        std::vector<std::size_t> order(n);
        for (std::size_t i = 0; i < n; ++i) order[i] = i;
        std::sort(order.begin(), order.end(), [this](std::size_t a, std::size_t b) {
            return contours_[a].bbox[0] < contours_[b].bbox[0] ||
                   (contours_[a].bbox[0] == contours_[b].bbox[0] && a < b);
        });
        std::vector<char> dropped(n, 0);
        for (std::size_t oi = 0; oi < n; ++oi) {
            const std::size_t i = order[oi];
            if (dropped[i]) continue;
            for (std::size_t oj = oi + 1; oj < n; ++oj) {
                const std::size_t j = order[oj];
                if (contours_[j].bbox[0] > contours_[i].bbox[0] + tol) break;
                if (dropped[j]) continue;
                const std::size_t first = std::min(i, j);
                const std::size_t second = std::max(i, j);
                if (same_outline(contours_[first], contours_[second], tol)) dropped[second] = 1;
                if (dropped[i]) break;
            }
        }
        std::vector<Contour> kept;
        kept.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            if (dropped[i]) {
                ++result_.duplicate_count;
            } else {
                kept.push_back(std::move(contours_[i]));
            }
        }
        contours_ = std::move(kept);
    }

    static double ring_distance(Vec2 p, const std::vector<Vec2>& ring) {
        double best = std::numeric_limits<double>::infinity();
        for (std::size_t k = 0; k < ring.size(); ++k) {
            best = std::min(best,
                            tarsk::point_segment_distance(p, ring[k], ring[(k + 1) % ring.size()]));
        }
        return best;
    }

    static bool same_outline(const Contour& a, const Contour& b, double tol) {
        for (int k = 0; k < 4; ++k) {
            if (std::fabs(a.bbox[k] - b.bbox[k]) > tol) return false;
        }
        const double perimeter_slack =
            tol * 2.0 * ((a.bbox[2] - a.bbox[0]) + (a.bbox[3] - a.bbox[1]));
        if (std::fabs(a.area - b.area) > perimeter_slack + 1e-9 * a.area) return false;
        // Sampled both ways: at most 64 points of each ring must lie on the other.
        auto on_other = [tol](const std::vector<Vec2>& from, const std::vector<Vec2>& to) {
            const std::size_t step = std::max<std::size_t>(1, from.size() / 64);
            for (std::size_t k = 0; k < from.size(); k += step) {
                if (ring_distance(from[k], to) > tol) return false;
            }
            return true;
        };
        return on_other(a.points, b.points) && on_other(b.points, a.points);
    }

    // Why a shape cannot be nested: its net area is below the minimum, or a hole crosses or
    // touches the outer ring (after flattening at the chord tolerance; as drawn and as nested).
    std::string invalid_reason(const Contour& c, const ImportedShape& shape) const {
        if (!(shape.area >= options_.min_area) || !(shape.area > 0.0)) {
            return "net area below the minimum (holes take up the whole outline)";
        }
        for (int h : c.holes) {
            if (rings_touch(c.points, contours_[h].points)) {
                return "a hole crosses or touches the outer outline";
            }
        }
        for (const auto& hole : shape.polygon.holes) {
            if (rings_touch(shape.polygon.outer, hole)) {
                return "a hole crosses or touches the outer outline";
            }
        }
        return {};
    }

    // True when an edge of one ring meets an edge of the other (crossing, touching or closer
    // than 1e-6 mm), or the inner ring's first point is not inside the outer ring.
    static bool rings_touch(const std::vector<Vec2>& outer, const std::vector<Vec2>& inner) {
        if (outer.size() < 3 || inner.size() < 3) return false;
        if (!tarsk::point_in_ring(inner.front(), outer.data(), outer.size())) return true;
        // Beyond this many edge pairs the check would stall the import of a hostile drawing;
        // the probe above still catches a hole that lies outside.
        if (static_cast<double>(outer.size()) * static_cast<double>(inner.size()) > 5e7) {
            return false;
        }
        constexpr double kTouch = 1e-6;
        const std::array<double, 4> ib = points_bounds(inner);
        for (std::size_t i = 0; i < outer.size(); ++i) {
            const Vec2 a = outer[i];
            const Vec2 b = outer[(i + 1) % outer.size()];
            if (std::max(a.x, b.x) < ib[0] - kTouch || std::min(a.x, b.x) > ib[2] + kTouch ||
                std::max(a.y, b.y) < ib[1] - kTouch || std::min(a.y, b.y) > ib[3] + kTouch) {
                continue;
            }
            for (std::size_t j = 0; j < inner.size(); ++j) {
                const Vec2 p = inner[j];
                const Vec2 q = inner[(j + 1) % inner.size()];
                if (std::max(p.x, q.x) < std::min(a.x, b.x) - kTouch ||
                    std::min(p.x, q.x) > std::max(a.x, b.x) + kTouch ||
                    std::max(p.y, q.y) < std::min(a.y, b.y) - kTouch ||
                    std::min(p.y, q.y) > std::max(a.y, b.y) + kTouch) {
                    continue;
                }
                if (tarsk::segments_intersect(a, b, p, q)) return true;
                if (tarsk::point_segment_distance(p, a, b) < kTouch ||
                    tarsk::point_segment_distance(a, p, q) < kTouch) {
                    return true;
                }
            }
        }
        return false;
    }

    // The polygon the part is nested with becomes the outward flattening of the contour that
    // is cut: chords inscribed in an arc would let a neighbour come closer than the spacing
    // to the real part. Kept as it was when the envelope is not a usable outline.
    void nest_with_envelope(ImportedShape& shape, bool drawn_clockwise) const {
        std::vector<Vec2> outer =
            import_detail::outward_flattening(shape.contour.outer, options_.chord_tolerance);
        if (outer.size() < 3 || !tarsk::is_finite(outer) || !(loop_signed_area(outer) > 0.0))
            return;
        std::vector<std::vector<Vec2>> holes;
        for (const auto& hole : shape.contour.holes) {
            std::vector<Vec2> ring =
                import_detail::outward_flattening(hole, options_.chord_tolerance);
            if (ring.size() < 3 || !tarsk::is_finite(ring) || !(loop_signed_area(ring) < 0.0))
                return;
            holes.push_back(std::move(ring));
        }
        if (!options_.ccw_outers && drawn_clockwise) std::reverse(outer.begin(), outer.end());
        const std::array<double, 4> box = points_bounds(outer);
        shape.bbox = tarsk::BBox(box[0], box[1], box[2], box[3]);
        shape.vertex_count = static_cast<std::uint32_t>(outer.size());
        shape.convex = holes.empty() && is_convex_ring(outer);
        shape.polygon = holes.empty() ? tarsk::Polygon(std::move(outer))
                                      : tarsk::Polygon(std::move(outer), std::move(holes));
    }

    const std::string& path_;
    const DxfImportOptions& options_;
    DxfImportResult& result_;
    const Dravik::Reader* reader_ = nullptr;
    double scale_ = 1.0;
    double tolerance_ = 0.5;
    double curve_tolerance_ = 0.5;  // in drawing units
    std::vector<PendingCircle> circles_;
    std::map<std::string, std::vector<ContourSegment>> segments_;  // by layer name, byte order
    std::vector<PendingPolyline> polylines_;
    std::vector<PendingRing> rings_;
    std::map<std::string, BlockItems, std::less<>> blocks_;
    std::uint64_t placed_ = 0;
    int reference_depth_ = 0;  // block references the entities being added lie inside
    std::size_t points_ = 0;
    std::vector<Contour> contours_;
};

}  // namespace

double insunits_to_millimetres(std::int32_t code) {
    switch (code) {
        case 1:
            return 25.4;  // inches
        case 2:
            return 304.8;  // feet
        case 4:
            return 1.0;  // millimetres
        case 5:
            return 10.0;  // centimetres
        case 6:
            return 1000.0;  // metres
        case 8:
            return 25.4e-6;  // microinches
        case 9:
            return 0.0254;  // mils
        case 10:
            return 914.4;  // yards
        case 13:
            return 0.001;  // microns
        case 14:
            return 100.0;  // decimetres
        default:
            return 1.0;  // unitless, and units no part is drawn in
    }
}

bool insunits_is_length(std::int32_t code) {
    switch (code) {
        case 1:
        case 2:
        case 4:
        case 5:
        case 6:
        case 8:
        case 9:
        case 10:
        case 13:
        case 14:
            return true;
        default:
            return false;
    }
}

std::string describe_no_parts(const DxfImportResult& r) {
    std::vector<std::string> why;
    auto add = [&why](std::int32_t n, const char* one, const char* many) {
        if (n > 0) why.push_back(std::to_string(n) + " " + (n == 1 ? one : many));
    };
    add(r.open_chain_count, "open chain", "open chains");
    add(r.too_small_count, "too small", "too small");
    add(r.invalid_count, "unusable entity", "unusable entities");
    add(r.skipped_layer_count, "on other layers", "on other layers");
    add(r.paper_space_count, "in paper space", "in paper space");
    if (why.empty()) {
        return r.entity_count == 0 ? "no closed outline: the drawing has no entities"
                                   : "no closed outline: no lines, arcs, circles or polylines";
    }
    std::string text = "no closed outline: ";
    for (std::size_t i = 0; i < why.size(); ++i) {
        if (i > 0) text += ", ";
        text += why[i];
    }
    return text;
}

std::string first_line(const std::string& text) {
    std::string line = text.substr(0, text.find_first_of("\r\n"));
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
    return line;
}

bool is_valid_circle(const Dravik::CircleEntity& c) {
    return std::isfinite(c.centre.x) && std::isfinite(c.centre.y) && std::isfinite(c.centre.z) &&
           std::isfinite(c.radius) && c.radius > 0.0;
}

bool is_valid_line(const Dravik::LineEntity& l) {
    if (!std::isfinite(l.start.x) || !std::isfinite(l.start.y) || !std::isfinite(l.start.z) ||
        !std::isfinite(l.end.x) || !std::isfinite(l.end.y) || !std::isfinite(l.end.z)) {
        return false;
    }
    const double dx = l.end.x - l.start.x;
    const double dy = l.end.y - l.start.y;
    const double dz = l.end.z - l.start.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz) > 1e-10;
}

bool is_valid_arc(const Dravik::ArcEntity& a) {
    if (!std::isfinite(a.centre.x) || !std::isfinite(a.centre.y) || !std::isfinite(a.centre.z) ||
        !std::isfinite(a.radius) || !std::isfinite(a.start_angle) || !std::isfinite(a.end_angle) ||
        !(a.radius > 0.0)) {
        return false;
    }
    double sweep = a.end_angle - a.start_angle;
    if (sweep < 0.0) sweep += 360.0;
    return sweep > 0.0 && sweep < 360.0;
}

bool mirrored_extrusion(const Dravik::Point3& e) {
    return e.z < 0.0 && std::fabs(e.x) < 1.0 / 64 && std::fabs(e.y) < 1.0 / 64;
}

bool is_valid_lwpolyline(const Dravik::LwPolylineEntity& p) {
    if (p.vertices.size() < 2) return false;
    return std::all_of(p.vertices.begin(), p.vertices.end(), [](const auto& v) {
        return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.bulge);
    });
}

namespace {

// Runs one conversion; every exception becomes an "Error loading DXF" result.
template <class Run>
void convert_guarded(DxfImportResult& result, Run&& run) {
    try {
        run();
    } catch (const std::exception& e) {
        result.ok = false;
        result.error = std::string("Error loading DXF: ") + e.what();
    } catch (...) {
        result.ok = false;
        result.error = "Error loading DXF: unknown error";
    }
}

}  // namespace

DxfImportResult import_dxf_parts(const std::string& path, const DxfImportOptions& options) {
    DxfImportResult result;
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::exists(status)) {
        const bool missing =
            !ec || ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory;
        result.error = missing ? "File not found: " + path
                               : "Cannot access file: " + path + " (" + ec.message() + ")";
        return result;
    }
    convert_guarded(result, [&] { Converter(path, options, result).run(); });
    return result;
}

DxfImportResult import_dxf_parts_from_memory(std::string bytes, const std::string& name,
                                             const DxfImportOptions& options) {
    DxfImportResult result;
    convert_guarded(result, [&] { Converter(name, options, result).run_memory(std::move(bytes)); });
    return result;
}

}  // namespace tarsk::import

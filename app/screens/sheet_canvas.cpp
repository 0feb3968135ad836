// The sheet canvas: the stock sheet and the parts placed on the used sheet on show, drawn in a
// pan-and-zoom view, and the editing done in it (selection, context menu, dragging and turning
// placed parts with snapping, dropping parts from the library, drawing new outlines).
//
// The solve thread publishes layouts under results_mutex; the canvas holds it only while it
// records this frame's commands, and everything expensive (triangulating outlines, placing
// them) is cached: fills once per part definition, placed outlines once per placement move.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>
#include <set>
#include <unordered_map>

#include "nesting_app.hpp"
#include "tarsk/cam/leads.hpp"
#include "tarsk/output/pdf_report.hpp"
#include "tarsk/polybool.hpp"
#include "tarsk/primitives.hpp"
#include "tarsk/triangulation.hpp"
#include "ui_colors.hpp"
#include "zentra/app.hpp"
#include "zentra/backend/backend.hpp"
#include "zentra/core/context.hpp"
#include "zentra/render/mesh.hpp"

namespace voskel {

using tarsk::Vec2;
using zentra::Color;
using zentra::paint::DrawList;
using SheetResult = tarsk::records::SheetResult;

const Color kPartColors[8] = {ui::rgb(91, 155, 213),  ui::rgb(72, 184, 160), ui::rgb(212, 168, 67),
                              ui::rgb(152, 120, 200), ui::rgb(208, 120, 88), ui::rgb(88, 200, 216),
                              ui::rgb(192, 120, 152), ui::rgb(120, 184, 104)};

Color material_swatch_color(int material) {
    switch (material) {
        case 0:
            return ui::rgb(58, 184, 232);
        case 1:
            return {0.7f, 0.75f, 0.8f, 1.0f};
        case 2:
            return {0.8f, 0.7f, 0.4f, 1.0f};
        case 3:
            return {0.85f, 0.5f, 0.2f, 1.0f};
        case 4:
            return {0.9f, 0.8f, 0.3f, 1.0f};
        case 5:
            return {0.6f, 0.3f, 0.3f, 1.0f};
        case 6:
            return {0.6f, 0.4f, 0.3f, 1.0f};
        case 7:
            return {0.6f, 0.65f, 0.6f, 1.0f};
        default:
            return ui::kMuted;
    }
}

namespace {

// Ear clipping an outline bridged with all its holes takes time that grows with the square of
// its points: a plate of 500 drilled holes took the GUI thread seconds, one of 2000 over a
// minute, the first time a layout showed it. Such an outline is cut in halves across its longer
// side until each piece holds few holes; the triangles of the pieces fill the same area.
constexpr std::size_t kHolesPerPiece = 16;
constexpr int kMaxCutDepth = 24;

bool append_fill(const tarsk::Polygon& piece, int depth, PartMesh& mesh) {
    if (piece.holes.size() > kHolesPerPiece && depth < kMaxCutDepth) {
        const tarsk::BBox b = piece.bbox();
        const double pad = 1.0 + 0.01 * std::max(b.max_x - b.min_x, b.max_y - b.min_y);
        const bool wide = b.max_x - b.min_x >= b.max_y - b.min_y;
        const double mid = wide ? 0.5 * (b.min_x + b.max_x) : 0.5 * (b.min_y + b.max_y);
        const double x0 = b.min_x - pad, y0 = b.min_y - pad;
        const double x1 = b.max_x + pad, y1 = b.max_y + pad;
        const tarsk::Polygon halves[2] = {
            wide ? tarsk::Polygon({{x0, y0}, {mid, y0}, {mid, y1}, {x0, y1}})
                 : tarsk::Polygon({{x0, y0}, {x1, y0}, {x1, mid}, {x0, mid}}),
            wide ? tarsk::Polygon({{mid, y0}, {x1, y0}, {x1, y1}, {mid, y1}})
                 : tarsk::Polygon({{x0, mid}, {x1, mid}, {x1, y1}, {x0, y1}}),
        };
        for (const tarsk::Polygon& half : halves) {
            auto pieces = tarsk::polybool::intersection(piece, half);
            if (!pieces) return false;
            for (const tarsk::Polygon& q : pieces.value())
                if (!append_fill(q, depth + 1, mesh)) return false;
        }
        return true;
    }
    auto tri = tarsk::triangulate_polygon(piece);
    if (!tri) return false;
    const auto base = static_cast<std::uint32_t>(mesh.vertices.size());
    mesh.vertices.insert(mesh.vertices.end(), tri.value().vertices.begin(),
                         tri.value().vertices.end());
    for (const auto& t : tri.value().triangles)
        for (std::size_t k : t) mesh.indices.push_back(base + static_cast<std::uint32_t>(k));
    return true;
}

}  // namespace

PartMesh build_part_mesh(const tarsk::Polygon& outline) {
    PartMesh mesh;
    mesh.outer = outline.outer;
    mesh.holes = outline.holes;
    const auto& outer = outline.outer;
    if (outer.size() < 3) return mesh;
    const bool has_holes = std::any_of(outline.holes.begin(), outline.holes.end(),
                                       [](const auto& h) { return h.size() >= 3; });
    auto fan = [&] {
        mesh.vertices = outer;
        mesh.indices.clear();
        mesh.indices.reserve(3 * (outer.size() - 2));
        for (std::uint32_t j = 1; j + 1 < outer.size(); ++j) {
            mesh.indices.push_back(0);
            mesh.indices.push_back(j);
            mesh.indices.push_back(j + 1);
        }
    };
    if (!has_holes && tarsk::ring_is_convex(outer)) {
        fan();
        return mesh;
    }
    // Holes are triangulated with the outline, so a part nested in another's hole is not
    // painted over by it.
    if (outline.holes.size() > kHolesPerPiece) {
        if (append_fill(outline, 0, mesh)) return mesh;
        mesh.vertices.clear();
        mesh.indices.clear();
    }
    auto tri = tarsk::triangulate_polygon(outline);
    if (!tri) {
        fan();
        return mesh;
    }
    mesh.vertices = std::move(tri.value().vertices);
    mesh.indices.reserve(3 * tri.value().triangles.size());
    for (const auto& t : tri.value().triangles)
        for (std::size_t k : t) mesh.indices.push_back(static_cast<std::uint32_t>(k));
    return mesh;
}

int detail_band(float pixels_per_mm) {
    if (!(pixels_per_mm > 0.0f) || !std::isfinite(pixels_per_mm)) return kFullDetailBand;
    const double tolerance = 0.5 / static_cast<double>(pixels_per_mm);
    const double band = std::floor(std::log2(tolerance));
    return static_cast<int>(std::clamp(band, static_cast<double>(kFullDetailBand), 30.0));
}

tarsk::Polygon outline_at_band(const tarsk::Polygon& outline, int band) {
    if (outline.outer.size() < 3) return {};
    const double tolerance = std::ldexp(1.0, band);
    tarsk::Polygon out;
    out.outer = tarsk::douglas_peucker_ring(outline.outer, tolerance);
    if (out.outer.size() < 3) {
        const tarsk::BBox b = tarsk::Polygon(outline.outer).bbox();
        out.outer = {
            {b.min_x, b.min_y}, {b.max_x, b.min_y}, {b.max_x, b.max_y}, {b.min_x, b.max_y}};
        return out;  // holes of a part this small are far below a pixel
    }
    for (const auto& hole : outline.holes) {
        auto thin = tarsk::douglas_peucker_ring(hole, tolerance);
        if (thin.size() >= 3) out.holes.push_back(std::move(thin));
    }
    return out;
}

namespace {

constexpr Color kGreen = ui::rgb(57, 232, 124);
constexpr Color kRed{1.0f, 0.2f, 0.2f, 1.0f};
constexpr Color kOrange = ui::rgb(240, 165, 0);
constexpr Color kBlue = ui::rgb(58, 184, 232);
constexpr Color kTeal = ui::rgb(26, 172, 184);
constexpr Color kLabelGrey = ui::rgb(112, 140, 132);
constexpr Color kSheetFill{0.15f, 0.18f, 0.16f, 1.0f};
constexpr Color kFillerFill{0.4f, 0.75f, 0.9f, 1.0f};
constexpr Color kFillerLine{0.3f, 0.6f, 0.8f, 1.0f};

constexpr double kPi = 3.14159265358979323846;
constexpr float kDrawGrid = 20.0f;      // mm, the draw tool's point grid
constexpr float kCloseRadius = 12.0f;   // px, closing the drawn outline on its first point
constexpr float kGuideReachSq = 62500;  // px², snap guides within 250 px of the mouse

zentra::CanvasOptions sheet_canvas_options() {
    zentra::CanvasOptions o;
    o.grid_style = zentra::CanvasGridStyle::LinesAndMinor;
    o.grid_spacing = 100.0f;
    o.grid_subdivisions = 5;
    o.background = {0.1f, 0.1f, 0.12f, 1.0f};
    o.border = {0.3f, 0.3f, 0.35f, 1.0f};
    o.grid_color = {0.25f, 0.25f, 0.3f, 0.8f};
    o.grid_minor_color = {0.2f, 0.2f, 0.25f, 0.4f};
    o.fit_margin = 50.0f;
    o.zoom_speed = 0.1f;
    o.min_zoom = 0.01f;
    o.max_zoom = 100.0f;
    return o;
}

Color with_alpha(Color c, float a) { return {c.r, c.g, c.b, a}; }

Vec2 rotate(Vec2 p, double angle) {
    const double c = std::cos(angle), s = std::sin(angle);
    return {p.x * c - p.y * s, p.x * s + p.y * c};
}

// The modifier bits come with key events only, so the Shift keys' own state counts too.
bool shift_held(const zentra::InputState& in) {
    return in.has_modifiers(zentra::kModShift) || in.key_down[zentra::kKeyLeftShift] ||
           in.key_down[zentra::kKeyRightShift];
}

void closed_lines(DrawList& dl, const CanvasTransform& t, const std::vector<Vec2>& ring,
                  Color color, float thickness) {
    if (ring.size() < 2) return;
    zentra::paint::Polyline line;
    line.points.reserve(ring.size());
    for (const Vec2& p : ring) line.points.push_back(t.world_to_screen_vec(p));
    line.color = color;
    line.thickness = thickness;
    line.closed = true;
    dl.add_command(std::move(line));
}

// A fan over the ring's screen points (for convex rings: sheets, obstacles, overlap pieces).
void fan_fill(DrawList& dl, const CanvasTransform& t, const std::vector<Vec2>& ring, Color color) {
    if (ring.size() < 3) return;
    zentra::paint::TriBatch batch;
    batch.points.reserve(3 * (ring.size() - 2));
    const zentra::Vec2 p0 = t.world_to_screen_vec(ring[0]);
    zentra::Vec2 prev = t.world_to_screen_vec(ring[1]);
    for (std::size_t k = 2; k < ring.size(); ++k) {
        const zentra::Vec2 p = t.world_to_screen_vec(ring[k]);
        batch.points.insert(batch.points.end(), {p0, prev, p});
        prev = p;
    }
    batch.color = color;
    dl.add_command(std::move(batch));
}

// The triangles of a part mesh placed at (position, rotation), as one immediate mesh.
void mesh_fill(DrawList& dl, const CanvasTransform& t, const PartMesh& mesh, Vec2 position,
               double rotation, Color color) {
    if (mesh.indices.empty()) return;
    zentra::paint::IndexedMesh out;
    out.vertices.reserve(mesh.vertices.size());
    const double c = std::cos(rotation), s = std::sin(rotation);
    for (const Vec2& v : mesh.vertices) {
        const zentra::Vec2 p =
            t.world_to_screen(v.x * c - v.y * s + position.x, v.x * s + v.y * c + position.y);
        out.vertices.push_back({p.x, p.y, color, 0.999f});
    }
    out.indices = mesh.indices;
    dl.add_command(std::move(out));
}

// Outline width of parts that are neither selected nor dragged.
constexpr float kOutlineWidth = 1.5f;
// Time a frame may spend making coarser forms of parts after a zoom into a new band.
constexpr std::chrono::milliseconds kFormBudget{8};

// Where the retained meshes of a placed part go: its turn, the view's scale and its screen box.
struct RetainedPlacement {
    std::array<float, 6> matrix;
    zentra::Rect screen_box;
};

RetainedPlacement retained_placement(const CanvasTransform& t, const PlacedShape& ps) {
    const zentra::Vec2 at = t.world_to_screen_vec(ps.position);
    const zentra::Vec2 a = t.world_to_screen(ps.box.min_x, ps.box.min_y);
    const zentra::Vec2 b = t.world_to_screen(ps.box.max_x, ps.box.max_y);
    return {
        zentra::render::placement_matrix(at, static_cast<float>(-ps.rotation), t.painter().scale()),
        zentra::Rect(std::min(a.x, b.x) - 2, std::min(a.y, b.y) - 2, std::max(a.x, b.x) + 2,
                     std::max(a.y, b.y) + 2)};
}

// The fill of a placed part: the renderer's retained mesh when there is one, else an immediate
// mesh of the visible part.
void part_fill(DrawList& dl, const CanvasTransform& t, const PartMesh& mesh, const PlacedShape& ps,
               Color color) {
    if (mesh.indices.empty()) return;
    if (mesh.gpu != 0) {
        const RetainedPlacement r = retained_placement(t, ps);
        zentra::render::draw_mesh(dl, mesh.gpu, r.matrix, color, r.screen_box);
        return;
    }
    mesh_fill(dl, t, mesh, ps.position, ps.rotation, color);
}

// A closed outline as one polyline, skipped when off the canvas. Points less than a pixel from
// the last one kept add nothing visible but cost the renderer a joint each, so they are left
// out (the last point is always kept, so that the ring closes where it should).
void outline(DrawList& dl, const CanvasTransform& t, const std::vector<zentra::Vec2>& world,
             const zentra::Rect& world_box, Color color, float thickness) {
    const zentra::CanvasPainter& painter = t.painter();
    if (world.size() < 2 || !painter.visible(world_box, thickness)) return;
    zentra::paint::Polyline line;
    line.points.reserve(world.size());
    zentra::Vec2 last = painter.to_screen(world[0]);
    line.points.push_back(last);
    for (std::size_t i = 1; i < world.size(); ++i) {
        const zentra::Vec2 p = painter.to_screen(world[i]);
        if (i + 1 < world.size() && std::fabs(p.x - last.x) < 1.0f &&
            std::fabs(p.y - last.y) < 1.0f)
            continue;
        line.points.push_back(p);
        last = p;
    }
    line.color = color;
    line.thickness = thickness;
    line.closed = true;
    dl.add_command(std::move(line));
}

void corner_brackets(DrawList& dl, const CanvasTransform& t, const tarsk::BBox& box, Color c) {
    // The view turns y upwards: the box's lowest world corner is its bottom one on screen.
    const zentra::Vec2 a = t.world_to_screen(box.min_x, box.min_y);
    const zentra::Vec2 b = t.world_to_screen(box.max_x, box.max_y);
    const float x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    const float x1 = std::max(a.x, b.x), y1 = std::max(a.y, b.y);
    dl.add_line({x0, y0}, {x0 + 8, y0}, c, 2.0f);
    dl.add_line({x0, y0}, {x0, y0 + 8}, c, 2.0f);
    dl.add_line({x1, y0}, {x1 - 8, y0}, c, 2.0f);
    dl.add_line({x1, y0}, {x1, y0 + 8}, c, 2.0f);
    dl.add_line({x0, y1}, {x0 + 8, y1}, c, 2.0f);
    dl.add_line({x0, y1}, {x0, y1 - 8}, c, 2.0f);
    dl.add_line({x1, y1}, {x1 - 8, y1}, c, 2.0f);
    dl.add_line({x1, y1}, {x1, y1 - 8}, c, 2.0f);
}

// The used sheet on show: min(active, count - 1), or -1 without one.
int shown_sheet_index(const NestingSolution& solution, int active) {
    const int n = static_cast<int>(solution.sheets.size());
    if (n == 0) return -1;
    return std::clamp(active, 0, n - 1);
}

// Brings the cached placed outlines of `sheet` up to date: only placements that moved (or
// every one after the fills were rebuilt) are placed again.
void refresh_placed(CanvasCache& cache, const SheetResult& sheet,
                    const std::vector<tarsk::records::PartDefinition>& parts) {
    const bool flush = cache.placed_for_epoch != cache.placed_epoch;
    cache.placed_for_epoch = cache.placed_epoch;
    cache.placed.resize(sheet.placements.size());
    for (std::size_t i = 0; i < sheet.placements.size(); ++i) {
        const auto& p = sheet.placements[i];
        PlacedShape& ps = cache.placed[i];
        ps.filler = p.filler;
        if (!flush && ps.part_id == p.part_id && ps.position == p.position &&
            ps.rotation == p.rotation && !ps.outer.empty() == ps.valid &&
            ps.box.min_x <= ps.box.max_x)
            continue;
        ps.part_id = p.part_id;
        ps.position = p.position;
        ps.rotation = p.rotation;
        ps.valid = p.part_id < parts.size() && parts[p.part_id].shape.outer.size() >= 3;
        ps.outer.clear();
        ps.holes.clear();
        if (!ps.valid) {
            ps.polygon = {};
            ps.box = tarsk::BBox(0, 0, 0, 0);
            continue;
        }
        ps.polygon = p.placed_polygon(parts[p.part_id].shape);
        ps.box = ps.polygon.bbox();
        ps.centroid = ps.polygon.centroid();
        // A frame, a ring or an L has its centroid off its material, often on a part lying in
        // its hole: its marks go to the point deepest in its material instead.
        ps.label = ps.centroid;
        if (!ps.polygon.contains(ps.centroid)) {
            if (const auto spot = tarsk::output::label_spot(ps.polygon, 1e-3, 1e-3))
                ps.label = *spot;
        }
        ps.outer.reserve(ps.polygon.outer.size());
        for (const Vec2& v : ps.polygon.outer)
            ps.outer.push_back({static_cast<float>(v.x), static_cast<float>(v.y)});
        for (const auto& hole : ps.polygon.holes) {
            if (hole.size() < 3) continue;
            auto& h = ps.holes.emplace_back();
            for (const Vec2& v : hole)
                h.push_back({static_cast<float>(v.x), static_cast<float>(v.y)});
        }
        ps.fbox = {static_cast<float>(ps.box.min_x), static_cast<float>(ps.box.min_y),
                   static_cast<float>(ps.box.max_x), static_cast<float>(ps.box.max_y)};
    }
}

// The placement a press at `point` picks: one whose material is under the point comes before
// one only whose box is (a part lying in a frame's hole is picked, not the frame); among equals
// the last when `last`, else the first. -1 when no box holds the point.
int placement_under(const SheetResult& sheet,
                    const std::vector<tarsk::records::PartDefinition>& parts, Vec2 point,
                    bool last) {
    int boxed = -1;
    int material = -1;
    for (std::size_t i = 0; i < sheet.placements.size(); ++i) {
        const auto& p = sheet.placements[i];
        if (p.part_id >= parts.size() || parts[p.part_id].shape.outer.size() < 3) continue;
        const tarsk::Polygon placed = p.placed_polygon(parts[p.part_id].shape);
        if (!placed.bbox().contains(point)) continue;
        const int index = static_cast<int>(i);
        if (boxed < 0 || last) boxed = index;
        if (placed.contains(point) && (material < 0 || last)) material = index;
    }
    return material >= 0 ? material : boxed;
}

// Every snap candidate other than the one snapped to near the mouse, then that one with its
// point.
void draw_snap_guides(DrawList& dl, const CanvasTransform& t, const SnapCache& snap,
                      zentra::Vec2 mouse) {
    for (std::size_t i = 0; i < snap.edges.size(); ++i) {
        if (static_cast<int>(i) == snap.index) continue;
        const auto& e = snap.edges[i];
        const zentra::Vec2 a = t.world_to_screen_vec(e.a);
        const zentra::Vec2 b = t.world_to_screen_vec(e.b);
        const float mx = (a.x + b.x) * 0.5f - mouse.x, my = (a.y + b.y) * 0.5f - mouse.y;
        const float d = mx * mx + my * my;
        if (d > kGuideReachSq) continue;
        const float alpha = 0.5f - (d / kGuideReachSq) * 0.35f;
        dl.add_line(a, b, with_alpha(e.sheet_edge ? kOrange : kBlue, alpha), 1.5f);
    }
    if (snap.index >= 0 && static_cast<std::size_t>(snap.index) < snap.edges.size()) {
        const auto& e = snap.edges[static_cast<std::size_t>(snap.index)];
        dl.add_line(t.world_to_screen_vec(e.a), t.world_to_screen_vec(e.b),
                    with_alpha(kGreen, 0.7f), 2.5f);
        const zentra::Vec2 p = t.world_to_screen_vec(snap.point);
        dl.add_circle_filled(p, 5.0f, with_alpha(kGreen, 0.9f));
        dl.add_circle_outline(p, 8.0f, with_alpha(kGreen, 0.5f), 2.0f);
    }
}

// Candidates (rebuilt after a turn or a change of the placement count) and the snap of
// `position` to them; snap.index says whether it snapped.
void snap_position(SnapWorker& worker, std::chrono::microseconds wait, SnapCache& snap,
                   const tarsk::Polygon& outline, double rotation, const NestingProblem& problem,
                   const Settings& settings, const SheetResult& sheet, int exclude, Vec2& position,
                   bool shift, float pixels_per_mm) {
    if (snap.cached_rotation != rotation || snap.cached_count != sheet.placements.size()) {
        snap.edges.clear();
        snap.region = {};
        snap.computed = false;
        snap.ticket = 0;  // an answer still on its way is for another rotation: ignored
    }
    bool asked_now = false;
    if (!shift && !snap.computed && snap.ticket == 0 && !problem.sheets.empty()) {
        asked_now = true;
        snap.ticket = worker.request(make_snap_request(
            outline, rotation, problem.sheets.front().boundary, settings.edge_spacing,
            settings.part_spacing, sheet, problem.parts, exclude, position));
        snap.cached_rotation = rotation;
        snap.cached_count = sheet.placements.size();
    }
    if (snap.ticket != 0) {
        // Most answers come within the wait; for large outlines the part follows the mouse
        // unsnapped until they arrive.
        // Only the frame that asked waits (briefly); later frames just look.
        if (auto done = worker.take(snap.ticket, asked_now ? wait : std::chrono::microseconds(0))) {
            snap.edges = std::move(done->edges);
            snap.region = std::move(done->region);
            if (done->complete) {
                snap.computed = true;
                snap.ticket = 0;
            }
        }
    }
    snap.index = -1;
    if (shift) return;
    const SnapHit hit = find_snap_point(snap.edges, snap.region, position, pixels_per_mm);
    if (hit.index >= 0) {
        snap.index = hit.index;
        snap.point = hit.point;
        position = hit.point;
    }
}

tarsk::BBox sheet_box_of(const NestingProblem& problem) {
    if (problem.sheets.empty()) return {};
    return problem.sheets.front().boundary.bbox();
}

const std::vector<tarsk::Polygon>& sheet_obstacles(const NestingProblem& problem) {
    static const std::vector<tarsk::Polygon> none;
    return problem.sheets.empty() ? none : problem.sheets.front().obstacles;
}

// Whether a ring is an axis-aligned rectangle (four corners, each edge horizontal or
// vertical, not degenerate).
bool is_axis_rectangle(const std::vector<Vec2>& ring) {
    if (ring.size() != 4) return false;
    for (std::size_t i = 0; i < 4; ++i) {
        const Vec2 p = ring[i], q = ring[(i + 1) % 4];
        if ((p.x != q.x) == (p.y != q.y)) return false;  // diagonal, or a repeated point
    }
    return true;
}

}  // namespace

std::vector<zentra::Rect> rect_minus(const zentra::Rect& outer, const zentra::Rect& hole) {
    const bool overlap = hole.min_x < outer.max_x && hole.max_x > outer.min_x &&
                         hole.min_y < outer.max_y && hole.max_y > outer.min_y &&
                         hole.min_x < hole.max_x && hole.min_y < hole.max_y;
    if (!overlap) return {outer};
    std::vector<zentra::Rect> out;
    auto add = [&](float x0, float y0, float x1, float y1) {
        if (x0 < x1 && y0 < y1) out.emplace_back(x0, y0, x1, y1);
    };
    const float y0 = std::max(outer.min_y, hole.min_y), y1 = std::min(outer.max_y, hole.max_y);
    add(outer.min_x, outer.min_y, outer.max_x, y0);
    add(outer.min_x, y1, outer.max_x, outer.max_y);
    add(outer.min_x, y0, std::max(outer.min_x, hole.min_x), y1);
    add(std::min(outer.max_x, hole.max_x), y0, outer.max_x, y1);
    return out;
}

namespace {

// Whether a kept fill was made from this outline: same outer ring (the hash already matched).
bool same_outline(const PartMesh& mesh, const tarsk::Polygon& shape) {
    return mesh.outer == shape.outer && mesh.holes == shape.holes;
}

// Uploads the fill of `mesh` and its rings (outer and holes) stroked 1.5 pixels wide as two
// retained meshes. The renderer keeps them in screen orientation (y down), so each placement
// is only a turn, a scale and a shift.
void upload_part_meshes(zentra::backend::Backend& renderer, const PartMesh& mesh,
                        const PartMesh& rings, zentra::render::MeshId& fill,
                        zentra::render::MeshId& stroke) {
    fill = stroke = 0;
    if (mesh.indices.empty()) return;
    zentra::render::MeshData data;
    data.positions.reserve(mesh.vertices.size());
    for (const Vec2& v : mesh.vertices)
        data.positions.push_back({static_cast<float>(v.x), static_cast<float>(-v.y)});
    data.indices = mesh.indices;
    // The outline stroked on top covers the fill's edge: no fringe needed.
    data.smooth_fill_edges = false;
    fill = renderer.upload_mesh(data);
    zentra::render::MeshData lines;
    auto add_ring = [&](const std::vector<Vec2>& ring) {
        std::vector<zentra::Vec2>& out = lines.rings.emplace_back();
        out.reserve(ring.size());
        for (const Vec2& v : ring)
            out.push_back({static_cast<float>(v.x), static_cast<float>(-v.y)});
    };
    add_ring(rings.outer);
    for (const auto& hole : rings.holes) add_ring(hole);
    lines.stroke_width = kOutlineWidth;
    stroke = renderer.upload_mesh(lines);
}

// Points of an outline, its holes included.
std::size_t point_count(const std::vector<Vec2>& outer,
                        const std::vector<std::vector<Vec2>>& holes) {
    std::size_t n = outer.size();
    for (const auto& h : holes) n += h.size();
    return n;
}

}  // namespace

const PartLevel& part_level(PartMesh& mesh, int band, zentra::backend::Backend& renderer) {
    for (const PartLevel& level : mesh.levels)
        if (level.band == band) return level;
    PartLevel level;
    level.band = band;
    if (band > kFullDetailBand && !mesh.indices.empty()) {
        const tarsk::Polygon full(mesh.outer, mesh.holes);
        const tarsk::Polygon thin = outline_at_band(full, band);
        // A form that keeps most of the points saves too little to be worth its own meshes.
        if (point_count(thin.outer, thin.holes) * 5 < point_count(mesh.outer, mesh.holes) * 4) {
            PartMesh coarse = build_part_mesh(thin);
            if (!coarse.indices.empty()) {
                // The fill's edge lies under the stroke, which covers a pixel either side of the
                // outline: the fill can drop twice as much.
                PartMesh fill = build_part_mesh(outline_at_band(full, band + 1));
                if (fill.indices.empty()) fill = coarse;
                upload_part_meshes(renderer, fill, coarse, level.fill, level.outline);
                level.fill_triangles = static_cast<std::uint32_t>(fill.indices.size() / 3);
                level.outline_points =
                    static_cast<std::uint32_t>(point_count(coarse.outer, coarse.holes));
            }
        }
    }
    mesh.levels.push_back(level);
    return mesh.levels.back();
}

// --- Caches ---------------------------------------------------------------------------------

void NestingApp::build_part_render_cache() {
    if (solve.render_cache_ready.load()) return;
    CanvasCache& cache = canvas_cache;
    zentra::backend::Backend* renderer = app ? &app->renderer() : cache.renderer;
    // Outlines that did not change keep their fill (the solve clears the flag with every layout
    // it publishes; the part definitions rarely change with it).
    std::vector<PartMesh> old = std::move(cache.parts);
    const bool same_renderer = cache.renderer == renderer;
    std::unordered_multimap<std::uint64_t, std::size_t> by_hash;
    for (std::size_t i = 0; i < old.size(); ++i) by_hash.emplace(old[i].shape_hash, i);
    cache.parts.clear();
    cache.parts.reserve(job.problem.parts.size());
    for (const auto& part : job.problem.parts) {
        const std::uint64_t hash = part.shape.shape_hash();
        bool reused = false;
        for (auto [it, end] = by_hash.equal_range(hash); it != end; ++it) {
            PartMesh& candidate = old[it->second];
            if (candidate.taken || !same_renderer || candidate.vertices.empty() ||
                !same_outline(candidate, part.shape))
                continue;
            candidate.taken = true;
            cache.parts.push_back(std::move(candidate));
            cache.parts.back().taken = false;
            reused = true;
            break;
        }
        if (reused) continue;
        PartMesh mesh = build_part_mesh(part.shape);
        mesh.shape_hash = hash;
        if (renderer) upload_part_meshes(*renderer, mesh, mesh, mesh.gpu, mesh.gpu_outline);
        cache.parts.push_back(std::move(mesh));
    }
    for (auto& mesh : old) {
        if (mesh.taken || !renderer || !same_renderer) continue;
        if (mesh.gpu != 0) renderer->release_mesh(mesh.gpu);
        if (mesh.gpu_outline != 0) renderer->release_mesh(mesh.gpu_outline);
        for (const PartLevel& level : mesh.levels) {
            if (level.fill != 0) renderer->release_mesh(level.fill);
            if (level.outline != 0) renderer->release_mesh(level.outline);
        }
    }
    cache.renderer = renderer;
    cache.placed_epoch += 1;
    cache.rebuilds += 1;
    solve.render_cache_ready.exchange(true);
}

// --- Drawing --------------------------------------------------------------------------------

namespace {

struct SheetPainter {
    NestingApp& app;
    const CanvasTransform& t;
    DrawList& dl;

    void sheet_outline() {
        const NestingProblem& problem = app.job.problem;
        if (problem.sheets.empty()) return;
        const auto& sheet = problem.sheets.front();
        const auto& ring = sheet.boundary.outer;
        if (ring.size() < 3) return;
        fan_fill(dl, t, ring, kSheetFill);
        closed_lines(dl, t, ring, ui::kBorder, 2.0f);
        for (const auto& obstacle : sheet.obstacles) {
            if (obstacle.outer.size() < 3) continue;
            fan_fill(dl, t, obstacle.outer, {0.3f, 0.15f, 0.15f, 0.4f});
            closed_lines(dl, t, obstacle.outer, {0.8f, 0.3f, 0.3f, 0.7f}, 1.5f);
        }
        const Settings& s = app.settings;
        CanvasCache& cache = app.canvas_cache;
        if (s.edge_spacing > 0.5f) {
            // Keyed by the sheet drawn, not the settings' size: a size set on the configuration
            // screen reaches the job's sheet only when the next solve starts.
            const tarsk::BBox drawn = sheet.boundary.bbox();
            const float key[3] = {s.edge_spacing, static_cast<float>(drawn.width()),
                                  static_cast<float>(drawn.height())};
            if (!std::equal(key, key + 3, cache.margin_key)) {
                cache.sheet_margin_ring.clear();
                auto shrunk = tarsk::polybool::offset(sheet.boundary, -s.edge_spacing,
                                                      tarsk::polybool::JoinType::Round, 2.0);
                if (shrunk && !shrunk.value().empty())
                    cache.sheet_margin_ring = shrunk.value().front().outer;
                std::copy(key, key + 3, cache.margin_key);
            }
            if (!cache.sheet_margin_ring.empty())
                closed_lines(dl, t, cache.sheet_margin_ring, {0.5f, 0.7f, 1.0f, 0.35f}, 1.0f);
        }
        if (t.pixels_per_mm() > 0.01f) {
            const tarsk::BBox b = sheet.boundary.bbox();
            char text[48];
            std::snprintf(text, sizeof text, "%.0f mm", b.max_x - b.min_x);
            dl.add_text(t.world_to_screen((b.max_x - b.min_x) / 2, -30), text, kLabelGrey, 10.0f);
            std::snprintf(text, sizeof text, "%.0f mm", b.max_y - b.min_y);
            dl.add_text(t.world_to_screen(-60, (b.max_y - b.min_y) / 2), text, kLabelGrey, 10.0f);
        }
    }

    void lead_in_indicator(const std::vector<Vec2>& ring) {
        const std::size_t n = ring.size();
        if (n < 3) return;
        const std::size_t a = tarsk::cam::longest_edge_index(ring);
        const Vec2 p = ring[a], q = ring[(a + 1) % n], r = ring[(a + n - 1) % n];
        double len = app.settings.lead_clearance;
        tarsk::BBox box;
        for (const Vec2& v : ring) box.include(v);
        const double d = std::hypot(box.width(), box.height());
        if (len > 0.4 * d && 0.4 * d > 0.5) len = 0.4 * d;
        const Vec2 s = tarsk::cam::lead_point(p, q, len, 45.0, true);
        const Color in_color{0.95f, 0.95f, 0.95f, 0.9f};
        dl.add_line(t.world_to_screen_vec(s), t.world_to_screen_vec(p), in_color, 2.0f);
        dl.add_circle_filled(t.world_to_screen_vec(p), 3.0f, in_color);
        const Vec2 o = tarsk::cam::lead_point(p, r, len / 2, 45.0, false);
        dl.add_line(t.world_to_screen_vec(p), t.world_to_screen_vec(o), {0.95f, 0.9f, 0.3f, 0.9f},
                    1.5f);
    }

    // The retained form of each part definition in `needed` for this frame's zoom (ids 0:
    // the full form). Forms not made yet are made here while the frame's budget lasts; parts
    // whose form has to wait draw in full meanwhile (forms_pending asks for another frame).
    // Nothing without a renderer.
    struct PartForm {
        zentra::render::MeshId fill = 0, outline = 0;
    };
    bool forms_pending = false;
    std::vector<PartForm> part_forms(const std::vector<char>& needed) {
        CanvasCache& cache = app.canvas_cache;
        std::vector<PartForm> forms(cache.parts.size());
        const int band = detail_band(t.pixels_per_mm());
        if (!cache.renderer || band <= kFullDetailBand) return forms;
        using clock = std::chrono::steady_clock;
        const auto deadline = clock::now() + kFormBudget;
        for (std::size_t d = 0; d < cache.parts.size() && d < needed.size(); ++d) {
            PartMesh& mesh = cache.parts[d];
            if (!needed[d] || mesh.gpu == 0) continue;
            const bool made = std::any_of(mesh.levels.begin(), mesh.levels.end(),
                                          [&](const PartLevel& l) { return l.band == band; });
            if (!made && clock::now() > deadline) {
                forms_pending = true;
                continue;
            }
            const PartLevel& level = part_level(mesh, band, *cache.renderer);
            if (level.fill != 0 && level.outline != 0) forms[d] = {level.fill, level.outline};
        }
        return forms;
    }

    void placed_parts(const SheetResult& sheet, const std::set<int>& locked) {
        const auto& parts = app.job.problem.parts;
        const auto& part_list = app.job.part_list;
        const CanvasCache& cache = app.canvas_cache;
        const auto& drag = app.ui.ws.sheet_drag;
        const bool leads = app.ui.ws.show_leads && app.settings.lead_clearance > 0.01f;
        const zentra::CanvasPainter& painter = t.painter();
        struct Shown {
            std::size_t index;
            Color fill, line;
            float alpha, thickness;
            bool selected, dragged, locked;
        };
        std::vector<Shown> shown;
        for (std::size_t i = 0; i < sheet.placements.size() && i < cache.placed.size(); ++i) {
            const PlacedShape& ps = cache.placed[i];
            if (!ps.valid || ps.outer.size() < 3 || ps.part_id >= parts.size()) continue;
            const int index = static_cast<int>(i);
            const bool selected = index == app.ui.selected_placement;
            const bool dragged = drag.active && drag.placement == index;
            // Parts off the canvas cost nothing but this test.
            if (!dragged && !painter.visible(ps.fbox, 12.0f)) continue;
            const bool is_locked = locked.count(index) != 0;
            Color fill = kPartColors[ps.part_id & 7u];
            Color line = fill;
            if (ps.filler) {
                fill = kFillerFill;
                line = kFillerLine;
            }
            if (is_locked) line = kOrange;
            if (dragged) {
                if (drag.valid)
                    line = kGreen;
                else
                    fill = line = kRed;
            }
            const float alpha = dragged ? (drag.valid ? 0.3f : 0.25f) : (selected ? 0.3f : 0.15f);
            const float thickness = (selected || dragged) ? 2.5f : kOutlineWidth;
            shown.push_back({i, fill, line, alpha, thickness, selected, dragged, is_locked});
        }
        // All fills, then all outlines, then the marks: a fill never tints a neighbour's
        // outline, and the retained meshes of one part follow each other, which the renderer
        // draws as one call. The selected or dragged part comes last, on top.
        std::stable_sort(shown.begin(), shown.end(), [&](const Shown& a, const Shown& b) {
            const bool a_top = a.selected || a.dragged, b_top = b.selected || b.dragged;
            if (a_top != b_top) return b_top;
            return cache.placed[a.index].part_id < cache.placed[b.index].part_id;
        });
        // Parts other than the one on top are drawn in the form of this zoom's band: what it
        // leaves out lies within half a pixel of the outline.
        std::vector<char> needed(cache.parts.size(), 0);
        for (const Shown& s : shown)
            if (cache.placed[s.index].part_id < needed.size())
                needed[cache.placed[s.index].part_id] = 1;
        const std::vector<PartForm> forms = part_forms(needed);
        for (const Shown& s : shown) {
            const PlacedShape& ps = cache.placed[s.index];
            if (ps.part_id >= cache.parts.size()) continue;
            const PartForm& form = forms[ps.part_id];
            if (form.fill != 0 && !s.selected && !s.dragged) {
                const RetainedPlacement r = retained_placement(t, ps);
                zentra::render::draw_mesh(dl, form.fill, r.matrix, with_alpha(s.fill, s.alpha),
                                          r.screen_box);
                continue;
            }
            part_fill(dl, t, cache.parts[ps.part_id], ps, with_alpha(s.fill, s.alpha));
        }
        for (const Shown& s : shown) {
            const PlacedShape& ps = cache.placed[s.index];
            const PartMesh* mesh =
                ps.part_id < cache.parts.size() ? &cache.parts[ps.part_id] : nullptr;
            if (mesh && mesh->gpu_outline != 0 && s.thickness == kOutlineWidth) {
                const RetainedPlacement r = retained_placement(t, ps);
                const zentra::render::MeshId stroke =
                    forms[ps.part_id].outline != 0 ? forms[ps.part_id].outline : mesh->gpu_outline;
                zentra::render::draw_mesh(dl, stroke, r.matrix, s.line, r.screen_box);
                continue;
            }
            outline(dl, t, ps.outer, ps.fbox, s.line, s.thickness);
            for (const auto& hole : ps.holes) {
                zentra::Rect hb{hole[0].x, hole[0].y, hole[0].x, hole[0].y};
                for (const auto& v : hole) {
                    hb.min_x = std::min(hb.min_x, v.x);
                    hb.min_y = std::min(hb.min_y, v.y);
                    hb.max_x = std::max(hb.max_x, v.x);
                    hb.max_y = std::max(hb.max_y, v.y);
                }
                outline(dl, t, hole, hb, s.line, s.thickness);
            }
        }
        for (const Shown& s : shown) {
            const PlacedShape& ps = cache.placed[s.index];
            if (app.ui.show_labels) {
                const zentra::Vec2 c = t.world_to_screen_vec(ps.label);
                if (ps.part_id < part_list.size())
                    dl.add_text_mono(c, part_list[ps.part_id].code, s.fill, kLabelSize);
                if (s.locked) dl.add_text_mono({c.x + 12, c.y - 10}, "L", kOrange, 9.0f);
            }
            if (s.selected || s.dragged)
                corner_brackets(dl, t, ps.box, (s.dragged && !drag.valid) ? kRed : kGreen);
            if (leads) {
                lead_in_indicator(ps.polygon.outer);
                for (const auto& hole : ps.polygon.holes) lead_in_indicator(hole);
            }
        }
    }

    void overlap_highlights(const SheetResult& sheet, int k,
                            const tarsk::nestengine::ValidationResult& validation) {
        if (!app.ui.ws.validation_expanded || validation.issues.empty()) return;
        const auto& placed = app.canvas_cache.placed;
        auto usable = [&](std::uint32_t i) {
            return i < sheet.placements.size() && i < placed.size() && placed[i].valid;
        };
        using Kind = tarsk::nestengine::ValidationIssueType;
        std::set<std::uint32_t> marked;
        for (const auto& issue : validation.issues) {
            if (static_cast<int>(issue.sheet_index) != k) continue;
            marked.insert(issue.placement_a);
            if (issue.type == Kind::Overlap || issue.type == Kind::PartGap)
                marked.insert(issue.placement_b);
        }
        for (std::uint32_t i : marked)
            if (usable(i))
                closed_lines(dl, t, placed[i].polygon.outer, {1.0f, 0.15f, 0.15f, 0.9f}, 3.0f);
        for (const auto& issue : validation.issues) {
            if (static_cast<int>(issue.sheet_index) != k || issue.type != Kind::Overlap) continue;
            if (!usable(issue.placement_a) || !usable(issue.placement_b)) continue;
            auto common = tarsk::polybool::intersection(placed[issue.placement_a].polygon,
                                                        placed[issue.placement_b].polygon);
            if (!common) continue;
            for (const auto& piece : common.value()) {
                if (piece.outer.size() < 3) continue;
                fan_fill(dl, t, piece.outer, {1.0f, 0.0f, 0.0f, 0.35f});
                closed_lines(dl, t, piece.outer, {1.0f, 0.0f, 0.0f, 0.9f}, 2.0f);
            }
        }
    }
};

}  // namespace

// --- Editing --------------------------------------------------------------------------------

void NestingApp::drag_placed_part(zentra::Context& ctx, const zentra::CanvasResult& canvas,
                                  SheetResult& sheet, int sheet_index, bool solving) {
    const zentra::InputState& in = ctx.input();
    SheetDragState& drag = ui.ws.sheet_drag;
    const auto& parts = job.problem.parts;
    const CanvasTransform t(ui.sheet_view, canvas, ctx.scaled(50.0f));
    const Vec2 mouse{canvas.mouse_world.x, canvas.mouse_world.y};
    auto valid_index = [&](int h) {
        return h >= 0 && static_cast<std::size_t>(h) < sheet.placements.size() &&
               sheet.placements[static_cast<std::size_t>(h)].part_id < parts.size();
    };

    // With the draw tool on, a press is a point of the outline being drawn, not a grab.
    if (!drag.active && !ui.ws.library_drag.active && !solving && canvas.hovered &&
        ui.ws.canvas_tool != 1 && in.mouse_pressed[0]) {
        const int hit = placement_under(sheet, parts, mouse, true);
        if (hit >= 0) {
            const auto& p = sheet.placements[static_cast<std::size_t>(hit)];
            ui.selected_placement = hit;
            job.selected_part = static_cast<int>(p.part_id);
            if (!solve.results.locked_on(sheet_index, hit)) {
                drag = SheetDragState{};
                drag.active = true;
                drag.placement = hit;
                drag.start_position = p.position;
                drag.start_rotation = p.rotation;
                drag.grab_offset = p.position - mouse;
                drag.valid = true;
                drag.press_pos = in.mouse_pos;
            }
        }
    }
    // A solve ends a drag when it starts (start_solve): none goes on while it runs.
    if (!drag.active) return;

    if (in.mouse_down[0]) {
        if (!valid_index(drag.placement)) return;
        auto& p = sheet.placements[static_cast<std::size_t>(drag.placement)];
        if (in.key_pressed(zentra::kKeyEscape)) {
            end_sheet_drag(sheet, true);
            return;
        }
        if (!canvas.hovered) return;
        // Until the pointer moves the press is a click: the part stays exactly where it was
        // (a snap to a nearby edge would otherwise shift it under a pointer held still).
        const bool turn = in.key_pressed('R');
        drag.moved = drag.moved || turn || in.mouse_pos.x != drag.press_pos.x ||
                     in.mouse_pos.y != drag.press_pos.y;
        if (!drag.moved) return;
        p.position = mouse + drag.grab_offset;
        const tarsk::Polygon& outline = parts[p.part_id].shape;
        if (turn) {
            const Vec2 c = outline.centroid();
            const double turned = p.rotation + settings.rotation_step * kPi / 180.0;
            p.position += rotate(c, p.rotation) - rotate(c, turned);
            p.rotation = turned;
            drag.grab_offset = p.position - mouse;
        }
        Vec2 position = p.position;
        snap_position(snap_worker, snap_wait, drag.snap, outline, p.rotation, job.problem, settings,
                      sheet, drag.placement, position, shift_held(in), t.pixels_per_mm());
        // A pointer at rest sends no input: candidates still on their way are looked for in
        // the next frame, or the part would snap only once the pointer moved again.
        if (drag.snap.ticket != 0) ctx.frame_requests().next_frame();
        p.position = position;
        drag.valid =
            can_place_manually(p.placed_polygon(outline), static_cast<std::size_t>(drag.placement),
                               sheet, parts, sheet_box_of(job.problem), settings.edge_spacing,
                               drag.snap.index >= 0, sheet_obstacles(job.problem));
        return;
    }
    // Released: a position that does not pass goes back.
    if (drag.valid && valid_index(drag.placement)) {
        const auto& p = sheet.placements[static_cast<std::size_t>(drag.placement)];
        if (p.position.x != drag.start_position.x || p.position.y != drag.start_position.y ||
            p.rotation != drag.start_rotation)
            refresh_layout_figures();
    }
    end_sheet_drag(sheet, !drag.valid);
}

void NestingApp::end_sheet_drag(SheetResult& sheet, bool put_back) {
    SheetDragState& drag = ui.ws.sheet_drag;
    const int i = drag.placement;
    if (drag.active && i >= 0 && static_cast<std::size_t>(i) < sheet.placements.size() &&
        sheet.placements[static_cast<std::size_t>(i)].part_id < job.problem.parts.size()) {
        auto& p = sheet.placements[static_cast<std::size_t>(i)];
        if (put_back) {
            p.position = drag.start_position;
            p.rotation = drag.start_rotation;
        }
        // Lock Position can be pressed from the keyboard while the part is held: the lock then
        // holds the point the part passed.
        follow_lock(p);
    }
    drag = SheetDragState{};
}

namespace {

// The library drop's ghost: the part at the drop position, filled green or red.
void draw_ghost(DrawList& dl, const CanvasTransform& t, const tarsk::Polygon& ghost,
                const PartMesh* mesh, Vec2 position, double rotation, bool valid) {
    if (ghost.outer.size() <= 2) return;
    const Color c = valid ? kGreen : kRed;
    if (mesh && !mesh->indices.empty())
        mesh_fill(dl, t, *mesh, position, rotation, with_alpha(c, 0.25f));
    else
        fan_fill(dl, t, ghost.outer, with_alpha(c, 0.25f));
    closed_lines(dl, t, ghost.outer, c, 2.0f);
}

}  // namespace

void NestingApp::draw_sheet_canvas(zentra::Context& ctx, zentra::Rect area) {
    DrawList& dl = ctx.draw_list();
    const zentra::InputState& in = ctx.input();
    dl.push_clip_rect(area, true);

    {
        std::lock_guard lock(solve.results_mutex);
        if (solve.results.zoom_to_fit_requested) {
            ui.sheet_view.pan_x = 0.0f;
            ui.sheet_view.pan_y = 0.0f;
            ui.sheet_view.zoom = 1.0f;
            solve.results.zoom_to_fit_requested = false;
        }
    }
    const zentra::CanvasOptions options = sheet_canvas_options();
    // The sheet's opaque fill hides the grid under it: a rectangular sheet gets the grid only
    // around it (a full-window grid of thin lines costs a software rasteriser as much as a
    // thousand parts).
    const bool grid = ui.show_grid;
    const tarsk::BBox sheet_box = sheet_box_of(job.problem);
    const bool grid_around = grid && !job.problem.sheets.empty() &&
                             is_axis_rectangle(job.problem.sheets.front().boundary.outer);
    const std::uint32_t flags = grid && !grid_around ? 0u : zentra::kCanvasNoGrid;
    const zentra::CanvasResult canvas =
        zentra::Canvas(ctx, zentra::make_id("sheet_canvas"), ui.sheet_view, area, flags, options);
    const float margin = ctx.scaled(options.fit_margin);
    const CanvasTransform t(ui.sheet_view, canvas, margin);
    if (grid_around) {
        const zentra::Vec2 a = t.world_to_screen(sheet_box.min_x, sheet_box.min_y);
        const zentra::Vec2 b = t.world_to_screen(sheet_box.max_x, sheet_box.max_y);
        // A pixel inside the sheet's edge, where its fill's anti-aliased fringe is opaque.
        const zentra::Rect hidden(std::min(a.x, b.x) + 1, std::min(a.y, b.y) + 1,
                                  std::max(a.x, b.x) - 1, std::max(a.y, b.y) - 1);
        for (const zentra::Rect& strip : rect_minus(canvas.rect, hidden)) {
            dl.push_clip_rect(strip, true);
            zentra::draw_canvas_grid(ctx, ui.sheet_view, canvas.rect, options, true);
            dl.pop_clip_rect();
        }
    }
    SheetPainter painter{*this, t, dl};
    painter.sheet_outline();

    const Vec2 mouse_world{canvas.mouse_world.x, canvas.mouse_world.y};
    const bool solving = solve.solving.load();
    const auto& parts = job.problem.parts;

    // 1. The layout on show. The lock is held only to edit it (a drag) and to copy what is
    // drawn, so a solve publishing an improvement never waits for a frame's drawing.
    build_part_render_cache();
    CanvasCache& cache = canvas_cache;
    int k = -1;
    {
        std::lock_guard lock(solve.results_mutex);
        if (solve.results.layout_serial != ui.ws.layout_serial) {
            // A solve put another layout on show: the selection and the part menu name a
            // placement of the one before by its index, which is some other part now.
            ui.ws.layout_serial = solve.results.layout_serial;
            ui.selected_placement = -1;
            ui.ws.part_menu.open = false;
            ui.ws.part_menu_target = -1;
            // So does a drag: putting "its" part back, or moving it on, would move that part.
            ui.ws.sheet_drag = SheetDragState{};
        }
        auto& solution = solve.results.solution;
        k = solution ? shown_sheet_index(*solution, ui.active_sheet) : -1;
        if (k >= 0) {
            SheetResult& sheet = solution->sheets[static_cast<std::size_t>(k)];
            drag_placed_part(ctx, canvas, sheet, k, solving);
            cache.shown.placements = sheet.placements;
            if (k == 0)
                cache.shown_locked = solve.results.locked_placements;
            else
                cache.shown_locked.clear();
            if (ui.ws.validation_expanded)
                cache.shown_validation = solve.results.validation;
            else
                cache.shown_validation.issues.clear();
        } else if (ui.ws.sheet_drag.active) {
            ui.ws.sheet_drag = SheetDragState{};  // the layout it belonged to is gone
        }
    }
    if (k >= 0) {
        const SheetResult& sheet = cache.shown;
        refresh_placed(cache, sheet, parts);
        const auto& placed = cache.placed;
        // The draw tool takes the clicks on the layout's parts as points of its outline, and
        // its closing right click as the end of it: neither picks the part under it.
        if (!ui.ws.sheet_drag.active && ui.ws.canvas_tool != 1) {
            if (!ui.ws.library_drag.active && canvas.hovered && in.mouse_pressed[0]) {
                const int i = placement_under(sheet, parts, mouse_world, true);
                if (i >= 0) {
                    ui.selected_placement = i;
                    job.selected_part =
                        static_cast<int>(placed[static_cast<std::size_t>(i)].part_id);
                }
            }
            if (canvas.hovered && in.mouse_pressed[1]) {
                const int i = placement_under(sheet, parts, mouse_world, false);
                if (i >= 0) {
                    ui.ws.part_menu_target = i;
                    ui.ws.part_menu.open = true;
                    ui.ws.part_menu.x = in.mouse_pos.x;
                    ui.ws.part_menu.y = in.mouse_pos.y;
                    ui.ws.part_menu.hovered = -1;
                    ui.ws.part_menu.keyboard = -1;
                    ui.selected_placement = i;
                    job.selected_part =
                        static_cast<int>(placed[static_cast<std::size_t>(i)].part_id);
                }
            }
        }
        painter.placed_parts(sheet, cache.shown_locked);
        if (painter.forms_pending) ctx.frame_requests().next_frame();
        if (ui.ws.sheet_drag.active && !shift_held(in))
            draw_snap_guides(dl, t, ui.ws.sheet_drag.snap, in.mouse_pos);
        painter.overlap_highlights(sheet, k, cache.shown_validation);
    }

    // 2. A part dragged in from the library.
    const bool library_drop = ui.ws.library_drag.active;
    if (ui.ws.library_drag.active) {
        LibraryDragState& drop = ui.ws.library_drag;
        {
            std::lock_guard lock(solve.results_mutex);
            const bool entry_ok =
                drop.entry >= 0 && static_cast<std::size_t>(drop.entry) < job.part_list.size() &&
                job.part_list[static_cast<std::size_t>(drop.entry)].definition_index < parts.size();
            if (in.key_pressed(zentra::kKeyEscape) || !entry_ok) {
                drop = LibraryDragState{};
            } else {
                const std::uint32_t d =
                    job.part_list[static_cast<std::size_t>(drop.entry)].definition_index;
                const tarsk::Polygon& outline = parts[d].shape;
                auto& solution = solve.results.solution;
                const int k = solution ? shown_sheet_index(*solution, ui.active_sheet) : -1;
                static const SheetResult kEmpty;
                const SheetResult& sheet =
                    k >= 0 ? solution->sheets[static_cast<std::size_t>(k)] : kEmpty;
                drop.over_canvas = canvas.rect.contains(in.mouse_pos);
                if (drop.over_canvas) {
                    const zentra::Vec2 w = ui.sheet_view.screen_to_world(
                        {in.mouse_pos.x - canvas.origin.x, in.mouse_pos.y - canvas.origin.y},
                        canvas.size, true, margin);
                    if (in.key_pressed('R')) drop.rotation += settings.rotation_step * kPi / 180.0;
                    drop.position = Vec2{w.x, w.y} - rotate(outline.centroid(), drop.rotation);
                    snap_position(snap_worker, snap_wait, drop.snap, outline, drop.rotation,
                                  job.problem, settings, sheet, -1, drop.position, shift_held(in),
                                  t.pixels_per_mm());
                    if (drop.snap.ticket != 0) ctx.frame_requests().next_frame();
                    tarsk::records::Placement ghost_at;
                    ghost_at.part_id = d;
                    ghost_at.position = drop.position;
                    ghost_at.rotation = drop.rotation;
                    const tarsk::Polygon ghost = ghost_at.placed_polygon(outline);
                    drop.valid =
                        can_place_manually(ghost, std::numeric_limits<std::size_t>::max(), sheet,
                                           parts, sheet_box_of(job.problem), settings.edge_spacing,
                                           drop.snap.index >= 0, sheet_obstacles(job.problem));
                    const PartMesh* mesh =
                        d < canvas_cache.parts.size() ? &canvas_cache.parts[d] : nullptr;
                    draw_ghost(dl, t, ghost, mesh, drop.position, drop.rotation, drop.valid);
                    if (!shift_held(in)) draw_snap_guides(dl, t, drop.snap, in.mouse_pos);
                }
                if (!in.mouse_down[0]) {
                    if (drop.valid && drop.over_canvas) {
                        // The quantity is part of the job: the job moves on, and a running
                        // solve of the old one is stopped, before the layout is touched. An
                        // improvement of that solve waiting for the lock is then discarded
                        // instead of replacing the layout without the new part.
                        job_changed(JobChange::Quantities);
                        auto& entry = job.part_list[static_cast<std::size_t>(drop.entry)];
                        entry.quantity += 1;
                        job.problem.parts[d].quantity = entry.quantity;
                        const bool new_layout = !solution;
                        if (new_layout) {
                            solution.emplace();
                            solve.results.layout_basis = layout_basis_hash(job.problem);
                        }
                        // A layout without a used sheet gets one, so the part is really placed.
                        if (solution->sheets.empty()) solution->sheets.emplace_back();
                        const int target = shown_sheet_index(*solution, ui.active_sheet);
                        SheetResult& on_show = solution->sheets[static_cast<std::size_t>(target)];
                        // The next instance number of the part in the whole layout: one
                        // taken on another sheet would make the two copies one (the check
                        // reports them as placed twice, a lock would hold both).
                        std::uint32_t instance = 0;
                        for (const SheetResult& used : solution->sheets)
                            for (const auto& p : used.placements)
                                if (p.part_id == d) instance = std::max(instance, p.instance + 1);
                        tarsk::records::Placement placement;
                        placement.part_id = d;
                        placement.instance = instance;
                        placement.position = drop.position;
                        placement.rotation = drop.rotation;
                        on_show.placements.push_back(placement);
                        // A layout begun by this drop leaves the rest of the job unplaced, and
                        // lists it so: the report's placed-of-asked count and the quantity
                        // check read the list.
                        if (new_layout) list_unplaced(*solution, job.problem);
                        ui.selected_placement = static_cast<int>(on_show.placements.size()) - 1;
                        job.selected_part = drop.entry;
                        refresh_layout_figures();
                        solve.render_cache_ready.store(false);
                    }
                    drop = LibraryDragState{};
                }
            }
        }
    }

    // 3. The free-draw tool.
    if (ui.ws.canvas_tool == 1) {
        if (in.key_pressed(zentra::kKeyEscape)) {
            ui.ws.canvas_tool = 0;
            ui.ws.draw_points.clear();
        } else if (canvas.hovered) {
            auto& pts = ui.ws.draw_points;
            Vec2 snapped{std::round(mouse_world.x / kDrawGrid) * kDrawGrid,
                         std::round(mouse_world.y / kDrawGrid) * kDrawGrid};
            bool closing = false;
            if (pts.size() > 2) {
                const zentra::Vec2 first = t.world_to_screen_vec(pts.front());
                const float dx = first.x - in.mouse_pos.x, dy = first.y - in.mouse_pos.y;
                if (dx * dx + dy * dy < kCloseRadius * kCloseRadius) {
                    closing = true;
                    snapped = pts.front();
                }
            }
            bool finish = false;
            // The release that drops a part from the library is no point of the outline.
            if (in.mouse_clicked[0] && !library_drop) {
                if (closing)
                    finish = true;
                else if (pts.empty() || pts.back() != snapped)
                    pts.push_back(snapped);  // a click on the point just set adds no vertex
            }
            if ((in.mouse_clicked[1] || in.key_pressed(zentra::kKeyEnter)) && pts.size() > 2)
                finish = true;
            if (finish) {
                // A last point on the first one (snapped there from outside the closing
                // circle) is the same corner: kept, it would be a vertex twice, which no fill
                // triangulates, so the part would be painted over its own concave corners.
                if (pts.size() > 1 && pts.back() == pts.front()) pts.pop_back();
                auto made = tarsk::Polygon::create(pts);
                // An outline whose edges cross is no outline a solve takes (the job's check
                // refuses the whole job for it): it is dropped like one without area.
                if (made && made.value().area() > 0.0 && !made.value().has_self_intersection()) {
                    tarsk::Polygon shape = std::move(made).value();
                    shape.normalize_orientation();
                    shape.translate(-shape.centroid());
                    ui.ws.drawn_shape_count += 1;
                    char code[32];
                    std::snprintf(code, sizeof code, "DRW-%03d", ui.ws.drawn_shape_count);
                    // A part like one of the form's: the job moves on (a running solve of the
                    // job without it is stopped) and the layout on show lists it as unplaced.
                    add_part(std::move(shape), code,
                             "Shape " + std::to_string(ui.ws.drawn_shape_count));
                }
                pts.clear();
                ui.ws.canvas_tool = 0;
            } else {
                for (std::size_t i = 0; i < pts.size(); ++i) {
                    const zentra::Vec2 p = t.world_to_screen_vec(pts[i]);
                    dl.add_circle_filled(p, 4.0f, kTeal);
                    if (i > 0) dl.add_line(t.world_to_screen_vec(pts[i - 1]), p, kTeal, 1.5f);
                }
                const zentra::Vec2 sp = t.world_to_screen_vec(snapped);
                if (!pts.empty()) {
                    dl.add_line(t.world_to_screen_vec(pts.back()), sp,
                                closing ? kGreen : with_alpha(kTeal, 0.5f), 1.0f);
                    if (closing)
                        dl.add_circle_outline(t.world_to_screen_vec(pts.front()), 8.0f, kGreen,
                                              2.0f);
                }
                dl.add_circle_filled(sp, 3.0f, closing ? kGreen : Color{1.0f, 1.0f, 1.0f, 0.8f});
                if (!pts.empty()) {
                    char text[32];
                    std::snprintf(text, sizeof text, "%zu vertices", pts.size());
                    dl.add_text({area.min_x + 8, area.min_y + 8}, text, kTeal, 11.0f);
                }
            }
        }
    }

    // 4. Where the mouse is, in sheet millimetres.
    if (canvas.hovered) {
        char text[64];
        std::snprintf(text, sizeof text, "%.1f, %.1f mm", canvas.mouse_world.x,
                      canvas.mouse_world.y);
        dl.add_text_mono({area.min_x + 8, area.max_y - 20}, text, kLabelGrey, 9.0f);
    }
    dl.pop_clip_rect();
}

}  // namespace voskel

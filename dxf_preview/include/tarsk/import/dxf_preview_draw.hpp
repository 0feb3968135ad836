#pragma once

// Drawing a DXF preview document into a draw list: every entity kind that has a renderer, the
// dimensions and leaders, and the block references. Screen points come from the camera's
// world_to_screen; the caller offsets the pan by the viewport position so that they are
// absolute pixels. Called once per frame on the GUI thread.

#include <cstdint>
#include <string>
#include <utility>

#include "tarsk/import/dxf_preview.hpp"
#include "zentra/core/color.hpp"
#include "zentra/core/geometry.hpp"
#include "zentra/paint/draw_list.hpp"

namespace tarsk::import {

// What one frame's drawing did.
struct DxfDrawStats {
    std::uint64_t primitives = 0;   // lines, triangles, dots and texts recorded
    std::uint64_t culled = 0;       // entities (and references) wholly outside the clip rectangle
    std::uint64_t merged = 0;       // entities under one pixel drawn once per pixel
    std::uint64_t over_budget = 0;  // primitives left out because the frame's budget ran out
    // Drawings replayed from a recording made at another zoom: lines and triangles scaled,
    // what lay under a pixel there drawn as it was, so within about two pixels of a fresh
    // drawing (see draw_preview_entities).
    std::uint64_t rescaled = 0;
    // A recording of the view is being made a slice per frame and the frame showed a nearby
    // one scaled meanwhile: the caller should draw again soon (the viewport asks for the next
    // frame), so that a view at rest ends up drawn exactly.
    std::uint64_t recording = 0;
};

// The GUI colour of a preview colour.
zentra::Color to_color(const DxfRgba& c);

// Draws every entity of a visible layer in document order (block references are drawn by
// draw_preview_inserts). When the draw list has a clip rectangle, entities wholly outside it
// are skipped, and entities smaller than a pixel are drawn once per pixel. At most the style's
// primitive budget is recorded; `stats`, when given, receives the counts (added to it).
// With `style.batch_strokes` (the viewport) the entities' primitives are recorded once per view
// over the clip rectangle grown by a quarter of its size on each side, kept in the preview, and
// replayed shifted while only the pan changes; the counts are then those of the recording.
// While the zoom changes from frame to frame, a recording made within a factor of two of it is
// replayed scaled about the view (texts, point crosses and dimensions drawn afresh); a few
// recordings of nearby zooms are kept, so that zooming back and forth replays them. A view at
// rest is recorded anew and so drawn exactly. Over a large drawing the recording of a new view
// is made a slice of entities per frame while a kept recording of a zoom up to eight times away
// is shown scaled (`recording` set in the counts); only when none is near is it made at once.
void draw_preview_entities(zentra::paint::DrawList& list, const DxfPreview& preview,
                           const DxfCamera& camera, float w, float h, const DxfRenderStyle& style,
                           DxfDrawStats* stats = nullptr);

// Draws every visible block reference over the other entities: the lines, circles, arcs,
// polylines and points of its block, placed by the reference. References of nested blocks are
// not followed. The budget of `style` and the counts of `stats` as draw_preview_entities.
void draw_preview_inserts(zentra::paint::DrawList& list, const DxfPreview& preview,
                          const DxfCamera& camera, float w, float h, const DxfRenderStyle& style,
                          DxfDrawStats* stats = nullptr);

// The renderers of single records. Each draws with the entity's colour and stroke width and
// at most its segment count per curve.
void draw_preview_circle(zentra::paint::DrawList& list, const Dravik::CircleEntity& circle,
                         const DxfCamera& camera, float w, float h, const zentra::Color& colour,
                         float width, std::int32_t segments);
void draw_preview_arc(zentra::paint::DrawList& list, const Dravik::ArcEntity& arc,
                      const DxfCamera& camera, float w, float h, const zentra::Color& colour,
                      float width, std::int32_t segments);
void draw_preview_lwpolyline(zentra::paint::DrawList& list,
                             const Dravik::LwPolylineEntity& polyline, const DxfCamera& camera,
                             float w, float h, const zentra::Color& colour, float width,
                             std::int32_t arc_segments);
void draw_preview_polyline(zentra::paint::DrawList& list, const Dravik::PolylineEntity& polyline,
                           const DxfCamera& camera, float w, float h, const zentra::Color& colour,
                           float width);
void draw_preview_point(zentra::paint::DrawList& list, const Dravik::PointEntity& point,
                        const DxfCamera& camera, float w, float h, const zentra::Color& colour,
                        float point_size);
void draw_preview_solid(zentra::paint::DrawList& list, const Dravik::SolidEntity& solid,
                        const DxfCamera& camera, float w, float h, const zentra::Color& colour);
void draw_preview_ellipse(zentra::paint::DrawList& list, const Dravik::EllipseEntity& ellipse,
                          const DxfCamera& camera, float w, float h, const zentra::Color& colour,
                          float width, std::int32_t segments);
// The control polygon (the curve itself is not evaluated).
void draw_preview_spline(zentra::paint::DrawList& list, const Dravik::SplineEntity& spline,
                         const DxfCamera& camera, float w, float h, const zentra::Color& colour,
                         float width);
// Texts longer than kMaxDrawnTextBytes are drawn cut at a character boundary.
void draw_preview_text(zentra::paint::DrawList& list, const Dravik::TextEntity& text,
                       const DxfCamera& camera, float w, float h, const zentra::Color& colour);
void draw_preview_mtext(zentra::paint::DrawList& list, const Dravik::MTextEntity& text,
                        const DxfCamera& camera, float w, float h, const zentra::Color& colour);
inline constexpr std::size_t kMaxDrawnTextBytes = 4096;

// Dimensions and leaders.
void draw_preview_dimension(zentra::paint::DrawList& list, const Dravik::DimensionEntity& dim,
                            const DxfCamera& camera, float w, float h, const zentra::Color& colour,
                            float width);
void draw_preview_arc_dimension(zentra::paint::DrawList& list,
                                const Dravik::ArcDimensionEntity& dim, const DxfCamera& camera,
                                float w, float h, const zentra::Color& colour, float width);
void draw_preview_leader(zentra::paint::DrawList& list, const Dravik::LeaderEntity& leader,
                         const DxfCamera& camera, float w, float h, const zentra::Color& colour,
                         float width);
// The value a dimension shows: the stored measurement, else measured from its points.
double measure_dimension(const Dravik::DimensionEntity& dim);
// The label: the entity's own text unless it is empty or "<>", else the value with 4, 3, 2 or
// 1 decimals by size, " deg" after angles, "D" or "R" before diameters and radii.
std::string format_dimension_value(double value, const std::string& text, std::int32_t type);
// An outline arrowhead whose tip points along (dx, dy), `size` pixels long.
void draw_dimension_arrow(zentra::paint::DrawList& list, zentra::Vec2 tip, float dx, float dy,
                          const zentra::Color& colour, float width, float size);

// One reference of one block; nothing when depth exceeds 10.
void draw_preview_block(zentra::paint::DrawList& list, const Dravik::InsertEntity& insert,
                        const DxfPreviewBlock& block, const DxfCamera& camera, float w, float h,
                        const zentra::Color& colour, float width, std::int32_t depth);
// A block point (x, y) in world coordinates for one reference: base point, scale, rotation,
// insertion point (the z scale, arrays and extrusion are not applied).
std::pair<double, double> block_insert_transform(const Dravik::InsertEntity& insert,
                                                 const DxfPreviewBlock& block, double x, double y);

}  // namespace tarsk::import

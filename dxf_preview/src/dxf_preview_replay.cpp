// The viewport's drawing of the entities: recorded once per view and replayed while the view
// only pans or zooms, instead of walking a large drawing every frame.

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "entity_walk.hpp"
#include "tarsk/import/dxf_preview_draw.hpp"

namespace tarsk::import {

using zentra::Vec2;
using zentra::paint::DrawList;

namespace draw_detail {

// The entities' recording for one view. Panning moves every primitive by the same number of
// pixels and zooming scales them about the view, so a frame that only panned or zoomed maps
// the recording onto its own pixels instead of walking half a million entities again. The
// recording covers the clip rectangle grown by a quarter of its size on each side. It is made
// again once the view leaves that rectangle, once a zoom has gone too far from the recorded
// one, once the zoom comes to rest away from it (so that a still view is drawn exactly), and
// when anything else of the view changed.
struct EntityRecording {
    // What the recording depends on besides the pan and the zoom.
    std::uint64_t revision = 0;
    std::vector<std::uint8_t> visible;
    float w = 0.0f, h = 0.0f;
    float world[4] = {};
    float clip_w = 0.0f, clip_h = 0.0f;
    DxfRenderStyle style;

    bool valid = false;
    // Frames the recording was replayed in; a view that changes every frame in a way a
    // replay cannot follow is drawn directly, since recording it would only add a copy.
    std::uint64_t replays = 0;
    // The frame's budget ran out over the grown rectangle: this view is drawn directly.
    bool uncacheable = false;
    float k = 0.0f;                    // the pixels per world unit it was recorded at
    float pan_x = 0.0f, pan_y = 0.0f;  // and the pan
    zentra::Rect window;               // the rectangle it covers, in its own pixels
    // No entity lay outside the rectangle: zoomed out, the recording still holds everything
    // (texts outside it are listed in `fixed` and drawn afresh by a scaled replay).
    bool whole = false;
    DxfDrawStats stats;
    DrawList list;
    std::vector<FixedSizeRange> fixed;  // entities drawn afresh when replayed at another zoom
    std::size_t first_dot = 0;          // the dots' commands come last, from this one
    float last_k = 0.0f;                // the pixels per world unit of the frame drawn last

    bool same_view(const DxfDrawIndex& index, const DxfCamera& cam, float fw, float fh,
                   const zentra::Rect& clip, const DxfRenderStyle& s) const {
        const DxfRenderStyle& o = style;
        return revision == index.revision && visible == index.visible && w == fw && h == fh &&
               world[0] == cam.world_min_x && world[1] == cam.world_min_y &&
               world[2] == cam.world_max_x && world[3] == cam.world_max_y &&
               clip_w == clip.max_x - clip.min_x && clip_h == clip.max_y - clip.min_y &&
               o.line_width == s.line_width && o.point_size == s.point_size &&
               o.arc_segments == s.arc_segments && o.circle_segments == s.circle_segments &&
               o.show_points == s.show_points && o.show_text == s.show_text &&
               o.primitive_budget == s.primitive_budget && o.batch_strokes == s.batch_strokes;
    }
    void remember_view(const DxfDrawIndex& index, const DxfCamera& cam, float fw, float fh,
                       const zentra::Rect& clip, const DxfRenderStyle& s) {
        revision = index.revision;
        visible = index.visible;
        w = fw;
        h = fh;
        world[0] = cam.world_min_x;
        world[1] = cam.world_min_y;
        world[2] = cam.world_max_x;
        world[3] = cam.world_max_y;
        clip_w = clip.max_x - clip.min_x;
        clip_h = clip.max_y - clip.min_y;
        style = s;
    }
};

DrawCache::DrawCache() = default;
DrawCache::~DrawCache() = default;

}  // namespace draw_detail

using namespace draw_detail;

namespace {

// How far from the recorded zoom a replay may scale. Beyond a factor of two, entities merged
// into one pixel of the recording would stand apart by more than two pixels; below a half,
// curves a pixel wide in the recording would be drawn as outlines under half a pixel where a
// fresh drawing puts a dot of two. Zooming out by more than a third leaves the grown rectangle
// unless the recording holds the whole drawing.
constexpr float kMinReplayScale = 0.5f;
constexpr float kMaxReplayScale = 2.0f;

// A recording's pixels to this frame's: q * scale + (tx, ty).
struct ReplayMap {
    float scale = 1.0f;
    float tx = 0.0f, ty = 0.0f;
    Vec2 operator()(Vec2 q) const { return {q.x * scale + tx, q.y * scale + ty}; }
    // The inverse, for this frame's clip rectangle in the recording's pixels.
    Vec2 back(Vec2 q) const { return {(q.x - tx) / scale, (q.y - ty) / scale}; }
};

void add_drawn(DxfDrawStats* to, const DxfDrawStats& from) {
    if (to == nullptr) return;
    to->primitives += from.primitives;
    to->culled += from.culled;
    to->merged += from.merged;
    to->over_budget += from.over_budget;
}

// Appends the recording's primitives mapped onto this frame, batched strokes only where they
// reach the list's clip rectangle; texts are copied into the list's own text store. With `repaint`,
// the entities that do not scale with the zoom are drawn afresh in place of what was recorded for
// them.
void replay(DrawList& list, const EntityRecording& rec, const ReplayMap& at,
            EntityRepainter* repaint) {
    namespace pc = zentra::paint;
    const zentra::Rect clip = list.clip_stack().back();
    // The strokes of one batch that the frame keeps, gathered in storage kept from frame to
    // frame before they are copied into a command of their size.
    static thread_local std::vector<Vec2> kept;
    const std::vector<pc::DrawCommand>& commands = rec.list.layer(0);
    std::size_t c = 0;
    auto copy_until = [&](std::size_t stop) {
        for (; c < stop; ++c) {
            const pc::DrawCommand& cmd = commands[c];
            if (const auto* b = std::get_if<pc::LinesBatch>(&cmd)) {
                // Only the strokes that reach the clip rectangle: the recording's margin is
                // there for later frames, and copying it would double what a frame allocates.
                const float m = b->thickness * 0.5f + 1.0f;
                const float x0 = clip.min_x - m, x1 = clip.max_x + m;
                const float y0 = clip.min_y - m, y1 = clip.max_y + m;
                // Dots stand for something under a pixel: their size does not follow the zoom,
                // only their centres move.
                const bool dots = c >= rec.first_dot && at.scale != 1.0f;
                kept.clear();
                for (std::size_t i = 0; i + 1 < b->points.size(); i += 2) {
                    Vec2 p0 = b->points[i], p1 = b->points[i + 1];
                    if (dots) {
                        const Vec2 mid = at({(p0.x + p1.x) * 0.5f, (p0.y + p1.y) * 0.5f});
                        const float hx = (p1.x - p0.x) * 0.5f, hy = (p1.y - p0.y) * 0.5f;
                        p0 = {mid.x - hx, mid.y - hy};
                        p1 = {mid.x + hx, mid.y + hy};
                    } else {
                        p0 = at(p0);
                        p1 = at(p1);
                    }
                    if ((p0.x < x0 && p1.x < x0) || (p0.x > x1 && p1.x > x1) ||
                        (p0.y < y0 && p1.y < y0) || (p0.y > y1 && p1.y > y1)) {
                        continue;
                    }
                    kept.push_back(p0);
                    kept.push_back(p1);
                }
                if (kept.empty()) continue;
                pc::LinesBatch moved;
                moved.points.assign(kept.begin(), kept.end());
                moved.color = b->color;
                moved.thickness = b->thickness;
                list.add_command(std::move(moved));
            } else if (const auto* d = std::get_if<pc::CircleFilled>(&cmd)) {
                // A dot stands for something under a pixel: its size does not follow the zoom.
                list.add_circle_filled(at(d->center), d->radius, d->color);
            } else if (const auto* l = std::get_if<pc::Line>(&cmd)) {
                list.add_line(at(l->p0), at(l->p1), l->color, l->thickness, l->depth);
            } else if (const auto* t = std::get_if<pc::TriFilled>(&cmd)) {
                list.add_tri_filled(at(t->p0), at(t->p1), at(t->p2), t->color, t->depth0, t->depth1,
                                    t->depth2);
            } else if (const auto* x = std::get_if<pc::Text>(&cmd)) {
                list.add_text(at(x->pos), std::string_view(x->text, x->length), x->color, x->size);
            }
            // The recording's own clip commands are left out: the caller's clip holds.
        }
    };
    if (repaint != nullptr) {
        for (const FixedSizeRange& f : rec.fixed) {
            copy_until(f.begin);
            repaint->paint(f.entity);
            c = std::max(c, f.end);
        }
    }
    copy_until(commands.size());
}

}  // namespace

void draw_preview_entities(DrawList& list, const DxfPreview& preview, const DxfCamera& camera,
                           float w, float h, const DxfRenderStyle& style, DxfDrawStats* stats) {
    DxfDrawIndex& index = preview.draw_index;
    index.refresh(preview);
    // Only the viewport's batched drawing keeps a recording; single calls draw directly.
    if (!style.batch_strokes || list.clip_stack().empty()) {
        draw_entities_direct(list, preview, camera, w, h, style, stats);
        return;
    }
    DrawCache& cache = draw_cache(preview);
    if (!cache.recording) cache.recording = std::make_unique<EntityRecording>();
    EntityRecording& rec = *cache.recording;
    const zentra::Rect clip = list.clip_stack().back();
    const float k = camera.pixels_per_unit(w, h);
    const bool zooming = k != rec.last_k;
    rec.last_k = k;
    const bool same = rec.same_view(index, camera, w, h, clip, style);
    if (same && rec.uncacheable && (k <= rec.k || zooming)) {
        // Zooming in may bring the view within the budget: tried again once the zoom rests.
        draw_entities_direct(list, preview, camera, w, h, style, stats);
        return;
    }
    ReplayMap map;
    bool usable = same && rec.valid;
    const float scale = k / rec.k;
    if (usable && scale == 1.0f) {
        map.tx = camera.pan_x - rec.pan_x;
        map.ty = camera.pan_y - rec.pan_y;
    } else if (usable && zooming && scale >= kMinReplayScale && scale <= kMaxReplayScale) {
        // Screen points are (world offset) * k + size / 2 + pan.
        map.scale = scale;
        map.tx = static_cast<float>(w * 0.5 + camera.pan_x - (w * 0.5 + rec.pan_x) * scale);
        map.ty = static_cast<float>(h * 0.5 + camera.pan_y - (h * 0.5 + rec.pan_y) * scale);
    } else {
        usable = false;
    }
    if (usable) {
        const Vec2 lo = map.back({clip.min_x, clip.min_y});
        const Vec2 hi = map.back({clip.max_x, clip.max_y});
        const bool covered = lo.x >= rec.window.min_x && lo.y >= rec.window.min_y &&
                             hi.x <= rec.window.max_x && hi.y <= rec.window.max_y;
        usable = std::isfinite(map.tx) && std::isfinite(map.ty) &&
                 (covered || (rec.whole && map.scale != 1.0f));
    }
    if (!usable) {
        const bool settled = rec.valid ? rec.replays > 0 : same;
        rec.valid = false;
        rec.uncacheable = false;
        rec.remember_view(index, camera, w, h, clip, style);
        rec.k = k;
        if (!settled) {
            // The view changed two frames running: record once it holds still.
            draw_entities_direct(list, preview, camera, w, h, style, stats);
            return;
        }
        // Whole pixels, so that the recording's pixels for merging entities under one are
        // those of a drawing of the clip rectangle alone.
        const float gx = std::floor((clip.max_x - clip.min_x) * 0.25f);
        const float gy = std::floor((clip.max_y - clip.min_y) * 0.25f);
        const zentra::Rect grown(clip.min_x - gx, clip.min_y - gy, clip.max_x + gx,
                                 clip.max_y + gy);
        rec.list.reset();
        rec.fixed.clear();
        rec.list.push_clip_rect(grown, false);
        DxfDrawStats made;
        rec.first_dot =
            draw_entities_direct(rec.list, preview, camera, w, h, style, &made, &rec.fixed);
        rec.list.pop_clip_rect();
        if (made.over_budget > 0) {
            // The margin must not spend the budget that the visible part is owed.
            rec.uncacheable = true;
            rec.list.reset();
            rec.fixed.clear();
            draw_entities_direct(list, preview, camera, w, h, style, stats);
            return;
        }
        rec.valid = true;
        rec.replays = 0;
        rec.pan_x = camera.pan_x;
        rec.pan_y = camera.pan_y;
        rec.window = grown;
        rec.whole = made.culled == 0;
        rec.stats = made;
        map = {};
    } else {
        ++rec.replays;
    }
    std::optional<EntityRepainter> repaint;
    if (map.scale != 1.0f && !rec.fixed.empty()) {
        repaint.emplace(list, preview, camera, w, h, style);
    }
    replay(list, rec, map, repaint ? &*repaint : nullptr);
    add_drawn(stats, rec.stats);
    if (stats != nullptr && map.scale != 1.0f) ++stats->rescaled;
}

}  // namespace tarsk::import

// The viewport's drawing of the entities: recorded per view and replayed while the view only
// pans or zooms, instead of walking a large drawing every frame. A few recordings of nearby
// zooms are kept; a new one over a large drawing is made a slice per frame, ahead of a zoom
// or pan that goes on, while a kept one stands in.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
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
// a recording onto its own pixels instead of walking half a million entities again. A
// recording covers the clip rectangle grown by a quarter of its size on each side.
struct EntityRecording {
    float k = 0.0f;                    // the pixels per world unit it was recorded at
    float pan_x = 0.0f, pan_y = 0.0f;  // and the pan
    zentra::Rect window;               // the rectangle it covers, in its own pixels
    // No entity lay outside the rectangle: at any pan or smaller zoom the recording still
    // holds everything (texts outside it are listed in `fixed` and drawn afresh).
    bool whole = false;
    DxfDrawStats stats;
    DrawList list;
    std::vector<FixedSizeRange> fixed;  // entities drawn afresh when replayed at another zoom
    std::size_t first_dot = 0;          // the dots' commands come last, from this one
    std::uint64_t last_used = 0;        // the frame that replayed it last
    std::uint64_t made = 0;             // the frame it was completed in
};

// What every recording depends on besides the pan and the zoom.
struct RecordedView {
    std::uint64_t revision = ~std::uint64_t{0};
    std::vector<std::uint8_t> visible;
    float w = 0.0f, h = 0.0f;
    float world[4] = {};
    float clip_w = 0.0f, clip_h = 0.0f;
    DxfRenderStyle style;

    bool same(const DxfDrawIndex& index, const DxfCamera& cam, float fw, float fh,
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
    void remember(const DxfDrawIndex& index, const DxfCamera& cam, float fw, float fh,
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

// A recording being made a slice of entities at a time. It keeps its own copies of the view
// and its own pixel bitmap; the document it walks is the one whose cache holds it, and any
// change of that document drops it before the next slice.
struct PendingRecording {
    std::unique_ptr<EntityRecording> rec;
    DxfCamera camera;
    DxfRenderStyle style;
    float w = 0.0f, h = 0.0f;
    std::vector<std::uint64_t> pixels;
    // The entities the view may show, in document order; every entity (an empty list) when
    // the view covers much of the drawing, where listing them would cost more than the boxes
    // the walk tests anyway.
    std::vector<std::uint32_t> order;
    std::size_t count = 0;  // entities to visit
    std::size_t next = 0;
    DxfDrawStats made;
    std::unique_ptr<EntityWalk> walk;  // last: it writes into `rec` as it finishes
};

// The recordings of one view: a few of different zooms and at most one being made.
struct EntityRecordings {
    RecordedView view;
    std::vector<std::unique_ptr<EntityRecording>> kept;
    std::unique_ptr<PendingRecording> pending;
    // The zoom was going up (1) or down (-1) when the pending recording was started ahead of
    // the view; 0 when it was started for the view itself.
    int pending_ahead = 0;
    // The frame's budget ran out over the grown rectangle at this zoom: views at or below it
    // are drawn directly.
    bool uncacheable = false;
    float uncacheable_k = 0.0f;
    float last_k = 0.0f;  // the pixels per world unit of the frame drawn last
    float last_pan_x = 0.0f, last_pan_y = 0.0f;
    std::uint64_t frame = 0;
};

std::size_t recording_slice_entities = 8192;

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

namespace {

// How many recordings of other zooms are kept for zooming back and forth.
constexpr std::size_t kKeptRecordings = 3;
// While a recording of the view is being made, a kept one up to this factor away is shown
// scaled: entities merged into one of its pixels stand apart, dots keep their size, but the
// lines are in place until the exact drawing is ready a few frames later.
constexpr float kMaxFallbackScale = 8.0f;
// Zooming further than this from the nearest recording starts the next one ahead of need.
constexpr float kRecordAheadScale = 1.41f;
// The processor time one frame spends on a recording being made while another stands in.
constexpr double kSliceMs = 5.0;

// The map of a recording onto this frame; false when it does not hold the view.
bool map_recording(const EntityRecording& rec, const DxfCamera& camera, float w, float h,
                   const zentra::Rect& clip, ReplayMap& map, bool& covered) {
    const float k = camera.pixels_per_unit(w, h);
    map = {};
    if (k == rec.k) {
        map.tx = camera.pan_x - rec.pan_x;
        map.ty = camera.pan_y - rec.pan_y;
    } else {
        // Screen points are (world offset) * k + size / 2 + pan.
        map.scale = k / rec.k;
        map.tx = static_cast<float>(w * 0.5 + camera.pan_x - (w * 0.5 + rec.pan_x) * map.scale);
        map.ty = static_cast<float>(h * 0.5 + camera.pan_y - (h * 0.5 + rec.pan_y) * map.scale);
    }
    if (!std::isfinite(map.scale) || !(map.scale > 0.0f) || !std::isfinite(map.tx) ||
        !std::isfinite(map.ty)) {
        return false;
    }
    const Vec2 lo = map.back({clip.min_x, clip.min_y});
    const Vec2 hi = map.back({clip.max_x, clip.max_y});
    covered = lo.x >= rec.window.min_x && lo.y >= rec.window.min_y && hi.x <= rec.window.max_x &&
              hi.y <= rec.window.max_y;
    return covered || rec.whole;
}

float zoom_distance(float scale) { return std::fabs(std::log(scale)); }

std::unique_ptr<PendingRecording> start_recording(const DxfPreview& preview,
                                                  const DxfCamera& camera, float w, float h,
                                                  const zentra::Rect& clip,
                                                  const DxfRenderStyle& style) {
    auto p = std::make_unique<PendingRecording>();
    p->rec = std::make_unique<EntityRecording>();
    p->camera = camera;
    p->style = style;
    p->w = w;
    p->h = h;
    EntityRecording& rec = *p->rec;
    // Whole pixels, so that the recording's pixels for merging entities under one are those of
    // a drawing of the clip rectangle alone.
    const float gx = std::floor((clip.max_x - clip.min_x) * 0.25f);
    const float gy = std::floor((clip.max_y - clip.min_y) * 0.25f);
    rec.window = zentra::Rect(clip.min_x - gx, clip.min_y - gy, clip.max_x + gx, clip.max_y + gy);
    rec.k = camera.pixels_per_unit(w, h);
    rec.pan_x = camera.pan_x;
    rec.pan_y = camera.pan_y;
    rec.list.push_clip_rect(rec.window, false);
    p->walk = std::make_unique<EntityWalk>(rec.list, preview, p->camera, w, h, p->style, &p->made,
                                           &rec.fixed, &p->pixels);
    const ViewWindow& view = p->walk->view();
    EntityGrid& grid = draw_cache(preview).grid;
    if (view.active && !grid.visits_all(view.x0, view.y0, view.x1, view.y1)) {
        grid.visit(view.x0, view.y0, view.x1, view.y1,
                   [&](std::size_t i) { p->order.push_back(static_cast<std::uint32_t>(i)); });
        p->count = p->order.size();
    } else {
        p->count = preview.entities.size();
    }
    return p;
}

// The processor time of this thread: a slice spends its few milliseconds on the recording
// even when the machine is busy with other work (wall time would shrink it to nothing then).
double thread_cpu_ms() {
#if defined(CLOCK_THREAD_CPUTIME_ID)
    timespec t{};
    if (::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t) == 0) {
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
    }
#endif
    return std::chrono::duration<double, std::milli>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Walks the recording on; true once it is complete (or its budget ran out, which
// `made.over_budget` tells). A recording of at most recording_slice_entities entities is made
// at once; with `sliced`, a larger one only eight times that many entities per call, and for
// at most kSliceMs of the thread's time when `timed`.
bool advance(PendingRecording& p, bool sliced, bool timed = true) {
    std::size_t stop = p.count;
    if (sliced && stop > recording_slice_entities) {
        stop = std::min(stop, p.next + 8 * recording_slice_entities);
    } else {
        timed = false;
    }
    const double end = timed ? thread_cpu_ms() + kSliceMs : 0.0;
    while (p.next < stop && p.made.over_budget == 0) {
        const std::size_t part = std::min(stop, p.next + 1024);
        for (; p.next < part && p.made.over_budget == 0; ++p.next) {
            p.walk->visit(p.order.empty() ? p.next : p.order[p.next]);
        }
        if (timed && thread_cpu_ms() > end) break;
    }
    if (p.next < p.count && p.made.over_budget == 0) return false;
    EntityRecording& rec = *p.rec;
    rec.first_dot = p.walk->finish();
    p.walk.reset();
    rec.list.pop_clip_rect();
    rec.whole = p.made.culled == 0;
    rec.stats = p.made;
    return true;
}

void draw_recorded(DrawList& list, const DxfPreview& preview, const DxfCamera& camera, float w,
                   float h, const DxfRenderStyle& style, const EntityRecording& rec,
                   const ReplayMap& map, bool covered, DxfDrawStats* stats) {
    std::optional<EntityRepainter> repaint;
    if ((map.scale != 1.0f || !covered) && !rec.fixed.empty()) {
        repaint.emplace(list, preview, camera, w, h, style);
    }
    replay(list, rec, map, repaint ? &*repaint : nullptr);
    add_drawn(stats, rec.stats);
    if (stats != nullptr && map.scale != 1.0f) ++stats->rescaled;
}

}  // namespace

void draw_preview_entities(DrawList& list, const DxfPreview& preview, const DxfCamera& camera,
                           float w, float h, const DxfRenderStyle& style, DxfDrawStats* stats) {
    DxfDrawIndex& index = preview.draw_index;
    index.refresh(preview);
    // Only the viewport's batched drawing keeps recordings; single calls draw directly.
    if (!style.batch_strokes || list.clip_stack().empty()) {
        draw_entities_direct(list, preview, camera, w, h, style, stats);
        return;
    }
    DrawCache& cache = draw_cache(preview);
    if (!cache.recordings) cache.recordings = std::make_unique<EntityRecordings>();
    EntityRecordings& r = *cache.recordings;
    const zentra::Rect clip = list.clip_stack().back();
    const float k = camera.pixels_per_unit(w, h);
    const bool zooming = k != r.last_k;
    const int direction = !zooming ? 0 : (k > r.last_k ? 1 : -1);
    // The point the zoom holds still, from this frame's view and the last one's; the middle of
    // the clip rectangle when that is unknown.
    float fx = (clip.min_x + clip.max_x) * 0.5f, fy = (clip.min_y + clip.max_y) * 0.5f;
    if (zooming && r.last_k > 0.0f) {
        const float s = k / r.last_k;
        const float tx = w * 0.5f + camera.pan_x - (w * 0.5f + r.last_pan_x) * s;
        const float ty = h * 0.5f + camera.pan_y - (h * 0.5f + r.last_pan_y) * s;
        const float px = tx / (1.0f - s), py = ty / (1.0f - s);
        if (std::isfinite(px) && std::isfinite(py) && px >= clip.min_x && px <= clip.max_x &&
            py >= clip.min_y && py <= clip.max_y) {
            fx = px;
            fy = py;
        }
    }
    r.last_k = k;
    r.last_pan_x = camera.pan_x;
    r.last_pan_y = camera.pan_y;
    ++r.frame;
    if (!r.view.same(index, camera, w, h, clip, style)) {
        r.kept.clear();
        r.pending.reset();
        r.uncacheable = false;
        r.view.remember(index, camera, w, h, clip, style);
    }
    if (r.uncacheable && (k <= r.uncacheable_k || zooming)) {
        // Zooming in may bring the view within the budget: tried again once the zoom rests.
        r.pending.reset();
        draw_entities_direct(list, preview, camera, w, h, style, stats);
        return;
    }

    // The kept recording nearest in zoom that holds the view.
    struct Choice {
        EntityRecording* rec = nullptr;
        ReplayMap map;
        bool covered = false;
        float distance = INFINITY;
    };
    auto choose = [&]() {
        Choice best;
        for (const auto& rec : r.kept) {
            Choice c;
            c.rec = rec.get();
            if (!map_recording(*rec, camera, w, h, clip, c.map, c.covered)) continue;
            c.distance = zoom_distance(c.map.scale);
            // Of two at one zoom the newer: a pan has left less of its margin.
            if (c.distance < best.distance ||
                (c.distance == best.distance && c.rec->made > best.rec->made)) {
                best = c;
            }
        }
        return best;
    };
    auto draw_choice = [&](const Choice& c) {
        c.rec->last_used = r.frame;
        draw_recorded(list, preview, camera, w, h, style, *c.rec, c.map, c.covered, stats);
    };
    // The view `factor` times this zoom about the point the zoom holds. Zooming in, its grown
    // rectangle holds the views from about 1.6 times this zoom on; zooming out, about the
    // middle of the clip rectangle, it holds this view and every view zoomed out from it to
    // half its zoom about any point of the widget.
    auto scaled_view = [&](float factor, float px, float py) {
        DxfCamera out = camera;
        out.zoom = camera.zoom * factor;
        out.pan_x = (w * 0.5f + camera.pan_x - px) * factor + px - w * 0.5f;
        out.pan_y = (h * 0.5f + camera.pan_y - py) * factor + py - h * 0.5f;
        return out;
    };
    auto start = [&](int ahead) {
        r.pending_ahead = ahead;
        const DxfCamera view = ahead > 0   ? scaled_view(2.0f, fx, fy)
                               : ahead < 0 ? scaled_view(0.5f, (clip.min_x + clip.max_x) * 0.5f,
                                                         (clip.min_y + clip.max_y) * 0.5f)
                                           : camera;
        r.pending = start_recording(preview, view, w, h, clip, style);
    };
    // Whether the recording being made serves this view: at rest only one of exactly this
    // zoom does; while zooming, one that holds the view not too far from its zoom, or one
    // made ahead of a zoom still going its way.
    auto pending_serves = [&]() {
        ReplayMap map;
        bool covered = false;
        const EntityRecording& rec = *r.pending->rec;
        const bool holds = map_recording(rec, camera, w, h, clip, map, covered) && covered;
        if (!zooming) return holds && map.scale == 1.0f;
        if (holds && zoom_distance(map.scale) <= std::log(kMaxFallbackScale)) return true;
        return r.pending_ahead != 0 && r.pending_ahead == direction &&
               (direction > 0 ? rec.k > k : rec.k < k);
    };
    // Takes the finished recording into the kept ones; false when its budget ran out.
    auto keep_finished = [&]() {
        std::unique_ptr<PendingRecording> done = std::move(r.pending);
        if (done->made.over_budget > 0) {
            // The margin must not spend the budget that the visible part is owed.
            r.uncacheable = true;
            r.uncacheable_k = done->rec->k;
            return false;
        }
        done->rec->last_used = r.frame;
        done->rec->made = r.frame;
        r.kept.push_back(std::move(done->rec));
        if (r.kept.size() > kKeptRecordings) {
            // The most detailed recording of the whole drawing stays: it can stand in for any
            // view zoomed out from it while another is being made.
            const EntityRecording* overview = nullptr;
            for (const auto& rec : r.kept) {
                if (rec->whole && (overview == nullptr || rec->k > overview->k)) {
                    overview = rec.get();
                }
            }
            auto oldest = r.kept.end();
            for (auto it = r.kept.begin(); it != r.kept.end(); ++it) {
                if (it->get() == overview) continue;
                if (oldest == r.kept.end() || (*it)->last_used < (*oldest)->last_used) oldest = it;
            }
            r.kept.erase(oldest);
        }
        return true;
    };

    if (r.pending && !pending_serves()) r.pending.reset();
    Choice best = choose();
    const bool exact = best.rec != nullptr && best.map.scale == 1.0f;
    const bool in_band = best.rec != nullptr && best.map.scale >= kMinReplayScale &&
                         best.map.scale <= kMaxReplayScale;
    if (exact || (zooming && in_band)) {
        draw_choice(best);
        // Zooming in, a kept recording of a higher zoom holds the views to come once the zoom
        // nears it; zooming out, one of a lower zoom that holds this view (or the whole
        // drawing) holds them.
        bool ahead_kept = false;
        for (const auto& rec : r.kept) {
            ReplayMap map;
            bool covered = false;
            const bool holds = map_recording(*rec, camera, w, h, clip, map, covered);
            if (direction > 0 ? rec->k > k : (holds && rec->k < k)) ahead_kept = true;
        }
        if (!r.pending && zooming && !ahead_kept && best.distance > std::log(kRecordAheadScale)) {
            // The next band, recorded over the coming frames before the zoom leaves this one.
            start(direction);
        } else if (!r.pending && exact && best.covered && !best.rec->whole) {
            // A pan that has used up half the margin on a side: the view recorded afresh over
            // the coming frames, before the pan leaves the recording.
            const EntityRecording& rec = *best.rec;
            const Vec2 lo = best.map.back({clip.min_x, clip.min_y});
            const Vec2 hi = best.map.back({clip.max_x, clip.max_y});
            const float mx = std::floor((clip.max_x - clip.min_x) * 0.25f) * 0.5f;
            const float my = std::floor((clip.max_y - clip.min_y) * 0.25f) * 0.5f;
            if (lo.x - rec.window.min_x < mx || rec.window.max_x - hi.x < mx ||
                lo.y - rec.window.min_y < my || rec.window.max_y - hi.y < my) {
                start(0);
            }
        }
        if (r.pending && advance(*r.pending, true)) keep_finished();
    } else {
        // This view needs a recording of its own, or one made ahead that will hold it; while
        // it is being made, the nearest kept one stands in, scaled.
        const bool stand_in = best.rec != nullptr && best.distance <= std::log(kMaxFallbackScale);
        if (r.pending && !stand_in && r.pending_ahead != 0) r.pending.reset();
        if (!r.pending) {
            start(stand_in ? direction : 0);
            // A recording made at once is made of this very view.
            if (r.pending_ahead != 0 && r.pending->count <= recording_slice_entities) start(0);
        }
        if (advance(*r.pending, stand_in)) {
            if (!keep_finished()) {
                draw_entities_direct(list, preview, camera, w, h, style, stats);
                return;
            }
            best = choose();
        }
        if (best.rec != nullptr && (best.distance <= std::log(kMaxFallbackScale))) {
            draw_choice(best);
        } else {
            draw_entities_direct(list, preview, camera, w, h, style, stats);
        }
    }
    if (stats != nullptr && r.pending) stats->recording = 1;
}

}  // namespace tarsk::import

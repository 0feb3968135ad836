// The viewport's shortcuts over a large drawing against drawing it afresh: the grid that picks
// the entities a view may show, and frames that zoom by replaying what an earlier frame
// recorded at another zoom.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "../../dxf_preview/src/entity_walk.hpp"
#include "tarsk/import/dxf_viewport.hpp"

namespace {

using namespace tarsk::import;
namespace paint = zentra::paint;

template <std::int32_t K>
void rp_add(DxfPreview& doc, DxfRecord<K> record, std::int16_t colour, const char* layer = "Cut") {
    DxfPreviewEntity e;
    e.kind = K;
    e.layer = layer;
    e.color = colour;
    e.payload = make_payload<K>(std::move(record));
    doc.add_entity(std::move(e));
}

// side x side small parts on a 100-unit grid, nine entities each (six lines, two arcs, a
// circle, a bulged polyline), a filled triangle, a point or a label on some, in four colours,
// and, with `strays`, two lines far from the rest.
DxfPreview rp_parts(int side, bool strays) {
    DxfPreview doc;
    for (int p = 0; p < side * side; ++p) {
        const double x = (p % side) * 100.0, y = (p / side) * 100.0;
        const double pts[6][2] = {{0, 0}, {60, 0}, {80, 20}, {80, 60}, {20, 60}, {0, 40}};
        for (int i = 0; i < 6; ++i) {
            Dravik::LineEntity l;
            l.start = {x + pts[i][0], y + pts[i][1], 0};
            l.end = {x + pts[(i + 1) % 6][0], y + pts[(i + 1) % 6][1], 0};
            rp_add<kDxfLine>(doc, l, 7);
        }
        for (int i = 0; i < 2; ++i) {
            Dravik::ArcEntity a;
            a.centre = {x + 30 + 20 * i, y + 30, 0};
            a.radius = 5;
            a.start_angle = 0;
            a.end_angle = 180;
            rp_add<kDxfArc>(doc, a, 1, "Marks");
        }
        Dravik::CircleEntity c;
        c.centre = {x + 40, y + 45, 0};
        c.radius = 6;
        rp_add<kDxfCircle>(doc, c, 3, "Holes");
        Dravik::LwPolylineEntity poly;
        poly.closed = true;
        poly.vertices = {{x + 10, y + 10, 0.4, 0, 0},
                         {x + 25, y + 10, 0, 0, 0},
                         {x + 25, y + 20, 0, 0, 0},
                         {x + 10, y + 20, 0, 0, 0}};
        rp_add<kDxfLwPolyline>(doc, poly, 5, "Holes");
        if (p % 7 == 0) {
            Dravik::SolidEntity s;
            s.corners[0] = {x + 50, y + 5, 0};
            s.corners[1] = {x + 70, y + 5, 0};
            s.corners[2] = {x + 60, y + 18, 0};
            s.corners[3] = s.corners[2];
            rp_add<kDxfSolid>(doc, s, 2);
        }
        if (p % 11 == 0) {
            Dravik::PointEntity pt;
            pt.location = {x + 70, y + 50, 0};
            rp_add<kDxfPoint>(doc, pt, 6, "Marks");
        }
        if (p % 13 == 0) {
            Dravik::TextEntity t;
            t.text = "P" + std::to_string(p);
            t.first_alignment = {x + 5, y + 62, 0};
            t.height = 12;
            rp_add<kDxfText>(doc, t, 7, "Marks");
        }
    }
    // The view of the parts (the stray lines would widen a fit to the whole drawing).
    doc.camera.world_max_x = doc.camera.world_max_y = static_cast<float>(side) * 100.0f;
    if (!strays) return doc;
    Dravik::LineEntity far;
    far.start = {1e6, 1e6, 0};
    far.end = {1e6 + 50, 1e6 + 50, 0};
    rp_add<kDxfLine>(doc, far, 7);
    Dravik::LineEntity across;
    across.start = {-5e5, 50, 0};
    across.end = {5e5, 60, 0};
    rp_add<kDxfLine>(doc, across, 7);
    return doc;
}

TEST(DxfEntityGrid, VisitsEveryEntityABoxTestKeepsInDocumentOrder) {
    const DxfPreview doc = rp_parts(30, true);
    doc.draw_index.refresh(doc);
    const DxfDrawIndex& index = doc.draw_index;
    const std::size_t n = doc.entities.size();
    draw_detail::EntityGrid grid;
    grid.update(index, n);

    std::mt19937 rng(42);
    std::uniform_real_distribution<double> at(-500.0, 3500.0);
    std::uniform_real_distribution<double> size(0.0, 600.0);
    struct Query {
        double x0, y0, x1, y1;
    };
    std::vector<Query> queries = {
        {1e6 - 10, 1e6 - 10, 1e6 + 10, 1e6 + 10},  // the stray line far out
        {-1e5, 40, -9e4, 70},                      // on the long line, away from the parts
        {-1e9, -1e9, 1e9, 1e9},                    // everything
        {5000, 5000, 5001, 5001},                  // nothing but the long lines' cells
        {140, 140, 141, 141},                      // inside one part
    };
    for (int i = 0; i < 300; ++i) {
        const double x = at(rng), y = at(rng);
        queries.push_back({x, y, x + size(rng), y + size(rng)});
    }
    std::size_t small_visits = 0;
    for (const Query& q : queries) {
        std::vector<std::size_t> seen;
        grid.visit(q.x0, q.y0, q.x1, q.y1, [&](std::size_t i) { seen.push_back(i); });
        ASSERT_TRUE(std::is_sorted(seen.begin(), seen.end()));
        ASSERT_TRUE(std::adjacent_find(seen.begin(), seen.end()) == seen.end());
        std::size_t j = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const DxfBounds& b = index.bounds[i];
            const bool meets =
                !(b.max_x < q.x0 || b.min_x > q.x1 || b.max_y < q.y0 || b.min_y > q.y1);
            if (draw_detail::boxed_kind(index.kind[i]) && !meets) continue;
            while (j < seen.size() && seen[j] < i) ++j;
            ASSERT_TRUE(j < seen.size() && seen[j] == i)
                << "entity " << i << " missed by the query at " << q.x0 << ", " << q.y0;
        }
        if (q.x1 - q.x0 < 100 && q.y1 - q.y0 < 100)
            small_visits = std::max(small_visits, seen.size());
    }
    // A query of one part's size looks at a few cells, not the whole drawing.
    EXPECT_LT(small_visits, n / 20);
}

constexpr zentra::WidgetId kReplayViewportId = zentra::make_id("dxf_preview");

// A viewport over its own document, driven frame by frame.
struct ZoomHarness {
    zentra::Context ctx;
    std::uint64_t now = 1'000'000'000;
    DxfPreview doc;
    DxfViewportOptions options;
    DxfViewportResult last;

    explicit ZoomHarness(DxfPreview d) : doc(std::move(d)) {}
    void frame(float wheel = 0.0f, zentra::Vec2 cursor = {200, 150}) {
        ctx.input().on_cursor_pos(cursor);
        if (wheel != 0.0f) ctx.input().on_scroll(0, wheel);
        now += 16'000'000;
        ctx.begin_frame(now);
        last = DxfViewport(ctx, kReplayViewportId, doc, 400, 300, options);
        ctx.end_frame();
    }
};

// The pixels of the widget that the frame's strokes, dots and triangles touch.
struct Coverage {
    static constexpr int kW = 400, kH = 300;
    std::vector<std::uint8_t> px = std::vector<std::uint8_t>(kW * kH, 0);

    void mark(float x, float y) {
        const int ix = static_cast<int>(std::floor(x)), iy = static_cast<int>(std::floor(y));
        if (ix >= 0 && iy >= 0 && ix < kW && iy < kH) px[iy * kW + ix] = 1;
    }
    // A stroke; one wider than a pixel and a half with its round caps.
    void segment(zentra::Vec2 a, zentra::Vec2 b, float width = 1.0f) {
        const float len = std::hypot(b.x - a.x, b.y - a.y);
        const int steps = std::min(4000, static_cast<int>(len * 3.0f) + 1);
        for (int i = 0; i <= steps; ++i) {
            const float t = static_cast<float>(i) / static_cast<float>(steps);
            const zentra::Vec2 q{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
            if (width > 1.5f) {
                disc(q, width * 0.5f);
            } else {
                mark(q.x, q.y);
            }
        }
    }
    void disc(zentra::Vec2 c, float r) {
        for (float dy = -r; dy <= r; dy += 0.5f) {
            for (float dx = -r; dx <= r; dx += 0.5f) {
                if (dx * dx + dy * dy <= r * r) mark(c.x + dx, c.y + dy);
            }
        }
    }
    void triangle(zentra::Vec2 a, zentra::Vec2 b, zentra::Vec2 c) {
        segment(a, b);
        segment(b, c);
        segment(c, a);
        for (float t = 0.0f; t <= 1.0f; t += 0.02f)
            segment(a, {b.x + (c.x - b.x) * t, b.y + (c.y - b.y) * t});
    }

    explicit Coverage(const paint::DrawList& list, zentra::Vec2 origin) {
        auto in = [&](zentra::Vec2 q) { return zentra::Vec2{q.x - origin.x, q.y - origin.y}; };
        for (const auto& cmd : list.layer(0)) {
            if (const auto* b = std::get_if<paint::LinesBatch>(&cmd)) {
                for (std::size_t i = 0; i + 1 < b->points.size(); i += 2) {
                    segment(in(b->points[i]), in(b->points[i + 1]), b->thickness);
                }
            } else if (const auto* l = std::get_if<paint::Line>(&cmd)) {
                segment(in(l->p0), in(l->p1));
            } else if (const auto* d = std::get_if<paint::CircleFilled>(&cmd)) {
                disc(in(d->center), d->radius);
            } else if (const auto* t = std::get_if<paint::TriFilled>(&cmd)) {
                triangle(in(t->p0), in(t->p1), in(t->p2));
            }
        }
    }
    std::size_t count() const {
        return static_cast<std::size_t>(std::count(px.begin(), px.end(), 1));
    }
    // Pixels of this coverage with no pixel of `other` within `reach` pixels on either axis.
    std::size_t beyond(const Coverage& other, int reach) const {
        // `other` grown by `reach` along rows, then along columns.
        std::vector<std::uint8_t> rows(px.size(), 0), grown(px.size(), 0);
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                if (other.px[y * kW + x] == 0) continue;
                for (int u = std::max(0, x - reach); u <= std::min(kW - 1, x + reach); ++u) {
                    rows[y * kW + u] = 1;
                }
            }
        }
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                if (rows[y * kW + x] == 0) continue;
                for (int v = std::max(0, y - reach); v <= std::min(kH - 1, y + reach); ++v) {
                    grown[v * kW + x] = 1;
                }
            }
        }
        std::size_t out = 0;
        for (std::size_t i = 0; i < px.size(); ++i) out += px[i] != 0 && grown[i] == 0;
        return out;
    }
};

struct ShownText {
    float x, y, size;
    std::string text;
};

// The texts placed inside the widget.
std::vector<ShownText> rp_texts(const ZoomHarness& h) {
    std::vector<ShownText> out;
    const zentra::Rect r = h.last.rect;
    for (const auto& cmd : h.ctx.draw_list().layer(0)) {
        const auto* t = std::get_if<paint::Text>(&cmd);
        // A recording also holds the texts about the widget, kept for a later pan.
        if (t != nullptr && t->pos.x >= r.min_x && t->pos.x <= r.max_x && t->pos.y >= r.min_y &&
            t->pos.y <= r.max_y) {
            out.push_back({t->pos.x, t->pos.y, t->size, std::string(t->text, t->length)});
        }
    }
    std::sort(out.begin(), out.end(), [](const ShownText& a, const ShownText& b) {
        return a.x != b.x ? a.x < b.x : a.y < b.y;
    });
    return out;
}

TEST(DxfViewportZoomReplay, ZoomingFramesCoverWhatAFreshDrawingCovers) {
    ZoomHarness kept(rp_parts(24, false));
    kept.frame();
    kept.frame();
    // Each step zooms with the wheel (notches, at a point) or sets a view; `replayed` says
    // whether its frame must replay the recording scaled (1), must not (0) or may (-1).
    struct Step {
        const char* name;
        std::function<void(ZoomHarness&)> run;
        int replayed;
    };
    auto wheel = [](float notches, zentra::Vec2 at) {
        return [=](ZoomHarness& h) { h.frame(notches, at); };
    };
    const std::vector<Step> steps = {
        {"in at the centre", wheel(1, {200, 150}), 1},
        {"in off the centre", wheel(1, {320, 90}), 1},
        {"in again", wheel(1, {320, 90}), 1},
        {"in near a corner", wheel(2, {30, 270}), 1},
        {"in once more", wheel(1, {200, 150}), 1},
        {"out", wheel(-1, {100, 100}), 1},
        {"out again", wheel(-1, {380, 20}), 1},
        {"out far", wheel(-2, {200, 150}), 1},
        {"out further", wheel(-3, {250, 120}), 1},
        {"out to half the recorded zoom", wheel(-3, {200, 150}), 1},
        {"at rest", wheel(0, {200, 150}), 0},
        {"zoomed well in, at rest",
         [](ZoomHarness& h) {
             h.doc.camera.zoom = 6.0f;
             h.doc.camera.pan_x = 150.0f;
             h.doc.camera.pan_y = -40.0f;
             h.frame();
             h.frame();
         },
         0},
        {"in there", wheel(1, {250, 200}), 1},
        {"in there again", wheel(1, {250, 200}), 1},
        {"out there", wheel(-1, {60, 40}), 1},
        {"out there beyond the recording", wheel(-4, {200, 150}), 0},
        {"at rest there", wheel(0, {60, 40}), 0},
    };
    ZoomHarness fresh(rp_parts(24, false));
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.run(kept);
        // The same drawing, drawn afresh: nothing kept from its earlier frames.
        fresh.doc.draw_index.renderer_cache.data.reset();
        fresh.doc.camera = kept.doc.camera;
        fresh.frame();
        ASSERT_EQ(fresh.last.drawn.rescaled, 0u);
        const zentra::Vec2 origin{kept.last.rect.min_x, kept.last.rect.min_y};
        const Coverage a(kept.ctx.draw_list(), origin);
        const Coverage b(fresh.ctx.draw_list(), origin);
        EXPECT_GT(b.count(), 500u);
        if (kept.last.drawn.rescaled != 0) {
            // Within reach of each other: entities under a pixel of the recording may stand
            // up to two pixels apart now, and dots cover two pixels about their centre.
            EXPECT_EQ(a.beyond(b, 3), 0u);
            EXPECT_EQ(b.beyond(a, 3), 0u);
            // Less than a tenth of the pixels may differ at all.
            EXPECT_LT(a.beyond(b, 0) + b.beyond(a, 0), b.count() / 10);
        } else {
            EXPECT_EQ(a.beyond(b, 0), 0u);
            EXPECT_EQ(b.beyond(a, 0), 0u);
        }
        // Texts keep their size in pixels: they are drawn afresh, never scaled.
        const auto ta = rp_texts(kept), tb = rp_texts(fresh);
        ASSERT_EQ(ta.size(), tb.size());
        for (std::size_t i = 0; i < ta.size(); ++i) {
            EXPECT_NEAR(ta[i].x, tb[i].x, 1e-3);
            EXPECT_NEAR(ta[i].y, tb[i].y, 1e-3);
            EXPECT_EQ(ta[i].size, tb[i].size);
            EXPECT_EQ(ta[i].text, tb[i].text);
        }
        if (step.replayed >= 0) {
            EXPECT_EQ(kept.last.drawn.rescaled, static_cast<std::uint64_t>(step.replayed));
        }
    }
}

TEST(DxfViewportZoomReplay, AFrameOverItsBudgetIsNeverRecordedNorReplayed) {
    ZoomHarness h(rp_parts(24, false));
    h.options.style.primitive_budget = 3000;
    const std::vector<float> wheel = {0, 0, 1, 1, 1, 0, 0, -1, -2, 0};
    for (std::size_t i = 0; i < wheel.size(); ++i) {
        SCOPED_TRACE(i);
        h.frame(wheel[i], {150, 120});
        EXPECT_EQ(h.last.drawn.rescaled, 0u);
        EXPECT_LE(h.last.drawn.primitives, 3000u);
        EXPECT_GT(h.last.drawn.over_budget, 0u);
        std::size_t strokes = 0;
        for (const auto& cmd : h.ctx.draw_list().layer(0)) {
            if (const auto* b = std::get_if<paint::LinesBatch>(&cmd))
                strokes += b->points.size() / 2;
        }
        EXPECT_GT(strokes, 1000u);
        EXPECT_LE(strokes, 3000u);
    }
}

}  // namespace

// Recordings made a slice per frame, as over a large drawing: the limit lowered for a test
// drawing of about 5,500 entities, restored when done.
struct SlicedRecording {
    std::size_t saved = draw_detail::recording_slice_entities;
    SlicedRecording() { draw_detail::recording_slice_entities = 256; }
    ~SlicedRecording() { draw_detail::recording_slice_entities = saved; }
};

// The frame of `kept` against a fresh drawing of the same view; returns the pixels either has
// that the other lacks within `reach`.
std::size_t rp_compare_with_fresh(ZoomHarness& kept, ZoomHarness& fresh, int reach) {
    fresh.doc.draw_index.renderer_cache.data.reset();
    fresh.doc.camera = kept.doc.camera;
    fresh.frame();
    EXPECT_EQ(fresh.last.drawn.rescaled, 0u);
    const zentra::Vec2 origin{kept.last.rect.min_x, kept.last.rect.min_y};
    const Coverage a(kept.ctx.draw_list(), origin);
    const Coverage b(fresh.ctx.draw_list(), origin);
    const auto ta = rp_texts(kept), tb = rp_texts(fresh);
    EXPECT_EQ(ta.size(), tb.size());
    for (std::size_t i = 0; i < std::min(ta.size(), tb.size()); ++i) {
        EXPECT_NEAR(ta[i].x, tb[i].x, 1e-3);
        EXPECT_NEAR(ta[i].y, tb[i].y, 1e-3);
        EXPECT_EQ(ta[i].text, tb[i].text);
    }
    return a.beyond(b, reach) + b.beyond(a, reach);
}

// Frames at rest until the view's own recording is done; the viewport asks for each.
int rp_settle(ZoomHarness& h) {
    int frames = 0;
    for (; frames < 400; ++frames) {
        h.frame();
        if (h.last.drawn.recording == 0) break;
        EXPECT_TRUE(h.ctx.frame_requests().immediate) << "a view being recorded asks for a frame";
    }
    return frames;
}

TEST(DxfViewportSlicedRecording, ZoomGesturesAndALongPanMatchAFreshDrawing) {
    const SlicedRecording sliced;
    ZoomHarness kept(rp_parts(24, false));
    ZoomHarness fresh(rp_parts(24, false));
    rp_settle(kept);
    // Back and forth across several bands, about points on and off the centre, with a pan
    // and a rest between gestures.
    struct Gesture {
        float notches;
        int frames;
        zentra::Vec2 at;
    };
    const std::vector<Gesture> gestures = {
        {1, 14, {200, 150}},  {-1, 10, {330, 60}}, {1, 10, {60, 250}},
        {-1, 20, {200, 150}}, {1, 6, {380, 280}},  {-1, 3, {20, 20}},
    };
    std::size_t stood_in = 0, recorded_over_frames = 0;
    for (std::size_t g = 0; g < gestures.size(); ++g) {
        for (int f = 0; f < gestures[g].frames; ++f) {
            SCOPED_TRACE("gesture " + std::to_string(g) + ", frame " + std::to_string(f));
            kept.frame(gestures[g].notches, gestures[g].at);
            stood_in += kept.last.drawn.rescaled;
            recorded_over_frames += kept.last.drawn.recording;
            // A stand-in is a recording of up to eight times another zoom: what lay under a
            // pixel there may stand up to eight pixels apart now, dots keep their size. Lines
            // are in place, and a frame not scaled is the drawing itself.
            const int reach = kept.last.drawn.rescaled != 0 ? 10 : 0;
            EXPECT_EQ(rp_compare_with_fresh(kept, fresh, reach), 0u);
        }
        if (g % 2 == 1) {
            kept.doc.camera.pan(37.0f, -23.0f);
        }
        SCOPED_TRACE("at rest after gesture " + std::to_string(g));
        EXPECT_LT(rp_settle(kept), 400);
        EXPECT_EQ(kept.last.drawn.rescaled, 0u);
        EXPECT_EQ(rp_compare_with_fresh(kept, fresh, 0), 0u);
    }
    // A long pan, further than a recording's margin, recorded afresh on the way.
    for (int f = 0; f < 24; ++f) {
        SCOPED_TRACE("pan frame " + std::to_string(f));
        kept.doc.camera.pan(-15.0f, 6.0f);
        kept.frame();
        recorded_over_frames += kept.last.drawn.recording;
        const int reach = kept.last.drawn.rescaled != 0 ? 10 : 0;
        EXPECT_EQ(rp_compare_with_fresh(kept, fresh, reach), 0u);
    }
    // The gestures did go through the slices and the stand-ins.
    EXPECT_GT(stood_in, 0u);
    EXPECT_GT(recorded_over_frames, 0u);
}

TEST(DxfViewportSlicedRecording, AChangedDocumentDropsARecordingHalfMade) {
    const SlicedRecording sliced;
    ZoomHarness h(rp_parts(24, false));
    ZoomHarness fresh(rp_parts(24, false));  // changed alike, drawn afresh
    rp_settle(h);
    // Each change lands while a recording of a new zoom is half made.
    const std::vector<std::function<void(ZoomHarness&)>> changes = {
        [](ZoomHarness& z) { z.doc.set_layer_visible("Holes", false); },
        [](ZoomHarness& z) {
            Dravik::LineEntity l;
            l.start = {-50, -50, 0};
            l.end = {2400, 2400, 0};
            rp_add<kDxfLine>(z.doc, l, 1);
        },
        [](ZoomHarness& z) {
            // The document replaced as a whole, as a new file is shown.
            DxfPreview other = rp_parts(20, true);
            other.camera = z.doc.camera;
            z.doc = std::move(other);
        },
    };
    for (std::size_t c = 0; c < changes.size(); ++c) {
        SCOPED_TRACE("change " + std::to_string(c));
        bool half_made = false;
        for (int f = 0; f < 12 && !half_made; ++f) {
            h.frame(1.0f, {250, 120});
            half_made = h.last.drawn.recording != 0;
        }
        ASSERT_TRUE(half_made);
        changes[c](h);
        changes[c](fresh);
        EXPECT_LT(rp_settle(h), 400);
        EXPECT_EQ(rp_compare_with_fresh(h, fresh, 0), 0u);
        h.frame(-4.0f, {200, 150});
    }
}

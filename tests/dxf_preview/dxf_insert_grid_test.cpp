// Block references found through the grid over their boxes against a walk of every one of them.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "../../dxf_preview/src/entity_walk.hpp"
#include "tarsk/import/dxf_preview_draw.hpp"

namespace {

using namespace tarsk::import;
namespace paint = zentra::paint;

// Both drawing paths use this widget size, since the test compares their screen coordinates
// exactly.
constexpr float kIgW = 800.0f, kIgH = 600.0f;

// Blocks of lines, of a circle and an arc, and of a point (no box: drawn in every view), and
// 6,000 references to them on a 100-unit grid, turned, scaled (unequally on some) and
// mirrored, on two layers (one hidden), with a few far out and a few to a missing block.
DxfPreview ig_document() {
    DxfPreview doc;
    DxfPreviewBlock lines;
    lines.name = "L";
    // Line i runs from (10i, 0) to (10i + 5, 30), so the last one ends at x = 35. The bounds below
    // are written by hand and must change with this loop.
    for (int i = 0; i < 4; ++i) {
        Dravik::LineEntity l;
        l.start = {i * 10.0, 0, 0};
        l.end = {i * 10.0 + 5, 30, 0};
        lines.lines.push_back(l);
    }
    lines.bounds = {0, 0, 35, 30};
    doc.blocks["L"] = lines;
    DxfPreviewBlock round;
    round.name = "R";
    round.base_x = 5;
    Dravik::CircleEntity c;
    c.centre = {10, 10, 0};
    c.radius = 8;
    round.circles.push_back(c);
    Dravik::ArcEntity a;
    a.centre = {30, 10, 0};
    a.radius = 5;
    a.start_angle = 0;
    a.end_angle = 90;
    round.arcs.push_back(a);
    // The circle spans 2 to 18 on both axes, and the quarter arc spans 30 to 35 in x and 10 to 15
    // in y. Together they give this box, in block coordinates.
    round.bounds = {2, 2, 35, 18};
    doc.blocks["R"] = round;
    DxfPreviewBlock points;
    points.name = "P";
    points.points.emplace_back();
    points.bounds = {0, 0, 0, 0};
    doc.blocks["P"] = points;

    // A fixed seed keeps the turned references the same from run to run with one standard library.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> turn(0.0, 360.0);
    const char* names[] = {"L", "R", "L", "R", "P"};
    for (int i = 0; i < 6000; ++i) {
        Dravik::InsertEntity insert;
        // Multiples of 397, 16 of them from 0 to 5955, name a block that the document does not
        // hold.
        insert.block_name = i % 397 == 0 ? "Missing" : names[i % 5];
        // 80 columns and 75 rows: the grid ends at (7900, 7400), inside the world size given to
        // the camera below.
        insert.insertion_point = {(i % 80) * 100.0, (i / 80) * 100.0, 0};
        if (i % 1000 == 999) insert.insertion_point = {1e6 + i, -1e6, 0};
        insert.rotation = i % 3 == 0 ? turn(rng) : 0.0;
        insert.x_scale = i % 7 == 0 ? 2.5 : 1.0;
        // i = 11 gives scales 1 and -1, a plain mirror; i = 77 gives 2.5 and -1, unequal as well;
        // i = 7 gives 2.5 on both axes.
        insert.y_scale = i % 11 == 0 ? -1.0 : insert.x_scale;
        DxfPreviewEntity e;
        e.kind = kDxfInsert;
        e.layer = i % 9 == 0 ? "Hidden" : "0";
        // Consecutive references differ in colour, so the colour checks help to notice a wrong
        // drawing order.
        e.color = static_cast<std::int16_t>(1 + i % 6);
        e.payload = make_payload<kDxfInsert>(insert);
        doc.add_entity(std::move(e));
    }
    doc.set_layer_visible("Hidden", false);
    doc.camera.world_max_x = 8000.0f;
    doc.camera.world_max_y = 7500.0f;
    return doc;
}

std::vector<paint::Line> ig_lines(const paint::DrawList& list) {
    std::vector<paint::Line> out;
    for (const auto& cmd : list.layer(0)) {
        if (const auto* l = std::get_if<paint::Line>(&cmd)) out.push_back(*l);
    }
    return out;
}

// Every visible reference, drawn one by one unless its box lies wholly outside the clip
// rectangle by more than a stroke; `culled` counts those.
std::vector<paint::Line> ig_walk_all(const DxfPreview& doc, const DxfCamera& cam,
                                     const zentra::Rect& clip, std::uint64_t& culled) {
    paint::DrawList out;
    // The walk reads the document's index without refreshing it; the test runs
    // draw_preview_inserts before calling it.
    const DxfDrawIndex& index = doc.draw_index;
    const float m = DxfRenderStyle{}.line_width + 2.0f;
    for (const std::uint32_t i : index.inserts) {
        if (index.visible[index.layer[i]] == 0) continue;
        const auto& insert = std::get<kDxfInsert>(doc.entities[i].payload);
        const auto found = doc.blocks.find(insert.block_name);
        if (found == doc.blocks.end()) continue;
        const DxfBounds box = draw_detail::reference_box(insert, found->second);
        // A box whose min lies above its max is empty and gives nothing to cull by, so its
        // reference is drawn in any view.
        if (box.min_x <= box.max_x) {
            // Screen y runs downwards, so max_y gives the top edge: a is the top left corner and b
            // the bottom right.
            const DxfScreenPoint a = cam.world_to_screen(box.min_x, box.max_y, kIgW, kIgH);
            const DxfScreenPoint b = cam.world_to_screen(box.max_x, box.min_y, kIgW, kIgH);
            if (a.x > clip.max_x + m || b.x < clip.min_x - m || a.y > clip.max_y + m ||
                b.y < clip.min_y - m) {
                ++culled;
                continue;
            }
        }
        draw_preview_block(out, insert, found->second, cam, kIgW, kIgH,
                           to_color(doc.entities[i].display_color()), 1.0f, 0);
    }
    return ig_lines(out);
}

TEST(DxfInsertGrid, ReferencesFoundThroughTheGridMatchAWalkOfAll) {
    DxfPreview doc = ig_document();
    struct View {
        const char* name;
        float zoom, pan_x, pan_y;
    };
    const std::vector<View> views = {
        {"fitted", 1, 0, 0},        {"zoomed in", 6, 0, 0},     {"a corner", 12, 3000, 2000},
        {"far in", 200, -500, 300}, {"zoomed out", 0.2f, 0, 0}, {"beside the drawing", 3, 20000, 0},
        {"an edge", 4, -1500, 0},
    };
    // The clip is smaller than the 800 x 600 widget, so culling by the widget's edges could give
    // another count.
    const zentra::Rect clip(100, 50, 700, 550);
    for (int edited = 0; edited < 2; ++edited) {
        if (edited == 1) {
            // A block edited in place, without a new revision: the boxes follow it.
            DxfPreviewBlock& l = doc.blocks["L"];
            // The height goes from 30 to 300, three steps of the 100-unit grid, so an unturned
            // reference now reaches across the rows beside its own.
            for (auto& line : l.lines) line.end.y = 300;
            l.bounds.max_y = 300;
        }
        for (const View& v : views) {
            SCOPED_TRACE(std::string(v.name) + (edited ? ", block edited" : ""));
            doc.camera.zoom = v.zoom;
            doc.camera.pan_x = v.pan_x;
            doc.camera.pan_y = v.pan_y;
            paint::DrawList list;
            // draw_preview_inserts takes no rectangle as an argument, so the clip goes onto the
            // list before the call; the walk is handed the same one.
            list.push_clip_rect(clip, false);
            DxfDrawStats stats;
            draw_preview_inserts(list, doc, doc.camera, kIgW, kIgH, DxfRenderStyle{}, &stats);
            std::uint64_t culled = 0;
            const auto want = ig_walk_all(doc, doc.camera, clip, culled);
            const auto got = ig_lines(list);
            // The sizes must agree before the loop indexes both vectors with one counter.
            ASSERT_EQ(got.size(), want.size());
            for (std::size_t i = 0; i < got.size(); ++i) {
                // Exact equality, not a tolerance: both paths have to produce the same floats in
                // the same order.
                ASSERT_EQ(got[i].p0.x, want[i].p0.x) << i;
                ASSERT_EQ(got[i].p0.y, want[i].p0.y) << i;
                ASSERT_EQ(got[i].p1.x, want[i].p1.x) << i;
                ASSERT_EQ(got[i].p1.y, want[i].p1.y) << i;
                ASSERT_EQ(got[i].color.r, want[i].color.r) << i;
                ASSERT_EQ(got[i].color.g, want[i].color.g) << i;
            }
            // References that the grid lookup passes over still have to count as culled, to match
            // a walk that tests boxes one by one.
            EXPECT_EQ(stats.culled, culled);
            EXPECT_EQ(stats.primitives, want.size());
        }
    }
}

}  // namespace

/*
 * Checks how drawing commands are recorded, stored and measured before a renderer sees them. A
 * DrawList call appends a DrawCommand variant to the current layer, and the tests read it back
 * with std::get, from one layer or from the flattened list of all layers. The layer stack decides
 * where a command lands and the clip stack which rectangle is recorded, so the order of pushes and
 * pops matters. Text commands hold just a pointer and a length into the list's arena, which ties
 * their lifetime to that storage. Colours, rectangles, type names and bounds are checked without a
 * list.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zentra/paint/draw_list.hpp"

namespace {

using zentra::Color;
using zentra::Rect;
using zentra::Vec2;
using namespace zentra::paint;

const Color kRed(1, 0, 0, 1);

TEST(PaintColor, ConstructorAndOperationsClamp) {
    // Each channel is clamped to 0..1 on its own: 1.5 becomes 1, -0.2 becomes 0 and alpha 2
    // becomes 1.
    const Color c(1.5f, -0.2f, 0.5f, 2.0f);
    EXPECT_EQ(c, Color(1, 0, 0.5f, 1));
    EXPECT_EQ(Color(), Color(0, 0, 0, 1));

    const Color base(0.8f, 0.6f, 0.4f, 1);
    // darken scales r, g and b by (1 - amount) and leaves alpha alone. The amount is clamped as
    // well, so 2.0 acts like 1 and gives black, while -1.0 acts like 0 and changes nothing.
    const Color half = base.darken(0.5f);
    EXPECT_FLOAT_EQ(half.r, 0.4f);
    EXPECT_FLOAT_EQ(half.g, 0.3f);
    EXPECT_FLOAT_EQ(half.b, 0.2f);
    EXPECT_FLOAT_EQ(half.a, 1.0f);
    EXPECT_EQ(Color(0.8f, 0.6f, 0.4f, 0.7f).darken(2.0f), Color(0, 0, 0, 0.7f));
    EXPECT_EQ(base.darken(-1.0f), base);
    EXPECT_EQ(base.with_alpha(3.0f).a, 1.0f);
    EXPECT_EQ(base.with_alpha(-1.0f).a, 0.0f);
}

TEST(PaintRect, GeometryHelpers) {
    // from_xywh takes a width and a height, the Rect constructor takes two corners: 10 + 30 = 40
    // and 20 + 40 = 60.
    const Rect r = Rect::from_xywh(10, 20, 30, 40);
    EXPECT_EQ(r, Rect(10, 20, 40, 60));
    EXPECT_TRUE(r.contains({10, 20}));  // edges inclusive
    EXPECT_TRUE(r.contains({40, 60}));
    EXPECT_FALSE(r.contains({40.01f, 30}));
    EXPECT_EQ(r.center(), Vec2(25, 40));
    EXPECT_EQ(r.size(), Vec2(30, 40));
}

TEST(PaintDrawList, TextSurvivesArenaGrowth) {
    // About 60 KB of text, well past the 16 KiB first chunk: every earlier command must still
    // see its own bytes (ASan catches a dangling pointer into a reallocated buffer).
    DrawList list;
    std::vector<std::string> texts;
    for (int i = 0; i < 5000; ++i) texts.push_back("label #" + std::to_string(i) + " ...");
    for (std::size_t i = 0; i < texts.size(); ++i)
        list.add_text({0, static_cast<float>(i)}, texts[i], kRed, 12);
    // Guards the test itself: if the text fitted the first chunk, no growth would happen and the
    // checks below would prove nothing.
    EXPECT_GT(list.text_arena().size(), 3 * DrawList::kTextReserve);

    const auto& cmds = list.get_all_commands();
    ASSERT_EQ(cmds.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const auto& t = std::get<Text>(cmds[i]);
        // The string is rebuilt from pointer and length, so nothing here relies on a terminating
        // zero.
        ASSERT_EQ(std::string(t.text, t.length), texts[i]) << i;
        // The pointer must lie in the arena and not in texts: the list keeps its own copy, so a
        // caller's string may die right after add_text.
        ASSERT_TRUE(list.text_arena().owns(t.text));
    }

    // After a reset the storage is one chunk large enough for the whole busy frame.
    const std::size_t cap = list.text_arena().capacity();
    // Text pointers taken before this call must not be read after it, because the arena starts
    // again at size 0. The capacity is saved first, as the merged chunk has to match it.
    list.reset();
    EXPECT_EQ(list.text_arena().chunk_count(), 1u);
    EXPECT_EQ(list.text_arena().capacity(), cap);
    EXPECT_EQ(list.text_arena().size(), 0u);
    // The same load again must fit the single chunk, so a steady workload stops adding text chunks
    // after its first busy frame.
    for (std::size_t i = 0; i < texts.size(); ++i) list.add_text({}, texts[i], kRed, 12);
    EXPECT_EQ(list.text_arena().chunk_count(), 1u);
    const auto& t = std::get<Text>(list.layer(0).front());
    EXPECT_EQ(std::string(t.text, t.length), texts[0]);
}

TEST(PaintDrawList, TextLongerThanAChunkAndEmptyText) {
    DrawList list;
    // 40000 bytes do not fit even an empty 16 KiB chunk, so the arena must provide a larger one
    // while "before" stays readable.
    const std::string big(40000, 'x');
    list.add_text({}, "before", kRed, 10);
    list.add_text({}, big, kRed, 10);
    // Empty text still appends a command, which keeps index 2 valid below.
    list.add_text({}, "", kRed, 10);
    const auto& l = list.layer(0);
    EXPECT_EQ(std::string(std::get<Text>(l[0]).text, 6), "before");
    EXPECT_EQ(std::string(std::get<Text>(l[1]).text, std::get<Text>(l[1]).length), big);
    EXPECT_EQ(std::get<Text>(l[2]).length, 0u);
}

TEST(PaintDrawList, RecordingDefaults) {
    DrawList list;
    list.add_text({1, 2}, "abc", kRed, 10);
    list.add_text_mono({1, 2}, "abc", kRed, 10);
    list.add_image({0, 0, 5, 5}, 7, kRed);
    list.add_rect_filled({0, 0, 1, 1}, kRed, 3);
    const auto& l = list.layer(0);
    const auto& t = std::get<Text>(l[0]);
    EXPECT_EQ(t.font, 0);
    EXPECT_EQ(t.width_scale, 1.0f);
    EXPECT_EQ(t.rotation, 0.0f);
    // The mono variant records font 4 where plain add_text records font 0.
    EXPECT_EQ(std::get<Text>(l[1]).font, 4);
    const auto& img = std::get<TexturedRect>(l[2]);
    EXPECT_EQ(img.texture_id, 7u);
    EXPECT_EQ(img.uv_min, Vec2(0, 0));
    EXPECT_EQ(img.uv_max, Vec2(1, 1));
    EXPECT_EQ(std::get<RectFilled>(l[3]).depth, 0.999f);
}

TEST(PaintDrawList, TextCenteredUsesMeasureOrEstimate) {
    DrawList list;
    list.add_text_centered({0, 0}, "abc", kRed, 10, 100);
    // Without a hook the width is estimated at 0.6 * size per character: 3 * 6 = 18, so x = 0 +
    // (100 - 18) / 2 = 41.
    EXPECT_FLOAT_EQ(std::get<Text>(list.layer(0).back()).pos.x, 41.0f);
    list.text_measure = [](std::string_view, float) { return 20.0f; };
    list.add_text_centered({10, 5}, "abc", kRed, 10, 100);
    // The hook's width replaces the estimate: x = 10 + (100 - 20) / 2 = 50. Only x is shifted; y
    // is kept.
    EXPECT_EQ(std::get<Text>(list.layer(0).back()).pos, Vec2(50, 5));
}

TEST(PaintDrawList, LayersFlattenInOrderAndStackSafely) {
    // The radius serves as a label for the order of recording. Layer 0 receives 3, layer 1
    // receives 5, layer 2 receives 1 and 2, and layer 3 receives 4. Flattening goes by layer first
    // and by recording order within a layer, which gives 3, 5, 1, 2, 4.
    DrawList list;
    list.push_layer(2);
    list.add_circle_filled({0, 0}, 1, kRed);
    list.add_circle_filled({0, 0}, 2, kRed);
    list.pop_layer();
    list.add_circle_filled({0, 0}, 3, kRed);
    list.push_layer(3);
    list.add_circle_filled({0, 0}, 4, kRed);
    list.push_layer(1);
    list.add_circle_filled({0, 0}, 5, kRed);
    list.pop_layer();
    list.pop_layer();
    const auto& all = list.get_all_commands();
    std::vector<float> radii;
    for (const auto& c : all) radii.push_back(std::get<CircleFilled>(c).radius);
    EXPECT_EQ(radii, (std::vector<float>{3, 5, 1, 2, 4}));

    // pop without push keeps the layer; 2, 3, pop leaves 2.
    list.pop_layer();
    EXPECT_EQ(list.current_layer(), 0);
    list.push_layer(2);
    list.push_layer(3);
    list.pop_layer();
    EXPECT_EQ(list.current_layer(), 2);

    // A layer outside 0..3 is ignored and its pop stays balanced.
    list.push_layer(7);
    EXPECT_EQ(list.current_layer(), 2);
    list.add_circle_filled({0, 0}, 6, kRed);
    // Radii 1, 2 and 6: the circle drawn after the ignored push went to the layer that was already
    // current.
    EXPECT_EQ(list.layer(2).size(), 3u);
    list.pop_layer();
    EXPECT_EQ(list.current_layer(), 2);
    list.pop_layer();
    EXPECT_EQ(list.current_layer(), 0);

    list.reset();
    EXPECT_EQ(list.command_count(), 0u);
    EXPECT_EQ(list.layer_stack_depth(), 0u);
    EXPECT_EQ(list.current_layer(), 0);
}

TEST(PaintDrawList, ClipStackIntersects) {
    struct Step {
        Rect rect;
        bool intersect;
        Rect recorded;
    };
    // The steps build on each other, as nothing is popped in between. With intersect set, the new
    // rectangle is cut against the top of the stack, and a disjoint one is recorded as all zeros.
    // Without it the rectangle is taken as given, even outside its parent. The last step cuts
    // against {100, 0, 120, 50}: the larger minimums are 100 and 10, the smaller maximums 120 and
    // 50.
    const Step steps[] = {
        {{0, 0, 100, 100}, true, {0, 0, 100, 100}},
        {{50, 50, 200, 200}, true, {50, 50, 100, 100}},
        {{150, 150, 300, 300}, true, {0, 0, 0, 0}},
        {{150, 150, 300, 300}, false, {150, 150, 300, 300}},
        {{100, 0, 120, 50}, false, {100, 0, 120, 50}},
        {{10, 10, 140, 50}, true, {100, 10, 120, 50}},
    };
    DrawList list;
    for (const Step& s : steps) {
        list.push_clip_rect(s.rect, s.intersect);
        const auto& cmd = std::get<SetClipRect>(list.layer(0).back());
        EXPECT_EQ(cmd.rect, s.recorded);
        EXPECT_EQ(cmd.intersect, s.intersect);
        EXPECT_EQ(list.clip_stack().back(), s.recorded);
    }
    // Touching edges give an empty intersection.
    list.push_clip_rect({120, 0, 130, 10}, true);
    EXPECT_EQ(std::get<SetClipRect>(list.layer(0).back()).rect, Rect());

    const std::size_t pushes = list.clip_stack().size();
    for (std::size_t i = 0; i < pushes; ++i) list.pop_clip_rect();
    const std::size_t n = list.layer(0).size();
    EXPECT_TRUE(std::holds_alternative<PopClipRect>(list.layer(0).back()));
    list.pop_clip_rect();  // empty stack: nothing appended
    EXPECT_EQ(list.layer(0).size(), n);
}

TEST(PaintDrawList, CopiesOwnVectorsButShareText) {
    DrawList list;
    list.add_text({}, "shared", kRed, 10);
    const DrawCommand original = list.layer(0)[0];
    const DrawCommand copy = original;
    // Equal pointers, not just equal characters: copying a command does not copy its text, so the
    // copy depends on the same arena.
    EXPECT_EQ(std::get<Text>(copy).text, std::get<Text>(original).text);

    Polyline p;
    p.points = {{0, 0}, {1, 1}};
    DrawCommand a = p;
    DrawCommand b = a;
    std::get<Polyline>(a).points.push_back({2, 2});
    // Vector members are copied in full, so the point added to a does not show up in b.
    EXPECT_EQ(std::get<Polyline>(b).points.size(), 2u);
}

TEST(PaintCommand, TypeNames) {
    EXPECT_STREQ(get_command_type_name(0), "RectFilled");
    EXPECT_STREQ(get_command_type_name(9), "TriGradient");
    EXPECT_STREQ(get_command_type_name(27), "IndexedMesh");
    // 27 is the last index with a name. Mesh3D has kind 28 and reports "Unknown" just like an
    // index out of range, so the name cannot tell the two apart.
    EXPECT_STREQ(get_command_type_name(28), "Unknown");
    EXPECT_STREQ(get_command_type_name(200), "Unknown");
    EXPECT_EQ(command_kind(DrawCommand(Mesh3D{})), 28u);
}

TEST(PaintCommand, Bounds) {
    Text text;
    text.pos = {10, 20};
    text.length = 5;
    text.size = 10;
    RichText rich;
    // For rich text pos.y is the baseline, while for Text it is the top edge. The tallest run,
    // size 20, sets the height: 20 - 20 = 0 at the top and 20 + 0.3 * 20 = 26 at the bottom. The
    // widths add up to 2 * 6 + 3 * 12 = 48.
    rich.pos = {0, 20};
    rich.runs = {TextRun{nullptr, 2, 0, 10, {}}, TextRun{nullptr, 3, 0, 20, {}}};
    IndexedMesh mesh;
    mesh.vertices = {{1, 5, {}, 0}, {-2, 3, {}, 0}};
    // The box reaches size / 2 + stroke_width = 2 + 1 = 3 from the centre on each side.
    PointMarker marker;
    marker.pos = {10, 10};
    marker.size = 4;
    marker.stroke_width = 1;

    struct Case {
        DrawCommand cmd;
        Rect bounds;
    };
    // Bounds may be larger or smaller than what is drawn. The arc gets the box of its full circle
    // plus half its thickness (10 + 4 / 2 = 12), the line just its end points without its width of
    // 9, and the splat three times its 2, so 6. Commands without vertices give an empty rectangle,
    // while Mesh3D gives a huge one, so a test against a visible area would keep it.
    const Case cases[] = {
        {text, {10, 20, 40, 30}},
        {CircleFilled{{100, 50}, 5, {}}, {95, 45, 105, 55}},
        {TriBatch{}, {}},
        {TriBatch{{{3, 4}, {-1, 9}, {2, 2}}, {}, 0.999f}, {-1, 2, 3, 9}},
        {Arc{{0, 0}, 10, 0, 1, {}, 4}, {-12, -12, 12, 12}},
        {Line{{5, 1}, {-5, 3}, {}, 9, 0.999f}, {-5, 1, 5, 3}},
        {GaussianSplat{{0, 0}, 2, 1, {}, 1}, {-6, -6, 6, 6}},
        {marker, {7, 7, 13, 13}},
        {rich, {0, 0, 48, 26}},
        {mesh, {-2, 3, 1, 5}},
        {IndexedMesh{}, {}},
        {Mesh3D{}, {-1e6f, -1e6f, 1e6f, 1e6f}},
        {TriGradient{}, {}},
        {SetClipRect{{1, 2, 3, 4}, true}, {1, 2, 3, 4}},
        {RadialGrad{{0, 0}, 1, 7, {}, {}, 8, 2}, {-7, -7, 7, 7}},
    };
    for (const Case& c : cases) {
        const Rect b = command_bounds(c.cmd);
        // The type name in the message identifies the failing row, since the loop itself prints no
        // index.
        EXPECT_FLOAT_EQ(b.min_x, c.bounds.min_x) << get_command_type_name(command_kind(c.cmd));
        EXPECT_FLOAT_EQ(b.min_y, c.bounds.min_y) << get_command_type_name(command_kind(c.cmd));
        EXPECT_FLOAT_EQ(b.max_x, c.bounds.max_x) << get_command_type_name(command_kind(c.cmd));
        EXPECT_FLOAT_EQ(b.max_y, c.bounds.max_y) << get_command_type_name(command_kind(c.cmd));
    }
}

}  // namespace

/*
 * Checks the frame clock and the per-frame life of a Context without a window. Input, drawing and
 * layout are driven directly between begin_frame and end_frame, and the tests then look at which
 * state each call clears and which it keeps. Starting a frame resets the arena, draw list,
 * focusables and layout stack, while ending one clears key presses, folds the draw list hash and
 * finishes drags.
 */
#include <gtest/gtest.h>

#include <vector>

#include "zentra/core/context.hpp"
#include "zentra/paint/draw_list_hash.hpp"

namespace {

using namespace zentra;

TEST(CoreFrameClock, RecordsIntoABoundedRing) {
    FrameClock clock(4);
    // Ten ticks into four slots: 100 to 600 are overwritten and 700 to 1000 remain, read back
    // oldest first.
    for (std::uint64_t t = 1; t <= 10; ++t) clock.tick(t * 100);
    EXPECT_EQ(clock.now, 1000u);
    EXPECT_EQ(clock.recorded_count(), 4u);  // not one entry per frame forever
    EXPECT_EQ(clock.recorded(), (std::vector<std::uint64_t>{700, 800, 900, 1000}));
    // Times are in nanoseconds, so 1000 gives one microsecond.
    EXPECT_FLOAT_EQ(clock.seconds(), 1e-6f);

    // Replay takes the kept times in order, then holds the last one.
    clock.replay = true;
    std::vector<std::uint64_t> seen;
    for (int i = 0; i < 6; ++i) {
        // During replay the argument is ignored; a 999999 in the results would mean that live time
        // had leaked in.
        clock.tick(999999);
        seen.push_back(clock.now);
    }
    EXPECT_EQ(seen, (std::vector<std::uint64_t>{700, 800, 900, 1000, 1000, 1000}));

    // A loaded session keeps its newest times within the capacity.
    clock.set_recorded({1, 2, 3, 4, 5, 6});
    // Loading also rewinds replay, so the next tick yields 3, the oldest kept time, and not a
    // position left over from the earlier run.
    EXPECT_EQ(clock.recorded(), (std::vector<std::uint64_t>{3, 4, 5, 6}));
    clock.tick(0);
    EXPECT_EQ(clock.now, 3u);

    // Shrinking drops the oldest times, leaving 5 and 6 of the four held.
    clock.set_capacity(2);
    EXPECT_EQ(clock.recorded(), (std::vector<std::uint64_t>{5, 6}));
    clock.clear_recorded();
    clock.tick(0);
    EXPECT_EQ(clock.now, 3u);  // nothing to replay: unchanged

    FrameClock big;
    EXPECT_EQ(big.capacity(), FrameClock::kDefaultCapacity);
    // Ticks run from 0 to 9999, so the oldest kept time is 10000 minus the capacity.
    for (std::uint64_t t = 0; t < 10000; ++t) big.tick(t);
    EXPECT_EQ(big.recorded_count(), FrameClock::kDefaultCapacity);
    EXPECT_EQ(big.recorded_at(0), 10000 - FrameClock::kDefaultCapacity);
}

TEST(CoreContext, DefaultsAfterConstruction) {
    Context ctx;
    EXPECT_EQ(ctx.hot(), kNoId);
    EXPECT_STREQ(ctx.focus().label, "none");
    EXPECT_EQ(ctx.frame(), 0u);
    EXPECT_EQ(ctx.widgets().slot_count(), 16u);
    EXPECT_EQ(ctx.accessibility().slot_count(), 16u);
    EXPECT_EQ(ctx.display_size(), Vec2(1920, 1080));
    // Layout starts with one root frame already on the stack, so widgets can be placed without
    // opening a container.
    EXPECT_EQ(ctx.layout().frames.size(), 1u);
    EXPECT_EQ(ctx.layout().frames[0].cursor_x, 10.0f);
    EXPECT_EQ(ctx.layout().frames[0].spacing, 8.0f);
    EXPECT_EQ(ctx.hasher().mode, InteractionHasher::kModeLogBounded);
    EXPECT_EQ(ctx.hasher().limit, 1000000u);
    EXPECT_EQ(ctx.text_cache().average_char_width, 7.5f);
    EXPECT_FALSE(ctx.drag().active);
    EXPECT_STREQ(ctx.drag().source.label, "<none>");
    EXPECT_EQ(ctx.theme_override(), nullptr);
    EXPECT_FALSE(ctx.has_clipboard());

    // The generator is the standard 64-bit Mersenne Twister seeded with the given seed.
    Context seeded(FrameArenaView{}, 42);
    std::mt19937_64 ref(42);
    // Comparing the first draw with a reference generator pins both the algorithm and the seeding;
    // recorded sessions depend on neither changing.
    EXPECT_EQ(seeded.rng()(), ref());
    Context standard;
    std::mt19937_64 ref_default(12345);
    EXPECT_EQ(standard.rng()(), ref_default());
}

TEST(CoreContext, HeadlessFrames) {
    std::vector<std::byte> scratch(256);
    // The arena works inside the vector's 256 bytes, so the vector is declared before the context
    // and outlives it.
    FrameArenaView view{scratch.data(), scratch.size(), 0, 0};
    Context ctx(view, 1);

    ctx.begin_frame(5000);
    EXPECT_EQ(ctx.frame(), 1u);
    EXPECT_EQ(ctx.clock().now, 5000u);
    EXPECT_EQ(ctx.input().now, 5000u);
    void* a = ctx.arena().allocate(100, 16);
    ASSERT_NE(a, nullptr);
    // 100 bytes are taken and 200 more would need 300 of 256. The request returns null and leaves
    // the high-water mark at 100, as checked below.
    EXPECT_EQ(ctx.arena().allocate(200), nullptr);  // beyond the buffer
    ctx.draw_list().add_text({0, 0}, "frame one", Color(1, 1, 1, 1), 12);
    ctx.register_focusable(make_id("a"), {}, 0, true);
    // Left unpopped on purpose: the next begin_frame must cut the stack back to its root frame.
    ctx.layout().frames.push_back({});
    ctx.input().on_key(kKeyTab, KeyAction::Press, 0);
    ctx.input().on_mouse_button(0, true);
    EXPECT_TRUE(ctx.input().key_pressed(kKeyTab));
    ctx.end_frame();
    // A press lasts for one frame, whereas a held button carries over until its release.
    EXPECT_FALSE(ctx.input().key_pressed(kKeyTab));
    EXPECT_TRUE(ctx.input().mouse_down[0]);
    EXPECT_EQ(ctx.draw_list().command_count(), 1u);  // kept until the next frame starts

    ctx.begin_frame(6000);
    EXPECT_EQ(ctx.frame(), 2u);
    EXPECT_EQ(ctx.arena().offset, 0u);
    // The offset rewinds for the new frame, but the peak survives to show how much memory a frame
    // has needed.
    EXPECT_EQ(ctx.arena().high_water, 100u);
    EXPECT_EQ(ctx.draw_list().command_count(), 0u);
    EXPECT_TRUE(ctx.focusables().empty());
    EXPECT_EQ(ctx.layout().frames.size(), 1u);
    EXPECT_EQ(ctx.clock().recorded(), (std::vector<std::uint64_t>{5000, 6000}));
}

TEST(CoreContext, RegisterWidgetAndAccessibility) {
    Context ctx;
    ctx.begin_frame(1);
    const WidgetId id = make_id("button");
    // The rectangle is given by its corners and stored as position and size: 110 - 10 = 100 wide,
    // 50 - 20 = 30 high.
    WidgetState& s = ctx.register_widget(id, Rect(10, 20, 110, 50));
    EXPECT_EQ(s.x, 10);
    EXPECT_EQ(s.y, 20);
    EXPECT_EQ(s.w, 100);
    EXPECT_EQ(s.h, 30);
    EXPECT_EQ(s.frame, 1u);
    EXPECT_TRUE(ctx.last_item().set);
    EXPECT_EQ(ctx.last_item().id, id);

    ctx.begin_frame(2);
    // The entry outlives a frame that does not submit it; comparing its frame number with the
    // current one tells whether it is stale.
    EXPECT_EQ(ctx.widgets().find(id)->frame, 1u);  // not submitted this frame
    ctx.register_widget(id, Rect(0, 0, 1, 1));
    EXPECT_EQ(ctx.widgets().find(id)->frame, 2u);
    // Registering the same id again updates the existing entry instead of adding a second.
    EXPECT_EQ(ctx.widgets().size(), 1u);

    AccessibilityInfo info("Save", AccessibilityRole::Button);
    info.value = "now";
    AccessibilityInfo& stored = ctx.set_accessibility(id, info);
    EXPECT_EQ(stored.label, "Save");
    info.label = "changed";
    EXPECT_EQ(ctx.accessibility().find(id)->label, "Save");  // a copy
    EXPECT_EQ(ctx.accessibility().find(id)->value_max, 100.0f);
}

TEST(CoreContext, EndFrameFoldsTheDrawListHashInLogMode) {
    Context ctx;
    ctx.begin_frame(1);
    ctx.draw_list().add_rect_filled({0, 0, 5, 5}, Color(1, 0, 0, 1));
    const std::uint64_t before = ctx.hasher().state;
    ctx.end_frame();
    EXPECT_EQ(ctx.hasher().state, before);  // mode 2: state untouched
    EXPECT_FALSE(ctx.hasher().dirty);

    ctx.hasher().mode = InteractionHasher::kModeLogAll;
    // No begin_frame comes between the two calls, so the draw list still holds the rectangle and
    // its hash can be recomputed below.
    ctx.end_frame();
    std::uint64_t expect = before;
    const std::uint64_t h = paint::compute_draw_list_hash(ctx.draw_list());
    // Repeats the fold by hand: the eight hash bytes go in lowest first, each XORed into the state
    // before the multiplication. Another byte order would give a different state.
    for (int i = 0; i < 8; ++i)
        expect = (expect ^ static_cast<std::uint8_t>(h >> (8 * i))) * InteractionHasher::kPrime;
    EXPECT_EQ(ctx.hasher().state, expect);
    EXPECT_TRUE(ctx.hasher().dirty);
}

TEST(CoreContext, DragEndsWhenDeliveredOrReleased) {
    Context ctx;
    ctx.drag().active = true;
    ctx.drag().source = make_id("thumb");
    ctx.drag().payload = 7;
    ctx.input().on_mouse_button(0, true);
    ctx.end_frame();
    EXPECT_TRUE(ctx.drag().active);  // still held

    // Releasing the button ends the drag at the end of the frame and resets source, target and
    // payload, so the next drag starts without old data.
    ctx.input().on_mouse_button(0, false);
    ctx.end_frame();
    EXPECT_FALSE(ctx.drag().active);
    EXPECT_EQ(ctx.drag().source.hash, 0u);
    EXPECT_STREQ(ctx.drag().target.label, "<none>");
    EXPECT_EQ(ctx.drag().payload, 0u);

    ctx.drag().active = true;
    ctx.drag().delivered = true;
    // The button is held again so that delivery alone can be what ends this drag.
    ctx.input().on_mouse_button(0, true);
    ctx.end_frame();
    EXPECT_FALSE(ctx.drag().active);
    EXPECT_FALSE(ctx.drag().delivered);
}

}  // namespace

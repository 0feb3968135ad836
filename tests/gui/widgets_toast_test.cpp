/*
 * Checks the toast queue on its own and the stack that draws it. The queue hands out ids, counts
 * the remaining time down in Update and removes expired or dismissed toasts there. Drawing the
 * stack handles the click on a toast's cross but only marks that toast, so it leaves the queue at
 * the next Update. The drawing tests read positions and text straight from the context's draw
 * list.
 */
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "zentra/widgets/toast.hpp"

namespace toast_test {

using namespace zentra;

// Background rectangles of the toasts drawn this frame, in drawing order.
std::vector<Rect> toast_backgrounds(const Context& ctx) {
    std::vector<Rect> out;
    // Relies on a toast drawing one filled rectangle, its background; a second one would shift the
    // counts and indexes used by the tests.
    for (const auto& cmd : ctx.draw_list().layer(0)) {
        if (const auto* r = std::get_if<paint::RectFilled>(&cmd)) out.push_back(r->rect);
    }
    return out;
}

ToastOptions bottom_right() {
    ToastOptions o;
    o.corner = 2;
    return o;
}

TEST(ToastQueue, IdsStartAtOneAndKeepIncreasingAcrossRemovals) {
    ToastQueue q;
    EXPECT_EQ(q.Success("a", ""), 1u);
    EXPECT_EQ(q.Warning("b", ""), 2u);
    EXPECT_EQ(q.toasts[1].duration, 5.0f);
    EXPECT_EQ(q.toasts[1].kind, 2);
    // Six seconds outlast the default duration of 5, so the queue is emptied; the next id is still
    // 3, because ids do not follow the queue's length.
    q.Update(6.0f);
    EXPECT_TRUE(q.toasts.empty());
    EXPECT_EQ(q.Error("c", "m"), 3u);
    EXPECT_EQ(q.toasts[0].remaining, 5.0f);
}

TEST(ToastQueue, TimedToastsExpireAndPersistentOnesStay) {
    ToastQueue q;
    q.Push("timed", "", ToastKind::Info, 1.0f);
    q.Push("forever", "", ToastKind::Info, 0.0f);
    // A duration of zero or below means no time limit: the loop below adds up to about 100 seconds
    // without removing these two.
    q.Push("negative", "", ToastKind::Info, -1.0f);
    q.Update(0.6f);
    EXPECT_EQ(q.toasts.size(), 3u);
    EXPECT_NEAR(q.toasts[0].remaining, 0.4f, 1e-6f);
    q.Update(0.4f);  // reaches exactly 0: expired
    ASSERT_EQ(q.toasts.size(), 2u);
    EXPECT_EQ(q.toasts[0].title, "forever");
    for (int i = 0; i < 1000; ++i) q.Update(0.1f);
    EXPECT_EQ(q.toasts.size(), 2u);
    q.toasts[0].dismissed = true;
    // No time passes here, so only the dismissed mark can remove the toast.
    q.Update(0.0f);
    ASSERT_EQ(q.toasts.size(), 1u);
    EXPECT_EQ(q.toasts[0].title, "negative");
}

TEST(ToastStack, BottomRightPositionsAtScaleOne) {
    Context ctx;
    ToastQueue q;
    q.Success("first", "");
    q.Success("second", "");
    q.Success("third", "with message");
    ctx.begin_frame(1);
    const ToastStackResult r =
        ToastStack(ctx, make_id("toasts"), q, 1600.0f, 1000.0f, bottom_right());
    const auto rects = toast_backgrounds(ctx);
    ASSERT_EQ(rects.size(), 3u);
    // A toast is 320 wide, 56 high without a message, 16 from the screen edges and 8 from its
    // neighbour: 1600 - 16 - 320 = 1264, 1000 - 16 - 56 = 928, then 928 - 8 - 56 = 864. The third
    // is 76 high: 864 - 8 - 76 = 780.
    EXPECT_EQ(rects[0], Rect(1264, 928, 1584, 984));
    EXPECT_EQ(rects[1], Rect(1264, 864, 1584, 920));
    EXPECT_EQ(rects[2], Rect(1264, 780, 1584, 856));  // 76 high with a message
    EXPECT_EQ(r.rect, Rect(1264, 780, 1584, 984));
    EXPECT_FALSE(r.dismissed);
    EXPECT_EQ(ctx.last_item().rect, r.rect);
    EXPECT_EQ(ctx.find_accessibility(make_id("toasts"))->role, AccessibilityRole::Region);
    ctx.end_frame();
}

TEST(ToastStack, LongMessagesBreakAtSpacesInsideTheirToast) {
    // An import error names the file and the reader's reason: far wider than a toast.
    Context ctx;
    ToastQueue q;
    const std::string message =
        "broken.dxf: Error loading DXF: Truncated file: section ENTITIES has no end";
    q.Error("Load Failed", message);
    q.Success("Saved", std::string(400, 'x'));  // no space: broken anywhere, six lines at most
    ctx.begin_frame(1);
    ToastStack(ctx, make_id("toasts"), q, 1600.0f, 1000.0f, bottom_right());
    const auto rects = toast_backgrounds(ctx);
    ASSERT_EQ(rects.size(), 2u);
    const Rect& toast = rects[0];
    EXPECT_GT(toast.height(), 76.0f);
    std::string joined;
    std::size_t long_lines = 0;
    for (const auto& cmd : ctx.draw_list().layer(0)) {
        const auto* t = std::get_if<paint::Text>(&cmd);
        // Size 12 picks out the message lines; the toast's other texts are skipped.
        if (t == nullptr || t->size != 12.0f) continue;
        const std::string piece(t->text, t->length);
        const bool first_toast = t->pos.y >= toast.min_y && t->pos.y < toast.max_y;
        if (!first_toast) {
            ++long_lines;
            continue;
        }
        SCOPED_TRACE(piece);
        EXPECT_LE(t->pos.x + ctx.text_cache().measure(piece, 12.0f), toast.max_x - 12.0f);
        EXPECT_LE(t->pos.y + 16.0f, toast.max_y);
        // Pieces are joined with one space, so the comparison below shows that wrapping drops just
        // the space at each break and loses no text.
        joined += (joined.empty() ? "" : " ") + piece;
    }
    EXPECT_EQ(joined, message);
    EXPECT_EQ(long_lines, 6u);
    // The 76 already holds one message line; five more of 16 give 156.
    EXPECT_EQ(rects[1].height(), 76.0f + 5 * 16.0f);
    ctx.end_frame();
}

TEST(ToastStack, CornersPlaceTheOldestToastAtTheCorner) {
    struct Case {
        std::uint8_t corner;
        Rect first;
        Rect second;
    };
    // On a 600 x 456 screen the right-hand stacks start at 600 - 16 - 320 = 264. Top corners grow
    // downwards, 72 + 8 = 80; the bottom one grows upwards, 384 - 8 - 56 = 320.
    const std::vector<Case> cases = {
        {0, {264, 16, 584, 72}, {264, 80, 584, 136}},
        {1, {16, 16, 336, 72}, {16, 80, 336, 136}},
        {3, {16, 384, 336, 440}, {16, 320, 336, 376}},
        {9, {264, 16, 584, 72}, {264, 80, 584, 136}},  // unknown corner: top-right
    };
    for (const Case& c : cases) {
        Context ctx;
        ToastQueue q;
        q.Success("a", "");
        q.Success("b", "");
        ToastOptions o;
        o.corner = c.corner;
        ctx.begin_frame(1);
        ToastStack(ctx, make_id("t"), q, 600.0f, 456.0f, o);
        const auto rects = toast_backgrounds(ctx);
        ASSERT_EQ(rects.size(), 2u);
        EXPECT_EQ(rects[0], c.first) << int(c.corner);
        EXPECT_EQ(rects[1], c.second) << int(c.corner);
    }
}

TEST(ToastStack, AtMostMaxVisibleAndHiddenOnesCountDown) {
    Context ctx;
    ToastQueue q;
    // Durations run from 2 to 8. After 1.5 the last has 6.5 left though it was not drawn; after
    // another 1.0 the first has expired and the second has 0.5 left.
    for (int i = 0; i < 7; ++i) q.Push("t", "", ToastKind::Info, 2.0f + static_cast<float>(i));
    ctx.begin_frame(1);
    ToastStack(ctx, make_id("t"), q, 1600.0f, 1000.0f, bottom_right());
    EXPECT_EQ(toast_backgrounds(ctx).size(), 5u);
    ctx.end_frame();
    q.Update(1.5f);
    EXPECT_NEAR(q.toasts[6].remaining, 6.5f, 1e-6f);  // hidden toasts run too
    q.Update(1.0f);                                   // the first expires
    ASSERT_EQ(q.toasts.size(), 6u);
    ctx.begin_frame(2);
    ToastStack(ctx, make_id("t"), q, 1600.0f, 1000.0f, bottom_right());
    EXPECT_EQ(toast_backgrounds(ctx).size(), 5u);
}

TEST(ToastStack, EmptyQueueDrawsNothing) {
    Context ctx;
    ToastQueue q;
    ctx.begin_frame(1);
    const auto r = ToastStack(ctx, make_id("t"), q, 800.0f, 600.0f, ToastOptions{});
    EXPECT_EQ(r.rect, Rect());
    EXPECT_FALSE(r.dismissed);
    EXPECT_EQ(ctx.draw_list().command_count(), 0u);
}

TEST(ToastStack, ClickingTheCrossDismissesAtOnceAndRemovesAtTheNextUpdate) {
    Context ctx;
    ToastQueue q;
    // Duration 0 keeps both toasts from expiring, so the later removal can only come from the
    // click.
    q.Push("persistent", "", ToastKind::Error, 0.0f);
    const std::uint32_t second = q.Push("other", "", ToastKind::Info, 0.0f);
    // The second toast (bottom-right) sits at y 864..920; its close box is
    // (1584 - 26, 876)-(1584 - 12, 890).
    const Vec2 cross{1565.0f, 883.0f};
    // The point is the middle of the close box: (1558 + 1572) / 2 = 1565 and (876 + 890) / 2 =
    // 883. Press and release go to separate frames, and the release frame's result reports the
    // dismissal.
    ctx.input().on_cursor_pos(cross);
    ctx.begin_frame(1);
    ctx.input().on_mouse_button(0, true);
    ToastStack(ctx, make_id("t"), q, 1600.0f, 1000.0f, bottom_right());
    ctx.end_frame();
    ctx.begin_frame(2);
    ctx.input().on_mouse_button(0, false);
    const auto r = ToastStack(ctx, make_id("t"), q, 1600.0f, 1000.0f, bottom_right());
    EXPECT_TRUE(r.dismissed);
    EXPECT_EQ(r.dismissed_id, second);
    EXPECT_TRUE(q.toasts[1].dismissed);
    EXPECT_FALSE(q.toasts[0].dismissed);
    ctx.end_frame();
    q.Update(0.016f);
    ASSERT_EQ(q.toasts.size(), 1u);
    EXPECT_EQ(q.toasts[0].title, "persistent");
}

TEST(ToastKinds, ColoursAndIconsWithInfoForUnknownKinds) {
    EXPECT_EQ(toast_icon(0), "i");
    EXPECT_EQ(toast_icon(1), "v");
    EXPECT_EQ(toast_icon(2), "!");
    EXPECT_EQ(toast_icon(3), "X");
    EXPECT_EQ(toast_icon(200), "i");
    EXPECT_EQ(toast_color(3), Color(0.5f, 0.18f, 0.18f, 0.95f));
    EXPECT_EQ(toast_color(7), toast_color(0));
}

}  // namespace toast_test

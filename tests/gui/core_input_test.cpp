#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "zentra/core/input.hpp"

namespace {

using namespace zentra;

constexpr std::uint64_t kInputMs = 1000000;

// Presses and releases the left button at a time and place.
void click(InputState& in, std::uint64_t t_ms, Vec2 pos) {
    in.now = t_ms * kInputMs;
    in.on_cursor_pos(pos);
    in.on_mouse_button(0, true);
    in.on_mouse_button(0, false);
}

TEST(CoreInput, DoubleClickNeedsTimeAndDistance) {
    struct Case {
        std::uint64_t gap_ms;
        Vec2 second_pos;
        bool double_click;
    };
    const Case cases[] = {
        {300, {103, 100}, true},   // 300 ms, 3 px
        {450, {100, 100}, false},  // too slow
        {300, {106, 100}, false},  // too far
        {399, {103, 103}, true},   // 4.24 px
        {400, {100, 100}, false},  // the limit itself is too slow
        {100, {104, 103}, false},  // exactly 5 px is too far
    };
    for (const Case& c : cases) {
        InputState in;
        click(in, 1000, {100, 100});
        EXPECT_TRUE(in.mouse_clicked[0]);
        EXPECT_FALSE(in.mouse_double_clicked[0]);
        in.end_frame();
        click(in, 1000 + c.gap_ms, c.second_pos);
        EXPECT_EQ(in.mouse_double_clicked[0], c.double_click) << c.gap_ms;
        EXPECT_EQ(in.click_count[0], c.double_click ? 2 : 1);
    }
}

TEST(CoreInput, TripleClickResetsTheCount) {
    InputState in;
    std::vector<int> doubles, triples;
    for (int i = 0; i < 6; ++i) {
        click(in, 1000 + 100 * static_cast<std::uint64_t>(i), {50, 50});
        doubles.push_back(in.mouse_double_clicked[0]);
        triples.push_back(in.mouse_triple_clicked[0]);
        if (i == 2) {
            EXPECT_EQ(in.click_count[0], 0);
        }
        in.end_frame();
    }
    // The fourth release gives nothing, the fifth a double, the sixth a triple.
    EXPECT_EQ(doubles, (std::vector<int>{0, 1, 0, 0, 1, 0}));
    EXPECT_EQ(triples, (std::vector<int>{0, 0, 1, 0, 0, 1}));
}

TEST(CoreInput, ButtonEdges) {
    InputState in;
    in.on_mouse_button(0, false);  // release without press: nothing
    EXPECT_FALSE(in.mouse_released[0]);
    EXPECT_FALSE(in.mouse_clicked[0]);
    EXPECT_EQ(in.click_count[0], 0);

    in.on_mouse_button(1, true);
    in.on_mouse_button(1, true);
    EXPECT_TRUE(in.mouse_pressed[1]);
    EXPECT_TRUE(in.mouse_down[1]);
    in.end_frame();
    EXPECT_FALSE(in.mouse_pressed[1]);
    EXPECT_TRUE(in.mouse_down[1]);  // held buttons carry over
    in.on_mouse_button(1, true);    // still held: no new press
    EXPECT_FALSE(in.mouse_pressed[1]);

    // Press and release in one poll: both edges in one frame.
    InputState quick;
    quick.on_mouse_button(2, true);
    quick.on_mouse_button(2, false);
    EXPECT_TRUE(quick.mouse_pressed[2] && quick.mouse_released[2] && quick.mouse_clicked[2]);
    EXPECT_FALSE(quick.mouse_down[2]);

    // Only buttons 0..2 come from the window; others and out-of-range values are ignored.
    quick.on_mouse_button(3, true);
    quick.on_mouse_button(-1, true);
    quick.on_mouse_button(99, true);
    EXPECT_FALSE(quick.mouse_down[3]);
    quick.set_mouse_button(200, true);  // no out-of-bounds write
}

TEST(CoreInput, KeysRepeatAndRanges) {
    InputState in;
    in.on_key(65, KeyAction::Press, kModShift | 8);  // 8 (Super) is dropped
    EXPECT_TRUE(in.key_pressed_flags[65]);
    EXPECT_TRUE(in.key_pressed(65));
    EXPECT_EQ(in.modifiers, kModShift);
    EXPECT_TRUE(in.has_modifiers(kModShift));
    EXPECT_FALSE(in.has_modifiers(kModControl | kModAlt));
    in.end_frame();
    EXPECT_FALSE(in.key_pressed(65));
    EXPECT_TRUE(in.key_down[65]);

    // A repeat is not a press, but reads as pressed through key_pressed.
    in.on_key(65, KeyAction::Repeat, 0);
    EXPECT_FALSE(in.key_pressed_flags[65]);
    EXPECT_TRUE(in.key_repeated[65]);
    EXPECT_TRUE(in.key_pressed(65));
    in.end_frame();
    in.on_key(65, KeyAction::Release, 0);
    EXPECT_TRUE(in.key_released[65]);
    EXPECT_FALSE(in.key_down[65]);
    in.on_key(65, KeyAction::Release, 0);  // already up
    in.end_frame();
    in.on_key(65, KeyAction::Release, 0);
    EXPECT_FALSE(in.key_released[65]);

    // A repeat of a key not seen down counts as a press.
    in.on_key(kKeyTab, KeyAction::Repeat, 0);
    EXPECT_TRUE(in.key_pressed_flags[kKeyTab]);

    for (int key : {-1, 0, 31, 97, 255, 285, 289, 315, 319, 337, 339, 348, 511, 512, 100000}) {
        in.on_key(key, KeyAction::Press, kModControl);
        EXPECT_EQ(in.modifiers, kModControl);  // modifiers still follow the event
    }
    for (int k = 0; k < InputState::kKeyCount; ++k) {
        if (k != kKeyTab) {
            EXPECT_FALSE(in.key_down[k]) << k;
        }
    }
    for (int key : {32, 96, 256, 284, 290, 314, 320, 336, 340, 347})
        EXPECT_TRUE(InputState::is_recorded_key(key)) << key;
    EXPECT_FALSE(in.key_pressed(600));
}

// X11 reports a modifier key's own event with the state from before it: the press of Shift
// without Shift, its release with Shift.
TEST(CoreInput, AModifierKeysOwnEventSetsItsBitByWhetherItIsDown) {
    struct Step {
        int key;
        KeyAction action;
        int mods;  // as the window system reports them
        std::uint8_t expected;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"Shift pressed and released",
         {{kKeyLeftShift, KeyAction::Press, 0, kModShift},
          {kKeyLeftShift, KeyAction::Release, kModShift, 0}}},
        {"one Shift released while the other is held",
         {{kKeyLeftShift, KeyAction::Press, 0, kModShift},
          {kKeyRightShift, KeyAction::Press, kModShift, kModShift},
          {kKeyLeftShift, KeyAction::Release, kModShift, kModShift},
          {kKeyRightShift, KeyAction::Release, kModShift, 0}}},
        {"Control released, Alt still held",
         {{kKeyLeftAlt, KeyAction::Press, 0, kModAlt},
          {kKeyRightControl, KeyAction::Press, kModAlt, kModAlt | kModControl},
          {kKeyRightControl, KeyAction::Release, kModAlt | kModControl, kModAlt},
          {kKeyLeftAlt, KeyAction::Release, kModAlt, 0}}},
        {"other keys keep the reported state",
         {{kKeyLeftShift, KeyAction::Press, 0, kModShift},
          {65, KeyAction::Press, kModShift, kModShift},
          {65, KeyAction::Release, kModShift | kModControl, kModShift | kModControl}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InputState in;
        for (const Step& s : c.steps) {
            in.on_key(s.key, s.action, s.mods);
            EXPECT_EQ(in.modifiers, s.expected) << s.key;
        }
    }
}

TEST(CoreInput, PointerTextAndDropsLastOneFrame) {
    InputState in;
    in.on_cursor_pos({10, 10});
    in.on_cursor_pos({15, 12});
    EXPECT_EQ(in.mouse_delta, Vec2(5, 2));  // replaced, not summed
    in.on_scroll(0, 1);
    in.on_scroll(0.5f, 2);
    EXPECT_EQ(in.scroll, Vec2(0.5f, 3));
    for (std::uint32_t cp : {0x48u, 0xe9u, 0x1f600u}) in.on_char(cp);
    EXPECT_EQ(in.typed, (std::vector<std::uint32_t>{0x48, 0xe9, 0x1f600}));
    in.on_drop("/tmp/a.dxf");
    in.on_drop("/tmp/b.dxf");
    EXPECT_EQ(in.dropped_paths.size(), 2u);

    in.get_clipboard = [] { return std::string("clip"); };
    EXPECT_FALSE(in.has_clipboard());
    in.set_clipboard = [](const std::string&) {};
    EXPECT_TRUE(in.has_clipboard());

    in.end_frame();
    EXPECT_EQ(in.mouse_delta, Vec2(0, 0));
    EXPECT_EQ(in.scroll, Vec2(0, 0));
    EXPECT_TRUE(in.typed.empty());
    EXPECT_TRUE(in.dropped_paths.empty());
    EXPECT_EQ(in.mouse_pos, Vec2(15, 12));
    EXPECT_TRUE(in.has_clipboard());
}

}  // namespace

// The developer-tools pass and its overlays, headless: a frame driver without a renderer (or a
// bare context) with synthetic keys and clicks, read back through the overlay states and the
// draw list's top layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "zentra/core/theme.hpp"
#include "zentra/devtools/devtools.hpp"
#include "zentra/frame_driver.hpp"

namespace {

using namespace zentra;
using namespace zentra::devtools;

// Each code is 289 plus the number of the function key, so the bare 293, 296, 298 and 300 used
// below are F4, F7, F9 and F11.
constexpr int kF3 = 292, kF5 = 294, kF6 = 295, kF8 = 297, kF10 = 299, kF12 = 301;

// Returns the texts of one layer in drawing order. Each string is built from pointer and length,
// so no terminator is relied on, and it is a copy that outlives the next reset of the draw list.
std::vector<std::string> layer_texts(const Context& ctx, std::size_t layer) {
    std::vector<std::string> out;
    for (const auto& c : ctx.draw_list().layer(layer))
        if (const auto* t = std::get_if<paint::Text>(&c))
            out.emplace_back(t->text, static_cast<std::size_t>(t->length));
    return out;
}

// rfind with start position 0 can match only at the beginning, which makes it a prefix test that
// does not search the rest of the string.
bool has_text_starting(const std::vector<std::string>& texts, const std::string& prefix) {
    return std::any_of(texts.begin(), texts.end(),
                       [&](const std::string& t) { return t.rfind(prefix, 0) == 0; });
}

// A frame driver with developer tools and a user frame of two buttons-like widgets.
struct PassHarness {
    FrameDriver driver;
    // Time in nanoseconds. It starts at one second and frame() adds 16 ms before each run, so the
    // first frame is stamped 1.016 s.
    std::uint64_t now = 1'000'000'000;
    // Tests replace this to draw something else. Those that keep it rely on its totals: two
    // widgets and three draw commands.
    std::function<void(Context&)> user = [](Context& ctx) {
        ctx.register_widget(make_id("first"), {10, 10, 110, 40});
        ctx.register_widget(make_id("second"), {10, 50, 110, 80});
        ctx.draw_list().add_rect_filled({10, 10, 110, 40}, Color(0.2f, 0.3f, 0.4f, 1));
        ctx.draw_list().add_rect_filled({10, 50, 110, 80}, Color(0.2f, 0.3f, 0.4f, 1));
        ctx.draw_list().add_text({14, 16}, "First", Color(1, 1, 1, 1), 12);
    };

    explicit PassHarness(bool tools = true) : driver(config(tools)) {}
    // Static because it is called in the member initialiser, before the harness is fully
    // constructed.
    static FrameDriverConfig config(bool tools) {
        FrameDriverConfig c;
        c.developer_tools = tools;
        return c;
    }
    Context& ctx() { return driver.context(); }
    // Call this only on a harness built with tools on; otherwise developer_tools() is null and the
    // dereference is undefined.
    DevTools& tools() { return *driver.developer_tools(); }
    void frame() { driver.run_frame(user, now += 16'000'000); }
    // A frame with the key pressed (and released before the next frame).
    void press(int key, int mods = 0) {
        // The release is fed after the frame has run, so it belongs to the next one. Without it a
        // second press of the same key would count as held and give no new edge.
        ctx().input().on_key(key, KeyAction::Press, mods);
        frame();
        ctx().input().on_key(key, KeyAction::Release, mods);
    }
};

TEST(DevtoolsPass, F3CyclesItsModesAndShiftF3TogglesHotSpots) {
    PassHarness h;
    h.frame();
    // The steps are one sequence, each starting from the mode the last one left. Plain F3 walks 0,
    // 1, 2, 3, 0; Shift+F3 switches between 0 and 4; plain F3 in mode 4 goes to 0 and not on to 1.
    const struct {
        int mods;
        int mode;
        const char* shows;  // a text of the mode's panel
    } steps[] = {{0, 1, nullptr},
                 {0, 2, "Performance"},
                 {0, 3, "Widget bounds visible"},
                 {0, 0, nullptr},
                 {kModShift, 4, "[Shift+F3] Hot-Spots ON"},
                 {kModShift, 0, nullptr},
                 {kModShift, 4, nullptr},
                 {0, 0, nullptr}};
    for (const auto& s : steps) {
        h.press(kF3, s.mods);
        EXPECT_EQ(h.tools().profiler.mode, s.mode);
        if (s.shows != nullptr) {
            EXPECT_TRUE(has_text_starting(layer_texts(h.ctx(), 3), s.shows)) << s.shows;
        }
        // Returning to mode 0 must empty the top layer in the same frame, not one frame later.
        if (s.mode == 0) {
            EXPECT_TRUE(h.ctx().draw_list().layer(3).empty());
        }
    }
    h.press(kF3);
    // The harness steps 16 ms per frame, and 1000 / 16 = 62.5, which the panel shows as 62.
    EXPECT_TRUE(has_text_starting(layer_texts(h.ctx(), 3), "62 FPS (16.00 ms)"));
}

TEST(DevtoolsPass, OffMeansNoPassAndClosedOverlaysDrawNothing) {
    PassHarness off(false);
    EXPECT_EQ(off.driver.developer_tools(), nullptr);
    PassHarness on(true);
    on.frame();
    // Runs through F3 to F12 on the harness without tools, where no key may bring up an overlay.
    for (int key : {kF3, 293, kF5, kF6, 296, kF8, 298, kF10, 300, kF12}) {
        off.press(key);
        EXPECT_TRUE(off.ctx().draw_list().layer(3).empty()) << key;
    }
    // With developer tools on but every overlay closed, the frame holds the user's commands only.
    on.frame();
    EXPECT_TRUE(on.ctx().draw_list().layer(3).empty());
    // Two rectangles and one text from the default user frame; a fourth command would mean that a
    // closed overlay still draws.
    EXPECT_EQ(on.ctx().draw_list().command_count(), 3u);
    EXPECT_FALSE(on.tools().any_open());
    // With the layout overlay closed no hooks are installed, so layouts are not captured for
    // nobody to read.
    EXPECT_EQ(on.ctx().layout().debug_hooks, nullptr);
}

// The overlays draw over the program after its frame: a click on one of their panels (the event
// log's Pause button over the program's screen tabs, say) must not also press what is hidden
// under the panel, nor scroll it. A drag the program began keeps its pointer over a panel.
TEST(DevtoolsPass, APointerOnAnOverlayPanelDoesNotReachTheProgramUnderIt) {
    // With a display 1600 wide the event log's panel starts at x = 1600 - 380 - 10 = 1210, so x =
    // 1250 is on it and x = 300 is well to its left.
    const struct {
        const char* name;
        int key;
        Vec2 at;
        bool press_outside_first;  // the button went down on the program, then moved here
        bool program_sees;
    } cases[] = {
        {"event log Pause button", kF8, {1250, 46}, false, false},
        {"draw command list", kF5, {1300, 300}, false, false},
        {"id conflict list", kF6, {1300, 960}, false, false},
        {"accessibility audit list", 296, {1300, 960}, false, false},
        {"beside the event log", kF8, {300, 500}, false, true},
        {"program drag over the event log", kF8, {1250, 200}, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PassHarness h;
        h.ctx().set_display_size({1600, 1000});
        const Rect screen(0, 0, 1600, 1000);
        int presses = 0, clicks = 0, hovered = 0, scrolled = 0;
        // Stands in for a program whose one widget fills the screen. The counters move only while
        // the pointer the program is given lies on that screen, so a pointer withheld from it
        // shows up as hovered staying 0.
        h.user = [&](Context& ctx) {
            ctx.register_widget(make_id("program"), screen);
            const InputState& in = ctx.input();
            if (!screen.contains(in.mouse_pos)) return;
            ++hovered;
            presses += in.mouse_pressed[0] ? 1 : 0;
            clicks += in.mouse_clicked[0] ? 1 : 0;
            scrolled += in.scroll.y != 0 ? 1 : 0;
        };
        h.frame();
        h.press(c.key);
        h.frame();  // the panel is drawn
        // The button goes down at a spot left of the panel and a whole frame passes, so the drag
        // already belongs to the program before the pointer moves onto the log.
        if (c.press_outside_first) {
            h.ctx().input().on_cursor_pos({300, 500});
            h.ctx().input().on_mouse_button(0, true);
            h.frame();
        }
        // Forgets the frames that opened the panel and began the drag; only what follows is
        // judged.
        hovered = presses = clicks = scrolled = 0;
        h.ctx().input().on_cursor_pos(c.at);
        h.ctx().input().on_scroll(0, -1);
        h.frame();
        // Move and scroll, press, and release each get their own frame, so the overlay has seen
        // the pointer over its panel before the button goes down. In the drag case the button is
        // already down and no second press is sent.
        if (!c.press_outside_first) {
            h.ctx().input().on_mouse_button(0, true);
            h.frame();
        }
        h.ctx().input().on_mouse_button(0, false);
        h.frame();
        EXPECT_EQ(hovered > 0, c.program_sees);
        EXPECT_EQ(clicks, c.program_sees ? 1 : 0);
        // In the drag case the press came before the counters were cleared, so the program is
        // expected to see the click but no press.
        EXPECT_EQ(presses, c.program_sees && !c.press_outside_first ? 1 : 0);
        // Scroll lasts a single frame, so one scroll event counts once although more frames
        // follow.
        EXPECT_EQ(scrolled, c.program_sees ? 1 : 0);
        // The overlays still have the pointer: the event log's button took the click.
        if (c.key == kF8 && c.at.y < 60) {
            EXPECT_TRUE(h.tools().event_log.paused);
        }
    }
}

TEST(DevtoolsFormat, BytesAndCounts) {
    // Values on both sides of each unit change. The unit is chosen before rounding, so 1048575 is
    // still below the MB limit and prints as 1024.0 KB.
    const struct {
        std::uint64_t bytes;
        const char* text;
    } bytes[] = {{0, "0 B"},           {1023, "1023 B"},
                 {1024, "1.0 KB"},     {1048575, "1024.0 KB"},
                 {1048576, "1.00 MB"}, {1073741824, "1.00 GB"}};
    for (const auto& c : bytes) {
        char buffer[32];
        format_bytes(buffer, sizeof buffer, c.bytes);
        EXPECT_STREQ(buffer, c.text);
    }
    // Counts divide by 1000 and change unit only above the limit: 1000 stays plain while 1001
    // becomes 1.0 K.
    const struct {
        std::uint32_t n;
        const char* text;
    } counts[] = {{1000, "1000"}, {1001, "1.0 K"}, {1000000, "1000.0 K"}, {1000001, "1.00 M"}};
    for (const auto& c : counts) {
        char buffer[32];
        format_count(buffer, sizeof buffer, c.n);
        EXPECT_STREQ(buffer, c.text);
    }
    // 123456 / 1024 is 120.56, so the full text would be "120.6 KB"; four bytes leave room for
    // three characters and the terminator.
    char tiny[4];
    format_bytes(tiny, sizeof tiny, 123456);
    EXPECT_STREQ(tiny, "120");  // cut, never overrun
    // Padded with zeros to eight digits, in upper case.
    EXPECT_EQ(format_hex32(0xBEEF), "0000BEEF");
}

TEST(DevtoolsProfiler, RingKeepsTheNewest240AndTheEstimateSkipsOddIntervals) {
    FrameProfiler p;
    // Sample i lasts i milliseconds, so a value tells which sample it is. 241 samples go into 240
    // places, which drops the 1 ms one.
    for (int i = 1; i <= 241; ++i) {
        p.begin_frame();
        p.end_frame(static_cast<float>(i) / 1000.0f);
    }
    EXPECT_EQ(p.sample_count, 240);
    EXPECT_FLOAT_EQ(p.sample(0), 2.0f);  // the first sample was overwritten
    EXPECT_FLOAT_EQ(p.sample(239), 241.0f);
    FrameProfiler q;
    // The intervals are 0, 0.05, 200 and 500 ms. All are too short or too long to be used for the
    // clock estimate, so it must stay at 0.
    for (float interval : {0.0f, 0.00005f, 0.2f, 0.5f}) {
        q.begin_frame();
        q.end_frame(interval);
        EXPECT_EQ(q.cycles_per_ms, 0.0) << interval;
    }
    // The rate follows the latest interval: 1 / 0.5 s = 2.
    EXPECT_FLOAT_EQ(q.fps, 2.0f);
    q.begin_frame();
    q.end_frame(0.0f);
    // A zero interval gives a rate of 0 instead of a division by zero, and it is still stored as
    // the fifth sample.
    EXPECT_EQ(q.fps, 0.0f);
    EXPECT_EQ(q.sample_count, 5);
}

TEST(DevtoolsCommandViewer, ListsOnlyTheUsersCommandsAndAtMostSixChips) {
    PassHarness h;
    // Seven commands of seven different kinds, one more than the chips that may be shown.
    h.user = [](Context& ctx) {
        auto& dl = ctx.draw_list();
        dl.add_rect_filled({0, 0, 10, 10}, Color(1, 0, 0, 1));
        dl.add_rect_outline({0, 0, 10, 10}, Color(1, 0, 0, 1));
        dl.add_text({0, 0}, "a text of exactly thirty-one b", Color(1, 1, 1, 1), 12);
        dl.add_line({0, 0}, {5, 5}, Color(1, 1, 1, 1));
        dl.add_circle_filled({5, 5}, 3, Color(1, 1, 1, 1));
        dl.add_circle_outline({5, 5}, 3, Color(1, 1, 1, 1));
        dl.add_tri_filled({0, 0}, {5, 0}, {0, 5}, Color(1, 1, 1, 1));
    };
    h.frame();
    h.press(kF3);  // an overlay drawing before the viewer must not be listed
    h.press(kF5);
    const DrawCommandViewerState& v = h.tools().command_viewer;
    ASSERT_TRUE(v.enabled);
    // The profiler and the viewer have both drawn by now, yet only the seven user commands are in
    // the snapshot. The next frame must give seven again, so snapshots are replaced and not added
    // up.
    EXPECT_EQ(v.snapshots.size(), 7u);
    h.frame();
    EXPECT_EQ(v.snapshots.size(), 7u);
    // A chip is recognised by its text, a kind's name followed by a colon. Seven kinds are
    // present, so a count of 6 shows the limit at work.
    int chips = 0;
    for (const std::string& t : layer_texts(h.ctx(), 3))
        for (std::uint32_t k = 0; k < paint::kCommandKindCount; ++k)
            if (t.rfind(std::string(paint::get_command_type_name(k)) + ":", 0) == 0) ++chips;
    EXPECT_EQ(chips, 6);

    paint::DrawList list;
    // Up to 30 characters pass unchanged. With 31 the first 27 are kept and three dots added,
    // which makes 30 again.
    const struct {
        std::string text;
        std::string preview;
    } previews[] = {{std::string(30, 'x'), std::string(30, 'x')},
                    {std::string(31, 'y'), std::string(27, 'y') + "..."},
                    {"", ""}};
    for (const auto& c : previews) {
        list.reset();
        list.add_text({0, 0}, c.text, Color(1, 1, 1, 1), 12);
        EXPECT_EQ(command_preview(list.layer(0).back()), c.preview);
    }
    // A command that carries no text has an empty preview.
    list.add_rect_filled({0, 0, 1, 1}, Color(1, 1, 1, 1));
    EXPECT_EQ(command_preview(list.layer(0).back()), "");
}

// A busy screen fills the type breakdown past one line; the table's 25 rows must still lie
// inside the panel, down to the last one.
TEST(DevtoolsCommandViewer, TheTableStaysInsideThePanelWhenTheBreakdownWraps) {
    const struct {
        const char* name;
        bool many_kinds;
    } cases[] = {{"one chip line", false}, {"breakdown on two lines", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PassHarness h;
        h.ctx().set_display_size({1600, 1000});
        h.user = [&](Context& ctx) {
            auto& dl = ctx.draw_list();
            // Thirty commands at least, so the table has more than its 25 rows to show in both
            // cases. With many_kinds there are six kinds and 180 commands, which pushes the
            // breakdown onto a second line.
            for (int i = 0; i < 30; ++i) {
                const float y = static_cast<float>(i) * 10;
                dl.add_rect_filled({0, y, 10, y + 5}, Color(1, 0, 0, 1));
                if (!c.many_kinds) continue;
                dl.add_rect_outline({0, y, 10, y + 5}, Color(1, 0, 0, 1));
                dl.add_text({0, y}, "t", Color(1, 1, 1, 1), 12);
                dl.add_line({0, y}, {5, y + 5}, Color(1, 1, 1, 1));
                dl.add_circle_filled({5, y}, 3, Color(1, 1, 1, 1));
                dl.add_tri_filled({0, y}, {5, y}, {0, y + 5}, Color(1, 1, 1, 1));
            }
        };
        h.frame();
        h.press(kF5);
        h.frame();
        // A default config supplies the border colour by which the panel's outline is found below.
        const DrawCommandViewerConfig config;
        // Left edge of the panel's contents: the panel is 430 wide and starts at 1170, and 10 of
        // padding give 1180. The later b - 10 is the panel's own edge.
        const float b = 1600 - 430 + 10;
        float panel_bottom = -1, last_row_top = -1;
        int rows = 0;
        for (const auto& cmd : h.ctx().draw_list().layer(3)) {
            // The overlay does not report its geometry, so the panel is identified by border
            // colour and left edge, and its bottom is read from that outline.
            if (const auto* o = std::get_if<paint::RectOutline>(&cmd)) {
                if (o->color.r == config.border.r && o->color.g == config.border.g &&
                    o->color.b == config.border.b && o->rect.min_x == b - 10)
                    panel_bottom = o->rect.max_y;
            } else if (const auto* t = std::get_if<paint::Text>(&cmd)) {
                const std::string text(t->text, static_cast<std::size_t>(t->length));
                // A table row is counted by its index, a text made of digits only at the content
                // edge. Comparing floats exactly works because these are whole numbers that a
                // float holds exactly.
                if (t->pos.x == b && !text.empty() &&
                    text.find_first_not_of("0123456789") == std::string::npos) {
                    ++rows;
                    last_row_top = std::max(last_row_top, t->pos.y);
                }
            }
        }
        EXPECT_EQ(rows, 25);
        ASSERT_GT(panel_bottom, 0);
        // Leaves 16 pixels under the top of the last row, so the row's whole height has to fit and
        // not just its start.
        EXPECT_LE(last_row_top + 16, panel_bottom);
    }
}

// A kind filter chosen on one screen survives on the next; when that screen draws nothing of the
// kind (or the kind is not among the first six), its chip must still be there to clear it.
TEST(DevtoolsCommandViewer, TheFilteredKindKeepsAChipToClearTheFilter) {
    // The kind is looked up by name, so the test does not depend on its number. The count itself
    // is no valid kind and serves as the mark for not found.
    std::uint32_t tri = paint::kCommandKindCount;
    for (std::uint32_t k = 0; k < paint::kCommandKindCount; ++k)
        if (std::string(paint::get_command_type_name(k)) == "TriFilled") tri = k;
    ASSERT_LT(tri, paint::kCommandKindCount);
    // The first case has no triangle at all, so its chip must show a count of 0. In the second the
    // triangle is the seventh kind and would fall outside the first six.
    const struct {
        const char* name;
        bool six_other_kinds;
        const char* chip;
    } cases[] = {{"no command of the kind", false, "TriFilled:0"},
                 {"the kind after six others", true, "TriFilled:1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PassHarness h;
        h.ctx().set_display_size({1600, 1000});
        h.user = [&](Context& ctx) {
            auto& dl = ctx.draw_list();
            dl.add_rect_filled({0, 0, 10, 10}, Color(1, 0, 0, 1));
            if (!c.six_other_kinds) return;
            dl.add_rect_outline({0, 0, 10, 10}, Color(1, 0, 0, 1));
            dl.add_text({0, 0}, "t", Color(1, 1, 1, 1), 12);
            dl.add_line({0, 0}, {5, 5}, Color(1, 1, 1, 1));
            dl.add_circle_filled({5, 5}, 3, Color(1, 1, 1, 1));
            dl.add_circle_outline({5, 5}, 3, Color(1, 1, 1, 1));
            dl.add_tri_filled({0, 0}, {5, 0}, {0, 5}, Color(1, 1, 1, 1));
        };
        h.frame();
        // Set before the viewer is opened, as if the filter had been chosen on an earlier screen.
        h.tools().command_viewer.kind_filter = static_cast<std::int32_t>(tri);
        h.press(kF5);
        h.frame();
        // Negative coordinates mean that no chip was found, which the assertion checks before
        // anything is clicked.
        Vec2 chip{-1, -1};
        int chips = 0;
        for (const auto& cmd : h.ctx().draw_list().layer(3))
            if (const auto* t = std::get_if<paint::Text>(&cmd)) {
                const std::string text(t->text, static_cast<std::size_t>(t->length));
                if (text == c.chip) chip = t->pos;
                for (std::uint32_t k = 0; k < paint::kCommandKindCount; ++k)
                    if (text.rfind(std::string(paint::get_command_type_name(k)) + ":", 0) == 0)
                        ++chips;
            }
        ASSERT_GE(chip.x, 0) << "no chip for the filtered kind";
        // The filtered kind's chip must fit within the limit of six and not be added as a seventh.
        EXPECT_LE(chips, 6);
        // The text's position plus a few pixels lies on the chip. Press and release go into
        // separate frames, and the click is complete with the release.
        h.ctx().input().on_cursor_pos({chip.x + 4, chip.y + 6});
        h.ctx().input().on_mouse_button(0, true);
        h.frame();
        h.ctx().input().on_mouse_button(0, false);
        h.frame();
        // -1 stands for no filter, so all kinds are listed again.
        EXPECT_EQ(h.tools().command_viewer.kind_filter, -1);
    }
}

TEST(DevtoolsEventLog, RecordsKeysInCodeOrderFiltersAndRingOverwrite) {
    Context ctx;
    EventLog log;
    log.enabled = true;
    ctx.begin_frame(1);
    // B goes down before A, but the log lists 65 before 66: capture scans the keys by code and
    // does not know the order in which they arrived.
    ctx.input().on_key('B', KeyAction::Press, 0);
    ctx.input().on_key('A', KeyAction::Press, 0);
    ctx.set_hot(make_id("hot one"));
    log.capture(ctx);
    // Two key presses and one change of the hot widget.
    ASSERT_EQ(log.count, 3u);
    EXPECT_STREQ(log.oldest(0).text, "Key pressed: 65");
    EXPECT_STREQ(log.oldest(1).text, "Key pressed: 66");
    EXPECT_EQ(log.oldest(2).kind, 1);
    EXPECT_NE(std::string(log.oldest(2).text).find("\"hot one\""), std::string::npos);
    EXPECT_NE(std::string(log.oldest(2).text).find("Hot -> "), std::string::npos);
    ctx.end_frame();

    // The "Inp" chip hides input records from the list and from the footer's second number.
    ctx.begin_frame(2);
    const float x = ctx.display_size().x - 380 - 10 + 10;  // panel x + padding
    // Pointer and click flag are set directly, without going through the press and release
    // handling, because the overlay only reads these fields.
    ctx.input().mouse_pos = {x + 112 + 10, 10 + 28 + 8};
    ctx.input().mouse_clicked[0] = true;
    event_log(ctx, log, EventLogConfig{});
    EXPECT_FALSE(log.show_input);
    // The overlay is called directly on a bare context here, so it draws into layer 0; under the
    // frame driver it is read from layer 3.
    const auto texts = layer_texts(ctx, 0);
    // Three records are stored and one passes the filter: the hot change stays, the two key
    // records are hidden but not deleted.
    EXPECT_TRUE(std::find(texts.begin(), texts.end(), "3 entries (1 filtered)") != texts.end());
    EXPECT_TRUE(std::find(texts.begin(), texts.end(), "Key pressed: 65") == texts.end());
    ctx.end_frame();

    // 3 + 497 = 500 fills the ring exactly, so the first key record is still the oldest. The next
    // add overwrites it and the count stays at 500.
    for (int i = 0; i < 497; ++i) log.add(3, 0, "filler");
    EXPECT_EQ(log.count, 500u);
    EXPECT_STREQ(log.oldest(0).text, "Key pressed: 65");
    log.add(4, 0, "the 501st");
    EXPECT_EQ(log.count, 500u);
    EXPECT_STREQ(log.oldest(0).text, "Key pressed: 66");
    EXPECT_STREQ(log.oldest(499).text, "the 501st");
    std::string long_text(200, 'z');
    log.add(5, 0, long_text.c_str());
    // A text longer than a record's buffer is cut to 95 characters; the ring is full, so the
    // newest record is at index 499.
    EXPECT_EQ(std::strlen(log.oldest(499).text), 95u);
}

TEST(DevtoolsAudit, RulesAndScore) {
    Context ctx;
    ctx.begin_frame(1);
    // Registers a widget and attaches its accessibility data under the same id. A widget that is
    // only registered, like "undescribed" below, tests the case without data.
    auto describe = [&](const char* id, const char* label, AccessibilityRole role,
                        const char* value = "") {
        ctx.register_widget(make_id(id), {0, 0, 10, 10});
        AccessibilityInfo info(label, role);
        info.value = value;
        ctx.set_accessibility(make_id(id), info);
    };
    describe("generic", "Button", AccessibilityRole::Button);
    describe("ok", "OK", AccessibilityRole::Button);
    describe("blank", "", AccessibilityRole::None);
    describe("unnamed", "", AccessibilityRole::Checkbox);
    describe("norole", "Name", AccessibilityRole::None);
    describe("slider", "slider", AccessibilityRole::Slider);
    describe("progress", "Progress", AccessibilityRole::ProgressBar, "50%");
    ctx.register_widget(make_id("undescribed"), {0, 0, 5, 5});
    AccessibilityAuditState state;
    audit_accessibility(ctx, state);
    // One row per rule. The slider's label also names its role, but what is reported is the
    // missing value; the progress bar has a value and passes.
    const struct {
        const char* id;
        AuditStatus status;
        const char* message;
    } want[] = {{"generic", AuditStatus::Warn, "Generic label matches role"},
                {"ok", AuditStatus::Pass, "OK"},
                {"blank", AuditStatus::Fail, "Empty label and no role"},
                {"unnamed", AuditStatus::Warn, "Has role but missing label"},
                {"norole", AuditStatus::Warn, "Has label but missing role"},
                {"slider", AuditStatus::Warn, "Range widget missing value"},
                {"progress", AuditStatus::Pass, "OK"},
                {"undescribed", AuditStatus::Fail, "Missing accessibility info"}};
    for (const auto& w : want) {
        SCOPED_TRACE(w.id);
        // Found by id hash, because the audit sorts its entries and they are no longer in the
        // order of registration.
        const auto it =
            std::find_if(state.entries.begin(), state.entries.end(),
                         [&](const AuditEntry& e) { return e.id.hash == make_id(w.id).hash; });
        ASSERT_NE(it, state.entries.end());
        EXPECT_EQ(it->status, w.status);
        EXPECT_EQ(it->message, w.message);
    }
    // 2 passes, 4 warnings and 2 failures account for all 8 widgets.
    EXPECT_EQ(state.total, 8u);
    EXPECT_EQ(state.pass_count, 2u);
    EXPECT_EQ(state.warn_count, 4u);
    EXPECT_EQ(state.fail_count, 2u);
    EXPECT_EQ(state.entries.front().status, AuditStatus::Fail);  // sorted fail, warn, pass
    EXPECT_EQ(state.entries.back().status, AuditStatus::Pass);
    ctx.end_frame();

    Context empty;
    empty.begin_frame(1);
    AccessibilityAuditState none;
    none.enabled = true;
    none.key_was_down = false;
    // With no widgets there is nothing to divide by; the score must be 100% and not a failed
    // division.
    accessibility_auditor(empty, none, AccessibilityAuditConfig{});
    EXPECT_TRUE(has_text_starting(layer_texts(empty, 0), "Score: 100%"));
    empty.end_frame();
}

TEST(DevtoolsAudit, ContrastRatiosAndThemeIssues) {
    const Color black(0, 0, 0, 1), white(1, 1, 1, 1), grey(0.5f, 0.5f, 0.5f, 1);
    // The ratio is (lighter + 0.05) / (darker + 0.05), so black and white give 1.05 / 0.05 = 21.
    // Swapping the colours must change nothing, and equal colours give 1.
    EXPECT_NEAR(contrast_ratio(black, white), 21.0f, 1e-3f);
    EXPECT_NEAR(contrast_ratio(white, black), 21.0f, 1e-3f);
    EXPECT_FLOAT_EQ(contrast_ratio(grey, grey), 1.0f);
    EXPECT_NEAR(relative_luminance(white), 1.0f, 1e-6f);
    Theme theme;
    // Three backgrounds and three text colours make nine pairs. Black on white passes in each,
    // while white on white has a ratio of 1 and fails in each, hence nine issues.
    theme.colors.window_bg = theme.colors.panel_bg = theme.colors.popup_bg = white;
    theme.colors.text_primary = theme.colors.text_secondary = theme.colors.text_disabled = black;
    EXPECT_TRUE(audit_theme_contrast(theme, 2).empty());
    theme.colors.text_primary = theme.colors.text_secondary = theme.colors.text_disabled = white;
    const auto issues = audit_theme_contrast(theme, 2);
    ASSERT_EQ(issues.size(), 9u);
    EXPECT_EQ(issues[0].foreground, "text_primary");
    EXPECT_EQ(issues[0].background, "window_bg");
    EXPECT_EQ(issues[0].achieved, 0);
    EXPECT_EQ(issues[0].required, 2);
    EXPECT_STREQ(contrast_grade_name(issues[0].achieved), "Fail");
    // 7 is not a grade; the lookup must answer with a fallback name instead of reading past its
    // table.
    EXPECT_STREQ(contrast_grade_name(7), "Unknown");
}

TEST(DevtoolsIdConflicts, AnIdSubmittedTwiceInAFrameIsReported) {
    PassHarness h;
    h.user = [](Context& ctx) {
        ctx.register_widget(make_id("dup"), {0, 0, 50, 20});
        ctx.register_widget(make_id("dup"), {0, 30, 50, 50});
        ctx.register_widget(make_id("single"), {0, 60, 50, 80});
    };
    h.frame();
    h.press(kF6);
    h.frame();
    const IdConflictDetector& d = h.tools().id_conflicts;
    // Two ids are in use but only the repeated one is reported; "single" must not appear.
    ASSERT_EQ(d.conflicts.size(), 1u);
    EXPECT_EQ(d.conflicts[0].name, "dup");
    EXPECT_EQ(d.conflicts[0].count, 2u);
    EXPECT_EQ(d.conflicts[0].bounds, Rect(0, 0, 50, 20));  // the first sighting
    EXPECT_TRUE(has_text_starting(layer_texts(h.ctx(), 3), "Status: 1 conflict(s) found!"));

    Context ctx;
    ctx.begin_frame(1);
    IdConflictDetector many;
    many.enabled = true;
    std::vector<std::pair<WidgetId, Rect>> log;
    // Eleven different ids, each entered twice, make eleven conflicts. The panel lists ten and
    // sums up the rest as "1 more", while the detector itself keeps all eleven.
    for (int i = 0; i < 11; ++i)
        for (int copy = 0; copy < 2; ++copy) log.emplace_back(make_id("row").derive(i), Rect{});
    id_conflict_detector(ctx, many, IdConflictConfig{}, &log);
    EXPECT_EQ(many.conflicts.size(), 11u);
    EXPECT_TRUE(has_text_starting(layer_texts(ctx, 0), "... and 1 more"));
    ctx.end_frame();
}

TEST(DevtoolsWidgetInspector, InertInTheFirstFrameThenShowsCountsAndStateColours) {
    PassHarness h;
    h.ctx().input().on_key(kF12, KeyAction::Press, 0);
    h.frame();  // frame 1: no effect
    EXPECT_FALSE(h.tools().widget_inspector.enabled);
    h.frame();  // still held: the down edge was in frame 1, so this frame toggles it
    EXPECT_TRUE(h.tools().widget_inspector.enabled);
    h.frame();  // held: no second toggle
    EXPECT_TRUE(h.tools().widget_inspector.enabled);
    h.ctx().input().on_key(kF12, KeyAction::Release, 0);
    h.frame();
    const auto texts = layer_texts(h.ctx(), 3);
    // This is the fourth frame run since the harness was made. The widget and command totals are
    // the user's own, so the inspector's drawing is not counted.
    const std::string status = "[F12] Inspector ON | Widgets: 2 | Draw Commands: 3 | Frame: 4";
    EXPECT_TRUE(std::find(texts.begin(), texts.end(), status) != texts.end());
    h.press(kF12);
    EXPECT_FALSE(h.tools().widget_inspector.enabled);
    // A tap whose press and release arrive within one frame still toggles.
    h.frame();
    // Both events arrive before the frame, so the key is already up when the overlay looks; only
    // the recorded press edge can show that it was tapped.
    h.ctx().input().on_key(kF12, KeyAction::Press, 0);
    h.ctx().input().on_key(kF12, KeyAction::Release, 0);
    h.frame();
    EXPECT_TRUE(h.tools().widget_inspector.enabled);

    Context ctx;
    const WidgetId w = make_id("w");
    const WidgetInspectorConfig config;
    // Active wins over hot, and hot over focus, for the fill. Focus adds "+FOCUS" to the name of
    // the stronger state and decides the colour only when it is alone.
    const struct {
        bool active, hot, focus;
        const char* name;
        Color fill;
    } cases[] = {{true, false, true, "ACTIVE+FOCUS", config.active_fill},
                 {true, true, false, "ACTIVE", config.active_fill},
                 {false, true, true, "HOT+FOCUS", config.hot_fill},
                 {false, true, false, "HOT", config.hot_fill},
                 {false, false, true, "FOCUS", config.focus_fill},
                 {false, false, false, "", config.normal_fill}};
    for (const auto& c : cases) {
        ctx.set_active(c.active ? w : kNoId);
        ctx.set_hot(c.hot ? w : kNoId);
        ctx.set_focus(c.focus ? w : kNoId);
        EXPECT_STREQ(widget_state_name(ctx, w), c.name);
        EXPECT_EQ(widget_state_colors(ctx, w, config).first, c.fill) << c.name;
    }
}

TEST(DevtoolsStyleInspector, PicksTheSmallestWidgetAndPinsOnClick) {
    Context ctx;
    StyleInspectorState s;
    s.enabled = true;
    // The pointer at (60, 60) is inside both widgets. The inner one covers 50 x 50 and the outer
    // 200 x 200, so the inner must be picked although both match.
    auto frame = [&](bool click) {
        ctx.begin_frame(ctx.frame() + 1);
        ctx.register_widget(make_id("outer"), {0, 0, 200, 200});
        ctx.register_widget(make_id("inner"), {50, 50, 100, 100});
        ctx.input().mouse_pos = {60, 60};
        // Assigned in every frame, true or false, so a click never carries over from one call to
        // the next.
        ctx.input().mouse_clicked[0] = click;
        style_inspector(ctx, s, StyleInspectorConfig{});
        ctx.end_frame();
    };
    frame(false);
    EXPECT_TRUE(s.hovered_valid);
    EXPECT_EQ(s.hovered.hash, make_id("inner").hash);
    EXPECT_FALSE(s.pinned);
    frame(true);
    EXPECT_TRUE(s.pinned);
    EXPECT_EQ(s.pinned_id.hash, make_id("inner").hash);
    frame(false);
    frame(true);  // the pinned widget again: unpinned
    EXPECT_FALSE(s.pinned);
}

// A pinned widget that is no longer drawn (its dialog closed, its card was removed) keeps its
// widget state; the inspector must not outline and describe it where it used to be.
TEST(DevtoolsStyleInspector, APinnedWidgetThatIsGoneIsNeitherOutlinedNorDescribed) {
    const struct {
        const char* name;
        bool still_drawn;
    } cases[] = {{"pinned widget still drawn", true}, {"pinned widget gone", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Context ctx;
        StyleInspectorState s;
        s.enabled = true;
        const Rect close_box(300, 40, 350, 63);
        ctx.begin_frame(1);
        ctx.register_widget(make_id("about_close"), close_box);
        ctx.input().mouse_pos = {320, 50};
        ctx.input().mouse_clicked[0] = true;
        style_inspector(ctx, s, StyleInspectorConfig{});
        ctx.end_frame();
        // The pin has to exist before the second frame can show anything about it.
        ASSERT_TRUE(s.pinned);

        ctx.begin_frame(2);
        // The pointer is now on the canvas and outside the close box, so anything drawn around
        // that box can come only from the pin.
        ctx.register_widget(make_id("canvas"), {0, 0, 1000, 800});
        if (c.still_drawn) ctx.register_widget(make_id("about_close"), close_box);
        ctx.input().mouse_pos = {700, 600};
        style_inspector(ctx, s, StyleInspectorConfig{});
        const auto texts = layer_texts(ctx, 0);
        bool outlined = false;
        // Matches an outline with exactly the box's four edges; other outlines of the overlay do
        // not count.
        for (const auto& cmd : ctx.draw_list().layer(0))
            if (const auto* o = std::get_if<paint::RectOutline>(&cmd))
                outlined = outlined ||
                           (o->rect.min_x == close_box.min_x && o->rect.min_y == close_box.min_y &&
                            o->rect.max_x == close_box.max_x && o->rect.max_y == close_box.max_y);
        EXPECT_EQ(outlined, c.still_drawn);
        // When the pinned widget is gone the panel stays empty even though the canvas is under the
        // pointer: a pin does not fall back to the hovered widget.
        EXPECT_EQ(has_text_starting(texts, "ID: "), c.still_drawn);
        EXPECT_EQ(has_text_starting(texts, "Bounds: "), c.still_drawn);
        // The status bar stays, naming the pin.
        EXPECT_TRUE(has_text_starting(texts, "[F9] Style Inspector (pinned)"));
        ctx.end_frame();
    }
}

// A part named after its drawing file may hold letters of two or more bytes; where an overlay
// shortens such a name it must stop before the letter, never in the middle of it.
TEST(DevtoolsShortenedTexts, NeverEndInsideAMultiByteLetter) {
    const std::string u_umlaut = "\xC3\xBC";  // two bytes
    const std::string euro = "\xE2\x82\xAC";  // three bytes

    // The preview cuts after 27 bytes. In the first case the letter fills bytes 27 and 28, so the
    // cut moves back to 26; in the second it fills 26 to 28 and the cut moves to 25; in the third
    // it starts just after byte 27 and nothing more is lost.
    paint::DrawList list;
    const struct {
        std::string text;
        std::string preview;
    } previews[] = {
        {std::string(26, 'a') + u_umlaut + "tail-of-name", std::string(26, 'a') + "..."},
        {std::string(25, 'a') + euro + "tail-of-name", std::string(25, 'a') + "..."},
        {std::string(27, 'a') + u_umlaut + "tail", std::string(27, 'a') + "..."}};
    for (const auto& c : previews) {
        list.reset();
        list.add_text({0, 0}, c.text, Color(1, 1, 1, 1), 12);
        EXPECT_EQ(command_preview(list.layer(0).back()), c.preview);
    }

    Context ctx;
    ctx.begin_frame(1);
    // The two-byte letter fills bytes 25 and 26. The excerpt must end at 24, in front of it, and
    // no dots are added.
    const std::string audited = std::string(24, 'b') + u_umlaut + "rest";
    ctx.register_widget(make_id("named"), {0, 0, 10, 10});
    ctx.set_accessibility(make_id("named"), AccessibilityInfo(audited, AccessibilityRole::None));
    AccessibilityAuditState audit;
    audit_accessibility(ctx, audit);
    ASSERT_EQ(audit.entries.size(), 1u);
    EXPECT_EQ(audit.entries[0].label_excerpt, std::string(24, 'b'));
    ctx.end_frame();

    // The style inspector (35 bytes) and the widget inspector (30 bytes) show the label.
    const std::string label = std::string(29, 'c') + euro + std::string(10, 'd');
    const struct {
        const char* overlay;
        std::string shown;
    } panels[] = {{"style", "Label: " + std::string(29, 'c') + euro + std::string(3, 'd')},
                  {"widget", "Label: " + std::string(29, 'c')}};
    for (const auto& p : panels) {
        SCOPED_TRACE(p.overlay);
        Context c;
        StyleInspectorState style;
        style.enabled = true;
        WidgetInspectorState widget;
        widget.enabled = true;
        for (int f = 0; f < 3; ++f) {
            c.begin_frame(c.frame() + 1);
            c.register_widget(make_id("part"), {0, 0, 100, 100});
            c.set_accessibility(make_id("part"),
                                AccessibilityInfo(label, AccessibilityRole::Button));
            c.input().mouse_pos = {50, 50};
            if (std::string(p.overlay) == "style")
                style_inspector(c, style, StyleInspectorConfig{});
            else
                widget_inspector(c, widget, WidgetInspectorConfig{});
            // Read in the third frame only, when widget and pointer have been the same for two
            // frames.
            if (f == 2) {
                std::vector<std::string> labels;
                for (const std::string& t : layer_texts(c, 0))
                    if (t.rfind("Label: ", 0) == 0) labels.push_back(t);
                // Comparing whole lists also proves that the label is shown once and not repeated.
                EXPECT_EQ(labels, std::vector<std::string>{p.shown});
            }
            c.end_frame();
        }
    }
}

TEST(DevtoolsLayoutDebugger, EmptyCaptureAndOddDirections) {
    Context ctx;
    ctx.begin_frame(1);
    LayoutDebuggerState state;
    state.enabled = true;
    LayoutCapture capture;
    capture.enabled = true;
    layout_debugger(ctx, state, capture, LayoutDebuggerConfig{});
    EXPECT_TRUE(has_text_starting(layer_texts(ctx, 0), "Flex: 0 (row:0 col:0) | Grid: 0"));
    // The panel's background is drawn first, so it is command 0. With nothing captured it keeps a
    // height of 76.
    const auto* panel = std::get_if<paint::RectFilled>(&ctx.draw_list().layer(0)[0]);
    ASSERT_NE(panel, nullptr);
    EXPECT_FLOAT_EQ(panel->rect.height(), 76.0f);
    ctx.end_frame();

    // The calls differ in the fourth and fifth values, and the fourth is the direction: 0 is a
    // row, 1 a column, and 2 is neither. The call with a null capture below must simply do
    // nothing.
    on_flex_container(&capture, FlexDescription{{0, 0}, 0, 0, 0, 0, 4, {}}, Rect(0, 0, 10, 10), {},
                      {});
    on_flex_container(&capture, FlexDescription{{0, 0}, 0, 0, 1, 0, 4, {}}, Rect(0, 0, 10, 10), {},
                      {});
    on_flex_container(&capture, FlexDescription{{0, 0}, 0, 0, 2, 3, 4, {}}, Rect(0, 0, 10, 10), {},
                      {});
    on_flex_container(nullptr, FlexDescription{}, Rect{}, {}, {});
    ASSERT_EQ(capture.flex.size(), 3u);
    // Three containers are stored but the counts add up to two, because direction 2 is counted as
    // neither. Its name still reads "column", so name and count do not follow the same rule.
    EXPECT_EQ(count_flex_rows(capture.flex), 1u);
    EXPECT_EQ(count_flex_columns(capture.flex), 1u);
    EXPECT_STREQ(flex_direction_name(2), "column");
    EXPECT_STREQ(flex_justify_name(6), "?");
    EXPECT_STREQ(flex_align_name(3), "stretch");
    // A disabled capture ignores further containers but keeps those it already holds.
    capture.enabled = false;
    on_flex_container(&capture, FlexDescription{}, Rect{}, {}, {});
    EXPECT_EQ(capture.flex.size(), 3u);
}

TEST(DevtoolsVisualRegression, CaptureCompareAndDiffFilesNeverReplaceOldOnes) {
    const auto dir =
        std::filesystem::temp_directory_path() /
        ("vr_overlay_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    std::filesystem::create_directories(dir);
    VisualRegressionConfig config;
    // The prefix points into the test's own folder, so the files in it can be counted afterwards.
    config.diff_prefix = (dir / "vr_diff").string();
    VisualRegressionState s;
    Context ctx;
    ctx.set_display_size({64, 48});
    Color fill(0.2f, 0.4f, 0.6f, 1);
    // The comparison runs after the drawing, because it works on the finished draw list. Keys go
    // down and up within the same frame, so the next call starts with them released. The fill is
    // captured by reference and can be changed between frames.
    auto frame = [&](std::initializer_list<int> keys) {
        ctx.begin_frame(ctx.frame() + 1);
        for (int k : keys) ctx.input().on_key(k, KeyAction::Press, 0);
        ctx.draw_list().add_rect_filled({8, 8, 24, 24}, fill);
        visual_regression(ctx, s, config);
        for (int k : keys) ctx.input().on_key(k, KeyAction::Release, 0);
        ctx.end_frame();
    };
    frame({kF10});
    EXPECT_EQ(s.mode, 1);
    frame({'C'});
    // Capturing the baseline also starts comparing in the same frame.
    EXPECT_EQ(s.mode, 2);
    EXPECT_EQ(s.frames_compared, 1u);  // the capture frame counts, fully matching
    EXPECT_FLOAT_EQ(s.last_result.match_percentage, 100.0f);
    // Blue moves by 0.01, about 2.5 steps of 255. That must be enough for all 16 x 16 = 256 pixels
    // of the square to differ, with bounds equal to the square.
    fill = Color(0.2f, 0.4f, 0.61f, 1);
    frame({});
    EXPECT_EQ(s.last_result.differing_pixels, 16u * 16u);
    EXPECT_EQ(s.last_result.bounds, Rect(8, 8, 24, 24));
    EXPECT_EQ(s.frames_matched, 1u);

    // Occupies one of the numbered names in advance. The 13 bytes of its text are checked later to
    // show that it was not overwritten.
    std::ofstream(config.diff_prefix + "_2.ppm") << "older picture";
    // The frame without keys between the two presses makes the second one a new press.
    frame({'D'});
    frame({});
    frame({'D'});
    EXPECT_EQ(std::filesystem::file_size(config.diff_prefix + "_2.ppm"), 13u);
    EXPECT_TRUE(std::filesystem::exists(config.diff_prefix + "_3.ppm"));
    // The older file and the two saved pictures make three.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir),
                            std::filesystem::directory_iterator()),
              3);
    // A binary PPM is its text header followed by three bytes per pixel: 13 + 64 * 48 * 3 = 9229.
    EXPECT_EQ(std::filesystem::file_size(config.diff_prefix + "_3.ppm"),
              std::string("P6\n64 48\n255\n").size() + 64u * 48u * 3u);

    // An image tool reads the difference picture as what it is.
    if (std::system("command -v identify >/dev/null 2>&1") == 0) {
        const std::string cmd = "identify -format %w,%h,%m '" + config.diff_prefix + "_3.ppm'";
        std::FILE* pipe = popen(cmd.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        char out[64] = {};
        const std::size_t n = std::fread(out, 1, sizeof out - 1, pipe);
        pclose(pipe);
        EXPECT_EQ(std::string(out, n), "64,48,PPM");
    }

    ctx.set_display_size({32, 48});  // a size change makes every comparison a mismatch
    frame({});
    EXPECT_TRUE(s.last_result.size_mismatch);
    // The lowest match so far falls to 0, since pictures of different size share no comparable
    // pixels.
    EXPECT_FLOAT_EQ(s.min_match, 0.0f);
    frame({kF10});
    EXPECT_EQ(s.mode, 0);
    std::filesystem::remove_all(dir);
}

}  // namespace

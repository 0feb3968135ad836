#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "zentra/app.hpp"
#include "zentra/widgets/command_palette.hpp"

namespace palette_test {

using namespace zentra;

Command cmd(std::string id, std::string label, std::string shortcut = "", std::string category = "",
            bool enabled = true) {
    Command c;
    c.id = std::move(id);
    c.label = std::move(label);
    c.shortcut = std::move(shortcut);
    c.category = std::move(category);
    c.enabled = enabled;
    return c;
}

std::vector<Command> app_commands() {
    return {cmd("open", "Open DXF", "Ctrl+O", "File"),   cmd("fit", "Zoom to Fit"),
            cmd("solve", "Start Solve", "F5"),           cmd("cancel", "Cancel Solve"),
            cmd("hidden", "Zoom Hidden", "", "", false), cmd("export", "Export PDF")};
}

// Texts drawn on the popup layer.
std::vector<std::string> popup_texts(const Context& ctx) {
    std::vector<std::string> out;
    for (const auto& c : ctx.draw_list().layer(2)) {
        if (const auto* t = std::get_if<paint::Text>(&c)) out.emplace_back(t->text, t->length);
    }
    return out;
}

struct Harness {
    Context ctx;
    CommandPaletteState state;
    std::vector<Command> commands = app_commands();
    CommandPaletteOptions options;
    std::uint64_t t = 1;

    Harness() {
        ctx.input().on_cursor_pos({5.0f, 5.0f});  // away from the panel
        state.Toggle();
    }
    // One frame; `input` runs after the frame start, as events would.
    template <typename F>
    CommandPaletteResult frame(F input) {
        ctx.begin_frame(t++);
        input(ctx.input());
        auto r =
            CommandPalette(ctx, make_id("palette"), state, commands, 1600.0f, 1000.0f, options);
        ctx.end_frame();
        return r;
    }
    CommandPaletteResult frame() {
        return frame([](InputState&) {});
    }
    // A key pressed in one frame and released after it.
    CommandPaletteResult key(int k, int mods = 0) {
        auto r = frame([&](InputState& in) { in.on_key(k, KeyAction::Press, mods); });
        ctx.input().on_key(k, KeyAction::Release, 0);
        return r;
    }
    CommandPaletteResult type(const std::string& s) {
        return frame([&](InputState& in) {
            for (char c : s) in.on_char(static_cast<std::uint32_t>(c));
        });
    }
};

TEST(FuzzyScore, WorkedValues) {
    struct Case {
        const char* query;
        const char* label;
        bool listed;
        int score;
    };
    const std::vector<Case> cases = {
        {"zf", "Zoom to Fit", true, 41},   // Z: 10 + 15; F after a blank: 10 + 15; + (2 - 11)
        {"ZF", "Zoom to Fit", true, 41},   // case-insensitive
        {"zo", "Zoom to Fit", true, 41},   // o follows Z: 15 - 5 + 15 = 25
        {"fit", "Zoom to Fit", true, 67},  // 25 + 25 + 25 + (3 - 11)
        {"z", "zoom", true, 17},           // lower-case start: 10 - 5 + 15, + (1 - 4)
        {"s", "Start Solve", true, 15},    // 25 + (1 - 11)
        {"o", "a_option", true, 13},       // '_' starts a word: 10 - 5 + 15, + (1 - 8)
        {"o", "a-option", true, 13},       // so does '-'
        {"d", "abcdefghijklmnopqrstuvwxyz", true, 1},  // 10 + (1 - 26): at least 1
        {"", "Anything", true, 1000},                  // empty query
        {"x", "", false, 0},                           // empty label
        {"xyz", "Zoom to Fit", false, 0},              // not a subsequence
        {"fz", "Zoom to Fit", false, 0},               // order matters
        {"zoomtofitx", "Zoom to Fit", false, 0},       // longer than the label
    };
    for (const Case& c : cases) {
        std::int32_t score = -1;
        std::vector<std::size_t> matched;
        const bool listed = fuzzy_score(c.query, c.label, &score, &matched);
        EXPECT_EQ(listed, c.listed) << c.query << " / " << c.label;
        if (!listed) continue;
        EXPECT_EQ(score, c.score) << c.query << " / " << c.label;
        EXPECT_EQ(matched.size(), std::string(c.query).size()) << c.query;
    }
    // Greedy left to right: "t" takes the 't' of "to", "fit" the last three characters.
    std::int32_t score = 0;
    std::vector<std::size_t> matched;
    ASSERT_TRUE(fuzzy_score("t", "Zoom to Fit", &score, &matched));
    EXPECT_EQ(matched, (std::vector<std::size_t>{5}));
    ASSERT_TRUE(fuzzy_score("fit", "Zoom to Fit", &score, &matched));
    EXPECT_EQ(matched, (std::vector<std::size_t>{8, 9, 10}));
}

TEST(PaletteFilter, EmptyQueryListsEnabledCommandsInOrderCutToMaxResults) {
    CommandPaletteState s;
    const auto commands = app_commands();
    s.Filter(commands, 10);
    ASSERT_EQ(s.filtered.size(), 5u);  // the disabled one is never listed
    EXPECT_EQ(s.filtered[0].id, "open");
    EXPECT_EQ(s.filtered[4].id, "export");
    for (const auto& c : s.filtered) EXPECT_EQ(c.score, 1000);
    s.selected = 4;
    s.Filter(commands, 3);
    EXPECT_EQ(s.filtered.size(), 3u);
    EXPECT_EQ(s.selected, 2);  // pulled back into the list
}

TEST(PaletteFilter, SortsByScoreStablyAndClampsSelection) {
    CommandPaletteState s;
    s.query = "solve";
    s.Filter(app_commands(), 10);
    ASSERT_EQ(s.filtered.size(), 2u);
    // "Cancel Solve" matches the word "Solve" (118); "Start Solve" takes the first 'S' and
    // scatters the rest (104).
    EXPECT_EQ(s.filtered[0].id, "cancel");
    EXPECT_EQ(s.filtered[0].score, 118);
    EXPECT_EQ(s.filtered[1].id, "solve");
    EXPECT_EQ(s.filtered[1].score, 104);
    // Equal scores keep the order of the command list.
    s.query = "";
    s.Filter(app_commands(), 10);
    EXPECT_EQ(s.filtered[1].id, "fit");
    s.query = "xyz";
    s.selected = 3;
    s.Filter(app_commands(), 10);
    EXPECT_TRUE(s.filtered.empty());
    EXPECT_EQ(s.selected, 0);
    EXPECT_EQ(s.Selected(), nullptr);
    s.MoveSelection(1);  // nothing to move in
    EXPECT_EQ(s.selected, 0);
}

TEST(PaletteToggle, OpeningResetsQueryAndSelectionClosingKeepsThem) {
    CommandPaletteState s;
    s.Toggle();
    EXPECT_TRUE(s.open);
    s.query = "zo";
    s.selected = 2;
    s.Toggle();
    EXPECT_FALSE(s.open);
    EXPECT_EQ(s.query, "zo");
    EXPECT_EQ(s.selected, 2);
    s.Toggle();
    EXPECT_TRUE(s.open);
    EXPECT_EQ(s.query, "");
    EXPECT_EQ(s.selected, 0);
}

TEST(CommandPalette, ClosedDrawsNothing) {
    Harness h;
    h.state.Toggle();
    const auto r = h.frame();
    EXPECT_EQ(r.rect, Rect());
    EXPECT_FALSE(r.closed);
    EXPECT_EQ(h.ctx.draw_list().command_count(), 0u);
}

TEST(CommandPalette, PanelGeometryAndNoMatchText) {
    Harness h;
    auto r = h.frame();
    // 5 rows: 5 x 36 + 48 + 12 = 240 high, centred, top at 15 % of the height.
    EXPECT_EQ(r.rect, Rect(520, 150, 1080, 390));
    EXPECT_EQ(h.ctx.draw_list().current_layer(), 0);
    EXPECT_EQ(h.ctx.find_accessibility(make_id("palette"))->role, AccessibilityRole::Dialog);
    r = h.type("xyz");
    EXPECT_EQ(h.state.query, "xyz");
    EXPECT_EQ(r.rect.height(), 60.0f);
    const auto texts = popup_texts(h.ctx);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "No commands found"), texts.end());
    // The application's options: ten rows would reach 48 + 360 + 12, the panel stops at 400.
    for (int i = 0; i < 6; ++i) h.commands.push_back(cmd("x" + std::to_string(i), "Extra"));
    h.key(kKeyBackspace);
    h.key(kKeyBackspace);
    r = h.key(kKeyBackspace);
    EXPECT_EQ(h.state.filtered.size(), 10u);
    EXPECT_EQ(r.rect.height(), 400.0f);
}

TEST(CommandPalette, ListTallerThanThePanelScrollsWithTheSelectionInsideIt) {
    // The application's seventeen commands, ten listed, in a panel stopped at 400.
    Harness h;
    h.commands.clear();
    for (int i = 0; i < 17; ++i)
        h.commands.push_back(cmd("c" + std::to_string(i), "Command " + std::to_string(i)));
    const auto rows_inside = [&h](const Rect& panel) {
        std::vector<std::string> labels;
        for (const auto& c : h.ctx.draw_list().layer(2)) {
            // Row fills (the selected and the hovered row) stay inside the panel.
            if (const auto* fill = std::get_if<paint::RectFilled>(&c);
                fill != nullptr && fill->rect.width() == panel.width() && fill->rect != panel) {
                EXPECT_LE(fill->rect.max_y, panel.max_y) << fill->rect.min_y;
            }
            const auto* t = std::get_if<paint::Text>(&c);
            if (t == nullptr || t->size != 14.0f) continue;
            const std::string label(t->text, t->length);
            EXPECT_LE(t->pos.y + t->size, panel.max_y) << label;
            labels.push_back(label);
        }
        return labels;
    };
    auto r = h.frame();
    ASSERT_EQ(h.state.filtered.size(), 10u);
    ASSERT_EQ(r.rect.height(), 400.0f);
    auto labels = rows_inside(r.rect);
    ASSERT_FALSE(labels.empty());
    EXPECT_EQ(labels.front(), "Command 0");

    // Down to the tenth row: it comes into the panel and Enter runs it.
    for (int i = 0; i < 9; ++i) r = h.key(kKeyDown);
    EXPECT_EQ(h.state.selected, 9);
    labels = rows_inside(r.rect);
    EXPECT_EQ(labels.back(), "Command 9");
    // The row under the pointer is the row drawn there.
    const float last_row_y = r.rect.min_y + 48 + 36 * static_cast<float>(labels.size() - 1) + 18;
    h.frame([&](InputState& in) { in.on_cursor_pos({800.0f, last_row_y}); });
    EXPECT_EQ(h.state.selected, 9);
    // The wheel scrolls back to the first.
    h.frame([](InputState& in) { in.on_scroll(0, 1); });
    r = h.frame([](InputState& in) { in.on_scroll(0, 1); });
    labels = rows_inside(r.rect);
    EXPECT_EQ(labels.front(), "Command 0");
    h.frame([](InputState& in) { in.on_cursor_pos({5.0f, 5.0f}); });
    h.key(kKeyDown);
    for (int i = 0; i < 8; ++i) h.key(kKeyDown);
    r = h.key(kKeyEnter);
    EXPECT_TRUE(r.executed);
    EXPECT_EQ(r.command_id, "c9");
}

TEST(CommandPalette, ArrowsClampEnterRunsSelection) {
    Harness h;
    h.frame();
    for (int i = 0; i < 10; ++i) h.key(kKeyDown);
    EXPECT_EQ(h.state.selected, 4);  // stays on the last row
    h.key(kKeyUp);
    EXPECT_EQ(h.state.selected, 3);
    const auto r = h.key(kKeyEnter);
    EXPECT_TRUE(r.executed);
    EXPECT_EQ(r.command_id, "cancel");
    EXPECT_TRUE(r.closed);
    EXPECT_FALSE(h.state.open);
}

TEST(CommandPalette, TypingResetsSelectionAndCtrlAClears) {
    Harness h;
    h.frame();  // the list is built after the keys of a frame: the first frame fills it
    h.key(kKeyDown);
    h.key(kKeyDown);
    EXPECT_EQ(h.state.selected, 2);
    h.type("s");
    EXPECT_EQ(h.state.selected, 0);
    h.type("o\x7f\x01");  // characters outside 32..126 are ignored
    EXPECT_EQ(h.state.query, "so");
    h.key(kKeyBackspace);
    EXPECT_EQ(h.state.query, "s");
    h.frame([](InputState& in) {
        in.on_key(kKeyLeftControl, KeyAction::Press, kModControl);
        in.on_key(65, KeyAction::Press, kModControl);
    });
    EXPECT_EQ(h.state.query, "");
    EXPECT_TRUE(h.state.open);
}

TEST(CommandPalette, EnterOnEmptyListKeepsItOpen) {
    Harness h;
    h.type("qqq");
    const auto r = h.key(kKeyEnter);
    EXPECT_FALSE(r.executed);
    EXPECT_FALSE(r.closed);
    EXPECT_TRUE(h.state.open);
}

TEST(CommandPalette, MouseRowSelectsAndPressRunsPressOutsideCloses) {
    Harness h;
    h.frame();
    // Row 2 spans y 150 + 48 + 72 = 270 .. 306.
    h.frame([](InputState& in) { in.on_cursor_pos({800.0f, 280.0f}); });
    EXPECT_EQ(h.state.selected, 2);
    h.key(kKeyDown);  // the hovered row takes the selection back
    EXPECT_EQ(h.state.selected, 2);
    auto r = h.frame([](InputState& in) { in.on_mouse_button(0, true); });
    EXPECT_TRUE(r.executed);
    EXPECT_EQ(r.command_id, "solve");
    EXPECT_EQ(r.rect, Rect(520, 150, 1080, 390));
    EXPECT_EQ(h.ctx.draw_list().current_layer(), 0);

    Harness outside;
    outside.frame([](InputState& in) { in.on_mouse_button(0, false); });
    r = outside.frame([](InputState& in) { in.on_mouse_button(0, true); });
    EXPECT_TRUE(r.closed);
    EXPECT_FALSE(r.executed);
    EXPECT_TRUE(r.command_id.empty());
    EXPECT_FALSE(outside.state.open);
    EXPECT_EQ(outside.ctx.draw_list().current_layer(), 0);
}

// Escape closes the palette; with the application's setting (Escape does not close the
// window) the same key event leaves the program running.
TEST(CommandPalette, EscapeClosesPaletteNotTheProgram) {
    Harness h;
    h.frame();
    h.ctx.begin_frame(100);
    const bool window_closes = App::handle_key(h.ctx.input(), kKeyEscape, 9, 1, 0, false);
    const auto r =
        CommandPalette(h.ctx, make_id("palette"), h.state, h.commands, 1600.0f, 1000.0f, h.options);
    h.ctx.end_frame();
    EXPECT_FALSE(window_closes);
    EXPECT_TRUE(r.closed);
    EXPECT_FALSE(h.state.open);
    EXPECT_EQ(h.ctx.draw_list().command_count(), 0u);
}

}  // namespace palette_test

/*
 * Pins down the built-in colour themes and the process-wide current theme. The preset tests build
 * each theme through its factory and compare it with Dark by slot number and by named field, so a
 * moved slot or a changed value shows up. The later tests change the current theme and watch it
 * through a Context and through listeners. That state outlives a test, so each test that sets it
 * holds a ThemeGuard, and listeners have to be removed before the data they capture goes away.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "zentra/core/context.hpp"
#include "zentra/core/theme.hpp"

namespace {

using namespace zentra;

// Alpha defaults to 1, so calls that give only three channels also require an opaque colour.
void expect_rgb(const Color& c, float r, float g, float b, float a = 1.0f) {
    EXPECT_NEAR(c.r, r, 1e-6f);
    EXPECT_NEAR(c.g, g, 1e-6f);
    EXPECT_NEAR(c.b, b, 1e-6f);
    EXPECT_NEAR(c.a, a, 1e-6f);
}

// Restores the Dark theme after a test that changes the process-wide one.
struct ThemeGuard {
    // Runs on every way out of the test, a failed ASSERT included. DarkDefaultsAndSlotIndexing
    // expects Dark to be current and would depend on test order without it.
    ~ThemeGuard() { set_theme(themes::dark()); }
};

TEST(ThemePresets, TableOrderNamesAndLookup) {
    // Presets are looked up by position, so this order is part of what is tested: a new entry in
    // the middle would shift the meaning of every later index.
    const std::vector<std::string> names = {"Dark",
                                            "Light",
                                            "High Contrast",
                                            "Solarized Dark",
                                            "Nord",
                                            "Dracula",
                                            "Monokai",
                                            "Gruvbox Dark",
                                            "One Dark",
                                            "GitHub Dark",
                                            "Catppuccin Mocha",
                                            "Solarized Light",
                                            "GitHub Light",
                                            "Catppuccin Latte",
                                            "Gruvbox Light"};
    // An ASSERT, because the loop below would read past a shorter table.
    ASSERT_EQ(theme_presets.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(theme_presets[i].name, names[i]);
    EXPECT_STREQ(theme_presets[4].description, "Polar night color palette");

    // Out-of-range settings indexes fall back to Dark.
    for (std::int64_t bad : {-1LL, 15LL, 1000LL}) EXPECT_STREQ(theme_preset(bad).name, "Dark");
    // 14 is the last valid index; 15, tried above, is the first that falls back.
    EXPECT_STREQ(theme_preset(14).name, "Gruvbox Light");
    EXPECT_EQ(theme_preset(14).factory(), themes::gruvbox_light());
}

TEST(ThemePresets, DarkDefaultsAndSlotIndexing) {
    const Theme d;
    EXPECT_EQ(d, themes::dark());
    EXPECT_EQ(current_theme(), themes::dark());
    // Slots are addressed by number here, so reordering the colour fields breaks these checks even
    // if every named colour keeps its value.
    expect_rgb(d.colors[0], 0.1f, 0.1f, 0.12f);
    expect_rgb(d.colors[12], 0.3f, 0.5f, 0.7f, 0.4f);
    expect_rgb(d.colors[27], 0.16f, 0.42f, 0.72f);
    expect_rgb(d.colors[38], 0.1f, 0.1f, 0.12f, 0.95f);
    expect_rgb(d.colors[40], 0.25f, 0.25f, 0.28f);
    const float metrics[35] = {2,  4,  8,  12, 16, 0,  2,   4,  8,   999, 1,  1.5f,
                               2,  32, 30, 18, 18, 20, 16,  10, 10,  12,  14, 16,
                               20, 24, 8,  4,  2,  2,  500, 6,  100, 200, 300};
    for (std::size_t i = 0; i < 35; ++i) EXPECT_EQ(d.metrics[i], metrics[i]) << "metric " << i;
    // In the table above 1.5 stands only at index 11 and 14 only at index 22, so the checks of
    // border_width and text_size also tie those names to their slots.
    EXPECT_EQ(d.metrics.border_width, 1.5f);
    EXPECT_EQ(d.metrics.small_text_size, 12.0f);
    EXPECT_EQ(d.metrics.text_size, 14.0f);
}

// Which slots each preset replaces, and the telling values given for each.
TEST(ThemePresets, EachPresetReplacesItsSlotsOnly) {
    const Theme dark = themes::dark();
    // The fourteen slots that presets 4 to 10 may replace; all other slots must stay equal to
    // Dark's.
    const std::set<std::size_t> group14 = {0, 1, 2, 3, 4, 6, 7, 9, 10, 21, 23, 24, 25, 26};
    const std::set<std::size_t> light = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11,
                                         14, 15, 16, 17, 18, 19, 20, 21, 22, 28, 30, 38};
    struct Case {
        std::size_t index;
        // Permission, not a demand: a listed slot that still equals Dark's passes too.
        std::set<std::size_t> may_change;  // empty set with all=true: every slot
        bool all;
    };
    // Preset 0 has an empty set and all = false, so every slot must equal Dark's. Presets 11 to 14
    // have all = true, so no slot is compared for them here; their values are covered by the
    // second table.
    const std::vector<Case> cases = {
        {0, {}, false},
        {1, light, false},
        {2, {0, 3, 9, 21, 27}, false},
        {3, {0, 1, 3, 4, 9, 10, 23, 24, 25, 26}, false},
        {4, group14, false},
        {5, group14, false},
        {6, group14, false},
        {7, group14, false},
        {8, group14, false},
        {9, group14, false},
        {10, group14, false},
        {11, {}, true},
        {12, {}, true},
        {13, {}, true},
        {14, {}, true},
    };
    for (const Case& c : cases) {
        const Theme t = theme_presets[c.index].factory();
        for (std::size_t s = 0; s < ThemeColors::kCount; ++s) {
            if (!c.all && !c.may_change.count(s)) {
                EXPECT_EQ(t.colors[s], dark.colors[s])
                    << theme_presets[c.index].name << " slot " << s;
            }
        }
        // Preset 2 is the one with metrics of its own: the border goes from 1.5 to 2 and metric 28
        // from 2 to 3. Its other metrics are not compared.
        if (c.index == 2) {
            EXPECT_EQ(t.metrics.border_width, 2.0f);
            EXPECT_EQ(t.metrics[28], 3.0f);
        } else {
            EXPECT_EQ(t.metrics, dark.metrics) << theme_presets[c.index].name;
            EXPECT_EQ(t.metrics[28], 2.0f);
        }
    }

    struct Telling {
        std::size_t index;
        // Red, green and blue only; expect_rgb adds the demand for alpha 1.
        float bg[3], panel[3], text[3], accent[3], border[3];
    };
    // Presets 0 and 2 have no row here.
    const std::vector<Telling> telling = {
        {1,
         {0.95f, 0.95f, 0.96f},
         {0.98f, 0.98f, 0.99f},
         {0.1f, 0.1f, 0.15f},
         {0.2f, 0.5f, 0.9f},
         {0.8f, 0.8f, 0.82f}},
        {3,
         {0, 0.169f, 0.212f},
         {0.027f, 0.212f, 0.259f},
         {0.514f, 0.58f, 0.588f},
         {0.149f, 0.545f, 0.824f},
         {0.25f, 0.25f, 0.28f}},
        {4,
         {0.18f, 0.204f, 0.251f},
         {0.231f, 0.259f, 0.322f},
         {0.847f, 0.871f, 0.914f},
         {0.533f, 0.753f, 0.816f},
         {0.263f, 0.298f, 0.369f}},
        {5,
         {0.157f, 0.165f, 0.212f},
         {0.267f, 0.278f, 0.353f},
         {0.973f, 0.973f, 0.949f},
         {0.741f, 0.576f, 0.976f},
         {0.384f, 0.447f, 0.643f}},
        {6,
         {0.153f, 0.157f, 0.133f},
         {0.231f, 0.231f, 0.184f},
         {0.973f, 0.973f, 0.949f},
         {0.4f, 0.851f, 0.937f},
         {0.459f, 0.443f, 0.369f}},
        {7,
         {0.157f, 0.157f, 0.157f},
         {0.235f, 0.22f, 0.212f},
         {0.922f, 0.859f, 0.698f},
         {0.843f, 0.6f, 0.129f},
         {0.314f, 0.29f, 0.275f}},
        {8,
         {0.157f, 0.173f, 0.204f},
         {0.2f, 0.22f, 0.255f},
         {0.671f, 0.698f, 0.753f},
         {0.38f, 0.608f, 0.839f},
         {0.376f, 0.404f, 0.459f}},
        {9,
         {0.055f, 0.067f, 0.09f},
         {0.09f, 0.11f, 0.141f},
         {0.769f, 0.796f, 0.831f},
         {0.345f, 0.588f, 0.922f},
         {0.188f, 0.22f, 0.263f}},
        {10,
         {0.118f, 0.118f, 0.18f},
         {0.094f, 0.094f, 0.149f},
         {0.804f, 0.839f, 0.957f},
         {0.796f, 0.651f, 0.969f},
         {0.267f, 0.275f, 0.353f}},
        {11,
         {0.992f, 0.965f, 0.89f},
         {0.933f, 0.91f, 0.835f},
         {0.345f, 0.431f, 0.459f},
         {0.149f, 0.545f, 0.824f},
         {0.576f, 0.631f, 0.631f}},
        {12,
         {1, 1, 1},
         {0.953f, 0.957f, 0.965f},
         {0.145f, 0.161f, 0.188f},
         {0.031f, 0.404f, 0.847f},
         {0.843f, 0.863f, 0.89f}},
        {13,
         {0.937f, 0.929f, 0.961f},
         {0.902f, 0.898f, 0.933f},
         {0.302f, 0.302f, 0.404f},
         {0.533f, 0.329f, 0.843f},
         {0.737f, 0.745f, 0.812f}},
        {14,
         {0.984f, 0.945f, 0.835f},
         {0.922f, 0.859f, 0.698f},
         {0.235f, 0.22f, 0.212f},
         {0.035f, 0.38f, 0.443f},
         {0.839f, 0.773f, 0.604f}},
    };
    for (const Telling& t : telling) {
        // Failures inside expect_rgb are reported at that helper's lines, so the trace is what
        // tells which preset was being checked.
        SCOPED_TRACE(theme_presets[t.index].name);
        const Theme th = theme_presets[t.index].factory();
        expect_rgb(th.colors.window_bg, t.bg[0], t.bg[1], t.bg[2]);
        expect_rgb(th.colors.panel_bg, t.panel[0], t.panel[1], t.panel[2]);
        expect_rgb(th.colors.text_primary, t.text[0], t.text[1], t.text[2]);
        expect_rgb(th.colors.accent, t.accent[0], t.accent[1], t.accent[2]);
        expect_rgb(th.colors.border, t.border[0], t.border[1], t.border[2]);
    }
    // The light schemes do replace the input and focus colours the dark group keeps.
    EXPECT_NE(themes::github_light().colors.input_bg, dark.colors.input_bg);
    // Dracula belongs to the group of fourteen slots, so its focus ring must still be Dark's.
    EXPECT_EQ(themes::dracula().colors.focus_ring, dark.colors.focus_ring);
}

TEST(ThemeCurrent, SetThemeCopiesAndContextStyleFollows) {
    ThemeGuard guard;
    Context ctx;
    // Addresses are compared: without an override the context hands out the current theme itself,
    // not a copy, which is why it follows set_theme below with no further call.
    EXPECT_EQ(&ctx.style(), &current_theme());
    set_theme(themes::nord());
    expect_rgb(current_theme().colors[6], 0.263f, 0.298f, 0.369f);
    // Slot 14 is outside the group that Nord replaces, so Dark's value shows through.
    expect_rgb(current_theme().colors[14], 0.12f, 0.12f, 0.15f);
    EXPECT_EQ(ctx.style(), themes::nord());

    const Theme mine = themes::monokai();
    // The context keeps the pointer, as the address check below shows, so the theme must stay
    // alive for as long as the context uses it.
    ctx.set_theme_override(&mine);
    EXPECT_EQ(&ctx.style(), &mine);
}

TEST(ThemeCurrent, ListenerThatSetsThemeIsNotNotifiedTwice) {
    ThemeGuard guard;
    std::vector<std::string> calls;
    // The listener captures the local vector by reference, so it must not stay registered after
    // the test.
    const std::uint64_t a = add_theme_listener([&](const Theme& t) {
        calls.push_back(t == themes::nord() ? "a:nord" : "a:other");
        set_theme(themes::dracula());  // inside a notification: replaces, no second round
    });
    const std::uint64_t b = add_theme_listener([&](const Theme& t) {
        // Still the theme of the outer call, though the current one changed under it.
        calls.push_back(t == themes::nord() ? "b:nord" : "b:other");
        EXPECT_EQ(current_theme(), themes::dracula());
    });
    // Listener a gets Nord and switches to Dracula, then b still gets Nord while current_theme()
    // is already Dracula. Two entries in order of registration prove that the inner call started
    // no second round; Dracula remains at the end.
    set_theme(themes::nord());
    EXPECT_EQ(calls, (std::vector<std::string>{"a:nord", "b:nord"}));
    EXPECT_EQ(current_theme(), themes::dracula());

    // Both must go before the test ends: the guard was declared first and so is destroyed last,
    // and its set_theme would otherwise call listeners that write to the destroyed vector.
    remove_theme_listener(a);
    remove_theme_listener(b);
    remove_theme_listener(9999);  // unknown: ignored
    calls.clear();
    // With the record cleared, an entry could only come from a listener that survived its removal.
    set_theme(themes::light());
    EXPECT_TRUE(calls.empty());
}

}  // namespace

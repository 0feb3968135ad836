// The configuration screen headless: a context with synthetic input, the screen drawn alone,
// read back through the settings, the job, the toasts and the draw list.
#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "nesting_app.hpp"
#include "screens/config_sections.hpp"
#include "tables.hpp"
#include "torvane/torvane.hpp"
#include "voskel_test/temp_dir.hpp"
#include "zentra/core/context.hpp"

namespace {

using voskel::config::error_report_link;
using voskel::config::event_log_text;
using voskel::config::folder_display_text;
using voskel::config::percent_encode;

// An engine whose solve waits until it is cancelled, so that a started solve stays running.
struct CfgBlockingEngine final : voskel::SolveEngine {
    // Interim results are dropped, so a solve with this engine ends in one way: through cancel().
    void set_improvement_callback(ImprovementCallback) override {}
    void cancel() override {
        // The flag changes under the mutex that solve() waits with, so a cancel that comes between
        // the check of the flag and the sleep still wakes the waiting thread.
        std::lock_guard lock(mutex);
        cancelled = true;
        cv.notify_all();
    }
    // Ignores the problem and the configuration. The error it returns carries no layout, so the
    // results a test has put in place are not replaced by a solution from here.
    tarsk::Result<voskel::NestingSolution> solve(const voskel::NestingProblem&,
                                                 const tarsk::nestengine::EngineConfig&) override {
        std::unique_lock lock(mutex);
        // The predicate covers spurious wake-ups and a cancel that came before the wait: with the
        // flag already set, the call returns at once.
        cv.wait(lock, [&] { return cancelled; });
        return tarsk::Result<voskel::NestingSolution>::from_error(tarsk::ErrorCode::Unknown,
                                                                  "cancelled");
    }
    std::mutex mutex;
    std::condition_variable cv;
    // Not set back after a cancel, so an instance serves one solve; the factory below makes a new
    // one per call.
    bool cancelled = false;
};

// Each call of the returned factory builds its own engine, so a cancelled one is not handed out
// again.
voskel::EngineFactory cfg_blocking_factory() {
    return [](const tarsk::nestengine::ManagerOptions&) {
        return std::make_shared<CfgBlockingEngine>();
    };
}

// Stands in for real font metrics: every byte is half the font size wide, so 10 bytes at size 14
// measure 70. Layouts then do not depend on installed fonts. It counts bytes, so a two-byte UTF-8
// letter is as wide as two plain ones.
float cfg_text_width(std::string_view text, float size, void*) {
    return static_cast<float>(text.size()) * size * 0.5f;
}

// One application and one interface context, driven frame by frame. A test changes the settings or
// sends clicks, then reads the settings, the widget states or the draw list of the last frame. The
// callbacks set here capture this, so a harness must stay where it was built: do not copy or move
// it.
struct ConfigHarness {
    voskel::NestingApp app{cfg_blocking_factory(), false};
    zentra::Context ctx;
    // A made-up clock, advanced by frame(), so that timing in the interface does not depend on how
    // fast the test runs.
    std::uint64_t now_ns = 1'000'000'000;
    std::vector<std::string> clipboard;
    std::vector<std::string> launched;
    // What open_link returns. A test puts a message here to play a launcher that failed.
    std::string launch_error;

    ConfigHarness() {
        // cfg_text_width ignores its user pointer. A static variable gives that pointer an address
        // that outlives every harness.
        static int tag = 0;
        ctx.text_cache().width = &cfg_text_width;
        ctx.text_cache().user = &tag;
        ctx.set_display_size({1600.0f, 1000.0f});
        // frame() draws the configuration screen whatever this holds. It is set so that leaving
        // the screen can be seen, as when Apply changes it to 1.
        app.ui.screen = 4;
        // The link is recorded before the error is returned, so failed launches are counted in
        // launched too.
        app.open_link = [this](const std::string& link) {
            launched.push_back(link);
            return launch_error;
        };
    }
    // Kept out of the constructor so that a test can begin without clipboard functions and see how
    // the screen copes. Every copy is appended, so the size of the list tells how many copies were
    // made.
    void with_clipboard() {
        ctx.input().get_clipboard = [this] {
            return clipboard.empty() ? std::string() : clipboard.back();
        };
        ctx.input().set_clipboard = [this](const std::string& t) { clipboard.push_back(t); };
    }
    // Draws one frame with the input sent since the last one. What tests read from the context
    // afterwards belongs to this frame, so a setting changed directly needs another call before
    // its effect can be seen.
    void frame() {
        now_ns += 16'000'000;
        ctx.begin_frame(now_ns);
        // The size matches the display size given in the constructor. Tests for other window sizes
        // drive their frames themselves.
        app.draw_config_screen(ctx, 1600.0f, 1000.0f);
        ctx.end_frame();
    }
    // Press and release fall into separate frames, so the widgets see the button go down and then
    // come up. The cursor stays where it clicked, and the draw list afterwards is that of the
    // release frame.
    void click_at(float x, float y) {
        ctx.input().on_cursor_pos({x, y});
        ctx.input().on_mouse_button(0, true);
        frame();
        ctx.input().on_mouse_button(0, false);
        frame();
    }
    // Clicks the middle of a widget as laid out in the last frame; offset_x from its left edge
    // when given.
    void click(const zentra::WidgetId& id, float offset_x = -1.0f) {
        frame();  // the layout as the user sees it now
        const zentra::WidgetState* s = ctx.find_widget_state(id);
        // A failed ASSERT returns from this helper and not from the test: the failure is recorded,
        // no click is sent, and the caller goes on.
        ASSERT_NE(s, nullptr) << id.label;
        ASSERT_GT(s->w, 0.0f) << id.label;
        // A negative offset_x stands for the middle. The position is worked out before click_at
        // draws its frames, so the state pointer is not used after the layout may have changed.
        click_at(s->x + (offset_x < 0 ? s->w / 2 : offset_x), s->y + s->h / 2);
    }
    void click(const char* id, float offset_x = -1.0f) { click(zentra::make_id(id), offset_x); }
    // Clicks the first text with this content on a layer.
    void click_text(const std::string& text, std::size_t layer) {
        // Unlike click(), this draws no frame first: it searches the list of the last frame, so
        // the text must already be on show. The whole text has to match, which keeps "Machine"
        // from hitting a longer title that starts with it.
        for (const auto& c : ctx.draw_list().layer(layer))
            if (const auto* t = std::get_if<zentra::paint::Text>(&c))
                if (std::string_view(t->text, t->length) == text) {
                    // A few pixels in from the text's position, to land inside it. The return has
                    // to follow directly, because click_at draws two frames and the loop must not
                    // go on over a list that has been drawn anew.
                    click_at(t->pos.x + 3, t->pos.y + 4);
                    return;
                }
        ADD_FAILURE() << "no text " << text << " on layer " << layer;
    }
    // Looks for a part of a text, not the whole, in the last drawn frame. A short word may
    // therefore be found inside a longer label, so tests pick wording that occurs in one place.
    bool shows(const std::string& text) const {
        // Covers layers 0 to 3; the tests click the screen itself on layer 0 and the entries of
        // open drop-down lists on layer 1.
        for (std::size_t layer = 0; layer < 4; ++layer)
            for (const auto& c : ctx.draw_list().layer(layer))
                if (const auto* t = std::get_if<zentra::paint::Text>(&c))
                    if (std::string_view(t->text, t->length).find(text) != std::string::npos)
                        return true;
        return false;
    }
    // Null when no notice was raised. The pointer leads into the history, so the tests ask again
    // after a click instead of keeping it.
    const voskel::Notice* last_notice() const {
        return app.ui.notice_history.empty() ? nullptr : &app.ui.notice_history.back();
    }
};

TEST(ConfigScreen, SectionFollowsTheSubTabClampedIntoRange) {
    struct Case {
        int sub_tab;
        const char* title;
    };
    // Sections run from 0 to 5. 9 is past the end and shows section 5; -4 is before the start and
    // shows section 0, recognised here by its second card, "Stock List".
    const Case cases[] = {
        {0, "Sheet Dimensions"}, {1, "Pipeline"},    {2, "Machine / Post-Processor"},
        {3, "Output Folders"},   {4, "Preferences"}, {5, "Report Issue"},
        {9, "Report Issue"},     {-4, "Stock List"}};
    for (const Case& c : cases) {
        ConfigHarness h;
        h.app.settings.config_sub_tab = c.sub_tab;
        h.frame();
        EXPECT_TRUE(h.shows(c.title)) << c.sub_tab;
        // The apply button belongs to the screen and not to one section, so it must be there for
        // every case.
        EXPECT_TRUE(h.shows("Apply & Re-Nest")) << c.sub_tab;
    }
    // A click on the sidebar's "Machine" entry selects that section.
    ConfigHarness h;
    h.frame();
    // The match is on the whole text, so the title "Machine / Post-Processor" cannot be taken for
    // the sidebar entry.
    h.click_text("Machine", 0);
    EXPECT_EQ(h.app.settings.config_sub_tab, 2);
    EXPECT_TRUE(h.shows("Cutting Parameters"));
}

// A row's information marker lies between its label and its stepper: on the stepper it would
// cover the minus button (and show its tooltip whenever the pointer is on that button).
TEST(ConfigScreen, InformationMarkersStayBetweenLabelAndStepper) {
    struct Row {
        int sub_tab;
        const char* label;
        const char* tip;
        const char* stepper;
    };
    // The steppers with a marker, by section. A fresh harness per row keeps the layout of one
    // section out of the next.
    const Row rows[] = {{0, "cfg_spc_lbl", "cfg_spc_tip", "cfg_spacing"},
                        {0, "cfg_edge_lbl", "cfg_edge_tip", "cfg_edge"},
                        {1, "cfg_rot_lbl", "cfg_rot_tip", "cfg_rot"},
                        {1, "cfg_time_lbl", "cfg_time_tip", "cfg_time"},
                        {2, "cfg_kerf_lbl", "cfg_kerf_tip", "cfg_kerf"},
                        {2, "cfg_lead_lbl", "cfg_lead_tip", "cfg_lead"}};
    for (const Row& r : rows) {
        ConfigHarness h;
        h.app.settings.config_sub_tab = r.sub_tab;
        h.frame();
        const zentra::WidgetState* label = h.ctx.find_widget_state(zentra::make_id(r.label));
        const zentra::WidgetState* tip = h.ctx.find_widget_state(zentra::make_id(r.tip));
        const zentra::WidgetState* stepper = h.ctx.find_widget_state(zentra::make_id(r.stepper));
        ASSERT_TRUE(label && tip && stepper) << r.tip;
        // Right edge of the label against the left edge of the marker: a label at 20 that is 80
        // wide allows the marker from 100 on. The next check does the same between marker and
        // stepper.
        EXPECT_GE(tip->x, label->x + label->w) << r.tip;
        EXPECT_LE(tip->x + tip->w, stepper->x) << r.tip;
        EXPECT_LT(std::abs(tip->y - stepper->y), stepper->h) << r.tip;  // on one line
    }
}

TEST(ConfigScreen, PresetAndRecentSizesSetTheSheet) {
    ConfigHarness h;
    h.frame();
    // The click opens the list, and the frames it draws put the entries on layer 1, where
    // click_text can find them.
    h.click("cfg_sheet_preset");
    h.click_text("2500 x 1250", 1);
    EXPECT_EQ(h.app.settings.sheet_width, 2500.0f);
    EXPECT_EQ(h.app.settings.sheet_height, 1250.0f);
    // Preset indices count from 0, so this is the fourth entry of the list.
    EXPECT_EQ(h.app.settings.sheet_preset_idx, 3);

    // A recent size equal to a preset selects it; any other clears the preset.
    h.app.settings.recent_sheets = {{2000.0f, 1000.0f}, {1234.0f, 567.0f}};
    h.frame();
    // The buttons for recent sizes share one base id; derive() takes the position in
    // recent_sheets, so 1 is the 1234 x 567 entry.
    h.click(zentra::make_id("cfg_recent").derive(1));
    EXPECT_EQ(h.app.settings.sheet_width, 1234.0f);
    EXPECT_EQ(h.app.settings.sheet_preset_idx, -1);
    h.click(zentra::make_id("cfg_recent").derive(0));
    EXPECT_EQ(h.app.settings.sheet_width, 2000.0f);
    EXPECT_EQ(h.app.settings.sheet_height, 1000.0f);
    EXPECT_EQ(h.app.settings.sheet_preset_idx, 1);
}

// Sheets in stock may be smaller or larger than the size steppers go: showing the card keeps
// the size chosen (it was made 500 x 500 or cut to 6000 wide, and the next solve nested onto a
// sheet that is not in stock); a step moves it towards the steppers' range.
TEST(ConfigScreen, SheetSizesOutsideTheSteppersRangeAreKept) {
    struct Case {
        const char* label;
        float width, height;
        // The stepper clicked changes one of the two dimensions; the other must come out as it
        // was.
        const char* stepper;
        float offset_x;  // minus or plus button
        float stepped_width, stepped_height;
    };
    // A step is 50, offset 190 hits the plus button and 5 the minus button. Below the range, plus
    // takes 400 to 450 instead of jumping to 500, and minus leaves 250 as it is. Above it, minus
    // takes 7000 to 6950 and 4500 to 4450. The last case is an ordinary step inside the range,
    // 2500 to 2550.
    const Case cases[] = {
        {"400x300", 400, 300, "cfg_width", 190, 450, 300},
        {"250x250", 250, 250, "cfg_height", 5, 250, 250},
        {"7000x3000", 7000, 3000, "cfg_width", 5, 6950, 3000},
        {"2000x4500", 2000, 4500, "cfg_height", 5, 2000, 4450},
        {"2500x1250", 2500, 1250, "cfg_width", 190, 2550, 1250},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ConfigHarness h;
        h.app.settings.stock_list = {{c.width, c.height, 0, 5, 2, "stock"}};
        h.frame();
        // Stock rows write a size without spaces, "2500x1250", and presets with them, "2500 x
        // 1250", so the text tells the two apart.
        h.click_text(c.label, 0);
        ASSERT_EQ(h.app.settings.active_stock_idx, 0);
        // Frames without any input: a size clamped merely by drawing the steppers would show up in
        // the two checks below.
        for (int i = 0; i < 3; ++i) h.frame();
        EXPECT_EQ(h.app.settings.sheet_width, c.width);
        EXPECT_EQ(h.app.settings.sheet_height, c.height);
        h.click(c.stepper, c.offset_x);
        EXPECT_EQ(h.app.settings.sheet_width, c.stepped_width);
        EXPECT_EQ(h.app.settings.sheet_height, c.stepped_height);
    }
}

// A size chosen on the card that is not the active stock entry's makes the sheet a custom one:
// the entry stays active only while the sheet is its size.
TEST(ConfigScreen, AnotherSheetSizeLeavesTheActiveStockEntry) {
    struct Case {
        const char* label;
        // Takes the harness because a change may need several clicks with frames in between.
        std::function<void(ConfigHarness&)> change;
        int active_after;
    };
    // The expected index is -1 wherever the sheet stops being 600 x 400. The last case picks a
    // recent size of exactly 600 x 400, so the entry stays active although the size was chosen
    // elsewhere.
    const Case cases[] = {
        {"preset",
         [](ConfigHarness& h) {
             h.click("cfg_sheet_preset");
             h.click_text("2500 x 1250", 1);
         },
         -1},
        {"recent size",
         [](ConfigHarness& h) {
             h.app.settings.recent_sheets = {{2000.0f, 1000.0f}};
             h.frame();
             h.click(zentra::make_id("cfg_recent").derive(0));
         },
         -1},
        {"width step", [](ConfigHarness& h) { h.click("cfg_width", 190); }, -1},
        {"recent size of the entry",
         [](ConfigHarness& h) {
             h.app.settings.recent_sheets = {{600.0f, 400.0f}};
             h.frame();
             h.click(zentra::make_id("cfg_recent").derive(0));
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ConfigHarness h;
        h.app.settings.stock_list = {{600, 400, 0, 5, 3, "small"}, {3000, 1500, 0, 5, 12, "big"}};
        h.frame();
        h.click_text("600x400", 0);
        ASSERT_EQ(h.app.settings.active_stock_idx, 0);
        c.change(h);
        // One more frame, so that an entry dropped while the card is drawn has been dropped by the
        // time of the check.
        h.frame();
        EXPECT_EQ(h.app.settings.active_stock_idx, c.active_after);
    }
}

// The drop-down lists open over the steppers and segments below them: choosing an entry by a
// click sets what the entry says and nothing under it.
TEST(ConfigScreen, AClickOnADropDownEntryReachesNothingUnderTheList) {
    const auto& machines = voskel::machine_list();
    for (std::size_t i = 0; i < machines.size() && i < 14; ++i) {  // the 14 offered
        SCOPED_TRACE(machines[i].display_name);
        ConfigHarness h;
        h.app.settings.config_sub_tab = 2;
        // Starts from a machine other than the one to be chosen: 1 for entry 0, else 0. A click
        // that did nothing would otherwise pass.
        h.app.settings.machine_selection = i == 0 ? 1 : 0;
        h.frame();
        // Read after a frame, so a difference later on comes from the clicks and not from the
        // first drawing.
        const int material = h.app.settings.material_selection;
        const int thickness = h.app.settings.thickness_selection;
        h.click("cfg_machine");
        h.click_text(machines[i].display_name, 1);
        EXPECT_EQ(h.app.settings.machine_selection, static_cast<int>(i));
        EXPECT_EQ(h.app.settings.material_selection, material);
        EXPECT_EQ(h.app.settings.thickness_selection, thickness);
    }
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(voskel::kSheetPresets[i].label);
        ConfigHarness h;
        // As with the machines, the starting index differs from the entry under test, so that the
        // click has to change it.
        h.app.settings.sheet_preset_idx = i == 0 ? 1 : 0;
        h.frame();
        h.click("cfg_sheet_preset");
        h.click_text(std::string(voskel::kSheetPresets[i].label), 1);
        EXPECT_EQ(h.app.settings.sheet_preset_idx, i);
        EXPECT_EQ(h.app.settings.sheet_width, voskel::kSheetPresets[i].width);
        EXPECT_EQ(h.app.settings.sheet_height, voskel::kSheetPresets[i].height);
    }
}

TEST(ConfigScreen, StockListHeightSelectionAndRemoval) {
    struct Case {
        std::size_t rows;
        float height;
    };
    // Two rows need a view of 64; ten rows are held to 180 and scroll inside it. The list thus
    // does not push the buttons below it ever further down.
    for (const Case c : {Case{10, 180.0f}, Case{2, 64.0f}}) {
        ConfigHarness h;
        h.app.settings.stock_list.assign(c.rows, voskel::StockEntry{1000, 500, 1, 2, 3, "x"});
        h.frame();
        const auto* list = h.ctx.find_widget_state(zentra::make_id("stock_scroll"));
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->h, c.height) << c.rows;
    }

    ConfigHarness h;
    // The second entry is out of range on purpose: material 9 and thickness -1, as a settings file
    // could hold.
    h.app.settings.stock_list = {{1000, 500, 1, 2, 3, "a"}, {2500, 1250, 9, -1, 0, "b"}};
    h.app.settings.active_stock_idx = -1;
    h.frame();
    EXPECT_TRUE(h.shows("S.Steel"));
    EXPECT_TRUE(h.shows("?"));  // material 9 has no name
    // Selecting a row copies its size, material and thickness into the settings and looks up the
    // matching preset. Material 9 becomes 7, the highest choice, and thickness -1 becomes 0, the
    // lowest.
    h.click_text("2500x1250", 0);
    EXPECT_EQ(h.app.settings.active_stock_idx, 1);
    EXPECT_EQ(h.app.settings.sheet_width, 2500.0f);
    EXPECT_EQ(h.app.settings.sheet_preset_idx, 3);
    EXPECT_EQ(h.app.settings.material_selection, 7);   // clamped
    EXPECT_EQ(h.app.settings.thickness_selection, 0);  // clamped

    // Removes the active entry, index 1. The index falls back to 0, the entry that is left, and
    // that entry's values are applied as if it had been clicked: 1000 x 500 matches no preset,
    // hence -1 below.
    h.click("stock_remove");
    ASSERT_EQ(h.app.settings.stock_list.size(), 1u);
    EXPECT_EQ(h.app.settings.active_stock_idx, 0);
    // The entry highlighted now is the sheet a solve or "NEST ONTO" uses.
    EXPECT_EQ(h.app.settings.sheet_width, 1000.0f);
    EXPECT_EQ(h.app.settings.sheet_height, 500.0f);
    EXPECT_EQ(h.app.settings.sheet_preset_idx, -1);
    EXPECT_EQ(h.app.settings.material_selection, 1);
    EXPECT_EQ(h.app.settings.thickness_selection, 2);
    h.click("stock_remove");
    EXPECT_TRUE(h.app.settings.stock_list.empty());
    // With an empty list there is no active entry, and -1 says so.
    EXPECT_EQ(h.app.settings.active_stock_idx, -1);
    h.click("stock_remove");  // nothing left to remove
    EXPECT_TRUE(h.shows("No stock entries"));

    // The name of an added entry is built from these two selections: material 2 gives "Alum" and
    // thickness 4 gives "5mm".
    h.app.settings.material_selection = 2;
    h.app.settings.thickness_selection = 4;
    h.click("stock_add");
    ASSERT_EQ(h.app.settings.stock_list.size(), 1u);
    EXPECT_EQ(h.app.settings.stock_list[0].name, "Alum 5mm");
    EXPECT_EQ(h.app.settings.active_stock_idx, 0);
}

// "+ Add Current" makes the new entry the active one; once the list scrolls, the list shows it
// instead of leaving it below the visible rows, where the click seemed to do nothing.
TEST(ConfigScreen, AnAddedStockEntryIsScrolledIntoView) {
    // Uses the stock list that new settings start with, which has four entries.
    ConfigHarness h;
    h.frame();
    for (int added = 1; added <= 6; ++added) {
        h.click("stock_add");
        // Gives the list a frame in which to show the new entry at its scrolled position.
        h.frame();
        // With four entries at the start, the first one added gets index 4 = 3 + 1 and the sixth
        // gets 9. A change of the default list changes this sum.
        ASSERT_EQ(h.app.settings.active_stock_idx, 3 + added);
        const auto* list = h.ctx.find_widget_state(zentra::make_id("stock_scroll"));
        ASSERT_NE(list, nullptr);
        // The active row's accent bar, 3 x 22, lies inside the list's view.
        int bars = 0;
        for (const auto& c : h.ctx.draw_list().layer(0))
            if (const auto* r = std::get_if<zentra::paint::RectFilled>(&c))
                if (r->rect.width() == 3.0f && r->rect.height() == 22.0f) {
                    ++bars;
                    EXPECT_GE(r->rect.min_y, list->y) << added;
                    EXPECT_LE(r->rect.max_y, list->y + list->h) << added;
                }
        // Without this count the two checks in the loop would pass when no bar is drawn at all.
        EXPECT_EQ(bars, 1) << added;
    }
}

TEST(ConfigScreen, MultiSheetToggleHidesMaxSheets) {
    ConfigHarness h;
    h.frame();
    EXPECT_TRUE(h.shows("Max Sheets"));
    // Offset 10 aims at the left end of the widget, not at its middle.
    h.click("cfg_multi_sheet", 10.0f);
    EXPECT_FALSE(h.app.settings.multi_sheet_enabled);
    EXPECT_FALSE(h.shows("Max Sheets"));
}

TEST(ConfigScreen, ApplyAndReNestStartsASolveOnTheWorkspace) {
    ConfigHarness h;
    // A size other than the usual ones, so that the entry at the front of the recent sizes can
    // only come from this Apply.
    h.app.settings.sheet_width = 2600.0f;
    h.app.settings.sheet_height = 1300.0f;
    // Leftovers of an export made from the previous layout. They are filled in so that the test
    // can see Apply empty them: they would not belong to the new layout.
    h.app.ui.export_state.gcode_text = "G0";
    h.app.ui.export_state.csv_text = "a,b";
    h.app.ui.export_state.export_preview = 2;
    h.app.ui.export_state.last_export_message = "NC Saved: output.nc";
    h.frame();
    h.click("cfg_apply");
    EXPECT_EQ(h.app.ui.screen, 1);
    // Holds reliably because the engine waits for cancel(); one that finished by itself could be
    // done before this line.
    EXPECT_TRUE(h.app.solve.solving.load());
    EXPECT_TRUE(h.app.ui.export_state.gcode_text.empty());
    EXPECT_TRUE(h.app.ui.export_state.csv_text.empty());
    EXPECT_EQ(h.app.ui.export_state.export_preview, 0);
    EXPECT_TRUE(h.app.ui.export_state.last_export_message.empty());
    ASSERT_FALSE(h.app.settings.recent_sheets.empty());
    EXPECT_EQ(h.app.settings.recent_sheets.front(), (voskel::SheetSize{2600.0f, 1300.0f}));
    // Releases the engine, whose solve() returns after a cancel and not before, and waits for the
    // solve to end while the harness still exists.
    h.app.solve.cancel_and_join();
}

// A smaller sheet chosen here reaches the job with Apply & Re-Nest: the locks placed off it go
// (the solve would refuse the job for them), those still on it stay.
TEST(ConfigScreen, ASmallerSheetAppliedDropsOnlyTheLocksOffIt) {
    struct Case {
        const char* label;
        void (*choose)(ConfigHarness&);
    };
    const Case cases[] = {
        {"preset",
         [](ConfigHarness& h) {
             h.click("cfg_sheet_preset");
             h.click_text("2000 x 1000", 1);
         }},
        {"recent size",
         [](ConfigHarness& h) {
             h.app.settings.recent_sheets = {{2000.0f, 1000.0f}};
             h.click(zentra::make_id("cfg_recent").derive(0));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ConfigHarness h;
        h.app.load_demo_data();  // part 0 is 180 x 120, the sheet 3000 x 1500
        voskel::NestingSolution shown;
        shown.sheets.emplace_back();
        // Both cases choose a 2000 x 1000 sheet. The spot at x 2300 is beyond its width. The third
        // still fits, since 1700 + 180 = 1880 and 800 + 120 = 920.
        const std::pair<double, double> spots[] = {{300, 300}, {2300, 600}, {1700, 800}};
        std::uint32_t instance = 0;
        for (const auto& [x, y] : spots) {
            tarsk::records::Placement p;
            p.part_id = 0;
            // Instances are numbered in the order of the spots, so the numbers kept at the end
            // tell which locks survived.
            p.instance = instance++;
            p.position = {x, y};
            // A lock is recorded in the job as a preplaced part and in the results as an index
            // into the placements shown. Both are filled here, so that the state is like that
            // after locking parts by hand.
            h.app.job.problem.preplaced.push_back(p);
            shown.sheets[0].placements.push_back(p);
        }
        {
            // The results are guarded by this mutex. The block ends before the next frame, because
            // drawing and Apply may need the same mutex.
            std::lock_guard lock(h.app.solve.results_mutex);
            h.app.solve.results.solution = shown;
            h.app.solve.results.locked_placements = {0, 1, 2};
        }
        h.frame();
        c.choose(h);
        h.click("cfg_apply");
        // First makes sure that the smaller sheet reached the job; the list of kept locks means
        // nothing otherwise.
        ASSERT_DOUBLE_EQ(h.app.job.problem.sheets[0].boundary.bbox().max_x, 2000.0);
        std::vector<std::uint32_t> kept;
        for (const auto& p : h.app.job.problem.preplaced) kept.push_back(p.instance);
        // Instance 1, at x 2300, is gone; the order of the others is unchanged.
        EXPECT_EQ(kept, (std::vector<std::uint32_t>{0, 2}));
        h.app.solve.cancel_and_join();
    }
}

TEST(ConfigScreen, SaveSettingsWritesTheFileAtOnce) {
    voskel_test::TempDir dir("cfg_save");
    // The values are copied into strings because a pointer from getenv may no longer hold the old
    // value once setenv has changed the variable.
    const char* old_config = std::getenv("XDG_CONFIG_HOME");
    const std::string saved_config = old_config ? old_config : "";
    const char* old_appdata = std::getenv("APPDATA");
    const std::string saved_appdata = old_appdata ? old_appdata : "";
    // Points the settings path into the temporary directory, so that the test does not write over
    // the settings of whoever runs it. APPDATA is taken away for the same reason.
    setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    unsetenv("APPDATA");
    {
        // The harness lives in its own block, so it is gone before the environment is put back.
        ConfigHarness h;
        h.app.settings.part_spacing = 7.0f;
        h.frame();
        h.click("cfg_save");
        // Asked for while the variables are still changed, so it is the path the button wrote to.
        // The file must exist right after the click, without closing the application.
        const std::string path = voskel::settings_file_path();
        EXPECT_TRUE(std::filesystem::exists(path)) << path;
        ASSERT_NE(h.last_notice(), nullptr);
        EXPECT_EQ(h.last_notice()->title, "Settings Saved");
    }
    // A variable that was not set is removed again and not set to empty text, since programs may
    // tell the two apart.
    if (old_config)
        setenv("XDG_CONFIG_HOME", saved_config.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
    // Needs no else: APPDATA was removed above, which is already the right state if it was missing
    // before.
    if (old_appdata) setenv("APPDATA", saved_appdata.c_str(), 1);
}

TEST(ConfigScreen, MachineChangeTakesItsValuesAndEditsMarkThemOwn) {
    ConfigHarness h;
    h.app.settings.config_sub_tab = 2;
    // Starts at a value that neither step of this test leads to, so that the 0 after the machine
    // change and the 3 after the edit are both real changes.
    h.app.settings.param_source = 2;
    h.frame();
    const auto& machines = voskel::machine_list();
    ASSERT_GE(machines.size(), 3u);
    h.click("cfg_machine");
    h.click_text(machines[2].display_name, 1);
    EXPECT_EQ(h.app.settings.machine_selection, 2);
    // The profile holds doubles and the settings floats, so the expected value is converted the
    // same way.
    EXPECT_FLOAT_EQ(h.app.settings.kerf_width, static_cast<float>(machines[2].profile.kerf_width));
    EXPECT_FLOAT_EQ(h.app.settings.lead_clearance,
                    static_cast<float>(machines[2].profile.lead_in_length));
    // 0 marks values taken from the machine, 1 values from a chart (see the chart tests below) and
    // 3 the user's own.
    EXPECT_EQ(h.app.settings.param_source, 0);
    EXPECT_TRUE(h.shows(machines[2].description));
    EXPECT_TRUE(h.shows("Preset"));

    // The stepper's plus button is its right end.
    const auto* kerf = h.ctx.find_widget_state(zentra::make_id("cfg_kerf"));
    ASSERT_NE(kerf, nullptr);
    const float before = h.app.settings.kerf_width;
    // 8 in from the right edge falls on the plus button. One click there adds 0.1 to the kerf
    // width.
    h.click(zentra::make_id("cfg_kerf"), kerf->w - 8.0f);
    EXPECT_NEAR(h.app.settings.kerf_width, before + 0.1f, 1e-4f);
    EXPECT_EQ(h.app.settings.param_source, 3);
}

// A chart whose values for the default choice (machine "Generic", Mild Steel, 6 mm) have more
// decimals than the kerf and lead steppers show.
std::string write_fine_chart(const voskel_test::TempDir& dir,
                             const std::string& name = "fine.tvx") {
    // The smallest chart that matches: one machine, one material and one parameter row. The ids of
    // 1 in the row refer to the first machine and the first material added here, so the row has to
    // come after them.
    Torvane::Database db;
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns a string.
    EXPECT_EQ(db.Create(), Torvane::ErrorCode::Success);
    EXPECT_EQ(db.AddMachine("V", "Generic", ""), Torvane::ErrorCode::Success);
    EXPECT_EQ(db.AddMaterial("Mild Steel"), Torvane::ErrorCode::Success);
    Torvane::CuttingParameter p;
    p.vendor_id = 1;
    p.machine_model_id = 1;
    p.material_id = 1;
    p.thickness_mm = 6.0f;
    p.cut_speed_mm_min = 2000.0f;
    p.cut_height_mm = 1.5f;
    p.pierce_height_mm = 3.0f;
    p.transfer_height_mm = 8.0f;
    p.arc_voltage_v = 120.0f;
    p.pierce_time_s = 0.5f;
    // The value that matters here: the steppers show 1.47 as 1.5, so a rounded value written back
    // can be told from the chart's own.
    p.kerf_width_mm = 1.47f;
    p.current_amps = 65;
    EXPECT_EQ(db.AddParameter(p), Torvane::ErrorCode::Success) << db.GetLastError();
    // The file lies in the caller's temporary directory, which has to live as long as the path is
    // used.
    const std::string path = dir.file(name);
    EXPECT_EQ(db.SaveToBinary(path, Torvane::CompressionType::None), Torvane::ErrorCode::Success);
    return path;
}

// A layout of two 200 x 100 parts on show, with the cut figures of the machine selected when
// it was published.
void show_two_part_layout(ConfigHarness& h) {
    tarsk::records::PartDefinition part;
    part.id = 0;
    part.quantity = 2;
    part.shape = tarsk::Polygon({{0, 0}, {200, 0}, {200, 100}, {0, 100}});
    h.app.job.problem.parts = {part};
    // Brings the job in line with the settings before the estimate below reads it, so it comes
    // after the parts are set.
    h.app.sync_problem_from_settings();
    voskel::NestingSolution layout;
    layout.sheets.emplace_back();
    for (std::uint32_t i = 0; i < 2; ++i) {
        tarsk::records::Placement p;
        p.part_id = 0;
        p.instance = i;
        // The parts start at x 50 and x 350. With a width of 200 the first ends at 250, which
        // leaves a gap of 100.
        p.position = {50.0 + 300.0 * i, 50.0};
        layout.sheets.back().placements.push_back(p);
    }
    // Held to the end of the function, so that the layout and the figures that belong to it are
    // replaced together.
    std::lock_guard lock(h.app.solve.results_mutex);
    h.app.solve.results.solution = layout;
    h.app.solve.results.cut_stats =
        voskel::estimate_cuts(layout, h.app.job.problem, h.app.settings.machine_selection,
                              h.app.chart.chart_params_valid, h.app.chart.chart_params);
}

// The cutting time of the layout on show (results screen, sheet rows) is an estimate for the
// machine and cutting values in use: after a change of either it follows them, as the NC
// program made from the same layout does.
TEST(ConfigScreen, CutFiguresOfTheLayoutFollowTheMachineAndChartInUse) {
    // Declared outside the loop because the chart file is read inside a case and must still exist
    // then.
    voskel_test::TempDir dir;
    const std::string chart = write_fine_chart(dir);
    struct Case {
        const char* name;
        std::function<void(ConfigHarness&)> change;
    };
    const std::vector<Case> cases = {
        {"another machine",
         [](ConfigHarness& h) {
             const auto& machines = voskel::machine_list();
             // The time changes with the cutting feed, so the new machine must have a feed other
             // than that of machine 0. Picking simply the next one could leave the estimate the
             // same and prove nothing.
             const double feed = machines[0].profile.cut_feed;
             std::size_t other = 1;
             while (other < machines.size() && machines[other].profile.cut_feed == feed) ++other;
             // Inside a lambda, a failed ASSERT leaves the lambda only. The check that the
             // estimate moved then fails as well.
             ASSERT_LT(other, machines.size());
             h.app.settings.config_sub_tab = 2;
             h.click("cfg_machine");
             h.click_text(machines[other].display_name, 1);
             ASSERT_EQ(h.app.settings.machine_selection, static_cast<int>(other));
         }},
        {"a chart loaded",
         [&chart](ConfigHarness& h) {
             // Loading is not enough: the chart must also have a row for the machine, material and
             // thickness selected, which is what chart_params_valid reports.
             ASSERT_TRUE(h.app.load_chart(chart));
             ASSERT_TRUE(h.app.chart.chart_params_valid);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigHarness h;
        h.app.settings.machine_selection = 0;
        show_two_part_layout(h);
        // A copy taken under the lock, since the change below replaces the figures in the results.
        tarsk::cam::CutStatistics before;
        {
            std::lock_guard lock(h.app.solve.results_mutex);
            before = h.app.solve.results.cut_stats;
        }
        ASSERT_GT(before.total_time, 0.0);
        h.frame();
        c.change(h);
        // Taken after the change, which draws frames of its own and may need the mutex. It is then
        // held while results is used as a reference.
        std::lock_guard lock(h.app.solve.results_mutex);
        const auto& results = h.app.solve.results;
        ASSERT_TRUE(results.solution);
        // Computed afresh from the layout on show and the values now in use. The stored figures
        // have to agree with this, both in total and sheet by sheet.
        const tarsk::cam::CutStatistics expected = voskel::estimate_cuts(
            *results.solution, h.app.job.problem, h.app.settings.machine_selection,
            h.app.chart.chart_params_valid, h.app.chart.chart_params);
        ASSERT_NE(expected.total_time, before.total_time);  // the change moved the estimate
        EXPECT_DOUBLE_EQ(results.cut_stats.total_time, expected.total_time);
        EXPECT_EQ(results.cut_stats.sheet_times, expected.sheet_times);
        // Two parts without holes need one pierce each, whatever the machine.
        EXPECT_EQ(results.cut_stats.pierce_count, 2u);
    }
}

// The steppers round what they show to one decimal; that rounding of a chart value is not the
// user's edit, so the values stay marked as the chart's until a button is clicked.
TEST(ConfigScreen, ChartValuesStayTheChartsWhenTheSteppersRoundThem) {
    ConfigHarness h;
    voskel_test::TempDir dir;
    h.app.settings.config_sub_tab = 2;
    ASSERT_TRUE(h.app.load_chart(write_fine_chart(dir)));
    ASSERT_TRUE(h.app.chart.chart_params_valid);
    ASSERT_EQ(h.app.settings.param_source, 1);
    // The rounding the steppers apply to what they show: 1.47 becomes 14.7, then 15, then 1.5.
    const auto one_decimal = [](float v) { return std::round(v * 10.0f) / 10.0f; };
    // Guards the test itself: with a chart value that is already round, the steppers would have
    // nothing to alter and the checks below would prove nothing.
    ASSERT_NE(h.app.settings.kerf_width, one_decimal(h.app.settings.kerf_width));

    // Two frames, so that a rounded value written back by the first would be noticed by the
    // second.
    h.frame();
    h.frame();
    EXPECT_EQ(h.app.settings.param_source, 1);
    EXPECT_TRUE(h.shows("[CHART] conf=100%"));
    // "Preset" is on show for values of the machine and for the user's own, but not while the
    // chart's values are in use.
    EXPECT_FALSE(h.shows("Preset"));

    // A click on the lead stepper's plus button is the user's own value.
    const auto* lead = h.ctx.find_widget_state(zentra::make_id("cfg_lead"));
    ASSERT_NE(lead, nullptr);
    h.click(zentra::make_id("cfg_lead"), lead->w - 8.0f);
    EXPECT_EQ(h.app.settings.param_source, 3);
    h.frame();
    EXPECT_TRUE(h.shows("Preset"));
}

// The loaded chart's file name ends inside the card: whole when it fits, else cut with "...".
TEST(ConfigScreen, ChartFileNameEndsInsideTheCard) {
    const std::string long_name =
        "cutting_chart_for_the_big_plasma_machine_in_hall_three_revision_2026_final.tvx";
    // One name that fits and one that does not, so that both ways of showing it are checked
    // against the same edge.
    for (const std::string& name : {std::string("fine.tvx"), long_name}) {
        SCOPED_TRACE(name);
        ConfigHarness h;
        voskel_test::TempDir dir;
        h.app.settings.config_sub_tab = 2;
        ASSERT_TRUE(h.app.load_chart(write_fine_chart(dir, name)));
        h.frame();
        h.frame();
        const zentra::WidgetState* row = h.ctx.find_widget_state(zentra::make_id("cfg_thk_seg"));
        ASSERT_NE(row, nullptr);  // as wide as the card's body
        const zentra::paint::Text* shown = nullptr;
        // rfind with position 0 tests whether the text begins with "Chart: ". The pointer kept
        // leads into the draw list, so no frame may be drawn until the checks on it are done.
        for (const auto& c : h.ctx.draw_list().layer(0))
            if (const auto* t = std::get_if<zentra::paint::Text>(&c))
                if (std::string_view(t->text, t->length).rfind("Chart: ", 0) == 0) shown = t;
        ASSERT_NE(shown, nullptr);
        const std::string text(shown->text, shown->length);
        // Measured with the function the context itself uses, so the right edge is the one the
        // layout worked with. Half a pixel is allowed for rounding.
        EXPECT_LE(shown->pos.x + cfg_text_width(text, shown->size, nullptr), row->x + row->w + 0.5f)
            << text;
        if (name == long_name)
            EXPECT_EQ(text.substr(text.size() - 3), "...");
        else
            EXPECT_EQ(text, "Chart: " + name);
    }
}

TEST(ConfigScreen, LoadChartOpensAFileDialogForChartFiles) {
    ConfigHarness h;
    h.app.settings.config_sub_tab = 2;
    h.frame();
    EXPECT_TRUE(h.shows("No chart database loaded"));
    // The frames of this click already draw the opened dialog, so its title can be looked for
    // without another frame.
    h.click("cfg_load_chart");
    EXPECT_TRUE(h.app.config_ui.chart_dialog.open);
    EXPECT_TRUE(h.shows("Load Cutting Chart"));
}

TEST(ConfigScreen, OutputFolderRowText) {
    const std::string forty = "/home/user/projects/cutting/output/nc-01";
    ASSERT_EQ(forty.size(), 40u);
    // Two-byte letters: the last 30 bytes would start in the middle of one.
    std::string accented = "/home/user/";
    // 11 bytes of path, 20 letters of two bytes and the "z" make 52. The last 30 bytes would begin
    // at byte 22, the second half of the letter at 21, so the text has to begin at 23.
    for (int i = 0; i < 20; ++i) accented += "\xC3\xA4";
    accented += "z";
    struct Case {
        std::string folder;
        std::string fallback;
        float width;
        std::string text;
        bool muted;
    };
    // m is how many bytes fit into the width. A longer path keeps its last m - 3 bytes behind
    // "...": with m = 33 that is 30 of 40, starting at byte 10. With m = 1 nothing is left for a
    // tail. Muted marks text that is not the folder set for the row, but the fallback or "(OS
    // default)".
    const Case cases[] = {
        {forty, "", 380.0f, "..." + forty.substr(10), false},  // m = 33
        {"", forty, 380.0f, "..." + forty.substr(10), true},
        {"", "", 380.0f, "(OS default)", true},
        {"/short", "/fallback", 380.0f, "/short", false},
        {forty, "", 170.0f, forty, false},                           // m below 0: whole
        {forty, "", 190.0f, "...", false},                           // m = 1: room for no tail
        {forty, "", 420.0f, forty, false},                           // m = 40 fits exactly
        {accented, "", 380.0f, "..." + accented.substr(23), false},  // not from byte 22
    };
    for (const Case& c : cases) {
        const auto shown = folder_display_text(c.folder, c.fallback, c.width);
        EXPECT_EQ(shown.text, c.text) << c.width;
        EXPECT_EQ(shown.muted, c.muted) << c.width;
    }
}

TEST(ConfigScreen, OutputFolderBrowseAndReset) {
    voskel_test::TempDir dir("cfg_folders");
    ConfigHarness h;
    h.app.settings.config_sub_tab = 3;
    // The test sets no DXF output folder, and the dialog is expected to start in the folder of the
    // last import.
    h.app.settings.last_import_dir = dir.path().string();
    h.app.settings.output_dir_nc = "/tmp";
    h.app.settings.output_dir_csv = "/var";
    h.frame();
    h.click("cfg_od_dxf");
    EXPECT_TRUE(h.app.config_ui.output_dir_dxf_dialog.open);
    EXPECT_EQ(h.app.config_ui.output_dir_dxf_dialog.current_dir, dir.path().string());
    EXPECT_TRUE(h.shows("Select DXF Output Folder"));
    // Closes the dialog without choosing a folder, so that it does not stand in the way of the
    // click on the reset button.
    h.app.config_ui.output_dir_dxf_dialog.Reset();
    h.frame();
    h.click("cfg_od_reset");
    EXPECT_TRUE(h.app.settings.output_dir_nc.empty());
    EXPECT_TRUE(h.app.settings.output_dir_csv.empty());
}

TEST(ConfigScreen, LogTextAndReportLink) {
    std::deque<voskel::EventLogEntry> log;
    EXPECT_EQ(event_log_text(log), "(no events)\n");
    // New events go to the front, so the text lists the newest first. The percent sign in the
    // second one must come out unchanged here; encoding is a matter for the link.
    log.push_front({"10:00:01", "Solve", "INFO", "older"});
    log.push_front({"10:00:02", "Import", "ERROR", "newer, with 100%"});
    EXPECT_EQ(event_log_text(log),
              "[10:00:02] ERROR [Import] newer, with 100%\n[10:00:01] INFO [Solve] older\n");

    // The build date is passed in, so the expected text does not change with the day of
    // compilation. Its two spaces, as __DATE__ writes a one-digit day, must both survive the
    // encoding.
    const std::string empty_link = error_report_link("help@example.org", {}, "Apr  7 2026");
    EXPECT_EQ(empty_link,
              "mailto:help@example.org?subject=Velmora2D%20Error%20Report%20-%20v0.6.0&body=" +
                  percent_encode("--- Velmora2D Error Report ---\nVersion: 0.6.0\nBuild: Apr  7 "
                                 "2026\n\n--- Recent Events ---\n(no events)\n"));

    // 25 entries: the newest 20 in the report.
    std::deque<voskel::EventLogEntry> many;
    // Pushed to the front, so event24 is the newest. The 20 newest are 24 down to 5, and event4 is
    // the first left out. The "end" after the number keeps event2 from being found inside event24.
    for (int i = 0; i < 25; ++i)
        many.push_front({"12:00:00", "Solve", "INFO", "event" + std::to_string(i) + "end"});
    const std::string link = error_report_link("a@b.c", many, "d");
    EXPECT_NE(link.find("event24end"), std::string::npos);
    EXPECT_NE(link.find("event5end"), std::string::npos);
    EXPECT_EQ(link.find("event4end"), std::string::npos);
    // The limit of 20 belongs to the report; the plain text of the log still holds the very first
    // event.
    EXPECT_EQ(event_log_text(many).find("event0end") != std::string::npos, true);

    // Long messages: the link stays within the cap and keeps the newest events.
    std::deque<voskel::EventLogEntry> long_log;
    // 20 entries are within the limit on their number, so here the size decides: the messages
    // alone come to more than 6000 bytes.
    for (int i = 0; i < 20; ++i)
        long_log.push_front(
            {"12:00:00", "Import", "ERROR", "entry" + std::to_string(i) + std::string(300, 'x')});
    const std::string capped = error_report_link("a@b.c", long_log, "d");
    EXPECT_LE(capped.size(), voskel::config::kMaxReportLinkBytes);
    EXPECT_NE(capped.find("entry19"), std::string::npos);
    // The note about omitted events is part of the body and therefore encoded like the rest of it.
    EXPECT_NE(capped.find("older%20events%20left%20out"), std::string::npos);
}

TEST(ConfigScreen, PercentEncoding) {
    struct Case {
        std::string in;
        std::string out;
    };
    // Letters, digits and - . _ ~ stay as they are. Everything else becomes % and two capital hex
    // digits per byte: a space is %20 and not a plus sign, a newline is %0A, and a two-byte UTF-8
    // letter gives two groups.
    const Case cases[] = {
        {"Velmora2D Error Report - v0.6.0", "Velmora2D%20Error%20Report%20-%20v0.6.0"},
        {"a_b~c.d-e", "a_b~c.d-e"},
        {"&=?#%\n", "%26%3D%3F%23%25%0A"},
        {"\xC3\xA9", "%C3%A9"}};
    for (const Case& c : cases) EXPECT_EQ(percent_encode(c.in), c.out) << c.in;
}

TEST(ConfigScreen, CopyLogNeedsAClipboard) {
    ConfigHarness h;
    h.app.settings.config_sub_tab = 5;
    h.frame();
    EXPECT_TRUE(h.shows("No events recorded"));
    // The harness has no clipboard functions yet, so the button can only warn.
    h.click("log_copy");
    ASSERT_NE(h.last_notice(), nullptr);
    EXPECT_EQ(h.last_notice()->kind, voskel::NoticeKind::Warning);

    h.with_clipboard();
    h.click("log_copy");
    // Exactly one copy: the attempt without a clipboard has left nothing behind to be copied
    // later.
    ASSERT_EQ(h.clipboard.size(), 1u);
    EXPECT_EQ(h.clipboard.back(), "(no events)\n");
    EXPECT_EQ(h.last_notice()->title, "Copied");

    h.app.log_event("Solve", "ERROR", "it broke");
    h.frame();
    EXPECT_TRUE(h.shows("it broke"));
    h.click("log_copy");
    // Searched for and not compared as a whole, because the line begins with the time at which the
    // event was logged.
    EXPECT_NE(h.clipboard.back().find("ERROR [Solve] it broke\n"), std::string::npos);
    h.click("log_clear");
    EXPECT_TRUE(h.app.solve.event_log().empty());
}

TEST(ConfigScreen, ALongEventLogScrollsAndKeepsTheButtonsUnderItInTheWindow) {
    struct Case {
        zentra::Vec2 size;
        int events;
    };
    // The log shows 20 events at most, so the cases lie above that limit, exactly at it and well
    // below it, in windows of different heights.
    const Case cases[] = {
        {{1600, 1000}, 25}, {{1280, 800}, 25}, {{1280, 800}, 9}, {{1920, 1080}, 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size.x << " x " << c.size.y << ", " << c.events);
        ConfigHarness h;
        h.ctx.set_display_size(c.size);
        // The scale is worked out from these sizes, so they have to change together with the
        // display size.
        h.ctx.ui_scale().current_width = c.size.x;
        h.ctx.ui_scale().current_height = c.size.y;
        h.app.settings.config_sub_tab = 5;
        for (int i = 0; i < c.events; ++i)
            h.app.log_event("Solve", "INFO", "event " + std::to_string(i));
        // h.frame() draws at a fixed 1600 x 1000, so this test needs a frame of its own with the
        // size of the case. It moves the same clock on.
        const auto frame = [&] {
            h.now_ns += 16'000'000;
            h.ctx.begin_frame(h.now_ns);
            h.app.draw_config_screen(h.ctx, c.size.x, c.size.y);
            h.ctx.end_frame();
        };
        frame();
        frame();
        for (const char* id : {"log_copy", "log_clear", "log_email", "cfg_apply", "cfg_save"}) {
            const zentra::WidgetState* s = h.ctx.find_widget_state(zentra::make_id(id));
            ASSERT_NE(s, nullptr) << id;
            // The bottom 24 pixels of the window are taken by the status bar, so a button has to
            // end above them.
            EXPECT_LE(s->y + s->h, c.size.y - 24.0f) << id << " lies under the status bar";
        }
        // The oldest event shown scrolls into view.
        const std::string oldest = "event " + std::to_string(std::max(0, c.events - 20));
        // The wheel acts on what is under the cursor, so the cursor is put over the log first.
        // With 25 events the oldest one shown is "event 5"; with 9 it is "event 0".
        h.ctx.input().on_cursor_pos({300.0f, 200.0f});
        // One notch per frame and more of them than the list needs, so it ends up at its lower
        // end.
        for (int i = 0; i < 40; ++i) {
            h.ctx.input().on_scroll(0.0f, -1.0f);
            frame();
        }
        const zentra::WidgetState* report = h.ctx.find_widget_state(zentra::make_id("card_report"));
        ASSERT_NE(report, nullptr);
        bool shown = false;
        // Compares the whole text, so that "event 1" is not found in "event 15". A row that is
        // drawn but lies lower than the top of the report card does not count as shown.
        for (const auto& cmd : h.ctx.draw_list().layer(0))
            if (const auto* t = std::get_if<zentra::paint::Text>(&cmd))
                if (std::string_view(t->text, t->length) == oldest)
                    shown = t->pos.y + 13.0f <= report->y;  // above the card under the log
        EXPECT_TRUE(shown) << oldest;
    }
}

// Windows larger than 1920 x 1080 scale the buttons up; a pair of them side by side still keeps
// apart, so neither hides the other's label.
TEST(ConfigScreen, ButtonPairsKeepApartAtAnyScale) {
    struct Pair {
        const char* left;
        const char* right;
    };
    // Both pairs are on show in section 0, the first under the stock list and the second at the
    // bottom of the screen.
    const Pair pairs[] = {{"stock_add", "stock_remove"}, {"cfg_apply", "cfg_save"}};
    const zentra::Vec2 sizes[] = {
        {1280, 800}, {1600, 1000}, {1920, 1080}, {2560, 1440}, {3840, 2160}};
    for (const zentra::Vec2 size : sizes) {
        SCOPED_TRACE(testing::Message() << size.x << " x " << size.y);
        ConfigHarness h;
        h.ctx.set_display_size(size);
        h.ctx.ui_scale().current_width = size.x;
        h.ctx.ui_scale().current_height = size.y;
        h.app.settings.config_sub_tab = 0;
        // Drawn twice, so that the positions compared are those of a settled layout and not of the
        // very first frame.
        for (int i = 0; i < 2; ++i) {
            h.now_ns += 16'000'000;
            h.ctx.begin_frame(h.now_ns);
            h.app.draw_config_screen(h.ctx, size.x, size.y);
            h.ctx.end_frame();
        }
        for (const Pair& p : pairs) {
            const zentra::WidgetState* left = h.ctx.find_widget_state(zentra::make_id(p.left));
            const zentra::WidgetState* right = h.ctx.find_widget_state(zentra::make_id(p.right));
            ASSERT_NE(left, nullptr) << p.left;
            ASSERT_NE(right, nullptr) << p.right;
            // Touching is allowed, overlapping is not: a left button that ends at 300 needs the
            // right one to start at 300 or later.
            EXPECT_LE(left->x + left->w, right->x) << p.left << " runs under " << p.right;
        }
    }
}

TEST(ConfigScreen, EmailReportHandsTheLinkToTheLauncher) {
    ConfigHarness h;
    h.with_clipboard();
    h.app.settings.config_sub_tab = 5;
    h.app.config_ui.support_address = "support@velmora.test";
    // Five more events than a report takes, so the count below also shows that the limit holds
    // when the button is used.
    for (int i = 0; i < 25; ++i) h.app.log_event("Solve", "INFO", "n" + std::to_string(i) + "/");
    h.frame();
    h.click("log_email");
    ASSERT_EQ(h.launched.size(), 1u);
    // A reference into launched: the next launch may move the strings, so it is not used after the
    // second click.
    const std::string& link = h.launched[0];
    EXPECT_EQ(link.rfind("mailto:support@velmora.test?subject=Velmora2D%20Error%20Report%20-%20"
                         "v0.6.0&body=",
                         0),
              0u);
    std::size_t lines = 0;
    // %5BSolve%5D is "[Solve]" as encoded in the link. It occurs once per event line, so counting
    // it counts the events.
    for (std::size_t at = link.find("%5BSolve%5D"); at != std::string::npos;
         at = link.find("%5BSolve%5D", at + 1))
        ++lines;
    EXPECT_EQ(lines, 20u);
    EXPECT_TRUE(h.clipboard.empty());  // nothing went wrong

    // A launch failure: an error toast and the link on the clipboard.
    h.launch_error = "xdg-open is not installed";
    h.click("log_email");
    // The launcher was called this time too; the failure is known only from what it returned.
    ASSERT_EQ(h.launched.size(), 2u);
    ASSERT_NE(h.last_notice(), nullptr);
    EXPECT_EQ(h.last_notice()->kind, voskel::NoticeKind::Error);
    ASSERT_EQ(h.clipboard.size(), 1u);
    // The copied link is the one that could not be opened, so the user can paste it into a mail
    // program by hand.
    EXPECT_EQ(h.clipboard.back(), h.launched[1]);

    // Without a support address the button does nothing.
    h.app.config_ui.support_address.clear();
    h.frame();
    h.click("log_email");
    // Still the two launches from before: the click without an address did not reach the launcher.
    EXPECT_EQ(h.launched.size(), 2u);
    EXPECT_TRUE(h.shows("No support address"));
}

}  // namespace

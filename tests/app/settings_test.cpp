/*
 * Checks how the settings travel between memory, their text forms and the per-user settings file.
 * The first tests call the parse, format, read and write functions directly, partly through
 * read_custom; the later ones build whole NestingApp objects that load the file when constructed
 * and save it on request, on close or from another thread. Those tests redirect the configuration
 * folder through environment variables, so the redirection has to be in place before an app is
 * built. Damaged values are expected to fall back one by one, while a file that cannot be read
 * must be reported and left as it was.
 */
#include "settings.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <thread>

#include "nesting_app.hpp"
#include "voskel_test/env_guard.hpp"
#include "voskel_test/temp_dir.hpp"
#include "zentra/app_settings.hpp"

using voskel::SheetSize;
using voskel::StockEntry;

namespace {

// Points the per-user configuration folder at a scratch folder for one test.
struct ScratchConfig {
    // Has to stay the first member: xdg takes its path from dir, and members are destroyed in
    // reverse order, so the folder outlives both guards.
    voskel_test::TempDir dir{"app_settings"};
    voskel_test::EnvGuard appdata{"APPDATA", nullptr};
    voskel_test::EnvGuard xdg{"XDG_CONFIG_HOME", dir.path().c_str()};
    // Must match the folder and file name the app itself forms below XDG_CONFIG_HOME; otherwise
    // the tests would prepare one file and the app would read another.
    std::filesystem::path file() const { return dir.path() / "Tarsk2D" / "settings.ini"; }
    void write(const std::string& text) const {
        // A new scratch folder has no Tarsk2D folder yet. Tests that skip write() therefore start
        // without a settings file.
        std::filesystem::create_directories(file().parent_path());
        dir.write("Tarsk2D/settings.ini", text);
    }
};

// Passes the lines through a real file and read_settings, without an app. The 1234 is the "now"
// that stat_first_use receives when the file holds no usable value for it.
voskel::Settings read_custom(const std::string& custom_lines) {
    zentra::AppSettings file;
    voskel_test::TempDir dir{"app_settings_read"};
    file.load_from_file(dir.write("s.ini", "[Custom]\n" + custom_lines));
    voskel::Settings s;
    voskel::read_settings(file, s, 1234);
    return s;
}

TEST(AppSettings, RoundTripKeepsEveryMemberAndTheFileForm) {
    voskel::Settings s;
    s.sheet_width = 2440;
    s.kerf_width = 2.25f;
    s.algo_selection = 2;
    s.last_import_dir = "/home/u/dxf files";
    s.stats.stat_solves = 7;
    s.stats.stat_solve_hist = {1.25f, 2.5f};
    s.stats.stat_util_hist = {71.5f, 80.25f};
    s.stat_first_use = 3000000000;  // after 2038: needs 64 bits
    s.recent_sheets = {{3000, 1500}, {2500, 1250}};
    s.stock_list.push_back({2440, 1500, 3, 4, 0, "Copper 5mm"});
    // The default list has rows 0 to 3, so the row just added is number 4. Its size has to equal
    // the sheet's, or reading would reset the index to -1 and the comparison below would fail.
    s.active_stock_idx = 4;  // the sheet's size
    zentra::AppSettings file;
    voskel::write_settings(s, file);
    EXPECT_EQ(file.get_custom("stat_first_use"), "3000000000");
    EXPECT_EQ(file.get_custom("recent_sheets"), "3000,1500;2500,1250");
    // 80.25 is exact in binary, so one decimal is a tie, and it goes to the even digit: 80.2, not
    // 80.3.
    EXPECT_EQ(file.get_custom("stat_util_hist"), "71.5,80.2");

    voskel::Settings back;
    // The 99 must not show up in the result: the file has a valid stat_first_use, and "now" only
    // replaces an unusable one.
    voskel::read_settings(file, back, 99);
    s.stats.stat_util_hist = {71.5f, 80.2f};  // written with one decimal
    // The value comes back with float precision only, so the expected one is narrowed in the same
    // way before the two are compared.
    s.stats.stat_solve_ms = static_cast<float>(s.stats.stat_solve_ms);
    EXPECT_EQ(back, s);

    voskel::Settings defaults;
    zentra::AppSettings fresh;
    voskel::write_settings(defaults, fresh);
    // Pins the exact text of the defaults, because files already saved depend on it: six decimals
    // for sizes, and no separator after the last stock row.
    const std::string text = fresh.serialize();
    EXPECT_NE(text.find("sheet_width=3000.000000\n"), std::string::npos);
    EXPECT_NE(text.find("stock_list=3000|1500|0|5|12|M.Steel 6mm;2500|1250|0|2|8|M.Steel 3mm;"
                        "3000|1500|1|2|4|S.Steel 3mm;2440|1220|2|1|6|Alum 2mm\n"),
              std::string::npos);
}

// Two kinds of bad entry are told apart. Text that is not a number ends the reading there, so
// "3000,1500;abc;2500,1250" keeps only the first size. A number that is no usable size, such as 0,
// nan or inf, drops its own entry and the reading goes on. At most five sizes are kept, the first
// ones.
TEST(AppSettings, RecentSheetTexts) {
    struct Case {
        const char* text;
        std::vector<SheetSize> expected;
    } cases[] = {
        {"3000,1500;2500,1250", {{3000, 1500}, {2500, 1250}}},
        {"3000,1500;abc;2500,1250", {{3000, 1500}}},
        {"0,1500;2500,1250", {{2500, 1250}}},
        {"nan,1500;inf,3;2500,1250", {{2500, 1250}}},
        {"1,1;2,2;3,3;4,4;5,5;6,6", {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}}},
        {"3000,abc;2500,1250", {}},
        {",5;1,1", {}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(voskel::parse_recent_sheets(c.text), c.expected) << c.text;
    EXPECT_EQ(voskel::format_recent_sheets(voskel::parse_recent_sheets("3000,1500;2500,1250")),
              "3000,1500;2500,1250");
}

TEST(AppSettings, StockListTexts) {
    const std::string two = "3000|1500|0|5|12|M.Steel 6mm;1000|500|3|4|0|Copper 5mm";
    auto list = voskel::parse_stock_list(two);
    // Stops the test here on failure, since the next lines dereference the optional.
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ(voskel::format_stock_list(*list), two);

    // Stricter than the recent sheets: one malformed row rejects the whole list, and read_settings
    // then puts the default entries in its place.
    EXPECT_FALSE(voskel::parse_stock_list("3000|1500|0|5"));         // four fields
    EXPECT_FALSE(voskel::parse_stock_list("3000|1500|x|5|1|name"));  // a number that is not
    EXPECT_TRUE(voskel::parse_stock_list("3000|1500|0|5|1|a;;"));    // empty rows skipped

    // Bad sizes are skipped, indices clamped into their tables, quantities at least 0.
    auto odd = voskel::parse_stock_list("-5|10|0|0|1|neg;nan|10|0|0|1|nan;10|10|99|-4|-7|clamped");
    ASSERT_TRUE(odd);
    ASSERT_EQ(odd->size(), 1u);
    // Only the third row is left: its index 99 is clamped to 7, the last of its table, while -4
    // and -7 both become 0.
    EXPECT_EQ((*odd)[0], (StockEntry{10, 10, 7, 0, 0, "clamped"}));

    const std::string long_name(60, 'n');
    auto cut = voskel::parse_stock_list("10|10|0|0|1|" + long_name);
    ASSERT_TRUE(cut);
    // A name of 60 characters is cut to its first 47; the row itself stays.
    EXPECT_EQ((*cut)[0].name, std::string(47, 'n'));

    // 100,000 rows: only the first kMaxStockRows are kept.
    std::string huge;
    for (int i = 0; i < 100000; ++i) huge += "100|100|0|0|1|r;";
    auto many = voskel::parse_stock_list(huge);
    ASSERT_TRUE(many);
    // Too many rows shorten the list but do not make it invalid, unlike a malformed row.
    EXPECT_EQ(many->size(), voskel::kMaxStockRows);
}

// The saved index of the active stock entry only stands while the row it names is the sheet
// in use: a damaged list falls back to the default entries, a skipped row moves the others up.
TEST(AppSettings, ActiveStockEntryOfAnotherSheetSizeIsDropped) {
    struct Case {
        const char* label;
        const char* stock;
        int active;
    };
    // The saved index is 0 and the sheet 600 x 400 in each case. In the first, row 0 is A with
    // that size, so it stands. In the second, the x makes the list unreadable and row 0 becomes a
    // default entry of 3000 x 1500. In the third, A has width 0 and is skipped, so B with 800 x
    // 500 moves up to row 0.
    const Case cases[] = {
        {"list read", "600|400|0|5|3|A;800|500|0|5|0|B", 0},
        {"damaged list, default entries", "600|400|0|5|3|A;800|500|0|5|x|B", -1},
        {"its row skipped", "0|400|0|5|3|A;800|500|0|5|0|B", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto s = read_custom(std::string("sheet_width=600\nsheet_height=400\nstock_list=") +
                                   c.stock + "\nactive_stock_idx=0\n");
        EXPECT_EQ(s.active_stock_idx, c.active);
    }
}

TEST(AppSettings, StockNamesWithSeparatorsSurviveTheRoundTrip) {
    // Written as it is, this name would add a field at the | and a row at the ;. Only the round
    // trip is checked, so the way the characters are encoded is not fixed by this test.
    const std::vector<StockEntry> list = {{3000, 1500, 0, 5, 12, "A|B;C 100%"},
                                          {2500, 1250, 1, 2, 3, "plain"}};
    const std::string text = voskel::format_stock_list(list);
    auto back = voskel::parse_stock_list(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, list);
}

TEST(AppSettings, HistoryTexts) {
    std::string many;
    // No comma goes before the first number, because an empty entry would void the whole history.
    for (int i = 0; i < 25; ++i) many += (i ? "," : "") + std::to_string(i);
    const auto h = voskel::parse_history(many);
    ASSERT_EQ(h.size(), 20u);
    EXPECT_EQ(h.front(), 0.0f);
    // Of the 25 values 0 to 24 the first twenty are kept, not the latest twenty.
    EXPECT_EQ(h.back(), 19.0f);
    // One empty, nan or negative entry discards all the values, including the good ones before it.
    EXPECT_TRUE(voskel::parse_history("1,,2").empty());
    EXPECT_TRUE(voskel::parse_history("1,nan,2").empty());
    EXPECT_TRUE(voskel::parse_history("1,-3").empty());
    // The float nearest to 2.345 lies slightly above it, which is why two decimals give 2.35.
    EXPECT_EQ(voskel::format_history({1.0f, 2.345f}, 2), "1.00,2.35");
}

TEST(AppSettings, RememberRecentSheetMovesToFrontAndKeepsFive) {
    std::vector<SheetSize> sizes = {{1, 1}, {2, 2}, {3, 3}};
    voskel::remember_recent_sheet(sizes, 2, 2);
    // A size already in the list is moved, not added again, and the others keep their order.
    EXPECT_EQ(sizes, (std::vector<SheetSize>{{2, 2}, {1, 1}, {3, 3}}));
    voskel::remember_recent_sheet(sizes, 4, 4);
    voskel::remember_recent_sheet(sizes, 5, 5);
    voskel::remember_recent_sheet(sizes, 6, 6);
    // After 4 and 5 the list is 5, 4, 2, 1, 3 and full; adding 6 pushes out 3, the one at the end.
    EXPECT_EQ(sizes, (std::vector<SheetSize>{{6, 6}, {5, 5}, {4, 4}, {2, 2}, {1, 1}}));
}

TEST(AppSettings, AbsurdValuesFallBackToTheirDefaultsAndGoodOnesStay) {
    const voskel::Settings d;
    const auto s = read_custom(
        "sheet_width=-5\nsheet_height=nan\npart_spacing=7.5\nkerf_width=inf\ntime_budget=1e30\n"
        "algo_selection=9\nmachine_selection=-1\nmaterial_selection=12\nthickness_selection=-3\n"
        "max_sheets=100000\ngravity_preset=2\nactive_stock_idx=40\nstat_solves=-4\n"
        "stat_first_use=-9\nstock_list=3000|1500|0|5\nsheet_preset_idx=99\n");
    EXPECT_EQ(s.sheet_width, d.sheet_width);
    EXPECT_EQ(s.sheet_height, d.sheet_height);
    // A good value between bad ones is kept: each key falls back by itself, without resetting the
    // rest.
    EXPECT_EQ(s.part_spacing, 7.5f);
    EXPECT_EQ(s.kerf_width, d.kerf_width);
    EXPECT_EQ(s.time_budget, d.time_budget);
    // Out of range gives 0 here, not the nearest valid index, unlike the material below, where 12
    // becomes 7.
    EXPECT_EQ(s.algo_selection, 0);
    EXPECT_EQ(s.machine_selection, 0);
    EXPECT_EQ(s.material_selection, 7);  // indices are clamped into their tables
    EXPECT_EQ(s.thickness_selection, 0);
    EXPECT_EQ(s.max_sheets, d.max_sheets);
    EXPECT_EQ(s.gravity_preset, 2);
    // -1 means that no stock entry is active. Index 40 lies past the end, and the list itself has
    // fallen back to its four default rows.
    EXPECT_EQ(s.active_stock_idx, -1);
    EXPECT_EQ(s.stats.stat_solves, 0);
    EXPECT_EQ(s.stat_first_use, 1234);  // replaced by "now"
    EXPECT_EQ(s.stock_list, voskel::default_stock_list());
    EXPECT_EQ(s.sheet_preset_idx, d.sheet_preset_idx);
}

TEST(AppSettings, ANegativeZeroIsReadAsZero) {
    const auto s = read_custom(
        "part_spacing=-0\nedge_spacing=-0.0\nkerf_width=-0\nlead_clearance=-0e5\n"
        "rotation_step=-0\nsimplification_tolerance=-0\nstat_best_util=-0\n");
    const struct {
        const char* key;
        float value;
    } cases[] = {{"part_spacing", s.part_spacing},
                 {"edge_spacing", s.edge_spacing},
                 {"kerf_width", s.kerf_width},
                 {"lead_clearance", s.lead_clearance},
                 {"rotation_step", s.rotation_step},
                 {"simplification_tolerance", s.simplification_tolerance},
                 {"stat_best_util", static_cast<float>(s.stats.stat_best_util)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(c.value, 0.0f);
        // -0.0f == 0.0f is true, so the comparison above cannot see the sign; only signbit can.
        EXPECT_FALSE(std::signbit(c.value));
    }
    // Written back, the file holds a plain zero.
    zentra::AppSettings out;
    voskel::write_settings(s, out);
    // A negative zero would be printed as "-0.000000".
    EXPECT_EQ(out.get_custom("kerf_width"), "0.000000");
}

TEST(AppSettings, ARotationStepFinerThanTheSolverTakesFallsBackToItsDefault) {
    // A step of 0.1 degrees makes 360 / 0.1 = 3600 rotations, exactly the limit checked below, and
    // is kept. 0.05 would make 7200 and falls back to 90. Values of 0, -90 and 720 stay in the
    // settings as saved, but the step count passed to the solver must still lie within its range.
    struct Case {
        const char* text;
        float expected;
    } cases[] = {{"45", 45.0f},    {"1", 1.0f},     {"0.1", 0.1f},     {"0", 0.0f},
                 {"-90", -90.0f},  {"720", 720.0f}, {"0.0001", 90.0f}, {"0.05", 90.0f},
                 {"1e-30", 90.0f}, {"inf", 90.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Declared before the app, which reads the file while it is being constructed.
        ScratchConfig cfg;
        cfg.write(std::string("[Custom]\nrotation_step=") + c.text + "\n");
        voskel::NestingApp app(voskel::nesting_manager_factory(), true);
        EXPECT_EQ(app.settings.rotation_step, c.expected);
        const auto& ps = app.job.problem.settings;
        EXPECT_GE(ps.rotation_steps, 1);
        EXPECT_LE(ps.rotation_steps, 3600);  // the most the solver accepts
    }
}

TEST(AppSettings, BrokenFilesLoadDefaultsWithoutCrashing) {
    // The length is given because the text starts with a NUL byte, where a plain C string would
    // already end.
    const std::string garbage("\x00\xff\xfe[Custom]\x01sheet_width=\x80\x81\n\xff", 19);
    // Besides the empty and the binary text, two files break off in the middle of a value, as an
    // interrupted write would leave them.
    const std::string cases[] = {"", "[Custom]\nsheet_width=2000.0000", garbage,
                                 "[Custom]\nsheet_width=2000\nsheet_height=1"};
    for (const auto& text : cases) {
        ScratchConfig cfg;
        cfg.write(text);
        voskel::NestingApp app(voskel::nesting_manager_factory(), true);
        EXPECT_GT(app.settings.sheet_width, 0.0f);
        EXPECT_TRUE(std::isfinite(app.settings.sheet_height));
        // Four is the size of the default stock list, since none of the texts has a list of its
        // own.
        EXPECT_EQ(app.settings.stock_list.size(), 4u);
        EXPECT_GT(app.settings.stat_first_use, 0);
    }
}

TEST(AppSettings, AChartFileThatCannotBeReadAtStartIsReportedAndItsPathKept) {
    ScratchConfig cfg;
    const std::string chart = cfg.dir.write("broken.tvx", "TRVC but not a chart");
    // The values were last taken from the chart (source 1) when the file was still readable.
    cfg.write("[Custom]\nchart_db_path=" + chart + "\nkerf_width=2.25\nparam_source=1\n");
    voskel::NestingApp app(voskel::nesting_manager_factory(), true);
    // Only the chart is given up: its path and the kerf saved with it stay, while the source mark
    // goes from 1 to 0.
    EXPECT_EQ(app.settings.chart_db_path, chart);
    EXPECT_FLOAT_EQ(app.settings.kerf_width, 2.25f);
    // Without a chart the values in use are no chart values: CONFIG must not label them so.
    EXPECT_EQ(app.settings.param_source, 0);
    EXPECT_FALSE(app.chart.chart_params_valid);
    // An ASSERT, because the lines below index the first toast.
    ASSERT_EQ(app.ui.toasts.toasts.size(), 1u);
    EXPECT_EQ(app.ui.toasts.toasts[0].title, "Chart Load Failed");
    EXPECT_NE(app.ui.toasts.toasts[0].message.find(chart), std::string::npos);
}

TEST(AppSettings, SaveKeepsTheLibrarySectionsAndWritesAtomically) {
    ScratchConfig cfg;
    {
        zentra::AppSettings gui;
        // Theme and window width are not among the app's own [Custom] values, so they survive only
        // if saving merges into the existing file and does not replace it.
        gui.theme_index = 3;
        gui.width = 1777;
        gui.set_custom("sheet_width", "2000.000000");
        std::filesystem::create_directories(cfg.file().parent_path());
        ASSERT_TRUE(gui.save_to_file(cfg.file().string()));
    }
    voskel::NestingApp app(voskel::nesting_manager_factory(), true);
    EXPECT_EQ(app.settings.sheet_width, 2000.0f);
    EXPECT_EQ(app.settings.show_splash, true);
    ASSERT_TRUE(app.save_settings());
    zentra::AppSettings reread;
    ASSERT_TRUE(reread.load_from_file(cfg.file().string()));
    EXPECT_EQ(reread.theme_index, 3);
    EXPECT_EQ(reread.width, 1777);
    EXPECT_EQ(reread.get_custom("sheet_width"), "2000.000000");
    // No temporary file is left beside it.
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(cfg.file().parent_path())) {
        (void)e;
        ++files;
    }
    EXPECT_EQ(files, 1);
}

// The end of a program whose display server went away: the frames stop, and the settings of
// the last frame are saved from another thread.
void end_with_the_display_lost(voskel::NestingApp& app) {
    // Publishing runs on the frame thread and fixes what will be saved; the other thread then
    // writes that published state, not the live settings.
    app.publish_settings_for_exit();
    // Joined at once, so the file is complete when the function returns and the captured app is
    // still alive.
    std::thread([&app] { app.save_published_settings(); }).join();
}

TEST(AppSettings, TwoCopiesClosingOneAfterTheOtherKeepEachOthersChanges) {
    // Both copies run at once with one settings file; the first closes (or loses its display),
    // then the second.
    struct Case {
        const char* name;
        bool second_sets_kerf;  // the second copy changes the first's setting too
        bool file_removed;      // the file is gone before the second closes
        bool display_lost;      // the copies end with their display server, not by a close
        float kerf;             // in the file at the end
        float spacing;
    };
    // Traced for the first case: the file starts with kerf 1.5 and spacing 5, and the first copy
    // saves kerf 2.5. The second still holds 1.5 but never changed it, so its save writes only its
    // own spacing of 7 and leaves 2.5 and 7. With the file removed, the second copy has just its
    // own values to write, 1.5 and 7.
    const Case cases[] = {
        {"different settings", false, false, false, 2.5f, 7.0f},
        {"the same setting: the later change", true, false, false, 4.0f, 7.0f},
        {"no file left to merge with", false, true, false, 1.5f, 7.0f},
        {"different settings, the display lost", false, false, true, 2.5f, 7.0f},
        {"no file left, the display lost", false, true, true, 1.5f, 7.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchConfig cfg;
        cfg.write("[Window]\nwidth=1777\n[Custom]\nkerf_width=1.500000\npart_spacing=5.000000\n");
        // Both copies must load before either one changes or saves anything; the second would
        // otherwise start from the first's kerf and there would be no conflict to test.
        voskel::NestingApp first(voskel::nesting_manager_factory(), true);
        voskel::NestingApp second(voskel::nesting_manager_factory(), true);
        first.settings.kerf_width = 2.5f;
        if (c.display_lost) {
            // A change the frames have already published, then one made since: the save
            // writes what the last frame left.
            first.publish_settings_for_exit();
            // Set after the publication, so it must not reach the file; the last check of the loop
            // looks for it.
            first.settings.edge_spacing = 33.0f;
            std::thread([&first] { first.save_published_settings(); }).join();
        } else {
            first.save_settings_on_close();
        }
        // A window size written by some other program meanwhile also stays.
        {
            // The file is loaded whole before it is saved again, so that the first copy's kerf
            // stays in it.
            zentra::AppSettings file;
            ASSERT_TRUE(file.load_from_file(cfg.file().string()));
            file.width = 1888;
            ASSERT_TRUE(file.save_to_file(cfg.file().string()));
        }
        if (c.file_removed) std::filesystem::remove(cfg.file());
        second.settings.part_spacing = 7.0f;
        if (c.second_sets_kerf) second.settings.kerf_width = 4.0f;
        if (c.display_lost)
            end_with_the_display_lost(second);
        else
            second.save_settings_on_close();

        zentra::AppSettings reread;
        ASSERT_TRUE(reread.load_from_file(cfg.file().string()));
        // The fallback 0.0 equals none of the expected values, so a missing key fails as well.
        EXPECT_FLOAT_EQ(reread.get_custom_float("kerf_width", 0.0f), c.kerf);
        EXPECT_FLOAT_EQ(reread.get_custom_float("part_spacing", 0.0f), c.spacing);
        // Without a file the 1888 is gone, and the second copy writes the 1777 it loaded at its
        // start.
        EXPECT_EQ(reread.width, c.file_removed ? 1777 : 1888);
        EXPECT_NE(reread.get_custom_float("edge_spacing", 0.0f), 33.0f);
    }
}

TEST(AppSettings, ASettingsFileThatCannotBeReadIsReportedAndNotWrittenOverOnClose) {
    namespace fs = std::filesystem;
    enum class Kind { NoReadPermission, Fifo, Folder, Utf16 };
    for (const Kind kind : {Kind::NoReadPermission, Kind::Fifo, Kind::Folder, Kind::Utf16}) {
        SCOPED_TRACE(static_cast<int>(kind));
        ScratchConfig cfg;
        const std::string good = "[Custom]\nsheet_width=2000.000000\nkerf_width=2.250000\n";
        switch (kind) {
            case Kind::NoReadPermission:
                // This continue belongs to the for loop, not the switch: the superuser can read
                // the file in spite of its permissions, so the whole case is skipped.
                if (::geteuid() == 0) continue;  // permissions do not stop this user
                cfg.write(good);
                fs::permissions(cfg.file(), fs::perms::none);
                break;
            case Kind::Fifo:
                fs::create_directories(cfg.file().parent_path());
                // Opening a FIFO for reading normally blocks until something writes to it, so an
                // app that simply opened the path would hang here.
                ASSERT_EQ(::mkfifo(cfg.file().c_str(), 0600), 0);
                break;
            case Kind::Folder:
                fs::create_directories(cfg.file());
                break;
            case Kind::Utf16: {
                std::string utf16 = "\xFF\xFE";
                // Each ASCII character followed by a zero byte, after the mark FF FE, is
                // little-endian UTF-16. The braces build a string of exactly these two characters.
                for (char c : good) utf16 += std::string{c, '\0'};
                cfg.write(utf16);
                break;
            }
        }
        {
            voskel::NestingApp app(voskel::nesting_manager_factory(), true);
            EXPECT_EQ(app.settings.sheet_width, 3000.0f);
            const auto& toasts = app.ui.toasts.toasts;
            // EXPECT and the if below take the place of an ASSERT, so that after a failure both
            // ways of closing are still tried and the file is still checked.
            EXPECT_EQ(toasts.size(), 1u);
            if (!toasts.empty()) {
                EXPECT_EQ(toasts[0].title, "Settings Not Loaded");
                EXPECT_NE(toasts[0].message.find(cfg.file().string()), std::string::npos);
            }
            // Both ways of ending run on the same app, and neither may touch the unreadable file.
            app.save_settings_on_close();
            end_with_the_display_lost(app);
        }
        // Looks at the entry itself without opening it or following a link, so the FIFO cannot
        // block the check.
        const fs::file_status st = fs::symlink_status(cfg.file());
        switch (kind) {
            case Kind::NoReadPermission:
                // Read permission has to be given back first, or the test could not compare the
                // content.
                fs::permissions(cfg.file(), fs::perms::owner_read | fs::perms::owner_write);
                EXPECT_EQ(cfg.dir.read("Tarsk2D/settings.ini"), good);
                break;
            case Kind::Fifo:
                // A save that renamed a new file over the path would have left a regular file
                // here.
                EXPECT_EQ(st.type(), fs::file_type::fifo);
                break;
            case Kind::Folder:
                EXPECT_EQ(st.type(), fs::file_type::directory);
                break;
            case Kind::Utf16:
                // Four bytes are enough to show the file is still UTF-16; the explicit length is
                // needed because the last of them is NUL.
                EXPECT_EQ(cfg.dir.read("Tarsk2D/settings.ini").substr(0, 4),
                          std::string("\xFF\xFE[\0", 4));
                break;
        }
    }

    // With no file yet there is nothing to lose: closing writes one.
    ScratchConfig fresh;
    {
        voskel::NestingApp app(voskel::nesting_manager_factory(), true);
        // A missing file is the normal first start, not a failed load, so no notice appears.
        EXPECT_TRUE(app.ui.toasts.toasts.empty());
        app.save_settings_on_close();
    }
    EXPECT_TRUE(std::filesystem::is_regular_file(fresh.file()));
}

TEST(AppSettings, NoUsableFolderMeansDefaultsNoWriteAndANotice) {
    namespace fs = std::filesystem;
    // Where the configuration folder should be: a file, a link loop, a file in place of the
    // program's own folder.
    enum class Kind { FileForConfig, LinkLoop, FileForAppFolder };
    // In the first case nothing can be created below a regular file, in the second the path never
    // resolves, and in the third the outer folder is fine but the name Tarsk2D is taken by a file.
    for (const Kind kind : {Kind::FileForConfig, Kind::LinkLoop, Kind::FileForAppFolder}) {
        SCOPED_TRACE(static_cast<int>(kind));
        voskel_test::TempDir dir{"app_settings_ro"};
        fs::path config = dir.path() / "config";
        switch (kind) {
            case Kind::FileForConfig:
                dir.write("config", "x");
                break;
            case Kind::LinkLoop:
                // The target does not exist yet, which a symbolic link allows; the next line
                // closes the loop.
                fs::create_symlink(dir.path() / "loop_b", dir.path() / "loop_a");
                fs::create_symlink(dir.path() / "loop_a", dir.path() / "loop_b");
                config = dir.path() / "loop_a";
                break;
            case Kind::FileForAppFolder:
                fs::create_directories(config);
                dir.write("config/Tarsk2D", "x");
                break;
        }
        voskel_test::EnvGuard appdata{"APPDATA", nullptr};
        // Set only after the switch, since the link loop case replaces the path.
        voskel_test::EnvGuard xdg{"XDG_CONFIG_HOME", config.c_str()};
        voskel::NestingApp app(voskel::nesting_manager_factory(), true);
        EXPECT_EQ(app.settings.sheet_width, 3000.0f);
        const auto& toasts = app.ui.toasts.toasts;
        ASSERT_EQ(toasts.size(), 1u);
        EXPECT_EQ(toasts[0].title, "Settings Not Kept");
        EXPECT_EQ(toasts[0].message, "Cannot create the settings folder " +
                                         (config / "Tarsk2D").string() +
                                         "; defaults are in use and changes are lost at exit");
        // An explicit save reports the failure through its result; the save on close below only
        // has to get through without harm.
        EXPECT_FALSE(app.save_settings());
        app.save_settings_on_close();
        if (kind == Kind::FileForAppFolder) {
            // The file standing in the folder's place must not be removed or overwritten to make
            // room for it.
            EXPECT_EQ(dir.read("config/Tarsk2D"), "x");
        }
    }
}

}  // namespace

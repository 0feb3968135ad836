// The export screen headless: saving each format through its save dialog, the CSV file's
// contents, failures that change nothing, the question before a file is replaced, the NC
// preview following the active sheet and the layout on show, and an NC program made while
// the frames go on.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "screen_harness.hpp"
#include "tarsk/cam/machine_profiles.hpp"
#include "voskel_test/env_guard.hpp"
#include "voskel_test/temp_dir.hpp"
#include "zentra/widgets/file_dialog.hpp"

namespace {

using screen_test::grid_layout;
using screen_test::ScreenHarness;

std::string export_read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct ExportScreen : ::testing::Test {
    ScreenHarness h;
    voskel_test::TempDir dir{"voskel_export_screen"};
    voskel::NestingApp& app = h.app;

    void SetUp() override {
        app.nc_wait = std::chrono::seconds(60);  // an NC program always arrives within the frame
        app.ui.screen = 3;
        h.body = [this](zentra::Context& ctx) { app.draw_export_screen(ctx, h.size.x, h.size.y); };
    }
    // Clicks the card of a format in the list.
    void choose(int format) { h.click(100, 110.0f + 80.0f * static_cast<float>(format) + 36.0f); }
    // Clicks the save button of the shown format and confirms its dialog as it opened.
    void save_shown(const char* save_id, const char* dialog_id) {
        h.frame();
        ASSERT_TRUE(h.click_widget(save_id)) << save_id;
        h.frame();
        ASSERT_TRUE(h.click_widget(zentra::make_id(dialog_id).hash ^ zentra::kFileDialogOk))
            << dialog_id;
        h.frame();
    }
    bool noticed(voskel::NoticeKind kind, const std::string& title) const {
        for (const auto& n : app.ui.notice_history)
            if (n.kind == kind && n.title == title) return true;
        return false;
    }
};

TEST_F(ExportScreen, WithoutALayoutOnlyTheEmptyCard) {
    app.open_export_dialog(0);
    h.frame();
    EXPECT_TRUE(h.shows("No Nesting Result"));
    EXPECT_TRUE(h.shows("Run AUTO-NEST first to generate exports"));
    EXPECT_FALSE(h.shows("EXPORT FORMAT"));
    EXPECT_FALSE(h.shows("Save NC Code"));  // no save dialog over the empty card
    ASSERT_TRUE(h.click_widget("exp_go_ws"));
    EXPECT_EQ(app.ui.screen, 1);
}

TEST_F(ExportScreen, EachFormatSavesItsDefaultFileIntoItsFolder) {
    h.solve_with(grid_layout(2, 8));
    app.settings.output_dir_nc = app.settings.output_dir_csv = app.settings.output_dir_dxf =
        app.settings.output_dir_pdf = dir.path().string();
    const struct {
        int format;
        const char* save_id;
        const char* dialog_id;
        const char* file;
        const char* title;
        const char* starts;
    } cases[] = {
        {0, "exp_save_nc", "save_nc_dlg", "output.nc", "NC Saved", ""},
        {1, "exp_save_csv", "save_csv_dlg", "nesting_summary.csv", "CSV Saved", "Sheet,Part ID"},
        {2, "exp_save_dxf", "save_dxf_dlg", "nesting_layout.dxf", "DXF Saved", "  0\nSECTION"},
        {3, "exp_save_pdf", "save_pdf_dlg", "nesting_report.pdf", "PDF Saved", "%PDF-"},
    };
    int saved = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        choose(c.format);
        EXPECT_EQ(app.ui.export_state.export_preview, c.format);
        save_shown(c.save_id, c.dialog_id);
        const std::string bytes = export_read(dir.file(c.file));
        ASSERT_FALSE(bytes.empty());
        if (c.format == 0)
            EXPECT_EQ(bytes, app.ui.export_state.gcode_text);
        else
            EXPECT_EQ(bytes.rfind(c.starts, 0), 0u) << bytes.substr(0, 40);
        EXPECT_TRUE(noticed(voskel::NoticeKind::Success, c.title));
        EXPECT_EQ(app.settings.stat_exports, ++saved);
        EXPECT_TRUE(h.shows(std::string(c.title) + ": " + c.file));
    }
    EXPECT_EQ(app.settings.output_dir_nc, dir.path().string());
    bool logged = false;
    for (const auto& e : app.solve.event_log())
        logged = logged || (e.source == "Export" && e.message == "NC saved: output.nc");
    EXPECT_TRUE(logged);
}

// An export count read from a hand-edited settings file at the largest value it can hold stays
// there after a further export.
TEST_F(ExportScreen, ExportCountStopsAtItsLargestValue) {
    h.solve_with(grid_layout(2, 8));
    app.settings.output_dir_nc = dir.path().string();
    app.settings.stat_exports = std::numeric_limits<std::int32_t>::max();
    save_shown("exp_save_nc", "save_nc_dlg");
    EXPECT_TRUE(noticed(voskel::NoticeKind::Success, "NC Saved"));
    EXPECT_EQ(app.settings.stat_exports, std::numeric_limits<std::int32_t>::max());
}

TEST_F(ExportScreen, CsvFieldsQuotingAndSummary) {
    app.job.part_list[0].code = "PL,001 \"A\"";
    tarsk::records::NestingSolution s;
    s.sheets.resize(1);
    s.sheets[0].placements.resize(2);
    auto& first = s.sheets[0].placements[0];
    first.part_id = 0;
    first.position = {12.3456, 7.0};
    first.rotation = std::numbers::pi / 2;
    auto& unknown = s.sheets[0].placements[1];
    unknown.part_id = 99;
    unknown.position = {500.0, 500.004};
    h.edit_results([&](voskel::SolveResults& r) {
        r.solution = s;
        r.last_solve_ms = 12345;
    });
    app.settings.output_dir_csv = dir.path().string();
    choose(1);
    save_shown("exp_save_csv", "save_csv_dlg");
    const std::string csv = export_read(dir.file("nesting_summary.csv"));
    const std::string expected_rows =
        "Sheet,Part ID,Part Code,X,Y,Rotation (deg),Area (mm2)\n"
        "1,0,\"PL,001 \"\"A\"\"\",12.35,7.00,90.0,21600.0\n"
        "1,99,?,500.00,500.00,0.0,0.0\n"
        "\nSummary\nSheets Used,1\nParts Placed,2\n";
    EXPECT_EQ(csv.substr(0, expected_rows.size()), expected_rows);
    const std::string tail = "Solve Time,12.3 s\n";
    ASSERT_GE(csv.size(), tail.size());
    EXPECT_EQ(csv.substr(csv.size() - tail.size()), tail);
}

TEST_F(ExportScreen, UnwritableFolderChangesNothing) {
    h.solve_with(grid_layout(1, 4));
    for (int format : {0, 1}) {
        const char* save_id = format == 0 ? "exp_save_nc" : "exp_save_csv";
        const char* dialog_id = format == 0 ? "save_nc_dlg" : "save_csv_dlg";
        choose(format);
        app.settings.output_dir_nc = app.settings.output_dir_csv = "/nonexistent_voskel/out";
        app.ui.notice_history.clear();
        save_shown(save_id, dialog_id);
        EXPECT_TRUE(noticed(voskel::NoticeKind::Error, "Cannot Open")) << format;
        EXPECT_EQ(app.settings.stat_exports, 0);
        EXPECT_EQ(app.settings.output_dir_nc, "/nonexistent_voskel/out");
        EXPECT_TRUE(app.ui.export_state.last_export_message.empty());
    }
}

TEST_F(ExportScreen, ExistingFileIsReplacedOnlyAfterConfirming) {
    h.solve_with(grid_layout(1, 4));
    app.settings.output_dir_nc = dir.path().string();
    const std::string path = dir.write("output.nc", "old program\n");

    save_shown("exp_save_nc", "save_nc_dlg");
    EXPECT_TRUE(h.shows("Replace File?"));
    EXPECT_EQ(export_read(path), "old program\n");
    ASSERT_TRUE(h.click_widget("exp_replace_no"));
    h.frame();
    EXPECT_FALSE(h.shows("Replace File?"));
    EXPECT_EQ(export_read(path), "old program\n");
    EXPECT_EQ(app.settings.stat_exports, 0);

    save_shown("exp_save_nc", "save_nc_dlg");
    ASSERT_TRUE(h.click_widget("exp_replace_ok"));
    EXPECT_EQ(export_read(path), app.ui.export_state.gcode_text);
    EXPECT_EQ(app.settings.stat_exports, 1);
}

TEST_F(ExportScreen, LongFileNamesEndInsideTheReplaceQuestionAndTheColumn) {
    h.solve_with(grid_layout(1, 4));
    app.settings.output_dir_nc = dir.path().string();
    const std::string name = "a very long program name for the laser cutter job number 12345.nc";
    dir.write(name, "old program\n");
    const auto save_as = [&] {
        h.frame();
        ASSERT_TRUE(h.click_widget("exp_save_nc"));
        h.frame();
        app.ui.export_state.save_dialogs[0].filename = name;
        ASSERT_TRUE(h.click_widget(zentra::make_id("save_nc_dlg").hash ^ zentra::kFileDialogOk));
        h.frame();
    };
    const auto right_of = [&](const std::string& starts) -> std::optional<float> {
        for (const auto& t : h.text_commands()) {
            const std::string text(t.text, static_cast<std::size_t>(t.length));
            if (text.rfind(starts, 0) == 0)
                return t.pos.x + h.ctx.text_cache().measure(text, t.size);
        }
        return std::nullopt;
    };
    save_as();
    ASSERT_TRUE(h.shows("Replace File?"));
    const auto question = right_of("a very long");
    ASSERT_TRUE(question.has_value());
    EXPECT_LE(*question, (h.size.x + 420.0f) / 2.0f - 20.0f);  // the box's right, less its margin
    EXPECT_TRUE(h.shows_part(" already exists."));

    ASSERT_TRUE(h.click_widget("exp_replace_ok"));
    h.frame();
    const auto saved = right_of("NC Saved: ");
    ASSERT_TRUE(saved.has_value());
    EXPECT_LE(*saved, 256.0f - 16.0f);  // the preview starts at 256
}

TEST_F(ExportScreen, FailedWriteIsReportedNotCounted) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "needs /dev/full";
    h.solve_with(grid_layout(1, 4));
    h.frame();
    ASSERT_TRUE(h.click_widget("exp_save_nc"));
    app.ui.export_state.save_dialogs[0].current_dir = "/dev";
    app.ui.export_state.save_dialogs[0].filename = "full";
    h.frame();
    ASSERT_TRUE(h.click_widget(zentra::make_id("save_nc_dlg").hash ^ zentra::kFileDialogOk));
    ASSERT_TRUE(h.click_widget("exp_replace_ok"));
    EXPECT_TRUE(noticed(voskel::NoticeKind::Error, "NC Failed"));
    EXPECT_EQ(app.settings.stat_exports, 0);
    EXPECT_TRUE(app.settings.output_dir_nc.empty());
}

TEST_F(ExportScreen, AProgramThatCouldNotBeMadeIsNeverSaved) {
    h.solve_with(grid_layout(1, 4));
    app.settings.kerf_width = std::nanf("");  // the cutting pipeline refuses it
    app.settings.output_dir_nc = dir.path().string();
    save_shown("exp_save_nc", "save_nc_dlg");
    EXPECT_TRUE(noticed(voskel::NoticeKind::Warning, "No G-code"));
    EXPECT_FALSE(std::filesystem::exists(dir.file("output.nc")));
    EXPECT_EQ(app.settings.stat_exports, 0);
}

TEST_F(ExportScreen, ALayoutWithoutSheetsSaysSoOnceInsteadOfWarningEveryFrame) {
    // Nothing could be placed: the solve ended with a layout that uses no sheet.
    h.solve_with(grid_layout(0, 0));
    const std::size_t before = app.ui.notice_history.size();
    for (int i = 0; i < 5; ++i) h.frame();
    EXPECT_EQ(app.ui.notice_history.size(), before);
    EXPECT_TRUE(h.shows_part("No part could be placed"));
    EXPECT_FALSE(app.ui.export_state.gcode_ok);
    // Saving the program is refused as for any program that could not be made.
    app.settings.output_dir_nc = dir.path().string();
    save_shown("exp_save_nc", "save_nc_dlg");
    EXPECT_TRUE(noticed(voskel::NoticeKind::Warning, "No G-code"));
    EXPECT_FALSE(std::filesystem::exists(dir.file("output.nc")));
    // The other formats still describe the job (every part left out).
    choose(1);
    h.frame();
    EXPECT_FALSE(app.ui.export_state.csv_text.empty());
}

TEST_F(ExportScreen, AReportOfALayoutWithoutSheetsNamesTheStockOnShow) {
    app.settings.sheet_width = 2500;
    app.settings.sheet_height = 1250;
    app.sync_problem_from_settings();
    h.solve_with(grid_layout(0, 0));
    app.settings.output_dir_pdf = dir.path().string();
    choose(3);
    save_shown("exp_save_pdf", "save_pdf_dlg");
    const std::string bytes = export_read(dir.file("nesting_report.pdf"));
    EXPECT_NE(bytes.find("(Sheet: 2500 x 1250 mm) Tj"), std::string::npos);
    EXPECT_EQ(bytes.find("3000 x 1500"), std::string::npos);
}

TEST_F(ExportScreen, MachineExtensionNamesTheButtonAndTheFile) {
    int machine = -1;
    for (int i = 0; i < 64 && machine < 0; ++i)
        if (tarsk::cam::machine_nc_extension(i) == ".ngc") machine = i;
    ASSERT_GE(machine, 0);
    app.settings.machine_selection = machine;
    h.solve_with(grid_layout(1, 4));
    h.frame();
    EXPECT_TRUE(h.shows("Save .ngc"));
    ASSERT_TRUE(h.click_widget("exp_save_nc"));
    EXPECT_EQ(app.ui.export_state.save_dialogs[0].filename, "output.ngc");
}

TEST_F(ExportScreen, NcPreviewFollowsTheActiveSheetAndTheLayout) {
    // Sheets of different contents, so that each one's program differs.
    auto layout = grid_layout(3, 6);
    layout.sheets[0].placements.resize(2);
    layout.sheets[1].placements.resize(4);
    h.solve_with(layout);
    app.ui.active_sheet = 2;
    h.frame();
    EXPECT_TRUE(h.shows("Sheet 3 / 3"));
    const std::string third = app.ui.export_state.gcode_text;
    ASSERT_FALSE(third.empty());

    ASSERT_TRUE(h.click_widget("exp_next_sh"));
    EXPECT_EQ(app.ui.active_sheet, 2);
    EXPECT_EQ(app.ui.export_state.gcode_text, third);

    ASSERT_TRUE(h.click_widget("exp_prev_sh"));
    EXPECT_EQ(app.ui.active_sheet, 1);
    EXPECT_TRUE(h.shows("Sheet 2 / 3"));
    const std::string second = app.ui.export_state.gcode_text;
    EXPECT_NE(second, third);

    // Another sheet chosen elsewhere (the workspace's sheet strip) remakes the text.
    app.ui.screen = 1;
    app.ui.active_sheet = 0;
    app.ui.screen = 3;
    h.frame();
    const std::string first = app.ui.export_state.gcode_text;
    EXPECT_NE(first, second);
    EXPECT_TRUE(h.shows("Sheet 1 / 3"));
    app.generate_gcode(0);
    EXPECT_EQ(app.ui.export_state.gcode_text, first);

    // A new layout on show (a later solve, a gap fill) remakes it as well.
    auto moved = layout;
    moved.sheets[0].placements[0].position.x += 100.0;
    h.edit_results([&](voskel::SolveResults& r) { r.solution = moved; });
    h.frame();
    EXPECT_NE(app.ui.export_state.gcode_text, first);
}

// Runs frames until the NC program asked for has arrived (at most 60 s); true when it has.
bool settle_nc(ScreenHarness& h) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (h.app.ui.export_state.nc_ticket != 0 && std::chrono::steady_clock::now() < until) {
        h.frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return h.app.ui.export_state.nc_ticket == 0;
}

// Sheets of dense outlines, whose programs take the cutting pipeline a while.
void solve_dense_sheet(ScreenHarness& h, int sheets = 1) {
    std::vector<tarsk::Vec2> ring;
    for (int k = 0; k < 1500; ++k) {
        const double a = 2.0 * std::numbers::pi * k / 1500.0;
        ring.push_back({100.0 + 90.0 * std::cos(a), 100.0 + 90.0 * std::sin(a)});
    }
    h.app.job.problem.parts[0].shape = tarsk::Polygon::create(ring).value();
    auto layout = grid_layout(sheets, 12);
    for (auto& sheet : layout.sheets)
        for (auto& p : sheet.placements) p.part_id = 0;
    h.solve_with(layout);
}

TEST_F(ExportScreen, ADenseProgramIsMadeWhileTheFramesGoOn) {
    app.nc_wait = std::chrono::microseconds(0);
    solve_dense_sheet(h);
    h.frame();
    // The frame asked for the program and went on: the editor says it is being made, and
    // nothing can be saved of it yet.
    EXPECT_NE(app.ui.export_state.nc_ticket, 0u);
    EXPECT_EQ(app.ui.export_state.gcode_text, "; Making the NC program of sheet 1 ...\n");
    h.frame();
    EXPECT_TRUE(h.shows_part("Making the NC program of sheet 1"));
    EXPECT_FALSE(app.ui.export_state.gcode_ok);
    const std::uint64_t builds_before = app.ui.export_state.gcode_editor.index_builds;
    ASSERT_TRUE(settle_nc(h));
    EXPECT_TRUE(app.ui.export_state.gcode_ok);
    EXPECT_NE(app.ui.export_state.gcode_text.find("G1 X"), std::string::npos);
    // The token cache came with the text: the editor took it as it was.
    EXPECT_FALSE(app.ui.export_state.gcode_editor.dirty);
    EXPECT_EQ(app.ui.export_state.gcode_editor.line_tokens.size(),
              zentra::split_lines(app.ui.export_state.gcode_text).size());
    // Its lines were indexed beside it too: no frame on it reads the whole program.
    const zentra::CodeEditorState& editor = app.ui.export_state.gcode_editor;
    EXPECT_EQ(editor.line_starts.size(), editor.line_tokens.size());
    for (int i = 0; i < 5; ++i) h.frame();
    EXPECT_EQ(editor.index_builds, builds_before);
    const std::string made = app.ui.export_state.gcode_text;
    app.generate_gcode(0);
    EXPECT_EQ(app.ui.export_state.gcode_text, made);
}

TEST_F(ExportScreen, ASaveAskedForWhileTheProgramIsMadeWritesItOnceMade) {
    app.nc_wait = std::chrono::microseconds(0);
    app.settings.output_dir_nc = dir.path().string();
    solve_dense_sheet(h);
    save_shown("exp_save_nc", "save_nc_dlg");
    ASSERT_TRUE(settle_nc(h));
    h.frame();
    EXPECT_EQ(export_read(dir.file("output.nc")), app.ui.export_state.gcode_text);
    EXPECT_TRUE(noticed(voskel::NoticeKind::Success, "NC Saved"));
    EXPECT_EQ(app.settings.stat_exports, 1);

    // A save still waiting when the layout is replaced writes nothing, and says so.
    const std::string first = app.ui.export_state.gcode_text;
    h.edit_results(
        [](voskel::SolveResults& r) { r.solution->sheets[0].placements[0].position.x += 1.0; });
    save_shown("exp_save_nc", "save_nc_dlg");
    ASSERT_TRUE(h.click_widget("exp_replace_ok"));
    ASSERT_EQ(app.ui.export_state.nc_save_paths.size(), 1u) << "the program was made in the frame";
    app.start_solve();
    app.solve.join();
    EXPECT_TRUE(noticed(voskel::NoticeKind::Warning, "NC Not Saved"));
    EXPECT_TRUE(app.ui.export_state.nc_save_paths.empty());
    EXPECT_EQ(app.settings.stat_exports, 1);
    EXPECT_EQ(export_read(dir.file("output.nc")), first);
}

// The program is closed (or the session ends) right after a save was asked for, while the
// program is still being made: the file the user named is written all the same.
TEST_F(ExportScreen, ASaveWaitingForItsProgramIsWrittenWhenTheProgramEnds) {
    voskel_test::EnvGuard appdata{"APPDATA", nullptr};
    voskel_test::EnvGuard config{"XDG_CONFIG_HOME", dir.path().c_str()};
    app.nc_wait = std::chrono::microseconds(0);
    app.settings.output_dir_nc = dir.path().string();
    solve_dense_sheet(h);
    save_shown("exp_save_nc", "save_nc_dlg");
    ASSERT_EQ(app.ui.export_state.nc_save_paths.size(), 1u) << "the program was made in the frame";
    app.finish_session();
    const std::string written = export_read(dir.file("output.nc"));
    EXPECT_NE(written.find("G1 X"), std::string::npos);
    EXPECT_EQ(written, app.ui.export_state.gcode_text);
    EXPECT_TRUE(app.ui.export_state.nc_save_paths.empty());
    // The count of exports kept with the settings includes it.
    EXPECT_NE(export_read(dir.file("Tarsk2D/settings.ini")).find("stat_exports=1\n"),
              std::string::npos);
}

// The report of a dense layout is written while the frames go on: it is reported once whole,
// a new layout meanwhile does not reach it, and the program's end finishes a file still being
// written before the settings count it.
TEST_F(ExportScreen, ReportsAreWrittenWhileTheFramesGoOn) {
    voskel_test::EnvGuard appdata{"APPDATA", nullptr};
    voskel_test::EnvGuard config{"XDG_CONFIG_HOME", dir.path().c_str()};
    app.save_wait = std::chrono::microseconds(0);
    app.settings.output_dir_pdf = dir.path().string();
    solve_dense_sheet(h, 3);
    choose(3);
    save_shown("exp_save_pdf", "save_pdf_dlg");
    ASSERT_EQ(app.ui.export_state.saves.size(), 1u) << "the report was written within the frame";
    EXPECT_FALSE(noticed(voskel::NoticeKind::Success, "PDF Saved"));
    // The loop sleeps until input unless a frame is asked for: the save's end must be looked for.
    h.body = nullptr;
    h.ctx.frame_requests().clear();
    h.frame();
    EXPECT_TRUE(h.ctx.frame_requests().immediate || app.ui.export_state.saves.empty());
    h.body = [this](zentra::Context& ctx) { app.draw_export_screen(ctx, h.size.x, h.size.y); };
    h.solve_with(grid_layout(1, 1));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!app.ui.export_state.saves.empty() && std::chrono::steady_clock::now() < until) {
        h.frame();
        app.poll_saves(std::chrono::milliseconds(5));  // as the frame function does
    }
    EXPECT_TRUE(noticed(voskel::NoticeKind::Success, "PDF Saved"));
    const std::string first = export_read(dir.file("nesting_report.pdf"));
    EXPECT_EQ(first.rfind("%PDF-", 0), 0u);
    EXPECT_NE(first.find("Sheet 3 of 3"), std::string::npos) << "the report is of the layout saved";

    fs::remove(dir.file("nesting_report.pdf"));
    solve_dense_sheet(h, 3);
    choose(3);
    save_shown("exp_save_pdf", "save_pdf_dlg");
    ASSERT_EQ(app.ui.export_state.saves.size(), 1u) << "the report was written within the frame";
    app.finish_session();
    EXPECT_TRUE(app.ui.export_state.saves.empty());
    EXPECT_EQ(app.settings.stat_exports, 2);
    EXPECT_NE(export_read(dir.file("Tarsk2D/settings.ini")).find("stat_exports=2\n"),
              std::string::npos);
}

// A save waiting for the program of one sheet never gets another sheet's: showing another
// sheet first leaves it unsaved, with a notice.
TEST_F(ExportScreen, ASaveWaitingForOneSheetIsNotWrittenWithAnother) {
    app.nc_wait = std::chrono::microseconds(0);
    app.settings.output_dir_nc = dir.path().string();
    solve_dense_sheet(h, 2);
    save_shown("exp_save_nc", "save_nc_dlg");
    ASSERT_EQ(app.ui.export_state.nc_save_paths.size(), 1u) << "the program was made in the frame";
    ASSERT_TRUE(h.click_widget("exp_next_sh"));
    EXPECT_EQ(app.ui.active_sheet, 1);
    EXPECT_TRUE(noticed(voskel::NoticeKind::Warning, "NC Not Saved"));
    ASSERT_TRUE(settle_nc(h));
    h.frame();
    EXPECT_FALSE(std::filesystem::exists(dir.file("output.nc")));
    EXPECT_EQ(app.settings.stat_exports, 0);
}

TEST_F(ExportScreen, NcSheetCountStandsBetweenItsStepButtons) {
    // The step buttons are drawn wider than the width they ask for (a button's minimum): the
    // count must still be readable between them, for short and long counts alike.
    const struct {
        int sheets, active;
        const char* count;
    } cases[] = {{2, 0, "Sheet 1 / 2"}, {3, 2, "Sheet 3 / 3"}, {12, 11, "Sheet 12 / 12"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        h.solve_with(grid_layout(c.sheets, 2));
        app.ui.active_sheet = c.active;
        h.frame();
        const auto count = h.text(c.count);
        const auto prev = h.widget_rect("exp_prev_sh");
        const auto next = h.widget_rect("exp_next_sh");
        ASSERT_TRUE(count && prev && next);
        const float count_end = count->pos.x + h.ctx.text_cache().measure(c.count, count->size);
        EXPECT_GE(count->pos.x, prev->max_x);
        EXPECT_LE(count_end, next->min_x);
    }
}

TEST_F(ExportScreen, SwitchingCardsMakesEachPreviewOnce) {
    h.solve_with(grid_layout(1, 4));
    choose(1);
    const std::string csv = app.ui.export_state.csv_text;
    EXPECT_EQ(csv.rfind("Sheet,Part ID", 0), 0u);
    choose(3);
    EXPECT_EQ(app.ui.export_state.pdf_summary_text.rfind("PDF Nesting Report Summary", 0), 0u);
    EXPECT_TRUE(h.shows("Save PDF"));
    app.ui.export_state.csv_text += "marker";
    choose(1);
    EXPECT_EQ(app.ui.export_state.csv_text, csv + "marker");
}

}  // namespace

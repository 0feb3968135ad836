// Palette commands that open file dialogs: each one lands on the screen that draws its dialog,
// with the dialog open at the folder the user worked in last, and the dialog is drawn there.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "screen_harness.hpp"

namespace {

using screen_test::ScreenHarness;

struct CommandDialogCase {
    const char* command;
    int screen;
    int export_format;  // -1: an import dialog
    const char* title;  // the dialog's title drawn in the next frame
    const char* file_name;
};

const CommandDialogCase kCommandDialogCases[] = {
    {"open_dxf", 0, -1, "Open DXF File", ""},
    {"import_dir", 0, -1, "Import DXF Directory", ""},
    {"export_nc", 3, 0, "Save NC Code", "output.nc"},
    {"export_csv", 3, 1, "Save CSV Summary", "nesting_summary.csv"},
    {"export_dxf", 3, 2, "Save DXF Layout", "nesting_layout.dxf"},
    {"export_pdf", 3, 3, "Save PDF Report", "nesting_report.pdf"},
};

// The open dialog states a command leaves: its own alone, in the order of
// commands_test_open_dialogs.
std::vector<bool> commands_test_expected_dialogs(const CommandDialogCase& c) {
    std::vector<bool> expected(6, false);
    const int slot = c.export_format >= 0                   ? 2 + c.export_format
                     : std::string(c.command) == "open_dxf" ? 0
                                                            : 1;
    expected[static_cast<std::size_t>(slot)] = true;
    return expected;
}

// Which dialog states are open: the two import dialogs, then the four save dialogs.
std::vector<bool> commands_test_open_dialogs(const voskel::NestingApp& app) {
    std::vector<bool> open = {app.import_state.open_dialog.open,
                              app.import_state.folder_dialog.open};
    for (const auto& d : app.ui.export_state.save_dialogs) open.push_back(d.open);
    return open;
}

TEST(PaletteCommands, FileCommandsOpenTheirDialogOnTheirScreen) {
    const std::string folder = ::testing::TempDir();
    for (const CommandDialogCase& c : kCommandDialogCases) {
        SCOPED_TRACE(c.command);
        ScreenHarness h;
        h.solve_with(screen_test::grid_layout(1, 4));
        h.app.settings.last_import_dir = folder;
        h.app.ui.screen = 1;
        h.frame();

        h.app.run_command(c.command);
        EXPECT_EQ(h.app.ui.screen, c.screen);
        EXPECT_EQ(commands_test_open_dialogs(h.app), commands_test_expected_dialogs(c));

        const zentra::FileDialogState& dialog =
            c.export_format >= 0 ? h.app.ui.export_state.save_dialogs[c.export_format]
            : std::string(c.command) == "open_dxf" ? h.app.import_state.open_dialog
                                                   : h.app.import_state.folder_dialog;
        EXPECT_EQ(dialog.current_dir, folder);
        if (c.export_format >= 0) {
            EXPECT_EQ(dialog.filename, c.file_name);
        }

        h.frame();
        h.frame();
        EXPECT_TRUE(h.shows_part(c.title)) << "dialog not drawn";
    }
}

// A command run again while its dialog is open starts the dialog afresh rather than stacking a
// second one; other dialogs stay closed.
TEST(PaletteCommands, RepeatedOpenDxfKeepsOneDialog) {
    ScreenHarness h;
    h.app.run_command("open_dxf");
    h.frame();
    h.app.import_state.open_dialog.filename = "typed.dxf";
    h.app.run_command("open_dxf");
    EXPECT_TRUE(h.app.import_state.open_dialog.open);
    EXPECT_EQ(h.app.import_state.open_dialog.filename, "");
    EXPECT_FALSE(h.app.import_state.folder_dialog.open);
}

// A file command run while another file or folder dialog is open, on its screen or another,
// shows its own dialog alone: the other is not left drawn over it, nor waiting to spring up
// when the user goes back to its screen.
TEST(PaletteCommands, AFileCommandReplacesADialogLeftOpen) {
    for (const CommandDialogCase& c : kCommandDialogCases) {
        for (const CommandDialogCase& before : kCommandDialogCases) {
            if (&before == &c) continue;
            SCOPED_TRACE(std::string(before.command) + " then " + c.command);
            ScreenHarness h;
            h.solve_with(screen_test::grid_layout(1, 4));
            h.app.ui.ws.load_library_dialog.open = true;
            h.app.config_ui.chart_dialog.open = true;
            h.app.run_command(before.command);
            h.frame();
            h.app.run_command(c.command);
            h.frame();
            h.frame();
            EXPECT_EQ(commands_test_open_dialogs(h.app), commands_test_expected_dialogs(c));
            EXPECT_FALSE(h.app.ui.ws.load_library_dialog.open);
            EXPECT_FALSE(h.app.config_ui.chart_dialog.open);
            EXPECT_TRUE(h.shows_part(c.title));
            EXPECT_FALSE(h.shows_part(before.title));
        }
    }
}

// A file command run while a "Replace File?" question waits, on the export screen or over the
// workspace's library save, shows its own dialog alone: the question is not left drawn over the
// dialog asked for, nor waiting to spring up when the user goes back to its screen.
TEST(PaletteCommands, AFileCommandDropsAReplaceQuestionLeftOpen) {
    struct Question {
        const char* name;
        int screen;
        std::function<void(voskel::NestingApp&, const std::string&)> ask;
    };
    const Question questions[] = {
        {"NC export", 3,
         [](voskel::NestingApp& a, const std::string& dir) {
             a.ui.export_state.replace_format = 0;
             a.ui.export_state.replace_path = dir + "output.nc";
         }},
        {"library save", 1,
         [](voskel::NestingApp& a, const std::string& dir) {
             a.ui.ws.replace_library_path = dir + "parts.tsklib";
         }},
    };
    for (const Question& q : questions) {
        for (const CommandDialogCase& c : kCommandDialogCases) {
            SCOPED_TRACE(std::string(q.name) + " then " + c.command);
            ScreenHarness h;
            h.solve_with(screen_test::grid_layout(1, 4));
            h.app.ui.screen = q.screen;
            q.ask(h.app, ::testing::TempDir());
            h.frame();
            ASSERT_TRUE(h.shows("Replace File?"));

            h.app.run_command(c.command);
            h.frame();
            h.frame();
            EXPECT_TRUE(h.shows_part(c.title));
            EXPECT_FALSE(h.shows("Replace File?"));
            EXPECT_EQ(h.app.ui.export_state.replace_format, -1);
            EXPECT_TRUE(h.app.ui.ws.replace_library_path.empty());

            h.app.ui.screen = q.screen;
            h.frame();
            h.frame();
            EXPECT_FALSE(h.shows("Replace File?"));
        }
    }
}

// An export command before any layout leaves no dialog waiting: the first layout that reaches
// the export screen later shows the screen, not a save dialog nobody asked for then.
TEST(PaletteCommands, ExportCommandsWithoutALayoutOpenNoDialog) {
    for (const CommandDialogCase& c : kCommandDialogCases) {
        if (c.export_format < 0) continue;
        SCOPED_TRACE(c.command);
        ScreenHarness h;
        h.app.ui.screen = 1;
        h.frame();

        h.app.run_command(c.command);
        EXPECT_EQ(h.app.ui.screen, 3);
        EXPECT_EQ(commands_test_open_dialogs(h.app), std::vector<bool>(6, false));
        bool warned = false;
        for (const auto& n : h.app.ui.notice_history)
            warned =
                warned || (n.kind == voskel::NoticeKind::Warning && n.title == "No Nesting Result");
        EXPECT_TRUE(warned);

        h.solve_with(screen_test::grid_layout(1, 4));
        h.frame();
        h.frame();
        EXPECT_TRUE(h.shows("EXPORT FORMAT"));
        EXPECT_FALSE(h.shows_part(c.title));
    }
}

// A save dialog left open when the layout goes (demo data loaded from the palette over it) goes
// with it: the next solve's layout shows the export screen, not a dialog asked for a layout
// that is gone.
TEST(PaletteCommands, ASaveDialogGoesWithItsLayout) {
    for (const CommandDialogCase& c : kCommandDialogCases) {
        if (c.export_format < 0) continue;
        SCOPED_TRACE(c.command);
        ScreenHarness h;
        h.solve_with(screen_test::grid_layout(1, 4));
        h.app.run_command(c.command);
        h.frame();
        h.frame();
        ASSERT_TRUE(h.shows_part(c.title));

        h.app.run_command("load_demo");
        h.frame();
        EXPECT_TRUE(h.shows("No Nesting Result"));
        EXPECT_EQ(commands_test_open_dialogs(h.app), std::vector<bool>(6, false));

        h.solve_with(screen_test::grid_layout(1, 4));
        h.frame();
        h.frame();
        EXPECT_TRUE(h.shows("EXPORT FORMAT"));
        EXPECT_FALSE(h.shows_part(c.title));
    }
}

// The rectangle of the dialog panel drawn in the last frame, from the accessibility entries.
std::optional<zentra::Rect> commands_test_dialog_panel(const ScreenHarness& h) {
    for (const auto& slot : h.ctx.accessibility()) {
        if (slot.value.role != zentra::AccessibilityRole::Dialog) continue;
        const zentra::WidgetState* st = h.ctx.find_widget_state(slot.key);
        if (st != nullptr && st->frame == h.ctx.frame())
            return zentra::Rect::from_xywh(st->x, st->y, st->w, st->h);
    }
    return std::nullopt;
}

// Under a file or folder dialog, on every screen that opens one, the keyboard focus moves
// only over the dialog's own controls: Tab never reaches the top bar's "?" (Enter would open
// About over the dialog) nor the screen under the dimming ("Reset All" would clear the output
// folders, "Apply & Re-Nest" start a solve behind the dialog).
TEST(PaletteCommands, TabStaysInTheOpenDialog) {
    struct Case {
        const char* name;
        std::function<void(ScreenHarness&)> open;
    };
    std::vector<Case> cases;
    for (const CommandDialogCase& c : kCommandDialogCases)
        cases.push_back({c.command, [id = c.command](ScreenHarness& h) { h.app.run_command(id); }});
    cases.push_back({"chart file", [](ScreenHarness& h) {
                         h.app.ui.screen = 4;
                         h.app.settings.config_sub_tab = 2;
                         h.app.config_ui.chart_dialog.open = true;
                     }});
    cases.push_back({"NC output folder", [](ScreenHarness& h) {
                         h.app.ui.screen = 4;
                         h.app.settings.config_sub_tab = 3;
                         h.app.config_ui.output_dir_nc_dialog.open = true;
                     }});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScreenHarness h;
        h.solve_with(screen_test::grid_layout(1, 4));
        h.app.settings.last_import_dir = ::testing::TempDir();
        h.app.settings.output_dir_nc = ::testing::TempDir();
        c.open(h);
        h.frame();
        h.frame();
        const auto panel = commands_test_dialog_panel(h);
        ASSERT_TRUE(panel.has_value()) << "no dialog drawn";
        for (const auto& e : h.ctx.focusables()) {
            if (!e.enabled) continue;
            EXPECT_TRUE(panel->contains({e.rect.min_x, e.rect.min_y}) &&
                        panel->contains({e.rect.max_x, e.rect.max_y}))
                << e.id.label << " outside the dialog";
        }
        for (int i = 0; i < 12; ++i) {
            h.ctx.input().on_key(zentra::kKeyTab, zentra::KeyAction::Press, 0);
            h.frame();
            h.ctx.input().on_key(zentra::kKeyTab, zentra::KeyAction::Release, 0);
            h.frame();
            const auto r = h.widget_rect(h.ctx.focus().hash);
            ASSERT_TRUE(r.has_value()) << h.ctx.focus().label << " not drawn";
            EXPECT_TRUE(panel->contains(r->center())) << h.ctx.focus().label;
        }
        EXPECT_FALSE(h.app.ui.about_open);
        EXPECT_EQ(h.app.settings.output_dir_nc, ::testing::TempDir());
    }
}

// A navigate command leaves the screen as the top bar would if it could: a file or folder
// dialog or a "Replace File?" question open there is closed, and coming back shows the screen,
// not the dialog left behind.
TEST(PaletteCommands, LeavingAScreenLeavesNoDialogWaiting) {
    struct Case {
        const char* name;
        int screen;
        const char* title;  // drawn while the dialog is open
        std::function<void(voskel::NestingApp&)> open;
    };
    const Case cases[] = {
        {"library load", 1, "Load Part Library",
         [](voskel::NestingApp& a) { a.ui.ws.load_library_dialog.open = true; }},
        {"library save", 1, "Save Part Library",
         [](voskel::NestingApp& a) { a.ui.ws.save_library_dialog.open = true; }},
        {"library replace", 1, "Replace File?",
         [](voskel::NestingApp& a) {
             a.ui.ws.replace_library_path = ::testing::TempDir() + "parts.tsklib";
         }},
        {"DXF open", 0, "Open DXF File", [](voskel::NestingApp& a) { a.run_command("open_dxf"); }},
        {"NC save", 3, "Save NC Code", [](voskel::NestingApp& a) { a.run_command("export_nc"); }},
        {"NC replace", 3, "Replace File?",
         [](voskel::NestingApp& a) {
             a.ui.screen = 3;
             a.ui.export_state.replace_format = 0;
             a.ui.export_state.replace_path = ::testing::TempDir() + "output.nc";
         }},
        {"chart file", 4, "Load Cutting Chart",
         [](voskel::NestingApp& a) {
             a.ui.screen = 4;
             a.settings.config_sub_tab = 2;
             a.config_ui.chart_dialog.open = true;
         }},
    };
    const char* const go[] = {"go_import", "go_workspace", "go_results", "go_export", "go_config"};
    for (const Case& c : cases) {
        for (int target = 0; target < 5; ++target) {
            if (target == c.screen) continue;
            SCOPED_TRACE(std::string(c.name) + " then " + go[target]);
            ScreenHarness h;
            h.solve_with(screen_test::grid_layout(1, 4));
            h.app.ui.screen = c.screen;
            c.open(h.app);
            h.frame();
            h.frame();
            ASSERT_TRUE(h.shows_part(c.title));

            h.app.run_command(go[target]);
            h.frame();
            EXPECT_EQ(h.app.ui.screen, target);
            h.app.run_command(go[c.screen]);
            h.frame();
            h.frame();
            EXPECT_EQ(h.app.ui.screen, c.screen);
            EXPECT_FALSE(h.shows_part(c.title));
        }
    }
    // Before any layout an export command only shows the export screen's empty card: the
    // library dialog it left on the workspace does not wait there either.
    ScreenHarness h;
    h.app.ui.screen = 1;
    h.app.ui.ws.load_library_dialog.open = true;
    h.frame();
    h.app.run_command("export_nc");
    h.frame();
    h.app.run_command("go_workspace");
    h.frame();
    h.frame();
    EXPECT_FALSE(h.shows_part("Load Part Library"));
}

// Escape answers a "Replace File?" question as its Cancel does: the question goes and the file
// keeps what it holds.
TEST(PaletteCommands, EscapeKeepsTheFileAReplaceQuestionNames) {
    struct Question {
        const char* name;
        int screen;
        const char* file;
        std::function<void(voskel::NestingApp&, const std::string&)> ask;
    };
    const Question questions[] = {
        {"NC export", 3, "esc_output.nc",
         [](voskel::NestingApp& a, const std::string& path) {
             a.ui.export_state.replace_format = 0;
             a.ui.export_state.replace_path = path;
         }},
        {"library save", 1, "esc_parts.tsklib",
         [](voskel::NestingApp& a, const std::string& path) {
             a.ui.ws.replace_library_path = path;
         }},
    };
    for (const Question& q : questions) {
        SCOPED_TRACE(q.name);
        const std::string path = ::testing::TempDir() + q.file;
        {
            std::ofstream out(path, std::ios::binary);
            out << "kept";
        }
        ScreenHarness h;
        h.solve_with(screen_test::grid_layout(1, 4));
        h.app.ui.screen = q.screen;
        q.ask(h.app, path);
        h.frame();
        ASSERT_TRUE(h.shows("Replace File?"));
        h.ctx.input().on_key(zentra::kKeyEscape, zentra::KeyAction::Press, 0);
        h.frame();
        h.ctx.input().on_key(zentra::kKeyEscape, zentra::KeyAction::Release, 0);
        h.frame();
        EXPECT_FALSE(h.shows("Replace File?"));
        EXPECT_EQ(h.app.ui.export_state.replace_format, -1);
        EXPECT_TRUE(h.app.ui.ws.replace_library_path.empty());
        EXPECT_EQ(h.app.ui.screen, q.screen);
        std::ifstream in(path, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(text, "kept");
    }
}

}  // namespace

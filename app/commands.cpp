// The command palette, its commands and the file-drop hook.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <mutex>

#include "nesting_app.hpp"
#include "ui_colors.hpp"
#include "zentra/core/context.hpp"

namespace voskel {

namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// A file command opens its dialog in place of any file or folder dialog or "Replace File?"
// question left open, on this screen or another: two open on one screen are drawn one over the
// other (the one asked for hidden under the other), and one left on another screen springs up
// when the user goes back.
void close_file_dialogs(NestingApp& app) {
    ImportState& st = app.import_state;
    for (zentra::FileDialogState* d :
         {&st.open_dialog, &st.folder_dialog, &st.library_dialog, &st.sheet_dialog})
        d->open = false;
    for (zentra::FileDialogState& d : app.ui.export_state.save_dialogs) d.open = false;
    app.ui.ws.save_library_dialog.open = false;
    app.ui.ws.load_library_dialog.open = false;
    ConfigState& c = app.config_ui;
    for (zentra::FileDialogState* d :
         {&c.chart_dialog, &c.output_dir_nc_dialog, &c.output_dir_dxf_dialog,
          &c.output_dir_pdf_dialog, &c.output_dir_csv_dialog, &c.output_dir_logs_dialog})
        d->open = false;
    app.ui.export_state.replace_format = -1;
    app.ui.export_state.replace_path.clear();
    app.ui.ws.replace_library_path.clear();
}

}  // namespace

void NestingApp::register_commands() {
    struct Row {
        const char* id;
        const char* label;
        const char* description;
        const char* shortcut;
        const char* category;
    };
    static constexpr Row kRows[] = {
        {"open_dxf", "Open DXF File", "Import a DXF file", "Ctrl+O", "File"},
        {"import_dir", "Import Directory", "Import all DXFs from folder", "", "File"},
        {"load_demo", "Load Demo Data", "Load built-in demo parts", "", "File"},
        {"solve", "Run AUTO-NEST", "Start the nesting solver", "F5", "Nesting"},
        {"cancel", "Cancel Solve", "Stop running solver", "Esc", "Nesting"},
        {"export_nc", "Export NC", "Save G-code to NC file", "", "Export"},
        {"export_dxf", "Export DXF", "Save layout as DXF", "", "Export"},
        {"export_csv", "Export CSV", "Save part list as CSV", "", "Export"},
        {"export_pdf", "Export PDF", "Save layout as PDF", "", "Export"},
        {"go_import", "Go to Import", "", "1", "Navigate"},
        {"go_workspace", "Go to Workspace", "", "2", "Navigate"},
        {"go_results", "Go to Results", "", "3", "Navigate"},
        {"go_export", "Go to Export", "", "4", "Navigate"},
        {"go_config", "Go to Settings", "", "5", "Navigate"},
        {"zoom_fit", "Zoom to Fit", "Fit all parts in view", "Home", "View"},
        {"toggle_grid", "Toggle Grid", "", "G", "View"},
        {"toggle_labels", "Toggle Labels", "", "", "View"},
    };
    ui.commands.clear();
    for (const Row& r : kRows) {
        zentra::Command c;
        c.id = r.id;
        c.label = r.label;
        c.description = r.description;
        c.shortcut = r.shortcut;
        c.category = r.category;
        ui.commands.push_back(std::move(c));
    }
}

void NestingApp::run_command(std::string_view id) {
    // The file commands open the same dialogs as the import tiles and the export buttons, on
    // the screen that draws them.
    if (id == "open_dxf" || id == "import_dir") {
        close_file_dialogs(*this);
        ui.screen = 0;
        zentra::FileDialogState& dialog =
            id == "open_dxf" ? import_state.open_dialog : import_state.folder_dialog;
        dialog.Reset();
        if (!settings.last_import_dir.empty()) dialog.current_dir = settings.last_import_dir;
        dialog.open = true;
        dialog.stale = true;
    } else if (id == "load_demo") {
        load_demo_data();
        notify(NoticeKind::Success, "Demo Loaded", "9 part types, 78 parts");
    } else if (id == "solve") {
        start_solve();
    } else if (id == "cancel") {
        cancel_solve();
    } else if (id == "export_nc" || id == "export_csv" || id == "export_dxf" ||
               id == "export_pdf") {
        // Save dialogs by format: 0 NC, 1 CSV, 2 DXF, 3 PDF.
        const int format = id == "export_nc"    ? 0
                           : id == "export_csv" ? 1
                           : id == "export_dxf" ? 2
                                                : 3;
        close_file_dialogs(*this);
        ui.screen = 3;
        bool has_layout = false;
        {
            std::lock_guard lock(solve.results_mutex);
            has_layout = solve.results.solution.has_value();
        }
        // Without a layout the screen shows only its empty card; a dialog opened now would
        // wait unseen and spring up when a later solve's layout reaches the screen.
        if (has_layout) {
            open_export_dialog(format);
        } else {
            notify(NoticeKind::Warning, "No Nesting Result",
                   "Run AUTO-NEST first to generate exports");
        }
    } else if (id == "go_import" || id == "go_workspace" || id == "go_results" ||
               id == "go_export" || id == "go_config") {
        const int screen = id == "go_import"      ? 0
                           : id == "go_workspace" ? 1
                           : id == "go_results"   ? 2
                           : id == "go_export"    ? 3
                                                  : 4;
        // Leaving a screen leaves its dialog (a file or folder dialog, a "Replace File?"
        // question) as its Cancel would: the top bar cannot leave the screen while one is open,
        // and left open it would spring up unasked when the user comes back.
        if (screen != ui.screen) close_file_dialogs(*this);
        ui.screen = screen;
    } else if (id == "zoom_fit") {
        std::lock_guard lock(solve.results_mutex);
        solve.results.zoom_to_fit_requested = true;
    } else if (id == "toggle_grid") {
        ui.show_grid = !ui.show_grid;
    } else if (id == "toggle_labels") {
        ui.show_labels = !ui.show_labels;
    }
}

void NestingApp::import_dxf_files(const std::vector<std::string>& paths) {
    std::vector<std::string> dxf;
    for (const auto& p : paths)
        if (lower(std::filesystem::path(p).extension().string()) == ".dxf") dxf.push_back(p);
    if (dxf.empty()) {
        notify(NoticeKind::Warning, "No DXF Files", "Only .dxf files are supported");
        return;
    }
    std::sort(dxf.begin(), dxf.end());
    // The drop takes the user to the import screen, away from any dialog or "Replace File?"
    // question open on the screen shown (its top bar cannot leave it): left open, it would
    // spring up unasked when the user goes back there.
    close_file_dialogs(*this);
    // Nor does the AUTO-NEST list stay open: a click elsewhere would have closed it.
    ui.ws.solve_menu_open = false;
    ui.screen = 0;
    import_dxf_paths(dxf);
}

void NestingApp::draw_palette(zentra::Context& ctx, float w, float h) {
    zentra::CommandPaletteOptions options;
    options.width = 560;
    options.max_height = 400;
    options.max_results = 10;
    options.show_shortcuts = true;
    options.show_categories = true;
    options.show_descriptions = true;
    options.placeholder = "Type a command...";
    options.background = {0.12f, 0.12f, 0.14f, 0.98f};
    options.search_background = {0.08f, 0.08f, 0.10f, 1.0f};
    options.text = {0.9f, 0.9f, 0.9f, 1.0f};
    options.border = {0.25f, 0.25f, 0.28f, 1.0f};
    const zentra::CommandPaletteResult r = zentra::CommandPalette(
        ctx, zentra::make_id("cmd_pal"), ui.palette, ui.commands, w, h, options);
    if (r.executed) run_command(r.command_id);
}

}  // namespace voskel

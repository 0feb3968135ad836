// The export screen: the four output formats (NC program, CSV summary, DXF layout, PDF
// report), a read-only preview of the chosen one and its save dialog. Every file is written
// through a temporary file and renamed into place, so a failed save keeps the file that was
// there; an existing file is replaced only after the user confirms it.
#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "nesting_app.hpp"
#include "off_thread.hpp"
#include "panel_style.hpp"
#include "replace_question.hpp"
#include "tarsk/cam/machine_profiles.hpp"
#include "tarsk/output/dxf_layout.hpp"
#include "tarsk/output/export_inputs.hpp"
#include "tarsk/output/export_previews.hpp"
#include "tarsk/output/output_file.hpp"
#include "tarsk/output/pdf_report.hpp"
#include "ui_colors.hpp"
#include "zentra/core/context.hpp"
#include "zentra/widgets/button.hpp"
#include "zentra/widgets/code_editor.hpp"
#include "zentra/widgets/container.hpp"
#include "zentra/widgets/file_dialog.hpp"

namespace voskel {

namespace {

constexpr int kNc = 0;
constexpr int kCsv = 1;
constexpr int kDxf = 2;
constexpr int kPdf = 3;

struct ExportFormat {
    const char* icon;
    const char* title;
    const char* extension_text;
    const char* description;
    const char* name;  // in messages: "NC Saved", "CSV saved: ..."
    const char* save_id;
    const char* dialog_id;
    const char* dialog_title;
    const char* editor_id;
};

constexpr ExportFormat kFormats[4] = {
    {"NC", "NC Code", ".nc / .tap", "G-code for CNC controller", "NC", "exp_save_nc", "save_nc_dlg",
     "Save NC Code", "exp_gcode_ed"},
    {"CSV", "CSV Summary", ".csv", "Part list and placement data", "CSV", "exp_save_csv",
     "save_csv_dlg", "Save CSV Summary", "exp_csv_ed"},
    {"DXF", "DXF Layout", ".dxf", "AutoCAD drawing interchange", "DXF", "exp_save_dxf",
     "save_dxf_dlg", "Save DXF Layout", "exp_summary_ed"},
    {"PDF", "PDF Report", ".pdf", "Printable nesting report", "PDF", "exp_save_pdf", "save_pdf_dlg",
     "Save PDF Report", "exp_summary_ed"},
};

constexpr zentra::Color kSelectedCard = ui::kHover;
constexpr zentra::Color kAccent = ui::kTeal;

std::string nc_extension(const Settings& settings) {
    return tarsk::cam::machine_nc_extension(settings.machine_selection);
}

std::string default_file_name(const Settings& settings, int format) {
    switch (format) {
        case kNc:
            return "output" + nc_extension(settings);
        case kCsv:
            return "nesting_summary.csv";
        case kDxf:
            return "nesting_layout.dxf";
        default:
            return "nesting_report.pdf";
    }
}

std::string& output_dir(Settings& settings, int format) {
    switch (format) {
        case kNc:
            return settings.output_dir_nc;
        case kCsv:
            return settings.output_dir_csv;
        case kDxf:
            return settings.output_dir_dxf;
        default:
            return settings.output_dir_pdf;
    }
}

std::string& preview_text(ExportState& ex, int format) {
    switch (format) {
        case kNc:
            return ex.gcode_text;
        case kCsv:
            return ex.csv_text;
        case kDxf:
            return ex.dxf_summary_text;
        default:
            return ex.pdf_summary_text;
    }
}

zentra::CodeEditorState& preview_editor(ExportState& ex, int format) {
    if (format == kNc) return ex.gcode_editor;
    if (format == kCsv) return ex.csv_editor;
    return ex.summary_editor;
}

std::vector<tarsk::output::PartEntry> output_part_list(const Job& job) {
    std::vector<tarsk::output::PartEntry> out;
    out.reserve(job.part_list.size());
    for (const auto& row : job.part_list)
        out.push_back({row.code, row.name, row.definition_index, row.quantity, row.area});
    return out;
}

// What the screen needs to know of the layout on show this frame.
struct LayoutInfo {
    bool has_layout = false;
    std::size_t sheet_count = 0;
    // Fingerprint of the layout and of everything else a preview is made from; never 0.
    std::uint64_t stamp = 0;
};

LayoutInfo read_layout_info(NestingApp& app) {
    LayoutInfo info;
    std::uint64_t h = 0xcbf29ce484222325ull;
    const auto mix = [&h](std::uint64_t v) { h = (h ^ v) * 0x100000001b3ull; };
    const auto mix_real = [&mix](double v) { mix(std::bit_cast<std::uint64_t>(v)); };
    mix(app.job.generation);
    mix(static_cast<std::uint64_t>(app.settings.machine_selection));
    mix_real(app.settings.kerf_width);
    mix_real(app.settings.lead_clearance);
    mix(static_cast<std::uint64_t>(app.settings.material_selection));
    mix(static_cast<std::uint64_t>(app.settings.thickness_selection));
    mix(app.chart.chart_params_valid ? 1 : 0);
    std::lock_guard lock(app.solve.results_mutex);
    const auto& solution = app.solve.results.solution;
    if (solution) {
        info.has_layout = true;
        info.sheet_count = solution->sheets.size();
        mix_real(app.solve.results.last_solve_ms);
        mix(solution->sheets.size());
        for (const auto& sheet : solution->sheets) {
            mix(sheet.sheet_id);
            mix(sheet.placements.size());
            for (const auto& p : sheet.placements) {
                mix(p.part_id);
                mix(p.instance);
                mix_real(p.position.x);
                mix_real(p.position.y);
                mix_real(p.rotation);
            }
        }
    }
    info.stamp = h | 1u;
    return info;
}

// The used sheet the NC program is made for: the active sheet, kept inside the layout.
int nc_sheet(const NestingApp& app, const LayoutInfo& info) {
    if (info.sheet_count == 0) return 0;
    return std::clamp(app.ui.active_sheet, 0, static_cast<int>(info.sheet_count) - 1);
}

// Asks for the NC program of the sheet on show; a program already asked for the same sheet
// and layout is waited for instead. A small sheet's program arrives within the frame; until a
// dense one's does, the editor says that it is being made.
void request_nc_program(NestingApp& app, const LayoutInfo& info) {
    ExportState& ex = app.ui.export_state;
    const int sheet = nc_sheet(app, info);
    if (ex.nc_ticket != 0 && ex.nc_ticket_sheet == sheet && ex.nc_ticket_stamp == info.stamp) {
        app.poll_nc_program(std::chrono::microseconds(0));
        return;
    }
    // A save waiting for the program of another sheet would get this one's.
    if (ex.nc_ticket_sheet != sheet || info.sheet_count == 0)
        app.drop_waiting_nc_saves("another sheet was shown before its program was made");
    ex.nc_ticket = 0;
    ex.gcode_sheet = sheet;
    ex.preview_stamp[kNc] = info.stamp;
    ex.gcode_editor.dirty = true;
    if (info.sheet_count == 0) {
        // A layout that uses no sheet (no part could be placed) has no program. The text
        // says so, and being made it is not asked for again (and warned about) every frame.
        ex.gcode_text = "; No part could be placed: there is no sheet to cut\n";
        ex.gcode_ok = false;
        ex.gcode_changed = true;
        return;
    }
    auto request = app.nc_request(sheet);
    if (!request) {
        ex.gcode_ok = false;
        app.drop_waiting_nc_saves("its program could not be made");
        return;
    }
    ex.nc_ticket = app.nc_worker.request(std::move(*request));
    ex.nc_ticket_sheet = sheet;
    ex.nc_ticket_stamp = info.stamp;
    app.poll_nc_program(app.nc_wait);
    if (ex.nc_ticket != 0) {
        ex.gcode_text = "; Making the NC program of sheet " + std::to_string(sheet + 1) + " ...\n";
        ex.gcode_ok = false;
        ex.gcode_changed = true;
    }
}

// (Re)makes the preview text of a format from the layout on show.
void make_preview(NestingApp& app, int format, const LayoutInfo& info) {
    ExportState& ex = app.ui.export_state;
    if (format == kNc) {
        request_nc_program(app, info);
        return;
    }
    {
        const auto parts = output_part_list(app.job);
        std::lock_guard lock(app.solve.results_mutex);
        const auto& solution = app.solve.results.solution;
        if (!solution) return;
        const double ms = app.solve.results.last_solve_ms;
        if (format == kCsv)
            ex.csv_text = tarsk::output::build_csv_summary(*solution, app.job.problem, parts, ms);
        else if (format == kDxf)
            ex.dxf_summary_text = tarsk::output::build_dxf_summary(*solution, app.job.problem);
        else
            ex.pdf_summary_text =
                tarsk::output::build_pdf_summary(*solution, app.job.problem, parts, ms);
    }
    ex.preview_stamp[format] = info.stamp;
    preview_editor(ex, format).dirty = true;
}

// True when the preview of a format must be made (again): it is empty, the NC text was made
// for another sheet, or the layout changed since (not while a solve is still improving it:
// its final layout is caught once it has ended).
bool preview_stale(NestingApp& app, int format, const LayoutInfo& info) {
    ExportState& ex = app.ui.export_state;
    if (preview_text(ex, format).empty()) return true;
    if (format == kNc && ex.gcode_sheet != nc_sheet(app, info)) return true;
    return !app.solve.solving.load() && ex.preview_stamp[format] != info.stamp;
}

std::string file_name_of(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

std::string folder_of(const std::string& path) {
    return std::filesystem::path(path).parent_path().string();
}

void report_saved(NestingApp& app, int format, const std::string& path) {
    const std::string name = file_name_of(path);
    const std::string fmt = kFormats[format].name;
    app.notify(NoticeKind::Success, fmt + " Saved", name);
    app.log_event("Export", "INFO", fmt + " saved: " + name);
    app.ui.export_state.last_export_message = fmt + " Saved: " + name;
    output_dir(app.settings, format) = folder_of(path);
    add_to_count(app.settings.stat_exports, 1);
}

void report_failed(NestingApp& app, const std::string& title, const std::string& message,
                   const std::string& log_text) {
    app.notify(NoticeKind::Error, title, message);
    app.log_event("Export", "ERROR", log_text);
}

// A file written whole.
SaveOutcome saved(int format, const std::string& path) {
    SaveOutcome o;
    o.format = format;
    o.path = path;
    o.ok = true;
    return o;
}

SaveOutcome save_failed(int format, const std::string& path, std::string title, std::string message,
                        std::string log_text) {
    SaveOutcome o;
    o.format = format;
    o.path = path;
    o.title = std::move(title);
    o.message = std::move(message);
    o.log_text = std::move(log_text);
    return o;
}

// Writes a text file through the output library's atomic writer; the outcome is in the words
// of the format (NC or CSV).
SaveOutcome write_text_file(int format, const std::string& path, std::string_view text) {
    const std::string fmt = kFormats[format].name;
    tarsk::output::OutputFile file(path);
    if (!file.open())
        return save_failed(format, path, "Cannot Open", path + " (" + file.error() + ")",
                           "Cannot open " + fmt + " file: " + path + " (" + file.error() + ")");
    if (!text.empty()) std::fwrite(text.data(), 1, text.size(), file.stream());
    if (!file.commit())
        return save_failed(format, path, fmt + " Failed", path + " (" + file.error() + ")",
                           fmt + " write failed: " + path + " (" + file.error() + ")");
    return saved(format, path);
}

// Writes an export file off the GUI thread (a PDF report of a large layout takes the better
// part of a second); `write` holds copies of all it writes. It is reported by poll_saves.
void start_save(NestingApp& app, int format, const std::string& path,
                std::function<SaveOutcome()> write) {
    auto guarded = [format, path, write = std::move(write)] {
        try {
            return write();
        } catch (const std::bad_alloc&) {
            const std::string fmt = kFormats[format].name;
            return save_failed(format, path, fmt + " Failed", path + " (out of memory)",
                               fmt + " write failed: " + path + " (out of memory)");
        }
    };
    app.ui.export_state.saves.push_back(start_off_thread(guarded));
    app.poll_saves(app.save_wait);
}

void save_text_file(NestingApp& app, int format, const std::string& path, std::string text) {
    start_save(app, format, path, [format, path, text = std::move(text)] {
        return write_text_file(format, path, text);
    });
}

void save_nc(NestingApp& app, const std::string& path) {
    ExportState& ex = app.ui.export_state;
    const LayoutInfo info = read_layout_info(app);
    // The file is the program of the layout and sheet on show, whatever the preview held
    // (also while a solve is still improving it, unlike the preview on screen); one still
    // being made is written when it arrives.
    if (info.has_layout && (ex.gcode_text.empty() || ex.gcode_sheet != nc_sheet(app, info) ||
                            ex.preview_stamp[kNc] != info.stamp))
        make_preview(app, kNc, info);
    if (ex.nc_ticket != 0) {
        ex.nc_save_paths.push_back(path);
        return;
    }
    if (ex.gcode_text.empty() || !ex.gcode_ok) {
        app.notify(NoticeKind::Warning, "No G-code", "Generate G-code first");
        return;
    }
    save_text_file(app, kNc, path, ex.gcode_text);
}

void save_csv(NestingApp& app, const std::string& path) {
    std::string text;
    {
        const auto parts = output_part_list(app.job);
        std::lock_guard lock(app.solve.results_mutex);
        const auto& solution = app.solve.results.solution;
        if (!solution) return;
        text = tarsk::output::build_csv_summary(*solution, app.job.problem, parts,
                                                app.solve.results.last_solve_ms);
    }
    save_text_file(app, kCsv, path, std::move(text));
}

void save_layout_file(NestingApp& app, int format, const std::string& path) {
    // What the file shows is copied here; the solve may go on improving the layout meanwhile.
    NestingSolution solution;
    {
        std::lock_guard lock(app.solve.results_mutex);
        if (!app.solve.results.solution) return;
        solution = *app.solve.results.solution;
    }
    auto parts = tarsk::output::part_outlines(app.job.problem);
    auto sheets = tarsk::output::used_sheet_boundaries(app.job.problem, solution);
    std::function<tarsk::Result<void>()> write;
    if (format == kDxf) {
        write = [path, solution = std::move(solution), parts = std::move(parts),
                 sheets = std::move(sheets),
                 arcs = tarsk::output::part_arc_outlines(app.job.problem)] {
            return tarsk::output::write_dxf_layout(path, solution, parts, sheets, arcs);
        };
    } else {
        tarsk::output::PdfReportOptions options;
        options.title = "Nesting Report";
        options.author = "Tarsk2D";
        options.margin = 36.0;
        options.show_labels = true;
        options.include_summary = true;
        // A layout that uses no sheet still names the stock it was nested for.
        if (sheets.empty()) sheets.push_back(tarsk::output::first_sheet_boundary(app.job.problem));
        write = [path, solution = std::move(solution), parts = std::move(parts),
                 sheets = std::move(sheets), options] {
            return tarsk::output::write_pdf_report(path, solution, parts, sheets, options);
        };
    }
    start_save(app, format, path, [format, path, write = std::move(write)] {
        const tarsk::Result<void> result = write();
        if (result) return saved(format, path);
        const std::string fmt = kFormats[format].name;
        return save_failed(format, path, fmt + " Failed", result.error_message(),
                           fmt + " export failed: " + result.error_message());
    });
}

void save_export(NestingApp& app, int format, const std::string& path) {
    switch (format) {
        case kNc:
            save_nc(app, path);
            break;
        case kCsv:
            save_csv(app, path);
            break;
        default:
            save_layout_file(app, format, path);
            break;
    }
}

const std::vector<zentra::FileFilter>& format_filters(const Settings& settings, int format) {
    static const std::vector<zentra::FileFilter> kCsvFilters = {{"CSV Files", "*.csv"}};
    static const std::vector<zentra::FileFilter> kDxfFilters = {{"DXF Files", "*.dxf"}};
    static const std::vector<zentra::FileFilter> kPdfFilters = {{"PDF Files", "*.pdf"}};
    // The NC filter names the machine's extension, so it is remade when the machine changes.
    static std::vector<zentra::FileFilter> nc_filters;
    static std::string nc_filters_extension;
    switch (format) {
        case kNc: {
            const std::string ext = nc_extension(settings);
            if (nc_filters.empty() || nc_filters_extension != ext) {
                nc_filters = {{"NC Files", "*" + ext + ";*.nc;*.gcode;*.ngc;*.saf;*.lss;*.tap"}};
                nc_filters_extension = ext;
            }
            return nc_filters;
        }
        case kCsv:
            return kCsvFilters;
        case kDxf:
            return kDxfFilters;
        default:
            return kPdfFilters;
    }
}

}  // namespace

std::string NestingApp::default_output_dir(const std::string& dir) const {
    if (!dir.empty()) return dir;
    return settings.last_import_dir;
}

void NestingApp::open_export_dialog(int format) {
    if (format < 0 || format > 3) return;
    zentra::FileDialogState& dialog = ui.export_state.save_dialogs[format];
    dialog.Reset();
    dialog.open = true;
    const std::string dir = default_output_dir(output_dir(settings, format));
    if (!dir.empty()) dialog.current_dir = dir;
    dialog.filename = default_file_name(settings, format);
}

void NestingApp::poll_nc_program(std::chrono::microseconds wait) {
    ExportState& ex = ui.export_state;
    if (ex.nc_ticket == 0) return;
    auto outcome = nc_worker.take(ex.nc_ticket, wait);
    if (!outcome) return;
    ex.nc_ticket = 0;
    const int shown = ex.export_preview;
    const std::shared_ptr<NcEditorCache> cache = std::move(outcome->editor_cache);
    ex.gcode_ok = apply_nc_outcome(std::move(*outcome));
    ex.export_preview = shown;
    if (ex.gcode_ok && cache) {
        // The editor shows the new text with the token cache and the line index made beside
        // it (the text kept its buffer when it was moved in).
        ex.gcode_editor.line_tokens = std::move(cache->line_tokens);
        ex.gcode_editor.comment_state = std::move(cache->comment_state);
        zentra::adopt_code_line_index(ex.gcode_editor, ex.gcode_text, std::move(cache->line_index));
        ex.gcode_editor.dirty = false;
        ex.gcode_changed = false;
    } else {
        ex.gcode_editor.dirty = true;
    }
    const std::vector<std::string> paths = std::move(ex.nc_save_paths);
    ex.nc_save_paths.clear();
    for (const std::string& path : paths) {
        if (ex.gcode_ok)
            save_text_file(*this, kNc, path, ex.gcode_text);
        else
            notify(NoticeKind::Warning, "No G-code", "Generate G-code first");
    }
}

void NestingApp::poll_saves(std::chrono::microseconds wait) {
    auto& saves = ui.export_state.saves;
    const auto until = std::chrono::steady_clock::now() + wait;
    for (std::size_t i = 0; i < saves.size();) {
        const auto left = std::max(std::chrono::steady_clock::duration::zero(),
                                   until - std::chrono::steady_clock::now());
        if (saves[i].wait_for(left) != std::future_status::ready) {
            ++i;
            continue;
        }
        const SaveOutcome o = saves[i].get();
        saves.erase(saves.begin() + static_cast<std::ptrdiff_t>(i));
        if (o.ok)
            report_saved(*this, o.format, o.path);
        else
            report_failed(*this, o.title, o.message, o.log_text);
    }
}

void NestingApp::drop_waiting_nc_saves(const std::string& why) {
    ExportState& ex = ui.export_state;
    for (const std::string& path : ex.nc_save_paths)
        notify(NoticeKind::Warning, "NC Not Saved", file_name_of(path) + ": " + why);
    ex.nc_save_paths.clear();
}

void NestingApp::clear_export_previews() {
    ExportState& ex = ui.export_state;
    ex.gcode_text.clear();
    ex.csv_text.clear();
    ex.dxf_summary_text.clear();
    ex.pdf_summary_text.clear();
    ex.export_preview = 0;
    // The program being made is of the layout that goes, and so are the saves waiting for it.
    ex.nc_ticket = 0;
    drop_waiting_nc_saves("the layout changed before its program was made");
}

void NestingApp::draw_export_screen(zentra::Context& ctx, float w, float h) {
    auto& dl = ctx.draw_list();
    ExportState& ex = ui.export_state;
    poll_nc_program(std::chrono::microseconds(0));
    const LayoutInfo info = read_layout_info(*this);
    const float p = h - 92.0f;

    if (!info.has_layout) {
        // A save dialog or question left open is for a layout that is gone: kept, it would
        // spring up over the next solve's layout.
        ex.replace_format = -1;
        for (zentra::FileDialogState& dialog : ex.save_dialogs) dialog.open = false;
        const float x = (w - 340.0f) / 2.0f;
        const float y = 68.0f + 0.45f * (h - 92.0f - 180.0f);
        dl.add_rect_filled(zentra::Rect::from_xywh(x, y, 340, 180), ui::kCard, 8);
        dl.add_rect_outline(zentra::Rect::from_xywh(x, y, 340, 180), ui::kBorder, 1, 8);
        dl.add_circle_filled({x + 170, y + 42}, 20, ui::with_alpha(ui::kMuted, 0.15f));
        dl.add_text_centered({x, y + 34}, "EXP", ui::kMuted, 12, 340);
        dl.add_text_centered({x, y + 80}, "No Nesting Result", ui::kPrimary, 16, 340);
        dl.add_text_centered({x, y + 104}, "Run AUTO-NEST first to generate exports",
                             ui::kSecondary, 11, 340);
        ctx.layout().set_cursor(x + 80, y + 132);
        if (zentra::Button(ctx, zentra::make_id("exp_go_ws"), "Go to Workspace", 180, 36,
                           zentra::ButtonVariant::Success)
                .has(zentra::kWidgetClicked))
            ui.screen = 1;
        return;
    }

    ex.export_preview = std::clamp(ex.export_preview, 0, 3);
    if (preview_stale(*this, ex.export_preview, info)) make_preview(*this, ex.export_preview, info);

    // While a dialog or the replace question is up, nothing under it reacts.
    const bool modal = ui::export_modal_open(ex);
    if (!modal && !ui.palette.open && !ui.about_open)
        ctx.set_focus(zentra::make_id(kFormats[ex.export_preview].editor_id));
    // Nor does it take the keyboard focus, which Tab would move behind the dialog.
    const bool was_disabled = ctx.layout().disabled;
    if (modal) ctx.layout().disabled = true;

    dl.add_line({244, 82}, {244, p + 8}, ui::kBorder);

    // --- Format list ----------------------------------------------------------------------
    ctx.layout().set_cursor(16, 82);
    zentra::LabeledSeparator(ctx, zentra::make_id("exp_fmt_hdr"), "EXPORT FORMAT", 204,
                             ui::section_header_style(204));
    const auto& input = ctx.input();
    for (int i = 0; i < 4; ++i) {
        const float y = 110.0f + 80.0f * static_cast<float>(i);
        const bool selected = i == ex.export_preview;
        const auto card = zentra::Rect::from_xywh(16, y, 204, 72);
        dl.add_rect_filled(card, selected ? kSelectedCard : ui::kCard, 6);
        dl.add_rect_outline(card, selected ? ui::with_alpha(kAccent, 0.5f) : ui::kBorder, 1, 6);
        if (selected) dl.add_rect_filled(zentra::Rect::from_xywh(16, y + 2, 3, 68), kAccent, 2);
        dl.add_circle_filled({44, y + 36}, 16, ui::with_alpha(kAccent, selected ? 0.25f : 0.12f));
        const std::string_view icon = kFormats[i].icon;
        const float icon_width = 6.0f * static_cast<float>(icon.size());
        dl.add_text_centered({44 - icon_width / 2 - 2, y + 31}, icon, kAccent, 10, icon_width + 4);
        dl.add_text({68, y + 12}, kFormats[i].title, ui::kPrimary, 12);
        dl.add_text({68, y + 28}, kFormats[i].extension_text, ui::kMuted, 9);
        dl.add_text({68, y + 42}, kFormats[i].description, ui::kMuted, 9);
        const auto m = input.mouse_pos;
        const bool hovered = m.x >= 16 && m.x <= 220 && m.y >= y && m.y <= y + 72;
        if (hovered && !selected && !modal) {
            dl.add_rect_filled(card, ui::with_alpha(ui::kPrimary, 0.03f), 6);
            if (input.mouse_pressed[0]) {
                ex.export_preview = i;
                if (preview_stale(*this, i, info)) make_preview(*this, i, info);
                // The DXF and PDF summaries share one editor: it re-reads the text it shows.
                preview_editor(ex, i).dirty = true;
            }
        }
    }
    // The message names the saved file: it ends inside the column, not under the preview.
    if (!ex.last_export_message.empty())
        ui::add_fitted_text(ctx, {16, 438}, ex.last_export_message, 256.0f - 16.0f - 16.0f,
                            ui::kSecondary, 9);

    // --- Preview --------------------------------------------------------------------------
    const float k = w - 272.0f;
    ctx.layout().set_cursor(256, 82);
    zentra::LabeledSeparator(ctx, zentra::make_id("exp_prev_hdr"), "PREVIEW", k,
                             ui::section_header_style(k));
    const int shown = ex.export_preview;
    if (shown == kNc && info.sheet_count >= 2) {
        const int sheet = nc_sheet(*this, info);
        // A button is at least 60 wide whatever width it is given: the count starts after the
        // "<" as drawn and the ">" after the count, or the count would be written over "<".
        constexpr float kStepWidth = 60.0f;
        ctx.layout().set_cursor(256, 106);
        if (zentra::Button(ctx, zentra::make_id("exp_prev_sh"), "<", kStepWidth, 22,
                           zentra::ButtonVariant::Ghost)
                .has(zentra::kWidgetClicked) &&
            !modal && sheet - 1 >= 0) {
            ui.active_sheet = sheet - 1;
            ui.selected_placement = -1;
            make_preview(*this, kNc, info);
        }
        char text[48];
        std::snprintf(text, sizeof text, "Sheet %d / %zu", nc_sheet(*this, info) + 1,
                      info.sheet_count);
        const float count_x = 256 + kStepWidth + 8;
        dl.add_text({count_x, 112}, text, ui::kSecondary, 9);
        ctx.layout().set_cursor(count_x + ctx.text_cache().measure(text, 9) + 8, 106);
        if (zentra::Button(ctx, zentra::make_id("exp_next_sh"), ">", kStepWidth, 22,
                           zentra::ButtonVariant::Ghost)
                .has(zentra::kWidgetClicked) &&
            !modal && static_cast<std::size_t>(sheet + 1) < info.sheet_count) {
            ui.active_sheet = sheet + 1;
            ui.selected_placement = -1;
            make_preview(*this, kNc, info);
        }
    }

    const std::string save_label = shown == kNc ? "Save " + nc_extension(settings)
                                                : std::string("Save ") + kFormats[shown].name;
    ctx.layout().set_cursor(w - 106, 106);
    if (zentra::Button(ctx, zentra::make_id(kFormats[shown].save_id), save_label, 80, 22,
                       zentra::ButtonVariant::Success)
            .has(zentra::kWidgetClicked) &&
        !modal)
        open_export_dialog(shown);

    zentra::CodeEditorOptions editor;
    editor.width = k;
    editor.height = std::max(80.0f, p - 78.0f);
    editor.font_size = 11;
    editor.read_only = true;
    editor.enabled = !modal;
    editor.highlight_current_line = true;
    editor.line_numbers = shown == kNc || shown == kCsv;
    editor.language = shown == kNc ? &zentra::make_gcode_language() : nullptr;
    if (shown == kNc && ex.gcode_changed) {
        ex.gcode_editor.dirty = true;
        ex.gcode_changed = false;
    }
    ctx.layout().set_cursor(256, 134);
    zentra::CodeEditor(ctx, zentra::make_id(kFormats[shown].editor_id), &preview_text(ex, shown),
                       preview_editor(ex, shown), editor);

    ctx.layout().disabled = was_disabled;

    // --- Save dialogs and the replace question ---------------------------------------------
    for (const int f : {kNc, kDxf, kCsv, kPdf}) {
        zentra::FileDialogState& dialog = ex.save_dialogs[f];
        if (!dialog.open) continue;
        const auto result = zentra::SaveFileDialog(
            ctx, zentra::make_id(kFormats[f].dialog_id), dialog, kFormats[f].dialog_title,
            default_file_name(settings, f), format_filters(settings, f));
        if (!result.confirmed || result.path.empty()) continue;
        if (ui::would_replace(result.path)) {
            ex.replace_format = f;
            ex.replace_path = result.path;
        } else {
            save_export(*this, f, result.path);
        }
    }
    if (ex.replace_format >= 0) {
        const auto answer =
            ui::replace_question(ctx, w, h, ex.replace_path, "exp_replace_no", "exp_replace_ok");
        const bool replace = answer == ui::ReplaceAnswer::Replace;
        const bool keep = answer == ui::ReplaceAnswer::Keep;
        if (replace) {
            const int f = ex.replace_format;
            const std::string path = ex.replace_path;
            ex.replace_format = -1;
            ex.replace_path.clear();
            save_export(*this, f, path);
        } else if (keep) {
            ex.replace_format = -1;
            ex.replace_path.clear();
        }
    }
}

}  // namespace voskel

// The configuration screen's sections "Machine", "Output", "General" and "Support": machine
// and cutting chart with the cutting parameters that follow from them, output folders,
// preferences and version, the event log and the error report.
#include "config_sections.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "platform/open_with_desktop.hpp"
#include "tables.hpp"
#include "ui_colors.hpp"
#include "zentra/core/context.hpp"
#include "zentra/widgets/chooser.hpp"
#include "zentra/widgets/container.hpp"
#include "zentra/widgets/file_dialog.hpp"
#include "zentra/widgets/frame.hpp"
#include "zentra/widgets/label.hpp"
#include "zentra/widgets/list.hpp"
#include "zentra/widgets/picker.hpp"

namespace voskel::config {

using zentra::CardContent;
using zentra::make_id;

namespace {

// The version is spelled out a second time inside the report subject below, so the two literals
// have to be changed together.
constexpr const char* kVersion = "0.6.0";
constexpr const char* kReportSubject = "Velmora2D Error Report - v0.6.0";

// The word and colour of a parameter source.
struct SourceLook {
    const char* word;  // on the chip
    const char* tag;   // in the chart line
    zentra::Color color;
};

// Turns the stored source number into words and a colour for the parameter chips and the chart
// line. Values without a case of their own take the default, so the 0 that a machine change stores
// and the 3 that a hand edit stores both read "Preset".
SourceLook source_look(std::uint8_t source) {
    switch (source) {
        case 1:
            return {"Chart", "CHART", ui::kGreen};
        case 2:
            return {"Interp", "INTERP", ui::kAmber};
        default:
            return {"Preset", "PRESET", ui::kMuted};
    }
}

// Paints straight into the draw list at the given point and leaves the layout cursor alone, so the
// caller has to keep room for the chip itself.
void draw_param_source_chip(zentra::Context& ctx, std::uint8_t source, float x, float y) {
    const SourceLook look = source_look(source);
    // The width is estimated from the letter count, not measured: "Chart" gives 5 * 5.5 + 10 =
    // 37.5 and "Preset" gives 43.
    const float width = static_cast<float>(std::string_view(look.word).size()) * 5.5f + 10.0f;
    // The fill is the text colour at 15 percent opacity, which keeps the word readable on top of
    // it; the clamp holds each channel within 0 to 1.
    const zentra::Color fill{std::clamp(look.color.r, 0.0f, 1.0f),
                             std::clamp(look.color.g, 0.0f, 1.0f),
                             std::clamp(look.color.b, 0.0f, 1.0f), 0.15f};
    auto& dl = ctx.draw_list();
    dl.add_rect_filled(zentra::Rect(x, y, x + width, y + 14.0f), fill, 4.0f);
    dl.add_text({x + 5.0f, y + 1.0f}, look.word, look.color, 8.0f);
}

// A stepper's value became the user's own: a button changed it. The stepper also rounds a value
// set elsewhere (a chart's 1.47 mm kerf shows as 1.5) and reports that as a change, which is
// no edit and leaves the value's source as it was.
bool edited_by_user(const zentra::WidgetResult& result) {
    return result.has(zentra::kWidgetClicked) && result.has(zentra::kWidgetChanged);
}

// The text after the last '/' or '\'; the whole path without one.
std::string file_name_of(const std::string& path) {
    const std::size_t cut = path.find_last_of("/\\");
    // A path that ends in a separator gives an empty string, because substr at the string's own
    // length is allowed.
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// The machine drop-down offers the first 14 machines of the list.
constexpr std::size_t kOfferedMachines = 14;
// Builds the names once, on the first call, and returns the same array from then on. The entries
// are views, so the names in the machine list must stay where they are, and a later change to the
// list would not show up here.
const std::array<std::string_view, kOfferedMachines>& machine_names() {
    static const std::array<std::string_view, kOfferedMachines> names = [] {
        std::array<std::string_view, kOfferedMachines> out{};
        const auto& list = machine_list();
        // A list shorter than the array leaves the remaining slots as empty views instead of
        // reading past its end.
        for (std::size_t i = 0; i < kOfferedMachines && i < list.size(); ++i)
            out[i] = list[i].display_name;
        return out;
    }();
    return names;
}

// Shows the chosen machine and, in the frame where the choice changes, copies that machine's kerf
// and lead length into the settings before the chart is consulted again.
void draw_machine_card(NestingApp& app, zentra::Context& ctx, CardFlow& flow) {
    Settings& s = app.settings;
    CardContent body = begin_card(ctx, flow, "card_machine", "Machine / Post-Processor");
    const float x = body.x;
    const float w = body.width;
    const auto& list = machine_list();
    // A copy: the drop-down would turn the one machine it does not offer into the first.
    int chosen = s.machine_selection;
    ctx.layout().set_cursor(x, body.bottom);
    const bool changed =
        drop_down(app, ctx, "cfg_machine", "Machine", machine_names(), &chosen, w - 80.0f)
            .has(zentra::kWidgetChanged);
    // The setting is written only on a reported change, so an index beyond the offered names
    // survives being drawn.
    if (changed) s.machine_selection = chosen;
    advance_layout_row(body, 26.0f, 4.0f);
    // The stored index may be negative or past the end of the list. In that case the card ends
    // after the drop-down and no cutting values are touched.
    const bool names_entry =
        s.machine_selection >= 0 && static_cast<std::size_t>(s.machine_selection) < list.size();
    if (names_entry) {
        const auto& entry = list[static_cast<std::size_t>(s.machine_selection)];
        const std::string category =
            std::string("[") +
            tarsk::cam::machine_category_name(static_cast<std::uint8_t>(entry.category)) + "]";
        label_at(ctx, x, body.bottom, "cfg_mach_cat", category);
        advance_layout_row(body, 16.0f, 2.0f);
        label_at(ctx, x, body.bottom, "cfg_mach_desc", entry.description);
        advance_layout_row(body, 16.0f, 0.0f);
        // The order matters: the machine's own values go in first with source 0 and the match flag
        // cleared, and apply_chart_parameters runs last, so it works from the new machine's values
        // and not from those of the previous one.
        if (changed) {
            s.kerf_width = static_cast<float>(entry.profile.kerf_width);
            s.lead_clearance = static_cast<float>(entry.profile.lead_in_length);
            s.param_source = 0;
            app.chart.chart_params_valid = false;
            app.apply_chart_parameters();
        }
    }
    end_card(ctx, flow, "card_machine", body);
}

// Lets the user pick material and thickness, then reports what the chart offers for the pair.
// Without a loaded chart the lower part becomes a button that opens the chart dialog.
void draw_material_card(NestingApp& app, zentra::Context& ctx, CardFlow& flow) {
    Settings& s = app.settings;
    auto& dl = ctx.draw_list();
    CardContent body = begin_card(ctx, flow, "card_material", "Material / Cutting Chart");
    const float x = body.x;
    const float w = body.width;
    // One set of options serves both segmented controls, so the two rows keep the same width,
    // height and text size.
    zentra::SegmentedControlOptions seg;
    seg.width = w;
    seg.height = 26.0f;
    seg.font_size = 9.0f;

    label_at(ctx, x, body.bottom, "cfg_mat_lbl", "MATERIAL");
    advance_layout_row(body, 14.0f, 2.0f);
    // The names are listed by hand. If kMaterialCount grew beyond the eight given here, the extra
    // segments would be empty; if it shrank, the initialiser would no longer compile.
    static constexpr std::array<std::string_view, kMaterialCount> kMaterials = {
        kMaterialShortNames[0], kMaterialShortNames[1], kMaterialShortNames[2],
        kMaterialShortNames[3], kMaterialShortNames[4], kMaterialShortNames[5],
        kMaterialShortNames[6], kMaterialShortNames[7]};
    ctx.layout().set_cursor(x, body.bottom);
    // The control writes the new index into the settings itself; the flag just records that the
    // parameters have to be looked up again.
    bool changed = zentra::SegmentedControl(ctx, make_id("cfg_mat_seg"), kMaterials,
                                            &s.material_selection, seg)
                       .changed;
    advance_layout_row(body, 28.0f, 6.0f);

    label_at(ctx, x, body.bottom, "cfg_thk_lbl", "THICKNESS (mm)");
    advance_layout_row(body, 14.0f, 2.0f);
    // The ten labels are listed by hand as well and have to be kept in step with kThicknessCount.
    static constexpr std::array<std::string_view, kThicknessCount> kThicknesses = {
        kThicknessLabels[0], kThicknessLabels[1], kThicknessLabels[2], kThicknessLabels[3],
        kThicknessLabels[4], kThicknessLabels[5], kThicknessLabels[6], kThicknessLabels[7],
        kThicknessLabels[8], kThicknessLabels[9]};
    ctx.layout().set_cursor(x, body.bottom);
    // The |= evaluates its right side in any case, so the thickness control is drawn even when the
    // material has just changed. A short-circuiting || would make it vanish for that frame.
    changed |= zentra::SegmentedControl(ctx, make_id("cfg_thk_seg"), kThicknesses,
                                        &s.thickness_selection, seg)
                   .changed;
    advance_layout_row(body, 28.0f, 4.0f);
    // One call after both controls sees both selections, and because it comes before the chart
    // line below, that line already describes the new combination in this frame.
    if (changed) app.apply_chart_parameters();

    // The provider pointer is dereferenced without a test, so it must be set before this card is
    // drawn, even when no chart has been loaded.
    const ChartProvider& charts = *app.chart.charts;
    if (charts.is_loaded()) {
        // A long file name ends in "..." inside the card instead of running past its edge.
        label_at(ctx, x, body.bottom, "cfg_chart_file",
                 ctx.text_cache().fitted_text("Chart: " + file_name_of(charts.path()), body.width,
                                              ctx.scaled(zentra::kWidgetTextSize)));
        advance_layout_row(body, 16.0f, 2.0f);
        char line[160];
        // The confidence is held as a fraction and printed as a percentage: 0.85 with source 2 and
        // a kerf of 1.47 reads "[INTERP] conf=85%  kerf=1.5". The tag follows the current source,
        // so it changes after a hand edit although the match is still valid.
        if (app.chart.chart_params_valid) {
            const SourceLook look = source_look(s.param_source);
            // snprintf is bounded by the buffer size, so an unexpectedly long line is cut off at
            // 159 characters.
            std::snprintf(line, sizeof line, "[%s] conf=%.0f%%  kerf=%.1f  spacing=%.1f", look.tag,
                          static_cast<double>(app.chart.chart_confidence) * 100.0,
                          static_cast<double>(s.kerf_width), static_cast<double>(s.part_spacing));
            dl.add_text({x, body.bottom}, line, look.color, 9.0f);
        } else {
            dl.add_text({x, body.bottom}, "[PRESET] No chart match for this combo", ui::kMuted,
                        9.0f);
        }
        advance_layout_row(body, 14.0f, 0.0f);
    } else {
        dl.add_text({x, body.bottom}, "No chart database loaded", ui::kMuted, 9.0f);
        advance_layout_row(body, 16.0f, 4.0f);
        ctx.layout().set_cursor(x, body.bottom);
        if (zentra::Button(ctx, make_id("cfg_load_chart"), "Load Chart (.tvx)...", 160.0f, 0.0f,
                           zentra::ButtonVariant::Secondary)
                .has(zentra::kWidgetClicked)) {
            // The button merely prepares and opens the dialog; draw_dialogs shows it while the
            // open flag is set and loads the confirmed file.
            zentra::FileDialogState& dialog = app.config_ui.chart_dialog;
            // Reset comes before the other assignments, so the open flag and start folder set
            // below are not undone by it.
            dialog.Reset();
            dialog.open = true;
            // The dialog starts beside the configured chart, or else in the last import folder.
            // With neither set, the folder stays as Reset left it.
            if (!s.chart_db_path.empty())
                dialog.current_dir = zentra::ParentDirectory(s.chart_db_path);
            else if (!s.last_import_dir.empty())
                dialog.current_dir = s.last_import_dir;
        }
        // The height passed to the button is 0, so its real height is read back after drawing. The
        // row takes at least 26, which also covers a lookup that finds nothing.
        const zentra::WidgetState* button = ctx.find_widget_state(make_id("cfg_load_chart"));
        advance_layout_row(body, std::max(26.0f, button ? button->h : 0.0f), 0.0f);
    }
    end_card(ctx, flow, "card_material", body);
}

// Offers kerf and lead clearance for editing by hand. Both values share the single param_source,
// so editing either one changes the chip beside both.
void draw_cutting_card(NestingApp& app, zentra::Context& ctx, CardFlow& flow) {
    Settings& s = app.settings;
    CardContent body = begin_card(ctx, flow, "card_cut", "Cutting Parameters");
    const float x = body.x;
    zentra::InfoIconOptions tip;
    tip.size = 16.0f;
    tip.max_tooltip_width = 240.0f;

    float y = body.bottom;
    label_at(ctx, x, y, "cfg_kerf_lbl", "Kerf Width (mm)");
    // The label's measured end pushes the icon to the right when the text needs more than 115.
    // With an end at 140 the icon sits at 140, the chip at 155 and the stepper at 220.
    const float kerf_tip = std::max(115.0f, label_end(ctx, "cfg_kerf_lbl"));
    ctx.layout().set_cursor(x + kerf_tip, y + 2.0f);
    zentra::InfoIcon(ctx, make_id("cfg_kerf_tip"),
                     "Laser/plasma cut width. Offsets contours so the cut center-line produces "
                     "correct part dimensions.",
                     tip);
    // This chip is drawn before the kerf stepper below it runs, so an edit shows here one frame
    // later, while the lead row further down already picks it up in the same frame.
    draw_param_source_chip(ctx, s.param_source, x + kerf_tip + 15.0f, y);
    // The chip starts 15 after the icon and is at most 43 wide, so it ends at 58 and leaves a gap
    // of 22 before a stepper placed 80 after the icon. The minimum of 210 lines up the steppers of
    // both rows.
    ctx.layout().set_cursor(x + std::max(210.0f, kerf_tip + 80.0f), y);
    // The stepper stores the number in the settings itself; what remains to be done here is to
    // mark the source as edited by hand.
    if (edited_by_user(zentra::NumberStepper(ctx, make_id("cfg_kerf"), &s.kerf_width, 0.1f, 0.0f,
                                             10.0f, 1, 160.0f)))
        s.param_source = 3;
    advance_layout_row(body, 26.0f, 4.0f);

    y = body.bottom;
    label_at(ctx, x, y, "cfg_lead_lbl", "Lead Clearance (mm)");
    // At the minimum of 127 the stepper lands at 127 + 83 = 210, the same column as in the kerf
    // row; a wider label moves this row alone.
    const float lead_tip = std::max(127.0f, label_end(ctx, "cfg_lead_lbl"));
    ctx.layout().set_cursor(x + lead_tip, y + 2.0f);
    zentra::InfoIcon(ctx, make_id("cfg_lead_tip"),
                     "Space around lead-in/out pierce points. Prevents lead geometry from "
                     "overlapping adjacent parts.",
                     tip);
    draw_param_source_chip(ctx, s.param_source, x + lead_tip + 18.0f, y);
    ctx.layout().set_cursor(x + std::max(210.0f, lead_tip + 83.0f), y);
    if (edited_by_user(zentra::NumberStepper(ctx, make_id("cfg_lead"), &s.lead_clearance, 0.5f,
                                             0.0f, 20.0f, 1, 160.0f)))
        s.param_source = 3;
    advance_layout_row(body, 26.0f, 0.0f);
    end_card(ctx, flow, "card_cut", body);
}

// Draws the label and the shortened path of one row and moves the body down by 30. It draws no
// button, so a caller that places one on the same row must save body.bottom beforehand.
void draw_output_folder_row(zentra::Context& ctx, CardContent& body, std::string_view label,
                            const std::string& folder, const std::string& fallback) {
    auto& dl = ctx.draw_list();
    dl.add_text({body.x, body.bottom}, label, ui::kPrimary, 10.0f);
    const FolderText shown = folder_display_text(folder, fallback, body.width);
    dl.add_text({body.x + 100.0f, body.bottom + 2.0f}, shown.text,
                shown.muted ? ui::kMuted : ui::kSecondary, 9.0f);
    body.bottom += 30.0f;
    // The height is recomputed from the new bottom, because this function changes the body
    // directly and the two fields have to agree when the card is closed.
    body.height = body.bottom - body.y;
}

}  // namespace

// --- Text builders ----------------------------------------------------------------------

std::string percent_encode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // The worst case turns each byte into three characters, so this reservation is enough and the
    // string does not have to grow in the loop.
    out.reserve(text.size() * 3);
    for (const char ch : text) {
        // Where char is signed, bytes from 0x80 up are negative and would index outside kHex after
        // the shift. Made unsigned, the two UTF-8 bytes of an e with acute accent become "%C3%A9".
        const auto c = static_cast<unsigned char>(ch);
        // The ASCII ranges are written out so that the result does not depend on the locale, as
        // isalnum would. A space becomes "%20" and a newline "%0A".
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                                c == '~';
        if (unreserved) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

// Picks the folder itself, the fallback in muted style, or a fixed text, and shortens a path from
// the left so that its last and most telling part stays visible.
FolderText folder_display_text(const std::string& folder, const std::string& fallback,
                               float body_width) {
    // The 180 covers the 100 before the path and 80 at the right for the Browse button; each
    // character is taken as 6 wide. A body width of 480 leaves room for 50 characters.
    const int m = static_cast<int>((body_width - 180.0f) / 6.0f);
    FolderText shown;
    if (!folder.empty()) {
        shown.text = folder;
    } else if (!fallback.empty()) {
        shown.text = fallback;
        shown.muted = true;
    } else {
        // This early return bypasses the shortening, so the fixed text is shown whole at whatever
        // width.
        return {"(OS default)", true};
    }
    // The length counts bytes, not letters, so a path with accented letters is shortened somewhat
    // earlier than its visible width requires.
    const auto length = static_cast<int>(shown.text.size());
    // With room for 50 and a path of 60 bytes, the tail starts at 60 - 47 = 13, and the ellipsis
    // plus 47 bytes gives exactly 50. With room for 3 the tail is empty.
    if (m >= 3 && length > m) {
        // The tail starts at a whole letter: a cut inside one of a folder name's accented
        // letters would show a broken glyph after the ellipsis.
        auto from = static_cast<std::size_t>(length - (m - 3));
        // UTF-8 continuation bytes have 10 as their top two bits. Skipping forward over them can
        // only shorten the tail, so the text still fits, and the size test stops the loop at the
        // end of the string.
        while (from < shown.text.size() &&
               (static_cast<unsigned char>(shown.text[from]) & 0xC0) == 0x80)
            ++from;
        shown.text = "..." + shown.text.substr(from);
    } else if (m >= 0 && m < 3 && length > m) {
        // Too narrow for an ellipsis and a tail: the ellipsis alone says there is more.
        shown.text = "...";
    }
    return shown;
}

// Writes one line per entry, starting at the front of the log, such as "[time] ERROR [Support]
// message". The report calls the entries it drops older, which relies on the newest entry being at
// the front.
std::string event_log_text(const std::deque<EventLogEntry>& log, std::size_t max_entries) {
    if (log.empty()) return "(no events)\n";
    // A limit of 0 means the whole log, not an empty text, so a caller that wants no entries must
    // not call this function with 0.
    const std::size_t count = max_entries == 0 ? log.size() : std::min(max_entries, log.size());
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        const EventLogEntry& e = log[i];
        out += "[" + e.time + "] " + e.level + " [" + e.source + "] " + e.message + "\n";
    }
    return out;
}

// Builds a mailto link whose encoded length should stay within kMaxReportLinkBytes. It starts with
// as many events as the report may hold and rebuilds the body with one fewer until the link fits.
std::string error_report_link(const std::string& address, const std::deque<EventLogEntry>& log,
                              std::string_view build_date) {
    const std::string head = std::string("--- Velmora2D Error Report ---\n") +
                             "Version: " + kVersion + "\n" + "Build: " + std::string(build_date) +
                             "\n" + "\n--- Recent Events ---\n";
    // Address and subject do not depend on the number of events, so this part is encoded once,
    // outside the loop.
    const std::string prefix =
        "mailto:" + address + "?subject=" + percent_encode(kReportSubject) + "&body=";
    std::size_t events = std::min(kMaxReportEvents, log.size());
    for (;;) {
        std::string body = head;
        if (log.empty()) {
            body += "(no events)\n";
        } else {
            // The guard is needed because event_log_text reads 0 as no limit and would put the
            // whole log back into the body.
            if (events > 0) body += event_log_text(log, events);
            // Counts what was dropped to make the link fit: with five events allowed and present
            // and three kept, the body says that two were left out. Entries beyond
            // kMaxReportEvents are not part of this number.
            const std::size_t left_out = std::min(kMaxReportEvents, log.size()) - events;
            if (left_out > 0) body += "(" + std::to_string(left_out) + " older events left out)\n";
        }
        std::string link = prefix + percent_encode(body);
        // The size is tested after encoding, since escapes can triple a text. Returning at zero
        // events, even if the link is still too long, ends the loop and keeps the unsigned counter
        // from wrapping round.
        if (link.size() <= kMaxReportLinkBytes || events == 0) return link;
        --events;
    }
}

// --- Sections ---------------------------------------------------------------------------

void draw_machine_section(NestingApp& app, zentra::Context& ctx, CardFlow& flow) {
    // The cards run in this order because each works on the shared settings at once: a new machine
    // or material is already reflected in the cutting steppers drawn after it in the same frame.
    draw_machine_card(app, ctx, flow);
    draw_material_card(app, ctx, flow);
    draw_cutting_card(app, ctx, flow);
}

namespace {

// The output-folder rows: the setting each one shows and the folder dialog that picks it.
struct FolderRow {
    const char* label;
    // Points into the application's settings, as the dialog pointer does into its screen state.
    // The row owns neither, so it must not outlive the application object.
    std::string* setting;
    const char* button_id;
    zentra::FileDialogState* dialog;
    const char* dialog_id;
    const char* title;
};

// Both the output card and draw_dialogs walk this table, so a button and the dialog it opens
// cannot refer to different settings. A new folder also needs a larger array size here and in
// draw_output_section.
std::array<FolderRow, 5> folder_rows(NestingApp& app) {
    Settings& s = app.settings;
    ConfigState& c = app.config_ui;
    return {{
        {"NC Output", &s.output_dir_nc, "cfg_od_nc", &c.output_dir_nc_dialog, "dlg_od_nc",
         "Select NC Output Folder"},
        {"DXF Output", &s.output_dir_dxf, "cfg_od_dxf", &c.output_dir_dxf_dialog, "dlg_od_dxf",
         "Select DXF Output Folder"},
        {"PDF Output", &s.output_dir_pdf, "cfg_od_pdf", &c.output_dir_pdf_dialog, "dlg_od_pdf",
         "Select PDF Output Folder"},
        {"CSV Output", &s.output_dir_csv, "cfg_od_csv", &c.output_dir_csv_dialog, "dlg_od_csv",
         "Select CSV Output Folder"},
        {"Logs", &s.output_dir_logs, "cfg_od_logs", &c.output_dir_logs_dialog, "dlg_od_logs",
         "Select Logs Folder"},
    }};
}

}  // namespace

// The dialogs are named one by one, since folder_rows needs a modifiable application. A dialog
// added to that table has to be added here too, or it would not be reported as open.
bool dialog_open(const NestingApp& app) {
    const ConfigState& c = app.config_ui;
    return c.chart_dialog.open || c.output_dir_nc_dialog.open || c.output_dir_dxf_dialog.open ||
           c.output_dir_pdf_dialog.open || c.output_dir_csv_dialog.open ||
           c.output_dir_logs_dialog.open;
}

// Draws whichever dialogs have their open flag set and applies what the user confirms. The buttons
// that set the flags are in the material and output cards.
void draw_dialogs(NestingApp& app, zentra::Context& ctx) {
    zentra::FileDialogState& dialog = app.config_ui.chart_dialog;
    if (dialog.open) {
        zentra::FileDialogOptions options;
        options.mode = zentra::FileDialogMode::Open;
        options.title = "Load Cutting Chart";
        options.initial_dir = dialog.current_dir;
        options.filters = {{"Cutting charts (*.tvx)", "*.tvx"}, zentra::FileFilter::AllFiles};
        const zentra::FileDialogResult result =
            zentra::FileDialog(ctx, make_id("dlg_chart"), dialog, options);
        // load_chart reports success and failure itself.
        if (result.confirmed && !result.path.empty()) app.load_chart(result.path);
    }
    // The array returned here lives until the loop ends, and its pointers lead into the
    // application, so writing through them changes the real settings.
    for (const FolderRow& row : folder_rows(app)) {
        if (!row.dialog->open) continue;
        const zentra::FileDialogResult result =
            zentra::FolderDialog(ctx, make_id(row.dialog_id), *row.dialog, row.title);
        // The setting changes only on a confirmed, non-empty choice; a cancelled dialog leaves the
        // earlier folder in place.
        if (result.confirmed && !result.path.empty()) *row.setting = result.path;
    }
}

// Shows the folder rows with their Browse buttons and a button that clears them together. A
// cleared setting makes its row show the last import folder, or the OS default text if there is
// none.
void draw_output_section(NestingApp& app, zentra::Context& ctx, CardFlow& flow) {
    Settings& s = app.settings;
    const std::array<FolderRow, 5> rows = folder_rows(app);
    CardContent body = begin_card(ctx, flow, "card_output", "Output Folders");
    const float x = body.x;
    const float w = body.width;
    for (const FolderRow& row : rows) {
        // Saved before the row is drawn, because draw_output_folder_row moves body.bottom down and
        // the Browse button belongs beside the text of this row.
        const float top = body.bottom;
        draw_output_folder_row(ctx, body, row.label, *row.setting, s.last_import_dir);
        ctx.layout().set_cursor(x + w - 70.0f, top + 2.0f);
        if (zentra::Button(ctx, make_id(row.button_id), "Browse...", 68.0f, 22.0f,
                           zentra::ButtonVariant::Ghost)
                .has(zentra::kWidgetClicked)) {
            row.dialog->Reset();
            row.dialog->open = true;
            // The dialog opens in the folder that the row displays: the setting first, then the
            // last import folder. With neither set, it keeps the start folder that Reset left.
            if (!row.setting->empty())
                row.dialog->current_dir = *row.setting;
            else if (!s.last_import_dir.empty())
                row.dialog->current_dir = s.last_import_dir;
        }
    }
    advance_layout_row(body, 4.0f, 0.0f);
    ctx.layout().set_cursor(x, body.bottom);
    // The rows above have already been drawn with the old paths, so the fallback texts appear in
    // the next frame.
    if (zentra::Button(ctx, make_id("cfg_od_reset"), "Reset All", 100.0f, 24.0f,
                       zentra::ButtonVariant::Warning)
            .has(zentra::kWidgetClicked))
        for (const FolderRow& row : rows) row.setting->clear();
    ctx.draw_list().add_text({x + 110.0f, body.bottom - 18.0f},
                             "Clear all \xE2\x80\x94 fall back to import directory", ui::kMuted,
                             8.0f);
    advance_layout_row(body, 28.0f, 0.0f);
    end_card(ctx, flow, "card_output", body);
}

void draw_general_section(NestingApp& app, zentra::Context& ctx, CardFlow& flow) {
    Settings& s = app.settings;
    CardContent body = begin_card(ctx, flow, "card_prefs", "Preferences");
    zentra::ToggleOptions splash = app_toggle_options(ctx);
    splash.track_on = ctx.style().colors.success;
    toggle_row(ctx, body, "cfg_splash", "Show splash screen on startup", &s.show_splash, 24.0f,
               6.0f, &splash);
    ctx.layout().set_cursor(body.x, body.bottom);
    if (zentra::Button(ctx, make_id("cfg_demo"), "Load Demo Data", 160.0f, 0.0f,
                       zentra::ButtonVariant::Ghost)
            .has(zentra::kWidgetClicked)) {
        // The data is loaded before the screen number changes. The rest of this section is still
        // drawn in the current frame, as nothing returns early.
        app.load_demo_data();
        app.ui.screen = 1;
    }
    ctx.draw_list().add_text({body.x + 170.0f, body.bottom + 4.0f},
                             "Loads 6 sample parts for testing", ui::kMuted, 8.0f);
    // The button sizes itself to its label: the row is at least as tall as the button.
    const zentra::WidgetState* demo = ctx.find_widget_state(make_id("cfg_demo"));
    advance_layout_row(body, std::max(24.0f, demo ? demo->h : 0.0f), 0.0f);
    end_card(ctx, flow, "card_prefs", body);

    CardContent about = begin_card(ctx, flow, "card_version", "About");
    // __DATE__ is the day on which this source file was compiled, so an incremental build that
    // leaves the file alone keeps the earlier date.
    const zentra::DescriptionItem items[] = {
        {"Version", kVersion}, {"Engine", "Tarsk2D"}, {"Build", __DATE__}};
    zentra::DescriptionListOptions list;
    list.width = about.width;
    list.font_size = 10.0f;
    list.row_padding = 4.0f;
    list.striped = false;
    ctx.layout().set_cursor(about.x, about.bottom);
    const zentra::Rect rect = zentra::DescriptionList(ctx, make_id("cfg_about_dl"), items, list);
    // The list works out its own height, so the body takes its bottom from the returned rectangle
    // instead of from a fixed row height, and the height is brought into line with it.
    about.bottom = rect.max_y;
    about.height = about.bottom - about.y;
    end_card(ctx, flow, "card_version", about);
}

namespace {

// The view height the event feed starting at `top` may take: what follows it (the end of its
// card, the Report Issue card and the action row, as laid out last frame) stays above the
// status bar, and at least two rows show. Unlimited before that layout is known.
float feed_view_height(zentra::Context& ctx, const CardFlow& flow, float top) {
    const zentra::WidgetState* log_card = ctx.find_widget_state(make_id("card_log"));
    const zentra::WidgetState* apply = ctx.find_widget_state(make_id("cfg_apply"));
    // The largest float makes the caller's min choose the full height of the rows, so nothing
    // scrolls until both widgets have been laid out once.
    if (log_card == nullptr || apply == nullptr) return std::numeric_limits<float>::max();
    const float padding = flow.options.padding * ctx.ui_scale().factor();
    // The distance from the end of the log card to the end of the Apply button stays the same when
    // the feed grows or shrinks, as both move together. Using last frame's positions therefore
    // does not make the height swing from frame to frame.
    const float below = (apply->y + apply->h) - (log_card->y + log_card->h) + padding;
    const float bottom = ctx.display_size().y - ui::kStatusBarHeight - 8.0f;
    // The minimum of 124 is two feed rows of 62. For example, a bottom of 860, 252 below the feed
    // and a top of 150 leave 458 for the view.
    return std::max(124.0f, bottom - below - top);
}

}  // namespace

// Shows the recorded events in a feed that scrolls when space is short, then the buttons to copy,
// clear or mail them. The feed uses one copy of the log, while the buttons fetch the log afresh
// when clicked.
void draw_support_section(NestingApp& app, zentra::Context& ctx, CardFlow& flow) {
    auto& dl = ctx.draw_list();
    // One copy per frame; the solve thread appends under the log's own lock meanwhile.
    const std::deque<EventLogEntry> log = app.solve.event_log();

    CardContent body = begin_card(ctx, flow, "card_log", "Event Log");
    if (log.empty()) {
        dl.add_text({body.x, body.bottom}, "No events recorded", ui::kMuted, 10.0f);
        advance_layout_row(body, 20.0f, 0.0f);
    } else {
        std::vector<zentra::ActivityItem> items;
        items.reserve(log.size());
        for (const EventLogEntry& e : log) {
            zentra::ActivityItem item;
            item.title = e.message;
            item.detail = e.source;
            item.time = e.time;
            // Levels are compared as exact text; whatever is neither "ERROR" nor "WARN" gets the
            // "I" look.
            if (e.level == "ERROR") {
                item.avatar_text = "E";
                item.level = 3;
                item.avatar_color = {0.9f, 0.35f, 0.3f, 1.0f};
            } else if (e.level == "WARN") {
                item.avatar_text = "W";
                item.level = 4;
                item.avatar_color = {0.8f, 0.65f, 0.2f, 1.0f};
            } else {
                item.avatar_text = "I";
                item.level = 5;
                item.avatar_color = {0.5f, 0.5f, 0.55f, 1.0f};
            }
            items.push_back(item);
        }
        zentra::ActivityFeedOptions feed;
        feed.width = body.width;
        feed.show_timeline = true;
        feed.show_avatar = true;
        // The height sum below stops at the same 20 items, so the two numbers have to be changed
        // together or the scroll range no longer matches the feed.
        feed.max_items = 20;
        // The feed scrolls where its rows would push the Report Issue card and the action row
        // under it off the window: a long log keeps Clear Log and Apply & Re-Nest in reach.
        float rows = 0.0f;
        for (std::size_t i = 0; i < items.size() && i < 20; ++i)
            rows += items[i].detail.empty() ? 52.0f : 62.0f;  // a feed row with an avatar
        // Three entries of which one has no source need 62 + 62 + 52 = 176. The view takes that
        // height if it fits, and otherwise what feed_view_height allows.
        const float view = std::min(rows, feed_view_height(ctx, flow, body.bottom));
        ctx.layout().set_cursor(body.x, body.bottom);
        // The scroll position lives in the screen state, not in this function, so it lasts from
        // one frame to the next.
        const zentra::ScrollAreaResult area = zentra::ScrollView(
            ctx, make_id("log_scroll"), &app.config_ui.event_log_scroll, rows, body.width, view);
        if (view < rows) feed.width = body.width - 12.0f;  // clear of the scroll bar
        ctx.layout().set_cursor(area.content_origin.x, area.content_origin.y);
        zentra::ActivityFeed(ctx, make_id("log_feed"), items, feed);
        // Closes the area that ScrollView opened. The feed has to be drawn before this call, and
        // the card's remaining content after it.
        ctx.end_child();
        // The card grows by the visible height, not by the full height of the rows, which is what
        // keeps the cards below within the window.
        body.bottom += view;
        body.height = body.bottom - body.y;
    }
    end_card(ctx, flow, "card_log", body);

    CardContent report = begin_card(ctx, flow, "card_report", "Report Issue");
    const float x = report.x;
    ctx.layout().set_cursor(x, report.bottom);
    if (zentra::Button(ctx, make_id("log_copy"), "Copy Log", 100.0f, 26.0f,
                       zentra::ButtonVariant::Ghost)
            .has(zentra::kWidgetClicked)) {
        auto& input = ctx.input();
        // The clipboard handler may be unset, so it is tested before the call, and the user is
        // told when nothing could be copied.
        if (input.set_clipboard) {
            // Reads the log again instead of using the frame's copy, so events recorded since the
            // start of the frame are included; without a limit the whole log is copied.
            input.set_clipboard(event_log_text(app.solve.event_log()));
            app.notify(NoticeKind::Success, "Copied", "Log copied to clipboard");
        } else {
            app.notify(NoticeKind::Warning, "Nothing Copied", "No clipboard is available");
        }
    }
    ctx.layout().set_cursor(x + 110.0f, report.bottom);
    // The feed above was drawn from the copy made earlier, so it still shows the old entries in
    // this frame and empties in the next.
    if (zentra::Button(ctx, make_id("log_clear"), "Clear Log", 100.0f, 26.0f,
                       zentra::ButtonVariant::Ghost)
            .has(zentra::kWidgetClicked))
        app.solve.clear_event_log();
    advance_layout_row(report, 32.0f, 8.0f);

    const std::string& address = app.config_ui.support_address;
    const bool can_mail = !address.empty();
    ctx.layout().set_cursor(x, report.bottom);
    // The disabled flag belongs to the layout as a whole. It is saved and put back after the
    // button, so the widgets that follow are not greyed out and a flag set by the caller stays in
    // force.
    const bool was_disabled = ctx.layout().disabled;
    if (!can_mail) ctx.layout().disabled = true;
    const bool email = zentra::Button(ctx, make_id("log_email"), "Email Report", 140.0f, 30.0f,
                                      zentra::ButtonVariant::Primary)
                           .has(zentra::kWidgetClicked);
    ctx.layout().disabled = was_disabled;
    if (email && can_mail) {
        const std::string link = error_report_link(address, app.solve.event_log(), __DATE__);
        // A handler set on the application takes the place of the desktop call. Both give back an
        // error text, and an empty one means that the link was opened.
        const std::string error =
            app.open_link ? app.open_link(link) : platform::open_with_desktop(link);
        if (!error.empty()) {
            auto& input = ctx.input();
            // If no mail program opens, the finished link goes to the clipboard so that the report
            // is not lost. Without a clipboard the notice gives the error text instead.
            const bool copied = static_cast<bool>(input.set_clipboard);
            if (copied) input.set_clipboard(link);
            // This entry is recorded after the link was built, so the report on the clipboard does
            // not contain it.
            app.log_event("Support", "ERROR", "Cannot open the mail program: " + error);
            app.notify(NoticeKind::Error, "Email Failed",
                       copied ? "No mail program opened; the report link is on the clipboard"
                              : "No mail program opened: " + error);
        }
    }
    advance_layout_row(report, 34.0f, 4.0f);
    dl.add_text({x, report.bottom},
                can_mail ? "Opens your default email client with diagnostic info"
                         : "No support address is configured in this build",
                ui::kMuted, 8.0f);
    advance_layout_row(report, 14.0f, 0.0f);
    end_card(ctx, flow, "card_report", report);
}

}  // namespace voskel::config

// Pieces shared by the configuration screen's frame and its sections: the card flow, the row
// helpers, and the text builders of the output-folder rows, the log copy and the error report.
#pragma once

#include <array>
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

#include "nesting_app.hpp"
#include "panel_style.hpp"
#include "zentra/widgets/button.hpp"
#include "zentra/widgets/chooser.hpp"
#include "zentra/widgets/container.hpp"

namespace voskel::config {

// Where the cards of one section go: each card starts 14 px below the previous one.
struct CardFlow {
    float x0 = 0.0f;
    zentra::CardOptions options;
    float next_y = 82.0f;       // top of the next card
    float last_bottom = 82.0f;  // bottom of the last card drawn
};

// A drop-down of the screen. One whose list was open when the frame began has this frame's
// pointer and keys to itself: the widgets drawn after it (some of them under the list) do not
// see them until the screen is drawn, or choosing an entry would also press the segment or the
// button beneath it.
template <std::size_t N>
zentra::WidgetResult drop_down(NestingApp& app, zentra::Context& ctx, const char* id,
                               std::string_view label, const std::array<std::string_view, N>& items,
                               int* selected, float width) {
    const zentra::WidgetId wid = zentra::make_id(id);
    const zentra::WidgetState* state = ctx.find_widget_state(ctx.resolve_id(wid));
    const bool was_open = state != nullptr && state->open;
    const zentra::WidgetResult r = zentra::ComboBox(ctx, wid, label, items, selected, width);
    if (was_open && !app.config_ui.held_input) app.config_ui.held_input = ui::withhold_input(ctx);
    return r;
}

// Ends a row of a card body: the body grows by height + gap.
void advance_layout_row(zentra::CardContent& body, float height, float gap);
// The toggle look every screen of the program uses.
zentra::ToggleOptions app_toggle_options(zentra::Context& ctx);

// Places the layout cursor at the next card's top-left and draws its header.
zentra::CardContent begin_card(zentra::Context& ctx, CardFlow& flow, const char* id,
                               std::string_view title);
// Draws the card's frame around the body and moves the flow below it.
void end_card(zentra::Context& ctx, CardFlow& flow, const char* id,
              const zentra::CardContent& body);
// A label at (x, y) with the layout cursor set there first.
void label_at(zentra::Context& ctx, float x, float y, const char* id, std::string_view text);
// How far right of its left edge the label drawn with this id this frame ends, plus a gap;
// 0 before it is drawn.
float label_end(zentra::Context& ctx, const char* label_id);
// Offset from a button's left edge to the one right of it: the given pitch, or more when the
// button drawn with left_id this frame is wider than the pitch less the gap.
float button_pitch(zentra::Context& ctx, const char* left_id, float pitch, float gap);
// A toggle row bound to *value; true when it flipped this frame.
bool toggle_row(zentra::Context& ctx, zentra::CardContent& body, const char* id,
                std::string_view label, bool* value, float height = 22.0f, float gap = 4.0f,
                const zentra::ToggleOptions* options = nullptr);

// The sections 2 to 5 (machine, output, general, support).
void draw_machine_section(NestingApp& app, zentra::Context& ctx, CardFlow& flow);
void draw_output_section(NestingApp& app, zentra::Context& ctx, CardFlow& flow);
void draw_general_section(NestingApp& app, zentra::Context& ctx, CardFlow& flow);
void draw_support_section(NestingApp& app, zentra::Context& ctx, CardFlow& flow);

// The screen's file and folder dialogs (the chart file, the output folders): whether one is
// open, and drawing the open ones over the screen.
bool dialog_open(const NestingApp& app);
void draw_dialogs(NestingApp& app, zentra::Context& ctx);

// RFC 3986 percent-encoding: unreserved bytes stay, a space is "%20", every other byte "%XX".
std::string percent_encode(std::string_view text);

// What an output-folder row shows for a body `body_width` px wide.
struct FolderText {
    std::string text;
    bool muted = false;  // a fallback or "(OS default)" rather than the folder itself
};
FolderText folder_display_text(const std::string& folder, const std::string& fallback,
                               float body_width);

// "[time] LEVEL [Source] message\n" per entry, newest first, at most `max_entries` of them
// (0: all); "(no events)\n" for an empty log.
std::string event_log_text(const std::deque<EventLogEntry>& log, std::size_t max_entries = 0);

// The mailto link of an error report. Never longer than kMaxReportLinkBytes: when the full
// report would be, the oldest events are left out (and at worst the whole event list), so that
// mail programs and desktops that truncate long links still get a well-formed one.
inline constexpr std::size_t kMaxReportLinkBytes = 2000;
inline constexpr std::size_t kMaxReportEvents = 20;
std::string error_report_link(const std::string& address, const std::deque<EventLogEntry>& log,
                              std::string_view build_date);

}  // namespace voskel::config

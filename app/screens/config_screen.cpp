// The configuration screen: a sidebar of six sections and, right of it, the cards of the
// selected one with the "Apply & Re-Nest" and "Save Settings" buttons below. This file holds
// the frame, the card helpers and the "Sheet" and "Nesting" sections; the others are in
// config_sections.cpp.
#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "config_sections.hpp"
#include "tables.hpp"
#include "ui_colors.hpp"
#include "zentra/core/context.hpp"
#include "zentra/widgets/chooser.hpp"
#include "zentra/widgets/label.hpp"
#include "zentra/widgets/picker.hpp"

namespace voskel {

namespace config {

using zentra::CardContent;
using zentra::make_id;

// Records a row that the caller has placed by hand at body.bottom. The cards' rows set the cursor
// themselves, so a row that skips this call is drawn over by the next one and is missing from the
// card's height. With y 100 and bottom 130, a row of 26 with a gap of 4 gives bottom 160 and
// height 60.
void advance_layout_row(CardContent& body, float height, float gap) {
    body.bottom += height + gap;
    body.height = body.bottom - body.y;
}

// Built anew on each call, so the colours follow the context's current style. The values are
// positional and must keep the member order of ToggleOptions.
zentra::ToggleOptions app_toggle_options(zentra::Context& ctx) {
    const zentra::ThemeColors& c = ctx.style().colors;
    return zentra::ToggleOptions{44.0f,
                                 24.0f,
                                 2.0f,
                                 8.0f,
                                 true,
                                 "ON",
                                 "OFF",
                                 false,
                                 1,
                                 c.button_bg,
                                 c.success,
                                 c.text_primary,
                                 zentra::Color{0.0f, 0.0f, 0.0f, 0.25f},
                                 c.text_secondary,
                                 c.text_disabled};
}

// Opens a card at flow.next_y and returns its content area, which the rows then extend through
// advance_layout_row. end_card must follow with the same id and the extended body, since it draws
// the card from them.
CardContent begin_card(zentra::Context& ctx, CardFlow& flow, const char* id,
                       std::string_view title) {
    ctx.layout().set_cursor(flow.x0, flow.next_y);
    return zentra::CardHeader(ctx, make_id(id), title, "", flow.options);
}

// Closes the card and moves the flow on. A card ending at y 300 puts the next one at 314, while
// last_bottom keeps the bare 300 for the buttons that draw_config_screen places under the last
// card.
void end_card(zentra::Context& ctx, CardFlow& flow, const char* id, const CardContent& body) {
    const zentra::CardResult card = zentra::Card(ctx, make_id(id), body, flow.options);
    flow.last_bottom = card.card.max_y;
    flow.next_y = card.card.max_y + 14.0f;
}

// The id matters beyond the label itself: label_end looks up the drawn width under it.
void label_at(zentra::Context& ctx, float x, float y, const char* id, std::string_view text) {
    ctx.layout().set_cursor(x, y);
    zentra::Label(ctx, make_id(id), text);
}

// Draws one toggle bound to *value and returns whether the widget reported a change in this frame.
// A null `options` selects the look of app_toggle_options. As with the other rows, the card is
// extended here, so callers just list their rows in order.
bool toggle_row(zentra::Context& ctx, CardContent& body, const char* id, std::string_view label,
                bool* value, float height, float gap, const zentra::ToggleOptions* options) {
    ctx.layout().set_cursor(body.x, body.bottom);
    const zentra::ToggleOptions own = app_toggle_options(ctx);
    const bool flipped =
        zentra::Toggle(ctx, make_id(id), label, value, true, options ? *options : own)
            .has(zentra::kWidgetChanged);
    advance_layout_row(body, height, gap);
    return flipped;
}

namespace {

// One label row with a stepper in column 150 (and an optional information marker).
struct StepperRow {
    const char* label_id;
    const char* label;
    const char* stepper_id;
    float step;
    float min;
    float max;
    int decimals;
    // The three tip members go together: without `tip` no marker is drawn, and tip_id and tip_dx
    // are not read.
    const char* tip_id = nullptr;
    // Preferred distance of the marker from the label's left edge. stepper_row caps it at 130 (150
    // - 16 - 4) and goes beyond that for a label that is longer.
    float tip_dx = 0.0f;
    const char* tip = nullptr;
};

}  // namespace

// Returns the distance from the left edge of one button to that of its right neighbour. With a
// pitch of 196 and a gap of 16, a left button 180 wide gives 196 and one 270 wide gives 286. Draw
// the left button first, so that its state exists; without a state the plain pitch is used.
float button_pitch(zentra::Context& ctx, const char* left_id, float pitch, float gap) {
    // Buttons grow with the UI scale while the pitch between a pair of them is fixed: above
    // full scale the left one ran under its neighbour, which hid the end of its label.
    const zentra::WidgetState* left = ctx.find_widget_state(make_id(left_id));
    return left ? std::max(pitch, left->w + gap) : pitch;
}

// Call it after label_at with the same id. A label without a state gives 0, which leaves the
// marker at its preferred place.
float label_end(zentra::Context& ctx, const char* label_id) {
    // The label's width as drawn this frame: fonts and scales differ from the layout's
    // nominal sizes, and a marker must not sit on the text.
    const zentra::WidgetState* label = ctx.find_widget_state(make_id(label_id));
    return label ? label->w + 4.0f : 0.0f;
}

namespace {

// Draws label, optional marker and stepper on one line, in that order, because each needs the
// measured end of the one before. Returns whether the stepper reported a change of *value, and
// extends the card by one row.
bool stepper_row(zentra::Context& ctx, CardContent& body, const StepperRow& row, float* value,
                 float height = 26.0f, float gap = 4.0f) {
    const float x = body.x;
    const float y = body.bottom;
    label_at(ctx, x, y, row.label_id, row.label);
    float column = 150.0f;
    if (row.tip) {
        // The marker follows the label and ends before the stepper; where the label leaves no
        // room for it, the stepper moves right rather than have the marker cover its minus
        // button.
        zentra::InfoIconOptions tip;
        tip.size = 16.0f;
        tip.max_tooltip_width = 240.0f;
        // A label 100 wide and a tip_dx of 145 give max(104, min(145, 130)) = 130. A label 160
        // wide gives 164, past the usual column.
        const float tip_x =
            std::max(label_end(ctx, row.label_id), std::min(row.tip_dx, column - tip.size - 4.0f));
        ctx.layout().set_cursor(x + tip_x, y + 2.0f);
        const zentra::InfoIconResult marker =
            zentra::InfoIcon(ctx, make_id(row.tip_id), row.tip, tip);
        // Uses the marker's rectangle as drawn: if it ends at 146 the stepper stays at 150, and if
        // it ends at 180 the stepper moves to 184.
        column = std::max(column, marker.rect.max_x - x + 4.0f);
    }
    ctx.layout().set_cursor(x + column, y);
    const bool changed = zentra::NumberStepper(ctx, make_id(row.stepper_id), value, row.step,
                                               row.min, row.max, row.decimals, 200.0f)
                             .has(zentra::kWidgetChanged);
    advance_layout_row(body, height, gap);
    return changed;
}

// The material's swatch in the stock list (the same colours as the workspace's).
zentra::Color stock_swatch_color(int material) {
    // Indexed by material number, so the order must match the other material tables, such as
    // kMaterialShortNames.
    static constexpr zentra::Color kSwatches[kMaterialCount] = {
        ui::rgb(58, 184, 232),     {0.7f, 0.75f, 0.8f, 1.0f}, {0.8f, 0.7f, 0.4f, 1.0f},
        {0.85f, 0.5f, 0.2f, 1.0f}, {0.9f, 0.8f, 0.3f, 1.0f},  {0.6f, 0.3f, 0.3f, 1.0f},
        {0.6f, 0.4f, 0.3f, 1.0f},  {0.6f, 0.65f, 0.6f, 1.0f}};
    if (material < 0 || material >= kMaterialCount) return ui::kSecondary;
    return kSwatches[material];
}

// Rounds to whole units for display: 2500.4 by 1250 reads "2500x1250", while the stored size keeps
// its fraction.
std::string size_text(float width, float height) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.0fx%.0f", static_cast<double>(width),
                  static_cast<double>(height));
    return buf;
}

// Edits the sheet settings in place. The preset list and the recent sizes come before the
// steppers, so a size chosen there is already what the steppers show in the same frame. The check
// against the active stock entry follows them all and so sees the final size.
void draw_sheet_card(NestingApp& app, zentra::Context& ctx, CardFlow& flow) {
    Settings& s = app.settings;
    auto& dl = ctx.draw_list();
    CardContent body = begin_card(ctx, flow, "card_sheet", "Sheet Dimensions");
    const float x = body.x;
    const float w = body.width;

    label_at(ctx, x, body.bottom, "cfg_std_lbl", "Standard Size");
    // Written out entry by entry to give the drop-down a contiguous array of labels. A further
    // preset needs a line here, and the array size and the index test below raised.
    static constexpr std::array<std::string_view, 8> kPresetLabels = {
        kSheetPresets[0].label, kSheetPresets[1].label, kSheetPresets[2].label,
        kSheetPresets[3].label, kSheetPresets[4].label, kSheetPresets[5].label,
        kSheetPresets[6].label, kSheetPresets[7].label};
    // A copy: the combo box would turn a custom size (-1) into preset 0 without a choice.
    int preset = s.sheet_preset_idx;
    ctx.layout().set_cursor(x + 150.0f, body.bottom);
    if (config::drop_down(app, ctx, "cfg_sheet_preset", "", kPresetLabels, &preset,
                          w - 150.0f - 40.0f)
            .has(zentra::kWidgetChanged) &&
        preset >= 0 && preset < 8) {
        // Index and size are set together, so the named preset and the sheet agree.
        s.sheet_preset_idx = preset;
        s.sheet_width = kSheetPresets[preset].width;
        s.sheet_height = kSheetPresets[preset].height;
    }
    advance_layout_row(body, 26.0f, 4.0f);

    if (!s.recent_sheets.empty()) {
        dl.add_text({x, body.bottom}, "Recent:", ui::kMuted, 9.0f);
        float bx = x + 50.0f;
        // Top of the current line of buttons. It moves in step with body.bottom when a line wraps.
        float ly = body.bottom;
        // Clicking changes the list's owner only after the loop.
        std::optional<SheetSize> chosen;
        for (std::size_t i = 0; i < s.recent_sheets.size(); ++i) {
            const SheetSize size = s.recent_sheets[i];
            const std::string label = size_text(size.width, size.height);
            // An estimate from the number of characters: "3000x1500" has 9, giving 9 * 6.5 + 14 =
            // 72.5.
            const float bw = static_cast<float>(label.size()) * 6.5f + 14.0f;
            // Wraps before a button would cross the right edge of the content. With w = 532 and
            // buttons of 72.5 plus a gap of 4, six fit: the sixth ends at 505 and a seventh would
            // end at 581.5. The full line is added to the card here, the last one after the loop.
            if (x + w < bx + bw) {
                advance_layout_row(body, 22.0f, 0.0f);
                bx = x + 50.0f;
                ly += 22.0f;
            }
            ctx.layout().set_cursor(bx, ly);
            // The id comes from the position in the list, so two entries with the same label still
            // have separate button states.
            if (zentra::Button(ctx, make_id("cfg_recent").derive(static_cast<int>(i)), label, bw,
                               20.0f, zentra::ButtonVariant::Ghost)
                    .has(zentra::kWidgetClicked))
                chosen = size;
            bx += bw + 4.0f;
        }
        advance_layout_row(body, 22.0f, 4.0f);
        if (chosen) {
            s.sheet_width = chosen->width;
            s.sheet_height = chosen->height;
            // Looked up from the size, so that the drop-down above does not go on naming the
            // earlier preset.
            s.sheet_preset_idx = sheet_preset_index(chosen->width, chosen->height);
        }
    }

    // A stock entry, a typed size or the settings file may give a sheet outside the steppers'
    // range: their range reaches out to it, so that showing the card does not make it another
    // sheet than the one in stock (a step still moves it towards the range).
    stepper_row(ctx, body,
                {"cfg_w_lbl", "Width (mm)", "cfg_width", 50, std::min(500.0f, s.sheet_width),
                 std::max(6000.0f, s.sheet_width), 0},
                &s.sheet_width);
    // A height of 4500 gives a range of 500 to 4500, and a height of 300 one of 300 to 4000.
    stepper_row(ctx, body,
                {"cfg_h_lbl", "Height (mm)", "cfg_height", 50, std::min(500.0f, s.sheet_height),
                 std::max(4000.0f, s.sheet_height), 0},
                &s.sheet_height);
    // A size chosen here that is not the active stock entry's (a preset, a recent size, a step)
    // is a custom sheet: NEST ONTO and the stock lists must not name the entry any more, nor its
    // quantity limit the sheets of the next transfer.
    drop_active_stock_of_another_size(s);
    stepper_row(
        ctx, body,
        {"cfg_spc_lbl", "Part Spacing (mm)", "cfg_spacing", 1, 0, 20, 1, "cfg_spc_tip", 130.0f,
         "Minimum gap between parts. Larger = easier cutting, smaller = less waste."},
        &s.part_spacing);
    stepper_row(
        ctx, body,
        {"cfg_edge_lbl", "Edge Margin (mm)", "cfg_edge", 1, 0, 50, 1, "cfg_edge_tip", 130.0f,
         "Distance from sheet edges. Keeps parts clear of clamps and material edges."},
        &s.edge_spacing);
    toggle_row(ctx, body, "cfg_multi_sheet", "Enable multi-sheet", &s.multi_sheet_enabled);
    if (s.multi_sheet_enabled) {
        // The stepper edits a float, so the whole number makes a round trip through one; values in
        // the range of 1 to 20 survive it exactly.
        float max_sheets = static_cast<float>(s.max_sheets);
        stepper_row(ctx, body, {"cfg_maxsh_lbl", "Max Sheets", "cfg_maxsh", 1, 1, 20, 0},
                    &max_sheets);
        s.max_sheets = static_cast<std::int32_t>(max_sheets);
    }
    end_card(ctx, flow, "card_sheet", body);
}

// Lists the stock and keeps s.active_stock_idx in line with it. The index is -1 or names the sheet
// being nested onto, and changes to the list have to adjust it. Clicking a row, adding and
// removing each happen outside the row loop, which holds references into the vector.
void draw_stock_card(NestingApp& app, zentra::Context& ctx, CardFlow& flow) {
    Settings& s = app.settings;
    auto& dl = ctx.draw_list();
    CardContent body = begin_card(ctx, flow, "card_stock", "Stock List");
    const float x = body.x;
    const float w = body.width;
    const int n = static_cast<int>(s.stock_list.size());
    // Each row takes 28, plus 8 of padding. Six rows need 176 and fit; seven need 204 and scroll
    // inside the limit of 180.
    const float list_height = std::min(180.0f, static_cast<float>(n) * 28.0f + 8.0f);

    if (n == 0) {
        dl.add_text({x, body.bottom}, "No stock entries", ui::kMuted, 9.0f);
        advance_layout_row(body, 18.0f, 4.0f);
    } else {
        ctx.layout().set_cursor(x, body.bottom);
        // Opens a child area that end_child must close after the rows. The content height passed
        // in uses the same formula as list_height, without its limit.
        const zentra::ScrollAreaResult area =
            zentra::ScrollView(ctx, make_id("stock_scroll"), &app.config_ui.stock_scroll,
                               static_cast<float>(n) * 28.0f + 8.0f, w, list_height);
        const auto& input = ctx.input();
        const zentra::Vec2 mouse = input.mouse_pos;
        int clicked = -1;
        for (int i = 0; i < n; ++i) {
            const StockEntry& e = s.stock_list[static_cast<std::size_t>(i)];
            const float ox = area.content_origin.x;
            const float top = area.content_origin.y + 4.0f + 28.0f * static_cast<float>(i);
            const zentra::Rect row = zentra::Rect::from_xywh(ox, top, w, 26.0f);
            // Rows scrolled out of view still have a rectangle, which can lie over other widgets;
            // the viewport test keeps the mouse from reaching them there.
            const bool over = row.contains(mouse) && area.viewport.contains(mouse);
            if (i == s.active_stock_idx) {
                dl.add_rect_filled(row, ui::with_alpha(ui::kGreen, 0.08f), 3.0f);
                dl.add_rect_outline(row, ui::with_alpha(ui::kGreen, 0.4f), 1.0f, 3.0f);
                dl.add_rect_filled(zentra::Rect::from_xywh(ox, top + 2.0f, 3.0f, 22.0f), ui::kGreen,
                                   1.5f);
            } else if (over) {
                dl.add_rect_filled(row, ui::kHover, 3.0f);
            }
            const int material = std::clamp(e.material, 0, kMaterialCount - 1);
            // The stored number may lie outside the table, so it is clamped before it indexes
            // kThicknessLabels.
            const int thickness = std::clamp(e.thickness, 0, kThicknessCount - 1);
            dl.add_circle_filled({ox + 12.0f, top + 13.0f}, 4.0f, stock_swatch_color(material));
            dl.add_text_mono({ox + 22.0f, top + 5.0f}, size_text(e.width, e.height), ui::kPrimary,
                             9.0f);
            // A material number outside the table shows "?" in place of a name.
            const bool known = e.material >= 0 && e.material < kMaterialCount;
            dl.add_text({ox + 108.0f, top + 5.0f}, known ? kMaterialShortNames[e.material] : "?",
                        ui::kSecondary, 9.0f);
            dl.add_text({ox + 160.0f, top + 5.0f}, std::string(kThicknessLabels[thickness]) + "mm",
                        ui::kSecondary, 9.0f);
            // A quantity below 1 is shown as a dash; entries added with the button below start out
            // that way.
            dl.add_text({ox + w - 30.0f, top + 5.0f},
                        e.quantity < 1 ? std::string("-") : std::to_string(e.quantity), ui::kMuted,
                        9.0f);
            if (over && input.mouse_pressed[0]) clicked = i;
        }
        ctx.end_child();
        // The card grows by the visible height, not by that of all rows.
        advance_layout_row(body, list_height, 6.0f);
        // Applied once the list is closed, when no reference to an entry is held any more.
        if (clicked >= 0) {
            app.apply_stock_entry(clicked);
            app.apply_chart_parameters();
        }
    }

    ctx.layout().set_cursor(x, body.bottom);
    // The button stands first in the condition, so it is drawn even when the list is full; a click
    // then adds nothing.
    if (zentra::Button(ctx, make_id("stock_add"), "+ Add Current", 120.0f, 24.0f,
                       zentra::ButtonVariant::Secondary)
            .has(zentra::kWidgetClicked) &&
        s.stock_list.size() < kMaxStockRows) {
        // The clamped copies serve to look up the name. The entry itself stores the selections as
        // they are.
        const int material = std::clamp(s.material_selection, 0, kMaterialCount - 1);
        const int thickness = std::clamp(s.thickness_selection, 0, kThicknessCount - 1);
        StockEntry entry;
        entry.width = s.sheet_width;
        entry.height = s.sheet_height;
        entry.material = s.material_selection;
        entry.thickness = s.thickness_selection;
        entry.quantity = 0;
        entry.name =
            std::string(kMaterialShortNames[material]) + " " + kThicknessLabels[thickness] + "mm";
        if (entry.name.size() > kMaxStockNameBytes) entry.name.resize(kMaxStockNameBytes);
        s.stock_list.push_back(std::move(entry));
        s.active_stock_idx = static_cast<std::int32_t>(s.stock_list.size()) - 1;
        // The new entry is the last row: the list scrolls to its end (the view clamps the
        // offset), or the new row would stay below the visible ones.
        app.config_ui.stock_scroll = static_cast<float>(s.stock_list.size()) * 28.0f + 8.0f;
    }
    // Worked out after a possible add, so a new entry can be removed at once. It guards the erase
    // below against an index of -1 or one past the end.
    const bool names_entry =
        s.active_stock_idx >= 0 && s.active_stock_idx < static_cast<int>(s.stock_list.size());
    ctx.layout().set_cursor(x + button_pitch(ctx, "stock_add", 128.0f, 8.0f), body.bottom);
    if (zentra::Button(ctx, make_id("stock_remove"), "- Remove", 90.0f, 24.0f,
                       names_entry ? zentra::ButtonVariant::Warning : zentra::ButtonVariant::Ghost)
            .has(zentra::kWidgetClicked) &&
        names_entry) {
        s.stock_list.erase(s.stock_list.begin() + s.active_stock_idx);
        const int count = static_cast<int>(s.stock_list.size());
        // Removing the last of three entries (index 2) moves the index to 1; removing a middle one
        // leaves it, and it then names the entry that followed. Removing the sole entry gives -1,
        // and nothing is applied.
        if (s.active_stock_idx >= count) s.active_stock_idx = count - 1;
        // The highlight moves on to a neighbouring entry: that entry is then the sheet nested
        // onto, not the removed one's size and material.
        if (s.active_stock_idx >= 0) {
            app.apply_stock_entry(s.active_stock_idx);
            app.apply_chart_parameters();
        }
    }
    // Both buttons share this row, so the bottom moves once, after the second.
    body.bottom += 28.0f;
    body.height = body.bottom - body.y;
    end_card(ctx, flow, "card_stock", body);
}

// Every control writes straight into Settings; nothing is solved here. Each selector is followed
// by a line that explains the current choice.
void draw_algorithm_card(NestingApp& app, zentra::Context& ctx, CardFlow& flow) {
    Settings& s = app.settings;
    auto& dl = ctx.draw_list();
    CardContent body = begin_card(ctx, flow, "card_algo", "Algorithm");
    const float x = body.x;
    const float w = body.width;
    stepper_row(
        ctx, body,
        {"cfg_rot_lbl", "Rotation Step (deg)", "cfg_rot", 5, 5, 180, 0, "cfg_rot_tip", 145.0f,
         "Rotation increment in degrees. 90 = 4 orientations, 45 = 8. More rotations "
         "improve fit but slow the solver."},
        &s.rotation_step);
    stepper_row(
        ctx, body,
        {"cfg_time_lbl", "Time Budget (sec)", "cfg_time", 1, 1, 120, 0, "cfg_time_tip", 135.0f,
         "Maximum solver time in seconds. Longer budgets explore more orderings for "
         "better results."},
        &s.time_budget, 26.0f, 8.0f);

    label_at(ctx, x, body.bottom, "cfg_algo_lbl", "Algorithm");
    advance_layout_row(body, 16.0f, 2.0f);
    // The position in this list is the value stored in algo_selection, so it has to stay in step
    // with kAlgoText and with whatever else reads that setting.
    static constexpr std::array<std::string_view, 4> kAlgos = {"Auto", "Greedy", "Tabu", "SA"};
    zentra::SegmentedControlOptions algo_options;
    algo_options.width = w;
    algo_options.height = 32.0f;
    ctx.layout().set_cursor(x, body.bottom);
    zentra::SegmentedControl(ctx, make_id("cfg_algo"), kAlgos, &s.algo_selection, algo_options);
    advance_layout_row(body, 34.0f, 0.0f);
    static constexpr const char* kAlgoText[] = {
        "Auto-selects best algorithm based on problem characteristics",
        "Fast single-pass placement (best for quick previews)",
        "Tabu search metaheuristic (good for convex/regular parts)",
        "Simulated annealing (good general-purpose optimizer)"};
    // A stored value outside the table gets no text, but the row below is reserved either way, so
    // the card does not change height.
    if (s.algo_selection >= 0 && s.algo_selection < 4)
        dl.add_text({x, body.bottom}, kAlgoText[s.algo_selection], ui::kMuted, 8.0f);
    advance_layout_row(body, 14.0f, 8.0f);

    label_at(ctx, x, body.bottom, "cfg_grav_lbl", "Packing Direction");
    advance_layout_row(body, 16.0f, 2.0f);
    // As with the algorithms, the position is the stored value, and kGravityText must keep the
    // same order.
    static constexpr std::array<std::string_view, 3> kGravity = {"Bottom", "Left", "Corner"};
    zentra::SegmentedControlOptions gravity_options;
    gravity_options.width = w;
    gravity_options.height = 28.0f;
    gravity_options.font_size = 9.0f;
    ctx.layout().set_cursor(x, body.bottom);
    zentra::SegmentedControl(ctx, make_id("cfg_gravity"), kGravity, &s.gravity_preset,
                             gravity_options);
    advance_layout_row(body, 30.0f, 0.0f);
    static constexpr const char* kGravityText[] = {"Pack toward bottom of sheet (default)",
                                                   "Pack toward left edge (strip packing)",
                                                   "Pack toward top-left corner"};
    if (s.gravity_preset >= 0 && s.gravity_preset < 3)
        dl.add_text({x, body.bottom}, kGravityText[s.gravity_preset], ui::kMuted, 8.0f);
    advance_layout_row(body, 14.0f, 0.0f);
    end_card(ctx, flow, "card_algo", body);
}

// A list of switches for the solver's passes, each bound to its own setting.
void draw_pipeline_card(NestingApp& app, zentra::Context& ctx, CardFlow& flow) {
    Settings& s = app.settings;
    CardContent body = begin_card(ctx, flow, "card_pipeline", "Pipeline");
    toggle_row(ctx, body, "cfg_nfp", "NFP-guided placement (zero-gap contact)",
               &s.nfp_greedy_enabled);
    toggle_row(ctx, body, "cfg_gap", "Gap relocation pass", &s.gap_relocation_enabled);
    toggle_row(ctx, body, "cfg_envshrink", "NFP envelope shrink", &s.envelope_shrink_enabled);
    toggle_row(ctx, body, "cfg_simplify", "Simplify polygons for faster NFP",
               &s.simplification_enabled);
    // Tested after the toggle has been drawn, so the tolerance appears in the frame in which it is
    // switched on.
    if (s.simplification_enabled) {
        label_at(ctx, body.x + 20.0f, body.bottom, "cfg_simptol_lbl", "Tolerance (mm)");
        // Placed by hand rather than with stepper_row, because label and stepper are both indented
        // by 20 under their toggle: 150 becomes 170.
        ctx.layout().set_cursor(body.x + 170.0f, body.bottom);
        zentra::NumberStepper(ctx, make_id("cfg_simptol"), &s.simplification_tolerance, 0.1f, 0.1f,
                              5.0f, 1, 160.0f);
        advance_layout_row(body, 26.0f, 4.0f);
    }
    toggle_row(ctx, body, "cfg_holefill", "Fill holes in placed parts", &s.hole_filling_enabled);
    toggle_row(ctx, body, "cfg_solcache", "Cache solutions (instant re-solve)",
               &s.solution_cache_enabled);
    toggle_row(ctx, body, "cfg_mono", "Show only improving solutions", &s.monotonic_progress);
    // The last row passes no gap, as no row follows it inside the card.
    toggle_row(ctx, body, "cfg_validate", "Validate after solve (overlaps, spacing)",
               &s.validation_enabled, 22.0f, 0.0f);
    end_card(ctx, flow, "card_pipeline", body);
}

}  // namespace

}  // namespace config

// Draws the whole screen for a window of w by h: the sidebar, the cards of the selected section,
// the two buttons under the last card, and then the dialogs on top. The cards share one CardFlow,
// which carries the vertical position from card to card. Settings take effect as they are edited;
// the buttons start a solve with them or write them to disk.
void NestingApp::draw_config_screen(zentra::Context& ctx, float w, float h) {
    // The position of an item is the value of settings.config_sub_tab and the case in the switch
    // below, so all three change together.
    static constexpr zentra::NavItem kSections[] = {
        {"Sheet", "", false, false, 0},   {"Nesting", "", false, false, 0},
        {"Machine", "", false, false, 0}, {"Output", "", false, false, 0},
        {"General", "", false, false, 0}, {"Support", "", false, false, 0}};
    // Under an open dialog the screen is drawn but does not react and takes no keyboard focus:
    // Tab and Enter would otherwise reach "Reset All" or "Apply & Re-Nest" behind the dimming.
    const bool was_disabled = ctx.layout().disabled;
    // The earlier state is saved above and put back before the dialogs are drawn, so their own
    // widgets still react.
    if (config::dialog_open(*this)) ctx.layout().disabled = true;
    zentra::NavigationSidebarOptions sidebar_options;
    sidebar_options.width = 160.0f;
    // The sidebar scales its lengths; it must still reach the status bar at any scale.
    const float scale = std::max(0.01f, ctx.ui_scale().factor());
    // The length is divided by the scale that the sidebar applies again: 800 free pixels at a
    // factor of 1.25 are passed as 640. The lower limit on the scale keeps this from dividing by
    // zero.
    sidebar_options.height = std::max(0.0f, h - ui::kTopBarBottom - ui::kStatusBarHeight) / scale;
    sidebar_options.show_toggle = false;
    sidebar_options.background = ui::kPanel;
    // The setting is the master copy: it goes into the sidebar's state on every frame, and a click
    // is written back from the result. `section` is read after that, so the new section shows at
    // once.
    config_ui.sidebar.selected = settings.config_sub_tab;
    const zentra::NavigationSidebarResult sidebar =
        zentra::NavigationSidebar(ctx, zentra::make_id("cfg_sidebar"), config_ui.sidebar, kSections,
                                  {0.0f, ui::kTopBarBottom}, sidebar_options);
    if (sidebar.changed && sidebar.clicked >= 0 && sidebar.clicked < 6)
        settings.config_sub_tab = sidebar.clicked;
    // The stored tab may be outside the range; it is clamped to one of the six sections.
    const int section = std::clamp(settings.config_sub_tab, 0, 5);

    config::CardFlow flow;
    flow.x0 = sidebar.width + 24.0f;
    // With a sidebar 160 wide the cards keep their full 560 down to a window width of 768 and
    // shrink below it, leaving 24 on either side.
    flow.options.width = std::min(560.0f, w - sidebar.width - 48.0f);
    flow.options.padding = 14.0f;
    flow.options.style = zentra::CardStyle::ThickOutline;
    flow.options.background = ui::kPanel;
    flow.options.border_color = ui::kBorder;

    switch (section) {
        case 0:
            config::draw_sheet_card(*this, ctx, flow);
            config::draw_stock_card(*this, ctx, flow);
            break;
        case 1:
            config::draw_algorithm_card(*this, ctx, flow);
            config::draw_pipeline_card(*this, ctx, flow);
            break;
        case 2:
            config::draw_machine_section(*this, ctx, flow);
            break;
        case 3:
            config::draw_output_section(*this, ctx, flow);
            break;
        case 4:
            config::draw_general_section(*this, ctx, flow);
            break;
        // After the clamp, only section 5 arrives here.
        default:
            config::draw_support_section(*this, ctx, flow);
            break;
    }

    // Follows the actual end of the last card, so the buttons move as rows appear or wrap.
    const float y = flow.last_bottom + 6.0f;
    ctx.layout().set_cursor(flow.x0, y);
    if (zentra::Button(ctx, zentra::make_id("cfg_apply"), "Apply & Re-Nest", 180.0f, 0.0f,
                       zentra::ButtonVariant::Success)
            .has(zentra::kWidgetClicked)) {
        // The order matters: the settings go into the problem before start_solve, which comes
        // last, once the previews and the note of the previous layout are cleared and the screen
        // is switched.
        remember_recent_sheet(settings.sheet_width, settings.sheet_height);
        sync_problem_from_settings();
        clear_export_previews();
        // The note of the last save names a file of the layout that this solve replaces.
        ui.export_state.last_export_message.clear();
        ui.screen = 1;
        start_solve();
    }
    // 196 is the button's nominal 180 plus the gap of 16; a wider button pushes this one further
    // right.
    ctx.layout().set_cursor(flow.x0 + config::button_pitch(ctx, "cfg_apply", 196.0f, 16.0f), y);
    if (zentra::Button(ctx, zentra::make_id("cfg_save"), "Save Settings", 140.0f, 0.0f,
                       zentra::ButtonVariant::Secondary)
            .has(zentra::kWidgetClicked)) {
        if (save_settings())
            notify(NoticeKind::Success, "Settings Saved", "Settings written to disk");
        else
            notify(NoticeKind::Error, "Settings Not Saved", "The settings file cannot be written");
    }
    // Input that was set aside returns to the context after the screen's widgets have run and
    // before draw_dialogs, so the dialogs receive it. The reset is needed because moving out of an
    // optional leaves it engaged, and the next frame would restore it again.
    if (config_ui.held_input) {
        ctx.input() = std::move(*config_ui.held_input);
        config_ui.held_input.reset();
    }
    ctx.layout().disabled = was_disabled;
    config::draw_dialogs(*this, ctx);
}

}  // namespace voskel

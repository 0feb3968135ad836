// Looks the workspace's side panels share: the part colours, the material swatches, the
// section header and the press rule of their hand-drawn boxes.
#pragma once

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>
#include <string_view>

#include "nesting_app.hpp"
#include "ui_colors.hpp"
#include "zentra/core/context.hpp"
#include "zentra/widgets/container.hpp"
#include "zentra/widgets/text_input.hpp"

namespace voskel::ui {

// A line of text that ends within max_width: whole when it fits, else its head and "...".
inline void add_fitted_text(zentra::Context& ctx, zentra::Vec2 pos, std::string_view text,
                            float max_width, const zentra::Color& colour, float size) {
    ctx.draw_list().add_text(pos, ctx.text_cache().fitted_text(text, max_width, size), colour,
                             size);
}

// A notice of work under way ("Reading parts.dxf ..."): a rounded pill centred across `w` at
// `y`, above the screen's own drawing.
inline void draw_work_pill(zentra::Context& ctx, std::string_view text, float w, float y) {
    auto& dl = ctx.draw_list();
    const float tw = std::min(w - 32.0f, ctx.text_cache().measure(text, 11) + 32.0f);
    const auto pill = zentra::Rect::from_xywh((w - tw) / 2, y, tw, 28);
    dl.push_layer(1);
    dl.add_rect_filled(pill, kCard, 14);
    dl.add_rect_outline(pill, with_alpha(kTeal, 0.6f), 1, 14);
    add_fitted_text(ctx, {pill.min_x + 16, pill.min_y + 8}, text, tw - 32, kPrimary, 11);
    dl.pop_layer();
}

// Advance of every character of the monospaced face, as a share of the text size.
inline constexpr float kMonoAdvance = 0.6f;

// Bytes of the longest head of a text in the monospaced font that, with "..." after it, fits
// in max_width, cut between UTF-8 sequences; all of them when the whole text fits.
inline std::size_t mono_fitting_prefix(std::string_view text, float max_width, float size) {
    const float advance = kMonoAdvance * size;
    if (static_cast<float>(zentra::utf8_length(text)) * advance <= max_width) return text.size();
    // Whole characters before the three of "...".
    const float room = max_width / advance - 3.0f;
    return zentra::utf8_byte_offset(text, room > 0.0f ? static_cast<std::size_t>(room) : 0);
}

// A line in the monospaced font that ends within max_width, as add_fitted_text.
inline void add_fitted_mono_text(zentra::paint::DrawList& dl, zentra::Vec2 pos,
                                 std::string_view text, float max_width,
                                 const zentra::Color& colour, float size) {
    const std::size_t kept = mono_fitting_prefix(text, max_width, size);
    if (kept == text.size())
        dl.add_text_mono(pos, text, colour, size);
    else
        dl.add_text_mono(pos, std::string(text.substr(0, kept)) + "...", colour, size);
}

// Colour of part definition (or part-library row) i.
inline zentra::Color part_color(int i) { return kPartColors[i & 7]; }

// An area in square metres: three decimals from 0.01 m², four below.
inline std::string area_text(double area_mm2) {
    const double m2 = area_mm2 / 1'000'000.0;
    char text[32];
    std::snprintf(text, sizeof text, m2 >= 0.01 ? "%.3f m\xc2\xb2" : "%.4f m\xc2\xb2", m2);
    return text;
}

// Swatch colour of a material index; an unknown one is grey.
inline zentra::Color material_swatch(int material) {
    static constexpr zentra::Color kSwatches[8] = {
        rgb(58, 184, 232),         {0.7f, 0.75f, 0.8f, 1.0f}, {0.8f, 0.7f, 0.4f, 1.0f},
        {0.85f, 0.5f, 0.2f, 1.0f}, {0.9f, 0.8f, 0.3f, 1.0f},  {0.6f, 0.3f, 0.3f, 1.0f},
        {0.6f, 0.4f, 0.3f, 1.0f},  {0.6f, 0.65f, 0.6f, 1.0f}};
    return material >= 0 && material < 8 ? kSwatches[material] : kMuted;
}

// The panels' section header: a thin rule with the label centred in it.
inline zentra::SeparatorOptions section_header_style(float length) {
    return {length,
            1.0f,
            8.0f,
            0.0f,
            12.0f,
            false,
            zentra::SeparatorLineStyle::Solid,
            zentra::SeparatorLabelAlign::Center,
            {0.3f, 0.3f, 0.33f, 1.0f},
            {0.5f, 0.5f, 0.55f, 1.0f}};
}

// A vertical list in a panel: the standard scroll view, but on the panel's own colour so the
// column reads as one band. Close it with end_child.
// The look of the screens' vertical scroll views: a 10 px bar, scrolled `step` px a wheel notch.
inline zentra::ScrollAreaOptions vertical_scroll_options(float width, float height, float step,
                                                         zentra::Color background) {
    return {width,
            height,
            zentra::ScrollMode::Never,
            zentra::ScrollMode::Auto,
            10.0f,
            step,
            background,
            {0.2f, 0.2f, 0.25f, 1.0f},
            {0.4f, 0.4f, 0.45f, 1.0f},
            {0.5f, 0.5f, 0.55f, 1.0f},
            {0.6f, 0.6f, 0.65f, 1.0f},
            0.0f,
            3.0f};
}

inline zentra::ScrollAreaResult panel_scroll_view(zentra::Context& ctx, const zentra::WidgetId& id,
                                                  float* scroll_y, float content_height,
                                                  float width, float height) {
    const zentra::ScrollAreaOptions o = vertical_scroll_options(width, height, 30.0f, kPanel);
    zentra::Vec2 scroll{0.0f, *scroll_y};
    const auto r = zentra::ScrollArea(ctx, id, &scroll, width, content_height, o);
    *scroll_y = scroll.y;
    return r;
}

// A dialog of the workspace is open over it: everything under the dialog is drawn but must
// not react, or a press on its dimmed backdrop would delete a part or start a solve.
inline bool workspace_modal_open(const UiState& ui) {
    return ui.screen == 1 &&
           (ui.fill_gaps_open || ui.ws.save_library_dialog.open || ui.ws.load_library_dialog.open ||
            !ui.ws.replace_library_path.empty());
}

// A file dialog of the import screen is open over it.
inline bool import_modal_open(const ImportState& st) {
    return st.open_dialog.open || st.folder_dialog.open || st.library_dialog.open ||
           st.sheet_dialog.open;
}

// A save dialog or the "Replace File?" question of the export screen is open over it.
inline bool export_modal_open(const ExportState& ex) {
    return ex.replace_format >= 0 ||
           std::any_of(std::begin(ex.save_dialogs), std::end(ex.save_dialogs),
                       [](const zentra::FileDialogState& d) { return d.open; });
}

// Hides the pointer, its buttons and wheel, the keys and the typed text from what is drawn
// next (the window under a modal dialog), and returns them for the caller to put back before
// it draws the dialog itself.
inline zentra::InputState withhold_input(zentra::Context& ctx) {
    zentra::InputState held = ctx.input();
    zentra::InputState& in = ctx.input();
    in.end_frame();
    in.mouse_pos = zentra::kPointerAway;
    std::fill(std::begin(in.mouse_down), std::end(in.mouse_down), false);
    std::fill(std::begin(in.key_down), std::end(in.key_down), false);
    in.modifiers = 0;
    return held;
}

// The panels' small boxes react when the left button goes down over them (edges included),
// unless the layout is disabled (a dialog is open over them).
inline bool pressed_in(const zentra::Context& ctx, const zentra::Rect& r) {
    return !ctx.layout().disabled && ctx.input().mouse_pressed[0] &&
           r.contains(ctx.input().mouse_pos);
}
inline bool hovered(const zentra::Context& ctx, const zentra::Rect& r) {
    return r.contains(ctx.input().mouse_pos);
}

}  // namespace voskel::ui

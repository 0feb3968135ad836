/*
 * Draws a debugging layer over the interface: bounds, state and ids for the widgets of the frame,
 * a panel for the one under the mouse, and a status bar. widget_inspector walks the widget table,
 * asks widget_state_colors and widget_state_name how each drawn widget stands, and remembers the
 * hovered one in WidgetInspectorState for the panel. It must run after the widgets and their
 * commands exist, since it reads both and appends its own commands to the same draw list.
 */
#include "zentra/devtools/widget_inspector.hpp"

#include "overlay_draw.hpp"
#include "zentra/devtools/overlay_style.hpp"

namespace zentra::devtools {

using detail::textf;

// Active takes precedence over hot, and focus is added to either: a widget that is hot and focused
// gives "HOT+FOCUS". The result is a string literal, empty for the normal state and not null, so
// callers may test its first character.
const char* widget_state_name(const Context& ctx, WidgetId id) {
    const bool focus = id.hash == ctx.focus().hash;
    if (id.hash == ctx.active().hash) return focus ? "ACTIVE+FOCUS" : "ACTIVE";
    if (id.hash == ctx.hot().hash) return focus ? "HOT+FOCUS" : "HOT";
    if (focus) return "FOCUS";
    return "";
}

// Has room for one state only, in the order active, hot, focus. A hot and focused widget gets the
// hot colours, although its name mentions both.
std::pair<Color, Color> widget_state_colors(const Context& ctx, WidgetId id,
                                            const WidgetInspectorConfig& config) {
    if (id.hash == ctx.active().hash) return {config.active_fill, config.active_outline};
    if (id.hash == ctx.hot().hash) return {config.hot_fill, config.hot_outline};
    if (id.hash == ctx.focus().hash) return {config.focus_fill, config.focus_outline};
    return {config.normal_fill, config.normal_outline};
}

// Returns true when the overlay was drawn. In frames 0 and 1 it leaves at once, without reading
// the toggle key.
bool widget_inspector(Context& ctx, WidgetInspectorState& state,
                      const WidgetInspectorConfig& config) {
    if (ctx.frame() <= 1) return false;
    const InputState& input = ctx.input();
    // The down flag, so that a key held across frames toggles once; a tap whose press and
    // release reached the same frame shows only as pressed.
    const bool down =
        config.toggle_key < InputState::kKeyCount &&
        (input.key_down[config.toggle_key] || input.key_pressed_flags[config.toggle_key]);
    // Toggles on the change from up to down. key_was_down is stored even while the inspector is
    // off, otherwise the next press could not be told from a held key.
    if (down && !state.key_was_down) state.enabled = !state.enabled;
    state.key_was_down = down;
    if (!state.enabled) return false;

    paint::DrawList& dl = ctx.draw_list();
    state.widget_count = 0;
    // Taken before the first overlay command is added, so the inspector's own drawing is not part
    // of the number shown.
    state.command_count = dl.command_count();
    state.hovered_valid = false;
    for (const auto& slot : ctx.widgets()) {
        const WidgetState& ws = slot.value;
        if (!detail::submitted_now(ctx, ws)) continue;
        // Counted before the size test, so a submitted widget without area is in the total
        // although it gets no overlay.
        ++state.widget_count;
        // Written as a negated comparison so that a NaN size is skipped as well.
        if (!(ws.w > 0.0f) || !(ws.h > 0.0f)) continue;
        const Rect r = detail::widget_rect(ws);
        // A later match replaces an earlier one, so where widgets overlap, the last in table order
        // becomes the hovered one.
        if (r.contains(input.mouse_pos)) {
            state.hovered = slot.key;
            state.hovered_valid = true;
        }
        const auto [fill, outline] = widget_state_colors(ctx, slot.key, config);
        if (config.draw_bounds) {
            dl.add_rect_filled(r, fill);
            dl.add_rect_outline(r, outline, config.outline_thickness);
        }
        // Widgets in the normal state have an empty name and get no dot.
        if (config.show_state_dots && widget_state_name(ctx, slot.key)[0] != '\0')
            dl.add_circle_filled({r.max_x - 6, r.min_y + 6}, 4, outline);
        if (config.show_ids) {
            const std::string label = format_hex32(slot.key.hash);
            // The background assumes 7 pixels per character: a label of 8 characters gets a box 56
            // wide.
            dl.add_rect_filled(Rect(r.min_x + 2, r.min_y + 2,
                                    r.min_x + 2 + 7.0f * static_cast<float>(label.size()),
                                    r.min_y + 2 + config.id_text_size + 2),
                               config.id_background, 2);
            dl.add_text({r.min_x + 2, r.min_y + 2}, label, config.text, config.id_text_size);
        }
    }

    const Vec2 display = ctx.display_size();
    // The id is looked up again instead of keeping a pointer from the loop; a null result leaves
    // the panel out.
    const WidgetState* hovered =
        state.hovered_valid ? ctx.find_widget_state(state.hovered) : nullptr;
    if (config.show_info_panel && hovered != nullptr) {
        const Rect r = detail::widget_rect(*hovered);
        const AccessibilityInfo* info = ctx.find_accessibility(state.hovered);
        std::size_t overlapping = 0;
        for (const auto& cmd : dl.get_all_commands())
            if (detail::overlaps(paint::command_bounds(cmd), r)) ++overlapping;
        const float px = display.x - config.panel_width - 10;
        const Rect panel(px, 10, px + config.panel_width, 230);
        dl.add_rect_filled(panel, config.panel_background, 6);
        dl.add_rect_outline(panel, config.panel_border, 1, 6);
        const float x = px + 10;
        detail::text(dl, x, 18, config.text, 13, "Widget Inspector");
        // A null label is replaced by an empty string, because passing null to %s is undefined.
        textf(dl, x, 40, config.text, 12, "ID: %08X \"%s\"", state.hovered.hash,
              state.hovered.label != nullptr ? state.hovered.label : "");
        if (info != nullptr && info->role != AccessibilityRole::None)
            textf(dl, x, 58, Color(0.6f, 0.9f, 0.6f, 1), 12, "Type: %s", role_name(info->role));
        else
            detail::text(dl, x, 58, Color(0.6f, 0.6f, 0.6f, 0.8f), 12, "Type: (unknown)");
        if (info != nullptr && !info->label.empty()) {
            // A string_view need not end in a zero byte, hence the %.*s below with an explicit
            // length.
            const std::string_view label = detail::utf8_prefix(info->label, 30);
            textf(dl, x, 76, Color(0.7f, 0.85f, 1, 1), 12, "Label: %.*s",
                  static_cast<int>(label.size()), label.data());
        } else
            detail::text(dl, x, 76, Color(0.6f, 0.6f, 0.6f, 0.8f), 12, "Label: (none)");
        textf(dl, x, 94, config.text, 12, "Pos: (%.0f, %.0f)", static_cast<double>(hovered->x),
              static_cast<double>(hovered->y));
        textf(dl, x, 112, config.text, 12, "Size: %.0f x %.0f", static_cast<double>(hovered->w),
              static_cast<double>(hovered->h));
        const char* name = widget_state_name(ctx, state.hovered);
        textf(dl, x, 130, config.text, 12, "State: %s", name[0] != '\0' ? name : "normal");
        textf(dl, x, 148, config.text, 12, "Draw cmds: %zu", overlapping);
        textf(dl, x, 166, Color(0.7f, 0.7f, 0.7f, 1), 11, "Widgets: %llu  Commands: %llu",
              static_cast<unsigned long long>(state.widget_count),
              static_cast<unsigned long long>(state.command_count));
    }

    // Drawn for as long as the inspector is on, whether or not a widget is hovered.
    dl.add_rect_filled(Rect(0, display.y - 24, display.x, display.y),
                       Color(0.1f, 0.1f, 0.2f, 0.9f));
    textf(dl, 10, display.y - 19, Color(0.8f, 0.8f, 0.8f, 1), 12,
          "[F12] Inspector ON | Widgets: %llu | Draw Commands: %llu | Frame: %llu",
          static_cast<unsigned long long>(state.widget_count),
          static_cast<unsigned long long>(state.command_count),
          static_cast<unsigned long long>(ctx.frame()));
    return true;
}

}  // namespace zentra::devtools

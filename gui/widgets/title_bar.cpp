/*
 * Draws a window title bar and turns mouse input on it into window actions. Each TitleBar call
 * paints the bar and its three buttons, then handles edge hover, resizing and lastly moving or a
 * double click; that order matters, because the later steps test flags the earlier ones set. What
 * must outlive a call, such as the drag origin, the grabbed edges and the border fade, sits in the
 * caller's TitleBarState, while size, position and cursor go through TitleBarHost. Colours come
 * from the style, or from the current theme where the style leaves them unset.
 */
#include "zentra/widgets/title_bar.hpp"

#include <algorithm>
#include <cmath>

#include "zentra/core/theme.hpp"
#include "zentra/widgets/frame.hpp"

namespace zentra {
namespace {

// Alpha doubles as the "unset" mark: at 0.01 or below, the getters below use the theme instead. A
// style therefore can't ask for a fully transparent colour through them.
bool is_set(const Color& c) { return c.a > 0.01f; }

Color scaled_rgb(const Color& c, float f, float alpha) {
    return {c.r * f, c.g * f, c.b * f, alpha};
}

constexpr float kGlyphThickness = 1.5f;

}  // namespace

Color TitleBarStyle::BackgroundColor() const {
    if (is_set(background_color)) return background_color;
    const Color& panel = current_theme().colors.panel_bg;
    return scaled_rgb(panel, 0.85f, panel.a);
}

Color TitleBarStyle::ButtonHoverColor() const {
    return is_set(button_hover_color) ? button_hover_color : current_theme().colors.button_hover;
}

Color TitleBarStyle::IconColor() const {
    if (is_set(icon_color)) return icon_color;
    return current_theme().colors.text_primary.with_alpha(0.8f);
}

Color TitleBarStyle::TitleColor() const {
    return is_set(title_color) ? title_color : current_theme().colors.text_primary;
}

Color TitleBarStyle::SeparatorColor() const {
    if (is_set(separator_color)) return separator_color;
    // Unlike the background, which keeps the panel's alpha, the separator has a fixed alpha of 0.5
    // whatever the panel uses.
    return scaled_rgb(current_theme().colors.panel_bg, 0.6f, 0.5f);
}

Color TitleBarStyle::BorderColor() const {
    return is_set(border_color) ? border_color : current_theme().colors.accent;
}

// Two bits set at once mean a corner. With a border of 6 in an 800 by 600 window, the point (3,
// 597) gives left and bottom, since 3 < 6 and 597 > 594. Points outside the window also count as
// being on an edge.
std::uint8_t HitTestResizeEdges(Vec2 point, float window_w, float window_h, float border) {
    std::uint8_t edges = 0;
    if (point.x < border) edges |= kResizeLeft;
    if (point.x > window_w - border) edges |= kResizeRight;
    if (point.y < border) edges |= kResizeTop;
    if (point.y > window_h - border) edges |= kResizeBottom;
    return edges;
}

// Opposite edges, and opposite corners, share a cursor. Pairs that form no corner, such as left
// with right in a window narrower than two borders, get the arrow.
CursorShape ResizeCursorFor(std::uint8_t edges) {
    switch (edges) {
        case kResizeLeft:
        case kResizeRight:
            return CursorShape::ResizeEW;
        case kResizeTop:
        case kResizeBottom:
            return CursorShape::ResizeNS;
        case kResizeLeft | kResizeTop:
        case kResizeRight | kResizeBottom:
            return CursorShape::ResizeNWSE;
        case kResizeRight | kResizeTop:
        case kResizeLeft | kResizeBottom:
            return CursorShape::ResizeNESW;
        default:
            return CursorShape::Arrow;
    }
}

// dx and dy are totals since the drag began, not steps since the last call, so start must stay the
// same for the whole drag. Dragging the left edge by 50 from x 100, width 800 gives x 150, width
// 750: the right edge stays at 900.
WindowRect resize_window_rect(const WindowRect& start, std::uint8_t edges, int dx, int dy) {
    WindowRect r = start;
    if ((edges & kResizeRight) != 0) {
        r.w = start.w + dx;
    } else if ((edges & kResizeLeft) != 0) {
        r.w = start.w - dx;
        r.x = start.x + dx;
    }
    if ((edges & kResizeBottom) != 0) {
        r.h = start.h + dy;
    } else if ((edges & kResizeTop) != 0) {
        r.h = start.h - dy;
        r.y = start.y + dy;
    }
    // Clamping keeps the edge opposite the dragged one where it was.
    if (r.w < kTitleBarMinWindowWidth) {
        r.w = kTitleBarMinWindowWidth;
        // Only a left drag moves x, so only then must x be worked out again from the fixed right
        // edge. With both bits set the right edge took precedence above and x never moved.
        if ((edges & kResizeLeft) != 0 && (edges & kResizeRight) == 0)
            r.x = start.x + start.w - kTitleBarMinWindowWidth;
    }
    if (r.h < kTitleBarMinWindowHeight) {
        r.h = kTitleBarMinWindowHeight;
        if ((edges & kResizeTop) != 0 && (edges & kResizeBottom) == 0)
            r.y = start.y + start.h - kTitleBarMinWindowHeight;
    }
    return r;
}

void draw_minimize_icon(paint::DrawList& dl, Vec2 center, float size, const Color& color) {
    const float half = size * 0.5f;
    dl.add_line({center.x - half, center.y}, {center.x + half, center.y}, color, kGlyphThickness);
}

void draw_maximize_icon(paint::DrawList& dl, Vec2 center, float size, const Color& color) {
    const float half = size * 0.5f;
    dl.add_rect_outline({center.x - half, center.y - half, center.x + half, center.y + half}, color,
                        kGlyphThickness);
}

void draw_restore_icon(paint::DrawList& dl, Vec2 center, float size, const Color& color) {
    const float x0 = center.x - size * 0.5f;
    const float y0 = center.y - size * 0.5f;
    // For size 12 centred on (0, 0), d is 3 and side is 9: the back square spans x -3 to 6 and y
    // -9 to 0, the front one x -6 to 3 and y -3 to 6. The back must be drawn first, so that the
    // front's fill covers the overlap.
    const float d = size * 0.25f;
    const float side = size * 0.75f;
    dl.add_rect_outline({x0 + d, y0 - d, x0 + d + side, y0 - d + side}, color, kGlyphThickness);
    const Rect front(x0, y0 + d, x0 + side, y0 + d + side);
    // The front square hides the back one's corner with the bar's default background.
    dl.add_rect_filled(front, TitleBarStyle{}.BackgroundColor());
    dl.add_rect_outline(front, color, kGlyphThickness);
}

void draw_close_icon(paint::DrawList& dl, Vec2 center, float size, const Color& color) {
    const float e = size * 0.4f;
    dl.add_line({center.x - e, center.y - e}, {center.x + e, center.y + e}, color, kGlyphThickness);
    dl.add_line({center.x + e, center.y - e}, {center.x - e, center.y + e}, color, kGlyphThickness);
}

// t is the hover fade from 0 to 1. It raises the alpha from border_opacity to three times that,
// capped at 1, and doubles the thickness: an opacity of 0.2 reaches 0.6 at full hover. An opacity
// below 0.01 turns the border off even while hovered.
void draw_window_border(paint::DrawList& dl, float w, float h, const TitleBarStyle& style,
                        float t) {
    if (style.border_opacity < 0.01f) return;
    const float rest = style.border_opacity;
    const float alpha = rest + (std::min(3.0f * rest, 1.0f) - rest) * t;
    const Color colour = style.BorderColor().with_alpha(alpha);
    const float thickness = style.border_width * (1.0f + t);
    dl.add_line({0.0f, 0.0f}, {w, 0.0f}, colour, thickness);
    dl.add_line({w, 0.0f}, {w, h}, colour, thickness);
    dl.add_line({w, h}, {0.0f, h}, colour, thickness);
    dl.add_line({0.0f, h}, {0.0f, 0.0f}, colour, thickness);
}

TitleBarResult TitleBar(Context& ctx, const WidgetId& id, TitleBarState& state, TitleBarHost& host,
                        float width) {
    WidgetFrame f(ctx, id);
    TitleBarResult result;
    // The scale mode is overwritten for whatever follows in this context and is not put back here;
    // the caller gets the earlier value in the result.
    result.saved_scale_mode = ctx.ui_scale().fit_mode;
    ctx.ui_scale().fit_mode = 4;

    const TitleBarStyle& style = state.style;
    int win_w = 0;
    int win_h = 0;
    host.get_size(&win_w, &win_h);
    const float bar_w = width > 0.0f ? width : static_cast<float>(win_w);
    const float bar_h = style.height;
    paint::DrawList& dl = f.draw();
    const InputState& in = f.input();
    const Vec2 mouse = in.mouse_pos;
    const bool pressed = in.mouse_pressed[0];

    dl.add_rect_filled({0.0f, 0.0f, bar_w, bar_h}, style.BackgroundColor(), style.corner_radius);
    if (style.separator_width > 0.0f) {
        dl.add_line({0.0f, bar_h}, {bar_w, bar_h}, style.SeparatorColor(), style.separator_width);
    }

    // Window buttons, right-aligned: minimise, maximise/restore, close.
    const float bw = style.button_width;
    // u is the left side of the button group and also the right limit of the drag area further
    // down. A bar 800 wide with 46 wide buttons gives u = 662 and slots starting at 662, 708 and
    // 754.
    const float u = bar_w - 3.0f * bw;
    const Rect slots[3] = {{u, 0.0f, u + bw, bar_h},
                           {u + bw, 0.0f, u + 2.0f * bw, bar_h},
                           {u + 2.0f * bw, 0.0f, u + 3.0f * bw, bar_h}};
    state.hovered_button = -1;
    for (int i = 0; i < 3; ++i) {
        if (slots[i].contains(mouse)) {
            state.hovered_button = i;
            break;
        }
    }
    // Read once, before any button acts, so the icon and the branches below all use the same
    // answer even if a click changes the window during this call.
    const bool maximized = host.is_maximized();
    const Color icon = style.IconColor();

    if (state.hovered_button == 0) dl.add_rect_filled(slots[0], style.ButtonHoverColor());
    draw_minimize_icon(dl, slots[0].center(), style.icon_size, icon);
    // Buttons act on the press, not on the release.
    if (state.hovered_button == 0 && pressed) {
        result.minimize_clicked = true;
        host.iconify();
    }

    if (state.hovered_button == 1) dl.add_rect_filled(slots[1], style.ButtonHoverColor());
    if (maximized) {
        draw_restore_icon(dl, slots[1].center(), style.icon_size, icon);
    } else {
        draw_maximize_icon(dl, slots[1].center(), style.icon_size, icon);
    }
    if (state.hovered_button == 1 && pressed) {
        result.maximize_clicked = true;
        if (maximized) {
            host.restore();
        } else {
            host.maximize();
        }
    }

    if (state.hovered_button == 2) dl.add_rect_filled(slots[2], style.close_hover_color);
    draw_close_icon(dl, slots[2].center(), style.icon_size,
                    state.hovered_button == 2 ? Color(1.0f, 1.0f, 1.0f, 1.0f) : icon);
    // Closing is only reported; unlike the other two buttons, this one makes no host call, so the
    // caller decides what happens.
    if (state.hovered_button == 2 && pressed) result.close_clicked = true;

    if (!state.title.empty()) {
        dl.add_text({12.0f, (bar_h - style.font_size) * 0.5f}, state.title, style.TitleColor(),
                    style.font_size);
    }

    // Edge hover and the window border.
    int cursor_x = 0;
    int cursor_y = 0;
    // Drags are measured in screen coordinates because the window moves under the pointer; a
    // position relative to the window would shift with every set_position.
    host.get_cursor_screen_pos(&cursor_x, &cursor_y);
    // Asked again because a button handled above may have changed the window's size.
    host.get_size(&win_w, &win_h);
    if (maximized) {
        // A maximised window has no edges to drag; a value left from before would keep the
        // resize cursor up and block the double click that restores it.
        state.hover_edges = 0;
    } else if (!state.moving && !state.resizing) {
        // Not updated during a drag, so the border stays lit and the edges stay put while the
        // pointer strays from them.
        state.hover_edges = HitTestResizeEdges(mouse, static_cast<float>(win_w),
                                               static_cast<float>(win_h), style.resize_border);
    }
    const float target = (state.hover_edges != 0 || state.resizing) ? 1.0f : 0.0f;
    // Covers 18% of the remaining distance per call, so the speed follows the call rate, not time:
    // 0, 0.18, 0.3276 and so on. The snap below ends a full fade after 24 calls.
    state.hover_fade += (target - state.hover_fade) * 0.18f;
    if (std::abs(target - state.hover_fade) < 0.01f) state.hover_fade = target;
    draw_window_border(dl, bar_w, static_cast<float>(win_h), style, state.hover_fade);

    if (state.resizing) {
        host.set_cursor(ResizeCursorFor(state.resize_edges));
    } else if (state.hover_edges != 0) {
        host.set_cursor(ResizeCursorFor(state.hover_edges));
    } else {
        host.reset_cursor();
    }

    // Edge resize.
    if (!maximized && state.hover_edges != 0 && pressed && !state.moving && !state.resizing) {
        // Fix the edges, cursor and window rectangle at the press; every later call works from
        // these. The block below runs in this same call, so with the button held, a resize with
        // zero offset is already reported.
        state.resizing = true;
        state.resize_edges = state.hover_edges;
        state.resize_start_cursor_x = cursor_x;
        state.resize_start_cursor_y = cursor_y;
        host.get_position(&state.window_start_x, &state.window_start_y);
        state.window_start_w = win_w;
        state.window_start_h = win_h;
    }
    if (state.resizing) {
        if (in.mouse_down[0]) {
            // Starting from the stored rectangle instead of the current one keeps the size clamp
            // from adding up: after pulling past the minimum, the edge meets the pointer again on
            // the way back.
            const WindowRect start{state.window_start_x, state.window_start_y, state.window_start_w,
                                   state.window_start_h};
            const WindowRect r = resize_window_rect(start, state.resize_edges,
                                                    cursor_x - state.resize_start_cursor_x,
                                                    cursor_y - state.resize_start_cursor_y);
            host.set_position(r.x, r.y);
            host.set_size(r.w, r.h);
            result.resized = true;
            result.resize_edges = state.resize_edges;
        } else {
            state.resizing = false;
            state.resize_edges = 0;
        }
    }

    // Move and double click in the drag area.
    if (!state.resizing) {
        const Rect drag_area(0.0f, 0.0f, u, bar_h);
        if (drag_area.contains(mouse) && state.hovered_button < 0 && state.hover_edges == 0) {
            // Tested before the plain press, so a call that carries both flags toggles the window
            // and starts no move.
            if (in.mouse_double_clicked[0]) {
                result.double_click_toggled = true;
                if (maximized) {
                    host.restore();
                } else {
                    host.maximize();
                }
            } else if (pressed && !maximized) {
                state.moving = true;
                state.move_start_cursor_x = cursor_x;
                state.move_start_cursor_y = cursor_y;
                host.get_position(&state.window_start_x, &state.window_start_y);
            }
        }
        // Needs no drag area test: once begun, the move goes on wherever the pointer is, until the
        // button is released. A window at x 100, grabbed at 500 with the cursor now at 530, goes
        // to 130.
        if (state.moving) {
            if (in.mouse_down[0]) {
                host.set_position(state.window_start_x + (cursor_x - state.move_start_cursor_x),
                                  state.window_start_y + (cursor_y - state.move_start_cursor_y));
                result.moved = true;
            } else {
                state.moving = false;
            }
        }
    }

    // Content laid out next starts below the bar and its separator line.
    ctx.layout().set_cursor(0.0f, bar_h + style.separator_width);

    f.accessible(state.title, AccessibilityRole::Window);
    f.record({0.0f, 0.0f, bar_w, bar_h});
    // Only the three buttons count as a widget click; moves, resizes and double clicks show up
    // solely in the result.
    const bool any_button =
        result.close_clicked || result.minimize_clicked || result.maximize_clicked;
    f.finish(any_button ? kWidgetClicked : 0);
    return result;
}

// The host adapter lives only for this call, so anything that must last between calls belongs in
// state.
TitleBarResult TitleBar(Context& ctx, const WidgetId& id, TitleBarState& state, Window& window,
                        float width) {
    WindowTitleBarHost host(window);
    return TitleBar(ctx, id, state, host, width);
}

}  // namespace zentra

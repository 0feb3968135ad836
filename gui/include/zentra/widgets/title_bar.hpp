#pragma once

// The title bar of a borderless window: title, minimise, maximise/restore and close buttons,
// moving the window by dragging the bar, maximising on a double click, and resizing from the
// window's edges with resize cursors and a highlighted border. GUI thread only; mouse only.

#include <cstdint>
#include <string>

#include "zentra/core/color.hpp"
#include "zentra/core/context.hpp"
#include "zentra/window.hpp"

namespace zentra {

// Edge bits of a resize.
enum ResizeEdge : std::uint8_t {
    kResizeLeft = 1,
    kResizeRight = 2,
    kResizeTop = 4,
    kResizeBottom = 8,
};

// Look of the bar. Colours whose alpha is 0.01 or less stand for their theme fallback.
struct TitleBarStyle {
    float height = 32.0f;  // pixels, not scaled
    float button_width = 46.0f;
    float icon_size = 10.0f;
    float font_size = 13.0f;
    float corner_radius = 0.0f;
    float separator_width = 1.0f;          // line under the bar; 0: none
    float resize_border = 5.0f;            // width of the edge band that resizes
    float border_width = 2.0f;             // window border thickness
    float border_opacity = 0.3f;           // window border alpha at rest; below 0.01: no border
    Color background_color{0, 0, 0, 0};    // fallback: panel_bg x 0.85
    Color title_color{0, 0, 0, 0};         // fallback: text_primary
    Color separator_color{0, 0, 0, 0};     // fallback: panel_bg x 0.6, alpha 0.5
    Color border_color{0, 0, 0, 0};        // fallback: accent
    Color button_hover_color{0, 0, 0, 0};  // fallback: button_hover
    Color close_hover_color{0.9f, 0.2f, 0.2f, 1.0f};
    Color icon_color{0, 0, 0, 0};  // fallback: text_primary at alpha 0.8

    // The colours in force, fallbacks resolved against the current theme.
    Color BackgroundColor() const;
    Color ButtonHoverColor() const;
    Color IconColor() const;
    Color TitleColor() const;
    Color SeparatorColor() const;
    Color BorderColor() const;
};

// The caller's state of the bar, kept across frames.
struct TitleBarState {
    std::string title;
    TitleBarStyle style;
    bool moving = false;
    int move_start_cursor_x = 0;  // screen cursor when the move began
    int move_start_cursor_y = 0;
    int window_start_x = 0;  // window position when the move or resize began
    int window_start_y = 0;
    bool resizing = false;
    std::uint8_t resize_edges = 0;  // ResizeEdge bits being dragged
    int resize_start_cursor_x = 0;
    int resize_start_cursor_y = 0;
    int window_start_w = 0;  // window size when the resize began
    int window_start_h = 0;
    std::int32_t hovered_button = -1;  // -1 none, 0 minimise, 1 maximise, 2 close
    std::uint8_t hover_edges = 0;      // edges under the pointer
    float hover_fade = 0.0f;           // 0..1 highlight of the window border
};

// What the bar did this frame.
struct TitleBarResult {
    bool close_clicked = false;  // only reported: closing is the caller's business
    bool minimize_clicked = false;
    bool maximize_clicked = false;  // the maximise/restore button
    bool moved = false;
    bool resized = false;
    bool double_click_toggled = false;
    std::uint8_t resize_edges = 0;
    std::int32_t saved_scale_mode = 0;  // UI scale fit mode before the call; restore it after
};

// The window operations the bar needs; WindowTitleBarHost forwards them to a real Window and a
// test can fake them. Positions and sizes are in screen coordinates.
class TitleBarHost {
  public:
    virtual ~TitleBarHost() = default;
    virtual void get_size(int* w, int* h) const = 0;
    virtual void get_position(int* x, int* y) const = 0;
    virtual void set_position(int x, int y) = 0;
    virtual void set_size(int w, int h) = 0;
    virtual void get_cursor_screen_pos(int* x, int* y) const = 0;
    virtual void iconify() = 0;
    virtual void maximize() = 0;
    virtual void restore() = 0;
    virtual bool is_maximized() const = 0;
    virtual void set_cursor(CursorShape shape) = 0;
    virtual void reset_cursor() = 0;
};

// The bar's operations on a real window.
class WindowTitleBarHost final : public TitleBarHost {
  public:
    explicit WindowTitleBarHost(Window& window) : window_(window) {}
    void get_size(int* w, int* h) const override { window_.get_size(w, h); }
    void get_position(int* x, int* y) const override { window_.get_position(x, y); }
    void set_position(int x, int y) override { window_.set_position(x, y); }
    void set_size(int w, int h) override { window_.set_size(w, h); }
    void get_cursor_screen_pos(int* x, int* y) const override {
        window_.get_cursor_screen_pos(x, y);
    }
    void iconify() override { window_.iconify(); }
    void maximize() override { window_.maximize(); }
    void restore() override { window_.restore(); }
    bool is_maximized() const override { return window_.is_maximized(); }
    void set_cursor(CursorShape shape) override { window_.set_cursor(shape); }
    void reset_cursor() override { window_.reset_cursor(); }

  private:
    Window& window_;
};

// The smallest window the edge resize leaves.
inline constexpr int kTitleBarMinWindowWidth = 200;
inline constexpr int kTitleBarMinWindowHeight = 100;

// The edges whose band of width `border` holds a point given in window coordinates.
std::uint8_t HitTestResizeEdges(Vec2 point, float window_w, float window_h, float border);

// The cursor for a set of edges: EW for left or right, NS for top or bottom, NWSE for left+top
// or right+bottom, NESW for right+top or left+bottom, else the arrow.
CursorShape ResizeCursorFor(std::uint8_t edges);

// Window rectangle after dragging `edges` by (dx, dy) from the start rectangle, keeping at
// least the minimum size with the opposite edge fixed.
struct WindowRect {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    bool operator==(const WindowRect&) const = default;
};
WindowRect resize_window_rect(const WindowRect& start, std::uint8_t edges, int dx, int dy);

// Draws the bar across (0, 0)-(width, style.height) and drives the window through host. A
// width of 0 or less takes the window's width. Sets the UI scale fit mode to 4 (content scale
// only); result.saved_scale_mode holds the mode to restore.
TitleBarResult TitleBar(Context& ctx, const WidgetId& id, TitleBarState& state, TitleBarHost& host,
                        float width);
// The same on a real window.
TitleBarResult TitleBar(Context& ctx, const WidgetId& id, TitleBarState& state, Window& window,
                        float width);

// Glyphs of the window buttons (lines 1.5 thick).
void draw_minimize_icon(paint::DrawList& dl, Vec2 center, float size, const Color& color);
void draw_maximize_icon(paint::DrawList& dl, Vec2 center, float size, const Color& color);
void draw_restore_icon(paint::DrawList& dl, Vec2 center, float size, const Color& color);
void draw_close_icon(paint::DrawList& dl, Vec2 center, float size, const Color& color);
// The window border, highlighted by t in 0..1; nothing when border_opacity < 0.01.
void draw_window_border(paint::DrawList& dl, float w, float h, const TitleBarStyle& style, float t);

}  // namespace zentra

#pragma once

// Progress and status: the progress bar, the small circular progress, the ring gauge and the
// status banner; and the colour dither of the sparkline.

#include <cstdint>
#include <string_view>

#include "zentra/widgets/frame.hpp"

namespace zentra {

// Look of a progress bar (unscaled pixels).
struct ProgressBarOptions {
    float width = 200.0f;
    float height = 8.0f;
    float corner_radius = 4.0f;
    float font_size = 12.0f;    // label and percentage
    std::uint8_t variant = 0;   // 0 fill_color, 1 green, 2 amber, 3 red
    bool show_percent = false;  // under the bar
    bool show_label = true;     // above the bar
    bool striped = false;
    bool animated = false;       // moving stripes and a glow at the fill's head
    bool indeterminate = false;  // a sliding segment instead of a fill
    Color track_color{0.2f, 0.2f, 0.22f, 1.0f};
    Color fill_color{0.3f, 0.5f, 0.9f, 1.0f};
    Color percent_color{0.9f, 0.9f, 0.9f, 1.0f};
    Color label_color{0.7f, 0.7f, 0.75f, 1.0f};
};

struct ProgressBarResult {
    bool hovered = false;
    Rect rect;  // label, bar and percentage
};

// A bar filled to value / max (clamped to 0..1; 0 when max <= 0) at the layout cursor.
ProgressBarResult ProgressBar(Context& ctx, const WidgetId& id, float value, float max,
                              std::string_view label, const ProgressBarOptions& options = {});

// Look of a circular progress; every caller fills all fields (lengths scaled).
struct CircularProgressOptions {
    float size;  // diameter
    float thickness;
    bool show_text;
    float font_size;
    Color track_color;
    Color fill_color;
    Color text_color;
};

struct CircularProgressResult {
    Rect rect;
    float value = 0.0f;
};

// A ring filled clockwise from 12 o'clock to value (0..1) at an absolute position (top-left,
// unscaled); the layout is untouched.
CircularProgressResult CircularProgress(Context& ctx, const WidgetId& id, Vec2 position,
                                        float value, const CircularProgressOptions& options);

// Look of a ring gauge (lengths scaled).
struct ProgressRingOptions {
    float size = 80.0f;
    float track_width = 6.0f;
    float arc_width = 6.0f;
    float font_size = 18.0f;
    float label_font_size = 11.0f;
    std::uint8_t variant = 0;      // arc: 0 accent, 1 success, 2 warning, 3 error
    bool show_percent = true;      // when no centre text is given
    std::string_view label;        // under the ring; also the accessible name
    std::string_view center_text;  // replaces the percentage
    std::int32_t precision = 0;    // decimals of the percentage
};

struct ProgressRingResult {
    bool hovered = false;
    Rect rect;
};

// A ring gauge of value (clamped to 0..1) at the layout cursor, with the percentage inside.
ProgressRingResult ProgressRing(Context& ctx, const WidgetId& id, float value,
                                const ProgressRingOptions& options = {});

// Kind of a status banner.
enum class StatusKind : std::uint8_t { Info = 0, Success = 1, Warning = 2, Error = 3 };

// The colour that stands for "the kind's palette colour" in StatusBannerOptions.
inline Color unset_status_color() {
    Color c;
    c.r = c.g = c.b = c.a = -2.0f;
    return c;
}
// True for the unset marker (red exactly -2).
inline bool is_unset_status_color(const Color& c) { return c.r == -2.0f; }

// Look of a status banner (lengths scaled). Unset colours take the kind's palette colour.
struct StatusBannerOptions {
    Color background_color = unset_status_color();
    Color text_color = unset_status_color();
    Color border_color = unset_status_color();
    StatusKind kind = StatusKind::Info;
    float width = 400.0f;
    float padding = 16.0f;
    float corner_radius = 6.0f;
    float icon_size = 20.0f;
    float font_size = 14.0f;
    bool dismissible = false;  // close button at the right
    bool show_icon = true;
    std::uint8_t prominent = 0;  // 0 subdued palette, other values bright
    Color icon_color = unset_status_color();
};

struct StatusBannerResult {
    bool dismissed = false;  // the close button was clicked this frame
    Rect rect;
};

// A coloured message box with the kind's icon and an optional close button, at the layout
// cursor. Its height reserves room for the message's estimated line count.
StatusBannerResult StatusBanner(Context& ctx, const WidgetId& id, std::string_view message,
                                const StatusBannerOptions& options = {});

// The palette colours of a kind (other kinds: Info) in the subdued (prominent 0) or bright look.
void status_palette(std::uint8_t kind, std::uint8_t prominent, Color* background, Color* border,
                    Color* text, Color* icon);
// The icon glyph of a kind: "v", "!", "x", else "i".
const char* status_glyph(std::uint8_t kind);

// The colour with (n - 0.5) x amount added to r, g and b, n being the dither noise at (x, y)
// (the low six bits of each); r, g, b and a clamped to [0, 1].
Color dither_color(const Color& color, int x, int y, float amount);

}  // namespace zentra

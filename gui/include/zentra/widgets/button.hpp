#pragma once

// The button family: push buttons in seven colour variants, the split button with its drop-down
// list, the switch toggle and the round information marker.

#include <cstdint>
#include <span>
#include <string_view>

#include "zentra/widgets/frame.hpp"

namespace zentra {

// Look of a push button. Any other value draws as Primary.
enum class ButtonVariant : std::uint8_t {
    Primary = 0,    // theme accent
    Secondary = 1,  // theme button colours
    Success = 2,
    Warning = 3,  // dark text
    Danger = 4,
    Info = 5,
    Ghost = 6,  // transparent, tinted on hover and press, outlined
};

// The colours of a button variant.
struct ButtonColors {
    Color background;
    Color hover;
    Color pressed;
    Color text;
    Color border;
};

// The colours of a variant in a theme.
ButtonColors GetButtonColors(ButtonVariant variant, const Theme& theme);
// The colours of a variant in the current theme.
ButtonColors GetButtonColors(ButtonVariant variant);

// A push button. Width or height <= 0 sizes it to its label; the width is at least 60 (scaled),
// a given height has no minimum. Clicked on the release over it, or on Enter or Space while it
// holds focus. Result: clicked, hovered, held.
WidgetResult Button(Context& ctx, const WidgetId& id, std::string_view label, float width = 0.0f,
                    float height = 0.0f, ButtonVariant variant = ButtonVariant::Primary);

// Colours of a split button.
struct SplitButtonStyle {
    Color normal{0.25f, 0.5f, 0.9f, 1.0f};
    Color hover{0.3f, 0.55f, 0.95f, 1.0f};
    Color text{1.0f, 1.0f, 1.0f, 1.0f};
};

// One entry of a split button's list; a disabled entry is grey and cannot be chosen.
struct SplitButtonItem {
    std::string_view label;
    bool disabled = false;
};

// What a split button reports.
struct SplitButtonResult {
    bool main_clicked = false;
    int selected_item = -1;  // the entry chosen this frame, -1 for none
    Rect bounds;             // the layout rect taken
};

// A button with a main part and an arrow that opens a list of further actions below it. The
// caller owns *open and keeps it between frames. Sizes are unscaled pixels; no keyboard focus.
SplitButtonResult SplitButton(Context& ctx, const WidgetId& id, std::string_view label,
                              std::span<const SplitButtonItem> items, bool* open,
                              const SplitButtonStyle& style = {});

// Look of a toggle; every caller fills all fields.
struct ToggleOptions {
    float width;       // track width, size class 1
    float height;      // track height, size class 1
    float knob_inset;  // gap between track edge and knob, size class 1
    float label_gap;   // gap between track and label
    bool show_label;
    std::string_view on_text;  // shown inside the track when on (show_state_text)
    std::string_view off_text;
    bool show_state_text;
    std::uint8_t size_class;  // 0 small (32 x 18), 1 the sizes above, 2 large (56 x 30)
    Color track_off;
    Color track_on;  // also the knob's glow
    Color knob;
    Color knob_shadow;
    Color label_color;           // label and state text
    Color disabled_label_color;  // carried for callers; a disabled toggle dims label_color
};

// A switch bound to *value. Only the track reacts to the pointer; Enter or Space flips it under
// keyboard focus. Result: clicked and changed when flipped, hovered, held, focused.
WidgetResult Toggle(Context& ctx, const WidgetId& id, std::string_view label, bool* value,
                    bool enabled, const ToggleOptions& options);

// Look of an information marker.
struct InfoIconOptions {
    float size = 16.0f;  // edge of the square marker, unscaled pixels
    float max_tooltip_width = 300.0f;
};

// What an information marker reports.
struct InfoIconResult {
    bool hovered = false;
    Rect rect;
};

// A round "i" marker whose text shows at once in a tooltip while the pointer is over it.
InfoIconResult InfoIcon(Context& ctx, const WidgetId& id, std::string_view text,
                        const InfoIconOptions& options = {});

}  // namespace zentra

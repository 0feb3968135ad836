#pragma once

// Themes: the GUI's palette (41 colour slots) and size and timing values (35 metrics), the
// process-wide current theme, the fifteen built-in presets and the listeners told of changes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "zentra/core/color.hpp"

namespace zentra {

// The 41 colour slots, in slot order. Slots whose comment says "carried" are kept, copied and
// set by the presets but not read by the library itself.
struct ThemeColors {
    static constexpr std::size_t kCount = 41;

    Color window_bg{0.1f, 0.1f, 0.12f, 1};               // 0
    Color panel_bg{0.15f, 0.15f, 0.18f, 1};              // 1
    Color popup_bg{0.18f, 0.18f, 0.22f, 1};              // 2
    Color text_primary{1, 1, 1, 1};                      // 3
    Color text_secondary{0.7f, 0.7f, 0.7f, 1};           // 4
    Color text_disabled{0.4f, 0.4f, 0.4f, 1};            // 5
    Color button_bg{0.25f, 0.25f, 0.28f, 1};             // 6: Secondary buttons, neutral controls
    Color button_hover{0.35f, 0.35f, 0.38f, 1};          // 7
    Color button_pressed{0.2f, 0.2f, 0.22f, 1};          // 8
    Color accent{0.16f, 0.42f, 0.72f, 1};                // 9: Primary buttons, selection
    Color accent_hover{0.22f, 0.5f, 0.78f, 1};           // 10
    Color accent_pressed{0.15f, 0.35f, 0.6f, 1};         // 11
    Color selection_bg{0.3f, 0.5f, 0.7f, 0.4f};          // 12: carried
    Color selection_border{0.16f, 0.42f, 0.72f, 1};      // 13: carried
    Color input_bg{0.12f, 0.12f, 0.15f, 1};              // 14: inputs, segmented controls, tooltips
    Color slider_track{0.3f, 0.3f, 0.35f, 1};            // 15: carried
    Color slider_fill{0.16f, 0.42f, 0.72f, 1};           // 16: carried
    Color scrollbar_bg{0.15f, 0.15f, 0.18f, 1};          // 17: carried
    Color scrollbar_thumb{0.35f, 0.35f, 0.4f, 1};        // 18: carried
    Color scrollbar_thumb_hover{0.45f, 0.45f, 0.5f, 1};  // 19: carried
    Color scrollbar_thumb_active{0.55f, 0.55f, 0.6f, 1};  // 20: carried
    Color border{0.25f, 0.25f, 0.28f, 1};                 // 21
    Color separator{0.2f, 0.2f, 0.22f, 1};                // 22: carried
    Color success{0.18f, 0.52f, 0.28f, 1};                // 23
    Color warning{0.9f, 0.7f, 0.2f, 1};                   // 24
    Color error{0.9f, 0.3f, 0.3f, 1};                     // 25
    Color info{0.16f, 0.42f, 0.72f, 1};                   // 26
    Color focus_ring{0.16f, 0.42f, 0.72f, 1};             // 27: keyboard focus ring
    Color tab_bg{0.15f, 0.15f, 0.18f, 1};                 // 28: carried
    Color tab_active{0.16f, 0.42f, 0.72f, 1};             // 29: carried
    Color tab_hover{0.2f, 0.2f, 0.22f, 1};                // 30: carried
    Color check_mark{0.16f, 0.42f, 0.72f, 1};             // 31: carried
    Color highlight_low{0.85f, 0.85f, 0.85f, 1};          // 32: carried
    Color highlight_mid{0.95f, 0.95f, 0.95f, 1};          // 33: carried
    Color highlight_high{1, 1, 1, 1};                     // 34: carried
    Color shadow{0.1f, 0.1f, 0.1f, 0.4f};                 // 35: carried
    Color title_bar_bg{0.15f, 0.15f, 0.18f, 1};           // 36: carried
    Color title_bar_active{0.16f, 0.42f, 0.72f, 1};       // 37: carried
    Color overlay_bg{0.1f, 0.1f, 0.12f, 0.95f};           // 38: carried
    Color overlay_text{1, 1, 1, 1};                       // 39: carried
    Color overlay_border{0.25f, 0.25f, 0.28f, 1};         // 40: carried

    // Slot by index (0..40); asserts on others.
    Color& operator[](std::size_t slot);
    const Color& operator[](std::size_t slot) const;

    bool operator==(const ThemeColors&) const = default;
};

// The 35 metrics, in order. Only border_width, small_text_size and text_size are read by the
// library (the file dialog); the others are carried with the theme.
struct ThemeMetrics {
    static constexpr std::size_t kCount = 35;

    float spacing_xs = 2;          // 0
    float spacing_sm = 4;          // 1
    float spacing_md = 8;          // 2
    float spacing_lg = 12;         // 3
    float spacing_xl = 16;         // 4
    float radius_none = 0;         // 5
    float radius_sm = 2;           // 6
    float radius_md = 4;           // 7
    float radius_lg = 8;           // 8
    float radius_full = 999;       // 9
    float border_thin = 1;         // 10
    float border_width = 1.5f;     // 11
    float border_thick = 2;        // 12
    float button_height = 32;      // 13
    float input_height = 30;       // 14
    float checkbox_size = 18;      // 15
    float icon_size = 18;          // 16
    float slider_height = 20;      // 17
    float scrollbar_width = 16;    // 18
    float padding_x = 10;          // 19
    float padding_y = 10;          // 20
    float small_text_size = 12;    // 21
    float text_size = 14;          // 22
    float large_text_size = 16;    // 23
    float heading_text_size = 20;  // 24
    float title_text_size = 24;    // 25
    float shadow_blur = 8;         // 26
    float shadow_offset = 4;       // 27
    float focus_ring_width = 2;    // 28
    float focus_ring_gap = 2;      // 29
    float tooltip_delay_ms = 500;  // 30
    float animation_rate = 6;      // 31
    float anim_fast_ms = 100;      // 32
    float anim_normal_ms = 200;    // 33
    float anim_slow_ms = 300;      // 34

    // Metric by index (0..34); asserts on others.
    float& operator[](std::size_t index);
    float operator[](std::size_t index) const;

    bool operator==(const ThemeMetrics&) const = default;
};

// A complete palette: a plain value. The default equals the Dark preset.
struct Theme {
    ThemeColors colors;
    ThemeMetrics metrics;

    bool operator==(const Theme&) const = default;
};

// The built-in presets.
namespace themes {
Theme dark();
Theme light();
Theme high_contrast();
Theme solarized_dark();
Theme nord();
Theme dracula();
Theme monokai();
Theme gruvbox_dark();
Theme one_dark();
Theme github_dark();
Theme catppuccin_mocha();
Theme solarized_light();
Theme github_light();
Theme catppuccin_latte();
Theme gruvbox_light();
}  // namespace themes

// One row of the preset table.
struct ThemePreset {
    const char* name;
    const char* description;
    Theme (*factory)();
};

inline constexpr std::size_t kThemePresetCount = 15;

// The fixed preset table, in index order (0 Dark .. 14 Gruvbox Light).
extern const std::array<ThemePreset, kThemePresetCount> theme_presets;

// The preset row for a settings index; an index outside 0..14 gives row 0 (Dark).
const ThemePreset& theme_preset(std::int64_t index);

// The process-wide current theme, a copy of the Dark preset until the first set_theme.
// Reading and replacing it is for the GUI thread.
Theme& current_theme();

// Copies theme into the current theme, then calls every listener in registration order with
// it. A listener that calls set_theme replaces the current theme again but starts no second
// round of notifications.
void set_theme(const Theme& theme);

// Registers a function told of every notifying set_theme; returns its identifier.
std::uint64_t add_theme_listener(std::function<void(const Theme&)> listener);
// Removes a listener; unknown identifiers are ignored.
void remove_theme_listener(std::uint64_t id);

}  // namespace zentra

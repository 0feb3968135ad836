/*
 * Holds the process-wide current theme, gives indexed access to its colours and metrics, and tells
 * registered listeners when it is replaced. set_theme stores the new value before it calls the
 * listeners in registration order, so a listener that reads current_theme already sees the new
 * colours. Nothing here takes a lock, so calls must not overlap across threads.
 */
#include "zentra/core/theme.hpp"

#include <utility>
#include <vector>

#include "zentra/config.hpp"

namespace zentra {

namespace {

using ColorSlot = Color ThemeColors::*;

// The order here fixes what each index means to callers of operator[]. An entry left out would not
// stop the build: the array would end in a null member pointer.
constexpr std::array<ColorSlot, ThemeColors::kCount> kColorSlots = {
    &ThemeColors::window_bg,
    &ThemeColors::panel_bg,
    &ThemeColors::popup_bg,
    &ThemeColors::text_primary,
    &ThemeColors::text_secondary,
    &ThemeColors::text_disabled,
    &ThemeColors::button_bg,
    &ThemeColors::button_hover,
    &ThemeColors::button_pressed,
    &ThemeColors::accent,
    &ThemeColors::accent_hover,
    &ThemeColors::accent_pressed,
    &ThemeColors::selection_bg,
    &ThemeColors::selection_border,
    &ThemeColors::input_bg,
    &ThemeColors::slider_track,
    &ThemeColors::slider_fill,
    &ThemeColors::scrollbar_bg,
    &ThemeColors::scrollbar_thumb,
    &ThemeColors::scrollbar_thumb_hover,
    &ThemeColors::scrollbar_thumb_active,
    &ThemeColors::border,
    &ThemeColors::separator,
    &ThemeColors::success,
    &ThemeColors::warning,
    &ThemeColors::error,
    &ThemeColors::info,
    &ThemeColors::focus_ring,
    &ThemeColors::tab_bg,
    &ThemeColors::tab_active,
    &ThemeColors::tab_hover,
    &ThemeColors::check_mark,
    &ThemeColors::highlight_low,
    &ThemeColors::highlight_mid,
    &ThemeColors::highlight_high,
    &ThemeColors::shadow,
    &ThemeColors::title_bar_bg,
    &ThemeColors::title_bar_active,
    &ThemeColors::overlay_bg,
    &ThemeColors::overlay_text,
    &ThemeColors::overlay_border,
};

// ThemeMetrics::operator[] treats the struct as a run of floats, so a float member added without
// raising kCount, or one of another size, has to fail here.
static_assert(sizeof(ThemeMetrics) == ThemeMetrics::kCount * sizeof(float));

struct Listener {
    std::uint64_t id;
    std::function<void(const Theme&)> fn;
};

struct ListenerList {
    std::vector<Listener> entries;
    std::uint64_t next_id = 1;
    bool notifying = false;
};

ListenerList& listeners() {
    static ListenerList list;  // one-time initialisation is thread-safe
    return list;
}

}  // namespace

Color& ThemeColors::operator[](std::size_t slot) {
    ZENTRA_ASSERT(slot < kCount);
    return this->*kColorSlots[slot];
}

const Color& ThemeColors::operator[](std::size_t slot) const {
    ZENTRA_ASSERT(slot < kCount);
    return this->*kColorSlots[slot];
}

float& ThemeMetrics::operator[](std::size_t index) {
    ZENTRA_ASSERT(index < kCount);
    return reinterpret_cast<float*>(this)[index];
}

float ThemeMetrics::operator[](std::size_t index) const {
    ZENTRA_ASSERT(index < kCount);
    return reinterpret_cast<const float*>(this)[index];
}

const std::array<ThemePreset, kThemePresetCount> theme_presets = {{
    {"Dark", "Default dark theme", &themes::dark},
    {"Light", "Light theme for bright environments", &themes::light},
    {"High Contrast", "Accessibility-focused high contrast", &themes::high_contrast},
    {"Solarized Dark", "Classic Solarized color scheme", &themes::solarized_dark},
    {"Nord", "Polar night color palette", &themes::nord},
    {"Dracula", "Popular dark purple theme", &themes::dracula},
    {"Monokai", "Classic code editor theme", &themes::monokai},
    {"Gruvbox Dark", "Retro earthy color scheme", &themes::gruvbox_dark},
    {"One Dark", "Atom editor theme", &themes::one_dark},
    {"GitHub Dark", "GitHub's dark mode colors", &themes::github_dark},
    {"Catppuccin Mocha", "Trendy pastel dark theme", &themes::catppuccin_mocha},
    {"Solarized Light", "Classic warm light scheme", &themes::solarized_light},
    {"GitHub Light", "GitHub's light mode colors", &themes::github_light},
    {"Catppuccin Latte", "Pastel light theme", &themes::catppuccin_latte},
    {"Gruvbox Light", "Retro earthy light scheme", &themes::gruvbox_light},
}};

// Numbers out of range, such as -1, give the first preset. The parameter is signed so that a
// negative value is caught before the cast would turn it into a huge index.
const ThemePreset& theme_preset(std::int64_t index) {
    if (index < 0 || index >= static_cast<std::int64_t>(kThemePresetCount)) return theme_presets[0];
    return theme_presets[static_cast<std::size_t>(index)];
}

// The reference is writable, but a change made through it reaches no listener; set_theme is the
// path that notifies.
Theme& current_theme() {
    static Theme theme = themes::dark();
    return theme;
}

void set_theme(const Theme& theme) {
    // Copy first: a listener may replace `theme`'s source, and every reader after this point,
    // listeners included, must see the new values.
    const Theme given = theme;
    current_theme() = given;
    ListenerList& list = listeners();
    // A listener that itself calls set_theme gets this far: the theme is replaced but no second
    // round starts, which keeps listeners from recursing without end.
    if (list.notifying) return;
    list.notifying = true;
    // By index: a listener may register or remove listeners while it runs.
    for (std::size_t i = 0; i < list.entries.size(); ++i) {
        // Called through a copy, because a listener that adds or removes entries can move or
        // destroy the stored function while it is still running.
        auto fn = list.entries[i].fn;
        ZENTRA_ASSERT(fn);
        fn(given);
    }
    list.notifying = false;
}

// The listener must not be empty, which is asserted only when a theme is set. It is not called on
// registration, but one added during a round is reached in that round, since the loop rereads the
// size.
std::uint64_t add_theme_listener(std::function<void(const Theme&)> listener) {
    ListenerList& list = listeners();
    const std::uint64_t id = list.next_id++;
    list.entries.push_back({id, std::move(listener)});
    return id;
}

// An unknown id is ignored. The search must stop after the erase, which invalidates the iterator.
void remove_theme_listener(std::uint64_t id) {
    auto& entries = listeners().entries;
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (it->id == id) {
            entries.erase(it);
            return;
        }
    }
}

}  // namespace zentra

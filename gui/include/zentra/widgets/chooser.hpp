#pragma once

// Choosers and navigation: segmented control, combo box, context menu, tab bar and the
// collapsible navigation sidebar.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "zentra/widgets/frame.hpp"

namespace zentra {

// Look of a segmented control (lengths scaled).
struct SegmentedControlOptions {
    float width = 0.0f;  // total; <= 0: automatic
    float height = 32.0f;
    float font_size = 13.0f;
    float rounding = 6.0f;
    float padding = 8.0f;  // around a label, for the automatic width
};

// What a segmented control reports.
struct SegmentedControlResult {
    bool changed = false;  // a segment other than the selected one was clicked
    int selected = 0;      // the segment clicked this frame, else *selected on entry
    Rect bounds;           // zero without labels
};

// One row of segments of which exactly one is selected (*selected, clamped into range).
SegmentedControlResult SegmentedControl(Context& ctx, const WidgetId& id,
                                        std::span<const std::string_view> labels, int* selected,
                                        const SegmentedControlOptions& options = {});

namespace detail {
WidgetResult combo_box(Context& ctx, const WidgetId& id, std::string_view label,
                       std::span<const std::string_view> items, int* selected, float width);
}  // namespace detail

// A drop-down list of N items with an optional label in front. The list opens on a click or
// Enter / Space under focus (on layer 1, above the box near the window's bottom); Up and Down
// step the selection under focus, Escape closes. *selected outside 0..N-1 becomes 0.
// Result: clicked and changed when the selection changed, hovered, held while open, focused.
template <std::size_t N>
WidgetResult ComboBox(Context& ctx, const WidgetId& id, std::string_view label,
                      const std::array<std::string_view, N>& items, int* selected, float width) {
    return detail::combo_box(ctx, id, label, std::span<const std::string_view>(items), selected,
                             width);
}

// One entry of a context menu.
struct MenuItem {
    std::string_view label;
    std::string_view shortcut;  // right-aligned hint; empty for none
    std::string_view icon;      // text drawn before the label; empty for none
    bool disabled = false;
    bool separator_after = false;
};

// A context menu's state, owned by the caller. Open it by setting open, x and y, and both
// indices to -1.
struct ContextMenuState {
    bool open = false;
    float x = 0.0f;
    float y = 0.0f;
    int hovered = -1;   // entry under the mouse this frame
    int keyboard = -1;  // entry chosen with the arrow keys
};

// What a context menu reports.
struct ContextMenuResult {
    bool open = false;       // still open after this frame
    bool activated = false;  // an entry was chosen this frame
    int index = -1;          // the chosen entry
    Rect bounds;
};

// A pop-up menu on layer 1 at the state's position, kept inside area (unscaled size): it opens
// to the left or upwards at the edges. Down / Up walk the enabled entries, Enter or a click
// chooses one; a click outside or Escape closes it.
ContextMenuResult ContextMenu(Context& ctx, const WidgetId& id, ContextMenuState& state,
                              std::span<const MenuItem> items, const Vec2& area);

// Look of a tab bar; callers fill every field. Lengths unscaled.
struct TabBarOptions {
    float height;
    float text_padding;  // label offset from a tab's left edge
    float spacing;       // between tabs
    float min_tab_width;
    float max_tab_width;  // <= 0: no limit
    float rounding;
    bool closable;  // close mark on the hovered and the selected tab
    Color tab_color;
    Color tab_hover_color;
    Color selected_color;  // fill, underline and glow of the selected tab
    Color text_color;
    Color selected_text_color;
    Color background;
};

// What a tab bar reports.
struct TabBarResult {
    int selected = 0;
    bool changed = false;
    int close_clicked = -1;  // the tab whose close mark was pressed this frame
};

// A row of tabs of equal width; a press selects one; Left, Right, Home and End move the
// selection under focus.
TabBarResult TabBar(Context& ctx, const WidgetId& id, std::span<const std::string_view> tabs,
                    int* selected, float width, const TabBarOptions& options);

// One entry of a navigation sidebar.
struct NavItem {
    std::string_view label;  // drawn only while expanded
    std::string_view icon;   // drawn always
    bool disabled = false;
    bool separator_after = false;
    int badge = 0;  // a red count pill while expanded, when > 0
};

// A navigation sidebar's state, owned by the caller.
struct NavigationSidebarState {
    bool collapsed = false;
    int selected = 0;
};

// Look of a navigation sidebar (lengths scaled).
struct NavigationSidebarOptions {
    float width = 240.0f;
    float collapsed_width = 56.0f;
    float height = 600.0f;
    bool show_toggle = true;  // the collapse button row
    bool reserved = true;     // not read
    Color background{0.1f, 0.1f, 0.12f, 1.0f};
};

// What a navigation sidebar reports.
struct NavigationSidebarResult {
    bool changed = false;  // an entry was clicked
    int clicked = -1;
    bool toggled = false;  // the collapse button was clicked
    float width = 0.0f;    // used this frame
    Rect bounds;
};

// A vertical menu of entries at position (the layout is untouched), collapsible to its icons.
NavigationSidebarResult NavigationSidebar(Context& ctx, const WidgetId& id,
                                          NavigationSidebarState& state,
                                          std::span<const NavItem> items, Vec2 position,
                                          const NavigationSidebarOptions& options = {});

}  // namespace zentra

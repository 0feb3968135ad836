#pragma once

// Accessibility descriptions that widgets store under their identifiers.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace zentra {

// Role of a widget for assistive technology.
enum class AccessibilityRole : std::uint8_t {
    None = 0,
    Button,
    Checkbox,
    Radio,
    Slider,
    Textbox,
    Label,
    Combobox,
    Listbox,
    ListItem,
    Tree,
    TreeItem,
    Tab,
    TabPanel,
    Menu,
    MenuItem,
    Dialog,
    Tooltip,
    ProgressBar,
    ScrollBar,
    Separator,
    Image,
    Link,
    Group,
    Region,
    Window,
    Custom,
};

// State flags of AccessibilityInfo::state.
enum AccessibilityState : std::uint16_t {
    kAccessibleDisabled = 1,
    kAccessiblePressed = 4,
    kAccessibleChecked = 8,
    kAccessibleExpanded = 32,
};

// A widget's description: name, role, value and state.
struct AccessibilityInfo {
    std::string label;        // the accessible name
    std::string description;  // further description
    std::string value;        // the value as text
    std::string help;
    AccessibilityRole role = AccessibilityRole::None;
    std::uint16_t state = 0;
    float value_min = 0.0f;
    float value_max = 100.0f;
    float value_now = 0.0f;
    std::int32_t item_count = 0;
    std::int32_t item_index = 0;
    std::uint32_t flags = 0;

    AccessibilityInfo() = default;
    AccessibilityInfo(std::string label_, AccessibilityRole role_)
        : label(std::move(label_)), role(role_) {}
    AccessibilityInfo(std::string_view label_, AccessibilityRole role_)
        : label(label_), role(role_) {}
    AccessibilityInfo(const char* label_, AccessibilityRole role_) : label(label_), role(role_) {}

    // A slider: the label, the value range and the value, also as text ("%f").
    static AccessibilityInfo slider(std::string_view label, float value, float min, float max);
    // A text box: the label and the text as value.
    static AccessibilityInfo textbox(std::string_view label, std::string_view value);
};

// A text queued for the accessibility bridge to announce.
struct Announcement {
    std::string text;
    std::uint64_t priority = 0;
};

}  // namespace zentra

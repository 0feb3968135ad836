#pragma once

// Accessibility descriptions that widgets store under their identifiers.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zentra/core/geometry.hpp"
#include "zentra/core/id.hpp"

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

// The role's name for assistive technology ("button", "listitem", ...); "unknown" for values
// outside the table.
const char* role_name(std::uint8_t role);
inline const char* role_name(AccessibilityRole role) {
    return role_name(static_cast<std::uint8_t>(role));
}

// Roles that can hold other widgets in the tree: listbox, tree, tabpanel, menu, dialog, group,
// region and window.
bool is_container_role(AccessibilityRole role);

// One widget in the accessibility tree; nodes refer to each other by index in the same tree.
struct AccessibilityNode {
    WidgetId id = kNoId;
    Rect bounds;  // screen rectangle of the widget
    AccessibilityInfo info;
    std::int32_t parent = -1;            // index of the parent node, -1 for none
    std::vector<std::int32_t> children;  // indices, largest area first
};

// What changed for one widget between two trees.
struct AccessibilityChange {
    enum Kind : std::int32_t { kAdded = 0, kRemoved = 1, kChanged = 2 };
    std::int32_t kind = kAdded;
    WidgetId id = kNoId;
};

// One widget's description with its screen rectangle, as the tree is built from.
struct AccessibilityEntry {
    WidgetId id = kNoId;
    AccessibilityInfo info;
    Rect bounds;
};

// The widgets of a frame as a tree. A widget's parent is the smallest container-role widget
// whose rectangle contains its own and is strictly larger in area; nodes are ordered by
// decreasing area (ties keep their given order), so a parent always precedes its children.
struct AccessibilityTree {
    std::vector<AccessibilityNode> nodes;

    // Replaces the nodes with the entries arranged as above. Quadratic in the entry count.
    void build(const std::vector<AccessibilityEntry>& entries);

    // Changes from previous to current, matched by id hash: first, in current's order, widgets
    // that are new (added) or whose label or role differ (changed); then, in previous's order,
    // widgets that are gone (removed). A different value, state or rectangle alone is no change.
    static std::vector<AccessibilityChange> diff(const AccessibilityTree& previous,
                                                 const AccessibilityTree& current);
};

// A text queued for the accessibility bridge to announce.
struct Announcement {
    std::string text;
    std::uint64_t priority = 0;
};

// A platform accessibility service's end of the GUI: each frame, while it reports itself active,
// the frame loop builds the tree of the widgets on screen and hands it over with the changes
// since the previous frame. GUI thread only; an implementation that serves other threads
// copies what it needs during update.
class AccessibilityBridge {
  public:
    virtual ~AccessibilityBridge() = default;
    // Called once after creation with the native window (an X11 Window id, as an integer in a
    // pointer; null without a window). The result is not used.
    virtual bool initialize(void* native_window) = 0;
    // Called once per frame while active.
    virtual void update(const AccessibilityTree& tree,
                        const std::vector<AccessibilityChange>& changes, const WidgetId& focus) = 0;
    // Called in the frames that queued announcements (the queue is emptied afterwards).
    virtual void announce(const std::vector<Announcement>& announcements) = 0;
    virtual void shutdown() = 0;
    // The frame loop builds and sends the tree only while this is true.
    virtual bool is_active() const = 0;
};

// The bridge used when no platform service is connected: inactive, so no tree is ever built.
class StubAccessibilityBridge final : public AccessibilityBridge {
  public:
    bool initialize(void*) override { return true; }
    void update(const AccessibilityTree&, const std::vector<AccessibilityChange>&,
                const WidgetId&) override {}
    void announce(const std::vector<Announcement>&) override {}
    void shutdown() override {}
    bool is_active() const override { return false; }
};

// Makes the bridge of a new application window.
using AccessibilityBridgeFactory = std::function<std::unique_ptr<AccessibilityBridge>()>;

// The process-wide factory hook, empty by default (every window then uses the stub). Set it
// before the application object is made; GUI thread only.
AccessibilityBridgeFactory& accessibility_bridge_factory();

// A new bridge from the factory hook, or the stub when the hook is empty or makes nothing.
std::unique_ptr<AccessibilityBridge> make_accessibility_bridge();

}  // namespace zentra

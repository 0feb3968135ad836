/*
 * Turns a flat list of accessible widgets into a tree, works out what changed between two trees,
 * and creates the bridge object that accessibility output goes through. The tree is derived from
 * geometry alone: build sorts the entries by area and hangs each one under the smallest container
 * that encloses it. Parent and child links are indices into the tree's own node list, so they hold
 * only until the next build. diff compares two finished trees by id hash.
 */
#include "zentra/core/accessibility.hpp"

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <unordered_map>
#include <unordered_set>

namespace zentra {

AccessibilityInfo AccessibilityInfo::slider(std::string_view label, float value, float min,
                                            float max) {
    AccessibilityInfo info(label, AccessibilityRole::Slider);
    info.value_min = min;
    info.value_max = max;
    info.value_now = value;
    // Large enough for any finite float: the longest has 39 digits before the point, and the sign,
    // the point and six decimals bring it to 47 characters. A value of 0.5 becomes "0.500000".
    char text[64];
    std::snprintf(text, sizeof text, "%f", static_cast<double>(value));
    info.value = text;
    return info;
}

AccessibilityInfo AccessibilityInfo::textbox(std::string_view label, std::string_view value) {
    AccessibilityInfo info(label, AccessibilityRole::Textbox);
    info.value = value;
    return info;
}

// The role number is used directly as an index, so the table must keep the order of the
// AccessibilityRole values. The 27 names cover 0 to 26, and higher numbers give "unknown".
const char* role_name(std::uint8_t role) {
    static constexpr const char* kNames[] = {
        "none",     "button",   "checkbox", "radio",   "slider",      "textbox",   "label",
        "combobox", "listbox",  "listitem", "tree",    "treeitem",    "tab",       "tabpanel",
        "menu",     "menuitem", "dialog",   "tooltip", "progressbar", "scrollbar", "separator",
        "img",      "link",     "group",    "region",  "window",      "custom"};
    return role < std::size(kNames) ? kNames[role] : "unknown";
}

// Decides which nodes build may choose as parents. A role left out here can still appear in the
// tree, but only as a leaf.
bool is_container_role(AccessibilityRole role) {
    switch (role) {
        case AccessibilityRole::Listbox:
        case AccessibilityRole::Tree:
        case AccessibilityRole::TabPanel:
        case AccessibilityRole::Menu:
        case AccessibilityRole::Dialog:
        case AccessibilityRole::Group:
        case AccessibilityRole::Region:
        case AccessibilityRole::Window:
            return true;
        default:
            return false;
    }
}

namespace {

float node_area(const Rect& r) { return (r.max_x - r.min_x) * (r.max_y - r.min_y); }

// Shared edges count as enclosed, so a child that fills its container exactly along one side still
// belongs to it.
bool node_encloses(const Rect& outer, const Rect& inner) {
    return outer.min_x <= inner.min_x && outer.min_y <= inner.min_y && inner.max_x <= outer.max_x &&
           inner.max_y <= outer.max_y;
}

}  // namespace

// Replaces any earlier contents. Each node is tested against all the others, so the cost grows
// with the square of the entry count.
void AccessibilityTree::build(const std::vector<AccessibilityEntry>& entries) {
    nodes.clear();
    std::vector<std::size_t> order(entries.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Largest first, so a parent comes before its children in the list. The stable sort keeps
    // entries of equal area in their original order.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return node_area(entries[a].bounds) > node_area(entries[b].bounds);
    });
    nodes.reserve(entries.size());
    for (std::size_t i : order) {
        AccessibilityNode node;
        node.id = entries[i].id;
        node.bounds = entries[i].bounds;
        node.info = entries[i].info;
        nodes.push_back(std::move(node));
    }
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const float own = node_area(nodes[i].bounds);
        std::int32_t best = -1;
        float best_area = 0.0f;
        for (std::size_t j = 0; j < nodes.size(); ++j) {
            if (j == i || !is_container_role(nodes[j].info.role)) continue;
            const float a = node_area(nodes[j].bounds);
            // The parent must be strictly larger, which rules out cycles: two containers with
            // identical bounds never become each other's parent.
            if (!(a > own) || !node_encloses(nodes[j].bounds, nodes[i].bounds)) continue;
            // The smallest enclosing container wins. A 10x10 button inside a 50x50 group inside a
            // 100x100 window goes under the group, since 2500 is less than 10000.
            if (best < 0 || a < best_area) {
                best = static_cast<std::int32_t>(j);
                best_area = a;
            }
        }
        // Stays -1 for a node that no container encloses, which makes it a root.
        nodes[i].parent = best;
        if (best >= 0)
            nodes[static_cast<std::size_t>(best)].children.push_back(static_cast<std::int32_t>(i));
    }
}

// Only label and role count as a change, so a new value, new bounds or a new parent is not
// reported. Additions and changes come first in the order of the current tree, followed by
// removals in the order of the previous one.
std::vector<AccessibilityChange> AccessibilityTree::diff(const AccessibilityTree& previous,
                                                         const AccessibilityTree& current) {
    std::vector<AccessibilityChange> changes;
    std::unordered_map<std::uint32_t, const AccessibilityNode*> before;
    before.reserve(previous.nodes.size());
    // The map points into previous instead of copying its nodes. If a hash occurs twice, the first
    // node is the one compared.
    for (const AccessibilityNode& n : previous.nodes) before.emplace(n.id.hash, &n);
    std::unordered_set<std::uint32_t> now;
    now.reserve(current.nodes.size());
    for (const AccessibilityNode& n : current.nodes) {
        now.insert(n.id.hash);
        const auto it = before.find(n.id.hash);
        if (it == before.end())
            changes.push_back({AccessibilityChange::kAdded, n.id});
        else if (it->second->info.label != n.info.label || it->second->info.role != n.info.role)
            changes.push_back({AccessibilityChange::kChanged, n.id});
    }
    for (const AccessibilityNode& n : previous.nodes)
        if (now.count(n.id.hash) == 0) changes.push_back({AccessibilityChange::kRemoved, n.id});
    return changes;
}

// Returns a reference, so assigning to it installs a platform factory. The function-local static
// is created on first use and is therefore ready even for code that runs during static
// initialisation.
AccessibilityBridgeFactory& accessibility_bridge_factory() {
    static AccessibilityBridgeFactory factory;
    return factory;
}

std::unique_ptr<AccessibilityBridge> make_accessibility_bridge() {
    std::unique_ptr<AccessibilityBridge> bridge;
    if (const auto& factory = accessibility_bridge_factory()) bridge = factory();
    // Covers both a missing factory and one that returned null, so callers always receive a
    // bridge.
    if (!bridge) bridge = std::make_unique<StubAccessibilityBridge>();
    return bridge;
}

}  // namespace zentra

/*
 * Checks how described widgets become an accessibility tree, how two trees are compared and how
 * the frame loop passes the result to a bridge. The tree tests feed flat entry lists to
 * AccessibilityTree, which works out order and nesting from bounds and roles. The frame tests
 * install a RecordingBridge that writes into a Log held by the test, because the driver takes
 * ownership of the bridge itself. The bridge factory hook is shared state, so the test that sets
 * it also clears it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "zentra/core/accessibility.hpp"
#include "zentra/frame_driver.hpp"

namespace {

using zentra::AccessibilityChange;
using zentra::AccessibilityEntry;
using zentra::AccessibilityInfo;
using zentra::AccessibilityRole;
using zentra::AccessibilityTree;
using zentra::make_id;
using zentra::Rect;

// Role 26 still has a name while 27 and 255 give "unknown", so an out-of-range byte yields a
// printable string.
TEST(Accessibility, RoleNames) {
    const struct {
        // Held as int so that a failure prints a number; a std::uint8_t would be streamed as a
        // character.
        int role;
        const char* name;
    } cases[] = {{0, "none"}, {1, "button"},  {9, "listitem"}, {12, "tab"},     {18, "progressbar"},
                 {21, "img"}, {25, "window"}, {26, "custom"},  {27, "unknown"}, {255, "unknown"}};
    for (const auto& c : cases)
        EXPECT_STREQ(zentra::role_name(static_cast<std::uint8_t>(c.role)), c.name) << c.role;
}

// The id comes from the label, so the same label used in two trees identifies the same node, which
// the diff test relies on. Bounds are left, top, right, bottom.
AccessibilityEntry a11y_entry(const char* label, AccessibilityRole role, Rect bounds) {
    return {make_id(label), AccessibilityInfo(label, role), bounds};
}

// The parent label of each node by label ("-" for none), for comparing trees.
std::vector<std::string> a11y_parents(const AccessibilityTree& tree) {
    std::vector<std::string> out;
    // A parent is an index into the same node list and is negative for a root, so the sign is
    // tested before the cast to an unsigned index.
    for (const auto& n : tree.nodes)
        out.push_back(n.info.label + ">" +
                      (n.parent < 0 ? std::string("-")
                                    : tree.nodes[static_cast<std::size_t>(n.parent)].info.label));
    return out;
}

// The first case lists its entries out of order to show the sorting by area: win 480000, dlg
// 60000, ok 800. Both win and dlg enclose ok, and the smaller one becomes its parent. With equal
// bounds the group does not adopt the button, and edge stays a root because its right side at 120
// passes the pane's 100.
TEST(Accessibility, TreeParentsAreTheSmallestEnclosingContainers) {
    using R = AccessibilityRole;
    const struct Case {
        const char* name;
        std::vector<AccessibilityEntry> entries;
        std::vector<std::string> parents;  // in tree order (largest area first)
    } cases[] = {
        {"button in a dialog in a window",
         {a11y_entry("ok", R::Button, {110, 110, 150, 130}),
          a11y_entry("win", R::Window, {0, 0, 800, 600}),
          a11y_entry("dlg", R::Dialog, {100, 100, 400, 300})},
         {"win>-", "dlg>win", "ok>dlg"}},
        {"equal bounds never nest",
         {a11y_entry("grp", R::Group, {10, 10, 50, 50}),
          a11y_entry("btn", R::Button, {10, 10, 50, 50})},
         {"grp>-", "btn>-"}},
        {"a non-container is never a parent",
         {a11y_entry("big", R::Button, {0, 0, 500, 500}),
          a11y_entry("lbl", R::Label, {10, 10, 20, 20})},
         {"big>-", "lbl>-"}},
        {"partly outside: no parent",
         {a11y_entry("pane", R::Region, {0, 0, 100, 100}),
          a11y_entry("edge", R::Button, {90, 90, 120, 110})},
         {"pane>-", "edge>-"}},
    };
    for (const Case& c : cases) {
        // Adds the case name to failure output, since the compared lists alone do not say which
        // case broke.
        SCOPED_TRACE(c.name);
        AccessibilityTree tree;
        tree.build(c.entries);
        EXPECT_EQ(a11y_parents(tree), c.parents);
    }
}

TEST(Accessibility, ChildrenAreListedLargestFirst) {
    using R = AccessibilityRole;
    AccessibilityTree tree;
    // The areas are 100, 90000 and 5700, so the panel lands at index 0 and its children run large,
    // small, the reverse of their order here.
    tree.build({a11y_entry("small", R::Button, {10, 10, 20, 20}),
                a11y_entry("panel", R::Group, {0, 0, 300, 300}),
                a11y_entry("large", R::Textbox, {10, 50, 200, 80})});
    // Fatal assertions guard the indexing that follows: a short list ends the test instead of
    // being read out of bounds.
    ASSERT_EQ(tree.nodes.size(), 3u);
    ASSERT_EQ(tree.nodes[0].info.label, "panel");
    ASSERT_EQ(tree.nodes[0].children.size(), 2u);
    EXPECT_EQ(tree.nodes[static_cast<std::size_t>(tree.nodes[0].children[0])].info.label, "large");
    EXPECT_EQ(tree.nodes[static_cast<std::size_t>(tree.nodes[0].children[1])].info.label, "small");
}

TEST(Accessibility, DiffReportsLabelAndRoleChangesAndRemovalsLast) {
    using R = AccessibilityRole;
    AccessibilityTree before;
    before.build({a11y_entry("gone", R::Button, {0, 0, 10, 10}),
                  a11y_entry("name", R::Label, {0, 20, 10, 30}),
                  a11y_entry("value", R::Textbox, {0, 40, 10, 50}),
                  a11y_entry("role", R::Label, {0, 60, 10, 70})});
    // Entries pair up by id with the first tree: "gone" has no partner here, and "new" has none
    // there.
    std::vector<AccessibilityEntry> now = {
        a11y_entry("name", R::Label, {0, 20, 10, 30}),
        a11y_entry("value", R::Textbox, {5, 45, 50, 90}),  // moved and grown: no change
        a11y_entry("role", R::Button, {0, 60, 10, 70}),
        a11y_entry("new", R::Button, {0, 80, 10, 90}),
    };
    // The id was already computed from "name", so this edit reads as a rename and not as a removal
    // plus an addition.
    now[0].info.label = "renamed";  // same id, different label
    // Neither the value nor the state edit appears in the expected list: a difference in these
    // fields alone reports nothing.
    now[1].info.value = "typed text";
    now[1].info.state = zentra::kAccessibleChecked;
    AccessibilityTree after;
    after.build(now);
    // The older tree goes first; swapping the arguments would turn additions into removals.
    const auto changes = AccessibilityTree::diff(before, after);
    std::vector<std::pair<int, std::uint32_t>> got;
    // Reducing each change to its kind and id hash lets one vector comparison check content and
    // order together.
    for (const auto& c : changes) got.emplace_back(c.kind, c.id.hash);
    // Current tree order (by area): value (grown), then name, role, new.
    const std::vector<std::pair<int, std::uint32_t>> want = {
        {AccessibilityChange::kChanged, make_id("name").hash},
        {AccessibilityChange::kChanged, make_id("role").hash},
        {AccessibilityChange::kAdded, make_id("new").hash},
        {AccessibilityChange::kRemoved, make_id("gone").hash},
    };
    EXPECT_EQ(got, want);
    EXPECT_TRUE(AccessibilityTree::diff(after, after).empty());
}

// A bridge that records what the frame loop hands it.
struct RecordingBridge final : zentra::AccessibilityBridge {
    // Kept apart from the bridge so that the test can still read the results, and flip active,
    // after the bridge has been moved into the driver.
    struct Log {
        bool active = true;
        int updates = 0;
        std::vector<std::vector<AccessibilityChange>> changes;
        std::vector<std::size_t> node_counts;
        std::uint32_t focus = 0;
        std::vector<std::string> announced;
    };
    explicit RecordingBridge(Log& log) : log(log) {}
    bool initialize(void*) override { return true; }
    void update(const AccessibilityTree& tree, const std::vector<AccessibilityChange>& changes,
                const zentra::WidgetId& focus) override {
        ++log.updates;
        // Copied and appended per update, so a test can look back at an earlier frame; focus just
        // keeps the latest hash.
        log.changes.push_back(changes);
        log.node_counts.push_back(tree.nodes.size());
        log.focus = focus.hash;
    }
    void announce(const std::vector<zentra::Announcement>& a) override {
        for (const auto& x : a) log.announced.push_back(x.text);
    }
    void shutdown() override {}
    // Reads the log at each call, which lets a test switch the bridge off between frames.
    bool is_active() const override { return log.active; }
    Log& log;
};

TEST(Accessibility, FrameLoopFeedsAnActiveBridgeOnly) {
    zentra::FrameDriverConfig config;
    zentra::FrameDriver driver(config);
    RecordingBridge::Log log;
    driver.set_accessibility_bridge(std::make_unique<RecordingBridge>(log));
    std::string label = "Save";
    bool show_cancel = true;
    // Captures by reference, so changing label or show_cancel between frames changes what the next
    // run submits.
    const auto frame = [&](zentra::Context& ctx) {
        ctx.register_widget(make_id("save"), {0, 0, 80, 24});
        ctx.set_accessibility(make_id("save"), AccessibilityInfo(label, AccessibilityRole::Button));
        if (show_cancel) {
            ctx.register_widget(make_id("cancel"), {90, 0, 170, 24});
            ctx.set_accessibility(make_id("cancel"),
                                  AccessibilityInfo("Cancel", AccessibilityRole::Button));
        }
        ctx.set_focus(make_id("save"));
    };
    std::uint64_t now = 1'000'000'000;
    // Queued before the frame starts; that same frame must deliver it and leave the queue empty,
    // or it would be spoken again.
    driver.context().announce("Layout finished");
    driver.run_frame(frame, now += 16'000'000);
    ASSERT_EQ(log.updates, 1);
    EXPECT_EQ(log.changes[0].size(), 2u);  // both added
    EXPECT_EQ(log.focus, make_id("save").hash);
    EXPECT_EQ(log.announced, std::vector<std::string>{"Layout finished"});
    EXPECT_TRUE(driver.context().announcements().empty());

    label = "Save as";
    show_cancel = false;
    // The second frame is compared with the first: "save" keeps its id under a new label, and
    // "cancel" is no longer submitted, giving one change followed by one removal.
    driver.run_frame(frame, now += 16'000'000);
    ASSERT_EQ(log.changes.size(), 2u);
    ASSERT_EQ(log.changes[1].size(), 2u);
    EXPECT_EQ(log.changes[1][0].kind, AccessibilityChange::kChanged);
    EXPECT_EQ(log.changes[1][1].kind, AccessibilityChange::kRemoved);
    EXPECT_EQ(log.changes[1][1].id.hash, make_id("cancel").hash);
    EXPECT_EQ(log.node_counts[1], 1u);  // the vanished widget's description is not sent

    // With the bridge inactive the frame still runs, but the update count stays at 2.
    log.active = false;
    driver.run_frame(frame, now += 16'000'000);
    EXPECT_EQ(log.updates, 2);
}

TEST(Accessibility, StubBridgeIsInactiveAndTheFactoryHookReplacesIt) {
    EXPECT_FALSE(zentra::make_accessibility_bridge()->is_active());
    RecordingBridge::Log log;
    // The hook outlives this statement and its lambda refers to the local log, so it must not stay
    // installed after the test.
    zentra::accessibility_bridge_factory() = [&log] {
        return std::make_unique<RecordingBridge>(log);
    };
    const auto bridge = zentra::make_accessibility_bridge();
    // Restores the default for later tests. The bridge made above is already a separate object and
    // is unaffected.
    zentra::accessibility_bridge_factory() = nullptr;
    EXPECT_TRUE(bridge->is_active());
    // This driver is given no recording bridge. Its tree stays empty although the frame describes
    // a widget, so no tree is built when nothing is listening.
    zentra::FrameDriver driver(zentra::FrameDriverConfig{});
    driver.run_frame([](zentra::Context& ctx) {
        ctx.register_widget(make_id("w"), {0, 0, 1, 1});
        ctx.set_accessibility(make_id("w"), AccessibilityInfo("w", AccessibilityRole::Button));
    });
    EXPECT_TRUE(driver.accessibility_tree().nodes.empty());
}

}  // namespace

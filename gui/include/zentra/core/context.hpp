#pragma once

// The per-window state of the GUI: identifiers in play, widget states, input, time, drawing.

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "zentra/core/accessibility.hpp"
#include "zentra/core/animation.hpp"
#include "zentra/core/frame_clock.hpp"
#include "zentra/core/frame_requests.hpp"
#include "zentra/core/geometry.hpp"
#include "zentra/core/id.hpp"
#include "zentra/core/id_map.hpp"
#include "zentra/core/input.hpp"
#include "zentra/core/interaction_hasher.hpp"
#include "zentra/core/layout.hpp"
#include "zentra/core/widget_state.hpp"
#include "zentra/paint/draw_list.hpp"

namespace zentra {

struct Theme;

// View of the application's per-frame scratch buffer; the storage belongs to the application.
struct FrameArenaView {
    std::byte* base = nullptr;
    std::uint64_t capacity = 0;    // bytes
    std::uint64_t offset = 0;      // bytes handed out this frame
    std::uint64_t high_water = 0;  // largest offset reached since construction

    // Hands out `size` bytes aligned to `align` (a power of two) until the frame ends, or null
    // when the buffer is exhausted.
    void* allocate(std::uint64_t size, std::uint64_t align = alignof(std::max_align_t)) {
        const std::uint64_t start = (offset + align - 1) & ~(align - 1);
        if (base == nullptr || start > capacity || size > capacity - start) return nullptr;
        offset = start + size;
        if (offset > high_water) high_water = offset;
        return base + start;
    }
};

// Drag-and-drop in progress.
struct DragDrop {
    bool active = false;
    WidgetId source = kNoneSlotId;
    std::uint32_t payload_type = 0;
    std::uint64_t payload = 0;
    bool delivered = false;
    WidgetId target = kNoneSlotId;

    // Back to no drag.
    void clear() { *this = DragDrop{}; }
};

// The widget submitted most recently.
struct LastItem {
    WidgetId id = kNoId;
    Rect rect;
    bool set = false;
};

// One per window, owned by the application object and passed by reference to the frame
// function and every widget. Works without a window or renderer: a test can construct one,
// feed `input`, run widgets between begin_frame and end_frame and inspect `draw_list`.
// GUI thread only.
class Context {
  public:
    static constexpr std::uint64_t kDefaultSeed = 12345;

    explicit Context(FrameArenaView arena = {}, std::uint64_t seed = kDefaultSeed);
    ~Context();

    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    FrameArenaView arena;
    WidgetId hot = kNoId;     // under the pointer in the latest interaction
    WidgetId active = kNoId;  // being held
    WidgetId focus = kNoId;   // has keyboard focus
    std::uint64_t frame = 0;  // incremented at every frame start
    IdMap<WidgetState> widgets;
    FrameClock clock;
    std::mt19937_64 rng;
    InteractionHasher hasher;
    paint::DrawList draw_list;
    InputState input;
    Vec2 display_size{1920.0f, 1080.0f};
    UiScale ui_scale;
    LayoutState layout;
    std::vector<FocusEntry> focusables;
    TextMeasureCache text_cache;
    IdMap<AccessibilityInfo> accessibility;
    AnimationCache<ColorAnimation> colour_animations;
    AnimationCache<FloatTween> float_animations;
    AnimationCache<Vec2Animation> vec2_animations;
    DragDrop drag;
    std::vector<Announcement> announcements;
    const Theme* theme_override = nullptr;  // borrowed
    LastItem last_item;
    // Frames wanted without new input; the frame loop clears them at every frame start.
    FrameRequests frame_requests;

    // Frame start: arena offset 0, frame number + 1, empty draw list, root layout frame only,
    // no focusables; then the clock ticks with the steady clock's reading, and that time also
    // becomes the input's click clock.
    void begin_frame(std::uint64_t steady_now_ns);

    // Frame end: keyboard focus moves by this frame's navigation keys; in hasher mode 1 the
    // draw list's hash is folded in; a drag that was delivered or whose button is up ends; the
    // input's per-frame edges are cleared.
    void end_frame();

    // Stores the widget's rectangle and this frame's number in its state (created on first
    // use) and makes it the last item. The reference is valid until the next widget lookup.
    WidgetState& register_widget(const WidgetId& id, const Rect& rect);

    // Copies a widget's accessibility description into the accessibility map.
    AccessibilityInfo& set_accessibility(const WidgetId& id, const AccessibilityInfo& info);

    // Releases the active widget.
    void clear_active() { active = kNoId; }

    // True when both clipboard callables of the input state are installed.
    bool has_clipboard() const { return input.has_clipboard(); }

    // --- Theme, scale, layout and interaction ----------------------------------------------

    // The theme widgets draw with: the override when set, else the process-wide current theme.
    const Theme& style() const;

    // A logical length in pixels: length x the UI scale factor.
    float scaled(float length) const { return length * ui_scale.factor(); }

    // Places an item of w x h in the innermost layout frame (sizes rounded to whole pixels,
    // position truncated) and returns its rectangle.
    Rect next_item_rect(float w, float h);

    // Closes a clipped child region: drops the innermost layout frame (never the root) and
    // pops the clip rectangle.
    void end_child();

    // The core of every interactive widget: places it, resolves hover, hold and click against
    // the pointer (and Enter or Space when it has keyboard focus), updates hot and active,
    // records its state and, when focusable, registers it for keyboard navigation. Disabled
    // layout: no reaction, but still placed and recorded.
    ItemResult item_behavior(const WidgetId& id, float w, float h, bool focusable = false,
                             std::int32_t tab_order = 0);

    // Pointer state of a rectangle for a widget: hovered (edges inclusive), held (left button
    // down over it, or down while it is active), clicked (released over it while active, or
    // pressed and released over it within one frame).
    HoverResult resolve_hover(const WidgetId& id, const Rect& rect) const;

    // Adds the widget to this frame's focusable list, or updates its entry.
    void register_focusable(const WidgetId& id, const Rect& rect, std::int32_t tab_order,
                            bool enabled);

    // The focus after this frame's navigation keys: Tab / Shift+Tab walk the enabled entries in
    // (tab_order, top, left) order with wrap-around; the arrows pick the nearest entry whose
    // centre lies strictly in that direction. No key, or nothing to move to: current.
    static WidgetId navigate_focus(const std::vector<FocusEntry>& focusables,
                                   const InputState& input, WidgetId current);

    // Draws the pulsing focus ring and its glow around rect when id has the focus.
    void draw_focus_ring(const WidgetId& id, const Rect& rect, float corner_radius, float time);
};

}  // namespace zentra

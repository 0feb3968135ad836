#pragma once

// The per-window state of the GUI: identifiers in play, widget states, input, time, drawing.

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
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
// feed `input()`, run widgets between begin_frame and end_frame and inspect `draw_list()`.
// GUI thread only.
//
// The state is private: widgets reach it through the operations below, so that the stacks a
// widget pushes (ids, clip rectangles, layers) are checked for balance at the end of a frame.
class Context {
  public:
    static constexpr std::uint64_t kDefaultSeed = 12345;

    explicit Context(FrameArenaView arena = {}, std::uint64_t seed = kDefaultSeed);
    ~Context();

    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    // --- Frame -----------------------------------------------------------------------------

    // Frame start: arena offset 0, frame number + 1, empty draw list, root layout frame only,
    // no focusables; then the clock ticks with the steady clock's reading, and that time also
    // becomes the input's click clock.
    void begin_frame(std::uint64_t steady_now_ns);

    // Frame end: pushes left open (ids, clip rectangles, layers) are a stack fault (see
    // strict_stacks) and are closed; a mouse press takes the keyboard focus away (unless a
    // widget took the focus itself during the frame); then the focus moves by this frame's
    // navigation keys; in
    // hasher mode 1 the draw list's hash is folded in; a drag that was delivered or whose
    // button is up ends; the input's per-frame edges are cleared.
    void end_frame();

    // Frame number, incremented at every frame start.
    std::uint64_t frame() const { return frame_; }
    FrameClock& clock() { return clock_; }
    const FrameClock& clock() const { return clock_; }
    // The current frame's time (ns).
    std::uint64_t now_ns() const { return clock_.now; }
    // The application's per-frame scratch buffer.
    FrameArenaView& arena() { return arena_; }
    const FrameArenaView& arena() const { return arena_; }
    std::mt19937_64& rng() { return rng_; }
    InteractionHasher& hasher() { return hasher_; }
    const InteractionHasher& hasher() const { return hasher_; }
    paint::DrawList& draw_list() { return draw_list_; }
    const paint::DrawList& draw_list() const { return draw_list_; }
    // The frame's input; the window's callbacks (or a test) feed it.
    InputState& input() { return input_; }
    const InputState& input() const { return input_; }
    // The render size, written by the frame loop every frame (1920 x 1080 until then).
    Vec2 display_size() const { return display_size_; }
    void set_display_size(Vec2 size) { display_size_ = size; }
    UiScale& ui_scale() { return ui_scale_; }
    const UiScale& ui_scale() const { return ui_scale_; }
    LayoutState& layout() { return layout_; }
    const LayoutState& layout() const { return layout_; }
    // Text metrics and the cache of measured widths (the renderer installs the metric hooks).
    TextMeasureCache& text_cache() { return text_cache_; }
    const TextMeasureCache& text_cache() const { return text_cache_; }
    // Frames wanted without new input (a tooltip's delay, a caret's blink); the frame loop
    // reads them after the frame and clears them before the next.
    FrameRequests& frame_requests() { return frame_requests_; }
    const FrameRequests& frame_requests() const { return frame_requests_; }

    // --- Hot, active and focused widgets ---------------------------------------------------

    WidgetId hot() const { return hot_; }
    WidgetId active() const { return active_; }
    WidgetId focus() const { return focus_; }
    void set_hot(const WidgetId& id) { hot_ = id; }
    void set_active(const WidgetId& id) { active_ = id; }
    // Gives keyboard focus to a widget (kNoId: none). A widget given the focus during a frame
    // keeps it over the press rule of end_frame (a text field focuses itself on its press).
    void set_focus(const WidgetId& id) {
        focus_ = id;
        focus_navigated_ = false;
        focus_claimed_ = id.hash != 0;
    }
    // True once, for the focused widget, after Tab or an arrow key moved the focus to it (a text
    // field then selects its text, so that typing replaces it).
    bool take_navigated_focus(const WidgetId& id) {
        if (!focus_navigated_ || !is_focused(id)) return false;
        focus_navigated_ = false;
        return true;
    }
    // Releases the active widget.
    void clear_active() { active_ = kNoId; }
    bool is_hot(const WidgetId& id) const { return id.hash != 0 && id.hash == hot_.hash; }
    bool is_active(const WidgetId& id) const { return id.hash != 0 && id.hash == active_.hash; }
    bool is_focused(const WidgetId& id) const { return id.hash != 0 && id.hash == focus_.hash; }

    // --- Id stack --------------------------------------------------------------------------

    // Opens an id scope: every id resolved until the matching pop_id is mixed with it, so two
    // "OK" buttons in two panels differ. Scopes nest.
    void push_id(const WidgetId& id);
    void push_id(const char* label) { push_id(make_id(label)); }
    // A scope for a row or repeated block: the enclosing scope derived with the index.
    void push_id(int index);
    // Closes the innermost scope; without one it is a stack fault.
    void pop_id();
    // The id a widget of the current scope uses for `id`: unchanged at the top level (no scope
    // open), else the scope's hash continued over the id's hash. The label is kept.
    WidgetId resolve_id(const WidgetId& id) const;
    std::size_t id_stack_depth() const { return id_stack_.size(); }

    // --- Clip rectangles and draw layers ---------------------------------------------------

    // Pushes a clip rectangle on the draw list (intersected with the enclosing one when
    // intersect is set).
    void push_clip_rect(const Rect& rect, bool intersect = true);
    // Pops the innermost clip rectangle; without one it is a stack fault.
    void pop_clip_rect();
    // Makes `layer` (0..3) the draw list's current layer until the matching pop_layer.
    void push_layer(std::uint8_t layer);
    // Restores the layer before the latest push_layer; without one it is a stack fault.
    void pop_layer();

    // A stack fault (a pop without a push, or a push still open at the end of the frame) is a
    // programming mistake: with strict stacks (the default in builds with assertions) it fails
    // an assertion; otherwise it is repaired (the pop ignored, the open pushes closed at the end
    // of the frame) and counted.
    void set_strict_stacks(bool strict) { strict_stacks_ = strict; }
    bool strict_stacks() const { return strict_stacks_; }
    std::uint64_t stack_faults() const { return stack_faults_; }

    // --- Widget state, accessibility, animation --------------------------------------------

    // Stores the widget's rectangle and this frame's number in its state (created on first
    // use) and makes it the last item. The reference is valid until the next widget lookup.
    WidgetState& register_widget(const WidgetId& id, const Rect& rect);

    // While set, every register_widget call of the frame is appended here as well (the id
    // conflict overlay counts ids submitted more than once); null costs nothing. Not owned.
    void set_submission_log(std::vector<std::pair<WidgetId, Rect>>* log) { submission_log_ = log; }

    // The widget's persistent state, created on first use. Valid until the next lookup.
    WidgetState& widget_state(const WidgetId& id) { return widgets_[id]; }
    // The widget's state when it exists; never creates one.
    const WidgetState* find_widget_state(const WidgetId& id) const { return widgets_.find(id); }
    const IdMap<WidgetState>& widgets() const { return widgets_; }

    // The widget most recently placed or registered.
    const LastItem& last_item() const { return last_item_; }
    void set_last_item(const WidgetId& id, const Rect& rect) { last_item_ = {id, rect, true}; }

    // Copies a widget's accessibility description into the accessibility map.
    AccessibilityInfo& set_accessibility(const WidgetId& id, const AccessibilityInfo& info);
    // The widget's accessibility entry, created empty on first use, for filling in place (its
    // strings keep their storage from frame to frame). Valid until the next entry lookup.
    AccessibilityInfo& accessibility_entry(const WidgetId& id) { return accessibility_[id]; }
    const AccessibilityInfo* find_accessibility(const WidgetId& id) const {
        return accessibility_.find(id);
    }
    const IdMap<AccessibilityInfo>& accessibility() const { return accessibility_; }

    // Queues a text for the accessibility bridge to announce.
    void announce(std::string text, std::uint64_t priority = 0);
    std::vector<Announcement>& announcements() { return announcements_; }

    AnimationCache<ColorAnimation>& colour_animations() { return colour_animations_; }
    AnimationCache<FloatTween>& float_animations() { return float_animations_; }
    AnimationCache<Vec2Animation>& vec2_animations() { return vec2_animations_; }
    const AnimationCache<ColorAnimation>& colour_animations() const { return colour_animations_; }
    const AnimationCache<FloatTween>& float_animations() const { return float_animations_; }
    const AnimationCache<Vec2Animation>& vec2_animations() const { return vec2_animations_; }

    // The drag-and-drop in progress.
    DragDrop& drag() { return drag_; }
    const DragDrop& drag() const { return drag_; }

    // True when both clipboard callables of the input state are installed.
    bool has_clipboard() const { return input_.has_clipboard(); }

    // --- Theme, scale, layout and interaction ----------------------------------------------

    // The theme widgets draw with: the override when set, else the process-wide current theme.
    const Theme& style() const;
    // A theme of this context only (borrowed; null: the process-wide one).
    void set_theme_override(const Theme* theme) { theme_override_ = theme; }
    const Theme* theme_override() const { return theme_override_; }

    // A logical length in pixels: length x the UI scale factor.
    float scaled(float length) const { return length * ui_scale_.factor(); }

    // Places an item of w x h in the innermost layout frame (sizes rounded to whole pixels,
    // position truncated) and returns its rectangle.
    Rect next_item_rect(float w, float h);

    // Opens a clipped child region: a new vertical layout frame starting at `cursor` with the
    // given item spacing, and the clip rectangle `clip` (intersected with the enclosing one).
    // Close it with end_child.
    void begin_child(const Rect& clip, Vec2 cursor, float spacing = 4.0f);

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
    // This frame's focusable widgets, in registration order.
    const std::vector<FocusEntry>& focusables() const { return focusables_; }

    // The focus after this frame's navigation keys: Tab / Shift+Tab walk the enabled entries in
    // (tab_order, top, left) order with wrap-around; the arrows pick the nearest entry whose
    // centre lies strictly in that direction. No key, or nothing to move to: current.
    static WidgetId navigate_focus(const std::vector<FocusEntry>& focusables,
                                   const InputState& input, WidgetId current);

    // Keeps this frame's arrow keys for the calling widget (a list that steps its selection with
    // them): keyboard focus then moves only by Tab at the end of the frame.
    void capture_arrow_keys() { arrows_captured_ = true; }
    bool arrow_keys_captured() const { return arrows_captured_; }

    // Draws the pulsing focus ring and its glow around rect when id has the focus.
    void draw_focus_ring(const WidgetId& id, const Rect& rect, float corner_radius, float time);

  private:
    // A mismatched push or pop: asserts with strict stacks, else counts it.
    void stack_fault(const char* what);

    FrameArenaView arena_;
    WidgetId hot_ = kNoId;     // under the pointer in the latest interaction
    WidgetId active_ = kNoId;  // being held
    WidgetId focus_ = kNoId;   // has keyboard focus
    std::uint64_t frame_ = 0;
    IdMap<WidgetState> widgets_;
    FrameClock clock_;
    std::mt19937_64 rng_;
    InteractionHasher hasher_;
    paint::DrawList draw_list_;
    InputState input_;
    Vec2 display_size_{1920.0f, 1080.0f};
    UiScale ui_scale_;
    LayoutState layout_;
    std::vector<FocusEntry> focusables_;
    TextMeasureCache text_cache_;
    IdMap<AccessibilityInfo> accessibility_;
    AnimationCache<ColorAnimation> colour_animations_;
    AnimationCache<FloatTween> float_animations_;
    AnimationCache<Vec2Animation> vec2_animations_;
    DragDrop drag_;
    std::vector<Announcement> announcements_;
    const Theme* theme_override_ = nullptr;  // borrowed
    LastItem last_item_;
    FrameRequests frame_requests_;
    std::vector<std::pair<WidgetId, Rect>>* submission_log_ = nullptr;  // borrowed
    std::vector<std::uint32_t> id_stack_;  // hashes of the open id scopes
    bool arrows_captured_ = false;         // this frame's arrow keys belong to a widget
    bool focus_navigated_ = false;         // focus_ was reached by a navigation key
    bool focus_claimed_ = false;           // a widget took the focus during this frame
    bool strict_stacks_;
    std::uint64_t stack_faults_ = 0;
};

// Opens an id scope for its lifetime.
class IdScope {
  public:
    IdScope(Context& ctx, const WidgetId& id) : ctx_(ctx) { ctx_.push_id(id); }
    IdScope(Context& ctx, const char* label) : ctx_(ctx) { ctx_.push_id(label); }
    IdScope(Context& ctx, int index) : ctx_(ctx) { ctx_.push_id(index); }
    ~IdScope() { ctx_.pop_id(); }
    IdScope(const IdScope&) = delete;
    IdScope& operator=(const IdScope&) = delete;

  private:
    Context& ctx_;
};

// Draws on a layer for its lifetime.
class LayerScope {
  public:
    LayerScope(Context& ctx, std::uint8_t layer) : ctx_(ctx) { ctx_.push_layer(layer); }
    ~LayerScope() { ctx_.pop_layer(); }
    LayerScope(const LayerScope&) = delete;
    LayerScope& operator=(const LayerScope&) = delete;

  private:
    Context& ctx_;
};

}  // namespace zentra

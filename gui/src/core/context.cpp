#include "zentra/core/context.hpp"

#include <algorithm>
#include <cstdio>

#include "zentra/paint/draw_list_hash.hpp"

namespace zentra {

namespace {

#ifdef NDEBUG
constexpr bool kStrictStacksByDefault = false;
#else
constexpr bool kStrictStacksByDefault = true;
#endif

// Scopes nest far less deeply than this; the reserve keeps a steady frame allocation-free.
constexpr std::size_t kIdStackReserve = 32;

// The hash an index scope derives from when no scope is open.
constexpr std::uint32_t kRootScopeHash = id_hash("");

}  // namespace

Context::Context(FrameArenaView arena_view, std::uint64_t seed)
    : arena_(arena_view), rng_(seed), strict_stacks_(kStrictStacksByDefault) {
    layout_.reset();
    id_stack_.reserve(kIdStackReserve);
}

Context::~Context() = default;

void Context::begin_frame(std::uint64_t steady_now_ns) {
    arena_.offset = 0;
    ++frame_;
    draw_list_.reset();
    layout_.reset();
    focusables_.clear();
    id_stack_.clear();
    arrows_captured_ = false;
    focus_claimed_ = false;
    clock_.tick(steady_now_ns);
    input_.now = clock_.now;
}

void Context::end_frame() {
    // Close what the frame left open, so the renderer sees balanced clip commands and the next
    // frame starts at the top level.
    if (!id_stack_.empty()) {
        stack_fault("id scope left open at the end of the frame");
        id_stack_.clear();
    }
    if (!draw_list_.clip_stack().empty()) {
        stack_fault("clip rectangle left pushed at the end of the frame");
        while (!draw_list_.clip_stack().empty()) draw_list_.pop_clip_rect();
    }
    if (draw_list_.layer_stack_depth() != 0) {
        stack_fault("draw layer left pushed at the end of the frame");
        while (draw_list_.layer_stack_depth() != 0) draw_list_.pop_layer();
    }
    // A click takes the keyboard focus away: left on a button that Tab reached earlier, an
    // Enter meant for the canvas or a menu would also press that button. The click itself
    // acts on what it pressed. The focus stays with a widget that takes it on its press, and
    // with the focused widget when the press lands on it (a drag in the text field being
    // edited).
    if (input_.any_mouse_pressed() && !focus_claimed_) {
        const auto on_focused = [&](const FocusEntry& e) {
            return e.id.hash == focus_.hash && e.rect.contains(input_.mouse_pos);
        };
        if (std::none_of(focusables_.begin(), focusables_.end(), on_focused)) {
            focus_ = kNoId;
            focus_navigated_ = false;
        }
    }
    if (!arrows_captured_ || input_.key_pressed(kKeyTab)) {
        const WidgetId before = focus_;
        focus_ = navigate_focus(focusables_, input_, focus_);
        if (focus_.hash != before.hash) focus_navigated_ = true;
    }
    if (hasher_.mode == InteractionHasher::kModeLogAll)
        hasher_.fold_u64(paint::compute_draw_list_hash(draw_list_));
    if (drag_.active && (drag_.delivered || !input_.mouse_down[0])) drag_.clear();
    input_.end_frame();
}

void Context::stack_fault(const char* what) {
    ++stack_faults_;
    if (strict_stacks_) {
        std::fprintf(stderr, "zentra: unbalanced stack: %s\n", what);
        ZENTRA_ASSERT(!"unbalanced push and pop");
    }
}

void Context::push_id(const WidgetId& id) { id_stack_.push_back(resolve_id(id).hash); }

void Context::push_id(int index) {
    const std::uint32_t base = id_stack_.empty() ? kRootScopeHash : id_stack_.back();
    id_stack_.push_back(WidgetId{base, ""}.derive(index).hash);
}

void Context::pop_id() {
    if (id_stack_.empty()) {
        stack_fault("pop_id without push_id");
        return;
    }
    id_stack_.pop_back();
}

WidgetId Context::resolve_id(const WidgetId& id) const {
    if (id_stack_.empty()) return id;
    std::uint32_t h = id_stack_.back();
    for (int i = 0; i < 4; ++i)
        h = (h ^ static_cast<std::uint8_t>(id.hash >> (8 * i))) * kFnv32Prime;
    return {h, id.label};
}

void Context::push_clip_rect(const Rect& rect, bool intersect) {
    draw_list_.push_clip_rect(rect, intersect);
}

void Context::pop_clip_rect() {
    if (draw_list_.clip_stack().empty()) {
        stack_fault("pop_clip_rect without push_clip_rect");
        return;
    }
    draw_list_.pop_clip_rect();
}

void Context::push_layer(std::uint8_t layer) { draw_list_.push_layer(layer); }

void Context::pop_layer() {
    if (draw_list_.layer_stack_depth() == 0) {
        stack_fault("pop_layer without push_layer");
        return;
    }
    draw_list_.pop_layer();
}

WidgetState& Context::register_widget(const WidgetId& id, const Rect& rect) {
    WidgetState& state = widgets_[id];
    state.x = rect.min_x;
    state.y = rect.min_y;
    state.w = rect.max_x - rect.min_x;
    state.h = rect.max_y - rect.min_y;
    state.frame = frame_;
    last_item_ = {id, rect, true};
    if (submission_log_ != nullptr) submission_log_->emplace_back(id, rect);
    return state;
}

AccessibilityInfo& Context::set_accessibility(const WidgetId& id, const AccessibilityInfo& info) {
    AccessibilityInfo& slot = accessibility_[id];
    slot = info;
    return slot;
}

void Context::announce(std::string text, std::uint64_t priority) {
    announcements_.push_back({std::move(text), priority});
}

}  // namespace zentra

#include "zentra/core/context.hpp"

#include "zentra/paint/draw_list_hash.hpp"

namespace zentra {

Context::Context(FrameArenaView arena_view, std::uint64_t seed) : arena(arena_view), rng(seed) {
    layout.reset();
}

Context::~Context() = default;

void Context::begin_frame(std::uint64_t steady_now_ns) {
    arena.offset = 0;
    ++frame;
    draw_list.reset();
    layout.reset();
    focusables.clear();
    clock.tick(steady_now_ns);
    input.now = clock.now;
}

void Context::end_frame() {
    focus = navigate_focus(focusables, input, focus);
    if (hasher.mode == InteractionHasher::kModeLogAll)
        hasher.fold_u64(paint::compute_draw_list_hash(draw_list));
    if (drag.active && (drag.delivered || !input.mouse_down[0])) drag.clear();
    input.end_frame();
}

WidgetState& Context::register_widget(const WidgetId& id, const Rect& rect) {
    WidgetState& state = widgets[id];
    state.x = rect.min_x;
    state.y = rect.min_y;
    state.w = rect.max_x - rect.min_x;
    state.h = rect.max_y - rect.min_y;
    state.frame = frame;
    last_item = {id, rect, true};
    return state;
}

AccessibilityInfo& Context::set_accessibility(const WidgetId& id, const AccessibilityInfo& info) {
    AccessibilityInfo& slot = accessibility[id];
    slot = info;
    return slot;
}

}  // namespace zentra

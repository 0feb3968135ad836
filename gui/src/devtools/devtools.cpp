/*
 * Wraps an application frame with the developer overlays. begin_frame attaches the layout hooks
 * and the submission log to the context; end_frame reads what was gathered, draws the overlays on
 * their own layer and detaches both again. The two must be called in pairs around the interface
 * code. keeps_pointer and any_open let the caller ask whether the tools claim the mouse or show
 * anything.
 */
#include "zentra/devtools/devtools.hpp"

#include "zentra/backend/backend.hpp"
#include "zentra/core/context.hpp"

namespace zentra::devtools {

void DevTools::begin_frame(Context& ctx) {
    profiler.begin_frame();
    // Emptied per frame, so that the layout debugger sees only containers from the current one.
    layout_capture.flex.clear();
    layout_capture.grid.clear();
    layout_capture.enabled = true;
    layout_hooks.flex = &on_flex_container;
    layout_hooks.grid = &on_grid_container;
    layout_hooks.capture = &layout_capture;
    // The context holds a pointer into this object until end_frame, so the object must not be
    // moved or destroyed in between.
    ctx.layout().debug_hooks = &layout_hooks;
    submissions.clear();
    ctx.set_submission_log(id_conflicts.enabled ? &submissions : nullptr);
}

void DevTools::end_frame(Context& ctx, float interval_s, const backend::Backend* renderer) {
    profiler.gpu = renderer != nullptr ? renderer->get_gpu_profiler_data() : nullptr;
    profiler.end_frame(interval_s);
    event_log.capture(ctx);
    // The viewer lists the user's commands even in the frame its key opens it, before any
    // overlay has drawn.
    const bool opening = !command_viewer.enabled && !command_viewer.key_was_down &&
                         ctx.input().key_pressed_flags[DrawCommandViewerConfig{}.toggle_key];
    if (opening) {
        // Capturing does nothing while the viewer is disabled, so it is enabled just for this
        // call. It has to be off again before draw_command_viewer, whose key toggle would
        // otherwise close it.
        command_viewer.enabled = true;
        capture_draw_commands(ctx, command_viewer);
        command_viewer.enabled = false;
    } else {
        capture_draw_commands(ctx, command_viewer);
    }
    // Detached before the overlays draw, so that their own submissions stay out of the log.
    ctx.set_submission_log(nullptr);
    // Read before the overlays run: the detector gets the log only if it was already on at this
    // point.
    const bool logged = id_conflicts.enabled;

    ctx.push_layer(3);
    performance_overlay(ctx, profiler, PerformanceOverlayConfig{});
    devtools::layout_debugger(ctx, layout_debugger, layout_capture, LayoutDebuggerConfig{});
    draw_command_viewer(ctx, command_viewer, DrawCommandViewerConfig{});
    id_conflict_detector(ctx, id_conflicts, IdConflictConfig{}, logged ? &submissions : nullptr);
    accessibility_auditor(ctx, accessibility_audit, AccessibilityAuditConfig{});
    devtools::event_log(ctx, event_log, EventLogConfig{});
    devtools::style_inspector(ctx, style_inspector, StyleInspectorConfig{});
    devtools::visual_regression(ctx, visual_regression, VisualRegressionConfig{});
    devtools::widget_inspector(ctx, widget_inspector, WidgetInspectorConfig{});
    ctx.pop_layer();
    // Frame times mean something only while frames follow each other: the loop would otherwise
    // sleep until the next input.
    if (profiler.mode != 0) ctx.frame_requests().next_frame();

    ctx.layout().debug_hooks = nullptr;
    layout_capture.enabled = false;
}

bool DevTools::panel_under(Vec2 p) const {
    return (command_viewer.enabled && command_viewer.panel.contains(p)) ||
           (id_conflicts.enabled && id_conflicts.panel.contains(p)) ||
           (accessibility_audit.enabled && accessibility_audit.panel.contains(p)) ||
           (event_log.enabled && event_log.panel.contains(p));
}

bool DevTools::keeps_pointer(const InputState& input) {
    // Remembered until the next press, so a drag begun in the application stays with it even while
    // it crosses a panel.
    if (input.any_mouse_pressed()) press_on_panel_ = panel_under(input.mouse_pos);
    // Held, or let go this frame: the drop of a drag ends where the drag is.
    bool held = false;
    for (int b = 0; b < InputState::kMouseButtons; ++b)
        held = held || input.mouse_down[b] || input.mouse_released[b];
    if (held && !press_on_panel_) return false;
    return panel_under(input.mouse_pos);
}

bool DevTools::any_open() const {
    return profiler.mode != 0 || widget_inspector.enabled || event_log.enabled ||
           style_inspector.enabled || layout_debugger.enabled || command_viewer.enabled ||
           id_conflicts.enabled || accessibility_audit.enabled || visual_regression.mode != 0;
}

}  // namespace zentra::devtools

#pragma once

// The developer-tools pass: the state of every overlay, kept for the life of a window, and the
// steps the frame loop runs around the user's frame when developer tools are on. Each overlay is
// off until its function key toggles it: F3 performance, F4 layout debugger, F5 draw commands,
// F6 id conflicts, F7 accessibility audit, F8 event log, F9 style inspector, F10 visual
// regression, F12 widget inspector. All draw on the top layer, after the user's frame.

#include <utility>
#include <vector>

#include "zentra/core/geometry.hpp"
#include "zentra/core/input.hpp"
#include "zentra/devtools/audit.hpp"
#include "zentra/devtools/command_viewer.hpp"
#include "zentra/devtools/event_log.hpp"
#include "zentra/devtools/layout_debugger.hpp"
#include "zentra/devtools/profiler.hpp"
#include "zentra/devtools/visual_regression.hpp"
#include "zentra/devtools/widget_inspector.hpp"

namespace zentra {
class Context;
namespace backend {
class Backend;
}
}  // namespace zentra

namespace zentra::devtools {

struct DevTools {
    FrameProfiler profiler;
    WidgetInspectorState widget_inspector;
    EventLog event_log;
    StyleInspectorState style_inspector;
    LayoutDebuggerState layout_debugger;
    LayoutCapture layout_capture;
    LayoutDebugHooks layout_hooks;
    DrawCommandViewerState command_viewer;
    IdConflictDetector id_conflicts;
    AccessibilityAuditState accessibility_audit;
    VisualRegressionState visual_regression;
    // This frame's widget registrations, recorded while the id conflict overlay is on.
    std::vector<std::pair<WidgetId, Rect>> submissions;

    // Before the user's frame: starts the frame timer and installs the layout capture (and the
    // submission log while F6 is on) in the context.
    void begin_frame(Context& ctx);
    // After the user's frame: closes the timing (interval_s since the previous frame start),
    // captures input events and draw commands, then runs the overlays on layer 3 and removes
    // what begin_frame installed. renderer may be null (no GPU figures).
    void end_frame(Context& ctx, float interval_s, const backend::Backend* renderer);
    // True when any overlay is showing.
    bool any_open() const;
    // True when p lies on the panel of an open overlay that reacts to the pointer (the command
    // list, the id conflicts, the audit and the event log), as last drawn. The program's frame
    // should not see such a pointer: a click on an overlay's button would also press the
    // program's widget hidden under it.
    bool panel_under(Vec2 p) const;
    // Whether this frame's pointer is kept from the program's frame: over such a panel, unless
    // a button held down (or let go this frame) was pressed outside the panels: a drag of the
    // program passing over, or dropped there.
    bool keeps_pointer(const InputState& input);

  private:
    bool press_on_panel_ = false;
};

}  // namespace zentra::devtools

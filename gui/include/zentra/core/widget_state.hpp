#pragma once

// What a widget call reports, and what a widget keeps between frames.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zentra {

// Flag bits of WidgetResult::flags.
enum WidgetFlag : std::uint8_t {
    kWidgetClicked = 1,  // clicked or activated (text input: the text changed)
    kWidgetHovered = 2,
    kWidgetHeld = 4,      // pressed and not yet released
    kWidgetFocused = 8,   // has keyboard focus
    kWidgetChanged = 16,  // value changed
    kWidgetActive = 32,
    kWidgetEnterPressed = 64,
};

// The packed result a widget returns and records in the interaction hasher.
struct WidgetResult {
    std::uint8_t flags = 0;
    std::uint8_t value[16] = {};  // widget-specific value data; zero for the widgets here

    bool has(WidgetFlag f) const { return (flags & f) != 0; }
};

// Per-identifier state that survives between frames. Records are never removed; one whose
// `frame` is older than the context's frame belongs to a widget not submitted this frame.
struct WidgetState {
    // Last layout rectangle: position and size.
    float x = 0.0f;
    float y = 0.0f;
    float w = 0.0f;
    float h = 0.0f;

    // Persistent fields of individual widgets (meaning given with each widget).
    bool hover_started = false;     // tooltip: the pointer is over the target
    std::uint64_t hover_start = 0;  // tooltip: frame time (ns) when the hover began
    bool open = false;              // combo box: the list is open

    // Text editing (text input): byte offsets on character starts, and the edit histories.
    std::size_t caret = 0;
    std::size_t selection_anchor = 0;
    std::size_t selection_end = 0;
    std::vector<std::string> undo_texts;  // oldest first
    std::vector<std::size_t> undo_carets;
    std::vector<std::string> redo_texts;  // most recent last
    std::vector<std::size_t> redo_carets;
    bool text_dragging = false;        // the left button went down over the field
    std::size_t text_drag_anchor = 0;  // where that press hit the text

    // Context frame number of the latest submission.
    std::uint64_t frame = 0;
};

}  // namespace zentra

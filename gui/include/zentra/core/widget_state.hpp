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

// Undo and redo of a multi-line editor: whole-text snapshots with their caret. Edits requested
// less than 300 ms apart form one step; at most 32 steps are kept.
struct CodeEditorHistory {
    static constexpr std::size_t kDepth = 32;
    static constexpr std::int64_t kGroupNs = 300'000'000;

    std::vector<std::string> undo_texts;
    std::vector<std::size_t> undo_lines;
    std::vector<std::size_t> undo_cols;
    std::vector<std::string> redo_texts;
    std::vector<std::size_t> redo_lines;
    std::vector<std::size_t> redo_cols;
    std::int64_t last_request = 0;  // frame time (ns) of the latest snapshot request

    // Called before every edit: records the text unless the previous request was less than
    // 300 ms ago (the burst's first snapshot stands for it); always clears redo.
    void push_snapshot(const std::string& text, std::size_t line, std::size_t col,
                       std::int64_t now) {
        if (undo_texts.empty() || now - last_request >= kGroupNs) {
            undo_texts.push_back(text);
            undo_lines.push_back(line);
            undo_cols.push_back(col);
            while (undo_texts.size() > kDepth) {
                undo_texts.erase(undo_texts.begin());
                undo_lines.erase(undo_lines.begin());
                undo_cols.erase(undo_cols.begin());
            }
        }
        redo_texts.clear();
        redo_lines.clear();
        redo_cols.clear();
        last_request = now;
    }
    bool undo(std::string& text, std::size_t& line, std::size_t& col) {
        return step(undo_texts, undo_lines, undo_cols, redo_texts, redo_lines, redo_cols, text,
                    line, col);
    }
    bool redo(std::string& text, std::size_t& line, std::size_t& col) {
        return step(redo_texts, redo_lines, redo_cols, undo_texts, undo_lines, undo_cols, text,
                    line, col);
    }

  private:
    static bool step(std::vector<std::string>& ft, std::vector<std::size_t>& fl,
                     std::vector<std::size_t>& fc, std::vector<std::string>& tt,
                     std::vector<std::size_t>& tl, std::vector<std::size_t>& tc, std::string& text,
                     std::size_t& line, std::size_t& col) {
        if (ft.empty()) return false;
        tt.push_back(std::move(text));
        tl.push_back(line);
        tc.push_back(col);
        text = std::move(ft.back());
        line = fl.back();
        col = fc.back();
        ft.pop_back();
        fl.pop_back();
        fc.pop_back();
        return true;
    }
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
    std::uint64_t caret_active_ns = 0;  // frame time the focused field was last used; 0 unfocused
    std::size_t selection_anchor = 0;
    std::size_t selection_end = 0;
    std::vector<std::string> undo_texts;  // oldest first
    std::vector<std::size_t> undo_carets;
    std::vector<std::string> redo_texts;  // most recent last
    std::vector<std::size_t> redo_carets;
    // The text as the field left it while it had a history: a caller that puts other text in
    // the field (a reset, another record shown in it) makes the histories stale.
    std::string history_text;
    bool text_dragging = false;        // the left button went down over the field
    std::size_t text_drag_anchor = 0;  // where that press hit the text
    float text_scroll = 0.0f;          // pixels of the text scrolled out at the left edge

    // Code editor: history, caret, selection, scroll position and scroll-bar drag.
    CodeEditorHistory editor_history;
    std::size_t editor_cursor_line = 0;
    std::size_t editor_cursor_col = 0;
    std::size_t editor_first_line = 0;
    std::size_t editor_anchor_line = 0;
    std::size_t editor_anchor_col = 0;
    bool editor_selecting = false;
    bool editor_scroll_drag = false;
    float editor_grab = 0.0f;
    std::uint64_t editor_text_revision = 0;  // the text revision its accessible value holds

    // Context frame number of the latest submission.
    std::uint64_t frame = 0;
};

}  // namespace zentra

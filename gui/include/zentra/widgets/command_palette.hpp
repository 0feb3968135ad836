#pragma once

// The command palette: a keyboard-driven chooser over the dimmed window, with a search field
// and the commands whose labels fuzzily match the typed text, best first. The caller owns the
// commands and the state, opens and closes it (Toggle) and runs the command whose id it returns.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "zentra/core/color.hpp"
#include "zentra/core/context.hpp"

namespace zentra {

// One entry of the palette.
struct Command {
    std::string id;                    // returned when the command is chosen
    std::string label;                 // shown and matched
    std::string description;           // not shown by the palette
    std::string shortcut;              // shown at the right of the row; binds no key
    std::string category;              // shown before the label when not empty
    bool enabled = true;               // disabled commands are never listed
    std::int32_t score = 0;            // set by the filter
    std::vector<std::size_t> matched;  // label positions matched by the query, set by the filter
};

// The palette's state, owned by the caller.
struct CommandPaletteState {
    bool open = false;
    std::string query;              // the typed text (characters 32..126 only)
    std::int32_t selected = 0;      // index into filtered
    std::int32_t scroll = 0;        // cleared with the selection
    std::vector<Command> filtered;  // copies of the listed commands, best first

    // Closes an open palette (query and list stay); opens a closed one with an empty query and
    // the first row selected.
    void Toggle();
    // Rebuilds filtered from the enabled commands matching the query, best first (a stable
    // order among equal scores), at most max_results of them, and keeps the selection in range.
    void Filter(const std::vector<Command>& commands, std::int32_t max_results);
    // The selected entry, or null when there is none.
    const Command* Selected() const;
    // Moves the selection by delta, clamped to the list (no wrap-around).
    void MoveSelection(std::int32_t delta);
};

// The fuzzy score of a label for a query: the query must be a case-insensitive subsequence of
// the label. Each matched character earns 15, 15 more when it directly follows the previous
// match, 10 more at the start of a word (position 0 or after a blank, '-' or '_'), and 5 less
// when the label's character is not upper case; the total is then reduced by how much longer
// the label is than the query, and is at least 1. Returns false (no match) when the query is
// not a subsequence or the label is empty; an empty query matches with 1000. `matched`, when
// given, receives the matched label positions.
bool fuzzy_score(std::string_view query, std::string_view label, std::int32_t* score,
                 std::vector<std::size_t>* matched);

// Look of the palette; width and max_height are logical pixels.
struct CommandPaletteOptions {
    float width = 560.0f;
    float max_height = 400.0f;
    std::int32_t max_results = 10;
    bool show_shortcuts = true;
    bool show_categories = true;
    bool show_descriptions = true;  // not read by the palette
    std::string_view placeholder = "Type a command...";
    Color background{0.12f, 0.12f, 0.14f, 0.98f};
    Color search_background{0.08f, 0.08f, 0.10f, 1.0f};
    Color text{0.9f, 0.9f, 0.9f, 1.0f};
    Color border{0.25f, 0.25f, 0.28f, 1.0f};
};

// What the palette did this frame.
struct CommandPaletteResult {
    Rect rect;              // the panel drawn; all zero when none was drawn
    bool executed = false;  // a command was chosen this frame
    std::string command_id;
    bool closed = false;  // the palette closed itself this frame
};

// Draws the open palette on the popup layer and handles its keys (Escape closes, Up and Down
// move, Enter runs the selection, Ctrl+A clears, Backspace and typing edit the query) and the
// mouse (a row under the pointer becomes the selection, a press on it runs it, a press outside
// the panel closes). Does nothing while closed.
CommandPaletteResult CommandPalette(Context& ctx, const WidgetId& id, CommandPaletteState& state,
                                    const std::vector<Command>& commands, float viewport_w,
                                    float viewport_h, const CommandPaletteOptions& options);

}  // namespace zentra

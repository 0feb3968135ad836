#pragma once

// The single-line text field and the UTF-8 text functions it is built on.
//
// The caller owns the text (UTF-8) and the field edits it in place; caret, selection and the
// undo and redo histories live in the widget state of the field's id; text the caller puts in
// the field in place of what the field left there drops the histories. Positions are byte
// offsets on character starts. A byte that does not begin a valid UTF-8 sequence counts as a
// character of one byte, so invalid text never stalls the caret and is never split further.
// GUI thread only.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "zentra/core/context.hpp"

namespace zentra {

// --- UTF-8 text functions (offsets in bytes) -------------------------------------------------

// Length of the valid UTF-8 sequence starting at offset; 0 at or past the end, on a
// continuation byte, on an overlong, surrogate or out-of-range form, or on a sequence cut short.
std::size_t utf8_char_length(std::string_view text, std::size_t offset);
// Number of characters up to (and including the one that reaches or passes) offset.
std::size_t utf8_char_index(std::string_view text, std::size_t offset);
// Byte offset after `count` characters, stopping early at the end of the text.
std::size_t utf8_byte_offset(std::string_view text, std::size_t count);
// Encoding of a code point; empty for values of 0x110000 and above.
std::string utf8_encode(std::uint32_t code_point);
// The next character start after offset (the length at or past the end).
std::size_t utf8_next_boundary(std::string_view text, std::size_t offset);
// The character start before offset (0 for offsets 0 and 1).
std::size_t utf8_prev_boundary(std::string_view text, std::size_t offset);
// Start of the next word (or the length).
std::size_t next_word_boundary(std::string_view text, std::size_t offset);
// Start of the word before offset (or 0).
std::size_t prev_word_boundary(std::string_view text, std::size_t offset);
// Letters, digits, '_' and every byte of a non-ASCII character.
bool is_word_char(std::string_view text, std::size_t offset);
// Number of characters of the text.
inline std::size_t utf8_length(std::string_view text) { return utf8_char_index(text, text.size()); }
// The nearest character start at or before offset (clamped to the length).
std::size_t utf8_floor_boundary(std::string_view text, std::size_t offset);
// Text pasted into a single-line field: line breaks and tabs become one space each, other
// control characters and bytes that are not valid UTF-8 are dropped.
std::string clean_single_line_paste(std::string_view text);

// --- The field ------------------------------------------------------------------------------

// This frame's input for one field, gathered by TextInput (or made up by a caller or a test).
struct TextInputEvents {
    Vec2 pointer;
    // Left button: released this frame, second and third release in quick succession, pressed
    // this frame, held.
    bool click = false;
    bool double_click = false;
    bool triple_click = false;
    bool pressed = false;
    bool button_down = false;
    // Code points typed this frame, in order.
    std::span<const std::uint32_t> typed;
    bool backspace = false;
    bool del = false;
    bool left = false;
    bool right = false;
    bool home = false;
    bool end = false;
    bool select_all = false;
    bool copy = false;
    bool cut = false;
    bool paste = false;
    bool undo = false;
    bool redo = false;
    bool ctrl = false;
    bool shift = false;
    bool enter = false;

    // The events of the context's input state.
    static TextInputEvents from_input(const InputState& input);
};

// Key codes of the field's bindings (the window system's numbering).
enum TextKey : std::uint16_t {
    kKeyA = 65,
    kKeyC = 67,
    kKeyV = 86,
    kKeyX = 88,
    kKeyY = 89,
    kKeyZ = 90,
    kKeyHome = 268,
    kKeyEnd = 269,
};

// Options of the field.
struct TextInputOptions {
    bool password = false;         // show one '*' per character; no copy or cut
    std::string_view placeholder;  // grey hint while empty and unfocused; the accessible name
    std::size_t max_length = 0;    // most characters typing or pasting may reach; 0: no limit
    bool read_only = false;        // focus, caret, selection and copy only
};

// A field width logical pixels wide and 24 high (both scaled), placed by the layout. Result:
// bit 0 and bit 4 the text changed, bit 1 hovered, bits 2, 3 and 5 focused, bit 6 Enter.
WidgetResult TextInput(Context& ctx, const WidgetId& id, std::string* text, float width,
                       bool password = false, std::string_view placeholder = {},
                       std::size_t max_length = 0, bool read_only = false);

// The body of a field on a given rectangle with given input: editing, result, drawing.
WidgetResult TextInputBox(Context& ctx, const WidgetId& id, std::string* text, const Rect& rect,
                          const TextInputEvents& events, bool draw_focus_ring,
                          const TextInputOptions& options);

}  // namespace zentra

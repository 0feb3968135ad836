#pragma once

// The multi-line code editor: a monospaced view of program text with a line-number gutter,
// syntax colouring from a language description (cached per line), caret and selection,
// keyboard editing with clipboard and grouped undo, and a vertical scroll bar. Sizes are plain
// pixels (not scaled). The caller owns the text (lines separated by '\n') and a
// CodeEditorState; caret, selection, scroll position and history also live in the widget state
// of the editor's id, which wins at the start of each call. GUI thread only.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zentra/core/context.hpp"

namespace zentra {

enum class CodeTokenKind : std::uint8_t {
    Default = 0,
    Keyword = 1,
    String = 2,
    Number = 3,
    Comment = 4,
    Directive = 5,
    SecondaryKeyword = 6,
    Function = 7,
    Operator = 8,
    Punctuation = 9,
};

struct CodeToken {
    std::size_t start = 0;  // byte offset in its line
    std::size_t length = 0;
    std::uint8_t kind = 0;  // a CodeTokenKind
};

struct CodeEditorLanguage {
    std::vector<std::string_view> keywords;            // coloured as Keyword
    std::vector<std::string_view> secondary_keywords;  // coloured as SecondaryKeyword
    std::string_view line_comment = "//";
    std::string_view block_comment_begin = "/*";
    std::string_view block_comment_end = "*/";
    std::string_view directive_prefix = "#";
    char string_delimiters[4] = {'"', '\'', 0, 0};  // a 0 ends the list
    bool case_sensitive = true;
};

// The G-code syntax of NC programs: G and M words and F, S, T as keywords, axis and parameter
// letters as secondary keywords, ';' line comments, '(' ... ')' comments, '%' directives, no
// strings, case-insensitive. Built once and kept for the life of the program.
const CodeEditorLanguage& make_gcode_language();

struct CodeEditorOptions {
    float width = 600.0f;
    float height = 400.0f;
    float font_size = 13.0f;  // line height 1.4 x font_size
    bool line_numbers = true;
    bool highlight_current_line = true;
    bool read_only = false;
    bool enabled = true;  // false: no pointer reaction, never focused
    const CodeEditorLanguage* language = nullptr;
    float char_width = 0.0f;  // <= 0: 0.6 x font_size
};

struct CodeEditorState {
    std::size_t cursor_line = 0;
    std::size_t cursor_col = 0;
    std::size_t first_line = 0;
    bool focused = false;
    std::size_t anchor_line = 0;
    std::size_t anchor_col = 0;
    bool selecting = false;
    std::vector<std::vector<CodeToken>> line_tokens;
    std::vector<bool> comment_state;  // entry i: inside a block comment before line i
    bool dirty = true;                // set it when replacing the text
    float gutter_width = 0.0f;
    // The line index of the text on show: the offset where each line starts, the buffer and
    // size it was made from and a hash of its bytes. Made again when dirty is set, after an
    // edit, when the text's buffer or size differs or when a line about to be read no longer
    // fits it; a frame otherwise reads only the lines it draws.
    std::vector<std::size_t> line_starts;
    const char* indexed_data = nullptr;
    std::size_t indexed_size = 0;
    std::uint64_t text_hash = 0;
    std::uint64_t text_revision = 0;  // unique to each making of the index
    std::uint64_t index_builds = 0;   // how many times it was made

    struct Range {
        std::size_t start_line, start_col, end_line, end_col;
    };
    Range ordered_selection() const;
    std::string selected_text(const std::string& text) const;
    bool delete_selection(std::string& text);
    void begin_selection();
    void select_all(std::size_t line_count, std::size_t last_line_size);
};

struct CodeEditorResult {
    bool changed = false;
    Rect rect;
};

CodeEditorResult CodeEditor(Context& ctx, const WidgetId& id, std::string* text,
                            CodeEditorState& state, const CodeEditorOptions& options);

// Lines between '\n' (each without it); always at least one.
std::vector<std::string_view> split_lines(const std::string& text);
// The token cache of CodeEditorState (line_tokens, comment_state) for these lines. The editor
// builds it whenever dirty is set; a caller that built it for a long text elsewhere (off the
// GUI thread) hands it over with dirty cleared.
void build_code_tokens(const std::vector<std::string_view>& lines,
                       const CodeEditorLanguage* language,
                       std::vector<std::vector<CodeToken>>& line_tokens,
                       std::vector<bool>& comment_state);
// The line index of CodeEditorState for a text: where each line starts and a hash of its bytes.
// The editor makes it when the text changes; a caller that made it for a long text elsewhere
// (off the GUI thread) hands it over with adopt_code_line_index once the text is in place.
struct CodeLineIndex {
    std::vector<std::size_t> line_starts;
    std::uint64_t text_hash = 0;
};
CodeLineIndex make_code_line_index(const std::string& text);
// Makes `index`, made for `text` as it is now (same bytes, same buffer), the state's line
// index: the next frame on that text reads it instead of making its own.
void adopt_code_line_index(CodeEditorState& state, const std::string& text, CodeLineIndex index);
std::size_t line_col_to_offset(const std::string& text, std::size_t line, std::size_t col);
std::pair<std::size_t, std::size_t> offset_to_line_col(const std::string& text, std::size_t offset);
std::vector<CodeToken> tokenize_code_line(std::string_view line, const CodeEditorLanguage* lang,
                                          bool in_comment, bool* out_in_comment);
bool is_code_word_char(unsigned char c);
std::size_t next_word_end(std::string_view text, std::size_t offset);
std::size_t prev_word_start(std::string_view text, std::size_t offset);

}  // namespace zentra

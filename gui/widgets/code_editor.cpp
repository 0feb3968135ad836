/*
 * Runs a monospaced code editor widget one frame at a time and holds the text helpers and
 * tokenizer behind it. CodeEditor edits the caller's string in place, then settles the scroll
 * position, stores its state and paints. The text stays one plain string: a line index gives quick
 * access to its lines, while the caret and the selection anchor are line and column pairs turned
 * into byte offsets for an edit. Index and tokens live in CodeEditorState; caret, scroll position
 * and undo history last between frames in the context's widget state. After a text change the
 * index must be remade before a line is read through it.
 */
#include "zentra/widgets/code_editor.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <tuple>

#include "zentra/widgets/frame.hpp"
#include "zentra/widgets/text_input.hpp"

namespace zentra {

namespace {

// Plain ASCII ranges, so the answer does not depend on the locale, and bytes of 128 and above are
// neither letters nor digits.
bool is_alpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_hex(unsigned char c) {
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// An empty p never matches, so a language that leaves a marker unset does not see it at every
// position. The caller keeps at within s.size(), or the unsigned subtraction would wrap.
bool starts_with(std::string_view s, std::size_t at, std::string_view p) {
    return !p.empty() && s.size() - at >= p.size() && s.compare(at, p.size(), p) == 0;
}
// Without case_sensitive only A to Z are folded, so g1 equals G1. The words must have the same
// length: a shared beginning is not a match.
bool same_word(std::string_view a, std::string_view b, bool case_sensitive) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (!case_sensitive) {
            if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
            if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        }
        if (x != y) return false;
    }
    return true;
}

}  // namespace

// Built once, on the first call, and then shared, so the reference stays good for the rest of the
// program and may be kept in the editor options.
const CodeEditorLanguage& make_gcode_language() {
    static const CodeEditorLanguage lang = [] {
        CodeEditorLanguage l;
        // Words are compared as text and not as numbers, so the spellings with and without a
        // leading zero, such as G1 and G01, need an entry each.
        l.keywords = {"G0",  "G00", "G1",  "G01", "G2",  "G02", "G3",  "G03", "G4",  "G04",
                      "G17", "G18", "G19", "G20", "G21", "G28", "G40", "G41", "G42", "G53",
                      "G54", "G90", "G91", "G92", "G93", "G94", "M0",  "M00", "M1",  "M01",
                      "M2",  "M02", "M3",  "M03", "M4",  "M04", "M5",  "M05", "M7",  "M07",
                      "M8",  "M08", "M9",  "M09", "M30", "M50", "M51", "F",   "S",   "T"};
        l.secondary_keywords = {"X", "Y", "Z", "I", "J", "K", "R", "P", "Q", "H", "D"};
        l.line_comment = ";";
        l.block_comment_begin = "(";
        l.block_comment_end = ")";
        l.directive_prefix = "%";
        // A zero ends the delimiter list, so with zero in the first slot no character opens a
        // string in this language.
        l.string_delimiters[0] = 0;
        l.case_sensitive = false;
        return l;
    }();
    return lang;
}

// The views point into text and hold only until it is changed or destroyed. There is one line more
// than there are '\n': "a\n" gives "a" and an empty line, and an empty text gives one empty line.
std::vector<std::string_view> split_lines(const std::string& text) {
    // Counted first: a program of some hundred thousand lines is split when its tokens are
    // made, and growing the list as it goes costs more than the search itself.
    std::vector<std::string_view> lines;
    lines.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
    std::size_t start = 0;
    for (;;) {
        const std::size_t nl = text.find('\n', start);
        if (nl == std::string::npos) {
            lines.emplace_back(text.data() + start, text.size() - start);
            return lines;
        }
        lines.emplace_back(text.data() + start, nl - start);
        start = nl + 1;
    }
}

// Goes from top to bottom because a block comment left open on one line changes how the next is
// read. comment_state[i] says whether line i begins inside a comment, so the list has one entry
// more than there are lines, and the last one tells how the text ends.
void build_code_tokens(const std::vector<std::string_view>& lines,
                       const CodeEditorLanguage* language,
                       std::vector<std::vector<CodeToken>>& line_tokens,
                       std::vector<bool>& comment_state) {
    line_tokens.assign(lines.size(), {});
    comment_state.assign(lines.size() + 1, false);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // A plain bool is needed here, as an element of vector<bool> has no bool address to hand
        // to the tokenizer.
        bool out = false;
        line_tokens[i] = tokenize_code_line(lines[i], language, comment_state[i], &out);
        comment_state[i + 1] = out;
    }
}

std::size_t line_col_to_offset(const std::string& text, std::size_t line, std::size_t col) {
    std::size_t offset = 0;
    std::size_t l = 0;
    while (l < line) {
        const std::size_t nl = text.find('\n', offset);
        if (nl == std::string::npos) return text.size();  // the line does not exist
        offset = nl + 1;
        ++l;
    }
    std::size_t end = text.find('\n', offset);
    if (end == std::string::npos) end = text.size();
    return std::min(offset + std::min(col, end - offset), text.size());
}

std::pair<std::size_t, std::size_t> offset_to_line_col(const std::string& text,
                                                       std::size_t offset) {
    offset = std::min(offset, text.size());
    std::size_t line = 0, last = 0;
    for (std::size_t i = 0; i < offset; ++i)
        if (text[i] == '\n') {
            ++line;
            last = i + 1;
        }
    return {line, offset - last};
}

bool is_code_word_char(unsigned char c) { return is_alpha(c) || is_digit(c) || c == '_'; }

// Skips what is not a word and then the word itself. In "G1 X10", offset 2 leads to 6, past both
// the space and X10. Line breaks are not word characters, so the search runs on into later lines.
std::size_t next_word_end(std::string_view text, std::size_t offset) {
    if (text.empty()) return 0;
    if (offset >= text.size()) return text.size();
    std::size_t p = offset;
    while (p < text.size() && !is_code_word_char(static_cast<unsigned char>(text[p]))) ++p;
    while (p < text.size() && is_code_word_char(static_cast<unsigned char>(text[p]))) ++p;
    return p;
}

// The mirror of next_word_end: steps back over separators, then to the first character of the word
// found there. In "G1 X10", offset 6 gives 3 and offset 3 gives 0. With no word before the offset
// the result is 0.
std::size_t prev_word_start(std::string_view text, std::size_t offset) {
    if (offset == 0 || text.empty()) return 0;
    std::size_t p = std::min(offset, text.size()) - 1;
    while (p > 0 && !is_code_word_char(static_cast<unsigned char>(text[p]))) --p;
    if (is_code_word_char(static_cast<unsigned char>(text[p])))
        while (p > 0 && is_code_word_char(static_cast<unsigned char>(text[p - 1]))) --p;
    return p;
}

// Cuts a line into tokens that follow each other without gaps, blanks included, since the editor
// draws only what a token covers. The order of the tests decides the kind: comments and directives
// come before operators and punctuation, which share characters such as '%', '(' and ';' with
// them. The comment state comes in and goes out as a flag, so an empty line passes it on
// unchanged.
std::vector<CodeToken> tokenize_code_line(std::string_view line, const CodeEditorLanguage* lang,
                                          bool in_comment, bool* out_in_comment) {
    std::vector<CodeToken> out;
    const auto push = [&](std::size_t start, std::size_t end, CodeTokenKind kind) {
        out.push_back({start, end - start, static_cast<std::uint8_t>(kind)});
    };
    // Without a language the line is one Default token, and an empty line has none.
    if (lang == nullptr) {
        if (!line.empty()) push(0, line.size(), CodeTokenKind::Default);
        if (out_in_comment != nullptr) *out_in_comment = in_comment;
        return out;
    }
    const std::size_t n = line.size();
    std::size_t i = 0;
    // Gives 0 past the end of the line, so looking ahead to i + 1 or i + 2 needs no check of its
    // own.
    const auto ch = [&](std::size_t k) { return k < n ? static_cast<unsigned char>(line[k]) : 0; };
    while (i < n) {
        const unsigned char c = ch(i);
        if (in_comment) {
            // An empty end marker can never be found, so the comment then takes the rest of this
            // line and of the lines after it.
            const std::size_t e = lang->block_comment_end.empty()
                                      ? std::string_view::npos
                                      : line.find(lang->block_comment_end, i);
            const std::size_t stop =
                e == std::string_view::npos ? n : e + lang->block_comment_end.size();
            if (e != std::string_view::npos) in_comment = false;
            push(i, stop, CodeTokenKind::Comment);
            i = stop;
            continue;
        }
        if (c == ' ' || c == '\t') {
            std::size_t j = i;
            while (j < n && (ch(j) == ' ' || ch(j) == '\t')) ++j;
            push(i, j, CodeTokenKind::Default);
            i = j;
            continue;
        }
        if (starts_with(line, i, lang->line_comment)) {
            push(i, n, CodeTokenKind::Comment);
            break;
        }
        if (starts_with(line, i, lang->block_comment_begin)) {
            // The search for the end starts behind the opening marker, so that a language whose
            // two markers are alike or overlap does not close the comment with its own opening.
            const std::size_t from = i + lang->block_comment_begin.size();
            const std::size_t e = lang->block_comment_end.empty()
                                      ? std::string_view::npos
                                      : line.find(lang->block_comment_end, from);
            if (e == std::string_view::npos) {
                in_comment = true;
                push(i, n, CodeTokenKind::Comment);
                break;
            }
            const std::size_t stop = e + lang->block_comment_end.size();
            push(i, stop, CodeTokenKind::Comment);
            i = stop;
            continue;
        }
        // Counts as a directive only as the first thing on the line that is not blank. In "  % x"
        // the blanks are a token of their own, and '%' at index 2 then takes the rest; further
        // along a line '%' is an operator.
        if (starts_with(line, i, lang->directive_prefix) && line.find_first_not_of(" \t") == i) {
            push(i, n, CodeTokenKind::Directive);
            break;
        }
        bool is_delim = false;
        for (char d : lang->string_delimiters) {
            if (d == 0) break;
            if (static_cast<unsigned char>(d) == c) is_delim = true;
        }
        if (is_delim) {
            // A backslash takes the next character with it, so an escaped delimiter does not end
            // the string. A string left open stops at the end of the line and, unlike a block
            // comment, is not carried into the next one.
            std::size_t j = i + 1;
            while (j < n && ch(j) != c) j += ch(j) == '\\' ? 2 : 1;
            const std::size_t stop = j < n ? j + 1 : j;  // may reach one past a final backslash
            push(i, stop, CodeTokenKind::String);
            i = std::min(stop, n);
            continue;
        }
        if (is_digit(c) || (c == '.' && is_digit(ch(i + 1)))) {
            std::size_t j = i;
            // The hex form needs at least one hex digit after the x. In 0xG the number is just 0,
            // and xG is read next as a word.
            if (c == '0' && (ch(i + 1) == 'x' || ch(i + 1) == 'X') && is_hex(ch(i + 2))) {
                j = i + 2;
                while (j < n && is_hex(ch(j))) ++j;
            } else {
                // A loose scan that takes digits, dots and the letters of exponents and suffixes
                // in whatever order they come. A sign is not part of it: 1e-5 becomes the number
                // 1e, the operator - and the number 5.
                while (j < n && (is_digit(ch(j)) || ch(j) == '.' ||
                                 std::string_view("EFLUeflu").find(static_cast<char>(ch(j))) !=
                                     std::string_view::npos))
                    ++j;
            }
            push(i, j, CodeTokenKind::Number);
            i = j;
            continue;
        }
        if (is_alpha(c) || c == '_') {
            std::size_t j = i;
            while (j < n && is_code_word_char(ch(j))) ++j;
            // The word is taken whole, digits included, before it is looked up, so G10 is not
            // mistaken for G1 followed by a 0.
            const std::string_view word = line.substr(i, j - i);
            CodeTokenKind kind = CodeTokenKind::Default;
            const auto any = [&](const std::vector<std::string_view>& list) {
                return std::any_of(list.begin(), list.end(), [&](std::string_view k) {
                    return same_word(word, k, lang->case_sensitive);
                });
            };
            if (any(lang->keywords)) {
                kind = CodeTokenKind::Keyword;
            } else if (any(lang->secondary_keywords)) {
                kind = CodeTokenKind::SecondaryKeyword;
            } else {
                // A word in neither list counts as a function when the next character that is not
                // blank is '('. The blanks are only looked past here and get their own token on
                // the next round.
                std::size_t k = j;
                while (k < n && (ch(k) == ' ' || ch(k) == '\t')) ++k;
                if (ch(k) == '(' && k < n) kind = CodeTokenKind::Function;
            }
            push(i, j, kind);
            i = j;
            continue;
        }
        constexpr std::string_view kOps = "!%&*+-/<=>?^|~";
        if (kOps.find(static_cast<char>(c)) != std::string_view::npos) {
            std::size_t j = i;
            while (j < n && kOps.find(static_cast<char>(ch(j))) != std::string_view::npos) ++j;
            push(i, j, CodeTokenKind::Operator);
            i = j;
            continue;
        }
        if (std::string_view("(),.:;[]{}").find(static_cast<char>(c)) != std::string_view::npos) {
            push(i, i + 1, CodeTokenKind::Punctuation);
            ++i;
            continue;
        }
        // Takes whatever no rule claimed, one byte at a time, so the loop moves on for every
        // input.
        push(i, i + 1, CodeTokenKind::Default);
        ++i;
    }
    if (out_in_comment != nullptr) *out_in_comment = in_comment;
    return out;
}

// The anchor is the end that stays put and the cursor the end that moves, so either may come first
// in the text. Callers use this wherever start must not lie after end.
CodeEditorState::Range CodeEditorState::ordered_selection() const {
    const bool anchor_first =
        anchor_line < cursor_line || (anchor_line == cursor_line && anchor_col <= cursor_col);
    if (anchor_first) return {anchor_line, anchor_col, cursor_line, cursor_col};
    return {cursor_line, cursor_col, anchor_line, anchor_col};
}

// Empty when nothing is selected or when both ends fall on the same offset. Line breaks between
// the two ends are part of the result.
std::string CodeEditorState::selected_text(const std::string& text) const {
    if (!selecting) return {};
    const Range r = ordered_selection();
    const std::size_t a = line_col_to_offset(text, r.start_line, r.start_col);
    const std::size_t b = line_col_to_offset(text, r.end_line, r.end_col);
    return b > a ? text.substr(a, b - a) : std::string();
}

// Does not look at selecting, so callers test it first. It changes the text but not the line
// index, which the caller has to remake before reading a line through it.
bool CodeEditorState::delete_selection(std::string& text) {
    const Range r = ordered_selection();
    const std::size_t a = line_col_to_offset(text, r.start_line, r.start_col);
    const std::size_t b = line_col_to_offset(text, r.end_line, r.end_col);
    // An empty selection is dropped and reported as false, so Backspace and Delete go on to remove
    // a single character or word instead.
    if (b <= a) {
        anchor_line = cursor_line;
        anchor_col = cursor_col;
        selecting = false;
        return false;
    }
    text.erase(a, b - a);
    // The text before a is untouched, so a is still the right place for the caret after the erase.
    std::tie(cursor_line, cursor_col) = offset_to_line_col(text, a);
    anchor_line = cursor_line;
    anchor_col = cursor_col;
    selecting = false;
    return true;
}

// Must run before the caret moves, since the anchor is taken from where the caret stands. A
// selection already under way keeps its anchor, which is how repeated Shift moves extend it.
void CodeEditorState::begin_selection() {
    if (selecting) return;
    anchor_line = cursor_line;
    anchor_col = cursor_col;
    selecting = true;
}

// Puts the caret at the end of the text, so a later Shift move changes that end while the anchor
// stays at the start. With no lines both ends are 0.
void CodeEditorState::select_all(std::size_t line_count, std::size_t last_line_size) {
    anchor_line = 0;
    anchor_col = 0;
    cursor_line = line_count > 0 ? line_count - 1 : 0;
    cursor_col = line_count > 0 ? last_line_size : 0;
    selecting = true;
}

namespace {

constexpr std::uint16_t kKeyPageUp = 266;
constexpr std::uint16_t kKeyPageDown = 267;

const Color kBackground(0.12f, 0.12f, 0.15f, 1);
const Color kGutter(0.1f, 0.1f, 0.13f, 1);
const Color kGutterRule(0.25f, 0.25f, 0.3f, 0.5f);
const Color kCurrentLine(0.15f, 0.15f, 0.19f, 1);
const Color kSelection(0.24f, 0.37f, 0.58f, 0.45f);
const Color kNumberCurrent(0.75f, 0.75f, 0.8f, 1);
const Color kNumber(0.45f, 0.45f, 0.5f, 1);
// The same shade that token_color gives Default tokens, so a line drawn without tokens looks like
// plain text.
const Color kUntokenised(0.8f, 0.8f, 0.8f, 1);
const Color kThumb(0.35f, 0.35f, 0.4f, 0.5f);
const Color kThumbHover(0.45f, 0.45f, 0.5f, 0.6f);
const Color kThumbDrag(0.55f, 0.55f, 0.6f, 0.7f);

Color token_color(std::uint8_t kind) {
    switch (static_cast<CodeTokenKind>(kind)) {
        case CodeTokenKind::Keyword:
            return {0.55f, 0.46f, 0.86f, 1};
        case CodeTokenKind::String:
            return {0.58f, 0.79f, 0.45f, 1};
        case CodeTokenKind::Number:
            return {0.82f, 0.58f, 0.34f, 1};
        case CodeTokenKind::Comment:
            return {0.5f, 0.55f, 0.53f, 1};
        case CodeTokenKind::Directive:
            return {0.75f, 0.45f, 0.72f, 1};
        case CodeTokenKind::SecondaryKeyword:
            return {0.38f, 0.73f, 0.81f, 1};
        case CodeTokenKind::Function:
            return {0.38f, 0.65f, 0.92f, 1};
        case CodeTokenKind::Operator:
            return {0.7f, 0.7f, 0.7f, 1};
        case CodeTokenKind::Punctuation:
            return {0.65f, 0.65f, 0.65f, 1};
        // The kind is kept as a raw byte, so this also serves values that have no case above.
        default:
            return {0.8f, 0.8f, 0.8f, 1};
    }
}

// Zero counts as one digit. For 100 the loop runs twice, through 10 to 1, and gives 3.
std::size_t digits(std::size_t n) {
    std::size_t d = 1;
    while (n >= 10) {
        n /= 10;
        ++d;
    }
    return d;
}

// FNV-1a over eight bytes at a time, then the tail byte by byte.
std::uint64_t hash_text(const std::string& text) {
    constexpr std::uint64_t kPrime = 0x100000001b3ull;
    std::uint64_t h = 0xcbf29ce484222325ull;
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word = 0;
        // The copy reads eight bytes from a place that need not be aligned for a 64-bit value. The
        // word follows the byte order of the machine, so the hash is for comparing texts here and
        // not for storing or exchanging.
        std::memcpy(&word, text.data() + i, 8);
        h = (h ^ word) * kPrime;
    }
    for (; i < text.size(); ++i) h = (h ^ static_cast<unsigned char>(text[i])) * kPrime;
    return h;
}

// Makes the line index of the text in the state.
void index_lines(const std::string& text, CodeEditorState& st) {
    adopt_code_line_index(st, text, make_code_line_index(text));
    // Counts how often a whole text had to be read for its index. Adopting an index made elsewhere
    // does not raise it.
    ++st.index_builds;
}

// The lines of a text through its line index: line i without its '\n', in constant time.
class IndexedLines {
  public:
    // Keeps references and no copies, so after the text is edited and the index remade in the same
    // objects it shows the new lines. A view handed out before the edit must not be used after it.
    IndexedLines(const std::string& text, const std::vector<std::size_t>& starts)
        : text_(text), starts_(starts) {}
    std::size_t size() const { return starts_.size(); }
    // Clamped to the text, so that an index gone out of date reads no byte past it.
    std::string_view operator[](std::size_t i) const {
        // substr throws when its start lies past the end, hence the clamp on a; the max keeps the
        // length from wrapping when a stale end lies before the start. The index i itself is not
        // checked and must be below size().
        const std::size_t a = std::min(starts_[i], text_.size());
        const std::size_t e = i + 1 < size() ? starts_[i + 1] - 1 : text_.size();
        return std::string_view(text_).substr(a, std::max(std::min(e, text_.size()), a) - a);
    }
    // Whether line i (if there is one) is still as indexed: it holds no '\n' and ends at one,
    // or at the end of the text for the last line.
    bool fits(std::size_t i) const {
        // A line past the end is no sign of a stale index: a stored caret may point there after
        // the text became shorter, and loading it clamps it.
        if (i >= size()) return true;
        const std::size_t a = starts_[i];
        const bool last = i + 1 == size();
        const std::size_t e = last ? text_.size() : starts_[i + 1] - 1;
        if (a > e || e > text_.size() || (!last && (e == text_.size() || text_[e] != '\n')))
            return false;
        return std::memchr(text_.data() + a, '\n', e - a) == nullptr;
    }

  private:
    const std::string& text_;
    const std::vector<std::size_t>& starts_;
};

}  // namespace

// Holds the offset at which each line begins: "ab\ncd\n" gives 0, 3 and 6, the last being an empty
// line. The first entry is there even for an empty text, so an index has at least one line and the
// editor can use count() - 1 without wrapping.
CodeLineIndex make_code_line_index(const std::string& text) {
    CodeLineIndex index;
    index.line_starts.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) +
                              1);
    index.line_starts.push_back(0);
    for (std::size_t nl = text.find('\n'); nl != std::string::npos; nl = text.find('\n', nl + 1))
        index.line_starts.push_back(nl + 1);
    index.text_hash = hash_text(text);
    return index;
}

// The index must have been made from this very text, as that is not checked. The buffer address
// and size are noted so that the editor can tell another buffer from the one indexed.
void adopt_code_line_index(CodeEditorState& st, const std::string& text, CodeLineIndex index) {
    // Shared by all editor states, and atomic so that threads adopting at the same time draw
    // different numbers. A new revision therefore means a new adoption, whichever state it went
    // to.
    static std::atomic<std::uint64_t> revisions{0};
    st.line_starts = std::move(index.line_starts);
    st.indexed_data = text.data();
    st.indexed_size = text.size();
    st.text_hash = index.text_hash;
    st.text_revision = ++revisions;
}

// Runs in a fixed order, because each step reads what the earlier ones settled: line index, stored
// caret, mouse, keys, scroll bar, write-back, tokens, drawing. An edit thus shows in the frame in
// which it is made, with its new line count, scroll position and colours.
CodeEditorResult CodeEditor(Context& ctx, const WidgetId& raw_id, std::string* text_ptr,
                            CodeEditorState& st, const CodeEditorOptions& opt) {
    WidgetFrame f(ctx, raw_id);
    const WidgetId id = f.id();
    std::string scratch;
    // With no text given the widget works on an empty string of its own, and what is typed into it
    // is gone after the call.
    std::string& text = text_ptr != nullptr ? *text_ptr : scratch;
    CodeEditorResult result;
    const Rect rect = ctx.next_item_rect(opt.width, opt.height);
    result.rect = rect;
    // Columns are turned into pixels by multiplying with this one width, so it has to match the
    // advance of the monospaced font; 0.6 of the font size is the fallback.
    const float cw = opt.char_width > 0.0f ? opt.char_width : 0.6f * opt.font_size;
    const float lh = 1.4f * opt.font_size;
    // Counts whole rows between 6 pixels of padding above and below. Height 300 with font size 14
    // gives 288 / 19.6, so 14 rows. At least 1, so that paging and scrolling have a row to work
    // with in a tiny widget.
    const int visible = std::max(1, static_cast<int>((rect.height() - 12.0f) / lh));
    // The whole text is read only when the line index is made: when the caller marks the text
    // replaced, when it is another buffer or size, or when a line this frame reads does not
    // fit the index any more.
    const auto refresh = [&] { index_lines(text, st); };
    if (st.dirty || st.line_starts.empty() || st.indexed_data != text.data() ||
        st.indexed_size != text.size())
        refresh();
    // refresh replaces the contents of st.line_starts and not the vector itself, so lines and
    // count() give the new values after each refresh.
    const IndexedLines lines(text, st.line_starts);
    const auto count = [&] { return lines.size(); };
    {
        const WidgetState& ws = ctx.widget_state(id);
        // Checks the lines holding the caret and the anchor and the rows in view, not the whole
        // text. Only line breaks are compared: letters changed in place leave a line fitting, so a
        // caller that rewrites the same buffer at the same size has to set dirty.
        bool fits = lines.fits(ws.editor_cursor_line) && lines.fits(ws.editor_anchor_line);
        const std::size_t end =
            std::min(count(), ws.editor_first_line + static_cast<std::size_t>(visible) + 1);
        for (std::size_t i = ws.editor_first_line; fits && i < end; ++i) fits = lines.fits(i);
        if (!fits) refresh();
    }
    // Room for the widest line number, with 12 pixels before it and 8 after. With 120 lines and cw
    // of 8 that is 3 * 8 + 20 = 44.
    const auto gutter = [&] {
        return opt.line_numbers ? static_cast<float>(digits(count())) * cw + 12.0f + 8.0f : 0.0f;
    };
    float g = gutter();
    // The highest first line that still fills the view: 100 lines with 14 visible give 86. When
    // all lines fit it is 0, and the test keeps the unsigned subtraction from wrapping.
    const auto max_first = [&] {
        return count() > static_cast<std::size_t>(visible)
                   ? count() - static_cast<std::size_t>(visible)
                   : 0;
    };

    // Load.
    {
        const WidgetState& ws = ctx.widget_state(id);
        // The stored position rules over the one in st, which is overwritten here each frame. It
        // is clamped because the text may have become shorter since; the line goes first, as the
        // column is measured against it.
        st.cursor_line = std::min(ws.editor_cursor_line, count() - 1);
        st.cursor_col = std::min(ws.editor_cursor_col, lines[st.cursor_line].size());
        // Not clamped yet. That is done once, after edits, wheel, bar and caret have had their
        // say.
        st.first_line = ws.editor_first_line;
        st.anchor_line = ws.editor_anchor_line >= count() ? count() - 1 : ws.editor_anchor_line;
        st.anchor_col = std::min(ws.editor_anchor_col, lines[st.anchor_line].size());
        st.selecting = ws.editor_selecting;
    }
    st.focused = opt.enabled && ctx.is_focused(id);
    const InputState& in = ctx.input();
    const Vec2 mp = in.mouse_pos;
    const bool hovered = opt.enabled && rect.contains(mp) && !f.layout_disabled();
    // A release over the scroll bar (or ending its drag) belongs to the bar, not the text.
    const Rect bar_hit(rect.max_x - 10.0f, rect.min_y + 2.0f, rect.max_x, rect.max_y - 2.0f);
    // The drag flag is still set in the frame that ends the drag, as it is cleared further down.
    // The release therefore counts as the bar's even when the pointer has left the strip.
    const bool over_bar = count() > static_cast<std::size_t>(visible) &&
                          (bar_hit.contains(mp) || ctx.widget_state(id).editor_scroll_drag);
    const bool click_inside = hovered && in.mouse_clicked[0];
    const bool place_caret = click_inside && !over_bar;
    const bool shift = in.shift_down();
    const bool ctrl = in.ctrl_down();
    // Taken after the load, so that clamping a stored caret does not count as a move and scroll
    // the view.
    const std::size_t caret_line_before = st.cursor_line, caret_col_before = st.cursor_col;
    bool caret_moved = false;

    if (click_inside) {
        ctx.set_focus(id);
        st.focused = true;
    }
    if (place_caret) {
        const float dy = mp.y - rect.min_y - 6.0f;
        std::size_t line = st.first_line + (dy > 0 ? static_cast<std::size_t>(dy / lh) : 0);
        line = std::min(line, count() - 1);
        const float dx = mp.x - (rect.min_x + g) - 6.0f;
        // The half added before truncation picks the nearer gap between two characters. With cw of
        // 8, dx of 19 gives 2.875 and column 2, while 21 gives 3.125 and column 3. A click past
        // the end of the line lands at its end.
        const std::size_t col =
            dx > 0 ? std::min(static_cast<std::size_t>(dx / cw + 0.5f), lines[line].size()) : 0;
        if (shift) {
            // Comes before the caret is set below, so the anchor is the old caret and the
            // selection reaches from there to the click.
            st.begin_selection();
        } else {
            st.anchor_line = line;
            st.anchor_col = col;
            st.selecting = false;
        }
        st.cursor_line = line;
        st.cursor_col = col;
        caret_moved = true;
    }
    if (hovered && in.scroll.y != 0.0f) {
        const int n = static_cast<int>(-in.scroll.y);
        if (n < 0) {
            const std::size_t d = 3 * static_cast<std::size_t>(-n);
            st.first_line = st.first_line > d ? st.first_line - d : 0;
        } else {
            st.first_line = std::min(st.first_line + 3 * static_cast<std::size_t>(n), max_first());
        }
    }

    WidgetState& ws0 = ctx.widget_state(id);
    CodeEditorHistory& hist = ws0.editor_history;
    const std::int64_t now = static_cast<std::int64_t>(ctx.now_ns());
    const bool edit = !opt.read_only;
    bool changed = false;
    const auto offset = [&] { return line_col_to_offset(text, st.cursor_line, st.cursor_col); };
    // Has to run before the text is touched, since it records the text and caret that undo returns
    // to.
    const auto snapshot = [&] { hist.push_snapshot(text, st.cursor_line, st.cursor_col, now); };
    const auto set_caret_offset = [&](std::size_t off) {
        std::tie(st.cursor_line, st.cursor_col) = offset_to_line_col(text, off);
    };
    // The snapshot comes first, so one undo brings back the replaced selection too. The offset is
    // worked out only after the deletion has moved the caret, and the index is remade last, before
    // other code reads lines.
    const auto insert = [&](std::string_view s) {  // a typing edit: replaces the selection
        snapshot();
        if (st.selecting) st.delete_selection(text);
        const std::size_t p = offset();
        text.insert(p, s);
        set_caret_offset(p + s.size());
        st.anchor_line = st.cursor_line;
        st.anchor_col = st.cursor_col;
        changed = true;
        refresh();
    };
    // Pairs with end_move: this one runs before the caret changes and the other after it. With
    // Shift the anchor stays and the selection grows or shrinks; without it the anchor is brought
    // to the caret and nothing stays selected.
    const auto selection_for_move = [&] {
        if (shift) {
            st.begin_selection();
        } else {
            st.selecting = false;
        }
    };
    const auto end_move = [&] {
        if (!shift) {
            st.anchor_line = st.cursor_line;
            st.anchor_col = st.cursor_col;
            st.selecting = false;
        }
    };

    if (st.focused) {
        // Fills up to the next multiple of 4 with spaces: at column 5 it inserts 3, at column 8 it
        // inserts 4.
        if (edit && in.key_pressed(kKeyTab)) insert(std::string(4 - st.cursor_col % 4, ' '));
        // Every printable ASCII code point typed this frame, in order.
        if (edit && !ctrl)
            for (const std::uint32_t cp : in.typed)
                if (cp >= 1 && cp <= 127 && cp != '\n' && cp != '\r')
                    insert(std::string(1, static_cast<char>(cp)));
        // The only way a typed line break gets in, as the loop above leaves out '\n' and '\r'; one
        // press therefore cannot insert two.
        if (edit && in.key_pressed(kKeyEnter)) insert("\n");
        if (edit && in.key_pressed(kKeyBackspace)) {
            const std::size_t p = offset();
            // At the start of the text with nothing selected there is nothing to remove, so no
            // undo step is recorded.
            if (st.selecting || p > 0) snapshot();
            // A failed delete_selection leaves text and caret alone, so p still holds for the
            // branch below.
            if (st.selecting && st.delete_selection(text)) {
                changed = true;
            } else if (p > 0) {
                // At column 0 the character before the caret is the '\n', so removing it joins the
                // line to the one above. With Control the range reaches back to the start of a
                // word, across lines if need be.
                const std::size_t from = ctrl ? prev_word_start(text, p) : p - 1;
                text.erase(from, p - from);
                set_caret_offset(from);
                changed = true;
            }
            refresh();
        }
        if (edit && in.key_pressed(kKeyDelete)) {
            const std::size_t p = offset();
            if (st.selecting || p < text.size()) snapshot();
            if (st.selecting && st.delete_selection(text)) {
                changed = true;
            } else if (p < text.size()) {
                // The caret needs no update here, as the text before it does not change. At the
                // end of a line, p + 1 takes in the '\n' and pulls the next line up.
                const std::size_t to = ctrl ? next_word_end(text, p) : p + 1;
                text.erase(p, to - p);
                changed = true;
            }
            refresh();
        }
        if (in.key_pressed(kKeyLeft)) {
            if (shift) {
                st.begin_selection();
            } else if (st.selecting) {
                const auto r = st.ordered_selection();
                st.cursor_line = r.start_line;
                st.cursor_col = r.start_col;
                st.selecting = false;
            }
            if (ctrl) {
                // Goes through a byte offset and back, so a word move can cross lines without a
                // case of its own.
                set_caret_offset(prev_word_start(text, offset()));
            } else if (st.cursor_col > 0) {
                --st.cursor_col;
            } else if (st.cursor_line > 0) {
                --st.cursor_line;
                st.cursor_col = lines[st.cursor_line].size();
            }
            end_move();
        }
        if (in.key_pressed(kKeyRight)) {
            if (shift) {
                st.begin_selection();
            } else if (st.selecting) {
                const auto r = st.ordered_selection();
                st.cursor_line = r.end_line;
                st.cursor_col = r.end_col;
                st.selecting = false;
            }
            if (ctrl) {
                set_caret_offset(next_word_end(text, offset()));
            } else if (st.cursor_col < lines[st.cursor_line].size()) {
                ++st.cursor_col;
            } else if (st.cursor_line + 1 < count()) {
                ++st.cursor_line;
                st.cursor_col = 0;
            }
            end_move();
        }
        const auto move_lines = [&](long delta) {
            selection_for_move();
            const long target = std::clamp(static_cast<long>(st.cursor_line) + delta, 0L,
                                           static_cast<long>(count()) - 1);
            st.cursor_line = static_cast<std::size_t>(target);
            // A shorter target line pulls the column in, and the next move starts from that
            // column.
            st.cursor_col = std::min(st.cursor_col, lines[st.cursor_line].size());
            end_move();
        };
        if (in.key_pressed(kKeyUp)) move_lines(-1);
        if (in.key_pressed(kKeyDown)) move_lines(1);
        if (in.key_pressed(kKeyHome)) {
            selection_for_move();
            st.cursor_col = 0;
            if (ctrl) st.cursor_line = 0;
            end_move();
        }
        if (in.key_pressed(kKeyEnd)) {
            selection_for_move();
            // The line is set first, because the column is then taken from the length of that
            // line.
            if (ctrl) st.cursor_line = count() - 1;
            st.cursor_col = lines[st.cursor_line].size();
            end_move();
        }
        // One row less than the view, so a line of the old page stays in sight: 14 visible rows
        // move by 13. At least 1, so the keys still move when only one row fits.
        const long page = std::max(1, visible - 1);
        if (in.key_pressed(kKeyPageUp)) move_lines(-page);
        if (in.key_pressed(kKeyPageDown)) move_lines(page);

        // Control shortcuts, keyed to the letter keys: the window system reports no typed
        // character while Control is held.
        if (ctrl) {
            const auto letter = [&](std::uint16_t k) { return in.key_pressed_flags[k]; };
            if (letter(kKeyA)) st.select_all(count(), lines[count() - 1].size());
            if (letter(kKeyC) && ctx.has_clipboard()) {
                const std::string sel = st.selected_text(text);
                if (!sel.empty()) ctx.input().set_clipboard(sel);
            }
            if (edit && letter(kKeyV) && ctx.has_clipboard()) {
                const std::string clip = ctx.input().get_clipboard();
                if (!clip.empty()) insert(clip);
            }
            if (edit && letter(kKeyX) && st.selecting) {
                snapshot();
                // Copied before the deletion, which erases the text and clears selecting;
                // afterwards selected_text would give nothing.
                const std::string sel = st.selected_text(text);
                if (!sel.empty() && ctx.has_clipboard()) ctx.input().set_clipboard(sel);
                if (st.delete_selection(text)) changed = true;
                refresh();
            }
            // Redo answers to Control+Y and to Control+Shift+Z. Undo asks for Shift to be up, so
            // one press of Z cannot do both.
            const bool redo = letter(kKeyY) || (shift && letter(kKeyZ));
            const bool undo = !shift && letter(kKeyZ);
            if ((undo && hist.undo(text, st.cursor_line, st.cursor_col)) ||
                (redo && hist.redo(text, st.cursor_line, st.cursor_col))) {
                // The history has put back another text, so the index is remade before the
                // restored caret is clamped against its lines.
                refresh();
                st.cursor_line = std::min(st.cursor_line, count() - 1);
                st.cursor_col = std::min(st.cursor_col, lines[st.cursor_line].size());
                st.anchor_line = st.cursor_line;
                st.anchor_col = st.cursor_col;
                st.selecting = false;
                changed = true;
            }
        }
    }
    // Setting dirty has the tokens remade later in this same frame, which clears it again, so the
    // next frame does not index the text a second time. The gutter is measured anew because going
    // from 99 to 100 lines needs another digit.
    if (changed) {
        st.dirty = true;
        g = gutter();
    }
    // An edit counts as a move even when the caret stays where it is, as with Delete, so the view
    // returns to the place being edited.
    caret_moved = caret_moved || changed || st.cursor_line != caret_line_before ||
                  st.cursor_col != caret_col_before;
    st.gutter_width = g;

    // Scroll bar (before the follow rule and drawing, so a drag shows in this frame and lasts).
    WidgetState& ws = ctx.widget_state(id);
    const float T = rect.height() - 4.0f;
    const float t0 = rect.min_y + 2.0f;
    const bool has_bar = count() > static_cast<std::size_t>(visible);
    // The thumb takes the share of the track that the view has of the text, but at least 20 pixels
    // so that it can still be grabbed.
    const float th =
        has_bar ? std::max(20.0f, static_cast<float>(visible) * T / static_cast<float>(count()))
                : 0.0f;
    const auto thumb_top = [&] {
        return t0 + static_cast<float>(st.first_line) * (T - th) / static_cast<float>(max_first());
    };
    const auto line_at = [&](float y) {
        const float u = T - th > 0.0f ? std::clamp((y - t0) / (T - th), 0.0f, 1.0f) : 0.0f;
        return static_cast<std::size_t>(u * static_cast<float>(max_first()));
    };
    if (has_bar && opt.enabled) {
        const Rect hit(rect.max_x - 10.0f, t0, rect.max_x, t0 + T);
        if (in.mouse_pressed[0] && hit.contains(mp)) {
            const float top = thumb_top();
            // Pressing on the thumb starts a drag and notes how far down it was grabbed, so it
            // does not jump under the pointer. Pressing elsewhere on the track centres the thumb
            // there once and starts no drag.
            if (mp.y >= top && mp.y <= top + th) {
                ws.editor_scroll_drag = true;
                ws.editor_grab = mp.y - top;
            } else {
                st.first_line = line_at(mp.y - th / 2.0f);
            }
        }
        // Looks at the button and not at the strip, so a drag goes on when the pointer drifts
        // sideways off the bar.
        if (ws.editor_scroll_drag && in.mouse_down[0])
            st.first_line = line_at(mp.y - ws.editor_grab);
    }
    if (!in.mouse_down[0]) ws.editor_scroll_drag = false;

    // Follow the caret only when it moved, so wheel and bar may scroll it out of view.
    if (caret_moved) {
        if (st.cursor_line < st.first_line) st.first_line = st.cursor_line;
        if (st.cursor_line >= st.first_line + static_cast<std::size_t>(visible))
            st.first_line = st.cursor_line - static_cast<std::size_t>(visible) + 1;
    }
    // The single place where the scroll position is brought within the text, after edits may have
    // removed lines. Drawing relies on it.
    st.first_line = std::min(st.first_line, max_first());

    if (hovered) ctx.set_hot(id);
    if (click_inside)
        ctx.set_active(id);
    else if (ctx.is_active(id) && !in.mouse_down[0])
        ctx.clear_active();
    // This is what the next frame loads, so a change made to these fields of st further down would
    // be lost.
    ws.editor_cursor_line = st.cursor_line;
    ws.editor_cursor_col = st.cursor_col;
    ws.editor_first_line = st.first_line;
    ws.editor_anchor_line = st.anchor_line;
    ws.editor_anchor_col = st.anchor_col;
    ws.editor_selecting = st.selecting;
    f.record(rect);
    f.record_interaction(static_cast<std::uint8_t>((click_inside ? 1 : 0) | (hovered ? 2 : 0) |
                                                   (st.focused ? 4 : 0)));
    // The text enters the fingerprint as its hash, and its accessible value is copied only
    // when it is a text this widget has not described yet.
    f.fold_value(st.text_hash);
    f.fold_value(static_cast<std::uint64_t>(text.size()));
    f.fold_value(static_cast<std::uint64_t>(st.cursor_line));
    if (ws.editor_text_revision != st.text_revision) {
        ctx.set_accessibility(id, AccessibilityInfo::textbox(id.label, text));
        ws.editor_text_revision = st.text_revision;
    }

    // Token cache.
    if (st.dirty) {
        // The whole text is tokenized again, since opening or closing a block comment can recolour
        // the lines below. The views last only for this call; the tokens keep offsets and lengths.
        std::vector<std::string_view> all;
        all.reserve(count());
        for (std::size_t i = 0; i < count(); ++i) all.push_back(lines[i]);
        // Runs only when dirty is set, so a caller that switches opt.language has to set dirty as
        // well.
        build_code_tokens(all, opt.language, st.line_tokens, st.comment_state);
        st.dirty = false;
    }

    // Drawing.
    paint::DrawList& dl = f.draw();
    const ThemeColors& tc = f.theme().colors;
    ctx.push_clip_rect(rect, true);
    // Painted from back to front. The current line is opaque and must come before the selection
    // and the text; the selection is translucent and lies under the text.
    dl.add_rect_filled(rect, kBackground, 3.0f);
    if (opt.line_numbers) {
        dl.add_rect_filled(Rect(rect.min_x, rect.min_y, rect.min_x + g, rect.max_y), kGutter);
        dl.add_line(Vec2(rect.min_x + g, rect.min_y), Vec2(rect.min_x + g, rect.max_y), kGutterRule,
                    1.0f, 0.999f);
    }
    // The 6 pixels here and in y_of are the ones the click code subtracts. Change them together,
    // or clicks land beside the character they point at.
    const float x0 = rect.min_x + g + 6.0f;
    const auto y_of = [&](std::size_t i) {
        return rect.min_y + 6.0f + (static_cast<float>(i) - static_cast<float>(st.first_line)) * lh;
    };
    const std::size_t last = std::min(count(), st.first_line + static_cast<std::size_t>(visible));
    const bool caret_visible = st.cursor_line >= st.first_line && st.cursor_line < last;
    if (opt.highlight_current_line && st.focused && caret_visible)
        dl.add_rect_filled(
            Rect(rect.min_x + g, y_of(st.cursor_line), rect.max_x, y_of(st.cursor_line) + lh),
            kCurrentLine);
    if (st.focused && st.selecting) {
        const auto r = st.ordered_selection();
        // Begins at the first visible line, so a selection that starts far above costs nothing for
        // the rows out of view.
        for (std::size_t i = std::max(r.start_line, st.first_line); i <= r.end_line && i < last;
             ++i) {
            const std::size_t from = i == r.start_line ? r.start_col : 0;
            const std::size_t to = i == r.end_line ? r.end_col : lines[i].size();
            // Empty lines inside the selection get no bar. The last line is painted all the same,
            // at least one pixel wide.
            if (from >= to && i != r.end_line) continue;
            const float xa = x0 + static_cast<float>(from) * cw;
            const float xb = std::max(xa + 1.0f, x0 + static_cast<float>(to) * cw);
            dl.add_rect_filled(Rect(xa, y_of(i), xb, y_of(i) + lh), kSelection);
        }
    }
    // A 64-bit count has at most 20 digits, so the number and its closing zero fit.
    char num[24];
    for (std::size_t i = st.first_line; i < last; ++i) {
        const float y = y_of(i);
        if (opt.line_numbers) {
            const int len = std::snprintf(num, sizeof num, "%zu", i + 1);
            // Steps back from the gutter's right edge by the number's own width, which lines the
            // digits up on the right.
            dl.add_text_mono(Vec2(rect.min_x + g - 8.0f - static_cast<float>(len) * cw, y),
                             std::string_view(num, static_cast<std::size_t>(len)),
                             (st.focused && i == st.cursor_line) ? kNumberCurrent : kNumber,
                             opt.font_size);
        }
        const std::string_view line = lines[i];
        if (i < st.line_tokens.size() && !st.line_tokens[i].empty()) {
            for (const CodeToken& t : st.line_tokens[i]) {
                // Tokens can disagree with the line, as when a string ends in a backslash and its
                // token is one too long. One that starts past the line is skipped, since substr
                // would throw, and one that reaches past it is cut.
                if (t.start >= line.size()) continue;
                const std::string_view s =
                    line.substr(t.start, std::min(t.length, line.size() - t.start));
                const Vec2 pos(x0 + static_cast<float>(t.start) * cw, y);
                const bool bold =
                    t.kind == static_cast<std::uint8_t>(CodeTokenKind::Keyword) ||
                    t.kind == static_cast<std::uint8_t>(CodeTokenKind::SecondaryKeyword);
                if (bold)
                    dl.add_text_mono_bold(pos, s, token_color(t.kind), opt.font_size);
                else
                    dl.add_text_mono(pos, s, token_color(t.kind), opt.font_size);
            }
        } else if (!line.empty()) {
            dl.add_text_mono(Vec2(x0, y), line, kUntokenised, opt.font_size);
        }
    }
    if (st.focused && caret_visible && edit) {
        // The caret blinks by the clock; the loop, asleep without input, is asked for the frame
        // that turns it on or off, or it would stay as the last frame left it. Not for a
        // read-only view: the export screen keeps one focused for as long as it shows, and
        // its blink is not worth two frames a second of a preview that may be very long.
        const std::uint64_t now = ctx.now_ns();
        // Rounds up to the next half second: at 1.7 s the remainder is 0.2, so the frame is asked
        // for at 2.0 s, just when the caret turns on again.
        ctx.frame_requests().frame_at(now - now % 500'000'000ull + 500'000'000ull);
    }
    // On for the first half of each second and off for the second half. A read-only view draws its
    // caret too, but it changes only when something else brings a frame.
    if (st.focused && ctx.now_ns() % 1'000'000'000ull <= 499'999'999ull && caret_visible) {
        const float cx = x0 + static_cast<float>(st.cursor_col) * cw;
        dl.add_line(Vec2(cx, y_of(st.cursor_line)), Vec2(cx, y_of(st.cursor_line) + lh - 2.0f),
                    tc.text_primary, 1.5f, 0.999f);
    }
    if (has_bar) {
        const float top = thumb_top();
        // Drawn 6 pixels wide, while the strip that takes the mouse is 10 wide and so easier to
        // hit.
        const Rect thumb(rect.max_x - 6.0f, top, rect.max_x, top + th);
        const Color col =
            ws.editor_scroll_drag ? kThumbDrag : (thumb.contains(mp) ? kThumbHover : kThumb);
        dl.add_rect_filled(thumb, col, 2.0f);
    }
    dl.add_rect_outline(rect, st.focused ? tc.focus_ring : tc.border, st.focused ? 1.5f : 1.0f,
                        3.0f);
    ctx.pop_clip_rect();

    // Tells of edits made through the widget in this frame, undo and redo included. A text that
    // the caller replaced is indexed again without being reported here.
    result.changed = changed;
    return result;
}

}  // namespace zentra

/*
 * Turns a byte offset in a DXF buffer into a readable error report. The constructor walks the
 * buffer up to the offset to find the line, the column and the start of the error line; the
 * setters then add facts, and Format joins them with nearby lines, a caret and suggestions. Only
 * the pointer to the buffer is kept and context lines are read when formatting, so the buffer must
 * outlive the diagnostic's last Format call. The Detect functions examine raw bytes at the offset
 * or the end of the data, and GenerateSuggestions returns their hints for the caller to add.
 */
#include "dravik/diagnostic.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

namespace Dravik {
namespace {

// ANSI escape sequences. kReset ends all attributes at once, so coloured pieces are put side by
// side and not nested: an inner reset would end the outer colour too.
constexpr std::string_view kRed = "\033[31m";
constexpr std::string_view kGreen = "\033[32m";
constexpr std::string_view kYellow = "\033[33m";
constexpr std::string_view kBlue = "\033[34m";
constexpr std::string_view kMagenta = "\033[35m";
constexpr std::string_view kCyan = "\033[36m";
constexpr std::string_view kBold = "\033[1m";
constexpr std::string_view kReset = "\033[0m";

constexpr bool IsLineBreak(char c) noexcept { return c == '\n' || c == '\r'; }

// Whether any of the 8 bytes at `p` is CR or LF.
bool HasLineBreak(const char* p) noexcept {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHighs = 0x8080808080808080ull;
    std::uint64_t v;
    // Copied because `p` may be unaligned; 8 readable bytes are required. Byte order does not
    // matter, as only the presence of a match is asked for.
    std::memcpy(&v, p, 8);
    // The XOR below turns a matching byte into 0. Subtracting 1 makes that 0xFF, whose high bit
    // survives the masks, while `~x` removes bytes that had the high bit set before. A borrow can
    // also mark a 0x01 byte above a real match, which is harmless since the result is only
    // compared with 0.
    const auto has_zero = [](std::uint64_t x) { return (x - kOnes) & ~x & kHighs; };
    return (has_zero(v ^ (kOnes * '\n')) | has_zero(v ^ (kOnes * '\r'))) != 0;
}
// ASCII classes on the byte value: bytes >= 128 are neither letters nor digits, whatever the
// locale says.
constexpr bool IsAsciiLetter(unsigned char c) noexcept {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
constexpr bool IsAsciiDigit(unsigned char c) noexcept { return c >= '0' && c <= '9'; }

// The bytes from `offset` up to the first CR or LF or the end (a view, never copied).
std::string_view ErrorLine(const char* data, std::uint64_t offset, std::uint64_t size) {
    // The empty view makes the detectors that use it give no hint. The test also keeps the scan
    // inside the buffer.
    if (data == nullptr || offset >= size) return {};
    std::uint64_t end = offset;
    while (end < size && !IsLineBreak(data[end])) ++end;
    return std::string_view(data + offset, static_cast<std::size_t>(end - offset));
}

}  // namespace

std::string Printable(std::string_view text) {
    std::string out(text);
    // Control bytes (binary DXF data, stray NULs) would cut the message short at the first NUL
    // of what() or garble a terminal; each becomes one '?' so that widths are kept.
    for (char& c : out) {
        const auto b = static_cast<unsigned char>(c);
        // Tabs stay, CR and LF are replaced, and bytes from 0x80 up pass so that UTF-8 text
        // survives.
        if ((b < 0x20 && b != '\t') || b == 0x7F) c = '?';
    }
    return out;
}

std::string CapText(std::string_view text, std::size_t max_bytes) {
    if (text.size() <= max_bytes) return Printable(text);
    // The "..." comes on top of the limit, so the result can be max_bytes + 3 long. With a limit
    // of 3, the bytes 61 62 C3 A9 are cut at 2, because A9 continues C3, and give "ab...".
    std::size_t cut = max_bytes;
    // Back off to the lead byte of a multi-byte sequence so that no character is split.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    std::string out = Printable(text.substr(0, cut));
    out += "...";
    return out;
}

ParseDiagnostic::ParseDiagnostic(const char* data, std::uint64_t size, std::uint64_t error_offset,
                                 const DiagnosticOptions& options)
    : data_(data),
      size_(data == nullptr ? 0 : size),
      error_offset_(error_offset),
      options_(options) {
    // Without data no position is computed; the other methods read line_ == 0 as "position
    // unknown".
    if (data_ == nullptr || size_ == 0) return;
    line_ = 1;
    column_ = 1;
    // An offset past the end is located at the end, while error_offset_ keeps the given value,
    // which Format prints.
    const std::uint64_t stop = error_offset_ < size_ ? error_offset_ : size_;
    std::uint64_t i = 0;
    while (i < stop) {
        // A word of 8 bytes without CR or LF only moves the column (one giant line stays cheap);
        // other words are walked byte by byte.
        if (stop - i >= 8 && !HasLineBreak(data_ + i)) {
            // Columns count bytes, not characters: a two-byte UTF-8 letter moves the column by 2.
            column_ += 8;
            i += 8;
            continue;
        }
        // Limited to 8 bytes so that the fast test is tried again soon after a line break.
        const std::uint64_t word_end = std::min(stop, i + 8);
        for (; i < word_end; ++i) {
            const char c = data_[i];
            if (c == '\n') {
                ++line_;
                column_ = 1;
                error_line_start_ = i + 1;
            } else if (c == '\r') {
                if (i + 1 < size_ && data_[i + 1] == '\n') continue;  // the LF counts
                ++line_;
                column_ = 1;
                error_line_start_ = i + 1;
            } else {
                ++column_;
            }
        }
    }
}

void ParseDiagnostic::SetMessage(std::string text) { message_ = std::move(text); }

// Both facts are capped and cleaned here, once, so Format can print them as stored. `found`
// appears only beside a non-empty `expected`.
void ParseDiagnostic::SetExpectedFound(std::string_view expected, std::string_view found) {
    expected_ = CapText(expected, kMaxFactLength);
    found_ = CapText(found, kMaxFactLength);
}

// A separate flag is needed because 0 is a valid group code.
void ParseDiagnostic::SetGroupCode(std::int32_t code) {
    group_code_ = code;
    has_group_code_ = true;
}

void ParseDiagnostic::SetEntityInfo(std::uint64_t handle, std::string_view entity_type) {
    entity_handle_ = handle;
    entity_type_ = CapText(entity_type, kMaxFactLength);
    has_entity_ = true;
}

// The option is applied here, not when formatting: FormatSuggestions prints whatever was stored.
void ParseDiagnostic::AddSuggestion(Suggestion suggestion) {
    if (options_.show_suggestions) suggestions_.push_back(std::move(suggestion));
}

// Lines are found by walking out from the error line, which the constructor located, so that
// no table of every line start of a possibly huge mapping is ever built.
std::optional<std::pair<std::uint64_t, std::uint64_t>> ParseDiagnostic::LineRange(
    std::uint64_t n) const {
    // Lines count from 1, and the returned range is half open and excludes the line break.
    if (data_ == nullptr || size_ == 0 || n == 0 || line_ == 0) return std::nullopt;
    std::uint64_t start = error_line_start_;
    if (n < line_) {
        for (std::uint64_t k = line_; k > n; --k) {
            // Keeps `start - 1` from wrapping below zero.
            if (start == 0) return std::nullopt;
            // The break before `start`: LF, CR LF or a lone CR.
            std::uint64_t brk = start - 1;
            // CR LF is one break. In "a\r\nb" the second line starts at 3, `brk` goes from 2 to 1,
            // and the first line is found as 0 to 1.
            if (data_[brk] == '\n' && brk > 0 && data_[brk - 1] == '\r') --brk;
            std::uint64_t s = brk;
            while (s > 0 && !IsLineBreak(data_[s - 1])) --s;
            start = s;
        }
    } else {
        // The error offset lies on the error line, so the search for its end may start there
        // rather than at the start of a possibly giant line.
        std::uint64_t from = std::max(start, std::min(error_offset_, size_));
        for (std::uint64_t k = line_; k < n; ++k) {
            std::uint64_t p = from;
            while (p < size_ && !IsLineBreak(data_[p])) ++p;
            // The last line has no break after it, so line `n` does not exist.
            if (p >= size_) return std::nullopt;
            // Moves onto the LF so that CR LF is not counted as two breaks.
            if (data_[p] == '\r' && p + 1 < size_ && data_[p + 1] == '\n') ++p;
            start = p + 1;
            from = start;
        }
    }
    // A break at the very end of the data opens no further line.
    if (start >= size_) return std::nullopt;
    // Only the shown part of a line is needed: one byte more tells that it was shortened.
    const std::uint64_t limit = start + std::min(size_ - start, options_.max_line_length + 1);
    std::uint64_t end = start;
    while (end < limit && !IsLineBreak(data_[end])) ++end;
    return std::make_pair(start, end);
}

// Returns an empty string both for a line that does not exist and for a blank one; FormatContext
// relies on the first case to stop.
std::string ParseDiagnostic::LineText(std::uint64_t n) const {
    const auto range = LineRange(n);
    if (!range) return {};
    const std::uint64_t length = range->second - range->first;
    const std::size_t max = static_cast<std::size_t>(options_.max_line_length);
    const char* text = data_ + range->first;
    if (length <= max) return Printable(std::string_view(text, static_cast<std::size_t>(length)));
    // One byte more than the limit is passed on so that TruncateLine sees the line as too long:
    // with a limit of 80 it gets 81 bytes and returns 77 plus "...".
    return Printable(TruncateLine(std::string_view(text, max + 1)));
}

std::string ParseDiagnostic::TruncateLine(std::string_view text) const {
    const std::size_t max = static_cast<std::size_t>(options_.max_line_length);
    if (text.size() <= max) return std::string(text);
    // A limit below 3 leaves no room for text, and the result is just "...".
    std::string out(text.substr(0, max >= 3 ? max - 3 : 0));
    out += "...";
    return out;
}

std::string ParseDiagnostic::Colorize(std::string_view text, std::string_view sequence) const {
    if (!options_.use_colors) return std::string(text);
    std::string out;
    out.reserve(sequence.size() + text.size() + kReset.size());
    out += sequence;
    out += text;
    out += kReset;
    return out;
}

std::vector<std::string> ParseDiagnostic::FormatContext() const {
    std::vector<std::string> lines;
    if (line_ == 0) return lines;
    const std::uint64_t first =
        line_ > options_.context_lines_before ? line_ - options_.context_lines_before : 1;
    const std::uint64_t last = line_ + options_.context_lines_after;
    for (std::uint64_t n = first; n <= last; ++n) {
        std::string text = LineText(n);
        // Stops at the end of the data; a blank line after the error line stops it as well.
        if (n > line_ && text.empty()) break;
        // Lines up to the error line are kept even when empty, because Format derives each number
        // from the index.
        lines.push_back(std::move(text));
    }
    return lines;
}

std::string ParseDiagnostic::FormatEntityInfo() const {
    std::string out = "  ";
    if (has_entity_) {
        out += "In entity ";
        out += Colorize(entity_type_, kMagenta);
        out += " (handle ";
        out += Colorize(std::to_string(entity_handle_), kBold);
        out += ")";
    }
    if (has_group_code_) {
        if (has_entity_) out += ", ";
        out += "group code ";
        out += Colorize(std::to_string(group_code_), kBlue);
    }
    return out;
}

std::string ParseDiagnostic::FormatErrorMarker() const {
    // The marker must be indented past the line number, so its width depends on the digit count.
    const std::size_t digits = std::to_string(line_).size();
    // A column beyond the part of a shortened line that is shown would pad the marker with as
    // many spaces as the line is long (gigabytes for a file of one line): the caret then points
    // at the "..." that stands for the hidden rest.
    std::uint64_t column = column_;
    const std::uint64_t max = options_.max_line_length;
    // TruncateLine keeps max - 3 bytes, so a column up to there is visible either way and the line
    // need not be measured.
    if (column_ + 3 > max && data_ != nullptr) {
        std::uint64_t length = 0;
        // Stops at max + 1 bytes, which is enough to know that the line was shortened.
        while (error_line_start_ + length < size_ && length <= max &&
               !IsLineBreak(data_[error_line_start_ + length]))
            ++length;
        // With a limit of 80 the dots fill columns 78 to 80, so the caret goes no further than 78.
        if (length > max) column = max >= 3 ? std::min(column_, max - 2) : 1;
    }
    std::string out(digits + static_cast<std::size_t>(column) + 6, ' ');
    out += Colorize("^", kRed);
    out += Colorize(" <-- Error here", kYellow);
    out += "\n";
    return out;
}

std::string ParseDiagnostic::FormatSuggestions() const {
    std::string out = "  ";
    out += Colorize("Suggestions:", kCyan);
    out += "\n";
    for (const auto& s : suggestions_) {
        // The escapes are the UTF-8 bytes of a bullet, independent of the source file's encoding.
        out += "    \xE2\x80\xA2 ";
        out += s.text;
        out += "\n";
        if (!s.fix.empty()) {
            out += "      ";
            out += Colorize("Fix: ", kGreen);
            out += s.fix;
            out += "\n";
        }
    }
    out += "\n";
    return out;
}

// Parts without data are left out: line_ == 0 removes the position and the context, while the
// heading, the message and the facts can still appear. The object is not changed, so repeated
// calls give the same text as long as the buffer does.
std::string ParseDiagnostic::Format() const {
    std::string out = Colorize("DXF parse error", kRed);
    if (line_ != 0) {
        out += " at line ";
        out += Colorize(std::to_string(line_), kBold);
        if (column_ != 0) {
            out += ", column ";
            out += Colorize(std::to_string(column_), kBold);
        }
    }
    if (options_.show_offset) {
        out += " (offset ";
        out += std::to_string(error_offset_);
        out += ")";
    }
    out += ":\n";
    if (options_.show_entity_info && (has_entity_ || has_group_code_)) {
        out += FormatEntityInfo();
        out += "\n";
    }
    if (!message_.empty()) {
        out += "  ";
        out += Colorize(message_, kRed);
        out += "\n";
    }
    if (!expected_.empty()) {
        out += "\n  Expected: ";
        out += Colorize(expected_, kGreen);
        out += "\n";
        if (!found_.empty()) {
            out += "  Found:    ";
            out += Colorize(found_, kRed);
            out += "\n";
        }
    }
    out += "\n";
    const std::vector<std::string> context = FormatContext();
    if (!context.empty()) {
        // The same first line as in FormatContext, so that index 0 gets the right number.
        const std::uint64_t first =
            line_ > options_.context_lines_before ? line_ - options_.context_lines_before : 1;
        out += "  Context:\n";
        for (std::size_t i = 0; i < context.size(); ++i) {
            const std::uint64_t number = first + i;
            out += "    ";
            out += Colorize(std::to_string(number), kCyan);
            out += " | ";
            if (number == line_) {
                out += Colorize(context[i], kBold);
                out += "\n";
                // The marker goes directly below the error line, since its indentation lines up
                // with that text.
                if (column_ != 0) out += FormatErrorMarker();
            } else {
                out += context[i];
                out += "\n";
            }
        }
        out += "\n";
    }
    if (!suggestions_.empty()) out += FormatSuggestions();
    return out;
}

std::vector<Suggestion> ParseDiagnostic::GenerateSuggestions(std::string_view kind,
                                                             std::string_view found,
                                                             const char* data, std::uint64_t offset,
                                                             std::uint64_t size) {
    std::vector<Suggestion> out;
    // All four run, in this order, and each adds at most one hint, so one error can yield several.
    for (auto detector : {DetectMissingZeroBeforeSection, DetectNonIntegerGroupCode,
                          DetectMultipleDecimalPoints, DetectMissingEof}) {
        if (auto s = detector(data, offset, size)) out.push_back(std::move(*s));
    }
    if (kind == "GROUP_CODE" && !found.empty()) {
        out.push_back({"Group codes must be integers (0-999)",
                       "Check that the value is a number and not a string"});
    }
    // The kind only has to contain the word, unlike the exact match for GROUP_CODE above.
    if (kind.size() > 6 && kind.find("SECTION") != std::string_view::npos) {
        // The doubled backslashes print a visible \n, which keeps the fix on one line.
        out.push_back({"DXF sections must start with '0' followed by 'SECTION'",
                       "Add '0\\nSECTION\\n' before the section name"});
    }
    return out;
}

std::optional<Suggestion> DetectMissingZeroBeforeSection(const char* data, std::uint64_t offset,
                                                         std::uint64_t size) {
    // Must come first: `size - offset` below would wrap for an offset past the end.
    if (data == nullptr || offset >= size) return std::nullopt;
    for (std::string_view keyword :
         {"SECTION", "HEADER", "CLASSES", "TABLES", "BLOCKS", "ENTITIES", "OBJECTS", "ENDSEC"}) {
        // The length test guards memcmp near the end of the data. Only a prefix is compared, at
        // the offset itself, so the offset should be where a group code was expected.
        if (size - offset >= keyword.size() &&
            std::memcmp(data + offset, keyword.data(), keyword.size()) == 0) {
            return Suggestion{"Section marker found without preceding '0' group code",
                              "Add a line with '0' before '" + std::string(keyword) + "'"};
        }
    }
    return std::nullopt;
}

std::optional<Suggestion> DetectNonIntegerGroupCode(const char* data, std::uint64_t offset,
                                                    std::uint64_t size) {
    const std::string_view line = ErrorLine(data, offset, size);
    if (line.empty()) return std::nullopt;
    // The hint needs at least one letter and no digit: "LINE" gets it, while "AC1015" and "--" do
    // not.
    bool letter = false;
    for (const char ch : line) {
        const auto c = static_cast<unsigned char>(ch);
        if (IsAsciiDigit(c)) return std::nullopt;
        letter = letter || IsAsciiLetter(c);
    }
    if (!letter) return std::nullopt;
    return Suggestion{"Expected a numeric group code, found text",
                      "Group codes must be integers between 0 and 999"};
}

std::optional<Suggestion> DetectMultipleDecimalPoints(const char* data, std::uint64_t offset,
                                                      std::uint64_t size) {
    const std::string_view line = ErrorLine(data, offset, size);
    int dots = 0;
    for (const char c : line) {
        // "1.2.3" is reported at its second dot and "1.5" is not. Only bytes from the offset on
        // are seen, so the offset should be the start of the number.
        if (c == '.' && ++dots >= 2) {
            return Suggestion{"Number has multiple decimal points",
                              "Numbers can only have one decimal point (e.g., '123.45')"};
        }
    }
    return std::nullopt;
}

std::optional<Suggestion> DetectMissingEof(const char* data, std::uint64_t offset,
                                           std::uint64_t size) {
    // A null buffer is treated as an empty file, which has no end marker and so gets the hint.
    if (data == nullptr) size = 0;
    // Only an error within the last 100 bytes (offset + 100 > size, without wrapping around).
    if (offset <= size && size - offset >= 100) return std::nullopt;
    // Keeps `size - tail` from wrapping for short data: 60 bytes are searched whole, 500 bytes
    // from 400 on.
    const std::uint64_t tail = size < 100 ? size : 100;
    const std::string_view last(data == nullptr ? "" : data + (size - tail),
                                static_cast<std::size_t>(tail));
    // Either word anywhere in the tail is enough to hold the hint back.
    if (last.find("ENDSEC") != std::string_view::npos || last.find("EOF") != std::string_view::npos)
        return std::nullopt;
    return Suggestion{"File appears to be incomplete or improperly terminated",
                      "Ensure the file ends with '0\\nENDSEC\\n0\\nEOF'"};
}

}  // namespace Dravik

#pragma once

// Describes where a DXF text could not be parsed and formats the message a user reads: position,
// expected/found, the lines around the error with a caret, the entity and suggested fixes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Dravik {

// How a diagnostic is formatted; the defaults are what the reader uses.
struct DiagnosticOptions {
    std::uint64_t context_lines_before = 2;
    std::uint64_t context_lines_after = 1;
    std::uint64_t max_line_length = 120;  // longest context line shown unshortened, in bytes
    bool show_entity_info = true;
    bool show_suggestions = true;  // when false, AddSuggestion drops what it is given
    bool use_colors = false;       // ANSI colour sequences
    bool show_offset = false;      // byte offset in the first line
};

// A likely cause of a parse error and what to do about it (`fix` may be empty).
struct Suggestion {
    std::string text;
    std::string fix;
};

// The facts of one parse error. Lives on the stack of the code that found the error; `data` is
// not owned and must outlive it. Formatting reads only the lines it shows, so a diagnostic over a
// multi-gigabyte mapping costs one walk up to the error offset and a few bounded copies.
class ParseDiagnostic {
  public:
    // Longest expected/found text kept; longer texts are cut (on a UTF-8 boundary) with "...".
    static constexpr std::size_t kMaxFactLength = 256;

    ParseDiagnostic(const char* data, std::uint64_t size, std::uint64_t error_offset,
                    const DiagnosticOptions& options = DiagnosticOptions{});

    void SetMessage(std::string text);
    void SetExpectedFound(std::string_view expected, std::string_view found);
    void SetGroupCode(std::int32_t code);
    void SetEntityInfo(std::uint64_t handle, std::string_view entity_type);
    void AddSuggestion(Suggestion suggestion);

    // Suggestions for the failing construct `kind` ("GROUP_CODE", ...) and the text `found`,
    // from the pattern detectors and the kind. The caller adds them with AddSuggestion.
    static std::vector<Suggestion> GenerateSuggestions(std::string_view kind,
                                                       std::string_view found, const char* data,
                                                       std::uint64_t offset, std::uint64_t size);

    // The whole message.
    std::string Format() const;
    std::string FormatEntityInfo() const;
    // Texts of the context lines, each already shortened by TruncateLine.
    std::vector<std::string> FormatContext() const;
    std::string FormatErrorMarker() const;
    std::string FormatSuggestions() const;
    // Text of 1-based line `n` (empty when it does not exist), shortened as TruncateLine would
    // shorten it (it never copies more than max_line_length bytes of a line) and with control
    // bytes shown as '?'.
    std::string LineText(std::uint64_t n) const;
    std::string TruncateLine(std::string_view text) const;
    std::string Colorize(std::string_view text, std::string_view sequence) const;

    std::uint64_t Line() const noexcept { return line_; }
    std::uint64_t Column() const noexcept { return column_; }
    std::uint64_t ErrorOffset() const noexcept { return error_offset_; }
    const std::string& Message() const noexcept { return message_; }
    const std::string& Expected() const noexcept { return expected_; }
    const std::string& Found() const noexcept { return found_; }
    const std::vector<Suggestion>& Suggestions() const noexcept { return suggestions_; }

  private:
    // [begin, end) of line `n` without its terminator, cut after max_line_length + 1 bytes;
    // nullopt when the line does not exist.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> LineRange(std::uint64_t n) const;

    const char* data_;
    std::uint64_t size_;
    std::uint64_t error_offset_;
    DiagnosticOptions options_;
    std::uint64_t line_ = 0;
    std::uint64_t column_ = 0;
    std::uint64_t error_line_start_ = 0;  // offset of the first byte of the error line
    std::string message_;
    std::string expected_;
    std::string found_;
    std::vector<Suggestion> suggestions_;
    std::uint64_t entity_handle_ = 0;
    bool has_entity_ = false;
    std::string entity_type_;
    std::int32_t group_code_ = 0;
    bool has_group_code_ = false;
};

// Pattern detectors over the bytes around an error; each proposes at most one suggestion.
std::optional<Suggestion> DetectMissingZeroBeforeSection(const char* data, std::uint64_t offset,
                                                         std::uint64_t size);
std::optional<Suggestion> DetectNonIntegerGroupCode(const char* data, std::uint64_t offset,
                                                    std::uint64_t size);
std::optional<Suggestion> DetectMultipleDecimalPoints(const char* data, std::uint64_t offset,
                                                      std::uint64_t size);
std::optional<Suggestion> DetectMissingEof(const char* data, std::uint64_t offset,
                                           std::uint64_t size);

// `text` with every control byte but TAB (NUL included) replaced by '?', byte for byte.
std::string Printable(std::string_view text);
// Printable(text) cut to at most `max_bytes` bytes plus "...", without splitting a UTF-8
// sequence; for input text quoted in messages.
std::string CapText(std::string_view text, std::size_t max_bytes);

}  // namespace Dravik

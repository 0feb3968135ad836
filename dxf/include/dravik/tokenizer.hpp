#pragma once

// Reads DXF groups (a group code and its value) from a byte range of a mapped DXF file, in ASCII
// or binary DXF. Values are views into the range: nothing is copied and nothing is owned.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace Dravik {

// The kind of a group's value; in binary DXF it decides how many bytes the value takes.
enum class ValueType : std::uint8_t {
    String = 0,
    Double = 1,
    Int16 = 2,
    Int32 = 3,
    Int64 = 4,
    Bool = 5,
    BinaryChunk = 6,
};

// The value kind of a group code (the only table that decides how a binary value is read).
ValueType GroupValueType(std::int32_t code) noexcept;

// One group as Tokenizer::Next returns it. `value` is the trimmed value line (ASCII) or the
// string/chunk bytes (binary; empty for numeric kinds). It points into the mapped file and is
// valid only while the reader that owns the mapping lives. It is NOT NUL-terminated.
struct Token {
    std::int32_t code = 0;
    std::string_view value;
};

// A forward reader of groups over [begin, end). A small value object: copy it freely; it stays
// valid as long as the bytes it covers. Used by one thread at a time. After it throws, its
// position is unspecified and it should be dropped.
class Tokenizer {
  public:
    // An empty range: Next returns false at once.
    Tokenizer() = default;
    // `binary` is 1 for binary DXF, 0 for ASCII; `code_width` (1 or 2) matters only in binary.
    Tokenizer(const char* begin, const char* end, std::uint32_t binary,
              std::uint32_t code_width) noexcept;

    // Reads one group into `token`; false at the end of the range (token untouched).
    // Throws Dravik::Exception on malformed or truncated data.
    bool Next(Token& token);
    // Reads until a group with code 0 and returns its value (the next entity or object type
    // name); an empty view when the range ends first.
    std::string_view NextEntityName();
    // Reads until a group with `code` (true, its value then current) or the end of the range.
    bool SkipToCode(std::int32_t code);
    // Where the text that holds the range begins (at or before Begin()), for the line and
    // column numbers of parse errors; the range start when never set.
    void SetDiagnosticOrigin(const char* origin) noexcept { origin_ = origin; }
    // Back to the start of the range; the current value is emptied, the numeric slots kept.
    void Rewind() noexcept;
    // Bytes consumed from the start of the range.
    std::uint64_t Offset() const noexcept { return static_cast<std::uint64_t>(cursor_ - begin_); }
    const char* Begin() const noexcept { return begin_; }
    const char* End() const noexcept { return end_; }
    bool IsBinary() const noexcept { return binary_ != 0; }
    std::uint32_t CodeWidth() const noexcept { return code_width_; }
    // The text of the last string-like value read (every ASCII value; binary String/BinaryChunk).
    std::string_view Value() const noexcept { return value_; }

    // Converters of the last group read. They never fail: malformed text converts leniently
    // (0 when no number begins the text). In binary DXF the numeric kinds come from the value
    // read, so ask for the kind GroupValueType gives the code. Independent of the C locale.
    double ValueAsDouble() const noexcept;         // 0 for NaN and infinities
    std::int32_t ValueAsInt32() const noexcept;    // saturates on overflow
    std::int16_t ValueAsInt16() const noexcept;    // ValueAsInt32 clamped
    std::uint16_t ValueAsUInt16() const noexcept;  // ValueAsInt32 clamped to 0..65535
    std::int64_t ValueAsInt64() const noexcept;    // saturates on overflow
    std::uint64_t ValueAsHandle() const noexcept;  // hexadecimal text

  private:
    bool NextAscii(Token& token);
    bool NextBinary(Token& token);

    const char* cursor_ = nullptr;
    const char* end_ = nullptr;
    const char* begin_ = nullptr;
    const char* origin_ = nullptr;
    std::string_view value_;
    std::uint32_t binary_ = 0;
    std::uint32_t code_width_ = 2;
    std::int64_t int_slot_ = 0;
    double double_slot_ = 0.0;
    std::int32_t last_code_ = 0;
};

// Skips to the next group 0 and returns its value; the same contract as
// Tokenizer::NextEntityName, for loaders that skip entity types they do not decode.
std::string_view SkipEntity(Tokenizer& tokenizer);

// The group-code width (1 or 2 bytes) of binary DXF data that follows the 22-byte sentinel.
std::uint32_t DetectBinaryCodeWidth(const char* bytes, std::size_t count) noexcept;

// Lenient converters over a text that need not be NUL-terminated (the rules of the
// Tokenizer's ASCII converters); exposed for parsers that convert text of their own.
double TextToDouble(std::string_view text) noexcept;
std::int32_t TextToInt32(std::string_view text) noexcept;
std::int64_t TextToInt64(std::string_view text) noexcept;
std::uint64_t TextToHandle(std::string_view text) noexcept;

}  // namespace Dravik

/*
 * Splits DXF data, text or binary, into pairs of a group code and a value, and converts the
 * current value to numbers on request. Next() picks the ASCII or the binary reader, which advances
 * cursor_ and leaves the value in the token and in member state: value_ for text and chunks,
 * double_slot_ or int_slot_ for binary numbers. The ValueAs methods read that state, so they
 * describe the group read last and belong between two calls of Next(). In binary data the group
 * code alone decides how many bytes a value takes, so GroupValueType keeps the reader in step with
 * the stream. Lines and strings are views into the input buffer, which is not copied and must
 * outlive them.
 */
#include "dravik/tokenizer.hpp"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "dravik/diagnostic.hpp"
#include "dravik/error.hpp"

namespace Dravik {
namespace {

constexpr unsigned char kSub = 0x1A;  // end-of-file marker of old DOS editors

constexpr bool IsSpace(unsigned char c) noexcept {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
constexpr bool IsDigit(unsigned char c) noexcept { return c >= '0' && c <= '9'; }
constexpr int HexValue(unsigned char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The result is a view into the same bytes; text made only of blanks gives an empty view.
std::string_view Trim(std::string_view s) noexcept {
    std::size_t b = 0;
    std::size_t e = s.size();
    while (b < e && IsSpace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && IsSpace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

// Decimal integer with optional sign, saturating at the limits of T; `found_digit` tells
// whether any digit was read. Trailing characters are ignored.
template <typename T>
T ParseSaturating(std::string_view text, bool skip_space, bool& found_digit) noexcept {
    const char* p = text.data();
    const char* e = p + text.size();
    found_digit = false;
    if (skip_space) {
        while (p < e && IsSpace(static_cast<unsigned char>(*p))) ++p;
    }
    bool negative = false;
    if (p < e && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    // The limit is a magnitude: for int32 it is 2147483647, or 2147483648 after a minus sign,
    // because the negative range reaches one further.
    const std::uint64_t limit = negative
                                    ? static_cast<std::uint64_t>(std::numeric_limits<T>::max()) + 1u
                                    : static_cast<std::uint64_t>(std::numeric_limits<T>::max());
    std::uint64_t value = 0;
    bool overflow = false;
    for (; p < e && IsDigit(static_cast<unsigned char>(*p)); ++p) {
        found_digit = true;
        // Once saturated, the remaining digits are only stepped over, since the result is already
        // settled.
        if (overflow) continue;
        const unsigned digit = static_cast<unsigned char>(*p) - '0';
        // Tests before multiplying, so value never exceeds the limit. For int32 with value
        // 214748364, digit 7 passes, as (2147483647 - 7) / 10 is 214748364, while digit 8 gives
        // 214748363 and overflows.
        if (value > (limit - digit) / 10u) {
            overflow = true;
        } else {
            value = value * 10u + digit;
        }
    }
    // Text without digits also yields 0; only found_digit tells it apart from a real "0".
    if (!found_digit) return 0;
    if (overflow) return negative ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max();
    if (negative) {
        // The minimum is returned directly because its magnitude does not fit the signed type: for
        // int64, 2^63 could not be converted and then negated.
        if (value == limit) return std::numeric_limits<T>::min();
        return static_cast<T>(-static_cast<std::int64_t>(value));
    }
    return static_cast<T>(value);
}

std::uint16_t ReadU16(const char* p) noexcept {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(p[0]) |
                                      (static_cast<unsigned char>(p[1]) << 8));
}
// Reads Bytes little-endian bytes from any alignment into the low end of the result. The upper
// bytes stay zero, so nothing is sign-extended here; callers narrow to the signed type of the
// right width first.
template <int Bytes>
std::uint64_t ReadLe(const char* p) noexcept {
    if constexpr (std::endian::native == std::endian::little) {
        std::uint64_t v = 0;
        std::memcpy(&v, p, Bytes);
        return v;
    } else {
        std::uint64_t v = 0;
        for (int i = Bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
        return v;
    }
}

// The offset counts bytes from the start of the tokenizer's range, not necessarily from the start
// of the file.
[[noreturn]] void ThrowBinaryTruncated(const char* what, std::uint64_t offset) {
    throw Exception(ErrorCode::TruncatedData, std::string("Binary DXF: truncated ") + what +
                                                  " at offset " + std::to_string(offset));
}

}  // namespace

namespace {

// This mapping decides how many bytes the binary reader consumes. A code put in the wrong range
// makes every later group start at the wrong byte, so change it with care.
constexpr ValueType ComputeGroupValueType(std::int32_t code) noexcept {
    const auto in = [code](std::int32_t lo, std::int32_t hi) { return code >= lo && code <= hi; };
    if (in(10, 59) || in(110, 149) || in(210, 239) || in(460, 469) || in(1010, 1059))
        return ValueType::Double;
    if (in(60, 79) || in(170, 179) || in(270, 289) || in(370, 389) || in(400, 409) ||
        in(1060, 1070))
        return ValueType::Int16;
    if (in(90, 99) || in(420, 429) || in(440, 459) || code == 1071) return ValueType::Int32;
    if (in(160, 169)) return ValueType::Int64;
    if (in(290, 299)) return ValueType::Bool;
    if (in(310, 319) || code == 1004) return ValueType::BinaryChunk;
    // Everything not listed above is text, which covers 0 to 9 and 1000 to 1003 as well as
    // unlisted codes such as 80.
    return ValueType::String;
}

// Every binary group asks for its kind, so the codes that have one are looked up in a table.
constexpr std::int32_t kTypedCodes = 1072;
// Filled at compile time, one entry per code from 0 to 1071, so a lookup costs one bounds check
// and one load.
constexpr auto kGroupValueTypes = [] {
    std::array<ValueType, kTypedCodes> table{};
    for (std::int32_t c = 0; c < kTypedCodes; ++c)
        table[static_cast<std::size_t>(c)] = ComputeGroupValueType(c);
    return table;
}();

}  // namespace

ValueType GroupValueType(std::int32_t code) noexcept {
    // Negative codes, which signed 16-bit binary codes can produce, and codes from 1072 up miss
    // the table and count as text.
    if (code >= 0 && code < kTypedCodes) return kGroupValueTypes[static_cast<std::size_t>(code)];
    return ValueType::String;
}

// Reads the longest number at the start after blanks and ignores what follows, so "2.5abc" gives
// 2.5. Text that is no number gives 0.0.
double TextToDouble(std::string_view text) noexcept {
    const char* p = text.data();
    const char* e = p + text.size();
    while (p < e && IsSpace(static_cast<unsigned char>(*p))) ++p;
    if (p < e && *p == '+') {
        // from_chars rejects '+'; accept it only before the number itself ("+-1" is no number).
        if (p + 1 < e && (IsDigit(static_cast<unsigned char>(p[1])) || p[1] == '.')) {
            ++p;
        } else {
            return 0.0;
        }
    }
    double value = 0.0;
    // from_chars reads only [p, e), never the byte after a value that ends the mapping, and
    // ignores the locale; chars_format::general rejects hexadecimal floats.
    const auto result = std::from_chars(p, e, value, std::chars_format::general);
    // An out-of-range value such as "1e999" fails through ec, whereas "inf" and "nan" parse
    // successfully and are caught by the finite test. Both end as 0.0.
    if (result.ec != std::errc() || !std::isfinite(value)) return 0.0;
    return value;
}

// Blanks are skipped, values beyond the range saturate, and text without digits gives 0; the digit
// flag is not passed on.
std::int32_t TextToInt32(std::string_view text) noexcept {
    bool digit = false;
    return ParseSaturating<std::int32_t>(text, true, digit);
}

std::int64_t TextToInt64(std::string_view text) noexcept {
    bool digit = false;
    return ParseSaturating<std::int64_t>(text, true, digit);
}

// Reads hexadecimal digits up to the first other character, so "1F" gives 31. Empty or unreadable
// text gives 0, and a value beyond 64 bits gives the largest uint64.
std::uint64_t TextToHandle(std::string_view text) noexcept {
    const char* p = text.data();
    const char* e = p + text.size();
    if (p == e) return 0;
    const auto accumulate = [&](const char*& q, bool& overflow) {
        std::uint64_t v = 0;
        for (; q < e && HexValue(static_cast<unsigned char>(*q)) >= 0; ++q) {
            // The next shift drops the top four bits, so any of them being set means overflow.
            // Counting digits instead would wrongly reject long runs of leading zeros.
            if (v > (std::numeric_limits<std::uint64_t>::max() >> 4)) overflow = true;
            v = (v << 4) | static_cast<std::uint64_t>(HexValue(static_cast<unsigned char>(*q)));
        }
        return v;
    };
    bool overflow = false;
    // Text that starts directly with a hexadecimal digit is read here, without the lenient steps
    // below.
    if (HexValue(static_cast<unsigned char>(*p)) >= 0) {
        const std::uint64_t v = accumulate(p, overflow);
        return overflow ? std::numeric_limits<std::uint64_t>::max() : v;
    }
    // The lenient reading of unsigned hexadecimal text: blanks, a sign (a minus negates modulo
    // 2^64) and a 0x prefix.
    while (p < e && IsSpace(static_cast<unsigned char>(*p))) ++p;
    bool negative = false;
    if (p < e && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    // The prefix is skipped only when a hexadecimal digit follows it; otherwise the 0 itself is
    // read as the number.
    if (e - p >= 3 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') &&
        HexValue(static_cast<unsigned char>(p[2])) >= 0) {
        p += 2;
    }
    if (p == e || HexValue(static_cast<unsigned char>(*p)) < 0) return 0;
    const std::uint64_t v = accumulate(p, overflow);
    if (overflow) return std::numeric_limits<std::uint64_t>::max();
    // Unsigned subtraction wraps, so "-1" becomes 0xFFFFFFFFFFFFFFFF. Overflow was handled before
    // this and ignores the sign.
    return negative ? 0u - v : v;
}

// Keeps only pointers into the caller's buffer. Any code width other than 1 is taken as 2, so the
// binary reader has just two cases to handle.
Tokenizer::Tokenizer(const char* begin, const char* end, std::uint32_t binary,
                     std::uint32_t code_width) noexcept
    : cursor_(begin),
      end_(end),
      begin_(begin),
      binary_(binary != 0 ? 1u : 0u),
      code_width_(code_width == 1 ? 1u : 2u) {}

bool Tokenizer::Next(Token& token) { return binary_ != 0 ? NextBinary(token) : NextAscii(token); }

namespace {

// One high bit per byte of `v` that is LF, CR or SUB. Bits above the lowest one may be spurious
// (a borrow of the zero-byte test), but the lowest set bit always marks the first such byte.
inline std::uint64_t LineStopMask(std::uint64_t v) noexcept {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHighs = 0x8080808080808080ull;
    // XOR with a repeated character turns each matching byte into zero, and subtracting one then
    // sets that byte's high bit. A borrow can also mark the byte after a match: a vertical tab
    // (0x0B) right after LF becomes 0x01 and is flagged too.
    const auto zero_bytes = [](std::uint64_t x) { return (x - kOnes) & ~x & kHighs; };
    return zero_bytes(v ^ (kOnes * '\n')) | zero_bytes(v ^ (kOnes * '\r')) |
           zero_bytes(v ^ (kOnes * kSub));
}

// Needed on big-endian machines, so that the first byte in memory lands in the lowest bits, where
// LineStopMask is exact.
inline std::uint64_t ByteSwap(std::uint64_t v) noexcept {
    std::uint64_t r = 0;
    for (int i = 0; i < 8; ++i) r = (r << 8) | ((v >> (8 * i)) & 0xFF);
    return r;
}

inline bool IsLineStop(unsigned char c) noexcept { return c == '\n' || c == '\r' || c == kSub; }

// One line from `cursor`: up to CR, LF, SUB or the end. CR LF is one terminator; SUB ends the
// data, so the cursor then jumps to the end.
std::string_view ReadLine(const char*& cursor, const char* end) noexcept {
    const char* start = cursor;
    const char* p = cursor;
    // Eight bytes at a time; the first line stop of a word is found from its mask.
    bool found = false;
    // Whole words are loaded only while eight bytes remain, so nothing past the end is read; the
    // byte loop below handles the shorter tail.
    while (end - p >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        if constexpr (std::endian::native == std::endian::big) word = ByteSwap(word);
        const std::uint64_t mask = LineStopMask(word);
        if (mask != 0) {
            // The mask bit is the top bit of its byte, so dividing its position by 8 gives the
            // byte index: a stop in byte 2 sets bit 23, and 23 >> 3 is 2.
            p += std::countr_zero(mask) >> 3;
            found = true;
            break;
        }
        p += 8;
    }
    if (!found) {
        while (p < end && !IsLineStop(static_cast<unsigned char>(*p))) ++p;
    }
    const std::string_view line(start, static_cast<std::size_t>(p - start));
    // The cursor jumps to the end at SUB, so whatever follows the marker is never read as data.
    if (p == end || static_cast<unsigned char>(*p) == kSub) {
        cursor = end;
    } else if (*p == '\r') {
        ++p;
        if (p < end && *p == '\n') ++p;
        cursor = p;
    } else {
        cursor = p + 1;
    }
    return line;
}

// The common code line, "-?digits" of at most 9 digits with optional trailing blanks and a
// line end, read in one pass. False (cursor untouched) for anything else, which the general
// path then reads.
inline bool ReadPlainCode(const char*& cursor, const char* end, std::int32_t& code) noexcept {
    const char* p = cursor;
    bool negative = false;
    if (p < end && *p == '-') {
        negative = true;
        ++p;
    }
    std::int32_t value = 0;
    int digits = 0;
    // Nine digits reach at most 999999999, which fits int32 without an overflow check. A tenth
    // digit stops the loop and is refused further down, leaving the line to the saturating parser.
    while (p < end && digits < 9 && IsDigit(static_cast<unsigned char>(*p))) {
        value = value * 10 + (*p - '0');
        ++p;
        ++digits;
    }
    if (digits == 0) return false;
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    if (p == end) {
        cursor = end;
    } else if (*p == '\n') {
        cursor = p + 1;
    } else if (*p == '\r') {
        ++p;
        if (p < end && *p == '\n') ++p;
        cursor = p;
    } else {
        // Reached for lines such as "12abc", or when SUB follows the code. The cursor has not
        // moved, so the general path rereads the whole line.
        return false;
    }
    code = negative ? -value : value;
    return true;
}

}  // namespace

bool Tokenizer::NextAscii(Token& token) {
    // Skips indentation and blank lines before a group code only. A blank line after the code is a
    // valid empty value and must not be skipped, or codes and values would swap places.
    while (cursor_ < end_) {
        const auto c = static_cast<unsigned char>(*cursor_);
        if (c == kSub) {
            cursor_ = end_;
            return false;
        }
        if (!IsSpace(c)) break;
        ++cursor_;
    }
    if (cursor_ >= end_) return false;
    std::string_view code_line;
    // Diagnostics count lines and columns from the origin (the start of the file when the
    // reader made this tokenizer), so that an error deep in a section names its file line.
    const char* origin = origin_ != nullptr && origin_ <= begin_ ? origin_ : begin_;
    // Taken before the code line is consumed, so that diagnostics point at the code and not at the
    // line after it.
    const std::uint64_t code_offset = static_cast<std::uint64_t>(cursor_ - origin);
    std::int32_t code = 0;
    // Starts true because ReadPlainCode succeeds only after reading a digit; just the general path
    // can clear it.
    bool digit = true;
    if (!ReadPlainCode(cursor_, end_, code)) {
        code_line = Trim(ReadLine(cursor_, end_));
        // The line is already trimmed, so no blanks are skipped. Trailing characters are
        // tolerated: "12abc" yields 12, while "abc" or a lone "-" counts as malformed.
        code = ParseSaturating<std::int32_t>(code_line, false, digit);
    }
    const auto size = static_cast<std::uint64_t>(end_ - origin);
    if (!digit) {
        ParseDiagnostic diagnostic(origin, size, code_offset);
        diagnostic.SetMessage("Malformed group code");
        diagnostic.SetExpectedFound("Integer group code (0-999)", code_line);
        for (auto& s : ParseDiagnostic::GenerateSuggestions("GROUP_CODE", code_line, origin,
                                                            code_offset, size)) {
            diagnostic.AddSuggestion(std::move(s));
        }
        diagnostic.AddSuggestion({"Verify this is an ASCII DXF file (not DWG or binary DXF)",
                                  "Re-export from original CAD software as ASCII DXF R2000"});
        throw Exception(ErrorCode::ParseError, diagnostic.Format());
    }
    // A code needs a value line, even an empty one. Having no bytes left after the code line is an
    // error, unlike running out before a code, which ends the data normally.
    if (cursor_ >= end_) {
        ParseDiagnostic diagnostic(origin, size, code_offset);
        diagnostic.SetMessage("Truncated file: group code without value");
        diagnostic.SetExpectedFound("Value line for group code " + std::to_string(code),
                                    "End of file");
        diagnostic.SetGroupCode(code);
        diagnostic.AddSuggestion(
            {"File was truncated during write/download", "Re-export file from CAD software"});
        diagnostic.AddSuggestion(
            {"Save operation may have been interrupted",
             "Check original file is complete and download finished successfully"});
        throw Exception(ErrorCode::TruncatedData, diagnostic.Format());
    }
    // Trimming drops the CR LF remains and also any leading or trailing blanks that belong to a
    // text value.
    const std::string_view value = Trim(ReadLine(cursor_, end_));
    value_ = value;
    token.code = code;
    token.value = value;
    return true;
}

bool Tokenizer::NextBinary(Token& token) {
    // Works on a copy of the cursor and stores it only after the whole group was read, so an
    // exception leaves cursor_ at the start of the failing group.
    const char* p = cursor_;
    const auto left = [&]() { return static_cast<std::size_t>(end_ - p); };
    std::int32_t code = 0;
    if (code_width_ == 1) {
        if (left() < 1) return false;
        const auto b = static_cast<unsigned char>(*p);
        if (b == 255) {
            // 255 escapes a code that does not fit one byte: a 16-bit code follows.
            if (left() < 3) {
                cursor_ = end_;
                return false;
            }
            // The bytes FF E8 03 give code 1000 and take three bytes in all.
            code = static_cast<std::int16_t>(ReadU16(p + 1));
            p += 3;
        } else {
            code = b;
            p += 1;
        }
    } else {
        // A leftover single byte cannot hold a code and is treated as the end of the data, not as
        // an error.
        if (left() < 2) {
            cursor_ = end_;
            return false;
        }
        // The code is signed, so the bytes FB FF give -5 and not 65531.
        code = static_cast<std::int16_t>(ReadU16(p));
        p += 2;
    }
    const auto offset = [&]() { return static_cast<std::uint64_t>(p - begin_); };
    std::string_view value;
    switch (GroupValueType(code)) {
        // The terminating NUL is consumed but not part of the value. Unlike in ASCII data, blanks
        // around the text are kept.
        case ValueType::String: {
            const void* nul = std::memchr(p, 0, left());
            if (nul == nullptr) {
                throw Exception(ErrorCode::TruncatedData,
                                "Binary DXF: string value not null-terminated (truncated file)");
            }
            const char* q = static_cast<const char*>(nul);
            value = std::string_view(p, static_cast<std::size_t>(q - p));
            value_ = value;
            p = q + 1;
            break;
        }
        // Numeric groups fill a slot and leave token.value empty and value_ unchanged, so they
        // must be read through the matching numeric accessor.
        case ValueType::Double: {
            if (left() < 8) ThrowBinaryTruncated("double value", offset());
            const std::uint64_t bits = ReadLe<8>(p);
            std::memcpy(&double_slot_, &bits, sizeof bits);
            p += 8;
            break;
        }
        case ValueType::Int16:
            if (left() < 2) ThrowBinaryTruncated("int16 value", offset());
            // Narrowing to int16 before widening restores the sign: the bytes FF FF give -1, where
            // the raw read gives 65535.
            int_slot_ = static_cast<std::int16_t>(ReadLe<2>(p));
            p += 2;
            break;
        case ValueType::Int32:
            if (left() < 4) ThrowBinaryTruncated("int32 value", offset());
            int_slot_ = static_cast<std::int32_t>(ReadLe<4>(p));
            p += 4;
            break;
        case ValueType::Int64:
            if (left() < 8) ThrowBinaryTruncated("int64 value", offset());
            int_slot_ = static_cast<std::int64_t>(ReadLe<8>(p));
            p += 8;
            break;
        case ValueType::Bool:
            if (left() < 1) ThrowBinaryTruncated("boolean value", offset());
            int_slot_ = *p != 0 ? 1 : 0;
            p += 1;
            break;
        // One length byte, so at most 255 bytes of data. The data may contain NULs, and a length
        // of 0 gives an empty value.
        case ValueType::BinaryChunk: {
            if (left() < 1) ThrowBinaryTruncated("binary chunk length", offset());
            const std::size_t n = static_cast<unsigned char>(*p);
            p += 1;
            if (left() < n) ThrowBinaryTruncated("binary chunk data", offset());
            value = std::string_view(p, n);
            value_ = value;
            p += n;
            break;
        }
    }
    last_code_ = code;
    cursor_ = p;
    token.code = code;
    token.value = value;
    return true;
}

// Consumes groups up to and including the next one with code 0 and returns its value. An empty
// result normally means that the data ended.
std::string_view Tokenizer::NextEntityName() {
    Token token;
    while (Next(token)) {
        if (token.code == 0) return token.value;
    }
    return {};
}

std::string_view SkipEntity(Tokenizer& tokenizer) { return tokenizer.NextEntityName(); }

// The matching group is consumed too, so the ValueAs methods return its value right after a true
// result. On false the data is used up.
bool Tokenizer::SkipToCode(std::int32_t code) {
    Token token;
    while (Next(token)) {
        if (token.code == code) return true;
    }
    return false;
}

void Tokenizer::Rewind() noexcept {
    cursor_ = begin_;
    value_ = {};
}

double Tokenizer::ValueAsDouble() const noexcept {
    // Stored bits can encode NaN or infinity; these become 0.0, as they do for text, so callers
    // only get finite numbers.
    if (binary_ != 0) return std::isfinite(double_slot_) ? double_slot_ : 0.0;
    return TextToDouble(value_);
}

std::int32_t Tokenizer::ValueAsInt32() const noexcept {
    // Keeps the low 32 bits, so a binary Int64 group holding 0x100000001 reads as 1, whereas the
    // text path saturates.
    if (binary_ != 0) return static_cast<std::int32_t>(static_cast<std::uint32_t>(int_slot_));
    return TextToInt32(value_);
}

std::int16_t Tokenizer::ValueAsInt16() const noexcept {
    // Goes through the 32-bit value and clamps it instead of wrapping: in text data 70000 gives
    // 32767.
    const std::int32_t v = ValueAsInt32();
    if (v < -32768) return -32768;
    if (v > 32767) return 32767;
    return static_cast<std::int16_t>(v);
}

std::uint16_t Tokenizer::ValueAsUInt16() const noexcept {
    // Negative numbers become 0 instead of wrapping to large values, and anything above 65535
    // becomes 65535.
    const std::int32_t v = ValueAsInt32();
    if (v < 0) return 0;
    if (v > 65535) return 65535;
    return static_cast<std::uint16_t>(v);
}

std::int64_t Tokenizer::ValueAsInt64() const noexcept {
    if (binary_ != 0) return int_slot_;
    return TextToInt64(value_);
}

// Uses the text in both formats, because handle codes such as 5 and 330 are String groups in
// binary data as well.
std::uint64_t Tokenizer::ValueAsHandle() const noexcept { return TextToHandle(value_); }

// Expects the bytes of the first group, which is code 0 with the value "SECTION". With two-byte
// codes the data starts 00 00 'S', with one-byte codes 00 'S'. Anything unrecognised counts as two
// bytes wide.
std::uint32_t DetectBinaryCodeWidth(const char* bytes, std::size_t count) noexcept {
    // Ten bytes hold a two-byte code, the seven letters and the NUL, so both comparisons below
    // stay within the data.
    if (bytes == nullptr || count < 10) return 2;
    if (bytes[0] != 0) return 2;
    if (bytes[1] == 0 && std::memcmp(bytes + 2, "SECTION", 7) == 0) return 2;
    if (std::memcmp(bytes + 1, "SECTION", 7) == 0) return 1;
    return 2;
}

}  // namespace Dravik

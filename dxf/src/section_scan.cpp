#include <cstring>
#include <string>

#include "dravik/diagnostic.hpp"
#include "dravik/error.hpp"
#include "phase.hpp"
#include "reader_impl.hpp"

namespace Dravik {
namespace {

constexpr std::uint64_t kMaxSectionLength = 1ull << 32;

constexpr std::array<std::string_view, kSectionCount> kSectionNames = {
    "HEADER", "CLASSES", "TABLES", "BLOCKS", "ENTITIES", "OBJECTS"};

// A file whose data end inside a section was cut off: reading it as a complete file with
// fewer entities would report lost data as success.
[[noreturn]] void ThrowUnclosedSection(std::string_view first_line) {
    std::string message(first_line);
    message += "\n\n";
    message += detail::BulletList("Possible causes:",
                                  {"File was truncated during write or download",
                                   "Save operation was interrupted before the file was complete"});
    message += "\n";
    message += detail::BulletList("Suggestions:",
                                  {"Check that the original file is complete and the download "
                                   "finished successfully",
                                   "Re-export the file from the CAD software"});
    throw Exception(ErrorCode::TruncatedData, message);
}

// Text, an image or any other file that was given a .dxf name: not one section marker in it.
[[noreturn]] void ThrowNotDxf() {
    std::string message = "Not a DXF file: no section found\n\n";
    message +=
        detail::BulletList("Possible causes:", {"File is not a DXF file (check extension)",
                                                "File is empty or holds only a few bytes",
                                                "File is DWG format (AutoCAD native, not DXF)"});
    message += "\n";
    message += detail::BulletList(
        "Suggestions:", {"Verify the file opens correctly in AutoCAD or another CAD program",
                         "Re-export the file as DXF from the CAD software"});
    throw Exception(ErrorCode::InvalidFormat, message);
}

bool IsLineSpace(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The line [begin, end) without surrounding blanks.
std::string_view TrimLine(const char* begin, const char* end) {
    while (begin < end && IsLineSpace(*begin)) ++begin;
    while (end > begin && IsLineSpace(end[-1])) --end;
    return {begin, static_cast<std::size_t>(end - begin)};
}

// A group-code line that reads as 0 ("0", "  0", "000", "+0").
bool IsZeroCode(std::string_view line) {
    if (!line.empty() && (line[0] == '+' || line[0] == '-')) line.remove_prefix(1);
    if (line.empty()) return false;
    for (const char c : line) {
        if (c != '0') return false;
    }
    return true;
}

// The first `word` in [from, end). Both words searched for hold an 'S', a letter that is
// rare in entity data (mostly numbers), so memchr on it skips most bytes at memory speed.
const char* Find(const char* from, const char* end, std::string_view word) {
    const std::size_t s_at = word.find('S');
    const char* p = from + s_at;
    while (p < end) {
        const void* hit = std::memchr(p, 'S', static_cast<std::size_t>(end - p));
        if (hit == nullptr) return nullptr;
        const char* s = static_cast<const char*>(hit);
        const char* start = s - s_at;
        if (static_cast<std::size_t>(end - start) >= word.size() &&
            std::memcmp(start, word.data(), word.size()) == 0) {
            return start;
        }
        p = s + 1;
    }
    return nullptr;
}

// The end (after its line feed) of the first line pair "0" / `word` in the ASCII text
// [from, end), found without tokenizing; null when there is none.
const char* FindZeroGroup(const char* from, const char* end, std::string_view word) {
    const char* p = from;
    while (p < end) {
        const char* found = Find(p, end, word);
        if (found == nullptr) return nullptr;
        const char* line_begin = found;
        while (line_begin > from && line_begin[-1] != '\n') --line_begin;
        const char* line_end = static_cast<const char*>(
            std::memchr(found, '\n', static_cast<std::size_t>(end - found)));
        // A line is looked at once: the search goes on after it, so that no byte is walked
        // twice, however many times the word occurs on one long line.
        p = line_end != nullptr ? line_end + 1 : end;
        if (TrimLine(line_begin, line_end != nullptr ? line_end : end) != word) continue;
        if (line_begin == from) continue;       // no code line before it inside the range
        const char* code_end = line_begin - 1;  // the line feed ending the code line
        const char* code_begin = code_end;
        while (code_begin > from && code_begin[-1] != '\n') --code_begin;
        if (!IsZeroCode(TrimLine(code_begin, code_end))) continue;
        return line_end != nullptr ? line_end + 1 : end;
    }
    return nullptr;
}

// The end of the ENTITIES section that starts at `from`: the end of its first 0/ENDSEC line
// pair. In well-formed DXF a line "0" followed by a line "ENDSEC" can only be that group,
// since "ENDSEC" is never a code line, so no tokenizing is needed. Null, so that the caller
// tokenizes instead, when there is none, when a 0/SECTION comes first (it starts a section
// of its own), or when the text holds bytes the tokenizer reads differently from this
// search (end-of-file mark, NUL, a CR that does not end a CR LF pair).
const char* FindAsciiEndsec(const char* from, const char* end) {
    const char* after = FindZeroGroup(from, end, "ENDSEC");
    if (after == nullptr) return nullptr;
    const auto length = static_cast<std::size_t>(after - from);
    if (std::memchr(from, 0x1A, length) != nullptr || std::memchr(from, 0, length) != nullptr ||
        FindZeroGroup(from, after, "SECTION") != nullptr) {
        return nullptr;
    }
    for (const char* cr = from; cr < after;) {
        cr = static_cast<const char*>(std::memchr(cr, '\r', static_cast<std::size_t>(after - cr)));
        if (cr == nullptr) break;
        if (cr + 1 >= end || cr[1] != '\n') return nullptr;
        cr += 2;
    }
    return after;
}

}  // namespace

void Reader::Impl::ScanSections() {
    sections = {};
    const std::uint64_t size = file.Size();
    if (data_offset >= size) ThrowNotDxf();
    PrefaultMapped(0, size);  // the scan reads every byte
    Tokenizer tokenizer = MakeTokenizer(data_offset, size - data_offset);
    std::uint64_t base = data_offset;  // file offset of the tokenizer's range start
    Token token;
    bool any_section = false;
    bool inside = false;
    std::string_view name;
    std::uint64_t start = 0;
    const auto close_section = [&](std::uint64_t after_endsec) {
        const std::uint64_t length = after_endsec - start;
        if (length >= kMaxSectionLength) {
            throw Exception(ErrorCode::LimitExceeded,
                            "Section " + CapText(name, ParseDiagnostic::kMaxFactLength) +
                                " exceeds 4GB limit (" + std::to_string(length >> 30) + "GB)");
        }
        for (std::size_t i = 0; i < kSectionCount; ++i) {
            if (name == kSectionNames[i]) sections[i] = SectionRange{start, length};
        }
        inside = false;
    };
    // Bytes that fail to tokenize before any section marker are no DXF at all.
    const auto next = [&](Token& into) {
        try {
            return tokenizer.Next(into);
        } catch (const Exception&) {
            if (!any_section) ThrowNotDxf();
            throw;
        }
    };
    while (next(token)) {
        if (token.code != 0) continue;
        if (token.value == "SECTION") {
            any_section = true;
            Token named;
            if (!tokenizer.Next(named)) {
                ThrowUnclosedSection("Truncated file: section marker without a section name");
            }
            // A SECTION not followed by its name group starts nothing; the group is consumed.
            if (named.code == 2) {
                name = named.value;
                start = base + tokenizer.Offset();
                inside = true;
                // The entity index reads the ENTITIES section in full anyway: here its end is
                // found by a byte search instead of a second tokenizing pass.
                const char* data = file.Data();
                const char* found = binary == 0 && name == "ENTITIES"
                                        ? FindAsciiEndsec(data + start, data + size)
                                        : nullptr;
                if (found != nullptr) {
                    base = static_cast<std::uint64_t>(found - data);
                    tokenizer = MakeTokenizer(base, size - base);
                    close_section(base);
                }
            }
            continue;
        }
        if (token.value != "ENDSEC" || !inside) continue;
        close_section(base + tokenizer.Offset());
    }
    if (!any_section) ThrowNotDxf();
    if (inside) {
        ThrowUnclosedSection("Truncated file: section " +
                             CapText(name, ParseDiagnostic::kMaxFactLength) + " not closed");
    }
}

}  // namespace Dravik

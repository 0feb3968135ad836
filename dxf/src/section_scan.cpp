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
    message += detail::BulletList("Possible causes:",
                                  {"File is not a DXF file (check extension)",
                                   "File is empty or holds only a few bytes",
                                   "File is DWG format (AutoCAD native, not DXF)"});
    message += "\n";
    message += detail::BulletList("Suggestions:",
                                  {"Verify the file opens correctly in AutoCAD or another CAD program",
                                   "Re-export the file as DXF from the CAD software"});
    throw Exception(ErrorCode::InvalidFormat, message);
}

}  // namespace

void Reader::Impl::ScanSections() {
    sections = {};
    const std::uint64_t size = file.Size();
    if (data_offset >= size) ThrowNotDxf();
    Tokenizer tokenizer = MakeTokenizer(data_offset, size - data_offset);
    Token token;
    bool any_section = false;
    bool inside = false;
    std::string_view name;
    std::uint64_t start = 0;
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
                start = data_offset + tokenizer.Offset();
                inside = true;
            }
            continue;
        }
        if (token.value != "ENDSEC" || !inside) continue;
        const std::uint64_t length = data_offset + tokenizer.Offset() - start;
        if (length >= kMaxSectionLength) {
            throw Exception(ErrorCode::LimitExceeded,
                            "Section " + CapText(name, ParseDiagnostic::kMaxFactLength) +
                                " exceeds 4GB limit (" + std::to_string(length >> 30) + "GB)");
        }
        for (std::size_t i = 0; i < kSectionCount; ++i) {
            if (name == kSectionNames[i]) sections[i] = SectionRange{start, length};
        }
        inside = false;
    }
    if (!any_section) ThrowNotDxf();
    if (inside) {
        ThrowUnclosedSection("Truncated file: section " +
                             CapText(name, ParseDiagnostic::kMaxFactLength) + " not closed");
    }
}

}  // namespace Dravik

/*
 * Builds the multi-line error texts shown when a reading phase fails. PhaseMessage picks a title
 * by phase, puts the inner exception's text under it and adds two bulleted lists, which BulletList
 * formats. RunPhase calls it from its catch handler, so its cost falls on failures alone. Nothing
 * is kept between calls: the result depends on the arguments, and the context contributes only to
 * the entity-index and index-build messages.
 */
#include "phase.hpp"

namespace Dravik::detail {

// Every line, the last included, ends with a line feed, so a caller gets a blank line between two
// lists by adding one more. For example, heading "A:" with the item "x" and the bullet "  - "
// gives "A:\n  - x\n". An empty item list leaves just the heading line.
std::string BulletList(std::string_view heading, std::initializer_list<std::string_view> items,
                       std::string_view bullet) {
    std::string out(heading);
    out += "\n";
    for (std::string_view item : items) {
        out += bullet;
        out += item;
        out += "\n";
    }
    return out;
}

// The views in the arguments are copied into the returned string, so they need to live only until
// this returns. Each case starts with an assignment from head and then appends; appending before
// that assignment would lose the text.
std::string PhaseMessage(Phase phase, std::string_view inner, const PhaseContext& context) {
    // Gives the part all phases share: with the title "T" and the inner text "bad code" it returns
    // "T\n\nError: bad code\n\n". The closing blank line means the next block can start directly
    // with its heading.
    const auto head = [&](std::string_view first) {
        std::string out(first);
        out += "\n\nError: ";
        out += inner;
        out += "\n\n";
        return out;
    };
    std::string out;
    switch (phase) {
        // LoadHeader runs this phase inside HeaderLoad. The exception built from this text is
        // already a Dravik::Exception, so the outer phase passes it on and the user sees this
        // title, not the header one.
        case Phase::SectionScan:
            out = head("Failed to scan DXF file sections");
            out += BulletList("Possible causes:",
                              {"File is not valid ASCII DXF format",
                               "Section markers (SECTION/ENDSEC) are missing or malformed",
                               "File contains binary data or is corrupted",
                               "Unexpected file encoding (not UTF-8 or ASCII)"});
            // The list above already ended its last line, so this single line feed makes an empty
            // line before the next heading.
            out += "\n";
            out += BulletList("Suggestions:",
                              {"Open file in AutoCAD or similar tool to verify it's valid",
                               "Check file is ASCII DXF (not binary DXF)",
                               "Re-export from original CAD program as ASCII DXF R2000",
                               "Verify file encoding is UTF-8 or ASCII"});
            break;
        case Phase::HeaderLoad:
            out = head("Failed to parse DXF header section");
            out += BulletList(
                "Possible causes:",
                {"File is not valid ASCII DXF format", "HEADER section is missing or malformed",
                 "File is corrupted or truncated", "Unsupported DXF version or variant"});
            out += "\n";
            out +=
                BulletList("Suggestions:",
                           {"Verify file opens in CAD software (AutoCAD, LibreCAD, etc.)",
                            "Check file size matches expected (not truncated download)",
                            "Try re-exporting as DXF R2000/R2004 (AC1015) for best compatibility",
                            "Ensure file encoding is ASCII or UTF-8, not UTF-16 or binary"});
            break;
        case Phase::TablesParse:
            out = head("Failed to parse TABLES section");
            out += BulletList("Possible causes:", {"Layer or block data has invalid format",
                                                   "Numeric values (color, flags) are malformed",
                                                   "TABLE/ENDTAB markers are missing or mismatched",
                                                   "Layer names contain invalid characters"});
            out += "\n";
            out += BulletList("Suggestions:", {"Verify TABLES section in text editor",
                                               "Check layer and block definitions are complete",
                                               "Ensure numeric values are valid integers",
                                               "Re-export file with standard layer/block naming"});
            break;
        case Phase::BlocksIndex:
            out = head("Failed to index BLOCKS section");
            // This phase passes its own bullet, a dash, in both lists; the other phases rely on
            // the default from the declaration. Text that compares or splits messages must allow
            // for both forms.
            out += BulletList("Possible causes:",
                              {"Block definition has malformed data",
                               "BLOCK/ENDBLK markers are missing or mismatched"},
                              "  - ");
            out += "\n";
            out += BulletList(
                "Suggestions:",
                {"Verify BLOCKS section structure", "Re-export from original CAD application"},
                "  - ");
            break;
        case Phase::EntityIndex:
            out = head("Failed to index entities in ENTITIES section");
            // The count comes from the context as it stands when the exception is caught. Code
            // running this phase has to keep entities_indexed current in the same object it handed
            // to RunPhase, otherwise the default 0 is printed.
            out += "Progress: " + std::to_string(context.entities_indexed) +
                   " entities indexed before error\n\n";
            out += BulletList("Possible causes:",
                              {"Entity has malformed data or invalid group codes",
                               "Numeric values (handle, color, flags) are invalid",
                               "Entity markers (type code 0) are missing or corrupt",
                               "File is truncated in middle of entity definition",
                               "Memory allocation failed (file too large)"});
            out += "\n";
            out += BulletList("Suggestions:", {"Open file in AutoCAD to verify entity integrity",
                                               "Check if error occurs at specific entity type",
                                               "Try processing smaller section of file",
                                               "Ensure sufficient system memory is available",
                                               "Look for entity with handle value shown in error"});
            break;
        // Used when the entity index came from the cache but reading the tables and other sections
        // from the drawing then threw. That is why the lists speak of a mismatch between cache and
        // file.
        case Phase::IndexBuildFromCache:
            out = head("Index loaded from cache, but table parsing failed");
            out +=
                BulletList("This may indicate:", {"DXF file was modified after cache was created",
                                                  "TABLES section is corrupted or malformed",
                                                  "Cache and file are out of sync"});
            out += "\n";
            // The first two hints quote calls to public Reader methods as plain text. The compiler
            // does not check them, so renaming either method means changing the words here too.
            out += BulletList("Suggestions:",
                              {"Clear the cache and rebuild: reader.ClearThisIndexCache()",
                               "Try disabling cache: reader.EnableIndexCache(false)",
                               "Verify file hasn't been modified externally"});
            break;
        case Phase::IndexBuild: {
            out = head("Failed to build entity index");
            // The item list holds string_views, so this string needs a name that outlives the
            // BulletList call. The limit is written out as text and does not follow any constant.
            const std::string too_many = "File contains too many entities (>10000000)";
            out += BulletList("Possible causes:",
                              {"ENTITIES section is missing or malformed",
                               "Entity contains invalid group codes or values", too_many,
                               "File is truncated or corrupted",
                               "Memory allocation failed (file too large for available RAM)"});
            out += "\n";
            out += BulletList("Suggestions:",
                              {"Verify file in CAD software before loading",
                               "Check available memory (index uses ~100 bytes per entity)",
                               "Try a smaller DXF file to isolate the issue",
                               "Look for missing ENDSEC or EOF markers"});
            out += "\nFile info:\n";
            // The shift divides by 1,048,576 and drops the remainder: 1,572,864 bytes print as 1
            // MB, and a file below 1,048,576 bytes prints as 0 MB. The escaped bytes are the UTF-8
            // bullet, repeated by hand because these lines are not made by BulletList.
            out += "  \xE2\x80\xA2 Size: " + std::to_string(context.file_size >> 20) + " MB\n";
            out += "  \xE2\x80\xA2 Path: ";
            // The path is a string_view, so it is appended in its own statement instead of being
            // joined with the literals by operator+.
            out += context.path;
            out += "\n";
            break;
        }
    }
    // The switch has no default, which lets compilers warn when a new Phase has no case. A value
    // outside the enumerators would return an empty string.
    return out;
}

}  // namespace Dravik::detail

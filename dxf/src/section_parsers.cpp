/*
 * Runs the HEADER, CLASSES, TABLES and BLOCKS parsers, each on its own tokenizer confined to the
 * range that ScanSections recorded, and stores the results in Reader::Impl. TABLES has to come
 * before BLOCKS, because both work on tables.blocks and ParseTablesSection rebuilds its name map
 * from the block list. The parsers differ in what a failure does: HEADER wraps a standard
 * exception, CLASSES drops it, and TABLES and BLOCKS run under RunPhase.
 */
#include <exception>
#include <string>

#include "dravik/block.hpp"
#include "dravik/header_classes.hpp"
#include "dravik/tables.hpp"
#include "phase.hpp"
#include "reader_impl.hpp"

namespace Dravik {
namespace {

std::string HeaderVariablesMessage(std::string_view inner) {
    std::string out = "Failed to parse HEADER section variables\n\nError: ";
    out += inner;
    out += "\n\n";
    out +=
        detail::BulletList("Possible causes:", {"Header variable has invalid format",
                                                "Variable value is not valid for its type",
                                                "Header section is incomplete or truncated",
                                                "File encoding issue with variable names/values"});
    out += "\n";
    out += detail::BulletList("Suggestions:", {"Verify HEADER section structure in text editor",
                                               "Check for missing or extra group code pairs",
                                               "Re-export file from original CAD application"});
    return out;
}

}  // namespace

void Reader::Impl::ParseHeader() {
    const SectionRange& range = Section(SectionId::Header);
    // A section that is present but empty still has a length above 0, because the range takes in
    // its 0/ENDSEC.
    if (range.length == 0) return;
    Tokenizer tokenizer = MakeTokenizer(range.offset, range.length);
    try {
        ParseHeaderSection(tokenizer, header_variables);
    } catch (const Exception&) {
        // Already carries a code and message of its own, which the wrapper below would replace
        // with a general ParseError.
        throw;
    } catch (const std::exception& e) {
        throw Exception(ErrorCode::ParseError, HeaderVariablesMessage(e.what()));
    }
}

void Reader::Impl::ParseClasses() {
    const SectionRange& range = Section(SectionId::Classes);
    if (range.length == 0) return;
    Tokenizer tokenizer = MakeTokenizer(range.offset, range.length);
    try {
        ParseClassesSection(tokenizer, classes);
    } catch (const Exception&) {
        // The library's own errors still reach the caller; only other standard exceptions are
        // dropped below.
        throw;
    } catch (const std::exception&) {
        // Nothing reads the classes: what was stored stays and indexing goes on.
    }
}

void Reader::Impl::ParseTables() {
    const SectionRange& range = Section(SectionId::Tables);
    if (range.length == 0) return;
    detail::RunPhase(detail::Phase::TablesParse, {}, [&] {
        Tokenizer tokenizer = MakeTokenizer(range.offset, range.length);
        ParseTablesSection(tokenizer, tables);
    });
}

void Reader::Impl::ParseBlocks() {
    const SectionRange& range = Section(SectionId::Blocks);
    if (range.length == 0) return;
    detail::RunPhase(detail::Phase::BlocksIndex, {}, [&] {
        Tokenizer tokenizer = MakeTokenizer(range.offset, range.length);
        // Tokenizer offsets count from the start of its range, so the section's file offset goes
        // along.
        IndexBlocksSection(tokenizer, range.offset, tables.blocks);
    });
}

}  // namespace Dravik

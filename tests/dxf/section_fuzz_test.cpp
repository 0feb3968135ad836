// Random group sequences straight into the section and entity parsers of this library: the
// nested state of HATCH, MLINE, MPOLYGON, MESH, the table and block passes must survive any
// order of groups. Whatever comes in, each parser returns; crashes, out-of-bounds access and
// undefined behaviour are left for the sanitizers to catch.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "dravik/block.hpp"
#include "dravik/hatch_entity.hpp"
#include "dravik/header_classes.hpp"
#include "dravik/insert_face_entities.hpp"
#include "dravik/mleader_entity.hpp"
#include "dravik/object_store.hpp"
#include "dravik/other_entities.hpp"
#include "dravik/polyline_parsers.hpp"
#include "dravik/tables.hpp"
#include "dravik/text_entities.hpp"
#include "support/entity_groups.hpp"

namespace {

using dxftest::Encoding;
using dxftest::Groups;

// Code 0 is one entry of 60, so a list of 60 groups starts about one new record on average and the
// other groups pile up inside it.
constexpr int kCodes[] = {
    0,  1,  2,  3,  5,  8,  9,  10, 11,  12,  13,  20,  21,  22,  23,  30,  31,  32,   33,   40,
    41, 42, 43, 44, 45, 46, 49, 50, 51,  52,  53,  62,  66,  70,  71,  72,  73,  74,   75,   78,
    79, 90, 91, 92, 93, 94, 95, 98, 140, 160, 280, 281, 310, 340, 450, 461, 463, 1001, 1000, 1070};
// Values are drawn without regard to the code, so a numeric group can get text, nothing at all,
// "nan", the ends of the 32-bit range or 99999999999, which lies beyond it.
const char* const kValues[] = {"0",           "1",           "2",     "3",      "4",
                               "-1",          "17",          "255",   "1e308",  "-1e308",
                               "nan",         "abc",         "",      "0.5",    "2147483647",
                               "-2147483648", "99999999999", "SOLID", "ANSI31", "0AFF"};
// Used only after code 0. Opening and closing names are drawn alike, so an end can come without
// its start, and a start without its end.
const char* const kTypes[] = {"VERTEX", "SEQEND", "TABLE", "ENDTAB", "LAYER", "STYLE",
                              "BLOCK",  "ENDBLK", "CLASS", "ENDSEC", "LINE",  "BLOCK_RECORD"};

// Takes the generator by reference, so each call continues the sequence and gives a new list. The
// standard leaves the algorithm of uniform_int_distribution open, so one seed may give other lists
// with another standard library.
Groups RandomGroups(std::mt19937& rng) {
    const auto pick = [&](std::size_t n) {
        // Both bounds are inclusive, hence n - 1. `n` must not be 0, as the subtraction would wrap
        // to the largest size.
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
    };
    Groups groups;
    // Gives 1 to 80 groups, so the list is never empty.
    const std::size_t count = 1 + pick(80);
    for (std::size_t i = 0; i < count; ++i) {
        const int code = kCodes[pick(std::size(kCodes))];
        groups.push_back({code, code == 0 ? kTypes[pick(std::size(kTypes))]
                                          : kValues[pick(std::size(kValues))]});
    }
    return groups;
}

// Builds a new tokenizer for each call, so every parser starts at the first group whatever the one
// before it consumed. The tokenizer gets bare pointers into `bytes`, which must stay alive until
// `body` returns.
template <class Body>
void Feed(const std::string& bytes, Body body) {
    // The last two arguments are the ones GroupBytes::MakeTokenizer passes for ASCII, so the bytes
    // must be ASCII encoded.
    Dravik::Tokenizer tokenizer(bytes.data(), bytes.data() + bytes.size(), 0, 2);
    body(tokenizer);
}

// The fixed seed makes a failing list come up again on the next run. Each of the 4000 lists goes
// through eleven parsers, and except for blocks and hatches, returning is all that is asked of
// them.
TEST(SectionFuzz, RandomGroupSequencesNeverBreakAParser) {
    std::mt19937 rng(5120);
    for (int i = 0; i < 4000; ++i) {
        const std::string bytes = dxftest::Encode(RandomGroups(rng), Encoding::AsciiLf);
        Feed(bytes, [](Dravik::Tokenizer& t) {
            Dravik::SymbolTables tables;
            Dravik::ParseTablesSection(t, tables);
        });
        Feed(bytes, [](Dravik::Tokenizer& t) {
            Dravik::HeaderVariables variables;
            Dravik::ParseHeaderSection(t, variables);
        });
        Feed(bytes, [](Dravik::Tokenizer& t) {
            std::vector<Dravik::ClassRecord> classes;
            Dravik::ParseClassesSection(t, classes);
        });
        Feed(bytes, [](Dravik::Tokenizer& t) {
            Dravik::BlockTable blocks;
            Dravik::IndexBlocksSection(t, 1, blocks);
            // A block that never got a name must not be stored. The list holds at most 80 groups,
            // so a body length above 1048576 could only come from a wrong subtraction or a stray
            // value.
            for (const Dravik::Block& b : blocks.blocks) {
                EXPECT_FALSE(b.name.empty());
                EXPECT_LE(b.body_length, 1u << 20);
            }
        });
        Feed(bytes, [](Dravik::Tokenizer& t) { (void)Dravik::ParsePolylineEntity(t); });
        Feed(bytes, [](Dravik::Tokenizer& t) { (void)Dravik::ParseMLineEntity(t); });
        Feed(bytes, [](Dravik::Tokenizer& t) { (void)Dravik::ParseMPolygonEntity(t); });
        Feed(bytes, [](Dravik::Tokenizer& t) { (void)Dravik::ParseMeshEntity(t); });
        Feed(bytes, [](Dravik::Tokenizer& t) { (void)Dravik::ParseInsertEntity(t); });
        Feed(bytes, [](Dravik::Tokenizer& t) { (void)Dravik::ParseFace3dEntity(t); });
        Feed(bytes, [](Dravik::Tokenizer& t) {
            const auto result = Dravik::ParseHatchEntity(t);
            // A hatch must yield a record even from random groups. ASSERT returns from the lambda
            // only, which keeps the next line from reading an empty optional while the other lists
            // still run.
            ASSERT_TRUE(result.record.has_value());
            // The count may not exceed the inline capacity, whatever number of vertices the groups
            // announce.
            EXPECT_LE(result.record->inline_vertex_count, Dravik::kHatchInlineVertices);
        });
    }
}

// Codes and values of the annotation entities, the multileader markers and the objects.
constexpr int kMoreCodes[] = {0,   1,   2,   3,   5,   6,   8,   10,  11,  12,  13,  14,  20,
                              21,  24,  30,  40,  41,  42,  49,  62,  70,  71,  72,  75,  76,
                              77,  90,  91,  92,  100, 102, 141, 142, 171, 283, 290, 300, 301,
                              302, 303, 304, 305, 310, 330, 331, 333, 340, 350, 360, 1001};
// The brace markers open and close nested parts in random order, so a leader line may start
// outside a leader and a closing brace may have nothing to close.
const char* const kMoreValues[] = {"0",
                                   "1",
                                   "-1",
                                   "2147483647",
                                   "1e300",
                                   "nan",
                                   "",
                                   "0A1B2",
                                   "CONTEXT_DATA{",
                                   "LEADER{",
                                   "LEADER_LINE{",
                                   "}",
                                   "{ACAD_REACTORS",
                                   "AcDbTable",
                                   "AcDbBlockReference",
                                   "1F",
                                   "x"};
const char* const kObjectTypes[] = {
    "DICTIONARY",        "XRECORD",         "LAYOUT",       "SCALE",
    "MLINESTYLE",        "TABLESTYLE",      "GROUP",        "LAYER_INDEX",
    "ACAD_PROXY_OBJECT", "FIELD",           "RENDERGLOBAL", "ACAD_EVALUATION_GRAPH",
    "PLOTSETTINGS",      "RASTERVARIABLES", "UNKNOWN",      "ENDSEC"};

// Draws like RandomGroups, 1 to 80 groups, but from the second set of tables.
Groups MoreRandomGroups(std::mt19937& rng) {
    const auto pick = [&](std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
    };
    Groups groups;
    const std::size_t count = 1 + pick(80);
    for (std::size_t i = 0; i < count; ++i) {
        const int code = kMoreCodes[pick(std::size(kMoreCodes))];
        groups.push_back({code, code == 0 ? kObjectTypes[pick(std::size(kObjectTypes))]
                                          : kMoreValues[pick(std::size(kMoreValues))]});
    }
    return groups;
}

// Runs 3000 lists from a seed of its own, so changes to the first test do not alter the lists used
// here.
TEST(SectionFuzz, RandomGroupsIntoAnnotationEntitiesAndObjects) {
    std::mt19937 rng(5121);
    for (int i = 0; i < 3000; ++i) {
        const std::string bytes = dxftest::Encode(MoreRandomGroups(rng), Encoding::AsciiLf);
        Feed(bytes, [](Dravik::Tokenizer& t) { (void)Dravik::ParseTextEntity(t); });
        Feed(bytes, [](Dravik::Tokenizer& t) { (void)Dravik::ParseMTextEntity(t); });
        Feed(bytes, [](Dravik::Tokenizer& t) { (void)Dravik::ParseDimensionEntity(t); });
        Feed(bytes, [](Dravik::Tokenizer& t) { (void)Dravik::ParseLeaderEntity(t); });
        Feed(bytes, [](Dravik::Tokenizer& t) {
            const auto m = Dravik::ParseMLeaderEntity(t);
            // A leader opened without ever getting a line, or a line without a vertex, must be
            // left out of the record; users of it may then take the first element of either.
            for (const auto& leader : m.record->leaders) {
                EXPECT_FALSE(leader.lines.empty());
                for (const auto& line : leader.lines) EXPECT_FALSE(line.vertices.empty());
            }
        });
        Feed(bytes, [](Dravik::Tokenizer& t) { (void)Dravik::ParseTableEntity(t); });
        Feed(bytes, [](Dravik::Tokenizer& t) { (void)Dravik::ParseWipeoutEntity(t); });
        Feed(bytes, [](Dravik::Tokenizer& t) { (void)Dravik::ParseViewportEntity(t); });
        Feed(bytes, [](Dravik::Tokenizer& t) {
            Dravik::ObjectStore store;
            Dravik::ParseObjectsSection(t, store);
            // Must be set even when the groups run out before an ENDSEC, as they do in many of
            // these lists.
            EXPECT_TRUE(store.objects_parsed);
            // Each handle leads to a kind and a position within that kind. With two objects of a
            // kind only positions 0 and 1 are valid, and handle 0 must not be indexed.
            for (const auto& [handle, where] : store.handle_index) {
                EXPECT_NE(handle, 0u);
                EXPECT_LT(where.second, store.Count(where.first));
            }
        });
    }
}

}  // namespace

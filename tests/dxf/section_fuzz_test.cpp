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
#include "dravik/polyline_parsers.hpp"
#include "dravik/tables.hpp"
#include "support/entity_groups.hpp"

namespace {

using dxftest::Encoding;
using dxftest::Groups;

constexpr int kCodes[] = {
    0,  1,  2,  3,  5,  8,  9,  10, 11,  12,  13,  20,  21,  22,  23,  30,  31,  32,   33,   40,
    41, 42, 43, 44, 45, 46, 49, 50, 51,  52,  53,  62,  66,  70,  71,  72,  73,  74,   75,   78,
    79, 90, 91, 92, 93, 94, 95, 98, 140, 160, 280, 281, 310, 340, 450, 461, 463, 1001, 1000, 1070};
const char* const kValues[] = {"0",           "1",           "2",     "3",      "4",
                               "-1",          "17",          "255",   "1e308",  "-1e308",
                               "nan",         "abc",         "",      "0.5",    "2147483647",
                               "-2147483648", "99999999999", "SOLID", "ANSI31", "0AFF"};
const char* const kTypes[] = {"VERTEX", "SEQEND", "TABLE", "ENDTAB", "LAYER", "STYLE",
                              "BLOCK",  "ENDBLK", "CLASS", "ENDSEC", "LINE",  "BLOCK_RECORD"};

Groups RandomGroups(std::mt19937& rng) {
    const auto pick = [&](std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
    };
    Groups groups;
    const std::size_t count = 1 + pick(80);
    for (std::size_t i = 0; i < count; ++i) {
        const int code = kCodes[pick(std::size(kCodes))];
        groups.push_back({code, code == 0 ? kTypes[pick(std::size(kTypes))]
                                          : kValues[pick(std::size(kValues))]});
    }
    return groups;
}

template <class Body>
void Feed(const std::string& bytes, Body body) {
    Dravik::Tokenizer tokenizer(bytes.data(), bytes.data() + bytes.size(), 0, 2);
    body(tokenizer);
}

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
            ASSERT_TRUE(result.record.has_value());
            EXPECT_LE(result.record->inline_vertex_count, Dravik::kHatchInlineVertices);
        });
    }
}

}  // namespace

/*
 * Feeds small hand-written group lists to Dravik::ParseTablesSection and checks the SymbolTables
 * that come out. Each case couples a name, a group list and a check; RunTables passes them to the
 * shared runner, which parses the list into a fresh result per encoding, runs the check on it and
 * compares it with the LF text result. The cases therefore share no state and can be reordered.
 * The last test takes the longer way through a file on disk and a Dravik::Reader, where the layers
 * appear only after BuildIndex.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dravik/reader.hpp"
#include "dravik/tables.hpp"
#include "support/curve_fixtures.hpp"
#include "support/section_cases.hpp"

namespace {

using Dravik::SymbolTables;
using dxftest::Encoding;
using dxftest::Groups;
using TablesCase = dxftest::SectionCase<SymbolTables>;

// A check runs once per encoding, so it must hold for text and binary input alike and must not
// carry anything from one call to the next. The runner also needs SymbolTables to have an
// operator==, since it compares whole results.
void RunTables(const std::vector<TablesCase>& cases) {
    dxftest::RunSectionCases<SymbolTables>(Dravik::ParseTablesSection, cases);
}

// A missing name gives SIZE_MAX instead of a dereferenced end(), so a failed lookup shows up as an
// ordinary mismatch against the expected index.
std::size_t Position(const Dravik::NamePositions& map, const std::string& name) {
    const auto it = map.find(name);
    return it == map.end() ? SIZE_MAX : it->second;
}

TEST(TablesParser, Layers) {
    RunTables({
        {"two layers; the table head's 70 sets nothing",
         {{0, "TABLE"},
          {2, "LAYER"},
          {70, "2"},
          {0, "LAYER"},
          {2, "A"},
          {62, "-5"},
          {70, "1"},
          {0, "LAYER"},
          {2, "B"},
          {0, "ENDTAB"}},
         [](const SymbolTables& t) {
             // The count is asserted because the lines below index the list. A failed ASSERT only
             // leaves this lambda; the runner still does its comparison and goes on to the next
             // encoding.
             ASSERT_EQ(t.layers.size(), 2u);
             EXPECT_EQ(t.layers[0].name, "A");
             EXPECT_EQ(t.layers[0].colour, -5);
             // The head's 70/2 comes before any record is open and so has nowhere to go; the 1 is
             // the record's own 70.
             EXPECT_EQ(t.layers[0].flags, 1);
             EXPECT_EQ(t.layers[0].linetype, "");
             // Without a 370 group the lineweight is -3, not 0, so a zeroed record would not be a
             // correct default.
             EXPECT_EQ(t.layers[0].lineweight, -3);
             EXPECT_EQ(t.layers[0].transparency, 0);
             EXPECT_EQ(t.layers[1].name, "B");
             // B has neither 62 nor 70. Zeros here show that a new record starts from the defaults
             // and not from A's -5 and 1.
             EXPECT_EQ(t.layers[1].colour, 0);
             EXPECT_EQ(t.layers[1].flags, 0);
         }},
        {"every field; equal names both kept in file order",
         {{0, "TABLE"},
          {2, "LAYER"},
          {0, "LAYER"},
          {2, "A"},
          {6, "DASHED"},
          {370, "25"},
          {440, "33554457"},
          {62, "7"},
          {62, "3"},
          {0, "LAYER"},
          {2, "A"},
          {62, "4"},
          {0, "ENDTAB"}},
         [](const SymbolTables& t) {
             // Layers are a plain list in which a repeated name neither replaces nor merges with
             // the earlier record.
             ASSERT_EQ(t.layers.size(), 2u);
             EXPECT_EQ(t.layers[0].linetype, "DASHED");
             EXPECT_EQ(t.layers[0].lineweight, 25);
             // The number is kept as it stands in the file. It needs more than 16 bits, so a
             // narrower conversion would show here.
             EXPECT_EQ(t.layers[0].transparency, 33554457);
             EXPECT_EQ(t.layers[0].colour, 3);  // the later group wins
             EXPECT_EQ(t.layers[1].colour, 4);
         }},
        {"hostile numbers saturate",
         {{0, "TABLE"},
          {2, "LAYER"},
          {0, "LAYER"},
          {2, "H"},
          {62, "-32768"},
          {70, "-1"},
          {440, "-2147483648"},
          {0, "ENDTAB"}},
         [](const SymbolTables& t) {
             ASSERT_EQ(t.layers.size(), 1u);
             // The lowest 16-bit value must come through unchanged; negating or taking its
             // absolute value in 16 bits would overflow.
             EXPECT_EQ(t.layers[0].colour, -32768);
             EXPECT_EQ(t.layers[0].flags, 0);  // unsigned field: clamped, not wrapped
             // The same limit for a 32-bit field: -2147483648 is in range and is kept.
             EXPECT_EQ(t.layers[0].transparency, INT32_MIN);
         }},
        {"no records: every list empty",
         {{0, "TABLE"}, {2, "LAYER"}, {70, "0"}, {0, "ENDTAB"}, {0, "ENDSEC"}},
         [](const SymbolTables& t) { EXPECT_TRUE(t == SymbolTables{}); }},
    });
}

// These tables pair a record list with a map from name to list index, and Find looks a record up
// by name. Expected records are written as positional braces, so a change in a record's field
// order has to be followed here, or values of the same type would silently trade places.
TEST(TablesParser, NamedTables) {
    RunTables({
        {"two styles of one name: both kept, the map gives the second",
         {{0, "TABLE"},
          {2, "STYLE"},
          {0, "STYLE"},
          {2, "S"},
          {3, "a.shx"},
          {0, "STYLE"},
          {2, "S"},
          {3, "b.ttf"},
          {4, "big.shx"},
          {40, "2.5"},
          {41, "0.8"},
          {50, "15"},
          {70, "4"},
          {0, "ENDTAB"}},
         [](const SymbolTables& t) {
             ASSERT_EQ(t.text_styles.records.size(), 2u);
             // The list holds S at 0 and at 1, while the map has room for one index per name and
             // ends with the later one.
             EXPECT_EQ(Position(t.text_styles.positions, "S"), 1u);
             const Dravik::StyleRecord* s = t.text_styles.Find("S");
             ASSERT_NE(s, nullptr);
             // The fields come from groups 2, 3, 4, 40, 41, 50 and 70 in that order. Comparing the
             // whole record also shows that nothing of the first S, such as a.shx, is left in it.
             EXPECT_EQ(*s, (Dravik::StyleRecord{"S", "b.ttf", "big.shx", 2.5, 0.8, 15, 4}));
         }},
        {"dimension style defaults",
         {{0, "TABLE"}, {2, "DIMSTYLE"}, {0, "DIMSTYLE"}, {2, "X"}, {0, "ENDTAB"}},
         [](const SymbolTables& t) {
             ASSERT_EQ(t.dim_styles.records.size(), 1u);
             // Only the name is set, so the comparison demands that the parser leaves every other
             // field at its default.
             Dravik::DimStyleRecord expected;
             expected.name = "X";
             EXPECT_EQ(t.dim_styles.records[0], expected);
             // The comparison above would still pass if a default changed, since both sides would
             // change together. These lines pin the default values themselves.
             EXPECT_EQ(expected.tolerance_decimal_places, 4);
             EXPECT_EQ(expected.tolerance_text_scale, 1.0);
             EXPECT_EQ(expected.text_inside_horizontal, 1);
             EXPECT_EQ(expected.text_outside_horizontal, 1);
             EXPECT_EQ(expected.scale, 0.0);
         }},
        {"dimension style fields",
         {{0, "TABLE"}, {2, "DIMSTYLE"}, {0, "DIMSTYLE"}, {2, "D"},      {40, "2"},  {41, "0.18"},
          {140, "3.5"}, {42, "0.625"},   {44, "1.25"},    {147, "0.5"},  {271, "2"}, {277, "6"},
          {70, "16"},   {71, "1"},       {272, "3"},      {146, "0.75"}, {284, "8"}, {77, "1"},
          {73, "0"},    {74, "0"},       {0, "ENDTAB"}},
         [](const SymbolTables& t) {
             const Dravik::DimStyleRecord* d = t.dim_styles.Find("D");
             ASSERT_NE(d, nullptr);
             // The groups are listed in the order of the record's fields, so the values can be
             // matched one by one, from 2/D and 40/2 through to 73/0 and 74/0.
             EXPECT_EQ(*d, (Dravik::DimStyleRecord{"D", 2, 0.18, 3.5, 0.625, 1.25, 0.5, 2, 6, 16, 1,
                                                   3, 0.75, 8, 1, 0, 0}));
         }},
        {"linetype pattern lengths in file order",
         {{0, "TABLE"},
          {2, "LTYPE"},
          {0, "LTYPE"},
          {2, "DASH"},
          {3, "__ __"},
          {49, "0.5"},
          {49, "-0.25"},
          {49, "0"},
          {0, "ENDTAB"}},
         [](const SymbolTables& t) {
             const Dravik::LTypeRecord* l = t.line_types.Find("DASH");
             ASSERT_NE(l, nullptr);
             EXPECT_EQ(l->description, "__ __");
             // Each 49 appends one entry, and sign and zero are kept: dropping the 0 or taking
             // absolute values would change the pattern.
             EXPECT_EQ(l->pattern_lengths, (std::vector<double>{0.5, -0.25, 0}));
         }},
        {"view, ucs, viewport and application id fields",
         {{0, "TABLE"}, {2, "VIEW"},    {0, "VIEW"}, {2, "V"},      {10, "1"},    {20, "2"},
          {40, "3"},    {41, "4"},      {11, "5"},   {21, "6"},     {31, "7"},    {12, "8"},
          {22, "9"},    {32, "10"},     {42, "50"},  {50, "12"},    {70, "1"},    {0, "ENDTAB"},
          {0, "TABLE"}, {2, "UCS"},     {0, "UCS"},  {2, "U"},      {10, "1"},    {20, "2"},
          {30, "3"},    {11, "4"},      {21, "5"},   {31, "6"},     {12, "7"},    {22, "8"},
          {32, "9"},    {71, "2"},      {70, "3"},   {0, "ENDTAB"}, {0, "TABLE"}, {2, "VPORT"},
          {0, "VPORT"}, {2, "*ACTIVE"}, {10, "1"},   {20, "2"},     {11, "3"},    {21, "4"},
          {12, "5"},    {22, "6"},      {13, "7"},   {23, "8"},     {40, "9"},    {41, "10"},
          {14, "11"},   {24, "12"},     {15, "13"},  {25, "14"},    {16, "15"},   {26, "16"},
          {36, "17"},   {51, "18"},     {70, "19"},  {0, "ENDTAB"}, {0, "TABLE"}, {2, "APPID"},
          {0, "APPID"}, {2, "ACAD"},    {70, "64"},  {0, "ENDTAB"}},
         [](const SymbolTables& t) {
             // Four tables follow each other in one list, so this case also shows that a new TABLE
             // is accepted after each ENDTAB.
             ASSERT_NE(t.views.Find("V"), nullptr);
             // Nearly all numbers differ, so two swapped group codes would show. After the name
             // come 10, 20, 40, 41, then the triples 11/21/31 and 12/22/32, then 42, 50 and 70.
             EXPECT_EQ(*t.views.Find("V"),
                       (Dravik::ViewRecord{"V", 1, 2, 3, 4, {5, 6, 7}, {8, 9, 10}, 50, 12, 1}));
             ASSERT_NE(t.ucs.Find("U"), nullptr);
             // The three triples are 10/20/30, 11/21/31 and 12/22/32. The last two fields are 71
             // and then 70, the reverse of their numeric order.
             EXPECT_EQ(*t.ucs.Find("U"),
                       (Dravik::UcsRecord{"U", {1, 2, 3}, {4, 5, 6}, {7, 8, 9}, 2, 3}));
             ASSERT_NE(t.viewports.Find("*ACTIVE"), nullptr);
             // Values 1 to 19 follow the file order of the groups: pairs for 10, 11, 12 and 13,
             // then 40 and 41, pairs for 14 and 15, the triple 16/26/36, then 51 and 70.
             EXPECT_EQ(*t.viewports.Find("*ACTIVE"), (Dravik::VPortRecord{"*ACTIVE",
                                                                          1,
                                                                          2,
                                                                          3,
                                                                          4,
                                                                          5,
                                                                          6,
                                                                          7,
                                                                          8,
                                                                          9,
                                                                          10,
                                                                          11,
                                                                          12,
                                                                          13,
                                                                          14,
                                                                          {15, 16, 17},
                                                                          18,
                                                                          19}));
             ASSERT_NE(t.app_ids.Find("ACAD"), nullptr);
             EXPECT_EQ(t.app_ids.Find("ACAD")->flags, 64);
         }},
        {"a record without a name maps the empty name",
         {{0, "TABLE"}, {2, "APPID"}, {0, "APPID"}, {70, "1"}, {0, "ENDTAB"}},
         [](const SymbolTables& t) {
             // Group 0 opens the record, so one that lacks its 2 group still counts and keeps its
             // flags.
             ASSERT_EQ(t.app_ids.records.size(), 1u);
             EXPECT_EQ(Position(t.app_ids.positions, ""), 0u);
         }},
        {"block records: name, flags, path; the last of a name wins in the map",
         {{0, "TABLE"},
          {2, "BLOCK_RECORD"},
          {0, "BLOCK_RECORD"},
          {2, "*Model_Space"},
          {0, "BLOCK_RECORD"},
          {2, "BOLT"},
          {70, "4"},
          {1, "parts/bolt.dxf"},
          {10, "5"},
          {0, "BLOCK_RECORD"},
          {2, "BOLT"},
          {0, "ENDTAB"}},
         [](const SymbolTables& t) {
             // Equal names are kept here as well: *Model_Space is at 0 and the two BOLT records
             // are at 1 and 2.
             ASSERT_EQ(t.blocks.blocks.size(), 3u);
             EXPECT_EQ(t.blocks.blocks[1].flags, 4);
             EXPECT_EQ(t.blocks.blocks[1].xref_path, "parts/bolt.dxf");
             // The 10/5 group in this record is not taken as a base point, which stays at its
             // default.
             EXPECT_EQ(t.blocks.blocks[1].base_point, (Dravik::Point3{}));
             EXPECT_EQ(Position(t.blocks.positions, "*Model_Space"), 0u);
             // The map leads to the second BOLT although it has no flags or path. The two records
             // are not merged, so the 4 and the path are reachable only through index 1.
             EXPECT_EQ(Position(t.blocks.positions, "BOLT"), 2u);
         }},
    });
}

// Lists with broken or unusual structure. The parser reports no error for them; what counts is
// which record, if any, is open when a group arrives.
TEST(TablesParser, StructureFaults) {
    RunTables({
        {"TABLE without its name group reads nothing until a named TABLE",
         {{0, "TABLE"},
          {5, "1A"},
          {0, "LAYER"},
          {2, "lost"},
          {0, "ENDTAB"},
          {0, "TABLE"},
          {2, "LAYER"},
          {0, "LAYER"},
          {2, "kept"},
          {0, "ENDTAB"}},
         [](const SymbolTables& t) {
             // A 5 group stands where the table's 2 should follow at once, so the whole first
             // table is passed over, including a record that looks complete.
             ASSERT_EQ(t.layers.size(), 1u);
             EXPECT_EQ(t.layers[0].name, "kept");
         }},
        {"missing ENDTAB: the next table's head writes into the open record",
         {{0, "TABLE"},
          {2, "LAYER"},
          {0, "LAYER"},
          {2, "A"},
          {0, "TABLE"},
          {2, "STYLE"},
          {70, "4"},
          {0, "STYLE"},
          {2, "S"},
          {70, "9"},
          {0, "ENDTAB"}},
         [](const SymbolTables& t) {
             ASSERT_EQ(t.layers.size(), 1u);
             EXPECT_EQ(t.layers[0].name, "A");  // the table's 2/STYLE is its name, not the layer's
             // The 70/4 stands between the STYLE head and the first STYLE record. With no ENDTAB
             // before it, layer A is still open and takes the 4; in the first Layers case no
             // record was open and the head's 70 vanished.
             EXPECT_EQ(t.layers[0].flags, 4);
             ASSERT_NE(t.text_styles.Find("S"), nullptr);
             // The STYLE record's group 0 closes the layer, so 70/9 reaches S and leaves A's 4
             // alone.
             EXPECT_EQ(t.text_styles.Find("S")->flags, 9);
         }},
        {"an unknown record closes the open one and opens none",
         {{0, "TABLE"},
          {2, "LAYER"},
          {0, "LAYER"},
          {2, "A"},
          {62, "1"},
          {0, "XYZ"},
          {62, "3"},
          {0, "ENDTAB"}},
         [](const SymbolTables& t) {
             ASSERT_EQ(t.layers.size(), 1u);
             // Within one record the later 62 would win and give 3. The 1 shows that XYZ had
             // already closed the layer.
             EXPECT_EQ(t.layers[0].colour, 1);
         }},
        {"the record type follows group 0, not the table's name",
         {{0, "TABLE"}, {2, "LAYER"}, {0, "STYLE"}, {2, "S"}, {0, "ENDTAB"}},
         [](const SymbolTables& t) {
             EXPECT_TRUE(t.layers.empty());
             // The record type alone picks the list, even inside a table named LAYER.
             EXPECT_EQ(t.text_styles.records.size(), 1u);
         }},
        {"records outside a table and a case-different type are ignored",
         {{0, "LAYER"},
          {2, "outside"},
          {0, "TABLE"},
          {2, "LAYER"},
          {0, "layer"},
          {2, "lower"},
          {0, "ENDTAB"},
          {0, "LAYER"},
          {2, "after"}},
         [](const SymbolTables& t) { EXPECT_TRUE(t.layers.empty()); }},
        {"the data end closes the open record",
         {{0, "TABLE"}, {2, "LAYER"}, {0, "LAYER"}, {2, "cut short"}},
         [](const SymbolTables& t) {
             // Neither ENDTAB nor another group 0 follows, so the record must be stored when the
             // tokenizer runs out.
             ASSERT_EQ(t.layers.size(), 1u);
             EXPECT_EQ(t.layers[0].name, "cut short");
         }},
    });
}

// Takes the longer route of writing a complete DXF file, opening it and indexing it. The reader
// lives inside the loop body, so it is gone before the next round writes the same path again.
TEST(TablesParser, ReaderReturnsTheLayers) {
    const dxf_writer::TempDir dir;
    for (const Encoding encoding : dxftest::kAllEncodings) {
        SCOPED_TRACE(dxftest::EncodingName(encoding));
        const std::string path = dir.Write(
            "layers.dxf", dxftest::MakeDxfFile(dxftest::CurveFixtureEntities(), encoding));
        Dravik::Reader reader = Dravik::Reader::Open(path);
        EXPECT_TRUE(reader.GetLayers().empty());  // nothing before BuildIndex
        reader.BuildIndex();
        const std::vector<Dravik::Layer> layers = reader.GetLayers();
        // The expected layer comes out of the shared fixture helpers, so a change to the file they
        // build has to be followed here.
        ASSERT_EQ(layers.size(), 1u);
        EXPECT_EQ(layers[0].name, "Cut");
        EXPECT_EQ(layers[0].colour, 1);
        EXPECT_EQ(layers[0].linetype, "CONTINUOUS");
    }
}

}  // namespace

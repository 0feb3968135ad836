/*
 * Feeds short lists of DXF groups to the parsers for the records of the OBJECTS section and
 * compares the resulting fields. Most checks concern what the group codes alone do not settle:
 * which of several equal codes fills which field, what happens to surplus or unpaired ones, and
 * which defaults remain when a code is absent. Table-style cases go through RunRecordCases with a
 * check on the record and the following type name, while single checks use ParseAscii or
 * ParseGroups. Where text and binary storage give different results, the encoding is chosen
 * explicitly.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dravik/objects.hpp"
#include "support/encoding_cases.hpp"
#include "support/entity_groups.hpp"
#include "support/parse_helpers.hpp"

namespace {

using Dravik::Point3;
using dxftest::Groups;

// A case consists of a label, the groups to parse and a check that receives the record and the
// name of the next object.
template <class Record>
using ObjectCase = dxftest::RecordCase<Record>;
using dxftest::RunRecordCases;

// Parses `groups` in ASCII only, for values that binary DXF cannot hold in the code's kind.
template <class Parser>
auto ParseAscii(Parser parser, const Groups& groups) {
    // Dereferences the record without testing it, so the parser must produce one for the given
    // groups, as several do even for an empty list. The `auto` return type makes a copy, which
    // outlives the temporary parse result.
    return *dxftest::ParseGroups(parser, groups, dxftest::Encoding::AsciiLf).record;
}

TEST(ContainerObjects, Dictionaries) {
    using D = Dravik::DictionaryObject;
    using E = Dravik::DictionaryEntry;
    // A 3 supplies a name and the next 350 or 360 completes the entry and uses the name up. So A
    // pairs with 1F, the 350/20 finds no name waiting, and B pairs with 2A.
    RunRecordCases<D>(Dravik::ParseDictionaryObject,
                      {
                          {"entries; a 350 without a pending name adds nothing",
                           {{5, "C"},
                            {3, "A"},
                            {350, "1F"},
                            {350, "20"},
                            {3, "B"},
                            {360, "2A"},
                            {280, "1"},
                            {0, "XRECORD"}},
                           [](const D& d, const std::string& next) {
                               // Handles are hexadecimal text: "C" is 12.
                               EXPECT_EQ(d.handle, 0xCu);
                               EXPECT_EQ(d.entries, (std::vector<E>{{"A", 0x1F}, {"B", 0x2A}}));
                               EXPECT_TRUE(d.hard_owner);
                               // The 0 group ends the object, and its value comes back as the type
                               // of the next one.
                               EXPECT_EQ(next, "XRECORD");
                           }},
                          {"reactor block",
                           {{102, "{ACAD_REACTORS"},
                            {330, "1"},
                            {330, "2"},
                            {102, "}"},
                            {330, "C"},
                            {102, "{ACAD_XDICTIONARY"},
                            {330, "D"}},
                           [](const D& d, const std::string&) {
                               // Inside the {ACAD_REACTORS braces a 330 is collected as a reactor;
                               // outside them it sets the owner.
                               EXPECT_EQ(d.reactor_handles, (std::vector<std::uint64_t>{1, 2}));
                               // Two owners follow, C and then D, and the later one stays. The
                               // {ACAD_XDICTIONARY block does not turn its 330 into a reactor.
                               EXPECT_EQ(d.owner_handle, 0xDu);
                           }},
                      });
    // The cloning flag text: the value text in ASCII, empty in binary.
    const Groups cloning = {{281, "1"}};
    EXPECT_EQ(ParseAscii(Dravik::ParseDictionaryObject, cloning).cloning_flag_text, "1");
    EXPECT_EQ(
        dxftest::ParseGroups(Dravik::ParseDictionaryObject, cloning, dxftest::Encoding::Binary2)
            .record->cloning_flag_text,
        "");

    using W = Dravik::DictionaryWithDefaultObject;
    // Unlike the plain dictionary, this parser gives the braces no meaning: both 330s set the
    // owner, 1 first and then 2. Code 340 holds the default entry's handle.
    RunRecordCases<W>(Dravik::ParseDictionaryWithDefaultObject,
                      {{"no reactor block: the last 330 is the owner",
                        {{102, "{ACAD_REACTORS"},
                         {330, "1"},
                         {330, "2"},
                         {102, "}"},
                         {3, "X"},
                         {350, "9"},
                         {340, "7"}},
                        [](const W& w, const std::string&) {
                            EXPECT_TRUE(w.reactor_handles.empty());
                            EXPECT_EQ(w.owner_handle, 2u);
                            EXPECT_EQ(w.entries, (std::vector<E>{{"X", 9}}));
                            EXPECT_EQ(w.default_handle, 7u);
                        }}});
}

TEST(ContainerObjects, XRecordGroupProxyField) {
    const Groups xrecord = {{5, "1B"},  {100, "AcDbXrecord"}, {102, "{ACAD_REACTORS"},
                            {330, "3"}, {102, "}"},           {280, "1"},
                            {1, "abc"}, {40, "2.5"}};
    for (const auto encoding : dxftest::kAllEncodings) {
        SCOPED_TRACE(dxftest::EncodingName(encoding));
        const auto x = *dxftest::ParseGroups(Dravik::ParseXRecordObject, xrecord, encoding).record;
        EXPECT_EQ(x.cloning_flag, 1);
        // The 330 stands inside the reactor braces and still becomes the owner.
        EXPECT_EQ(x.owner_handle, 3u);
        // Of eight groups only the last two become items; the handle, the subclass marker, the
        // brace block and the cloning flag do not.
        ASSERT_EQ(x.items.size(), 2u);
        EXPECT_EQ(x.items[0], (Dravik::XRecordItem{1, "abc"}));
        EXPECT_EQ(x.items[1].code, 40);
        // Items keep the value's text. Binary DXF stores code 40 as a floating-point number, so
        // there is no text to keep and the value is empty, while the code is still recorded.
        EXPECT_EQ(x.items[1].value, dxftest::IsBinary(encoding) ? "" : "2.5");
    }

    using G = Dravik::GroupObject;
    // The lowest bit of 70 decides, not whether the value is nonzero: 3 has it set and gives an
    // unnamed group, 2 does not. Without a 71 the group counts as selectable.
    RunRecordCases<G>(
        Dravik::ParseGroupObject,
        {{"70/3 unnamed, entities listed",
          {{300, "Bolts"}, {70, "3"}, {71, "0"}, {340, "A"}, {340, "B"}},
          [](const G& g, const std::string&) {
              EXPECT_TRUE(g.unnamed);
              EXPECT_FALSE(g.selectable);
              EXPECT_EQ(g.description, "Bolts");
              EXPECT_EQ(g.entity_handles, (std::vector<std::uint64_t>{0xA, 0xB}));
          }},
         {"70/2 is named; selectable by default", {{70, "2"}}, [](const G& g, const std::string&) {
              EXPECT_FALSE(g.unnamed);
              EXPECT_TRUE(g.selectable);
          }}});

    // Proxy data: hexadecimal pairs in ASCII (odd tail and one-character values dropped).
    const auto proxy = ParseAscii(Dravik::ParseProxyObject,
                                  {{310, "0A1B2"}, {310, "F"}, {310, "zz"}, {91, "4"}, {1, "t"}});
    // "0A1B2" gives 0A and 1B and loses the odd 2, "F" gives nothing, and "zz" gives one zero byte
    // because characters that are not hexadecimal count as 0. The length 3 is spelled out since a
    // string built from the literal alone would end at the NUL.
    EXPECT_EQ(proxy.data, std::string("\x0A\x1B\x00", 3));
    EXPECT_EQ(proxy.value91, 4);
    EXPECT_EQ(proxy.text, "t");
    // Binary: the chunk bytes as they are.
    const auto binary_proxy =
        *dxftest::ParseGroups(Dravik::ParseProxyObject, {{310, "0A1B"}}, dxftest::Encoding::Binary2)
             .record;
    EXPECT_EQ(binary_proxy.data, std::string("\x0A\x1B", 2));

    using F = Dravik::FieldObject;
    // The 300 and 301 texts are collected in file order with a line feed between them and none at
    // the end, while 1 and 2 go to fields of their own.
    RunRecordCases<F>(Dravik::ParseFieldObject,
                      {{"texts joined with line feeds",
                        {{1, "AcVar"}, {300, "a"}, {301, "b"}, {2, "\\AcVar Date"}, {74, "3"}},
                        [](const F& f, const std::string&) {
                            EXPECT_EQ(f.field_text, "a\nb");
                            EXPECT_EQ(f.evaluator_id, "AcVar");
                            EXPECT_EQ(f.field_code, "\\AcVar Date");
                            EXPECT_EQ(f.value74, 3);
                        }}});
}

TEST(IndexObjects, LayerIndexSortEntsOverrides) {
    // The first 360 comes before any name and adds no entry; after that each 8 is completed by the
    // 360 behind it.
    const auto index = ParseAscii(Dravik::ParseLayerIndexObject, {{360, "9"},
                                                                  {40, "12.75"},
                                                                  {8, "0"},
                                                                  {360, "1A"},
                                                                  {40, "-3.9"},
                                                                  {8, "WALLS"},
                                                                  {360, "1B"}});
    EXPECT_EQ(index.time_stamp, 12);
    // Truncation goes towards zero, so -3.9 becomes -3 and not -4. The second 40 goes to its own
    // field and leaves the time stamp alone.
    EXPECT_EQ(index.later40, -3);
    EXPECT_EQ(index.entries, (std::vector<Dravik::DictionaryEntry>{{"0", 0x1A}, {"WALLS", 0x1B}}));
    // Out-of-range and non-finite time stamps saturate or give 0, never undefined behaviour.
    EXPECT_EQ(ParseAscii(Dravik::ParseLayerIndexObject, {{40, "1e300"}, {40, "-1e300"}}).time_stamp,
              2147483647);
    // The smallest 32-bit integer is written as a subtraction because 2147483648 does not fit an
    // int. Converting an out-of-range double to an integer is undefined in C++, so the value must
    // be limited before the cast.
    EXPECT_EQ(ParseAscii(Dravik::ParseLayerIndexObject, {{40, "1e300"}, {40, "-1e300"}}).later40,
              -2147483647 - 1);
    // NaN compares false with every limit, so range checks alone do not catch it, and it needs a
    // result of its own.
    EXPECT_EQ(Dravik::TruncateToInt32(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(ParseAscii(Dravik::ParseSpatialIndexObject, {{40, "7.9"}}).time_stamp, 7);

    // The handle is that of the last group 5, as the format writes one after each entry.
    const auto sort = ParseAscii(Dravik::ParseSortEntsTableObject,
                                 {{5, "2C"}, {331, "10"}, {5, "11"}, {331, "12"}, {5, "13"}});
    // The group 5 values between the 331s are not entity handles; each one overwrites the record's
    // handle, 2C, then 11, then 13.
    EXPECT_EQ(sort.entity_handles, (std::vector<std::uint64_t>{0x10, 0x12}));
    EXPECT_EQ(sort.handle, 0x13u);

    using O = Dravik::LayerViewportOverrideObject;
    // -1 means that no override was given. A linetype arrives as a name but the field is a number,
    // so its presence shows only as the change from -1 to 0.
    RunRecordCases<O>(Dravik::ParseLayerViewportOverrideObject,
                      {{"defaults -1",
                        {},
                        [](const O& o, const std::string&) {
                            EXPECT_EQ(o.colour, -1);
                            EXPECT_EQ(o.linetype, -1);
                            EXPECT_EQ(o.lineweight, -1);
                            EXPECT_EQ(o.transparency, -1);
                        }},
                       {"a linetype name reads as 0",
                        {{6, "CONTINUOUS"}, {62, "3"}},
                        [](const O& o, const std::string&) {
                            EXPECT_EQ(o.linetype, 0);
                            EXPECT_EQ(o.colour, 3);
                        }}});

    using T = Dravik::TableContentObject;
    // The first three 90s fill the array and the fourth displaces none of them. Codes 1 and 302
    // share one list, so the texts keep their file order across both codes.
    RunRecordCases<T>(
        Dravik::ParseTableContentObject,
        {{"first three 90s; texts of 1 and 302 interleaved",
          {{90, "1"}, {1, "a"}, {90, "2"}, {302, "b"}, {90, "3"}, {90, "4"}, {1, "c"}},
          [](const T& t, const std::string&) {
              EXPECT_EQ(t.value90[0], 1);
              EXPECT_EQ(t.value90[2], 3);
              EXPECT_EQ(t.texts, (std::vector<std::string>{"a", "b", "c"}));
          }}});
}

TEST(LayoutObjects, LayoutPlotSettingsScale) {
    using L = Dravik::LayoutObject;
    // Group 1 appears in the plot settings part and again in the layout part, so the later value,
    // Layout1, has to win over Setup1.
    RunRecordCases<L>(
        Dravik::ParseLayoutObject,
        {{"the last 1 names the layout; owner is the last 330",
          {{330, "1A"},
           {100, "AcDbPlotSettings"},
           {1, "Setup1"},
           {100, "AcDbLayout"},
           {1, "Layout1"},
           {330, "1E"},
           {333, "0"},
           {333, "2F"},
           {14, "1"},
           {25, "2"}},
          [](const L& l, const std::string&) {
              EXPECT_EQ(l.layout_name, "Layout1");
              EXPECT_EQ(l.owner_handle, 0x1Eu);
              // A zero 333 does not take the first place: the 0 is passed over, 2F becomes the
              // first handle and the later one stays 0. The case below shows that a second nonzero
              // handle goes to the later field.
              EXPECT_EQ(l.shade_plot_first, 0x2Fu);
              EXPECT_EQ(l.shade_plot_later, 0u);
              // Neither the scale nor 76 is in the input, so these are the defaults.
              EXPECT_EQ(l.scale_numerator, 1.0);
              EXPECT_EQ(l.scale_denominator, 1.0);
              EXPECT_EQ(l.value76, 16);
              // Each coordinate has its own code: 14 sets only the x of the minimum and 25 only
              // the y of the maximum, leaving the others at 0.
              EXPECT_EQ(l.extents_min, (Point3{1, 0, 0}));
              EXPECT_EQ(l.extents_max, (Point3{0, 2, 0}));
          }},
         {"333 twice", {{333, "2F"}, {333, "30"}}, [](const L& l, const std::string&) {
              EXPECT_EQ(l.shade_plot_first, 0x2Fu);
              EXPECT_EQ(l.shade_plot_later, 0x30u);
          }}});

    using P = Dravik::PlotSettingsObject;
    // One group and the check for the record it produces. std::function is needed because every
    // lambda in the table has a different type.
    struct Row {
        std::int32_t code;
        const char* value;
        std::function<void(const P&)> check;
    };
    // Codes 75, 76 and 77 each serve two fields, a flag and a number, and the value decides which
    // one is set. The rows check both fields every time, so that a value meant for one is seen not
    // to disturb the other.
    const std::vector<Row> rows = {
        {75, "1",
         [](const P& p) {
             EXPECT_TRUE(p.flag75);
             // A 75 of 1 or 0 goes to the flag, so the scale type keeps its default of 16.
             EXPECT_EQ(p.standard_scale_type, 16);
         }},
        {75, "0",
         [](const P& p) {
             EXPECT_FALSE(p.flag75);
             EXPECT_EQ(p.standard_scale_type, 16);
         }},
        {75, "16",
         [](const P& p) {
             EXPECT_EQ(p.standard_scale_type, 16);
             EXPECT_FALSE(p.flag75);
         }},
        {75, "-1",
         [](const P& p) {
             // For 75 a negative value is a scale type and not a flag; this row also shows a
             // number other than the default being stored.
             EXPECT_EQ(p.standard_scale_type, -1);
             EXPECT_FALSE(p.flag75);
         }},
        {76, "2",
         [](const P& p) {
             EXPECT_EQ(p.shade_plot_mode, 2);
             EXPECT_FALSE(p.flag76);
         }},
        {76, "-1",
         [](const P& p) {
             // Here -1 sets the flag and leaves the mode at 0, the reverse of how 75 treats the
             // same value.
             EXPECT_TRUE(p.flag76);
             EXPECT_EQ(p.shade_plot_mode, 0);
         }},
        {77, "3",
         [](const P& p) {
             EXPECT_EQ(p.shade_plot_resolution, 3);
             EXPECT_FALSE(p.flag77);
         }},
        {77, "1",
         [](const P& p) {
             EXPECT_TRUE(p.flag77);
             // 1 is taken as the flag, so the resolution keeps its default of 2.
             EXPECT_EQ(p.shade_plot_resolution, 2);
         }},
    };
    std::vector<ObjectCase<P>> cases;
    for (const Row& row : rows) {
        // The label is built from the group, for example "75/1", so a failing row can be told from
        // the others.
        cases.push_back({std::to_string(row.code) + "/" + row.value,
                         {{row.code, row.value}},
                         [check = row.check](const P& p, const std::string&) { check(p); }});
    }
    RunRecordCases<P>(Dravik::ParsePlotSettingsObject, cases);

    using S = Dravik::ScaleObject;
    RunRecordCases<S>(Dravik::ParseScaleObject,
                      {{"fields",
                        {{300, "1:2"}, {140, "1"}, {141, "2"}, {290, "1"}},
                        [](const S& s, const std::string&) {
                            EXPECT_EQ(s.name, "1:2");
                            EXPECT_EQ(s.drawing_units, 2.0);
                            EXPECT_TRUE(s.unit_scale);
                        }}});
}

TEST(StyleObjects, MLineTableVisualMLeader) {
    using M = Dravik::MLineStyleObject;
    using El = Dravik::MLineStyleElement;
    // Group 71 divides the record: a 62 before it is the fill colour, a 62 after it is an
    // element's colour. Each 49 after the first starts a new element, so -0.5 takes nothing from
    // the element before it and gets the defaults 256 and BYLAYER.
    RunRecordCases<M>(Dravik::ParseMLineStyleObject,
                      {
                          {"fill colour before 71, elements after",
                           {{2, "DOUBLE"},
                            {62, "3"},
                            {71, "2"},
                            {49, "0.5"},
                            {62, "1"},
                            {6, "DASHED"},
                            {49, "-0.5"}},
                           [](const M& m, const std::string&) {
                               EXPECT_EQ(m.fill_colour, 3);
                               EXPECT_EQ(m.elements, (std::vector<El>{{0.5, 1, "DASHED"},
                                                                      {-0.5, 256, "BYLAYER"}}));
                               EXPECT_EQ(m.start_angle, 90.0);
                           }},
                          {"62 and 6 before the first 49 belong to the first element",
                           {{71, "1"}, {62, "5"}, {6, "HIDDEN"}, {49, "0.25"}},
                           [](const M& m, const std::string&) {
                               EXPECT_EQ(m.elements, (std::vector<El>{{0.25, 5, "HIDDEN"}}));
                               // The 62 came after 71, so it went to the element and the fill
                               // colour keeps its default.
                               EXPECT_EQ(m.fill_colour, 256);
                           }},
                          {"data ending right after 49",
                           {{71, "1"}, {49, "0.5"}},
                           [](const M& m, const std::string& next) {
                               // An element is kept even when no group follows its 49, and at the
                               // end of the data the next type name is empty.
                               EXPECT_EQ(m.elements, (std::vector<El>{{0.5, 256, "BYLAYER"}}));
                               EXPECT_EQ(next, "");
                           }},
                      });

    using T = Dravik::TableStyleObject;
    // Two 280s in a row mean different things: the first is the version, the second the flag that
    // suppresses the title.
    Groups cells = {{2, "Standard"}, {280, "0"}, {280, "1"}};
    // Builds four cell blocks whose values depend on their index, the third being S2, height 3 and
    // lineweight 2, so that a value landing in the wrong cell is noticed.
    for (int c = 0; c < 4; ++c) {
        cells.push_back({7, "S" + std::to_string(c)});
        cells.push_back({140, std::to_string(c + 1)});
        cells.push_back({274, std::to_string(c)});
        cells.push_back({283, "1"});
    }
    RunRecordCases<T>(Dravik::ParseTableStyleObject,
                      {{"cells advance at 283; a fourth block is ignored", cells,
                        [](const T& t, const std::string&) {
                            EXPECT_EQ(t.version, 0);
                            EXPECT_TRUE(t.title_suppressed);
                            // Each 283 belongs to the current cell and then moves on to the next.
                            // If the fourth block were written over the last cell, its style would
                            // read S3 instead of S2.
                            for (int c = 0; c < 3; ++c) {
                                EXPECT_EQ(t.cells[c].text_style, "S" + std::to_string(c));
                                EXPECT_EQ(t.cells[c].text_height, c + 1.0);
                                EXPECT_EQ(t.cells[c].border_lineweights[0], c);
                                // Only the first border lineweight is in the input; the others
                                // keep -1.
                                EXPECT_EQ(t.cells[c].border_lineweights[1], -1);
                                EXPECT_TRUE(t.cells[c].background_enabled);
                            }
                        }},
                       {"cell defaults", {{2, "X"}}, [](const T& t, const std::string&) {
                            const Dravik::TableStyleCell& c = t.cells[1];
                            EXPECT_EQ(c.text_style, "Standard");
                            EXPECT_EQ(c.text_height, 0.18);
                            EXPECT_EQ(c.border_lineweights[5], -1);
                            EXPECT_TRUE(c.border_visible[0]);
                            EXPECT_EQ(t.horizontal_margin, 0.06);
                        }}});

    // The value is 2^32 + 1, and only its low 32 bits are kept, which leaves 1. Binary DXF has no
    // room for it in this code, hence ASCII.
    EXPECT_EQ(ParseAscii(Dravik::ParseVisualStyleObject, {{92, "4294967297"}}).value92, 1);

    const auto mleader = ParseAscii(Dravik::ParseMLeaderStyleObject, {{5, "1A"}, {2, "Standard"}});
    // The input holds only a handle and a name, so this and the following values are the defaults
    // of the record.
    EXPECT_EQ(mleader.content_type, 2);
    EXPECT_EQ(mleader.leader_line_weight, -2);
    EXPECT_EQ(mleader.landing_gap, 0.09);
    EXPECT_EQ(mleader.value272, 9);
    EXPECT_EQ(mleader.value273, 9);
    EXPECT_EQ(mleader.value142, 3.75);

    // Repeated codes are told apart by position: the first 2 is the name and the next goes to
    // later2. Three 40s have fields, and the fourth does not overwrite the third.
    const auto section =
        ParseAscii(Dravik::ParseSectionViewStyleObject,
                   {{2, "A"}, {2, "B"}, {40, "1"}, {40, "2"}, {40, "3"}, {40, "4"}});
    EXPECT_EQ(section.name, "A");
    EXPECT_EQ(section.later2, "B");
    EXPECT_EQ(section.first40, 1.0);
    EXPECT_EQ(section.second40, 2.0);
    EXPECT_EQ(section.third40, 3.0);
}

TEST(RenderObjects, PositionalFields) {
    const auto env = [](Groups g) { return ParseAscii(Dravik::ParseRenderEnvironmentObject, g); };
    const auto five = env({{40, "1"}, {40, "2"}, {40, "3"}, {40, "4"}, {40, "5"}});
    // The four values are copied into a vector because comparing built-in arrays with == would
    // compare addresses. The fifth 40 has no slot and is dropped.
    EXPECT_EQ(std::vector<double>(five.value40, five.value40 + 4),
              (std::vector<double>{1, 2, 3, 4}));
    const auto none = env({});
    EXPECT_EQ(std::vector<double>(none.value40, none.value40 + 4),
              (std::vector<double>{0, 100, 0, 100}));

    using G = Dravik::RenderGlobalObject;
    // The image size comes from the fourth and fifth 90, here 800 and 600; the first is the
    // version and the sixth changes neither dimension. With only three 90s both dimensions keep
    // their defaults.
    RunRecordCases<G>(Dravik::ParseRenderGlobalObject,
                      {{"five 90s give the image size",
                        {{90, "2"}, {90, "1"}, {90, "0"}, {90, "800"}, {90, "600"}, {90, "9"}},
                        [](const G& g, const std::string&) {
                            EXPECT_EQ(g.image_width, 800);
                            EXPECT_EQ(g.image_height, 600);
                            EXPECT_EQ(g.version, 2);
                        }},
                       {"three 90s keep 640 x 480",
                        {{90, "2"}, {90, "1"}, {90, "0"}},
                        [](const G& g, const std::string&) {
                            EXPECT_EQ(g.image_width, 640);
                            EXPECT_EQ(g.image_height, 480);
                        }}});

    const auto light = ParseAscii(Dravik::ParseLightObject, {{5, "2A"}, {1, "Lamp"}});
    // Only a handle and a name were given, so the light's other fields show their defaults.
    EXPECT_EQ(light.light_type, 1);
    EXPECT_TRUE(light.on);
    EXPECT_EQ(light.colour, 7);
    EXPECT_EQ(light.shadow_map_size, 256);
    EXPECT_EQ(light.shadow_softness, 1.0);
    // Code 280 carries an integer but fills a floating-point field. Binary encodings store it as a
    // number rather than text, so the conversion is checked in each encoding.
    for (const auto encoding : dxftest::kAllEncodings) {
        const auto soft =
            *dxftest::ParseGroups(Dravik::ParseLightObject, {{280, "3"}}, encoding).record;
        EXPECT_EQ(soft.shadow_softness, 3.0) << dxftest::EncodingName(encoding);
    }
    const auto sun = ParseAscii(Dravik::ParseSunObject, {});
    EXPECT_EQ(sun.julian_day, 2455198);
    EXPECT_EQ(sun.seconds, 43200);
    const auto mental =
        ParseAscii(Dravik::ParseMentalRayRenderSettingsObject, {{290, "1"}, {290, "0"}});
    // The two 290s are kept apart by position, so the second does not switch off the first.
    EXPECT_TRUE(mental.first290);
    EXPECT_FALSE(mental.later290);
}

TEST(AssocObjects, PositionalFields) {
    using E = Dravik::EvaluationGraphObject;
    // A 91 waits for the next 92: 0 pairs with 5 and 1 with 7. The 6 finds nothing waiting, and
    // the negative 91 does not open a pair, so the 8 is dropped too.
    RunRecordCases<E>(
        Dravik::ParseEvaluationGraphObject,
        {{"pairs; an unpaired 92 is ignored",
          {{91, "0"},
           {92, "5"},
           {92, "6"},
           {91, "1"},
           {92, "7"},
           {91, "-1"},
           {92, "8"},
           {360, "A"}},
          [](const E& e, const std::string&) {
              EXPECT_EQ(e.node_values, (std::vector<Dravik::GraphNodeValue>{{0, 5}, {1, 7}}));
              EXPECT_EQ(e.node_handles, (std::vector<std::uint64_t>{0xA}));
          }},
         {"seven 90s round robin",
          {{90, "1"}, {90, "2"}, {90, "3"}, {90, "4"}, {90, "5"}, {90, "6"}, {90, "7"}},
          [](const E& e, const std::string&) {
              // The 90s go round three fields in turn and the last write stays: 1, 4, 7 to the
              // first, 2, 5 to the second and 3, 6 to the third.
              EXPECT_EQ(e.position1, 7);
              EXPECT_EQ(e.position2, 5);
              EXPECT_EQ(e.position3, 6);
          }}});
    const auto geometry = ParseAscii(Dravik::ParseAssocGeometryDependencyObject,
                                     {{90, "2"}, {90, "0"}, {90, "1"}, {90, "7"}, {90, "8"}});
    // The first three 90s go into the fixed array and the rest are appended to further90 in file
    // order.
    EXPECT_EQ(geometry.value90[0], 2);
    EXPECT_EQ(geometry.value90[2], 1);
    EXPECT_EQ(geometry.further90, (std::vector<std::int32_t>{7, 8}));
    const auto variable =
        ParseAscii(Dravik::ParseAssocVariableObject, {{1, "A"}, {1, "B"}, {1, "C"}, {1, "D"}});
    // Three 1s have fields of their own; the fourth does not replace the third.
    EXPECT_EQ(variable.name, "A");
    EXPECT_EQ(variable.second1, "B");
    EXPECT_EQ(variable.third1, "C");
    const auto action =
        ParseAscii(Dravik::ParseAssocActionObject,
                   {{90, "1"}, {90, "2"}, {90, "3"}, {90, "4"}, {90, "5"}, {360, "1"}, {360, "2"}});
    // The fourth and fifth 90 leave the third slot untouched, whereas every 360 adds a handle to
    // the list.
    EXPECT_EQ(action.value90[2], 3);
    EXPECT_EQ(action.dependency_handles.size(), 2u);
    const auto basic = ParseAscii(Dravik::ParseBasicObject, {{90, "1"}, {90, "3"}, {90, "4"}});
    EXPECT_EQ(basic.first90, 1);
    // The later field keeps the last value, so 4 replaces 3, while the first stays 1.
    EXPECT_EQ(basic.later90, 4);
}

TEST(ImageObjects, DefinitionsAndGeoData) {
    const auto image = ParseAscii(Dravik::ParseImageDefObject, {{1, "photo.png"}});
    EXPECT_EQ(image.pixel_size[0], 1.0);
    EXPECT_EQ(image.pixel_size[1], 1.0);
    EXPECT_TRUE(image.loaded);
    const auto pdf =
        ParseAscii(Dravik::ParsePdfDefinitionObject, {{2, ""}, {2, "Page1"}, {2, "Page2"}});
    // An empty 2 does not count as the page name, so Page1 takes the first place and Page2 the
    // later one.
    EXPECT_EQ(pdf.page_name, "Page1");
    EXPECT_EQ(pdf.later2, "Page2");
    const auto geo = ParseAscii(Dravik::ParseGeoDataObject, {{40, "2.0"}, {40, "3.0"}});
    // The second 40 does not overwrite the first scale, and the version was not given, so it is
    // the default.
    EXPECT_EQ(geo.horizontal_unit_scale, 2.0);
    EXPECT_EQ(geo.version, 2);
    EXPECT_EQ(ParseAscii(Dravik::ParseRasterVariablesObject, {}).frame_display, 1);
    EXPECT_EQ(ParseAscii(Dravik::ParseRasterVariablesObject, {}).quality, 1);
    EXPECT_EQ(ParseAscii(Dravik::ParseWipeoutVariablesObject, {}).frame_display, 1);
}

}  // namespace

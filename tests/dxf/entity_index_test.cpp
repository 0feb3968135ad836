/*
 * Checks the index that BuildIndex makes over the ENTITIES section: which records become entries,
 * what type id, layer, handle, owner, colour and flags they get, and where their byte ranges end.
 * Drawings are written as lists of code and value pairs and encoded in ASCII and binary formats,
 * so one expectation serves for all of them. Later tests cover the section scan beneath the index:
 * unusual section orders, files cut inside a section, text that imitates a section end, and a time
 * bound. The sample records and kExpected must be changed together, since tests match them by
 * position.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "dravik/reader.hpp"
#include "voskel_test/dxf_writer.hpp"

namespace {

using dxf_writer::Format;
using dxf_writer::GroupList;

// The twelve lists give eleven entries: the INSERT list yields two, INSERT and ATTRIB, while the
// stray VERTEX and the nameless record yield none. Tests refer to entries by number, for example 4
// for the POLYLINE and 7 for ACME_WIDGET, so a new record belongs at the end unless those numbers
// are changed too.
std::vector<GroupList> SampleEntities() {
    return {
        {{0, "LINE"},
         {5, "1A"},
         {330, "1F"},
         {8, "Cut"},
         {62, "1"},
         {70, "0"},
         {10, "0"},
         {20, "0"},
         {11, "10"},
         {21, "0"}},
        {{0, "ARC"},
         {5, "2B"},
         {8, "Mark"},
         {62, "-3"},
         {10, "1"},
         {20, "2"},
         {40, "5"},
         {50, "0"},
         {51, "90"}},
        {{0, "CIRCLE"}, {5, "2C"}, {8, "Cut"}, {62, "256"}, {10, "4"}, {20, "4"}, {40, "1.5"}},
        {{0, "LWPOLYLINE"},
         {5, "3"},
         {8, "Cut"},
         {90, "3"},
         {70, "1"},
         {10, "0"},
         {20, "0"},
         {10, "1"},
         {20, "0"},
         {42, "0.5"},
         {10, "1"},
         {20, "1"}},
        // A POLYLINE with its vertices and SEQEND is one entry, keeping its own attributes.
        {{0, "POLYLINE"}, {5, "10"},     {8, "P"},      {66, "1"},    {70, "1"},
         {0, "VERTEX"},   {5, "11"},     {8, "Other"},  {10, "0"},    {20, "0"},
         {70, "32"},      {62, "5"},     {0, "VERTEX"}, {5, "12"},    {10, "1"},
         {20, "1"},       {0, "SEQEND"}, {5, "13"},     {8, "Other"}, {330, "10"}},
        // INSERT and ATTRIB are entries of their own; the SEQEND after them is none.
        {{0, "INSERT"},
         {5, "20"},
         {2, "BLK"},
         {66, "1"},
         {0, "ATTRIB"},
         {5, "21"},
         {8, "Att"},
         {1, "text"},
         {0, "SEQEND"},
         {5, "22"}},
        {{0, "ACME_WIDGET"}, {5, "30"}, {8, "Cut"}, {310, "00FF"}, {290, "1"}, {160, "-5"}},
        {{0, "3DLINE"}, {5, "31"}},
        {{0, "MINSERT"}, {5, "32"}},
        // A stray VERTEX and a record without a type name make no entries.
        {{0, "VERTEX"}, {5, "40"}, {8, "Stray"}},
        {{0, ""}, {5, "41"}, {8, "Nameless"}},
        {{0, "LINE"}, {10, "1"}, {11, "2"}},
    };
}

// What one entry must hold. A record without the group gets a default: layer "0", handle 0, owner
// 0, colour -1 and flags 0.
struct Expected {
    std::uint16_t type_id;
    std::string layer;
    // Compared as text through PoolString, because the entry itself holds only an id into the
    // string pool.
    std::uint64_t handle;
    std::uint64_t owner;
    // Signed, since group 62 may be negative: the ARC's -3 is kept as it stands.
    std::int16_t colour;
    // Taken from group 70 of the entity itself. The POLYLINE keeps its 1 although its first VERTEX
    // carries 32.
    std::uint16_t flags;
    // The name as written in the file, which the type id alone cannot give back: LINE and 3DLINE
    // share id 1.
    std::string type_name;
};

// In file order. An unknown type's id is 1000 plus the place of its name in the string pool, so
// ACME_WIDGET's 1006 means pool entry 6. Layer names live in the same pool, so a new layer in an
// earlier record may shift that number.
const std::vector<Expected> kExpected = {
    {1, "Cut", 0x1A, 0x1F, 1, 0, "LINE"},   {3, "Mark", 0x2B, 0, -3, 0, "ARC"},
    {2, "Cut", 0x2C, 0, 256, 0, "CIRCLE"},  {6, "Cut", 0x3, 0, -1, 1, "LWPOLYLINE"},
    {5, "P", 0x10, 0, -1, 1, "POLYLINE"},   {106, "0", 0x20, 0, -1, 0, "INSERT"},
    {107, "Att", 0x21, 0, -1, 0, "ATTRIB"}, {1006, "Cut", 0x30, 0, -1, 0, "ACME_WIDGET"},
    {1, "0", 0x31, 0, -1, 0, "3DLINE"},     {106, "0", 0x32, 0, -1, 0, "MINSERT"},
    {1, "0", 0, 0, -1, 0, "LINE"},
};

// A comparable form of a group: its code and its value by the kind of the code.
std::string Typed(const Dravik::Tokenizer& t, const Dravik::Token& token) {
    std::string out = std::to_string(token.code) + "=";
    // The value getters take no token: they read the group the tokenizer returned last. This must
    // therefore run before the next call of Next.
    switch (Dravik::GroupValueType(token.code)) {
        case Dravik::ValueType::String:
            return out + std::string(token.value);
        case Dravik::ValueType::Double:
            // Six decimals are printed, so "1" from ASCII and 1.0 from binary both become
            // 1.000000. Differences beyond the sixth decimal do not show.
            return out + std::to_string(t.ValueAsDouble());
        case Dravik::ValueType::Int16:
        case Dravik::ValueType::Int32:
        case Dravik::ValueType::Int64:
            // The three integer widths share one getter, so twins agree whatever number of bytes
            // the binary form uses.
            return out + std::to_string(t.ValueAsInt64());
        case Dravik::ValueType::Bool:
            // Reduced to 0 or 1, so any non-zero value counts as true.
            return out + std::to_string(t.ValueAsInt64() != 0);
        case Dravik::ValueType::BinaryChunk:
            // ASCII files carry binary chunks as hex text and binary files as raw bytes. Decoding
            // the hex makes "00FF" equal to the two bytes 00 and FF.
            return out +
                   (t.IsBinary() ? std::string(token.value) : dxf_writer::HexToBytes(token.value));
    }
    // Reached only by a value type outside the cases above.
    return out;
}

// Lists the groups from just after the entity's own group 0 up to and including the group 0 that
// ends its range.
std::vector<std::string> EntityGroups(const Dravik::Reader& reader, std::uint64_t index) {
    Dravik::Tokenizer t = reader.OpenEntity(index);
    std::vector<std::string> groups;
    Dravik::Token token;
    while (t.Next(token)) groups.push_back(Typed(t, token));
    return groups;
}

class EntityIndexTest : public ::testing::Test {
  protected:
    // Encodes and opens in one step. No header or index is loaded yet, so each test chooses when
    // to call LoadHeader or BuildIndex.
    Dravik::Reader Open(const GroupList& groups, Format format) {
        return Dravik::Reader::OpenMemory(dxf_writer::EncodeFile(groups, format));
    }
};

TEST_F(EntityIndexTest, BinaryAndAsciiTwinsGiveTheSameIndex) {
    const GroupList drawing = dxf_writer::MakeDrawing(SampleEntities());
    std::vector<std::vector<std::string>> reference;
    for (const Format format : dxf_writer::kAllFormats) {
        SCOPED_TRACE(dxf_writer::FormatName(format));
        Dravik::Reader reader = Open(drawing, format);
        ASSERT_TRUE(reader.BuildIndex());
        // An ASSERT, because the loop below uses the same number to index kExpected.
        ASSERT_EQ(reader.EntityCount(), kExpected.size());
        std::vector<std::vector<std::string>> groups;
        for (std::uint64_t i = 0; i < reader.EntityCount(); ++i) {
            SCOPED_TRACE(i);
            const Dravik::EntityIndexEntry e = reader.GetIndexEntry(i);
            EXPECT_EQ(e.type_id, kExpected[i].type_id);
            EXPECT_EQ(reader.PoolString(e.layer_id), kExpected[i].layer);
            EXPECT_EQ(e.handle, kExpected[i].handle);
            EXPECT_EQ(e.owner_handle, kExpected[i].owner);
            EXPECT_EQ(e.colour, kExpected[i].colour);
            EXPECT_EQ(e.flags, kExpected[i].flags);
            EXPECT_EQ(reader.EntityTypeName(i), kExpected[i].type_name);
            // The entry starts at its own group 0.
            Dravik::Tokenizer at(reader.Data() + e.offset, reader.Data() + e.offset + e.length,
                                 reader.IsBinary() ? 1 : 0, reader.CodeWidth());
            // Reads the entry's bytes with a tokenizer of its own, which needs to be told whether
            // they are binary and how wide the group codes are.
            Dravik::Token first;
            ASSERT_TRUE(at.Next(first));
            EXPECT_EQ(first.code, 0);
            groups.push_back(EntityGroups(reader, i));
        }
        EXPECT_EQ(reader.PoolString(1006 - 1000), "ACME_WIDGET");
        // The first format in the list supplies the reference, and later ones are compared with it
        // group by group.
        if (reference.empty()) {
            reference = groups;
        } else {
            EXPECT_EQ(groups, reference);
        }
    }
    // The POLYLINE's range runs through its vertices to the group 0 after its SEQEND, and the
    // last entity's range ends with the closing ENDSEC.
    const std::vector<std::string> polyline = reference[4];
    // The first group is the handle because OpenEntity has already passed the "0 POLYLINE" group.
    EXPECT_EQ(polyline.front(), "5=10");
    EXPECT_EQ(polyline.back(), "0=INSERT");
    EXPECT_EQ(std::count(polyline.begin(), polyline.end(), "0=VERTEX"), 2);
    // ATTRIB ends at the SEQEND that follows it, though that SEQEND makes no entry of its own.
    EXPECT_EQ(reference[6].back(), "0=SEQEND");
    EXPECT_EQ(reference.back().back(), "0=ENDSEC");
    EXPECT_EQ(reference[10].front(), "10=1.000000");
}

TEST_F(EntityIndexTest, QueriesByTypeName) {
    Dravik::Reader reader = Open(dxf_writer::MakeDrawing(SampleEntities()), Format::AsciiCrLf);
    ASSERT_TRUE(reader.BuildIndex());
    using V = std::vector<std::uint64_t>;
    // The lookup goes by type id, so either alias returns both: entries 0 and 10 are LINE and
    // entry 8 is 3DLINE.
    EXPECT_EQ(reader.GetEntitiesByType("LINE"), (V{0, 8, 10}));
    EXPECT_EQ(reader.GetEntitiesByType("3DLINE"), (V{0, 8, 10}));
    EXPECT_EQ(reader.GetEntitiesByType("INSERT"), (V{5, 9}));
    EXPECT_EQ(reader.GetEntitiesByType("MINSERT"), (V{5, 9}));
    EXPECT_EQ(reader.GetEntitiesByType("ATTRIB"), (V{6}));
    EXPECT_EQ(reader.GetEntitiesByType("ACME_WIDGET"), (V{7}));
    EXPECT_TRUE(reader.GetEntitiesByType("VERTEX").empty());
    EXPECT_TRUE(reader.GetEntitiesByType("SEQEND").empty());
    // Names are case-sensitive. Lower case, an empty name, and names without entries all give an
    // empty list instead of an error.
    EXPECT_TRUE(reader.GetEntitiesByType("line").empty());
    EXPECT_TRUE(reader.GetEntitiesByType("").empty());
    EXPECT_TRUE(reader.GetEntitiesByType("NOT_THERE").empty());
    EXPECT_TRUE(reader.GetEntitiesByType("SPLINE").empty());

    // The tokenizer of an entity stands right after its own group 0.
    Dravik::Tokenizer t = reader.OpenEntity(4);
    EXPECT_EQ(t.NextEntityName(), "VERTEX");
    EXPECT_EQ(t.NextEntityName(), "VERTEX");
    EXPECT_EQ(t.NextEntityName(), "SEQEND");
    // INSERT is the group 0 that closes the POLYLINE's range. It is still returned, and only the
    // call after it finds nothing and gives an empty name.
    EXPECT_EQ(t.NextEntityName(), "INSERT");
    EXPECT_EQ(t.NextEntityName(), "");

    // The entry count is the first invalid index. 2^40 has all of its low 32 bits clear, so
    // cutting it to 32 bits would turn it into the valid index 0.
    for (const std::uint64_t bad : {reader.EntityCount(), std::uint64_t{1} << 40}) {
        try {
            reader.OpenEntity(bad);
            ADD_FAILURE() << "no error";
        } catch (const Dravik::Exception& e) {
            EXPECT_EQ(e.Code(), Dravik::ErrorCode::IndexOutOfRange);
            EXPECT_STREQ(e.what(), "Entity index out of range");
        }
        EXPECT_THROW(reader.GetIndexEntry(bad), Dravik::Exception);
    }
}

TEST_F(EntityIndexTest, UnknownNamesWithoutDynamicIds) {
    Dravik::Reader reader = Open(dxf_writer::MakeDrawing(SampleEntities()), Format::Binary1);
    Dravik::IndexOptions options;
    // With no dynamic ids to hand out, an unknown type still gets an entry, so later entries keep
    // their numbers, but it cannot be found by its name.
    options.dynamic_type_ids = 0;
    ASSERT_TRUE(reader.BuildIndex(options));
    EXPECT_EQ(reader.GetIndexEntry(7).type_id, Dravik::kNoTypeId);
    EXPECT_TRUE(reader.GetEntitiesByType("ACME_WIDGET").empty());
    EXPECT_EQ(reader.GetEntitiesByType("LINE").size(), 3u);
    // A second BuildIndex does no work and ignores its options.
    ASSERT_TRUE(reader.BuildIndex());
    EXPECT_TRUE(reader.GetEntitiesByType("ACME_WIDGET").empty());
    EXPECT_EQ(reader.EntityCount(), kExpected.size());
}

TEST_F(EntityIndexTest, NothingIsIndexedBeforeBuildIndex) {
    Dravik::Reader reader = Open(dxf_writer::MakeDrawing(SampleEntities()), Format::AsciiLf);
    EXPECT_EQ(reader.EntityCount(), 0u);
    EXPECT_TRUE(reader.GetLayers().empty());
    EXPECT_TRUE(reader.GetEntitiesByType("LINE").empty());
    // LoadHeader may be called twice and succeeds both times. It leaves the index empty, and a
    // later BuildIndex still does its full work.
    ASSERT_TRUE(reader.LoadHeader());
    ASSERT_TRUE(reader.LoadHeader());
    EXPECT_EQ(reader.EntityCount(), 0u);
    EXPECT_TRUE(reader.GetEntitiesByType("LINE").empty());
    ASSERT_TRUE(reader.BuildIndex());
    EXPECT_EQ(reader.EntityCount(), kExpected.size());
}

TEST_F(EntityIndexTest, SectionScanRules) {
    struct Case {
        std::string name;
        GroupList groups;
        std::vector<std::string> types;  // indexed entity types, in order
    };
    // An entity in an unfinished ENTITIES section is dropped when a new section of that name
    // opens, so the nested case yields ARC without LINE. A closed section is replaced in the same
    // way, not extended.
    const std::vector<Case> cases = {
        {"no ENTITIES section",
         {{0, "SECTION"}, {2, "HEADER"}, {9, "$X"}, {1, "y"}, {0, "ENDSEC"}, {0, "EOF"}},
         {}},
        {"SECTION without its name group starts nothing",
         {{0, "SECTION"}, {8, "ENTITIES"}, {0, "LINE"}, {0, "ENDSEC"}, {0, "EOF"}},
         {}},
        {"SECTION inside a section starts a new one",
         {{0, "SECTION"},
          {2, "ENTITIES"},
          {0, "LINE"},
          {0, "SECTION"},
          {2, "ENTITIES"},
          {0, "ARC"},
          {0, "ENDSEC"},
          {0, "EOF"}},
         {"ARC"}},
        {"a later section of the same name replaces an earlier one",
         {{0, "SECTION"},
          {2, "ENTITIES"},
          {0, "LINE"},
          {0, "ENDSEC"},
          {0, "SECTION"},
          {2, "ENTITIES"},
          {0, "CIRCLE"},
          {0, "ARC"},
          {0, "ENDSEC"},
          {0, "EOF"}},
         {"CIRCLE", "ARC"}},
        {"ENDSEC outside a section and unknown sections are ignored",
         {{0, "SECTION"},
          {2, "THUMBNAILIMAGE"},
          {90, "0"},
          {0, "ENDSEC"},
          {0, "ENDSEC"},
          {0, "SECTION"},
          {2, "ENTITIES"},
          {0, "POINT"},
          {0, "ENDSEC"},
          {0, "EOF"}},
         {"POINT"}},
        {"no EOF after a complete section",
         {{0, "SECTION"}, {2, "ENTITIES"}, {0, "TEXT"}, {0, "ENDSEC"}},
         {"TEXT"}},
    };
    for (const Case& c : cases) {
        for (const Format format : dxf_writer::kAllFormats) {
            SCOPED_TRACE(c.name + " / " + dxf_writer::FormatName(format));
            Dravik::Reader reader = Open(c.groups, format);
            // These ASSERTs leave the whole test, so after a failure the remaining cases and
            // formats are not run.
            ASSERT_TRUE(reader.BuildIndex());
            ASSERT_EQ(reader.EntityCount(), c.types.size());
            for (std::size_t i = 0; i < c.types.size(); ++i) {
                // Compares type ids, so an alias of the expected type would pass as well.
                EXPECT_EQ(reader.GetIndexEntry(i).type_id, Dravik::BuiltinTypeId(c.types[i]));
            }
        }
    }
}

// A file cut anywhere inside a section is reported as truncated, never read as a complete
// file with fewer entities.
TEST_F(EntityIndexTest, FileCutInsideASectionIsTruncated) {
    const std::vector<GroupList> entities = SampleEntities();
    const GroupList drawing = dxf_writer::MakeDrawing(entities);
    // The drawing ends with the ENTITIES section's ENDSEC and then EOF.
    const GroupList up_to_start(
        drawing.begin(), drawing.end() - 2 - [&] {
            std::size_t n = 0;
            for (const GroupList& e : entities) n += e.size();
            return n;
        }());
    const GroupList up_to_end(drawing.begin(), drawing.end() - 1);
    for (const Format format : dxf_writer::kAllFormats) {
        SCOPED_TRACE(dxf_writer::FormatName(format));
        // The encoded sizes of the two shorter lists serve as byte offsets into the full file.
        // This relies on EncodeFile writing a group the same way whatever follows it.
        const std::string bytes = dxf_writer::EncodeFile(drawing, format);
        const std::size_t start = dxf_writer::EncodeFile(up_to_start, format).size();
        const std::size_t end = dxf_writer::EncodeFile(up_to_end, format).size();
        // A cut that keeps the whole ENDSEC value leaves a complete section.
        const std::size_t eol = format == Format::AsciiCrLf ? 2 : 1;
        // In ASCII the last line may lack its line end, so the section is already complete that
        // many bytes earlier. In binary the whole encoded value is needed.
        const std::size_t complete = dxf_writer::IsBinary(format) ? end : end - eol;
        // The test compares before it decrements, so the body sees each cut from complete - 1 down
        // to start, both included.
        for (std::size_t cut = complete; cut-- > start;) {
            Dravik::Reader reader = Dravik::Reader::OpenMemory(bytes.substr(0, cut));
            try {
                reader.BuildIndex();
                ADD_FAILURE() << "cut at " << cut << " of " << bytes.size() << " read as "
                              << reader.EntityCount() << " entities";
            } catch (const Dravik::Exception& e) {
                // Only the error code is compared, because the message depends on where the cut
                // falls.
                EXPECT_EQ(e.Code(), Dravik::ErrorCode::TruncatedData) << cut << "\n" << e.what();
            }
        }
        // One byte more than the longest failing cut is enough: all the entities are indexed
        // although EOF is gone.
        Dravik::Reader whole = Dravik::Reader::OpenMemory(bytes.substr(0, complete));
        EXPECT_TRUE(whole.BuildIndex());
        EXPECT_EQ(whole.EntityCount(), kExpected.size());
    }
    // At a group boundary the message names the open section.
    Dravik::Reader reader =
        Open({{0, "SECTION"}, {2, "ENTITIES"}, {0, "LINE"}, {11, "1"}}, Format::AsciiLf);
    try {
        // LoadHeader alone reports the open section, so the check does not wait for BuildIndex.
        reader.LoadHeader();
        FAIL() << "no error";
    } catch (const Dravik::Exception& e) {
        EXPECT_EQ(e.Code(), Dravik::ErrorCode::TruncatedData);
        const std::string text = e.what();
        EXPECT_EQ(
            text.rfind("Truncated file: section ENTITIES not closed\n\nPossible causes:\n", 0), 0u)
            << text;
        EXPECT_NE(text.find("\nSuggestions:\n  \xE2\x80\xA2 "), std::string::npos);
    }
}

TEST_F(EntityIndexTest, TokenizerErrorsReachTheCallerUnwrapped) {
    Dravik::Reader reader =
        Dravik::Reader::OpenMemory("0\nSECTION\n2\nENTITIES\n0\nLINE\nabc\n1\n0\nENDSEC\n0\nEOF\n");
    try {
        reader.BuildIndex();
        FAIL() << "no error";
    } catch (const Dravik::Exception& e) {
        EXPECT_EQ(e.Code(), Dravik::ErrorCode::ParseError);
        EXPECT_EQ(std::string(e.what()).rfind("DXF parse error at line 7, column 1:\n", 0), 0u)
            << e.what();
    }
    // The LINE before the bad code was complete enough to start an entry, yet a failed build
    // leaves the index empty.
    EXPECT_EQ(reader.EntityCount(), 0u);
}

TEST(BuiltinTypeIdTest, Table) {
    // Aliases share an id, as MINSERT does with INSERT. XLINE has its own, so names are matched
    // whole and not by their ending. SEQEND has none, like lower-case and empty names.
    const std::vector<std::pair<std::string, std::uint16_t>> cases = {
        {"LINE", 1},
        {"3DLINE", 1},
        {"XLINE", 13},
        {"ELLIPSE", 100},
        {"ARC_DIMENSION", 116},
        {"MINSERT", 106},
        {"MULTILEADER", 105},
        {"MLEADER", 105},
        {"3DFACE", 200},
        {"BODY", 205},
        {"ACAD_TABLE", 300},
        {"CAMERA", 308},
        {"line", Dravik::kNoTypeId},
        {"", Dravik::kNoTypeId},
        {"SEQEND", Dravik::kNoTypeId}};
    for (const auto& [name, id] : cases) EXPECT_EQ(Dravik::BuiltinTypeId(name), id) << name;
}

}  // namespace

namespace {

TEST(ReaderQueries, VersionUnitsAndTypeNames) {
    const GroupList drawing = {
        {0, "SECTION"}, {2, "HEADER"}, {9, "$ACADVER"}, {1, "AC1015"},      {9, "$INSUNITS"},
        {70, "4"},      {0, "ENDSEC"}, {0, "SECTION"},  {2, "ENTITIES"},    {0, "3DLINE"},
        {11, "1"},      {0, "LINE"},   {11, "2"},       {0, "MULTILEADER"}, {0, "MLEADER"},
        {0, "MINSERT"}, {0, "ENDSEC"}, {0, "EOF"}};
    for (const Format format : dxf_writer::kAllFormats) {
        SCOPED_TRACE(dxf_writer::FormatName(format));
        Dravik::Reader reader = Dravik::Reader::OpenMemory(dxf_writer::EncodeFile(drawing, format));
        // Version may be asked for before anything is loaded and then gives an empty string
        // instead of an error.
        EXPECT_EQ(reader.Version(), "");  // nothing before LoadHeader
        // BuildIndex alone is enough to make the header variables available; no separate
        // LoadHeader call is needed.
        reader.BuildIndex();
        EXPECT_EQ(reader.Version(), "AC1015");
        EXPECT_EQ(reader.InsertionUnits(), 4);
        EXPECT_FALSE(reader.HeaderVariable("$MEASUREMENT").has_value());
        ASSERT_EQ(reader.EntityCount(), 5u);
        const char* names[] = {"3DLINE", "LINE", "MULTILEADER", "MLEADER", "MINSERT"};
        // Names come back as the file spells them, even for aliases: entries 0 and 1 share a type
        // id but are still told apart here.
        for (std::uint64_t i = 0; i < 5; ++i) EXPECT_EQ(reader.EntityTypeName(i), names[i]);
        EXPECT_EQ(reader.GetIndexEntry(0).type_id, reader.GetIndexEntry(1).type_id);
        EXPECT_THROW((void)reader.EntityTypeName(5), Dravik::Exception);
    }
    // A file without a HEADER section falls back to an empty version and unit 0.
    Dravik::Reader bare = Dravik::Reader::OpenMemory(dxf_writer::EncodeFile(
        {{0, "SECTION"}, {2, "ENTITIES"}, {0, "ENDSEC"}, {0, "EOF"}}, Format::AsciiLf));
    bare.BuildIndex();
    EXPECT_EQ(bare.Version(), "");
    EXPECT_EQ(bare.InsertionUnits(), 0);
}

}  // namespace

namespace {

// The section scan finds the end of an ASCII ENTITIES section by a byte search; text that
// looks like a section end, or lines padded with blanks, must not change what is indexed.
TEST(SectionScanSearch, TextThatLooksLikeASectionEnd) {
    // As ASCII lines, the second and third groups of TEXT read 7, 0, 1, ENDSEC: a "0" that is a
    // value, then ENDSEC as the text of group 1. Only a 0 in a code's place directly before ENDSEC
    // closes the section, so all three entities must survive.
    const GroupList drawing = {{0, "SECTION"}, {2, "ENTITIES"}, {0, "TEXT"},       {1, "ENDSEC"},
                               {7, "0"},       {1, "ENDSEC"},   {0, "MTEXT"},      {3, "SECTION"},
                               {1, "0"},       {0, "LINE"},     {11, "1"},         {0, "ENDSEC"},
                               {0, "SECTION"}, {2, "OBJECTS"},  {0, "DICTIONARY"}, {5, "C"},
                               {0, "ENDSEC"},  {0, "EOF"}};
    for (const Format format : dxf_writer::kAllFormats) {
        SCOPED_TRACE(dxf_writer::FormatName(format));
        std::string bytes = dxf_writer::EncodeFile(drawing, format);
        Dravik::Reader reader = Dravik::Reader::OpenMemory(bytes);
        reader.BuildIndex();
        ASSERT_EQ(reader.EntityCount(), 3u);
        EXPECT_EQ(reader.EntityTypeName(2), "LINE");
        // The section after ENTITIES is found as well, so the search stopped at the true end and
        // left the scan in step with the groups.
        EXPECT_EQ(reader.GetObjects().stored, 1u);
    }
    // Blank-padded code and value lines still end the section.
    Dravik::Reader padded = Dravik::Reader::OpenMemory(
        "  0\nSECTION\n  2\nENTITIES\n  0\nLINE\n 11\n1\n  0  \nENDSEC \n  0\nEOF\n");
    padded.BuildIndex();
    EXPECT_EQ(padded.EntityCount(), 1u);
    // A parse error deep in the section names its line in the file.
    Dravik::Reader bad = Dravik::Reader::OpenMemory(
        "0\nSECTION\n2\nHEADER\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n0\nLINE\n11\n1\n0\nLINE\n"
        "x1\n1\n0\nENDSEC\n0\nEOF\n");
    try {
        bad.BuildIndex();
        ADD_FAILURE() << "no error";
    } catch (const Dravik::Exception& e) {
        EXPECT_EQ(std::string(e.what()).rfind("DXF parse error at line 17, column 1:\n", 0), 0u)
            << e.what();
    }
}

}  // namespace

namespace {

// One long line repeating the section-end word must not make the section-end search walk it
// again for every occurrence.
TEST(SectionScanSearch, LongLineOfEndWordsStaysLinear) {
    std::string text = "0\nSECTION\n2\nENTITIES\n0\nTEXT\n1\n";
    // Makes a single value line of 2.4 million bytes. Walking back to its start for each of the
    // 400,000 matches would take about 480 thousand million steps.
    for (int i = 0; i < 400'000; ++i) text += "ENDSEC";
    text += "\n0\nENDSEC\n0\nEOF\n";
    // The measured time covers opening as well as indexing, but not the building of the text.
    const auto start = std::chrono::steady_clock::now();
    Dravik::Reader reader = Dravik::Reader::OpenMemory(std::move(text));
    reader.BuildIndex();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The words inside the line must not end the section early, so the one TEXT is still indexed.
    EXPECT_EQ(reader.EntityCount(), 1u);
    EXPECT_LT(seconds, 5.0);  // quadratic walking takes minutes here
}

}  // namespace

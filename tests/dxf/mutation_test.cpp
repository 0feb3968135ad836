// Mutation smoke test: damaged copies of the fixture files (bytes flipped, inserted, deleted,
// the file cut short) go through the whole reader: open, index, and open and decode every
// entity. Whatever the damage, the outcome is a clean result or a Dravik::Exception; crashes,
// out-of-bounds reads and undefined behaviour are left for the sanitizers to catch.

#include <gtest/gtest.h>

#include <cstdint>
#include <exception>
#include <random>
#include <string>
#include <vector>

#include "dravik/curve_parsers.hpp"
#include "dravik/error.hpp"
#include "dravik/hatch_entity.hpp"
#include "dravik/insert_face_entities.hpp"
#include "dravik/mleader_entity.hpp"
#include "dravik/object_store.hpp"
#include "dravik/other_entities.hpp"
#include "dravik/polyline_parsers.hpp"
#include "dravik/reader.hpp"
#include "dravik/text_entities.hpp"
#include "support/block_fixtures.hpp"
#include "support/curve_fixtures.hpp"

namespace {

using dxftest::Encoding;

// Number of damaged copies per RunMutants call. Each test calls it once per encoding, so a higher
// number lengthens every test by that factor times the number of encodings.
constexpr int kMutantsPerFixture = 500;

// Bytes that mean something to the tokenizer: NUL, line ends, SUB, the code escape, signs,
// digits and a hexadecimal letter.
constexpr unsigned char kInterestingBytes[] = {0,   '\n', '\r', 0x1A, 0xFF, '-', '+',
                                               '0', '9',  'F',  ' ',  '.',  'e', 0x80};

// Applies one to three random edits to its own copy of the bytes, so the caller's original stays
// intact for the next mutant. The generator comes by reference and moves on with every draw, which
// makes each call produce different damage. The result may be empty.
std::string Mutate(std::string bytes, std::mt19937& rng) {
    // Draws an index from 0 to bound - 1. A bound of 0 gives 0; without that case the unsigned
    // subtraction would wrap round to the largest std::size_t.
    auto pick = [&](std::size_t bound) {
        return std::uniform_int_distribution<std::size_t>(0, bound == 0 ? 0 : bound - 1)(rng);
    };
    // pick(3) yields 0, 1 or 2, hence one to three edits.
    const int edits = 1 + static_cast<int>(pick(3));
    // An earlier cut or deletion can leave nothing. The loop then stops, because the cases below
    // index into the string and need at least one byte.
    for (int e = 0; e < edits && !bytes.empty(); ++e) {
        switch (pick(6)) {
            case 0:  // flip bits of one byte
                // The mask runs from 1 to 255 and is never 0, so this edit is certain to change
                // the byte.
                bytes[pick(bytes.size())] ^= static_cast<char>(1 + pick(255));
                break;
            case 1:  // overwrite a byte with one the tokenizer cares about
                // The chosen byte may equal the one already there, in which case this edit changes
                // nothing.
                bytes[pick(bytes.size())] =
                    static_cast<char>(kInterestingBytes[pick(sizeof kInterestingBytes)]);
                break;
            case 2: {  // insert a few random bytes
                // One to eight NUL bytes set the length first; the loop below then replaces each
                // with a random value from 0 to 255.
                std::string inserted(1 + pick(8), '\0');
                for (char& c : inserted) c = static_cast<char>(pick(256));
                // The bound is size() + 1 because the position just past the last byte is valid
                // for an insertion and appends there.
                bytes.insert(pick(bytes.size() + 1), inserted);
                break;
            }
            case 3: {  // delete a short span
                const std::size_t at = pick(bytes.size());
                // erase() stops at the end of the string, so no clamping is needed: with 10 bytes,
                // a position of 8 and a length of 5, the last two bytes go.
                bytes.erase(at, 1 + pick(8));
                break;
            }
            case 4:  // cut the file short
                // The new length is 0 to size() - 1, so at least one byte is lost, and a length of
                // 0 ends the edit loop.
                bytes.resize(pick(bytes.size()));
                break;
            default: {  // duplicate a span, which repeats or splits groups
                const std::size_t at = pick(bytes.size());
                // The span is copied out before the insertion, since the insertion point may lie
                // inside the span itself. substr() shortens a length that runs past the end, so 1
                // to 16 bytes are repeated.
                const std::string span = bytes.substr(at, 1 + pick(16));
                bytes.insert(pick(bytes.size() + 1), span);
                break;
            }
        }
    }
    return bytes;
}

// Only the two permitted results have a value here. Any other exception is not an outcome: it
// leaves ReadMutant and is reported by RunMutants.
enum class Outcome { Clean, ReaderError };

// Opens `bytes` from memory, indexes them, reads the layers and `decode`s the entities; a
// Dravik::Exception from any step is the reader-error outcome.
template <class Decode>
Outcome ReadMutant(const std::string& bytes, Decode decode) {
    // The whole life of the reader lies inside the try block, so an exception from opening,
    // indexing, the layer query or the decoder is treated alike. The caller's `bytes` outlive the
    // reader.
    try {
        Dravik::Reader reader = Dravik::Reader::OpenMemory(bytes);
        // The index is built before the layers are asked for and before `decode` looks entities up
        // by type or number; keep this order when adding steps.
        reader.BuildIndex();
        (void)reader.GetLayers();
        (void)decode(reader);
        // The count returned by `decode` is dropped on purpose. Damage may remove or rename
        // entities, so a mutant has no expected number of records, only the demand that reading
        // ends properly.
        return Outcome::Clean;
    } catch (const Dravik::Exception&) {
        // Only the library's own exception type is caught. Something like std::length_error from
        // an absurd count passes through and becomes a test failure in RunMutants.
        return Outcome::ReaderError;
    }
}

// Has the signature of ReadFunction, so RunMutants can take it as a plain function pointer, and
// the test can use the same path to check the undamaged file.
Outcome ReadEverything(const std::string& bytes) {
    return ReadMutant(bytes,
                      [](const Dravik::Reader& reader) { return dxftest::DecodeCurves(reader); });
}

using ReadFunction = Outcome (*)(const std::string&);

// Reads kMutantsPerFixture damaged copies of `original` with `read`: each must give a clean
// result or a Dravik::Exception. Both outcomes must occur, or the mutations are too weak (or
// too strong) to test.
void RunMutants(const std::string& original, Encoding encoding, std::mt19937& rng,
                ReadFunction read) {
    // A mutant that ends in a foreign exception is counted in neither total, so the two need not
    // add up to kMutantsPerFixture.
    int clean = 0;
    int errors = 0;
    for (int i = 0; i < kMutantsPerFixture; ++i) {
        // Damage always starts from the original, not from the previous mutant. Otherwise the
        // edits would pile up and late mutants would hardly resemble a DXF file.
        const std::string mutant = Mutate(original, rng);
        // The try block sits inside the loop, so one bad mutant is recorded and the remaining ones
        // still run.
        try {
            (read(mutant) == Outcome::Clean ? clean : errors) += 1;
        } catch (const std::exception& e) {
            // The index identifies the mutant only together with the seed and the encoding: the
            // generator is shared, so to rebuild mutant `i` all earlier draws have to be replayed.
            ADD_FAILURE() << dxftest::EncodingName(encoding) << " mutant " << i
                          << ": exception other than Dravik::Exception: " << e.what();
        } catch (...) {
            ADD_FAILURE() << dxftest::EncodingName(encoding) << " mutant " << i
                          << ": non-standard exception";
        }
    }
    EXPECT_GT(clean, 0) << dxftest::EncodingName(encoding);
    EXPECT_GT(errors, 0) << dxftest::EncodingName(encoding);
}

// Runs the curve entity fixtures through the mutation loop in each encoding.
TEST(ReaderMutation, DamagedFilesGiveAResultOrAReaderError) {
    // A fixed seed makes a failure repeatable. One generator serves all encodings, so each gets
    // its own damage. The standard fixes the output of std::mt19937 but not that of
    // std::uniform_int_distribution, so another standard library may produce other mutants from
    // the same seed.
    std::mt19937 rng(20261216);
    for (const Encoding encoding : dxftest::kAllEncodings) {
        const std::string original =
            dxftest::MakeDxfFile(dxftest::CurveFixtureEntities(), encoding);
        // The intact file has to read cleanly first; if it did not, reader errors from the mutants
        // would say nothing about the damage. The assertion leaves the test at once, so later
        // encodings are not tried.
        ASSERT_EQ(ReadEverything(original), Outcome::Clean) << dxftest::EncodingName(encoding);
        RunMutants(original, encoding, rng, ReadEverything);
    }
}

// A drawing that exercises the section parsers (HEADER, CLASSES, every symbol table, BLOCKS)
// and the entities with vertex lists.
dxf_writer::GroupList SectionDrawing() {
    // Each pair is a group code and its value as text; EncodeFile later turns the list into the
    // bytes of one encoding. The LAYER table holds two records, Cut and Off, which the test checks
    // by number, so adding a layer here means changing that check.
    dxf_writer::GroupList g = {
        {0, "SECTION"},
        {2, "HEADER"},
        {9, "$ACADVER"},
        {1, "AC1027"},
        {9, "$EXTMIN"},
        {10, "0"},
        {20, "-1.5"},
        {30, "0"},
        {9, "$INSBASE"},
        {10, "1"},
        {20, "2"},
        {30, "3"},
        {9, "$LUNITS"},
        {70, "2"},
        {0, "ENDSEC"},
        {0, "SECTION"},
        {2, "CLASSES"},
        {0, "CLASS"},
        {1, "ACDBDICTIONARYWDFLT"},
        {2, "AcDbDictionaryWithDefault"},
        {3, "ObjectDBX Classes"},
        {90, "0"},
        {91, "1"},
        {280, "0"},
        {281, "0"},
        {0, "CLASS"},
        {1, "MESH"},
        {2, "AcDbSubDMesh"},
        {90, "4095"},
        {281, "1"},
        {0, "ENDSEC"},
        {0, "SECTION"},
        {2, "TABLES"},
        {0, "TABLE"},
        {2, "VPORT"},
        {0, "VPORT"},
        {2, "*ACTIVE"},
        {10, "0"},
        {20, "0"},
        {11, "1"},
        {21, "1"},
        {16, "0"},
        {26, "0"},
        {36, "1"},
        {40, "100"},
        {0, "ENDTAB"},
        {0, "TABLE"},
        {2, "LTYPE"},
        {0, "LTYPE"},
        {2, "DASHED"},
        {3, "__ __"},
        {49, "0.5"},
        {49, "-0.25"},
        {0, "ENDTAB"},
        {0, "TABLE"},
        {2, "LAYER"},
        {70, "2"},
        {0, "LAYER"},
        {2, "Cut"},
        {62, "1"},
        {6, "DASHED"},
        {370, "25"},
        {0, "LAYER"},
        {2, "Off"},
        {62, "-7"},
        {70, "1"},
        {0, "ENDTAB"},
        {0, "TABLE"},
        {2, "STYLE"},
        {0, "STYLE"},
        {2, "Standard"},
        {3, "txt"},
        {41, "1"},
        {0, "ENDTAB"},
        {0, "TABLE"},
        {2, "DIMSTYLE"},
        {0, "DIMSTYLE"},
        {2, "ISO"},
        {40, "1"},
        {140, "2.5"},
        {272, "2"},
        {0, "ENDTAB"},
        {0, "TABLE"},
        {2, "APPID"},
        {0, "APPID"},
        {2, "ACAD"},
        {70, "0"},
        {0, "ENDTAB"},
        {0, "TABLE"},
        {2, "BLOCK_RECORD"},
        {0, "BLOCK_RECORD"},
        {2, "*Model_Space"},
        {0, "BLOCK_RECORD"},
        {2, "BOLT"},
        {70, "2"},
        {0, "ENDTAB"},
        {0, "ENDSEC"},
    };
    // The block definitions are borrowed from the block fixture, so the number of block-body
    // records expected by the test depends on that fixture too.
    dxf_writer::GroupList blocks = dxftest::BlockDrawing();
    // The BLOCKS section of the block fixture.
    std::size_t first = 0;
    while (blocks[first].value != "BLOCKS") ++first;
    // The search above stops at the section name, one group after its 0/SECTION, so that opening
    // group is written here by hand.
    g.push_back({0, "SECTION"});
    // The last six groups of the fixture are left behind, because the list below brings its own
    // ENTITIES section and 0/EOF. A change to the tail of BlockDrawing has to be matched by this
    // number.
    g.insert(g.end(), blocks.begin() + static_cast<std::ptrdiff_t>(first), blocks.end() - 6);
    // Counts agree with the data that follows them. The MESH, for example, announces four vertices
    // with 92 and five face-list values with 93: the 4 opens a face and 0, 1, 2, 3 are its
    // corners. A mutant that alters a count or drops a group breaks that agreement, which is what
    // the list parsers must survive.
    const dxf_writer::GroupList entities = {
        {0, "SECTION"},
        {2, "ENTITIES"},
        {0, "POLYLINE"},
        {8, "Cut"},
        {66, "1"},
        {70, "1"},
        {0, "VERTEX"},
        {10, "0"},
        {20, "0"},
        {42, "1"},
        {0, "VERTEX"},
        {10, "5"},
        {20, "0"},
        {0, "VERTEX"},
        {10, "5"},
        {20, "5"},
        {0, "SEQEND"},
        {0, "MLINE"},
        {2, "STANDARD"},
        {40, "1"},
        {72, "2"},
        {73, "2"},
        {10, "0"},
        {20, "0"},
        {11, "0"},
        {21, "0"},
        {12, "1"},
        {13, "0"},
        {23, "1"},
        {74, "2"},
        {41, "0.5"},
        {41, "0"},
        {75, "0"},
        {74, "2"},
        {41, "-0.5"},
        {41, "0"},
        {75, "0"},
        {11, "10"},
        {21, "0"},
        {74, "1"},
        {41, "0"},
        {42, "1"},
        {0, "MPOLYGON"},
        {62, "3"},
        {30, "0"},
        {2, "SOLID"},
        {70, "1"},
        {71, "0"},
        {91, "2"},
        {92, "1"},
        {72, "0"},
        {93, "3"},
        {10, "0"},
        {20, "0"},
        {10, "4"},
        {20, "0"},
        {10, "4"},
        {20, "4"},
        {92, "1"},
        {10, "1"},
        {20, "1"},
        {42, "0.5"},
        {10, "2"},
        {20, "1"},
        {0, "MESH"},
        {91, "0"},
        {92, "4"},
        {10, "0"},
        {20, "0"},
        {30, "0"},
        {10, "1"},
        {20, "0"},
        {30, "0"},
        {10, "1"},
        {20, "1"},
        {30, "0"},
        {10, "0"},
        {20, "1"},
        {30, "1"},
        {93, "5"},
        {90, "4"},
        {90, "0"},
        {90, "1"},
        {90, "2"},
        {90, "3"},
        {94, "0"},
        {95, "0"},
        {0, "INSERT"},
        {2, "BOLT"},
        {10, "0"},
        {20, "0"},
        // clang-format off
        {0, "3DFACE"}, {10, "0"}, {20, "0"}, {11, "1"}, {21, "0"}, {12, "1"}, {22, "1"},
        {0, "HATCH"}, {2, "SOLID"}, {70, "1"}, {91, "2"}, {92, "2"}, {72, "1"}, {73, "1"},
        {93, "3"}, {10, "0"}, {20, "0"}, {42, "0.5"}, {10, "1"}, {20, "0"}, {10, "1"},
        {20, "1"}, {92, "1"}, {93, "2"}, {72, "1"}, {10, "0"}, {20, "0"}, {11, "1"}, {21, "0"},
        {72, "4"}, {94, "3"}, {40, "0"}, {40, "1"}, {10, "0"}, {20, "0"}, {10, "1"}, {20, "1"},
        {78, "1"}, {53, "45"}, {43, "0"}, {44, "0"}, {45, "0"}, {46, "1"}, {79, "2"},
        {49, "1"}, {49, "-0.5"}, {98, "1"}, {10, "0"}, {20, "0"},
        // clang-format on
        {0, "ENDSEC"},
        {0, "EOF"},
    };
    g.insert(g.end(), entities.begin(), entities.end());
    return g;
}

// Decodes every entity with a vertex list and walks the body of every block that has one.
std::size_t DecodeSectionDrawing(const Dravik::Reader& reader) {
    std::size_t decoded = 0;
    // The parser is an `auto` parameter because each parse function returns its own result type;
    // all that is needed here is a `record` member with has_value().
    const auto each = [&](std::string_view type, auto parser) {
        for (const std::uint64_t i : reader.GetEntitiesByType(type)) {
            // Every entity gets a fresh tokenizer, so a parser that stops in the middle of damaged
            // data cannot shift the start of the next entity.
            Dravik::Tokenizer tokenizer = reader.OpenEntity(i);
            decoded += parser(tokenizer).record.has_value() ? 1 : 0;
        }
    };
    each("POLYLINE", Dravik::ParsePolylineEntity);
    each("MLINE", Dravik::ParseMLineEntity);
    each("MPOLYGON", Dravik::ParseMPolygonEntity);
    each("MESH", Dravik::ParseMeshEntity);
    each("INSERT", Dravik::ParseInsertEntity);
    each("3DFACE", Dravik::ParseFace3dEntity);
    each("HATCH", Dravik::ParseHatchEntity);
    for (const std::string& name : reader.GetBlockNames()) {
        const auto block = reader.GetBlock(name);
        // Blocks that are missing, have no entities or have no body offset are passed over before
        // OpenBlockEntities is called. The null test comes first because the others dereference
        // the result.
        if (!block || block->entity_count == 0 || block->body_offset == 0) continue;
        Dravik::Tokenizer body = reader.OpenBlockEntities(name);
        // One tokenizer walks the whole body. `type` holds the name of the entity about to be
        // handled, and an empty name ends the walk.
        std::string_view type = body.NextEntityName();
        while (!type.empty()) {
            if (type == "POLYLINE") {
                // The parser has already read the name of the following entity and hands it back
                // as next_type. Calling NextEntityName() here as well would skip that entity.
                type = Dravik::ParsePolylineEntity(body).next_type;
            } else if (type == "LINE") {
                type = Dravik::ParseLineEntity(body).next_type;
            } else {
                // Types without a parser here are stepped over by moving to the next entity name.
                type = body.NextEntityName();
            }
            // Counts each body entity, whatever its type and whether or not a record came out,
            // unlike `each` above, which counts only records that are present.
            ++decoded;
        }
    }
    return decoded;
}

Outcome ReadSectionDrawing(const std::string& bytes) {
    return ReadMutant(bytes,
                      [](const Dravik::Reader& reader) { return DecodeSectionDrawing(reader); });
}

TEST(ReaderMutation, DamagedSectionsAndVertexEntitiesGiveAResultOrAReaderError) {
    std::mt19937 rng(20261217);
    for (const Encoding encoding : dxftest::kAllEncodings) {
        const std::string original = dxf_writer::EncodeFile(SectionDrawing(), encoding);
        {
            // The undamaged file decodes its seven entities and four block-body records.
            Dravik::Reader reader = Dravik::Reader::OpenMemory(original);
            // This block opens the intact file directly instead of through ReadMutant, because it
            // needs the counts that ReadMutant throws away. A parser that silently returned no
            // record would otherwise still pass as clean.
            reader.BuildIndex();
            ASSERT_EQ(reader.GetLayers().size(), 2u) << dxftest::EncodingName(encoding);
            ASSERT_EQ(DecodeSectionDrawing(reader), 7u + 4u) << dxftest::EncodingName(encoding);
        }
        RunMutants(original, encoding, rng, ReadSectionDrawing);
    }
}

// A drawing with the annotation and remaining entity types and an OBJECTS section.
dxf_writer::GroupList AnnotationDrawing() {
    // One group list per entity, fourteen in all, each of a type that DecodeAnnotationDrawing has
    // a branch for. Adding an entity changes the first number in the test's check.
    const std::vector<dxf_writer::GroupList> entities = {
        {{0, "TEXT"},
         {5, "10"},
         {8, "T"},
         {1, "Hi"},
         {10, "1"},
         {20, "2"},
         {72, "3"},
         {11, "4"},
         {21, "5"}},
        {{0, "MTEXT"}, {5, "11"}, {3, "abc"}, {1, "def"}, {40, "2.5"}, {71, "5"}},
        {{0, "DIMENSION"}, {5, "12"}, {70, "70"}, {13, "1"}, {14, "2"}, {42, "3"}, {48, "1"}},
        {{0, "ARC_DIMENSION"}, {5, "13"}, {288, "1"}, {90, "2"}},
        {{0, "LEADER"}, {5, "14"}, {10, "0"}, {20, "0"}, {10, "1"}, {20, "1"}, {30, "2"}},
        {{0, "MULTILEADER"},
         {5, "15"},
         {300, "CONTEXT_DATA{"},
         {40, "2"},
         {302, "LEADER{"},
         {304, "LEADER_LINE{"},
         {10, "1"},
         {20, "2"},
         {30, "0"},
         {305, "}"},
         {303, "}"},
         {301, "}"},
         {340, "1F"}},
        {{0, "RAY"}, {5, "16"}, {10, "1"}, {11, "1"}},
        {{0, "XLINE"}, {5, "17"}, {10, "1"}, {21, "1"}},
        {{0, "SOLID"}, {5, "18"}, {10, "0"}, {11, "1"}, {12, "0"}, {22, "1"}, {13, "1"}, {23, "1"}},
        {{0, "TRACE"}, {5, "19"}, {10, "0"}, {11, "1"}},
        {{0, "ACAD_TABLE"},
         {5, "1A"},
         {100, "AcDbBlockReference"},
         {2, "*T1"},
         {100, "AcDbTable"},
         {91, "2"},
         {92, "1"},
         {141, "1"},
         {142, "4"},
         {171, "1"},
         {1, "A"},
         {302, "B"},
         {171, "1"},
         {62, "3"}},
        {{0, "TOLERANCE"}, {5, "1B"}, {1, "x"}, {10, "1"}},
        {{0, "VIEWPORT"}, {5, "1C"}, {40, "5"}, {331, "1"}, {331, "2"}},
        {{0, "WIPEOUT"}, {5, "1D"}, {14, "0"}, {24, "0"}, {14, "1"}, {24, "1"}},
    };
    dxf_writer::GroupList g = dxf_writer::MakeDrawing(entities);
    // The end-of-file group has to go so that the OBJECTS section can follow; that list closes
    // with a 0/EOF of its own.
    g.pop_back();  // 0/EOF
    // Eight records, from DICTIONARY to XRECORD, which make up the second number in the test's
    // check.
    const dxf_writer::GroupList objects = {{0, "SECTION"},
                                           {2, "OBJECTS"},
                                           {0, "DICTIONARY"},
                                           {5, "C"},
                                           {102, "{ACAD_REACTORS"},
                                           {330, "1"},
                                           {102, "}"},
                                           {3, "A"},
                                           {350, "1F"},
                                           {0, "LAYOUT"},
                                           {5, "20"},
                                           {1, "Layout1"},
                                           {333, "2F"},
                                           {0, "MLINESTYLE"},
                                           {5, "21"},
                                           {2, "S"},
                                           {71, "2"},
                                           {49, "0.5"},
                                           {62, "1"},
                                           {49, "-0.5"},
                                           {0, "TABLESTYLE"},
                                           {5, "22"},
                                           {2, "T"},
                                           {7, "x"},
                                           {283, "1"},
                                           {140, "1"},
                                           {283, "0"},
                                           {0, "ACAD_PROXY_OBJECT"},
                                           {5, "23"},
                                           {310, "0A1B2C"},
                                           {0, "LAYER_INDEX"},
                                           {5, "24"},
                                           {40, "12.75"},
                                           {8, "0"},
                                           {360, "1A"},
                                           {0, "ACAD_EVALUATION_GRAPH"},
                                           {5, "25"},
                                           {91, "0"},
                                           {92, "5"},
                                           {90, "1"},
                                           {0, "XRECORD"},
                                           {5, "26"},
                                           {280, "1"},
                                           {1, "abc"},
                                           {40, "2.5"},
                                           {0, "ENDSEC"},
                                           {0, "EOF"}};
    g.insert(g.end(), objects.begin(), objects.end());
    return g;
}

// Decodes every entity of AnnotationDrawing by its type name; the records of the OBJECTS
// section are counted.
std::size_t DecodeAnnotationDrawing(const Dravik::Reader& reader) {
    std::size_t decoded = 0;
    // Goes by entity number rather than by type, so entities whose type name was damaged are
    // opened as well.
    for (std::uint64_t i = 0; i < reader.EntityCount(); ++i) {
        const std::string_view type = reader.EntityTypeName(i);
        Dravik::Tokenizer t = reader.OpenEntity(i);
        // Stays false when no branch matches. A TEXT whose name has been damaged thus adds nothing
        // to the count, yet the mutant can still be a clean result.
        bool engaged = false;
        if (type == "TEXT") {
            engaged = Dravik::ParseTextEntity(t).record.has_value();
        } else if (type == "MTEXT") {
            engaged = Dravik::ParseMTextEntity(t).record.has_value();
        } else if (type == "DIMENSION") {
            engaged = Dravik::ParseDimensionEntity(t).record.has_value();
        } else if (type == "ARC_DIMENSION") {
            engaged = Dravik::ParseArcDimensionEntity(t).record.has_value();
        } else if (type == "LEADER") {
            engaged = Dravik::ParseLeaderEntity(t).record.has_value();
        } else if (type == "MULTILEADER" || type == "MLEADER") {
            engaged = Dravik::ParseMLeaderEntity(t).record.has_value();
        } else if (type == "RAY" || type == "XLINE") {
            engaged = Dravik::ParseRayEntity(t).record.has_value();
        } else if (type == "SOLID" || type == "TRACE") {
            engaged = Dravik::ParseSolidEntity(t).record.has_value();
        } else if (type == "ACAD_TABLE") {
            engaged = Dravik::ParseTableEntity(t).record.has_value();
        } else if (type == "TOLERANCE") {
            engaged = Dravik::ParseToleranceEntity(t).record.has_value();
        } else if (type == "VIEWPORT") {
            engaged = Dravik::ParseViewportEntity(t).record.has_value();
        } else if (type == "WIPEOUT") {
            engaged = Dravik::ParseWipeoutEntity(t).record.has_value();
        }
        decoded += engaged ? 1 : 0;
    }
    // The object records are not parsed in this function; the reader supplies how many it stored.
    return decoded + reader.GetObjects().stored;
}

Outcome ReadAnnotationDrawing(const std::string& bytes) {
    return ReadMutant(bytes,
                      [](const Dravik::Reader& reader) { return DecodeAnnotationDrawing(reader); });
}

TEST(ReaderMutation, DamagedAnnotationsAndObjectsGiveAResultOrAReaderError) {
    std::mt19937 rng(20261218);
    for (const Encoding encoding : dxftest::kAllEncodings) {
        const std::string original = dxf_writer::EncodeFile(AnnotationDrawing(), encoding);
        {
            Dravik::Reader reader = Dravik::Reader::OpenMemory(original);
            reader.BuildIndex();
            // Fourteen entities plus eight stored objects. The check comes before the mutants so
            // that a parser or branch that drops a record shows up on intact data.
            ASSERT_EQ(DecodeAnnotationDrawing(reader), 14u + 8u) << dxftest::EncodingName(encoding);
        }
        RunMutants(original, encoding, rng, ReadAnnotationDrawing);
    }
}

}  // namespace

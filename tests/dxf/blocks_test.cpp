#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dravik/block.hpp"
#include "dravik/curve_parsers.hpp"
#include "dravik/error.hpp"
#include "dravik/polyline_parsers.hpp"
#include "dravik/reader.hpp"
#include "support/block_fixtures.hpp"
#include "support/entity_groups.hpp"

namespace {

using dxftest::Encoding;

// Runs `body`, which must throw Dravik::Exception code 1 with exactly `message`.
template <class Body>
void ExpectInvalidArgument(Body body, const std::string& message) {
    try {
        body();
        ADD_FAILURE() << "no exception; expected: " << message;
    } catch (const Dravik::Exception& e) {
        EXPECT_EQ(e.Code(), Dravik::ErrorCode::InvalidArgument);
        EXPECT_EQ(std::string(e.what()), message);
    }
}

class BlocksTest : public ::testing::TestWithParam<Encoding> {
  protected:
    Dravik::Reader Open() {
        return Dravik::Reader::OpenMemory(
            dxf_writer::EncodeFile(dxftest::BlockDrawing(), GetParam()));
    }
};

TEST_P(BlocksTest, NothingBeforeBuildIndex) {
    Dravik::Reader reader = Open();
    EXPECT_FALSE(reader.GetBlock("BOLT").has_value());
    EXPECT_TRUE(reader.GetBlockNames().empty());
    ExpectInvalidArgument([&] { (void)reader.OpenBlockEntities("BOLT"); }, "Block not found: BOLT");
}

TEST_P(BlocksTest, ListAndRecords) {
    Dravik::Reader reader = Open();
    reader.BuildIndex();
    // Table entries first (a definition keeps its entry's position), then new definitions;
    // the nameless block is not recorded and a name defined twice is listed once.
    EXPECT_EQ(reader.GetBlockNames(),
              (std::vector<std::string>{"*Model_Space", "BOLT", "EMPTY", "TWICE"}));

    const auto bolt = reader.GetBlock("BOLT");
    ASSERT_TRUE(bolt.has_value());
    EXPECT_EQ(bolt->flags, 4);  // the definition's flags replace the table's
    EXPECT_EQ(bolt->xref_path, "bolt.dxf");
    EXPECT_EQ(bolt->base_point, (Dravik::Point3{1, 2, 0}));
    EXPECT_EQ(bolt->entity_count, 5u);  // LINE, POLYLINE, two VERTEX, SEQEND
    ASSERT_NE(bolt->body_offset, 0u);
    // The body ends right where the ENDBLK group begins.
    ASSERT_LE(bolt->body_offset + bolt->body_length, reader.Size());
    const char* end = reader.Data() + bolt->body_offset + bolt->body_length;
    Dravik::Tokenizer after(end, reader.Data() + reader.Size(), reader.IsBinary() ? 1 : 0,
                            reader.CodeWidth());
    Dravik::Token token;
    ASSERT_TRUE(after.Next(token));
    EXPECT_EQ(token.code, 0);
    EXPECT_EQ(token.value, "ENDBLK");

    const auto empty = reader.GetBlock("EMPTY");
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(empty->base_point.x, 3.0);
    EXPECT_EQ(empty->body_offset, 0u);
    EXPECT_EQ(empty->body_length, 0u);
    EXPECT_EQ(empty->entity_count, 0u);

    const auto twice = reader.GetBlock("TWICE");
    ASSERT_TRUE(twice.has_value());
    EXPECT_EQ(twice->base_point.x, 5.0);  // the later definition
    EXPECT_EQ(twice->entity_count, 2u);

    const auto model = reader.GetBlock("*Model_Space");
    ASSERT_TRUE(model.has_value());
    EXPECT_EQ(model->entity_count, 0u);
    EXPECT_FALSE(reader.GetBlock("X").has_value());
}

TEST_P(BlocksTest, OpenBlockEntitiesFailures) {
    Dravik::Reader reader = Open();
    reader.BuildIndex();
    ExpectInvalidArgument([&] { (void)reader.OpenBlockEntities("NOPE"); }, "Block not found: NOPE");
    ExpectInvalidArgument([&] { (void)reader.OpenBlockEntities("EMPTY"); },
                          "Block has no entities: EMPTY");
    ExpectInvalidArgument([&] { (void)reader.OpenBlockEntities("*Model_Space"); },
                          "Block has no entities: *Model_Space");
}

TEST_P(BlocksTest, BodyTokenizerWalksTheRecords) {
    Dravik::Reader reader = Open();
    reader.BuildIndex();
    Dravik::Tokenizer names = reader.OpenBlockEntities("BOLT");
    std::vector<std::string> seen;
    for (std::string_view name = names.NextEntityName(); !name.empty();
         name = names.NextEntityName()) {
        seen.emplace_back(name);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"LINE", "POLYLINE", "VERTEX", "VERTEX", "SEQEND"}));

    // The walk a block loader does: the first type name, then each parser hands on the next.
    Dravik::Tokenizer body = reader.OpenBlockEntities("BOLT");
    ASSERT_EQ(body.NextEntityName(), "LINE");
    const auto line = Dravik::ParseLineEntity(body);
    ASSERT_TRUE(line.record.has_value());
    EXPECT_EQ(line.record->start.x, 9.0);
    ASSERT_EQ(line.next_type, "POLYLINE");
    const auto polyline = Dravik::ParsePolylineEntity(body);
    ASSERT_TRUE(polyline.record.has_value());
    EXPECT_EQ(polyline.record->vertices.size(), 2u);
    EXPECT_EQ(polyline.next_type, "");
}

INSTANTIATE_TEST_SUITE_P(AllEncodings, BlocksTest, ::testing::ValuesIn(dxftest::kAllEncodings),
                         [](const auto& info) { return dxftest::EncodingName(info.param); });

// A hostile count of block definitions costs no more than the blocks themselves, and the
// section index stays linear: many small definitions index quickly.
TEST(BlocksIndex, ManyDefinitions) {
    std::string bytes;
    for (int i = 0; i < 20000; ++i) {
        bytes += dxf_writer::EncodeGroups(
            {{0, "BLOCK"}, {2, "B" + std::to_string(i)}, {0, "POINT"}, {0, "ENDBLK"}},
            Encoding::AsciiLf);
    }
    Dravik::Tokenizer tokenizer(bytes.data(), bytes.data() + bytes.size(), 0, 2);
    Dravik::BlockTable table;
    Dravik::IndexBlocksSection(tokenizer, 100, table);
    ASSERT_EQ(table.blocks.size(), 20000u);
    ASSERT_NE(table.Find("B19999"), nullptr);
    EXPECT_EQ(table.Find("B19999")->entity_count, 1u);
    EXPECT_EQ(table.Find("B0")->body_offset, 100u + 13u);  // "0\nBLOCK\n2\nB0\n" is 13 bytes
}

}  // namespace

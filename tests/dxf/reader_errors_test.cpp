/*
 * Makes large allocations fail while a reader indexes a drawing of 20000 lines, and checks that
 * the failure arrives as a Dravik::Exception with its full message. A global switch in the
 * allocation hooks is on just around BuildIndex. The same reader must then build its index
 * normally, so a failed build may leave nothing behind that blocks a second one.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "dravik/reader.hpp"
#include "support/alloc_hooks.hpp"
#include "voskel_test/dxf_writer.hpp"

namespace {

TEST(ReaderErrorsTest, AllocationFailureInTheEntityIndexIsAReaderError) {
    std::vector<dxf_writer::GroupList> entities;
    for (int i = 0; i < 20000; ++i) entities.push_back({{0, "LINE"}, {8, "Cut"}, {11, "1"}});
    dxf_writer::TempDir dir;
    const std::string path = dir.Write(
        "big.dxf",
        dxf_writer::EncodeFile(dxf_writer::MakeDrawing(entities), dxf_writer::Format::AsciiLf));
    Dravik::Reader reader = Dravik::Reader::Open(path);
    ASSERT_TRUE(reader.LoadHeader());
    // Opening and loading the header come first, so that the index build is the only reader call
    // to meet failing allocations.
    dxftest::g_fail_large = true;
    std::string text;
    Dravik::ErrorCode code{};
    try {
        reader.BuildIndex();
    } catch (const Dravik::Exception& e) {
        code = e.Code();
        text = e.what();
    }
    // Switched off before the expectations, because the strings built below and gtest itself
    // allocate.
    dxftest::g_fail_large = false;
    EXPECT_EQ(code, Dravik::ErrorCode::ParseError);
    const std::string bullet = "  \xE2\x80\xA2 ";
    // Progress is 0 because the allocation fails before the first entity is counted.
    const std::string expected =
        "Failed to index entities in ENTITIES section\n\nError: std::bad_alloc\n\n"
        "Progress: 0 entities indexed before error\n\nPossible causes:\n" +
        bullet + "Entity has malformed data or invalid group codes\n" + bullet +
        "Numeric values (handle, color, flags) are invalid\n" + bullet +
        "Entity markers (type code 0) are missing or corrupt\n" + bullet +
        "File is truncated in middle of entity definition\n" + bullet +
        "Memory allocation failed (file too large)\n\nSuggestions:\n" + bullet +
        "Open file in AutoCAD to verify entity integrity\n" + bullet +
        "Check if error occurs at specific entity type\n" + bullet +
        "Try processing smaller section of file\n" + bullet +
        "Ensure sufficient system memory is available\n" + bullet +
        "Look for entity with handle value shown in error\n";
    EXPECT_EQ(text, expected);
    // The failed build left the reader unindexed; with memory back, it builds.
    EXPECT_TRUE(reader.BuildIndex());
    EXPECT_EQ(reader.EntityCount(), 20000u);
    EXPECT_EQ(reader.GetEntitiesByType("LINE").size(), 20000u);
}

}  // namespace

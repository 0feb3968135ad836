// Atlases that grow by pages instead of dropping glyphs, and atlases cached on disk.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "zentra/paint/font_cache.hpp"

namespace {

using namespace zentra::paint;
namespace fs = std::filesystem;

// Tests that need glyphs skip when this font is not installed.
const char* kSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// No two cells of one page overlap, and every cell lies inside its page.
bool cells_disjoint(const FontAtlas& a) {
    struct Cell {
        std::uint32_t page;
        int x0, y0, x1, y1;
    };
    // Cells accepted so far. Each new one is compared with those before it, so a pair is tested
    // once, whatever order the glyph map yields.
    std::vector<Cell> cells;
    for (const auto& [cp, g] : a.glyphs) {
        if (g.width <= 0) continue;
        // Texture coordinates are fractions of the page, so multiplying by the page size gives
        // pixels. Adding 0.5 before the cast rounds to the nearest one: a product of 40.9999 would
        // truncate to 40 but becomes 41 here.
        const int x = static_cast<int>(g.uv_x0 * a.atlas_width + 0.5f);
        const int y = static_cast<int>(g.uv_y0 * a.atlas_height + 0.5f);
        const Cell c{g.page, x, y, x + static_cast<int>(g.width), y + static_cast<int>(g.height)};
        // A page number past the end would otherwise slip through, since such a cell might share
        // its page with no other cell.
        if (g.page >= a.page_count || c.x1 > static_cast<int>(a.atlas_width) ||
            c.y1 > static_cast<int>(a.atlas_height))
            return false;
        // The ranges are half open, so touching cells pass: with one cell over 0..10 and the next
        // over 10..20, the test 10 < 10 fails and no overlap is found.
        for (const Cell& o : cells)
            if (o.page == c.page && c.x0 < o.x1 && o.x0 < c.x1 && c.y0 < o.y1 && o.y0 < c.y1)
                return false;
        cells.push_back(c);
    }
    return true;
}

// A small atlas (16 px glyphs in 256 x 256 pages) so that a few ranges need several pages.
AtlasRecipe small_recipe() {
    AtlasRecipe r;
    r.font_path = kSans;
    r.size = 16.0f;
    // One page takes 256 * 256 * 4 = 262144 bytes, the unit the size and offset sums in the tests
    // are built on.
    r.atlas_size = 256;
    r.pixel_range = 2;
    r.ranges = {{0x00A0, 0x00FF}, {0x0400, 0x04FF}, {0x2000, 0x206F}, {0x20A0, 0x20CF}};
    return r;
}

TEST(FontAtlasPages, RangesThatOverflowAPageOpenNewPages) {
    if (!fs::exists(kSans)) GTEST_SKIP() << "no DejaVu";
    const AtlasRecipe recipe = small_recipe();
    const AtlasBuild built = build_atlas(recipe, std::nullopt);
    ASSERT_TRUE(built.atlas);
    const FontAtlas& a = *built.atlas;
    // At least three pages must open, so the test crosses a page boundary more than once.
    EXPECT_GT(a.page_count, 2u);
    EXPECT_LE(a.page_count, FontAtlas::kMaxPages);
    EXPECT_EQ(a.pixels.size(), static_cast<std::size_t>(256) * 256 * 4 * a.page_count);
    EXPECT_TRUE(cells_disjoint(a));
    // Every letter of Cyrillic and Latin-1 and the program's symbols are held, none as '?'.
    for (std::uint32_t cp = 0x0410; cp <= 0x044F; ++cp)
        EXPECT_NE(&a.GetGlyph(cp), &a.fallback_glyph) << std::hex << cp;
    // GetGlyph returns a reference to fallback_glyph itself for a missing code point, so comparing
    // addresses tells a held glyph from a substitute even if their metrics agree.
    for (std::uint32_t cp : {0xE4u, 0xB0u, 0xB1u, 0xD8u, 0x20ACu, 0x2013u, 0x2014u, 0x2022u,
                             0x2026u, 0x201Cu, 0x201Du, 0x2018u})
        EXPECT_NE(&a.GetGlyph(cp), &a.fallback_glyph) << std::hex << cp;
    // The cell of a glyph on a later page holds its distance field there.
    const Glyph& zhe = a.GetGlyph(0x0416);
    // On page 0 the offset below would be zero and the lookup would prove nothing about later
    // pages.
    ASSERT_GT(zhe.page, 0u);
    // Pages lie one after another in pixels, so page 2 starts at byte 2 * 262144 = 524288.
    const std::size_t page_base = static_cast<std::size_t>(zhe.page) * 256 * 256 * 4;
    // The mean of the two edges is the middle of the cell, well away from the gaps between cells.
    const std::size_t cx = static_cast<std::size_t>((zhe.uv_x0 + zhe.uv_x1) * 0.5f * 256);
    const std::size_t cy = static_cast<std::size_t>((zhe.uv_y0 + zhe.uv_y1) * 0.5f * 256);
    // Offset 3 is the fourth channel, which is 255 wherever a cell has been written.
    EXPECT_EQ(a.pixels[page_base + (cy * 256 + cx) * 4 + 3], 255);

    // Layers in a font set: a font's pages follow each other.
    FontSet set;
    // The set takes ownership of what it is given, so a second atlas is built here and the
    // reference a stays valid for the counts below.
    ASSERT_TRUE(set.SetSlot(DEFAULT, build_atlas(recipe, std::nullopt).atlas));
    AtlasRecipe plain = recipe;
    plain.ranges.clear();
    auto bold = build_atlas(plain, std::nullopt).atlas;
    ASSERT_TRUE(bold);
    EXPECT_EQ(bold->page_count, 1u);  // printable ASCII alone fits one page
    ASSERT_TRUE(set.SetSlot(BOLD, std::move(bold)));
    // If the regular font had three pages, they would be layers 0 to 2, bold would start at layer
    // 3, and the layer count would be 4.
    EXPECT_EQ(set.GetLayerIndex(BOLD), static_cast<int>(a.page_count));
    EXPECT_EQ(set.GetLayerCount(), static_cast<int>(a.page_count) + 1);
    EXPECT_EQ(set.GetFontCount(), 2);
    // Slots run from 0 to 15, so 16 is refused even with an atlas to store.
    EXPECT_FALSE(set.SetSlot(16, std::make_unique<FontAtlas>()));
}

TEST(FontAtlasPages, GlyphsBeyondTheLastPageAreReported) {
    if (!fs::exists(kSans)) GTEST_SKIP() << "no DejaVu";
    FontAtlas a;
    // Pages of 64 x 64 hold few 16 px glyphs, so the two ranges below need more than kMaxPages of
    // them.
    ASSERT_TRUE(a.LoadFont(kSans, 16.0f, 64, 64, 2));
    const UnicodeRange ranges[] = {{0x00A0, 0x00FF}, {0x0400, 0x04FF}};
    // Capture must start before the load and end before the checks, because the dropped glyphs are
    // reported on stderr and not in the return value.
    testing::internal::CaptureStderr();
    const int added = a.LoadUnicodeRanges(kSans, ranges, 2);
    const std::string err = testing::internal::GetCapturedStderr();
    // Running out of pages is a partial success: glyphs placed before that stay and are counted.
    EXPECT_GT(added, 0);
    EXPECT_EQ(a.page_count, FontAtlas::kMaxPages);
    EXPECT_NE(err.find("U+0400..U+04FF"), std::string::npos) << err;
    EXPECT_NE(err.find("draw as '?'"), std::string::npos) << err;
    EXPECT_TRUE(cells_disjoint(a));
}

class FontAtlasCache : public testing::Test {
  protected:
    void SetUp() override {
        if (!fs::exists(kSans)) GTEST_SKIP() << "no DejaVu";
        // The process id keeps test programs running side by side out of each other's folder. The
        // folder is only named and emptied here, so the first build_atlas has to create it.
        dir_ = fs::temp_directory_path() / ("zentra_atlas_cache_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
    }
    // This also runs after a skip in SetUp, when dir_ is still empty and there is nothing to
    // remove.
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

std::string read_bytes(const fs::path& p) {
    // Binary mode keeps the bytes unchanged for exact comparison. A file that cannot be opened
    // reads as an empty string.
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

TEST_F(FontAtlasCache, SecondBuildReadsTheCacheAndDamagedFilesAreRebuilt) {
    AtlasRecipe recipe = small_recipe();
    recipe.ranges = {{0x00A0, 0x00FF}, {0x20A0, 0x20CF}};
    const AtlasBuild first = build_atlas(recipe, dir_);
    ASSERT_TRUE(first.atlas);
    EXPECT_FALSE(first.from_cache);
    // The file name depends on the folder and the key alone, so the test can find the file without
    // asking the builder.
    const fs::path file = atlas_cache_file(dir_, atlas_cache_key(recipe));
    ASSERT_TRUE(fs::exists(file));

    const AtlasBuild second = build_atlas(recipe, dir_);
    ASSERT_TRUE(second.atlas);
    EXPECT_TRUE(second.from_cache);
    EXPECT_EQ(second.extra_glyphs, first.extra_glyphs);
    const FontAtlas& a = *first.atlas;
    const FontAtlas& b = *second.atlas;
    EXPECT_EQ(b.pixels, a.pixels);
    EXPECT_EQ(b.page_count, a.page_count);
    EXPECT_EQ(b.glyphs.size(), a.glyphs.size());
    EXPECT_EQ(b.kerning.size(), a.kerning.size());
    EXPECT_EQ(b.ligatures.size(), a.ligatures.size());
    // The key is the same for copies of a font at different paths, so the path has to come from
    // the caller's recipe.
    EXPECT_EQ(b.font_path, recipe.font_path);
    EXPECT_FLOAT_EQ(b.line_height, a.line_height);
    EXPECT_FLOAT_EQ(b.GetKerning('A', 'V', 20), a.GetKerning('A', 'V', 20));
    // The en dash U+2013 is outside both ranges, so this width also depends on the fallback glyph
    // surviving the round trip.
    EXPECT_FLOAT_EQ(b.MeasureTextWidth("Wärme 20 °C ± 1 – Ø 5 €", 14),
                    a.MeasureTextWidth("Wärme 20 °C ± 1 – Ø 5 €", 14));
    const Glyph& ga = a.GetGlyph(0x20AC);
    const Glyph& gb = b.GetGlyph(0x20AC);
    EXPECT_EQ(gb.page, ga.page);
    EXPECT_EQ(gb.uv_x0, ga.uv_x0);

    // Damaged, truncated, foreign or empty files are ignored, rebuilt and replaced.
    const std::string good = read_bytes(file);
    std::string flipped = good;
    // XOR with a non-zero value is sure to change the byte, and the length stays the same, so only
    // a check of the content can notice it.
    flipped[flipped.size() / 2] ^= 0x5A;
    const std::string cases[] = {flipped, good.substr(0, good.size() - 100), good.substr(0, 20),
                                 std::string("not an atlas at all"), std::string()};
    for (const std::string& bad : cases) {
        write_bytes(file, bad);
        // The reader is tried alone first, because build_atlas hides a rejected file by building
        // again.
        EXPECT_EQ(read_atlas_cache(file, atlas_cache_key(recipe), kSans), nullptr);
        const AtlasBuild again = build_atlas(recipe, dir_);
        ASSERT_TRUE(again.atlas);
        EXPECT_FALSE(again.from_cache);
        EXPECT_EQ(again.atlas->pixels, a.pixels);
        // Equal bytes show that building and writing are repeatable. They also leave a valid file
        // behind, which the check after the loop needs.
        EXPECT_EQ(read_bytes(file), good);
    }
    // A valid file written for another key does not pass for this one.
    EXPECT_EQ(read_atlas_cache(file, atlas_cache_key(recipe) + 1, kSans), nullptr);
}

TEST_F(FontAtlasCache, KeyFollowsTheFontBytesAndEveryParameter) {
    const AtlasRecipe base = small_recipe();
    const std::uint64_t key = atlas_cache_key(base);
    // Zero is what an unreadable font gives, as the last check here shows, so a real key must
    // differ from it.
    EXPECT_NE(key, 0u);
    EXPECT_EQ(atlas_cache_key(base), key);
    // Each call edits a fresh copy of base, so a different key can only come from that one edit.
    auto changed = [&](auto edit) {
        AtlasRecipe r = base;
        edit(r);
        return atlas_cache_key(r);
    };
    EXPECT_NE(changed([](AtlasRecipe& r) { r.size = 17.0f; }), key);
    EXPECT_NE(changed([](AtlasRecipe& r) { r.atlas_size = 512; }), key);
    EXPECT_NE(changed([](AtlasRecipe& r) { r.pixel_range = 3; }), key);
    EXPECT_NE(changed([](AtlasRecipe& r) { r.ranges.pop_back(); }), key);
    // Same file at another path: same key; one changed byte: another key.
    fs::create_directories(dir_);
    const fs::path copy = dir_ / "copy.ttf";
    fs::copy_file(kSans, copy);
    EXPECT_EQ(changed([&](AtlasRecipe& r) { r.font_path = copy.string(); }), key);
    std::string bytes = read_bytes(copy);
    // Flipping one bit keeps the file's length, so a key made from the size alone would not
    // change.
    bytes.back() ^= 1;
    write_bytes(copy, bytes);
    // The path was already hashed once above with the old bytes, so a key remembered by path would
    // fail here.
    EXPECT_NE(changed([&](AtlasRecipe& r) { r.font_path = copy.string(); }), key);
    EXPECT_EQ(changed([](AtlasRecipe& r) { r.font_path = "/nonexistent/font.ttf"; }), 0u);
}

}  // namespace

// MSDF font atlas: UTF-8 decoding, shelf packing, the font set's slots and measurements, and the
// distance fields, metrics and kerning built from a real font.

#include <ft2build.h>
#include <gtest/gtest.h>
#include FT_FREETYPE_H

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "zentra/paint/font_atlas.hpp"

namespace {

using namespace zentra::paint;

const char* const kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The regular face at the renderer's parameters, built once for the whole program.
const FontAtlas* dejavu_atlas() {
    static std::unique_ptr<FontAtlas> atlas;
    // Set before the first attempt, so a missing font or a failed load is not tried again. Later
    // calls then return null and the callers skip.
    static bool tried = false;
    if (!tried) {
        tried = true;
        if (!std::filesystem::exists(kDejaVuSans)) return nullptr;
        auto a = std::make_unique<FontAtlas>();
        if (a->LoadFont(kDejaVuSans, 48, 1024, 1024, 6)) atlas = std::move(a);
    }
    return atlas.get();
}

TEST(FontAtlas, Utf8DecodeTable) {
    // One row of the table: the input, the expected code point, and how many bytes the decoder
    // must report as used.
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::uint32_t code_point;
        int consumed;
    };
    // Two bytes C3 A9 give (0x03 << 6) | 0x29 = 0xE9. C0 AF would give 0x2F, which fits in one
    // byte, so that longer form is refused. Malformed input yields U+FFFD and uses one byte, so a
    // caller looping over text moves on and can resume at the next valid byte; only empty input
    // uses none.
    const Case cases[] = {
        {{}, 0xFFFD, 0},
        {{0x41}, 0x41, 1},
        {{0xC3, 0xA9}, 0xE9, 2},
        {{0xE2, 0x82, 0xAC}, 0x20AC, 3},
        {{0xF0, 0x9F, 0x98, 0x80}, 0x1F600, 4},
        {{0xC0, 0xAF}, 0xFFFD, 1},              // overlong
        {{0xE0, 0x80, 0xAF}, 0xFFFD, 1},        // overlong, 3 bytes
        {{0xED, 0xA0, 0x80}, 0xFFFD, 1},        // surrogate
        {{0xE2, 0x82}, 0xFFFD, 1},              // truncated
        {{0xF4, 0x90, 0x80, 0x80}, 0xFFFD, 1},  // above U+10FFFF
        {{0x80}, 0xFFFD, 1},                    // lone continuation byte
        {{0xF8, 0x80, 0x80, 0x80}, 0xFFFD, 1},  // invalid lead
        {{0xC3, 0x41}, 0xFFFD, 1},              // bad continuation
    };
    for (const Case& c : cases) {
        // Empty input is passed as a null pointer with length 0, so the decoder must look at the
        // length before it reads.
        const Utf8Decoded d =
            utf8_decode(c.bytes.empty() ? nullptr : c.bytes.data(), c.bytes.size());
        EXPECT_EQ(d.code_point, c.code_point) << "case of " << c.bytes.size() << " bytes";
        EXPECT_EQ(d.bytes, c.consumed) << "case of " << c.bytes.size() << " bytes";
    }
}

// Gives the middle of the first three channels, the value a multi-channel distance field is read
// by. For 200, 100, 150 the inner min and max are 100 and 200, min(200, 150) is 150, and max(100,
// 150) gives 150.
int median_at(const FontAtlas& atlas, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p =
        &atlas.pixels[(static_cast<std::size_t>(y) * atlas.atlas_width + x) * 4];
    return std::max(std::min(p[0], p[1]), std::min(std::max(p[0], p[1]), p[2]));
}

TEST(FontAtlas, ShelfPackingAndFontSetWithoutFonts) {
    // One pixel is left between boxes. The second starts at 40 + 1 = 41; the third would run from
    // 82 to 122, past the width of 100, so a new shelf opens at 20 + 1 = 21, below the tallest box
    // of the first. An empty box still gets a position, which keeps results and inputs at matching
    // indices.
    const auto positions = pack_shelves({{40, 10}, {40, 20}, {40, 5}, {0, 0}}, 100);
    ASSERT_EQ(positions.size(), 4u);
    EXPECT_EQ(positions[0], (std::array<std::uint32_t, 2>{0, 0}));
    EXPECT_EQ(positions[1], (std::array<std::uint32_t, 2>{41, 0}));
    EXPECT_EQ(positions[2], (std::array<std::uint32_t, 2>{0, 21}));
    EXPECT_EQ(positions[3], (std::array<std::uint32_t, 2>{41, 21}));

    FontSet set;
    // With no font loaded the set estimates 0.6 of the size per character: 4 * 10 * 0.6 = 24. A
    // slot out of range gets the same estimate.
    EXPECT_FLOAT_EQ(set.MeasureText("abcd", 0, 10), 24.0f);
    EXPECT_FLOAT_EQ(set.MeasureText("abcd", 40, 10), 24.0f);
    EXPECT_EQ(set.GetFontCount(), 0);
    EXPECT_EQ(set.GetMaxAtlasWidth(), 0);
    // Layer 0 is a real layer, so an empty slot answers -1.
    EXPECT_EQ(set.GetLayerIndex(0), -1);
    EXPECT_EQ(set.GetFont(16), nullptr);
    EXPECT_FALSE(set.LoadSlot(16, kDejaVuSans, 12, 256));
    // A failed load must leave the slot empty, which the next line checks.
    EXPECT_FALSE(set.LoadSlot(0, "/nonexistent/font.ttf", 12, 256));
    EXPECT_EQ(set.GetFont(0), nullptr);
    EXPECT_EQ(set.GetStyleMap(0).variants[0], 255);

    // A bare atlas without a font measures zero, unlike the empty set above, which estimates.
    FontAtlas empty;
    EXPECT_EQ(empty.FindLigature("ffi"), nullptr);
    EXPECT_FLOAT_EQ(empty.MeasureTextWidth("abc", 12), 0.0f);
    EXPECT_FLOAT_EQ(empty.GetGlyphAdvance('a', 12), 0.0f);
    EXPECT_EQ(empty.GetGlyph('a').width, 0.0f);
    EXPECT_FALSE(empty.LoadFont("/nonexistent/font.ttf", 12, 64, 64, 4));
    // The range pointer is null although the count is 1, so an atlas without a font has to return
    // before it reads any range.
    EXPECT_EQ(empty.LoadUnicodeRanges(kDejaVuSans, nullptr, 1), 0);
}

TEST(FontAtlas, FontSetLayersFollowLoadedSlots) {
    if (!std::filesystem::exists(kDejaVuSans)) GTEST_SKIP() << "DejaVuSans.ttf not installed";
    FontSet set;
    // The gaps at slots 2 and 3 are deliberate: layers are numbered over loaded slots only, so
    // slot 4 gets layer 2.
    for (std::uint8_t slot : {0, 1, 4}) ASSERT_TRUE(set.LoadSlot(slot, kDejaVuSans, 12, 256));
    EXPECT_EQ(set.GetFontCount(), 3);
    EXPECT_EQ(set.GetLayerIndex(0), 0);
    EXPECT_EQ(set.GetLayerIndex(1), 1);
    EXPECT_EQ(set.GetLayerIndex(2), -1);
    EXPECT_EQ(set.GetLayerIndex(4), 2);
    EXPECT_EQ(set.GetLayerIndex(16), -1);
    EXPECT_EQ(set.GetMaxAtlasWidth(), 256);
    // LoadSlot is given no pixel range, so this pins the value it uses by itself.
    EXPECT_EQ(set.GetFont(4)->pixel_range, 6u);
    // Reloading a slot replaces its atlas without counting it twice.
    ASSERT_TRUE(set.LoadSlot(4, kDejaVuSans, 12, 128));
    EXPECT_EQ(set.GetFontCount(), 3);
    // Slots 0 and 1 still hold 256 px atlases, so the smaller one in slot 4 does not lower the
    // maximum.
    EXPECT_EQ(set.GetMaxAtlasWidth(), 256);
    // An empty slot measures with slot 0.
    EXPECT_FLOAT_EQ(set.MeasureText("Hello", 2, 24), set.GetFont(0)->MeasureTextWidth("Hello", 24));
}

TEST(FontAtlas, DejaVuSansGlyphsFieldsAndMetrics) {
    const FontAtlas* atlas = dejavu_atlas();
    if (!atlas) GTEST_SKIP() << "DejaVuSans.ttf not installed";
    // Printable ASCII runs from 0x20 to 0x7E, which is 126 - 32 + 1 = 95 glyphs.
    EXPECT_EQ(atlas->glyphs.size(), 95u);
    EXPECT_FLOAT_EQ(atlas->scale, 1.5f);  // 48 px over an em of 2048 / 64 units
    EXPECT_GT(atlas->ascender, 30.0f);
    EXPECT_GT(atlas->descender, 5.0f);
    EXPECT_EQ(atlas->pixels.size(), 1024u * 1024u * 4u);

    // Code points the atlas lacks show the '?' glyph.
    const Glyph& question = atlas->GetGlyph('?');
    EXPECT_EQ(&atlas->GetGlyph(0x4E00), &atlas->fallback_glyph);
    // The fallback is an object of its own with the values of '?', so it can be told apart by
    // address while drawing the same cell.
    EXPECT_FLOAT_EQ(atlas->fallback_glyph.uv_x0, question.uv_x0);
    EXPECT_FLOAT_EQ(atlas->fallback_glyph.advance, question.advance);

    // Inside the stem of 'I' the median of the channels is above one half; the cell corner is
    // outside the outline.
    const Glyph& i = atlas->GetGlyph('I');
    const auto x0 = static_cast<std::uint32_t>(std::lround(i.uv_x0 * 1024));
    const auto y0 = static_cast<std::uint32_t>(std::lround(i.uv_y0 * 1024));
    const auto w = static_cast<std::uint32_t>(i.width), h = static_cast<std::uint32_t>(i.height);
    // The stem of 'I' runs through the middle of its cell, so half the width and half the height
    // land inside the outline.
    EXPECT_GT(median_at(*atlas, x0 + w / 2, y0 + h / 2), 128);
    EXPECT_LT(median_at(*atlas, x0, y0), 102);
    // The fourth channel is full even at a corner outside the outline, so it marks the written
    // cell and not the shape.
    EXPECT_EQ(atlas->pixels[(static_cast<std::size_t>(y0) * 1024 + x0) * 4 + 3], 255);

    // No two glyph cells overlap.
    for (const auto& [a_cp, a] : atlas->glyphs) {
        for (const auto& [b_cp, b] : atlas->glyphs) {
            // The order test skips a glyph against itself and visits each pair once. Cells up to
            // one pixel wide, such as the space, have no outline and are left out.
            if (a_cp >= b_cp || a.width <= 1 || b.width <= 1) continue;
            // Two boxes are apart when one ends at or before the start of the other on either
            // axis, so shared edges are allowed.
            const bool apart = a.uv_x1 <= b.uv_x0 || b.uv_x1 <= a.uv_x0 || a.uv_y1 <= b.uv_y0 ||
                               b.uv_y1 <= a.uv_y0;
            EXPECT_TRUE(apart) << a_cp << " and " << b_cp;
        }
    }
}

TEST(FontAtlas, AdvancesKerningAndLigaturesMatchFreeType) {
    const FontAtlas* atlas = dejavu_atlas();
    if (!atlas) GTEST_SKIP() << "DejaVuSans.ttf not installed";

    FT_Library library;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    FT_Face face;
    ASSERT_EQ(FT_New_Face(library, kDejaVuSans, 0, &face), 0);
    double expected = 0;
    for (char c : std::string("Hello")) {
        // FT_LOAD_NO_SCALE gives advances in font units, independent of any pixel size. With an em
        // of 2048, an advance of 1024 becomes 1024 / 64 * 1.5 = 24 px at size 48, half the em.
        ASSERT_EQ(FT_Load_Char(face, static_cast<FT_ULong>(c), FT_LOAD_NO_SCALE), 0);
        expected += face->glyph->advance.x / 64.0 * 1.5;
    }
    // The face is closed before its library, because FT_Done_FreeType also discards the faces that
    // are still open.
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    EXPECT_NEAR(atlas->MeasureAdvanceWidth("Hello", 48), expected, expected * 0.01);
    // The tolerance is again one percent, since 0.005 of the full width is 0.01 of the half width.
    EXPECT_NEAR(atlas->MeasureAdvanceWidth("Hello", 24), expected / 2, expected * 0.005);

    EXPECT_LT(atlas->GetKerning('A', 'V', 48), 0.0f);
    // Kerning scales linearly with the requested size, so one atlas serves text of different
    // sizes.
    EXPECT_FLOAT_EQ(atlas->GetKerning('A', 'V', 24), atlas->GetKerning('A', 'V', 48) / 2);
    EXPECT_FLOAT_EQ(atlas->GetKerning('x', 'x', 48), 0.0f);
    // Kerning pulls "AV" together compared with the plain advances.
    EXPECT_LT(atlas->MeasureTextWidth("AVA", 48) - atlas->MeasureTextWidth("A", 48),
              atlas->MeasureAdvanceWidth("AV", 48));

    EXPECT_FLOAT_EQ(atlas->MeasureTextWidth("", 48), 0.0f);
    // The space has an outline-less 1 x 1 cell whose bearings are not finite.
    EXPECT_EQ(atlas->GetGlyph(' ').width, 1.0f);
    // A non-finite bearing would spread through any sum it enters, so measuring code has to treat
    // this cell apart from drawn glyphs.
    EXPECT_FALSE(std::isfinite(atlas->GetGlyph(' ').bearing_x));
    EXPECT_GT(atlas->GetGlyph(' ').advance, 10.0f);
    // A trailing space counts with its advance (its empty cell has no drawn extent).
    EXPECT_FLOAT_EQ(atlas->MeasureTextWidth("l ", 48), atlas->GetGlyphAdvance('l', 48) +
                                                           atlas->GetKerning('l', ' ', 48) +
                                                           atlas->GetGlyphAdvance(' ', 48));
    // A malformed byte costs one replacement character, measured as '?'.
    EXPECT_FLOAT_EQ(atlas->MeasureAdvanceWidth("\x80", 48), atlas->GetGlyphAdvance('?', 48));

    // Ligatures depend on the installed font, so their absence is accepted and not a failure.
    if (atlas->has_ligatures) {
        // The text may go on after the ligature: the match covers "fi", and length tells the
        // caller to step over 2 characters and continue at 'x'.
        const Ligature* fi = atlas->FindLigature("fix");
        ASSERT_NE(fi, nullptr);
        EXPECT_EQ(fi->code_point, 0xFB01u);
        EXPECT_EQ(fi->length, 2);
        if (atlas->ligatures.count("ffi")) {
            // The longest match has to win: "ffix" also starts with "ff", but stopping there would
            // give length 2.
            EXPECT_EQ(atlas->FindLigature("ffix")->length, 3);
        }
    }
    EXPECT_EQ(atlas->FindLigature("f"), nullptr);
    EXPECT_EQ(atlas->FindLigature(""), nullptr);
}

TEST(FontAtlas, UnicodeRangesFillFreeSpaceOnly) {
    if (!std::filesystem::exists(kDejaVuSans)) GTEST_SKIP() << "DejaVuSans.ttf not installed";
    FontAtlas atlas;
    ASSERT_TRUE(atlas.LoadFont(kDejaVuSans, 24, 512, 512, 6));
    // A full copy, because the load below writes into the same buffer.
    const std::vector<std::uint8_t> before = atlas.pixels;
    const UnicodeRange present{0x41, 0x5A};
    // A to Z came with the basic load, so nothing is added, and the pixels must not even be
    // redrawn.
    EXPECT_EQ(atlas.LoadUnicodeRanges(kDejaVuSans, &present, 1), 0);
    EXPECT_EQ(atlas.pixels, before);

    const UnicodeRange latin1{0xC0, 0xCF};
    // 0xC0 to 0xCF is 16 code points, and the result counts the glyphs really added.
    EXPECT_EQ(atlas.LoadUnicodeRanges(kDejaVuSans, &latin1, 1), 16);
    EXPECT_EQ(atlas.glyphs.size(), 95u + 16u);
    EXPECT_NE(&atlas.GetGlyph(0xC9), &atlas.fallback_glyph);
    // Cells already in the atlas keep their pixels.
    const Glyph& a = atlas.GetGlyph('A');
    // A pixel position divided by 512 is exact in a float, as 512 is a power of two, so the cast
    // needs no rounding term here.
    const auto ax = static_cast<std::size_t>(a.uv_x0 * 512),
               ay = static_cast<std::size_t>(a.uv_y0 * 512);
    for (std::size_t y = ay; y < ay + static_cast<std::size_t>(a.height); ++y)
        for (std::size_t x = ax; x < ax + static_cast<std::size_t>(a.width); ++x)
            ASSERT_EQ(atlas.pixels[(y * 512 + x) * 4], before[(y * 512 + x) * 4]) << x << "," << y;
    // New cells overlap no old cell.
    const Glyph& e = atlas.GetGlyph(0xC9);
    for (const auto& [cp, g] : atlas.glyphs) {
        // The glyph would overlap itself, and the space has no outline to protect.
        if (cp == 0xC9 || g.width <= 1) continue;
        const bool apart =
            g.uv_x1 <= e.uv_x0 || e.uv_x1 <= g.uv_x0 || g.uv_y1 <= e.uv_y0 || e.uv_y1 <= g.uv_y0;
        EXPECT_TRUE(apart) << "U+C9 overlaps " << cp;
    }
}

}  // namespace

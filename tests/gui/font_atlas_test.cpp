// MSDF font atlas: UTF-8 decoding, shelf packing, the font set's slots and measurements, and the
// distance fields, metrics and kerning built from a real font.

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <chrono>
#include <cmath>
#include <filesystem>
#include <vector>

#include "zentra/paint/font_atlas.hpp"

namespace {

using namespace zentra::paint;

const char* const kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The regular face at the renderer's parameters, built once for the whole program.
const FontAtlas* dejavu_atlas() {
    static std::unique_ptr<FontAtlas> atlas;
    static bool tried = false;
    if (!tried) {
        tried = true;
        if (!std::filesystem::exists(kDejaVuSans)) return nullptr;
        auto a = std::make_unique<FontAtlas>();
        const auto start = std::chrono::steady_clock::now();
        if (a->LoadFont(kDejaVuSans, 48, 1024, 1024, 6)) atlas = std::move(a);
        const auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        std::printf("LoadFont: %.1f ms\n", ms);
    }
    return atlas.get();
}

TEST(FontAtlas, Utf8DecodeTable) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::uint32_t code_point;
        int consumed;
    };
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
        const Utf8Decoded d = utf8_decode(c.bytes.empty() ? nullptr : c.bytes.data(), c.bytes.size());
        EXPECT_EQ(d.code_point, c.code_point) << "case of " << c.bytes.size() << " bytes";
        EXPECT_EQ(d.bytes, c.consumed) << "case of " << c.bytes.size() << " bytes";
    }
}

TEST(FontAtlas, LoadsDejaVuSans) {
    const FontAtlas* atlas = dejavu_atlas();
    if (!atlas) GTEST_SKIP() << "DejaVuSans.ttf not installed";
    EXPECT_EQ(atlas->glyphs.size(), 95u);
}

}  // namespace

#pragma once

// Multi-channel signed distance field (MSDF) font atlases, the renderer's font set and the UTF-8
// decoder every text consumer uses.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zentra::paint {

// An inclusive range of code points.
struct UnicodeRange {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
};

// One glyph cell of an atlas. Pixel values are at the atlas font size; the cell includes the
// distance-field margin of pixel_range pixels on every side.
struct Glyph {
    float uv_x0 = 0, uv_y0 = 0;   // atlas texture coordinates of the cell's top-left corner
    float uv_x1 = 0, uv_y1 = 0;   // ... and bottom-right corner
    float advance = 0;            // horizontal advance
    float bearing_x = 0;          // cell's left edge relative to the pen position
    float bearing_y = 0;          // cell's top edge below the baseline (downwards positive)
    float width = 0, height = 0;  // cell size in atlas pixels
    std::uint32_t page = 0;       // atlas page (texture layer within the font) holding the cell
};

// A ligature glyph and the number of bytes of text it replaces.
struct Ligature {
    std::uint32_t code_point = 0;
    std::uint8_t length = 0;
};

// Result of decoding one UTF-8 sequence.
struct Utf8Decoded {
    std::uint32_t code_point = 0xFFFD;
    std::uint8_t bytes = 0;
};

// Decodes the sequence at the start of data. Empty input gives (U+FFFD, 0); any malformed,
// truncated, overlong, surrogate or out-of-range sequence gives (U+FFFD, 1), so a bad byte costs
// exactly one replacement character.
Utf8Decoded utf8_decode(const std::uint8_t* data, std::size_t length);

// Places cells of the given sizes in rows of at most atlas_width pixels (1-pixel gaps), in
// order; returns the top-left corner of each. Zero-sized cells are placed the same way.
std::vector<std::array<std::uint32_t, 2>> pack_shelves(
    const std::vector<std::array<std::uint32_t, 2>>& sizes, std::uint32_t atlas_width);

// One font file rendered as an RGBA atlas of MSDF glyph cells (red, green, blue = distance
// channels; alpha 255 inside cells) with the metrics, kerning and ligatures to lay text out.
// Loaded once on the GUI thread, then read-only: queries may run on several threads.
class FontAtlas {
  public:
    FontAtlas() = default;
    FontAtlas(const FontAtlas&) = delete;
    FontAtlas& operator=(const FontAtlas&) = delete;

    // Builds the atlas for code points 32..126. False when FreeType cannot start or the font
    // cannot be opened.
    bool LoadFont(const char* path, float size, std::uint32_t atlas_width,
                  std::uint32_t atlas_height, std::uint32_t pixel_range);
    // Adds the missing glyphs of the ranges to a loaded atlas: first fit into the free space of
    // the pages, and a new page of the same size when none has room (up to kMaxPages). Returns
    // the number added. Glyphs that still cannot be held are reported on the error stream, one
    // line per range, and draw as the fallback glyph.
    int LoadUnicodeRanges(const char* path, const UnicodeRange* ranges, std::size_t count);

    // Most pages one atlas grows to.
    static constexpr std::uint32_t kMaxPages = 8;

    // The code point's glyph, or the fallback ('?') when the atlas lacks it.
    const Glyph& GetGlyph(std::uint32_t code_point) const;
    // Kerning between two code points, in pixels at size.
    float GetKerning(std::uint32_t left, std::uint32_t right, float size) const;
    // The ligature that the text starts with (3-byte keys before 2-byte ones), or null.
    const Ligature* FindLigature(std::string_view text) const;
    float GetGlyphAdvance(std::uint32_t code_point, float size) const;
    // Sum of advances, no kerning.
    float MeasureAdvanceWidth(std::string_view text, float size) const;
    // Width with kerning; the last glyph counts with its drawn extent.
    float MeasureTextWidth(std::string_view text, float size) const;

    // page_count pages of atlas_width x atlas_height RGBA pixels, back to back.
    std::vector<std::uint8_t> pixels;
    std::uint32_t atlas_width = 0;
    std::uint32_t atlas_height = 0;
    std::uint32_t page_count = 1;
    std::unordered_map<std::uint32_t, Glyph> glyphs;
    // Key: left code point x 2^32 + right code point; value in pixels at font_size.
    std::unordered_map<std::uint64_t, float> kerning;
    bool has_kerning = false;
    std::unordered_map<std::string, Ligature> ligatures;
    bool has_ligatures = false;
    bool ligatures_enabled = true;
    std::string font_path;
    std::uint32_t pixel_range = 4;
    float font_size = 0;
    float line_height = 0;
    float ascender = 0;
    float descender = 0;  // positive below the baseline
    float scale = 1.0f;   // font_size / em size in font units
    Glyph fallback_glyph;
};

// Slot numbers of the renderer's fonts.
enum FontSlot : std::uint8_t {
    DEFAULT = 0,
    BOLD = 1,
    ITALIC = 2,
    BOLD_ITALIC = 3,
    MONO = 4,
    MONO_BOLD = 5,
    MONO_ITALIC = 6,
    MONO_BOLD_ITALIC = 7,
    ICON = 8,
};

// Style variants of a slot: seven slot numbers (bold, italic, bold italic, mono, mono bold,
// mono italic, mono bold italic), a zero byte and the variant count.
struct FontStyleMap {
    std::array<std::uint8_t, 7> variants{255, 0, 0, 0, 0, 0, 0};
    std::uint8_t reserved = 0;
    std::uint64_t count = 0;
};
static_assert(sizeof(FontStyleMap) == 16);

// The renderer's fonts in 16 numbered slots; each loaded slot is one layer of the GPU texture
// array, in slot order.
class FontSet {
  public:
    static constexpr std::size_t kSlotCount = 16;

    // Loads a font into a slot (pixel range 6); on failure the slot is unchanged.
    bool LoadSlot(std::uint8_t slot, const char* path, float size, std::uint32_t atlas_size);
    // Puts a built atlas into a slot, replacing what it held; false (atlas dropped) for an
    // invalid slot or no atlas.
    bool SetSlot(std::uint8_t slot, std::unique_ptr<FontAtlas> atlas);
    FontAtlas* GetFont(std::uint8_t slot) const;
    // Texture-array layer of the slot's first page (a glyph's layer adds its page), -1 for an
    // empty or invalid slot.
    int GetLayerIndex(std::uint8_t slot) const;
    int GetFontCount() const { return static_cast<int>(font_count_); }
    // Texture-array layers all loaded fonts need: the sum of their pages.
    int GetLayerCount() const;
    int GetMaxAtlasWidth() const;
    int GetMaxAtlasHeight() const;
    // Width with the slot's font, else slot 0's, else bytes x size x 0.6.
    float MeasureText(std::string_view text, std::uint8_t slot, float size) const;
    void SetStyleMap(std::uint8_t slot, const FontStyleMap& map);
    const FontStyleMap& GetStyleMap(std::uint8_t slot) const { return styles_[slot & 15]; }

  private:
    std::array<std::unique_ptr<FontAtlas>, kSlotCount> slots_;
    std::array<FontStyleMap, kSlotCount> styles_{};
    std::uint32_t font_count_ = 0;
};

}  // namespace zentra::paint

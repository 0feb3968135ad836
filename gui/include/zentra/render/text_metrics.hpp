#pragma once

// Text measurement, apart from any renderer: what layout and widgets need to know about the
// fonts a renderer draws with.

#include <cstdint>
#include <string_view>

namespace zentra {
class Context;
}

namespace zentra::paint {
struct Ligature;
class FontAtlas;
}  // namespace zentra::paint

namespace zentra::render {

// Metrics of the default font. Implementations are read-only after set-up and may be queried
// from several threads.
class TextMetrics {
  public:
    virtual ~TextMetrics() = default;

    // Width of text at a pixel size, with kerning; the last glyph counts with its drawn extent.
    virtual float text_width(std::string_view text, float size) const = 0;
    // Sum of the advances at a pixel size, no kerning.
    virtual float advance_width(std::string_view text, float size) const = 0;
    // Distance from the top of a line to the baseline at a pixel size.
    virtual float ascent(float size) const = 0;
    // Distance from the baseline to the bottom of a line (positive) at a pixel size.
    virtual float descent(float size) const = 0;
    // Kerning adjustment between two code points at a pixel size.
    virtual float kerning(std::uint32_t left, std::uint32_t right, float size) const = 0;
    // The ligature that starts the text, or null.
    virtual const paint::Ligature* find_ligature(std::string_view text) const = 0;
    // Mean advance of 'a'..'z' at size 14, and line height / font size; 0 when unknown.
    virtual float average_char_width() const = 0;
    virtual float line_height_ratio() const = 0;
};

// Makes the context measure text with these metrics. The metrics must outlive the context's use
// of them (the renderer that owns them outlives its context).
void install_text_metrics(Context& context, const TextMetrics& metrics);

// Metrics read from a font atlas (null or unloaded: widths fall back to 0.6 x size per byte).
class AtlasTextMetrics final : public TextMetrics {
  public:
    explicit AtlasTextMetrics(const paint::FontAtlas* font = nullptr) : font_(font) {}
    void set_font(const paint::FontAtlas* font) { font_ = font; }

    float text_width(std::string_view text, float size) const override;
    float advance_width(std::string_view text, float size) const override;
    float ascent(float size) const override;
    float descent(float size) const override;
    float kerning(std::uint32_t left, std::uint32_t right, float size) const override;
    const paint::Ligature* find_ligature(std::string_view text) const override;
    float average_char_width() const override;
    float line_height_ratio() const override;

  private:
    const paint::FontAtlas* font_ = nullptr;
};

// Deterministic metrics without any font: every byte advances 0.5 x size (so widths are easy to
// predict in tests), ascent 0.8 x size, descent 0.2 x size, no kerning or ligatures.
class FakeTextMetrics final : public TextMetrics {
  public:
    static constexpr float kAdvance = 0.5f;

    float text_width(std::string_view text, float size) const override;
    float advance_width(std::string_view text, float size) const override;
    float ascent(float size) const override { return 0.8f * size; }
    float descent(float size) const override { return 0.2f * size; }
    float kerning(std::uint32_t, std::uint32_t, float) const override { return 0.0f; }
    const paint::Ligature* find_ligature(std::string_view) const override { return nullptr; }
    float average_char_width() const override { return kAdvance * 14.0f; }
    float line_height_ratio() const override { return 1.2f; }
};

}  // namespace zentra::render

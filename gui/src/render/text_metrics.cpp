/*
 * Feeds text measurements to a context and computes them from a font atlas. The installed hooks
 * are plain functions that get the metrics object back through the cache's user pointer, so that
 * object must live as long as the context measures with it. While no font is loaded, widths and
 * heights fall back to fixed proportions of the requested size.
 */
#include "zentra/render/text_metrics.hpp"

#include "zentra/core/context.hpp"
#include "zentra/paint/font_atlas.hpp"

namespace zentra::render {

namespace {

const TextMetrics& metrics_of(void* user) { return *static_cast<const TextMetrics*>(user); }

float width_hook(std::string_view text, float size, void* user) {
    return metrics_of(user).text_width(text, size);
}

float advance_hook(std::string_view text, float size, void* user) {
    return metrics_of(user).advance_width(text, size);
}

float ascent_hook(float size, void* user) { return metrics_of(user).ascent(size); }

float descent_hook(float size, void* user) { return metrics_of(user).descent(size); }

// The size test matters as much as the null test, since ascent, descent and line height divide by
// font_size.
bool loaded(const paint::FontAtlas* font) { return font != nullptr && font->font_size > 0.0f; }

// Width estimate when no font is loaded.
float estimate(std::string_view text, float size) {
    // Counts bytes, not characters: 5 bytes at size 10 give 30.
    return static_cast<float>(text.size()) * size * 0.6f;
}

}  // namespace

void install_text_metrics(Context& context, const TextMetrics& metrics) {
    TextMeasureCache& cache = context.text_cache();
    cache.width = width_hook;
    cache.advance_width = advance_hook;
    cache.ascent = ascent_hook;
    cache.descent = descent_hook;
    // The cast only drops const to fit the void pointer; metrics_of puts it back before any use.
    cache.user = const_cast<TextMetrics*>(&metrics);
    // Cached widths were measured with whatever was installed before.
    for (auto& entry : cache.entries) entry.valid = false;
    // A metrics object without a loaded font returns 0 here, which leaves the cache's present
    // value in place.
    if (const float w = metrics.average_char_width(); w > 0.0f) cache.average_char_width = w;
    if (const float r = metrics.line_height_ratio(); r > 0.0f) cache.line_height_ratio = r;
}

float AtlasTextMetrics::text_width(std::string_view text, float size) const {
    return loaded(font_) ? font_->MeasureTextWidth(text, size) : estimate(text, size);
}

float AtlasTextMetrics::advance_width(std::string_view text, float size) const {
    return loaded(font_) ? font_->MeasureAdvanceWidth(text, size) : estimate(text, size);
}

float AtlasTextMetrics::ascent(float size) const {
    // An ascender of 24 in a font of size 32 becomes 12 at size 16.
    return loaded(font_) ? size / font_->font_size * font_->ascender : size * 0.75f;
}

float AtlasTextMetrics::descent(float size) const {
    return loaded(font_) ? size / font_->font_size * font_->descender : size * 0.25f;
}

float AtlasTextMetrics::kerning(std::uint32_t left, std::uint32_t right, float size) const {
    return loaded(font_) ? font_->GetKerning(left, right, size) : 0.0f;
}

const paint::Ligature* AtlasTextMetrics::find_ligature(std::string_view text) const {
    if (font_ == nullptr || !font_->ligatures_enabled) return nullptr;
    return font_->FindLigature(text);
}

float AtlasTextMetrics::average_char_width() const {
    if (!loaded(font_)) return 0.0f;
    float sum = 0.0f;
    for (char c = 'a'; c <= 'z'; ++c)
        sum += font_->GetGlyphAdvance(static_cast<std::uint32_t>(c), 14.0f);
    return sum / 26.0f;
}

float AtlasTextMetrics::line_height_ratio() const {
    return loaded(font_) ? font_->line_height / font_->font_size : 0.0f;
}

float FakeTextMetrics::text_width(std::string_view text, float size) const {
    return static_cast<float>(text.size()) * kAdvance * size;
}

float FakeTextMetrics::advance_width(std::string_view text, float size) const {
    return text_width(text, size);
}

}  // namespace zentra::render

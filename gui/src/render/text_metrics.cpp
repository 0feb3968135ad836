#include "zentra/render/text_metrics.hpp"

#include "zentra/core/context.hpp"
#include "zentra/paint/font_atlas.hpp"

namespace zentra::render {

namespace {
const paint::FontAtlas* atlas(void* user) { return static_cast<const paint::FontAtlas*>(user); }
}  // namespace

float text_width_callback(std::string_view text, float size, void* user) {
    return user ? atlas(user)->MeasureTextWidth(text, size) : 0.0f;
}

float text_advance_width_callback(std::string_view text, float size, void* user) {
    return user ? atlas(user)->MeasureAdvanceWidth(text, size) : 0.0f;
}

float text_ascent_callback(float size, void* user) {
    const paint::FontAtlas* f = atlas(user);
    if (f == nullptr || !(f->font_size > 0.0f)) return 0.0f;
    return size / f->font_size * f->ascender;
}

float text_descent_callback(float size, void* user) {
    const paint::FontAtlas* f = atlas(user);
    if (f == nullptr || !(f->font_size > 0.0f)) return size * 0.25f;
    return size / f->font_size * f->descender;
}

void install_text_metrics(Context& context, const paint::FontAtlas* font) {
    TextMeasureCache& cache = context.text_cache;
    cache.width = &text_width_callback;
    cache.advance_width = &text_advance_width_callback;
    cache.ascent = &text_ascent_callback;
    cache.descent = &text_descent_callback;
    // The hooks only read the atlas.
    cache.user = const_cast<paint::FontAtlas*>(font);
    if (font != nullptr && font->font_size > 0.0f) {
        float sum = 0.0f;
        for (char32_t c = U'a'; c <= U'z'; ++c) sum += font->GetGlyphAdvance(c, 14.0f);
        cache.average_char_width = sum / 26.0f;
        cache.line_height_ratio = font->line_height / font->font_size;
    }
    // Widths measured with the old hooks no longer apply.
    for (auto& e : cache.entries) e.valid = false;
}

}  // namespace zentra::render

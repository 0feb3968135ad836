#pragma once

// Text metrics of the renderer's default font handed to the GUI context, so that widgets
// measure text the way it is drawn.

#include <string_view>

namespace zentra {
class Context;
}
namespace zentra::paint {
class FontAtlas;
}

namespace zentra::render {

// Installs the width, advance-width, ascent and descent hooks in the context's text cache with
// font as their user pointer (null: the hooks are set but the cache keeps estimating). With a
// loaded font (font size > 0) also sets the average character width (mean advance of a..z at
// size 14) and the line-height ratio. The font must outlive the context's use of the hooks.
void install_text_metrics(Context& context, const paint::FontAtlas* font);

// The hooks; user is the FontAtlas.
float text_width_callback(std::string_view text, float size, void* user);
float text_advance_width_callback(std::string_view text, float size, void* user);
float text_ascent_callback(float size, void* user);
// size x 0.25 when the font has no size.
float text_descent_callback(float size, void* user);

}  // namespace zentra::render

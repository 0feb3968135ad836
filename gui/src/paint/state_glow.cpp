/*
 * Records one Gaussian glow while hovered or held; held takes precedence, and the chosen alpha
 * replaces the colour's own.
 */
#include "zentra/paint/draw_list.hpp"

namespace zentra::paint {

void DrawList::add_state_glow(Vec2 center, float sigma, const Color& color, bool hovered, bool held,
                              float hover_alpha, float held_alpha) {
    if (!hovered && !held) return;
    const float alpha = held ? held_alpha : hover_alpha;
    add_gaussian_splat(center, sigma, Color(color.r, color.g, color.b, alpha), 1.0f, 1.0f);
}

}  // namespace zentra::paint

// The program's fixed dark palette and the drawing helpers its screens share.
#pragma once

#include <string_view>

#include "zentra/core/color.hpp"
#include "zentra/core/context.hpp"

namespace voskel::ui {

constexpr zentra::Color rgb(int r, int g, int b, float a = 1.0f) {
    return {r / 255.0f, g / 255.0f, b / 255.0f, a};
}
constexpr zentra::Color with_alpha(zentra::Color c, float a) { return {c.r, c.g, c.b, a}; }

inline constexpr zentra::Color kBackground = rgb(13, 15, 14);
inline constexpr zentra::Color kPanel = rgb(17, 20, 18);
inline constexpr zentra::Color kCard = rgb(22, 26, 24);
inline constexpr zentra::Color kHover = rgb(28, 34, 32);
inline constexpr zentra::Color kBorder = rgb(36, 48, 40);
inline constexpr zentra::Color kMuted = rgb(112, 140, 132);
inline constexpr zentra::Color kSecondary = rgb(152, 170, 160);
inline constexpr zentra::Color kPrimary = rgb(232, 237, 232);
inline constexpr zentra::Color kGreen = rgb(57, 232, 124);
inline constexpr zentra::Color kAmber = rgb(240, 165, 0);
inline constexpr zentra::Color kDarkAmber = rgb(224, 152, 0);
inline constexpr zentra::Color kRed = rgb(232, 64, 64);
inline constexpr zentra::Color kTeal = rgb(26, 172, 184);
inline constexpr zentra::Color kBlue = rgb(58, 184, 232);
inline constexpr zentra::Color kTitleBar{0.08f, 0.10f, 0.09f, 1.0f};

// Heights of the fixed strips, px.
inline constexpr float kTitleBarHeight = 32.0f;
inline constexpr float kTopBarBottom = 68.0f;
inline constexpr float kStatusBarHeight = 24.0f;

// Width of a text as drawn: the renderer's measure when installed, else the draw list's
// estimate (0.6 x size per byte).
inline float text_width(zentra::Context& ctx, std::string_view text, float size) {
    const auto& cache = ctx.text_cache();
    if (cache.width) return cache.width(text, size, cache.user);
    return static_cast<float>(text.size()) * size * 0.6f;
}

}  // namespace voskel::ui

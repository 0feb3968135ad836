#pragma once

// Text widgets: one-line and wrapped labels, and the delayed hint box shown next to a target.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "zentra/widgets/frame.hpp"

namespace zentra {

// A 64-bit fingerprint of a text (wyhash, final version 3, default secret, seed
// 0x0123456789ABCDEF): stands for the text in the interaction record.
std::uint64_t text_fingerprint(std::string_view text);

namespace detail {
// wyhash (final version 3) of len bytes with a seed and the default secret.
std::uint64_t wyhash(const void* key, std::size_t len, std::uint64_t seed);
}  // namespace detail

// Text in the theme's primary text colour. Result flags are always 0.
WidgetResult Label(Context& ctx, const WidgetId& id, std::string_view text);

// Horizontal alignment of LabelEx: 0 left, 1 centre, 2 right (others: left).
enum LabelAlign : int { kAlignLeft = 0, kAlignCenter = 1, kAlignRight = 2 };

// Text in a colour, word-wrapped at wrap_width when given, in an item of a fixed width when
// given (else the wrap width, else the text width), aligned within it. Result flags are 0.
WidgetResult LabelEx(Context& ctx, const WidgetId& id, std::string_view text, const Color& color,
                     std::optional<float> wrap_width = std::nullopt,
                     std::optional<float> width = std::nullopt, int align = kAlignLeft);

// A hint box for the target rectangle, shown on layer 3 once the pointer has rested on the
// target for delay_ms; below the target, or above it near the bottom edge, kept 4 (scaled)
// pixels inside the window. Never shown while the layout is disabled (a dialog over the
// target). Call it every frame for each target; give each target its own id. Returns whether
// it is shown.
bool Tooltip(Context& ctx, const WidgetId& id, std::string_view text, const Rect& target,
             float delay_ms = 500.0f);

}  // namespace zentra

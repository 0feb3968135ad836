// Sizes of single-line and wrapped text.

#include <algorithm>

#include "zentra/core/layout.hpp"

namespace zentra {

// The height depends on size alone, so empty text still has the height of one line.
Vec2 TextMeasureCache::measure_size(std::string_view text, float size) {
    return {measure(text, size), size * line_height_ratio};
}

// Each line is measured through the cache and the widest one sets the width. Three lines at size
// 10 with a ratio of 1.2 are 36 high; no lines at all give a zero size.
Vec2 TextMeasureCache::measure_wrapped(std::string_view text, float wrap_width, float size) {
    float widest = 0.0f;
    std::size_t count = 0;
    for_each_wrapped_line(text, wrap_width, size, [&](const Line& line) {
        widest = std::max(widest, measure(text.substr(line.offset, line.length), size));
        ++count;
    });
    if (count == 0) return {0.0f, 0.0f};
    return {widest, static_cast<float>(count) * size * line_height_ratio};
}

// The lines are offsets and lengths into text, so they are meaningful only together with that same
// text.
std::vector<TextMeasureCache::Line> TextMeasureCache::wrap_lines(std::string_view text,
                                                                 float wrap_width, float size) {
    std::vector<Line> lines;
    for_each_wrapped_line(text, wrap_width, size, [&](const Line& line) { lines.push_back(line); });
    return lines;
}

}  // namespace zentra

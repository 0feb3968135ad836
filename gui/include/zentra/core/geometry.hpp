#pragma once

// Shared geometry types of the GUI library: a point and an axis-aligned rectangle in screen
// pixels (origin top-left, y growing downwards).

namespace zentra {

// A 2D point or vector of floats.
struct Vec2 {
    float x = 0.0f;
    float y = 0.0f;

    constexpr Vec2() = default;
    constexpr Vec2(float x_, float y_) : x(x_), y(y_) {}

    constexpr Vec2 operator+(Vec2 o) const { return {x + o.x, y + o.y}; }
    constexpr Vec2 operator-(Vec2 o) const { return {x - o.x, y - o.y}; }
    constexpr Vec2 operator*(float s) const { return {x * s, y * s}; }
    constexpr bool operator==(const Vec2&) const = default;
};

// An axis-aligned rectangle given by two corners (not position and size). The default is all
// zeros.
struct Rect {
    float min_x = 0.0f;
    float min_y = 0.0f;
    float max_x = 0.0f;
    float max_y = 0.0f;

    constexpr Rect() = default;
    constexpr Rect(float x0, float y0, float x1, float y1)
        : min_x(x0), min_y(y0), max_x(x1), max_y(y1) {}

    // A rectangle from its top-left corner and size.
    static constexpr Rect from_xywh(float x, float y, float w, float h) {
        return {x, y, x + w, y + h};
    }

    // True when p lies inside or on any edge.
    constexpr bool contains(Vec2 p) const {
        return min_x <= p.x && p.x <= max_x && min_y <= p.y && p.y <= max_y;
    }

    constexpr Vec2 center() const { return {(min_x + max_x) * 0.5f, (min_y + max_y) * 0.5f}; }
    constexpr Vec2 size() const { return {max_x - min_x, max_y - min_y}; }
    constexpr float width() const { return max_x - min_x; }
    constexpr float height() const { return max_y - min_y; }

    constexpr bool operator==(const Rect&) const = default;
};

}  // namespace zentra

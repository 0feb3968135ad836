#pragma once

// Multi-channel signed distance fields of glyph outlines.
//
// A shape is a set of closed contours of line, quadratic and cubic segments in font units (y up).
// Edge colouring assigns each segment a subset of the red, green and blue channels so that every
// corner is a change of colour; each channel then stores the signed pseudo-distance to the
// nearest segment of its colour, and the median of the three channels reproduces sharp corners
// when the field is sampled bilinearly.

#include <array>
#include <cstdint>
#include <vector>

namespace zentra::paint::msdf {

struct Point {
    double x = 0;
    double y = 0;
};

// Channel bits of an edge colour.
enum Color : std::uint8_t {
    kBlack = 0,
    kRed = 1,
    kGreen = 2,
    kYellow = 3,
    kBlue = 4,
    kMagenta = 5,
    kCyan = 6,
    kWhite = 7,
};

// One outline segment: 2 points (line), 3 (quadratic) or 4 (cubic).
struct Segment {
    std::array<Point, 4> p{};
    int degree = 1;  // 1 line, 2 quadratic, 3 cubic
    Color color = kWhite;

    Point point(double t) const;
    Point direction(double t) const;
};

struct Contour {
    std::vector<Segment> segments;
};

struct Shape {
    std::vector<Contour> contours;

    bool empty() const;
    // Splits contours of a single segment in thirds so that they can take three colours.
    void normalize();
};

// Bounds of a shape (left, bottom, right, top). An empty shape gives the "no bounds" sentinel
// (left and bottom +1e240, right and top -1e240).
struct Bounds {
    double left = 1e240;
    double bottom = 1e240;
    double right = -1e240;
    double top = -1e240;
};
Bounds shape_bounds(const Shape& shape);

// Simple edge colouring: corners are where the direction turns by more than angle_threshold
// (radians); colours switch at corners, driven by the seed.
void color_edges_simple(Shape& shape, double angle_threshold, std::uint64_t seed);

// Generates a width x height field, rows bottom to top, 3 floats per texel. The texel (x, y)
// samples the shape at ((x + 0.5) / scale - translate_x, (y + 0.5) / scale - translate_y);
// channel values are distance / range + 0.5 (distance in shape units, inside positive).
// Texels whose median disagrees with the true inside/outside test are replaced by the true
// signed distance in all channels.
std::vector<float> generate_msdf(const Shape& shape, int width, int height, double scale,
                                 double translate_x, double translate_y, double range);

// True when the point is inside the shape (non-zero winding).
bool inside(const Shape& shape, Point p);

}  // namespace zentra::paint::msdf

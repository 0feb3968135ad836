#pragma once

// Value pickers: the number stepper, the angle dial and the thumbnail strip.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "zentra/widgets/frame.hpp"

namespace zentra {

// A number between a minus and a plus button at the layout cursor, (width x 24) scaled; the value
// is rounded to `decimals` places and kept in [min, max] every frame. Result: clicked when a
// button was clicked, hovered, changed when *value changed.
WidgetResult NumberStepper(Context& ctx, const WidgetId& id, float* value, float step, float min,
                           float max, int decimals, float width);

// The stepper on an already placed rectangle at pos (width already scaled), with the pointer
// position and the left button's clicked flag given by the caller.
WidgetResult NumberStepperBox(Context& ctx, const WidgetId& id, float* value, Vec2 pos, float width,
                              float step, float min, float max, int decimals, Vec2 mouse,
                              bool clicked);

// What an angle picker edits.
enum class AnglePickerMode : std::uint8_t {
    Single = 0,  // one angle
    Marks = 1,   // a set of marked divisions
    Range = 2,   // an angular range
};

// Look and behaviour of an angle picker.
struct AnglePickerOptions {
    float size = 120.0f;  // dial diameter (scaled)
    float needle_ratio = 0.85f;
    float tick_length = 8.0f;  // scaled
    AnglePickerMode mode = AnglePickerMode::Single;
    std::int32_t divisions = 0;   // of the full turn; <= 0: none
    float snap_tolerance = 5.0f;  // degrees
    bool show_value = true;
    bool show_ticks = true;
    bool show_back_needle = false;
    std::int32_t precision = 1;  // decimals of the value text (0..9)
};

// An angle picker's state, owned by the caller. Angles in degrees, 0 at 12 o'clock, clockwise.
struct AnglePickerState {
    float angle = 0.0f;
    float end_angle = 0.0f;   // second angle of a range
    std::vector<bool> marks;  // one per division (Marks mode)
    bool dragging_start = false;
    bool dragging_end = false;
};

struct AnglePickerResult {
    bool changed = false;
    float angle = 0.0f;
    float radians = 0.0f;
    float range_start = 0.0f;
    float range_end = 0.0f;
    bool hovered = false;  // pointer inside the dial
    Rect rect;
};

// A round dial at the layout cursor: drag the needle (snapping to divisions), turn it with the
// wheel, toggle marks or drag the ends of a range.
AnglePickerResult AnglePicker(Context& ctx, const WidgetId& id, AnglePickerState& state,
                              const AnglePickerOptions& options = {});

// t snapped to the nearest of n divisions of the full turn when within tolerance degrees of it
// (the result in [0, 360)); t itself otherwise, or when n <= 0.
float snap_angle(float t, std::int32_t divisions, float tolerance);

// Prints "%.*f" of value with the precision clamped to 0..9; returns the printed length. Nothing
// is written for a null buffer or size 0.
int format_fixed(char* buffer, std::size_t size, float value, int precision);

// Points of an arc around center from start to end (radians, 0 at 12 o'clock, clockwise),
// 8 to 64 segments by its length.
std::vector<Vec2> arc_points(Vec2 center, float radius, float start, float end);

// One thumbnail of a strip.
struct ThumbnailItem {
    std::string_view label;  // under the thumbnail
    std::string_view badge;  // chip at the top right
    Color badge_color;
    bool enabled = true;  // a disabled one is dimmed and cannot be hovered, selected or dragged
};

// Look and behaviour of a thumbnail strip (lengths scaled); callers fill every field.
struct ThumbnailStripOptions {
    float thumb_width;
    float thumb_height;
    float spacing;
    float padding;
    float label_font_size;
    float badge_font_size;
    bool vertical;
    bool show_labels;
    bool show_badges;
    bool allow_reorder;  // needs a drag state
    bool show_add_tile;
    bool show_scroll_buttons;  // row only
    float length;              // visible length along the strip; <= 0: the whole content
};

// A reorder drag in a strip, owned by the caller.
struct ThumbnailDragState {
    std::int32_t index = -1;   // dragged item
    std::int32_t target = -1;  // drop index
    Vec2 start;
    bool active = false;  // moved 5 pixels or more since the start
};

struct ThumbnailStripResult {
    bool selection_changed = false;
    std::int32_t selected = -1;
    bool add_clicked = false;
    std::int32_t reorder_from = -1;  // -1: no reorder
    std::int32_t reorder_to = -1;
    bool hovered = false;
    std::int32_t hovered_index = -1;
    Rect rect;
};

// A scrollable row or column of selectable thumbnails at the layout cursor; reports a reorder
// drag (the caller moves the items) and clicks on the add tile. drag may be null.
ThumbnailStripResult ThumbnailStrip(Context& ctx, const WidgetId& id,
                                    std::span<const ThumbnailItem> items, int* selected,
                                    float* scroll, const ThumbnailStripOptions& options,
                                    ThumbnailDragState* drag);

}  // namespace zentra

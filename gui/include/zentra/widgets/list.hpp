#pragma once

// Lists and indicators: the term/value grid, the count or dot badge and the event feed; and the
// checkbox.

#include <cstdint>
#include <span>
#include <string_view>

#include "zentra/widgets/frame.hpp"

namespace zentra {

// One row of a description list.
struct DescriptionItem {
    std::string_view term;
    std::string_view value;
};

// Look of a description list (lengths scaled).
struct DescriptionListOptions {
    float width = 400.0f;
    int columns = 1;           // below 1 counts as 1
    float label_width = 0.0f;  // term part of a column; <= 0: 40 % of the column
    float font_size = 13.0f;
    float row_padding = 8.0f;   // above and below a row's text
    bool show_dividers = true;  // a line above every row but the first of each column
    bool striped = false;       // a light band behind every second row
};

// A grid of term/value pairs at the layout cursor; several columns are filled one after another,
// top to bottom. Returns its rect.
Rect DescriptionList(Context& ctx, const WidgetId& id, std::span<const DescriptionItem> items,
                     const DescriptionListOptions& options = {});

enum class BadgeShape : std::uint8_t { Pill = 0, Round = 1, Square = 2 };
enum class BadgeVariant : std::uint8_t { Error = 0, Success = 1, Warning = 2 };
enum class BadgeStyle : std::uint8_t { Count = 0, Dot = 1 };

// Look of a badge (unscaled pixels).
struct BadgeOptions {
    BadgeShape shape = BadgeShape::Pill;
    BadgeVariant variant = BadgeVariant::Error;  // colour when custom_color has alpha 0
    BadgeStyle style = BadgeStyle::Count;
    float height = 18.0f;
    float padding = 4.0f;
    float font_size = 11.0f;
    float max_count = 99.0f;         // larger counts show as "99+"
    Color custom_color{0, 0, 0, 0};  // alpha exactly 0: the variant colour
    Color text_color = current_theme().colors.text_primary;
};

struct BadgeResult {
    Rect bounds;  // zero when nothing is shown
    bool hovered = false;
};

// A count pill or a dot at position (the layout is untouched). A count of 0 or less shows
// nothing in the Count style.
BadgeResult Badge(Context& ctx, const WidgetId& id, int count, Vec2 position,
                  const BadgeOptions& options = {});

// Level of an event, with its marker colour.
enum class ActivityLevel : std::uint8_t {
    Success = 1,
    Info = 2,
    Error = 3,
    Warning = 4,
    Neutral = 5
};
// The marker colour of a level (others: Info).
Color activity_level_color(std::uint8_t level);

// One event of a feed.
struct ActivityItem {
    std::string_view title;
    std::string_view detail;       // second line when not empty
    std::string_view time;         // small third line
    std::string_view avatar_text;  // e.g. one letter in the avatar circle
    std::uint8_t level = 0;
    Color avatar_color{0.25f, 0.45f, 0.85f, 1.0f};
};

// Look of an activity feed (unscaled pixels).
struct ActivityFeedOptions {
    float width = 320.0f;
    bool show_timeline = true;  // level dots joined by a line
    bool show_avatar = true;
    int max_items = 0;  // <= 0: all
};

struct ActivityFeedResult {
    int clicked = -1;  // the event clicked this frame
    Rect bounds;
};

// A list of events with level markers, avatars, titles, details and times.
ActivityFeedResult ActivityFeed(Context& ctx, const WidgetId& id,
                                std::span<const ActivityItem> items,
                                const ActivityFeedOptions& options = {});

// A box with a check mark and a label, toggling *value on a click or Enter / Space under focus.
// Result: clicked and changed in the frame it toggled, hovered, held.
WidgetResult Checkbox(Context& ctx, const WidgetId& id, std::string_view label, bool* value);

}  // namespace zentra

#pragma once

// Containers and structure: the scroll area and its standard vertical form, rules with an
// optional label, cards and the placeholder panel for empty lists.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "zentra/widgets/frame.hpp"

namespace zentra {

// When a scroll bar is shown, per axis.
enum class ScrollMode : std::uint8_t {
    Auto = 0,  // only when the content is longer than the viewport
    Always = 1,
    Never = 2,
};

// Look and behaviour of a scroll area; every caller fills all fields. Sizes are unscaled pixels.
struct ScrollAreaOptions {
    float width;
    float height;
    ScrollMode horizontal_mode;
    ScrollMode vertical_mode;
    float bar_width;
    float wheel_speed;  // pixels per wheel unit
    Color background;
    Color track;  // also the corner square between two bars
    Color thumb;
    Color thumb_hover;
    Color thumb_active;
    float rounding;      // of the background
    float bar_rounding;  // of tracks and thumbs
};

// What a scroll area reports.
struct ScrollAreaResult {
    bool changed = false;  // the offsets differ from the ones passed in
    Vec2 content_origin;   // the content's top-left on screen: viewport min minus scroll
    Rect viewport;         // the widget minus its bars
    Rect content;          // content_origin + (content width, content height)
};

// A scrolled, clipped region at the layout cursor. *scroll (read and written) holds the offsets.
// On return a clip rectangle and a layout frame for the content are open: lay the content out
// with ordinary widgets, then close the region with Context::end_child.
ScrollAreaResult ScrollArea(Context& ctx, const WidgetId& id, Vec2* scroll, float content_width,
                            float content_height, const ScrollAreaOptions& options);

// A vertical-only scroll area in the library's standard look; close it with end_child.
ScrollAreaResult ScrollView(Context& ctx, const WidgetId& id, float* scroll_y, float content_height,
                            float width, float height);

// How a separator's line is drawn; any other value draws none.
enum class SeparatorLineStyle : std::uint8_t { Solid = 0, Dashed = 1, Dotted = 2 };
// Where a separator's label sits.
enum class SeparatorLabelAlign : std::uint8_t { Left = 0, Center = 1, Right = 2 };

// Look of a separator; every caller fills all fields. Lengths are unscaled pixels.
struct SeparatorOptions {
    float length;     // along the rule; <= 0: 400 horizontal, 200 vertical
    float thickness;  // of the line
    float margin;     // free space on each side across the rule
    float inset;      // the line starts and ends this far inside the length
    float font_size;  // of the label
    bool vertical;
    SeparatorLineStyle line_style;
    SeparatorLabelAlign label_align;
    Color line_color;
    Color label_color;
};

// A rule at the layout cursor, with the label set into a horizontal one. Returns its rect.
Rect Separator(Context& ctx, const WidgetId& id, std::string_view label,
               const SeparatorOptions& options);
// A horizontal rule of the given length with the label centred in it.
Rect LabeledSeparator(Context& ctx, const WidgetId& id, std::string_view label, float length,
                      const SeparatorOptions& options);

// Look of the empty-list placeholder (lengths scaled).
struct EmptyStateOptions {
    float width = 300.0f;
    float icon_size = 48.0f;
    float title_size = 16.0f;
    float text_size = 13.0f;        // message and button
    std::string_view message;       // optional second line
    std::string_view action_label;  // optional button; none when empty
};

// What the placeholder reports.
struct EmptyStateResult {
    bool action_clicked = false;
    Rect bounds;
};

// A placeholder panel with an icon, a title, an optional message and an optional action button.
EmptyStateResult EmptyState(Context& ctx, const WidgetId& id, std::string_view title,
                            const EmptyStateOptions& options = {});

// Frame look of a card.
enum class CardStyle : std::uint8_t {
    Outline = 0,       // border of border_width
    Shadow = 1,        // offset shadow, no border
    ThickOutline = 2,  // border of twice border_width
};

// Look of a card, shared by CardHeader and Card (lengths scaled).
struct CardOptions {
    float width = 300.0f;
    float min_height = 0.0f;
    float padding = 16.0f;
    float rounding = 8.0f;
    float border_width = 1.0f;
    CardStyle style = CardStyle::Outline;
    bool hoverable = false;
    bool has_header = true;    // CardHeader draws title and subtitle
    bool has_footer = false;   // Card reserves a footer band
    bool show_divider = true;  // header and footer rules
    Color background{0.15f, 0.15f, 0.17f, 1.0f};
    Color hover_background{0.18f, 0.18f, 0.2f, 1.0f};
    Color border_color{0.25f, 0.25f, 0.28f, 1.0f};
    Color shadow_color{0.0f, 0.0f, 0.0f, 0.3f};
    Color title_color{0.95f, 0.95f, 0.95f, 1.0f};
    Color subtitle_color{0.6f, 0.6f, 0.65f, 1.0f};
    Color body_color{0.8f, 0.8f, 0.82f, 1.0f};  // for the caller's body text
    Color divider_color{0.25f, 0.25f, 0.28f, 1.0f};
};

// The running description of a card's body: CardHeader returns it, the caller extends bottom and
// height while it lays out the body, and Card takes it.
struct CardContent {
    float x = 0.0f;       // left edge of the body
    float y = 0.0f;       // top of the body
    float width = 0.0f;   // body width
    float bottom = 0.0f;  // lowest y the body has reached so far
    float height = 0.0f;  // bottom - y
};

// What a card reports.
struct CardResult {
    bool hovered = false;
    bool clicked = false;  // hoverable, hovered and the left button pressed this frame
    Rect card;
    Rect content;  // (x, y) to (x + width, bottom) of the content passed in
    float content_bottom = 0.0f;
};

// Draws a card's header at the layout cursor without advancing the layout and returns where
// the body goes. The id is not used.
CardContent CardHeader(Context& ctx, const WidgetId& id, std::string_view title,
                       std::string_view subtitle, const CardOptions& options = {});

// Draws the card's frame around the header and the body laid out so far and advances the layout
// past it. The card starts at the header's origin (the layout cursor when the content did not
// come from CardHeader); its background lies behind the header and body.
CardResult Card(Context& ctx, const WidgetId& id, const CardContent& content,
                const CardOptions& options = {});

}  // namespace zentra

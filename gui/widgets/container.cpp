/*
 * Lays out and draws containers: a scrolling viewport, separator rules, an empty-state placeholder
 * and a card. ScrollArea clamps the caller's offset, lets bar_interaction change it, and leaves a
 * child region open for the content. A card takes two calls: CardHeader draws the title and
 * reserves backdrop commands, the caller draws the body and sets content.bottom, then Card
 * measures the whole and fills the commands in. The two share a single state record in the
 * context, so a header needs its Card before the next header is started.
 */
#include "zentra/widgets/container.hpp"

#include <algorithm>
#include <cstdio>

namespace zentra {

namespace {

// Where a scroll bar's thumb lies along its track and how long it is.
struct Thumb {
    float length = 0.0f;
    float offset = 0.0f;
};

// Length shows the visible share and offset the scrolled share of the free track. With view 200,
// content 800, scroll 300 of 600 and min_thumb 20, the length is 0.25 * 200 = 50, 150 pixels stay
// free and the offset is 75. A track no longer than min_thumb has no free part, so the offset
// stays 0 rather than being scaled by it.
Thumb thumb_of(float view, float content, float scroll, float max_scroll, float min_thumb) {
    const float ratio = content > view ? view / content : 1.0f;
    Thumb t;
    t.length = std::max(ratio * view, min_thumb);
    const float free = view - t.length;
    t.offset = free > 0.0f && max_scroll > 0.0f ? scroll / max_scroll * free : 0.0f;
    return t;
}

// Drag, thumb press and page press on one bar; `along` is the mouse coordinate along the bar,
// `start` the track's start. Returns the new offset.
float bar_interaction(Context& ctx, WidgetFrame& f, const WidgetId& bar_id, bool vertical,
                      const Rect& track, const Rect& thumb, float along, float start, float view,
                      float content, float scroll, float max_scroll, float min_thumb) {
    // The ratio needs no cap as in thumb_of, because ScrollArea calls this only when the content
    // is larger than the view.
    const float length = std::max(view / content * view, min_thumb);
    const float free = view - length;
    // While the bar is active the thumb's centre follows the mouse: with length 50, free 150 and a
    // range of 600, a mouse 125 pixels into the track gives (125 - 25) / 150 * 600 = 400. The
    // result may leave the range; ScrollArea clamps it afterwards. Dragging goes on outside the
    // track too, until the button is up.
    if (ctx.is_active(bar_id)) {
        if (ctx.input().mouse_down[0])
            scroll = free > 0.0f ? ((along - start - length * 0.5f) / free) * max_scroll : 0.0f;
        else
            ctx.clear_active();
    } else if (f.pressed(thumb)) {
        // The thumb is tested before the track it lies in, or a grab would count as a page jump.
        // The press only marks the bar active; the offset follows the mouse from the next call.
        ctx.set_active(bar_id);
    } else if (f.pressed(track)) {
        // A page is 0.9 of the view, so a tenth of the old content stays in sight: 180 pixels for
        // a view of 200.
        const float thumb_start = vertical ? thumb.min_y : thumb.min_x;
        scroll += along < thumb_start ? -0.9f * view : 0.9f * view;
    }
    return scroll;
}

void draw_dashed(paint::DrawList& dl, bool vertical, float a, float b, float across,
                 const Color& colour, float thickness) {
    // Dashes of 6 with gaps of 4, the last one cut at b: from 0 to 24 they run 0-6, 10-16 and
    // 20-24.
    for (float t = a; t < b; t += 10.0f) {
        const float e = std::min(t + 6.0f, b);
        if (vertical)
            dl.add_line({across, t}, {across, e}, colour, thickness);
        else
            dl.add_line({t, across}, {e, across}, colour, thickness);
    }
}

void draw_rule(paint::DrawList& dl, const SeparatorOptions& o, bool vertical, float a, float b,
               float across) {
    if (b <= a) return;
    switch (o.line_style) {
        case SeparatorLineStyle::Solid:
            if (vertical)
                dl.add_line({across, a}, {across, b}, o.line_color, o.thickness);
            else
                dl.add_line({a, across}, {b, across}, o.line_color, o.thickness);
            break;
        case SeparatorLineStyle::Dashed:
            draw_dashed(dl, vertical, a, b, across, o.line_color, o.thickness);
            break;
        case SeparatorLineStyle::Dotted: {
            // Dots stand three thicknesses apart, centre to centre. The floor of 0.5 keeps the
            // loop from running forever when the thickness is 0.
            const float step = std::max(3.0f * o.thickness, 0.5f);
            for (float t = a; t < b; t += step)
                dl.add_circle_filled(vertical ? Vec2{across, t} : Vec2{t, across},
                                     o.thickness * 0.5f, o.line_color);
            break;
        }
        default:
            break;
    }
}

// CardHeader reserves two draw commands (shadow and background) in front of the header, so that
// Card, which learns the card's height only after the body, can put its backdrop behind the
// header and the body instead of over them. The reservation is kept in the widget state of this
// internal id: x, y the card's origin; w, h the body position it handed out (Card takes the
// reservation only for that body); hover_start the layer (high 32 bits) and command index.
constexpr WidgetId kCardBackdrop{id_hash("zentra/card backdrop"), "card backdrop"};

}  // namespace

// scroll may be null: the offset then starts at 0 in every call and isn't handed back. Otherwise
// it is read on entry and written back clamped. On return the child region is open, so the caller
// draws its content next, placed from content_origin.
ScrollAreaResult ScrollArea(Context& ctx, const WidgetId& id, Vec2* scroll, float content_width,
                            float content_height, const ScrollAreaOptions& o) {
    WidgetFrame f(ctx, id);
    const float s = f.scale();
    const float min_thumb = 20.0f * s;
    const float thumb_inset = 2.0f * s;
    Vec2 pos = scroll != nullptr ? *scroll : Vec2{};
    const Vec2 entry = pos;

    const bool v_bar = o.vertical_mode == ScrollMode::Always ||
                       (o.vertical_mode == ScrollMode::Auto && content_height > o.height);
    const bool h_bar = o.horizontal_mode == ScrollMode::Always ||
                       (o.horizontal_mode == ScrollMode::Auto && content_width > o.width);
    const float view_w = o.width - (v_bar ? o.bar_width : 0.0f);
    const float view_h = o.height - (h_bar ? o.bar_width : 0.0f);
    // Tested apart from the bars and against the space they leave: a ScrollMode::Never axis still
    // scrolls by wheel, and an Always bar over content that fits is drawn but takes no input.
    const bool over_y = content_height > view_h;
    const bool over_x = content_width > view_w;
    const float max_x = std::max(content_width - view_w, 0.0f);
    const float max_y = std::max(content_height - view_h, 0.0f);

    const Vec2 at = ctx.layout().advance(o.width, o.height);
    const float x = at.x, y = at.y;
    const Rect whole{x, y, x + o.width, y + o.height};

    const InputState& in = f.input();
    // Under a disabled layout (a dialog open over the view) the wheel belongs to the dialog.
    if (f.hovers(whole)) {
        if (in.scroll.y != 0.0f && over_y) pos.y -= in.scroll.y * o.wheel_speed;
        if (in.scroll.x != 0.0f && over_x) pos.x -= in.scroll.x * o.wheel_speed;
    }
    pos.x = std::clamp(pos.x, 0.0f, max_x);
    pos.y = std::clamp(pos.y, 0.0f, max_y);

    // The vertical bar goes by the area's own id. The horizontal one needs another, or dragging
    // either bar would move both.
    const WidgetId h_id{f.id().hash ^ 0x12345678u, "h_scroll"};
    const Rect v_track{x + view_w, y, x + o.width, y + view_h};
    const Rect h_track{x, y + view_h, x + view_w, y + o.height};
    if (v_bar && over_y) {
        const Thumb t = thumb_of(view_h, content_height, pos.y, max_y, min_thumb);
        const Rect thumb{x + view_w + thumb_inset, y + t.offset, x + o.width - thumb_inset,
                         y + t.offset + t.length};
        pos.y = bar_interaction(ctx, f, f.id(), true, v_track, thumb, in.mouse_pos.y, y, view_h,
                                content_height, pos.y, max_y, min_thumb);
    }
    if (h_bar && over_x) {
        const Thumb t = thumb_of(view_w, content_width, pos.x, max_x, min_thumb);
        const Rect thumb{x + t.offset, y + view_h + thumb_inset, x + t.offset + t.length,
                         y + o.height - thumb_inset};
        pos.x = bar_interaction(ctx, f, h_id, false, h_track, thumb, in.mouse_pos.x, x, view_w,
                                content_width, pos.x, max_x, min_thumb);
    }
    pos.x = std::clamp(pos.x, 0.0f, max_x);
    pos.y = std::clamp(pos.y, 0.0f, max_y);

    ScrollAreaResult result;
    // Compared with the offset on entry, so it is also true when shrinking content pulled the
    // offset back, say from 500 to a new maximum of 300.
    result.changed = pos.x != entry.x || pos.y != entry.y;

    paint::DrawList& dl = f.draw();
    dl.add_rect_filled(whole, o.background, o.rounding);
    if (v_bar) {
        const Thumb t = thumb_of(view_h, content_height, pos.y, max_y, min_thumb);
        const Rect thumb{x + view_w + thumb_inset, y + t.offset, x + o.width - thumb_inset,
                         y + t.offset + t.length};
        dl.add_rect_filled(v_track, o.track, o.bar_rounding);
        const Color c = ctx.is_active(f.id())          ? o.thumb_active
                        : thumb.contains(in.mouse_pos) ? o.thumb_hover
                                                       : o.thumb;
        dl.add_rect_filled(thumb, c, o.bar_rounding);
    }
    if (h_bar) {
        const Thumb t = thumb_of(view_w, content_width, pos.x, max_x, min_thumb);
        const Rect thumb{x + t.offset, y + view_h + thumb_inset, x + t.offset + t.length,
                         y + o.height - thumb_inset};
        dl.add_rect_filled(h_track, o.track, o.bar_rounding);
        const Color c = ctx.is_active(h_id)            ? o.thumb_active
                        : thumb.contains(in.mouse_pos) ? o.thumb_hover
                                                       : o.thumb;
        dl.add_rect_filled(thumb, c, o.bar_rounding);
    }
    if (v_bar && h_bar)
        dl.add_rect_filled({x + view_w, y + view_h, x + o.width, y + o.height}, o.track, 0.0f);

    const Rect viewport{x, y, x + view_w, y + view_h};
    result.viewport = viewport;
    result.content_origin = {x - pos.x, y - pos.y};
    result.content = Rect::from_xywh(result.content_origin.x, result.content_origin.y,
                                     content_width, content_height);

    char value[64];
    std::snprintf(value, sizeof value, "Scroll: %.0f, %.0f", static_cast<double>(pos.x),
                  static_cast<double>(pos.y));
    f.accessible("Scroll container", AccessibilityRole::Region).value.assign(value);
    f.record(viewport);
    f.fold_value(pos.x);
    f.fold_value(pos.y);
    f.fold_value(content_width);
    f.fold_value(content_height);

    ctx.begin_child(viewport, result.content_origin, 4.0f);
    if (scroll != nullptr) *scroll = pos;
    return result;
}

ScrollAreaResult ScrollView(Context& ctx, const WidgetId& id, float* scroll_y, float content_height,
                            float width, float height) {
    // Filled by position, so the order must match the members of ScrollAreaOptions. The two modes
    // have one type: swapped, they would still compile and turn off the wrong bar.
    const ScrollAreaOptions o{width,
                              height,
                              ScrollMode::Never,
                              ScrollMode::Auto,
                              10.0f,
                              30.0f,
                              Color(0.12f, 0.12f, 0.15f, 1),
                              Color(0.2f, 0.2f, 0.25f, 1),
                              Color(0.4f, 0.4f, 0.45f, 1),
                              Color(0.5f, 0.5f, 0.55f, 1),
                              Color(0.6f, 0.6f, 0.65f, 1),
                              4.0f,
                              3.0f};
    Vec2 scroll{0.0f, scroll_y != nullptr ? *scroll_y : 0.0f};
    const ScrollAreaResult r = ScrollArea(ctx, id, &scroll, width, content_height, o);
    if (scroll_y != nullptr) *scroll_y = scroll.y;
    return r;
}

Rect Separator(Context& ctx, const WidgetId& id, std::string_view label,
               const SeparatorOptions& o) {
    WidgetFrame f(ctx, id);
    // Space across the rule, with the margin on both sides: margin 8 and thickness 1 take 17
    // pixels, and the line's centre lies at 8.5.
    const float T = 2.0f * o.margin + o.thickness;
    const float length = o.length > 0.0f ? o.length : (o.vertical ? 200.0f : 400.0f);
    const Vec2 at = ctx.layout().advance(o.vertical ? T : length, o.vertical ? length : T);
    const float x = at.x, y = at.y;
    const Rect r = o.vertical ? Rect{x, y, x + T, y + length} : Rect{x, y, x + length, y + T};
    const float start = o.vertical ? y : x;
    const float a = start + o.inset;
    const float b = start + length - o.inset;
    const float across = (o.vertical ? x : y) + o.margin + o.thickness * 0.5f;

    paint::DrawList& dl = f.draw();
    if (!o.vertical && !label.empty()) {
        const float w = static_cast<float>(label.size()) * o.font_size * 0.6f + 24.0f;
        // lx is where the text starts. Aligned left, the first piece of rule has no length;
        // aligned right, lx + w is 12 past b, so the second has none. draw_rule skips both. Center
        // uses the whole length, not the inset part.
        float lx = a + 12.0f;
        if (o.label_align == SeparatorLabelAlign::Center)
            lx = x + (length - w + 24.0f) * 0.5f;
        else if (o.label_align == SeparatorLabelAlign::Right)
            lx = b - w + 12.0f;
        draw_rule(dl, o, false, a, lx - 12.0f, across);
        draw_rule(dl, o, false, lx + w, b, across);
        dl.add_text({lx, y + o.margin - 0.3f * o.font_size}, label, o.label_color, o.font_size);
    } else {
        draw_rule(dl, o, o.vertical, a, b, across);
    }
    f.record(r);
    f.finish(0);
    f.accessible(label.empty() ? std::string_view("Separator") : label,
                 AccessibilityRole::Separator);
    return r;
}

Rect LabeledSeparator(Context& ctx, const WidgetId& id, std::string_view label, float length,
                      const SeparatorOptions& options) {
    // Works on a copy to leave the caller's options alone. vertical must be off because Separator
    // draws a label only on horizontal rules. A length of 0 or less falls back to 400 there.
    SeparatorOptions o = options;
    o.vertical = false;
    o.label_align = SeparatorLabelAlign::Center;
    o.length = length;
    return Separator(ctx, id, label, o);
}

EmptyStateResult EmptyState(Context& ctx, const WidgetId& id, std::string_view title,
                            const EmptyStateOptions& o) {
    WidgetFrame f(ctx, id);
    const float s = f.scale();
    const float width = o.width * s, icon = o.icon_size * s;
    const float title_size = o.title_size * s, text_size = o.text_size * s;
    const bool message = !o.message.empty();
    const bool action = !o.action_label.empty();
    // Must add up the same gaps as the drawing below, as the space is reserved before anything is
    // drawn. icon_size and title_size go in unscaled because the sum is scaled whole, while
    // text_size is scaled already. At scale 1 with icon 48, title 16, text 14, a message and an
    // action: 100 + 22 + 48 + 24 = 194.
    float H = (24.0f + o.icon_size + 12.0f + o.title_size) * s;
    if (message) H += 8.0f * s + text_size;
    if (action) H += (16.0f + 32.0f) * s;
    H += 24.0f * s;
    const Vec2 at = ctx.layout().advance(width, H);
    const float x = at.x, y = at.y;
    const Rect bounds{x, y, x + width, y + H};
    const float cx = x + width * 0.5f;
    const ThemeColors& c = f.theme().colors;
    paint::DrawList& dl = f.draw();

    const Rect icon_rect{cx - icon * 0.5f, y + 24.0f * s, cx + icon * 0.5f, y + 24.0f * s + icon};
    dl.add_rect_outline(icon_rect, c.text_disabled, 1.5f, 4.0f);
    const float in = 0.2f * icon;
    dl.add_line({icon_rect.min_x + in, icon_rect.min_y + in},
                {icon_rect.max_x - in, icon_rect.max_y - in}, c.text_disabled, 1.5f);
    dl.add_line({icon_rect.max_x - in, icon_rect.min_y + in},
                {icon_rect.min_x + in, icon_rect.max_y - in}, c.text_disabled, 1.5f);

    float ty = icon_rect.max_y + 12.0f * s;
    dl.add_text({cx - f.measure(title, title_size) * 0.5f, ty}, title, c.text_primary, title_size);
    ty += title_size;
    if (message) {
        ty += 8.0f * s;
        dl.add_text({cx - f.measure(o.message, text_size) * 0.5f, ty}, o.message, c.text_secondary,
                    text_size);
        ty += text_size;
    }
    EmptyStateResult result;
    result.bounds = bounds;
    if (action) {
        ty += 16.0f * s;
        const float tw = f.measure(o.action_label, text_size);
        const float bw = tw + 32.0f * s;
        const Rect button{cx - bw * 0.5f, ty, cx + bw * 0.5f, ty + 32.0f * s};
        const bool hovered = f.hovers(button);
        dl.add_rect_filled(button, hovered ? c.accent_hover : c.accent, 4.0f);
        dl.add_text({cx - tw * 0.5f, f.text_top(button.min_y, button.height(), text_size)},
                    o.action_label, c.text_primary, text_size);
        result.action_clicked = hovered && f.input().mouse_clicked[0];
    }
    f.finish(result.action_clicked ? kWidgetClicked : 0);
    f.accessible(title, AccessibilityRole::Region);
    f.record(bounds);
    return result;
}

CardContent CardHeader(Context& ctx, const WidgetId& /*id*/, std::string_view title,
                       std::string_view subtitle, const CardOptions& o) {
    const float s = ctx.ui_scale().factor();
    const LayoutFrame& frame = ctx.layout().frames.back();
    const float x = frame.cursor_x, y = frame.cursor_y;
    const float W = o.width * s, P = o.padding * s;
    paint::DrawList& dl = ctx.draw_list();

    CardContent content;
    const std::uint64_t layer = dl.current_layer();
    // The index of the first placeholder, taken before it is added. Both are transparent, so they
    // show nothing if no Card replaces them; the shadow goes to index, the background to index +
    // 1.
    const std::uint64_t index = dl.layer(static_cast<std::size_t>(layer)).size();
    dl.add_rect_filled({}, Color(0, 0, 0, 0));
    dl.add_rect_filled({}, Color(0, 0, 0, 0));

    float ty = y + P;
    // With neither title nor subtitle the body starts one padding down, even when has_header is
    // set. With both, a divider and padding 16 at scale 1, it starts 12 + 18 + 14 + 12 + 1 + 16 =
    // 73 below the card's top.
    if (o.has_header && (!title.empty() || !subtitle.empty())) {
        ty = y + 12.0f * s;
        if (!title.empty()) {
            dl.add_text({x + P, ty}, title, o.title_color, 16.0f * s);
            ty += 16.0f * s + 2.0f;
        }
        if (!subtitle.empty()) {
            dl.add_text({x + P, ty}, subtitle, o.subtitle_color, 12.0f * s);
            ty += 12.0f * s + 2.0f;
        }
        ty += 12.0f * s;
        if (o.show_divider) {
            dl.add_line({x, ty}, {x + W, ty}, o.divider_color, s);
            ty += s;
        }
        ty += P;
    }
    content.x = x + P;
    content.y = ty;
    content.width = W - 2.0f * P;
    // An empty body to begin with. The caller moves bottom down as it draws and leaves x and y
    // alone, since Card compares them with the record.
    content.bottom = ty;
    content.height = 0.0f;

    WidgetState& reservation = ctx.widget_state(kCardBackdrop);
    reservation.x = x;
    reservation.y = y;
    reservation.w = content.x;
    reservation.h = content.y;
    // Packs both into one number: the index must stay below 2^32 or it would spill into the layer.
    reservation.hover_start = (layer << 32) | index;
    reservation.hover_started = true;
    // The record is no widget: its frame stays unset, or it would count as a widget drawn in
    // this frame (with a rectangle made of the content origin), and the developer overlays
    // would outline and audit it. The frame of the header goes in a field of its own.
    reservation.caret = static_cast<std::size_t>(ctx.frame());
    return content;
}

CardResult Card(Context& ctx, const WidgetId& id, const CardContent& content,
                const CardOptions& o) {
    WidgetFrame f(ctx, id);
    const float s = f.scale();
    LayoutFrame& frame = ctx.layout().frames.back();
    WidgetState& reservation = ctx.widget_state(kCardBackdrop);
    // Taken only if still unused, from this same frame and for this very body. Exact float
    // comparison works because the caller hands back the values CardHeader returned.
    const bool from_header = reservation.hover_started && reservation.caret == ctx.frame() &&
                             reservation.w == content.x && reservation.h == content.y;
    const std::size_t layer = static_cast<std::size_t>(reservation.hover_start >> 32);
    const std::size_t index = static_cast<std::size_t>(reservation.hover_start & 0xffffffffu);
    if (from_header) {
        // Used up, so a second Card can't overwrite the same commands. The cursor goes back to the
        // header's origin, as drawing the body may have moved it.
        reservation.hover_started = false;
        frame.cursor_x = reservation.x;
        frame.cursor_y = reservation.y;
    }
    const float x = frame.cursor_x, y = frame.cursor_y;
    const float W = o.width * s, P = o.padding * s;
    const float footer = o.has_footer ? 24.0f * s + (o.show_divider ? s : 0.0f) : 0.0f;
    // Measured from the card's top: y 100, bottom 260, padding 16 and a 25-pixel footer give 201.
    const float height = std::max(o.min_height * s, content.bottom + P + footer - y);
    const Rect card{x, y, x + W, y + height};

    CardResult result;
    result.card = card;
    result.hovered = f.hovers(card);
    result.clicked = o.hoverable && result.hovered && f.input().mouse_pressed[0];

    paint::DrawList& dl = f.draw();
    const Color fill = o.hoverable && result.hovered ? o.hover_background : o.background;
    // Other styles get a transparent shadow, so that the reserved command has something invisible
    // to become.
    const paint::RectFilled shadow{
        {x + 2.0f, y + 2.0f, x + W + 2.0f, y + height + 2.0f},
        o.style == CardStyle::Shadow ? o.shadow_color : Color(0, 0, 0, 0),
        o.rounding * s};
    const paint::RectFilled background{card, fill, o.rounding * s};
    // Without both reserved commands the backdrop is appended instead, over whatever the layer
    // already holds, so the body of such a card has to be drawn afterwards.
    const bool reserved =
        from_header && layer < paint::DrawList::kLayerCount && index + 1 < dl.layer(layer).size();
    if (reserved) {
        dl.replace_command(layer, index, shadow);
        dl.replace_command(layer, index + 1, background);
    } else {
        if (o.style == CardStyle::Shadow) dl.add_command(shadow);
        dl.add_command(background);
    }
    if (o.style == CardStyle::Outline)
        dl.add_rect_outline(card, o.border_color, o.border_width * s, o.rounding * s);
    else if (o.style == CardStyle::ThickOutline)
        dl.add_rect_outline(card, o.border_color, 2.0f * o.border_width * s, o.rounding * s);
    if (o.has_footer && o.show_divider) {
        const float fy = y + height - 24.0f * s - s;
        dl.add_line({x, fy}, {x + W, fy}, o.divider_color, s);
    }
    // The one layout step for header, body and footer together; after a CardHeader it starts from
    // the origin restored above.
    ctx.layout().advance(W, height);
    f.finish(result.clicked ? kWidgetHeld : 0);
    f.record(card);
    f.accessible("Card", AccessibilityRole::Group);
    result.content = {content.x, content.y, content.x + content.width, content.bottom};
    result.content_bottom = content.bottom;
    return result;
}

}  // namespace zentra

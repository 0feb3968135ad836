/*
 * Keeps a queue of timed notifications and draws them as a stack in one corner of the viewport.
 * Push appends a toast, Update runs the timers and erases finished toasts, and ToastStack draws
 * those still active and handles their close crosses. Expiry and a click on the cross both just
 * set the dismissed flag; only Update removes the entry, so it has to be called regularly for the
 * queue to shrink.
 */
#include "zentra/widgets/toast.hpp"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "zentra/widgets/frame.hpp"

namespace zentra {

namespace {
// Lines of a toast message at most; a longer message is shown up to there.
constexpr std::size_t kMaxMessageLines = 6;
}  // namespace

// The returned id matches dismissed_id in ToastStackResult when this toast is closed by its cross.
// A duration of zero or less makes a toast that never expires and stays until it is dismissed.
std::uint32_t ToastQueue::Push(std::string title, std::string message, ToastKind kind,
                               float duration) {
    Toast toast;
    toast.title = std::move(title);
    toast.message = std::move(message);
    toast.kind = static_cast<std::uint8_t>(kind);
    toast.duration = duration;
    toast.id = next_id++;
    toast.remaining = duration;
    toasts.push_back(std::move(toast));
    return toasts.back().id;
}

std::uint32_t ToastQueue::Success(std::string title, std::string message) {
    return Push(std::move(title), std::move(message), ToastKind::Success, 5.0f);
}

std::uint32_t ToastQueue::Warning(std::string title, std::string message) {
    return Push(std::move(title), std::move(message), ToastKind::Warning, 5.0f);
}

std::uint32_t ToastQueue::Error(std::string title, std::string message) {
    return Push(std::move(title), std::move(message), ToastKind::Error, 5.0f);
}

// dt must be in the same unit as the durations: a toast of 5 goes after ten calls with 0.5. Toasts
// beyond the visible limit count down too, so one may expire before it is drawn. Erasing keeps the
// order but invalidates references into toasts.
void ToastQueue::Update(float dt) {
    for (Toast& toast : toasts) {
        if (toast.dismissed || toast.duration <= 0.0f) continue;
        toast.remaining -= dt;
        if (toast.remaining <= 0.0f) toast.dismissed = true;
    }
    std::erase_if(toasts, [](const Toast& t) { return t.dismissed; });
}

// The case numbers here and in toast_icon must stay in step with the values of ToastKind, which
// Push stores as a plain byte. Other values get the default look.
Color toast_color(std::uint8_t kind) {
    switch (kind) {
        case 1:
            return {0.15f, 0.45f, 0.25f, 0.95f};
        case 2:
            return {0.5f, 0.4f, 0.15f, 0.95f};
        case 3:
            return {0.5f, 0.18f, 0.18f, 0.95f};
        default:
            return {0.15f, 0.3f, 0.5f, 0.95f};
    }
}

std::string_view toast_icon(std::uint8_t kind) {
    switch (kind) {
        case 1:
            return "v";
        case 2:
            return "!";
        case 3:
            return "X";
        default:
            return "i";
    }
}

// The viewport size is used as given while the option sizes pass through f.px, so the viewport
// must already be in the units f.px returns.
ToastStackResult ToastStack(Context& ctx, const WidgetId& id, ToastQueue& queue, float viewport_w,
                            float viewport_h, const ToastOptions& options) {
    WidgetFrame f(ctx, id);
    const float w = f.px(options.width);
    const float margin = f.px(options.margin);
    const float gap = f.px(options.spacing);
    const float pad = f.px(12.0f);
    const float radius = f.px(8.0f);
    const float base_h = f.px(56.0f);
    const float message_offset = f.px(20.0f);
    const float icon_size = f.px(18.0f);
    const float icon_gap = f.px(8.0f);
    const float title_size = f.px(14.0f);
    const float message_size = f.px(12.0f);
    const float message_line = message_size + f.px(4.0f);  // a wrapped message's line step
    const float close_box = f.px(14.0f);
    const float cross = f.px(4.0f);
    const float cross_thickness = f.px(1.5f);

    // An unknown corner falls back to the default, top-right.
    const std::uint8_t corner = options.corner <= 3 ? options.corner : 0;
    // Corners are 0 top right, 1 top left, 2 bottom right and 3 bottom left.
    const bool right = corner == 0 || corner == 2;
    const bool bottom = corner == 2 || corner == 3;
    const float x = right ? viewport_w - w - margin : margin;
    // The side of the next toast nearest the chosen corner: its top in a top stack, its bottom in
    // a bottom stack.
    float edge = bottom ? viewport_h - margin : margin;

    const Color text_colour(0.95f, 0.95f, 0.95f, 1.0f);
    const Color message_colour(0.95f, 0.95f, 0.95f, 0.8f);
    const Vec2 mouse = f.input().mouse_pos;
    const bool clicked = f.input().mouse_clicked[0];

    ToastStackResult result;
    bool any = false;
    std::int32_t drawn = 0;
    for (Toast& toast : queue.toasts) {
        // Dismissed toasts still waiting for Update don't use up the limit. The oldest toasts come
        // first, nearest the corner.
        if (drawn >= options.max_visible) break;
        if (toast.dismissed) continue;
        ++drawn;
        // The message breaks at spaces to the toast's width (a long error would otherwise run
        // out of the toast and out of the window); the toast grows by a line for each.
        const float text_x = x + pad + icon_gap + icon_size;
        std::vector<TextMeasureCache::Line> lines;
        if (!toast.message.empty()) {
            lines = ctx.text_cache().wrap_lines(toast.message, x + w - pad - text_x, message_size);
            if (lines.size() > kMaxMessageLines) lines.resize(kMaxMessageLines);
        }
        // message_offset already makes room for the first line, so only further lines add height.
        // Before scaling, three lines give 56 + 20 + 2 * 16 = 108. The size check also keeps the
        // unsigned subtraction from wrapping on an empty list.
        const float extra_lines = lines.size() > 1 ? static_cast<float>(lines.size() - 1) : 0.0f;
        const float h =
            base_h + (toast.message.empty() ? 0.0f : message_offset) + extra_lines * message_line;
        const float top = bottom ? edge - h : edge;
        const Rect rect(x, top, x + w, top + h);
        // The first toast sets the bounds outright; merging it with the initial rectangle could
        // stretch them to a place where nothing was drawn.
        if (!any) {
            result.rect = rect;
            any = true;
        } else {
            result.rect = {
                std::min(result.rect.min_x, rect.min_x), std::min(result.rect.min_y, rect.min_y),
                std::max(result.rect.max_x, rect.max_x), std::max(result.rect.max_y, rect.max_y)};
        }

        paint::DrawList& dl = f.draw();
        dl.add_rect_filled(rect, toast_color(toast.kind), radius);
        dl.add_text({x + pad, top + pad}, toast_icon(toast.kind), text_colour, icon_size);
        dl.add_text({text_x, top + pad}, toast.title, text_colour, title_size);
        if (!toast.message.empty())
            add_wrapped_text(dl, {text_x, top + pad + message_offset}, toast.message, lines,
                             message_line, message_colour, message_size);

        const Rect box(x + w - close_box - pad, top + pad, x + w - pad, top + pad + close_box);
        const bool hovered = box.contains(mouse);
        const Vec2 c = box.center();
        const Color cross_colour =
            hovered ? Color(1.0f, 1.0f, 1.0f, 1.0f) : Color(0.7f, 0.7f, 0.7f, 1.0f);
        dl.add_line({c.x - cross, c.y - cross}, {c.x + cross, c.y + cross}, cross_colour,
                    cross_thickness);
        dl.add_line({c.x + cross, c.y - cross}, {c.x - cross, c.y + cross}, cross_colour,
                    cross_thickness);
        // Only the cross reacts, not the toast's body. The toast keeps its place for the rest of
        // this call, so those after it don't jump under the pointer.
        if (hovered && clicked) {
            toast.dismissed = true;
            result.dismissed = true;
            result.dismissed_id = toast.id;
        }

        // Steps by this toast's own height, as heights vary: in a bottom stack an edge of 704, a
        // height of 56 and a gap of 8 lead to 640.
        edge = bottom ? edge - (h + gap) : edge + (h + gap);
    }

    f.record(result.rect);
    f.finish(result.dismissed ? kWidgetClicked : 0);
    // Counts the whole queue, including toasts past the limit or just dismissed. The shifts put
    // the low byte first on any machine, so 3 becomes 3, 0, 0, 0.
    const auto count = static_cast<std::uint32_t>(queue.toasts.size());
    const std::uint8_t bytes[4] = {
        static_cast<std::uint8_t>(count), static_cast<std::uint8_t>(count >> 8),
        static_cast<std::uint8_t>(count >> 16), static_cast<std::uint8_t>(count >> 24)};
    f.fold(bytes, sizeof bytes);
    f.accessible("Toast notifications", AccessibilityRole::Region);
    return result;
}

}  // namespace zentra

/*
 * Records drawing calls as command values in per-layer lists and joins those lists into one
 * sequence on request. The add functions append to the list that current() yields, with text going
 * through an arena first so that a command holds just a pointer and a length. Clip rectangles and
 * layers each have a stack: pushes and pops must pair up, and a pop on an empty stack does
 * nothing. Clip changes are also recorded as commands, while layer changes only alter where later
 * commands go. A reset drops commands, text and both stacks together, because text commands point
 * into the arena.
 */
#include "zentra/paint/draw_list.hpp"

#include <algorithm>
#include <utility>

namespace zentra::paint {

namespace {

constexpr std::uint8_t kMonoFont = 4;
constexpr std::uint8_t kMonoBoldFont = 5;

// Width estimate without a measuring function: 0.6 of the size per byte.
float estimate_width(std::string_view text, float size) {
    return static_cast<float>(text.size()) * size * 0.6f;
}

}  // namespace

DrawList::DrawList() : text_arena_(kTextReserve) {}

void DrawList::add_rect_filled(const Rect& rect, const Color& color, float rounding, float depth) {
    current().emplace_back(RectFilled{rect, color, rounding, depth});
}

void DrawList::add_rect_outline(const Rect& rect, const Color& color, float thickness,
                                float rounding) {
    current().emplace_back(RectOutline{rect, color, thickness, rounding});
}

// The command refers to the view the arena returns, not to the caller's. Fields not set here keep
// their defaults, which the mono variants rely on when they change the font afterwards.
void DrawList::add_text(Vec2 pos, std::string_view text, const Color& color, float size) {
    const std::string_view stored = text_arena_.store(text);
    Text cmd;
    cmd.pos = pos;
    cmd.text = stored.data();
    cmd.length = stored.size();
    cmd.color = color;
    cmd.size = size;
    current().emplace_back(cmd);
}

void DrawList::add_text_mono(Vec2 pos, std::string_view text, const Color& color, float size) {
    add_text(pos, text, color, size);
    // This relies on add_text having just appended a Text to the same list; std::get would throw
    // for any other kind.
    std::get<Text>(current().back()).font = kMonoFont;
}

void DrawList::add_text_mono_bold(Vec2 pos, std::string_view text, const Color& color, float size) {
    add_text(pos, text, color, size);
    std::get<Text>(current().back()).font = kMonoBoldFont;
}

void DrawList::add_text_centered(Vec2 pos, std::string_view text, const Color& color, float size,
                                 float width) {
    // Without a measuring function the width is estimated from the byte count, so 5 bytes at size
    // 20 count as 60.
    const float measured = text_measure ? text_measure(text, size) : estimate_width(text, size);
    // Half of the leftover width goes to the left: pos.x 100, width 200 and a measured 80 start
    // the text at 160. Text wider than the space starts to the left of pos.x.
    add_text({pos.x + (width - measured) / 2.0f, pos.y}, text, color, size);
}

void DrawList::add_line(Vec2 p0, Vec2 p1, const Color& color, float thickness, float depth) {
    current().emplace_back(Line{p0, p1, color, thickness, depth});
}

void DrawList::add_circle_filled(Vec2 center, float radius, const Color& color) {
    current().emplace_back(CircleFilled{center, radius, color});
}

void DrawList::add_circle_outline(Vec2 center, float radius, const Color& color, float thickness) {
    current().emplace_back(CircleOutline{center, radius, color, thickness});
}

void DrawList::add_arc(Vec2 center, float radius, float start_angle, float end_angle,
                       const Color& color, float thickness) {
    current().emplace_back(Arc{center, radius, start_angle, end_angle, color, thickness});
}

void DrawList::add_tri_filled(Vec2 p0, Vec2 p1, Vec2 p2, const Color& color, float depth0,
                              float depth1, float depth2) {
    current().emplace_back(TriFilled{p0, p1, p2, color, depth0, depth1, depth2});
}

void DrawList::add_tri_gradient(Vec2 p0, Vec2 p1, Vec2 p2, const Color& color0, const Color& color1,
                                const Color& color2, float depth) {
    current().emplace_back(TriGradient{p0, p1, p2, color0, color1, color2, depth});
}

void DrawList::add_gaussian_splat(Vec2 center, float sigma, const Color& color, float reserved,
                                  float intensity) {
    current().emplace_back(GaussianSplat{center, sigma, reserved, color, intensity});
}

void DrawList::add_image(const Rect& rect, std::uint32_t texture_id, const Color& tint,
                         float depth) {
    // The texture coordinates run from 0 to 1 on both axes, so the whole texture is stretched over
    // the rectangle.
    current().emplace_back(TexturedRect{rect, texture_id, {0, 0}, {1, 1}, tint, depth});
}

void DrawList::add_command(DrawCommand cmd) { current().push_back(std::move(cmd)); }

// The stack holds rectangles that are already intersected, so comparing with the top one accounts
// for all the outer ones too. With intersect off, the new rectangle replaces the enclosing clip
// until it is popped.
void DrawList::push_clip_rect(const Rect& rect, bool intersect) {
    Rect r = rect;
    if (intersect && !clip_stack_.empty()) {
        const Rect& top = clip_stack_.back();
        r.min_x = std::max(r.min_x, top.min_x);
        r.min_y = std::max(r.min_y, top.min_y);
        r.max_x = std::min(r.max_x, top.max_x);
        r.max_y = std::min(r.max_y, top.max_y);
        // The negated comparisons treat touching edges and NaN as empty: a clip from 100 to 150
        // inside one that ends at 100 becomes a default Rect. It is still pushed, so the matching
        // pop stays balanced.
        if (!(r.min_x < r.max_x) || !(r.min_y < r.max_y)) r = Rect{};
    }
    clip_stack_.push_back(r);
    current().emplace_back(SetClipRect{r, intersect});
}

void DrawList::pop_clip_rect() {
    // An unmatched pop records no command either, so the recorded pops do not outnumber the
    // recorded pushes.
    if (clip_stack_.empty()) return;
    clip_stack_.pop_back();
    current().emplace_back(PopClipRect{});
}

void DrawList::push_layer(std::uint8_t layer) {
    // The previous layer is saved even when the requested one is out of range and ignored, so each
    // push can be matched by one pop.
    layer_stack_.push_back(current_layer_);
    if (layer < kLayerCount) current_layer_ = layer;
}

void DrawList::pop_layer() {
    if (layer_stack_.empty()) return;
    current_layer_ = layer_stack_.back();
    layer_stack_.pop_back();
}

std::size_t DrawList::command_count() const {
    std::size_t n = 0;
    for (const auto& l : layers_) n += l.size();
    return n;
}

// Joins the layers in ascending index, so commands in a higher layer come later whenever they were
// added. The reference is to a member that the next call rebuilds and reset empties.
const std::vector<DrawCommand>& DrawList::get_all_commands() {
    all_commands_.clear();
    all_commands_.reserve(command_count());
    for (const auto& l : layers_) all_commands_.insert(all_commands_.end(), l.begin(), l.end());
    return all_commands_;
}

void DrawList::reset() {
    for (auto& l : layers_) l.clear();
    all_commands_.clear();
    text_arena_.reset();
    clip_stack_.clear();
    layer_stack_.clear();
    current_layer_ = 0;
}

}  // namespace zentra::paint

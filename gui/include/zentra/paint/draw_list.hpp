#pragma once

// The per-frame list of draw commands that widgets record into in immediate mode.

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "zentra/config.hpp"
#include "zentra/core/color.hpp"
#include "zentra/core/geometry.hpp"
#include "zentra/paint/draw_command.hpp"
#include "zentra/paint/text_arena.hpp"

namespace zentra::paint {

// Four layers of draw commands plus the frame's text, clip stack and layer stack.
//
// Layer 0 is the base; by convention layer 1 takes drop-down lists and context menus, layer 2
// modal panels, layer 3 tooltips and developer overlays. Recording operations append exactly one
// command (the composite effects several) to the end of the current layer. Text recorded with
// `add_text` lives in the list's text arena until the next `reset`.
//
// GUI thread only. During rendering several threads may read `get_all_commands()`'s result and
// the text concurrently, as long as nobody records.
class DrawList {
  public:
    static constexpr std::size_t kLayerCount = 4;
    static constexpr std::size_t kTextReserve = 16384;

    // Width of text at a size, in pixels.
    using TextMeasure = std::function<float(std::string_view text, float size)>;

    DrawList();

    DrawList(const DrawList&) = delete;
    DrawList& operator=(const DrawList&) = delete;

    // Optional text measure for `add_text_centered`; without one, width = bytes x size x 0.6.
    TextMeasure text_measure;

    // --- Primitive recording -------------------------------------------------------------

    void add_rect_filled(const Rect& rect, const Color& color, float rounding = 0.0f,
                         float depth = kDefaultDepth);
    void add_rect_outline(const Rect& rect, const Color& color, float thickness = 1.0f,
                          float rounding = 0.0f);
    // Copies the text into the arena; font slot 0.
    void add_text(Vec2 pos, std::string_view text, const Color& color, float size);
    // As add_text with the monospaced font slot 4.
    void add_text_mono(Vec2 pos, std::string_view text, const Color& color, float size);
    // As add_text with the bold monospaced font slot 5.
    void add_text_mono_bold(Vec2 pos, std::string_view text, const Color& color, float size);
    // add_text horizontally centred in [pos.x, pos.x + width].
    void add_text_centered(Vec2 pos, std::string_view text, const Color& color, float size,
                           float width);
    void add_line(Vec2 p0, Vec2 p1, const Color& color, float thickness = 1.0f,
                  float depth = kDefaultDepth);
    void add_circle_filled(Vec2 center, float radius, const Color& color);
    void add_circle_outline(Vec2 center, float radius, const Color& color, float thickness = 1.0f);
    // Angles in radians.
    void add_arc(Vec2 center, float radius, float start_angle, float end_angle, const Color& color,
                 float thickness = 1.0f);
    void add_tri_filled(Vec2 p0, Vec2 p1, Vec2 p2, const Color& color, float depth0 = kDefaultDepth,
                        float depth1 = kDefaultDepth, float depth2 = kDefaultDepth);
    void add_tri_gradient(Vec2 p0, Vec2 p1, Vec2 p2, const Color& color0, const Color& color1,
                          const Color& color2, float depth = kDefaultDepth);
    void add_gaussian_splat(Vec2 center, float sigma, const Color& color, float reserved = 1.0f,
                            float intensity = 1.0f);
    // Whole user texture (uv 0..1) in rect.
    void add_image(const Rect& rect, std::uint32_t texture_id,
                   const Color& tint = Color(1, 1, 1, 1), float depth = kDefaultDepth);

    // Appends a complete command record to the current layer. Text pointers in it must stay
    // valid until the next reset (use `store_text` for text made on the fly).
    void add_command(DrawCommand cmd);

    // Replaces a command already recorded (layer 0..3, index within it); for a widget that
    // reserves its backdrop before drawing its content and fills it in once its size is known.
    void replace_command(std::size_t layer, std::size_t index, DrawCommand cmd) {
        ZENTRA_ASSERT(layer < kLayerCount && index < layers_[layer].size());
        if (layer < kLayerCount && index < layers_[layer].size())
            layers_[layer][index] = std::move(cmd);
    }

    // Copies text into the frame's arena, for commands built by hand.
    std::string_view store_text(std::string_view text) { return text_arena_.store(text); }

    // --- Clip and layer stacks -------------------------------------------------------------

    // Pushes a clip rectangle (intersected with the enclosing one when intersect is set; an
    // empty intersection becomes the all-zero rect) and records SetClipRect.
    void push_clip_rect(const Rect& rect, bool intersect = true);
    // Pops and records PopClipRect; on an empty stack does nothing.
    void pop_clip_rect();
    // Makes `layer` current, saving the previous one. A layer above 3 leaves the current layer
    // in place (it is still saved, so the matching pop_layer stays balanced).
    void push_layer(std::uint8_t layer);
    // Restores the layer saved by the latest push_layer; on an empty stack does nothing.
    void pop_layer();

    std::uint8_t current_layer() const { return current_layer_; }
    std::size_t layer_stack_depth() const { return layer_stack_.size(); }
    const std::vector<Rect>& clip_stack() const { return clip_stack_; }

    // --- Composite effects (soft shapes built from primitive commands) ---------------------

    // Solid arc band with fringes fading to transparent over `feather` pixels and pointed
    // ends, as TriGradient commands. segments <= 0 picks a count from the arc length.
    void add_arc_feathered(Vec2 center, float radius, float start_angle, float end_angle,
                           const Color& color, float thickness, float feather, int segments = 0);
    // One pointed end of a feathered band at `point`, `direction` being the band's unit
    // direction there; the cap points along it when at_end is true, against it otherwise.
    void add_arc_feathered_cap(Vec2 point, Vec2 direction, float thickness, float feather,
                               const Color& color, bool at_end);
    // Solid band of `width` with fringes of `feather` pixels along both long sides.
    void add_line_feathered(Vec2 p0, Vec2 p1, const Color& color, float width, float feather);
    // Disc or annulus shaded from the inner to the outer colour with concentric rings.
    void add_radial_gradient_rings(Vec2 center, float inner_radius, float outer_radius,
                                   const Color& inner_color, const Color& outer_color, int segments,
                                   int rings);
    // One GaussianSplat whose alpha pulses between alpha_min and alpha_max with time.
    void add_pulsing_glow(Vec2 center, float sigma, const float rgb[3], float time, float speed,
                          float alpha_min, float alpha_max);
    // One GaussianSplat when visible, nothing otherwise.
    void add_soft_glow(Vec2 center, float sigma, const float rgb[3], bool visible, float alpha);
    // The glow behind a hovered or held widget: one GaussianSplat in the colour's rgb with
    // held_alpha when held, else hover_alpha when hovered; nothing when neither.
    void add_state_glow(Vec2 center, float sigma, const Color& color, bool hovered, bool held,
                        float hover_alpha, float held_alpha);

    // --- Reading ---------------------------------------------------------------------------

    // Commands of one layer (0..3) in recording order.
    const std::vector<DrawCommand>& layer(std::size_t index) const {
        ZENTRA_ASSERT(index < kLayerCount);
        return layers_[index];
    }
    // Total commands over the four layers.
    std::size_t command_count() const;
    // Rebuilds and returns the flattened list: layers 0..3, each in recording order.
    const std::vector<DrawCommand>& get_all_commands();
    // The flattened list as last built by get_all_commands.
    const std::vector<DrawCommand>& all_commands() const { return all_commands_; }
    const TextArena& text_arena() const { return text_arena_; }

    // Start of frame: drops every command, text and stack entry; layer 0 becomes current.
    // Reserved storage is kept.
    void reset();

  private:
    std::vector<DrawCommand>& current() { return layers_[current_layer_]; }

    std::array<std::vector<DrawCommand>, kLayerCount> layers_;
    std::vector<DrawCommand> all_commands_;
    TextArena text_arena_;
    std::uint8_t current_layer_ = 0;
    std::vector<std::uint8_t> layer_stack_;
    std::vector<Rect> clip_stack_;
};

}  // namespace zentra::paint

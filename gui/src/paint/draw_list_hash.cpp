/*
 * Condenses a draw list into one 64-bit number, so that two lists can be compared without keeping
 * both. The entry function walks the layers in order and hands each command to a visitor, which
 * writes the command's kind and then selected fields into a running hash. Each byte changes the
 * state that the next one starts from, so the order of layers, commands and fields is part of the
 * result. Reordering fields or variant alternatives therefore changes the hash of an unchanged
 * picture.
 */
#include "zentra/paint/draw_list_hash.hpp"

#include <bit>
#include <cstring>
#include <type_traits>

#include "zentra/paint/draw_list.hpp"

namespace zentra::paint {

namespace {

// 64-bit FNV-1a, fed little-endian values and float bit patterns.
class Fnv64 {
  public:
    // The xor comes before the multiplication, as FNV-1a requires, and the unsigned product wraps
    // modulo 2^64.
    void byte(std::uint8_t b) { state_ = (state_ ^ b) * 0x100000001b3ull; }
    void bytes(const void* data, std::size_t n) {
        const auto* p = static_cast<const std::uint8_t*>(data);
        for (std::size_t i = 0; i < n; ++i) byte(p[i]);
    }
    void u64(std::uint64_t v) {
        // Shifting the bytes out makes the result independent of the machine's byte order: 0x0102
        // feeds 2, then 1, then six zeros.
        for (int i = 0; i < 8; ++i) byte(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    void u32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) byte(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    // Hashing the bits means 0.0 and -0.0 differ although they compare equal, while a NaN matches
    // another with the same bits.
    void f(float v) { u32(std::bit_cast<std::uint32_t>(v)); }
    // The comma operator evaluates from left to right, so the fields go in as written; the chains
    // in feed depend on this as well.
    void v2(Vec2 v) { f(v.x), f(v.y); }
    void rect(const Rect& r) { f(r.min_x), f(r.min_y), f(r.max_x), f(r.max_y); }
    void color(const Color& c) { f(c.r), f(c.g), f(c.b), f(c.a); }
    void flag(bool b) { byte(b ? 1 : 0); }
    // Feeds the characters and not the pointer, so equal text stored at another address hashes the
    // same. A null pointer or zero length adds nothing.
    void text(const char* p, std::uint64_t n) {
        if (p != nullptr && n > 0) bytes(p, static_cast<std::size_t>(n));
    }
    std::uint64_t state() const { return state_; }

  private:
    std::uint64_t state_ = 0xcbf29ce484222325ull;
};

void feed(Fnv64& h, const DrawCommand& cmd) {
    // The kind goes first, so commands of different kinds with the same field values feed
    // different bytes.
    h.u32(static_cast<std::uint32_t>(cmd.index()));
    std::visit(
        [&h](const auto& c) {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, RectFilled>) {
                h.rect(c.rect), h.color(c.color), h.f(c.rounding);
            } else if constexpr (std::is_same_v<T, RectOutline>) {
                h.rect(c.rect), h.color(c.color), h.f(c.thickness), h.f(c.rounding);
            } else if constexpr (std::is_same_v<T, Text>) {
                h.v2(c.pos), h.text(c.text, c.length), h.color(c.color), h.f(c.size);
                h.f(c.rotation), h.f(c.width_scale), h.f(c.skew);
            } else if constexpr (std::is_same_v<T, Line>) {
                h.v2(c.p0), h.v2(c.p1), h.color(c.color), h.f(c.thickness);
            } else if constexpr (std::is_same_v<T, DashedLine>) {
                h.v2(c.p0), h.v2(c.p1), h.color(c.color), h.f(c.thickness);
                h.f(c.dash_length), h.f(c.gap_length), h.f(c.dash_offset);
            } else if constexpr (std::is_same_v<T, CircleFilled>) {
                h.v2(c.center), h.f(c.radius), h.color(c.color);
            } else if constexpr (std::is_same_v<T, CircleOutline>) {
                h.v2(c.center), h.f(c.radius), h.color(c.color), h.f(c.thickness);
            } else if constexpr (std::is_same_v<T, Arc>) {
                h.v2(c.center), h.f(c.radius), h.f(c.start_angle), h.f(c.end_angle);
                h.color(c.color), h.f(c.thickness);
            } else if constexpr (std::is_same_v<T, TriFilled>) {
                h.v2(c.p0), h.v2(c.p1), h.v2(c.p2), h.color(c.color);
                h.f(c.depth0), h.f(c.depth1), h.f(c.depth2);
            } else if constexpr (std::is_same_v<T, Polyline>) {
                // The count precedes the points and marks where they end and the color begins. Two
                // points feed 8 bytes of count and 16 bytes of coordinates.
                h.u64(c.points.size());
                for (Vec2 p : c.points) h.v2(p);
                h.color(c.color), h.f(c.thickness), h.flag(c.closed);
            } else if constexpr (std::is_same_v<T, LinesBatch>) {
                h.u64(c.points.size());
                for (Vec2 p : c.points) h.v2(p);
                h.color(c.color), h.f(c.thickness);
            } else if constexpr (std::is_same_v<T, SetClipRect>) {
                // For clips recorded by push_clip_rect the rectangle is already intersected, so a
                // change in an outer clip shows up here when it alters the overlap.
                h.rect(c.rect), h.flag(c.intersect);
            } else if constexpr (std::is_same_v<T, GaussianSplat>) {
                h.v2(c.center), h.f(c.sigma), h.f(c.reserved), h.color(c.color);
                h.f(c.intensity);
            } else if constexpr (std::is_same_v<T, PointMarker>) {
                h.v2(c.pos), h.color(c.color), h.f(c.size), h.byte(c.style);
                h.f(c.stroke_width);
            } else if constexpr (std::is_same_v<T, RichText>) {
                // The number of runs goes in before the runs, so the data shows how many follow.
                h.v2(c.pos), h.f(c.rotation), h.f(c.reserved), h.u64(c.runs.size());
                for (const TextRun& run : c.runs) {
                    h.text(run.text, run.length), h.byte(run.font), h.f(run.size);
                    h.color(run.color);
                }
            } else if constexpr (std::is_same_v<T, Shadow>) {
                h.rect(c.rect), h.f(c.corner_radius), h.f(c.blur), h.f(c.spread);
                h.v2(c.offset), h.color(c.color);
            } else if constexpr (std::is_same_v<T, RectRing>) {
                h.rect(c.rect), h.f(c.corner_radius), h.f(c.gap), h.f(c.width);
                h.color(c.color);
            } else if constexpr (std::is_same_v<T, MeshInstance>) {
                // The mesh contributes its number and not its vertices, so changing the geometry
                // behind the same number leaves the hash as it was.
                h.u32(c.mesh);
                for (float m : c.matrix) h.f(m);
                h.color(c.color), h.f(c.depth);
            }
            // Every other kind contributes its index only.
        },
        cmd);
}

}  // namespace

// Two lists with the same fed data in the same layers give the same value. Equal values make equal
// lists very likely but do not prove it, as with any hash of fixed size.
std::uint64_t compute_draw_list_hash(const DrawList& list) {
    Fnv64 h;
    for (std::size_t i = 0; i < DrawList::kLayerCount; ++i) {
        const auto& layer = list.layer(i);
        // The index and size are fed for empty layers too, so moving a command from layer 0 to
        // layer 1 changes the data even though the command is the same.
        h.u64(i);
        h.u64(layer.size());
        for (const DrawCommand& cmd : layer) feed(h, cmd);
    }
    return h.state();
}

}  // namespace zentra::paint

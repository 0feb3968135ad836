#pragma once

// Easing curves, tweens and the per-widget animation cache.

#include <array>
#include <cstdint>

#include "zentra/core/color.hpp"

namespace zentra {

// Easing curve identifiers; any other value behaves as Linear.
enum class Easing : std::int32_t {
    Linear = 0,
    InQuad = 1,
    OutQuad = 2,
    InOutQuad = 3,
    InCubic = 4,
    OutCubic = 5,
    InOutCubic = 6,
    InQuart = 7,
    OutQuart = 8,
    InOutQuart = 9,
    InSine = 10,
    OutSine = 11,
    InOutSine = 12,
    InExpo = 13,
    OutExpo = 14,
    InOutExpo = 15,
    OutElastic = 16,
    OutBack = 17,
    OutBounce = 18,
};

// The curve's value at progress t (callers pass [0, 1]; t is not clamped). Single precision.
float ease(Easing kind, float t);

// One animated float. Times in nanoseconds of the frame clock.
struct FloatTween {
    float current = 0.0f;
    float target = 0.0f;
    float start = 0.0f;
    float end = 0.0f;
    std::uint64_t start_time = 0;  // 0: the next sample stamps its time as the start
    std::uint64_t duration = 0;    // ns
    Easing easing = Easing::Linear;
    bool running = false;
    bool finished = false;

    // Advances to now and returns the current value; a zero duration finishes at once.
    float sample(std::uint64_t now_ns);

    // Restarts from the current value towards v (start time stamped by the next sample).
    void retarget(float v, std::uint64_t duration_ns, Easing curve);
};

// Four tweens animating a colour.
struct ColorAnimation {
    FloatTween r{.easing = Easing::OutCubic};
    FloatTween g{.easing = Easing::OutCubic};
    FloatTween b{.easing = Easing::OutCubic};
    FloatTween a{.current = 1.0f, .target = 1.0f, .easing = Easing::OutCubic};
    bool valid = false;  // false until the owning widget has initialised the channels

    // Restarts every channel whose target differs from the colour's (NaN counts as different);
    // an unchanged channel keeps running. Returns the target's alpha.
    float set_target(const Color& target, std::uint64_t duration_ms, Easing easing);

    // Sets all four channels to the colour at once (no transition) and marks it valid.
    void snap_to(const Color& c);

    // Samples the four channels, each clamped to [0, 1].
    Color sample(std::uint64_t now_ns);
};

// Two tweens (for positions and sizes).
struct Vec2Animation {
    FloatTween x;
    FloatTween y;
};

// The set (of 64) a key falls in. Keys of widgets carry their id hash in the high 32 bits, so
// both halves are mixed in; a set taken from the low bits alone would put every widget in one
// set and evict the animations before they could play.
constexpr std::uint32_t animation_set_of(std::uint64_t key) {
    return static_cast<std::uint32_t>((key ^ (key >> 32)) & 63);
}

// Fixed cache of per-widget animations: 64 sets of 2 ways, least recently used way replaced.
// Never allocates. A reference from get is valid until the next get on the same cache.
template <class T>
class AnimationCache {
  public:
    static constexpr std::uint32_t kSets = 64;
    static constexpr std::uint32_t kWays = 2;

    struct Slot {
        std::uint64_t key = 0;
        T value{};
        std::uint32_t stamp = 0;
        bool occupied = false;
    };

    // The key's value; on a miss a free or the least recently used way of its set is reset
    // for the key.
    T& get(std::uint64_t key) {
        const std::uint32_t stamp = ++stamp_;
        Slot* ways = &slots_[animation_set_of(key) * kWays];
        for (std::uint32_t w = 0; w < kWays; ++w) {
            if (ways[w].occupied && ways[w].key == key) {
                ways[w].stamp = stamp;
                ++hits_;
                return ways[w].value;
            }
        }
        ++misses_;
        Slot* slot = nullptr;
        for (std::uint32_t w = 0; w < kWays && slot == nullptr; ++w)
            if (!ways[w].occupied) slot = &ways[w];
        if (slot != nullptr) {
            ++inserts_;
        } else {
            slot = ways[1].stamp < ways[0].stamp ? &ways[1] : &ways[0];
            ++evictions_;
        }
        slot->key = key;
        slot->stamp = stamp;
        slot->occupied = true;
        slot->value = T{};
        return slot->value;
    }

    // The key's value when cached, without touching the statistics or the replacement order.
    const T* peek(std::uint64_t key) const {
        const Slot* ways = &slots_[animation_set_of(key) * kWays];
        for (std::uint32_t w = 0; w < kWays; ++w)
            if (ways[w].occupied && ways[w].key == key) return &ways[w].value;
        return nullptr;
    }

    std::uint64_t hits() const { return hits_; }
    std::uint64_t misses() const { return misses_; }
    std::uint64_t evictions() const { return evictions_; }
    std::uint64_t inserts() const { return inserts_; }
    const std::array<Slot, kSets * kWays>& slots() const { return slots_; }

  private:
    std::array<Slot, kSets * kWays> slots_{};
    std::uint32_t stamp_ = 0;
    std::uint64_t hits_ = 0;
    std::uint64_t misses_ = 0;
    std::uint64_t evictions_ = 0;
    std::uint64_t inserts_ = 0;
};

}  // namespace zentra

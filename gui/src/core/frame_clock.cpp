/*
 * Supplies the frame time and keeps the latest readings in a ring buffer that can be played back.
 * A live tick stores its reading; a replaying tick takes the next stored one and ignores its
 * argument. Readers go through recorded_at(), which hides where the ring begins.
 */
#include "zentra/core/frame_clock.hpp"

#include <algorithm>
#include <chrono>

#include "zentra/config.hpp"

namespace zentra {

FrameClock::FrameClock(std::size_t capacity) : capacity_(std::max<std::size_t>(capacity, 1)) {}

void FrameClock::tick(std::uint64_t steady_now_ns) {
    if (replay) {
        // Once the recording runs out, now keeps its last value.
        if (replay_index < recorded_.size()) now = recorded_at(replay_index++);
        return;
    }
    now = steady_now_ns;
    if (recorded_.size() < capacity_) {
        recorded_.push_back(now);
    } else {
        // head_ marks the oldest entry. With capacity 3, ticks 1 to 5 leave {4, 5, 3} and head_ 2,
        // so recorded_at(0) is 3.
        recorded_[head_] = now;
        head_ = (head_ + 1) % capacity_;
    }
}

std::uint64_t FrameClock::recorded_at(std::size_t i) const {
    ZENTRA_ASSERT(i < recorded_.size());
    return recorded_[(head_ + i) % recorded_.size()];
}

std::vector<std::uint64_t> FrameClock::recorded() const {
    std::vector<std::uint64_t> out;
    out.reserve(recorded_.size());
    for (std::size_t i = 0; i < recorded_.size(); ++i) out.push_back(recorded_at(i));
    return out;
}

void FrameClock::set_recorded(const std::vector<std::uint64_t>& times) {
    // Keeps the newest readings when there are too many.
    const std::size_t skip = times.size() > capacity_ ? times.size() - capacity_ : 0;
    recorded_.assign(times.begin() + static_cast<long>(skip), times.end());
    head_ = 0;
    replay_index = 0;
}

void FrameClock::clear_recorded() {
    recorded_.clear();
    head_ = 0;
    replay_index = 0;
}

void FrameClock::set_capacity(std::size_t capacity) {
    std::vector<std::uint64_t> times = recorded();
    capacity_ = std::max<std::size_t>(capacity, 1);
    // Saved first because set_recorded() resets it to 0.
    const std::uint64_t index = replay_index;
    set_recorded(times);
    replay_index = std::min<std::uint64_t>(index, recorded_.size());
}

std::uint64_t steady_now_ns() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

}  // namespace zentra

#pragma once

// The time source of a frame: the steady clock, or recorded times played back.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zentra {

// Frame time in nanoseconds. In record mode each tick takes the caller's clock reading and
// keeps it in a ring of the most recent `capacity()` times (a long session would otherwise grow
// the record without bound); in replay mode ticks take the recorded times in order and then
// keep the last one.
class FrameClock {
  public:
    // One minute at 60 frames a second.
    static constexpr std::size_t kDefaultCapacity = 3600;

    explicit FrameClock(std::size_t capacity = kDefaultCapacity);

    // Replay the recorded times instead of reading the clock.
    bool replay = false;
    // Next recorded time a replay tick takes (0 = the oldest kept).
    std::uint64_t replay_index = 0;
    // The current frame's time (ns).
    std::uint64_t now = 0;

    // Advances to the next frame; steady_now_ns is the steady clock's reading (ignored in
    // replay mode).
    void tick(std::uint64_t steady_now_ns);

    // `now` in seconds, in double: the steady clock counts from boot, and a float of it loses
    // the fractions of a frame once the machine has been up for a few days.
    double seconds() const { return static_cast<double>(now) / 1e9; }

    // Number of recorded times kept, and the i-th oldest of them.
    std::size_t recorded_count() const { return recorded_.size(); }
    std::uint64_t recorded_at(std::size_t i) const;
    // All kept times, oldest first.
    std::vector<std::uint64_t> recorded() const;
    // Replaces the record (for example a saved session to replay), keeping the newest
    // `capacity()` of the times; rewinds the replay.
    void set_recorded(const std::vector<std::uint64_t>& times);
    // Forgets the record and rewinds the replay.
    void clear_recorded();

    std::size_t capacity() const { return capacity_; }
    // Changes the ring size (at least 1), keeping the newest times.
    void set_capacity(std::size_t capacity);

  private:
    std::vector<std::uint64_t> recorded_;
    std::size_t head_ = 0;  // index of the oldest time once the ring is full
    std::size_t capacity_;
};

// The steady clock's current reading in nanoseconds.
std::uint64_t steady_now_ns();

}  // namespace zentra

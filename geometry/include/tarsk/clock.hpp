// The one clock of every time budget and deadline in the libraries: the steady clock. Deadlines
// handed through the placers and optimizers are its nanosecond counts; the engine's run control
// keeps the same clock's time points.
#pragma once

#include <chrono>
#include <cstdint>

namespace tarsk {

// The steady clock's current count of nanoseconds since its own epoch.
inline std::int64_t steady_now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A steady-clock time point as the nanosecond count deadlines are given in.
inline std::int64_t steady_ns(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

}  // namespace tarsk

// Wall-clock timing of optimizer runs for the stop-flag and time-limit tests.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>

namespace tarsk::optimizers::testing {

// Seconds of wall-clock time taken by run().
template <class Run>
double elapsed_seconds(Run&& run) {
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Seconds taken by run() while another thread raises `stop` after `delay`. The time is taken
// when run() returns, before the stopper thread is joined.
template <class Run>
double elapsed_seconds_stopped_after(std::atomic<bool>& stop, std::chrono::milliseconds delay,
                                     Run&& run) {
    const auto start = std::chrono::steady_clock::now();
    std::thread stopper([&] {
        std::this_thread::sleep_for(delay);
        stop.store(true);
    });
    run();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    stopper.join();
    return seconds;
}

}  // namespace tarsk::optimizers::testing

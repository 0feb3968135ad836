// Concurrency of the improvement sink; also meant to run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "dispatch/throttled_sink.hpp"

namespace tarsk::nestengine {
namespace {

// The sink has to serialise the callback itself, as the eight threads share it without a lock of
// their own. The plain variable last_seen lets ThreadSanitizer report a missing lock even when the
// overlap counter happens to miss it.
TEST(ThrottledSinkConcurrency, EightThreadsNeverEnterTheCallbackTwiceAtOnce) {
    constexpr int kThreads = 8;
    constexpr int kReports = 1000;
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> forwarded{0};
    std::size_t last_seen = 0;  // written only inside the callback: a race here is a sink bug
    std::atomic<std::int64_t> fake_now{0};

    ThrottledSink sink(
        [&](const records::NestingSolution& s) {
            // fetch_add returns the value before the addition, so anything but 0 means another
            // thread is still inside.
            if (inside.fetch_add(1) != 0) overlaps.fetch_add(1);
            last_seen = s.sheets.at(0).placements.size();
            forwarded.fetch_add(1);
            inside.fetch_sub(1);
        },
        3, false,
        // Each reading moves the clock 0.1 s on, so reports keep passing the throttle.
        [&] { return fake_now.fetch_add(100'000'000); });

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it while the threads are starting.
        threads.emplace_back([&, t] {
            std::vector<records::Placement> placements(static_cast<std::size_t>(t) + 1);
            for (int i = 0; i < kReports; ++i) {
                placements[0].instance = static_cast<std::uint32_t>(i);
                sink.on_improvement(placements.size(), placements);
            }
        });
    }
    for (auto& th : threads) th.join();

    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_GT(forwarded.load(), 0);
    EXPECT_LE(forwarded.load(), kThreads * kReports);
    // Thread t reports t + 1 placements, so the smallest possible snapshot has 1.
    EXPECT_GE(last_seen, 1u);
}

TEST(ThrottledSinkConcurrency, RealClockAllowsAtMostOneForwardPerHalfSecond) {
    std::atomic<int> forwarded{0};
    ThrottledSink sink([&](const records::NestingSolution&) { forwarded.fetch_add(1); }, 0, true);
    // Taken before the first thread starts and read again after the last join, so the interval
    // covers every report.
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            std::vector<records::Placement> placements(5);
            for (int i = 0; i < 1000; ++i) sink.on_improvement(placements.size(), placements);
        });
    }
    for (auto& th : threads) th.join();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(forwarded.load(), 1);
    // The first forward, one more per full half second, and one to spare: 1.2 s allows 1 + 2 + 1 =
    // 4.
    EXPECT_LE(forwarded.load(), 1 + static_cast<int>(seconds / 0.5) + 1);
}

}  // namespace
}  // namespace tarsk::nestengine

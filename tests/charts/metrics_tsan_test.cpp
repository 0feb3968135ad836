// Concurrent timed queries on one database keep exact metrics.

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "support/chart_fixture.hpp"

namespace {

using namespace charts_test;

// Runs timed queries from eight threads on one shared database and checks that no count is lost.
// The chart is finished before the first thread starts and the metrics are read only after all
// have joined, so only the queries themselves overlap. Hits and misses are fixed by the loop
// index, which makes the expected totals exact.
TEST(ChartMetrics, ConcurrentQueriesAreAllCounted) {
    Torvane::Database db;
    std::vector<Torvane::CuttingParameter> records;
    for (int i = 0; i < 40; ++i) {
        // Records lie at whole millimetres from 1 to 40, and the slowest still has a speed of
        // 2050.
        records.push_back(MakeRecord(1, 1, 1, 1.0f + static_cast<float>(i), 4000.0f - 50.0f * i));
    }
    CreateChart(db, records);

    constexpr int kThreads = 8;
    constexpr int kQueries = 10'000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop goes on changing it while the thread runs.
        threads.emplace_back([&db, t] {
            for (int i = 0; i < kQueries; ++i) {
                // Every third query asks for a thickness with no record.
                const float thickness =
                    static_cast<float>((i + t) % 40) + (i % 3 == 0 ? 1.5f : 1.0f);
                switch (i % 3) {
                    case 0:
                    case 1:
                        (void)db.FindExact("Mild Steel", thickness, "M", 0.1f);
                        break;
                    default:
                        (void)db.Interpolate("Mild Steel", thickness, "M");
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();

    const auto m = db.GetPerformanceMetrics();
    // That makes 80000 queries: 26672 misses and 53328 hits.
    EXPECT_EQ(m.query_count, static_cast<std::uint64_t>(kThreads * kQueries));
    EXPECT_EQ(m.found_count + m.not_found_count, m.query_count);
    // i % 3 == 0 queries (3334 per thread) miss; the rest find a record.
    EXPECT_EQ(m.not_found_count, static_cast<std::uint64_t>(kThreads * 3334));
    EXPECT_LE(m.min_time_us, m.average_time_us);
    EXPECT_LE(m.average_time_us, m.max_time_us);
}

}  // namespace

/*
 * Checks which improvement reports the sink passes on and what the forwarded snapshot contains. A
 * report goes in through on_improvement, is measured against the injected clock and the last
 * forwarded count, and comes out as a one-sheet solution handed to the callback. The tests set the
 * clock by hand, so the half-second rule is tested at exact instants without sleeping. The last
 * tests cover an empty callback and callbacks that throw, whose errors must end up on stderr and
 * not reach the caller.
 */
#include "dispatch/throttled_sink.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

namespace tarsk::nestengine {
namespace {

// The sink's clock counts nanoseconds; the tests write milliseconds and multiply by this.
constexpr std::int64_t kMs = 1'000'000;

// A sink whose clock the test sets, and the counts of the snapshots it forwarded.
struct SinkFixture {
    std::int64_t now_ns = 0;
    std::vector<records::NestingSolution> received;
    // Declared after now_ns and received because its lambdas use both through this. For the same
    // reason a fixture must stay where it was built: a copy's sink would still point at the
    // original.
    ThrottledSink sink;

    explicit SinkFixture(bool monotonic, std::uint32_t sheet_id = 42)
        : sink([this](const records::NestingSolution& s) { received.push_back(s); }, sheet_id,
               monotonic, [this] { return now_ns; }) {}

    // Sets the clock before reporting, since the sink reads it during the call. The placements get
    // instances 0 to count - 1, so no two of them are the same copy.
    void report_at(std::int64_t ms, std::size_t count) {
        now_ns = ms * kMs;
        std::vector<records::Placement> placements(count);
        for (std::size_t i = 0; i < count; ++i)
            placements[i].instance = static_cast<std::uint32_t>(i);
        sink.on_improvement(count, placements);
    }

    // The size of each forwarded snapshot in order of arrival, which tells which reports got
    // through. at(0) throws if a snapshot has no sheet, so the test fails instead of reading past
    // the end.
    std::vector<std::size_t> forwarded_counts() const {
        std::vector<std::size_t> counts;
        for (const auto& s : received) counts.push_back(s.sheets.at(0).placements.size());
        return counts;
    }
};

TEST(ThrottledSink, RateAndDirectionRules) {
    struct Report {
        std::int64_t ms;
        std::size_t count;
    };
    struct Case {
        const char* name;
        bool monotonic;
        std::vector<Report> reports;
        std::vector<std::size_t> forwarded;
    };
    // Each row starts with a fresh sink. In the zero-parts row, 7 passes at 3 ms because the last
    // forward had 0 parts, but 8 at 4 ms is dropped because the last forward now has 7. In the row
    // about dropped reports, 6 passes at 700 ms because it is compared with the forwarded 5 and
    // not the dropped 9. The row at -5000 ms fails if the sink takes 0 as the time of an earlier
    // forward.
    const Case cases[] = {
        {"0.3 s after a forward is dropped, 0.6 s passes",
         true,
         {{0, 3}, {300, 4}, {600, 5}},
         {3, 5}},
        {"0.5 s exactly is the first instant that passes",
         false,
         {{1000, 3}, {1499, 4}, {1500, 5}},
         {3, 5}},
        {"monotonic: fewer parts dropped, a later equal count passes",
         true,
         {{0, 10}, {600, 9}, {1200, 10}},
         {10, 10}},
        {"monotonic off: fewer parts pass after 0.5 s", false, {{0, 10}, {600, 9}}, {10, 9}},
        {"while the last forward had 0 parts everything passes",
         true,
         {{0, 0}, {1, 0}, {2, 0}, {3, 7}, {4, 8}},
         {0, 0, 0, 7}},
        {"a dropped report is not remembered", true, {{0, 5}, {100, 9}, {700, 6}}, {5, 6}},
        {"the first report passes at any clock value", true, {{-5000, 1}}, {1}},
    };
    for (const auto& c : cases) {
        SinkFixture f(c.monotonic);
        for (const auto& r : c.reports) f.report_at(r.ms, r.count);
        EXPECT_EQ(f.forwarded_counts(), c.forwarded) << c.name;
    }
}

TEST(ThrottledSink, SnapshotHoldsOneSheetOfCopiedPlacements) {
    SinkFixture f(true, 17);
    std::vector<records::Placement> placements(3);
    placements[1].part_id = 4;
    placements[1].position = {10.0, 20.0};
    placements[1].rotation = 1.5;
    f.sink.on_improvement(placements.size(), placements);
    placements[1].part_id = 99;  // the caller may change its list right after the call
    // 1000 ms is past the half-second gap and 4 is more than 3, so this report is forwarded too
    // and the loop below checks two snapshots.
    f.report_at(1000, 4);
    ASSERT_EQ(f.received.size(), 2u);
    for (const auto& s : f.received) {
        ASSERT_EQ(s.sheets.size(), 1u);
        EXPECT_EQ(s.sheets[0].sheet_id, 17u);
        EXPECT_EQ(s.sheets[0].sheet_index, 0u);
        EXPECT_TRUE(s.unplaced.empty());
        EXPECT_TRUE(s.sheet_gaps.empty());
    }
    EXPECT_EQ(f.received[0].sheets[0].placements[1].part_id, 4u);
    EXPECT_EQ(f.received[0].sheets[0].placements[1].position, (Vec2{10.0, 20.0}));
    EXPECT_EQ(f.sink.last_forwarded_count(), 4u);
}

TEST(ThrottledSink, SnapshotShowsTheLockedPlacementsInFrontOfTheRunsOwn) {
    std::vector<records::NestingSolution> received;
    std::vector<records::Placement> locked(2);
    locked[0].part_id = 2;
    locked[0].position = {5.0, 6.0};
    locked[1].part_id = 7;
    locked[1].instance = 3;
    locked[1].rotation = 0.5;
    // The clock can stand still at 0 because a single report is sent, and the first one passes at
    // any time.
    ThrottledSink sink([&](const records::NestingSolution& s) { received.push_back(s); }, 9, true,
                       [] { return std::int64_t{0}; }, locked);
    // The run's copies are numbered from 0 for the free instances alone.
    std::vector<records::Placement> run(2);
    run[0].part_id = 2;
    run[0].position = {50.0, 0.0};
    run[1].part_id = 4;
    sink.on_improvement(run.size(), run);
    ASSERT_EQ(received.size(), 1u);
    ASSERT_EQ(received[0].sheets.size(), 1u);
    const auto& shown = received[0].sheets[0].placements;
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[0].position, (Vec2{5.0, 6.0}));
    EXPECT_EQ(shown[1].part_id, 7u);
    EXPECT_EQ(shown[1].instance, 3u);
    EXPECT_EQ(shown[1].rotation, 0.5);
    // The free copy of part 2 takes the number after its locked one.
    EXPECT_EQ(shown[2].part_id, 2u);
    EXPECT_EQ(shown[2].instance, 1u);
    EXPECT_EQ(shown[2].position, (Vec2{50.0, 0.0}));
    EXPECT_EQ(shown[3].part_id, 4u);
    EXPECT_EQ(received[0].sheets[0].sheet_id, 9u);
    // The count covers the whole snapshot, 2 locked plus 2 of the run, although on_improvement was
    // given 2.
    EXPECT_EQ(sink.last_forwarded_count(), 4u);
}

TEST(ThrottledSink, WithoutCallbackNothingHappens) {
    bool clock_read = false;
    ThrottledSink sink(ImprovementCallback{}, 0, true, [&] {
        clock_read = true;
        return std::int64_t{0};
    });
    sink.on_improvement(3, std::vector<records::Placement>(3));
    // With no callback the sink must return before it reads the clock or records a count.
    EXPECT_FALSE(clock_read);
    EXPECT_EQ(sink.last_forwarded_count(), 0u);
}

TEST(ThrottledSink, ThrowingCallbackIsLoggedOnceAndTheNextReportArrives) {
    int calls = 0;
    std::int64_t now = 0;
    ThrottledSink sink(
        [&](const records::NestingSolution&) {
            if (++calls == 1) throw std::runtime_error("boom");
        },
        0, true, [&] { return now; });
    ::testing::internal::CaptureStderr();
    sink.on_improvement(1, std::vector<records::Placement>(1));
    // 600 ms after the first call, so the half-second gap cannot be what holds the second report
    // back.
    now = 600 * kMs;
    sink.on_improvement(2, std::vector<records::Placement>(2));
    const std::string err = ::testing::internal::GetCapturedStderr();
    // Comparing the whole captured text also proves that the second, successful call logged
    // nothing.
    EXPECT_EQ(err, "[NestingManager] Callback threw: boom\n");
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(sink.last_forwarded_count(), 2u);  // the throwing report still counted
}

TEST(InvokeImprovementCallback, LogsEveryKindOfThrowOnOneLine) {
    records::NestingSolution s;
    ::testing::internal::CaptureStderr();
    // An empty callback must be skipped silently: three calls are made here, but two lines are
    // expected.
    invoke_improvement_callback(ImprovementCallback{}, s);
    invoke_improvement_callback([](const records::NestingSolution&) { throw 7; }, s);
    invoke_improvement_callback(
        [](const records::NestingSolution&) { throw std::logic_error("two\nlines"); }, s);
    const std::string err = ::testing::internal::GetCapturedStderr();
    // The thrown int has no message to show, and the line break inside "two\nlines" becomes a
    // space so that one error stays on one log line.
    EXPECT_EQ(err,
              "[NestingManager] Callback threw unknown exception\n"
              "[NestingManager] Callback threw: two lines\n");
}

}  // namespace
}  // namespace tarsk::nestengine

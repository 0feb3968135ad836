/*
 * Checks what a caller sees of the manager through two entries: solve(), which hands errors back
 * inside its result, and begin_run(), whose handle gives out the cache, the control and the sink.
 * The error tests start from one small solvable problem and spoil it in a single respect.
 * Cancellation and the improvement callback are state of the manager that a run picks up when it
 * begins, so in those tests the order of the calls is the point.
 */
#include "tarsk/nestengine/nesting_manager.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "dispatch/throttled_sink.hpp"
#include "run/run_control.hpp"

namespace tarsk::nestengine {
namespace {

using Clock = std::chrono::steady_clock;

// Solvable as it stands: a 10 x 10 square on one 100 x 100 sheet. The part's quantity stays at its
// default, and callers change only the field they want to spoil.
records::NestingProblem one_square_problem() {
    records::NestingProblem p;
    records::PartDefinition part;
    part.id = 0;
    part.shape = tarsk::Polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    p.parts.push_back(part);
    records::SheetDefinition sheet;
    sheet.id = 5;
    sheet.boundary = tarsk::Polygon({{0, 0}, {100, 0}, {100, 100}, {0, 100}});
    sheet.quantity = 1;
    p.sheets.push_back(sheet);
    return p;
}

TEST(NestingManager, SolutionCacheOnlyWhenEnabled) {
    // The temporary manager and run live until the end of the full expression, so the pointer is
    // compared while its owners still exist.
    EXPECT_EQ(NestingManager(ManagerOptions{}).begin_run().cache(), nullptr);
    ManagerOptions options = ManagerOptions{};
    options.solution_cache_enabled = true;
    EXPECT_NE(NestingManager(options).begin_run().cache(), nullptr);
}

TEST(NestingManager, StopTestsAndCancel) {
    NestingManager manager(ManagerOptions{});
    EXPECT_FALSE(manager.is_cancelled());
    // Without a cancel only the deadline decides: one second ago means stop, an hour ahead means
    // go on.
    EXPECT_TRUE(manager.should_stop(Clock::now() - std::chrono::seconds(1)));
    EXPECT_FALSE(manager.should_stop(Clock::now() + std::chrono::hours(1)));

    // Cancelling twice must be harmless; from here on even a deadline an hour away no longer keeps
    // should_stop() false.
    manager.cancel();
    manager.cancel();
    EXPECT_TRUE(manager.is_cancelled());
    EXPECT_TRUE(manager.should_stop(Clock::now() + std::chrono::hours(1)));
    (void)manager.solve(one_square_problem(), EngineConfig{});
    EXPECT_TRUE(manager.is_cancelled());  // no reset, not even by a solve
    // A run begun after the cancel starts out cancelled, both through the control and through the
    // raw flag it hands out.
    EXPECT_TRUE(manager.begin_run().control().is_cancelled());
    EXPECT_TRUE(manager.begin_run().control().stop_flag()->load());
}

TEST(NestingManager, SolveReportsErrorsInsideTheResult) {
    NestingManager manager(ManagerOptions{});
    records::NestingProblem no_sheets = one_square_problem();
    no_sheets.sheets.clear();
    records::NestingProblem no_parts = one_square_problem();
    no_parts.parts.clear();
    for (const auto& p : {no_sheets, no_parts}) {
        auto r = manager.solve(p, EngineConfig{});
        ASSERT_FALSE(r.is_ok());
        EXPECT_EQ(r.error_code(), ErrorCode::InvalidInput);
        EXPECT_EQ(r.error_message(), "Problem has no parts or sheets");
    }
    // The same manager still solves a good problem after two refusals, so a failed solve leaves
    // nothing behind that blocks the next.
    auto r = manager.solve(one_square_problem(), EngineConfig{});
    ASSERT_TRUE(r.is_ok()) << r.error_message();
}

// Every mode gets the same clear error for a problem none can take, before anything is
// expanded or allocated for it (the optimizers would otherwise expand 2^32 instances).
TEST(NestingManager, EveryModeRefusesTooManyInstancesFirst) {
    NestingManager manager(ManagerOptions{});
    records::NestingProblem huge = one_square_problem();
    huge.parts[0].quantity = 0xFFFFFFFFu;
    // Two entries of 4294967295 make 8589934590, which needs more than 32 bits: a 32-bit sum would
    // wrap to 4294967294 and show up in the message below.
    huge.parts.push_back(huge.parts[0]);
    for (const OptimizationMode mode : {OptimizationMode::AUTO, OptimizationMode::GREEDY,
                                        OptimizationMode::GA, OptimizationMode::SA}) {
        EngineConfig config;
        config.mode = mode;
        config.time_limit = 1.0;
        const auto start = Clock::now();
        auto r = manager.solve(huge, config);
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
        ASSERT_FALSE(r.is_ok());
        EXPECT_EQ(r.error_code(), ErrorCode::InvalidInput);
        EXPECT_EQ(r.error_message(),
                  "Invalid problem: Total quantity 8589934590 exceeds the limit of 100000 part "
                  "instances; ")
            << r.error_message();
    }
}

TEST(NestingManager, RunKeepsTheCallbackItStartedWith) {
    NestingManager manager(ManagerOptions{});
    int first = 0, second = 0;
    manager.set_improvement_callback([&](const records::NestingSolution&) { ++first; });
    // The run takes the first callback here; replacing it on the manager afterwards affects only
    // runs begun later.
    const auto run = manager.begin_run();
    manager.set_improvement_callback([&](const records::NestingSolution&) { ++second; });
    run.control().report(records::NestingSolution{});
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    manager.begin_run().control().report(records::NestingSolution{});
    EXPECT_EQ(second, 1);
}

TEST(NestingManager, SinkFollowsTheCallbackAndTheMonotonicOption) {
    ManagerOptions options = ManagerOptions{};
    options.monotonic_progress = true;
    NestingManager manager(options);
    EXPECT_EQ(manager.begin_run().make_sink(1), nullptr);

    std::vector<records::NestingSolution> received;
    manager.set_improvement_callback(
        [&](const records::NestingSolution& s) { received.push_back(s); });
    // The run handle is a temporary that is gone after this line, so the sink has to work without
    // it. The 9 comes back as the sheet id of the reported solution.
    auto sink = manager.begin_run().make_sink(9);
    ASSERT_NE(sink, nullptr);
    sink->on_improvement(2, std::vector<records::Placement>(2));
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].sheets.at(0).sheet_id, 9u);
}

TEST(NestingManager, ThrowingCallbackNeverReachesTheRun) {
    NestingManager manager(ManagerOptions{});
    manager.set_improvement_callback(
        [](const records::NestingSolution&) { throw std::runtime_error("boom"); });
    ::testing::internal::CaptureStderr();
    // The exception must end inside report(), leaving one line on stderr. The comparison is exact,
    // so any other output during the capture fails the test too.
    EXPECT_NO_THROW(manager.begin_run().control().report(records::NestingSolution{}));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[NestingManager] Callback threw: boom\n");
}

}  // namespace
}  // namespace tarsk::nestengine

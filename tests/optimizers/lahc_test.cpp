/*
 * Runs lahc_optimize on small random rectangle problems and checks its layouts, its counters and
 * the reason it stops. Each test starts from lahc_config and changes only the fields it is about,
 * so the other limits stay out of the way. Quality is judged against a run of zero iterations,
 * against the layouts reported to a sink, and against single runs with neighbouring seeds. Layout
 * validity goes through layout_fault, where an empty string means no fault.
 */
#include "tarsk/optimizers/lahc.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

#include "support/layout_checks.hpp"
#include "support/recording_sinks.hpp"
#include "support/run_timing.hpp"

namespace tarsk::optimizers {
namespace {

using testing::layout_fault;
using testing::placed_area;
using testing::random_rectangles;
using testing::RecordingSink;
using testing::RectProblem;

// The iteration count is meant to end a run, with the minute as a distant backstop. That matters
// for the tests comparing repeated runs, because a stop by the clock could fall at a different
// iteration each time.
LAHCConfig lahc_config(std::int32_t seed, std::uint64_t iterations) {
    LAHCConfig c;
    c.seed = seed;
    c.max_iterations = iterations;
    c.time_limit = 60.0;
    c.spacing = 0.0;
    c.target_utilization = 2.0;  // never reached
    c.history_length = 50;
    return c;
}

// With no iterations allowed, the score returned is that of the start layout. Working on a copy of
// base keeps the seed and the other settings equal to those of the run being compared.
double start_score(const RectProblem& p, const LAHCConfig& base) {
    LAHCConfig c = base;
    c.max_iterations = 0;
    return lahc_optimize(p.parts, p.quantities, p.angles, p.sheet, c).score;
}

TEST(LAHC, ImprovesOnTheStartWithASoundLayout) {
    const RectProblem p = random_rectangles(7, 30, 10, 60, 160, 140);
    // 400 iterations keep the sanitizer build fast; the benchmark runs the long searches.
    const LAHCConfig c = lahc_config(7, 400);
    RecordingSink sink;
    // The sink goes into a copy, so the baseline run made from c by start_score adds no reports to
    // it.
    LAHCConfig wired = c;
    wired.improvement_sink = &sink;
    const LAHCResult r = lahc_optimize(p.parts, p.quantities, p.angles, p.sheet, wired);
    ASSERT_TRUE(r.ok()) << r.error.message;
    EXPECT_EQ(r.stop_reason, kFrameStopIterations);
    EXPECT_EQ(r.iterations, 400u);
    EXPECT_GE(r.score + 1e-12, start_score(p, c));
    // The score is recomputed from the placements as placed area over the 160 x 140 sheet, so a
    // score that drifted from its layout would show.
    EXPECT_NEAR(r.score, placed_area(r.sheet.placements, p.parts) / (160.0 * 140.0), 2e-9);
    EXPECT_EQ(layout_fault(r.sheet.placements, p.parts, p.sheet), "");
    EXPECT_EQ(r.best.placements, r.sheet.placements);
    EXPECT_EQ(r.history.size(), 400u);  // period max(1, 400 / 1000) = 1
    EXPECT_TRUE(std::is_sorted(r.history.begin(), r.history.end()));
    // Reports of one run strictly improve (more area, or as much in a smaller box), and the
    // last one is the result.
    double last_area = -1.0, last_box = 0.0;
    // Starting from an area of -1 lets the first report pass whatever it holds. After that, areas
    // within 1e-9 count as equal and the smaller box has to decide.
    for (const auto& report : sink.reports) {
        const double u = placed_area(report, p.parts);
        tarsk::records::SheetResult sr;
        sr.placements = report;
        const double box = sheet_box_area(sr, p.parts);
        EXPECT_TRUE(u > last_area + 1e-9 || (std::fabs(u - last_area) <= 1e-9 && box < last_box));
        last_area = u;
        last_box = box;
        EXPECT_EQ(layout_fault(report, p.parts, p.sheet), "");
    }
    // The sink may stay empty, and back() on an empty vector is undefined, so the comparison needs
    // this guard.
    if (!sink.reports.empty()) {
        EXPECT_EQ(sink.reports.back(), r.sheet.placements);
    }
}

TEST(LAHC, SeededRunsRepeatAndMultiStartTakesTheBestRun) {
    const RectProblem p = random_rectangles(3, 14, 10, 50, 120, 100);
    LAHCConfig c = lahc_config(7, 60);
    const LAHCResult a = lahc_optimize(p.parts, p.quantities, p.angles, p.sheet, c);
    const LAHCResult b = lahc_optimize(p.parts, p.quantities, p.angles, p.sheet, c);
    EXPECT_EQ(a.best.order, b.best.order);
    EXPECT_EQ(a.sheet.placements, b.sheet.placements);
    EXPECT_EQ(a.accepted, b.accepted);

    std::vector<LAHCResult> singles;
    // Seeds 7 to 11 stand for the five runs of the multi-start below, which begins at seed 7 and
    // must give the same result as the best of these.
    for (std::int32_t seed = 7; seed <= 11; ++seed) {
        singles.push_back(
            lahc_optimize(p.parts, p.quantities, p.angles, p.sheet, lahc_config(seed, 60)));
    }
    std::size_t best = 0;
    for (std::size_t j = 1; j < singles.size(); ++j) {
        // Runs are compared by number of placements, score and box area together, using the same
        // kind of summary for challenger and current best. The current best stays unless run_beats
        // favours the challenger.
        const RunSummary s{singles[j].sheet.placements.size(), singles[j].score,
                           sheet_box_area(singles[j].sheet, p.parts)};
        const RunSummary w{singles[best].sheet.placements.size(), singles[best].score,
                           sheet_box_area(singles[best].sheet, p.parts)};
        if (run_beats(s, w)) best = j;
    }
    c.runs = 5;
    // Two threads share five runs, so the winner must not depend on which run finishes first.
    c.threads = 2;
    const LAHCResult multi = lahc_optimize(p.parts, p.quantities, p.angles, p.sheet, c);
    EXPECT_EQ(multi.sheet.placements, singles[best].sheet.placements);
    EXPECT_EQ(multi.score, singles[best].score);
}

TEST(LAHC, StopTable) {
    const RectProblem p = random_rectangles(5, 12, 10, 40, 120, 100);
    struct Case {
        const char* name;
        bool flag;
        double time_limit;
        std::uint64_t max_iterations;
        std::int32_t reason;
    };
    // Each row trips a single limit and leaves the others generous, so the reason reported can
    // only come from that one. All three must stop before the first iteration.
    const Case cases[] = {
        {"flag before start", true, 60.0, 100, kFrameStopFlag},
        {"time 0", false, 0.0, 100, kFrameStopTime},
        {"max 0", false, 60.0, 0, kFrameStopIterations},
    };
    for (const Case& k : cases) {
        // The config holds only a pointer to the flag, so the flag has to outlive the call.
        std::atomic<bool> stop{k.flag};
        LAHCConfig c = lahc_config(1, k.max_iterations);
        c.time_limit = k.time_limit;
        c.stop_flag = &stop;
        const LAHCResult r = lahc_optimize(p.parts, p.quantities, p.angles, p.sheet, c);
        EXPECT_EQ(r.stop_reason, k.reason) << k.name;
        EXPECT_EQ(r.iterations, 0u) << k.name;
    }
    // Stagnation ends a run only with a limit below the history length.
    LAHCConfig c = lahc_config(2, 5000);
    c.history_length = 5000;
    // Here 100 lies below the history length of 5000, so stagnation can act, and it does so after
    // exactly 100 idle iterations, far short of the 5000 allowed.
    c.stagnation_limit = 100;
    LAHCResult r = lahc_optimize(p.parts, p.quantities, p.angles, p.sheet, c);
    EXPECT_EQ(r.stop_reason, kFrameStopStagnation);
    EXPECT_EQ(r.idle_iterations, 100u);
    // A target the start already reaches still runs one iteration.
    c = lahc_config(2, 100);
    // Any score reaches 0.0. Unlike the flag, time and iteration limits above, which stop a run at
    // zero iterations, the target takes effect only after one.
    c.target_utilization = 0.0;
    r = lahc_optimize(p.parts, p.quantities, p.angles, p.sheet, c);
    EXPECT_EQ(r.stop_reason, kFrameStopTarget);
    EXPECT_EQ(r.iterations, 1u);
    // Adaptation period 0 (or below) runs without weight updates.
    c = lahc_config(2, 50);
    // A period of zero or below must not cut the run short: all 50 iterations still count.
    c.adaptation_period = 0;
    r = lahc_optimize(p.parts, p.quantities, p.angles, p.sheet, c);
    EXPECT_EQ(r.iterations, 50u);
    c.adaptation_period = -4;
    r = lahc_optimize(p.parts, p.quantities, p.angles, p.sheet, c);
    EXPECT_EQ(r.iterations, 50u);
}

TEST(LAHC, NoInstancesGivesAnEmptyResult) {
    const RectProblem p = random_rectangles(5, 3, 10, 40, 120, 100);
    // Zero copies of all three parts leave nothing to place. That is a valid outcome and not an
    // error, reported as the iteration stop although none of the 10 iterations ran.
    const LAHCResult r = lahc_optimize(p.parts, {0, 0, 0}, p.angles, p.sheet, lahc_config(1, 10));
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.stop_reason, kFrameStopIterations);
    EXPECT_TRUE(r.sheet.placements.empty());
    EXPECT_EQ(r.iterations, 0u);
}

}  // namespace
}  // namespace tarsk::optimizers

// Overlap-then-separate optimizer runs: target, overfull sheets, cancel, reproducibility and
// the multi-run driver. Every returned layout is checked against the caller's outlines.
#include <gtest/gtest.h>

#if defined(__linux__)
#include <sched.h>
#endif

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <random>
#include <thread>

#include "support/ots_access.hpp"
#include "tarsk/optimizers/ots/ots_optimizer.hpp"
#include "tarsk/placement/layout.hpp"
#include "tarsk/polybool.hpp"
#include "tarsk/tasks/tasks.hpp"

namespace tarsk::optimizers {
namespace {

Polygon run_box(double x0, double y0, double x1, double y1) {
    return Polygon({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
}

Polygon run_l_shape(double s) {
    return Polygon({{0, 0}, {s, 0}, {s, s / 3}, {s / 3, s / 3}, {s / 3, s}, {0, s}});
}

// Independent check: no two placed outlines share more than the validator's tolerance, and
// none leaves the sheet.
void expect_sound(const std::vector<tarsk::records::Placement>& pl,
                  const std::vector<Polygon>& parts, const Polygon& sheet) {
    std::vector<Polygon> placed;
    for (const auto& p : pl) {
        ASSERT_LT(p.part_id, parts.size());
        placed.push_back(p.placed_polygon(parts[p.part_id]));
    }
    for (std::size_t i = 0; i < placed.size(); ++i) {
        auto out = polybool::difference(placed[i], sheet);
        ASSERT_TRUE(out.is_ok());
        double a = 0;
        for (const auto& q : out.value()) a += std::abs(q.area());
        EXPECT_LT(a, 0.01) << "placement " << i << " leaves the sheet";
        for (std::size_t j = i + 1; j < placed.size(); ++j)
            EXPECT_LT(placement::common_area(placed[i], placed[j]), 0.01) << i << " / " << j;
    }
    // Copy numbers stay below quantities and are unique.
    for (std::size_t i = 0; i < pl.size(); ++i)
        for (std::size_t j = i + 1; j < pl.size(); ++j)
            EXPECT_FALSE(pl[i].part_id == pl[j].part_id && pl[i].instance == pl[j].instance);
}

struct CountingSink : records::ImprovementSink {
    std::mutex m;
    int calls = 0;
    std::size_t last = 0;
    void on_improvement(std::size_t n, const std::vector<tarsk::records::Placement>&) override {
        std::lock_guard<std::mutex> lock(m);
        ++calls;
        last = n;
    }
};

OTSConfig bounded(std::uint32_t seed, std::uint64_t iterations) {
    OTSConfig c;
    c.seed = seed;
    c.max_iterations = iterations;
    c.time_limit = 30.0;
    c.spacing = 0.0;
    c.stagnation_limit = 400;
    c.ruin_stagnation = 200;
    c.max_ruin_cycles = 2;
    c.polish_passes = 1;
    return c;
}

TEST(OtsRun, FittingSetStopsAtTargetWithoutIterations) {
    const std::vector<Polygon> parts{run_box(0, 0, 50, 40), run_box(0, 0, 30, 30)};
    const Polygon sheet = run_box(0, 0, 300, 200);
    CountingSink sink;
    OTSConfig c = bounded(3, 2000);
    c.improvement_sink = &sink;
    OTSOptimizer opt(c);
    const OTSResult r = opt.optimize(parts, {6, 6}, {0.0, M_PI / 2}, sheet);
    EXPECT_EQ(r.stop_reason, kStopTarget);
    EXPECT_EQ(r.iterations, 0u);
    EXPECT_TRUE(r.layout.feasible);
    EXPECT_EQ(r.sheet.placements.size(), 12u);
    EXPECT_EQ(r.dropped, 0u);
    EXPECT_LE(sink.calls, 2);
    expect_sound(r.sheet.placements, parts, sheet);
}

TEST(OtsRun, EveryPartKeepsToItsAllowedRotations) {
    // A part that may not turn, one held across (a grain at 90 degrees) and a free one. The
    // first two are squares of one size, so that a swap of two of their copies costs nothing
    // and is taken: each copy must still come back at an angle of its own part.
    const std::vector<Polygon> parts{run_box(0, 0, 30, 30), run_box(0, 0, 30, 30), run_l_shape(40)};
    // The sheet holds only some of them, so the search runs its loop instead of ending at its
    // start.
    const Polygon sheet = run_box(0, 0, 120, 100);
    const std::vector<double> angles{0.0, M_PI / 2, M_PI, 3 * M_PI / 2};
    const AllowedRotations allowed{{0}, {1, 3}, {}};
    for (std::uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        OTSConfig c = bounded(seed, 3000);
        c.time_limit = 1.0;
        c.allowed_rotations = &allowed;
        OTSOptimizer opt(c);
        const OTSResult r = opt.optimize(parts, {4, 6, 6}, angles, sheet);
        ASSERT_FALSE(r.sheet.placements.empty());
        for (const auto& p : r.sheet.placements) {
            if (p.part_id == 0) {
                EXPECT_NEAR(p.rotation, 0.0, 1e-9) << "copy " << p.instance;
            } else if (p.part_id == 1) {
                EXPECT_TRUE(std::fabs(p.rotation - M_PI / 2) < 1e-9 ||
                            std::fabs(p.rotation - 3 * M_PI / 2) < 1e-9)
                    << "copy " << p.instance << " at " << p.rotation;
            }
        }
        expect_sound(r.sheet.placements, parts, sheet);
    }
}

TEST(OtsRun, OverfullSheetGivesSoundLayoutWithDrops) {
    // 40 rectangles and L shapes at about 110 % of the sheet's area.
    std::vector<Polygon> parts{run_box(0, 0, 40, 25), run_box(0, 0, 22, 18), run_l_shape(36)};
    const double area = 40 * 25 * 15 + 22 * 18 * 15 + std::abs(run_l_shape(36).area()) * 10;
    const double side = std::sqrt(area / 1.10);
    const Polygon sheet = run_box(0, 0, side, side);
    for (double spacing : {0.0, 2.0}) {
        OTSConfig c = bounded(7, 3000);
        c.spacing = spacing;
        OTSOptimizer opt(c);
        const OTSResult r =
            opt.optimize(parts, {15, 15, 10}, {0.0, M_PI / 2, M_PI, 3 * M_PI / 2}, sheet);
        EXPECT_GT(r.dropped, 0u);
        EXPECT_LT(r.dropped, 40u);
        expect_sound(r.sheet.placements, parts, sheet);
        double placed = 0;
        for (const auto& p : r.sheet.placements) placed += std::abs(parts[p.part_id].area());
        EXPECT_NEAR(r.utilization, placed / (side * side), 1e-9);
        EXPECT_GT(r.utilization, 0.6) << spacing;
    }
}

TEST(OtsRun, WithoutDroppingTheResultIsStillSound) {
    // drop_parts off and no late drop: the run ends infeasible; what it hands out must not
    // overlap (offending instances are left out).
    std::vector<Polygon> parts{run_box(0, 0, 60, 60)};
    const Polygon sheet = run_box(0, 0, 130, 130);
    OTSConfig c = bounded(5, 500);
    c.drop_parts = false;
    c.late_drop = false;
    OTSOptimizer opt(c);
    const OTSResult r = opt.optimize(parts, {6}, {0.0}, sheet);
    EXPECT_LE(r.sheet.placements.size(), 4u);
    EXPECT_GE(r.sheet.placements.size(), 1u);
    expect_sound(r.sheet.placements, parts, sheet);
}

TEST(OtsRun, SameSeedSameLayout) {
    std::vector<Polygon> parts{run_box(0, 0, 40, 25), run_l_shape(30)};
    const Polygon sheet = run_box(0, 0, 150, 120);
    const OTSConfig c = bounded(9, 800);
    OTSOptimizer a(c), b(c);
    const OTSResult ra = a.optimize(parts, {8, 8}, {0.0, M_PI / 2}, sheet);
    const OTSResult rb = b.optimize(parts, {8, 8}, {0.0, M_PI / 2}, sheet);
    ASSERT_EQ(ra.sheet.placements.size(), rb.sheet.placements.size());
    for (std::size_t i = 0; i < ra.sheet.placements.size(); ++i)
        EXPECT_EQ(ra.sheet.placements[i], rb.sheet.placements[i]);
    EXPECT_EQ(ra.iterations, rb.iterations);
}

TEST(OtsRun, StopFlagCancelsQuickly) {
    std::vector<Polygon> parts{run_box(0, 0, 40, 25), run_l_shape(30)};
    const Polygon sheet = run_box(0, 0, 140, 140);
    std::atomic<bool> stop{false};
    OTSConfig c = bounded(4, 100000000);
    c.time_limit = 60.0;
    c.stagnation_limit = 100000000;
    c.stop_flag = &stop;
    CountingSink sink;
    c.improvement_sink = &sink;
    std::thread raiser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        stop = true;
    });
    const auto t0 = std::chrono::steady_clock::now();
    OTSOptimizer opt(c);
    const OTSResult r = opt.optimize(parts, {20, 14}, {0.0, M_PI / 2}, sheet);
    const double dt = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    raiser.join();
    EXPECT_LT(dt, 5.0);  // generous under sanitizers; the benchmark reports the latency
    EXPECT_LE(sink.calls, 2);
    expect_sound(r.sheet.placements, parts, sheet);
}

TEST(OtsRun, AJobFarLargerThanTheSheetEndsWithinItsTimeLimit) {
    // 400 plates where 6 fit: piling the rest into the start layout took seconds past a short
    // limit, which left the caller no time for its other sheets.
    const std::vector<Polygon> parts{run_box(0, 0, 100, 70)};
    const Polygon sheet = run_box(0, 0, 300, 150);
    OTSConfig c = bounded(3, 100000000);
    c.time_limit = 0.2;
    const auto t0 = std::chrono::steady_clock::now();
    OTSOptimizer opt(c);
    const OTSResult r = opt.optimize(parts, {400}, {0.0, M_PI / 2, M_PI, 3 * M_PI / 2}, sheet);
    const double dt = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(dt, 0.8);
    EXPECT_GE(r.sheet.placements.size(), 4u);
    expect_sound(r.sheet.placements, parts, sheet);
}

TEST(OtsRun, PlacementsReproduceTheOptimizerShapes) {
    // A rotated, off-origin part: the placement record's polygon equals the OTS shape.
    const std::vector<Polygon> parts{Polygon({{10, 5}, {50, 5}, {50, 25}, {30, 40}, {10, 25}})};
    OTSConfig c = bounded(2, 10);
    OTSOptimizer opt(c);
    opt.prepare(parts, {1}, {0.0, 0.7}, run_box(0, 0, 200, 200));
    OTSState s;
    s.positions = {{60, 70}};
    s.rotations = {1};
    opt.evaluate_full(s);
    opt.build_placements(s);
    ASSERT_EQ(s.placements.size(), 1u);
    const Polygon a = s.placements[0].placed_polygon(parts[0]);
    const Polygon b = opt.placed_polygon(0, s);
    ASSERT_EQ(a.outer.size(), b.outer.size());
    for (std::size_t k = 0; k < a.outer.size(); ++k) {
        EXPECT_NEAR(a.outer[k].x, b.outer[k].x, 1e-9);
        EXPECT_NEAR(a.outer[k].y, b.outer[k].y, 1e-9);
    }
}

TEST(OtsRun, CompressionShortensTheUsedLengthAndStaysSound) {
    // A strip-like sheet with room to spare: the used length only ever shrinks.
    std::vector<Polygon> parts{run_box(0, 0, 30, 20), run_l_shape(24)};
    const Polygon sheet = run_box(0, 0, 80, 400);
    OTSConfig c = bounded(5, 2000);
    OTSOptimizer opt(c);
    opt.prepare(parts, {6, 6}, {0.0, M_PI / 2}, sheet);
    OTSState s = opt.multi_order_blf();
    opt.evaluate_full(s);
    ASSERT_TRUE(s.feasible);
    auto used = [&](const OTSState& st) {
        double m = 0;
        for (std::size_t i = 0; i < OTSOptimizerAccess::instances(opt).size(); ++i)
            m = std::max(m, opt.shape_of(i, st).box.max_y + st.positions[i].y);
        return m;
    };
    const double before = used(s);
    opt.compress(s, 15);
    EXPECT_TRUE(s.feasible);
    EXPECT_LE(used(s), before + 1e-9);
    opt.build_placements(s);
    EXPECT_EQ(s.placements.size(), 12u);
    expect_sound(s.placements, parts, sheet);
}

TEST(OtsDriver, RunsUseConsecutiveSeedsAndTheBestWins) {
    std::vector<Polygon> parts{run_box(0, 0, 40, 25), run_l_shape(30)};
    const Polygon sheet = run_box(0, 0, 120, 100);
    OTSConfig c = bounded(7, 800);
    c.runs = 3;
    const OTSResult multi =
        overlap_then_separate_optimize(parts, {8, 8}, {0.0, M_PI / 2}, sheet, c);
    // On a machine with fewer hardware threads the request is cut to one run per thread.
    const auto runs = static_cast<std::uint32_t>(
        ots_run_count(3, static_cast<unsigned>(tarsk::tasks::hardware_threads())));
    std::size_t best = 0;
    for (std::uint32_t s = 7; s < 7 + runs; ++s) {
        OTSConfig one = c;
        one.runs = 1;
        one.seed = s;
        const OTSResult r =
            overlap_then_separate_optimize(parts, {8, 8}, {0.0, M_PI / 2}, sheet, one);
        best = std::max(best, r.sheet.placements.size());
    }
    EXPECT_EQ(multi.sheet.placements.size(), best);
    expect_sound(multi.sheet.placements, parts, sheet);
}

TEST(OtsDriver, RunCountIsCappedByHardwareThreads) {
    struct Case {
        std::uint64_t runs;
        unsigned threads;
        std::uint64_t expect;
    };
    const Case cases[] = {{0, 8, 1}, {1, 8, 1}, {6, 8, 6}, {24, 8, 8}, {4, 2, 2}, {4, 0, 4}};
    for (const Case& k : cases)
        EXPECT_EQ(ots_run_count(k.runs, k.threads), k.expect) << k.runs << " " << k.threads;
}

#if defined(__linux__)
// A process pinned to fewer cores than the machine has gets no more runs than those cores
// (pinned here: the calling thread, whose mask the count reads).
TEST(OtsDriver, UsableThreadsFollowTheAffinityMask) {
    cpu_set_t before;
    ASSERT_EQ(sched_getaffinity(0, sizeof(before), &before), 0);
    EXPECT_EQ(tarsk::tasks::hardware_threads(),
              std::min<std::size_t>(std::thread::hardware_concurrency(),
                                    static_cast<std::size_t>(CPU_COUNT(&before))));
    int first = -1;
    for (int c = 0; c < CPU_SETSIZE && first < 0; ++c)
        if (CPU_ISSET(c, &before)) first = c;
    ASSERT_GE(first, 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
    const auto pinned = static_cast<unsigned>(tarsk::tasks::hardware_threads());
    ASSERT_EQ(sched_setaffinity(0, sizeof(before), &before), 0);
    EXPECT_EQ(pinned, 1u);
    EXPECT_EQ(ots_run_count(4, pinned), 1u);
}
#endif

TEST(OtsGuard, KeepOverlapFreeDropsCollidingAndOffSheet) {
    const std::vector<Polygon> parts{run_box(0, 0, 10, 10)};
    std::vector<tarsk::records::Placement> pl(4);
    pl[0].position = {0, 0};
    pl[1].position = {5, 0};    // overlaps the first
    pl[2].position = {96, 50};  // 40 % outside a 100 wide sheet
    pl[3].position = {20, 0};
    for (std::uint32_t k = 0; k < 4; ++k) pl[k].instance = k;
    EXPECT_EQ(keep_overlap_free(pl, parts, run_box(0, 0, 100, 100)), 2u);
    ASSERT_EQ(pl.size(), 2u);
    EXPECT_EQ(pl[0].instance, 0u);
    EXPECT_EQ(pl[1].instance, 3u);
}

}  // namespace
}  // namespace tarsk::optimizers

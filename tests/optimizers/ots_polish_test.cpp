// Overlap-then-separate optimizer: reinsertion, squeeze, the separation move, delayed drop,
// the shared rotated-shape table and the progress lines.
#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "support/ots_access.hpp"
#include "tarsk/optimizers/ots/ots_optimizer.hpp"
#include "tarsk/polybool.hpp"

namespace tarsk::optimizers {
namespace {

// Checks single stages of the optimizer on boxes small enough to work out by hand, then whole
// optimize() runs and the shared shape table. The stage tests keep one order: prepare() sets up
// the instances, the state gets one position and one rotation index per instance, evaluate_full()
// brings its feasible flag up to date, and only then is the stage called. Results are mostly read
// back as geometry through placed_polygon(), while OTSOptimizerAccess reaches the dropped flags,
// instances and counters. Log lines go through one writer shared by the optimizers, so a test that
// reads them installs its own capture first.
Polygon polish_box(double x0, double y0, double x1, double y1) {
    return Polygon({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
}

// The fixed seed makes two optimizers built from this comparable, and zero spacing lets boxes
// touch, so the hand-worked fits hold.
OTSConfig quiet_config() {
    OTSConfig c;
    c.seed = 3;
    c.spacing = 0.0;
    c.time_limit = 30.0;
    return c;
}

// A failed computation gives 1e9 rather than 0, so every upper bound checked on the result fails
// instead of passing unnoticed.
double common(const Polygon& a, const Polygon& b) {
    auto r = polybool::common_area(a, b);
    return r.is_ok() ? r.value() : 1e9;
}

// Captures the "[OTS]" lines for the lifetime of the object.
struct LogCapture {
    std::mutex m;
    std::vector<std::string> lines;
    LogCapture() {
        // The writer keeps a pointer to this object, so the destructor has to detach it. Each line
        // is copied into a string because the view is only borrowed for the call.
        set_ots_log_writer([this](std::string_view l) {
            std::lock_guard<std::mutex> lock(m);
            lines.emplace_back(l);
        });
    }
    // Installs an empty writer, not the previous one: an outer capture does not resume when an
    // inner one ends.
    ~LogCapture() { set_ots_log_writer({}); }
    // The prefix is tested at index 0 only. The size condition keeps prefix and suffix from
    // sharing characters and keeps the subtraction below from wrapping around.
    bool has(const std::string& prefix, const std::string& suffix = "") {
        std::lock_guard<std::mutex> lock(m);
        for (const auto& l : lines)
            if (l.rfind(prefix, 0) == 0 && l.size() >= prefix.size() + suffix.size() &&
                l.compare(l.size() - suffix.size(), suffix.size(), suffix) == 0)
                return true;
        return false;
    }
};

TEST(OtsReinsert, DroppedSquareGoesIntoTheOneFreeArea) {
    // A 200 x 100 target: the left half is taken, the right 100 x 100 is free.
    OTSOptimizer opt(quiet_config());
    opt.prepare({polish_box(0, 0, 100, 100), polish_box(0, 0, 50, 50)}, {1, 1}, {0.0},
                polish_box(0, 0, 200, 100));
    OTSState s;
    s.positions = {{0, 0}, {0, 0}};
    s.rotations = {0, 0};
    // Both squares sit at the origin, so the small one lies inside the big one. Marking it dropped
    // before evaluate_full() is what lets the start state count as feasible.
    OTSOptimizerAccess::dropped(opt)[1] = true;
    opt.evaluate_full(s);
    ASSERT_TRUE(s.feasible);
    ASSERT_TRUE(opt.try_reinsert(1, s));
    EXPECT_TRUE(s.feasible);
    EXPECT_TRUE(opt.is_active(1));
    const BBox b = opt.placed_polygon(1, s).bbox();
    EXPECT_GE(b.min_x, 100.0 - 1e-6);
    EXPECT_LE(b.max_x, 200.0 + 1e-6);
    EXPECT_GE(b.min_y, -1e-6);
    EXPECT_LE(b.max_y, 100.0 + 1e-6);
    EXPECT_LT(common(opt.placed_polygon(0, s), opt.placed_polygon(1, s)), 1e-6);
}

// A big square placed, `count` copies of two small parts dropped beside it.
struct Dropped {
    // The big square leaves a free strip of 40 x 60 = 2400. With count 3 the small parts need 3 *
    // 400 + 3 * 450 = 2550, so they cannot all go back; with count 1 they need only 850.
    OTSOptimizer opt;
    OTSState s;
    explicit Dropped(std::int32_t attempts, std::uint32_t count) : opt(quiet_config()) {
        opt.config.reinsert_attempts = attempts;
        opt.prepare({polish_box(0, 0, 60, 60), polish_box(0, 0, 20, 20), polish_box(0, 0, 30, 15)},
                    {1, count, count}, {0.0, M_PI / 2}, polish_box(0, 0, 100, 60));
        const std::size_t n = OTSOptimizerAccess::instances(opt).size();
        s.positions.assign(n, {0, 0});
        s.rotations.assign(n, 0);
        // Starts at 1 because instance 0 is the big square, which stays placed.
        for (std::size_t i = 1; i < n; ++i) OTSOptimizerAccess::dropped(opt)[i] = true;
        opt.evaluate_full(s);
    }
};

TEST(OtsReinsert, AttemptsRuleByDroppedCount) {
    // Six dropped (more than five): one pass whatever the attempts, so the same layout as one
    // attempt; two dropped: the best of the attempts never places fewer than one pass.
    for (std::uint32_t count : {3u, 1u}) {
        Dropped one(1, count), three(3, count);
        const std::uint64_t a = one.opt.reinsert_dropped(one.s);
        const std::uint64_t b = three.opt.reinsert_dropped(three.s);
        EXPECT_GE(b, a) << count;
        if (count == 3) {
            EXPECT_EQ(a, b);
            for (std::size_t i = 0; i < one.s.positions.size(); ++i) {
                // Compared exactly, not within a tolerance: the same single pass from the same
                // seed and start must repeat every coordinate.
                EXPECT_EQ(one.s.positions[i].x, three.s.positions[i].x);
                EXPECT_EQ(one.s.positions[i].y, three.s.positions[i].y);
            }
        }
        EXPECT_TRUE(three.s.feasible);
        EXPECT_GT(b, 0u);
    }
}

// `count` 10 x 10 squares scattered over a 400 x 400 target without overlaps.
OTSState scattered(OTSOptimizer& opt, std::uint32_t count) {
    opt.prepare({polish_box(0, 0, 10, 10)}, {count}, {0.0}, polish_box(0, 0, 400, 400));
    OTSState s;
    for (std::uint32_t i = 0; i < count; ++i) {
        // Neighbours in a row are at least 11 apart, just over the width of 10: i = 2 gives x = 70
        // and i = 3 gives x = 81. Rows are 45 apart, and the 21 squares used at most stay well
        // inside the target.
        s.positions.push_back({30.0 + 17.0 * (i % 7) + 3.0 * (i % 3), 40.0 + 45.0 * (i / 7)});
        s.rotations.push_back(0);
    }
    opt.evaluate_full(s);
    return s;
}

BBox envelope(OTSOptimizer& opt, const OTSState& s) {
    BBox b;
    for (std::size_t i = 0; i < OTSOptimizerAccess::instances(opt).size(); ++i) {
        // Dropped instances still have a position in the state, which must not stretch the box.
        if (!opt.is_active(i)) continue;
        const BBox q = opt.placed_polygon(i, s).bbox();
        b.include({q.min_x, q.min_y});
        b.include({q.max_x, q.max_y});
    }
    return b;
}

TEST(OtsSqueeze, KeepsFeasibilityAndNeverGrowsTheEnvelope) {
    struct Case {
        std::uint32_t count;
        bool expect_nfp;  // the default limit is 20 active instances
    };
    // 20 and 21 stand on either side of the limit, so a comparison off by one shows up.
    for (const Case c : {Case{6, true}, Case{20, true}, Case{21, false}}) {
        OTSOptimizer opt(quiet_config());
        OTSState s = scattered(opt, c.count);
        ASSERT_TRUE(s.feasible) << c.count;
        const BBox before = envelope(opt, s);
        // Taken after the setup, so that the difference counts only what squeeze() computes.
        const std::uint64_t nfps = OTSOptimizerAccess::nfp_computations(opt);
        opt.squeeze(s);
        // Recomputed from the positions, so the check does not rest on the flag squeeze() left
        // behind.
        opt.evaluate_full(s);
        EXPECT_TRUE(s.feasible) << c.count;
        const BBox after = envelope(opt, s);
        EXPECT_LE(after.max_x, before.max_x + 1e-9) << c.count;
        EXPECT_LE(after.max_y, before.max_y + 1e-9) << c.count;
        EXPECT_LT(after.max_x, before.max_x) << c.count;  // something moved left
        if (c.expect_nfp)
            EXPECT_GT(OTSOptimizerAccess::nfp_computations(opt), nfps) << c.count;
        else
            EXPECT_EQ(OTSOptimizerAccess::nfp_computations(opt), nfps) << c.count;
    }
}

TEST(OtsSqueeze, NoStepMoveCloserThanTwentyToTheEdge) {
    OTSConfig c = quiet_config();
    c.nfp_guided_max_parts = 0;  // step moves only
    OTSOptimizer opt(c);
    opt.prepare({polish_box(0, 0, 10, 10)}, {2}, {0.0}, polish_box(0, 0, 1000, 1000));
    OTSState s;
    // At that ratio a distance of 20 gives a step of exactly 1, and x = 5 gives 0.25. The squares
    // share only the line x = 15, so the second does not block the first on its way down.
    s.positions = {{15, 500}, {5, 0}};  // x = 15: a step of 0.75 is below 1
    s.rotations = {0, 0};
    opt.evaluate_full(s);
    ASSERT_TRUE(s.feasible);
    opt.squeeze(s);
    EXPECT_EQ(s.positions[0].x, 15.0);
    EXPECT_EQ(s.positions[1].x, 5.0);
    EXPECT_LT(s.positions[0].y, 500.0);  // the down phase still moves it
}

TEST(OtsMoves, SeparationLeavesTheSharedPieceAlongItsShortSide) {
    OTSOptimizer opt(quiet_config());
    // Without jitter the direction is exact, which the equality check on y below needs.
    opt.config.separation_jitter = 0.0;
    opt.prepare({polish_box(0, 0, 10, 10)}, {2}, {0.0}, polish_box(0, 0, 100, 100));
    OTSState s;
    // The common piece spans x 46 to 50 and y 40 to 50, with its centre at (48, 45). The second
    // square's centre is (51, 45), so away from the piece means straight to the right.
    s.positions = {{40, 40}, {46, 40}};  // 4 x 10 in common
    s.rotations = {0, 0};
    opt.evaluate_full(s);
    const double before = common(opt.placed_polygon(0, s), opt.placed_polygon(1, s));
    ASSERT_NEAR(before, 40.0, 1e-9);
    opt.move_out_of_overlap(s, 1);
    EXPECT_EQ(s.positions[1].y, 40.0);  // straight away from the common piece
    EXPECT_GT(s.positions[1].x, 46.0);
    // One move only has to reduce the overlap, not clear it.
    EXPECT_LT(common(opt.placed_polygon(0, s), opt.placed_polygon(1, s)), before);
}

TEST(OtsRun, DelayedDropEndsFeasibleAndSaysSo) {
    LogCapture log;
    OTSConfig c = quiet_config();
    c.verbose = true;
    c.delayed_drop = true;
    c.delayed_drop_iterations = 50;
    c.max_iterations = 600;
    // Far above max_iterations, so stagnation cannot end the run before the delayed drop.
    c.stagnation_limit = 100000;
    c.ruin_recreate = false;
    c.polish_passes = 0;
    const std::vector<Polygon> parts{polish_box(0, 0, 30, 30)};
    const Polygon sheet = polish_box(0, 0, 100, 100);
    OTSOptimizer opt(c);
    // Three squares of 30 fit along each side of 100, hence 9. The 14 copies cover 12600 of 10000,
    // so no layout is feasible without drops.
    const OTSResult r = opt.optimize(parts, {14}, {0.0}, sheet);  // 9 fit at most
    EXPECT_TRUE(log.has("[OTS] Overlap resolution done ("));
    EXPECT_TRUE(log.has("[OTS] After delayed drop: "));
    EXPECT_TRUE(log.has("[OTS] SA done: "));
    EXPECT_GT(r.dropped, 0u);
    EXPECT_LE(r.sheet.placements.size(), 9u);
    EXPECT_GE(r.sheet.placements.size(), 4u);
    for (std::size_t i = 0; i < r.sheet.placements.size(); ++i)
        for (std::size_t j = i + 1; j < r.sheet.placements.size(); ++j)
            EXPECT_LT(common(r.sheet.placements[i].placed_polygon(parts[0]),
                             r.sheet.placements[j].placed_polygon(parts[0])),
                      0.01);
}

TEST(OtsRun, FittingJobLogsTheStartAndTheTarget) {
    LogCapture log;
    OTSConfig c = quiet_config();
    c.verbose = true;
    c.max_iterations = 1000;  // bounds the compression after the target
    OTSOptimizer opt(c);
    const OTSResult r =
        opt.optimize({polish_box(0, 0, 20, 20)}, {4}, {0.0, M_PI}, polish_box(0, 0, 100, 100));
    EXPECT_EQ(r.stop_reason, kStopTarget);
    EXPECT_TRUE(
        log.has("[OTS] optimize() called: 1 parts, 2 rotations (clamped from 2), "
                "max_iter=1000, time=30.0s\n"));
    // The count is of the run's instances (copies may join into blocks).
    EXPECT_TRUE(log.has("[OTS] All ", " parts placed feasibly — skipping SA loop\n"));
    OTSConfig q = quiet_config();  // verbose off: nothing written
    q.max_iterations = 1000;
    // Takes the writer over from log, so every check on log has to come before this point.
    LogCapture silent;
    OTSOptimizer other(q);
    other.optimize({polish_box(0, 0, 20, 20)}, {4}, {0.0}, polish_box(0, 0, 100, 100));
    EXPECT_TRUE(silent.lines.empty());
}

TEST(OtsDriver, SharedTableTurnsAboutTheCentroidAndCopiesTinyAngles) {
    const Polygon part({{0, 0}, {30, 0}, {30, 10}, {0, 10}});
    // The first angle is tiny but not zero. Really turning by it would shift corners by about 15 *
    // 5e-10 = 7.5e-9, which the exact comparison of outlines below would notice.
    const RotatedShapeTable t = build_rotated_shape_table({part}, {5e-10, M_PI / 2});
    ASSERT_EQ(t.size(), 1u);
    ASSERT_EQ(t[0].size(), 2u);
    EXPECT_EQ(t[0][0].outer, part.outer);
    // The centroid is (15, 5), so the quarter turn gives x from 10 to 20 and y from -10 to 20. A
    // turn about the origin would have the same size but another centre.
    const BBox b = t[0][1].bbox();
    EXPECT_NEAR(b.width(), 10.0, 1e-9);
    EXPECT_NEAR(b.height(), 30.0, 1e-9);
    EXPECT_NEAR((b.min_x + b.max_x) / 2, 15.0, 1e-9);
    EXPECT_NEAR((b.min_y + b.max_y) / 2, 5.0, 1e-9);
    // An optimizer given the table prepares the same shapes as one turning the parts itself.
    OTSOptimizer own(quiet_config()), shared(quiet_config());
    // Has to be set before prepare(), which is where the shapes are made.
    shared.shared_shapes = std::make_shared<const RotatedShapeTable>(t);
    own.prepare({part}, {1}, {5e-10, M_PI / 2}, polish_box(0, 0, 100, 100));
    shared.prepare({part}, {1}, {5e-10, M_PI / 2}, polish_box(0, 0, 100, 100));
    for (std::size_t r = 0; r < 2; ++r) {
        const Polygon& a = OTSOptimizerAccess::shapes(own)[0][r].polygon;
        const Polygon& b2 = OTSOptimizerAccess::shapes(shared)[0][r].polygon;
        // Guards the indexing below; corners are compared pairwise, so both ways must also keep
        // the same corner order.
        ASSERT_EQ(a.outer.size(), b2.outer.size());
        for (std::size_t k = 0; k < a.outer.size(); ++k) {
            EXPECT_NEAR(a.outer[k].x, b2.outer[k].x, 1e-9);
            EXPECT_NEAR(a.outer[k].y, b2.outer[k].y, 1e-9);
        }
    }
}

}  // namespace
}  // namespace tarsk::optimizers

// Overlap-then-separate optimizer: the compressed layout shared between concurrent runs, and
// the separation whose sampled moves are ranked by circle sets before the exact measure.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "support/ots_access.hpp"
#include "tarsk/optimizers/ots/ots_optimizer.hpp"
#include "tarsk/placement/layout.hpp"

namespace tarsk::optimizers {
namespace {

Polygon share_box(double x0, double y0, double x1, double y1) {
    return Polygon({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
}

Polygon share_l_shape(double s) {
    return Polygon({{0, 0}, {s, 0}, {s, s / 3}, {s / 3, s / 3}, {s / 3, s}, {0, s}});
}

OTSState share_layout(double x) {
    OTSState s;
    s.positions = {{x, 0.0}, {x + 1.0, 2.0}};
    s.rotations = {0, 1};
    return s;
}

TEST(OtsShare, BoardKeepsTheShortestAndHandsItOnlyToLongerRunsOfTheSameJob) {
    OTSSharedBest board;
    const std::vector<std::uint32_t> job{0, 1};
    OTSState got;
    double len = 100.0;
    EXPECT_FALSE(board.take_if_shorter(len, 0.0, job, got));  // empty board
    board.offer(90.0, job, share_layout(9.0));
    board.offer(95.0, job, share_layout(5.0));  // longer: ignored
    struct Case {
        const char* what;
        double own;
        double margin;
        std::vector<std::uint32_t> parts;
        bool taken;
    };
    const Case cases[] = {
        {"longer run takes it", 100.0, 0.001, job, true},
        {"within the margin", 90.05, 0.001, job, false},
        {"equal length", 90.0, 0.0, job, false},
        {"shorter run keeps its own", 80.0, 0.0, job, false},
        {"other instance table", 100.0, 0.0, {1, 0}, false},
        {"other instance count", 100.0, 0.0, {0, 1, 1}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OTSState s = share_layout(-1.0);
        double l = c.own;
        EXPECT_EQ(board.take_if_shorter(l, c.margin, c.parts, s), c.taken);
        EXPECT_DOUBLE_EQ(l, c.taken ? 90.0 : c.own);
        EXPECT_DOUBLE_EQ(s.positions[0].x, c.taken ? 9.0 : -1.0);
        EXPECT_EQ(s.rotations[1], 1u);
    }
}

double share_used_length(const OTSOptimizer& opt, const OTSState& s) {
    double m = 0.0;
    for (std::size_t i = 0; i < opt.instance_count(); ++i)
        m = std::max(m, opt.shape_of(i, s).box.max_y + s.positions[i].y);
    return m;
}

// No two outlines share more than the validator's tolerance and none leaves the (box) sheet.
void share_expect_sound(const std::vector<tarsk::records::Placement>& pl,
                        const std::vector<Polygon>& parts, const Polygon& sheet) {
    std::vector<Polygon> placed;
    for (const auto& p : pl) placed.push_back(p.placed_polygon(parts[p.part_id]));
    for (std::size_t i = 0; i < placed.size(); ++i) {
        const BBox b = placed[i].bbox(), f = sheet.bbox();  // box sheets only
        EXPECT_TRUE(b.min_x >= f.min_x - 1e-6 && b.max_x <= f.max_x + 1e-6 &&
                    b.min_y >= f.min_y - 1e-6 && b.max_y <= f.max_y + 1e-6)
            << i;
        for (std::size_t j = i + 1; j < placed.size(); ++j)
            EXPECT_LT(placement::common_area(placed[i], placed[j]), 0.01) << i << " / " << j;
    }
}

OTSConfig share_config(std::uint32_t seed) {
    OTSConfig c;
    c.seed = seed;
    c.spacing = 0.0;
    c.time_limit = 30.0;
    return c;
}

TEST(OtsShare, ARunBehindGoesOnFromTheSharedShorterLayout) {
    const std::vector<Polygon> parts{share_box(0, 0, 30, 20), share_l_shape(24)};
    const Polygon sheet = share_box(0, 0, 80, 400);
    auto board = std::make_shared<OTSSharedBest>();
    // The leading run compresses and shares what it reached.
    OTSOptimizer lead(share_config(5));
    lead.shared_best = board;
    lead.prepare(parts, {6, 6}, {0.0, M_PI / 2}, sheet);
    OTSState a = lead.multi_order_blf();
    lead.evaluate_full(a);
    ASSERT_TRUE(a.feasible);
    const double start = share_used_length(lead, a);
    lead.compress(a, 40);
    const double led = share_used_length(lead, a);
    ASSERT_LT(led, start * 0.99);
    // A run still at the start layout, allowed a single cut, ends no longer than the lead.
    OTSOptimizer behind(share_config(9));
    behind.shared_best = board;
    behind.prepare(parts, {6, 6}, {0.0, M_PI / 2}, sheet);
    OTSState b = behind.multi_order_blf();
    behind.evaluate_full(b);
    behind.compress(b, 1);
    EXPECT_TRUE(b.feasible);
    EXPECT_LE(share_used_length(behind, b), led + 1e-9);
    behind.build_placements(b);
    EXPECT_EQ(b.placements.size(), 12u);
    share_expect_sound(b.placements, parts, sheet);
}

TEST(OtsSeparation, ScreenedSamplesSeparateAndOnlyTheExactMeasureCallsItFeasible) {
    // A pile in a roomy sheet: with and without ranking by circle sets, the separation ends
    // with a layout that a fresh exact evaluation and the collision engine find clear.
    const std::vector<Polygon> parts{share_box(0, 0, 30, 12), share_l_shape(30)};
    const Polygon sheet = share_box(0, 0, 150, 150);
    for (const bool screen : {false, true}) {
        SCOPED_TRACE(screen ? "screened" : "exact samples");
        OTSConfig c = share_config(11);
        c.circle_screen = screen;
        OTSOptimizer opt(c);
        opt.prepare(parts, {5, 5}, {0.0, M_PI / 2}, sheet);
        std::mt19937 g(4);
        std::uniform_real_distribution<double> at(40.0, 80.0);
        OTSState s;
        for (std::size_t i = 0; i < opt.instance_count(); ++i) {
            s.positions.push_back({at(g), at(g)});
            s.rotations.push_back(i % 2);
        }
        opt.evaluate_full(s);
        ASSERT_FALSE(s.feasible);
        ASSERT_TRUE(opt.separate(s, 300));
        OTSState fresh = s;
        opt.evaluate_full(fresh);
        EXPECT_TRUE(fresh.feasible);
        EXPECT_EQ(OTSOptimizerAccess::pair_count(opt), 0u);
        opt.build_placements(fresh);
        EXPECT_EQ(fresh.placements.size(), 10u);
        share_expect_sound(fresh.placements, parts, sheet);
    }
}

}  // namespace
}  // namespace tarsk::optimizers

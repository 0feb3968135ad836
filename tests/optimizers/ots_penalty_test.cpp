// Overlap-then-separate optimizer: the overlap measure, the penalty model with its incremental
// update, circle covers, the start layouts and the single-instance moves.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "support/ots_access.hpp"
#include "tarsk/convex_decomposition.hpp"
#include "tarsk/optimizers/ots/ots_optimizer.hpp"
#include "tarsk/placement/layout.hpp"

namespace tarsk::optimizers {
namespace {

Polygon pen_box(double x0, double y0, double x1, double y1) {
    return Polygon({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
}

Polygon pen_l_shape(double s) {
    return Polygon({{0, 0}, {s, 0}, {s, s / 3}, {s / 3, s / 3}, {s / 3, s}, {0, s}});
}

// A random star-shaped (usually concave) polygon around the origin.
Polygon star(std::mt19937& g, int n, double r0, double r1) {
    std::uniform_real_distribution<double> rad(r0, r1);
    std::vector<Vec2> pts;
    for (int k = 0; k < n; ++k) {
        const double a = 2.0 * M_PI * k / n;
        const double r = rad(g);
        pts.push_back({r * std::cos(a), r * std::sin(a)});
    }
    return Polygon(pts);
}

// The collision engine's exact common area (local fine grid) is the reference.
double boolean_area(const Polygon& a, const Polygon& b) { return placement::common_area(a, b); }

OTSConfig pen_quiet(double spacing) {
    OTSConfig c;
    c.spacing = spacing;
    c.seed = 11;
    c.separation_jitter = 0.0;
    return c;
}

TEST(OtsShapes, OverlapMeasureMatchesBooleanIntersection) {
    std::mt19937 g(5);
    std::uniform_real_distribution<double> off(-30, 30);
    int overlapping = 0;
    for (int k = 0; k < 60; ++k) {
        Polygon a = star(g, 7 + k % 9, 8, 25);
        Polygon b = k % 3 == 0 ? pen_l_shape(30) : star(g, 5 + k % 7, 5, 20);
        if (k % 5 == 0) b = pen_box(-10, -4, 12, 9);
        const PreparedShape pa = prepare_shape(a);
        const PreparedShape pb = prepare_shape(b);
        ASSERT_TRUE(pa.pieces_ok);
        ASSERT_TRUE(pb.pieces_ok);
        const Vec2 ta{off(g), off(g)};
        const Vec2 tb{off(g), off(g)};
        bool failed = false;
        const double fast = shape_overlap_area(pa, ta, pb, tb, failed);
        const double exact = boolean_area(a.translated(ta), b.translated(tb));
        EXPECT_FALSE(failed);
        EXPECT_NEAR(fast, exact, 1e-5 + 1e-7 * exact) << "case " << k;
        if (exact > 1) ++overlapping;
    }
    EXPECT_GT(overlapping, 15);  // the sample exercises real overlaps, not only misses
}

// Fewer pieces mean fewer clips per measured pair. An L whose plain decomposition comes out in
// three pieces has a cut into two; concave stars never get more pieces than the plain split,
// and the pieces always tile the outline.
TEST(OtsShapes, OutlinesSplitIntoTheFewestPiecesFound) {
    const Polygon notched({{0, 0}, {5, 0}, {5, 3}, {3, 3}, {3, 5}, {0, 5}});
    auto plain = convex_decomposition(notched, {});
    ASSERT_TRUE(plain.is_ok());
    ASSERT_EQ(plain.value().size(), 3u);  // what the fixture is for
    const PreparedShape l = prepare_shape(notched);
    ASSERT_TRUE(l.pieces_ok);
    EXPECT_EQ(l.pieces.size(), 2u);

    std::mt19937 g(17);
    for (int k = 0; k < 40; ++k) {
        const Polygon s = star(g, 6 + k % 30, 5, 25);
        auto base = convex_decomposition(s, {});
        ASSERT_TRUE(base.is_ok()) << "case " << k;
        const PreparedShape p = prepare_shape(s);
        ASSERT_TRUE(p.pieces_ok) << "case " << k;
        EXPECT_LE(p.pieces.size(), base.value().size()) << "case " << k;
        double total = 0.0;
        for (const ConvexPiece& piece : p.pieces) {
            EXPECT_TRUE(Polygon(piece.ring).is_convex()) << "case " << k;
            total += std::abs(Polygon(piece.ring).area());
        }
        EXPECT_NEAR(total, std::abs(s.area()), 1e-9 * std::abs(s.area())) << "case " << k;
    }
}

// Regular-ish convex rings: few vertices clip in fixed buffers, many (together above 96) in
// growable ones; both must give the exact common area, also for containment and contact.
TEST(OtsShapes, ConvexClipAreaMatchesBooleanForSmallAndLargeRings) {
    auto ring = [](int n, double r, double phase) {
        std::vector<Vec2> pts;
        for (int k = 0; k < n; ++k) {
            const double t = phase + 2.0 * M_PI * k / n;
            pts.push_back({r * std::cos(t), r * std::sin(t)});
        }
        return pts;
    };
    struct Case {
        int na, nb;
        double ra, rb;
        Vec2 d;
    };
    const std::vector<Case> cases = {
        {3, 4, 10, 10, {5, 3}},
        {6, 5, 10, 4, {0, 0}},    // b inside a, unmoved: no edge cuts it
        {6, 5, 10, 4, {1, -2}},   // b inside a, moved
        {5, 9, 3, 10, {0.5, 0}},  // a inside b: every edge cuts
        {7, 6, 10, 5, {5.5, 0}},  // b inside all edges of a but the ones near x = 10
        {8, 8, 10, 10, {25, 0}},
        {4, 4, 10, 10, {14.142, 0}},  // apart, corner contact
        {70, 60, 20, 15, {12, -7}},
        {120, 9, 20, 12, {0, 0}},  // heap-sized rings
        {200, 150, 20, 20, {1, 1}},
        {5, 130, 30, 10, {-8, 4}},
        // Many vertices meeting near one side or one corner of the boxes' intersection (most
        // edges lie clear of it), and rings apart whose boxes still overlap.
        {40, 40, 10, 10, {19.5, 0}},
        {24, 30, 10, 10, {12, 12}},
        {20, 20, 10, 10, {14.5, 14.5}},
        {64, 12, 10, 3, {0, 12.9}},
    };
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const Case& c = cases[k];
        const auto a = ring(c.na, c.ra, 0.1);
        const auto b = ring(c.nb, c.rb, 0.7);
        const double fast = convex_clip_area(a, b, c.d);
        const double exact = boolean_area(Polygon(a), Polygon(b).translated(c.d));
        EXPECT_NEAR(fast, exact, 1e-4 + 1e-7 * exact) << "case " << k;
        // Symmetric in the pair.
        EXPECT_NEAR(fast, convex_clip_area(b, a, {-c.d.x, -c.d.y}), 1e-9 + 1e-9 * fast) << k;
    }
}

TEST(OtsShapes, OverlapMeasureHandlesHoles) {
    Polygon frame = pen_box(0, 0, 100, 100);
    frame.add_hole({{20, 20}, {20, 80}, {80, 80}, {80, 20}});
    const PreparedShape f = prepare_shape(frame);
    const PreparedShape s = prepare_shape(pen_box(0, 0, 30, 30));
    bool failed = false;
    // Inside the hole: no overlap; straddling the hole's edge: the frame part only.
    EXPECT_NEAR(shape_overlap_area(f, {0, 0}, s, {35, 35}, failed), 0.0, 1e-9);
    EXPECT_NEAR(shape_overlap_area(f, {0, 0}, s, {5, 35}, failed), 15.0 * 30.0, 1e-6);
    EXPECT_FALSE(failed);
}

// Triangles whose long sides face each other across a diagonal: their boxes always overlap,
// so only the diagonal bounds tell the near misses from the shallow overlaps.
TEST(OtsShapes, DiagonalNearMissesAndShallowOverlaps) {
    struct Pair {
        Polygon a, b;
        Vec2 push;  // b's move into a per unit of depth
    };
    const std::vector<Pair> pairs = {
        // Along x + y = 10, and along y = x.
        {Polygon({{0, 0}, {10, 0}, {0, 10}}), Polygon({{10, 0}, {10, 10}, {0, 10}}), {-0.5, -0.5}},
        {Polygon({{0, 0}, {10, 0}, {10, 10}}), Polygon({{0, 0}, {10, 10}, {0, 10}}), {0.5, -0.5}},
    };
    const Vec2 at{3.0, -7.0};
    for (std::size_t k = 0; k < pairs.size(); ++k) {
        const PreparedShape pa = prepare_shape(pairs[k].a);
        const PreparedShape pb = prepare_shape(pairs[k].b);
        for (double depth : {-2.0, -1e-6, 0.0, 1e-3, 0.5, 4.0}) {
            const Vec2 tb{at.x + depth * pairs[k].push.x, at.y + depth * pairs[k].push.y};
            bool failed = false;
            const double fast = shape_overlap_area(pa, at, pb, tb, failed);
            const double exact = boolean_area(pairs[k].a.translated(at), pairs[k].b.translated(tb));
            EXPECT_FALSE(failed);
            EXPECT_NEAR(fast, exact, 1e-6 + 1e-7 * exact) << "pair " << k << " depth " << depth;
            if (depth <= 0.0) {
                EXPECT_EQ(fast, 0.0) << "pair " << k << " depth " << depth;
            } else {
                EXPECT_GT(fast, 0.0) << "pair " << k << " depth " << depth;
            }
        }
    }
}

TEST(OtsShapes, FailedMeasureCountsBoxOverlapAndFlagsIt) {
    // A shape whose coordinates cannot go through the integer Boolean engine.
    Polygon huge({{0, 0}, {1e300, 0}, {1e300, 1e300}, {5e299, 2}, {0, 1e300}});
    PreparedShape h = prepare_shape(huge);
    h.pieces_ok = false;  // force the Boolean path
    const PreparedShape s = prepare_shape(pen_box(0, 0, 10, 10));
    bool failed = false;
    const double v = shape_overlap_area(h, {0, 0}, s, {1, 1}, failed);
    if (failed) {
        EXPECT_GT(v, 0.0);  // never zero
    } else {
        GTEST_SKIP() << "the Boolean engine accepted the coordinates";
    }
}

TEST(OtsPenalty, NearMissRuleFollowsSpacing) {
    struct Case {
        double spacing;
        double gap;
        double amount;  // expected raw pair amount (0: no pair)
        bool feasible;
    };
    // Two 10 mm squares: touching with spacing 2 -> half the grown square's overlap (~1 x 10);
    // 1 mm apart with spacing 2 -> grown by 1, no overlap of the grown outline beyond 0.01;
    // spacing 0.2 disables the near-miss test.
    const Case cases[] = {{2.0, 0.0, 5.0, false},
                          {2.0, 1.0, 0.0, true},
                          {2.0, 0.5, 2.5, false},
                          {0.2, 0.0, 0.0, true},
                          {0.0, 0.0, 0.0, true}};
    for (const Case& c : cases) {
        OTSOptimizer opt(pen_quiet(c.spacing));
        opt.prepare({pen_box(0, 0, 10, 10)}, {2}, {0.0}, pen_box(0, 0, 100, 100));
        OTSState s;
        s.positions = {{10, 10}, {20 + c.gap, 10}};
        s.rotations = {0, 0};
        opt.evaluate_full(s);
        EXPECT_NEAR(s.overlap, c.amount, 0.05) << c.spacing << " " << c.gap;
        EXPECT_EQ(s.feasible, c.feasible) << c.spacing << " " << c.gap;
    }
}

TEST(OtsPenalty, FeasibleUsesRawTotals) {
    OTSOptimizer opt(pen_quiet(0.0));
    opt.prepare({pen_box(0, 0, 10, 10)}, {1}, {0.0}, pen_box(0, 0, 100, 100));
    OTSState s;
    s.positions = {{5, 5}};
    s.rotations = {0};
    opt.evaluate_full(s);
    OTSOptimizerAccess::pair_total(opt) = 0.009;
    OTSOptimizerAccess::outside_total(opt) = 0.009;
    opt.read_penalty_totals(s);
    EXPECT_TRUE(s.feasible);
    EXPECT_NEAR(s.outside, 0.018, 1e-12);
    OTSOptimizerAccess::outside_total(opt) = 0.011;
    opt.read_penalty_totals(s);
    EXPECT_FALSE(s.feasible);
}

// Random layout of mixed shapes on a small sheet, some sticking out.
OTSState random_layout(OTSOptimizer& opt, std::mt19937& g) {
    OTSState s;
    const std::size_t n = OTSOptimizerAccess::instances(opt).size();
    std::uniform_real_distribution<double> x(-20, 200);
    s.positions.resize(n);
    s.rotations.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        s.positions[i] = {x(g), x(g)};
        s.rotations[i] = g() % OTSOptimizerAccess::angles(opt).size();
    }
    return s;
}

void expect_same_totals(OTSOptimizer& opt, const OTSState& s) {
    const double pt = OTSOptimizerAccess::pair_total(opt),
                 ot = OTSOptimizerAccess::outside_total(opt);
    const std::uint64_t pc = OTSOptimizerAccess::pair_count(opt);
    const std::vector<double> pp = OTSOptimizerAccess::pair_pen(opt);
    OTSState full = s;
    opt.evaluate_full(full);
    EXPECT_NEAR(pt, OTSOptimizerAccess::pair_total(opt), 1e-6 * std::max(1.0, pt));
    EXPECT_NEAR(ot, OTSOptimizerAccess::outside_total(opt), 1e-6 * std::max(1.0, ot));
    EXPECT_EQ(pc, OTSOptimizerAccess::pair_count(opt));
    for (std::size_t i = 0; i < pp.size(); ++i)
        EXPECT_NEAR(pp[i], OTSOptimizerAccess::pair_pen(opt)[i], 1e-6 * std::max(1.0, pp[i]));
}

TEST(OtsPenalty, IncrementalUpdateNeverDriftsFromFullEvaluation) {
    std::mt19937 g(3);
    for (const auto& [spacing, circles] : {std::pair{0.0, false}, std::pair{2.0, false},
                                           std::pair{0.0, true}, std::pair{2.0, true}}) {
        SCOPED_TRACE(::testing::Message() << "spacing " << spacing << " circles " << circles);
        OTSConfig c = pen_quiet(spacing);
        c.use_circle_covers = circles;
        OTSOptimizer opt(c);
        opt.prepare({pen_l_shape(40), pen_box(0, 0, 30, 12), star(g, 9, 6, 18)}, {10, 10, 10},
                    {0.0, M_PI / 2, M_PI, 1.0}, pen_box(0, 0, 180, 180));
        OTSState s = random_layout(opt, g);
        OTSOptimizerAccess::dropped(opt)[4] = true;
        opt.evaluate_full(s);
        std::uniform_real_distribution<double> step(-25, 25);
        OTSOptimizer::InstanceSnapshot sa, sb;
        for (int m = 0; m < 2000; ++m) {
            const std::size_t i = g() % 30;
            if (!opt.is_active(i)) continue;
            const Vec2 p0 = s.positions[i];
            const std::uint64_t r0 = s.rotations[i];
            opt.save_instance(sa, i);
            s.positions[i] = {p0.x + step(g), p0.y + step(g)};
            if (m % 3 == 0) s.rotations[i] = g() % OTSOptimizerAccess::angles(opt).size();
            opt.update_instance(i, s);
            if (m % 7 == 0) opt.learn_pair_weight_cached();
            if (m % 50 == 0) {
                // Guided weights as the separation sets them: all decay, current pairs grow.
                auto& inc = OTSOptimizerAccess::increments(opt);
                for (auto& [k, v] : inc) v *= 0.95;
                const auto& pairs = OTSOptimizerAccess::pairs(opt);
                for (std::size_t a = 0; a < pairs.size(); ++a)
                    for (const auto& [b, amount] : pairs[a])
                        if (b > a) inc[(std::uint64_t(a) << 32) | b] += 0.3 + 0.01 * amount;
                opt.reweigh_pairs();
            }
            if (m % 2 == 0) {  // undo
                s.positions[i] = p0;
                s.rotations[i] = r0;
                opt.restore_instance(sa);
            }
            if (m % 400 == 0) expect_same_totals(opt, s);
        }
        (void)sb;
        expect_same_totals(opt, s);
        EXPECT_GT(OTSOptimizerAccess::pair_count(opt), 0u);
    }
}

// The separation's learned pair weights decay while a pair stays apart; one that has decayed
// to nothing leaves the table (a large job would otherwise look up every pair that ever
// overlapped), one that still counts only decays, and overlapping pairs keep learning.
TEST(OtsPenalty, SeparationDropsDecayedPairWeights) {
    OTSOptimizer opt(pen_quiet(0.0));
    // Thirty 30 x 30 boxes in a 100 x 100 region never come apart: every sweep learns.
    opt.prepare({pen_box(0, 0, 30, 30)}, {30}, {0.0}, pen_box(0, 0, 100, 100));
    std::mt19937 g(8);
    OTSState s = random_layout(opt, g);
    // Instance 4 takes no part: its pairs are apart whatever the sweeps do.
    OTSOptimizerAccess::dropped(opt)[4] = true;
    opt.evaluate_full(s);
    auto& inc = OTSOptimizerAccess::increments(opt);
    const std::uint64_t faded = (std::uint64_t{4} << 32) | 7;
    const std::uint64_t strong = (std::uint64_t{4} << 32) | 8;
    inc[faded] = 1.05e-6;
    inc[strong] = 0.5;
    EXPECT_FALSE(opt.separate(s, 3));
    EXPECT_EQ(inc.count(faded), 0u);
    ASSERT_EQ(inc.count(strong), 1u);
    EXPECT_NEAR(inc[strong], 0.5 * std::pow(0.95, 3), 1e-12);
    EXPECT_GT(inc.size(), 1u);  // the overlapping pairs' own weights
}

// A pair measured against a bound is exact up to it and above it past it, in both measures
// (raw area and the depth-like one of the compression); the shapes have several convex pieces
// so that the measure can stop between them.
TEST(OtsPenalty, BoundedPairAmountIsExactUpToTheBound) {
    std::mt19937 g(21);
    for (const bool shaped : {false, true}) {
        SCOPED_TRACE(shaped ? "depth-like" : "raw");
        OTSOptimizer opt(pen_quiet(0.0));
        opt.prepare({pen_l_shape(40), star(g, 11, 8, 22)}, {6, 6}, {0.0, M_PI / 2},
                    pen_box(0, 0, 90, 90));
        OTSOptimizerAccess::shaped_overlap(opt) = shaped;
        const OTSState s = random_layout(opt, g);
        int stopped = 0;
        for (std::size_t a = 0; a < 12; ++a) {
            for (std::size_t b = a + 1; b < 12; ++b) {
                bool failed = false;
                const double exact = OTSOptimizerAccess::pair_amount(
                    opt, a, b, s, failed, std::numeric_limits<double>::infinity());
                for (const double enough : {0.0, 0.5, 5.0, 40.0, 300.0}) {
                    const double bounded =
                        OTSOptimizerAccess::pair_amount(opt, a, b, s, failed, enough);
                    if (exact <= enough) {
                        EXPECT_DOUBLE_EQ(bounded, exact) << a << " " << b << " " << enough;
                    } else {
                        EXPECT_GT(bounded, enough) << a << " " << b << " " << enough;
                        EXPECT_LE(bounded, exact * (1 + 1e-12)) << a << " " << b;
                        if (bounded < exact * 0.999) ++stopped;
                    }
                }
                EXPECT_FALSE(failed);
            }
        }
        EXPECT_GT(stopped, 0);  // some measures did stop early
    }
}

TEST(OtsPenalty, LearnedWeightsKeepTotalsConsistent) {
    std::mt19937 g(8);
    OTSOptimizer opt(pen_quiet(0.0));
    opt.prepare({pen_box(0, 0, 40, 40)}, {20}, {0.0}, pen_box(0, 0, 120, 120));
    OTSState s = random_layout(opt, g);
    opt.evaluate_full(s);
    ASSERT_GT(OTSOptimizerAccess::pair_count(opt), 0u);
    for (int k = 0; k < 30; ++k) opt.learn_pair_weight_cached();
    double sum = 0.0;
    for (std::size_t i = 0; i < OTSOptimizerAccess::pairs(opt).size(); ++i)
        for (const auto& [j, amount] : OTSOptimizerAccess::pairs(opt)[i])
            if (j > i) {
                auto it = OTSOptimizerAccess::increments(opt).find((std::uint64_t(i) << 32) | j);
                sum +=
                    (1.0 + (it == OTSOptimizerAccess::increments(opt).end() ? 0.0 : it->second)) *
                    amount;
            }
    EXPECT_NEAR(OTSOptimizerAccess::pair_total(opt), sum, 1e-6 * sum);
    EXPECT_FALSE(OTSOptimizerAccess::increments(opt).empty());
}

TEST(OtsPenalty, DropWorstAndPick) {
    OTSOptimizer opt(pen_quiet(0.0));
    opt.prepare({pen_box(0, 0, 10, 10)}, {3}, {0.0}, pen_box(0, 0, 100, 100));
    OTSState s;
    s.positions = {{0, 0}, {30, 0}, {60, 0}};
    s.rotations = {0, 0, 0};
    opt.evaluate_full(s);
    EXPECT_EQ(opt.drop_worst(s), 0);  // all zero: the first active one
    s.positions[2] = {35, 0};         // overlaps instance 1
    opt.evaluate_full(s);
    const std::int64_t w = opt.drop_worst(s);
    EXPECT_TRUE(w == 1 || w == 2);
    EXPECT_TRUE(s.feasible);
    OTSOptimizerAccess::dropped(opt).assign(3, true);
    opt.evaluate_full(s);
    EXPECT_EQ(opt.pick_instance(), 0u);
    EXPECT_EQ(opt.drop_worst(s), -1);
}

TEST(OtsCircleCover, CoverRules) {
    EXPECT_TRUE(circle_cover(pen_box(0, 0, 10, 5e-7), 8).empty());
    EXPECT_LE(circle_cover(pen_box(0, 0, 10, 10), 1).size(), 1u);
    const auto cover = circle_cover(pen_l_shape(60), 12);
    ASSERT_FALSE(cover.empty());
    EXPECT_LE(cover.size(), 12u);
    double rmax = 0;
    for (const auto& c : cover) rmax = std::max(rmax, c.r);
    for (std::size_t a = 0; a < cover.size(); ++a)
        for (std::size_t b = a + 1; b < cover.size(); ++b)
            EXPECT_GE(std::hypot(cover[a].x - cover[b].x, cover[a].y - cover[b].y),
                      0.5 * rmax - 1e-9);
    const auto rot = rotate_circle_cover({{10, 0, 1}}, M_PI / 2);
    EXPECT_NEAR(rot[0].x, 0, 1e-12);
    EXPECT_NEAR(rot[0].y, 10, 1e-12);
    EXPECT_NEAR(circle_outside_penalty({{0, 0, 2}}, {1, 5}, BBox(0, 0, 10, 10)), 2.0, 1e-12);
    EXPECT_GT(circle_overlap_penalty({{0, 0, 2}}, {0, 0}, {{0, 0, 2}}, {3, 0}), 0.0);
    EXPECT_EQ(circle_overlap_penalty({{0, 0, 2}}, {0, 0}, {{0, 0, 2}}, {5, 0}), 0.0);
}

// Inscribed circles apart do not make outlines apart: with one circle per square (radius about
// 4.6 about its middle) the shallow overlaps below leave the circles apart, yet the layouts still
// overlap or stick out.
TEST(OtsCircleCover, ShallowOverlapsAreMeasuredExactly) {
    struct Case {
        Vec2 second;  // the second 10 mm square's corner; the first sits at (10, 10)
        bool feasible;
    };
    const Case cases[] = {
        {{19.5, 10}, false},  // half a millimetre into the first: circles apart
        {{20, 10}, true},     // touching
        {{12, 11}, false},    // deep: the circles overlap
        {{90.5, 50}, false},  // sticking out of the sheet by half a millimetre
    };
    for (const Case& k : cases) {
        OTSConfig c = pen_quiet(0.0);
        c.use_circle_covers = true;
        c.circles_per_part = 1;
        OTSOptimizer opt(c);
        opt.prepare({pen_box(0, 0, 10, 10)}, {2}, {0.0}, pen_box(0, 0, 100, 100));
        OTSState s;
        s.positions = {{10, 10}, k.second};
        s.rotations = {0, 0};
        opt.evaluate_full(s);
        EXPECT_EQ(s.feasible, k.feasible) << k.second.x << "," << k.second.y;
    }
}

TEST(OtsStart, GridStartPlacesFiveInThreeColumns) {
    OTSConfig c = pen_quiet(0.0);
    c.initial_layout = 1;
    OTSOptimizer opt(c);
    opt.prepare({pen_box(0, 0, 10, 10)}, {5}, {0.0}, pen_box(0, 0, 300, 200));
    const OTSState s = opt.multi_order_blf();
    // 3 columns of 100, 2 rows of 100: instance 4 is column 1 of row 1.
    EXPECT_NEAR(s.positions[4].x, 150 - 5, 1e-9);
    EXPECT_NEAR(s.positions[4].y, 150 - 5, 1e-9);
    EXPECT_NEAR(s.positions[2].x, 250 - 5, 1e-9);
}

TEST(OtsStart, GreedyOrderPlacesAFittingSetAndPinsAnOversizedOne) {
    OTSOptimizer opt(pen_quiet(0.0));
    opt.prepare({pen_box(0, 0, 40, 30), pen_box(0, 0, 500, 20)}, {4, 1}, {0.0},
                pen_box(0, 0, 100, 100));
    std::vector<std::uint64_t> order{0, 1, 2, 3, 4};
    auto r = opt.run_blf_with_order(order);
    EXPECT_EQ(r.placed_count, 4u);
    // The oversized strip sits with its box at the lower-left corner along x.
    EXPECT_NEAR(r.state.positions[4].x, 0.0, 1e-9);
    OTSState s = r.state;
    OTSOptimizerAccess::dropped(opt)[4] = true;
    opt.evaluate_full(s);
    EXPECT_TRUE(s.feasible);
}

TEST(OtsMoves, SeparationPullsAnInstanceBackIntoTheSheet) {
    OTSOptimizer opt(pen_quiet(0.0));
    opt.prepare({pen_box(0, 0, 10, 10)}, {1}, {0.0}, pen_box(0, 0, 100, 100));
    OTSState s;
    s.positions = {{93, 40}};
    s.rotations = {0};
    opt.evaluate_full(s);
    EXPECT_NEAR(OTSOptimizerAccess::outside_total(opt), 30.0, 1e-6);
    opt.move_out_of_overlap(s, 0);
    EXPECT_NEAR(s.positions[0].x, 90.0, 1e-9);
    EXPECT_NEAR(s.positions[0].y, 40.0, 1e-9);
}

TEST(OtsMoves, SwapRotateAndRuin) {
    OTSOptimizer opt(pen_quiet(0.0));
    opt.prepare({pen_box(0, 0, 10, 10)}, {2}, {0.0, 1.0}, pen_box(0, 0, 100, 100));
    OTSState s;
    s.positions = {{0, 0}, {50, 50}};
    s.rotations = {0, 1};
    OTSOptimizerAccess::dropped(opt)[1] = true;
    EXPECT_EQ(opt.move_swap(s, 0), -1);
    EXPECT_EQ(s.positions[0].x, 0.0);
    AllowedRotations one{{1}};
    opt.config.allowed_rotations = &one;
    opt.move_rotate(s, 0);
    EXPECT_EQ(s.rotations[0], 0u);  // a list of one entry changes nothing

    struct Case {
        std::uint32_t active;
        std::uint64_t ruined;
    };
    for (const Case& c : {Case{14, 2}, Case{40, 8}, Case{2, 1}, Case{1, 0}}) {
        OTSOptimizer o(pen_quiet(0.0));
        o.prepare({pen_box(0, 0, 1, 1)}, {c.active}, {0.0}, pen_box(0, 0, 100, 100));
        OTSState t;
        t.positions.assign(c.active, {1, 1});
        t.rotations.assign(c.active, 0);
        EXPECT_EQ(o.ruin(t, 0), c.ruined) << c.active;
        EXPECT_EQ(o.active_count(), c.active - c.ruined);
    }
}

TEST(OtsMoves, SwapCarriesRotationsOnlyWhereBothPartsMayTakeThem) {
    // Two parts, one copy each, at rotation indices 0 and 1; the swap exchanges their positions,
    // and their rotations only when each part's list holds the other's index.
    const struct {
        const char* label;
        AllowedRotations allowed;
        std::uint64_t r0, r1;
    } cases[] = {
        {"no lists", {}, 1, 0},
        {"each part held to its own angle", {{0}, {1}}, 0, 1},
        {"the second part may not take the first's", {{0, 1}, {1}}, 0, 1},
        {"both may take both", {{0, 1}, {0, 1}}, 1, 0},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.label);
        OTSOptimizer opt(pen_quiet(0.0));
        if (!t.allowed.empty()) opt.config.allowed_rotations = &t.allowed;
        opt.prepare({pen_box(0, 0, 10, 10), pen_box(0, 0, 20, 5)}, {1, 1}, {0.0, 1.0},
                    pen_box(0, 0, 100, 100));
        OTSState s;
        s.positions = {{0, 0}, {50, 50}};
        s.rotations = {0, 1};
        ASSERT_EQ(opt.move_swap(s, 0), 1);
        EXPECT_EQ(s.positions[0].x, 50.0);
        EXPECT_EQ(s.positions[1].x, 0.0);
        EXPECT_EQ(s.rotations[0], t.r0);
        EXPECT_EQ(s.rotations[1], t.r1);
    }
}

TEST(OtsConfig, DefaultsAndSeeds) {
    const OTSConfig c;
    EXPECT_EQ(c.max_iterations, 50000u);
    EXPECT_EQ(c.time_limit, 120.0);
    EXPECT_EQ(c.runs, 1u);
    EXPECT_EQ(c.spacing, 2.0);
    EXPECT_EQ(c.feasibility_tolerance, 0.01);
    EXPECT_EQ(c.stop_flag, nullptr);
    EXPECT_FALSE(c.strip_mode);
    OTSConfig s;
    s.seed = 42;
    OTSOptimizer a(s), b(s);
    for (int k = 0; k < 10; ++k)
        EXPECT_EQ(OTSOptimizerAccess::rng(a)(), OTSOptimizerAccess::rng(b)());
}

}  // namespace
}  // namespace tarsk::optimizers

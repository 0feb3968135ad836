#include "prepare/rotation_candidates.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "tarsk/records/angles.hpp"
#include "voskel_test/shapes.hpp"

namespace tarsk::nestengine {
namespace {

constexpr double kPiCand = std::numbers::pi;

using voskel_test::rect;

Polygon regular_polygon(int n, double r) {
    std::vector<Vec2> ring;
    for (int i = 0; i < n; ++i) {
        const double a = 2.0 * kPiCand * i / n;
        ring.push_back({r * std::cos(a), r * std::sin(a)});
    }
    return Polygon(std::move(ring));
}

// No rotational symmetry: an L shape.
Polygon cand_l_shape() {
    return Polygon({{0, 0}, {100, 0}, {100, 20}, {20, 20}, {20, 60}, {0, 60}});
}

double deg(double d) { return d * kPiCand / 180.0; }

double grain_deviation(double angle, double grain) {
    const double d1 = std::fabs(std::remainder(angle - grain, 2 * kPiCand));
    const double d2 = std::fabs(std::remainder(angle - grain - kPiCand, 2 * kPiCand));
    return std::min(d1, d2);
}

void expect_angles(const std::vector<double>& actual, const std::vector<double>& expected,
                   const std::string& label) {
    ASSERT_EQ(actual.size(), expected.size()) << label;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(actual[i], expected[i], 1e-9) << label << " entry " << i;
    }
}

std::vector<double> steps_of(int count, int every, int n = 36) {
    std::vector<double> out;
    for (int i = 0; i < count; ++i) out.push_back(2.0 * kPiCand * (i * every) / n);
    return out;
}

TEST(RotationCandidates, CandidateTable) {
    struct Case {
        std::string label;
        records::ProblemSettings settings;
        Polygon outline;
        std::vector<double> expected;
    };
    records::ProblemSettings steps36;
    records::ProblemSettings no_reduction;
    no_reduction.symmetry_reduction = false;
    records::ProblemSettings edge_mode;
    edge_mode.rotation_mode = 1;
    records::ProblemSettings no_rotation;
    no_rotation.allow_rotation = false;
    records::ProblemSettings bad_steps;
    bad_steps.rotation_steps = 0;

    const std::vector<Case> cases = {
        {"square, 36 steps", steps36, rect(100, 100), steps_of(9, 1)},
        {"rectangle, 36 steps", steps36, rect(100, 50), steps_of(18, 1)},
        {"rectangle, no reduction", no_reduction, rect(100, 50), steps_of(36, 1)},
        {"hexagon", steps36, regular_polygon(6, 50), {0.0}},
        {"hexagon, edge mode", edge_mode, regular_polygon(6, 50), {0.0}},
        {"100x20 edge aligned", edge_mode, rect(100, 20), {0.0, kPiCand}},
        {"two points, edge mode", edge_mode, Polygon({{0, 0}, {10, 0}}), {0.0}},
        {"rotation off", no_rotation, cand_l_shape(), {0.0}},
        {"no steps and no list", bad_steps, cand_l_shape(), {0.0}},
    };
    for (const Case& c : cases) {
        expect_angles(part_rotation_candidates(c.settings, c.outline), c.expected, c.label);
    }
}

TEST(RotationCandidates, GrainFilterKeepsAxisBothWaysOrNearest) {
    records::ProblemSettings three;
    three.rotations = {0.0, kPiCand / 2, kPiCand};
    // Nothing within 0.01 of the 0.5 axis: the grain direction itself, both ways, rather than
    // the nearest listed angle half a radian across the grain.
    expect_angles(grain_filtered_rotations(three, cand_l_shape(), 0.5, 0.01), {0.5, 0.5 + kPiCand},
                  "grain 0.5");
    // A 29-sided round part: its symmetry sector (about 12 deg) holds no angle near a grain of
    // 90 deg; it still turns along its grain.
    std::vector<tarsk::Vec2> round;
    for (int i = 0; i < 29; ++i) {
        round.push_back({50 * std::cos(2 * kPiCand * i / 29), 50 * std::sin(2 * kPiCand * i / 29)});
    }
    records::ProblemSettings reduced;
    reduced.symmetry_reduction = true;
    expect_angles(grain_filtered_rotations(reduced, tarsk::Polygon(round), kPiCand / 2, 0.01),
                  {kPiCand / 2, 3 * kPiCand / 2}, "29-gon, grain 90 deg");

    records::ProblemSettings steps36;
    expect_angles(grain_filtered_rotations(steps36, cand_l_shape(), deg(20), 0.01),
                  {deg(20), deg(200)}, "grain 20 deg, both ways");
    // A rectangle's sector only holds 0 .. 170 deg, so only one way is left.
    expect_angles(grain_filtered_rotations(steps36, rect(100, 50), deg(20), 0.01), {deg(20)},
                  "grain 20 deg, rectangle");
    // No grain, or a grain that is not a number: the candidates come back whole.
    EXPECT_EQ(grain_filtered_rotations(steps36, cand_l_shape(), -1.0, 0.01).size(), 36u);
    EXPECT_EQ(grain_filtered_rotations(steps36, cand_l_shape(), std::nan(""), 0.01).size(), 36u);
    EXPECT_EQ(grain_filtered_rotations(steps36, cand_l_shape(), INFINITY, 0.01).size(), 36u);
}

TEST(RotationCandidates, ExplicitListsWithBadEntries) {
    records::ProblemSettings s;
    // Negative, duplicate and out-of-range entries: normalised into the square's sector, each
    // angle once.
    s.rotations = {-kPiCand / 2, 0.0, 0.0, kPiCand / 4, 2 * kPiCand + kPiCand / 4};
    expect_angles(part_rotation_candidates(s, rect(10, 10)), {0.0, kPiCand / 4}, "square sector");

    // Non-finite entries are dropped, and a huge angle does not loop forever.
    s.rotations = {std::nan(""), INFINITY, 1e300, 0.25};
    const std::vector<double> usable = usable_rotation_angles(s);
    ASSERT_EQ(usable.size(), 2u);
    const std::vector<double> c = part_rotation_candidates(s, rect(10, 10));
    for (double a : c) {
        EXPECT_GE(a, 0.0);
        EXPECT_LT(a, kPiCand / 2);
    }
    s.rotations = {std::nan("")};
    expect_angles(usable_rotation_angles(s), {0.0}, "only NaN");
    EXPECT_TRUE(std::isfinite(normalize_angle(1e300)));
    EXPECT_TRUE(std::isnan(normalize_angle(std::nan(""))));

    // A hostile step count is clamped instead of allocating billions of angles.
    records::ProblemSettings huge;
    huge.rotation_steps = std::numeric_limits<std::int32_t>::max();
    EXPECT_LE(usable_rotation_angles(huge).size(), 3600u);
}

TEST(RotationCandidates, EdgeAlignmentHelpers) {
    const Polygon r = rect(100, 20);
    const std::vector<double> lengths = edge_lengths(r);
    expect_angles(lengths, {100, 20, 100, 20}, "edge lengths");
    EXPECT_EQ(long_edge_indices(r, 0.7), (std::vector<std::uint64_t>{0, 2}));
    EXPECT_TRUE(long_edge_indices(Polygon(), 0.7).empty());
    // Long-edge mode over a 100 x 20 rectangle, target 90 deg, one direction: the edge along +x
    // turns by 90 deg, the one along -x by 270 deg.
    expect_angles(long_edge_aligned_rotations(r, 0.7, false, {90.0}),
                  {kPiCand / 2, 3 * kPiCand / 2}, "long edges to 90 deg");
    // A negative count aligns nothing.
    expect_angles(edge_aligned_rotations(r, -1, true, {0.0}), {0.0}, "negative count");
}

TEST(RotationPlan, GrainOffTheThinnedListIsAddedNotWidened) {
    // 36 steps thin to 24 angles that lack 20 deg and 200 deg. Mapping the grain angles only by
    // exact match would drop them both and leave the part free to take any angle.
    records::NestingProblem problem;
    records::PartDefinition free_part;
    free_part.shape = cand_l_shape();
    records::PartDefinition grain_part;
    grain_part.shape = cand_l_shape();
    grain_part.grain_angle = deg(20);
    grain_part.grain_tolerance = 0.01;
    problem.parts = {free_part, grain_part};

    const RotationPlan plan = make_rotation_plan(problem);
    EXPECT_LE(plan.angles.size(), records::kMaxWorkingAngles);
    EXPECT_TRUE(plan.allowed[0].empty());
    ASSERT_FALSE(plan.allowed[1].empty());
    for (std::uint64_t index : plan.allowed[1]) {
        ASSERT_LT(index, plan.angles.size());
        EXPECT_LE(grain_deviation(plan.angles[index], deg(20)), 0.01);
    }
    EXPECT_TRUE(plan.has_restrictions());
    // The thinned list stays a valid input for the optimizers' own thinning.
    EXPECT_EQ(records::downsample_angles(plan.angles, records::kMaxWorkingAngles), plan.angles);
}

TEST(RotationPlan, GrainOnTheThinnedListNeedsNoExtraAngle) {
    records::NestingProblem problem;
    records::PartDefinition part;
    part.shape = cand_l_shape();
    part.grain_angle = deg(30);  // index 3 of 36, kept by the thinning
    problem.parts = {part};
    const RotationPlan plan = make_rotation_plan(problem);
    const std::vector<double> thinned = records::downsample_angles(steps_of(36, 1), 24);
    expect_angles(plan.angles, thinned, "unchanged thinned list");
    ASSERT_EQ(plan.allowed[0].size(), 2u);
    EXPECT_NEAR(plan.angles[plan.allowed[0][0]], deg(30), 1e-9);
    EXPECT_NEAR(plan.angles[plan.allowed[0][1]], deg(210), 1e-9);
}

TEST(RotationPlan, EveryGrainDirectionIsServed) {
    // Property over many grains at once: each restricted row is non-empty, in range and keeps
    // to its grain as well as the part's own candidates can (a grain between the 10 deg steps
    // falls back to the nearest step); the list stays within 24 angles.
    records::NestingProblem problem;
    for (int g = 0; g < 360; g += 37) {
        records::PartDefinition part;
        part.shape = cand_l_shape();
        part.grain_angle = deg(g);
        part.grain_tolerance = 0.02;
        problem.parts.push_back(part);
    }
    const RotationPlan plan = make_rotation_plan(problem);
    EXPECT_LE(plan.angles.size(), records::kMaxWorkingAngles);
    for (std::size_t p = 0; p < problem.parts.size(); ++p) {
        const records::PartDefinition& part = problem.parts[p];
        double bound = 0.02;
        for (double a : grain_filtered_rotations(problem.settings, part.shape, part.grain_angle,
                                                 part.grain_tolerance)) {
            bound = std::max(bound, grain_deviation(a, part.grain_angle));
        }
        ASSERT_FALSE(plan.allowed[p].empty()) << "part " << p;
        for (std::uint64_t index : plan.allowed[p]) {
            ASSERT_LT(index, plan.angles.size());
            EXPECT_LE(grain_deviation(plan.angles[index], part.grain_angle), bound + 1e-9)
                << "part " << p;
        }
    }
}

TEST(RotationPlan, FixedPartsKeepAngleZero) {
    records::NestingProblem problem;
    problem.settings.rotations = {kPiCand / 2, kPiCand};  // no 0 in the list
    records::PartDefinition fixed;
    fixed.shape = cand_l_shape();
    fixed.allow_rotation = false;
    fixed.grain_angle = deg(90);  // the part's own lock wins over its grain
    records::PartDefinition free_part;
    free_part.shape = cand_l_shape();
    problem.parts = {fixed, free_part};

    const RotationPlan plan = make_rotation_plan(problem);
    ASSERT_EQ(plan.allowed[0].size(), 1u);
    EXPECT_EQ(plan.angles[plan.allowed[0][0]], 0.0);
    EXPECT_TRUE(plan.allowed[1].empty());

    const std::vector<std::vector<double>> lists = part_angle_lists(problem);
    expect_angles(lists[0], {0.0}, "fixed part");
    expect_angles(lists[1], {kPiCand / 2, kPiCand}, "free part");
}

TEST(RotationPlan, PerPartListsForPasses) {
    records::NestingProblem problem;
    records::PartDefinition grain_part;
    grain_part.shape = cand_l_shape();
    grain_part.grain_angle = deg(20);
    records::PartDefinition free_part;
    free_part.shape = cand_l_shape();
    problem.parts = {grain_part, free_part};
    const auto lists = part_angle_lists(problem);
    expect_angles(lists[0], {deg(20), deg(200)}, "grain part");
    EXPECT_EQ(lists[1].size(), 36u);
}

TEST(PickInitialRotation, PrefersSmallSquareBoxesFirstOfEquals) {
    const Polygon bar = rect(100, 20);
    const std::vector<double> angles = {0.0, kPiCand / 4, kPiCand / 2};
    std::uint64_t index = 0;
    double best = std::numeric_limits<double>::max();
    // 0 and pi/2 score alike; the first offered (index 2) wins, the diagonal box loses.
    pick_initial_rotation(index, best, {2, 1, 0, 99}, bar, angles);
    EXPECT_EQ(index, 2u);
    EXPECT_NEAR(best, 100.0 * 20.0 * (1.0 + 0.15 * (1.0 - 0.2)), 1e-6);

    std::uint64_t untouched = 0;
    double untouched_best = std::numeric_limits<double>::max();
    pick_initial_rotation(untouched, untouched_best, {}, bar, angles);
    EXPECT_EQ(untouched, 0u);

    std::vector<Polygon> turned = {rect(50, 50), rect(40, 40)};
    std::uint64_t j = 0;
    double b = std::numeric_limits<double>::max();
    pick_initial_rotation(j, b, {0, 1, 5}, turned);
    EXPECT_EQ(j, 1u);
    EXPECT_DOUBLE_EQ(b, 1600.0);
}

}  // namespace
}  // namespace tarsk::nestengine

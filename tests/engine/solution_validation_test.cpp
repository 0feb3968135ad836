#include "tarsk/nestengine/solution_validation.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "tarsk/polybool.hpp"
#include "tarsk/primitives.hpp"
#include "voskel_test/shapes.hpp"

namespace tarsk::nestengine {
namespace {

constexpr double kPiValid = std::numbers::pi;

using voskel_test::rect_at;

// Parts: 0 a 100 mm square, 1 a 300 mm frame with a 100 mm square hole at (100, 100), 2 a 50 mm
// square. Sheet 1000 x 500. Quantities are set per test.
records::NestingProblem validation_problem(double part_spacing, double edge_spacing) {
    records::NestingProblem problem;
    records::PartDefinition square;
    square.id = 0;
    square.shape = rect_at(0, 0, 100, 100);
    records::PartDefinition frame;
    frame.id = 1;
    frame.shape = rect_at(0, 0, 300, 300);
    frame.shape.add_hole({{100, 100}, {100, 200}, {200, 200}, {200, 100}});
    records::PartDefinition small;
    small.id = 2;
    small.shape = rect_at(0, 0, 50, 50);
    problem.parts = {square, frame, small};
    for (records::PartDefinition& p : problem.parts) p.quantity = 0;
    records::SheetDefinition sheet;
    sheet.boundary = rect_at(0, 0, 1000, 500);
    problem.sheets = {sheet};
    problem.settings.part_spacing = part_spacing;
    problem.settings.edge_spacing = edge_spacing;
    return problem;
}

records::Placement valid_at(std::uint32_t part, std::uint32_t instance, double x, double y,
                            double r = 0.0) {
    records::Placement p;
    p.part_id = part;
    p.instance = instance;
    p.position = {x, y};
    p.rotation = r;
    return p;
}

// One sheet holding the placements; quantities raised to match them.
records::NestingSolution one_sheet(records::NestingProblem& problem,
                                   std::vector<records::Placement> placements) {
    records::NestingSolution solution;
    records::SheetResult sheet;
    sheet.placements = std::move(placements);
    for (const records::Placement& p : sheet.placements) {
        if (p.part_id < problem.parts.size()) ++problem.parts[p.part_id].quantity;
    }
    solution.sheets.push_back(std::move(sheet));
    return solution;
}

ValidationResult check(const records::NestingSolution& solution,
                       const records::NestingProblem& problem) {
    return SolutionValidator(standard_validation_options()).validate(solution, problem);
}

TEST(SolutionValidation, EmptySolutionWithEverythingUnplacedPasses) {
    records::NestingProblem problem = validation_problem(5, 10);
    problem.parts[0].quantity = 2;
    records::NestingSolution solution;
    solution.unplaced = {0, 0};
    const ValidationResult result = check(solution, problem);
    EXPECT_TRUE(result.valid);
    EXPECT_EQ(result.summary(), "Validation passed: no issues found");
}

TEST(SolutionValidation, PartGapTable) {
    struct Case {
        double gap;
        bool reported;
        ValidationSeverity severity;
    };
    // Spacing 5 with 5 um slack: below 4.995 is reported, below 4.0 (0.8 x 5) is an error.
    const std::vector<Case> cases = {
        {0.0, true, ValidationSeverity::Error},     {3.9, true, ValidationSeverity::Error},
        {4.2, true, ValidationSeverity::Warning},   {4.6, true, ValidationSeverity::Warning},
        {4.975, true, ValidationSeverity::Warning}, {4.998, false, ValidationSeverity::Warning},
        {5.0, false, ValidationSeverity::Warning}};
    for (const Case& c : cases) {
        records::NestingProblem problem = validation_problem(5, 0);
        const records::NestingSolution solution =
            one_sheet(problem, {valid_at(0, 0, 100, 100), valid_at(0, 1, 200 + c.gap, 100)});
        const ValidationResult result = check(solution, problem);
        if (!c.reported) {
            EXPECT_TRUE(result.issues.empty()) << c.gap;
            continue;
        }
        // Edge-sharing squares (gap 0) do not count as overlapping.
        ASSERT_EQ(result.issues.size(), 1u) << c.gap;
        const ValidationIssue& issue = result.issues[0];
        EXPECT_EQ(issue.type, ValidationIssueType::PartGap);
        EXPECT_EQ(issue.severity, c.severity) << c.gap;
        EXPECT_NEAR(issue.value, c.gap, 1e-9);
        EXPECT_EQ(issue.limit, 5.0);
        EXPECT_EQ(issue.placement_a, 0u);
        EXPECT_EQ(issue.placement_b, 1u);
    }
    records::NestingProblem problem = validation_problem(5, 0);
    const records::NestingSolution solution =
        one_sheet(problem, {valid_at(0, 0, 100, 100), valid_at(0, 1, 203.9, 100)});
    EXPECT_EQ(check(solution, problem).issues[0].message,
              "Sheet 0: parts [0] (id=0) and [1] (id=0) gap=3.90 mm < required 5.0 mm");
}

TEST(SolutionValidation, EdgeGapAndBoundary) {
    struct Case {
        double x;
        double edge_spacing;
        ValidationIssueType type;
        int severity;  // -1: nothing reported
    };
    const std::vector<Case> cases = {
        {5.0, 10, ValidationIssueType::EdgeGap, 1},
        {8.5, 10, ValidationIssueType::EdgeGap, 0},
        {9.6, 10, ValidationIssueType::EdgeGap, 0},
        {9.998, 10, ValidationIssueType::EdgeGap, -1},
        // Only the rounding of a position is forgiven at the sheet's edge.
        {-5e-6, 0, ValidationIssueType::OutOfBounds, -1},
        {-0.05, 0, ValidationIssueType::OutOfBounds, 1},
        {-0.2, 0, ValidationIssueType::OutOfBounds, 1},
    };
    for (const Case& c : cases) {
        records::NestingProblem problem = validation_problem(0, c.edge_spacing);
        const records::NestingSolution solution = one_sheet(problem, {valid_at(0, 0, c.x, 200)});
        const ValidationResult result = check(solution, problem);
        if (c.severity < 0) {
            EXPECT_TRUE(result.issues.empty()) << c.x;
            continue;
        }
        ASSERT_EQ(result.issues.size(), 1u) << c.x;
        EXPECT_EQ(result.issues[0].type, c.type) << c.x;
        EXPECT_EQ(static_cast<int>(result.issues[0].severity), c.severity) << c.x;
    }
    records::NestingProblem problem = validation_problem(0, 10);
    records::NestingSolution solution = one_sheet(problem, {valid_at(0, 0, 5, 200)});
    EXPECT_EQ(check(solution, problem).issues[0].message,
              "Sheet 0: part [0] (id=0) edge gap=5.00 mm < required 10.0 mm");
    problem = validation_problem(0, 0);
    solution = one_sheet(problem, {valid_at(0, 0, -0.2, 100)});
    EXPECT_EQ(check(solution, problem).issues[0].message,
              "Sheet 0: part [0] (id=0) extends beyond sheet boundary (part bbox "
              "[-0.2,100.0]-[99.8,200.0], sheet [0.0,0.0]-[1000.0,500.0])");
}

TEST(SolutionValidation, SheetsAreMeasuredAgainstTheirOwnStockSize) {
    records::NestingProblem problem = validation_problem(0, 0);
    records::SheetDefinition large;
    large.id = 4;
    large.boundary = rect_at(0, 0, 2000, 1000);
    problem.sheets.push_back(large);
    records::NestingSolution solution = one_sheet(problem, {valid_at(0, 0, 1500, 700)});
    solution.sheets[0].sheet_id = 4;
    EXPECT_TRUE(check(solution, problem).issues.empty());
    solution.sheets[0].sheet_id = 0;  // the 1000 x 500 sheet
    const ValidationResult result = check(solution, problem);
    ASSERT_EQ(result.issues.size(), 1u);
    EXPECT_EQ(result.issues[0].type, ValidationIssueType::OutOfBounds);
}

TEST(SolutionValidation, PartInsideAHoleIsLegal) {
    // The 50 mm square sits in the frame's 100 mm hole, 25 mm from every side.
    records::NestingProblem problem = validation_problem(5, 0);
    records::NestingSolution solution =
        one_sheet(problem, {valid_at(1, 0, 0, 0), valid_at(2, 0, 125, 125)});
    EXPECT_TRUE(check(solution, problem).issues.empty());

    // Touching the hole's edge: no overlap, but the clearance to the hole is measured.
    problem = validation_problem(5, 0);
    solution = one_sheet(problem, {valid_at(1, 0, 0, 0), valid_at(2, 0, 100, 125)});
    ValidationResult result = check(solution, problem);
    ASSERT_EQ(result.issues.size(), 1u);
    EXPECT_EQ(result.issues[0].type, ValidationIssueType::PartGap);
    EXPECT_NEAR(result.issues[0].value, 0.0, 1e-9);

    // Reaching 10 mm into the frame's material is an overlap of 10 x 50 mm.
    problem = validation_problem(0, 0);
    solution = one_sheet(problem, {valid_at(1, 0, 0, 0), valid_at(2, 0, 90, 125)});
    result = check(solution, problem);
    ASSERT_EQ(result.issues.size(), 1u);
    EXPECT_EQ(result.issues[0].type, ValidationIssueType::Overlap);
    EXPECT_NEAR(result.issues[0].value, 500.0, 1e-6);
    EXPECT_EQ(result.issues[0].message,
              "Sheet 0: parts [0] (id=1) and [1] (id=2) overlap by 500.0 mm2");

    // Reaching 3 mm over the rim with a spacing to keep: every vertex of either part lies 3 mm
    // or more from the other's edges, yet the two have no gap at all.
    problem = validation_problem(5, 0);
    solution = one_sheet(problem, {valid_at(1, 0, 0, 0), valid_at(2, 0, 97, 125)});
    result = check(solution, problem);
    ASSERT_EQ(result.issues.size(), 2u);
    EXPECT_EQ(result.issues[0].type, ValidationIssueType::Overlap);
    EXPECT_NEAR(result.issues[0].value, 150.0, 1e-6);
    EXPECT_EQ(result.issues[1].type, ValidationIssueType::PartGap);
    EXPECT_EQ(result.issues[1].severity, ValidationSeverity::Error);
    EXPECT_EQ(result.issues[1].value, 0.0);
}

// The rings of a part may come in either direction (a polygon does not enforce the convention,
// and the engine normalises its own copy before it nests): a part in the frame's hole is legal
// and one reaching into the frame's material overlaps it, whichever way the rings run.
TEST(SolutionValidation, HolesCountWhicheverWayTheRingsRun) {
    const std::vector<Vec2> hole = {{100, 100}, {100, 200}, {200, 200}, {200, 100}};
    for (const bool outer_clockwise : {false, true}) {
        for (const bool hole_clockwise : {true, false}) {
            SCOPED_TRACE(testing::Message() << "outer clockwise " << outer_clockwise
                                            << ", hole clockwise " << hole_clockwise);
            records::NestingProblem problem = validation_problem(0, 0);
            tarsk::Polygon& frame = problem.parts[1].shape;
            frame.holes.clear();
            if (outer_clockwise) std::reverse(frame.outer.begin(), frame.outer.end());
            frame.holes.push_back(hole);
            if (!hole_clockwise) std::reverse(frame.holes[0].begin(), frame.holes[0].end());

            records::NestingSolution inside =
                one_sheet(problem, {valid_at(1, 0, 0, 0), valid_at(2, 0, 125, 125)});
            ValidationResult result = check(inside, problem);
            for (const ValidationIssue& issue : result.issues) ADD_FAILURE() << issue.message;

            problem.parts[2].quantity = 0;
            problem.parts[1].quantity = 0;
            records::NestingSolution into =
                one_sheet(problem, {valid_at(1, 0, 0, 0), valid_at(2, 0, 90, 125)});
            result = check(into, problem);
            ASSERT_EQ(result.issues.size(), 1u);
            EXPECT_EQ(result.issues[0].type, ValidationIssueType::Overlap);
            EXPECT_NEAR(result.issues[0].value, 500.0, 1e-6);
        }
    }
}

TEST(SolutionValidation, OverlapCheckIsExactWhateverTheTolerance) {
    // 0.01 x 50 mm = 0.5 mm2 of overlap: a real collision even though a caller asks for 1 mm2.
    records::NestingProblem problem = validation_problem(0, 0);
    const records::NestingSolution solution =
        one_sheet(problem, {valid_at(0, 0, 0, 0), valid_at(0, 1, 99.99, 50)});
    ValidationOptions loose = standard_validation_options();
    loose.overlap_tolerance = 1.0;
    const SolutionValidator validator(loose);
    EXPECT_LE(validator.options().overlap_tolerance, 0.01);
    const ValidationResult result = validator.validate(solution, problem);
    ASSERT_EQ(result.issues.size(), 1u);
    EXPECT_EQ(result.issues[0].type, ValidationIssueType::Overlap);
    EXPECT_NEAR(result.issues[0].value, 0.5, 1e-3);
    EXPECT_FALSE(result.valid);

    ValidationOptions nan_tolerance = standard_validation_options();
    nan_tolerance.overlap_tolerance = std::nan("");
    EXPECT_EQ(SolutionValidator(nan_tolerance).validate(solution, problem).issues.size(), 1u);
}

TEST(SolutionValidation, ReferencesAndDuplicates) {
    records::NestingProblem problem = validation_problem(0, 0);
    records::NestingSolution solution =
        one_sheet(problem, {valid_at(0, 0, 0, 0), valid_at(3, 0, 0, 0), valid_at(0, 1, 200, 0)});
    ValidationResult result = check(solution, problem);
    // The bad reference overlaps square 0 on paper but takes part in no geometric check.
    ASSERT_EQ(result.issues.size(), 1u);
    EXPECT_EQ(result.issues[0].type, ValidationIssueType::InvalidPartId);
    EXPECT_EQ(result.issues[0].message, "Sheet 0: placement [1] has invalid part_id=3 (max=2)");

    // The same (part, instance) on two sheets: one duplicate error, on the second sheet.
    problem = validation_problem(0, 0);
    solution = one_sheet(problem, {valid_at(0, 0, 0, 0)});
    records::SheetResult second;
    second.placements = {valid_at(0, 0, 0, 0)};
    solution.sheets.push_back(second);
    problem.parts[0].quantity = 2;
    result = check(solution, problem);
    ASSERT_EQ(result.issues.size(), 1u);
    EXPECT_EQ(result.issues[0].type, ValidationIssueType::DuplicateInstance);
    EXPECT_EQ(result.issues[0].sheet_index, 1u);
    EXPECT_EQ(result.issues[0].message, "Sheet 1: part_id=0 instance=0 placed more than once");
}

TEST(SolutionValidation, Rotations) {
    records::NestingProblem problem = validation_problem(0, 0);
    records::NestingSolution solution =
        one_sheet(problem, {valid_at(0, 0, 300, 300, -kPiValid / 2)});
    problem.settings.rotations = {0.0, 3 * kPiValid / 2};
    EXPECT_TRUE(check(solution, problem).issues.empty());

    problem.settings.rotations = {0.0, kPiValid};
    ValidationResult result = check(solution, problem);
    ASSERT_EQ(result.issues.size(), 1u);
    EXPECT_EQ(result.issues[0].type, ValidationIssueType::InvalidRotation);
    EXPECT_EQ(result.issues[0].severity, ValidationSeverity::Warning);
    EXPECT_DOUBLE_EQ(result.issues[0].value, -kPiValid / 2);
    EXPECT_EQ(result.issues[0].message,
              "Sheet 0: placement [0] (part_id=0) rotation=-1.5708 rad not in allowed set");
    EXPECT_TRUE(result.valid);

    problem.settings.rotations.clear();
    EXPECT_TRUE(check(solution, problem).issues.empty());

    // A part that may not turn, placed turned.
    problem.parts[0].allow_rotation = false;
    result = check(solution, problem);
    ASSERT_EQ(result.issues.size(), 1u);
    EXPECT_EQ(result.issues[0].type, ValidationIssueType::InvalidRotation);
    // A huge stored angle is normalised without looping.
    solution.sheets[0].placements[0].rotation = 1e300;
    problem.parts[0].allow_rotation = true;
    problem.settings.rotations = {0.0};
    (void)check(solution, problem);
}

TEST(SolutionValidation, CountsAndSummaries) {
    records::NestingProblem problem = validation_problem(0, 0);
    records::NestingSolution solution = one_sheet(problem, {valid_at(0, 0, 0, 0)});
    problem.parts[0].quantity = 2;
    ValidationResult result = check(solution, problem);
    ASSERT_EQ(result.issues.size(), 1u);
    EXPECT_EQ(result.issues[0].message, "Part id=0: placed=1 + unplaced=0 = 1, requested=2");
    EXPECT_TRUE(result.valid);
    EXPECT_EQ(result.summary(),
              "Validation passed with 1 warning(s)\n  - Part id=0: placed=1 + unplaced=0 = 1, "
              "requested=2");
    solution.unplaced = {0};
    EXPECT_TRUE(check(solution, problem).issues.empty());

    // Eight bad references: five listed, then the count of the rest.
    problem = validation_problem(0, 0);
    std::vector<records::Placement> bad;
    for (std::uint32_t i = 0; i < 8; ++i) bad.push_back(valid_at(7, i, 0, 0));
    solution = one_sheet(problem, bad);
    result = check(solution, problem);
    EXPECT_EQ(result.error_count(), 8u);
    EXPECT_EQ(result.warning_count(), 0u);
    std::string expected = "Validation FAILED: 8 error(s)";
    for (int k = 0; k < 5; ++k) {
        expected +=
            "\n  - Sheet 0: placement [" + std::to_string(k) + "] has invalid part_id=7 (max=2)";
    }
    expected += "\n  ... and 3 more";
    EXPECT_EQ(result.summary(), expected);
}

TEST(SolutionValidation, BigSheetFindsFarApartPairs) {
    // 40 x 20 squares of 10 mm with 5 mm gaps (spacing 5 is met), plus one extra square that
    // overlaps the very first one but comes last in the list.
    records::NestingProblem problem = validation_problem(5, 0);
    problem.parts[0].shape = rect_at(0, 0, 10, 10);
    std::vector<records::Placement> placements;
    std::uint32_t copy = 0;
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 40; ++x) placements.push_back(valid_at(0, copy++, x * 15.0, y * 15.0));
    }
    placements.push_back(valid_at(0, copy, 5, 5));
    const records::NestingSolution solution = one_sheet(problem, placements);
    const ValidationResult result = check(solution, problem);
    ASSERT_FALSE(result.issues.empty());
    const ValidationIssue& first = result.issues[0];
    EXPECT_EQ(first.type, ValidationIssueType::Overlap);
    EXPECT_EQ(first.placement_a, 0u);
    EXPECT_EQ(first.placement_b, 800u);
    EXPECT_NEAR(first.value, 25.0, 1e-6);
    for (const ValidationIssue& issue : result.issues) EXPECT_EQ(issue.placement_b, 800u);
}

TEST(SolutionValidation, NonFinitePlacementsAreReportedNotMeasured) {
    records::NestingProblem problem = validation_problem(5, 10);
    const records::NestingSolution solution =
        one_sheet(problem, {valid_at(0, 0, std::nan(""), 100), valid_at(0, 1, 200, 100, INFINITY)});
    const ValidationResult result = check(solution, problem);
    ASSERT_EQ(result.issues.size(), 2u);
    for (const ValidationIssue& issue : result.issues) {
        EXPECT_EQ(issue.type, ValidationIssueType::OutOfBounds);
        EXPECT_EQ(issue.severity, ValidationSeverity::Error);
    }
    EXPECT_EQ(result.issues[0].message,
              "Sheet 0: part [0] (id=0) has a non-finite position or rotation");
}

// A wavy disc of 3,000 vertices (radius 100 +- 4 about (110, 110)) with a 40 mm square hole in
// the middle: an outline detailed enough for the checks' shortcuts to matter.
Polygon wavy_disc_with_hole() {
    std::vector<Vec2> wavy;
    for (int i = 0; i < 3000; ++i) {
        const double a = 2.0 * kPiValid * i / 3000.0;
        const double r = 100.0 * (1.0 + 0.04 * std::sin(37.0 * a));
        wavy.push_back({110.0 + r * std::cos(a), 110.0 + r * std::sin(a)});
    }
    Polygon disc(std::move(wavy));
    disc.normalize_orientation();
    disc.add_hole({{90, 90}, {90, 130}, {130, 130}, {130, 90}});
    return disc;
}

// Every vertex of each outline against every edge of the other, holes included: the clearance
// the gap check must report; 0 when an edge of one meets an edge of the other.
double all_pairs_clearance(const Polygon& a, const Polygon& b) {
    const auto rings_of = [](const Polygon& shape) {
        std::vector<const std::vector<Vec2>*> rings = {&shape.outer};
        for (const auto& h : shape.holes) rings.push_back(&h);
        return rings;
    };
    for (const auto* ra : rings_of(a)) {
        for (std::size_t i = 0; i < ra->size(); ++i) {
            const Vec2 p = (*ra)[i], q = (*ra)[(i + 1) % ra->size()];
            for (const auto* rb : rings_of(b)) {
                for (std::size_t j = 0; j < rb->size(); ++j) {
                    if (segments_intersect(p, q, (*rb)[j], (*rb)[(j + 1) % rb->size()])) return 0.0;
                }
            }
        }
    }
    double best = INFINITY;
    const auto one_way = [&best](const Polygon& from, const Polygon& to) {
        std::vector<const std::vector<Vec2>*> rings = {&to.outer};
        for (const auto& h : to.holes) rings.push_back(&h);
        std::vector<const std::vector<Vec2>*> sources = {&from.outer};
        for (const auto& h : from.holes) sources.push_back(&h);
        for (const auto* ring : rings) {
            for (std::size_t e = 0; e < ring->size(); ++e) {
                const Vec2 p = (*ring)[e], q = (*ring)[(e + 1) % ring->size()];
                for (const auto* src : sources) {
                    for (const Vec2& v : *src)
                        best = std::min(best, point_segment_distance(v, p, q));
                }
            }
        }
    };
    one_way(a, b);
    one_way(b, a);
    return best;
}

TEST(SolutionValidation, GapsOfDetailedOutlinesMatchTheAllPairsMeasure) {
    // Part 0: a wavy disc of 3,000 vertices (radius 100 +- 4) with a 40 mm square hole in the
    // middle; part 1: a thin star whose points reach far past its body; part 2: a long sliver
    // whose one long edge passes close by while its ends are far away; part 3: a 100 mm square.
    // Spacing 5.
    const Polygon disc = wavy_disc_with_hole();
    std::vector<Vec2> spikes;
    for (int i = 0; i < 10; ++i) {
        const double a = 2.0 * kPiValid * i / 10.0;
        const double r = i % 2 == 0 ? 30.0 : 4.0;
        spikes.push_back({30.0 + r * std::cos(a), 30.0 + r * std::sin(a)});
    }
    Polygon star(std::move(spikes));
    star.normalize_orientation();
    Polygon sliver({{0, 0}, {400, 0}, {400, 3}, {0, 3}});
    sliver.normalize_orientation();

    struct Case {
        std::uint32_t part;
        double x, y, rotation;
        std::uint32_t base = 0;  // the part at the origin
    };
    // Beside the disc at several distances and turns, a star inside the disc's hole, a sliver
    // passing under the disc with its ends far out, parts far away, and squares corner to
    // corner (the closest vertices lie outside each other's box).
    const std::vector<Case> cases = {
        {3, 103, 103, 0.0, 3}, {3, 102, 104.5, 0.0, 3}, {3, 104, 104, 0.0, 3},
        {1, 103, 75, 0.0, 3},  {1, 212, 80, 0.0},       {1, 213.5, 80, 0.3},
        {1, 216, 95, 1.1},     {1, 250, 80, 0.0},       {1, 80, 80, 0.0},
        {1, 81, 82, 0.2},      {2, -100, 4, 0.0},       {2, -100, 7.5, 0.0},
        {2, -150, 9.9, 0.05},  {2, -100, 200, 0.0},     {1, 400, 400, 0.0},
        {2, 10, 5, 1.5707963}};
    for (const Case& c : cases) {
        records::NestingProblem problem;
        for (std::uint32_t k = 0; k < 4; ++k) {
            records::PartDefinition d;
            d.id = k;
            d.shape = k == 0 ? disc : k == 1 ? star : k == 2 ? sliver : rect_at(0, 0, 100, 100);
            problem.parts.push_back(std::move(d));
        }
        records::SheetDefinition sheet;
        sheet.boundary = rect_at(-1000, -1000, 2000, 2000);
        problem.sheets = {sheet};
        problem.settings.part_spacing = 5.0;
        const records::NestingSolution solution = one_sheet(
            problem, {valid_at(c.base, 0, 0, 0), valid_at(c.part, 1, c.x, c.y, c.rotation)});
        const Polygon a = problem.parts[c.base].shape;
        const Polygon b = problem.parts[c.part].shape.rotated(c.rotation).translated({c.x, c.y});
        const double expected = all_pairs_clearance(a, b);
        const ValidationResult result = check(solution, problem);
        std::vector<double> gaps;
        for (const ValidationIssue& issue : result.issues) {
            if (issue.type == ValidationIssueType::PartGap) gaps.push_back(issue.value);
        }
        SCOPED_TRACE(testing::Message() << "part " << c.part << " at " << c.x << ", " << c.y
                                        << " turned " << c.rotation << ": " << expected);
        if (expected < 5.0 - 5e-3) {
            ASSERT_EQ(gaps.size(), 1u);
            EXPECT_NEAR(gaps[0], expected, 1e-9);
        } else {
            EXPECT_TRUE(gaps.empty());
        }
    }
}

TEST(SolutionValidation, OverlapsOfDetailedOutlinesMatchTheWholeShapesCommonArea) {
    // A square of side `size` at (x, y) against the wavy disc: cutting into its rim, straddling
    // its hole's side, inside the hole, buried in its material, touching it from outside, and a
    // square that holds the whole disc. The reported area is that of the whole outlines.
    const Polygon disc = wavy_disc_with_hole();
    struct Case {
        double x, y, size;
    };
    const std::vector<Case> cases = {{200, 100, 30},  {195, 20, 40}, {110, 212, 10}, {80, 100, 20},
                                     {95, 95, 30},    {140, 60, 20}, {30, 60, 15},   {320, 100, 20},
                                     {-10, -10, 240}, {214, 105, 5}};
    for (const Case& c : cases) {
        records::NestingProblem problem;
        records::PartDefinition d;
        d.id = 0;
        d.shape = disc;
        problem.parts.push_back(d);
        d.id = 1;
        d.shape = rect_at(0, 0, c.size, c.size);
        problem.parts.push_back(d);
        records::SheetDefinition sheet;
        sheet.boundary = rect_at(-1000, -1000, 2000, 2000);
        problem.sheets = {sheet};
        const records::NestingSolution solution =
            one_sheet(problem, {valid_at(0, 0, 0, 0), valid_at(1, 0, c.x, c.y)});
        const auto whole = polybool::common_area(disc, rect_at(c.x, c.y, c.size, c.size));
        ASSERT_TRUE(whole.is_ok());
        const ValidationResult result = check(solution, problem);
        std::vector<double> areas;
        for (const ValidationIssue& issue : result.issues) {
            if (issue.type == ValidationIssueType::Overlap) areas.push_back(issue.value);
        }
        SCOPED_TRACE(testing::Message() << "square " << c.size << " at " << c.x << ", " << c.y
                                        << ": " << whole.value());
        if (whole.value() > 0.01) {
            ASSERT_EQ(areas.size(), 1u);
            EXPECT_NEAR(areas[0], whole.value(), 1e-6 * std::max(1.0, whole.value()));
        } else {
            EXPECT_TRUE(areas.empty());
        }
    }
}

}  // namespace
}  // namespace tarsk::nestengine

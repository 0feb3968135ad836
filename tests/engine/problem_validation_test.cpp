/*
 * Checks which messages validate_problem returns for a nesting problem, in which order, and the
 * sum that total_quantity forms over the part quantities. The tests start from valid_problem(),
 * change chosen fields and compare the whole message vector, so an extra, missing or reordered
 * message fails as surely as a wrong word. An empty vector means that the problem is accepted. The
 * message that a part fits on no sheet is expected only by itself, for problems that give no other
 * message.
 */
#include "prepare/problem_validation.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "voskel_test/shapes.hpp"

namespace tarsk::nestengine {
namespace {

using Messages = std::vector<std::string>;

using voskel_test::rect_at;

// One 100 x 50 part on one 3000 x 1500 sheet: valid as it stands.
records::NestingProblem valid_problem() {
    // Settings, grain and rotation keep their default values here, so those defaults have to pass
    // validation as well; otherwise the "valid" row and many others would see extra messages.
    records::NestingProblem problem;
    records::PartDefinition part;
    part.shape = rect_at(0, 0, 100, 50);
    part.quantity = 2;
    problem.parts.push_back(part);
    records::SheetDefinition sheet;
    sheet.boundary = rect_at(0, 0, 3000, 1500);
    problem.sheets.push_back(sheet);
    return problem;
}

TEST(ProblemValidation, ExactMessagesTable) {
    struct Case {
        std::string label;
        // Edits a fresh valid problem in place, or replaces it outright as the "nothing at all"
        // row does.
        std::function<void(records::NestingProblem&)> change;
        Messages expected;
    };
    // Edge spacing counts on both sides of a sheet: 750 twice uses up the whole 1500 height and
    // gives the sheet message, while 749.9 twice still leaves 0.2. At 750 the part cannot fit
    // either, yet only the sheet message is expected.
    const std::vector<Case> cases = {
        {"valid", [](records::NestingProblem&) {}, {}},
        {"nothing at all",
         [](records::NestingProblem& p) { p = records::NestingProblem(); },
         {"No parts defined", "No sheets defined"}},
        {"empty outer ring",
         [](records::NestingProblem& p) { p.parts[0].shape = Polygon(); },
         {"Part 0 has empty shape", "Part 0 has incorrect winding (should be CCW)"}},
        {"clockwise outer ring",
         [](records::NestingProblem& p) { p.parts[0].shape = p.parts[0].shape.reversed(); },
         {"Part 0 has incorrect winding (should be CCW)"}},
        {"holes cover the outline",
         [](records::NestingProblem& p) {
             // The hole runs clockwise, as holes must, so only the area is wrong: 100 x 50 of
             // outline less 100 x 50 of hole leaves 0.
             p.parts[0].shape.add_hole({{0, 0}, {0, 50}, {100, 50}, {100, 0}});
         },
         {"Part 0 has zero or degenerate area"}},
        {"counter-clockwise hole",
         [](records::NestingProblem& p) {
             // This triangle runs counter-clockwise and covers just 50 of the outline's 5000, so
             // the winding is the only complaint.
             p.parts[0].shape.add_hole({{10, 10}, {20, 10}, {20, 20}});
         },
         {"Part 0 has holes with incorrect winding (should be CW)"}},
        {"zero quantity",
         [](records::NestingProblem& p) { p.parts[0].quantity = 0; },
         {"Part 0 has zero quantity"}},
        {"no grain, zero tolerance",
         [](records::NestingProblem& p) { p.parts[0].grain_tolerance = 0; },
         {}},
        {"grain 0, zero tolerance",
         [](records::NestingProblem& p) {
             // Angle 0 is a real grain direction, not the absence of one, so the tolerance now
             // matters. The row before sets the same zero tolerance without an angle and expects
             // no message.
             p.parts[0].grain_angle = 0;
             p.parts[0].grain_tolerance = 0;
         },
         {"Part 0 has non-positive grain_tolerance"}},
        {"infinite grain",
         [](records::NestingProblem& p) { p.parts[0].grain_angle = INFINITY; },
         {"Part 0 has non-finite grain_angle"}},
        {"NaN grain",
         [](records::NestingProblem& p) { p.parts[0].grain_angle = std::nan(""); },
         {}},
        {"negative settings",
         [](records::NestingProblem& p) {
             // All four are broken at once to show that checking goes on after the first bad
             // setting.
             p.settings.part_spacing = -1;
             p.settings.edge_spacing = -1;
             p.settings.kerf_width = -1;
             p.settings.lead_clearance = -1;
         },
         {"part_spacing must be non-negative", "edge_spacing must be non-negative",
          "kerf_width must be non-negative", "lead_clearance must be non-negative"}},
        {"no rotation steps",
         [](records::NestingProblem& p) { p.settings.rotation_steps = 0; },
         {"rotation_steps must be > 0 when allow_rotation is true"}},
        {"explicit list, no steps",
         [](records::NestingProblem& p) {
             // A non-empty rotations list takes the place of evenly spaced steps, so a step count
             // of 0 is acceptable here although the row before rejects it.
             p.settings.rotation_steps = 0;
             p.settings.rotations = {0.0, 1.0};
         },
         {}},
        {"edge spacing 750",
         [](records::NestingProblem& p) { p.settings.edge_spacing = 750; },
         {"Sheet 0: edge_spacing (750.000000) too large for sheet (min dimension 1500.000000)"}},
        // No edge-spacing message; the 0.2 mm strip left is reported by the fit check instead.
        {"edge spacing 749.9",
         [](records::NestingProblem& p) { p.settings.edge_spacing = 749.9; },
         {"Part 0 does not fit on any sheet"}},
        {"empty boundary",
         [](records::NestingProblem& p) {
             // An empty boundary has no dimensions to compare with, so even a spacing of 5000 must
             // not add the "too large" message.
             p.sheets[0].boundary = Polygon();
             p.settings.edge_spacing = 5000;
         },
         {"Sheet 0 has empty boundary", "Sheet 0 boundary has incorrect winding (should be CCW)"}},
        {"zero stock",
         [](records::NestingProblem& p) { p.sheets[0].quantity = 0; },
         {"Sheet 0 has zero quantity"}},
    };
    for (const Case& c : cases) {
        records::NestingProblem problem = valid_problem();
        c.change(problem);
        // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the label
        // tells which row failed.
        EXPECT_EQ(validate_problem(problem), c.expected) << c.label;
    }
}

TEST(ProblemValidation, MessagesComeInTheDocumentedOrder) {
    records::NestingProblem problem = valid_problem();
    records::PartDefinition second = problem.parts[0];
    second.quantity = 0;
    second.grain_angle = 0;
    second.grain_tolerance = -1;
    // Part 0 and sheet 0 stay valid, so the index 1 in the messages also proves that they name the
    // position in the list.
    problem.parts.push_back(second);
    problem.settings.kerf_width = -0.5;
    records::SheetDefinition bad_sheet;
    // A ring without area does not count as counter-clockwise, so this boundary brings both an
    // area and a winding message, with the quantity message between them.
    bad_sheet.boundary = rect_at(0, 0, 100, 0);  // no area
    bad_sheet.quantity = 0;
    problem.sheets.push_back(bad_sheet);
    EXPECT_EQ(validate_problem(problem),
              (Messages{"Part 1 has zero quantity", "Part 1 has non-positive grain_tolerance",
                        "kerf_width must be non-negative", "Sheet 1 has zero or degenerate area",
                        "Sheet 1 has zero quantity",
                        "Sheet 1 boundary has incorrect winding (should be CCW)"}));
}

TEST(ProblemValidation, TotalQuantityDoesNotWrap) {
    records::NestingProblem problem = valid_problem();
    problem.parts[0].quantity = 3;
    records::PartDefinition none = problem.parts[0];
    none.quantity = 0;
    records::PartDefinition five = problem.parts[0];
    five.quantity = 5;
    problem.parts.push_back(none);
    problem.parts.push_back(five);
    EXPECT_EQ(total_quantity(problem), 8u);

    // The braced list copies both elements before the assignment replaces the vector, so reading
    // from problem.parts here is well defined.
    problem.parts = {problem.parts[0], problem.parts[0]};
    problem.parts[0].quantity = 0xFFFFFFFFu;
    problem.parts[1].quantity = 0xFFFFFFFFu;
    // Twice 4294967295; a 32-bit sum would wrap to 4294967294.
    EXPECT_EQ(total_quantity(problem), 8589934590ull);
    EXPECT_EQ(validate_problem(problem),
              (Messages{"Total quantity 8589934590 exceeds the limit of 100000 part instances"}));
    EXPECT_EQ(total_quantity(records::NestingProblem()), 0u);
}

TEST(ProblemValidation, ImpossibleProblems) {
    // A fixed 3500 x 100 bar fits no 3000 x 1500 sheet at any angle; a 3100 x 100 bar fits when
    // turned by 20 degrees, and the 36 steps offer that angle.
    records::NestingProblem problem = valid_problem();
    // At 20 degrees the bar spans about 2947 x 1154 and fits. At 10 degrees it is about 3070 wide,
    // at 30 degrees about 1637 high.
    problem.parts[0].shape = rect_at(0, 0, 3100, 100);
    EXPECT_EQ(validate_problem(problem), Messages{});
    problem.parts[0].allow_rotation = false;
    EXPECT_EQ(validate_problem(problem), Messages{"Part 0 does not fit on any sheet"});
    problem.parts[0].allow_rotation = true;
    // Longer than the sheet's diagonal of about 3354, so no angle can help.
    problem.parts[0].shape = rect_at(0, 0, 3500, 100);
    EXPECT_EQ(validate_problem(problem), Messages{"Part 0 does not fit on any sheet"});

    // The edge spacing counts: 2990 fits 3000 only without it.
    problem = valid_problem();
    problem.parts[0].shape = rect_at(0, 0, 2990, 1490);
    EXPECT_EQ(validate_problem(problem), Messages{});
    // Leaves 2980 x 1480 of the sheet, less than the part's 2990 x 1490.
    problem.settings.edge_spacing = 10;
    EXPECT_EQ(validate_problem(problem), Messages{"Part 0 does not fit on any sheet"});

    // A second, larger sheet makes it possible again.
    records::SheetDefinition large;
    large.boundary = rect_at(0, 0, 6000, 3000);
    problem.sheets.push_back(large);
    EXPECT_EQ(validate_problem(problem), Messages{});
}

TEST(ProblemValidation, LargeOutlinesStayQuick) {
    // A 20000-point wavy ring bigger than the sheet: the fit check turns its hull, not the ring.
    records::NestingProblem problem = valid_problem();
    std::vector<Vec2> ring;
    const int n = 20000;
    for (int i = 0; i < n; ++i) {
        const double a = 2.0 * 3.141592653589793 * i / n;
        // The radius stays between 1995 and 2005, so the ring is about 4000 across at every angle,
        // against a sheet of 3000 x 1500. The 37 whole waves make the ends meet, and their dips
        // are concave, which keeps those points off the hull.
        const double r = 2000.0 + 5.0 * std::sin(37.0 * a);
        ring.push_back({r * std::cos(a), r * std::sin(a)});
    }
    problem.parts[0].shape = Polygon(std::move(ring));
    EXPECT_EQ(validate_problem(problem), Messages{"Part 0 does not fit on any sheet"});
}

TEST(ProblemValidation, HostileValues) {
    records::NestingProblem problem = valid_problem();
    // One NaN coordinate is expected to give two messages, winding first, and none about the area.
    problem.parts[0].shape = Polygon({{0, 0}, {std::nan(""), 0}, {10, 10}});
    // NaN < 0 is false, so a test for negative values alone would let this through; hence the
    // separate message for finite numbers.
    problem.settings.part_spacing = std::nan("");
    // Reported twice: once as a setting, and again for the sheet, where it is printed as inf.
    problem.settings.edge_spacing = INFINITY;
    problem.settings.rotation_steps = 1000000;
    problem.sheets[0].quantity = -3;
    EXPECT_EQ(
        validate_problem(problem),
        (Messages{"Part 0 has incorrect winding (should be CCW)",
                  "Part 0 has non-finite coordinates", "part_spacing must be a finite number",
                  "edge_spacing must be a finite number", "rotation_steps must be at most 3600",
                  "Sheet 0: edge_spacing (inf) too large for sheet (min dimension "
                  "1500.000000)",
                  "Sheet 0 has negative quantity"}));

    problem = valid_problem();
    // One bad entry is enough to reject the list, even beside a valid angle.
    problem.settings.rotations = {0.0, std::nan("")};
    EXPECT_EQ(validate_problem(problem), Messages{"rotations must hold finite angles"});
}

}  // namespace
}  // namespace tarsk::nestengine

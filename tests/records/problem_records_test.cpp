// Problem records: defaults, instance counts and expansion, orientation, rotation permissions,
// and the solution carried through a Result.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include "tarsk/records/records.hpp"
#include "voskel_test/shapes.hpp"

namespace {

using tarsk::ErrorCode;
using tarsk::Polygon;
using tarsk::Result;
using tarsk::records::NestingProblem;
using tarsk::records::NestingSolution;
using tarsk::records::PartDefinition;
using tarsk::records::Placement;
using tarsk::records::ProblemSettings;
using tarsk::records::SheetResult;

using voskel_test::rect;

// Id and quantity are set separately from the position in the parts list, so tests can tell an id
// from an index.
PartDefinition part(std::uint32_t id, std::uint32_t quantity, Polygon shape = rect(10, 10)) {
    PartDefinition p;
    p.id = id;
    p.quantity = quantity;
    p.shape = std::move(shape);
    return p;
}

// Pins the values a caller gets for fields left unset; changing a default changes the outcome for
// every problem that relies on it.
TEST(ProblemRecords, Defaults) {
    const PartDefinition p;
    EXPECT_EQ(p.quantity, 1u);
    EXPECT_TRUE(p.allow_rotation);
    EXPECT_EQ(p.priority, 0);
    EXPECT_EQ(p.grain_angle, -1.0);
    EXPECT_EQ(p.grain_tolerance, 0.01);
    EXPECT_FALSE(p.arc_outline.has_value());

    const ProblemSettings s;
    EXPECT_EQ(s.part_spacing, 0.0);
    EXPECT_TRUE(s.allow_rotation);
    EXPECT_TRUE(s.rotations.empty());
    // With the empty rotations list above, this means 36 candidate angles, one every 10 degrees.
    EXPECT_EQ(s.rotation_steps, 36);
    EXPECT_TRUE(s.symmetry_reduction);
    EXPECT_EQ(s.rotation_mode, 0u);
    EXPECT_EQ(s.edge_count, 2);
    EXPECT_TRUE(s.both_directions);
    EXPECT_FALSE(s.long_edge_mode);
    EXPECT_EQ(s.long_edge_ratio, 0.7);
    EXPECT_EQ(s.target_angles_deg, std::vector<double>{0.0});

    const NestingProblem problem;
    EXPECT_TRUE(problem.name.empty());
    EXPECT_TRUE(problem.description.empty());
    EXPECT_EQ(problem.total_quantity(), 0u);
}

TEST(ProblemRecords, TotalQuantityIsSixtyFourBitAndDoesNotWrap) {
    NestingProblem problem;
    problem.parts = {part(0, 3), part(1, 0), part(2, 5)};
    EXPECT_EQ(problem.total_quantity(), 8u);

    // Two parts of 2^32 - 1 copies each would wrap a 32-bit sum to 2^32 - 2.
    const std::uint32_t big = std::numeric_limits<std::uint32_t>::max();
    problem.parts = {part(0, big), part(1, big), part(2, 2)};
    // The sum is 2 * (2^32 - 1) + 2 = 2^33, which a 32-bit total would report as 0. The ull suffix
    // keeps the expected value itself from wrapping.
    EXPECT_EQ(problem.total_quantity(), 2ull * big + 2ull);
}

// The optional outline must survive a copy of the whole problem, not just of the part.
TEST(ProblemRecords, CopiesCarryTheArcOutline) {
    PartDefinition p = part(0, 1);
    p.arc_outline = tarsk::BulgePolygon{{{0, 0, 0.5}, {10, 0, 0}, {10, 10, 0}}, {}};
    NestingProblem problem;
    problem.parts = {p};
    const NestingProblem copy = problem;
    ASSERT_TRUE(copy.parts[0].arc_outline.has_value());
    EXPECT_EQ(copy.parts[0].arc_outline->outer.size(), 3u);
}

TEST(ProblemRecords, ExpandInstancesKeepsCopiesTogetherInPartOrder) {
    NestingProblem problem;
    // The ids 7, 3 and 9 differ from the positions 0, 1 and 2, which shows that an instance
    // carries the part's id. Part 3 has quantity 0 and yields no entry, leaving 2 + 0 + 1 = 3.
    problem.parts = {part(7, 2, rect(10, 10)), part(3, 0), part(9, 1, rect(20, 5))};
    const auto instances = problem.expand_instances();
    ASSERT_EQ(instances.size(), problem.total_quantity());
    EXPECT_EQ(instances[0].first, 7u);
    EXPECT_EQ(instances[1].first, 7u);
    EXPECT_EQ(instances[2].first, 9u);
    EXPECT_EQ(instances[2].second.outer, problem.parts[2].shape.outer);
}

// The rule after normalizing is positive area for outer rings and negative for holes. Every ring
// here starts the wrong way round, so a ring that was skipped would fail its check.
TEST(ProblemRecords, NormalizePartsOrientsEveryRing) {
    NestingProblem problem;
    // The hole is added after the reversal, so its points keep the order written below.
    Polygon clockwise = rect(100, 50).reversed();
    clockwise.add_hole({{10, 10}, {20, 10}, {20, 20}, {10, 20}});  // counter-clockwise hole
    problem.parts = {part(0, 1, clockwise)};
    tarsk::records::SheetDefinition sheet;
    sheet.boundary = rect(1000, 500).reversed();
    sheet.obstacles = {rect(5, 5).reversed()};
    problem.sheets = {sheet};

    problem.normalize_parts();
    EXPECT_GT(problem.parts[0].shape.signed_area(), 0.0);
    EXPECT_LT(tarsk::ring_signed_area(problem.parts[0].shape.holes[0]), 0.0);
    // Sheets are covered too, and an obstacle is oriented as an outer ring, not as a hole.
    EXPECT_GT(problem.sheets[0].boundary.signed_area(), 0.0);
    EXPECT_GT(problem.sheets[0].obstacles[0].signed_area(), 0.0);
}

// The order of precedence is fixed: a ban on rotation beats an explicit list, and a list beats the
// step count. A step count of zero or less leaves only angle 0.
TEST(RotationAngles, FromListStepsOrZero) {
    struct Case {
        bool allow;
        std::vector<double> list;
        std::int32_t steps;
        std::vector<double> expected;
    };
    const double q = std::numbers::pi / 2;
    const std::vector<Case> cases{
        {true, {}, 4, {0.0, q, 2 * q, 3 * q}},
        {true, {-1.0, 2.0, 2.0}, 4, {-1.0, 2.0, 2.0}},  // explicit list returned unchanged
        {true, {}, 0, {0.0}},
        {true, {}, -5, {0.0}},
        {false, {1.0, 2.0}, 36, {0.0}},
    };
    for (const Case& c : cases) {
        ProblemSettings s;
        s.allow_rotation = c.allow;
        s.rotations = c.list;
        s.rotation_steps = c.steps;
        const std::vector<double> angles = s.rotation_angles();
        // The sizes must agree before the loop, which indexes both lists.
        ASSERT_EQ(angles.size(), c.expected.size());
        for (std::size_t i = 0; i < angles.size(); ++i)
            EXPECT_NEAR(angles[i], c.expected[i], 1e-12);
    }
}

TEST(RotationAngles, HostileStepCountStaysBounded) {
    ProblemSettings s;
    s.rotation_steps = std::numeric_limits<std::int32_t>::max();
    const std::vector<double> angles = s.rotation_angles();
    // Taken literally, the count would ask for 2147483647 doubles, about 16 GiB. The test fixes
    // only the upper bound and the first angle, not the exact number returned.
    EXPECT_LE(angles.size(), 3600u);
    ASSERT_FALSE(angles.empty());
    EXPECT_EQ(angles[0], 0.0);
}

// A part that may not rotate keeps angle 0, whatever the candidate list offers.
TEST(PartRotation, NonRotatablePartKeepsAngleZero) {
    const double q = std::numbers::pi / 2;
    PartDefinition fixed = part(0, 1);
    // This is the flag of the part itself, separate from the one in ProblemSettings.
    fixed.allow_rotation = false;
    PartDefinition free = part(1, 1);

    struct Case {
        std::vector<double> angles;
        std::vector<std::uint64_t> fixed_indices;
    };
    // Closeness to 0 is measured around the circle. In the second row 2 pi at index 2 and 0.0 at
    // index 3 are equally close, and the lower index wins. In the third row -1e-4 at index 2 is
    // closer than 1e-3 at index 1.
    const std::vector<Case> cases{
        {{0.0, q, 2 * q, 3 * q}, {0}},
        {{q, 2 * q, 2 * std::numbers::pi, 0.0}, {2}},  // 2 pi is angle 0 on the circle
        {{q, 1e-3, -1e-4}, {2}},                       // nearest to 0 when 0 itself is missing
        {{}, {0}},                                     // index 0 beyond the list reads as 0
    };
    for (const Case& c : cases) {
        // The angle is exactly 0 even if the list lacks it, whereas the index below names the
        // nearest candidate. For the third row that candidate is -1e-4, so the two answers need
        // not agree.
        EXPECT_EQ(fixed.allowed_angles(c.angles), std::vector<double>{0.0});
        EXPECT_EQ(fixed.allowed_rotation_indices(c.angles), c.fixed_indices);
        EXPECT_EQ(free.allowed_angles(c.angles), c.angles);
        // For a part that may rotate, an empty index list means no restriction, not that no
        // rotation is allowed; the line above still returns every angle.
        EXPECT_TRUE(free.allowed_rotation_indices(c.angles).empty());
    }
}

// Fills both the sheets and the unplaced list, so a move that forgot either of them would show.
NestingSolution three_placements() {
    NestingSolution s;
    SheetResult sheet;
    sheet.placements.resize(3);
    s.sheets.push_back(sheet);
    s.unplaced = {1, 2};
    return s;
}

TEST(SolutionResult, FromValueTakesTheListsAndLeavesTheSourceEmpty) {
    NestingSolution source = three_placements();
    Result<NestingSolution> r = Result<NestingSolution>::from_value(std::move(source));
    ASSERT_TRUE(r.is_ok());
    EXPECT_EQ(r.value().placed_count(), 3u);
    EXPECT_EQ(r.value().unplaced.size(), 2u);
    // from_value has to move the lists; a copy would leave the source with its sheet and three
    // placements.
    EXPECT_TRUE(source.sheets.empty());  // NOLINT(bugprone-use-after-move)
    EXPECT_TRUE(source.unplaced.empty());
    EXPECT_TRUE(source.sheet_gaps.empty());

    // Moving the Result itself is a separate step from moving the solution into it, so it is
    // checked on its own.
    Result<NestingSolution> moved(std::move(r));
    EXPECT_EQ(moved.value().placed_count(), 3u);
    // What is left behind holds no placements to be reported twice.
    if (r.is_ok()) {  // NOLINT(bugprone-use-after-move)
        // The moved-from Result may still say it is ok or not; if it does, its solution must count
        // zero placements.
        EXPECT_EQ(r.value().placed_count(), 0u);
    }
}

TEST(SolutionResult, ErrorValueThrowsWithCodeNameAndMessage) {
    // A failed Result keeps the code and the message apart until value() is called, which joins
    // them into the exception text checked below.
    const auto r = Result<NestingSolution>::from_error(ErrorCode::InvalidInput,
                                                       "Problem has no parts or sheets");
    EXPECT_FALSE(r.is_ok());
    try {
        (void)r.value();
        // Reached only if value() returns normally; without it a missing throw would pass
        // unnoticed.
        FAIL() << "value() of an error must throw";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "InvalidInput: Problem has no parts or sheets");
    }
}

TEST(Placement, FieldDefaultsAndEquality) {
    Placement a;
    EXPECT_EQ(a.part_id, 0u);
    EXPECT_EQ(a.instance, 0u);
    EXPECT_EQ(a.rotation, 0.0);
    EXPECT_FALSE(a.flag);
    EXPECT_EQ(a.extra, 0u);
    Placement b = a;
    // The two placements differ in this field alone, so the comparison must include it.
    b.extra = 4;
    EXPECT_NE(a, b);
}

}  // namespace

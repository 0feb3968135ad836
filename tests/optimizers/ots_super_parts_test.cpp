// Super parts of the overlap-then-separate optimizer: lattices, blocks, common-cut length,
// strips, the choice of super parts, and the way back to member placements.
#include "tarsk/optimizers/ots/ots_super_parts.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>

#include "support/ots_access.hpp"
#include "tarsk/optimizers/ots/ots_arrangements.hpp"
#include "tarsk/optimizers/ots/ots_optimizer.hpp"
#include "tarsk/placement/layout.hpp"
#include "tarsk/polybool.hpp"
#include "tarsk/primitives.hpp"

namespace tarsk::optimizers {
namespace {

constexpr double kPiSuper = 3.14159265358979323846;

Polygon super_box(double x0, double y0, double x1, double y1) {
    return Polygon({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
}

// Both arms are s / 3 thick, so the area is 5/9 of the bounding square: for s = 30 it is 500 of
// 900. That empty corner is what lets a lattice of this shape beat one built on plain boxes.
Polygon super_l_shape(double s) {
    return Polygon({{0, 0}, {s, 0}, {s, s / 3}, {s / 3, s / 3}, {s / 3, s}, {0, s}});
}

// A square standing on its tip, in the box from 0,0 to 2r,2r. Its extreme points are single
// corners, so two of them in a row face each other at one point only. The outline and strip tests
// need that to get a union that does not hold together.
Polygon diamond(double r) { return Polygon({{r, 0}, {2 * r, r}, {r, 2 * r}, {0, r}}); }

// Sums the area of the pieces of p that stick out of the container, so a result near zero means p
// is covered. A failed difference also returns 0.0, which would pass a caller's upper bound; only
// the EXPECT_TRUE here reports it.
double outside_area(const Polygon& p, const Polygon& container) {
    auto d = polybool::difference(p, container);
    EXPECT_TRUE(d.is_ok());
    double a = 0.0;
    if (d.is_ok())
        for (const Polygon& q : d.value()) a += std::abs(q.area());
    return a;
}

ArrangementParams params(double spacing) {
    ArrangementParams p;
    p.spacing = spacing;
    return p;
}

// Only the two steps are set and the other fields keep their defaults, so tests that use it can
// fix the spacing of copies by hand without running the lattice search.
LatticeCandidate lattice(Vec2 col, Vec2 row) {
    LatticeCandidate l;
    l.col_step = col;
    l.row_step = row;
    return l;
}

// ---- lattices and blocks ----------------------------------------------------------------------

TEST(OtsArrangements, ConvexRectangleGetsTheSpacedRectangularLattice) {
    const Polygon r = super_box(0, 0, 100, 50);
    const auto list = pair_candidates(r, r.bbox(), 5000.0, params(2.0));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].kind, 0u);
    // Each step is the box side plus the spacing: 100 + 2 along x and 50 + 2 along y. The density
    // is the part's area over one cell, 5000 / (102 x 52) = 5000 / 5304.
    EXPECT_DOUBLE_EQ(list[0].col_step.x, 102.0);
    EXPECT_DOUBLE_EQ(list[0].col_step.y, 0.0);
    EXPECT_DOUBLE_EQ(list[0].row_step.x, 0.0);
    EXPECT_DOUBLE_EQ(list[0].row_step.y, 52.0);
    EXPECT_DOUBLE_EQ(list[0].density, 5000.0 / 5304.0);
    // Two points enclose no area, so the search must give back an empty list rather than a
    // lattice.
    EXPECT_TRUE(
        pair_candidates(Polygon({{0, 0}, {1, 1}}), BBox(0, 0, 1, 1), 1.0, params(2.0)).empty());
}

TEST(OtsArrangements, EveryLatticeOfAnLShapeLaysSixCopiesClear) {
    const Polygon L = super_l_shape(30);
    const double area = std::abs(L.area());
    for (double spacing : {0.0, 2.0}) {
        // The fallback to beat is the box lattice: with area 500 its density is 500 / 900 at
        // spacing 0 and 500 / 1024 at spacing 2. Only the first entry is held to it; later entries
        // may be looser, but they still have to lay their copies clear.
        const auto list = pair_candidates(L, L.bbox(), area, params(spacing));
        ASSERT_FALSE(list.empty());
        // The densest lattice is never looser than plain boxes.
        EXPECT_GE(list.front().density, area / ((30.0 + spacing) * (30.0 + spacing)) - 1e-12);
        for (const LatticeCandidate& l : list) {
            auto a = array_arrangement(0, 0, l, 6, L, area, params(spacing));
            ASSERT_TRUE(a.is_ok());
            ASSERT_EQ(a.value().positions.size(), 6u);
            // Positions are offsets added to the part as given, so translating the same outline
            // rebuilds the block. Checking all 15 pairs of the six copies also covers neighbours
            // across a row and on the diagonal. The bound is on shared area only; the gap itself
            // is not measured here.
            std::vector<Polygon> placed;
            for (const auto& p : a.value().positions) placed.push_back(L.translated({p.x, p.y}));
            for (std::size_t i = 0; i < placed.size(); ++i)
                for (std::size_t j = i + 1; j < placed.size(); ++j)
                    EXPECT_LE(placement::common_area(placed[i], placed[j]), 1e-6)
                        << "spacing " << spacing << " lattice kind " << l.kind << " copies " << i
                        << "/" << j;
        }
    }
}

TEST(OtsArrangements, BlockShapeTable) {
    struct Case {
        Vec2 col, row;
        std::uint32_t quantity;
        std::int32_t cols, rows;
        std::vector<std::size_t> row_fill;
    };
    // The measure in these rows is the longer over the shorter of cols x column step and rows x
    // row step, and the smallest wins. For six copies on 12 x 36, three columns give 36 / 72,
    // measure 2, four give 48 / 72, measure 1.5, and five give 60 / 72, measure 1.2, although the
    // second row then holds a single copy.
    const std::vector<Case> cases = {
        {{12, 0}, {0, 12}, 7, 3, 3, {3, 3, 1}},  // square lattice: k = 3 has measure 1
        {{10, 0}, {0, 40}, 2, 2, 1, {2}},        // one row (measure 2) beats one column (8)
        {{12, 0}, {0, 12}, 4, 2, 2, {2, 2}},
        {{12, 0}, {0, 36}, 6, 5, 2, {5, 1}},  // 60 / 72: measure 1.2
    };
    const Polygon sq = super_box(0, 0, 10, 10);
    for (const Case& c : cases) {
        auto a = array_arrangement(3, 1, lattice(c.col, c.row), c.quantity, sq, 100.0, params(2.0));
        ASSERT_TRUE(a.is_ok());
        const Arrangement& r = a.value();
        EXPECT_EQ(r.cols, c.cols) << c.quantity;
        EXPECT_EQ(r.rows, c.rows) << c.quantity;
        EXPECT_EQ(r.count, c.quantity);
        EXPECT_EQ(r.part, 3u);
        ASSERT_EQ(r.positions.size(), c.quantity);
        std::vector<std::size_t> fill(static_cast<std::size_t>(r.rows), 0);
        for (const auto& p : r.positions) {
            EXPECT_EQ(p.rotation, 1u);
            // The row is recovered from y alone, which works because the column steps in the table
            // have no y part. Rounding absorbs floating-point error in the division. The counts
            // show that rows fill from the first one on and that just the last may be short.
            ++fill[static_cast<std::size_t>(std::lround(p.y / c.row.y))];
        }
        EXPECT_EQ(fill, c.row_fill) << c.quantity;
    }
    // A block needs at least two copies. Zero and one are refused by both builders with the same
    // message, so a caller has to check is_ok before taking the value.
    for (std::uint32_t q : {0u, 1u}) {
        auto e = array_arrangement(0, 0, lattice({12, 0}, {0, 12}), q, sq, 100.0, params(2.0));
        ASSERT_FALSE(e.is_ok());
        EXPECT_EQ(e.error_message(), "Quantity must be >= 2 for array arrangement");
        auto p = pair_array_arrangement(0, {11, 0}, 0, 0, 7, lattice({22, 0}, {0, 12}), q, sq, sq,
                                        100.0, params(1.0));
        ASSERT_FALSE(p.is_ok());
        EXPECT_EQ(p.error_message(), "Quantity must be >= 2 for array arrangement");
    }
}

TEST(OtsArrangements, PairBlockOfFiveEndsWithOneSingleCopy) {
    const Polygon sq = super_box(0, 0, 10, 10);
    // The second square sits 12 to the right of the first, so a pair is 22 wide and the cell step
    // of 24 keeps the 2 mm gap to the next pair. Five copies make two pairs and one left over. The
    // 7 is a tag that has to come back unchanged.
    auto a = pair_array_arrangement(0, {12, 0}, 0, 1, 7, lattice({24, 0}, {0, 12}), 5, sq, sq,
                                    100.0, params(2.0));
    ASSERT_TRUE(a.is_ok());
    const Arrangement& r = a.value();
    EXPECT_TRUE(r.is_pair);
    EXPECT_TRUE(r.has_extra);
    EXPECT_EQ(r.tag, 7u);
    ASSERT_EQ(r.positions.size(), 5u);
    // Two pair cells, then the single copy in the third cell with the first rotation.
    EXPECT_EQ(r.positions[1].rotation, 1u);
    EXPECT_EQ(r.positions[4].rotation, 0u);
    const std::size_t cells = 2;
    const auto cols = static_cast<std::size_t>(r.cols);
    // Cells are numbered along a row first. The single copy takes cell 2, so with two columns it
    // would stand at column 0, row 1, which is (0, 12). Working from r.cols keeps this check
    // independent of the block shape that was chosen.
    EXPECT_DOUBLE_EQ(r.positions[4].x, static_cast<double>(cells % cols) * 24.0);
    EXPECT_DOUBLE_EQ(r.positions[4].y, static_cast<double>(cells / cols) * 12.0);
    ASSERT_TRUE(r.has_outline);
    for (const auto& p : r.positions)
        EXPECT_LT(outside_area(sq.translated({p.x, p.y}), r.outline), 1e-3);
}

TEST(OtsArrangements, OutlinesOnlyForSmallBlocksAndAlwaysCoveringEveryCopy) {
    const Polygon sq = super_box(0, 0, 10, 10);
    const auto l = lattice({12, 0}, {0, 12});  // copies 2 mm apart
    auto big = array_arrangement(0, 0, l, 30, sq, 100.0, params(2.0));
    ASSERT_TRUE(big.is_ok());
    EXPECT_FALSE(big.value().has_outline);  // 30 copies, union limit 20
    EXPECT_EQ(big.value().positions.size(), 30u);
    // Twenty copies is the largest block that still gets an outline, so this call and the one with
    // 30 stand on either side of the limit. The 2 mm gaps between copies are closed because they
    // are no wider than the spacing.
    auto small = array_arrangement(0, 0, l, 20, sq, 100.0, params(2.0));
    ASSERT_TRUE(small.is_ok());
    ASSERT_TRUE(small.value().has_outline);
    for (const auto& p : small.value().positions)
        EXPECT_LT(outside_area(sq.translated({p.x, p.y}), small.value().outline), 1e-3);
    // Copies far wider apart than the gap: the union falls apart, so there is no outline at
    // all (the first piece alone would leave the other copies uncovered).
    auto apart = array_arrangement(0, 0, lattice({40, 0}, {0, 40}), 4, sq, 100.0, params(2.0));
    ASSERT_TRUE(apart.is_ok());
    EXPECT_FALSE(apart.value().has_outline);
    // Efficiency is still set when there is no outline. It is the copies' area over the block's
    // box: four squares in 2 x 2 at steps of 40 span 40 + 10 = 50 each way, so 400 / 2500 = 0.16.
    // The last step is not counted in the box.
    EXPECT_NEAR(apart.value().efficiency, 400.0 / (50.0 * 50.0), 1e-12);
}

TEST(OtsArrangements, MembersOutlineTable) {
    struct Case {
        std::vector<Polygon> members;
        double gap;
        bool one_piece;
    };
    const std::vector<Case> cases = {
        {{super_box(0, 0, 10, 10), super_box(10, 0, 20, 10)}, 0.0, true},   // touching
        {{super_box(0, 0, 10, 10), super_box(12, 0, 22, 10)}, 2.0, true},   // one gap apart: closed
        {{super_box(0, 0, 10, 10), super_box(12, 0, 22, 10)}, 1.0, false},  // wider than the gap
        {{super_box(0, 0, 10, 10), super_box(30, 0, 40, 10)}, 2.0, false},
        {{diamond(5), diamond(5).translated({12, 0})}, 2.0, false},  // tips only
        {{super_box(0, 0, 10, 10)}, 2.0, true},
        // Corners between the clipping grid's points (the grid rounds them in or out).
        {{super_box(0.0004, -0.00038, 150.0004, 199.99962),
          super_box(150.0004, -0.00038, 300.0004, 199.99962)},
         0.0,
         true},
        {{super_box(0.0004, -0.00038, 150.0004, 199.99962),
          super_box(151.0006, 0.00041, 301.0006, 200.00041)},
         2.0,
         true},
    };
    for (std::size_t k = 0; k < cases.size(); ++k) {
        auto o = members_outline(cases[k].members, cases[k].gap);
        EXPECT_EQ(o.has_value(), cases[k].one_piece) << k;
        if (!o) continue;
        // The two checks catch different errors. The area check finds a member left largely
        // uncovered, while a corner sticking out by a fraction of a micrometre has almost no area
        // and would pass it, so the corners are tested one by one.
        for (const Polygon& m : cases[k].members) {
            EXPECT_LT(outside_area(m, *o), 1e-3) << k;
            // Every member corner strictly inside: a corner that sticks out of its block by a
            // rounding step collides with the block placed against it.
            for (const Vec2& v : m.outer)
                EXPECT_TRUE(point_in_ring(v, o->outer.data(), o->outer.size()))
                    << k << " corner " << v.x << "," << v.y;
        }
    }
}

TEST(OtsArrangements, CommonCutLength) {
    const Polygon sq = super_box(0, 0, 10, 10);
    const auto l = lattice({12, 0}, {0, 12});
    auto two = array_arrangement(0, 0, l, 2, sq, 100.0, params(2.0));
    ASSERT_TRUE(two.is_ok());
    // The two squares face each other along one side of 10, which is a single common cut. The 2 x
    // 2 block below has two such faces across and two up, hence 4 x 10 = 40.
    EXPECT_NEAR(arrangement_efficiency(two.value(), sq, 2.0), 10.0, 1e-9);
    auto four = array_arrangement(0, 0, l, 4, sq, 100.0, params(2.0));
    ASSERT_TRUE(four.is_ok());
    EXPECT_NEAR(arrangement_efficiency(four.value(), sq, 2.0), 40.0, 1e-9);
    // Faces 2 mm apart are too far for a 1 mm spacing (1.5 mm limit).
    EXPECT_NEAR(arrangement_efficiency(four.value(), sq, 1.0), 0.0, 1e-12);
    // Only the position list is cut down, while count still says four. A lone copy has no
    // neighbour to share a cut with, so the result is exactly zero.
    Arrangement one = four.value();
    one.positions.resize(1);
    EXPECT_EQ(arrangement_efficiency(one, sq, 2.0), 0.0);
}

// ---- strips -----------------------------------------------------------------------------------

std::vector<std::vector<Polygon>> rotations_of(const std::vector<Polygon>& parts, int count) {
    // Entry t[k][r] is part k turned by r of count equal steps of a full circle about its own
    // centroid. A count of 1 gives the part unturned, and 24 gives steps of 15 degrees.
    std::vector<std::vector<Polygon>> t(parts.size());
    for (std::size_t k = 0; k < parts.size(); ++k)
        for (int r = 0; r < count; ++r)
            t[k].push_back(parts[k].rotated_about(parts[k].centroid(), 2 * kPiSuper * r / count));
    return t;
}

TEST(OtsStrips, TooFewCopiesGiveNoStrip) {
    const std::vector<Polygon> parts = {super_box(0, 0, 100, 50), super_box(0, 0, 80, 50)};
    StripParams sp;
    // Each member needs three copies of its own by default. Two of the first part are too few, and
    // in the last call six copies of one part do not make up for a single copy of the other.
    EXPECT_TRUE(strip_super_parts(parts, {2, 3}, rotations_of(parts, 1), 1500, 1000, sp).empty());
    EXPECT_FALSE(strip_super_parts(parts, {3, 3}, rotations_of(parts, 1), 1500, 1000, sp).empty());
    EXPECT_TRUE(strip_super_parts(parts, {6, 1}, rotations_of(parts, 1), 1500, 1000, sp).empty());
}

TEST(OtsStrips, CombinationBudgetIsSharedBySizes) {
    const std::vector<Polygon> parts = {super_box(0, 0, 100, 50), super_box(0, 0, 80, 40),
                                        super_box(0, 0, 60, 30)};
    StripParams sp;
    // Receives the number of combinations examined, which shows where the search stopped. Two
    // parts at 24 rotations already give 24 x 24 = 576, far over the default budget of 100, so the
    // size 2 combinations use it up.
    std::uint64_t tried = 0;
    strip_super_parts(parts, {4, 4, 4}, rotations_of(parts, 24), 1500, 1000, sp, &tried);
    EXPECT_EQ(tried, 100u);  // 576 combinations of size 2, none left for size 3
    sp.max_combinations = 5;
    const auto few =
        strip_super_parts(parts, {4, 4, 4}, rotations_of(parts, 1), 1500, 1000, sp, &tried);
    // The counter holds this call's number alone and does not add to the 100 from before. With one
    // rotation per part, each size has one combination to try, so the search ends by itself before
    // the budget of 5 is reached.
    EXPECT_EQ(tried, 2u);  // one combination of each size
    ASSERT_FALSE(few.empty());
    EXPECT_LE(few.size(), 3u);
    for (std::size_t k = 1; k < few.size(); ++k)
        EXPECT_GE(few[k - 1].efficiency, few[k].efficiency);
}

TEST(OtsStrips, FitCountAlongTheLength) {
    struct Case {
        double width;
        std::size_t strips;
    };
    // Two parts of 349 with the 2 mm default spacing make a strip of 700 and a pitch of 702, which
    // goes twice into 1500. At 379 the strip is 760 long and two of them with a gap need 1522, so
    // it fits only once and no strip is returned.
    for (const Case& c : std::vector<Case>{{349.0, 1}, {379.0, 0}}) {
        const std::vector<Polygon> parts = {super_box(0, 0, c.width, 100),
                                            super_box(0, 0, c.width, 90)};
        StripParams sp;
        const auto s = strip_super_parts(parts, {3, 3}, rotations_of(parts, 1), 1500, 1000, sp);
        ASSERT_EQ(s.size(), c.strips) << c.width;
        if (s.empty()) continue;
        EXPECT_NEAR(s[0].bounds.max_x, 700.0, 1e-9);
        EXPECT_NEAR(s[0].pitch, 702.0, 1e-9);
        EXPECT_EQ(s[0].fit_count, 2u);
        for (const StripMember& m : s[0].members)
            EXPECT_LT(outside_area(parts[m.part].translated({m.x, m.y}), s[0].outline), 1e-3);
    }
    // Taller than the work area: skipped whatever its length.
    const std::vector<Polygon> tall = {super_box(0, 0, 100, 1200), super_box(0, 0, 100, 50)};
    EXPECT_TRUE(
        strip_super_parts(tall, {3, 3}, rotations_of(tall, 1), 1500, 1000, StripParams{}).empty());
}

TEST(OtsStrips, AStripWhoseUnionFallsApartIsNeverUsed) {
    // Diamonds side by side meet tip to tip only: their union is two pieces.
    const std::vector<Polygon> parts = {diamond(20), diamond(15)};
    EXPECT_TRUE(strip_super_parts(parts, {3, 3}, rotations_of(parts, 1), 1500, 1000, StripParams{})
                    .empty());
}

// ---- choice of super parts ------------------------------------------------------------------

// A block of four squares (2 x 2, 2 mm apart) as the best array of part 0.
Arrangement four_squares() {
    const Polygon sq = super_box(0, 0, 10, 10);
    // Steps of 12 with squares of 10 make the block 22 x 22, the size that decides below whether
    // it fits a narrow sheet.
    auto a = array_arrangement(0, 0, lattice({12, 0}, {0, 12}), 4, sq, 100.0, params(2.0));
    return a.value();
}

PairArrangement square_pair() {
    PairArrangement p;
    p.offset = {12, 0};
    // The outline exists because the gap of 2 equals the distance between the squares, the case
    // MembersOutlineTable checks as closed. With a smaller gap the optional would be empty and
    // could not be read. Both rotation fields keep their defaults.
    auto o = members_outline({super_box(0, 0, 10, 10), super_box(12, 0, 22, 10)}, 2.0);
    p.outline = *o;
    p.bbox = p.outline.bbox();
    p.bbox_area = p.bbox.width() * p.bbox.height();
    return p;
}

TEST(OtsSuperParts, ArraysThenPairsThenPlainCopies) {
    struct Case {
        std::uint32_t quantity;
        bool with_array;
        std::size_t arrays, pairs;
        std::uint32_t plain;
    };
    // Arrays take copies first, four at a time, then pairs take two at a time, and what is left
    // stays plain. For 11 copies that is 8 in two arrays, 2 in a pair and 1 plain.
    const std::vector<Case> cases = {
        {9, true, 2, 0, 1},   // 2 x 4 copies in arrays, copy 8 plain
        {7, false, 0, 3, 1},  // 3 pairs, copy 6 plain
        {11, true, 2, 1, 1},  // arrays take 8, a pair 2, one plain
        {3, true, 0, 1, 1},   // below the array minimum
    };
    const Polygon sq = super_box(0, 0, 10, 10);
    OTSConfig config;
    config.spacing = 2.0;
    for (const Case& c : cases) {
        std::vector<std::vector<Arrangement>> arrays(1);
        if (c.with_array) arrays[0].push_back(four_squares());
        std::vector<std::vector<PairArrangement>> pairs(1, {square_pair()});
        const SuperPartSet set = build_super_parts({sq}, {c.quantity}, {{sq}}, BBox(0, 0, 500, 500),
                                                   pairs, arrays, config, {true});
        std::size_t na = 0, np = 0;
        std::set<std::uint32_t> copies;
        for (const SuperPart& sp : set.super_parts) {
            (sp.kind == kSuperArray ? na : np) += 1;
            EXPECT_EQ(sp.members.size(), sp.kind == kSuperArray ? 4u : 2u);
            for (const SuperPartMember& m : sp.members) EXPECT_TRUE(copies.insert(m.copy).second);
        }
        EXPECT_EQ(na, c.arrays) << c.quantity;
        EXPECT_EQ(np, c.pairs) << c.quantity;
        EXPECT_EQ(set.quantities[0], c.plain) << c.quantity;
        EXPECT_EQ(set.used[0], c.quantity - c.plain);
        // The inserts above show that no copy number is used twice. Together with the member
        // counts, a highest number of used - 1 then leaves no hole: for 11 copies, ten distinct
        // numbers with 9 as the highest must be 0 to 9.
        EXPECT_EQ(*copies.rbegin(), c.quantity - c.plain - 1);  // copies 0 .. used - 1
        // Entry 0 is the base part with its remaining plain copies, and each super part adds one
        // entry of its own. The quantities run parallel to the parts, so the two lists must stay
        // equally long.
        EXPECT_EQ(set.parts.size(), 1 + set.super_parts.size());
        EXPECT_EQ(set.quantities.size(), set.parts.size());
    }
}

TEST(OtsSuperParts, ConcaveOrTooLargeOrRestrictedPartsStayPlain) {
    const Polygon L = super_l_shape(30);
    OTSConfig config;
    std::vector<std::vector<Arrangement>> arrays(1, {four_squares()});
    std::vector<std::vector<PairArrangement>> pairs(1, {square_pair()});
    // The same block and pair of squares are offered for each part tried, so only the outline, the
    // sheet or the eligibility flag can be the reason for refusing them. On the sheet 15 wide,
    // both are 22 across and there is no second rotation to turn them.
    auto none = [&](const Polygon& part, const BBox& sheet, std::vector<bool> eligible) {
        return build_super_parts({part}, {9}, {{part}}, sheet, pairs, arrays, config, eligible)
            .super_parts.empty();
    };
    EXPECT_TRUE(none(L, BBox(0, 0, 500, 500), {true}));
    EXPECT_TRUE(none(super_box(0, 0, 10, 10), BBox(0, 0, 15, 500), {true}));  // blocks do not fit
    EXPECT_TRUE(
        none(super_box(0, 0, 10, 10), BBox(0, 0, 500, 500), {false}));  // rotations restricted
    // The counterpart of the three refusals: with a convex part, enough room and free rotation the
    // same input does give super parts. Without it, the checks above would also pass if none were
    // ever built.
    EXPECT_FALSE(none(super_box(0, 0, 10, 10), BBox(0, 0, 500, 500), {true}));
}

TEST(OtsSuperParts, StripSuperPartsTakeCopiesOfEachMember) {
    const std::vector<Polygon> parts = {super_box(0, 0, 349, 100), super_box(0, 0, 349, 90)};
    OTSConfig config;
    config.strip.enabled = true;
    // Pairs and arrays are switched off so that strips alone can take copies. Two strips use two
    // copies of each part, which leaves 3 - 2 = 1 and 5 - 2 = 3 plain.
    config.pair_arrangements = false;
    config.array.enabled = false;
    const SuperPartSet set =
        build_super_parts(parts, {3, 5}, rotations_of(parts, 1), BBox(0, 0, 1500, 1000), {}, {},
                          config, {true, true});
    ASSERT_EQ(set.super_parts.size(), 2u);  // fit_count 2 and 3 copies of part 0
    for (const SuperPart& sp : set.super_parts) {
        EXPECT_EQ(sp.kind, kSuperStrip);
        EXPECT_EQ(sp.members.size(), 2u);
    }
    EXPECT_EQ(set.quantities[0], 1u);
    EXPECT_EQ(set.quantities[1], 3u);
}

// ---- the optimizer with super parts -----------------------------------------------------------

TEST(OtsSuperParts, PairSearchFindsTouchingCopiesKeepingTheGap) {
    const Polygon r = super_box(0, 0, 40, 20);
    std::vector<std::vector<Polygon>> table = {{r, r.rotated_about(r.centroid(), kPiSuper / 2)}};
    OTSConfig config;
    config.spacing = 2.0;
    const auto pairs = find_pair_arrangements(table, {4}, config, {true});
    ASSERT_EQ(pairs.size(), 1u);
    ASSERT_FALSE(pairs[0].empty());
    EXPECT_LE(pairs[0].size(), config.max_pair_arrangements);
    // Copy a stands where the table has it and only copy b is moved by the offset. Every pair kept
    // must be clear and covered by its outline, and its box may exceed that of the first, smallest
    // pair only by the tolerance factor.
    for (const PairArrangement& p : pairs[0]) {
        const Polygon a = table[0][p.rotation_a];
        const Polygon b = table[0][p.rotation_b].translated(p.offset);
        EXPECT_LT(placement::common_area(a, b), 1e-6);
        EXPECT_LT(outside_area(a, p.outline), 1e-3);
        EXPECT_LT(outside_area(b, p.outline), 1e-3);
        EXPECT_LE(p.bbox_area, pairs[0].front().bbox_area * config.pair_area_tolerance + 1e-9);
    }
    // The best pair is two short sides 2 mm apart: 82 x 20.
    EXPECT_NEAR(pairs[0].front().bbox_area, 82.0 * 20.0, 1e-6);
    EXPECT_TRUE(find_pair_arrangements(table, {1}, config, {true})[0].empty());
    EXPECT_TRUE(find_pair_arrangements(table, {4}, config, {false})[0].empty());
}

TEST(OtsSuperParts, PairingHintsChooseTheRotationPairs) {
    const Polygon r = super_box(0, 0, 40, 20);
    const std::vector<double> angles = {0.0, kPiSuper / 2, kPiSuper, 3 * kPiSuper / 2};
    // Both parts get identical shapes, so any difference between their results comes from the
    // hint, which has an entry for part 0 only.
    std::vector<std::vector<Polygon>> table(2);
    for (double a : angles) {
        table[0].push_back(r.rotated_about(r.centroid(), a));
        table[1].push_back(r.rotated_about(r.centroid(), a));
    }
    tarsk::records::OrderHint hint;
    hint.pairings.resize(1);
    tarsk::records::PairingHint h;
    h.fixed_angle = 0.0;
    h.moving_angle = kPiSuper / 2 + 0.01;  // matched to the nearest angle of the run
    hint.pairings[0].push_back(h);
    OTSConfig config;
    config.spacing = 0.0;
    // The configuration holds a pointer to the local hint, so the hint has to outlive the search
    // call.
    config.order_hint = &hint;
    const auto pairs = find_pair_arrangements(table, {4, 4}, config, {true, true}, angles);
    ASSERT_FALSE(pairs[0].empty());
    for (const PairArrangement& p : pairs[0]) {
        // 16 hinted candidates (both orders of the rotation pair) are enough: no enumeration.
        EXPECT_TRUE((p.rotation_a == 0 && p.rotation_b == 1) ||
                    (p.rotation_a == 1 && p.rotation_b == 0));
    }
    // Part 1 has no hint entry: every rotation pair is tried, and two copies side by side at
    // one rotation (40 x 40) beat any crossed pair.
    ASSERT_FALSE(pairs[1].empty());
    // A crossed pair needs at least 60 x 40 = 2400, so reaching 1600 shows that part 1 was not
    // bound to the hinted rotations.
    EXPECT_NEAR(pairs[1].front().bbox_area, 1600.0, 1e-6);
}

TEST(OtsSuperParts, MembersFollowTheirSuperPartAtAnyPose) {
    OTSConfig config;
    config.spacing = 2.0;
    config.array.enabled = false;
    // The part does not start at the origin, so an offset wrongly taken from 0,0 instead of from
    // the part's own place would show up in the positions below.
    const Polygon r = super_box(5, 5, 45, 25);
    const std::vector<double> angles = {0.0, kPiSuper / 2, kPiSuper};
    OTSOptimizer opt(config);
    opt.prepare_with_super_parts({r}, {7}, angles, super_box(0, 0, 400, 300));
    EXPECT_TRUE(OTSOptimizerAccess::super_parts(opt)
                    .empty());  // a small job keeps its parts single by default
    // Both thresholds are read when the job is prepared, so each change is followed by another
    // prepare call. The first one lifts the limit on the number of copies, and the fill limit then
    // still holds the parts back.
    opt.super_part_min_instances = 0;
    // A job with room to spare keeps its parts single too (7 x 800 of 120,000).
    opt.prepare_with_super_parts({r}, {7}, angles, super_box(0, 0, 400, 300));
    EXPECT_TRUE(OTSOptimizerAccess::super_parts(opt).empty());
    opt.super_part_min_fill = 0.0;
    opt.prepare_with_super_parts({r}, {7}, angles, super_box(0, 0, 400, 300));
    // Seven copies make three pairs and one plain copy, so the optimizer moves four instances
    // instead of seven. The pairs' members hold copies 0 to 5, which leaves number 6 for the plain
    // one.
    ASSERT_EQ(OTSOptimizerAccess::super_parts(opt).size(), 3u);
    ASSERT_EQ(OTSOptimizerAccess::instances(opt).size(), 4u);
    EXPECT_EQ(OTSOptimizerAccess::base_part_count(opt), 1u);
    // The plain copy is numbered after the pairs' members.
    std::size_t plain = 0;
    for (const OTSInstance& in : OTSOptimizerAccess::instances(opt))
        if (!in.is_super) {
            EXPECT_EQ(in.copy, 6u);
            ++plain;
        }
    EXPECT_EQ(plain, 1u);
    std::mt19937 g(3);
    std::uniform_real_distribution<double> pos(0, 300);
    for (std::size_t i = 0; i < OTSOptimizerAccess::instances(opt).size(); ++i) {
        if (!OTSOptimizerAccess::instances(opt)[i].is_super) continue;
        const SuperPart& sp = OTSOptimizerAccess::super_parts(
            opt)[static_cast<std::size_t>(OTSOptimizerAccess::instances(opt)[i].super_index)];
        EXPECT_EQ(opt.members_of(i), 2u);
        for (std::uint64_t rot = 0; rot < angles.size(); ++rot) {
            OTSState s;
            s.positions.assign(OTSOptimizerAccess::instances(opt).size(), Vec2{});
            s.rotations.assign(OTSOptimizerAccess::instances(opt).size(), 0);
            s.rotations[i] = rot;
            // Rotation 0 keeps the position at zero, because the comparison at rest below needs an
            // unmoved super part. The turned poses get random positions, which may leave the sheet
            // since only the transform is under test.
            if (rot > 0) s.positions[i] = {pos(g), pos(g)};
            std::vector<tarsk::records::Placement> out;
            opt.append_member_placements(i, s, out);
            ASSERT_EQ(out.size(), 2u);
            const Polygon whole = opt.placed_polygon(i, s);
            for (std::size_t m = 0; m < out.size(); ++m) {
                EXPECT_EQ(out[m].instance, sp.members[m].copy);
                const Polygon placed = out[m].placed_polygon(r);
                // The member is placed from the original part and the whole from the super part's
                // outline, two separate ways to the same pose. If a member were turned about its
                // own centre instead of along with its super part, it would leave the outline
                // here.
                EXPECT_LT(outside_area(placed, whole), 1e-3) << rot;
                if (rot == 0) {
                    // At rest the members stand exactly where the pair put them.
                    const Polygon at_rest =
                        OTSOptimizerAccess::shapes(opt)[0][sp.members[m].rotation]
                            .polygon.translated(sp.members[m].offset);
                    const BBox a = placed.bbox(), b = at_rest.bbox();
                    EXPECT_NEAR(a.min_x, b.min_x, 1e-9);
                    EXPECT_NEAR(a.min_y, b.min_y, 1e-9);
                    EXPECT_NEAR(a.max_x, b.max_x, 1e-9);
                    EXPECT_NEAR(a.max_y, b.max_y, 1e-9);
                }
            }
            EXPECT_LT(placement::common_area(out[0].placed_polygon(r), out[1].placed_polygon(r)),
                      1e-6);
        }
    }
}

TEST(OtsSuperParts, RunWithSuperPartsPlacesEveryCopyOnceAndSoundly) {
    OTSConfig config;
    config.seed = 5;
    config.spacing = 2.0;
    config.max_iterations = 2000;
    config.time_limit = 10.0;
    config.stagnation_limit = 300;
    config.max_ruin_cycles = 1;
    config.polish_passes = 1;
    const std::vector<Polygon> parts = {super_box(0, 0, 40, 20), super_l_shape(30)};
    const Polygon sheet = super_box(0, 0, 200, 150);
    OTSOptimizer opt(config);
    // Both limits are lifted because this job is small and fills under a third of the sheet: 9 x
    // 800 + 3 x 500 = 8700 of 30,000. The L shapes are concave and stay plain, so the rectangles
    // supply the super parts.
    opt.super_part_min_instances = 0;
    opt.super_part_min_fill = 0.0;
    const OTSResult res = opt.optimize(parts, {9, 3}, {0.0, kPiSuper / 2}, sheet);
    EXPECT_FALSE(OTSOptimizerAccess::super_parts(opt).empty());
    std::set<std::pair<std::uint32_t, std::uint32_t>> seen;
    for (const auto& p : res.layout.placements) {
        // Placements must name the caller's own parts. An index of a super part, which comes after
        // them in the list, must not reach the result, and it would also read past the end of
        // parts further down.
        ASSERT_LT(p.part_id, parts.size());
        EXPECT_LT(p.instance, p.part_id == 0 ? 9u : 3u);
        // The pair of part and copy number must be new each time. This catches a copy placed both
        // inside a super part and on its own.
        EXPECT_TRUE(seen.insert({p.part_id, p.instance}).second);
    }
    EXPECT_EQ(res.layout.placements.size(), 12u);
    EXPECT_EQ(res.dropped, 12u - res.layout.placements.size());
    std::vector<Polygon> placed;
    for (const auto& p : res.layout.placements)
        placed.push_back(p.placed_polygon(parts[p.part_id]));
    for (std::size_t i = 0; i < placed.size(); ++i) {
        EXPECT_LT(outside_area(placed[i], sheet), 1e-3);
        for (std::size_t j = i + 1; j < placed.size(); ++j)
            EXPECT_LT(placement::common_area(placed[i], placed[j]), 0.005);
    }
}

}  // namespace
}  // namespace tarsk::optimizers

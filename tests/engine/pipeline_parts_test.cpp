// Building blocks of the engine pipeline: part-in-part analysis, shape grouping, hole-stock
// filling and the compactor's search.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "finish/gap_analysis.hpp"
#include "pipeline/compaction.hpp"
#include "pipeline/gap_filling.hpp"
#include "pipeline/hole_stock.hpp"
#include "pipeline/nesting_engine.hpp"
#include "pipeline/part_in_part.hpp"
#include "pipeline/shape_grouping.hpp"
#include "support/layout_checks.hpp"
#include "tarsk/polybool.hpp"

namespace {

using layout_checks::rect;
using tarsk::Polygon;
using namespace tarsk::nestengine;
using namespace tarsk::records;

// A w x w square centred on (cx, cy) with a centred square hole of side `hole`.
Polygon frame(double w, double hole, double cx = 0.0, double cy = 0.0) {
    Polygon p = rect(cx - w / 2, cy - w / 2, cx + w / 2, cy + w / 2);
    p.add_hole({{cx - hole / 2, cy - hole / 2},
                {cx - hole / 2, cy + hole / 2},
                {cx + hole / 2, cy + hole / 2},
                {cx + hole / 2, cy - hole / 2}});
    return p;
}

Polygon centred_square(double s) { return rect(-s / 2, -s / 2, s / 2, s / 2); }

TEST(PipelinePartInPart, RingAndSquareMakeOneCentredSuperPart) {
    const std::vector<Polygon> outlines{frame(200, 150, 100, 100), rect(50, 50)};
    const PartInPartResult r = PartInPartAnalyzer(PartInPartConfig{}).build_super_parts(outlines);
    ASSERT_EQ(r.super_parts.size(), 1u);
    EXPECT_EQ(r.nested_count, 1);
    EXPECT_EQ(r.levels, 1);
    const SuperPart& sp = r.super_parts.front();
    EXPECT_EQ(sp.host, 0u);
    ASSERT_EQ(sp.nested.size(), 1u);
    EXPECT_EQ(sp.nested[0].part, 1u);
    // remainder folds the angle into -pi to pi, so a full turn counts as zero. A quarter turn
    // fails although the square looks the same, because it would move the corner that x and y
    // refer to.
    EXPECT_NEAR(std::remainder(sp.nested[0].rotation, 2 * std::numbers::pi), 0.0, 1e-9);
    // The square's origin is its corner: centred in the hole it goes to (75, 75).
    EXPECT_NEAR(sp.nested[0].x, 75.0, 1e-6);
    EXPECT_NEAR(sp.nested[0].y, 75.0, 1e-6);
    EXPECT_TRUE(sp.free_holes.empty());

    // Asks for the two steps directly: list the holes of host 0, then try outline 1 in the one
    // found. The clearance is (150 - 50) / 2 = 50 and the fill ratio about 0.11.
    PartInPartAnalyzer a(PartInPartConfig{});
    const auto holes = a.list_hole_candidates(outlines[0], 0);
    ASSERT_EQ(holes.size(), 1u);
    const auto fit = a.find_best_fit(outlines[1], 1, holes[0], 0);
    ASSERT_TRUE(fit);
    EXPECT_NEAR(fit->clearance, 50.0, 1e-6);
    EXPECT_NEAR(fit->fill_ratio, 2500.0 / 22500.0, 1e-9);
}

// The guest is small enough for both holes, and the larger one wins although its host comes second
// in the list. The frame that neither hosts nor nests gets no super part.
TEST(PipelinePartInPart, LargerHoleWinsAndNeverOwnHole) {
    // Hosts with holes of 100 and 60; the guest is a 50 square that also has a small hole.
    Polygon guest = rect(50, 50);
    guest.add_hole({{20, 20}, {20, 30}, {30, 30}, {30, 20}});
    const std::vector<Polygon> outlines{frame(70, 60), frame(110, 100), guest};
    PartInPartConfig c;
    // The guest's own hole is 10 x 10 = 100, above this limit, so size alone does not rule it out
    // and the loop at the end has something to check.
    c.min_hole_area = 50.0;
    const PartInPartResult r = PartInPartAnalyzer(c).build_super_parts(outlines);
    ASSERT_EQ(r.nested_count, 1);
    ASSERT_EQ(r.super_parts.size(), 1u);
    EXPECT_EQ(r.super_parts[0].host, 1u);
    EXPECT_EQ(r.super_parts[0].nested[0].part, 2u);
    for (const SuperPart& sp : r.super_parts) {
        for (const NestedPart& n : sp.nested) EXPECT_NE(n.part, sp.host);
    }
}

TEST(PipelinePartInPart, ClearanceLimitAndAreaRatioTable) {
    struct Case {
        double hole;
        double part;
        bool fits;
    };
    // Clearance = (hole - part) / 2: 0.4 rejected, 0.5 accepted; ratio above 0.95 rejected.
    const Case cases[] = {{100.0, 99.2, false},
                          {100.0, 99.0, false} /* ratio 0.98 */,
                          {400.0, 399.0, false},
                          {20.0, 5.0, false} /* ratio 0.0625 */,
                          {100.0, 60.0, true}};
    // 399 in 400 leaves a clearance of 0.5 but fills 159201 / 160000 = 0.995, so the ratio rejects
    // it. 60 in 100 leaves 20 and fills 0.36. 5 in 20 has clearance enough at 7.5 and fails as too
    // small, so the ratio is bounded from below as well.
    for (const Case& k : cases) {
        PartInPartConfig c;
        c.min_hole_area = 1.0;
        PartInPartAnalyzer a(c);
        const auto holes = a.list_hole_candidates(frame(k.hole + 20, k.hole), 0);
        const auto r = a.build_super_parts({frame(k.hole + 20, k.hole), centred_square(k.part)});
        EXPECT_EQ(r.nested_count == 1, k.fits) << k.hole << " / " << k.part;
    }
    // The clearance test itself at 0.4 and 0.5 mm.
    PartInPartConfig c;
    c.min_hole_area = 1.0;
    // Squares of 99.2 and 99 fill 0.984 and 0.980 of the hole. A limit of 0.95 would reject both,
    // and the clearance could not tell them apart.
    c.max_fill_ratio = 1.0;
    c.fine_rotations = 0;
    for (const auto& [gap, fits] : {std::pair{0.4, false}, std::pair{0.5, true}}) {
        PartInPartAnalyzer a(c);
        const auto holes = a.list_hole_candidates(frame(150, 100), 0);
        const auto fit = a.find_best_fit(centred_square(100 - 2 * gap), 1, holes[0], 0);
        EXPECT_EQ(fit.has_value(), fits) << gap;
    }
}

TEST(PipelineShapeGrouping, GroupTable) {
    using Inst = std::pair<std::uint32_t, Polygon>;
    const Polygon a = rect(10, 20);
    const Polygon b = rect(30, 5);
    ShapeGrouper g;
    {
        const ShapeGroups s = g.group({Inst{0, a}, Inst{0, a}, Inst{0, a}, Inst{1, b}});
        EXPECT_EQ(s.group_count, 2u);
        EXPECT_EQ(s.instance_count, 4u);
        // Looks for the group by its members, so the test does not depend on the order of the
        // groups. members holds the part id once per instance.
        std::size_t threes = 0;
        for (const ShapeGroup& grp : s.groups)
            threes += grp.members == std::vector<std::uint32_t>{0, 0, 0};
        EXPECT_EQ(threes, 1u);
    }
    {
        const ShapeGroups s = g.group({Inst{0, a}, Inst{1, a.translated({50, 50})}});
        EXPECT_EQ(s.group_count, 1u);
        EXPECT_EQ(s.group_of_part[0], s.group_of_part[1]);
    }
    {
        // Each instance gets its own group, 0 to 3. Part 0 owns 0, 1 and 2, but the table has one
        // slot per part, so the last one stays.
        const ShapeGroups s = ungrouped_shapes({Inst{0, a}, Inst{0, a}, Inst{0, a}, Inst{1, b}});
        EXPECT_EQ(s.group_count, 4u);
        EXPECT_EQ(s.group_of_part[0], 2u);  // the group of the last instance
    }
    {
        // The table is indexed by part id: its length is the largest id plus one, here 6, and ids
        // that do not occur hold kNoShapeGroup.
        const ShapeGroups s = g.group({Inst{0, a}, Inst{5, b}});
        ASSERT_EQ(s.group_of_part.size(), 6u);
        for (int i = 1; i <= 4; ++i) EXPECT_EQ(s.group_of_part[i], kNoShapeGroup);
        EXPECT_NE(s.group_of_part[0], kNoShapeGroup);
        EXPECT_NE(s.group_of_part[5], kNoShapeGroup);
    }
}

Polygon hole_polygon(double side) {
    Polygon h = rect(-side / 2, -side / 2, side / 2, side / 2);
    h.normalize_orientation();
    return h;
}

TEST(PipelineHoleStock, SquareHoleTakes95AndNot97) {
    HoleStockFiller f(HoleStockConfig{});
    const auto fit95 = f.fit_in_hole(hole_polygon(100), centred_square(95), {});
    ASSERT_TRUE(fit95);
    // Centred up to the 1 mm the clearance leaves: 95 + 2 x 2 of 100.
    EXPECT_NEAR(fit95->x, 0.0, 0.5 + 1e-6);
    EXPECT_NEAR(fit95->y, 0.0, 0.5 + 1e-6);
    EXPECT_FALSE(f.fit_in_hole(hole_polygon(100), centred_square(97), {}));
}

// A failed boolean operation returns a huge area, so it breaks the callers' limit instead of
// passing as no overlap.
double overlap(const Polygon& a, const Polygon& b) {
    auto c = tarsk::polybool::common_area(a, b);
    return c.is_ok() ? c.value() : 1e9;
}

// Sums the pieces of p that stick out of region; near zero means p is contained. Unlike a test of
// the vertices, it also notices an edge that cuts across a reflex corner.
double outside(const Polygon& p, const Polygon& region) {
    auto d = tarsk::polybool::difference(p, region);
    double s = 0.0;
    for (const Polygon& x : d.value()) s += std::abs(x.area());
    return s;
}

TEST(PipelineHoleStock, PartsInOneHoleNeverOverlapAndStayInside) {
    // A 200 x 200 hole takes several 60 x 60 squares: none overlaps another, all inside.
    HoleStockConfig c;
    HoleStockFiller f(c);
    const Polygon host = frame(240, 200);
    // One entry per part type: the copies still available, lowered by fill_host for each fit. What
    // remains and what was placed must add up to 9.
    std::vector<std::int32_t> counts{9};
    const std::vector<Polygon> parts{centred_square(60)};
    const std::vector<HolePlacement> fills = f.fill_host(host, parts, counts);
    ASSERT_GE(fills.size(), 2u);
    EXPECT_EQ(counts[0] + static_cast<std::int32_t>(fills.size()), 9);
    std::vector<Polygon> placed;
    for (const HolePlacement& h : fills) {
        // Rotation comes before translation: the part turns about its own origin, then x and y
        // carry that origin to its place. The host is centred on zero, so the result can be
        // compared with hole_polygon(200) directly.
        placed.push_back(parts[0].rotated(h.rotation).translated({h.x, h.y}));
    }
    for (std::size_t i = 0; i < placed.size(); ++i) {
        EXPECT_LE(outside(placed[i], hole_polygon(200)), 1e-6);
        for (std::size_t j = i + 1; j < placed.size(); ++j) {
            EXPECT_LE(overlap(placed[i], placed[j]), 1e-6) << i << " " << j;
        }
    }
}

// The arms are 40 wide and meet at the reflex corner (40, 40). A 30 square with 1 mm clearance on
// both sides needs 32, so it must find a place. For the diamond, finding none is a correct answer
// too.
TEST(PipelineHoleStock, ConcaveHoleIsNeverCrossed) {
    // An L-shaped hole whose reflex corner a long bar would cut with all vertices inside.
    Polygon hole({{0, 0}, {200, 0}, {200, 40}, {40, 40}, {40, 200}, {0, 200}});
    HoleStockConfig c;
    c.clearance = 1.0;
    HoleStockFiller f(c);
    const Polygon bar = rect(-15, -15, 15, 15);
    const auto fit = f.fit_in_hole(hole, bar, {});
    ASSERT_TRUE(fit);
    const Polygon placed = bar.rotated(fit->rotation).translated({fit->x, fit->y});
    EXPECT_LE(outside(placed, hole), 1e-6);
    // A diamond whose vertices can all sit inside while an edge crosses the reflex corner.
    const Polygon diamond({{-60, 0}, {0, -60}, {60, 0}, {0, 60}});
    if (const auto d = f.fit_in_hole(hole, diamond, {})) {
        EXPECT_LE(outside(diamond.rotated(d->rotation).translated({d->x, d->y}), hole), 1e-6);
    }
}

// A stop seen at any point of a fill ends it with the fits made so far: they are the first fits
// of the same fill run to the end (whole and checked), the counts drop by exactly their number,
// and a stopped trial gives no position even where one exists.
TEST(PipelineHoleStock, StopEndsTheFillWithTheFitsMadeSoFar) {
    HoleStockFiller f(HoleStockConfig{});
    const Polygon host = frame(240, 200);
    const std::vector<Polygon> parts{centred_square(60), centred_square(35)};
    std::vector<std::int32_t> full_counts{6, 6};
    const std::vector<HolePlacement> full = f.fill_host(host, parts, full_counts);
    ASSERT_GE(full.size(), 3u);
    // stop answers true from poll number fire_at onwards, so the small values end the fill at
    // different depths. 1 << 30 stands for no stop at all, and that round must give the full
    // result.
    for (int fire_at : {1, 2, 7, 40, 200, 1 << 30}) {
        int polls = 0;
        const std::function<bool()> stop = [&] { return ++polls >= fire_at; };
        std::vector<std::int32_t> counts{6, 6};
        const std::vector<HolePlacement> fills = f.fill_host(host, parts, counts, stop);
        // Has to end the test, since the loop below reads full[k] for each fit.
        ASSERT_LE(fills.size(), full.size()) << fire_at;
        std::int32_t taken = 0;
        for (std::size_t k = 0; k < fills.size(); ++k) {
            EXPECT_EQ(fills[k].part, full[k].part) << fire_at;
            EXPECT_DOUBLE_EQ(fills[k].x, full[k].x) << fire_at;
            EXPECT_DOUBLE_EQ(fills[k].y, full[k].y) << fire_at;
            EXPECT_DOUBLE_EQ(fills[k].rotation, full[k].rotation) << fire_at;
        }
        for (std::size_t p = 0; p < counts.size(); ++p) taken += 6 - counts[p];
        EXPECT_EQ(taken, static_cast<std::int32_t>(fills.size())) << fire_at;
        if (fire_at == 1 << 30) {
            EXPECT_EQ(fills.size(), full.size());
        }
    }
    EXPECT_TRUE(f.fit_in_hole(hole_polygon(100), centred_square(60), {}));
    EXPECT_FALSE(f.fit_in_hole(hole_polygon(100), centred_square(60), {}, [] { return true; }));
}

TEST(PipelineCompactor, FakeFitFunctions) {
    const std::function<bool()> never_stop = [] { return false; };
    {
        // No size fits, so the sheet keeps its 1000 x 500 and the layout passed in comes back as
        // the best one, recognised by its unplaced part 7.
        Compactor c(CompactorOptions{});
        NestingSolution current;
        current.unplaced = {7};
        int calls = 0;
        const auto r = c.compact(
            1000, 500, 100000,
            [&](double, double) {
                ++calls;
                return std::pair{false, NestingSolution{}};
            },
            never_stop, &current);
        EXPECT_FALSE(r.improved);
        EXPECT_DOUBLE_EQ(r.width, 1000);
        EXPECT_DOUBLE_EQ(r.height, 500);
        EXPECT_EQ(c.best_layout().unplaced, current.unplaced);
    }
    {
        // Each size asked for fits, and the parts need just a fifth of the sheet, so it must
        // shrink. The limit on calls shows that the search ends even if it is never refused.
        Compactor c(CompactorOptions{});
        int calls = 0;
        const auto r = c.compact(
            1000, 500, 100000,
            [&](double, double) {
                ++calls;
                return std::pair{true, NestingSolution{}};
            },
            never_stop, nullptr);
        EXPECT_LE(calls, 82);
        EXPECT_LT(r.area_ratio, 0.999);
        EXPECT_TRUE(r.improved);
    }
    {
        // 3000 x 1500 with the parts' area 4 500 000: phase 1 asks nothing (lo >= hi); in
        // phase 2 ratio 0.5 (1500 x 3000) is skipped, ratio 1.0 (2121.3 square) is tried.
        Compactor c(CompactorOptions{});
        // The sizes tried in phase 2 keep the area: ratio r gives a width of sqrt(4500000 x r) and
        // a height of 4500000 / width, so 0.5 means 1500 x 3000 and 1.0 means 2121.3 on both
        // sides.
        std::vector<std::pair<double, double>> asked;
        c.compact(
            3000, 1500, 4'500'000,
            [&](double w, double h) {
                asked.emplace_back(w, h);
                return std::pair{false, NestingSolution{}};
            },
            never_stop, nullptr);
        bool square = false;
        for (const auto& [w, h] : asked) {
            EXPECT_FALSE(std::abs(w - 1500) < 1 && std::abs(h - 3000) < 1);
            square |= std::abs(w - 2121.3) < 0.1 && std::abs(h - 2121.3) < 0.1;
        }
        EXPECT_TRUE(square);
    }
}

}  // namespace

namespace {

// A span is given as line, start and end. The longer one is second in the list, so a filler that
// kept the first arrival would return 98 as max_x and fail.
TEST(PipelineGapFilling, DeduplicationKeepsTheLargerRectangle) {
    SheetGaps g;
    // Two row spans on neighbouring lines: bands of equal height, centres 1 mm apart; the
    // longer one stays.
    g.largest_horizontal = {{51.0, 2.0, 98.0}, {50.0, 0.0, 100.0}};
    const std::vector<tarsk::BBox> r = GapFiller(GapFillerConfig{}).gap_rectangles(g);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_DOUBLE_EQ(r[0].max_x, 100.0);
}

// The big part covers the sheet up to y = 60 and one small part lies on top of it at the left, in
// a free strip 40 high. The missing copy, turned by its grain, is 10 wide and 30 high and still
// fits there.
TEST(PipelineGapFilling, FillerLandsClearWithItsGrainAndAFreshCopyNumber) {
    NestingProblem problem;
    problem.parts.push_back(layout_checks::part(0, rect(100, 60), 1));
    problem.parts.push_back(layout_checks::part(1, rect(30, 10), 2));
    problem.sheets.push_back(layout_checks::sheet(0, 100, 100));
    NestingSolution s;
    s.sheets.resize(1);
    s.sheets[0].placements.push_back(Placement{0, 0, {0, 0}, 0.0, false, 0});
    s.sheets[0].placements.push_back(Placement{1, 0, {0, 60}, 0.0, false, 0});
    s.unplaced = {1};
    std::vector<Polygon> parts{problem.parts[0].shape, problem.parts[1].shape};
    s.sheet_gaps.push_back(GapAnalyzer(GapAnalyzerConfig{})
                               .analyze_sheet(s.sheets[0], parts, problem.sheets[0].boundary));
    GapFillerConfig config;
    config.max_area_fraction = 0.5;
    const double grain = std::numbers::pi / 2;
    // The callback gives the angles permitted for a part. It offers the quarter turn alone, so a
    // filler laid at 0 would break the grain, though 30 x 10 has room that way too.
    const GapFillResult r = GapFiller(config).fill_gaps(
        s, parts, problem.sheets, [&](std::uint32_t) { return std::vector<double>{grain}; });
    ASSERT_EQ(r.placed, 1);
    EXPECT_TRUE(s.unplaced.empty());
    ASSERT_EQ(s.sheets[0].placements.size(), 3u);
    EXPECT_DOUBLE_EQ(s.sheets[0].placements[2].rotation, grain);
    EXPECT_GT(r.utilization_after, r.utilization_before);
    // Numbers the copies of a part anew: the old copy has 0 and the filler 1. It runs before the
    // accounting check, so that no two copies share a number there.
    renumber_copies(s);
    EXPECT_EQ(s.sheets[0].placements[1].instance, 0u);
    EXPECT_EQ(s.sheets[0].placements[2].instance, 1u);
    layout_checks::expect_inside_sheets(s, problem);
    layout_checks::expect_accounted(s, problem);
    EXPECT_FALSE(layout_checks::has_errors(layout_checks::validate_geometry(s, problem)));
}

}  // namespace

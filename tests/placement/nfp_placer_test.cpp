// The NFP-guided greedy placer and the order decoder: every layout they return is checked by
// an exact, independent reading (pairwise common area, area outside the sheet).
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <future>
#include <vector>

#include "tarsk/placement/blf_placer.hpp"
#include "tarsk/placement/nfp_greedy_placer.hpp"
#include "tarsk/polybool.hpp"

using namespace tarsk;
using namespace tarsk::placement;

namespace {

Polygon box(double x0, double y0, double x1, double y1) {
    return Polygon({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
}

Polygon ell(double w, double h, double t) {
    return Polygon({{0, 0}, {w, 0}, {w, t}, {t, t}, {t, h}, {0, h}});
}

// Common area measured on a grid local to the pair, as the validator does: a global grid
// turns long slanted contacts into rounding slivers.
double common(const Polygon& a, const Polygon& b) { return placement::common_area(a, b); }

struct Job {
    std::vector<Polygon> parts;
    std::vector<InstanceRef> instances;
    std::vector<std::uint32_t> order;
    std::vector<std::uint64_t> rotations;
};

Job job_of(const std::vector<std::pair<Polygon, int>>& kinds) {
    Job j;
    for (const auto& [shape, count] : kinds) {
        const auto p = static_cast<std::uint32_t>(j.parts.size());
        j.parts.push_back(shape);
        for (int c = 0; c < count; ++c) {
            j.order.push_back(static_cast<std::uint32_t>(j.instances.size()));
            j.instances.push_back({p, static_cast<std::uint32_t>(c)});
        }
    }
    j.rotations.assign(j.instances.size(), 0);
    return j;
}

// Placed outlines of a result, and the exact checks: inside the sheet, no overlap beyond the
// validation tolerance with each other or with the obstacles, spacing kept.
std::vector<Polygon> check_layout(const GreedyPlacementResult& r, const std::vector<Polygon>& parts,
                                  const Polygon& sheet, const std::vector<Polygon>& obstacles = {},
                                  const std::vector<Polygon>* full = nullptr) {
    std::vector<Polygon> placed;
    for (const auto& pl : r.placements) {
        const Polygon& src = full != nullptr ? (*full)[pl.part_id] : parts[pl.part_id];
        placed.push_back(pl.placed_polygon(src));
    }
    for (std::size_t i = 0; i < placed.size(); ++i) {
        auto out = polybool::difference(placed[i], sheet);
        EXPECT_TRUE(out);
        double outside = 0.0;
        if (out) {
            for (const Polygon& p : out.value()) outside += std::fabs(p.area());
        }
        EXPECT_LE(outside, 1e-6) << "placement " << i << " leaves the sheet";
        for (std::size_t j = 0; j < i; ++j) {
            EXPECT_LE(common(placed[i], placed[j]), 0.01) << i << " overlaps " << j;
        }
        for (const Polygon& o : obstacles) EXPECT_LE(common(placed[i], o), 0.01) << i;
    }
    EXPECT_EQ(r.placed_count, r.placements.size());
    return placed;
}

NFPGreedyOptions no_spacing() {
    NFPGreedyOptions o;
    o.spacing = 0.0;
    return o;
}

}  // namespace

TEST(NfpGreedyPlacerTest, TwentyRectanglesFillTheirRowsExactly) {
    Job j = job_of({{box(0, 0, 100, 50), 20}});
    const Polygon sheet = box(0, 0, 1000, 500);
    NFPGreedyOptions o = no_spacing();
    o.try_all_rotations = false;
    const auto r = nfp_greedy_place(j.parts, j.instances, {}, j.order, j.rotations, {0.0}, sheet,
                                    nullptr, o, {}, nullptr);
    EXPECT_EQ(r.placed_count, 20u);
    EXPECT_NEAR(r.placed_area, 20 * 5000.0, 1e-6);
    check_layout(r, j.parts, sheet);
}

TEST(NfpGreedyPlacerTest, SpacingIsKeptBetweenPartsAndFromTheEdge) {
    // 100 slots of 100 x 50 with 2 mm spacing hold 96 parts of 98 x 48 only when every slot
    // is used: parts 2 apart, 1 from the edge.
    Job j = job_of({{box(0, 0, 98, 48), 24}});
    const Polygon sheet = box(0, 0, 1000, 500);
    NFPGreedyOptions o;
    o.spacing = 2.0;
    o.try_all_rotations = false;
    const auto r = nfp_greedy_place(j.parts, j.instances, {}, j.order, j.rotations, {0.0}, sheet,
                                    nullptr, o, {}, nullptr);
    EXPECT_EQ(r.placed_count, 24u);
    const auto placed = check_layout(r, j.parts, sheet);
    for (std::size_t a = 0; a < placed.size(); ++a) {
        const BBox ba = placed[a].bbox();
        EXPECT_GE(ba.min_x, 1.0 - 1e-3);
        EXPECT_GE(ba.min_y, 1.0 - 1e-3);
        for (std::size_t b = 0; b < a; ++b) {
            const BBox bb = placed[b].bbox();
            const double gap = std::max(std::max(bb.min_x - ba.max_x, ba.min_x - bb.max_x),
                                        std::max(bb.min_y - ba.max_y, ba.min_y - bb.max_y));
            EXPECT_GE(gap, 2.0 - 1e-2) << a << " and " << b;
        }
    }
}

TEST(NfpGreedyPlacerTest, LShapesPlaceAtLeastAsManyAsBottomLeft) {
    Job j = job_of({{ell(100, 80, 30), 12}});
    const Polygon sheet = box(0, 0, 300, 300);
    const std::vector<double> angles{0.0};
    const auto r = nfp_greedy_place(j.parts, j.instances, {}, j.order, j.rotations, angles, sheet,
                                    nullptr, no_spacing(), {}, nullptr);
    check_layout(r, j.parts, sheet);
    BLFPlacer blf;
    const std::vector<std::vector<Polygon>> table{{j.parts[0]}};
    blf.configure(j.parts, j.instances, table, sheet.bbox(), BLFPlacerConfig{}, nullptr);
    const auto b = blf.place_order(j.order, j.rotations, angles);
    EXPECT_GE(r.placed_count, b.placed_count);
    EXPECT_GE(r.placed_count, 6u);
}

TEST(NfpGreedyPlacerTest, SmallTurnsNeverLeaveTheSheet) {
    // 1000 x 10 strips on a 1000 x 500 sheet: at 0 degrees they fill the width exactly, at 5
    // degrees they need a narrower, taller region; a cache entry shared by both angles would
    // push them off the sheet.
    Job j = job_of({{box(0, 0, 1000, 10), 6}});
    const Polygon sheet = box(0, 0, 1000, 500);
    const std::vector<double> angles{0.0, 5 * M_PI / 180.0};
    for (bool all : {true, false}) {
        NFPGreedyOptions o = no_spacing();
        o.try_all_rotations = all;
        std::vector<std::uint64_t> rot(j.instances.size(), all ? 0 : 1);
        const auto r = nfp_greedy_place(j.parts, j.instances, {}, j.order, rot, angles, sheet,
                                        nullptr, o, {}, nullptr);
        check_layout(r, j.parts, sheet);
        EXPECT_EQ(r.placed_count, 6u);
    }
}

TEST(NfpGreedyPlacerTest, EmptyAngleListMeansZeroAndStopInsideRotationsStillPlaces) {
    Job j = job_of({{box(0, 0, 40, 20), 4}});
    const Polygon sheet = box(0, 0, 200, 200);
    const auto r0 = nfp_greedy_place(j.parts, j.instances, {}, j.order, j.rotations, {}, sheet,
                                     nullptr, no_spacing(), {}, nullptr);
    EXPECT_EQ(r0.placed_count, 4u);

    // Asked before instance 0 (false), then before its second rotation (true): instance 0 is
    // placed at the first rotation tried (0, axis-aligned first), nothing after it.
    int calls = 0;
    const auto r = nfp_greedy_place(
        j.parts, j.instances, {}, j.order, j.rotations, {0.0, M_PI / 4, M_PI / 2}, sheet, nullptr,
        no_spacing(), [&calls] { return ++calls >= 2; }, nullptr);
    ASSERT_EQ(r.placed_count, 1u);
    EXPECT_EQ(r.placements[0].rotation, 0.0);
}

// Axis-aligned angles come first (0, pi/2, then pi/4): a 250 x 5 strip fits the 200 x 200
// sheet only diagonally, so a stop asked before the third angle leaves it out, while the whole
// list places it at pi/4.
TEST(NfpGreedyPlacerTest, AxisAlignedAnglesAreTriedBeforeTheOthers) {
    Job j = job_of({{box(0, 0, 250, 5), 1}});
    const Polygon sheet = box(0, 0, 200, 200);
    const std::vector<double> angles{0.0, M_PI / 4, M_PI / 2};
    const auto all = nfp_greedy_place(j.parts, j.instances, {}, j.order, j.rotations, angles, sheet,
                                      nullptr, no_spacing(), {}, nullptr);
    ASSERT_EQ(all.placed_count, 1u);
    EXPECT_NEAR(all.placements[0].rotation, M_PI / 4, 1e-12);
    check_layout(all, j.parts, sheet);
    int calls = 0;
    const auto cut = nfp_greedy_place(
        j.parts, j.instances, {}, j.order, j.rotations, angles, sheet, nullptr, no_spacing(),
        [&calls] { return ++calls >= 3; }, nullptr);
    EXPECT_EQ(cut.placed_count, 0u);
}

// The position search asks the stop between the no-fit polygons of placed parts (a cold one
// of long outlines can take milliseconds): asked before instance 0 (false), before instance 1
// (false), then inside instance 1's search beside instance 0 (true): instance 1 is left out and
// the pass ends at its next question.
TEST(NfpGreedyPlacerTest, StopInsideASearchAmongPlacedPartsLeavesThatInstanceOut) {
    Job j = job_of({{box(0, 0, 40, 20), 4}});
    const Polygon sheet = box(0, 0, 200, 200);
    int calls = 0;
    const auto r = nfp_greedy_place(
        j.parts, j.instances, {}, j.order, j.rotations, {0.0}, sheet, nullptr, no_spacing(),
        [&calls] { return ++calls >= 3; }, nullptr);
    EXPECT_EQ(calls, 4);
    ASSERT_EQ(r.placed_count, 1u);
    check_layout(r, j.parts, sheet);
}

TEST(NfpGreedyPlacerTest, ObstaclesShapedSheetsAndHolesAreAvoided) {
    Job j = job_of({{box(0, 0, 60, 40), 10}, {ell(50, 50, 20), 4}});
    // Sheet with a notch and a hole; a locked part as obstacle.
    Polygon sheet({{0, 0}, {400, 0}, {400, 300}, {200, 300}, {200, 200}, {0, 200}});
    sheet.add_hole({{250, 100}, {250, 150}, {300, 150}, {300, 100}});
    const std::vector<Polygon> obstacles{box(0, 0, 90, 90)};
    const auto r = nfp_greedy_place(j.parts, j.instances, {}, j.order, j.rotations, {0.0, M_PI / 2},
                                    sheet, &obstacles, no_spacing(), {}, nullptr);
    EXPECT_GE(r.placed_count, 10u);
    check_layout(r, j.parts, sheet, obstacles);
}

TEST(NfpGreedyPlacerTest, HoleFillingPutsAPartInARingClearOfTheMaterial) {
    Polygon ring = box(0, 0, 200, 200);
    ring.add_hole({{25, 25}, {25, 175}, {175, 175}, {175, 25}});
    const std::vector<Polygon> full{ring, box(0, 0, 50, 50)};
    Job j = job_of({{box(0, 0, 200, 200), 1}, {box(0, 0, 50, 50), 1}});
    const Polygon sheet = box(0, 0, 210, 210);
    NFPGreedyOptions o = no_spacing();
    o.fill_holes = true;
    const auto r = nfp_greedy_place(j.parts, j.instances, {}, j.order, j.rotations, {0.0}, sheet,
                                    nullptr, o, {}, &full);
    ASSERT_EQ(r.placed_count, 2u);
    check_layout(r, full, sheet, {}, &full);
    const Polygon inner = r.placements[1].placed_polygon(full[1]);
    const Polygon host = r.placements[0].placed_polygon(full[0]);
    EXPECT_LE(common(inner, host), 1e-6);
}

TEST(NfpGreedyPlacerTest, PartsInHolesLeaveTheFreeAreaForTheRest) {
    // The ring's outline covers most of the sheet, but its 150 x 150 window is open: all nine
    // plates fit there, the first by hole filling, the others by the pass itself.
    Polygon ring = box(0, 0, 200, 200);
    ring.add_hole({{25, 25}, {25, 175}, {175, 175}, {175, 25}});
    const std::vector<Polygon> full{ring, box(0, 0, 40, 40)};
    Job j = job_of({{box(0, 0, 200, 200), 1}, {box(0, 0, 40, 40), 9}});
    const Polygon sheet = box(0, 0, 210, 210);
    NFPGreedyOptions o = no_spacing();
    o.fill_holes = true;
    const auto r = nfp_greedy_place(j.parts, j.instances, {}, j.order, j.rotations, {0.0}, sheet,
                                    nullptr, o, {}, &full);
    EXPECT_EQ(r.placed_count, 10u);
    check_layout(r, full, sheet, {}, &full);
}

TEST(NfpGreedyPlacerTest, HoleFillingTurnsAPartOnlyByItsOwnAngles) {
    // The 40 x 160 plate fits the ring's 170 x 100 window only turned a quarter; there is no
    // room for it beside the ring. A plate held to angle 0 (its own angle list, or the pass
    // keeping each instance at its chosen rotation) stays out of the hole.
    Polygon ring = box(0, 0, 200, 200);
    ring.add_hole({{15, 50}, {15, 150}, {185, 150}, {185, 50}});
    const std::vector<Polygon> full{ring, box(0, 0, 40, 160)};
    const Job j = job_of({{box(0, 0, 200, 200), 1}, {box(0, 0, 40, 160), 1}});
    const Polygon sheet = box(0, 0, 210, 210);
    const std::vector<double> angles{0.0, M_PI / 2};
    struct Case {
        const char* name;
        bool all_rotations;
        std::vector<std::vector<std::uint64_t>> rows;
        std::size_t placed;
    };
    const Case cases[] = {
        {"free plate", true, {}, 2},
        {"plate held to angle 0", true, {{}, {0}}, 1},
        {"chosen rotations only", false, {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NFPGreedyOptions o = no_spacing();
        o.fill_holes = true;
        o.try_all_rotations = c.all_rotations;
        const auto r =
            nfp_greedy_place(j.parts, j.instances, {}, j.order, j.rotations, angles, sheet, nullptr,
                             o, {}, &full, c.rows.empty() ? nullptr : &c.rows);
        EXPECT_EQ(r.placed_count, c.placed);
        for (const auto& pl : r.placements) {
            if (pl.part_id == 1) {
                EXPECT_DOUBLE_EQ(pl.rotation, M_PI / 2);
            }
        }
        check_layout(r, full, sheet, {}, &full);
    }
}

TEST(NfpGreedyPlacerTest, ConcurrentPassesOnTheGlobalCacheMatchASerialPass) {
    Job j = job_of({{ell(70, 50, 20), 3}, {box(0, 0, 45, 30), 4}, {box(0, 0, 25, 25), 4}});
    const Polygon sheet = box(0, 0, 200, 150);
    const std::vector<double> angles{0.0, M_PI / 2};
    const NFPGreedyOptions o = no_spacing();
    const auto serial = nfp_greedy_place(j.parts, j.instances, {}, j.order, j.rotations, angles,
                                         sheet, nullptr, o, {}, nullptr);
    check_layout(serial, j.parts, sheet);
    std::vector<std::future<GreedyPlacementResult>> runs;
    for (int t = 0; t < 8; ++t) {
        runs.push_back(std::async(std::launch::async, [&] {
            return nfp_greedy_place(j.parts, j.instances, {}, j.order, j.rotations, angles, sheet,
                                    nullptr, o, {}, nullptr);
        }));
    }
    for (auto& f : runs) EXPECT_EQ(f.get().placements, serial.placements);
}

TEST(NfpDecoderTest, FirstPartGoesBottomLeftAndMixedOrdersStayValid) {
    Job j = job_of({{box(0, 0, 80, 40), 6}, {ell(60, 60, 20), 6}, {box(0, 0, 30, 30), 8}});
    const Polygon sheet = box(10, 20, 410, 320);
    std::vector<double> angles{0.0, M_PI / 2};
    NFPDecodeInputs in;
    in.parts = &j.parts;
    in.instances = &j.instances;
    in.angles = &angles;
    in.sheet = &sheet;
    const std::vector<Polygon> obstacles{box(200, 20, 240, 120)};
    for (std::uint32_t mode : {0u, 2u}) {
        in.obstacles = nullptr;
        in.fitness_mode = mode;
        std::vector<std::uint64_t> rot(j.instances.size());
        for (std::size_t i = 0; i < rot.size(); ++i) rot[i] = i % 2;
        const auto r = nfp_decode_order(in, j.order, rot);
        ASSERT_FALSE(r.placements.empty());
        const auto placed = check_layout(r, j.parts, sheet);
        EXPECT_NEAR(placed[0].bbox().min_x, 10.0, 1e-6);
        EXPECT_NEAR(placed[0].bbox().min_y, 20.0, 1e-6);
        EXPECT_EQ(r.placed_count, j.instances.size());
        // With a locked obstacle in the corner region nothing touches it.
        in.obstacles = &obstacles;
        const auto o = nfp_decode_order(in, j.order, rot);
        check_layout(o, j.parts, sheet, obstacles);
        EXPECT_EQ(o.placed_count, j.instances.size());
    }
    // Past the deadline nothing is placed.
    in.deadline = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    EXPECT_TRUE(nfp_decode_order(in, j.order, j.rotations).placements.empty());
}

TEST(NfpGreedyPlacerTest, PartRotationListsRestrictTheAnglesTried) {
    Job j = job_of({{box(0, 0, 80, 20), 3}, {box(0, 0, 30, 10), 3}});
    const Polygon sheet = box(0, 0, 200, 200);
    const std::vector<double> angles{0.0, M_PI / 2, M_PI};
    const std::vector<std::vector<std::uint64_t>> allowed{{1}, {}};
    const auto r = nfp_greedy_place(j.parts, j.instances, {}, j.order, j.rotations, angles, sheet,
                                    nullptr, no_spacing(), {}, nullptr, &allowed);
    EXPECT_EQ(r.placed_count, 6u);
    for (const auto& pl : r.placements) {
        if (pl.part_id == 0) {
            EXPECT_DOUBLE_EQ(pl.rotation, M_PI / 2);
        }
    }
    check_layout(r, j.parts, sheet);
}

TEST(NfpCompassRefineTest, SlidesDownhillInsideTheRegionOnly) {
    NFPGreedyOptions o;
    o.refine_initial_step = 5.0;
    o.refine_min_step = 0.1;
    o.refine_max_iterations = 20;
    auto inside = [](Vec2 q) { return q.x >= 0.0 && q.y >= 0.0 && q.x <= 100.0 && q.y <= 100.0; };
    auto score = [](Vec2 q) { return q.x + 2.0 * q.y; };
    const Vec2 r = compass_refine({50, 50}, 150.0, inside, score, o);
    EXPECT_TRUE(inside(r));
    EXPECT_LT(r.x, 1.0);
    EXPECT_LT(r.y, 1.0);
    // Already at the best point, or on a flat score: it stays (equal scores never move it).
    const Vec2 corner = compass_refine({0, 0}, 0.0, inside, score, o);
    EXPECT_EQ(corner.x, 0.0);
    EXPECT_EQ(corner.y, 0.0);
    const Vec2 flat = compass_refine(
        {30, 40}, 1.0, inside, [](Vec2) { return 1.0; }, o);
    EXPECT_EQ(flat.x, 30.0);
    EXPECT_EQ(flat.y, 40.0);
    // No moves allowed: the start comes back.
    o.refine_max_iterations = 0;
    const Vec2 still = compass_refine({50, 50}, 150.0, inside, score, o);
    EXPECT_EQ(still.x, 50.0);
}

TEST(NfpCompassRefineTest, RefinedGreedyPlacementsStayExact) {
    Job j = job_of({{ell(100, 80, 30), 8}, {box(0, 0, 40, 25), 8}});
    const Polygon sheet = box(0, 0, 300, 300);
    NFPGreedyOptions o = no_spacing();
    o.refine = true;
    const auto r = nfp_greedy_place(j.parts, j.instances, {}, j.order, j.rotations, {0.0, M_PI / 2},
                                    sheet, nullptr, o, {}, nullptr);
    EXPECT_GE(r.placed_count, 12u);
    check_layout(r, j.parts, sheet);
}

// A U-shaped sheet whose base is too low for the part: the inner-fit region comes in two
// pieces, one per arm, and the greedy placer and the order decoder both fill both arms (two
// parts each); a region cut down to its largest piece leaves one arm empty.
TEST(NfpGreedyPlacerTest, RegionsInSeveralPiecesFillEveryPiece) {
    const Polygon u(
        {{0, 0}, {400, 0}, {400, 300}, {320, 300}, {320, 80}, {80, 80}, {80, 300}, {0, 300}});
    Job j = job_of({{box(0, 0, 60, 120), 4}});
    NFPGreedyOptions o = no_spacing();
    o.try_all_rotations = false;
    const auto g = nfp_greedy_place(j.parts, j.instances, {}, j.order, j.rotations, {0.0}, u,
                                    nullptr, o, {}, nullptr);
    std::vector<double> angles{0.0};
    NFPDecodeInputs in;
    in.parts = &j.parts;
    in.instances = &j.instances;
    in.angles = &angles;
    in.sheet = &u;
    const auto d = nfp_decode_order(in, j.order, j.rotations);
    for (const auto* r : {&g, &d}) {
        EXPECT_EQ(r->placed_count, 4u);
        const auto placed = check_layout(*r, j.parts, u);
        int right = 0;
        for (const Polygon& p : placed) right += p.bbox().min_x >= 320.0 - 1e-6 ? 1 : 0;
        EXPECT_EQ(right, 2);
    }
}

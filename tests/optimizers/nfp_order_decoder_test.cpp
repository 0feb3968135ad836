// The NFP order decoder on its own: exact validity of every position, the bottom-left start,
// the choice among rotations by used length, fixed obstacles and shaped sheets, and a decoder
// kept across decodes giving the same layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "support/layout_checks.hpp"
#include "tarsk/optimizers/genetic.hpp"
#include "tarsk/optimizers/nfp_decoder.hpp"
#include "tarsk/optimizers/simulated_annealing.hpp"
#include "tarsk/placement/layout.hpp"
#include "tarsk/polybool.hpp"

using namespace tarsk;
using namespace tarsk::placement;
using namespace tarsk::optimizers;
using tarsk::optimizers::testing::rect;

namespace {

constexpr double kHalfPi = 1.5707963267948966;

// Every placed outline inside `sheet` (exact difference at most 1e-6 mm^2), clear of the others
// and of `obstacles` by the collision rule.
std::string fault(const std::vector<tarsk::records::Placement>& placements,
                  const std::vector<Polygon>& parts, const Polygon& sheet,
                  const std::vector<Polygon>& obstacles = {}) {
    std::vector<Polygon> placed;
    for (const auto& pl : placements) {
        if (pl.part_id >= parts.size()) return "bad part index";
        placed.push_back(pl.placed_polygon(parts[pl.part_id]));
    }
    for (std::size_t i = 0; i < placed.size(); ++i) {
        auto out = polybool::difference(placed[i], sheet);
        if (!out) return "difference failed";
        double outside = 0.0;
        for (const Polygon& p : out.value()) outside += std::fabs(p.area());
        if (outside > 1e-6) return "placement " + std::to_string(i) + " leaves the sheet";
        for (std::size_t j = 0; j < i; ++j) {
            if (polygons_collide(placed[i], placed[j])) {
                return "placements " + std::to_string(j) + " and " + std::to_string(i) + " overlap";
            }
        }
        for (const Polygon& o : obstacles) {
            if (polygons_collide(placed[i], o))
                return "placement " + std::to_string(i) + " on an obstacle";
        }
    }
    return {};
}

struct Job {
    std::vector<Polygon> parts;
    std::vector<std::uint32_t> quantities;
    std::vector<double> angles{0.0};
    Polygon sheet;
    std::vector<Polygon> obstacles;
    double spacing = 0.0;
    bool all_rotations = true;

    std::vector<InstanceRef> instances() const {
        return build_instance_list(parts.size(), quantities);
    }
};

GreedyPlacementResult decode_in_order(const Job& job, std::vector<std::uint64_t> rotations = {}) {
    const std::vector<InstanceRef> inst = job.instances();
    std::vector<std::uint32_t> order(inst.size());
    std::iota(order.begin(), order.end(), 0u);
    if (rotations.empty()) rotations.assign(inst.size(), 0);
    NfpDecoderSetup s;
    s.parts = &job.parts;
    s.instances = &inst;
    s.angles = &job.angles;
    s.sheet = &job.sheet;
    s.obstacles = job.obstacles.empty() ? nullptr : &job.obstacles;
    s.spacing = job.spacing;
    s.all_rotations = job.all_rotations;
    NfpDecoder decoder(s);
    return decoder.decode(order, rotations);
}

Polygon l_shape(double a, double t) {
    return Polygon({{0, 0}, {a, 0}, {a, t}, {t, t}, {t, a}, {0, a}});
}

}  // namespace

TEST(NfpOrderDecoder, LayoutsAreExactlyValid) {
    struct Case {
        const char* name;
        Job job;
        std::size_t expect_placed;
    };
    std::vector<Case> cases;
    {
        Job j;  // 20 slots of 100 x 50, exactly
        j.parts = {rect(0, 0, 100, 50)};
        j.quantities = {20};
        j.sheet = rect(0, 0, 1000, 500);
        cases.push_back({"rectangles fill the sheet", j, 20});
    }
    {
        Job j;  // L-shapes, both rotations, with spacing
        j.parts = {l_shape(80, 25)};
        j.quantities = {12};
        j.angles = {0.0, kHalfPi, 2 * kHalfPi, 3 * kHalfPi};
        j.sheet = rect(0, 0, 300, 300);
        j.spacing = 2.0;
        cases.push_back({"L-shapes with spacing", j, 12});
    }
    {
        Job j;  // a sheet not at the origin, mixed shapes
        j.parts = {rect(0, 0, 60, 30), l_shape(50, 15), Polygon({{0, 0}, {40, 0}, {20, 30}})};
        j.quantities = {5, 5, 5};
        j.angles = {0.0, kHalfPi};
        j.sheet = rect(-500, 250, 300, 200);
        cases.push_back({"sheet away from the origin", j, 15});
    }
    {
        Job j;  // an L-shaped sheet: nothing may use the cut-out corner
        j.parts = {rect(0, 0, 50, 50)};
        j.quantities = {12};
        j.sheet = Polygon({{0, 0}, {400, 0}, {400, 100}, {100, 100}, {100, 400}, {0, 400}});
        cases.push_back({"shaped sheet", j, 12});
    }
    {
        Job j;  // a locked part in the bottom-left corner
        j.parts = {rect(0, 0, 100, 50)};
        j.quantities = {10};
        j.sheet = rect(0, 0, 500, 200);
        j.obstacles = {rect(0, 0, 150, 120)};
        cases.push_back({"fixed obstacle", j, 10});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GreedyPlacementResult r = decode_in_order(c.job);
        EXPECT_EQ(r.placed_count, c.expect_placed);
        EXPECT_EQ(r.placements.size(), r.placed_count);
        EXPECT_EQ(fault(r.placements, c.job.parts, c.job.sheet, c.job.obstacles), "");
    }
}

TEST(NfpOrderDecoder, FirstPartGoesBottomLeftAndRotationsAreChosenByUsedLength) {
    // A 200 x 20 bar on a 1000 x 1000 sheet: the chromosome asks for the upright bar (used
    // length 200); with every rotation allowed the decoder lays it flat (used length 20).
    Job j;
    j.parts = {rect(0, 0, 200, 20)};
    j.quantities = {3};
    j.angles = {0.0, kHalfPi};
    j.sheet = rect(10, 20, 1000, 1000);
    const std::vector<std::uint64_t> upright(3, 1);

    j.all_rotations = false;
    const GreedyPlacementResult own = decode_in_order(j, upright);
    ASSERT_EQ(own.placed_count, 3u);
    const Polygon first = own.placements[0].placed_polygon(j.parts[0]);
    EXPECT_NEAR(first.bbox().min_x, 10.0, 1e-6);
    EXPECT_NEAR(first.bbox().min_y, 20.0, 1e-6);
    EXPECT_NEAR(own.bbox.max_y - 20.0, 200.0, 1e-6);

    j.all_rotations = true;
    const GreedyPlacementResult all = decode_in_order(j, upright);
    ASSERT_EQ(all.placed_count, 3u);
    for (const auto& pl : all.placements) EXPECT_NEAR(pl.rotation, 0.0, 1e-12);
    // Flat bars side by side along the bottom edge (five fit in a row).
    EXPECT_NEAR(all.bbox.max_y - 20.0, 20.0, 1e-6);
    EXPECT_EQ(fault(all.placements, j.parts, j.sheet), "");
}

TEST(NfpOrderDecoder, KeptDecoderRepeatsItsLayoutAndHonoursTheDeadline) {
    Job j;
    j.parts = {rect(0, 0, 60, 30), l_shape(50, 15), Polygon({{0, 0}, {40, 0}, {20, 30}})};
    j.quantities = {4, 4, 4};
    j.angles = {0.0, kHalfPi};
    j.sheet = rect(0, 0, 200, 400);
    const std::vector<InstanceRef> inst = j.instances();
    std::vector<std::uint32_t> order(inst.size());
    std::iota(order.rbegin(), order.rend(), 0u);
    const std::vector<std::uint64_t> rotations(inst.size(), 1);
    NfpDecoderSetup s;
    s.parts = &j.parts;
    s.instances = &inst;
    s.angles = &j.angles;
    s.sheet = &j.sheet;
    NfpDecoder decoder(s);
    const GreedyPlacementResult a = decoder.decode(order, rotations);
    const GreedyPlacementResult b = decoder.decode(order, rotations);
    ASSERT_EQ(a.placed_count, inst.size());
    ASSERT_EQ(a.placements.size(), b.placements.size());
    for (std::size_t k = 0; k < a.placements.size(); ++k) {
        EXPECT_EQ(a.placements[k].part_id, b.placements[k].part_id);
        EXPECT_NEAR(a.placements[k].position.x, b.placements[k].position.x, 1e-9);
        EXPECT_NEAR(a.placements[k].position.y, b.placements[k].position.y, 1e-9);
    }
    EXPECT_EQ(decoder.refused_candidates(), 0u);
    // A deadline already past places nothing; a bad instance index is skipped.
    EXPECT_EQ(decoder.decode(order, rotations, 1).placed_count, 0u);
    EXPECT_EQ(decoder.decode({999, 0}, rotations).placed_count, 1u);
}

TEST(NfpOrderDecoder, OptimizersCountTheirDecodesAndStartFromTheGivenOrders) {
    // Bars whose best layout is the given start: widest first, all flat.
    Job j;
    j.parts = {rect(0, 0, 300, 40), rect(0, 0, 150, 40), rect(0, 0, 90, 40)};
    j.quantities = {2, 2, 2};
    j.angles = {0.0, kHalfPi};
    j.sheet = rect(0, 0, 300, 1000);
    const std::vector<std::vector<std::uint32_t>> starts{{0, 1, 2, 3, 4, 5}};
    const std::vector<std::uint64_t> flat(6, 0);
    const DecodeCounters before = decode_counters();

    SimulatedAnnealingConfig sa;
    sa.decoder = 1;
    sa.spacing = 0.0;
    sa.max_iterations = 5;
    sa.runs = 1;
    sa.seed = 5;
    sa.start_orders = &starts;
    sa.start_rotations = &flat;
    const SimulatedAnnealingResult rs =
        simulated_annealing_optimize(j.parts, j.quantities, j.angles, j.sheet, sa);
    ASSERT_TRUE(rs.ok()) << rs.error.message;
    EXPECT_EQ(rs.sheet.placements.size(), 6u);
    // The start (rows: 300, 300, 150 + 150, 90 + 90) is 160 long, the shortest there is;
    // nothing worse may stand (the no-fit polygons keep a few micrometres between rows).
    EXPECT_LE(rs.layout_height, 160.0 + 0.05);
    EXPECT_GE(rs.decodes, 2u);

    GeneticConfig ga;
    ga.decoder = 1;
    ga.spacing = 0.0;
    ga.population_size = 4;
    ga.generations = 2;
    ga.threads = 2;
    ga.seed = 9;
    ga.start_orders = &starts;
    ga.start_rotations = &flat;
    const GeneticResult rg = genetic_optimize(j.parts, j.quantities, j.angles, j.sheet, ga);
    ASSERT_TRUE(rg.ok()) << rg.error.message;
    EXPECT_EQ(rg.sheet.placements.size(), 6u);
    EXPECT_LE(rg.layout_height, 160.0 + 0.05);
    EXPECT_GE(rg.decodes, 4u);
    EXPECT_EQ(fault(rg.sheet.placements, j.parts, j.sheet), "");

    const DecodeCounters after = decode_counters();
    EXPECT_GE(after.nfp_decodes - before.nfp_decodes, rs.decodes + rg.decodes);
    EXPECT_GE(after.sa_evaluations - before.sa_evaluations, rs.decodes);
    EXPECT_GE(after.ga_evaluations - before.ga_evaluations, rg.decodes);
}

TEST(NfpOrderDecoder, FreeRegionsKeptBetweenSearchesStillFindTheLowestGap) {
    // Two 40 x 100 blocks leave a 30 wide gap at the right of a 110 wide sheet; two full-width
    // bars go on top. 20 x 20 squares asked for afterwards still go down into the gap (four of
    // them, each a few micrometres above the one below), then on top of the bars.
    Job j;
    j.parts = {rect(0, 0, 40, 100), rect(0, 0, 110, 300), rect(0, 0, 20, 20)};
    j.quantities = {2, 2, 6};
    j.sheet = rect(0, 0, 110, 2000);
    const GreedyPlacementResult r = decode_in_order(j);
    ASSERT_EQ(r.placed_count, 10u);
    EXPECT_EQ(fault(r.placements, j.parts, j.sheet), "");
    std::vector<BBox> squares;
    for (const auto& pl : r.placements) {
        if (pl.part_id == 2) squares.push_back(pl.placed_polygon(j.parts[2]).bbox());
    }
    ASSERT_EQ(squares.size(), 6u);
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_NEAR(squares[k].min_x, 80.0, 0.05) << k;
        EXPECT_NEAR(squares[k].min_y, 20.0 * static_cast<double>(k), 0.05) << k;
    }
    EXPECT_NEAR(squares[4].min_y, 700.0, 0.05);
    EXPECT_NEAR(squares[4].min_x, 0.0, 1e-6);
    EXPECT_NEAR(squares[5].min_y, 700.0, 0.05);
    EXPECT_NEAR(squares[5].min_x, 20.0, 0.05);
}

TEST(NfpOrderDecoder, KeptDecoderMatchesAFreshOneAfterOtherOrders) {
    // Concave and convex parts, every rotation: whatever a kept decoder worked out for earlier
    // orders must not leak into the next one.
    Job j;
    j.parts = {
        rect(0, 0, 60, 30), l_shape(50, 15), Polygon({{0, 0}, {40, 0}, {20, 30}}),
        Polygon({{0, 0}, {70, 0}, {70, 40}, {50, 40}, {50, 15}, {20, 15}, {20, 40}, {0, 40}})};
    j.quantities = {4, 4, 4, 3};
    j.angles = {0.0, kHalfPi, 2 * kHalfPi};
    j.sheet = rect(0, 0, 210, 600);
    const std::vector<InstanceRef> inst = j.instances();
    NfpDecoderSetup s;
    s.parts = &j.parts;
    s.instances = &inst;
    s.angles = &j.angles;
    s.sheet = &j.sheet;
    s.all_rotations = false;
    NfpDecoder kept_own(s);
    s.all_rotations = true;
    NfpDecoder kept_every(s);
    std::vector<std::uint32_t> order(inst.size());
    std::iota(order.begin(), order.end(), 0u);
    std::vector<std::uint64_t> rotations(inst.size(), 0);
    for (int round = 0; round < 4; ++round) {
        // A different order and rotation choice each round.
        std::rotate(order.begin(), order.begin() + 5, order.end());
        std::swap(order[1], order[order.size() - 2]);
        for (std::size_t k = 0; k < rotations.size(); ++k) rotations[k] = (k + round) % 3;
        for (bool every : {false, true}) {
            SCOPED_TRACE(std::to_string(round) + (every ? " every rotation" : " own rotation"));
            s.all_rotations = every;
            NfpDecoder fresh(s);
            NfpDecoder& reused = every ? kept_every : kept_own;
            const GreedyPlacementResult a = fresh.decode(order, rotations);
            const GreedyPlacementResult b = reused.decode(order, rotations);
            ASSERT_EQ(a.placements.size(), b.placements.size());
            for (std::size_t k = 0; k < a.placements.size(); ++k) {
                EXPECT_EQ(a.placements[k].part_id, b.placements[k].part_id);
                EXPECT_NEAR(a.placements[k].position.x, b.placements[k].position.x, 1e-6);
                EXPECT_NEAR(a.placements[k].position.y, b.placements[k].position.y, 1e-6);
                EXPECT_NEAR(a.placements[k].rotation, b.placements[k].rotation, 1e-12);
            }
            EXPECT_EQ(fault(b.placements, j.parts, j.sheet), "");
        }
    }
}

TEST(NfpOrderDecoder, ScoreOptionDecidesBetweenRotations) {
    // Two 200 x 20 bars asked for flat on a 250 wide sheet. The second one either goes flat
    // on top of the first (used length 40, box 200 x 40) or upright beside it (bottom edge at
    // the sheet's bottom, used length 200).
    Job j;
    j.parts = {rect(0, 0, 200, 20)};
    j.quantities = {2};
    j.angles = {0.0, kHalfPi};
    j.sheet = rect(10, 20, 250, 1000);
    const std::vector<InstanceRef> inst = j.instances();
    const std::vector<std::uint32_t> order{0, 1};
    const std::vector<std::uint64_t> flat(2, 0);
    struct Case {
        NfpScore score;
        std::uint64_t second;  // rotation index of the second bar
    };
    for (const Case& c : {Case{NfpScore::UsedLength, 0}, Case{NfpScore::BottomLeft, 1},
                          Case{NfpScore::BoxGrowth, 0}}) {
        SCOPED_TRACE(static_cast<int>(c.score));
        NfpDecoderSetup s;
        s.parts = &j.parts;
        s.instances = &inst;
        s.angles = &j.angles;
        s.sheet = &j.sheet;
        s.score = c.score;
        NfpDecoder decoder(s);
        const GreedyPlacementResult r = decoder.decode(order, flat);
        ASSERT_EQ(r.placed_count, 2u);
        EXPECT_NEAR(r.placements[0].rotation, 0.0, 1e-12);
        EXPECT_NEAR(r.placements[1].rotation, j.angles[c.second], 1e-12);
        const BBox second = r.placements[1].placed_polygon(j.parts[0]).bbox();
        EXPECT_NEAR(second.min_y, c.second == 1 ? 20.0 : 40.0, 0.05);
        EXPECT_EQ(fault(r.placements, j.parts, j.sheet), "");
    }
}

TEST(NfpOrderDecoder, SecondPartGoesRightBesideTheFirstOnAWideSheet) {
    // A wide sheet is searched in several columns; the corners of a column the first part
    // reaches and of one it does not must still compare by height first, then from the left
    // (the outlines sit away from the origin so that the heights come out of the arithmetic
    // with different rounding).
    const double lift = 0.07 * 2 + 0.01;  // 0.15000000000000002
    Job j;
    j.parts = {rect(0, lift, 400, 300), rect(0, lift, 350, 200)};
    j.quantities = {1, 1};
    j.sheet = rect(0, 0, 2000, 1000);
    const GreedyPlacementResult r = decode_in_order(j);
    ASSERT_EQ(r.placed_count, 2u);
    const BBox first = r.placements[0].placed_polygon(j.parts[0]).bbox();
    const BBox second = r.placements[1].placed_polygon(j.parts[1]).bbox();
    EXPECT_NEAR(first.min_x, 0.0, 1e-6);
    EXPECT_NEAR(first.min_y, 0.0, 1e-6);
    EXPECT_NEAR(second.min_x, 400.0, 0.05);
    EXPECT_NEAR(second.min_y, 0.0, 1e-3);
    EXPECT_EQ(fault(r.placements, j.parts, j.sheet), "");
}

namespace {

// A star of `points` tips between radii `inner` and `outer`, its radii jittered by `seed` so that
// no two seeds give outlines the process-wide no-fit cache already holds.
Polygon jittered_star(int points, double inner, double outer, std::uint32_t seed) {
    std::vector<Vec2> ring;
    std::uint32_t state = seed * 2654435761u + 12345u;
    for (int i = 0; i < 2 * points; ++i) {
        state = state * 1664525u + 1013904223u;
        const double jitter = 1.0 + 0.15 * (static_cast<double>(state >> 8) / 16777216.0);
        const double radius = (i % 2 == 0 ? outer : inner) * jitter;
        const double phi = 2.0 * 3.141592653589793 * i / (2 * points);
        ring.push_back(
            {outer * 1.2 + radius * std::cos(phi), outer * 1.2 + radius * std::sin(phi)});
    }
    return Polygon(ring);
}

}  // namespace

// A decode stopped while it computes no-fit polygons keeps nothing the stop cut short: the same
// decoder then lays out the order exactly as a fresh one. (A cancelled pair kept as "no
// pieces" would leave the decoder free to put the part on top of the other one.)
TEST(NfpOrderDecoder, StoppedDecodeLeavesNoCachedGap) {
    struct Case {
        int stop_at_poll;       // the stop answers true from this poll of it on
        bool through_deadline;  // the stop comes as a deadline already passed instead
    };
    const Case cases[] = {{1, false},  {2, false},  {4, false}, {9, false},
                          {25, false}, {80, false}, {0, true}};
    std::uint32_t seed = 900;
    for (const Case& c : cases) {
        SCOPED_TRACE("stop at poll " + std::to_string(c.stop_at_poll) +
                     (c.through_deadline ? " (deadline)" : ""));
        Job j;
        j.parts = {jittered_star(9, 14.0, 30.0, ++seed), jittered_star(7, 10.0, 22.0, ++seed),
                   jittered_star(6, 8.0, 18.0, ++seed)};
        j.quantities = {2, 2, 2};
        j.angles = {0.0, kHalfPi};
        j.sheet = rect(0, 0, 240, 400);
        const std::vector<InstanceRef> inst = j.instances();
        NfpDecoderSetup s;
        s.parts = &j.parts;
        s.instances = &inst;
        s.angles = &j.angles;
        s.sheet = &j.sheet;
        std::vector<std::uint32_t> order(inst.size());
        std::iota(order.begin(), order.end(), 0u);
        const std::vector<std::uint64_t> rotations(inst.size(), 0);

        NfpDecoder kept(s);
        int polls = 0;
        const std::function<bool()> stop = [&] { return ++polls >= c.stop_at_poll; };
        const GreedyPlacementResult cut = c.through_deadline
                                              ? kept.decode(order, rotations, 1)
                                              : kept.decode(order, rotations, 0, stop);
        EXPECT_LT(cut.placements.size(), inst.size());
        EXPECT_EQ(fault(cut.placements, j.parts, j.sheet), "");

        const std::uint64_t refused_before = kept.refused_candidates();
        const GreedyPlacementResult again = kept.decode(order, rotations);
        NfpDecoder fresh(s);
        const GreedyPlacementResult want = fresh.decode(order, rotations);
        EXPECT_EQ(fault(again.placements, j.parts, j.sheet), "");
        EXPECT_EQ(kept.refused_candidates() - refused_before, fresh.refused_candidates());
        ASSERT_EQ(again.placements.size(), want.placements.size());
        for (std::size_t k = 0; k < want.placements.size(); ++k) {
            EXPECT_EQ(again.placements[k].part_id, want.placements[k].part_id);
            EXPECT_NEAR(again.placements[k].position.x, want.placements[k].position.x, 1e-6);
            EXPECT_NEAR(again.placements[k].position.y, want.placements[k].position.y, 1e-6);
            EXPECT_NEAR(again.placements[k].rotation, want.placements[k].rotation, 1e-12);
        }
    }
}

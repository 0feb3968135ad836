#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>

#include "support/layout_checks.hpp"
#include "tarsk/optimizers/iterated_local_search.hpp"
#include "tarsk/optimizers/memetic.hpp"
#include "tarsk/optimizers/multi_start_frame.hpp"
#include "tarsk/optimizers/rotated_shapes.hpp"
#include "tarsk/optimizers/shape_classes.hpp"

namespace tarsk::optimizers {
namespace {

using testing::rect;

Polygon skip_ring_of(std::vector<Vec2> points) { return Polygon(std::move(points)); }

Polygon skip_plus_shape() {
    return skip_ring_of({{0, 0},
                         {2, 0},
                         {2, -2},
                         {4, -2},
                         {4, 0},
                         {6, 0},
                         {6, 2},
                         {4, 2},
                         {4, 4},
                         {2, 4},
                         {2, 2},
                         {0, 2}});
}

Polygon skip_l_shape() { return skip_ring_of({{0, 0}, {6, 0}, {6, 2}, {2, 2}, {2, 5}, {0, 5}}); }

std::vector<double> skip_quarter_turns() {
    return {0.0, 0.5 * std::numbers::pi, std::numbers::pi, 1.5 * std::numbers::pi};
}

// Order of the placed outlines by their boxes, to compare two decodings' geometry.
std::string skip_layout_key(const std::vector<records::Placement>& placements,
                            const std::vector<Polygon>& parts) {
    std::string key;
    for (const records::Placement& pl : placements) {
        const BBox b = pl.placed_polygon(parts[pl.part_id]).bbox();
        char line[160];
        std::snprintf(line, sizeof line, "%u:%.6f,%.6f,%.6f,%.6f;", pl.part_id, b.min_x, b.min_y,
                      b.max_x, b.max_y);
        key += line;
    }
    return key;
}

std::vector<std::uint32_t> skip_part_sequence(const std::vector<records::Placement>& placements) {
    std::vector<std::uint32_t> parts;
    for (const records::Placement& pl : placements) parts.push_back(pl.part_id);
    return parts;
}

TEST(SameLayoutSkip, CandidatesCalledTheSameDecodeToTheSameLayout) {
    // Copies of a square, a plus, an L and a rectangle, with quarter turns: swaps of copies must
    // decode exactly as before, turns of the square and the plus to the same parts.
    const std::vector<Polygon> parts{rect(0, 0, 4, 4), skip_plus_shape(), skip_l_shape(),
                                     rect(0, 0, 6, 2)};
    const std::vector<std::uint32_t> quantities{4, 3, 3, 3};
    const Polygon sheet = rect(0, 0, 24, 200);
    FrameSettings settings;
    settings.seed = 17;
    settings.spacing = 0.5;
    FrameRun run(settings);
    ASSERT_TRUE(run.setup(parts, quantities, skip_quarter_turns(), sheet, nullptr));
    const auto classes = congruent_shape_classes(run.rotated_shapes());
    const auto same = [&](const Chromosome& a, const Chromosome& b) {
        return same_order_classes(a.order, a.rotations, b.order, b.rotations, run.instances,
                                  classes);
    };

    Chromosome current = run.build_start_solution();
    run.decode(current);
    int copies = 0;
    int turns = 0;
    int different = 0;
    for (int t = 0; t < 600; ++t) {
        Chromosome nb = run.generate_neighbor(current, nullptr);
        // The same answer as comparing the two class sequences.
        std::vector<std::uint32_t> ca, cb;
        order_classes(nb.order, nb.rotations, run.instances, classes, ca);
        order_classes(current.order, current.rotations, run.instances, classes, cb);
        ASSERT_EQ(same(nb, current), ca == cb) << "move " << t;
        if (!same(nb, current)) {
            ++different;
            // Walk on now and then, so that the pairs are not all one move from the start.
            if (t % 50 == 49) {
                current = nb;
                run.decode(current);
            }
            continue;
        }
        run.decode(nb);
        bool same_turns = true;
        for (std::size_t k = 0; k < nb.order.size(); ++k) {
            same_turns =
                same_turns && nb.rotations[nb.order[k]] == current.rotations[current.order[k]];
        }
        if (same_turns) {
            // Only copies at the same turn changed places: exactly the same layout.
            ++copies;
            ASSERT_EQ(skip_layout_key(nb.placements, parts),
                      skip_layout_key(current.placements, parts))
                << "move " << t;
        } else {
            // A part turned onto itself: the same outline up to the rounding of the turn, which
            // the placer may answer with positions a rounding step apart.
            ++turns;
            ASSERT_EQ(skip_part_sequence(nb.placements), skip_part_sequence(current.placements))
                << "move " << t;
        }
    }
    // Both kinds of neighbour were met (the test would prove nothing otherwise).
    EXPECT_GT(copies, 10);
    EXPECT_GT(turns, 10);
    EXPECT_GT(different, 20);

    Chromosome shorter = current;
    shorter.order.pop_back();
    EXPECT_FALSE(same(current, shorter));
    Chromosome outside = current;
    outside.order[0] = 999;
    EXPECT_FALSE(same(current, outside));
    EXPECT_TRUE(same(outside, outside));
}

// Copies of one rectangle at 0 and 180 degrees: every order decodes to the same layout, so the
// local searches decode only their start candidates (the first one and every perturbed or bred
// one), never a neighbour.
TEST(SameLayoutSkip, SearchesDecodeNoNeighbourOfCopies) {
    const std::vector<Polygon> parts{rect(0, 0, 40, 20)};
    const std::vector<std::uint32_t> quantities{6};
    const std::vector<double> angles{0.0, std::numbers::pi};
    const Polygon sheet = rect(0, 0, 200, 100);
    {
        ILSConfig c;
        c.seed = 5;
        c.spacing = 0.0;
        c.max_iterations = 4;
        c.local_search_steps = 30;
        c.target_utilization = 2.0;
        ILSOptimizer opt(c);
        const ILSResult r = opt.optimize(parts, quantities, angles, sheet);
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r.iterations, 4u);
        EXPECT_EQ(r.total_steps, 5u * 30u);
        EXPECT_EQ(opt.frame().decodes, 5u);
        EXPECT_EQ(r.sheet.placements.size(), 6u);
    }
    {
        MemeticConfig c;
        c.seed = 5;
        c.spacing = 0.0;
        c.population_size = 6;
        c.elite_count = 2;
        c.generations = 3;
        c.local_search_steps = 20;
        c.target_utilization = 2.0;
        MemeticOptimizer opt(c);
        const MemeticResult r = opt.optimize(parts, quantities, angles, sheet);
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r.generations_run, 3u);
        // The population, then four children a generation, each decoded once.
        EXPECT_EQ(opt.frame().decodes, 6u + 3u * 4u);
        EXPECT_EQ(r.total_steps, 3u * 4u * 20u);
        EXPECT_EQ(r.sheet.placements.size(), 6u);
    }
}

}  // namespace
}  // namespace tarsk::optimizers

// The shared-best slot under concurrent writers and readers, and the frame optimizers' runs
// sharing through it.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "support/layout_checks.hpp"
#include "tarsk/optimizers/multi_start_share.hpp"
#include "tarsk/optimizers/tabu_search.hpp"

namespace tarsk::optimizers {
namespace {

using testing::layout_fault;
using testing::random_rectangles;
using testing::RectProblem;

// The fitness an order stands for, so that a reader can tell a torn copy: every entry of the
// order is the same tag.
double tagged_fitness(std::uint32_t tag) { return -static_cast<double>(tag) / 10000.0; }

TEST(SharedBestThreads, ConcurrentOffersKeepTheBestAndReadersSeeWholeLayouts) {
    SharedBest slot(4, 0.0);
    constexpr std::uint32_t kThreads = 4;
    constexpr std::uint32_t kOffers = 400;
    std::vector<std::thread> threads;
    std::vector<int> torn(kThreads, 0);
    for (std::uint32_t t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (std::uint32_t k = 0; k < kOffers; ++k) {
                // Interleaved tags: every thread offers better and worse layouts over time.
                const std::uint32_t tag = 1 + k * kThreads + t;
                Chromosome c;
                c.order.assign(12, tag);
                c.rotations.assign(12, tag);
                c.fitness = tagged_fitness(tag);
                c.evaluated = true;
                slot.offer(c, 1.0);
                Chromosome seen;
                if (slot.take_if_clearly_better(0.0, 1.0, 0.0, seen)) {
                    const std::uint32_t first = seen.order.empty() ? 0 : seen.order.front();
                    const bool whole = seen.order.size() == 12 &&
                                       std::all_of(seen.order.begin(), seen.order.end(),
                                                   [&](std::uint32_t v) { return v == first; }) &&
                                       std::all_of(seen.rotations.begin(), seen.rotations.end(),
                                                   [&](std::uint64_t v) { return v == first; });
                    if (!whole) ++torn[t];
                }
            }
        });
    }
    for (std::thread& th : threads) th.join();
    for (std::uint32_t t = 0; t < kThreads; ++t) EXPECT_EQ(torn[t], 0);
    const std::uint32_t best_tag = kOffers * kThreads;
    EXPECT_EQ(slot.fitness(), tagged_fitness(best_tag));
    Chromosome held;
    ASSERT_TRUE(slot.take_if_clearly_better(0.0, 1.0, 0.0, held));
    EXPECT_EQ(held.order, std::vector<std::uint32_t>(12, best_tag));
}

TEST(SharedBestThreads, ConcurrentRunsShareTheirBest) {
    // Four runs on four workers share one slot (the entry makes it for two runs or more); the
    // layout that comes back is sound whichever run adopted what.
    const RectProblem p = random_rectangles(23, 14, 10, 50, 140, 600);
    TabuSearchConfig c;
    c.seed = 9;
    c.runs = 4;
    c.threads = 4;
    c.spacing = 0.0;
    c.target_utilization = 2.0;
    c.max_iterations = 6;
    c.neighborhood_size = 4;
    c.diversification_threshold = 1;  // a stagnating run looks at the shared layout
    const TabuSearchResult r = tabu_search_optimize(p.parts, p.quantities, p.angles, p.sheet, c);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.sheet.placements.size(), p.parts.size());
    EXPECT_EQ(layout_fault(r.sheet.placements, p.parts, p.sheet), "");
}

}  // namespace
}  // namespace tarsk::optimizers

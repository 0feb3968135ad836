// Placers on several threads over one set of shared, read-only tables (as the optimizers run
// them) give the layouts of a single-threaded run.
#include <gtest/gtest.h>

#include <numbers>
#include <numeric>
#include <random>
#include <thread>

#include "support/placement_shapes.hpp"
#include "tarsk/placement/blf_placer.hpp"

namespace tarsk::placement {
namespace {

// Each order is laid out twice by the same lambda, first serially as the reference and then with
// one thread per order, and the placements must match exactly.
TEST(BLFPlacerThreadsTest, PlacersShareTablesAcrossThreads) {
    std::vector<Polygon> parts;
    for (std::uint32_t p = 0; p < 4; ++p) parts.push_back(testing::star(p + 1, 20 + 5 * p, 10, 35));
    const std::vector<double> angles{0.0, std::numbers::pi / 2, std::numbers::pi};
    const auto table = testing::rotated_table(parts, angles);
    std::vector<InstanceRef> instances;
    for (std::uint32_t p = 0; p < 4; ++p) {
        for (std::uint32_t i = 0; i < 4; ++i) instances.push_back({p, i});
    }
    const BBox sheet{0, 0, 400, 250};
    constexpr int kThreads = 4;
    std::vector<std::vector<std::uint32_t>> orders(kThreads);
    std::vector<std::vector<std::uint64_t>> rotations(kThreads);
    // The fixed seed repeats the same inputs on each run, and drawing them all before any thread
    // starts keeps the generator unshared.
    std::mt19937 rng(8);
    for (int t = 0; t < kThreads; ++t) {
        orders[t].resize(instances.size());
        std::iota(orders[t].begin(), orders[t].end(), 0u);
        std::shuffle(orders[t].begin(), orders[t].end(), rng);
        // Modulo 3 matches the three entries of angles, so change both together.
        for (std::size_t k = 0; k < instances.size(); ++k) rotations[t].push_back(rng() % 3);
    }
    // Each call builds its own placer; the captured inputs are only read.
    auto run = [&](int t) {
        BLFPlacer placer;
        placer.configure(parts, instances, table, sheet, BLFPlacerConfig{}, nullptr);
        return placer.place_order(orders[t], rotations[t], angles).placements;
    };
    // Sized up front, so each thread assigns its own element and nothing reallocates.
    std::vector<std::vector<records::Placement>> serial(kThreads), parallel(kThreads);
    for (int t = 0; t < kThreads; ++t) serial[t] = run(t);
    std::vector<std::thread> threads;
    // t is copied because the loop changes it while threads run.
    for (int t = 0; t < kThreads; ++t) threads.emplace_back([&, t] { parallel[t] = run(t); });
    for (auto& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) {
        // Two empty layouts would compare equal and prove nothing.
        EXPECT_FALSE(serial[t].empty());
        EXPECT_EQ(parallel[t], serial[t]) << "thread " << t;
    }
}

}  // namespace
}  // namespace tarsk::placement

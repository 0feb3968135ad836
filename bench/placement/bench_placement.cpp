// The greedy placer as the optimizers use it: one place_order pass over 200 instances of ten
// non-convex parts (15 to 60 vertices) at four rotations on a 3000 x 1500 sheet.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "tarsk/placement/blf_placer.hpp"

namespace {

using tarsk::BBox;
using tarsk::Polygon;
using tarsk::Vec2;
using tarsk::placement::BLFPlacer;
using tarsk::placement::BLFPlacerConfig;
using tarsk::placement::InstanceRef;

// A non-convex, star-shaped outline of `n` vertices, radii between r_min and r_max.
Polygon star(std::mt19937& rng, int n, double r_min, double r_max) {
    std::uniform_real_distribution<double> radius(r_min, r_max);
    std::vector<Vec2> ring;
    for (int i = 0; i < n; ++i) {
        const double a = 2.0 * std::numbers::pi * i / n;
        // Odd vertices are pulled in to 0.6 of their drawn radius, so limits of 20 and 40 put them
        // between 12 and 24. With an odd n the first and last vertices are both outer ones and sit
        // side by side.
        const double r = (i % 2 == 0) ? radius(rng) : radius(rng) * 0.6;
        ring.push_back({r * std::cos(a), r * std::sin(a)});
    }
    return Polygon(std::move(ring));
}

// The fixed input of both benchmarks, the same in each because the seed is constant. Three index
// spaces meet here: table is [part][angle index], order lists indices into instances, and rotation
// is indexed by instance, not by place in the order, and holds an angle index.
struct Problem {
    std::vector<Polygon> parts;
    std::vector<double> angles{0.0, std::numbers::pi / 2, std::numbers::pi,
                               3 * std::numbers::pi / 2};
    std::vector<std::vector<Polygon>> table;
    std::vector<InstanceRef> instances;
    std::vector<std::uint32_t> order;
    std::vector<std::uint64_t> rotation;
    BBox sheet{0, 0, 3000, 1500};

    Problem() {
        std::mt19937 rng(42);
        for (int p = 0; p < 10; ++p) {
            const int n = 15 + p * 5;  // 15 .. 60 vertices
            // Sizes grow with the vertex count: part 0 has outer radii from 20 to 40, part 9 from
            // 74 to 148.
            const double size = 40.0 + 12.0 * p;
            parts.push_back(star(rng, n, size * 0.5, size));
        }
        for (const Polygon& p : parts) {
            auto& row = table.emplace_back();
            for (double a : angles) {
                // Rows follow the order of angles, because an angle index also selects the
                // outline. Angle 0 takes the part itself, which leaves its coordinates free of
                // rounding.
                row.push_back(std::fabs(a) < 1e-9 ? p : p.rotated_about(p.centroid(), a));
            }
        }
        for (std::uint32_t p = 0; p < 10; ++p) {
            // Instances lie part by part, 20 to each, so index 45 is copy 5 of part 2.
            for (std::uint32_t i = 0; i < 20; ++i) instances.push_back({p, i});
        }
        for (std::uint32_t k = 0; k < instances.size(); ++k) order.push_back(k);
        // The shuffle and the rotations draw from the generator that made the outlines, so a
        // change in the number of draws above changes these too.
        std::shuffle(order.begin(), order.end(), rng);
        for (std::size_t k = 0; k < instances.size(); ++k) rotation.push_back(rng() % 4);
    }
};

void BM_PlaceOrder(benchmark::State& state) {
    const Problem pb;
    BLFPlacerConfig cfg;
    cfg.spacing = 2.0;
    cfg.check_deadline = false;
    BLFPlacer placer;
    // Configured once outside the timed loop, so the passes measure placing alone.
    placer.configure(pb.parts, pb.instances, pb.table, pb.sheet, cfg, nullptr);
    std::uint64_t placed = 0;
    for (auto _ : state) {
        const auto r = placer.place_order(pb.order, pb.rotation, pb.angles);
        placed = r.placed_count;
        benchmark::DoNotOptimize(r.placed_area);
    }
    state.counters["placed"] = static_cast<double>(placed);
    // The placer's call count is taken as the total over all passes, so dividing by the iterations
    // gives one pass.
    state.counters["searches_per_pass"] =
        static_cast<double>(placer.find_position_calls()) / static_cast<double>(state.iterations());
    // A rate is count over time and kInvert turns it over, giving seconds per search: 6000
    // searches in 3 s show as 0.0005 s.
    state.counters["time_per_search"] =
        benchmark::Counter(static_cast<double>(placer.find_position_calls()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PlaceOrder)->Unit(benchmark::kMillisecond);

// The optimizers' decode step: restore the placed state to a prefix of the order (half of it)
// and place the rest instance by instance at its chosen rotation.
void BM_RestoreHalfAndRedecode(benchmark::State& state) {
    const Problem pb;
    BLFPlacerConfig cfg;
    cfg.spacing = 2.0;
    cfg.check_deadline = false;
    BLFPlacer placer;
    placer.configure(pb.parts, pb.instances, pb.table, pb.sheet, cfg, nullptr);
    const std::size_t half = pb.order.size() / 2;
    // A list of one angle index, so each search tries only the rotation chosen for that instance.
    std::vector<std::uint64_t> one(1);
    tarsk::records::Placement pl;
    auto place_rest = [&] {
        for (std::size_t i = half; i < pb.order.size(); ++i) {
            const std::uint32_t k = pb.order[i];
            one[0] = pb.rotation[k];
            const auto best = placer.find_best_placement(pb.instances[k].part, one, pb.angles);
            // An instance with no position found is skipped and the pass goes on, so fewer than
            // 200 may end up placed.
            if (best.found) {
                placer.commit_placement(pb.instances[k].part, pb.instances[k].instance,
                                        best.position, best.rotation_index, pb.angles, pl);
            }
        }
    };
    const std::vector<std::uint32_t> first_half(pb.order.begin(), pb.order.begin() + half);
    placer.place_order(first_half, pb.rotation, pb.angles);
    // Must be read between the two halves: it is the number of parts stored by the first half
    // alone, which is below 100 if some found no place.
    const std::size_t keep = placer.stored_count();
    place_rest();
    // Taken with the whole order decoded. Restoring it with keep cuts the state back to the first
    // half, so every timed iteration decodes the same rest.
    const auto snap = placer.snapshot();
    for (auto _ : state) {
        placer.restore(snap, keep);
        place_rest();
        benchmark::DoNotOptimize(placer.placed_area());
    }
}
BENCHMARK(BM_RestoreHalfAndRedecode)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

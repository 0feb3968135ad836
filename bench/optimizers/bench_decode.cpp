// Layouts per second of the optimizers' decoder: the genetic optimizer (one and four evaluation
// threads) and simulated annealing on the 99 shirts pieces, strip 2000 mm wide, for a fixed
// wall-clock budget each. Prints one line per run.
//
//   bench_decode [seconds-per-run]   (default 3)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <vector>

#include "tarsk/optimizers/genetic.hpp"
#include "tarsk/optimizers/simulated_annealing.hpp"

namespace {

using tarsk::Polygon;
using tarsk::Vec2;

// One distinct garment piece: the copies wanted and its outline in the instance's own units, which
// main scales before an optimizer sees it.
struct Piece {
    std::uint32_t demand;
    std::vector<Vec2> ring;
};

// The demands add up to the 99 pieces: three shapes at 8 make 24 and five at 15 make 75.
const std::vector<Piece> kShirts = {
    {8, {{0, 0}, {7, 1}, {7, 5}, {0, 7}, {-1, 5}, {-1, 4}, {-2, 3}, {-1, 2}}},
    {8, {{0, 0}, {11, 0}, {12, 2}, {11, 3}, {11, 5}, {10, 6}, {6, 5}, {3, 6}, {0, 5}, {-1, 3}}},
    {8, {{0, 0}, {3, 0}, {3, -1}, {5, 0}, {8, 0}, {11, -1}, {12, 4}, {11, 8}, {7, 7}, {0, 7}}},
    {15, {{0, 0}, {4, 0}, {4, 2}, {3, 3}, {0, 3}}},
    {15, {{0, 0}, {8, 0}, {7, 1}, {1, 1}}},
    {15, {{0, 0}, {4, 0}, {4, 1}, {0, 1}}},
    {15, {{0, 0}, {3, 0}, {3, 1}, {0, 1}}},
    {15, {{0, 0}, {8, 0}, {8, 2}, {6, 2}, {4, 1}, {3, 1}, {2, 2}, {-1, 2}}},
};

}  // namespace

int main(int argc, char** argv) {
    // atof yields 0 for text that is not a number, and that value goes unchecked into both
    // optimizers as their time limit.
    const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
    constexpr double kScale = 50.0;  // strip 40 units -> 2000 mm
    std::vector<Polygon> parts;
    std::vector<std::uint32_t> quantities;
    // parts and quantities are filled in step, so index i in one belongs to index i in the other.
    for (const Piece& p : kShirts) {
        std::vector<Vec2> ring;
        for (const Vec2& v : p.ring) ring.push_back(v * kScale);
        Polygon shape(std::move(ring));
        shape.normalize_orientation();
        parts.push_back(std::move(shape));
        quantities.push_back(p.demand);
    }
    const Polygon sheet({{0, 0}, {2000, 0}, {2000, 5000}, {0, 5000}});
    // Rotations are in radians: as drawn, or turned by half a circle.
    const std::vector<double> angles{0.0, std::numbers::pi};

    for (const std::uint64_t threads : {1u, 4u}) {
        tarsk::optimizers::GeneticConfig config;
        config.time_limit = seconds;
        // Both generation limits are set far out of the way so that the time limit ends the run.
        config.generations = 1000000;
        config.stagnation_generations = 1000000;
        config.threads = threads;
        config.seed = 1;
        const auto r =
            tarsk::optimizers::genetic_optimize(parts, quantities, angles, sheet, config);
        // The rate divides by the elapsed time the result reports, not by the requested budget:
        // 6000 evaluations in 3000 ms print as 2000.0 layouts/s.
        std::printf("GA  threads=%llu  layouts=%llu  seconds=%.2f  layouts/s=%.1f  util=%.4f\n",
                    static_cast<unsigned long long>(threads),
                    static_cast<unsigned long long>(r.evaluations), r.elapsed_ms / 1000.0,
                    r.evaluations / (r.elapsed_ms / 1000.0), r.utilization);
    }
    {
        tarsk::optimizers::SimulatedAnnealingConfig config;
        config.time_limit = seconds;
        config.max_iterations = 100000000;
        config.stagnation_limit = 100000000;
        config.seed = 1;
        // A single run, matching the threads=1 written literally into the line printed below.
        config.runs = 1;
        const auto r = tarsk::optimizers::simulated_annealing_optimize(parts, quantities, angles,
                                                                       sheet, config);
        // Layouts are counted here by iterations, where the genetic lines use evaluations.
        std::printf("SA  threads=1  layouts=%llu  seconds=%.2f  layouts/s=%.1f  util=%.4f\n",
                    static_cast<unsigned long long>(r.iterations), r.elapsed_ms / 1000.0,
                    r.iterations / (r.elapsed_ms / 1000.0), r.utilization);
    }
    return 0;
}

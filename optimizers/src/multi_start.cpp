/*
 * Sizes the worker pool and derives the seeds for repeated search runs, and ranks the finished
 * runs by placed count, then larger fitness, then box area.
 */
#include "tarsk/optimizers/multi_start.hpp"

#include <cmath>

namespace tarsk::optimizers {

std::size_t multi_start_worker_count(std::uint64_t runs, std::uint64_t threads) {
    if (runs < 2) return 0;
    std::uint64_t t = threads;
    if (t == 0) t = tasks::hardware_threads();
    const std::uint64_t w = std::min({runs, t, std::uint64_t{kMaxMultiStartWorkers}});
    return static_cast<std::size_t>(w);
}

std::uint32_t multi_start_seed(std::uint32_t seed, std::uint64_t run_index,
                               std::size_t worker_index, std::uint32_t clock_low) {
    const auto run = static_cast<std::uint32_t>(run_index);
    if (seed != 0) return seed + run;
    return clock_low + run * 12345u + static_cast<std::uint32_t>(worker_index) * 67890u;
}

double layout_box_area(const BBox& box) {
    if (box.is_empty()) return 0.0;
    return box.width() * box.height();
}

bool run_beats(const RunSummary& candidate, const RunSummary& best) {
    if (candidate.placed_count != best.placed_count) {
        return candidate.placed_count > best.placed_count;
    }
    const double diff = candidate.fitness - best.fitness;
    if (diff > 1e-6) return true;
    // Fitness values within 1e-6 count as a tie, and the candidate then needs a box more than 5%
    // smaller: against a best of 100, a box of 94 wins and 96 does not.
    if (std::abs(diff) <= 1e-6) return 0.95 * best.box_area > candidate.box_area;
    return false;
}

}  // namespace tarsk::optimizers

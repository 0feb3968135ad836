// The multi-start rule: several independent runs of one optimizer as tasks, and the
// comparison that picks the best of them. The optimizer entry functions call run_multi_start with
// a function that runs one optimizer from a seed and a function that summarises a result.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <utility>
#include <vector>

#include "tarsk/optimizers/random.hpp"
#include "tarsk/tasks/tasks.hpp"
#include "tarsk/types.hpp"

namespace tarsk::optimizers {

// The fields of an optimizer configuration that drive the rule.
struct MultiStartSettings {
    std::uint64_t runs = 1;                        // below 2: one run in the calling thread
    std::uint64_t threads = 0;                     // 0: hardware concurrency (4 when unknown)
    std::uint32_t seed = 0;                        // 0: per-run seeds from the clock
    const std::atomic<bool>* stop_flag = nullptr;  // runs not yet started are skipped once set
};

// Hostile configurations cannot ask for unbounded workers or result slots: at most this many
// workers run at once and at most this many runs are made.
inline constexpr std::size_t kMaxMultiStartWorkers = 256;
inline constexpr std::uint64_t kMaxMultiStartRuns = 65536;

// Workers (tasks that take runs one after another, all at once) the rule starts: 0 when runs < 2,
// else min(runs, threads or tasks::hardware_threads()), capped at kMaxMultiStartWorkers.
std::size_t multi_start_worker_count(std::uint64_t runs, std::uint64_t threads);

// The seed of run `run_index` taken by worker `worker_index`: seed + run_index when seed != 0,
// else clock_low + run_index * 12345 + worker_index * 67890, all modulo 2^32.
std::uint32_t multi_start_seed(std::uint32_t seed, std::uint64_t run_index,
                               std::size_t worker_index, std::uint32_t clock_low);

// What the best-of-runs comparison looks at in one run's result.
struct RunSummary {
    std::size_t placed_count = 0;
    double fitness = 0.0;   // higher is better
    double box_area = 0.0;  // area of the layout's bounding box (layout_box_area)
};

// Width x height of a layout box; 0 for the empty box, so that empty layouts compare as equal.
double layout_box_area(const BBox& box);

// True when `candidate` replaces `best`: more placements; or equal placements and a fitness
// higher by more than 1e-6; or equal placements, fitnesses within 1e-6 and
// 0.95 x best.box_area > candidate.box_area.
bool run_beats(const RunSummary& candidate, const RunSummary& best);

// Runs the rule. `run_one(seed, run_index)` constructs an optimizer seeded with `seed` (with
// runs < 2: the configured seed, 0 meaning the optimizer seeds itself from the clock), runs it
// and returns its Result; `summarize(const Result&)` returns its RunSummary. Result must be
// default-constructible and have a double `elapsed_ms`, which the rule sets to the wall time of
// the whole multi-start.
// Threads: run_one is called concurrently from the workers (the calling thread among them) and
// must only read shared inputs.
// Errors: an exception thrown by a run stops further runs from starting; every worker ends first
// and the first exception (lowest worker index) is rethrown to the caller.
// `workers_started`, when non-null, receives the number of workers started.
template <class Result, class RunOne, class Summarize>
Result run_multi_start(const MultiStartSettings& settings, RunOne&& run_one, Summarize&& summarize,
                       std::size_t* workers_started = nullptr) {
    if (workers_started != nullptr) *workers_started = 0;
    if (settings.runs < 2) return run_one(settings.seed, std::uint64_t{0});

    const std::uint64_t runs = std::min(settings.runs, kMaxMultiStartRuns);
    const std::size_t worker_count = multi_start_worker_count(runs, settings.threads);
    std::vector<Result> slots(static_cast<std::size_t>(runs));
    const auto start = std::chrono::steady_clock::now();

    std::atomic<std::uint64_t> next_run{0};
    std::atomic<bool> failed{false};

    // A failing run stops the others from taking new runs; the task system rethrows the first
    // worker's exception once every worker has ended.
    auto work = [&](std::size_t worker_index) {
        try {
            for (;;) {
                if (failed.load(std::memory_order_relaxed)) return;
                const std::uint64_t run = next_run.fetch_add(1);
                if (run >= runs) return;
                if (settings.stop_flag != nullptr && settings.stop_flag->load()) return;
                const std::uint32_t seed =
                    multi_start_seed(settings.seed, run, worker_index, clock_seed());
                slots[static_cast<std::size_t>(run)] = run_one(seed, run);
            }
        } catch (...) {
            failed.store(true);
            throw;
        }
    };

    if (workers_started != nullptr) *workers_started = worker_count;
    tasks::run_indexed(worker_count, work);

    std::size_t best = 0;
    RunSummary best_summary = summarize(slots[0]);
    for (std::size_t j = 1; j < slots.size(); ++j) {
        RunSummary s = summarize(slots[j]);
        if (run_beats(s, best_summary)) {
            best = j;
            best_summary = s;
        }
    }
    Result out = std::move(slots[best]);
    out.elapsed_ms = static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                             std::chrono::steady_clock::now() - start)
                                             .count()) /
                     1e6;
    return out;
}

}  // namespace tarsk::optimizers

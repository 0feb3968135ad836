// Gap filling with filler parts: the run that nests the fillers off the GUI thread and the
// steps the Fill Gaps dialog takes with it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "nesting_app.hpp"

namespace voskel {

// One filler nesting in flight. The thread works only on what the run holds; the destructor
// cancels the engine and joins the thread.
struct FillGapsRun {
    std::shared_ptr<SolveEngine> engine;
    NestingProblem filler_problem;    // the used sheet with the layout's parts as obstacles
    std::size_t sheet = 0;            // used sheet the fillers go to
    std::size_t stock_obstacles = 0;  // obstacles of the stock sheet; the placed outlines follow
    std::uint64_t generation = 0;     // the job's generation when the run started
    std::uint64_t layout = 0;         // layout_fingerprint of the layout on show then
    std::thread thread;
    std::atomic<bool> done{false};
    std::optional<tarsk::Result<NestingSolution>> result;  // written before `done`

    FillGapsRun() = default;
    FillGapsRun(const FillGapsRun&) = delete;
    FillGapsRun& operator=(const FillGapsRun&) = delete;
    ~FillGapsRun();
};

// The six filler shapes the dialog offers, every quantity 0; a shape that cannot be made is
// left out.
std::vector<FillerPreset> make_filler_presets();

// Merges a finished filler run into the job and the layout on show (and toasts how many
// fillers were placed). With `wait` it first waits for the run to end. False when no run
// was merged (none in flight, still running, or its result no longer fits the job).
bool finish_fill_run(NestingApp& app, bool wait);

// A fingerprint of a layout's placements, to tell whether it changed since a fill.
std::uint64_t layout_fingerprint(const NestingSolution& solution);

}  // namespace voskel

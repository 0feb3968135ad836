// The strategy-based solve pipeline of the nesting engine (optimization modes outside 0..10):
// validate, expand instances, group shapes, fill holes of large parts with small ones, build
// super parts (part-in-part), order, fill every stock sheet type in turn with a placement
// strategy, optionally compact, and report statistics.
//
// Every instance demanded ends up exactly once either as a placement (its own copy number,
// also when it sits in a hole of another part) or in the solution's unplaced list.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pipeline/shape_grouping.hpp"
#include "run/run_control.hpp"
#include "tarsk/nestengine/engine_config.hpp"
#include "tarsk/records/records.hpp"
#include "tarsk/types.hpp"

namespace tarsk::nfp {
class NFPCache;
}
namespace tarsk::placement {
class IPlacementStrategy;
class ShapeSignatureCache;
}  // namespace tarsk::placement

namespace tarsk::records {
struct OrderHint;
}  // namespace tarsk::records

namespace tarsk::nestengine {

// Statistics of the last solve (zero at the start of every solve).
struct EngineStats {
    double total_ms = 0.0;
    double preprocess_ms = 0.0;  // hole-stock plus part-in-part steps
    double hole_stock_ms = 0.0;
    double part_in_part_ms = 0.0;
    double warmup_ms = 0.0;     // filling the no-fit cache before placing
    double placement_ms = 0.0;  // last multi-sheet placement that ran to its end
    std::uint64_t nfp_cache_hits = 0;
    std::uint64_t nfp_cache_misses = 0;
    std::uint64_t ifp_cache_hits = 0;
    std::uint64_t ifp_cache_misses = 0;
    std::uint64_t placement_attempts = 0;
    std::uint64_t placements = 0;  // nested placements included
    std::uint64_t failed_placements = 0;
    std::int64_t nested_parts = 0;       // instances nested by the part-in-part step
    std::uint64_t hole_stock_parts = 0;  // instances put into holes by the hole-stock step
    std::uint64_t gap_filled_parts = 0;  // unplaced parts the gap filler placed
    std::uint32_t nesting_depth = 0;
    std::uint64_t shape_groups = 0;
};

// What the progress callback receives.
struct ProgressReport {
    double fraction = 0.0;  // 0..1, never decreasing within a solve
    std::string stage;
    std::uint64_t placed = 0;     // instances taken so far
    std::uint64_t remaining = 0;  // instances still to place
    std::uint64_t sheets = 0;     // sheets in use
};

// One part instance as the pipeline moves it: a host with the instances fitted into its holes
// (their transforms in the host's own coordinates). Placing the unit places all of them.
struct NestedMember {
    std::uint32_t part_id = 0;
    tarsk::Polygon outline;
    double x = 0.0;
    double y = 0.0;
    double rotation = 0.0;
};
struct PipelineUnit {
    std::uint32_t part_id = 0;
    tarsk::Polygon outline;
    std::vector<NestedMember> nested;
};

// Made per solve by the nesting manager; solve() may nevertheless be called again. Not
// thread-safe; a run is stopped through its run control's flag, from any thread.
class NestingEngine {
  public:
    explicit NestingEngine(const EngineConfig& config);
    ~NestingEngine();
    NestingEngine(const NestingEngine&) = delete;
    NestingEngine& operator=(const NestingEngine&) = delete;

    // Called on the solving thread when the configuration's enable_progress is set.
    void set_progress_callback(std::function<void(const ProgressReport&)> callback);

    // Runs the pipeline on `control`: it stops at the control's flag or deadline (the manager
    // passes the run's control with the deadline at the time limit, so that the finishing
    // steps keep their share), and sends the layout through the control's progress sink
    // after every filled sheet and once finished. Errors: InvalidInput "Invalid problem:
    // <msg>; <msg>; ..." for a defective problem; Cancelled "Operation cancelled" when
    // cancelled before placement. A deadline reached before placement, or a stop during it,
    // answers the layout so far with the rest listed as unplaced. The problem's locked
    // placements stay as they are on the first sheet (its copies count against the part's
    // quantity, nothing is placed over them), and a part put into another's hole keeps to its
    // own angle list whatever angle the host takes.
    tarsk::Result<records::NestingSolution> solve(const records::NestingProblem& problem,
                                                  const RunControl& control = RunControl{});

    const EngineStats& stats() const { return stats_; }
    const ShapeGroups& shape_groups() const { return groups_; }
    // Clears the statistics, groups and per-solve caches.
    void reset();

  private:
    bool should_stop() const { return control_.should_stop(); }
    // The stop of a preparation stage: the run's, or the end of the stage's share.
    bool stage_should_stop() const {
        return control_.should_stop(std::min(stage_end_, control_.deadline()));
    }
    // The layout so far (copy numbers and unplaced entries as if finished) to the run's sink.
    void report_layout(const records::NestingSolution& solution) const;
    void report_progress(const std::string& stage, double fraction, std::uint64_t placed,
                         std::uint64_t remaining, std::uint64_t sheets);
    void prepare_hole_stock(std::vector<PipelineUnit>& units,
                            const records::NestingProblem& problem);
    void prepare_part_in_part(std::vector<PipelineUnit>& units,
                              const records::NestingProblem& problem);
    records::NestingSolution place_on_sheets(const std::vector<PipelineUnit>& units,
                                             const records::NestingProblem& problem, bool measure);
    records::SheetResult fill_sheet(std::vector<PipelineUnit>& units,
                                    const records::SheetDefinition& sheet,
                                    std::uint32_t sheet_index,
                                    const records::NestingProblem& problem);
    void compact(records::NestingSolution& solution, const std::vector<PipelineUnit>& units,
                 const records::NestingProblem& problem);

    EngineConfig config_;
    // Outlines of the solve's locked placements: obstacles of the first sheet.
    std::vector<tarsk::Polygon> locked_obstacles_;
    std::function<void(const ProgressReport&)> progress_callback_;
    // The run control of the solve under way (a default one, never stopping, between solves).
    RunControl control_;
    // End of the preparation stage under way (hole stock, part in part, the cache warm-up):
    // each may use only a share of the time left when it starts, so that on a short budget
    // with costly outlines the placement still gets most of it rather than nothing.
    RunDeadline stage_end_ = RunDeadline::max();
    // True while the main placement runs: its sheets are reported as they fill; the
    // compaction's trial placements are not.
    bool report_sheets_ = false;
    EngineStats stats_;
    ShapeGroups groups_;
    double last_fraction_ = 0.0;
    double start_seconds_ = 0.0;
    std::unique_ptr<tarsk::nfp::NFPCache> nfp_cache_;
    std::unique_ptr<tarsk::placement::IPlacementStrategy> strategy_;
    std::unique_ptr<tarsk::placement::ShapeSignatureCache> signatures_;
    std::unique_ptr<records::OrderHint> order_hint_;
};

// Copy numbers and unplaced entries of a finished pipeline layout: every placement gets the
// next free copy number of its part (in sheet and placement order), so no (part, copy) pair
// repeats across sheets or hosts.
void renumber_copies(records::NestingSolution& solution);

}  // namespace tarsk::nestengine

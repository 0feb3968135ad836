// Improvement reports on their way from the optimizers to the application: the one place where
// the application's callback is called, and the sink that limits how often optimizer reports
// reach it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "tarsk/clock.hpp"
#include "tarsk/nestengine/nesting_manager.hpp"
#include "tarsk/records/improvement_sink.hpp"
#include "tarsk/records/records.hpp"

namespace tarsk::nestengine {

// Calls `callback` with `solution` when the callback is set. An exception thrown by the callback
// is caught and logged to standard error as one line, "[NestingManager] Callback threw: <what>"
// (or "... threw unknown exception"); it never reaches the caller. Takes no lock.
void invoke_improvement_callback(const ImprovementCallback& callback,
                                 const records::NestingSolution& solution) noexcept;

// Steady-clock time in nanoseconds; injectable so that tests can drive the throttle.
using SteadyNanos = std::function<std::int64_t()>;

// The engine's improvement sink. Forwards a one-sheet snapshot of a report to the callback when
// (monotonic is off, or the placed count is at least the last forwarded count) and (the last
// forwarded count is 0, or more than 0.5 s have passed since the last forward); drops it
// otherwise. Reports from any number of threads are serialised by the sink's mutex, which is
// held while the callback runs, so the callback is never entered twice at once through one sink.
// The sink must outlive every optimizer run that reports to it.
//
// A solve makes one sink and sends every report through it: the optimizers' snapshots, the
// greedy floor's layout and the final solution. An optimizer's layout is only the free parts:
// its snapshot gets the run's locked placements in front (as the final answer has them), so
// that what the callback shows is the whole layout and the direction rule compares whole counts
// with a solution's (report_solution), which holds them already.
class ThrottledSink final : public tarsk::records::ImprovementSink {
  public:
    // Minimum spacing of two forwarded reports: a report this close or closer is dropped.
    static constexpr std::int64_t kMinIntervalNs = 500'000'000;

    // `sheet_id` is written into every snapshot; `clock` defaults to steady_now_ns.
    // `locked` are the run's locked placements (those naming a part), put in front of every
    // snapshot's placements.
    ThrottledSink(ImprovementCallback callback, std::uint32_t sheet_id, bool monotonic,
                  SteadyNanos clock = {}, std::vector<records::Placement> locked = {});

    void on_improvement(std::size_t placed_count,
                        const std::vector<records::Placement>& placements) override;

    // A whole solution (its placed_count over every sheet). In monotonic mode it is dropped when
    // it holds fewer parts than the last forwarded report; otherwise it is forwarded whatever
    // the time since the last forward (a floor's layout or the final answer is never dropped
    // for coming early), and it counts as a forward for the rate rule.
    void report_solution(const records::NestingSolution& solution);

    // Placed count of the last forwarded report (0 before the first), locked placements included.
    std::uint64_t last_forwarded_count() const;

  private:
    ImprovementCallback callback_;
    std::uint32_t sheet_id_;
    bool monotonic_;
    SteadyNanos clock_;
    mutable std::mutex mutex_;
    std::vector<records::Placement> locked_;
    std::uint64_t last_placed_ = 0;
    std::int64_t last_time_ns_ = 0;
};

}  // namespace tarsk::nestengine

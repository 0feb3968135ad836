// The run control of one solve: the stop flag, the run's one deadline and the one progress sink.
// Made once when a solve starts and handed to every stage; the stages derive their own shares of
// the time left from it instead of keeping budgets of their own.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

#include "tarsk/records/records.hpp"

namespace tarsk::nestengine {

class ThrottledSink;

using RunClock = std::chrono::steady_clock;
using RunDeadline = RunClock::time_point;

// A group of stages (the post passes) that may use `fraction` of the time left to a run's
// deadline, measured when the group starts; each stage takes its weight's part of what is left
// of the group's time when it starts, so time a stage leaves unused goes to the ones after it.
class StageShare {
  public:
    StageShare(RunDeadline deadline, double fraction);
    // `nominal_ms` cut to weight / remaining_weight of the group's time left (0 once it has
    // passed); `nominal_ms` itself without a deadline.
    double budget_ms(double nominal_ms, double weight, double remaining_weight) const;

  private:
    RunDeadline end_ = RunDeadline::max();
};

// Copyable; copies share the flag and the sink. Every member is safe from any thread.
class RunControl {
  public:
    // No stop flag, no deadline, no sink: never stops, reports go nowhere.
    RunControl() = default;
    // `stop_flag` may be null (never cancelled); `deadline` time_point::max() for none; `progress`
    // null when nobody listens.
    RunControl(std::shared_ptr<const std::atomic<bool>> stop_flag, RunDeadline deadline,
               std::shared_ptr<ThrottledSink> progress);

    // The cancel flag, for the optimizers' stop_flag fields; null without one. Valid while a
    // copy of this control lives.
    const std::atomic<bool>* stop_flag() const { return stop_flag_.get(); }
    bool is_cancelled() const;
    // The run's one deadline (time_point::max() without a usable time limit).
    RunDeadline deadline() const { return deadline_; }
    bool has_deadline() const { return deadline_ != RunDeadline::max(); }
    // Cancelled, or the steady clock has reached `deadline` (default: the run's).
    bool should_stop() const { return should_stop(deadline_); }
    bool should_stop(RunDeadline deadline) const;
    // should_stop as a function object that keeps the flag alive itself.
    std::function<bool()> stop_predicate() const { return stop_predicate(deadline_); }
    std::function<bool()> stop_predicate(RunDeadline deadline) const;

    // Seconds until the deadline (0 once it has passed; infinity without a deadline).
    double seconds_left() const;
    // The time point by which a stage that may use `fraction` (clamped to [0, 1]) of the time
    // left should end: now + fraction x (deadline - now); time_point::max() without a deadline.
    RunDeadline share(double fraction) const;
    // This control with the earlier of its deadline and `deadline`: the same flag and sink.
    RunControl until(RunDeadline deadline) const;

    // The run's one progress sink; null when nobody listens. Optimizers report through it.
    ThrottledSink* progress() const { return progress_.get(); }
    // A whole solution (the greedy floor's layout, the solve's final answer) through the sink:
    // never throttled, never backwards (ThrottledSink::report_solution).
    void report(const records::NestingSolution& solution) const;

  private:
    std::shared_ptr<const std::atomic<bool>> stop_flag_;
    RunDeadline deadline_ = RunDeadline::max();
    std::shared_ptr<ThrottledSink> progress_;
};

}  // namespace tarsk::nestengine

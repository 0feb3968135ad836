/*
 * Turns one steady-clock deadline and a shared stop flag into stop checks and time budgets. Both
 * share_of callers get a fixed end point measured from the moment of the call, so a share taken
 * later is smaller. RunClock::time_point::max() means no deadline and is tested before any
 * subtraction.
 */
#include "run/run_control.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "dispatch/throttled_sink.hpp"

namespace tarsk::nestengine {

namespace {

// NaN and both infinities give 0, so a broken ratio grants no time rather than all of it.
double clamp_fraction(double fraction) {
    return std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
}

RunDeadline share_of(RunDeadline deadline, double fraction) {
    if (deadline == RunDeadline::max()) return deadline;
    const auto now = RunClock::now();
    // A passed deadline is returned unchanged; now plus a share would lie after it.
    if (now >= deadline) return deadline;
    return now + std::chrono::duration_cast<RunClock::duration>((deadline - now) *
                                                                clamp_fraction(fraction));
}

}  // namespace

StageShare::StageShare(RunDeadline deadline, double fraction)
    : end_(share_of(deadline, fraction)) {}

double StageShare::budget_ms(double nominal_ms, double weight, double remaining_weight) const {
    const double nominal = std::isfinite(nominal_ms) && nominal_ms > 0.0 ? nominal_ms : 0.0;
    if (end_ == RunDeadline::max()) return nominal;
    const auto now = RunClock::now();
    if (now >= end_) return 0.0;
    // With 8 s left, weight 1 of 4 gets at most 2 s; if that stage uses 1 s, weight 1 of 3 then
    // gets 7/3 s.
    const double part = remaining_weight > 0.0 ? clamp_fraction(weight / remaining_weight) : 1.0;
    const double left_ms = std::chrono::duration<double, std::milli>(end_ - now).count();
    return std::min(nominal, left_ms * part);
}

RunControl::RunControl(std::shared_ptr<const std::atomic<bool>> stop_flag, RunDeadline deadline,
                       std::shared_ptr<ThrottledSink> progress)
    : stop_flag_(std::move(stop_flag)), deadline_(deadline), progress_(std::move(progress)) {}

bool RunControl::is_cancelled() const {
    // Relaxed order is enough to see the flag, but it makes no other writes of the setting thread
    // visible.
    return stop_flag_ != nullptr && stop_flag_->load(std::memory_order_relaxed);
}

bool RunControl::should_stop(RunDeadline deadline) const {
    return is_cancelled() || RunClock::now() >= deadline;
}

std::function<bool()> RunControl::stop_predicate(RunDeadline deadline) const {
    // Captures the shared pointer, not this, so the predicate may outlive the control.
    return [flag = stop_flag_, deadline] {
        return (flag != nullptr && flag->load(std::memory_order_relaxed)) ||
               RunClock::now() >= deadline;
    };
}

double RunControl::seconds_left() const {
    if (!has_deadline()) return std::numeric_limits<double>::infinity();
    const auto now = RunClock::now();
    if (now >= deadline_) return 0.0;
    return std::chrono::duration<double>(deadline_ - now).count();
}

RunDeadline RunControl::share(double fraction) const { return share_of(deadline_, fraction); }

RunControl RunControl::until(RunDeadline deadline) const {
    RunControl c = *this;
    // The minimum lets a derived control only shorten the time, never extend it.
    c.deadline_ = std::min(deadline_, deadline);
    return c;
}

void RunControl::report(const records::NestingSolution& solution) const {
    if (progress_ != nullptr) progress_->report_solution(solution);
}

}  // namespace tarsk::nestengine

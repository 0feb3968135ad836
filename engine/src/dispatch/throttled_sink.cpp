/*
 * Carries improvement reports from solver threads to the application's callback. Optimizer reports
 * enter through on_improvement, which wraps the placements in a one-sheet solution and obeys the
 * rate limit; complete solutions enter through report_solution, which skips that limit. Both paths
 * update the same last count and time under one mutex, so each affects what the other lets through
 * next.
 */
#include "dispatch/throttled_sink.hpp"

#include <chrono>
#include <cstdio>
#include <exception>
#include <string>

#include "greedy/locked_placements.hpp"
#include "tarsk/nestengine/log.hpp"

namespace tarsk::nestengine {

namespace {

// A message with line breaks would split the log line; diagnostics stay one line each.
std::string one_line(const char* text) {
    std::string s = text != nullptr ? text : "";
    for (char& c : s) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    return s;
}

}  // namespace

// An exception leaving a noexcept function ends the process, so the catch-all also covers throws
// not derived from std::exception.
void invoke_improvement_callback(const ImprovementCallback& callback,
                                 const records::NestingSolution& solution) noexcept {
    if (!callback) return;
    try {
        callback(solution);
    } catch (const std::exception& e) {
        log_printf("[NestingManager] Callback threw: %s\n", one_line(e.what()).c_str());
    } catch (...) {
        log_printf("[NestingManager] Callback threw unknown exception\n");
    }
}

ThrottledSink::ThrottledSink(ImprovementCallback callback, std::uint32_t sheet_id, bool monotonic,
                             SteadyNanos clock, std::vector<records::Placement> locked)
    : callback_(std::move(callback)),
      sheet_id_(sheet_id),
      monotonic_(monotonic),
      clock_(clock ? std::move(clock) : SteadyNanos(&steady_now_ns)),
      locked_(std::move(locked)) {}

void ThrottledSink::on_improvement(std::size_t placed_count,
                                   const std::vector<records::Placement>& placements) {
    if (!callback_) return;
    // Read before the lock, so the time is that of the report, not of the end of a wait. A thread
    // that read its clock before the last forward's time gets a negative difference below and is
    // throttled.
    const std::int64_t now = clock_();
    std::lock_guard<std::mutex> lock(mutex_);
    // With 12 free parts placed and 3 locked ones, 15 is compared and stored.
    const std::uint64_t count = placed_count + locked_.size();
    if (monotonic_ && count < last_placed_) return;
    if (last_placed_ != 0 && now - last_time_ns_ < kMinIntervalNs) return;
    // Recorded before the callback runs, so a report whose callback throws still counts as
    // forwarded.
    last_placed_ = count;
    last_time_ns_ = now;

    records::NestingSolution snapshot;
    records::SheetResult sheet;
    sheet.sheet_id = sheet_id_;
    sheet.sheet_index = 0;
    sheet.placements = placements;
    snapshot.sheets.push_back(std::move(sheet));
    merge_preplaced(snapshot, locked_, sheet_id_);
    // The mutex stays held: the callback is serialised with the other reports of this sink.
    invoke_improvement_callback(callback_, snapshot);
}

void ThrottledSink::report_solution(const records::NestingSolution& solution) {
    if (!callback_) return;
    const std::int64_t now = clock_();
    std::lock_guard<std::mutex> lock(mutex_);
    const std::uint64_t count = solution.placed_count();
    if (monotonic_ && count < last_placed_) return;
    // Without monotonic mode this can lower the stored count.
    last_placed_ = count;
    last_time_ns_ = now;
    invoke_improvement_callback(callback_, solution);
}

// Locks the non-recursive mutex that is held during the callback, so the callback must not call
// this on its own sink.
std::uint64_t ThrottledSink::last_forwarded_count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return last_placed_;
}

}  // namespace tarsk::nestengine

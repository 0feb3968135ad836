#include "nc_worker.hpp"

#include <exception>
#include <new>
#include <utility>

#include "tarsk/cam/pipeline.hpp"
#include "tarsk/cam/post_processor.hpp"

namespace voskel {

NcOutcome make_nc_program(const NcRequest& request) {
    NcOutcome outcome;
    // The program of a large sheet can need more memory than is left: that fails like a
    // pipeline error instead of ending the program with the job.
    try {
        auto result = tarsk::cam::run_pipeline(request.sheet, request.outlines, request.options,
                                               request.arcs);
        if (!result) {
            outcome.error = result.error_message();
            return outcome;
        }
        outcome.text = tarsk::cam::run_post_processor(result.value(), request.profile);
        outcome.ok = true;
        outcome.out_of_date = request.placed_on != 0 && request.placed_on != request.cut_with;
    } catch (const std::bad_alloc&) {
        outcome.text.clear();
        outcome.error = "out of memory";
    } catch (const std::exception& e) {
        outcome.text.clear();
        outcome.error = e.what();
    }
    return outcome;
}

NcWorker::~NcWorker() { stop(); }

std::optional<NcOutcome> NcWorker::take(std::uint64_t ticket, std::chrono::microseconds wait) {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, wait, [&] { return done_ticket_ == ticket; });
    if (ticket == 0 || done_ticket_ != ticket) return std::nullopt;
    done_ticket_ = 0;
    return std::move(done_);
}

void NcWorker::serve(std::uint64_t ticket, NcRequest request, std::unique_lock<std::mutex>& lock) {
    lock.unlock();
    NcOutcome outcome = make_nc_program(request);
    if (outcome.ok && finish_) finish_(outcome);
    lock.lock();
    done_ticket_ = ticket;
    done_ = std::move(outcome);
    cv_.notify_all();
}

}  // namespace voskel

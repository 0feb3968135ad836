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

NcOutcome NcWorker::make(NcRequest request) {
    NcOutcome outcome = make_nc_program(request);
    if (outcome.ok && finish_) finish_(outcome);
    return outcome;
}

}  // namespace voskel

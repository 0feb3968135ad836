#include "tarsk/nfp/nfp_stop.hpp"

#include <utility>

namespace tarsk::nfp {

namespace {

// The innermost scope's test on this thread (null: none installed).
thread_local const std::function<bool()>* current_stop = nullptr;

}  // namespace

StopScope::StopScope(std::function<bool()> stop) : stop_(std::move(stop)), previous_(current_stop) {
    current_stop = &stop_;
}

StopScope::~StopScope() { current_stop = previous_; }

bool stop_requested() {
    const std::function<bool()>* s = current_stop;
    return s != nullptr && *s && (*s)();
}

Error stopped_error() { return Error{ErrorCode::Cancelled, "NFP computation stopped"}; }

}  // namespace tarsk::nfp

// The stop test of the no-fit computations a thread runs. One no-fit polygon of two detailed
// outlines can take longer than a whole short time budget, so a run that must end (its time is
// up, or the user cancelled) has to be able to abandon one midway. A caller that can take "no
// answer" for an answer (it stops its own search, or skips the pair as it skips a failed one)
// opens a StopScope around its computations with the run's stop test; while the scope lives,
// compute_nfp and its strategies poll the test between steps and, once it answers true, give up
// with ErrorCode::Cancelled. A cancelled result is an error like any other failure, so the
// caches (cached_nfp, NFPCache::get_or_compute_nfp) never store it: nothing half-computed is
// kept, and the next run computes that pair afresh.
#pragma once

#include <functional>

#include "tarsk/types.hpp"

namespace tarsk::nfp {

// Installs `stop` as the calling thread's stop test until destroyed, then restores the test
// that was there before (scopes nest). An empty function installs "never stop". Worker threads
// do not inherit it: a caller that hands computations to other threads opens a scope on each.
class StopScope {
  public:
    explicit StopScope(std::function<bool()> stop);
    ~StopScope();
    StopScope(const StopScope&) = delete;
    StopScope& operator=(const StopScope&) = delete;

  private:
    std::function<bool()> stop_;
    const std::function<bool()>* previous_ = nullptr;
};

// True when the calling thread's stop test (if any) answers true.
bool stop_requested();

// The error a computation abandoned at a stop gives: Cancelled, "NFP computation stopped".
Error stopped_error();

}  // namespace tarsk::nfp

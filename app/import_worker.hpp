// Drawings read off the GUI thread: a drawing of some ten thousand entities, or one on a slow
// drive, takes the reader a good part of a second, which the import screen must not wait for.
#pragma once

#include <functional>
#include <new>

#include "latest_request_worker.hpp"

namespace voskel {

class NestingApp;

// What a read brings back: applied to the application on the GUI thread.
using ImportApply = std::function<void(NestingApp&)>;
// A read: runs on the worker, touches nothing of the application, and returns what to apply.
using ImportJob = std::function<ImportApply()>;

// Runs one read at a time; of the reads asked for meanwhile only the latest is kept (the
// drawing opened last is the one shown). An empty result: the read ran out of memory.
class ImportWorker final : public LatestResultWorker<ImportJob, ImportApply> {
  public:
    ImportWorker() = default;
    ~ImportWorker() { stop(); }  // waits for the read under way

  private:
    ImportApply make(ImportJob job) override {
        try {
            return job();
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }
};

}  // namespace voskel

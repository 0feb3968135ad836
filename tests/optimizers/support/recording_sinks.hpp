// Improvement sinks shared by the optimizer run tests.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "tarsk/records/improvement_sink.hpp"
#include "tarsk/records/records.hpp"

namespace tarsk::optimizers::testing {

// Sink that keeps every reported layout (serialised: evaluation workers never call it, but the
// engine's contract allows calls from any thread).
struct RecordingSink : records::ImprovementSink {
    std::mutex mutex;
    std::vector<std::vector<tarsk::records::Placement>> reports;
    void on_improvement(std::size_t count,
                        const std::vector<tarsk::records::Placement>& placements) override {
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(count, placements.size());
        reports.push_back(placements);
    }
};

// Sink whose every call throws, for checking how a run reports a failing receiver.
struct ThrowingSink : records::ImprovementSink {
    void on_improvement(std::size_t, const std::vector<tarsk::records::Placement>&) override {
        throw std::runtime_error("sink broke");
    }
};

}  // namespace tarsk::optimizers::testing

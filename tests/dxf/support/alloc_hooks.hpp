#pragma once

// Test helper: the test program's replacement of the global operator new. It counts the bytes
// allocated (to show that a step copies only what it needs) and can make large allocations
// fail (to show how a reading phase reports an allocation failure).

#include <atomic>
#include <cstddef>

namespace dxftest {

// Bytes requested through operator new since the program started.
extern std::atomic<std::size_t> g_allocated;
// While set, every allocation of at least `g_fail_threshold` bytes throws std::bad_alloc.
extern std::atomic<bool> g_fail_large;
extern std::atomic<std::size_t> g_fail_threshold;

// Sets g_fail_large for its lifetime.
class FailLargeAllocations {
  public:
    explicit FailLargeAllocations(std::size_t threshold = std::size_t{1} << 20) {
        g_fail_threshold = threshold;
        g_fail_large = true;
    }
    ~FailLargeAllocations() { g_fail_large = false; }
    FailLargeAllocations(const FailLargeAllocations&) = delete;
    FailLargeAllocations& operator=(const FailLargeAllocations&) = delete;
};

}  // namespace dxftest

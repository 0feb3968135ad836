#pragma once

// Test helper: the app test program's replacement of the global operator new can make one
// allocation fail, to show how a step reports running out of memory.

#include <cstddef>

namespace apptest {

// The next allocation on the calling thread (and only that one) throws std::bad_alloc.
void fail_next_allocation_on_this_thread();
// The next allocation of at least `bytes` bytes, on any thread, throws std::bad_alloc.
void fail_next_allocation_of_at_least(std::size_t bytes);

}  // namespace apptest

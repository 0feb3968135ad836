// A loop body run for every index of a range, spread over a few threads in contiguous chunks.
#pragma once

#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

namespace tarsk::placement {

// Ranges below this many indices run on the caller's thread.
inline constexpr std::size_t kParallelThreshold = 100;

// The chunks [begin, end) parallel_for forms for `count` indices on `threads` threads (0: the
// hardware concurrency, 4 when unknown): one chunk [0, count) when the loop runs serially,
// else chunks of ceil(count / threads) indices from 0 upward, the last ending at count.
std::vector<std::pair<std::size_t, std::size_t>> parallel_chunks(std::size_t count,
                                                                 std::size_t threads);

// Runs run_chunk(begin, end) for every chunk at once as tasks (tarsk::tasks) and waits
// for all of them; then rethrows the exception of the first chunk (in chunk order) that threw.
void run_chunks_parallel(const std::vector<std::pair<std::size_t, std::size_t>>& chunks,
                         const std::function<void(std::size_t, std::size_t)>& run_chunk);

// Calls body(i) exactly once for every i in [0, count). Serial and in ascending order on the
// caller's thread below kParallelThreshold indices or with one thread; otherwise each chunk
// (see parallel_chunks) runs in ascending order on a worker. Bodies of different indices may
// run at the same time: they may only share what they read, or write locations of their own.
// Returns, or throws the first chunk's exception, only after every chunk has finished.
template <class Body>
void parallel_for(std::size_t count, Body&& body, std::size_t threads) {
    const auto chunks = parallel_chunks(count, threads);
    if (chunks.size() <= 1) {
        for (std::size_t i = 0; i < count; ++i) body(i);
        return;
    }
    run_chunks_parallel(chunks, [&body](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) body(i);
    });
}

}  // namespace tarsk::placement

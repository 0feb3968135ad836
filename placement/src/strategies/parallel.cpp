#include "tarsk/placement/parallel.hpp"

#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_group.h>

#include <exception>
#include <thread>

namespace tarsk::placement {

std::vector<std::pair<std::size_t, std::size_t>> parallel_chunks(std::size_t count,
                                                                 std::size_t threads) {
    std::vector<std::pair<std::size_t, std::size_t>> chunks;
    if (count == 0) return chunks;
    if (threads == 0) {
        threads = std::thread::hardware_concurrency();
        if (threads == 0) threads = 4;
    }
    if (count < kParallelThreshold || threads == 1) {
        chunks.emplace_back(0, count);
        return chunks;
    }
    const std::size_t size = (count + threads - 1) / threads;
    for (std::size_t begin = 0; begin < count && chunks.size() < threads; begin += size) {
        chunks.emplace_back(begin, std::min(count, begin + size));
    }
    return chunks;
}

void run_chunks_parallel(const std::vector<std::pair<std::size_t, std::size_t>>& chunks,
                         const std::function<void(std::size_t, std::size_t)>& run_chunk) {
    // Each chunk catches its own exception so that no chunk is cancelled by another's failure:
    // every chunk runs to its end before the first failure (in chunk order) reaches the caller.
    std::vector<std::exception_ptr> errors(chunks.size());
#if defined(__SANITIZE_THREAD__)
    // The thread sanitizer cannot see oneTBB's (uninstrumented) task hand-off and reports it
    // as races; its builds run every chunk on a plain thread of its own instead.
    std::vector<std::thread> workers;
    workers.reserve(chunks.size());
    for (std::size_t k = 0; k < chunks.size(); ++k) {
        workers.emplace_back([&, k] {
            try {
                run_chunk(chunks[k].first, chunks[k].second);
            } catch (...) {
                errors[k] = std::current_exception();
            }
        });
    }
    for (std::thread& w : workers) w.join();
#else
    tbb::task_arena arena(static_cast<int>(chunks.size()));
    arena.execute([&] {
        tbb::task_group group;
        for (std::size_t k = 0; k < chunks.size(); ++k) {
            group.run([&, k] {
                try {
                    run_chunk(chunks[k].first, chunks[k].second);
                } catch (...) {
                    errors[k] = std::current_exception();
                }
            });
        }
        group.wait();
    });
#endif
    for (const std::exception_ptr& e : errors) {
        if (e) std::rethrow_exception(e);
    }
}

}  // namespace tarsk::placement

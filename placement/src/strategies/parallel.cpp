#include "tarsk/placement/parallel.hpp"

#include <algorithm>

#include "tarsk/tasks/tasks.hpp"

namespace tarsk::placement {

std::vector<std::pair<std::size_t, std::size_t>> parallel_chunks(std::size_t count,
                                                                 std::size_t threads) {
    std::vector<std::pair<std::size_t, std::size_t>> chunks;
    if (count == 0) return chunks;
    if (threads == 0) threads = tasks::hardware_threads();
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
    // No chunk is cancelled by another's failure: every chunk runs to its end before the first
    // failure (in chunk order) reaches the caller.
    tasks::run_indexed(chunks.size(),
                       [&](std::size_t k) { run_chunk(chunks[k].first, chunks[k].second); });
}

}  // namespace tarsk::placement

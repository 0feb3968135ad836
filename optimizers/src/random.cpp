#include "tarsk/optimizers/random.hpp"

#include <cassert>
#include <chrono>

namespace tarsk::optimizers {

std::uint32_t clock_seed() {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count();
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ns));
}

std::mt19937 make_run_generator(std::uint32_t seed) {
    return std::mt19937(seed != 0 ? seed : clock_seed());
}

std::size_t uniform_index(std::mt19937& rng, std::size_t m) {
    assert(m > 0);
    std::uniform_int_distribution<std::size_t> dist(0, m - 1);
    return dist(rng);
}

double uniform_unit(std::mt19937& rng) {
    const std::uint64_t x1 = rng();
    const std::uint64_t x2 = rng();
    // 32 bits from the second draw on top of the high 21 bits of the first: 53 bits in all.
    const std::uint64_t bits = (x2 << 21) | (x1 >> 11);
    return static_cast<double>(bits) * 0x1.0p-53;
}

}  // namespace tarsk::optimizers

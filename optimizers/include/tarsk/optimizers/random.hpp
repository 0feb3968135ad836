// Random numbers of one optimizer run: the generator type, its seeding and the two uniform draws
// that every optimizer uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>

namespace tarsk::optimizers {

// Low 32 bits of the steady clock's nanosecond count; the seed source when a config's seed is 0.
std::uint32_t clock_seed();

// A generator seeded with `seed`, or from clock_seed() when `seed` is 0.
std::mt19937 make_run_generator(std::uint32_t seed);

// Uniform integer in [0, m). m must be at least 1.
std::size_t uniform_index(std::mt19937& rng, std::size_t m);

// Uniform double in [0, 1) from 53 random bits of two consecutive 32-bit outputs.
double uniform_unit(std::mt19937& rng);

}  // namespace tarsk::optimizers

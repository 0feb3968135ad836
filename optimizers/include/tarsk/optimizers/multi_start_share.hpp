// The best layout the runs of one multi-start call of a frame optimizer have found so far, so
// that a run whose own best falls clearly behind continues from it instead of spending the rest
// of its budget on a weak region. Owned by the multi-start entry, read and written by every run.
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>
#include <mutex>
#include <vector>

#include "tarsk/optimizers/chromosome.hpp"

namespace tarsk::optimizers {

// How often a run compares its best with the shared one: at every 1/kShareCheckpoints of its
// time budget.
inline constexpr int kShareCheckpoints = 4;
// How much larger (relative) a run's layout box must be than the shared one before the run
// gives up its own search for the shared layout; smaller gaps are within what a run's next
// moves often close by themselves.
inline constexpr double kShareBoxMargin = 0.01;

// True when a run whose best has `own_fitness` over a layout box of `own_box` should continue
// from a shared layout of `shared_fitness` and `shared_box`: the shared layout is better (lower
// fitness) and either places more (the fitnesses differ by more than `placement_gap`, the most
// the compactness tie-break can account for) or its box is smaller by more than `margin` of it.
bool share_adopts(double own_fitness, double own_box, double shared_fitness, double shared_box,
                  double margin, double placement_gap);

// One slot: the best order and rotation choices offered so far, with their fitness (lower is
// better, the frame's convention) and layout box area. Thread-safe: every member may be called
// from any run; the lock is held only to copy one order, and offers or reads that cannot change
// anything return without taking it.
class SharedBest {
  public:
    explicit SharedBest(int checkpoints = kShareCheckpoints, double margin = kShareBoxMargin)
        : checkpoints_(checkpoints), margin_(margin) {}
    SharedBest(const SharedBest&) = delete;
    SharedBest& operator=(const SharedBest&) = delete;

    // Number of checkpoints per run budget, and the box margin of share_adopts.
    int checkpoints() const { return checkpoints_; }
    double margin() const { return margin_; }

    // Keeps `c` (an evaluated chromosome) when its fitness is lower than the held one's.
    // Returns true when it was kept.
    bool offer(const Chromosome& c, double box_area);
    // The held fitness; +infinity while the slot is empty.
    double fitness() const { return fitness_.load(std::memory_order_acquire); }
    // When share_adopts(own_fitness, own_box, held..., margin(), placement_gap) holds, copies
    // the held order and rotations into `out` (not evaluated, no placements) and returns true.
    bool take_if_clearly_better(double own_fitness, double own_box, double placement_gap,
                                Chromosome& out) const;
    // Offers accepted so far (statistics).
    std::uint64_t updates() const { return updates_.load(std::memory_order_relaxed); }

  private:
    const int checkpoints_;
    const double margin_;
    // Written under the lock, read without it to skip offers and reads that change nothing.
    std::atomic<double> fitness_{std::numeric_limits<double>::infinity()};
    std::atomic<std::uint64_t> updates_{0};
    mutable std::mutex mutex_;
    std::vector<std::uint32_t> order_;
    std::vector<std::uint64_t> rotations_;
    double box_area_ = 0.0;
};

}  // namespace tarsk::optimizers

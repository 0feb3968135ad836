/*
 * Keeps the best layout of several runs and hands it to a run whose own is clearly worse. Lower
 * fitness wins. Both directions first test the atomic fitness cheaply, then decide under the
 * mutex, which keeps order, rotations and box area in step with it.
 */
#include "tarsk/optimizers/multi_start_share.hpp"

#include <cmath>

namespace tarsk::optimizers {

bool share_adopts(double own_fitness, double own_box, double shared_fitness, double shared_box,
                  double margin, double placement_gap) {
    if (!(shared_fitness < own_fitness)) return false;
    if (own_fitness - shared_fitness > placement_gap) return true;
    // With a margin of 0.05, a shared box of 100 is taken only by a run whose own exceeds 105.
    return std::isfinite(own_box) && std::isfinite(shared_box) &&
           own_box > shared_box * (1.0 + margin);
}

bool SharedBest::offer(const Chromosome& c, double box_area) {
    if (!c.evaluated || !std::isfinite(c.fitness)) return false;
    if (!(c.fitness < fitness_.load(std::memory_order_acquire))) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    // Another run may have stored a better layout before the lock was taken.
    if (!(c.fitness < fitness_.load(std::memory_order_relaxed))) return false;
    order_ = c.order;
    rotations_ = c.rotations;
    box_area_ = box_area;
    fitness_.store(c.fitness, std::memory_order_release);
    updates_.fetch_add(1, std::memory_order_relaxed);
    return true;
}

bool SharedBest::take_if_clearly_better(double own_fitness, double own_box, double placement_gap,
                                        Chromosome& out) const {
    if (!(fitness_.load(std::memory_order_acquire) < own_fitness)) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    const double held = fitness_.load(std::memory_order_relaxed);
    if (!share_adopts(own_fitness, own_box, held, box_area_, margin_, placement_gap)) return false;
    out = Chromosome{};
    out.order = order_;
    out.rotations = rotations_;
    return true;
}

}  // namespace tarsk::optimizers

/*
 * Asks its strategies in the order they were added and returns the first non-empty candidate list,
 * so a later strategy runs only when the ones before it found nothing.
 */
#include "tarsk/placement/strategy.hpp"

#include <utility>

namespace tarsk::placement {

void HybridStrategy::add_strategy(std::unique_ptr<IPlacementStrategy>&& strategy) {
    if (strategy) strategies_.push_back(std::move(strategy));
}

std::vector<PlacementCandidate> HybridStrategy::find_placement(
    const Polygon& part, const Sheet& sheet, const std::vector<Polygon>& instance_polygons,
    const std::vector<double>& rotations) {
    for (const auto& s : strategies_) {
        std::vector<PlacementCandidate> result =
            s->find_placement(part, sheet, instance_polygons, rotations);
        if (!result.empty()) return result;
    }
    return {};
}

void HybridStrategy::set_signature_cache(ShapeSignatureCache* cache) {
    // Reaches only the strategies added so far, so add them before calling this.
    for (const auto& s : strategies_) s->set_signature_cache(cache);
}

void HybridStrategy::set_stop(std::function<bool()> stop) {
    for (const auto& s : strategies_) s->set_stop(stop);
    // Moved last, because the loop above still needs `stop` intact.
    IPlacementStrategy::set_stop(std::move(stop));
}

}  // namespace tarsk::placement

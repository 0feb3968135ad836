/*
 * Turns a mode number into a ready strategy: 1 gives the NFP-guided one, 2 a hybrid that falls
 * back to bottom-left when NFP-guided finds no candidate, and any other value, such as 0 or 7,
 * bottom-left alone.
 */
#include "tarsk/placement/strategy_factory.hpp"

#include "tarsk/placement/bottom_left_strategy.hpp"
#include "tarsk/placement/nfp_guided_strategy.hpp"

namespace tarsk::placement {

std::unique_ptr<IPlacementStrategy> make_placement_strategy(std::int32_t mode,
                                                            BottomLeftConfig bottom_left,
                                                            NFPGuidedConfig nfp_guided,
                                                            nfp::NFPCache* cache,
                                                            bool use_occupancy_grid) {
    // Both configs are by-value copies, so the flag replaces their own setting without changing
    // the caller's objects.
    bottom_left.use_occupancy_grid = use_occupancy_grid;
    nfp_guided.use_occupancy_grid = use_occupancy_grid;
    if (mode == 1) return std::make_unique<NFPGuidedStrategy>(nfp_guided, cache);
    if (mode == 2) {
        auto hybrid = std::make_unique<HybridStrategy>();
        hybrid->add_strategy(std::make_unique<NFPGuidedStrategy>(nfp_guided, cache));
        hybrid->add_strategy(std::make_unique<BottomLeftStrategy>(bottom_left));
        return hybrid;
    }
    return std::make_unique<BottomLeftStrategy>(bottom_left);
}

}  // namespace tarsk::placement

// The placement strategy of a placement mode, as the engine's sheet pipeline builds it.
#pragma once

#include <cstdint>
#include <memory>

#include "tarsk/nfp/nfp_cache.hpp"
#include "tarsk/placement/placement_configs.hpp"
#include "tarsk/placement/strategy.hpp"

namespace tarsk::placement {

// Mode 1: NFP-guided (with `cache`); mode 2: hybrid of NFP-guided then bottom-left; any other
// mode: bottom-left. `use_occupancy_grid` overwrites the switch of both configurations first.
// The cache is not owned and must outlive the strategy (null: no shared cache).
std::unique_ptr<IPlacementStrategy> make_placement_strategy(std::int32_t mode,
                                                            BottomLeftConfig bottom_left,
                                                            NFPGuidedConfig nfp_guided,
                                                            nfp::NFPCache* cache,
                                                            bool use_occupancy_grid);

}  // namespace tarsk::placement

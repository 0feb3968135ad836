#include "tarsk/optimizers/run_inputs.hpp"

#include <limits>
#include <stdexcept>

#include "tarsk/records/angles.hpp"

namespace tarsk::placement {

std::vector<InstanceRef> build_instance_list(std::size_t part_count,
                                             const std::vector<std::uint32_t>& quantities) {
    std::uint64_t total = 0;
    for (std::size_t p = 0; p < part_count; ++p) total += p < quantities.size() ? quantities[p] : 1;
    if (total > std::numeric_limits<std::uint32_t>::max()) {
        throw std::length_error("Too many part instances for one optimizer run: " +
                                std::to_string(total));
    }
    std::vector<InstanceRef> instances;
    instances.reserve(static_cast<std::size_t>(total));
    for (std::size_t p = 0; p < part_count; ++p) {
        const std::uint32_t count = p < quantities.size() ? quantities[p] : 1;
        for (std::uint32_t c = 0; c < count; ++c) {
            instances.push_back({static_cast<std::uint32_t>(p), c});
        }
    }
    return instances;
}

std::vector<double> run_angles(const std::vector<double>& rotations) {
    return tarsk::nestengine::downsample_angles(rotations, tarsk::nestengine::kMaxWorkingAngles);
}

std::size_t rotation_count(const std::vector<double>& angles) {
    return angles.empty() ? 1 : angles.size();
}

}  // namespace tarsk::placement

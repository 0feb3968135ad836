/*
 * Builds the inputs an optimizer run starts from: the flat list of part instances, the reduced
 * angle list and a shared, read-only table of turned shapes with their convexity. It also merges a
 * run's own deadline with a shared one and counts the tables built.
 */
#include "tarsk/optimizers/run_inputs.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "tarsk/optimizers/rotated_shapes.hpp"
#include "tarsk/records/angles.hpp"

namespace tarsk::optimizers {

namespace {
std::atomic<std::uint64_t> g_tables_built{0};
}  // namespace

std::vector<placement::InstanceRef> build_instance_list(
    std::size_t part_count, const std::vector<std::uint32_t>& quantities) {
    // Summed in 64 bits so that the limit check sees the true total before anything is reserved.
    std::uint64_t total = 0;
    for (std::size_t p = 0; p < part_count; ++p) total += p < quantities.size() ? quantities[p] : 1;
    if (total > std::numeric_limits<std::uint32_t>::max()) {
        throw std::length_error("Too many part instances for one optimizer run: " +
                                std::to_string(total));
    }
    std::vector<placement::InstanceRef> instances;
    instances.reserve(static_cast<std::size_t>(total));
    for (std::size_t p = 0; p < part_count; ++p) {
        const std::uint32_t count = p < quantities.size() ? quantities[p] : 1;
        // Copies of a part stay together and are numbered from 0: quantities {2, 1} give (0, 0),
        // (0, 1), (1, 0).
        for (std::uint32_t c = 0; c < count; ++c) {
            instances.push_back({static_cast<std::uint32_t>(p), c});
        }
    }
    return instances;
}

std::vector<double> run_angles(const std::vector<double>& rotations) {
    return tarsk::records::downsample_angles(rotations, tarsk::records::kMaxWorkingAngles);
}

std::size_t rotation_count(const std::vector<double>& angles) {
    return angles.empty() ? 1 : angles.size();
}

// Compares only the table's dimensions with the part count and its own angles, not the geometry.
bool PreparedShapes::fits(std::size_t part_count) const {
    if (shapes.size() != part_count || convexity.size() != part_count) return false;
    for (std::size_t p = 0; p < part_count; ++p) {
        if (shapes[p].size() != angles.size() || convexity[p].size() != angles.size()) return false;
    }
    return true;
}

std::shared_ptr<const PreparedShapes> prepare_shapes(const std::vector<Polygon>& parts,
                                                     const std::vector<double>& angles) {
    auto table = std::make_shared<PreparedShapes>();
    table->angles = angles;
    table->shapes = prepare_rotated_shapes(parts, angles);
    table->convexity = convexity_lists(table->shapes);
    // Relaxed order is enough, since the counter does not publish other data.
    g_tables_built.fetch_add(1, std::memory_order_relaxed);
    return table;
}

std::int64_t RunShare::deadline_ns(std::int64_t own_ns) const {
    // The largest time point stands for no shared deadline. Otherwise the earlier one wins, so
    // own_ns must count from the steady_clock epoch too.
    if (deadline == std::chrono::steady_clock::time_point::max()) return own_ns;
    const std::int64_t shared =
        std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.time_since_epoch()).count();
    return std::min(own_ns, shared);
}

std::uint64_t prepared_shape_tables_built() {
    return g_tables_built.load(std::memory_order_relaxed);
}

}  // namespace tarsk::optimizers

/*
 * Caches the machine profiles on first use.
 */
#include "tables.hpp"

namespace voskel {

const std::vector<tarsk::cam::MachineEntry>& machine_list() {
    // Concurrent first callers wait for this; references last until static destruction.
    static const std::vector<tarsk::cam::MachineEntry> machines =
        tarsk::cam::get_machine_profiles();
    return machines;
}

}  // namespace voskel

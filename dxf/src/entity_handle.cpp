#include <cstdint>
#include <limits>
#include <string_view>

#include "dravik/entity_common.hpp"

namespace Dravik {

std::uint64_t ParseHandle(std::string_view text) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t value = 0;
    bool overflow = false;
    for (const char c : text) {
        unsigned digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else {
            break;
        }
        // The rest of the run is still consumed so that an overflow cannot be mistaken for a
        // shorter, valid handle.
        if (overflow || value > (kMax - digit) / 16) {
            overflow = true;
            continue;
        }
        value = value * 16 + digit;
    }
    return overflow ? 0 : value;
}

}  // namespace Dravik

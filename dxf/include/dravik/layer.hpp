#pragma once

// One LAYER table record.

#include <cstdint>
#include <string>

namespace Dravik {

// A layer as the TABLES section defines it. A negative colour marks a layer that is off, bit 0
// of the flags a frozen one; the values are not interpreted here.
struct Layer {
    std::string name;
    std::int16_t colour = 0;
    std::string linetype;
    std::int16_t lineweight = -3;
    std::uint16_t flags = 0;
    std::int32_t transparency = 0;

    friend bool operator==(const Layer&, const Layer&) = default;
};

}  // namespace Dravik

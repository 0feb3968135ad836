// The figures of the results screen as text and colour, apart from the drawing so that their
// thresholds and formats can be checked on their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "zentra/core/color.hpp"

namespace voskel::results {

// Arc variant of the yield ring for a yield fraction: 1 success from 80 %, 2 warning from
// 60 %, else 3 error.
std::uint8_t yield_variant(double yield);
// "< 0.1s" below 100 ms, else seconds with one decimal ("1.2s").
std::string solve_time_text(double ms);

struct ValueWithUnit {
    std::string value;
    const char* unit;
};
// Total cutting time: "h:mm" with unit "h" from one hour on, else minutes with one decimal.
ValueWithUnit cut_time_text(double seconds);
// The second line of a sheet row: its part count, and its cutting time when there is one
// ("m:ss cut" from a minute on, else whole seconds).
std::string sheet_line_text(std::size_t parts, double seconds);
// Colour of a sheet's yield in percent: green above 70, amber above 50, else red.
zentra::Color sheet_yield_color(double percent);

}  // namespace voskel::results

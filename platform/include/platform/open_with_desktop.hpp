#pragma once

#include <chrono>
#include <string>

namespace platform {

// Hands a link or a file to the desktop's default handler through `xdg-open`, started
// directly with posix_spawnp (no shell ever reads the target). Waits up to `wait` for
// xdg-open to report: "" when it succeeded or is still running (it is then left to run and
// reaped by a later call), else a message saying what went wrong (not found, a non-zero exit
// status, killed by a signal). A target starting with '-' is refused, since xdg-open would
// read it as an option.
std::string open_with_desktop(const std::string& target,
                              std::chrono::milliseconds wait = std::chrono::milliseconds(1500));

}  // namespace platform

// Running real programs in end-to-end tests: starting them with a changed environment and a log,
// waiting for them, an Xvfb of the test's own on a free display, and reading its screen from the
// frame-buffer file Xvfb keeps.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace voskel_test {

// Whether `name` is a program on the PATH.
bool has_program(const char* name);

// Starts a program with environment changes ("NAME=value" sets, "NAME" alone removes), its
// standard output and error appended to `log_path`; stdin from /dev/null when `null_stdin`.
// The child's pid, or -1 when it could not be started.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env_changes,
            const std::string& log_path, bool null_stdin = false);

// Waits for a child to end (looking at least once): its exit status (128 + signal when killed),
// -1 when it still runs at the deadline, -2 when it is no child of ours (already reaped).
int wait_exit(pid_t pid, std::chrono::milliseconds timeout);

struct Rgb {
    int r, g, b;
};

// Xvfb's screen as an XWD file (32 bits per pixel, 24-bit colour).
struct XwdScreen {
    std::vector<unsigned char> bytes;
    std::uint32_t width = 0, height = 0, offset = 0, bytes_per_line = 0, byte_order = 0;

    // False when the file is missing, short or not 32 bits per pixel.
    bool read(const std::filesystem::path& file);
    Rgb at(std::uint32_t x, std::uint32_t y) const;
    // Pixels of the box [x0, x1) x [y0, y1) equal to the colour within `tol` per channel.
    int count(std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1, Rgb c,
              int tol = 2) const;
};

struct XvfbOptions {
    int first_display = 0;  // display numbers tried: [first_display, end_display)
    int end_display = 0;
    std::string screen = "1600x1000x24";
    // Keep the screen in "<folder>/fb/Xvfb_screen0" and wait for that file.
    bool frame_buffer = true;
    // Also pass over displays whose socket exists without a lock file.
    bool skip_sockets = false;
    // Keep an Xvfb that still runs without answering after the polls, rather than trying the next
    // display.
    bool keep_slow_server = true;
    // Xvfb and the xdotool probes read /dev/null (see spawn).
    bool null_stdin = false;
};

// Starts Xvfb on the first free display of the range, logging to "<folder>/xvfb.log" and probing it
// with xdotool (log "<folder>/xdotool.log"). Sets `display` (":N") and `pid` to the last server
// started (pid stays -1 when none was); true once one answers.
bool start_xvfb(const XvfbOptions& options, const std::filesystem::path& folder,
                std::string& display, pid_t& pid);

}  // namespace voskel_test

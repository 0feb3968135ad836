/*
 * Runs helper processes for tests, brings up a virtual X server and reads pixels from a screen
 * dump. start_xvfb tries display numbers in turn, starts a server with spawn and probes it with
 * xdotool until it answers, using wait_exit both for the probes and to notice a server that has
 * quit. On success the server keeps running and its pid belongs to the caller. XwdScreen is
 * separate: read must have returned true before at or count is used.
 */
#include "voskel_test/xvfb.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <thread>

extern char** environ;

namespace voskel_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The name goes into a shell command unquoted, so it must be a plain program name.
bool has_program(const char* name) {
    const std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env_changes,
            const std::string& log_path, bool null_stdin) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        // A change "NAME=value" replaces the inherited entry, while a bare "NAME" removes it: it
        // matches here but is not added back below.
        for (const auto& c : env_changes)
            if (c.substr(0, c.find('=')) == name) replaced = true;
        if (!replaced) env.push_back(entry);
    }
    for (const auto& c : env_changes)
        if (c.find('=') != std::string::npos) env.push_back(c);
    std::vector<char*> cargv, cenv;
    // The pointers refer to the strings in argv and env, so neither vector may change before
    // posix_spawnp returns.
    for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
    cargv.push_back(nullptr);
    for (const auto& e : env) cenv.push_back(const_cast<char*>(e.c_str()));
    cenv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (null_stdin) posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0644);
    // This must follow the opening of descriptor 1, so that stderr joins stdout in the same log.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    if (posix_spawnp(&pid, cargv[0], &actions, nullptr, cargv.data(), cenv.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Returns the exit code, 128 plus the signal number for a killed process (137 for signal 9), -1 on
// timeout and -2 if waitpid fails. The process is polled once even with a zero timeout.
int wait_exit(pid_t pid, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    do {
        int status = 0;
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (r < 0) return -2;
        std::this_thread::sleep_for(50ms);
    } while (std::chrono::steady_clock::now() < end);
    return -1;
}

bool XwdScreen::read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
    if (bytes.size() < 100) return false;
    // Reads the header's big-endian 32-bit word i; the 100 bytes required above cover words 0 to
    // 24.
    auto be = [&](std::size_t i) {
        return (std::uint32_t(bytes[4 * i]) << 24) | (std::uint32_t(bytes[4 * i + 1]) << 16) |
               (std::uint32_t(bytes[4 * i + 2]) << 8) | std::uint32_t(bytes[4 * i + 3]);
    };
    width = be(4);
    height = be(5);
    byte_order = be(7);
    bytes_per_line = be(12);
    // Pixels follow the header and a colour table of 12 bytes an entry: a 100-byte header with 256
    // colours gives 100 + 3072 = 3172.
    offset = be(0) + be(19) * 12;
    return be(11) == 32 && bytes.size() >= offset + std::size_t(bytes_per_line) * height;
}

Rgb XwdScreen::at(std::uint32_t x, std::uint32_t y) const {
    const unsigned char* p = &bytes[offset + std::size_t(y) * bytes_per_line + 4 * x];
    // Byte order 0 stores a pixel as blue, green, red, unused; otherwise the unused byte comes
    // first.
    return byte_order == 0 ? Rgb{p[2], p[1], p[0]} : Rgb{p[1], p[2], p[3]};
}

// The right and bottom edges are exclusive and clipped to the screen; tol applies to each channel
// separately.
int XwdScreen::count(std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1, Rgb c,
                     int tol) const {
    int n = 0;
    for (std::uint32_t y = y0; y < y1 && y < height; ++y)
        for (std::uint32_t x = x0; x < x1 && x < width; ++x) {
            const Rgb p = at(x, y);
            if (std::abs(p.r - c.r) <= tol && std::abs(p.g - c.g) <= tol &&
                std::abs(p.b - c.b) <= tol)
                ++n;
        }
    return n;
}

namespace {

// The lock of a server that was killed (tests kill theirs to see the program lose its display)
// names a process that is gone. Such a display is free: its lock and socket are cleared as a
// server starting there would clear them, or every killed server would take a display for good.
void clear_stale_lock(int n) {
    const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
    std::ifstream in(lock);
    long owner = 0;
    if (!(in >> owner) || owner <= 0) return;
    // Signal 0 only tests for existence. ESRCH alone proves the owner gone; a refusal for lack of
    // permission means it still lives.
    if (::kill(static_cast<pid_t>(owner), 0) == 0 || errno != ESRCH) return;
    std::error_code ec;
    fs::remove(lock, ec);
    fs::remove("/tmp/.X11-unix/X" + std::to_string(n), ec);
}

}  // namespace

bool start_xvfb(const XvfbOptions& options, const fs::path& folder, std::string& display,
                pid_t& pid) {
    const fs::path fb = folder / "fb";
    if (options.frame_buffer) fs::create_directories(fb);
    // Captures display by reference, so each probe asks the server being tried at that moment.
    const auto answers = [&] {
        const pid_t probe = spawn({"xdotool", "getmouselocation"}, {"DISPLAY=" + display},
                                  (folder / "xdotool.log").string(), options.null_stdin);
        return probe > 0 && wait_exit(probe, 10s) == 0;
    };
    for (int n = options.first_display; n < options.end_display; ++n) {
        clear_stale_lock(n);
        if (fs::exists("/tmp/.X" + std::to_string(n) + "-lock") ||
            (options.skip_sockets && fs::exists("/tmp/.X11-unix/X" + std::to_string(n))))
            continue;
        display = ":" + std::to_string(n);
        std::vector<std::string> argv = {"Xvfb", display, "-screen", "0", options.screen};
        if (options.frame_buffer) argv.insert(argv.end(), {"-fbdir", fb.string()});
        argv.insert(argv.end(), {"-nolisten", "tcp"});
        pid = spawn(argv, {}, (folder / "xvfb.log").string(), options.null_stdin);
        // A silent server costs about 100 ms a round, 50 here and 50 inside wait_exit, besides the
        // probe itself.
        for (int i = 0; i < 100; ++i) {
            if ((!options.frame_buffer || fs::exists(fb / "Xvfb_screen0")) && answers())
                return true;
            if (wait_exit(pid, 0ms) != -1) break;  // the display was taken meanwhile
            std::this_thread::sleep_for(50ms);
        }
        if (options.keep_slow_server && pid > 0 && wait_exit(pid, 0ms) == -1) return true;
    }
    return false;
}

}  // namespace voskel_test

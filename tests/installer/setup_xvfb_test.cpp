// The real setup from the laid-out payload under an Xvfb of the test's own, driven with
// xdotool: type an install folder, tick the shortcut box, INSTALL, wait for LAUNCH, press it;
// the installed voskel must come up from the install folder with its libraries from there.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "voskel_test/temp_dir.hpp"
#include "voskel_test/xvfb.hpp"

namespace installer_xvfb_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using voskel_test::Rgb;
using voskel_test::XwdScreen;

// A file that cannot be opened gives an empty string rather than an error, so callers treat empty
// as "nothing there". Reading to end of stream instead of by file size also makes it work for
// /proc files, which report size 0.
std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Holds one run's processes and their shared temp directory. A pid of -1 means "not started, or
// already collected"; TearDown acts only on positive ones, so a test that waits for a process
// itself has to reset its pid.
class SetupEndToEnd : public ::testing::Test {
  protected:
    voskel_test::TempDir dir{"setup_e2e"};
    pid_t xvfb = -1;
    pid_t setup = -1;
    pid_t installed = -1;
    std::string display;

    void TearDown() override {
        // Evidence is copied out first, while the temp directory and the framebuffer file still
        // exist. The error_code overload lets a missing file pass quietly: launch.xwd, for one,
        // exists only once the LAUNCH state was reached.
        if (HasFailure()) {
            const fs::path keep = fs::temp_directory_path() / "setup_e2e_failure";
            fs::create_directories(keep);
            std::error_code ec;
            for (const char* f : {"setup.log", "xdotool.log", "launch.xwd"})
                fs::copy_file(dir.path() / f, keep / f, fs::copy_options::overwrite_existing, ec);
            fs::copy_file(dir.path() / "fb" / "Xvfb_screen0", keep / "Xvfb_screen0.xwd",
                          fs::copy_options::overwrite_existing, ec);
            std::fprintf(stderr, "screen and logs kept in %s\n", keep.c_str());
        }
        // This process was started by setup, not by the test, so it is killed without waiting for
        // an exit status.
        if (installed > 0) kill(installed, SIGKILL);
        // A wait of 0 ms serves as a probe: -1 means setup is still running, and only then is it
        // killed and collected.
        if (setup > 0 && voskel_test::wait_exit(setup, 0ms) == -1) {
            kill(setup, SIGKILL);
            voskel_test::wait_exit(setup, 5s);
        }
        // The X server goes last because the other processes are its clients. SIGTERM, unlike
        // SIGKILL, lets it remove its lock file and socket.
        if (xvfb > 0) {
            kill(xvfb, SIGTERM);
            voskel_test::wait_exit(xvfb, 5s);
        }
    }

    bool start_xvfb() {
        return voskel_test::start_xvfb(
            {.first_display = 131, .end_display = 170, .screen = "1024x768x24"}, dir.path(),
            display, xvfb);
    }

    // Returns xdotool's exit status, or -1 when it could not be spawned. Output goes to `out`, so
    // calls whose answer is read back name a file of their own instead of the shared log.
    int xdotool(const std::vector<std::string>& args, const std::string& out = "xdotool.log") {
        std::vector<std::string> argv = {"xdotool"};
        argv.insert(argv.end(), args.begin(), args.end());
        const pid_t pid = voskel_test::spawn(argv, {"DISPLAY=" + display}, dir.file(out));
        return pid > 0 ? voskel_test::wait_exit(pid, 10s) : -1;
    }

    // The first window whose name matches, polled until the deadline; empty when none.
    std::string find_window(const std::string& name_regex, std::chrono::seconds timeout) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            // Dropping the previous output keeps an earlier search's ids from being taken for this
            // one's.
            fs::remove(dir.path() / "search.out");
            if (xdotool({"search", "--name", name_regex}, "search.out") == 0) {
                const std::string ids = read_all(dir.path() / "search.out");
                if (!ids.empty()) return ids.substr(0, ids.find('\n'));
            }
            std::this_thread::sleep_for(250ms);
        }
        return {};
    }

    // Polls the screen until `ready` holds; false at the deadline or when setup has ended.
    bool wait_for(const std::function<bool(const XwdScreen&)>& ready, std::chrono::seconds t) {
        const auto end = std::chrono::steady_clock::now() + t;
        while (std::chrono::steady_clock::now() < end) {
            XwdScreen fb;
            // The screen is judged before setup's exit is checked, so a state already drawn counts
            // even if setup has just ended. An unreadable framebuffer is simply tried again.
            if (fb.read(dir.path() / "fb" / "Xvfb_screen0") && ready(fb)) return true;
            if (voskel_test::wait_exit(setup, 0ms) != -1) return false;
            std::this_thread::sleep_for(200ms);
        }
        return false;
    }
};

constexpr Rgb kSetupBackground{17, 20, 18};
constexpr Rgb kLaunchGreen{37, 151, 81};  // the success colour of the installer's theme
constexpr Rgb kRetryRed{232, 64, 64};     // its error colour

TEST_F(SetupEndToEnd, InstallTickShortcutLaunchFromTheInstallFolder) {
    if (!voskel_test::has_program("Xvfb") || !voskel_test::has_program("xdotool"))
        GTEST_SKIP() << "needs Xvfb, xdotool";
    const fs::path payload = SETUP_PAYLOAD_DIR;
    ASSERT_TRUE(fs::exists(payload / "setup")) << "build the setup_payload target";
    ASSERT_TRUE(start_xvfb());
    const fs::path home = dir.path() / "home";
    const fs::path target = dir.path() / "Velmora 2D";  // a space tests the Exec quoting
    fs::create_directories(home);
    setup = voskel_test::spawn(
        {(payload / "setup").string()},
        {"DISPLAY=" + display, "HOME=" + home.string(),
         "XDG_CONFIG_HOME=" + (dir.path() / "config").string(), "APPDATA", "LD_LIBRARY_PATH",
         "VOSKEL_SETUP_ANIMATION_SECONDS=1", "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1"},
        dir.file("setup.log"));
    ASSERT_GT(setup, 0);
    ASSERT_FALSE(find_window("Velmora2D Setup", 60s).empty()) << read_all(dir.file("setup.log"));
    // The first frame may wait for input: nudge the pointer until the screen is drawn.
    const auto drawn = [&](const XwdScreen& fb) {
        return fb.count(0, 400, 640, 520, kSetupBackground, 6) > 5000;
    };
    bool ok = false;
    // Each try moves the pointer to a new x (300, 301, ...), since moving it to where it already
    // is would produce no motion event.
    for (int i = 0; i < 30 && !ok; ++i) {
        xdotool({"mousemove", std::to_string(300 + i), "450"});
        ok = wait_for(drawn, 2s);
    }
    ASSERT_TRUE(ok) << "setup's screen never appeared";

    // setup's own folder is refused: RETRY (red) with the reason, nothing written there.
    const auto payload_files = std::distance(fs::directory_iterator(payload), {});
    xdotool({"mousemove", "200", "175", "click", "1"});
    std::this_thread::sleep_for(300ms);
    // Selecting everything makes the typed path replace the prefilled one instead of being
    // inserted into it.
    xdotool({"key", "ctrl+a"});
    xdotool({"type", "--delay", "15", payload.string()});
    xdotool({"mousemove", "320", "288", "click", "1"});
    // Moves the pointer off the button before its colour is sampled.
    xdotool({"mousemove", "320", "480"});
    const auto retry = [](const XwdScreen& fb) {
        // The sampled box, 520 by 36 = 18720 pixels, sits within the action button; asking for
        // just over 5000 leaves room for the label.
        return fb.count(60, 270, 580, 306, kRetryRed, 30) > 5000;
    };
    ASSERT_TRUE(wait_for(retry, 30s)) << "no RETRY for setup's own folder";
    EXPECT_NE(read_all(dir.file("setup.log")).find("folder of setup"), std::string::npos);
    // Counts top-level entries only, so it catches files or folders added beside setup, not
    // changes deeper down.
    EXPECT_EQ(std::distance(fs::directory_iterator(payload), {}), payload_files);

    xdotool({"mousemove", "200", "175", "click", "1"});
    std::this_thread::sleep_for(300ms);
    xdotool({"key", "ctrl+a"});
    xdotool({"type", "--delay", "15", target.string()});
    std::this_thread::sleep_for(300ms);
    // The box starts ticked: clear it and tick it again.
    xdotool({"mousemove", "60", "214", "click", "1"});
    std::this_thread::sleep_for(300ms);
    xdotool({"mousemove", "60", "214", "click", "1"});
    std::this_thread::sleep_for(300ms);
    xdotool({"mousemove", "320", "288", "click", "1"});
    xdotool({"mousemove", "320", "480"});

    const auto launch_ready = [](const XwdScreen& fb) {
        return fb.count(60, 270, 580, 306, kLaunchGreen, 30) > 5000;
    };
    ASSERT_TRUE(wait_for(launch_ready, 60s)) << "no LAUNCH";
    std::error_code ec;
    // Taken before the click on LAUNCH, after which setup exits and its window is gone.
    fs::copy_file(dir.path() / "fb" / "Xvfb_screen0", dir.path() / "launch.xwd", ec);
    for (const char* f : {"voskel", "libtorvane.so", "libwebgpu_wrapper.so", "voskel_icon.svg"})
        EXPECT_TRUE(fs::is_regular_file(target / f)) << f;
    EXPECT_FALSE(fs::exists(target / "setup"));
    EXPECT_FALSE(fs::exists(target / "payload.manifest"));
    const std::string entry = read_all(home / "Desktop" / "Velmora2D.desktop");
    // The newlines on both sides make the whole line match: the path, with its space, must be
    // inside the quotes and nothing may follow them.
    EXPECT_NE(entry.find("\nExec=\"" + target.string() + "/voskel\"\n"), std::string::npos)
        << entry;

    xdotool({"mousemove", "320", "288", "click", "1"});
    EXPECT_EQ(voskel_test::wait_exit(setup, 20s), 0) << read_all(dir.file("setup.log"));
    // The exit status has been collected, so the pid may be reused; -1 keeps TearDown from
    // signalling it.
    setup = -1;
    // The anchors matter: without them the pattern would also match "Velmora2D Setup".
    const std::string window = find_window("^Velmora2D$", 90s);
    ASSERT_FALSE(window.empty()) << "the installed program's window never appeared";
    fs::remove(dir.path() / "pid.out");
    ASSERT_EQ(xdotool({"getwindowpid", window}, "pid.out"), 0);
    // atoi gives 0 for empty or non-numeric output, which the next check rejects; kill with pid 0
    // would signal the test's own process group.
    installed = std::atoi(read_all(dir.path() / "pid.out").c_str());
    ASSERT_GT(installed, 0);
    const fs::path proc = "/proc/" + std::to_string(installed);
    // /proc links show resolved paths, so the target is made canonical in case the temp directory
    // is reached through a symlink.
    EXPECT_EQ(fs::read_symlink(proc / "exe"), fs::canonical(target) / "voskel");
    EXPECT_EQ(fs::read_symlink(proc / "cwd"), fs::canonical(target));
    // Its libraries come from the install folder through its run path.
    const std::string maps = read_all(proc / "maps");
    // The maps file lists each mapped library by full path, so a copy loaded from elsewhere would
    // not match.
    EXPECT_NE(maps.find((fs::canonical(target) / "libtorvane.so").string()), std::string::npos);
    EXPECT_NE(maps.find((fs::canonical(target) / "libwebgpu_wrapper.so").string()),
              std::string::npos);
    kill(installed, SIGKILL);
}

}  // namespace installer_xvfb_test

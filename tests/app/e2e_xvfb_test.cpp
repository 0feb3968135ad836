// The real program under an Xvfb of the test's own, driven with xdotool: splash, palette,
// demo data, AUTO-NEST, close with the title bar's X; then the settings file and the colours
// of the screen. Screenshots come from Xvfb's frame-buffer file and are kept when a check
// fails.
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

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using voskel_test::has_program;
using voskel_test::Rgb;
using voskel_test::spawn;
using voskel_test::wait_exit;
using voskel_test::XwdScreen;

class EndToEnd : public ::testing::Test {
  protected:
    voskel_test::TempDir dir{"voskel_e2e"};
    pid_t xvfb = -1;
    pid_t program = -1;
    std::string display;

    void TearDown() override {
        // Keep the screen and the log first: Xvfb removes its frame-buffer file when it ends.
        if (HasFailure()) {
            const fs::path keep = fs::temp_directory_path() / "voskel_e2e_failure";
            fs::create_directories(keep);
            std::error_code ec;
            fs::copy_file(dir.path() / "fb" / "Xvfb_screen0", keep / "Xvfb_screen0.xwd",
                          fs::copy_options::overwrite_existing, ec);
            fs::copy_file(dir.path() / "voskel.log", keep / "voskel.log",
                          fs::copy_options::overwrite_existing, ec);
            fs::copy_file(dir.path() / "ready.xwd", keep / "ready.xwd",
                          fs::copy_options::overwrite_existing, ec);
            std::fprintf(stderr, "screen and log kept in %s\n", keep.c_str());
        }
        if (program > 0 && wait_exit(program, 0ms) == -1) {
            kill(program, SIGKILL);
            wait_exit(program, 5s);
        }
        if (xvfb > 0) {
            kill(xvfb, SIGTERM);
            wait_exit(xvfb, 5s);
        }
    }

    bool start_xvfb() {
        return voskel_test::start_xvfb({.first_display = 91, .end_display = 120}, dir.path(),
                                       display, xvfb);
    }

    int xdotool(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {"xdotool"};
        argv.insert(argv.end(), args.begin(), args.end());
        const pid_t pid = spawn(argv, {"DISPLAY=" + display}, dir.file("xdotool.log"));
        return pid > 0 ? wait_exit(pid, 10s) : -1;
    }

    XwdScreen screen() {
        XwdScreen s;
        s.read(dir.path() / "fb" / "Xvfb_screen0");
        return s;
    }

    // Polls the screen until `ready` holds; false at the deadline or when the program ended.
    bool wait_for(const std::function<bool(const XwdScreen&)>& ready,
                  std::chrono::seconds timeout) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            const XwdScreen s = screen();
            if (s.width > 0 && ready(s)) return true;
            if (wait_exit(program, 0ms) != -1) return false;
            std::this_thread::sleep_for(200ms);
        }
        return false;
    }
};

constexpr Rgb kTopBar{22, 26, 24};
constexpr Rgb kDeep{13, 15, 14};
constexpr Rgb kTitle{20, 26, 23};  // (0.08, 0.10, 0.09)
constexpr Rgb kGreen{57, 232, 124};
constexpr Rgb kSuccessToast{37, 110, 62};  // the toast's (0.15, 0.45, 0.25) at 0.95 on kDeep

TEST_F(EndToEnd, SplashPaletteDemoSolveAndCloseWithTheTitleBar) {
    if (!has_program("Xvfb") || !has_program("xdotool")) GTEST_SKIP() << "needs Xvfb and xdotool";
    ASSERT_TRUE(start_xvfb());
    const fs::path config = dir.path() / "config";
    program = spawn({VOSKEL_BINARY},
                    {"DISPLAY=" + display, "XDG_CONFIG_HOME=" + config.string(), "APPDATA",
                     "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1"},
                    dir.file("voskel.log"));
    ASSERT_GT(program, 0);

    // The splash times itself from the start of the program, so a slow start (sanitizers,
    // software rendering) may show it only briefly; Space skips what is left of it.
    const auto drawn = [](const XwdScreen& s) { return s.count(0, 200, 1600, 800, kDeep) > 1000; };
    ASSERT_TRUE(wait_for(drawn, 60s));
    const auto top_bar = [](const XwdScreen& s) {
        return s.count(500, 40, 1000, 60, kTopBar) > 5000;
    };
    xdotool({"mousemove", "800", "600"});
    std::this_thread::sleep_for(500ms);
    xdotool({"key", "space"});
    ASSERT_TRUE(wait_for(top_bar, 20s)) << "no import screen after skipping the splash";

    // Escape is never a way out.
    xdotool({"key", "Escape"});
    std::this_thread::sleep_for(500ms);
    ASSERT_EQ(wait_exit(program, 0ms), -1) << "Escape ended the program";

    xdotool({"key", "ctrl+k"});
    std::this_thread::sleep_for(500ms);
    xdotool({"type", "--delay", "50", "Load Demo"});
    std::this_thread::sleep_for(300ms);
    xdotool({"key", "Return"});
    std::this_thread::sleep_for(500ms);

    // The workspace (through the palette: the tabs' width follows the UI scale), then AUTO-NEST
    // in its top bar; READY (green) in the status bar once the solve has ended.
    xdotool({"key", "ctrl+k"});
    std::this_thread::sleep_for(500ms);
    xdotool({"type", "--delay", "50", "Go to Workspace"});
    std::this_thread::sleep_for(300ms);
    xdotool({"key", "Return"});
    std::this_thread::sleep_for(500ms);
    xdotool({"mousemove", "560", "52", "click", "1"});
    const auto ready = [](const XwdScreen& s) {
        return s.count(8, 1000 - 24, 60, 1000, kGreen, 40) > 10;
    };
    ASSERT_TRUE(wait_for(ready, 90s)) << "no finished solve";
    // The result toast, once it has faded in.
    const auto toast = [](const XwdScreen& s) {
        return s.count(1600 - 16 - 320, 700, 1600 - 16, 1000 - 16, kSuccessToast, 6) > 200 * 40;
    };
    EXPECT_TRUE(wait_for(toast, 10s)) << "no result toast";
    // The screen at this moment, kept as a file of its own for the checks and for a failure.
    std::error_code ec;
    fs::copy_file(dir.path() / "fb" / "Xvfb_screen0", dir.path() / "ready.xwd", ec);
    XwdScreen shot;
    ASSERT_TRUE(shot.read(dir.path() / "ready.xwd"));
    // A green "Solve Complete" toast (320 wide, 16 from the edges) sits at the bottom right.
    EXPECT_GT(shot.count(1600 - 16 - 320, 700, 1600 - 16, 1000 - 16, kSuccessToast, 6), 200 * 40);
    EXPECT_GT(shot.count(700, 33, 1100, 68, kTopBar), 300 * 20);
    // The workspace's side panels: the bands below the part list and below the sheet figures
    // (above the toasts) are the panel colour.
    constexpr Rgb kPanel{17, 20, 18};
    EXPECT_GT(shot.count(10, 660, 210, 960, kPanel), 200 * 300 * 9 / 10);
    EXPECT_GT(shot.count(1405, 560, 1595, 760, kPanel), 190 * 200 * 9 / 10);
    EXPECT_GT(shot.count(600, 1000 - 22, 700, 1000, kDeep), 90 * 20);
    EXPECT_GT(shot.count(600, 2, 1000, 28, kTitle, 1), 350 * 20);

    xdotool({"mousemove", "1577", "16", "click", "1"});
    EXPECT_EQ(wait_exit(program, 30s), 0);
    program = -1;
    std::ifstream ini(config / "Tarsk2D" / "settings.ini");
    const std::string text(std::istreambuf_iterator<char>(ini), {});
    EXPECT_NE(text.find("stat_solves=1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("sheet_width=3000.000000\n"), std::string::npos);
}

// The ways a desktop session ends a program that is not closed through its window: a signal
// from the session (logout, Ctrl+C, a closed terminal) or the display server going away. A
// setting changed just before must be in the settings file afterwards, as after a close.
TEST_F(EndToEnd, SettingsChangedJustBeforeTheSessionEndsAreKept) {
    if (!has_program("Xvfb") || !has_program("xdotool")) GTEST_SKIP() << "needs Xvfb and xdotool";
    struct Ending {
        const char* what;
        int signal;  // 0: the display server is killed
    };
    const Ending endings[] = {
        {"SIGTERM to the program", SIGTERM},
        {"SIGHUP to the program", SIGHUP},
        {"the display server killed", 0},
    };
    for (const Ending& ending : endings) {
        SCOPED_TRACE(ending.what);
        ASSERT_TRUE(start_xvfb());
        const fs::path config = dir.path() / "config";
        fs::remove_all(config);
        program = spawn({VOSKEL_BINARY},
                        {"DISPLAY=" + display, "XDG_CONFIG_HOME=" + config.string(), "APPDATA",
                         "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1"},
                        dir.file("voskel.log"));
        ASSERT_GT(program, 0);
        const auto drawn = [](const XwdScreen& s) {
            return s.count(0, 200, 1600, 800, kDeep) > 1000;
        };
        ASSERT_TRUE(wait_for(drawn, 60s));
        xdotool({"mousemove", "800", "600"});
        std::this_thread::sleep_for(500ms);
        xdotool({"key", "space"});
        ASSERT_TRUE(wait_for(
            [](const XwdScreen& s) { return s.count(500, 40, 1000, 60, kTopBar) > 5000; }, 20s));
        // The configuration screen, then its second section: the section shown is a setting.
        xdotool({"key", "ctrl+k"});
        std::this_thread::sleep_for(500ms);
        xdotool({"type", "--delay", "50", "Go to Settings"});
        std::this_thread::sleep_for(300ms);
        xdotool({"key", "Return"});
        std::this_thread::sleep_for(700ms);
        xdotool({"mousemove", "58", "118", "click", "1"});
        std::this_thread::sleep_for(1s);
        ASSERT_EQ(wait_exit(program, 0ms), -1);

        kill(ending.signal != 0 ? program : xvfb, ending.signal != 0 ? ending.signal : SIGKILL);
        EXPECT_NE(wait_exit(program, 30s), -1) << "the program did not end";
        kill(xvfb, SIGTERM);
        wait_exit(xvfb, 10s);
        xvfb = -1;
        if (wait_exit(program, 0ms) == -1) kill(program, SIGKILL);
        wait_exit(program, 5s);
        program = -1;
        std::ifstream ini(config / "Tarsk2D" / "settings.ini");
        const std::string text(std::istreambuf_iterator<char>(ini), {});
        EXPECT_NE(text.find("config_sub_tab=1\n"), std::string::npos) << text;
    }
}

// The display server goes away (a logout without a session manager) while the program draws:
// the program ends, also when a frame was being presented at that moment.
TEST_F(EndToEnd, TheProgramEndsWhenItsDisplayServerGoesAway) {
    if (!has_program("Xvfb") || !has_program("xdotool")) GTEST_SKIP() << "needs Xvfb and xdotool";
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(start_xvfb());
        program = spawn({VOSKEL_BINARY},
                        {"DISPLAY=" + display, "XDG_CONFIG_HOME=" + dir.path().string(), "APPDATA",
                         "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1"},
                        dir.file("voskel.log"));
        ASSERT_GT(program, 0);
        ASSERT_TRUE(wait_for(
            [](const XwdScreen& s) { return s.count(0, 200, 1600, 800, kDeep) > 1000; }, 60s));
        // The splash animates: frames are drawn and presented while the server ends.
        std::this_thread::sleep_for(std::chrono::milliseconds(300 * round));
        kill(xvfb, SIGKILL);
        wait_exit(xvfb, 10s);
        xvfb = -1;
        EXPECT_NE(wait_exit(program, 30s), -1) << "the program did not end";
        if (wait_exit(program, 0ms) == -1) kill(program, SIGKILL);
        wait_exit(program, 5s);
        program = -1;
    }
}

TEST(EndToEndNoDisplay, ClearMessageAndNonZeroExit) {
    voskel_test::TempDir dir{"voskel_nodisplay"};
    const pid_t pid = spawn({VOSKEL_BINARY}, {"DISPLAY", "WAYLAND_DISPLAY"}, dir.file("log"));
    ASSERT_GT(pid, 0);
    EXPECT_EQ(wait_exit(pid, 30s), 1);
    std::ifstream log(dir.file("log"));
    const std::string text(std::istreambuf_iterator<char>(log), {});
    EXPECT_NE(text.find("needs a display"), std::string::npos) << text;
}

// The program's own library folders are absolute: the loader never looks for a library in the
// folder the program is started from (a library of that name left in a download folder would
// be loaded in place of the system's).
TEST(EndToEndNoDisplay, LibrariesAreNotLookedUpInTheWorkingFolder) {
    voskel_test::TempDir dir{"voskel_libsearch"};
    const pid_t pid =
        spawn({VOSKEL_BINARY}, {"DISPLAY", "WAYLAND_DISPLAY", "LD_DEBUG=libs"}, dir.file("log"));
    ASSERT_GT(pid, 0);
    EXPECT_EQ(wait_exit(pid, 30s), 1);
    std::ifstream log(dir.file("log"));
    int tried = 0;
    for (std::string line; std::getline(log, line);) {
        const auto at = line.find("trying file=");
        if (at == std::string::npos) continue;
        ++tried;
        EXPECT_EQ(line.compare(at + 12, 1, "/"), 0) << line;
    }
    EXPECT_GT(tried, 0);
}

}  // namespace

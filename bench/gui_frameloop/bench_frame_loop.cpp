// Frame-loop figures of the GUI library in a real window.
//
//   bench_frame_loop startup <cache-dir>   seconds from start to the first presented frame, with
//                                          the font atlases cached in (or built into) cache-dir
//   bench_frame_loop idle <seconds>        share of one core the idle window uses
//   bench_frame_loop hotkeys <frame-ms>    Ctrl+S typed 10 times by xdotool while every frame
//                                          takes frame-ms; prints how many fired
//
// Prints one line "<figure> <value>" on success; exits 1 when the window or renderer fails.

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "zentra/app.hpp"
#include "zentra/paint/font_cache.hpp"
#include "zentra/window.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

bool run_tool(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return false;
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A frame with a little of everything a screen draws: panels, text in the style faces.
void sample_frame(zentra::Context& ctx) {
    auto& dl = ctx.draw_list();
    dl.add_rect_filled(zentra::Rect(0, 0, ctx.display_size().x, ctx.display_size().y),
                       zentra::Color(0.1f, 0.11f, 0.13f, 1));
    for (int i = 0; i < 3; ++i) {
        const float x = 20.0f + 260.0f * static_cast<float>(i);
        dl.add_rect_filled(zentra::Rect(x, 20, x + 240, 400), zentra::Color(0.2f, 0.22f, 0.25f, 1));
        dl.add_text(zentra::Vec2(x + 10, 30), "Blech 3000 × 1500 mm", zentra::Color(1, 1, 1, 1),
                    16.0f);
        dl.add_text_mono(zentra::Vec2(x + 10, 60), "Ø 12 ± 0,1 – 45 ° … „Teil“ • 12,50 €",
                         zentra::Color(1, 1, 1, 1), 14.0f);
    }
}

zentra::AppConfig bench_config() {
    zentra::AppConfig config;
    config.width = 1600;
    config.height = 1000;
    config.title = "frame loop bench";
    config.load_settings = false;
    config.escape_closes_window = false;
    return config;
}

}  // namespace

int main(int argc, char** argv) {
    const auto start = Clock::now();
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s startup <cache-dir> | idle <s> | hotkeys <frame-ms>\n",
                     argv[0]);
        return 2;
    }
    const std::string mode = argv[1];
    try {
        if (mode == "startup") {
            zentra::paint::set_font_cache_dir(std::filesystem::path(argv[2]));
            zentra::App app(bench_config());
            const double constructed = std::chrono::duration<double>(Clock::now() - start).count();
            double first = -1;
            app.run([&](zentra::Context& ctx) {
                sample_frame(ctx);
                if (ctx.frame() == 2) {  // the first frame has been presented
                    first = std::chrono::duration<double>(Clock::now() - start).count();
                    app.close();
                }
                ctx.frame_requests().next_frame();
            });
            std::printf("first_frame_s %.3f (window, renderer and fonts ready at %.3f)\n", first,
                        constructed);
        } else if (mode == "idle") {
            const double seconds = std::atof(argv[2]);
            zentra::App app(bench_config());
            // Read from a thread of its own, so that measuring wakes nothing in the loop.
            double cpu = 0, wall = 0;
            std::atomic<bool> measuring{false};
            std::thread closer([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(2500));  // settle
                const double cpu0 = cpu_seconds();
                const auto t0 = Clock::now();
                measuring = true;
                std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
                measuring = false;
                cpu = cpu_seconds() - cpu0;
                wall = std::chrono::duration<double>(Clock::now() - t0).count();
                app.post([&] { app.close(); });
            });
            std::uint64_t frames_while_idle = 0;
            app.run([&](zentra::Context& ctx) {
                sample_frame(ctx);
                if (measuring) ++frames_while_idle;
            });
            closer.join();
            std::printf("idle_core_share %.4f frames %llu (not presented %llu) wall_s %.2f\n",
                        cpu / wall, static_cast<unsigned long long>(frames_while_idle),
                        static_cast<unsigned long long>(app.stats().frames_not_presented), wall);
        } else if (mode == "hotkeys") {
            const int frame_ms = std::atoi(argv[2]);
            zentra::App app(bench_config());
            std::atomic<int> fired{0};
            std::vector<zentra::Hotkey> keys(1);
            keys[0] = {'S', zentra::kModControl, true, true, [&] { ++fired; }};
            app.hotkeys = &keys;
            const std::string wid =
                std::to_string(reinterpret_cast<std::uintptr_t>(app.window().get_native_handle()));
            std::thread script([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(1000));
                run_tool({"xdotool", "mousemove", "--window", wid, "100", "100"});
                for (int i = 0; i < 10; ++i) run_tool({"xdotool", "key", "ctrl+s"});
                // Every chord takes a frame or two to be shown: wait for them (or a minute).
                const auto until = Clock::now() + std::chrono::seconds(60);
                while (fired.load() < 10 && Clock::now() < until)
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                std::this_thread::sleep_for(std::chrono::milliseconds(2 * frame_ms + 500));
                app.post([&] { app.close(); });
            });
            app.run([&](zentra::Context& ctx) {
                sample_frame(ctx);
                std::this_thread::sleep_for(std::chrono::milliseconds(frame_ms));
            });
            script.join();
            std::printf("hotkeys_fired %d of 10 at %d ms per frame\n", fired.load(), frame_ms);
        } else {
            return 2;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}

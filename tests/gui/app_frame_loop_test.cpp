#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "support/gpu_env.hpp"
#include "support/widget_harness.hpp"
#include "zentra/app.hpp"
#include "zentra/app_settings.hpp"
#include "zentra/core/theme.hpp"
#include "zentra/widgets.hpp"
#include "zentra/window.hpp"

extern char** environ;

namespace {

using namespace zentra;
namespace fs = std::filesystem;

TEST(AppInput, KeyEventsAndEscapeSwitch) {
    InputState in;
    // Escape closes only with the switch on, and is recorded either way.
    EXPECT_TRUE(App::handle_key(in, kKeyEscape, 9, 1, 0, true));
    EXPECT_TRUE(in.key_pressed(kKeyEscape));
    InputState off;
    EXPECT_FALSE(App::handle_key(off, kKeyEscape, 9, 1, 0, false));
    EXPECT_TRUE(off.key_pressed(kKeyEscape));
    EXPECT_FALSE(App::handle_key(in, kKeyEscape, 9, 0, 0, true));  // release: no close

    // A repeat of a key already down sets its repeat flag, not its pressed flag.
    InputState rep;
    App::handle_key(rep, 65, 0, 1, 0, true);
    rep.end_frame();
    App::handle_key(rep, 65, 0, 2, 0, true);
    EXPECT_FALSE(rep.key_pressed_flags[65]);
    EXPECT_TRUE(rep.key_repeated[65]);

    // Modifiers come from the event, other bits dropped; unrecorded keys are ignored.
    InputState mods;
    App::handle_key(mods, 65, 0, 1, 0x1 | 0x2 | 0x8, true);
    EXPECT_EQ(mods.modifiers, kModShift | kModControl);
    App::handle_key(mods, 100, 0, 1, 0, true);
    EXPECT_FALSE(mods.key_down[100]);
}

TEST(AppInput, LetterShortcutsFollowTheKeyboardLayout) {
    // (key by its US place, the character the layout puts there, key a shortcut sees)
    struct Case {
        int key;
        const char* name;
        int expected;
    };
    const Case cases[] = {
        {'A', "a", 'A'},         // US: unchanged
        {'Y', "z", 'Z'},         // German: the key marked Z undoes
        {'Z', "y", 'Y'},         // German: the key marked Y redoes
        {'Q', "a", 'A'},         // French: the key marked A selects all
        {'A', "q", 'Q'},         // French: the key marked Q is not select-all
        {';', "m", 'M'},         // French: M sits on the US semicolon
        {'I', "c", 'C'},         // Dvorak: copy
        {'.', "v", 'V'},         // Dvorak: paste
        {'V', "k", 'K'},         // Dvorak: Ctrl+K opens the palette
        {'K', "T", 'T'},         // an upper-case name
        {'1', "&", '1'},         // French digit row keeps its digits
        {'Q', "\xD0\xB9", 'Q'},  // Cyrillic: the US place stays
        {'Q', nullptr, 'Q'},     // no name
        {'Q', "", 'Q'},          // empty name
        {'Q', "ab", 'Q'},        // not one character
        {256, "a", 256},         // Escape is no letter key
    };
    for (const Case& c : cases)
        EXPECT_EQ(App::layout_key(c.key, c.name), c.expected)
            << "key " << c.key << " name " << (c.name ? c.name : "(null)");
}

TEST(AppInput, PointerLeavingTheWindowEndsHoverButNotADrag) {
    // A button hovered (or pressed), then the pointer leaves the window.
    struct Case {
        bool button_held;
        bool hovered_after;
    };
    const Case cases[] = {
        {false, false},  // hover and tooltips end
        {true, true},    // a drag goes on outside with the position it had
    };
    for (const Case& c : cases) {
        test::WidgetHarness h;
        const WidgetId id = make_id("leave");
        const auto frame = [&] {
            WidgetResult r;
            h.frame([&](Context& ctx) { r = Button(ctx, id, "OK", 100, 30); });
            return r;
        };
        h.move(50, 15);
        if (c.button_held) h.ctx.input().on_mouse_button(0, true);
        EXPECT_TRUE(frame().has(kWidgetHovered));
        InputQueue events;
        App::pointer_left(events, c.button_held);
        events.apply_frame(h.ctx.input());
        EXPECT_EQ(frame().has(kWidgetHovered), c.hovered_after) << "held " << c.button_held;
    }
}

TEST(AppInput, HotkeysNeedExactModifiersAndBothFlags) {
    int fired = 0, other = 0;
    std::vector<Hotkey> keys(4);
    keys[0] = {0, 0, true, true, [&] { ++other; }};              // empty entry
    keys[1] = {294, 0, true, false, [&] { ++other; }};           // F5, not allowed
    keys[2] = {294, kModControl, true, true, [&] { ++fired; }};  // Ctrl+F5
    keys[3] = {294, kModControl, true, true, [&] { ++other; }};  // never: first wins
    InputState in;
    in.on_key(294, KeyAction::Press, 0);
    EXPECT_FALSE(App::fire_hotkeys(keys, in));  // Control not held
    in.on_key(kKeyLeftControl, KeyAction::Press, kModControl);
    EXPECT_TRUE(App::fire_hotkeys(keys, in));
    in.on_key(kKeyLeftShift, KeyAction::Press, kModControl | kModShift);
    EXPECT_FALSE(App::fire_hotkeys(keys, in));  // Ctrl+Shift is not Ctrl
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(other, 0);
}

TEST(AppScreenshot, OnlyLowerCasePpmPathsAndTheFileForm) {
    EXPECT_TRUE(App::is_ppm_path("shot.ppm"));
    EXPECT_TRUE(App::is_ppm_path("dir.x/shot.ppm"));
    for (const char* p : {"shot.PPM", "shot.png", "shot", "shot.ppm.bak", "ppm"})
        EXPECT_FALSE(App::is_ppm_path(p)) << p;

    Image img;
    img.width = 2;
    img.height = 1;
    img.pixels = {255, 0, 0, 255, 1, 2, 3, 0};
    const fs::path p =
        fs::temp_directory_path() / ("zentra_app_" + std::to_string(getpid()) + ".ppm");
    ASSERT_TRUE(App::write_ppm(img, p.string()));
    std::ifstream in(p, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(bytes, std::string("P6\n2 1\n255\n\xff\x00\x00\x01\x02\x03", 17));
    fs::remove(p);
    EXPECT_FALSE(App::write_ppm(Image{}, p.string()));
}

// Starts a command without waiting for it; finished() reports when it has exited.
class Spawned {
  public:
    explicit Spawned(const std::vector<std::string>& argv) {
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        if (posix_spawnp(&pid_, args[0], nullptr, nullptr, args.data(), environ) != 0) pid_ = -1;
    }
    ~Spawned() {
        if (pid_ > 0 && !done_) waitpid(pid_, nullptr, 0);
    }
    bool started() const { return pid_ > 0; }
    bool finished() {
        if (pid_ <= 0 || done_) return true;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) done_ = true;
        return done_;
    }

  private:
    pid_t pid_ = -1;
    bool done_ = false;
};

bool have_xdotool() { return fs::exists("/usr/bin/xdotool"); }

// A small program under Xvfb driven by xdotool: a click on a button gives exactly one clicked
// frame, Tab moves the focus, and Escape ends the loop after the frame that saw it.
TEST(AppWindow, ClickTabAndEscapeThroughTheWindowSystem) {
    if (!gui_test::ensure_display()) GTEST_SKIP() << "no X display and no Xvfb";
    if (!have_xdotool()) GTEST_SKIP() << "xdotool not installed";
    ::unsetenv("EGL_PLATFORM");
    // Settings from a private folder, so the test never reads the user's theme.
    const fs::path cfg = fs::temp_directory_path() / ("zentra_app_cfg_" + std::to_string(getpid()));
    fs::create_directories(cfg / "Pellix");
    ::setenv("APPDATA", cfg.c_str(), 1);
    AppSettings stored;
    stored.theme_index = 15;  // out of range: Dark
    ASSERT_TRUE(stored.save_to_file((cfg / "Pellix" / "settings.ini").string()));
    set_theme(themes::nord());

    AppConfig config;
    config.width = 320;
    config.height = 200;
    config.title = "app test";
    // The script below counts frames while its tools run: draw back to back.
    config.continuous = true;
    // Only the regular face: the style variants cost start-up time and change nothing here.
    fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", cfg / "DejaVuSans.ttf",
                  fs::copy_options::overwrite_existing);
    bool configured = false;
    config.configure_backend = [&](backend::Backend& b) {
        configured = true;
        if (auto* wgpu = dynamic_cast<backend::WGPUBackend*>(&b))
            wgpu->set_system_font_dirs({cfg.string() + "/"});
    };
    std::unique_ptr<App> app;
    try {
        app = std::make_unique<App>(config);
    } catch (const std::exception& e) {
        fs::remove_all(cfg);
        FAIL() << "App construction failed: " << e.what();
    }
    EXPECT_EQ(current_theme(), themes::dark());
    EXPECT_TRUE(configured);
    // Content-scale changes reach the context's UI scale.
    Window::dispatch_content_scale(app->window().handle(), 1.5f, 2.0f);
    EXPECT_EQ(app->context().ui_scale().content_scale, 2.0f);
    Window::dispatch_content_scale(app->window().handle(), 1.0f, 1.0f);
    bool upper_cleared = false;
    const auto window_id = reinterpret_cast<std::uintptr_t>(app->window().get_native_handle());
    const std::string wid = std::to_string(window_id);

    const WidgetId button = make_id("button");
    const WidgetId other = make_id("other");
    int frame = 0, clicked_frames = 0, stage = 0, wait = 0;
    bool escape_seen_last = false;
    WidgetId focus_after_tab = kNoId;
    std::unique_ptr<Spawned> tool;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);

    app->run([&](Context& ctx) {
        ++frame;
        const ItemResult r = ctx.item_behavior(button, 100, 30, true, 0);
        ctx.item_behavior(other, 100, 30, true, 0);
        ctx.draw_list().add_rect_filled(r.rect, ctx.style().colors.accent);
        if (r.clicked) ++clicked_frames;
        escape_seen_last = ctx.input().key_pressed(kKeyEscape);
        if (std::chrono::steady_clock::now() > deadline) {
            app->close();
            return;
        }
        if (tool && !tool->finished()) return;
        if (wait > 0) {
            --wait;
            return;
        }
        switch (stage) {
            case 0:  // click the button's centre (10..110, 10..40)
                if (frame < 3) return;
                tool = std::make_unique<Spawned>(std::vector<std::string>{
                    "xdotool", "mousemove", "--window", wid, "60", "25", "click", "1"});
                stage = 1;
                wait = 10;
                break;
            case 1:  // move away, then Tab
                tool = std::make_unique<Spawned>(std::vector<std::string>{
                    "xdotool", "mousemove", "--window", wid, "200", "150", "key", "Tab"});
                stage = 2;
                wait = 10;
                break;
            case 2:  // screenshots: a capitalised extension writes nothing
                focus_after_tab = ctx.focus();
                app->screenshot_requested = true;
                app->screenshot_path = (cfg / "shot.PPM").string();
                stage = 3;
                break;
            case 3:
                upper_cleared = !app->screenshot_requested;
                app->screenshot_requested = true;
                app->screenshot_path = (cfg / "shot.ppm").string();
                stage = 4;
                break;
            case 4:
                tool =
                    std::make_unique<Spawned>(std::vector<std::string>{"xdotool", "key", "Escape"});
                stage = 5;
                break;
            default:
                break;
        }
    });
    EXPECT_EQ(stage, 5);
    EXPECT_TRUE(upper_cleared);
    EXPECT_FALSE(fs::exists(cfg / "shot.PPM"));
    EXPECT_FALSE(app->screenshot_requested);
    int fb_w = 0, fb_h = 0;
    app->window().get_framebuffer_size(&fb_w, &fb_h);
    {
        std::ifstream shot(cfg / "shot.ppm", std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(shot),
                                std::istreambuf_iterator<char>()};
        const std::string header =
            "P6\n" + std::to_string(fb_w) + " " + std::to_string(fb_h) + "\n255\n";
        ASSERT_EQ(bytes.size(), header.size() + static_cast<std::size_t>(fb_w) * fb_h * 3);
        EXPECT_EQ(bytes.substr(0, header.size()), header);
        // The button drawn in the theme's accent colour, through the renderer.
        const Color accent = themes::dark().colors.accent;
        const std::size_t px = header.size() + (static_cast<std::size_t>(25) * fb_w + 60) * 3;
        EXPECT_NEAR(static_cast<unsigned char>(bytes[px]), accent.r * 255, 2);
        EXPECT_NEAR(static_cast<unsigned char>(bytes[px + 1]), accent.g * 255, 2);
        EXPECT_NEAR(static_cast<unsigned char>(bytes[px + 2]), accent.b * 255, 2);
        // Bottom-right corner: the cleared background.
        const std::size_t last = bytes.size() - 3;
        EXPECT_NEAR(static_cast<unsigned char>(bytes[last]), 26, 2);
        EXPECT_NEAR(static_cast<unsigned char>(bytes[last + 2]), 31, 2);
    }
    EXPECT_EQ(clicked_frames, 1);
    EXPECT_EQ(focus_after_tab, button);  // the click left no focus: Tab picks the first entry
    EXPECT_TRUE(escape_seen_last);       // run returned after the frame that saw Escape
    EXPECT_LT(std::chrono::steady_clock::now(), deadline);
    app.reset();
    ::unsetenv("APPDATA");
    fs::remove_all(cfg);
}

// Runs a command to its end; true when it exited with 0.
bool run_tool(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return false;
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The program's configuration under Xvfb: Escape goes to the widgets, frames come only on
// events. Ten Ctrl+S typed faster than a deliberately slow frame all fire; Escape reaches the
// frame without ending the loop; work posted from another thread wakes the sleeping loop.
TEST(AppWindow, SlowFramesKeepEveryHotkeyAndPostedWorkWakesTheLoop) {
    if (!gui_test::ensure_display()) GTEST_SKIP() << "no X display and no Xvfb";
    if (!have_xdotool()) GTEST_SKIP() << "xdotool not installed";
    ::unsetenv("EGL_PLATFORM");
    const fs::path dir =
        fs::temp_directory_path() / ("zentra_app_slow_" + std::to_string(getpid()));
    fs::create_directories(dir);
    fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", dir / "DejaVuSans.ttf",
                  fs::copy_options::overwrite_existing);
    AppConfig config;
    config.width = 200;
    config.height = 120;
    config.title = "slow frames";
    config.load_settings = false;
    config.escape_closes_window = false;
    config.idle_wait_ms = 60000;  // only events, posts and requests bring frames
    config.configure_backend = [&](backend::Backend& b) {
        if (auto* wgpu = dynamic_cast<backend::WGPUBackend*>(&b))
            wgpu->set_system_font_dirs({dir.string() + "/"});
    };
    std::unique_ptr<App> app;
    try {
        app = std::make_unique<App>(config);
    } catch (const std::exception& e) {
        fs::remove_all(dir);
        FAIL() << "App construction failed: " << e.what();
    }
    std::atomic<int> saves{0};
    std::atomic<bool> escape_seen{false};
    std::atomic<int> frames{0};
    std::vector<Hotkey> keys(1);
    keys[0] = {'S', kModControl, true, true, [&] { ++saves; }};
    app->hotkeys = &keys;
    const std::string wid =
        std::to_string(reinterpret_cast<std::uintptr_t>(app->window().get_native_handle()));

    bool still_running_after_escape = false;
    bool closed_by_post = false;
    std::chrono::steady_clock::time_point posted_at;
    std::chrono::steady_clock::duration woken_after{};
    std::thread script([&] {
        auto wait_for = [](auto done) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!done() && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return done();
        };
        // Let the first frame happen, then type at about 25 chords a second.
        wait_for([&] { return frames.load() > 0; });
        run_tool({"xdotool", "mousemove", "--window", wid, "50", "50"});
        std::vector<std::string> typing = {"xdotool", "key", "--delay", "40"};
        for (int i = 0; i < 10; ++i) typing.push_back("ctrl+s");
        run_tool(typing);
        wait_for([&] { return saves.load() >= 10; });
        run_tool({"xdotool", "key", "Escape"});
        wait_for([&] { return escape_seen.load(); });
        // Let the loop fall asleep (no frame for half a second), then wake it with work.
        for (int last = -1; last != frames.load();) {
            last = frames.load();
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        posted_at = std::chrono::steady_clock::now();
        app->post([&] {
            woken_after = std::chrono::steady_clock::now() - posted_at;
            still_running_after_escape = !app->window().should_close();
            closed_by_post = true;
            app->close();
        });
    });
    app->run([&](Context& ctx) {
        ++frames;
        if (ctx.input().key_pressed(kKeyEscape)) escape_seen = true;
        // A deliberately slow frame: 5 a second.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    });
    script.join();
    EXPECT_EQ(saves.load(), 10);
    EXPECT_TRUE(escape_seen.load());
    EXPECT_TRUE(still_running_after_escape);
    EXPECT_TRUE(closed_by_post);
    // Far below the minute the loop would otherwise sleep.
    EXPECT_LT(woken_after, std::chrono::seconds(30));
    app.reset();
    fs::remove_all(dir);
}

}  // namespace

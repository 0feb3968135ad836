// The frame driver without a window: queued input shown frame by frame, hotkeys, posted work,
// frame requests and the wait between frames, and the Escape switch.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "zentra/backend/null_renderer.hpp"
#include "zentra/frame_driver.hpp"
#include "zentra/widgets/code_editor.hpp"
#include "zentra/widgets/command_palette.hpp"
#include "zentra/widgets/label.hpp"
#include "zentra/widgets/text_input.hpp"

namespace {

using namespace zentra;

constexpr std::uint64_t kDriverMs = 1000000;

// What a frame function saw of the keyboard and the left button.
struct SeenFrame {
    bool s_pressed = false;
    bool ctrl_held = false;
    bool clicked = false;
    bool double_clicked = false;
    Vec2 mouse;
    std::string typed;
};

std::vector<SeenFrame> drain_frames(FrameDriver& driver, std::uint64_t start_ms = 1000) {
    std::vector<SeenFrame> seen;
    std::uint64_t t = start_ms;
    do {
        driver.run_frame(
            [&](Context& ctx) {
                SeenFrame f;
                f.s_pressed = ctx.input().key_pressed('S');
                f.ctrl_held =
                    ctx.input().key_down[kKeyLeftControl] && ctx.input().has_modifiers(kModControl);
                f.clicked = ctx.input().mouse_clicked[0];
                f.double_clicked = ctx.input().mouse_double_clicked[0];
                f.mouse = ctx.input().mouse_pos;
                for (std::uint32_t c : ctx.input().typed) f.typed += static_cast<char>(c);
                seen.push_back(f);
            },
            t * kDriverMs);
        t += 200;  // a slow frame: 5 a second
    } while (!driver.events().empty());
    return seen;
}

void push_chord(InputQueue& q, int key) {
    q.push(InputEvent::key(kKeyLeftControl, KeyAction::Press, 0));
    q.push(InputEvent::key(key, KeyAction::Press, kModControl));
    q.push(InputEvent::key(key, KeyAction::Release, kModControl));
    q.push(InputEvent::key(kKeyLeftControl, KeyAction::Release, kModControl));
}

TEST(FrameDriverInput, ChordsBetweenTwoFramesKeepTheirModifier) {
    FrameDriver driver(FrameDriverConfig{});
    int saves = 0;
    std::vector<Hotkey> keys(1);
    keys[0] = {'S', kModControl, true, true, [&] { ++saves; }};
    driver.hotkeys = &keys;

    // Ten Ctrl+S chords, each typed completely between two slow frames.
    for (int i = 0; i < 10; ++i) {
        push_chord(driver.events(), 'S');
        const std::vector<SeenFrame> seen = drain_frames(driver);
        ASSERT_FALSE(seen.empty());
        EXPECT_TRUE(seen[0].s_pressed && seen[0].ctrl_held) << "chord " << i;
    }
    EXPECT_EQ(saves, 10);
    EXPECT_EQ(driver.stats().hotkeys_fired, 10u);

    // Three chords queued before one frame: each is seen in a frame of its own, in order.
    for (int i = 0; i < 3; ++i) push_chord(driver.events(), 'S');
    drain_frames(driver);
    EXPECT_EQ(saves, 13);

    // S typed alone after the chord is not Ctrl+S.
    push_chord(driver.events(), 'O');
    driver.events().push(InputEvent::key('S', KeyAction::Press, 0));
    driver.events().push(InputEvent::key('S', KeyAction::Release, 0));
    drain_frames(driver);
    EXPECT_EQ(saves, 13);
}

TEST(FrameDriverInput, QueuedEventsReachTheWidgetsInOrder) {
    struct Case {
        const char* name;
        std::vector<InputEvent> events;
        std::vector<bool> clicked;  // per frame
        std::vector<bool> double_clicked;
        std::vector<float> mouse_x;
    };
    const Case cases[] = {
        // One click: press and release share a frame, as a fast click always did.
        {"single click",
         {InputEvent::cursor({10, 10}), InputEvent::button(0, true, 0, 1000 * kDriverMs),
          InputEvent::button(0, false, 0, 1010 * kDriverMs)},
         {true},
         {false},
         {10}},
        // Two clicks inside one slow frame: two clicked frames, and a double click counted with
        // the events' own times.
        {"double click in one frame",
         {InputEvent::cursor({10, 10}), InputEvent::button(0, true, 0, 1000 * kDriverMs),
          InputEvent::button(0, false, 0, 1010 * kDriverMs),
          InputEvent::button(0, true, 0, 1100 * kDriverMs),
          InputEvent::button(0, false, 0, 1110 * kDriverMs)},
         {true, true},
         {false, true},
         {10, 10}},
        // A click followed by a move away: the click is seen where it happened.
        {"click then move",
         {InputEvent::cursor({10, 10}), InputEvent::button(0, true, 0, 1000 * kDriverMs),
          InputEvent::button(0, false, 0, 1010 * kDriverMs), InputEvent::cursor({300, 300})},
         {true, false},
         {false, false},
         {10, 300}},
        // Enter and then a click, both inside one slow frame: the click waits for the frame
        // after the one that handled the key, where a dialog the key closed is gone.
        {"key then click",
         {InputEvent::key(257, KeyAction::Press), InputEvent::key(257, KeyAction::Release),
          InputEvent::cursor({10, 10}), InputEvent::button(0, true, 0, 1000 * kDriverMs),
          InputEvent::button(0, false, 0, 1010 * kDriverMs)},
         {false, true},
         {false, false},
         {10, 10}},
    };
    for (const Case& c : cases) {
        FrameDriver driver(FrameDriverConfig{});
        for (const InputEvent& e : c.events) driver.events().push(e);
        // The frames themselves run far apart (2 s): only event times can make a double click.
        const std::vector<SeenFrame> seen = drain_frames(driver, 5000);
        ASSERT_EQ(seen.size(), c.clicked.size()) << c.name;
        for (std::size_t i = 0; i < seen.size(); ++i) {
            EXPECT_EQ(seen[i].clicked, c.clicked[i]) << c.name << " frame " << i;
            EXPECT_EQ(seen[i].double_clicked, c.double_clicked[i]) << c.name << " frame " << i;
            EXPECT_EQ(seen[i].mouse.x, c.mouse_x[i]) << c.name << " frame " << i;
        }
    }

    // Typed text and its keys keep their order across the frames they are split over.
    FrameDriver driver(FrameDriverConfig{});
    for (char ch : std::string("aab")) {
        driver.events().push(InputEvent::key(ch - 'a' + 'A', KeyAction::Press));
        driver.events().push(InputEvent::character(static_cast<std::uint32_t>(ch)));
        driver.events().push(InputEvent::key(ch - 'a' + 'A', KeyAction::Release));
    }
    std::string typed;
    for (const SeenFrame& f : drain_frames(driver)) typed += f.typed;
    EXPECT_EQ(typed, "aab");
}

// Letters and keys queued before one frame, as a burst or a fast typist on a slow frame
// leaves them: lower-case letters type, other values are key codes.
void push_keys(InputQueue& q, const std::vector<int>& keys) {
    for (int k : keys) {
        const bool letter = k >= 'a' && k <= 'z';
        const int code = letter ? k - 'a' + 'A' : k;
        q.push(InputEvent::key(code, KeyAction::Press, 0));
        if (letter) q.push(InputEvent::character(static_cast<std::uint32_t>(k)));
        q.push(InputEvent::key(code, KeyAction::Release, 0));
    }
}

void run_until_drained(FrameDriver& driver, const std::function<void(Context&)>& frame) {
    std::uint64_t t = 1000;
    do {
        driver.run_frame(frame, t * kDriverMs);
        t += 200;
    } while (!driver.events().empty());
}

TEST(FrameDriverInput, FastTypingWithEditingKeysEndsAsIfTypedSlowly) {
    struct Case {
        const char* name;
        std::vector<int> keys;
        std::string expect;
    };
    const Case cases[] = {
        {"backspace between letters", {'a', 'b', kKeyBackspace, 'c'}, "ac"},
        {"left arrow then letter", {'a', 'c', kKeyLeft, 'b'}, "abc"},
        {"home then letter", {'b', 'c', kKeyHome, 'a'}, "abc"},
        {"delete after home", {'x', 'a', kKeyHome, kKeyDelete, 'b'}, "ba"},
    };
    const WidgetId field = make_id("fast_field");
    for (const Case& c : cases) {
        FrameDriver driver(FrameDriverConfig{});
        driver.context().set_focus(field);
        push_keys(driver.events(), c.keys);
        std::string text;
        run_until_drained(driver, [&](Context& ctx) {
            TextInputBox(ctx, field, &text, Rect::from_xywh(0, 0, 200, 24),
                         TextInputEvents::from_input(ctx.input()), true, {});
        });
        EXPECT_EQ(text, c.expect) << c.name;
    }

    // A command typed and Enter pressed at once runs that command, not the first of the list.
    FrameDriver driver(FrameDriverConfig{});
    std::vector<Command> commands(2);
    commands[0].id = "open";
    commands[0].label = "Open File";
    commands[1].id = "results";
    commands[1].label = "Go to Results";
    CommandPaletteState palette;
    palette.Toggle();
    std::string ran;
    push_keys(driver.events(), {'r', 'e', 's', 'u', 'l', 't', kKeyEnter});
    run_until_drained(driver, [&](Context& ctx) {
        const CommandPaletteResult r =
            CommandPalette(ctx, make_id("palette"), palette, commands, 800, 600, {});
        if (r.executed) ran = r.command_id;
    });
    EXPECT_EQ(ran, "results");
}

TEST(FrameDriverLoop, WholeFramesRunWithoutAWindow) {
    backend::NullRenderer renderer(1600, 1000);
    FrameDriverConfig config;
    config.idle_wait_ms = 500;
    FrameDriver driver(config, &renderer);
    int frames = 0;
    auto frame = [&](Context& ctx) {
        ++frames;
        ctx.draw_list().add_rect_filled(Rect(0, 0, ctx.display_size().x, 10), Color(1, 0, 0, 1));
    };
    driver.run_frame(frame, 1000 * kDriverMs);
    EXPECT_EQ(frames, 1);
    EXPECT_EQ(renderer.stats().frames_rendered, 1u);
    EXPECT_EQ(renderer.stats().frames_ended, 1u);
    EXPECT_EQ(renderer.stats().commands, 1u);
    EXPECT_EQ(driver.context().display_size().x, 1600.0f);
    // Text is measured with the renderer's metrics.
    EXPECT_EQ(driver.context().text_cache().measure("abc", 10.0f),
              renderer.text_metrics().text_width("abc", 10.0f));

    // Nothing to do: sleep the whole idle wait.
    EXPECT_EQ(driver.wait_budget_ns(1001 * kDriverMs), 500 * kDriverMs);
    // A frame asked for in 120 ms shortens it; one that is due makes it 0.
    driver.run_frame([&](Context& ctx) { ctx.frame_requests().frame_at(1200 * kDriverMs); },
                     1080 * kDriverMs);
    EXPECT_EQ(driver.wait_budget_ns(1080 * kDriverMs), 120 * kDriverMs);
    EXPECT_EQ(driver.wait_budget_ns(1200 * kDriverMs), 0u);
    // Requests last one frame.
    driver.run_frame(frame, 1300 * kDriverMs);
    EXPECT_EQ(driver.wait_budget_ns(1300 * kDriverMs), 500 * kDriverMs);

    // Queued input: at once, and one follow-up frame after the frame that showed it.
    driver.events().push(InputEvent::cursor({5, 5}));
    EXPECT_EQ(driver.wait_budget_ns(1300 * kDriverMs), 0u);
    driver.run_frame(frame, 1400 * kDriverMs);
    EXPECT_EQ(driver.wait_budget_ns(1400 * kDriverMs), 0u);
    driver.run_frame(frame, 1410 * kDriverMs);
    EXPECT_EQ(driver.wait_budget_ns(1410 * kDriverMs), 500 * kDriverMs);

    // A running colour animation keeps frames coming until it has ended.
    driver.run_frame(
        [&](Context& ctx) {
            ColorAnimation& a = ctx.colour_animations().get(42);
            a.snap_to(Color(0, 0, 0, 1));
            a.set_target(Color(1, 1, 1, 1), 150, Easing::Linear);
            a.sample(ctx.clock().now);
        },
        2000 * kDriverMs);
    EXPECT_EQ(driver.wait_budget_ns(2010 * kDriverMs), 0u);
    EXPECT_EQ(driver.wait_budget_ns(2500 * kDriverMs),
              500 * kDriverMs);  // over (and past its grace)

    // Continuous mode, the program's request.
    driver.set_continuous(true);
    EXPECT_EQ(driver.wait_budget_ns(3000 * kDriverMs), 0u);
    driver.set_continuous(false);
    EXPECT_EQ(driver.wait_budget_ns(3000 * kDriverMs), 500 * kDriverMs);
}

TEST(FrameDriverLoop, IdleFramesThatDrawWhatIsShownAreNotPresented) {
    backend::NullRenderer renderer(320, 200);
    FrameDriver driver(FrameDriverConfig{}, &renderer);
    float bar = 10;
    auto frame = [&](Context& ctx) {
        ctx.draw_list().add_rect_filled(Rect(0, 0, bar, 10), Color(1, 0, 0, 1));
    };
    auto presented = [&] { return renderer.stats().frames_ended; };
    driver.run_frame(frame);  // the first frame
    driver.run_frame(frame);  // the idle wait ran out: drawn once more, remembered
    EXPECT_EQ(presented(), 2u);
    driver.run_frame(frame);  // the same picture again: not presented
    driver.run_frame(frame);
    EXPECT_EQ(presented(), 2u);
    EXPECT_EQ(driver.stats().frames_not_presented, 2u);
    bar = 20;  // a timer changed what the frame draws
    driver.run_frame(frame);
    EXPECT_EQ(presented(), 3u);
    // Anything that asked for the frame is presented: a request (expose, resize), posted work,
    // input, a screenshot, a new size.
    driver.request_frame();
    driver.run_frame(frame);
    driver.post([] {});
    driver.run_frame(frame);
    driver.events().push(InputEvent::cursor({1, 1}));
    driver.run_frame(frame);
    EXPECT_EQ(presented(), 6u);
    driver.run_frame(frame);  // the follow-up frame after input
    EXPECT_EQ(presented(), 7u);
    driver.run_frame(frame);
    driver.run_frame(frame);
    EXPECT_EQ(presented(), 8u);
    driver.screenshot_requested = true;
    driver.screenshot_path = "/nonexistent/x.ppm";
    driver.run_frame(frame);
    renderer.set_viewport(0, 0, 400, 300);
    driver.run_frame(frame);
    EXPECT_EQ(presented(), 10u);
}

// A driver whose wake-ups are counted.
class CountingWakeDriver : public FrameDriver {
  public:
    explicit CountingWakeDriver(const FrameDriverConfig& config, backend::Backend* renderer)
        : FrameDriver(config, renderer) {
        set_waker([this] { ++wakes; });
    }
    std::atomic<int> wakes{0};
};

TEST(FrameDriverLoop, AMinimisedWindowRunsSlowFramesAndDrawsNothing) {
    backend::NullRenderer renderer(320, 200);
    FrameDriverConfig config;
    config.idle_wait_ms = 500;
    FrameDriver driver(config, &renderer);
    int frames = 0;
    bool wants_next = true;  // a solve that moves its progress bar every frame
    auto frame = [&](Context& ctx) {
        ++frames;
        ctx.draw_list().add_rect_filled(Rect(0, 0, 10.0f + frames, 10), Color(1, 0, 0, 1));
        if (wants_next) ctx.frame_requests().next_frame();
    };
    auto presented = [&] { return renderer.stats().frames_ended; };
    driver.run_frame(frame, 1000 * kDriverMs);
    EXPECT_EQ(driver.wait_budget_ns(1001 * kDriverMs), 0u);

    driver.set_window_hidden(true);
    driver.run_frame(frame, 1010 * kDriverMs);
    driver.run_frame(frame, 1020 * kDriverMs);
    EXPECT_EQ(frames, 3);        // the frames still run
    EXPECT_EQ(presented(), 1u);  // but draw nothing
    // Back-to-back frames asked for only by the program come slowly...
    EXPECT_EQ(driver.wait_budget_ns(1021 * kDriverMs),
              FrameDriver::kHiddenFrameIntervalNs - kDriverMs);
    EXPECT_EQ(driver.wait_budget_ns(1020 * kDriverMs + FrameDriver::kHiddenFrameIntervalNs), 0u);
    // ...while input and posted work are taken at once.
    driver.events().push(InputEvent::cursor({1, 1}));
    EXPECT_EQ(driver.wait_budget_ns(1021 * kDriverMs), 0u);
    driver.run_frame(frame, 1030 * kDriverMs);
    driver.post([] {});
    EXPECT_EQ(driver.wait_budget_ns(1031 * kDriverMs), 0u);
    driver.run_frame(frame, 1040 * kDriverMs);
    // Nothing asked for: the idle wait, not shortened.
    wants_next = false;
    driver.run_frame(frame, 1300 * kDriverMs);
    driver.run_frame(frame, 1600 * kDriverMs);
    EXPECT_EQ(driver.wait_budget_ns(1601 * kDriverMs), 500 * kDriverMs);
    EXPECT_EQ(presented(), 1u);

    // Shown again: the next frame is drawn, and frames come back to back once more.
    driver.set_window_hidden(false);
    EXPECT_EQ(driver.wait_budget_ns(1602 * kDriverMs), 0u);
    wants_next = true;
    driver.run_frame(frame, 1610 * kDriverMs);
    EXPECT_EQ(presented(), 2u);
    EXPECT_EQ(driver.wait_budget_ns(1611 * kDriverMs), 0u);

    // A frame that keeps continuous mode on (an install animation) does not wake the loop
    // again: hidden, that wake-up would end every wait at once.
    CountingWakeDriver animated(config, &renderer);
    animated.set_continuous(true);
    EXPECT_EQ(animated.wakes.load(), 1);
    animated.set_window_hidden(true);
    const int after_hiding = animated.wakes.load();
    for (int i = 0; i < 3; ++i) {
        animated.run_frame([&](Context&) { animated.set_continuous(true); },
                           (2000 + i) * kDriverMs);
        EXPECT_EQ(animated.wait_budget_ns((2000 + i) * kDriverMs),
                  FrameDriver::kHiddenFrameIntervalNs);
    }
    EXPECT_EQ(animated.wakes.load(), after_hiding);
    animated.set_continuous(false);
    animated.set_continuous(true);
    EXPECT_EQ(animated.wakes.load(), after_hiding + 1);
}

TEST(FrameDriverLoop, AnotherThreadWakesTheLoopAndItsWorkRunsOnTheFrame) {
    FrameDriverConfig config;
    config.idle_wait_ms = 60000;
    FrameDriver driver(config);
    std::vector<int> published;  // written only on the GUI thread, by posted work
    const auto gui_thread = std::this_thread::get_id();
    std::atomic<bool> ran_on_gui_thread{true};

    driver.run_frame(nullptr);
    ASSERT_GT(driver.wait_budget_ns(steady_now_ns()), 0u);
    std::thread solver([&] {
        for (int i = 0; i < 3; ++i)
            driver.post([&, i] {
                if (std::this_thread::get_id() != gui_thread) ran_on_gui_thread = false;
                published.push_back(i);
            });
    });
    const auto start = std::chrono::steady_clock::now();
    driver.wait_for_wake(60000 * kDriverMs);  // returns on the post, not after a minute
    solver.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_EQ(driver.wait_budget_ns(steady_now_ns()), 0u);  // work is waiting
    driver.run_frame(nullptr);
    EXPECT_EQ(published, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(driver.stats().work_run, 3u);
    EXPECT_TRUE(ran_on_gui_thread);

    // A bare frame request from another thread wakes the loop too.
    std::thread requester([&] { driver.request_frame(); });
    driver.wait_for_wake(60000 * kDriverMs);
    requester.join();
    EXPECT_EQ(driver.wait_budget_ns(steady_now_ns()), 0u);
    driver.run_frame(nullptr);
    EXPECT_GT(driver.wait_budget_ns(steady_now_ns()), 0u);
}

TEST(FrameDriverLoop, EscapeGoesToWidgetsWhenTheSwitchIsOff) {
    for (const bool closes : {true, false}) {
        FrameDriverConfig config;
        config.escape_closes_window = closes;
        FrameDriver driver(config);
        bool widget_saw_escape = false;
        driver.events().push(InputEvent::key(kKeyEscape, KeyAction::Press));
        driver.run_frame(
            [&](Context& ctx) { widget_saw_escape = ctx.input().key_pressed(kKeyEscape); });
        EXPECT_TRUE(widget_saw_escape) << closes;
        EXPECT_EQ(driver.close_requested(), closes);
    }
}

// Sends each end signal from another thread to a process whose loop sleeps for up to a minute;
// returns what went wrong, as text (empty when all held).
std::string end_signal_failures() {
    std::string failures;
    const auto disposition = [](int sig) {
        struct sigaction sa {};
        ::sigaction(sig, nullptr, &sa);
        return sa.sa_handler;
    };
    FrameDriverConfig config;
    config.idle_wait_ms = 60000;
    FrameDriver driver(config);
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        const std::string name = std::to_string(sig);
        {
            const EndSignalWatch watch(driver);
            if (EndSignalWatch::received()) failures += name + ": received before sent; ";
            const auto start = std::chrono::steady_clock::now();
            std::thread sender([sig] { ::kill(::getpid(), sig); });
            driver.wait_for_wake(60000 * kDriverMs);  // the signal wakes it, not the minute
            sender.join();
            if (std::chrono::steady_clock::now() - start > std::chrono::seconds(30))
                failures += name + ": the loop slept on; ";
            if (!EndSignalWatch::received()) failures += name + ": not received; ";
            driver.run_frame(nullptr);
        }
        if (disposition(sig) != SIG_DFL) failures += name + ": handler left behind; ";
    }
    // Ignored as under nohup: it stays ignored and asks for nothing.
    ::signal(SIGHUP, SIG_IGN);
    {
        const EndSignalWatch watch(driver);
        ::kill(::getpid(), SIGHUP);
        if (EndSignalWatch::received()) failures += "an ignored SIGHUP was taken; ";
    }
    if (disposition(SIGHUP) != SIG_IGN) failures += "SIGHUP no longer ignored; ";
    return failures;
}

TEST(FrameDriverLoop, EndSignalsAskTheLoopToCloseAndWakeIt) {
    // In a process of its own: without the watch, the signal ends it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const std::string failures = end_signal_failures();
            std::fprintf(stderr, "%s\n", failures.c_str());
            std::exit(failures.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// What a widget changes by the clock alone (a caret's blink, a hint shown once the pointer has
// rested) needs no input to appear: the loop's sleep after the frame ends by the time it is
// due, not a whole idle wait later.
TEST(FrameDriverLoop, WidgetsThatChangeByTheClockWakeTheLoopInTime) {
    const WidgetId field = make_id("field");
    const WidgetId editor = make_id("editor");
    std::string text = "abc";
    CodeEditorState editor_state;
    CodeEditorOptions editor_options;
    struct Case {
        const char* name;
        std::uint64_t frame_ms;  // the frame's start
        std::uint64_t due_ms;    // when what it shows next is due
        std::function<void(Context&)> body;
    };
    const std::vector<Case> cases = {
        {"caret of a focused field, shown", 1200, 1500,
         [&](Context& ctx) {
             ctx.set_focus(field);
             TextInputEvents ev;
             ev.pointer = Vec2(500, 500);
             TextInputBox(ctx, field, &text, Rect::from_xywh(0, 0, 200, 24), ev, true, {});
         }},
        {"caret of a focused field, hidden", 1700, 2000,
         [&](Context& ctx) {
             ctx.set_focus(field);
             TextInputEvents ev;
             ev.pointer = Vec2(500, 500);
             TextInputBox(ctx, field, &text, Rect::from_xywh(0, 0, 200, 24), ev, true, {});
         }},
        {"caret of a focused code editor", 1650, 2000,
         [&](Context& ctx) {
             ctx.set_focus(editor);
             CodeEditor(ctx, editor, &text, editor_state, editor_options);
         }},
        {"hint of a hovered target", 1000, 1300,
         [&](Context& ctx) {
             ctx.input().mouse_pos = Vec2(110, 110);
             Tooltip(ctx, make_id("tip"), "Hint", Rect(100, 100, 140, 120), 300);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameDriverConfig config;
        config.idle_wait_ms = 1000;
        FrameDriver driver(config);
        driver.run_frame(c.body, c.frame_ms * kDriverMs);
        EXPECT_EQ(driver.wait_budget_ns(c.frame_ms * kDriverMs),
                  (c.due_ms - c.frame_ms) * kDriverMs);
    }

    // A field left alone stops blinking after ten seconds: its caret stays on and the loop
    // sleeps its whole idle wait again.
    FrameDriverConfig config;
    config.idle_wait_ms = 1000;
    FrameDriver driver(config);
    const auto field_frame = [&](Context& ctx) {
        ctx.set_focus(field);
        TextInputEvents ev;
        ev.pointer = Vec2(500, 500);
        TextInputBox(ctx, field, &text, Rect::from_xywh(0, 0, 200, 24), ev, true, {});
    };
    const auto caret_lines = [&] {
        std::size_t n = 0;
        for (const paint::DrawCommand& cmd : driver.context().draw_list().layer(0))
            n += std::holds_alternative<paint::Line>(cmd) ? 1 : 0;
        return n;
    };
    driver.run_frame(field_frame, 1000 * kDriverMs);
    driver.run_frame(field_frame, 10700 * kDriverMs);  // the off half of a second
    EXPECT_EQ(caret_lines(), 0u);
    EXPECT_EQ(driver.wait_budget_ns(10700 * kDriverMs), 300 * kDriverMs);
    driver.run_frame(field_frame, 11000 * kDriverMs);
    EXPECT_EQ(driver.wait_budget_ns(11000 * kDriverMs), 1000 * kDriverMs);
    driver.run_frame(field_frame, 11700 * kDriverMs);
    EXPECT_EQ(caret_lines(), 1u) << "the caret stays on";
}

}  // namespace

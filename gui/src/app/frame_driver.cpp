#include "zentra/frame_driver.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>

#include "zentra/backend/backend.hpp"
#include "zentra/devtools/devtools.hpp"
#include "zentra/paint/draw_list_hash.hpp"

namespace zentra {

namespace {

// A tween whose end passed without a frame to show its last value still gets one; a tween of a
// widget that vanished stops counting once this grace has passed.
constexpr std::uint64_t kAnimationGraceNs = 100000000;

bool tween_running(const FloatTween& t, std::uint64_t now_ns) {
    // start_time 0 is a retarget not sampled yet; its widget samples it in the same frame, so
    // one left unsampled belongs to a widget that is gone.
    return t.running && t.start_time != 0 && now_ns < t.start_time + t.duration + kAnimationGraceNs;
}

template <class Cache, class Pred>
bool any_slot(const Cache& cache, Pred pred) {
    for (const auto& slot : cache.slots())
        if (slot.occupied && pred(slot.value)) return true;
    return false;
}

constexpr std::array<int, 3> kEndSignals = {SIGTERM, SIGINT, SIGHUP};

volatile std::sig_atomic_t g_end_signal = 0;
int g_end_signal_pipe = -1;  // write end of the live watch's pipe

extern "C" void on_end_signal(int signal_number) {
    const int saved_errno = errno;
    g_end_signal = signal_number;
    if (g_end_signal_pipe >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(g_end_signal_pipe, &byte, 1);
    }
    errno = saved_errno;
}

}  // namespace

// The handler may only do what is async-signal-safe: it writes a byte into a pipe, and a
// watcher thread wakes the loop the thread-safe way.
EndSignalWatch::EndSignalWatch(FrameDriver& driver) {
    g_end_signal = 0;
    if (::pipe2(pipe_.data(), O_CLOEXEC) != 0) pipe_ = {-1, -1};
    if (pipe_[0] >= 0) {
        watcher_ = std::thread([this, &driver] {
            char byte = 0;
            for (;;) {
                const ssize_t n = ::read(pipe_[0], &byte, 1);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0 || stopping_.load()) return;
                driver.request_frame();
            }
        });
        g_end_signal_pipe = pipe_[1];
    }
    for (std::size_t i = 0; i < kEndSignals.size(); ++i) {
        struct sigaction old {};
        if (::sigaction(kEndSignals[i], nullptr, &old) != 0) continue;
        if ((old.sa_flags & SA_SIGINFO) != 0 || old.sa_handler != SIG_DFL) continue;
        struct sigaction sa {};
        sa.sa_handler = on_end_signal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART | SA_RESETHAND;
        installed_[i] = ::sigaction(kEndSignals[i], &sa, nullptr) == 0;
    }
}

EndSignalWatch::~EndSignalWatch() {
    for (std::size_t i = 0; i < kEndSignals.size(); ++i) {
        if (!installed_[i]) continue;
        struct sigaction sa {};
        sa.sa_handler = SIG_DFL;
        sigemptyset(&sa.sa_mask);
        ::sigaction(kEndSignals[i], &sa, nullptr);
    }
    g_end_signal_pipe = -1;
    if (watcher_.joinable()) {
        stopping_.store(true);
        const char byte = 0;
        while (::write(pipe_[1], &byte, 1) < 0 && errno == EINTR) {
        }
        watcher_.join();
    }
    for (const int fd : pipe_)
        if (fd >= 0) ::close(fd);
}

bool EndSignalWatch::received() { return g_end_signal != 0; }

FrameDriver::FrameDriver(const FrameDriverConfig& config, backend::Backend* renderer)
    : driver_config_(config), renderer_(renderer) {
    arena_ = std::make_unique<std::byte[]>(static_cast<std::size_t>(config.arena_size));
    FrameArenaView view;
    view.base = arena_.get();
    view.capacity = config.arena_size;
    context_ = std::make_unique<Context>(view, config.seed);
    continuous_.store(config.continuous, std::memory_order_relaxed);
    accessibility_bridge_ = std::make_unique<StubAccessibilityBridge>();
    if (config.developer_tools) devtools_ = std::make_unique<devtools::DevTools>();
    set_renderer(renderer);
}

void FrameDriver::set_accessibility_bridge(std::unique_ptr<AccessibilityBridge> bridge) {
    accessibility_bridge_ =
        bridge ? std::move(bridge) : std::make_unique<StubAccessibilityBridge>();
    accessibility_tree_.nodes.clear();
}

void FrameDriver::update_accessibility() {
    if (!accessibility_bridge_->is_active()) return;
    Context& ctx = *context_;
    // Only widgets on screen this frame: descriptions stay in the context after their widget
    // is gone, and a closed dialog must reach the bridge as removed.
    accessibility_entries_.clear();
    for (const auto& slot : ctx.accessibility()) {
        const WidgetState* state = ctx.find_widget_state(slot.key);
        if (state == nullptr || state->frame != ctx.frame()) continue;
        accessibility_entries_.push_back(
            {slot.key, slot.value,
             Rect(state->x, state->y, state->x + state->w, state->y + state->h)});
    }
    AccessibilityTree current;
    current.build(accessibility_entries_);
    const std::vector<AccessibilityChange> changes =
        AccessibilityTree::diff(accessibility_tree_, current);
    accessibility_bridge_->update(current, changes, ctx.focus());
    if (!ctx.announcements().empty()) {
        accessibility_bridge_->announce(ctx.announcements());
        ctx.announcements().clear();
    }
    accessibility_tree_ = std::move(current);
}

void FrameDriver::set_renderer(backend::Backend* renderer) {
    renderer_ = renderer;
    if (renderer_ != nullptr) renderer_->install_text_metrics(*context_);
}

FrameDriver::~FrameDriver() = default;

void FrameDriver::run_frame(const std::function<void(Context&)>& frame) {
    run_frame(frame, steady_now_ns());
}

void FrameDriver::run_frame(const std::function<void(Context&)>& frame, std::uint64_t now_ns) {
    Context& ctx = *context_;
    stats_.frame_interval =
        stats_.frames == 0
            ? 0.0f
            : static_cast<float>(static_cast<double>(now_ns - stats_.last_frame_time) / 1e9);
    stats_.last_frame_time = now_ns;
    ++stats_.frames;
    const bool requested = frame_requested_.exchange(false, std::memory_order_relaxed);
    const bool wanted = wanted_next_frame_ || continuous();
    follow_up_frame_ = false;
    ctx.frame_requests().clear();

    // Frame start: arena, frame number, draw list, layout, focusables, then the clock.
    ctx.begin_frame(now_ns);

    if (renderer_ != nullptr) {
        int width = 0, height = 0;
        renderer_->get_size(&width, &height);
        ctx.set_display_size(Vec2(static_cast<float>(width), static_cast<float>(height)));
        ctx.ui_scale().current_width = static_cast<float>(width);
        ctx.ui_scale().current_height = static_cast<float>(height);
    }

    if (devtools_) devtools_->begin_frame(ctx);

    stats_.work_run = run_posted_work();
    stats_.events_applied = events_.apply_frame(ctx.input());
    // A frame that showed input gets one more, so that what the input changed late in the
    // frame is drawn without waiting for the next event.
    follow_up_frame_ = stats_.events_applied > 0;
    if (driver_config_.escape_closes_window && ctx.input().key_pressed_flags[kKeyEscape])
        close_requested_ = true;

    if (file_drop && !ctx.input().dropped_paths.empty()) file_drop(ctx.input().dropped_paths);
    if (hotkeys != nullptr && fire_hotkeys(*hotkeys, ctx.input())) ++stats_.hotkeys_fired;

    {
        // The overlays draw after the program's frame, over it: a pointer on one of their
        // panels is theirs, and the program's widgets hidden under it must not react.
        const PointerWithheld under_overlay(ctx.input(),
                                            devtools_ && devtools_->keeps_pointer(ctx.input()));
        if (frame) frame(ctx);
    }
    if (devtools_) devtools_->end_frame(ctx, stats_.frame_interval, renderer_);
    update_accessibility();

    ctx.end_frame();
    wanted_next_frame_ =
        follow_up_frame_ || ctx.frame_requests().immediate || animations_running(ctx, now_ns);

    if (renderer_ == nullptr) {
        screenshot_requested = false;
        return;
    }
    // A screenshot asked for meanwhile is taken once the window shows again.
    if (window_hidden_) return;
    int width = 0, height = 0;
    renderer_->get_size(&width, &height);
    const bool idle = !requested && !wanted && stats_.work_run == 0 && stats_.events_applied == 0 &&
                      !screenshot_requested && width == presented_width_ &&
                      height == presented_height_;
    if (idle) {
        const std::uint64_t hash = paint::compute_draw_list_hash(ctx.draw_list());
        if (idle_hash_valid_ && hash == idle_hash_) {
            ++stats_.frames_not_presented;
            return;
        }
        idle_hash_ = hash;
        idle_hash_valid_ = true;
    } else {
        idle_hash_valid_ = false;
    }
    presented_width_ = width;
    presented_height_ = height;
    renderer_->begin_frame();
    renderer_->render(ctx.draw_list());
    if (screenshot_requested) {
        Image image;
        if (renderer_->capture_screenshot(image) && is_ppm_path(screenshot_path))
            write_ppm(image, screenshot_path);
        screenshot_requested = false;
    }
    renderer_->end_frame();
}

void FrameDriver::set_window_hidden(bool hidden) {
    if (hidden == window_hidden_) return;
    window_hidden_ = hidden;
    // What the window shows is not what the last frames drew: the next one is presented.
    idle_hash_valid_ = false;
    presented_width_ = presented_height_ = 0;
    request_frame();
}

std::uint64_t FrameDriver::wait_budget_ns(std::uint64_t now_ns) const {
    const std::uint64_t budget = shown_wait_budget_ns(now_ns);
    // Hidden, a request or an animation is only a wish to draw; input and posted work are not
    // held back.
    if (!window_hidden_ || stats_.frames == 0 || !events_.empty() ||
        work_pending_.load(std::memory_order_relaxed))
        return budget;
    const std::uint64_t due = stats_.last_frame_time + kHiddenFrameIntervalNs;
    return now_ns < due ? std::max(budget, due - now_ns) : budget;
}

std::uint64_t FrameDriver::shown_wait_budget_ns(std::uint64_t now_ns) const {
    const Context& ctx = *context_;
    if (continuous() || follow_up_frame_ || !events_.empty() ||
        frame_requested_.load(std::memory_order_relaxed) ||
        work_pending_.load(std::memory_order_relaxed) || ctx.frame_requests().immediate ||
        animations_running(ctx, now_ns))
        return 0;
    std::uint64_t budget = static_cast<std::uint64_t>(driver_config_.idle_wait_ms) * 1000000ull;
    const std::uint64_t at = ctx.frame_requests().at_ns;
    if (at != 0) {
        if (at <= now_ns) return 0;
        if (at - now_ns < budget) budget = at - now_ns;
    }
    return budget;
}

void FrameDriver::post(std::function<void()> work) {
    if (!work) return;
    {
        std::lock_guard<std::mutex> lock(wake_mutex_);
        posted_.push_back(std::move(work));
        work_pending_.store(true, std::memory_order_relaxed);
    }
    wake();
}

void FrameDriver::request_frame() {
    frame_requested_.store(true, std::memory_order_relaxed);
    wake();
}

void FrameDriver::set_continuous(bool on) {
    // Only turning it on ends a sleep: a frame that keeps it on must not wake the loop at once
    // again, or a minimised window would spin through frames it does not draw.
    const bool was = continuous_.exchange(on, std::memory_order_relaxed);
    if (on && !was) wake();
}

void FrameDriver::wake() {
    {
        std::lock_guard<std::mutex> lock(wake_mutex_);
        woken_ = true;
    }
    wake_cv_.notify_all();
    if (waker_) waker_();
}

void FrameDriver::wait_for_wake(std::uint64_t timeout_ns) {
    std::unique_lock<std::mutex> lock(wake_mutex_);
    wake_cv_.wait_for(lock, std::chrono::nanoseconds(timeout_ns), [&] { return woken_; });
    woken_ = false;
}

std::size_t FrameDriver::run_posted_work() {
    {
        std::lock_guard<std::mutex> lock(wake_mutex_);
        if (posted_.empty()) return 0;
        running_.swap(posted_);
        work_pending_.store(false, std::memory_order_relaxed);
    }
    // Run outside the lock, so that work may post more work (it runs next frame).
    const std::size_t count = running_.size();
    for (auto& work : running_) work();
    running_.clear();
    return count;
}

bool FrameDriver::fire_hotkeys(const std::vector<Hotkey>& hotkeys, const InputState& input) {
    auto down = [&](int a, int b) { return input.key_down[a] || input.key_down[b]; };
    std::uint8_t mask = 0;
    if (down(kKeyLeftShift, kKeyRightShift)) mask |= kModShift;
    if (down(kKeyLeftControl, kKeyRightControl)) mask |= kModControl;
    if (down(kKeyLeftAlt, kKeyRightAlt)) mask |= kModAlt;
    for (const Hotkey& h : hotkeys) {
        if (h.key == 0 || !h.enabled || !h.allowed || h.key >= InputState::kKeyCount) continue;
        if (!input.key_pressed_flags[h.key] || h.modifiers != mask || !h.action) continue;
        h.action();
        return true;
    }
    return false;
}

bool FrameDriver::animations_running(const Context& ctx, std::uint64_t now_ns) {
    auto colour = [&](const ColorAnimation& a) {
        return tween_running(a.r, now_ns) || tween_running(a.g, now_ns) ||
               tween_running(a.b, now_ns) || tween_running(a.a, now_ns);
    };
    auto single = [&](const FloatTween& t) { return tween_running(t, now_ns); };
    auto pair = [&](const Vec2Animation& a) {
        return tween_running(a.x, now_ns) || tween_running(a.y, now_ns);
    };
    return any_slot(ctx.colour_animations(), colour) || any_slot(ctx.float_animations(), single) ||
           any_slot(ctx.vec2_animations(), pair);
}

bool FrameDriver::is_ppm_path(const std::string& path) {
    const std::size_t dot = path.rfind('.');
    return dot != std::string::npos && path.compare(dot, std::string::npos, ".ppm") == 0;
}

bool FrameDriver::write_ppm(const Image& image, const std::string& path) {
    if (!image.valid()) return false;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = std::fprintf(f, "P6\n%u %u\n255\n", image.width, image.height) > 0;
    std::vector<std::uint8_t> row(static_cast<std::size_t>(image.width) * 3);
    for (std::uint32_t y = 0; ok && y < image.height; ++y) {
        const std::uint8_t* src =
            image.pixels.data() + static_cast<std::size_t>(y) * image.width * 4;
        for (std::uint32_t x = 0; x < image.width; ++x) {
            row[x * 3 + 0] = src[x * 4 + 0];
            row[x * 3 + 1] = src[x * 4 + 1];
            row[x * 3 + 2] = src[x * 4 + 2];
        }
        ok = std::fwrite(row.data(), 1, row.size(), f) == row.size();
    }
    if (std::fclose(f) != 0) ok = false;
    if (!ok) std::remove(path.c_str());
    return ok;
}

}  // namespace zentra

#pragma once

// One frame of the GUI, from input to presentation, without a window: the part of the frame loop
// that the application object and window-less tests share.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "zentra/core/context.hpp"
#include "zentra/core/input.hpp"
#include "zentra/image.hpp"

namespace zentra {

namespace backend {
class Backend;
}
namespace devtools {
struct DevTools;
}

// A keyboard shortcut fired by the frame loop (first matching entry only).
struct Hotkey {
    std::uint16_t key = 0;       // window-system key code; 0 = empty entry
    std::uint8_t modifiers = 0;  // exact modifier mask: Shift 1, Control 2, Alt 4
    bool enabled = true;         // both flags must be set
    bool allowed = true;
    std::function<void()> action;
};

// Settings of a frame driver, fixed at construction.
struct FrameDriverConfig {
    std::uint64_t seed = 12345;          // the context's random generator
    std::uint64_t arena_size = 1048576;  // bytes of per-frame scratch memory
    // Escape ends the loop after the frame that saw it. Programs whose widgets use Escape to
    // dismiss popups, dialogs and drags turn this off.
    bool escape_closes_window = true;
    // Longest sleep between two frames when nothing asks for one.
    std::uint32_t idle_wait_ms = 1000;
    // Draw frames back to back instead of waiting for events (benchmarks, demos).
    bool continuous = false;
    // Developer overlays on the function keys F3-F10 and F12 (each off until its key is
    // pressed). Off: the pass does not exist and costs nothing.
    bool developer_tools = false;
};

// What the last frame did, for tests and the performance figures.
struct FrameStats {
    std::uint64_t frames = 0;                // frames run since construction
    std::uint64_t last_frame_time = 0;       // steady-clock start of the last frame (ns)
    float frame_interval = 0.0f;             // seconds between the last two frame starts
    std::size_t events_applied = 0;          // input events the last frame showed
    std::size_t work_run = 0;                // posted work items the last frame ran
    std::uint64_t hotkeys_fired = 0;         // since construction
    std::uint64_t frames_not_presented = 0;  // idle frames that drew what is already shown
};

// Owns the per-window context and runs frames of it against a renderer (which may be a null
// renderer, or none at all): posted work, this frame's share of the queued input, file drops,
// hotkeys, the frame function, the frame end, drawing and an optional screenshot. It also
// decides how long the loop may sleep before the next frame.
//
// A frame that nothing asked for (the idle wait ran out: no input, work, request or animation)
// and whose draw list is the same as that of the previous such frame is not handed to the
// renderer: the window already shows it. Expose and resize events arrive as frame requests, and
// changes a draw list does not show (a mesh updated under the same id) come with the work or
// input that made them, so neither is lost.
//
// post, request_frame and set_continuous may be called from any thread (threads that call them
// must be joined before the driver is destroyed); everything else on the GUI thread.
class FrameDriver {
  public:
    // renderer may be null (nothing is drawn); it is not owned, must be initialised and must
    // outlive the frames run. The context measures text with the renderer's metrics.
    explicit FrameDriver(const FrameDriverConfig& config, backend::Backend* renderer = nullptr);
    virtual ~FrameDriver();

    FrameDriver(const FrameDriver&) = delete;
    FrameDriver& operator=(const FrameDriver&) = delete;

    Context& context() { return *context_; }
    // Window callbacks and tests push input events here.
    InputQueue& events() { return events_; }
    const FrameStats& stats() const { return stats_; }
    // Replaces the renderer (null: draw nothing) and measures the context's text with its
    // fonts. An initialised renderer only: its text metrics must be valid.
    void set_renderer(backend::Backend* renderer);

    // Runs one frame, taking now_ns as its steady-clock start.
    void run_frame(const std::function<void(Context&)>& frame, std::uint64_t now_ns);
    void run_frame(const std::function<void(Context&)>& frame);

    // Nanoseconds the loop may sleep before the next frame: 0 when one is due at once (queued
    // input or work, a request, continuous mode, a running animation), else up to the idle wait
    // or the earliest frame the context asked for.
    std::uint64_t wait_budget_ns(std::uint64_t now_ns) const;

    // Runs work on the GUI thread at the start of the next frame and wakes the loop.
    void post(std::function<void()> work);
    // Wakes the loop for one more frame.
    void request_frame();
    // Frames back to back while on (a solve that publishes results, a benchmark).
    void set_continuous(bool on);
    bool continuous() const { return continuous_.load(std::memory_order_relaxed); }

    // While the window is minimised nothing drawn can be seen: frames still run (posted work,
    // input and what the program follows frame by frame are taken) but are not drawn, and a
    // frame asked for only by a request, an animation or continuous mode comes at most every
    // kHiddenFrameIntervalNs. Showing the window again draws the next frame in full.
    void set_window_hidden(bool hidden);
    bool window_hidden() const { return window_hidden_; }
    static constexpr std::uint64_t kHiddenFrameIntervalNs = 200000000;

    // Window-less loops: blocks until post or request_frame is called, or timeout_ns passes.
    void wait_for_wake(std::uint64_t timeout_ns);

    // True after a frame that saw Escape while escape_closes_window is on, or after close().
    bool close_requested() const { return close_requested_; }
    void request_close() { close_requested_ = true; }

    const FrameDriverConfig& driver_config() const { return driver_config_; }

    // The accessibility bridge (the inactive stub until one is set). While it reports itself
    // active, every frame builds the tree of the widgets submitted in that frame, sends it with
    // the changes since the previous frame and the focus, and hands over queued announcements.
    void set_accessibility_bridge(std::unique_ptr<AccessibilityBridge> bridge);
    AccessibilityBridge& accessibility_bridge() { return *accessibility_bridge_; }
    // The developer overlays' state; null when developer tools are off.
    devtools::DevTools* developer_tools() { return devtools_.get(); }

    // The tree last sent to an active bridge (empty while the bridge is inactive).
    const AccessibilityTree& accessibility_tree() const { return accessibility_tree_; }

    // Shortcuts checked every frame; null for none. Not owned.
    std::vector<Hotkey>* hotkeys = nullptr;
    // Receives the paths of files dropped on the window during a frame.
    std::function<void(const std::vector<std::string>&)> file_drop;
    // Set to capture the next frame to screenshot_path (only paths ending in ".ppm" are
    // written); cleared after the attempt.
    bool screenshot_requested = false;
    std::string screenshot_path;

    // The first entry whose key was pressed this frame with exactly the held modifiers (from the
    // down state of the Shift, Control and Alt keys) runs its action; true when one ran.
    static bool fire_hotkeys(const std::vector<Hotkey>& hotkeys, const InputState& input);
    // True when a tween in the context's animation caches is still running at now_ns.
    static bool animations_running(const Context& context, std::uint64_t now_ns);
    // True when the text after the path's last '.' is exactly "ppm".
    static bool is_ppm_path(const std::string& path);
    // Writes an image as a binary PPM (P6, alpha dropped); false when it cannot.
    static bool write_ppm(const Image& image, const std::string& path);

  protected:
    // Called from any thread after post or request_frame, to wake a sleeping loop. Set before
    // any other thread can post.
    void set_waker(std::function<void()> waker) { waker_ = std::move(waker); }

  private:
    // wait_budget_ns of a window that shows.
    std::uint64_t shown_wait_budget_ns(std::uint64_t now_ns) const;
    void wake();
    std::size_t run_posted_work();
    // Builds and sends the accessibility tree when the bridge is active.
    void update_accessibility();

    FrameDriverConfig driver_config_;
    backend::Backend* renderer_ = nullptr;
    std::unique_ptr<std::byte[]> arena_;
    std::unique_ptr<Context> context_;
    InputQueue events_;
    FrameStats stats_;
    bool close_requested_ = false;
    bool follow_up_frame_ = false;    // one more frame after a frame that showed input
    bool wanted_next_frame_ = false;  // the last frame asked for the next (input, animation)
    bool idle_hash_valid_ = false;    // idle_hash_ is the draw list of the last idle frame
    std::uint64_t idle_hash_ = 0;
    int presented_width_ = 0, presented_height_ = 0;
    bool window_hidden_ = false;

    std::mutex wake_mutex_;
    std::condition_variable wake_cv_;
    std::vector<std::function<void()>> posted_;   // guarded by wake_mutex_
    std::vector<std::function<void()>> running_;  // GUI thread: the batch being run
    bool woken_ = false;                          // guarded by wake_mutex_
    std::atomic<bool> work_pending_{false};
    std::atomic<bool> frame_requested_{false};
    std::atomic<bool> continuous_{false};
    std::function<void()> waker_;
    std::unique_ptr<AccessibilityBridge> accessibility_bridge_;
    std::unique_ptr<devtools::DevTools> devtools_;           // only with developer tools on
    AccessibilityTree accessibility_tree_;                   // the previous frame's, once active
    std::vector<AccessibilityEntry> accessibility_entries_;  // scratch, kept for its storage
};

// While one exists, the signals a desktop session, a terminal or a service manager end a
// program with (SIGTERM, SIGINT, SIGHUP) are taken as a request to close: received() turns
// true and the driver's loop is woken, so that the program leaves its loop and runs its close
// path (saving what it keeps) instead of vanishing. A signal the process ignores (nohup) or
// handles itself is left alone; a second signal of the same kind ends the process at once.
// The previous handling is back once it is destroyed. One at a time, on the GUI thread.
class EndSignalWatch {
  public:
    explicit EndSignalWatch(FrameDriver& driver);
    ~EndSignalWatch();
    EndSignalWatch(const EndSignalWatch&) = delete;
    EndSignalWatch& operator=(const EndSignalWatch&) = delete;

    // True once one of the signals has arrived since construction.
    static bool received();

  private:
    std::array<int, 2> pipe_ = {-1, -1};  // the handler wakes the watcher through it
    std::array<bool, 3> installed_{};
    std::atomic<bool> stopping_{false};
    std::thread watcher_;
};

}  // namespace zentra

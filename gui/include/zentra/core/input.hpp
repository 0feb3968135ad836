#pragma once

// The input of the current frame: pointer, buttons, keys, typed text and dropped files.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "zentra/core/geometry.hpp"

namespace zentra {

// Key codes (the window system's numbering) that the library itself reads.
enum Key : std::uint16_t {
    kKeySpace = 32,
    kKeyEscape = 256,
    kKeyEnter = 257,
    kKeyTab = 258,
    kKeyBackspace = 259,
    kKeyDelete = 261,
    kKeyRight = 262,
    kKeyLeft = 263,
    kKeyDown = 264,
    kKeyUp = 265,
    kKeyLeftShift = 340,
    kKeyLeftControl = 341,
    kKeyLeftAlt = 342,
    kKeyRightShift = 344,
    kKeyRightControl = 345,
    kKeyRightAlt = 346,
};

// Modifier bits of InputState::modifiers.
enum Modifier : std::uint8_t { kModShift = 1, kModControl = 2, kModAlt = 4 };

// A pointer position far outside any window: nothing is under it, so nothing hovers or takes
// a press. For a pointer that has left the window or is withheld from some widgets.
inline constexpr Vec2 kPointerAway{-1.0e6f, -1.0e6f};

// Key event actions, as the window system reports them.
enum class KeyAction : int { Release = 0, Press = 1, Repeat = 2 };

// The context's record of this frame's input. The window callbacks feed it through the on_*
// functions while events are polled at the start of a frame (a test can feed it the same way);
// widgets read it during the frame; end_frame clears the per-frame edges, so every edge lasts
// exactly one frame. GUI thread only.
struct InputState {
    static constexpr int kMouseButtons = 5;
    static constexpr int kKeyCount = 512;
    // Two releases count towards a double or triple click when closer than this in time and
    // distance.
    static constexpr std::uint64_t kMultiClickTimeNs = 400000000;
    static constexpr float kMultiClickDistance = 5.0f;

    Vec2 mouse_pos;
    Vec2 mouse_delta;  // movement of this frame's latest cursor event
    Vec2 scroll;       // sum of this frame's wheel offsets
    bool mouse_down[kMouseButtons] = {};
    bool mouse_pressed[kMouseButtons] = {};
    bool mouse_released[kMouseButtons] = {};
    bool mouse_clicked[kMouseButtons] = {};
    bool mouse_double_clicked[kMouseButtons] = {};
    bool mouse_triple_clicked[kMouseButtons] = {};
    bool key_down[kKeyCount] = {};
    // The key went down this frame (a repeat is not a press; read keys with key_pressed()).
    bool key_pressed_flags[kKeyCount] = {};
    bool key_released[kKeyCount] = {};
    bool key_repeated[kKeyCount] = {};
    std::uint8_t modifiers = 0;        // of the latest key event
    std::vector<std::uint32_t> typed;  // code points typed this frame, in order
    std::uint64_t last_release_time[kMouseButtons] = {};
    Vec2 last_release_pos[kMouseButtons];
    std::int32_t click_count[kMouseButtons] = {};
    std::uint64_t now = 0;  // ns, the clock for click intervals
    std::function<std::string()> get_clipboard;
    std::function<void(const std::string&)> set_clipboard;
    std::vector<std::string> dropped_paths;  // files dropped this frame

    // Button b (0..4) went down or up; counts double and triple clicks on release.
    void set_mouse_button(std::uint8_t button, bool down);

    // True when the key went down or was repeated this frame, so a held key reads as pressed
    // again on every repeat. Codes outside 0..511 read false.
    bool key_pressed(std::uint16_t key) const;

    // True when any mouse button went down this frame.
    bool any_mouse_pressed() const {
        for (const bool pressed : mouse_pressed)
            if (pressed) return true;
        return false;
    }

    // Either Control key, or either Shift key, held down now.
    bool ctrl_down() const { return key_down[kKeyLeftControl] || key_down[kKeyRightControl]; }
    bool shift_down() const { return key_down[kKeyLeftShift] || key_down[kKeyRightShift]; }

    // True when any bit of mask is set in the latest key event's modifiers.
    bool has_modifiers(std::uint8_t mask) const { return (modifiers & mask) != 0; }

    // True when both clipboard callables are installed.
    bool has_clipboard() const { return get_clipboard && set_clipboard; }

    // --- Event feeders (window callbacks, tests) -----------------------------------------

    // Pointer moved to pos; the delta is replaced, so the frame's last event wins.
    void on_cursor_pos(Vec2 pos);
    // Buttons 0..2 only; others are ignored.
    void on_mouse_button(int button, bool down);
    void on_scroll(float dx, float dy);
    // Records a key event: modifiers taken from the event (Shift, Control, Alt); keys outside
    // the recorded code ranges are ignored.
    void on_key(int key, KeyAction action, int mods);
    void on_char(std::uint32_t code_point);
    void on_drop(std::string path);

    // True for key codes that are recorded: 32..96, 256..284, 290..314, 320..336, 340..347.
    static bool is_recorded_key(int key);

    // Per-frame reset: clears deltas, wheel, every button and key edge, typed text and dropped
    // paths. Position, held buttons and keys, modifiers, click counters and clipboard carry over.
    void end_frame();
};

// One window-system input event as it arrived, with the modifier keys its window system
// reported for it, so that a chord or a click keeps its own state however late the frame that
// shows it comes.
// While it lives, what is drawn keeps the keys but not the pointer when `withhold` holds (it
// sees the pointer at kPointerAway); the pointer is put back when it ends. For widgets that run
// on past where the user can see them, or lie under something drawn later over them, so that
// a press there does not reach them unseen.
class PointerWithheld {
  public:
    PointerWithheld(InputState& input, bool withhold) : input_(input), pos_(input.mouse_pos) {
        if (withhold) input.mouse_pos = kPointerAway;
    }
    ~PointerWithheld() { input_.mouse_pos = pos_; }
    PointerWithheld(const PointerWithheld&) = delete;
    PointerWithheld& operator=(const PointerWithheld&) = delete;

  private:
    InputState& input_;
    Vec2 pos_;
};

struct InputEvent {
    enum class Type : std::uint8_t { CursorPos, MouseButton, Scroll, Key, Char, Drop };

    Type type = Type::CursorPos;
    // Button (MouseButton), key code (Key) or code point (Char).
    std::int32_t code = 0;
    // Key: a KeyAction value; MouseButton: 1 down, 0 up.
    std::int32_t action = 0;
    std::uint8_t modifiers = 0;  // Shift 1, Control 2, Alt 4
    Vec2 value;                  // CursorPos: the position; Scroll: the offsets
    std::uint64_t time_ns = 0;   // steady clock; 0 = use the frame's time
    std::string path;            // Drop only

    static InputEvent cursor(Vec2 pos, std::uint64_t time_ns = 0);
    static InputEvent button(int button, bool down, std::uint8_t mods = 0,
                             std::uint64_t time_ns = 0);
    static InputEvent wheel(float dx, float dy);
    static InputEvent key(int key, KeyAction action, std::uint8_t mods = 0,
                          std::uint64_t time_ns = 0);
    static InputEvent character(std::uint32_t code_point);
    static InputEvent drop(std::string path);
};

// Input events in arrival order, handed to the input state a frame at a time. A frame takes
// events in order until one would hide an earlier one from the widgets: a second press (or a
// press after a release) of the same button or key, a modifier key changing after a non-modifier
// key went down or up (so Ctrl+S typed between two frames is still seen with Ctrl held), or the
// pointer moving after a button changed (so a click is seen where it happened). That event and
// everything after it wait for the next frame. A press and a release of one button or key still
// share a frame. Clicks are counted with each event's own time.
// Not thread-safe: the window callbacks and the frame run on the GUI thread.
class InputQueue {
  public:
    void push(InputEvent event);
    // Applies this frame's share of the events to the input state; returns how many it applied.
    std::size_t apply_frame(InputState& input);
    bool empty() const { return head_ == events_.size(); }
    std::size_t size() const { return events_.size() - head_; }
    void clear();

  private:
    std::vector<InputEvent> events_;
    std::size_t head_ = 0;  // first event not yet applied
};

}  // namespace zentra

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

}  // namespace zentra

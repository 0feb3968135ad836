#include "zentra/core/input.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <utility>

namespace zentra {

void InputState::set_mouse_button(std::uint8_t b, bool down) {
    if (b >= kMouseButtons) return;
    if (down) {
        if (!mouse_down[b]) mouse_pressed[b] = true;
        mouse_down[b] = true;
        return;
    }
    if (!mouse_down[b]) return;  // a release without a press sets nothing

    mouse_released[b] = true;
    mouse_clicked[b] = true;
    const float dx = mouse_pos.x - last_release_pos[b].x;
    const float dy = mouse_pos.y - last_release_pos[b].y;
    // The time test is written so that a clock that went backwards never counts.
    const bool quick =
        now >= last_release_time[b] && now - last_release_time[b] < kMultiClickTimeNs;
    if (quick && std::sqrt(dx * dx + dy * dy) < kMultiClickDistance) {
        click_count[b] += 1;
        if (click_count[b] == 2) {
            mouse_double_clicked[b] = true;
        } else if (click_count[b] >= 3) {
            mouse_triple_clicked[b] = true;
            click_count[b] = 0;
        }
    } else {
        click_count[b] = 1;
    }
    last_release_time[b] = now;
    last_release_pos[b] = mouse_pos;
    mouse_down[b] = false;
}

bool InputState::key_pressed(std::uint16_t key) const {
    return key < kKeyCount && (key_pressed_flags[key] || key_repeated[key]);
}

void InputState::on_cursor_pos(Vec2 pos) {
    mouse_delta = pos - mouse_pos;
    mouse_pos = pos;
}

void InputState::on_mouse_button(int button, bool down) {
    if (button < 0 || button > 2) return;
    set_mouse_button(static_cast<std::uint8_t>(button), down);
}

void InputState::on_scroll(float dx, float dy) {
    scroll.x += dx;
    scroll.y += dy;
}

bool InputState::is_recorded_key(int key) {
    return (key >= 32 && key <= 96) || (key >= 256 && key <= 284) || (key >= 290 && key <= 314) ||
           (key >= 320 && key <= 336) || (key >= 340 && key <= 347);
}

void InputState::on_key(int key, KeyAction action, int mods) {
    modifiers = static_cast<std::uint8_t>(mods & (kModShift | kModControl | kModAlt));
    if (!is_recorded_key(key)) return;
    switch (action) {
        case KeyAction::Press:
        case KeyAction::Repeat:
            if (!key_down[key]) key_pressed_flags[key] = true;
            if (action == KeyAction::Repeat) key_repeated[key] = true;
            key_down[key] = true;
            break;
        case KeyAction::Release:
            if (key_down[key]) key_released[key] = true;
            key_down[key] = false;
            break;
    }
    // A modifier key's own event carries the state from before it (X11 reports Shift still
    // held on the release of Shift): its bit follows whether either of its keys is down now,
    // or a released Shift kept snapping off and a later plain click read as a Shift-click.
    const auto follow = [&](int left, int right, std::uint8_t bit) {
        if (key != left && key != right) return;
        if (key_down[left] || key_down[right])
            modifiers = static_cast<std::uint8_t>(modifiers | bit);
        else
            modifiers = static_cast<std::uint8_t>(modifiers & ~bit);
    };
    follow(kKeyLeftShift, kKeyRightShift, kModShift);
    follow(kKeyLeftControl, kKeyRightControl, kModControl);
    follow(kKeyLeftAlt, kKeyRightAlt, kModAlt);
}

void InputState::on_char(std::uint32_t code_point) { typed.push_back(code_point); }

void InputState::on_drop(std::string path) { dropped_paths.push_back(std::move(path)); }

void InputState::end_frame() {
    mouse_delta = {};
    scroll = {};
    std::fill(std::begin(mouse_pressed), std::end(mouse_pressed), false);
    std::fill(std::begin(mouse_released), std::end(mouse_released), false);
    std::fill(std::begin(mouse_clicked), std::end(mouse_clicked), false);
    std::fill(std::begin(mouse_double_clicked), std::end(mouse_double_clicked), false);
    std::fill(std::begin(mouse_triple_clicked), std::end(mouse_triple_clicked), false);
    std::fill(std::begin(key_pressed_flags), std::end(key_pressed_flags), false);
    std::fill(std::begin(key_released), std::end(key_released), false);
    std::fill(std::begin(key_repeated), std::end(key_repeated), false);
    typed.clear();
    dropped_paths.clear();
}

InputEvent InputEvent::cursor(Vec2 pos, std::uint64_t time_ns) {
    InputEvent e;
    e.type = Type::CursorPos;
    e.value = pos;
    e.time_ns = time_ns;
    return e;
}

InputEvent InputEvent::button(int button, bool down, std::uint8_t mods, std::uint64_t time_ns) {
    InputEvent e;
    e.type = Type::MouseButton;
    e.code = button;
    e.action = down ? 1 : 0;
    e.modifiers = mods;
    e.time_ns = time_ns;
    return e;
}

InputEvent InputEvent::wheel(float dx, float dy) {
    InputEvent e;
    e.type = Type::Scroll;
    e.value = Vec2(dx, dy);
    return e;
}

InputEvent InputEvent::key(int key, KeyAction action, std::uint8_t mods, std::uint64_t time_ns) {
    InputEvent e;
    e.type = Type::Key;
    e.code = key;
    e.action = static_cast<std::int32_t>(action);
    e.modifiers = mods;
    e.time_ns = time_ns;
    return e;
}

InputEvent InputEvent::character(std::uint32_t code_point) {
    InputEvent e;
    e.type = Type::Char;
    e.code = static_cast<std::int32_t>(code_point);
    return e;
}

InputEvent InputEvent::drop(std::string path) {
    InputEvent e;
    e.type = Type::Drop;
    e.path = std::move(path);
    return e;
}

void InputQueue::push(InputEvent event) {
    // Reuse the storage of events already applied instead of growing without bound.
    if (head_ > 0 && head_ == events_.size()) {
        events_.clear();
        head_ = 0;
    }
    events_.push_back(std::move(event));
}

void InputQueue::clear() {
    events_.clear();
    head_ = 0;
}

namespace {

bool is_modifier_key(int key) { return key >= 340 && key <= 347; }

// What one frame has already shown, to find the first event that would merge with it.
struct FrameEdges {
    bool button_pressed[InputState::kMouseButtons] = {};
    bool button_released[InputState::kMouseButtons] = {};
    bool any_button = false;
    bool key_changed[InputState::kKeyCount] = {};
    bool plain_key_changed = false;

    bool conflicts(const InputEvent& e) const {
        switch (e.type) {
            case InputEvent::Type::CursorPos:
                return any_button;
            case InputEvent::Type::MouseButton: {
                if (e.code < 0 || e.code >= InputState::kMouseButtons) return false;
                // A key may change what lies under the pointer (Enter closes a dialog, a
                // shortcut switches screens): a press after it waits for the frame that shows
                // the change, or it lands on what was there before.
                if (e.action != 0 && plain_key_changed) return true;
                const auto b = static_cast<std::size_t>(e.code);
                return e.action != 0 ? (button_pressed[b] || button_released[b])
                                     : button_released[b];
            }
            case InputEvent::Type::Key: {
                if (!InputState::is_recorded_key(e.code)) return false;
                if (is_modifier_key(e.code) && plain_key_changed) return true;
                // A field applies a frame's typed text before its editing keys, and those in
                // an order of its own: Backspace, an arrow, Home or Tab after text or another
                // such key in the same frame waits for the next one, or "ab", Backspace, "c"
                // would come out "ab".
                if ((typed || editing_pressed) && is_editing_press(e)) return true;
                const auto k = static_cast<std::size_t>(e.code);
                // A release may follow the press of the same frame; nothing else may.
                if (e.action == static_cast<std::int32_t>(KeyAction::Release))
                    return key_changed[k] && !pressed_only[k];
                return key_changed[k];
            }
            case InputEvent::Type::Char:
                return editing_pressed;
            default:
                return false;
        }
    }

    // A press (or repeat) of a key that edits or moves instead of typing a character (the
    // keypad's digits and signs type, its Enter does not).
    static bool is_editing_press(const InputEvent& e) {
        const bool keypad_typing = e.code >= 320 && e.code <= 336 && e.code != 335;
        return e.code >= 256 && !is_modifier_key(e.code) && !keypad_typing &&
               e.action != static_cast<std::int32_t>(KeyAction::Release);
    }

    void note(const InputEvent& e) {
        if (e.type == InputEvent::Type::MouseButton && e.code >= 0 &&
            e.code < InputState::kMouseButtons) {
            const auto b = static_cast<std::size_t>(e.code);
            (e.action != 0 ? button_pressed : button_released)[b] = true;
            any_button = true;
        } else if (e.type == InputEvent::Type::Key && InputState::is_recorded_key(e.code)) {
            const auto k = static_cast<std::size_t>(e.code);
            pressed_only[k] =
                !key_changed[k] && e.action != static_cast<std::int32_t>(KeyAction::Release);
            key_changed[k] = true;
            if (!is_modifier_key(e.code)) plain_key_changed = true;
            if (is_editing_press(e)) editing_pressed = true;
        } else if (e.type == InputEvent::Type::Char) {
            typed = true;
        }
    }

    bool pressed_only[InputState::kKeyCount] = {};
    bool typed = false;            // a character was typed this frame
    bool editing_pressed = false;  // an editing key went down this frame
};

}  // namespace

std::size_t InputQueue::apply_frame(InputState& input) {
    FrameEdges edges;
    const std::uint64_t frame_now = input.now;
    std::size_t applied = 0;
    while (head_ < events_.size()) {
        InputEvent& e = events_[head_];
        if (applied > 0 && edges.conflicts(e)) break;
        switch (e.type) {
            case InputEvent::Type::CursorPos:
                input.on_cursor_pos(e.value);
                break;
            case InputEvent::Type::MouseButton:
                // Multi-click intervals are measured between the events themselves, not
                // between the frames that happen to show them.
                if (e.time_ns != 0) input.now = e.time_ns;
                input.on_mouse_button(e.code, e.action != 0);
                input.now = frame_now;
                break;
            case InputEvent::Type::Scroll:
                input.on_scroll(e.value.x, e.value.y);
                break;
            case InputEvent::Type::Key:
                input.on_key(e.code, static_cast<KeyAction>(e.action), e.modifiers);
                break;
            case InputEvent::Type::Char:
                input.on_char(static_cast<std::uint32_t>(e.code));
                break;
            case InputEvent::Type::Drop:
                input.on_drop(std::move(e.path));
                break;
        }
        edges.note(e);
        ++head_;
        ++applied;
    }
    if (head_ == events_.size()) {
        events_.clear();
        head_ = 0;
    } else if (head_ >= 64 && head_ * 2 >= events_.size()) {
        events_.erase(events_.begin(), events_.begin() + static_cast<std::ptrdiff_t>(head_));
        head_ = 0;
    }
    return applied;
}

}  // namespace zentra

#include "zentra/core/input.hpp"

#include <algorithm>
#include <cmath>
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

}  // namespace zentra

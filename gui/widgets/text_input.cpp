/*
 * Implements a single-line text field and the UTF-8 stepping it is built on. TextInput reserves a
 * rectangle, registers it for focus and turns the frame's input into TextInputEvents; TextInputBox
 * then does the work. It loads caret and selection from the widget state into an Edit, applies
 * pointer, clipboard, undo, typing and key events in that order, stores the result back and draws.
 * Positions are byte offsets into the text, and the stored ones are moved down to a character
 * boundary on loading, because the caller owns the string and may have changed it since.
 */
#include "zentra/widgets/text_input.hpp"

#include <algorithm>
#include <cmath>

#include "zentra/widgets/frame.hpp"

namespace zentra {

namespace {

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Length of the character at offset, at least 1 before the end.
std::size_t step(std::string_view text, std::size_t offset) {
    // An invalid byte has length 0 and is stepped over as a character of its own. Without the
    // minimum of 1 the loops built on this would never get past it.
    return std::max<std::size_t>(1, utf8_char_length(text, offset));
}

}  // namespace

// Decodes the character at offset and returns its length in bytes, or 0 if there is no valid one:
// at the end of the text, on a stray continuation byte, or for a sequence that is cut short,
// longer than needed, a surrogate or above U+10FFFF.
std::size_t utf8_char_length(std::string_view text, std::size_t offset) {
    if (offset >= text.size()) return 0;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[offset + i]); };
    const unsigned char b0 = byte(0);
    std::size_t n = 0;
    std::uint32_t cp = 0;
    if (b0 < 0x80) return 1;
    if (b0 < 0xC0) return 0;
    if (b0 < 0xE0) {
        n = 2;
        cp = b0 & 0x1F;
    } else if (b0 < 0xF0) {
        n = 3;
        cp = b0 & 0x0F;
    } else if (b0 < 0xF8) {
        n = 4;
        cp = b0 & 0x07;
    } else {
        return 0;
    }
    // This has to come before the loop, which reads n - 1 bytes further on. offset is below size
    // here, so the subtraction cannot wrap.
    if (text.size() - offset < n) return 0;
    for (std::size_t i = 1; i < n; ++i) {
        if (!is_continuation(byte(i))) return 0;
        // Each continuation byte adds six bits. E2 82 AC starts with 0x02, becomes 0x82 and ends
        // as 0x20AC.
        cp = (cp << 6) | (byte(i) & 0x3F);
    }
    // The value has to need the length it was written with: C0 80 decodes to 0 in two bytes and is
    // refused, as is ED A0 80, which is the surrogate U+D800.
    if (n == 2 && cp <= 0x7F) return 0;
    if (n == 3 && (cp <= 0x7FF || (cp >= 0xD800 && cp <= 0xDFFF))) return 0;
    if (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) return 0;
    return n;
}

// Counts the characters that start before offset, so an offset inside a character counts that one
// too: in "aéb", offset 2 gives 2.
std::size_t utf8_char_index(std::string_view text, std::size_t offset) {
    std::size_t count = 0;
    for (std::size_t p = 0; p < offset && p < text.size(); p += step(text, p)) ++count;
    return count;
}

std::size_t utf8_byte_offset(std::string_view text, std::size_t count) {
    std::size_t p = 0;
    for (std::size_t i = 0; i < count && p < text.size(); ++i) p += step(text, p);
    return std::min(p, text.size());
}

// Gives an empty string for values from 0x110000 up. Surrogates are not refused here; the typing
// loop in TextInputBox filters them out before it calls this.
std::string utf8_encode(std::uint32_t cp) {
    std::string out;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x110000) {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
    return out;
}

// offset is expected to be on a boundary; from inside a character this moves one byte only.
std::size_t utf8_next_boundary(std::string_view text, std::size_t offset) {
    if (offset >= text.size()) return text.size();
    return std::min(text.size(), offset + step(text, offset));
}

std::size_t utf8_prev_boundary(std::string_view text, std::size_t offset) {
    if (offset <= 1 || text.empty()) return 0;
    std::size_t p = std::min(offset, text.size()) - 1;
    // Step back over continuation bytes only as far as they belong to one valid sequence, so a
    // stray continuation byte stays a character of its own.
    for (std::size_t back = 1; back <= 3 && p >= back; ++back) {
        if (!is_continuation(static_cast<unsigned char>(text[p - back + 1]))) break;
        // A candidate start counts only if its sequence ends exactly at the old offset. In "a€"
        // from offset 4, p is 3: offset 2 holds no valid start, offset 1 has length 3 = back + 1,
        // so 1 is returned.
        if (utf8_char_length(text, p - back) == back + 1) return p - back;
    }
    return p;
}

// Any byte from 0x80 up counts as part of a word, so accented letters do not split words, and
// neither does punctuation outside ASCII.
bool is_word_char(std::string_view text, std::size_t offset) {
    if (offset >= text.size()) return false;
    const unsigned char c = static_cast<unsigned char>(text[offset]);
    return c >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           (c >= '0' && c <= '9') || c == '_';
}

// Skips the rest of the current word and then the gap, stopping at the start of the next word: in
// "foo  bar", 1 goes to 5.
std::size_t next_word_boundary(std::string_view text, std::size_t offset) {
    if (offset >= text.size()) return text.size();
    std::size_t p = offset;
    while (p < text.size() && is_word_char(text, p)) p = utf8_next_boundary(text, p);
    while (p < text.size() && !is_word_char(text, p)) p = utf8_next_boundary(text, p);
    return p;
}

// Skips the gap to the left and then the word before it, stopping at that word's start: in "foo
// bar", 8 goes to 5 and 5 goes to 0.
std::size_t prev_word_boundary(std::string_view text, std::size_t offset) {
    if (offset <= 1 || text.empty()) return 0;
    std::size_t p = utf8_prev_boundary(text, std::min(offset, text.size()));
    while (p > 0 && !is_word_char(text, p)) p = utf8_prev_boundary(text, p);
    while (p > 0 && is_word_char(text, utf8_prev_boundary(text, p)))
        p = utf8_prev_boundary(text, p);
    return p;
}

// Walks from the start so that the boundaries are the same ones the forward steps produce, invalid
// bytes included. In "aéb", offset 2 lies inside the second character and gives 1.
std::size_t utf8_floor_boundary(std::string_view text, std::size_t offset) {
    if (offset >= text.size()) return text.size();
    std::size_t p = 0;
    while (p < text.size()) {
        const std::size_t next = p + step(text, p);
        if (next > offset) break;
        p = next;
    }
    return p;
}

// Returns valid UTF-8 without control characters. Line breaks and tabs become spaces, so words on
// separate lines stay apart: "a\r\nb\tc" becomes "a b c".
std::string clean_single_line_paste(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t p = 0;
    while (p < text.size()) {
        const std::size_t n = utf8_char_length(text, p);
        if (n == 0) {  // not valid UTF-8: dropped, never shown as something else
            ++p;
            continue;
        }
        const unsigned char c = static_cast<unsigned char>(text[p]);
        if (n == 1 && (c < 0x20 || c == 0x7F)) {
            // A CR LF pair is one line break.
            if (c == '\r' && p + 1 < text.size() && text[p + 1] == '\n') ++p;
            // c still holds the CR when a pair was found, so the pair gives one space, and the
            // increment below steps over its LF.
            if (c == '\n' || c == '\r' || c == '\t') out.push_back(' ');
            ++p;
            continue;
        }
        // C1 control characters (U+0080..U+009F) are dropped too.
        if (n == 2 && c == 0xC2 && static_cast<unsigned char>(text[p + 1]) < 0xA0) {
            p += 2;
            continue;
        }
        out.append(text.substr(p, n));
        p += n;
    }
    return out;
}

TextInputEvents TextInputEvents::from_input(const InputState& in) {
    TextInputEvents e;
    e.pointer = in.mouse_pos;
    e.click = in.mouse_clicked[0];
    e.double_click = in.mouse_double_clicked[0];
    e.triple_click = in.mouse_triple_clicked[0];
    e.pressed = in.mouse_pressed[0];
    e.button_down = in.mouse_down[0];
    e.typed = in.typed;
    const bool ctrl = in.ctrl_down();
    const bool shift = in.shift_down();
    const auto pressed = [&](std::uint16_t k) { return in.key_pressed_flags[k]; };
    e.backspace = in.key_pressed(kKeyBackspace);
    e.del = in.key_pressed(kKeyDelete);
    e.left = in.key_pressed(kKeyLeft);
    e.right = in.key_pressed(kKeyRight);
    e.home = pressed(kKeyHome);
    e.end = pressed(kKeyEnd);
    e.select_all = ctrl && pressed(kKeyA);
    e.copy = ctrl && pressed(kKeyC);
    e.cut = ctrl && pressed(kKeyX);
    e.paste = ctrl && pressed(kKeyV);
    // Undo excludes shift because Ctrl+Shift+Z is redo; otherwise one key press would set both.
    e.undo = ctrl && !shift && pressed(kKeyZ);
    e.redo = ctrl && (pressed(kKeyY) || (shift && pressed(kKeyZ)));
    e.ctrl = ctrl;
    e.shift = shift;
    e.enter = pressed(kKeyEnter);
    return e;
}

namespace {

constexpr std::size_t kUndoDepth = 32;
// Hit testing, scrolling and drawing all have to measure with this same size, or the caret would
// not line up with the text.
constexpr float kTextSize = 14.0f;
// The caret is on and off for this long in turn, until the field has not been used for
// kCaretBlinkNs.
constexpr std::uint64_t kCaretPhaseNs = 500'000'000;
constexpr std::uint64_t kCaretBlinkNs = 10'000'000'000;

// The edit state of one call, loaded from and stored back to the widget state.
struct Edit {
    std::string& text;
    WidgetState& st;
    // anchor is where the selection began and end the side that moves, so end may be the smaller
    // one. Equal values mean no selection, and then only caret counts: a plain arrow key moves
    // caret alone and leaves the other two behind.
    std::size_t caret, anchor, end;

    bool has_selection() const { return anchor != end; }
    std::size_t sel_start() const { return std::min(anchor, end); }
    std::size_t sel_stop() const { return std::max(anchor, end); }
    void collapse(std::size_t p) { caret = anchor = end = p; }

    // Has to be called before the text is changed, as it stores the current state. Texts and
    // carets are parallel lists and must grow and shrink together. A new edit clears the redo
    // lists, since their texts no longer follow from the current one.
    void snapshot() {
        if (st.undo_texts.size() >= kUndoDepth) {
            st.undo_texts.erase(st.undo_texts.begin());
            st.undo_carets.erase(st.undo_carets.begin());
        }
        st.undo_texts.push_back(text);
        st.undo_carets.push_back(caret);
        st.redo_texts.clear();
        st.redo_carets.clear();
    }
    void erase_selection() {
        const std::size_t a = sel_start();
        text.erase(a, sel_stop() - a);
        collapse(a);
    }
    // Characters that may still be added, counting those of the selection it replaces.
    std::size_t room(std::size_t max_length) const {
        if (max_length == 0) return SIZE_MAX;
        // Counted in characters, not bytes. With a max of 10, 9 characters present and 3 of them
        // selected, the room is 1 + 3 = 4. A text already over the limit has 0 left instead of
        // wrapping around.
        const std::size_t have = utf8_length(text);
        const std::size_t left = have >= max_length ? 0 : max_length - have;
        return left + (has_selection()
                           ? utf8_char_index(text, sel_stop()) - utf8_char_index(text, sel_start())
                           : 0);
    }
};

// A masked text shows one '*' byte per character, so the character index is the offset in the
// display string: in "aéb", offset 3 becomes 2.
std::size_t display_index(std::string_view text, std::size_t offset, bool masked) {
    return masked ? utf8_char_index(text, offset) : offset;
}

// The character boundary nearest to x (relative to the text's left edge), earlier on a tie.
std::size_t hit_test(Context& ctx, std::string_view text, std::string_view display, bool masked,
                     float x) {
    if (x <= 0.0f) return 0;
    std::size_t best = 0;
    float best_d = x;
    for (std::size_t b = 0; b < text.size();) {
        b = utf8_next_boundary(text, b);
        const std::size_t di = display_index(text, b, masked);
        const float w = ctx.text_cache().measure_uncached(display.substr(0, di), kTextSize);
        const float d = std::abs(w - x);
        // The strict comparison keeps the earlier boundary on a tie: with widths 8 and 16 and x =
        // 12, both are 4 away and the first stays.
        if (d < best_d) {
            best_d = d;
            best = b;
        }
        if (w > x) break;  // widths only grow from here
    }
    return best;
}

}  // namespace

// Runs the field inside a rectangle the caller has already placed; reserving space and registering
// for focus are left to the caller, as TextInput shows. With a null text_ptr the edits go to a
// local string and are gone on return.
WidgetResult TextInputBox(Context& ctx, const WidgetId& id, std::string* text_ptr, const Rect& rect,
                          const TextInputEvents& ev, bool draw_focus_ring,
                          const TextInputOptions& opt) {
    WidgetFrame f(ctx, id);
    const WidgetId& wid = f.id();
    std::string scratch;
    std::string& text = text_ptr != nullptr ? *text_ptr : scratch;
    const float s = f.scale();
    const float inset = 5.0f * s;
    const bool masked = opt.password && !text.empty();
    const auto display_of = [&](std::string& out) {
        if (opt.password && !text.empty())
            out.assign(utf8_length(text), '*');
        else
            out = text;
    };
    std::string display;
    display_of(display);

    const bool hovered = rect.contains(ev.pointer) && !f.layout_disabled();
    const bool click_inside = hovered && ev.click;

    WidgetState& st = f.state();
    // Undo steps back through this field's own edits of the text it shows; once the caller has
    // replaced that text they would bring back text it no longer holds.
    if ((!st.undo_texts.empty() || !st.redo_texts.empty()) && text != st.history_text) {
        st.undo_texts.clear();
        st.undo_carets.clear();
        st.redo_texts.clear();
        st.redo_carets.clear();
    }
    Edit e{text, st, utf8_floor_boundary(text, st.caret),
           utf8_floor_boundary(text, st.selection_anchor),
           utf8_floor_boundary(text, st.selection_end)};
    bool focused = ctx.is_focused(wid);
    const std::size_t caret_before = e.caret;
    // The pointer is read against the text as it was drawn last frame, scrolled or not.
    const float text_x = ev.pointer.x - (rect.min_x + inset) + (focused ? st.text_scroll : 0.0f);
    // Reads text and display when it is called. The uses are all above the editing code, while
    // both still match what was drawn last.
    const auto hit = [&] { return hit_test(ctx, text, display, masked, text_x); };

    // Pointer: a press starts a possible drag selection, the release places the caret.
    if (hovered && ev.pressed) {
        st.text_dragging = true;
        st.text_drag_anchor = hit();
    }
    if (click_inside) {
        ctx.set_focus(wid);
        focused = true;
        const std::size_t p = hit();
        // A release on another character than the press ends a drag and selects between the two.
        // Otherwise it is a plain click that drops the selection, except that shift with an
        // existing selection keeps the anchor and moves only the end.
        if (st.text_dragging && !ev.shift && st.text_drag_anchor != p) {
            e.anchor =
                utf8_floor_boundary(text, st.text_drag_anchor);  // a drag keeps its selection
        } else if (!(ev.shift && e.has_selection())) {
            e.anchor = p;
        }
        e.caret = e.end = p;
    } else if (focused && hovered && ev.button_down && st.text_dragging && !ev.click) {
        e.anchor = utf8_floor_boundary(text, st.text_drag_anchor);
        e.caret = e.end = hit();
    }
    // Cleared only after the click branch, which still needs the flag in the frame of the release.
    if (!ev.button_down) st.text_dragging = false;
    if (hovered && ev.double_click) {
        ctx.set_focus(wid);
        focused = true;
        // Selects the word that the hit position touches or follows, otherwise the next one to the
        // right. In "foo bar", position 5 selects 4 to 7 and position 3 selects 0 to 3.
        std::size_t p = hit();
        if (p > 0 && is_word_char(text, utf8_prev_boundary(text, p))) {
            while (p > 0 && is_word_char(text, utf8_prev_boundary(text, p)))
                p = utf8_prev_boundary(text, p);
        } else {
            while (p < text.size() && !is_word_char(text, p)) p = utf8_next_boundary(text, p);
        }
        std::size_t q = p;
        while (q < text.size() && is_word_char(text, q)) q = utf8_next_boundary(text, q);
        e.anchor = p;
        e.caret = e.end = q;
    }
    if (hovered && ev.triple_click) {
        ctx.set_focus(wid);
        focused = true;
        e.anchor = 0;
        e.caret = e.end = text.size();
    }

    bool changed = false;
    bool enter = false;
    const bool edit = !opt.read_only;
    if (focused) {
        // The arrows move the caret; left to focus navigation they would also move the focus to
        // a neighbouring widget, and what is typed next would be lost.
        ctx.capture_arrow_keys();
        // Reached by Tab, the whole text is selected too, so that typing replaces it instead of
        // joining it at wherever the caret was left.
        if (ctx.take_navigated_focus(wid) || ev.select_all) {
            e.anchor = 0;
            e.caret = e.end = text.size();
        }
        // Without a selection the clipboard keeps its contents, and a password field puts nothing
        // there, by copy or by cut.
        if (ev.copy && e.has_selection() && ctx.has_clipboard() && !opt.password)
            ctx.input().set_clipboard(text.substr(e.sel_start(), e.sel_stop() - e.sel_start()));
        if (edit && ev.cut && e.has_selection() && ctx.has_clipboard() && !opt.password) {
            e.snapshot();
            ctx.input().set_clipboard(text.substr(e.sel_start(), e.sel_stop() - e.sel_start()));
            e.erase_selection();
            changed = true;
        }
        if (edit && ev.paste && ctx.has_clipboard()) {
            std::string clip = clean_single_line_paste(ctx.input().get_clipboard());
            if (!clip.empty() && opt.max_length > 0) {
                const std::size_t room = e.room(opt.max_length);
                // room is in characters and is turned into a byte offset, so the cut cannot split
                // a character: "aébc" with room for 2 keeps 3 bytes.
                clip.resize(utf8_byte_offset(clip, room));
            }
            if (!clip.empty()) {
                e.snapshot();
                if (e.has_selection()) e.erase_selection();
                text.insert(e.caret, clip);
                e.collapse(e.caret + clip.size());
                changed = true;
            }
        }
        if (edit && ev.undo && !st.undo_texts.empty()) {
            // Pushes to the redo lists directly, because snapshot() would clear them and leave
            // nothing to redo.
            st.redo_texts.push_back(text);
            st.redo_carets.push_back(e.caret);
            text = std::move(st.undo_texts.back());
            const std::size_t c = st.undo_carets.back();
            st.undo_texts.pop_back();
            st.undo_carets.pop_back();
            e.collapse(utf8_floor_boundary(text, c));
            changed = true;
        }
        if (edit && ev.redo && !st.redo_texts.empty()) {
            // No trimming is needed: each redo returns an entry that an undo took away, so the two
            // histories together never exceed kUndoDepth.
            st.undo_texts.push_back(text);
            st.undo_carets.push_back(e.caret);
            text = std::move(st.redo_texts.back());
            const std::size_t c = st.redo_carets.back();
            st.redo_texts.pop_back();
            st.redo_carets.pop_back();
            e.collapse(utf8_floor_boundary(text, c));
            changed = true;
        }
        // Every code point typed this frame, in order; each one needs room of its own.
        for (const std::uint32_t cp : ev.typed) {
            if (!edit) break;
            // Control characters and surrogates would put text in the field that it cannot show.
            if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0) ||
                (cp >= 0xD800 && cp <= 0xDFFF))
                continue;
            const std::string enc = utf8_encode(cp);
            // enc is empty for values beyond Unicode. A selection counts as room, so typing over
            // one works in a full field. Every accepted code point takes its own snapshot and is
            // undone by itself.
            if (enc.empty() || e.room(opt.max_length) < 1) continue;
            e.snapshot();
            if (e.has_selection()) e.erase_selection();
            text.insert(e.caret, enc);
            e.collapse(e.caret + enc.size());
            changed = true;
        }
        // A selection is deleted as a whole, with or without ctrl. At the start of the text
        // nothing happens, so no empty undo step is stored.
        if (edit && ev.backspace) {
            if (e.has_selection()) {
                e.snapshot();
                e.erase_selection();
                changed = true;
            } else if (e.caret > 0) {
                e.snapshot();
                const std::size_t p =
                    ev.ctrl ? prev_word_boundary(text, e.caret) : utf8_prev_boundary(text, e.caret);
                text.erase(p, e.caret - p);
                e.collapse(p);
                changed = true;
            }
        }
        if (edit && ev.del) {
            if (e.has_selection()) {
                e.snapshot();
                e.erase_selection();
                changed = true;
            } else if (e.caret < text.size()) {
                e.snapshot();
                const std::size_t n =
                    ev.ctrl ? next_word_boundary(text, e.caret) : utf8_next_boundary(text, e.caret);
                text.erase(e.caret, n - e.caret);
                // The caret does not move, but anchor and end may be left over from a plain arrow
                // move and could lie past the shortened text.
                e.collapse(e.caret);
                changed = true;
            }
        }
        if (ev.left) {
            const auto back = [&](std::size_t p) {
                return ev.ctrl ? prev_word_boundary(text, p) : utf8_prev_boundary(text, p);
            };
            if (ev.shift) {
                // A new selection starts at the caret; anchor and end may still hold an older
                // position.
                if (!e.has_selection()) e.anchor = e.end = e.caret;
                if (e.caret > 0) e.caret = e.end = back(e.caret);
            } else if (e.has_selection()) {
                // The first press only drops the selection and puts the caret at its left edge;
                // the right arrow uses the right edge.
                e.collapse(e.sel_start());
            } else if (e.caret > 0) {
                e.caret = back(e.caret);
            }
        }
        if (ev.right) {
            const auto fwd = [&](std::size_t p) {
                return ev.ctrl ? next_word_boundary(text, p) : utf8_next_boundary(text, p);
            };
            if (ev.shift) {
                if (!e.has_selection()) e.anchor = e.end = e.caret;
                if (e.caret < text.size()) e.caret = e.end = fwd(e.caret);
            } else if (e.has_selection()) {
                e.collapse(e.sel_stop());
            } else if (e.caret < text.size()) {
                e.caret = fwd(e.caret);
            }
        }
        if (ev.home) {
            if (ev.shift) {
                if (!e.has_selection()) e.anchor = e.caret;
                e.end = e.caret = 0;
            } else {
                e.collapse(0);
            }
        }
        if (ev.end) {
            if (ev.shift) {
                if (!e.has_selection()) e.anchor = e.caret;
                e.end = e.caret = text.size();
            } else {
                e.collapse(text.size());
            }
        }
        // Enter gives up the focus. The rest of this call already treats the field as unfocused,
        // so it is drawn without a caret and from the start of its text.
        if (ev.enter) {
            enter = true;
            ctx.set_focus(kNoId);
            focused = false;
        }
    }

    if (hovered) ctx.set_hot(wid);
    if (click_inside)
        ctx.set_active(wid);
    else if (ctx.is_active(wid) && !ev.button_down)
        ctx.clear_active();

    WidgetState& out = f.state();  // the lookup above may have been invalidated
    out.caret = e.caret;
    out.selection_anchor = e.anchor;
    out.selection_end = e.end;
    // The next call compares the text with this copy to tell whether the caller has replaced it,
    // so it has to be taken after all edits.
    if (!out.undo_texts.empty() || !out.redo_texts.empty())
        out.history_text = text;
    else
        out.history_text.clear();

    if (changed) display_of(display);
    f.record_interaction(
        static_cast<std::uint8_t>((click_inside ? 1 : 0) | (hovered ? 2 : 0) | (focused ? 4 : 0)));
    f.fold(text.data(), text.size());
    const std::uint64_t positions[3] = {e.caret, e.anchor, e.end};
    f.fold(positions, sizeof positions);
    const std::uint8_t focus_byte = focused ? 1 : 0;
    f.fold_value(focus_byte);
    ctx.hasher().dirty = true;

    const std::string_view label = !opt.placeholder.empty() ? opt.placeholder : wid.label;
    // Gets the display string, so a password appears here as stars too.
    ctx.set_accessibility(wid, AccessibilityInfo::textbox(label, display));

    // Drawing.
    const Theme& th = f.theme();
    const ThemeColors& c = th.colors;
    paint::DrawList& dl = f.draw();
    const float radius = 2.0f * s;
    Color bg = focused ? c.button_bg : c.input_bg;
    if (opt.read_only) {
        bg = Color(bg.r * 0.85f, bg.g * 0.85f, bg.b * 0.85f, bg.a);
    } else if (hovered && !focused) {
        bg = Color(bg.r + 0.05f, bg.g + 0.05f, bg.b + 0.05f, bg.a);
    }
    dl.add_rect_filled(rect, bg, radius);
    dl.add_rect_outline(rect, focused ? c.focus_ring : c.border, focused ? 1.5f : 1.0f, radius);
    if (draw_focus_ring) ctx.draw_focus_ring(wid, rect, radius, 0.0f);
    const auto width_to = [&](std::size_t offset) {
        const std::size_t di = std::min(display.size(), display_index(text, offset, masked));
        return ctx.text_cache().measure_uncached(std::string_view(display).substr(0, di),
                                                 kTextSize);
    };
    const float y = rect.min_y;
    const float h = rect.height();
    // A text wider than the field is scrolled so that the caret stays in sight while the field
    // is edited, and is cut at the field's edges: run on past them, it would be drawn over its
    // neighbours (in the file dialog, over the filter box and out of the panel) with the caret
    // out of sight. An unfocused field shows the start of its text.
    const float room = std::max(0.0f, rect.width() - 2.0f * inset);
    float scroll = 0.0f;
    if (focused) {
        const float caret_w = width_to(e.caret);
        // The lower bound puts the caret at the right edge, the upper one at the left, and between
        // them the old scroll stays. With room 100 and the caret at 250, a scroll of 0 becomes
        // 150; moving back to 200 leaves it at 150. The next line stops it from passing either end
        // of the text.
        scroll = std::clamp(out.text_scroll, caret_w - room, caret_w);
        scroll = std::clamp(scroll, 0.0f, std::max(0.0f, width_to(text.size()) - room));
    }
    out.text_scroll = scroll;
    const float x = rect.min_x - scroll;
    const bool clipped = scroll > 0.0f || width_to(text.size()) > room ||
                         (display.empty() && !focused &&
                          ctx.text_cache().measure(opt.placeholder, kTextSize) > room);
    if (clipped) dl.push_clip_rect(rect);
    if (focused && e.has_selection()) {
        const float x1 = x + inset + width_to(e.sel_start());
        const float x2 = x + inset + width_to(e.sel_stop());
        dl.add_rect_filled(Rect::from_xywh(x1, y + 2.0f * s, x2 - x1, h - 4.0f * s), c.accent,
                           1.0f);
    }
    const Vec2 text_pos(x + inset, y + (h - kTextSize) * 0.5f);
    if (!display.empty())
        dl.add_text(text_pos, display, c.text_primary, kTextSize);
    else if (!opt.placeholder.empty() && !focused)
        dl.add_text(text_pos, opt.placeholder, c.text_secondary, kTextSize);
    // The caret blinks by the clock, on for the first half of each second, for a while after
    // the field was last used; then it stays on. Without input the loop sleeps until it is
    // asked for a frame: while it blinks, ask for the one that turns it on or off, or it stays
    // as the last frame left it (hidden, for as long as nothing moves).
    const std::uint64_t now = ctx.now_ns();
    // 0 stands for an unfocused field, so gaining focus starts the blinking period anew, as does
    // an edit or a caret move.
    if (!focused)
        out.caret_active_ns = 0;
    else if (out.caret_active_ns == 0 || changed || e.caret != caret_before)
        out.caret_active_ns = now;
    const std::uint64_t active = out.caret_active_ns;
    const bool blinking = focused && now - active < kCaretBlinkNs;
    // Asks for the next multiple of the phase, or for the end of the blinking period if that comes
    // first: at 1.2 s the next change is at 1.2 - 0.2 + 0.5 = 1.5 s.
    if (blinking)
        ctx.frame_requests().frame_at(
            std::min(now - now % kCaretPhaseNs + kCaretPhaseNs, active + kCaretBlinkNs));
    if (focused && (!blinking || now % 1'000'000'000ull < 500'000'000ull)) {
        const float cx = x + inset + width_to(e.caret);
        dl.add_line(Vec2(cx, y + 4.0f * s), Vec2(cx, y + h - 4.0f * s), c.text_primary, 1.5f * s,
                    0.999f);
    }
    if (clipped) dl.pop_clip_rect();

    WidgetResult result;
    result.flags = static_cast<std::uint8_t>(
        (changed ? (kWidgetClicked | kWidgetChanged) : 0) | (hovered ? kWidgetHovered : 0) |
        (focused ? (4 | kWidgetFocused | kWidgetActive) : 0) | (enter ? kWidgetEnterPressed : 0));
    return result;
}

WidgetResult TextInput(Context& ctx, const WidgetId& id, std::string* text, float width,
                       bool password, std::string_view placeholder, std::size_t max_length,
                       bool read_only) {
    const float s = ctx.ui_scale().factor();
    const Rect rect = ctx.next_item_rect(width * s, 24.0f * s);
    {
        // This frame is closed by the inner block before TextInputBox opens its own for the same
        // id.
        WidgetFrame f(ctx, id);
        f.focusable(rect, true, 0);
        f.record(rect);
    }
    TextInputOptions opt;
    opt.password = password;
    opt.placeholder = placeholder;
    opt.max_length = max_length;
    opt.read_only = read_only;
    return TextInputBox(ctx, id, text, rect, TextInputEvents::from_input(ctx.input()), true, opt);
}

}  // namespace zentra

/*
 * Shows a searchable list of commands over the viewport and reports which one the user ran. While
 * the state is open, each CommandPalette call takes the keys, has Filter score, sort and cut the
 * commands against the query, then draws the panel and tests the mouse against the rows. Query,
 * selection, scroll and the filtered copies live in CommandPaletteState, so the caller must pass
 * the same state in each frame. Closing only sets open to false, and later calls return a default
 * result until Toggle opens it again.
 */
#include "zentra/widgets/command_palette.hpp"

#include <algorithm>
#include <utility>

#include "zentra/widgets/frame.hpp"
#include "zentra/widgets/text_input.hpp"

namespace zentra {
namespace {

// Case conversion and the upper-case test of the C locale: ASCII only, other bytes unchanged.
char lower_c(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool upper_c(char c) { return c >= 'A' && c <= 'Z'; }
bool word_break(char c) { return c == ' ' || c == '-' || c == '_'; }

}  // namespace

// Walks the label once and takes the first character that fits the next query character, so the
// query must occur in order but may have gaps. It doesn't go back for a better match: "sa" in
// "Save All" takes the a of Save, not the one that starts All. On failure score is left as it was
// and matched, when given, is empty.
bool fuzzy_score(std::string_view query, std::string_view label, std::int32_t* score,
                 std::vector<std::size_t>* matched) {
    if (matched != nullptr) matched->clear();
    // An empty query fits every label, even an empty one, with the same score, so the stable sort
    // in Filter keeps the commands in their given order.
    if (query.empty()) {
        *score = 1000;
        return true;
    }
    if (label.empty()) return false;
    std::int32_t d = 0;
    std::size_t q = 0;
    bool have_previous = false;
    std::size_t previous = 0;
    for (std::size_t i = 0; i < label.size() && q < query.size(); ++i) {
        if (lower_c(label[i]) != lower_c(query[q])) continue;
        // A hit adds 15, less 5 unless the label has a capital there, plus 10 at a word start and
        // 15 right after the previous hit. For "sa" in "Save All", S gives 10 + 15 = 25 and a
        // gives 15 - 5 + 15 = 25, so d is 50.
        if (have_previous && previous + 1 == i) d += 15;
        if (i == 0 || word_break(label[i - 1])) d += 10;
        if (!upper_c(label[i])) d -= 5;
        d += 15;
        if (matched != nullptr) matched->push_back(i);
        have_previous = true;
        previous = i;
        ++q;
    }
    if (q < query.size()) {
        if (matched != nullptr) matched->clear();
        return false;
    }
    // At most 0, as each query character has used up one of the label's, so shorter labels win
    // among equal hits: 50 + (2 - 8) = 44 in the example above. Subtracting as signed 64-bit
    // avoids the wrap of size_t.
    const auto length_gap =
        static_cast<std::int64_t>(query.size()) - static_cast<std::int64_t>(label.size());
    *score = static_cast<std::int32_t>(std::max<std::int64_t>(1, d + length_gap));
    return true;
}

void CommandPaletteState::Toggle() {
    if (open) {
        open = false;
        return;
    }
    open = true;
    query.clear();
    selected = 0;
    scroll = 0;
}

void CommandPaletteState::Filter(const std::vector<Command>& commands, std::int32_t max_results) {
    // The list is rebuilt every frame while the palette is open: entries are assigned over the
    // previous frame's, so the strings of the entries kept keep their storage.
    std::size_t listed = 0;
    for (const Command& command : commands) {
        if (!command.enabled) continue;
        std::int32_t score = 0;
        // Scored without positions first, so a rejected command doesn't touch the entry list; the
        // second call below fills matched for the entry kept.
        if (!fuzzy_score(query, command.label, &score, nullptr)) continue;
        if (listed == filtered.size()) filtered.emplace_back();
        Command& copy = filtered[listed++];
        copy.id = command.id;
        copy.label = command.label;
        copy.description = command.description;
        copy.shortcut = command.shortcut;
        copy.category = command.category;
        copy.enabled = command.enabled;
        copy.score = score;
        fuzzy_score(query, copy.label, &score, &copy.matched);
    }
    filtered.resize(listed);
    // Stable insertion sort by score, best first: command lists are short, and unlike
    // std::stable_sort it needs no scratch buffer.
    for (std::size_t i = 1; i < filtered.size(); ++i) {
        for (std::size_t j = i; j > 0 && filtered[j - 1].score < filtered[j].score; --j) {
            std::swap(filtered[j - 1], filtered[j]);
        }
    }
    // Cut only after sorting, so the best matches survive. A negative max_results counts as 0,
    // since cast directly it would become a huge size.
    const std::size_t keep = static_cast<std::size_t>(std::max<std::int32_t>(max_results, 0));
    if (filtered.size() > keep) filtered.erase(filtered.begin() + keep, filtered.end());
    const auto count = static_cast<std::int32_t>(filtered.size());
    // A shorter list pulls the selection to its last entry: with 3 entries left, 7 becomes 2. An
    // empty list gives 0, which Selected still turns into null.
    if (selected >= count) selected = count > 0 ? count - 1 : 0;
    if (selected < 0) selected = 0;
}

const Command* CommandPaletteState::Selected() const {
    if (filtered.empty() || selected < 0 || selected >= static_cast<std::int32_t>(filtered.size()))
        return nullptr;
    return &filtered[static_cast<std::size_t>(selected)];
}

void CommandPaletteState::MoveSelection(std::int32_t delta) {
    if (filtered.empty()) return;
    const auto last = static_cast<std::int64_t>(filtered.size()) - 1;
    // Stops at both ends instead of wrapping round. The sum is made in 64 bits, so a large delta
    // can't overflow before the clamp.
    selected = static_cast<std::int32_t>(
        std::clamp<std::int64_t>(static_cast<std::int64_t>(selected) + delta, 0, last));
}

CommandPaletteResult CommandPalette(Context& ctx, const WidgetId& id, CommandPaletteState& state,
                                    const std::vector<Command>& commands, float viewport_w,
                                    float viewport_h, const CommandPaletteOptions& options) {
    CommandPaletteResult result;
    if (!state.open) return result;
    WidgetFrame f(ctx, id);
    const InputState& in = f.input();

    // Keys first: Escape and Enter close the palette before anything is drawn.
    if (in.key_pressed(kKeyEscape)) {
        state.open = false;
        result.closed = true;
        return result;
    }
    // The arrows and Enter work on the list the last Filter left, since filtering comes further
    // down. Enter follows the arrows, so Down and Enter in one frame run the newly selected
    // command.
    if (in.key_pressed(kKeyUp)) state.MoveSelection(-1);
    if (in.key_pressed(kKeyDown)) state.MoveSelection(+1);
    if (in.key_pressed(kKeyEnter)) {
        if (const Command* chosen = state.Selected()) {
            result.executed = true;
            result.command_id = chosen->id;
            state.open = false;
            result.closed = true;
            return result;
        }
    }
    bool edited = false;
    const bool ctrl = in.ctrl_down();
    if (ctrl && in.key_pressed(kKeyA)) {
        state.query.clear();
        edited = true;
    }
    if (in.key_pressed(kKeyBackspace) && !state.query.empty()) {
        state.query.pop_back();
        edited = true;
    }
    for (const std::uint32_t cp : in.typed) {
        // Only printable ASCII gets in, so one byte is one character: Backspace can drop a single
        // byte and the caret can be placed by query.size().
        if (cp >= 32 && cp <= 126) {
            state.query.push_back(static_cast<char>(cp));
            edited = true;
        }
    }
    if (edited) {
        state.selected = 0;
        state.scroll = 0;
    }

    state.Filter(commands, options.max_results);

    const float w = f.px(options.width);
    const float max_h = f.px(options.max_height);
    const float search_h = f.px(48.0f);
    const float row_h = f.px(36.0f);
    const float inset = f.px(12.0f);
    const float radius = f.px(8.0f);
    const auto n = static_cast<float>(state.filtered.size());
    const float height = std::min(max_h, n * row_h + search_h + inset);
    const float top = 0.15f * viewport_h;
    const float x0 = (viewport_w - w) * 0.5f;
    const Rect panel(x0, top, x0 + w, top + height);
    // A panel stopped by max_height shows the rows that fit in it, scrolled to keep the
    // selection in sight (the wheel scrolls it too): drawn all, the last would hang out of the
    // panel, and a press on its lower part would close the palette as a press outside.
    const auto count = static_cast<std::int32_t>(state.filtered.size());
    // Counts whole rows: at scale 1 a 400-pixel panel gives (400 - 48 - 12) / 36 = 9.4, so 9 rows.
    // The minimum of 1 keeps the clamps below valid for an empty list too.
    const std::int32_t shown = std::clamp(
        static_cast<std::int32_t>((height - search_h - inset) / row_h), 1, std::max(count, 1));
    if (panel.contains(in.mouse_pos) && in.scroll.y != 0.0f)
        state.scroll += in.scroll.y > 0.0f ? -1 : 1;
    // Only an edit or an arrow key brings the selection back in sight, so the wheel can scroll
    // away from it. With 9 rows shown and entry 12 selected, a scroll of 0 becomes 4. A negative
    // result near the top is corrected by the clamp that follows.
    if (edited || in.key_pressed(kKeyUp) || in.key_pressed(kKeyDown))
        state.scroll = std::clamp(state.scroll, state.selected - shown + 1, state.selected);
    state.scroll = std::clamp(state.scroll, 0, std::max(0, count - shown));

    paint::DrawList& dl = f.draw();
    const LayerScope popup_layer(ctx, 2);
    dl.add_rect_filled({0.0f, 0.0f, viewport_w, viewport_h}, Color(0.0f, 0.0f, 0.0f, 0.5f));

    if (in.mouse_pressed[0] && !panel.contains(in.mouse_pos)) {
        state.open = false;
        result.closed = true;
        return result;
    }

    dl.add_rect_filled(panel, options.background, radius);
    dl.add_rect_outline(panel, options.border, 1.0f, radius);

    const Color muted(0.5f, 0.5f, 0.55f, 1.0f);
    const Rect field(x0 + inset, top + inset, x0 + w - inset, top + search_h);
    dl.add_rect_filled(field, options.search_background, 4.0f);
    const float text_y = field.min_y + 10.0f;
    dl.add_circle_outline({x0 + inset + 12.0f + 6.0f, text_y + 6.0f}, 5.0f, muted, 1.5f);
    dl.add_line({x0 + inset + 12.0f + 10.0f, text_y + 10.0f},
                {x0 + inset + 12.0f + 14.0f, text_y + 14.0f}, muted, 1.5f);
    const float text_x = x0 + inset + 36.0f;
    if (state.query.empty()) {
        dl.add_text({text_x, text_y}, options.placeholder, muted, 16.0f);
    } else {
        dl.add_text({text_x, text_y}, state.query, options.text, 16.0f);
    }
    // The caret assumes 0.55 of the 16-pixel text size per character, 8.8 pixels, so five
    // characters put it 44 pixels in.
    const float caret_x = text_x + static_cast<float>(state.query.size()) * 16.0f * 0.55f;
    dl.add_line({caret_x, text_y}, {caret_x, text_y + 16.0f}, options.text, 1.5f);

    const Color selected_fill(0.25f, 0.35f, 0.55f, 1.0f);
    const Color hover_fill(0.2f, 0.2f, 0.24f, 1.0f);
    const Color category_colour(0.4f, 0.4f, 0.45f, 1.0f);
    const auto first = static_cast<std::size_t>(state.scroll);
    const std::size_t end =
        std::min(state.filtered.size(), first + static_cast<std::size_t>(shown));
    for (std::size_t k = first; k < end; ++k) {
        const Command& command = state.filtered[k];
        const float r = top + search_h + row_h * static_cast<float>(k - first);
        const Rect row(x0, r, x0 + w, r + row_h);
        const bool was_selected = state.selected == static_cast<std::int32_t>(k);
        const bool hovered = row.contains(in.mouse_pos);
        if (hovered) {
            state.selected = static_cast<std::int32_t>(k);
            // Runs on press, not release, and returns in the middle of drawing: the remaining
            // rows, the record and the accessibility entry are left out for this frame.
            if (in.mouse_pressed[0]) {
                result.executed = true;
                result.command_id = command.id;
                state.open = false;
                result.closed = true;
                result.rect = panel;
                return result;
            }
        }
        if (was_selected) {
            dl.add_rect_filled(row, selected_fill);
        } else if (hovered) {
            dl.add_rect_filled(row, hover_fill);
        }
        float tx = x0 + inset;
        if (options.show_categories && !command.category.empty()) {
            dl.add_text({tx, r + 4.0f}, command.category, category_colour, 11.0f);
            tx += static_cast<float>(command.category.size()) * 11.0f * 0.6f + 8.0f;
        }
        const float label_y = r + (row_h - 14.0f) * 0.5f;
        dl.add_text({tx, label_y}, command.label, options.text, 14.0f);
        if (options.show_shortcuts && !command.shortcut.empty()) {
            const float sx =
                x0 + w - inset - static_cast<float>(command.shortcut.size()) * 12.0f * 0.6f;
            dl.add_text({sx, label_y + 2.0f}, command.shortcut, muted, 12.0f);
        }
    }
    if (state.filtered.empty() && !state.query.empty()) {
        dl.add_text({x0 + inset, top + search_h + inset}, "No commands found", muted, 14.0f);
    }

    f.record(panel);
    f.finish(kWidgetHeld);  // bit 2: the palette is open
    f.accessible("Command Palette", AccessibilityRole::Dialog);
    result.rect = panel;
    return result;
}

}  // namespace zentra

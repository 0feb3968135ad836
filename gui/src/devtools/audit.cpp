/*
 * Draws two debugging panels over the running interface: one lists widget ids submitted more than
 * once, the other grades widgets on their accessibility data. Both rebuild their findings from the
 * context on each enabled call, then outline the affected widgets and draw a panel in the lower
 * right corner. What must outlast a frame, such as the toggle, selection, scroll position and
 * running totals, lives in the state object the caller passes in. Both see just what the context
 * or submission list holds at the time of the call, so they belong after the frame's widgets.
 */
#include "zentra/devtools/audit.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "overlay_draw.hpp"
#include "zentra/core/theme.hpp"

namespace zentra::devtools {

using detail::textf;

// The first sighting of a hash fixes the name and rectangle; later ones just raise the count. The
// overlay therefore marks the place where the id was first submitted.
void IdConflictDetector::record(std::uint32_t id_hash, const char* label, const Rect& bounds) {
    auto it = sightings.find(id_hash);
    if (it != sightings.end()) {
        ++it->second.count;
        return;
    }
    IdConflict c;
    c.id_hash = id_hash;
    c.name = label != nullptr ? label : "unknown";
    c.count = 1;
    c.bounds = bounds;
    c.has_bounds = true;
    sightings.emplace(id_hash, std::move(c));
}

// Leaves the running totals (scans, frames_with_conflicts, total_conflicts) alone, as they span
// many scans.
void IdConflictDetector::clear() {
    sightings.clear();
    conflicts.clear();
    selected = -1;
}

// Turns the sightings into a sorted list and adds this scan to the totals. A conflict that
// persists is added again on each scan: two conflicts over 60 scans raise total_conflicts by 120.
void IdConflictDetector::collect_conflicts() {
    conflicts.clear();
    for (const auto& [hash, c] : sightings)
        if (c.count >= 2) conflicts.push_back(c);
    // Most frequent first. The hash breaks ties, so rows keep their order between frames whatever
    // order the map iterates in.
    std::sort(conflicts.begin(), conflicts.end(), [](const IdConflict& a, const IdConflict& b) {
        return a.count != b.count ? a.count > b.count : a.id_hash < b.id_hash;
    });
    ++scans;
    if (!conflicts.empty()) {
        ++frames_with_conflicts;
        total_conflicts += conflicts.size();
    }
}

// Scans and draws in one call. A submission list, such as the one Context::register_widget appends
// to, has an entry per call and so shows repeats. The context's widget table holds one slot per
// id, which a second submission of the same id overwrites.
void id_conflict_detector(Context& ctx, IdConflictDetector& d, const IdConflictConfig& config,
                          const std::vector<std::pair<WidgetId, Rect>>* submissions) {
    if (key_toggled(ctx.input(), config.toggle_key, d.key_was_down)) d.enabled = !d.enabled;
    if (!d.enabled) return;
    // The row selection survives the rescan.
    const std::int32_t selected = d.selected;
    d.clear();
    d.selected = selected;
    if (submissions != nullptr) {
        for (const auto& [id, rect] : *submissions) d.record(id.hash, id.label, rect);
    } else {
        for (const auto& slot : ctx.widgets())
            if (detail::submitted_now(ctx, slot.value))
                d.record(slot.key.hash, slot.key.label, detail::widget_rect(slot.value));
    }
    d.collect_conflicts();

    paint::DrawList& dl = ctx.draw_list();
    for (const IdConflict& c : d.conflicts) {
        if (!c.has_bounds) continue;
        dl.add_rect_filled(c.bounds, config.conflict_fill);
        dl.add_rect_outline(c.bounds, config.conflict_outline, 2.0f);
        textf(dl, c.bounds.min_x + 2, c.bounds.min_y - 14, config.conflict, 11, "x%u", c.count);
    }
    const Vec2 display = ctx.display_size();
    // At most ten conflicts get a row; the rest are summed up in one "more" line.
    const std::size_t rows = std::min<std::size_t>(d.conflicts.size(), 10);
    // The panel is anchored at the bottom, so its height must be known before anything is drawn.
    // Three conflicts give 48 + 76 + 8 + 32 = 164; none gives 76 + 16 + 8 + 32 = 132, the 16 being
    // the "all unique" line.
    const float height =
        static_cast<float>(rows) * 16 + 76 + (d.conflicts.empty() ? 16 : 0) + 8 + 32;
    const float x = display.x - 330, y = display.y - height - 10;
    d.panel = Rect(x, y, x + 320, y + height);
    dl.add_rect_filled(d.panel, config.background, 6);
    dl.add_rect_outline(d.panel, config.border, 1.0f);
    const float b = x + 10;
    detail::text(dl, b, y + 10, config.title, 13, "ID Conflict Detector (F6)");
    if (d.conflicts.empty())
        detail::text(dl, b, y + 26, config.ok, 12, "Status: No conflicts detected");
    else
        textf(dl, b, y + 26, config.conflict, 12, "Status: %zu conflict(s) found!",
              d.conflicts.size());
    detail::text(dl, b, y + 50, config.label, 12, "ID Name");
    detail::text(dl, b + 180, y + 50, config.label, 12, "Hash");
    detail::text(dl, b + 260, y + 50, config.label, 12, "Count");
    dl.add_line({b, y + 64}, {b + 300, y + 64}, config.label, 0.5f);
    float line = y + 66;
    if (d.conflicts.empty()) {
        detail::text(dl, b, line, config.ok, 12, "All widget IDs are unique");
        line = y + 82;
    } else {
        const Vec2 mouse = ctx.input().mouse_pos;
        for (std::size_t i = 0; i < rows; ++i, line += 16) {
            const IdConflict& c = d.conflicts[i];
            // Hovering selects, and the selection stays after the pointer leaves. It is a row
            // index, not an id.
            if (Rect(b, line, b + 300, line + 16).contains(mouse))
                d.selected = static_cast<std::int32_t>(i);
            // Cut names end up as long as the longest uncut one: 19 characters plus three dots
            // make 22.
            const std::string name = c.name.size() > 22 ? c.name.substr(0, 19) + "..." : c.name;
            detail::text(dl, b, line,
                         d.selected == static_cast<std::int32_t>(i) ? config.conflict : config.text,
                         12, name);
            textf(dl, b + 180, line, config.label, 12, "0x%08X", c.id_hash);
            textf(dl, b + 260, line, config.conflict, 12, "%u", c.count);
        }
        if (d.conflicts.size() > 10) {
            textf(dl, b, line, config.label, 12, "... and %zu more", d.conflicts.size() - 10);
            line += 16;
        }
    }
    detail::text(dl, b, line + 8, config.label, 12, "Cumulative Stats:");
    textf(dl, b, line + 24, config.text, 12,
          "Total conflicts: %llu | Frames w/ conflicts: %llu/%llu",
          static_cast<unsigned long long>(d.total_conflicts),
          static_cast<unsigned long long>(d.frames_with_conflicts),
          static_cast<unsigned long long>(d.scans));
}

// The index is the grade audit_theme_contrast() assigns, from 0 (Fail) to 3 (AAA), so the order of
// the names must match it.
const char* contrast_grade_name(std::uint8_t grade) {
    static constexpr const char* kNames[] = {"Fail", "AA Large", "AA", "AAA"};
    return grade < std::size(kNames) ? kNames[grade] : "Unknown";
}

// Channels are gamma-encoded sRGB, so each is made linear before weighting. The weights add up to
// 1: white gives 1 and black 0. Alpha plays no part.
float relative_luminance(const Color& c) {
    auto linear = [](float v) {
        return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
    };
    return 0.2126f * linear(c.r) + 0.7152f * linear(c.g) + 0.0722f * linear(c.b);
}

// The order of the arguments does not matter, because the lighter colour always goes on top. The
// 0.05 terms keep the divisor above zero; black against white gives 1.05 / 0.05 = 21.
float contrast_ratio(const Color& a, const Color& b) {
    const float la = relative_luminance(a), lb = relative_luminance(b);
    return (std::max(la, lb) + 0.05f) / (std::min(la, lb) + 0.05f);
}

// Checks the three text colours against the three backgrounds and returns just the pairs below
// their required grade. Secondary and disabled text need grade 1, a ratio of 3; the caller sets
// the bar for primary text.
std::vector<ContrastIssue> audit_theme_contrast(const Theme& theme, std::uint8_t required_primary) {
    const ThemeColors& c = theme.colors;
    const struct {
        const char* name;
        Color colour;
        std::uint8_t required;
    } fg[] = {{"text_primary", c.text_primary, required_primary},
              {"text_secondary", c.text_secondary, 1},
              {"text_disabled", c.text_disabled, 1}};
    const struct {
        const char* name;
        Color colour;
    } bg[] = {{"window_bg", c.window_bg}, {"panel_bg", c.panel_bg}, {"popup_bg", c.popup_bg}};
    std::vector<ContrastIssue> issues;
    for (const auto& f : fg)
        for (const auto& b : bg) {
            const float ratio = contrast_ratio(f.colour, b.colour);
            // A ratio of 4.6 earns grade 2: enough for a requirement of 2, but reported when 3 is
            // asked for.
            const std::uint8_t grade = ratio >= 7.0f   ? 3
                                       : ratio >= 4.5f ? 2
                                       : ratio >= 3.0f ? 1
                                                       : 0;
            if (grade < f.required) issues.push_back({f.name, b.name, ratio, grade, f.required});
        }
    return issues;
}

namespace {

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// bytes above 127 become where char is signed.
bool audit_equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Roles for which a label that merely repeats the role name is worth a warning.
bool audit_interactive_role(AccessibilityRole r) {
    switch (r) {
        case AccessibilityRole::Button:
        case AccessibilityRole::Checkbox:
        case AccessibilityRole::Radio:
        case AccessibilityRole::Slider:
        case AccessibilityRole::Textbox:
        case AccessibilityRole::Combobox:
        case AccessibilityRole::Tab:
        case AccessibilityRole::MenuItem:
        case AccessibilityRole::Link:
            return true;
        default:
            return false;
    }
}

}  // namespace

// Rebuilds the whole result in two passes: first the ids that have accessibility info, then
// submitted widgets that have none. Both passes feed the counters, so total equals pass plus warn
// plus fail. Contrast findings go to a separate list and affect neither the counters nor the
// score.
void audit_accessibility(const Context& ctx, AccessibilityAuditState& state) {
    state.entries.clear();
    state.contrast_entries.clear();
    state.pass_count = state.warn_count = state.fail_count = state.total = 0;
    auto count = [&](AuditStatus s) {
        if (s == AuditStatus::Pass) ++state.pass_count;
        if (s == AuditStatus::Warn) ++state.warn_count;
        if (s == AuditStatus::Fail) ++state.fail_count;
    };
    for (const auto& slot : ctx.accessibility()) {
        ++state.total;
        const AccessibilityInfo& info = slot.value;
        AuditEntry e;
        e.id = slot.key;
        const WidgetState* ws = ctx.find_widget_state(slot.key);
        // Info is audited even when its widget was not submitted this frame; such an entry just
        // gets no rectangle from the widget.
        if (ws != nullptr && detail::submitted_now(ctx, *ws)) e.bounds = detail::widget_rect(*ws);
        const bool labelled = !info.label.empty();
        const bool roled = info.role != AccessibilityRole::None;
        const std::string excerpt(detail::utf8_prefix(info.label, 25));
        if (!labelled && !roled) {
            e.status = AuditStatus::Fail;
            e.message = "Empty label and no role";
            e.role_text = e.label_excerpt = "-";
        } else if (!labelled) {
            e.status = AuditStatus::Warn;
            e.message = "Has role but missing label";
            e.role_text = role_name(info.role);
            e.label_excerpt = "-";
        } else if (!roled) {
            e.status = AuditStatus::Warn;
            e.message = "Has label but missing role";
            e.role_text = "-";
            e.label_excerpt = excerpt;
        } else {
            e.role_text = role_name(info.role);
            e.label_excerpt = excerpt;
            // An entry carries one message, so the order of the tests decides which. A slider
            // labelled "Slider" with no value reports the missing value, not the generic label.
            if ((info.role == AccessibilityRole::Slider ||
                 info.role == AccessibilityRole::ProgressBar) &&
                info.value.empty()) {
                e.status = AuditStatus::Warn;
                e.message = "Range widget missing value";
            } else if (audit_interactive_role(info.role) &&
                       audit_equals_ignoring_case(info.label, role_name(info.role))) {
                e.status = AuditStatus::Warn;
                e.message = "Generic label matches role";
            } else {
                e.status = AuditStatus::Pass;
                e.message = "OK";
            }
        }
        count(e.status);
        state.entries.push_back(std::move(e));
    }
    for (const auto& slot : ctx.widgets()) {
        // Ids with info were counted in the first pass; skipping them here keeps a widget from
        // counting twice.
        if (!detail::submitted_now(ctx, slot.value) || ctx.find_accessibility(slot.key) != nullptr)
            continue;
        ++state.total;
        ++state.fail_count;
        AuditEntry e;
        e.id = slot.key;
        e.bounds = detail::widget_rect(slot.value);
        e.status = AuditStatus::Fail;
        e.message = "Missing accessibility info";
        e.role_text = e.label_excerpt = "-";
        state.entries.push_back(std::move(e));
    }
    // Grade 2 asks for a ratio of at least 4.5 for primary text.
    for (const ContrastIssue& issue : audit_theme_contrast(ctx.style(), 2)) {
        AuditEntry e;
        e.id = {0, "contrast"};
        e.status = AuditStatus::Warn;
        char message[128];
        // snprintf cuts an overlong message at the buffer size and still terminates it.
        std::snprintf(message, sizeof message, "%s on %s: %.1f:1 (%s, need %s)",
                      issue.foreground.c_str(), issue.background.c_str(),
                      static_cast<double>(issue.ratio), contrast_grade_name(issue.achieved),
                      contrast_grade_name(issue.required));
        e.message = message;
        e.role_text = "Contrast";
        e.label_excerpt = issue.foreground;
        state.contrast_entries.push_back(std::move(e));
    }
    // Puts failures first, which relies on the enum values rising from Pass through Warn to Fail.
    // Being stable, the sort keeps the gathering order within a status, so rows do not shuffle
    // between frames.
    std::stable_sort(state.entries.begin(), state.entries.end(),
                     [](const AuditEntry& a, const AuditEntry& b) { return a.status > b.status; });
}

// Audits, marks the widgets and draws the panel, in that order. The panel reads mouse input as it
// draws, so some effects of a click or hover show one frame later.
void accessibility_auditor(Context& ctx, AccessibilityAuditState& state,
                           const AccessibilityAuditConfig& config) {
    if (key_toggled(ctx.input(), config.toggle_key, state.key_was_down)) {
        state.enabled = !state.enabled;
        // Reopening starts from the top with no filter.
        if (state.enabled) {
            state.scroll = 0;
            state.filter = 0;
        }
    }
    if (!state.enabled) return;
    audit_accessibility(ctx, state);
    paint::DrawList& dl = ctx.draw_list();
    // Gives the text, fill and outline colours for a status, in that order.
    auto colours = [&](AuditStatus s) -> std::array<Color, 3> {
        if (s == AuditStatus::Fail) return {config.fail, config.fail_fill, config.fail_outline};
        if (s == AuditStatus::Warn) return {config.warn, config.warn_fill, config.warn_outline};
        return {config.pass, config.pass_fill, config.pass_outline};
    };
    for (const AuditEntry& e : state.entries) {
        // Skips entries without a visible rectangle. Negating the comparison also drops NaN sizes,
        // which "<= 0" would let through.
        if (!(e.bounds.width() > 0) || !(e.bounds.height() > 0)) continue;
        const auto c = colours(e.status);
        dl.add_rect_filled(e.bounds, c[1]);
        dl.add_rect_outline(e.bounds, c[2], 1.5f);
    }
    // The index was set while drawing the previous frame's rows, and the list has been rebuilt
    // since, so it must be checked against the new size.
    if (state.hovered >= 0 && static_cast<std::size_t>(state.hovered) < state.entries.size()) {
        const Rect& b = state.entries[static_cast<std::size_t>(state.hovered)].bounds;
        if (b.width() > 0 && b.height() > 0) dl.add_rect_outline(b, config.hover_outline, 2.5f);
    }
    std::vector<std::size_t> visible;
    // Filter 0 shows everything; otherwise the filter is the status plus one, matching the tab
    // order, so 3 selects Fail (2).
    for (std::size_t i = 0; i < state.entries.size(); ++i)
        if (state.filter == 0 || static_cast<int>(state.entries[i].status) == state.filter - 1)
            visible.push_back(i);

    const Vec2 display = ctx.display_size();
    const InputState& input = ctx.input();
    const std::size_t rows = std::min<std::size_t>(visible.size(), 15);
    const float height = static_cast<float>(rows) * 16 + 100 + (visible.empty() ? 16 : 0);
    const float x = display.x - 350, y = display.y - height - 10;
    const Rect panel(x, y, x + 340, y + height);
    state.panel = panel;
    dl.add_rect_filled(panel, config.background, 6);
    dl.add_rect_outline(panel, config.border, 1.0f);
    const float d = x + 10;
    detail::text(dl, d, y + 10, config.title, 13, "Accessibility Auditor (F7)");
    // Warnings lower the score as much as failures do: 8 passes, 1 warning and 1 failure give 80,
    // drawn in the warning colour. An empty audit scores 100 rather than dividing by zero.
    const float score = state.total == 0 ? 100.0f
                                         : static_cast<float>(state.pass_count) /
                                               static_cast<float>(state.total) * 100.0f;
    textf(dl, d, y + 26, score >= 90 ? config.pass : (score >= 60 ? config.warn : config.fail), 11,
          "Score: %.0f%% | %u pass | %u warn | %u fail", static_cast<double>(score),
          state.pass_count, state.warn_count, state.fail_count);
    static constexpr const char* kTabs[] = {"All", "Pass", "Warn", "Fail"};
    const Color tab_colours[] = {config.text, config.pass, config.warn, config.fail};
    float tx = d;
    for (int i = 0; i < 4; ++i) {
        // Estimates the text width at 7 units per character plus 4 of padding on each side: "Pass"
        // gives 36, and the next tab starts 40 further on.
        const float width = static_cast<float>(std::strlen(kTabs[i])) * 7 + 8;
        const Rect tab(tx, y + 50, tx + width, y + 66);
        // The visible list was built above with the old filter, so the rows follow a click on the
        // next frame.
        if (input.mouse_clicked[0] && tab.contains(input.mouse_pos)) state.filter = i;
        if (state.filter == i) dl.add_rect_filled(tab, detail::with_alpha(tab_colours[i], 0.2f), 3);
        detail::text(dl, tx + 4, y + 52, state.filter == i ? tab_colours[i] : config.label, 11,
                     kTabs[i]);
        tx += width + 4;
    }
    detail::text(dl, d, y + 74, config.label, 11, "Widget");
    detail::text(dl, d + 130, y + 74, config.label, 11, "Role");
    detail::text(dl, d + 200, y + 74, config.label, 11, "Status");
    dl.add_line({d, y + 88}, {d + 320, y + 88}, config.label, 0.5f);
    // Scroll is counted in rows, three per wheel unit, and the wheel acts just while the pointer
    // is over the panel.
    if (panel.contains(input.mouse_pos)) state.scroll -= input.scroll.y * 3.0f;
    // Clamped on every frame, so a list that shrinks pulls the position back. With 40 visible
    // entries the limit is 25. The inner max keeps the upper bound from falling below the lower
    // one, which std::clamp does not allow.
    state.scroll =
        std::clamp(state.scroll, 0.0f, std::max(0.0f, static_cast<float>(visible.size()) - 15.0f));
    state.hovered = -1;
    // Dropping the fraction keeps rows aligned: 4.5 starts at row 4.
    const auto first = static_cast<std::size_t>(state.scroll);
    for (std::size_t r = 0; r < 15 && first + r < visible.size(); ++r) {
        const std::size_t i = visible[first + r];
        const AuditEntry& e = state.entries[i];
        const float ry = y + 90 + static_cast<float>(r) * 16;
        if (Rect(d, ry, d + 320, ry + 16).contains(input.mouse_pos)) {
            // Stores the index into entries, not the row, so the outline drawn next frame does not
            // depend on filter or scroll.
            state.hovered = static_cast<std::int32_t>(i);
            dl.add_rect_filled(Rect(d, ry, d + 320, ry + 16), Color(0.3f, 0.3f, 0.3f, 0.2f));
        }
        // Building a std::string from a null pointer is undefined, so an id without a label shows
        // as "?".
        const std::string label = e.id.label == nullptr ? "?" : e.id.label;
        detail::text(dl, d, ry, config.text, 11,
                     label.size() > 18 ? label.substr(0, 15) + "..." : label);
        detail::text(dl, d + 130, ry, config.label, 11, e.role_text);
        const auto c = colours(e.status);
        detail::text(dl, d + 200, ry, c[0], 11,
                     e.status == AuditStatus::Pass
                         ? "PASS"
                         : (e.status == AuditStatus::Warn ? "WARN" : "FAIL"));
        if (e.status != AuditStatus::Pass)
            detail::text(dl, d + 240, ry, config.label, 11, e.message);
    }
    if (visible.empty()) detail::text(dl, d, y + 90, config.label, 11, "No widgets match filter");
}

}  // namespace zentra::devtools

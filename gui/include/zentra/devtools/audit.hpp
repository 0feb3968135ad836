#pragma once

// F6: widget identifiers seen more than once in a frame. F7: the accessibility description of
// every widget checked against fixed rules, and the theme's text colours against its backgrounds
// by the WCAG 2 contrast ratio.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "zentra/core/color.hpp"
#include "zentra/core/geometry.hpp"
#include "zentra/core/id.hpp"
#include "zentra/devtools/overlay_style.hpp"

namespace zentra {
class Context;
struct Theme;
}  // namespace zentra

namespace zentra::devtools {

struct IdConflict {
    std::uint32_t id_hash = 0;
    std::string name;
    std::uint32_t count = 0;
    Rect bounds;  // of the first sighting
    bool has_bounds = false;
};

struct IdConflictDetector {
    bool enabled = false;
    bool key_was_down = false;
    std::vector<IdConflict> conflicts;  // ids seen at least twice, highest count first
    std::uint64_t total_conflicts = 0;
    std::uint64_t frames_with_conflicts = 0;
    std::uint64_t scans = 0;
    std::int32_t selected = -1;
    std::unordered_map<std::uint32_t, IdConflict> sightings;
    Rect panel;  // where the panel was last drawn

    // One sighting of an id: a known hash counts once more, a new one is recorded with its
    // label ("unknown" for null) and bounds.
    void record(std::uint32_t id_hash, const char* label, const Rect& bounds);
    // Forgets the sightings and conflicts; no row selected.
    void clear();
    // The conflicts from every sighting counted twice or more, highest count first; updates the
    // cumulative statistics.
    void collect_conflicts();
};

struct IdConflictConfig : OverlayStyle {
    Color conflict{1.0f, 0.4f, 0.4f, 1.0f};
    Color ok{0.4f, 0.9f, 0.5f, 1.0f};
    Color title{1.0f, 0.5f, 0.5f, 1.0f};
    Color conflict_fill{1.0f, 0.2f, 0.2f, 0.4f};
    Color conflict_outline{1.0f, 0.3f, 0.3f, 0.9f};

    IdConflictConfig()
        : OverlayStyle{295,
                       {0.08f, 0.05f, 0.05f, 0.92f},
                       {0.8f, 0.3f, 0.3f, 0.8f},
                       {0.85f, 0.85f, 0.85f, 1.0f},
                       {0.6f, 0.6f, 0.65f, 1.0f}} {}
};

// Toggles on F6; while on, scans the frame's widget submissions (every register_widget call,
// collected through the context's submission log that the developer-tools pass installs, so an
// id submitted twice in one frame counts twice) and draws the marks and the panel. The scan
// repeats every frame; without a log it falls back to the widget-state map.
void id_conflict_detector(Context& ctx, IdConflictDetector& detector,
                          const IdConflictConfig& config,
                          const std::vector<std::pair<WidgetId, Rect>>* submissions = nullptr);

enum class AuditStatus : std::uint8_t { Pass = 0, Warn = 1, Fail = 2 };

struct AuditEntry {
    WidgetId id = kNoId;
    Rect bounds;  // zero when the widget was not submitted this frame
    AuditStatus status = AuditStatus::Pass;
    std::string message;
    std::string role_text;
    std::string label_excerpt;
};

// Contrast grades: 0 Fail, 1 AA Large, 2 AA, 3 AAA.
struct ContrastIssue {
    std::string foreground;
    std::string background;
    float ratio = 0.0f;
    std::uint8_t achieved = 0;
    std::uint8_t required = 0;
};

// "Fail", "AA Large", "AA", "AAA"; "Unknown" for other values.
const char* contrast_grade_name(std::uint8_t grade);

struct AccessibilityAuditState {
    bool enabled = false;
    bool key_was_down = false;
    std::vector<AuditEntry> entries;
    std::uint32_t pass_count = 0, warn_count = 0, fail_count = 0, total = 0;
    std::vector<AuditEntry> contrast_entries;
    std::int32_t filter = 0;  // 0 all, 1 pass, 2 warn, 3 fail
    std::int32_t hovered = -1;
    float scroll = 0.0f;
    Rect panel;  // where the panel was last drawn
};

struct AccessibilityAuditConfig : OverlayStyle {
    Color title{0.5f, 0.9f, 0.6f, 1.0f};
    Color pass{0.3f, 0.8f, 0.4f, 1.0f};
    Color pass_fill{0.2f, 0.7f, 0.3f, 0.12f};
    Color pass_outline{0.3f, 0.8f, 0.4f, 0.5f};
    Color warn{1.0f, 0.85f, 0.3f, 1.0f};
    Color warn_fill{0.9f, 0.8f, 0.2f, 0.15f};
    Color warn_outline{1.0f, 0.85f, 0.3f, 0.6f};
    Color fail{1.0f, 0.4f, 0.4f, 1.0f};
    Color fail_fill{0.9f, 0.2f, 0.2f, 0.18f};
    Color fail_outline{1.0f, 0.3f, 0.3f, 0.7f};
    Color hover_outline{1.0f, 1.0f, 1.0f, 0.9f};

    AccessibilityAuditConfig()
        : OverlayStyle{296,
                       {0.05f, 0.05f, 0.08f, 0.92f},
                       {0.4f, 0.7f, 0.4f, 0.8f},
                       {0.85f, 0.85f, 0.85f, 1.0f},
                       {0.6f, 0.6f, 0.65f, 1.0f}} {}
};

// Audits every described widget and every widget submitted this frame without a description,
// and the context's theme contrast; entries sorted fail, warn, pass.
void audit_accessibility(const Context& ctx, AccessibilityAuditState& state);
// Contrast of text_primary (needing `required_primary`), text_secondary and text_disabled
// (needing AA Large) on window_bg, panel_bg and popup_bg; the pairs below their grade.
std::vector<ContrastIssue> audit_theme_contrast(const Theme& theme, std::uint8_t required_primary);
// WCAG 2 relative luminance; alpha ignored.
float relative_luminance(const Color& c);
// (lighter + 0.05) / (darker + 0.05).
float contrast_ratio(const Color& a, const Color& b);

// Toggles on F7; while on, audits every frame and draws the verdicts and the panel.
void accessibility_auditor(Context& ctx, AccessibilityAuditState& state,
                           const AccessibilityAuditConfig& config);

}  // namespace zentra::devtools

// The SAF-FRO and Esprit dialects.
#include <cmath>

#include "tarsk/cam/post_processor.hpp"

namespace tarsk::cam {

namespace {

void write_program_number_line(std::ostringstream& out, const MachineProfile& p) {
    if (!p.program_number.empty()) out << p.program_number << '\n';
}

}  // namespace

// ---- SAF-FRO ----

void SafFroPost::write_program_number() { write_program_number_line(out, *profile); }

// Writes a block number in the starred form used for jump targets and moves `line_number` on. A
// caller that needs this block's own number must copy `line_number` first.
void SafFroPost::write_label() {
    out << "*N" << line_number << ' ';
    line_number = advance_line_number(line_number, profile->line_number_step);
}

void SafFroPost::write_program_start() {
    const MachineProfile& p = *profile;
    const int s = p.line_number_step;
    write_line_number();
    out << 'Q' << p.program_q << '\n';
    if (p.g160_enabled) {
        write_line_number();
        out << "G160 X1 Y1\n";
    }
    write_line_number();
    out << "G09\n";
    write_line_number();
    out << "G90\n";
    if (!p.restart_enabled) return;
    // Taken before the label is written, so the jump is relative to the IF block itself. With step
    // 10 and the IF at 50, the target is 70, the `P197=1` label, which skips the G92 block at 60.
    // Adding or removing a block in between means changing the factor 2.
    const int block = line_number;
    write_label();
    out << "IF P197=1 GO " << advance_line_number(block, 2LL * s) << '\n';
    write_line_number();
    out << "G92 X=P184 Y=P185\n";
    write_label();
    out << "P197=1\n";
    write_line_number();
    out << "G186 K1 E1\n";
    write_line_number();
    out << "G53 H0\n";
    write_label();
    // The restart register holds the block number stored by write_contour_start, so a non-zero
    // value resumes at that contour. This test and the P199 one must stay ahead of the block that
    // sets P199, or the jump would be taken on a first run too.
    out << "IF P" << p.restart_register << ">0 GO P" << p.restart_register << '\n';
    write_label();
    out << "IF P199>0 GO P199\n";
    const int here = line_number;
    write_label();
    // Stores the number of the block after this one: written at 120 with step 10, it sets
    // P199=130.
    out << "P199=" << advance_line_number(here, s) << '\n';
}

void SafFroPost::write_contour_start(const CamContour& contour, Vec2 start) {
    const MachineProfile& p = *profile;
    if (p.restart_enabled) {
        // Each contour records the block right after this label, its tool line, as the resume
        // point. At 200 with step 10 the register gets 210, so a restart selects the tool again
        // before moving and piercing.
        const int here = line_number;
        write_label();
        out << 'P' << p.restart_register << '=' << advance_line_number(here, p.line_number_step)
            << '\n';
    }
    // Inner contours use their own tool only when one is set; a negative inner number falls back
    // to the common tool.
    const int tool =
        contour.is_outer || p.inner_tool_number < 0 ? p.tool_number : p.inner_tool_number;
    char tool_text[32];
    std::snprintf(tool_text, sizeof tool_text, "%02d", tool);
    write_line_number();
    out << 'S' << p.s_number << "  T" << tool_text << '\n';
    if (p.contour_q_enabled) {
        write_line_number();
        out << 'Q' << p.contour_q << '\n';
    }
    write_line_number();
    out << "G0 X" << fmt(start.x) << " Y" << fmt(start.y) << '\n';
    if (p.compensation_mode == 1) {
        write_line_number();
        out << compensation_side(contour) << (contour.is_outer ? " D2" : " D1") << '\n';
    }
    write_line_number();
    out << "M4 G4 F" << truncated(p.pierce_dwell) << '\n';
}

// Tab segments become torch-off gaps; every other type, leads included, is written as a cutting
// move. The slowdown flag is raised just before its segment and consumed by write_segment, so a
// Tab at that index raises nothing.
void SafFroPost::write_contour_body(const CamContour& contour, const SegmentList& segments) {
    const std::size_t slow = slowdown_segment(segments, profile->slowdown_distance);
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (segments[i]->type == Tab) {
            write_tab_gap(contour, *segments[i]);
            continue;
        }
        if (i == slow) slowdown_pending = true;
        write_segment(*segments[i]);
    }
}

void SafFroPost::write_segment(const CutSegment& s) {
    const std::string arc = arc_words(s);
    write_line_number();
    if (slowdown_pending) {
        out << "M14 ";
        slowdown_pending = false;
    }
    // Without arc words the segment goes out as a straight move to its end point. A positive bulge
    // is a counter-clockwise arc, hence G3.
    if (!arc.empty())
        out << (s.bulge > 0 ? "G3" : "G2") << arc << '\n';
    else
        out << "G1 X" << fmt(s.x1) << " Y" << fmt(s.y1) << '\n';
}

void SafFroPost::write_tab_gap(const CamContour&, const CutSegment& gap) {
    // Torch off without dwell, travel over the gap, torch on again with the pierce dwell.
    write_line_number();
    out << "M3 G4 F0\n";
    write_line_number();
    // Only the gap's end is needed, as the previous move already stopped at its start.
    out << "G0 X" << fmt(gap.x1) << " Y" << fmt(gap.y1) << '\n';
    write_line_number();
    out << "M4 G4 F" << truncated(profile->pierce_dwell) << '\n';
}

void SafFroPost::write_contour_end(const CamContour&) {
    write_line_number();
    out << "M3 G4 F" << truncated(profile->pierce_dwell) << '\n';
    write_line_number();
    out << "G4\n";
    write_line_number();
    out << "G4\n";
    write_line_number();
    out << "G10\n";
}

void SafFroPost::write_program_end() {
    const MachineProfile& p = *profile;
    // Clears the three registers tested in write_program_start, so the next run begins at the top
    // instead of jumping to a stored block.
    if (p.restart_enabled) {
        write_label();
        out << "P199=0, P" << p.restart_register << "=0, P197=0\n";
    }
    write_line_number();
    out << "G53 H0\n";
    write_line_number();
    out << "M30\n";
}

std::string SafFroPost::format_feed(double feed) { return truncated(feed); }

// ---- Esprit ----

void EspritPost::write_program_number() { write_program_number_line(out, *profile); }

void EspritPost::write_header(const CamResult& result, std::size_t outer_count,
                              std::size_t hole_count, std::size_t line_count, std::size_t arc_count,
                              std::size_t lead_count, double minutes) {
    const MachineProfile& p = *profile;
    out << "(-- Tarsk2D --)\n";
    out << "(Post: Esprit Automation)\n";
    if (!p.material.empty()) {
        out << "(Material: " << p.material;
        // Thickness appears only as part of the material line; without a material name it is left
        // out.
        if (p.thickness > 0.0f) out << ' ' << format_number(p.thickness, 1) << "mm";
        out << ")\n";
    }
    if (p.current_amps != 0 || p.arc_voltage > 0.0) {
        out << "(Process:";
        if (p.current_amps != 0) out << ' ' << p.current_amps << 'A';
        if (p.arc_voltage > 0.0) {
            // The comma is written only between two values: 130 A with 125.5 V reads `(Process:
            // 130A, 125.5V)`, and either value alone has none.
            if (p.current_amps != 0) out << ',';
            out << ' ' << format_number(p.arc_voltage, 1) << 'V';
        }
        out << ")\n";
    }
    write_summary_lines(result, outer_count, hole_count, line_count, arc_count, lead_count,
                        minutes);
    if (result.tab_count != 0) out << "(Tabs: " << result.tab_count << ")\n";
    out << "(--)\n";
}

void EspritPost::write_program_start() {
    write_line_number();
    out << "G90 G21\n";
}

// Positions with the torch off, then sets compensation, then fires and dwells. Outer and inner
// contours share offset D1 here, unlike the SAF-FRO dialect, and a zero dwell drops the G4 block
// altogether.
void EspritPost::write_contour_start(const CamContour& contour, Vec2 start) {
    const MachineProfile& p = *profile;
    write_line_number();
    out << "G0 X" << fmt(start.x) << " Y" << fmt(start.y) << '\n';
    if (p.compensation_mode == 1) {
        write_line_number();
        out << compensation_side(contour) << " D1\n";
    }
    write_line_number();
    out << "M10\n";
    if (p.pierce_dwell > 0.0) {
        write_line_number();
        out << "G4 P" << fmt(p.pierce_dwell) << '\n';
    }
    // Makes the first cutting move after the pierce carry the feed word; later moves rely on the
    // feed staying in force.
    feed_pending = true;
}

void EspritPost::write_contour_body(const CamContour& contour, const SegmentList& segments) {
    for (const CutSegment* s : segments) {
        if (s->type == Tab)
            write_tab_gap(contour, *s);
        else
            write_segment(*s);
    }
}

void EspritPost::write_segment(const CutSegment& s) {
    std::string suffix;
    // The flag is cleared as soon as the suffix is built, so one pierce gives one F word, placed
    // at the end of the block for arcs and lines alike.
    if (feed_pending) {
        suffix = " F" + format_feed(profile->cut_feed);
        feed_pending = false;
    }
    const std::string arc = arc_words(s);
    write_line_number();
    if (!arc.empty())
        out << (s.bulge > 0 ? "G03" : "G02") << arc << suffix << '\n';
    else
        out << "G1 X" << fmt(s.x1) << " Y" << fmt(s.y1) << suffix << '\n';
}

void EspritPost::write_tab_gap(const CamContour&, const CutSegment& gap) {
    const MachineProfile& p = *profile;
    write_line_number();
    out << "M11\n";
    write_line_number();
    out << "G0 X" << fmt(gap.x1) << " Y" << fmt(gap.y1) << '\n';
    write_line_number();
    out << "M10\n";
    if (p.pierce_dwell > 0.0) {
        write_line_number();
        out << "G4 P" << fmt(p.pierce_dwell) << '\n';
    }
    // The torch was fired again, so the next cutting move repeats the feed just as after a
    // contour's first pierce.
    feed_pending = true;
}

void EspritPost::write_contour_end(const CamContour&) {
    write_line_number();
    out << "M11\n";
    // Must test the same mode as write_contour_start, so that G40 cancels exactly what was
    // switched on there. It follows M11, so compensation is dropped with the torch already off.
    if (profile->compensation_mode == 1) {
        write_line_number();
        out << "G40\n";
    }
}

void EspritPost::write_program_end() {
    write_line_number();
    out << "M30\n";
    // The closing percent sign marks the end of the program data and takes no block number.
    out << "%\n";
}

std::string EspritPost::format_feed(double feed) { return truncated(feed); }

}  // namespace tarsk::cam

/*
 * Turns a finished cutting result into G-code text. The base class drives the run: it counts and
 * times the work, writes the header, then visits contours in sequence order and hands each one to
 * start, body and end steps that the machine-specific classes supply. The text gathers in one
 * stream, next to a line counter and a profile pointer that is set only while a program is being
 * generated. The generic dialect and the choice of dialect by profile name are here too.
 */
#include "tarsk/cam/post_processor.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "tarsk/bulge.hpp"
#include "tarsk/cam/lead_tabs.hpp"

namespace tarsk::cam {

// Clamping the decimals to 0..15 bounds the text length. The largest double needs about 326
// characters at that setting, so the stack buffer covers it.
std::string PostProcessor::format_number(double value, int decimals) {
    decimals = std::clamp(decimals, 0, 15);
    char buf[400];
    const int n = std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    if (n < 0) return "0";
    if (static_cast<std::size_t>(n) < sizeof buf)
        return std::string(buf, static_cast<std::size_t>(n));
    // snprintf reports the full length even when it cuts the text short, so this size is exact,
    // plus one for the terminator that resize then drops.
    std::string big(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(big.data(), big.size(), "%.*f", decimals, value);
    big.resize(static_cast<std::size_t>(n));
    return big;
}

// The sum is made in 64 bits and cut to 32, so 2147483647 plus 1 gives -2147483648 without signed
// overflow.
int advance_line_number(int number, long long step) {
    // Wraps like the controller's counter would rather than overflowing.
    return static_cast<int>(static_cast<std::uint32_t>(static_cast<long long>(number) + step));
}

// Reads the profile without a check, so it may be called only while generate is running.
std::string PostProcessor::fmt(double value) const {
    return format_number(value, profile->decimals);
}

// Writes the current number first and advances afterwards, so the first block carries the start
// number itself. It adds only a prefix; the caller writes the rest of the line.
void PostProcessor::write_line_number() {
    if (profile == nullptr || !profile->line_numbers) return;
    out << 'N' << line_number << ' ';
    line_number = advance_line_number(line_number, profile->line_number_step);
}

std::string PostProcessor::arc_words(const CutSegment& s) const {
    if (s.type != Arc || !(std::abs(s.bulge) > 1e-10)) return {};
    const auto arc = bulge_to_arc(s.start(), s.end(), s.bulge);
    if (!arc) return {};
    return " X" + fmt(s.x1) + " Y" + fmt(s.y1) + " I" + fmt(arc->center.x - s.x0) + " J" +
           fmt(arc->center.y - s.y0);
}

// The scrap lies outside an outer contour and inside a hole. A counter-clockwise outer has it on
// the right and gets G42, while a counter-clockwise hole has it on the left and gets G41.
// Reversing the direction swaps both.
const char* PostProcessor::compensation_side(const CamContour& contour) {
    const bool scrap_right = contour_runs_ccw(contour) == contour.is_outer;
    return scrap_right ? "G42" : "G41";
}

void PostProcessor::write_segment(const CutSegment& s) {
    const std::string arc = arc_words(s);
    write_line_number();
    if (!arc.empty())
        out << (s.bulge > 0 ? "G03" : "G02") << arc;
    else
        out << "G1 X" << fmt(s.x1) << " Y" << fmt(s.y1);
    out << " F" << format_feed(profile->cut_feed) << '\n';
}

void PostProcessor::write_header(const CamResult& result, std::size_t outer_count,
                                 std::size_t hole_count, std::size_t line_count,
                                 std::size_t arc_count, std::size_t lead_count, double minutes) {
    const MachineProfile& p = *profile;
    out << "(-- Tarsk2D --)\n";
    out << "(Post: " << p.name << ")\n";
    write_summary_lines(result, outer_count, hole_count, line_count, arc_count, lead_count,
                        minutes);
    out << "(Safe Z: " << format_number(p.safe_height, 1)
        << ", Pierce Z: " << format_number(p.pierce_height, 1)
        << ", Cut Z: " << format_number(p.cut_height, 1) << ")\n";
    if (result.tab_count != 0) out << "(Tabs: " << result.tab_count << ")\n";
    out << "(--)\n";
}

void PostProcessor::write_summary_lines(const CamResult& result, std::size_t outer_count,
                                        std::size_t hole_count, std::size_t line_count,
                                        std::size_t arc_count, std::size_t lead_count,
                                        double minutes) {
    const MachineProfile& p = *profile;
    out << "(Units: mm)\n";
    out << "(Parts: " << outer_count << ", Holes: " << hole_count
        << ", Pierces: " << result.pierce_count << ")\n";
    out << "(Cut length: " << format_number(result.total_cut_length, 1)
        << " mm, Rapid: " << format_number(result.total_rapid_length, 1) << " mm)\n";
    out << "(Lines: " << line_count << ", Arcs: " << arc_count << ", Leads: " << lead_count
        << ")\n";
    // Both parts are cut down, not rounded, so 2.51 minutes prints as 2m 30s and the seconds never
    // show 60.
    if (minutes > 0.0) {
        const double m = std::trunc(minutes);
        const double s = std::trunc((minutes - m) * 60.0);
        out << "(Est. time: " << format_number(m, 0) << "m " << format_number(s, 0) << "s)\n";
    }
    // The kerf the contours were made for, which may differ from the profile's default.
    out << "(Feed: " << format_number(p.cut_feed, 0)
        << " mm/min, Kerf: " << format_number(result.kerf_width, 2) << " mm)\n";
    for (const SkippedHole& h : result.skipped_holes)
        out << "(Hole left uncut, narrower than the kerf: part " << h.part_id << " copy "
            << h.instance << " hole " << h.hole << ")\n";
}

// Drops the fraction towards zero, so -3.7 becomes "-3". The clamp stays inside the range of long
// long, because converting a larger double would be undefined behaviour.
std::string PostProcessor::truncated(double value) {
    if (!std::isfinite(value)) return "0";
    const double t = std::trunc(std::clamp(value, -9.0e18, 9.0e18));
    return std::to_string(static_cast<long long>(t));
}

// The smallest step the printed coordinates can show: 3 decimals give 0.001.
double PostProcessor::resolution() const {
    return std::pow(10.0, -static_cast<double>(std::clamp(profile->decimals, 0, 15)));
}

void PostProcessor::write_contour(const CamContour& contour) {
    // Tab gaps at either end cut nothing: the contour starts after the leading ones and
    // ends before the trailing ones.
    std::size_t first = 0;
    std::size_t last = contour.segments.size();
    while (first < last && contour.segments[first].type == Tab) ++first;
    while (last > first && contour.segments[last - 1].type == Tab) --last;
    if (first == last) return;
    // Moves shorter than the machine's resolution are merged into the next move: the
    // controller cannot tell their ends apart, and a dense outline would otherwise fill the
    // program with them. The contour still ends where it ended.
    const double res = resolution();
    std::vector<CutSegment> moves;
    moves.reserve(last - first);
    Vec2 pos = contour.segments[first].start();
    bool trailing_skipped = false;
    // Distance is measured from the last kept end, so tiny moves add up instead of vanishing. At a
    // resolution of 0.001, straight steps of 0.0004 are dropped at 0.0004 and 0.0008, and the
    // third is kept at 0.0012.
    for (std::size_t i = first; i < last; ++i) {
        CutSegment s = contour.segments[i];
        // Relies on the order of the segment type values, with Line lowest and Tab highest.
        if (s.type < Line || s.type > Tab) continue;
        if (s.type != Tab && (s.end() - pos).length() < res) {
            trailing_skipped = true;
            continue;
        }
        // Starting at the last kept end closes the gap left by dropped moves. Arc centres are
        // worked out later from this adjusted start.
        s.x0 = pos.x;
        s.y0 = pos.y;
        pos = s.end();
        trailing_skipped = false;
        moves.push_back(s);
    }
    if (moves.empty()) return;
    if (trailing_skipped && moves.back().type != Tab) {
        moves.back().x1 = contour.segments[last - 1].x1;
        moves.back().y1 = contour.segments[last - 1].y1;
    }
    // Holds pointers into moves, so moves must not grow or go away until the three write calls are
    // done.
    SegmentList segments;
    segments.reserve(moves.size());
    for (const CutSegment& s : moves) segments.push_back(&s);
    write_contour_start(contour, segments.front()->start());
    write_contour_body(contour, segments);
    write_contour_end(contour);
}

// Keeps the address of the profile for the length of the call and clears it at the end. The stream
// and line counter are reset first, so one object can produce several programs in turn, but not at
// the same time.
std::string PostProcessor::generate(const CamResult& result, const MachineProfile& p) {
    profile = &p;
    out.str(std::string());
    out.clear();
    line_number = p.line_number_start;

    std::size_t outers = 0, holes = 0, lines = 0, arcs = 0, leads = 0;
    for (const CamContour& c : result.contours) {
        if (c.skip) continue;
        ++(c.is_outer ? outers : holes);
        for (const CutSegment& s : c.segments) {
            if (s.type == Line)
                ++lines;
            else if (s.type == Arc)
                ++arcs;
            else if (s.type == LeadIn || s.type == LeadOut)
                ++leads;
        }
    }
    // Cutting 3000 mm at 1500 mm/min takes 2 minutes, and 4 pierces of 0.5 s add 2 seconds. A feed
    // of zero leaves its share out rather than dividing by it.
    double minutes = 0.0;
    if (p.cut_feed > 0.0) minutes += result.total_cut_length / p.cut_feed;
    if (p.rapid_feed > 0.0) minutes += result.total_rapid_length / p.rapid_feed;
    minutes += static_cast<double>(result.pierce_count) * p.pierce_dwell / 60.0;

    out << "%\n";
    write_program_number();
    write_header(result, outers, holes, lines, arcs, leads, minutes);
    write_program_start();
    for (std::size_t index : result.sequence.order) {
        if (index >= result.contours.size()) continue;
        const CamContour& c = result.contours[index];
        if (c.skip || c.segments.empty()) continue;
        write_contour(c);
    }
    write_program_end();
    std::string text = out.str();
    profile = nullptr;
    return text;
}

// Finds where to slow down by walking back from the end until the distance is covered. With
// lengths 10, 4, 3 and distance 5, the sums are 3 and then 7, so index 1 is returned. A result
// equal to the segment count means no slowdown, as when the whole contour is too short. Tabs don't
// count, and arcs count by their chord.
std::size_t slowdown_segment(const SegmentList& segments, double distance) {
    const std::size_t n = segments.size();
    if (!(distance > 0.0) || n < 2) return n;
    double sum = 0.0;
    for (std::size_t k = n; k-- > 0;) {
        const CutSegment& s = *segments[k];
        if (s.type == Tab) continue;
        sum += std::hypot(s.x1 - s.x0, s.y1 - s.y0);
        if (sum >= distance) return k;
    }
    return n;
}

// ---- Generic ----

void GenericPost::write_program_start() {
    out << "G90 G21\n";
    out << "G0 Z" << fmt(profile->safe_height) << '\n';
}

void GenericPost::pierce_here() {
    const MachineProfile& p = *profile;
    out << "G0 Z" << fmt(p.pierce_height) << '\n';
    // The torch fires at pierce height, pierces through during the dwell, then drops to
    // cutting height.
    out << "M3\n";
    if (p.pierce_dwell > 0.0) out << "G4 P" << fmt(p.pierce_dwell) << '\n';
    out << "G1 Z" << fmt(p.cut_height) << " F" << fmt(p.cut_feed) << '\n';
}

// The rapid move comes before any drop in height, so the torch crosses the sheet at the safe
// height left by the program start or the previous contour.
void GenericPost::write_contour_start(const CamContour&, Vec2 start) {
    out << "G0 X" << fmt(start.x) << " Y" << fmt(start.y) << '\n';
    pierce_here();
}

void GenericPost::write_contour_body(const CamContour& contour, const SegmentList& segments) {
    for (const CutSegment* s : segments) {
        if (s->type == Tab)
            write_tab_gap(contour, *s);
        else
            write_segment(*s);
    }
}

// The torch goes off before the gap and lifts only to pierce height. It travels to the far end,
// then fires and pierces again, leaving the material in between uncut.
void GenericPost::write_tab_gap(const CamContour&, const CutSegment& gap) {
    out << "M5\n";
    out << "G0 Z" << fmt(profile->pierce_height) << '\n';
    out << "G0 X" << fmt(gap.x1) << " Y" << fmt(gap.y1) << '\n';
    out << "M3\n";
    if (profile->pierce_dwell > 0.0) out << "G4 P" << fmt(profile->pierce_dwell) << '\n';
    out << "G1 Z" << fmt(profile->cut_height) << " F" << fmt(profile->cut_feed) << '\n';
}

void GenericPost::write_contour_end(const CamContour&) {
    out << "M5\n";
    out << "G0 Z" << fmt(profile->safe_height) << '\n';
}

void GenericPost::write_program_end() {
    // Every contour ends with the torch off at the safe height, and the program starts there.
    out << "M30\n";
    out << "%\n";
}

std::string GenericPost::format_feed(double feed) { return fmt(feed); }

// ---- Factory ----

std::unique_ptr<PostProcessor> create_post_processor(const MachineProfile& profile) {
    // The comparison is exact and case-sensitive, and every other name gets the generic dialect.
    if (profile.name == "SAF-FRO") return std::make_unique<SafFroPost>();
    if (profile.name == "Esprit") return std::make_unique<EspritPost>();
    return std::make_unique<GenericPost>();
}

std::string run_post_processor(const CamResult& result, const MachineProfile& profile) {
    return create_post_processor(profile)->generate(result, profile);
}

}  // namespace tarsk::cam

/*
 * Runs the SAF-FRO and Esprit posts on small hand-made contours and on a whole pipeline layout,
 * and judges the program text they return. The short cases compare exact lines, while the layout
 * goes through two checkers that collect faults as strings, so an empty list means a pass. The
 * checkers remember what came before, such as the last line number or whether the torch is on, and
 * so need the lines in program order. Kerf is compensated either by the pipeline or by the post,
 * and the layout is tried both ways.
 */
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "support/cam_fixtures.hpp"
#include "tarsk/cam/contours.hpp"
#include "tarsk/cam/lead_tabs.hpp"
#include "tarsk/cam/machine_profiles.hpp"
#include "tarsk/cam/pipeline.hpp"
#include "tarsk/cam/post_processor.hpp"

using namespace tarsk;
using namespace tarsk::cam;
using namespace cam_test;

namespace {

// A newline at the end of the text adds no empty last line, so tests can count lines back from the
// end.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

// The dialect rules a controller would enforce: every "GO n" jumps to an existing "*Nn"
// label; line numbers and labels rise by the step; every move carries its words (X and Y,
// and I and J for arcs); no feed word on SAF-FRO moves. Returns the faults found.
std::vector<std::string> check_saf_fro(const std::string& program, int step) {
    std::vector<std::string> faults;
    std::set<int> labels;
    std::vector<int> jumps;
    int last_number = -1;
    // The space after the digits is part of the match; lines such as "%" and "P00000001" carry no
    // number and are left out of the step check.
    const std::regex number(R"(^\*?N(\d+) )");
    // Only a literal target at the end of the line counts: "GO 21" is collected, while "GO P198"
    // takes its target from a variable and cannot be checked here.
    const std::regex go(R"(GO (\d+)$)");
    // The space after the G word keeps G09, G42 and G4 from being read as moves. The optional M14
    // lets a slowed move such as "M14 G1 X0.000 Y0.000" be checked like the others.
    const std::regex move(R"((?:^|\s)(?:M14 )?(G0|G1|G2|G3) (.*)$)");
    for (const std::string& l : lines_of(program)) {
        std::smatch m;
        if (std::regex_search(l, m, number)) {
            const int n = std::stoi(m[1]);
            if (l[0] == '*') labels.insert(n);
            // last_number starts at -1, so the first number may be anything and only the later
            // ones are held to the step.
            if (last_number >= 0 && n != last_number + step)
                faults.push_back("number out of step: " + l);
            last_number = n;
        }
        if (std::regex_search(l, m, go)) jumps.push_back(std::stoi(m[1]));
        if (std::regex_search(l, m, move)) {
            const std::string g = m[1];
            const std::string words = m[2];
            if (g != "G0" && words.find('F') != std::string::npos)
                faults.push_back("feed word: " + l);
            for (const char* w : {"X", "Y"})
                if (words.find(w) == std::string::npos)
                    faults.push_back(std::string("no ") + w + ": " + l);
            if ((g == "G2" || g == "G3") &&
                (words.find(" I") == std::string::npos || words.find(" J") == std::string::npos))
                faults.push_back("arc without I/J: " + l);
        }
    }
    for (int j : jumps)
        if (!labels.count(j)) faults.push_back("GO " + std::to_string(j) + " has no label");
    return faults;
}

// Esprit: numbered lines rise by the step, each contour's first move carries F, moves carry
// X/Y (and I/J for arcs), M10 and M11 alternate, G40 only after a G41/G42.
std::vector<std::string> check_esprit(const std::string& program, int step) {
    std::vector<std::string> faults;
    int last_number = -1;
    // torch is true between M10 and M11, need_feed from M10 until the next cutting move, and comp
    // from G41 or G42 until G40.
    bool torch = false, need_feed = false, comp = false;
    const std::regex number(R"(^N(\d+) (.*)$)");
    for (const std::string& l : lines_of(program)) {
        std::smatch m;
        // Header comments and the "%" lines have no number and are passed over.
        if (!std::regex_search(l, m, number)) continue;
        const int n = std::stoi(m[1]);
        if (last_number >= 0 && n != last_number + step) faults.push_back("out of step: " + l);
        last_number = n;
        const std::string body = m[2];
        if (body == "M10") {
            if (torch) faults.push_back("M10 twice: " + l);
            // Each M10 asks for a new feed word, so a cut resumed after a tab must state F again,
            // just like the start of a contour.
            torch = need_feed = true;
        } else if (body == "M11") {
            if (!torch) faults.push_back("M11 without M10: " + l);
            torch = false;
        } else if (body.rfind("G41", 0) == 0 || body.rfind("G42", 0) == 0) {
            comp = true;
        } else if (body == "G40") {
            if (!comp) faults.push_back("G40 without G41/G42: " + l);
            comp = false;
        } else if (body.rfind("G1 ", 0) == 0 || body.rfind("G02", 0) == 0 ||
                   body.rfind("G03", 0) == 0) {
            if (!torch) faults.push_back("cut with the torch off: " + l);
            const bool has_f = body.find(" F") != std::string::npos;
            // Catches both faults at once: a first move without F and a later move that repeats
            // it.
            if (has_f != need_feed) faults.push_back("feed word wrong: " + l);
            need_feed = false;
            if (body.find(" X") == std::string::npos || body.find(" Y") == std::string::npos)
                faults.push_back("no X/Y: " + l);
            // The second character tells arcs from lines here: G02 and G03 have a 0 there, G1 does
            // not.
            if (body[0] == 'G' && body[1] == '0' &&
                (body.find(" I") == std::string::npos || body.find(" J") == std::string::npos))
                faults.push_back("arc without I/J: " + l);
        }
    }
    // An M10 with no later M11 leaves no bad line behind, so it shows only in the state at the
    // end.
    if (torch) faults.push_back("torch left on");
    return faults;
}

// A layout with leads, tabs, an arc part and two parts sharing an edge.
CamResult layout_result(bool compensate) {
    Polygon plate(rect_ring(0, 0, 100, 100), {circle_ring({50, 50}, 15, 32, true)});
    BulgePolygon disc;
    disc.outer = bulge_circle({0, 0}, 30);
    disc.holes = {bulge_circle({0, 0}, 10, true)};
    Polygon disc_poly(circle_ring({0, 0}, 30, 64), {circle_ring({0, 0}, 10, 32, true)});
    CamOptions o;
    o.kerf_width = 1.5;
    // With compensate true the pipeline offsets the paths itself; otherwise they stay on the part
    // outline and the post has to compensate.
    o.skip_kerf_compensation = !compensate;
    o.tabs.enabled = true;
    // The first plate spans x = 10 to 110 and the second starts at 111, so the 1 mm gap is
    // narrower than the 1.5 mm kerf. Only the disc is given arc geometry; the plate has nullopt
    // and is cut from its straight polygon edges.
    auto r = run_pipeline(sheet_of({place(0, 10, 10), place(0, 111, 10, 0, 1), place(1, 280, 60)}),
                          {plate, disc_poly}, o, {std::nullopt, disc});
    EXPECT_TRUE(r.is_ok()) << r.error_message();
    // A failed run returns an empty result, which the caller's check for contours then stops on.
    return r.is_ok() ? r.value() : CamResult{};
}

}  // namespace

TEST(CamSafFro, ProgramStartsLikeTheControllersExample) {
    CamResult r;
    r.contours = {contour_from_ring(rect_ring(0, 0, 10, 10), 0, 0, true)};
    r.sequence.order = {0};
    const auto lines = lines_of(run_post_processor(r, saf_fro_profile()));
    const std::vector<std::string> expected{
        "%", "P00000001", "N3 Q999990", "N6 G160 X1 Y1", "N9 G09", "N12 G90",
        "*N15 IF P197=1 GO 21", "N18 G92 X=P184 Y=P185", "*N21 P197=1", "N24 G186 K1 E1",
        "N27 G53 H0", "*N30 IF P198>0 GO P198", "*N33 IF P199>0 GO P199", "*N36 P199=39",
        "*N39 P198=42", "N42 S1  T00", "N45 Q999991", "N48 G0 X0.000 Y0.000", "N51 G42 D2",
        "N54 M4 G4 F20", "N57 G1 X10.000 Y0.000", "N60 G1 X10.000 Y10.000", "N63 G1 X0.000 Y10.000",
        // Slowdown 2 mm: walking back from the last move, 2 mm are reached on it.
        "N66 M14 G1 X0.000 Y0.000", "N69 M3 G4 F20", "N72 G4", "N75 G4", "N78 G10",
        "*N81 P199=0, P198=0, P197=0", "N84 G53 H0", "N87 M30"};
    EXPECT_EQ(lines, expected);
    // Also tests the checker itself, which must find no fault in a program already matched line by
    // line.
    EXPECT_TRUE(check_saf_fro(run_post_processor(r, saf_fro_profile()), 3).empty());
}

TEST(CamSafFro, WithoutRestartThereAreNoLabels) {
    MachineProfile p = saf_fro_profile();
    p.restart_enabled = false;
    p.g160_enabled = false;
    p.line_numbers = false;
    // The dwell word has no fraction, so 0.5 appears as F0 in the check of line index 9 below.
    p.pierce_dwell = 0.5;
    CamResult r;
    r.contours = {contour_from_ring(rect_ring(0, 0, 10, 10), 0, 0, true)};
    r.sequence.order = {0};
    const auto lines = lines_of(run_post_processor(r, p));
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 8),
              (std::vector<std::string>{"%", "P00000001", "Q999990", "G09", "G90", "S1  T00",
                                        "Q999991", "G0 X0.000 Y0.000"}));
    EXPECT_EQ(lines[9], "M4 G4 F0");
    for (const auto& l : lines) EXPECT_NE(l[0], '*') << l;
}

// The walk goes back from the last of three 10 mm moves. For 15 mm the last move gives 10 and the
// middle one brings 20, so index 1 is marked. Reaching the distance exactly is enough (10 gives 2,
// 30 gives 0). A result equal to the list size, 3, means no move is marked, as for 0 or for 31,
// which is longer than the contour.
TEST(CamSafFro, SlowdownMarksTheMoveWhereTheDistanceIsReached) {
    const CutSegment s[3] = {
        {Line, 0, 0, 10, 0, 0}, {Line, 10, 0, 20, 0, 0}, {Line, 20, 0, 30, 0, 0}};
    // The list holds pointers into s, so s must outlive it.
    const SegmentList three{&s[0], &s[1], &s[2]};
    struct Case {
        double distance;
        std::size_t index;
    };
    for (const Case& k : {Case{15, 1}, Case{30, 0}, Case{31, 3}, Case{0, 3}, Case{10, 2}})
        EXPECT_EQ(slowdown_segment(three, k.distance), k.index) << k.distance;
    // A lone move is not marked, although its 10 mm would cover the 1 mm asked for.
    EXPECT_EQ(slowdown_segment({&s[0]}, 1.0), 1u);
}

TEST(CamSafFro, ToolNumbersAndCompensationSide) {
    MachineProfile p = saf_fro_profile();
    // -1 makes holes use tool_number as well, so all three contours get T07; setting 3 further
    // down gives the hole its own T03.
    p.inner_tool_number = -1;
    p.tool_number = 7;
    CamResult r;
    r.contours = {contour_from_ring(rect_ring(0, 0, 10, 10), 0, 0, true),
                  contour_from_ring(circle_ring({5, 5}, 2, 8, true), 0, 0, false)};
    // A hand-made clockwise outer contour: its scrap lies on the left.
    CamContour cw = contour_from_ring(rect_ring(20, 0, 10, 10), 1, 0, true);
    // Reversing the order alone would leave the moves disconnected, so the ends of each one are
    // swapped too. The contour still begins at (20, 0), so its start point stays valid, and
    // straight moves have no bulge to negate.
    std::reverse(cw.segments.begin(), cw.segments.end());
    for (auto& s : cw.segments) {
        std::swap(s.x0, s.x1);
        std::swap(s.y0, s.y1);
    }
    r.contours.push_back(cw);
    r.sequence.order = {1, 0, 2};
    const std::string text = run_post_processor(r, p);
    std::vector<std::string> tools, sides;
    for (const auto& l : lines_of(text)) {
        // The two spaces pick out the tool line "S1  T07"; cutting from the T, or from the G
        // below, drops the line number.
        if (l.find("  T") != std::string::npos) tools.push_back(l.substr(l.find("T")));
        if (l.find(" D") != std::string::npos) sides.push_back(l.substr(l.find('G')));
    }
    EXPECT_EQ(tools, (std::vector<std::string>{"T07", "T07", "T07"}));
    // The order is hole, outer, clockwise outer. G42 puts the cutter right of the path and G41
    // left, so only the reversed contour changes side; D1 goes with the hole and D2 with the
    // outers.
    EXPECT_EQ(sides, (std::vector<std::string>{"G42 D1", "G42 D2", "G41 D2"}));
    p.inner_tool_number = 3;
    EXPECT_NE(run_post_processor(r, p).find("S1  T03"), std::string::npos);
    p.compensation_mode = 0;
    EXPECT_EQ(run_post_processor(r, p).find(" D2"), std::string::npos);
}

TEST(CamEsprit, FeedOnlyOnTheFirstMoveAndHeaderLines) {
    MachineProfile p = esprit_profile();
    // The feed is cut to a whole number toward zero: 2000.9 is written as F2000, and -7.9 further
    // down as F-7, where rounding down would give -8.
    p.cut_feed = 2000.9;
    p.arc_voltage = 120;
    p.material = "Mild Steel";
    p.thickness = 6.0f;
    CamResult r;
    r.contours = {contour_from_ring(rect_ring(0, 0, 10, 10), 0, 0, true)};
    r.sequence.order = {0};
    const std::string text = run_post_processor(r, p);
    const auto lines = lines_of(text);
    EXPECT_EQ(lines[1], "O0001");
    EXPECT_EQ(lines[2], "(-- Tarsk2D --)");
    EXPECT_EQ(lines[3], "(Post: Esprit Automation)");
    EXPECT_EQ(lines[4], "(Material: Mild Steel 6.0mm)");
    EXPECT_EQ(lines[5], "(Process: 120.0V)");
    EXPECT_EQ(lines[6], "(Units: mm)");
    EXPECT_EQ(text.find("Safe Z"), std::string::npos);
    const std::vector<std::string> tail{"N10 G90 G21",
                                        "N20 G0 X0.000 Y0.000",
                                        "N30 G42 D1",
                                        "N40 M10",
                                        "N50 G4 P0.500",
                                        "N60 G1 X10.000 Y0.000 F2000",
                                        "N70 G1 X10.000 Y10.000",
                                        "N80 G1 X0.000 Y10.000",
                                        "N90 G1 X0.000 Y0.000",
                                        "N100 M11",
                                        "N110 G40",
                                        "N120 M30",
                                        "%"};
    // Compared from the end, so the length of the comment header does not matter.
    EXPECT_EQ(std::vector<std::string>(lines.end() - static_cast<long>(tail.size()), lines.end()),
              tail);
    EXPECT_TRUE(check_esprit(text, 10).empty());

    p.current_amps = 130;
    EXPECT_NE(run_post_processor(r, p).find("(Process: 130A, 120.0V)\n"), std::string::npos);
    // A zero voltage is left out of the process line together with its comma.
    p.arc_voltage = 0;
    EXPECT_NE(run_post_processor(r, p).find("(Process: 130A)\n"), std::string::npos);
    // Mode 0 must drop the closing G40 along with G41 and G42.
    p.compensation_mode = 0;
    const std::string plain = run_post_processor(r, p);
    for (const char* g : {"G40", "G41", "G42"}) EXPECT_EQ(plain.find(g), std::string::npos) << g;
    p.cut_feed = -7.9;
    EXPECT_NE(run_post_processor(r, p).find(" F-7\n"), std::string::npos);
}

TEST(CamDialects, FullLayoutPassesTheDialectCheckers) {
    for (bool compensate : {false, true}) {
        const CamResult r = layout_result(compensate);
        ASSERT_FALSE(r.contours.empty());
        // Without tabs the pierce count at the end would not test the restarts.
        EXPECT_GT(r.tab_count, 0u);
        MachineProfile saf = saf_fro_profile();
        MachineProfile esprit = esprit_profile();
        // When the pipeline has already offset the paths, the posts must not add G41 or G42, or
        // the kerf would be compensated twice.
        if (compensate) saf.compensation_mode = esprit.compensation_mode = 0;
        const std::string saf_text = run_post_processor(r, saf);
        const auto saf_faults = check_saf_fro(saf_text, 3);
        // The streamed part runs only when the check fails, so front() is never called on an empty
        // list.
        EXPECT_TRUE(saf_faults.empty()) << saf_faults.front();
        EXPECT_NE(saf_text.find("G2 X"), std::string::npos);
        const std::string esprit_text = run_post_processor(r, esprit);
        const auto esprit_faults = check_esprit(esprit_text, 10);
        EXPECT_TRUE(esprit_faults.empty()) << esprit_faults.front();
        EXPECT_NE(esprit_text.find("G03 X"), std::string::npos);
        // Every contour on the sheet is cut: 3 parts, 3 holes.
        std::size_t starts = 0;
        for (const auto& l : lines_of(esprit_text)) starts += l.find(" M10") != std::string::npos;
        // Each tab stops the torch and fires it again, adding one M10 to the six that start the
        // contours.
        EXPECT_EQ(starts, 6u + r.tab_count);
    }
}

// Signed overflow is undefined in C++, so the sum has to wrap explicitly. From 2147483000, adding
// 2147483647 passes the int maximum and gives -649.
TEST(CamDialects, HugeLineNumberStepsWrapInsteadOfOverflowing) {
    CamResult r;
    r.contours = {contour_from_ring(rect_ring(0, 0, 10, 10), 0, 0, true)};
    r.sequence.order = {0};
    for (MachineProfile p : {saf_fro_profile(), esprit_profile(), generic_profile()}) {
        p.line_numbers = true;
        p.line_number_start = 2147483000;
        p.line_number_step = 2147483647;
        EXPECT_FALSE(run_post_processor(r, p).empty()) << p.name;
    }
    EXPECT_EQ(advance_line_number(2147483647, 1), -2147483648);
    EXPECT_EQ(advance_line_number(10, 2), 12);
}

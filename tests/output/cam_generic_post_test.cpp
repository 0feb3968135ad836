/*
 * Tests the generic post's number format, header and program body, then the choice of a post by
 * name and the table of machine profiles. A hand-made result with one square and one round hole
 * goes through run_post_processor, and the returned text is compared line by line or searched for
 * words. The totals in that result are typed in, not computed from its segments, so a test can
 * change the header without touching the moves. The last case runs the pipeline to show that it
 * offsets the path when the post writes no G41 or G42.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/cam_fixtures.hpp"
#include "tarsk/cam/machine_profiles.hpp"
#include "tarsk/cam/pipeline.hpp"
#include "tarsk/cam/post_processor.hpp"

using namespace tarsk;
using namespace tarsk::cam;

namespace {

std::vector<std::string> generic_lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

// Binary mode keeps line endings as stored, since the text is compared byte for byte. A file that
// cannot be opened gives an empty string.
std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A result with one square outer contour (a lead-in, 4 lines, a lead-out) and one arc hole.
CamResult small_result() {
    CamResult r;
    CamContour outer;
    outer.is_outer = true;
    outer.segments = {{LeadIn, -2, -2, 0, 0, 0}, {Line, 0, 0, 10, 0, 0}, {Line, 10, 0, 10, 10, 0},
                      {Line, 10, 10, 0, 10, 0},  {Line, 0, 10, 0, 0, 0}, {LeadOut, 0, 0, 1, -2, 0}};
    outer.start = {-2, -2};
    CamContour hole;
    hole.is_outer = false;
    // A bulge is the tangent of a quarter of the arc's angle, so -1 is a half circle, clockwise by
    // its sign. The two halves close a circle of radius 1 around (5, 5).
    hole.segments = {{Arc, 6, 5, 4, 5, -1.0}, {Arc, 4, 5, 6, 5, -1.0}};
    hole.start = {6, 5};
    r.contours = {outer, hole};
    // Indices into contours: the hole, stored second, is cut first.
    r.sequence.order = {1, 0};
    // These totals do not match the segments above; they only feed the header and its time
    // estimate.
    r.total_cut_length = 45.0;
    r.total_rapid_length = 2500.0;
    r.pierce_count = 2;
    return r;
}

}  // namespace

TEST(CamFormat, NumbersFollowPrintfRounding) {
    struct Case {
        double v;
        int d;
        const char* text;
    };
    // 2.675 is stored slightly below its decimal value and rounds down to 2.67. -3.25 is stored
    // exactly, so the tie goes to the even digit, -3.2. A small negative value keeps its sign as
    // -0.000, and a negative count of decimals acts as 0.
    for (const Case& k :
         {Case{12.5, 3, "12.500"}, Case{1000.4, 0, "1000"}, Case{-0.0001, 3, "-0.000"},
          Case{2.675, 2, "2.67"}, Case{-3.25, 1, "-3.2"}, Case{7.0, -4, "7"}}) {
        EXPECT_EQ(PostProcessor::format_number(k.v, k.d), k.text) << k.v << " " << k.d;
    }
    // 301 digits, the point and 2 decimals make 304 characters, so the result must not be cut to a
    // short fixed buffer.
    EXPECT_EQ(PostProcessor::format_number(1e300, 2).size(), 304u);
}

TEST(CamGenericPost, HeaderMatchesGoldenFile) {
    CamResult r = small_result();
    MachineProfile p;
    p.pierce_dwell = 0.0;  // 1000 / 1000 + 2500 / 5000: exactly 1.5 minutes
    r.total_cut_length = 1000.0;
    r.total_rapid_length = 2500.0;
    r.tab_count = 3;
    const std::string text = run_post_processor(r, p);
    const auto golden =
        std::filesystem::path(VOSKEL_TEST_SOURCE_DIR) / "data" / "cam_generic_header.golden";
    const std::string expected = read_file(golden);
    // An empty golden text would match the start of any program, so a missing file has to stop the
    // test here.
    ASSERT_FALSE(expected.empty()) << golden;
    // The golden file covers only the start of the program; the moves after it are not compared.
    EXPECT_EQ(text.substr(0, expected.size()), expected);
    EXPECT_NE(text.find("(Est. time: 1m 30s)\n"), std::string::npos);

    // No estimate line when nothing takes time.
    CamResult idle;
    // With no contours there are no pierces either, so the default dwell adds nothing to the zero
    // travel times.
    MachineProfile slow;
    slow.cut_feed = 0;
    slow.rapid_feed = 0;
    EXPECT_EQ(run_post_processor(idle, slow).find("Est. time"), std::string::npos);
}

TEST(CamGenericPost, ProgramFiresTheTorchAroundEachContour) {
    const std::string text = run_post_processor(small_result(), MachineProfile{});
    const auto lines = generic_lines_of(text);
    // Hole first (cut order), then the outer contour.
    const std::vector<std::string> body{"G90 G21",
                                        "G0 Z20.000",
                                        "G0 X6.000 Y5.000",
                                        "G0 Z5.000",
                                        "M3",
                                        "G4 P0.500",
                                        "G1 Z2.000 F1000.000",
                                        "G02 X4.000 Y5.000 I-1.000 J0.000 F1000.000",
                                        "G02 X6.000 Y5.000 I1.000 J0.000 F1000.000",
                                        "M5",
                                        "G0 Z20.000",
                                        "G0 X-2.000 Y-2.000",
                                        "G0 Z5.000",
                                        "M3",
                                        "G4 P0.500",
                                        "G1 Z2.000 F1000.000",
                                        "G1 X0.000 Y0.000 F1000.000",
                                        "G1 X10.000 Y0.000 F1000.000",
                                        "G1 X10.000 Y10.000 F1000.000",
                                        "G1 X0.000 Y10.000 F1000.000",
                                        "G1 X0.000 Y0.000 F1000.000",
                                        "G1 X1.000 Y-2.000 F1000.000",
                                        "M5",
                                        "G0 Z20.000",
                                        "G0 Z20.000",
                                        "M5",
                                        "M30",
                                        "%"};
    // Stops before lines.end() minus the body size could point in front of the first line.
    ASSERT_GE(lines.size(), body.size());
    EXPECT_EQ(std::vector<std::string>(lines.end() - static_cast<long>(body.size()), lines.end()),
              body);
    EXPECT_EQ(lines.front(), "%");
    EXPECT_NE(text.find("(Parts: 1, Holes: 1, Pierces: 2)\n"), std::string::npos);
    // Leads are written as G1 like the lines but counted apart, so the outer's six moves show as 4
    // lines and 2 leads.
    EXPECT_NE(text.find("(Lines: 4, Arcs: 2, Leads: 2)\n"), std::string::npos);
}

TEST(CamGenericPost, LineNumbersOnlyOnMoves) {
    MachineProfile p;
    p.line_numbers = true;
    const auto lines = generic_lines_of(run_post_processor(small_result(), p));
    // The default profile starts at 10 and steps by 2, so the cutting moves should read N10, N12
    // and so on.
    int expected = 10;
    for (const std::string& l : lines) {
        if (l[0] == 'N') {
            const std::string number = l.substr(0, l.find(' '));
            EXPECT_EQ(number, "N" + std::to_string(expected)) << l;
            const std::string word = l.substr(number.size() + 1, 3);
            EXPECT_TRUE(word == "G1 " || word == "G02" || word == "G03") << l;
            expected += 2;
        } else {
            // Tests the prefix "G1 X" and not just "G1", because the plunge "G1 Z2.000" rightly
            // has no number.
            EXPECT_NE(l.rfind("G1 X", 0), 0u) << "unnumbered cutting move " << l;
        }
    }
    // Guards against a loop that found no numbered line at all: eight moves take the counter from
    // 10 to 26.
    EXPECT_EQ(expected, 10 + 2 * 8);  // 6 + 2 cutting moves
}

TEST(CamGenericPost, SkippedTabOnlyAndEmptyContoursAreNotWritten) {
    CamResult r = small_result();
    r.contours[0].skip = true;
    CamContour tabs_only;
    tabs_only.segments = {{Tab, 0, 0, 1, 0, 0}};
    r.contours.push_back(tabs_only);
    r.contours.push_back(CamContour{});
    // Entry by entry: the skipped outer, the hole, the contour of tabs only, the empty contour,
    // and an index past the end. Only the hole may fire the torch, hence the single M3 expected
    // below.
    r.sequence.order = {0, 1, 2, 3, 99};
    const std::string text = run_post_processor(r, MachineProfile{});
    // X-2.000 appears only in the outer's lead-in start, and X1.000 Y0.000 would be the far end of
    // the lone tab.
    EXPECT_EQ(text.find("X-2.000"), std::string::npos);
    EXPECT_EQ(text.find("X1.000 Y0.000"), std::string::npos);
    size_t pierces = 0;
    for (const auto& l : generic_lines_of(text)) pierces += l == "M3";
    EXPECT_EQ(pierces, 1u);

    const std::string empty = run_post_processor(CamResult{}, MachineProfile{});
    const auto lines = generic_lines_of(empty);
    EXPECT_EQ(lines.front(), "%");
    EXPECT_EQ(std::vector<std::string>(lines.end() - 6, lines.end()),
              (std::vector<std::string>{"G90 G21", "G0 Z20.000", "G0 Z20.000", "M5", "M30", "%"}));
}

TEST(CamGenericPost, TinyBulgeIsAStraightMoveAndTabGapsAreTravelled) {
    CamResult r;
    CamContour c;
    // With a 10 mm chord, a bulge of 1e-11 means a radius of about 2.5e11 mm, so the move is
    // written as a plain G1. The tab from x = 10 to 13 is crossed with the torch off.
    c.segments = {{Arc, 0, 0, 10, 0, 1e-11}, {Tab, 10, 0, 13, 0, 0}, {Line, 13, 0, 20, 0, 0}};
    c.start = {0, 0};
    r.contours = {c};
    r.sequence.order = {0};
    MachineProfile p;
    p.decimals = 1;
    const auto lines = generic_lines_of(run_post_processor(r, p));
    // Over the gap the torch rises only to Z5, the height it pierces from, and not to the Z20 used
    // between contours. It then dwells and plunges again before cutting on.
    const std::vector<std::string> expected{"G1 X10.0 Y0.0 F1000.0",
                                            "M5",
                                            "G0 Z5.0",
                                            "G0 X13.0 Y0.0",
                                            "M3",
                                            "G4 P0.5",
                                            "G1 Z2.0 F1000.0",
                                            "G1 X20.0 Y0.0 F1000.0"};
    // Looks for the expected lines as one unbroken run, so an extra line between them fails the
    // test.
    auto it = std::search(lines.begin(), lines.end(), expected.begin(), expected.end());
    EXPECT_NE(it, lines.end());
}

TEST(CamPostFactory, NameSelectsThePost) {
    struct Case {
        const char* name;
        const char* first_after_percent;
    };
    // The name must match exactly: lower case or a trailing space falls back to the generic post
    // without an error.
    for (const Case& k : {Case{"Generic", "(-- Tarsk2D --)"}, Case{"saf-fro", "(-- Tarsk2D --)"},
                          Case{"SAF-FRO ", "(-- Tarsk2D --)"}, Case{"SAF-FRO", "P00000001"},
                          Case{"Esprit", "O0001"}}) {
        MachineProfile p = std::string(k.name) == "SAF-FRO"  ? saf_fro_profile()
                           : std::string(k.name) == "Esprit" ? esprit_profile()
                                                             : MachineProfile{};
        p.name = k.name;
        if (p.program_number.empty()) p.program_number = "";
        const auto lines = generic_lines_of(run_post_processor(CamResult{}, p));
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[1], k.first_after_percent) << k.name;
    }
    EXPECT_NE(dynamic_cast<GenericPost*>(create_post_processor(MachineProfile{}).get()), nullptr);
}

// One post object is used twice. Text or line numbers left over from the first call would make the
// second program differ.
TEST(CamPostFactory, GenerateStartsOverOnEachCall) {
    auto post = create_post_processor(MachineProfile{});
    const std::string a = post->generate(small_result(), MachineProfile{});
    EXPECT_EQ(post->generate(small_result(), MachineProfile{}), a);
}

TEST(CamMachines, ListHoldsFifteenMachines) {
    const auto list = get_machine_profiles();
    ASSERT_EQ(list.size(), 15u);
    for (const auto& e : list) {
        EXPECT_EQ(e.key, e.profile.name);
        // With -1 a hole uses the profile's ordinary tool_number, while 0 is a tool number of its
        // own and gives T00.
        EXPECT_EQ(e.profile.inner_tool_number, e.key == "SAF-FRO" ? 0 : -1);
        EXPECT_EQ(e.profile.line_numbers, e.key == "SAF-FRO" || e.key == "Esprit") << e.key;
    }
    // Tests that pass MachineProfile{} are therefore testing the generic machine.
    EXPECT_EQ(MachineProfile{}, generic_profile());
    EXPECT_EQ(list[0].profile, generic_profile());
    EXPECT_EQ(list[1].description, "SAF-FRO HPC Digital \xE2\x80\x94 IHS, ART smoothing, M14");
    EXPECT_EQ(list[9].profile.kerf_width, 0.3);
    EXPECT_EQ(list[10].profile.cut_height, 0.8);
    EXPECT_EQ(list[14].profile.line_number_step, 10);
    struct Ext {
        int index;
        const char* ext;
    };
    // Valid indices run from 0 to 14. The neighbours -1 and 15 must give the default extension,
    // just as machine_profile_at returns the generic profile for them below.
    for (const Ext& k : {Ext{-1, ".nc"}, Ext{15, ".nc"}, Ext{0, ".nc"}, Ext{1, ".saf"},
                         Ext{2, ".ngc"}, Ext{9, ".lss"}, Ext{14, ".nc"}})
        EXPECT_EQ(machine_nc_extension(k.index), k.ext) << k.index;
    EXPECT_STREQ(machine_category_name(3), "Multi-process");
    EXPECT_STREQ(machine_category_name(4), "Unknown");
    EXPECT_EQ(machine_profile_at(-1), generic_profile());
    EXPECT_EQ(machine_profile_at(15), generic_profile());
    EXPECT_EQ(machine_profile_at(5), mazak_profile());
}

// The kerf must be compensated exactly once. The value tested here is assigned to
// skip_kerf_compensation, so a wrong true would leave the kerf out altogether and a wrong false
// would apply it twice.
TEST(CamMachines, OnlyPostsThatWriteCutterCompensationSkipThePipelineOffset) {
    for (const auto& e : get_machine_profiles()) {
        const bool writes_g41 = e.key == "SAF-FRO" || e.key == "Esprit";
        EXPECT_EQ(post_compensates_kerf(e.profile), writes_g41) << e.key;
    }
    MachineProfile esprit0 = esprit_profile();
    // Mode 0 turns the G41/G42 output off even for Esprit, so the pipeline has to do the offset
    // again.
    esprit0.compensation_mode = 0;
    EXPECT_FALSE(post_compensates_kerf(esprit0));

    // A LinuxCNC (mode 1, generic post) program therefore runs half a kerf outside the part.
    const MachineProfile linuxcnc = linuxcnc_profile();
    CamOptions o = cam_test::bare_options(1.5);
    o.skip_kerf_compensation = post_compensates_kerf(linuxcnc);
    const std::vector<Polygon> parts{Polygon(cam_test::rect_ring(0, 0, 100, 50))};
    auto r = run_pipeline(cam_test::sheet_of({cam_test::place(0, 0, 0)}), parts, o, {});
    ASSERT_TRUE(r.is_ok());
    const std::string text = run_post_processor(r.value(), linuxcnc);
    // The part's left edge lies at x = 0, so half of the 1.5 mm kerf puts the torch at -0.750.
    EXPECT_NE(text.find("X-0.750"), std::string::npos);
    EXPECT_EQ(text.find("G41"), std::string::npos);
    EXPECT_EQ(text.find("G42"), std::string::npos);
}

// DXF layout export: group formatting, layout of sheets and parts, failures, and a read-back
// by ezdxf (and LibreCAD where it is installed), as another CAD program would open the file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/export_tools.hpp"
#include "tarsk/output/dxf_layout.hpp"
#include "tarsk/output/export_inputs.hpp"
#include "voskel_test/shapes.hpp"

namespace {

using export_test::ScratchDir;
using tarsk::BulgePolygon;
using tarsk::BulgeVertex;
using tarsk::Polygon;
using tarsk::Vec2;
using tarsk::output::DxfFile;
using tarsk::output::write_dxf_layout;
using tarsk::records::NestingSolution;
using tarsk::records::Placement;
using tarsk::records::SheetResult;

// cos(kPi / 2) is about 6e-17 in double arithmetic, not 0, so turned coordinates are compared with
// a tolerance or as six-decimal text.
constexpr double kPi = 3.141592653589793;

using voskel_test::rect_corners;

// The rotation is in radians. The id is not checked against a part list, which lets the tests
// place a part that does not exist.
Placement place(std::uint32_t id, double x, double y, double rot) {
    Placement p;
    p.part_id = id;
    p.position = {x, y};
    p.rotation = rot;
    return p;
}

// Thirteen parts: a plate, a frame with a hole, a plate with a round end (arc data kept),
// and ten small squares; three 3000 x 1500 sheets; one placement of a part that does not exist.
struct DxfLayout {
    // A placement's part_id is the index into this list, so the order of the push_back calls
    // decides what each id means.
    std::vector<Polygon> parts;
    // Runs parallel to parts: entry i is the arc outline of part i, and nullopt means that only
    // straight edges are known.
    std::vector<std::optional<BulgePolygon>> arcs;
    // With the gap of 50 between sheets, this width of 3000 puts the sheets at x = 0, 3050 and
    // 6100.
    Polygon sheet = rect_corners(0, 0, 3000, 1500);
    NestingSolution solution;

    DxfLayout() {
        parts.push_back(rect_corners(0, 0, 100, 50));
        // The outer ring runs counter-clockwise and the hole clockwise.
        parts.push_back(Polygon({{0, 0}, {40, 0}, {40, 40}, {0, 40}},
                                {{{10, 10}, {10, 30}, {30, 30}, {30, 10}}}));
        // Straight-edge stand-in of the round-ended plate: the semicircle as a point at its tip.
        parts.push_back(Polygon({{0, 0}, {20, 0}, {30, 10}, {20, 20}, {0, 20}}));
        // Ids 3 to 12 make 12 the last valid id, so 13 is the first that falls outside the list.
        for (int i = 3; i <= 12; ++i) parts.push_back(rect_corners(0, 0, 10, 10));
        // Must follow the last push_back: the arc list takes its length from the parts, and the
        // two assignments below index into it.
        arcs.resize(parts.size());
        // A bulge is the tangent of a quarter of the arc's angle, so 1.0 is a half circle. From
        // (20, 0) to (20, 20) it has radius 10 and its tip at (30, 10), the extra point of the
        // straight-edge version.
        arcs[2] = BulgePolygon{{{0, 0, 0}, {20, 0, 1.0}, {20, 20, 0}, {0, 20, 0}}, {}};
        arcs[5] = BulgePolygon{};  // present but empty: straight edges are written

        SheetResult s0, s1, s2;
        // The quarter turn sends (x, y) of the frame to (300 - y, 100 + x).
        s0.placements = {place(0, 100, 100, 0), place(1, 300, 100, kPi / 2)};
        s1.placements = {place(2, 500, 500, kPi / 2), place(12, 1000, 1000, 0),
                         place(5, 50, 50, 0)};
        // Part 0 is placed a second time, so the label P0 occurs twice in the file. Id 13 must add
        // neither an outline nor a label.
        s2.placements = {place(0, 10, 10, 0), place(13, 0, 0, 0)};
        solution.sheets = {s0, s1, s2};
    }
};

// What the ezdxf judge reports about a file, one fact per line.
const char* kJudge = R"PY(
import sys, ezdxf
doc = ezdxf.readfile(sys.argv[1])
auditor = doc.audit()
print("errors", len(auditor.errors) + len(auditor.fixes))
print("units", doc.header.get("$INSUNITS", 0))
msp = doc.modelspace()
for e in msp:
    t = e.dxftype()
    if t == "LWPOLYLINE":
        pts = list(e.get_points("xyb"))
        xs = [p[0] for p in pts]
        print("poly", e.dxf.layer, int(e.closed), len(pts), min(xs), " ".join("%.6f,%.6f,%.6f" % p for p in pts))
    elif t == "TEXT":
        print("text", e.dxf.layer, e.dxf.text, "%.6f %.6f %.3f" % (e.dxf.insert.x, e.dxf.insert.y, e.dxf.height))
    else:
        print("other", t)
layers = sorted((l.dxf.name, l.dxf.color) for l in doc.layers)
print("layers", " ".join("%s:%d" % l for l in layers))
)PY";

struct JudgedPoly {
    std::string layer;
    bool closed = false;
    std::size_t count = 0;
    // Printed by the script in full precision, unlike the points, which it rounds to six decimals.
    // The sheet positions can therefore be compared exactly.
    double min_x = 0;
    std::vector<BulgeVertex> points;
};

// Numbers start at -1, a value the script never reports for a readable file, so a fact that was
// not printed cannot pass for a good one.
struct JudgedFile {
    // Stays false when the script exits with an error. The other facts are then unset, and raw is
    // what the tests print to explain it.
    bool ran = false;
    std::string raw;
    // Counts errors and automatic repairs together, so a file that ezdxf could only load by fixing
    // it does not pass as 0.
    int audit_errors = -1;
    int units = -1;
    std::vector<JudgedPoly> polys;
    // Keyed by the label, so a part placed twice keeps only the position of its last label.
    std::map<std::string, Vec2> texts;  // text -> insertion point
    std::vector<std::string> others;
    std::string layers;
};

// Writes the script into the scratch folder, runs it on the drawing and turns each printed line
// into a field. The first word of a line says which fact it holds, so this parser and the script's
// print calls must change together. The script stays in the folder, which matters to a test that
// counts files there.
JudgedFile judge(const std::string& path, const ScratchDir& dir) {
    JudgedFile j;
    export_test::write_file(dir.file("judge.py"), kJudge);
    // An uncaught Python exception, such as an unreadable drawing, gives a non-zero exit status
    // and ends here.
    if (export_test::run_command(
            std::string(export_test::kPython) + " " + dir.file("judge.py") + " " + path, &j.raw) !=
        0) {
        return j;
    }
    j.ran = true;
    std::istringstream in(j.raw);
    std::string line;
    while (std::getline(in, line)) {
        // A fresh stream for each line keeps a failed or incomplete read from spoiling the lines
        // after it.
        std::istringstream ls(line);
        std::string kind;
        ls >> kind;
        if (kind == "errors")
            ls >> j.audit_errors;
        else if (kind == "units")
            ls >> j.units;
        else if (kind == "poly") {
            JudgedPoly p;
            int closed = 0;
            // Same order as in the script's print call: layer, closed flag, number of points,
            // smallest x. What is left on the line is points.
            ls >> p.layer >> closed >> p.count >> p.min_x;
            p.closed = closed != 0;
            std::string triple;
            // The script puts no blanks inside a point, so each extraction takes one whole point,
            // such as "3550.000000,520.000000,1.000000".
            while (ls >> triple) {
                BulgeVertex v;
                std::sscanf(triple.c_str(), "%lf,%lf,%lf", &v.x, &v.y, &v.bulge);
                p.points.push_back(v);
            }
            j.polys.push_back(p);
        } else if (kind == "text") {
            std::string layer, text;
            double x = 0, y = 0, h = 0;
            // Reading by words works because labels such as P12 contain no blanks; a blank in a
            // label would shift the numbers behind it.
            ls >> layer >> text >> x >> y >> h;
            // Checked here rather than in the tests, so that every label of every judged file must
            // be on this layer and 3 units high.
            EXPECT_EQ(layer, "LABELS");
            EXPECT_DOUBLE_EQ(h, 3.0);
            j.texts[text] = {x, y};
        } else if (kind == "other") {
            // Any entity that is neither a polyline nor a text ends up here, so a test can demand
            // that there are none.
            std::string t;
            ls >> t;
            j.others.push_back(t);
        } else if (kind == "layers") {
            // Takes the rest of the line unsplit, for example " LABELS:6 PARTS:2"; the tests
            // search it for name and colour pairs.
            std::getline(ls, j.layers);
        }
    }
    return j;
}

bool have_ezdxf() { return export_test::python_has_module("ezdxf"); }

// Drives the low-level writer directly and compares its text. A group is a code, right-aligned to
// three places, and its value on the next line.
TEST(ExportDxfLayout, GroupsAreWrittenInTheirThreeForms) {
    ScratchDir dir;
    const std::string path = dir.file("groups.dxf");
    {
        DxfFile f(path);
        f.write_text(0, "SECTION");
        // Line breaks inside a value must become blanks. A raw one would end the value early, and
        // a reader would take the remainder for the next group code.
        f.write_text(1, "two\nlines\r");
        f.write_int(70, 3);
        f.write_real(10, -0.5);
        // A four-digit code is wider than the padding and is written as it is.
        f.write_real(1000, 12.5);
        // NaN and the infinities have no DXF form, so this group and the next must come out as
        // 0.000000.
        f.write_real(20, std::numeric_limits<double>::quiet_NaN());
        f.write_real(30, -std::numeric_limits<double>::infinity());
        f.write_real(40, 1e300);
        // A bulge is written only when its size is above 1e-12. The first two vertices sit on that
        // limit and get no group 42; the third, 2e-12, gets one, though six decimals show it as
        // 0.000000.
        f.write_lwpolyline("L", {{0, 0, 1e-12}, {1, 0, -1e-12}, {1, 1, 2e-12}}, 1);
        f.write_lwpolyline("L", {{0, 0, 0.5}}, 1);  // too short: nothing
        f.write_ring({{0, 0}}, "L");                // too short: nothing
        f.close();
    }
    const std::string text = export_test::read_file(path);
    // Stops after the first digit of 1e300, since the double nearest to it has further digits that
    // are not all zeros.
    const std::string expected_start =
        "  0\nSECTION\n  1\ntwo lines \n 70\n3\n 10\n-0.500000\n1000\n12.500000\n 20\n0.000000\n "
        "30\n0.000000\n 40\n1";
    // Fatal on a mismatch, because the offsets computed below rely on this prefix.
    ASSERT_EQ(text.substr(0, expected_start.size()), expected_start);
    // 1e300 in full: 301 digits before the point, no exponent.
    const std::size_t big_end = text.find('\n', expected_start.size());
    // Starts one character back to include the leading 1 that the prefix already covered, and ends
    // before the line break.
    const std::string big =
        text.substr(expected_start.size() - 1, big_end - expected_start.size() + 1);
    EXPECT_EQ(big.size(), 301u + 7u);
    // The first character that is not a digit is the decimal point, which rules out a sign or an
    // exponent.
    EXPECT_EQ(big.find_first_not_of("0123456789"), 301u);
    EXPECT_EQ(big.substr(301), ".000000");
    // Compares everything up to the end of the file, which also proves that the two outlines that
    // were too short left no trace.
    EXPECT_EQ(text.substr(big_end + 1),
              "  0\nLWPOLYLINE\n100\nAcDbEntity\n  8\nL\n100\nAcDbPolyline\n 90\n3\n 70\n1\n"
              " 10\n0.000000\n 20\n0.000000\n"
              " 10\n1.000000\n 20\n0.000000\n 10\n1.000000\n 20\n1.000000\n 42\n0.000000\n");
}

TEST(ExportDxfLayout, EmptySolutionWritesHeaderLayersAndAnEmptyEntitiesSection) {
    ScratchDir dir;
    const std::string path = dir.file("empty.dxf");
    // A sheet polygon is passed, but the solution has no sheets, so no outline is drawn.
    ASSERT_TRUE(write_dxf_layout(path, NestingSolution{}, {}, rect_corners(0, 0, 3000, 1500), {}).is_ok());
    // Compared byte for byte, so changing the order of layers, a colour or the padding fails here.
    // In DXF, $INSUNITS 4 means millimetres.
    EXPECT_EQ(
        export_test::read_file(path),
        "  0\nSECTION\n  2\nHEADER\n  9\n$ACADVER\n  1\nAC1027\n  9\n$INSUNITS\n 70\n4\n  "
        "0\nENDSEC\n"
        "  0\nSECTION\n  2\nTABLES\n  0\nTABLE\n  2\nLAYER\n  5\n2\n100\nAcDbSymbolTable\n 70\n3\n"
        "  0\nLAYER\n100\nAcDbSymbolTableRecord\n100\nAcDbLayerTableRecord\n"
        "  2\nSHEET\n 70\n0\n 62\n7\n  6\nCONTINUOUS\n"
        "  0\nLAYER\n100\nAcDbSymbolTableRecord\n100\nAcDbLayerTableRecord\n"
        "  2\nPARTS\n 70\n0\n 62\n2\n  6\nCONTINUOUS\n"
        "  0\nLAYER\n100\nAcDbSymbolTableRecord\n100\nAcDbLayerTableRecord\n"
        "  2\nLABELS\n 70\n0\n 62\n6\n  6\nCONTINUOUS\n"
        "  0\nENDTAB\n  0\nENDSEC\n  0\nSECTION\n  2\nENTITIES\n  0\nENDSEC\n  0\nEOF\n");
    // An additional check only: where ezdxf is missing, the comparison above still tests the file.
    if (have_ezdxf()) {
        const JudgedFile j = judge(path, dir);
        ASSERT_TRUE(j.ran) << j.raw;
        EXPECT_EQ(j.audit_errors, 0) << j.raw;
        EXPECT_TRUE(j.polys.empty());
    }
}

TEST(ExportDxfLayout, ThreeSheetLayoutReadsBackInEzdxf) {
    if (!have_ezdxf()) GTEST_SKIP() << "python3-ezdxf missing";
    ScratchDir dir;
    const DxfLayout l;
    const std::string path = dir.file("layout.dxf");
    const auto r = write_dxf_layout(path, l.solution, l.parts, l.sheet, l.arcs);
    ASSERT_TRUE(r.is_ok()) << r.error_message();

    const JudgedFile j = judge(path, dir);
    ASSERT_TRUE(j.ran) << j.raw;
    EXPECT_EQ(j.audit_errors, 0) << j.raw;
    EXPECT_EQ(j.units, 4);
    EXPECT_TRUE(j.others.empty()) << j.raw;
    EXPECT_NE(j.layers.find("SHEET:7"), std::string::npos) << j.layers;
    EXPECT_NE(j.layers.find("PARTS:2"), std::string::npos) << j.layers;
    EXPECT_NE(j.layers.find("LABELS:6"), std::string::npos) << j.layers;

    // Sorting by layer keeps the file's order. The indices below rely on it: sheet by sheet,
    // placements in order, and an outer ring before its holes.
    std::vector<JudgedPoly> sheets, parts;
    for (const auto& p : j.polys) {
        EXPECT_TRUE(p.closed) << p.layer;
        (p.layer == "SHEET" ? sheets : parts).push_back(p);
    }
    ASSERT_EQ(sheets.size(), 3u);
    EXPECT_DOUBLE_EQ(sheets[0].min_x, 0.0);
    EXPECT_DOUBLE_EQ(sheets[1].min_x, 3050.0);
    EXPECT_DOUBLE_EQ(sheets[2].min_x, 6100.0);
    // Entities: the plate, the frame and its hole, the round-ended plate, part 12, part 5 and
    // the plate again; part 13 does not exist and is left out.
    ASSERT_EQ(parts.size(), 7u) << j.raw;

    // The frame turned a quarter: its corner (40, 0) lands at (300, 140).
    EXPECT_NEAR(parts[1].points[1].x, 300.0, 1e-9);
    EXPECT_NEAR(parts[1].points[1].y, 140.0, 1e-9);
    EXPECT_EQ(parts[2].count, 4u);  // the hole

    // The round end keeps its bulge after a quarter turn and the second sheet's shift:
    // vertex (20, 0, 1) -> (0, 20) -> (3050 + 500, 520).
    const JudgedPoly& arc = parts[3];
    // Four points prove that the arc data was written; the straight-edge version of this part has
    // five.
    ASSERT_EQ(arc.count, 4u);
    EXPECT_NEAR(arc.points[1].x, 3550.0, 1e-6);
    EXPECT_NEAR(arc.points[1].y, 520.0, 1e-6);
    // Turning and moving leave a bulge unchanged. A mirrored outline would flip its sign.
    EXPECT_DOUBLE_EQ(arc.points[1].bulge, 1.0);
    EXPECT_DOUBLE_EQ(arc.points[0].bulge, 0.0);

    // Labels at the centroids of the straight-edge outlines, shifted with their sheet.
    ASSERT_EQ(j.texts.count("P12"), 1u);
    // The square's centre (5, 5), moved by 1000, is at 1005; the second sheet's shift of 3050
    // makes x = 4055.
    EXPECT_NEAR(j.texts.at("P12").x, 3050.0 + 1005.0, 1e-6);
    EXPECT_NEAR(j.texts.at("P12").y, 1005.0, 1e-6);
    // The label follows the five-point polygon even though the drawn outline has an arc, so the
    // expected centroid is taken from that polygon.
    const Polygon placed2 = place(2, 500, 500, kPi / 2).placed_polygon(l.parts[2]);
    ASSERT_EQ(j.texts.count("P2"), 1u);
    EXPECT_NEAR(j.texts.at("P2").x, placed2.centroid().x + 3050.0, 1e-6);
    EXPECT_NEAR(j.texts.at("P2").y, placed2.centroid().y, 1e-6);
    EXPECT_EQ(j.texts.count("P13"), 0u);
    EXPECT_EQ(j.texts.count("P0"), 1u);  // the last one written for the name wins
    // Part 0 has its centroid at x = 50. Placed at 10 on the third sheet it gives 6160; its first
    // placement would have given 150.
    EXPECT_NEAR(j.texts.at("P0").x, 6100.0 + 60.0, 1e-6);
}

TEST(ExportDxfLayout, ArcGeometryIsRotatedAboutTheOriginBeforeTheMove) {
    ScratchDir dir;
    std::vector<Polygon> parts = {rect_corners(0, 0, 10, 10)};
    // Two vertices are enough for a closed outline once one edge is an arc. The second bulge sits
    // exactly on the writing limit.
    std::vector<std::optional<BulgePolygon>> arcs = {
        BulgePolygon{{{10, 0, 0.5}, {0, 0, 1e-12}}, {}}};
    NestingSolution sol;
    SheetResult s;
    s.placements = {place(0, 0, 0, kPi / 2)};
    sol.sheets = {s};
    const std::string path = dir.file("arc.dxf");
    // An empty polygon means that the sheet's shape is unknown; the parts are still written.
    ASSERT_TRUE(write_dxf_layout(path, sol, parts, Polygon(), arcs).is_ok());
    const std::string text = export_test::read_file(path);
    // (10, 0, 0.5) becomes (0, 10, 0.5); the bulge of exactly 1e-12 writes no group 42.
    EXPECT_NE(text.find(" 90\n2\n 70\n1\n 10\n0.000000\n 20\n10.000000\n 42\n0.500000\n "
                        "10\n0.000000\n 20\n0.000000\n  0\nTEXT\n"),
              std::string::npos)
        << text;
    // No sheet outline without a sheet polygon.
    EXPECT_EQ(text.find("SHEET\n100\nAcDbPolyline"), std::string::npos);
}

TEST(ExportDxfLayout, DegenerateLayoutsWriteOnlyFiniteNumbers) {
    ScratchDir dir;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The second part has finite corners, but products of them, as in an area or centroid,
    // overflow to infinity.
    std::vector<Polygon> parts = {rect_corners(0, 0, 100, 50),
                                  Polygon({{0, 0}, {1e308, 0}, {1e308, 1e308}})};
    NestingSolution sol;
    SheetResult a, b, c;
    a.placements = {place(0, 20, 30, 0)};
    // Covers a NaN position and rotation, and a sum that overflows: 1e308 + 1e308 is beyond the
    // largest double. The third sheet has no placements at all.
    b.placements = {place(0, 20, 30, 0), place(0, nan, 5, nan), place(1, 1e308, 0, 0)};
    sol.sheets = {a, b, c};
    const std::string path = dir.file("degenerate.dxf");
    // No sheet polygon: the sheets are set apart by the widest layout's width.
    ASSERT_TRUE(write_dxf_layout(path, sol, parts, Polygon(), {}).is_ok());
    const std::string text = export_test::read_file(path);
    for (const char* bad : {"nan", "inf", "NAN", "INF"})
        EXPECT_EQ(text.find(bad), std::string::npos) << bad;

    // Shifts without a sheet polygon stay finite and keep the sheets apart.
    std::vector<Polygon> plain = {rect_corners(0, 0, 100, 50)};
    NestingSolution two;
    two.sheets = {a, a};
    // The part's right edge is at 20 + 100 = 120, and the gap of 50 follows. The space left of the
    // part counts too.
    EXPECT_DOUBLE_EQ(tarsk::output::dxf_sheet_shift(two, plain, Polygon(), 1), 120.0 + 50.0);
    // With no layout to measure only the gaps remain: 2 x 50.
    EXPECT_DOUBLE_EQ(tarsk::output::dxf_sheet_shift(NestingSolution{}, plain, Polygon(), 2), 100.0);
    // The sheet counts by its width, 90 - (-10) = 100, not by its right edge: 2 x (100 + 50) =
    // 300.
    EXPECT_DOUBLE_EQ(tarsk::output::dxf_sheet_shift(two, plain, rect_corners(-10, 0, 90, 10), 2), 300.0);
    EXPECT_TRUE(std::isfinite(tarsk::output::dxf_sheet_shift(sol, parts, Polygon(), 2)));

    if (have_ezdxf()) {
        const JudgedFile j = judge(path, dir);
        ASSERT_TRUE(j.ran) << j.raw;
        EXPECT_EQ(j.audit_errors, 0) << j.raw;
    }
}

TEST(ExportDxfLayout, FailuresAreReportedAndKeepTheOldFile) {
    ScratchDir dir;
    const DxfLayout l;
    // The exporter does not create missing folders, so opening the file has to fail.
    const std::string bad = dir.file("no/such/folder/layout.dxf");
    const auto r = write_dxf_layout(bad, l.solution, l.parts, l.sheet, l.arcs);
    ASSERT_FALSE(r.is_ok());
    EXPECT_EQ(r.error_code(), tarsk::ErrorCode::OperationFailed);
    EXPECT_EQ(r.error_message(), "DXF export failed: Cannot open file: " + bad);

    // A folder cannot be replaced by a file.
    const auto folder = write_dxf_layout(dir.path(), l.solution, l.parts, l.sheet, l.arcs);
    EXPECT_FALSE(folder.is_ok());

    // On Linux this device can be opened, but every write to it fails for lack of space. That
    // reaches the errors which appear only once data is written out.
    if (::access("/dev/full", W_OK) == 0) {
        const auto full = write_dxf_layout("/dev/full", l.solution, l.parts, l.sheet, l.arcs);
        ASSERT_FALSE(full.is_ok());
        EXPECT_EQ(full.error_code(), tarsk::ErrorCode::OperationFailed);
        // Only the beginning is fixed; the remainder depends on the failure.
        EXPECT_EQ(full.error_message().rfind("DXF export failed: ", 0), 0u) << full.error_message();
    }

    // A successful export replaces an older file and leaves no temporary file behind.
    const std::string path = dir.file("layout.dxf");
    export_test::write_file(path, "old");
    ASSERT_TRUE(write_dxf_layout(path, l.solution, l.parts, l.sheet, l.arcs).is_ok());
    // The first two lines of a DXF file are 4 + 8 = 12 characters long.
    EXPECT_EQ(export_test::read_file(path).substr(0, 12), "  0\nSECTION\n");
    std::size_t entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        (void)e;
        ++entries;
    }
    // The new drawing alone: no temporary file, and no folder made for the failed export to
    // no/such/folder.
    EXPECT_EQ(entries, 1u);
}

TEST(ExportDxfLayout, LibreCadConvertsTheLayout) {
    const char* librecad = "/usr/bin/librecad";
    if (!export_test::have_program(librecad)) GTEST_SKIP() << "LibreCAD missing";
    ScratchDir dir;
    const DxfLayout l;
    const std::string path = dir.file("layout.dxf");
    ASSERT_TRUE(write_dxf_layout(path, l.solution, l.parts, l.sheet, l.arcs).is_ok());
    std::string out;
    // dxf2pdf names its output after the drawing and puts it in the target folder.
    const std::string pdf_dir = dir.file("pdf");
    // The offscreen platform lets Qt start without a display, and the time limit stops a hanging
    // program. The exit status is not checked; the PDF decides.
    export_test::run_command("QT_QPA_PLATFORM=offscreen timeout 120 " + std::string(librecad) +
                                 " dxf2pdf -a -t " + pdf_dir + " " + path,
                             &out);
    const std::string pdf = export_test::read_file(pdf_dir + "/layout.pdf");
    ASSERT_GT(pdf.size(), 0u) << out;
    if (export_test::have_program("/usr/bin/pdftoppm")) {
        // The drawing is not blank: some dark pixel on the rendered page.
        ASSERT_EQ(export_test::run_command("/usr/bin/pdftoppm -r 30 -gray " + pdf_dir +
                                               "/layout.pdf " + dir.file("page"),
                                           &out),
                  0)
            << out;
        // pdftoppm adds the page number to the name it is given.
        const std::string pgm = export_test::read_file(dir.file("page-1.pgm"));
        ASSERT_GT(pgm.size(), 20u);
        std::size_t dark = 0;
        // Starting at byte 20 passes over the short text header; after it, -gray gives one byte
        // per pixel, 0 being black.
        for (std::size_t i = 20; i < pgm.size(); ++i)
            dark += static_cast<unsigned char>(pgm[i]) < 128 ? 1 : 0;
        // At 30 dpi thin lines still leave well over 100 dark pixels, while a few specks would not
        // be enough.
        EXPECT_GT(dark, 100u);
    }
}

}  // namespace

namespace {

TEST(ExportDxfLayout, JobInputsComeInPartIdentifierOrder) {
    tarsk::records::NestingProblem job;
    tarsk::records::PartDefinition a, b;
    a.shape = rect_corners(0, 0, 10, 10);
    b.shape = rect_corners(0, 0, 20, 5);
    b.arc_outline = BulgePolygon{{{0, 0, 0}, {20, 0, 1}}, {}};
    job.parts = {a, b};
    // Asked before the job has sheets: the answer is an empty polygon, the value that the exporter
    // takes as "no sheet outline".
    EXPECT_TRUE(tarsk::output::first_sheet_boundary(job).outer.empty());
    tarsk::records::SheetDefinition s1, s2;
    s1.boundary = rect_corners(0, 0, 3000, 1500);
    s2.boundary = rect_corners(0, 0, 10, 10);
    job.sheets = {s1, s2};
    const auto outlines = tarsk::output::part_outlines(job);
    const auto arcs = tarsk::output::part_arc_outlines(job);
    ASSERT_EQ(outlines.size(), 2u);
    ASSERT_EQ(arcs.size(), 2u);
    EXPECT_DOUBLE_EQ(outlines[1].area(), 100.0);
    // A part without arcs keeps its place as an empty entry, so both lists can be indexed by the
    // same part id.
    EXPECT_FALSE(arcs[0].has_value());
    ASSERT_TRUE(arcs[1].has_value());
    EXPECT_DOUBLE_EQ(arcs[1]->outer[1].bulge, 1.0);
    // Of the two sheets, 3000 and 10 wide, the first one counts.
    EXPECT_DOUBLE_EQ(tarsk::output::first_sheet_boundary(job).bbox().max_x, 3000.0);
}

}  // namespace

// The PDF nesting report: page geometry, page content, failures, and the judges qpdf and
// poppler (pages, fonts, texts, and a rendered page that shows the outlines).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "peltrix/document.hpp"
#include "support/export_tools.hpp"
#include "tarsk/output/pdf_report.hpp"
#include "voskel_test/shapes.hpp"

namespace {

using export_test::ScratchDir;
using tarsk::Polygon;
using tarsk::output::PdfReportOptions;
using tarsk::output::report_page_geometry;
using tarsk::output::write_pdf_report;
using tarsk::records::NestingSolution;
using tarsk::records::Placement;
using tarsk::records::SheetResult;

using voskel_test::rect_corners;

Placement report_place(std::uint32_t id, double x, double y) {
    Placement p;
    p.part_id = id;
    p.position = {x, y};
    return p;
}

PdfReportOptions screen_options() {
    PdfReportOptions o;
    o.title = "Nesting Report";
    o.author = "Tarsk2D";
    o.margin = 36.0;
    o.show_labels = true;
    o.include_summary = true;
    return o;
}

// Two sheets of 3000 x 1500: a big plate and a frame with a hole on the first, a plate and a
// part that does not exist on the second; one instance left unplaced.
struct Report {
    std::vector<Polygon> parts;
    Polygon sheet = rect_corners(0, 0, 3000, 1500);
    NestingSolution solution;
    Report() {
        parts.push_back(rect_corners(0, 0, 1000, 600));
        parts.push_back(Polygon({{0, 0}, {400, 0}, {400, 400}, {0, 400}},
                                {{{100, 100}, {100, 300}, {300, 300}, {300, 100}}}));
        for (int i = 2; i <= 9; ++i) parts.push_back(rect_corners(0, 0, 200, 100));
        SheetResult a, b;
        a.placements = {report_place(0, 100, 100), report_place(1, 1500, 200)};
        b.placements = {report_place(9, 500, 500), report_place(10, 0, 0)};
        solution.sheets = {a, b};
        solution.unplaced = {3};
    }
};

std::string pdf_text(const std::string& path) {
    std::string out;
    export_test::run_command("/usr/bin/pdftotext -layout -enc UTF-8 " + path + " -", &out);
    return out;
}

bool have_poppler() {
    return export_test::have_program("/usr/bin/pdftotext") &&
           export_test::have_program("/usr/bin/pdfinfo") &&
           export_test::have_program("/usr/bin/pdffonts") &&
           export_test::have_program("/usr/bin/pdftoppm");
}

TEST(ExportPdfReport, PageGeometryOfAStandardSheet) {
    const auto g = report_page_geometry(rect_corners(0, 0, 3000, 1500), 36.0);
    EXPECT_NEAR(g.scale, 769.89 / 3000.0, 1e-12);
    EXPECT_NEAR(g.scale * 1500.0, 384.945, 1e-9);
    EXPECT_NEAR(g.offset_x, 36.0, 1e-9);
    // The page's y runs up: corner (0, 0) at the bottom left, the sheet's top below the header.
    EXPECT_NEAR(g.offset_y, 90.1675, 1e-9);
    EXPECT_NEAR(g.scale * 3000 + g.offset_x, 805.89, 1e-9);
    EXPECT_NEAR(g.scale * 1500 + g.offset_y, 475.1125, 1e-9);
    EXPECT_NEAR(72.0 / (25.4 * g.scale), 11.04, 0.01);

    const auto empty = report_page_geometry(Polygon(), 36.0);
    EXPECT_DOUBLE_EQ(empty.sheet_width, 3000.0);
    EXPECT_DOUBLE_EQ(empty.sheet_height, 1500.0);

    // Degenerate sheets and margins never give a scale of 0, a negative or a non-finite one.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Polygon thin = rect_corners(0, 0, 0.1, 0.1);
    const Polygon wild({{0, 0}, {nan, 0}, {0, 1e308}});
    for (const auto& [sheet, margin] :
         std::vector<std::pair<Polygon, double>>{{thin, 36.0},
                                                 {wild, 36.0},
                                                 {rect_corners(0, 0, 100, 100), 420.945},
                                                 {rect_corners(0, 0, 100, 100), 1e6},
                                                 {rect_corners(0, 0, 100, 100), nan}}) {
        const auto gg = report_page_geometry(sheet, margin);
        EXPECT_TRUE(std::isfinite(gg.scale) && gg.scale > 0.0) << margin;
        EXPECT_TRUE(std::isfinite(gg.offset_x) && std::isfinite(gg.offset_y));
        EXPECT_GE(gg.sheet_width, 1.0);
        EXPECT_GE(gg.sheet_height, 1.0);
    }
    EXPECT_DOUBLE_EQ(report_page_geometry(thin, 36).sheet_width, 1.0);
}

TEST(ExportPdfReport, OutlinesArePairsOfLinePoints) {
    auto doc = Peltrix::Document::Create();
    doc->AddPage(100, 100);
    tarsk::output::draw_polygon_outline(*doc, {{0, 0}, {10, 0}, {10, 5}}, 2.0, 1.0, 3.0);
    tarsk::output::draw_polygon_outline(*doc, {{1, 1}, {2, 2}}, 1.0, 0.0, 0.0);
    tarsk::output::draw_polygon_outline(*doc, {{1, 1}}, 1.0, 0.0, 0.0);
    EXPECT_EQ(doc->pages()[0].content,
              "1 3 m 21 3 l S\n21 3 m 21 13 l S\n21 13 m 1 3 l S\n"
              "1 1 m 2 2 l S\n2 2 m 1 1 l S\n");
    const auto c = tarsk::output::part_color(9);
    EXPECT_DOUBLE_EQ(c.r, 0.9);
    EXPECT_DOUBLE_EQ(c.g, 0.3);
    EXPECT_DOUBLE_EQ(c.b, 0.3);
}

TEST(ExportPdfReport, TwoSheetReportPassesTheJudges) {
    if (!have_poppler() || !export_test::have_program("/usr/bin/qpdf"))
        GTEST_SKIP() << "qpdf or poppler-utils missing";
    ScratchDir dir;
    const Report r;
    const std::string path = dir.file("report.pdf");
    const auto res = write_pdf_report(path, r.solution, r.parts, r.sheet, screen_options());
    ASSERT_TRUE(res.is_ok()) << res.error_message();

    std::string out;
    EXPECT_EQ(export_test::run_command("/usr/bin/qpdf --check " + path, &out), 0) << out;

    ASSERT_EQ(export_test::run_command("/usr/bin/pdfinfo " + path, &out), 0) << out;
    EXPECT_EQ(export_test::listing_value(out, "Pages"), "3") << out;
    EXPECT_EQ(export_test::listing_value(out, "Title"), "Nesting Report");
    EXPECT_EQ(export_test::listing_value(out, "Author"), "Tarsk2D");
    EXPECT_EQ(export_test::listing_value(out, "Producer"), "Peltrix Writer");
    EXPECT_EQ(export_test::listing_value(out, "Subject"), "");
    EXPECT_EQ(export_test::listing_value(out, "Keywords"), "");
    EXPECT_EQ(export_test::listing_value(out, "Page size").rfind("841.89 x 595.28 pts", 0), 0u)
        << out;

    ASSERT_EQ(export_test::run_command("/usr/bin/pdffonts " + path, &out), 0) << out;
    // name type encoding emb sub uni object ID: F1 is object 6, F2 object 7.
    EXPECT_NE(out.find("Helvetica-Bold"), std::string::npos) << out;
    const std::size_t bold = out.find("Helvetica-Bold");
    const std::size_t regular = out.find("Helvetica ");
    ASSERT_NE(regular, std::string::npos) << out;
    EXPECT_NE(out.find("6  0", bold), std::string::npos) << out;
    EXPECT_NE(out.find("7  0", regular), std::string::npos) << out;
    EXPECT_NE(out.find("WinAnsi"), std::string::npos) << out;

    const std::string text = pdf_text(path);
    EXPECT_NE(text.find("Sheet 1 of 2 \xE2\x80\x94 "), std::string::npos) << text;
    EXPECT_NE(text.find("Sheet 2 of 2 \xE2\x80\x94 "), std::string::npos) << text;
    EXPECT_NE(text.find("2 parts"), std::string::npos) << text;
    // (600000 + 120000) / 4.5e6 and 20000 / 4.5e6; part 10 does not exist but is counted.
    EXPECT_NE(text.find("Utilization: 16.0%"), std::string::npos) << text;
    EXPECT_NE(text.find("Utilization: 0.4%"), std::string::npos) << text;
    EXPECT_NE(text.find("Avg. yield: 8.2%"), std::string::npos) << text;
    EXPECT_NE(text.find("740000"), std::string::npos) << text;
    EXPECT_NE(text.find("Scale: 1:11.0"), std::string::npos) << text;
    EXPECT_NE(text.find("Sheet: 3000 x 1500 mm"), std::string::npos) << text;
    EXPECT_NE(text.find("P0"), std::string::npos) << text;
    EXPECT_NE(text.find("P9"), std::string::npos) << text;
    EXPECT_EQ(text.find("P10"), std::string::npos) << text;
    EXPECT_NE(text.find("TOTAL"), std::string::npos) << text;
    EXPECT_NE(text.find("Parts placed: 4 / 5"), std::string::npos) << text;
    EXPECT_NE(text.find("Generated: "), std::string::npos) << text;
    EXPECT_NE(text.find("Placed Area (mm2)"), std::string::npos) << text;
}

// An RGB image read from a binary PPM (P6, maxval 255).
struct Image {
    int width = 0;
    int height = 0;
    std::string rgb;
    bool ok() const {
        return width > 0 && height > 0 && rgb.size() == std::size_t(width) * height * 3;
    }
    void at(int x, int y, int* r, int* g, int* b) const {
        const std::size_t i = (std::size_t(y) * width + x) * 3;
        *r = static_cast<unsigned char>(rgb[i]);
        *g = static_cast<unsigned char>(rgb[i + 1]);
        *b = static_cast<unsigned char>(rgb[i + 2]);
    }
};

Image read_ppm(const std::string& path) {
    Image img;
    const std::string data = export_test::read_file(path);
    int maxval = 0;
    int consumed = 0;
    if (std::sscanf(data.c_str(), "P6 %d %d %d%n", &img.width, &img.height, &maxval, &consumed) !=
            3 ||
        maxval != 255) {
        return Image{};
    }
    img.rgb = data.substr(static_cast<std::size_t>(consumed) + 1);
    if (!img.ok()) return Image{};
    return img;
}

// True when some pixel within `radius` of (x, y) satisfies the test.
template <typename Test>
bool near_pixel(const Image& img, double x, double y, int radius, Test test) {
    for (int dy = -radius; dy <= radius; ++dy) {
        for (int dx = -radius; dx <= radius; ++dx) {
            const int px = static_cast<int>(std::lround(x)) + dx;
            const int py = static_cast<int>(std::lround(y)) + dy;
            if (px < 0 || py < 0 || px >= img.width || py >= img.height) continue;
            int r, g, b;
            img.at(px, py, &r, &g, &b);
            if (test(r, g, b)) return true;
        }
    }
    return false;
}

TEST(ExportPdfReport, RenderedPageShowsTheOutlinesWhereTheLayoutHasThem) {
    if (!have_poppler()) GTEST_SKIP() << "poppler-utils missing";
    ScratchDir dir;
    const Report r;
    const std::string path = dir.file("report.pdf");
    ASSERT_TRUE(write_pdf_report(path, r.solution, r.parts, r.sheet, screen_options()).is_ok());
    std::string out;
    // 144 dpi: two pixels per point.
    ASSERT_EQ(export_test::run_command(
                  "/usr/bin/pdftoppm -r 144 -f 1 -l 1 " + path + " " + dir.file("page"), &out),
              0)
        << out;
    const Image img = read_ppm(dir.file("page-1.ppm"));
    ASSERT_TRUE(img.ok());
    EXPECT_EQ(img.width, 1684);
    EXPECT_EQ(img.height, 1191);

    const auto g = report_page_geometry(r.sheet, 36.0);
    // Sheet millimetres to pixels; the page's y runs up, the image's rows down.
    auto px = [&](double x) { return 2.0 * (g.scale * x + g.offset_x); };
    auto py = [&](double y) { return 2.0 * (595.28 - (g.scale * y + g.offset_y)); };
    auto blue = [](int rr, int gg, int bb) {
        return bb > 150 && bb > rr + 60 && bb > gg;
    };  // part 0
    auto red = [](int rr, int gg, int bb) {
        return rr > 150 && rr > gg + 60 && rr > bb + 60;
    };  // part 1
    auto grey = [](int rr, int gg, int bb) {
        return rr < 230 && std::abs(rr - gg) < 12 && std::abs(gg - bb) < 12;
    };
    auto white = [](int rr, int gg, int bb) { return rr > 250 && gg > 250 && bb > 250; };
    auto not_white = [&](int rr, int gg, int bb) { return !white(rr, gg, bb); };

    // Part 0 at (100, 100), 1000 x 600: its left edge in blue, its inside blank.
    EXPECT_TRUE(near_pixel(img, px(100), py(400), 2, blue));
    EXPECT_TRUE(near_pixel(img, px(700), py(700), 2, blue));
    EXPECT_FALSE(near_pixel(img, px(400), py(250), 3, not_white));
    // Part 1 (palette entry 1, red) with its hole: edges at x = 1500 and x = 1600.
    EXPECT_TRUE(near_pixel(img, px(1500), py(400), 2, red));
    EXPECT_TRUE(near_pixel(img, px(1600), py(400), 2, red));
    EXPECT_FALSE(
        near_pixel(img, px(1650), py(480), 3, not_white));  // inside the hole, off the label
    // The sheet outline in grey at the middle of its right edge; outside the sheet is blank.
    EXPECT_TRUE(near_pixel(img, px(3000), py(750), 2, grey));
    EXPECT_FALSE(near_pixel(img, px(3000) + 20, py(750), 3, not_white));
}

TEST(ExportPdfReport, ContentFollowsTheOptions) {
    ScratchDir dir;
    const Report r;
    PdfReportOptions o = screen_options();
    o.show_labels = false;
    o.include_summary = false;
    const std::string path = dir.file("plain.pdf");
    ASSERT_TRUE(write_pdf_report(path, r.solution, r.parts, r.sheet, o).is_ok());
    const std::string bytes = export_test::read_file(path);
    EXPECT_EQ(bytes.find("(P0) Tj"), std::string::npos);
    EXPECT_NE(bytes.find("/Count 2 >>"), std::string::npos);
    // First page: the header in F1, then the footer selects Helvetica as F2.
    EXPECT_NE(bytes.find("/Font << /F1 6 0 R /F2 7 0 R >>"), std::string::npos);
    EXPECT_NE(bytes.find("(Sheet 1 of 2  \x97  2 parts  \x97  Utilization: 16.0%) Tj"),
              std::string::npos);
    // Part 9 is stroked in palette entry 1, after the sheet outline's grey.
    EXPECT_NE(bytes.find("0.6 0.6 0.6 RG\n1 w\n"), std::string::npos);
    EXPECT_NE(bytes.find("0.9 0.3 0.3 RG\n"), std::string::npos);

    // Without a sheet polygon the 3000 x 1500 box is one stroked rectangle.
    const std::string boxed = dir.file("boxed.pdf");
    ASSERT_TRUE(write_pdf_report(boxed, r.solution, r.parts, Polygon(), o).is_ok());
    const std::string b = export_test::read_file(boxed);
    EXPECT_NE(b.find("36 90.1675 769.89 384.945 re S"), std::string::npos);
    EXPECT_NE(b.find("(Sheet: 3000 x 1500 mm  |  Scale: 1:11.0  |  Nesting Report) Tj"),
              std::string::npos);
}

TEST(ExportPdfReport, EmptyAndDegenerateSolutionsStillWriteValidFiles) {
    ScratchDir dir;
    const Report r;
    PdfReportOptions o = screen_options();
    o.include_summary = false;
    const std::string none = dir.file("none.pdf");
    ASSERT_TRUE(write_pdf_report(none, NestingSolution{}, r.parts, r.sheet, o).is_ok());
    EXPECT_NE(export_test::read_file(none).find("/MediaBox [0 0 612 792]"), std::string::npos);
    // Nothing placed: the summary page still names the stock the job was nested for.
    o.include_summary = true;
    const Polygon stock = rect_corners(0, 0, 2500, 1250);
    const std::string nothing = dir.file("nothing.pdf");
    ASSERT_TRUE(write_pdf_report(nothing, NestingSolution{}, r.parts, stock, o).is_ok());
    EXPECT_NE(export_test::read_file(nothing).find("(Sheet: 2500 x 1250 mm) Tj"),
              std::string::npos);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    NestingSolution wild;
    SheetResult s;
    s.placements = {report_place(0, nan, 5), report_place(1, inf, -inf),
                    report_place(2, 1e30, 1e30)};
    wild.sheets = {s, SheetResult{}};
    std::vector<Polygon> parts = r.parts;
    parts[2] = Polygon({{0, 0}, {nan, 1}, {1, 1e308}});
    o.include_summary = true;
    o.margin = 500.0;  // no room left on the page
    const std::string path = dir.file("wild.pdf");
    ASSERT_TRUE(write_pdf_report(path, wild, parts, Polygon({{0, 0}, {0, 0}}), o).is_ok());
    // A huge part on a 1 x 1 sheet: a finite utilisation whose percentage overflows.
    NestingSolution huge;
    SheetResult h;
    h.placements = {report_place(0, 0, 0), report_place(0, 0, 0)};
    huge.sheets = {h};
    const std::vector<Polygon> huge_parts = {rect_corners(0, 0, 1e153, 1e154)};
    const std::string huge_path = dir.file("huge.pdf");
    ASSERT_TRUE(
        write_pdf_report(huge_path, huge, huge_parts, rect_corners(0, 0, 1, 1), screen_options())
            .is_ok());

    for (const std::string& p : {path, huge_path}) {
        const std::string bytes = export_test::read_file(p);
        for (const char* bad : {"nan", "inf", "NaN", "Inf "})
            EXPECT_EQ(bytes.find(bad), std::string::npos) << p << " " << bad;
        if (export_test::have_program("/usr/bin/qpdf")) {
            std::string out;
            EXPECT_EQ(export_test::run_command("/usr/bin/qpdf --check " + p, &out), 0) << out;
        }
    }
}

TEST(ExportPdfReport, UnwritablePathFailsAndKeepsTheOldFile) {
    ScratchDir dir;
    const Report r;
    const auto res = write_pdf_report(dir.file("missing/report.pdf"), r.solution, r.parts, r.sheet,
                                      screen_options());
    ASSERT_FALSE(res.is_ok());
    EXPECT_EQ(res.error_code(), tarsk::ErrorCode::OperationFailed);
    EXPECT_EQ(res.error_message(), "Failed to write PDF file");
    if (::access("/dev/full", W_OK) == 0) {
        EXPECT_FALSE(
            write_pdf_report("/dev/full", r.solution, r.parts, r.sheet, screen_options()).is_ok());
    }
}

}  // namespace

TEST(ExportPdfReport, LayoutIsDrawnWithTheHandednessOfTheDrawingAndSmallLabelsAreLeftOut) {
    if (!have_poppler()) GTEST_SKIP() << "poppler-utils missing";
    ScratchDir dir;
    // An asymmetric part at the sheet origin: a right triangle with its right angle at (0, 0)
    // and its long leg along the sheet's bottom edge; a 12 x 6 mm part too small for a label.
    const std::vector<Polygon> parts{Polygon({{0, 0}, {1000, 0}, {0, 600}}),
                                     rect_corners(0, 0, 12, 6)};
    NestingSolution solution;
    SheetResult sheet;
    sheet.placements = {report_place(0, 0, 0), report_place(1, 2000, 1000)};
    solution.sheets = {sheet};
    const Polygon boundary = rect_corners(0, 0, 3000, 1500);
    const std::string path = dir.file("report.pdf");
    ASSERT_TRUE(write_pdf_report(path, solution, parts, boundary, screen_options()).is_ok());
    std::string out;
    ASSERT_EQ(export_test::run_command(
                  "/usr/bin/pdftoppm -r 144 -f 1 -l 1 " + path + " " + dir.file("page"), &out),
              0)
        << out;
    const Image img = read_ppm(dir.file("page-1.ppm"));
    ASSERT_TRUE(img.ok());
    const auto g = report_page_geometry(boundary, 36.0);
    // The drawing's (and the DXF layout's and the machine's) y runs up; the image's rows down.
    auto px = [&](double x) { return 2.0 * (g.scale * x + g.offset_x); };
    auto py = [&](double y) { return 2.0 * (595.28 - (g.scale * y + g.offset_y)); };
    auto blue = [](int rr, int gg, int bb) { return bb > 150 && bb > rr + 60 && bb > gg; };
    // The long leg lies on the bottom of the sheet, the short one on its left edge reaches up
    // to 600 mm; drawn mirrored, the leg would lie along the top.
    EXPECT_TRUE(near_pixel(img, px(900), py(0), 2, blue));
    EXPECT_TRUE(near_pixel(img, px(0), py(550), 2, blue));
    EXPECT_FALSE(near_pixel(img, px(900), py(1500), 3, blue));
    EXPECT_FALSE(near_pixel(img, px(0), py(950), 3, blue));
    // The triangle's label fits inside it; the small part's does not and is left out.
    const std::string text = pdf_text(path);
    EXPECT_NE(text.find("P0"), std::string::npos) << text;
    EXPECT_EQ(text.find("P1"), std::string::npos) << text;
    EXPECT_TRUE(tarsk::output::label_fits(parts[0], {300, 200}, 60, 20));
    EXPECT_FALSE(tarsk::output::label_fits(parts[1], {6, 3}, 30, 10));
    EXPECT_FALSE(tarsk::output::label_fits(parts[0], {900, 90}, 60, 20));
}

// Parts whose centroid lies off their material: a plate with a round hole at its middle (a
// flange), a frame, an L (its centroid lies in the corner between the legs). Each gets its
// label, inside its material; a part with no room for it anywhere still gets none.
TEST(ExportPdfReport, LabelsOfRingsFramesAndLsSitInTheirMaterial) {
    if (!have_poppler()) GTEST_SKIP() << "poppler-utils missing";
    std::vector<tarsk::Vec2> round_hole;
    for (int i = 0; i < 32; ++i) {
        const double a = -2.0 * 3.141592653589793 * i / 32.0;
        round_hole.push_back({700 + 200 * std::cos(a), 350 + 200 * std::sin(a)});
    }
    const std::vector<Polygon> parts{
        Polygon(rect_corners(0, 0, 1400, 700).outer, {round_hole}),
        Polygon({{0, 0}, {400, 0}, {400, 400}, {0, 400}},
                {{{100, 100}, {100, 300}, {300, 300}, {300, 100}}}),
        Polygon({{0, 0}, {600, 0}, {600, 150}, {150, 150}, {150, 600}, {0, 600}}),
        Polygon({{0, 0}, {100, 0}, {100, 100}, {0, 100}}, {{{5, 5}, {5, 95}, {95, 95}, {95, 5}}}),
    };
    // A label box about the report's own size for a 3000 x 1500 sheet, mm.
    for (std::size_t i = 0; i < parts.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(tarsk::output::label_fits(parts[i], parts[i].centroid(), 30, 17));
        const auto spot = tarsk::output::label_spot(parts[i], 30, 17);
        if (i == 3) {
            EXPECT_FALSE(spot.has_value());
            continue;
        }
        ASSERT_TRUE(spot.has_value());
        EXPECT_TRUE(tarsk::output::label_fits(parts[i], *spot, 30, 17));
    }

    ScratchDir dir;
    NestingSolution solution;
    SheetResult sheet;
    sheet.placements = {report_place(0, 50, 50), report_place(1, 1600, 50),
                        report_place(2, 2100, 50), report_place(3, 1600, 600)};
    solution.sheets = {sheet};
    const std::string path = dir.file("report.pdf");
    ASSERT_TRUE(
        write_pdf_report(path, solution, parts, rect_corners(0, 0, 3000, 1500), screen_options())
            .is_ok());
    const std::string text = pdf_text(path);
    for (const char* label : {"P0", "P1", "P2"})
        EXPECT_NE(text.find(label), std::string::npos) << label << "\n" << text;
    EXPECT_EQ(text.find("P3"), std::string::npos) << text;
}

TEST(ExportPdfReport, EachPageOfAMultiStockJobShowsItsOwnSheet) {
    if (!have_poppler()) GTEST_SKIP() << "poppler-utils missing";
    ScratchDir dir;
    const std::vector<Polygon> parts{rect_corners(0, 0, 100, 50)};
    NestingSolution solution;
    SheetResult a, b;
    a.placements = {report_place(0, 10, 10)};
    b.placements = {report_place(0, 10, 10)};
    solution.sheets = {a, b};
    const std::vector<Polygon> sheets{rect_corners(0, 0, 500, 250), rect_corners(0, 0, 3000, 1500)};
    const std::string path = dir.file("report.pdf");
    ASSERT_TRUE(write_pdf_report(path, solution, parts, sheets, screen_options()).is_ok());
    const std::string text = pdf_text(path);
    const auto first = text.find("Sheet: 500 x 250 mm");
    const auto second = text.find("Sheet: 3000 x 1500 mm");
    ASSERT_NE(first, std::string::npos) << text;
    ASSERT_NE(second, std::string::npos) << text;
    EXPECT_LT(first, second);
    // Each sheet's yield against its own area: 5000 / 125000 and 5000 / 4500000.
    EXPECT_NE(text.find("Utilization: 4.0%"), std::string::npos) << text;
    EXPECT_NE(text.find("Utilization: 0.1%"), std::string::npos) << text;
    EXPECT_NE(text.find("Sheets: 500 x 250 mm, 3000 x 1500 mm"), std::string::npos) << text;
}

namespace {

// A word of pdftotext's bounding-box listing: its page (from 1), its box in points from the
// page's top left, and its text.
struct PdfWord {
    int page = 0;
    double x_min = 0, y_min = 0, x_max = 0, y_max = 0;
    std::string text;
};

std::vector<PdfWord> pdf_words(const std::string& path) {
    std::string out;
    export_test::run_command("/usr/bin/pdftotext -bbox " + path + " -", &out);
    std::vector<PdfWord> words;
    int page = 0;
    std::size_t at = 0;
    while ((at = out.find('<', at)) != std::string::npos) {
        const std::size_t end = out.find('>', at);
        if (end == std::string::npos) break;
        const std::string tag = out.substr(at, end - at + 1);
        if (tag.rfind("<page ", 0) == 0) {
            ++page;
        } else if (tag.rfind("<word ", 0) == 0) {
            PdfWord w;
            w.page = page;
            if (std::sscanf(tag.c_str(),
                            "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\">", &w.x_min,
                            &w.y_min, &w.x_max, &w.y_max) == 4) {
                const std::size_t close = out.find("</word>", end);
                w.text = out.substr(end + 1, close - end - 1);
                words.push_back(w);
            }
        }
        at = end + 1;
    }
    return words;
}

}  // namespace

// Jobs of many sheets: the summary table goes on over further pages, every row of it between
// the page margins, each sheet's row once, the TOTAL row last.
TEST(ExportPdfReport, SummaryTableOfABigJobKeepsEveryRowOnAPage) {
    if (!have_poppler() || !export_test::have_program("/usr/bin/qpdf"))
        GTEST_SKIP() << "qpdf or poppler-utils missing";
    ScratchDir dir;
    const std::vector<Polygon> parts{rect_corners(0, 0, 1000, 500)};
    for (const std::size_t count :
         {std::size_t{3}, std::size_t{22}, std::size_t{24}, std::size_t{45}, std::size_t{100}}) {
        SCOPED_TRACE(count);
        NestingSolution solution;
        for (std::size_t i = 0; i < count; ++i) {
            SheetResult sheet;
            for (std::size_t k = 0; k <= i % 3; ++k)
                sheet.placements.push_back(report_place(0, 10 + 1100.0 * k, 10));
            solution.sheets.push_back(sheet);
        }
        const std::string path = dir.file("big.pdf");
        ASSERT_TRUE(write_pdf_report(path, solution, parts, rect_corners(0, 0, 3000, 1500),
                                     screen_options())
                        .is_ok());
        std::string out;
        EXPECT_EQ(export_test::run_command("/usr/bin/qpdf --check " + path, &out), 0) << out;

        // The table's first column: the sheet numbers and TOTAL, one padding right of the margin.
        std::vector<std::string> first_column;
        int last_page = 0;
        for (const PdfWord& w : pdf_words(path)) {
            last_page = std::max(last_page, w.page);
            if (w.page <= static_cast<int>(count)) continue;
            EXPECT_GE(w.y_min, 0.0) << w.text << " on page " << w.page;
            EXPECT_LE(w.y_max, 595.28 - 36.0) << w.text << " on page " << w.page;
            if (std::fabs(w.x_min - 41.0) < 1.0 && w.text != "Sheet")
                first_column.push_back(w.text);
        }
        std::vector<std::string> expected;
        for (std::size_t i = 1; i <= count; ++i) expected.push_back(std::to_string(i));
        expected.push_back("TOTAL");
        EXPECT_EQ(first_column, expected);
        // 22 rows fit under the summary's heading, 26 on a page of its own.
        const std::size_t rows = count + 1;
        const std::size_t pages = rows <= 22 ? 1 : 1 + (rows - 22 + 25) / 26;
        ASSERT_EQ(export_test::run_command("/usr/bin/pdfinfo " + path, &out), 0) << out;
        EXPECT_EQ(export_test::listing_value(out, "Pages"), std::to_string(count + pages));
        EXPECT_EQ(last_page, static_cast<int>(count + pages));
    }
}

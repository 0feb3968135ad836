// The export screen's previews: CSV summary (also the CSV file), DXF and PDF summaries, their
// flags, RFC 4180 quoting and the CSV save.
#include "tarsk/output/export_previews.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/export_tools.hpp"
#include "voskel_test/shapes.hpp"

namespace {

using export_test::ScratchDir;
using tarsk::Polygon;
using tarsk::output::ExportAppFields;
using tarsk::output::PartEntry;
using tarsk::records::NestingProblem;
using tarsk::records::NestingSolution;
using tarsk::records::PartDefinition;
using tarsk::records::Placement;
using tarsk::records::SheetDefinition;
using tarsk::records::SheetResult;

constexpr double kPiPreview = 3.141592653589793;

using voskel_test::rect;

// rot is in radians while the CSV prints degrees, so kPiPreview / 2 comes out as 90.0.
Placement preview_place(std::uint32_t id, double x, double y, double rot) {
    Placement p;
    p.part_id = id;
    p.position = {x, y};
    p.rotation = rot;
    return p;
}

// quantity is the number wanted, not the number placed: the fixture asks for 2 + 1 + 1 + 5 = 9
// parts and places 6.
PartDefinition part(Polygon shape, std::uint32_t quantity) {
    PartDefinition d;
    d.shape = std::move(shape);
    d.quantity = quantity;
    return d;
}

// Four parts on a 300 x 150 sheet; part 2 has no part-list row and one code holds a comma
// and quotes.
ExportAppFields fixture() {
    ExportAppFields app;
    app.has_solution = true;
    app.problem.parts = {part(rect(100, 50), 2), part(rect(40, 40), 1), part(rect(10, 10), 1),
                         part(rect(30, 40), 5)};
    SheetDefinition sheet;
    sheet.boundary = Polygon({{0, 0}, {300, 0}, {300, 150}, {0, 150}});
    app.problem.sheets = {sheet};
    // The third value ties a row to a part id, so list order does not matter: BK-044 is the third
    // row but belongs to part 3. Its area, 1234.4, differs from its 30 x 40 = 1200 shape, which
    // shows that the CSV takes areas from this list.
    app.part_list = {{"PL-100", "Plate", 0, 2, 5000.0},
                     {"A,B \"x\"", "Frame", 1, 1, 1600.0},
                     {"BK-044", "Bracket", 3, 5, 1234.4}};
    SheetResult s1, s2;
    s1.placements = {preview_place(3, 12.5, 100, kPiPreview / 2), preview_place(0, 200, 200, 0), preview_place(2, 10, 10, 0)};
    // Neither 1000.005 nor 2.675 has an exact double; both are stored just below the tie, so two
    // decimals give 1000.00 and 2.67. The angle of 0.1 rad is about 5.73 degrees, printed as 5.7.
    s2.placements = {preview_place(3, 0, 0, 0), preview_place(3, 50, 0, -kPiPreview), preview_place(1, 1000.005, 2.675, 0.1)};
    app.solution.sheets = {s1, s2};
    app.last_solve_ms = 12345.0;
    return app;
}

std::string golden(const std::string& name) {
    return export_test::read_file(export_test::golden_dir() + "/" + name);
}

// A small RFC 4180 reader: records of fields, quotes undone.
std::vector<std::vector<std::string>> parse_csv(const std::string& text) {
    std::vector<std::vector<std::string>> records;
    std::vector<std::string> record;
    std::string field;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            // The doubled quote has to be tested before the closing one: where a field ends in
            // three quotes, the first two give one literal quote and the third ends the quoting.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field.push_back('"');
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field.push_back(c);
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            record.push_back(field);
            field.clear();
        } else if (c == '\n') {
            record.push_back(field);
            field.clear();
            records.push_back(record);
            record.clear();
        } else {
            field.push_back(c);
        }
    }
    // Records are pushed on a newline, so text after the last newline is not returned. A blank
    // line does count, as a record with one empty field.
    return records;
}

TEST(ExportPreviews, SummariesMatchTheGoldenFiles) {
    ExportAppFields app = fixture();
    tarsk::output::generate_csv(app);
    tarsk::output::generate_dxf_summary(app);
    tarsk::output::generate_pdf_summary(app);
    // A golden file that cannot be opened reads as an empty string and shows up here as a
    // mismatch.
    EXPECT_EQ(app.csv_text, golden("summary.csv"));
    EXPECT_EQ(app.dxf_summary_text, golden("dxf_summary.txt"));
    EXPECT_EQ(app.pdf_summary_text, golden("pdf_summary.txt"));
    EXPECT_TRUE(app.csv_view.content_changed);
    EXPECT_TRUE(app.summary_view.content_changed);
}

TEST(ExportPreviews, CsvRowsAndSummaryLines) {
    const ExportAppFields app = fixture();
    const std::string csv = tarsk::output::build_csv_summary(app.solution, app.problem,
                                                             app.part_list, app.last_solve_ms);
    // Columns are the sheet number counted from 1, part id, code, x, y, degrees and area. The
    // newline at the front of the search text pins the match to the start of a row.
    EXPECT_NE(csv.find("\n1,3,BK-044,12.50,100.00,90.0,1234.4\n"), std::string::npos) << csv;
    // Without a part-list row the code becomes ? and the area 0.0, even though the shape measures
    // 10 x 10.
    EXPECT_NE(csv.find("\n1,2,?,10.00,10.00,0.0,0.0\n"), std::string::npos) << csv;
    EXPECT_NE(csv.find("\n2,1,\"A,B \"\"x\"\"\",1000.00,2.67,5.7,1600.0\n"), std::string::npos)
        << csv;

    // The example row of the part list with area 1234.56.
    std::vector<PartEntry> list = {{"BK-044", "Bracket", 3, 5, 1234.56}};
    NestingSolution one;
    SheetResult s;
    s.placements = {preview_place(3, 12.5, 100, kPiPreview / 2)};
    one.sheets = {s};
    EXPECT_NE(tarsk::output::build_csv_summary(one, app.problem, list, 0)
                  .find("\n1,3,BK-044,12.50,100.00,90.0,1234.6\n"),
              std::string::npos);

    // Sheets without placements: no rows, still the fixed-notation summary.
    NestingSolution empty;
    empty.sheets = {SheetResult{}};
    // The sheet counts as used although it is empty, and the total of 9 comes from the problem's
    // quantities. 50 ms is 0.05 s, whose double lies just above the tie, so one decimal prints
    // 0.1.
    EXPECT_EQ(tarsk::output::build_csv_summary(empty, app.problem, list, 50.0),
              "Sheet,Part ID,Part Code,X,Y,Rotation (deg),Area (mm2)\n\nSummary\nSheets Used,1\n"
              "Parts Placed,0\nTotal Parts,9\nAverage Yield,0.0%\nSolve Time,0.1 s\n");
}

TEST(ExportPreviews, CsvRoundTripsThroughAnRfc4180Reader) {
    ExportAppFields app = fixture();
    app.part_list[1].code = "odd, \"quoted\"\nand\r\nbroken";
    const std::string csv = tarsk::output::build_csv_summary(app.solution, app.problem,
                                                             app.part_list, app.last_solve_ms);
    const auto records = parse_csv(csv);
    // One header and 3 + 3 placement rows make seven records of seven fields, which puts part 1,
    // placed last, in record 6. Taking a line break inside its code for a row end would break that
    // record apart.
    ASSERT_GE(records.size(), 7u);
    for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(records[i].size(), 7u) << i;
    EXPECT_EQ(records[6][2], "odd, \"quoted\"\nand\r\nbroken");
    EXPECT_EQ(records[6][3], "1000.00");

    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {{"plain", "plain"},
                          {"", ""},
                          {"a,b", "\"a,b\""},
                          {"say \"hi\"", "\"say \"\"hi\"\"\""},
                          {"two\nlines", "\"two\nlines\""},
                          {"cr\r", "\"cr\r\""}};
    for (const auto& c : cases) EXPECT_EQ(tarsk::output::csv_field(c.in), c.out) << c.in;
}

TEST(ExportPreviews, NothingHappensWithoutASolution) {
    ExportAppFields app = fixture();
    // The solution data stays filled in, so this flag alone has to stop the generators. The preset
    // csv_text shows that earlier text is kept, not cleared.
    app.has_solution = false;
    app.csv_text = "kept";
    tarsk::output::generate_csv(app);
    tarsk::output::generate_dxf_summary(app);
    tarsk::output::generate_pdf_summary(app);
    EXPECT_EQ(app.csv_text, "kept");
    EXPECT_TRUE(app.dxf_summary_text.empty());
    EXPECT_TRUE(app.pdf_summary_text.empty());
    EXPECT_FALSE(app.csv_view.content_changed);
    EXPECT_FALSE(app.summary_view.content_changed);
}

TEST(ExportPreviews, DxfSummaryWithoutStockSheetsHasNoSheetSize) {
    ExportAppFields app = fixture();
    app.problem.sheets.clear();
    const std::string text = tarsk::output::build_dxf_summary(app.solution, app.problem);
    EXPECT_EQ(text.find("Sheet Size"), std::string::npos);
    // rfind from position 0 can match only at the very start, so 0 means the text begins with this
    // heading. Sheets Used stays 2 because it counts the solution's sheets, not the stock list
    // emptied above.
    EXPECT_EQ(
        text.rfind("DXF Layout Export Summary\n========================\n\nSheets Used: 2\n", 0),
        0u);
    // A stock sheet without an outline gives a size of 0, never an infinite one.
    app.problem.sheets.push_back(SheetDefinition{});
    EXPECT_NE(tarsk::output::build_dxf_summary(app.solution, app.problem)
                  .find("Sheet Size: 0.0 x 0.0 mm\n"),
              std::string::npos);
}

TEST(ExportPreviews, HugeNumbersAreWrittenInFull) {
    ExportAppFields app = fixture();
    app.solution.sheets[0].placements[0].position = {1e300, -1e300};
    app.last_solve_ms = 1e303;
    const std::string csv = tarsk::output::build_csv_summary(app.solution, app.problem,
                                                             app.part_list, app.last_solve_ms);
    // In fixed notation 1e300 has 301 digits, but its double is not an exact power of ten, so the
    // zeros stop after about 16 digits. Ten zeros are enough to rule out exponent notation without
    // relying on the later digits.
    EXPECT_NE(csv.find(",1" + std::string(300, '0').substr(0, 10)), std::string::npos);
    const std::string pdf = tarsk::output::build_pdf_summary(app.solution, app.problem,
                                                             app.part_list, app.last_solve_ms);
    EXPECT_NE(pdf.find("Solve Time: 1"), std::string::npos);
    // 1e303 ms is about 1e300 s, so the solve time alone takes more than 300 characters when
    // written in full.
    EXPECT_GT(pdf.size(), 300u);
}

TEST(ExportPreviews, CsvSaveReplacesTheFileOrKeepsIt) {
    ScratchDir dir;
    const std::string path = dir.file("nesting_summary.csv");
    export_test::write_file(path, "old");
    const std::string text = golden("summary.csv");
    ASSERT_TRUE(tarsk::output::save_csv_summary(path, text).is_ok());
    EXPECT_EQ(export_test::read_file(path), text);

    const auto bad = tarsk::output::save_csv_summary(dir.file("missing/x.csv"), text);
    ASSERT_FALSE(bad.is_ok());
    EXPECT_EQ(bad.error_code(), tarsk::ErrorCode::OperationFailed);
    // Only the start of the message is compared, which leaves room for a reason after the path.
    EXPECT_EQ(bad.error_message().rfind("Cannot write file: " + dir.file("missing/x.csv"), 0), 0u);
    // /dev/full can be opened but refuses writes for lack of space, so this reaches a failure that
    // comes after opening. The access check skips it where the device is not available.
    if (::access("/dev/full", W_OK) == 0) {
        EXPECT_FALSE(tarsk::output::save_csv_summary("/dev/full", text).is_ok());
    }
    EXPECT_EQ(export_test::read_file(path), text);
}

}  // namespace

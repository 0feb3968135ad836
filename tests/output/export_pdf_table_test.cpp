// Table drawing on a PDF page: row heights, fills, borders, measured widths.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "peltrix/document.hpp"

namespace {

using Peltrix::Document;
using Peltrix::Table;
using Peltrix::TableStyle;

// These tests draw small tables into an in-memory document and compare the first page's content
// stream, as text, with the PDF operators expected there. A case fills a Table, calls DrawTable,
// checks the returned height and then examines what was written. A page has to be added before
// drawing, because the content is read back from that page. The helpers build on each other: one
// splits the content into lines, the other picks the rectangle lines out of them in drawing order.
std::vector<std::string> table_lines_of(const std::string& content) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < content.size()) {
        const std::size_t end = content.find('\n', start);
        lines.push_back(content.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// A rectangle shares its line with its painting operator, B for a fill and S for a border, hence
// the space after re. Drawing order is kept, so tests can index cells.
std::vector<std::string> rect_lines(const std::string& content) {
    std::vector<std::string> out;
    for (const auto& l : table_lines_of(content)) {
        if (l.find(" re ") != std::string::npos) out.push_back(l);
    }
    return out;
}

TEST(ExportPdfTable, OneHeaderAndThreeRowsAreSeventySixPointsHigh) {
    auto doc = Document::Create();
    doc->AddPage(841.89, 595.28);
    Table t;
    t.headers = {"Sheet", "Parts"};
    t.rows = {{"1", "4"}, {"2", "5"}, {"3", "6"}};
    t.column_widths = {60, 60};
    // The y of 400 is the table's top edge. A row is 9 points of text plus 5 of padding above and
    // below, so the header's lower edge is 381 and the last row's is 400 - 4 * 19 = 324.
    const double h = doc->DrawTable(100, 400, t, TableStyle{});
    EXPECT_DOUBLE_EQ(h, 76.0);

    const auto rects = rect_lines(doc->pages()[0].content);
    // Per cell one filled rectangle and one border rectangle.
    ASSERT_EQ(rects.size(), 4u * 2u * 2u);
    EXPECT_EQ(rects[0], "100 381 60 19 re B");
    EXPECT_EQ(rects[1], "100 381 60 19 re S");
    EXPECT_EQ(rects[2], "160 381 60 19 re B");
    EXPECT_EQ(rects.back(), "160 324 60 19 re S");

    const auto lines = table_lines_of(doc->pages()[0].content);
    // Header fill, header text colour, then alternate body rows: white, grey, white.
    const std::string content = doc->pages()[0].content;
    EXPECT_NE(content.find("q\n0.15 0.15 0.45 rg\n100 381 60 19 re B\nQ\n"), std::string::npos);
    EXPECT_NE(content.find("q\n0 0 0 RG\n0.5 w\n100 381 60 19 re S\nQ\n"), std::string::npos);
    // Text starts one padding inside the cell's lower left corner: 100 + 5 and 381 + 5.
    EXPECT_NE(content.find("q\n/F1 9 Tf\n1 1 1 rg\nBT\n/F1 9 Tf\n105 386 Td\n(Sheet) Tj\nET\nQ\n"),
              std::string::npos);
    EXPECT_NE(content.find("q\n1 1 1 rg\n100 362 60 19 re B\nQ\n"), std::string::npos);
    EXPECT_NE(content.find("q\n0.95 0.95 0.95 rg\n100 343 60 19 re B\nQ\n"), std::string::npos);
    EXPECT_NE(content.find("q\n1 1 1 rg\n100 324 60 19 re B\nQ\n"), std::string::npos);
    EXPECT_NE(content.find("BT\n/F2 9 Tf\n165 329 Td\n(6) Tj\nET"), std::string::npos);
    EXPECT_EQ(doc->current_font(), "Helvetica");
    EXPECT_FALSE(lines.empty());
}

TEST(ExportPdfTable, ShortRowsGetEmptyCellsAndLongRowsAreCut) {
    auto doc = Document::Create();
    doc->AddPage(500, 500);
    Table t;
    t.headers = {"A", "B", "C"};
    t.rows = {{"only"}, {"1", "2", "3", "extra"}};
    t.column_widths = {50, 50, 50};
    TableStyle style;
    style.draw_borders = false;
    EXPECT_DOUBLE_EQ(doc->DrawTable(0, 300, t, style), 57.0);
    const std::string content = doc->pages()[0].content;
    EXPECT_EQ(rect_lines(content).size(), 9u);  // fills only, 3 x 3
    EXPECT_EQ(content.find("(extra)"), std::string::npos);
    EXPECT_NE(content.find("(only)"), std::string::npos);
    std::size_t texts = 0;
    for (const auto& l : table_lines_of(content)) texts += l == "BT" ? 1 : 0;
    // An empty cell is filled but opens no text object: three header texts, one for the short row,
    // three for the cut row.
    EXPECT_EQ(texts, 3u + 1u + 3u);
}

TEST(ExportPdfTable, MissingWidthsAreMeasuredFromTheTexts) {
    auto doc = Document::Create();
    doc->AddPage(500, 500);
    Table t;
    t.headers = {"TOTAL", "x"};
    // The header is the widest text in column 0 and the body in column 1, so each font decides one
    // width.
    t.rows = {{"a", "Hello"}};
    t.column_widths = {0.0};  // shorter than the column count: measure
    TableStyle style;
    style.header_font_size = 10;
    style.body_font_size = 12;
    style.cell_padding = 2;
    const double h = doc->DrawTable(10, 100, t, style);
    // Both rows take the larger font size, so the header is 16 points high too and its lower edge
    // is 100 - 16 = 84.
    EXPECT_DOUBLE_EQ(h, 2 * (2 * 2 + 12.0));
    const auto lines = table_lines_of(doc->pages()[0].content);
    ASSERT_GE(lines.size(), 4u);
    // q, the two font selections of the measuring, Q, before the first cell.
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4),
              (std::vector<std::string>{"q", "/F1 10 Tf", "/F2 12 Tf", "Q"}));
    // Column 0: TOTAL in Helvetica-Bold 10 = 33.33 + 4; column 1: Hello in Helvetica 12 = 27.336
    // + 4.
    const auto rects = rect_lines(doc->pages()[0].content);
    EXPECT_EQ(rects[0], "10 84 37.33 16 re B");
    // Index 1 is the border of the first cell. Column 1 begins where column 0 ends, at 10 + 37.33.
    EXPECT_EQ(rects[2], "47.33 84 31.336 16 re B");
}

TEST(ExportPdfTable, EmptyTableDrawsNothing) {
    auto doc = Document::Create();
    doc->AddPage(500, 500);
    EXPECT_DOUBLE_EQ(doc->DrawTable(10, 100, Table{}, TableStyle{}), 0.0);
    Table headless;
    // A row without cells gives no columns, so not even a q/Q pair may reach the page.
    headless.rows = {{}};
    EXPECT_DOUBLE_EQ(doc->DrawTable(10, 100, headless, TableStyle{}), 0.0);
    EXPECT_TRUE(doc->pages()[0].content.empty());

    Table body_only;
    body_only.rows = {{"1", "2"}};
    body_only.column_widths = {20, 20};
    // Without headers no header row is reserved: the first body row starts at the top edge and
    // ends at 100 - 19 = 81.
    EXPECT_DOUBLE_EQ(doc->DrawTable(10, 100, body_only, TableStyle{}), 19.0);
    EXPECT_NE(doc->pages()[0].content.find("10 81 20 19 re B"), std::string::npos);
}

}  // namespace

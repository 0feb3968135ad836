/*
 * Draws a table as filled, optionally bordered cells with one line of text each, going down the
 * page from a top edge at y. Column widths are settled first, since both the header and the body
 * rows are then drawn through one shared lambda that reads them. The caller gets back the height
 * used, or 0 when there are no columns.
 */
#include <algorithm>

#include "peltrix/document.hpp"

namespace Peltrix {

namespace {

// Holds references only, so the style passed to DrawTable must outlive it; here it lives for one
// draw_row call.
struct CellStyle {
    const Color& fill;
    const Color& text;
    const std::string& font;
    double size;
};

}  // namespace

double Document::DrawTable(double x, double y, const Table& table, const TableStyle& style) {
    std::size_t columns = table.headers.size();
    // Without headers the first row sets the column count, so extra cells in later rows are not
    // drawn.
    if (columns == 0 && !table.rows.empty()) columns = table.rows.front().size();
    if (columns == 0) return 0.0;

    const double pad = style.cell_padding;
    std::vector<double> widths = table.column_widths;
    if (widths.size() < columns) {
        // Measure the columns without a usable given width from their texts.
        const std::vector<double>& given = table.column_widths;
        // Reads the caller's list, not widths, which is resized and overwritten below.
        auto given_ok = [&](std::size_t i) { return i < given.size() && given[i] > 0.0; };
        SaveState();
        SetFont(style.header_font, style.header_font_size);
        widths.resize(columns, 0.0);
        for (std::size_t i = 0; i < columns && i < table.headers.size(); ++i) {
            widths[i] = given_ok(i) ? given[i] : TextWidth(table.headers[i]) + 2.0 * pad;
        }
        SetFont(style.body_font, style.body_font_size);
        for (const auto& row : table.rows) {
            for (std::size_t i = 0; i < columns && i < row.size(); ++i) {
                if (given_ok(i)) continue;
                widths[i] = std::max(widths[i], TextWidth(row[i]) + 2.0 * pad);
            }
        }
        RestoreState();
    }

    // One height serves every row: padding 4 with font sizes 10 and 12 gives 8 + 12 = 20.
    const double h = 2.0 * pad + std::max(style.body_font_size, style.header_font_size);

    auto draw_row = [&](const std::vector<std::string>& cells, double bottom, const CellStyle& cs) {
        double left = x;
        for (std::size_t i = 0; i < columns; ++i) {
            const double w = widths[i];
            SaveState();
            SetFillColor(cs.fill);
            DrawRect(left, bottom, w, h, true);
            RestoreState();
            if (style.draw_borders) {
                SaveState();
                SetStrokeColor(style.border);
                SetLineWidth(style.border_width);
                DrawRect(left, bottom, w, h, false);
                RestoreState();
            }
            // A short row still gets its background and border in the remaining columns, just no
            // text.
            if (i < cells.size()) {
                SaveState();
                SetFont(cs.font, cs.size);
                SetFillColor(cs.text);
                DrawText(left + pad, bottom + pad, cells[i]);
                RestoreState();
            }
            left += w;
        }
    };

    double bottom = y;
    if (!table.headers.empty()) {
        bottom = y - h;
        draw_row(table.headers, bottom,
                 {style.header_background, style.header_text, style.header_font,
                  style.header_font_size});
    }
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
        bottom -= h;
        // Counts body rows only, so the first one after the header has the plain background.
        const bool alternate = style.alternate_rows && (r % 2 == 1);
        const Color& fill = alternate ? style.alternate_row_background : style.row_background;
        draw_row(table.rows[r], bottom,
                 {fill, style.body_text, style.body_font, style.body_font_size});
    }
    // With h = 20, a header and three rows from y = 700 end at 620 and return 80.
    return y - bottom;
}

}  // namespace Peltrix

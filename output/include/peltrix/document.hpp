// Peltrix: the program's own minimal PDF 1.4 writer. A Document collects pages of vector
// drawing and text in the 14 standard fonts (WinAnsi encoding, nothing embedded) in memory and
// serialises them into one file: numbered objects, one content stream per page (a zlib stream
// of stored deflate blocks), page tree, catalog, information dictionary, cross-reference
// table and trailer. Coordinates are PDF points with the origin at the lower left.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "peltrix/fonts.hpp"

namespace Peltrix {

// An RGB colour with components in 0..1; alpha is carried but never written.
struct Color {
    double r = 0.0;
    double g = 0.0;
    double b = 0.0;
    double a = 1.0;
};

// One page: its size, object numbers, operator lines and the font resources it uses.
struct Page {
    double width = 0.0;
    double height = 0.0;
    std::int32_t page_object = 0;
    std::int32_t content_object = 0;
    std::string content;
    std::vector<std::string> fonts_used;  // resource names in order of first use
};

// A font object of the document.
struct FontResource {
    std::string base_font;  // as passed to the writer
    std::int32_t object_number = 0;
    std::string resource_name;  // "F1", "F2", ... in order of first use
    FontMetrics metrics;
};

// A grid table: optional header row, body rows of text cells, column widths in points (a
// missing width, or one not above 0 when some are missing, is measured from the texts).
struct Table {
    std::vector<std::string> headers;
    std::vector<std::vector<std::string>> rows;
    std::vector<double> column_widths;
};

// How DrawTable paints a table.
struct TableStyle {
    Color header_background{0.15, 0.15, 0.45, 1.0};
    Color header_text{1.0, 1.0, 1.0, 1.0};
    Color row_background{1.0, 1.0, 1.0, 1.0};
    Color alternate_row_background{0.95, 0.95, 0.95, 1.0};
    Color border{0.0, 0.0, 0.0, 1.0};
    Color body_text{0.0, 0.0, 0.0, 1.0};
    std::string header_font = "Helvetica-Bold";
    std::string body_font = "Helvetica";
    double header_font_size = 9.0;
    double body_font_size = 9.0;
    double cell_padding = 5.0;
    double border_width = 0.5;
    bool draw_borders = true;
    bool alternate_rows = true;
};

// A PDF document under construction. Content always goes to the last page added; drawing
// before the first page adds nothing. One thread at a time.
class Document {
  public:
    // A new document with the catalog (1), page tree (2) and information dictionary (3)
    // reserved and Helvetica 12 as the current font.
    static std::unique_ptr<Document> Create();

    // Appends an empty object and returns its number.
    std::int32_t NewObject();
    // Replaces an object's body; ignored for a number out of range.
    void SetObjectContent(std::int32_t number, std::string text);
    // Information dictionary texts (UTF-8, written as they are); an empty text is left out.
    void SetInfo(std::string title, std::string author, std::string subject, std::string keywords);
    // Adds a page (two consecutive objects: page, content) and makes it current; returns the
    // page count.
    std::int32_t AddPage(double width, double height);

    // Content operators; each adds whole lines to the current page.
    void AppendContent(std::string_view line);
    void SaveState();
    void RestoreState();
    void SetLineWidth(double w);
    void SetStrokeColor(const Color& c);
    void SetFillColor(const Color& c);
    void DrawLine(double x1, double y1, double x2, double y2);
    void DrawRect(double x, double y, double w, double h, bool fill);
    // Selects a standard font (see StandardFontMetrics) and size for the following text.
    void SetFont(const std::string& base_font, double size);
    // Draws UTF-8 text (converted to WinAnsi) with its baseline start at (x, y) in the current
    // font; every text repeats its own font selection.
    void DrawText(double x, double y, std::string_view text);
    // Width in points of UTF-8 text in the current font and size.
    double TextWidth(std::string_view text) const;
    // Draws a table with its top-left corner at (x, y) and returns the height drawn (0 when
    // there is nothing to draw). The current font afterwards is the last one the table chose.
    double DrawTable(double x, double y, const Table& table, const TableStyle& style);

    // The resource name of a font, creating its font object on first use.
    std::string GetFontResource(const std::string& base_font);
    // Records a font resource as used by the current page.
    void MarkFontUsed(const std::string& resource_name);

    // The complete file. Rebuilds the generated objects each time, so it is repeatable.
    std::vector<std::uint8_t> Serialize();
    // Writes the file, adding a 612 x 792 page first when there is none. The file is written
    // through a temporary file and renamed into place; false when it could not be created or
    // written completely (an existing file is then unchanged).
    bool SaveToFile(const std::string& path);

    // Read access for tests and callers that inspect a document.
    const std::vector<Page>& pages() const { return pages_; }
    const std::vector<FontResource>& fonts() const { return fonts_; }
    const std::vector<std::string>& objects() const { return objects_; }
    std::int32_t current_page() const { return current_page_; }
    const std::string& current_font() const { return current_font_; }
    double current_font_size() const { return current_font_size_; }

  private:
    Document();
    Page* page();

    std::string title_, author_, subject_, keywords_;
    std::vector<std::string> objects_;
    std::int32_t catalog_object_ = 0;
    std::int32_t pages_object_ = 0;
    std::int32_t info_object_ = 0;
    std::vector<Page> pages_;
    std::int32_t current_page_ = -1;
    std::vector<FontResource> fonts_;
    std::map<std::string, std::size_t> font_index_;
    std::string current_font_ = "Helvetica";
    double current_font_size_ = 12.0;
    FontMetrics current_metrics_;
};

// A number as a PDF token: "0", "1", "-1" exactly; otherwise four decimals without trailing
// zeros or point. A value that is not finite is written as 0 and the magnitude is clamped to
// kMaxNumber, so the token is always a valid PDF real.
std::string FormatNumber(double value);
// Largest magnitude FormatNumber writes.
inline constexpr double kMaxNumber = 1.0e9;

// A zlib stream (RFC 1950) of stored deflate blocks (RFC 1951) holding the bytes.
std::vector<std::uint8_t> EncodeZlibStored(const std::uint8_t* bytes, std::size_t count);
// Adler-32 checksum of the bytes (as the zlib trailer holds it).
std::uint32_t Adler32(const std::uint8_t* bytes, std::size_t count);
// Appends the text's bytes.
void AppendBytes(std::vector<std::uint8_t>& output, std::string_view text);

}  // namespace Peltrix

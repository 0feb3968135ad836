/*
 * Builds a PDF in memory and saves it. Drawing calls append operators to the current page's
 * content string, while pages and fonts reserve numbered objects as they come up. Serialize then
 * fills in the objects whose text depends on the whole document and writes them all out with their
 * byte offsets, and SaveToFile hands the result to the atomic file writer. A page has to be added
 * before anything is drawn, because content without a current page is dropped. The font chosen by
 * SetFont serves both DrawText and TextWidth.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "peltrix/document.hpp"
#include "tarsk/output/output_file.hpp"

namespace Peltrix {

std::string FormatNumber(double value) {
    if (!std::isfinite(value)) return "0";
    if (value == 0.0) return "0";
    if (value == 1.0) return "1";
    if (value == -1.0) return "-1";
    // The clamp bounds the digits before the point; a text still too long for the buffer comes out
    // as 0.
    if (value > kMaxNumber) value = kMaxNumber;
    if (value < -kMaxNumber) value = -kMaxNumber;
    char buf[64];
    const int n = std::snprintf(buf, sizeof buf, "%.4f", value);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buf) return "0";
    std::string s(buf, static_cast<std::size_t>(n));
    if (s.find('.') != std::string::npos) {
        while (!s.empty() && s.back() == '0') s.pop_back();
        if (!s.empty() && s.back() == '.') s.pop_back();
    }
    return s;
}

// Both sums stay below 65521, so the second fits the upper 16 bits of the result. The first starts
// at 1: no input gives 1, and the single byte 0x61 makes both sums 98, giving 0x00620062.
std::uint32_t Adler32(const std::uint8_t* bytes, std::size_t count) {
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (std::size_t i = 0; i < count; ++i) {
        a = (a + bytes[i]) % 65521u;
        b = (b + a) % 65521u;
    }
    return (b << 16) | a;
}

// Wraps the bytes in a zlib stream without compressing them, as a run of stored blocks. The size
// grows by 2 header bytes, 5 bytes a block and 4 checksum bytes: 70000 bytes become blocks of
// 65535 and 4465, 70016 bytes in all.
std::vector<std::uint8_t> EncodeZlibStored(const std::uint8_t* bytes, std::size_t count) {
    constexpr std::size_t kBlock = 65535;
    std::vector<std::uint8_t> out;
    out.reserve(count + 5 * (count / kBlock) + 20);
    out.push_back(0x78);
    out.push_back(0x01);
    std::size_t pos = 0;
    // The body runs once even for empty input, since the stream needs a block marked as final;
    // that block then has length 0.
    do {
        const std::size_t len = std::min(kBlock, count - pos);
        const bool last = pos + len == count;
        out.push_back(last ? 0x01 : 0x00);
        const auto len16 = static_cast<std::uint16_t>(len);
        // A stored block gives its length and the complement of it, both low byte first. A length
        // of 4465 is 0x1171, so the bytes are 71 11 8E EE.
        const auto nlen16 = static_cast<std::uint16_t>(~len16);
        out.push_back(static_cast<std::uint8_t>(len16 & 0xFF));
        out.push_back(static_cast<std::uint8_t>(len16 >> 8));
        out.push_back(static_cast<std::uint8_t>(nlen16 & 0xFF));
        out.push_back(static_cast<std::uint8_t>(nlen16 >> 8));
        if (len > 0) out.insert(out.end(), bytes + pos, bytes + pos + len);
        pos += len;
    } while (pos < count);
    // The checksum covers the original bytes, not the block headers, and goes out high byte first,
    // unlike the lengths above.
    const std::uint32_t adler = Adler32(bytes, count);
    out.push_back(static_cast<std::uint8_t>(adler >> 24));
    out.push_back(static_cast<std::uint8_t>(adler >> 16));
    out.push_back(static_cast<std::uint8_t>(adler >> 8));
    out.push_back(static_cast<std::uint8_t>(adler));
    return out;
}

void AppendBytes(std::vector<std::uint8_t>& output, std::string_view text) {
    output.insert(output.end(), text.begin(), text.end());
}

// Slot 0 is filled so that an object's number is also its index in objects_. The catalog, page
// tree and info objects become 1, 2 and 3, and their text waits until Serialize.
Document::Document() {
    objects_.emplace_back();  // object 0 is never written
    catalog_object_ = NewObject();
    pages_object_ = NewObject();
    info_object_ = NewObject();
    current_metrics_ = StandardFontMetrics("Helvetica");
}

std::unique_ptr<Document> Document::Create() { return std::unique_ptr<Document>(new Document()); }

// Reserves a number before the text exists, so that objects can refer to each other in any order.
// Removing or reordering entries of objects_ would break those references.
std::int32_t Document::NewObject() {
    const auto number = static_cast<std::int32_t>(objects_.size());
    objects_.emplace_back();
    return number;
}

// Replaces the whole text of a reserved object; a number that was not reserved is ignored.
void Document::SetObjectContent(std::int32_t number, std::string text) {
    if (number < 0 || static_cast<std::size_t>(number) >= objects_.size()) return;
    objects_[static_cast<std::size_t>(number)] = std::move(text);
}

void Document::SetInfo(std::string title, std::string author, std::string subject,
                       std::string keywords) {
    title_ = std::move(title);
    author_ = std::move(author);
    subject_ = std::move(subject);
    keywords_ = std::move(keywords);
}

// Makes the new page current and returns its number counted from 1, while current_page_ counts
// from 0. The page and its content stream get their object numbers here.
std::int32_t Document::AddPage(double width, double height) {
    Page p;
    p.width = width;
    p.height = height;
    p.page_object = NewObject();
    p.content_object = NewObject();
    pages_.push_back(std::move(p));
    current_page_ = static_cast<std::int32_t>(pages_.size()) - 1;
    return static_cast<std::int32_t>(pages_.size());
}

// The pointer goes into pages_, so it must not be kept across AddPage, which can move the pages.
Page* Document::page() {
    if (current_page_ < 0 || static_cast<std::size_t>(current_page_) >= pages_.size())
        return nullptr;
    return &pages_[static_cast<std::size_t>(current_page_)];
}

void Document::AppendContent(std::string_view line) {
    Page* p = page();
    if (p == nullptr) return;
    p->content.append(line);
    p->content.push_back('\n');
}

// These operators go into the current page's stream, so a save and its restore belong on the same
// page.
void Document::SaveState() { AppendContent("q"); }
void Document::RestoreState() { AppendContent("Q"); }

void Document::SetLineWidth(double w) { AppendContent(FormatNumber(w) + " w"); }

// Uppercase RG sets the stroke colour; lowercase rg, in SetFillColor, sets the fill colour, which
// also paints text. The colour's fourth component is not written.
void Document::SetStrokeColor(const Color& c) {
    AppendContent(FormatNumber(c.r) + " " + FormatNumber(c.g) + " " + FormatNumber(c.b) + " RG");
}

void Document::SetFillColor(const Color& c) {
    AppendContent(FormatNumber(c.r) + " " + FormatNumber(c.g) + " " + FormatNumber(c.b) + " rg");
}

void Document::DrawLine(double x1, double y1, double x2, double y2) {
    AppendContent(FormatNumber(x1) + " " + FormatNumber(y1) + " m " + FormatNumber(x2) + " " +
                  FormatNumber(y2) + " l S");
}

// The operator B fills and strokes the rectangle, S only strokes it.
void Document::DrawRect(double x, double y, double w, double h, bool fill) {
    AppendContent(FormatNumber(x) + " " + FormatNumber(y) + " " + FormatNumber(w) + " " +
                  FormatNumber(h) + " re " + (fill ? "B" : "S"));
}

// Returns the name the content streams use for a font, creating its object on first use. The index
// stored in font_index_ is taken before the push, so the first font is F1 at index 0. The declared
// WinAnsi encoding has to match the bytes DrawText writes.
std::string Document::GetFontResource(const std::string& base_font) {
    if (auto it = font_index_.find(base_font); it != font_index_.end()) {
        return fonts_[it->second].resource_name;
    }
    FontResource f;
    f.base_font = base_font;
    f.object_number = NewObject();
    f.resource_name = std::string("F").append(std::to_string(fonts_.size() + 1));
    f.metrics = StandardFontMetrics(base_font);
    SetObjectContent(f.object_number, "<< /Type /Font /Subtype /Type1 /BaseFont /" + base_font +
                                          " /Encoding /WinAnsiEncoding >>");
    font_index_[base_font] = fonts_.size();
    fonts_.push_back(std::move(f));
    return fonts_.back().resource_name;
}

// Keeps each name once per page, because Serialize turns this list into the keys of the page's
// font dictionary.
void Document::MarkFontUsed(const std::string& resource_name) {
    Page* p = page();
    if (p == nullptr) return;
    for (const auto& name : p->fonts_used) {
        if (name == resource_name) return;
    }
    p->fonts_used.push_back(resource_name);
}

// The font state is updated even without a current page, so text can be measured before a page
// exists.
void Document::SetFont(const std::string& base_font, double size) {
    const std::string res = GetFontResource(base_font);
    MarkFontUsed(res);
    AppendContent("/" + res + " " + FormatNumber(size) + " Tf");
    current_font_ = base_font;
    current_font_size_ = size;
    current_metrics_ = StandardFontMetrics(base_font);
}

// Selects the font again inside each text block, so text on a new page works with a font set on an
// earlier one. The point given is the left end of the baseline.
void Document::DrawText(double x, double y, std::string_view text) {
    // Conversion comes before escaping, so the backslashes are added to the final single-byte
    // codes.
    const std::string encoded = EscapeString(Utf8ToWinAnsi(text));
    const std::string res = GetFontResource(current_font_);
    MarkFontUsed(res);
    AppendContent("BT");
    AppendContent("/" + res + " " + FormatNumber(current_font_size_) + " Tf");
    AppendContent(FormatNumber(x) + " " + FormatNumber(y) + " Td");
    AppendContent("(" + encoded + ") Tj");
    AppendContent("ET");
}

// Measures the converted but unescaped bytes, as escape characters are not drawn. A total of 1200
// units at 1000 per em and size 6 is 7.2 points.
double Document::TextWidth(std::string_view text) const {
    const std::int32_t units = current_metrics_.TextWidthUnits(Utf8ToWinAnsi(text));
    const double per_em = current_metrics_.units_per_em > 0 ? current_metrics_.units_per_em : 1000;
    return static_cast<double>(units) / per_em * current_font_size_;
}

// Reserves no new objects and replaces the texts it builds, so a second call does not add to the
// first one's.
std::vector<std::uint8_t> Document::Serialize() {
    // Content streams.
    for (const Page& p : pages_) {
        const auto* data = reinterpret_cast<const std::uint8_t*>(p.content.data());
        const std::vector<std::uint8_t> z = EncodeZlibStored(data, p.content.size());
        // The length counts the encoded stream, without the line break before endstream.
        std::string body =
            "<< /Length " + std::to_string(z.size()) + " /Filter /FlateDecode >>\nstream\n";
        body.append(reinterpret_cast<const char*>(z.data()), z.size());
        body += "\nendstream";
        SetObjectContent(p.content_object, std::move(body));
    }

    // Page tree.
    std::string kids = "[ ";
    for (const Page& p : pages_) kids += std::to_string(p.page_object) + " 0 R ";
    kids += "]";
    SetObjectContent(pages_object_, "<< /Type /Pages /Kids " + kids + " /Count " +
                                        std::to_string(pages_.size()) + " >>");

    // Page objects.
    for (const Page& p : pages_) {
        std::string resources = "<< ";
        if (!p.fonts_used.empty()) {
            resources += "/Font << ";
            for (const auto& name : p.fonts_used) {
                for (const FontResource& f : fonts_) {
                    if (f.resource_name == name) {
                        resources += "/" + name + " " + std::to_string(f.object_number) + " 0 R ";
                        break;
                    }
                }
            }
            resources += ">> ";
        }
        resources += ">>";
        SetObjectContent(p.page_object, "<< /Type /Page /Parent " + std::to_string(pages_object_) +
                                            " 0 R /MediaBox [0 0 " + FormatNumber(p.width) + " " +
                                            FormatNumber(p.height) + "] /Resources " + resources +
                                            " /Contents " + std::to_string(p.content_object) +
                                            " 0 R >>");
    }

    SetObjectContent(catalog_object_,
                     "<< /Type /Catalog /Pages " + std::to_string(pages_object_) + " 0 R >>");

    std::string info = "<< ";
    if (!title_.empty()) info += "/Title (" + EscapeString(title_) + ") ";
    if (!author_.empty()) info += "/Author (" + EscapeString(author_) + ") ";
    if (!subject_.empty()) info += "/Subject (" + EscapeString(subject_) + ") ";
    if (!keywords_.empty()) info += "/Keywords (" + EscapeString(keywords_) + ") ";
    info += "/Producer (Peltrix Writer) >>";
    SetObjectContent(info_object_, std::move(info));

    // File bytes.
    std::vector<std::uint8_t> out;
    std::size_t total = 64;
    for (const auto& o : objects_) total += o.size() + 40;
    out.reserve(total);
    AppendBytes(out, "%PDF-1.4\n");
    AppendBytes(out, "%\xE2\xE3\xCF\xD3\n");
    // Offsets count from the file's first byte, so they are taken as each object is appended, and
    // nothing may be inserted before them later.
    std::vector<std::size_t> offsets(objects_.size(), 0);
    for (std::size_t n = 1; n < objects_.size(); ++n) {
        offsets[n] = out.size();
        AppendBytes(out, std::to_string(n) + " 0 obj\n");
        AppendBytes(out, objects_[n]);
        AppendBytes(out, "\nendobj\n");
    }
    const std::size_t xref = out.size();
    AppendBytes(out, "xref\n");
    AppendBytes(out, "0 " + std::to_string(objects_.size()) + "\n");
    AppendBytes(out, "0000000000 65535 f \n");
    for (std::size_t n = 1; n < objects_.size(); ++n) {
        // Readers find entries by position, so each must be exactly 20 bytes, with the space
        // before the line break included.
        char entry[32];
        std::snprintf(entry, sizeof entry, "%010llu 00000 n \n",
                      static_cast<unsigned long long>(offsets[n]));
        AppendBytes(out, entry);
    }
    AppendBytes(out, "trailer\n");
    AppendBytes(out, "<< /Size " + std::to_string(objects_.size()) + " /Root " +
                         std::to_string(catalog_object_) + " 0 R /Info " +
                         std::to_string(info_object_) + " 0 R >>\n");
    AppendBytes(out, "startxref\n");
    AppendBytes(out, std::to_string(xref) + "\n");
    AppendBytes(out, "%%EOF\n");
    return out;
}

bool Document::SaveToFile(const std::string& path) {
    // A document without pages gets one blank page of 612 x 792 points.
    if (pages_.empty()) AddPage(612.0, 792.0);
    const std::vector<std::uint8_t> bytes = Serialize();
    const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return tarsk::output::write_file_atomically(path, view).is_ok();
}

}  // namespace Peltrix

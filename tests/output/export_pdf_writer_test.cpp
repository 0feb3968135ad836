// The PDF writer: numbers, stored zlib streams, content operators, fonts, file structure,
// and the judges qpdf and poppler on what it writes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <regex>
#include <string>
#include <vector>

#include "peltrix/document.hpp"
#include "support/export_tools.hpp"

namespace {

using export_test::ScratchDir;
using Peltrix::Document;
using Peltrix::EncodeZlibStored;
using Peltrix::FormatNumber;

// These tests check the PDF writer from the inside out: number formatting, then stored zlib
// streams, then the operators on a page, then whole files with their object numbers and
// cross-reference table. Most build a Document and compare exact text, which works because page
// content is kept as plain operators and stored blocks do not compress. Object numbers are handed
// out in call order, so the order of AddPage and SetFont in a test decides the numbers it expects.
// External programs read the results back where they are installed, and files go into a scratch
// folder.
std::string as_string(const std::vector<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// The lines of the current page's content, without the final line feed.
std::vector<std::string> content_lines(const Document& doc) {
    std::vector<std::string> lines;
    // Without this return, back() would be called on an empty vector, which is undefined.
    if (doc.pages().empty()) return lines;
    const std::string& c = doc.pages().back().content;
    std::size_t start = 0;
    while (start < c.size()) {
        const std::size_t end = c.find('\n', start);
        lines.push_back(c.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

TEST(ExportPdfWriter, FormatNumberTable) {
    struct Case {
        double in;
        const char* out;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The rows fix these rules: at most four decimals with trailing zeros dropped, 0 for NaN and
    // infinities, and a limit of 1e9 in either direction. A tiny negative value rounds to zero but
    // keeps its sign, giving -0.
    const Case cases[] = {
        {0.0, "0"},
        {1.0, "1"},
        {-1.0, "-1"},
        {0.5, "0.5"},
        {841.89, "841.89"},
        {100.0, "100"},
        {12.34567, "12.3457"},
        {0.00001, "0"},
        {-0.00001, "-0"},
        {-2.25, "-2.25"},
        {595.28, "595.28"},
        {10.0, "10"},
        {nan, "0"},
        {inf, "0"},
        {-inf, "0"},
        {1e30, "1000000000"},
        {-1e300, "-1000000000"},
        {1e9, "1000000000"},
    };
    // PDF numbers have no exponent form, so output such as 1e+09 must fail even if a reader could
    // guess its value.
    const std::regex pdf_number(R"(-?[0-9]+(\.[0-9]+)?)");
    for (const auto& c : cases) {
        const std::string s = FormatNumber(c.in);
        EXPECT_EQ(s, c.out) << c.in;
        EXPECT_TRUE(std::regex_match(s, pdf_number)) << s;
    }
}

TEST(ExportPdfWriter, ZlibStoredBlocks) {
    // Empty input: one empty final block, then the Adler-32 of nothing (1).
    EXPECT_EQ(EncodeZlibStored(nullptr, 0),
              (std::vector<std::uint8_t>{0x78, 0x01, 0x01, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00,
                                         0x01}));

    const std::string abc = "abc";
    const auto z = EncodeZlibStored(reinterpret_cast<const std::uint8_t*>(abc.data()), 3);
    ASSERT_EQ(z.size(), 2u + 5u + 3u + 4u);
    // The Adler-32 sums for abc are 1 + 97 + 98 + 99 = 295 (0x127) and 98 + 196 + 295 = 589
    // (0x24D). The second sum is the high half, and zlib stores the whole value with its high byte
    // first.
    EXPECT_EQ(std::vector<std::uint8_t>(z.end() - 4, z.end()),
              (std::vector<std::uint8_t>{0x02, 0x4D, 0x01, 0x27}));
    EXPECT_EQ(Peltrix::Adler32(reinterpret_cast<const std::uint8_t*>(abc.data()), 3), 0x024D0127u);

    std::vector<std::uint8_t> data(65536);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>((i * 7 + 3) % 251);
    // A stored block has a 16-bit length, so 65535 bytes just fit into one. Its header is the
    // final flag, the length and the length's complement, both with the low byte first.
    const auto one = EncodeZlibStored(data.data(), 65535);
    EXPECT_EQ(std::vector<std::uint8_t>(one.begin() + 2, one.begin() + 7),
              (std::vector<std::uint8_t>{0x01, 0xFF, 0xFF, 0x00, 0x00}));
    EXPECT_EQ(one.size(), 2u + 5u + 65535u + 4u);

    // One byte more forces a second block, and only the last may carry the final flag; a flag of 1
    // on the first would end the stream early.
    const auto two = EncodeZlibStored(data.data(), 65536);
    ASSERT_EQ(two.size(), 2u + 5u + 65535u + 5u + 1u + 4u);
    EXPECT_EQ(std::vector<std::uint8_t>(two.begin() + 2, two.begin() + 7),
              (std::vector<std::uint8_t>{0x00, 0xFF, 0xFF, 0x00, 0x00}));
    const std::size_t second = 2 + 5 + 65535;
    EXPECT_EQ(std::vector<std::uint8_t>(two.begin() + second, two.begin() + second + 5),
              (std::vector<std::uint8_t>{0x01, 0x01, 0x00, 0xFE, 0xFF}));
    // The carried-over byte is (65535 * 7 + 3) % 251 = 171, while data[0] is 3, so a second block
    // that restarted at the beginning would be noticed.
    EXPECT_EQ(two[second + 5], data[65535]);
}

TEST(ExportPdfWriter, ZlibStreamDecompressesWithPythonZlib) {
    if (!export_test::have_program(export_test::kPython)) GTEST_SKIP() << "no /usr/bin/python3";
    ScratchDir dir;
    std::string args;
    // The sizes cover no data, one byte, a full block, one byte over it, and four blocks: 200000 =
    // 3 * 65535 + 3395.
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{65535}, std::size_t{65536},
                             std::size_t{200000}}) {
        std::string data(size, '\0');
        // A fixed seed makes the bytes the same on each run. The top byte is used because the low
        // bits of such a generator repeat after short periods.
        std::uint32_t x = 12345;
        for (auto& c : data) {
            x = x * 1103515245u + 12345u;
            c = static_cast<char>(x >> 24);
        }
        const auto z =
            EncodeZlibStored(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
        const std::string name = dir.file("data" + std::to_string(size));
        export_test::write_file(name + ".z", as_string(z));
        export_test::write_file(name + ".raw", data);
        args += " " + name;
    }
    // One interpreter for all sizes: it prints the sizes whose stream does not round-trip.
    const std::string script =
        "import zlib,sys\n"
        "for n in sys.argv[1:]:\n"
        "    if zlib.decompress(open(n+'.z','rb').read()) != open(n+'.raw','rb').read(): "
        "print('bad', n)\n";
    std::string out;
    EXPECT_EQ(export_test::run_command(std::string(export_test::kPython) + " -c " +
                                           export_test::shell_quote(script) + args,
                                       &out),
              0)
        << out;
    // A mismatch is only printed and leaves the exit status at 0, so this check is what catches
    // it. A stream that zlib rejects raises an exception and fails the status check instead.
    EXPECT_EQ(out, "");
}

TEST(ExportPdfWriter, FreshDocumentMatchesTheGoldenFile) {
    ScratchDir dir;
    // No page is added here. The saved file still has one, 612 by 792 points, as objects 4 and 5.
    auto doc = Document::Create();
    ASSERT_TRUE(doc->SaveToFile(dir.file("fresh.pdf")));
    const std::string bytes = export_test::read_file(dir.file("fresh.pdf"));
    EXPECT_EQ(bytes, export_test::read_file(export_test::golden_dir() + "/fresh_document.pdf"));
    // The length of 11 is made of the two-byte zlib header, the five-byte header of an empty block
    // and the four-byte checksum.
    EXPECT_NE(bytes.find("<< /Length 11 /Filter /FlateDecode >>\nstream\n"
                         "\x78\x01\x01\x00\x00\xFF\xFF\x00\x00\x00\x01\nendstream"),
              std::string::npos);
    EXPECT_NE(bytes.find("/MediaBox [0 0 612 792] /Resources << >> /Contents 5 0 R"),
              std::string::npos);
    EXPECT_NE(bytes.find("trailer\n<< /Size 6 /Root 1 0 R /Info 3 0 R >>\n"), std::string::npos);
    EXPECT_NE(bytes.find("3 0 obj\n<< /Producer (Peltrix Writer) >>\nendobj\n"), std::string::npos);
    // Saving twice writes the same file.
    ASSERT_TRUE(doc->SaveToFile(dir.file("again.pdf")));
    EXPECT_EQ(export_test::read_file(dir.file("again.pdf")), bytes);

    if (export_test::have_program("/usr/bin/qpdf")) {
        std::string out;
        EXPECT_EQ(export_test::run_command("/usr/bin/qpdf --check " + dir.file("fresh.pdf"), &out),
                  0)
            << out;
    }
}

TEST(ExportPdfWriter, CrossReferenceOffsetsPointAtTheirObjects) {
    auto doc = Document::Create();
    doc->SetInfo("A (title)", "", "", "");
    doc->AddPage(841.89, 595.28);
    doc->SetFont("Helvetica-Bold", 12);
    doc->DrawText(10, 20, "x");
    doc->AddPage(200, 100);
    doc->DrawLine(0, 0, 10, 10);
    const std::string bytes = as_string(doc->Serialize());

    // The leading line feed keeps the search from stopping inside startxref; adding 1 then moves
    // from that line feed to the x, which is the offset startxref has to give.
    const std::size_t xref = bytes.rfind("\nxref\n") + 1;
    ASSERT_NE(xref, std::string::npos);
    const std::size_t sx = bytes.find("startxref\n", xref);
    EXPECT_EQ(std::stoull(bytes.substr(sx + 10)), xref);
    const std::size_t count = doc->objects().size();
    // Slots 0 to 3 are the free entry, catalog, page tree and info. The first page takes 4 and 5,
    // its font 6, and the second page 7 and 8, so nine in total.
    EXPECT_EQ(count, 4u + 2u * 2u + 1u);
    const std::string head = "xref\n0 " + std::to_string(count) + "\n0000000000 65535 f \n";
    ASSERT_EQ(bytes.substr(xref, head.size()), head);
    const std::size_t pos = xref + head.size();
    for (std::size_t n = 1; n < count; ++n) {
        // An entry has exactly 20 bytes, which lets readers jump to object n directly: ten offset
        // digits, a space, five generation digits, a space, n, a space and a line feed. Entry 0 is
        // already part of head, hence n - 1.
        const std::string entry = bytes.substr(pos + (n - 1) * 20, 20);
        ASSERT_EQ(entry.size(), 20u);
        EXPECT_EQ(entry.substr(10), " 00000 n \n");
        const std::size_t offset = std::stoull(entry.substr(0, 10));
        EXPECT_EQ(bytes.substr(offset, std::to_string(n).size() + 6), std::to_string(n) + " 0 obj")
            << n;
    }
    EXPECT_NE(bytes.find("<< /Type /Pages /Kids [ 4 0 R 7 0 R ] /Count 2 >>"), std::string::npos);
    EXPECT_NE(bytes.find("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 841.89 595.28] /Resources "
                         "<< /Font << /F1 6 0 R >> >> /Contents 5 0 R >>"),
              std::string::npos);
    // The font was selected on the first page only, so the second page's resources stay empty.
    EXPECT_NE(bytes.find("/MediaBox [0 0 200 100] /Resources << >> /Contents 8 0 R"),
              std::string::npos);
    // Parentheses delimit PDF strings and are escaped in the title; the three empty info values
    // are left out.
    EXPECT_NE(bytes.find("<< /Title (A \\(title\\)) /Producer (Peltrix Writer) >>"),
              std::string::npos);
    EXPECT_NE(bytes.find("6 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold "
                         "/Encoding /WinAnsiEncoding >>\nendobj"),
              std::string::npos);
    EXPECT_EQ(bytes.substr(0, 15), "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
    EXPECT_EQ(bytes.substr(bytes.size() - 6), "%%EOF\n");
}

TEST(ExportPdfWriter, ContentOperatorsWriteTheirLines) {
    auto doc = Document::Create();
    doc->DrawRect(1, 2, 3, 4, false);  // no page yet: nothing, anywhere
    doc->SetFont("Times-Roman", 10);   // but the font object is made
    EXPECT_EQ(doc->fonts().size(), 1u);
    // With objects 1 to 3 already taken, the font gets 4, which pushes the page to 5 and its
    // content to 6.
    EXPECT_EQ(doc->fonts()[0].object_number, 4);

    doc->AddPage(100, 100);
    EXPECT_EQ(doc->pages()[0].page_object, 5);
    EXPECT_EQ(doc->pages()[0].content_object, 6);
    doc->SaveState();
    doc->SetLineWidth(0.5);
    // The fourth component, 0.3, does not appear in the RG line, which takes three numbers.
    doc->SetStrokeColor({0.2, 0.56, 0.9, 0.3});
    doc->SetFillColor({1, 0, 0, 1});
    doc->DrawLine(0, 0, 12.5, -3);
    doc->DrawRect(10, 20, 30.5, 40, true);
    doc->DrawRect(10, 20, 30.5, 40, false);
    doc->RestoreState();
    doc->SetFont("Helvetica", 12);
    doc->SetFont("Helvetica", 9);
    // UTF-8 input is written in the font's WinAnsi encoding: the three-byte dash becomes 0x97 and
    // the two-byte accented e becomes 0xE9.
    doc->DrawText(36, 559.28, "a(b) \xE2\x80\x94 \xC3\xA9");
    EXPECT_EQ(content_lines(*doc),
              (std::vector<std::string>{
                  "q", "0.5 w", "0.2 0.56 0.9 RG", "1 0 0 rg", "0 0 m 12.5 -3 l S",
                  "10 20 30.5 40 re B", "10 20 30.5 40 re S", "Q", "/F2 12 Tf", "/F2 9 Tf", "BT",
                  "/F2 9 Tf", "36 559.28 Td", "(a\\(b\\) \x97 \xE9) Tj", "ET"}));
    EXPECT_EQ(doc->fonts().size(), 2u);
    // Times-Roman is F1 but was selected before the page existed, so this page does not list it.
    // Changing the size of Helvetica writes another Tf line without making a third font.
    EXPECT_EQ(doc->pages()[0].fonts_used, (std::vector<std::string>{"F2"}));
    EXPECT_EQ(doc->current_font(), "Helvetica");
    // Glyph widths are in thousandths of the font size: 722 + 556 + 222 + 222 + 556 = 2278 for
    // Hello.
    EXPECT_DOUBLE_EQ(doc->TextWidth("Hello"), 2278.0 / 1000.0 * 9.0);
    doc->SetFont("Helvetica", 12);
    EXPECT_NEAR(doc->TextWidth("Hello"), 27.336, 1e-9);

    // Out-of-range object numbers are ignored.
    const auto before = doc->objects();
    doc->SetObjectContent(-1, "x");
    // The size is one past the last valid number, the nearest value that must be refused.
    doc->SetObjectContent(static_cast<std::int32_t>(before.size()), "x");
    EXPECT_EQ(doc->objects(), before);
}

TEST(ExportPdfWriter, FirstFontAfterAPageIsObjectSix) {
    auto doc = Document::Create();
    doc->AddPage(841.89, 595.28);
    EXPECT_EQ(doc->GetFontResource("Helvetica-Bold"), "F1");
    EXPECT_EQ(doc->fonts()[0].object_number, 6);
    // Asking again for a known font returns the same name; a duplicate would have moved Courier to
    // F3.
    EXPECT_EQ(doc->GetFontResource("Helvetica-Bold"), "F1");
    EXPECT_EQ(doc->GetFontResource("Courier"), "F2");
}

TEST(ExportPdfWriter, WrittenDocumentPassesTheJudges) {
    if (!export_test::have_program("/usr/bin/qpdf") ||
        !export_test::have_program("/usr/bin/pdftotext")) {
        GTEST_SKIP() << "qpdf or poppler-utils missing";
    }
    ScratchDir dir;
    auto doc = Document::Create();
    doc->SetInfo("Caf\xC3\xA9 (test)", "Someone", "Subject", "Keys");
    doc->AddPage(841.89, 595.28);
    doc->SetFont("Times-Bold", 14);
    doc->DrawText(50, 500, "Price: 5 \xE2\x82\xAC \xE2\x80\x94 na\xC3\xAFve (x)");
    doc->SetStrokeColor({0, 0, 1, 1});
    doc->DrawRect(50, 50, 200, 100, false);
    // By the FormatNumber table these coordinates become 0 and 1000000000, so the line stays valid
    // for the readers below.
    doc->DrawLine(std::numeric_limits<double>::quiet_NaN(), 1e30, 10, 10);
    doc->AddPage(612, 792);
    doc->SetFont("Courier", 10);
    doc->DrawText(72, 700, "second page");
    const std::string path = dir.file("judged.pdf");
    ASSERT_TRUE(doc->SaveToFile(path));

    std::string out;
    EXPECT_EQ(export_test::run_command("/usr/bin/qpdf --check " + path, &out), 0) << out;
    EXPECT_NE(out.find("No syntax or stream encoding errors"), std::string::npos) << out;
    // The text has to survive the way back from WinAnsi bytes to UTF-8, which shows that the
    // declared encoding matches the bytes written.
    EXPECT_EQ(export_test::run_command("/usr/bin/pdftotext -enc UTF-8 " + path + " -", &out), 0);
    EXPECT_NE(out.find("Price: 5 \xE2\x82\xAC \xE2\x80\x94 na\xC3\xAFve (x)"), std::string::npos)
        << out;
    EXPECT_NE(out.find("second page"), std::string::npos) << out;
    EXPECT_EQ(export_test::run_command("/usr/bin/pdfinfo " + path, &out), 0);
    EXPECT_EQ(export_test::listing_value(out, "Pages"), "2") << out;
    EXPECT_EQ(export_test::listing_value(out, "Producer"), "Peltrix Writer") << out;
    EXPECT_EQ(export_test::listing_value(out, "Author"), "Someone") << out;
    EXPECT_EQ(export_test::listing_value(out, "Subject"), "Subject") << out;
    // Stored streams leave the operators readable in the file, so a plain search finds a badly
    // formatted number. It is case-sensitive, so /Info does not count as inf.
    EXPECT_EQ(std::string(export_test::read_file(path)).find("nan"), std::string::npos);
    EXPECT_EQ(std::string(export_test::read_file(path)).find("inf"), std::string::npos);
}

TEST(ExportPdfWriter, FailedSaveReportsFalseAndKeepsTheOldFile) {
    ScratchDir dir;
    auto doc = Document::Create();
    doc->AddPage(100, 100);
    EXPECT_FALSE(doc->SaveToFile(dir.file("missing/folder/x.pdf")));
    EXPECT_FALSE(doc->SaveToFile(dir.path()));  // a folder
    // On Linux this device opens normally but refuses writes with a disk-full error, so it tests
    // failures after opening. Systems without it skip the check.
    if (::access("/dev/full", W_OK) == 0) {
        EXPECT_FALSE(doc->SaveToFile("/dev/full"));
    }
    // A pipe that nobody reads fails at once rather than hanging the save.
    const std::string fifo = dir.file("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(doc->SaveToFile(fifo));
    // The pipe has to go before the folder's entries are counted below.
    std::filesystem::remove(fifo);

    // A good save replaces the file; nothing else is left in the folder.
    const std::string path = dir.file("report.pdf");
    export_test::write_file(path, "old contents");
    ASSERT_TRUE(doc->SaveToFile(path));
    EXPECT_EQ(export_test::read_file(path).substr(0, 8), "%PDF-1.4");
    std::size_t entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        (void)e;
        ++entries;
    }
    // Only report.pdf may remain: a leftover temporary file, or a missing folder created by the
    // first failed save, would raise the count.
    EXPECT_EQ(entries, 1u);
}

}  // namespace

/*
 * Checks which inputs a reader accepts, from disk or from memory, and the error code and text it
 * gives for the others. Most tests encode a small drawing or raw bytes, write them to a temporary
 * directory, open the result and compare the reader's state or the caught exception. Opening looks
 * at path, size and leading bytes, while a missing section comes to light only in LoadHeader or
 * BuildIndex, so several tests go on to those calls. The string pool that numbers names is tested
 * here on its own.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "dravik/reader.hpp"
#include "dravik/string_pool.hpp"
#include "voskel_test/dxf_writer.hpp"

namespace {

constexpr std::string_view kBullet = "  \xE2\x80\xA2 ";

// Outcome of one attempt to open a file. The code and message are filled in only when a
// Dravik::Exception was caught; otherwise they keep their empty defaults.
struct OpenResult {
    bool opened = false;
    Dravik::ErrorCode code{};
    std::string message;
};

// Turns the exception into plain values, so that a table of cases can compare them. The reader
// closes on return, and exceptions of other types pass through and fail the test.
OpenResult TryOpen(const std::string& path) {
    OpenResult r;
    try {
        Dravik::Reader reader = Dravik::Reader::Open(path);
        r.opened = reader.IsOpen();
    } catch (const Dravik::Exception& e) {
        r.code = e.Code();
        r.message = e.what();
    }
    return r;
}

// Without a newline, find gives npos and substr returns the whole text.
std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// Splits at each newline and keeps empty lines, so the result has one element more than the text
// has newlines: "a\n" gives "a" and "". Tests use this to see whether a message ends in a newline.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t b = 0;
    for (std::size_t e; (e = text.find('\n', b)) != std::string::npos; b = e + 1)
        lines.push_back(text.substr(b, e - b));
    lines.push_back(text.substr(b));
    return lines;
}

TEST(ReaderOpenTest, ErrorTable) {
    dxf_writer::TempDir dir;
    const std::string fifo = (dir.Path() / "fifo").string();
    // Nothing ever opens the fifo for writing, so a plain blocking open for reading would wait
    // here; the reader has to refuse it instead.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The two files put their NUL on either side of the 1024-byte window that is searched: index
    // 1023 is its last byte and is refused, index 1024 is just outside and is accepted.
    std::string nul_1023(2000, 'x');
    nul_1023[1023] = '\0';
    std::string nul_1024(2000, 'x');
    nul_1024[1024] = '\0';
    const std::string sentinel = dxf_writer::BinarySentinel();
    const std::string missing = (dir.Path() / "missing.dxf").string();

    struct Case {
        std::string name;
        std::string path;
        bool opens;
        Dravik::ErrorCode code;
        std::string first_line;
    };
    const std::string long_path(4097, 'a');
    // The slash and 4095 letters make exactly 4096 characters, the longest path that passes the
    // length check.
    const std::string max_path = "/" + std::string(4095, 'a');
    // Sizes are counted in bytes: "0\nEOF\n" is 6, so three more newlines give 9, one short of the
    // minimum, and four give 10. The full sentinel is 22 bytes. Its first 21 followed by "x" put a
    // NUL at index 22, well inside the searched window, yet the file opens, so those 21 bytes are
    // enough to lift the NUL check.
    const std::vector<Case> cases = {
        {"empty path", "", false, Dravik::ErrorCode::InvalidArgument, "File path cannot be empty"},
        {"4097-byte path", long_path, false, Dravik::ErrorCode::InvalidArgument,
         "File path too long: 4097 characters (maximum: 4096)"},
        // Accepted as a path; the system then cannot open it.
        {"4096-byte path", max_path, false, Dravik::ErrorCode::FileOpenFailed,
         "Failed to open file: " + max_path},
        {"missing", missing, false, Dravik::ErrorCode::FileOpenFailed,
         "Failed to open file: " + missing},
        {"directory", dir.Path().string(), false, Dravik::ErrorCode::FileOpenFailed,
         "Failed to open file: " + dir.Path().string()},
        {"fifo", fifo, false, Dravik::ErrorCode::FileOpenFailed, "Failed to open file: " + fifo},
        {"0 bytes", dir.Write("0.dxf", ""), false, Dravik::ErrorCode::InvalidFormat,
         "File too small to be valid DXF"},
        {"9 bytes", dir.Write("9.dxf", "0\nEOF\n\n\n\n"), false, Dravik::ErrorCode::InvalidFormat,
         "File too small to be valid DXF"},
        {"10 bytes", dir.Write("10.dxf", "0\nEOF\n\n\n\n\n"), true, {}, ""},
        {"NUL at 1023", dir.Write("n1023.dxf", nul_1023), false, Dravik::ErrorCode::InvalidFormat,
         "Binary or corrupted file detected (null bytes found)."},
        {"NUL at 1024", dir.Write("n1024.dxf", nul_1024), true, {}, ""},
        {"sentinel in 22 bytes", dir.Write("b22.dxf", sentinel), true, {}, ""},
        {"sentinel in 21 bytes", dir.Write("b21.dxf", sentinel.substr(0, 21)), true, {}, ""},
        {"sentinel cut to 21 bytes plus NUL later",
         dir.Write("b21n.dxf", sentinel.substr(0, 21) + "x" + std::string(1, '\0')),
         true,
         {},
         ""},
        {"UTF-8 path",
         dir.Write("\xC3\xA9t\xC3\xA9 \xE2\x82\xAC.dxf", "0\nEOF\n\n\n\n\n"),
         true,
         {},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto start = std::chrono::steady_clock::now();
        const OpenResult r = TryOpen(c.path);
        // The bound applies to every case, so an open that is merely slow fails as well.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        EXPECT_EQ(r.opened, c.opens) << r.message;
        // Rows that open carry no code or text, so these are compared for refused files only.
        if (!c.opens) {
            EXPECT_EQ(r.code, c.code);
            EXPECT_EQ(FirstLine(r.message), c.first_line);
        }
    }
}

TEST(ReaderOpenTest, BinaryDetectionAndCodeWidth) {
    dxf_writer::TempDir dir;
    const dxf_writer::GroupList groups = dxf_writer::MakeDrawing({{{0, "LINE"}, {11, "1"}}});
    for (const auto format : dxf_writer::kAllFormats) {
        SCOPED_TRACE(dxf_writer::FormatName(format));
        const std::string path = dir.Write("f.dxf", dxf_writer::EncodeFile(groups, format));
        Dravik::Reader reader = Dravik::Reader::Open(path);
        EXPECT_EQ(reader.IsBinary(), dxf_writer::IsBinary(format));
        if (reader.IsBinary()) {
            // Binary1 stores group codes in one byte and the other binary formats in two. The
            // width is not checked for text formats.
            EXPECT_EQ(reader.CodeWidth(), format == dxf_writer::Format::Binary1 ? 1u : 2u);
        }
    }
    // 21 bytes of sentinel are not binary DXF.
    Dravik::Reader short_one =
        Dravik::Reader::Open(dir.Write("s.dxf", dxf_writer::BinarySentinel().substr(0, 21)));
    EXPECT_FALSE(short_one.IsBinary());
}

TEST(ReaderOpenTest, MessagesAreComplete) {
    dxf_writer::TempDir dir;
    const OpenResult small = TryOpen(dir.Write("s.dxf", "0\nEOF\n"));
    // The doubled backslashes are meant: the message shows the sample file on one line, with a
    // visible \n between its parts.
    EXPECT_EQ(small.message,
              "File too small to be valid DXF\n\nFile size: 6 bytes\nMinimum threshold: 10 bytes "
              "(to catch obviously corrupt files)\n\nTypical minimum valid DXF: "
              "0\\nSECTION\\n2\\nHEADER\\n0\\nENDSEC\\n0\\nEOF\\n (~30-40 bytes)\n\n"
              "Possible causes:\n" +
                  std::string(kBullet) + "File is corrupted or truncated\n" + std::string(kBullet) +
                  "File is not a DXF file\n" + std::string(kBullet) + "Download was interrupted\n" +
                  std::string(kBullet) + "File is empty or nearly empty\n");
    // Index 2 is the size line, after the headline and a blank line.
    EXPECT_EQ(Lines(TryOpen(dir.Write("z.dxf", "")).message)[2], "File size: 0 bytes");

    // The length is given because the text contains a NUL, where a plain C string would end. The
    // literal has nine characters and its closing NUL makes ten, which is just enough to pass the
    // size check and reach the NUL check.
    const OpenResult nul = TryOpen(dir.Write("n.dxf", std::string("0\nLINE\n\0\n", 10)));
    const std::vector<std::string> nul_lines = Lines(nul.message);
    // The count is asserted first because the lines are then read by index. Index 10 is the last
    // one and holds text, so this message ends without a newline.
    ASSERT_EQ(nul_lines.size(), 11u);
    EXPECT_EQ(nul_lines[2], "Possible issues:");
    EXPECT_EQ(nul_lines[6], "");
    EXPECT_EQ(nul_lines[7], "Solutions:");
    EXPECT_EQ(nul_lines[10],
              std::string(kBullet) + "For DWG files, use ODA File Converter to convert to DXF");

    const std::string missing = (dir.Path() / "none.dxf").string();
    const std::vector<std::string> open_lines = Lines(TryOpen(missing).message);
    // Here the last of the 13 elements is empty, so this message does end in a newline.
    ASSERT_EQ(open_lines.size(), 13u);
    EXPECT_EQ(open_lines[1], "");
    EXPECT_EQ(open_lines[2], "Possible causes:");
    EXPECT_EQ(open_lines[3], std::string(kBullet) + "File does not exist");
    EXPECT_EQ(open_lines[7], "");
    EXPECT_EQ(open_lines[8], "Suggestions:");
    EXPECT_EQ(open_lines[9],
              std::string(kBullet) + "Check that the file exists: std::filesystem::exists(path)");
    EXPECT_EQ(open_lines[12], "");
}

// Sparse files of the size limit and one byte over it; nothing beyond the first bytes is read.
TEST(ReaderOpenTest, SizeLimitOnSparseFiles) {
    dxf_writer::TempDir dir;
    // The shift is done in off_t because 5 * 2^30 = 5368709120 does not fit in a 32-bit int.
    constexpr off_t kLimit = off_t{5} << 30;
    // Writes 1111 bytes of text and then lets truncate extend the file, which adds zeros without
    // storing them. An empty result means that the file could not be extended.
    const auto make = [&](const std::string& name, off_t size) -> std::string {
        // Text over the first 1024 bytes, so that the zeros of the sparse rest are not looked at.
        const std::string path = dir.Write(name, "999\n" + std::string(1100, 'x') + "\n0\nEOF\n");
        if (::truncate(path.c_str(), size) != 0) return {};
        return path;
    };
    const std::string at_limit = make("limit.dxf", kLimit);
    const std::string over = make("over.dxf", kLimit + 1);
    if (at_limit.empty() || over.empty()) GTEST_SKIP() << "the file system refuses sparse files";
    const OpenResult ok = TryOpen(at_limit);
    EXPECT_TRUE(ok.opened) << ok.message;
    const OpenResult big = TryOpen(over);
    EXPECT_FALSE(big.opened);
    EXPECT_EQ(big.code, Dravik::ErrorCode::LimitExceeded);
    // One byte over the limit still prints as 5 GB after rounding, so both figures in the headline
    // are the same.
    EXPECT_EQ(big.message,
              "File too large: 5 GB (maximum: 5 GB)\n\nFor files larger than 5GB, "
              "consider:\n" +
                  std::string(kBullet) + "Using streaming mode (if available)\n" +
                  std::string(kBullet) + "Processing in chunks\n" + std::string(kBullet) +
                  "Splitting the file into smaller parts\n" + std::string(kBullet) +
                  "Using a 64-bit build with more RAM\n");
    // 13 * 2^29 is 6.5 * 2^30, which shows that the message counts a GB as 2^30 bytes and keeps a
    // decimal when there is one. If the file system refuses this size, only this check is left
    // out.
    const std::string larger = make("larger.dxf", off_t{13} << 29);  // 6.5 GiB
    if (!larger.empty()) {
        EXPECT_EQ(FirstLine(TryOpen(larger).message), "File too large: 6.5 GB (maximum: 5 GB)");
    }
}

TEST(ReaderOpenTest, MovedFromReaderIsClosed) {
    dxf_writer::TempDir dir;
    Dravik::Reader reader = Dravik::Reader::Open(dir.Write("a.dxf", "0\nEOF\n\n\n\n\n"));
    Dravik::Reader other = std::move(reader);
    EXPECT_TRUE(other.IsOpen());
    EXPECT_FALSE(reader.IsOpen());  // NOLINT(bugprone-use-after-move): a moved-from reader
    // Runs a call that must throw ReaderClosed; the second argument is the operation as the
    // message words it.
    const auto expect_closed = [&](auto&& call, const std::string& what) {
        try {
            call();
            ADD_FAILURE() << "no error";
        } catch (const Dravik::Exception& e) {
            EXPECT_EQ(e.Code(), Dravik::ErrorCode::ReaderClosed);
            EXPECT_EQ(std::string(e.what()),
                      "Cannot " + what +
                          ": reader is closed.\n\nCall IsOpen() to check reader state before "
                          "operations.");
        }
    };
    expect_closed([&] { reader.LoadHeader(); }, "load header");
    expect_closed([&] { reader.BuildIndex(); }, "build index");
    // Queries differ from the loading calls: on a closed reader they give zero or an empty list
    // and do not throw.
    EXPECT_EQ(reader.EntityCount(), 0u);
    EXPECT_TRUE(reader.GetEntitiesByType("LINE").empty());
}

// Another program rewriting the drawing (truncating it first) while it is read: the reader goes
// on with the bytes it opened, the process is not killed by the lost pages.
TEST(ReaderOpenTest, FileTruncatedWhileOpenReadsAsOpened) {
    std::vector<dxf_writer::GroupList> lines;
    for (int i = 0; i < 3000; ++i)
        lines.push_back({{0, "LINE"}, {8, "Cut"}, {10, std::to_string(i)}, {11, "5"}});
    const std::string bytes =
        dxf_writer::EncodeFile(dxf_writer::MakeDrawing(lines), dxf_writer::Format::AsciiLf);
    // More than 16 pages of 4096 bytes, so that both truncations below really take away data that
    // indexing still needs.
    ASSERT_GT(bytes.size(), 16u * 4096u);
    for (const off_t shrunk_to : {off_t{0}, off_t{4096}}) {
        SCOPED_TRACE(shrunk_to);
        dxf_writer::TempDir dir;
        const std::string path = dir.Write("rewritten.dxf", bytes);
        Dravik::Reader reader = Dravik::Reader::Open(path);
        // The order matters: the file shrinks after opening and before indexing, so BuildIndex has
        // to work from the bytes as they were when opened.
        ASSERT_EQ(::truncate(path.c_str(), shrunk_to), 0);
        reader.BuildIndex();
        EXPECT_EQ(reader.EntityCount(), 3000u);
        EXPECT_EQ(reader.GetEntitiesByType("LINE").size(), 3000u);
        EXPECT_EQ(reader.Size(), bytes.size());
    }
}

TEST(StringPoolTest, InternsWithStableIdsAndViews) {
    Dravik::StringPool pool;
    EXPECT_EQ(pool.Count(), 0u);
    // The empty string has the fixed id 0 and is not counted, so real names start at 1 and Count
    // stays 2 after "Cut" and "Mark".
    EXPECT_EQ(pool.Intern(""), 0u);
    EXPECT_EQ(pool.Intern("Cut"), 1u);
    EXPECT_EQ(pool.Intern("Cut"), 1u);
    EXPECT_EQ(pool.Intern("Mark"), 2u);
    EXPECT_EQ(pool.Count(), 2u);
    EXPECT_EQ(pool.Get(0), "");
    // Id 3 has not been handed out yet, and an unknown id gives an empty view instead of an error.
    EXPECT_EQ(pool.Get(3), "");
    const std::string_view cut = pool.Get(1);
    // These take the ids from 3 on, so "layer 4999" gets 3 + 4999 = 5002. That many additions
    // would also expose storage that moves as it grows.
    for (int i = 0; i < 5000; ++i) pool.Intern("layer " + std::to_string(i));
    EXPECT_EQ(cut.data(), pool.Get(1).data());  // storage never moves
    EXPECT_EQ(pool.Intern("layer 4999"), 5002u);
    pool.Clear();
    EXPECT_EQ(pool.Count(), 0u);
    // Clearing restarts the numbering: "Mark" had id 2 and now gets 1, so ids kept from before a
    // Clear no longer match.
    EXPECT_EQ(pool.Intern("Mark"), 1u);
    // The known 64-bit FNV-1a hash of the single byte "a", which pins the exact algorithm.
    EXPECT_EQ(Dravik::Fnv1a64("a", 1), 0xaf63dc4c8601ec8cull);
}

}  // namespace

namespace {

// A drawing held in memory goes through the checks of a file and reads the same.
TEST(ReaderOpenMemory, SameChecksAndContentAsAFile) {
    const dxf_writer::GroupList drawing =
        dxf_writer::MakeDrawing({{{0, "LINE"}, {8, "Cut"}, {11, "1"}}, {{0, "CIRCLE"}, {40, "2"}}});
    for (const dxf_writer::Format format : dxf_writer::kAllFormats) {
        SCOPED_TRACE(dxf_writer::FormatName(format));
        std::string bytes = dxf_writer::EncodeFile(drawing, format);
        dxf_writer::TempDir dir;
        Dravik::Reader from_file = Dravik::Reader::Open(dir.Write("m.dxf", bytes));
        Dravik::Reader from_memory = Dravik::Reader::OpenMemory(bytes);
        // Overwritten before indexing, with the length unchanged: a reader still looking at this
        // buffer would find only x's and no entities.
        bytes.assign(bytes.size(), 'x');  // the reader owns its copy
        from_file.BuildIndex();
        from_memory.BuildIndex();
        EXPECT_TRUE(from_memory.IsOpen());
        EXPECT_EQ(from_memory.IsBinary(), dxf_writer::IsBinary(format));
        ASSERT_EQ(from_memory.EntityCount(), 2u);
        EXPECT_EQ(from_memory.Size(), from_file.Size());
        for (std::uint64_t i = 0; i < 2; ++i) {
            const auto a = from_file.GetIndexEntry(i);
            const auto b = from_memory.GetIndexEntry(i);
            EXPECT_EQ(a.offset, b.offset);
            EXPECT_EQ(a.length, b.length);
            EXPECT_EQ(a.type_id, b.type_id);
            // Layers are compared by their text, looked up in each reader's own pool, and not by
            // id.
            EXPECT_EQ(from_file.PoolString(a.layer_id), from_memory.PoolString(b.layer_id));
        }
    }
    // Gives the code of a refused buffer, or a default ErrorCode if the buffer opens.
    const auto code_of = [](std::string bytes) {
        try {
            Dravik::Reader::OpenMemory(std::move(bytes));
        } catch (const Dravik::Exception& e) {
            return e.Code();
        }
        return Dravik::ErrorCode{};
    };
    // In turn: no bytes, 6 bytes and so under the minimum, and 10 bytes with a NUL among them.
    EXPECT_EQ(code_of(""), Dravik::ErrorCode::InvalidFormat);
    EXPECT_EQ(code_of("0\nEOF\n"), Dravik::ErrorCode::InvalidFormat);
    EXPECT_EQ(code_of(std::string("0\nLINE\n\0\n", 10)), Dravik::ErrorCode::InvalidFormat);
}

}  // namespace

namespace {

// Opening checks only size and NUL bytes; the section scan then rejects a file holding no
// section at all, while a file with a section and nothing in it is an empty drawing.
TEST(ReaderOpenMemory, NoSectionAtAllIsNotADxfFile) {
    // All three have at least 10 bytes and no NUL, so they open and fail only at the section scan.
    const std::string no_section[] = {"0\nEOF\n\n\n\n\n", "Hello, this is a text file.\n",
                                      "999\ncomment only\n0\nEOF\n"};
    for (const std::string& bytes : no_section) {
        Dravik::Reader reader = Dravik::Reader::OpenMemory(bytes);
        try {
            reader.LoadHeader();
            ADD_FAILURE() << "no error for " << bytes;
        } catch (const Dravik::Exception& e) {
            EXPECT_EQ(e.Code(), Dravik::ErrorCode::InvalidFormat);
            const std::string text = e.what();
            // Searching backwards from position 0 can match only at the very start, so this tests
            // for a prefix.
            EXPECT_EQ(text.rfind("Not a DXF file", 0), 0u) << text;
            EXPECT_NE(text.find("Possible causes:\n"), std::string::npos);
            EXPECT_NE(text.find("Suggestions:\n"), std::string::npos);
        }
    }
    for (const dxf_writer::Format format : dxf_writer::kAllFormats) {
        Dravik::Reader binary_empty = Dravik::Reader::OpenMemory(dxf_writer::EncodeFile(
            {{0, "SECTION"}, {2, "ENTITIES"}, {0, "ENDSEC"}, {0, "EOF"}}, format));
        // BuildIndex is called without LoadHeader, and finding no entities still counts as
        // success.
        EXPECT_TRUE(binary_empty.BuildIndex());
        EXPECT_EQ(binary_empty.EntityCount(), 0u);
    }
    // A binary sentinel with nothing after it holds no section either.
    Dravik::Reader sentinel_only = Dravik::Reader::OpenMemory(dxf_writer::BinarySentinel());
    EXPECT_THROW(sentinel_only.LoadHeader(), Dravik::Exception);
}

}  // namespace

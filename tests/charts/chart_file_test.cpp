// The chart file: layout written by SaveToBinary, round trips, and loading of broken files.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>
#include <regex>

#include "support/chart_fixture.hpp"

namespace {

using namespace charts_test;
using Torvane::CompressionType;
using Torvane::CuttingParameter;
using Torvane::Database;
using Torvane::ErrorCode;

// `count` sorted records of machine "M" and "Mild Steel" at thicknesses 1, 2, 3 ...
std::vector<CuttingParameter> Records(int count) {
    std::vector<CuttingParameter> records;
    for (int i = 0; i < count; ++i) {
        // Thickness is i + 1 mm, so a query for 4.0 mm hits the record with i = 3. Tests that look
        // a thickness up rely on these whole steps, and on a chart of `count` records ending at
        // `count` mm.
        records.push_back(MakeRecord(1, 1, 1, 1.0f + static_cast<float>(i), 3000.0f - i));
    }
    return records;
}

// Builds a chart and saves it under `name` in the scratch folder. The check is an EXPECT because
// gtest's ASSERT macros only work in functions returning void, so after a failed save the caller
// still gets the path.
std::string SavedChart(const ScratchDir& dir, const std::string& name, int count,
                       CompressionType compression) {
    Database db;
    CreateChart(db, Records(count));
    const std::string path = dir.file(name);
    EXPECT_EQ(db.SaveToBinary(path, compression), ErrorCode::Success) << db.GetLastError();
    return path;
}

TEST(ChartFile, EmptyChartLayout) {
    ScratchDir dir;
    Database db;
    ASSERT_EQ(db.Create(), ErrorCode::Success);
    const std::string path = dir.file("empty.tvx");
    ASSERT_EQ(db.SaveToBinary(path, CompressionType::None), ErrorCode::Success);
    const auto bytes = ReadBytes(path);
    // 1024 bytes of header plus three name sections of 8 bytes each. With no records, the
    // parameter offset is simply the end of the file.
    ASSERT_EQ(bytes.size(), 1048u);
    EXPECT_EQ(std::memcmp(bytes.data(), "TRVC", 4), 0);
    Torvane::FileHeader header;
    std::memcpy(&header, bytes.data(), sizeof header);
    EXPECT_EQ(header.format_version, 1);
    EXPECT_EQ(header.vendor_offset, 1024u);
    EXPECT_EQ(header.machine_offset, 1032u);
    EXPECT_EQ(header.material_offset, 1040u);
    EXPECT_EQ(header.parameter_offset, 1048u);
    // The text is exactly 13 characters long, so only that part of the field is compared and what
    // follows it does not matter.
    EXPECT_EQ(std::string(header.generator, 13), "tvx-tool v1.0");
    // Each section head is two 32-bit words, the name count and a size. An empty section takes 8
    // bytes in the file and yet stores the size 4, so the size word is not the number of bytes
    // that follow the head.
    for (std::size_t section = 1024; section < 1048; section += 8) {
        EXPECT_EQ(GetU32(bytes, section), 0u);
        EXPECT_EQ(GetU32(bytes, section + 4), 4u);
    }
    EXPECT_EQ(Torvane::Testing::ValidateHeader(header), ErrorCode::Success);

    Database loaded;
    ASSERT_EQ(loaded.LoadFromBinary(path), ErrorCode::Success) << loaded.GetLastError();
    EXPECT_TRUE(loaded.GetVendors().empty());
    EXPECT_EQ(loaded.GetStatistics().parameter_count, 0u);
    EXPECT_EQ(loaded.GetStatistics().file_size, 1048u);

    // An independent CRC-32 (zlib's) over bytes 0..127 and 144..1023 matches the header field.
    const std::string python = Python();
    // The skip comes after the layout and loading checks, so those still run on a system without
    // Python.
    if (python.empty()) GTEST_SKIP() << "/usr/bin/python3 missing";
    int status = 0;
    const std::string out =
        RunCommand(python +
                       " -c \"import zlib,sys; b=open(sys.argv[1],'rb').read(); "
                       "print(zlib.crc32(b[0:128]+b[144:1024]))\" " +
                       path,
                   status);
    ASSERT_EQ(status, 0);
    // Bytes 128..143 hold the checksum field and its neighbours, which the sum leaves out. stoul
    // stops at the newline that print adds.
    EXPECT_EQ(std::stoul(out), header.header_crc);
}

// Saves 130 records in both storage forms and compares every record byte for byte after loading,
// so fields that no query looks at must survive as well.
TEST(ChartFile, RoundTripKeepsEveryByte) {
    for (const CompressionType compression : {CompressionType::None, CompressionType::LZ4}) {
        SCOPED_TRACE(static_cast<int>(compression));
        ScratchDir dir;
        auto records = Records(130);
        for (std::size_t i = 0; i < records.size(); ++i) {
            // Reserved bytes get values that differ from record to record, so a loader that clears
            // them or mixes up two records is noticed. With i up to 129 the sum reaches 0xBF70 and
            // still fits 16 bits.
            records[i].reserved = static_cast<std::uint16_t>(0xBEEF + i);
            records[i].reserved2[5] = static_cast<std::uint8_t>(i);
            records[i].reserved3[0] = 0xA5;
            records[i].reserved3[11] = static_cast<std::uint8_t>(255 - i);
            records[i].flags = 0x40000001u | (i % 2 == 0 ? 0x10u : 0u);
        }
        Database db;
        CreateChart(db, records);
        const std::string path = dir.file("chart.tvx");
        ASSERT_EQ(db.SaveToBinary(path, compression), ErrorCode::Success);

        const auto bytes = ReadBytes(path);
        Torvane::FileHeader header;
        std::memcpy(&header, bytes.data(), sizeof header);
        EXPECT_EQ(header.compression, static_cast<std::uint8_t>(compression));
        EXPECT_EQ(header.parameter_count, 130u);
        if (compression == CompressionType::LZ4) {
            // Blocks of 64, 64 and 2 records, back to back up to the end of the file.
            std::vector<std::uint32_t> raw_sizes;
            std::size_t pos = header.parameter_offset;
            // Each block starts with its raw size and its packed size, 4 bytes each. The walk
            // steps over 8 + packed size, and a wrong size shows up as `pos` missing the end of
            // the file.
            while (pos + 8 <= bytes.size()) {
                raw_sizes.push_back(GetU32(bytes, pos));
                pos += 8 + GetU32(bytes, pos + 4);
            }
            EXPECT_EQ(pos, bytes.size());
            // A record takes 64 bytes, so a full block is 64 * 64 = 4096 raw bytes and the
            // remaining two records make 128.
            EXPECT_EQ(raw_sizes, (std::vector<std::uint32_t>{4096, 4096, 128}));
        } else {
            // Without compression there are no block heads: 130 * 64 = 8320 bytes follow the
            // parameter offset directly.
            EXPECT_EQ(bytes.size(), header.parameter_offset + 130 * 64);
        }

        Database loaded;
        ASSERT_EQ(loaded.LoadFromBinary(path), ErrorCode::Success) << loaded.GetLastError();
        // All 130 records are of this material, so one query returns the whole chart. The
        // comparison by index also requires that the saved order is kept.
        const auto back = loaded.FindByMaterial("Mild Steel");
        ASSERT_EQ(back.size(), records.size());
        for (std::size_t i = 0; i < records.size(); ++i) {
            EXPECT_EQ(std::memcmp(&back[i], &records[i], sizeof(CuttingParameter)), 0) << i;
        }
        EXPECT_EQ(loaded.GetMachines(), (std::vector<std::string>{"M", "N"}));
        EXPECT_EQ(loaded.GetMaterials(), (std::vector<std::string>{"Mild Steel", "Aluminium"}));
        EXPECT_EQ(loaded.Validate(), ErrorCode::Success) << loaded.GetLastError();
    }
}

// One way to damage a saved chart and the code that loading must then return. The lambdas capture
// nothing, which is what lets them convert to the plain function pointer.
struct HostileCase {
    const char* name;
    CompressionType compression;
    int records;
    // Changes the saved file; returns false to leave the body check in place.
    void (*mutate)(std::vector<std::uint8_t>&);
    // May be Success, for changes that loading has to tolerate.
    ErrorCode expected;
};

// Reads the parameter offset from byte 104 of the header, copying it so that alignment does not
// matter. The buffer must hold at least 112 bytes.
std::size_t ParameterOffset(const std::vector<std::uint8_t>& b) {
    std::uint64_t v;
    std::memcpy(&v, b.data() + 104, 8);
    return static_cast<std::size_t>(v);
}

// Replaces the record data by one LZ4 block of `raw` zero bytes, packed as a single long match.
void PutZeroBlock(std::vector<std::uint8_t>& b, std::uint32_t raw) {
    // Keeps the header and the name sections and cuts off the block that was saved.
    b.resize(ParameterOffset(b));
    std::vector<std::uint8_t> packed = {0x1F, 0, 1, 0};  // one literal, a match at offset 1
    // 25 is the first literal, the 19 bytes a length nibble of 15 stands for, and the five closing
    // literals. For raw = 4096 this leaves 4071, written as fifteen bytes of 255 and one of 246. A
    // raw size below 25 would wrap around.
    std::uint32_t extra = raw - 25;  // match length past 19, the 6 literals around it
    for (; extra >= 255; extra -= 255) packed.push_back(255);
    // Written even when it is 0, because an LZ4 length continues until a byte below 255.
    packed.push_back(static_cast<std::uint8_t>(extra));
    packed.insert(packed.end(), {0x50, 0, 0, 0, 0, 0});  // the five closing literals
    const std::size_t head = b.size();
    // Makes room for the block head first, since PutU32 writes into bytes that already exist.
    b.resize(head + 8);
    PutU32(b, head, raw);
    PutU32(b, head + 4, static_cast<std::uint32_t>(packed.size()));
    b.insert(b.end(), packed.begin(), packed.end());
    DropBodyCheck(b);
}

// Cases that edit the header call FixHeaderCrc, otherwise the header checksum would reject the
// file before the intended check is reached. Cases that edit the names or records call
// DropBodyCheck for the same reason. The last three call neither, since there the body check
// itself has to notice the change.
const HostileCase kHostile[] = {
    {"truncated to 1023 bytes", CompressionType::None, 3, [](auto& b) { b.resize(1023); },
     ErrorCode::InvalidHeader},
    {"byte 20 flipped", CompressionType::None, 3, [](auto& b) { b[20] ^= 0x01; },
     ErrorCode::InvalidHeader},
    {"byte 132 flipped", CompressionType::None, 3, [](auto& b) { b[132] ^= 0xFF; },
     ErrorCode::Success},
    {"byte 143 flipped", CompressionType::None, 3, [](auto& b) { b[143] ^= 0xFF; },
     ErrorCode::Success},
    {"byte 144 flipped", CompressionType::None, 3, [](auto& b) { b[144] ^= 0x01; },
     ErrorCode::InvalidHeader},
    {"bad magic", CompressionType::None, 3,
     [](auto& b) {
         b[0] = 'X';
         FixHeaderCrc(b);
     },
     ErrorCode::InvalidMagic},
    {"version 2", CompressionType::None, 3,
     [](auto& b) {
         b[4] = 2;
         FixHeaderCrc(b);
     },
     ErrorCode::UnsupportedVersion},
    {"compression 3", CompressionType::None, 3,
     [](auto& b) {
         b[112] = 3;
         FixHeaderCrc(b);
     },
     ErrorCode::InvalidHeader},
    {"record count 10,000,001", CompressionType::None, 3,
     [](auto& b) {
         // Byte 16 is the record count. The value is one above the limit of 10,000,000, and
         // loading reports CorruptData where ValidateHeader alone returns InvalidArgument.
         PutU32(b, 16, 10'000'001);
         FixHeaderCrc(b);
     },
     ErrorCode::CorruptData},
    {"vendor count 4e9 in the header", CompressionType::None, 3,
     [](auto& b) {
         PutU32(b, 20, 4'000'000'000u);
         FixHeaderCrc(b);
     },
     ErrorCode::CorruptData},
    {"vendor section count 4e9", CompressionType::None, 3,
     [](auto& b) {
         // This is the count stored in the section itself, separate from the one in the header at
         // byte 20. Each has to be bounded on its own.
         PutU32(b, 1024, 4'000'000'000u);
         DropBodyCheck(b);
     },
     ErrorCode::CorruptData},
    {"machine section count 4e9", CompressionType::None, 3,
     [](auto& b) {
         std::uint64_t off;
         // The machine section starts after the vendor names, so its position is read from byte 56
         // of the header instead of being fixed.
         std::memcpy(&off, b.data() + 56, 8);
         PutU32(b, off, 4'000'000'000u);
         DropBodyCheck(b);
     },
     ErrorCode::CorruptData},
    {"vendor section size past the end", CompressionType::None, 3,
     [](auto& b) {
         PutU32(b, 1028, 1'000'000);
         DropBodyCheck(b);
     },
     ErrorCode::CorruptData},
    {"parameter offset at the end of the file", CompressionType::None, 3,
     [](auto& b) {
         // Leaves no bytes for the three records. The same offset is valid in a chart without
         // records, as the empty chart shows.
         PutU64(b, 104, b.size());
         FixHeaderCrc(b);
     },
     ErrorCode::InvalidHeader},
    {"machine offset before vendor offset", CompressionType::None, 3,
     [](auto& b) {
         // The vendor section starts at 1024 too, so the two offsets become equal, which leaves
         // the vendor section no room.
         PutU64(b, 56, 1024);
         FixHeaderCrc(b);
     },
     ErrorCode::InvalidHeader},
    {"records cut short", CompressionType::None, 3,
     [](auto& b) {
         // The last record is left with 63 of its 64 bytes.
         b.resize(b.size() - 1);
         DropBodyCheck(b);
     },
     ErrorCode::CorruptData},
    {"record count above the records present", CompressionType::None, 3,
     [](auto& b) {
         // Four records need 256 bytes and only 192 are there. Byte 16 lies in the header, so this
         // case relies on DropBodyCheck leaving a valid header checksum behind.
         PutU32(b, 16, 4);
         DropBodyCheck(b);
     },
     ErrorCode::CorruptData},
    {"raw size 100", CompressionType::LZ4, 3,
     [](auto& b) {
         // 100 is not a multiple of the 64-byte record size.
         PutU32(b, ParameterOffset(b), 100);
         DropBodyCheck(b);
     },
     ErrorCode::CorruptData},
    {"raw size 0", CompressionType::LZ4, 3,
     [](auto& b) {
         PutU32(b, ParameterOffset(b), 0);
         DropBodyCheck(b);
     },
     ErrorCode::CorruptData},
    {"raw size 4 GB", CompressionType::LZ4, 3,
     [](auto& b) {
         // 0xFFFFFFC0 is a multiple of 64, so a check for whole records lets it pass and only an
         // upper limit on the raw size stops it.
         PutU32(b, ParameterOffset(b), 0xFFFFFFC0u);
         DropBodyCheck(b);
     },
     ErrorCode::CorruptData},
    {"packed size past the end", CompressionType::LZ4, 3,
     [](auto& b) {
         // In 32-bit arithmetic, adding the 8 bytes of the block head to this size would wrap to 7
         // and look as if it fitted.
         PutU32(b, ParameterOffset(b) + 4, 0xFFFFFFFFu);
         DropBodyCheck(b);
     },
     ErrorCode::CorruptData},
    {"raw size larger than the block decodes to", CompressionType::LZ4, 3,
     [](auto& b) {
         // 256 bytes are four whole records, a plausible size, but the block decodes to 192. The
         // mismatch shows only after decoding.
         PutU32(b, ParameterOffset(b), 256);
         DropBodyCheck(b);
     },
     ErrorCode::CorruptData},
    {"last block of 64 records for a count of 3", CompressionType::LZ4, 3,
     [](auto& b) { PutZeroBlock(b, 64 * 64); }, ErrorCode::Success},
    // A few kilobytes that would unpack to far more records than the header counts (an
    // 8 MB file could claim one record and fill 4 GB).
    {"block of 2000 records for a count of 3", CompressionType::LZ4, 3,
     [](auto& b) { PutZeroBlock(b, 2000 * 64); }, ErrorCode::CorruptData},
    {"block head 7 bytes before the end", CompressionType::LZ4, 65,
     [](auto& b) {
         // 65 records make two blocks, of 64 and 1. The first stays whole and the file ends 7
         // bytes into the second head, one byte short. This gives InvalidArgument, unlike the
         // other damaged blocks.
         const std::size_t first_block = ParameterOffset(b);
         b.resize(first_block + 8 + GetU32(b, first_block + 4) + 7);
         DropBodyCheck(b);
     },
     ErrorCode::InvalidArgument},
    {"garbage LZ4 block", CompressionType::LZ4, 3,
     [](auto& b) {
         const std::size_t block = ParameterOffset(b);
         const std::uint32_t packed = GetU32(b, block + 4);
         // A match at offset 0xFFFF before any output: the decoder must refuse it.
         b[block + 8] = 0x0F;
         // Overwrites exactly the packed bytes and leaves both sizes in the head as they were, so
         // the bounds checks pass and the decoder is what fails.
         for (std::uint32_t i = 1; i < packed; ++i) b[block + 8 + i] = 0xFF;
         DropBodyCheck(b);
     },
     ErrorCode::DecompressionFailed},
    {"record byte changed behind the header", CompressionType::None, 3,
     [](auto& b) { b[b.size() - 60] ^= 0x40; }, ErrorCode::CorruptData},
    {"packed byte changed behind the header", CompressionType::LZ4, 3,
     [](auto& b) { b[b.size() - 1] ^= 0x01; }, ErrorCode::CorruptData},
    {"name byte changed behind the header", CompressionType::None, 3,
     [](auto& b) { b[1024 + 8 + 3] ^= 0x20; }, ErrorCode::CorruptData},
};

// Saves a good chart for each case, damages it and loads it into a database that already holds
// names, to check the code, the message and that the old contents remain.
TEST(ChartFile, HostileFilesFailWithTheirCode) {
    for (const HostileCase& c : kHostile) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        const std::string path = SavedChart(dir, "chart.tvx", c.records, c.compression);
        auto bytes = ReadBytes(path);
        c.mutate(bytes);
        WriteBytes(path, bytes);

        Database db;
        CreateChart(db, {});
        // A marker that the saved file does not contain. It is added last, so it must still be the
        // last material after a failed load.
        ASSERT_EQ(db.AddMaterial("Previous"), ErrorCode::Success);
        const ErrorCode code = db.LoadFromBinary(path);
        EXPECT_EQ(code, c.expected) << db.GetLastError();
        EXPECT_EQ(db.IsLoaded(), c.expected == ErrorCode::Success);
        // A successful load replaces the names, so the checks below hold only for failures.
        if (c.expected == ErrorCode::Success) continue;
        // A file shorter than its header gets the same message as one that cannot be opened, with
        // the path in it. Every other failure in the table gets the general one.
        if (c.expected == ErrorCode::InvalidHeader && bytes.size() < 1024) {
            EXPECT_EQ(db.GetLastError(), "Failed to open file: " + path);
        } else {
            EXPECT_EQ(db.GetLastError(), "Failed to read binary format");
        }
        // A broken file replaces nothing of what the database held.
        EXPECT_EQ(db.GetMaterials().back(), "Previous");
        EXPECT_EQ(db.GetStatistics().parameter_count, 0u);
    }
}

TEST(ChartFile, MutatedFilesNeverCrash) {
    ScratchDir dir;
    for (const CompressionType compression : {CompressionType::None, CompressionType::LZ4}) {
        const std::string path = SavedChart(dir, "chart.tvx", 70, compression);
        const auto original = ReadBytes(path);
        // The fixed seed makes a failing round repeatable.
        std::mt19937 rng(1234);
        const std::string mutated = dir.file("mutated.tvx");
        for (int round = 0; round < 300; ++round) {
            auto bytes = original;
            const int flips = 1 + static_cast<int>(rng() % 4);
            for (int i = 0; i < flips; ++i) {
                // Mostly behind the header, where the loader has to rely on its own bounds.
                const std::size_t at = 1024 + rng() % (bytes.size() - 1024);
                bytes[at] = static_cast<std::uint8_t>(rng());
            }
            if (round % 3 == 0) bytes.resize(1024 + rng() % (bytes.size() - 1024));
            // Even rounds get past the body check and reach the section and block parsing. Odd
            // rounds keep it, so both ways through the loader are used, with and without the cut
            // made every third round.
            if (round % 2 == 0) DropBodyCheck(bytes);
            WriteBytes(mutated, bytes);
            Database db;
            // No particular code is expected, since a random change may be harmless or fatal. The
            // test is that neither loading nor the queries crash.
            const ErrorCode code = db.LoadFromBinary(mutated);
            if (code == ErrorCode::Success) {
                // Whatever loaded answers queries within its bounds.
                (void)db.FindExact("Mild Steel", 3.0f, "M", 0.5f);
                (void)db.Interpolate("Mild Steel", 2.5f, "M");
                (void)db.Validate();
            }
        }
    }
}

TEST(ChartFile, ChartStaysUsableWhenTheFileIsTruncatedAfterLoading) {
    ScratchDir dir;
    const std::string path = SavedChart(dir, "chart.tvx", 10, CompressionType::None);
    const auto size = ReadBytes(path).size();
    Database db;
    ASSERT_EQ(db.LoadFromBinary(path), ErrorCode::Success);
    // If records were still read from the file or from a mapping of it, the queries below would
    // fail or crash. They pass only when the database holds its own copy.
    ASSERT_EQ(::truncate(path.c_str(), 0), 0);
    const auto found = db.FindExact("Mild Steel", 4.0f, "M", 0.1f);
    ASSERT_TRUE(found.has_value());
    EXPECT_FLOAT_EQ(found->thickness_mm, 4.0f);
    EXPECT_EQ(db.FindByMaterial("Mild Steel").size(), 10u);
    // The size is the one seen at loading, not the current size of 0.
    EXPECT_EQ(db.GetStatistics().file_size, size);
}

TEST(ChartFile, PathsAreOpenedAsGiven) {
    ScratchDir dir;
    // The folder must exist, because the system resolves "sub/.." only through a real directory.
    std::filesystem::create_directories(dir.path() / "sub");
    SavedChart(dir, "x.tvx", 2, CompressionType::None);
    Database db;
    // The system resolves "..": the file one folder up, not "<dir>/sub//x.tvx".
    const std::string dotted = dir.file("sub/../x.tvx");
    EXPECT_EQ(db.LoadFromBinary(dotted), ErrorCode::Success) << db.GetLastError();

    std::string with_zero = dir.file("x.tvx");
    // Puts a zero byte before ".tvx". A C call would stop there and open "x", a different file
    // from the one named, so the path is refused outright.
    with_zero.insert(with_zero.size() - 4, 1, '\0');
    EXPECT_EQ(db.LoadFromBinary(with_zero), ErrorCode::InvalidArgument);
    // The chart loaded from `dotted` no longer counts as loaded: a failed load ends that state
    // even when the path is refused.
    EXPECT_FALSE(db.IsLoaded());

    const std::string missing = dir.file("missing/x.tvx");
    EXPECT_EQ(db.LoadFromBinary(missing), ErrorCode::FileNotFound);
    EXPECT_EQ(db.GetLastError(), "Failed to open file: " + missing);
    EXPECT_EQ(db.LoadFromBinary(dir.file("nothing.tvx")), ErrorCode::FileNotFound);
    // A directory exists, so the answer is IoError and not FileNotFound.
    EXPECT_EQ(db.LoadFromBinary(dir.path().string()), ErrorCode::IoError);
    EXPECT_EQ(db.LoadFromBinary(""), ErrorCode::InvalidArgument);

    // A FIFO is refused at once instead of waiting for a writer.
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(db.LoadFromBinary(fifo), ErrorCode::IoError);

    // Root is not held back by permission bits and would open the file.
    if (::geteuid() != 0) {
        const std::string locked = SavedChart(dir, "locked.tvx", 1, CompressionType::None);
        ::chmod(locked.c_str(), 0);
        EXPECT_EQ(db.LoadFromBinary(locked), ErrorCode::AccessDenied);
    }
}

TEST(ChartFile, AReadOnlyChartIsNotReplaced) {
    // Root may write any file, so only another user sees the permission.
    if (::geteuid() == 0) GTEST_SKIP() << "root writes read-only files";
    ScratchDir dir;
    const std::string locked = SavedChart(dir, "locked.tvx", 2, CompressionType::None);
    const auto before = ReadBytes(locked);
    // Only the file is read-only, its folder stays writable. A save that wrote a new file and
    // renamed it over the old one would succeed here unless it checked the target's own
    // permission.
    ASSERT_EQ(::chmod(locked.c_str(), 0444), 0);
    Database db;
    CreateChart(db, Records(5));
    EXPECT_EQ(db.SaveToBinary(locked, CompressionType::None), ErrorCode::AccessDenied);
    EXPECT_EQ(ReadBytes(locked), before);
    // Counts the folder's entries: just the chart itself, so the refused save left no temporary
    // file behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);
}

TEST(ChartFile, SanitizePathKeepsItsRules) {
    // Pairs of dots are dropped from left to right and the slashes around them stay, so "..."
    // leaves one dot. In the zero byte case the two dots that meet once the byte is gone are not
    // taken for a new pair. Results end at 4096 characters.
    const struct {
        std::string in, out;
    } cases[] = {
        {"C:/charts/../x.tvx", "C:/charts//x.tvx"},
        {"my..chart.tvx", "mychart.tvx"},
        {"....", ""},
        {"...", "."},
        {std::string(".\0.", 3), ".."},
        {"plain/path.tvx", "plain/path.tvx"},
        {std::string(5000, 'a'), std::string(4096, 'a')},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Torvane::Testing::SanitizePath(c.in), c.out) << c.in.substr(0, 40);
    }
    // Linear in the length: 1 MB of dots took seconds while each ".." was erased in place.
    const auto start = std::chrono::steady_clock::now();
    // 2^20 dots are an even number, so all of them pair up and vanish. The name behind them
    // survives, which shows that the 4096 limit applies to the result and not to the input.
    EXPECT_EQ(Torvane::Testing::SanitizePath(std::string(1 << 20, '.') + "x.tvx"), "x.tvx");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST(ChartFile, Crc32) {
    const std::uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    // 0xCBF43926 is the well-known check value of CRC-32 for the digits "123456789".
    EXPECT_EQ(Torvane::Testing::CalculateCRC32(digits, 9), 0xCBF43926u);
    // A null pointer gives 0 whatever the length, and so does an empty range.
    EXPECT_EQ(Torvane::Testing::CalculateCRC32(nullptr, 100), 0u);
    EXPECT_EQ(Torvane::Testing::CalculateCRC32(digits, 0), 0u);
}

// Checks the header test on its own. Its codes differ from those of loading: bad offsets are
// InvalidArgument here, while LoadFromBinary reports InvalidHeader.
TEST(ChartFile, ValidateHeader) {
    ScratchDir dir;
    const auto bytes = ReadBytes(SavedChart(dir, "chart.tvx", 3, CompressionType::LZ4));
    Torvane::FileHeader saved;
    std::memcpy(&saved, bytes.data(), sizeof saved);
    using Torvane::Testing::ValidateHeader;
    EXPECT_EQ(ValidateHeader(saved), ErrorCode::Success);

    // A stored checksum of 0 means that none is compared. The other cases leave the old checksum
    // in place and still expect their own code, so the fields have to be tested before the
    // checksum.
    const struct {
        const char* name;
        void (*change)(Torvane::FileHeader&);
        ErrorCode expected;
    } cases[] = {
        {"no checksum", [](auto& h) { h.header_crc = 0; }, ErrorCode::Success},
        {"wrong checksum", [](auto& h) { h.header_crc ^= 1; }, ErrorCode::ChecksumMismatch},
        {"leading section 512", [](auto& h) { h.leading_section_offset = 512; },
         ErrorCode::InvalidArgument},
        {"offsets decrease", [](auto& h) { h.material_offset = h.vendor_offset - 1; },
         ErrorCode::InvalidArgument},
        {"first offset below 1024",
         [](auto& h) {
             // 0 and 1000 keep the offsets in rising order, so the only rule broken is that
             // sections start at or after byte 1024.
             h.vendor_offset = 0;
             h.machine_offset = 1000;
         },
         ErrorCode::InvalidArgument},
        {"too many records", [](auto& h) { h.parameter_count = 10'000'001; },
         ErrorCode::InvalidArgument},
        {"bad magic", [](auto& h) { h.magic[3] = 'X'; }, ErrorCode::InvalidMagic},
        {"version 2", [](auto& h) { h.format_version = 2; }, ErrorCode::UnsupportedVersion},
    };
    for (const auto& c : cases) {
        // Each case starts from a fresh copy, so changes do not add up.
        Torvane::FileHeader h = saved;
        c.change(h);
        EXPECT_EQ(ValidateHeader(h), c.expected) << c.name;
    }
}

TEST(ChartFile, CompressionValuesBeyondLz4) {
    ScratchDir dir;
    Database db;
    CreateChart(db, Records(2));
    const std::string seven = dir.file("seven.tvx");
    // Saving accepts a value outside the enumeration; the refusal comes when the file is loaded.
    EXPECT_EQ(db.SaveToBinary(seven, static_cast<CompressionType>(7)), ErrorCode::Success);
    Database loaded;
    EXPECT_EQ(loaded.LoadFromBinary(seven), ErrorCode::InvalidHeader);

    // Reserved with records: the record data is missing, so the offsets fail the header test.
    const std::string reserved = dir.file("reserved.tvx");
    EXPECT_EQ(db.SaveToBinary(reserved, CompressionType::Reserved), ErrorCode::Success);
    EXPECT_EQ(loaded.LoadFromBinary(reserved), ErrorCode::InvalidHeader);
    // Without records it loads.
    Database empty;
    CreateChart(empty, {});
    // Overwrites the file from the step above. With a record count of 0 there is no record data to
    // miss, so the same compression value is accepted.
    EXPECT_EQ(empty.SaveToBinary(reserved, CompressionType::Reserved), ErrorCode::Success);
    EXPECT_EQ(loaded.LoadFromBinary(reserved), ErrorCode::Success) << loaded.GetLastError();
}

TEST(ChartFile, LoadingAnotherChartReplacesTheNames) {
    ScratchDir dir;
    Database a;
    CreateChart(a, Records(1));
    // A third material beside the two from CreateChart, which tells the two files apart.
    ASSERT_EQ(a.AddMaterial("Only In A"), ErrorCode::Success);
    ASSERT_EQ(a.SaveToBinary(dir.file("a.tvx"), CompressionType::None), ErrorCode::Success);
    Database b;
    CreateChart(b, Records(1));
    ASSERT_EQ(b.SaveToBinary(dir.file("b.tvx"), CompressionType::None), ErrorCode::Success);

    Database db;
    ASSERT_EQ(db.LoadFromBinary(dir.file("a.tvx")), ErrorCode::Success);
    // The name is known but no record uses it, so the range is empty rather than an error.
    EXPECT_EQ(db.GetSupportedThicknessRange("Only In A", "").record_count, 0u);
    EXPECT_EQ(db.GetMaterials().size(), 3u);
    ASSERT_EQ(db.LoadFromBinary(dir.file("b.tvx")), ErrorCode::Success);
    // Two and not three: the second load replaces the list instead of merging into it.
    EXPECT_EQ(db.GetMaterials().size(), 2u);
    EXPECT_TRUE(db.FindByMaterial("Only In A").empty());
    db.Close();
    EXPECT_FALSE(db.IsLoaded());
    EXPECT_EQ(db.GetMaterials().size(), 2u);  // names stay after Close
    EXPECT_EQ(db.GetStatistics().file_size, 0u);
}

TEST(ChartFile, StatisticsOfALoadedFile) {
    ScratchDir dir;
    const std::string path = SavedChart(dir, "chart.tvx", 4, CompressionType::None);
    auto bytes = ReadBytes(path);
    // Bytes 116 and 120 hold the two parts of the ratio, here 3 / 4 = 0.75. Only the header
    // changes, so renewing its checksum is enough.
    PutU32(bytes, 116, 3);
    PutU32(bytes, 120, 4);
    FixHeaderCrc(bytes);
    WriteBytes(path, bytes);
    Database db;
    ASSERT_EQ(db.LoadFromBinary(path), ErrorCode::Success);
    const auto stats = db.GetStatistics();
    EXPECT_EQ(stats.parameter_count, 4u);
    EXPECT_EQ(stats.vendor_count, 1u);
    EXPECT_EQ(stats.machine_count, 2u);
    EXPECT_EQ(stats.material_count, 2u);
    EXPECT_EQ(stats.file_size, bytes.size());
    EXPECT_EQ(stats.ratio_denominator, 4u);
    EXPECT_FLOAT_EQ(stats.ratio, 0.75f);
    EXPECT_EQ(stats.reserved, 0u);
}

}  // namespace

namespace {

TEST(ChartFileLoad, LargeChartLoadsAndReportsASlowLoadAsAWarning) {
    using namespace charts_test;
    ScratchDir dir;
    Torvane::Database db;
    CreateChart(db, {});
    std::vector<Torvane::CuttingParameter> records;
    // Machine 1 gets the first 50,000 records and machine 2 the rest, each running from 0.5 to
    // 500.49 mm in steps of 0.01. The comparison adds 0 or 1 to the machine number.
    for (int i = 0; i < 100'000; ++i) {
        ASSERT_EQ(
            db.AddParameter(MakeRecord(1, 1 + (i >= 50'000), 1,
                                       0.5f + static_cast<float>(i % 50'000) * 0.01f, 3000.0f)),
            Torvane::ErrorCode::Success);
    }
    const std::string path = dir.file("large.tvx");
    ASSERT_EQ(db.SaveToBinary(path, Torvane::CompressionType::LZ4), Torvane::ErrorCode::Success);
    Torvane::Database loaded;
    ASSERT_EQ(loaded.LoadFromBinary(path), Torvane::ErrorCode::Success);
    EXPECT_EQ(loaded.GetStatistics().parameter_count, 100'000u);
    // 250.49 is 0.5 + 24,999 * 0.01, from the middle of the second machine's records. The
    // tolerance of 0.001 is well below the step, so no neighbour can match instead.
    EXPECT_TRUE(loaded.FindExact("Mild Steel", 250.49f, "N", 0.001f).has_value());
    // Whether this load takes more than 5 ms depends on the machine; when it does, the
    // success carries the warning in its documented form.
    const std::string message = loaded.GetLastError();
    // The message can be filled although loading succeeded, so a caller has to judge by the
    // returned code and not by whether this text is empty.
    if (!message.empty()) {
        EXPECT_TRUE(std::regex_match(
            message, std::regex(R"(^Warning: Load time exceeded 5ms target \(\d+\.\d{6} ms\)$)")))
            << message;
    }
}

}  // namespace

// Building and editing a chart, saving it safely, and the record checks.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "support/chart_fixture.hpp"

namespace {

using namespace charts_test;
using Torvane::CompressionType;
using Torvane::CuttingParameter;
using Torvane::Database;
using Torvane::ErrorCode;

// Drives a chart through its public calls and checks both the returned code and the text left in
// GetLastError. Most tests start from CreateChart, which supplies vendor V, machines M and N and
// the materials Mild Steel and Aluminium, and fill it through MakeRecord, whose first three
// arguments are vendor, machine and material ids counted from 1. Saved charts go into a ScratchDir
// and are read back by another Database, so a save is judged by what loads from it. Values that
// the edit calls refuse are patched into the saved bytes instead.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// Both values slip past a plain test for a positive number, since NaN <= 0 and infinity <= 0 are
// both false, so the record checks need a separate test for them.
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(ChartHandle, NewMovedAndSelfAssigned) {
    Database db;
    EXPECT_FALSE(db.IsLoaded());
    EXPECT_EQ(db.GetLastError(), "");
    EXPECT_TRUE(db.GetVendors().empty());
    const auto metrics = db.GetPerformanceMetrics();
    EXPECT_EQ(metrics.query_count, 0u);
    EXPECT_EQ(metrics.max_time_us, 0.0);
    // With no query made yet the minimum reads 1e9, not 0, so a caller has to look at query_count
    // before showing it.
    EXPECT_EQ(metrics.min_time_us, 1e9);

    CreateChart(db, {MakeRecord(1, 1, 1, 2.0f, 3000.0f)});
    Database moved(std::move(db));
    EXPECT_TRUE(moved.IsLoaded());
    // The reference keeps compilers from warning about a plain self-move. A move assignment that
    // dropped its own chart before taking over the other one would leave nothing loaded here.
    Database& alias = moved;
    moved = std::move(alias);
    EXPECT_TRUE(moved.IsLoaded());
    EXPECT_EQ(moved.FindByMaterial("Mild Steel").size(), 1u);
    Database other;
    other = std::move(moved);
    // Handles that were moved from are not queried again; the name tables must have travelled with
    // the chart through both moves.
    EXPECT_EQ(other.GetMachines(), (std::vector<std::string>{"M", "N"}));
}

TEST(ChartEdit, EditsNeedAChart) {
    Database db;
    // A braced list evaluates its entries from left to right, so the message checked below is the
    // one ExportToJSON left.
    const ErrorCode codes[] = {
        db.SaveToBinary("/tmp/never.tvx", CompressionType::None),
        db.AddParameter(MakeRecord(1, 1, 1, 1, 1)),
        db.UpdateParameter(0, MakeRecord(1, 1, 1, 1, 1)),
        db.DeleteParameter(0),
        db.AddMachine("V", "M", ""),
        db.AddMaterial("Steel"),
        db.Validate(),
        db.ExportToCSV("/tmp/never.csv"),
        db.ExportToJSON("/tmp/never.json"),
    };
    for (const ErrorCode code : codes) EXPECT_EQ(code, ErrorCode::NotLoaded);
    EXPECT_EQ(db.GetLastError(), "Database not loaded");
    // The refusal has to come before the export puts a file at the target.
    EXPECT_FALSE(std::filesystem::exists("/tmp/never.csv"));

    // The code is NotLoaded here too, although the cause is a build without SQLite, so only the
    // message tells the two apart.
    EXPECT_EQ(db.ImportFromSQLite("x.db"), ErrorCode::NotLoaded);
    EXPECT_EQ(db.GetLastError(), "SQLite support not enabled. Rebuild with -DENABLE_SQLITE=ON");
}

// Each case spoils one field of a record that would otherwise be accepted, so the message can come
// only from the check for that field. The chart has one vendor, two machines and two materials,
// which makes 2, 3 and 3 the first ids past the end of each table.
TEST(ChartEdit, RecordChecks) {
    Database db;
    CreateChart(db, {});
    const struct {
        const char* name;
        // A lambda without captures converts to this plain function pointer, and its auto&
        // parameter is deduced from it. The lambdas can use kNaN and kInf without a capture
        // because these are constants at namespace scope.
        void (*change)(CuttingParameter&);
        const char* message;
    } cases[] = {
        {"NaN kerf", [](auto& p) { p.kerf_width_mm = kNaN; },
         "Parameter contains invalid float value (NaN or Inf)"},
        {"infinite pierce time", [](auto& p) { p.pierce_time_s = kInf; },
         "Parameter contains invalid float value (NaN or Inf)"},
        {"zero thickness", [](auto& p) { p.thickness_mm = 0; },
         "Material thickness must be positive"},
        {"negative speed", [](auto& p) { p.cut_speed_mm_min = -1; }, "Cut speed must be positive"},
        {"zero current", [](auto& p) { p.current_amps = 0; }, "Process current must be non-zero"},
        {"vendor 0", [](auto& p) { p.vendor_id = 0; }, "Invalid vendor ID"},
        {"vendor 2", [](auto& p) { p.vendor_id = 2; }, "Invalid vendor ID"},
        {"machine 3", [](auto& p) { p.machine_model_id = 3; }, "Invalid machine model ID"},
        {"material 3", [](auto& p) { p.material_id = 3; }, "Invalid material ID"},
    };
    for (const auto& c : cases) {
        CuttingParameter p = MakeRecord(1, 1, 1, 2.0f, 3000.0f);
        c.change(p);
        EXPECT_EQ(db.AddParameter(p), ErrorCode::InvalidArgument) << c.name;
        EXPECT_EQ(db.GetLastError(), c.message) << c.name;
    }
    // A record stored before its check failed would show up here, since all cases but the last
    // keep material 1.
    EXPECT_TRUE(db.FindByMaterial("Mild Steel").empty());
}

TEST(ChartEdit, NamesAndTheirLimits) {
    Database db;
    CreateChart(db, {});
    EXPECT_EQ(db.AddMachine("", "X", ""), ErrorCode::InvalidArgument);
    EXPECT_EQ(db.GetLastError(), "Vendor and model names cannot be empty");
    // The limit counts bytes and includes its end: 256 is refused and 255 accepted, for models
    // here and for materials below.
    EXPECT_EQ(db.AddMachine("W", std::string(256, 'm'), ""), ErrorCode::InvalidArgument);
    EXPECT_EQ(db.GetLastError(), "Name exceeds maximum length");
    EXPECT_EQ(db.AddMachine("W", std::string(255, 'm'), ""), ErrorCode::Success);
    // An existing model with a new vendor: refused, and the vendor is not added.
    EXPECT_EQ(db.AddMachine("NewVendor", "M", ""), ErrorCode::AlreadyExists);
    EXPECT_EQ(db.GetLastError(), "Machine model already exists: M");
    EXPECT_EQ(db.GetVendors(), (std::vector<std::string>{"V", "W"}));

    EXPECT_EQ(db.AddMaterial(""), ErrorCode::InvalidArgument);
    EXPECT_EQ(db.GetLastError(), "Material name cannot be empty");
    EXPECT_EQ(db.AddMaterial(std::string(256, 's')), ErrorCode::InvalidArgument);
    EXPECT_EQ(db.GetLastError(), "Material name exceeds maximum length");
    EXPECT_EQ(db.AddMaterial(std::string(255, 's')), ErrorCode::Success);
    EXPECT_EQ(db.AddMaterial("Aluminium"), ErrorCode::AlreadyExists);
    EXPECT_EQ(db.GetLastError(), "Material already exists: Aluminium");
    // Names are compared byte for byte.
    EXPECT_EQ(db.AddMaterial("aluminium"), ErrorCode::Success);

    // A 255-byte name survives a save and a load.
    ScratchDir dir;
    ASSERT_EQ(db.SaveToBinary(dir.file("names.tvx"), CompressionType::None), ErrorCode::Success);
    Database loaded;
    ASSERT_EQ(loaded.LoadFromBinary(dir.file("names.tvx")), ErrorCode::Success);
    // New machines go to the end of the list, so the long name comes after M and N.
    EXPECT_EQ(loaded.GetMachines().back(), std::string(255, 'm'));
    EXPECT_EQ(loaded.GetMaterials(), db.GetMaterials());
}

// A parameter id is the record's place in the list, counted from 0, unlike the vendor, machine and
// material ids. With three records, 3 is the first id out of range. A delete moves the later
// records down, so an id kept from before it may name a different record.
TEST(ChartEdit, UpdateAndDelete) {
    Database db;
    CreateChart(db, {MakeRecord(1, 1, 1, 1.0f, 3000.0f), MakeRecord(1, 1, 1, 2.0f, 2900.0f),
                     MakeRecord(1, 1, 1, 3.0f, 2800.0f)});
    EXPECT_EQ(db.UpdateParameter(3, MakeRecord(1, 1, 1, 4.0f, 1.0f)), ErrorCode::InvalidArgument);
    EXPECT_EQ(db.GetLastError(), "Parameter ID out of range: 3");
    CuttingParameter bad = MakeRecord(1, 1, 1, 2.0f, 2900.0f);
    bad.current_amps = 0;
    EXPECT_EQ(db.UpdateParameter(1, bad), ErrorCode::InvalidArgument);
    // A refused update must leave the old record whole. MakeRecord gives 65 amps, whereas an
    // update that wrote first and checked afterwards would show 0.
    EXPECT_EQ(db.FindByMaterial("Mild Steel")[1].current_amps, 65);

    EXPECT_EQ(db.UpdateParameter(1, MakeRecord(1, 1, 1, 2.0f, 2500.0f)), ErrorCode::Success);
    // A tolerance of 0 asks for exactly 2.0 mm, so the updated record must still be found under
    // its unchanged thickness.
    EXPECT_FLOAT_EQ(db.FindExact("Mild Steel", 2.0f, "M", 0.0f)->cut_speed_mm_min, 2500.0f);

    EXPECT_EQ(db.DeleteParameter(3), ErrorCode::InvalidArgument);
    EXPECT_EQ(db.DeleteParameter(0), ErrorCode::Success);
    const auto left = db.FindByMaterial("Mild Steel");
    ASSERT_EQ(left.size(), 2u);
    // The remaining records keep their order: 2.0 mm moves from place 1 to 0 and 3.0 mm from place
    // 2 to 1.
    EXPECT_FLOAT_EQ(left[0].thickness_mm, 2.0f);
    EXPECT_FLOAT_EQ(left[1].thickness_mm, 3.0f);
    // Indexes follow the delete: the records are found at their new places.
    EXPECT_TRUE(db.FindExact("Mild Steel", 3.0f, "M", 0.0f).has_value());
    EXPECT_FALSE(db.FindExact("Mild Steel", 1.0f, "M", 0.0f).has_value());
    // This chart was built in memory. After a delete in a chart loaded from a file, Validate
    // reports a header checksum mismatch instead, as ValidateFindings shows.
    EXPECT_EQ(db.Validate(), ErrorCode::Success) << db.GetLastError();
}

TEST(ChartEdit, AddedRecordsAreFoundAndValidated) {
    // Records added one by one are indexed and counted at once.
    Database db;
    CreateChart(db, {MakeRecord(1, 1, 1, 2.0f, 3000.0f)});
    EXPECT_EQ(db.Validate(), ErrorCode::Success) << db.GetLastError();
    // This is the first record for Aluminium, material 2, so the lookups below succeed only if the
    // add itself made it findable.
    ASSERT_EQ(db.AddParameter(MakeRecord(1, 1, 2, 5.0f, 1000.0f)), ErrorCode::Success);
    EXPECT_TRUE(db.FindExact("Aluminium", 5.0f, "M", 0.0f).has_value());
    EXPECT_TRUE(db.FindOptimal("Aluminium", 5.0f, 0.1f).has_value());
    EXPECT_EQ(db.Validate(), ErrorCode::Success) << db.GetLastError();
}

// Loading accepts a record with values out of range, and Validate is the call that reports it.
// AddParameter refuses NaN and unknown ids, so the test saves a good chart and overwrites bytes in
// record 3, the last of four.
TEST(ChartEdit, ValidateFindings) {
    ScratchDir dir;
    Database source;
    CreateChart(source, {MakeRecord(1, 1, 1, 1.0f, 3000.0f), MakeRecord(1, 1, 1, 2.0f, 3000.0f),
                         MakeRecord(1, 1, 1, 3.0f, 3000.0f), MakeRecord(1, 1, 1, 4.0f, 3000.0f)});
    const std::string path = dir.file("chart.tvx");
    ASSERT_EQ(source.SaveToBinary(path, CompressionType::None), ErrorCode::Success);
    const auto original = ReadBytes(path);
    // In an uncompressed file the records come last, 64 bytes each, so four of them begin 256
    // bytes before the end, whatever the length of the parts in front. This would not hold for a
    // compressed save.
    const std::size_t records = original.size() - 4 * 64;

    const struct {
        const char* name;
        // The ids are 16-bit values at 0, 2 and 4; thickness, speed and kerf are 32-bit floats at
        // 8, 12 and 36.
        std::size_t offset;  // inside record 3
        // The low byte comes first: {0, 0, 0x16, 0x44} is 0x44160000, which is 600.0f, and {0, 0,
        // 0xC0, 0x7F} is 0x7FC00000, a quiet NaN.
        std::vector<std::uint8_t> bytes;
        ErrorCode code;
        const char* message;
    } cases[] = {
        {"vendor 0", 0, {0, 0}, ErrorCode::CorruptData, "Invalid vendor_id 0 in parameter 3"},
        {"machine 9",
         2,
         {9, 0},
         ErrorCode::CorruptData,
         "Invalid machine_model_id 9 in parameter 3"},
        {"material 7", 4, {7, 0}, ErrorCode::CorruptData, "Invalid material_id 7 in parameter 3"},
        {"NaN speed",
         12,
         {0, 0, 0xC0, 0x7F},
         ErrorCode::CorruptData,
         "Invalid float value (NaN or Inf) in parameter 3"},
        {"thickness 600",
         8,
         {0, 0, 0x16, 0x44},
         ErrorCode::CorruptData,
         "Thickness out of range in parameter 3"},
        {"speed 0",
         12,
         {0, 0, 0, 0},
         ErrorCode::CorruptData,
         "Cut speed out of range in parameter 3"},
        // Validate leaves the kerf alone.
        {"NaN kerf", 36, {0, 0, 0xC0, 0x7F}, ErrorCode::Success, ""},
    };
    for (const auto& c : cases) {
        auto bytes = original;
        std::copy(c.bytes.begin(), c.bytes.end(), bytes.begin() + records + 3 * 64 + c.offset);
        // The patch changes the body, so a checksum made over the old bytes would no longer agree,
        // and the load has to succeed before Validate can see the record.
        DropBodyCheck(bytes);
        WriteBytes(path, bytes);
        Database db;
        ASSERT_EQ(db.LoadFromBinary(path), ErrorCode::Success) << c.name;
        EXPECT_EQ(db.Validate(), c.code) << c.name;
        // A success does not clear an earlier message, so the text is compared only where a
        // failure must have set it.
        if (c.code != ErrorCode::Success) {
            EXPECT_EQ(db.GetLastError(), c.message);
        }
    }

    // A delete changes the count in the header copy, whose checksum then no longer matches.
    WriteBytes(path, original);
    Database db;
    ASSERT_EQ(db.LoadFromBinary(path), ErrorCode::Success);
    // Passing here first ties the mismatch further down to the delete alone.
    EXPECT_EQ(db.Validate(), ErrorCode::Success);
    ASSERT_EQ(db.DeleteParameter(1), ErrorCode::Success);
    EXPECT_EQ(db.Validate(), ErrorCode::ChecksumMismatch);
    EXPECT_EQ(db.GetLastError(), "Header checksum mismatch");
    // A later success leaves the message.
    EXPECT_EQ(db.AddMaterial("Copper"), ErrorCode::Success);
    EXPECT_EQ(db.GetLastError(), "Header checksum mismatch");
}

TEST(ChartSave, ReplacesTheTargetThroughAPrivateTemporary) {
    ScratchDir dir;
    Database db;
    CreateChart(db, {MakeRecord(1, 1, 1, 2.0f, 3000.0f)});
    const std::string target = dir.file("chart.tvx");
    // The old content is ten bytes that are no chart, so a later load can succeed only if they
    // were replaced.
    WriteBytes(target, std::vector<std::uint8_t>(10, 'x'));
    // A planted link where a fixed temporary name would go must not be followed.
    const std::string victim = dir.file("victim.txt");
    WriteBytes(victim, {'k', 'e', 'e', 'p'});
    std::filesystem::create_symlink(victim, target + ".tmp");

    ASSERT_EQ(db.SaveToBinary(target, CompressionType::LZ4), ErrorCode::Success);
    EXPECT_EQ(ReadBytes(victim), (std::vector<std::uint8_t>{'k', 'e', 'e', 'p'}));
    // The planted link is still there and no further name has appeared, so the save used another
    // temporary name and left nothing under it.
    EXPECT_EQ(dir.entries(),
              (std::vector<std::string>{"chart.tvx", "chart.tvx.tmp", "victim.txt"}));
    Database loaded;
    ASSERT_EQ(loaded.LoadFromBinary(target), ErrorCode::Success);
    EXPECT_EQ(loaded.FindByMaterial("Mild Steel").size(), 1u);

    // Saving over the file the chart was loaded from.
    ASSERT_EQ(loaded.AddMaterial("Copper"), ErrorCode::Success);
    // Replacing a file by rename leaves the old content intact for whoever still has it open,
    // whereas truncating it in place would take the data away from a chart that still reads from
    // it.
    ASSERT_EQ(loaded.SaveToBinary(target, CompressionType::None), ErrorCode::Success);
    Database again;
    ASSERT_EQ(again.LoadFromBinary(target), ErrorCode::Success);
    EXPECT_EQ(again.GetMaterials().back(), "Copper");
}

// A rename onto a symbolic link replaces the link and not the file it names. The save therefore
// has to follow the links first and put the new chart where they end.
TEST(ChartSave, ReplacesTheChartALinkLeadsTo) {
    namespace fs = std::filesystem;
    ScratchDir dir;
    fs::create_directory(dir.path() / "shared");
    WriteBytes(dir.file("shared/chart.tvx"), {'o', 'l', 'd'});
    // A relative link to a shared chart, and a chain of two links to one not there yet.
    fs::create_symlink("shared/chart.tvx", dir.path() / "linked.tvx");
    // dangling.tvx leads to hop.tvx and from there to shared/new.tvx, which does not exist until
    // the save creates it. The text of a relative link counts from the folder that holds the link,
    // not from the working folder of the process.
    fs::create_symlink(dir.path() / "shared" / "new.tvx", dir.path() / "hop.tvx");
    fs::create_symlink("hop.tvx", dir.path() / "dangling.tvx");

    Database db;
    CreateChart(db, {MakeRecord(1, 1, 1, 2.0f, 3000.0f)});
    for (const char* name : {"linked.tvx", "dangling.tvx"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(db.SaveToBinary(dir.file(name), CompressionType::LZ4), ErrorCode::Success);
        // is_symlink looks at the name without following it, so a plain file left in place of the
        // link would fail here.
        EXPECT_TRUE(fs::is_symlink(dir.path() / name));
        Database loaded;
        ASSERT_EQ(loaded.LoadFromBinary(dir.file(name)), ErrorCode::Success);
        EXPECT_EQ(loaded.FindByMaterial("Mild Steel").size(), 1u);
    }
    EXPECT_EQ(dir.entries(),
              (std::vector<std::string>{"dangling.tvx", "hop.tvx", "linked.tvx", "shared"}));
    Database shared;
    // Loading by the real path shows that the chart itself reached the shared folder.
    ASSERT_EQ(shared.LoadFromBinary(dir.file("shared/chart.tvx")), ErrorCode::Success);
    EXPECT_EQ(shared.FindByMaterial("Mild Steel").size(), 1u);
}

// The saved chart keeps the permissions of the one it replaces: a private chart stays
// private, a chart shared with the group stays writable for it.
TEST(ChartSave, KeepsThePermissionsOfTheChartItReplaces) {
    ScratchDir dir;
    Database db;
    CreateChart(db, {MakeRecord(1, 1, 1, 2.0f, 3000.0f)});
    const std::string target = dir.file("chart.tvx");
    // A rename brings along the mode of the temporary, so the old mode has to be carried over on
    // purpose. No single fixed mode could satisfy both rounds.
    for (const mode_t mode : {mode_t{0600}, mode_t{0664}}) {
        SCOPED_TRACE(mode);
        WriteBytes(target, {'o', 'l', 'd'});
        // chmod sets the mode exactly, while a mode given at creation is reduced by the umask:
        // 0664 would become 0644 under the common 022.
        ASSERT_EQ(::chmod(target.c_str(), mode), 0);
        ASSERT_EQ(db.SaveToBinary(target, CompressionType::LZ4), ErrorCode::Success);
        struct stat st {};
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        // The mask keeps the permission, set-id and sticky bits and drops the file type, which
        // st_mode holds as well.
        EXPECT_EQ(st.st_mode & 07777, mode);
        Database loaded;
        EXPECT_EQ(loaded.LoadFromBinary(target), ErrorCode::Success);
    }
}

// A save to a pipe (or a device) writes into it; renaming a temporary over it would put a
// plain file in place of the pipe, and in place of a device node for a process that may
// write to /dev.
TEST(ChartSave, APipeIsWrittenIntoNotReplaced) {
    ScratchDir dir;
    Database db;
    CreateChart(db, {MakeRecord(1, 1, 1, 2.0f, 3000.0f)});
    const std::string pipe = dir.file("pipe.tvx");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // lstat reports on the name itself, so a link to a pipe would not count as one.
    const auto is_pipe = [&] {
        struct stat st {};
        return ::lstat(pipe.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
    };

    // Nobody reading: the save fails at once instead of waiting, and the pipe stays.
    EXPECT_EQ(db.SaveToBinary(pipe, CompressionType::LZ4), ErrorCode::IoError);
    EXPECT_TRUE(is_pipe());

    // Without O_NONBLOCK this open would wait for a writer, and the test would hang because the
    // save comes later in the same thread.
    const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ASSERT_EQ(db.SaveToBinary(pipe, CompressionType::LZ4), ErrorCode::Success) << db.GetLastError();
    EXPECT_TRUE(is_pipe());
    // Save and read run one after the other, so the whole chart has to fit into the pipe's buffer,
    // which holds 65536 bytes by default on Linux. One read can then fetch everything.
    std::vector<std::uint8_t> sent(65536);
    const ssize_t got = ::read(reader, sent.data(), sent.size());
    ::close(reader);
    ASSERT_GT(got, 1024);
    sent.resize(static_cast<std::size_t>(got));
    const std::string copy = dir.file("copy.tvx");
    WriteBytes(copy, sent);
    Database loaded;
    // A pipe cannot seek, so a header filled in after the body would arrive in the wrong place.
    // The load shows that the bytes were sent in file order.
    ASSERT_EQ(loaded.LoadFromBinary(copy), ErrorCode::Success);
    EXPECT_EQ(loaded.FindByMaterial("Mild Steel").size(), 1u);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"copy.tvx", "pipe.tvx"}));
}

TEST(ChartSave, ANameAsLongAsAFolderEntryMayBe) {
    ScratchDir dir;
    Database db;
    CreateChart(db, {MakeRecord(1, 1, 1, 2.0f, 3000.0f)});
    // NAME_MAX is 255 on Linux. A temporary named after the target plus a suffix would break that
    // limit, at 255 with any suffix and at 230 with one longer than 25 bytes.
    for (const std::size_t length : {std::size_t{230}, std::size_t{NAME_MAX}}) {
        SCOPED_TRACE(length);
        // The extension takes 4 bytes, so the whole name has exactly the wanted length.
        const std::string name = std::string(length - 4, 'c') + ".tvx";
        ASSERT_EQ(db.SaveToBinary(dir.file(name), CompressionType::LZ4), ErrorCode::Success)
            << db.GetLastError();
        // Saved again over itself.
        ASSERT_EQ(db.SaveToBinary(dir.file(name), CompressionType::None), ErrorCode::Success);
        Database loaded;
        ASSERT_EQ(loaded.LoadFromBinary(dir.file(name)), ErrorCode::Success);
        EXPECT_EQ(loaded.FindByMaterial("Mild Steel").size(), 1u);
        EXPECT_EQ(dir.entries(), std::vector<std::string>{name});
        // Removed so that the next name is again the only entry in the folder.
        std::filesystem::remove(dir.file(name));
    }
}

TEST(ChartSave, FailedSaveLeavesNothingBehind) {
    ScratchDir dir;
    Database db;
    CreateChart(db, {MakeRecord(1, 1, 1, 2.0f, 3000.0f)});
    const std::string missing = dir.file("no/such/folder/chart.tvx");
    EXPECT_EQ(db.SaveToBinary(missing, CompressionType::None), ErrorCode::IoError);
    EXPECT_EQ(db.GetLastError(), "Failed to write binary format to: " + missing);

    // The target is a folder: the rename fails, the temporary goes, the folder stays.
    std::filesystem::create_directory(dir.path() / "folder");
    EXPECT_EQ(db.SaveToBinary(dir.file("folder"), CompressionType::None), ErrorCode::IoError);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"folder"}));

    std::string with_zero = dir.file("chart.tvx");
    // The zero byte goes in front of the extension. System calls stop reading a path there, so
    // they would see a name ending in "chart" and the save would land under a name the caller did
    // not give.
    with_zero.insert(with_zero.size() - 4, 1, '\0');
    EXPECT_EQ(db.SaveToBinary(with_zero, CompressionType::None), ErrorCode::InvalidArgument);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"folder"}));
}

// ValidateParameter receives only the record, so it cannot compare ids with any name table. The
// limits tested from both sides include their ends: thickness 0.1 and 300 pass while 0.09 and
// 300.5 fail, and a current of 1000 passes while 1001 fails.
TEST(ChartCheck, ValidateParameterBounds) {
    using Torvane::Testing::ValidateParameter;
    // Sets the cut height below the pierce height, so that each case starts from a record that
    // passes and differs from it only by its own change.
    const auto base = [] {
        CuttingParameter p = MakeRecord(1, 1, 1, 6.0f, 2500.0f);
        p.cut_height_mm = 1.5f;
        p.pierce_height_mm = 3.0f;
        return p;
    };
    const struct {
        const char* name;
        void (*change)(CuttingParameter&);
        ErrorCode expected;
    } cases[] = {
        {"plausible", [](auto&) {}, ErrorCode::Success},
        {"thickness 0.1", [](auto& p) { p.thickness_mm = 0.1f; }, ErrorCode::Success},
        {"thickness 300", [](auto& p) { p.thickness_mm = 300; }, ErrorCode::Success},
        {"thickness 0.09", [](auto& p) { p.thickness_mm = 0.09f; }, ErrorCode::InvalidArgument},
        {"thickness 300.5", [](auto& p) { p.thickness_mm = 300.5f; }, ErrorCode::InvalidArgument},
        {"speed 10", [](auto& p) { p.cut_speed_mm_min = 10; }, ErrorCode::Success},
        {"speed 20000", [](auto& p) { p.cut_speed_mm_min = 20000; }, ErrorCode::Success},
        {"speed 9.9", [](auto& p) { p.cut_speed_mm_min = 9.9f; }, ErrorCode::InvalidArgument},
        {"current 1000", [](auto& p) { p.current_amps = 1000; }, ErrorCode::Success},
        {"current 1001", [](auto& p) { p.current_amps = 1001; }, ErrorCode::InvalidArgument},
        {"current 0", [](auto& p) { p.current_amps = 0; }, ErrorCode::InvalidArgument},
        {"voltage 20", [](auto& p) { p.arc_voltage_v = 20; }, ErrorCode::Success},
        {"voltage 300", [](auto& p) { p.arc_voltage_v = 300; }, ErrorCode::Success},
        {"voltage 19", [](auto& p) { p.arc_voltage_v = 19; }, ErrorCode::InvalidArgument},
        {"cut above pierce height",
         [](auto& p) {
             // The fault lies in the relation of the two heights: 5 is above 4, the reverse of 1.5
             // and 3.0 in the base record.
             p.cut_height_mm = 5;
             p.pierce_height_mm = 4;
         },
         ErrorCode::InvalidArgument},
        {"negative kerf", [](auto& p) { p.kerf_width_mm = -0.1f; }, ErrorCode::InvalidArgument},
        {"NaN transfer height", [](auto& p) { p.transfer_height_mm = kNaN; },
         ErrorCode::InvalidArgument},
        {"material 0", [](auto& p) { p.material_id = 0; }, ErrorCode::InvalidArgument},
    };
    for (const auto& c : cases) {
        CuttingParameter p = base();
        c.change(p);
        EXPECT_EQ(ValidateParameter(p), c.expected) << c.name;
    }
}

}  // namespace

namespace {

TEST(ChartEdit, NoMoreNamesThanARecordCanName) {
    // Records name materials by a 16-bit id, so a 65,536th material could never be used.
    Database db;
    // Create starts with empty tables; the two materials that CreateChart brings would shift the
    // ids and use up two of them.
    ASSERT_EQ(db.Create(), ErrorCode::Success);
    // Id 0 is not valid, so 16 bits leave 65535 usable ids: m0 gets id 1 and m65534 gets id 65535.
    for (int i = 0; i < 65535; ++i) {
        ASSERT_EQ(db.AddMaterial("m" + std::to_string(i)), ErrorCode::Success) << i;
    }
    EXPECT_EQ(db.AddMaterial("one too many"), ErrorCode::InvalidArgument);
    EXPECT_EQ(db.GetMaterials().size(), 65535u);
    ASSERT_EQ(db.AddMachine("V", "M", ""), ErrorCode::Success);
    // The highest id has to work in a record and a lookup too; code that held it as a signed
    // 16-bit number would read it as -1.
    CuttingParameter last = MakeRecord(1, 1, 65535, 2.0f, 3000.0f);
    ASSERT_EQ(db.AddParameter(last), ErrorCode::Success);
    EXPECT_TRUE(db.FindExact("m65534", 2.0f, "M", 0.0f).has_value());
}

}  // namespace

// Output files are replaced through a temporary file and a rename: permissions and symbolic
// links of the old file survive, failures leave it untouched.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "support/export_tools.hpp"
#include "tarsk/output/output_file.hpp"

namespace {

using export_test::ScratchDir;
using tarsk::output::OutputFile;
using tarsk::output::write_file_atomically;

// Counts files, links and folders directly inside dir, without going deeper. The tests use it to
// notice a temporary file left behind.
std::size_t entries(const std::string& dir) {
    std::size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        (void)e;
        ++n;
    }
    return n;
}

TEST(ExportOutputFile, ReplacingKeepsPermissionsAndFollowsLinks) {
    ScratchDir dir;
    const std::string path = dir.file("out.txt");
    export_test::write_file(path, "old");
    // Differs from 0644, the usual result for a new file, so finding 0640 afterwards means that
    // the mode was carried over to the replacement.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    ASSERT_TRUE(write_file_atomically(path, "new").is_ok());
    EXPECT_EQ(export_test::read_file(path), "new");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask removes the file type bits that st_mode also holds.
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    const std::string link = dir.file("link.txt");
    std::filesystem::create_symlink(path, link);
    // A rename onto the link itself would turn it into a regular file and leave its target old.
    // The two checks below look for exactly that.
    ASSERT_TRUE(write_file_atomically(link, "through the link").is_ok());
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(export_test::read_file(path), "through the link");

    // Empty content is a valid write and must produce a file of 0 bytes.
    ASSERT_TRUE(write_file_atomically(dir.file("empty.txt"), "").is_ok());
    EXPECT_EQ(std::filesystem::file_size(dir.file("empty.txt")), 0u);
    EXPECT_EQ(entries(dir.path()), 3u);  // no temporary file left behind
}

// The umask belongs to the whole process, so it is changed only around the writes and then put
// back.
TEST(ExportOutputFile, ANewFileHasThePermissionsTheUmaskGives) {
    struct Case {
        mode_t umask;
        mode_t expected;
    };
    // umask() can only report the current value while setting a new one, hence a call with a
    // throwaway 022.
    const mode_t saved = ::umask(022);
    // A new file gets 0666 without the umask's bits: for 027 that is 0640.
    for (const Case c : {Case{077, 0600}, Case{027, 0640}, Case{022, 0644}, Case{002, 0664}}) {
        SCOPED_TRACE(c.umask);
        ScratchDir dir;
        ::umask(c.umask);
        ASSERT_TRUE(write_file_atomically(dir.file("new.nc"), "new").is_ok());
        // A file being replaced keeps its own, whatever the umask.
        const std::string old = dir.file("old.nc");
        export_test::write_file(old, "old");
        // None of the umasks above gives 0604, so this mode can only come from the old file.
        ASSERT_EQ(::chmod(old.c_str(), 0604), 0);
        ASSERT_TRUE(write_file_atomically(old, "new").is_ok());
        ::umask(saved);
        struct stat st {};
        ASSERT_EQ(::stat(dir.file("new.nc").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.expected);
        ASSERT_EQ(::stat(old.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0604u);
        EXPECT_EQ(entries(dir.path()), 2u);
    }
    ::umask(saved);
}

// The file a link points to must be created in the target's own folder, with the link left in
// place, even when there is nothing to replace yet.
TEST(ExportOutputFile, ALinkToAFileNotThereYetIsWrittenThrough) {
    // A job folder holds links into the machine's folder, whose program the machine has taken.
    ScratchDir dir;
    std::filesystem::create_directory(dir.file("machine"));
    std::filesystem::create_directory(dir.file("job"));
    struct Case {
        // Also serves as the content to write, so each case can be told apart from the one before
        // it.
        const char* link;
        // Stored in the link as it stands. A relative target counts from the folder of the link,
        // not from the working directory.
        std::string to;
        const char* lands;  // in the machine's folder
    };
    const Case cases[] = {
        {"job/absolute.nc", dir.file("machine/a.nc"), "machine/a.nc"},
        {"job/relative.nc", "../machine/r.nc", "machine/r.nc"},
        {"job/chain.nc", "relative.nc", "machine/r.nc"},
    };
    // All links are made first: chain.nc leads over relative.nc to machine/r.nc, two steps.
    for (const Case& c : cases) std::filesystem::create_symlink(c.to, dir.file(c.link));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        // The relative case has already created r.nc. Removing it makes the chain case start with
        // a missing target too.
        std::filesystem::remove(dir.file(c.lands));
        const auto r = write_file_atomically(dir.file(c.link), c.link);
        ASSERT_TRUE(r.is_ok()) << r.error_message();
        EXPECT_TRUE(std::filesystem::is_symlink(dir.file(c.link)));
        EXPECT_EQ(export_test::read_file(dir.file(c.lands)), c.link);
    }
    EXPECT_EQ(entries(dir.file("job")), 3u);
    // a.nc and r.nc only, so no temporary file stayed in the target's folder either.
    EXPECT_EQ(entries(dir.file("machine")), 2u);
}

TEST(ExportOutputFile, UncommittedOrFailedWritesLeaveTheOldFile) {
    ScratchDir dir;
    const std::string path = dir.file("out.txt");
    export_test::write_file(path, "old");
    {
        // Text written to the stream does not reach the path before commit(). Leaving the block
        // without it discards the temporary file.
        OutputFile f(path);
        ASSERT_TRUE(f.open());
        std::fputs("half a file", f.stream());
        // Dropped without commit: an interrupted export.
    }
    EXPECT_EQ(export_test::read_file(path), "old");
    EXPECT_EQ(entries(dir.path()), 1u);

    OutputFile never_opened(path);
    // Committing without open() has to fail with a message rather than touch the old file.
    EXPECT_FALSE(never_opened.commit());
    EXPECT_FALSE(never_opened.error().empty());

    OutputFile empty_path("");
    EXPECT_FALSE(empty_path.open());

    if (::access("/dev/full", W_OK) == 0) {
        OutputFile full("/dev/full");
        // Opening the device works. The short text waits in the stream's buffer, so the lack of
        // space shows only at commit().
        ASSERT_TRUE(full.open());
        std::fputs("anything", full.stream());
        EXPECT_FALSE(full.commit());
        EXPECT_NE(full.error().find("space"), std::string::npos) << full.error();
    }
    const auto r = write_file_atomically(dir.file("missing/out.txt"), "x");
    ASSERT_FALSE(r.is_ok());
    EXPECT_EQ(r.error_code(), tarsk::ErrorCode::OperationFailed);
    // Checked once more at the end: none of the failures above changed the file.
    EXPECT_EQ(export_test::read_file(path), "old");
}

// Common Linux file systems allow 255 bytes per name, so a temporary name built by adding to a
// 255-byte name would be refused. The cases end exactly on that limit, both for a new file and for
// a replacement.
TEST(ExportOutputFile, NamesUpToTheLongestAFolderTakesAreSaved) {
    // The temporary file must not make a name that the folder accepts too long to save under.
    struct Case {
        const char* what;
        std::string name;
        bool replace;  // an old file of that name is there already
    };
    const std::string umlaut = "\xc3\xa4";  // two bytes: a cut may fall inside it
    const Case cases[] = {
        {"250 bytes", std::string(246, 'a') + ".csv", false},
        {"255 bytes", std::string(251, 'b') + ".dxf", false},
        {"255 bytes, replacing", std::string(251, 'c') + ".pdf", true},
        {"non-ASCII, 254 bytes", std::string(245, 'd') + umlaut + umlaut + ".nc", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case, so that the count of 1 below covers this case alone.
        ScratchDir dir;
        const std::string path = dir.file(c.name);
        if (c.replace) export_test::write_file(path, "old");
        const auto r = write_file_atomically(path, "new");
        EXPECT_TRUE(r.is_ok()) << r.error_message();
        EXPECT_EQ(export_test::read_file(path), "new");
        EXPECT_EQ(entries(dir.path()), 1u);
    }
    ScratchDir dir;
    // 252 + 4 = 256 bytes, one more than the limit: here the name itself is at fault, and the
    // message must say so.
    const auto too_long = write_file_atomically(dir.file(std::string(252, 'e') + ".csv"), "x");
    ASSERT_FALSE(too_long.is_ok());
    EXPECT_NE(too_long.error_message().find("too long"), std::string::npos)
        << too_long.error_message();
    EXPECT_EQ(entries(dir.path()), 0u);
}

}  // namespace

/*
 * Exercises AppSettings from serialising and parsing to the choice of the per-user folder, on real
 * files in a scratch directory. Most tests write a file, through save_to_file or as raw text, load
 * it into a fresh record and compare fields, so writer and reader are checked against each other;
 * a stored golden file fixes the exact bytes as well. The fixture saves and restores the
 * environment variables that the folder lookup reads, because the tests change them for the whole
 * process. Refused input has to leave the record as it was.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <string>

#include "zentra/app_settings.hpp"

namespace {

using namespace zentra;
namespace fs = std::filesystem;

// Binary mode keeps line ends as they are, which the byte comparisons need. A file that cannot be
// opened reads as an empty string.
std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces earlier content. The stream closes on return, so the text is in the file before the
// test loads it.
void write_all(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
}

// A scratch folder and the environment variables the settings folder depends on, restored
// afterwards.
class SettingsFile : public ::testing::Test {
  protected:
    // Process id and test name keep tests running side by side out of each other's folder, and the
    // first remove_all clears what an aborted run with the same id may have left.
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("zentra_settings_" + std::to_string(getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        for (const char* name : {"APPDATA", "XDG_CONFIG_HOME", "HOME"}) {
            // The value is copied at once because a later setenv may invalidate the pointer from
            // getenv. Unset and empty are kept apart by the flag, since a plain string could not
            // tell them apart when restoring.
            const char* v = std::getenv(name);
            saved_.push_back({name, v != nullptr, v ? v : ""});
        }
    }
    void TearDown() override {
        for (const auto& s : saved_) {
            if (s.set)
                setenv(s.name, s.value.c_str(), 1);
            else
                unsetenv(s.name);
        }
        fs::remove_all(dir_);
    }
    struct Saved {
        const char* name;
        bool set;
        std::string value;
    };
    std::vector<Saved> saved_;
    fs::path dir_;
};

// The values have to agree with the golden file, so a change here needs the same change there. x
// is left out and keeps its default, while the paths and the note bring in backslashes, a space
// and a line break.
AppSettings golden_record() {
    AppSettings s;
    s.theme_index = 4;
    s.y = 20;
    s.width = 1600;
    s.height = 900;
    s.maximized = true;
    s.scale = 1.25f;
    s.vsync = false;
    s.show_fps = true;
    s.recent_count = 2;
    s.recent_files[0] = "C:\\parts\\a.dxf";
    s.recent_files[1] = "/home/u/b c.dxf";
    s.set_custom_float("kerf_width", 1.5f);
    s.set_custom("note", "two\nlines");
    return s;
}

// Compares field by field, so a new setting goes unchecked by the round trips until it is added
// here.
void expect_same(const AppSettings& a, const AppSettings& b) {
    EXPECT_EQ(a.theme_index, b.theme_index);
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, b.y);
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    EXPECT_EQ(a.maximized, b.maximized);
    EXPECT_EQ(a.scale, b.scale);
    EXPECT_EQ(a.vsync, b.vsync);
    EXPECT_EQ(a.show_fps, b.show_fps);
    EXPECT_EQ(a.recent_count, b.recent_count);
    EXPECT_EQ(a.recent_files, b.recent_files);
    EXPECT_EQ(a.custom, b.custom);
}

TEST_F(SettingsFile, WritesTheGoldenFileByteForByteAndReadsItBack) {
    const fs::path golden = fs::path(VOSKEL_TEST_SOURCE_DIR) / "data" / "settings_golden.ini";
    const AppSettings s = golden_record();
    const fs::path out = dir_ / "settings.ini";
    ASSERT_TRUE(s.save_to_file(out.string()));
    EXPECT_EQ(read_all(out), read_all(golden));

    AppSettings back;
    ASSERT_TRUE(back.load_from_file(out.string()));
    expect_same(back, s);
    EXPECT_EQ(back.get_custom("note"), "two\nlines");

    // No temporary file is left beside it.
    int files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_)) ++files;
    EXPECT_EQ(files, 1);

    // Defaults: scale 1 written as "1", no [Custom] section without custom keys.
    const std::string text = AppSettings().serialize();
    // The leading line break makes the match cover a whole line, so a longer key that ends in
    // "scale" cannot satisfy it.
    EXPECT_NE(text.find("\nscale=1\n"), std::string::npos);
    EXPECT_EQ(text.find("[Custom]"), std::string::npos);
    EXPECT_NE(text.find("[RecentFiles]\ncount=0\n\n"), std::string::npos);
}

TEST_F(SettingsFile, ALinkedSettingsFileIsWrittenWhereTheLinkPoints) {
    // The settings folder holds a link into a folder of dotfiles, by absolute or relative path.
    fs::create_directories(dir_ / "dotfiles");
    fs::create_directories(dir_ / "config");
    const fs::path kept = dir_ / "dotfiles" / "settings.ini";
    // A relative target counts from the folder that holds the link, so from config it leads to the
    // same file as the absolute one.
    for (const fs::path& to : {kept, fs::path("../dotfiles/settings.ini")}) {
        SCOPED_TRACE(to.string());
        // Starts both passes from other content, theme 1 instead of 4, so the second cannot
        // succeed on what the first one saved.
        write_all(kept, "[Theme]\ntheme_index=1\n");
        const fs::path link = dir_ / "config" / "settings.ini";
        // Removes the link itself and not its target; in the first pass there is nothing to
        // remove, which is no error.
        fs::remove(link);
        fs::create_symlink(to, link);
        ASSERT_TRUE(golden_record().save_to_file(link.string()));
        EXPECT_TRUE(fs::is_symlink(link));
        AppSettings back;
        ASSERT_TRUE(back.load_from_file(kept.string()));
        expect_same(back, golden_record());
        // One entry in either folder means that no temporary file stayed behind, neither beside
        // the link nor beside its target.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "config"), {}), 1);
        EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "dotfiles"), {}), 1);
    }
}

TEST_F(SettingsFile, ReadingRules) {
    const fs::path p = dir_ / "in.ini";
    // Windows line ends throughout, so the carriage return must not end up in a value.
    write_all(p,
              "orphan=1\r\n"
              "theme_index=9\r\n"
              "[Theme]\r\n"
              "theme_index=abc\r\n"
              "; comment\r\n"
              "# comment=5\r\n"
              "[Window]\r\n"
              "  width = 1024  \r\n"
              "height=77px\r\n"
              "x=99999999999\r\n"
              "maximized=yes\r\n"
              "[UI]\r\n"
              "vsync=1\r\n"
              "show_fps=TRUE\r\n"
              "scale=1e99\r\n"
              "[RecentFiles]\r\n"
              "count=25\r\n"
              "file3=C:\\\\a\\\\b.dxf\r\n"
              "file12=nope\r\n"
              "file-1=nope\r\n"
              "fileX=nope\r\n"
              "[custom]\r\n"
              "lower=ignored\r\n"
              "[Custom]\r\n"
              "k=first\r\n"
              "k=second\r\n"
              "odd=a\\qb\\\r\n"
              "no equals line\r\n");
    AppSettings s;
    // Set beforehand so that "yes" visibly turns it off: an unknown word reads as false instead of
    // leaving the old value. "1" counts as true, "TRUE" does not.
    s.maximized = true;
    ASSERT_TRUE(s.load_from_file(p.string()));
    EXPECT_EQ(s.theme_index, 0);  // letters leave it; lines before a section are ignored
    EXPECT_EQ(s.width, 1024);
    // The leading digits are taken and the "px" after them is dropped.
    EXPECT_EQ(s.height, 77);
    EXPECT_EQ(s.x, -1);  // out of range: unchanged
    EXPECT_FALSE(s.maximized);
    EXPECT_TRUE(s.vsync);
    EXPECT_FALSE(s.show_fps);
    // 1e99 does not fit a float, so the default stays.
    EXPECT_EQ(s.scale, 1.0f);
    // A count of 25 is cut to the ten slots. Of the file keys only file3 names a slot; 12, -1 and
    // X are skipped and must not touch a neighbour.
    EXPECT_EQ(s.recent_count, 10);
    EXPECT_EQ(s.recent_files[3], "C:\\a\\b.dxf");
    for (int i = 0; i < 10; ++i) {
        if (i != 3) {
            EXPECT_EQ(s.recent_files[i], "") << i;
        }
    }
    // Section names are case sensitive, so "lower" under [custom] is dropped and k and odd remain.
    // The later of two equal keys wins, and a backslash that starts no known escape, or ends the
    // line, is kept as it stands.
    EXPECT_EQ(s.custom.size(), 2u);
    EXPECT_EQ(s.get_custom("k"), "second");
    EXPECT_EQ(s.get_custom("odd"), "a\\qb\\");

    AppSettings untouched;
    untouched.width = 5;
    EXPECT_FALSE(untouched.load_from_file((dir_ / "missing.ini").string()));
    EXPECT_FALSE(untouched.load_from_file(dir_.string()));  // a folder
    EXPECT_EQ(untouched.width, 5);

    // A FIFO in the file's place is refused at once: a read would wait for a writer.
    const fs::path fifo = dir_ / "fifo.ini";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Loads on a second thread so that a blocking read shows up as a timeout after five seconds.
    // The lambda refers to locals of this test, which stay alive until get() has returned.
    auto load =
        std::async(std::launch::async, [&] { return untouched.load_from_file(fifo.string()); });
    if (load.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        // Records the failure without leaving the test; the reader still has to be released, or
        // the future would wait for it without end.
        ADD_FAILURE() << "reading a FIFO waits for a writer";
        // Gives the waiting reader its end of file, so that the test can end.
        const int fd = ::open(fifo.c_str(), O_WRONLY);
        if (fd >= 0) ::close(fd);
    }
    EXPECT_FALSE(load.get());
    EXPECT_EQ(untouched.width, 5);
}

TEST_F(SettingsFile, AByteOrderMarkBeforeTheFirstSectionIsSkipped) {
    const fs::path p = dir_ / "bom.ini";
    // The three bytes of the UTF-8 mark stand directly before the bracket. Unless they are
    // skipped, the first line is no section header and the width below it is lost.
    write_all(p, "\xEF\xBB\xBF[Window]\nwidth=1024\n[Custom]\nk=v\n");
    AppSettings s;
    ASSERT_TRUE(s.load_from_file(p.string()));
    EXPECT_EQ(s.width, 1024);
    EXPECT_EQ(s.get_custom("k"), "v");

    // UTF-16 (as some editors save "Unicode") is not read as if it held no settings.
    for (const std::string mark : {"\xFF\xFE", "\xFE\xFF"}) {
        std::string utf16 = mark;
        // Braces make a string of two characters here, the letter and a zero byte. The load must
        // report failure, and the width of 1024 from before must survive.
        for (char c : std::string("[Window]\nwidth=800\n")) utf16 += std::string{c, '\0'};
        write_all(p, utf16);
        EXPECT_FALSE(s.load_from_file(p.string()));
        EXPECT_EQ(s.width, 1024);
    }
}

TEST_F(SettingsFile, OversizedRecentCountNeverReadsPastTheSlots) {
    AppSettings s;
    s.recent_count = 1000;  // set by hand past the ten slots
    s.recent_files[9] = "last";
    const std::string text = s.serialize();
    EXPECT_NE(text.find("file9=last\n"), std::string::npos);
    EXPECT_EQ(text.find("file10="), std::string::npos);
}

TEST_F(SettingsFile, EscapingAndTypedAccessors) {
    const std::string tricky = "a\\b\nc\rd=e";
    // Backslash, line feed and carriage return are escaped, while an equals sign within a value
    // stays plain.
    EXPECT_EQ(AppSettings::escape_value(tricky), "a\\\\b\\nc\\rd=e");
    EXPECT_EQ(AppSettings::unescape_value(AppSettings::escape_value(tricky)), tricky);
    EXPECT_EQ(AppSettings::trim(" \t\r\n x y \n"), "x y");
    EXPECT_EQ(AppSettings::trim(" \t\r\n"), "");

    AppSettings s;
    // Numbers are read from the front, so "42abc" gives 42. Text without leading digits, a missing
    // key, or a value beyond the type's range, such as 5000000000 for an int, gives the caller's
    // fallback.
    s.set_custom("n", "42abc");
    s.set_custom("letters", "abc");
    s.set_custom("big", "1e60");
    s.set_custom("huge_int", "5000000000");
    EXPECT_EQ(s.get_custom_int("n", 7), 42);
    EXPECT_EQ(s.get_custom_int("letters", 7), 7);
    EXPECT_EQ(s.get_custom_int("huge_int", 7), 7);
    EXPECT_EQ(s.get_custom_int("absent", 7), 7);
    EXPECT_EQ(s.get_custom_float("big", 2.5f), 2.5f);
    EXPECT_EQ(s.get_custom_float("n", 0.0f), 42.0f);
    s.set_custom_float("f", 0.1f);
    EXPECT_EQ(s.get_custom("f"), "0.100000");
    s.set_custom_bool("b", true);
    EXPECT_EQ(s.get_custom("b"), "true");
    EXPECT_TRUE(s.get_custom_bool("b", false));
    s.set_custom("one", "1");
    EXPECT_TRUE(s.get_custom_bool("one", false));
    // The fallback serves for absent keys; a value that is present but is neither "true" nor "1"
    // reads as false.
    EXPECT_FALSE(s.get_custom_bool("letters", true));
    EXPECT_TRUE(s.get_custom_bool("absent", true));
    s.set_custom_int("i", -12);
    EXPECT_EQ(s.get_custom("i"), "-12");
    EXPECT_EQ(s.get_custom("absent"), "");

    // A custom value with a line break is written on one line and read back whole; a key with
    // a backslash comes back as it was, so that each save does not double its backslashes.
    s.set_custom("C:\\parts\\dir", "x");
    const fs::path p = dir_ / "s.ini";
    ASSERT_TRUE(s.save_to_file(p.string()));
    AppSettings back;
    ASSERT_TRUE(back.load_from_file(p.string()));
    EXPECT_EQ(back.custom, s.custom);
    const std::string first = read_all(p);
    // Saving what was just loaded must reproduce the file exactly; otherwise escapes would pile up
    // from one save to the next.
    ASSERT_TRUE(back.save_to_file(p.string()));
    EXPECT_EQ(read_all(p), first);
}

TEST_F(SettingsFile, FolderFromAppDataElseXdgElseHome) {
    setenv("APPDATA", (dir_ / "appdata").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir_ / "xdg").c_str(), 1);
    EXPECT_EQ(AppSettings::app_data_dir("Pellix"), (dir_ / "appdata" / "Pellix").string());
    // Asking for the folder also creates it, so a save can follow without further preparation.
    EXPECT_TRUE(fs::is_directory(dir_ / "appdata" / "Pellix"));

    // Unset, empty or relative (which would be a folder below wherever the program was
    // started): the XDG folder.
    for (const char* appdata : {static_cast<const char*>(nullptr), "", "appdata", "./appdata"}) {
        if (appdata != nullptr)
            setenv("APPDATA", appdata, 1);
        else
            unsetenv("APPDATA");
        EXPECT_EQ(AppSettings::file_path("Pellix", "settings.ini"),
                  (dir_ / "xdg" / "Pellix" / "settings.ini").string())
            << (appdata != nullptr ? appdata : "unset");
    }
    // The last pass left a relative value behind. With XDG_CONFIG_HOME gone as well, HOME remains
    // and ".config" is put between it and the program name.
    unsetenv("APPDATA");

    unsetenv("XDG_CONFIG_HOME");
    setenv("HOME", (dir_ / "home").c_str(), 1);
    EXPECT_EQ(AppSettings::app_data_dir("Voskel"), (dir_ / "home" / ".config" / "Voskel").string());

    // A save through the folder and a load by program name meet.
    AppSettings s;
    s.theme_index = 7;
    ASSERT_TRUE(s.save_to_file(AppSettings::file_path("Voskel", "settings.ini")));
    AppSettings back;
    ASSERT_TRUE(back.load("Voskel"));
    EXPECT_EQ(back.theme_index, 7);

    // Names that would leave the per-user folder give no folder.
    for (const char* bad : {"", ".", "..", "a/b", "../x"}) {
        EXPECT_EQ(AppSettings::app_data_dir(bad), "") << bad;
        EXPECT_FALSE(AppSettings().load(bad));
    }

    // A folder that cannot be created: empty path, load fails.
    write_all(dir_ / "file", "x");
    // The path is absolute and therefore chosen, but a regular file cannot hold a folder. The
    // answer is an empty string even though HOME is still usable, so a failed creation does not
    // move on to the next candidate.
    setenv("APPDATA", (dir_ / "file").c_str(), 1);
    EXPECT_EQ(AppSettings::app_data_dir("Pellix"), "");
    EXPECT_FALSE(AppSettings().load("Pellix"));
    EXPECT_FALSE(s.save_to_file((dir_ / "file" / "x" / "settings.ini").string()));
}

}  // namespace

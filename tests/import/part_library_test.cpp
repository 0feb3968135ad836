/*
 * Checks that a part library survives being saved as JSON and loaded again, and that damaged text,
 * odd files and failed saves are handled without harm to what is already on disk. Most save tests
 * take their entries and definitions from sample, while the parser tests feed text straight to
 * parse_part_library. An entry refers to its definition by index, so the two lists have to be
 * passed together. The file tests each work in a temporary folder, and several count what is left
 * there to show that no stray file remains.
 */
#include "tarsk/import/part_library.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>

#include "support/dxf_fixture.hpp"
#include "voskel_test/file_size_limit.hpp"

using namespace tarsk::import;

namespace fx = import_fixture;
using tarsk::Vec2;
using tarsk::records::PartDefinition;

namespace {

// Binary mode hands back the bytes as stored, so two reads can be compared exactly.
std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The extra members are pasted straight after the polygon's closing brace, so a non-empty argument
// has to begin with a comma.
std::string library_with(const std::string& part_members) {
    return R"({"version": 1, "parts": [{"polygon": {"outer": [[0,0],[10,0],[10,10]]})" +
           part_members + "}]}";
}

// Two parts whose numbers need all 17 digits, a contour with arcs and awkward names.
void sample(std::vector<PartEntry>& entries, std::vector<PartDefinition>& definitions) {
    PartDefinition a;
    a.shape = tarsk::Polygon({{0.1, 0.2}, {1234.5678, 1.0 / 3.0}, {1e-300, 987654.321012345}},
                             {{{0.5, 0.5}, {0.6, 0.5}, {0.5, 0.6}}});
    a.quantity = 7;
    a.allow_rotation = false;
    a.priority = -3;
    // This sum is 0.30000000000000004, not 0.3, so writing too few digits would change it.
    a.grain_angle = 0.1 + 0.2;
    a.grain_tolerance = 1.0 / 7.0;
    tarsk::BulgePolygon contour;
    contour.outer = {{0.1, 0.2, 0.41421356237309503}, {1234.5678, 1.0 / 3.0, -1e-17}};
    contour.holes = {{{0.5, 0.5, 1}, {0.6, 0.5, 1}}};
    a.arc_outline = contour;
    PartDefinition b;
    b.shape = tarsk::Polygon({{0, 0}, {5, 0}, {5, 5}, {0, 5}});
    // The optional holds a value here, but an empty one. After loading it comes back with no value
    // at all.
    b.arc_outline = tarsk::BulgePolygon{};  // empty contour: not written
    definitions = {a, b};
    // The first name needs escaping for its quote, backslash, line break and tab. The third entry
    // points at definition 5 of a list of two, so saving leaves it out. The areas are given as 0.
    entries = {{"A-1", "quote \" back \\ line\nbreak\ttab", 0, 7, 0.0},
               {"B", "plain", 1, 3, 0.0},
               {"gone", "index out of range", 5, 1, 0.0}};
}

}  // namespace

TEST(PartLibrary, SaveAndLoadRoundTripBitExactly) {
    std::vector<PartEntry> entries;
    std::vector<PartDefinition> definitions;
    sample(entries, definitions);
    fx::TempDir dir;
    const std::string path = dir.file("lib.tsklib");
    ASSERT_TRUE(save_part_library(path, entries, definitions));
    const PartLibrary lib = load_part_library(path);
    ASSERT_EQ(lib.error, "");
    ASSERT_EQ(lib.entries.size(), 2u);
    ASSERT_EQ(lib.definitions.size(), 2u);
    EXPECT_EQ(lib.entries[0].code, "A-1");
    EXPECT_EQ(lib.entries[0].name, entries[0].name);
    EXPECT_EQ(lib.entries[0].quantity, 7u);
    EXPECT_EQ(lib.entries[0].definition_index, 0u);
    const PartDefinition& a = lib.definitions[0];
    // Exact comparison is intended: a double written with 17 significant digits reads back as the
    // same value.
    EXPECT_EQ(a.shape.outer, definitions[0].shape.outer);
    EXPECT_EQ(a.shape.holes, definitions[0].shape.holes);
    EXPECT_EQ(a.quantity, 7u);
    EXPECT_FALSE(a.allow_rotation);
    EXPECT_EQ(a.priority, -3);
    EXPECT_EQ(a.grain_angle, 0.1 + 0.2);
    EXPECT_EQ(a.grain_tolerance, 1.0 / 7.0);
    ASSERT_TRUE(a.arc_outline.has_value());
    ASSERT_EQ(a.arc_outline->outer.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(a.arc_outline->outer[i].x, definitions[0].arc_outline->outer[i].x);
        EXPECT_EQ(a.arc_outline->outer[i].y, definitions[0].arc_outline->outer[i].y);
        EXPECT_EQ(a.arc_outline->outer[i].bulge, definitions[0].arc_outline->outer[i].bulge);
    }
    ASSERT_EQ(a.arc_outline->holes.size(), 1u);
    // The entry was saved with area 0, so a match with the shape's area shows that loading works
    // it out from the polygon.
    EXPECT_EQ(lib.entries[0].area, a.shape.area());
    EXPECT_FALSE(lib.definitions[1].arc_outline.has_value());
    EXPECT_EQ(lib.definitions[1].grain_angle, -1.0);
    // The search starts at part B, because part A before it does have a contour.
    EXPECT_EQ(read_text(path).find("\"contour\"", read_text(path).find("\"B\"")),
              std::string::npos);
    EXPECT_EQ(read_text(path).find("gone"), std::string::npos);

    // An empty list saves and then fails to load as a library without parts.
    ASSERT_TRUE(save_part_library(path, {}, {}));
    EXPECT_EQ(load_part_library(path).error, "No valid parts found in library file");
}

TEST(PartLibrary, LoadErrorTable) {
    struct Case {
        const char* what;
        std::string text;
        std::string error;  // exact, or a prefix when it ends with '*'
    };
    const std::string ok_part = library_with("");
    const std::string trailing_comma =
        R"({"version": 1, "parts": [{"polygon": {"outer": [[0,0],[1,0],[1,1]]}},]})";
    // The first point already has one number too many, so the error has to name the comma before
    // the 5 as the place where ']' was expected.
    const std::string third_coordinate =
        R"({"version": 1, "parts": [{"polygon": {"outer": [[0,0,5]]}}]})";
    // Four million and one empty holes: refused, not allocated.
    std::string empty_holes =
        R"({"version": 1, "parts": [{"polygon": {"outer": [[0,0],[1,0],[1,1]], "holes": [)";
    for (int i = 0; i < 4'000'000; ++i) empty_holes += "[],";
    empty_holes += "[]]}}]}";
    // None of these objects is closed, so the depth limit has to strike while reading inwards.
    // Without one, a reader that calls itself for each level would use up the stack.
    std::string deep_objects = R"({"x": )";
    for (int i = 0; i < 100'000; ++i) deep_objects += R"({"a": )";
    // Versions 0.5 and 1.9 show the number being cut to a whole one: 0 is refused and 1 accepted.
    // Positions count from 0, so in {"version": -} the minus is at 12. The square with sides of
    // 1e300 would have an area of 1e600, beyond a double's range of about 1.8e308, so that part is
    // dropped. A contour without a polygon is not a part. Text after the closing brace is ignored,
    // but a byte order mark before the opening one is an error.
    const std::vector<Case> cases = {
        {"empty object", "{}", "Unknown or missing version field"},
        {"version 0.5",
         R"({"version": 0.5, "parts": [{"polygon": {"outer": [[0,0],[1,0],[1,1]]}}]})",
         "Unknown or missing version field"},
        {"version 1.9",
         R"({"version": 1.9, "parts": [{"polygon": {"outer": [[0,0],[1,0],[1,1]]}}]})", ""},
        {"version 2 without commas",
         R"({"version": 2 "parts": [{"polygon": {"outer": [[0,0],[1,0],[1,1]]}}})", ""},
        {"no parts", R"({"version": 1})", "No valid parts found in library file"},
        {"empty parts", R"({"version": 1, "parts": []})", "No valid parts found in library file"},
        {"two outer points", R"({"version": 1, "parts": [{"polygon": {"outer": [[0,0],[1,0]]}}]})",
         "No valid parts found in library file"},
        {"area beyond the double range",
         R"({"version": 1, "parts": [{"polygon": {"outer": [[0,0],[1e300,0],[1e300,1e300],[0,1e300]]}}]})",
         "No valid parts found in library file"},
        {"contour only",
         R"({"version": 1, "parts": [{"contour": {"outer": [[0,0,0],[1,0,0],[1,1,0]]}}]})",
         "No valid parts found in library file"},
        {"trailing comma", trailing_comma,
         "Expected '{' at position " + std::to_string(trailing_comma.rfind(']'))},
        {"byte order mark", "\xEF\xBB\xBF" + ok_part, "Expected '{' at position 0"},
        {"unterminated string", R"({"version": 1, "parts": [{"name": "abc)", "Unterminated string"},
        {"lone minus", R"({"version": -})", "Invalid number at 12"},
        {"lone point", R"({"version": .})", "Invalid number at 12"},
        {"out of range", R"({"version": 1e999})", "Number out of range at 12"},
        {"no number", R"({"version": x})", "Expected number at 12"},
        {"bad bool", library_with(R"(, "allow_rotation": yes)"), "Expected bool at *"},
        {"third coordinate", third_coordinate,
         "Expected ']' at position " + std::to_string(third_coordinate.find(",5"))},
        {"deep nesting", R"({"x": )" + std::string(100'000, '[') + "}", "Nesting too deep*"},
        {"deep objects", deep_objects, "Nesting too deep*"},
        {"four million empty holes", empty_holes, "Too many rings at position*"},
        {"empty", "", "File is empty"},
        {"trailing text ignored", ok_part + " garbage", ""},
        {"null skipped",
         R"({"x": null, "version": 1, "parts": [{"polygon": {"outer": [[0,0],[1,0],[1,1]]}}]})",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PartLibrary lib = parse_part_library(c.text);
        // The check for an empty string has to come first, since back() needs at least one
        // character. Finding the prefix with rfind from position 0 is a starts-with test, which
        // leaves the varying position out of the comparison.
        if (!c.error.empty() && c.error.back() == '*') {
            EXPECT_EQ(lib.error.rfind(c.error.substr(0, c.error.size() - 1), 0), 0u) << lib.error;
        } else {
            EXPECT_EQ(lib.error, c.error);
        }
    }
}

TEST(PartLibrary, NumbersAreTruncatedAndSaturated) {
    struct Case {
        const char* quantity;
        std::uint32_t expected;
    };
    // Fractions are cut towards zero, so 3.9 gives 3 and -0.5 gives 0. Values outside the range
    // stop at its ends. Converting an out-of-range double to an integer is undefined in C++, so
    // the limit has to be applied before the cast. The reader is also looser than JSON: it takes a
    // leading plus, and it stops at the second point of 1.2.3.
    const Case cases[] = {{"3.9", 3},   {"-5", 0},
                          {"-0.5", 0},  {"1e20", std::numeric_limits<std::uint32_t>::max()},
                          {"1.2.3", 1}, {"+4", 4}};
    for (const Case& c : cases) {
        const PartLibrary lib = parse_part_library(
            library_with(std::string(R"(, "quantity": )") + c.quantity + R"(, "priority": -1e30)"));
        // Stops the test before entries[0] is read from a list that may be empty.
        ASSERT_EQ(lib.error, "") << c.quantity;
        EXPECT_EQ(lib.entries[0].quantity, c.expected) << c.quantity;
        // One number in the text fills the quantity of both the entry and its definition, and the
        // two have to agree.
        EXPECT_EQ(lib.definitions[0].quantity, c.expected) << c.quantity;
        EXPECT_EQ(lib.definitions[0].priority, std::numeric_limits<std::int32_t>::min());
    }
    const PartLibrary defaults = parse_part_library(library_with(""));
    ASSERT_EQ(defaults.error, "");
    EXPECT_EQ(defaults.entries[0].quantity, 0u);
    EXPECT_TRUE(defaults.definitions[0].allow_rotation);
    EXPECT_EQ(defaults.definitions[0].grain_tolerance, 0.01);
    EXPECT_EQ(defaults.definitions[0].grain_angle, -1.0);
    // A version far beyond any integer type still has to be compared without overflow, and it
    // counts as a known one.
    EXPECT_EQ(parse_part_library(
                  R"({"version": 1e300, "parts": [{"polygon": {"outer": [[0,0],[1,0],[1,1]]}}]})")
                  .error,
              "");
    // A part that fails halfway keeps the parts read before it.
    const PartLibrary partial = parse_part_library(
        R"({"version": 1, "parts": [{"polygon": {"outer": [[0,0],[1,0],[1,1]]}}, {"name": 5}]})");
    EXPECT_EQ(partial.entries.size(), 1u);
    EXPECT_FALSE(partial.error.empty());
}

TEST(PartLibrary, FileErrors) {
    fx::TempDir dir;
    const std::string missing = dir.file("missing.tsklib");
    EXPECT_EQ(load_part_library(missing).error, "Cannot open file: " + missing);
    // On Linux a folder can be opened for reading and fails only at the read, so it has to be
    // recognised as unsuitable in order to give this message.
    EXPECT_EQ(load_part_library(dir.path().string()).error,
              "Cannot open file: " + dir.path().string());
    EXPECT_EQ(load_part_library(dir.write("empty.tsklib", "")).error, "File is empty");
    // A named pipe with no writer is refused, not waited on.
    const std::string fifo = dir.file("pipe.tsklib");
    // Opening a pipe for reading normally waits until somebody opens it for writing, and the other
    // way round. Here nobody does, so a plain open in either the load or the save would hang the
    // test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(load_part_library(fifo).error, "Cannot open file: " + fifo);
    EXPECT_FALSE(save_part_library(fifo, {}, {}));
    // Saving into a folder that does not exist fails and creates nothing.
    EXPECT_FALSE(save_part_library(dir.file("no/such/lib.tsklib"), {}, {}));
    // A coordinate JSON cannot hold is refused rather than written as garbage.
    PartDefinition bad;
    // JSON has no way to write NaN.
    bad.shape = tarsk::Polygon({{0, 0}, {std::nan(""), 0}, {1, 1}});
    EXPECT_FALSE(save_part_library(dir.file("nan.tsklib"), {{"c", "n", 0, 1, 0}}, {bad}));
    EXPECT_FALSE(std::filesystem::exists(dir.file("nan.tsklib")));
}

TEST(PartLibrary, AReadOnlyLibraryIsNotReplaced) {
    // Root may write any file, so only another user sees the permission.
    if (::geteuid() == 0) GTEST_SKIP() << "root writes read-only files";
    std::vector<PartEntry> entries;
    std::vector<PartDefinition> definitions;
    sample(entries, definitions);
    fx::TempDir dir;
    const std::string locked = dir.write("locked.tsklib", "kept");
    // Renaming a new file over an old one needs write permission on the folder, not on the file. A
    // save that replaces by renaming would therefore succeed here unless it looked at the file's
    // own permission.
    ASSERT_EQ(::chmod(locked.c_str(), 0444), 0);
    EXPECT_FALSE(save_part_library(locked, entries, definitions));
    std::ifstream in(locked);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "kept");
    // Nothing is left beside it either.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);
}

TEST(PartLibrary, NamesUpToTheLongestAFolderTakesAreSaved) {
    // The temporary file must not make a name that the folder accepts too long to save under.
    std::vector<PartEntry> entries;
    std::vector<PartDefinition> definitions;
    sample(entries, definitions);
    const std::string umlaut = "\xc3\xa4";
    // The ending takes 7 bytes, so the names are 250, 255 and 255 bytes long, and 255 is the usual
    // limit on Linux. The limit counts bytes, not letters: each umlaut takes two, so 244 + 4 + 7 =
    // 255.
    for (const std::string& name :
         {std::string(243, 'a') + ".tsklib", std::string(248, 'b') + ".tsklib",
          std::string(244, 'c') + umlaut + umlaut + ".tsklib"}) {
        SCOPED_TRACE(name.size());
        fx::TempDir dir;
        const std::string path = dir.file(name);
        ASSERT_TRUE(save_part_library(path, entries, definitions));
        EXPECT_EQ(load_part_library(path).entries.size(), 2u);
        // Replaced as well.
        ASSERT_TRUE(save_part_library(path, {entries[0]}, definitions));
        EXPECT_EQ(load_part_library(path).entries.size(), 1u);
    }
    fx::TempDir dir;
    // One letter more makes 256 bytes, which the folder refuses, and the failed save must leave
    // nothing behind.
    EXPECT_FALSE(
        save_part_library(dir.file(std::string(249, 'd') + ".tsklib"), entries, definitions));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(PartLibrary, ALibraryReachedThroughALinkIsReplacedWhereTheLinkPoints) {
    std::vector<PartEntry> entries;
    std::vector<PartDefinition> definitions;
    sample(entries, definitions);
    fx::TempDir dir;
    std::filesystem::create_directory(dir.file("shared"));
    std::filesystem::create_directory(dir.file("job"));
    const std::string shared = dir.file("shared/lib.tsklib");
    ASSERT_TRUE(save_part_library(shared, {entries[0]}, definitions));
    ASSERT_EQ(::chmod(shared.c_str(), 0640), 0);
    // Links by absolute and by relative path, and a link to a library not there yet.
    const std::string absolute = dir.file("job/abs.tsklib");
    const std::string relative = dir.file("job/rel.tsklib");
    const std::string dangling = dir.file("job/new.tsklib");
    std::filesystem::create_symlink(shared, absolute);
    // A relative target is resolved from the folder that holds the link, here job, and not from
    // the working directory.
    std::filesystem::create_symlink("../shared/lib.tsklib", relative);
    std::filesystem::create_symlink("../shared/new.tsklib", dangling);
    for (const std::string& link : {absolute, relative}) {
        SCOPED_TRACE(link);
        // Renaming a new file onto the link's own path would turn the link into a plain file and
        // leave the shared library as it was. The checks below therefore look at the link and at
        // its target separately.
        ASSERT_TRUE(save_part_library(link, entries, definitions));
        EXPECT_TRUE(std::filesystem::is_symlink(link));
        EXPECT_EQ(load_part_library(shared).entries.size(), 2u);
        struct stat st {};
        ASSERT_EQ(::stat(shared.c_str(), &st), 0);
        // The mask drops the file type bits and keeps the permissions, which must still be the
        // 0640 set above.
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        // Back to one entry, so that finding two after the next link's save proves that save
        // reached the target.
        ASSERT_TRUE(save_part_library(shared, {entries[0]}, definitions));
    }
    ASSERT_TRUE(save_part_library(dangling, entries, definitions));
    EXPECT_TRUE(std::filesystem::is_symlink(dangling));
    EXPECT_EQ(load_part_library(dir.file("shared/new.tsklib")).entries.size(), 2u);
    // The three links are all the folder may hold, so a temporary file left beside a link would
    // show up here.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.file("job")),
                            std::filesystem::directory_iterator()),
              3);
}

TEST(PartLibrary, ANewLibraryHasThePermissionsTheUmaskGives) {
    std::vector<PartEntry> entries;
    std::vector<PartDefinition> definitions;
    sample(entries, definitions);
    // The umask can be read only by setting it, so this call serves to learn the old value. It
    // belongs to the whole process and would affect other tests if left changed.
    const mode_t saved = ::umask(022);
    // The expected mode is 0666 with the mask's bits removed: 0666 without 027 gives 0640.
    for (const auto& [mask, expected] :
         {std::pair<mode_t, mode_t>{077, 0600}, {027, 0640}, {022, 0644}, {002, 0664}}) {
        SCOPED_TRACE(mask);
        fx::TempDir dir;
        ::umask(mask);
        const bool saved_new = save_part_library(dir.file("new.tsklib"), entries, definitions);
        // A library being replaced keeps its own, whatever the umask.
        const std::string old = dir.write("old.tsklib", "{}");
        ::chmod(old.c_str(), 0604);
        // The mode 0604 differs from each mode expected for a new file, so a replacement that took
        // its permissions from the umask would be noticed.
        const bool saved_old = save_part_library(old, entries, definitions);
        ::umask(saved);
        // The results are checked after the umask is restored, because a failing ASSERT returns
        // from the test at once.
        ASSERT_TRUE(saved_new);
        ASSERT_TRUE(saved_old);
        struct stat st {};
        ASSERT_EQ(::stat(dir.file("new.tsklib").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, expected);
        ASSERT_EQ(::stat(old.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0604u);
    }
    ::umask(saved);
}

TEST(PartLibrary, FailedWriteLeavesTheOldLibraryIntact) {
    std::vector<PartEntry> entries;
    std::vector<PartDefinition> definitions;
    sample(entries, definitions);
    fx::TempDir dir;
    const std::string path = dir.file("keep.tsklib");
    ASSERT_TRUE(save_part_library(path, entries, definitions));
    const std::string before = read_text(path);

    // A big library saved under a file-size limit smaller than it: the write fails part-way.
    std::vector<PartEntry> big_entries;
    std::vector<PartDefinition> big_definitions;
    // Each entry gets a definition of its own, which makes the text far longer than the 4096 bytes
    // allowed below.
    for (std::uint32_t i = 0; i < 200; ++i) {
        big_entries.push_back({"c", "n", i, 1, 0});
        big_definitions.push_back(definitions[0]);
    }
    // The callback turns the result round: 0 stands for a save that reported failure, which is the
    // outcome wanted here.
    const int status = voskel_test::exit_status_with_file_size_limit(
        4096, [&] { return save_part_library(path, big_entries, big_definitions) ? 1 : 0; });
    EXPECT_EQ(status, 0) << "save reported success";
    EXPECT_EQ(read_text(path), before);
    EXPECT_EQ(load_part_library(path).entries.size(), 2u);
    // Counts what is in the folder, where the old library must be the sole file after the failed
    // write.
    std::size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        (void)e;
        ++files;
    }
    EXPECT_EQ(files, 1u) << "temporary file left behind";
}

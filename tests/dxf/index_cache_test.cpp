// The entity index cache: off by default, a hit only for the unchanged drawing, every damaged
// or foreign cache file a miss, and files and folder private to the user.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "dravik/reader.hpp"
#include "dravik/string_pool.hpp"
#include "voskel_test/dxf_writer.hpp"

namespace {

namespace fs = std::filesystem;
using dxf_writer::Format;

// Sets an environment variable for the life of the guard.
class ScopedEnv {
  public:
    // Stores the pointer to the name, not a copy, so the name must outlive the guard; string
    // literals do. The old value is copied before setenv, which may invalidate the pointer getenv
    // returned.
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    // A variable that was unset before is removed again instead of being left behind as an empty
    // string.
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    // A copy would restore the variable a second time, possibly after a later change.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    const char* name_;
    std::optional<std::string> old_;
};

// Collects paths below the folder at any depth. The set makes two listings comparable whatever
// order the iterator visits entries in.
std::set<std::string> Listing(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir)) names.insert(e.path().string());
    return names;
}

// Even lines go on layer Mark and odd ones on Cut, so the default gives Mark, Cut, Mark, followed
// by a widget on Cut and a circle on Extra. That puts five entities, three layers and a
// non-standard type name into the index.
std::string Drawing(int lines = 3) {
    std::vector<dxf_writer::GroupList> entities;
    for (int i = 0; i < lines; ++i) {
        entities.push_back({{0, "LINE"}, {8, i % 2 ? "Cut" : "Mark"}, {11, std::to_string(i)}});
    }
    entities.push_back({{0, "ACME_WIDGET"}, {8, "Cut"}});
    entities.push_back({{0, "CIRCLE"}, {8, "Extra"}, {40, "2"}});
    return dxf_writer::EncodeFile(dxf_writer::MakeDrawing(entities), Format::AsciiLf);
}

// Holds its own copies of the strings, so it stays valid after the Reader it was taken from is
// gone.
struct Snapshot {
    std::vector<Dravik::EntityIndexEntry> entries;
    std::vector<std::string> layers;
    std::vector<std::string> types;
    std::vector<std::uint64_t> widgets;
};

// Needs a reader whose index is already built. Layer ids are resolved through the string pool, so
// a cache that restores the right ids but the wrong strings still shows up as a difference.
Snapshot Take(const Dravik::Reader& reader) {
    Snapshot s;
    for (std::uint64_t i = 0; i < reader.EntityCount(); ++i) {
        s.entries.push_back(reader.GetIndexEntry(i));
        s.layers.emplace_back(reader.PoolString(s.entries.back().layer_id));
        s.types.emplace_back(reader.EntityTypeName(i));
    }
    s.widgets = reader.GetEntitiesByType("ACME_WIDGET");
    return s;
}

// Compares the numeric type and layer ids as well as the names, so an index from the cache must
// number its strings exactly as a fresh build does.
void ExpectSame(const Snapshot& a, const Snapshot& b) {
    // Stops the loop from reading past the end of b. A fatal assertion leaves only this helper;
    // the calling test carries on.
    ASSERT_EQ(a.entries.size(), b.entries.size());
    for (std::size_t i = 0; i < a.entries.size(); ++i) {
        EXPECT_EQ(a.entries[i].offset, b.entries[i].offset);
        EXPECT_EQ(a.entries[i].length, b.entries[i].length);
        EXPECT_EQ(a.entries[i].type_id, b.entries[i].type_id);
        EXPECT_EQ(a.entries[i].layer_id, b.entries[i].layer_id);
    }
    EXPECT_EQ(a.layers, b.layers);
    EXPECT_EQ(a.types, b.types);
    EXPECT_EQ(a.widgets, b.widgets);
}

// Builds the index of `path` with the cache on; returns whether it came from the cache.
bool BuildCached(const std::string& path, Snapshot* snapshot = nullptr) {
    // Each call opens a new Reader, so the index of an earlier call cannot be reused from memory.
    // The cache has to be enabled before BuildIndex, which is where it is consulted and written.
    Dravik::Reader reader = Dravik::Reader::Open(path);
    reader.EnableIndexCache();
    reader.BuildIndex();
    if (snapshot != nullptr) *snapshot = Take(reader);
    return reader.IndexLoadedFromCache();
}

// Asks for the location without building an index, so the call works before any cache file exists.
std::string CacheFileOf(const std::string& path) {
    Dravik::Reader reader = Dravik::Reader::Open(path);
    return reader.IndexCacheFile();
}

// Sets access and modification time to a whole second with zero nanoseconds, so two calls with the
// same value give identical timestamps.
void SetMtime(const std::string& path, std::time_t seconds) {
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Points the cache and temporary folders into a private work folder, so tests never touch the
// user's real cache. Member order matters: work_ is built first because both guards use its path,
// and destroyed last, after the environment is restored.
class IndexCacheTest : public ::testing::Test {
  protected:
    IndexCacheTest()
        : cache_env_("XDG_CACHE_HOME", (work_.Path() / "cache").string()),
          tmp_env_("TMPDIR", (work_.Path() / "tmp").string()) {
        fs::create_directories(work_.Path() / "cache");
        fs::create_directories(work_.Path() / "tmp");
    }
    dxf_writer::TempDir work_;
    ScopedEnv cache_env_;
    ScopedEnv tmp_env_;
};

TEST_F(IndexCacheTest, DisabledByDefaultWritesNothing) {
    const std::string path = work_.Write("a.dxf", Drawing());
    // Taken after the drawing is written, so any later difference comes from building the index.
    const auto before = Listing(work_.Path());
    Dravik::Reader reader = Dravik::Reader::Open(path);
    reader.BuildIndex();
    EXPECT_FALSE(reader.IndexLoadedFromCache());
    EXPECT_EQ(Listing(work_.Path()), before);
}

// Takes one drawing through a chain of builds. Each expectation depends on the cache state left by
// the step before, so the steps cannot be reordered freely.
TEST_F(IndexCacheTest, HitMissAndPrivateFiles) {
    const std::string path = work_.Write("a.dxf", Drawing());
    Snapshot fresh, cached;
    // Nothing is cached yet, so this build misses and writes the file that the next one hits.
    EXPECT_FALSE(BuildCached(path, &fresh));
    const std::string cache_file = CacheFileOf(path);
    ASSERT_TRUE(fs::is_regular_file(cache_file)) << cache_file;
    EXPECT_TRUE(BuildCached(path, &cached));
    ExpectSame(fresh, cached);
    ASSERT_EQ(cached.widgets.size(), 1u);  // dynamic type names survive the cache

    // Folder 0700, file 0600.
    struct stat st {};
    ASSERT_EQ(::stat(fs::path(cache_file).parent_path().c_str(), &st), 0);
    // The mask removes the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(cache_file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The file name is the FNV-1a hash of the path's bytes.
    char expected[32];
    // Sixteen zero-padded hex digits plus ".idx" make 20 characters, which fit the buffer with the
    // terminator.
    std::snprintf(expected, sizeof expected, "%016llx.idx",
                  static_cast<unsigned long long>(Dravik::Fnv1a64(path.data(), path.size())));
    EXPECT_EQ(fs::path(cache_file).filename().string(), expected);
    const fs::path cwd = fs::current_path();
    fs::current_path(work_.Path());
    // Both names reach the same drawing, but the path text is hashed as given, without
    // normalising, so each spelling has its own cache file. The working folder is changed for this
    // check because the names are relative.
    EXPECT_NE(CacheFileOf("a.dxf"), CacheFileOf("./a.dxf"));
    fs::current_path(cwd);

    // A new modification time is a miss (and rewrites the cache), then a hit again.
    SetMtime(path, 1'700'000'000);
    EXPECT_FALSE(BuildCached(path));
    EXPECT_TRUE(BuildCached(path));
    // A new size is a miss.
    std::ofstream(path, std::ios::app) << "\n";
    EXPECT_FALSE(BuildCached(path));
    EXPECT_TRUE(BuildCached(path));

    // Drawings held in memory have no cache.
    Dravik::Reader memory = Dravik::Reader::OpenMemory(Drawing());
    memory.EnableIndexCache();
    memory.BuildIndex();
    EXPECT_EQ(memory.IndexCacheFile(), "");

    // Clearing needs only an opened drawing, not a built index.
    Dravik::Reader clear = Dravik::Reader::Open(path);
    EXPECT_TRUE(clear.ClearThisIndexCache());
    EXPECT_FALSE(fs::exists(cache_file));
}

// Little-endian field writers for damaging a cache file in place.
void PutU32At(std::string& bytes, std::size_t at, std::uint32_t v) {
    // The low byte goes first: 0x01020304 is stored as 04 03 02 01. Indexing is unchecked, so at +
    // 4 must not exceed the size.
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
void PutU64At(std::string& bytes, std::size_t at, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) bytes[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Binary mode keeps the bytes untranslated. A file that cannot be opened reads as an empty string.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The temporary stream is closed at the end of its statement, so the bytes are flushed before the
// mode is set.
void WriteAll(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    ::chmod(path.c_str(), 0600);
}

// Damages one part of a valid cache file at a time and expects a miss, a correct rebuild and a
// byte-identical new cache file.
TEST_F(IndexCacheTest, DamagedCacheFilesAreMisses) {
    const std::string path = work_.Write("d.dxf", Drawing());
    Snapshot reference;
    ASSERT_FALSE(BuildCached(path, &reference));
    const std::string cache_file = CacheFileOf(path);
    const std::string good = ReadAll(cache_file);
    // The entries are the last part of the file at 40 bytes each, so five entries start 200 bytes
    // before the end.
    const std::size_t entries_at = good.size() - reference.entries.size() * 40;

    struct Damage {
        const char* name;
        std::function<void(std::string&)> apply;
    };
    // The offsets mirror the cache layout: version at 24, entry count at 28, string count at 32,
    // end of the header at 64, first string length at 68. A change of layout must be carried over
    // here, or the cases damage other fields than their names say. Cutting 17 bytes leaves the
    // last 40-byte entry incomplete.
    const std::vector<Damage> damages = {
        {"entries cut short", [&](std::string& b) { b.resize(b.size() - 17); }},
        {"header only", [](std::string& b) { b.resize(64); }},
        {"entry count 2^32-1", [](std::string& b) { PutU32At(b, 28, 0xFFFFFFFFu); }},
        {"string count 2^32-1",
         [](std::string& b) {
             // The string count is stored in the header and again at the start of the string
             // table. Both are changed so that they still agree and the huge count itself has to
             // be rejected.
             PutU32At(b, 32, 0xFFFFFFFFu);
             PutU32At(b, 64, 0xFFFFFFFFu);
         }},
        {"string length past the end", [](std::string& b) { PutU32At(b, 68, 0x7FFFFFFFu); }},
        {"entry beyond the drawing", [&](std::string& b) { PutU64At(b, entries_at, 1ull << 40); }},
        {"entry length past the section",
         [&](std::string& b) { PutU32At(b, entries_at + 8, 0xFFFFFFF0u); }},
        {"entry not on its group 0",
         [&](std::string& b) {
             // Moves the first entry's offset by changing its low byte, so it no longer points at
             // the start of the entity. The unsigned cast keeps the addition clear of a negative
             // char.
             b[entries_at] = static_cast<char>(static_cast<unsigned char>(b[entries_at]) + 1);
         }},
        {"unknown layer id", [&](std::string& b) { b[entries_at + 14] = 0x70; }},
        {"bad magic", [](std::string& b) { b[0] = 'X'; }},
        {"bad version", [](std::string& b) { PutU32At(b, 24, 2); }},
        {"empty file", [](std::string& b) { b.clear(); }},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        // Starts from the good bytes each time, so damage does not add up across cases.
        std::string bad = good;
        damage.apply(bad);
        WriteAll(cache_file, bad);
        Snapshot rebuilt;
        EXPECT_FALSE(BuildCached(path, &rebuilt));
        ExpectSame(reference, rebuilt);
        // The miss rewrote a good cache.
        EXPECT_EQ(ReadAll(cache_file), good);
    }
}

TEST_F(IndexCacheTest, LinksAndForeignFoldersAreNotUsed) {
    const std::string path = work_.Write("l.dxf", Drawing());
    const std::string cache_file = CacheFileOf(path);
    // No build has run yet, so the folder must be made by hand before a link can be placed in it.
    fs::create_directories(fs::path(cache_file).parent_path());
    ::chmod(fs::path(cache_file).parent_path().c_str(), 0700);
    // A link planted at the cache path: not followed on reading, replaced (not written
    // through) on saving.
    const std::string victim = work_.Write("victim.txt", "keep me");
    fs::create_symlink(victim, cache_file);
    EXPECT_FALSE(BuildCached(path));
    EXPECT_EQ(ReadAll(victim), "keep me");
    // is_symlink looks at the path itself, so this shows that the link was replaced by a real
    // file.
    EXPECT_FALSE(fs::is_symlink(cache_file));
    EXPECT_TRUE(BuildCached(path));

    // Only root may give a folder away. The link checks above have already run by the time the
    // test is skipped.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand the folder to another user";
    // A folder owned by someone else is neither read nor written.
    const fs::path dir = fs::path(cache_file).parent_path();
    ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
    // The cache file inside is still the valid one that was hit above, so the changed folder owner
    // is what causes the miss.
    EXPECT_FALSE(BuildCached(path));
    ASSERT_EQ(::chown(dir.c_str(), 0, 0), 0);
}

TEST_F(IndexCacheTest, SameSizeRewriteInTheSameSecondIsDetected) {
    // Large enough that the change lies outside the hashed first and last 64 KiB.
    std::string bytes = Drawing(20'000);
    ASSERT_GT(bytes.size(), 300'000u);
    const std::string path = work_.Write("s.dxf", bytes);
    SetMtime(path, 1'700'000'000);
    ASSERT_FALSE(BuildCached(path));
    // Proves that a usable cache exists before the drawing changes; otherwise the later miss would
    // say nothing.
    ASSERT_TRUE(BuildCached(path));
    // Another writer renames one entity in the middle; same size, same modification time.
    const std::size_t at = bytes.find("0\nLINE\n", bytes.size() / 2);
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at, 7, "0\nLINF\n");
    WriteAll(path, bytes);
    // Writing moved the modification time, so it is put back to the value the cache was made with.
    SetMtime(path, 1'700'000'000);
    Snapshot rebuilt;
    EXPECT_FALSE(BuildCached(path, &rebuilt));
    // A miss alone is not enough: the rebuilt index must also show the new type name.
    EXPECT_NE(std::find(rebuilt.types.begin(), rebuilt.types.end(), "LINF"), rebuilt.types.end());
}

}  // namespace

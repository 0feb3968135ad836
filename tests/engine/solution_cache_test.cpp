/*
 * Checks a cache that maps a 64-bit key, hashed from a nesting problem and its configuration, to
 * the best solution stored so far. compute_key decides which jobs count as the same, store keeps
 * the better result and evicts old ones, and lookup_for, unlike lookup, tests an entry against the
 * problem before returning it. Saving writes a binary file named after the key, and loading merges
 * such a file into memory. Tests that save under the default folder redirect it to a temporary
 * directory before they create the cache.
 */
#include "finish/solution_cache.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "support/env_guard.hpp"
#include "voskel_test/shapes.hpp"
#include "voskel_test/temp_dir.hpp"

using namespace tarsk;
using namespace tarsk::nestengine;
using namespace tarsk::records;
namespace fs = std::filesystem;

namespace {

using voskel_test::rect_at;

// Part ids 7 and 8 differ on purpose from the indices 0 and 1, because placements refer to parts
// by index but to sheets by id, here 42.
NestingProblem small_problem() {
    NestingProblem p;
    PartDefinition a;
    a.id = 7;
    a.shape = rect_at(0, 0, 100, 50);
    a.quantity = 3;
    PartDefinition b;
    b.id = 8;
    b.shape = rect_at(0, 0, 30, 30);
    b.quantity = 2;
    p.parts = {a, b};
    SheetDefinition s;
    s.id = 42;
    s.boundary = rect_at(0, 0, 1000, 500);
    s.quantity = 5;
    p.sheets = {s};
    p.settings.part_spacing = 5;
    return p;
}

// Varies the fields from one placement to the next so that a swapped or dropped field shows up
// after a round trip. With three or more per sheet the same copy repeats (i = 0 and i = 2 are both
// part 0, instance s), so these solutions suit store and file tests but not lookup_for.
NestingSolution solution_with(std::uint32_t sheets, std::uint32_t per_sheet) {
    NestingSolution sol;
    for (std::uint32_t s = 0; s < sheets; ++s) {
        SheetResult sr;
        sr.sheet_id = 42;
        sr.sheet_index = s;
        for (std::uint32_t i = 0; i < per_sheet; ++i) {
            Placement pl;
            pl.part_id = i % 2;
            pl.instance = s;
            pl.position = {10.5 * i, -3.25 * s};
            pl.rotation = 0.5 * i;
            pl.flag = (i % 2) == 1;
            pl.extra = i * 3;
            sr.placements.push_back(pl);
        }
        sol.sheets.push_back(sr);
    }
    sol.unplaced = {1, 0};
    return sol;
}

using env_guard::EnvGuard;

using voskel_test::TempDir;

std::string read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Binary mode and an explicit length keep zero bytes and line ends exactly as given.
void write_bytes(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

TEST(SolutionCacheHash, FnvAndCombineFollowTheFormat) {
    // FNV-1a of the eight zero bytes of +0.0, and -0.0 hashes the same.
    std::uint64_t h = 0xcbf29ce484222325ULL;
    // FNV-1a XORs a byte in and then multiplies. XOR with a zero byte changes nothing, so eight
    // multiplications remain, wrapping modulo 2^64. The sign bit of -0.0 has to be dropped before
    // hashing.
    for (int i = 0; i < 8; ++i) h *= 0x100000001b3ULL;
    EXPECT_EQ(hash_double(0.0), h);
    EXPECT_EQ(hash_double(-0.0), h);
    EXPECT_EQ(hash_combine(0, 0), 0x9e3779b9ULL);
    // With seed 1 and value 2 the shifted seed adds 1 << 6 = 64 and 1 >> 2 = 0. Keys also name the
    // files on disk, so a changed formula would leave existing files unfound.
    EXPECT_EQ(hash_combine(1, 2), 1ULL ^ (2 + 0x9e3779b9ULL + (1 << 6) + 0));
}

TEST(SolutionCacheKey, ChangesWithEverythingThatShapesTheLayout) {
    const NestingProblem base = small_problem();
    const EngineConfig config;
    const std::uint64_t key = SolutionCache::compute_key(base, config);
    EXPECT_EQ(key, SolutionCache::compute_key(small_problem(), config));

    // Each row makes one change to a newly built problem, so a failure names the input that the
    // key ignores. The rows show that absolute outline coordinates count, and that a grain angle
    // of 0.0 is not the same as the default.
    struct Case {
        const char* what;
        void (*change)(NestingProblem&);
    } cases[] = {
        {"kerf", [](NestingProblem& p) { p.settings.kerf_width = 0.2; }},
        {"quantity", [](NestingProblem& p) { p.parts[1].quantity = 3; }},
        {"translated outline",
         [](NestingProblem& p) {
             p.parts[0].shape.translate({5, 0});
         }},
        {"stock quantity", [](NestingProblem& p) { p.sheets[0].quantity = 1; }},
        {"stock id", [](NestingProblem& p) { p.sheets[0].id = 43; }},
        {"obstacle",
         [](NestingProblem& p) { p.sheets[0].obstacles.push_back(rect_at(10, 10, 5, 5)); }},
        {"locked placement", [](NestingProblem& p) { p.preplaced.push_back(Placement{}); }},
        {"explicit rotations",
         [](NestingProblem& p) {
             p.settings.rotations = {0.0, 1.0};
         }},
        {"grain", [](NestingProblem& p) { p.parts[0].grain_angle = 0.0; }},
    };
    for (const Case& c : cases) {
        NestingProblem changed = small_problem();
        c.change(changed);
        EXPECT_NE(SolutionCache::compute_key(changed, config), key) << c.what;
    }
    // Part identifiers and names do not shape the layout.
    NestingProblem renamed = small_problem();
    // A stored placement holds the part index, so a new part id leaves it usable. The sheet id is
    // stored with the result, which is why it does count above.
    renamed.parts[0].id = 99;
    renamed.name = "other";
    EXPECT_EQ(SolutionCache::compute_key(renamed, config), key);

    EngineConfig sa = config;
    sa.mode = OptimizationMode::SA;
    const std::uint64_t sa_key = SolutionCache::compute_key(base, sa);
    EXPECT_NE(sa_key, key);
    sa.annealing.cooling_factor = 0.9;  // tuning values share entries
    EXPECT_EQ(SolutionCache::compute_key(base, sa), sa_key);
    // The iteration limit does split entries, whereas a run with another cooling factor gets the
    // result stored under the earlier one.
    sa.annealing.max_iterations = 7;
    EXPECT_NE(SolutionCache::compute_key(base, sa), sa_key);

    ManagerOptions options;
    const std::uint64_t with_options = SolutionCache::compute_key(base, config, &options);
    options.envelope_shrink_enabled = !options.envelope_shrink_enabled;
    EXPECT_NE(SolutionCache::compute_key(base, config, &options), with_options);
    // The reset undoes the flipped flag, so that verbose is the only difference from the defaults.
    options = ManagerOptions{};
    options.verbose = true;
    EXPECT_EQ(SolutionCache::compute_key(base, config, &options), with_options);
}

TEST(SolutionCacheStore, KeepsTheBetterEntryAndEvictsTheOldest) {
    SolutionCache cache(3, false);
    EXPECT_TRUE(cache.store(1, solution_with(1, 2), 0.80, 50));
    EXPECT_FALSE(cache.store(1, solution_with(1, 2), 0.80, 50));
    // The number of placed parts decides first: 0.90 with 49 loses to 0.80 with 50, and 0.10 with
    // 51 wins. Utilization only breaks ties, as the step from 0.5 to 0.6 below shows. An equal
    // result is not stored again.
    EXPECT_FALSE(cache.store(1, solution_with(1, 2), 0.90, 49));
    EXPECT_TRUE(cache.store(1, solution_with(1, 3), 0.10, 51));
    EXPECT_EQ(cache.lookup(1)->placed_count, 51u);

    EXPECT_TRUE(cache.store(2, solution_with(1, 1), 0.5, 1));
    EXPECT_TRUE(cache.store(3, solution_with(1, 1), 0.5, 1));
    EXPECT_TRUE(cache.store(4, solution_with(1, 1), 0.5, 1));
    EXPECT_EQ(cache.size(), 3u);
    EXPECT_FALSE(cache.lookup(1));
    // Replacing a key at capacity still evicts the oldest first.
    EXPECT_TRUE(cache.store(4, solution_with(1, 1), 0.6, 1));
    // The full cache holds 2, 3 and 4. Key 2 is evicted before key 4 is overwritten in place, so
    // two entries remain, not three.
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_FALSE(cache.lookup(2));
    EXPECT_TRUE(cache.lookup(3));
    // With the disk switched off, both calls report failure.
    EXPECT_FALSE(cache.load_from_disk(3));
    EXPECT_FALSE(cache.save_to_disk(3));
}

TEST(SolutionCacheLookup, RejectsEntriesThatCannotBelongToTheProblem) {
    const NestingProblem problem = small_problem();
    SolutionCache cache(10, false);
    // Both placements use the last permitted copy, 2 of part 0 and 1 of part 1, so the valid entry
    // sits right at the limits.
    NestingSolution ok;
    ok.sheets.push_back(
        SheetResult{42, 0, {Placement{0, 2, {0, 0}, 0}, Placement{1, 1, {200, 0}, 0}}});
    cache.store(1, ok, 0.5, 2);
    EXPECT_TRUE(cache.lookup_for(1, problem));

    NestingSolution bad_copy = ok;
    bad_copy.sheets[0].placements[0].instance = 3;  // part 0 has 3 copies: 0..2
    NestingSolution twice = ok;
    twice.sheets[0].placements[1] = twice.sheets[0].placements[0];
    NestingSolution foreign_sheet = ok;
    foreign_sheet.sheets[0].sheet_id = 1;
    NestingSolution bad_part = ok;
    bad_part.sheets[0].placements[0].part_id = 2;
    int key = 2;
    for (const NestingSolution* s : {&bad_copy, &twice, &foreign_sheet, &bad_part}) {
        cache.store(key, *s, 0.5, 2);
        // Plain lookup returns the entry unexamined. The check against the problem matters because
        // a key is only a hash, and two problems can share one.
        EXPECT_TRUE(cache.lookup(key));
        EXPECT_FALSE(cache.lookup_for(key, problem)) << "key " << key;
        ++key;
    }
}

TEST(SolutionCacheDisk, RoundTripsEveryField) {
    TempDir dir("roundtrip");
    EnvGuard local("LOCALAPPDATA", dir.path().c_str());
    SolutionCache cache(10, true);
    const NestingSolution sols[] = {solution_with(2, 3), solution_with(1, 5), NestingSolution{}};
    for (std::uint64_t k = 0; k < 3; ++k)
        cache.store(k + 0xff, sols[k], 0.25 * double(k + 1), 10 + k);
    // One save writes the whole cache, not just the named entry: the count below is 3, and loading
    // this file brings back all three keys.
    ASSERT_TRUE(cache.save_to_disk(0xff));

    const fs::path file = dir.path() / "tarsk" / "solution_cache" / "00000000000000ff.slncache";
    EXPECT_EQ(SolutionCache::file_path(0xff), file);
    ASSERT_TRUE(fs::exists(file));
    const std::string bytes = read_bytes(file);
    ASSERT_GE(bytes.size(), 16u);
    // The header takes 16 bytes: 8 of magic, then version and entry count as 4 bytes each, low
    // byte first.
    EXPECT_EQ(bytes.substr(0, 8), "EHCACNLS");
    EXPECT_EQ(bytes[8], 1);
    EXPECT_EQ(bytes[12], 3);

    SolutionCache fresh(10, true);
    ASSERT_TRUE(fresh.load_from_disk(0xff));
    for (std::uint64_t k = 0; k < 3; ++k) {
        auto a = cache.lookup(k + 0xff);
        auto b = fresh.lookup(k + 0xff);
        ASSERT_TRUE(a && b);
        // Exact comparison is intended, as the file must not round any value.
        EXPECT_EQ(a->utilization, b->utilization);
        EXPECT_EQ(a->placed_count, b->placed_count);
        EXPECT_EQ(a->timestamp_ms, b->timestamp_ms);
        ASSERT_EQ(a->solution.sheets.size(), b->solution.sheets.size());
        for (size_t s = 0; s < a->solution.sheets.size(); ++s) {
            EXPECT_EQ(a->solution.sheets[s].sheet_id, b->solution.sheets[s].sheet_id);
            EXPECT_EQ(a->solution.sheets[s].sheet_index, b->solution.sheets[s].sheet_index);
            EXPECT_EQ(a->solution.sheets[s].placements, b->solution.sheets[s].placements);
        }
        EXPECT_EQ(a->solution.unplaced, b->solution.unplaced);
    }
    // A file entry whose key is already in memory leaves the memory entry alone.
    SolutionCache mem(10, true);
    // The entry in memory wins even though the file holds 10 placed parts against 1. Loading does
    // not compare quality the way store does.
    mem.store(0xff, solution_with(1, 1), 0.99, 1);
    mem.load_from_disk(0xff);
    EXPECT_EQ(mem.lookup(0xff)->placed_count, 1u);
}

// A file of another build may hold more entries than this cache keeps. Taking them all
// would let a file of a few megabytes fill memory with millions of entries, and the next store
// would then evict them one whole-map scan at a time (hours for a 10 MB file).
TEST(SolutionCacheDisk, FileWithMoreEntriesThanTheCapacityFillsItOnly) {
    TempDir dir("overfull");
    SolutionCache writer(40, false);
    for (std::uint64_t k = 1; k <= 40; ++k) writer.store(k, solution_with(1, 1), 0.5, 1);
    const fs::path file = dir.path() / "big.slncache";
    ASSERT_TRUE(writer.write_file(file));

    SolutionCache cache(5, false);
    cache.store(1000, solution_with(1, 2), 0.7, 2);
    EXPECT_TRUE(cache.read_file(file));
    // The bound is the one entry already present plus at most a full capacity from the file, so
    // the cache may exceed its limit by one until the next store.
    EXPECT_LE(cache.size(), 1u + cache.capacity());
    EXPECT_TRUE(cache.lookup(1000));  // what was in memory stays
    EXPECT_TRUE(cache.store(2000, solution_with(1, 1), 0.5, 1));
    // If the read left six entries, the store has to evict two to make room, and the new key must
    // not be among them.
    EXPECT_EQ(cache.size(), cache.capacity());
    EXPECT_TRUE(cache.lookup(2000));
}

TEST(SolutionCacheDisk, CorruptFilesAreRejectedCheaply) {
    TempDir dir("corrupt");
    SolutionCache writer(10, false);
    writer.store(1, solution_with(1, 2), 0.5, 2);
    writer.store(2, solution_with(2, 4), 0.6, 8);
    const fs::path good = dir.path() / "good.slncache";
    ASSERT_TRUE(writer.write_file(good));
    const std::string bytes = read_bytes(good);

    auto header = [](std::uint32_t version, std::uint32_t count) {
        std::string h = "EHCACNLS";
        for (int i = 0; i < 4; ++i) h.push_back(char(version >> (8 * i)));
        for (int i = 0; i < 4; ++i) h.push_back(char(count >> (8 * i)));
        return h;
    };
    // One entry head claiming 2^32 - 1 sheets, then a sheet claiming 2^32 - 1 placements.
    std::string huge = header(1, 1) + std::string(32, '\0') + std::string("\xff\xff\xff\xff", 4);
    // The explicit lengths are needed because a literal with embedded zeros would otherwise end at
    // the first one. A count has to be checked against the bytes that remain before memory is
    // reserved for it.
    std::string huge_placements = header(1, 1) + std::string(32, '\0') +
                                  std::string("\x01\0\0\0", 4) + std::string(8, '\0') +
                                  std::string("\xff\xff\xff\xff", 4);
    std::string bad_magic = bytes;
    bad_magic[0] = 'X';
    std::string version2 = bytes;
    version2[8] = 2;
    const struct {
        const char* what;
        std::string data;
    } cases[] = {
        {"empty", ""},
        {"bad magic", bad_magic},
        {"version 2", version2},
        {"header only", bytes.substr(0, 12)},
        {"huge sheet count", huge},
        {"huge placement count", huge_placements},
        {"entry count beyond the file", header(1, 0xffffffffu)},
    };
    for (const auto& c : cases) {
        const fs::path p = dir.path() / "bad.slncache";
        write_bytes(p, c.data);
        // A new cache for each row shows that a rejected file leaves no entry behind.
        SolutionCache cache(10, false);
        EXPECT_FALSE(cache.read_file(p)) << c.what;
        EXPECT_EQ(cache.size(), 0u) << c.what;
    }
    // Cut inside the second entry: the first is kept, the read reports failure.
    const fs::path cut = dir.path() / "cut.slncache";
    write_bytes(cut, bytes.substr(0, bytes.size() - 10));
    SolutionCache cache(10, false);
    // A false result therefore does not mean that the cache is unchanged; complete entries before
    // the damage stay.
    EXPECT_FALSE(cache.read_file(cut));
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_FALSE(cache.read_file(dir.path()));  // a folder is no cache file
}

TEST(SolutionCacheDisk, DirectoryFollowsTheEnvironment) {
    TempDir dir("env");
    {
        EnvGuard local("LOCALAPPDATA", "");
        EnvGuard profile("USERPROFILE", "");
        EnvGuard xdg("XDG_CACHE_HOME", dir.path().c_str());
        EXPECT_EQ(SolutionCache::cache_directory(), dir.path() / "tarsk" / "solution_cache");
    }
    {
        EnvGuard local("LOCALAPPDATA", nullptr);
        // Under the user profile the folder is the hidden-style ".tarsk", whereas the cache
        // location above uses plain "tarsk".
        EnvGuard profile("USERPROFILE", dir.path().c_str());
        EXPECT_EQ(SolutionCache::cache_directory(), dir.path() / ".tarsk" / "solution_cache");
    }
    const std::string name = SolutionCache::file_path(0x1234).string();
    // The folders have to be joined with the separator of the platform. On POSIX a backslash would
    // become part of a file name.
    EXPECT_EQ(name.find('\\'), std::string::npos);
    EXPECT_TRUE(name.ends_with("0000000000001234.slncache"));
}

TEST(SolutionCacheConcurrency, ParallelStoresLookupsAndSavesLeaveLoadableFiles) {
    TempDir dir("threads");
    // Set before any thread starts, because changing the environment while other threads read it
    // is a data race.
    EnvGuard local("LOCALAPPDATA", dir.path().c_str());
    SolutionCache cache(16, true);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&cache, t] {
            for (int i = 0; i < 40; ++i) {
                // Thread t owns the five keys from t * 5 on, so 40 keys compete for 16 places and
                // threads keep evicting each other's entries. For one key i only grows, so each
                // store beats what is left of the earlier one and a save follows.
                const std::uint64_t key = std::uint64_t(t * 5 + i % 5);
                if (cache.store(key, solution_with(1 + i % 2, 3), 0.01 * i, std::uint64_t(i))) {
                    cache.save_to_disk(key);
                }
                auto e = cache.lookup(key);
                // Another thread may have evicted the key since the store, so a miss is no error.
                if (e) {
                    ASSERT_LE(e->solution.sheets.size(), 2u);
                }
            }
        });
    }
    for (auto& th : threads) th.join();
    int files = 0;
    for (const auto& f : fs::directory_iterator(dir.path() / "tarsk" / "solution_cache")) {
        // A capacity of 100 exceeds the 16 entries a file can hold, so the read is never cut
        // short. A half-written file would fail to load, and a leftover with another extension
        // fails the name check.
        SolutionCache reader(100, false);
        EXPECT_TRUE(reader.read_file(f.path())) << f.path();
        EXPECT_TRUE(f.path().string().ends_with(".slncache")) << f.path();
        ++files;
    }
    EXPECT_GT(files, 0);
}

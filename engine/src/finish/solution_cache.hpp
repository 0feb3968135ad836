// Finished solutions remembered by problem and settings, in memory and in per-user files, so
// that running the same job again with the same settings returns the earlier layout at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "tarsk/nestengine/engine_config.hpp"
#include "tarsk/records/records.hpp"

namespace tarsk::nestengine {

// 64-bit FNV-1a of a double's bytes, little-endian; -0.0 hashes as +0.0.
std::uint64_t hash_double(double v);
// s ^ (h + 0x9e3779b9 + (s << 6) + (s >> 2)), wrapping.
std::uint64_t hash_combine(std::uint64_t s, std::uint64_t h);

// Hash of everything in a problem that shapes its layout: outlines with their absolute
// position, quantities, rotation and grain settings, stock sheets with their identifiers,
// quantities and obstacles, the problem settings and the locked placements. Part identifiers
// and the problem's name and description do not enter.
std::uint64_t hash_problem(const records::NestingProblem& problem);

// Creates every level of a folder path; always reports success (a failure shows as a failed
// write later).
bool create_directories_recursive(const std::filesystem::path& path);

// One remembered solution.
struct CacheEntry {
    records::NestingSolution solution;  // sheets and unplaced list; sheet_gaps are not kept
    double utilization = 0.0;           // the caller's quality figure (a fraction)
    std::uint64_t placed_count = 0;     // placed instances
    std::uint64_t timestamp_ms = 0;     // wall-clock time of the store, ms since 1970 UTC
};

// In-memory cache bounded by `capacity` (oldest evicted first), mirrored to files
// "<key as %016llx>.slncache" in cache_directory(). Every member is thread-safe.
// Files are untrusted: a foreign, truncated, corrupt or oversized file is rejected without
// large allocations, and files are replaced atomically so that readers never see a torn one.
class SolutionCache {
  public:
    SolutionCache(std::uint64_t capacity, bool use_disk);

    // Key of a solve: the problem's hash, its explicit rotation list, the modes and time
    // limits of the configuration and the settings of the active optimizer. With `options`,
    // also the manager switches that change the layout (post passes, sheet limits, greedy
    // variants, simplification, gravity).
    static std::uint64_t compute_key(const records::NestingProblem& problem,
                                     const EngineConfig& config,
                                     const ManagerOptions* options = nullptr);

    // A copy of the entry for the key, taken under the lock.
    std::optional<CacheEntry> lookup(std::uint64_t key) const;

    // Like lookup, but only an entry whose layout can belong to `problem` (part numbers,
    // copy numbers and sheet identifiers in range, no (part, copy) twice, finite numbers).
    std::optional<CacheEntry> lookup_for(std::uint64_t key,
                                         const records::NestingProblem& problem) const;

    // Inserts or replaces the key's entry unless the cache holds one that places more, or as
    // many with at least the same utilisation. Evicts the oldest entries down to capacity.
    bool store(std::uint64_t key, const records::NestingSolution& solution, double utilization,
               std::uint64_t placed_count);

    // Drops the key's entry from memory (a layout that failed its check, which would otherwise
    // keep every fresh result of that job out by its placed count).
    void forget(std::uint64_t key);

    // Reads the key's file into memory (entries already in memory win); of a file holding
    // more entries than `capacity`, the first `capacity` are taken. True on a complete read.
    bool load_from_disk(std::uint64_t key);
    // Writes the whole in-memory cache into the key's file. True on a complete write.
    bool save_to_disk(std::uint64_t key);

    // Folder of the cache files: $LOCALAPPDATA/tarsk/solution_cache, else
    // $USERPROFILE/.tarsk/solution_cache, else <per-user cache folder>/tarsk/solution_cache,
    // else the relative .tarsk/solution_cache. Empty variables count as unset.
    static std::filesystem::path cache_directory();
    // The key's file in cache_directory().
    static std::filesystem::path file_path(std::uint64_t key);

    std::uint64_t size() const;
    std::uint64_t capacity() const { return capacity_; }
    bool use_disk() const { return use_disk_; }

    // File layer, exposed for tests: the whole cache to a file, and a file into the cache.
    bool write_file(const std::filesystem::path& path) const;
    bool read_file(const std::filesystem::path& path);

  private:
    void evict_oldest();  // caller holds the mutex

    std::uint64_t capacity_;
    bool use_disk_;
    std::unordered_map<std::uint64_t, CacheEntry> entries_;
    mutable std::mutex mutex_;
};

}  // namespace tarsk::nestengine

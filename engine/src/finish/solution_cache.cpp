/*
 * Keeps finished solutions in a mutex-guarded map under a 64-bit key and copies that map to and
 * from binary files. compute_key folds the problem, the configuration and, if given, the manager
 * options into the key; lookup_for checks an entry against the problem before handing it out,
 * since a hash can collide and a file can parse and still not fit the job. Saving writes the whole
 * map into the file named after one key, and loading merges a file into the map without replacing
 * what is there. Writer and Reader share one byte layout, so write_sheet, read_sheet, write_file
 * and read_file have to change together.
 */
#include "finish/solution_cache.hpp"

#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <system_error>
#include <utility>

#include "platform/app_cache_dir.hpp"
#include "platform/user_dirs.hpp"

namespace tarsk::nestengine {

namespace fs = std::filesystem;

namespace {

// The standard 64-bit FNV-1a offset basis and prime. Keys built from them name the files on disk,
// so other values would leave saved files unfound.
constexpr std::uint64_t kFnvOffset = 0xcbf29ce484222325ULL;
constexpr std::uint64_t kFnvPrime = 0x100000001b3ULL;
constexpr char kMagic[8] = {'E', 'H', 'C', 'A', 'C', 'N', 'L', 'S'};
// Raise this when the byte layout changes. read_file accepts this value alone; without the check,
// a file in another layout would be parsed with its fields shifted.
constexpr std::uint32_t kVersion = 1;
// Larger files are not ours: reading them would only cost memory.
constexpr std::uintmax_t kMaxFileBytes = 256ull << 20;
// The fixed start of an entry, 36 bytes: key, utilization, placed count, timestamp and sheet
// count.
constexpr std::size_t kEntryHeadBytes = 8 + 8 + 8 + 8 + 4;
// Sheet identifier, sheet index and placement count, 12 bytes; an empty sheet takes no more than
// this.
constexpr std::size_t kSheetHeadBytes = 4 + 4 + 4;
// Part and copy at 4 bytes each, x, y and rotation at 8 each, the flag at 1 and extra at 4.
// read_sheet divides by this to bound its allocation, so it has to follow any change to
// write_sheet.
constexpr std::size_t kPlacementBytes = 37;

std::uint64_t fnv_bytes(const unsigned char* bytes, std::size_t n) {
    std::uint64_t h = kFnvOffset;
    for (std::size_t i = 0; i < n; ++i) {
        h ^= bytes[i];
        h *= kFnvPrime;
    }
    return h;
}

// Takes the bytes by shifting instead of copying memory, so the hash is the same on a machine of
// either byte order. The width counts too: a 32-bit 1 runs four rounds and a 64-bit 1 runs eight,
// so changing a field's type changes the keys.
template <typename T>
std::uint64_t hash_le(T value) {
    static_assert(std::is_integral_v<T>);
    unsigned char bytes[sizeof(T)];
    auto u = static_cast<std::make_unsigned_t<T>>(value);
    for (std::size_t i = 0; i < sizeof(T); ++i) bytes[i] = static_cast<unsigned char>(u >> (8 * i));
    return fnv_bytes(bytes, sizeof(T));
}

std::uint64_t hash_bool(bool v) { return hash_le<std::uint8_t>(v ? 1 : 0); }
std::uint64_t hash_u32(std::uint32_t v) { return hash_le(v); }
std::uint64_t hash_u64(std::uint64_t v) { return hash_le(v); }

std::uint64_t hash_corner(std::uint64_t s, const tarsk::Polygon& polygon) {
    // The layout stores positions of the outline as drawn, so where the outline sits matters.
    const tarsk::BBox box = polygon.bbox();
    s = hash_combine(s, hash_double(box.min_x));
    return hash_combine(s, hash_double(box.min_y));
}

// Wall-clock time, because stamps are saved to files and compared with those of later runs; a
// steady clock has no common start across restarts.
std::uint64_t now_ms() {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(
        duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

// Little-endian writer into a byte string.
class Writer {
  public:
    void u8(std::uint8_t v) { out_.push_back(static_cast<char>(v)); }
    void u32(std::uint32_t v) { uint_le(v); }
    void u64(std::uint64_t v) { uint_le(v); }
    // Stores the bit pattern, so a double comes back from a file exactly as it was, with no
    // rounding through text.
    void f64(double v) { u64(std::bit_cast<std::uint64_t>(v)); }
    void raw(const char* p, std::size_t n) { out_.append(p, n); }
    std::string& bytes() { return out_; }

  private:
    template <typename T>
    void uint_le(T v) {
        for (std::size_t i = 0; i < sizeof(T); ++i) u8(static_cast<std::uint8_t>(v >> (8 * i)));
    }

    std::string out_;
};

// Bounds-checked little-endian reader over a byte string.
class Reader {
  public:
    // Keeps a reference, so the string has to outlive the reader. A read that fails returns false
    // and leaves the position where it was.
    explicit Reader(const std::string& data) : data_(data) {}
    // Cannot wrap below zero, since the position moves only after a check that the bytes are
    // there.
    std::size_t remaining() const { return data_.size() - pos_; }
    bool u8(std::uint8_t& v) {
        if (remaining() < 1) return false;
        v = static_cast<std::uint8_t>(data_[pos_++]);
        return true;
    }
    bool u32(std::uint32_t& v) { return uint_le(v); }
    bool u64(std::uint64_t& v) { return uint_le(v); }
    bool f64(double& v) {
        std::uint64_t bits;
        if (!u64(bits)) return false;
        v = std::bit_cast<double>(bits);
        return true;
    }
    bool raw(char* p, std::size_t n) {
        if (remaining() < n) return false;
        std::memcpy(p, data_.data() + pos_, n);
        pos_ += n;
        return true;
    }

  private:
    template <typename T>
    bool uint_le(T& v) {
        if (remaining() < sizeof(T)) return false;
        v = 0;
        // The cast to an unsigned byte comes before the widening: where char is signed, a byte
        // 0xFF would otherwise extend to all ones and spoil the higher bytes.
        for (std::size_t i = 0; i < sizeof(T); ++i)
            v |= T(static_cast<std::uint8_t>(data_[pos_ + i])) << (8 * i);
        pos_ += sizeof(T);
        return true;
    }

    const std::string& data_;
    std::size_t pos_ = 0;
};

// Counts are stored in 32 bits. A larger one would be cut by the cast and the reader would lose
// its place, so writers give up instead.
bool fits_u32(std::size_t n) { return n <= 0xFFFFFFFFull; }

// The field order and widths here are the file format and mirror read_sheet. False means too many
// placements for a 32-bit count.
bool write_sheet(Writer& w, const records::SheetResult& sheet) {
    if (!fits_u32(sheet.placements.size())) return false;
    w.u32(sheet.sheet_id);
    w.u32(sheet.sheet_index);
    w.u32(static_cast<std::uint32_t>(sheet.placements.size()));
    for (const records::Placement& p : sheet.placements) {
        w.u32(p.part_id);
        w.u32(p.instance);
        w.f64(p.position.x);
        w.f64(p.position.y);
        w.f64(p.rotation);
        w.u8(p.flag ? 1 : 0);
        w.u32(p.extra);
    }
    return true;
}

bool read_sheet(Reader& r, records::SheetResult& sheet) {
    std::uint32_t count = 0;
    // Each placement takes 37 bytes, so with 370 bytes left a count of 10 passes the check below
    // and 11 is refused before the resize.
    if (!r.u32(sheet.sheet_id) || !r.u32(sheet.sheet_index) || !r.u32(count)) return false;
    // A count the rest of the file cannot hold is corruption, not a reason to allocate.
    if (count > r.remaining() / kPlacementBytes) return false;
    sheet.placements.resize(count);
    for (records::Placement& p : sheet.placements) {
        std::uint8_t flag = 0;
        if (!r.u32(p.part_id) || !r.u32(p.instance) || !r.f64(p.position.x) ||
            !r.f64(p.position.y) || !r.f64(p.rotation) || !r.u8(flag) || !r.u32(p.extra)) {
            return false;
        }
        // Any eight bytes decode to some double, NaN and infinity included, so the numbers are
        // checked after reading.
        if (!std::isfinite(p.position.x) || !std::isfinite(p.position.y) ||
            !std::isfinite(p.rotation)) {
            return false;
        }
        p.flag = flag != 0;
    }
    return true;
}

// Bounds both counts by the bytes left before resizing, as read_sheet does. On failure the
// solution may be half filled; read_file then drops the entry it belongs to.
bool read_solution(Reader& r, records::NestingSolution& solution) {
    std::uint32_t sheets = 0;
    if (!r.u32(sheets)) return false;
    if (sheets > r.remaining() / kSheetHeadBytes) return false;
    solution.sheets.resize(sheets);
    for (records::SheetResult& sheet : solution.sheets) {
        if (!read_sheet(r, sheet)) return false;
    }
    std::uint32_t unplaced = 0;
    if (!r.u32(unplaced)) return false;
    // An unplaced identifier takes 4 bytes.
    if (unplaced > r.remaining() / 4) return false;
    solution.unplaced.resize(unplaced);
    for (std::uint32_t& id : solution.unplaced) {
        if (!r.u32(id)) return false;
    }
    return true;
}

}  // namespace

std::uint64_t hash_double(double v) {
    if (v == 0.0) v = 0.0;  // -0.0 and +0.0 are one value
    return hash_u64(std::bit_cast<std::uint64_t>(v));
}

// The outcome depends on the order of the calls, so adding, dropping or moving a fold changes the
// keys and cuts the link to files saved before. From s = 0 and h = 1 it gives 0x9e3779ba.
std::uint64_t hash_combine(std::uint64_t s, std::uint64_t h) {
    return s ^ (h + 0x9e3779b9ULL + (s << 6) + (s >> 2));
}

// Folds each part into a hash of its own first and then into the running one, so the sequence of
// parts matters. It has to, because placements refer to parts by their index in this list.
std::uint64_t hash_problem(const records::NestingProblem& problem) {
    std::uint64_t s = 0x536F6C7643616368ULL;
    for (const records::PartDefinition& part : problem.parts) {
        std::uint64_t p =
            part.shape.shape_hash() ^ (hash_u32(part.quantity) * 0x9e3779b97f4a7c15ULL);
        p = hash_combine(p, hash_bool(part.allow_rotation));
        p = hash_combine(p, hash_u32(static_cast<std::uint32_t>(part.priority)));
        p = hash_combine(p, hash_double(part.grain_angle));
        p = hash_combine(p, hash_double(part.grain_tolerance));
        p = hash_corner(p, part.shape);
        s = hash_combine(s, p);
    }
    for (const records::SheetDefinition& sheet : problem.sheets) {
        s = hash_combine(s, sheet.boundary.shape_hash());
        s = hash_corner(s, sheet.boundary);
        // The solution records the stock identifier, and stock and obstacles bound the layout.
        s = hash_combine(s, hash_u32(sheet.id));
        s = hash_combine(s, hash_u32(static_cast<std::uint32_t>(sheet.quantity)));
        // The count goes in ahead of the items, so that an empty obstacle list also leaves its
        // mark on the hash.
        s = hash_combine(s, hash_u64(sheet.obstacles.size()));
        for (const tarsk::Polygon& obstacle : sheet.obstacles) {
            s = hash_combine(s, obstacle.shape_hash());
            s = hash_corner(s, obstacle);
        }
    }
    const records::ProblemSettings& st = problem.settings;
    s = hash_combine(s, hash_double(st.part_spacing));
    s = hash_combine(s, hash_double(st.kerf_width));
    s = hash_combine(s, hash_double(st.edge_spacing));
    s = hash_combine(s, hash_double(st.lead_clearance));
    s = hash_combine(s, hash_bool(st.allow_rotation));
    s = hash_combine(s, hash_u32(static_cast<std::uint32_t>(st.rotation_steps)));
    s = hash_combine(s, hash_u32(static_cast<std::uint32_t>(st.rotation_mode)));
    s = hash_combine(s, hash_bool(st.symmetry_reduction));
    s = hash_combine(s, hash_u32(static_cast<std::uint32_t>(st.edge_count)));
    s = hash_combine(s, hash_bool(st.both_directions));
    s = hash_combine(s, hash_bool(st.long_edge_mode));
    s = hash_combine(s, hash_double(st.long_edge_ratio));
    for (double a : st.target_angles_deg) s = hash_combine(s, hash_double(a));
    // Locked placements stay in the layout, so a layout made around other ones is wrong here.
    s = hash_combine(s, hash_u64(problem.preplaced.size()));
    // Every field of a locked placement counts, as a copy locked at another spot or angle leaves
    // other room for the rest.
    for (const records::Placement& p : problem.preplaced) {
        s = hash_combine(s, hash_u32(p.part_id));
        s = hash_combine(s, hash_u32(p.instance));
        s = hash_combine(s, hash_double(p.position.x));
        s = hash_combine(s, hash_double(p.position.y));
        s = hash_combine(s, hash_double(p.rotation));
        s = hash_combine(s, hash_bool(p.flag));
        s = hash_combine(s, hash_u32(p.extra));
    }
    return s;
}

bool create_directories_recursive(const fs::path& path) {
    platform::create_directories(path);
    return true;
}

// A capacity of 0 is raised to 1: store evicts before it inserts, so it always ends with at least
// one entry and could not keep to a bound of 0.
SolutionCache::SolutionCache(std::uint64_t capacity, bool use_disk)
    : capacity_(capacity < 1 ? 1 : capacity), use_disk_(use_disk) {}

// Store and look up with the same kind of `options` argument: passing null skips the last block of
// folds, and the two keys then differ for the same job. The explicit rotation list is folded here
// because hash_problem leaves it out.
std::uint64_t SolutionCache::compute_key(const records::NestingProblem& problem,
                                         const EngineConfig& config,
                                         const ManagerOptions* options) {
    std::uint64_t s = hash_problem(problem);
    for (double a : problem.settings.rotations) s = hash_combine(s, hash_double(a));
    s = hash_combine(s, hash_u32(static_cast<std::uint32_t>(config.mode)));
    s = hash_combine(s, hash_u32(config.placement_mode));
    s = hash_combine(s, hash_u32(config.sort_mode));
    s = hash_combine(s, hash_double(config.time_limit));
    auto runs = [](std::uint64_t n) { return hash_u32(static_cast<std::uint32_t>(n)); };
    // Only the active mode's settings enter, so changing an idle optimizer's settings still finds
    // the earlier layout. Mode 9 takes the time limits of two optimizers. A mode without a case is
    // told apart by the common fields above alone.
    switch (static_cast<std::uint32_t>(config.mode)) {
        case 2:
            s = hash_combine(s, hash_u64(config.genetic.population_size));
            s = hash_combine(s, hash_u64(config.genetic.generations));
            s = hash_combine(s, hash_double(config.genetic.time_limit));
            break;
        case 3:
            s = hash_combine(s, hash_u64(config.annealing.max_iterations));
            s = hash_combine(s, hash_double(config.annealing.time_limit));
            break;
        case 4:
            s = hash_combine(s, hash_u64(config.ots.max_iterations));
            s = hash_combine(s, hash_double(config.ots.time_limit));
            s = hash_combine(s, runs(config.ots.runs));
            break;
        case 5:
            s = hash_combine(s, hash_double(config.lahc.time_limit));
            s = hash_combine(s, runs(config.lahc.runs));
            break;
        case 6:
            s = hash_combine(s, hash_double(config.tabu.time_limit));
            s = hash_combine(s, runs(config.tabu.runs));
            break;
        case 7:
            s = hash_combine(s, hash_double(config.ils.time_limit));
            s = hash_combine(s, runs(config.ils.runs));
            break;
        case 8:
            s = hash_combine(s, hash_double(config.memetic.time_limit));
            s = hash_combine(s, runs(config.memetic.runs));
            break;
        case 9:
            s = hash_combine(s, hash_double(config.lahc.time_limit));
            s = hash_combine(s, hash_double(config.ots.time_limit));
            break;
        default:
            break;
    }
    if (options != nullptr) {
        const ManagerOptions& o = *options;
        // A switch that changes the layout belongs in one of these three lists; left out, a run
        // with it flipped would be given the layout made under the other setting. The sequence
        // within the lists is part of the key.
        for (bool b :
             {o.greedy_floor_enabled, o.multi_sheet_enabled, o.nfp_greedy_enabled, o.raster_enabled,
              o.gap_relocation_enabled, o.envelope_shrink_enabled, o.rotation_refinement_enabled,
              o.notch_filling_enabled, o.simplification_enabled, o.hole_filling_enabled,
              o.nfp_free_region_candidates, o.nfp_refine_position}) {
            s = hash_combine(s, hash_bool(b));
        }
        for (std::uint64_t n : {o.max_sheets, o.nfp_greedy_orders, o.nfp_greedy_batch_size}) {
            s = hash_combine(s, hash_u64(n));
        }
        for (double d : {o.greedy_floor_min_time, o.raster_cell_size, o.nfp_greedy_time_limit,
                         o.notch_length_fraction, o.notch_area_fraction, o.simplification_tolerance,
                         o.gravity_direction_x, o.gravity_direction_y, o.gravity_weight,
                         o.min_hole_area, o.max_hole_fill_ratio}) {
            s = hash_combine(s, hash_double(d));
        }
    }
    return s;
}

std::optional<CacheEntry> SolutionCache::lookup(std::uint64_t key) const {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(key);
    if (it == entries_.end()) return std::nullopt;
    // Copied while the lock is held, since a reference into the map could dangle as soon as
    // another thread stores and evicts.
    return it->second;
}

// The lock is held only inside lookup; the checks run on the copy. A mismatch counts as a miss and
// leaves the entry in the map, and forget is there to drop it.
std::optional<CacheEntry> SolutionCache::lookup_for(std::uint64_t key,
                                                    const records::NestingProblem& problem) const {
    std::optional<CacheEntry> entry = lookup(key);
    if (!entry) return std::nullopt;
    std::set<std::uint32_t> sheet_ids;
    for (const records::SheetDefinition& sheet : problem.sheets) sheet_ids.insert(sheet.id);
    std::set<std::pair<std::uint32_t, std::uint32_t>> seen;
    std::uint64_t placed = 0;
    for (const records::SheetResult& sheet : entry->solution.sheets) {
        if (!sheet_ids.count(sheet.sheet_id)) return std::nullopt;
        for (const records::Placement& p : sheet.placements) {
            if (p.part_id >= problem.parts.size()) return std::nullopt;
            // Copy numbers start at 0: a quantity of 3 allows 0, 1 and 2. The part check before it
            // keeps the index in range.
            if (p.instance >= problem.parts[p.part_id].quantity) return std::nullopt;
            if (!std::isfinite(p.position.x) || !std::isfinite(p.position.y) ||
                !std::isfinite(p.rotation)) {
                return std::nullopt;
            }
            // insert reports false for a pair already seen, which means the same copy was placed
            // twice.
            if (!seen.insert({p.part_id, p.instance}).second) return std::nullopt;
            ++placed;
        }
    }
    for (std::uint32_t id : entry->solution.unplaced) {
        if (id >= problem.parts.size()) return std::nullopt;
    }
    // The total is an upper bound, not an exact match: with 10 copies asked for, 8 placed and 3
    // unplaced are refused, while 8 and 1 pass.
    if (placed + entry->solution.unplaced.size() > problem.total_quantity()) return std::nullopt;
    return entry;
}

bool SolutionCache::store(std::uint64_t key, const records::NestingSolution& solution,
                          double utilization, std::uint64_t placed_count) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(key);
    if (it != entries_.end()) {
        const CacheEntry& old = it->second;
        // Placed count goes first and utilization only breaks ties. Against an entry with 12
        // placed at 0.80, a result with 11 at 0.95 or 12 at 0.80 is turned away, and 12 at 0.81
        // replaces it.
        if (placed_count < old.placed_count) return false;
        if (placed_count == old.placed_count && old.utilization >= utilization) return false;
    }
    // May erase the very entry that `it` and `old` refer to, so neither may be used after this
    // call.
    evict_oldest();
    CacheEntry entry;
    entry.solution.sheets = solution.sheets;
    entry.solution.unplaced = solution.unplaced;
    entry.utilization = utilization;
    entry.placed_count = placed_count;
    // Strictly increasing stamps keep "oldest" well defined for stores within one millisecond.
    std::uint64_t stamp = now_ms();
    // Also covers a clock that was set back and entries loaded with later stamps: with a newest
    // stamp of 1000 and a clock reading of 998, the new entry gets 1001.
    for (const auto& [k, e] : entries_) {
        if (e.timestamp_ms >= stamp) stamp = e.timestamp_ms + 1;
    }
    entry.timestamp_ms = stamp;
    entries_[key] = std::move(entry);
    return true;
}

// Touches memory only. A file that holds the entry stays, so a later load can bring it back.
void SolutionCache::forget(std::uint64_t key) {
    std::lock_guard lock(mutex_);
    entries_.erase(key);
}

// Goes on until there is room for one more entry, as store inserts right after it. A load can push
// the map past its bound: with capacity 3, three entries held and three loaded make 6, and the
// next store drops 4. Does not lock, because the caller already holds the mutex and std::mutex
// cannot be locked twice by one thread.
void SolutionCache::evict_oldest() {
    while (!entries_.empty() && entries_.size() >= capacity_) {
        auto oldest = entries_.begin();
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (it->second.timestamp_ms < oldest->second.timestamp_ms) oldest = it;
        }
        entries_.erase(oldest);
    }
}

std::uint64_t SolutionCache::size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

fs::path SolutionCache::cache_directory() {
    if (auto v = platform::app_cache_dir("tarsk")) return *v / "solution_cache";
    return fs::path(".tarsk") / "solution_cache";
}

fs::path SolutionCache::file_path(std::uint64_t key) {
    // Sixteen hex digits, nine characters of extension and the terminator take 26 of the 32 bytes.
    char name[32];
    std::snprintf(name, sizeof name, "%016llx.slncache", static_cast<unsigned long long>(key));
    return cache_directory() / name;
}

bool SolutionCache::load_from_disk(std::uint64_t key) {
    if (!use_disk_) return false;
    return read_file(file_path(key));
}

// Makes the folder first, since the write needs it to exist. Trouble in making it is not reported
// here and shows in the result of write_file.
bool SolutionCache::save_to_disk(std::uint64_t key) {
    if (!use_disk_) return false;
    create_directories_recursive(cache_directory());
    return write_file(file_path(key));
}

// Builds the full image in memory before touching the file, so a count that does not fit returns
// false with the old file intact. The lock is held through the write, which makes the file one
// consistent state of the map but keeps other callers waiting.
bool SolutionCache::write_file(const fs::path& path) const {
    std::lock_guard lock(mutex_);
    if (!fits_u32(entries_.size())) return false;
    Writer w;
    w.raw(kMagic, sizeof kMagic);
    w.u32(kVersion);
    w.u32(static_cast<std::uint32_t>(entries_.size()));
    for (const auto& [key, entry] : entries_) {
        const records::NestingSolution& sol = entry.solution;
        if (!fits_u32(sol.sheets.size()) || !fits_u32(sol.unplaced.size())) return false;
        w.u64(key);
        w.f64(entry.utilization);
        w.u64(entry.placed_count);
        w.u64(entry.timestamp_ms);
        w.u32(static_cast<std::uint32_t>(sol.sheets.size()));
        for (const records::SheetResult& sheet : sol.sheets) {
            if (!write_sheet(w, sheet)) return false;
        }
        w.u32(static_cast<std::uint32_t>(sol.unplaced.size()));
        for (std::uint32_t id : sol.unplaced) w.u32(id);
    }
    return platform::write_file_atomic(path, w.bytes());
}

// Entries join the map as they are parsed: if a file breaks off in its fifth entry, the first four
// stay although the result is false.
bool SolutionCache::read_file(const fs::path& path) {
    std::lock_guard lock(mutex_);
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return false;
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec || size > kMaxFileBytes) return false;
    std::string data;
    {
        std::ifstream in(path, std::ios::binary);
        if (!in) return false;
        data.resize(static_cast<std::size_t>(size));
        in.read(data.data(), static_cast<std::streamsize>(size));
        // The file may have shrunk since its size was taken. Cutting to what was read keeps the
        // filler zeros of the resize from being parsed as data.
        data.resize(static_cast<std::size_t>(in.gcount()));
    }
    Reader r(data);
    char magic[8];
    std::uint32_t version = 0, count = 0;
    // Checked before any count is believed, so a foreign file is turned away after eight bytes.
    if (!r.raw(magic, sizeof magic) || std::memcmp(magic, kMagic, sizeof magic) != 0) return false;
    if (!r.u32(version) || version != kVersion) return false;
    if (!r.u32(count)) return false;
    // A file this cache wrote holds at most `capacity_` entries. Any further ones (a file of
    // another build, or forged) are checked but not kept: millions of tiny entries would cost
    // gigabytes, and the next store would evict them one scan of the whole map at a time.
    for (std::uint64_t i = 0; i < count; ++i) {
        // A cheap test ahead of the field reads, so a forged count ends the loop once the bytes
        // run out.
        if (r.remaining() < kEntryHeadBytes) return false;
        std::uint64_t key = 0;
        CacheEntry entry;
        if (!r.u64(key) || !r.f64(entry.utilization) || !r.u64(entry.placed_count) ||
            !r.u64(entry.timestamp_ms) || !read_solution(r, entry.solution)) {
            return false;
        }
        if (i < capacity_) entries_.try_emplace(key, std::move(entry));  // memory wins
    }
    return true;
}

}  // namespace tarsk::nestengine

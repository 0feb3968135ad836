#pragma once

// The database's implementation object and the helpers its operations share. Nothing here is
// exported from the shared library.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "torvane/torvane.hpp"

namespace Torvane {
namespace detail {

// The bytes of the loaded chart file. The file is read into memory rather than mapped, so that
// another process truncating or rewriting the file cannot fault this one; `size` stays known
// while the chart is loaded, the bytes are dropped once parsed.
struct MappedFile {
    std::vector<std::uint8_t> bytes;
    std::uint64_t size = 0;
    bool open = false;
};

// Records of one material: their thickness span and the window of record indexes holding them.
struct MaterialRange {
    float min_thickness = 0;
    float max_thickness = 0;
    std::uint64_t first = 0;
    std::uint64_t count = 0;
};

// Records of one machine model: lowest record index and how many there are.
struct MachineRun {
    std::uint64_t first = 0;
    std::uint64_t count = 0;
};

// Timing metrics of the timed queries; every field is read and written atomically.
struct QueryMetrics {
    std::atomic<std::uint64_t> query_count{0};
    std::atomic<std::uint64_t> found_count{0};
    std::atomic<std::uint64_t> not_found_count{0};
    std::atomic<double> total_time_us{0.0};
    std::atomic<double> max_time_us{0.0};
    std::atomic<double> min_time_us{1e9};
};

using NameMap = std::unordered_map<std::string, std::uint16_t>;

// Largest id a 16-bit record field can name.
inline constexpr std::size_t kMaxNamedEntries = 65535;
inline constexpr std::size_t kMaxNameLength = 255;

}  // namespace detail

struct Database::Impl {
    std::unique_ptr<detail::MappedFile> mapped_file;
    FileHeader header{};
    bool loaded = false;
    std::vector<std::string> vendors, machines, materials;
    detail::NameMap vendor_ids, machine_ids, material_ids;
    std::unordered_map<std::uint16_t, ConsumableSet> consumable_sets;
    std::vector<CuttingParameter> records;
    std::unordered_map<std::uint16_t, std::vector<detail::MaterialRange>> material_index;
    std::unordered_map<std::uint16_t, detail::MachineRun> machine_index;
    mutable detail::QueryMetrics metrics;
    mutable std::string last_error;
    bool query_logging = false;

    // Stores `message` as the last-error text and returns `code`.
    ErrorCode Fail(ErrorCode code, std::string message) const {
        last_error = std::move(message);
        return code;
    }
    // The record checks of AddParameter and UpdateParameter; sets the message on failure.
    ErrorCode CheckParameter(const CuttingParameter& param) const;
    // Releases the loaded file and clears the loaded flag; names and records stay.
    void Close();
};

namespace detail {

// --- Names ---

// Id of `name` in `map`, or 0 when it has none.
std::uint16_t LookupId(const NameMap& map, const std::string& name);
// Rebuilds `map` from `names`: the n-th name under id n; a repeated name keeps its later id.
// Names past the 65,535th cannot be named by a record and get no id.
void FillNameMap(const std::vector<std::string>& names, NameMap& map);

// --- Chart file ---

std::string SanitizePath(const std::string& path);
std::uint32_t Crc32(const std::uint8_t* bytes, std::size_t length, std::uint32_t crc = 0);
// Header checksum: CRC-32 of bytes 0..127 and 144..1023.
std::uint32_t ComputeHeaderCrc(const FileHeader& header);
// The header tests of a load against the file length.
ErrorCode CheckHeader(const FileHeader& header, std::uint64_t file_length);
// Reads the chart file at `path` (as given) into `file`.
ErrorCode OpenMappedFile(MappedFile& file, const std::string& path);
// Parses a chart file image into `impl` (header, names, name maps, records).
ErrorCode ParseChartFile(const std::uint8_t* data, std::uint64_t length, Database::Impl& impl);
ErrorCode WriteChartFile(const std::string& path, const Database::Impl& impl,
                         CompressionType compression);
// Packs the records into LZ4 blocks of 64 records: u32 raw size, u32 packed size, packed bytes.
ErrorCode CompressParameterBlocks(const std::vector<CuttingParameter>& records,
                                  std::vector<std::uint8_t>& output);

// Where the header keeps the optional check of everything after it, inside the 16 reserved
// bytes at offset 32 (covered by the header checksum; ignored by readers that do not know it):
// a u32 kind (1 = CRC-32) and the u32 CRC of the bytes from offset 1024 to the end of the
// record data. A file without it still loads.
inline constexpr std::size_t kBodyCheckKindOffset = 32;
inline constexpr std::size_t kBodyCheckCrcOffset = 36;
inline constexpr std::uint32_t kBodyCheckCrc32 = 1;

// --- Indexes ---

void BuildMaterialIndex(Database::Impl& impl);
void BuildMachineIndex(Database::Impl& impl);
// Brings both indexes up to date with a record just appended at the end of the array.
void IndexAppendedRecord(Database::Impl& impl);

// --- Lookups ---

// A record whose values can drive a cut: finite values, positive thickness and speed,
// no negative height, time or kerf.
bool IsUsable(const CuttingParameter& param);

struct Run {
    std::uint64_t first = 0;
    std::uint64_t count = 0;
};
// The records of (material, machine) in a chart sorted by material, machine and thickness.
Run FindRun(const std::vector<CuttingParameter>& records, std::uint16_t material,
            std::uint16_t machine);

// --- Interpolation ---

CuttingParameter InterpolateBetween(const CuttingParameter& lower, const CuttingParameter& upper,
                                    float thickness_mm);
CuttingParameter ExtrapolateFrom(const CuttingParameter& nearest, float thickness_mm);

// --- Timed queries ---

// Steady clock in nanoseconds.
std::int64_t NowNs();
// Counts one timed query of `elapsed_ns` and writes its log line when logging is on.
void RecordQuery(const Database::Impl& impl, const char* operation, const std::string& detail,
                 std::int64_t elapsed_ns, bool found);

// printf into a std::string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// --- Export ---

std::string EscapeCsvField(const std::string& text);
std::string EscapeJsonString(const std::string& text);

}  // namespace detail
}  // namespace Torvane

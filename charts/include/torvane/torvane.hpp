#pragma once

// The cutting-chart library: a database of plasma cutting parameters (one record per vendor,
// machine model, material and thickness), its binary chart file, lookups, interpolation and the
// process values a CAM program derives from a record.
//
// Everything here crosses the shared library's boundary: records by value, texts as standard
// strings, optional results as standard optionals. Both sides must be built with the same
// compiler and standard library.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "torvane/export.hpp"

namespace Torvane {

// Result of every operation that can fail. Failures also leave a message in GetLastError().
enum class ErrorCode : std::int32_t {
    Success = 0,
    FileNotFound = 1,
    InvalidMagic = 2,
    UnsupportedVersion = 3,
    InvalidHeader = 4,
    CorruptData = 5,
    DecompressionFailed = 6,
    OutOfMemory = 7,
    InvalidArgument = 8,
    // 9 is never returned.
    BufferTooSmall = 10,
    ChecksumMismatch = 11,
    IoError = 12,
    AccessDenied = 13,
    AlreadyExists = 14,
    NotLoaded = 15,
    CompressionFailed = 16,
};

// How SaveToBinary stores the records and how the header's `compression` byte reads.
// Reserved passes the header test but stores no record data; 3 and above are refused at load.
enum class CompressionType : std::uint8_t {
    None = 0,
    LZ4 = 1,
    Reserved = 2,
};

// Edge-quality level of GetQualityProfile.
enum class QualityLevel : std::uint8_t {
    Fast = 0,
    Standard = 1,
    Fine = 2,
    Precision = 3,
};

// Flag bits the library sets in CuttingParameter::flags; every other bit is carried unchanged.
inline constexpr std::uint32_t kFlagDerived = 0x10;       // interpolated or extrapolated
inline constexpr std::uint32_t kFlagSpeedLimited = 0x20;  // speed cut by AdjustForMaxSpeed
inline constexpr std::uint32_t kFlagTorchAngle = 0x80;    // adjusted by AdjustForTorchAngle

// One chart record. Its 64 bytes are the record format of the chart file (little-endian) and
// are copied byte for byte everywhere, so reserved bytes and unknown flag bits survive.
// Lengths in mm, speeds in mm/min, voltage in V, times in s, current in A.
struct alignas(64) CuttingParameter {
    std::uint16_t vendor_id = 0;         // 1-based index into the vendor names; 0 names none
    std::uint16_t machine_model_id = 0;  // 1-based index into the machine-model names
    std::uint16_t material_id = 0;       // 1-based index into the material names
    std::uint16_t reserved = 0;
    float thickness_mm = 0;
    float cut_speed_mm_min = 0;
    float cut_height_mm = 0;
    float pierce_height_mm = 0;
    float transfer_height_mm = 0;
    float arc_voltage_v = 0;
    float pierce_time_s = 0;
    float kerf_width_mm = 0;
    std::uint16_t current_amps = 0;
    std::uint8_t reserved2[6] = {};
    std::uint32_t flags = 0;
    std::uint8_t reserved3[12] = {};
};
static_assert(sizeof(CuttingParameter) == 64);

// The 1024-byte header of the chart file, field for field (little-endian).
struct FileHeader {
    char magic[4] = {};                // "TRVC"
    std::uint16_t format_version = 0;  // 1
    std::uint16_t format_revision = 0;
    std::int64_t created_time = 0;  // seconds since 1970-01-01 UTC
    std::uint32_t parameter_count = 0;
    std::uint32_t vendor_count = 0;
    std::uint32_t machine_count = 0;
    std::uint32_t material_count = 0;
    std::uint8_t reserved0[16] = {};
    std::uint64_t vendor_offset = 0;
    std::uint64_t machine_offset = 0;
    std::uint64_t material_offset = 0;
    std::uint8_t reserved1[8] = {};
    std::uint64_t leading_section_offset = 0;
    std::uint64_t trailing_section_offset = 0;
    std::uint8_t reserved2[8] = {};
    std::uint64_t parameter_offset = 0;
    std::uint8_t compression = 0;  // CompressionType
    std::uint8_t reserved3[3] = {};
    std::uint32_t ratio_numerator = 0;
    std::uint32_t ratio_denominator = 0;
    std::uint8_t reserved4[4] = {};
    std::uint32_t header_crc = 0;     // CRC-32 of bytes 0..127 and 144..1023
    std::uint8_t reserved5[12] = {};  // outside the checksum
    char generator[32] = {};
    std::uint8_t reserved6[848] = {};
};
static_assert(sizeof(FileHeader) == 1024);

// Result of Interpolate. A confidence of 0 means no result.
struct InterpolationResult {
    CuttingParameter parameter;
    float confidence = 0;
    bool extrapolated = false;
};

// Thickness range a material (and optionally a machine) covers in the chart.
struct SupportedThicknessRange {
    float min_mm = 0;  // largest finite float when no record matches
    float max_mm = 0;  // its negative when no record matches
    std::uint32_t record_count = 0;
    bool valid = false;
};

// Sizes of the loaded chart.
struct DatabaseStats {
    std::uint32_t parameter_count = 0;
    std::uint32_t vendor_count = 0;
    std::uint32_t machine_count = 0;
    std::uint32_t material_count = 0;
    std::uint32_t consumable_set_count = 0;
    std::uint64_t file_size = 0;  // size of the loaded chart file, 0 after Create
    std::uint64_t ratio_denominator = 0;
    std::uint64_t reserved = 0;
    float ratio = 0;
    std::uint8_t reserved_tail[12] = {};
};

// Timing of the timed queries (FindExact, FindOptimal, Interpolate), in microseconds.
struct PerformanceMetrics {
    std::uint64_t query_count = 0;
    std::uint64_t found_count = 0;
    std::uint64_t not_found_count = 0;
    double average_time_us = 0;
    double max_time_us = 0;
    double min_time_us = 0;
};

// A set of torch consumables. The library stores none itself; the layout is fixed at 128 bytes.
struct ConsumableSet {
    std::uint16_t id = 0;
    std::uint16_t vendor_id = 0;
    std::uint16_t machine_model_id = 0;
    std::uint16_t current_amps = 0;
    std::uint8_t electrode[24] = {};
    std::uint8_t nozzle[24] = {};
    std::uint8_t shield[24] = {};
    std::uint8_t swirl_ring[24] = {};
    std::uint8_t retaining_cap[24] = {};
};
static_assert(sizeof(ConsumableSet) == 128 && alignof(ConsumableSet) == 2);

struct CutEstimate {
    float cut_time_s = 0;
    float pierce_time_s = 0;
    float total_time_s = 0;
    float cut_length_mm = 0;
    std::uint32_t pierce_count = 0;
};

struct KerfCompensation {
    float offset_mm = 0;  // negative for an inside contour
    float kerf_width_mm = 0;
    bool inside = false;
};

struct LeadInOut {
    float lead_radius_mm = 0;
    float lead_in_mm = 0;
    float lead_angle_deg = 0;
    float half_radius_mm = 0;
    float lead_out_mm = 0;
    float approach_angle_deg = 0;
    bool thick_material = false;
    bool enabled = false;
};

struct PartSpacing {
    float min_spacing_mm = 0;
    float edge_margin_mm = 0;
    float base_gap_mm = 0;
    float kerf_width_mm = 0;
    float recommended_spacing_mm = 0;
};

struct CornerSlowdown {
    float speed_factor = 0;
    float before_mm = 0;
    float span_mm = 0;
    float after_mm = 0;
    bool sharp_corner = false;
    float loop_mm = 0;
};

struct SmallHoleParams {
    float speed_factor = 0;
    float secondary_factor = 0;
    float min_diameter_mm = 0;
    bool too_small = false;
    bool special_handling = false;
    float double_thickness_mm = 0;
};

struct HeatAffectedZone {
    float width_mm = 0;
    float inner_width_mm = 0;
    float outer_width_mm = 0;
    bool significant = false;
};

struct CommonLineRules {
    bool allowed = false;
    float max_thickness_mm = 0;
    float min_length_mm = 0;
    float gap_mm = 0;
    bool secondary_flag = false;
    float half_thickness_mm = 0;
};

struct EdgeQualityProfile {
    QualityLevel level = QualityLevel::Fast;
    float speed_factor = 0;
    float secondary_factor = 0;
    float term_a = 0;
    float term_b = 0;
    float term_c = 0;
};

struct BevelLimits {
    float max_angle_deg = 0;
    float current_value = 0;
    float reduced_angle_deg = 0;
    bool flag_a = false;
    bool flag_b = false;
    bool flag_c = false;
    float fixed_value = 0;
};

struct JobCost {
    float material_cost = 0;
    float consumable_cost = 0;
    float machine_cost = 0;
    float energy_cost = 0;
    float total_cost = 0;
    float cost_per_metre = 0;
    float cost_per_part = 0;
};

// Input of EstimateJobCost.
struct MaterialPricing {
    float price_per_kg = 0;
    float density_kg_m3 = 0;
    float utilisation = 0;  // fraction of the sheet used; below 0.1 counts as 0.1
};

// Input of EstimateConsumableLife.
struct ConsumableUsage {
    std::uint32_t first_word = 0;  // read by no operation
    std::uint32_t pierce_count = 0;
    float arc_hours = 0;
    float weight_1 = 0;
    float weight_2 = 0;
    float weight_3 = 0;
    float weight_4 = 0;
};

struct ConsumableLife {
    float life_pct_1 = 0;
    float life_pct_2 = 0;
    float life_pct_3 = 0;
    std::int32_t pierces_left_1 = 0;
    std::int32_t pierces_left_2 = 0;
    float hours_left_1 = 0;
    float hours_left_2 = 0;
    bool replace_soon_1 = false;
    bool replace_soon_2 = false;
    bool replace_soon_3 = false;
};

// Handle of one cutting chart. Movable, not copyable; a moved-from handle may only be destroyed
// or assigned to.
//
// Threads: one thread drives a Database at a time, except that the const queries (all but
// Validate) may run concurrently with each other while no other member runs; their timing
// metrics are updated atomically.
//
// Lookups that return a record (FindExact, FindOptimal, FindNearest, Interpolate) never return
// one whose values are unusable for cutting (a non-finite value, a speed or thickness that is
// not positive, a negative height, time or kerf): such a record counts as not found.
class Database {
  public:
    TORVANE_API Database();
    TORVANE_API ~Database();
    TORVANE_API Database(Database&& other) noexcept;
    TORVANE_API Database& operator=(Database&& other) noexcept;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // --- Chart file and lifecycle ---

    // Starts an empty chart (loaded, no names, no records), dropping any loaded one.
    TORVANE_API ErrorCode Create();
    // Reads and checks a chart file, replacing the current chart. The path is opened as given.
    // On failure the database is not loaded.
    TORVANE_API ErrorCode LoadFromBinary(const std::string& path);
    // Writes the chart to `path` through a new temporary file in the same folder that replaces
    // the target only once it is complete; a failed save leaves the target as it was. A pipe
    // or device at `path` is written into instead.
    TORVANE_API ErrorCode SaveToBinary(const std::string& path, CompressionType compression);
    // Not supported in this build: always NotLoaded.
    TORVANE_API ErrorCode ImportFromSQLite(const std::string& path);
    // Ends the loaded state; names, records and indexes stay in memory.
    TORVANE_API void Close();
    TORVANE_API bool IsLoaded() const;
    // Re-checks the loaded chart (header checksum, counts, ids, value ranges, indexes).
    // Sets the last-error text on failure.
    TORVANE_API ErrorCode Validate() const;
    // Message of the last failure (or the slow-load warning). Never cleared by a success.
    TORVANE_API std::string GetLastError() const;

    // --- Editing ---

    // Appends a checked record (finite values, positive thickness and speed, a current, known
    // ids). The lookups expect records in order of material, machine and thickness.
    TORVANE_API ErrorCode AddParameter(const CuttingParameter& param);
    // Replaces the record at `index` by a checked record.
    TORVANE_API ErrorCode UpdateParameter(std::uint32_t index, const CuttingParameter& param);
    // Removes the record at `index`; the records after it move down.
    TORVANE_API ErrorCode DeleteParameter(std::uint32_t index);
    // Adds a machine model (unique across vendors) and its vendor when new. Names are byte
    // strings of 1 to 255 bytes. The third text is not used.
    TORVANE_API ErrorCode AddMachine(const std::string& vendor, const std::string& model,
                                     const std::string& description);
    TORVANE_API ErrorCode AddMaterial(const std::string& name);

    // --- Queries ---

    // A record of the material and machine within `tolerance_mm` of the thickness (the first
    // the binary search meets). Timed.
    TORVANE_API std::optional<CuttingParameter> FindExact(const std::string& material,
                                                          float thickness_mm,
                                                          const std::string& machine,
                                                          float tolerance_mm) const;
    // The fastest record of the material within the tolerance, on any machine; the earliest
    // on a tie. Timed.
    TORVANE_API std::optional<CuttingParameter> FindOptimal(const std::string& material,
                                                            float thickness_mm,
                                                            float tolerance_mm) const;
    // The record of the material and machine nearest in thickness (the earliest on a tie).
    TORVANE_API std::optional<CuttingParameter> FindNearest(const std::string& material,
                                                            float thickness_mm,
                                                            const std::string& machine) const;
    // Every record of the model (and of the vendor, unless the vendor text is empty), in chart
    // order and as stored: for listing and editing, unchecked for use in a cut.
    TORVANE_API std::vector<CuttingParameter> FindByMachine(const std::string& vendor,
                                                            const std::string& model) const;
    // Every record of the material, in chart order and as stored.
    TORVANE_API std::vector<CuttingParameter> FindByMaterial(const std::string& material) const;
    // Thickness range of the material; an empty machine text means every machine.
    TORVANE_API SupportedThicknessRange
    GetSupportedThicknessRange(const std::string& material, const std::string& machine) const;
    TORVANE_API std::optional<ConsumableSet> GetConsumableSet(std::uint16_t id) const;
    TORVANE_API std::vector<std::string> GetVendors() const;
    TORVANE_API std::vector<std::string> GetMachines() const;
    TORVANE_API std::vector<std::string> GetMaterials() const;
    TORVANE_API DatabaseStats GetStatistics() const;
    TORVANE_API PerformanceMetrics GetPerformanceMetrics() const;
    TORVANE_API void ResetPerformanceMetrics();
    // When on, every timed query writes one line to standard error.
    TORVANE_API void SetQueryLogging(bool enabled);

    // A record for the thickness blended from the two enclosing records of the material and
    // machine, or extrapolated from the nearest one outside their range. Timed.
    TORVANE_API InterpolationResult Interpolate(const std::string& material, float thickness_mm,
                                                const std::string& machine) const;

    // --- Process calculations ---

    // The fastest record of the same material, machine and thickness (within 0.1 mm) no faster
    // than `max_speed`, or `param` with its speed cut to `max_speed` and flag 0x20.
    TORVANE_API CuttingParameter AdjustForMaxSpeed(const CuttingParameter& param,
                                                   float max_speed) const;
    TORVANE_API static float CalculateEffectiveThickness(float thickness_mm, float bevel_deg);
    TORVANE_API static CutEstimate EstimateCutTime(const CuttingParameter& param,
                                                   float cut_length_mm, std::uint32_t pierce_count);
    TORVANE_API static KerfCompensation CalculateKerfCompensation(const CuttingParameter& param,
                                                                  bool inside);
    TORVANE_API static ConsumableLife EstimateConsumableLife(const ConsumableUsage& usage,
                                                             std::uint16_t current_amps);
    TORVANE_API static LeadInOut CalculateLeadInOut(const CuttingParameter& param, bool hole);
    TORVANE_API static CornerSlowdown CalculateCornerSlowdown(const CuttingParameter& param,
                                                              float corner_angle_deg);
    TORVANE_API static SmallHoleParams GetSmallHoleParams(const CuttingParameter& param,
                                                          float hole_diameter_mm);
    TORVANE_API static JobCost EstimateJobCost(const CuttingParameter& param, float cut_length_mm,
                                               std::uint32_t pierce_count,
                                               const MaterialPricing& pricing,
                                               float machine_rate_per_hour,
                                               float consumable_set_cost);
    TORVANE_API static PartSpacing CalculatePartSpacing(const CuttingParameter& param);
    TORVANE_API static HeatAffectedZone CalculateHAZ(const CuttingParameter& param);
    TORVANE_API static CommonLineRules GetCommonLineRules(const CuttingParameter& param);
    TORVANE_API static EdgeQualityProfile GetQualityProfile(const CuttingParameter& param,
                                                            QualityLevel level);
    TORVANE_API static BevelLimits GetBevelLimits(const CuttingParameter& param,
                                                  const std::string& bevel_type);

    // --- Export ---

    // The chart as CSV (one line per record) or as one JSON document.
    TORVANE_API ErrorCode ExportToCSV(const std::string& path);
    TORVANE_API ErrorCode ExportToJSON(const std::string& path);

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

// Entry points for tests of the library's building blocks.
namespace Testing {

struct InterpolationResultInternal {
    CuttingParameter parameter;
    float confidence = 0;
    bool extrapolated = false;
};

// Plausibility check of one record (ids set, values in the ranges a plasma chart can hold).
TORVANE_API ErrorCode ValidateParameter(const CuttingParameter& param);
// Header checks that need no file: magic, version, counts, offset order, checksum when set.
TORVANE_API ErrorCode ValidateHeader(const FileHeader& header);
// CRC-32 (zlib form); 0 for a null pointer or an empty range.
TORVANE_API std::uint32_t CalculateCRC32(const std::uint8_t* bytes, std::uint64_t length);
// The legacy path clean-up: removes "..", then zero bytes, then keeps at most 4096 bytes.
// File operations of the library do not use it; they open paths as given.
TORVANE_API std::string SanitizePath(const std::string& path);
// Linear blend of two records at a thickness.
TORVANE_API CuttingParameter InterpolateLinear(const CuttingParameter& lower,
                                               const CuttingParameter& upper, float thickness_mm);
// Blend or extrapolation from whichever neighbours are present, with a simple confidence.
TORVANE_API InterpolationResultInternal PerformInterpolation(const CuttingParameter* lower,
                                                             const CuttingParameter* upper,
                                                             float thickness_mm);
// Conservative extrapolation from the nearest record.
TORVANE_API CuttingParameter ExtrapolateConservative(const CuttingParameter& nearest,
                                                     float thickness_mm);
// Correction of thickness, speed and pierce time for a tilted torch.
TORVANE_API CuttingParameter AdjustForTorchAngle(const CuttingParameter& param, float angle_deg);
// Whether `value` lies more than `sigma_factor` sample standard deviations from the mean.
TORVANE_API bool IsStatisticalOutlier(float value, const std::vector<float>& samples,
                                      float sigma_factor);

}  // namespace Testing

}  // namespace Torvane

// Lookups, statistics and the timing metrics of the timed queries.

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "impl.hpp"

namespace Torvane {
namespace detail {

namespace {

// Answers questions about the loaded chart by turning names into ids and then searching the
// records, either through the indexes and bisection or by a plain scan. FindExact and FindRun
// depend on records sorted by material, machine and thickness; the scans do not. FindExact and
// FindOptimal also time themselves and report to RecordQuery, whose counters GetPerformanceMetrics
// reads and ResetPerformanceMetrics clears. Records are handed out as copies, so a caller keeps no
// pointer into the record array.
void AtomicAdd(std::atomic<double>& target, double value) {
    double current = target.load();
    // A failed exchange loads the present value into `current`, so the next attempt adds to that
    // and no concurrent addition is lost.
    while (!target.compare_exchange_weak(current, current + value)) {
    }
}

// Bisection over a window sorted by material, machine and thickness: the first record it meets
// within the tolerance, not necessarily the nearest.
const CuttingParameter* SearchWindow(const std::vector<CuttingParameter>& records,
                                     std::uint64_t first, std::uint64_t count,
                                     std::uint16_t material, std::uint16_t machine, float t,
                                     float tolerance) {
    std::uint64_t lo = first;
    // Limits the window to the array, so an index entry reaching past the last record cannot cause
    // a read beyond it.
    std::uint64_t hi = std::min<std::uint64_t>(first + count, records.size());
    while (lo < hi) {
        // Written as an offset from `lo` so that the sum of two large indexes cannot overflow.
        const std::uint64_t mid = lo + (hi - lo) / 2;
        const CuttingParameter& r = records[mid];
        if (r.material_id == material && r.machine_model_id == machine &&
            std::fabs(r.thickness_mm - t) <= tolerance) {
            return &r;
        }
        const bool same = r.material_id == material && r.machine_model_id == machine;
        // Follows the sort order: material decides first, then machine, and thickness only within
        // the same pair. Changing the sort order of the records means changing this test and its
        // mirror below.
        if (r.material_id < material ||
            (r.material_id == material && r.machine_model_id < machine) ||
            (same && r.thickness_mm < t - tolerance)) {
            lo = mid + 1;
        } else if (r.material_id > material ||
                   (r.material_id == material && r.machine_model_id > machine) ||
                   (same && r.thickness_mm > t + tolerance)) {
            // `hi` is exclusive, so `mid` itself is already ruled out; `lo` is inclusive and has
            // to step past it.
            hi = mid;
        } else {
            // Same material and machine, yet neither inside nor outside the tolerance: a NaN
            // thickness or tolerance. Nothing in this window can match.
            return nullptr;
        }
    }
    return nullptr;
}

// A thickness of 0 passes, while negative, infinite and NaN values do not.
bool UsableThickness(float t) { return std::isfinite(t) && t >= 0; }

}  // namespace

// Only differences between two calls mean anything. A steady clock does not jump when the system
// time is changed, so an elapsed time cannot turn negative.
std::int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Takes the database as const, because queries are const; the metrics are mutable for that reason.
// Each field is updated atomically but on its own, so a concurrent reader may see a query counted
// whose time is not yet added.
void RecordQuery(const Database::Impl& impl, const char* operation, const std::string& detail,
                 std::int64_t elapsed_ns, bool found) {
    const double elapsed_us = static_cast<double>(elapsed_ns) / 1000.0;
    QueryMetrics& m = impl.metrics;
    m.query_count.fetch_add(1);
    (found ? m.found_count : m.not_found_count).fetch_add(1);
    AtomicAdd(m.total_time_us, elapsed_us);
    double max = m.max_time_us.load();
    // A failed exchange reloads `max`, and the loop ends as soon as another thread has stored a
    // value at least as large. The minimum below works the same way.
    while (elapsed_us > max && !m.max_time_us.compare_exchange_weak(max, elapsed_us)) {
    }
    double min = m.min_time_us.load();
    while (min > elapsed_us && !m.min_time_us.compare_exchange_weak(min, elapsed_us)) {
    }
    if (impl.query_logging) {
        // The whole line is formatted first and written with one call, rather than in pieces that
        // other output could split.
        const std::string line =
            Format("[Torvane] %s: %s (%.2f \xC2\xB5s)\n", operation, detail.c_str(), elapsed_us);
        std::fputs(line.c_str(), stderr);
    }
}

Run FindRun(const std::vector<CuttingParameter>& records, std::uint16_t material,
            std::uint16_t machine) {
    const auto key_less = [](const CuttingParameter& r, std::pair<std::uint16_t, std::uint16_t> k) {
        return r.material_id < k.first ||
               (r.material_id == k.first && r.machine_model_id < k.second);
    };
    // Finds the first record whose key is not below the pair. For keys (1,2), (1,3), (1,3), (2,1)
    // and the pair (1,3), the run starts at index 1 and has 2 records.
    const auto begin =
        std::lower_bound(records.begin(), records.end(), std::pair{material, machine}, key_less);
    // When the pair is absent the search stops at the next larger key or at the end; this test
    // turns that into an empty run.
    if (begin == records.end() || begin->material_id != material ||
        begin->machine_model_id != machine) {
        return {};
    }
    // The search starts at the pair's first record, so in sorted data `<=` holds exactly for the
    // records of this machine and turns false once, as partition_point requires.
    const auto end = std::partition_point(begin, records.end(), [&](const CuttingParameter& r) {
        return r.material_id == material && r.machine_model_id <= machine;
    });
    return {static_cast<std::uint64_t>(begin - records.begin()),
            static_cast<std::uint64_t>(end - begin)};
}

}  // namespace detail

std::optional<CuttingParameter> Database::FindExact(const std::string& material, float thickness_mm,
                                                    const std::string& machine,
                                                    float tolerance_mm) const {
    const Impl& d = *impl_;
    if (!d.loaded || !detail::UsableThickness(thickness_mm)) return std::nullopt;
    const std::uint16_t material_id = detail::LookupId(d.material_ids, material);
    const std::uint16_t machine_id = detail::LookupId(d.machine_ids, machine);
    // Id 0 means the name is unknown. Such calls return before the clock starts, so they count
    // neither as queries nor as not found.
    if (material_id == 0 || machine_id == 0) return std::nullopt;

    const std::int64_t start = detail::NowNs();
    const CuttingParameter* found = nullptr;
    const float t = thickness_mm;
    const float tol = tolerance_mm;
    if (const auto it = d.material_index.find(material_id); it != d.material_index.end()) {
        for (const detail::MaterialRange& range : it->second) {
            // Windows whose thickness span, widened by the tolerance, misses the request are
            // skipped without a search. With a span of 3 to 6 mm and a tolerance of 0.1, a request
            // for 6.05 is still searched.
            if (range.min_thickness - tol <= t && t <= range.max_thickness + tol) {
                // The index is kept per material, so the machine still has to be matched inside
                // the window; that is why both ids are passed.
                found = detail::SearchWindow(d.records, range.first, range.count, material_id,
                                             machine_id, t, tol);
                if (found != nullptr) break;
            }
        }
    } else {
        // A material without an index entry is still found by bisecting the whole array for its
        // run.
        const detail::Run run = detail::FindRun(d.records, material_id, machine_id);
        found =
            detail::SearchWindow(d.records, run.first, run.count, material_id, machine_id, t, tol);
    }
    // A record that cannot drive a cut is no answer.
    if (found != nullptr && !detail::IsUsable(*found)) found = nullptr;
    // Measured before the log text is put together, so the metrics cover the search only.
    const std::int64_t elapsed = detail::NowNs() - start;

    const std::string detail_text = material + detail::Format(", %fmm, ", static_cast<double>(t)) +
                                    machine + " -> " + (found != nullptr ? "found" : "not found");
    detail::RecordQuery(d, "FindExact", detail_text, elapsed, found != nullptr);
    if (found == nullptr) return std::nullopt;
    return *found;
}

std::optional<CuttingParameter> Database::FindOptimal(const std::string& material,
                                                      float thickness_mm,
                                                      float tolerance_mm) const {
    const Impl& d = *impl_;
    if (!d.loaded || !detail::UsableThickness(thickness_mm)) return std::nullopt;
    const std::uint16_t material_id = detail::LookupId(d.material_ids, material);
    if (material_id == 0) return std::nullopt;

    const std::int64_t start = detail::NowNs();
    const float t = thickness_mm;
    const float tol = tolerance_mm;
    const CuttingParameter* best = nullptr;
    // Starting at 0 admits only positive speeds, and the strict comparison in the lambda keeps the
    // earliest of equally fast records. Machines are not compared, so the answer may come from any
    // of them.
    float best_speed = 0;
    const auto consider = [&](const CuttingParameter& r) {
        if (std::fabs(r.thickness_mm - t) <= tol && r.cut_speed_mm_min > best_speed &&
            detail::IsUsable(r)) {
            best = &r;
            best_speed = r.cut_speed_mm_min;
        }
    };
    if (const auto it = d.material_index.find(material_id); it != d.material_index.end()) {
        for (const detail::MaterialRange& range : it->second) {
            // Negated so that a NaN tolerance skips the window instead of scanning it.
            if (!(range.min_thickness - tol <= t && t <= range.max_thickness + tol)) continue;
            const std::uint64_t end =
                std::min<std::uint64_t>(range.first + range.count, d.records.size());
            for (std::uint64_t i = range.first; i < end; ++i) {
                // The material is checked again for each record, so the result does not depend on
                // the window holding this material alone.
                if (d.records[i].material_id == material_id) consider(d.records[i]);
            }
        }
    } else {
        // Without an index entry every record is examined, giving the same choice at a higher
        // cost.
        for (const CuttingParameter& r : d.records) {
            if (r.material_id == material_id) consider(r);
        }
    }
    const std::int64_t elapsed = detail::NowNs() - start;

    std::string detail_text = material + detail::Format(", %fmm -> ", static_cast<double>(t));
    detail_text += best != nullptr
                       ? detail::Format("%f mm/min", static_cast<double>(best->cut_speed_mm_min))
                       : std::string("not found");
    detail::RecordQuery(d, "FindOptimal", detail_text, elapsed, best != nullptr);
    if (best == nullptr) return std::nullopt;
    return *best;
}

std::optional<CuttingParameter> Database::FindNearest(const std::string& material,
                                                      float thickness_mm,
                                                      const std::string& machine) const {
    const Impl& d = *impl_;
    if (!d.loaded) return std::nullopt;
    const std::uint16_t material_id = detail::LookupId(d.material_ids, material);
    const std::uint16_t machine_id = detail::LookupId(d.machine_ids, machine);
    if (material_id == 0 || machine_id == 0) return std::nullopt;
    const CuttingParameter* best = nullptr;
    float best_difference = FLT_MAX;
    // Has no tolerance, so even a distant thickness can be the answer. A NaN request makes every
    // difference NaN, which is never smaller, and ends with no result.
    for (const CuttingParameter& r : d.records) {
        if (r.material_id != material_id || r.machine_model_id != machine_id) continue;
        const float difference = std::fabs(r.thickness_mm - thickness_mm);
        // An unusable record does not lower the best difference, so the nearest usable one still
        // wins. On a tie the earlier record stays: for 8 mm between 6 and 10, in sorted order,
        // that is 6.
        if (difference < best_difference && detail::IsUsable(r)) {
            best = &r;
            best_difference = difference;
        }
    }
    if (best == nullptr) return std::nullopt;
    return *best;
}

std::vector<CuttingParameter> Database::FindByMachine(const std::string& vendor,
                                                      const std::string& model) const {
    const Impl& d = *impl_;
    std::vector<CuttingParameter> out;
    if (!d.loaded) return out;
    // 0 means no vendor filter and is kept for an empty name. An unknown vendor returns nothing
    // instead of silently dropping the filter.
    std::uint16_t vendor_id = 0;
    if (!vendor.empty()) {
        vendor_id = detail::LookupId(d.vendor_ids, vendor);
        if (vendor_id == 0) return out;
    }
    const std::uint16_t machine_id = detail::LookupId(d.machine_ids, model);
    if (machine_id == 0) return out;
    if (const auto it = d.machine_index.find(machine_id); it != d.machine_index.end()) {
        // Only a size hint, and more than needed when a vendor filter applies; the scan below
        // decides what is returned.
        out.reserve(static_cast<std::size_t>(it->second.count));
    }
    // The chart is sorted by material first, so one machine's records can be spread over the array
    // and all of it is read.
    for (const CuttingParameter& r : d.records) {
        if (r.machine_model_id == machine_id && (vendor_id == 0 || r.vendor_id == vendor_id)) {
            out.push_back(r);
        }
    }
    return out;
}

std::vector<CuttingParameter> Database::FindByMaterial(const std::string& material) const {
    const Impl& d = *impl_;
    std::vector<CuttingParameter> out;
    if (!d.loaded) return out;
    const std::uint16_t material_id = detail::LookupId(d.material_ids, material);
    if (material_id == 0) return out;
    // Records come back in chart order and without the usability test, so a caller may receive
    // ones that FindExact would refuse.
    for (const CuttingParameter& r : d.records) {
        if (r.material_id == material_id) out.push_back(r);
    }
    return out;
}

SupportedThicknessRange Database::GetSupportedThicknessRange(const std::string& material,
                                                             const std::string& machine) const {
    const Impl& d = *impl_;
    // The limits start inverted so that the first matching record sets both. If nothing matches
    // they stay that way, so `valid` has to be checked before using them.
    SupportedThicknessRange range{FLT_MAX, -FLT_MAX, 0, false};
    if (!d.loaded) return range;
    const std::uint16_t material_id = detail::LookupId(d.material_ids, material);
    if (material_id == 0) return range;
    // 0 means any machine, which is what an empty name selects; an unknown name gives an invalid
    // range instead.
    std::uint16_t machine_id = 0;
    if (!machine.empty()) {
        machine_id = detail::LookupId(d.machine_ids, machine);
        if (machine_id == 0) return range;
    }
    for (const CuttingParameter& r : d.records) {
        if (r.material_id != material_id) continue;
        if (machine_id != 0 && r.machine_model_id != machine_id) continue;
        if (r.thickness_mm < range.min_mm) range.min_mm = r.thickness_mm;
        if (r.thickness_mm > range.max_mm) range.max_mm = r.thickness_mm;
        ++range.record_count;
    }
    range.valid = range.record_count > 0;
    return range;
}

std::optional<ConsumableSet> Database::GetConsumableSet(std::uint16_t id) const {
    // Does not look at the loaded flag, so sets still held after the chart is closed can be read;
    // the name lists below behave the same way.
    const auto it = impl_->consumable_sets.find(id);
    if (it == impl_->consumable_sets.end()) return std::nullopt;
    return it->second;
}

std::vector<std::string> Database::GetVendors() const { return impl_->vendors; }
std::vector<std::string> Database::GetMachines() const { return impl_->machines; }
std::vector<std::string> Database::GetMaterials() const { return impl_->materials; }

DatabaseStats Database::GetStatistics() const {
    const Impl& d = *impl_;
    DatabaseStats stats{};
    if (!d.loaded) return stats;
    stats.parameter_count = static_cast<std::uint32_t>(d.records.size());
    stats.vendor_count = static_cast<std::uint32_t>(d.vendors.size());
    stats.machine_count = static_cast<std::uint32_t>(d.machines.size());
    stats.material_count = static_cast<std::uint32_t>(d.materials.size());
    stats.consumable_set_count = static_cast<std::uint32_t>(d.consumable_sets.size());
    // The size and ratio come from the chart file and are filled in only while it is open; the
    // counts above come from memory.
    if (d.mapped_file && d.mapped_file->open) {
        stats.file_size = d.mapped_file->size;
        stats.ratio_denominator = d.header.ratio_denominator;
        // A ratio is given only when both header values are set, which also rules out a division
        // by zero.
        if (d.header.ratio_numerator != 0 && d.header.ratio_denominator != 0) {
            stats.ratio = static_cast<float>(d.header.ratio_numerator) /
                          static_cast<float>(d.header.ratio_denominator);
        }
    }
    return stats;
}

PerformanceMetrics Database::GetPerformanceMetrics() const {
    const detail::QueryMetrics& m = impl_->metrics;
    PerformanceMetrics out;
    // Each value is read separately, so figures taken while queries are running may be slightly
    // out of step with each other.
    out.query_count = m.query_count.load();
    out.found_count = m.found_count.load();
    out.not_found_count = m.not_found_count.load();
    // Divides by the count already copied above, so the test for zero and the division use the
    // same number.
    out.average_time_us =
        out.query_count != 0 ? m.total_time_us.load() / static_cast<double>(out.query_count) : 0.0;
    out.max_time_us = m.max_time_us.load();
    // Before the first query this is still the starting value of 1e9, so the query count tells
    // whether it means anything.
    out.min_time_us = m.min_time_us.load();
    return out;
}

void Database::ResetPerformanceMetrics() {
    detail::QueryMetrics& m = impl_->metrics;
    // The fields are cleared one after another, not as a unit; a query finishing meanwhile may
    // leave part of its figures behind.
    m.query_count.exchange(0);
    m.found_count.exchange(0);
    m.not_found_count.exchange(0);
    m.total_time_us.exchange(0.0);
    m.max_time_us.exchange(0.0);
    // Has to return to a large value rather than 0, otherwise no later query could be shorter and
    // the minimum would stay at 0.
    m.min_time_us.exchange(1e9);
}

// Affects only the line written to stderr; the metrics are collected either way.
void Database::SetQueryLogging(bool enabled) { impl_->query_logging = enabled; }

}  // namespace Torvane

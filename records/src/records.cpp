#include "tarsk/records/records.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "tarsk/kernel.hpp"

namespace tarsk::records {

namespace {

// Below this many square millimetres a sheet counts as having no area.
constexpr double kMinSheetArea = 1e-6;

// Rotations smaller than this are not applied, so that an angle that is zero up to rounding
// leaves the outline bit for bit as drawn.
constexpr double kNoRotation = 1e-6;

// Upper bound of the uniform step count: a hostile settings value must not make the angle list
// (and every per-angle table built from it) grow without bound. 0.1 degree is far finer than
// any placer can use.
constexpr std::int32_t kMaxRotationSteps = 3600;

// Distance of an angle from 0 on the circle, in [0, pi].
double circular_distance_from_zero(double angle) {
    double r = std::fmod(std::fabs(angle), kTwoPi);
    return std::min(r, kTwoPi - r);
}

// A quotient that is 0 unless the denominator reaches `min_denominator`; also 0 for a NaN
// denominator, so no metric ever turns into NaN or infinity because of a degenerate sheet.
double guarded_ratio(double numerator, double denominator, double min_denominator) {
    if (!(denominator >= min_denominator)) return 0.0;
    return numerator / denominator;
}

}  // namespace

// ---- PartDefinition ---------------------------------------------------------------------

std::vector<double> PartDefinition::allowed_angles(const std::vector<double>& candidates) const {
    if (!allow_rotation) return {0.0};
    return candidates;
}

std::vector<std::uint64_t> PartDefinition::allowed_rotation_indices(
    const std::vector<double>& angles) const {
    if (allow_rotation) return {};
    std::uint64_t best = 0;
    double best_distance = INFINITY;
    for (std::size_t i = 0; i < angles.size(); ++i) {
        const double d = circular_distance_from_zero(angles[i]);
        if (d < best_distance) {
            best_distance = d;
            best = i;
        }
    }
    return {best};
}

// ---- ProblemSettings --------------------------------------------------------------------

std::vector<double> ProblemSettings::rotation_angles() const {
    if (allow_rotation && !rotations.empty()) return rotations;
    if (allow_rotation && rotation_steps > 0) {
        const std::int32_t steps = std::min(rotation_steps, kMaxRotationSteps);
        std::vector<double> out;
        out.reserve(static_cast<std::size_t>(steps));
        for (std::int32_t i = 0; i < steps; ++i) {
            out.push_back(static_cast<double>(i) * kTwoPi / static_cast<double>(steps));
        }
        return out;
    }
    return {0.0};
}

// ---- Placement and metrics --------------------------------------------------------------

tarsk::Polygon Placement::placed_polygon(const tarsk::Polygon& part) const {
    if (std::fabs(rotation) < kNoRotation) return part.translated(position);
    tarsk::Polygon placed = part.rotated(rotation);
    placed.translate(position);
    return placed;
}

double SheetResult::placed_area(const std::vector<tarsk::Polygon>& parts) const {
    double total = 0.0;
    for (const Placement& p : placements) {
        if (p.part_id >= parts.size()) continue;
        total += std::fabs(parts[p.part_id].area());
    }
    return total;
}

double SheetResult::utilization(const std::vector<tarsk::Polygon>& parts,
                                const tarsk::Polygon& sheet) const {
    return guarded_ratio(placed_area(parts), sheet.area(), kMinSheetArea);
}

std::vector<double> NestingSolution::sheet_utilizations(const std::vector<tarsk::Polygon>& parts,
                                                        const tarsk::Polygon& sheet) const {
    std::vector<double> out;
    out.reserve(sheets.size());
    for (const SheetResult& s : sheets) out.push_back(s.utilization(parts, sheet));
    return out;
}

double NestingSolution::average_utilization(const std::vector<tarsk::Polygon>& parts,
                                            const tarsk::Polygon& sheet) const {
    if (sheets.empty()) return 0.0;
    double sum = 0.0;
    for (const SheetResult& s : sheets) sum += s.utilization(parts, sheet);
    return sum / static_cast<double>(sheets.size());
}

double NestingSolution::overall_utilization(const std::vector<tarsk::Polygon>& parts,
                                            const tarsk::Polygon& sheet) const {
    double placed = 0.0;
    for (const SheetResult& s : sheets) placed += s.placed_area(parts);
    const double denominator = sheet.area() * static_cast<double>(sheets.size());
    return guarded_ratio(placed, denominator, kMinSheetArea);
}

std::uint64_t NestingSolution::placed_count() const {
    std::uint64_t n = 0;
    for (const SheetResult& s : sheets) n += s.placements.size();
    return n;
}

tarsk::BBox placements_bbox(const SheetResult& sheet, const std::vector<tarsk::Polygon>& parts) {
    tarsk::BBox box;
    for (const Placement& p : sheet.placements) {
        if (p.part_id >= parts.size()) continue;
        // Holes never widen a box, so only the outer ring is transformed.
        const tarsk::Polygon outline(parts[p.part_id].outer);
        box = box.merged(p.placed_polygon(outline).bbox());
    }
    return box;
}

LayoutExtent layout_extent(const tarsk::BBox& box) {
    if (box.is_empty()) return {};
    return {box.width(), box.height()};
}

LayoutExtent placements_extent(const SheetResult& sheet, const std::vector<tarsk::Polygon>& parts) {
    return layout_extent(placements_bbox(sheet, parts));
}

// ---- NestingProblem ---------------------------------------------------------------------

std::uint64_t NestingProblem::total_quantity() const {
    std::uint64_t total = 0;
    for (const PartDefinition& p : parts) total += p.quantity;
    return total;
}

std::vector<PartInstance> NestingProblem::expand_instances() const {
    std::vector<PartInstance> out;
    out.reserve(static_cast<std::size_t>(total_quantity()));
    for (const PartDefinition& part : parts) {
        for (std::uint32_t c = 0; c < part.quantity; ++c) out.emplace_back(part.id, part.shape);
    }
    return out;
}

void NestingProblem::normalize_parts() {
    for (PartDefinition& part : parts) part.shape.normalize_orientation();
    for (SheetDefinition& sheet : sheets) {
        sheet.boundary.normalize_orientation();
        for (tarsk::Polygon& obstacle : sheet.obstacles) obstacle.normalize_orientation();
    }
}

// ---- Angle lists ------------------------------------------------------------------------

std::vector<double> downsample_angles(const std::vector<double>& angles, std::size_t n) {
    const std::size_t size = angles.size();
    if (n >= size) return angles;
    const double step = static_cast<double>(size) / static_cast<double>(n);
    std::vector<double> out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto k = static_cast<std::size_t>(std::floor(static_cast<double>(i) * step));
        out.push_back(angles[std::min(k, size - 1)]);
    }
    return out;
}

}  // namespace tarsk::records

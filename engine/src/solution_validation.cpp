#include "tarsk/nestengine/solution_validation.hpp"

#include <algorithm>
#include <cfloat>
#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <numbers>
#include <set>
#include <utility>

#include "tarsk/kernel.hpp"
#include "tarsk/polybool.hpp"
#include "tarsk/primitives.hpp"

namespace tarsk::nestengine {
namespace {

// mm a part box may stick out before it is reported: rounding of a position only, so that the
// caller's own outline is judged, not a simplified one that lets a corner poke out.
constexpr double kBoundarySlack = 1e-5;

// printf-style into a bounded buffer; longer texts are cut at the buffer's size.
template <std::size_t N>
std::string bounded_format(const char* format, ...) {
    char buffer[N];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, N, format, args);
    va_end(args);
    return std::string(buffer);
}

bool placement_is_finite(const records::Placement& p) {
    return is_finite(p.position) && std::isfinite(p.rotation);
}

// The placed outline of one placement, holes included; empty for a bad reference or a
// non-finite transform (those are reported by their own checks).
struct PlacedOutline {
    bool usable = false;
    Polygon shape;
    BBox box;
};

std::vector<PlacedOutline> placed_outlines(const records::SheetResult& sheet,
                                           const records::NestingProblem& problem) {
    std::vector<PlacedOutline> out(sheet.placements.size());
    for (std::size_t k = 0; k < sheet.placements.size(); ++k) {
        const records::Placement& p = sheet.placements[k];
        if (p.part_id >= problem.parts.size() || !placement_is_finite(p)) continue;
        out[k].usable = true;
        out[k].shape = problem.parts[p.part_id].shape.rotated(p.rotation).translated(p.position);
        // The problem's rings may run either way (the engine nests a normalised copy); the
        // Boolean measures below take a hole for a hole only when it runs clockwise.
        out[k].shape.normalize_orientation();
        out[k].box = out[k].shape.bbox();
    }
    return out;
}

// Smallest distance from any vertex of `from` (outer and hole rings) to any edge of `to`
// (outer and hole rings, each closed), exact whenever it is below `reach`; at or above `reach`
// the answer is only known to be at least `reach` (DBL_MAX when nothing comes that close).
// Measuring against hole rings too gives the real clearance of a part that sits inside another
// part's hole; for parts side by side it changes nothing, since every measured distance is a
// true point-to-boundary distance. Only vertices within `reach` of the other's box and edges
// whose box comes within `reach` of this one's are measured: a distance below `reach` joins
// such a pair, and a detailed outline beside a small part is not measured in full.
double vertex_edge_clearance(const Polygon& from, const BBox& from_box, const Polygon& to,
                             const BBox& to_box, double reach) {
    const BBox near_to = to_box.expanded(reach, reach);
    const BBox near_from = from_box.expanded(reach, reach);
    const auto within = [](const Vec2& v, const BBox& b) {
        return v.x >= b.min_x && v.x <= b.max_x && v.y >= b.min_y && v.y <= b.max_y;
    };
    std::vector<Vec2> vertices;
    const auto gather = [&](const std::vector<Vec2>& ring) {
        for (const Vec2& v : ring) {
            if (within(v, near_to)) vertices.push_back(v);
        }
    };
    gather(from.outer);
    for (const auto& hole : from.holes) gather(hole);
    double best = DBL_MAX;
    if (vertices.empty()) return best;
    auto measure_ring = [&](const std::vector<Vec2>& ring) {
        const std::size_t n = ring.size();
        for (std::size_t e = 0; e < n; ++e) {
            const Vec2& a = ring[e];
            const Vec2& b = ring[(e + 1) % n];
            if (std::max(a.x, b.x) < near_from.min_x || std::min(a.x, b.x) > near_from.max_x ||
                std::max(a.y, b.y) < near_from.min_y || std::min(a.y, b.y) > near_from.max_y) {
                continue;
            }
            for (const Vec2& v : vertices) {
                const double d = point_segment_distance(v, a, b);
                if (d < best) best = d;
            }
        }
    };
    measure_ring(to.outer);
    for (const auto& hole : to.holes) measure_ring(hole);
    return best;
}

// True when an edge of `a` (outer and hole rings) meets an edge of `b`: the outlines cross or
// touch, so their clearance is 0 whatever their vertices' distances say (a part reaching over
// the rim of a frame's hole has every vertex away from the rim). Only edges within the other's
// box are tried.
bool rings_meet(const Polygon& a, const BBox& a_box, const Polygon& b, const BBox& b_box) {
    const auto edges_near = [](const Polygon& shape, const BBox& box) {
        std::vector<std::pair<Vec2, Vec2>> out;
        const auto add = [&](const std::vector<Vec2>& ring) {
            const std::size_t n = ring.size();
            for (std::size_t e = 0; e < n; ++e) {
                const Vec2& p = ring[e];
                const Vec2& q = ring[(e + 1) % n];
                if (std::max(p.x, q.x) < box.min_x || std::min(p.x, q.x) > box.max_x ||
                    std::max(p.y, q.y) < box.min_y || std::min(p.y, q.y) > box.max_y)
                    continue;
                out.emplace_back(p, q);
            }
        };
        add(shape.outer);
        for (const auto& hole : shape.holes) add(hole);
        return out;
    };
    const auto from_a = edges_near(a, b_box);
    if (from_a.empty()) return false;
    for (const auto& [p, q] : edges_near(b, a_box)) {
        for (const auto& [r, t] : from_a) {
            if (segments_intersect(p, q, r, t)) return true;
        }
    }
    return false;
}

// Outlines with more vertices than this are cut to the pair's common box before their common
// area is measured: the clipping library sweeps the whole of a detailed outline otherwise, though
// only the few edges near the other part can meet it.
constexpr std::size_t kClipToWindowVertices = 256;

// The part of `ring` inside the box (Sutherland-Hodgman against its four sides). The box is
// convex, so the area of the ring inside it is kept exactly, its orientation too; where the ring
// leaves and re-enters the box the result runs along the box's side, which adds no area.
std::vector<Vec2> ring_in_window(const std::vector<Vec2>& ring, const BBox& box) {
    std::vector<Vec2> cur = ring;
    std::vector<Vec2> next;
    for (int side = 0; side < 4 && !cur.empty(); ++side) {
        const auto inside = [&](const Vec2& v) {
            switch (side) {
                case 0:
                    return v.x >= box.min_x;
                case 1:
                    return v.x <= box.max_x;
                case 2:
                    return v.y >= box.min_y;
                default:
                    return v.y <= box.max_y;
            }
        };
        // Where the edge a-b crosses the side's line, with the line's coordinate set exactly.
        const auto cross = [&](const Vec2& a, const Vec2& b) {
            if (side < 2) {
                const double x = side == 0 ? box.min_x : box.max_x;
                const double t = (x - a.x) / (b.x - a.x);
                return Vec2{x, a.y + t * (b.y - a.y)};
            }
            const double y = side == 2 ? box.min_y : box.max_y;
            const double t = (y - a.y) / (b.y - a.y);
            return Vec2{a.x + t * (b.x - a.x), y};
        };
        next.clear();
        for (std::size_t k = 0; k < cur.size(); ++k) {
            const Vec2& a = cur[k];
            const Vec2& b = cur[(k + 1) % cur.size()];
            const bool in_a = inside(a), in_b = inside(b);
            if (in_a) next.push_back(a);
            if (in_a != in_b) next.push_back(cross(a, b));
        }
        cur.swap(next);
    }
    if (cur.size() < 3) cur.clear();
    return cur;
}

// `shape` cut to the box when it is detailed (holes that miss the box drop out), else itself.
Polygon shape_in_window(const Polygon& shape, const BBox& box) {
    std::size_t vertices = shape.outer.size();
    for (const auto& hole : shape.holes) vertices += hole.size();
    if (vertices <= kClipToWindowVertices) return shape;
    Polygon cut;
    cut.outer = ring_in_window(shape.outer, box);
    if (cut.outer.empty()) return cut;
    for (const auto& hole : shape.holes) {
        std::vector<Vec2> h = ring_in_window(hole, box);
        if (!h.empty()) cut.holes.push_back(std::move(h));
    }
    return cut;
}

// The stock sheet a used sheet was cut from: the definition whose id the sheet records, else the
// first definition. Measuring every sheet against the first definition would flag every part on
// a larger second stock size as out of bounds.
const records::SheetDefinition* stock_sheet_of(const records::SheetResult& sheet,
                                               const records::NestingProblem& problem) {
    if (problem.sheets.empty()) return nullptr;
    for (const records::SheetDefinition& def : problem.sheets) {
        if (def.id == sheet.sheet_id) return &def;
    }
    return &problem.sheets.front();
}

// Pairs (i < j) of usable outlines whose boxes come within `margin` of each other on both axes
// (touching boxes included), in (i, j) order. A sweep over the boxes sorted by their left edge
// keeps big sheets from testing every pair; the order of the findings stays that of the pairs.
std::vector<std::pair<std::size_t, std::size_t>> neighbour_pairs(
    const std::vector<PlacedOutline>& outlines, double margin) {
    std::vector<std::size_t> by_left;
    for (std::size_t k = 0; k < outlines.size(); ++k) {
        if (outlines[k].usable && !outlines[k].box.is_empty()) by_left.push_back(k);
    }
    std::sort(by_left.begin(), by_left.end(), [&](std::size_t a, std::size_t b) {
        return outlines[a].box.min_x < outlines[b].box.min_x;
    });
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    for (std::size_t p = 0; p < by_left.size(); ++p) {
        const BBox& a = outlines[by_left[p]].box;
        for (std::size_t q = p + 1; q < by_left.size(); ++q) {
            const BBox& b = outlines[by_left[q]].box;
            if (b.min_x - a.max_x > margin) break;
            if (b.min_y - a.max_y > margin || a.min_y - b.max_y > margin) continue;
            pairs.emplace_back(std::min(by_left[p], by_left[q]), std::max(by_left[p], by_left[q]));
        }
    }
    std::sort(pairs.begin(), pairs.end());
    return pairs;
}

bool rotation_matches(double normalized, double allowed) {
    const double d = std::fabs(normalized - allowed);
    return d < 1e-6 || std::fabs(d - kTwoPi) < 1e-6;
}

constexpr double kPi = std::numbers::pi;

// The part's grain direction, or -1 when it has none (a negative or non-finite grain angle).
double grain_of(const records::PartDefinition& part) {
    return part.grain_angle >= 0.0 && std::isfinite(part.grain_angle) ? part.grain_angle : -1.0;
}

// How far the angle `r` turns the part's grain off its direction, either way along it (0..pi/2).
double grain_deviation_of(double r, double grain) {
    const double d = std::fmod(std::fabs(r - grain), kPi);
    return std::min(d, kPi - d);
}

}  // namespace

std::uint64_t ValidationResult::error_count() const {
    return static_cast<std::uint64_t>(std::count_if(
        issues.begin(), issues.end(),
        [](const ValidationIssue& i) { return i.severity == ValidationSeverity::Error; }));
}

std::uint64_t ValidationResult::warning_count() const {
    return static_cast<std::uint64_t>(std::count_if(
        issues.begin(), issues.end(),
        [](const ValidationIssue& i) { return i.severity == ValidationSeverity::Warning; }));
}

std::string ValidationResult::summary() const {
    if (valid && issues.empty()) return "Validation passed: no issues found";
    std::string counts;
    const std::uint64_t errors = error_count();
    const std::uint64_t warnings = warning_count();
    if (errors > 0) counts += std::to_string(errors) + " error(s)";
    if (warnings > 0) {
        if (!counts.empty()) counts += ", ";
        counts += std::to_string(warnings) + " warning(s)";
    }
    std::string text = (valid ? "Validation passed with " : "Validation FAILED: ") + counts;
    const std::size_t listed = std::min<std::size_t>(issues.size(), 5);
    for (std::size_t i = 0; i < listed; ++i) text += "\n  - " + issues[i].message;
    if (issues.size() > listed) {
        text += "\n  ... and " + std::to_string(issues.size() - listed) + " more";
    }
    return text;
}

ValidationOptions standard_validation_options() { return ValidationOptions{}; }

std::vector<LockConflict> locked_placement_conflicts(const records::NestingProblem& problem) {
    std::vector<LockConflict> conflicts;
    if (problem.sheets.empty()) return conflicts;
    records::SheetResult sheet;
    std::vector<std::size_t> source;  // position in preplaced of each checked placement
    for (std::size_t k = 0; k < problem.preplaced.size(); ++k) {
        const records::Placement& p = problem.preplaced[k];
        if (p.part_id >= problem.parts.size() || !placement_is_finite(p)) continue;
        sheet.placements.push_back(p);
        source.push_back(k);
    }
    if (sheet.placements.empty()) return conflicts;
    // Locked placements go on the first stock sheet, judged by the overlap and boundary tests
    // alone: a locked layout passes here exactly when it would pass as a solution.
    sheet.sheet_id = problem.sheets.front().id;
    records::NestingSolution locked;
    locked.sheets.push_back(std::move(sheet));
    ValidationOptions options = standard_validation_options();
    options.part_gaps = false;
    options.edge_gaps = false;
    options.ids = false;
    options.rotations = false;
    options.counts = false;
    const ValidationResult found = SolutionValidator(options).validate(locked, problem);
    for (const ValidationIssue& issue : found.issues) {
        if (issue.severity != ValidationSeverity::Error) continue;
        if (issue.type == ValidationIssueType::OutOfBounds) {
            conflicts.push_back({source[issue.placement_a], 0, true});
        } else if (issue.type == ValidationIssueType::Overlap) {
            conflicts.push_back({source[issue.placement_a], source[issue.placement_b], false});
        }
    }
    return conflicts;
}

SolutionValidator::SolutionValidator(const ValidationOptions& options) : options_(options) {
    // A NaN or over-large tolerance would accept real overlaps; a negative one would flag
    // exactly touching parts through rounding noise of the intersection.
    double& tol = options_.overlap_tolerance;
    if (!(tol <= ValidationOptions::kMaxOverlapTolerance))
        tol = ValidationOptions::kMaxOverlapTolerance;
    if (tol < 0.0) tol = 0.0;
    if (!std::isfinite(options_.gap_tolerance) || options_.gap_tolerance < 0.0) {
        options_.gap_tolerance = 0.0;
    }
}

ValidationResult SolutionValidator::validate(const records::NestingSolution& solution,
                                             const records::NestingProblem& problem) const {
    ValidationResult result;
    for (std::size_t s = 0; s < solution.sheets.size(); ++s) {
        const records::SheetResult& sheet = solution.sheets[s];
        const auto index = static_cast<std::uint32_t>(s);
        if (options_.overlaps) check_overlaps(result, sheet, index, problem);
        if (options_.part_gaps && problem.settings.part_spacing > 0.0) {
            check_part_gaps(result, sheet, index, problem);
        }
        if (options_.edge_gaps && problem.settings.edge_spacing > 0.0) {
            check_edge_gap(result, sheet, index, problem);
        }
        if (options_.boundary) check_boundary(result, sheet, index, problem);
    }
    if (options_.ids) check_ids(result, solution, problem);
    if (options_.rotations) check_rotations(result, solution, problem);
    if (options_.counts) check_counts(result, solution, problem);
    result.valid = result.error_count() == 0;
    return result;
}

void SolutionValidator::check_boundary(ValidationResult& result, const records::SheetResult& sheet,
                                       std::uint32_t sheet_index,
                                       const records::NestingProblem& problem) const {
    const records::SheetDefinition* stock = stock_sheet_of(sheet, problem);
    if (stock == nullptr) return;
    const BBox sheet_box = stock->boundary.bbox();
    for (std::size_t k = 0; k < sheet.placements.size(); ++k) {
        const records::Placement& p = sheet.placements[k];
        if (p.part_id >= problem.parts.size()) continue;
        ValidationIssue issue;
        issue.type = ValidationIssueType::OutOfBounds;
        issue.severity = ValidationSeverity::Error;
        issue.sheet_index = sheet_index;
        issue.placement_a = static_cast<std::uint32_t>(k);
        if (!placement_is_finite(p)) {
            // Every box comparison with NaN is false, so such a placement would pass unseen.
            issue.message = bounded_format<256>(
                "Sheet %u: part [%zu] (id=%u) has a non-finite position or rotation", sheet_index,
                k, p.part_id);
            result.issues.push_back(std::move(issue));
            continue;
        }
        const BBox box =
            problem.parts[p.part_id].shape.rotated(p.rotation).translated(p.position).bbox();
        if (box.is_empty()) continue;
        const bool outside = box.min_x < sheet_box.min_x - kBoundarySlack ||
                             box.min_y < sheet_box.min_y - kBoundarySlack ||
                             box.max_x > sheet_box.max_x + kBoundarySlack ||
                             box.max_y > sheet_box.max_y + kBoundarySlack;
        if (!outside) continue;
        issue.message = bounded_format<256>(
            "Sheet %u: part [%zu] (id=%u) extends beyond sheet boundary (part bbox "
            "[%.1f,%.1f]-[%.1f,%.1f], sheet [%.1f,%.1f]-[%.1f,%.1f])",
            sheet_index, k, p.part_id, box.min_x, box.min_y, box.max_x, box.max_y, sheet_box.min_x,
            sheet_box.min_y, sheet_box.max_x, sheet_box.max_y);
        result.issues.push_back(std::move(issue));
    }
}

void SolutionValidator::check_edge_gap(ValidationResult& result, const records::SheetResult& sheet,
                                       std::uint32_t sheet_index,
                                       const records::NestingProblem& problem) const {
    const records::SheetDefinition* stock = stock_sheet_of(sheet, problem);
    if (stock == nullptr) return;
    const std::vector<Vec2>& ring = stock->boundary.outer;
    const double spacing = problem.settings.edge_spacing;
    const std::size_t n = ring.size();
    for (std::size_t k = 0; k < sheet.placements.size(); ++k) {
        const records::Placement& p = sheet.placements[k];
        if (p.part_id >= problem.parts.size() || !placement_is_finite(p)) continue;
        const Polygon placed =
            problem.parts[p.part_id].shape.rotated(p.rotation).translated(p.position);
        double gap = DBL_MAX;
        if (n > 0) {
            for (const Vec2& v : placed.outer) {
                for (std::size_t e = 0; e < n; ++e) {
                    gap = std::min(gap, point_segment_distance(v, ring[e], ring[(e + 1) % n]));
                }
            }
        }
        if (!(gap < spacing - options_.gap_tolerance)) continue;
        ValidationIssue issue;
        issue.type = ValidationIssueType::EdgeGap;
        issue.severity =
            gap < 0.8 * spacing ? ValidationSeverity::Error : ValidationSeverity::Warning;
        issue.message =
            bounded_format<256>("Sheet %u: part [%zu] (id=%u) edge gap=%.2f mm < required %.1f mm",
                                sheet_index, k, p.part_id, gap, spacing);
        issue.sheet_index = sheet_index;
        issue.placement_a = static_cast<std::uint32_t>(k);
        issue.value = gap;
        issue.limit = spacing;
        result.issues.push_back(std::move(issue));
    }
}

void SolutionValidator::check_overlaps(ValidationResult& result, const records::SheetResult& sheet,
                                       std::uint32_t sheet_index,
                                       const records::NestingProblem& problem) const {
    if (sheet.placements.size() < 2) return;
    const std::vector<PlacedOutline> outlines = placed_outlines(sheet, problem);
    for (const auto& [i, j] : neighbour_pairs(outlines, 0.0)) {
        const std::uint32_t id_i = sheet.placements[i].part_id;
        const std::uint32_t id_j = sheet.placements[j].part_id;
        ValidationIssue issue;
        issue.type = ValidationIssueType::Overlap;
        issue.sheet_index = sheet_index;
        issue.placement_a = static_cast<std::uint32_t>(i);
        issue.placement_b = static_cast<std::uint32_t>(j);
        // Full shapes, holes included: a part inside another part's hole does not overlap it.
        // Measured on a grid local to the pair, so that parts touching along a long edge far
        // from the origin are not reported for the rounding of their absolute coordinates.
        // Their common area lies inside both boxes: a detailed outline is cut to that window
        // (1 mm wider, so that edges the two share are not touched) before it is measured.
        const BBox& bi = outlines[i].box;
        const BBox& bj = outlines[j].box;
        const BBox window = BBox{std::max(bi.min_x, bj.min_x), std::max(bi.min_y, bj.min_y),
                                 std::min(bi.max_x, bj.max_x), std::min(bi.max_y, bj.max_y)}
                                .expanded(1.0, 1.0);
        const auto common = polybool::common_area(shape_in_window(outlines[i].shape, window),
                                                  shape_in_window(outlines[j].shape, window));
        if (common.is_ok()) {
            const double area = common.value();
            if (!(area > options_.overlap_tolerance)) continue;
            issue.severity = ValidationSeverity::Error;
            issue.message = bounded_format<256>(
                "Sheet %u: parts [%zu] (id=%u) and [%zu] (id=%u) overlap by %.1f mm2", sheet_index,
                i, id_i, j, id_j, area);
            issue.value = area;
        } else {
            const auto& a = outlines[i].shape.outer;
            const auto& b = outlines[j].shape.outer;
            if (a.empty() || b.empty()) continue;
            if (!rings_overlap(a.data(), a.size(), b.data(), b.size())) continue;
            issue.severity = ValidationSeverity::Warning;
            issue.message = bounded_format<256>(
                "Sheet %u: parts [%zu] (id=%u) and [%zu] (id=%u) overlap (SAT detected, area "
                "unknown)",
                sheet_index, i, id_i, j, id_j);
            issue.value = -1.0;
        }
        result.issues.push_back(std::move(issue));
    }
}

void SolutionValidator::check_part_gaps(ValidationResult& result, const records::SheetResult& sheet,
                                        std::uint32_t sheet_index,
                                        const records::NestingProblem& problem) const {
    if (sheet.placements.size() < 2) return;
    const double spacing = problem.settings.part_spacing;
    const std::vector<PlacedOutline> outlines = placed_outlines(sheet, problem);
    for (const auto& [i, j] : neighbour_pairs(outlines, spacing)) {
        const PlacedOutline& a = outlines[i];
        const PlacedOutline& b = outlines[j];
        // Exact below the spacing, which is all the check needs.
        double clearance = std::min(vertex_edge_clearance(a.shape, a.box, b.shape, b.box, spacing),
                                    vertex_edge_clearance(b.shape, b.box, a.shape, a.box, spacing));
        if (!(clearance < spacing - options_.gap_tolerance)) continue;
        if (clearance > 0.0 && rings_meet(a.shape, a.box, b.shape, b.box)) clearance = 0.0;
        ValidationIssue issue;
        issue.type = ValidationIssueType::PartGap;
        issue.severity =
            clearance < 0.8 * spacing ? ValidationSeverity::Error : ValidationSeverity::Warning;
        issue.message = bounded_format<256>(
            "Sheet %u: parts [%zu] (id=%u) and [%zu] (id=%u) gap=%.2f mm < required %.1f mm",
            sheet_index, i, sheet.placements[i].part_id, j, sheet.placements[j].part_id, clearance,
            spacing);
        issue.sheet_index = sheet_index;
        issue.placement_a = static_cast<std::uint32_t>(i);
        issue.placement_b = static_cast<std::uint32_t>(j);
        issue.value = clearance;
        issue.limit = spacing;
        result.issues.push_back(std::move(issue));
    }
}

void SolutionValidator::check_ids(ValidationResult& result,
                                  const records::NestingSolution& solution,
                                  const records::NestingProblem& problem) const {
    std::set<std::pair<std::uint32_t, std::uint32_t>> seen;
    for (std::size_t s = 0; s < solution.sheets.size(); ++s) {
        const auto sheet_index = static_cast<std::uint32_t>(s);
        const auto& placements = solution.sheets[s].placements;
        for (std::size_t k = 0; k < placements.size(); ++k) {
            const records::Placement& p = placements[k];
            ValidationIssue issue;
            issue.severity = ValidationSeverity::Error;
            issue.sheet_index = sheet_index;
            issue.placement_a = static_cast<std::uint32_t>(k);
            if (p.part_id >= problem.parts.size()) {
                issue.type = ValidationIssueType::InvalidPartId;
                // With no parts at all "max" has no meaningful value; print -1 rather than a
                // wrapped size.
                issue.message = bounded_format<128>(
                    "Sheet %u: placement [%u] has invalid part_id=%u (max=%lld)", sheet_index,
                    static_cast<std::uint32_t>(k), p.part_id,
                    static_cast<long long>(problem.parts.size()) - 1);
                result.issues.push_back(std::move(issue));
                continue;
            }
            if (seen.insert({p.part_id, p.instance}).second) continue;
            issue.type = ValidationIssueType::DuplicateInstance;
            issue.message =
                bounded_format<128>("Sheet %u: part_id=%u instance=%u placed more than once",
                                    sheet_index, p.part_id, p.instance);
            result.issues.push_back(std::move(issue));
        }
    }
}

void SolutionValidator::check_rotations(ValidationResult& result,
                                        const records::NestingSolution& solution,
                                        const records::NestingProblem& problem) const {
    const std::vector<double>& listed = problem.settings.rotations;
    for (std::size_t s = 0; s < solution.sheets.size(); ++s) {
        const auto sheet_index = static_cast<std::uint32_t>(s);
        const auto& placements = solution.sheets[s].placements;
        for (std::size_t k = 0; k < placements.size(); ++k) {
            const records::Placement& p = placements[k];
            const double r = normalize_angle(p.rotation);
            // A part that may not turn (per part or for the whole problem) must stay at angle 0.
            const bool fixed =
                !problem.settings.allow_rotation ||
                (p.part_id < problem.parts.size() && !problem.parts[p.part_id].allow_rotation);
            const char* format = nullptr;
            if (fixed) {
                if (!rotation_matches(r, 0.0)) {
                    format =
                        "Sheet %u: placement [%u] (part_id=%u) rotation=%.4f rad but the "
                        "part may not be rotated";
                }
            } else if (p.part_id < problem.parts.size() &&
                       grain_of(problem.parts[p.part_id]) >= 0.0) {
                // The grain wins over the angle list: the grain direction and its opposite are
                // always allowed (the rotation plan falls back to them when no listed angle keeps
                // to the grain), a listed angle only when it keeps to the grain.
                const records::PartDefinition& part = problem.parts[p.part_id];
                const double grain = grain_of(part);
                const bool on_grain = rotation_matches(r, normalize_angle(grain)) ||
                                      rotation_matches(r, normalize_angle(grain + kPi));
                const bool in_list =
                    listed.empty() || std::any_of(listed.begin(), listed.end(),
                                                  [&](double a) { return rotation_matches(r, a); });
                const bool listed_ok = in_list && grain_deviation_of(r, grain) <=
                                                      std::max(part.grain_tolerance, 0.0) + 1e-9;
                if (!on_grain && !listed_ok) {
                    format =
                        "Sheet %u: placement [%u] (part_id=%u) rotation=%.4f rad does not keep "
                        "to the part's grain";
                }
            } else if (!listed.empty()) {
                const bool allowed = std::any_of(listed.begin(), listed.end(),
                                                 [&](double a) { return rotation_matches(r, a); });
                if (!allowed) {
                    format =
                        "Sheet %u: placement [%u] (part_id=%u) rotation=%.4f rad not in "
                        "allowed set";
                }
            }
            if (format == nullptr) continue;
            ValidationIssue issue;
            issue.type = ValidationIssueType::InvalidRotation;
            issue.severity = ValidationSeverity::Warning;
            issue.message = bounded_format<256>(format, sheet_index, static_cast<std::uint32_t>(k),
                                                p.part_id, p.rotation);
            issue.sheet_index = sheet_index;
            issue.placement_a = static_cast<std::uint32_t>(k);
            issue.value = p.rotation;
            result.issues.push_back(std::move(issue));
        }
    }
}

void SolutionValidator::check_counts(ValidationResult& result,
                                     const records::NestingSolution& solution,
                                     const records::NestingProblem& problem) const {
    std::map<std::uint32_t, std::uint64_t> placed;
    std::map<std::uint32_t, std::uint64_t> unplaced;
    for (const records::SheetResult& sheet : solution.sheets) {
        for (const records::Placement& p : sheet.placements) ++placed[p.part_id];
    }
    for (std::uint32_t part : solution.unplaced) ++unplaced[part];
    for (std::size_t p = 0; p < problem.parts.size(); ++p) {
        const auto key = static_cast<std::uint32_t>(p);
        const auto found_placed = placed.find(key);
        const auto found_unplaced = unplaced.find(key);
        const std::uint64_t n_placed = found_placed == placed.end() ? 0 : found_placed->second;
        const std::uint64_t n_unplaced =
            found_unplaced == unplaced.end() ? 0 : found_unplaced->second;
        const std::uint64_t sum = n_placed + n_unplaced;
        const records::PartDefinition& part = problem.parts[p];
        if (sum == part.quantity) continue;
        ValidationIssue issue;
        issue.type = ValidationIssueType::CountMismatch;
        issue.severity = ValidationSeverity::Warning;
        issue.message = bounded_format<256>("Part id=%u: placed=%" PRIu64 " + unplaced=%" PRIu64
                                            " = %" PRIu64 ", requested=%u",
                                            part.id, n_placed, n_unplaced, sum, part.quantity);
        issue.value = static_cast<double>(sum);
        issue.limit = static_cast<double>(part.quantity);
        result.issues.push_back(std::move(issue));
    }
}

}  // namespace tarsk::nestengine

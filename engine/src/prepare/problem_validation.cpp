#include "prepare/problem_validation.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <utility>

#include "prepare/rotation_candidates.hpp"
#include "tarsk/kernel.hpp"
#include "tarsk/nestengine/solution_validation.hpp"

namespace tarsk::nestengine {
namespace {

constexpr double kFitSlack = 1e-6;  // mm a part box may exceed the usable sheet box
constexpr std::size_t kFitCheckBudget = 20'000'000;  // vertex turns per part

// printf's "%f" of a double (fixed point, six decimals), sized for any magnitude.
std::string printf_fixed(double v) {
    const int n = std::snprintf(nullptr, 0, "%f", v);
    if (n <= 0) return {};
    std::string out(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(out.data(), out.size(), "%f", v);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// A setting that is NaN or infinite passes every comparison of the basic checks unseen, and
// the placers then produce nonsense or nothing at all.
void check_finite_setting(std::vector<std::string>& messages, const char* name, double value) {
    if (!std::isfinite(value)) messages.push_back(std::string(name) + " must be a finite number");
}

// Room a sheet offers a part's bounding box once the edge spacing is taken off on every side;
// nothing when the sheet itself is unusable (its defects are reported on their own).
struct UsableBox {
    double width = 0.0;
    double height = 0.0;
};

bool sheet_usable_box(const records::SheetDefinition& sheet, double edge_spacing, UsableBox& box) {
    if (sheet.boundary.outer.empty() || !is_finite(sheet.boundary)) return false;
    if (!(sheet.boundary.area() >= 1e-9)) return false;
    const BBox b = sheet.boundary.bbox();
    const double e = std::isfinite(edge_spacing) && edge_spacing > 0.0 ? edge_spacing : 0.0;
    box.width = b.width() - 2.0 * e;
    box.height = b.height() - 2.0 * e;
    return box.width > 0.0 && box.height > 0.0;
}

// True when some angle the part may take lets its box fit into some usable sheet box.
bool part_fits_somewhere(const records::ProblemSettings& settings,
                         const records::PartDefinition& part,
                         const std::vector<UsableBox>& sheets) {
    std::vector<double> angles;
    if (part_is_fixed(settings, part)) {
        angles = {0.0};
    } else if (part_has_grain(part)) {
        angles =
            grain_filtered_rotations(settings, part.shape, part.grain_angle, part.grain_tolerance);
    } else {
        angles = part_rotation_candidates(settings, part.shape);
    }
    // A turned outline has the same box as its turned convex hull, which is usually far smaller.
    // Should even the hull be too big to turn by every angle, the check gives the benefit of the
    // doubt rather than refuse a problem that might be solvable.
    const Polygon ring(part.shape.outer);
    const Result<Polygon> hull = ring.convex_hull();
    const Polygon& outer = hull.is_ok() ? hull.value() : ring;
    if (outer.outer.size() * angles.size() > kFitCheckBudget) return true;
    for (double angle : angles) {
        const BBox b = (std::fabs(angle) < 1e-9 ? outer : outer.rotated(angle)).bbox();
        for (const UsableBox& s : sheets) {
            if (b.width() <= s.width + kFitSlack && b.height() <= s.height + kFitSlack) return true;
        }
    }
    return false;
}

// True when two edges of `ring` that share no vertex cross properly. Edges are swept in order of
// their left end, so a 20,000-vertex outline is checked in a few milliseconds, not the seconds
// an all-pairs test would take.
bool ring_crosses_itself(const std::vector<Vec2>& ring) {
    const std::size_t n = ring.size();
    if (n < 4) return false;
    std::vector<std::size_t> order(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = i;
    auto min_x = [&](std::size_t e) { return std::min(ring[e].x, ring[(e + 1) % n].x); };
    auto max_x = [&](std::size_t e) { return std::max(ring[e].x, ring[(e + 1) % n].x); };
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return min_x(a) < min_x(b); });
    for (std::size_t oi = 0; oi < n; ++oi) {
        const std::size_t i = order[oi];
        const Vec2 a = ring[i];
        const Vec2 b = ring[(i + 1) % n];
        const double reach = max_x(i);
        const double lo_y = std::min(a.y, b.y);
        const double hi_y = std::max(a.y, b.y);
        for (std::size_t oj = oi + 1; oj < n && min_x(order[oj]) <= reach; ++oj) {
            const std::size_t j = order[oj];
            // Neighbouring edges share a vertex and always "touch".
            if (j == (i + 1) % n || i == (j + 1) % n) continue;
            const Vec2 c = ring[j];
            const Vec2 d = ring[(j + 1) % n];
            if (std::max(c.y, d.y) < lo_y || std::min(c.y, d.y) > hi_y) continue;
            if (segments_cross_exactly(a, b, c, d)) return true;
        }
    }
    return false;
}

void check_part_outlines(const records::NestingProblem& problem,
                         std::vector<std::string>& messages) {
    for (std::size_t i = 0; i < problem.parts.size(); ++i) {
        const Polygon& shape = problem.parts[i].shape;
        const std::string prefix = "Part " + std::to_string(i);
        if (part_has_grain(problem.parts[i]) && !std::isfinite(problem.parts[i].grain_tolerance)) {
            messages.push_back(prefix + " has non-finite grain_tolerance");
        }
        if (shape.outer.empty() || !is_finite(shape)) continue;  // reported already
        if (shape.outer.size() < 3) {
            messages.push_back(prefix + " has fewer than 3 vertices");
            continue;
        }
        const BBox box = shape.bbox();
        if (box.width() < kMinPartExtent || box.height() < kMinPartExtent) {
            messages.push_back(prefix + " is too small to nest (under 0.001 mm across)");
            continue;
        }
        bool crossed = ring_crosses_itself(shape.outer);
        for (const std::vector<Vec2>& hole : shape.holes)
            crossed = crossed || ring_crosses_itself(hole);
        if (crossed) messages.push_back(prefix + " outline crosses itself");
    }
}

void check_locked_placements(const records::NestingProblem& problem,
                             std::vector<std::string>& messages) {
    if (problem.preplaced.empty()) return;
    std::vector<std::uint64_t> counts(problem.parts.size(), 0);
    for (std::size_t k = 0; k < problem.preplaced.size(); ++k) {
        const records::Placement& p = problem.preplaced[k];
        const std::string prefix = "Locked placement " + std::to_string(k);
        if (p.part_id >= problem.parts.size()) {
            messages.push_back(prefix + " names unknown part " + std::to_string(p.part_id));
            continue;
        }
        ++counts[p.part_id];
        if (!is_finite(p.position) || !std::isfinite(p.rotation)) {
            messages.push_back(prefix + " has a non-finite position or rotation");
        }
    }
    // Each copy of a part is one piece to cut: two locked placements cannot both be its copy k.
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::size_t> copies;
    for (std::size_t k = 0; k < problem.preplaced.size(); ++k) {
        const records::Placement& p = problem.preplaced[k];
        if (p.part_id >= problem.parts.size()) continue;
        const auto [at, fresh] = copies.emplace(std::make_pair(p.part_id, p.instance), k);
        if (!fresh) {
            messages.push_back("Locked placements " + std::to_string(at->second) + " and " +
                               std::to_string(k) + " are both copy " + std::to_string(p.instance) +
                               " of part " + std::to_string(p.part_id));
        }
    }
    for (std::size_t i = 0; i < counts.size(); ++i) {
        if (counts[i] > problem.parts[i].quantity) {
            messages.push_back("Part " + std::to_string(i) + " has " + std::to_string(counts[i]) +
                               " locked copies but a quantity of " +
                               std::to_string(problem.parts[i].quantity));
        }
    }
    for (const LockConflict& c : locked_placement_conflicts(problem)) {
        if (c.off_sheet) {
            messages.push_back("Locked placement " + std::to_string(c.a) +
                               " is not inside the first sheet");
        } else {
            messages.push_back("Locked placements " + std::to_string(c.a) + " and " +
                               std::to_string(c.b) + " overlap");
        }
    }
}

}  // namespace

std::vector<std::string> check_solve_input(const records::NestingProblem& problem,
                                           double time_limit) {
    std::vector<std::string> messages;
    if (problem.parts.empty() || problem.sheets.empty()) return messages;
    if (!std::isfinite(time_limit) || time_limit < 0.0) {
        messages.emplace_back("time_limit must be a finite number of seconds, 0 or more");
    }
    // Every mode turns rings the right way before it starts, so winding is no defect here.
    records::NestingProblem normalized = problem;
    normalized.normalize_parts();
    std::vector<std::string> found = validate_problem(normalized);
    // A part too big for every sheet is no reason to refuse the whole job: the modes place the
    // rest and list it as unplaced (the pipeline, which cannot, runs the full check itself).
    std::erase_if(found,
                  [](const std::string& m) { return m.ends_with(" does not fit on any sheet"); });
    messages.insert(messages.end(), std::make_move_iterator(found.begin()),
                    std::make_move_iterator(found.end()));
    check_part_outlines(normalized, messages);
    check_locked_placements(normalized, messages);
    return messages;
}

double effective_time_limit(double time_limit) { return time_limit == 0.0 ? 1.0 : time_limit; }

std::string invalid_problem_text(const std::vector<std::string>& messages) {
    std::string text = "Invalid problem: ";
    for (const std::string& m : messages) text += m + "; ";
    return text;
}

std::uint64_t total_quantity(const records::NestingProblem& problem) {
    std::uint64_t total = 0;
    for (const records::PartDefinition& part : problem.parts) total += part.quantity;
    return total;
}

std::vector<std::string> validate_problem(const records::NestingProblem& problem) {
    std::vector<std::string> messages;
    const records::ProblemSettings& settings = problem.settings;
    if (problem.parts.empty()) messages.emplace_back("No parts defined");
    if (problem.sheets.empty()) messages.emplace_back("No sheets defined");

    for (std::size_t i = 0; i < problem.parts.size(); ++i) {
        const records::PartDefinition& part = problem.parts[i];
        const std::string prefix = "Part " + std::to_string(i);
        if (part.shape.outer.empty()) {
            messages.push_back(prefix + " has empty shape");
        } else if (part.shape.area() < 1e-9) {
            messages.push_back(prefix + " has zero or degenerate area");
        }
        if (part.quantity == 0) messages.push_back(prefix + " has zero quantity");
        const PolygonValidity validity = part.shape.validate();
        if (!validity.outer_ccw)
            messages.push_back(prefix + " has incorrect winding (should be CCW)");
        if (!validity.holes_cw && !part.shape.holes.empty()) {
            messages.push_back(prefix + " has holes with incorrect winding (should be CW)");
        }
        // A NaN grain fails the first comparison and counts as "no grain" everywhere.
        if (part.grain_angle >= 0.0 && !std::isfinite(part.grain_angle)) {
            messages.push_back(prefix + " has non-finite grain_angle");
        }
        if (part.grain_tolerance <= 0.0 && part.grain_angle >= 0.0) {
            messages.push_back(prefix + " has non-positive grain_tolerance");
        }
        if (!is_finite(part.shape)) messages.push_back(prefix + " has non-finite coordinates");
    }
    const std::uint64_t instances = total_quantity(problem);
    if (instances > kMaxTotalInstances) {
        messages.push_back("Total quantity " + std::to_string(instances) +
                           " exceeds the limit of " + std::to_string(kMaxTotalInstances) +
                           " part instances");
    }

    if (settings.part_spacing < 0.0) messages.emplace_back("part_spacing must be non-negative");
    if (settings.edge_spacing < 0.0) messages.emplace_back("edge_spacing must be non-negative");
    if (settings.kerf_width < 0.0) messages.emplace_back("kerf_width must be non-negative");
    if (settings.lead_clearance < 0.0) messages.emplace_back("lead_clearance must be non-negative");
    if (settings.allow_rotation && settings.rotations.empty() && settings.rotation_steps <= 0) {
        messages.emplace_back("rotation_steps must be > 0 when allow_rotation is true");
    }
    check_finite_setting(messages, "part_spacing", settings.part_spacing);
    check_finite_setting(messages, "edge_spacing", settings.edge_spacing);
    check_finite_setting(messages, "kerf_width", settings.kerf_width);
    check_finite_setting(messages, "lead_clearance", settings.lead_clearance);
    if (settings.allow_rotation && !settings.rotations.empty() &&
        !std::all_of(settings.rotations.begin(), settings.rotations.end(),
                     [](double a) { return std::isfinite(a); })) {
        messages.emplace_back("rotations must hold finite angles");
    }
    if (settings.allow_rotation && settings.rotations.empty() &&
        settings.rotation_steps > kMaxRotationSteps) {
        messages.push_back("rotation_steps must be at most " + std::to_string(kMaxRotationSteps));
    }

    for (std::size_t i = 0; i < problem.sheets.size(); ++i) {
        const records::SheetDefinition& sheet = problem.sheets[i];
        const std::string prefix = "Sheet " + std::to_string(i);
        if (sheet.boundary.outer.empty()) {
            messages.push_back(prefix + " has empty boundary");
        } else if (sheet.boundary.area() < 1e-9) {
            messages.push_back(prefix + " has zero or degenerate area");
        } else if (settings.edge_spacing > 0.0) {
            const BBox box = sheet.boundary.bbox();
            const double m = std::min(box.height(), box.width());
            if (2.0 * settings.edge_spacing >= m) {
                messages.push_back(prefix + ": edge_spacing (" +
                                   printf_fixed(settings.edge_spacing) +
                                   ") too large for sheet (min dimension " + printf_fixed(m) + ")");
            }
        }
        if (sheet.quantity == 0) messages.push_back(prefix + " has zero quantity");
        if (!sheet.boundary.validate().outer_ccw) {
            messages.push_back(prefix + " boundary has incorrect winding (should be CCW)");
        }
        if (sheet.quantity < 0) messages.push_back(prefix + " has negative quantity");
        if (!is_finite(sheet.boundary)) messages.push_back(prefix + " has non-finite coordinates");
    }

    // A part no sheet can hold would only ever end up unplaced; say so up front. Sheets that
    // are unusable themselves were reported above and are left out here.
    std::vector<UsableBox> boxes;
    for (const records::SheetDefinition& sheet : problem.sheets) {
        UsableBox box;
        if (sheet.quantity > 0 && sheet_usable_box(sheet, settings.edge_spacing, box)) {
            boxes.push_back(box);
        }
    }
    if (!boxes.empty()) {
        for (std::size_t i = 0; i < problem.parts.size(); ++i) {
            const records::PartDefinition& part = problem.parts[i];
            if (part.quantity == 0 || part.shape.outer.empty() || !is_finite(part.shape) ||
                !(part.shape.area() >= 1e-9)) {
                continue;
            }
            if (!part_fits_somewhere(settings, part, boxes)) {
                messages.push_back("Part " + std::to_string(i) + " does not fit on any sheet");
            }
        }
    }
    return messages;
}

}  // namespace tarsk::nestengine

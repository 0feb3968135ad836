#include "prepare/rotation_candidates.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>

#include "tarsk/kernel.hpp"
#include "tarsk/records/angles.hpp"

namespace tarsk::nestengine {
namespace {

constexpr double kSameAngle = 1e-9;      // two list entries name the same angle
constexpr double kAlignedMerge = 0.001;  // edge-aligned angles closer than this are one
constexpr double kMinEdge = 1e-9;

// Distance of two angles on the circle, in [0, pi].
double circular_distance(double a, double b) {
    const double d = std::fabs(wrap_angle(a - b));
    return d;
}

// How far an angle lies from the grain axis, either way round.
double grain_deviation(double angle, double grain) {
    const double d1 = std::fabs(wrap_angle(angle - grain));
    const double d2 = std::fabs(wrap_angle(angle - grain - std::numbers::pi));
    return std::min(d1, d2);
}

// Keeps the first of every group of entries that name the same angle.
std::vector<double> drop_duplicates(const std::vector<double>& angles) {
    std::vector<double> out;
    out.reserve(angles.size());
    for (double a : angles) {
        const bool seen = std::any_of(
            out.begin(), out.end(), [&](double b) { return circular_distance(a, b) < kSameAngle; });
        if (!seen) out.push_back(a);
    }
    return out;
}

struct EdgeRecord {
    double length = 0.0;
    double direction = 0.0;
};

EdgeRecord edge_record(const std::vector<Vec2>& ring, std::size_t i) {
    const Vec2 a = ring[i];
    const Vec2 b = ring[(i + 1) % ring.size()];
    const Vec2 d = b - a;
    return {d.length(), std::atan2(d.y, d.x)};
}

// Turns every recorded edge onto every target (and the opposite way when `both`), sorted and
// merged on the circle. Sorted ascending, an angle's nearest taken neighbour is either the last
// one taken or, across 2 pi, the first one, so the merge is linear after the sort.
std::vector<double> aligned_angles(const std::vector<EdgeRecord>& edges, bool both,
                                   const std::vector<double>& targets_deg) {
    std::vector<double> targets;
    for (double t : targets_deg) {
        if (std::isfinite(t)) targets.push_back(t);
    }
    if (targets.empty()) targets.push_back(0.0);
    std::vector<double> collected;
    collected.reserve(edges.size() * targets.size() * (both ? 2 : 1));
    for (const EdgeRecord& e : edges) {
        for (double t : targets) {
            const double r = normalize_angle(t * std::numbers::pi / 180.0 - e.direction);
            if (!std::isfinite(r)) continue;
            collected.push_back(r);
            if (both) collected.push_back(normalize_angle(r + std::numbers::pi));
        }
    }
    std::sort(collected.begin(), collected.end());
    std::vector<double> out;
    for (double a : collected) {
        if (!out.empty()) {
            if (circular_distance(a, out.back()) < kAlignedMerge) continue;
            if (circular_distance(a, out.front()) < kAlignedMerge) continue;
        }
        out.push_back(a);
    }
    if (out.empty()) out.push_back(0.0);
    return out;
}

// The angles a restricted part may take, or nothing for an unrestricted part, with the slack a
// stand-in angle from the thinned list may have.
struct Requirement {
    bool restricted = false;
    bool has_grain = false;
    double grain = 0.0;
    double tolerance = 0.0;
    std::vector<double> angles;
};

Requirement requirement_of(const records::ProblemSettings& settings,
                           const records::PartDefinition& part) {
    Requirement req;
    if (part_is_fixed(settings, part)) {
        req.restricted = true;
        req.angles = {0.0};
        return req;
    }
    if (!part_has_grain(part)) return req;
    req.restricted = true;
    req.has_grain = true;
    req.grain = part.grain_angle;
    req.tolerance = std::isfinite(part.grain_tolerance) ? std::max(part.grain_tolerance, 0.0) : 0.0;
    req.angles =
        grain_filtered_rotations(settings, part.shape, part.grain_angle, part.grain_tolerance);
    return req;
}

// Index into `angles` that serves `wanted` for this requirement, or -1. An exact match always
// serves; for a grain part the nearest listed angle also serves when it keeps to the grain at
// least as well as `wanted` itself or within the tolerance.
std::int64_t serving_index(const std::vector<double>& angles, double wanted,
                           const Requirement& req) {
    std::int64_t best = -1;
    double best_distance = DBL_MAX;
    for (std::size_t l = 0; l < angles.size(); ++l) {
        const double d = circular_distance(angles[l], wanted);
        if (d < best_distance) {
            best_distance = d;
            best = static_cast<std::int64_t>(l);
        }
    }
    if (best < 0) return -1;
    if (best_distance < kSameAngle) return best;
    if (req.has_grain) {
        const double slack = std::max(req.tolerance, grain_deviation(wanted, req.grain));
        if (grain_deviation(angles[static_cast<std::size_t>(best)], req.grain) <= slack + 1e-12) {
            return best;
        }
    }
    return -1;
}

// Angles the thinned list lacks, de-duplicated, in part order.
std::vector<double> missing_angles(const std::vector<double>& thinned,
                                   const std::vector<Requirement>& reqs) {
    std::vector<double> missing;
    for (const Requirement& req : reqs) {
        for (double a : req.angles) {
            if (serving_index(thinned, a, req) >= 0) continue;
            const bool listed = std::any_of(missing.begin(), missing.end(), [&](double m) {
                return circular_distance(a, m) < kSameAngle;
            });
            if (!listed) missing.push_back(a);
        }
    }
    return missing;
}

}  // namespace

std::vector<double> usable_rotation_angles(const records::ProblemSettings& settings) {
    std::vector<double> angles = settings.rotation_angles();
    angles.erase(
        std::remove_if(angles.begin(), angles.end(), [](double a) { return !std::isfinite(a); }),
        angles.end());
    if (angles.empty()) angles.push_back(0.0);
    return angles;
}

std::vector<double> edge_lengths(const Polygon& outline) {
    const std::vector<Vec2>& ring = outline.outer;
    std::vector<double> out;
    out.reserve(ring.size());
    for (std::size_t i = 0; i < ring.size(); ++i) out.push_back(edge_record(ring, i).length);
    return out;
}

std::vector<std::uint64_t> long_edge_indices(const Polygon& outline, double ratio) {
    const std::vector<double> lengths = edge_lengths(outline);
    std::vector<std::uint64_t> out;
    if (lengths.empty()) return out;
    const double longest = *std::max_element(lengths.begin(), lengths.end());
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        if (lengths[i] >= ratio * longest) out.push_back(i);
    }
    return out;
}

std::vector<double> edge_aligned_rotations(const Polygon& outline, std::int32_t count, bool both,
                                           const std::vector<double>& targets_deg) {
    const std::vector<Vec2>& ring = outline.outer;
    if (ring.size() < 3) return {0.0};
    std::vector<EdgeRecord> edges;
    for (std::size_t i = 0; i < ring.size(); ++i) {
        const EdgeRecord e = edge_record(ring, i);
        if (e.length > kMinEdge) edges.push_back(e);
    }
    if (edges.empty()) return {0.0};
    // Stable, so that equal lengths keep ring order and the result is reproducible.
    std::stable_sort(edges.begin(), edges.end(),
                     [](const EdgeRecord& a, const EdgeRecord& b) { return a.length > b.length; });
    const std::size_t keep =
        count > 0 ? std::min<std::size_t>(static_cast<std::size_t>(count), edges.size()) : 0;
    edges.resize(keep);
    return aligned_angles(edges, both, targets_deg);
}

std::vector<double> long_edge_aligned_rotations(const Polygon& outline, double ratio, bool both,
                                                const std::vector<double>& targets_deg) {
    const std::vector<Vec2>& ring = outline.outer;
    if (ring.size() < 3) return {0.0};
    std::vector<std::uint64_t> indices = long_edge_indices(outline, ratio);
    if (indices.empty()) {
        for (std::size_t i = 0; i < ring.size(); ++i) indices.push_back(i);
    }
    std::vector<EdgeRecord> edges;
    for (std::uint64_t i : indices) {
        const EdgeRecord e = edge_record(ring, static_cast<std::size_t>(i));
        if (e.length > kMinEdge) edges.push_back(e);
    }
    if (edges.empty()) return {0.0};
    return aligned_angles(edges, both, targets_deg);
}

std::vector<double> part_rotation_candidates(const records::ProblemSettings& settings,
                                             const Polygon& outline) {
    const int symmetry = outline.symmetry_order();
    if (symmetry >= 6) return {0.0};
    if (settings.rotation_mode == 1) {
        if (settings.long_edge_mode) {
            return long_edge_aligned_rotations(outline, settings.long_edge_ratio,
                                               settings.both_directions,
                                               settings.target_angles_deg);
        }
        return edge_aligned_rotations(outline, settings.edge_count, settings.both_directions,
                                      settings.target_angles_deg);
    }
    const std::vector<double> angles = usable_rotation_angles(settings);
    if (!settings.symmetry_reduction || symmetry <= 1) return drop_duplicates(angles);
    const double sector = kTwoPi / static_cast<double>(symmetry) - 1e-9;
    std::vector<double> out;
    for (double a : angles) {
        const double n = normalize_angle(a);
        if (n < sector) out.push_back(n);
    }
    if (out.empty()) out.push_back(0.0);
    return drop_duplicates(out);
}

std::vector<double> grain_filtered_rotations(const records::ProblemSettings& settings,
                                             const Polygon& outline, double grain,
                                             double tolerance) {
    std::vector<double> candidates = part_rotation_candidates(settings, outline);
    if (!(grain >= 0.0) || !std::isfinite(grain)) return candidates;
    std::vector<double> out;
    for (double c : candidates) {
        if (grain_deviation(c, grain) <= tolerance) out.push_back(c);
    }
    // No candidate keeps to the grain (a symmetry sector or a coarse step list that misses
    // it): the grain direction itself, both ways, never an angle across the grain.
    if (out.empty()) {
        const double a = normalize_angle(grain);
        const double b = normalize_angle(grain + std::numbers::pi);
        out = a < b ? std::vector<double>{a, b} : std::vector<double>{b, a};
    }
    return out;
}

bool part_is_fixed(const records::ProblemSettings& settings, const records::PartDefinition& part) {
    return !settings.allow_rotation || !part.allow_rotation;
}

bool part_has_grain(const records::PartDefinition& part) {
    return part.grain_angle >= 0.0 && std::isfinite(part.grain_angle);
}

std::vector<std::vector<double>> part_angle_lists(const records::NestingProblem& problem) {
    const std::vector<double> full = usable_rotation_angles(problem.settings);
    std::vector<std::vector<double>> lists;
    lists.reserve(problem.parts.size());
    for (const records::PartDefinition& part : problem.parts) {
        if (part_is_fixed(problem.settings, part)) {
            lists.push_back({0.0});
        } else if (part_has_grain(part)) {
            lists.push_back(grain_filtered_rotations(problem.settings, part.shape, part.grain_angle,
                                                     part.grain_tolerance));
        } else {
            lists.push_back(full);
        }
    }
    return lists;
}

bool RotationPlan::has_restrictions() const {
    return std::any_of(allowed.begin(), allowed.end(),
                       [](const std::vector<std::uint64_t>& row) { return !row.empty(); });
}

RotationPlan make_rotation_plan(const records::NestingProblem& problem, std::size_t max_angles) {
    if (max_angles < 1) max_angles = 1;
    const std::vector<double> full = usable_rotation_angles(problem.settings);
    std::vector<Requirement> reqs;
    reqs.reserve(problem.parts.size());
    for (const records::PartDefinition& part : problem.parts)
        reqs.push_back(requirement_of(problem.settings, part));

    // Thin, then append what the restricted parts need. When that overflows the budget, thin
    // harder and look again: a sparser list may need other stand-ins. A few rounds settle it;
    // the last round's list is taken even when the required angles alone exceed the budget.
    std::vector<double> thinned = records::downsample_angles(full, max_angles);
    std::vector<double> missing = missing_angles(thinned, reqs);
    for (int round = 0; round < 4 && thinned.size() + missing.size() > max_angles; ++round) {
        const std::size_t room = missing.size() < max_angles ? max_angles - missing.size() : 0;
        thinned = records::downsample_angles(full, room);
        missing = missing_angles(thinned, reqs);
    }

    RotationPlan plan;
    plan.angles = thinned;
    plan.shared = thinned.size();
    plan.angles.insert(plan.angles.end(), missing.begin(), missing.end());
    plan.allowed.resize(problem.parts.size());
    for (std::size_t p = 0; p < reqs.size(); ++p) {
        if (!reqs[p].restricted) continue;
        std::vector<std::uint64_t>& row = plan.allowed[p];
        for (double a : reqs[p].angles) {
            std::int64_t index = serving_index(plan.angles, a, reqs[p]);
            // Every missing angle was appended, so this only guards against a logic slip: a
            // restricted part must never end up with an empty (= unrestricted) row.
            if (index < 0) continue;
            const auto u = static_cast<std::uint64_t>(index);
            if (std::find(row.begin(), row.end(), u) == row.end()) row.push_back(u);
        }
        if (row.empty()) {
            plan.angles.push_back(reqs[p].angles.empty() ? 0.0 : reqs[p].angles.front());
            row.push_back(plan.angles.size() - 1);
        }
    }
    return plan;
}

double initial_rotation_score(const Polygon& turned) {
    const BBox box = turned.bbox();
    if (box.is_empty()) return 0.0;
    const double w = box.width();
    const double h = box.height();
    const double longer = std::max(w, h);
    const double factor = longer <= 1e-9 ? 1.0 : 1.0 + 0.15 * (1.0 - std::min(w, h) / longer);
    return w * h * factor;
}

void pick_initial_rotation(std::uint64_t& rotation_index, double& best_score,
                           const std::vector<std::uint64_t>& candidates,
                           const std::vector<Polygon>& turned_outlines) {
    for (std::uint64_t j : candidates) {
        if (j >= turned_outlines.size()) continue;
        const double score = initial_rotation_score(turned_outlines[j]);
        if (score < best_score) {
            best_score = score;
            rotation_index = j;
        }
    }
}

void pick_initial_rotation(std::uint64_t& rotation_index, double& best_score,
                           const std::vector<std::uint64_t>& candidates, const Polygon& outline,
                           const std::vector<double>& angles) {
    const Vec2 centre = ring_centroid(outline.outer);
    for (std::uint64_t j : candidates) {
        if (j >= angles.size()) continue;
        const double angle = angles[j];
        const double score = std::fabs(angle) < 1e-9
                                 ? initial_rotation_score(outline)
                                 : initial_rotation_score(outline.rotated_about(centre, angle));
        if (score < best_score) {
            best_score = score;
            rotation_index = j;
        }
    }
}

}  // namespace tarsk::nestengine

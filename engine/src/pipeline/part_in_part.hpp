// Part-in-part analysis of the engine pipeline: small part instances fitted into the holes of
// larger instances, each host grouped with what sits in its holes as one super part. Works on
// plain instance outlines (positions in the list it is given); knows nothing of sheets.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "tarsk/polygon.hpp"
#include "tarsk/types.hpp"

namespace tarsk::nestengine {

// Settings of the analysis (the engine fills them from its configuration).
struct PartInPartConfig {
    std::int32_t max_depth = 2;    // passes allowed
    double min_fill_ratio = 0.1;   // smallest instance area / hole area considered
    double max_fill_ratio = 0.95;  // largest instance area / hole area considered
    double min_clearance = 0.5;    // mm between the fitted outline and the hole's edge
    std::int32_t coarse_rotations = 4;
    std::int32_t fine_rotations = 36;  // steps per full turn of the refinement
    double min_hole_area = 100.0;      // mm²; smaller holes are never offered
    // Asked before every trial fit: once it answers true the analysis ends with the fits found
    // so far (each trial traces inner-fit regions, and there are instances x holes of them).
    std::function<bool()> stop;
};

// One hole of one instance.
struct HoleCandidate {
    std::uint32_t owner = 0;  // instance position
    std::uint32_t hole = 0;   // position of the ring in the owner's hole list
    tarsk::Polygon outline;   // the hole ring as a counter-clockwise polygon without holes
    double area = 0.0;
    tarsk::BBox bbox;
};

// The best way found to put one instance into one hole.
struct HoleFit {
    std::uint32_t part = 0;  // instance position
    std::uint32_t hole = 0;  // candidate index of the pass
    double rotation = 0.0;
    tarsk::Vec2 position;  // where the instance's origin goes, in the host's coordinates
    double fill_ratio = 0.0;
    double clearance = 0.0;
    // 0.7 x fill ratio + 0.3 x clearance (mm, unscaled).
    double score() const { return 0.7 * fill_ratio + 0.3 * clearance; }
};

// One instance inside a super part: rotate by `rotation`, then move to (x, y), in the host's
// own coordinates.
struct NestedPart {
    std::uint32_t part = 0;  // instance position (the engine replaces it by the part id)
    double x = 0.0;
    double y = 0.0;
    double rotation = 0.0;
    std::uint32_t hole = 0;
};

// A host instance with the instances fitted into its holes.
struct SuperPart {
    std::uint32_t host = 0;
    tarsk::Polygon outline;  // the host's outline with all its holes
    std::vector<NestedPart> nested;
    std::vector<HoleCandidate> free_holes;  // the host's holes that hold nothing
};

struct PartInPartResult {
    std::vector<SuperPart> super_parts;  // ascending by host
    std::int32_t levels = 0;             // 1 when anything was nested
    std::int32_t nested_count = 0;
};

// Stateless apart from its settings; any thread.
class PartInPartAnalyzer {
  public:
    explicit PartInPartAnalyzer(const PartInPartConfig& config) : config_(config) {}

    // Super parts of the instance outlines; all indexes are positions in `outlines`.
    PartInPartResult build_super_parts(const std::vector<tarsk::Polygon>& outlines) const;

    // The holes of one instance as candidates, in ring order.
    std::vector<HoleCandidate> list_hole_candidates(const tarsk::Polygon& outline,
                                                    std::uint32_t owner) const;
    // The best fit of `part` (instance position `index`) in candidate `hole` (index `hole_index`).
    std::optional<HoleFit> find_best_fit(const tarsk::Polygon& part, std::uint32_t index,
                                         const HoleCandidate& hole, std::uint32_t hole_index) const;
    // Smallest distance from a vertex of the placed outline's outer ring to an edge of the
    // hole's outer ring; DBL_MAX for an empty outline.
    static double measure_clearance(const tarsk::Polygon& placed, const tarsk::Polygon& hole);
    // The coarse trial angles i x 2 pi / coarse_rotations.
    std::vector<double> trial_rotations() const;

  private:
    PartInPartConfig config_;
};

}  // namespace tarsk::nestengine

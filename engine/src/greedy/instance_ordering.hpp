// The order in which the engine pipeline meets the parts of a problem, chosen by the engine
// configuration's sort_mode. Pure functions of the problem; any thread.
#pragma once

#include <cstdint>
#include <vector>

#include "tarsk/records/records.hpp"

namespace tarsk::nestengine {

// Sort modes of order_instances (EngineConfig::sort_mode).
enum class SortMode : std::uint32_t {
    Area = 0,           // net area, larger first
    BoxArea = 1,        // bounding-box area, larger first
    Perimeter = 2,      // outer perimeter, longer first
    Solidity = 3,       // area / hull area, less solid (more concave) first
    Complexity = 4,     // area weighted by concavity and box emptiness, larger first
    FeatureGroups = 5,  // feature groups, large convex compact groups first
    Similarity = 6,     // best shape-descriptor pair score first
    // Any other value keeps the parts' own order.
};

// Every part position 0..n-1 of the problem exactly once, ordered by `sort_mode`; positions,
// not PartDefinition::id. Parts with equal keys keep their relative order. A part of quantity
// 0 keeps its place in the result.
std::vector<std::uint32_t> order_instances(const records::NestingProblem& problem,
                                           std::uint32_t sort_mode);

// True when part `a`'s bounding-box area is larger than part `b`'s (positions into
// problem.parts, which must be in range).
bool compare_bbox_area_desc(const records::NestingProblem& problem, std::uint32_t a,
                            std::uint32_t b);

// Key of the complexity order: area * (1 + 0.1 r) / max(q, 0.1), with r the right turns of the
// outer ring and q = area / bounding-box area (1 for a flat box).
double complexity_score(const Polygon& outline);

}  // namespace tarsk::nestengine

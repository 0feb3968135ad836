/*
 * Copies part outlines, arc outlines and the first sheet's boundary out of a nesting problem for
 * the exporters.
 */
#include "tarsk/output/export_inputs.hpp"

namespace tarsk::output {

std::vector<tarsk::Polygon> part_outlines(const tarsk::records::NestingProblem& problem) {
    std::vector<tarsk::Polygon> out;
    out.reserve(problem.parts.size());
    for (const auto& p : problem.parts) out.push_back(p.shape);
    return out;
}

std::vector<std::optional<tarsk::BulgePolygon>> part_arc_outlines(
    const tarsk::records::NestingProblem& problem) {
    std::vector<std::optional<tarsk::BulgePolygon>> out;
    out.reserve(problem.parts.size());
    // One entry goes in for each part, so an index names the same part here as in part_outlines().
    for (const auto& p : problem.parts) out.push_back(p.arc_outline);
    return out;
}

// A problem without sheets yields an empty polygon.
tarsk::Polygon first_sheet_boundary(const tarsk::records::NestingProblem& problem) {
    return problem.sheets.empty() ? tarsk::Polygon() : problem.sheets.front().boundary;
}

}  // namespace tarsk::output

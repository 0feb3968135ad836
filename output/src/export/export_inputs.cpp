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
    for (const auto& p : problem.parts) out.push_back(p.arc_outline);
    return out;
}

tarsk::Polygon first_sheet_boundary(const tarsk::records::NestingProblem& problem) {
    return problem.sheets.empty() ? tarsk::Polygon() : problem.sheets.front().boundary;
}

std::vector<tarsk::Polygon> used_sheet_boundaries(const tarsk::records::NestingProblem& problem,
                                                  const tarsk::records::NestingSolution& solution) {
    std::vector<tarsk::Polygon> out;
    out.reserve(solution.sheets.size());
    for (const auto& sheet : solution.sheets) {
        const tarsk::records::SheetDefinition* stock = nullptr;
        for (const auto& def : problem.sheets)
            if (def.id == sheet.sheet_id) {
                stock = &def;
                break;
            }
        out.push_back(stock != nullptr ? stock->boundary : first_sheet_boundary(problem));
    }
    return out;
}

std::vector<double> used_sheet_yields(const tarsk::records::NestingSolution& solution,
                                      const std::vector<tarsk::Polygon>& parts,
                                      const std::vector<tarsk::Polygon>& sheets) {
    std::vector<double> out;
    out.reserve(solution.sheets.size());
    for (std::size_t i = 0; i < solution.sheets.size(); ++i)
        out.push_back(solution.sheets[i].utilization(
            parts, i < sheets.size() ? sheets[i] : tarsk::Polygon()));
    return out;
}

double average_yield(const tarsk::records::NestingSolution& solution,
                     const std::vector<tarsk::Polygon>& parts,
                     const std::vector<tarsk::Polygon>& sheets) {
    const std::vector<double> yields = used_sheet_yields(solution, parts, sheets);
    if (yields.empty()) return 0.0;
    double sum = 0.0;
    for (double y : yields) sum += y;
    return sum / static_cast<double>(yields.size());
}

}  // namespace tarsk::output

// What the layout exports take from a job: the part outlines and arc outlines in
// part-identifier order and the stock sheet's boundary, as the export screen hands them over.
#pragma once

#include <optional>
#include <vector>

#include "tarsk/bulge.hpp"
#include "tarsk/polygon.hpp"
#include "tarsk/records/records.hpp"

namespace tarsk::output {

// The outline of every part, indexed by part identifier.
std::vector<tarsk::Polygon> part_outlines(const tarsk::records::NestingProblem& problem);

// The arc outline of every part (absent where the import kept none), indexed by part identifier.
std::vector<std::optional<tarsk::BulgePolygon>> part_arc_outlines(
    const tarsk::records::NestingProblem& problem);

// The first stock sheet's boundary; an empty polygon when the job has no stock sheet.
tarsk::Polygon first_sheet_boundary(const tarsk::records::NestingProblem& problem);

// The boundary of every used sheet, in the solution's sheet order: that of the stock sheet
// whose id the sheet records, so that a job on several stock sizes exports each sheet as it
// is; the first stock sheet's boundary for an id the job does not have (empty without stock).
std::vector<tarsk::Polygon> used_sheet_boundaries(const tarsk::records::NestingProblem& problem,
                                                  const tarsk::records::NestingSolution& solution);

// The yield of every used sheet against its own boundary (`sheets`, one per used sheet; a
// missing entry counts as an empty boundary), in sheet order, as fractions.
std::vector<double> used_sheet_yields(const tarsk::records::NestingSolution& solution,
                                      const std::vector<tarsk::Polygon>& parts,
                                      const std::vector<tarsk::Polygon>& sheets);

// The mean of used_sheet_yields; 0 without sheets.
double average_yield(const tarsk::records::NestingSolution& solution,
                     const std::vector<tarsk::Polygon>& parts,
                     const std::vector<tarsk::Polygon>& sheets);

}  // namespace tarsk::output

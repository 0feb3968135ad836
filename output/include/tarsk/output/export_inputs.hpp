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

}  // namespace tarsk::output

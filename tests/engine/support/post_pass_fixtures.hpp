// Small layouts for the post-pass tests: outlines, sheets and solutions built in code.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "post/post_pass_ops.hpp"
#include "tarsk/nestengine/solution_validation.hpp"
#include "tarsk/polygon.hpp"
#include "tarsk/records/records.hpp"
#include "voskel_test/shapes.hpp"

namespace post_pass_fixtures {

using tarsk::Polygon;
using tarsk::Vec2;
using tarsk::records::NestingProblem;
using tarsk::records::NestingSolution;
using tarsk::records::Placement;

// Counter-clockwise w x h rectangle with its lower-left corner at (x, y).
inline Polygon rect(double x, double y, double w, double h) {
    return voskel_test::rect_at(x, y, w, h);
}

// U of width w and height h with walls t thick, opening upwards, lower-left corner at the origin.
inline Polygon u_shape(double w, double h, double t) {
    return Polygon({{0, 0}, {w, 0}, {w, h}, {w - t, h}, {w - t, t}, {t, t}, {t, h}, {0, h}});
}

inline Placement place(std::uint32_t part, std::uint32_t instance, Vec2 at, double rotation = 0.0) {
    Placement p;
    p.part_id = part;
    p.instance = instance;
    p.position = at;
    p.rotation = rotation;
    return p;
}

// One sheet holding `placements`.
inline NestingSolution one_sheet(std::vector<Placement> placements) {
    NestingSolution s;
    s.sheets.emplace_back();
    s.sheets.back().placements = std::move(placements);
    return s;
}

// Pass inputs for the given outlines on a w x h sheet; every part may take `angles`.
inline tarsk::nestengine::PostPassInputs inputs(std::vector<Polygon> parts, double w, double h,
                                                const std::vector<double>& angles = {0.0}) {
    tarsk::nestengine::PostPassInputs in;
    in.part_angles.assign(parts.size(), angles);
    in.part_outlines = std::move(parts);
    in.sheet_outline = rect(0, 0, w, h);
    return in;
}

// Overlap and boundary findings of the solution validator for a layout of the inputs' parts
// (counts, gaps and rotations are not the business of the passes).
inline tarsk::nestengine::ValidationResult validate_layout(
    const NestingSolution& solution, const tarsk::nestengine::PostPassInputs& in) {
    NestingProblem problem;
    for (std::size_t i = 0; i < in.part_outlines.size(); ++i) {
        tarsk::records::PartDefinition part;
        part.id = static_cast<std::uint32_t>(i);
        part.shape = in.part_outlines[i];
        problem.parts.push_back(part);
    }
    tarsk::records::SheetDefinition sheet;
    sheet.boundary = in.sheet_outline;
    problem.sheets.push_back(sheet);
    tarsk::nestengine::ValidationOptions options = tarsk::nestengine::standard_validation_options();
    options.part_gaps = false;
    options.edge_gaps = false;
    options.rotations = false;
    options.counts = false;
    return tarsk::nestengine::SolutionValidator(options).validate(solution, problem);
}

// Reports every validator finding on the layout as a test failure; true when there is none.
inline bool layout_valid(const NestingSolution& solution,
                         const tarsk::nestengine::PostPassInputs& in) {
    const tarsk::nestengine::ValidationResult r = validate_layout(solution, in);
    for (const tarsk::nestengine::ValidationIssue& issue : r.issues) ADD_FAILURE() << issue.message;
    return r.valid;
}

inline double box_area(const tarsk::BBox& b) { return b.width() * b.height(); }

}  // namespace post_pass_fixtures

// Shapes and layout invariants shared by the greedy-run and multi-sheet tests (header only, so
// that other test programs of the group do not compile it).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tarsk/nestengine/nesting_manager.hpp"
#include "tarsk/nestengine/solution_validation.hpp"
#include "tarsk/polybool.hpp"
#include "tarsk/polygon.hpp"
#include "tarsk/records/records.hpp"
#include "voskel_test/shapes.hpp"

namespace layout_checks {

using tarsk::Polygon;
using tarsk::Vec2;
using namespace tarsk::nestengine;
using namespace tarsk::records;

using voskel_test::l_shape;
using voskel_test::rect;
using voskel_test::u_shape;

// None of the wall-clock post passes, so that a placement is the same on any
// machine; tests that need the passes turn them on again.
inline ManagerOptions quiet_manager_options() {
    ManagerOptions o;
    o.gap_relocation_enabled = false;
    o.envelope_shrink_enabled = false;
    o.rotation_refinement_enabled = false;
    return o;
}

// The rectangle between the corners (x0, y0) and (x1, y1).
inline Polygon rect(double x0, double y0, double x1, double y1) {
    return voskel_test::rect_corners(x0, y0, x1, y1);
}

inline PartDefinition part(std::uint32_t id, Polygon shape, std::uint32_t quantity) {
    PartDefinition p;
    p.id = id;
    p.shape = std::move(shape);
    p.shape.normalize_orientation();
    p.quantity = quantity;
    return p;
}

inline SheetDefinition sheet(std::uint32_t id, double w, double h, std::int32_t quantity = 1) {
    SheetDefinition s;
    s.id = id;
    s.boundary = rect(w, h);
    s.quantity = quantity;
    return s;
}

// The validator as the system runs it, without the spacing checks: the placers keep clear of
// each other only by the outline growth that preprocessing adds, which these tests skip.
inline ValidationResult validate_geometry(const NestingSolution& solution,
                                          const NestingProblem& problem) {
    ValidationOptions options = standard_validation_options();
    options.part_gaps = false;
    options.edge_gaps = false;
    return SolutionValidator(options).validate(solution, problem);
}

// Every placement lies inside its sheet's real boundary (not only its box) and clear of the
// sheet's obstacles: at most 0.01 mm^2 of the placed outline outside or under an obstacle.
inline void expect_inside_sheets(const NestingSolution& solution, const NestingProblem& problem) {
    for (const SheetResult& s : solution.sheets) {
        const SheetDefinition* def = &problem.sheets.front();
        for (const SheetDefinition& d : problem.sheets) {
            if (d.id == s.sheet_id) def = &d;
        }
        for (const Placement& p : s.placements) {
            ASSERT_LT(p.part_id, problem.parts.size());
            const Polygon placed = p.placed_polygon(problem.parts[p.part_id].shape);
            Polygon outer(placed.outer);
            auto outside = tarsk::polybool::difference(outer, def->boundary);
            ASSERT_TRUE(outside.is_ok());
            double area = 0.0;
            for (const Polygon& piece : outside.value()) area += std::fabs(piece.area());
            EXPECT_LE(area, 0.01) << "part " << p.part_id << "#" << p.instance << " leaves sheet "
                                  << s.sheet_index;
            for (const Polygon& obstacle : def->obstacles) {
                auto common = tarsk::polybool::intersection(outer, obstacle);
                ASSERT_TRUE(common.is_ok());
                double c = 0.0;
                for (const Polygon& piece : common.value()) c += std::fabs(piece.area());
                EXPECT_LE(c, 0.01)
                    << "part " << p.part_id << "#" << p.instance << " covers an obstacle";
            }
        }
    }
}

// No (part, instance) pair twice, and placed plus unplaced equals every part's quantity.
inline void expect_accounted(const NestingSolution& solution, const NestingProblem& problem) {
    std::set<std::pair<std::uint32_t, std::uint32_t>> seen;
    std::map<std::uint32_t, std::uint64_t> count;
    for (const SheetResult& s : solution.sheets) {
        for (const Placement& p : s.placements) {
            EXPECT_TRUE(seen.insert({p.part_id, p.instance}).second)
                << "duplicate " << p.part_id << "#" << p.instance;
            ++count[p.part_id];
        }
    }
    for (std::uint32_t j : solution.unplaced) ++count[j];
    for (std::uint32_t j = 0; j < problem.parts.size(); ++j) {
        EXPECT_EQ(count[j], problem.parts[j].quantity) << "part " << j;
    }
}

inline bool has_errors(const ValidationResult& r) { return r.error_count() > 0; }

}  // namespace layout_checks

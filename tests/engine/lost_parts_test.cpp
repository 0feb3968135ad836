// Parts lost between the position search and the exact clean-up: a search that accepted a
// position with more common area than the clean-up allows placed a part that the clean-up then
// removed, and the failure memo never gave it another try. Small pieces at spacing 0 (a garment
// piece and a thin trapezoid, in their own small units) showed it: one of the two was lost.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

#include "support/layout_checks.hpp"
#include "tarsk/nestengine/nesting_manager.hpp"
#include "tarsk/placement/layout.hpp"

namespace {

using namespace layout_checks;

Polygon garment() {
    return Polygon(
        {{0, 0}, {3, 0}, {3, -1}, {5, 0}, {8, 0}, {11, -1}, {12, 4}, {11, 8}, {7, 7}, {0, 7}});
}
Polygon trapezoid() { return Polygon({{0, 0}, {8, 0}, {7, 1}, {1, 1}}); }
Polygon shoulder() {
    return Polygon({{0, 0}, {7, 1}, {7, 5}, {0, 7}, {-1, 5}, {-1, 4}, {-2, 3}, {-1, 2}});
}

// Strip 40 wide, tall enough for every piece stacked alone; turns of 0 and 180 degrees held by
// a grain direction; no spacing, optionally a kerf.
NestingProblem strip_problem(const std::vector<std::pair<Polygon, std::uint32_t>>& pieces,
                             double kerf) {
    NestingProblem problem;
    double length = 1.0;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        PartDefinition p = part(static_cast<std::uint32_t>(i), pieces[i].first, pieces[i].second);
        p.grain_angle = 0.0;
        p.grain_tolerance = 0.01;
        const auto b = p.shape.bbox();
        length += std::max(b.width(), b.height()) * pieces[i].second;
        problem.parts.push_back(std::move(p));
    }
    problem.settings.allow_rotation = true;
    problem.settings.rotations = {0.0, std::numbers::pi};
    problem.settings.part_spacing = 0.0;
    problem.settings.edge_spacing = 0.0;
    problem.settings.kerf_width = kerf;
    problem.sheets.push_back(sheet(0, 40.0 + 2.0 * kerf, length + 2.0 * kerf));
    return problem;
}

struct Case {
    const char* name;
    std::vector<std::pair<Polygon, std::uint32_t>> pieces;
    double kerf;
};

TEST(LostPartsTest, EveryPieceOfSmallStripJobsIsPlacedAndValid) {
    const std::vector<Case> cases{
        {"garment+trapezoid", {{garment(), 1}, {trapezoid(), 1}}, 0.0},
        {"shoulder+trapezoid x4", {{shoulder(), 4}, {trapezoid(), 4}}, 0.0},
        {"garment+trapezoid x3, kerf", {{garment(), 3}, {trapezoid(), 3}}, 0.2},
    };
    for (const Case& c : cases) {
        for (const OptimizationMode mode : {OptimizationMode::GREEDY, OptimizationMode::SA}) {
            SCOPED_TRACE(std::string(c.name) + " mode " + std::to_string(static_cast<int>(mode)));
            const NestingProblem problem = strip_problem(c.pieces, c.kerf);
            ManagerOptions options;
            options.solution_cache_enabled = false;
            options.multi_sheet_enabled = false;
            options.validation_enabled = true;
            EngineConfig config;
            config.mode = mode;
            config.time_limit = 0.5;
            NestingManager manager(options);
            std::optional<ValidationResult> validation;
            auto result = manager.solve(problem, config, &validation);
            ASSERT_TRUE(result.is_ok()) << result.error_message();
            std::uint64_t demand = 0;
            for (const auto& p : c.pieces) demand += p.second;
            EXPECT_EQ(result.value().placed_count(), demand);
            EXPECT_TRUE(result.value().unplaced.empty());
            ASSERT_TRUE(validation.has_value());
            EXPECT_EQ(validation->error_count(), 0u);
            expect_accounted(result.value(), problem);
        }
    }
}

// The collision rule itself at its limit: common areas just below and just above it.
TEST(LostPartsTest, CollisionRuleIsTheExactAreaLimit) {
    const double limit = tarsk::placement::kOverlapLimit;
    const Polygon a = rect(0, 0, 10, 10);
    // Strips 1 mm tall reaching d mm into the square: common area d mm^2.
    struct Depth {
        double d;
        bool collides;
    };
    for (const Depth& c : {Depth{0.0, false}, Depth{limit * 0.6, false}, Depth{limit * 2.0, true},
                           Depth{1.0, true}}) {
        const Polygon b = rect(10 - c.d, 2, 20, 3);
        EXPECT_EQ(tarsk::placement::polygons_collide(a, b), c.collides) << c.d;
    }
    // A failed or unjudgeable comparison counts as a collision.
    const Polygon broken({{0, 0}, {NAN, 0}, {1, 1}});
    EXPECT_TRUE(tarsk::placement::polygons_collide(a, broken));
}

}  // namespace

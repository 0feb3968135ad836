/*
 * Builds the demo job on a 3000 x 1500 sheet and compares it with fixed tables of codes, areas and
 * quantities, then feeds in sheet sizes that must yield an empty optional.
 */
#include "tarsk/import/demo_data.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace {

TEST(DemoJob, NinePartsSeventyEightInstancesOnOneSheet) {
    auto job = tarsk::import::make_demo_job(3000, 1500);
    ASSERT_TRUE(job.has_value());
    const auto& problem = job->problem;
    ASSERT_EQ(problem.parts.size(), 9u);
    ASSERT_EQ(job->entries.size(), 9u);
    ASSERT_EQ(problem.sheets.size(), 1u);
    EXPECT_EQ(problem.sheets[0].quantity, 5);
    EXPECT_EQ(problem.sheets[0].id, 0u);
    EXPECT_EQ(problem.total_quantity(), 78u);
    // Both tables run in part order: row i, entry i and part i must describe the same part, so
    // reordering the job means reordering both.
    const double areas[] = {21600, 16000, 10200, 24000, 6000, 2400, 10000, 2500, 7500};
    const char* codes[] = {"PL-001", "PL-003",  "BK-044",  "FR-012", "GS-007",
                           "SP-020", "CAL-100", "CAL-050", "CAL-H50"};
    for (std::size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(problem.parts[i].id, i);
        EXPECT_EQ(job->entries[i].definition_index, i);
        EXPECT_EQ(job->entries[i].code, codes[i]);
        EXPECT_EQ(job->entries[i].quantity, problem.parts[i].quantity);
        EXPECT_DOUBLE_EQ(job->entries[i].area, areas[i]) << codes[i];
        EXPECT_TRUE(problem.parts[i].allow_rotation);
        EXPECT_EQ(problem.parts[i].grain_angle, -1.0);
    }
    EXPECT_EQ(problem.parts[8].shape.holes.size(), 1u);
}

TEST(DemoJob, DegenerateSheetGivesNoJob) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN compares false with everything, so a guard written as w <= 0 would let it through.
    for (auto [w, h] : {std::pair{0.0, 1500.0}, {3000.0, 0.0}, {nan, 1500.0}, {-5.0, 10.0}})
        EXPECT_FALSE(tarsk::import::make_demo_job(w, h).has_value()) << w << " x " << h;
}

}  // namespace

// Overlap-then-separate runs sharing their no-fit polygons: runs on one table, at once or one
// after another, end with the layouts they reach alone; a table made for other outlines or
// another spacing is left alone.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "support/ots_access.hpp"
#include "tarsk/optimizers/ots/ots_optimizer.hpp"

namespace tarsk::optimizers {
namespace {

Polygon nfp_share_box(double x0, double y0, double x1, double y1) {
    return Polygon({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
}

Polygon nfp_share_l_shape(double s) {
    return Polygon({{0, 0}, {s, 0}, {s, s / 3}, {s / 3, s / 3}, {s / 3, s}, {0, s}});
}

struct NfpShareJob {
    std::vector<Polygon> parts{nfp_share_box(0, 0, 40, 25), nfp_share_l_shape(30)};
    std::vector<std::uint32_t> quantities{5, 5};
    std::vector<double> angles{0.0, M_PI / 2};
    Polygon sheet = nfp_share_box(0, 0, 120, 100);
    std::shared_ptr<const RotatedShapeTable> shapes =
        std::make_shared<const RotatedShapeTable>(build_rotated_shape_table(parts, angles));
};

// Bounded by iterations, not time, so that a run is the same however loaded the machine is.
OTSConfig nfp_share_config(std::uint32_t seed, double spacing) {
    OTSConfig c;
    c.seed = seed;
    c.max_iterations = 200;
    c.time_limit = 60.0;
    c.spacing = spacing;
    c.stagnation_limit = 400;
    c.ruin_stagnation = 200;
    c.max_ruin_cycles = 1;
    c.polish_passes = 1;
    return c;
}

struct NfpShareRun {
    OTSResult result;
    std::uint64_t computed = 0;
};

NfpShareRun nfp_share_run(const NfpShareJob& job, const OTSConfig& c,
                          const std::shared_ptr<OTSSharedNfps>& table) {
    OTSOptimizer opt(c);
    opt.shared_shapes = job.shapes;
    opt.shared_nfps = table;
    NfpShareRun r;
    r.result = opt.optimize(job.parts, job.quantities, job.angles, job.sheet);
    r.computed = OTSOptimizerAccess::nfp_computations(opt);
    return r;
}

void expect_same_layout(const OTSResult& a, const OTSResult& b) {
    ASSERT_EQ(a.sheet.placements.size(), b.sheet.placements.size());
    for (std::size_t i = 0; i < a.sheet.placements.size(); ++i)
        EXPECT_EQ(a.sheet.placements[i], b.sheet.placements[i]) << i;
    EXPECT_EQ(a.iterations, b.iterations);
}

TEST(OtsNfpShare, ARunEndsAsItWouldAloneAndComputesOnlyWhatTheTableLacks) {
    const NfpShareJob job;
    const auto other_shapes = std::make_shared<const RotatedShapeTable>(*job.shapes);
    struct Case {
        const char* what;
        double spacing;
        bool own_shapes;  // the table was made for the run's shape table
        double table_spacing;
        bool used;
    };
    const Case cases[] = {
        {"same outlines, no spacing", 0.0, true, 0.0, true},
        {"same outlines and spacing", 2.0, true, 2.0, true},
        {"other spacing", 2.0, true, 0.0, false},
        {"other shape table", 0.0, false, 0.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const OTSConfig config = nfp_share_config(11, c.spacing);
        const NfpShareRun alone = nfp_share_run(job, config, nullptr);
        ASSERT_GT(alone.computed, 0u);
        auto table = std::make_shared<OTSSharedNfps>(c.own_shapes ? job.shapes : other_shapes,
                                                     c.table_spacing);
        const NfpShareRun first = nfp_share_run(job, config, table);
        expect_same_layout(alone.result, first.result);
        EXPECT_EQ(first.computed, alone.computed);
        EXPECT_EQ(table->size() > 0, c.used);
        // A second run finds the no-fit polygons it needs already there (it still traces its
        // own fit areas) and ends the same.
        const NfpShareRun second = nfp_share_run(job, config, table);
        expect_same_layout(alone.result, second.result);
        if (c.used)
            EXPECT_LT(second.computed, alone.computed);
        else
            EXPECT_EQ(second.computed, alone.computed);
    }
}

TEST(OtsNfpShare, ConcurrentRunsOnOneTableEndAsTheyWouldAlone) {
    const NfpShareJob job;
    const std::uint32_t seeds[] = {3, 4, 5};
    std::vector<NfpShareRun> alone;
    for (std::uint32_t s : seeds) alone.push_back(nfp_share_run(job, nfp_share_config(s, 1.0), {}));
    auto table = std::make_shared<OTSSharedNfps>(job.shapes, 1.0);
    std::vector<NfpShareRun> together(std::size(seeds));
    std::vector<std::thread> threads;
    for (std::size_t k = 0; k < std::size(seeds); ++k)
        threads.emplace_back(
            [&, k] { together[k] = nfp_share_run(job, nfp_share_config(seeds[k], 1.0), table); });
    for (std::thread& t : threads) t.join();
    std::uint64_t computed_alone = 0, computed_together = 0;
    for (std::size_t k = 0; k < std::size(seeds); ++k) {
        SCOPED_TRACE(seeds[k]);
        expect_same_layout(alone[k].result, together[k].result);
        computed_alone += alone[k].computed;
        computed_together += together[k].computed;
    }
    EXPECT_GT(table->size(), 0u);
    EXPECT_LT(computed_together, computed_alone);
}

// The driver's runs share one table: its result is still a sound one of the requested size.
TEST(OtsNfpShare, DriverWithSeveralRunsPlacesEveryPart) {
    const NfpShareJob job;
    OTSConfig c = nfp_share_config(7, 1.0);
    c.runs = 3;
    const OTSResult r =
        overlap_then_separate_optimize(job.parts, job.quantities, job.angles, job.sheet, c);
    EXPECT_EQ(r.sheet.placements.size(), 10u);
    EXPECT_EQ(r.removed_by_check, 0u);
}

}  // namespace
}  // namespace tarsk::optimizers

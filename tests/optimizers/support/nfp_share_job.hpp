// A small job for the tests of overlap-then-separate runs that share their no-fit polygons, and
// the run and comparison they repeat.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "support/ots_access.hpp"
#include "tarsk/optimizers/ots/ots_optimizer.hpp"

namespace tarsk::optimizers::nfp_share {

inline Polygon nfp_share_box(double x0, double y0, double x1, double y1) {
    return Polygon({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
}

// An L with arms a third of s thick: for s = 30 a 30 x 30 square less a 20 x 20 corner, area 500.
// Its inner corner makes it concave, unlike the box.
inline Polygon nfp_share_l_shape(double s) {
    return Polygon({{0, 0}, {s, 0}, {s, s / 3}, {s / 3, s / 3}, {s / 3, s}, {0, s}});
}

// Five 40 x 25 boxes and five L shapes cover 7500 of the sheet's 12000. Members are initialised in
// the order declared, so shapes must stay below parts and angles, from which it is built; changing
// those later leaves the table out of date.
struct NfpShareJob {
    std::vector<Polygon> parts{nfp_share_box(0, 0, 40, 25), nfp_share_l_shape(30)};
    std::vector<std::uint32_t> quantities{5, 5};
    std::vector<double> angles{0.0, M_PI / 2};
    Polygon sheet = nfp_share_box(0, 0, 120, 100);
    std::shared_ptr<const RotatedShapeTable> shapes =
        std::make_shared<const RotatedShapeTable>(build_rotated_shape_table(parts, angles));
};

// Bounded by iterations, not time, so that a run is the same however loaded the machine is.
inline OTSConfig nfp_share_config(std::uint32_t seed, double spacing) {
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

// Uses a new optimizer per call, so the computation count belongs to this run alone. The shared
// tables must be set before optimize, and runs given the same table share its polygons.
inline NfpShareRun nfp_share_run(const NfpShareJob& job, const OTSConfig& c,
                                 const std::shared_ptr<OTSSharedNfps>& table) {
    OTSOptimizer opt(c);
    opt.shared_shapes = job.shapes;
    opt.shared_nfps = table;
    NfpShareRun r;
    r.result = opt.optimize(job.parts, job.quantities, job.angles, job.sheet);
    r.computed = OTSOptimizerAccess::nfp_computations(opt);
    return r;
}

// Compares placements for equality, without a tolerance. A size mismatch leaves this function
// before the loop can index past the shorter list, but the calling test goes on.
inline void expect_same_layout(const OTSResult& a, const OTSResult& b) {
    ASSERT_EQ(a.sheet.placements.size(), b.sheet.placements.size());
    for (std::size_t i = 0; i < a.sheet.placements.size(); ++i)
        EXPECT_EQ(a.sheet.placements[i], b.sheet.placements[i]) << i;
    EXPECT_EQ(a.iterations, b.iterations);
}

}  // namespace tarsk::optimizers::nfp_share

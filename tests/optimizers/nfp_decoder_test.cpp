// GA and SA with decoder 1 decode through the NFP order decoder: their layouts are valid by
// the exact rule and place what the sheet can hold.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tarsk/optimizers/genetic.hpp"
#include "tarsk/optimizers/simulated_annealing.hpp"
#include "tarsk/placement/layout.hpp"
#include "tarsk/polybool.hpp"

using namespace tarsk;
using namespace tarsk::placement;
using namespace tarsk::optimizers;

namespace {

Polygon rect_of(double w, double h) { return Polygon({{0, 0}, {w, 0}, {w, h}, {0, h}}); }

// The four shapes have areas 1800, 1125, 625 and 600. Five of each cover 20750 of the sheet's
// 60000, about 35 percent, so a working decoder has room for all 20.
struct Mixed {
    std::vector<Polygon> parts{rect_of(60, 30),
                               Polygon({{0, 0}, {50, 0}, {50, 15}, {15, 15}, {15, 40}, {0, 40}}),
                               rect_of(25, 25), Polygon({{0, 0}, {40, 0}, {20, 30}})};
    std::vector<std::uint32_t> quantities{5, 5, 5, 5};
    std::vector<double> angles{0.0, M_PI / 2};
    Polygon sheet = Polygon({{0, 0}, {300, 0}, {300, 200}, {0, 200}});
};

// Rebuilds each placed outline and measures the area outside the sheet and the area shared with
// each earlier outline, so every pair is tested once. A part index must be valid for the part
// list, as it is used unchecked.
void expect_valid(const std::vector<tarsk::records::Placement>& placements, const Mixed& m) {
    std::vector<Polygon> placed;
    for (const auto& pl : placements) placed.push_back(pl.placed_polygon(m.parts[pl.part_id]));
    for (std::size_t i = 0; i < placed.size(); ++i) {
        auto out = polybool::difference(placed[i], m.sheet);
        // A fatal assertion leaves only this helper; the calling test goes on.
        ASSERT_TRUE(out);
        double outside = 0.0;
        // Absolute values keep pieces of opposite orientation from cancelling out.
        for (const Polygon& p : out.value()) outside += std::fabs(p.area());
        EXPECT_LE(outside, 1e-6);
        for (std::size_t j = 0; j < i; ++j) EXPECT_LE(common_area(placed[i], placed[j]), 0.01);
    }
}

}  // namespace

TEST(NfpDecoderOptimizerTest, AnnealingDecodesThroughNoFitPolygons) {
    Mixed m;
    SimulatedAnnealingConfig c;
    c.decoder = 1;
    c.spacing = 0.0;
    // Few iterations are enough, since validity and completeness are checked, not layout quality.
    c.max_iterations = 6;
    c.iterations_per_temperature = 3;
    c.time_limit = 20.0;
    c.runs = 1;
    c.seed = 7;
    const SimulatedAnnealingResult r =
        simulated_annealing_optimize(m.parts, m.quantities, m.angles, m.sheet, c);
    ASSERT_TRUE(r.ok()) << r.error.message;
    EXPECT_EQ(r.sheet.placements.size(), 20u);
    expect_valid(r.sheet.placements, m);
}

TEST(NfpDecoderOptimizerTest, GeneticDecodesThroughNoFitPolygons) {
    Mixed m;
    GeneticConfig c;
    c.decoder = 1;
    c.spacing = 0.0;
    c.population_size = 4;
    c.generations = 1;
    c.time_limit = 20.0;
    // Two threads let decoding for the population run in parallel, and the layout must still be
    // valid.
    c.threads = 2;
    c.seed = 3;
    const GeneticResult r = genetic_optimize(m.parts, m.quantities, m.angles, m.sheet, c);
    ASSERT_TRUE(r.ok()) << r.error.message;
    EXPECT_EQ(r.sheet.placements.size(), 20u);
    expect_valid(r.sheet.placements, m);
}

// Overlap-then-separate runs sharing their no-fit polygons at once: runs on one table end with the
// layouts they reach alone, and the driver's runs share one.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "support/nfp_share_job.hpp"
#include "tarsk/optimizers/ots/ots_optimizer.hpp"

namespace tarsk::optimizers {
namespace {

using namespace nfp_share;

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

// Overlap-then-separate runs on a shared no-fit polygon table, one after another: each ends with
// the layout it reaches alone and computes only what the table lacks; a table made for other
// outlines or another spacing is left alone.
#include <gtest/gtest.h>

#include <memory>

#include "support/nfp_share_job.hpp"

namespace tarsk::optimizers {
namespace {

using namespace nfp_share;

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

}  // namespace
}  // namespace tarsk::optimizers

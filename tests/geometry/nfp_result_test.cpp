/*
 * Pins down the meaning of the plain result records: what they hold by default, and how contains()
 * combines the main polygon, its free loops and extra components.
 */
#include "tarsk/nfp/nfp_result.hpp"

#include <gtest/gtest.h>

#include "support/nfp_fixtures.hpp"

using namespace tarsk;
using namespace tarsk::nfp;
using nfp_fixtures::rect;

TEST(NFPResultTest, DefaultRecordsAreEmpty) {
    NFPResult n;
    EXPECT_FALSE(n.contains({0, 0}));
    EXPECT_TRUE(n.nfp.outer.empty());
    IFPResult i;
    EXPECT_FALSE(i.valid);
    EXPECT_TRUE(i.region.empty());
    EXPECT_EQ(i.clearance, 0.0);
}

TEST(NFPResultTest, ContainsHonoursBoundaryHolesAndComponents) {
    NFPResult r;
    r.nfp = rect(-1, -1, 1, 1);
    struct Case {
        Vec2 p;
        bool expected;
    };
    // The region is closed, so positions on an edge or a corner count as contained.
    for (const Case& c :
         {Case{{0, 0}, true}, Case{{1, 0}, true}, Case{{1.5, 0}, false}, Case{{-1, -1}, true}}) {
        EXPECT_EQ(r.contains(c.p), c.expected) << c.p.x << "," << c.p.y;
    }

    // A frame: the loop's interior is free, its boundary touches.
    r.nfp = rect(0, 0, 10, 10);
    r.holes.push_back(rect(2, 2, 8, 8));
    EXPECT_FALSE(r.contains({5, 5}));
    EXPECT_TRUE(r.contains({2, 5}));
    EXPECT_TRUE(r.contains({1, 5}));
    // A component covering part of the loop takes it back.
    r.components.push_back(rect(4, 4, 6, 6));
    EXPECT_TRUE(r.contains({5, 5}));
    EXPECT_FALSE(r.contains({3, 3}));
    EXPECT_TRUE(r.contains({20, 20}) == false);
    r.components.push_back(rect(20, 20, 21, 21));
    // This component lies outside the main polygon and still counts, so components are tested
    // independently of the outer ring.
    EXPECT_TRUE(r.contains({20.5, 20.5}));
}

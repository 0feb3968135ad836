/*
 * Checks how raw NFP loops are tidied, repaired or refused. One function cleans a single polygon
 * and cannot report failure, one repairs a single polygon and returns an error code and message
 * when it can't, and one handles a whole result with holes, components and extra points. In each,
 * surviving loops must come out counter-clockwise.
 */
#include "tarsk/nfp/nfp_validation.hpp"

#include <gtest/gtest.h>

#include "support/nfp_fixtures.hpp"

using namespace tarsk;
using namespace tarsk::nfp;
using nfp_fixtures::rect;

TEST(NfpValidationTest, CleanupRemovesDuplicatesCollinearAndOrientsCcw) {
    // Six points reduce to four: (1e-7, 0) counts as a copy of (0, 0), and (2, 0) lies on the
    // straight line to (4, 0).
    Polygon p({{0, 0}, {1e-7, 0}, {2, 0}, {4, 0}, {4, 4}, {0, 4}});
    Polygon c = cleanup_polygon(p);
    EXPECT_EQ(c.outer.size(), 4u);
    EXPECT_GT(c.signed_area(), 0.0);

    Polygon cw = cleanup_polygon(rect(0, 0, 2, 2).reversed());
    EXPECT_GT(cw.signed_area(), 0.0);
    EXPECT_TRUE(cw.holes.empty());

    // Closing gaps: 5e-5 is snapped by the last step, 5e-7 already as a duplicate.
    for (double gap : {5e-5, 5e-7}) {
        Polygon g({{0, 0}, {4, 0}, {4, 4}, {0, 4}, {gap, 0}});
        EXPECT_EQ(cleanup_polygon(g).outer.size(), 4u) << gap;
    }
}

TEST(NfpValidationTest, SanitizeErrors) {
    struct Case {
        Polygon p;
        ErrorCode code;
        const char* message;
    };
    const double h = 2e-6 / 1.0;  // triangle of base 1 and this height has area 1e-6
    // The collinear triple keeps only 2 vertices. Height 1e-6 gives area 5e-7, which counts as
    // zero, while area 1e-6 passes that check and fails a later one. The last ring's two equal
    // lobes have opposite signs, so its signed area is 0.
    for (const Case& c : {
             Case{Polygon({{0, 0}, {1, 1}, {2, 2}}), ErrorCode::InvalidGeometry,
                  "NFP has < 3 vertices after cleanup"},
             Case{Polygon({{0, 0}, {1, 0}, {0.5, 1e-6}}), ErrorCode::ZeroArea,
                  "NFP has zero area after cleanup"},
             Case{Polygon({{0, 0}, {1, 0}, {0.5, h}}), ErrorCode::InvalidGeometry,
                  "NFP still invalid after sanitization"},
             Case{Polygon({{0, 0}, {2, 2}, {2, 0}, {0, 2}}), ErrorCode::ZeroArea,
                  "NFP has zero area after cleanup"},
         }) {
        auto r = sanitize_nfp_polygon(c.p);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error_code(), c.code);
        EXPECT_EQ(r.error_message(), c.message);
    }
}

TEST(NfpValidationTest, BowTieKeepsLargerLobe) {
    // Edge (0,4)-(4,0) is crossed by the closing edge (5,1)-(0,0): lobes of unequal size.
    const Polygon bow({{0, 0}, {0, 4}, {4, 0}, {5, 0}, {5, 1}});
    // The lobes measure about 6.67 clockwise and 1.17 counter-clockwise, so the signed area is
    // -5.5 and does not cancel to zero.
    ASSERT_TRUE(bow.has_self_intersection());
    auto r = sanitize_nfp_polygon(bow);
    ASSERT_TRUE(r) << r.error_message();
    EXPECT_GT(r.value().signed_area(), 0.0);
    EXPECT_FALSE(r.value().has_self_intersection());
}

TEST(NfpValidationTest, ValidateDropsBadLoopsAndKeepsExtraPoints) {
    NFPResult r;
    r.nfp = rect(0, 0, 10, 10).reversed();
    // Empty and two-point loops are dropped without failing the whole result; the reversed square
    // survives, turned counter-clockwise.
    r.holes = {Polygon(), Polygon({{1, 1}, {2, 2}}), rect(2, 2, 4, 4).reversed()};
    r.components = {rect(20, 20, 21, 21)};
    r.extra_points = {{7, 7}};
    auto v = validate_nfp(r);
    ASSERT_TRUE(v);
    EXPECT_GT(v.value().nfp.signed_area(), 0.0);
    ASSERT_EQ(v.value().holes.size(), 1u);
    EXPECT_GT(v.value().holes[0].signed_area(), 0.0);
    EXPECT_EQ(v.value().components.size(), 1u);
    ASSERT_EQ(v.value().extra_points.size(), 1u);

    NFPResult empty;
    empty.extra_points = {{1, 1}};
    auto e = validate_nfp(empty);
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error_message(), "NFP has empty boundary");
    EXPECT_EQ(empty.extra_points.size(), 1u);  // argument unchanged on failure
}

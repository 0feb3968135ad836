#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tarsk/cam/leads.hpp"

namespace {

using tarsk::Vec2;
using tarsk::cam::lead_point;
using tarsk::cam::longest_edge_index;

struct LeadCase {
    Vec2 start, end;
    double length, angle_deg;
    bool right;
    Vec2 expected;
};

TEST(CamLeads, LeadPointFollowsNormalAndLeansBackAlongEdge) {
    const double s = std::sqrt(0.5);
    const LeadCase cases[] = {
        // Edge along +x: the right normal points down, the left normal up.
        {{0, 0}, {10, 0}, 2.0, 0.0, true, {0, -2}},
        {{0, 0}, {10, 0}, 2.0, 0.0, false, {0, 2}},
        // 45 degrees leans back against the edge direction.
        {{0, 0}, {10, 0}, 2.0, 45.0, true, {-2 * s, -2 * s}},
        {{0, 0}, {10, 0}, 2.0, 45.0, false, {-2 * s, 2 * s}},
        // 90 degrees runs straight back along the edge.
        {{1, 1}, {1, 5}, 3.0, 90.0, true, {1, -2}},
        // A degenerate edge gives its start.
        {{3, 4}, {3, 4 + 1e-7}, 5.0, 45.0, true, {3, 4}},
    };
    for (const auto& c : cases) {
        const Vec2 p = lead_point(c.start, c.end, c.length, c.angle_deg, c.right);
        EXPECT_NEAR(p.x, c.expected.x, 1e-12);
        EXPECT_NEAR(p.y, c.expected.y, 1e-12);
    }
}

TEST(CamLeads, LeadPointNeverReturnsNaNForBrokenEdges) {
    const double nan = std::nan("");
    const Vec2 p = lead_point({1, 2}, {nan, 0}, 5.0, 45.0, true);
    EXPECT_EQ(p, (Vec2{1, 2}));
}

TEST(CamLeads, LongestEdgeIndex) {
    const std::vector<Vec2> rect = {{0, 0}, {4, 0}, {4, 10}, {0, 10}};
    EXPECT_EQ(longest_edge_index(rect), 1u);  // first of the two 10 mm edges
    // The closing edge (last vertex back to the first) counts.
    const std::vector<Vec2> closing = {{0, 0}, {1, 0}, {1, 1}, {0, 20}};
    EXPECT_EQ(longest_edge_index(closing), 3u);
    const std::vector<Vec2> square = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    EXPECT_EQ(longest_edge_index(square), 0u);
    EXPECT_EQ(longest_edge_index({}), 0u);
    EXPECT_EQ(longest_edge_index({{5, 5}}), 0u);
    EXPECT_EQ(longest_edge_index({{0, 0}, {3, 0}}), 0u);
}

}  // namespace

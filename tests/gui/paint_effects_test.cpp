/*
 * Records effects into a DrawList and reads the resulting commands back from layer 0, checking
 * counts, vertex positions and colours without drawing pixels. The feathered shapes must arrive as
 * TriGradient triangles, ring gradients as arcs plus a disc, glows as GaussianSplat, and shadows
 * and rings as small filled rectangles. Tests that index into a layer first assert its size,
 * because the indices rely on the order in which the effect emits its parts. The expected numbers
 * come from the geometry, so a change to tessellation, command order or caps has to be matched
 * here.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "zentra/paint/draw_list.hpp"
#include "zentra/paint/effects.hpp"

namespace {

using zentra::Color;
using zentra::Rect;
using zentra::Vec2;
using namespace zentra::paint;

constexpr float kPi = std::numbers::pi_v<float>;
// The alpha of 0.8 differs from both 0 and 1, so a transparent fringe cannot be mistaken for the
// plain colour.
const Color kBlue(0.2f, 0.4f, 1.0f, 0.8f);

// Looks at layer 0 alone. Comparing the result with command_count(), which covers the list, shows
// that no command of another kind was recorded.
template <class T>
std::size_t count_of(const DrawList& list) {
    std::size_t n = 0;
    for (const auto& c : list.layer(0)) n += std::holds_alternative<T>(c) ? 1 : 0;
    return n;
}

TEST(PaintEffects, FeatheredArcCommandCounts) {
    struct Case {
        float radius, start, end;
        int segments;
        std::size_t commands;
    };
    // A segment count of 0 asks for one derived from arc length. Six triangles per segment plus
    // ten for the two caps give the totals: 19 * 6 + 10 = 124 for the first row. In the second,
    // 7.85 / 4 truncates to 1 and is raised to 4, giving 34. Rows without sweep or radius record
    // nothing, not even caps.
    const Case cases[] = {
        {50, 0, kPi / 2, 0, 19 * 6 + 10},  // trunc(pi/2 * 50 / 4) = 19 segments
        {5, 0, kPi / 2, 0, 4 * 6 + 10},    // at least 4
        {50, 1, 1, 0, 0},                  // no sweep
        {50, 0, 0.0005f, 0, 0},            // sweep below 0.001
        {0, 0, 1, 0, 0},                   // no radius
        {50, 0, -kPi / 2, 3, 3 * 6 + 10},  // caller's count, negative sweep
    };
    for (const Case& c : cases) {
        DrawList list;
        list.add_arc_feathered({100, 100}, c.radius, c.start, c.end, kBlue, 4, 2, c.segments);
        EXPECT_EQ(list.command_count(), c.commands) << c.radius << " " << c.end;
        EXPECT_EQ(count_of<TriGradient>(list), c.commands);
    }
}

TEST(PaintEffects, FeatheredArcGeometryAndFringes) {
    DrawList list;
    // Thickness 4 gives a half width of 2 around radius 10, and the feather adds 2 on both sides,
    // so the radii are 6, 8, 12 and 14. With one segment the layer holds triangles 0 to 5 for the
    // band, 6 to 10 for the start cap and 11 to 15 for the end cap.
    list.add_arc_feathered({0, 0}, 10, 0, kPi / 2, kBlue, 4, 2, 1);
    const auto& l = list.layer(0);
    ASSERT_EQ(l.size(), 16u);
    // First triangle: inner fringe (r 6) and inner edge (r 8) at the previous angle, inner
    // edge at the current one; the fringe vertex is transparent.
    const auto& t0 = std::get<TriGradient>(l[0]);
    EXPECT_NEAR(t0.p0.x, 6, 1e-5);
    EXPECT_NEAR(t0.p1.x, 8, 1e-5);
    EXPECT_NEAR(t0.p2.y, 8, 1e-5);
    EXPECT_EQ(t0.color0, kBlue.with_alpha(0));
    EXPECT_EQ(t0.color1, kBlue);
    // The outer fringe reaches radius 14.
    const auto& t4 = std::get<TriGradient>(l[4]);
    EXPECT_NEAR(t4.p1.x, 14, 1e-5);
    // Start cap points against the sweep (towards -y at angle 0), end cap along it.
    const auto& cap0 = std::get<TriGradient>(l[6]);
    EXPECT_NEAR(cap0.p1.x, 10, 1e-5);
    EXPECT_NEAR(cap0.p1.y, -2, 1e-5);
    const auto& cap1 = std::get<TriGradient>(l[11]);
    EXPECT_NEAR(cap1.p1.x, -2, 1e-5);
    EXPECT_NEAR(cap1.p1.y, 10, 1e-5);
}

TEST(PaintEffects, FeatheredLine) {
    DrawList list;
    // Coinciding end points give no direction to take a normal from, so nothing is recorded and
    // the same list can serve the next check.
    list.add_line_feathered({5, 5}, {5, 5}, kBlue, 4, 1);
    EXPECT_EQ(list.command_count(), 0u);
    list.add_line_feathered({0, 0}, {10, 0}, kBlue, 4, 1);
    // Half the thickness is 2 and the feather 1. The triangle at index 2 belongs to the fringe,
    // whose outer edge at y = 3 has faded to zero alpha.
    ASSERT_EQ(count_of<TriGradient>(list), 6u);
    const auto& upper = std::get<TriGradient>(list.layer(0)[2]);
    EXPECT_NEAR(upper.p0.y, 3, 1e-6);  // normal (0, 1): h + feather = 3
    EXPECT_EQ(upper.color0.a, 0.0f);
}

TEST(PaintEffects, RadialGradientRings) {
    DrawList list;
    // The step is (10 - 0) / 2 = 5, so arcs of thickness 5 lie at radii 10 and 5, outermost first.
    // The second colour is halfway between white and black. With an inner radius of 0 a disc of
    // half a step, 2.5, closes the middle in the inner colour.
    list.add_radial_gradient_rings({0, 0}, 0, 10, Color(1, 1, 1, 1), Color(0, 0, 0, 1), 16, 2);
    const auto& l = list.layer(0);
    ASSERT_EQ(l.size(), 3u);
    EXPECT_EQ(std::get<Arc>(l[0]).radius, 10);
    EXPECT_EQ(std::get<Arc>(l[0]).thickness, 5);
    EXPECT_EQ(std::get<Arc>(l[0]).color, Color(0, 0, 0, 1));
    EXPECT_EQ(std::get<Arc>(l[1]).radius, 5);
    EXPECT_EQ(std::get<Arc>(l[1]).color, Color(0.5f, 0.5f, 0.5f, 1));
    EXPECT_EQ(std::get<CircleFilled>(l[2]).radius, 2.5f);
    EXPECT_EQ(std::get<CircleFilled>(l[2]).color, Color(1, 1, 1, 1));

    // An annulus ends with a ring at the inner radius, not a disc.
    DrawList annulus;
    // The step is (10 - 4) / 3 = 2: arcs at 10, 8 and 6, then the closing one at 4, four commands
    // in all.
    annulus.add_radial_gradient_rings({0, 0}, 4, 10, kBlue, kBlue, 16, 3);
    ASSERT_EQ(annulus.command_count(), 4u);
    EXPECT_EQ(std::get<Arc>(annulus.layer(0)[3]).radius, 4);

    // Each case spoils one argument: two segments, a zero outer radius, no rings. One such value
    // is enough for nothing to be recorded.
    for (auto [outer, segments, rings] : {std::tuple{10.0f, 2, 2}, {0.0f, 16, 2}, {10.0f, 16, 0}}) {
        DrawList none;
        none.add_radial_gradient_rings({0, 0}, 0, outer, kBlue, kBlue, segments, rings);
        EXPECT_EQ(none.command_count(), 0u);
    }
}

TEST(PaintEffects, Glows) {
    // Two channels lie outside 0 to 1 on purpose: 2 has to come out as 1 and -1 as 0. The strength
    // of 1.5 passed below is likewise limited to 1.
    const float rgb[3] = {0.5f, 2.0f, -1.0f};
    DrawList list;
    list.add_soft_glow({1, 2}, 3, rgb, false, 0.5f);
    EXPECT_EQ(list.command_count(), 0u);
    list.add_soft_glow({1, 2}, 3, rgb, true, 1.5f);
    // The reference points into the layer, so it is read before the next glow is added, which may
    // move the stored commands.
    const auto& soft = std::get<GaussianSplat>(list.layer(0).back());
    EXPECT_EQ(soft.color, Color(0.5f, 1, 0, 1));
    EXPECT_EQ(soft.reserved, 1.0f);
    EXPECT_EQ(soft.intensity, 1.0f);

    // sin(time * speed) = 1 at time pi/2, speed 1: alpha_max.
    list.add_pulsing_glow({0, 0}, 3, rgb, kPi / 2, 1, 0.2f, 0.6f);
    EXPECT_NEAR(std::get<GaussianSplat>(list.layer(0).back()).color.a, 0.6f, 1e-6);
    // The sine is -1 here, the bottom of the swing, which gives alpha_min.
    list.add_pulsing_glow({0, 0}, 3, rgb, -kPi / 2, 1, 0.2f, 0.6f);
    EXPECT_NEAR(std::get<GaussianSplat>(list.layer(0).back()).color.a, 0.2f, 1e-6);
}

TEST(PaintEffects, RoundedRectSdfAndDither) {
    // The point is relative to the rectangle's centre and 10, 10 are half sizes: the centre is 10
    // inside, x = 15 is 5 outside. With radius 4 the corner point (10, 10) lies (4, 4) from the
    // arc's centre, so its distance is sqrt(32) - 4, about 1.66.
    EXPECT_FLOAT_EQ(rounded_rect_sdf(0, 0, 10, 10, 0), -10);
    EXPECT_FLOAT_EQ(rounded_rect_sdf(15, 0, 10, 10, 0), 5);
    EXPECT_FLOAT_EQ(rounded_rect_sdf(-15, 0, 10, 10, 0), 5);
    // Corner: distance to the rounded corner's arc.
    EXPECT_NEAR(rounded_rect_sdf(10, 10, 10, 10, 4), (std::sqrt(32.0f) - 4), 1e-5);

    const float* table = get_dither_noise_table();
    // Repeated calls return the same table, so a caller may keep the pointer.
    EXPECT_EQ(table, get_dither_noise_table());
    EXPECT_EQ(table[0], 0.0f);
    for (int i = 0; i < 64 * 64; ++i) {
        ASSERT_GE(table[i], 0.0f);
        ASSERT_LT(table[i], 1.0f);
    }
}

TEST(PaintEffects, HardShadowFillsGrownRectOnly) {
    DrawList list;
    ShadowStyle style;
    // Without blur or offset the spread alone sets the shadow's extent, and the blocks keep the
    // full opacity of 0.5.
    style.blur = 0;
    style.offset_x = 0;
    style.offset_y = 0;
    style.opacity = 0.5f;
    style.spread = 2;
    const Rect rect{10, 10, 20, 20};
    draw_shadow_blocks(list, rect, 0, style);
    // extent = 2, blocks of 2 over [8, 22): 7 x 7 blocks, all inside the rect grown by 2.
    ASSERT_EQ(list.command_count(), 49u);
    for (const auto& c : list.layer(0)) {
        const auto& r = std::get<RectFilled>(c);
        EXPECT_EQ(r.rect.max_x - r.rect.min_x, 2);
        EXPECT_FLOAT_EQ(r.color.a, 0.5f);
        EXPECT_GE(r.rect.min_x, 8);
        EXPECT_LE(r.rect.max_x, 22);
    }
}

TEST(PaintEffects, SoftShadowFadesAndHandlesNegativeCoordinates) {
    DrawList list;
    ShadowStyle style;  // blur 8, offset (0, 4), opacity 0.3
    draw_shadow_blocks(list, {-40, -40, 10, 10}, 4, style);
    ASSERT_GT(list.command_count(), 0u);
    // Starting from the opposite ends of the range lets the first block replace both values.
    float max_alpha = 0, min_alpha = 1;
    for (const auto& c : list.layer(0)) {
        const auto& r = std::get<RectFilled>(c);
        max_alpha = std::max(max_alpha, r.color.a);
        min_alpha = std::min(min_alpha, r.color.a);
        EXPECT_LE(r.color.a, 0.3f + 1e-6f);
        // Blocks fainter than about 0.01 are not recorded; the factor 0.99 leaves room for
        // rounding.
        EXPECT_GT(r.color.a, 0.01f * 0.99f);
    }
    EXPECT_NEAR(max_alpha, 0.3f, 1e-5);
    EXPECT_LT(min_alpha, 0.1f);
}

TEST(PaintEffects, AbsurdInputIsBoundedAndDefined) {
    // Far-off or non-finite rectangles neither hang (x + step == x) nor convert huge floats to
    // int (undefined behaviour that UBSan reports).
    DrawList list;
    // Neighbouring floats near 1e9 are 64 apart, so adding 10 changes nothing and both corners
    // coincide. These four calls pass by returning; what they record is discarded by the reset, so
    // that the exact counts below start from zero.
    draw_shadow_blocks(list, {1e9f, 1e9f, 1e9f + 10, 1e9f + 10}, 0, ShadowStyle{});
    draw_shadow_blocks(list, {-3e12f, 0, -3e12f + 10, 10}, 0, ShadowStyle{});
    draw_sdf_ring_pixels(list, {0, 0, NAN, 10}, RingStyle{}, 0);
    draw_sdf_ring_pixels(list, {0, 0, INFINITY, 10}, RingStyle{}, 0);
    list.reset();

    // A huge radius or count records a capped number of segments.
    list.add_arc_feathered({0, 0}, 1e12f, 0, 1, Color(1, 1, 1, 1), 1, 1, 0);
    EXPECT_EQ(list.command_count(), 8192u * 6 + 10);
    list.reset();
    list.add_arc_feathered({0, 0}, 10, 0, 1, Color(1, 1, 1, 1), 1, 1, 1 << 30);
    EXPECT_EQ(list.command_count(), 8192u * 6 + 10);
    list.reset();
    list.add_radial_gradient_rings({0, 0}, 0, 10, Color(), Color(), 16, 1 << 30);
    EXPECT_EQ(list.command_count(), 4096u + 1);
}

TEST(PaintEffects, SdfRingCoversABandAroundTheRect) {
    DrawList list;
    RingStyle style;
    style.width = 2;
    style.gap = 2;
    style.color = Color(1, 0, 0, 1);
    draw_sdf_ring_pixels(list, {10, 10, 30, 30}, style, 0);
    ASSERT_GT(list.command_count(), 0u);
    for (const auto& c : list.layer(0)) {
        const auto& r = std::get<RectFilled>(c);
        EXPECT_EQ(r.rect.max_x - r.rect.min_x, 1);
        // Pixels are judged at their centres, then moved into the rectangle's own frame around
        // (20, 20). Pixel (7, 20) becomes (-12.5, 0.5), a distance of 2.5. The limits 1 and 4.6
        // leave room for partly covered pixels beside the band.
        const Vec2 p{r.rect.min_x + 0.5f, r.rect.min_y + 0.5f};
        // No pixel inside the rect (plus its gap) and none beyond the ring.
        const float d = rounded_rect_sdf(p.x - 20, p.y - 20, 10, 10, 0);
        EXPECT_GT(d, 1.0f);
        EXPECT_LT(d, 4.6f);
    }
    // A full-coverage pixel on the ring's middle line (x = 7.5 is 2.5 left of the rect).
    bool found = false;
    for (const auto& c : list.layer(0)) {
        const auto& r = std::get<RectFilled>(c);
        if (r.rect.min_x == 7 && r.rect.min_y == 20) {
            found = true;
            EXPECT_FLOAT_EQ(r.color.a, 1.0f);
        }
    }
    EXPECT_TRUE(found);

    DrawList pulsing;
    style.pulse = 0.2f;
    style.color = Color(1, 0, 0, 0.5f);
    // The pulse scales alpha by 1 + 0.2 * sin(4t), so 0.5 becomes 0.5 * 1.2 = 0.6 at the peak.
    draw_sdf_ring_pixels(pulsing, {10, 10, 30, 30}, style, kPi / 8);  // sin(4t) = 1
    for (const auto& c : pulsing.layer(0)) {
        const auto& r = std::get<RectFilled>(c);
        if (r.rect.min_x == 7 && r.rect.min_y == 20) {
            EXPECT_FLOAT_EQ(r.color.a, 0.6f);
        }
    }
}

}  // namespace

#include <gtest/gtest.h>

#include <cmath>

#include "zentra/core/animation.hpp"
#include "zentra/core/id.hpp"

namespace {

using namespace zentra;

constexpr std::uint64_t kMs = 1000000;

TEST(CoreEasing, CurveValues) {
    struct Case {
        int curve;
        float t;
        float value;
    };
    const Case cases[] = {
        {0, 0.3f, 0.3f},      {1, 0.5f, 0.25f},       {2, 0.5f, 0.75f},   {3, 0.25f, 0.125f},
        {3, 0.75f, 0.875f},   {4, 0.5f, 0.125f},      {5, 0.5f, 0.875f},  {6, 0.25f, 0.0625f},
        {6, 0.75f, 0.9375f},  {7, 0.5f, 0.0625f},     {8, 0.5f, 0.9375f}, {9, 0.25f, 0.03125f},
        {9, 0.75f, 0.96875f}, {10, 1.0f, 1.0f},       {11, 1.0f, 1.0f},   {12, 0.5f, 0.5f},
        {13, 0.0f, 0.0f},     {13, 1.0f, 1.0f},       {14, 1.0f, 1.0f},   {14, 0.0f, 0.0f},
        {15, 0.0f, 0.0f},     {15, 1.0f, 1.0f},       {15, 0.5f, 0.5f},   {16, 0.0f, 0.0f},
        {16, 1.0f, 1.0f},     {17, 0.5f, 1.0876975f}, {17, 1.0f, 1.0f},   {17, 0.0f, 0.0f},
        {18, 1.0f, 1.0f},     {18, 0.2f, 0.3025f},    {99, 0.3f, 0.3f},   {-1, 0.7f, 0.7f},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(ease(static_cast<Easing>(c.curve), c.t), c.value, 2e-6f)
            << "curve " << c.curve << " t " << c.t;
    }
    // Exact where the curve defines the end points exactly.
    EXPECT_EQ(ease(Easing::InExpo, 0.0f), 0.0f);
    EXPECT_EQ(ease(Easing::OutExpo, 1.0f), 1.0f);
    EXPECT_EQ(ease(Easing::OutBounce, 1.0f), 1.0f);
    // Each curve runs from 0 to 1 (in_expo and out_expo within their 2^-10 offsets).
    for (int k = 0; k <= 18; ++k) {
        EXPECT_NEAR(ease(static_cast<Easing>(k), 0.0f), 0.0f, 1e-3f) << k;
        EXPECT_NEAR(ease(static_cast<Easing>(k), 1.0f), 1.0f, 1e-3f) << k;
    }
}

TEST(CoreTween, RunsFromFirstSampleForItsDuration) {
    FloatTween t;
    t.retarget(10.0f, 100 * kMs, Easing::Linear);
    EXPECT_EQ(t.sample(1000 * kMs), 0.0f);  // stamps the start
    EXPECT_FLOAT_EQ(t.sample(1050 * kMs), 5.0f);
    EXPECT_TRUE(t.running);
    EXPECT_EQ(t.sample(1100 * kMs), 10.0f);
    EXPECT_TRUE(t.finished);
    EXPECT_FALSE(t.running);
    EXPECT_EQ(t.sample(5000 * kMs), 10.0f);

    FloatTween zero;
    zero.retarget(3.0f, 0, Easing::OutBack);
    EXPECT_EQ(zero.sample(7), 3.0f);
    EXPECT_TRUE(zero.finished);

    FloatTween idle;
    idle.current = 4.0f;
    EXPECT_EQ(idle.sample(123), 4.0f);
}

TEST(CoreColorAnimation, SetTargetRestartsOnlyOnChange) {
    ColorAnimation anim;
    EXPECT_FALSE(anim.valid);
    EXPECT_EQ(anim.a.current, 1.0f);
    EXPECT_EQ(anim.r.easing, Easing::OutCubic);

    anim.snap_to(Color(0, 0, 0, 1));
    EXPECT_TRUE(anim.valid);
    const Color white(1, 1, 1, 1);
    std::uint64_t now = 1000 * kMs;
    // Called every frame with the same colour: it arrives after the duration.
    for (int frame = 0; frame <= 7; ++frame, now += 16 * kMs) {
        anim.set_target(white, 100, Easing::Linear);
        anim.sample(now);
    }
    EXPECT_FALSE(anim.r.running);
    EXPECT_EQ(anim.sample(now), white);

    // Change midway: restarts from the value reached.
    anim.set_target(Color(0, 0, 0, 1), 100, Easing::Linear);
    anim.sample(now);
    anim.sample(now + 50 * kMs);
    const float midway = anim.r.current;
    EXPECT_NEAR(midway, 0.5f, 1e-4f);
    anim.set_target(Color(1, 0, 0, 1), 100, Easing::Linear);
    EXPECT_EQ(anim.r.start, midway);
    EXPECT_EQ(anim.g.start, 1.0f);  // g kept its running tween towards 0
    EXPECT_EQ(anim.g.target, 0.0f);
    EXPECT_FALSE(anim.a.running);  // alpha unchanged, left alone

    // A NaN target counts as changed; the sampled colour is still clamped.
    ColorAnimation n;
    Color nan_colour;
    nan_colour.r = NAN;
    n.set_target(nan_colour, 0, Easing::Linear);
    EXPECT_TRUE(n.r.running);
    const Color out = n.sample(1);
    EXPECT_FALSE(std::isnan(out.r));
}

TEST(CoreAnimationCache, SetsComeFromTheWholeKey) {
    // Widget keys carry the id hash in the high bits; the low bits are all zero.
    AnimationCache<ColorAnimation> cache;
    const char* labels[] = {"Open", "Save", "Export", "Nest", "Cancel", "About", "Settings"};
    for (int frame = 0; frame < 3; ++frame) {
        for (const char* label : labels) {
            const std::uint64_t key = static_cast<std::uint64_t>(make_id(label).hash) << 32;
            ColorAnimation& a = cache.get(key);
            if (frame > 0) {
                EXPECT_TRUE(a.valid) << label << " lost its animation";
            }
            a.valid = true;
        }
    }
    EXPECT_EQ(cache.evictions(), 0u);
    EXPECT_EQ(cache.inserts(), 7u);
    EXPECT_EQ(cache.hits(), 14u);
    EXPECT_EQ(cache.misses(), 7u);
}

TEST(CoreAnimationCache, ThirdKeyOfASetEvictsTheLeastRecentlyUsed) {
    AnimationCache<FloatTween> cache;
    const std::uint64_t k1 = 5, k2 = 5 + 64, k3 = 5 + 128;  // same set
    ASSERT_EQ(animation_set_of(k1), animation_set_of(k3));
    cache.get(k1).current = 1;
    cache.get(k2).current = 2;
    cache.get(k1);  // k1 used more recently than k2
    FloatTween& t3 = cache.get(k3);
    EXPECT_EQ(t3.current, 0.0f);  // reset value
    EXPECT_EQ(cache.evictions(), 1u);
    ASSERT_NE(cache.peek(k1), nullptr);
    EXPECT_EQ(cache.peek(k1)->current, 1.0f);
    EXPECT_EQ(cache.peek(k2), nullptr);
    // An evicted key starts again from the reset state.
    EXPECT_EQ(cache.get(k2).current, 0.0f);
    EXPECT_EQ(cache.evictions(), 2u);

    // Colour values come back in their reset state (alpha 1, not valid).
    AnimationCache<ColorAnimation> colours;
    colours.get(1).valid = true;
    colours.get(65);
    colours.get(129);
    EXPECT_FALSE(colours.get(1).valid);
    EXPECT_EQ(colours.get(1).a.current, 1.0f);
}

}  // namespace

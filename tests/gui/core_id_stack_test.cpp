/*
 * Checks how a Context turns widget ids into scoped ids and how it copes with pushes and pops that
 * do not match. One test resolves the same id under several scope chains and compares the results
 * once the scopes have closed. Another makes one unbalanced call per frame with strict stacks off
 * and reads the fault counter and stack depths after end_frame. A debug-only test expects such
 * mistakes to abort instead.
 */
#include <gtest/gtest.h>

#include "zentra/core/context.hpp"

namespace {

using namespace zentra;

TEST(CoreIdStack, ScopesSeparateEqualLabelsAndNest) {
    Context ctx;
    ctx.begin_frame(1);
    const WidgetId ok = make_id("OK");
    EXPECT_EQ(ctx.resolve_id(ok), ok);  // top level: unchanged

    // Kept outside the scopes, because each IdScope ends with its block and the ids are compared
    // only afterwards.
    WidgetId in_a, in_b, in_a_again, nested, row0, row1;
    {
        IdScope a(ctx, "panel_a");
        in_a = ctx.resolve_id(ok);
        {
            IdScope row(ctx, 0);
            row0 = ctx.resolve_id(ok);
        }
        {
            IdScope row(ctx, 1);
            row1 = ctx.resolve_id(ok);
        }
        // Both row scopes have closed by now, so this one sits directly under panel_a.
        IdScope inner(ctx, "inner");
        nested = ctx.resolve_id(ok);
    }
    {
        IdScope b(ctx, "panel_b");
        in_b = ctx.resolve_id(ok);
    }
    {
        IdScope a(ctx, "panel_a");
        in_a_again = ctx.resolve_id(ok);
    }
    EXPECT_EQ(ctx.id_stack_depth(), 0u);
    EXPECT_NE(in_a, ok);
    EXPECT_NE(in_a, in_b);
    EXPECT_EQ(in_a, in_a_again);  // stable across calls
    EXPECT_NE(nested, in_a);
    EXPECT_NE(row0, row1);
    // Index 0 must still change the id; a scope that mixed it in as a no-op would make the first
    // row collide with its panel.
    EXPECT_NE(row0, in_a);
    EXPECT_STREQ(in_a.label, "OK");  // the label stays for display
    ctx.end_frame();
    EXPECT_EQ(ctx.stack_faults(), 0u);
}

// Each case leaves one stack unbalanced; without strict stacks the context repairs it.
struct StackFaultCase {
    const char* name;
    void (*run)(Context&);
    std::size_t clip_depth_after_end;
};

TEST(CoreIdStack, UnbalancedPushesAndPopsAreRepaired) {
    const StackFaultCase cases[] = {
        {"pop_id without push", [](Context& c) { c.pop_id(); }, 0},
        {"id scope left open", [](Context& c) { c.push_id("open"); }, 0},
        {"pop_clip without push", [](Context& c) { c.pop_clip_rect(); }, 0},
        {"clip left open",
         [](Context& c) {
             c.push_clip_rect({0, 0, 5, 5});
         },
         0},
        {"pop_layer without push", [](Context& c) { c.pop_layer(); }, 0},
        {"layer left open", [](Context& c) { c.push_layer(2); }, 0},
        {"end_child at the root", [](Context& c) { c.end_child(); }, 0},
    };
    for (const StackFaultCase& tc : cases) {
        SCOPED_TRACE(tc.name);
        Context ctx;
        ctx.set_strict_stacks(false);
        ctx.begin_frame(1);
        tc.run(ctx);
        ctx.end_frame();
        // A lower bound, since one mistake may be counted more than once.
        EXPECT_GE(ctx.stack_faults(), 1u);
        EXPECT_EQ(ctx.draw_list().clip_stack().size(), tc.clip_depth_after_end);
        EXPECT_EQ(ctx.draw_list().layer_stack_depth(), 0u);
        EXPECT_EQ(ctx.draw_list().current_layer(), 0u);
        EXPECT_EQ(ctx.id_stack_depth(), 0u);
    }

    // A balanced frame is no fault, and a clip left open is closed with a recorded pop.
    Context ctx;
    ctx.set_strict_stacks(false);
    ctx.begin_frame(1);
    ctx.push_clip_rect({0, 0, 5, 5});
    ctx.end_frame();
    const auto& cmds = ctx.draw_list().layer(0);
    // The two commands are the recorded push and the pop that end_frame added.
    ASSERT_EQ(cmds.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<paint::PopClipRect>(cmds.back()));
}

#ifndef NDEBUG
TEST(CoreIdStackDeathTest, UnbalancedPopFailsAnAssertionInDebugBuilds) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            Context ctx;
            ctx.begin_frame(1);
            ctx.pop_layer();
        },
        "unbalanced");
    // An open scope is legal until the frame ends, so here end_frame has to raise the failure.
    EXPECT_DEATH(
        {
            Context ctx;
            ctx.begin_frame(1);
            ctx.push_id("left open");
            ctx.end_frame();
        },
        "unbalanced");
}
#endif

}  // namespace

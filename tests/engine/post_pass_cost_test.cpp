// The post passes' fast paths: contact vertices of convex pairs without a Boolean run, the
// deep-point proof of the pass scene, the inputs taken from the run model, and the passes
// answering their stop while they work on outlines of hundreds of vertices.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "post/envelope_shrink.hpp"
#include "post/gap_relocation.hpp"
#include "post/post_pass_cache.hpp"
#include "post/post_pass_ops.hpp"
#include "post/post_pass_scene.hpp"
#include "run/run_model.hpp"
#include "support/post_pass_fixtures.hpp"
#include "tarsk/placement/layout.hpp"

namespace {

using namespace tarsk::nestengine;

using namespace tarsk::records;
using post_pass_fixtures::place;
using post_pass_fixtures::rect;
using tarsk::BBox;
using tarsk::Polygon;
using tarsk::Vec2;
using Clock = std::chrono::steady_clock;

Polygon regular(int n, double r, Vec2 c = {0, 0}, double phase = 0.1) {
    std::vector<Vec2> ring;
    for (int k = 0; k < n; ++k) {
        const double a = phase + 2.0 * std::numbers::pi * k / n;
        ring.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
    }
    return Polygon(ring);
}

// A star with `n` points, radii r and r/2.5, counter-clockwise.
Polygon star(int n, double r, Vec2 c = {0, 0}) {
    std::vector<Vec2> ring;
    for (int k = 0; k < 2 * n; ++k) {
        const double a = std::numbers::pi * k / n;
        const double rr = k % 2 == 0 ? r : r / 2.5;
        ring.push_back({c.x + rr * std::cos(a), c.y + rr * std::sin(a)});
    }
    return Polygon(ring);
}

// Convex pairs, small (exact hull of the differences) and large (both reduced to 48-vertex
// hulls first): every contact vertex puts the moving outline against the fixed one, touching
// but not overlapping, and pushing it 0.5 mm towards the fixed centre makes them overlap. The
// vertices are also the corners of the no-fit polygon: their box is the box of the Minkowski
// difference.
TEST(ContactTranslations, ConvexPairsGiveTouchingPositionsOnly) {
    struct Case {
        const char* name;
        Polygon fixed;
        Polygon moving;
    };
    const std::vector<Case> cases = {
        {"squares", rect(0, 0, 40, 40), rect(0, 0, 10, 20)},
        {"triangle on hexagon", Polygon({{0, 0}, {30, 0}, {10, 25}}), regular(6, 20, {50, 50})},
        {"large discs", regular(200, 60), regular(150, 25, {5, 5}, 0.3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Vec2> ts = contact_translations(c.fixed, c.moving);
        ASSERT_GE(ts.size(), 3u);
        const BBox f = c.fixed.bbox(), m = c.moving.bbox();
        BBox span;
        for (const Vec2& t : ts) span.include(t);
        const bool large = c.fixed.outer.size() * c.moving.outer.size() > 4096;
        if (!large) {
            EXPECT_NEAR(span.min_x, f.min_x - m.max_x, 1e-9);
            EXPECT_NEAR(span.max_x, f.max_x - m.min_x, 1e-9);
            EXPECT_NEAR(span.min_y, f.min_y - m.max_y, 1e-9);
            EXPECT_NEAR(span.max_y, f.max_y - m.min_y, 1e-9);
        }
        const Vec2 centre = f.center();
        for (const Vec2& t : ts) {
            const Polygon at = c.moving.translated(t);
            if (!large) {
                EXPECT_FALSE(tarsk::placement::polygons_collide(at, c.fixed));
            }
            const Vec2 d = centre - at.bbox().center();
            const double len = d.length();
            ASSERT_GT(len, 0.0);
            EXPECT_TRUE(tarsk::placement::polygons_collide(at.translated(d * (0.5 / len)), c.fixed))
                << "t = " << t.x << ", " << t.y;
        }
    }
}

// A non-convex pair: every contact vertex touches without overlap, and the corners of the U's
// slot (where the block rests inside the pocket) are among them.
TEST(ContactTranslations, NonConvexPairKeepsThePocketCorners) {
    const Polygon u = post_pass_fixtures::u_shape(60, 40, 10);  // slot x in [10, 50], y >= 10
    const Polygon block = rect(0, 0, 20, 20);
    const std::vector<Vec2> ts = contact_translations(u, block);
    ASSERT_FALSE(ts.empty());
    for (const Vec2& t : ts) {
        EXPECT_FALSE(tarsk::placement::polygons_collide(block.translated(t), u))
            << "t = " << t.x << ", " << t.y;
    }
    for (const Vec2 corner : {Vec2{10, 10}, Vec2{30, 10}}) {
        bool found = false;
        for (const Vec2& t : ts) found = found || (t - corner).length() < 1e-6;
        EXPECT_TRUE(found) << corner.x << ", " << corner.y;
    }
}

// The scene with deep points answers exactly as the exact rule, over random stars and discs at
// random shifts (many of them deep overlaps the proof settles, many near contact).
TEST(PassScene, DeepPointProofAgreesWithTheExactRule) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> pos(20.0, 180.0);
    std::uniform_real_distribution<double> size(8.0, 30.0);
    const BBox sheet(0, 0, 200, 200);
    const Polygon frame = rect(0, 0, 200, 200);
    int proved = 0, free = 0;
    for (int round = 0; round < 6; ++round) {
        std::vector<Polygon> placed;
        for (int k = 0; k < 6; ++k) {
            const Vec2 c{pos(rng), pos(rng)};
            placed.push_back(k % 2 == 0 ? star(5 + k, size(rng), c)
                                        : regular(12 + k, size(rng), c));
        }
        PostPassCache cache;
        detail::PassScene scene(frame, {rect(90, 90, 20, 20)}, cache);
        scene.set_placed(placed);
        const Polygon shape = round % 2 == 0 ? star(7, size(rng)) : regular(30, size(rng));
        const std::vector<Vec2> deep = detail::deep_points(shape);
        ASSERT_FALSE(deep.empty());
        for (int k = 0; k < 150; ++k) {
            const Vec2 shift{pos(rng), pos(rng)};
            const Polygon moved = shape.translated(shift);
            const std::size_t skip = k % 3 == 0 ? static_cast<std::size_t>(k % 6) : detail::kNoSkip;
            const bool exact = scene.collides(moved, skip);
            EXPECT_EQ(scene.collides(moved, deep, shift, skip), exact) << round << " " << k;
            free += exact ? 0 : 1;
            proved += exact ? 1 : 0;
        }
    }
    EXPECT_GT(proved, 50);
    EXPECT_GT(free, 50);
    // Deep points keep twice the probe depth from the outline; a sliver has none.
    for (const Vec2& p : detail::deep_points(star(6, 20))) {
        EXPECT_TRUE(star(6, 20).contains(p));
    }
    EXPECT_TRUE(detail::deep_points(rect(0, 0, 100, 0.15)).empty());
}

// The record built from the run model holds what the one built from the problem holds, and
// the sheet's keep-out regions besides.
TEST(MakePostPassInputs, RunModelGivesTheProblemsRecord) {
    NestingProblem problem;
    for (std::uint32_t i = 0; i < 3; ++i) {
        PartDefinition part;
        part.id = i;
        part.shape = i == 1 ? post_pass_fixtures::u_shape(60, 40, 10) : rect(0, 0, 30.0 + i, 20);
        part.quantity = 2;
        problem.parts.push_back(part);
    }
    problem.parts[2].allow_rotation = false;
    SheetDefinition sheet;
    sheet.boundary = rect(0, 0, 500, 300);
    sheet.obstacles.push_back(rect(200, 100, 30, 30));
    problem.sheets.push_back(sheet);
    problem.preplaced.push_back(place(0, 0, {400, 200}));
    problem.parts[0].quantity = 3;

    const PostPassInputs from_problem = make_post_pass_inputs(problem);
    const auto model = build_run_model(problem);
    const PostPassInputs from_model = make_post_pass_inputs(*model);

    ASSERT_EQ(from_model.part_outlines.size(), from_problem.part_outlines.size());
    for (std::size_t i = 0; i < from_model.part_outlines.size(); ++i) {
        EXPECT_NEAR(std::fabs(from_model.part_outlines[i].area()),
                    std::fabs(from_problem.part_outlines[i].area()), 1e-9);
        EXPECT_EQ(from_model.part_outlines[i].bbox().min_x,
                  from_problem.part_outlines[i].bbox().min_x);
    }
    EXPECT_EQ(from_model.part_angles, from_problem.part_angles);
    EXPECT_EQ(from_model.locked, from_problem.locked);
    EXPECT_EQ(from_model.sheet_outline.bbox().max_x, 500.0);
    // Every obstacle of the problem's record is covered by one of the model's.
    for (const Polygon& o : from_problem.fixed_obstacles) {
        const BBox b = o.bbox();
        bool covered = false;
        for (const Polygon& m : from_model.fixed_obstacles) {
            const BBox mb = m.bbox();
            covered = covered || (mb.min_x <= b.min_x + 1e-9 && mb.min_y <= b.min_y + 1e-9 &&
                                  mb.max_x >= b.max_x - 1e-9 && mb.max_y >= b.max_y - 1e-9);
        }
        EXPECT_TRUE(covered);
    }
}

// A loose layout of rows x cols round parts and stars (a disc of `vertices` vertices, a star of
// vertices / 5 points): with 200 vertices and 30 parts, enough work that neither pass finishes
// in the few milliseconds before its stop answers true.
struct RoundLayout {
    PostPassInputs in;
    NestingSolution solution;
};

RoundLayout round_layout(int vertices = 200, int rows = 5, int cols = 6) {
    RoundLayout r;
    r.in = post_pass_fixtures::inputs({regular(vertices, 20), star(vertices / 5, 25)}, 800, 800,
                                      {0.0, std::numbers::pi / 2, std::numbers::pi});
    std::vector<Placement> ps;
    std::uint32_t n = 0;
    for (int row = 0; row < rows; ++row) {
        for (int col = 0; col < cols; ++col) {
            ps.push_back(place(static_cast<std::uint32_t>((row + col) % 2), n++,
                               {40.0 + 120.0 * col + 7.0 * row, 40.0 + 140.0 * row}));
        }
    }
    r.solution = post_pass_fixtures::one_sheet(ps);
    return r;
}

// Each pass, given a stop that turns true a few milliseconds in (a cancel or the run's
// deadline), returns soon after while its own budget is far from spent, and leaves a valid
// layout; a stop true from the start leaves the layout as it was.
TEST(PostPassStop, PassesAnswerTheirStopAndStayValid) {
    PostPassCache cache;
    for (const double after_ms : {0.0, 5.0}) {
        for (int pass = 0; pass < 2; ++pass) {
            SCOPED_TRACE(testing::Message() << "pass " << pass << " stop after " << after_ms);
            RoundLayout r = round_layout();
            const NestingSolution before = r.solution;
            const auto t0 = Clock::now();
            const auto stop_at = t0 + std::chrono::microseconds(static_cast<long>(after_ms * 1000));
            auto stop = [stop_at] { return Clock::now() >= stop_at; };
            if (pass == 0) {
                EnvelopeShrinkParams params;
                params.time_limit_ms = 60000.0;
                params.stop = stop;
                envelope_shrink_pass(r.solution, r.in, params, cache);
            } else {
                GapRelocationParams params;
                params.time_limit_ms = 60000.0;
                params.stop = stop;
                gap_relocation_pass(r.solution, r.in, params, cache);
            }
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            // One candidate under way when the stop turns true; sanitizers on a loaded machine.
            EXPECT_LT(ms, after_ms + 1500.0);
            if (after_ms == 0.0) {
                EXPECT_EQ(r.solution.sheets[0].placements, before.sheets[0].placements);
            }
            post_pass_fixtures::layout_valid(r.solution, r.in);
        }
    }
}

// With the time to finish, the shrink still pulls the loose round layout together: the fast
// paths keep what the pass gains.
TEST(PostPassStop, UnstoppedShrinkStillGains) {
    PostPassCache cache;
    RoundLayout r = round_layout(40, 3, 4);
    const double before =
        post_pass_fixtures::box_area(placements_bbox(r.solution.sheets[0], r.in.part_outlines));
    GapRelocationParams gap;
    gap.time_limit_ms = 60000.0;
    gap_relocation_pass(r.solution, r.in, gap, cache);
    EnvelopeShrinkParams shrink;
    shrink.time_limit_ms = 60000.0;
    const EnvelopeShrinkStats stats = envelope_shrink_pass(r.solution, r.in, shrink, cache);
    const double after =
        post_pass_fixtures::box_area(placements_bbox(r.solution.sheets[0], r.in.part_outlines));
    EXPECT_LT(after, 0.8 * before);
    EXPECT_GE(stats.moves, 1u);
    post_pass_fixtures::layout_valid(r.solution, r.in);
}

}  // namespace

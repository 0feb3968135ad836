#include "prepare/preprocessing.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <numbers>
#include <thread>
#include <vector>

#include "tarsk/cam/leads.hpp"
#include "tarsk/nestengine/nesting_manager.hpp"
#include "tarsk/polybool.hpp"
#include "voskel_test/shapes.hpp"

namespace {

using tarsk::BBox;
using tarsk::Polygon;
using tarsk::Vec2;
using namespace tarsk::nestengine;
using namespace tarsk::records;

constexpr double kPiPrep = std::numbers::pi;

using voskel_test::rect;

Polygon prep_regular(std::size_t n, double r, double phase = 0.0) {
    std::vector<Vec2> ring;
    for (std::size_t i = 0; i < n; ++i) {
        const double a = phase + 2.0 * kPiPrep * static_cast<double>(i) / static_cast<double>(n);
        ring.push_back({r * std::cos(a), r * std::sin(a)});
    }
    return Polygon(std::move(ring));
}

// A 200 x 100 rectangle with a notch of the given width and depth in its top edge.
Polygon notched(double width, double depth) {
    const double x0 = 100.0 - width / 2, x1 = 100.0 + width / 2;
    return Polygon({{0, 0},
                    {200, 0},
                    {200, 100},
                    {x1, 100},
                    {x1, 100 - depth},
                    {x0, 100 - depth},
                    {x0, 100},
                    {0, 100}});
}

NestingProblem problem_with(std::vector<Polygon> parts) {
    NestingProblem p;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        PartDefinition part;
        part.id = static_cast<std::uint32_t>(i);
        part.shape = std::move(parts[i]);
        p.parts.push_back(std::move(part));
    }
    SheetDefinition sheet;
    sheet.boundary = rect(3000, 1500);
    p.sheets.push_back(sheet);
    return p;
}

// Nothing but the step under test.
ManagerOptions bare_options() {
    ManagerOptions o;
    o.notch_filling_enabled = false;
    o.simplification_enabled = false;
    return o;
}

// The part of `original` outside `cover`, in mm^2.
double uncovered_area(const Polygon& cover, const Polygon& original) {
    const auto d = tarsk::polybool::difference(Polygon(original.outer), Polygon(cover.outer));
    EXPECT_TRUE(d.is_ok());
    double a = 0.0;
    for (const Polygon& p : d.value()) a += std::abs(p.area());
    return a;
}

bool all_finite(const Polygon& p) {
    for (const Vec2& v : p.outer) {
        if (!std::isfinite(v.x) || !std::isfinite(v.y)) return false;
    }
    for (const auto& h : p.holes) {
        for (const Vec2& v : h) {
            if (!std::isfinite(v.x) || !std::isfinite(v.y)) return false;
        }
    }
    return true;
}

void expect_same_problem(const NestingProblem& a, const NestingProblem& b) {
    ASSERT_EQ(a.parts.size(), b.parts.size());
    for (std::size_t i = 0; i < a.parts.size(); ++i) {
        const PartDefinition& x = a.parts[i];
        const PartDefinition& y = b.parts[i];
        EXPECT_EQ(x.id, y.id);
        EXPECT_EQ(x.shape.outer, y.shape.outer);
        EXPECT_EQ(x.shape.holes, y.shape.holes);
        EXPECT_EQ(x.quantity, y.quantity);
        EXPECT_EQ(x.allow_rotation, y.allow_rotation);
        EXPECT_EQ(x.priority, y.priority);
        EXPECT_EQ(x.grain_angle, y.grain_angle);
        EXPECT_EQ(x.grain_tolerance, y.grain_tolerance);
    }
    ASSERT_EQ(a.sheets.size(), b.sheets.size());
    for (std::size_t i = 0; i < a.sheets.size(); ++i) {
        EXPECT_EQ(a.sheets[i].id, b.sheets[i].id);
        EXPECT_EQ(a.sheets[i].boundary.outer, b.sheets[i].boundary.outer);
        EXPECT_EQ(a.sheets[i].boundary.holes, b.sheets[i].boundary.holes);
        ASSERT_EQ(a.sheets[i].obstacles.size(), b.sheets[i].obstacles.size());
        for (std::size_t k = 0; k < a.sheets[i].obstacles.size(); ++k) {
            EXPECT_EQ(a.sheets[i].obstacles[k].outer, b.sheets[i].obstacles[k].outer);
        }
        EXPECT_EQ(a.sheets[i].quantity, b.sheets[i].quantity);
    }
    const ProblemSettings& x = a.settings;
    const ProblemSettings& y = b.settings;
    EXPECT_EQ(x.part_spacing, y.part_spacing);
    EXPECT_EQ(x.edge_spacing, y.edge_spacing);
    EXPECT_EQ(x.kerf_width, y.kerf_width);
    EXPECT_EQ(x.lead_clearance, y.lead_clearance);
    EXPECT_EQ(x.allow_rotation, y.allow_rotation);
    EXPECT_EQ(x.rotations, y.rotations);
    EXPECT_EQ(x.rotation_steps, y.rotation_steps);
    EXPECT_EQ(x.target_angles_deg, y.target_angles_deg);
    EXPECT_EQ(a.preplaced, b.preplaced);
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.description, b.description);
}

// How far a round-join offset of d reaches: a little beyond d, so that no chord of its arcs
// comes closer than d (the offset's contract).
double round_reach(double d) { return d + std::max(0.00025, d / 500.0) + 0.001; }
// Parts may reach a little further (a twentieth of the growth, at most 0.1 mm) for fewer vertices.
double part_reach(double d) {
    return d + std::max(std::max(0.00025, d / 500.0) + 0.001, std::min(0.1, 0.05 * d));
}

TEST(Preprocessing, EdgeSpacingShrinksSheets) {
    struct Case {
        double edge;
        double width, height, remaining;
    };
    const Case cases[] = {{10.0, 3000 - 2 * round_reach(10.0), 1500 - 2 * round_reach(10.0), 0.0},
                          {0.02, 3000 - 2 * round_reach(0.02), 1500 - 2 * round_reach(0.02), 0.0},
                          {0.01, 3000, 1500, 0.01}};
    for (const auto& c : cases) {
        NestingProblem p = problem_with({rect(10, 10)});
        p.settings.edge_spacing = c.edge;
        SheetDefinition obstacle_sheet = p.sheets[0];
        obstacle_sheet.obstacles.push_back(rect(5, 5, {100, 100}));
        p.sheets.push_back(obstacle_sheet);
        preprocess_problem(p, bare_options());
        for (const SheetDefinition& s : p.sheets) {
            const BBox b = s.boundary.bbox();
            EXPECT_NEAR(b.width(), c.width, 1e-3) << c.edge;
            EXPECT_NEAR(b.height(), c.height, 1e-3) << c.edge;
        }
        EXPECT_EQ(p.sheets[1].obstacles[0].outer, rect(5, 5, {100, 100}).outer);
        EXPECT_EQ(p.settings.edge_spacing, c.remaining);
    }
}

TEST(Preprocessing, PartSpacingAndKerfGrowParts) {
    struct Case {
        double kerf, spacing;
        double growth;  // per side
        double spacing_after;
    };
    const Case cases[] = {
        {0.02, 0.0, 0.0, 0.0},    // g = 0.01: not applied
        {0.03, 0.0, 0.015, 0.0},  // g = 0.015
        {0.0, 4.0, 2.0, 0.0},     // half the part spacing
        {1.0, 3.0, 2.0, 0.0},     // half of each
        {0.0, 0.02, 0.0, 0.02},   // too small: spacing stays as it is
    };
    for (const auto& c : cases) {
        NestingProblem p = problem_with({rect(50, 20)});
        p.settings.kerf_width = c.kerf;
        p.settings.part_spacing = c.spacing;
        preprocess_problem(p, bare_options());
        const BBox b = p.parts[0].shape.bbox();
        const double reach = c.growth > 0.0 ? part_reach(c.growth) : 0.0;
        EXPECT_NEAR(b.width(), 50 + 2 * reach, 1e-3) << c.kerf << " " << c.spacing;
        EXPECT_NEAR(b.height(), 20 + 2 * reach, 1e-3);
        EXPECT_EQ(p.settings.part_spacing, c.spacing_after);
        EXPECT_EQ(p.settings.kerf_width, c.kerf);  // the optimizers still read it
    }
}

TEST(Preprocessing, HolesShrinkAndNarrowOnesVanish) {
    Polygon part = rect(100, 100);
    part.holes.push_back({{10, 10}, {10, 13}, {40, 13}, {40, 10}});  // 3 mm wide
    part.holes.push_back({{50, 50}, {50, 80}, {80, 80}, {80, 50}});  // 30 mm square
    NestingProblem p = problem_with({part});
    p.settings.part_spacing = 4.0;  // g = 2: the 3 mm hole closes
    preprocess_problem(p, bare_options());
    const Polygon& s = p.parts[0].shape;
    ASSERT_EQ(s.holes.size(), 1u);
    EXPECT_LT(tarsk::ring_signed_area(s.holes[0]), 0.0);  // still clockwise
    const double side = 30.0 - 2 * part_reach(2.0);
    EXPECT_NEAR(std::abs(tarsk::ring_signed_area(s.holes[0])), side * side, 1e-2);
}

TEST(Preprocessing, CallersProblemIsNotChanged) {
    Polygon holed = rect(80, 60);
    holed.holes.push_back({{10, 10}, {10, 20}, {20, 20}, {20, 10}});
    NestingProblem original =
        problem_with({notched(1, 1), prep_regular(64, 500), holed.reversed()});
    original.settings.part_spacing = 3.0;
    original.settings.edge_spacing = 10.0;
    original.settings.kerf_width = 0.5;
    original.settings.lead_clearance = 6.0;
    original.sheets[0].obstacles.push_back(rect(10, 10, {500, 500}).reversed());
    original.parts[1].grain_angle = 0.5;
    original.parts[2].allow_rotation = false;
    original.settings.rotations = {0.0, 1.0};
    original.preplaced.push_back(Placement{1, 0, {100, 100}, 0.5, false, 0});
    original.name = "job";
    const NestingProblem before = original;

    const NestingProblem pre = preprocessed_copy(original, ManagerOptions{});
    EXPECT_EQ(pre.settings.part_spacing, 0.0);
    EXPECT_EQ(pre.settings.lead_clearance, 0.0);

    expect_same_problem(original, before);
    // Every preprocessed part still covers the real part.
    for (std::size_t i = 0; i < pre.parts.size(); ++i) {
        EXPECT_LE(uncovered_area(pre.parts[i].shape, original.parts[i].shape), 1e-6) << i;
    }
}

TEST(Preprocessing, BrokenSettingsNeverProduceNaN) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double values[] = {nan, -5.0, inf, -inf, 1e300};
    for (double v : values) {
        NestingProblem p = problem_with({rect(50, 20), notched(1, 1)});
        p.settings.part_spacing = v;
        p.settings.edge_spacing = v;
        p.settings.kerf_width = v;
        p.settings.lead_clearance = v;
        preprocess_problem(p, ManagerOptions{});
        for (const PartDefinition& part : p.parts) {
            EXPECT_TRUE(all_finite(part.shape)) << v;
            EXPECT_GE(part.shape.area(), 1000.0 - 1e-6) << v;  // never shrinks
        }
        EXPECT_TRUE(all_finite(p.sheets[0].boundary)) << v;
        EXPECT_GT(p.sheets[0].boundary.area(), 0.0) << v;
    }
}

TEST(Preprocessing, BrokenOptionsKeepOutlinesCovered) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (double v : {nan, inf, -1.0, 1e300}) {
        ManagerOptions o;
        o.simplification_tolerance = v;
        o.notch_length_fraction = v;
        o.notch_area_fraction = v;
        const Polygon dense = prep_regular(64, 150, 0.1);
        const NestingProblem p = preprocessed_copy(problem_with({dense, notched(1, 1)}), o);
        EXPECT_LE(uncovered_area(p.parts[0].shape, dense), 1e-6) << v;
        EXPECT_LE(uncovered_area(p.parts[1].shape, notched(1, 1)), 1e-6) << v;
        EXPECT_TRUE(all_finite(p.parts[0].shape) && all_finite(p.parts[1].shape)) << v;
    }
}

TEST(Preprocessing, NaNCoordinatesDoNotCrash) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    NestingProblem p = problem_with({Polygon({{0, 0}, {nan, 0}, {10, 10}, {0, 10}, {5, 5}}),
                                     Polygon({{0, 0}, {1, 1}}), Polygon()});
    p.settings.part_spacing = 2.0;
    p.settings.lead_clearance = 5.0;
    preprocess_problem(p, ManagerOptions{});
    EXPECT_EQ(p.parts.size(), 3u);
}

TEST(Preprocessing, SimplificationOnlyOfDenseOutlines) {
    ManagerOptions o = bare_options();
    o.simplification_enabled = true;
    o.simplification_tolerance = 5.0;
    // 20 vertices: never simplified, however coarse the tolerance.
    NestingProblem p20 = problem_with({prep_regular(20, 100)});
    preprocess_problem(p20, o);
    EXPECT_EQ(p20.parts[0].shape.outer.size(), 20u);

    // A 64-gon: whatever is taken must contain the original outline.
    for (double radius : {20.0, 100.0, 1000.0}) {
        for (double tol : {0.5, 2.0}) {
            const Polygon original = prep_regular(64, radius, 0.1);
            Polygon shape = original;
            const bool changed = simplify_part_outline(shape, tol);
            EXPECT_LE(uncovered_area(shape, original), 1e-6) << radius << " " << tol;
            EXPECT_GE(shape.area(), original.area() - 1e-6);
            EXPECT_TRUE(shape.is_ccw());
            if (changed) {
                EXPECT_LT(shape.outer.size(), 64u);
                EXPECT_LE(shape.area(), 1.01 * original.area());
            }
        }
    }
    // Dense and large against the tolerance: the simplification is taken, grown so that it
    // still covers the outline.
    const Polygon dense = prep_regular(256, 300, 0.1);
    Polygon big = dense;
    ASSERT_TRUE(simplify_part_outline(big, 0.5));
    EXPECT_LT(big.outer.size(), 128u);
    EXPECT_LE(uncovered_area(big, dense), 1e-6);
    EXPECT_LE(big.area(), 1.01 * dense.area());
}

TEST(Preprocessing, SimplificationOfDenseConcaveOutlineKeepsHoles) {
    // A dense wavy outline around a hole: every reflex dip removed only adds area.
    std::vector<Vec2> ring;
    for (int i = 0; i < 400; ++i) {
        const double a = 2.0 * kPiPrep * i / 400.0;
        const double r = 300.0 + (i % 2 == 0 ? 0.0 : -0.2);
        ring.push_back({r * std::cos(a), r * std::sin(a)});
    }
    Polygon shape(ring, {{{-10, -10}, {-10, 10}, {10, 10}, {10, -10}}});
    const Polygon original = shape;
    ASSERT_TRUE(simplify_part_outline(shape, 0.5));
    EXPECT_LT(shape.outer.size(), 400u);
    EXPECT_EQ(shape.holes, original.holes);
    EXPECT_LE(uncovered_area(shape, original), 1e-6);
}

TEST(Preprocessing, NotchFilling) {
    const ManagerOptions o;  // length and area fractions 0.01
    struct Case {
        Polygon outline;
        bool bridged;
    };
    const Case cases[] = {
        {notched(1, 1), true},   // chord 1 <= 0.01 x 223.6, pocket 1 <= 200
        {notched(1, 60), true},  // deep but narrow: pocket 60 <= 200
        {notched(1, 99), true},  {notched(3, 10), false},  // chord 3 > 2.24
        {rect(200, 100), false},                           // convex
    };
    for (const auto& c : cases) {
        NestingProblem p = problem_with({c.outline});
        ManagerOptions notch_only = bare_options();
        notch_only.notch_filling_enabled = true;
        preprocess_problem(p, notch_only);
        const Polygon& s = p.parts[0].shape;
        EXPECT_EQ(s.outer.size() < c.outline.outer.size(), c.bridged);
        EXPECT_GE(s.area(), c.outline.area() - 1e-9);
        if (c.bridged) {
            EXPECT_NEAR(s.area(), 20000.0, 1e-6);
        }
    }
    // A pocket larger than the area limit stays even with a short chord.
    const Polygon bulb({{0, 0},
                        {200, 0},
                        {200, 100},
                        {101, 100},
                        {101, 90},
                        {150, 90},
                        {150, 20},
                        {50, 20},
                        {50, 90},
                        {99, 90},
                        {99, 100},
                        {0, 100}});
    EXPECT_EQ(fill_small_notches(bulb, 0.01, 0.01).outer.size(), bulb.outer.size());
    // Too few vertices or no area: unchanged copies.
    EXPECT_EQ(fill_small_notches(rect(5, 5), 0.5, 0.5).outer, rect(5, 5).outer);
}

// Notch filling is a refinement a solve cannot wait for: once its deadline has passed it starts
// no more parts, which keep their outlines; the steps before it are done all the same.
TEST(Preprocessing, NotchFillingStartsNoPartAfterItsDeadline) {
    ManagerOptions notch_only = bare_options();
    notch_only.notch_filling_enabled = true;
    const auto now = std::chrono::steady_clock::now();
    struct Case {
        const char* name;
        std::chrono::steady_clock::time_point deadline;
        bool bridged;
    };
    const Case cases[] = {
        {"no deadline", std::chrono::steady_clock::time_point::max(), true},
        {"deadline ahead", now + std::chrono::hours(1), true},
        {"deadline passed", now - std::chrono::seconds(1), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NestingProblem p = problem_with({notched(1, 1), notched(1, 60)});
        p.settings.edge_spacing = 5.0;
        preprocess_problem(p, notch_only, nullptr, c.deadline);
        EXPECT_EQ(p.settings.edge_spacing, 0.0);  // folded into the sheet all the same
        for (std::size_t i = 0; i < 2; ++i) {
            const Polygon original = i == 0 ? notched(1, 1) : notched(1, 60);
            const Polygon& shape = p.parts[i].shape;
            EXPECT_EQ(shape.outer.size() < original.outer.size(), c.bridged) << i;
            if (!c.bridged) {
                EXPECT_NEAR(shape.area(), original.area(), 1e-9) << i;
            }
        }
    }
}

TEST(Preprocessing, LeadLobeAtTheLongestEdge) {
    // Longest edge: (0,0) -> (100,0); the lobe grows out of the corner at the origin.
    const Polygon part = rect(100, 20);
    ASSERT_EQ(tarsk::cam::longest_edge_index(part.outer), 0u);
    const Polygon lobed = lead_clearance_polygon(part, 6.0, 3.0, 2.0, 45.0);
    EXPECT_GT(lobed.area(), part.area());
    EXPECT_LE(uncovered_area(lobed, part), 1e-6);
    const Vec2 tip = tarsk::cam::lead_point({0, 0}, {100, 0}, 6.0, 45.0, true);
    EXPECT_TRUE(lobed.contains(tip * 0.9));
    const BBox b = lobed.bbox();
    EXPECT_LT(b.min_x, -3.0);
    EXPECT_LT(b.min_y, -3.0);
    EXPECT_NEAR(b.max_x, 100.0, 1e-3);  // the far corner gets nothing
    EXPECT_NEAR(b.max_y, 20.0, 1e-3);

    // Through preprocessing: lead_clearance is folded in and cleared.
    NestingProblem p = problem_with({part});
    p.settings.lead_clearance = 6.0;
    preprocess_problem(p, bare_options());
    EXPECT_GT(p.parts[0].shape.area(), part.area());
    EXPECT_EQ(p.settings.lead_clearance, 0.0);

    // Holes are kept.
    Polygon holed = rect(100, 20);
    holed.holes.push_back({{40, 5}, {40, 15}, {60, 15}, {60, 5}});
    EXPECT_EQ(lead_clearance_polygon(holed, 6.0, 3.0, 2.0, 45.0).holes, holed.holes);
    // Degenerate input comes back as it was.
    EXPECT_EQ(lead_clearance_polygon(Polygon({{0, 0}, {1, 0}}), 6, 3, 2, 45).outer.size(), 2u);
    EXPECT_EQ(lead_clearance_polygon(part, 0.0, 0.0, 2.0, 45.0).outer, part.outer);
}

TEST(Preprocessing, AppendOffsetSegment) {
    std::vector<Vec2> pts;
    append_offset_segment(pts, 1.0, {0, 0}, {4, 0});
    EXPECT_EQ(pts, (std::vector<Vec2>{{0, 1}, {0, -1}, {4, 1}, {4, -1}}));
    append_offset_segment(pts, 1.0, {2, 2}, {2, 2});
    EXPECT_EQ(pts.size(), 4u);
}

}  // namespace

namespace {

// The outline that an area-ratio rule would take: 99 % of the area kept, but corners of the
// real part cut off, so parts placed against it would overlap the real cut.
TEST(Preprocessing, SimplificationNeverCutsIntoThePart) {
    const Polygon original = prep_regular(64, 150, 0.1);
    const auto raw = tarsk::polybool::simplify(original, 1.0);
    ASSERT_TRUE(raw.is_ok());
    ASSERT_GE(raw.value().area() / original.area(), 0.99);
    ASSERT_GT(uncovered_area(raw.value(), original), 1.0);

    NestingProblem p = problem_with({original});
    ManagerOptions o = bare_options();
    o.simplification_enabled = true;
    o.simplification_tolerance = 1.0;
    preprocess_problem(p, o);
    EXPECT_LE(uncovered_area(p.parts[0].shape, original), 1e-6);
}

// A dense toothed outline (many small notches) at the vertex limit finishes quickly.
TEST(Preprocessing, DenseToothedOutline) {
    std::vector<Vec2> ring;
    const int teeth = 255;
    for (int i = 0; i < teeth; ++i) {
        const double x = 0.5 * i;
        ring.push_back({x, 0.0});
        ring.push_back({x + 0.2, 0.0});
        ring.push_back({x + 0.2, -0.1});
        ring.push_back({x + 0.3, -0.1});
    }
    // Closed along the bottom at y = -50: the teeth are notches in the top edge.
    std::vector<Vec2> outline = {{0.5 * teeth, -50.0}, {0.5 * teeth, 0.0}};
    for (auto it = ring.rbegin(); it != ring.rend(); ++it) outline.push_back(*it);
    outline.push_back({-0.0001, -50.0});
    const Polygon part(outline);
    ASSERT_GT(part.signed_area(), 0.0);
    const Polygon filled = fill_small_notches(part, 0.01, 0.01);
    EXPECT_LT(filled.outer.size(), part.outer.size());
    EXPECT_GE(filled.area(), part.area());
    EXPECT_LE(uncovered_area(filled, part), 1e-6);
}

}  // namespace

namespace {

// A star of n points (n >= 3) alternating between radius r and 0.8 r: every other vertex is a
// notch that the filling bridges, one quadratic search per bridge.
Polygon prep_star(std::size_t points, double r) {
    std::vector<Vec2> ring;
    for (std::size_t i = 0; i < 2 * points; ++i) {
        const double a = kPiPrep * static_cast<double>(i) / static_cast<double>(points);
        const double rr = i % 2 ? 0.8 * r : r;
        ring.push_back({rr * std::cos(a), rr * std::sin(a)});
    }
    return Polygon(std::move(ring));
}

}  // namespace

// A raised stop flag ends every step at once: the outlines are left as they were given.
TEST(Preprocessing, RaisedStopFlagLeavesThePartsAlone) {
    const std::atomic<bool> stop{true};
    const Polygon star = prep_star(80, 50);
    EXPECT_EQ(fill_small_notches(star, 0.5, 0.5, &stop).outer, star.outer);
    EXPECT_LT(fill_small_notches(star, 0.5, 0.5).outer.size(), star.outer.size());

    ManagerOptions all;  // notch filling and simplification on
    NestingProblem p = problem_with({star, notched(1, 1)});
    p.settings.part_spacing = 4.0;
    p.settings.lead_clearance = 5.0;
    preprocess_problem(p, all, &stop);
    EXPECT_EQ(p.parts[0].shape.outer, star.outer);
    EXPECT_EQ(p.parts[1].shape.outer, notched(1, 1).outer);

    const std::atomic<bool> go{false};
    NestingProblem q = problem_with({notched(1, 1)});
    preprocess_problem(q, all, &go);
    EXPECT_LT(q.parts[0].shape.outer.size(), notched(1, 1).outer.size());
}

// A cancel that arrives while a large job is being prepared ends the solve at once (instead
// of after seconds of preparing hundreds of dense stars), with nothing placed and every
// instance listed unplaced.
TEST(Preprocessing, CancelDuringPreparationEndsTheSolve) {
    std::vector<Polygon> stars;
    for (std::size_t i = 0; i < 120; ++i) stars.push_back(prep_star(90 + i % 10, 30 + i % 7));
    NestingProblem p = problem_with(std::move(stars));
    ManagerOptions options;
    options.solution_cache_enabled = false;
    NestingManager manager(options);
    EngineConfig config;
    config.mode = OptimizationMode::GREEDY;
    config.time_limit = 60.0;
    // Soon after the start: preparing the stars takes about 100 ms in a sanitizer build on a
    // quiet machine, so a later cancel could land after placing began. (A cancel that comes
    // before the solve starts ends it just the same.)
    std::thread canceller([&manager] {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        manager.cancel();
    });
    const auto r = manager.solve(p, config);
    canceller.join();
    ASSERT_TRUE(r.is_ok()) << r.error_message();
    EXPECT_EQ(r.value().placed_count(), 0u);
    EXPECT_EQ(r.value().unplaced.size(), 120u);
}

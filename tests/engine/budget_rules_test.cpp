// Rules that keep every mode within reach of its budget and honest to the problem: a dense
// outline gets a coarse covering envelope for the search (and the easy parts beside it are
// placed), the pipeline keeps locked placements and the angle list (also for parts in holes),
// and a pipeline run whose time is up before placing answers a layout, not an error.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "pipeline/nesting_engine.hpp"
#include "prepare/dense_outline.hpp"
#include "prepare/preprocessing.hpp"
#include "run/run_control.hpp"
#include "support/layout_checks.hpp"
#include "tarsk/nestengine/nesting_manager.hpp"
#include "tarsk/primitives.hpp"

using namespace layout_checks;

namespace {

// A disc of `n` vertices with `waves` ripples of relative depth `depth`.
Polygon budget_wavy_disc(int n, double r, int waves, double depth) {
    std::vector<Vec2> ring;
    for (int i = 0; i < n; ++i) {
        const double a = 2.0 * std::numbers::pi * i / n;
        const double rr = r * (1.0 + depth * std::sin(waves * a));
        ring.push_back({r * 1.5 + rr * std::cos(a), r * 1.5 + rr * std::sin(a)});
    }
    Polygon p(std::move(ring));
    p.normalize_orientation();
    return p;
}

// A comb: a bar with `teeth` thin teeth on a dense baseline (a concave outline the hull would
// fill badly).
Polygon budget_dense_comb(int teeth, int points_per_edge) {
    std::vector<Vec2> ring;
    const double w = 4.0 * teeth;
    auto run = [&](Vec2 a, Vec2 b) {
        for (int k = 0; k < points_per_edge; ++k) {
            const double t = static_cast<double>(k) / points_per_edge;
            ring.push_back({a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t});
        }
    };
    run({0, 0}, {w, 0});
    run({w, 0}, {w, 10});
    for (int i = teeth - 1; i >= 0; --i) {
        const double x = 4.0 * i;
        run({x + 4.0, 10}, {x + 3.0, 10});
        run({x + 3.0, 10}, {x + 3.0, 40});
        run({x + 3.0, 40}, {x + 1.0, 40});
        run({x + 1.0, 40}, {x + 1.0, 10});
        run({x + 1.0, 10}, {x, 10});
    }
    run({0, 10}, {0, 0});
    Polygon p(std::move(ring));
    p.normalize_orientation();
    return p;
}

}  // namespace

// Whatever the dense outline, the envelope has a searchable number of vertices, covers the
// outline and stays close to it; dense holes go, sparse ones stay; sparse outlines are untouched.
TEST(DenseOutline, EnvelopeIsSmallCoversAndStaysClose) {
    Polygon ring_with_dense_hole = budget_wavy_disc(400, 100.0, 8, 0.02);
    {
        std::vector<Vec2> hole;
        for (int i = 0; i < 2000; ++i) {
            const double a = -2.0 * std::numbers::pi * i / 2000;
            hole.push_back({150.0 + 40.0 * std::cos(a), 150.0 + 40.0 * std::sin(a)});
        }
        ring_with_dense_hole.add_hole(std::move(hole));
    }
    Polygon sparse_hole = budget_wavy_disc(3000, 100.0, 12, 0.03);
    sparse_hole.add_hole({{140, 140}, {140, 160}, {160, 160}, {160, 140}});
    struct Case {
        const char* name;
        Polygon shape;
        bool changes;
        std::size_t holes_after;
        double max_growth;  // area ratio allowed
    };
    const std::vector<Case> cases = {
        {"wavy disc 20000", budget_wavy_disc(20000, 120.0, 37, 0.04), true, 0, 1.06},
        {"smooth disc 5000", budget_wavy_disc(5000, 60.0, 0, 0.0), true, 0, 1.03},
        // 40 teeth need more corners than the count allows: teeth merge, the count holds.
        {"dense comb", budget_dense_comb(40, 30), true, 0, 1.35},
        {"dense hole dropped", ring_with_dense_hole, true, 0, 1.20},
        {"sparse hole kept", sparse_hole, true, 1, 1.06},
        {"sparse outline", budget_wavy_disc(200, 50.0, 5, 0.1), false, 0, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Polygon shape = c.shape;
        ASSERT_EQ(thin_dense_outline(shape, 0.5), c.changes);
        if (!c.changes) {
            EXPECT_EQ(shape.outer, c.shape.outer);
            continue;
        }
        EXPECT_LE(shape.outer.size(), kDenseOutlineVertices + kDenseOutlineVertices / 4);
        EXPECT_TRUE(outer_ring_covers(shape, c.shape));
        EXPECT_EQ(shape.holes.size(), c.holes_after);
        EXPECT_TRUE(shape.is_ccw());
        EXPECT_LE(std::abs(shape.area()) - 1.0,
                  std::abs(Polygon(c.shape.outer).area()) * c.max_growth)
            << "the envelope wastes too much";
    }
}

TEST(DenseOutline, DouglasPeuckerKeepsEveryDroppedVertexWithinEpsilon) {
    const Polygon disc = budget_wavy_disc(3000, 80.0, 9, 0.05);
    for (double eps : {0.01, 0.5, 4.0}) {
        const std::vector<Vec2> thin = douglas_peucker_ring(disc.outer, eps);
        ASSERT_GE(thin.size(), 3u) << eps;
        EXPECT_LT(thin.size(), disc.outer.size()) << eps;
        const Polygon t(thin);
        for (const Vec2& v : disc.outer) {
            double best = 1e300;
            for (std::size_t i = 0; i < thin.size(); ++i) {
                const Vec2 a = thin[i];
                const Vec2 d = thin[(i + 1) % thin.size()] - a;
                const double len2 = d.x * d.x + d.y * d.y;
                const double s =
                    len2 > 0 ? std::clamp(((v.x - a.x) * d.x + (v.y - a.y) * d.y) / len2, 0.0, 1.0)
                             : 0.0;
                best = std::min(best, (v - (a + d * s)).length());
            }
            ASSERT_LE(best, eps + 1e-9) << eps;
        }
    }
}

// One dense outline among easy parts no longer takes the whole budget: in every mode the
// easy parts are placed (the sheet has room for all of them), and the answer is sound. The
// modes that stop when done get a budget no loaded machine runs out of; the optimizers keep a
// short one (their greedy floor places the easy parts first).
TEST(DenseOutline, EasyPartsBesideADenseOneArePlacedInEveryMode) {
    NestingProblem problem;
    problem.parts.push_back(part(0, budget_wavy_disc(8000, 100.0, 37, 0.04), 1));
    problem.parts.push_back(part(1, rect(120, 80), 4));
    problem.parts.push_back(part(2, rect(60, 60), 4));
    problem.sheets.push_back(sheet(0, 1200, 800, 1));
    problem.settings.part_spacing = 2.0;
    problem.settings.rotation_steps = 4;
    struct Mode {
        OptimizationMode mode;
        std::uint32_t placement;
        double budget;
    };
    for (const Mode m :
         {Mode{OptimizationMode::GREEDY, 0, 60.0}, Mode{OptimizationMode::GA, 0, 2.0},
          Mode{OptimizationMode::OTS, 0, 2.0}, Mode{OptimizationMode::LAHC, 0, 2.0},
          Mode{OptimizationMode::PIPELINE, 0, 60.0}, Mode{OptimizationMode::PIPELINE, 1, 60.0}}) {
        SCOPED_TRACE(static_cast<int>(m.mode) * 10 + static_cast<int>(m.placement));
        NestingManager manager(quiet_manager_options());
        EngineConfig config;
        config.mode = m.mode;
        config.placement_mode = m.placement;
        config.time_limit = m.budget;
        auto r = manager.solve(problem, config);
        ASSERT_TRUE(r.is_ok()) << r.error_message();
        std::size_t easy = 0;
        for (const SheetResult& s : r.value().sheets) {
            for (const Placement& p : s.placements) easy += p.part_id != 0;
        }
        EXPECT_EQ(easy, 8u);
        expect_inside_sheets(r.value(), problem);
        expect_accounted(r.value(), problem);
    }
}

namespace {

NestingProblem budget_locked_problem() {
    NestingProblem p;
    Polygon ring = rect(200, 200);
    ring.add_hole({{25, 25}, {25, 175}, {175, 175}, {175, 25}});
    p.parts.push_back(part(0, ring, 2));
    p.parts.push_back(part(1, rect(60, 40), 6));
    p.parts.push_back(part(2, rect(100, 100), 2));
    p.sheets.push_back(sheet(0, 800, 500, 2));
    p.settings.rotations = {0.0, std::numbers::pi / 2.0};
    return p;
}

Placement budget_lock(std::uint32_t part_id, std::uint32_t instance, double x, double y) {
    Placement l;
    l.part_id = part_id;
    l.instance = instance;
    l.position = {x, y};
    return l;
}

bool budget_listed_angle(double a, const std::vector<double>& list) {
    for (double b : list) {
        double d = std::fmod(std::abs(a - b), 2.0 * std::numbers::pi);
        if (d > std::numbers::pi) d = 2.0 * std::numbers::pi - d;
        if (d <= 1e-6) return true;
    }
    return false;
}

}  // namespace

// The pipeline keeps the locked placements exactly, counts them against the quantity, places
// nothing over them, and turns every part (those in holes included) only to listed angles; for
// every placement strategy and whether parts go into holes by hole stock or part-in-part.
TEST(PipelineRules, LockedPlacementsAndTheAngleListHold) {
    struct Case {
        const char* name;
        std::vector<Placement> locks;
        std::uint32_t placement_mode;
        bool hole_stock;
    };
    const std::vector<Case> cases = {
        {"no lock, bottom-left, hole stock", {}, 0, true},
        {"lock in the middle, bottom-left", {budget_lock(2, 1, 350, 200)}, 0, true},
        {"two locks, NFP-guided", {budget_lock(2, 0, 0, 0), budget_lock(1, 3, 300, 300)}, 1, false},
        {"lock of a host, hybrid", {budget_lock(0, 0, 580, 280)}, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NestingProblem problem = budget_locked_problem();
        problem.preplaced = c.locks;
        EngineConfig config;
        config.mode = OptimizationMode::PIPELINE;
        config.placement_mode = c.placement_mode;
        config.enable_hole_stock = c.hole_stock;
        config.hole_stock.rotation_count = 8;  // offers 45 degree turns the list does not hold
        config.time_limit = 60.0;
        tarsk::nestengine::NestingEngine engine(config);
        auto r = engine.solve(problem);
        ASSERT_TRUE(r.is_ok()) << r.error_message();
        const NestingSolution& s = r.value();
        ASSERT_FALSE(s.sheets.empty());
        // Locked placements first on the first sheet, unchanged.
        ASSERT_GE(s.sheets.front().placements.size(), c.locks.size());
        for (std::size_t i = 0; i < c.locks.size(); ++i) {
            EXPECT_EQ(s.sheets.front().placements[i], c.locks[i]) << i;
        }
        expect_inside_sheets(s, problem);
        expect_accounted(s, problem);
        const ValidationResult v = validate_geometry(s, problem);
        EXPECT_FALSE(has_errors(v)) << v.summary();
        const std::vector<double> list = problem.settings.rotation_angles();
        for (const SheetResult& sh : s.sheets) {
            for (const Placement& p : sh.placements) {
                EXPECT_TRUE(budget_listed_angle(p.rotation, list))
                    << "part " << p.part_id << " at " << p.rotation;
            }
        }
    }
}

// Every mode answers a run whose time is up at once with a layout (the locked placement kept,
// the rest listed), never with a time-out error.
TEST(PipelineRules, TimeUpBeforePlacingAnswersTheLayoutSoFar) {
    NestingProblem problem = budget_locked_problem();
    problem.preplaced = {budget_lock(2, 0, 0, 0)};
    for (std::uint32_t placement : {0u, 1u, 2u}) {
        SCOPED_TRACE(placement);
        EngineConfig config;
        config.mode = OptimizationMode::PIPELINE;
        config.placement_mode = placement;
        tarsk::nestengine::NestingEngine engine(config);
        auto r = engine.solve(problem, tarsk::nestengine::RunControl(
                                           nullptr, tarsk::nestengine::RunClock::now(), nullptr));
        ASSERT_TRUE(r.is_ok()) << r.error_message();
        ASSERT_EQ(r.value().placed_count(), 1u);
        EXPECT_EQ(r.value().sheets.front().placements.front(), problem.preplaced.front());
        expect_accounted(r.value(), problem);
    }
}

namespace {

// A round ring of `n` vertices per loop: outer radius r, hole radius 0.6 r.
Polygon budget_ring(double r, int n) {
    std::vector<Vec2> outer, hole;
    for (int i = 0; i < n; ++i) {
        const double a = 2.0 * std::numbers::pi * i / n;
        outer.push_back({r + r * std::cos(a), r + r * std::sin(a)});
        hole.push_back({r + 0.6 * r * std::cos(-a), r + 0.6 * r * std::sin(-a)});
    }
    return Polygon(std::move(outer), {std::move(hole)});
}

}  // namespace

// Rings of many sizes give the hole filling and the part-in-part analysis thousands of trials;
// on a short budget those stages take only their share of it, and the placement still places
// parts (before, the preparation used the whole budget and the answer placed nothing).
TEST(PipelineRules, PreparationLeavesThePlacementTime) {
    NestingProblem problem;
    const double radii[] = {200.0, 170.0, 150.0, 120.0, 96.0, 76.0, 60.0, 46.0, 36.0};
    std::uint32_t id = 0;
    for (double r : radii) problem.parts.push_back(part(id++, budget_ring(r, 48), 6));
    problem.parts.push_back(part(id++, budget_wavy_disc(2000, 60.0, 37, 0.04), 1));
    problem.parts.push_back(part(id++, rect(30, 20), 8));
    problem.sheets.push_back(sheet(0, 2000, 1200, 2));
    problem.settings.part_spacing = 2.0;
    problem.settings.rotation_steps = 36;
    for (std::uint32_t placement : {0u, 1u, 2u}) {
        SCOPED_TRACE(placement);
        EngineConfig config;
        config.mode = OptimizationMode::PIPELINE;
        config.placement_mode = placement;
        tarsk::nestengine::NestingEngine engine(config);
        // Long enough that a sanitizer build on a busy machine places a part or two in the
        // placement's share, far too short for the preparation to finish unbounded.
        const auto deadline = tarsk::nestengine::RunClock::now() + std::chrono::seconds(6);
        auto r = engine.solve(problem, tarsk::nestengine::RunControl(nullptr, deadline, nullptr));
        ASSERT_TRUE(r.is_ok()) << r.error_message();
        EXPECT_GT(r.value().placed_count(), 0u);
        std::printf("hole stock %.0f ms, part in part %.0f ms, warm-up %.0f ms, placed %zu\n",
                    engine.stats().hole_stock_ms, engine.stats().part_in_part_ms,
                    engine.stats().warmup_ms, static_cast<std::size_t>(r.value().placed_count()));
        expect_inside_sheets(r.value(), problem);
        expect_accounted(r.value(), problem);
    }
}

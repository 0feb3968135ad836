// The GREEDY run end to end (one-sheet pass, further sheets, rebalance) on a mixed job of
// non-convex parts: wall time, sheets used and placed area per sheet.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "tarsk/nestengine/nesting_manager.hpp"
#include "tarsk/polygon.hpp"

namespace {

using tarsk::Polygon;
using tarsk::Vec2;
using namespace tarsk::nestengine;
using namespace tarsk::records;

constexpr double kPi = 3.14159265358979323846;

// Brings each outline to one winding, so the lists below need not agree on a direction. The first
// point is not repeated at the end; the edge from the last point back to the first is implied.
Polygon ring(std::vector<Vec2> points) {
    Polygon p(std::move(points));
    p.normalize_orientation();
    return p;
}

// Twelve outlines of the kind a sheet-metal job brings: brackets, channels, tees, crosses,
// combs, stars and flanges, 60 to 420 mm across, none of them convex.
std::vector<Polygon> mixed_parts() {
    // The position in this vector becomes the part id in bench_problem, so inserting or reordering
    // an outline renumbers the parts after it.
    std::vector<Polygon> parts;
    parts.push_back(ring({{0, 0}, {300, 0}, {300, 60}, {60, 60}, {60, 200}, {0, 200}}));  // L
    parts.push_back(ring({{0, 0},
                          {240, 0},
                          {240, 160},
                          {190, 160},
                          {190, 50},
                          {50, 50},
                          {50, 160},
                          {0, 160}}));  // U
    parts.push_back(ring({{100, 0},
                          {160, 0},
                          {160, 140},
                          {260, 140},
                          {260, 200},
                          {0, 200},
                          {0, 140},
                          {100, 140}}));  // T
    parts.push_back(ring({{60, 0},
                          {120, 0},
                          {120, 60},
                          {180, 60},
                          {180, 120},
                          {120, 120},
                          {120, 180},
                          {60, 180},
                          {60, 120},
                          {0, 120},
                          {0, 60},
                          {60, 60}}));  // +
    parts.push_back(ring({{0, 0},
                          {200, 0},
                          {200, 50},
                          {80, 50},
                          {80, 100},
                          {280, 100},
                          {280, 150},
                          {0, 150},
                          {0, 100},
                          {30, 100},
                          {30, 50},
                          {0, 50}}));  // S
    parts.push_back(ring({{0, 0},
                          {420, 0},
                          {420, 120},
                          {260, 120},
                          {260, 80},
                          {160, 80},
                          {160, 120},
                          {0, 120}}));  // notched bar
    {
        // Ten points 36 degrees apart, alternating between radius 90 and 40, give five tips. The
        // walk starts straight up: i = 0 gives (90, 180), and i = 5 gives the inner corner (90,
        // 50). Centring on (90, 90) with a largest radius of 90 keeps every coordinate at zero or
        // above.
        std::vector<Vec2> star;
        for (int i = 0; i < 10; ++i) {
            const double r = i % 2 == 0 ? 90.0 : 40.0;
            const double a = kPi / 2 + i * kPi / 5;
            star.push_back({90 + r * std::cos(a), 90 + r * std::sin(a)});
        }
        parts.push_back(ring(star));  // star
    }
    // Teeth and gaps are both 50 wide, so two combs can interlock only at zero part spacing; any
    // positive spacing keeps them apart.
    parts.push_back(ring({{0, 0},
                          {250, 0},
                          {250, 180},
                          {200, 180},
                          {200, 60},
                          {150, 60},
                          {150, 180},
                          {100, 180},
                          {100, 60},
                          {50, 60},
                          {50, 180},
                          {0, 180}}));  // comb
    parts.push_back(ring(
        {{0, 40}, {180, 40}, {180, 0}, {260, 70}, {180, 140}, {180, 100}, {0, 100}}));  // arrow
    parts.push_back(ring({{0, 0},
                          {320, 0},
                          {260, 110},
                          {190, 110},
                          {190, 70},
                          {130, 70},
                          {130, 110},
                          {60, 110}}));  // trapezoid with a notch
    {
        // The outer arc runs from (300, 0) over the top to (0, 0) in 25 points.
        std::vector<Vec2> arc;  // a half ring, 24 segments per side
        for (int i = 0; i <= 24; ++i) {
            const double a = kPi * i / 24;
            arc.push_back({150 + 150 * std::cos(a), 150 * std::sin(a)});
        }
        // The inner arc is walked backwards, from (55, 0) to (245, 0), so the 50 points form one
        // simple outline closed by two short straight ends. Walked in the same direction as the
        // outer arc, the joining edges would cross. The counter must stay signed, because the loop
        // ends when i reaches -1.
        for (int i = 24; i >= 0; --i) {
            const double a = kPi * i / 24;
            arc.push_back({150 + 95 * std::cos(a), 95 * std::sin(a)});
        }
        parts.push_back(ring(arc));  // flange segment
    }
    parts.push_back(ring(
        {{0, 0}, {60, 0}, {60, 40}, {120, 40}, {120, 0}, {180, 0}, {180, 80}, {0, 80}}));  // small
                                                                                           // clip
    return parts;
}

// Builds the same job on every call, with no random input, so timings and counters from different
// runs can be compared. Spacing and rotation settings stay at their defaults.
NestingProblem bench_problem() {
    NestingProblem problem;
    const std::vector<Polygon> shapes = mixed_parts();
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        PartDefinition part;
        part.id = static_cast<std::uint32_t>(i);
        part.shape = shapes[i];
        // The twelve outlines add up to about 283,600 square mm, so 25 of each need about 7.09
        // million. One 3000 x 1500 sheet has 4.5 million, so the job can't fit on one sheet and
        // the multi-sheet step always has work.
        part.quantity = 25;  // 12 x 25 = 300 instances
        problem.parts.push_back(part);
    }
    SheetDefinition sheet;
    sheet.id = 0;
    sheet.boundary = ring({{0, 0}, {3000, 0}, {3000, 1500}, {0, 1500}});
    sheet.quantity = 20;
    problem.sheets.push_back(sheet);
    return problem;
}

void BM_GreedyMixed300(benchmark::State& state) {
    const NestingProblem problem = bench_problem();
    ManagerOptions options;
    options.multi_sheet_enabled = true;
    // One argument switches all three passes together, so the difference between the two rows is
    // their combined effect, not that of a single pass.
    const bool passes = state.range(0) != 0;
    options.gap_relocation_enabled = passes;
    options.envelope_shrink_enabled = passes;
    options.rotation_refinement_enabled = passes;
    NestingManager manager(options);
    // Kept in the order of problem.parts, so the index of a shape equals its part id when the
    // utilization figures are computed.
    std::vector<Polygon> shapes;
    for (const PartDefinition& p : problem.parts) shapes.push_back(p.shape);
    // Declared outside the loop so that the counters can read the last iteration's result.
    NestingSolution solution;
    for (auto _ : state) {
        // Each iteration starts its own run, and both steps below share it. This call is timed,
        // while building the problem and the manager is not.
        const auto run = manager.begin_run();
        auto result = NestingManager::run_greedy_blf(run, problem);
        if (!result.is_ok()) {
            // SkipWithError does not leave the loop by itself; the return does, and it also skips
            // the counters, which would otherwise describe a missing or older solution.
            state.SkipWithError(result.error().message.c_str());
            return;
        }
        solution = std::move(result.value());
        // Needs the greedy result first, since it continues from that solution and changes it in
        // place.
        NestingManager::solve_multi_sheet(run, solution, problem);
        benchmark::DoNotOptimize(solution);
    }
    state.counters["sheets"] = static_cast<double>(solution.sheets.size());
    state.counters["placed"] = static_cast<double>(solution.placed_count());
    state.counters["unplaced"] = static_cast<double>(solution.unplaced.size());
    state.counters["overall_util"] =
        solution.overall_utilization(shapes, problem.sheets.front().boundary);
    // front() on an empty vector is undefined, so a solution without sheets reports no first-sheet
    // figure.
    if (!solution.sheets.empty()) {
        state.counters["first_sheet_util"] =
            solution.sheets.front().utilization(shapes, problem.sheets.front().boundary);
    }
}
// Argument: post passes on (1) or off (0).
BENCHMARK(BM_GreedyMixed300)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();

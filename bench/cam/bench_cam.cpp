// The CAM pipeline and the generic post on a full sheet: 500 placed parts with holes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <optional>
#include <vector>

#include "tarsk/cam/machine_profiles.hpp"
#include "tarsk/cam/pipeline.hpp"
#include "tarsk/cam/post_processor.hpp"

namespace {

using namespace tarsk;
using namespace tarsk::cam;

constexpr double kPi = 3.14159265358979323846;

// The ring has n distinct points and the first is not repeated at the end. Its corners lie on the
// radius, so it encloses slightly less than the true circle.
std::vector<Vec2> circle(Vec2 c, double r, int n) {
    std::vector<Vec2> ring;
    for (int i = 0; i < n; ++i) {
        const double a = -2.0 * kPi * i / n;  // clockwise: a hole
        ring.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
    }
    return ring;
}

// Three part types of 40 x 30 with two or three holes each; the last one also drawn with
// arcs (a rounded end and a round hole) when `arcs` is set.
struct Layout {
    std::vector<Polygon> parts;
    // Runs parallel to `parts`: index 2 here describes the same shape as `parts[2]`.
    ArcGeometryList arc_geometry;
    records::SheetResult sheet;
};

Layout make_layout(bool arcs) {
    Layout l;
    l.parts.push_back(Polygon({{0, 0}, {40, 0}, {40, 30}, {0, 30}},
                              {circle({10, 15}, 5, 32), circle({28, 15}, 4, 32)}));
    l.parts.push_back(
        Polygon({{0, 0}, {40, 0}, {40, 10}, {15, 10}, {15, 30}, {0, 30}},
                {circle({7, 5}, 2.5, 24), circle({7, 22}, 3, 24), circle({30, 5}, 2, 24)}));
    BulgePolygon rounded;
    // A bulge is the tangent of a quarter of the arc's angle, so 1.0 is a half circle: from (25,
    // 0) to (25, 30) it has radius 15 about (25, 15) and reaches x = 40.
    rounded.outer = {{0, 0, 0}, {25, 0, 1.0}, {25, 30, 0}, {0, 30, 0}};
    // Two clockwise half circles between x = 15 and x = 5 close into a hole of radius 5 about (10,
    // 15), matching the 48-point ring in the polygon.
    rounded.holes = {{{15, 15, -1.0}, {5, 15, -1.0}}};
    l.parts.push_back(Polygon(
        [] {
            std::vector<Vec2> ring{{0, 0}};
            // 33 points from -90 to 90 degrees: i = 0 gives (25, 0), i = 16 gives (40, 15), i = 32
            // gives (25, 30).
            for (int i = 0; i <= 32; ++i) {
                const double a = -kPi / 2 + kPi * i / 32;
                ring.push_back({25 + 15 * std::cos(a), 15 + 15 * std::sin(a)});
            }
            ring.push_back({0, 30});
            return ring;
        }(),
        {circle({10, 15}, 5, 48)}));
    l.arc_geometry.resize(3);
    if (arcs) l.arc_geometry[2] = rounded;
    for (int i = 0; i < 500; ++i) {
        records::Placement p;
        p.part_id = static_cast<std::uint32_t>(i % 3);
        p.instance = static_cast<std::uint32_t>(i / 3);
        // 25 columns by 20 rows; i = 499 lands in column 24, row 19, at (1225, 880).
        p.position = {25.0 + (i % 25) * 50.0, 25.0 + (i / 25) * 45.0};
        // Alternating by parity while the type cycles by three gives each type both orientations.
        p.rotation = (i % 2) ? kPi / 2 : 0.0;
        l.sheet.placements.push_back(p);
    }
    return l;
}

CamOptions full_options() {
    CamOptions o;
    o.kerf_width = 1.5;
    o.tabs.enabled = true;
    return o;
}

void BM_Pipeline(benchmark::State& state) {
    const Layout l = make_layout(state.range(0) != 0);
    const CamOptions o = full_options();
    for (auto _ : state) {
        auto r = run_pipeline(l.sheet, l.parts, o, l.arc_geometry);
        if (!r.is_ok()) state.SkipWithError(r.error_message().c_str());
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_Pipeline)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Same pipeline call as BM_Pipeline plus the post, so the difference between the two is roughly
// the cost of the post.
void BM_PipelineAndGenericPost(benchmark::State& state) {
    const Layout l = make_layout(state.range(0) != 0);
    const CamOptions o = full_options();
    const MachineProfile profile = generic_profile();
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto r = run_pipeline(l.sheet, l.parts, o, l.arc_geometry);
        if (!r.is_ok()) {
            state.SkipWithError(r.error_message().c_str());
            // SkipWithError does not leave the loop by itself, and a failed result has no value to
            // post.
            break;
        }
        const std::string program = run_post_processor(r.value(), profile);
        bytes = program.size();
        benchmark::DoNotOptimize(program.data());
    }
    // Size of the last iteration's program, reported as a plain value and not as a rate.
    state.counters["program_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_PipelineAndGenericPost)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

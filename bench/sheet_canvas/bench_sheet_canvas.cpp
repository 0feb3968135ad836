// The sheet canvas on one core, headless: recording a frame of a large layout (with the
// renderer's retained meshes, as the program draws, and with the immediate meshes of the
// fallback), the first frame after a layout arrives, pan and zoom, and the snap candidates and
// placement check of a drag among 200 placed parts.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "nesting_app.hpp"
#include "sheet_canvas.hpp"
#include "zentra/backend/null_renderer.hpp"
#include "zentra/core/context.hpp"

namespace {

using tarsk::Polygon;
using tarsk::Vec2;
using tarsk::records::NestingSolution;
using tarsk::records::PartDefinition;
using tarsk::records::Placement;
using tarsk::records::SheetResult;

struct IdleEngine final : voskel::SolveEngine {
    void set_improvement_callback(ImprovementCallback) override {}
    void cancel() override {}
    tarsk::Result<NestingSolution> solve(const voskel::NestingProblem&,
                                         const tarsk::nestengine::EngineConfig&) override {
        return tarsk::Result<NestingSolution>::from_error(tarsk::ErrorCode::Unknown, "idle");
    }
};

// 40 outlines of 20 to 200 vertices, 40 to 120 mm across, centred on their origin. Typical
// cut parts: ellipses and flattened arcs with three V notches (a few reflex corners); with
// `spiky`, stars whose every other vertex is reflex (the worst case for no-fit polygons).
std::vector<Polygon> shapes(bool spiky = false) {
    std::mt19937 rng(20261218);
    std::uniform_int_distribution<int> vertices(20, 200);
    std::uniform_real_distribution<double> radius(20.0, 60.0);
    std::uniform_real_distribution<double> aspect(0.5, 1.0);
    std::uniform_real_distribution<double> wobble(0.6, 1.0);
    std::vector<Polygon> out;
    for (int s = 0; s < 40; ++s) {
        const int n = vertices(rng);
        const double r = radius(rng);
        const double ry = r * aspect(rng);
        std::vector<Vec2> pts;
        for (int k = 0; k < n; ++k) {
            const double a = 6.283185307179586 * k / n;
            double f = 1.0;
            if (spiky)
                f = k % 2 ? wobble(rng) : 1.0;
            else if (k % (n / 3) == n / 6)
                f = 0.6;
            pts.push_back({f * r * std::cos(a), f * ry * std::sin(a)});
        }
        out.emplace_back(std::move(pts));
    }
    return out;
}

// `per_sheet` placements on each of 5 sheets of 3000 x 1500 mm, on a grid.
std::unique_ptr<voskel::NestingApp> make_app(int per_sheet) {
    auto app = std::make_unique<voskel::NestingApp>(
        [](const tarsk::nestengine::ManagerOptions&) { return std::make_shared<IdleEngine>(); },
        false);
    const auto outlines = shapes();
    for (std::size_t i = 0; i < outlines.size(); ++i) {
        PartDefinition d;
        d.id = static_cast<std::uint32_t>(i);
        d.shape = outlines[i];
        d.quantity = 1;
        app->job.problem.parts.push_back(d);
        tarsk::import::PartEntry e;
        e.code = "P-" + std::to_string(i);
        e.definition_index = static_cast<std::uint32_t>(i);
        e.quantity = 1;
        app->job.part_list.push_back(e);
    }
    app->sync_problem_from_settings();
    NestingSolution solution;
    const int cols = static_cast<int>(std::ceil(std::sqrt(per_sheet * 2.0)));
    const double pitch_x = 3000.0 / cols, pitch_y = 1500.0 / std::ceil(double(per_sheet) / cols);
    for (int s = 0; s < 5; ++s) {
        SheetResult sheet;
        for (int i = 0; i < per_sheet; ++i) {
            Placement p;
            p.part_id = static_cast<std::uint32_t>((i * 7 + s) % 40);
            p.position = {pitch_x * (i % cols + 0.5), pitch_y * (i / cols + 0.5)};
            p.rotation = (i % 4) * 1.5707963267948966;
            sheet.placements.push_back(p);
        }
        solution.sheets.push_back(std::move(sheet));
    }
    app->solve.results.solution = std::move(solution);
    app->ui.screen = 1;
    return app;
}

const zentra::Rect kArea{220, 68, 1400, 976};

void frame(voskel::NestingApp& app, zentra::Context& ctx, std::uint64_t& t) {
    ctx.begin_frame(t += 16'000'000);
    app.draw_sheet_canvas(ctx, kArea);
    benchmark::DoNotOptimize(ctx.draw_list().command_count());
    ctx.end_frame();
}

// Arg 0: placements on each of the 5 sheets (400: a layout of 2,000 parts; 2,000: all of them
// on the sheet on show). Arg 1: 1 with the renderer's retained meshes, 0 immediate meshes.
void BM_SheetCanvasFrame(benchmark::State& state) {
    auto app = make_app(static_cast<int>(state.range(0)));
    zentra::backend::NullRenderer renderer;
    if (state.range(1)) app->canvas_cache.renderer = &renderer;
    zentra::Context ctx;
    ctx.set_display_size({1600, 1000});
    std::uint64_t t = 1;
    frame(*app, ctx, t);
    for (auto _ : state) frame(*app, ctx, t);
    state.counters["commands"] = static_cast<double>(ctx.draw_list().command_count());
    app->canvas_cache.renderer = nullptr;
}
BENCHMARK(BM_SheetCanvasFrame)
    ->Args({400, 1})
    ->Args({2000, 1})
    ->Args({400, 0})
    ->Args({2000, 0})
    ->Unit(benchmark::kMillisecond);

// The first frame after the solve published a layout: every placement has moved and the fill
// cache flag is cleared.
void BM_SheetCanvasNewLayout(benchmark::State& state) {
    auto app = make_app(static_cast<int>(state.range(0)));
    zentra::backend::NullRenderer renderer;
    app->canvas_cache.renderer = &renderer;
    zentra::Context ctx;
    ctx.set_display_size({1600, 1000});
    std::uint64_t t = 1;
    frame(*app, ctx, t);
    double shift = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        shift = shift > 0 ? 0.0 : 0.5;
        for (auto& p : app->solve.results.solution->sheets.front().placements)
            p.position.x += shift;
        app->solve.render_cache_ready.store(false);
        state.ResumeTiming();
        frame(*app, ctx, t);
    }
    app->canvas_cache.renderer = nullptr;
}
BENCHMARK(BM_SheetCanvasNewLayout)->Arg(400)->Arg(2000)->Unit(benchmark::kMillisecond);

// A wheel step or a pan drag every frame; Arg: zoom x 10 before (10: whole sheet, 80: a few
// dozen parts fill the canvas).
void BM_SheetCanvasPanZoom(benchmark::State& state) {
    auto app = make_app(400);
    zentra::backend::NullRenderer renderer;
    app->canvas_cache.renderer = &renderer;
    app->ui.sheet_view.zoom = static_cast<float>(state.range(0)) / 10.0f;
    zentra::Context ctx;
    ctx.set_display_size({1600, 1000});
    std::uint64_t t = 1;
    ctx.input().on_cursor_pos({800, 500});
    frame(*app, ctx, t);
    ctx.input().on_mouse_button(1, true);  // right button: pan
    int i = 0;
    for (auto _ : state) {
        ++i;
        ctx.input().on_cursor_pos({800.0f + static_cast<float>(i % 50), 500.0f});
        if (i % 2)
            ctx.input().on_scroll(0, (i % 4) == 1 ? 1.0f : -1.0f / 1.1f);  // back to where it was
        frame(*app, ctx, t);
    }
    ctx.input().on_mouse_button(1, false);
    app->canvas_cache.renderer = nullptr;
}
BENCHMARK(BM_SheetCanvasPanZoom)->Arg(10)->Arg(80)->Unit(benchmark::kMillisecond);

// Snap candidates for a part dragged among 200 placed parts, the snap search and the placement
// check. Arg 0: 1 a rotation never seen before each time (no-fit polygons computed: the first
// frame of a drag or of a turn), 0 the same rotation (cache hits). Arg 1: 1 the spiky stars,
// 2 no placed parts (the sheet's candidates, which a drag gets first).
void BM_SnapCandidates(benchmark::State& state) {
    const auto outlines = shapes(state.range(1) == 1);
    std::vector<PartDefinition> parts(outlines.size());
    for (std::size_t i = 0; i < outlines.size(); ++i) parts[i].shape = outlines[i];
    SheetResult layout;
    for (int i = 0; i < 200; ++i) {
        Placement p;
        p.part_id = static_cast<std::uint32_t>(i % 40);
        p.position = {150.0 * (i % 20) + 75, 150.0 * (i / 20) + 75};
        layout.placements.push_back(p);
    }
    const Polygon sheet({{0, 0}, {3000, 0}, {3000, 1500}, {0, 1500}});
    const bool cold = state.range(0) != 0;
    double angle = 0.0;
    std::size_t edges = 0;
    const bool no_neighbours = state.range(1) == 2;  // the sheet's candidates alone
    if (no_neighbours) layout.placements.clear();
    if (!cold) {
        Polygon region;  // fill the cache before timing
        benchmark::DoNotOptimize(voskel::compute_snap_edges(
            parts[3].shape, angle, sheet, 10, 5, layout, parts, region, 57, {1130, 480}));
    }
    for (auto _ : state) {
        if (cold) angle += 1e-3;
        Polygon region;
        const auto candidates = voskel::compute_snap_edges(parts[3].shape, angle, sheet, 10, 5,
                                                           layout, parts, region, 57, {1130, 480});
        const auto hit = voskel::find_snap_point(candidates, region, {1130, 480}, 0.35f);
        Placement moved;
        moved.part_id = 3;
        moved.position = hit.index >= 0 ? hit.point : Vec2{1130, 480};
        moved.rotation = angle;
        benchmark::DoNotOptimize(voskel::can_place_manually(moved.placed_polygon(parts[3].shape),
                                                            57, layout, parts, sheet.bbox(), 10,
                                                            hit.index >= 0));
        edges = candidates.size();
    }
    state.counters["edges"] = static_cast<double>(edges);
}
BENCHMARK(BM_SnapCandidates)
    ->Args({1, 0})
    ->Args({1, 1})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SnapCandidates)->Args({0, 0})->Args({1, 2})->Unit(benchmark::kMillisecond);

// The per-frame part of a drag once the candidates are known: the snap search over them and
// the placement check, among 200 placed parts.
void BM_SnapFrame(benchmark::State& state) {
    const auto outlines = shapes();
    std::vector<PartDefinition> parts(outlines.size());
    for (std::size_t i = 0; i < outlines.size(); ++i) parts[i].shape = outlines[i];
    SheetResult layout;
    for (int i = 0; i < 200; ++i) {
        Placement p;
        p.part_id = static_cast<std::uint32_t>(i % 40);
        p.position = {150.0 * (i % 20) + 75, 150.0 * (i / 20) + 75};
        layout.placements.push_back(p);
    }
    const Polygon sheet({{0, 0}, {3000, 0}, {3000, 1500}, {0, 1500}});
    Polygon region;
    const auto candidates = voskel::compute_snap_edges(parts[3].shape, 0.0, sheet, 10, 5, layout,
                                                       parts, region, 57, {1130, 480});
    double x = 1100;
    for (auto _ : state) {
        x = x > 1160 ? 1100 : x + 1;
        const auto hit = voskel::find_snap_point(candidates, region, {x, 480}, 0.35f);
        Placement moved;
        moved.part_id = 3;
        moved.position = hit.index >= 0 ? hit.point : Vec2{x, 480};
        benchmark::DoNotOptimize(voskel::can_place_manually(moved.placed_polygon(parts[3].shape),
                                                            57, layout, parts, sheet.bbox(), 10,
                                                            hit.index >= 0));
    }
    state.counters["edges"] = static_cast<double>(candidates.size());
}
BENCHMARK(BM_SnapFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

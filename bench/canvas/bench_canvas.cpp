// Frame recording through the canvas: 10,000 part outlines of 20 to 100 vertices drawn with
// CanvasPainter (culling what lies off the canvas, merging points closer than half a pixel),
// on top of the canvas's background, grid and border. One core; the figure is the time to
// record one frame's draw list.

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "zentra/core/context.hpp"
#include "zentra/widgets/canvas.hpp"

namespace {

using namespace zentra;

struct Outline {
    std::vector<Vec2> points;
    Rect box;
    Color color;
};

// 10,000 star-shaped outlines (20 to 100 vertices, 20 to 60 mm across) on a 100 x 100 grid of
// 150 mm cells: a large nested layout of 15 x 15 m.
const std::vector<Outline>& outlines() {
    static const std::vector<Outline> all = [] {
        std::mt19937 rng(20261217);
        std::uniform_int_distribution<int> vertices(20, 100);
        std::uniform_real_distribution<float> radius(10.0f, 30.0f);
        std::uniform_real_distribution<float> wobble(0.6f, 1.0f);
        const Color palette[4] = {{0.9f, 0.4f, 0.3f, 1},
                                  {0.3f, 0.8f, 0.5f, 1},
                                  {0.3f, 0.6f, 0.9f, 1},
                                  {0.9f, 0.8f, 0.3f, 1}};
        std::vector<Outline> out;
        out.reserve(10000);
        for (int i = 0; i < 10000; ++i) {
            Outline o;
            const Vec2 c{75.0f + 150.0f * static_cast<float>(i % 100),
                         75.0f + 150.0f * static_cast<float>(i / 100)};
            const int n = vertices(rng);
            const float r = radius(rng);
            o.box = {c.x, c.y, c.x, c.y};
            for (int k = 0; k < n; ++k) {
                const float a = 6.2831853f * static_cast<float>(k) / static_cast<float>(n);
                const float rr = r * wobble(rng);
                const Vec2 p{c.x + rr * std::cos(a), c.y + rr * std::sin(a)};
                o.points.push_back(p);
                o.box = {std::min(o.box.min_x, p.x), std::min(o.box.min_y, p.y),
                         std::max(o.box.max_x, p.x), std::max(o.box.max_y, p.y)};
            }
            o.color = palette[i % 4];
            out.push_back(std::move(o));
        }
        return out;
    }();
    return all;
}

// One frame at the given zoom (1: the whole layout in view), the view centred on the layout.
void BM_CanvasFrame(benchmark::State& state) {
    const float zoom = static_cast<float>(state.range(0)) / 10.0f;
    const auto& parts = outlines();
    Context ctx;
    SheetView view{};
    view.zoom = zoom;
    view.world = {0.0f, 0.0f, 15000.0f, 15000.0f};
    CanvasOptions options;
    options.grid_style = CanvasGridStyle::LinesAndMinor;
    const Rect rect{0.0f, 68.0f, 1600.0f, 976.0f};
    std::uint64_t t = 1;
    std::size_t drawn = 0;
    std::size_t points = 0;
    for (auto _ : state) {
        ctx.begin_frame(t += 16000000);
        Canvas(ctx, make_id("sheet"), view, rect, 0, options);
        const CanvasPainter painter(view, rect, true, options.fit_margin);
        drawn = 0;
        for (const Outline& o : parts) {
            if (painter.add_outline(ctx.draw_list(), o.points, o.box, o.color, 1.0f)) ++drawn;
        }
        benchmark::DoNotOptimize(ctx.draw_list().command_count());
        ctx.end_frame();
    }
    points = 0;
    for (const auto& cmd : ctx.draw_list().layer(0)) {
        if (const auto* p = std::get_if<paint::Polyline>(&cmd)) points += p->points.size();
    }
    state.counters["outlines_drawn"] = static_cast<double>(drawn);
    state.counters["points_recorded"] = static_cast<double>(points);
}
// Zoom x 10: 1 (whole layout), 4, 16 and 64 (a few parts fill the canvas).
BENCHMARK(BM_CanvasFrame)->Arg(10)->Arg(40)->Arg(160)->Arg(640)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

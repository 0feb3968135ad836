// Time to record one frame of the workspace screen with a large layout on show: 2,000
// placed parts of 20 to 200 vertices on 5 sheets, 20 part types in the library, a selected
// placement and an open finding list. Headless (no renderer): what the GUI thread spends
// building the frame's draw lists.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

#include "nesting_app.hpp"
#include "zentra/core/context.hpp"

namespace {

tarsk::Polygon bench_star_outline(int vertices, double radius) {
    std::vector<tarsk::Vec2> ring;
    for (int i = 0; i < vertices; ++i) {
        const double a = 2.0 * std::numbers::pi * i / vertices;
        const double r = radius * (i % 2 == 0 ? 1.0 : 0.8);
        ring.push_back({r * std::cos(a), r * std::sin(a)});
    }
    return tarsk::Polygon::create(std::move(ring)).value();
}

struct WorkspaceFixture {
    voskel::NestingApp app{voskel::nesting_manager_factory(), false};
    zentra::Context ctx;
    std::uint64_t now = 1'000'000'000;

    WorkspaceFixture() {
        ctx.set_display_size({1600.0f, 1000.0f});
        app.ui.screen = 1;
        constexpr int kTypes = 20;
        for (int t = 0; t < kTypes; ++t) {
            const int vertices = 20 + t * 180 / (kTypes - 1);
            app.add_part(bench_star_outline(vertices, 25.0), "B-" + std::to_string(t), "Bench");
            app.set_part_quantity(t, 100);
        }
        tarsk::records::NestingSolution s;
        for (int sheet = 0; sheet < 5; ++sheet) {
            tarsk::records::SheetResult r;
            for (int i = 0; i < 400; ++i) {
                tarsk::records::Placement p;
                p.part_id = static_cast<std::uint32_t>((sheet * 400 + i) % kTypes);
                p.instance = static_cast<std::uint32_t>((sheet * 400 + i) / kTypes);
                p.position = {30.0 + 55.0 * (i % 50), 30.0 + 55.0 * (i / 50)};
                r.placements.push_back(p);
            }
            s.sheets.push_back(std::move(r));
        }
        std::lock_guard lock(app.solve.results_mutex);
        app.solve.results.solution = std::move(s);
        for (int i = 0; i < 40; ++i) {
            tarsk::nestengine::ValidationIssue v;
            v.type = static_cast<tarsk::nestengine::ValidationIssueType>(i % 8);
            v.placement_a = static_cast<std::uint32_t>(i);
            v.placement_b = static_cast<std::uint32_t>(i + 1);
            v.value = 1.5;
            v.message = "Finding number " + std::to_string(i);
            app.solve.results.validation.issues.push_back(v);
        }
        app.job.selected_part = 3;
        app.ui.selected_placement = 3;
        app.ui.ws.validation_expanded = true;
    }
    void frame() {
        now += 16'000'000;
        ctx.begin_frame(now);
        app.draw_frame(ctx);
        ctx.end_frame();
    }
};

void BM_WorkspaceFrame(benchmark::State& state) {
    WorkspaceFixture f;
    f.frame();
    for (auto _ : state) f.frame();
}
BENCHMARK(BM_WorkspaceFrame)->Unit(benchmark::kMillisecond);

void BM_WorkspaceFrameWhileImprovementsArrive(benchmark::State& state) {
    // Every frame sees a freshly published layout (the render cache cleared), as while solving.
    WorkspaceFixture f;
    f.frame();
    for (auto _ : state) {
        f.app.solve.render_cache_ready.store(false);
        f.frame();
    }
}
BENCHMARK(BM_WorkspaceFrameWhileImprovementsArrive)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// Frame rates of the WebGPU renderer on the machine's adapter (Mesa's software renderer on the
// build machines) at 1600 x 1000: a screen-like frame and a canvas of 2,000 retained parts,
// panned and zoomed. Draws into a window when a display is available (run under xvfb-run),
// else headless. Counters: fps (wall), record_ms (CPU of building the draw list, outside the
// renderer), generate_ms (the renderer's vertex generation), cpu_ms (process CPU per frame).
// BENCH_SCREEN_PARTS=n draws only some parts of the screen frame (see screen_parts).

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "zentra/backend/glfw_surface.hpp"
#include "zentra/backend/wgpu_backend.hpp"
#include "zentra/paint/draw_list.hpp"
#include "zentra/paint/effects.hpp"
#include "zentra/render/mesh.hpp"
#include "zentra/render/vertex_generation.hpp"
#include "zentra/window.hpp"

namespace {

using namespace zentra;

constexpr int kWidth = 1600;
constexpr int kHeight = 1000;

double process_cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

double now_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// One window (or none) and one renderer for the whole program.
struct Stage {
    std::unique_ptr<Window> window;
    std::unique_ptr<backend::WGPUBackend> renderer;
    std::string error;

    static Stage& get() {
        static Stage stage;
        return stage;
    }

  private:
    Stage() {
        renderer = std::make_unique<backend::WGPUBackend>();
        try {
            GLFWwindow* handle = nullptr;
            if (std::getenv("DISPLAY") != nullptr) {
                window = std::make_unique<Window>();
                WindowConfig config;
                config.width = kWidth;
                config.height = kHeight;
                config.title = "bench_gui_render";
                try {
                    handle = window->create(config);
                } catch (const std::exception&) {
                    handle = nullptr;
                }
            }
            if (handle == nullptr) ::setenv("EGL_PLATFORM", "surfaceless", 1);
            int w = kWidth, h = kHeight;
            if (handle != nullptr) window->get_framebuffer_size(&w, &h);
            renderer->init(backend::surface_for_window(handle, w, h));
        } catch (const std::exception& e) {
            error = e.what();
            renderer.reset();
        }
    }
};

// Draws frames of `record` until the benchmark ends and reports the counters.
template <class Record>
void run_frames(benchmark::State& state, Record&& record) {
    Stage& stage = Stage::get();
    if (!stage.renderer) {
        state.SkipWithError(("no renderer: " + stage.error).c_str());
        return;
    }
    backend::WGPUBackend& r = *stage.renderer;
    paint::DrawList list;
    render::DrawData data;
    render::VertexSource source{&r.font_set(), static_cast<std::uint32_t>(kWidth),
                                static_cast<std::uint32_t>(kHeight), 0};
    // A few untimed frames first: the first draws of each pipeline compile its shaders.
    for (int i = 0; i < 3; ++i) {
        list.reset();
        record(list, i);
        r.begin_frame();
        r.render(list);
        r.end_frame();
    }
    double record_s = 0, generate_s = 0;
    std::int64_t frames = 0;
    const double cpu0 = process_cpu_seconds();
    const double wall0 = now_seconds();
    for (auto _ : state) {
        const double t0 = now_seconds();
        list.reset();
        record(list, frames);
        const double t1 = now_seconds();
        // Measured apart from render(), which generates again: the figure of its own.
        render::generate_vertices_parallel(list, source, data);
        const double t2 = now_seconds();
        if (stage.window) stage.window->poll_events();
        r.begin_frame();
        r.render(list);
        r.end_frame();
        record_s += t1 - t0;
        generate_s += t2 - t1;
        ++frames;
    }
    const double wall = now_seconds() - wall0 - generate_s;
    const double cpu = process_cpu_seconds() - cpu0;
    state.counters["fps"] = static_cast<double>(frames) / wall;
    state.counters["record_ms"] = record_s * 1e3 / static_cast<double>(frames);
    state.counters["generate_ms"] = generate_s * 1e3 / static_cast<double>(frames);
    state.counters["cpu_ms"] = cpu * 1e3 / static_cast<double>(frames);
    state.counters["vertices"] = static_cast<double>(data.vertices.size());
    state.counters["batches"] = static_cast<double>(data.batches.size());
    state.counters["commands"] = static_cast<double>(list.command_count());
}

// Parts of the screen frame drawn (BENCH_SCREEN_PARTS, a sum of: 1 background and panels,
// 2 shadows, 4 widget fills, 8 widget borders, 16 text; default all), to see what each costs.
int screen_parts() {
    static const int parts =
        std::getenv("BENCH_SCREEN_PARTS") ? std::atoi(std::getenv("BENCH_SCREEN_PARTS")) : 31;
    return parts;
}

// Background, three shadowed panels, 300 widgets' worth of rectangles, 200 text runs.
void record_screen(paint::DrawList& list, std::int64_t frame) {
    const int parts = screen_parts();
    if (parts & 1) list.add_rect_filled(Rect(0, 0, kWidth, kHeight), Color(0.12f, 0.13f, 0.15f));
    const Rect panels[3] = {Rect(16, 16, 376, 984), Rect(392, 16, 1208, 984),
                            Rect(1224, 16, 1584, 984)};
    paint::ShadowStyle shadow;
    shadow.blur = 12;
    shadow.offset_y = 4;
    shadow.opacity = 0.35f;
    for (const Rect& p : panels) {
        if (parts & 2) paint::draw_shadow(list, p, 8, shadow);
        if (parts & 1) list.add_rect_filled(p, Color(0.18f, 0.19f, 0.22f), 8);
    }
    // 300 widgets: a rounded background and a border each, ten to a row of a panel column.
    const float hover = static_cast<float>(frame % 60) / 60.0f;
    for (int i = 0; i < 300; ++i) {
        const Rect& p = panels[i % 3];
        const int row = i / 3;
        const float x = p.min_x + 12 + static_cast<float>(row % 2) * ((p.width() - 36) / 2 + 12);
        const float y = p.min_y + 12 + static_cast<float>(row / 2) * 19.0f;
        const Rect w(x, y, x + (p.width() - 36) / 2, y + 16);
        if (parts & 4)
            list.add_rect_filled(w, Color(0.25f + 0.1f * hover * (i == 7), 0.27f, 0.32f), 4);
        if (parts & 8) list.add_rect_outline(w, Color(0.35f, 0.37f, 0.42f), 1);
    }
    // 200 text runs of some 16 characters.
    for (int i = 0; i < 200; ++i) {
        const Rect& p = panels[i % 3];
        const int row = i / 3;
        const float x = p.min_x + 16 + static_cast<float>(row % 2) * ((p.width() - 36) / 2 + 12);
        const float y = p.min_y + 13 + static_cast<float>(row / 2) * 19.0f;
        if (parts & 16) list.add_text({x, y}, "Sheet 3 - 42 parts", Color(0.9f, 0.9f, 0.92f), 13);
    }
    // A focused widget's ring.
    paint::RingStyle ring;
    ring.corner_radius = 4;
    ring.color = Color(0.3f, 0.6f, 1.0f);
    paint::draw_sdf_ring(list, Rect(28, 28, 190, 44), ring, static_cast<float>(frame) * 0.016f);
}

void BM_ScreenFrame(benchmark::State& state) { run_frames(state, record_screen); }

// The floor: clearing the target and presenting, nothing drawn.
void BM_EmptyFrame(benchmark::State& state) {
    run_frames(state, [](paint::DrawList&, std::int64_t) {});
}

// One full-window layer of each fragment path: what a pixel costs on each.
void BM_FullWindowLayer(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    run_frames(state, [kind](paint::DrawList& list, std::int64_t) {
        const Rect all(0, 0, kWidth, kHeight);
        if (kind == 0) list.add_rect_filled(all, Color(0.2f, 0.3f, 0.4f));
        if (kind == 1) list.add_rect_filled(all, Color(0.2f, 0.3f, 0.4f), 12);
        if (kind == 2) list.add_image(all, 0);
    });
}

// 2,000 parts of 40 to 200 outline points (star-shaped, so a fan from the centre triangulates
// them), `distinct` different shapes among them, uploaded once.
struct Canvas {
    std::vector<render::MeshId> meshes;
    std::vector<Rect> boxes;
    struct Placed {
        std::size_t mesh;
        Vec2 at;
        float angle;
    };
    std::vector<Placed> parts;

    Canvas(backend::Backend& r, int distinct) {
        std::mt19937 rng(7);
        std::uniform_int_distribution<int> points(40, 200);
        std::uniform_real_distribution<float> radius(0.6f, 1.0f);
        for (int m = 0; m < distinct; ++m) {
            render::MeshData mesh;
            const int n = points(rng);
            mesh.positions.push_back({0, 0});
            for (int k = 0; k < n; ++k) {
                const float a = 6.2831853f * static_cast<float>(k) / static_cast<float>(n);
                const float rr = 14.0f * radius(rng);
                mesh.positions.push_back({rr * std::cos(a), rr * std::sin(a)});
            }
            for (int k = 0; k < n; ++k)
                mesh.indices.insert(mesh.indices.end(),
                                    {0u, static_cast<std::uint32_t>(k + 1),
                                     static_cast<std::uint32_t>((k + 1) % n + 1)});
            meshes.push_back(r.upload_mesh(mesh));
            boxes.push_back(render::mesh_bounds(mesh));
        }
        for (int i = 0; i < 2000; ++i)
            parts.push_back(
                {static_cast<std::size_t>(i % distinct),
                 {30.0f * static_cast<float>(i % 50), 30.0f * static_cast<float>(i / 50)},
                 0.1f * static_cast<float>(i % 7)});
    }
};

void BM_CanvasFrame(benchmark::State& state) {
    Stage& stage = Stage::get();
    if (!stage.renderer) {
        state.SkipWithError(("no renderer: " + stage.error).c_str());
        return;
    }
    Canvas canvas(*stage.renderer, static_cast<int>(state.range(0)));
    run_frames(state, [&](paint::DrawList& list, std::int64_t frame) {
        list.add_rect_filled(Rect(0, 0, kWidth, kHeight), Color(0.1f, 0.1f, 0.12f));
        // Pan and zoom: the view moves and breathes a little every frame.
        const float t = static_cast<float>(frame) * 0.05f;
        const float zoom = 1.05f + 0.25f * std::sin(t);
        const Vec2 pan{40.0f + 30.0f * std::cos(t * 0.7f), 30.0f + 20.0f * std::sin(t * 0.9f)};
        for (const Canvas::Placed& p : canvas.parts) {
            const Vec2 at{pan.x + p.at.x * zoom, pan.y + p.at.y * zoom};
            const auto m = render::placement_matrix(at, p.angle, zoom);
            render::draw_mesh(list, canvas.meshes[p.mesh], m, Color(0.35f, 0.6f, 0.9f),
                              render::placed_bounds(canvas.boxes[p.mesh], m));
        }
    });
    for (render::MeshId id : canvas.meshes) stage.renderer->release_mesh(id);
}

}  // namespace

BENCHMARK(BM_EmptyFrame)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
// 0 solid, 1 rounded (SDF), 2 textured.
BENCHMARK(BM_FullWindowLayer)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK(BM_ScreenFrame)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_CanvasFrame)
    ->Arg(1)
    ->Arg(40)
    ->Arg(200)
    ->Arg(2000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0);

BENCHMARK_MAIN();

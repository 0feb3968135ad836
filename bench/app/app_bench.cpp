// Figures of the program: time from start to the first drawn frame (splash off), the frame
// time while the demo job is solved on every core, the frames around the end of a solve of a
// large job shown on the workspace (when the solve publishes its layout and figures), and how
// long a cancel takes to end the solve thread (demo job, and 500 parts of 100 to 200
// vertices), and the frames of the export screen when it first shows the NC program of that
// large layout's first sheet.
// Usage: xvfb-run -a -s "-screen 0 1600x1000x24" app_bench
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "nesting_app.hpp"
#include "tarsk/output/dxf_layout.hpp"
#include "tarsk/output/export_inputs.hpp"
#include "tarsk/output/pdf_report.hpp"
#include "zentra/app.hpp"

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    const std::size_t i = std::min(v.size() - 1, static_cast<std::size_t>(p * v.size()));
    return v[i];
}

// Cancel 0.5 s after the start; the time from cancel to the end of the solve thread.
double cancel_latency_ms(voskel::NestingApp& app) {
    app.start_solve();
    std::this_thread::sleep_for(500ms);
    const auto t = Clock::now();
    app.cancel_solve();
    app.solve.join();
    return ms(Clock::now() - t);
}

// 500 star-like parts of 100 to 200 vertices, `quantity` of each, fixed seed.
void load_large_job(voskel::NestingApp& app, std::uint32_t quantity = 1) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> verts(100, 200);
    std::uniform_real_distribution<double> radius(20.0, 60.0);
    app.load_demo_data();
    auto& problem = app.job.problem;
    problem.parts.clear();
    app.job.part_list.clear();
    for (std::uint32_t i = 0; i < 500; ++i) {
        const int n = verts(rng);
        const double r = radius(rng);
        std::vector<tarsk::Vec2> ring;
        for (int k = 0; k < n; ++k) {
            const double a = 2.0 * M_PI * k / n;
            const double rr = r * (k % 2 ? 0.8 : 1.0);
            ring.push_back({rr * std::cos(a), rr * std::sin(a)});
        }
        tarsk::records::PartDefinition def;
        def.id = i;
        def.shape = tarsk::Polygon::create(ring).value();
        def.quantity = quantity;
        problem.parts.push_back(def);
        app.job.part_list.push_back(
            {"P" + std::to_string(i), "star", i, quantity, def.shape.area()});
    }
    app.job_changed(voskel::JobChange::Parts);
}

// Writes the DXF layout and the PDF report of the layout on show as the export screen does,
// into the temporary folder; the time of each.
std::pair<double, double> time_layout_saves(voskel::NestingApp& app) {
    std::lock_guard lock(app.solve.results_mutex);
    const auto& solution = app.solve.results.solution;
    if (!solution) return {-1.0, -1.0};
    const auto folder = std::filesystem::temp_directory_path();
    const auto parts = tarsk::output::part_outlines(app.job.problem);
    const auto sheets = tarsk::output::used_sheet_boundaries(app.job.problem, *solution);
    auto t = Clock::now();
    (void)tarsk::output::write_dxf_layout((folder / "app_bench_layout.dxf").string(), *solution,
                                          parts, sheets,
                                          tarsk::output::part_arc_outlines(app.job.problem));
    const double dxf = ms(Clock::now() - t);
    t = Clock::now();
    tarsk::output::PdfReportOptions options;
    options.show_labels = true;
    options.include_summary = true;
    (void)tarsk::output::write_pdf_report((folder / "app_bench_report.pdf").string(), *solution,
                                          parts, sheets, options);
    const double pdf = ms(Clock::now() - t);
    std::filesystem::remove(folder / "app_bench_layout.dxf");
    std::filesystem::remove(folder / "app_bench_report.pdf");
    return {dxf, pdf};
}

}  // namespace

int main(int argc, char** argv) {
    // --cancel-only: the two cancel figures, without a window.
    const bool cancel_only = argc > 1 && std::string(argv[1]) == "--cancel-only";
    const auto t0 = Clock::now();
    double first_frame_ms = -1.0;
    std::vector<double> solving_frames;
    std::vector<double> idle_frames;
    double gui_cancel_ms = -1.0;
    // The large job on the workspace: when each frame ended and how long it took.
    std::vector<std::pair<Clock::time_point, double>> large_frames;
    Clock::time_point large_end{};
    // The export screen: when it was first drawn, and each of its frames.
    Clock::time_point export_start{};
    std::vector<double> export_frames;  // while its NC program is made
    std::vector<double> shown_frames;   // showing it
    std::size_t export_nc_bytes = 0;
    std::pair<double, double> save_ms{-1.0, -1.0};  // DXF layout, PDF report
    const double large_budget_s = 40.0;
    std::size_t large_placed = 0;
    if (!cancel_only) {
        voskel::NestingApp app(voskel::nesting_manager_factory(), false);
        app.settings.show_splash = false;
        app.ui.screen = 0;
        app.settings.time_budget = 10.0f;
        int frame = 0;
        Clock::time_point last{};
        Clock::time_point solve_started{};
        Clock::time_point cancel_at{};
        app.run([&](voskel::NestingApp& a) {
            const auto now = Clock::now();
            ++frame;
            if (frame == 1) {
                first_frame_ms = ms(now - t0);
                // Frames back to back: the figures are the cost of a frame, not the idle wait.
                a.app->set_continuous(true);
            }
            if (frame > 1 && frame < 60) idle_frames.push_back(ms(now - last));
            if (frame == 60) {
                a.load_demo_data();
                a.start_solve();
                solve_started = now;
            } else if (gui_cancel_ms >= 0 && export_start != Clock::time_point{}) {
                (a.ui.export_state.gcode_ok ? shown_frames : export_frames)
                    .push_back(ms(now - last));
                export_nc_bytes = a.ui.export_state.gcode_text.size();
                if (now - export_start > 3s) {
                    save_ms = time_layout_saves(a);
                    a.request_close();
                }
            } else if (gui_cancel_ms >= 0) {
                large_frames.emplace_back(now, ms(now - last));
                {
                    std::lock_guard lock(a.solve.results_mutex);
                    if (a.solve.results.solution)
                        large_placed = a.solve.results.solution->placed_count();
                }
                if (large_end == Clock::time_point{} && !a.solve.solving.load()) large_end = now;
                if (large_end != Clock::time_point{} && now - large_end > 2s) {
                    a.ui.active_sheet = 0;
                    a.ui.screen = 3;
                    export_start = now;
                }
            } else if (frame > 60 && a.solve.solving.load()) {
                solving_frames.push_back(ms(now - last));
                if (now - solve_started > 4s && cancel_at == Clock::time_point{}) {
                    cancel_at = now;
                    a.cancel_solve();
                }
            } else if (frame > 60 && cancel_at != Clock::time_point{} && gui_cancel_ms < 0) {
                gui_cancel_ms = ms(now - cancel_at);
                // 500 parts of 100-200 vertices, 4 of each, solved with the workspace on show.
                a.ui.screen = 1;
                a.settings.time_budget = static_cast<float>(large_budget_s);
                load_large_job(a, 4);
                a.start_solve();
            } else if (frame > 60 && !a.solve.solving.load() && cancel_at == Clock::time_point{}) {
                a.request_close();
            }
            last = now;
        });
    }
    if (!cancel_only) {
        std::printf("start to first frame (splash off): %.1f ms\n", first_frame_ms);
        std::printf("frames without a solve: %zu, p50 %.1f ms, p95 %.1f ms\n", idle_frames.size(),
                    percentile(idle_frames, 0.5), percentile(idle_frames, 0.95));
        std::printf(
            "frames while solving the demo job: %zu, p50 %.1f ms, p95 %.1f ms, max %.1f ms\n",
            solving_frames.size(), percentile(solving_frames, 0.5),
            percentile(solving_frames, 0.95), percentile(solving_frames, 1.0));
        std::printf("cancel from the GUI, seen by the frame loop: %.1f ms\n", gui_cancel_ms);
        // The frames from 1 s before the end of the large solve to 2 s after it.
        std::vector<double> solving, around;
        for (const auto& [at, d] : large_frames) {
            if (large_end != Clock::time_point{} && at > large_end - 1s)
                around.push_back(d);
            else
                solving.push_back(d);
        }
        std::printf(
            "frames while solving 2000 parts of 100-200 vertices (%.0f s): %zu, p50 %.1f "
            "ms, max %.1f ms; %zu placed\n",
            large_budget_s, solving.size(), percentile(solving, 0.5), percentile(solving, 1.0),
            large_placed);
        std::printf("frames around the end of that solve: %zu, p50 %.1f ms, max %.1f ms\n",
                    around.size(), percentile(around, 0.5), percentile(around, 1.0));
        // A frame is counted as showing the program from the one in which it arrived.
        std::printf(
            "export screen, 3 s from showing its first sheet: %zu frames while the NC program "
            "is made, max %.1f ms; %zu frames showing it (%zu bytes), p50 %.1f ms, max %.1f ms\n",
            export_frames.size(), percentile(export_frames, 1.0), shown_frames.size(),
            export_nc_bytes, percentile(shown_frames, 0.5), percentile(shown_frames, 1.0));
        std::printf("saving that layout: DXF %.1f ms, PDF %.1f ms\n", save_ms.first,
                    save_ms.second);
    }

    voskel::NestingApp demo(voskel::nesting_manager_factory(), false);
    demo.load_demo_data();
    demo.settings.time_budget = 30.0f;
    std::printf("cancel latency, demo job: %.1f ms\n", cancel_latency_ms(demo));
    voskel::NestingApp large(voskel::nesting_manager_factory(), false);
    large.settings.time_budget = 30.0f;
    load_large_job(large);
    std::printf("cancel latency, 500 parts of 100-200 vertices: %.1f ms\n",
                cancel_latency_ms(large));
    return 0;
}

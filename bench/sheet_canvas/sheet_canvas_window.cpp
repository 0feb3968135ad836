// The sheet canvas drawn in a window through the real renderer: a layout of 2,000 parts of 20
// to 200 vertices on 5 sheets (400 on the sheet on show), or with "all" every part on the sheet
// on show. Prints frames per second while the view stands still, pans and zooms (IMMEDIATE=1:
// fills as immediate meshes instead of the renderer's retained ones) and the process CPU a
// frame, the renderer's threads included. Needs a
// display: xvfb-run -a -s "-screen 0 1600x1000x24" sheet_canvas_window [all]

#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "nesting_app.hpp"
#include "resources.hpp"
#include "zentra/app.hpp"
#include "zentra/backend/wgpu_backend.hpp"
#include "zentra/core/context.hpp"

namespace {

using tarsk::Polygon;
using tarsk::Vec2;
using tarsk::records::NestingSolution;

// Draws a synthetic layout in a real window and times it in three phases of 120 frames, after 20
// frames of warm-up. The job is filled with generated outlines and a ready-made solution, and the
// engine is a stub whose solve returns an error, so no solving takes part. The frame callback
// drives the run: it sets the view for the current phase, draws, counts the frame, and at the end
// of a phase prints the rates and restarts the wall and CPU readings. After the third phase it
// closes the window, which ends the loop.
struct IdleEngine final : voskel::SolveEngine {
    void set_improvement_callback(ImprovementCallback) override {}
    void cancel() override {}
    tarsk::Result<NestingSolution> solve(const voskel::NestingProblem&,
                                         const tarsk::nestengine::EngineConfig&) override {
        return tarsk::Result<NestingSolution>::from_error(tarsk::ErrorCode::Unknown, "idle");
    }
};

// Ellipses and flattened arcs of 20 to 200 vertices with three V notches.
void fill_job(voskel::NestingApp& app, int per_sheet) {
    // A constant seed, so every run draws the same outlines and timings can be compared.
    std::mt19937 rng(20261218);
    std::uniform_int_distribution<int> vertices(20, 200);
    std::uniform_real_distribution<double> radius(20.0, 60.0);
    std::uniform_real_distribution<double> aspect(0.5, 1.0);
    for (int s = 0; s < 40; ++s) {
        const int n = vertices(rng);
        const double r = radius(rng), ry = r * aspect(rng);
        std::vector<Vec2> pts;
        for (int k = 0; k < n; ++k) {
            const double a = 6.283185307179586 * k / n;
            // Gives exactly three notches for any n in the range: n = 100 has n / 3 = 33 and n / 6
            // = 16, so vertices 16, 49 and 82 are pulled in. The minimum of 20 vertices also keeps
            // the modulus above zero.
            const double f = k % (n / 3) == n / 6 ? 0.6 : 1.0;
            pts.push_back({f * r * std::cos(a), f * ry * std::sin(a)});
        }
        tarsk::records::PartDefinition d;
        // The id, the index in parts and the entry's definition_index are all s, and the
        // placements below refer to parts by the same number.
        d.id = static_cast<std::uint32_t>(s);
        d.shape = Polygon(std::move(pts));
        app.job.problem.parts.push_back(d);
        tarsk::import::PartEntry e;
        e.code = "P-" + std::to_string(s);
        e.definition_index = static_cast<std::uint32_t>(s);
        e.quantity = 1;
        app.job.part_list.push_back(e);
    }
    app.sync_problem_from_settings();
    NestingSolution solution;
    // The sheet is twice as wide as high, so about twice as many columns as rows give nearly
    // square cells. 400 parts make 29 columns and 14 rows, cells of about 103 x 107 mm. Outlines
    // can be wider than a cell and overlap, which drawing does not mind.
    const int cols = static_cast<int>(std::ceil(std::sqrt(per_sheet * 2.0)));
    const double px = 3000.0 / cols, py = 1500.0 / std::ceil(double(per_sheet) / cols);
    for (int s = 0; s < 5; ++s) {
        tarsk::records::SheetResult sheet;
        for (int i = 0; i < per_sheet; ++i) {
            tarsk::records::Placement p;
            // 7 and 40 share no factor, so any 40 placements in a row use each outline once; s
            // shifts the sequence from sheet to sheet.
            p.part_id = static_cast<std::uint32_t>((i * 7 + s) % 40);
            // i / cols is meant as integer division, the row, and 0.5 moves to the middle of the
            // cell. With 29 columns, i = 30 is column 1, row 1, centred near (155, 161).
            p.position = {px * (i % cols + 0.5), py * (i / cols + 0.5)};
            // Quarter turns in a cycle of 4, which divides 40, so on one sheet an outline comes
            // back at the same angle.
            p.rotation = (i % 4) * 1.5707963267948966;
            sheet.placements.push_back(p);
        }
        solution.sheets.push_back(std::move(sheet));
    }
    app.solve.results.solution = std::move(solution);
}

// CPU of the whole process (the renderer's threads included), seconds.
double process_cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    // User and system time added together. With several threads busy this can grow faster than the
    // wall clock, so CPU a frame may exceed the frame's duration.
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

}  // namespace

int main(int argc, char** argv) {
    const bool all = argc > 1 && std::strcmp(argv[1], "all") == 0;
    voskel::NestingApp app(
        [](const tarsk::nestengine::ManagerOptions&) { return std::make_shared<IdleEngine>(); },
        false);
    fill_job(app, all ? 2000 : 400);
    const auto font_dir = voskel::dejavu_font_dir();
    zentra::AppConfig config;
    config.width = 1600;
    config.height = 1000;
    config.title = "sheet canvas";
    config.load_settings = false;
    config.developer_tools = false;
    config.continuous = true;
    config.escape_closes_window = false;
    // The directory is copied into the callback. Without a font directory, or with a backend other
    // than the WGPU one, nothing is set.
    config.configure_backend = [dir = font_dir.value_or("")](zentra::backend::Backend& backend) {
        if (auto* wgpu = dynamic_cast<zentra::backend::WGPUBackend*>(&backend);
            wgpu && !dir.empty())
            wgpu->set_system_font_dirs({dir});
    };
    try {
        zentra::App window(config);
        // Only the presence of the variable counts, so IMMEDIATE=0 also leaves the pointer unset
        // and selects immediate meshes.
        if (!std::getenv("IMMEDIATE")) app.app = &window;
        using clock = std::chrono::steady_clock;
        const char* phases[] = {"still", "panning", "zooming"};
        int frame = 0, phase = 0, frames_in_phase = 0;
        clock::time_point phase_start = clock::now();
        double cpu_start = 0.0;
        constexpr int kWarmup = 20, kFrames = 120;
        window.run([&](zentra::Context& ctx) {
            const zentra::Vec2 size = ctx.display_size();
            auto& view = app.ui.sheet_view;
            if (frame >= kWarmup) {
                // The sine has a period of about 63 frames, so a phase covers nearly two swings:
                // pan within 40 either way, then zoom between 0.5 and 1.5. Pan keeps its last
                // value while zooming.
                if (phase == 1) view.pan_x = 40.0f * std::sin(frame * 0.1f);
                if (phase == 2) view.zoom = 1.0f + 0.5f * std::sin(frame * 0.1f);
            }
            app.draw_sheet_canvas(ctx, zentra::Rect(0, 0, size.x, size.y));
            ++frame;
            // The readings start at the end of frame 20, and counting begins with frame 21. The
            // first phase therefore ends at frame 140 and spans 120 whole frames.
            if (frame == kWarmup) {
                phase_start = clock::now();
                cpu_start = process_cpu_seconds();
            }
            if (frame <= kWarmup) return;
            if (++frames_in_phase == kFrames) {
                // Both readings are taken before printing and restarted after it, so the output's
                // cost falls in no phase.
                const double s = std::chrono::duration<double>(clock::now() - phase_start).count();
                const double cpu = process_cpu_seconds() - cpu_start;
                std::printf("%-8s %d parts on show: %.1f frames per second, %.1f ms CPU a frame\n",
                            phases[phase], all ? 2000 : 400, kFrames / s, cpu * 1e3 / kFrames);
                std::fflush(stdout);
                frames_in_phase = 0;
                phase_start = clock::now();
                cpu_start = process_cpu_seconds();
                if (++phase == 3) window.close();
            }
        });
        // window is destroyed at the end of this block while app lives on, so the pointer to it is
        // cleared first.
        app.app = nullptr;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}

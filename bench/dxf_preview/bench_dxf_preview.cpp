// The DXF preview on a generated drawing of about 50 MB and 500,000 entities (lines, arcs,
// circles and lightweight polylines forming 50,000 small parts on a grid): loading it into the
// preview (time and peak memory), and viewport frames at the fitted view, zoomed in and far in
// while panning, while zooming every frame, and through a whole zoom gesture. The drawing goes to
// the temporary folder and is deleted at exit. The entity count can be changed with
// DXF_PREVIEW_BENCH_ENTITIES.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/user_dirs.hpp"
#include "tarsk/import/dxf_preview_loader.hpp"
#include "tarsk/import/dxf_viewport.hpp"

namespace {

using namespace tarsk::import;

std::uint64_t TargetEntities() {
    const auto n = platform::env_value("DXF_PREVIEW_BENCH_ENTITIES");
    const std::uint64_t v = n ? std::strtoull(n->c_str(), nullptr, 10) : 500'000;
    return v == 0 ? 500'000 : v;
}

double PeakRssMiB() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Streams an ASCII drawing entity by entity, as a CAD program writes it (handles, subclass
// markers), to keep the generator's own memory small.
class DrawingFile {
  public:
    explicit DrawingFile(const std::string& path) : out_(path, std::ios::binary) {}
    void Str(int code, std::string_view v) {
        char buf[16];
        const auto r = std::to_chars(buf, buf + sizeof buf, code);
        buf_.append(buf, r.ptr);
        buf_ += '\n';
        buf_ += v;
        buf_ += '\n';
        if (buf_.size() > (1u << 20)) Flush();
    }
    void Real(int code, double v) {
        char buf[32];
        const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 4);
        Str(code, std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
    }
    void Head(std::string_view type, std::string_view subclass, std::string_view layer) {
        char buf[16];
        const auto r = std::to_chars(buf, buf + sizeof buf, ++handle_, 16);
        Str(0, type);
        Str(5, std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
        Str(330, "1F");
        Str(100, "AcDbEntity");
        Str(8, layer);
        Str(100, subclass);
    }
    void Flush() {
        out_.write(buf_.data(), static_cast<std::streamsize>(buf_.size()));
        buf_.clear();
    }

  private:
    std::ofstream out_;
    std::string buf_;
    std::uint64_t handle_ = 0x100;
};

// 50,000 parts of ten entities each (six lines, two arcs, one circle, one polyline) for
// 500,000 entities, on a square grid of 100 mm cells.
std::uint64_t WriteDrawing(const std::string& path, std::uint64_t entities) {
    DrawingFile f(path);
    f.Str(0, "SECTION");
    f.Str(2, "HEADER");
    f.Str(9, "$ACADVER");
    f.Str(1, "AC1015");
    f.Str(0, "ENDSEC");
    f.Str(0, "SECTION");
    f.Str(2, "TABLES");
    f.Str(0, "TABLE");
    f.Str(2, "LAYER");
    for (const char* name : {"0", "Cut", "Holes", "Marks"}) {
        f.Str(0, "LAYER");
        f.Str(2, name);
        f.Str(70, "0");
        f.Str(62, "7");
    }
    f.Str(0, "ENDTAB");
    f.Str(0, "ENDSEC");
    f.Str(0, "SECTION");
    f.Str(2, "ENTITIES");
    const std::uint64_t parts = (entities + 9) / 10;
    std::uint64_t side = 1;
    while (side * side < parts) ++side;
    std::uint64_t written = 0;
    for (std::uint64_t p = 0; p < parts && written < entities; ++p) {
        const double x = static_cast<double>(p % side) * 100.0;
        const double y = static_cast<double>(p / side) * 100.0;
        const double pts[6][2] = {{0, 0}, {60, 0}, {80, 20}, {80, 60}, {20, 60}, {0, 40}};
        for (int i = 0; i < 6 && written < entities; ++i, ++written) {
            f.Head("LINE", "AcDbLine", "Cut");
            f.Real(10, x + pts[i][0]);
            f.Real(20, y + pts[i][1]);
            f.Real(30, 0);
            f.Real(11, x + pts[(i + 1) % 6][0]);
            f.Real(21, y + pts[(i + 1) % 6][1]);
            f.Real(31, 0);
        }
        for (int i = 0; i < 2 && written < entities; ++i, ++written) {
            f.Head("ARC", "AcDbCircle", "Marks");
            f.Real(10, x + 30 + 20 * i);
            f.Real(20, y + 30);
            f.Real(30, 0);
            f.Real(40, 5);
            f.Str(100, "AcDbArc");
            f.Real(50, 0);
            f.Real(51, 180);
        }
        if (written < entities) {
            f.Head("CIRCLE", "AcDbCircle", "Holes");
            f.Real(10, x + 40);
            f.Real(20, y + 45);
            f.Real(30, 0);
            f.Real(40, 6);
            ++written;
        }
        if (written < entities) {
            f.Head("LWPOLYLINE", "AcDbPolyline", "Holes");
            f.Str(90, "4");
            f.Str(70, "1");
            const double q[4][3] = {{10, 10, 0.4}, {25, 10, 0}, {25, 20, 0}, {10, 20, 0}};
            for (const auto& v : q) {
                f.Real(10, x + v[0]);
                f.Real(20, y + v[1]);
                if (v[2] != 0) f.Real(42, v[2]);
            }
            ++written;
        }
    }
    f.Str(0, "ENDSEC");
    f.Str(0, "EOF");
    f.Flush();
    return written;
}

struct Drawing {
    std::string path;
    std::uint64_t entities = 0;
    std::uint64_t bytes = 0;
    Drawing() {
        path = (std::filesystem::temp_directory_path() / "dxf_preview_bench.dxf").string();
        entities = WriteDrawing(path, TargetEntities());
        bytes = std::filesystem::file_size(path);
    }
    ~Drawing() {
        std::error_code ec;
        std::filesystem::remove(path, ec);
    }
};

const Drawing& TheDrawing() {
    static const Drawing d;
    return d;
}

void BM_PreviewLoad(benchmark::State& state) {
    const Drawing& d = TheDrawing();
    const double before = PeakRssMiB();
    std::size_t loaded = 0;
    for (auto _ : state) {
        auto preview = std::make_unique<DxfPreview>();
        const DxfLoadResult r = preview->load_and_fit(d.path);
        if (!r.ok) state.SkipWithError(r.error.c_str());
        loaded = r.entity_count;
        benchmark::DoNotOptimize(preview.get());
    }
    state.counters["file_MB"] = static_cast<double>(d.bytes) / (1 << 20);
    state.counters["entities"] = static_cast<double>(loaded);
    state.counters["peak_rss_MiB"] = PeakRssMiB();
    state.counters["peak_rss_growth_MiB"] = PeakRssMiB() - before;
}
BENCHMARK(BM_PreviewLoad)->Unit(benchmark::kMillisecond)->Iterations(2);

// One loaded document for the frame cases.
DxfPreview& Loaded() {
    static DxfPreview* p = [] {
        auto* doc = new DxfPreview();
        doc->load_and_fit(TheDrawing().path);
        return doc;
    }();
    return *p;
}

// Frames of a 1600 x 1000 viewport at a zoom, panning one pixel a frame and, every 60 frames,
// zooming by one wheel notch out and back in.
void BM_ViewportFrame(benchmark::State& state) {
    DxfPreview& doc = Loaded();
    doc.fit_to_visible_layers();
    doc.camera.zoom = static_cast<float>(state.range(0));
    zentra::Context ctx;
    DxfViewportOptions options;
    std::uint64_t now = 1'000'000'000, frame = 0;
    DxfDrawStats last;
    // Warm-up: the first frame builds the drawing index and grows the draw list.
    for (int i = 0; i < 3; ++i) {
        ctx.begin_frame(now += 16'000'000);
        DxfViewport(ctx, zentra::make_id("dxf_preview"), doc, 1600, 1000, options);
        ctx.end_frame();
    }
    for (auto _ : state) {
        now += 16'000'000;
        ++frame;
        ctx.input().on_cursor_pos({800.0f, 500.0f});
        if (frame % 60 == 0) ctx.input().on_scroll(0, frame % 120 == 0 ? 1.0f : -1.0f);
        doc.camera.pan_x += 1.0f;
        ctx.begin_frame(now);
        last = DxfViewport(ctx, zentra::make_id("dxf_preview"), doc, 1600, 1000, options).drawn;
        ctx.end_frame();
    }
    state.counters["primitives"] = static_cast<double>(last.primitives);
    state.counters["culled"] = static_cast<double>(last.culled);
    state.counters["merged"] = static_cast<double>(last.merged);
    state.counters["over_budget"] = static_cast<double>(last.over_budget);
}
BENCHMARK(BM_ViewportFrame)
    ->Arg(1)
    ->Arg(8)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(60);

// Frames that each zoom by one wheel notch, in and out in turn: every one draws the drawing
// afresh (nothing recorded for an earlier view can be reused).
void BM_ViewportZoomingFrame(benchmark::State& state) {
    DxfPreview& doc = Loaded();
    doc.fit_to_visible_layers();
    doc.camera.zoom = static_cast<float>(state.range(0));
    zentra::Context ctx;
    DxfViewportOptions options;
    std::uint64_t now = 1'000'000'000, frame = 0;
    DxfDrawStats last;
    // Warm-up, as for the panning frames: the first frames at a new view draw it afresh.
    for (int i = 0; i < 3; ++i) {
        ctx.begin_frame(now += 16'000'000);
        DxfViewport(ctx, zentra::make_id("dxf_preview"), doc, 1600, 1000, options);
        ctx.end_frame();
    }
    for (auto _ : state) {
        now += 16'000'000;
        ++frame;
        ctx.input().on_cursor_pos({800.0f, 500.0f});
        ctx.input().on_scroll(0, frame % 2 == 0 ? 1.0f : -1.0f);
        ctx.begin_frame(now);
        last = DxfViewport(ctx, zentra::make_id("dxf_preview"), doc, 1600, 1000, options).drawn;
        ctx.end_frame();
    }
    state.counters["primitives"] = static_cast<double>(last.primitives);
}
BENCHMARK(BM_ViewportZoomingFrame)
    ->Arg(1)
    ->Arg(8)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30);

// A zoom gesture from the fitted view to about 100 times in and back out, one wheel notch a
// frame about a point off the centre, then a frame at rest: what a user sees while zooming,
// including the frames that draw the drawing afresh. `mean_ms` and `worst_ms` are the CPU time
// of the gesture's frames.
void BM_ViewportZoomSweep(benchmark::State& state) {
    DxfPreview& doc = Loaded();
    zentra::Context ctx;
    DxfViewportOptions options;
    std::uint64_t now = 1'000'000'000;
    double worst = 0.0, total = 0.0;
    std::uint64_t frames = 0;
    auto frame = [&](float wheel, bool counted = true) {
        const auto t0 = std::clock();
        now += 16'000'000;
        ctx.input().on_cursor_pos({1100.0f, 350.0f});
        if (wheel != 0.0f) ctx.input().on_scroll(0, wheel);
        ctx.begin_frame(now);
        DxfViewport(ctx, zentra::make_id("dxf_preview"), doc, 1600, 1000, options);
        ctx.end_frame();
        if (!counted) return;
        const double ms = 1000.0 * static_cast<double>(std::clock() - t0) / CLOCKS_PER_SEC;
        worst = std::max(worst, ms);
        total += ms;
        ++frames;
    };
    for (auto _ : state) {
        state.PauseTiming();
        doc.fit_to_visible_layers();
        frame(0.0f, false);
        frame(0.0f, false);
        state.ResumeTiming();
        for (int i = 0; i < 48; ++i) frame(1.0f);
        for (int i = 0; i < 44; ++i) frame(-1.0f);
        frame(0.0f);
    }
    state.counters["frames"] = static_cast<double>(frames);
    state.counters["worst_ms"] = worst;
    state.counters["mean_ms"] = total / static_cast<double>(frames);
}
BENCHMARK(BM_ViewportZoomSweep)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();

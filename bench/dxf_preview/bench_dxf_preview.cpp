// The DXF preview on a generated drawing of about 50 MB and 500,000 entities (lines, arcs,
// circles and lightweight polylines forming 50,000 small parts on a grid): loading it into the
// preview (time and peak memory), and viewport frames at the fitted view, zoomed in and far in
// while panning, while zooming every frame, through a whole zoom gesture and through gestures
// back and forth across zoom bands; and frames over a second drawing of 20,000 block references
// of one such part. Frame cases report the processor time of their frames (`mean_ms`,
// `worst_ms`). The drawings go to the temporary folder and are deleted at exit. The entity
// count can be changed with DXF_PREVIEW_BENCH_ENTITIES; DXF_PREVIEW_BENCH_TRACE prints every
// frame of the gestures.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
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

// Resident memory now, from /proc (0 where it cannot be read).
double RssMiB() {
    std::ifstream statm("/proc/self/statm");
    double pages = 0, resident = 0;
    if (!(statm >> pages >> resident)) return 0.0;
    return resident * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1 << 20);
}

double ThreadCpuMs() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

// The processor time of single frames.
struct FrameTimes {
    double total = 0.0, worst = 0.0;
    std::uint64_t frames = 0;
    void add(double ms) {
        total += ms;
        worst = std::max(worst, ms);
        ++frames;
    }
    void report(benchmark::State& state) const {
        state.counters["frames"] = static_cast<double>(frames);
        state.counters["mean_ms"] = frames == 0 ? 0.0 : total / static_cast<double>(frames);
        state.counters["worst_ms"] = worst;
    }
};

bool Tracing() { return platform::env_value("DXF_PREVIEW_BENCH_TRACE").has_value(); }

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

// The ten entities of one part at (x, y): six lines, two arcs, a circle and a polyline.
void WritePart(DrawingFile& f, double x, double y, std::uint64_t& written, std::uint64_t cap) {
    const double pts[6][2] = {{0, 0}, {60, 0}, {80, 20}, {80, 60}, {20, 60}, {0, 40}};
    for (int i = 0; i < 6 && written < cap; ++i, ++written) {
        f.Head("LINE", "AcDbLine", "Cut");
        f.Real(10, x + pts[i][0]);
        f.Real(20, y + pts[i][1]);
        f.Real(30, 0);
        f.Real(11, x + pts[(i + 1) % 6][0]);
        f.Real(21, y + pts[(i + 1) % 6][1]);
        f.Real(31, 0);
    }
    for (int i = 0; i < 2 && written < cap; ++i, ++written) {
        f.Head("ARC", "AcDbCircle", "Marks");
        f.Real(10, x + 30 + 20 * i);
        f.Real(20, y + 30);
        f.Real(30, 0);
        f.Real(40, 5);
        f.Str(100, "AcDbArc");
        f.Real(50, 0);
        f.Real(51, 180);
    }
    if (written < cap) {
        f.Head("CIRCLE", "AcDbCircle", "Holes");
        f.Real(10, x + 40);
        f.Real(20, y + 45);
        f.Real(30, 0);
        f.Real(40, 6);
        ++written;
    }
    if (written < cap) {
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

// `entities` entities as parts of ten on a square grid of 100 mm cells; with `references`,
// that many references to one part defined as a block instead.
std::uint64_t WriteDrawing(const std::string& path, std::uint64_t entities,
                           std::uint64_t references = 0) {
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
    if (references > 0) {
        f.Str(0, "SECTION");
        f.Str(2, "BLOCKS");
        f.Str(0, "BLOCK");
        f.Str(8, "0");
        f.Str(2, "PART");
        f.Str(70, "0");
        f.Real(10, 0);
        f.Real(20, 0);
        f.Real(30, 0);
        f.Str(3, "PART");
        std::uint64_t in_block = 0;
        WritePart(f, 0, 0, in_block, 10);
        f.Str(0, "ENDBLK");
        f.Str(8, "0");
        f.Str(0, "ENDSEC");
    }
    f.Str(0, "SECTION");
    f.Str(2, "ENTITIES");
    const std::uint64_t parts = references > 0 ? references : (entities + 9) / 10;
    std::uint64_t side = 1;
    while (side * side < parts) ++side;
    std::uint64_t written = 0;
    for (std::uint64_t p = 0; p < parts; ++p) {
        const double x = static_cast<double>(p % side) * 100.0;
        const double y = static_cast<double>(p / side) * 100.0;
        if (references > 0) {
            f.Head("INSERT", "AcDbBlockReference", "Cut");
            f.Str(2, "PART");
            f.Real(10, x);
            f.Real(20, y);
            f.Real(30, 0);
            ++written;
        } else {
            if (written >= entities) break;
            WritePart(f, x, y, written, entities);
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
    Drawing(const char* name, std::uint64_t references) {
        path = (std::filesystem::temp_directory_path() / name).string();
        entities = WriteDrawing(path, TargetEntities(), references);
        bytes = std::filesystem::file_size(path);
    }
    ~Drawing() {
        std::error_code ec;
        std::filesystem::remove(path, ec);
    }
};

const Drawing& TheDrawing() {
    static const Drawing d("dxf_preview_bench.dxf", 0);
    return d;
}

const Drawing& ReferenceDrawing() {
    static const Drawing d("dxf_preview_bench_refs.dxf", 20'000);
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

// A drawing loaded and fitted once, kept for every frame case (never freed).
DxfPreview* LoadFitted(const Drawing& d) {
    auto* doc = new DxfPreview();
    doc->load_and_fit(d.path);
    return doc;
}

DxfPreview& Loaded() {
    static DxfPreview* p = LoadFitted(TheDrawing());
    return *p;
}

DxfPreview& LoadedReferences() {
    static DxfPreview* p = LoadFitted(ReferenceDrawing());
    return *p;
}

// A 1600 x 1000 viewport over a document, frame by frame, with the processor time of each.
struct Viewport {
    DxfPreview& doc;
    zentra::Context ctx;
    DxfViewportOptions options;
    std::uint64_t now = 1'000'000'000;
    DxfDrawStats last;
    FrameTimes times;
    bool trace = Tracing();

    explicit Viewport(DxfPreview& d) : doc(d) {}
    // One frame, the cursor at `at`, `wheel` notches; counted unless `counted` is false.
    void frame(float wheel = 0.0f, zentra::Vec2 at = {800.0f, 500.0f}, bool counted = true) {
        const double t0 = ThreadCpuMs();
        now += 16'000'000;
        ctx.input().on_cursor_pos(at);
        if (wheel != 0.0f) ctx.input().on_scroll(0, wheel);
        ctx.begin_frame(now);
        last = DxfViewport(ctx, zentra::make_id("dxf_preview"), doc, 1600, 1000, options).drawn;
        ctx.end_frame();
        const double ms = ThreadCpuMs() - t0;
        if (trace) {
            std::fprintf(stderr, "frame zoom %.3f %.2f ms%s\n",
                         static_cast<double>(doc.camera.zoom), ms,
                         last.recording != 0 ? " (recording)" : "");
        }
        if (counted) times.add(ms);
    }
    // Frames at rest until no recording is being made (the viewport asks for them).
    void settle(bool counted = true) {
        for (int i = 0; i < 200; ++i) {
            frame(0.0f, {800.0f, 500.0f}, counted);
            if (last.recording == 0) break;
        }
    }
    void report(benchmark::State& state) const {
        times.report(state);
        state.counters["primitives"] = static_cast<double>(last.primitives);
        state.counters["culled"] = static_cast<double>(last.culled);
        state.counters["over_budget"] = static_cast<double>(last.over_budget);
        // The process's peak so far: the loads and every recording kept until now.
        state.counters["peak_rss_MiB"] = PeakRssMiB();
        state.counters["rss_MiB"] = RssMiB();
    }
};

// Frames at a zoom, panning one pixel a frame and, every 60 frames, zooming by one wheel notch
// out and back in.
void PanFrames(benchmark::State& state, DxfPreview& doc) {
    doc.fit_to_visible_layers();
    doc.camera.zoom = static_cast<float>(state.range(0));
    Viewport v(doc);
    // Warm-up: the first frame builds the drawing index and grows the draw list.
    for (int i = 0; i < 3; ++i) v.frame(0.0f, {800.0f, 500.0f}, false);
    v.settle(false);
    std::uint64_t frame = 0;
    for (auto _ : state) {
        ++frame;
        doc.camera.pan_x += 1.0f;
        v.frame(frame % 60 == 0 ? (frame % 120 == 0 ? 1.0f : -1.0f) : 0.0f);
    }
    v.report(state);
}

void BM_ViewportFrame(benchmark::State& state) { PanFrames(state, Loaded()); }
BENCHMARK(BM_ViewportFrame)
    ->Arg(1)
    ->Arg(8)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(60);

// A long pan at a zoom, 25 pixels a frame across and down for 120 frames (further than any
// recording's margin reaches), then frames at rest until the view is drawn exactly.
void BM_ViewportLongPan(benchmark::State& state) {
    DxfPreview& doc = Loaded();
    Viewport v(doc);
    for (auto _ : state) {
        state.PauseTiming();
        doc.fit_to_visible_layers();
        doc.camera.zoom = static_cast<float>(state.range(0));
        v.frame(0.0f, {800.0f, 500.0f}, false);
        v.settle(false);
        state.ResumeTiming();
        for (int i = 0; i < 120; ++i) {
            doc.camera.pan_x -= 25.0f;
            doc.camera.pan_y -= 10.0f;
            v.frame();
        }
        v.settle();
    }
    v.report(state);
}
BENCHMARK(BM_ViewportLongPan)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(2);

// Frames that each zoom by one wheel notch, in and out in turn.
void BM_ViewportZoomingFrame(benchmark::State& state) {
    DxfPreview& doc = Loaded();
    doc.fit_to_visible_layers();
    doc.camera.zoom = static_cast<float>(state.range(0));
    Viewport v(doc);
    for (int i = 0; i < 3; ++i) v.frame(0.0f, {800.0f, 500.0f}, false);
    v.settle(false);
    std::uint64_t frame = 0;
    for (auto _ : state) {
        ++frame;
        v.frame(frame % 2 == 0 ? 1.0f : -1.0f);
    }
    v.report(state);
}
BENCHMARK(BM_ViewportZoomingFrame)
    ->Arg(1)
    ->Arg(8)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30);

// A zoom gesture from the fitted view to about 100 times in and back out, one wheel notch a
// frame about a point off the centre, then frames at rest until the view is drawn exactly:
// what a user sees while zooming, including the frames that record the drawing again.
void BM_ViewportZoomSweep(benchmark::State& state) {
    DxfPreview& doc = Loaded();
    Viewport v(doc);
    const zentra::Vec2 at{1100.0f, 350.0f};
    for (auto _ : state) {
        state.PauseTiming();
        doc.fit_to_visible_layers();
        v.frame(0.0f, at, false);
        v.settle(false);
        state.ResumeTiming();
        for (int i = 0; i < 48; ++i) v.frame(1.0f, at);
        for (int i = 0; i < 44; ++i) v.frame(-1.0f, at);
        v.settle();
    }
    v.report(state);
}
BENCHMARK(BM_ViewportZoomSweep)->Unit(benchmark::kMillisecond)->Iterations(3);

// Gestures back and forth across zoom bands near the fitted view: twelve notches in (three
// times the zoom) and twelve out, about points off the centre, six times, then frames at rest
// until the view is drawn exactly.
void BM_ViewportZoomBackAndForth(benchmark::State& state) {
    DxfPreview& doc = Loaded();
    Viewport v(doc);
    const zentra::Vec2 points[] = {{1100.0f, 350.0f}, {500.0f, 700.0f}, {800.0f, 500.0f}};
    for (auto _ : state) {
        state.PauseTiming();
        doc.fit_to_visible_layers();
        v.frame(0.0f, points[0], false);
        v.settle(false);
        state.ResumeTiming();
        for (int g = 0; g < 6; ++g) {
            for (int i = 0; i < 12; ++i) v.frame(1.0f, points[g % 3]);
            for (int i = 0; i < 12; ++i) v.frame(-1.0f, points[g % 3]);
        }
        v.settle();
    }
    v.report(state);
}
BENCHMARK(BM_ViewportZoomBackAndForth)->Unit(benchmark::kMillisecond)->Iterations(3);

// Panning frames over 20,000 references of one part (200,000 block entities).
void BM_ReferenceFrame(benchmark::State& state) { PanFrames(state, LoadedReferences()); }
BENCHMARK(BM_ReferenceFrame)
    ->Arg(1)
    ->Arg(8)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30);

}  // namespace

BENCHMARK_MAIN();

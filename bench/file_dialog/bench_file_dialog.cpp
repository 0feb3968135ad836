// The file dialog on a folder of 50,000 entries: building the listing (what navigation costs
// once) and one frame of the open dialog while the wheel scrolls (what every frame costs).

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "zentra/widgets.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int kEntries = 50000;

// The folder, made once per process and removed at exit.
struct BigFolder {
    fs::path path;
    BigFolder() {
        std::string tmpl = (fs::temp_directory_path() / "zentra_bench_fd_XXXXXX").string();
        // mkdtemp fills in the X characters in place, so tmpl must be a writable string; the
        // unique name keeps concurrent runs apart.
        path = mkdtemp(tmpl.data());
        char name[32];
        for (int i = 0; i < kEntries; ++i) {
            // One entry in ten is a directory, which makes 5,000 directories and 45,000 files.
            // Both kinds share one zero-padded counter, so dir00020 is followed by part00021.dxf.
            if (i % 10 == 0) {
                std::snprintf(name, sizeof name, "dir%05d", i);
                fs::create_directory(path / name);
            } else {
                std::snprintf(name, sizeof name, "part%05d.dxf", i);
                std::ofstream(path / name) << "0\nEOF\n";
            }
        }
    }
    ~BigFolder() {
        std::error_code ec;
        // The error_code overload reports a failed removal without throwing; an exception leaving
        // a destructor would end the process.
        fs::remove_all(path, ec);
    }
};

const BigFolder& folder() {
    static BigFolder f;
    return f;
}

float text_width(std::string_view text, float size, void*) {
    // Half the font size per byte, so measuring needs no font: 10 bytes at size 14 are 70 wide.
    return static_cast<float>(text.size()) * size * 0.5f;
}

void BM_ListDirectory50k(benchmark::State& state) {
    // The first folder() call creates all the entries on disk, so it has to stay ahead of the
    // timed loop.
    const std::string dir = folder().path.string();
    const zentra::FileFilter dxf{"DXF", "*.dxf"};
    for (auto _ : state) {
        auto entries = zentra::ListDirectory(dir, dxf, false);
        benchmark::DoNotOptimize(entries.data());
        state.counters["entries"] = static_cast<double>(entries.size());
    }
}
BENCHMARK(BM_ListDirectory50k)->Unit(benchmark::kMillisecond);

void BM_DialogFrameScrolling50k(benchmark::State& state) {
    zentra::Context ctx;
    static int user = 0;
    ctx.text_cache().width = &text_width;
    ctx.text_cache().user = &user;
    zentra::FileDialogState st;
    st.open = true;
    zentra::FileDialogOptions opt;
    opt.initial_dir = folder().path.string();
    std::uint64_t now = 1'000'000'000;
    const auto frame = [&](float wheel) {
        // Time is simulated and advances by the same step per frame, so the dialog's input does
        // not depend on the machine's speed.
        now += 16'000'000;
        ctx.begin_frame(now);
        ctx.input().on_cursor_pos({960, 540});
        if (wheel != 0.0f) ctx.input().on_scroll(0, wheel);
        zentra::FileDialog(ctx, zentra::make_id("bench"), st, opt);
        ctx.end_frame();
    };
    frame(0);  // the listing is built once, outside the timing
    float direction = -1.0f;
    for (auto _ : state) {
        // The direction reverses once the row reaches 49,950 and again at row 0; in between it
        // holds.
        if (st.scroll_row >= kEntries - 50) direction = 1.0f;
        if (st.scroll_row == 0) direction = -1.0f;
        frame(direction);
    }
    state.counters["scroll_row"] = st.scroll_row;
}
BENCHMARK(BM_DialogFrameScrolling50k)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

// The import screen at scale: one drawing of 5,000 parts opened and imported into part cards,
// and one frame of the card list with those cards (headless draw-list building; only the
// cards inside the view are laid out).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "nesting_app.hpp"
#include "zentra/core/context.hpp"

namespace {

constexpr int kParts = 5000;

// 5,000 parts in a grid: plates with a bolt hole (LWPOLYLINE + CIRCLE), discs, and L-shapes
// of loose LINEs, on one layer.
std::string write_drawing() {
    const std::string path = std::filesystem::temp_directory_path() /
                             ("voskel_bench_5000_" + std::to_string(::getpid()) + ".dxf");
    std::ofstream out(path);
    out << "0\nSECTION\n2\nHEADER\n9\n$INSUNITS\n70\n4\n0\nENDSEC\n";
    out << "0\nSECTION\n2\nENTITIES\n";
    char buf[512];
    for (int i = 0; i < kParts; ++i) {
        const double x = (i % 100) * 120.0;
        const double y = (i / 100) * 120.0;
        switch (i % 3) {
            case 0:
                std::snprintf(
                    buf, sizeof buf,
                    "0\nLWPOLYLINE\n8\nCUT\n90\n4\n70\n1\n10\n%g\n20\n%g\n10\n%g\n20\n%g\n"
                    "10\n%g\n20\n%g\n10\n%g\n20\n%g\n0\nCIRCLE\n8\nCUT\n10\n%g\n20\n%g\n30\n"
                    "0\n40\n8\n",
                    x, y, x + 100, y, x + 100, y + 60, x, y + 60, x + 50, y + 30);
                break;
            case 1:
                std::snprintf(buf, sizeof buf, "0\nCIRCLE\n8\nCUT\n10\n%g\n20\n%g\n30\n0\n40\n45\n",
                              x + 50, y + 50);
                break;
            default: {
                const double p[6][2] = {{0, 0}, {90, 0}, {90, 30}, {30, 30}, {30, 90}, {0, 90}};
                int n = 0;
                for (int k = 0; k < 6; ++k) {
                    const auto& a = p[k];
                    const auto& b = p[(k + 1) % 6];
                    n += std::snprintf(buf + n, sizeof buf - static_cast<std::size_t>(n),
                                       "0\nLINE\n8\nCUT\n10\n%g\n20\n%g\n11\n%g\n21\n%g\n",
                                       x + a[0], y + a[1], x + b[0], y + b[1]);
                }
                break;
            }
        }
        out << buf;
    }
    out << "0\nENDSEC\n0\nEOF\n";
    return path;
}

const std::string& drawing() {
    static const std::string path = write_drawing();
    return path;
}

// Opening the drawing (conversion check and preview) and "Import Parts" into cards.
void BM_DrawingOf5000PartsIntoCards(benchmark::State& state) {
    for (auto _ : state) {
        voskel::NestingApp app{voskel::nesting_manager_factory(), false};
        if (!app.open_dxf_preview(drawing())) state.SkipWithError("drawing did not open");
        app.import_parts_from_preview();
        if (app.import_state.parts.size() != static_cast<std::size_t>(kParts))
            state.SkipWithError("not every part became a card");
        benchmark::DoNotOptimize(app.import_state.parts.data());
    }
    state.counters["cards"] = kParts;
}
BENCHMARK(BM_DrawingOf5000PartsIntoCards)->Unit(benchmark::kMillisecond)->Iterations(3);

float bench_text_width(std::string_view text, float size, void*) {
    return static_cast<float>(text.size()) * size * 0.55f;
}

// One frame of the import screen showing the 5,000 cards, scrolled to the middle of the list
// and scrolling on by a wheel step each frame.
void BM_CardListFrame5000(benchmark::State& state) {
    voskel::NestingApp app{voskel::nesting_manager_factory(), false};
    app.open_dxf_preview(drawing());
    app.import_parts_from_preview();
    zentra::Context ctx;
    static int tag = 0;
    ctx.text_cache().width = &bench_text_width;
    ctx.text_cache().user = &tag;
    ctx.set_display_size({1600, 1000});
    app.ui.screen = 0;
    app.import_state.card_scroll = 88.0f * 2500;
    std::uint64_t now = 1'000'000'000;
    ctx.input().on_cursor_pos({900, 500});
    for (auto _ : state) {
        now += 16'000'000;
        ctx.begin_frame(now);
        app.draw_import_screen(ctx, 1600, 1000);
        ctx.end_frame();
        app.import_state.card_scroll += 30.0f;
        if (app.import_state.card_scroll > 88.0f * 4800) app.import_state.card_scroll = 88.0f * 200;
    }
}
BENCHMARK(BM_CardListFrame5000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

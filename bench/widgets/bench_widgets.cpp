// One frame of 500 widgets (buttons, labels, toggles, steppers and progress bars in a scroll
// view) laid out and recorded on a bare context, with a counting allocator that shows whether a
// steady frame allocates; and a frame of the read-only code editor showing an NC program of
// about 21 MB, as the export screen shows one.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "zentra/widgets.hpp"

namespace {

std::atomic<std::uint64_t> g_allocations{0};

}  // namespace

void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace zentra;

constexpr int kRows = 100;  // five widgets a row

// A width hook that walks the text as a font would, so that the cache has work to save.
float walking_width(std::string_view text, float size, void*) {
    float w = 0.0f;
    for (unsigned char c : text) w += (c == ' ' ? 0.3f : 0.55f) * size;
    return w;
}

struct Scene {
    Context ctx;
    std::vector<std::string> labels;
    std::vector<bool> toggles;
    std::vector<float> values;
    float scroll = 0.0f;
    std::uint64_t now = 1'000'000'000;
    int tag = 0;
    ToggleOptions toggle_options;

    Scene()
        : toggle_options{44,
                         24,
                         2,
                         8,
                         true,
                         "ON",
                         "OFF",
                         false,
                         1,
                         Color(0.3f, 0.3f, 0.3f, 1),
                         Color(0.2f, 0.6f, 0.3f, 1),
                         Color(1, 1, 1, 1),
                         Color(0, 0, 0, 0.25f),
                         Color(0.7f, 0.7f, 0.7f, 1),
                         Color(0.4f, 0.4f, 0.4f, 1)} {
        ctx.text_cache().width = &walking_width;
        ctx.text_cache().user = &tag;
        // Keep the interaction fingerprint only (the default also logs every digest).
        ctx.hasher().mode = InteractionHasher::kModeStateOnly;
        for (int i = 0; i < kRows; ++i) labels.push_back("Part " + std::to_string(i));
        toggles.assign(kRows, false);
        values.assign(kRows, 1.0f);
        ctx.input().on_cursor_pos({200, 300});
    }

    void frame() {
        now += 16'000'000;
        ctx.begin_frame(now);
        ScrollView(ctx, make_id("parts"), &scroll, kRows * 5 * 30.0f, 600, 900);
        for (int i = 0; i < kRows; ++i) {
            const std::string& label = labels[static_cast<std::size_t>(i)];
            Button(ctx, make_id("remove").derive(i), label, 0, 0, ButtonVariant::Secondary);
            Label(ctx, make_id("name").derive(i), label);
            bool on = toggles[static_cast<std::size_t>(i)];
            Toggle(ctx, make_id("lock").derive(i), "Lock", &on, true, toggle_options);
            toggles[static_cast<std::size_t>(i)] = on;
            NumberStepper(ctx, make_id("qty").derive(i), &values[static_cast<std::size_t>(i)], 1, 0,
                          99, 0, 120);
            ProgressBar(ctx, make_id("placed").derive(i), static_cast<float>(i), kRows, "");
        }
        ctx.end_child();
        ctx.end_frame();
    }
};

void BM_WidgetFrame500(benchmark::State& state) {
    Scene scene;
    // Warm-up: widget states, maps and buffers reach their size, and the frame clock's record
    // ring (one time per frame, bounded) fills.
    const std::size_t warm_up = scene.ctx.clock().capacity() + 20;
    for (std::size_t i = 0; i < warm_up; ++i) scene.frame();
    const std::uint64_t hits0 = scene.ctx.text_cache().hits;
    const std::uint64_t misses0 = scene.ctx.text_cache().misses;
    const std::uint64_t before = g_allocations.load();
    std::uint64_t frames = 0;
    for (auto _ : state) {
        scene.frame();
        ++frames;
    }
    const std::uint64_t allocations = g_allocations.load() - before;
    const double lookups = static_cast<double>(scene.ctx.text_cache().hits - hits0 +
                                               scene.ctx.text_cache().misses - misses0);
    state.counters["widgets"] = 5.0 * kRows + 1;
    state.counters["allocs_per_frame"] =
        frames > 0 ? static_cast<double>(allocations) / static_cast<double>(frames) : 0.0;
    state.counters["commands"] = static_cast<double>(scene.ctx.draw_list().command_count());
    state.counters["text_hit_rate"] =
        lookups > 0 ? static_cast<double>(scene.ctx.text_cache().hits - hits0) / lookups : 0.0;
}
BENCHMARK(BM_WidgetFrame500)->Unit(benchmark::kMicrosecond);

// An NC program of `lines` lines shown read-only with its token cache made beforehand, as the
// export screen shows one; the editor is focused and scrolled a little every frame.
void BM_CodeEditorLongProgram(benchmark::State& state) {
    const auto lines = static_cast<std::size_t>(state.range(0));
    Context ctx;
    ctx.hasher().mode = InteractionHasher::kModeStateOnly;
    std::string text;
    text.reserve(lines * 28);
    char line[64];
    for (std::size_t i = 0; i < lines; ++i) {
        const int n = std::snprintf(line, sizeof line, "G1 X%.3f Y%.3f F1200\n",
                                    static_cast<double>(i % 3000) * 0.5,
                                    static_cast<double>(i % 2000) * 0.25);
        text.append(line, static_cast<std::size_t>(n));
    }
    CodeEditorState st;
    build_code_tokens(split_lines(text), &make_gcode_language(), st.line_tokens, st.comment_state);
    st.dirty = false;
    CodeEditorOptions opt;
    opt.width = 1300;
    opt.height = 800;
    opt.font_size = 11;
    opt.read_only = true;
    opt.language = &make_gcode_language();
    const WidgetId id = make_id("nc_preview");
    ctx.set_focus(id);
    ctx.input().on_cursor_pos({600, 400});
    std::uint64_t now = 1'000'000'000;
    int frame = 0;
    const auto run = [&] {
        now += 16'000'000;
        if (++frame % 2 == 0) ctx.input().on_scroll(0, frame % 40 < 20 ? -1.0f : 1.0f);
        ctx.begin_frame(now);
        CodeEditor(ctx, id, &text, st, opt);
        ctx.end_frame();
    };
    for (int i = 0; i < 5; ++i) run();
    for (auto _ : state) run();
    state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
    state.counters["commands"] = static_cast<double>(ctx.draw_list().command_count());
}
BENCHMARK(BM_CodeEditorLongProgram)->Arg(800'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

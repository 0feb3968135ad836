// Headless driver for the application's screens: the demo job, an engine that answers every
// solve with a layout the test chose, a context with synthetic input, and lookups of texts and
// widgets in the frame just drawn.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nesting_app.hpp"
#include "zentra/core/context.hpp"

namespace screen_test {

using tarsk::records::NestingSolution;
using tarsk::records::Placement;
using tarsk::records::SheetResult;

// Returns the layout it was given, at once.
struct FixedLayoutEngine final : voskel::SolveEngine {
    explicit FixedLayoutEngine(std::shared_ptr<const NestingSolution> layout)
        : layout_(std::move(layout)) {}
    void set_improvement_callback(ImprovementCallback) override {}
    void cancel() override {}
    tarsk::Result<NestingSolution> solve(const voskel::NestingProblem&,
                                         const tarsk::nestengine::EngineConfig&) override {
        NestingSolution copy = *layout_;
        return tarsk::Result<NestingSolution>::from_value(std::move(copy));
    }

  private:
    std::shared_ptr<const NestingSolution> layout_;
};

// `per_sheet` placements on each of `sheets` used sheets, parts of the demo job taken in turn
// (part ids 0..8), on a 250 mm grid well inside a 3000 x 1500 sheet.
inline NestingSolution grid_layout(int sheets, int per_sheet) {
    NestingSolution s;
    std::uint32_t next = 0;
    std::vector<std::uint32_t> instances(9, 0);
    for (int k = 0; k < sheets; ++k) {
        SheetResult sheet;
        sheet.sheet_index = static_cast<std::uint32_t>(k);
        for (int i = 0; i < per_sheet; ++i) {
            Placement p;
            p.part_id = next % 9;
            p.instance = instances[p.part_id]++;
            p.position = {50.0 + 250.0 * (i % 10), 50.0 + 250.0 * (i / 10)};
            sheet.placements.push_back(p);
            ++next;
        }
        s.sheets.push_back(sheet);
    }
    return s;
}

struct ScreenHarness {
    std::shared_ptr<NestingSolution> next_layout = std::make_shared<NestingSolution>();
    voskel::NestingApp app{[layout = next_layout](const tarsk::nestengine::ManagerOptions&) {
                               return std::make_shared<FixedLayoutEngine>(layout);
                           },
                           false};
    zentra::Context ctx;
    std::uint64_t now_ns = 1'000'000'000;
    zentra::Vec2 size{1600.0f, 1000.0f};
    // The screen drawn by frame(); by default the whole frame function.
    std::function<void(zentra::Context&)> body;

    ScreenHarness() {
        ctx.set_display_size(size);
        app.ui.screen = 0;
        app.settings.validation_enabled = false;      // the test layouts leave parts out on purpose
        app.import_wait = std::chrono::seconds(60);   // a drawing opened shows within the frame
        app.save_wait = std::chrono::seconds(60);     // an export file is written within the frame
        app.library_wait = std::chrono::seconds(60);  // a part library is done within the frame
        app.load_demo_data();
    }

    // Solves the job with the engine answering `layout`, and waits for its publication.
    void solve_with(const NestingSolution& layout) {
        *next_layout = layout;
        app.start_solve();
        app.solve.join();
    }
    template <class F>
    void edit_results(F&& f) {
        std::lock_guard lock(app.solve.results_mutex);
        f(app.solve.results);
    }

    void frame() {
        now_ns += 16'000'000;
        ctx.begin_frame(now_ns);
        if (body)
            body(ctx);
        else
            app.draw_frame(ctx);
        ctx.end_frame();
    }
    void click(float x, float y) {
        ctx.input().on_cursor_pos({x, y});
        frame();
        ctx.input().on_mouse_button(0, true);
        frame();
        ctx.input().on_mouse_button(0, false);
        frame();
    }
    // The rect of a focusable widget drawn in the last frame (a button), by its id's hash.
    std::optional<zentra::Rect> widget_rect(std::uint32_t hash) const {
        for (const auto& e : ctx.focusables())
            if (e.id.hash == hash) return e.rect;
        return std::nullopt;
    }
    std::optional<zentra::Rect> widget_rect(const char* id) const {
        return widget_rect(zentra::make_id(id).hash);
    }
    // Clicks the middle of a widget of the last frame; false when it was not drawn.
    bool click_widget(std::uint32_t hash) {
        const auto r = widget_rect(hash);
        if (!r) return false;
        click((r->min_x + r->max_x) / 2, (r->min_y + r->max_y) / 2);
        return true;
    }
    bool click_widget(const char* id) { return click_widget(zentra::make_id(id).hash); }

    // Every text of every layer in the last frame, with its position.
    std::vector<zentra::paint::Text> text_commands() const {
        std::vector<zentra::paint::Text> out;
        for (std::size_t layer = 0; layer < 4; ++layer)
            for (const auto& c : ctx.draw_list().layer(layer))
                if (const auto* t = std::get_if<zentra::paint::Text>(&c)) out.push_back(*t);
        return out;
    }
    std::optional<zentra::paint::Text> text(std::string_view s) const {
        for (const auto& t : text_commands())
            if (std::string_view(t.text, static_cast<std::size_t>(t.length)) == s) return t;
        return std::nullopt;
    }
    bool shows(std::string_view s) const { return text(s).has_value(); }
    // Some widget's accessible name is exactly s (a message drawn over several lines has one).
    bool labelled(std::string_view s) const {
        for (const auto& slot : ctx.accessibility())
            if (slot.value.label == s) return true;
        return false;
    }
    bool shows_part(std::string_view s) const {
        for (const auto& t : text_commands())
            if (std::string_view(t.text, static_cast<std::size_t>(t.length)).find(s) !=
                std::string_view::npos)
                return true;
        return false;
    }
};

}  // namespace screen_test

// The sheet canvas headless: fills, drawing switches, snapping, the manual placement check and
// the editing steps, driven with synthetic input on a context and read back through the
// application's state and the draw list.
#include "sheet_canvas.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <limits>
#include <mutex>
#include <numbers>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "nesting_app.hpp"
#include "support/alloc_failure.hpp"
#include "tarsk/nestengine/solution_validation.hpp"
#include "zentra/backend/null_renderer.hpp"
#include "zentra/core/context.hpp"

namespace sheet_canvas_test {

using tarsk::Polygon;
using tarsk::Vec2;
using tarsk::records::NestingSolution;
using tarsk::records::PartDefinition;
using tarsk::records::Placement;
using tarsk::records::SheetResult;
using voskel::NestingApp;

constexpr double kPi = std::numbers::pi;

Polygon rect_shape(double w, double h) { return Polygon({{0, 0}, {w, 0}, {w, h}, {0, h}}); }

Polygon regular_ngon(std::size_t n, double r) {
    std::vector<Vec2> pts;
    for (std::size_t i = 0; i < n; ++i) {
        const double a = 2 * kPi * static_cast<double>(i) / static_cast<double>(n);
        pts.push_back({r * std::cos(a), r * std::sin(a)});
    }
    return Polygon(pts);
}

Placement at(std::uint32_t part, double x, double y, std::uint32_t instance = 0) {
    Placement p;
    p.part_id = part;
    p.instance = instance;
    p.position = {x, y};
    return p;
}

double triangle_area_sum(const voskel::PartMesh& m) {
    double sum = 0;
    for (std::size_t i = 0; i + 2 < m.indices.size(); i += 3) {
        const Vec2 a = m.vertices[m.indices[i]], b = m.vertices[m.indices[i + 1]],
                   c = m.vertices[m.indices[i + 2]];
        sum += std::fabs((b - a).cross(c - a)) / 2;
    }
    return sum;
}

// An engine that runs until it is cancelled, then fails. `on_cancel` runs on the thread that
// cancels, as the cancel arrives.
struct CanvasBlockingEngine final : voskel::SolveEngine {
    void set_improvement_callback(ImprovementCallback cb) override { callback = std::move(cb); }
    void cancel() override {
        if (on_cancel) on_cancel();
        std::lock_guard lock(mutex);
        cancelled = true;
        cv.notify_all();
    }
    tarsk::Result<NestingSolution> solve(const voskel::NestingProblem&,
                                         const tarsk::nestengine::EngineConfig&) override {
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return cancelled; });
        return tarsk::Result<NestingSolution>::from_error(tarsk::ErrorCode::Unknown, "stopped");
    }
    ImprovementCallback callback;
    std::function<void()> on_cancel;
    std::mutex mutex;
    std::condition_variable cv;
    bool cancelled = false;
};

// A job of 100 x 100 squares (part 0) and 300 x 50 bars (part 1) on a 3000 x 1500 sheet,
// shown at 1 px/mm: the view's world is 1000 x 700 mm in a 1200 x 800 px canvas.
struct CanvasHarness {
    std::shared_ptr<CanvasBlockingEngine> engine;  // the last solve's
    NestingApp app{[this](const tarsk::nestengine::ManagerOptions&) {
                       engine = std::make_shared<CanvasBlockingEngine>();
                       return engine;
                   },
                   false};
    zentra::Context ctx;
    std::uint64_t now_ns = 1'000'000'000;
    zentra::Rect area{200, 100, 1400, 900};

    CanvasHarness() {
        ctx.set_display_size({1600, 1000});
        app.ui.screen = 1;
        app.settings.validation_enabled = false;
        app.settings.edge_spacing = 10;
        app.settings.part_spacing = 5;
        app.settings.rotation_step = 90;
        app.snap_wait = std::chrono::seconds(60);  // candidates always arrive within the frame
        set_parts({rect_shape(100, 100), rect_shape(300, 50)});
        app.ui.sheet_view.world = {0, 0, 1000, 700};
    }
    void set_parts(const std::vector<Polygon>& shapes) {
        app.job.problem.parts.clear();
        app.job.part_list.clear();
        for (std::size_t i = 0; i < shapes.size(); ++i) {
            PartDefinition d;
            d.id = static_cast<std::uint32_t>(i);
            d.shape = shapes[i];
            d.quantity = 1;
            app.job.problem.parts.push_back(d);
            tarsk::import::PartEntry e;
            e.code = "P-" + std::to_string(i);
            e.name = "Part " + std::to_string(i);
            e.definition_index = static_cast<std::uint32_t>(i);
            e.quantity = 1;
            e.area = shapes[i].area();
            app.job.part_list.push_back(e);
        }
        app.sync_problem_from_settings();
        app.ui.sheet_view.world = {0, 0, 1000, 700};
        app.solve.render_cache_ready.store(false);
    }
    void set_layout(std::vector<std::vector<Placement>> sheets) {
        NestingSolution s;
        for (auto& pl : sheets) {
            SheetResult r;
            r.placements = std::move(pl);
            s.sheets.push_back(std::move(r));
        }
        std::lock_guard lock(app.solve.results_mutex);
        app.solve.results.solution = std::move(s);
        app.solve.render_cache_ready.store(false);
    }
    std::vector<Placement> placements(std::size_t sheet = 0) {
        std::lock_guard lock(app.solve.results_mutex);
        const auto& sol = app.solve.results.solution;
        if (!sol || sheet >= sol->sheets.size()) return {};
        return sol->sheets[sheet].placements;
    }
    zentra::Vec2 screen(double x, double y) const {
        const zentra::Vec2 p = app.ui.sheet_view.world_to_screen(
            {static_cast<float>(x), static_cast<float>(y)}, area.size(), true, 50.0f);
        return {p.x + area.min_x, p.y + area.min_y};
    }
    // A dialog open over the workspace: its screen disables the layout under it.
    bool under_dialog = false;

    void frame() {
        now_ns += 16'000'000;
        ctx.begin_frame(now_ns);
        ctx.layout().disabled = under_dialog;
        app.draw_sheet_canvas(ctx, area);
        ctx.layout().disabled = false;
        ctx.end_frame();
    }
    void move_to(double x, double y) {
        ctx.input().on_cursor_pos(screen(x, y));
        frame();
    }
    void button(int b, bool down, double x, double y) {
        ctx.input().on_cursor_pos(screen(x, y));
        ctx.input().on_mouse_button(b, down);
        frame();
    }
    void key(int k, int mods = 0) {
        ctx.input().on_key(k, zentra::KeyAction::Press, mods);
        frame();
        ctx.input().on_key(k, zentra::KeyAction::Release, mods);
    }
    // Left drag of whatever lies at `from` to `to`, in steps, released there.
    void drag(Vec2 from, Vec2 to) {
        button(0, true, from.x, from.y);
        move_to((from.x + to.x) / 2, (from.y + to.y) / 2);
        move_to(to.x, to.y);
        button(0, false, to.x, to.y);
    }
    template <class T>
    std::vector<T> commands() const {
        std::vector<T> out;
        for (const auto& c : ctx.draw_list().layer(0))
            if (const T* t = std::get_if<T>(&c)) out.push_back(*t);
        return out;
    }
    bool shows(const std::string& s) const {
        for (const auto& t : commands<zentra::paint::Text>())
            if (std::string(t.text, t.length) == s) return true;
        return false;
    }
};

bool near_color(zentra::Color a, zentra::Color b) {
    return std::fabs(a.r - b.r) < 1e-3 && std::fabs(a.g - b.g) < 1e-3 &&
           std::fabs(a.b - b.b) < 1e-3 && std::fabs(a.a - b.a) < 1e-3;
}

// --- Fills -----------------------------------------------------------------------------------

TEST(SheetCanvasFill, ConvexFansConcaveAndHoledTriangulate) {
    Polygon with_hole = rect_shape(100, 100);
    with_hole.add_hole({{30, 30}, {30, 70}, {70, 70}, {70, 30}});
    const Polygon ell({{0, 0}, {100, 0}, {100, 30}, {30, 30}, {30, 100}, {0, 100}});
    struct Case {
        const char* name;
        Polygon shape;
        std::size_t triangles;
        double area;
    } cases[] = {
        {"triangle", regular_ngon(3, 10), 1, regular_ngon(3, 10).area()},
        {"hexagon", regular_ngon(6, 10), 4, regular_ngon(6, 10).area()},
        {"50-gon", regular_ngon(50, 10), 48, regular_ngon(50, 10).area()},
        {"L-shape", ell, 4, ell.area()},
        {"square with hole", with_hole, 8, with_hole.area()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const voskel::PartMesh m = voskel::build_part_mesh(c.shape);
        EXPECT_EQ(m.indices.size(), 3 * c.triangles);
        EXPECT_NEAR(triangle_area_sum(m), c.area, 1e-6 * c.area);
    }
    const voskel::PartMesh hex = voskel::build_part_mesh(regular_ngon(6, 10));
    EXPECT_EQ(hex.indices, (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 5}));
    EXPECT_TRUE(voskel::build_part_mesh(Polygon({{0, 0}, {1, 0}})).indices.empty());
}

// A drilled plate: its fill is made when a layout first shows it, on the GUI thread, and must
// cover the web between the holes and none of the holes.
TEST(SheetCanvasFill, PlateWithHundredsOfHolesFillsQuicklyAndLeavesTheHolesOpen) {
    constexpr int kCols = 40, kRows = 20, kSegments = 16;
    constexpr double kPitch = 15.0, kRadius = 4.0;
    Polygon plate = rect_shape(kCols * kPitch, kRows * kPitch);
    for (int j = 0; j < kRows; ++j)
        for (int i = 0; i < kCols; ++i) {
            const Vec2 c{(i + 0.5) * kPitch, (j + 0.5) * kPitch};
            std::vector<Vec2> hole;
            for (int k = kSegments - 1; k >= 0; --k) {
                const double a = 2 * kPi * k / kSegments;
                hole.push_back({c.x + kRadius * std::cos(a), c.y + kRadius * std::sin(a)});
            }
            plate.holes.push_back(std::move(hole));
        }
    const auto start = std::chrono::steady_clock::now();
    const voskel::PartMesh m = voskel::build_part_mesh(plate);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 2.0);
    ASSERT_FALSE(m.indices.empty());
    EXPECT_NEAR(triangle_area_sum(m), plate.area(), 1e-4 * plate.area());
    EXPECT_EQ(m.holes.size(), plate.holes.size());  // the outline keeps every hole
    // No triangle lies inside a hole: its centroid is never nearer a hole's centre than the
    // ring's inner radius.
    const double inner = kRadius * std::cos(kPi / kSegments) - 1e-3;
    for (std::size_t t = 0; t + 2 < m.indices.size(); t += 3) {
        const Vec2 a = m.vertices[m.indices[t]], b = m.vertices[m.indices[t + 1]],
                   c = m.vertices[m.indices[t + 2]];
        const Vec2 g{(a.x + b.x + c.x) / 3, (a.y + b.y + c.y) / 3};
        const int i = std::clamp(static_cast<int>(g.x / kPitch), 0, kCols - 1);
        const int j = std::clamp(static_cast<int>(g.y / kPitch), 0, kRows - 1);
        const double dx = g.x - (i + 0.5) * kPitch, dy = g.y - (j + 0.5) * kPitch;
        ASSERT_GE(std::sqrt(dx * dx + dy * dy), inner)
            << "triangle " << t / 3 << " at " << g.x << ", " << g.y;
    }
}

TEST(SheetCanvasFill, OutlinesBeyondSixteenBitIndicesStillFill) {
    const std::size_t n = 70'000;
    const voskel::PartMesh m = voskel::build_part_mesh(regular_ngon(n, 1000));
    ASSERT_EQ(m.indices.size(), 3 * (n - 2));
    EXPECT_EQ(m.indices[m.indices.size() - 1], n - 1);  // no wrap at 65,536
}

TEST(SheetCanvasFill, CacheRebuiltOnlyAfterTheFlagIsCleared) {
    CanvasHarness h;
    h.set_layout({{at(0, 100, 100), at(1, 400, 100)}});
    h.frame();
    const auto rebuilds = h.app.canvas_cache.rebuilds;
    EXPECT_EQ(h.app.canvas_cache.parts.size(), 2u);
    for (int i = 0; i < 3; ++i) h.frame();
    EXPECT_EQ(h.app.canvas_cache.rebuilds, rebuilds);
    // A layout publication clears the flag: unchanged outlines keep their fill.
    const auto* kept = h.app.canvas_cache.parts[1].indices.data();
    h.app.job.problem.parts[0].shape = rect_shape(120, 80);
    h.app.solve.render_cache_ready.store(false);
    h.frame();
    EXPECT_EQ(h.app.canvas_cache.rebuilds, rebuilds + 1);
    EXPECT_EQ(h.app.canvas_cache.parts[1].indices.data(), kept);
    // The changed outline is filled anew, and so is the placement drawn with it.
    EXPECT_EQ(h.app.canvas_cache.parts[0].outer[2], (Vec2{120, 80}));
    EXPECT_EQ(h.app.canvas_cache.placed[0].box.max_x, 220.0);
}

TEST(SheetCanvasFill, RetainedMeshesWithARendererAreReleasedWhenReplaced) {
    CanvasHarness h;
    zentra::backend::NullRenderer renderer;
    h.app.canvas_cache.renderer = &renderer;
    h.set_layout({{at(0, 100, 100), at(1, 400, 100), at(0, 100, 400)}});
    h.frame();
    // Three fills, then three outlines (parts of one kind together), all retained.
    const auto instances = h.commands<zentra::paint::MeshInstance>();
    ASSERT_EQ(instances.size(), 6u);
    EXPECT_TRUE(h.commands<zentra::paint::IndexedMesh>().empty());
    for (const auto& p : h.commands<zentra::paint::Polyline>()) EXPECT_NE(p.thickness, 1.5f);
    const zentra::render::MeshId square = h.app.canvas_cache.parts[0].gpu;
    const zentra::render::MeshId square_line = h.app.canvas_cache.parts[0].gpu_outline;
    EXPECT_NE(square, 0u);
    EXPECT_NE(square_line, 0u);
    const zentra::render::MeshId order[6] = {
        square,      square,      h.app.canvas_cache.parts[1].gpu,
        square_line, square_line, h.app.canvas_cache.parts[1].gpu_outline};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(instances[i].mesh, order[i]) << i;
    EXPECT_EQ(renderer.mesh_count(), 4u);
    // The selected part's outline is wider: drawn as a line of its own, on top.
    h.app.ui.selected_placement = 1;
    h.frame();
    EXPECT_EQ(h.commands<zentra::paint::MeshInstance>().size(), 5u);
    bool wide = false;
    for (const auto& p : h.commands<zentra::paint::Polyline>()) wide = wide || p.thickness == 2.5f;
    EXPECT_TRUE(wide);
    h.app.ui.selected_placement = -1;
    h.frame();
    // The matrix maps the part's corner (100, 100) + (100, 0) where the view puts (200, 100).
    const float* m = instances[0].matrix;
    const zentra::Vec2 s = h.screen(200, 100);
    EXPECT_NEAR(m[0] * 100 + m[2] * 0 + m[4], s.x, 0.01);
    EXPECT_NEAR(m[1] * 100 + m[3] * 0 + m[5], s.y, 0.01);
    // (0, 100) of the part, stored mirrored as (0, -100), lands at world (100, 200).
    const zentra::Vec2 top = h.screen(100, 200);
    EXPECT_NEAR(m[0] * 0 + m[2] * -100 + m[4], top.x, 0.01);
    EXPECT_NEAR(m[1] * 0 + m[3] * -100 + m[5], top.y, 0.01);

    h.app.job.problem.parts[0].shape = rect_shape(50, 50);
    h.app.solve.render_cache_ready.store(false);
    h.frame();
    EXPECT_NE(h.app.canvas_cache.parts[0].gpu, square);
    EXPECT_NE(h.app.canvas_cache.parts[0].gpu_outline, square_line);
    EXPECT_EQ(renderer.mesh_count(), 4u);  // the replaced fill and outline were released
    h.app.canvas_cache.renderer = nullptr;
}

// --- Detail by zoom --------------------------------------------------------------------------

TEST(SheetCanvasDetail, BandsFollowTheZoomByFactorsOfTwo) {
    struct Case {
        float pixels_per_mm;
        int band;  // forms drop what lies within 2^band mm: a quarter to half a pixel
    } cases[] = {{1.0f, -1}, {0.9f, -1}, {0.5f, 0},  {0.49f, 0}, {0.26f, 0},
                 {0.25f, 1}, {8.0f, -4}, {0.01f, 5}, {1e-9f, 28}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pixels_per_mm);
        const int band = voskel::detail_band(c.pixels_per_mm);
        EXPECT_EQ(band, c.band);
        const double tolerance_px = std::ldexp(1.0, band) * c.pixels_per_mm;
        if (band < 30) {
            EXPECT_TRUE(tolerance_px > 0.25 - 1e-6 && tolerance_px <= 0.5 + 1e-6);
        }
    }
    // No scale, and scales so large that every point counts: the full form.
    for (float bad : {0.0f, -1.0f, std::numeric_limits<float>::infinity(),
                      std::numeric_limits<float>::quiet_NaN(), 1e6f})
        EXPECT_EQ(voskel::detail_band(bad), voskel::kFullDetailBand) << bad;
}

double distance_to_ring(Vec2 p, const std::vector<Vec2>& ring) {
    double best = 1e300;
    for (std::size_t i = 0; i < ring.size(); ++i) {
        double d = 0;
        voskel::closest_point_on_segment(p, ring[i], ring[(i + 1) % ring.size()], d);
        best = std::min(best, d);
    }
    return std::sqrt(best);
}

TEST(SheetCanvasDetail, ThinnedOutlinesStayWithinTheBandsTolerance) {
    // A 200-point circle with a V notch, and a square hole: every dropped point lies within
    // the tolerance of the thinned ring, the notch's tip is kept, and the ring shrinks a lot.
    Polygon shape = regular_ngon(200, 50);
    shape.outer[50] = {0, 20};  // the notch
    shape.add_hole({{-5, -30}, {-5, -20}, {5, -20}, {5, -30}});
    const Polygon thin = voskel::outline_at_band(shape, 0);  // 1 mm
    EXPECT_LT(thin.outer.size(), 40u);
    EXPECT_GE(thin.outer.size(), 8u);
    for (const Vec2& p : shape.outer) EXPECT_LE(distance_to_ring(p, thin.outer), 1.0 + 1e-9);
    EXPECT_NE(std::find(thin.outer.begin(), thin.outer.end(), Vec2{0, 20}), thin.outer.end());
    ASSERT_EQ(thin.holes.size(), 1u);
    EXPECT_EQ(thin.holes[0], shape.holes[0]);  // corners are never dropped
    // At 8 mm the hole (10 mm across) is gone; at 64 mm the part is its box.
    EXPECT_TRUE(voskel::outline_at_band(shape, 3).holes.empty());
    const Polygon box = voskel::outline_at_band(shape, 6);
    EXPECT_EQ(box.outer.size(), 4u);
    EXPECT_NEAR(box.area(), 100.0 * 100.0, 5.0);  // the circle's box
    EXPECT_TRUE(voskel::outline_at_band(Polygon({{0, 0}, {1, 0}}), 0).outer.empty());
    // The fill of a thinned outline still triangulates.
    EXPECT_EQ(voskel::build_part_mesh(thin).indices.size(),
              3 * (thin.outer.size() + thin.holes[0].size()));
}

TEST(SheetCanvasDetail, TheGridAroundTheSheet) {
    using zentra::Rect;
    const Rect canvas(0, 0, 100, 50);
    auto area = [](const std::vector<Rect>& rects) {
        float a = 0;
        for (const Rect& r : rects) a += (r.max_x - r.min_x) * (r.max_y - r.min_y);
        return a;
    };
    // A sheet inside the canvas leaves four strips; one past an edge three; one covering it
    // none; one beside it the whole canvas.
    EXPECT_EQ(voskel::rect_minus(canvas, Rect(10, 10, 90, 40)).size(), 4u);
    EXPECT_FLOAT_EQ(area(voskel::rect_minus(canvas, Rect(10, 10, 90, 40))), 5000 - 2400);
    EXPECT_EQ(voskel::rect_minus(canvas, Rect(-10, 10, 90, 40)).size(), 3u);
    EXPECT_FLOAT_EQ(area(voskel::rect_minus(canvas, Rect(-10, 10, 90, 40))), 5000 - 2700);
    EXPECT_TRUE(voskel::rect_minus(canvas, Rect(-1, -1, 101, 51)).empty());
    EXPECT_EQ(voskel::rect_minus(canvas, Rect(200, 0, 300, 50)).size(), 1u);
    EXPECT_EQ(voskel::rect_minus(canvas, Rect(200, 0, 300, 50))[0].max_x, 100);
}

// Round parts of 160 points drawn with a renderer, zoomed out and in: the unselected ones in
// the coarser form of the band, the selected one in full, every part labelled.
TEST(SheetCanvasDetail, ZoomedOutPartsDrawTheirCoarserForms) {
    CanvasHarness h;
    zentra::backend::NullRenderer renderer;
    h.app.canvas_cache.renderer = &renderer;
    h.set_parts({regular_ngon(160, 20)});
    std::vector<Placement> layout;
    for (int i = 0; i < 20; ++i) layout.push_back(at(0, 50 + 60 * (i % 10), 50 + 60 * (i / 10)));
    h.set_layout({layout});
    h.app.ui.selected_placement = 3;
    auto fill_meshes = [&] {
        std::set<zentra::render::MeshId> ids;
        for (const auto& m : h.commands<zentra::paint::MeshInstance>()) ids.insert(m.mesh);
        return ids;
    };
    auto labels = [&] {
        std::size_t n = 0;
        for (const auto& t : h.commands<zentra::paint::Text>())
            n += std::string(t.text, t.length) == "P-0";
        return n;
    };
    // Zoomed out to 0.2 px/mm: 40 mm parts are 8 pixels across.
    h.app.ui.sheet_view.world = {0, 0, 5000, 3500};
    h.frame();
    const voskel::PartMesh& mesh = h.app.canvas_cache.parts[0];
    const int out_band = voskel::detail_band(h.screen(1, 0).x - h.screen(0, 0).x);
    ASSERT_EQ(mesh.levels.size(), 1u);
    const voskel::PartLevel far = mesh.levels[0];
    EXPECT_EQ(far.band, out_band);
    ASSERT_NE(far.fill, 0u);
    ASSERT_NE(far.outline, 0u);
    EXPECT_LT(far.outline_points, 20u);
    EXPECT_LT(far.fill_triangles, 20u);
    auto ids = fill_meshes();
    // 19 parts as the coarse fill and outline, the selected one in full.
    EXPECT_EQ(ids, (std::set<zentra::render::MeshId>{far.fill, far.outline, mesh.gpu}));
    EXPECT_EQ(labels(), 20u);
    // Panning keeps the band and makes nothing new.
    const auto uploads = renderer.mesh_uploads();
    h.app.ui.sheet_view.pan_x += 30;
    h.frame();
    EXPECT_EQ(renderer.mesh_uploads(), uploads);
    EXPECT_EQ(fill_meshes(), ids);
    // Zoomed in to 4 px/mm the parts are 160 px across: a finer band.
    h.app.ui.sheet_view.pan_x = 0;
    h.app.ui.sheet_view.world = {0, 0, 250, 175};
    h.frame();
    ASSERT_EQ(mesh.levels.size(), 2u);
    const voskel::PartLevel near = mesh.levels[1];
    EXPECT_LT(near.band, far.band);
    EXPECT_GT(near.outline_points, far.outline_points);
    EXPECT_GT(labels(), 1u);  // the parts in view
    // Replacing the outline releases every form.
    h.app.job.problem.parts[0].shape = regular_ngon(100, 20);
    h.app.solve.render_cache_ready.store(false);
    h.frame();
    EXPECT_EQ(h.app.canvas_cache.parts[0].levels.size(), 1u);
    EXPECT_EQ(renderer.mesh_count(), 4u);  // the new full form and this band's form
    h.app.canvas_cache.renderer = nullptr;
}

// --- Drawing -----------------------------------------------------------------------------------

TEST(SheetCanvasDraw, SheetMarginLabelsAndTheGridSwitch) {
    CanvasHarness h;
    h.frame();  // no solution: sheet, margin, labels, grid
    EXPECT_TRUE(h.shows("3000 mm"));
    EXPECT_TRUE(h.shows("1500 mm"));
    bool margin = false;
    for (const auto& p : h.commands<zentra::paint::Polyline>())
        margin = margin || near_color(p.color, {0.5f, 0.7f, 1.0f, 0.35f});
    EXPECT_TRUE(margin);
    const auto grid_lines = [&] {
        std::size_t n = 0;
        for (const auto& l : h.commands<zentra::paint::Line>())
            if (near_color(l.color, {0.25f, 0.25f, 0.3f, 0.8f})) ++n;
        return n;
    };
    EXPECT_GT(grid_lines(), 0u);
    h.app.ui.show_grid = false;
    h.frame();
    EXPECT_EQ(grid_lines(), 0u);
    // No margin line at an edge spacing of 0.5 mm or less.
    h.app.settings.edge_spacing = 0.5f;
    h.frame();
    for (const auto& p : h.commands<zentra::paint::Polyline>())
        EXPECT_FALSE(near_color(p.color, {0.5f, 0.7f, 1.0f, 0.35f}));
}

// A stock entry chosen on the configuration screen sets the sheet size at once, but the job's
// sheet follows only when the next solve starts; the canvas shown in between draws the old
// sheet. The margin line then drawn is that of the sheet on show at every frame.
TEST(SheetCanvasDraw, TheMarginLineFollowsTheSheetOnShow) {
    CanvasHarness h;
    const auto margin_box = [&] {
        tarsk::BBox box;
        for (const auto& p : h.app.canvas_cache.sheet_margin_ring) box.include(p);
        return box;
    };
    h.frame();
    EXPECT_NEAR(margin_box().max_x, 2990.0, 0.01);
    h.app.settings.sheet_width = 2500;
    h.app.settings.sheet_height = 1250;
    h.frame();  // still the 3000 x 1500 sheet
    EXPECT_NEAR(margin_box().max_x, 2990.0, 0.01);
    EXPECT_NEAR(margin_box().max_y, 1490.0, 0.01);
    h.app.sync_problem_from_settings();
    h.frame();
    EXPECT_NEAR(margin_box().min_x, 10.0, 0.01);
    EXPECT_NEAR(margin_box().max_x, 2490.0, 0.01);
    EXPECT_NEAR(margin_box().max_y, 1240.0, 0.01);
}

TEST(SheetCanvasDraw, PartsOfTheShownSheetWithThirtyTwoBitMeshes) {
    CanvasHarness h;
    h.set_layout({{at(0, 100, 100)}, {at(0, 100, 100), at(1, 300, 300), at(7, 600, 100)}});
    h.app.ui.active_sheet = 9;  // beyond the used sheets: the last one
    h.frame();
    const auto meshes = h.commands<zentra::paint::IndexedMesh>();
    ASSERT_EQ(meshes.size(), 2u);  // part id 7 does not exist: not drawn
    EXPECT_EQ(meshes[0].indices.size(), 6u);
    EXPECT_TRUE(near_color(
        meshes[0].vertices[0].color,
        {voskel::kPartColors[0].r, voskel::kPartColors[0].g, voskel::kPartColors[0].b, 0.15f}));
    // The square's first vertex (100, 100) lands where the view maps it.
    const zentra::Vec2 s = h.screen(100, 100);
    EXPECT_NEAR(meshes[0].vertices[0].x, s.x, 0.01);
    EXPECT_NEAR(meshes[0].vertices[0].y, s.y, 0.01);
    EXPECT_TRUE(h.shows("P-0"));
    EXPECT_TRUE(h.shows("P-1"));
}

TEST(SheetCanvasDraw, FillersLockedAndSelectedPartsHaveTheirColours) {
    CanvasHarness h;
    Placement filler = at(0, 400, 100);
    filler.filler = true;
    h.set_layout({{at(0, 100, 100), filler}});
    {
        std::lock_guard lock(h.app.solve.results_mutex);
        h.app.solve.results.locked_placements = {0};
    }
    h.app.ui.selected_placement = 0;
    h.frame();
    const auto meshes = h.commands<zentra::paint::IndexedMesh>();
    ASSERT_EQ(meshes.size(), 2u);
    // The selected part is drawn last, over the others.
    EXPECT_TRUE(near_color(meshes[0].vertices[0].color, {0.4f, 0.75f, 0.9f, 0.15f}));
    // Selected and locked: fill alpha 0.3, an orange outline of 2.5 and the "L" mark.
    EXPECT_NEAR(meshes[1].vertices[0].color.a, 0.3f, 1e-6);
    bool orange = false;
    for (const auto& p : h.commands<zentra::paint::Polyline>())
        orange = orange ||
                 (near_color(p.color, {240 / 255.0f, 165 / 255.0f, 0, 1}) && p.thickness == 2.5f);
    EXPECT_TRUE(orange);
    EXPECT_TRUE(h.shows("L"));
}

// A frame's centroid lies in its hole, where a plate may lie: the frame's code and its lock
// mark go on the frame's material, not over the plate, whose own label stays at its centre.
TEST(SheetCanvasDraw, TheMarksOfAFrameSitOnItsMaterialNotInItsHole) {
    CanvasHarness h;
    h.set_parts({Polygon({{0, 0}, {300, 0}, {300, 200}, {0, 200}},
                         {{{40, 40}, {40, 160}, {260, 160}, {260, 40}}}),
                 rect_shape(45, 30)});
    h.set_layout({{at(0, 100, 100), at(1, 227.5, 185)}});  // the plate on the frame's centroid
    {
        std::lock_guard lock(h.app.solve.results_mutex);
        h.app.solve.results.locked_placements = {0};
    }
    h.frame();
    auto screen_box = [&](double x0, double y0, double x1, double y1) {
        const zentra::Vec2 a = h.screen(x0, y0), b = h.screen(x1, y1);
        return zentra::Rect{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x),
                            std::max(a.y, b.y)};
    };
    const zentra::Rect frame = screen_box(100, 100, 400, 300);
    const zentra::Rect hole = screen_box(140, 140, 360, 260);
    const zentra::Rect plate = screen_box(227.5, 185, 272.5, 215);
    int marks = 0;
    for (const auto& t : h.commands<zentra::paint::Text>()) {
        const std::string text(t.text, t.length);
        SCOPED_TRACE(text);
        if (text == "P-0" || text == "L") {
            ++marks;
            EXPECT_TRUE(frame.contains(t.pos));
            EXPECT_FALSE(hole.contains(t.pos));
        } else if (text == "P-1") {
            ++marks;
            EXPECT_TRUE(plate.contains(t.pos));
        }
    }
    EXPECT_EQ(marks, 3);
}

TEST(SheetCanvasDraw, SelectionBracketsStayInsideThePartsBox) {
    // The view turns y upwards; the brackets at each corner of the selected part's box must
    // still point into the box, not out of it above and below.
    const struct {
        Placement placement;
        double x0, y0, x1, y1;  // the placed box, mm
    } cases[] = {{at(0, 100, 100), 100, 100, 200, 200}, {at(1, 400, 300), 400, 300, 700, 350}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x0);
        CanvasHarness h;
        h.set_layout({{c.placement}});
        h.app.ui.selected_placement = 0;
        h.frame();
        const zentra::Vec2 a = h.screen(c.x0, c.y0), b = h.screen(c.x1, c.y1);
        const float left = std::min(a.x, b.x), right = std::max(a.x, b.x);
        const float top = std::min(a.y, b.y), bottom = std::max(a.y, b.y);
        int brackets = 0;
        for (const auto& l : h.commands<zentra::paint::Line>()) {
            if (!near_color(l.color, {57 / 255.0f, 232 / 255.0f, 124 / 255.0f, 1})) continue;
            ++brackets;
            for (const zentra::Vec2 p : {l.p0, l.p1}) {
                EXPECT_GE(p.x, left - 0.5f);
                EXPECT_LE(p.x, right + 0.5f);
                EXPECT_GE(p.y, top - 0.5f);
                EXPECT_LE(p.y, bottom + 0.5f);
            }
        }
        EXPECT_EQ(brackets, 8);
    }
}

TEST(SheetCanvasDraw, LeadMarksAreClampedToTheOutlineAndTheReadoutFollowsTheMouse) {
    CanvasHarness h;
    h.set_layout({{at(0, 100, 100)}});
    h.app.settings.lead_clearance = 100;  // beyond 0.4 x the 141 mm diagonal
    const auto lead_ins = [&] {
        std::vector<float> lengths;
        for (const auto& l : h.commands<zentra::paint::Line>())
            if (near_color(l.color, {0.95f, 0.95f, 0.95f, 0.9f}))
                lengths.push_back(std::hypot(l.p1.x - l.p0.x, l.p1.y - l.p0.y));
        return lengths;
    };
    h.move_to(500, 350);
    EXPECT_TRUE(lead_ins().empty());  // leads off
    EXPECT_TRUE(h.shows("500.0, 350.0 mm"));
    h.app.ui.ws.show_leads = true;
    h.frame();
    const auto lengths = lead_ins();
    ASSERT_EQ(lengths.size(), 1u);
    EXPECT_NEAR(lengths[0], 0.4 * std::sqrt(2.0) * 100, 0.05);  // 1 px per mm
}

TEST(SheetCanvasDraw, OneWheelNotchScalesTheSheetByOnePointOne) {
    CanvasHarness h;
    h.move_to(500, 350);
    const float before = h.screen(3000, 0).x - h.screen(0, 0).x;
    h.ctx.input().on_scroll(0, 1);
    h.frame();
    const float after = h.screen(3000, 0).x - h.screen(0, 0).x;
    EXPECT_NEAR(after, before * 1.1f, 1.0f);
}

TEST(SheetCanvasDraw, ExpandedFindingsMarkOverlapsInRed) {
    CanvasHarness h;
    h.set_layout({{at(0, 100, 100), at(0, 150, 150), at(0, 600, 100)}});
    {
        std::lock_guard lock(h.app.solve.results_mutex);
        tarsk::nestengine::ValidationIssue issue;
        issue.type = tarsk::nestengine::ValidationIssueType::Overlap;
        issue.sheet_index = 0;
        issue.placement_a = 0;
        issue.placement_b = 1;
        issue.value = 2500;
        h.app.solve.results.validation.valid = false;
        h.app.solve.results.validation.issues.push_back(issue);
    }
    const auto red_outlines = [&] {
        std::size_t n = 0;
        for (const auto& p : h.commands<zentra::paint::Polyline>())
            if (near_color(p.color, {1.0f, 0.15f, 0.15f, 0.9f}) && p.thickness == 3.0f) ++n;
        return n;
    };
    const auto red_fill = [&] {
        double area = 0;
        for (const auto& b : h.commands<zentra::paint::TriBatch>()) {
            if (!near_color(b.color, {1, 0, 0, 0.35f})) continue;
            for (std::size_t i = 0; i + 2 < b.points.size(); i += 3) {
                const auto& a = b.points[i];
                const auto& c = b.points[i + 1];
                const auto& d = b.points[i + 2];
                area += std::fabs((c.x - a.x) * (d.y - a.y) - (c.y - a.y) * (d.x - a.x)) / 2;
            }
        }
        return area;
    };
    h.frame();
    EXPECT_EQ(red_outlines(), 0u);  // list closed: nothing marked
    h.app.ui.ws.validation_expanded = true;
    h.frame();
    EXPECT_EQ(red_outlines(), 2u);
    EXPECT_NEAR(red_fill(), 50.0 * 50.0, 5.0);  // 1 px per mm
}

// --- Snapping and the placement check ----------------------------------------------------------

TEST(SheetCanvasSnap, ReachIsFortyPixelsAndSheetEdgesWinTies) {
    const voskel::SnapEdge sheet_edge{{0, 0}, {0, 1000}, true};  // x = 0
    const Polygon region = rect_shape(1000, 1000);
    struct Case {
        const char* name;
        double nfp_x;  // a no-fit edge at this x
        float ppm;
        double x;
        int index;
    } cases[] = {
        {"inside 80 mm", 300, 0.5f, 79, 0},         {"beyond 80 mm", 300, 0.5f, 81, -1},
        {"inside 10 mm", 300, 4.0f, 9.9, 0},        {"beyond 10 mm", 300, 4.0f, 10.1, -1},
        {"tie: sheet edge wins", 120, 0.5f, 60, 0}, {"no-fit edge nearer", 120, 0.5f, 61, 1},
        {"no-fit edge at 5 mm", 120, 4.0f, 115, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<voskel::SnapEdge> edges = {sheet_edge,
                                                     {{c.nfp_x, 0}, {c.nfp_x, 1000}, false}};
        const auto hit = voskel::find_snap_point(edges, region, {c.x, 500}, c.ppm);
        EXPECT_EQ(hit.index, c.index);
        if (hit.index >= 0) {
            EXPECT_EQ(hit.point.x, hit.index == 0 ? 0.0 : c.nfp_x);
            EXPECT_EQ(hit.point.y, 500.0);
        }
    }
    // A no-fit point outside the region is not snapped to.
    const std::vector<voskel::SnapEdge> edges = {sheet_edge, {{120, 0}, {120, 1000}, false}};
    EXPECT_EQ(voskel::find_snap_point(edges, rect_shape(100, 1000), {115, 500}, 4.0f).index, -1);
}

TEST(SheetCanvasSnap, CandidatesFromTheSheetAndTheEightNearestParts) {
    const Polygon sheet = rect_shape(3000, 1500);
    std::vector<PartDefinition> parts(1);
    parts[0].shape = rect_shape(100, 100);
    Polygon region;

    SheetResult empty;
    auto edges = voskel::compute_snap_edges(parts[0].shape, 0, sheet, 10, 5, empty, parts, region,
                                            -1, {500, 500});
    ASSERT_EQ(edges.size(), 4u);
    for (const auto& e : edges) EXPECT_TRUE(e.sheet_edge);
    EXPECT_NEAR(region.bbox().min_x, 10, 1e-6);
    EXPECT_NEAR(region.bbox().max_x, 2890, 1e-6);

    // Nine parts in a row, the ninth far away from the moving part at (0, 700).
    SheetResult nine;
    for (int i = 0; i < 8; ++i) nine.placements.push_back(at(0, 200.0 + 150 * i, 700));
    nine.placements.push_back(at(0, 2700, 100));
    edges = voskel::compute_snap_edges(parts[0].shape, 0, sheet, 10, 5, nine, parts, region, -1,
                                       {100, 700});
    bool near_far_part = false;
    std::size_t nfp_edges = 0;
    for (const auto& e : edges) {
        if (e.sheet_edge) continue;
        ++nfp_edges;
        if (e.a.x > 2500 || e.b.x > 2500) near_far_part = true;
    }
    EXPECT_GT(nfp_edges, 8u);
    EXPECT_FALSE(near_far_part);

    // A part larger than the sheet: no candidates at all.
    edges = voskel::compute_snap_edges(rect_shape(4000, 100), 0, sheet, 10, 5, nine, parts, region,
                                       -1, {100, 700});
    EXPECT_TRUE(edges.empty());
}

// A part let go near a neighbour's corner snaps onto the rounded corner of the spacing line:
// the two corners end up the spacing apart (not a hair less, which the placement check flags).
TEST(SheetCanvasSnap, ASnapAtANeighboursCornerKeepsTheSpacing) {
    std::vector<PartDefinition> parts(1);
    parts[0].shape = rect_shape(100, 100);
    const Polygon sheet = rect_shape(3000, 1500);
    NestingSolution solution;
    solution.sheets.resize(1);
    solution.sheets[0].placements = {at(0, 500, 500)};
    const Vec2 corner{600, 600};  // the neighbour's top right corner
    const tarsk::nestengine::SolutionValidator validator(
        tarsk::nestengine::standard_validation_options());
    for (const double spacing : {2.0, 5.0, 12.0}) {
        Polygon region;
        const auto edges = voskel::compute_snap_edges(
            parts[0].shape, 0, sheet, 10, spacing, solution.sheets[0], parts, region, -1, corner);
        voskel::NestingProblem problem;
        problem.parts = parts;
        problem.parts[0].quantity = 2;
        problem.sheets.resize(1);
        problem.sheets[0].boundary = sheet;
        problem.settings.part_spacing = spacing;
        problem.settings.edge_spacing = 10;
        // Let go just inside the spacing, all round the corner.
        for (int degrees = 3; degrees < 90; degrees += 3) {
            SCOPED_TRACE(testing::Message() << spacing << " mm at " << degrees << " degrees");
            const double a = degrees * kPi / 180;
            const Vec2 drop = corner + Vec2{std::cos(a), std::sin(a)} * (0.8 * spacing);
            const auto hit = voskel::find_snap_point(edges, region, drop, 1.0f);
            ASSERT_GE(hit.index, 0);
            const double gap = (hit.point - corner).length();
            EXPECT_GE(gap, spacing);
            EXPECT_LT(gap, spacing + 0.05);
            NestingSolution placed = solution;
            placed.sheets[0].placements.push_back(at(0, hit.point.x, hit.point.y, 1));
            const auto checked = validator.validate(placed, problem);
            EXPECT_TRUE(checked.issues.empty()) << checked.summary();
        }
    }
}

TEST(SheetCanvasSnap, WorkerAnswersTheLatestRequestByTicket) {
    std::vector<PartDefinition> parts(1);
    parts[0].shape = rect_shape(100, 100);
    SheetResult layout;
    layout.placements = {at(0, 500, 500), at(0, 900, 500)};
    const Polygon sheet = rect_shape(3000, 1500);
    const auto request = [&](double angle) {
        return voskel::make_snap_request(parts[0].shape, angle, sheet, 10, 5, layout, parts, 1,
                                         {700, 500});
    };
    const voskel::SnapRequest r = request(0);
    ASSERT_EQ(r.neighbours.placements.size(), 1u);  // the excluded placement is left out
    EXPECT_EQ(r.neighbours.placements[0].position, (Vec2{500, 500}));

    voskel::SnapWorker worker;
    const auto first = worker.request(request(0));
    const auto second = worker.request(request(kPi / 2));
    const auto answer = worker.take(second, std::chrono::seconds(60));
    ASSERT_TRUE(answer.has_value());
    Polygon region;
    const auto direct = voskel::compute_snap_edges(parts[0].shape, kPi / 2, sheet, 10, 5, layout,
                                                   parts, region, 1, {700, 500});
    EXPECT_EQ(answer->edges.size(), direct.size());
    EXPECT_FALSE(worker.take(first, std::chrono::microseconds(0)).has_value());
    EXPECT_FALSE(worker.take(second, std::chrono::microseconds(0)).has_value());  // handed out
}

// A part dragged to (700, 500) beside a 100 mm square placed at (500, 500): its snap request
// and the candidates worked out directly.
struct SnapBesideASquare {
    std::vector<PartDefinition> parts;
    SheetResult layout;
    Polygon sheet = rect_shape(3000, 1500);

    explicit SnapBesideASquare(Polygon dragged) : parts(2) {
        parts[0].shape = std::move(dragged);
        parts[1].shape = rect_shape(100, 100);
        layout.placements = {at(1, 500, 500)};
    }
    voskel::SnapRequest request() const {
        return voskel::make_snap_request(parts[0].shape, 0, sheet, 10, 5, layout, parts, -1,
                                         {700, 500});
    }
    std::vector<voskel::SnapEdge> direct() const {
        Polygon region;
        return voskel::compute_snap_edges(parts[0].shape, 0, sheet, 10, 5, layout, parts, region,
                                          -1, {700, 500});
    }
};

// Memory that runs out while the candidates are worked out leaves the drag without them; the
// worker answers, and answers the next request in full.
TEST(SheetCanvasSnap, WorkerOutOfMemoryAnswersWithoutTheCandidates) {
    const SnapBesideASquare job(regular_ngon(2500, 50));  // its turned copy alone takes 40 kB
    voskel::SnapWorker worker;
    voskel::SnapRequest starved = job.request();
    apptest::fail_next_allocation_of_at_least(32 * 1024);
    const auto first = worker.request(std::move(starved));
    const auto answer = worker.take(first, std::chrono::seconds(60));
    ASSERT_TRUE(answer.has_value());
    EXPECT_TRUE(answer->complete);
    EXPECT_TRUE(answer->edges.empty());

    const auto second = worker.request(job.request());
    const auto full = worker.take(second, std::chrono::seconds(60));
    ASSERT_TRUE(full.has_value());
    const auto direct = job.direct();
    ASSERT_FALSE(direct.empty());
    EXPECT_EQ(full->edges.size(), direct.size());
}

// A worker whose thread cannot be started (memory or threads used up) answers the request
// on the caller's thread instead of throwing out of the drag or losing the request; the next
// request starts the thread.
TEST(SheetCanvasSnap, WorkerWithoutAThreadAnswersOnTheCallersThread) {
    const SnapBesideASquare job(rect_shape(100, 100));
    const auto direct = job.direct();
    ASSERT_FALSE(direct.empty());

    voskel::SnapWorker worker;
    voskel::SnapRequest first_request = job.request();
    std::uint64_t first = 0;
    apptest::fail_next_allocation_on_this_thread();  // the thread's own record
    EXPECT_NO_THROW(first = worker.request(std::move(first_request)));
    const auto answer = worker.take(first, std::chrono::microseconds(0));
    ASSERT_TRUE(answer.has_value());
    EXPECT_TRUE(answer->complete);
    EXPECT_EQ(answer->edges.size(), direct.size());

    const auto second = worker.request(job.request());
    const auto threaded = worker.take(second, std::chrono::seconds(60));
    ASSERT_TRUE(threaded.has_value());
    EXPECT_TRUE(threaded->complete);
    EXPECT_EQ(threaded->edges.size(), direct.size());
}

TEST(SheetCanvasSnap, ManualCheckUsesTheEngineRuleMarginAndObstacles) {
    std::vector<PartDefinition> parts(2);
    parts[0].shape = rect_shape(100, 100);
    parts[1].shape = rect_shape(300, 300);
    parts[1].shape.add_hole({{50, 50}, {50, 250}, {250, 250}, {250, 50}});
    SheetResult layout;
    layout.placements = {at(0, 500, 500), at(1, 1000, 500)};
    const tarsk::BBox sheet(0, 0, 3000, 1500);
    const std::vector<Polygon> obstacles = {rect_shape(200, 200).translated({2000, 1000})};
    auto placed = [](double x, double y) { return rect_shape(100, 100).translated({x, y}); };
    struct Case {
        const char* name;
        Polygon shape;
        bool snapped;
        bool valid;
    } cases[] = {
        {"free", placed(100, 100), false, true},
        {"on a part", placed(550, 550), false, false},
        {"touching a part", placed(600, 500), false, true},
        {"0.5 mm past the margin", placed(9.5, 100), false, false},
        {"0.5 mm past the margin, snapped", placed(9.5, 100), true, true},
        {"1.5 mm past the margin, snapped", placed(8.5, 100), true, false},
        {"on the margin", placed(10, 1390), false, true},
        {"on an obstacle", placed(2050, 1050), false, false},
        {"in a part's hole", placed(1100, 600), false, true},
        {"across a part's hole edge", placed(1020, 600), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(voskel::can_place_manually(c.shape, SIZE_MAX, layout, parts, sheet, 10, c.snapped,
                                             obstacles),
                  c.valid);
    }
    // The moving part itself is left out; an empty sheet box refuses everything.
    EXPECT_TRUE(voskel::can_place_manually(placed(510, 500), 0, layout, parts, sheet, 10, false));
    EXPECT_FALSE(voskel::can_place_manually(placed(100, 100), SIZE_MAX, layout, parts,
                                            tarsk::BBox{}, 10, false));
}

// --- Editing -----------------------------------------------------------------------------------

TEST(SheetCanvasEdit, DropOnAPartRevertsAndOnFreeSpaceStays) {
    CanvasHarness h;
    h.set_layout({{at(0, 100, 100), at(0, 400, 100), at(0, 100, 400)}});
    h.frame();
    h.drag({150, 150}, {450, 150});  // onto part 1
    EXPECT_EQ(h.placements()[0].position, (Vec2{100, 100}));
    EXPECT_EQ(h.app.ui.selected_placement, 0);
    EXPECT_FALSE(h.app.ui.ws.sheet_drag.active);

    h.drag({150, 150}, {650, 450});  // free space, nothing within 40 px to snap to
    EXPECT_NEAR(h.placements()[0].position.x, 600, 1e-3);
    EXPECT_NEAR(h.placements()[0].position.y, 400, 1e-3);
}

TEST(SheetCanvasEdit, DraggingSnapsToTheMarginAndShiftTurnsSnappingOff) {
    CanvasHarness h;
    h.set_layout({{at(0, 300, 300)}});
    h.frame();
    // 25 mm from the margin at x = 10: within 40 px at 1 px/mm, so it snaps there.
    h.button(0, true, 350, 350);
    h.move_to(85, 350);
    EXPECT_NEAR(h.placements()[0].position.x, 10, 1e-6);
    EXPECT_GE(h.app.ui.ws.sheet_drag.snap.index, 0);
    // A green snap point is drawn.
    bool snap_dot = false;
    for (const auto& c : h.commands<zentra::paint::CircleFilled>())
        snap_dot = snap_dot || (c.radius == 5.0f && c.color.g > 0.8f);
    EXPECT_TRUE(snap_dot);
    h.ctx.input().on_key(zentra::kKeyLeftShift, zentra::KeyAction::Press, zentra::kModShift);
    h.move_to(86, 350);
    EXPECT_NEAR(h.placements()[0].position.x, 36, 1e-3);
    EXPECT_EQ(h.app.ui.ws.sheet_drag.snap.index, -1);
    h.ctx.input().on_key(zentra::kKeyLeftShift, zentra::KeyAction::Release, 0);
    h.button(0, false, 86, 350);
    EXPECT_TRUE(h.app.ui.ws.sheet_drag.snap.edges.empty());
}

// A press and release that never move the pointer only select: a part lying within snap
// reach of the margin or of a neighbour's spacing line stays exactly where it was, however
// many frames the press is held and whatever the candidates say meanwhile. The first real
// movement drags (and snaps) as before.
TEST(SheetCanvasEdit, AClickWithoutMovingSelectsAndLeavesThePartWhereItWas) {
    struct Case {
        const char* name;
        std::vector<Placement> layout;
        std::size_t clicked;
        Vec2 press;
    };
    const Case cases[] = {
        // 12 mm from the 10 mm margin on the left.
        {"near the margin", {at(0, 22, 300)}, 0, {72, 350}},
        // 9 mm right of its neighbour, whose spacing line is 5 mm off.
        {"near a neighbour", {at(0, 300, 300), at(0, 409, 300)}, 1, {459, 350}},
        // Within reach of the margin below and of the neighbour on the left at once.
        {"in a corner", {at(0, 300, 21), at(0, 408, 24)}, 1, {458, 74}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const int held : {0, 1, 5}) {
            SCOPED_TRACE(held);
            CanvasHarness h;
            h.set_layout({c.layout});
            h.frame();
            h.button(0, true, c.press.x, c.press.y);
            for (int i = 0; i < held; ++i) h.move_to(c.press.x, c.press.y);
            EXPECT_EQ(h.placements()[c.clicked].position, c.layout[c.clicked].position);
            h.button(0, false, c.press.x, c.press.y);
            EXPECT_EQ(h.app.ui.selected_placement, static_cast<int>(c.clicked));
            EXPECT_FALSE(h.app.ui.ws.sheet_drag.active);
            const std::vector<Placement> after = h.placements();
            ASSERT_EQ(after.size(), c.layout.size());
            for (std::size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i], c.layout[i]) << i;
        }
    }
    // Once the pointer has moved, the drag snaps as before: to the margin at x = 10.
    CanvasHarness h;
    h.set_layout({{at(0, 22, 300)}});
    h.frame();
    h.button(0, true, 72, 350);
    h.move_to(73, 350);
    EXPECT_TRUE(h.app.ui.ws.sheet_drag.active);
    EXPECT_GE(h.app.ui.ws.sheet_drag.snap.index, 0);
    EXPECT_NEAR(h.placements()[0].position.x, 10, 1e-6);
    h.button(0, false, 73, 350);
    EXPECT_NEAR(h.placements()[0].position.x, 10, 1e-6);
}

TEST(SheetCanvasEdit, CandidatesArriveWhileTheFramesGoOn) {
    CanvasHarness h;
    h.app.snap_wait = std::chrono::microseconds(0);  // no frame waits for the worker
    h.set_layout({{at(0, 300, 300), at(0, 600, 300)}});
    h.frame();
    h.button(0, true, 350, 350);
    bool snapped = false;
    for (int i = 0; i < 1000 && !snapped; ++i) {
        h.move_to(85, 350);
        snapped = h.app.ui.ws.sheet_drag.snap.index >= 0;
        if (!snapped) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(snapped);
    EXPECT_NEAR(h.placements()[0].position.x, 10, 1e-6);
    h.button(0, false, 85, 350);
    EXPECT_NEAR(h.placements()[0].position.x, 10, 1e-6);
}

// The pointer held still sends no input, and the loop sleeps until a frame is asked for:
// while candidates are on their way each frame asks for the next, so that the part snaps when
// they arrive; once they are in, the frames stop.
TEST(SheetCanvasEdit, CandidatesOnTheirWayAreLookedForWithThePointerAtRest) {
    // The worker may answer within the frame that asked (a preempted GUI thread on a busy
    // machine): such a round shows nothing about the frames in between, and is tried again.
    bool waited = false;
    for (int attempt = 0; attempt < 20 && !waited; ++attempt) {
        CanvasHarness h;
        h.app.snap_wait = std::chrono::microseconds(0);  // no frame waits for the worker
        h.set_layout({{at(0, 300, 300), at(0, 600, 300)}});
        h.frame();
        h.button(0, true, 350, 350);
        h.ctx.frame_requests().clear();
        h.move_to(85, 350);
        const auto& snap = h.app.ui.ws.sheet_drag.snap;
        if (snap.ticket == 0) continue;
        waited = true;
        for (int i = 0; i < 1000 && snap.ticket != 0; ++i) {
            ASSERT_TRUE(h.ctx.frame_requests().immediate) << "frame " << i << " left them waiting";
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            h.ctx.frame_requests().clear();
            h.frame();  // no input: only the request brings it
        }
        EXPECT_GE(snap.index, 0);
        EXPECT_NEAR(h.placements()[0].position.x, 10, 1e-6);
        h.ctx.frame_requests().clear();
        h.frame();
        EXPECT_FALSE(h.ctx.frame_requests().immediate);
        h.button(0, false, 85, 350);
    }
    EXPECT_TRUE(waited) << "the answer was never on its way after the first frame";
}

TEST(SheetCanvasEdit, RTurnsAboutTheCentroidAndEscapeRestores) {
    CanvasHarness h;
    h.set_layout({{at(1, 300, 300)}});  // 300 x 50 bar, centroid (150, 25)
    h.frame();
    h.ctx.input().on_key(zentra::kKeyLeftShift, zentra::KeyAction::Press, zentra::kModShift);
    h.button(0, true, 450, 325);
    for (int i = 0; i < 3; ++i) h.key('R', zentra::kModShift);
    Placement p = h.placements()[0];
    EXPECT_NEAR(p.rotation, 3 * kPi / 2, 1e-9);
    // The centroid has not moved: (300, 300) + (150, 25) = (450, 325).
    const Vec2 c = p.placed_polygon(h.app.job.problem.parts[1].shape).centroid();
    EXPECT_NEAR(c.x, 450, 1e-6);
    EXPECT_NEAR(c.y, 325, 1e-6);
    h.key(zentra::kKeyEscape, zentra::kModShift);
    p = h.placements()[0];
    EXPECT_EQ(p.rotation, 0.0);
    EXPECT_EQ(p.position, (Vec2{300, 300}));
    EXPECT_FALSE(h.app.ui.ws.sheet_drag.active);
    EXPECT_FALSE(h.app.ui.quit_requested);
}

TEST(SheetCanvasEdit, LockedPartsAreSelectedButStayAndASolveEndsTheDrag) {
    CanvasHarness h;
    h.set_layout({{at(0, 100, 100), at(0, 400, 100)}});
    {
        std::lock_guard lock(h.app.solve.results_mutex);
        h.app.solve.results.locked_placements = {1};
    }
    h.frame();
    h.drag({450, 150}, {800, 500});
    EXPECT_EQ(h.app.ui.selected_placement, 1);
    EXPECT_EQ(h.placements()[1].position, (Vec2{400, 100}));

    h.button(0, true, 150, 150);
    h.move_to(700, 500);
    EXPECT_TRUE(h.app.ui.ws.sheet_drag.active);
    h.app.start_solve();
    h.move_to(720, 500);
    EXPECT_FALSE(h.app.ui.ws.sheet_drag.active);
    EXPECT_EQ(h.placements()[0].position, (Vec2{100, 100}));
    h.button(0, false, 720, 500);
    h.app.cancel_solve();
    h.app.solve.join();
}

TEST(SheetCanvasEdit, LeftPressPicksTheLaterPartAndRightPressTheEarlier) {
    CanvasHarness h;
    h.set_layout({{at(0, 100, 100), at(1, 120, 150)}});  // boxes overlap around (150, 175)
    h.frame();
    h.button(1, true, 150, 175);
    h.button(1, false, 150, 175);
    EXPECT_TRUE(h.app.ui.ws.part_menu.open);
    EXPECT_EQ(h.app.ui.ws.part_menu_target, 0);
    EXPECT_EQ(h.app.ui.selected_placement, 0);
    h.app.ui.ws.part_menu.open = false;
    h.button(0, true, 150, 175);
    h.button(0, false, 150, 175);
    EXPECT_EQ(h.app.ui.selected_placement, 1);
    EXPECT_EQ(h.app.job.selected_part, 1);
}

// A plate lying in the hole of a frame is the part pressed on, whichever comes first in the
// layout and whichever button; the frame's own material and the open rest of its hole pick the
// frame.
TEST(SheetCanvasEdit, APressOnAPartInAFramesHolePicksThePartNotTheFrame) {
    const Polygon frame({{0, 0}, {300, 0}, {300, 200}, {0, 200}},
                        {{{40, 40}, {40, 160}, {260, 160}, {260, 40}}});
    struct Case {
        bool plate_first;
        int button;
        Vec2 at;
        std::uint32_t part;  // 0 the frame, 1 the plate
    };
    const Case cases[] = {
        {false, 0, {170, 175}, 1}, {false, 1, {170, 175}, 1}, {true, 0, {170, 175}, 1},
        {true, 1, {170, 175}, 1},  {false, 1, {120, 120}, 0}, {true, 0, {120, 120}, 0},
        {true, 0, {300, 200}, 0},  {false, 1, {300, 200}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "plate first " << c.plate_first << ", button "
                                        << c.button << " at " << c.at.x << "," << c.at.y);
        CanvasHarness h;
        h.set_parts({frame, rect_shape(45, 30)});
        const Placement f = at(0, 100, 100), plate = at(1, 150, 160);
        if (c.plate_first)
            h.set_layout({{plate, f}});
        else
            h.set_layout({{f, plate}});
        const int want = (c.part == 1) == c.plate_first ? 0 : 1;
        h.frame();
        h.button(c.button, true, c.at.x, c.at.y);
        h.button(c.button, false, c.at.x, c.at.y);
        EXPECT_EQ(h.app.ui.selected_placement, want);
        EXPECT_EQ(h.app.job.selected_part, static_cast<int>(c.part));
        if (c.button == 1) {
            EXPECT_EQ(h.app.ui.ws.part_menu_target, want);
        }
        EXPECT_EQ(h.placements()[0].position, (c.plate_first ? plate : f).position);
    }
}

// The findings SHEET STATS shows are those of the layout on show: a turn that pushes the bar
// into the square is found at once, and the turn back clears it again.
TEST(SheetCanvasEdit, FindingsFollowATurnIntoAndOutOfAnOverlap) {
    struct TurnCase {
        const char* name;
        Vec2 square;  // where the square lies, clear of the bar until it turns
        std::function<bool(NestingApp&)> turn;
        std::function<bool(NestingApp&)> back;
    };
    const TurnCase cases[] = {
        // The dial turns the bar about its centroid (450, 325): x 425..475, y 175..475.
        {"dial",
         {400, 150},
         [](NestingApp& a) { return a.set_placement_rotation(1, kPi / 2); },
         [](NestingApp& a) { return a.set_placement_rotation(1, 0.0); }},
        // A quarter turn about its origin: x 250..300, y 300..600.
        {"quarter turn",
         {200, 400},
         [](NestingApp& a) { return a.rotate_placement(1, kPi / 2); },
         [](NestingApp& a) { return a.rotate_placement(1, -kPi / 2); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CanvasHarness h;
        h.app.settings.validation_enabled = true;
        h.set_layout({{at(0, c.square.x, c.square.y), at(1, 300, 300)}});
        h.frame();
        ASSERT_TRUE(c.turn(h.app));
        {
            std::lock_guard lock(h.app.solve.results_mutex);
            const auto& found = h.app.solve.results.validation;
            EXPECT_FALSE(found.valid);
            const auto overlap =
                std::find_if(found.issues.begin(), found.issues.end(), [](const auto& issue) {
                    return issue.type == tarsk::nestengine::ValidationIssueType::Overlap &&
                           issue.placement_a == 0 && issue.placement_b == 1;
                });
            EXPECT_NE(overlap, found.issues.end());
        }
        ASSERT_TRUE(c.back(h.app));
        std::lock_guard lock(h.app.solve.results_mutex);
        EXPECT_TRUE(h.app.solve.results.validation.valid);
        EXPECT_TRUE(h.app.solve.results.validation.issues.empty());
    }
}

// The cut figures RESULTS shows are those of the layout on show after each finished edit, not
// those the solve published for the layout before it.
TEST(SheetCanvasEdit, CutFiguresFollowEveryFinishedEdit) {
    struct EditCase {
        const char* name;
        std::function<void(CanvasHarness&)> edit;
    };
    const EditCase cases[] = {
        {"drag to free space",
         [](CanvasHarness& h) {
             h.drag({150, 150}, {650, 450});
         }},
        {"delete", [](CanvasHarness& h) { EXPECT_TRUE(h.app.delete_placement(1)); }},
        {"rotate", [](CanvasHarness& h) { EXPECT_TRUE(h.app.rotate_placement(1, kPi / 3)); }},
        {"set rotation",
         [](CanvasHarness& h) { EXPECT_TRUE(h.app.set_placement_rotation(1, kPi / 2)); }},
        {"library drop",
         [](CanvasHarness& h) {
             h.app.ui.ws.library_drag.active = true;
             h.app.ui.ws.library_drag.entry = 0;
             h.ctx.input().on_key(zentra::kKeyLeftShift, zentra::KeyAction::Press,
                                  zentra::kModShift);
             h.button(0, true, 600, 500);
             h.move_to(600, 500);
             h.button(0, false, 600, 500);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CanvasHarness h;
        // Part 1's outline starts away from its origin, so that a turn moves its pierce point.
        h.set_parts({rect_shape(100, 100), Polygon({{300, 0}, {300, 50}, {0, 50}, {0, 0}})});
        h.set_layout({{at(0, 100, 100), at(1, 300, 300)}});
        tarsk::cam::CutStatistics published;
        {
            std::lock_guard lock(h.app.solve.results_mutex);
            h.app.refresh_layout_figures();
            published = h.app.solve.results.cut_stats;
        }
        h.frame();
        c.edit(h);
        h.frame();
        std::lock_guard lock(h.app.solve.results_mutex);
        const auto& results = h.app.solve.results;
        ASSERT_TRUE(results.solution);
        const tarsk::cam::CutStatistics expected = voskel::estimate_cuts(
            *results.solution, h.app.job.problem, h.app.settings.machine_selection,
            h.app.chart.chart_params_valid, h.app.chart.chart_params);
        ASSERT_NE(expected.total_time, published.total_time);  // the edit changed the estimate
        EXPECT_DOUBLE_EQ(results.cut_stats.cut_length, expected.cut_length);
        EXPECT_DOUBLE_EQ(results.cut_stats.rapid_length, expected.rapid_length);
        EXPECT_EQ(results.cut_stats.pierce_count, expected.pierce_count);
        EXPECT_DOUBLE_EQ(results.cut_stats.total_time, expected.total_time);
        EXPECT_EQ(results.cut_stats.sheet_times, expected.sheet_times);
    }
}

// --- Library drop ------------------------------------------------------------------------------

struct DropCase {
    const char* name;
    std::optional<std::vector<std::vector<Placement>>> layout;  // nullopt: no solution
    Vec2 drop;                                                  // world point of the release
    bool placed;
    std::uint32_t instance;
};

// Presses, drags, the wheel and the draw tool's clicks made on a dialog over the sheet (the
// library file dialogs, Fill Gaps) belong to the dialog: the layout under it stays as it was.
TEST(SheetCanvasEdit, NothingUnderAnOpenDialogMovesSelectsOrZooms) {
    CanvasHarness h;
    h.set_layout({{at(0, 100, 100), at(0, 400, 100)}});
    h.under_dialog = true;
    h.frame();
    h.drag({150, 150}, {650, 450});
    h.button(1, true, 450, 150);
    h.button(1, false, 450, 150);
    const zentra::SheetView view = h.app.ui.sheet_view;
    h.move_to(500, 350);
    h.ctx.input().on_scroll(0, 3);
    h.frame();
    h.ctx.input().on_mouse_button(2, true);
    h.move_to(520, 380);
    h.move_to(560, 420);
    h.ctx.input().on_mouse_button(2, false);
    h.frame();
    h.app.ui.ws.canvas_tool = 1;
    for (const Vec2& p : {Vec2{700, 500}, Vec2{800, 500}, Vec2{800, 600}}) {
        h.button(0, true, p.x, p.y);
        h.button(0, false, p.x, p.y);
    }
    EXPECT_EQ(h.placements()[0].position, (Vec2{100, 100}));
    EXPECT_EQ(h.placements()[1].position, (Vec2{400, 100}));
    EXPECT_EQ(h.app.ui.selected_placement, -1);
    EXPECT_FALSE(h.app.ui.ws.sheet_drag.active);
    EXPECT_FALSE(h.app.ui.ws.part_menu.open);
    EXPECT_EQ(h.app.ui.sheet_view.zoom, view.zoom);
    EXPECT_EQ(h.app.ui.sheet_view.pan_x, view.pan_x);
    EXPECT_EQ(h.app.ui.sheet_view.pan_y, view.pan_y);
    EXPECT_TRUE(h.app.ui.ws.draw_points.empty());

    // With the dialog closed the same drag moves the part.
    h.under_dialog = false;
    h.app.ui.ws.canvas_tool = 0;
    h.frame();
    h.drag({150, 150}, {650, 450});
    EXPECT_EQ(h.app.ui.selected_placement, 0);
    EXPECT_NEAR(h.placements()[0].position.x, 600, 1e-3);
}

TEST(SheetCanvasDrop, PlacesANewInstanceOnlyWhereItFits) {
    const DropCase cases[] = {
        {"empty workspace", std::nullopt, {500, 300}, true, 0},
        {"solution without a used sheet",
         std::vector<std::vector<Placement>>{},
         {500, 300},
         true,
         0},
        {"instances 0 and 3",
         std::vector<std::vector<Placement>>{{at(0, 100, 100, 0), at(0, 100, 400, 3)}},
         {600, 300},
         true,
         4},
        // Instance numbers name a part's copies across the whole layout: a drop on the first
        // sheet must not repeat one that the second sheet holds.
        {"instance 0 here, 1 and 5 on the next sheet",
         std::vector<std::vector<Placement>>{{at(0, 100, 100, 0)},
                                             {at(0, 100, 100, 1), at(0, 300, 100, 5)}},
         {600, 300},
         true,
         6},
        {"onto a part",
         std::vector<std::vector<Placement>>{{at(0, 100, 100)}},
         {150, 150},
         false,
         0},
        {"off the sheet", std::nullopt, {-300, 300}, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CanvasHarness h;
        if (c.layout) h.set_layout(*c.layout);
        const std::uint64_t generation = h.app.job.generation;
        h.frame();
        auto& drop = h.app.ui.ws.library_drag;
        drop.active = true;
        drop.entry = 0;
        h.ctx.input().on_key(zentra::kKeyLeftShift, zentra::KeyAction::Press, zentra::kModShift);
        h.button(0, true, c.drop.x, c.drop.y);
        h.move_to(c.drop.x, c.drop.y);
        h.button(0, false, c.drop.x, c.drop.y);
        EXPECT_FALSE(h.app.ui.ws.library_drag.active);
        const auto pl = h.placements();
        const std::size_t before = c.layout && !c.layout->empty() ? c.layout->front().size() : 0;
        if (c.placed) {
            ASSERT_EQ(pl.size(), before + 1);
            EXPECT_EQ(pl.back().instance, c.instance);
            // The square's centroid sits under the mouse.
            EXPECT_NEAR(pl.back().position.x + 50, c.drop.x, 1e-3);
            EXPECT_EQ(h.app.job.part_list[0].quantity, 2u);
            EXPECT_EQ(h.app.job.problem.parts[0].quantity, 2u);
            EXPECT_EQ(h.app.ui.selected_placement, static_cast<int>(before));
            EXPECT_GT(h.app.job.generation, generation);
            std::lock_guard lock(h.app.solve.results_mutex);
            for (const auto& issue : h.app.solve.results.validation.issues)
                EXPECT_NE(issue.type, tarsk::nestengine::ValidationIssueType::DuplicateInstance)
                    << issue.message;
            // A layout begun by the drop lists the rest of the job as unplaced (the report's
            // placed-of-asked count reads the list): the other copy of part 0 and part 1.
            if (!c.layout) {
                EXPECT_EQ(h.app.solve.results.solution->unplaced,
                          (std::vector<std::uint32_t>{0, 1}));
            }
        } else {
            EXPECT_EQ(pl.size(), before);
            EXPECT_EQ(h.app.job.part_list[0].quantity, 1u);
        }
    }
}

// A drop while a solve runs moves the job on before it touches the layout: an improvement of
// the old job arriving meanwhile is discarded instead of replacing the layout without the new
// part, whose quantity has gone up.
TEST(SheetCanvasDrop, WhileSolvingTheSolveStopsBeforeThePartIsAdded) {
    CanvasHarness h;
    h.set_layout({{at(0, 100, 100)}});
    h.frame();
    h.app.start_solve();
    ASSERT_TRUE(h.engine);
    std::optional<std::size_t> shown_at_cancel;
    h.engine->on_cancel = [&h, &shown_at_cancel] {
        // The GUI thread cancels; the engine thread only waits, so the results hold still.
        const auto& solution = h.app.solve.results.solution;
        shown_at_cancel =
            solution && !solution->sheets.empty() ? solution->sheets[0].placements.size() : 0;
    };
    auto& drop = h.app.ui.ws.library_drag;
    drop.active = true;
    drop.entry = 0;
    h.ctx.input().on_key(zentra::kKeyLeftShift, zentra::KeyAction::Press, zentra::kModShift);
    h.button(0, true, 600, 300);
    h.move_to(600, 300);
    h.button(0, false, 600, 300);
    h.engine->on_cancel = nullptr;
    ASSERT_TRUE(shown_at_cancel.has_value());
    EXPECT_EQ(*shown_at_cancel, 1u);

    // The old job's improvement, then its end, leave the dropped part on show.
    NestingSolution old_job;
    old_job.sheets.emplace_back();
    old_job.sheets[0].placements = {at(0, 100, 100)};
    h.engine->callback(old_job);
    h.app.solve.join();
    EXPECT_EQ(h.placements().size(), 2u);
    EXPECT_EQ(h.app.job.part_list[0].quantity, 2u);
    EXPECT_EQ(h.app.job.problem.parts[0].quantity, 2u);
}

TEST(SheetCanvasDrop, GhostIsGreenWhereValidAndEscapeCancels) {
    CanvasHarness h;
    h.set_layout({{at(0, 100, 100)}});
    h.frame();
    h.app.ui.ws.library_drag.active = true;
    h.app.ui.ws.library_drag.entry = 1;
    h.ctx.input().on_mouse_button(0, true);
    h.move_to(600, 400);
    EXPECT_TRUE(h.app.ui.ws.library_drag.valid);
    bool green_outline = false;
    for (const auto& p : h.commands<zentra::paint::Polyline>())
        green_outline = green_outline || (p.color.g > 0.9f && p.thickness == 2.0f);
    EXPECT_TRUE(green_outline);
    h.key('R');
    EXPECT_NEAR(h.app.ui.ws.library_drag.rotation, kPi / 2, 1e-9);
    h.key(zentra::kKeyEscape);
    EXPECT_FALSE(h.app.ui.ws.library_drag.active);
    h.button(0, false, 600, 400);
    EXPECT_EQ(h.placements().size(), 1u);
}

// A part just made with "+ Add Shape" and dragged out at once: its ghost fills the star, not
// a fan from one of its tips that paints the gaps between the arms as well.
TEST(SheetCanvasDrop, GhostOfANewConcaveShapeFillsOnlyTheShape) {
    CanvasHarness h;
    h.set_layout({{at(0, 100, 100)}});
    h.frame();  // fills made for the job as it was
    std::vector<Vec2> star;
    for (int i = 0; i < 10; ++i) {
        const double a = kPi * i / 5 - kPi / 2, r = i % 2 == 0 ? 200.0 : 40.0;
        star.push_back({r * std::cos(a), r * std::sin(a)});
    }
    const Polygon shape(star);
    h.app.add_part(shape, "STD-003", "Star");
    h.frame();
    h.app.ui.ws.library_drag.active = true;
    h.app.ui.ws.library_drag.entry = 2;
    h.ctx.input().on_mouse_button(0, true);
    h.move_to(600, 350);
    ASSERT_TRUE(h.app.ui.ws.library_drag.valid);
    // The ghost's fill, in screen pixels: its triangles cover the star's area once.
    auto tri = [](zentra::Vec2 a, zentra::Vec2 b, zentra::Vec2 c) {
        return std::fabs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y)) / 2.0;
    };
    const auto ghost_colour = [](zentra::Color c) {
        return std::fabs(c.a - 0.25f) < 1e-3f && c.g > 0.8f;
    };
    double filled = 0;
    for (const auto& b : h.commands<zentra::paint::TriBatch>())
        if (ghost_colour(b.color))
            for (std::size_t i = 0; i + 2 < b.points.size(); i += 3)
                filled += tri(b.points[i], b.points[i + 1], b.points[i + 2]);
    for (const auto& m : h.commands<zentra::paint::IndexedMesh>()) {
        if (m.vertices.empty() || !ghost_colour(m.vertices[0].color)) continue;
        auto v = [&](std::uint32_t k) { return zentra::Vec2{m.vertices[k].x, m.vertices[k].y}; };
        for (std::size_t i = 0; i + 2 < m.indices.size(); i += 3)
            filled += tri(v(m.indices[i]), v(m.indices[i + 1]), v(m.indices[i + 2]));
    }
    const double px_per_mm = (h.screen(100, 0).x - h.screen(0, 0).x) / 100.0;
    const double expected = shape.area() * px_per_mm * px_per_mm;
    EXPECT_NEAR(filled, expected, 0.01 * expected);
}

// --- Free drawing ------------------------------------------------------------------------------

TEST(SheetCanvasDraw, DrawToolMakesAPartFromFourPoints) {
    CanvasHarness h;
    h.app.ui.ws.canvas_tool = 1;
    h.frame();
    const Vec2 pts[] = {{102, 98}, {301, 100}, {300, 200}, {100, 200}};
    for (const Vec2& p : pts) {
        h.button(0, true, p.x, p.y);
        h.button(0, false, p.x, p.y);
    }
    EXPECT_EQ(h.app.ui.ws.draw_points.size(), 4u);
    EXPECT_EQ(h.app.ui.ws.draw_points[0], (Vec2{100, 100}));  // on the 20 mm grid
    EXPECT_TRUE(h.shows("4 vertices"));
    h.button(0, true, 105, 104);  // within 12 px of the first point
    h.button(0, false, 105, 104);
    ASSERT_EQ(h.app.job.part_list.size(), 3u);
    EXPECT_EQ(h.app.job.part_list[2].code, "DRW-001");
    EXPECT_EQ(h.app.job.part_list[2].name, "Shape 1");
    EXPECT_EQ(h.app.job.part_list[2].definition_index, 2u);
    EXPECT_NEAR(h.app.job.part_list[2].area, 200.0 * 100.0, 1e-6);
    const Polygon& shape = h.app.job.problem.parts[2].shape;
    EXPECT_EQ(h.app.job.problem.parts[2].id, 2u);
    EXPECT_NEAR(shape.centroid().x, 0, 1e-9);
    EXPECT_GT(shape.signed_area(), 0);
    EXPECT_EQ(h.app.ui.ws.canvas_tool, 0);
    EXPECT_TRUE(h.app.ui.ws.draw_points.empty());

    // A right click with two points does nothing; Escape leaves the tool.
    h.app.ui.ws.canvas_tool = 1;
    for (const Vec2& p : {Vec2{500, 500}, Vec2{600, 500}}) {
        h.button(0, true, p.x, p.y);
        h.button(0, false, p.x, p.y);
    }
    h.button(1, true, 600, 600);
    h.button(1, false, 600, 600);
    EXPECT_EQ(h.app.ui.ws.draw_points.size(), 2u);
    EXPECT_EQ(h.app.ui.ws.canvas_tool, 1);
    h.key(zentra::kKeyEscape);
    EXPECT_EQ(h.app.ui.ws.canvas_tool, 0);
    EXPECT_TRUE(h.app.ui.ws.draw_points.empty());
    EXPECT_EQ(h.app.job.part_list.size(), 3u);
    EXPECT_FALSE(h.app.ui.quit_requested);
}

// An outline whose edges cross is no part outline (every solve of the job would be refused):
// it is discarded like one without area, and the next drawn part is still the first.
TEST(SheetCanvasDraw, AnOutlineThatCrossesItselfAddsNoPart) {
    CanvasHarness h;
    h.app.ui.ws.canvas_tool = 1;
    h.frame();
    for (const Vec2& p : {Vec2{100, 100}, Vec2{300, 240}, Vec2{300, 100}, Vec2{100, 300}}) {
        h.button(0, true, p.x, p.y);
        h.button(0, false, p.x, p.y);
    }
    ASSERT_EQ(h.app.ui.ws.draw_points.size(), 4u);
    h.key(zentra::kKeyEnter);
    EXPECT_EQ(h.app.job.problem.parts.size(), 2u);
    EXPECT_EQ(h.app.job.part_list.size(), 2u);
    EXPECT_EQ(h.app.ui.ws.canvas_tool, 0);
    EXPECT_TRUE(h.app.ui.ws.draw_points.empty());

    h.app.ui.ws.canvas_tool = 1;
    for (const Vec2& p : {Vec2{100, 100}, Vec2{300, 100}, Vec2{300, 240}, Vec2{100, 300}}) {
        h.button(0, true, p.x, p.y);
        h.button(0, false, p.x, p.y);
    }
    h.key(zentra::kKeyEnter);
    ASSERT_EQ(h.app.job.part_list.size(), 3u);
    EXPECT_EQ(h.app.job.part_list[2].code, "DRW-001");
}

// A click repeated on a grid point (a double click, or a last click that lands on the first
// point outside its closing circle) adds no second vertex there: the drawn L keeps its six
// corners, and the canvas fills the L itself, not a fan that paints over its notch.
TEST(SheetCanvasDraw, ARepeatedPointAddsNoVertexAndTheOutlineFillsOnlyItself) {
    struct Case {
        const char* what;
        std::vector<Vec2> clicks;
        bool finish_with_enter;
    };
    const std::vector<Vec2> corners = {{300, 100}, {300, 200}, {200, 200},
                                       {200, 300}, {100, 300}, {100, 100}};
    std::vector<Case> cases;
    {
        Case twice{"double click at a corner", corners, false};
        twice.clicks.insert(twice.clicks.begin() + 2, {300, 200});
        twice.clicks.push_back({302, 98});  // on the first point: closes
        cases.push_back(twice);
        Case onto_first{"last click snaps onto the first point", corners, true};
        onto_first.clicks.push_back({309.9, 109.9});  // (300, 100) on the grid, 15 px away
        cases.push_back(onto_first);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CanvasHarness h;
        h.app.ui.ws.canvas_tool = 1;
        h.frame();
        for (const Vec2& p : c.clicks) {
            h.button(0, true, p.x, p.y);
            h.button(0, false, p.x, p.y);
        }
        if (c.finish_with_enter) h.key(zentra::kKeyEnter);
        ASSERT_EQ(h.app.job.problem.parts.size(), 3u);
        const Polygon& shape = h.app.job.problem.parts[2].shape;
        EXPECT_EQ(shape.outer.size(), 6u);
        EXPECT_NEAR(shape.area(), 30000.0, 1e-6);
        h.frame();
        ASSERT_EQ(h.app.canvas_cache.parts.size(), 3u);
        const auto& mesh = h.app.canvas_cache.parts[2];
        double filled = 0;
        for (std::size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
            const Vec2 a = mesh.vertices[mesh.indices[i]];
            const Vec2 b = mesh.vertices[mesh.indices[i + 1]];
            const Vec2 d = mesh.vertices[mesh.indices[i + 2]];
            filled += std::fabs((b - a).cross(d - a)) / 2.0;
        }
        EXPECT_NEAR(filled, shape.area(), 1e-6);
    }
}

// An outline drawn over the layout on show: its clicks on a placed part are points of the
// outline, neither selecting the part nor dragging it off by the hand's jitter, and the right
// click that ends it over a part makes the new part instead of opening the part menu.
TEST(SheetCanvasDraw, ClicksOverPlacedPartsArePointsOfTheOutline) {
    CanvasHarness h;
    h.set_layout({{at(0, 500, 400), at(1, 700, 200)}});
    h.app.ui.ws.canvas_tool = 1;
    h.frame();
    h.button(0, true, 540, 440);  // on part 0
    h.move_to(543, 443);
    h.button(0, false, 543, 443);
    for (const Vec2& p : {Vec2{900, 440}, Vec2{900, 640}}) {
        h.button(0, true, p.x, p.y);
        h.button(0, false, p.x, p.y);
    }
    EXPECT_EQ(h.app.ui.selected_placement, -1);
    EXPECT_FALSE(h.app.ui.ws.sheet_drag.active);
    h.button(1, true, 560, 460);  // on part 0 again
    h.button(1, false, 560, 460);
    EXPECT_FALSE(h.app.ui.ws.part_menu.open);
    ASSERT_EQ(h.app.job.problem.parts.size(), 3u);
    EXPECT_NEAR(h.app.job.problem.parts[2].shape.area(), 360.0 * 200.0 / 2.0, 1e-6);
    EXPECT_EQ(h.app.ui.ws.canvas_tool, 0);
    std::lock_guard lock(h.app.solve.results_mutex);
    const auto& shown = h.app.solve.results.solution;
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(shown->sheets[0].placements[0].position, (Vec2{500, 400}));
}

// A part dragged in from the library and let go on the sheet while an outline is being drawn
// is placed, and its release adds no point to the outline.
TEST(SheetCanvasDraw, ALibraryDropAddsNoPointToTheOutline) {
    CanvasHarness h;
    h.set_layout({{at(0, 100, 100)}});
    h.app.ui.ws.canvas_tool = 1;
    h.frame();
    for (const Vec2& p : {Vec2{900, 440}, Vec2{1100, 440}}) {
        h.button(0, true, p.x, p.y);
        h.button(0, false, p.x, p.y);
    }
    h.app.ui.ws.library_drag.active = true;
    h.app.ui.ws.library_drag.entry = 0;
    h.ctx.input().on_mouse_button(0, true);
    h.move_to(600, 500);
    h.button(0, false, 600, 500);
    EXPECT_EQ(h.app.ui.ws.draw_points, (std::vector<Vec2>{{900, 440}, {1100, 440}}));
    EXPECT_EQ(h.app.ui.ws.canvas_tool, 1);
    std::lock_guard lock(h.app.solve.results_mutex);
    EXPECT_EQ(h.app.solve.results.solution->sheets[0].placements.size(), 2u);
}

// A drawn part joins the job as one of the shape form's does: a solve of the job without it is
// stopped, and the layout on show lists it as unplaced, so that the report and the quantity
// check count it among the parts asked for.
TEST(SheetCanvasDraw, ADrawnPartStopsTheSolveAndIsUnplacedInTheLayoutOnShow) {
    CanvasHarness h;
    h.set_layout({{at(0, 500, 400), at(1, 700, 200)}});
    h.app.start_solve();
    h.app.ui.ws.canvas_tool = 1;
    h.frame();
    for (const Vec2& p : {Vec2{100, 100}, Vec2{300, 100}, Vec2{300, 200}, Vec2{105, 104}}) {
        h.button(0, true, p.x, p.y);
        h.button(0, false, p.x, p.y);
    }
    ASSERT_EQ(h.app.job.problem.parts.size(), 3u);
    EXPECT_EQ(h.app.job.part_list[2].code, "DRW-001");
    ASSERT_TRUE(h.engine);
    {
        std::lock_guard engine_lock(h.engine->mutex);
        ASSERT_TRUE(h.engine->cancelled);
    }
    h.app.solve.join();
    std::lock_guard lock(h.app.solve.results_mutex);
    const auto& shown = h.app.solve.results.solution;
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(shown->placed_count(), 2u);
    EXPECT_EQ(shown->unplaced, (std::vector<std::uint32_t>{2}));
}

}  // namespace sheet_canvas_test

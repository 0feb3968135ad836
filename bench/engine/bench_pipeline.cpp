// The engine pipeline (mode 11) against GREEDY on a 300-instance mixed job with holes that
// smaller parts fit into: time, placed parts, sheets, utilisation and parts put into holes.
// Release build; plain program: bench_pipeline [time_limit_seconds [sheets_in_stock]]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>

#include "pipeline/nesting_engine.hpp"
#include "tarsk/nestengine/nesting_manager.hpp"

namespace {

using tarsk::Polygon;
using namespace tarsk::nestengine;
using namespace tarsk::records;

Polygon rect(double x0, double y0, double x1, double y1) {
    return Polygon({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
}

// Centres the hole, so the rim has equal width on opposite sides: framed(200, 200, 150, 150) gives
// mx = my = 25 and a hole from 25 to 175 on both axes. The hole's corners run clockwise, against
// the counter-clockwise outline from rect. A hole larger than the frame would make the margins
// negative.
Polygon framed(double w, double h, double hw, double hh) {
    Polygon p = rect(0, 0, w, h);
    const double mx = (w - hw) / 2;
    const double my = (h - hh) / 2;
    p.add_hole({{mx, my}, {mx, my + hh}, {mx + hw, my + hh}, {mx + hw, my}});
    return p;
}

// A regular n-gon with its corners on the circle of radius r, so it lies inside that circle. With
// n = 16 the corners are 22.5 degrees apart; the loop stops before n, so the first corner is not
// repeated at the end.
Polygon round_part(double r, int n) {
    std::vector<tarsk::Vec2> pts;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * std::numbers::pi * i / n;
        pts.push_back({r * std::cos(a), r * std::sin(a)});
    }
    return Polygon(std::move(pts));
}

// The quantities below add up to 300. Their net area is about 1.67 million against 1.5 million for
// one 1500 x 1000 sheet, so a complete layout needs at least two sheets.
NestingProblem mixed_problem(std::int32_t sheets) {
    NestingProblem p;
    auto add = [&](Polygon shape, std::uint32_t qty) {
        PartDefinition d;
        // The id is the part's index in p.parts, taken before the push; report builds its outlines
        // in the same order.
        d.id = static_cast<std::uint32_t>(p.parts.size());
        d.shape = std::move(shape);
        d.shape.normalize_orientation();
        d.quantity = qty;
        p.parts.push_back(std::move(d));
    };
    add(framed(200, 200, 150, 150), 20);
    add(framed(120, 120, 80, 80), 30);
    add(framed(300, 150, 250, 100), 10);
    add(rect(0, 0, 50, 50), 60);
    add(rect(0, 0, 60, 30), 60);
    add(round_part(30, 16), 60);
    add(Polygon({{0, 0}, {100, 0}, {100, 20}, {20, 20}, {20, 80}, {0, 80}}), 30);
    add(rect(0, 0, 150, 80), 30);
    SheetDefinition s;
    s.id = 0;
    s.boundary = rect(0, 0, 1500, 1000);
    s.quantity = sheets;
    p.sheets.push_back(s);
    p.settings.rotation_steps = 4;
    return p;
}

void report(const char* name, const tarsk::Result<NestingSolution>& r, const NestingProblem& p,
            double seconds) {
    // The value is read only after this check; a failed solve prints its message in place of the
    // figures.
    if (!r.is_ok()) {
        std::printf("%-10s error: %s\n", name, r.error_message().c_str());
        return;
    }
    const NestingSolution& s = r.value();
    std::vector<Polygon> outlines;
    for (const PartDefinition& d : p.parts) outlines.push_back(d.shape);
    // The layout's extent on the last sheet: what a remnant keeps free.
    const LayoutExtent last =
        s.sheets.empty() ? LayoutExtent{} : placements_extent(s.sheets.back(), outlines);
    std::uint64_t in_holes = 0;
    for (const SheetResult& sh : s.sheets) {
        // The sum is a number of parts only as long as flag is 0 or 1.
        for (const Placement& pl : sh.placements) in_holes += pl.flag;
    }
    std::printf(
        "%-10s %8.2f s  placed %3llu  unplaced %3zu  sheets %2zu  overall util %5.1f %%  "
        "last sheet used %5.0f x %5.0f  first-sheet util %5.1f %%  in holes %llu\n",
        name, seconds, static_cast<unsigned long long>(s.placed_count()), s.unplaced.size(),
        s.sheets.size(), 100.0 * s.overall_utilization(outlines, p.sheets[0].boundary), last.width,
        last.height,
        s.sheets.empty() ? 0.0
                         : 100.0 * s.sheets.front().utilization(outlines, p.sheets[0].boundary),
        static_cast<unsigned long long>(in_holes));
}

}  // namespace

int main(int argc, char** argv) {
    const double limit = argc > 1 ? std::atof(argv[1]) : 60.0;
    const std::int32_t sheets = argc > 2 ? std::atoi(argv[2]) : 10;
    const NestingProblem problem = mixed_problem(sheets);
    std::printf("instances %llu, time limit %.0f s\n",
                static_cast<unsigned long long>(problem.total_quantity()), limit);
    for (const bool pipeline : {false, true}) {
        ManagerOptions options;
        options.multi_sheet_enabled = true;
        options.max_sheets = 10;
        // A new manager for each mode, built before the clock starts, so its construction is not
        // timed.
        NestingManager manager(options);
        EngineConfig config;
        config.time_limit = limit;
        // GREEDY runs first; mode 11 is selected by its number through a cast.
        config.mode = pipeline ? static_cast<OptimizationMode>(11) : OptimizationMode::GREEDY;
        const auto t0 = std::chrono::steady_clock::now();
        auto r = manager.solve(problem, config);
        // Taken before report, so working out the utilisation does not count as solving time.
        const double s =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        report(pipeline ? "PIPELINE" : "GREEDY", r, problem, s);
    }
    return 0;
}

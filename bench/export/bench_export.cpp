// Layout exports on a large job: 10 sheets of 200 placed parts each (32-point outlines with a
// hole), written as a DXF layout, a PDF report and a CSV summary.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "tarsk/output/dxf_layout.hpp"
#include "tarsk/output/export_previews.hpp"
#include "tarsk/output/pdf_report.hpp"

namespace {

using tarsk::Polygon;
using tarsk::Vec2;
using tarsk::records::NestingSolution;
using tarsk::records::Placement;
using tarsk::records::SheetResult;

// Input shared by the three benchmarks. Its numbers agree with each other: 20 part kinds at
// quantity 100 make 2000 pieces, exactly the 10 x 200 placements of the solution.
struct Job {
    std::vector<Polygon> parts;
    Polygon sheet = Polygon({{0, 0}, {3000, 0}, {3000, 1500}, {0, 1500}});
    NestingSolution solution;
    tarsk::records::NestingProblem problem;
    std::vector<tarsk::output::PartEntry> part_list;

    Job() {
        for (int p = 0; p < 20; ++p) {
            std::vector<Vec2> outer, hole;
            for (int i = 0; i < 32; ++i) {
                const double a = i * 2.0 * 3.141592653589793 / 32.0;
                // Centred on (60, 60) with half-axes 50 + p and 40 + p, so the largest outline, p
                // = 19, is 138 wide and stays below the 140 grid step before rotation.
                outer.push_back({60 + (50 + p) * std::cos(a), 60 + (40 + p) * std::sin(a)});
                // The negated angle runs the hole clockwise, opposite to the outline.
                hole.push_back({60 + 10 * std::cos(-a), 60 + 10 * std::sin(-a)});
            }
            parts.emplace_back(outer, std::vector<std::vector<Vec2>>{hole});
            tarsk::records::PartDefinition d;
            d.shape = parts.back();
            d.quantity = 100;
            problem.parts.push_back(d);
            part_list.push_back({"P-" + std::to_string(p), "Part", static_cast<std::uint32_t>(p),
                                 100, parts.back().area()});
        }
        tarsk::records::SheetDefinition s;
        s.boundary = sheet;
        problem.sheets = {s};
        for (int s = 0; s < 10; ++s) {
            SheetResult r;
            for (int i = 0; i < 200; ++i) {
                Placement pl;
                // 200 is a multiple of 20, so the sheet index drops out and the id equals i % 20:
                // a grid column holds one part kind, and the ten sheets are alike.
                pl.part_id = static_cast<std::uint32_t>((s * 200 + i) % 20);
                // The grid has 20 columns and 10 rows. i / 20 is an integer division, so i = 45
                // lands in column 5, row 2, at (700, 280).
                pl.position = {(i % 20) * 140.0, (i / 20) * 140.0};
                // Since 4 divides 20, the rotation also depends on the column alone, and a part
                // kind keeps the same turn throughout.
                pl.rotation = (i % 4) * 0.5;
                r.placements.push_back(pl);
            }
            solution.sheets.push_back(r);
        }
    }
};

const Job& job() {
    // Built on first use, then shared. The benchmarks fetch it before their timed loop, so its
    // construction is not measured.
    static const Job j;
    return j;
}

std::string scratch(const char* name) {
    return (std::filesystem::temp_directory_path() / name).string();
}

void BM_DxfLayout(benchmark::State& state) {
    const Job& j = job();
    // All iterations write to this one path, which leaves a single file to remove after the loop.
    const std::string path = scratch("bench_export_layout.dxf");
    for (auto _ : state) {
        auto r = tarsk::output::write_dxf_layout(path, j.solution, j.parts, j.sheet, {});
        benchmark::DoNotOptimize(r);
    }
    std::filesystem::remove(path);
}
BENCHMARK(BM_DxfLayout)->Unit(benchmark::kMillisecond);

void BM_PdfReport(benchmark::State& state) {
    const Job& j = job();
    const std::string path = scratch("bench_export_report.pdf");
    tarsk::output::PdfReportOptions o;
    o.author = "Tarsk2D";
    for (auto _ : state) {
        auto r = tarsk::output::write_pdf_report(path, j.solution, j.parts, j.sheet, o);
        benchmark::DoNotOptimize(r);
    }
    std::filesystem::remove(path);
}
BENCHMARK(BM_PdfReport)->Unit(benchmark::kMillisecond);

void BM_CsvSummary(benchmark::State& state) {
    const Job& j = job();
    for (auto _ : state) {
        auto text = tarsk::output::build_csv_summary(j.solution, j.problem, j.part_list, 1234.0);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_CsvSummary)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// What the post passes cost and gain in a GREEDY run: every ESICUP instance (strip along y, as
// the strip-packing benchmark solves it) solved by GREEDY on one worker with the post passes on
// and off. Per instance: the run's wall time both ways, the passes' own time, their share of the
// run, the density both ways and whether the final layout validates; then the CPU time of the
// run without passes, the passes' CPU time and their share of the two together (steadier than
// wall time on a busy machine), and the passes' exact overlap tests and contact lists computed.
// Each solve starts with its own post-pass state, but the no-fit cache is the process's: run one
// instance per process for cold figures.
//
//   bench_post_passes --data <dir> [--only a,b] [--repeat n] [--csv file] [--dump file]
//
// With --repeat the fastest of n runs is reported (the layouts are deterministic). --dump writes
// every placement of the runs with passes (part, copy, position and turn, 17 digits), so that two
// builds can be compared placement by placement.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "esicup_instance.hpp"
#include "tarsk/nestengine/nesting_manager.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tarsk::nestengine;
using namespace tarsk::records;

struct Run {
    double seconds = 1e300;
    double cpu_seconds = 0.0;  // process CPU time of the solve
    double post_seconds = 0.0;
    double post_cpu_seconds = 0.0;  // CPU time of the passes
    std::uint64_t exact_tests = 0;
    std::uint64_t contact_lists = 0;
    double shrink_seconds = 0.0;
    double gap_seconds = 0.0;
    double refine_seconds = 0.0;
    double density = 0.0;
    std::uint64_t placed = 0;
    bool valid = false;
    std::string error;
    std::string placements;  // one line per placement, for --dump
};

Run solve_once(const esicup::Instance& inst, bool passes) {
    Run run;
    const double scale = 2000.0 / inst.strip_height;
    auto problem = esicup::to_problem(inst, scale);
    if (!problem.is_ok()) {
        run.error = problem.error_message();
        return run;
    }
    ManagerOptions options;
    options.solution_cache_enabled = false;
    options.multi_sheet_enabled = false;
    options.validation_enabled = true;
    options.gap_relocation_enabled = passes;
    options.envelope_shrink_enabled = passes;
    options.rotation_refinement_enabled = passes;
    EngineConfig config;
    config.mode = OptimizationMode::GREEDY;
    config.time_limit = 60.0;
    NestingManager manager(options);
    std::optional<ValidationResult> validation;
    const std::clock_t c0 = std::clock();
    const auto t0 = std::chrono::steady_clock::now();
    auto result = manager.solve(problem.value(), config, &validation);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    run.cpu_seconds = static_cast<double>(std::clock() - c0) / CLOCKS_PER_SEC;
    const PostPassTotals after = manager.post_pass_totals();
    // A manager of its own: its totals are this solve's.
    run.post_cpu_seconds = after.cpu_s;
    run.exact_tests = after.exact_tests;
    run.contact_lists = after.contact_lists;
    run.post_seconds = after.total_s();
    run.gap_seconds = after.gap_relocation_s;
    run.shrink_seconds = after.envelope_shrink_s;
    run.refine_seconds = after.rotation_refinement_s;
    if (!result.is_ok()) {
        run.error = result.error_message();
        return run;
    }
    const NestingSolution& solution = result.value();
    run.valid = validation && validation->valid;
    run.placed = solution.placed_count();
    double top = 0.0;
    for (const SheetResult& sheet : solution.sheets) {
        for (const Placement& p : sheet.placements) {
            char line[160];
            std::snprintf(line, sizeof line, "%u %u %.17g %.17g %.17g\n", p.part_id, p.instance,
                          p.position.x, p.position.y, p.rotation);
            run.placements += line;
            const tarsk::Polygon placed = p.placed_polygon(problem.value().parts[p.part_id].shape);
            for (const tarsk::Vec2& v : placed.outer) {
                top = std::max(top, esicup::to_instance_frame(inst, scale, false, v).x);
            }
        }
    }
    run.density = top > 0.0 ? inst.total_item_area() / (inst.nominal_height * top) : 0.0;
    return run;
}

Run best_of(const esicup::Instance& inst, bool passes, int repeat) {
    Run best;
    for (int k = 0; k < repeat; ++k) {
        Run r = solve_once(inst, passes);
        if (k == 0 || r.seconds < best.seconds) best = std::move(r);
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    fs::path data;
    fs::path csv_path;
    fs::path dump_path;
    std::vector<std::string> only;
    int repeat = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        if (v == nullptr) {
            std::fprintf(stderr, "missing value after %s\n", a.c_str());
            return 2;
        }
        ++i;
        if (a == "--data") {
            data = v;
        } else if (a == "--csv") {
            csv_path = v;
        } else if (a == "--dump") {
            dump_path = v;
        } else if (a == "--repeat") {
            repeat = std::clamp(std::atoi(v), 1, 50);
        } else if (a == "--only") {
            std::stringstream ss(v);
            std::string name;
            while (std::getline(ss, name, ',')) {
                if (!name.empty()) only.push_back(name);
            }
        } else {
            std::fprintf(stderr,
                         "usage: bench_post_passes --data <dir> [--only a,b] [--repeat n] "
                         "[--csv file] [--dump file]\n");
            return 2;
        }
    }
    if (data.empty()) {
        std::fprintf(stderr, "usage: bench_post_passes --data <dir> [--only a,b] [--repeat n]\n");
        return 2;
    }
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(data)) {
        if (entry.path().extension() != ".json") continue;
        const std::string name = entry.path().stem().string();
        if (!only.empty() && std::find(only.begin(), only.end(), name) == only.end()) continue;
        files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());

    std::ofstream csv;
    if (!csv_path.empty()) {
        csv.open(csv_path);
        csv << "instance,run_off_s,run_on_s,post_s,gap_s,shrink_s,refine_s,post_share,"
               "density_off,density_on,placed_off,placed_on,valid_off,valid_on,run_off_cpu_s,"
               "post_cpu_s,post_cpu_share\n";
    }
    std::printf("%-10s %9s %9s %9s %7s %7s %7s %6s %8s %8s %5s %9s %9s %6s %7s %7s\n", "instance",
                "off_s", "on_s", "post_s", "gap", "shrink", "refine", "share", "dens_off",
                "dens_on", "valid", "off_cpu", "post_cpu", "cshare", "exact", "nfps");
    std::ofstream dump;
    if (!dump_path.empty()) dump.open(dump_path);
    bool all_ok = true;
    for (const fs::path& file : files) {
        auto inst = esicup::read_instance(file);
        if (!inst.is_ok()) {
            std::fprintf(stderr, "%s: %s\n", file.c_str(), inst.error_message().c_str());
            all_ok = false;
            continue;
        }
        const Run off = best_of(inst.value(), false, repeat);
        const Run on = best_of(inst.value(), true, repeat);
        const double share = on.seconds > 0.0 ? on.post_seconds / on.seconds : 0.0;
        const bool valid = off.valid && on.valid;
        all_ok = all_ok && valid && off.error.empty() && on.error.empty();
        // The passes' CPU time against a run made of the layout without them plus the passes.
        const double cpu_share = off.cpu_seconds + on.post_cpu_seconds > 0.0
                                     ? on.post_cpu_seconds / (off.cpu_seconds + on.post_cpu_seconds)
                                     : 0.0;
        std::printf(
            "%-10s %9.4f %9.4f %9.4f %7.4f %7.4f %7.4f %5.1f%% %8.3f %8.3f %5s %9.4f %9.4f %5.1f%% "
            "%7llu %7llu %s%s\n",
            inst.value().name.c_str(), off.seconds, on.seconds, on.post_seconds, on.gap_seconds,
            on.shrink_seconds, on.refine_seconds, 100.0 * share, 100.0 * off.density,
            100.0 * on.density, valid ? "yes" : "NO", off.cpu_seconds, on.post_cpu_seconds,
            100.0 * cpu_share, static_cast<unsigned long long>(on.exact_tests),
            static_cast<unsigned long long>(on.contact_lists), off.error.c_str(), on.error.c_str());
        std::fflush(stdout);
        if (dump.is_open()) dump << "# " << inst.value().name << "\n" << on.placements;
        if (csv.is_open()) {
            csv << inst.value().name << "," << off.seconds << "," << on.seconds << ","
                << on.post_seconds << "," << on.gap_seconds << "," << on.shrink_seconds << ","
                << on.refine_seconds << "," << share << "," << off.density << "," << on.density
                << "," << off.placed << "," << on.placed << "," << (off.valid ? 1 : 0) << ","
                << (on.valid ? 1 : 0) << "," << off.cpu_seconds << "," << on.post_cpu_seconds << ","
                << cpu_share << "\n";
        }
    }
    return all_ok ? 0 : 1;
}

// Headless strip-packing benchmark: solves the ESICUP instances with one optimization mode and
// time budget and writes a table (stdout and CSV) plus every final layout as JSON and SVG.
//
//   esicup_bench --data <dir> --budget <seconds> --out <dir> [--mode GREEDY] [--scale-to 2000]
//                [--only name,name] [--list-modes]
//
// Orientation: the strip's fixed side is the sheet's width (x) and the strip runs along y, the
// way the greedy bottom-left placer fills a sheet (lowest row first, then leftmost); the used
// length is the top edge of the layout. Instances are scaled so that the strip is --scale-to
// units wide before the solve (the placers work with a minimum step and gap of a few units, which
// would swamp strips only 15 units wide); every length written out is back in the file's units.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dispatch/strategy_dispatch.hpp"
#include "esicup_instance.hpp"
#include "esicup_reference.hpp"
#include "tarsk/nestengine/nesting_manager.hpp"
#include "tarsk/optimizers/nfp_decoder.hpp"
#include "tarsk/polybool.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tarsk::nestengine;
using namespace tarsk::records;

struct Options {
    fs::path data;
    fs::path out = "esicup-results";
    double budget = 30.0;
    bool budget_given = false;  // without --budget, AUTO runs at the program's default 10 s
    std::string mode = "GREEDY";
    double scale_to = 2000.0;
    std::vector<std::string> only;
    bool list_modes = false;
    std::string summary;        // --summary: print the mode-by-mode table of this CSV and stop
    bool along_x = false;       // the other orientation, for comparison
    double spacing = 0.0;       // part spacing, mm of the solved (scaled) problem
    double kerf = 0.0;          // kerf width, mm of the solved (scaled) problem
    double cancel_after = 0.0;  // > 0: cancel the solve after this many seconds
    bool nfp_greedy = false;    // GREEDY: the NFP-guided placer
    bool raster = false;        // GREEDY: the bit-grid placer
    int decoder = 0;            // GA and SA: 0 bottom-left, 1 NFP decoder
    bool verbose = false;       // the optimizers' progress lines on standard error
    int ots_circles = 0;        // OTS: > 0 searches with this many inscribed circles per part
    int ots_runs = 0;           // OTS: concurrent runs (0 = the configuration's default)
    // OTS: a fixed seed and an iteration cap (with a budget it never reaches) make runs
    // repeatable, for comparing layouts before and after a change that must not alter them.
    long ots_seed = 0;
    long ots_iterations = 0;
    bool ots_screen = false;  // OTS: sampled moves ranked by circle sets first
    // GA: restart from the best on stagnation, no generation limit; SA: one chain per hardware
    // thread. Both then search for the whole budget.
    bool whole_budget = false;
    double sa_temperature = -1.0;  // >= 0: SA's initial temperature (and its floor at most that)
    // Every item's demand times this (large jobs); the instance is then named "<name>_x<n>" and
    // has no reference density.
    std::uint32_t demand_times = 1;
};

void usage() {
    std::fprintf(
        stderr,
        "usage: esicup_bench --data <dir> [--budget <s>] [--out <dir>] [--mode NAME]\n"
        "                    [--scale-to <units>] [--only a,b] [--list-modes]\n"
        "                    [--strip-along-x] [--spacing <units>] [--kerf <units>]\n"
        "                    [--cancel-after <s>] [--nfp-greedy] [--raster]\n"
        "                    [--nfp-decoder] [--verbose] [--ots-runs <n>] [--ots-circles <n>]\n"
        "                    [--ots-seed <n>] [--ots-iterations <n>] [--ots-screen]\n"
        "                    [--whole-budget] [--sa-temperature <t>]\n"
        "       esicup_bench --summary <csv>\n"
        "  --summary <csv>  each mode's ratio to the reference densities, per instance\n"
        "                   and as a mean, from a table of one or more runs\n"
        "  --ots-seed <n> --ots-iterations <n>  OTS with a fixed seed and iteration cap\n"
        "                   (repeatable with a budget the cap ends first)\n"
        "  --ots-screen     OTS ranks its sampled moves by inscribed circles first\n"
        "  --ots-circles <n>  OTS searches with n inscribed circles per part as its\n"
        "                     overlap measure\n"
        "  AUTO runs at the program's default 10 s unless --budget is given\n"
        "  --whole-budget  GA restarts from its best on stagnation with no generation\n"
        "                  limit; SA runs one chain per hardware thread at temperature 0\n"
        "                  (each accepts equal or better layouts), starting from the\n"
        "                  greedy orders by rank\n"
        "  --sa-temperature <t>  SA's start temperature (its floor lowered to t)\n"
        "  --demand-times <n>  every item's demand times n (a large job, named\n"
        "                      <instance>_x<n>, without a reference density)\n"
        "  the last line gives the process's peak memory (resident set)\n");
}

std::optional<Options> parse_args(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (a == "--list-modes") {
            o.list_modes = true;
        } else if (a == "--summary") {
            const char* v = next();
            if (v == nullptr) return std::nullopt;
            o.summary = v;
        } else if (a == "--nfp-greedy") {
            o.nfp_greedy = true;
        } else if (a == "--raster") {
            o.raster = true;
        } else if (a == "--nfp-decoder") {
            o.decoder = 1;
        } else if (a == "--verbose") {
            o.verbose = true;
        } else if (a == "--ots-screen") {
            o.ots_screen = true;
        } else if (a == "--whole-budget") {
            o.whole_budget = true;
        } else if (a == "--sa-temperature") {
            const char* v = next();
            if (v == nullptr) return std::nullopt;
            char* end = nullptr;
            const double d = std::strtod(v, &end);
            if (end == v || *end != '\0' || !(d >= 0.0) || !std::isfinite(d)) return std::nullopt;
            o.sa_temperature = d;
        } else if (a == "--ots-circles") {
            const char* v = next();
            if (v == nullptr) return std::nullopt;
            char* end = nullptr;
            const long r = std::strtol(v, &end, 10);
            if (end == v || *end != '\0' || r < 1 || r > 64) return std::nullopt;
            o.ots_circles = static_cast<int>(r);
        } else if (a == "--ots-seed" || a == "--ots-iterations") {
            const char* v = next();
            if (v == nullptr) return std::nullopt;
            char* end = nullptr;
            const long r = std::strtol(v, &end, 10);
            if (end == v || *end != '\0' || r < 1 || r > 2000000000L) return std::nullopt;
            (a == "--ots-seed" ? o.ots_seed : o.ots_iterations) = r;
        } else if (a == "--demand-times") {
            const char* v = next();
            if (v == nullptr) return std::nullopt;
            char* end = nullptr;
            const long r = std::strtol(v, &end, 10);
            if (end == v || *end != '\0' || r < 1 || r > 1000) return std::nullopt;
            o.demand_times = static_cast<std::uint32_t>(r);
        } else if (a == "--ots-runs") {
            const char* v = next();
            if (v == nullptr) return std::nullopt;
            char* end = nullptr;
            const long r = std::strtol(v, &end, 10);
            if (end == v || *end != '\0' || r < 1 || r > 64) return std::nullopt;
            o.ots_runs = static_cast<int>(r);
        } else if (a == "--strip-along-x") {
            o.along_x = true;
        } else if (a == "--cancel-after") {
            const char* v = next();
            if (v == nullptr) return std::nullopt;
            char* end = nullptr;
            const double d = std::strtod(v, &end);
            if (end == v || *end != '\0' || !(d > 0.0) || !std::isfinite(d)) return std::nullopt;
            o.cancel_after = d;
        } else if (a == "--spacing" || a == "--kerf") {
            const char* v = next();
            if (v == nullptr) return std::nullopt;
            char* end = nullptr;
            const double d = std::strtod(v, &end);
            if (end == v || *end != '\0' || !(d >= 0.0) || !std::isfinite(d)) return std::nullopt;
            (a == "--spacing" ? o.spacing : o.kerf) = d;
        } else if (a == "--data" || a == "--out" || a == "--mode" || a == "--budget" ||
                   a == "--scale-to" || a == "--only") {
            const char* v = next();
            if (v == nullptr) return std::nullopt;
            if (a == "--data")
                o.data = v;
            else if (a == "--out")
                o.out = v;
            else if (a == "--mode")
                o.mode = v;
            else if (a == "--budget" || a == "--scale-to") {
                char* end = nullptr;
                const double d = std::strtod(v, &end);
                if (end == v || *end != '\0' || !(d > 0.0) || !std::isfinite(d))
                    return std::nullopt;
                (a == "--budget" ? o.budget : o.scale_to) = d;
                if (a == "--budget") o.budget_given = true;
            } else {
                std::stringstream ss(v);
                std::string name;
                while (std::getline(ss, name, ',')) {
                    if (!name.empty()) o.only.push_back(name);
                }
            }
        } else {
            return std::nullopt;
        }
    }
    if (!o.list_modes && o.summary.empty() && o.data.empty()) return std::nullopt;
    return o;
}

// The time limit the program gives a solve unless the user sets another.
constexpr double kProgramDefaultBudget = 10.0;

std::optional<OptimizationMode> parse_mode(const std::string& text) {
    for (std::uint32_t m = 0; m <= 10; ++m) {
        const auto mode = static_cast<OptimizationMode>(m);
        if (optimization_mode_name(mode) == text || std::to_string(m) == text) return mode;
    }
    return std::nullopt;
}

std::string svg_points(const std::vector<tarsk::Vec2>& ring, double length) {
    std::ostringstream s;
    s.precision(10);
    for (const tarsk::Vec2& p : ring) s << p.x << "," << (length - p.y) << " ";
    return s.str();
}

struct RunRow {
    std::string instance;
    std::uint64_t placed = 0;
    std::uint64_t total = 0;
    double length = 0.0;
    double density = 0.0;
    double seconds = 0.0;
    bool valid = false;
    std::string error;
    double ratio = 0.0;       // density / the instance's reference density (0: none)
    double cancel_ms = -1.0;  // time from the cancel to the solve's return (--cancel-after)
    // Layouts the mode's optimizer evaluated during the solve, and decodes by decoder.
    std::uint64_t layouts = 0;
    std::uint64_t nfp_decodes = 0;
    std::uint64_t blf_decodes = 0;
    double layouts_per_s() const {
        return seconds > 0.0 ? static_cast<double>(layouts) / seconds : 0.0;
    }
};

RunRow run_instance(const esicup::Instance& inst, const Options& opt, OptimizationMode mode,
                    const fs::path& out_dir) {
    RunRow row;
    row.instance = inst.name;
    row.total = inst.piece_count();
    const double scale = opt.scale_to / inst.strip_height;
    auto problem = esicup::to_problem(inst, scale, opt.along_x, opt.spacing, opt.kerf);
    if (!problem.is_ok()) {
        row.error = problem.error_message();
        return row;
    }
    ManagerOptions options;
    options.solution_cache_enabled = false;
    options.multi_sheet_enabled = false;
    options.validation_enabled = true;
    options.nfp_greedy_enabled = opt.nfp_greedy;
    options.raster_enabled = opt.raster;
    EngineConfig config;
    config.genetic.decoder = static_cast<std::uint32_t>(opt.decoder);
    config.annealing.decoder = static_cast<std::uint32_t>(opt.decoder);
    config.mode = mode;
    config.time_limit = opt.budget;
    config.ots.time_limit = opt.budget;
    config.ots.verbose = opt.verbose;
    options.verbose = opt.verbose;
    if (opt.ots_circles > 0) {
        config.ots.use_circle_covers = true;
        config.ots.circles_per_part = opt.ots_circles;
    }
    if (opt.ots_runs > 0) config.ots.runs = static_cast<std::uint64_t>(opt.ots_runs);
    if (opt.ots_screen) config.ots.circle_screen = true;
    if (opt.ots_seed > 0) config.ots.seed = static_cast<std::uint32_t>(opt.ots_seed);
    if (opt.ots_iterations > 0)
        config.ots.max_iterations = static_cast<std::uint64_t>(opt.ots_iterations);
    if (opt.whole_budget) {
        config.genetic.restart_on_stagnation = true;
        config.genetic.generations = 1000000000;
        config.annealing.runs = std::max(2u, std::thread::hardware_concurrency());
        // Complete layouts differ in fitness only by the compactness tie-break (far below
        // the default start temperature of 1, at which every move is accepted): the chains
        // accept equal or better layouts only.
        config.annealing.initial_temperature = 0.0;
        config.annealing.min_temperature = 0.0;
    }
    if (opt.sa_temperature >= 0.0) {
        config.annealing.initial_temperature = opt.sa_temperature;
        config.annealing.min_temperature =
            std::min(config.annealing.min_temperature, opt.sa_temperature);
    }
    NestingManager manager(options);
    std::optional<ValidationResult> validation;
    const tarsk::optimizers::DecodeCounters counted = tarsk::optimizers::decode_counters();
    const auto t0 = std::chrono::steady_clock::now();
    std::optional<tarsk::Result<NestingSolution>> solved;
    std::chrono::steady_clock::time_point returned;
    std::thread solver([&] {
        solved.emplace(manager.solve(problem.value(), config, &validation));
        returned = std::chrono::steady_clock::now();
    });
    if (opt.cancel_after > 0.0) {
        const auto at = t0 + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                 std::chrono::duration<double>(opt.cancel_after));
        std::this_thread::sleep_until(at);
        const auto cancelled = std::chrono::steady_clock::now();
        manager.cancel();
        solver.join();
        row.cancel_ms =
            std::max(0.0, std::chrono::duration<double, std::milli>(returned - cancelled).count());
    } else {
        solver.join();
    }
    auto result = std::move(*solved);
    row.seconds = std::chrono::duration<double>(returned - t0).count();
    {
        const tarsk::optimizers::DecodeCounters now = tarsk::optimizers::decode_counters();
        row.nfp_decodes = now.nfp_decodes - counted.nfp_decodes;
        row.blf_decodes = now.blf_decodes - counted.blf_decodes;
        // GREEDY evaluates one order (its post passes aside); the optimizers count their own.
        if (mode == OptimizationMode::GA) {
            row.layouts = now.ga_evaluations - counted.ga_evaluations;
        } else if (mode == OptimizationMode::SA) {
            row.layouts = now.sa_evaluations - counted.sa_evaluations;
        } else if (mode == OptimizationMode::GREEDY) {
            row.layouts = 1;
        }
    }
    if (!result.is_ok()) {
        row.error = result.error_message();
        return row;
    }
    const NestingSolution& solution = result.value();
    row.valid = validation && validation->valid;

    // Placed outlines back in the instance's own frame and units.
    nlohmann::json pieces = nlohmann::json::array();
    std::vector<std::vector<tarsk::Vec2>> outlines;
    double top = 0.0;
    std::string frame_error;
    const double tol = 1e-6 * std::max(1.0, inst.strip_height);
    for (const SheetResult& sheet : solution.sheets) {
        for (const Placement& p : sheet.placements) {
            const PartDefinition& part = problem.value().parts[p.part_id];
            const esicup::Item& item = inst.items[p.part_id];
            const tarsk::Polygon placed = p.placed_polygon(part.shape);
            std::vector<tarsk::Vec2> ring;
            nlohmann::json coords = nlohmann::json::array();
            for (const tarsk::Vec2& v : placed.outer) {
                const tarsk::Vec2 q = esicup::to_instance_frame(inst, scale, opt.along_x, v);
                ring.push_back(q);
                coords.push_back({q.x, q.y});
                top = std::max(top, q.x);
                if (q.y < -tol || q.y > inst.strip_height + tol || q.x < -tol) {
                    frame_error = "piece outside the strip";
                }
            }
            double deg = std::fmod(p.rotation * 180.0 / std::numbers::pi, 360.0);
            if (deg < 0.0) deg += 360.0;
            if (std::fabs(deg - std::round(deg)) < 1e-7) deg = std::round(deg);
            if (deg == 360.0) deg = 0.0;
            bool allowed = false;
            for (double o : item.orientations_deg) {
                const double d = std::fabs(std::remainder(o - deg, 360.0));
                allowed = allowed || d < 1e-6;
            }
            if (!allowed) frame_error = "piece at an orientation the instance forbids";
            const tarsk::Vec2 t = esicup::to_instance_frame(inst, scale, opt.along_x, p.position);
            // The written outline must be the item turned by rotation_deg and translated.
            tarsk::Polygon own(item.ring);
            own.normalize_orientation();  // as the part was built
            const tarsk::Polygon expect = own.rotated(deg * std::numbers::pi / 180.0).translated(t);
            if (expect.outer.size() == ring.size()) {
                for (std::size_t i = 0; i < ring.size(); ++i) {
                    if ((expect.outer[i] - ring[i]).length() > tol) {
                        frame_error = "outline does not match rotation and translation";
                    }
                }
            }
            outlines.push_back(std::move(ring));
            pieces.push_back({{"item_id", item.id},
                              {"instance", p.instance},
                              {"rotation_deg", deg},
                              {"translation", {t.x, t.y}},
                              {"outline", coords}});
        }
    }
    // Overlaps of the written outlines, exact, at the validator's tolerance (0.01 mm^2). The
    // outlines are measured at the solved problem's size: the area measure rounds to a grid fixed
    // in absolute units, and in file units (strips 15 wide) its slivers along touching edges
    // would exceed the tolerance scaled down to file units.
    const double overlap_tol = 0.01;
    auto at_solved_size = [scale](const std::vector<tarsk::Vec2>& ring) {
        std::vector<tarsk::Vec2> out;
        out.reserve(ring.size());
        for (const tarsk::Vec2& v : ring) out.push_back({v.x * scale, v.y * scale});
        return tarsk::Polygon(std::move(out));
    };
    for (std::size_t i = 0; i < outlines.size() && frame_error.empty(); ++i) {
        const tarsk::Polygon a = at_solved_size(outlines[i]);
        const tarsk::BBox ba = a.bbox();
        for (std::size_t j = i + 1; j < outlines.size(); ++j) {
            const tarsk::Polygon b = at_solved_size(outlines[j]);
            if (!ba.intersects(b.bbox())) continue;
            // Measured on a grid local to the pair: a fixed grid in file units would show
            // rounding slivers between pieces that touch at arbitrary positions.
            auto common = tarsk::polybool::common_area(a, b);
            if (!common.is_ok() || common.value() > overlap_tol) {
                frame_error = "pieces overlap in the instance frame";
                break;
            }
        }
    }
    row.placed = solution.placed_count();
    row.length = top;
    row.density = top > 0.0 ? inst.total_item_area() / (inst.nominal_height * top) : 0.0;
    row.valid = row.valid && frame_error.empty();
    if (!frame_error.empty()) row.error = frame_error;

    const std::string stem = inst.name + "_" + optimization_mode_name(mode);
    nlohmann::json doc = {
        {"instance", inst.name},
        {"mode", optimization_mode_name(mode)},
        {"budget_s", opt.budget},
        {"strip_height", inst.strip_height},
        {"nominal_height", inst.nominal_height},
        {"strip_axis", "x"},  // the layout below is in the instance's frame: x along the strip
        {"solved_strip_axis", opt.along_x ? "x" : "y"},
        {"spacing", opt.spacing},
        {"kerf", opt.kerf},
        {"note",
         "the instance's own frame: x runs along the strip from 0, y across it "
         "(0..strip_height); a piece's outline is the item's shape turned counter-clockwise "
         "about the origin by rotation_deg, then translated"},
        {"strip_length", row.length},
        {"density", row.density},
        {"placed", row.placed},
        {"total", row.total},
        {"time_s", row.seconds},
        {"valid", row.valid},
        {"pieces", pieces},
    };
    std::ofstream(out_dir / (stem + ".json")) << doc.dump(1) << "\n";

    // SVG: the instance's frame, strip along x, y upwards, at most 800 px on the long side.
    const double w = std::max(row.length, 1e-9);
    const double l = inst.strip_height;
    const double px = 800.0 / std::max(w, l);
    std::ofstream svg(out_dir / (stem + ".svg"));
    svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << w * px + 20 << "\" height=\""
        << l * px + 20 << "\" viewBox=\"" << -0.0125 * std::max(w, l) << " "
        << -0.0125 * std::max(w, l) << " " << w + 0.025 * std::max(w, l) << " "
        << l + 0.025 * std::max(w, l) << "\">\n";
    svg << "<title>" << inst.name << " " << optimization_mode_name(mode) << ": density "
        << row.density * 100.0 << " %, length " << row.length << "</title>\n";
    svg << "<rect x=\"0\" y=\"0\" width=\"" << w << "\" height=\"" << l
        << "\" fill=\"#f4f4f4\" stroke=\"#333\" stroke-width=\"" << 0.002 * std::max(w, l)
        << "\"/>\n";
    for (const auto& ring : outlines) {
        svg << "<polygon points=\"" << svg_points(ring, l)
            << "\" fill=\"#6fa8dc\" stroke=\"#1c4587\""
            << " stroke-width=\"" << 0.001 * std::max(w, l) << "\"/>\n";
    }
    svg << "</svg>\n";
    return row;
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<Options> parsed = parse_args(argc, argv);
    if (!parsed) {
        usage();
        return 2;
    }
    Options opt = *parsed;
    if (!opt.summary.empty()) return esicup::print_summary(opt.summary, stdout, stderr) ? 0 : 1;
    if (opt.list_modes) {
        // AUTO first: the mode the program runs by default.
        for (std::uint32_t m = 0; m <= 10; ++m) {
            const auto mode = static_cast<OptimizationMode>(m);
            if (optimizer_mode_available(mode))
                std::printf("%s\n", optimization_mode_name(mode).c_str());
        }
        return 0;
    }
    const std::optional<OptimizationMode> mode = parse_mode(opt.mode);
    if (!mode) {
        std::fprintf(stderr, "esicup_bench: unknown mode %s\n", opt.mode.c_str());
        return 2;
    }
    if (*mode == OptimizationMode::AUTO && !opt.budget_given) opt.budget = kProgramDefaultBudget;
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(opt.data, ec)) {
        if (e.path().extension() == ".json") files.push_back(e.path());
    }
    if (ec || files.empty()) {
        std::fprintf(stderr, "esicup_bench: no instances in %s\n", opt.data.string().c_str());
        return 1;
    }
    std::sort(files.begin(), files.end());
    fs::create_directories(opt.out, ec);
    const std::string mode_name = optimization_mode_name(*mode);
    const fs::path csv_path = opt.out / ("esicup_" + mode_name + ".csv");
    std::ofstream csv(csv_path);
    csv << "instance,mode,budget_s,placed,total,strip_length,nominal_height,density,time_s,valid,"
           "cancel_ms,layouts,layouts_per_s,nfp_decodes,blf_decodes,ratio,error\n";
    std::printf("%-10s %-8s %8s %12s %9s %6s %8s %9s %9s %9s %s\n", "instance", "mode", "placed",
                "length", "density", "ratio", "time_s", "layouts", "layouts/s", "nfp_dec", "");
    int failures = 0;
    double worst_cancel_ms = -1.0;
    for (const fs::path& file : files) {
        const std::string stem = file.stem().string();
        if (!opt.only.empty() &&
            std::find(opt.only.begin(), opt.only.end(), stem) == opt.only.end()) {
            continue;
        }
        auto inst = esicup::read_instance(file);
        RunRow row;
        if (!inst.is_ok()) {
            row.instance = stem;
            row.error = inst.error_message();
        } else {
            esicup::Instance instance = std::move(inst).value();
            if (instance.name.empty()) instance.name = stem;
            if (opt.demand_times > 1) {
                std::uint64_t pieces = 0;
                for (esicup::Item& item : instance.items) {
                    item.demand *= opt.demand_times;
                    pieces += item.demand;
                }
                instance.name += "_x" + std::to_string(opt.demand_times);
                if (pieces > esicup::kMaxPieces) {
                    std::fprintf(stderr, "esicup_bench: %s has too many pieces\n",
                                 instance.name.c_str());
                    return 2;
                }
            }
            row = run_instance(instance, opt, *mode, opt.out);
            const std::optional<double> ref = esicup::reference_density(row.instance);
            if (ref) row.ratio = row.density / *ref;
            csv << row.instance << "," << mode_name << "," << opt.budget << "," << row.placed << ","
                << row.total << "," << row.length << "," << instance.nominal_height << ","
                << row.density << "," << row.seconds << "," << (row.valid ? 1 : 0) << ","
                << row.cancel_ms << "," << row.layouts << "," << row.layouts_per_s() << ","
                << row.nfp_decodes << "," << row.blf_decodes << "," << row.ratio << ","
                << "\"" << row.error << "\"\n";
        }
        worst_cancel_ms = std::max(worst_cancel_ms, row.cancel_ms);
        if (opt.cancel_after > 0.0) {
            std::printf("%-10s cancel answered in %.1f ms\n", row.instance.c_str(), row.cancel_ms);
        } else if (!row.error.empty() || row.placed != row.total || !row.valid) {
            ++failures;
        }
        std::printf("%-10s %-8s %4llu/%-4llu %12.4f %8.2f%% %6.3f %8.2f %9llu %9.1f %9llu %s\n",
                    row.instance.c_str(), mode_name.c_str(),
                    static_cast<unsigned long long>(row.placed),
                    static_cast<unsigned long long>(row.total), row.length, row.density * 100.0,
                    row.ratio, row.seconds, static_cast<unsigned long long>(row.layouts),
                    row.layouts_per_s(), static_cast<unsigned long long>(row.nfp_decodes),
                    row.error.empty() ? (row.valid ? "" : "INVALID") : row.error.c_str());
        std::fflush(stdout);
    }
    if (opt.cancel_after > 0.0) {
        std::printf("worst cancel latency %s: %.1f ms\n", mode_name.c_str(), worst_cancel_ms);
    }
    std::printf("CSV: %s\n", csv_path.string().c_str());
    struct rusage usage {};
    if (getrusage(RUSAGE_SELF, &usage) == 0)
        std::printf("peak memory (resident): %.1f MB\n",
                    static_cast<double>(usage.ru_maxrss) / 1024.0);
    return failures == 0 ? 0 : 3;
}

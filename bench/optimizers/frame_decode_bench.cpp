// Decodes per second of the frame optimizers (LAHC, tabu search, ILS, memetic) on ESICUP
// instances, one run each on the calling thread, with the inputs a solve hands them (the run
// model's shapes, thinned angles, allowed rotations, start solution and the presets' spacing).
//
//   frame_decode_bench --data <dir> [--only shirts,swim] [--modes LAHC,TABU,ILS,MEMETIC]
//                      [--seconds <s>] [--iterations <n>] [--seed <n>] [--runs <n>]
//
// Mode RANDOM decodes --iterations (default 200) random orders with random allowed rotations
// from scratch and prints their mean density: the decoder's own quality and speed.
//
// With --iterations the runs stop after that many iterations (generations for the memetic
// algorithm) instead of at the time limit: with a fixed seed they are then repeatable, and the
// printed layout digest shows whether a change to the decoder altered what it places.
//
// With --runs n (n >= 2) each mode makes n concurrent runs on n workers, as a solve does (they
// share their best layout); decodes then count every run's, and the layout is the best run's.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../esicup/esicup_instance.hpp"
#include "dispatch/strategy_dispatch.hpp"
#include "tarsk/nestengine/engine_config.hpp"
#include "tarsk/optimizers/iterated_local_search.hpp"
#include "tarsk/optimizers/lahc.hpp"
#include "tarsk/optimizers/memetic.hpp"
#include "tarsk/optimizers/multi_start_frame.hpp"
#include "tarsk/optimizers/nfp_decoder.hpp"
#include "tarsk/optimizers/order_moves.hpp"
#include "tarsk/optimizers/tabu_search.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tarsk;
using namespace tarsk::nestengine;

std::vector<std::string> split_list(const char* text) {
    std::vector<std::string> out;
    std::stringstream ss(text);
    std::string item;
    while (std::getline(ss, item, ',')) {
        if (!item.empty()) out.push_back(item);
    }
    return out;
}

// Order-sensitive digest of a layout: part, copy, rotation and position of every placement.
std::uint64_t layout_digest(const std::vector<records::Placement>& list) {
    std::uint64_t h = 1469598103934665603ull;
    const auto mix = [&h](std::uint64_t v) {
        h ^= v;
        h *= 1099511628211ull;
    };
    for (const records::Placement& p : list) {
        mix(p.part_id);
        mix(p.instance);
        mix(static_cast<std::uint64_t>(std::llround(p.rotation * 1e6)));
        mix(static_cast<std::uint64_t>(std::llround(p.position.x * 1e3)));
        mix(static_cast<std::uint64_t>(std::llround(p.position.y * 1e3)));
    }
    return h;
}

double used_length(const std::vector<Polygon>& outlines, const std::vector<records::Placement>& l,
                   const BBox& sheet_box) {
    double top = sheet_box.min_y;
    for (const records::Placement& p : l) {
        if (p.part_id < outlines.size())
            top = std::max(top, p.placed_polygon(outlines[p.part_id]).bbox().max_y);
    }
    return top - sheet_box.min_y;
}

template <class Section>
void set_common(Section& s, const OptimizerInputs& in, const records::NestingProblem& problem,
                double seconds, int seed, const optimizers::Chromosome& start, int runs) {
    s.time_limit = seconds;
    s.spacing = optimizer_spacing(problem, s.spacing);
    s.runs = static_cast<std::uint64_t>(std::max(1, runs));
    s.threads = s.runs;
    s.seed = seed;
    s.initial_solution = &start;
    if (in.allowed_rotations) s.allowed_rotations = &*in.allowed_rotations;
}

}  // namespace

int main(int argc, char** argv) {
    fs::path data;
    std::vector<std::string> only{"shirts", "swim"};
    std::vector<std::string> modes{"LAHC", "TABU", "ILS", "MEMETIC"};
    double seconds = 10.0;
    long iterations = 0;
    int seed = 1;
    int runs = 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        const char* v = argv[i + 1];
        if (a == "--data") {
            data = v;
        } else if (a == "--only") {
            only = split_list(v);
        } else if (a == "--modes") {
            modes = split_list(v);
        } else if (a == "--seconds") {
            seconds = std::atof(v);
        } else if (a == "--iterations") {
            iterations = std::atol(v);
        } else if (a == "--seed") {
            seed = std::atoi(v);
        } else if (a == "--runs") {
            runs = std::atoi(v);
        } else {
            std::fprintf(stderr, "unknown option %s\n", a.c_str());
            return 2;
        }
    }
    if (data.empty() || !(seconds > 0.0)) {
        std::fprintf(stderr,
                     "usage: frame_decode_bench --data <dir> [--only a,b] [--modes LAHC,...] "
                     "[--seconds s] [--iterations n] [--seed n] [--runs n]\n");
        return 2;
    }
    std::printf("%-8s %-8s %9s %8s %10s %9s %7s %s\n", "instance", "mode", "decodes", "seconds",
                "decodes/s", "density", "placed", "digest");
    for (const std::string& name : only) {
        auto inst = esicup::read_instance(data / (name + ".json"));
        if (!inst.is_ok()) {
            std::fprintf(stderr, "%s: %s\n", name.c_str(), inst.error_message().c_str());
            continue;
        }
        const esicup::Instance& instance = inst.value();
        const double scale = 2000.0 / instance.strip_height;
        auto problem = esicup::to_problem(instance, scale);
        if (!problem.is_ok()) continue;
        const records::NestingProblem& pr = problem.value();
        EngineConfig base;
        const OptimizerInputs in = prepare_optimizer_inputs(pr, base);
        optimizers::Chromosome start;
        start.order = in.start_order;
        start.rotations = in.start_rotations;
        optimizers::RunShare share;
        share.shapes = in.shapes;
        const auto& parts = in.part_outlines;
        const auto& q = in.quantities;
        const auto& angles = in.reduced_angles;
        const Polygon& sheet = in.sheet_outline;
        const double width = instance.nominal_height * scale;
        double area = 0.0;
        for (const auto& item : instance.items) {
            area += item.demand * std::fabs(Polygon(item.ring).area()) * scale * scale;
        }

        for (const std::string& mode : modes) {
            const optimizers::DecodeCounters before = optimizers::decode_counters();
            const auto t0 = std::chrono::steady_clock::now();
            std::vector<records::Placement> layout;
            double random_mean = -1.0;
            if (mode == "LAHC") {
                auto c = make_lahc_preset().lahc;
                set_common(c, in, pr, seconds, seed, start, runs);
                if (iterations > 0) c.max_iterations = static_cast<std::uint64_t>(iterations);
                layout = optimizers::lahc_optimize(parts, q, angles, sheet, c, nullptr, share)
                             .sheet.placements;
            } else if (mode == "TABU") {
                auto c = make_tabu_preset().tabu;
                set_common(c, in, pr, seconds, seed, start, runs);
                if (iterations > 0) c.max_iterations = static_cast<std::uint64_t>(iterations);
                layout =
                    optimizers::tabu_search_optimize(parts, q, angles, sheet, c, nullptr, share)
                        .sheet.placements;
            } else if (mode == "ILS") {
                auto c = make_ils_preset().ils;
                set_common(c, in, pr, seconds, seed, start, runs);
                if (iterations > 0) c.max_iterations = static_cast<std::uint64_t>(iterations);
                layout = optimizers::ils_optimize(parts, q, angles, sheet, c, nullptr, share)
                             .sheet.placements;
            } else if (mode == "MEMETIC") {
                auto c = make_memetic_preset().memetic;
                set_common(c, in, pr, seconds, seed, start, runs);
                if (iterations > 0) c.generations = static_cast<std::uint64_t>(iterations);
                layout = optimizers::memetic_optimize(parts, q, angles, sheet, c, nullptr, share)
                             .sheet.placements;
            } else if (mode == "RANDOM") {
                // The decoder alone: random orders with random allowed rotations, each decoded
                // from scratch; the density printed is their mean, the layout the last one's.
                optimizers::FrameSettings fs;
                fs.time_limit = seconds;
                fs.spacing = optimizer_spacing(pr, make_tabu_preset().tabu.spacing);
                fs.seed = static_cast<std::uint32_t>(seed);
                if (in.allowed_rotations) fs.allowed_rotations = &*in.allowed_rotations;
                optimizers::FrameRun run(fs);
                if (!run.setup(parts, q, angles, sheet, nullptr, share)) continue;
                const long count = iterations > 0 ? iterations : 200;
                double sum = 0.0;
                long done = 0;
                for (long k = 0; k < count && !run.deadline_passed(); ++k) {
                    optimizers::Chromosome c = start;
                    std::shuffle(c.order.begin(), c.order.end(), run.rng);
                    for (std::size_t r = 0; r < c.rotations.size(); ++r) {
                        if (std::uniform_int_distribution<int>(0, 1)(run.rng) != 0) {
                            const auto next = optimizers::draw_different_rotation(
                                run.rng, run.allowed_for_instance(r), run.rotation_count,
                                c.rotations[r]);
                            if (next) c.rotations[r] = *next;
                        }
                    }
                    run.decode(c);
                    const double l = used_length(parts, c.placements, sheet.bbox());
                    // An incomplete layout counts with the density of what it placed.
                    double placed_area = 0.0;
                    for (const records::Placement& p : c.placements) {
                        if (p.part_id < parts.size())
                            placed_area += std::fabs(parts[p.part_id].area());
                    }
                    sum += l > 0.0 ? placed_area / (width * l) : 0.0;
                    ++done;
                    layout = c.placements;
                }
                random_mean = done > 0 ? sum / static_cast<double>(done) : 0.0;
            } else {
                std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
                continue;
            }
            const double s =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            const std::uint64_t decodes =
                optimizers::decode_counters().blf_decodes - before.blf_decodes;
            const double len = used_length(parts, layout, sheet.bbox());
            const double density = random_mean >= 0.0 ? 100.0 * random_mean
                                   : len > 0.0        ? 100.0 * area / (width * len)
                                                      : 0.0;
            std::printf("%-8s %-8s %9llu %8.2f %10.1f %8.2f%% %3zu/%-3llu %016llx\n", name.c_str(),
                        mode.c_str(), static_cast<unsigned long long>(decodes), s,
                        s > 0.0 ? static_cast<double>(decodes) / s : 0.0, density, layout.size(),
                        static_cast<unsigned long long>(instance.piece_count()),
                        static_cast<unsigned long long>(layout_digest(layout)));
            std::fflush(stdout);
        }
    }
    return 0;
}

// Cost of one full bottom-left layout on ESICUP instances, the way the solve modes run it:
//
//   bench_blf_layout --data <dir> [--only shirts,swim] [--repeat N] [--chromosomes N]
//                    [--layouts-only] [--dump <file>]
//
// "greedy": the GREEDY pass (every allowed angle of each instance, largest parts first, one
// placer configured per layout). "decoder": the GA/SA decoder (a random order and one random
// allowed angle per instance, a placer configured per layout, then place_order). Prints the best
// CPU time of N repeats per layout, layouts per second, parts placed, the used strip length and the
// worst exact pairwise overlap of the last layout (must stay at or below the collision limit).
// Then one GREEDY solve end to end, with and without its post passes (not with --layouts-only).
// --dump writes every placement of the greedy layout and of each decoder layout (part, copy,
// rotation and position at full precision), so that two builds can be compared line by line.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "esicup_instance.hpp"
#include "tarsk/nestengine/nesting_manager.hpp"
#include "tarsk/placement/blf_placer.hpp"
#include "tarsk/placement/layout.hpp"
#include "tarsk/polybool.hpp"

namespace {

using namespace tarsk;
using namespace tarsk::placement;

double cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

struct Job {
    std::vector<Polygon> parts;
    std::vector<InstanceRef> instances;
    std::vector<double> angles;
    std::vector<std::vector<Polygon>> turned;
    std::vector<std::vector<std::uint64_t>> allowed;  // per part, indices into angles
    BBox sheet;
};

Job make_job(const records::NestingProblem& problem) {
    Job job;
    job.angles = problem.settings.rotations;
    if (job.angles.empty()) job.angles = {0.0};
    for (const auto& part : problem.parts) {
        Polygon outline(part.shape.outer);
        const Vec2 c = outline.centroid();
        auto& row = job.turned.emplace_back();
        for (double a : job.angles) row.push_back(a == 0.0 ? outline : outline.rotated_about(c, a));
        auto& allowed = job.allowed.emplace_back();
        for (std::size_t r = 0; r < job.angles.size(); ++r) {
            const double a = job.angles[r];
            const bool zero = std::fabs(a) < 1e-9;
            const bool half = std::fabs(a - std::numbers::pi) < 1e-9;
            if (!part.allow_rotation && !zero) continue;
            if (part.grain_angle >= 0.0 && !zero && !half) continue;
            allowed.push_back(r);
        }
        for (std::uint32_t c2 = 0; c2 < part.quantity; ++c2) {
            job.instances.push_back({static_cast<std::uint32_t>(job.parts.size()), c2});
        }
        job.parts.push_back(std::move(outline));
    }
    job.sheet = problem.sheets.front().boundary.bbox();
    return job;
}

struct Outcome {
    std::size_t placed = 0;
    double top = 0.0;
    double worst_overlap = 0.0;
};

Outcome check(const Job& job, const std::vector<records::Placement>& placements) {
    Outcome o;
    o.placed = placements.size();
    std::vector<Polygon> placed;
    for (const auto& p : placements) {
        placed.push_back(p.placed_polygon(job.parts[p.part_id]));
        o.top = std::max(o.top, placed.back().bbox().max_y);
    }
    for (std::size_t i = 0; i < placed.size(); ++i) {
        for (std::size_t j = i + 1; j < placed.size(); ++j) {
            if (!placed[i].bbox().intersects(placed[j].bbox())) continue;
            o.worst_overlap = std::max(o.worst_overlap, common_area(placed[i], placed[j]));
        }
    }
    return o;
}

// One line per placement of a layout, at full precision.
void dump_layout(std::FILE* out, const std::string& name, const std::string& pass,
                 const std::vector<records::Placement>& placements) {
    if (out == nullptr) return;
    std::fprintf(out, "%s %s placed %zu\n", name.c_str(), pass.c_str(), placements.size());
    for (const auto& p : placements) {
        std::fprintf(out, "  %u %u %.17g %.17g %.17g\n", p.part_id, p.instance, p.rotation,
                     p.position.x, p.position.y);
    }
}

std::vector<records::Placement> greedy_layout(const Job& job,
                                              const std::vector<std::uint32_t>& order) {
    BLFPlacerConfig config;
    config.spacing = 2.0;
    config.min_step = 1.0;
    config.step_fraction = 0.1;
    config.check_deadline = false;
    config.single_rotation = false;
    BLFPlacer placer;
    placer.configure(job.parts, job.instances, job.turned, job.sheet, config, nullptr);
    std::vector<bool> failed(job.parts.size(), false);
    std::vector<records::Placement> out;
    for (std::uint32_t k : order) {
        const InstanceRef inst = job.instances[k];
        if (failed[inst.part]) continue;
        const auto best = placer.find_best_placement(inst.part, job.allowed[inst.part], job.angles);
        if (!best.found) {
            failed[inst.part] = true;
            continue;
        }
        records::Placement pl;
        placer.commit_placement(inst.part, inst.instance, best.position, best.rotation_index,
                                job.angles, pl);
        out.push_back(pl);
    }
    return out;
}

std::vector<records::Placement> decoder_layout(const Job& job,
                                               const std::vector<std::uint32_t>& order,
                                               const std::vector<std::uint64_t>& rotations) {
    BLFPlacerConfig config;  // the GA's placer settings for a problem without spacing
    BLFPlacer placer;
    placer.configure(job.parts, job.instances, job.turned, job.sheet, config, nullptr);
    return placer.place_order(order, rotations, job.angles).placements;
}

// Step-wise decoding with a saved prefix, the way the annealing decoder reuses its placer: the
// whole order one instance at a time (saving the state after each), then back to the state
// after the first half and the second half again in reverse order. Returns both layouts'
// placements one after the other.
std::vector<records::Placement> prefix_layout(BLFPlacer& placer, const Job& job,
                                              const std::vector<std::uint32_t>& order,
                                              const std::vector<std::uint64_t>& rotations) {
    std::vector<records::Placement> out;
    auto place = [&](std::uint32_t k) {
        const InstanceRef inst = job.instances[k];
        const auto best = placer.find_best_placement(inst.part, {rotations[k]}, job.angles);
        if (!best.found) return;
        records::Placement pl;
        placer.commit_placement(inst.part, inst.instance, best.position, best.rotation_index,
                                job.angles, pl);
        out.push_back(pl);
    };
    const BLFPlacerSnapshot empty = placer.snapshot();
    for (std::uint32_t k : order) place(k);
    const BLFPlacerSnapshot full = placer.snapshot();
    const std::size_t half = order.size() / 2;
    // The store after the first half: obstacles plus the placements made by then.
    placer.restore(empty, empty.size());
    std::size_t stored = 0;
    for (std::size_t i = 0; i < half; ++i) {
        const std::size_t before = out.size();
        place(order[i]);
        stored += out.size() - before;
    }
    out.resize(out.size() - stored);  // the same placements as the first pass
    placer.restore(full, empty.size() + stored);
    for (std::size_t i = order.size(); i > half; --i) place(order[i - 1]);
    return out;
}

// One GREEDY solve through the manager (one worker, no cache, no validation): wall time and
// the used strip length, with or without the post passes.
struct GreedyRun {
    double seconds = 0.0;
    double cpu = 0.0;
    double length = 0.0;
    std::size_t placed = 0;
};

GreedyRun greedy_run(const records::NestingProblem& problem, bool post_passes, double scale) {
    nestengine::ManagerOptions options;
    options.solution_cache_enabled = false;
    options.multi_sheet_enabled = false;
    options.validation_enabled = false;
    options.gap_relocation_enabled = post_passes;
    options.envelope_shrink_enabled = post_passes;
    options.rotation_refinement_enabled = post_passes;
    nestengine::EngineConfig config;
    config.mode = nestengine::OptimizationMode::GREEDY;
    config.time_limit = 30.0;
    nestengine::NestingManager manager(options);
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = cpu_seconds();
    auto solved = manager.solve(problem, config, nullptr);
    GreedyRun run;
    run.cpu = cpu_seconds() - c0;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!solved.is_ok()) return run;
    for (const auto& sheet : solved.value().sheets) {
        for (const auto& p : sheet.placements) {
            const Polygon placed = p.placed_polygon(problem.parts[p.part_id].shape);
            run.length = std::max(run.length, placed.bbox().max_y / scale);
            ++run.placed;
        }
    }
    return run;
}

// The same pass on a placer configured once and kept (its prepared shapes reused).
std::vector<records::Placement> reused_layout(BLFPlacer& placer,
                                              const std::vector<std::uint32_t>& order,
                                              const std::vector<std::uint64_t>& rotations,
                                              const Job& job) {
    return placer.place_order(order, rotations, job.angles).placements;
}

}  // namespace

int main(int argc, char** argv) {
    std::string data;
    std::vector<std::string> only{"shirts", "swim"};
    int repeat = 3;
    int chromosomes = 5;
    bool runs = true;
    std::string dump_path;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--layouts-only") {
            runs = false;
            continue;
        }
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        if (v == nullptr) break;
        if (a == "--data") {
            data = v;
        } else if (a == "--only") {
            only.clear();
            std::stringstream ss(v);
            std::string name;
            while (std::getline(ss, name, ',')) only.push_back(name);
        } else if (a == "--repeat") {
            repeat = std::max(1, std::atoi(v));
        } else if (a == "--chromosomes") {
            chromosomes = std::max(1, std::atoi(v));
        } else if (a == "--dump") {
            dump_path = v;
        }
        ++i;
    }
    if (data.empty()) {
        std::fprintf(stderr, "usage: bench_blf_layout --data <dir> [--only a,b] [--repeat N]\n");
        return 2;
    }
    std::FILE* dump = dump_path.empty() ? nullptr : std::fopen(dump_path.c_str(), "w");
    if (!dump_path.empty() && dump == nullptr) {
        std::fprintf(stderr, "cannot write %s\n", dump_path.c_str());
        return 2;
    }
    std::printf("%-10s %-8s %10s %10s %8s %12s %12s\n", "instance", "pass", "ms/layout",
                "layouts/s", "placed", "length", "worst ovl");
    for (const std::string& name : only) {
        auto inst = esicup::read_instance(data + "/" + name + ".json");
        if (!inst.is_ok()) {
            std::fprintf(stderr, "%s: %s\n", name.c_str(), inst.error_message().c_str());
            continue;
        }
        const double scale = 2000.0 / inst.value().strip_height;
        auto problem = esicup::to_problem(inst.value(), scale);
        if (!problem.is_ok()) continue;
        const Job job = make_job(problem.value());
        const std::size_t n = job.instances.size();

        // GREEDY: largest first.
        std::vector<std::uint32_t> order(n);
        for (std::size_t k = 0; k < n; ++k) order[k] = static_cast<std::uint32_t>(k);
        std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
            return std::fabs(job.parts[job.instances[a].part].area()) >
                   std::fabs(job.parts[job.instances[b].part].area());
        });
        std::vector<records::Placement> last;
        // Best of `repeat` (the machine is shared).
        double per = 1e300;
        double t0 = 0.0;
        for (int r = 0; r < repeat; ++r) {
            t0 = cpu_seconds();
            last = greedy_layout(job, order);
            per = std::min(per, cpu_seconds() - t0);
        }
        Outcome o = check(job, last);
        dump_layout(dump, name, "greedy", last);
        std::printf("%-10s %-8s %10.2f %10.2f %5zu/%-3zu %12.2f %12.3g\n", name.c_str(), "greedy",
                    per * 1e3, 1.0 / per, o.placed, n, o.top / scale, o.worst_overlap);

        // Decoder: random chromosomes.
        std::mt19937_64 rng(12345);
        double total = 1e300;
        double top_sum = 0.0;
        double worst = 0.0;
        std::size_t placed_min = n;
        for (int c = 0; c < chromosomes; ++c) {
            std::vector<std::uint32_t> ord = order;
            std::shuffle(ord.begin(), ord.end(), rng);
            std::vector<std::uint64_t> rot(n);
            for (std::size_t k = 0; k < n; ++k) {
                const auto& al = job.allowed[job.instances[k].part];
                rot[k] = al[rng() % al.size()];
            }
            double best = 1e300;
            for (int r = 0; r < repeat; ++r) {
                t0 = cpu_seconds();
                last = decoder_layout(job, ord, rot);
                best = std::min(best, cpu_seconds() - t0);
            }
            total = c == 0 ? best : total + best;
            o = check(job, last);
            dump_layout(dump, name, "decoder " + std::to_string(c), last);
            top_sum += o.top / scale;
            worst = std::max(worst, o.worst_overlap);
            placed_min = std::min(placed_min, o.placed);
        }
        per = total / chromosomes;
        std::printf("%-10s %-8s %10.2f %10.2f %5zu/%-3zu %12.2f %12.3g\n", name.c_str(), "decoder",
                    per * 1e3, 1.0 / per, placed_min, n, top_sum / chromosomes, worst);
        {
            // The decoder on one placer kept across chromosomes.
            BLFPlacer kept;
            kept.configure(job.parts, job.instances, job.turned, job.sheet, BLFPlacerConfig{},
                           nullptr);
            std::mt19937_64 rng2(12345);
            double sum = 0.0;
            for (int c = 0; c < chromosomes; ++c) {
                std::vector<std::uint32_t> ord = order;
                std::shuffle(ord.begin(), ord.end(), rng2);
                std::vector<std::uint64_t> rot(n);
                for (std::size_t k = 0; k < n; ++k) {
                    const auto& al = job.allowed[job.instances[k].part];
                    rot[k] = al[rng2() % al.size()];
                }
                double best = 1e300;
                for (int r = 0; r < repeat; ++r) {
                    t0 = cpu_seconds();
                    last = reused_layout(kept, ord, rot, job);
                    best = std::min(best, cpu_seconds() - t0);
                }
                dump_layout(dump, name, "kept " + std::to_string(c), last);
                if (dump != nullptr) {
                    BLFPlacer stepped;
                    stepped.configure(job.parts, job.instances, job.turned, job.sheet,
                                      BLFPlacerConfig{}, nullptr);
                    dump_layout(dump, name, "prefix " + std::to_string(c),
                                prefix_layout(stepped, job, ord, rot));
                }
                sum += best;
            }
            const double p2 = sum / chromosomes;
            std::printf("%-10s %-8s %10.2f %10.2f (one placer kept across chromosomes)\n",
                        name.c_str(), "decoder", p2 * 1e3, 1.0 / p2);
        }

        if (!runs) continue;
        // The GREEDY mode end to end, with and without its post passes (best of `repeat`).
        const double area = inst.value().total_item_area();
        const double height = inst.value().nominal_height;
        GreedyRun with, without;
        for (int r = 0; r < repeat; ++r) {
            const GreedyRun a = greedy_run(problem.value(), true, scale);
            const GreedyRun b = greedy_run(problem.value(), false, scale);
            if (r == 0 || a.seconds < with.seconds) with = a;
            if (r == 0 || b.seconds < without.seconds) without = b;
        }
        const double share = with.seconds > 0.0 ? 1.0 - without.seconds / with.seconds : 0.0;
        std::printf(
            "%-10s GREEDY run %.3f s, %.3f s CPU (post passes off %.3f s, %.3f s CPU; their "
            "share of the wall time %.0f %%); density %.2f %% with, %.2f %% without; "
            "placed %zu / %zu\n",
            name.c_str(), with.seconds, with.cpu, without.seconds, without.cpu, 100.0 * share,
            100.0 * area / (height * with.length), 100.0 * area / (height * without.length),
            with.placed, without.placed);
    }
    if (dump != nullptr) std::fclose(dump);
    return 0;
}

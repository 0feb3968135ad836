// How well every mode keeps its time budget and how fast it answers a cancel (plain program).
//
// For each of N random problems (3 to 60 parts of up to 12 part types: rectangles, L shapes,
// stars, rings with a hole, some with a grain, some locked copies) and for each mode, one
// solve with a budget of 1 or 2 s, timed from the call to its answer. Every 10th problem
// carries one dense outline of 20,000 vertices. After that, per mode, a few solves with a long
// budget are cancelled after 0.2 to 1 s and the time from cancel() to the answer is taken.
//
// Reports per mode: worst and mean answer-time / budget, answers later than budget + 0.5 s,
// errors other than a refusal, the worst cancel latency, the process CPU seconds used, the mean
// share of the demanded copies placed, and the smallest share placed on a problem with the
// dense outline (a mode that spends its budget on the dense part leaves the easy ones out).
//
//   bench_budgets [problems=200] [first_problem=0] [modes=all|comma list] [cancels=5]
//   (BENCH_NICE=1: solves at the program's lower solver priority; BENCH_CANCELS=1: every
//   cancel latency on stderr; BENCH_LOG=1: the engine's verbose log,
//   each line stamped with the seconds since the solve began and since the cancel)
// A cancelled solve that had answered before the cancel came is left out of the cancel figure.
//
// Modes: 0..10 as OptimizationMode, 11 / 12 / 13 the pipeline with the bottom-left, NFP-guided
// and hybrid placement strategies. A solve that gives no answer within 60 s past its budget
// counts as a hang; the program then cancels it and reports it.
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/thread_priority.hpp"
#include "prepare/preprocessing.hpp"
#include "tarsk/nestengine/engine_config.hpp"
#include "tarsk/nestengine/log.hpp"
#include "tarsk/nestengine/nesting_manager.hpp"
#include "tarsk/records/records.hpp"

namespace {

using namespace tarsk;
using namespace tarsk::nestengine;
using Clock = std::chrono::steady_clock;

double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           1e-6 * static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

Polygon rect(double w, double h) { return Polygon({{0, 0}, {w, 0}, {w, h}, {0, h}}); }

Polygon ell(double w, double h) {
    return Polygon({{0, 0}, {w, 0}, {w, h * 0.4}, {w * 0.4, h * 0.4}, {w * 0.4, h}, {0, h}});
}

Polygon star(std::mt19937& rng, int n, double r) {
    std::uniform_real_distribution<double> jitter(0.75, 1.0);
    std::vector<Vec2> ring;
    for (int i = 0; i < n; ++i) {
        const double a = 2.0 * std::numbers::pi * i / n;
        const double rr = (i % 2 == 0 ? r : r * 0.55) * jitter(rng);
        ring.push_back({r + rr * std::cos(a), r + rr * std::sin(a)});
    }
    return Polygon(std::move(ring));
}

Polygon ring_with_hole(double r, int n) {
    std::vector<Vec2> outer, hole;
    for (int i = 0; i < n; ++i) {
        const double a = 2.0 * std::numbers::pi * i / n;
        outer.push_back({r + r * std::cos(a), r + r * std::sin(a)});
        hole.push_back({r + 0.6 * r * std::cos(-a), r + 0.6 * r * std::sin(-a)});
    }
    return Polygon(std::move(outer), {std::move(hole)});
}

// A wavy disc of `n` vertices: a dense outline such as a flattened spline gives.
Polygon dense(int n, double r) {
    std::vector<Vec2> ring;
    ring.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const double a = 2.0 * std::numbers::pi * i / n;
        const double rr = r * (1.0 + 0.04 * std::sin(37.0 * a));
        ring.push_back({r * 1.1 + rr * std::cos(a), r * 1.1 + rr * std::sin(a)});
    }
    return Polygon(std::move(ring));
}

records::NestingProblem make_problem(std::uint32_t seed) {
    std::mt19937 rng(seed * 7919u + 17u);
    std::uniform_int_distribution<int> kinds(1, 12), kind(0, 3), qty(1, 8);
    std::uniform_real_distribution<double> size(20.0, 220.0);
    records::NestingProblem p;
    const int total_cap = 3 + static_cast<int>(rng() % 58);  // 3..60 instances
    int total = 0;
    const int types = kinds(rng);
    if (seed % 10 == 9) {
        records::PartDefinition d;
        d.id = 0;
        d.shape = dense(20000, 120.0);
        d.quantity = 1;
        p.parts.push_back(std::move(d));
        ++total;
    }
    for (int t = 0; t < types && total < total_cap; ++t) {
        records::PartDefinition d;
        d.id = static_cast<std::uint32_t>(p.parts.size());
        const double w = size(rng), h = size(rng);
        switch (kind(rng)) {
            case 0:
                d.shape = rect(w, h);
                break;
            case 1:
                d.shape = ell(w, h);
                break;
            case 2:
                d.shape = star(rng, 8 + 2 * static_cast<int>(rng() % 10), w / 2);
                break;
            default:
                d.shape = ring_with_hole(w, 24);
                break;
        }
        d.shape.normalize_orientation();
        d.quantity = static_cast<std::uint32_t>(std::min(qty(rng), total_cap - total));
        if (rng() % 6 == 0) d.grain_angle = 0.0;
        if (rng() % 8 == 0) d.allow_rotation = false;
        total += static_cast<int>(d.quantity);
        p.parts.push_back(std::move(d));
    }
    records::SheetDefinition s;
    s.id = 0;
    s.boundary = rect(1000.0 + 500.0 * (rng() % 3), 800.0 + 400.0 * (rng() % 2));
    s.quantity = 1 + static_cast<std::int32_t>(rng() % 3);
    p.sheets.push_back(std::move(s));
    p.settings.part_spacing = static_cast<double>(rng() % 3) * 2.0;
    p.settings.edge_spacing = static_cast<double>(rng() % 2) * 5.0;
    if (rng() % 3 == 0)
        p.settings.rotations = {0.0, std::numbers::pi / 2.0};
    else
        p.settings.rotation_steps = 4 * (1 + static_cast<std::int32_t>(rng() % 6));
    // A locked copy of the first small part now and then, in the sheet's top right corner.
    if (rng() % 4 == 0 && p.parts.size() > 1) {
        records::Placement lock;
        lock.part_id = static_cast<std::uint32_t>(p.parts.size() - 1);
        const BBox b = p.parts.back().shape.bbox();
        const BBox sb = p.sheets.front().boundary.bbox();
        lock.position = {sb.max_x - b.max_x - 20.0, sb.max_y - b.max_y - 20.0};
        p.preplaced.push_back(lock);
    }
    return p;
}

EngineConfig config_for(int mode, double budget) {
    EngineConfig c;
    if (mode > 10) {
        c.mode = OptimizationMode::PIPELINE;
        c.placement_mode = static_cast<std::uint32_t>(mode - 11);
    } else {
        c.mode = static_cast<OptimizationMode>(mode);
    }
    c.time_limit = budget;
    return c;
}

const char* mode_label(int mode) {
    static const char* names[] = {"AUTO",   "GREEDY",  "GA",       "SA",      "OTS",
                                  "LAHC",   "TABU",    "ILS",      "MEMETIC", "TOURNAMENT",
                                  "HYBRID", "PIPE-BL", "PIPE-NFP", "PIPE-HYB"};
    return mode >= 0 && mode < 14 ? names[mode] : "?";
}

struct Outcome {
    double seconds = 0.0;
    bool hung = false;
    bool ok = false;
    bool refused = false;  // InvalidInput: the problem check said no
    std::string error;
    std::uint64_t placed = 0;
    double cpu = 0.0;  // process CPU seconds from the call to the answer
    // A solve asked to cancel that had answered before the cancel came (a search that ended
    // on its own): its time says nothing about the cancel.
    bool answered_first = false;
};

// One solve on its own thread; `cancel_after` < 0 lets it run, else cancel() then. `seconds` is
// the time to the answer (from the call, or from the cancel when cancelling).
// With BENCH_LOG=1 every log line carries the seconds since the solve began and, once cancelled,
// since the cancel: where the time between a cancel (or the budget) and the answer goes.
std::atomic<std::int64_t> solve_began_ns{0};
std::atomic<std::int64_t> cancelled_ns{0};

std::int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

void timestamped_log(std::string_view text) {
    const std::int64_t now = now_ns();
    const std::int64_t c = cancelled_ns.load();
    if (c != 0) {
        std::fprintf(stderr, "[%7.3f cancel+%.3f] %.*s", 1e-9 * (now - solve_began_ns.load()),
                     1e-9 * (now - c), static_cast<int>(text.size()), text.data());
    } else {
        std::fprintf(stderr, "[%7.3f] %.*s", 1e-9 * (now - solve_began_ns.load()),
                     static_cast<int>(text.size()), text.data());
    }
}

bool bench_log() { return std::getenv("BENCH_LOG") != nullptr; }

Outcome timed_solve(const records::NestingProblem& problem, const EngineConfig& config,
                    double cancel_after) {
    ManagerOptions options;
    options.verbose = bench_log();
    auto manager = std::make_shared<NestingManager>(options);
    cancelled_ns.store(0);
    solve_began_ns.store(now_ns());
    const double cpu0 = cpu_seconds();
    auto promise = std::make_shared<std::promise<tarsk::Result<records::NestingSolution>>>();
    std::future<tarsk::Result<records::NestingSolution>> answer = promise->get_future();
    const Clock::time_point start = Clock::now();
    // BENCH_NICE=1 solves at the program's solver priority (a lower one than the GUI's), as
    // the program does: under load the solve then gets less of the processor than it asks for.
    const bool lowered = std::getenv("BENCH_NICE") != nullptr;
    std::thread worker([manager, promise, problem, config, lowered] {
        if (lowered) platform::lower_current_thread_priority();
        promise->set_value(manager->solve(problem, config));
    });
    Outcome out;
    Clock::time_point from = start;
    if (cancel_after >= 0.0) {
        if (answer.wait_for(std::chrono::duration<double>(cancel_after)) ==
            std::future_status::timeout) {
            from = Clock::now();
            cancelled_ns.store(now_ns());
            manager->cancel();
        } else {
            out.answered_first = true;
        }
    }
    const double cap = std::max(config.time_limit, 1.0) + 60.0;
    if (answer.wait_for(std::chrono::duration<double>(cap)) == std::future_status::timeout) {
        out.hung = true;
        manager->cancel();
        if (answer.wait_for(std::chrono::seconds(30)) == std::future_status::timeout) {
            std::fprintf(stderr, "solve never answered, even cancelled\n");
            worker.detach();
            std::_Exit(3);
        }
    }
    out.seconds = std::chrono::duration<double>(Clock::now() - from).count();
    worker.join();
    out.cpu = cpu_seconds() - cpu0;
    const auto r = answer.get();
    out.ok = r.is_ok();
    if (r.is_ok()) {
        out.placed = r.value().placed_count();
    } else {
        out.refused = r.error_code() == tarsk::ErrorCode::InvalidInput;
        out.error = r.error_message();
    }
    return out;
}

struct ModeStats {
    int runs = 0;
    double worst_ratio = 0.0;
    double sum_ratio = 0.0;
    int late = 0;  // answers later than budget + 0.5 s
    int hangs = 0;
    int errors = 0;
    int refused = 0;
    double worst_cancel = 0.0;
    double cpu = 0.0;
    double placed_sum = 0.0;    // share of the demanded copies placed, summed over answers
    double dense_placed = 1.0;  // smallest share placed on a problem with the dense outline
    std::string dense_case;
    std::string worst_case;
};

}  // namespace

int main(int argc, char** argv) {
    const int problems = argc > 1 ? std::atoi(argv[1]) : 200;
    const int first = argc > 2 ? std::atoi(argv[2]) : 0;
    std::vector<int> modes;
    if (argc > 3 && std::string(argv[3]) == "dump") {
        // The outlines of the problems as the solve sees them after preprocessing.
        for (int i = first; i < first + problems; ++i) {
            const records::NestingProblem p = make_problem(static_cast<std::uint32_t>(i));
            const records::NestingProblem w = preprocessed_copy(p, ManagerOptions{});
            std::printf("problem %d: spacing %.1f edge %.1f steps %d angles %zu\n", i,
                        p.settings.part_spacing, p.settings.edge_spacing, p.settings.rotation_steps,
                        p.settings.rotations.size());
            for (std::size_t k = 0; k < p.parts.size(); ++k) {
                std::printf("  part %zu x%u: %zu+%zu vertices -> %zu+%zu, box %.0f x %.0f\n", k,
                            p.parts[k].quantity, p.parts[k].shape.outer.size(),
                            p.parts[k].shape.holes.size(), w.parts[k].shape.outer.size(),
                            w.parts[k].shape.holes.size(), p.parts[k].shape.bbox().width(),
                            p.parts[k].shape.bbox().height());
            }
        }
        return 0;
    }
    if (argc > 3 && std::string(argv[3]) != "all") {
        std::stringstream ss(argv[3]);
        std::string item;
        while (std::getline(ss, item, ',')) modes.push_back(std::atoi(item.c_str()));
    } else {
        for (int m = 0; m < 14; ++m) modes.push_back(m);
    }
    const int cancels = argc > 4 ? std::atoi(argv[4]) : 5;
    // BENCH_CANCELS=1 reports every cancel's latency, not only the late ones.
    const bool every_cancel = std::getenv("BENCH_CANCELS") != nullptr;
    // BENCH_LOG=1 keeps the engine's log on stderr (to see where a slow solve spends its time).
    if (bench_log()) {
        tarsk::nestengine::set_log_sink(timestamped_log);
    } else {
        tarsk::nestengine::set_log_sink([](std::string_view) {});
    }

    std::vector<ModeStats> stats(14);
    for (int i = first; i < first + problems; ++i) {
        const records::NestingProblem problem = make_problem(static_cast<std::uint32_t>(i));
        const double budget = 1.0 + static_cast<double>(i % 2);
        for (int mode : modes) {
            if (bench_log()) {
                std::fprintf(stderr, "==== %s problem %d, budget %.0f s\n", mode_label(mode), i,
                             budget);
            }
            const Outcome o = timed_solve(problem, config_for(mode, budget), -1.0);
            ModeStats& s = stats[static_cast<std::size_t>(mode)];
            s.cpu += o.cpu;
            ++s.runs;
            const double ratio = o.seconds / budget;
            s.sum_ratio += ratio;
            if (ratio > s.worst_ratio) {
                s.worst_ratio = ratio;
                s.worst_case = "problem " + std::to_string(i);
            }
            double demanded = 0.0;
            for (const auto& d : problem.parts) demanded += d.quantity;
            const double share = demanded > 0.0 ? static_cast<double>(o.placed) / demanded : 1.0;
            s.placed_sum += share;
            if (i % 10 == 9 && o.ok && share < s.dense_placed) {
                s.dense_placed = share;
                s.dense_case = "problem " + std::to_string(i);
            }
            if (o.seconds > budget + 0.5) ++s.late;
            if (o.hung) ++s.hangs;
            if (o.refused) ++s.refused;
            if (!o.ok && !o.refused) {
                ++s.errors;
                std::fprintf(stderr, "%s problem %d: %s\n", mode_label(mode), i, o.error.c_str());
            }
            if (o.seconds > budget + 0.5) {
                std::fprintf(stderr, "%s problem %d: %.2f s for %.0f s (%zu parts), %.2f s CPU\n",
                             mode_label(mode), i, o.seconds, budget, problem.parts.size(), o.cpu);
            }
        }
    }
    for (int mode : modes) {
        ModeStats& s = stats[static_cast<std::size_t>(mode)];
        for (int k = 0; k < cancels; ++k) {
            // Every other cancelled problem is one with the dense outline.
            const int number = k % 2 == 0 ? 9 + 10 * k : k;
            const records::NestingProblem problem =
                make_problem(static_cast<std::uint32_t>(number));
            const double after = 0.2 + 0.2 * (k % 5);
            if (bench_log()) {
                std::fprintf(stderr, "==== %s problem %d, cancel after %.1f s\n", mode_label(mode),
                             number, after);
            }
            const Outcome o = timed_solve(problem, config_for(mode, 30.0), after);
            if (o.answered_first) {
                if (every_cancel) {
                    std::fprintf(stderr, "%s problem %d answered in %.2f s, before the cancel\n",
                                 mode_label(mode), number, o.seconds);
                }
                continue;
            }
            s.worst_cancel = std::max(s.worst_cancel, o.seconds);
            if (o.seconds > 0.5 || every_cancel) {
                std::fprintf(stderr,
                             "%s problem %d cancelled after %.1f s: answer %.2f s later (%.2f s "
                             "CPU in the solve)\n",
                             mode_label(mode), number, after, o.seconds, o.cpu);
            }
        }
    }
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) < 0) load[0] = -1;
    std::printf("load average %.1f %.1f %.1f, %u hardware threads\n", load[0], load[1], load[2],
                std::thread::hardware_concurrency());
    std::printf("%-11s %5s %7s %7s %5s %5s %6s %7s %9s %8s %7s %7s  %s\n", "mode", "runs", "worst",
                "mean", "late", "hangs", "errors", "refused", "cancel_s", "cpu_s", "placed",
                "dense", "worst at");
    for (int mode : modes) {
        const ModeStats& s = stats[static_cast<std::size_t>(mode)];
        std::printf("%-11s %5d %7.2f %7.2f %5d %5d %6d %7d %9.3f %8.1f %7.2f %7.2f  %s; %s\n",
                    mode_label(mode), s.runs, s.worst_ratio, s.runs ? s.sum_ratio / s.runs : 0.0,
                    s.late, s.hangs, s.errors, s.refused, s.worst_cancel, s.cpu,
                    s.runs ? s.placed_sum / s.runs : 0.0, s.dense_placed, s.worst_case.c_str(),
                    s.dense_case.c_str());
    }
    return 0;
}

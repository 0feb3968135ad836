// Placement strategies on their hot paths:
//  - Sheet::can_place on a 3000 x 1500 sheet holding 100 or 500 non-convex parts, with the
//    automatic broad phase (grid from 100, box tree from 500) against the linear scan;
//  - each strategy filling a sheet with the 99 ESICUP shirts pieces (scaled to mm), reported
//    as find_placement calls and returned candidates per second.
// The shirts file is read from VOSKEL_BENCHDATA or the environment variable of that name.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "platform/user_dirs.hpp"
#include "tarsk/nfp/nfp_cache.hpp"
#include "tarsk/placement/bottom_left_strategy.hpp"
#include "tarsk/placement/nfp_guided_strategy.hpp"
#include "tarsk/placement/sheet.hpp"

namespace {

using namespace tarsk;
using namespace tarsk::placement;

Polygon star(std::mt19937& rng, int n, double r_min, double r_max) {
    std::uniform_real_distribution<double> radius(r_min, r_max);
    std::vector<Vec2> ring;
    for (int i = 0; i < n; ++i) {
        const double a = 2.0 * std::numbers::pi * i / n;
        const double r = (i % 2 == 0) ? radius(rng) : radius(rng) * 0.6;
        ring.push_back({r * std::cos(a), r * std::sin(a)});
    }
    return Polygon(std::move(ring));
}

// A sheet with `n` non-convex parts of 20 to 40 vertices on a jittered grid, none overlapping.
struct Crowd {
    std::vector<Polygon> polys;
    std::vector<Polygon> probes;
    std::vector<Vec2> at;
    std::vector<double> angle;
    Sheet sheet{Polygon({{0, 0}, {3000, 0}, {3000, 1500}, {0, 1500}})};

    // `band` is the share of the sheet's width the parts take (from the left); the probes
    // then go anywhere (band 1) or into the free strip on the right.
    explicit Crowd(std::size_t n, double band = 1.0) {
        std::mt19937 rng(11);
        const std::size_t cols = static_cast<std::size_t>(std::ceil(std::sqrt(n * 2.0)));
        const std::size_t rows = (n + cols - 1) / cols;
        const double cw = 3000.0 * band / cols, ch = 1500.0 / rows;
        const double r = 0.45 * std::min(cw, ch);
        std::uniform_real_distribution<double> jitter(-0.03 * r, 0.03 * r), turn(0, 6.28);
        for (std::size_t i = 0; i < n; ++i) {
            polys.push_back(star(rng, 20 + static_cast<int>(i % 3) * 10, 0.6 * r, r));
            const double x = (i % cols + 0.5) * cw + jitter(rng);
            const double y = (i / cols + 0.5) * ch + jitter(rng);
            sheet.add_placement({static_cast<std::uint32_t>(i), x, y, turn(rng)});
        }
        const double free_from = band < 1.0 ? 3000.0 * band + 60 : 60;
        std::uniform_real_distribution<double> px(free_from, 2940), py(60, 1440);
        for (int k = 0; k < 256; ++k) {
            probes.push_back(star(rng, 24, 0.3 * r, 0.6 * r));
            at.push_back({px(rng), py(rng)});
            angle.push_back(turn(rng));
        }
    }
};

void BM_CanPlace(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    Crowd crowd(n);
    crowd.sheet.set_broad_phase(state.range(1) != 0 ? BroadPhase::Auto : BroadPhase::Linear);
    std::size_t k = 0, free = 0;
    for (auto _ : state) {
        const bool ok =
            crowd.sheet.can_place(crowd.probes[k], crowd.at[k], crowd.angle[k], crowd.polys);
        free += ok ? 1 : 0;
        benchmark::DoNotOptimize(ok);
        k = (k + 1) % crowd.probes.size();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    state.counters["free_share"] =
        static_cast<double>(free) /
        static_cast<double>(std::max<std::int64_t>(1, state.iterations()));
    state.SetLabel(state.range(1) != 0 ? (n >= 500 ? "box tree" : "grid") : "linear scan");
}
BENCHMARK(BM_CanPlace)->Args({100, 0})->Args({100, 1})->Args({500, 0})->Args({500, 1});

// Probes in the free strip beside the parts: the broad phase alone decides, no exact test.
void BM_CanPlaceClearStrip(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    Crowd crowd(n, 0.6);
    crowd.sheet.set_broad_phase(state.range(1) != 0 ? BroadPhase::Auto : BroadPhase::Linear);
    std::size_t k = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            crowd.sheet.can_place(crowd.probes[k], crowd.at[k], crowd.angle[k], crowd.polys));
        k = (k + 1) % crowd.probes.size();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    state.SetLabel(state.range(1) != 0 ? (n >= 500 ? "box tree" : "grid") : "linear scan");
}
BENCHMARK(BM_CanPlaceClearStrip)->Args({100, 0})->Args({100, 1})->Args({500, 0})->Args({500, 1});

struct Shirts {
    std::vector<Polygon> pieces;  // one per instance, in mm
    std::vector<double> rotations{0.0, std::numbers::pi};
    double strip = 400.0;
    bool ok = false;

    Shirts() {
        const std::string root = platform::env_value("VOSKEL_BENCHDATA").value_or(VOSKEL_BENCHDATA);
        std::ifstream in(root + "/esicup/shirts.json");
        if (!in) return;
        const nlohmann::json j = nlohmann::json::parse(in, nullptr, false);
        if (j.is_discarded()) return;
        const double scale = 10.0;
        strip = j.value("strip_height", 40.0) * scale;
        for (const auto& item : j["items"]) {
            std::vector<Vec2> ring;
            for (const auto& p : item["shape"]["data"]) {
                ring.push_back({p[0].get<double>() * scale, p[1].get<double>() * scale});
            }
            if (ring.size() > 1 && ring.front() == ring.back()) ring.pop_back();
            Polygon poly(std::move(ring));
            poly.ensure_ccw();
            const int demand = item.value("demand", 1);
            for (int d = 0; d < demand; ++d) pieces.push_back(poly);
        }
        std::stable_sort(pieces.begin(), pieces.end(),
                         [](const Polygon& a, const Polygon& b) { return a.area() > b.area(); });
        ok = !pieces.empty();
    }
};

const Shirts& shirts() {
    static const Shirts s;
    return s;
}

template <class Make>
void fill_shirts(benchmark::State& state, Make make) {
    const Shirts& data = shirts();
    if (!data.ok) {
        state.SkipWithError("shirts.json not found");
        return;
    }
    std::int64_t calls = 0, candidates = 0, placed = 0;
    for (auto _ : state) {
        auto strategy = make();
        // The strip lies along x, its fixed width along y; long enough for every piece.
        Sheet sheet(Polygon({{0, 0}, {2000, 0}, {2000, data.strip}, {0, data.strip}}));
        for (std::uint32_t i = 0; i < data.pieces.size(); ++i) {
            const auto c =
                strategy->find_placement(data.pieces[i], sheet, data.pieces, data.rotations);
            ++calls;
            candidates += static_cast<std::int64_t>(c.size());
            if (c.empty()) continue;
            sheet.add_placement({i, c[0].x, c[0].y, c[0].rotation});
            ++placed;
        }
    }
    const double it = static_cast<double>(std::max<std::int64_t>(1, state.iterations()));
    state.counters["calls_per_s"] =
        benchmark::Counter(static_cast<double>(calls), benchmark::Counter::kIsRate);
    state.counters["candidates_per_s"] =
        benchmark::Counter(static_cast<double>(candidates), benchmark::Counter::kIsRate);
    state.counters["placed"] = static_cast<double>(placed) / it;
}

void BM_ShirtsBottomLeft(benchmark::State& state) {
    fill_shirts(state, [] { return std::make_unique<BottomLeftStrategy>(BottomLeftConfig{}); });
}
void BM_ShirtsNFPGuided(benchmark::State& state) {
    fill_shirts(state, [] {
        // A cache per layout, as a fresh solve would have.
        static std::unique_ptr<nfp::NFPCache> cache;
        cache = std::make_unique<nfp::NFPCache>(nfp::NFPCacheConfig{});
        return std::make_unique<NFPGuidedStrategy>(NFPGuidedConfig{}, cache.get());
    });
}
void BM_ShirtsHybrid(benchmark::State& state) {
    fill_shirts(state, [] {
        static std::unique_ptr<nfp::NFPCache> cache;
        cache = std::make_unique<nfp::NFPCache>(nfp::NFPCacheConfig{});
        auto h = std::make_unique<HybridStrategy>();
        h->add_strategy(std::make_unique<NFPGuidedStrategy>(NFPGuidedConfig{}, cache.get()));
        h->add_strategy(std::make_unique<BottomLeftStrategy>(BottomLeftConfig{}));
        return h;
    });
}
BENCHMARK(BM_ShirtsBottomLeft)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ShirtsNFPGuided)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ShirtsHybrid)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();

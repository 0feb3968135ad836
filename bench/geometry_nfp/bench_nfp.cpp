// No-fit polygons of two realistic non-convex parts: computed cold (fresh shapes, nothing
// cached), with the convex pieces already cached, per exact strategy, and as NFP cache hits.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "tarsk/nfp/decomposition_nfp.hpp"
#include "tarsk/nfp/nfp.hpp"
#include "tarsk/nfp/nfp_cache.hpp"

using namespace tarsk;
using namespace tarsk::nfp;

namespace {

// A mounting bracket: 120 x 80 plate with a 40 x 30 notch, two slots cut into the top edge and
// rounded outer corners (quarter arcs of 8 segments). 40 vertices.
Polygon bracket(double s) {
    std::vector<Vec2> r;
    auto arc = [&](Vec2 c, double rad, double a0) {
        for (int i = 0; i <= 8; ++i) {
            const double a = a0 + (M_PI / 2) * i / 8;
            r.push_back({c.x + rad * std::cos(a), c.y + rad * std::sin(a)});
        }
    };
    arc({110, 10}, 10, -M_PI / 2);  // lower right
    r.push_back({120, 50});
    r.push_back({80, 50});
    r.push_back({80, 80});
    r.push_back({70, 80});
    r.push_back({70, 65});
    r.push_back({60, 65});
    r.push_back({60, 80});
    r.push_back({35, 80});
    r.push_back({35, 60});
    r.push_back({25, 60});
    r.push_back({25, 80});
    arc({10, 70}, 10, M_PI / 2);  // upper left
    arc({10, 10}, 10, M_PI);      // lower left
    for (Vec2& v : r) v = v * s;
    return Polygon(std::move(r));
}

// A comb-like clamp jaw: base 90 x 20 with five teeth of varying height. 52 vertices.
Polygon jaw(double s) {
    std::vector<Vec2> r{{0, 0}, {90, 0}, {90, 20}};
    double x = 90;
    for (int t = 0; t < 5; ++t) {
        const double h = 35 + 6 * ((t * 3) % 5);
        r.push_back({x - 4, 20});
        r.push_back({x - 5, h - 3});
        r.push_back({x - 6, h});
        r.push_back({x - 10, h});
        r.push_back({x - 11, h - 3});
        r.push_back({x - 12, 20});
        x -= 17;
    }
    for (double y = 20; y > 0; y -= 1.0) r.push_back({0.5 * std::sin(y), y});
    for (Vec2& v : r) v = v * s;
    return Polygon(std::move(r));
}

}  // namespace

// Every iteration uses a slightly rescaled pair, so neither the piece cache nor anything else
// helps: decomposition, pairwise NFPs, unions, validation and the second strategy.
static void BM_NfpCold(benchmark::State& state) {
    int i = 0;
    for (auto _ : state) {
        const double s = 1.0 + 1e-4 * (++i % 5000);
        auto r = compute_nfp(bracket(s), jaw(s));
        benchmark::DoNotOptimize(r);
    }
    state.counters["vertices"] = static_cast<double>(bracket(1).outer.size() + jaw(1).outer.size());
}
BENCHMARK(BM_NfpCold)->Unit(benchmark::kMillisecond);

// The same pair again: convex pieces come from the process-wide piece cache.
static void BM_NfpPiecesCached(benchmark::State& state) {
    const Polygon f = bracket(1), m = jaw(1);
    for (auto _ : state) benchmark::DoNotOptimize(compute_nfp(f, m));
}
BENCHMARK(BM_NfpPiecesCached)->Unit(benchmark::kMillisecond);

static void BM_NfpStrategy(benchmark::State& state) {
    const Polygon f = bracket(1), m = jaw(1);
    const auto s = static_cast<NFPStrategy>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(compute_nfp_with_strategy(f, m, s));
}
BENCHMARK(BM_NfpStrategy)
    ->Arg(static_cast<int>(NFPStrategy::MinkowskiDiff))
    ->Arg(static_cast<int>(NFPStrategy::Decomposition))
    ->Arg(static_cast<int>(NFPStrategy::Raster))
    ->Unit(benchmark::kMillisecond);

// A hit in the NFP cache: key from the shape hashes, one look-up, one shared pointer.
static void BM_NfpCacheHit(benchmark::State& state) {
    const Polygon f = bracket(1), m = jaw(1);
    NFPCache cache(NFPCacheConfig{});
    // Callers hash their shapes once per key, not once per look-up.
    const NFPKey key = make_nfp_key(f, 0, m, 0, 24);
    cache.put_nfp(key, compute_nfp(f, m).value());
    for (auto _ : state) {
        auto hit = cache.get_nfp(key);
        benchmark::DoNotOptimize(hit);
    }
}
BENCHMARK(BM_NfpCacheHit)->Unit(benchmark::kMicrosecond);

// The same through get_or_compute, which hands out a copy of the record.
static void BM_NfpCacheGetOrCompute(benchmark::State& state) {
    const Polygon f = bracket(1), m = jaw(1);
    NFPCache cache(NFPCacheConfig{});
    const NFPKey key = make_nfp_key(f, 0, m, 0, 24);
    for (auto _ : state) {
        auto r = cache.get_or_compute_nfp(key, [&] { return compute_nfp(f, m).value(); });
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_NfpCacheGetOrCompute)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();

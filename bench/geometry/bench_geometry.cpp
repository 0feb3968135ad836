// Hot paths of the polygon adapter on a realistic part: a 60-vertex outline with two holes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "tarsk/polybool.hpp"

namespace {

using tarsk::Polygon;
using tarsk::Vec2;
namespace pb = tarsk::polybool;

// A wavy flange of about 200 x 120 mm with two bolt holes (24-gons, clockwise).
Polygon make_part() {
    std::vector<Vec2> outer;
    for (int i = 0; i < 60; ++i) {
        const double a = 2.0 * M_PI * i / 60;
        const double r = 1.0 + 0.08 * std::cos(5 * a);
        outer.push_back({100 + 100 * r * std::cos(a), 60 + 60 * r * std::sin(a)});
    }
    auto hole = [](Vec2 c, double r) {
        std::vector<Vec2> h;
        for (int i = 0; i < 24; ++i) {
            const double a = -2.0 * M_PI * i / 24;
            h.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
        }
        return h;
    };
    return Polygon(outer, {hole({55, 60}, 15), hole({145, 60}, 15)});
}

// Overlap with a copy shifted by (dx, 0): the placers test many such candidate positions.
void BM_OverlapsIntersecting(benchmark::State& state) {
    const Polygon part = make_part();
    const pb::Paths64 a = pb::to_clipper_paths(part);
    const pb::Paths64 b = pb::to_clipper_paths(part.translated({150, 20}));
    for (auto _ : state) benchmark::DoNotOptimize(pb::overlaps(a, b, 0.1));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OverlapsIntersecting);

// Boxes overlap but the outlines stay apart (close neighbours in a dense layout).
void BM_OverlapsNearMiss(benchmark::State& state) {
    const Polygon part = make_part();
    const pb::Paths64 a = pb::to_clipper_paths(part);
    const pb::Paths64 b = pb::to_clipper_paths(part.translated({190, 105}));
    for (auto _ : state) benchmark::DoNotOptimize(pb::overlaps(a, b, 0.1));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OverlapsNearMiss);

// Boxes apart: the common case far from the current placement.
void BM_OverlapsFarApart(benchmark::State& state) {
    const Polygon part = make_part();
    const pb::Paths64 a = pb::to_clipper_paths(part);
    const pb::Paths64 b = pb::to_clipper_paths(part.translated({500, 0}));
    for (auto _ : state) benchmark::DoNotOptimize(pb::overlaps(a, b, 0.1));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OverlapsFarApart);

void BM_Unite(benchmark::State& state) {
    const Polygon part = make_part();
    const Polygon other = part.translated({150, 20});
    for (auto _ : state) benchmark::DoNotOptimize(pb::unite(part, other));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Unite);

void BM_OffsetRound(benchmark::State& state) {
    const Polygon part = make_part();
    for (auto _ : state) benchmark::DoNotOptimize(pb::offset(part, 2.5, pb::JoinType::Round, 2.0));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OffsetRound);

}  // namespace

BENCHMARK_MAIN();

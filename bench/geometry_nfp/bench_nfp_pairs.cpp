// bench_nfp_pairs [data dir] [seconds]: no-fit polygons per second over every ordered pair of
// the pieces of the ESICUP shirts and swim instances, each piece at 0 and 180 degrees, one core.
//   cold:   every pair computed from scratch; each pass rescales the pieces a little, so
//           neither the NFP cache nor the convex-piece cache of the decomposition helps
//           across passes (within a pass, pieces shared by several pairs are reused, as in a
//           real run);
//   pieces cached: the same shapes every pass, no NFP cache: every pair is computed, the
//           convex pieces come from the decomposition's piece cache;
//   cached: every pair served by the NFP cache through cached_nfp (key, look-up, shift into
//           the caller's frame, copy), the shapes moved to a new place on every pass.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tarsk/nfp/nfp.hpp"
#include "tarsk/nfp/nfp_cache.hpp"

using namespace tarsk;
using namespace tarsk::nfp;

namespace {

bool load(const std::string& path, std::vector<Polygon>& out) {
    std::ifstream in(path);
    if (!in) return false;
    nlohmann::json j;
    try {
        in >> j;
        for (const auto& item : j.at("items")) {
            std::vector<Vec2> ring;
            for (const auto& p : item.at("shape").at("data")) {
                ring.push_back({p.at(0).get<double>(), p.at(1).get<double>()});
            }
            if (ring.size() > 1 && ring.front().x == ring.back().x &&
                ring.front().y == ring.back().y) {
                ring.pop_back();
            }
            Polygon poly(std::move(ring));
            poly.ensure_ccw();
            out.push_back(std::move(poly));
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), e.what());
        return false;
    }
    return !out.empty();
}

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Every piece at 0 and at 180 degrees (about its box centre), scaled by s.
std::vector<Polygon> turned(const std::vector<Polygon>& pieces, double s) {
    std::vector<Polygon> out;
    for (const Polygon& p : pieces) {
        Polygon a = p;
        for (Vec2& v : a.outer) v = v * s;
        out.push_back(a);
        out.push_back(a.rotated_about(a.bbox().center(), M_PI));
    }
    return out;
}

void run(const char* name, const std::vector<Polygon>& pieces, double seconds) {
    const std::vector<Polygon> base = turned(pieces, 1.0);
    const std::size_t n = base.size();
    std::uint64_t failed = 0;

    // Cold.
    std::uint64_t cold = 0;
    int pass = 0;
    double t0 = now();
    while (now() - t0 < seconds) {
        const std::vector<Polygon> shapes = turned(pieces, 1.0 + 1e-4 * (++pass));
        for (std::size_t f = 0; f < n; ++f) {
            for (std::size_t m = 0; m < n; ++m) {
                if (!compute_nfp(shapes[f], shapes[m])) ++failed;
                ++cold;
            }
        }
    }
    const double cold_rate = cold / (now() - t0);

    // Pieces cached: the same shapes again and again, no NFP cache, so every pair is computed
    // but the convex pieces of the decomposition come from its cache.
    std::uint64_t warm = 0;
    t0 = now();
    while (now() - t0 < seconds) {
        for (std::size_t f = 0; f < n; ++f) {
            for (std::size_t m = 0; m < n; ++m) {
                if (!compute_nfp(base[f], base[m])) ++failed;
                ++warm;
            }
        }
    }
    const double warm_rate = warm / (now() - t0);

    // Cached: one pass fills the cache, then hits only.
    NFPCache cache(NFPCacheConfig{100000, 2048, 0.9, 24});
    for (std::size_t f = 0; f < n; ++f) {
        for (std::size_t m = 0; m < n; ++m) (void)cached_nfp(cache, base[f], base[m]);
    }
    std::uint64_t hits = 0;
    pass = 0;
    t0 = now();
    while (now() - t0 < seconds) {
        const Vec2 d{13.5 * (++pass % 7), -4.25 * (pass % 5)};
        std::vector<Polygon> moved;
        for (const Polygon& p : base) moved.push_back(p.translated(d));
        for (std::size_t f = 0; f < n; ++f) {
            for (std::size_t m = 0; m < n; ++m) {
                if (!cached_nfp(cache, moved[f], base[m])) ++failed;
                ++hits;
            }
        }
    }
    const double hit_rate = hits / (now() - t0);
    const NFPCacheStats st = cache.stats();
    std::printf(
        "%-7s %2zu shapes (%zu pieces x 2 turns), %3zu pairs: cold %9.0f NFP/s, "
        "pieces cached %9.0f NFP/s, NFP cache hits %10.0f NFP/s (hit rate %.3f, "
        "%llu failed)\n",
        name, n, pieces.size(), n * n, cold_rate, warm_rate, hit_rate, st.nfp_hit_rate,
        static_cast<unsigned long long>(failed));
}

}  // namespace

int main(int argc, char** argv) {
    const std::string dir = argc > 1 ? argv[1] : "/work/shared/benchdata/esicup";
    const double seconds = argc > 2 ? std::atof(argv[2]) : 3.0;
    for (const char* name : {"shirts", "swim"}) {
        std::vector<Polygon> pieces;
        if (!load(dir + "/" + name + ".json", pieces)) {
            std::fprintf(stderr, "cannot read %s/%s.json\n", dir.c_str(), name);
            return 1;
        }
        run(name, pieces, seconds > 0.0 ? seconds : 3.0);
    }
    return 0;
}

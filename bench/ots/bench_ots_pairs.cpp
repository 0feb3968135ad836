// bench_ots_pairs [data dir]: pair evaluation rates of the overlap-then-separate optimizer on
// the shirts and swim pieces of the ESICUP set, one core.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "tarsk/optimizers/ots/ots_optimizer.hpp"
#include "tarsk/placement/layout.hpp"

using namespace tarsk;
using namespace tarsk::placement;
using namespace tarsk::optimizers;

namespace {

// Loads a packing instance from JSON into outlines, demands, strip height and total demanded area,
// then puts the overlap-then-separate optimizer through one of two measurements. The default path
// prepares an optimizer for each circle cover setting, evaluates a random layout in full, then
// times pair queries and single-instance moves on that one shared state, each move being undone
// before the next. The other path, chosen by the argument run, carries out a whole optimization
// and measures the layout it returns.
struct Instance {
    std::vector<Polygon> parts;
    std::vector<std::uint32_t> quantities;
    double height = 0.0;
    double area = 0.0;
};

// False means only that the file did not open; malformed JSON or a missing key throws instead.
// Parts and area are added to what out already holds, so pass a fresh Instance.
bool load(const std::string& path, Instance& out) {
    std::ifstream in(path);
    if (!in) return false;
    nlohmann::json j;
    in >> j;
    out.height = j.at("strip_height").get<double>();
    for (const auto& item : j.at("items")) {
        std::vector<Vec2> ring;
        for (const auto& p : item.at("shape").at("data"))
            ring.push_back({p[0].get<double>(), p[1].get<double>()});
        // A ring that repeats its first point at the end loses the copy, so a square given as 5
        // points becomes 4 vertices. The size test keeps front() and back() off an empty ring.
        if (ring.size() > 1 && ring.front().x == ring.back().x && ring.front().y == ring.back().y)
            ring.pop_back();
        Polygon poly(ring);
        // Weighted by demand: a shape of area 100 wanted 3 times adds 300. The abs makes the sum
        // independent of the ring's direction.
        out.area += std::abs(poly.area()) * item.at("demand").get<double>();
        out.parts.push_back(poly);
        out.quantities.push_back(item.at("demand").get<std::uint32_t>());
    }
    return true;
}

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void run(const std::string& name, const Instance& inst) {
    // The length at which the demanded area would fill 85% of the strip: area 850 at height 10
    // gives 100, a sheet of 1000. Random positions on so tight a sheet make many pairs overlap.
    const double len = inst.area / inst.height / 0.85;
    const Polygon sheet({{0, 0}, {len, 0}, {len, inst.height}, {0, inst.height}});
    for (bool circles : {false, true}) {
        OTSConfig c;
        c.spacing = 0.0;
        c.seed = 1;
        c.use_circle_covers = circles;
        OTSOptimizer opt(c);
        opt.prepare(inst.parts, inst.quantities, {0.0, M_PI}, sheet);
        const std::size_t n = opt.instance_count();
        // Seeded anew for each setting, so both start from the same random layout and their rates
        // can be compared.
        std::mt19937 g(3);
        std::uniform_real_distribution<double> ux(0, len), uy(0, inst.height);
        OTSState s;
        s.positions.resize(n);
        s.rotations.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            s.positions[i] = {ux(g), uy(g)};
            // An index into the two angles given to prepare, 0 or pi, not an angle.
            s.rotations[i] = g() % 2;
        }
        opt.evaluate_full(s);
        // Pair measures: every pair of the layout, many times.
        overlap_counters() = {};
        double t0 = now();
        std::uint64_t calls = 0;
        double sink = 0;
        // The clock is read once per sweep of all n(n-1)/2 pairs (4950 for n = 100), which keeps
        // its cost out of the pair rate. The last sweep runs past the second, so rates divide by
        // the measured dt.
        while (now() - t0 < 1.0) {
            for (std::size_t a = 0; a < n; ++a)
                for (std::size_t b = a + 1; b < n; ++b) {
                    bool f = false;
                    sink += opt.pair_amount(a, b, s, f);
                    ++calls;
                }
        }
        const double dt = now() - t0;
        // Copied before the move loop starts, so nothing counted there can enter the pair rates.
        const OverlapCounters oc = overlap_counters();
        // Incremental moves: update one instance and undo it.
        OTSOptimizer::InstanceSnapshot snap;
        std::uniform_real_distribution<double> step(-inst.height * 0.1, inst.height * 0.1);
        t0 = now();
        std::uint64_t moves = 0;
        while (now() - t0 < 1.0) {
            const std::size_t i = g() % n;
            const Vec2 p0 = s.positions[i];
            // The snapshot has to be taken before update_instance changes the optimizer's data.
            // restore_instance is not given s, so the position is put back by hand; with both
            // undone, each move starts from the same layout.
            opt.save_instance(snap, i);
            s.positions[i] = {p0.x + step(g), p0.y + step(g)};
            opt.update_instance(i, s);
            s.positions[i] = p0;
            opt.restore_instance(snap);
            ++moves;
        }
        const double dm = now() - t0;
        if (circles) {
            std::printf("%-8s circle covers: %.2fM pair evaluations/s (all pairs)\n", name.c_str(),
                        calls / dt / 1e6);
        } else {
            std::printf(
                "%-8s %zu instances: %.2fM box rejects/s, %.0fk exact pair evaluations/s, "
                "%.0fk incremental moves/s (+undo)\n",
                name.c_str(), n, oc.box_rejects / dt / 1e6, oc.exact / dt / 1e3, moves / dm / 1e3);
        }
        // Using the sum here keeps the compiler from dropping the pair_amount calls as dead code.
        if (sink < 0) std::printf("?\n");
    }
}

}  // namespace

// One OTS run on an instance scaled to a 2000 mm strip, laid along y on an ample sheet, with
// the density and the largest pairwise overlap of the result.
int run_one(const std::string& path, double seconds) {
    Instance inst;
    if (!load(path, inst)) return 1;
    const double scale = 2000.0 / inst.height;
    // A quarter turn, scaled and shifted by 2000 so that the strip's height runs along x. With
    // height 40 the scale is 50 and (10, 8) becomes (1600, 500). The right side is built in full
    // before the assignment, so v.x is still the old value when read.
    for (Polygon& p : inst.parts)
        for (Vec2& v : p.outer) v = {v.y * scale * -1.0 + 2000.0, v.x * scale};
    for (Polygon& p : inst.parts) p.ensure_ccw();
    // Long enough to stack every piece in a single column: two of height 300 and three of 100 give
    // 900. The allowed rotations, 0 and pi, leave these heights unchanged.
    double len = 0;
    for (std::size_t k = 0; k < inst.parts.size(); ++k)
        len += inst.parts[k].bbox().height() * inst.quantities[k];
    const Polygon sheet({{0, 0}, {2000, 0}, {2000, len}, {0, len}});
    OTSConfig c;
    c.spacing = 0.0;
    c.seed = 1;
    c.time_limit = seconds;
    c.verbose = true;
    const OTSResult r =
        overlap_then_separate_optimize(inst.parts, inst.quantities, {0.0, M_PI}, sheet, c);
    double top = 0, worst = 0;
    std::vector<Polygon> placed;
    for (const auto& pl : r.sheet.placements)
        placed.push_back(pl.placed_polygon(inst.parts[pl.part_id]));
    for (const auto& p : placed) top = std::max(top, p.bbox().max_y);
    for (std::size_t a = 0; a < placed.size(); ++a)
        for (std::size_t b = a + 1; b < placed.size(); ++b)
            worst = std::max(worst, common_area(placed[a], placed[b]));
    // inst.area is still in file units, hence scale twice. Area 1000 at scale 50 is 2.5e6 mm2;
    // with top at 1600 the used strip is 3.2e6, a density of 78.13%. The area is that of the whole
    // demand, so read it beside the placed count.
    std::printf("%s: %zu placed, density %.2f%%, worst overlap %.4g mm2, %.1f s\n", path.c_str(),
                r.sheet.placements.size(), 100.0 * inst.area * scale * scale / (2000.0 * top),
                worst, r.elapsed_ms / 1000.0);
    return 0;
}

int main(int argc, char** argv) {
    // Needs both the file and the seconds after run; with fewer arguments the first one is taken
    // as the data directory.
    if (argc > 3 && std::string(argv[1]) == "run") return run_one(argv[2], std::stod(argv[3]));
    const std::string dir = argc > 1 ? argv[1] : "/work/shared/benchdata/esicup";
    for (const char* name : {"shirts", "swim"}) {
        Instance inst;
        if (!load(dir + "/" + name + ".json", inst)) {
            std::fprintf(stderr, "cannot read %s/%s.json\n", dir.c_str(), name);
            return 1;
        }
        run(name, inst);
    }
    return 0;
}

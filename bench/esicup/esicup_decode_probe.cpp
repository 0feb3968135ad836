// Decoder probe over the ESICUP instances: how good one decode of an order is and how many
// decodes a second each decoder manages, next to the GREEDY run's own layout.
//
//   esicup_decode_probe --data <dir> [--only a,b] [--greedy-budget <s>] [--repeats <n>]
//                       [--dump] [--new-only]
//
// For each instance: the GREEDY run (bottom-left, with its post passes) gives a layout; its
// placing order and rotations become one chromosome, decoded once cold and then `repeats` times
// warm by the optimizers' NFP order decoder (with the chromosome's rotations, and choosing among
// every rotation), by the NFP-guided placer's decoder and by the bottom-left decoder. The
// optimizers' start order (falling area, best-box rotation) is decoded the same way. Density = item
// area / (strip width x used length), the strip along the sheet's +y as in esicup_bench.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "esicup_instance.hpp"
#include "run/run_model.hpp"
#include "tarsk/nestengine/nesting_manager.hpp"
#include "tarsk/optimizers/nfp_decoder.hpp"
#include "tarsk/placement/blf_placer.hpp"
#include "tarsk/placement/nfp_greedy_placer.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tarsk;
using namespace tarsk::nestengine;
using namespace tarsk::records;

// One timed decoder run. density and placed come from the first, cold decode, per_second from the
// warm repeats; density is a fraction and is multiplied by 100 only when printed.
struct Probe {
    double density = 0.0;
    std::uint64_t placed = 0;
    double cold_ms = 0.0;
    double per_second = 0.0;
};

// The top starts at the sheet's lower edge, so an empty list gives 0, and pieces reaching y = 750
// on a sheet starting at y = 0 give 750. Only the highest point counts; gaps below it still count
// as used.
double used_length(const std::vector<Polygon>& outlines, const std::vector<Placement>& list,
                   const BBox& sheet_box) {
    double top = sheet_box.min_y;
    for (const Placement& p : list) {
        if (p.part_id >= outlines.size()) continue;
        top = std::max(top, p.placed_polygon(outlines[p.part_id]).bbox().max_y);
    }
    return top - sheet_box.min_y;
}

// Sums the outline areas of the placed pieces, so unplaced pieces lower the figure only through
// their missing area. With area 1,200,000, width 2000 and used length 1000 the density is 0.6;
// zero length gives 0 instead of a division by zero.
double density_of(const RunModel& m, double width, const std::vector<Placement>& list) {
    double area = 0.0;
    for (const Placement& p : list) {
        if (p.part_id < m.outline_areas.size()) area += m.outline_areas[p.part_id];
    }
    const double len = used_length(m.outlines, list, m.sheet_outline.bbox());
    return len > 0.0 ? area / (width * len) : 0.0;
}

// Turns an angle in radians into an index into `angles`. std::remainder folds the difference into
// [-pi, pi], so 350 and 0 degrees count as 10 degrees apart, not 350. On a tie the lower index
// wins, and an empty list gives 0.
std::uint64_t nearest_angle(const std::vector<double>& angles, double phi) {
    std::uint64_t best = 0;
    double gap = 1e300;
    for (std::uint64_t r = 0; r < angles.size(); ++r) {
        const double d = std::fabs(std::remainder(angles[r] - phi, 2.0 * std::numbers::pi));
        if (d < gap) {
            gap = d;
            best = r;
        }
    }
    return best;
}

// Calls `decode` once for the cold figures and then `repeats` more times for the rate. State held
// by the callable survives between calls, so a decoder living outside it can reuse earlier work in
// the warm runs.
template <class Decode>
Probe run_probe(const RunModel& m, double width, int repeats, Decode&& decode) {
    Probe out;
    auto t0 = std::chrono::steady_clock::now();
    std::vector<Placement> first = decode();
    // The clock is read before the layout is scored, so the cost of density_of stays out of both
    // timings.
    out.cold_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    out.density = density_of(m, width, first);
    out.placed = first.size();
    t0 = std::chrono::steady_clock::now();
    for (int k = 0; k < repeats; ++k) (void)decode();
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // Five repeats in 0.25 s give 20 decodes a second; the cold decode is not counted.
    out.per_second = s > 0.0 ? repeats / s : 0.0;
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    fs::path data;
    std::vector<std::string> only;
    double greedy_budget = 10.0;
    int repeats = 5;
    bool dump = false;      // --dump: the first layout of each decoder, piece by piece
    bool new_only = false;  // --new-only: skip the NFP-guided placer's decoder and the BLF rows
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // These two flags take no value, so they are handled before the next argument is claimed
        // as one.
        if (a == "--dump" || a == "--new-only") {
            (a == "--dump" ? dump : new_only) = true;
            continue;
        }
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        if (v == nullptr) {
            std::fprintf(stderr, "missing value for %s\n", a.c_str());
            return 2;
        }
        ++i;
        if (a == "--data") {
            data = v;
        } else if (a == "--only") {
            std::stringstream ss(v);
            std::string name;
            while (std::getline(ss, name, ',')) {
                if (!name.empty()) only.push_back(name);
            }
        } else if (a == "--greedy-budget") {
            greedy_budget = std::atof(v);
        } else if (a == "--repeats") {
            // atoi gives 0 for text that is not a number, so such input, like zero or a negative
            // count, becomes one repeat.
            repeats = std::max(1, std::atoi(v));
        } else {
            std::fprintf(stderr, "unknown option %s\n", a.c_str());
            return 2;
        }
    }
    if (data.empty()) {
        std::fprintf(stderr,
                     "usage: esicup_decode_probe --data <dir> [--only a,b] [--greedy-budget s] "
                     "[--repeats n]\n");
        return 2;
    }
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(data)) {
        if (e.path().extension() == ".json") files.push_back(e.path());
    }
    // Directory iteration has no specified order; sorting keeps the rows in the same order from
    // run to run.
    std::sort(files.begin(), files.end());
    // (G) columns decode GREEDY's order and angles, (A) columns the falling-area order. The nfp
    // columns belong to the NFP-guided placer's decoder; the order decoder prints a line of its
    // own.
    std::printf("%-9s %7s | %7s %7s %8s %8s | %7s %7s %8s | %7s %7s\n", "instance", "GREEDY",
                "nfp(G)", "cold_ms", "nfp/s", "placed", "blf(G)", "blf/s", "placed", "nfp(A)",
                "blf(A)");
    for (const fs::path& file : files) {
        const std::string stem = file.stem().string();
        if (!only.empty() && std::find(only.begin(), only.end(), stem) == only.end()) continue;
        auto inst = esicup::read_instance(file);
        if (!inst.is_ok()) continue;
        const esicup::Instance& instance = inst.value();
        // Scales the strip to 2000 units across, while density is taken over the nominal height.
        // For a strip_height of 40.004 with nominal 40 the scale is about 49.995 and the width
        // about 1999.8.
        const double scale = 2000.0 / instance.strip_height;
        const double width = instance.nominal_height * scale;
        auto problem = esicup::to_problem(instance, scale);
        if (!problem.is_ok()) continue;
        // `model` has to stay alive for the whole loop body: `m` and the pointers given to the
        // decoders below refer to its data.
        const std::shared_ptr<const RunModel> model = build_run_model(problem.value());
        const RunModel& m = *model;

        ManagerOptions options;
        // Only the first sheet's placements are read below, so the run is set to one sheet, and
        // with the cache off the solver is not answered from an earlier solution.
        options.solution_cache_enabled = false;
        options.multi_sheet_enabled = false;
        EngineConfig config;
        config.mode = OptimizationMode::GREEDY;
        config.time_limit = greedy_budget;
        NestingManager manager(options);
        auto solved = manager.solve(problem.value(), config);
        if (!solved.is_ok() || solved.value().sheets.empty()) continue;
        const std::vector<Placement>& greedy = solved.value().sheets.front().placements;
        const double greedy_density = density_of(m, width, greedy);

        // GREEDY's layout as a chromosome: its placing order and chosen angles.
        std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> index_of;
        // Placements name a piece by part and copy number, while the decoders take positions in
        // m.instances; this map translates between them.
        for (std::uint32_t k = 0; k < m.instances.size(); ++k) {
            index_of[{m.instances[k].part, m.instances[k].instance}] = k;
        }
        std::vector<std::uint32_t> order;
        std::vector<std::uint64_t> rotations(m.instances.size(), 0);
        std::vector<bool> seen(m.instances.size(), false);
        for (const Placement& p : greedy) {
            auto it = index_of.find({p.part_id, p.instance});
            // `seen` keeps a piece from entering the order twice and marks which pieces still have
            // to be appended.
            if (it == index_of.end() || seen[it->second]) continue;
            seen[it->second] = true;
            order.push_back(it->second);
            rotations[it->second] = nearest_angle(m.angles(), p.rotation);
        }
        // Pieces GREEDY left out go to the end with rotation index 0, so the order names every
        // instance once. With five instances and GREEDY placing 3, 0, 4, the order becomes 3, 0,
        // 4, 1, 2.
        for (std::uint32_t k = 0; k < m.instances.size(); ++k) {
            if (!seen[k]) order.push_back(k);
        }
        // The optimizers' start: falling area, best-box rotation per part.
        std::vector<std::uint32_t> area_order(m.instances.size());
        for (std::uint32_t k = 0; k < area_order.size(); ++k) area_order[k] = k;
        // Being stable, the sort leaves pieces of equal area, such as copies of one part, in
        // instance order, so the start order is repeatable.
        std::stable_sort(
            area_order.begin(), area_order.end(), [&](std::uint32_t a, std::uint32_t b) {
                return m.outline_areas[m.instances[a].part] > m.outline_areas[m.instances[b].part];
            });
        std::vector<std::uint64_t> area_rotations(m.instances.size());
        for (std::size_t k = 0; k < area_rotations.size(); ++k) {
            // The start rotation is stored per part, so all copies of a part receive the same
            // index.
            area_rotations[k] = m.optimizer_start[m.instances[k].part];
        }

        const std::vector<double>& angles = m.angles();
        placement::NFPDecodeInputs in;
        in.parts = &m.outlines;
        in.instances = &m.instances;
        in.rotated_shapes = &m.shapes->shapes;
        in.angles = &angles;
        in.sheet = &m.sheet_outline;
        // The same spacing of 2.0 is given to all three decoders, so that their densities can be
        // compared.
        in.spacing = 2.0;
        in.fitness_mode = 0;
        placement::BLFPlacerConfig pc;
        pc.spacing = 2.0;
        auto nfp = [&](const std::vector<std::uint32_t>& o, const std::vector<std::uint64_t>& r) {
            return run_probe(m, width, repeats,
                             [&] { return placement::nfp_decode_order(in, o, r).placements; });
        };
        auto blf = [&](const std::vector<std::uint32_t>& o, const std::vector<std::uint64_t>& r) {
            return run_probe(m, width, repeats, [&] {
                // A new placer is built and configured inside the timed call, so blf/s includes
                // the setup and nothing carries over in the placer from one decode to the next.
                placement::BLFPlacer placer;
                placer.configure(m.outlines, m.instances, m.shapes->shapes, m.sheet_outline.bbox(),
                                 pc, nullptr);
                placer.set_convexity(&m.shapes->convexity);
                return placer.place_order(o, r, angles).placements;
            });
        };
        optimizers::NfpDecoderSetup ds;
        ds.parts = &m.outlines;
        ds.instances = &m.instances;
        ds.rotated_shapes = &m.shapes->shapes;
        ds.angles = &angles;
        ds.sheet = &m.sheet_outline;
        ds.spacing = 2.0;
        // A null pointer stands for a model that has no allowed_rotations.
        ds.allowed = m.allowed_rotations ? &*m.allowed_rotations : nullptr;
        // The decoder is built before run_probe starts its clock, so construction is not timed,
        // and one object serves the cold and the warm decodes. The flag must be written to `ds`
        // before the decoder is made from it.
        auto dec = [&](bool all, const std::vector<std::uint32_t>& o,
                       const std::vector<std::uint64_t>& r) {
            ds.all_rotations = all;
            optimizers::NfpDecoder decoder(ds);
            return run_probe(m, width, repeats, [&] { return decoder.decode(o, r).placements; });
        };
        // Prints the order decoder and the bottom-left decoder side by side, both on GREEDY's
        // order and angles and outside any timing.
        if (dump) {
            ds.all_rotations = false;
            optimizers::NfpDecoder decoder(ds);
            auto a = decoder.decode(order, rotations).placements;
            placement::BLFPlacer placer;
            placer.configure(m.outlines, m.instances, m.shapes->shapes, m.sheet_outline.bbox(), pc,
                             nullptr);
            placer.set_convexity(&m.shapes->convexity);
            auto b = placer.place_order(order, rotations, angles).placements;
            // Rows pair the k-th entry of each list, which need not be the same piece once one
            // decoder has left a piece out. The shorter list is filled up with "-".
            for (std::size_t k = 0; k < std::max(a.size(), b.size()); ++k) {
                auto box = [&](const std::vector<Placement>& v) {
                    if (k >= v.size()) return std::string("-");
                    const BBox bb = v[k].placed_polygon(m.outlines[v[k].part_id]).bbox();
                    char buf[160];
                    std::snprintf(buf, sizeof buf, "p%u r%.2f [%.1f,%.1f]-[%.1f,%.1f]",
                                  v[k].part_id, v[k].rotation, bb.min_x, bb.min_y, bb.max_x,
                                  bb.max_y);
                    return std::string(buf);
                };
                std::printf("  %2zu nfp %s | blf %s\n", k, box(a).c_str(), box(b).c_str());
            }
            std::printf("  refused %llu\n", (unsigned long long)decoder.refused_candidates());
        }
        // d1 against d2 shows what free choice of rotation brings on the same order; d2 against d3
        // shows what the starting order is worth.
        const Probe d1 = dec(false, order, rotations);
        const Probe d2 = dec(true, order, rotations);
        const Probe d3 = dec(true, area_order, area_rotations);
        std::printf(
            "%-9s order decoder: own rotations %6.2f%% %7.0fms %6.1f/s %llu | every rotation "
            "%6.2f%% %7.0fms %6.1f/s %llu | start order, every rotation %6.2f%%\n",
            stem.c_str(), d1.density * 100, d1.cold_ms, d1.per_second,
            (unsigned long long)d1.placed, d2.density * 100, d2.cold_ms, d2.per_second,
            (unsigned long long)d2.placed, d3.density * 100);
        if (new_only) continue;
        const Probe ng = nfp(order, rotations);
        const Probe bg = blf(order, rotations);
        const Probe na = nfp(area_order, area_rotations);
        const Probe ba = blf(area_order, area_rotations);
        std::printf(
            "%-9s %6.2f%% | %6.2f%% %7.0f %8.1f %4llu/%-3zu | %6.2f%% %7.1f %4llu/%-3zu | "
            "%6.2f%% %6.2f%%\n",
            stem.c_str(), greedy_density * 100.0, ng.density * 100.0, ng.cold_ms, ng.per_second,
            static_cast<unsigned long long>(ng.placed), m.instances.size(), bg.density * 100.0,
            bg.per_second, static_cast<unsigned long long>(bg.placed), m.instances.size(),
            na.density * 100.0, ba.density * 100.0);
        // Output to a pipe or file is normally held in a buffer; flushing shows each finished row
        // during a long run.
        std::fflush(stdout);
    }
    return 0;
}

// Open + index + decode every entity of a generated 200 MB ASCII drawing holding text,
// multiline text, dimensions, leaders and hatches besides lines, arcs, circles and
// lightweight polylines; with the entity index cache off, and with it on and warm (a cache
// file written by an earlier reader). Reports time, throughput and peak resident memory.
// DRAVIK_BENCH_MB changes the size. The drawing and the cache live in a temporary folder
// that is removed at exit.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "dravik/curve_parsers.hpp"
#include "dravik/hatch_entity.hpp"
#include "dravik/reader.hpp"
#include "dravik/text_entities.hpp"
#include "platform/user_dirs.hpp"

namespace {

namespace fs = std::filesystem;

// Counted in MiB: 50 gives 50 << 20 = 52,428,800 bytes. Unset, 0 or text that does not start with
// a number falls back to 200.
std::uint64_t TargetBytes() {
    const auto mb = platform::env_value("DRAVIK_BENCH_MB");
    const std::uint64_t n = mb ? std::strtoull(mb->c_str(), nullptr, 10) : 200;
    return (n == 0 ? 200 : n) << 20;
}

// A peak for the process so far, converted from the KiB that Linux reports. It cannot go down
// between cases, so compare memory figures from separate runs, one case each.
double PeakRssMiB() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Collects ASCII groups in memory, a code line followed by a value line. Values are not escaped,
// so a line feed inside one would shift the pairing of codes and values for the rest of the file.
class Text {
  public:
    void Str(int code, std::string_view value) {
        Code(code);
        out_ += value;
        out_ += '\n';
    }
    void Real(int code, double v) {
        Code(code);
        char buf[32];
        // The shortest text that reads back as the same double: 25.5 is written as "25.5" and 90.0
        // as "90".
        out_.append(buf, std::to_chars(buf, buf + 32, v).ptr);
        out_ += '\n';
    }
    void Int(int code, long v) {
        Code(code);
        out_ += std::to_string(v);
        out_ += '\n';
    }
    std::string& Bytes() { return out_; }

  private:
    void Code(int code) {
        out_ += std::to_string(code);
        out_ += '\n';
    }
    std::string out_;
};

// Appends one of nine kinds of entity, chosen at random. With the fixed seed in Drawing, the same
// target size gives the same sequence. Another draw, or a change in the order of draws, changes
// the drawing and makes figures hard to compare with earlier ones.
void Entity(Text& w, std::mt19937& rng, std::uint64_t handle) {
    std::uniform_real_distribution<double> c(-5000.0, 5000.0);
    char hex[20];
    const std::string_view h(hex, std::to_chars(hex, hex + 20, handle, 16).ptr - hex);
    const char* layer = (rng() % 3) == 0 ? "Marking" : "Cutting";
    // The groups shared by the nine kinds. Group 0 has to be first because it starts a new entity
    // and ends the one before.
    const auto head = [&](const char* type) {
        w.Str(0, type);
        w.Str(5, h);
        w.Str(330, "1F");
        w.Str(100, "AcDbEntity");
        w.Str(8, layer);
    };
    switch (rng() % 9) {
        case 0:
            head("LINE");
            for (int code : {10, 20, 30, 11, 21, 31}) w.Real(code, c(rng));
            break;
        case 1:
            head("ARC");
            for (int code : {10, 20, 30}) w.Real(code, c(rng));
            w.Real(40, 25.5);
            w.Real(50, 0.0);
            w.Real(51, 90.0);
            break;
        case 2:
            head("CIRCLE");
            for (int code : {10, 20, 30}) w.Real(code, c(rng));
            w.Real(40, 12.25);
            break;
        case 3: {
            head("LWPOLYLINE");
            // From 4 to 9 vertices, with a bulge after each odd-numbered one: n = 7 gives three
            // bulges, at 1, 3 and 5.
            const int n = 4 + static_cast<int>(rng() % 6);
            w.Int(90, n);
            w.Int(70, 1);
            for (int i = 0; i < n; ++i) {
                w.Real(10, c(rng));
                w.Real(20, c(rng));
                if (i % 2 == 1) w.Real(42, 0.25);
            }
            break;
        }
        case 4:
            head("TEXT");
            for (int code : {10, 20, 30}) w.Real(code, c(rng));
            w.Real(40, 2.5);
            w.Str(1, "PART-0042 6mm S355");
            // A horizontal justification other than 0 makes the second point, groups 11, 21 and
            // 31, the one that places the text, so it is written as well.
            w.Int(72, 1);
            for (int code : {11, 21, 31}) w.Real(code, c(rng));
            break;
        case 5:
            head("MTEXT");
            for (int code : {10, 20, 30}) w.Real(code, c(rng));
            w.Real(40, 3.5);
            w.Real(41, 120.0);
            w.Int(71, 1);
            // Long text is split in DXF: group 3 holds the leading pieces and group 1 the last
            // one, so this order matters. The \P that opens the last piece is a paragraph break.
            w.Str(3, "Material: S355 steel, thickness 6 mm, quantity 12, grain along x; ");
            w.Str(1, "\\PDeburr all edges.");
            break;
        case 6:
            head("DIMENSION");
            w.Str(2, "*D12");
            for (int code : {10, 20, 30, 11, 21, 31}) w.Real(code, c(rng));
            // 32 is a flag added to the dimension type in the low bits, here 0 for a linear
            // dimension. The measurement in group 42 is a fixed number and does not follow from
            // the random points.
            w.Int(70, 32);
            w.Str(3, "ISO-25");
            for (int code : {13, 23, 33, 14, 24, 34}) w.Real(code, c(rng));
            w.Real(42, 123.456);
            break;
        case 7:
            head("LEADER");
            w.Str(3, "ISO-25");
            w.Int(71, 1);
            // Group 76 announces the number of vertices and must match the loop below.
            w.Int(76, 3);
            for (int i = 0; i < 3; ++i) {
                w.Real(10, c(rng));
                w.Real(20, c(rng));
                w.Real(30, 0.0);
            }
            break;
        default: {
            head("HATCH");
            // This first point is the hatch's elevation. Codes 10 and 20 come again below as
            // boundary vertices, so their meaning depends on their position and the groups of a
            // hatch cannot be reordered.
            for (int code : {10, 20, 30}) w.Real(code, 0.0);
            w.Str(2, "ANSI31");
            w.Int(70, 0);
            w.Int(71, 0);
            // One boundary path, of the polyline kind (92 = 2), without bulges and closed, with 4
            // vertices. The counts in 91 and 93 tell a reader how much follows, so they must agree
            // with what is written.
            w.Int(91, 1);
            w.Int(92, 2);
            w.Int(72, 0);
            w.Int(73, 1);
            w.Int(93, 4);
            for (int i = 0; i < 4; ++i) {
                w.Real(10, c(rng));
                w.Real(20, c(rng));
            }
            w.Int(97, 0);
            w.Int(75, 0);
            w.Int(76, 1);
            w.Real(52, 45.0);
            w.Real(41, 1.0);
            // One pattern line with its angle, base point and offset, and no dashes (79 = 0), so
            // no dash lengths follow. The hatch ends with a count of zero seed points.
            w.Int(78, 1);
            w.Real(53, 45.0);
            for (int code : {43, 44, 45, 46}) w.Real(code, 0.0);
            w.Int(79, 0);
            w.Int(98, 0);
        }
    }
}

class Drawing {
  public:
    // Sets up the temporary folder, points XDG_CACHE_HOME into it and then writes the drawing. The
    // variable is set for the whole process and must be in place before a reader uses the cache,
    // so that the user's own cache folder is left alone.
    Drawing() {
        dir_ = fs::temp_directory_path() / ("dravik_parse_all_" + std::to_string(::getpid()));
        fs::create_directories(dir_ / "cache");
        ::setenv("XDG_CACHE_HOME", (dir_ / "cache").c_str(), 1);
        Text w;
        std::string& out = w.Bytes();
        const std::uint64_t target = TargetBytes();
        // The loop stops within one entity past the target and the closing groups are short, so
        // the spare 1 MiB avoids a reallocation. As the text is held in memory whole, it counts
        // towards the process's peak.
        out.reserve(target + (1 << 20));
        // Codes and values alternate, one to a line, so entries must be added in pairs. $INSUNITS
        // 4 means millimetres.
        for (const char* g :
             {"0", "SECTION", "2", "HEADER", "9", "$ACADVER", "1", "AC1027", "9", "$INSUNITS", "70",
              "4", "0", "ENDSEC", "0", "SECTION", "2", "ENTITIES"}) {
            out += g;
            out += '\n';
        }
        std::mt19937 rng(42);
        std::uint64_t handle = 0x100;
        while (out.size() < target) Entity(w, rng, handle++);
        out += "0\nENDSEC\n0\nEOF\n";
        path_ = (dir_ / "parse_all.dxf").string();
        // The stream is a temporary and is closed at the end of this statement, so the file is
        // complete before a reader opens it. Binary mode keeps its length equal to the size stored
        // next.
        std::ofstream(path_, std::ios::binary) << out;
        size_ = out.size();
    }
    ~Drawing() {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    const std::string& Path() const { return path_; }
    std::uint64_t Size() const { return size_; }

  private:
    fs::path dir_;
    std::string path_;
    std::uint64_t size_ = 0;
};

const Drawing& TheDrawing() {
    // Generated on the first call and removed at normal exit, when the static is destroyed.
    static const Drawing drawing;
    return drawing;
}

// Decodes every entity by its type name; returns the number of records.
std::uint64_t DecodeAll(const Dravik::Reader& reader) {
    // Counts the entities whose parser returned a record. A type without a branch or a failed
    // parse adds nothing and does not stop the loop, so a total below EntityCount shows that
    // something was not decoded.
    std::uint64_t records = 0;
    for (std::uint64_t i = 0; i < reader.EntityCount(); ++i) {
        const std::string_view type = reader.EntityTypeName(i);
        Dravik::Tokenizer t = reader.OpenEntity(i);
        bool ok = false;
        if (type == "LINE")
            ok = Dravik::ParseLineEntity(t).record.has_value();
        else if (type == "ARC")
            ok = Dravik::ParseArcEntity(t).record.has_value();
        else if (type == "CIRCLE")
            ok = Dravik::ParseCircleEntity(t).record.has_value();
        else if (type == "LWPOLYLINE")
            ok = Dravik::ParseLwPolylineEntity(t).record.has_value();
        else if (type == "TEXT")
            ok = Dravik::ParseTextEntity(t).record.has_value();
        else if (type == "MTEXT")
            ok = Dravik::ParseMTextEntity(t).record.has_value();
        else if (type == "DIMENSION")
            ok = Dravik::ParseDimensionEntity(t).record.has_value();
        else if (type == "LEADER")
            ok = Dravik::ParseLeaderEntity(t).record.has_value();
        else if (type == "HATCH")
            ok = Dravik::ParseHatchEntity(t).record.has_value();
        records += ok ? 1 : 0;
    }
    return records;
}

void Run(benchmark::State& state, bool cache, bool decode) {
    // Must stay ahead of the first reader: the first call writes the drawing and redirects the
    // cache folder, and here that happens outside the timing.
    const Drawing& drawing = TheDrawing();
    if (cache) {
        // Warm the cache once, outside the timing.
        Dravik::Reader warm = Dravik::Reader::Open(drawing.Path());
        // The cache has to be switched on before BuildIndex, which is the call that reads or
        // writes it. This reader is gone at the end of the block, before the timed loop.
        warm.EnableIndexCache();
        warm.BuildIndex();
    }
    std::uint64_t entities = 0;
    std::uint64_t records = 0;
    bool hit = false;
    for (auto _ : state) {
        Dravik::Reader reader = Dravik::Reader::Open(drawing.Path());
        // Set in both directions, so a case without the cache does not pick up the file that a
        // cached case left behind.
        reader.EnableIndexCache(cache);
        reader.BuildIndex();
        entities = reader.EntityCount();
        // Kept from the last iteration and reported as cache_hit, which tells whether a cached
        // case really measured a load from the cache.
        hit = reader.IndexLoadedFromCache();
        if (decode) records = DecodeAll(reader);
        benchmark::DoNotOptimize(records);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * drawing.Size()));
    state.counters["file_MB"] = static_cast<double>(drawing.Size()) / 1e6;
    state.counters["entities"] = static_cast<double>(entities);
    // Stays 0 in the cases that only index; in the others it should equal the entities counter.
    state.counters["decoded"] = static_cast<double>(records);
    state.counters["cache_hit"] = hit ? 1 : 0;
    state.counters["peak_rss_MiB"] = PeakRssMiB();
}

// The four cases combine cache off or on with decoding off or on. The gap between a ParseAll case
// and its index-only partner is the cost of decoding; the gap between a cached case and its
// uncached partner is what the cache saves.
void BM_OpenIndex(benchmark::State& s) { Run(s, false, false); }
void BM_OpenIndexCached(benchmark::State& s) { Run(s, true, false); }
void BM_OpenIndexParseAll(benchmark::State& s) { Run(s, false, true); }
void BM_OpenIndexParseAllCached(benchmark::State& s) { Run(s, true, true); }

BENCHMARK(BM_OpenIndex)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_OpenIndexCached)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_OpenIndexParseAll)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_OpenIndexParseAllCached)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();

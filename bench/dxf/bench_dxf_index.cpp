// Entity index of a generated 200 MB drawing (lines, arcs, circles, lightweight polylines) in
// ASCII and in binary DXF; parse diagnostics at the end of a 200 MB text; the entity-count
// limit on a file of ten million and one entities. Files go to the temporary folder and are
// deleted at exit. Sizes can be changed with DRAVIK_BENCH_MB. Run the ...ReusedMemory cases on
// their own (--benchmark_filter) or last: they change how the process allocates memory.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "dravik/diagnostic.hpp"
#include "dravik/reader.hpp"
#include "platform/user_dirs.hpp"

namespace {

// The size is read as a whole number of MiB, so the default of 200 gives 200 << 20 = 209,715,200
// bytes. An unset variable, a value of 0 and text without leading digits (strtoull returns 0) lead
// to the same default, so the result is not zero for such input.
std::uint64_t TargetBytes() {
    const auto mb = platform::env_value("DRAVIK_BENCH_MB");
    const std::uint64_t n = mb ? std::strtoull(mb->c_str(), nullptr, 10) : 200;
    return (n == 0 ? 200 : n) << 20;
}

// Linux gives ru_maxrss in KiB, hence the division by 1024. It is the high-water mark of the whole
// process and does not fall again, so the figure for one case includes what earlier cases and the
// generator used.
double PeakRssMiB() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Writes groups as ASCII (LF) or binary DXF with 2-byte codes.
class Writer {
  public:
    // The encoding is fixed for the life of the writer. Callers issue the same sequence of groups
    // for both encodings, and each method picks the byte form.
    explicit Writer(bool binary) : binary_(binary) {}
    // Binary strings end in a NUL and ASCII values in a line feed, so a value must not contain its
    // own terminator.
    void Str(int code, std::string_view value) {
        Code(code);
        out_ += value;
        if (binary_) {
            out_.push_back('\0');
        } else {
            out_ += '\n';
        }
    }
    void Real(int code, double v) {
        Code(code);
        if (binary_) {
            // Binary reals are the eight raw bytes of the double in the host's byte order. DXF
            // expects them little-endian, so the file is right on a little-endian machine.
            char b[8];
            std::memcpy(b, &v, 8);
            out_.append(b, 8);
        } else {
            char buf[32];
            // to_chars without a precision writes the shortest text that reads back as the same
            // double, at most 24 characters, so 32 are enough.
            out_.append(buf, std::to_chars(buf, buf + 32, v).ptr);
            out_ += '\n';
        }
    }
    // The width in bytes matters to the binary form alone and must suit the group code, because a
    // binary reader derives the width from the code: 2 for codes 62 and 70, 4 for code 90. A wrong
    // width would shift every group after it.
    void Int(int code, std::int32_t v, int bytes) {
        Code(code);
        if (binary_) {
            // Low byte first: 300 (0x12C) in two bytes becomes 2C 01.
            for (int i = 0; i < bytes; ++i)
                out_.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
        } else {
            out_ += std::to_string(v);
            out_ += '\n';
        }
    }
    std::string& Bytes() { return out_; }

  private:
    void Code(int code) {
        if (binary_) {
            // The code takes two bytes, low byte first, so 330 (0x14A) is written as 4A 01.
            out_.push_back(static_cast<char>(code & 0xFF));
            out_.push_back(static_cast<char>((code >> 8) & 0xFF));
        } else {
            out_ += std::to_string(code);
            out_ += '\n';
        }
    }
    bool binary_;
    std::string out_;
};

// Appends one random entity. The random numbers are drawn in an order that does not depend on the
// encoding, so two runs from the same seed give the same entities in ASCII and in binary. A draw
// made for one encoding alone would break that match.
void Entity(Writer& w, std::mt19937& rng, std::uint64_t handle) {
    std::uniform_real_distribution<double> coord(-5000.0, 5000.0);
    std::uniform_real_distribution<double> radius(1.0, 200.0);
    char hex[20];
    // The view covers just the digits written into the local buffer, which has no terminating NUL.
    // It is valid until this function returns, and Str copies it.
    const std::string_view h(hex, std::to_chars(hex, hex + 20, handle, 16).ptr - hex);
    const int kind = static_cast<int>(rng() % 4);
    const char* layer = (rng() % 3) == 0 ? "Marking" : "Cutting";
    switch (kind) {
        case 0:
            w.Str(0, "LINE");
            w.Str(5, h);
            w.Str(330, "1F");
            w.Str(100, "AcDbEntity");
            w.Str(8, layer);
            w.Str(100, "AcDbLine");
            for (int code : {10, 20, 30, 11, 21, 31}) w.Real(code, coord(rng));
            break;
        case 1:
            w.Str(0, "ARC");
            w.Str(5, h);
            w.Str(8, layer);
            w.Int(62, 1, 2);
            for (int code : {10, 20, 30}) w.Real(code, coord(rng));
            w.Real(40, radius(rng));
            w.Real(50, 0.0);
            w.Real(51, 90.0);
            break;
        case 2:
            w.Str(0, "CIRCLE");
            w.Str(5, h);
            w.Str(8, layer);
            for (int code : {10, 20, 30}) w.Real(code, coord(rng));
            w.Real(40, radius(rng));
            break;
        default: {
            w.Str(0, "LWPOLYLINE");
            w.Str(5, h);
            w.Str(8, layer);
            // Between 4 and 9 vertices. The count goes out as group 90 before the vertices and
            // must equal the number of turns of the loop below.
            const int n = 4 + static_cast<int>(rng() % 6);
            w.Int(90, n, 4);
            w.Int(70, 1, 2);
            for (int i = 0; i < n; ++i) {
                w.Real(10, coord(rng));
                w.Real(20, coord(rng));
                // A bulge belongs to the vertex written just before it, so group 42 has to follow
                // that vertex's 10 and 20. With n = 7 the vertices 1, 3 and 5 get one; 0.25 is an
                // arc of about 56 degrees.
                if (i % 2 == 1) w.Real(42, 0.25);
            }
        }
    }
}

struct Drawing {
    std::string path;
    std::uint64_t bytes = 0;
};

// The same drawing (same seed) in both encodings; the ASCII one is about `target` bytes.
Drawing Generate(bool binary, std::uint64_t entities_or_zero, std::uint64_t target,
                 std::uint64_t* entity_count) {
    // The process id keeps two runs at the same time apart, and the ending keeps the two encodings
    // apart.
    const std::string path =
        (std::filesystem::temp_directory_path() /
         ("bench_dxf_index_" + std::to_string(::getpid()) + (binary ? ".bin.dxf" : ".dxf")))
            .string();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    Writer head(binary);
    head.Str(0, "SECTION");
    head.Str(2, "HEADER");
    head.Str(9, "$ACADVER");
    head.Str(1, "AC1015");
    head.Str(0, "ENDSEC");
    head.Str(0, "SECTION");
    head.Str(2, "ENTITIES");
    // The length is given because the 22-byte signature ends in a NUL, which a plain C string
    // would drop. It must come before the first group, as it is what marks the file as binary.
    if (binary) out << std::string("AutoCAD Binary DXF\r\n\x1a\0", 22);
    out << head.Bytes();
    std::uint64_t written = head.Bytes().size();
    std::mt19937 rng(42);
    std::uint64_t count = 0;
    Writer ascii_size(false);  // keeps both encodings to the same entity count
    // Two ways to stop: at an entity count if one is given, otherwise at a byte size. Entities
    // come in batches of 1,000, so a run by size passes the target by less than one batch and ends
    // on a multiple of 1,000, which a second run by count then meets exactly.
    while (entities_or_zero != 0 ? count < entities_or_zero : written < target) {
        Writer w(binary);
        for (int i = 0; i < 1000; ++i) Entity(w, rng, 0x100 + count++);
        out << w.Bytes();
        written += w.Bytes().size();
    }
    Writer tail(binary);
    tail.Str(0, "ENDSEC");
    tail.Str(0, "EOF");
    out << tail.Bytes();
    // Closing flushes the stream's buffer; file_size below would otherwise report too little.
    out.close();
    *entity_count = count;
    return {path, std::filesystem::file_size(path)};
}

struct Files {
    Drawing ascii;
    Drawing binary;
    std::uint64_t entities = 0;
    Files() {
        // The ASCII drawing has to come first: its size target decides the entity count, and the
        // binary drawing is then generated to that count.
        ascii = Generate(false, 0, TargetBytes(), &entities);
        std::uint64_t twin = 0;
        binary = Generate(true, entities, 0, &twin);
    }
    ~Files() {
        // The error_code overloads keep a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove(ascii.path, ec);
        std::filesystem::remove(binary.path, ec);
    }
};

Files& GetFiles() {
    // Built on first use, so a filtered run that needs neither drawing does not write them. The
    // callers fetch the files before their timed loop starts, which keeps the generation out of
    // the figures.
    static Files files;
    return files;
}

void IndexDrawing(benchmark::State& state, const Drawing& drawing, std::uint64_t expected) {
    std::uint64_t count = 0;
    for (auto _ : state) {
        // A new reader for each iteration, so that no index is carried over; opening and
        // destroying it is part of the time.
        Dravik::Reader reader = Dravik::Reader::Open(drawing.path);
        reader.BuildIndex();
        count = reader.EntityCount();
        benchmark::DoNotOptimize(count);
    }
    // Checked once after the loop, against the count the generator kept. A mismatch marks the case
    // as failed instead of giving a speed for a wrong index.
    if (count != expected) state.SkipWithError("wrong entity count");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * drawing.bytes));
    state.counters["file_MB"] = static_cast<double>(drawing.bytes) / (1 << 20);
    state.counters["entities"] = static_cast<double>(count);
    // Calculated at 40 bytes an entity, not measured: 1,000,000 entities give about 38.1 MiB. The
    // factor has to follow the size of an index entry if that changes.
    state.counters["index_MiB"] = static_cast<double>(count) * 40 / (1 << 20);
    state.counters["peak_rss_MiB"] = PeakRssMiB();
}

void BM_IndexAscii(benchmark::State& state) {
    IndexDrawing(state, GetFiles().ascii, GetFiles().entities);
}
void BM_IndexBinary(benchmark::State& state) {
    IndexDrawing(state, GetFiles().binary, GetFiles().entities);
}
BENCHMARK(BM_IndexAscii)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_IndexBinary)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// A parse error on the last line of a 200 MB text: one walk up to the error, bounded copies.
void Diagnose(benchmark::State& state, const std::string& text) {
    // The error sits at the first byte of the closing "ABC". The text must therefore end in those
    // three characters; one shorter than three bytes would make the unsigned subtraction wrap.
    const std::uint64_t offset = text.size() - 3;
    std::size_t length = 0;
    for (auto _ : state) {
        Dravik::ParseDiagnostic d(text.data(), text.size(), offset);
        d.SetMessage("Malformed group code");
        d.SetExpectedFound("Integer group code (0-999)", "ABC");
        for (auto& s : Dravik::ParseDiagnostic::GenerateSuggestions(
                 "GROUP_CODE", "ABC", text.data(), offset, text.size()))
            d.AddSuggestion(std::move(s));
        length = d.Format().size();
        benchmark::DoNotOptimize(length);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    // The length of the finished message, to be compared with the size of the text: it shows
    // whether the message grows with the input.
    state.counters["message_bytes"] = static_cast<double>(length);
}
void BM_DiagnosticShortLines(benchmark::State& state) {
    std::string text;
    // The loop passes the target by at most 6 bytes and the ending adds 3, so 16 spare bytes avoid
    // a reallocation. At the default size there are 29,959,315 copies of two lines each, nearly 60
    // million lines before the error.
    text.reserve(TargetBytes() + 16);
    while (text.size() < TargetBytes()) text += "10\n1.5\n";
    text += "ABC";
    Diagnose(state, text);
}
void BM_DiagnosticOneGiantLine(benchmark::State& state) {
    // No line break anywhere, so the line that holds the error is the entire text and its column
    // is as large as the offset.
    std::string text(TargetBytes(), 'g');
    text += "ABC";
    Diagnose(state, text);
}
BENCHMARK(BM_DiagnosticShortLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DiagnosticOneGiantLine)->Unit(benchmark::kMillisecond);

// Ten million and one bare LINEs in binary DXF (1-byte codes): the index refuses the last one
// with code 13 after filling exactly the allowed ten million entries.
void BM_EntityCountLimit(benchmark::State& state) {
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("bench_dxf_limit_" + std::to_string(::getpid()) + ".dxf"))
                                 .string();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << std::string("AutoCAD Binary DXF\r\n\x1a\0", 22);
        // The literal is split after \x02 because a hex escape takes in every hex digit that
        // follows, and the E of ENTITIES is one. The length counts the embedded NULs: 9 bytes for
        // SECTION with its code and 10 for the section name.
        out.write(
            "\0SECTION\0\x02"
            "ENTITIES\0",
            19);
        std::string chunk;
        for (int i = 0; i < 100000; ++i) chunk.append("\0LINE\0", 6);
        // The limit must be a multiple of 100,000. Otherwise the division rounds down and the
        // extra entity below would still fit. Ten million makes 100 chunks of 600,000 bytes.
        for (std::uint64_t i = 0; i < Dravik::kMaxIndexedEntities / 100000; ++i) out << chunk;
        // The entity over the limit is the one with a handle, FF, so the message can be checked
        // for naming it: 255 in decimal. The split after \x05 keeps the two Fs out of the escape.
        out.write(
            "\0LINE\0\x05"
            "FF\0",
            10);
        out.write("\0ENDSEC\0\0EOF\0", 13);
    }
    // Stays false when BuildIndex returns normally, so a missing refusal fails the case just as a
    // wrong code or message does.
    bool refused = false;
    for (auto _ : state) {
        Dravik::Reader reader = Dravik::Reader::Open(path);
        try {
            reader.BuildIndex();
        } catch (const Dravik::Exception& e) {
            const std::string text = e.what();
            refused = e.Code() == Dravik::ErrorCode::EntityLimitExceeded &&
                      text.rfind("DXF parse error", 0) == 0 &&
                      text.find("Entity count limit exceeded") != std::string::npos &&
                      text.find("In entity LINE (handle 255)") != std::string::npos &&
                      text.find("File may be a zip bomb") != std::string::npos;
        }
    }
    std::error_code ec;
    std::filesystem::remove(path, ec);
    if (!refused) state.SkipWithError("the entity-count limit was not reported as code 13");
    state.counters["peak_rss_MiB"] = PeakRssMiB();
}
BENCHMARK(BM_EntityCountLimit)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same index builds with freed memory kept in the process and reused, so that the pages of
// the index are not faulted in afresh on every build: the difference to the runs above is the
// first-touch cost of new memory on the machine at hand.
void UseReusedMemory() {
    // The static runs the calls once however often the cases start. mallopt acts on the whole
    // process and nothing here sets the values back, so cases that run later share them.
    static const bool once = [] {
        mallopt(M_MMAP_THRESHOLD, 1 << 30);
        mallopt(M_TRIM_THRESHOLD, 2000000000);
        return true;
    }();
    (void)once;
}
void BM_IndexAsciiReusedMemory(benchmark::State& state) {
    // Called before the files are fetched and before the timed loop, so the settings are requested
    // before the first build that is measured.
    UseReusedMemory();
    IndexDrawing(state, GetFiles().ascii, GetFiles().entities);
}
void BM_IndexBinaryReusedMemory(benchmark::State& state) {
    UseReusedMemory();
    IndexDrawing(state, GetFiles().binary, GetFiles().entities);
}
BENCHMARK(BM_IndexAsciiReusedMemory)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_IndexBinaryReusedMemory)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();

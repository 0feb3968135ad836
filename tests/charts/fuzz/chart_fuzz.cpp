// libFuzzer target for the chart loader: every input is loaded as a chart file and, when it
// loads, queried, validated and exported. The header checksum is recomputed and the optional
// check of the bytes behind the header cleared first, so that mutations reach the section and
// record readers instead of stopping at the checksums.
//
// Built with clang only: cmake -DTORVANE_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ ...
// Run: chart_fuzz -max_total_time=600 <corpus folder>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "torvane/torvane.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = "/tmp/chart_fuzz_" + std::to_string(::getpid()) + ".tvx";
    std::vector<std::uint8_t> bytes(data, data + size);
    if (bytes.size() >= 1024) {
        std::memset(bytes.data() + 32, 0, 8);
        std::vector<std::uint8_t> covered(bytes.begin(), bytes.begin() + 128);
        covered.insert(covered.end(), bytes.begin() + 144, bytes.begin() + 1024);
        const std::uint32_t crc = Torvane::Testing::CalculateCRC32(covered.data(), covered.size());
        std::memcpy(bytes.data() + 128, &crc, 4);
    }
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    } else {
        return 0;
    }
    Torvane::Database db;
    if (db.LoadFromBinary(path) != Torvane::ErrorCode::Success) return 0;
    (void)db.Validate();
    const auto materials = db.GetMaterials();
    const auto machines = db.GetMachines();
    if (!materials.empty() && !machines.empty()) {
        for (const float t : {0.0f, 1.0f, 3.5f, 6.0f, 25.0f}) {
            (void)db.FindExact(materials[0], t, machines[0], 0.5f);
            (void)db.FindOptimal(materials[0], t, 0.5f);
            (void)db.FindNearest(materials[0], t, machines[0]);
            (void)db.Interpolate(materials[0], t, machines[0]);
        }
        (void)db.GetSupportedThicknessRange(materials[0], "");
        (void)db.FindByMachine("", machines[0]);
    }
    for (const auto& record : db.FindByMaterial(materials.empty() ? "" : materials[0])) {
        (void)db.AdjustForMaxSpeed(record, 1000.0f);
    }
    (void)db.ExportToCSV("/dev/null");
    (void)db.ExportToJSON("/dev/null");
    (void)db.DeleteParameter(0);
    return 0;
}

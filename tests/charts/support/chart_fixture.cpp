/*
 * Gives chart tests their starting data and a way to damage it on purpose. A test has a chart
 * built through the database, loads its file as a byte vector, patches words in that vector and
 * writes it back. After a patch inside the header, the checksum has to be recomputed last, because
 * it covers most of the header.
 */
#include "support/chart_fixture.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace charts_test {

namespace fs = std::filesystem;

std::vector<std::string> ScratchDir::entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path())) {
        names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no specified order, so sorting lets a test compare against a fixed
    // list.
    std::sort(names.begin(), names.end());
    return names;
}

Torvane::CuttingParameter MakeRecord(std::uint16_t vendor, std::uint16_t machine,
                                     std::uint16_t material, float thickness, float speed) {
    Torvane::CuttingParameter p;
    p.vendor_id = vendor;
    p.machine_model_id = machine;
    p.material_id = material;
    p.thickness_mm = thickness;
    p.cut_speed_mm_min = speed;
    p.cut_height_mm = 1.5f;
    p.pierce_height_mm = 3.0f;
    p.transfer_height_mm = 2.5f;
    p.arc_voltage_v = 120.0f;
    p.pierce_time_s = 0.5f;
    p.kerf_width_mm = 1.5f;
    p.current_amps = 65;
    return p;
}

void CreateChart(Torvane::Database& db, const std::vector<Torvane::CuttingParameter>& records) {
    using Torvane::ErrorCode;
    // The calls run left to right and stop at the first failure, so GetLastError describes that
    // one. The order of the additions matters, as records refer to machines and materials by
    // number.
    if (db.Create() != ErrorCode::Success || db.AddMachine("V", "M", "") != ErrorCode::Success ||
        db.AddMachine("V", "N", "") != ErrorCode::Success ||
        db.AddMaterial("Mild Steel") != ErrorCode::Success ||
        db.AddMaterial("Aluminium") != ErrorCode::Success) {
        throw std::runtime_error("chart set-up failed: " + db.GetLastError());
    }
    for (const auto& r : records) {
        if (db.AddParameter(r) != ErrorCode::Success) {
            throw std::runtime_error("record refused: " + db.GetLastError());
        }
    }
}

std::vector<std::uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Stream-buffer iterators copy every byte, whitespace included. A file that cannot be opened
    // gives an empty vector.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

std::uint32_t GetU32(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    std::uint32_t v = 0;
    // Copying works at any alignment and uses the host's byte order. There is no range check:
    // offset + 4 must not pass the end.
    std::memcpy(&v, bytes.data() + offset, 4);
    return v;
}

void PutU32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value) {
    std::memcpy(bytes.data() + offset, &value, 4);
}

void PutU64(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint64_t value) {
    std::memcpy(bytes.data() + offset, &value, 8);
}

void FixHeaderCrc(std::vector<std::uint8_t>& bytes) {
    // Bytes 128 to 143, which hold the checksum itself, are left out: 128 + 880 = 1008 bytes are
    // summed. The vector must hold at least 1024 bytes.
    std::vector<std::uint8_t> covered(bytes.begin(), bytes.begin() + 128);
    covered.insert(covered.end(), bytes.begin() + 144, bytes.begin() + 1024);
    PutU32(bytes, 128, Torvane::Testing::CalculateCRC32(covered.data(), covered.size()));
}

void DropBodyCheck(std::vector<std::uint8_t>& bytes) {
    PutU32(bytes, 32, 0);
    PutU32(bytes, 36, 0);
    // Must follow both writes, since offsets 32 to 39 lie in the summed range.
    FixHeaderCrc(bytes);
}

std::string Python() { return ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : ""; }

std::string RunCommand(const std::string& command, int& status) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        status = -1;
        return out;
    }
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    // The pipe has been read to its end by now, so the command cannot block on a full pipe. The
    // result is in wait-status form.
    status = ::pclose(pipe);
    return out;
}

}  // namespace charts_test

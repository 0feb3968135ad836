#pragma once

// Shared helpers of the chart library tests: scratch folders, record builders, raw file access.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "torvane/torvane.hpp"
#include "voskel_test/temp_dir.hpp"

namespace charts_test {

// A fresh folder under the system temp folder, removed with everything in it at destruction.
class ScratchDir : public voskel_test::TempDir {
  public:
    ScratchDir() : voskel_test::TempDir("charts_test") {}
    // Names of the entries in the folder, sorted.
    std::vector<std::string> entries() const;
};

// A usable record with the given ids, thickness and speed; other values plausible.
Torvane::CuttingParameter MakeRecord(std::uint16_t vendor, std::uint16_t machine,
                                     std::uint16_t material, float thickness, float speed);

// Creates a chart with vendor "V", machines "M" (id 1) and "N" (id 2), materials
// "Mild Steel" (id 1) and "Aluminium" (id 2), and appends `records`.
void CreateChart(Torvane::Database& db, const std::vector<Torvane::CuttingParameter>& records);

std::vector<std::uint8_t> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);

std::uint32_t GetU32(const std::vector<std::uint8_t>& bytes, std::size_t offset);
void PutU32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value);
void PutU64(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint64_t value);
// Recomputes the header checksum at offset 128 after a test changed header bytes.
void FixHeaderCrc(std::vector<std::uint8_t>& bytes);
// Removes the optional check of the bytes after the header (so a test can hand-edit them).
void DropBodyCheck(std::vector<std::uint8_t>& bytes);

// /usr/bin/python3 when present (the Debian interpreter with the test judges), else empty.
std::string Python();
// Runs a command through the shell; its standard output, and the exit status in `status`.
std::string RunCommand(const std::string& command, int& status);

}  // namespace charts_test

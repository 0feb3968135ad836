#pragma once

// The part library file: a JSON text (extension .tsklib, "version": 1) holding the part list
// of the application with each part's outline, holes and arc-preserving contour.

#include <cstdint>
#include <string>
#include <vector>

#include "tarsk/records/records.hpp"

namespace tarsk::import {

// One row of the application's part list.
struct PartEntry {
    std::string code;
    std::string name;
    std::uint32_t definition_index = 0;  // position of the part's definition in the problem
    std::uint32_t quantity = 0;
    double area = 0.0;  // net area of the outline, mm^2
};

// The result of a load: entries[i] belongs to definitions[i]. A non-empty error means the
// load failed; the parts read before the failure are kept for inspection only.
struct PartLibrary {
    std::vector<PartEntry> entries;
    std::vector<tarsk::records::PartDefinition> definitions;
    std::string error;
};

// Largest library file read, and deepest nesting of skipped JSON values.
inline constexpr std::uint64_t kMaxPartLibraryBytes = 256ull * 1024 * 1024;
inline constexpr int kMaxPartLibraryDepth = 64;

// Writes every entry whose definition index is in range, with its definition, to `path`
// (the extension is the caller's). Numbers are written so that they read back bit for bit.
// The text goes to a temporary file beside `path` that replaces it only when everything was
// written, so a failed save leaves an existing library as it was. False on any failure
// (cannot create, write, flush or rename; a coordinate that is not finite).
bool save_part_library(const std::string& path, const std::vector<PartEntry>& entries,
                       const std::vector<tarsk::records::PartDefinition>& definitions);

// Reads a library. Never throws for a bad file: the reason is in `error`. Definition ids and
// entry definition indexes are 0; the caller numbers them as it appends them.
PartLibrary load_part_library(const std::string& path);

// As load_part_library, from text in memory.
PartLibrary parse_part_library(const std::string& text);

}  // namespace tarsk::import

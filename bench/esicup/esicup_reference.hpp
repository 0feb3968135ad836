// Published reference densities of the ESICUP strip-packing instances (mean over many long runs
// of a state-of-the-art solver, as listed in the benchmark data folder's README), and the
// mode-by-mode summary of a benchmark table against them.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace esicup {

// The reference density (a fraction, not per cent) of a named instance, or nothing for an
// instance without one.
std::optional<double> reference_density(std::string_view instance);

// Reads a benchmark table (the CSV esicup_bench writes, one or several modes concatenated under
// one header) and prints, per instance, each mode's ratio of density to the reference, then each
// mode's mean ratio, its weakest instance and how many of its layouts were incomplete or invalid
// (those count with ratio 0 in the mean: a mode that fails an instance is not better for it).
// Returns false, with a message on `err`, when the table cannot be read.
bool print_summary(const std::string& csv_path, std::FILE* out, std::FILE* err);

}  // namespace esicup

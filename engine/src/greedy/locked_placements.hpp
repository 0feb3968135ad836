// Locked placements: instances the user placed by hand. A run places only the rest and merges
// the locked ones back into its layout.
#pragma once

#include <cstdint>
#include <vector>

#include "tarsk/polygon.hpp"
#include "tarsk/records/records.hpp"

namespace tarsk::nestengine {

// Per part position, how many locked placements name it; placements naming no part are ignored.
std::vector<std::uint32_t> preplaced_counts(const records::NestingProblem& problem);

// Takes the locked counts off the quantities, clamping at 0: a part with more locked placements
// than its quantity needs no further instance (keeping its quantity would over-produce).
// A counts list shorter than the part list counts 0 for the missing parts.
// Returns true when some quantity changed.
bool reduce_quantities(std::vector<records::PartDefinition>& parts,
                       const std::vector<std::uint32_t>& counts);

// The placed outline (holes included) of every locked placement that names a part, in order:
// obstacles for the placers.
std::vector<Polygon> preplaced_polygons(const records::NestingProblem& problem);

// Puts the locked placements, unchanged and in their order, in front of the first sheet's
// placements; a solution without sheets gets one (sheet_id = `sheet_id`, index 0). The run's own
// placements on every sheet are renumbered after the locked ones: a run copy number c of a part
// with L locked placements becomes c + L, or the part's next free copy number when that pair is
// already taken, so every (part, instance) pair is unique afterwards. Nothing happens without
// locked placements.
void merge_preplaced(records::NestingSolution& solution,
                     const std::vector<records::Placement>& preplaced, std::uint32_t sheet_id);
// As above with the problem's locked placements and its first stock sheet's id (0 without sheets).
void merge_preplaced(records::NestingSolution& solution, const records::NestingProblem& problem);

// Gives every placement whose (part, instance) pair already occurred earlier (sheets in order,
// placements in order) the next free copy number of its part. Layouts assembled sheet by sheet
// restart their numbering on each sheet; this makes the pairs unique again.
void make_instances_unique(records::NestingSolution& solution);

}  // namespace tarsk::nestengine

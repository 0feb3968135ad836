// Independent check of a finished layout against the problem it answers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tarsk/records/records.hpp"

namespace tarsk::nestengine {

// Kind of a finding. Values are stable: the application groups findings by them in this order.
enum class ValidationIssueType : std::uint32_t {
    Overlap = 0,
    PartGap = 1,
    EdgeGap = 2,
    OutOfBounds = 3,
    InvalidPartId = 4,
    InvalidRotation = 5,
    DuplicateInstance = 6,
    CountMismatch = 7,
};

enum class ValidationSeverity : std::uint32_t {
    Warning = 0,
    Error = 1,
};

// One finding. Placement fields are positions in the sheet's placement list (0 where they do not
// apply); value is what was measured (mm^2, mm, radians or a count), limit what was required.
struct ValidationIssue {
    ValidationIssueType type = ValidationIssueType::Overlap;
    ValidationSeverity severity = ValidationSeverity::Error;
    std::string message;
    std::uint32_t sheet_index = 0;
    std::uint32_t placement_a = 0;
    std::uint32_t placement_b = 0;
    double value = 0.0;
    double limit = 0.0;
};

// Outcome of one validation: valid is true exactly when no finding is an error.
struct ValidationResult {
    bool valid = true;
    std::vector<ValidationIssue> issues;  // in the order found

    std::uint64_t error_count() const;
    std::uint64_t warning_count() const;
    // Short report: the counts and the first five messages.
    std::string summary() const;
};

// Which checks run and how much slack they allow.
struct ValidationOptions {
    bool overlaps = true;
    bool part_gaps = true;
    bool edge_gaps = true;
    bool boundary = true;
    bool ids = true;
    bool rotations = true;
    bool counts = true;
    // Intersection area (mm^2) still accepted between two parts. The validator never accepts
    // more than kMaxOverlapTolerance, whatever a caller (or a search's own feasibility slack)
    // asks for: a layout with a real overlap would be cut as scrap.
    double overlap_tolerance = 0.01;
    // A clearance may fall short of the required spacing by up to this (mm): the rounding of
    // the clipping grid and of flattened round corners, never a visible shortfall.
    double gap_tolerance = 0.005;

    static constexpr double kMaxOverlapTolerance = 0.01;
};

// The options every caller in the system uses: all checks, exact overlaps, 5 um gap slack.
ValidationOptions standard_validation_options();

// One clash of the locked placements of a problem on its first stock sheet, as the
// validator's overlap and boundary checks find it: `a` and `b` are positions in
// problem.preplaced, `b` only for an overlap.
struct LockConflict {
    std::size_t a = 0;
    std::size_t b = 0;
    bool off_sheet = false;
};

// The clashes that make a solve refuse the problem's locked placements. Locks that name an
// unknown part or have a non-finite position or rotation are not measured (the problem check
// reports those itself).
std::vector<LockConflict> locked_placement_conflicts(const records::NestingProblem& problem);

// Checks a solution against its problem. Only reads; safe to share between threads.
//
// Geometry: a placement's outline is the part's full shape (holes included) rotated about the
// origin and then translated, so a part lying in another part's hole is legal. Boundary and edge
// checks measure against the boundary of the sheet definition whose id the sheet result records
// (the first definition when none has that id).
class SolutionValidator {
  public:
    explicit SolutionValidator(const ValidationOptions& options);

    ValidationResult validate(const records::NestingSolution& solution,
                              const records::NestingProblem& problem) const;

    // Single checks; each appends findings to result and leaves valid alone.
    void check_overlaps(ValidationResult& result, const records::SheetResult& sheet,
                        std::uint32_t sheet_index, const records::NestingProblem& problem) const;
    void check_part_gaps(ValidationResult& result, const records::SheetResult& sheet,
                         std::uint32_t sheet_index, const records::NestingProblem& problem) const;
    void check_edge_gap(ValidationResult& result, const records::SheetResult& sheet,
                        std::uint32_t sheet_index, const records::NestingProblem& problem) const;
    void check_boundary(ValidationResult& result, const records::SheetResult& sheet,
                        std::uint32_t sheet_index, const records::NestingProblem& problem) const;
    void check_ids(ValidationResult& result, const records::NestingSolution& solution,
                   const records::NestingProblem& problem) const;
    // Warnings for angles a part may not take. For a part with a grain direction the grain wins
    // over the problem's angle list: the grain direction and its opposite are always allowed
    // (with a grain tolerance of 0, or when no listed angle keeps to the grain, the rotation plan
    // uses exactly these two), a listed angle only within the grain tolerance.
    void check_rotations(ValidationResult& result, const records::NestingSolution& solution,
                         const records::NestingProblem& problem) const;
    void check_counts(ValidationResult& result, const records::NestingSolution& solution,
                      const records::NestingProblem& problem) const;

    const ValidationOptions& options() const { return options_; }

  private:
    ValidationOptions options_;
};

}  // namespace tarsk::nestengine

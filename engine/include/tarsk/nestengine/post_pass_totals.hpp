// What the post passes of a solve cost, for benchmarks that set the passes against their run.
#pragma once

#include <cstdint>

namespace tarsk::nestengine {

// Wall time of each post pass summed over its calls, the calls of the pass sequence, the CPU
// time of the threads that ran them, and the exact overlap tests the passes' scenes ran and
// the contact lists they computed (not found in the no-fit cache).
struct PostPassTotals {
    double gap_relocation_s = 0.0;
    double envelope_shrink_s = 0.0;
    double rotation_refinement_s = 0.0;
    std::uint64_t calls = 0;
    // CPU time of the calling threads over the same calls (less disturbed by a busy machine).
    double cpu_s = 0.0;
    std::uint64_t exact_tests = 0;
    std::uint64_t contact_lists = 0;
    double total_s() const { return gap_relocation_s + envelope_shrink_s + rotation_refinement_s; }
    PostPassTotals& operator+=(const PostPassTotals& t) {
        gap_relocation_s += t.gap_relocation_s;
        envelope_shrink_s += t.envelope_shrink_s;
        rotation_refinement_s += t.rotation_refinement_s;
        calls += t.calls;
        cpu_s += t.cpu_s;
        exact_tests += t.exact_tests;
        contact_lists += t.contact_lists;
        return *this;
    }
};

}  // namespace tarsk::nestengine

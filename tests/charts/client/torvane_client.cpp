// A client of the torvane shared library that binds the way the nesting program does: by
// exported name, at load time (linked with -z now), using only the eight functions the
// program imports. Usage: torvane_client <chart file>. Prints what it found; exit status 0 when
// every call behaved.

#include <cstdio>

#include "torvane/torvane.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <chart file>\n", argv[0]);
        return 2;
    }
    int failures = 0;
    {
        Torvane::Database db;
        if (db.LoadFromBinary(argv[1]) != Torvane::ErrorCode::Success) {
            std::fprintf(stderr, "load failed\n");
            return 1;
        }
        const auto exact = db.FindExact("Mild Steel", 6.0f, "M", 0.5f);
        const auto optimal = db.FindOptimal("Mild Steel", 6.0f, 0.5f);
        const auto blended = db.Interpolate("Mild Steel", 5.0f, "M");
        if (!exact || !optimal || !(blended.confidence > 0)) ++failures;
        if (exact) {
            const auto leads = Torvane::Database::CalculateLeadInOut(*exact, false);
            const auto spacing = Torvane::Database::CalculatePartSpacing(*exact);
            std::printf("exact %.1f speed %.0f\n", exact->thickness_mm, exact->cut_speed_mm_min);
            std::printf("lead_in %.2f spacing %.2f\n", leads.lead_in_mm,
                        spacing.recommended_spacing_mm);
        }
        if (optimal) std::printf("optimal speed %.0f\n", optimal->cut_speed_mm_min);
        std::printf("interpolated speed %.0f confidence %.2f\n", blended.parameter.cut_speed_mm_min,
                    blended.confidence);
    }
    return failures == 0 ? 0 : 1;
}

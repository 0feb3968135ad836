// Timings of large drawings, disabled in the normal run: run with
// --gtest_also_run_disabled_tests --gtest_filter='*LargeDrawings*' in an optimised build.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>

#include "support/dxf_fixture.hpp"
#include "tarsk/import/dxf_import.hpp"

using namespace tarsk::import;

namespace fx = import_fixture;

namespace {

// The time covers reading the file as well as building the shapes, but not writing the drawing. A
// steady clock keeps changes of the system time out of the result.
double import_seconds(const std::string& path, DxfImportResult& result) {
    const auto t0 = std::chrono::steady_clock::now();
    result = import_dxf_parts(path, {});
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

TEST(LargeDrawings, DISABLED_PlateWithHundredThousandHoles) {
    std::vector<fx::Groups> entities;
    entities.push_back(fx::lwpolyline({{0, 0}, {4010, 0}, {4010, 2510}, {0, 2510}}, true));
    for (int i = 0; i < 100'000; ++i) {
        // 400 columns by 250 rows (i / 400 is an integer division) at 10 mm pitch: 4 mm stay free
        // between holes and 7 mm to the plate's edge, so no hole touches anything.
        entities.push_back(fx::circle(10 + (i % 400) * 10.0, 10 + (i / 400) * 10.0, 3));
    }
    fx::TempDir dir;
    const std::string path = dir.write("plate.dxf", fx::encode_ascii(fx::drawing(entities)));
    DxfImportResult r;
    const double seconds = import_seconds(path, r);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.shapes.size(), 1u);
    EXPECT_EQ(r.shapes[0].polygon.holes.size(), 100'000u);
    std::printf("plate with 100,000 circular holes: %.3f s\n", seconds);
}

TEST(LargeDrawings, DISABLED_TwentyFiveThousandLooseLineSquares) {
    std::vector<fx::Groups> entities;
    for (int i = 0; i < 25'000; ++i) {
        // Squares of 10 mm at 20 mm pitch share no end points, so each must chain into a shape of
        // its own.
        const double x = (i % 200) * 20.0, y = (i / 200) * 20.0;
        entities.push_back(fx::line(x, y, x + 10, y));
        // Runs against the direction of the other three sides, so chaining has to turn it round.
        entities.push_back(fx::line(x + 10, y + 10, x + 10, y));
        entities.push_back(fx::line(x + 10, y + 10, x, y + 10));
        entities.push_back(fx::line(x, y + 10, x, y));
    }
    // The fixed seed repeats the same order from run to run, which keeps timings comparable.
    std::mt19937 rng(3);
    std::shuffle(entities.begin(), entities.end(), rng);
    fx::TempDir dir;
    const std::string path = dir.write("squares.dxf", fx::encode_ascii(fx::drawing(entities)));
    DxfImportResult r;
    const double seconds = import_seconds(path, r);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.shapes.size(), 25'000u);
    std::printf("25,000 squares of 100,000 shuffled LINEs: %.3f s\n", seconds);
}

// Drawings written by ezdxf as CAD programs write them, checked against the parts shapely
// finds in the same geometry (support/real_drawings.py). Skipped where /usr/bin/python3 has
// no ezdxf or shapely.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/dxf_fixture.hpp"
#include "tarsk/import/dxf_import.hpp"
#include "tarsk/import/outline_chaining.hpp"

using namespace tarsk::import;

namespace fx = import_fixture;

namespace {

// The fields are read in the order area, holes, box, and the box holds minimum x, minimum y,
// maximum x and maximum y.
struct ExpectedPart {
    double area = 0.0;
    std::size_t holes = 0;
    double box[4] = {};
};

// The command succeeds only if both modules can be imported. Its output is discarded, so a missing
// one does not clutter the test log.
bool python_judges_available() {
    return std::system("/usr/bin/python3 -c 'import ezdxf, shapely' >/dev/null 2>&1") == 0;
}

// The command's exit status is not passed on, and a pipe that cannot be opened gives an empty
// string. Callers have to judge success by the text.
std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

}  // namespace

TEST(RealDrawings, PartsMatchShapelyOnTheSameGeometry) {
    if (!python_judges_available()) GTEST_SKIP() << "python3-ezdxf or python3-shapely missing";
    fx::TempDir dir;
    // Error output is merged in, so a Python traceback reaches the word loop below and is shown in
    // its failure message.
    const std::string output =
        run("/usr/bin/python3 " IMPORT_TEST_SUPPORT_DIR "/real_drawings.py " + dir.path().string() +
            " 2>&1");
    std::map<std::string, std::vector<ExpectedPart>> expected;
    std::istringstream in(output);
    std::string word;
    std::string current;
    // Each record is the word "file", a name and a count, followed by six numbers for each part.
    // Any other word in place of "file" ends the test.
    while (in >> word) {
        if (word == "file") {
            std::size_t count = 0;
            in >> current >> count;
            for (std::size_t i = 0; i < count; ++i) {
                ExpectedPart p;
                in >> p.area >> p.holes >> p.box[0] >> p.box[1] >> p.box[2] >> p.box[3];
                expected[current].push_back(p);
            }
        } else {
            FAIL() << "unexpected output of the drawing script:\n" << output;
        }
    }
    ASSERT_EQ(expected.size(), 8u) << output;

    for (const auto& [name, parts] : expected) {
        SCOPED_TRACE(name);
        DxfImportOptions options;
        options.chord_tolerance = 0.01;
        const DxfImportResult r = import_dxf_parts((dir.path() / name).string(), options);
        ASSERT_TRUE(r.ok) << r.error;
        // Equal counts guarantee that every expected part below still finds an unused shape, so
        // best ends up as a valid index.
        ASSERT_EQ(r.shapes.size(), parts.size());
        // Copies of one part have one area: pair each expected part with the nearest shape.
        std::vector<bool> used(r.shapes.size(), false);
        for (std::size_t i = 0; i < parts.size(); ++i) {
            SCOPED_TRACE(i);
            const ExpectedPart& e = parts[i];
            // The size of the list means that no candidate has been found yet. The distance adds
            // the four box offsets to the difference in area, so copies with equal areas are told
            // apart by position.
            std::size_t best = r.shapes.size();
            double best_distance = 0.0;
            for (std::size_t k = 0; k < r.shapes.size(); ++k) {
                if (used[k]) continue;
                const auto& b = r.shapes[k].bbox;
                const double d = std::fabs(b.min_x - e.box[0]) + std::fabs(b.min_y - e.box[1]) +
                                 std::fabs(b.max_x - e.box[2]) + std::fabs(b.max_y - e.box[3]) +
                                 std::fabs(r.shapes[k].area - e.area);
                if (best == r.shapes.size() || d < best_distance) {
                    best = k;
                    best_distance = d;
                }
            }
            used[best] = true;
            // The area tolerance grows with the part: for an area of 1000 it is 1 + 0.5 = 1.5.
            const ImportedShape& s = r.shapes[best];
            // Chords of 0.01 mm against shapely's 0.001 mm.
            EXPECT_NEAR(s.area, e.area, 1e-3 * e.area + 0.5);
            EXPECT_EQ(s.polygon.holes.size(), e.holes);
            EXPECT_EQ(s.contour.holes.size(), e.holes);
            const double got[4] = {s.bbox.min_x, s.bbox.min_y, s.bbox.max_x, s.bbox.max_y};
            for (int k = 0; k < 4; ++k)
                EXPECT_NEAR(got[k], e.box[k], 0.05 + 1e-6 * std::fabs(e.box[k]));
            // The arc-preserving contour covers the same ground as the polygon, outer
            // counter-clockwise and holes clockwise, also for mirrored copies.
            const double outer = std::fabs(loop_signed_area(s.polygon.outer));
            EXPECT_NEAR(bulge_signed_area(s.contour.outer), outer, 1e-3 * outer + 0.5);
            for (std::size_t h = 0; h < s.contour.holes.size(); ++h) {
                const double hole = std::fabs(loop_signed_area(s.polygon.holes[h]));
                EXPECT_NEAR(bulge_signed_area(s.contour.holes[h]), -hole, 1e-3 * hole + 0.5);
            }
        }
    }
}

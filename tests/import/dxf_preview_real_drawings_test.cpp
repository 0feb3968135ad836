// Drawings written by another program (ezdxf): the reader's test drawings of every version
// and the part drawings of the import tests load into the preview with the entity counts per
// type and the boxes that ezdxf's reading of the same model space gives
// (support/preview_expect.py).

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "tarsk/import/dxf_preview_loader.hpp"
#include "voskel_test/temp_dir.hpp"

namespace {

using namespace tarsk::import;
namespace fs = std::filesystem;

// True only when the shell ran and the command ended with status 0, so a missing module counts as
// a failure too.
bool pr_run(const std::string& command) { return std::system(command.c_str()) == 0; }

TEST(DxfPreviewRealDrawings, CountsAndBoxesMatchEzdxf) {
    if (::access("/usr/bin/python3", X_OK) != 0 ||
        !pr_run("/usr/bin/python3 -c 'import ezdxf' >/dev/null 2>&1")) {
        GTEST_SKIP() << "python3-ezdxf missing";
    }
    voskel_test::TempDir dir("dxf_preview_real");
    // Each script gets the directory as its argument; the quotes keep a path with spaces in one
    // piece.
    const std::string out = " '" + dir.path().string() + "' >/dev/null";
    ASSERT_TRUE(pr_run("/usr/bin/python3 '" DXF_TEST_SUPPORT_DIR "/ezdxf_drawings.py'" + out));
    // Only the part drawings depend on shapely. Without it they are left out and the minimum at
    // the end drops from 20 to 15.
    const bool parts = pr_run("/usr/bin/python3 -c 'import shapely' >/dev/null 2>&1");
    if (parts) {
        ASSERT_TRUE(
            pr_run("/usr/bin/python3 '" IMPORT_TEST_SUPPORT_DIR "/real_drawings.py'" + out));
    }
    // Runs last, because it needs the drawings already written to the directory.
    ASSERT_TRUE(pr_run("/usr/bin/python3 '" IMPORT_TEST_SUPPORT_DIR "/preview_expect.py'" + out));

    std::size_t compared = 0;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        // The expectation files drive the loop, each paired with the drawing of the same stem.
        if (entry.path().extension() != ".preview") continue;
        fs::path dxf = entry.path();
        dxf.replace_extension(".dxf");
        SCOPED_TRACE(dxf.filename().string());
        DxfPreview preview;
        const DxfLoadResult r = load_dxf_preview(dxf.string(), preview);
        ASSERT_TRUE(r.ok) << r.error;
        std::map<std::string, std::size_t> counts;
        std::map<std::string, DxfBounds> boxes;
        for (const auto& e : preview.entities) {
            // The expected figures cover model space only.
            if (e.paper_space) continue;
            const std::string kind = dxf_entity_kind_name(e.kind);
            ++counts[kind];
            // The first box of a kind is stored as it is, so the union starts from a real box and
            // not from a default one that could add a false corner.
            auto [it, fresh] = boxes.try_emplace(kind, e.bounds);
            DxfBounds& b = it->second;
            b.min_x = std::min(b.min_x, e.bounds.min_x);
            b.min_y = std::min(b.min_y, e.bounds.min_y);
            b.max_x = std::max(b.max_x, e.bounds.max_x);
            b.max_y = std::max(b.max_y, e.bounds.max_y);
        }
        std::map<std::string, std::size_t> expected_counts;
        std::ifstream in(entry.path());
        std::string line;
        while (std::getline(in, line)) {
            // A line is either "count KIND n" or "box KIND min_x min_y max_x max_y".
            std::istringstream words(line);
            std::string what, kind;
            words >> what >> kind;
            if (what == "count") {
                words >> expected_counts[kind];
            } else if (what == "box") {
                double v[4];
                words >> v[0] >> v[1] >> v[2] >> v[3];
                // Checked before the lookup below, which would insert a default box for an unknown
                // kind.
                ASSERT_EQ(boxes.count(kind), 1u) << kind;
                const DxfBounds& b = boxes[kind];
                const float got[4] = {b.min_x, b.min_y, b.max_x, b.max_y};
                for (int i = 0; i < 4; ++i) {
                    // The tolerance is relative for large values and 1e-4 below 1: a side at 5000
                    // may differ by 0.5.
                    EXPECT_NEAR(got[i], v[i], 1e-4 * std::max(1.0, std::fabs(v[i])))
                        << kind << " side " << i;
                }
            }
        }
        // Comparing whole maps also catches a kind that only one side knows.
        EXPECT_EQ(counts, expected_counts);
        ++compared;
    }
    // Without this, a directory with no expectation files would pass with nothing compared.
    EXPECT_GE(compared, parts ? 20u : 15u);
}

}  // namespace

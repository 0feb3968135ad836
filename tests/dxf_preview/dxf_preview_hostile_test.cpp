// Hostile drawings through the whole preview: loaded from memory, then drawn by the viewport.
// Everything stays bounded, what is unusable is left out and counted.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "dravik/reader.hpp"
#include "tarsk/import/dxf_preview_loader.hpp"
#include "tarsk/import/dxf_viewport.hpp"

namespace {

using namespace tarsk::import;

// Writes a drawing as text, reads it back from memory into a preview and draws that preview at
// three zooms. The test builds the blocks first, then the entities that insert them, so the cycle
// is entered from the drawing itself. One context and one preview serve all the frames, so later
// zooms also meet whatever the earlier ones left behind.
struct PhText {
    std::string s;
    // Values go in unchecked, which lets a caller pass "nan", "1e300" or a negative radius as a
    // coordinate or size.
    void g(int code, const std::string& v) { s += std::to_string(code) + "\n" + v + "\n"; }
    void line(const std::string& x0, const std::string& y0, const std::string& x1,
              const std::string& y1) {
        g(0, "LINE");
        g(8, "0");
        g(10, x0);
        g(20, y0);
        g(11, x1);
        g(21, y1);
    }
    void circle(const std::string& r) {
        g(0, "CIRCLE");
        g(8, "0");
        g(10, "5");
        g(20, "5");
        g(40, r);
    }
    void insert(const std::string& block) {
        g(0, "INSERT");
        g(8, "0");
        g(2, block);
        g(10, "0");
        g(20, "0");
    }
};

TEST(DxfPreviewHostile, HugeValuesBadRadiiLongSplinesBigTextsAndBlockCycles) {
    PhText d;
    d.g(0, "SECTION");
    d.g(2, "BLOCKS");
    for (const char* name : {"A", "B"}) {
        d.g(0, "BLOCK");
        d.g(8, "0");
        d.g(2, name);
        d.g(70, "0");
        d.g(10, "0");
        d.g(20, "0");
        d.line("0", "0", "10", "10");
        d.insert(name[0] == 'A' ? "B" : "A");  // the two blocks insert each other
        d.g(0, "ENDBLK");
    }
    d.g(0, "ENDSEC");
    d.g(0, "SECTION");
    d.g(2, "ENTITIES");
    d.line("0", "0", "100", "50");
    d.line("0", "0", "1e300", "0");
    // Each end still fits a float (up to about 3.4e38), but squaring such a length would overflow
    // one; 1e300 above fits only a double.
    d.line("-1e38", "-1e38", "1e38", "1e38");
    d.line("nan", "0", "inf", "5");
    for (const char* r : {"0", "-5", "1e-320"}) d.circle(r);
    d.g(0, "SPLINE");
    d.g(8, "0");
    d.g(71, "3");
    // Control points sweep x from 0 to 99 and then jump back with y one higher, ending at (99,
    // 49); no knots are given.
    for (int i = 0; i < 5000; ++i) {
        d.g(10, std::to_string(i % 100));
        d.g(20, std::to_string(i / 100));
    }
    d.g(0, "TEXT");
    d.g(8, "0");
    d.g(10, "0");
    d.g(20, "0");
    d.g(40, "2");
    d.g(1, std::string(2'000'000, 'W'));
    for (int i = 0; i < 100; ++i) d.insert("A");
    d.g(0, "ENDSEC");
    d.g(0, "EOF");

    DxfPreview preview;
    DxfLoadResult r;
    {
        // The reader is destroyed before the first frame, so drawing cannot lean on it.
        Dravik::Reader reader = Dravik::Reader::OpenMemory(d.s);
        reader.BuildIndex();
        load_dxf_preview_from_reader(reader, preview, r);
    }
    // A lower bound, because 1e-320 is tiny yet positive and may or may not be rejected.
    EXPECT_GE(r.rejected[kDxfCircle], 2u) << "zero and negative radii";
    EXPECT_EQ(preview.blocks.size(), 2u);
    preview.fit_to_visible_layers();
    EXPECT_TRUE(std::isfinite(preview.camera.world_min_x));
    EXPECT_TRUE(std::isfinite(preview.camera.world_max_x));

    zentra::Context ctx;
    DxfViewportOptions options;
    options.show_grid = true;
    options.style.primitive_budget = 50'000;
    for (const float zoom : {1.0f, 1000.0f, 0.01f}) {
        preview.camera.zoom = zoom;
        ctx.begin_frame(1'000'000'000);
        const DxfViewportResult v =
            DxfViewport(ctx, zentra::make_id("dxf_preview"), preview, 800, 600, options);
        ctx.end_frame();
        EXPECT_LE(v.drawn.primitives, 50'000u);
        // Twice the limit, for vertical and horizontal lines together.
        EXPECT_LE(v.grid_lines, 2 * kMaxGridLinesPerAxis);
    }
}

}  // namespace

/*
 * Records shapes into a DrawList, rasterises them on the CPU into small images and checks single
 * pixels or the full set of lit ones. Most drawing tests use white on black, so that lit_pixels
 * can turn an image into a readable list of coordinates. The later tests need no drawing: they
 * build flat images with solid, change one byte and check the comparison, the diff picture and the
 * choice of a diff file name. Pixels are four bytes each in row order, so (y * width + x) * 4 is
 * the red byte throughout.
 */
#include "zentra/devtools/software_rasterizer.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace {

using zentra::Color;
using zentra::Image;
using zentra::Rect;
using zentra::Vec2;
using zentra::paint::DrawList;
using namespace zentra::devtools;

const Color kBlack(0, 0, 0, 1);
const Color kWhite(1, 1, 1, 1);

// The set pixels of an image drawn in white over black, as "x,y" strings in row order.
std::vector<std::string> lit_pixels(const Image& img) {
    std::vector<std::string> out;
    for (std::uint32_t y = 0; y < img.height; ++y) {
        for (std::uint32_t x = 0; x < img.width; ++x) {
            // Only the red byte is looked at, so a shape in pure green or blue would count as
            // unlit. The cast widens y before the multiplication, which would otherwise be done in
            // 32 bits.
            if (img.pixels[(static_cast<std::size_t>(y) * img.width + x) * 4] != 0) {
                out.push_back(std::to_string(x) + "," + std::to_string(y));
            }
        }
    }
    return out;
}

TEST(SoftwareRasterizer, ShapesFillTheExpectedPixels) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*record)(DrawList&);
        std::vector<std::string> expected;
    };
    // In the first case the corners 0.9, 3.9 and 2.2 become 0, 3 and 2. The maximum edge is
    // exclusive, which leaves columns 0 to 2 and rows 0 to 1.
    const std::vector<Case> cases = {
        {"rect truncates its corners",
         [](DrawList& l) { l.add_rect_filled(Rect(0.9f, 0.9f, 3.9f, 2.2f), kWhite); },
         {"0,0", "1,0", "2,0", "0,1", "1,1", "2,1"}},
        {"circle of radius 0.5 is one pixel",
         [](DrawList& l) {
             // The circle's centre is the middle of pixel (2, 2); the middles of its neighbours
             // are at least 1 away, outside the radius.
             l.add_circle_filled({2.5f, 2.5f}, 0.5f, kWhite);
         },
         {"2,2"}},
        {"outline one pixel wide whatever the thickness",
         [](DrawList& l) { l.add_rect_outline(Rect(1, 1, 4, 3), kWhite, 5.0f); },
         {"1,1", "2,1", "3,1", "1,2", "2,2", "3,2"}},
        {"line includes both end points",
         [](DrawList& l) {
             // Both ends count, so a length of 3 lights four pixels.
             l.add_line({0, 0}, {3, 0}, kWhite);
         },
         {"0,0", "1,0", "2,0", "3,0"}},
        {"text is not rasterised",
         [](DrawList& l) {
             l.add_text({0, 0}, "hello", kWhite, 14.0f);
         },
         {}},
        {"alpha 0 changes nothing",
         [](DrawList& l) { l.add_rect_filled(Rect(0, 0, 6, 6), Color(1, 1, 1, 0)); },
         {}},
    };
    for (const Case& c : cases) {
        DrawList list;
        c.record(list);
        const Image img = rasterize_draw_list(list, 6, 6, kBlack);
        // The case name is printed on failure, since all cases share this line.
        EXPECT_EQ(lit_pixels(img), c.expected) << c.name;
    }
}

TEST(SoftwareRasterizer, TriangleFillsTheSamePixelsInBothWindings) {
    DrawList ccw;
    ccw.add_tri_filled({1, 1}, {9, 2}, {4, 8}, kWhite);
    DrawList cw;
    // The same three corners with the last two swapped, which reverses the winding.
    cw.add_tri_filled({1, 1}, {4, 8}, {9, 2}, kWhite);
    const Image a = rasterize_draw_list(ccw, 10, 10, kBlack);
    const Image b = rasterize_draw_list(cw, 10, 10, kBlack);
    // Without this check two blank images would pass the comparison below.
    EXPECT_FALSE(lit_pixels(a).empty());
    EXPECT_EQ(lit_pixels(a), lit_pixels(b));
    // The vertices themselves lie on the edges and are filled.
    EXPECT_NE(a.pixels[(1 * 10 + 1) * 4], 0);
    EXPECT_NE(a.pixels[(8 * 10 + 4) * 4], 0);
}

TEST(SoftwareRasterizer, TranslucentFillBlendsOverTheBackground) {
    DrawList list;
    list.add_rect_filled(Rect(0, 0, 1, 1), Color(1, 0, 0, 0.5f));
    const Image img = rasterize_draw_list(list, 1, 1, Color(0, 0, 1, 1));
    // R: 0 x 0.5 + 1 x 0.5 x 255; B: 255 x 0.5; A stays opaque.
    EXPECT_EQ(img.pixels[0], 127);
    EXPECT_EQ(img.pixels[1], 0);
    // Half of 255 is 127.5 and 127 is expected: the fraction is cut off, not rounded up.
    EXPECT_EQ(img.pixels[2], 127);
    EXPECT_EQ(img.pixels[3], 255);
}

TEST(SoftwareRasterizer, HugeAndNonFiniteCoordinatesStayBounded) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    DrawList list;
    list.add_line({-1e9f, -1e9f}, {1e9f, 1e9f}, kWhite);  // crosses the image diagonally
    list.add_line({-inf, 5}, {inf, 5}, kWhite);
    // No pixel is checked for this line; the test only needs the call to return with a valid
    // image.
    list.add_line({nan, nan}, {3e38f, -3e38f}, kWhite);
    list.add_rect_filled(Rect(-inf, -inf, inf, 1), Color(0, 1, 0, 1));
    // This circle and the triangle after it cover pixels checked below, but alpha 0 leaves those
    // unchanged while the extreme sizes still go through the rasteriser.
    list.add_circle_filled({5, 5}, 3e38f, Color(0, 0, 1, 0.0f));
    list.add_tri_filled({-1e30f, -1e30f}, {1e30f, 0}, {0, 1e30f}, Color(0, 0, 0, 0));
    const Image img = rasterize_draw_list(list, 16, 16, kBlack);
    ASSERT_TRUE(img.valid());
    // The diagonal's clipped part is drawn: a pixel in the middle of the diagonal is white.
    EXPECT_EQ(img.pixels[(8 * 16 + 8) * 4], 255);
    // The infinite horizontal line at y 5 spans the whole row.
    for (std::uint32_t x = 0; x < 16; ++x) EXPECT_EQ(img.pixels[(5 * 16 + x) * 4], 255) << x;
    // The rectangle reaching to infinity fills row 0.
    EXPECT_EQ(img.pixels[(0 * 16 + 7) * 4 + 1], 255);
}

TEST(SoftwareRasterizer, EmptySizeGivesAnEmptyImage) {
    DrawList list;
    list.add_rect_filled(Rect(0, 0, 4, 4), kWhite);
    // The list holds a rectangle, so the zero width or height alone must make the image invalid.
    EXPECT_FALSE(rasterize_draw_list(list, 0, 4, kBlack).valid());
    EXPECT_FALSE(rasterize_draw_list(list, 4, 0, kBlack).valid());
}

// Sets all four bytes of each pixel to v, alpha included, so the images are not opaque unless v is
// 255.
Image solid(std::uint32_t w, std::uint32_t h, std::uint8_t v) {
    Image img;
    img.width = w;
    img.height = h;
    img.pixels.assign(static_cast<std::size_t>(w) * h * 4, v);
    return img;
}

TEST(SoftwareRasterizer, CompareCountsDifferencesAboveTheTolerance) {
    const Image ref = solid(4, 3, 100);
    Image cur = ref;
    cur.pixels[(1 * 4 + 2) * 4 + 1] = 101;  // one channel of pixel (2, 1) off by one

    const CompareResult strict = compare_images(ref, cur, 0);
    EXPECT_FALSE(strict.match);
    // Pixels are counted, not channels, and the bounds below are half-open: pixel (2, 1) gives (2,
    // 1) to (3, 2).
    EXPECT_EQ(strict.differing_pixels, 1u);
    EXPECT_EQ(strict.total_pixels, 12u);
    EXPECT_EQ(strict.max_channel_diff, 1);
    EXPECT_EQ(strict.bounds, Rect(2, 1, 3, 2));
    EXPECT_NEAR(strict.match_percentage, 11.0f * 100.0f / 12.0f, 1e-4);

    // The tolerance is inclusive: a difference of 1 passes at tolerance 1.
    const CompareResult lenient = compare_images(ref, cur, 1);
    EXPECT_TRUE(lenient.match);
    EXPECT_FLOAT_EQ(lenient.match_percentage, 100.0f);

    const CompareResult resized = compare_images(ref, solid(3, 3, 100), 0);
    EXPECT_TRUE(resized.size_mismatch);
    // The total comes from the 4 x 3 reference, not the 3 x 3 image. On a size mismatch no pixels
    // are counted as differing, so callers must look at size_mismatch or the percentage.
    EXPECT_EQ(resized.total_pixels, 12u);
    EXPECT_EQ(resized.differing_pixels, 0u);
    EXPECT_FLOAT_EQ(resized.match_percentage, 0.0f);

    EXPECT_EQ(compare_images(Image{}, cur, 0).total_pixels, 0u);
}

TEST(SoftwareRasterizer, DiffImageMarksChangesOverAGreyReference) {
    const Image ref = solid(2, 1, 90);
    Image cur = ref;
    // Byte 4 is the red channel of the second pixel. The unchanged pixel is expected as grey 30, a
    // third of 90, and the changed one in red, both with alpha 255.
    cur.pixels[4] = 0;
    const Image diff = make_diff_image(ref, cur, 0);
    ASSERT_TRUE(diff.valid());
    EXPECT_EQ(std::vector<std::uint8_t>(diff.pixels.begin(), diff.pixels.end()),
              (std::vector<std::uint8_t>{30, 30, 30, 255, 255, 50, 50, 255}));
    EXPECT_FALSE(make_diff_image(ref, solid(1, 1, 90), 0).valid());
}

TEST(SoftwareRasterizer, DiffFileNamesNeverReplaceAnExistingFile) {
    const auto dir =
        std::filesystem::temp_directory_path() /
        ("raster_diff_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    std::filesystem::create_directories(dir);
    const std::string prefix = (dir / "vr_diff").string();
    EXPECT_EQ(next_free_diff_path(prefix, 3), prefix + "_3.ppm");
    // The temporary stream closes at the end of the statement, so the file exists before the next
    // search. With 3 and 4 taken, the search from 3 must give 5.
    std::ofstream(prefix + "_3.ppm") << "old";
    std::ofstream(prefix + "_4.ppm") << "old";
    EXPECT_EQ(next_free_diff_path(prefix, 3), prefix + "_5.ppm");
    // EXPECT failures do not leave the test, so this clean-up is still reached after one.
    std::filesystem::remove_all(dir);
}

}  // namespace

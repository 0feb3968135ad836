/*
 * Checks that SVG text either becomes an RGBA image and a texture or is refused with a message,
 * without needing a GPU. The SvgTexture tests write small files to the temporary folder, load them
 * through a renderer that records the pixels it gets and counts calls, and then inspect the
 * handle, the pixels and the counters. The SvgRasterize tests mostly pass text straight to the
 * rasteriser: hostile documents with a known outcome, then randomly mutated ones for which only
 * the general rules are checked. Success and failure must stay distinct throughout: an image with
 * a matching buffer, or an error text.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "zentra/backend/backend.hpp"
#include "zentra/user_texture.hpp"

namespace {

using zentra::rasterize_svg;
using zentra::SvgRaster;
using zentra::UserTexture;

// A renderer that only keeps textures and counts the calls the loader makes.
class TextureCountingBackend final : public zentra::backend::Backend {
  public:
    // Counts accepted textures and also supplies the next handle, so the first texture gets id 1.
    int registered = 0;
    int released = 0;
    // When set, register_texture fails as a renderer without room would, which lets a test reach
    // that path with a valid image.
    bool refuse = false;
    std::uint32_t last_width = 0, last_height = 0;
    std::vector<std::uint8_t> last_pixels;

    void init(const zentra::backend::SurfaceTarget&) override {}
    void shutdown() override {}
    void begin_frame() override {}
    void render(const zentra::paint::DrawList&) override {}
    void end_frame() override {}
    void get_size(int* w, int* h) override { *w = *h = 64; }
    void set_viewport(int, int, int, int) override {}
    bool capture_screenshot(zentra::Image&) override { return false; }
    const zentra::render::TextMetrics& text_metrics() const override { return metrics_; }
    std::uint32_t register_texture(const std::uint8_t* rgba, std::uint32_t w,
                                   std::uint32_t h) override {
        // Returning before the counter moves keeps registered at the number of accepted textures.
        // Zero is the id that means no texture.
        if (refuse) return 0;
        ++registered;
        last_width = w;
        last_height = h;
        // The pixels are copied so that a test can read them after the loader has returned and
        // freed its own image.
        last_pixels.assign(rgba, rgba + static_cast<std::size_t>(w) * h * 4);
        return static_cast<std::uint32_t>(registered);
    }
    // The id is ignored. The count alone shows whether a second release got this far.
    void release_texture(std::uint32_t) override { ++released; }
    std::uint32_t replace_texture(const std::uint8_t*, std::uint32_t, std::uint32_t) override {
        return 0;
    }
    void release_replaced_texture() override {}
    zentra::render::MeshId upload_mesh(const zentra::render::MeshData&) override { return 0; }
    bool update_mesh(zentra::render::MeshId, const zentra::render::MeshData&) override {
        return false;
    }
    void release_mesh(zentra::render::MeshId) override {}
    void set_gpu_profiler_enabled(bool) override {}
    bool is_gpu_profiler_enabled() const override { return false; }
    const zentra::backend::GpuProfilerData* get_gpu_profiler_data() const override {
        return nullptr;
    }
    const char* get_backend_name() const override { return "count"; }
    const char* get_adapter_name() const override { return "count"; }
    bool is_ready() const override { return true; }
    bool is_frame_in_progress() const override { return false; }

  private:
    zentra::render::FakeTextMetrics metrics_;
};

// Writes text to a fresh file in the test's temporary folder and returns its path.
std::string svg_file(const std::string& name, const std::string& text) {
    const auto dir = std::filesystem::temp_directory_path() / "zentra_svg_test";
    std::filesystem::create_directories(dir);
    const auto path = dir / name;
    // The stream is a temporary, closed at the end of this statement, so the text is on disk
    // before the path is returned. Opening it truncates a file left by an earlier run.
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
}

// The square covers 4 to 20 on both axes, leaving a transparent border of 4 units to test against.
const char* kRedSquare24 =
    R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24">)svg"
    R"svg(<rect x="4" y="4" width="16" height="16" fill="#ff0000"/></svg>)svg";

std::array<std::uint8_t, 4> svg_pixel(const zentra::Image& img, std::uint32_t x, std::uint32_t y) {
    // Rows follow each other without padding, 4 bytes per pixel: in a 48 px wide image, pixel (24,
    // 24) starts at (24 * 48 + 24) * 4 = 4704. The caller must keep x and y inside the image.
    const std::size_t i = (static_cast<std::size_t>(y) * img.width + x) * 4;
    return {img.pixels[i], img.pixels[i + 1], img.pixels[i + 2], img.pixels[i + 3]};
}

TEST(SvgTexture, LoadsAtScaleAndKeepsTheFillColour) {
    TextureCountingBackend backend;
    const std::string path = svg_file("red24.svg", kRedSquare24);
    const UserTexture t = zentra::load_svg_texture(backend, path.c_str(), 2.0f);
    ASSERT_TRUE(t.is_valid());
    EXPECT_EQ(t.id, 1u);
    // The handle carries the size in pixels after scaling: 24 * 2 = 48.
    EXPECT_EQ(t.width, 48.0f);
    EXPECT_EQ(t.height, 48.0f);
    // Stops here if the size is wrong, because the image below takes 48 x 48 for granted when it
    // indexes the pixels.
    ASSERT_EQ(backend.last_width, 48u);
    zentra::Image img{backend.last_pixels, 48, 48};
    // At scale 2 the square spans 8 to 40, so 24 is inside it and the 2 used below falls in the
    // border.
    EXPECT_EQ(svg_pixel(img, 24, 24), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
    // Outside the square the image stays transparent.
    EXPECT_EQ(svg_pixel(img, 2, 2)[3], 0);
}

TEST(SvgTexture, HandleFailuresGiveTheZeroHandle) {
    TextureCountingBackend backend;
    // At scale 0.05 its 10 units come to half a pixel, too little for an image.
    const std::string tiny = svg_file(
        "tiny.svg", R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10">)svg"
                    R"svg(<rect width="10" height="10" fill="#000"/></svg>)svg");
    const std::string bad = svg_file("bad.svg", "this is not <svg at all");
    const std::string red = svg_file("red.svg", kRedSquare24);
    // Failures come from each stage: reading the file, parsing, sizing and registering. They must
    // all look the same to the caller.
    struct Case {
        const char* name;
        std::string path;
        float scale;
        bool refuse;
    } cases[] = {
        {"scale makes it zero wide", tiny, 0.05f, false},
        {"scale too small to be sensible", red, 1.0e-6f, false},
        {"malformed", bad, 1.0f, false},
        {"missing file", "/nonexistent/zentra.svg", 1.0f, false},
        {"renderer refuses", red, 1.0f, true},
        {"negative scale", red, -1.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set for each case, so the refusal in one row does not carry over to the next.
        backend.refuse = c.refuse;
        // Declared inside the loop, so a message from an earlier case cannot satisfy the check on
        // this one.
        std::string error;
        const UserTexture t = zentra::load_svg_texture(backend, c.path.c_str(), c.scale, &error);
        EXPECT_EQ(t.id, 0u);
        EXPECT_EQ(t.width, 0.0f);
        EXPECT_EQ(t.height, 0.0f);
        EXPECT_FALSE(t.is_valid());
        EXPECT_FALSE(error.empty());
    }
    // Still zero after the refused case too, since a refusal is not counted. In the other cases
    // the loader must give up without leaving a texture behind.
    EXPECT_EQ(backend.registered, 0);
}

TEST(SvgTexture, ReleasingTwiceReachesTheRendererOnce) {
    TextureCountingBackend backend;
    const std::string path = svg_file("red_release.svg", kRedSquare24);
    UserTexture t = zentra::load_svg_texture(backend, path.c_str(), 1.0f);
    ASSERT_TRUE(t.is_valid());
    // The first release clears the handle through the reference. The second then finds id 0 and
    // makes no call, which is what guards against releasing a texture twice.
    zentra::release_user_texture(backend, t);
    zentra::release_user_texture(backend, t);
    EXPECT_EQ(backend.released, 1);
    EXPECT_EQ(t.id, 0u);
    EXPECT_EQ(t.width, 0.0f);
    // A handle that was never loaded has id 0 as well and takes the same path.
    UserTexture none;
    zentra::release_user_texture(backend, none);
    EXPECT_EQ(backend.released, 1);
}

TEST(SvgTexture, AspectRatio) {
    EXPECT_FLOAT_EQ((UserTexture{3, 64, 32}).aspect_ratio(), 2.0f);
    // An empty handle would mean 0 / 0, so a neutral ratio of 1 is given and layout code never
    // divides by zero or gets NaN.
    EXPECT_FLOAT_EQ(UserTexture{}.aspect_ratio(), 1.0f);
}

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// Untrusted files: every one is refused with a message or drawn within the limits, never
// crashes, hangs or allocates beyond them.
TEST(SvgRasterize, HostileInputIsRefusedOrBounded) {
    // The root element is left open here, so each case adds its own content and decides whether to
    // close it.
    const std::string head =
        R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32">)svg";
    // Some cases look harmless but cost a lot if followed blindly. A dash of 0.00001 along the
    // 30000 unit edge alone means 3 billion dashes, and the repeated path has 300000 line
    // segments. Both must end in an error, while deep nesting and cyclic gradients must still give
    // an image.
    struct Case {
        const char* name;
        // A std::string can hold zero bytes. The binary case passes its length of 9 explicitly,
        // because a plain literal would end at its first byte.
        std::string text;
        // NaN compares false with everything, so a test such as scale <= 0 would not catch it, and
        // infinity is greater than zero. That is why both have rows of their own.
        float scale;
        bool drawn;  // a valid image is expected, else an error
    } cases[] = {
        {"empty", "", 1.0f, false},
        {"whitespace only", "   \n", 1.0f, false},
        {"truncated tag", "<svg width=\"10\" height=\"10\"", 1.0f, false},
        {"binary garbage", std::string("\x00\xff\x13<svg\x00>", 9), 1.0f, false},
        {"millions of pixels declared", R"svg(<svg width="5000000" height="5000000"></svg>)svg",
         1.0f, false},
        {"huge scale", kRedSquare24, 1.0e6f, false},
        {"infinite scale", kRedSquare24, std::numeric_limits<float>::infinity(), false},
        {"NaN scale", kRedSquare24, std::numeric_limits<float>::quiet_NaN(), false},
        {"negative size", R"svg(<svg width="-20" height="-20"></svg>)svg", 1.0f, false},
        {"far-away coordinates",
         head + R"svg(<path d="M0 0 L1e30 1e30 L0 5z" fill="red"/></svg>)svg", 1.0f, false},
        {"nearly horizontal edges across a wide range",
         head + R"svg(<path d="M-900000 10 L900000 10.0001 L-900000 10.0002z" fill="red"/>)svg" +
             "</svg>",
         1.0f, true},
        {"enormous stroke",
         head + R"svg(<path d="M1 1 L30 30" stroke="red" stroke-width="1e30")svg"
                R"svg( stroke-linejoin="round"/></svg>)svg",
         1.0f, true},
        {"microscopic dashes on a long path",
         head + R"svg(<path d="M0 0 L30000 0 L0 30000" stroke="red" stroke-width="2")svg"
                R"svg( stroke-dasharray="0.00001"/></svg>)svg",
         1.0f, false},
        {"deeply nested groups",
         head + repeat("<g>", 200000) +
             R"svg(<rect width="8" height="8")svg"
             R"svg( fill="red"/>)svg" +
             repeat("</g>", 200000) + "</svg>",
         1.0f, true},
        {"unclosed nesting", head + repeat("<g transform=\"scale(2)\">", 5000), 1.0f, true},
        {"too many points",
         head + "<path fill=\"red\" d=\"M0 0" + repeat(" L1 1 L2 2", 150000) + "z\"/></svg>", 1.0f,
         false},
        {"cyclic gradient references",
         head +
             R"svg(<defs><linearGradient id="a" xlink:href="#b"/><linearGradient id="b")svg"
             R"svg( xlink:href="#a"/></defs><rect width="9" height="9" fill="url(#a)"/></svg>)svg",
         1.0f, true},
        {"empty svg element", head + "</svg>", 1.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SvgRaster r = rasterize_svg(c.text, c.scale);
        // Drawn means only that an image comes back, not that something is visible in it: the
        // empty svg element counts as drawn.
        if (c.drawn) {
            EXPECT_TRUE(r.ok()) << r.error;
            // The message is shown on failure, and the width must respect the default limit
            // whatever the document contains.
            EXPECT_LE(r.image.width, 4096u);
        } else {
            EXPECT_FALSE(r.ok());
            EXPECT_FALSE(r.error.empty());
            // A refused document must not hand back a partly filled image along with its error.
            EXPECT_TRUE(r.image.pixels.empty());
        }
    }
}

TEST(SvgRasterize, FileLargerThanTheLimitIsNotRead) {
    zentra::SvgLimits limits;
    // The document alone is already longer than 64 bytes, and the 200 spaces add to that. It is
    // otherwise valid and small, so the byte limit is the only ground for refusal.
    limits.max_file_bytes = 64;
    const std::string path =
        svg_file("long.svg", std::string(kRedSquare24) + std::string(200, ' '));
    const SvgRaster r = zentra::rasterize_svg_file(path, 1.0f, limits);
    EXPECT_FALSE(r.ok());
    // The wording is checked so that a failure to open the file cannot pass for the limit.
    EXPECT_NE(r.error.find("size limit"), std::string::npos) << r.error;
}

// A short mutation fuzz run over a few seed files (fixed seed): byte flips, insertions of
// markup fragments, truncations and repetitions. Run under the sanitizers it checks that the
// parser and rasteriser never read or write out of bounds; ZENTRA_SVG_FUZZ_RUNS makes it longer
// and ZENTRA_SVG_FUZZ_SEED varies it.
TEST(SvgRasterize, MutationFuzzStaysInBounds) {
    // The seeds are valid and cover different code: a plain fill, curves and arcs with a dashed
    // stroke, and a gradient under a rotation. Mutations of them get deeper into the drawing code
    // than random bytes would.
    const std::vector<std::string> seeds = {
        kRedSquare24,
        R"svg(<svg width="40" height="30" viewBox="0 0 20 15"><path d="M1 1 C5 20 15 -5 19 14 Q10 5 )svg"
        R"svg(2 12 A4 4 0 1 1 10 3 z" fill="#1aacb8" stroke="#000" stroke-width="1.5" )svg"
        R"svg(stroke-dasharray="2 1"/></svg>)svg",
        R"svg(<svg width="32" height="32"><defs><radialGradient id="g" cx="0.5" cy="0.5" r="0.5">)svg"
        R"svg(<stop offset="0" stop-color="#fff"/><stop offset="1" stop-color="#f0a500"/>)svg"
        R"svg(</radialGradient></defs><g transform="rotate(30 16 16)"><ellipse cx="16" cy="16" )svg"
        R"svg(rx="14" ry="8" fill="url(#g)"/><polygon points="3,3 29,3 16,29"/></g></svg>)svg",
    };
    // Pieces that change the structure or the numbers: unbalanced tags, open quotes and comments,
    // an empty view box, and values near the limits of float.
    const char* fragments[] = {"<g>",
                               "</g>",
                               "<path d=\"",
                               "\"",
                               "1e38",
                               "-",
                               "NaN",
                               "url(#",
                               "transform=\"matrix(1e20 0 0 1e20 0 0)\"",
                               "stroke-width=\"",
                               "<!--",
                               "<![CDATA[",
                               "&#",
                               "viewBox=\"0 0 0 0\"",
                               ">",
                               "<"};
    int runs = 1500;
    // atoi gives 0 for text that is not a number. The loop then does nothing, and the last check
    // fails because 0 is not greater than 0.
    if (const char* env = std::getenv("ZENTRA_SVG_FUZZ_RUNS")) runs = std::atoi(env);
    unsigned seed = 20261217;
    if (const char* env = std::getenv("ZENTRA_SVG_FUZZ_SEED"))
        seed = static_cast<unsigned>(std::strtoul(env, nullptr, 10));
    // The standard fixes the sequence of mt19937 for a given seed, and taking remainders avoids
    // the library's distributions, whose results may differ between implementations. A failing run
    // can therefore be repeated with the same seed.
    std::mt19937 rng(seed);
    // Compared with a tenth of the runs at the end: with the default 1500, more than 150 documents
    // must still give an image.
    int drawn = 0;
    for (int run = 0; run < runs; ++run) {
        std::string text = seeds[rng() % seeds.size()];
        // One to six edits, so some documents stay close to the seed and others drift far from it.
        const int edits = 1 + static_cast<int>(rng() % 6);
        // Truncation or erasing can leave no text, and the remainder by text.size() below would
        // then divide by zero.
        for (int e = 0; e < edits && !text.empty(); ++e) {
            const std::size_t at = rng() % text.size();
            switch (rng() % 5) {
                case 0:
                    // The whole byte range is possible, including zero and bytes that are not
                    // valid UTF-8.
                    text[at] = static_cast<char>(rng() % 256);
                    break;
                case 1:
                    text.insert(at, fragments[rng() % std::size(fragments)]);
                    break;
                case 2:
                    // Keeps the first at bytes, and with at = 0 the text is emptied and the edits
                    // stop.
                    text.resize(at);
                    break;
                case 3:
                    // Removes 1 to 8 bytes. erase stops at the end of the text if fewer are left.
                    text.erase(at, 1 + rng() % 8);
                    break;
                default:
                    // Repeats up to 39 bytes in place. substr returns a separate string, so
                    // growing text does not disturb what is being inserted.
                    text.insert(at, text.substr(at, rng() % 40));
                    break;
            }
        }
        // Shrinking, keeping and enlarging give the same shapes different pixel coverage.
        const float scales[] = {0.5f, 1.0f, 3.0f};
        const SvgRaster r = rasterize_svg(text, scales[rng() % 3]);
        if (r.ok()) {
            ++drawn;
            // Callers index pixels by width and height, so a buffer of any other size would mean
            // reading outside it or losing rows.
            ASSERT_EQ(r.image.pixels.size(),
                      static_cast<std::size_t>(r.image.width) * r.image.height * 4);
        } else {
            ASSERT_FALSE(r.error.empty());
        }
    }
    // The mutations must leave many files drawable, or the run tests only the parser's refusals.
    EXPECT_GT(drawn, runs / 10);
}

}  // namespace

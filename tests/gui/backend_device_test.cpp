// Start-up self-check of the WebGPU library binding: a device comes up on the software adapter,
// an empty frame reads back as the clear colour, and a texture's pixels survive the round trip.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/gpu_env.hpp"
#include "zentra/paint/draw_list.hpp"

namespace {

using zentra::backend::WGPUBackend;

TEST(BackendDevice, InitialisesHeadlessAndClearsEmptyFrame) {
    std::string error;
    WGPUBackend* b = gui_test::shared_backend(&error);
    ASSERT_NE(b, nullptr) << error;
    EXPECT_TRUE(b->is_ready());
    EXPECT_STRNE(b->get_adapter_name(), "Unknown");
    EXPECT_EQ(b->error_count(), 0u);

    zentra::paint::DrawList list;
    b->begin_frame();
    ASSERT_TRUE(b->is_frame_in_progress());
    b->render(list);
    zentra::Image image;
    ASSERT_TRUE(b->capture_screenshot(image));
    b->end_frame();
    ASSERT_TRUE(image.valid());
    EXPECT_EQ(image.width, 640u);
    EXPECT_EQ(image.height, 480u);
    int bad = 0;
    for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
        const int r = image.pixels[i], g = image.pixels[i + 1], bl = image.pixels[i + 2];
        if (std::abs(r - 26) > 1 || std::abs(g - 26) > 1 || std::abs(bl - 31) > 1 ||
            image.pixels[i + 3] != 255)
            ++bad;
    }
    EXPECT_EQ(bad, 0);
}

}  // namespace

namespace {

// The full font set from the system's DejaVu folder: start-up builds the regular face only;
// a style face is built when a frame first draws text in its slot, or when asked for. Then
// eight faces (no icon font is shipped), their pages as texture-array layers one after the
// other, and the style map of the regular slot.
TEST(BackendDevice, AllDejaVuFacesFillEightSlots) {
    if (!std::filesystem::exists("/usr/share/fonts/truetype/dejavu/DejaVuSansMono-BoldOblique.ttf"))
        GTEST_SKIP() << "DejaVu fonts not installed";
    gui_test::use_surfaceless_egl();
    zentra::backend::WGPUBackend backend;
    testing::internal::CaptureStdout();
    try {
        backend.init(nullptr, 32, 32);
    } catch (const std::exception& e) {
        testing::internal::GetCapturedStdout();
        FAIL() << e.what();
    }
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("extended Unicode glyphs to DEFAULT\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("Loaded "), std::string::npos) << log;
    EXPECT_EQ(backend.font_set().GetFontCount(), 1);

    // Mono text in a frame brings the mono face, and only it, before the frame is drawn.
    zentra::paint::DrawList list;
    list.add_text_mono({2, 2}, "W", zentra::Color(1, 1, 1), 24);
    testing::internal::CaptureStdout();
    backend.begin_frame();
    backend.render(list);
    zentra::Image image;
    EXPECT_TRUE(backend.capture_screenshot(image));
    backend.end_frame();
    log = testing::internal::GetCapturedStdout();
    // The glyph comes from the new face's layer of the array made again: it has ink.
    int ink = 0;
    for (std::size_t i = 0; i < image.pixels.size(); i += 4) ink += image.pixels[i] > 200;
    EXPECT_GT(ink, 10);
    EXPECT_NE(log.find("Loaded MONO font: "), std::string::npos) << log;
    EXPECT_EQ(backend.font_set().GetFontCount(), 2);
    EXPECT_EQ(backend.font_set().GetLayerIndex(zentra::paint::MONO),
              static_cast<int>(backend.font_set().GetFont(0)->page_count));

    testing::internal::CaptureStdout();
    for (std::uint8_t slot = 1; slot < 8; ++slot) EXPECT_TRUE(backend.ensure_font(slot)) << slot;
    EXPECT_FALSE(backend.ensure_font(zentra::paint::ICON));
    log = testing::internal::GetCapturedStdout();
    for (const char* line : {"Loaded BOLD font: ", "Loaded ITALIC font: ",
                             "Loaded BOLD_ITALIC font: ", "Loaded MONO_BOLD font: ",
                             "Loaded MONO_ITALIC font: ", "Loaded MONO_BOLD_ITALIC font: "}) {
        EXPECT_NE(log.find(line), std::string::npos) << line;
    }
    EXPECT_EQ(log.find("Loaded MONO font"), std::string::npos);
    EXPECT_EQ(log.find("Loaded ICON font"), std::string::npos);
    const auto& fonts = backend.font_set();
    EXPECT_EQ(fonts.GetFontCount(), 8);
    // Each font's pages are layers of their own, one after the other.
    const std::string loaded =
        "Font atlas loaded (1024x1024, " + std::to_string(fonts.GetLayerCount()) + " layer(s))\n";
    EXPECT_NE(log.find(loaded), std::string::npos) << log;
    EXPECT_EQ(backend.font_layer_count(), static_cast<std::uint32_t>(fonts.GetLayerCount()));
    EXPECT_EQ(fonts.GetLayerIndex(7),
              fonts.GetLayerIndex(6) + static_cast<int>(fonts.GetFont(6)->page_count));
    EXPECT_EQ(fonts.GetLayerIndex(8), -1);
    // No glyph is dropped: the regular face holds all of Cyrillic and the arrows it has, and
    // every style face holds Latin-1 and the program's symbols.
    EXPECT_GT(fonts.GetFont(0)->page_count, 1u);
    for (std::uint32_t cp = 0x0400; cp <= 0x04FF; ++cp)
        EXPECT_NE(&fonts.GetFont(0)->GetGlyph(cp), &fonts.GetFont(0)->fallback_glyph) << cp;
    for (std::uint8_t slot = 0; slot < 8; ++slot) {
        const auto* font = fonts.GetFont(slot);
        for (std::uint32_t cp : {0xE4u, 0xB0u, 0xB1u, 0xD8u, 0x20ACu, 0x2013u, 0x2014u, 0x2022u,
                                 0x2026u, 0x201Cu, 0x201Du, 0x201Eu, 0x2018u, 0x2019u})
            EXPECT_NE(&font->GetGlyph(cp), &font->fallback_glyph)
                << "slot " << int(slot) << " U+" << std::hex << cp;
    }
    EXPECT_EQ(fonts.GetStyleMap(0).variants[3], 4);
    EXPECT_EQ(fonts.GetStyleMap(0).count, 7u);
    // Extra ranges of the regular face: Latin-1 and Greek letters are in the atlas.
    EXPECT_NE(&fonts.GetFont(0)->GetGlyph(0xE9), &fonts.GetFont(0)->fallback_glyph);
    EXPECT_NE(&fonts.GetFont(0)->GetGlyph(0x3B1), &fonts.GetFont(0)->fallback_glyph);
    EXPECT_EQ(backend.error_count(), 0u);
}

}  // namespace

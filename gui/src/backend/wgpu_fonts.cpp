// WebGPU back end: finding the font files, building the font slots' atlases and uploading them
// into the font texture array.

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <vector>

#include "backend/wgpu_internal.hpp"

namespace zentra::backend {

using namespace wgpu_detail;

namespace {

struct SlotFile {
    std::uint8_t slot;
    const char* file;
    const char* log;
};

// Loading order of the fonts after the regular face (slot 0).
constexpr SlotFile kVariantFiles[] = {
    {paint::BOLD, "DejaVuSans-Bold.ttf", "Loaded BOLD font: "},
    {paint::MONO, "DejaVuSansMono.ttf", "Loaded MONO font: "},
    {paint::ITALIC, "DejaVuSans-Oblique.ttf", "Loaded ITALIC font: "},
    {paint::BOLD_ITALIC, "DejaVuSans-BoldOblique.ttf", "Loaded BOLD_ITALIC font: "},
    {paint::MONO_BOLD, "DejaVuSansMono-Bold.ttf", "Loaded MONO_BOLD font: "},
    {paint::MONO_ITALIC, "DejaVuSansMono-Oblique.ttf", "Loaded MONO_ITALIC font: "},
    {paint::MONO_BOLD_ITALIC, "DejaVuSansMono-BoldOblique.ttf", "Loaded MONO_BOLD_ITALIC font: "},
    {paint::ICON, "SegoeIcons.ttf", "Loaded ICON font: "},
};

constexpr float kAtlasFontSize = 48.0f;
constexpr std::uint32_t kAtlasSize = 1024;

bool can_open(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return file.good();
}

}  // namespace

std::string WGPUBackend::get_executable_dir() {
    char buffer[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof(buffer));
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof(buffer)) return {};
    const std::string path(buffer, static_cast<std::size_t>(n));
    const auto slash = path.find_last_of("/\\");
    if (slash == std::string::npos) return {};
    return path.substr(0, slash + 1);
}

std::string WGPUBackend::find_font_file(const std::string& name) const {
    const std::string dir = get_executable_dir();
    std::vector<std::string> candidates = {
        dir + "External/" + name,    dir + name,
        "External/" + name,          name,
        "../External/" + name,       "../../External/" + name,
        dir + "../External/" + name,
    };
    for (const std::string& system_dir : system_font_dirs_) candidates.push_back(system_dir + name);
    for (const std::string& candidate : candidates) {
        if (can_open(candidate)) return candidate;
    }
    return {};
}

int WGPUBackend::upload_font_texture_array(const paint::FontSet& fonts, std::uint8_t* data,
                                           std::uint32_t width, std::uint32_t height) {
    int layer = 0;
    const std::size_t layer_bytes = static_cast<std::size_t>(width) * height * 4;
    for (std::uint8_t slot = 0; slot < paint::FontSet::kSlotCount; ++slot) {
        const paint::FontAtlas* atlas = fonts.GetFont(slot);
        if (!atlas) continue;
        std::uint8_t* dst = data + layer_bytes * static_cast<std::size_t>(layer);
        std::memset(dst, 0, layer_bytes);
        const std::uint32_t rows = std::min(atlas->atlas_height, height);
        const std::uint32_t cols = std::min(atlas->atlas_width, width);
        if (atlas->pixels.size() >=
            static_cast<std::size_t>(atlas->atlas_width) * atlas->atlas_height * 4) {
            for (std::uint32_t y = 0; y < rows; ++y) {
                std::memcpy(
                    dst + static_cast<std::size_t>(y) * width * 4,
                    atlas->pixels.data() + static_cast<std::size_t>(y) * atlas->atlas_width * 4,
                    static_cast<std::size_t>(cols) * 4);
            }
        }
        ++layer;
    }
    return layer;
}

void WGPUBackend::load_font_atlases() {
    std::cout << kLogPrefix << "Loading font atlas...\n";
    const std::string regular = find_font_file("DejaVuSans.ttf");
    if (regular.empty()) {
        std::cerr << kLogPrefix << "WARNING: Font file not found in search paths\n"
                  << kLogPrefix << "Searched: External/DejaVuSans.ttf and other locations\n"
                  << kLogPrefix << "Text rendering will be disabled\n";
        return;
    }
    std::cout << kLogPrefix << "Found font at: " << regular << "\n";
    if (!font_set_.LoadSlot(paint::DEFAULT, regular.c_str(), kAtlasFontSize, kAtlasSize)) {
        std::cerr << kLogPrefix << "WARNING: Failed to load font atlas from: " << regular << "\n"
                  << kLogPrefix << "Text rendering will be disabled\n";
        return;
    }
    text_metrics_.set_font(font_set_.GetFont(paint::DEFAULT));
    std::string icon_path;
    for (const SlotFile& variant : kVariantFiles) {
        const std::string path = find_font_file(variant.file);
        if (path.empty()) continue;
        if (font_set_.LoadSlot(variant.slot, path.c_str(), kAtlasFontSize, kAtlasSize)) {
            std::cout << kLogPrefix << variant.log << path << "\n";
            if (variant.slot == paint::ICON) icon_path = path;
        }
    }
    if (paint::FontAtlas* icon = font_set_.GetFont(paint::ICON)) {
        const paint::UnicodeRange range{0xE700, 0xEA00};
        const int added = icon->LoadUnicodeRanges(icon_path.c_str(), &range, 1);
        std::cout << kLogPrefix << "Added " << added << " icon glyphs to ICON font\n";
    }
    paint::FontStyleMap style;
    style.variants = {1, 2, 3, 4, 5, 6, 7};
    style.count = 7;
    font_set_.SetStyleMap(paint::DEFAULT, style);
    if (paint::FontAtlas* font = font_set_.GetFont(paint::DEFAULT)) {
        static const paint::UnicodeRange ranges[] = {
            {0x00A0, 0x00FF}, {0x0100, 0x017F}, {0x0370, 0x03FF},
            {0x0400, 0x04FF}, {0x2190, 0x21FF}, {0x2200, 0x22FF},
            {0x2500, 0x257F}, {0x25A0, 0x25FF}, {0x2600, 0x26FF},
        };
        const int added = font->LoadUnicodeRanges(regular.c_str(), ranges, std::size(ranges));
        std::cout << kLogPrefix << "Added " << added << " extended Unicode glyphs to DEFAULT\n";
    }

    const int width = font_set_.GetMaxAtlasWidth();
    const int height = font_set_.GetMaxAtlasHeight();
    const int layers = font_set_.GetFontCount();
    if (width == 0 || height == 0 || layers == 0) {
        std::cerr << kLogPrefix << "Font atlas has zero size, skipping GPU texture creation\n";
        return;
    }
    font_layer_count_ = static_cast<std::uint32_t>(layers);
    WGPUTextureDescriptor desc{};
    desc.label = label("font_atlas_texture_array");
    desc.usage = WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst;
    desc.dimension = WGPUTextureDimension_2D;
    desc.size = {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                 font_layer_count_};
    desc.format = WGPUTextureFormat_RGBA8Unorm;
    desc.mipLevelCount = 1;
    desc.sampleCount = 1;
    // A single-layer texture would otherwise be bindable only as a plain 2D view on a
    // compatibility-level device.
    WGPUTextureBindingViewDimensionDescriptor binding_dimension{};
    binding_dimension.chain.sType = WGPUSType_TextureBindingViewDimensionDescriptor;
    binding_dimension.textureBindingViewDimension = WGPUTextureViewDimension_2DArray;
    if (compatibility_mode_) desc.nextInChain = &binding_dimension.chain;
    font_texture_ = wgpuDeviceCreateTexture(device_, &desc);
    if (!font_texture_) {
        std::cerr << kLogPrefix << "WARNING: Failed to create font atlas texture array\n";
        return;
    }
    std::vector<std::uint8_t> data(static_cast<std::size_t>(width) * height * 4 * layers, 0);
    upload_font_texture_array(font_set_, data.data(), static_cast<std::uint32_t>(width),
                              static_cast<std::uint32_t>(height));
    WGPUTexelCopyTextureInfo dst{};
    dst.texture = font_texture_;
    dst.aspect = WGPUTextureAspect_All;
    WGPUTexelCopyBufferLayout layout{0, static_cast<std::uint32_t>(width) * 4,
                                     static_cast<std::uint32_t>(height)};
    WGPUExtent3D extent{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                        font_layer_count_};
    wgpuQueueWriteTexture(queue_, &dst, data.data(), data.size(), &layout, &extent);

    WGPUTextureViewDescriptor view_desc{};
    view_desc.label = label("font_texture_view_array");
    view_desc.format = WGPUTextureFormat_RGBA8Unorm;
    view_desc.dimension = WGPUTextureViewDimension_2DArray;
    view_desc.mipLevelCount = 1;
    view_desc.arrayLayerCount = font_layer_count_;
    view_desc.aspect = WGPUTextureAspect_All;
    font_texture_view_ = wgpuTextureCreateView(font_texture_, &view_desc);
    if (!font_texture_view_) {
        std::cerr << kLogPrefix << "WARNING: Failed to create font texture array view\n";
        return;
    }
    font_sampler_ = wgpu_create_linear_sampler(device_, "font_sampler");
    if (!font_sampler_) {
        std::cerr << kLogPrefix << "WARNING: Failed to create font sampler\n";
        return;
    }
    std::cout << kLogPrefix << "Font atlas loaded (" << width << "x" << height << ", " << layers
              << " layer(s))\n";
    create_placeholder_texture();
}

}  // namespace zentra::backend

// WebGPU back end: finding the font files, building the font slots' atlases and uploading them
// into the font texture array.

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <future>
#include <vector>

#include "backend/wgpu_internal.hpp"
#include "zentra/paint/draw_list.hpp"
#include "zentra/paint/font_cache.hpp"

namespace zentra::backend {

using namespace wgpu_detail;

// The types the backend's font-job record holds: in a named namespace, since a class of the
// backend cannot hold types of an anonymous namespace.
namespace font_jobs {

struct SlotFile {
    std::uint8_t slot;
    const char* file;
    const char* log;
};

}  // namespace font_jobs

namespace {

using font_jobs::SlotFile;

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
constexpr std::uint32_t kAtlasPixelRange = 6;

// Extra glyphs of the regular face: Latin-1 and Latin Extended-A, Greek, Cyrillic, General
// Punctuation (dashes, quotes, bullet, ellipsis), Currency Symbols, arrows, mathematical
// operators, the diameter sign, box drawing, geometric shapes and miscellaneous symbols.
const std::vector<paint::UnicodeRange> kDefaultRanges = {
    {0x00A0, 0x00FF}, {0x0100, 0x017F}, {0x0370, 0x03FF}, {0x0400, 0x04FF},
    {0x2000, 0x206F}, {0x20A0, 0x20CF}, {0x2190, 0x21FF}, {0x2200, 0x22FF},
    {0x2300, 0x2300}, {0x2500, 0x257F}, {0x25A0, 0x25FF}, {0x2600, 0x26FF},
};
// The style faces: Latin-1 and the symbols the program's texts use (dashes, quotes, bullet,
// ellipsis, euro, degree, plus-minus, diameter).
const std::vector<paint::UnicodeRange> kVariantRanges = {
    {0x00A0, 0x00FF},
    {0x2000, 0x206F},
    {0x20A0, 0x20CF},
    {0x2300, 0x2300},
};
const std::vector<paint::UnicodeRange> kIconRanges = {{0xE700, 0xEA00}};

bool can_open(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return file.good();
}

// A slot's atlas recipe for a font file.
paint::AtlasRecipe recipe_for(const std::string& path,
                              const std::vector<paint::UnicodeRange>& ranges) {
    paint::AtlasRecipe recipe;
    recipe.font_path = path;
    recipe.size = kAtlasFontSize;
    recipe.atlas_size = kAtlasSize;
    recipe.pixel_range = kAtlasPixelRange;
    recipe.ranges = ranges;
    return recipe;
}

}  // namespace

namespace font_jobs {

// One face to load: its slot (null for the regular face) and its recipe, then the result.
struct FaceJob {
    const SlotFile* variant = nullptr;
    paint::AtlasRecipe recipe;
    paint::AtlasBuild built;
};

}  // namespace font_jobs

using font_jobs::FaceJob;

struct WGPUBackend::FontAtlasJobs {
    std::string regular;  // path of the regular face; empty when none was found
    std::vector<FaceJob> jobs;
};

// The style faces not built yet: each is built (or read from the cache) when a frame first
// draws text in its slot.
struct WGPUBackend::PendingFaces {
    std::vector<FaceJob> faces;
};

void WGPUBackend::PendingFacesDeleter::operator()(PendingFaces* p) const { delete p; }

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
        // Every page of a font is a layer of its own, in page order.
        const std::uint32_t pages = std::max<std::uint32_t>(atlas->page_count, 1);
        const std::size_t page_bytes =
            static_cast<std::size_t>(atlas->atlas_width) * atlas->atlas_height * 4;
        for (std::uint32_t page = 0; page < pages; ++page) {
            std::uint8_t* dst = data + layer_bytes * static_cast<std::size_t>(layer);
            std::memset(dst, 0, layer_bytes);
            const std::uint32_t rows = std::min(atlas->atlas_height, height);
            const std::uint32_t cols = std::min(atlas->atlas_width, width);
            if (atlas->pixels.size() >= page_bytes * (page + 1)) {
                const std::uint8_t* src = atlas->pixels.data() + page_bytes * page;
                for (std::uint32_t y = 0; y < rows; ++y) {
                    std::memcpy(dst + static_cast<std::size_t>(y) * width * 4,
                                src + static_cast<std::size_t>(y) * atlas->atlas_width * 4,
                                static_cast<std::size_t>(cols) * 4);
                }
            }
            ++layer;
        }
    }
    return layer;
}

void WGPUBackend::start_font_atlas_loading() {
    auto faces = std::make_shared<FontAtlasJobs>();
    faces->regular = find_font_file("DejaVuSans.ttf");
    pending_faces_.reset(new PendingFaces);
    if (!faces->regular.empty()) {
        faces->jobs.push_back({nullptr, recipe_for(faces->regular, kDefaultRanges), {}});
        for (const SlotFile& variant : kVariantFiles) {
            const std::string path = find_font_file(variant.file);
            if (path.empty()) continue;
            pending_faces_->faces.push_back(
                {&variant,
                 recipe_for(path, variant.slot == paint::ICON ? kIconRanges : kVariantRanges),
                 {}});
        }
    }
    // Start-up needs the regular face only (the context measures with it); the others follow
    // when first drawn.
    font_jobs_ = std::async(std::launch::async, [faces] {
        const auto cache_dir = paint::font_cache_dir();
        for (FaceJob& job : faces->jobs) job.built = paint::build_atlas(job.recipe, cache_dir);
        return faces;
    });
}

bool WGPUBackend::load_pending_face(std::uint8_t slot) {
    if (!pending_faces_ || font_set_.GetFont(paint::DEFAULT) == nullptr) return false;
    auto& faces = pending_faces_->faces;
    const auto it = std::find_if(faces.begin(), faces.end(),
                                 [slot](const FaceJob& f) { return f.variant->slot == slot; });
    if (it == faces.end()) return false;
    const FaceJob job = std::move(*it);
    faces.erase(it);  // one attempt: a face that fails is drawn with the regular one
    paint::AtlasBuild built = paint::build_atlas(job.recipe, paint::font_cache_dir());
    if (!font_set_.SetSlot(slot, std::move(built.atlas))) {
        std::cerr << kLogPrefix << "WARNING: Failed to load font: " << job.recipe.font_path << "\n";
        return false;
    }
    std::cout << kLogPrefix << job.variant->log << job.recipe.font_path << "\n";
    if (slot == paint::ICON)
        std::cout << kLogPrefix << "Added " << built.extra_glyphs << " icon glyphs to ICON font\n";
    return true;
}

bool WGPUBackend::ensure_font(std::uint8_t slot) {
    if (font_set_.GetFont(slot) != nullptr) return true;
    if (!load_pending_face(slot)) return false;
    // The layers of the faces after this one move up: the whole array is made again.
    if (device_) upload_font_atlases();
    return true;
}

void WGPUBackend::ensure_fonts_of(const paint::DrawList& list) {
    if (!pending_faces_ || pending_faces_->faces.empty()) return;
    std::uint32_t used = 0;  // bit per slot
    for (std::size_t layer = 0; layer < paint::DrawList::kLayerCount; ++layer) {
        for (const paint::DrawCommand& cmd : list.layer(layer)) {
            if (const auto* t = std::get_if<paint::Text>(&cmd)) {
                if (t->font != paint::DEFAULT && t->font < paint::FontSet::kSlotCount)
                    used |= 1u << t->font;
            } else if (const auto* r = std::get_if<paint::RichText>(&cmd)) {
                for (const paint::TextRun& run : r->runs)
                    if (run.font != paint::DEFAULT && run.font < paint::FontSet::kSlotCount)
                        used |= 1u << run.font;
            }
        }
    }
    bool loaded = false;
    for (std::uint8_t slot = 1; slot < paint::FontSet::kSlotCount; ++slot)
        if (((used >> slot) & 1u) && font_set_.GetFont(slot) == nullptr)
            loaded |= load_pending_face(slot);
    // One new texture array for every face this frame brought in.
    if (loaded && device_) upload_font_atlases();
}

void WGPUBackend::load_font_atlases() {
    std::cout << kLogPrefix << "Loading font atlas...\n";
    if (!font_jobs_.valid()) start_font_atlas_loading();
    const std::shared_ptr<FontAtlasJobs> faces = font_jobs_.get();
    const std::string& regular = faces->regular;
    if (regular.empty()) {
        std::cerr << kLogPrefix << "WARNING: Font file not found in search paths\n"
                  << kLogPrefix << "Searched: External/DejaVuSans.ttf and other locations\n"
                  << kLogPrefix << "Text rendering will be disabled\n";
        return;
    }
    std::cout << kLogPrefix << "Found font at: " << regular << "\n";
    std::vector<FaceJob>& jobs = faces->jobs;
    const int default_extra = jobs[0].built.extra_glyphs;
    if (!font_set_.SetSlot(paint::DEFAULT, std::move(jobs[0].built.atlas))) {
        std::cerr << kLogPrefix << "WARNING: Failed to load font atlas from: " << regular << "\n"
                  << kLogPrefix << "Text rendering will be disabled\n";
        return;
    }
    text_metrics_.set_font(font_set_.GetFont(paint::DEFAULT));
    paint::FontStyleMap style;
    style.variants = {1, 2, 3, 4, 5, 6, 7};
    style.count = 7;
    font_set_.SetStyleMap(paint::DEFAULT, style);
    std::cout << kLogPrefix << "Added " << default_extra << " extended Unicode glyphs to DEFAULT\n";
    if (upload_font_atlases()) create_placeholder_texture();
}

bool WGPUBackend::upload_font_atlases() {
    const int width = font_set_.GetMaxAtlasWidth();
    const int height = font_set_.GetMaxAtlasHeight();
    const int layers = font_set_.GetLayerCount();
    if (width == 0 || height == 0 || layers == 0) {
        std::cerr << kLogPrefix << "Font atlas has zero size, skipping GPU texture creation\n";
        return false;
    }
    // Work already submitted keeps the old texture alive until it is done with it.
    if (font_texture_view_) wgpuTextureViewRelease(font_texture_view_);
    if (font_texture_) wgpuTextureRelease(font_texture_);
    font_texture_view_ = nullptr;
    font_texture_ = nullptr;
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
        return false;
    }
    // One write per page, straight from the atlas when its pages have the array's size (the
    // usual case), so that tens of megabytes of pages are not staged and cleared again first.
    WGPUTexelCopyTextureInfo dst{};
    dst.texture = font_texture_;
    dst.aspect = WGPUTextureAspect_All;
    const WGPUTexelCopyBufferLayout layout{0, static_cast<std::uint32_t>(width) * 4,
                                           static_cast<std::uint32_t>(height)};
    const WGPUExtent3D extent{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                              1};
    const std::size_t layer_bytes = static_cast<std::size_t>(width) * height * 4;
    std::vector<std::uint8_t> staging;
    std::uint32_t layer = 0;
    for (std::uint8_t slot = 0; slot < paint::FontSet::kSlotCount; ++slot) {
        const paint::FontAtlas* atlas = font_set_.GetFont(slot);
        if (!atlas) continue;
        const bool same_size = atlas->atlas_width == static_cast<std::uint32_t>(width) &&
                               atlas->atlas_height == static_cast<std::uint32_t>(height) &&
                               atlas->pixels.size() >= layer_bytes * atlas->page_count;
        for (std::uint32_t page = 0; page < std::max<std::uint32_t>(atlas->page_count, 1);
             ++page, ++layer) {
            dst.origin = {0, 0, layer};
            if (same_size) {
                wgpuQueueWriteTexture(queue_, &dst, atlas->pixels.data() + layer_bytes * page,
                                      layer_bytes, &layout, &extent);
                continue;
            }
            // A smaller atlas: its page in the corner of a cleared layer.
            staging.assign(layer_bytes, 0);
            const std::size_t page_bytes =
                static_cast<std::size_t>(atlas->atlas_width) * atlas->atlas_height * 4;
            if (atlas->pixels.size() >= page_bytes * (page + 1)) {
                const std::uint8_t* src = atlas->pixels.data() + page_bytes * page;
                const std::uint32_t rows = std::min<std::uint32_t>(atlas->atlas_height, height);
                const std::uint32_t cols = std::min<std::uint32_t>(atlas->atlas_width, width);
                for (std::uint32_t y = 0; y < rows; ++y)
                    std::memcpy(staging.data() + static_cast<std::size_t>(y) * width * 4,
                                src + static_cast<std::size_t>(y) * atlas->atlas_width * 4,
                                static_cast<std::size_t>(cols) * 4);
            }
            wgpuQueueWriteTexture(queue_, &dst, staging.data(), layer_bytes, &layout, &extent);
        }
    }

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
        return false;
    }
    if (!font_sampler_) font_sampler_ = wgpu_create_linear_sampler(device_, "font_sampler");
    if (!font_sampler_) {
        std::cerr << kLogPrefix << "WARNING: Failed to create font sampler\n";
        return false;
    }
    std::cout << kLogPrefix << "Font atlas loaded (" << width << "x" << height << ", " << layers
              << " layer(s))\n";
    // Bind groups name the font view: those made before it changed are made again.
    if (default_bind_group_) {
        if (WGPUBindGroup group = create_bind_group(placeholder_view_)) {
            wgpuBindGroupRelease(default_bind_group_);
            default_bind_group_ = group;
        }
    }
    for (auto& [id, tex] : textures_) {
        if (WGPUBindGroup group = create_bind_group(tex.view)) {
            if (tex.bind_group) wgpuBindGroupRelease(tex.bind_group);
            tex.bind_group = group;
        }
    }
    return true;
}

}  // namespace zentra::backend

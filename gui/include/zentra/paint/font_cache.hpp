#pragma once

// Built font atlases kept on disk, so that start-up reads them instead of computing every
// distance field again.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zentra/paint/font_atlas.hpp"

namespace zentra::paint {

// Everything an atlas is built from.
struct AtlasRecipe {
    std::string font_path;
    float size = 48.0f;               // pixel size of the distance fields
    std::uint32_t atlas_size = 1024;  // width and height of each page
    std::uint32_t pixel_range = 6;
    std::vector<UnicodeRange> ranges;  // added after the printable ASCII set
};

// The folder built atlases are cached in: the per-user cache folder's "Pellix/fonts" unless
// set_font_cache_dir chose another; nullopt when there is none (nothing is cached then).
std::optional<std::filesystem::path> font_cache_dir();
// Overrides the cache folder for the process (nullopt: no cache). GUI thread, before fonts load.
void set_font_cache_dir(std::optional<std::filesystem::path> dir);

// Key of an atlas: a hash of the font file's bytes and of every recipe parameter and the cache
// format. 0 when the font file cannot be read.
std::uint64_t atlas_cache_key(const AtlasRecipe& recipe);
// The cache file of a key inside a folder.
std::filesystem::path atlas_cache_file(const std::filesystem::path& dir, std::uint64_t key);

// Writes the atlas under the key (atomically: readers see the old file or the whole new one).
bool write_atlas_cache(const FontAtlas& atlas, std::uint64_t key,
                       const std::filesystem::path& file);
// Reads an atlas written under the key; null when the file is missing, truncated, corrupt
// (checksum), of another format or written for another key. font_path becomes the atlas's.
std::unique_ptr<FontAtlas> read_atlas_cache(const std::filesystem::path& file, std::uint64_t key,
                                            const std::string& font_path);

// An atlas ready for a font slot.
struct AtlasBuild {
    std::unique_ptr<FontAtlas> atlas;  // null when the font could not be loaded
    int extra_glyphs = 0;              // glyphs the ranges added
    bool from_cache = false;
};

// Reads the recipe's atlas from the cache folder, or builds it (LoadFont at the recipe's size
// with pixel_range, then LoadUnicodeRanges) and stores it there. A cache file that cannot be
// used is rebuilt and replaced. No cache folder: always built.
AtlasBuild build_atlas(const AtlasRecipe& recipe,
                       const std::optional<std::filesystem::path>& cache_dir);

}  // namespace zentra::paint

// Font atlases cached on disk: a small binary file per atlas, named by its key.
//
// Layout (little-endian, as written by this machine): magic "ZNTRATLS", uint32 format version,
// uint64 key, uint64 payload size, uint64 FNV-1a hash of the payload, then the payload: metrics,
// fallback glyph, glyph table, kerning pairs, ligatures and the page pixels.

#include "zentra/paint/font_cache.hpp"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string_view>

#include "platform/app_cache_dir.hpp"
#include "platform/mapped_file.hpp"
#include "platform/user_dirs.hpp"

namespace zentra::paint {

namespace fs = std::filesystem;

namespace {

constexpr char kMagic[8] = {'Z', 'N', 'T', 'R', 'A', 'T', 'L', 'S'};
// Hashed into every key and stored in every header, so raising it when the payload layout changes
// turns older files into misses.
constexpr std::uint32_t kFormatVersion = 1;
// 36 bytes: magic, version, key, payload size and hash. The reader starts the payload at this
// offset, so it has to match what write_atlas_cache puts in front of it.
constexpr std::size_t kHeaderSize = 8 + 4 + 8 + 8 + 8;
// Far above any real atlas; bounds what a damaged file can make the reader allocate.
constexpr std::uint32_t kMaxAtlasSide = 16384;
constexpr std::uint32_t kMaxPages = 64;

constexpr std::uint64_t kFnvOffset = 1469598103934665603ull;
constexpr std::uint64_t kFnvPrime = 1099511628211ull;

// The last argument lets a hash run on over several buffers: passing the result for A while
// hashing B gives the same value as hashing A and B joined.
std::uint64_t fnv1a(const void* data, std::size_t size, std::uint64_t hash = kFnvOffset) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) {
        hash ^= bytes[i];
        hash *= kFnvPrime;
    }
    return hash;
}

// Appends values as raw memory, so the type of each argument fixes its width on disk, and every
// put needs a get of the same width, in the same order, in read_atlas_cache.
struct Writer {
    std::string bytes;
    template <class T>
    void put(const T& value) {
        bytes.append(reinterpret_cast<const char*>(&value), sizeof(T));
    }
    void put_bytes(const void* data, std::size_t size) {
        bytes.append(static_cast<const char*>(data), size);
    }
};

// Bounds-checked reading: every get fails (and stays failed) past the end.
struct Reader {
    const char* data;
    std::size_t size;
    std::size_t at = 0;
    bool ok = true;

    template <class T>
    T get() {
        T value{};
        // at never passes size, so the subtraction cannot wrap. With size 10 and at 8, a uint32
        // finds 2 bytes where it needs 4, and the reader fails.
        if (!ok || size - at < sizeof(T)) {
            ok = false;
            return value;
        }
        // Copied rather than cast, because fields are packed and need not be aligned: the key, for
        // one, sits at offset 12.
        std::memcpy(&value, data + at, sizeof(T));
        at += sizeof(T);
        return value;
    }
    const char* take(std::size_t n) {
        if (!ok || size - at < n) {
            ok = false;
            return nullptr;
        }
        const char* p = data + at;
        at += n;
        return p;
    }
};

// The field order here and in get_glyph must stay the same, since nothing in the file names the
// fields.
void put_glyph(Writer& w, const Glyph& g) {
    for (float f : {g.uv_x0, g.uv_y0, g.uv_x1, g.uv_y1, g.advance, g.bearing_x, g.bearing_y,
                    g.width, g.height})
        w.put(f);
    w.put(g.page);
}

Glyph get_glyph(Reader& r) {
    Glyph g;
    for (float* f : {&g.uv_x0, &g.uv_y0, &g.uv_x1, &g.uv_y1, &g.advance, &g.bearing_x, &g.bearing_y,
                     &g.width, &g.height})
        *f = r.get<float>();
    g.page = r.get<std::uint32_t>();
    return g;
}

// The process's choice of cache folder; a function-local object, so that a setting made during
// another file's static initialisation is never overwritten by this one's.
struct CacheDirChoice {
    std::mutex mutex;
    // Separates no choice yet, which falls back to the platform folder, from a choice of no folder
    // at all.
    bool set = false;
    std::optional<fs::path> dir;
};

CacheDirChoice& cache_dir_choice() {
    static CacheDirChoice choice;
    return choice;
}

}  // namespace

std::optional<fs::path> font_cache_dir() {
    CacheDirChoice& c = cache_dir_choice();
    std::lock_guard<std::mutex> lock(c.mutex);
    if (c.set) return c.dir;
    if (auto base = platform::app_cache_dir("Pellix")) return *base / "fonts";
    return std::nullopt;
}

// An empty dir is remembered as a choice too: font_cache_dir then returns nullopt instead of the
// platform default.
void set_font_cache_dir(std::optional<fs::path> dir) {
    CacheDirChoice& c = cache_dir_choice();
    std::lock_guard<std::mutex> lock(c.mutex);
    c.set = true;
    c.dir = std::move(dir);
}

// Hashes the font file's contents and then the build parameters, so a change in either leads to
// another file name. The path itself is left out, so the same font at another path shares the
// entry. Returns 0 for a font that cannot be opened or is empty.
std::uint64_t atlas_cache_key(const AtlasRecipe& recipe) {
    platform::MappedFile font;
    if (!font.Open(recipe.font_path) || font.Size() == 0) return 0;
    std::uint64_t key = fnv1a(font.Data(), static_cast<std::size_t>(font.Size()));
    Writer params;
    params.put(kFormatVersion);
    params.put(recipe.size);
    params.put(recipe.atlas_size);
    params.put(recipe.pixel_range);
    params.put(FontAtlas::kMaxPages);
    for (const UnicodeRange& r : recipe.ranges) {
        params.put(r.first);
        params.put(r.last);
    }
    key = fnv1a(params.bytes.data(), params.bytes.size(), key);
    // 0 means no key to build_atlas, so a hash that happens to be 0 becomes 1.
    return key == 0 ? 1 : key;
}

fs::path atlas_cache_file(const fs::path& dir, std::uint64_t key) {
    char name[32];
    // Sixteen zero-padded hex digits, so key 1 gives 0000000000000001.atlas; with the terminator
    // that takes 23 of the 32 characters.
    std::snprintf(name, sizeof(name), "%016llx.atlas", static_cast<unsigned long long>(key));
    return dir / name;
}

bool write_atlas_cache(const FontAtlas& atlas, std::uint64_t key, const fs::path& file) {
    const std::size_t page_bytes =
        static_cast<std::size_t>(atlas.atlas_width) * atlas.atlas_height * 4;
    // The reader works out the pixel count from width, height and page count alone, so an atlas
    // whose buffer disagrees is not written.
    if (atlas.pixels.size() != page_bytes * atlas.page_count) return false;
    Writer p;
    p.put(atlas.font_size);
    p.put(atlas.line_height);
    p.put(atlas.ascender);
    p.put(atlas.descender);
    p.put(atlas.scale);
    p.put(atlas.pixel_range);
    p.put(atlas.atlas_width);
    p.put(atlas.atlas_height);
    p.put(atlas.page_count);
    p.put(static_cast<std::uint8_t>(atlas.has_kerning));
    p.put(static_cast<std::uint8_t>(atlas.has_ligatures));
    p.put(static_cast<std::uint8_t>(atlas.ligatures_enabled));
    put_glyph(p, atlas.fallback_glyph);
    p.put(static_cast<std::uint32_t>(atlas.glyphs.size()));
    for (const auto& [cp, g] : atlas.glyphs) {
        p.put(cp);
        put_glyph(p, g);
    }
    p.put(static_cast<std::uint32_t>(atlas.kerning.size()));
    for (const auto& [pair, value] : atlas.kerning) {
        p.put(pair);
        p.put(value);
    }
    p.put(static_cast<std::uint32_t>(atlas.ligatures.size()));
    for (const auto& [text, lig] : atlas.ligatures) {
        p.put(static_cast<std::uint8_t>(text.size()));
        p.put_bytes(text.data(), text.size());
        p.put(lig.code_point);
        p.put(lig.length);
    }
    p.put_bytes(atlas.pixels.data(), atlas.pixels.size());

    // The payload is finished first because the header carries its size and hash.
    Writer file_bytes;
    file_bytes.bytes.reserve(kHeaderSize + p.bytes.size());
    file_bytes.put_bytes(kMagic, sizeof(kMagic));
    file_bytes.put(kFormatVersion);
    file_bytes.put(key);
    file_bytes.put(static_cast<std::uint64_t>(p.bytes.size()));
    file_bytes.put(fnv1a(p.bytes.data(), p.bytes.size()));
    file_bytes.bytes += p.bytes;
    if (!platform::create_directories(file.parent_path())) return false;
    return platform::write_file_atomic(file, file_bytes.bytes);
}

std::unique_ptr<FontAtlas> read_atlas_cache(const fs::path& file, std::uint64_t key,
                                            const std::string& font_path) {
    // Mapped rather than read: the pixels are copied once, straight into the atlas.
    platform::MappedFile mapped;
    // The minimum size also keeps the subtraction of kHeaderSize below from wrapping.
    if (!mapped.Open(file.string()) || mapped.Size() < kHeaderSize) return nullptr;
    const std::string_view bytes(mapped.Data(), static_cast<std::size_t>(mapped.Size()));
    Reader h{bytes.data(), bytes.size()};
    const char* magic = h.take(sizeof(kMagic));
    if (!magic || std::memcmp(magic, kMagic, sizeof(kMagic)) != 0) return nullptr;
    if (h.get<std::uint32_t>() != kFormatVersion || h.get<std::uint64_t>() != key) return nullptr;
    const auto payload_size = h.get<std::uint64_t>();
    const auto checksum = h.get<std::uint64_t>();
    if (!h.ok || payload_size != bytes.size() - kHeaderSize) return nullptr;
    // Checked before any payload field is parsed, so a damaged payload is dropped here as a miss.
    if (fnv1a(bytes.data() + kHeaderSize, payload_size) != checksum) return nullptr;

    Reader r{bytes.data() + kHeaderSize, static_cast<std::size_t>(payload_size)};
    auto atlas = std::make_unique<FontAtlas>();
    atlas->font_size = r.get<float>();
    atlas->line_height = r.get<float>();
    atlas->ascender = r.get<float>();
    atlas->descender = r.get<float>();
    atlas->scale = r.get<float>();
    atlas->pixel_range = r.get<std::uint32_t>();
    atlas->atlas_width = r.get<std::uint32_t>();
    atlas->atlas_height = r.get<std::uint32_t>();
    atlas->page_count = r.get<std::uint32_t>();
    atlas->has_kerning = r.get<std::uint8_t>() != 0;
    atlas->has_ligatures = r.get<std::uint8_t>() != 0;
    atlas->ligatures_enabled = r.get<std::uint8_t>() != 0;
    // These values bound the glyph pages and the pixel size below. The negated comparison also
    // rejects a NaN font size, which a test for font_size <= 0 would let through.
    if (!r.ok || atlas->atlas_width == 0 || atlas->atlas_width > kMaxAtlasSide ||
        atlas->atlas_height == 0 || atlas->atlas_height > kMaxAtlasSide || atlas->page_count == 0 ||
        atlas->page_count > kMaxPages || !(atlas->font_size > 0.0f))
        return nullptr;
    atlas->fallback_glyph = get_glyph(r);
    const auto glyph_count = r.get<std::uint32_t>();
    // A count larger than the data stops at the first failed read; the zeros read by then are
    // discarded with the atlas by the final check.
    for (std::uint32_t i = 0; r.ok && i < glyph_count; ++i) {
        const auto cp = r.get<std::uint32_t>();
        const Glyph g = get_glyph(r);
        if (g.page >= atlas->page_count) return nullptr;
        atlas->glyphs[cp] = g;
    }
    const auto kerning_count = r.get<std::uint32_t>();
    for (std::uint32_t i = 0; r.ok && i < kerning_count; ++i) {
        const auto pair = r.get<std::uint64_t>();
        atlas->kerning[pair] = r.get<float>();
    }
    const auto ligature_count = r.get<std::uint32_t>();
    for (std::uint32_t i = 0; r.ok && i < ligature_count; ++i) {
        const auto length = r.get<std::uint8_t>();
        const char* text = r.take(length);
        Ligature lig;
        lig.code_point = r.get<std::uint32_t>();
        lig.length = r.get<std::uint8_t>();
        if (text != nullptr) atlas->ligatures[std::string(text, length)] = lig;
    }
    // At the limits this is 16384 * 16384 * 4 * 64 = 2^36 bytes, which a 64-bit size_t holds. take
    // compares it with the bytes left before any pixel memory is allocated.
    const std::size_t pixel_bytes =
        static_cast<std::size_t>(atlas->atlas_width) * atlas->atlas_height * 4 * atlas->page_count;
    const char* pixels = r.take(pixel_bytes);
    // Leftover bytes are refused as well, since they mean that the tables and the pixels do not
    // add up to the payload.
    if (!r.ok || pixels == nullptr || r.at != r.size) return nullptr;
    atlas->pixels.assign(reinterpret_cast<const std::uint8_t*>(pixels),
                         reinterpret_cast<const std::uint8_t*>(pixels) + pixel_bytes);
    atlas->font_path = font_path;
    return atlas;
}

// Tries the cache, then builds from the font and stores the result. Without a folder or a usable
// key it skips both cache steps. If the font fails to load, the result is returned before an atlas
// is put in it.
AtlasBuild build_atlas(const AtlasRecipe& recipe, const std::optional<fs::path>& cache_dir) {
    AtlasBuild out;
    const std::uint64_t key = cache_dir ? atlas_cache_key(recipe) : 0;
    const fs::path file = key != 0 ? atlas_cache_file(*cache_dir, key) : fs::path();
    if (key != 0) {
        out.atlas = read_atlas_cache(file, key, recipe.font_path);
        if (out.atlas) {
            out.from_cache = true;
            // The file does not record how many glyphs came from the ranges, so the count is
            // derived: 300 glyphs give 205 extra, 95 or fewer give 0.
            const int base = static_cast<int>(out.atlas->glyphs.size());
            out.extra_glyphs = base > 95 ? base - 95 : 0;
            return out;
        }
    }
    auto atlas = std::make_unique<FontAtlas>();
    if (!atlas->LoadFont(recipe.font_path.c_str(), recipe.size, recipe.atlas_size,
                         recipe.atlas_size, recipe.pixel_range))
        return out;
    if (!recipe.ranges.empty())
        out.extra_glyphs = atlas->LoadUnicodeRanges(recipe.font_path.c_str(), recipe.ranges.data(),
                                                    recipe.ranges.size());
    // A cache that cannot be written only costs the next start-up its time.
    if (key != 0) write_atlas_cache(*atlas, key, file);
    out.atlas = std::move(atlas);
    return out;
}

}  // namespace zentra::paint

// MSDF font atlas: glyph outlines from FreeType, distance fields, shelf packing, kerning and
// ligatures, and the text measurements built on them.

#include "zentra/paint/font_atlas.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <limits>

#include "fonts/msdf.hpp"

namespace zentra::paint {

namespace {

// Font units are divided by 64 (the "legacy" coordinate scaling of 26.6 fixed point), so that
// the transform and distance range of the atlas are expressed in those units.
constexpr double kUnitScale = 1.0 / 64.0;
constexpr double kEdgeAngleThreshold = 3.0;

// FreeType library and one face, released together.
class FontFile {
  public:
    // Errors are not thrown but left for ok() to report: after a null path or a failed start both
    // handles are null, and after a failed open only the face is.
    explicit FontFile(const char* path) {
        if (!path || FT_Init_FreeType(&library_) != 0) {
            library_ = nullptr;
            return;
        }
        if (FT_New_Face(library_, path, 0, &face_) != 0) face_ = nullptr;
    }
    // The face belongs to the library, so it is released first.
    ~FontFile() {
        if (face_) FT_Done_Face(face_);
        if (library_) FT_Done_FreeType(library_);
    }
    // A copy would release the same handles a second time.
    FontFile(const FontFile&) = delete;
    FontFile& operator=(const FontFile&) = delete;

    bool ok() const { return library_ && face_; }
    // The handle is valid only while this FontFile lives.
    FT_Face face() const { return face_; }

  private:
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
};

// The state that FreeType passes through its callbacks as a void pointer. The shape is borrowed,
// and position is the pen, needed because a callback receives the end of a segment but not its
// start.
struct OutlineContext {
    msdf::Shape* shape;
    msdf::Point position;
};

msdf::Point to_point(const FT_Vector* v) {
    return {static_cast<double>(v->x) * kUnitScale, static_cast<double>(v->y) * kUnitScale};
}

// Starts a contour, reusing a trailing one that is still empty so that two moves in a row do not
// leave a contour without segments. The other callbacks append to contours.back() and depend on
// this having run first. Returning 0 tells FreeType to go on.
int outline_move_to(const FT_Vector* to, void* user) {
    auto* ctx = static_cast<OutlineContext*>(user);
    if (ctx->shape->contours.empty() || !ctx->shape->contours.back().segments.empty())
        ctx->shape->contours.emplace_back();
    ctx->position = to_point(to);
    return 0;
}

int outline_line_to(const FT_Vector* to, void* user) {
    auto* ctx = static_cast<OutlineContext*>(user);
    const msdf::Point end = to_point(to);
    // A line of zero length is dropped; it has no direction to compute a distance from.
    if (end.x != ctx->position.x || end.y != ctx->position.y) {
        msdf::Segment s;
        s.degree = 1;
        s.p[0] = ctx->position;
        s.p[1] = end;
        ctx->shape->contours.back().segments.push_back(s);
        ctx->position = end;
    }
    return 0;
}

int outline_conic_to(const FT_Vector* control, const FT_Vector* to, void* user) {
    auto* ctx = static_cast<OutlineContext*>(user);
    const msdf::Point end = to_point(to);
    if (end.x != ctx->position.x || end.y != ctx->position.y) {
        msdf::Segment s;
        // The degree tells how many points are in use: degree 2 has start, control and end in p[0]
        // to p[2].
        s.degree = 2;
        s.p[0] = ctx->position;
        s.p[1] = to_point(control);
        s.p[2] = end;
        ctx->shape->contours.back().segments.push_back(s);
        ctx->position = end;
    }
    return 0;
}

// Added without the end-point test of the line and conic callbacks, since a cubic can leave its
// start and loop back to it with real extent.
int outline_cubic_to(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
    auto* ctx = static_cast<OutlineContext*>(user);
    const msdf::Point end = to_point(to);
    msdf::Segment s;
    s.degree = 3;
    s.p[0] = ctx->position;
    s.p[1] = to_point(c1);
    s.p[2] = to_point(c2);
    s.p[3] = end;
    ctx->shape->contours.back().segments.push_back(s);
    ctx->position = end;
    return 0;
}

// Loads a code point's outline and advance (in font units / 64). False when the font has no
// glyph for it or FreeType fails.
bool load_glyph(FT_Face face, std::uint32_t code_point, msdf::Shape& shape, double& advance) {
    // Index 0 is the font's "missing glyph" entry. Without this test FreeType would load that
    // placeholder shape for an unknown code point.
    if (FT_Get_Char_Index(face, code_point) == 0) return false;
    // Without scaling the outline arrives in font units, so no pixel size has to be set on the
    // face.
    if (FT_Load_Char(face, code_point, FT_LOAD_NO_SCALE) != 0) return false;
    shape.contours.clear();
    advance = static_cast<double>(face->glyph->advance.x) * kUnitScale;
    OutlineContext ctx{&shape, {}};
    FT_Outline_Funcs funcs{};
    funcs.move_to = outline_move_to;
    funcs.line_to = outline_line_to;
    funcs.conic_to = outline_conic_to;
    funcs.cubic_to = outline_cubic_to;
    if (FT_Outline_Decompose(&face->glyph->outline, &funcs, &ctx) != 0) return false;
    // Removes a last contour that received no segments. A blank glyph such as the space thus ends
    // with no contours and still returns true.
    if (!shape.contours.empty() && shape.contours.back().segments.empty())
        shape.contours.pop_back();
    return true;
}

// A double as a float, out-of-range values becoming infinities (a plain conversion would be
// undefined).
float to_float(double v) {
    if (v > std::numeric_limits<float>::max()) return std::numeric_limits<float>::infinity();
    if (v < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(v);
}

// One glyph on its way into the atlas.
struct WorkEntry {
    std::uint32_t code_point = 0;
    // LoadFont sets this when the glyph could be loaded, even with an empty outline;
    // LoadUnicodeRanges sets it only for an outline with contours. Entries without it take no cell
    // and keep just their advance.
    bool loaded = false;
    msdf::Shape shape;
    double advance = 0;  // pixels at the atlas size
    // Cell size in pixels, including the margin of the distance range on both sides.
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    float bearing_x = 0;
    float bearing_y = 0;
    double left = 0;  // shape bounds, font units / 64
    double bottom = 0;
    // Three floats per pixel of the cell, bottom row first.
    std::vector<float> field;
    // Top left corner of the cell within its page, not within the whole pixel buffer.
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t page = 0;
};

// Stage 1, first half: edge colouring, bounds, cell size and bearings of one glyph.
void measure_glyph(WorkEntry& e, double scale, std::uint32_t pixel_range) {
    e.shape.normalize();
    msdf::color_edges_simple(e.shape, kEdgeAngleThreshold, 0);
    const msdf::Bounds b = msdf::shape_bounds(e.shape);
    // A shape 10.3 units wide at scale 2 with range 4 needs 20.6 + 8, rounded up to 29 pixels. The
    // minimum of 1 also catches zero and negative extents, which must not reach the unsigned cast.
    e.width = static_cast<std::uint32_t>(
        std::max(1.0, std::ceil((b.right - b.left) * scale + 2.0 * pixel_range)));
    e.height = static_cast<std::uint32_t>(
        std::max(1.0, std::ceil((b.top - b.bottom) * scale + 2.0 * pixel_range)));
    // An empty shape (the space) has the "no bounds" sentinel, so its bearings are infinite.
    e.bearing_x = to_float(b.left * scale - pixel_range);
    // Downwards is positive. A glyph standing on the baseline, 10 pixels high with range 4, has a
    // cell 18 high and a bearing of 4 - 17 = -13, which puts the cell's last row 4 pixels below
    // the baseline.
    e.bearing_y = to_float(pixel_range - b.bottom * scale - (e.height - 1.0));
    e.left = b.left;
    e.bottom = b.bottom;
}

// Stage 1, second half: the distance field of a measured glyph.
void generate_field(WorkEntry& e, double scale, std::uint32_t pixel_range) {
    // The range converted from pixels to shape units. Subtracting the left and bottom bounds from
    // it gives the shift that leaves a margin of pixel_range pixels around the outline.
    const double range_units = static_cast<double>(pixel_range) / scale;
    e.field = msdf::generate_msdf(e.shape, static_cast<int>(e.width), static_cast<int>(e.height),
                                  scale, range_units - e.left, range_units - e.bottom,
                                  static_cast<double>(pixel_range));
}

// LoadFont runs both halves in one task. LoadUnicodeRanges calls them apart, as it needs the sizes
// for placement first and computes fields only for glyphs that found room.
void build_field(WorkEntry& e, double scale, std::uint32_t pixel_range) {
    measure_glyph(e, scale, pixel_range);
    generate_field(e, scale, pixel_range);
}

// Stage 2: copies a field into its cell, flipped so that the cell's top row is the glyph's top.
void copy_field(const WorkEntry& e, std::vector<std::uint8_t>& pixels, std::uint32_t atlas_width,
                std::uint32_t atlas_height) {
    // A field of unexpected size is not read at all, and the cell keeps its cleared pixels.
    if (e.field.size() != static_cast<std::size_t>(e.width) * e.height * 3) return;
    for (std::uint32_t row = 0; row < e.height; ++row) {
        const std::uint32_t ay = e.y + row;
        // A cell reaching past the page is cut off at its edge; the column loop does the same.
        // Without this the copy would run into the next row or page.
        if (ay >= atlas_height) break;
        // In a cell 10 high, row 0 takes source row 9.
        const std::uint32_t src_row = e.height - 1 - row;
        for (std::uint32_t col = 0; col < e.width; ++col) {
            const std::uint32_t ax = e.x + col;
            if (ax >= atlas_width) break;
            const float* src = &e.field[(static_cast<std::size_t>(src_row) * e.width + col) * 3];
            // Pages lie one after another in the same buffer: with 512 by 512 pages, page 1 starts
            // at pixel 262144.
            const std::size_t page_base =
                static_cast<std::size_t>(e.page) * atlas_width * atlas_height;
            std::uint8_t* dst =
                &pixels[(page_base + static_cast<std::size_t>(ay) * atlas_width + ax) * 4];
            for (int c = 0; c < 3; ++c) {
                // Field values can lie outside 0..1, so they are limited before the byte
                // conversion; 0.5 becomes 127.
                const float v = std::clamp(src[c] * 255.0f, 0.0f, 255.0f);
                dst[c] = static_cast<std::uint8_t>(v);
            }
            dst[3] = 255;
        }
    }
}

// A glyph that was not loaded keeps the defaults of Glyph apart from its advance, so text still
// moves on by the right amount.
Glyph make_glyph(const WorkEntry& e, std::uint32_t atlas_width, std::uint32_t atlas_height) {
    Glyph g;
    g.advance = static_cast<float>(e.advance);
    if (!e.loaded) return g;
    // Texture coordinates are fractions of one page: a cell at x 128, 32 wide, on a page 512 wide
    // runs from 0.25 to 0.3125.
    g.uv_x0 = static_cast<float>(e.x) / atlas_width;
    g.uv_y0 = static_cast<float>(e.y) / atlas_height;
    g.uv_x1 = static_cast<float>(e.x + e.width) / atlas_width;
    g.uv_y1 = static_cast<float>(e.y + e.height) / atlas_height;
    g.bearing_x = e.bearing_x;
    g.bearing_y = e.bearing_y;
    g.width = static_cast<float>(e.width);
    g.height = static_cast<float>(e.height);
    g.page = e.page;
    return g;
}

}  // namespace

// Places boxes left to right in rows, in the given order, with one free pixel between neighbours
// and between rows. At width 100 the sizes 40x20, 50x30 and 30x10 go to (0,0), (41,0) and (0,31).
// The height is not limited here; LoadFont splits the result into pages. Positions match the input
// index by index.
std::vector<std::array<std::uint32_t, 2>> pack_shelves(
    const std::vector<std::array<std::uint32_t, 2>>& sizes, std::uint32_t atlas_width) {
    std::vector<std::array<std::uint32_t, 2>> positions;
    positions.reserve(sizes.size());
    std::uint32_t x = 0, y = 0, row_height = 0;
    for (const auto& size : sizes) {
        const std::uint32_t w = size[0], h = size[1];
        if (x + w > atlas_width) {
            y += row_height + 1;
            x = 0;
            row_height = 0;
        }
        positions.push_back({x, y});
        x += w + 1;
        row_height = std::max(row_height, h);
    }
    return positions;
}

// Loads printable ASCII and replaces the previous contents of the atlas, including glyphs added by
// LoadUnicodeRanges. If the file cannot be opened it returns false before changing a member.
// Single glyphs missing from the font do not make it fail.
bool FontAtlas::LoadFont(const char* path, float size, std::uint32_t width, std::uint32_t height,
                         std::uint32_t range) {
    FontFile file(path);
    if (!file.ok()) return false;
    FT_Face face = file.face();

    atlas_width = width;
    atlas_height = height;
    page_count = 1;
    font_size = size;
    font_path = path;
    pixel_range = range;

    const double em = static_cast<double>(face->units_per_EM) * kUnitScale;
    // Pixels per shape unit: 2048 units per em are 32 after the division by 64, so size 48 gives
    // 1.5. A font reporting no em size falls back to 1.
    scale = em > 0 ? static_cast<float>(size / em) : 1.0f;
    const double asc = face->ascender * kUnitScale;
    const double desc = face->descender * kUnitScale;
    const double line = face->height * kUnitScale;
    line_height = static_cast<float>((asc - desc + line) * scale);
    ascender = static_cast<float>(asc * scale);
    // FreeType gives the descender as a negative number below the baseline; it is stored with the
    // sign turned.
    descender = static_cast<float>(-desc * scale);

    // Width of the space, for a font whose space glyph does not load.
    double space_advance = 0;
    if (FT_Load_Char(face, ' ', FT_LOAD_NO_SCALE) == 0)
        space_advance = static_cast<double>(face->glyph->advance.x) * kUnitScale;

    constexpr std::uint32_t kFirst = 32, kLast = 126;
    // Indexed by code point minus 32. The slots of missing characters are kept, so the index stays
    // valid.
    std::vector<WorkEntry> entries(kLast - kFirst + 1);
    for (std::uint32_t cp = kFirst; cp <= kLast; ++cp) {
        WorkEntry& e = entries[cp - kFirst];
        e.code_point = cp;
        double advance = 0;
        e.loaded = load_glyph(face, cp, e.shape, advance);
        if (e.loaded)
            e.advance = advance * scale;
        else if (cp == ' ')
            e.advance = space_advance * scale;
    }

    const double s = scale;
    // Loading above is sequential because one FT_Face must not be used by several threads at once.
    // From here on each task touches only its own entry and no FreeType handle.
    tbb::parallel_for(std::size_t{0}, entries.size(), [&](std::size_t i) {
        if (entries[i].loaded) build_field(entries[i], s, pixel_range);
    });

    std::vector<std::array<std::uint32_t, 2>> sizes;
    sizes.reserve(entries.size());
    // Missing glyphs take part as 0 by 0 boxes, so that positions and entries share their index.
    for (const WorkEntry& e : entries)
        sizes.push_back({e.loaded ? e.width : 0, e.loaded ? e.height : 0});
    const auto positions = pack_shelves(sizes, atlas_width);
    // Rows that run past the bottom of the page continue on a new page instead of being cut
    // off, so a small page still holds every glyph.
    std::uint32_t page = 0, page_top = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        WorkEntry& e = entries[i];
        const std::uint32_t h = sizes[i][1];
        // With pages 100 high and rows of height 40 at 0, 41 and 82, the third would end at 122,
        // so page 1 starts there and its y becomes 0. The test against page_top prevents a second
        // break in the same row. A glyph taller than a page opens no new one, and kMaxPages is the
        // limit.
        if (positions[i][1] - page_top + h > atlas_height && positions[i][1] > page_top &&
            h <= atlas_height && page + 1 < kMaxPages) {
            ++page;
            page_top = positions[i][1];
        }
        e.x = positions[i][0];
        e.y = positions[i][1] - page_top;
        e.page = page;
    }
    page_count = page + 1;

    // Also clears the old picture. The buffer must have its final size before the parallel copy,
    // as resizing would move the pixels under the running tasks.
    pixels.assign(static_cast<std::size_t>(atlas_width) * atlas_height * 4 * page_count, 0);
    // Packing gives the glyphs separate cells, so the tasks write different bytes and need no
    // lock.
    tbb::parallel_for(std::size_t{0}, entries.size(), [&](std::size_t i) {
        if (entries[i].loaded) copy_field(entries[i], pixels, atlas_width, atlas_height);
    });

    glyphs.clear();
    for (const WorkEntry& e : entries)
        glyphs[e.code_point] = make_glyph(e, atlas_width, atlas_height);
    // Code point '?' is in the range just stored, so this lookup does not add an entry. GetGlyph
    // hands out the copy for unknown code points.
    fallback_glyph = glyphs['?'];

    kerning.clear();
    has_kerning = false;
    if (FT_HAS_KERNING(face)) {
        for (std::uint32_t left = kFirst; left <= kLast; ++left) {
            const FT_UInt li = FT_Get_Char_Index(face, left);
            for (std::uint32_t right = kFirst; right <= kLast; ++right) {
                const FT_UInt ri = FT_Get_Char_Index(face, right);
                FT_Vector k{};
                if (FT_Get_Kerning(face, li, ri, FT_KERNING_UNSCALED, &k) != 0) continue;
                const double value = static_cast<double>(k.x) * kUnitScale;
                if (std::fabs(value) > 0.001) {
                    // The left character fills the upper 32 bits of the key and the right one the
                    // lower, so "AV" and "VA" differ. Values are in pixels at font_size and are
                    // scaled when text is measured.
                    kerning[(static_cast<std::uint64_t>(left) << 32) | right] =
                        static_cast<float>(value * scale);
                    // Stays false when the font has no pair worth storing, which lets the
                    // measuring functions skip the lookup.
                    has_kerning = true;
                }
            }
        }
    }

    ligatures.clear();
    has_ligatures = false;
    static const struct {
        const char* text;
        std::uint32_t code_point;
        std::uint8_t length;
    } kLigatures[] = {
        {"ffi", 0xFB03, 3}, {"ffl", 0xFB04, 3}, {"ff", 0xFB00, 2},
        {"fi", 0xFB01, 2},  {"fl", 0xFB02, 2},
    };
    for (const auto& lig : kLigatures) {
        msdf::Shape shape;
        double advance = 0;
        // A ligature is offered only if the font has a visible glyph for it. This stores the
        // mapping alone; the glyph's cell comes from LoadUnicodeRanges when its code point is
        // requested.
        if (load_glyph(face, lig.code_point, shape, advance) && !shape.contours.empty()) {
            ligatures[lig.text] = Ligature{lig.code_point, lig.length};
            has_ligatures = true;
        }
    }
    return true;
}

// Adds glyphs to an atlas that LoadFont has set up; it depends on scale, pixel_range, the page
// size and page_count from there. Existing glyphs are neither moved nor replaced. Returns how many
// code points were added, 0 for no input or an unreadable file.
int FontAtlas::LoadUnicodeRanges(const char* path, const UnicodeRange* ranges, std::size_t count) {
    if (count == 0 || !ranges) return 0;
    FontFile file(path);
    if (!file.ok()) return 0;
    FT_Face face = file.face();

    std::vector<WorkEntry> entries;
    for (std::size_t r = 0; r < count; ++r) {
        // Reversed ranges and those beyond the last Unicode code point are ignored. The upper
        // bound also keeps the loop counter from wrapping round.
        if (ranges[r].last < ranges[r].first || ranges[r].last > 0x10FFFF) continue;
        for (std::uint32_t cp = ranges[r].first; cp <= ranges[r].last; ++cp) {
            if (glyphs.count(cp)) continue;
            bool queued = false;
            // Catches ranges that overlap: a code point queued by an earlier range is not in
            // glyphs yet and would otherwise get two cells.
            for (const WorkEntry& e : entries) queued = queued || e.code_point == cp;
            if (queued) continue;
            WorkEntry e;
            e.code_point = cp;
            double advance = 0;
            // Code points the font lacks are passed over. They are not counted as dropped, so no
            // warning mentions them.
            if (!load_glyph(face, cp, e.shape, advance)) continue;
            e.advance = advance * scale;
            // Glyphs without an outline, such as wide spaces, need an advance but no cell.
            e.loaded = !e.shape.contours.empty();
            entries.push_back(std::move(e));
        }
    }
    if (entries.empty()) return 0;

    const double s = scale;
    for (WorkEntry& e : entries)
        if (e.loaded) measure_glyph(e, s, pixel_range);

    // First fit into the free space of the pages; a new page when none has room.
    struct Box {
        std::uint32_t x, y, w, h;
    };
    // The free space is worked out from the stored glyphs, since the atlas keeps no separate
    // record of it. A uv_x0 of 0.25 on a page 512 wide gives back x = 128.
    std::vector<std::vector<Box>> occupied(page_count);
    for (const auto& [cp, g] : glyphs) {
        if (g.width <= 0 || g.height <= 0 || g.page >= page_count) continue;
        occupied[g.page].push_back({static_cast<std::uint32_t>(g.uv_x0 * atlas_width),
                                    static_cast<std::uint32_t>(g.uv_y0 * atlas_height),
                                    static_cast<std::uint32_t>(g.width),
                                    static_cast<std::uint32_t>(g.height)});
    }
    // Smallest cell each page already refused: a cell at least as large cannot fit either.
    struct Refusal {
        std::uint32_t w = UINT32_MAX, h = UINT32_MAX;
    };
    std::vector<Refusal> refused(page_count);
    std::vector<const Box*> band;
    auto fit = [&](std::uint32_t page, WorkEntry& e) {
        // After a refusal of 20x30, a cell of 25x30 is turned away at once, while 18x40 is still
        // tried. This holds because pages only get fuller during the call.
        if (e.width >= refused[page].w && e.height >= refused[page].h) return false;
        // Candidate rows every 32 pixels; within a row the candidate moves past the overlapped
        // cell that ends first, so no free spot is skipped.
        for (std::uint32_t y = 0; y + e.height <= atlas_height; y += 32) {
            // The pointers lead into occupied, which grows between calls of fit, so the list is
            // rebuilt for every candidate row.
            band.clear();
            for (const Box& b : occupied[page])
                if (y < b.y + b.h && b.y < y + e.height) band.push_back(&b);
            std::uint32_t x = 0;
            while (x + e.width <= atlas_width) {
                std::uint32_t next = 0;
                bool hit = false;
                for (const Box* b : band) {
                    if (x < b->x + b->w && b->x < x + e.width) {
                        const std::uint32_t right = b->x + b->w + 1;
                        // The nearest right end plus one pixel of gap is the next place worth
                        // trying. It lies to the right of x, because an overlapping box ends
                        // beyond x, so the loop comes to an end.
                        next = hit ? std::min(next, right) : right;
                        hit = true;
                    }
                }
                if (!hit) {
                    e.x = x;
                    e.y = y;
                    e.page = page;
                    return true;
                }
                x = next;
            }
        }
        // Recorded only if smaller in both directions, so the stored size remains one that this
        // page really refused.
        if (e.width <= refused[page].w && e.height <= refused[page].h)
            refused[page] = {e.width, e.height};
        return false;
    };
    int added = 0;
    std::vector<std::size_t> placed;
    std::vector<std::uint32_t> dropped;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        WorkEntry& e = entries[i];
        if (!e.loaded) {
            Glyph g;
            g.advance = static_cast<float>(e.advance);
            glyphs[e.code_point] = g;
            ++added;
            continue;
        }
        bool found = false;
        // A cell larger than a page goes straight to the dropped list, without opening a page that
        // could not hold it.
        if (e.height <= atlas_height && e.width <= atlas_width) {
            for (std::uint32_t page = 0; !found && page < page_count; ++page) found = fit(page, e);
            if (!found && page_count < kMaxPages) {
                // occupied and refused are indexed by page and must grow together with page_count
                // before fit looks at the new page. Earlier pages keep their offsets in pixels, so
                // extending the buffer leaves them intact.
                ++page_count;
                occupied.emplace_back();
                refused.emplace_back();
                pixels.resize(static_cast<std::size_t>(atlas_width) * atlas_height * 4 * page_count,
                              0);
                found = fit(page_count - 1, e);
            }
        }
        if (!found) {
            dropped.push_back(e.code_point);
            continue;
        }
        // Recorded at once, so the next glyph is not put in the same spot.
        occupied[e.page].push_back({e.x, e.y, e.width, e.height});
        placed.push_back(i);
    }
    // Starts after the last resize of pixels, and the cells do not overlap, so the tasks can write
    // side by side.
    tbb::parallel_for(std::size_t{0}, placed.size(), [&](std::size_t k) {
        generate_field(entries[placed[k]], s, pixel_range);
        copy_field(entries[placed[k]], pixels, atlas_width, atlas_height);
    });
    // The glyph table is filled afterwards on one thread, because inserting from the parallel
    // tasks would be a data race.
    for (std::size_t i : placed) {
        glyphs[entries[i].code_point] = make_glyph(entries[i], atlas_width, atlas_height);
        ++added;
    }
    // Say which requested ranges lost glyphs instead of letting them turn into '?' silently.
    for (std::size_t r = 0; r < count && !dropped.empty(); ++r) {
        std::size_t lost = 0;
        // Adds 1 for each dropped code point inside the range. One that lies in two overlapping
        // ranges is reported for both.
        for (std::uint32_t cp : dropped) lost += cp >= ranges[r].first && cp <= ranges[r].last;
        if (lost == 0) continue;
        char range_text[40];
        std::snprintf(range_text, sizeof(range_text), "U+%04X..U+%04X", ranges[r].first,
                      ranges[r].last);
        std::cerr << "[zentra] WARNING: font atlas of " << font_path << " cannot hold " << lost
                  << " glyph(s) of " << range_text << " (" << page_count << " page(s) of "
                  << atlas_width << "x" << atlas_height << "); they draw as '?'\n";
    }
    return added;
}

// The reference points into the atlas, so it must not be kept across a LoadFont, which clears the
// table.
const Glyph& FontAtlas::GetGlyph(std::uint32_t code_point) const {
    auto it = glyphs.find(code_point);
    return it != glyphs.end() ? it->second : fallback_glyph;
}

float FontAtlas::GetKerning(std::uint32_t left, std::uint32_t right, float size) const {
    if (!has_kerning || font_size <= 0) return 0.0f;
    auto it = kerning.find((static_cast<std::uint64_t>(left) << 32) | right);
    if (it == kerning.end()) return 0.0f;
    // A stored -1.5 at atlas size 48 becomes -0.75 at size 24. The check of font_size above avoids
    // dividing by zero on an atlas without a font.
    return it->second * size / font_size;
}

// Looks at the start of text only and tries three bytes before two, so "ffice" gives "ffi" and not
// "ff". Cutting by bytes is fine because the keys are ASCII. Returns null when nothing matches or
// ligatures are switched off.
const Ligature* FontAtlas::FindLigature(std::string_view text) const {
    if (!has_ligatures || !ligatures_enabled || text.empty()) return nullptr;
    if (text.size() >= 3) {
        auto it = ligatures.find(std::string(text.substr(0, 3)));
        if (it != ligatures.end()) return &it->second;
    }
    if (text.size() >= 2) {
        auto it = ligatures.find(std::string(text.substr(0, 2)));
        if (it != ligatures.end()) return &it->second;
    }
    return nullptr;
}

float FontAtlas::GetGlyphAdvance(std::uint32_t code_point, float size) const {
    if (font_size <= 0) return 0.0f;
    return GetGlyph(code_point).advance * size / font_size;
}

// Adds up the advances without kerning, unlike MeasureTextWidth, and so includes the space after
// the last glyph.
float FontAtlas::MeasureAdvanceWidth(std::string_view text, float size) const {
    if (text.empty() || font_size <= 0) return 0.0f;
    const float s = size / font_size;
    float width = 0;
    const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
    std::size_t i = 0;
    while (i < text.size()) {
        const Utf8Decoded d = utf8_decode(data + i, text.size() - i);
        // Moves on by at least one byte, so a decode result of zero bytes cannot stall the loop.
        i += std::max<std::size_t>(d.bytes, 1);
        width += GetGlyph(d.code_point).advance * s;
    }
    return width;
}

// Measures up to the right edge of the last glyph's cell instead of its advance. With advances of
// 20, kerning -2 and a last cell 28 wide at bearing -4, the result is 20 - 2 + 24 = 42 at the
// atlas size, where the advances would give 38.
float FontAtlas::MeasureTextWidth(std::string_view text, float size) const {
    if (text.empty() || font_size <= 0) return 0.0f;
    const float s = size / font_size;
    float pen = 0;
    std::uint32_t previous = 0;
    const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
    std::size_t i = 0;
    while (i < text.size()) {
        const Utf8Decoded d = utf8_decode(data + i, text.size() - i);
        i += std::max<std::size_t>(d.bytes, 1);
        // A previous of 0 means that there is no left neighbour yet.
        if (previous != 0 && has_kerning) {
            auto it = kerning.find((static_cast<std::uint64_t>(previous) << 32) | d.code_point);
            if (it != kerning.end()) pen += s * it->second;
        }
        const Glyph& g = GetGlyph(d.code_point);
        if (i >= text.size()) {
            const float end = pen + g.advance * s;
            // Blank and zero-advance glyphs end at the pen plus the advance. The space loaded by
            // LoadFont does have a cell, but its bearing is infinite, so the isfinite test sends
            // it the same way.
            if (g.advance > 0 && g.width > 0) {
                const float drawn = pen + (g.bearing_x + g.width) * s;
                if (drawn > 0 && std::isfinite(drawn)) return drawn;
            }
            return end;
        }
        pen += g.advance * s;
        previous = d.code_point;
    }
    return pen;
}

}  // namespace zentra::paint

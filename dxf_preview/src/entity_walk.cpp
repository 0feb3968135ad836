/*
 * Narrows a drawing down to the entities a view has to consider, with a uniform grid in world
 * units and a pixel bitmap for tiny ones. draw_cache keeps the grid in the preview's draw index
 * and has EntityGrid::update rebuild it when the index revision or the entity count changes. build
 * then sorts entity numbers into cells, or into a separate list when a box is unusable or spans
 * too much. ViewWindow converts the clip rectangle to world bounds and, on request, clears the
 * bitmap that pixel_taken marks.
 */
#include "entity_walk.hpp"

#include <algorithm>
#include <cmath>

namespace tarsk::import::draw_detail {

bool boxed_kind(std::int32_t kind) {
    switch (kind) {
        case kDxfLine:
        case kDxfCircle:
        case kDxfArc:
        case kDxfLwPolyline:
        case kDxfPolyline:
        case kDxfPoint:
        case kDxfSolid:
        case kDxfEllipse:
        case kDxfSpline:
        case kDxfLeader:
            return true;
        default:
            return false;
    }
}

bool scales_with_zoom(std::int32_t kind) {
    // Points keep their size on screen and leaders carry text.
    return boxed_kind(kind) && kind != kDxfPoint && kind != kDxfLeader;
}

ViewWindow::ViewWindow(const zentra::paint::DrawList& list, const DxfCamera& cam, float w, float h,
                       float margin_px, bool pixels, std::vector<std::uint64_t>* storage) {
    if (list.clip_stack().empty()) return;
    clip = list.clip_stack().back();
    k = cam.pixels_per_unit(w, h);
    // The negated test also turns away NaN, and the window stays inactive.
    if (!(k > 0.0f) || !std::isfinite(k)) return;
    const double cx = cam.centre_x();
    const double cy = cam.centre_y();
    // Screen to world: with w = 800, no pan, k = 2 and a centre at 10, sx = 600 gives (600 - 400)
    // / 2 + 10 = 110.
    auto wx = [&](double sx) { return (sx - w * 0.5 - cam.pan_x) / k + cx; };
    auto wy = [&](double sy) { return cy - (sy - h * 0.5 - cam.pan_y) / k; };
    x0 = wx(clip.min_x - margin_px);
    x1 = wx(clip.max_x + margin_px);
    // Screen y grows downwards and world y upwards, so the clip's lower edge gives the smaller
    // world value.
    y0 = wy(clip.max_y + margin_px);
    y1 = wy(clip.min_y - margin_px);
    active = std::isfinite(x0) && std::isfinite(x1) && std::isfinite(y0) && std::isfinite(y1);
    if (!active || !pixels) return;
    cols = static_cast<int>(std::clamp(clip.max_x - clip.min_x, 0.0f, 16384.0f)) + 1;
    rows = static_cast<int>(std::clamp(clip.max_y - clip.min_y, 0.0f, 16384.0f)) + 1;
    // One buffer per thread, reused frame after frame: a steady frame allocates nothing.
    static thread_local std::vector<std::uint64_t> shared;
    // Windows that fall back to the shared buffer clear each other's marks, so two in use at once
    // on a thread need their own storage.
    if (storage == nullptr) storage = &shared;
    const std::size_t words = (static_cast<std::size_t>(cols) * rows + 63) / 64;
    storage->assign(words, 0);
    bits = storage;
}

// Only the pixel under the box's (min_x, min_y) corner is tested and marked. A box whose corner
// lies off the bitmap counts as not taken, so it still gets drawn.
bool ViewWindow::pixel_taken(const DxfBounds& b, const DxfCamera& cam, float w, float h) {
    if (!below_pixel(b)) return false;
    const DxfScreenPoint s = cam.world_to_screen(b.min_x, b.min_y, w, h);
    const float fx = std::floor(s.x - clip.min_x), fy = std::floor(s.y - clip.min_y);
    // Checked as floats before the casts, which also rejects NaN.
    if (!(fx >= 0.0f && fy >= 0.0f && fx < cols && fy < rows)) return false;
    const std::size_t cell = static_cast<std::size_t>(fy) * cols + static_cast<std::size_t>(fx);
    std::uint64_t& word = (*bits)[cell / 64];
    const std::uint64_t bit = std::uint64_t{1} << (cell % 64);
    if ((word & bit) != 0) return true;
    word |= bit;
    return false;
}

namespace {

// Below this many entities a full walk costs less than a frame needs anyway.
constexpr std::size_t kGridMinEntities = 4096;
// Entities per cell on average, and the most cells one entity is listed in.
constexpr std::size_t kEntitiesPerCell = 4;
constexpr std::size_t kMaxCellsPerEntity = 16;
constexpr int kMaxCellsPerAxis = 2048;

bool finite_box(const DxfBounds& b) {
    return std::isfinite(b.min_x) && std::isfinite(b.min_y) && std::isfinite(b.max_x) &&
           std::isfinite(b.max_y) && b.min_x <= b.max_x && b.min_y <= b.max_y;
}

// The value below which a share `q` of `v` lies (v is reordered).
double quantile(std::vector<float>& v, double q) {
    // For 5000 values and q = 0.001 this is 4.999, cut to index 4, the fifth smallest. v must not
    // be empty, or size() - 1 wraps around.
    const auto at = static_cast<std::size_t>(q * static_cast<double>(v.size() - 1));
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(at), v.end());
    return v[at];
}

}  // namespace

// Clamping puts positions beyond the grid in its border cells, for boxes and queries alike, so the
// two still meet there. It also keeps the value in range for the cast.
int EntityGrid::cell_x(double x) const {
    const double c = std::floor((x - gx0_) / cw_);
    return static_cast<int>(std::clamp(c, 0.0, static_cast<double>(nx_ - 1)));
}

int EntityGrid::cell_y(double y) const {
    const double c = std::floor((y - gy0_) / ch_);
    return static_cast<int>(std::clamp(c, 0.0, static_cast<double>(ny_ - 1)));
}

bool EntityGrid::visits_all(double x0, double y0, double x1, double y1) const {
    if (nx_ == 0) return true;
    const auto cells = static_cast<std::size_t>(cell_x(x1) - cell_x(x0) + 1) *
                       static_cast<std::size_t>(cell_y(y1) - cell_y(y0) + 1);
    // Over a quarter of the grid, marking and scanning costs more than testing every box.
    return cells * 4 >= static_cast<std::size_t>(nx_) * ny_;
}

void EntityGrid::update(const DxfDrawIndex& index, std::size_t n) {
    // Boxes changed under the same revision and count are not noticed.
    if (revision_ == index.revision && n_ == n) return;
    revision_ = index.revision;
    boxed_per_layer_.assign(index.layer_names.size(), 0);
    points_per_layer_.assign(index.layer_names.size(), 0);
    std::vector<std::uint8_t> boxed(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        // Points are a boxed kind too, so they are tested first to stay out of the other tally.
        if (index.kind[i] == kDxfPoint) {
            ++points_per_layer_[index.layer[i]];
        } else if (boxed_kind(index.kind[i])) {
            ++boxed_per_layer_[index.layer[i]];
        }
        boxed[i] = boxed_kind(index.kind[i]) ? 1 : 0;
    }
    build(n, index.bounds.data(), boxed.data());
}

void EntityGrid::build(std::size_t n, const DxfBounds* boxes, const std::uint8_t* boxed) {
    n_ = n;
    // Every early return below leaves nx_ at 0, which makes visits_all true and the walk a full
    // one.
    nx_ = ny_ = 0;
    start_.clear();
    items_.clear();
    apart_.clear();
    marks_.clear();
    // Entity numbers are stored in 32 bits, hence the upper limit.
    if (n < kGridMinEntities || n > 0xFFFFFFFFu) return;

    // The extent of the middle 99.8 % of the boxes, so that a few entities far out do not
    // spread the whole drawing over a handful of cells.
    std::vector<float> lo_x, lo_y, hi_x, hi_y;
    for (std::size_t i = 0; i < n; ++i) {
        const DxfBounds& b = boxes[i];
        if (boxed[i] == 0 || !finite_box(b)) continue;
        lo_x.push_back(b.min_x);
        lo_y.push_back(b.min_y);
        hi_x.push_back(b.max_x);
        hi_y.push_back(b.max_y);
    }
    // Counts usable boxes only, and guarantees that quantile gets values.
    if (lo_x.size() < kGridMinEntities) return;
    const double x0 = quantile(lo_x, 0.001), x1 = quantile(hi_x, 0.999);
    const double y0 = quantile(lo_y, 0.001), y1 = quantile(hi_y, 0.999);
    // The floor keeps the cell size above zero when the boxes all lie on one line.
    const double ex = std::max(x1 - x0, 1e-9), ey = std::max(y1 - y0, 1e-9);
    if (!std::isfinite(ex) || !std::isfinite(ey)) return;
    const double cells = static_cast<double>(lo_x.size() / kEntitiesPerCell);
    const double aspect = std::clamp(ex / ey, 1e-3, 1e3);
    // Splits the cells by the drawing's shape: 40,000 boxes give 10,000 cells, and at an aspect of
    // 4 that is 200 columns by 50 rows.
    nx_ = static_cast<int>(std::clamp(std::sqrt(cells * aspect), 1.0, double{kMaxCellsPerAxis}));
    ny_ = static_cast<int>(std::clamp(std::sqrt(cells / aspect), 1.0, double{kMaxCellsPerAxis}));
    gx0_ = x0;
    gy0_ = y0;
    cw_ = ex / nx_;
    ch_ = ey / ny_;

    // Two passes: count per cell, then fill in document order.
    const std::size_t cell_count = static_cast<std::size_t>(nx_) * ny_;
    start_.assign(cell_count + 1, 0);
    // Both passes go through this test, so the second writes exactly the slots the first counted.
    auto span = [&](std::size_t i, int& cx0, int& cy0, int& cx1, int& cy1) {
        const DxfBounds& b = boxes[i];
        if (boxed[i] == 0 || !finite_box(b)) return false;
        cx0 = cell_x(b.min_x);
        cx1 = cell_x(b.max_x);
        cy0 = cell_y(b.min_y);
        cy1 = cell_y(b.max_y);
        return static_cast<std::size_t>(cx1 - cx0 + 1) * (cy1 - cy0 + 1) <= kMaxCellsPerEntity;
    };
    for (std::size_t i = 0; i < n; ++i) {
        int cx0 = 0, cy0 = 0, cx1 = 0, cy1 = 0;
        if (!span(i, cx0, cy0, cx1, cy1)) continue;
        for (int cy = cy0; cy <= cy1; ++cy) {
            for (int cx = cx0; cx <= cx1; ++cx) ++start_[static_cast<std::size_t>(cy) * nx_ + cx];
        }
    }
    std::uint32_t sum = 0;
    // Turns counts into start offsets: 2, 0, 3 and the spare 0 become 0, 2, 2, 5, so cell c owns
    // items from start_[c] up to start_[c + 1].
    for (std::size_t c = 0; c <= cell_count; ++c) {
        const std::uint32_t here = start_[c];
        start_[c] = sum;
        sum += here;
    }
    items_.resize(sum);
    // A copy serves as write cursors, since start_ has to keep the offsets for queries.
    std::vector<std::uint32_t> fill(start_.begin(), start_.end() - 1);
    for (std::size_t i = 0; i < n; ++i) {
        int cx0 = 0, cy0 = 0, cx1 = 0, cy1 = 0;
        if (!span(i, cx0, cy0, cx1, cy1)) {
            apart_.push_back(static_cast<std::uint32_t>(i));
            continue;
        }
        for (int cy = cy0; cy <= cy1; ++cy) {
            for (int cx = cx0; cx <= cx1; ++cx) {
                items_[fill[static_cast<std::size_t>(cy) * nx_ + cx]++] =
                    static_cast<std::uint32_t>(i);
            }
        }
    }
    marks_.assign((n + 63) / 64, 0);
}

// The index must be refreshed first, as the grid update reads its arrays for each entity of the
// preview. The cast relies on the slot holding nothing but a DrawCache.
DrawCache& draw_cache(const DxfPreview& preview) {
    auto& slot = preview.draw_index.renderer_cache.data;
    if (!slot) slot = std::make_shared<DrawCache>();
    auto& cache = *static_cast<DrawCache*>(slot.get());
    cache.grid.update(preview.draw_index, preview.entities.size());
    return cache;
}

}  // namespace tarsk::import::draw_detail

#pragma once

// The walk over a document's entities that the frame drawing and its recordings share: which
// entities a view can show (a grid over their boxes, so that a zoomed-in view does not test
// every entity of a large drawing), the window of the view in world units, and the walk that
// paints them in document order.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <vector>

#include "painter.hpp"

namespace tarsk::import::draw_detail {

// Kinds whose box encloses everything they draw (up to a few pixels of stroke, dot or cross),
// so that a box outside the clip rectangle means nothing visible.
bool boxed_kind(std::int32_t kind);

// Kinds drawn only with world-sized parts: their primitives at one zoom, scaled about the
// view, are their primitives at another (the dots of curves under a pixel keep their size).
// Texts, point crosses and dimension arrowheads have sizes in pixels and are drawn afresh.
bool scales_with_zoom(std::int32_t kind);

// The world window of the draw list's clip rectangle, grown by a margin in pixels, and a
// bitmap of its pixels for entities under one pixel. Inactive without a clip rectangle.
struct ViewWindow {
    bool active = false;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    float k = 0.0f;
    zentra::Rect clip;
    int cols = 0, rows = 0;
    std::vector<std::uint64_t>* bits = nullptr;

    // Without `pixels` the bitmap is not set up and pixel_taken must not be called. The bitmap
    // lives in `storage` when given, else in a buffer of the thread reused by the next window.
    ViewWindow(const zentra::paint::DrawList& list, const DxfCamera& cam, float w, float h,
               float margin_px, bool pixels = true, std::vector<std::uint64_t>* storage = nullptr);

    bool outside(const DxfBounds& b) const {
        return b.max_x < x0 || b.min_x > x1 || b.max_y < y0 || b.min_y > y1;
    }
    bool below_pixel(const DxfBounds& b) const {
        return (b.max_x - b.min_x) * k < 1.0f && (b.max_y - b.min_y) * k < 1.0f;
    }
    // True when the box is under one pixel and its pixel already holds such an entity; marks
    // the pixel otherwise.
    bool pixel_taken(const DxfBounds& b, const DxfCamera& cam, float w, float h);
};

// A uniform grid over the boxes of a document's entities: each cell lists, in document order,
// the entities whose box meets it. Entities of unboxed kinds, with boxes that are not finite
// or that span many cells are listed apart and offered to every query. The grid covers the
// middle of the drawing (a stray entity far out does not stretch it); boxes beyond it count
// in its border cells. Small documents get no grid and are walked in full.
class EntityGrid {
  public:
    // Builds the grid for the index's entities (n of them) unless it is already built for
    // the index's revision.
    void update(const DxfDrawIndex& index, std::size_t n);
    // Builds the grid for n items with boxes[i]; items whose `boxed[i]` is 0 or whose box is
    // not finite are listed apart.
    void build(std::size_t n, const DxfBounds* boxes, const std::uint8_t* boxed);

    // Calls fn(i) for every entity whose box may meet the world rectangle (x0, y0)-(x1, y1) and
    // every entity listed apart, once each, in document order; every entity when there is no
    // grid or the rectangle covers much of it.
    template <class Fn>
    void visit(double x0, double y0, double x1, double y1, Fn&& fn);

    // True when visit over the rectangle would call fn for every entity anyway (no grid, or
    // the rectangle covers much of it).
    bool visits_all(double x0, double y0, double x1, double y1) const;

    // Entities of boxed kinds per layer of the index, points apart: what a view that
    // culls by boxes had to consider.
    const std::vector<std::uint64_t>& boxed_per_layer() const { return boxed_per_layer_; }
    const std::vector<std::uint64_t>& points_per_layer() const { return points_per_layer_; }

  private:
    std::uint64_t revision_ = ~std::uint64_t{0};
    std::size_t n_ = 0;
    int nx_ = 0, ny_ = 0;  // 0: no grid
    double gx0_ = 0, gy0_ = 0, cw_ = 1, ch_ = 1;
    std::vector<std::uint32_t> start_;  // per cell, into items_; one more at the end
    std::vector<std::uint32_t> items_;
    std::vector<std::uint32_t> apart_;
    std::vector<std::uint64_t> marks_;  // one bit per entity, all clear between queries
    std::vector<std::uint64_t> boxed_per_layer_, points_per_layer_;

    int cell_x(double x) const;
    int cell_y(double y) const;
};

template <class Fn>
void EntityGrid::visit(double x0, double y0, double x1, double y1, Fn&& fn) {
    if (visits_all(x0, y0, x1, y1)) {
        for (std::size_t i = 0; i < n_; ++i) fn(i);
        return;
    }
    const int cx0 = cell_x(x0), cx1 = cell_x(x1), cy0 = cell_y(y0), cy1 = cell_y(y1);
    std::size_t lo = marks_.size(), hi = 0;
    auto mark = [&](std::uint32_t i) {
        marks_[i / 64] |= std::uint64_t{1} << (i % 64);
        lo = std::min<std::size_t>(lo, i / 64);
        hi = std::max<std::size_t>(hi, i / 64 + 1);
    };
    for (int cy = cy0; cy <= cy1; ++cy) {
        for (int cx = cx0; cx <= cx1; ++cx) {
            const std::size_t c = static_cast<std::size_t>(cy) * nx_ + cx;
            for (std::uint32_t j = start_[c]; j < start_[c + 1]; ++j) mark(items_[j]);
        }
    }
    for (const std::uint32_t i : apart_) mark(i);
    for (std::size_t word = lo; word < hi; ++word) {
        std::uint64_t bits = marks_[word];
        marks_[word] = 0;
        while (bits != 0) {
            const int b = std::countr_zero(bits);
            bits &= bits - 1;
            fn(word * 64 + static_cast<std::size_t>(b));
        }
    }
}

// Where a recording holds the primitives of an entity that scales_with_zoom rejects: commands
// [begin, end) of its layer 0.
struct FixedSizeRange {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::uint32_t entity = 0;
};

struct EntityRecordings;  // defined with the replay

// The world box a block reference can draw in, or an inverted box when it cannot be bounded (a
// block whose points the block bounds leave out, or whose bounds were never computed).
DxfBounds reference_box(const Dravik::InsertEntity& insert, const DxfPreviewBlock& block);

// The boxes of the block references (per entry of the index's `inserts`) and a grid over them,
// for one revision of the document and one state of its blocks.
struct InsertGrid {
    std::uint64_t revision = ~std::uint64_t{0};
    std::uint64_t blocks_key = 0;
    EntityGrid grid;
    std::vector<DxfBounds> boxes;  // inverted: no box, drawn wherever the view is
    // References per layer of the index with a known block and a box: what a view that culls
    // by boxes had to consider.
    std::vector<std::uint64_t> boxed_per_layer;

    // Brings the boxes and the grid up to date with the preview (its index refreshed).
    void update(const DxfPreview& preview);
};

// What the renderers keep in the draw index between frames.
struct DrawCache {
    EntityGrid grid;
    InsertGrid inserts;
    std::unique_ptr<EntityRecordings> recordings;
    DrawCache();
    ~DrawCache();
};

// A recording of at most this many entities is made at once; a larger one, while a kept
// recording stands in, a slice per frame (at most eight times this many entities and a few
// milliseconds). Tests lower it so that a small drawing takes the sliced path.
extern std::size_t recording_slice_entities;

// The cache of the preview's draw index, made on first use; its grid is brought up to date.
DrawCache& draw_cache(const DxfPreview& preview);

// The walk that paints entities in document order, one visit at a time, so that a recording
// can be made over several frames. `preview`, `camera`, `style`, the list and the optional
// outputs must outlive it; visit entities in increasing order, then finish.
class EntityWalk {
  public:
    EntityWalk(zentra::paint::DrawList& list, const DxfPreview& preview, const DxfCamera& camera,
               float w, float h, const DxfRenderStyle& style, DxfDrawStats* stats,
               std::vector<FixedSizeRange>* fixed, std::vector<std::uint64_t>* pixels = nullptr);
    EntityWalk(const EntityWalk&) = delete;
    EntityWalk& operator=(const EntityWalk&) = delete;

    const ViewWindow& view() const { return view_; }
    void visit(std::size_t i);
    // Records what is held back and counts the entities the grid left out as culled (when
    // the view has a window); returns the index in layer 0 of the first command holding dots.
    std::size_t finish();

  private:
    zentra::paint::DrawList& list_;
    const DxfPreview& preview_;
    const DxfCamera& camera_;
    float w_, h_;
    const DxfRenderStyle& style_;
    DxfDrawStats* stats_;
    std::vector<FixedSizeRange>* fixed_;
    Painter p_;
    ViewWindow view_;
    std::uint64_t boxes_tested_ = 0;
};

// Draws the visible entities in document order (see draw_preview_entities). With `fixed`,
// the entities that do not scale with the zoom are recorded in commands of their own and
// listed there. Returns the index in layer 0 of the first command holding dots, which come
// last.
std::size_t draw_entities_direct(zentra::paint::DrawList& list, const DxfPreview& preview,
                                 const DxfCamera& camera, float w, float h,
                                 const DxfRenderStyle& style, DxfDrawStats* stats,
                                 std::vector<FixedSizeRange>* fixed = nullptr);

// Paints single entities afresh into a list, each as the walk would (the list's clip rectangle
// limits texts), within the style's budget.
class EntityRepainter {
  public:
    EntityRepainter(zentra::paint::DrawList& list, const DxfPreview& preview,
                    const DxfCamera& camera, float w, float h, const DxfRenderStyle& style);
    void paint(std::uint32_t entity);

  private:
    Painter painter_;
    const DxfPreview& preview_;
    const DxfCamera& camera_;
    float w_, h_;
    const DxfRenderStyle& style_;
    ViewWindow view_;
};

}  // namespace tarsk::import::draw_detail

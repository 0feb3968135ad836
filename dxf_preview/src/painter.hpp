#pragma once

// The one place where the preview renderers record primitives: it drops primitives whose
// points are not finite (a coordinate beyond the float range maps to infinity), counts what
// it records and stops at the frame's primitive budget.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "tarsk/import/dxf_camera.hpp"
#include "tarsk/import/dxf_preview_draw.hpp"
#include "zentra/paint/draw_list.hpp"

namespace tarsk::import::draw_detail {

// Degrees to radians in the float precision the drawing works in.
inline constexpr float kDegToRadF = 0.017453292f;

inline constexpr float kDepth = 0.999f;
// Most segments one curve is cut into, whatever the style asks for.
inline constexpr std::int32_t kMaxCurveSegments = 4096;
// The radius of the dot that stands for a curve under a pixel, and the length of the stroke
// that draws it in a batch.
inline constexpr float kDotRadius = 2.0f;
inline constexpr float kDotStroke = 0.5f;
// Most segments one batched stroke command holds.
inline constexpr std::size_t kMaxBatchSegments = 16384;

inline bool finite(zentra::Vec2 p) { return std::isfinite(p.x) && std::isfinite(p.y); }

class Painter {
  public:
    // With `batch`, runs of strokes of one colour and width go into one command holding all
    // their segments instead of one command each: the same picture for a fraction of the
    // recording cost, which is what a frame over a large drawing spends most on. The dots of
    // curves too small to see are then recorded after everything else, as batched strokes too,
    // so that they do not cut the runs apart (at the fitted view of a large drawing nearly
    // every part has some).
    Painter(zentra::paint::DrawList& list, std::uint64_t budget, DxfDrawStats* stats,
            bool batch = false)
        : list_(list), budget_(budget), stats_(stats), batch_(batch) {
        // The dots go through storage kept from frame to frame: a fresh buffer of a few
        // megabytes each frame costs more in page faults than the drawing it holds.
        if (batch_) dots_.swap(dot_pool());
        dots_.clear();
    }
    ~Painter() { finish(); }
    Painter(const Painter&) = delete;
    Painter& operator=(const Painter&) = delete;

    zentra::paint::DrawList& list() { return list_; }
    // The budget is spent: the callers stop walking entities.
    bool full() const { return budget_ != 0 && count_ >= budget_; }

    void line(zentra::Vec2 a, zentra::Vec2 b, const zentra::Color& c, float width) {
        if (!take() || !finite(a) || !finite(b)) return;
        if (!batch_) {
            list_.add_line(a, b, c, width, kDepth);
            return;
        }
        if (!points_.empty() &&
            (!same(c, colour_) || width != width_ || points_.size() >= 2 * kMaxBatchSegments)) {
            flush();
        }
        colour_ = c;
        width_ = width;
        points_.push_back(a);
        points_.push_back(b);
    }
    void triangle(zentra::Vec2 a, zentra::Vec2 b, zentra::Vec2 d, const zentra::Color& c) {
        if (!take() || !finite(a) || !finite(b) || !finite(d)) return;
        flush();
        list_.add_tri_filled(a, b, d, c, kDepth, kDepth, kDepth);
    }
    // A filled circle of kDotRadius pixels: what a curve too small to see becomes.
    void dot(zentra::Vec2 p, const zentra::Color& c) {
        if (!take() || !finite(p)) return;
        if (batch_) {
            dots_.push_back({p, c});
            return;
        }
        flush();
        list_.add_circle_filled(p, kDotRadius, c);
    }
    void text(zentra::Vec2 p, std::string_view s, const zentra::Color& c, float size) {
        if (!take() || !finite(p)) return;
        flush();
        list_.add_text(p, s, c, size);
    }
    // Records the open batch of strokes and the dots held back; returns the index in the
    // list's current layer of the first command holding dots. The painter records nothing
    // after it.
    std::size_t finish() {
        flush();
        const std::size_t first_dot = list_.layer(list_.current_layer()).size();
        if (finished_) return first_dot;
        finished_ = true;
        if (!batch_) {
            for (const Dot& d : dots_) list_.add_circle_filled(d.at, kDotRadius, d.colour);
            return first_dot;
        }
        // A stroke half a pixel long and a dot wide is drawn with round caps: a dot, at a
        // sixteenth of the size of a disc command, in one command per run of one colour.
        for (const Dot& d : dots_) {
            const float half = kDotStroke * 0.5f;
            if (!points_.empty() && (!same(d.colour, colour_) || width_ != 2.0f * kDotRadius ||
                                     points_.size() >= 2 * kMaxBatchSegments)) {
                flush();
            }
            colour_ = d.colour;
            width_ = 2.0f * kDotRadius;
            points_.push_back({d.at.x - half, d.at.y});
            points_.push_back({d.at.x + half, d.at.y});
        }
        flush();
        dots_.swap(dot_pool());
        return first_dot;
    }
    // Records the open batch of strokes, if any.
    void flush() {
        if (points_.empty()) return;
        zentra::paint::LinesBatch cmd;
        // The next run is likely as long as this one: growing it step by step from a small
        // buffer would copy it several times over.
        const std::size_t size = points_.size();
        cmd.points = std::move(points_);
        cmd.color = colour_;
        cmd.thickness = width_;
        list_.add_command(std::move(cmd));
        points_ = {};
        points_.reserve(std::max<std::size_t>(size, 256));
    }
    void culled() {
        if (stats_ != nullptr) ++stats_->culled;
    }
    void merged() {
        if (stats_ != nullptr) ++stats_->merged;
    }

  private:
    static bool same(const zentra::Color& a, const zentra::Color& b) {
        return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
    }
    bool take() {
        if (full()) {
            if (stats_ != nullptr) ++stats_->over_budget;
            return false;
        }
        ++count_;
        if (stats_ != nullptr) ++stats_->primitives;
        return true;
    }

    zentra::paint::DrawList& list_;
    std::uint64_t budget_;
    DxfDrawStats* stats_;
    std::uint64_t count_ = 0;
    bool batch_ = false;
    bool finished_ = false;
    std::vector<zentra::Vec2> points_;
    struct Dot {
        zentra::Vec2 at;
        zentra::Color colour;
    };
    std::vector<Dot> dots_;
    static std::vector<Dot>& dot_pool() {
        static thread_local std::vector<Dot> pool;
        return pool;
    }
    zentra::Color colour_;
    float width_ = 1.0f;
};

// Strokes a run of connected vertices. The renderer leaves out a segment shorter than a tenth
// of a pixel, so an outline sampled finer than that (tens of thousands of vertices at a fitted
// view) would vanish segment by segment: a vertex nearer than kMinChainStroke to the last one
// stroked is passed over and joined by the next one far enough away. The run always ends at
// its last vertex; a point that is not finite breaks it, as it does a single line.
inline constexpr float kMinChainStroke = 0.5f;

class Chain {
  public:
    Chain(Painter& p, zentra::Vec2 first, const zentra::Color& c, float width)
        : p_(p), from_(first), last_(first), colour_(c), width_(width) {}
    Chain(const Chain&) = delete;
    Chain& operator=(const Chain&) = delete;

    void to(zentra::Vec2 q) {
        if (!finite(from_) || !finite(q)) {
            end();
            p_.line(from_, q, colour_, width_);
            from_ = last_ = q;
            return;
        }
        last_ = q;
        pending_ = true;
        const float dx = q.x - from_.x, dy = q.y - from_.y;
        if (dx * dx + dy * dy >= kMinChainStroke * kMinChainStroke) end();
    }
    // Strokes what is left of the run up to its last vertex.
    void end() {
        if (!pending_) return;
        pending_ = false;
        p_.line(from_, last_, colour_, width_);
        from_ = last_;
    }

  private:
    Painter& p_;
    zentra::Vec2 from_;
    zentra::Vec2 last_;
    bool pending_ = false;
    zentra::Color colour_;
    float width_;
};

inline zentra::Vec2 screen(const DxfCamera& cam, double x, double y, float w, float h) {
    const DxfScreenPoint p = cam.world_to_screen(x, y, w, h);
    return {p.x, p.y};
}
inline zentra::Vec2 screen(const DxfCamera& cam, const Dravik::Point3& p, float w, float h) {
    return screen(cam, p.x, p.y, w, h);
}

// Renderers shared by the entity and block drawing (defined in dxf_preview_draw.cpp).
void paint_dimension(Painter& p, const Dravik::DimensionEntity& dim, const DxfCamera& cam, float w,
                     float h, const zentra::Color& c, float width);
void paint_arc_dimension(Painter& p, const Dravik::ArcDimensionEntity& dim, const DxfCamera& cam,
                         float w, float h, const zentra::Color& c, float width);
void paint_leader(Painter& p, const Dravik::LeaderEntity& leader, const DxfCamera& cam, float w,
                  float h, const zentra::Color& c, float width);

}  // namespace tarsk::import::draw_detail

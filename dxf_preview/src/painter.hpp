#pragma once

// The one place where the preview renderers record primitives: it drops primitives whose
// points are not finite (a coordinate beyond the float range maps to infinity), counts what
// it records and stops at the frame's primitive budget.

#include <cmath>
#include <cstdint>
#include <string_view>

#include "tarsk/import/dxf_camera.hpp"
#include "tarsk/import/dxf_preview_draw.hpp"
#include "zentra/paint/draw_list.hpp"

namespace tarsk::import::draw_detail {

inline constexpr float kDepth = 0.999f;
// Most segments one curve is cut into, whatever the style asks for.
inline constexpr std::int32_t kMaxCurveSegments = 4096;

inline bool finite(zentra::Vec2 p) { return std::isfinite(p.x) && std::isfinite(p.y); }

class Painter {
  public:
    Painter(zentra::paint::DrawList& list, std::uint64_t budget, DxfDrawStats* stats)
        : list_(list), budget_(budget), stats_(stats) {}

    zentra::paint::DrawList& list() { return list_; }
    // The budget is spent: the callers stop walking entities.
    bool full() const { return budget_ != 0 && count_ >= budget_; }

    void line(zentra::Vec2 a, zentra::Vec2 b, const zentra::Color& c, float width) {
        if (!take() || !finite(a) || !finite(b)) return;
        list_.add_line(a, b, c, width, kDepth);
    }
    void triangle(zentra::Vec2 a, zentra::Vec2 b, zentra::Vec2 d, const zentra::Color& c) {
        if (!take() || !finite(a) || !finite(b) || !finite(d)) return;
        list_.add_tri_filled(a, b, d, c, kDepth, kDepth, kDepth);
    }
    // A filled circle of radius 2 pixels: what a curve too small to see becomes.
    void dot(zentra::Vec2 p, const zentra::Color& c) {
        if (!take() || !finite(p)) return;
        list_.add_circle_filled(p, 2.0f, c);
    }
    void text(zentra::Vec2 p, std::string_view s, const zentra::Color& c, float size) {
        if (!take() || !finite(p)) return;
        list_.add_text(p, s, c, size);
    }
    void culled() {
        if (stats_ != nullptr) ++stats_->culled;
    }
    void merged() {
        if (stats_ != nullptr) ++stats_->merged;
    }

  private:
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

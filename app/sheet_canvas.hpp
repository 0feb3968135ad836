// The sheet canvas of the workspace: its editing state (dragging placed parts, dropping parts
// from the library, the free-draw tool), its render cache, the world-to-screen mapping it draws
// with, and the snapping geometry and placement check of manual moves.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "latest_request_worker.hpp"
#include "tarsk/nestengine/solution_validation.hpp"
#include "tarsk/polygon.hpp"
#include "tarsk/records/records.hpp"
#include "tarsk/types.hpp"
#include "zentra/core/color.hpp"
#include "zentra/render/draw_data.hpp"
#include "zentra/sheet_view.hpp"
#include "zentra/widgets/canvas.hpp"

namespace zentra::backend {
class Backend;
}

namespace voskel {

// One snap candidate: a segment (sheet mm) on which the part's reference point makes it just
// touch the sheet margin (sheet_edge) or a neighbouring part.
struct SnapEdge {
    tarsk::Vec2 a;
    tarsk::Vec2 b;
    bool sheet_edge = false;
};

// Candidates of one drag or drop, kept until the rotation or the number of placements changes.
struct SnapCache {
    std::vector<SnapEdge> edges;
    tarsk::Polygon region;  // the shrunk inner-fit region the edges were made for
    int index = -1;         // edge snapped to this frame, -1 none
    tarsk::Vec2 point;      // the point snapped to
    double cached_rotation = -999.0;
    std::size_t cached_count = std::numeric_limits<std::size_t>::max();
    bool computed = false;     // edges and region hold the answer for this rotation and count
    std::uint64_t ticket = 0;  // the background computation asked for, 0 none
};

// What one candidate computation needs, copied so that it can run off the GUI thread: the
// moving outline, the sheet, the spacings and the nearest placed parts (their part ids index
// `parts`, which holds only their outlines).
struct SnapRequest {
    tarsk::Polygon part;
    double angle = 0.0;
    tarsk::Polygon sheet;
    double edge_spacing = 0.0;
    double part_spacing = 0.0;
    tarsk::records::SheetResult neighbours;
    std::vector<tarsk::records::PartDefinition> parts;
    tarsk::Vec2 position;
};

struct SnapResult {
    std::vector<SnapEdge> edges;
    tarsk::Polygon region;
    bool complete = false;  // false: the sheet and some neighbours so far
};

// Computes snap candidates on a thread of its own, so that a drag never waits for no-fit
// polygons of large outlines: one computation at a time, and of the requests made meanwhile
// only the latest is kept. Results come back by ticket.
class SnapWorker final : public LatestRequestWorker<SnapRequest> {
  public:
    SnapWorker() = default;
    ~SnapWorker();  // waits for the computation under way

    // What is new for `ticket`, waiting at most `wait` for the complete answer: the complete
    // result (handed out once), else the candidates found so far when they grew since the
    // last call, else nothing.
    std::optional<SnapResult> take(std::uint64_t ticket, std::chrono::microseconds wait);

  private:
    void serve(std::uint64_t ticket, SnapRequest req, std::unique_lock<std::mutex>& lock) override;
    std::uint64_t done_ticket_ = 0;
    SnapResult done_;
    bool fresh_ = false;  // done_ changed since it was last taken
};

// The request for `part` at `angle` near `position`: the 8 placements of `layout` nearest to
// it (other than `exclude`, with valid part ids).
SnapRequest make_snap_request(const tarsk::Polygon& part, double angle, const tarsk::Polygon& sheet,
                              double edge_spacing, double part_spacing,
                              const tarsk::records::SheetResult& layout,
                              const std::vector<tarsk::records::PartDefinition>& parts, int exclude,
                              tarsk::Vec2 position);

// A placed part being dragged on the canvas.
struct SheetDragState {
    bool active = false;
    int placement = -1;  // index on the sheet on show
    tarsk::Vec2 start_position;
    double start_rotation = 0.0;
    tarsk::Vec2 grab_offset;  // placement position minus the mouse's world point
    bool valid = true;        // the current position passes can_place_manually
    zentra::Vec2 press_pos;   // screen point of the press
    bool moved = false;       // the pointer has left press_pos (or R turned the part)
    SnapCache snap;
};

// A part-library row being dragged onto the canvas (the left panel arms it).
struct LibraryDragState {
    bool active = false;
    int entry = -1;         // part_list row
    double rotation = 0.0;  // radians
    tarsk::Vec2 position;
    bool valid = false;
    bool over_canvas = false;
    zentra::Vec2 press_pos;  // where the left panel saw the press
    bool pending = false;    // pressed in the library, not yet moved far enough
    SnapCache snap;
};

// A coarser form of a part definition for one band of zoom: its rings thinned so that no
// dropped point lies more than the band's tolerance off them, filled and stroked as retained
// meshes. A part a few pixels across becomes a handful of triangles instead of hundreds, which
// is what a software rasteriser pays for.
struct PartLevel {
    int band = 0;                        // detail_band the form was made for
    zentra::render::MeshId fill = 0;     // 0 with outline 0: the full form serves this band
    zentra::render::MeshId outline = 0;  // the thinned rings stroked 1.5 pixels wide
    std::uint32_t fill_triangles = 0;    // for tests and figures
    std::uint32_t outline_points = 0;
};

// The fill of one part definition in its own frame: triangles over `vertices` (the outline
// with its holes bridged in), 32-bit indices so that outlines of any size fill.
struct PartMesh {
    std::vector<tarsk::Vec2> vertices;
    std::vector<std::uint32_t> indices;
    zentra::render::MeshId gpu = 0;  // the same mesh retained by the renderer, 0 none
    // The outline (outer ring and holes) retained as a stroke 1.5 pixels wide, 0 none.
    zentra::render::MeshId gpu_outline = 0;
    // The outline it was made from, so that a rebuild keeps fills of unchanged outlines.
    std::uint64_t shape_hash = 0;
    std::vector<tarsk::Vec2> outer;
    std::vector<std::vector<tarsk::Vec2>> holes;
    bool taken = false;  // scratch of the rebuild
    // Coarser retained forms made so far, one per band of zoom asked for (renderer only).
    std::vector<PartLevel> levels;
};

// One placement of the sheet on show as drawn: its placed outline and where it came from, so
// that only moved placements are recomputed.
struct PlacedShape {
    std::uint32_t part_id = 0;
    tarsk::Vec2 position;
    double rotation = 0.0;
    bool valid = false;   // part id is a valid part definition
    bool filler = false;  // placed by gap filling: drawn in the filler colours
    tarsk::Polygon polygon;
    tarsk::BBox box;
    std::vector<zentra::Vec2> outer;  // float copy for drawing
    std::vector<std::vector<zentra::Vec2>> holes;
    zentra::Rect fbox;
    tarsk::Vec2 centroid;
    tarsk::Vec2 label;  // where its code and lock mark go: on its material
};

// What the canvas keeps between frames for drawing.
struct CanvasCache {
    std::vector<PartMesh> parts;      // per part definition
    std::vector<PlacedShape> placed;  // per placement of the sheet on show
    std::uint64_t placed_epoch = 0;   // moves on with every rebuild of `parts`
    std::uint64_t placed_for_epoch = ~0ull;
    // Copies of what the frame draws, taken under the results lock.
    tarsk::records::SheetResult shown;
    std::set<int> shown_locked;
    tarsk::nestengine::ValidationResult shown_validation;
    std::vector<tarsk::Vec2> sheet_margin_ring;
    float margin_key[3] = {-1.0f, 0.0f, 0.0f};  // edge spacing, drawn sheet's width, height
    // Renderer that holds the retained meshes (null: draw fills as immediate meshes).
    zentra::backend::Backend* renderer = nullptr;
    std::uint64_t rebuilds = 0;  // number of fill-cache rebuilds (for tests and figures)
};

// World (sheet mm, y up) to window pixels for this frame's canvas.
class CanvasTransform {
  public:
    CanvasTransform(const zentra::SheetView& view, const zentra::CanvasResult& canvas, float margin)
        : painter_(view, canvas.rect, true, margin), canvas_(&canvas), margin_(margin) {}
    zentra::Vec2 world_to_screen(double x, double y) const {
        return painter_.to_screen({static_cast<float>(x), static_cast<float>(y)});
    }
    zentra::Vec2 world_to_screen_vec(tarsk::Vec2 p) const { return world_to_screen(p.x, p.y); }
    float pixels_per_mm() const { return world_to_screen(1, 0).x - world_to_screen(0, 0).x; }
    const zentra::CanvasPainter& painter() const { return painter_; }
    const zentra::CanvasResult& canvas() const { return *canvas_; }
    float margin() const { return margin_; }

  private:
    zentra::CanvasPainter painter_;
    const zentra::CanvasResult* canvas_;
    float margin_;
};

// Part colours by part definition id AND 7.
extern const zentra::Color kPartColors[8];
zentra::Color material_swatch_color(int material);

// The band of detail for a view of `pixels_per_mm`: forms of band b drop what lies within 2^b
// mm of their outline, which is between a quarter and half a pixel on screen. A pan never
// changes it; a zoom only every factor of two. Bands at or below kFullDetailBand draw the
// outline as it is.
int detail_band(float pixels_per_mm);
constexpr int kFullDetailBand = -12;

// Size of the part codes drawn on the parts.
constexpr float kLabelSize = 8.0f;

// The parts of `outer` outside `hole`: up to four rectangles (above, below, left, right), or
// `outer` itself when they do not overlap.
std::vector<zentra::Rect> rect_minus(const zentra::Rect& outer, const zentra::Rect& hole);

// The outline drawn at `band`: every ring thinned to 2^band mm; holes that thin below three
// points are left out (they are smaller than a pixel), an outer ring that does is replaced by
// its box. Empty for an outline under three points.
tarsk::Polygon outline_at_band(const tarsk::Polygon& outline, int band);

// The form of `mesh` for `band`, made and uploaded to `renderer` the first time it is asked
// for. Its ids are 0 where the full form serves (fine bands, or thinning that saves little).
const PartLevel& part_level(PartMesh& mesh, int band, zentra::backend::Backend& renderer);

// Fill triangles of one outline in its own frame: the outline with holes when it triangulates,
// else its outer ring (ear clipping, or a fan when that fails). Empty below 3 vertices.
PartMesh build_part_mesh(const tarsk::Polygon& outline);

// --- Snapping and the manual placement check ------------------------------------------------

// Candidates for `part` at `angle` (radians) with its reference point near `position`: the
// edges of the inner-fit region of the sheet shrunk by edge_spacing (into region_out), then
// the edges of the no-fit polygons (grown by part_spacing) of the 8 placements nearest to
// `position` (other than `exclude`) that touch that region. Empty when the part fits nowhere.
std::vector<SnapEdge> compute_snap_edges(const tarsk::Polygon& part, double angle,
                                         const tarsk::Polygon& sheet, double edge_spacing,
                                         double part_spacing,
                                         const tarsk::records::SheetResult& layout,
                                         const std::vector<tarsk::records::PartDefinition>& parts,
                                         tarsk::Polygon& region_out, int exclude,
                                         tarsk::Vec2 position);

// Edges of a closed ring moved by offset; unless keep_all, edges with both ends outside clip
// are dropped. Kept edges get sheet_edge = keep_all.
void add_polygon_snap_edges(const std::vector<tarsk::Vec2>& ring, tarsk::Vec2 offset,
                            const tarsk::Polygon& clip, bool keep_all, std::vector<SnapEdge>& out);

struct SnapHit {
    int index = -1;  // -1: nothing within reach
    tarsk::Vec2 point;
};
// The nearest candidate point within 40 screen pixels of position; a no-fit edge counts only
// where the point found lies inside the region. Earlier edges win ties.
SnapHit find_snap_point(const std::vector<SnapEdge>& edges, const tarsk::Polygon& region,
                        tarsk::Vec2 position, float pixels_per_mm);

tarsk::Vec2 closest_point_on_segment(tarsk::Vec2 p, tarsk::Vec2 a, tarsk::Vec2 b,
                                     double& distance_squared);

// Whether a part placed as `placed` may stay: its box inside the sheet box shrunk by margin
// (1 mm slack when snapped) and no collision, by the engine's overlap rule, with the other
// placements of the layout (all but `exclude`) or with the sheet's obstacles. An empty sheet
// box refuses every position.
bool can_place_manually(const tarsk::Polygon& placed, std::size_t exclude,
                        const tarsk::records::SheetResult& layout,
                        const std::vector<tarsk::records::PartDefinition>& parts,
                        tarsk::BBox sheet_box, double margin, bool snapped,
                        const std::vector<tarsk::Polygon>& obstacles = {});

}  // namespace voskel

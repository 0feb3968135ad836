#pragma once

// The DXF preview document: the decoded entities of one drawing with a box each, its layers
// with their visibility and colours, the block definitions its references need, and the camera
// the viewport shows it through. Filled by load_dxf_preview (dxf_preview_loader.hpp), drawn by
// the preview drawing library beside the GUI library. Used on the user-interface thread only.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "dravik/curve_entities.hpp"
#include "dravik/hatch_entity.hpp"
#include "dravik/insert_face_entities.hpp"
#include "dravik/mleader_entity.hpp"
#include "dravik/other_entities.hpp"
#include "dravik/polyline_entities.hpp"
#include "dravik/text_entities.hpp"
#include "tarsk/import/dxf_camera.hpp"

namespace tarsk::import {

// Kind of a preview entity; also the index of its payload alternative and the load order.
enum DxfEntityKind : std::int32_t {
    kDxfLine = 0,
    kDxfCircle = 1,
    kDxfArc = 2,
    kDxfLwPolyline = 3,
    kDxfPolyline = 4,
    kDxfPoint = 5,
    kDxfSolid = 6,
    kDxfTrace = 7,
    kDxfRay = 8,
    kDxfXLine = 9,
    kDxfEllipse = 10,
    kDxfSpline = 11,
    kDxfText = 12,
    kDxfMText = 13,
    kDxfLeader = 14,
    kDxfMLeader = 15,
    kDxfDimension = 16,
    kDxfArcDimension = 17,
    kDxfTolerance = 18,
    kDxfHatch = 19,
    kDxfMPolygon = 20,
    kDxf3dFace = 21,
    kDxfMesh = 22,
    kDxfInsert = 23,
    kDxfViewport = 24,
    kDxfWipeout = 25,
    kDxfMLine = 26,
    kDxfTable = 27,
};
inline constexpr std::int32_t kDxfEntityKindCount = 28;

// The DXF type name of a kind ("LINE" ... "ACAD_TABLE"); empty for a value out of range.
const char* dxf_entity_kind_name(std::int32_t kind);

// A record kept on the heap with value semantics (copy copies the record). The large records
// (dimensions, texts, hatches, multileaders, ...) are held this way so that every entity of a
// drawing of half a million lines does not pay for the largest record's size.
template <class T>
class Boxed {
  public:
    Boxed() : p_(std::make_unique<T>()) {}
    Boxed(T value) : p_(std::make_unique<T>(std::move(value))) {}  // NOLINT: implicit on purpose
    Boxed(const Boxed& o) : p_(std::make_unique<T>(*o.p_)) {}
    Boxed(Boxed&&) noexcept = default;
    Boxed& operator=(const Boxed& o) {
        if (this != &o) p_ = std::make_unique<T>(*o.p_);
        return *this;
    }
    Boxed& operator=(Boxed&&) noexcept = default;
    T& operator*() { return *p_; }
    const T& operator*() const { return *p_; }
    T* operator->() { return p_.get(); }
    const T* operator->() const { return p_.get(); }

  private:
    std::unique_ptr<T> p_;
};

// The decoded record of an entity, one alternative per kind in kind order. SOLID and TRACE share
// a record type, as do RAY and XLINE: the index, not the type, tells the kind.
using DxfPayload = std::variant<
    Dravik::LineEntity, Dravik::CircleEntity, Dravik::ArcEntity, Dravik::LwPolylineEntity,
    Dravik::PolylineEntity, Dravik::PointEntity, Dravik::SolidEntity, Dravik::SolidEntity,
    Dravik::RayEntity, Dravik::RayEntity, Dravik::EllipseEntity, Boxed<Dravik::SplineEntity>,
    Boxed<Dravik::TextEntity>, Boxed<Dravik::MTextEntity>, Boxed<Dravik::LeaderEntity>,
    Boxed<Dravik::MLeaderEntity>, Boxed<Dravik::DimensionEntity>, Boxed<Dravik::ArcDimensionEntity>,
    Dravik::ToleranceEntity, Boxed<Dravik::HatchEntity>, Dravik::MPolygonEntity,
    Dravik::Face3dEntity, Dravik::MeshEntity, Dravik::InsertEntity, Boxed<Dravik::ViewportEntity>,
    Dravik::WipeoutEntity, Dravik::MLineEntity, Boxed<Dravik::TableEntity>>;

namespace detail {
template <class T>
struct Unboxed {
    using type = T;
};
template <class T>
struct Unboxed<Boxed<T>> {
    using type = T;
};
template <class T>
const T* unbox(const T& v) {
    return &v;
}
template <class T>
const T* unbox(const Boxed<T>& v) {
    return &*v;
}
}  // namespace detail

// The record type of kind K.
template <std::int32_t K>
using DxfRecord = typename detail::Unboxed<std::variant_alternative_t<K, DxfPayload>>::type;

// Builds a payload of kind K from its record.
template <std::int32_t K>
DxfPayload make_payload(DxfRecord<K> record) {
    return DxfPayload(std::in_place_index<K>, std::move(record));
}

// A colour with red, green, blue and alpha in [0, 1]; the drawing side turns it into the GUI
// library's colour.
struct DxfRgba {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 1.0f;
    friend bool operator==(const DxfRgba&, const DxfRgba&) = default;
};

// An axis-aligned box in world units; a box whose min exceeds its max has no extent.
struct DxfBounds {
    float min_x = 0.0f;
    float min_y = 0.0f;
    float max_x = 0.0f;
    float max_y = 0.0f;
    friend bool operator==(const DxfBounds&, const DxfBounds&) = default;
};

// One entity of the document.
struct DxfPreviewEntity {
    std::uint64_t id = 0;          // unique within the document; 0 until add_entity assigns one
    std::int32_t kind = kDxfLine;  // always the index of the payload alternative
    std::string layer = "0";
    std::int16_t color = 7;       // AutoCAD Color Index as stored (256 BYLAYER, 0 BYBLOCK)
    std::int32_t true_color = 0;  // 0xRRGGBB; 0 means none
    DxfBounds bounds;             // world box from compute_bounds, single precision
    bool paper_space = false;     // stored only: paper-space entities are shown like others
    DxfPayload payload;

    // Sets `bounds` from the payload (one rule per kind; an empty payload throws
    // std::bad_variant_access).
    void compute_bounds();
    // The colour the entity is drawn in: its true colour, else its index colour; the layer's
    // colour is not consulted.
    DxfRgba display_color() const;
};

// The record of kind K held by `e`, or nullptr when the payload holds another alternative.
template <std::int32_t K>
const DxfRecord<K>* payload_record(const DxfPreviewEntity& e) {
    const auto* v = std::get_if<K>(&e.payload);
    return v == nullptr ? nullptr : detail::unbox(*v);
}

// A block definition kept for drawing block references: base point, box and the records of
// eleven common kinds in body order.
struct DxfPreviewBlock {
    std::string name;
    double base_x = 0.0;
    double base_y = 0.0;
    double base_z = 0.0;
    DxfBounds bounds;  // computed by the block loader; all zero in a fresh block
    std::vector<Dravik::LineEntity> lines;
    std::vector<Dravik::CircleEntity> circles;
    std::vector<Dravik::ArcEntity> arcs;
    std::vector<Dravik::LwPolylineEntity> lwpolylines;
    std::vector<Dravik::PolylineEntity> polylines;
    std::vector<Dravik::PointEntity> points;
    std::vector<Dravik::SolidEntity> solids;
    std::vector<Dravik::TextEntity> texts;
    std::vector<Dravik::SplineEntity> splines;
    std::vector<Dravik::LeaderEntity> leaders;
    std::vector<Dravik::InsertEntity> inserts;  // nested references (not followed when drawn)

    // True when all eleven lists are empty.
    bool empty() const;
};

struct DxfPreview;

// What the renderers scan every frame, kept apart from the entities so that a frame over half a
// million entities reads a few compact arrays instead of every record: each entity's box, its
// layer as a number and its kind. Rebuilt by refresh when the document's revision changed.
struct DxfDrawIndex {
    std::uint64_t revision = ~std::uint64_t{0};  // the document revision it was built for
    std::vector<DxfBounds> bounds;               // per entity
    std::vector<std::uint32_t> layer;            // per entity, into layer_names
    std::vector<std::int32_t> kind;              // per entity
    std::vector<std::string> layer_names;        // distinct layer names of the entities
    std::vector<std::uint32_t> inserts;          // entity indexes of the INSERTs, in order

    std::vector<std::uint8_t> visible;  // per entry of layer_names, after refresh
    // What the renderers keep between frames (a recording reused while the view only pans);
    // opaque here, since this library does not know the GUI's draw lists. A copied or moved
    // index starts without one: two documents never share a recording.
    struct RendererCache {
        std::shared_ptr<void> data;
        RendererCache() = default;
        RendererCache(const RendererCache&) {}
        RendererCache& operator=(const RendererCache&) {
            data.reset();
            return *this;
        }
    };
    RendererCache renderer_cache;

    // Brings the index up to date with `preview` (the arrays only when the content changed;
    // the layer visibility every call, one lookup per distinct layer).
    void refresh(const DxfPreview& preview);

  private:
    void rebuild(const DxfPreview& preview);
};

// The outcome of loading a drawing into a preview. Use the preview only when `ok` is true.
struct DxfLoadResult {
    bool ok = false;
    std::string error;             // "Dravik error: ..." or "Error: ..." when not ok
    std::size_t entity_count = 0;  // after a successful load; 0 otherwise
    std::size_t block_count = 0;   // likewise
    // Entities of each kind left out because their geometry is unusable (non-finite values,
    // zero sizes, too few vertices), and blocks whose body could not be read to its end.
    std::size_t rejected[kDxfEntityKindCount] = {};
    std::size_t failed_blocks = 0;
};

// The preview document. It owns everything it holds.
struct DxfPreview {
    std::vector<DxfPreviewEntity> entities;  // insertion order
    std::vector<std::string> layer_names;    // the file's layers in table order, once each
    std::unordered_map<std::string, bool> layer_visible;  // no entry: visible
    std::unordered_map<std::string, std::int16_t> layer_colors;
    std::unordered_map<std::string, DxfPreviewBlock> blocks;
    std::string path;
    bool dirty = false;         // set whenever an entity is added
    std::uint64_t next_id = 1;  // next identifier to hand out
    // Bumped by every change of content (add_entity, clear) so that drawing caches built from
    // the entities know when to rebuild; layer visibility is read afresh every frame.
    std::uint64_t revision = 0;
    DxfCamera camera;
    // The renderers' scan arrays, rebuilt on the first frame after a change (UI thread only).
    mutable DxfDrawIndex draw_index;
    bool dragging = false;  // a pan drag is in progress (kept by the viewport)
    float drag_last_x = 0.0f;
    float drag_last_y = 0.0f;

    // Assigns the next id when the entity has none, computes its bounds, appends it and
    // returns its id.
    std::uint64_t add_entity(DxfPreviewEntity entity);
    // Drops all content (entities, layers, blocks, path), clears `dirty`, restarts ids at 1.
    // The camera and the drag state stay.
    void clear();
    // clear, then the camera's initial state.
    void reset();
    // Fits the camera's world rectangle to the boxes of the entities on visible layers, with a
    // 5 % margin, and resets pan and zoom. Boxes without extent or with a non-finite side take
    // no part, so one stray coordinate beyond the float range cannot wreck the view.
    void fit_to_visible_layers();
    void set_layer_visible(const std::string& layer, bool visible);
    // True when the layer has no entry in layer_visible or its entry is true.
    bool is_layer_visible(const std::string& layer) const;
    // The layer's colour, or 7 for a layer the file does not list.
    std::int16_t layer_color(const std::string& layer) const;
    std::size_t entity_count() const { return entities.size(); }
    bool has_entities() const { return !entities.empty(); }
    // load_dxf_preview, then fit_to_visible_layers when the load succeeded.
    DxfLoadResult load_and_fit(const std::string& file_path);
};

// The AutoCAD Color Index palette: a negative index gives white, one above 255 the colour of 7.
DxfRgba aci_to_rgb(std::int16_t index);
// As aci_to_rgb, except that index 7 is white on a dark background and black on a light one.
DxfRgba aci_display_color(std::int16_t index, bool dark_background);

}  // namespace tarsk::import

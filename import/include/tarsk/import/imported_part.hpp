#pragma once

// The import screen's records: part cards made from converted outlines, layer rows of a
// previewed drawing, and the guess of a layer's purpose from its name.

#include <cstdint>
#include <string>
#include <vector>

#include "tarsk/bulge.hpp"
#include "tarsk/import/dxf_import.hpp"
#include "tarsk/polygon.hpp"
#include "tarsk/records/records.hpp"

namespace tarsk::import {

// Purpose of a drawing layer.
enum class LayerCategory : std::int32_t {
    Cut = 0,    // outlines to cut out: these layers give the parts
    Mark = 1,   // marking, engraving, labels
    Bend = 2,   // bend lines
    Drill = 3,  // drilled or punched holes
    Other = 4,
};

// Grade of an imported part; the import screen shows the words.
enum class ImportStatus : std::int32_t { Ready = 0, Warning = 1, Invalid = 2 };

// One layer of a previewed drawing.
struct LayerRow {
    std::string name;
    std::int16_t color = 7;  // colour index; 7 when the preview has none
    std::int32_t entity_count = 0;
    LayerCategory category = LayerCategory::Other;
    bool selected = false;  // true when category is not Other
};

// Most outer points whose ring is triangulated for drawing the card. Ear clipping is slow on
// large rings and the indexes are 16 bits; above this the card is drawn without triangles.
inline constexpr std::size_t kMaxTriangulatedPoints = 4096;

// One part card of the import screen.
struct ImportedPart {
    std::string name;
    std::string source;  // name of the shape it came from
    std::string layer;
    tarsk::Polygon polygon;  // moved to the origin, dense outlines simplified, holes kept
    std::string material;
    float thickness = 0.0f;  // mm
    std::int32_t quantity = 1;
    double area = 0.0;  // outer area minus hole areas of `polygon`
    std::int32_t vertex_count = 0;
    bool convex = false;
    LayerCategory category = LayerCategory::Other;
    ImportStatus status = ImportStatus::Invalid;
    // Three outer-ring indexes per triangle; empty for a convex part (a fan covers it) and for
    // rings that could not be or were not triangulated.
    std::vector<std::uint16_t> triangles;
    tarsk::BulgePolygon contour;  // moved by the same offset as `polygon`
    std::string invalid_reason;   // from the conversion; a part with one is Invalid
    bool unitless = false;        // the drawing named no unit: coordinates taken as mm

    // Invalid with an invalid reason, without area or below 3 points; Warning unless it is a Cut
    // part of at least 4 points and 1 mm^2 with a material and a positive thickness; else Ready.
    ImportStatus compute_status() const;
};

// The category whose keyword first occurs in the name, compared case-insensitively for A-Z
// only (other bytes, UTF-8 included, compare as they are); Other when none occurs.
LayerCategory classify_layer_name(const std::string& name);

// The polygon moved so that its box starts at the origin (unless it already does within
// 1e-6); an outer ring of more than 20 points is simplified with a 0.5 mm tolerance, each hole
// on its own, and the holes are kept. The simplification never cuts into the part (the outer
// ring only grows, holes only shrink), so the result encloses the polygon. `offset` receives
// the move applied.
tarsk::Polygon normalize_imported_polygon(const tarsk::Polygon& polygon,
                                          tarsk::Vec2* offset = nullptr);

// A part card for one converted outline, as every import flow makes it.
ImportedPart make_imported_part(const ImportedShape& shape, const std::string& name,
                                LayerCategory category);

// The engine's record of a part card: the nested polygon, the arc-kept contour (when the card
// has one), the quantity (negative taken as 0) and `id`, which the program keeps equal to the
// definition's position in the job. Rotation is allowed and there is no grain.
tarsk::records::PartDefinition to_part_definition(const ImportedPart& part, std::uint32_t id);

}  // namespace tarsk::import

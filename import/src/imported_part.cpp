/*
 * Turns an imported shape into a part and a part into the definition record handed on.
 * make_imported_part moves the polygon to the origin, thins out rings with many points, measures
 * the result, sets the status and triangulates a non-convex outline. The same offset is then
 * applied to the arc contour, so polygon and contour share one coordinate frame.
 * to_part_definition later copies both into the record. Layer names are sorted into categories
 * separately, and the caller passes the category in.
 */
#include "tarsk/import/imported_part.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <utility>

#include "tarsk/polybool.hpp"
#include "tarsk/triangulation.hpp"

namespace tarsk::import {

namespace {

struct Keyword {
    std::string_view text;
    LayerCategory category;
};

// Searched from top to bottom, and the first hit wins, so order is priority: "Laser_Text" is Cut
// because "laser" stands before "text". Entries must be lower case, as they are compared with a
// lowered name.
constexpr std::array<Keyword, 21> kKeywords{{
    {"cut", LayerCategory::Cut},        {"schnitt", LayerCategory::Cut},
    {"laser", LayerCategory::Cut},      {"profile", LayerCategory::Cut},
    {"contour", LayerCategory::Cut},    {"outline", LayerCategory::Cut},
    {"kontur", LayerCategory::Cut},     {"mark", LayerCategory::Mark},
    {"engrav", LayerCategory::Mark},    {"etch", LayerCategory::Mark},
    {"beschrift", LayerCategory::Mark}, {"label", LayerCategory::Mark},
    {"text", LayerCategory::Mark},      {"bend", LayerCategory::Bend},
    {"fold", LayerCategory::Bend},      {"biege", LayerCategory::Bend},
    {"kant", LayerCategory::Bend},      {"drill", LayerCategory::Drill},
    {"hole", LayerCategory::Drill},     {"bohr", LayerCategory::Drill},
    {"punch", LayerCategory::Drill},
}};

constexpr std::size_t kSimplifyAbove = 20;
constexpr double kSimplifyTolerance = 0.5;

// The largest piece of a Boolean result, as a ring; empty when there is none.
std::vector<tarsk::Vec2> largest_ring(const tarsk::Result<std::vector<tarsk::Polygon>>& pieces) {
    if (!pieces.is_ok()) return {};
    const tarsk::Polygon* best = nullptr;
    for (const auto& p : pieces.value())
        if (best == nullptr || std::fabs(p.area()) > std::fabs(best->area())) best = &p;
    // Only the outer ring is copied out; holes of the winning piece are dropped.
    return best == nullptr ? std::vector<tarsk::Vec2>{} : best->outer;
}

// The ring simplified on its own, never into the material: an outer ring grows back to cover
// every point the simplification cut off (the union with the ring), a hole shrinks to lie
// within the hole (the intersection). Empty when the simplification fails.
std::vector<tarsk::Vec2> simplified_ring(const std::vector<tarsk::Vec2>& ring, bool is_hole) {
    auto result = tarsk::polybool::simplify(tarsk::Polygon(ring), kSimplifyTolerance);
    if (!result.is_ok() || result.value().outer.size() < 3) return {};
    std::vector<tarsk::Vec2> drawn = ring;
    // Holes may run clockwise; the copy is turned so that its signed area is not negative before
    // the Boolean operation.
    if (tarsk::ring_signed_area(drawn) < 0.0) std::reverse(drawn.begin(), drawn.end());
    const tarsk::Polygon simple(std::move(result.value().outer));
    const tarsk::Polygon original(std::move(drawn));
    std::vector<tarsk::Vec2> out =
        largest_ring(is_hole ? tarsk::polybool::intersection(simple, original)
                             : tarsk::polybool::unite(simple, original));
    // The Boolean operation can add crossing points, so a result that saves no points counts as a
    // failure too.
    if (out.size() < 3 || out.size() >= ring.size()) return {};
    return out;
}

}  // namespace

ImportStatus ImportedPart::compute_status() const {
    if (!invalid_reason.empty()) return ImportStatus::Invalid;
    // Written as a negation so that a NaN area is rejected along with zero and negative ones.
    if (!(area > 0.0)) return ImportStatus::Invalid;
    if (vertex_count < 3) return ImportStatus::Invalid;
    // Usable but doubtful parts: a triangle passes the check above with 3 vertices, yet still gets
    // a warning here.
    if (category != LayerCategory::Cut || vertex_count < 4 || area < 1.0 || material.empty() ||
        !(thickness > 0.0f)) {
        return ImportStatus::Warning;
    }
    return ImportStatus::Ready;
}

LayerCategory classify_layer_name(const std::string& name) {
    std::string lower = name;
    for (char& ch : lower) {
        const auto byte = static_cast<unsigned char>(ch);
        // Lowers ASCII letters only; other bytes, such as those of UTF-8 umlauts, pass unchanged.
        if (byte >= 'A' && byte <= 'Z') ch = static_cast<char>(byte - 'A' + 'a');
    }
    for (const Keyword& k : kKeywords) {
        if (lower.find(k.text) != std::string::npos) return k.category;
    }
    return LayerCategory::Other;
}

tarsk::Polygon normalize_imported_polygon(const tarsk::Polygon& polygon, tarsk::Vec2* offset) {
    const tarsk::BBox box = polygon.bbox();
    tarsk::Vec2 move;
    tarsk::Polygon moved = polygon;
    // A box with its minimum at (5, -3) gives the move (-5, 3). One already within 1e-6 of the
    // origin on both axes is left alone.
    if (!box.is_empty() && !(std::fabs(box.min_x) < 1e-6 && std::fabs(box.min_y) < 1e-6)) {
        move = {-box.min_x, -box.min_y};
        moved = polygon.translated(move);
    }
    if (offset != nullptr) *offset = move;
    // The outer ring alone decides: at 20 points or fewer the holes also stay as they are,
    // whatever their size. The offset is already written by now, so every return path reports it.
    if (moved.outer.size() <= kSimplifyAbove) return moved;

    // Each ring is simplified by itself so that the part keeps its holes (the kernel's
    // simplification returns one ring only). A hole that does not survive simplification
    // stays as it was: it is still a hole of the part.
    std::vector<tarsk::Vec2> outer = simplified_ring(moved.outer, false);
    if (outer.size() < 3) return moved;
    tarsk::Polygon result(std::move(outer));
    for (const auto& hole : moved.holes) {
        std::vector<tarsk::Vec2> ring =
            hole.size() > kSimplifyAbove ? simplified_ring(hole, true) : hole;
        result.add_hole(ring.size() >= 3 ? std::move(ring) : hole);
    }
    result.normalize_orientation();
    return result;
}

ImportedPart make_imported_part(const ImportedShape& shape, const std::string& name,
                                LayerCategory category) {
    ImportedPart part;
    part.name = name;
    part.source = shape.name;
    part.layer = shape.layer;
    tarsk::Vec2 offset;
    part.polygon = normalize_imported_polygon(shape.polygon, &offset);
    part.area = part.polygon.area();
    const std::size_t points = part.polygon.outer.size();
    part.vertex_count = points > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<std::int32_t>(points);
    part.convex = part.polygon.is_convex();
    part.category = category;
    part.invalid_reason = shape.invalid_reason;
    part.unitless = shape.unitless;
    // Needs area, vertex_count, category and invalid_reason set first. Material and thickness
    // still have their defaults here, so the status must be computed again once they change.
    part.status = part.compute_status();
    // The indices refer to the outer ring and ignore holes. They are narrowed to 16 bits, so
    // kMaxTriangulatedPoints must not exceed 65536. If triangulation fails, the list stays empty.
    if (!part.convex && points >= 3 && points <= kMaxTriangulatedPoints) {
        auto triangulation = tarsk::triangulate_ring(part.polygon.outer);
        if (triangulation.is_ok()) {
            for (const auto& t : triangulation.value().triangles) {
                for (auto index : t) part.triangles.push_back(static_cast<std::uint16_t>(index));
            }
        }
    }
    part.contour = shape.contour;
    // The contour keeps its arcs and is not simplified; shifting leaves bulges unchanged, so only
    // x and y move.
    auto move = [&offset](tarsk::BulgeVertex& v) {
        v.x += offset.x;
        v.y += offset.y;
    };
    for (auto& v : part.contour.outer) move(v);
    for (auto& hole : part.contour.holes) {
        for (auto& v : hole) move(v);
    }
    return part;
}

tarsk::records::PartDefinition to_part_definition(const ImportedPart& part, std::uint32_t id) {
    tarsk::records::PartDefinition def;
    def.id = id;
    def.shape = part.polygon;
    // A negative quantity becomes 0 instead of wrapping to a huge unsigned number.
    def.quantity = part.quantity > 0 ? static_cast<std::uint32_t>(part.quantity) : 0u;
    if (!part.contour.outer.empty()) def.arc_outline = part.contour;
    return def;
}

}  // namespace tarsk::import

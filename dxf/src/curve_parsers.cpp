#include "dravik/curve_parsers.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "group_table.hpp"

namespace Dravik {

namespace {

using detail::Engaged;
using detail::ReadEntityGroups;

// Fewest bytes one more vertex can take in the range: "10", a line end, one digit, a line end.
constexpr std::uint64_t kMinVertexBytes = 5;

// The vertex count of group 90 is used only as a capacity hint, because growing a vector of a
// million vertices by doubling costs several times the page faults of one allocation. The
// hint is bounded by the cap and by the vertices the rest of the range could still hold; what
// a lying count reserves beyond that is given back at the end of the parse.
void ReserveDeclaredVertices(const Tokenizer& tokenizer, std::vector<LwPolylineVertex>& list) {
    const std::int32_t declared = tokenizer.ValueAsInt32();
    if (declared <= 0) return;
    const auto range = static_cast<std::uint64_t>(tokenizer.End() - tokenizer.Begin());
    const std::uint64_t left = range - std::min(range, tokenizer.Offset());
    const std::uint64_t hint =
        std::min<std::uint64_t>({static_cast<std::uint64_t>(declared), kMaxLwPolylineVertices,
                                 list.size() + left / kMinVertexBytes});
    if (hint > list.capacity()) list.reserve(static_cast<std::size_t>(hint));
}

using detail::ParseEntityByTable;
using detail::Real;

constexpr auto kLineGroups =
    detail::Join(detail::PointGroups<LineEntity, &LineEntity::start, 10>,
                 detail::PointGroups<LineEntity, &LineEntity::end, 11>,
                 detail::PointGroups<LineEntity, &LineEntity::extrusion, 210>,
                 detail::Table<LineEntity>({
                     {39, Real<LineEntity, &LineEntity::thickness>},
                 }));

constexpr auto kCircleGroups =
    detail::Join(detail::PointGroups<CircleEntity, &CircleEntity::centre, 10>,
                 detail::PointGroups<CircleEntity, &CircleEntity::extrusion, 210>,
                 detail::Table<CircleEntity>({
                     {40, Real<CircleEntity, &CircleEntity::radius>},
                     {39, Real<CircleEntity, &CircleEntity::thickness>},
                 }));

constexpr auto kArcGroups = detail::Join(detail::PointGroups<ArcEntity, &ArcEntity::centre, 10>,
                                         detail::PointGroups<ArcEntity, &ArcEntity::extrusion, 210>,
                                         detail::Table<ArcEntity>({
                                             {40, Real<ArcEntity, &ArcEntity::radius>},
                                             {50, Real<ArcEntity, &ArcEntity::start_angle>},
                                             {51, Real<ArcEntity, &ArcEntity::end_angle>},
                                             {39, Real<ArcEntity, &ArcEntity::thickness>},
                                         }));

constexpr auto kPointGroups =
    detail::Join(detail::PointGroups<PointEntity, &PointEntity::location, 10>,
                 detail::PointGroups<PointEntity, &PointEntity::extrusion, 210>,
                 detail::Table<PointEntity>({
                     {39, Real<PointEntity, &PointEntity::thickness>},
                     {50, Real<PointEntity, &PointEntity::x_axis_angle>},
                 }));

constexpr auto kEllipseGroups =
    detail::Join(detail::PointGroups<EllipseEntity, &EllipseEntity::centre, 10>,
                 detail::PointGroups<EllipseEntity, &EllipseEntity::major_axis, 11>,
                 detail::PointGroups<EllipseEntity, &EllipseEntity::extrusion, 210>,
                 detail::Table<EllipseEntity>({
                     {40, Real<EllipseEntity, &EllipseEntity::axis_ratio>},
                     {41, Real<EllipseEntity, &EllipseEntity::start_parameter>},
                     {42, Real<EllipseEntity, &EllipseEntity::end_parameter>},
                 }));

// 90, the vertex count, is only a capacity hint (see ReserveDeclaredVertices); 91 is dropped.
// The vertices themselves (10, 20, 40, 41, 42) are read by ParseLwPolylineEntity.
void LwPolylineVertexCount(LwPolylineEntity& p, const Tokenizer& t, const Token&, std::uint64_t) {
    ReserveDeclaredVertices(t, p.vertices);
}

// Bit 0 of 70 closes the polyline.
void LwPolylineFlags(LwPolylineEntity& p, const Tokenizer& t, const Token&, std::uint64_t) {
    p.closed = (t.ValueAsInt32() & 1) != 0;
}

using LwP = LwPolylineEntity;
constexpr auto kLwPolylineGroups = detail::Join(detail::PointGroups<LwP, &LwP::extrusion, 210>,
                                                detail::Table<LwP>({
                                                    {70, LwPolylineFlags},
                                                    {38, Real<LwP, &LwP::elevation>},
                                                    {43, Real<LwP, &LwP::constant_width>},
                                                    {39, Real<LwP, &LwP::thickness>},
                                                    {90, LwPolylineVertexCount},
                                                    {91, detail::Skip<LwP>},
                                                }));

// 70: bit 0 closed, bit 1 periodic, bit 2 rational.
void SplineFlags(SplineEntity& s, const Tokenizer& t, const Token&, std::uint64_t) {
    const std::int32_t flags = t.ValueAsInt32();
    s.closed = (flags & 1) != 0;
    s.periodic = (flags & 2) != 0;
    s.rational = (flags & 4) != 0;
}

// The control points and weights (10, 20, 30, 41) are read by ParseSplineEntity.
constexpr auto kSplineGroups = detail::Table<SplineEntity>({
    {40, &detail::Append<SplineEntity, detail::AsReal, &SplineEntity::knots, kMaxSplineKnots>},
    {70, SplineFlags},
    {71, detail::Int32<SplineEntity, &SplineEntity::degree>},
});

}  // namespace

EntityParseResult<LineEntity> ParseLineEntity(Tokenizer& tokenizer) {
    LineEntity line;
    detail::GroupReader own(kLineGroups);
    bool has_end = false;
    const std::string_view next = ReadEntityGroups(tokenizer, line, [&](const Token& token) {
        if (token.code == 11 || token.code == 21 || token.code == 31) has_end = true;
        return own(line, tokenizer, token);
    });
    // A LINE without any end point group is a fragment, not a zero-length line at the start.
    if (!has_end) return EntityParseResult<LineEntity>{std::nullopt, next};
    return Engaged(std::move(line), next);
}

EntityParseResult<CircleEntity> ParseCircleEntity(Tokenizer& tokenizer) {
    return ParseEntityByTable<CircleEntity>(tokenizer, kCircleGroups);
}

EntityParseResult<ArcEntity> ParseArcEntity(Tokenizer& tokenizer) {
    return ParseEntityByTable<ArcEntity>(tokenizer, kArcGroups);
}

EntityParseResult<PointEntity> ParsePointEntity(Tokenizer& tokenizer) {
    return ParseEntityByTable<PointEntity>(tokenizer, kPointGroups);
}

EntityParseResult<EllipseEntity> ParseEllipseEntity(Tokenizer& tokenizer) {
    return ParseEntityByTable<EllipseEntity>(tokenizer, kEllipseGroups);
}

EntityParseResult<LwPolylineEntity> ParseLwPolylineEntity(Tokenizer& tokenizer) {
    LwPolylineEntity polyline;
    detail::GroupReader own(kLwPolylineGroups);
    // Values of 20/40/41/42 go to the pending vertex, which a 10 (or the end) appends; the
    // vertex count of group 90 is deliberately not trusted for reserving memory.
    LwPolylineVertex pending;
    bool has_pending = false;
    // Appends the pending vertex (unless the list is full) and starts a fresh one.
    auto flush = [&] {
        if (!has_pending) return;
        if (polyline.vertices.size() < kMaxLwPolylineVertices) polyline.vertices.push_back(pending);
        pending = LwPolylineVertex{};
    };
    const std::string_view next = ReadEntityGroups(tokenizer, polyline, [&](const Token& token) {
        switch (token.code) {
            case 10:
                // Values given before the first 10 stay with the first vertex.
                flush();
                pending.x = tokenizer.ValueAsDouble();
                has_pending = true;
                return true;
            case 20:
                pending.y = tokenizer.ValueAsDouble();
                return true;
            case 40:
                pending.start_width = tokenizer.ValueAsDouble();
                return true;
            case 41:
                pending.end_width = tokenizer.ValueAsDouble();
                return true;
            case 42:
                pending.bulge = tokenizer.ValueAsDouble();
                return true;
            default:
                return own(polyline, tokenizer, token);
        }
    });
    flush();
    // Give back what an inflated vertex count made us reserve.
    auto& vertices = polyline.vertices;
    if (vertices.capacity() > 2 * vertices.size() + 64) vertices.shrink_to_fit();
    return Engaged(std::move(polyline), next);
}

EntityParseResult<SplineEntity> ParseSplineEntity(Tokenizer& tokenizer) {
    SplineEntity spline;
    detail::GroupReader own(kSplineGroups);
    SplineControlPoint pending;
    bool has_pending = false;
    // Writers put the weights either one after each control point or all together in one
    // run (before or after the points). Every weight is kept in file order as well; when any
    // weight cannot belong to the point just read, the run is matched to the points by order.
    bool pending_weighted = false;
    bool interleaved = true;
    std::vector<double> weights;
    auto flush = [&] {
        if (!has_pending) return;
        if (spline.control_points.size() < kMaxSplineControlPoints) {
            spline.control_points.push_back(pending);
        }
        pending = SplineControlPoint{};
        pending_weighted = false;
    };
    const std::string_view next = ReadEntityGroups(tokenizer, spline, [&](const Token& token) {
        switch (token.code) {
            case 10:
                flush();
                pending.x = tokenizer.ValueAsDouble();
                has_pending = true;
                return true;
            case 20:
                pending.y = tokenizer.ValueAsDouble();
                return true;
            case 30:
                pending.z = tokenizer.ValueAsDouble();
                return true;
            case 41: {
                const double weight = tokenizer.ValueAsDouble();
                if (has_pending && !pending_weighted) {
                    pending.weight = weight;
                    pending_weighted = true;
                } else {
                    interleaved = false;
                }
                if (weights.size() < kMaxSplineControlPoints) weights.push_back(weight);
                return true;
            }
            default:
                return own(spline, tokenizer, token);
        }
    });
    flush();
    if (!interleaved) {
        auto& points = spline.control_points;
        for (std::size_t i = 0; i < points.size() && i < weights.size(); ++i) {
            points[i].weight = weights[i];
        }
    }
    return Engaged(std::move(spline), next);
}

}  // namespace Dravik

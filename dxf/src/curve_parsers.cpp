#include "dravik/curve_parsers.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "entity_parser_frame.hpp"

namespace Dravik {

namespace {

using detail::AxisOf;
using detail::Engaged;
using detail::ExtrusionAxis;
using detail::IsExtrusionGroup;
using detail::ReadEntityGroups;
using detail::SetAxis;

// Groups 10-18, 20-28, 30-38 address point (code % 10) on axis code / 10 - 1.
bool IsPointGroup(std::int32_t code, int point) {
    return code >= 10 && code < 40 && code % 10 == point;
}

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

}  // namespace

EntityParseResult<LineEntity> ParseLineEntity(Tokenizer& tokenizer) {
    LineEntity line;
    bool has_end = false;
    const std::string_view next = ReadEntityGroups(tokenizer, line, [&](const Token& token) {
        const std::int32_t code = token.code;
        if (IsPointGroup(code, 0)) {
            SetAxis(line.start, AxisOf(code), tokenizer.ValueAsDouble());
        } else if (IsPointGroup(code, 1)) {
            SetAxis(line.end, AxisOf(code), tokenizer.ValueAsDouble());
            has_end = true;
        } else if (code == 39) {
            line.thickness = tokenizer.ValueAsDouble();
        } else if (IsExtrusionGroup(code)) {
            SetAxis(line.extrusion, ExtrusionAxis(code), tokenizer.ValueAsDouble());
        } else {
            return false;
        }
        return true;
    });
    // A LINE without any end point group is a fragment, not a zero-length line at the start.
    if (!has_end) return EntityParseResult<LineEntity>{std::nullopt, next};
    return Engaged(std::move(line), next);
}

EntityParseResult<CircleEntity> ParseCircleEntity(Tokenizer& tokenizer) {
    CircleEntity circle;
    const std::string_view next = ReadEntityGroups(tokenizer, circle, [&](const Token& token) {
        const std::int32_t code = token.code;
        if (IsPointGroup(code, 0)) {
            SetAxis(circle.centre, AxisOf(code), tokenizer.ValueAsDouble());
        } else if (code == 40) {
            circle.radius = tokenizer.ValueAsDouble();
        } else if (code == 39) {
            circle.thickness = tokenizer.ValueAsDouble();
        } else if (IsExtrusionGroup(code)) {
            SetAxis(circle.extrusion, ExtrusionAxis(code), tokenizer.ValueAsDouble());
        } else {
            return false;
        }
        return true;
    });
    return Engaged(std::move(circle), next);
}

EntityParseResult<ArcEntity> ParseArcEntity(Tokenizer& tokenizer) {
    ArcEntity arc;
    const std::string_view next = ReadEntityGroups(tokenizer, arc, [&](const Token& token) {
        const std::int32_t code = token.code;
        if (IsPointGroup(code, 0)) {
            SetAxis(arc.centre, AxisOf(code), tokenizer.ValueAsDouble());
        } else if (code == 40) {
            arc.radius = tokenizer.ValueAsDouble();
        } else if (code == 50) {
            arc.start_angle = tokenizer.ValueAsDouble();
        } else if (code == 51) {
            arc.end_angle = tokenizer.ValueAsDouble();
        } else if (code == 39) {
            arc.thickness = tokenizer.ValueAsDouble();
        } else if (IsExtrusionGroup(code)) {
            SetAxis(arc.extrusion, ExtrusionAxis(code), tokenizer.ValueAsDouble());
        } else {
            return false;
        }
        return true;
    });
    return Engaged(std::move(arc), next);
}

EntityParseResult<PointEntity> ParsePointEntity(Tokenizer& tokenizer) {
    PointEntity point;
    const std::string_view next = ReadEntityGroups(tokenizer, point, [&](const Token& token) {
        const std::int32_t code = token.code;
        if (IsPointGroup(code, 0)) {
            SetAxis(point.location, AxisOf(code), tokenizer.ValueAsDouble());
        } else if (code == 39) {
            point.thickness = tokenizer.ValueAsDouble();
        } else if (code == 50) {
            point.x_axis_angle = tokenizer.ValueAsDouble();
        } else if (IsExtrusionGroup(code)) {
            SetAxis(point.extrusion, ExtrusionAxis(code), tokenizer.ValueAsDouble());
        } else {
            return false;
        }
        return true;
    });
    return Engaged(std::move(point), next);
}

EntityParseResult<EllipseEntity> ParseEllipseEntity(Tokenizer& tokenizer) {
    EllipseEntity ellipse;
    const std::string_view next = ReadEntityGroups(tokenizer, ellipse, [&](const Token& token) {
        const std::int32_t code = token.code;
        if (IsPointGroup(code, 0)) {
            SetAxis(ellipse.centre, AxisOf(code), tokenizer.ValueAsDouble());
        } else if (IsPointGroup(code, 1)) {
            SetAxis(ellipse.major_axis, AxisOf(code), tokenizer.ValueAsDouble());
        } else if (code == 40) {
            ellipse.axis_ratio = tokenizer.ValueAsDouble();
        } else if (code == 41) {
            ellipse.start_parameter = tokenizer.ValueAsDouble();
        } else if (code == 42) {
            ellipse.end_parameter = tokenizer.ValueAsDouble();
        } else if (IsExtrusionGroup(code)) {
            SetAxis(ellipse.extrusion, ExtrusionAxis(code), tokenizer.ValueAsDouble());
        } else {
            return false;
        }
        return true;
    });
    return Engaged(std::move(ellipse), next);
}

EntityParseResult<LwPolylineEntity> ParseLwPolylineEntity(Tokenizer& tokenizer) {
    LwPolylineEntity polyline;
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
            case 70:
                polyline.closed = (tokenizer.ValueAsInt32() & 1) != 0;
                return true;
            case 38:
                polyline.elevation = tokenizer.ValueAsDouble();
                return true;
            case 43:
                polyline.constant_width = tokenizer.ValueAsDouble();
                return true;
            case 39:
                polyline.thickness = tokenizer.ValueAsDouble();
                return true;
            case 90:
                ReserveDeclaredVertices(tokenizer, polyline.vertices);
                return true;
            case 91:
                return true;
            default:
                if (IsExtrusionGroup(token.code)) {
                    SetAxis(polyline.extrusion, ExtrusionAxis(token.code),
                            tokenizer.ValueAsDouble());
                    return true;
                }
                return false;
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
            case 40:
                if (spline.knots.size() < kMaxSplineKnots) {
                    spline.knots.push_back(tokenizer.ValueAsDouble());
                }
                return true;
            case 70: {
                const std::int32_t flags = tokenizer.ValueAsInt32();
                spline.closed = (flags & 1) != 0;
                spline.periodic = (flags & 2) != 0;
                spline.rational = (flags & 4) != 0;
                return true;
            }
            case 71:
                spline.degree = tokenizer.ValueAsInt32();
                return true;
            default:
                return false;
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

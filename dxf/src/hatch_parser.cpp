/*
 * Turns the groups of one HATCH entity into a HatchEntity. ParseHatchEntity passes tokens to
 * HatchReader::Group, which tries the hatch's own field table first and then reads the code by the
 * current section, since codes such as 10, 40 and 72 change meaning between polyline paths, edge
 * paths and pattern lines. Edges and pattern lines are built in pending members and stored when
 * the next one starts, so Close must run after the last group to store what is left and settle the
 * fill. A single small polyline path stays in the entity's inline vertices; other geometry goes to
 * an extended block allocated on demand.
 */
#include <algorithm>
#include <cstdint>
#include <numbers>
#include <string>
#include <utility>

#include "dravik/hatch_entity.hpp"
#include "dravik/objects.hpp"
#include "group_table.hpp"

namespace Dravik {

// Exact equality, with no tolerance on real values. The inline_vertices are compared as a whole,
// slots beyond inline_vertex_count included, so two hatches with the same used vertices but
// different leftovers in the other slots are not equal.
bool operator==(const HatchEntity& a, const HatchEntity& b) {
    // The extended block is held by pointer, so it is compared by content: both absent, or both
    // present with equal contents. Comparing the pointers alone would make two separate parses of
    // one hatch differ.
    const bool same_extended =
        (a.extended == nullptr && b.extended == nullptr) ||
        (a.extended != nullptr && b.extended != nullptr && *a.extended == *b.extended);
    return same_extended && a.common == b.common && a.fill_kind == b.fill_kind &&
           a.reserved == b.reserved && a.inline_vertices == b.inline_vertices &&
           a.inline_vertex_count == b.inline_vertex_count && a.has_boundary == b.has_boundary &&
           a.pattern_index == b.pattern_index && a.pattern_angle == b.pattern_angle &&
           a.pattern_scale == b.pattern_scale && a.gradient == b.gradient &&
           a.group452 == b.group452 && a.group453 == b.group453 &&
           a.gradient_angle == b.gradient_angle && a.gradient_shifted == b.gradient_shifted &&
           a.gradient_tint == b.gradient_tint && a.gradient_name == b.gradient_name &&
           a.group451 == b.group451 && a.group463_first == b.group463_first &&
           a.group463_second == b.group463_second;
}

// Maps a predefined pattern name to the number stored in pattern_index. The lookup is
// case-sensitive, and Close uses 255 for names not found here, so that number must stay out of the
// table.
const std::unordered_map<std::string_view, std::uint8_t>& HatchPatternNames() {
    // The string_view keys point at string literals, which live as long as the program; a key
    // built from a temporary string would dangle.
    static const std::unordered_map<std::string_view, std::uint8_t> names = {
        {"SOLID", 0},    {"ANSI31", 1},    {"ANSI32", 2},   {"ANSI33", 3}, {"ANSI34", 4},
        {"ANSI35", 5},   {"ANSI36", 6},    {"ANSI37", 7},   {"ANSI38", 8}, {"AR-B816", 9},
        {"AR-CONC", 10}, {"AR-HBONE", 11}, {"AR-SAND", 12}, {"BOX", 13},   {"BRASS", 14},
        {"BRICK", 15},   {"BRSTONE", 16},  {"CLAY", 17},    {"CORK", 18},  {"CROSS", 19},
    };
    return names;
}

namespace {

// Built before main so that no parse pays for it; the function-local static also covers a
// first use from another static initialiser.
[[maybe_unused]] const auto& kPatternNamesAtStart = HatchPatternNames();

enum class Section { None, PolylinePath, EdgePath, SeedPoints, PatternLines };

constexpr double kDegrees = std::numbers::pi / 180.0;

using detail::AsFlag;
using detail::AsReal;
using detail::Real;
using detail::Set;

// 461 and 463 are real-valued codes that carry integers. Binary DXF stores them as doubles,
// which the integer converter would not see, so they are converted from the double there
// (saturating; NaN reads as 0).
struct AsIntegerOfReal {
    static std::int32_t Read(const Tokenizer& t, const Token&) {
        if (!t.IsBinary()) return t.ValueAsInt32();
        return TruncateToInt32(t.ValueAsDouble());
    }
};

// An angle written in degrees, kept in radians.
struct AsRadians {
    // For example 180 in the file is kept as pi and 90 as about 1.5708.
    static double Read(const Tokenizer& t, const Token&) { return t.ValueAsDouble() * kDegrees; }
};

// A value of exactly 1 is set.
template <class Conv>
struct IsOne {
    // Other non-zero values count as unset: a 450 of 2 leaves gradient false. With AsIntegerOfReal
    // the real is truncated first in binary files, so 1.9 still sets the flag there.
    static bool Read(const Tokenizer& t, const Token& g) { return Conv::Read(t, g) == 1; }
};

// 463 fills the first field while it is still 0, the second after that.
void Hatch463(HatchEntity& h, const Tokenizer& t, const Token& g, std::uint64_t) {
    (h.group463_first == 0 ? h.group463_first : h.group463_second) = AsIntegerOfReal::Read(t, g);
}

// The hatch's own fields; the boundary paths, pattern lines and seed points are read by
// HatchReader, whose state they depend on.
using H = HatchEntity;
// Group tries this table before it looks at the section, so a code listed here is taken wherever
// it occurs in the entity. Adding a code that paths or pattern lines also use would take it away
// from them.
constexpr auto kHatchGroups = detail::Table<H>({
    {41, Real<H, &H::pattern_scale>},
    {52, Real<H, &H::pattern_angle>},
    {450, &Set<H, IsOne<detail::AsInt32>, &H::gradient>},
    {451, detail::Bool<H, &H::group451>},
    {452, detail::Int32<H, &H::group452>},
    {453, detail::Int32<H, &H::group453>},
    {460, Real<H, &H::gradient_angle>},
    {461, &Set<H, IsOne<AsIntegerOfReal>, &H::gradient_shifted>},
    {462, Real<H, &H::gradient_tint>},
    {470, detail::Text<H, &H::gradient_name>},
    {463, Hatch463},
});

// The groups of one edge, by its type (72: 1 line, 2 circular arc, 3 elliptic arc, 4
// spline). 10 and 20 also arm spline control points, which HatchReader does.
using E = HatchEdge;
constexpr auto kLineEdgeGroups = detail::Table<E>({
    {10, Real<E, &E::line_start_x>},
    {20, Real<E, &E::line_start_y>},
    {11, Real<E, &E::line_end_x>},
    {21, Real<E, &E::line_end_y>},
});
// An arc reads 10/20 as its centre and 40 as its radius, where a line reads 10/20 as its start and
// an ellipse reads 40 as its axis ratio. That is why there is one table for each edge type.
constexpr auto kArcEdgeGroups = detail::Table<E>({
    {10, Real<E, &E::arc_centre_x>},
    {20, Real<E, &E::arc_centre_y>},
    {40, Real<E, &E::arc_radius>},
    {50, &Set<E, AsRadians, &E::arc_start_angle>},
    {51, &Set<E, AsRadians, &E::arc_end_angle>},
    {73, &Set<E, AsFlag, &E::arc_counter_clockwise>},
});
constexpr auto kEllipseEdgeGroups = detail::Table<E>({
    {10, Real<E, &E::ellipse_centre_x>},
    {20, Real<E, &E::ellipse_centre_y>},
    {11, Real<E, &E::ellipse_major_x>},
    {21, Real<E, &E::ellipse_major_y>},
    {40, Real<E, &E::ellipse_axis_ratio>},
    {50, &Set<E, AsRadians, &E::ellipse_start_angle>},
    {51, &Set<E, AsRadians, &E::ellipse_end_angle>},
    {73, &Set<E, AsFlag, &E::ellipse_counter_clockwise>},
});
// Group 40 repeats, once for each knot, so it appends instead of overwriting; kMaxHatchSplineKnots
// bounds the list.
constexpr auto kSplineEdgeGroups = detail::Table<E>({
    {40, &detail::Append<E, AsReal, &E::knots, kMaxHatchSplineKnots>},
    {94, detail::Int32<E, &E::degree>},
});

// Stores a group of the edge of type `edge_code`; false when that type has no such group.
bool ApplyEdgeGroup(std::int32_t edge_code, HatchEdge& edge, const Tokenizer& t, const Token& g) {
    switch (edge_code) {
        case 1:
            return detail::ApplyGroupRule(kLineEdgeGroups, edge, t, g);
        case 2:
            return detail::ApplyGroupRule(kArcEdgeGroups, edge, t, g);
        case 3:
            return detail::ApplyGroupRule(kEllipseEdgeGroups, edge, t, g);
        case 4:
            return detail::ApplyGroupRule(kSplineEdgeGroups, edge, t, g);
        // A type outside 1 to 4 has no table, so its groups change nothing in the edge.
        default:
            return false;
    }
}

// The placement of one pattern line; 53 starts a line and 79/49 its dashes (HatchReader).
using PL = HatchPatternLine;
// These codes fill the pending line, so they belong to the 53 that came before them.
constexpr auto kPatternLineGroups = detail::Table<PL>({
    {43, Real<PL, &PL::base_x>},
    {44, Real<PL, &PL::base_y>},
    {45, Real<PL, &PL::offset_x>},
    {46, Real<PL, &PL::offset_y>},
});

// The codes an edge path reads whatever the edge's type (72, which starts an edge, aside).
bool IsEdgeCode(std::int32_t code) {
    switch (code) {
        case 10:
        case 20:
        case 11:
        case 21:
        case 40:
        case 50:
        case 51:
        case 73:
        case 94:
            return true;
        default:
            return false;
    }
}

// State machine over the groups of one hatch. It writes into the HatchEntity it was given and
// keeps references to that entity and to the tokenizer, so both must outlive it. Groups have to
// arrive in file order, followed by one call to Close.
class HatchReader {
  public:
    HatchReader(const Tokenizer& tokenizer, HatchEntity& hatch)
        : tokenizer_(tokenizer), hatch_(hatch) {}

    bool Group(const Token& token);
    void Close();

  private:
    // Creates the extended block on first use. Its mere existence has effects: AddVertex and
    // SetBulge then work on the extended paths, and Close reports the fill kind as Extended. Call
    // it only when the hatch really needs the block.
    HatchExtendedData& Extended() {
        if (!hatch_.extended) hatch_.extended = std::make_unique<HatchExtendedData>();
        return *hatch_.extended;
    }
    double Real() const { return tokenizer_.ValueAsDouble(); }
    std::int32_t Integer() const { return tokenizer_.ValueAsInt32(); }

    // Appends the pending edge to the last edge path (rule E of the format's nesting).
    void FinishEdge() {
        // Nothing is pending outside an edge path or before the first 72 of the path, so calling
        // this at every possible end of an edge is harmless. Callers must call it before they
        // change section_ or items_, or the last edge of the path would be lost.
        if (section_ != Section::EdgePath || items_ <= 0 || !hatch_.extended ||
            hatch_.extended->edge_paths.empty()) {
            return;
        }
        auto& edges = hatch_.extended->edge_paths.back().edges;
        // An edge over the limit is dropped, but the pending edge is still reset below.
        if (edges.size() < kMaxHatchEdgesPerPath) edges.push_back(std::move(edge_));
        // The edge may have been moved from, so it is reset to a known empty state; otherwise
        // leftovers could show up in the next edge.
        edge_ = HatchEdge{};
    }
    // Moves the inline vertices of the first path out to the extended block.
    void MoveOut(const HatchVertex& vertex) {
        HatchExtendedData& extended = Extended();
        // With no room for another path the inline vertices stay as they are and the new vertex is
        // dropped.
        if (extended.polyline_paths.size() >= kMaxHatchPaths) return;
        HatchPolylinePath path;
        path.external = true;
        path.vertices.assign(hatch_.inline_vertices.begin(),
                             hatch_.inline_vertices.begin() + inline_count_);
        path.vertices.push_back(vertex);
        extended.polyline_paths.push_back(std::move(path));
        // The vertices now belong to the extended path, so the inline count goes back to zero and
        // they are not reported twice.
        inline_count_ = 0;
    }
    // Adds a vertex to the path being read: inline while there is no extended block, otherwise to
    // the last extended polyline path. Overflow of the inline array moves the whole path out, so
    // one path is never split between the two places.
    void AddVertex(const HatchVertex& vertex) {
        if (!hatch_.extended) {
            if (inline_count_ < kHatchInlineVertices) {
                hatch_.inline_vertices[inline_count_++] = vertex;
            } else {
                MoveOut(vertex);
            }
            return;
        }
        auto& paths = hatch_.extended->polyline_paths;
        if (!paths.empty()) {
            if (paths.back().vertices.size() < kMaxHatchPathVertices) {
                paths.back().vertices.push_back(vertex);
            }
        } else if (inline_count_ == kHatchInlineVertices) {
            MoveOut(vertex);
        }
    }
    // A bulge (42) follows the vertex it belongs to, so it is written to the one added last, in
    // the same place AddVertex put it. A bulge before any vertex is ignored.
    void SetBulge(double bulge) {
        if (!hatch_.extended) {
            if (inline_count_ > 0) hatch_.inline_vertices[inline_count_ - 1].bulge = bulge;
            return;
        }
        auto& paths = hatch_.extended->polyline_paths;
        if (!paths.empty() && !paths.back().vertices.empty()) {
            paths.back().vertices.back().bulge = bulge;
        }
    }
    bool PatternLineGroup(const Token& token);

    const Tokenizer& tokenizer_;
    HatchEntity& hatch_;
    Section section_ = Section::None;
    // Starts at -1 so that the first 92 makes it 0; Group uses that to recognise the first path,
    // the one that may stay inline.
    std::int64_t path_index_ = -1;
    // Items begun in the current path. FinishEdge relies on it being above zero only after a 72
    // has started an edge.
    std::int64_t items_ = 0;
    std::int32_t edge_code_ = 0;
    double pending_x_ = 0.0;
    // True between a 10 and its 20. It keeps a 20 with no matching 10 from adding a point with an
    // old x.
    bool x_seen_ = false;
    // State of the last path only, since each 92 sets it back to true.
    bool closed_ = true;
    HatchEdge edge_;
    // Number of 53 groups since the last positive 78; above zero means line_ holds a line not yet
    // stored.
    std::int64_t pattern_lines_ = 0;
    HatchPatternLine line_;
    // Count declared by the last 79. Dashes are taken only while it is at least 1.
    std::int32_t dash_count_ = 0;
    // Vertices in use in the entity's inline array; copied to inline_vertex_count by Close.
    std::size_t inline_count_ = 0;
    bool solid_fill_ = false;
    std::string pattern_name_;
};

// Reads one group of the pattern definition into line_ and returns false for a code that is no
// part of it.
bool HatchReader::PatternLineGroup(const Token& token) {
    switch (token.code) {
        case 53:
            // A 53 opens a new line, so the one before it is complete and is stored now. On the
            // first 53 nothing is pending, which the counter shows. For two lines, the second 53
            // stores line one and Close stores line two.
            if (pattern_lines_ > 0 && hatch_.extended &&
                hatch_.extended->pattern_lines.size() < kMaxHatchPatternLines) {
                hatch_.extended->pattern_lines.push_back(std::move(line_));
            }
            ++pattern_lines_;
            line_ = HatchPatternLine{};
            // Kept as the file gives it, unlike the arc and ellipse edge angles, which are
            // converted to radians.
            line_.angle = Real();
            dash_count_ = 0;
            return true;
        case 79:
            dash_count_ = Integer();
            // The declared count is only a hint, bounded by what a line may hold.
            if (dash_count_ > 0) {
                line_.dashes.reserve(
                    std::min<std::size_t>(static_cast<std::size_t>(dash_count_), kMaxHatchDashes));
            }
            return true;
        case 49:
            if (dash_count_ >= 1 && line_.dashes.size() < kMaxHatchDashes) {
                line_.dashes.push_back(Real());
            }
            return true;
        default:
            return detail::ApplyGroupRule(kPatternLineGroups, line_, tokenizer_, token);
    }
}

// Reads one group and returns true when the code belongs to the hatch, even if its value is
// ignored; false leaves the code to the caller. Codes that open or close a section are handled
// before the section's own codes.
bool HatchReader::Group(const Token& token) {
    if (detail::ApplyGroupRule(kHatchGroups, hatch_, tokenizer_, token)) return true;
    const std::int32_t code = token.code;
    switch (code) {
        case 2:
            pattern_name_.assign(token.value);
            return true;
        case 70:
            solid_fill_ = (Integer() & 1) != 0;
            return true;
        case 91:
            FinishEdge();
            section_ = Section::None;
            return true;
        case 92: {
            // The previous path's last edge must be stored first, because the lines below reset
            // the section and item count that FinishEdge checks.
            FinishEdge();
            const std::int32_t type = Integer();
            ++path_index_;
            closed_ = true;
            items_ = 0;
            x_seen_ = false;
            // Bit 2 marks a polyline path and bit 1 an external one: a type of 3 is an external
            // polyline, a type of 1 an external edge path.
            const bool polyline = (type & 2) != 0;
            section_ = polyline ? Section::PolylinePath : Section::EdgePath;
            // A first polyline path stays inline, so a simple hatch needs no extended block. A
            // later path, or a first path made of edges, has no inline form and needs it.
            if (path_index_ > 0 || !polyline) Extended();
            if (hatch_.extended) {
                HatchExtendedData& extended = *hatch_.extended;
                if (polyline && extended.polyline_paths.size() < kMaxHatchPaths) {
                    HatchPolylinePath path;
                    path.external = (type & 1) != 0;
                    extended.polyline_paths.push_back(std::move(path));
                } else if (!polyline && extended.edge_paths.size() < kMaxHatchPaths) {
                    HatchEdgePath path;
                    path.external = (type & 1) != 0;
                    extended.edge_paths.push_back(std::move(path));
                }
            }
            return true;
        }
        case 93:
            items_ = 0;
            return true;
        case 98:
            FinishEdge();
            section_ = Section::SeedPoints;
            return true;
        case 78: {
            const std::int32_t count = Integer();
            // A zero or negative count leaves the current section as it is. The test also keeps a
            // negative count from turning into a huge size in the cast below.
            if (count > 0) {
                FinishEdge();
                pattern_lines_ = 0;
                HatchExtendedData& extended = Extended();
                const std::size_t hint =
                    std::min<std::size_t>(static_cast<std::size_t>(count), kMaxHatchPatternLines);
                if (hint > extended.pattern_lines.capacity()) extended.pattern_lines.reserve(hint);
                section_ = Section::PatternLines;
            }
            return true;
        }
        default:
            break;
    }
    switch (section_) {
        case Section::PolylinePath:
            // Group 72 is a has-bulge flag here, not an edge type; the bulges are taken from the
            // 42 groups themselves, so it is accepted and not stored.
            if (code == 72) return true;
            if (code == 73) {
                closed_ = Integer() != 0;
                if (hatch_.extended && !hatch_.extended->polyline_paths.empty()) {
                    hatch_.extended->polyline_paths.back().closed = closed_;
                }
                return true;
            }
            if (code == 10) {
                pending_x_ = Real();
                x_seen_ = true;
                return true;
            }
            if (code == 20) {
                // The vertex is complete once its y arrives. Clearing x_seen_ means that a
                // repeated 20 adds no second vertex.
                if (x_seen_) {
                    AddVertex(HatchVertex{pending_x_, Real(), 0.0});
                    ++items_;
                    x_seen_ = false;
                }
                return true;
            }
            if (code == 42) {
                SetBulge(Real());
                return true;
            }
            break;
        case Section::EdgePath:
            if (code == 72) {
                // A 72 both ends the previous edge and starts a new one, so the pending edge is
                // stored before edge_ is reset.
                FinishEdge();
                ++items_;
                edge_ = HatchEdge{};
                edge_code_ = Integer();
                edge_.type = edge_code_ == 2   ? HatchEdgeType::CircularArc
                             : edge_code_ == 3 ? HatchEdgeType::EllipticArc
                             : edge_code_ == 4 ? HatchEdgeType::Spline
                                               : HatchEdgeType::Line;
                x_seen_ = false;
                return true;
            }
            if (code == 10) {
                pending_x_ = Real();
                x_seen_ = true;
            } else if (code == 20) {
                // A spline's 10/20 pairs are control points and repeat, so they are gathered here
                // in pairs. For the other types the same codes are single fields, written by
                // ApplyEdgeGroup below.
                if (edge_code_ == 4 && x_seen_ &&
                    edge_.control_points.size() < kMaxHatchSplineControlPoints) {
                    edge_.control_points.push_back(HatchVertex{pending_x_, Real(), 0.0});
                }
                x_seen_ = false;
            }
            ApplyEdgeGroup(edge_code_, edge_, tokenizer_, token);
            // Edge codes are accepted even if the current type has no use for them, such as a 94
            // inside a line edge, so they do not come back to the caller as unknown.
            if (IsEdgeCode(code)) return true;
            break;
        case Section::PatternLines:
            if (PatternLineGroup(token)) return true;
            break;
        case Section::SeedPoints:
        case Section::None:
            break;
    }
    if (code == 10) {
        // Outside a path (the elevation point, seed points) a 10 only arms the next 20.
        if (section_ != Section::SeedPoints) {
            pending_x_ = Real();
            x_seen_ = true;
        }
        return true;
    }
    // The section codes of other sections are ignored here.
    switch (code) {
        case 11:
        case 20:
        case 21:
        case 40:
        case 42:
        case 43:
        case 44:
        case 45:
        case 46:
        case 49:
        case 50:
        case 51:
        case 53:
        case 72:
        case 73:
        case 79:
        case 94:
            return true;
        default:
            return false;
    }
}

// Ends the parse. The steps depend on each other: pending geometry goes in first, because the
// boundary flag and the fill kind are read from what has been stored.
void HatchReader::Close() {
    FinishEdge();
    // No further 53 comes to store the last pattern line, so it is stored here, under the same
    // limit.
    if (pattern_lines_ >= 1 && hatch_.extended &&
        hatch_.extended->pattern_lines.size() < kMaxHatchPatternLines) {
        hatch_.extended->pattern_lines.push_back(std::move(line_));
    }
    hatch_.inline_vertex_count = static_cast<std::uint8_t>(inline_count_);
    // Needs the last path closed, and either three inline vertices, the least that encloses an
    // area with straight sides, or a polyline path in the extended block.
    hatch_.has_boundary =
        closed_ &&
        (inline_count_ >= 3 || (hatch_.extended && !hatch_.extended->polyline_paths.empty()));
    // The solid flag from group 70 wins over the pattern name: ANSI31 with that flag set still
    // gives index 0. A missing name also means solid.
    if (pattern_name_.empty() || pattern_name_ == "SOLID" || solid_fill_) {
        hatch_.pattern_index = 0;
        hatch_.fill_kind = hatch_.extended ? HatchFillKind::Extended : HatchFillKind::Solid;
        return;
    }
    const auto& names = HatchPatternNames();
    const auto it = names.find(pattern_name_);
    if (it != names.end()) {
        hatch_.pattern_index = it->second;
        hatch_.fill_kind = hatch_.extended ? HatchFillKind::Extended : HatchFillKind::Pattern;
        return;
    }
    // An unlisted pattern has no number, so its name has to be kept as text. That needs the
    // extended block, which is why the fill kind is Extended here without a test.
    hatch_.pattern_index = 255;
    hatch_.fill_kind = HatchFillKind::Extended;
    Extended().pattern_name = pattern_name_;
}

}  // namespace

EntityParseResult<HatchEntity> ParseHatchEntity(Tokenizer& tokenizer) {
    EntityParseResult<HatchEntity> result;
    HatchEntity& hatch = result.record.emplace();
    // The reader refers to the record inside result, so the record must exist before the reader is
    // built and must not be replaced while groups are read.
    HatchReader reader(tokenizer, hatch);
    result.next_type = detail::ReadEntityGroups(
        tokenizer, hatch, [&](const Token& token) { return reader.Group(token); });
    reader.Close();
    return result;
}

}  // namespace Dravik

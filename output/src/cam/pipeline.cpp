#include "tarsk/cam/pipeline.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "arc_kerf_paths.hpp"
#include "tarsk/bulge.hpp"
#include "tarsk/cam/bulge_transform.hpp"
#include "tarsk/cam/common_lines.hpp"
#include "tarsk/cam/contours.hpp"
#include "tarsk/cam/lead_tabs.hpp"
#include "tarsk/cam/sequencing.hpp"
#include "tarsk/kernel.hpp"
#include "torch_clearance.hpp"

namespace tarsk::cam {

namespace {

// Shortest shared stretch worth reporting as a common line, mm.
constexpr double kCommonLineMinLength = 10.0;

bool any_arc_outline(const ArcGeometryList& list) {
    for (const auto& entry : list)
        if (entry && !entry->outer.empty()) return true;
    return false;
}

bool has_lead(const CamContour& c) {
    for (const CutSegment& s : c.segments)
        if (s.type == LeadIn || s.type == LeadOut) return true;
    return false;
}

bool finite_bulge_ring(const std::vector<BulgeVertex>& ring) {
    for (const BulgeVertex& v : ring)
        if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.bulge)) return false;
    return true;
}

// The first placement (among those naming an existing part) whose position, rotation or part
// geometry is not finite, as an error text; empty when all are sound.
std::string non_finite_input(const records::SheetResult& sheet, const std::vector<Polygon>& parts,
                             const ArcGeometryList& arc_geometry) {
    for (std::size_t i = 0; i < sheet.placements.size(); ++i) {
        const records::Placement& p = sheet.placements[i];
        if (p.part_id >= parts.size()) continue;
        bool ok = is_finite(p.position) && std::isfinite(p.rotation);
        const Polygon& shape = parts[p.part_id];
        ok = ok && is_finite(shape.outer);
        for (const auto& h : shape.holes) ok = ok && is_finite(h);
        if (p.part_id < arc_geometry.size() && arc_geometry[p.part_id]) {
            ok = ok && finite_bulge_ring(arc_geometry[p.part_id]->outer);
            for (const auto& h : arc_geometry[p.part_id]->holes) ok = ok && finite_bulge_ring(h);
        }
        if (!ok)
            return "Placement " + std::to_string(i) + " (part " + std::to_string(p.part_id) +
                   ") has a coordinate that is not a finite number";
    }
    return {};
}

// The first numeric option that is not a finite number, as an error text; empty when all
// are sound.
std::string non_finite_option(const CamOptions& o) {
    const std::pair<const char*, double> values[] = {
        {"kerf_width", o.kerf_width},
        {"lead_in_length", o.leads.lead_in_length},
        {"lead_in_angle", o.leads.lead_in_angle},
        {"lead_out_length", o.leads.lead_out_length},
        {"lead_out_angle", o.leads.lead_out_angle},
        {"lead_radius", o.leads.lead_radius},
        {"tab width", o.tabs.width},
        {"tab spacing", o.tabs.spacing},
        {"min_segment_length", o.tabs.min_segment_length},
        {"common_line_angle_tolerance", o.common_line_angle_tolerance},
    };
    for (const auto& [name, value] : values)
        if (!std::isfinite(value))
            return std::string("CAM option ") + name + " is not a finite number";
    return {};
}

// The holes left uncut, placement by placement in hole order: the arc outline decides for
// parts that have one (`arc_collapsed`, by part), the compensated polygon for the others
// (`collapsed`, by index among the placements of existing parts), by the same rule.
std::vector<SkippedHole> skipped_holes(const records::SheetResult& sheet, std::size_t part_count,
                                       const std::vector<CollapsedHole>& collapsed,
                                       const ArcGeometryList& offsets,
                                       const std::vector<std::vector<std::size_t>>& arc_collapsed) {
    std::vector<SkippedHole> out;
    std::size_t index = 0;
    std::size_t next = 0;
    for (const records::Placement& p : sheet.placements) {
        if (p.part_id >= part_count) continue;
        const std::size_t k = index++;
        const bool arc = p.part_id < offsets.size() && offsets[p.part_id].has_value();
        for (; next < collapsed.size() && collapsed[next].outline == k; ++next)
            if (!arc) out.push_back({p.part_id, p.instance, collapsed[next].hole});
        if (arc)
            for (std::size_t h : arc_collapsed[p.part_id])
                out.push_back({p.part_id, p.instance, h});
    }
    return out;
}

// Marks the holes of contours that follow the part outlines (the controller offsets the path)
// whose kerf does not fit into them, by the rule of the compensated route, and lists them:
// the controller cannot cut such a hole to size either. Contours come per placement as its
// outer, then its holes in order.
std::vector<SkippedHole> skip_narrow_holes(std::vector<CamContour>& contours, double kerf) {
    std::vector<SkippedHole> out;
    std::size_t hole = 0;
    for (CamContour& c : contours) {
        if (c.is_outer) {
            hole = 0;
            continue;
        }
        const std::size_t index = hole++;
        std::vector<BulgeVertex> ring;
        ring.reserve(c.segments.size());
        for (const CutSegment& s : c.segments)
            ring.push_back({s.x0, s.y0, s.type == Arc ? s.bulge : 0.0});
        const std::vector<Vec2> flat =
            flatten_bulge_polyline(ring, true, detail::kClearanceFlattening);
        if (std::abs(ring_signed_area(flat)) < 1e-6) continue;
        auto paths = kerf_hole_paths(flat, 0.5 * kerf);
        if (!paths || !paths.value().empty()) continue;
        c.skip = true;
        out.push_back({c.part_id, c.instance, index});
    }
    return out;
}

}  // namespace

CamOptions cam_options_for(const MachineProfile& profile, double kerf_width,
                           double lead_clearance) {
    CamOptions o;
    o.kerf_width = kerf_width;
    o.skip_kerf_compensation = post_compensates_kerf(profile);
    o.leads.lead_in_length = lead_clearance;
    o.leads.lead_radius = 0.67 * lead_clearance;
    o.leads.lead_out_length = 0.5 * lead_clearance;
    return o;
}

Result<CamResult> run_pipeline(const records::SheetResult& sheet, const std::vector<Polygon>& parts,
                               const CamOptions& options, const ArcGeometryList& arc_geometry) {
    CamResult result;
    const double kerf = options.kerf_width;
    result.kerf_width = kerf;
    if (std::string bad = non_finite_option(options); !bad.empty())
        return Result<CamResult>::from_error(ErrorCode::InvalidInput, std::move(bad));
    if (std::string bad = non_finite_input(sheet, parts, arc_geometry); !bad.empty())
        return Result<CamResult>::from_error(ErrorCode::InvalidGeometry, std::move(bad));

    if (options.common_lines_enabled && kerf > 0.0)
        result.common_lines = detect_common_lines(sheet, parts, kerf, kCommonLineMinLength,
                                                  options.common_line_angle_tolerance);

    bool compensated = false;
    std::vector<CollapsedHole> collapsed;
    if (kerf > 0.0 && !options.skip_kerf_compensation) {
        std::vector<Polygon> placed;
        placed.reserve(sheet.placements.size());
        for (const records::Placement& p : sheet.placements) {
            if (p.part_id < parts.size())
                placed.push_back(p.placed_polygon(parts[p.part_id]));
            else
                ++result.skipped_placements;
        }
        auto comp = compensate_kerf(placed, kerf, &collapsed);
        if (!comp) return Result<CamResult>::from_error(Error(comp.error()));
        result.compensated = std::move(comp).value();
        compensated = true;
    }

    if (compensated && any_arc_outline(arc_geometry)) {
        // Parts drawn with arcs keep them where the arc-keeping offset provably stays half a
        // kerf off the part; every other part takes its compensated polygon, so no part goes
        // uncompensated on this route.
        ArcGeometryList offsets(arc_geometry.size());
        std::vector<std::vector<std::size_t>> arc_collapsed(arc_geometry.size());
        for (const records::Placement& p : sheet.placements) {
            const std::uint32_t id = p.part_id;
            if (id >= parts.size() || id >= arc_geometry.size() || offsets[id] ||
                !arc_geometry[id] || arc_geometry[id]->outer.empty())
                continue;
            auto paths = detail::arc_kerf_paths(*arc_geometry[id], kerf);
            if (!paths)
                return Result<CamResult>::from_error(
                    paths.error_code(),
                    "Part " + std::to_string(id) + ": " + paths.error_message());
            offsets[id] = std::move(paths.value().paths);
            arc_collapsed[id] = std::move(paths.value().collapsed);
        }
        result.skipped_holes =
            skipped_holes(sheet, parts.size(), collapsed, offsets, arc_collapsed);
        result.contours = build_contours_from_polygons(sheet, parts, result.compensated,
                                                       result.common_lines, offsets);
    } else if (compensated) {
        result.skipped_holes = skipped_holes(sheet, parts.size(), collapsed, {}, {});
        result.contours =
            build_contours_from_polygons(sheet, parts, result.compensated, result.common_lines);
    } else {
        result.contours = build_contours(sheet, parts, arc_geometry, result.common_lines);
        if (kerf > 0.0) result.skipped_holes = skip_narrow_holes(result.contours, kerf);
    }

    if (compensated && result.common_lines.count > 0)
        share_common_cuts(result.contours, sheet, parts, result.common_lines, kerf,
                          std::max(0.005, 0.02 * kerf));

    {
        // Leads keep off the neighbouring parts where the contour allows it.
        std::vector<Polygon> placed;
        placed.reserve(sheet.placements.size());
        for (const records::Placement& p : sheet.placements)
            if (p.part_id < parts.size()) placed.push_back(p.placed_polygon(parts[p.part_id]));
        add_leads(result.contours, options.leads, placed);
    }
    if (options.leads.lead_in_length > 0.0 || options.leads.lead_out_length > 0.0) {
        for (const CamContour& c : result.contours)
            if (!c.skip && !c.segments.empty() && !has_lead(c)) ++result.contours_without_leads;
    }

    if (options.tabs.enabled) {
        add_tabs(result.contours, options.tabs);
        for (const CamContour& c : result.contours)
            if (c.is_outer && !c.skip && c.tab_points.empty()) ++result.outer_contours_without_tabs;
    }

    result.sequence = sequence_cuts(result.contours, 0, {0.0, 0.0});
    result.total_cut_length = result.sequence.cut_length;
    result.total_rapid_length = result.sequence.rapid_length;
    result.pierce_count = result.sequence.pierce_count;
    for (const CamContour& c : result.contours) result.tab_count += c.tab_points.size();
    return Result<CamResult>::from_value(std::move(result));
}

}  // namespace tarsk::cam

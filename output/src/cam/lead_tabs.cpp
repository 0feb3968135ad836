#include "tarsk/cam/lead_tabs.hpp"

#include <algorithm>
#include <cmath>

#include "tarsk/cam/bulge_transform.hpp"
#include "tarsk/primitives.hpp"

namespace tarsk::cam {

namespace {

double chord(const CutSegment& s) { return std::hypot(s.x1 - s.x0, s.y1 - s.y0); }

double lead_bulge(const LeadOptions& options, Vec2 a, Vec2 b, bool ccw) {
    if (options.linear_leads) return 0.0;
    return lead_arc_bulge((b - a).length(), options.lead_radius, ccw);
}

// A lead of `length` from `from` along the edge from -> to, shortened (halving, a few times
// at most) until its far end lies inside the hole; 0 when no such length is found, so a
// lead never pierces the part on the far side of a small hole.
double fitting_lead_length(const std::vector<Vec2>& hole, Vec2 from, Vec2 to, double length,
                           double angle, bool right) {
    for (int i = 0; i < 6 && length > 1e-3; ++i, length *= 0.5) {
        const Vec2 p = lead_point(from, to, length, angle, right);
        if (point_in_ring(p, hole.data(), hole.size()) &&
            ring_distance_sq(p, hole.data(), hole.size()) > 1e-6)
            return length;
    }
    return 0.0;
}

}  // namespace

double lead_arc_bulge(double c, double radius, bool ccw) {
    if (!(c > 1e-6) || !(c / 2.0 < radius)) return 0.0;
    const double h = std::sqrt(radius * radius - (c / 2.0) * (c / 2.0));
    if (!(h > 0.0)) return 0.0;
    const double b = (radius - h) * 2.0 / c;
    return ccw ? b : -b;
}

bool contour_runs_ccw(const CamContour& contour) {
    std::vector<BulgeVertex> ring;
    ring.reserve(contour.segments.size());
    for (const CutSegment& s : contour.segments) {
        if (s.type == LeadIn || s.type == LeadOut) continue;
        ring.push_back({s.x0, s.y0, s.type == Arc ? s.bulge : 0.0});
    }
    return bulge_ring_signed_area(ring) > 0.0;
}

std::size_t longest_line_segment(const std::vector<CutSegment>& segments) {
    std::size_t best = 0;
    double best_len = -1.0;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (segments[i].type != Line) continue;
        const double len = chord(segments[i]);
        if (len > best_len) {
            best_len = len;
            best = i;
        }
    }
    return best;
}

void rotate_contour_start(CamContour& contour, std::size_t index) {
    const std::size_t n = contour.segments.size();
    if (index == 0 || n == 0) return;
    std::rotate(contour.segments.begin(),
                contour.segments.begin() + static_cast<std::ptrdiff_t>(index % n),
                contour.segments.end());
    contour.start = contour.segments.front().start();
}

namespace {

// The segment's chord direction turned by `turn` radians, as a unit vector; (1, 0) for a
// segment without length.
Vec2 turned_chord(const CutSegment& s, double turn) {
    const Vec2 d = s.end() - s.start();
    const double len = d.length();
    if (len < 1e-12) return {1.0, 0.0};
    const double c = std::cos(turn);
    const double sn = std::sin(turn);
    return Vec2{d.x * c - d.y * sn, d.x * sn + d.y * c} / len;
}

// Half the included angle of an arc segment, signed like its bulge; 0 for straight moves.
double half_sweep(const CutSegment& s) { return s.type == Arc ? 2.0 * std::atan(s.bulge) : 0.0; }

// Unit direction of travel where the segment starts and where it ends. A counter-clockwise
// arc leaves its start turned clockwise from the chord by half its sweep.
Vec2 travel_at_start(const CutSegment& s) { return turned_chord(s, -half_sweep(s)); }
Vec2 travel_at_end(const CutSegment& s) { return turned_chord(s, half_sweep(s)); }

// Where the leads of a contour started at segment `k` would go.
struct LeadPlan {
    double in_length = 0.0;
    double out_length = 0.0;
    Vec2 pierce;
    Vec2 exit;
};

LeadPlan plan_leads(const CamContour& c, std::size_t k, const LeadOptions& options,
                    const std::vector<Vec2>& hole, bool scrap_right) {
    const std::size_t n = c.segments.size();
    const CutSegment& first_segment = c.segments[k % n];
    const CutSegment& last_segment = c.segments[(k + n - 1) % n];
    // Leads meet the contour along its direction of travel where they join it: a line's own
    // direction, an arc's tangent (its chord can point far off, up to square to the path).
    const CutSegment first{Line,
                           first_segment.x0,
                           first_segment.y0,
                           first_segment.x0 + travel_at_start(first_segment).x,
                           first_segment.y0 + travel_at_start(first_segment).y,
                           0.0};
    const Vec2 out_dir = travel_at_end(last_segment);
    const CutSegment last{Line,
                          last_segment.x1 - out_dir.x,
                          last_segment.y1 - out_dir.y,
                          last_segment.x1,
                          last_segment.y1,
                          0.0};
    LeadPlan plan;
    plan.in_length = std::max(0.0, options.lead_in_length);
    plan.out_length = std::max(0.0, options.lead_out_length);
    if (!c.is_outer) {
        if (plan.in_length > 0.0)
            plan.in_length = fitting_lead_length(hole, first.start(), first.end(), plan.in_length,
                                                 options.lead_in_angle, scrap_right);
        if (plan.out_length > 0.0)
            plan.out_length = fitting_lead_length(hole, last.end(), last.start(), plan.out_length,
                                                  options.lead_out_angle, !scrap_right);
    }
    plan.pierce = plan.in_length > 0.0 ? lead_point(first.start(), first.end(), plan.in_length,
                                                    options.lead_in_angle, scrap_right)
                                       : first.start();
    plan.exit = plan.out_length > 0.0 ? lead_point(last.end(), last.start(), plan.out_length,
                                                   options.lead_out_angle, !scrap_right)
                                      : last.end();
    return plan;
}

bool inside_any(Vec2 p, const std::vector<Polygon>& keep_out, const std::vector<BBox>& boxes) {
    for (std::size_t i = 0; i < keep_out.size(); ++i)
        if (boxes[i].contains(p) && keep_out[i].locate(p) == PointLocation::Inside) return true;
    return false;
}

bool crosses_ring(Vec2 a, Vec2 b, const std::vector<Vec2>& ring) {
    for (std::size_t i = 0; i < ring.size(); ++i)
        if (segments_cross_properly(a, b, ring[i], ring[(i + 1) % ring.size()])) return true;
    return false;
}

// True when the lead from `from` to the contour point `to` stays out of every keep-out
// outline: neither its far end nor its middle lies inside one, and it crosses none of their
// boundaries (a long lead can run through a narrow part between its end and its middle).
bool lead_clear(Vec2 from, Vec2 to, const std::vector<Polygon>& keep_out,
                const std::vector<BBox>& boxes) {
    if (inside_any(from, keep_out, boxes) || inside_any((from + to) * 0.5, keep_out, boxes))
        return false;
    BBox lead;
    lead.include(from);
    lead.include(to);
    for (std::size_t i = 0; i < keep_out.size(); ++i) {
        const BBox& box = boxes[i];
        if (box.max_x < lead.min_x || lead.max_x < box.min_x || box.max_y < lead.min_y ||
            lead.max_y < box.min_y)
            continue;
        if (crosses_ring(from, to, keep_out[i].outer)) return false;
        for (const auto& h : keep_out[i].holes)
            if (crosses_ring(from, to, h)) return false;
    }
    return true;
}

// True when neither lead (its ends and middle) enters a keep-out outline.
bool leads_clear(const LeadPlan& plan, Vec2 entry, Vec2 leave, const std::vector<Polygon>& keep_out,
                 const std::vector<BBox>& boxes) {
    return lead_clear(plan.pierce, entry, keep_out, boxes) &&
           lead_clear(plan.exit, leave, keep_out, boxes);
}

// Shortens each lead of `plan` that runs into a keep-out outline (halving, a few times at
// most) until it stays clear, or leaves it out: a lead that cannot keep off a neighbouring
// part would cut into it, while a contour without a lead still pierces on its own scrap side.
LeadPlan clear_plan(const CamContour& c, std::size_t k, LeadOptions options, LeadPlan plan,
                    const std::vector<Vec2>& hole, bool scrap_right,
                    const std::vector<Polygon>& keep_out, const std::vector<BBox>& boxes) {
    const std::size_t n = c.segments.size();
    const Vec2 entry = c.segments[k].start();
    const Vec2 leave = c.segments[(k + n - 1) % n].end();
    LeadPlan out = plan;
    // One lead (in or out, picked by the member pointers) halved until it stays clear.
    const auto shorten = [&](double LeadOptions::*option, double LeadPlan::*length,
                             Vec2 LeadPlan::*end, Vec2 contour_point) {
        if (plan.*length <= 0.0 || lead_clear(plan.*end, contour_point, keep_out, boxes)) return;
        out.*length = 0.0;
        out.*end = contour_point;
        LeadOptions o = options;
        o.*option = plan.*length;
        for (int i = 0; i < 6; ++i) {
            o.*option *= 0.5;
            const LeadPlan p = plan_leads(c, k, o, hole, scrap_right);
            if (p.*length > 0.0 && lead_clear(p.*end, contour_point, keep_out, boxes)) {
                out.*length = p.*length;
                out.*end = p.*end;
                return;
            }
        }
    };
    shorten(&LeadOptions::lead_in_length, &LeadPlan::in_length, &LeadPlan::pierce, entry);
    shorten(&LeadOptions::lead_out_length, &LeadPlan::out_length, &LeadPlan::exit, leave);
    return out;
}

// Candidate start segments: the Line segments from longest to shortest (first of equals
// first), or segment 0 alone when the start stays where it is or there is no Line.
std::vector<std::size_t> start_candidates(const CamContour& c, bool longest_first) {
    std::vector<std::size_t> order;
    if (longest_first) {
        std::vector<double> length(c.segments.size(), -1.0);
        for (std::size_t i = 0; i < c.segments.size(); ++i) {
            if (c.segments[i].type != Line) continue;
            length[i] = chord(c.segments[i]);
            order.push_back(i);
        }
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return length[a] > length[b]; });
    }
    if (order.empty()) order.push_back(0);
    return order;
}

}  // namespace

void add_leads(std::vector<CamContour>& contours, const LeadOptions& options) {
    add_leads(contours, options, {});
}

void add_leads(std::vector<CamContour>& contours, const LeadOptions& options,
               const std::vector<Polygon>& keep_out) {
    const bool lead_in = options.lead_in_length > 0.0;
    const bool lead_out = options.lead_out_length > 0.0;
    if (!lead_in && !lead_out) return;
    std::vector<BBox> boxes;
    boxes.reserve(keep_out.size());
    for (const Polygon& p : keep_out) boxes.push_back(p.bbox());
    for (CamContour& c : contours) {
        if (c.skip || c.segments.empty()) continue;
        // The scrap lies on the right of travel for a counter-clockwise outer boundary and
        // a clockwise hole, on the left for the other two cases.
        const bool scrap_right = contour_runs_ccw(c) == c.is_outer;
        const std::vector<Vec2> hole = c.is_outer ? std::vector<Vec2>{} : contour_ring(c);
        const std::size_t n = c.segments.size();
        std::size_t k = options.start_on_longest_line ? longest_line_segment(c.segments) : 0;
        LeadPlan plan = plan_leads(c, k, options, hole, scrap_right);
        bool clear =
            keep_out.empty() || leads_clear(plan, c.segments[k].start(),
                                            c.segments[(k + n - 1) % n].end(), keep_out, boxes);
        if (!clear) {
            // Prefer the longest straight move whose leads stay clear of the other parts.
            for (std::size_t candidate : start_candidates(c, options.start_on_longest_line)) {
                const LeadPlan p = plan_leads(c, candidate, options, hole, scrap_right);
                if (leads_clear(p, c.segments[candidate].start(),
                                c.segments[(candidate + n - 1) % n].end(), keep_out, boxes)) {
                    k = candidate;
                    plan = p;
                    clear = true;
                    break;
                }
            }
        }
        if (!clear) plan = clear_plan(c, k, options, plan, hole, scrap_right, keep_out, boxes);
        if (!c.is_outer && lead_in && plan.in_length < options.lead_in_length &&
            c.segments[k].type == Line && chord(c.segments[k]) > 1e-5) {
            // A lead leaning back from a hole's corner leaves the hole at once; from the
            // middle of the same side it has room.
            CamContour mid = c;
            const CutSegment s = c.segments[k];
            const Vec2 m = (s.start() + s.end()) * 0.5;
            mid.segments[k] = {Line, m.x, m.y, s.x1, s.y1, 0.0};
            mid.segments.insert(mid.segments.begin() + static_cast<std::ptrdiff_t>(k),
                                {Line, s.x0, s.y0, m.x, m.y, 0.0});
            const LeadPlan split = plan_leads(mid, k + 1, options, hole, scrap_right);
            // A split whose leads would run into a neighbouring part is no better.
            if (split.in_length > plan.in_length &&
                (keep_out.empty() || leads_clear(split, m, m, keep_out, boxes))) {
                c = std::move(mid);
                k = k + 1;
                plan = split;
            }
        }
        rotate_contour_start(c, k);
        const CutSegment first = c.segments.front();
        const CutSegment last = c.segments.back();
        if (lead_in && plan.in_length > 0.0) {
            const double bulge = lead_bulge(options, plan.pierce, first.start(), scrap_right);
            c.segments.insert(c.segments.begin(),
                              {LeadIn, plan.pierce.x, plan.pierce.y, first.x0, first.y0, bulge});
            c.start = plan.pierce;
        }
        if (lead_out && plan.out_length > 0.0) {
            const double bulge = lead_bulge(options, last.end(), plan.exit, scrap_right);
            c.segments.push_back({LeadOut, last.x1, last.y1, plan.exit.x, plan.exit.y, bulge});
        }
    }
}

void add_tabs(std::vector<CamContour>& contours, const TabOptions& options) {
    if (!options.enabled || !(options.width > 0.0) || !(options.spacing > 0.0)) return;
    const double half = options.width / 2.0;
    for (CamContour& c : contours) {
        if (!c.is_outer || c.segments.empty()) continue;
        double perimeter = 0.0;
        for (const CutSegment& s : c.segments)
            if (s.type == Line) perimeter += chord(s);
        if (perimeter < 2.0 * options.width) continue;
        const double ratio = perimeter / options.spacing;
        long long n = ratio > 1e9 ? 1000000000LL : static_cast<long long>(ratio);
        long long count = n > options.max_count   ? options.max_count
                          : n < options.min_count ? options.min_count
                                                  : n;
        // Tabs may not crowd each other out: at most one per two tab widths of line.
        const double room = perimeter / (2.0 * options.width);
        if (static_cast<double>(count) > room) count = static_cast<long long>(room);
        if (count <= 0) continue;
        std::vector<double> positions(static_cast<std::size_t>(count));
        for (long long i = 0; i < count; ++i)
            positions[static_cast<std::size_t>(i)] =
                perimeter / static_cast<double>(count) * (static_cast<double>(i) + 0.5);

        std::vector<CutSegment> rebuilt;
        rebuilt.reserve(c.segments.size() + positions.size() * 2);
        double covered = 0.0;
        std::size_t k = 0;
        for (const CutSegment& s : c.segments) {
            if (s.type != Line || k >= positions.size()) {
                if (s.type == Line) covered += chord(s);
                rebuilt.push_back(s);
                continue;
            }
            const double m = chord(s);
            const double e = covered + m;
            std::vector<double> offsets;
            if (!(options.skip_short_segments && m < options.min_segment_length)) {
                while (k < positions.size() && positions[k] < e) {
                    const double o = positions[k] - covered;
                    if (o >= 0.0 && o <= m) offsets.push_back(o);
                    ++k;
                }
            }
            if (offsets.empty() || m < 1e-6) {
                rebuilt.push_back(s);
                covered = e;
                continue;
            }
            const Vec2 a = s.start();
            const Vec2 d = s.end() - a;
            Vec2 cur = a;
            for (double o : offsets) {
                const Vec2 g0 = a + d * std::clamp((o - half) / m, 0.0, 1.0);
                const Vec2 g1 = a + d * std::clamp((o + half) / m, 0.0, 1.0);
                if ((g0 - cur).length() > 1e-6)
                    rebuilt.push_back({Line, cur.x, cur.y, g0.x, g0.y, 0.0});
                rebuilt.push_back({Tab, g0.x, g0.y, g1.x, g1.y, 0.0});
                c.tab_points.push_back((g0 + g1) * 0.5);
                cur = g1;
            }
            if ((s.end() - cur).length() > 1e-6)
                rebuilt.push_back({Line, cur.x, cur.y, s.x1, s.y1, 0.0});
            covered = e;
        }
        c.segments = std::move(rebuilt);
    }
}

}  // namespace tarsk::cam

// The generic program of small layouts, run through LinuxCNC's interpreter: the tool path it
// would follow is rebuilt from the canonical calls and checked against the parts.
#include "support/cam_rs274.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "support/cam_fixtures.hpp"
#include "tarsk/cam/pipeline.hpp"
#include "tarsk/cam/post_processor.hpp"
#include "tarsk/primitives.hpp"

using namespace tarsk;
using namespace tarsk::cam;
using namespace cam_test;

namespace {

struct PathArc {
    Vec2 center;
    double radius = 0.0;
    bool ccw = false;
};

// One torch-on stretch: the points it passes (arc midpoints included) and its arcs.
struct TorchPath {
    std::vector<Vec2> points;
    std::vector<PathArc> arcs;
    bool closed() const {
        return points.size() > 2 && (points.front() - points.back()).length() < 1e-3;
    }
};

std::vector<TorchPath> torch_paths(const Rs274Run& run) {
    std::vector<TorchPath> paths;
    Vec2 at;
    bool on = false;
    for (const CanonCall& c : run.calls) {
        if (c.name == "STRAIGHT_TRAVERSE" && c.args.size() >= 2) {
            at = {c.args[0], c.args[1]};
        } else if (c.name == "START_SPINDLE_CLOCKWISE") {
            on = true;
            paths.push_back({});
            paths.back().points.push_back(at);
        } else if (c.name == "STOP_SPINDLE_TURNING") {
            on = false;
        } else if (c.name == "STRAIGHT_FEED" && c.args.size() >= 2) {
            const Vec2 to{c.args[0], c.args[1]};
            if (on && (to - at).length() > 1e-9) paths.back().points.push_back(to);
            at = to;
        } else if (c.name == "ARC_FEED" && c.args.size() >= 5) {
            const Vec2 to{c.args[0], c.args[1]};
            const Vec2 centre{c.args[2], c.args[3]};
            const bool ccw = c.args[4] > 0;
            if (on) {
                PathArc arc{centre, (at - centre).length(), ccw};
                double a0 = std::atan2(at.y - centre.y, at.x - centre.x);
                double a1 = std::atan2(to.y - centre.y, to.x - centre.x);
                double sweep = a1 - a0;
                if (ccw && sweep <= 0) sweep += 2 * kPi;
                if (!ccw && sweep >= 0) sweep -= 2 * kPi;
                const double mid = a0 + sweep / 2;
                paths.back().points.push_back(centre +
                                              Vec2{std::cos(mid), std::sin(mid)} * arc.radius);
                paths.back().points.push_back(to);
                paths.back().arcs.push_back(arc);
            }
            at = to;
        }
    }
    return paths;
}

double ring_distance(Vec2 p, const std::vector<Vec2>& ring) {
    double best = 1e300;
    for (std::size_t i = 0; i < ring.size(); ++i)
        best = std::min(best, point_segment_distance(p, ring[i], ring[(i + 1) % ring.size()]));
    return best;
}

std::string program_for(const std::vector<Polygon>& parts, const ArcGeometryList& arcs,
                        const records::SheetResult& sheet, double kerf) {
    auto r = run_pipeline(sheet, parts, bare_options(kerf), arcs);
    EXPECT_TRUE(r.is_ok()) << r.error_message();
    if (!r.is_ok()) return {};
    return run_post_processor(r.value(), generic_profile());
}

#define REQUIRE_RS274(run) \
    if (!(run)) GTEST_SKIP() << "LinuxCNC's rs274 is not installed (package linuxcnc-uspace)"

}  // namespace

TEST(CamRs274, KerfTestPartRunsAndClosesOutsideThePart) {
    const std::vector<Polygon> parts{Polygon(rect_ring(0, 0, 100, 50))};
    const std::string program = program_for(parts, {}, sheet_of({place(0, 10, 10)}), 1.5);
    const auto run = run_rs274(program);
    REQUIRE_RS274(run);
    ASSERT_EQ(run->exit_code, 0) << run->raw;

    const auto paths = torch_paths(*run);
    ASSERT_EQ(paths.size(), 1u);
    ASSERT_TRUE(paths[0].closed());
    BBox box;
    for (Vec2 p : paths[0].points) {
        box.include(p);
        EXPECT_NEAR(ring_distance(p, rect_ring(10, 10, 100, 50)), 0.75, 0.01);
    }
    EXPECT_NEAR(box.width(), 101.5, 0.01);
    EXPECT_NEAR(box.height(), 51.5, 0.01);

    // Torch on at pierce height, dwell, plunge; torch off before the retract; program end.
    std::vector<std::string> events;
    for (const CanonCall& c : run->calls) {
        if (c.name == "DWELL")
            events.push_back("DWELL " + PostProcessor::format_number(c.args[0], 1));
        if (c.name == "START_SPINDLE_CLOCKWISE") events.push_back("M3");
        if (c.name == "STOP_SPINDLE_TURNING") events.push_back("M5");
        if (c.name == "PROGRAM_END") events.push_back("M30");
        if ((c.name == "STRAIGHT_FEED" || c.name == "STRAIGHT_TRAVERSE") && c.args.size() >= 3 &&
            (events.empty() || events.back() != "Z" + PostProcessor::format_number(c.args[2], 0)))
            events.push_back("Z" + PostProcessor::format_number(c.args[2], 0));
    }
    // The torch goes off once, before the retract; the interpreter adds its own torch stop
    // to M30.
    const std::vector<std::string> expected{"Z20", "Z5",  "M3", "DWELL 0.5", "Z2",
                                            "M5",  "Z20", "M5", "M30"};
    EXPECT_EQ(events, expected);
}

TEST(CamRs274, HolesAndArcsComeOutTrueToSize) {
    // Part 0: a 60 x 40 plate with a 20 mm 64-gon hole. Part 1: a 40 x 40 plate drawn with
    // arcs, a rounded right side and a 16 mm circular hole, drawn clockwise.
    Polygon plate(rect_ring(0, 0, 60, 40), {circle_ring({30, 20}, 10, 64, true)});
    BulgePolygon arc_part;
    arc_part.outer = {{0, 0, 0}, {40, 0, 0.4142135623730951}, {40, 40, 0}, {0, 40, 0}};
    arc_part.holes = {bulge_circle({20, 20}, 8, false)};
    // Its flattened outline for the polygon side of the pipeline.
    Polygon flattened(flatten_bulge_polyline(arc_part.outer, true, 0.01),
                      {flatten_bulge_polyline(arc_part.holes[0], true, 0.01)});
    flattened.normalize_orientation();
    const std::vector<Polygon> parts{plate, flattened};
    const ArcGeometryList arcs{std::nullopt, arc_part};
    const auto sheet = sheet_of({place(0, 10, 10), place(1, 100, 10)});
    const std::string program = program_for(parts, arcs, sheet, 1.5);
    const auto run = run_rs274(program);
    REQUIRE_RS274(run);
    ASSERT_EQ(run->exit_code, 0) << run->raw;

    const auto paths = torch_paths(*run);
    ASSERT_EQ(paths.size(), 4u);  // each part: hole first, then the outer contour
    for (const auto& p : paths) EXPECT_TRUE(p.closed());
    const auto hole0 = circle_ring({40, 30}, 10, 64, true);
    for (Vec2 p : paths[0].points) {
        EXPECT_NEAR(ring_distance(p, hole0), 0.75, 0.01);
        EXPECT_LT((p - Vec2{40, 30}).length(), 10.0);
    }
    for (Vec2 p : paths[1].points) {
        EXPECT_NEAR(ring_distance(p, rect_ring(10, 10, 60, 40)), 0.75, 0.01);
        EXPECT_FALSE(rect_ring(10, 10, 60, 40).empty());
        EXPECT_FALSE(p.x > 10.01 && p.x < 69.99 && p.y > 10.01 && p.y < 49.99);
    }
    // The arc hole stays one circle, 0.75 smaller, about the drawn centre.
    ASSERT_EQ(paths[2].arcs.size(), 2u);
    for (const PathArc& a : paths[2].arcs) {
        EXPECT_NEAR(a.center.x, 120.0, 0.001);
        EXPECT_NEAR(a.center.y, 30.0, 0.001);
        EXPECT_NEAR(a.radius, 8.0 - 0.75, 0.001);
        EXPECT_FALSE(a.ccw);
    }
    // The rounded side: one quarter-circle bulge (tan(pi/16)... here 90 degrees), radius
    // grown by half the kerf, same centre. The corners the path turns round are arcs of half
    // a kerf about the part's corners.
    const auto drawn = bulge_to_arc({140, 10}, {140, 50}, 0.4142135623730951);
    ASSERT_TRUE(drawn);
    const Vec2 corners[] = {{100, 10}, {140, 10}, {140, 50}, {100, 50}};
    int rounded_sides = 0;
    int rounded_corners = 0;
    for (const PathArc& a : paths[3].arcs) {
        EXPECT_TRUE(a.ccw);
        if (std::abs(a.radius - (drawn->radius + 0.75)) < 0.001) {
            EXPECT_NEAR(a.center.x, drawn->center.x, 0.001);
            EXPECT_NEAR(a.center.y, drawn->center.y, 0.001);
            ++rounded_sides;
            continue;
        }
        EXPECT_NEAR(a.radius, 0.75, 0.001);
        bool at_corner = false;
        for (Vec2 c : corners) at_corner |= (a.center - c).length() < 0.001;
        EXPECT_TRUE(at_corner) << a.center.x << ", " << a.center.y;
        ++rounded_corners;
    }
    EXPECT_EQ(rounded_sides, 1);
    EXPECT_EQ(rounded_corners, 4);
}

TEST(CamRs274, BulgeSignPicksG02OrG03WithTheSameCentre) {
    for (double bulge : {1.0, -1.0, 0.5, -0.25}) {
        CamResult r;
        CamContour c;
        c.segments = {{Arc, 10, 10, 30, 10, bulge}, {Line, 30, 10, 10, 10, 0}};
        c.start = {10, 10};
        r.contours = {c};
        r.sequence.order = {0};
        const std::string program = run_post_processor(r, generic_profile());
        EXPECT_NE(program.find(bulge > 0 ? "G03 X30.000" : "G02 X30.000"), std::string::npos);
        const auto run = run_rs274(program);
        REQUIRE_RS274(run);
        ASSERT_EQ(run->exit_code, 0) << run->raw;
        const auto expected = bulge_to_arc({10, 10}, {30, 10}, bulge);
        ASSERT_TRUE(expected);
        int arcs = 0;
        for (const CanonCall& call : run->calls) {
            if (call.name != "ARC_FEED") continue;
            ++arcs;
            EXPECT_NEAR(call.args[2], expected->center.x, 0.001) << bulge;
            EXPECT_NEAR(call.args[3], expected->center.y, 0.001) << bulge;
            EXPECT_EQ(call.args[4] > 0, bulge > 0);
        }
        EXPECT_EQ(arcs, 1);
    }
}

TEST(CamRs274, LeadsTabsArcsAndACommonLineRunAsCut) {
    // Two holed plates sharing an edge (1 mm apart), and a disc drawn with arcs.
    const Polygon plate(rect_ring(0, 0, 100, 100), {circle_ring({50, 50}, 15, 32, true)});
    BulgePolygon disc;
    disc.outer = bulge_circle({0, 0}, 30);
    disc.holes = {bulge_circle({0, 0}, 10, true)};
    const Polygon disc_poly(circle_ring({0, 0}, 30, 64), {circle_ring({0, 0}, 10, 32, true)});
    const std::vector<Polygon> parts{plate, disc_poly};
    const auto sheet = sheet_of({place(0, 10, 10), place(0, 111, 10, 0, 1), place(1, 280, 60)});
    CamOptions o;
    o.kerf_width = 1.5;
    o.tabs.enabled = true;
    auto r = run_pipeline(sheet, parts, o, {std::nullopt, disc});
    ASSERT_TRUE(r.is_ok()) << r.error_message();
    EXPECT_EQ(r.value().common_lines.count, 1u);
    const std::string program = run_post_processor(r.value(), generic_profile());
    const auto run = run_rs274(program);
    REQUIRE_RS274(run);
    ASSERT_EQ(run->exit_code, 0) << run->raw;

    std::vector<Polygon> placed;
    for (const auto& p : sheet.placements) placed.push_back(p.placed_polygon(parts[p.part_id]));
    std::vector<std::pair<Vec2, Vec2>> gaps;
    for (const CamContour& c : r.value().contours)
        for (const CutSegment& s : c.segments)
            if (s.type == Tab) gaps.push_back({s.start(), s.end()});
    ASSERT_EQ(gaps.size(), r.value().tab_count);
    ASSERT_GT(gaps.size(), 0u);

    Vec2 at;
    bool on = false;
    std::size_t pierces = 0;
    std::vector<double> arc_radii;
    for (const CanonCall& c : run->calls) {
        if (c.name == "START_SPINDLE_CLOCKWISE") {
            on = true;
            ++pierces;
            for (const Polygon& p : placed)
                EXPECT_NE(p.locate(at), PointLocation::Inside)
                    << "pierce on a part at " << at.x << "," << at.y;
        } else if (c.name == "STOP_SPINDLE_TURNING") {
            on = false;
        } else if ((c.name == "STRAIGHT_FEED" || c.name == "STRAIGHT_TRAVERSE") &&
                   c.args.size() >= 2) {
            const Vec2 to{c.args[0], c.args[1]};
            if (on && c.name == "STRAIGHT_FEED") {
                for (int k = 1; k < 20; ++k) {
                    const Vec2 q = at + (to - at) * (k / 20.0);
                    for (const auto& g : gaps) {
                        const Vec2 mid = (g.first + g.second) * 0.5;
                        EXPECT_GT(point_segment_distance(q, g.first, g.second) +
                                      ((q - mid).length() > 1.4 ? 1.0 : 0.0),
                                  1e-3)
                            << "a cut crosses the tab gap at " << mid.x << "," << mid.y;
                    }
                }
                for (const Polygon& p : placed)
                    EXPECT_NE(p.locate((at + to) * 0.5), PointLocation::Inside)
                        << "cut into a part: " << at.x << "," << at.y << " -> " << to.x << ","
                        << to.y;
            }
            at = to;
        } else if (c.name == "ARC_FEED" && c.args.size() >= 4) {
            arc_radii.push_back((at - Vec2{c.args[2], c.args[3]}).length());
            EXPECT_NEAR(c.args[2], 280.0, 0.001);
            EXPECT_NEAR(c.args[3], 60.0, 0.001);
            at = {c.args[0], c.args[1]};
        }
    }
    EXPECT_FALSE(on);
    EXPECT_EQ(pierces, 6u + gaps.size());  // every contour of both plates and the disc
    ASSERT_EQ(arc_radii.size(), 4u);
    std::sort(arc_radii.begin(), arc_radii.end());
    EXPECT_NEAR(arc_radii[0], 9.25, 0.001);
    EXPECT_NEAR(arc_radii[1], 9.25, 0.001);
    EXPECT_NEAR(arc_radii[2], 30.75, 0.001);
    EXPECT_NEAR(arc_radii[3], 30.75, 0.001);
}

TEST(CamRs274, SharedEdgeIsCutOnceAndBothOutlinesAreCutAllRound) {
    const std::vector<Polygon> parts{Polygon(rect_ring(0, 0, 100, 50))};
    const auto sheet = sheet_of({place(0, 10, 10), place(0, 111.5, 10, 0, 1)});
    CamOptions o;
    o.kerf_width = 1.5;
    auto r = run_pipeline(sheet, parts, o, {});
    ASSERT_TRUE(r.is_ok());
    EXPECT_NEAR(r.value().common_lines.saved_length, 50.0, 1e-6);
    const auto run = run_rs274(run_post_processor(r.value(), generic_profile()));
    REQUIRE_RS274(run);
    ASSERT_EQ(run->exit_code, 0) << run->raw;

    std::vector<std::pair<Vec2, Vec2>> cuts;
    Vec2 at;
    bool on = false;
    for (const CanonCall& c : run->calls) {
        if (c.name == "START_SPINDLE_CLOCKWISE") on = true;
        if (c.name == "STOP_SPINDLE_TURNING") on = false;
        if ((c.name == "STRAIGHT_FEED" || c.name == "STRAIGHT_TRAVERSE") && c.args.size() >= 2) {
            const Vec2 to{c.args[0], c.args[1]};
            if (on && c.name == "STRAIGHT_FEED" && (to - at).length() > 1e-9)
                cuts.push_back({at, to});
            at = to;
        }
    }
    // Every point of both torch paths (half a kerf around each part) is cut by some move,
    // and the shared side only once.
    for (const auto& p : r.value().compensated) {
        const auto& ring = p.outer;
        for (std::size_t i = 0; i < ring.size(); ++i) {
            const Vec2 q = (ring[i] + ring[(i + 1) % ring.size()]) * 0.5;
            int hits = 0;
            // The offset reaches up to its arc tolerance (1.5 um here) past half the kerf, so
            // the two torch paths along the shared side lie a few micrometres apart.
            for (const auto& c : cuts) hits += point_segment_distance(q, c.first, c.second) < 5e-3;
            EXPECT_GE(hits, 1) << "uncut at " << q.x << "," << q.y;
            if (std::abs(q.x - 110.75) < 5e-3 && q.y > 11 && q.y < 59) {
                EXPECT_EQ(hits, 1);
            }
        }
    }
}

namespace {

// Every torch-on move of the run as a polyline, arcs followed in steps of at most 0.05 mm.
std::vector<std::vector<Vec2>> cut_polylines(const Rs274Run& run) {
    std::vector<std::vector<Vec2>> cuts;
    Vec2 at;
    bool on = false;
    for (const CanonCall& c : run.calls) {
        if (c.name == "START_SPINDLE_CLOCKWISE") on = true;
        if (c.name == "STOP_SPINDLE_TURNING") on = false;
        if ((c.name == "STRAIGHT_FEED" || c.name == "STRAIGHT_TRAVERSE") && c.args.size() >= 2) {
            const Vec2 to{c.args[0], c.args[1]};
            if (on && c.name == "STRAIGHT_FEED") cuts.push_back({at, to});
            at = to;
        } else if (c.name == "ARC_FEED" && c.args.size() >= 5) {
            const Vec2 to{c.args[0], c.args[1]};
            const Vec2 centre{c.args[2], c.args[3]};
            const double r = (at - centre).length();
            const double a0 = std::atan2(at.y - centre.y, at.x - centre.x);
            double sweep = std::atan2(to.y - centre.y, to.x - centre.x) - a0;
            if (c.args[4] > 0 && sweep <= 0) sweep += 2 * kPi;
            if (c.args[4] <= 0 && sweep >= 0) sweep -= 2 * kPi;
            if (on) {
                const int steps = std::max(4, static_cast<int>(std::abs(sweep) * r / 0.05));
                std::vector<Vec2> arc{at};
                for (int k = 1; k <= steps; ++k) {
                    const double a = a0 + sweep * k / steps;
                    arc.push_back(centre + Vec2{std::cos(a), std::sin(a)} * r);
                }
                cuts.push_back(std::move(arc));
            }
            at = to;
        }
    }
    return cuts;
}

// Farthest any point of the ring (sampled every 0.25 mm) lies from the nearest cut.
double farthest_from_cuts(const std::vector<Vec2>& ring, const std::vector<std::vector<Vec2>>& cuts,
                          Vec2* where) {
    double worst = 0.0;
    for (std::size_t i = 0; i < ring.size(); ++i) {
        const Vec2 a = ring[i];
        const Vec2 b = ring[(i + 1) % ring.size()];
        const int n = std::max(1, static_cast<int>((b - a).length() / 0.25));
        for (int k = 0; k < n; ++k) {
            const Vec2 p = a + (b - a) * (static_cast<double>(k) / n);
            double d = 1e300;
            for (const auto& cut : cuts)
                for (std::size_t j = 0; j + 1 < cut.size(); ++j)
                    d = std::min(d, point_segment_distance(p, cut[j], cut[j + 1]));
            if (d > worst) {
                worst = d;
                *where = p;
            }
        }
    }
    return worst;
}

}  // namespace

TEST(CamRs274, SharedEdgeIsLeftUncutOnlyWhereTheNeighboursTorchRunsStraightAlongIt) {
    // Part 0: a 100 x 50 plate whose lower side is drawn as a shallow arc, 1.5 mm deep. It is
    // nested with chords tangent to the arc (as the import makes its nesting outline), so its
    // flat middle chord faces the plate below one kerf away, but its torch follows the arc and
    // runs up to 0.37 mm off that chord. Part 1: the same plate with a straight lower side.
    const double bulge = 0.03;
    const double sag = bulge * 100.0 / 2.0;
    const double tangent_x = sag / std::tan(2.0 * std::atan(bulge));
    BulgePolygon curved;
    curved.outer = {{0, 0, bulge}, {100, 0, 0}, {100, 50, 0}, {0, 50, 0}};
    const Polygon curved_outline(
        {{0, 0}, {tangent_x, -sag}, {100 - tangent_x, -sag}, {100, 0}, {100, 50}, {0, 50}});
    const std::vector<Polygon> parts{curved_outline, Polygon(rect_ring(0, 0, 100, 50)),
                                     Polygon(rect_ring(0, 0, 120, 40))};
    const ArcGeometryList arcs{curved, std::nullopt, std::nullopt};
    struct Case {
        std::uint32_t upper;  // part standing over the 120 x 40 plate
        double kerf;          // kerf of the program
        double gap;           // distance between the facing sides
        double saved;         // length cut once for both
    };
    // 1.573 apart with a 1.6 mm kerf: a layout nested for a 1.5 mm kerf, cut with a machine
    // whose kerf is 1.6.
    for (const Case& k : {Case{0, 1.5, 1.5, 0.0}, Case{0, 1.6, 1.573, 0.0},
                          Case{1, 1.5, 1.5, 100.0}, Case{1, 1.6, 1.573, 100.0}}) {
        const double bottom = k.upper == 0 ? -sag : 0.0;
        const auto sheet =
            sheet_of({place(k.upper, 20, 100), place(2, 10, 100 + bottom - k.gap - 40)});
        auto r = run_pipeline(sheet, parts, bare_options(k.kerf), arcs);
        ASSERT_TRUE(r.is_ok()) << r.error_message();
        EXPECT_NEAR(r.value().common_lines.saved_length, k.saved, 0.01) << k.upper << " " << k.gap;
        const auto run = run_rs274(run_post_processor(r.value(), generic_profile()));
        REQUIRE_RS274(run);
        ASSERT_EQ(run->exit_code, 0) << run->raw;
        const auto cuts = cut_polylines(*run);
        // Every point of both outlines as drawn lies within half a kerf of some cut (and the
        // small allowance the shared-edge rule gives the distance between the parts).
        const std::vector<std::vector<Vec2>> outlines{
            k.upper == 0 ? flatten_bulge_polyline(curved.outer, true, 0.001)
                         : rect_ring(0, 0, 100, 50),
            rect_ring(0, 0, 120, 40)};
        for (std::size_t i = 0; i < 2; ++i) {
            std::vector<Vec2> placed = outlines[i];
            for (Vec2& p : placed) p = p + sheet.placements[i].position;
            Vec2 where;
            const double d = farthest_from_cuts(placed, cuts, &where);
            EXPECT_LE(d, k.kerf / 2 + 0.01) << "part " << i << " of case " << k.upper << " "
                                            << k.gap << " uncut at " << where.x << "," << where.y;
        }
    }
}

// Kerf-compensated torch paths judged by an independent geometry (shapely): every torch point
// keeps half a kerf from its part, on the scrap side, on the arc-keeping route and on the
// polygon route, for outlines of the kind SPLINE edges become (dense, repeated points, tiny
// slivers), and holes narrower than the kerf are left uncut by one rule on both routes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "support/cam_fixtures.hpp"
#include "support/cam_rs274.hpp"
#include "support/clearance_judge.hpp"
#include "tarsk/cam/bulge_transform.hpp"
#include "tarsk/cam/pipeline.hpp"
#include "tarsk/cam/post_processor.hpp"
#include "tarsk/primitives.hpp"

using namespace tarsk;
using namespace tarsk::cam;
using namespace cam_test;

namespace {

constexpr double kKerf = 1.5;

// A closed blob r(t) = 20 + 4 sin 5t + 0.6 sin 37t around c: deep concave notches whose
// curvature is tighter than half the kerf, drawn with n straight edges; every `repeat`-th
// vertex is drawn twice.
std::vector<BulgeVertex> blob(Vec2 c, int n, int repeat, bool cw = false) {
    std::vector<BulgeVertex> ring;
    for (int i = 0; i < n; ++i) {
        const double t = 2.0 * kPi * i / n * (cw ? -1.0 : 1.0);
        const double r = 20.0 + 4.0 * std::sin(5 * t) + 0.6 * std::sin(37 * t);
        ring.push_back({c.x + r * std::cos(t), c.y + r * std::sin(t), 0.0});
        if (repeat > 0 && i % repeat == 0) ring.push_back(ring.back());
    }
    return ring;
}

// A 1.9 x 0.8 mm rounded sliver of n straight edges.
std::vector<BulgeVertex> sliver(Vec2 c, int n) {
    std::vector<BulgeVertex> ring;
    for (int i = 0; i < n; ++i) {
        const double t = 2.0 * kPi * i / n;
        const double s = std::sin(t), co = std::cos(t);
        // A superellipse: flat sides, tight ends.
        ring.push_back({c.x + 0.95 * std::copysign(std::pow(std::abs(co), 0.5), co),
                        c.y + 0.4 * std::copysign(std::pow(std::abs(s), 0.5), s), 0.0});
    }
    return ring;
}

std::vector<Vec2> points_of(const std::vector<BulgeVertex>& ring) {
    return flatten_bulge_polyline(ring, true, 0.001);
}

Polygon polygon_of(const BulgePolygon& g) {
    std::vector<std::vector<Vec2>> holes;
    for (const auto& h : g.holes) holes.push_back(points_of(h));
    return Polygon(points_of(g.outer), std::move(holes));
}

struct Outline {
    const char* name;
    BulgePolygon geometry;
};

std::vector<Outline> outlines() {
    BulgePolygon dense{blob({0, 0}, 800, 7), {}};
    BulgePolygon sparse{blob({0, 0}, 60, 0), {}};
    BulgePolygon tiny{sliver({0, 0}, 900), {}};
    BulgePolygon control{{{0, 0, 0}, {30, 0, 0.4}, {30, 20, 0}, {0, 20, 0}}, {}};
    // A plate with the dense blob as a hole and a round hole.
    BulgePolygon plate{{{-40, -40, 0}, {40, -40, 0}, {40, 40, 0}, {-40, 40, 0}},
                       {blob({0, 0}, 800, 5, true), bulge_circle({32, 32}, 4, true)}};
    return {{"dense blob", dense},
            {"sparse blob", sparse},
            {"sliver", tiny},
            {"rectangle with one arc", control},
            {"plate with a dense hole", plate}};
}

}  // namespace

TEST(CamKerfClearance, EveryTorchPointKeepsHalfAKerfOnBothRoutes) {
    for (const Outline& o : outlines()) {
        for (const bool arc_route : {true, false}) {
            SCOPED_TRACE(std::string(o.name) + (arc_route ? ", arc route" : ", polygon route"));
            const std::vector<Polygon> parts{polygon_of(o.geometry)};
            const ArcGeometryList arcs =
                arc_route ? ArcGeometryList{o.geometry} : ArcGeometryList{};
            const auto sheet = sheet_of({place(0, 100, 100, 0.3), place(0, 300, 100, 2.0, 1)});
            auto r = run_pipeline(sheet, parts, bare_options(kKerf), arcs);
            ASSERT_TRUE(r.is_ok()) << r.error_message();
            const CamResult& res = r.value();
            EXPECT_TRUE(res.skipped_holes.empty());
            std::vector<BulgePolygon> placed;
            for (const auto& p : sheet.placements)
                placed.push_back(
                    transform_bulge_polygon(o.geometry, p.rotation, p.position.x, p.position.y));
            std::vector<std::size_t> part_of;
            for (const CamContour& c : res.contours) part_of.push_back(c.instance);
            const auto distances = judge(placed, res, part_of);
            if (!distances) GTEST_SKIP() << "shapely is not available";
            for (std::size_t c = 0; c < distances->size(); ++c)
                EXPECT_GE((*distances)[c], kKerf / 2 - 0.01) << "contour " << c;
            if (arc_route && std::string(o.name) == "rectangle with one arc") {
                // The control keeps its arc.
                bool has_arc = false;
                for (const CutSegment& s : res.contours[0].segments) has_arc |= s.type == Arc;
                EXPECT_TRUE(has_arc);
            }
            if (std::string(o.name) == "dense blob" && rs274_path().size()) {
                // The controller runs the program.
                const auto run = run_rs274(run_post_processor(res, generic_profile()));
                ASSERT_TRUE(run.has_value());
                EXPECT_EQ(run->exit_code, 0) << run->raw.substr(0, 2000);
            }
        }
    }
}

TEST(CamKerfClearance, HolesNarrowerThanTheKerfAreSkippedAloneByOneRule) {
    struct Case {
        double width;  // hole diameter, mm
        bool skipped;
    };
    const Case cases[] = {{0.85, true}, {1.2, true},  {1.49, true},
                          {1.6, false}, {2.0, false}, {4.1, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE("hole width " + std::to_string(k.width));
        // A plate with the hole under test between two holes that are always cut.
        BulgePolygon g{{{0, 0, 0}, {40, 0, 0}, {40, 20, 0}, {0, 20, 0}},
                       {bulge_circle({5, 10}, 3, true), bulge_circle({20, 10}, k.width / 2, true),
                        bulge_circle({35, 10}, 3, true)}};
        const std::vector<Polygon> parts{polygon_of(g)};
        const auto sheet = sheet_of({place(0, 0, 0, 0.0, 4), place(0, 0, 30, 0.5, 5)});
        for (const bool arc_route : {true, false}) {
            auto r = run_pipeline(sheet, parts, bare_options(kKerf),
                                  arc_route ? ArcGeometryList{g} : ArcGeometryList{});
            ASSERT_TRUE(r.is_ok()) << r.error_message();
            const CamResult& res = r.value();
            const std::vector<SkippedHole> expected =
                k.skipped ? std::vector<SkippedHole>{{0, 4, 1}, {0, 5, 1}}
                          : std::vector<SkippedHole>{};
            EXPECT_EQ(res.skipped_holes, expected) << (arc_route ? "arc" : "polygon");
            EXPECT_EQ(res.contours.size(), k.skipped ? 6u : 8u);
            const std::string program = run_post_processor(res, generic_profile());
            EXPECT_EQ(program.find("(Hole left uncut, narrower than the kerf: part 0 copy 4 "
                                   "hole 1)") != std::string::npos,
                      k.skipped);
        }
    }
}

TEST(CamKerfClearance, HeaderStatesTheKerfTheContoursWereMadeFor) {
    // The profile's default kerf (1.5) is not the job's (2.0).
    const MachineProfile profile = generic_profile();
    ASSERT_EQ(profile.kerf_width, 1.5);
    CamOptions o = cam_options_for(profile, 2.0, 3.0);
    const std::vector<Polygon> parts{Polygon(rect_ring(0, 0, 50, 30))};
    auto r = run_pipeline(sheet_of({place(0, 10, 10)}), parts, o, {});
    ASSERT_TRUE(r.is_ok());
    EXPECT_EQ(r.value().kerf_width, 2.0);
    const std::string program = run_post_processor(r.value(), profile);
    EXPECT_NE(program.find("Kerf: 2.00 mm)"), std::string::npos);
    EXPECT_EQ(program.find("Kerf: 1.50 mm)"), std::string::npos);
    // The torch goes off and retracts once at the end of each contour, not again at the end.
    const auto last_m5 = program.rfind("M5\n");
    EXPECT_EQ(program.substr(last_m5), "M5\nG0 Z20.000\nM30\n%\n");
}

TEST(CamKerfClearance, PostsWriteNoMoveShorterThanTheResolution) {
    // A contour with runs of moves a few nanometres to a few micrometres long.
    CamResult r;
    CamContour c;
    std::vector<Vec2> pts{{0, 0},   {10, 0}, {10, 0.0004}, {10, 0.0008},
                          {10, 10}, {0, 10}, {0, 9.9995}};
    for (std::size_t i = 0; i < pts.size(); ++i) {
        const Vec2 a = pts[i], b = pts[(i + 1) % pts.size()];
        c.segments.push_back({Line, a.x, a.y, b.x, b.y, 0.0});
    }
    c.start = pts[0];
    r.contours = {c};
    r.sequence.order = {0};
    for (const MachineProfile& p : {generic_profile(), saf_fro_profile(), esprit_profile()}) {
        SCOPED_TRACE(p.name);
        const std::string program = run_post_processor(r, p);
        std::istringstream lines(program);
        Vec2 at{0, 0};
        int moves = 0;
        for (std::string line; std::getline(lines, line);) {
            const auto g = line.find("G1 X");
            if (g == std::string::npos) continue;
            double x = 0, y = 0;
            ASSERT_EQ(std::sscanf(line.c_str() + g, "G1 X%lf Y%lf", &x, &y), 2) << line;
            EXPECT_GE((Vec2{x, y} - at).length(), 0.001 - 1e-9) << line;
            at = {x, y};
            ++moves;
        }
        EXPECT_EQ(moves, 4);
        EXPECT_EQ(at.x, 0.0);
        EXPECT_EQ(at.y, 0.0);
    }
}

// The nesting keeps parts a kerf apart, so a torch path may run no farther than half a kerf
// from the part it cuts: farther out, its kerf cuts into the neighbour. Sharp outside corners
// are where it would: the run-on of two offset edges reaches half a kerf / sin(a / 2) out.
TEST(CamKerfClearance, TorchKeepsWithinHalfAKerfOfItsPartAtSharpCorners) {
    // A triangle with a 40 degree corner at (40, 0), and a bar a kerf to the right of it.
    const BulgePolygon triangle{{{0, 0, 0}, {40, 0, 0}, {10, 25, 0}}, {}};
    const BulgePolygon bar{{{0, -20, 0}, {20, -20, 0}, {20, 20, 0}, {0, 20, 0}}, {}};
    // A plate with a rounded end meeting its sides at corners, and an L-shaped hole whose
    // inner corner points into the hole.
    const BulgePolygon plate{
        {{0, 0, 0}, {60, 0, 0.6}, {60, 30, 0}, {0, 30, 0}},
        {{{10, 5, 0}, {10, 25, 0}, {20, 25, 0}, {20, 15, 0}, {40, 15, 0}, {40, 5, 0}}}};
    const std::vector<BulgePolygon> shapes{triangle, bar, plate};
    std::vector<Polygon> parts;
    for (const BulgePolygon& g : shapes) parts.push_back(polygon_of(g));
    const auto sheet = sheet_of({place(0, 0, 0), place(1, 40 + kKerf, 0), place(2, 0, 50, 0.4)});
    std::vector<Polygon> placed;
    for (const auto& p : sheet.placements) placed.push_back(p.placed_polygon(parts[p.part_id]));

    for (const bool arc_route : {true, false}) {
        SCOPED_TRACE(arc_route ? "arc route" : "polygon route");
        const ArcGeometryList arcs =
            arc_route ? ArcGeometryList{triangle, bar, plate} : ArcGeometryList{};
        auto r = run_pipeline(sheet, parts, bare_options(kKerf), arcs);
        ASSERT_TRUE(r.is_ok()) << r.error_message();
        for (const CamContour& c : r.value().contours) {
            SCOPED_TRACE("part " + std::to_string(c.part_id) + (c.is_outer ? " outer" : " hole"));
            double farthest = 0.0;   // from the part's own outline
            double nearest = 1e300;  // to any other part
            for (const Vec2 q : contour_ring(c)) {
                double own = 1e300;
                const Polygon& self = placed[c.part_id];
                own = std::min(own, ring_distance_sq(q, self.outer.data(), self.outer.size()));
                for (const auto& h : self.holes)
                    own = std::min(own, ring_distance_sq(q, h.data(), h.size()));
                farthest = std::max(farthest, std::sqrt(own));
                for (std::size_t k = 0; k < placed.size(); ++k) {
                    if (k == c.part_id) continue;
                    const auto& o = placed[k].outer;
                    const double d = std::sqrt(ring_distance_sq(q, o.data(), o.size()));
                    nearest =
                        std::min(nearest, placed[k].locate(q) == PointLocation::Inside ? -d : d);
                }
            }
            EXPECT_LE(farthest, kKerf / 2 + 0.01);
            EXPECT_GE(nearest, kKerf / 2 - 0.01);
        }
    }
}

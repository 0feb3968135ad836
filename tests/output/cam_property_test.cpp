// Random small layouts (fixed seeds) through the whole road: pipeline, generic post and
// LinuxCNC's interpreter. Whatever the shapes, rotations, leads and tabs, the torch never
// comes closer than half a kerf to a part, and every point of every torch path is cut.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "support/cam_fixtures.hpp"
#include "support/cam_rs274.hpp"
#include "tarsk/cam/pipeline.hpp"
#include "tarsk/cam/post_processor.hpp"
#include "tarsk/primitives.hpp"

using namespace tarsk;
using namespace tarsk::cam;
using namespace cam_test;

namespace {

// The distance has no sign: it is the same on either side of an edge. Callers must use locate as
// well to tell a point inside the material from one outside.
double prop_boundary_distance(Vec2 p, const Polygon& poly) {
    double best = std::sqrt(ring_distance_sq(p, poly.outer.data(), poly.outer.size()));
    for (const auto& h : poly.holes)
        best = std::min(best, std::sqrt(ring_distance_sq(p, h.data(), h.size())));
    return best;
}

// parts and arcs run in parallel by index, and placements name a part by that same index. An arcs
// entry is empty for a part that has only straight edges.
struct Layout {
    std::vector<Polygon> parts;
    ArcGeometryList arcs;
    records::SheetResult sheet;
};

// The draws come from one generator in a fixed order, so adding or moving a call to uni changes
// each later value for the same seed.
Layout random_layout(unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> uni(0.0, 1.0);
    Layout l;
    // Part 0: a plate with a round hole; part 1: an L with a square hole; part 2: drawn with
    // arcs, a rounded end and a round hole.
    const double w = 30 + 30 * uni(rng), h = 20 + 20 * uni(rng);
    // h lies between 20 and 40, so the hole's radius is 5 to 10 and it keeps at least h / 4 of
    // material around it.
    l.parts.push_back(
        Polygon(rect_ring(0, 0, w, h), {circle_ring({w / 2, h / 2}, h / 4, 32, true)}));
    l.parts.push_back(Polygon({{0, 0}, {50, 0}, {50, 15}, {20, 15}, {20, 45}, {0, 45}},
                              {{{5, 5}, {5, 12}, {12, 12}, {12, 5}}}));
    BulgePolygon rounded;
    const double r = 10 + 5 * uni(rng);
    // A bulge of 1.0 is a half circle. It spans from (30, 0) to (30, 2r), so the rounded end has
    // radius r and reaches out to x = 30 + r.
    rounded.outer = {{0, 0, 0}, {30, 0, 1.0}, {30, 2 * r, 0}, {0, 2 * r, 0}};
    rounded.holes = {bulge_circle({12, r}, r / 2, true)};
    // The same outline as straight edges, to within 0.005 mm. The pipeline gets both forms, while
    // the distance checks use only this one.
    Polygon flat(flatten_bulge_polyline(rounded.outer, true, 0.005),
                 {flatten_bulge_polyline(rounded.holes[0], true, 0.005)});
    flat.normalize_orientation();
    l.parts.push_back(flat);
    l.arcs = {std::nullopt, std::nullopt, rounded};
    for (int i = 0; i < 9; ++i) {
        // Rounds down to a multiple of 30 degrees: a draw of 0.4 gives floor(4.8) = 4, so 120
        // degrees.
        const double angle = std::floor(uni(rng) * 12) * kPi / 6;
        // The column picks the part and the row its copy. No part reaches more than about 72 mm
        // from its own origin, so turned about it, two neighbours need at most 145 of the 160 mm
        // pitch.
        l.sheet.placements.push_back(place(static_cast<std::uint32_t>(i % 3), 80 + (i % 3) * 160.0,
                                           80 + (i / 3) * 160.0, angle,
                                           static_cast<std::uint32_t>(i / 3)));
    }
    return l;
}

}  // namespace

TEST(CamProperty, TorchKeepsHalfAKerfOffEveryPartAndCutsEveryPath) {
    for (unsigned seed : {1u, 2u, 3u}) {
        const Layout l = random_layout(seed);
        CamOptions o = cam_options_for(generic_profile(), 1.5, 5.0);
        // Seed 1 has tabs and straight leads, seed 2 no tabs, and seed 3 tabs with leads that are
        // not linear.
        o.tabs.enabled = seed != 2;
        o.leads.linear_leads = seed != 3;
        auto r = run_pipeline(l.sheet, l.parts, o, l.arcs);
        ASSERT_TRUE(r.is_ok()) << r.error_message();
        EXPECT_EQ(r.value().contours_without_leads, 0u);
        const auto run = run_rs274(run_post_processor(r.value(), generic_profile()));
        if (!run) GTEST_SKIP() << "LinuxCNC's rs274 is not installed (package linuxcnc-uspace)";
        ASSERT_EQ(run->exit_code, 0) << run->raw;

        std::vector<Polygon> placed;
        for (const auto& p : l.sheet.placements)
            placed.push_back(p.placed_polygon(l.parts[p.part_id]));
        // Sample every torch-on move (arcs along the arc).
        std::vector<Vec2> samples;
        // samples are points for the clearance check; chords keep the same moves as segments for
        // the coverage check further down.
        std::vector<std::pair<Vec2, Vec2>> chords;
        Vec2 at;
        bool on = false;
        for (const CanonCall& c : run->calls) {
            if (c.name == "START_SPINDLE_CLOCKWISE") on = true;
            if (c.name == "STOP_SPINDLE_TURNING") on = false;
            const bool line = c.name == "STRAIGHT_FEED" || c.name == "STRAIGHT_TRAVERSE";
            if (line && c.args.size() >= 2) {
                const Vec2 to{c.args[0], c.args[1]};
                if (on && c.name == "STRAIGHT_FEED" && (to - at).length() > 1e-9) {
                    for (int k = 0; k <= 8; ++k) samples.push_back(at + (to - at) * (k / 8.0));
                    chords.push_back({at, to});
                }
                // Updated for torch-off moves too, since the next cut starts wherever the last
                // move ended.
                at = to;
            } else if (c.name == "ARC_FEED" && c.args.size() >= 5) {
                const Vec2 to{c.args[0], c.args[1]};
                const Vec2 centre{c.args[2], c.args[3]};
                const double radius = (at - centre).length();
                double a0 = std::atan2(at.y - centre.y, at.x - centre.x);
                double sweep = std::atan2(to.y - centre.y, to.x - centre.x) - a0;
                // The difference of two atan2 values can have the wrong sign for the turn.
                // Counter-clockwise from 170 to -170 degrees gives -340, corrected to 20; equal
                // angles become a full circle.
                if (c.args[4] > 0 && sweep <= 0) sweep += 2 * kPi;
                if (c.args[4] < 0 && sweep >= 0) sweep -= 2 * kPi;
                Vec2 prev = at;
                for (int k = 1; k <= 32; ++k) {
                    const double a = a0 + sweep * k / 32;
                    const Vec2 q = centre + Vec2{std::cos(a), std::sin(a)} * radius;
                    samples.push_back(q);
                    chords.push_back({prev, q});
                    prev = q;
                }
                at = to;
            }
        }
        // Without samples the clearance loop below would pass having checked nothing.
        ASSERT_FALSE(samples.empty());
        for (Vec2 q : samples) {
            for (const Polygon& p : placed) {
                ASSERT_NE(p.locate(q), PointLocation::Inside)
                    << "seed " << seed << ": cut inside a part at " << q.x << "," << q.y;
                // 0.75 is half the 1.5 kerf; the 0.02 of slack is well above the 0.005 mm used to
                // flatten the rounded part.
                ASSERT_GT(prop_boundary_distance(q, p), 0.75 - 0.02)
                    << "seed " << seed << ": torch too close to a part at " << q.x << "," << q.y;
            }
        }
        // Every torch path (outer contours and holes, arcs included, flattened to within
        // 0.05 mm) is cut all round, except
        // where a tab leaves its gap.
        std::vector<std::pair<Vec2, Vec2>> gaps;
        for (const CamContour& c : r.value().contours)
            for (const CutSegment& s : c.segments)
                if (s.type == Tab) gaps.push_back({s.start(), s.end()});
        for (const CamContour& c : r.value().contours) {
            const std::vector<Vec2> ring = contour_ring(c);
            for (std::size_t i = 0; i < ring.size(); ++i) {
                // One midpoint stands for each edge of the path, and the modulo brings in the
                // closing edge. Midpoints also keep clear of the ends of a tab, where cut and gap
                // meet.
                const Vec2 q = (ring[i] + ring[(i + 1) % ring.size()]) * 0.5;
                bool in_gap = false;
                for (const auto& g : gaps)
                    in_gap = in_gap || point_segment_distance(q, g.first, g.second) < 1e-6;
                if (in_gap) continue;
                bool cut = false;
                // Any move may cover the point, whatever its order. The 0.08 limit allows for the
                // 0.05 mm flattening of the path plus the small sag of the 32 chords that replace
                // an arc.
                for (const auto& ch : chords)
                    if (point_segment_distance(q, ch.first, ch.second) < 0.08) {
                        cut = true;
                        break;
                    }
                ASSERT_TRUE(cut) << "seed " << seed << ": uncut path at " << q.x << "," << q.y;
            }
        }
    }
}

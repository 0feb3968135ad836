/*
 * Checks where lead-ins, lead-outs and tabs end up on cut contours. Some tests send parts and
 * placements through run_pipeline and read the contours it returns; others build CamContour values
 * by hand and call add_leads, add_tabs or the small helpers directly, which pins down one step
 * alone. Both are judged by geometry: points are located against part polygons, and lengths and
 * angles are compared with worked values. A contour with both leads is one segment list, lead-in
 * first, then cuts and tabs, lead-out last, so segments[1] is the first cut.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "support/cam_fixtures.hpp"
#include "tarsk/cam/contours.hpp"
#include "tarsk/cam/lead_tabs.hpp"
#include "tarsk/cam/pipeline.hpp"

using namespace tarsk;
using namespace tarsk::cam;
using namespace cam_test;

namespace {

// Only the kerf is set, so the 5 mm and 3 mm lead lengths expected below rest on the defaults;
// changing those defaults breaks the numbers here.
CamOptions lead_options(double kerf) {
    CamOptions o;
    o.kerf_width = kerf;
    return o;  // default leads: in 5 mm, out 3 mm, 45 degrees, start on the longest line
}

// Gives the first match, or null if there is none. The pointer refers into c.segments, so it holds
// only while that contour lives and its vector is unchanged.
const CutSegment* find_type(const CamContour& c, int type) {
    for (const auto& s : c.segments)
        if (s.type == type) return &s;
    return nullptr;
}

}  // namespace

TEST(CamLeads, PierceLiesOnTheScrapSideWhateverTheDrawingDirection) {
    for (bool drawn_cw : {false, true}) {
        for (double kerf : {0.0, 1.5}) {
            auto outer = rect_ring(0, 0, 200, 100);
            auto hole = circle_ring({100, 50}, 20, 48, true);
            // Both rings are reversed together, so the pipeline sees the same shape with each
            // winding flipped.
            if (drawn_cw) {
                std::reverse(outer.begin(), outer.end());
                std::reverse(hole.begin(), hole.end());
            }
            const Polygon part(outer, {hole});
            auto r = run_pipeline(sheet_of({place(0, 0, 0)}), {part}, lead_options(kerf), {});
            ASSERT_TRUE(r.is_ok()) << r.error_message();
            const auto& cs = r.value().contours;
            ASSERT_EQ(cs.size(), 2u);
            // The reference shape is built from rings that are not reversed, so the checks don't
            // depend on drawn_cw. The hole's interior counts as Outside, so one locate test serves
            // the outer contour and the hole alike.
            const Polygon solid(rect_ring(0, 0, 200, 100), {circle_ring({100, 50}, 20, 48, true)});
            for (const CamContour& c : cs) {
                const CutSegment* in = find_type(c, LeadIn);
                const CutSegment* out = find_type(c, LeadOut);
                ASSERT_NE(in, nullptr);
                ASSERT_NE(out, nullptr);
                // The contour's start is the pierce point at the free end of the lead-in, not the
                // start of the first cut.
                EXPECT_EQ(c.start, in->start());
                EXPECT_EQ(c.segments.front().type, LeadIn);
                EXPECT_EQ(c.segments.back().type, LeadOut);
                EXPECT_NEAR((in->end() - in->start()).length(), 5.0, 1e-9);
                EXPECT_EQ(solid.locate(c.start), PointLocation::Outside)
                    << (c.is_outer ? "outer" : "hole") << " cw=" << drawn_cw << " kerf=" << kerf;
                EXPECT_EQ(solid.locate(out->end()), PointLocation::Outside);
            }
            // The outer contour starts on the first 200 mm side of its ring (the bottom one
            // for a counter-clockwise rectangle starting at the origin).
            const CutSegment& first_cut = cs[0].segments[1];
            // With a kerf of 1.5 the path moves out by 0.75, yet its straight run stays 200 long;
            // sharp mitred corners would make it 201.5.
            EXPECT_NEAR(std::abs(first_cut.x1 - first_cut.x0), 200.0, 1e-6);
            EXPECT_NEAR(first_cut.y1, first_cut.y0, 1e-9);
            // Without a kerf the path lies on the part's own edge, so y is exactly 0; with one it
            // is shifted off the edge.
            if (kerf == 0.0) {
                EXPECT_EQ(first_cut.y0, 0.0);
            }
        }
    }
}

TEST(CamLeads, LeadSideFollowsTheContoursOwnWinding) {
    // A clockwise outer contour built by hand (not normalised): the lead must still be outside.
    CamContour c = contour_from_ring(rect_ring(0, 0, 10, 10), 0, 0, true);
    // A full reversal needs both steps: the order of the segments and the ends of each one. With
    // only one of them, neighbouring segments would no longer join up. The sides are straight, so
    // no bulge has to change sign.
    std::reverse(c.segments.begin(), c.segments.end());
    for (auto& s : c.segments) {
        std::swap(s.x0, s.x1);
        std::swap(s.y0, s.y1);
    }
    c.start = c.segments[0].start();
    // Guards the setup: on a counter-clockwise contour the check below could pass without testing
    // the clockwise case.
    ASSERT_FALSE(contour_runs_ccw(c));
    std::vector<CamContour> cs{c};
    LeadOptions o;
    o.start_on_longest_line = false;
    add_leads(cs, o);
    EXPECT_EQ(Polygon(rect_ring(0, 0, 10, 10)).locate(cs[0].start), PointLocation::Outside);
}

TEST(CamLeads, SmallHoleGetsAShorterLeadThatStaysInside) {
    const Polygon part(rect_ring(0, 0, 40, 40), {circle_ring({20, 20}, 3, 32, true)});
    // The kerf of 1.0 leaves a torch path of radius 3 - 0.5 = 2.5. A chord at 45 degrees to the
    // tangent is 2 x 2.5 x sin 45 = 3.54 mm long, so a 5 mm lead would run out through the far
    // side.
    auto r = run_pipeline(sheet_of({place(0, 0, 0)}), {part}, lead_options(1.0), {});
    ASSERT_TRUE(r.is_ok());
    const CamContour& hole = r.value().contours[1];
    const CutSegment* in = find_type(hole, LeadIn);
    ASSERT_NE(in, nullptr);
    // Less than 2.5 from the centre means the pierce point is within the torch path, not merely
    // within the hole.
    EXPECT_LT((in->start() - Vec2{20, 20}).length(), 2.5);
    EXPECT_LT((in->end() - in->start()).length(), 5.0);
}

TEST(CamLeads, OptionsShapeTheLeads) {
    const std::vector<Polygon> parts{Polygon(rect_ring(0, 0, 50, 20))};
    const auto sheet = sheet_of({place(0, 0, 0)});
    // Lead-in only.
    CamOptions in_only = lead_options(0.0);
    in_only.leads.lead_out_length = 0.0;
    auto a = run_pipeline(sheet, parts, in_only, {});
    EXPECT_NE(find_type(a.value().contours[0], LeadIn), nullptr);
    EXPECT_EQ(find_type(a.value().contours[0], LeadOut), nullptr);
    // A lead switched off by its length is not counted as a contour that failed to get leads.
    EXPECT_EQ(a.value().contours_without_leads, 0u);
    // Arc leads: a bulge of radius 3 over the 5 mm chord; radius 0 gives straight leads.
    CamOptions arcs = lead_options(0.0);
    arcs.leads.linear_leads = false;
    arcs.leads.lead_radius = 3.0;
    auto b = run_pipeline(sheet, parts, arcs, {});
    const CutSegment* in = find_type(b.value().contours[0], LeadIn);
    ASSERT_NE(in, nullptr);
    EXPECT_NEAR(in->bulge, lead_arc_bulge(5.0, 3.0, true), 1e-12);
    // Bulge is the arc's height over half its chord: half of 5 is 2.5, the height is 3 - sqrt(9 -
    // 6.25) = 1.342, and 1.342 / 2.5 = 0.537.
    EXPECT_NEAR(lead_arc_bulge(5.0, 3.0, true), (3.0 - std::sqrt(9.0 - 6.25)) * 2.0 / 5.0, 1e-12);
    // A radius of 2 is less than half the chord (2.5), so no such arc exists and the lead falls
    // back to straight.
    EXPECT_EQ(lead_arc_bulge(5.0, 2.0, true), 0.0);
    arcs.leads.lead_radius = 0.0;
    // The pipeline result is a temporary that lives to the end of the full expression, so the
    // pointer into it must be used here and not stored.
    EXPECT_EQ(find_type(run_pipeline(sheet, parts, arcs, {}).value().contours[0], LeadIn)->bulge,
              0.0);
    // No leads at all.
    CamOptions none = lead_options(0.0);
    none.leads.lead_in_length = none.leads.lead_out_length = 0.0;
    auto d = run_pipeline(sheet, parts, none, {});
    // Just the four sides of the rectangle, with no lead segments added.
    EXPECT_EQ(d.value().contours[0].segments.size(), 4u);
    EXPECT_EQ(d.value().contours_without_leads, 0u);
}

TEST(CamLeads, RotationAndLongestLineHelpers) {
    std::vector<CutSegment> segs{{Arc, 0, 0, 30, 0, 0.5},
                                 {Line, 30, 0, 30, 10, 0},
                                 {Line, 30, 10, 0, 10, 0},
                                 {Line, 0, 10, 0, 0, 0}};
    // The arc is about 34.8 mm long but is passed over, since only Line segments compete; of
    // those, index 2 is the longest at 30 mm.
    EXPECT_EQ(longest_line_segment(segs), 2u);
    // With no Line at all the answer is 0, which is also a valid index, so callers can't tell the
    // two apart.
    EXPECT_EQ(longest_line_segment({{Arc, 0, 0, 1, 0, 1}}), 0u);
    CamContour c;
    c.segments = segs;
    rotate_contour_start(c, 6);  // 6 mod 4 = 2
    EXPECT_EQ(c.segments[0].x0, 30);
    EXPECT_EQ(c.segments[0].y0, 10);
    EXPECT_EQ(c.start, (Vec2{30, 10}));
    // Arc-only contours: leads meet the arcs along their tangents, outside an outer circle
    // and inside a hole circle, at full length.
    std::vector<CamContour> circles{contour_from_bulges(bulge_circle({0, 0}, 10), 0, 0, true),
                                    contour_from_bulges(bulge_circle({0, 0}, 10), 0, 0, false)};
    LeadOptions o;
    add_leads(circles, o);
    EXPECT_GT(circles[0].start.length(), 10.0);
    EXPECT_LT(circles[1].start.length(), 10.0);
    for (const CamContour& c : circles) {
        const CutSegment& in = c.segments.front();
        const CutSegment& out = c.segments.back();
        ASSERT_EQ(in.type, LeadIn);
        ASSERT_EQ(out.type, LeadOut);
        EXPECT_NEAR((in.end() - in.start()).length(), 5.0, 1e-9);
        EXPECT_NEAR((out.end() - out.start()).length(), 3.0, 1e-9);
        // 45 degrees to the tangent at the join: the lead runs towards (or away from) the
        // circle at that angle, so its far end is off the circle by 5 sin 45 radially-ish.
        const Vec2 radial = in.end() / in.end().length();
        // The circle is centred on the origin, so in.end() points along the radius. Dividing by
        // 5.0 gives a unit vector because the lead's length was checked just above.
        const Vec2 lead_dir = (in.end() - in.start()) / 5.0;
        // The absolute value is needed because the outer lead runs towards the centre and the
        // hole's lead away from it.
        EXPECT_NEAR(std::abs(lead_dir.dot(radial)), std::sqrt(0.5), 1e-9);
    }
    EXPECT_LT((circles[1].segments.back().end()).length(), 10.0);
}

TEST(CamTabs, SquareGetsEightTabsTwoPerSide) {
    std::vector<CamContour> cs{contour_from_ring(rect_ring(0, 0, 100, 100), 0, 0, true),
                               contour_from_ring(circle_ring({50, 50}, 10, 16, true), 0, 0, false)};
    TabOptions t;
    t.enabled = true;
    add_tabs(cs, t);
    ASSERT_EQ(cs[0].tab_points.size(), 8u);
    EXPECT_TRUE(cs[1].tab_points.empty());
    std::string kinds;
    for (const auto& s : cs[0].segments) kinds += s.type == Tab ? 'T' : 'L';
    // Each side is split into LTLTL, three cuts around two tabs, so the four sides give 20
    // segments.
    EXPECT_EQ(kinds, "LTLTLLTLTLLTLTLLTLTL");
    // Eight tabs on a 400 mm perimeter are 50 mm apart, with the first half a step in: 25, 75,
    // then 125, which is 25 mm up the second side.
    const std::vector<Vec2> expected{{25, 0},   {75, 0},   {100, 25}, {100, 75},
                                     {75, 100}, {25, 100}, {0, 75},   {0, 25}};
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_NEAR(cs[0].tab_points[i].x, expected[i].x, 1e-9);
        EXPECT_NEAR(cs[0].tab_points[i].y, expected[i].y, 1e-9);
    }
    for (const auto& s : cs[0].segments)
        if (s.type == Tab) {
            EXPECT_NEAR((s.end() - s.start()).length(), 3.0, 1e-9);
        }
}

TEST(CamTabs, CountsAndExclusions) {
    struct Case {
        std::vector<Vec2> ring;
        std::size_t tabs;
    };
    TabOptions t;
    t.enabled = true;
    // Turned off so that short sides don't remove tabs and the counts depend on the perimeter.
    t.skip_short_segments = false;
    for (const Case& k : {Case{rect_ring(0, 0, 1, 1), 0},         // P = 4 < 2 x width
                          Case{rect_ring(0, 0, 20, 10), 2},       // P = 60: n = 1, raised to 2
                          Case{rect_ring(0, 0, 500, 500), 8}}) {  // capped at 8
        std::vector<CamContour> cs{contour_from_ring(k.ring, 0, 0, true)};
        add_tabs(cs, t);
        EXPECT_EQ(cs[0].tab_points.size(), k.tabs);
    }
    std::vector<CamContour> circle{contour_from_bulges(bulge_circle({0, 0}, 50), 0, 0, true)};
    add_tabs(circle, t);
    // The circumference is about 314 mm, so length is not the reason: the contour has no straight
    // segment to carry a tab.
    EXPECT_TRUE(circle[0].tab_points.empty());
    TabOptions off;
    std::vector<CamContour> square{contour_from_ring(rect_ring(0, 0, 100, 100), 0, 0, true)};
    // Default options leave tabs disabled, so the contour keeps its four sides unsplit.
    add_tabs(square, off);
    EXPECT_EQ(square[0].segments.size(), 4u);
}

TEST(CamTabs, PipelineCountsTabs) {
    CamOptions o = lead_options(0.0);
    o.tabs.enabled = true;
    auto r =
        run_pipeline(sheet_of({place(0, 0, 0), place(0, 200, 0)}),
                     {Polygon(rect_ring(0, 0, 100, 100)), Polygon(rect_ring(0, 0, 1, 1))}, o, {});
    ASSERT_TRUE(r.is_ok());
    EXPECT_EQ(r.value().tab_count, 16u);
    // The 1 x 1 part is too small for tabs but has no placement, so it yields no contour and is
    // not counted here. The 16 tabs come from two copies of the square, eight each.
    EXPECT_EQ(r.value().outer_contours_without_tabs, 0u);
    // Tab gaps are not cut: the cut length is the perimeter plus leads minus 16 gaps.
    EXPECT_NEAR(r.value().total_cut_length, 2 * (400.0 - 8 * 3.0) + 2 * (5.0 + 3.0), 1e-6);
}

TEST(CamLeads, SquareHoleStartsMidSideWhenTheCornerLeavesNoRoom) {
    const Polygon part(rect_ring(0, 0, 60, 40), {{{20, 20}, {20, 30}, {30, 30}, {30, 20}}});
    // The path is an 8.5 mm square from 20.75 to 29.25. A 5 mm lead at 45 degrees leans back 3.54
    // mm along the side, which from a corner would leave the square; from mid-side there are 4.25
    // mm to spare it.
    auto r = run_pipeline(sheet_of({place(0, 0, 0)}), {part}, lead_options(1.5), {});
    ASSERT_TRUE(r.is_ok());
    const CamContour& hole = r.value().contours[1];
    const CutSegment* in = find_type(hole, LeadIn);
    const CutSegment* out = find_type(hole, LeadOut);
    ASSERT_NE(in, nullptr);
    ASSERT_NE(out, nullptr);
    EXPECT_NEAR((in->end() - in->start()).length(), 5.0, 1e-9);
    // The bounds are those of the torch path, so neither free end may reach into the kerf along
    // the sides.
    for (Vec2 p : {in->start(), out->end()}) {
        EXPECT_GT(p.x, 20.75);
        EXPECT_LT(p.x, 29.25);
        EXPECT_GT(p.y, 20.75);
        EXPECT_LT(p.y, 29.25);
    }
    // The path still closes: the first cut starts where the last one ends.
    EXPECT_EQ(hole.segments[1].start(), hole.segments[hole.segments.size() - 2].end());
    EXPECT_EQ(r.value().contours_without_leads, 0u);
}

TEST(CamLeads, LeadsThatFindNoClearStartAreShortenedOffTheNeighbours) {
    // A frame whose square hole holds a part with 3 mm all round, and a plate fenced by thin
    // bars 3 mm off each side: no start gives leads of this length room, and the fence is
    // narrow enough for a lead to cross it between its middle and its end.
    const Polygon frame(rect_ring(0, 0, 60, 60), {{{15, 15}, {15, 45}, {45, 45}, {45, 15}}});
    const Polygon inner(rect_ring(0, 0, 24, 24));
    // Placed at 100,100 it covers 100 to 140 by 100 to 130. The bars end at 97 and begin again at
    // 143 in x and 133 in y, so the gap is 3 mm on each side.
    const Polygon plate(rect_ring(0, 0, 40, 30));
    const Polygon bar_x(rect_ring(0, 0, 44, 1));
    const Polygon bar_y(rect_ring(0, 0, 1, 42));
    struct Case {
        const char* name;
        std::vector<records::Placement> placements;
        double lead_in;
        double lead_out;
    };
    const Case cases[] = {
        {"part in a frame's hole", {place(0, 0, 0), place(1, 18, 18)}, 10.0, 5.0},
        {"plate fenced by thin bars",
         {place(2, 100, 100), place(3, 98, 96), place(3, 98, 133, 0, 1), place(4, 96, 94),
          place(4, 143, 94, 0, 1)},
         15.0,
         15.0},
    };
    const std::vector<Polygon> parts{frame, inner, plate, bar_x, bar_y};
    for (const Case& k : cases) {
        CamOptions o = lead_options(1.5);
        o.leads.lead_in_length = k.lead_in;
        o.leads.lead_out_length = k.lead_out;
        auto r = run_pipeline(sheet_of(k.placements), parts, o, {});
        ASSERT_TRUE(r.is_ok()) << k.name;
        std::vector<Polygon> placed;
        for (const auto& p : k.placements) placed.push_back(p.placed_polygon(parts[p.part_id]));
        for (const CamContour& c : r.value().contours) {
            for (const CutSegment& s : c.segments) {
                if (s.type != LeadIn && s.type != LeadOut) continue;
                // Leads are at most 15 mm, so samples lie at most 0.15 mm apart and can't step
                // over a 1 mm bar. Testing only the ends would miss a lead that crosses it.
                for (int i = 0; i <= 100; ++i) {
                    const Vec2 q = s.start() + (s.end() - s.start()) * (i / 100.0);
                    for (const Polygon& p : placed)
                        EXPECT_NE(p.locate(q), PointLocation::Inside)
                            << k.name << ": a lead of part " << c.part_id << " cuts into a part at "
                            << q.x << "," << q.y;
                }
            }
            // The contour still closes where it started cutting.
            std::vector<const CutSegment*> cut;
            // Leaves out the leads, so front and back are the first and last pieces of the closed
            // path itself.
            for (const CutSegment& s : c.segments)
                if (s.type == Line || s.type == Arc || s.type == Tab) cut.push_back(&s);
            ASSERT_FALSE(cut.empty()) << k.name;
            EXPECT_LT((cut.front()->start() - cut.back()->end()).length(), 1e-9) << k.name;
        }
    }
}

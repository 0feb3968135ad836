/*
 * Checks how placed parts become torch contours, mostly through run_pipeline and partly through
 * the steps beneath it. The recurring rule is that the path runs half a kerf out on the scrap
 * side: outer contours counter-clockwise and outside the part, holes clockwise and inside the
 * hole. Holes too small for the kerf must be reported rather than fail the sheet, and the same
 * ones whether a part comes as a polygon or with arcs. Local helpers measure contours by their
 * segment end points, and two tests share one plate given in both forms. The last tests cover
 * refused input and options derived from machine profiles.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "support/cam_fixtures.hpp"
#include "tarsk/cam/bulge_transform.hpp"
#include "tarsk/cam/contours.hpp"
#include "tarsk/cam/machine_profiles.hpp"
#include "tarsk/cam/pipeline.hpp"
#include "tarsk/cam/post_processor.hpp"
#include "tarsk/primitives.hpp"

using namespace tarsk;
using namespace tarsk::cam;
using namespace cam_test;

namespace {

// Distance from p to the closed ring's boundary.
double boundary_distance(Vec2 p, const std::vector<Vec2>& ring) {
    // Larger than any distance in these tests; an empty ring would return it unchanged.
    double best = 1e300;
    // The modulo adds the closing edge from the last point back to the first.
    for (std::size_t i = 0; i < ring.size(); ++i)
        best = std::min(best, point_segment_distance(p, ring[i], ring[(i + 1) % ring.size()]));
    return best;
}

// True when each segment starts within 1e-9 of the previous one's end and the last returns to the
// first. A contour without segments does not count as closed; writing the bound as i + 1 keeps the
// unsigned size from wrapping in that case.
bool closes(const CamContour& c) {
    for (std::size_t i = 0; i + 1 < c.segments.size(); ++i)
        if ((c.segments[i].end() - c.segments[i + 1].start()).length() > 1e-9) return false;
    return !c.segments.empty() &&
           (c.segments.back().end() - c.segments.front().start()).length() < 1e-9;
}

// Uses segment end points alone, so the belly of an arc reaching past its ends is not included.
// That suits the rectangular contour measured here.
BBox contour_box(const CamContour& c) {
    BBox b;
    for (const auto& s : c.segments) {
        b.include(s.start());
        b.include(s.end());
    }
    return b;
}

// A 10 mm square (part 0) and a 30 mm plate with a 2 mm and a 6 mm round hole (part 1), with
// the plate's drawn arcs; the flattened outline is consistent with them.
struct TwoHolePlate {
    BulgePolygon arcs;
    std::vector<Polygon> parts;
};

TwoHolePlate two_hole_plate() {
    TwoHolePlate t;
    t.arcs.outer = {{0, 0, 0}, {30, 0, 0}, {30, 30, 0}, {0, 30, 0}};
    // The 2 mm hole comes first here and in the flattened outline below, so hole index 0 names the
    // same hole in both forms. Tests that compare the two routes depend on this order.
    t.arcs.holes = {bulge_circle({15, 15}, 1, true), bulge_circle({7, 7}, 3, true)};
    const Polygon flat(rect_ring(0, 0, 30, 30),
                       {circle_ring({15, 15}, 1, 64, true), circle_ring({7, 7}, 3, 64, true)});
    t.parts = {Polygon(rect_ring(0, 0, 10, 10)), flat};
    return t;
}

}  // namespace

TEST(CamKerf, OuterContourRunsHalfAKerfOutsideThePart) {
    const std::vector<Polygon> parts{Polygon(rect_ring(0, 0, 100, 50))};
    auto r = run_pipeline(sheet_of({place(0, 10, 10)}), parts, bare_options(1.5), {});
    ASSERT_TRUE(r.is_ok()) << r.error_message();
    ASSERT_EQ(r.value().contours.size(), 1u);
    const CamContour& c = r.value().contours[0];
    EXPECT_TRUE(c.is_outer);
    EXPECT_TRUE(closes(c));
    const auto pts = contour_points(c);
    EXPECT_GT(ring_signed_area(pts), 0.0) << "outer contour must run counter-clockwise";
    const auto outline = rect_ring(10, 10, 100, 50);
    for (Vec2 p : pts) {
        // Distance alone cannot tell which side of the outline a point is on, so the next check
        // rules out the inside.
        EXPECT_NEAR(boundary_distance(p, outline), 0.75, 0.01);
        EXPECT_FALSE(Polygon(outline).locate(p) == PointLocation::Inside);
    }
    const BBox b = contour_box(c);
    // The width is 100 plus 0.75 on either side, and the height 50 plus the same.
    EXPECT_NEAR(b.width(), 101.5, 0.01);
    EXPECT_NEAR(b.height(), 51.5, 0.01);
}

TEST(CamKerf, HoleContourRunsHalfAKerfInsideTheHoleAndIsCutFirst) {
    Polygon part(rect_ring(0, 0, 100, 50), {circle_ring({50, 25}, 10, 64, true)});
    const std::vector<Polygon> parts{part};
    auto r = run_pipeline(sheet_of({place(0, 10, 10)}), parts, bare_options(1.5), {});
    ASSERT_TRUE(r.is_ok()) << r.error_message();
    const CamResult& res = r.value();
    ASSERT_EQ(res.contours.size(), 2u);
    const CamContour& hole = res.contours[1];
    EXPECT_FALSE(hole.is_outer);
    EXPECT_TRUE(closes(hole));
    const auto pts = contour_points(hole);
    EXPECT_LT(ring_signed_area(pts), 0.0) << "hole contour must run clockwise";
    // The placement moves the hole's centre from (50, 25) to (60, 35). The path radius is 10 less
    // half the 1.5 kerf, which is 9.25.
    for (Vec2 p : pts) EXPECT_NEAR((p - Vec2{60, 35}).length(), 9.25, 0.01);

    ASSERT_EQ(res.sequence.order.size(), 2u);
    // The order holds indices into contours, where the outer is stored first. The hole still has
    // to be cut first, because a part already cut free could shift under the torch.
    EXPECT_EQ(res.sequence.order[0], 1u);
    EXPECT_EQ(res.sequence.order[1], 0u);
    EXPECT_EQ(res.pierce_count, 2u);
    const Vec2 hs = res.contours[1].start;
    const Vec2 os = res.contours[0].start;
    const Vec2 hole_end = res.contours[1].segments.back().end();
    // Rapid travel starts at the origin, so the first leg is simply the length of the hole's start
    // vector. The second leg runs from the end of the hole cut to the outer's start; no return to
    // the origin is counted.
    EXPECT_NEAR(res.total_rapid_length, hs.length() + (os - hole_end).length(), 1e-9);
    EXPECT_EQ(res.total_cut_length, res.sequence.cut_length);
    EXPECT_EQ(res.total_rapid_length, res.sequence.rapid_length);
}

TEST(CamKerf, HoleNarrowerThanTheKerfIsLeftUncutAndReported) {
    // Part 1 carries a 2 mm hole, which a 3 mm kerf cannot cut; the rest of the sheet is cut.
    Polygon plain(rect_ring(0, 0, 40, 40));
    Polygon holed(rect_ring(0, 0, 40, 40),
                  {circle_ring({10, 10}, 5, 32, true), circle_ring({30, 30}, 1, 32, true)});
    const std::vector<Polygon> parts{plain, holed};
    // The arguments of place are part, x, y, angle and instance. Part 7 does not exist and adds no
    // contour, while part 1 is placed twice, as instances 2 and 3.
    auto r = run_pipeline(
        sheet_of({place(0, 0, 0), place(1, 50, 0, 0, 2), place(7, 0, 0), place(1, 100, 0, 0, 3)}),
        parts, bare_options(3.0), {});
    ASSERT_TRUE(r.is_ok()) << r.error_message();
    const CamResult& res = r.value();
    // Each entry reads part, instance, hole. The second hole has radius 1, less than the half kerf
    // of 1.5, so hole 1 is listed once for each of the two instances.
    EXPECT_EQ(res.skipped_holes, (std::vector<SkippedHole>{{1, 2, 1}, {1, 3, 1}}));
    // Outer, outer + the 10 mm hole, outer + the 10 mm hole.
    ASSERT_EQ(res.contours.size(), 5u);
    EXPECT_EQ(res.pierce_count, 5u);
    std::vector<CollapsedHole> collapsed;
    auto comp = compensate_kerf({holed, plain, holed}, 3.0, &collapsed);
    ASSERT_TRUE(comp.is_ok());
    // Here outline is the position in the vector passed in, not a part identifier: the holed
    // polygon stands at 0 and 2, with the plain one between them.
    ASSERT_EQ(collapsed.size(), 2u);
    EXPECT_EQ(collapsed[0].outline, 0u);
    EXPECT_EQ(collapsed[0].hole, 1u);
    EXPECT_EQ(collapsed[1].outline, 2u);
    EXPECT_EQ(comp.value()[0].holes.size(), 1u);
}

TEST(CamKerf, CompensateKerfKeepsInputForZeroKerfAndRejectsFlatOutlines) {
    // The empty polygon must keep its slot with and without a kerf, so that results still line up
    // with the input by index.
    std::vector<Polygon> outlines{Polygon(rect_ring(0, 0, 10, 10)), Polygon()};
    auto same = compensate_kerf(outlines, 0.0);
    ASSERT_TRUE(same.is_ok());
    ASSERT_EQ(same.value().size(), 2u);
    EXPECT_EQ(same.value()[0].outer, outlines[0].outer);
    EXPECT_TRUE(same.value()[1].outer.empty());

    auto empty_kept = compensate_kerf(outlines, 1.0);
    ASSERT_TRUE(empty_kept.is_ok());
    EXPECT_TRUE(empty_kept.value()[1].outer.empty());

    // Three points on one line enclose no area, so there is no side to offset to. Unlike an empty
    // outline, this is an error, and the message names the part.
    std::vector<Polygon> flat{Polygon({{0, 0}, {10, 0}, {20, 0}})};
    auto bad = compensate_kerf(flat, 1.0);
    ASSERT_FALSE(bad.is_ok());
    EXPECT_EQ(bad.error_code(), ErrorCode::InvalidGeometry);
    EXPECT_NE(bad.error_message().find("Part 0"), std::string::npos);
}

TEST(CamKerf, OutOfRangePartIsCountedAndGetsNoContour) {
    const std::vector<Polygon> parts{Polygon(rect_ring(0, 0, 10, 10))};
    auto r =
        run_pipeline(sheet_of({place(0, 0, 0), place(7, 50, 0)}), parts, bare_options(1.0), {});
    ASSERT_TRUE(r.is_ok());
    // An unknown part index does not fail the run. It is counted, and it takes no place in
    // contours or compensated.
    EXPECT_EQ(r.value().skipped_placements, 1u);
    EXPECT_EQ(r.value().contours.size(), 1u);
    EXPECT_EQ(r.value().compensated.size(), 1u);
}

TEST(CamKerf, CompensationModeOneSkipsOffsetButKeepsGeometry) {
    const std::vector<Polygon> parts{Polygon(rect_ring(0, 0, 100, 50))};
    CamOptions o = bare_options(1.5);
    o.skip_kerf_compensation = true;
    auto r = run_pipeline(sheet_of({place(0, 0, 0)}), parts, o, {});
    ASSERT_TRUE(r.is_ok());
    EXPECT_TRUE(r.value().compensated.empty());
    // This is an exact comparison: despite the 1.5 kerf, the contour repeats the drawn points in
    // their order, and compensated stays empty.
    EXPECT_EQ(contour_points(r.value().contours[0]), rect_ring(0, 0, 100, 50));
}

TEST(CamContours, RingWindingIsNormalisedPerKind) {
    struct Case {
        bool cw_input;
        bool is_outer;
        bool expect_ccw;
    };
    // The first two cases are outers and must both end counter-clockwise; the last two are holes
    // and must both end clockwise. The input direction must make no difference.
    for (const Case& k : {Case{false, true, true}, Case{true, true, true},
                          Case{false, false, false}, Case{true, false, false}}) {
        auto ring = rect_ring(0, 0, 10, 5);
        if (k.cw_input) std::reverse(ring.begin(), ring.end());
        const CamContour c = contour_from_ring(ring, 3, 4, k.is_outer);
        EXPECT_EQ(c.part_id, 3u);
        EXPECT_EQ(c.instance, 4u);
        ASSERT_EQ(c.segments.size(), 4u);
        EXPECT_EQ(ring_signed_area(contour_points(c)) > 0.0, k.expect_ccw);
        EXPECT_EQ(c.start, c.segments[0].start());
    }
    // Zero area keeps its order; two points go there and back.
    const CamContour flat = contour_from_ring({{0, 0}, {5, 0}}, 0, 0, true);
    ASSERT_EQ(flat.segments.size(), 2u);
    EXPECT_EQ(flat.segments[0].end(), (Vec2{5, 0}));
    EXPECT_EQ(flat.segments[1].end(), (Vec2{0, 0}));
    // A single point has nowhere to go, so it yields no segments rather than one of zero length.
    EXPECT_TRUE(contour_from_ring({{1, 1}}, 0, 0, true).segments.empty());
}

TEST(CamContours, BulgeContourKeepsArcsAndIsTurnedToTheScrapSide) {
    // A 10 x 10 square whose right side bulges out by a half circle, drawn clockwise.
    std::vector<BulgeVertex> ccw{{0, 0, 0}, {10, 0, 1.0}, {10, 10, 0}, {0, 10, 0}};
    // A bulge is the tangent of a quarter of the arc's angle, so 1.0 is a half circle, here of
    // radius 5. It adds pi * 25 / 2, about 39.27, to the square's 100. Drawn backwards, the same
    // shape has the opposite sign of area.
    const auto cw = reverse_bulge_ring(ccw);
    EXPECT_NEAR(bulge_ring_signed_area(ccw), 100 + kPi * 25 / 2, 1e-9);
    EXPECT_NEAR(bulge_ring_signed_area(cw), -(100 + kPi * 25 / 2), 1e-9);

    const CamContour outer = contour_from_bulges(cw, 0, 0, true);
    ASSERT_EQ(outer.segments.size(), 4u);
    int arcs = 0;
    for (const auto& s : outer.segments) {
        if (s.type != Arc) continue;
        ++arcs;
        EXPECT_EQ(s.bulge, 1.0);  // counter-clockwise again after normalising
        auto arc = bulge_to_arc(s.start(), s.end(), s.bulge);
        ASSERT_TRUE(arc);
        EXPECT_NEAR(arc->center.x, 10, 1e-9);
        EXPECT_NEAR(arc->center.y, 5, 1e-9);
    }
    EXPECT_EQ(arcs, 1);

    const CamContour hole = contour_from_bulges(ccw, 0, 0, false);
    // Rebuilds the ring from the segments, each giving its start point and its bulge, so the sign
    // shows that the counter-clockwise input was turned clockwise for a hole.
    EXPECT_LT(bulge_ring_signed_area(
                  {{hole.segments[0].x0, hole.segments[0].y0, hole.segments[0].bulge},
                   {hole.segments[1].x0, hole.segments[1].y0, hole.segments[1].bulge},
                   {hole.segments[2].x0, hole.segments[2].y0, hole.segments[2].bulge},
                   {hole.segments[3].x0, hole.segments[3].y0, hole.segments[3].bulge}}),
              0.0);
}

TEST(CamContours, BulgeThresholdSplitsLinesFromArcs) {
    // The triangle is already counter-clockwise, so segments keep the input's indices. A bulge of
    // exactly 1e-10 still counts as a line and is cleared to 0, while 2e-10 stays an arc with its
    // value untouched.
    const CamContour a =
        contour_from_bulges({{0, 0, 1e-10}, {10, 0, 0}, {10, 10, 2e-10}}, 0, 0, true);
    ASSERT_EQ(a.segments.size(), 3u);
    EXPECT_EQ(a.segments[0].type, Line);
    EXPECT_EQ(a.segments[0].bulge, 0.0);
    EXPECT_EQ(a.segments[2].type, Arc);
    EXPECT_EQ(a.segments[2].bulge, 2e-10);
}

TEST(CamContours, RotatedArcGeometryKeepsBulgesWithoutKerf) {
    BulgePolygon g;
    g.outer = {{0, 0, 0}, {20, 0, 0.5}, {20, 10, 0}, {0, 10, 0}};
    g.holes = {bulge_circle({5, 5}, 2, true)};
    // The flat part has no hole, so the second contour expected below can only come from the arc
    // geometry.
    const std::vector<Polygon> parts{Polygon(rect_ring(0, 0, 20, 10))};
    const ArcGeometryList arcs{g};
    auto r = run_pipeline(sheet_of({place(0, 100, 50, kPi / 2)}), parts, bare_options(0.0), arcs);
    ASSERT_TRUE(r.is_ok());
    ASSERT_EQ(r.value().contours.size(), 2u);
    const CamContour& outer = r.value().contours[0];
    ASSERT_EQ(outer.segments[1].type, Arc);
    EXPECT_EQ(outer.segments[1].bulge, 0.5);
    EXPECT_NEAR(outer.segments[1].x0, 100.0, 1e-9);  // (20, 0) turned a quarter, then moved
    EXPECT_NEAR(outer.segments[1].y0, 70.0, 1e-9);
    const CamContour& hole = r.value().contours[1];
    ASSERT_EQ(hole.segments.size(), 2u);
    for (const auto& s : hole.segments) {
        EXPECT_EQ(s.type, Arc);
        // Each of the two segments is a half circle, and the minus sign means clockwise, as a hole
        // requires.
        EXPECT_EQ(s.bulge, -1.0);
    }
    EXPECT_TRUE(r.value().compensated.empty());
}

TEST(CamContours, TransformBulgePolygonRotatesThenMoves) {
    BulgePolygon g;
    g.outer = {{1, 0, 0.25}, {0, 1, 0}};
    g.holes = {{{2, 0, -1}}};
    // Turning first takes (1, 0) to (0, 1) and then to (10, 21). Moving first would give (11, 20)
    // and then (-20, 11). Bulges describe the arc's angle, which neither step changes.
    const BulgePolygon t = transform_bulge_polygon(g, kPi / 2, 10, 20);
    EXPECT_NEAR(t.outer[0].x, 10, 1e-12);
    EXPECT_NEAR(t.outer[0].y, 21, 1e-12);
    EXPECT_EQ(t.outer[0].bulge, 0.25);
    EXPECT_NEAR(t.outer[1].x, 9, 1e-12);
    EXPECT_NEAR(t.holes[0][0].y, 22, 1e-12);
    EXPECT_EQ(t.holes[0][0].bulge, -1);
}

TEST(CamKerf, ArcHoleSmallerThanTheKerfIsLeftUncutByTheSameRule) {
    const auto [g, parts] = two_hole_plate();
    // The list is indexed by part. Part 0 has no arcs, so its slot is empty and its polygon is
    // used; leaving the slot out would give the plate's arcs to part 0.
    const ArcGeometryList arcs{std::nullopt, g};
    const auto sheet = sheet_of({place(0, 0, 0), place(1, 50, 0)});
    auto arc_route = run_pipeline(sheet, parts, bare_options(3.0), arcs);
    auto polygon_route = run_pipeline(sheet, parts, bare_options(3.0), {});
    ASSERT_TRUE(arc_route.is_ok()) << arc_route.error_message();
    ASSERT_TRUE(polygon_route.is_ok());
    // The same hole, by part identifier and the part's own hole order, on both routes.
    const std::vector<SkippedHole> expected{{1, 0, 0}};
    EXPECT_EQ(arc_route.value().skipped_holes, expected);
    EXPECT_EQ(polygon_route.value().skipped_holes, expected);
    // The 6 mm hole is cut and keeps its arcs.
    ASSERT_EQ(arc_route.value().contours.size(), 3u);
    // Contours 0 and 1 are the two outers. The small hole gets no contour at all, so the 6 mm hole
    // moves up to index 2, with a path radius of 3 - 1.5 = 1.5.
    EXPECT_EQ(arc_route.value().contours[2].segments[0].type, Arc);
    // A hole the kerf fits is cut on both routes.
    auto ok = run_pipeline(sheet_of({place(1, 0, 0)}), parts, bare_options(1.0), arcs);
    ASSERT_TRUE(ok.is_ok());
    EXPECT_TRUE(ok.value().skipped_holes.empty());
    EXPECT_EQ(ok.value().contours[1].segments[0].type, Arc);
}

TEST(CamKerf, HoleNarrowerThanTheKerfIsLeftUncutWhenTheControllerOffsets) {
    // The controller offsets the outlines (G41/G42) but cannot fit a 3 mm kerf into a 2 mm
    // hole either: the hole is left out and reported, with arcs kept or as polygons.
    const auto [g, parts] = two_hole_plate();
    const auto sheet = sheet_of({place(0, 0, 0), place(1, 50, 0)});
    CamOptions o = bare_options(3.0);
    o.skip_kerf_compensation = true;
    for (const bool arcs : {true, false}) {
        auto r = run_pipeline(sheet, parts, o,
                              arcs ? ArcGeometryList{std::nullopt, g} : ArcGeometryList{});
        ASSERT_TRUE(r.is_ok()) << r.error_message();
        const CamResult& res = r.value();
        EXPECT_EQ(res.skipped_holes, (std::vector<SkippedHole>{{1, 0, 0}})) << arcs;
        // Outer, outer, the 2 mm hole (left out), the 6 mm hole; both outlines as drawn.
        ASSERT_EQ(res.contours.size(), 4u);
        // Unlike the compensated route, the hole that does not fit keeps its contour here and is
        // only marked as skipped, which is why there are four contours but three pierces.
        EXPECT_TRUE(res.contours[2].skip) << arcs;
        EXPECT_FALSE(res.contours[3].skip) << arcs;
        EXPECT_EQ(res.pierce_count, 3u) << arcs;
        const std::string nc = run_post_processor(res, saf_fro_profile());
        std::size_t compensated = 0;
        // Counts the compensation codes in the program, one for each contour that is cut. G42
        // offsets to the right of travel, and that is the scrap side both for counter-clockwise
        // outers and for clockwise holes, so a single code covers them.
        for (std::size_t at = nc.find(" G42 "); at != std::string::npos;
             at = nc.find(" G42 ", at + 1))
            ++compensated;
        EXPECT_EQ(compensated, 3u) << arcs << "\n" << nc;
    }
    // A kerf that fits cuts every hole.
    o.kerf_width = 1.0;
    auto ok = run_pipeline(sheet, parts, o, {std::nullopt, g});
    ASSERT_TRUE(ok.is_ok());
    EXPECT_TRUE(ok.value().skipped_holes.empty());
    EXPECT_EQ(ok.value().pierce_count, 4u);
}

TEST(CamPipeline, NonFiniteInputIsRefused) {
    const std::vector<Polygon> parts{Polygon(rect_ring(0, 0, 10, 10))};
    auto bad_position =
        run_pipeline(sheet_of({place(0, 0, 0), place(0, NAN, 0)}), parts, bare_options(0.0), {});
    ASSERT_FALSE(bad_position.is_ok());
    EXPECT_EQ(bad_position.error_code(), ErrorCode::InvalidGeometry);
    EXPECT_EQ(bad_position.error_message(),
              "Placement 1 (part 0) has a coordinate that is not a finite number");
    BulgePolygon g;
    // The points are finite and the flat part is sound; the infinite bulge alone must be enough
    // for a refusal.
    g.outer = {{0, 0, INFINITY}, {10, 0, 0}, {10, 10, 0}};
    EXPECT_FALSE(run_pipeline(sheet_of({place(0, 0, 0)}), parts, bare_options(1.0), {g}).is_ok());
    // A placement of a missing part is not looked at.
    EXPECT_TRUE(run_pipeline(sheet_of({place(3, NAN, 0)}), parts, bare_options(1.0), {}).is_ok());
    EXPECT_TRUE(run_pipeline(sheet_of({}), parts, bare_options(1.0), {}).value().contours.empty());
}

TEST(CamPipeline, OptionsForAMachineNeverLeaveTheKerfUncompensated) {
    struct Case {
        MachineProfile profile;
        bool skip;
    };
    // The flag is true for the profiles whose controller offsets the path itself. For the others
    // the pipeline must do it, or parts would come out too small by half a kerf on each side.
    for (const Case& k : {Case{generic_profile(), false}, Case{linuxcnc_profile(), false},
                          Case{fanuc_profile(), false}, Case{saf_fro_profile(), true},
                          Case{esprit_profile(), true}}) {
        const CamOptions o = cam_options_for(k.profile, 1.5, 6.0);
        EXPECT_EQ(o.skip_kerf_compensation, k.skip) << k.profile.name;
        // The kerf width is kept even when the controller offsets, since the pipeline still needs
        // it to find holes that are too narrow.
        EXPECT_EQ(o.kerf_width, 1.5);
        EXPECT_EQ(o.leads.lead_in_length, 6.0);
        // The lead radius is 0.67 of the lead-in length, 6 * 0.67 = 4.02, and the lead-out is half
        // of it.
        EXPECT_NEAR(o.leads.lead_radius, 4.02, 1e-12);
        EXPECT_EQ(o.leads.lead_out_length, 3.0);
    }
}

TEST(CamPipeline, UnsoundOptionsAndOutOfRangeGeometryAreRefused) {
    const std::vector<Polygon> parts{Polygon(rect_ring(0, 0, 10, 10))};
    CamOptions o = bare_options(1.0);
    o.leads.lead_in_length = NAN;
    auto r = run_pipeline(sheet_of({place(0, 0, 0)}), parts, o, {});
    ASSERT_FALSE(r.is_ok());
    EXPECT_EQ(r.error_code(), ErrorCode::InvalidInput);
    EXPECT_EQ(r.error_message(), "CAM option lead_in_length is not a finite number");
    // Coordinates beyond the kernel's range fail with the kernel's error, naming the part.
    auto far = run_pipeline(sheet_of({place(0, 1e17, 0)}), parts, bare_options(1.0), {});
    ASSERT_FALSE(far.is_ok());
    EXPECT_EQ(far.error_code(), ErrorCode::OperationFailed);
    // Searching backwards from position 0 can match only at the very start, so this tests for a
    // prefix.
    EXPECT_EQ(far.error_message().rfind("Part 0: ", 0), 0u) << far.error_message();
    // Absurd tab counts are bounded by the room on the contour.
    CamOptions tabs = bare_options(0.0);
    tabs.tabs.enabled = true;
    // Taken literally, this spacing would ask for 40 billion tabs on the 40 mm outline, and the
    // minimum count below for over two billion. The room on the contour has to win over both: 40 /
    // 6 is 6.67, so six tabs fit.
    tabs.tabs.spacing = 1e-9;
    tabs.tabs.max_count = 2147483647;
    tabs.tabs.min_count = 2147483647;
    tabs.tabs.skip_short_segments = false;
    auto t = run_pipeline(sheet_of({place(0, 0, 0)}), parts, tabs, {});
    ASSERT_TRUE(t.is_ok());
    EXPECT_EQ(t.value().tab_count, 6u);  // 40 mm of line, one tab per 6 mm
}

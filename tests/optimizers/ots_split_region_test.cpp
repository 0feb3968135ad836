// The overlap-then-separate optimizer on regions where a part can go in places that do not
// connect: a sheet split by a wide hole, a U-shaped sheet, a sheet cut in two by a stock
// obstacle. The largest piece alone cannot take every part; each piece must take its share,
// and every placement lies on the sheet, clear of the hole, the obstacle and the others.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tarsk/optimizers/ots/ots_optimizer.hpp"
#include "tarsk/placement/layout.hpp"
#include "tarsk/polybool.hpp"

namespace tarsk::optimizers {
namespace {

Polygon split_rect(double x0, double y0, double x1, double y1) {
    return Polygon({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
}

struct SplitCase {
    std::string name;
    Polygon sheet;
    std::vector<Polygon> obstacles;
    Polygon part;
    std::uint32_t count = 0;
    // The places a copy can go; each holds count / 2 copies at most.
    std::vector<BBox> places;
};

std::vector<SplitCase> split_cases() {
    std::vector<SplitCase> out;
    {
        // 400 x 200 with a hole leaving bands 60 high below and above it and 10 wide beside
        // it: a 95 x 45 copy goes into either band, four to a band, never through the sides.
        SplitCase c;
        c.name = "wide hole";
        c.sheet = Polygon(split_rect(0, 0, 400, 200).outer,
                          {{{10, 60}, {10, 140}, {390, 140}, {390, 60}}});
        c.part = split_rect(0, 0, 95, 45);
        c.count = 8;
        c.places = {BBox(0, 0, 400, 60), BBox(0, 140, 400, 200)};
        out.push_back(c);
    }
    {
        // A U whose base (60 high) is too low for a 90 x 90 square: two per arm.
        SplitCase c;
        c.name = "U-shaped sheet";
        c.sheet = Polygon(
            {{0, 0}, {300, 0}, {300, 200}, {200, 200}, {200, 60}, {100, 60}, {100, 200}, {0, 200}});
        c.part = split_rect(0, 0, 90, 90);
        c.count = 4;
        c.places = {BBox(0, 0, 100, 200), BBox(200, 0, 300, 200)};
        out.push_back(c);
    }
    {
        // A stock obstacle across the whole width: two bands of 90, one row of 95 x 60 each.
        SplitCase c;
        c.name = "obstacle across the sheet";
        c.sheet = split_rect(0, 0, 400, 200);
        c.obstacles = {split_rect(0, 90, 400, 110)};
        c.part = split_rect(0, 0, 95, 60);
        c.count = 8;
        c.places = {BBox(0, 0, 400, 90), BBox(0, 110, 400, 200)};
        out.push_back(c);
    }
    return out;
}

std::vector<Polygon> region_pieces_of(const SplitCase& c) {
    if (c.obstacles.empty()) return {c.sheet};
    auto rest = polybool::difference_multi(c.sheet, c.obstacles);
    EXPECT_TRUE(rest.is_ok());
    return rest.is_ok() ? rest.value() : std::vector<Polygon>{c.sheet};
}

// Index of the place holding box b wholly, or -1.
int place_of(const BBox& b, const std::vector<BBox>& places) {
    for (std::size_t k = 0; k < places.size(); ++k)
        if (b.min_x >= places[k].min_x - 1e-6 && b.max_x <= places[k].max_x + 1e-6 &&
            b.min_y >= places[k].min_y - 1e-6 && b.max_y <= places[k].max_y + 1e-6)
            return static_cast<int>(k);
    return -1;
}

OTSConfig split_config(std::uint32_t seed) {
    OTSConfig c;
    c.seed = seed;
    c.max_iterations = 500;
    c.time_limit = 5.0;
    c.spacing = 0.0;
    c.stagnation_limit = 300;
    c.ruin_stagnation = 150;
    c.max_ruin_cycles = 2;
    c.polish_passes = 1;
    c.runs = 1;
    return c;
}

TEST(OtsSplitRegion, FitAreaKeepsEveryPieceForSamplesClampsAndChecks) {
    for (const SplitCase& c : split_cases()) {
        SCOPED_TRACE(c.name);
        OTSOptimizer opt(split_config(3));
        opt.prepare({c.part}, {c.count}, {0.0}, c.sheet);
        opt.set_region_pieces(region_pieces_of(c));
        auto fit = opt.fit_area(0, 0);
        ASSERT_TRUE(fit);
        // The setting is as meant: two pieces, neither holding every copy.
        ASSERT_EQ(fit->pieces.size(), 2u);
        // Random positions reach both places, and each puts the copy into one of them (up to
        // the traced region's cell).
        const BBox pb = c.part.bbox();
        std::vector<int> hits(c.places.size(), 0);
        for (int t = 0; t < 200; ++t) {
            const Vec2 p = opt.random_fit_position(0, 0);
            EXPECT_TRUE(opt.in_fit_area(0, 0, p, 0.0)) << p.x << ", " << p.y;
            const BBox b = moved_box(pb, p).expanded(-1.0, -1.0);
            const int k = place_of(b, c.places);
            ASSERT_GE(k, 0) << p.x << ", " << p.y;
            ++hits[static_cast<std::size_t>(k)];
        }
        for (int h : hits) EXPECT_GT(h, 20);
        // A position in the gap between the places is moved into one of them.
        const BBox sb = c.sheet.bbox();
        const Vec2 gap{(sb.min_x + sb.max_x) / 2 - pb.width() / 2,
                       (sb.min_y + sb.max_y) / 2 - pb.height() / 2};
        EXPECT_FALSE(opt.in_fit_area(0, 0, gap, 0.0));
        const Vec2 q = opt.place_in_region(0, 0, gap);
        EXPECT_TRUE(opt.in_fit_area(0, 0, q, 0.0)) << q.x << ", " << q.y;
        EXPECT_GE(place_of(moved_box(pb, q).expanded(-1.0, -1.0), c.places), 0)
            << q.x << ", " << q.y;
    }
}

TEST(OtsSplitRegion, EveryPieceTakesPartsAndEveryPlacementIsSound) {
    for (const SplitCase& c : split_cases()) {
        SCOPED_TRACE(c.name);
        const std::vector<Polygon> parts{c.part};
        const OTSResult r = overlap_then_separate_optimize(
            parts, {c.count}, {0.0, 1.5707963267948966}, c.sheet, split_config(5), c.obstacles);
        const auto& pl = r.sheet.placements;
        EXPECT_EQ(pl.size(), c.count);
        std::vector<Polygon> placed;
        std::vector<int> per_place(c.places.size(), 0);
        for (const auto& p : pl) {
            ASSERT_EQ(p.part_id, 0u);
            placed.push_back(p.placed_polygon(c.part));
            // On the sheet (the hole included) to the last square micrometre.
            auto out = polybool::difference(placed.back(), c.sheet);
            ASSERT_TRUE(out.is_ok());
            double a = 0.0;
            for (const Polygon& q : out.value()) a += std::abs(q.area());
            EXPECT_LE(a, 1e-6) << "copy " << p.instance << " leaves the sheet";
            for (const Polygon& o : c.obstacles)
                EXPECT_LE(placement::common_area(placed.back(), o), placement::kOverlapLimit)
                    << "copy " << p.instance;
            const int k = place_of(placed.back().bbox(), c.places);
            ASSERT_GE(k, 0) << "copy " << p.instance;
            ++per_place[static_cast<std::size_t>(k)];
        }
        for (std::size_t i = 0; i < placed.size(); ++i)
            for (std::size_t j = i + 1; j < placed.size(); ++j)
                EXPECT_LE(placement::common_area(placed[i], placed[j]), placement::kOverlapLimit)
                    << i << " / " << j;
        // Both places in use: the largest piece alone holds half of the copies.
        for (int n : per_place) EXPECT_GT(n, 0);
    }
}

TEST(OtsSplitRegion, FinalCheckMeasuresTheOutsideOfAHoledSheetExactly) {
    // A copy reaching 0.002 into the hole along 2 mm covers 0.004 mm^2 of it: below the
    // overlap rule's limit, far above what may leave the sheet. Copies touching the hole stay.
    const Polygon sheet(split_rect(0, 0, 100, 100).outer,
                        {{{40, 40}, {40, 60}, {60, 60}, {60, 40}}});
    const std::vector<Polygon> parts{split_rect(0, 0, 10, 10)};
    std::vector<tarsk::records::Placement> pl(3);
    pl[0].position = {30.002, 58};  // into the hole's top left corner
    pl[1].position = {30, 30};      // touches the hole's corner
    pl[2].position = {45, 60};      // on the hole's top edge
    for (std::uint32_t k = 0; k < 3; ++k) pl[k].instance = k;
    EXPECT_EQ(keep_overlap_free(pl, parts, sheet), 1u);
    ASSERT_EQ(pl.size(), 2u);
    EXPECT_EQ(pl[0].instance, 1u);
    EXPECT_EQ(pl[1].instance, 2u);
}

}  // namespace
}  // namespace tarsk::optimizers

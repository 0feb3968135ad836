// Property test of the inner-fit regions the placers use: every position at which a part
// really fits inside its container (checked exactly with the Booleans) must lie in the region,
// up to the raster's cell size where the region comes from the raster path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "support/nfp_fixtures.hpp"
#include "tarsk/nfp/ifp.hpp"
#include "tarsk/nfp/nfp_cache.hpp"
#include "tarsk/polybool.hpp"
#include "tarsk/raster_minkowski.hpp"

using namespace tarsk;
using namespace tarsk::nfp;
using nfp_fixtures::ell;
using nfp_fixtures::rect;
using nfp_fixtures::ring_distance;

namespace {

// Clockwise square hole ring with corner (x, y) and side s.
std::vector<Vec2> square_hole(double x, double y, double s) {
    return {{x, y}, {x, y + s}, {x + s, y + s}, {x + s, y}};
}

// Clockwise rectangular hole ring (x0, y0)-(x1, y1).
std::vector<Vec2> rect_hole(double x0, double y0, double x1, double y1) {
    return {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};
}

Polygon holed(Polygon outer, std::vector<std::vector<Vec2>> holes) {
    for (auto& h : holes) outer.add_hole(std::move(h));
    return outer;
}

// U-shaped container: two arms of width t joined by a base of height t.
Polygon u_shape(double w, double h, double t) {
    return Polygon({{0, 0}, {w, 0}, {w, h}, {w - t, h}, {w - t, t}, {t, t}, {t, h}, {0, h}});
}

// C-shaped part open to the right: box (0,0)-(w,h), arms of thickness t.
Polygon c_shape(double w, double h, double t) {
    return Polygon({{0, 0}, {w, 0}, {w, t}, {t, t}, {t, h - t}, {w, h - t}, {w, h}, {0, h}});
}

// True when part moved by d lies inside container up to 1e-6 mm^2 (the placers' final check).
bool fits_exactly(const Polygon& container, const Polygon& part, Vec2 d) {
    auto r = polybool::difference(part.translated(d), container);
    if (!r) return false;
    double a = 0.0;
    for (const Polygon& p : r.value()) a += p.area();
    return a <= 1e-6;
}

// 0 when p lies in the region (any of its pieces, each outer ring less its holes), else its
// distance to the nearest piece.
double distance_outside(const IFPResult& ifp, Vec2 p) {
    double d = 1e300;
    for (const Polygon& piece : ifp.pieces()) {
        if (piece.locate(p) != PointLocation::Outside) return 0.0;
        d = std::min(d, ring_distance(piece.outer, p));
        for (const auto& h : piece.holes) d = std::min(d, ring_distance(h, p));
    }
    return d;
}

// A random star-shaped part (fixed seed per case) turned by a random angle.
Polygon random_part(std::uint32_t seed, double r_min, double r_max) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> corners(5, 11);
    std::uniform_real_distribution<double> turn(0.0, 6.283185307179586);
    const int n = corners(rng);
    Polygon p = nfp_fixtures::random_star(rng, n, r_min, r_max);
    return p.rotated(turn(rng));
}

// The tolerance the region is built to: the convex clipping to rounding, the Boolean path to
// the clipping grid (1/1000 mm), the raster path to about one cell (the diagonal of a cell of
// the grid the raster inner-fit region sizes for this container, plus the contour
// simplification).
double tolerance_for(const Polygon& container, const Polygon& part) {
    if (container.is_convex()) return part.is_convex() ? 1e-6 : 2.0 / polybool::kScale;
    const BBox C = container.bbox();
    const double m = 0.1 * std::hypot(C.width(), C.height());
    const RasterGrid g = size_raster_grid(C.width() + 2 * m, C.height() + 2 * m,
                                          {C.min_x - m, C.min_y - m}, RasterOptions{});
    return g.cell_size * std::sqrt(2.0) + 0.01;
}

struct Case {
    const char* name;
    Polygon container;
    Polygon part;
    int grid;  // sample positions per axis over the reference box
};

std::vector<Case> cases() {
    const Polygon l_part = ell(60, 40, 15);
    const Polygon rotated_l = ell(60, 40, 15).rotated(0.6);
    return {
        {"rect/rect", rect(0, 0, 300, 200), rect(0, 0, 50, 30), 14},
        {"rect/L", rect(0, 0, 300, 200), l_part, 14},
        {"rect/rotatedL", rect(10, -5, 310, 195), rotated_l, 14},
        {"L/rotatedL", ell(300, 300, 90), rotated_l, 14},
        {"U/L", u_shape(400, 300, 80), l_part, 14},
        {"rect1hole/rect", holed(rect(0, 0, 400, 300), {square_hole(150, 100, 100)}),
         rect(0, 0, 50, 30), 14},
        {"rect2holes/L",
         holed(rect(0, 0, 400, 300), {square_hole(75, 60, 80), square_hole(240, 150, 90)}), l_part,
         14},
        // A frame-like part around the hole: its box centre sits over the hole wherever the
        // part encloses it, far from any edge of the region.
        {"bigHoled/C", holed(rect(0, 0, 1000, 1000), {square_hole(400, 400, 200)}),
         c_shape(400, 400, 40), 14},
        // Regions in several pieces: the part fits in both arms of the U but not across its
        // base; a hole splits the sheet into a left and a right band for a tall part; a
        // random part in a container with two holes and in an L.
        {"U/tallRect", u_shape(400, 300, 80), rect(0, 0, 60, 120), 12},
        {"splitByHole/tallRect", holed(rect(0, 0, 400, 200), {rect_hole(100, 20, 300, 180)}),
         rect(0, 0, 40, 150), 12},
        {"rect2holes/random",
         holed(rect(0, 0, 400, 300), {square_hole(75, 60, 80), square_hole(240, 150, 90)}),
         random_part(7, 15, 45), 12},
        {"U/random", u_shape(400, 300, 80), random_part(11, 12, 38), 12},
        {"L/random", ell(300, 300, 90), random_part(23, 20, 50), 12},
    };
}

// Reference positions on a grid over the range where the part's box fits in the container's
// box, plus a few random ones (fixed seed).
std::vector<Vec2> sample_positions(const Polygon& container, const Polygon& part, int n,
                                   std::mt19937& rng) {
    const BBox C = container.bbox();
    const BBox P = part.bbox();
    const double x0 = C.min_x - P.min_x, x1 = C.max_x - P.max_x;
    const double y0 = C.min_y - P.min_y, y1 = C.max_y - P.max_y;
    std::vector<Vec2> out;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            out.push_back({x0 + (x1 - x0) * i / (n - 1), y0 + (y1 - y0) * j / (n - 1)});
        }
    }
    std::uniform_real_distribution<double> ux(x0, x1), uy(y0, y1);
    for (int k = 0; k < 4 * n; ++k) out.push_back({ux(rng), uy(rng)});
    return out;
}

// Checks one way of obtaining the region; `shift` is the frame the region was asked in
// relative to the case's own. Returns the number of fitting positions checked.
int check_region(const Case& c, const IFPResult& ifp, Vec2 shift, const std::vector<Vec2>& pos,
                 const std::vector<char>& fit, double tol, const char* how) {
    int fitting = 0;
    for (std::size_t i = 0; i < pos.size(); ++i) {
        if (!fit[i]) continue;
        ++fitting;
        EXPECT_TRUE(ifp.valid) << c.name << " (" << how << "): part fits at (" << pos[i].x << ", "
                               << pos[i].y << ") but the region is empty";
        if (!ifp.valid) return fitting;
        const double d = distance_outside(ifp, pos[i] + shift);
        EXPECT_LE(d, tol) << c.name << " (" << how << "): part fits at (" << pos[i].x << ", "
                          << pos[i].y << ") but lies " << d << " mm outside the region";
    }
    return fitting;
}

}  // namespace

TEST(IfpPropertyTest, RegionHoldsEveryPositionWherePartFits) {
    std::mt19937 rng(20261217);
    NFPCache cache(NFPCacheConfig{});
    for (const Case& c : cases()) {
        const std::vector<Vec2> pos = sample_positions(c.container, c.part, c.grid, rng);
        std::vector<char> fit(pos.size());
        for (std::size_t i = 0; i < pos.size(); ++i) {
            fit[i] = fits_exactly(c.container, c.part, pos[i]) ? 1 : 0;
        }
        const double tol = tolerance_for(c.container, c.part);

        Result<IFPResult> direct = compute_ifp(c.container, c.part);
        ASSERT_TRUE(direct) << c.name;
        const int fitting = check_region(c, direct.value(), {0, 0}, pos, fit, tol, "compute_ifp");
        // Every case has room, so a table change that leaves nothing to check shows here.
        EXPECT_GT(fitting, 0) << c.name;

        // Through the cache: first in the case's frame, then a copy of both shapes moved
        // elsewhere, which is served from the entry the first call stored.
        Result<IFPResult> cached = cached_ifp(cache, c.container, c.part);
        ASSERT_TRUE(cached) << c.name;
        check_region(c, cached.value(), {0, 0}, pos, fit, tol, "cached_ifp");
        const Vec2 dc{137.25, -42.5}, dp{-11.0, 23.75};
        Result<IFPResult> moved =
            cached_ifp(cache, c.container.translated(dc), c.part.translated(dp));
        ASSERT_TRUE(moved) << c.name;
        check_region(c, moved.value(), dc - dp, pos, fit, tol, "cached_ifp, moved copies");
    }
}

// A region that falls apart keeps every piece, and the cache hands every piece back in the
// caller's frame: the U's two arms, asked directly and through moved copies of both shapes.
TEST(IfpPropertyTest, RegionInSeveralPiecesKeepsEveryPiece) {
    const Polygon u = u_shape(400, 300, 80);
    const Polygon part = rect(0, 0, 60, 120);
    Result<IFPResult> r = compute_ifp(u, part);
    ASSERT_TRUE(r);
    ASSERT_TRUE(r.value().valid);
    const std::vector<Polygon> pieces = r.value().pieces();
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(r.value().components.size(), 1u);
    // Left arm: x in [0, 20], right arm: x in [320, 340], y in [0, 180] for both.
    const Vec2 left{10, 90}, right{330, 90}, base{170, 10};
    auto in_some = [](const IFPResult& ifp, Vec2 p) { return distance_outside(ifp, p) == 0.0; };
    EXPECT_TRUE(in_some(r.value(), left));
    EXPECT_TRUE(in_some(r.value(), right));
    EXPECT_FALSE(in_some(r.value(), base));
    for (const Polygon& piece : pieces) {
        EXPECT_GT(piece.area(), 0.0);
        EXPECT_NEAR(piece.bbox().height(), 180.0, 2.0);
    }

    NFPCache cache(NFPCacheConfig{});
    ASSERT_TRUE(cached_ifp(cache, u, part));
    const Vec2 du{-500.5, 250.25}, dp{30.0, -7.5};
    Result<IFPResult> moved = cached_ifp(cache, u.translated(du), part.translated(dp));
    ASSERT_TRUE(moved);
    EXPECT_EQ(cache.stats().ifp_hits, 1u);
    ASSERT_EQ(moved.value().pieces().size(), 2u);
    EXPECT_TRUE(in_some(moved.value(), left + du - dp));
    EXPECT_TRUE(in_some(moved.value(), right + du - dp));
    EXPECT_FALSE(in_some(moved.value(), base + du - dp));
}

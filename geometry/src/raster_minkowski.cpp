#include "tarsk/raster_minkowski.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "tarsk/bit_raster.hpp"
#include "tarsk/kernel.hpp"

namespace tarsk::nfp {

namespace {

struct Limits {
    std::int32_t min_cells, max_cells;
};

Limits limits_of(const RasterOptions& o) {
    const std::int32_t hi = std::clamp(o.max_cells, 1, kRasterCellsLimit);
    return {std::clamp(o.min_cells, 1, hi), hi};
}

std::int32_t ceil_cells(double v, Limits l) {
    const double c = std::ceil(v);
    if (!(c > l.min_cells)) return l.min_cells;
    if (!(c < l.max_cells)) return l.max_cells;
    return static_cast<std::int32_t>(c);
}

double diagonal(const BBox& b) { return std::hypot(b.width(), b.height()); }

// Kernel raster holding `shape` around its coordinate origin: the origin is the sample of the
// centre cell (kx + 2, ky + 2), which is where dilation and erosion measure offsets from.
BitRaster make_kernel(const Polygon& shape, double c) {
    const BBox b = shape.bbox();
    const auto kx =
        static_cast<std::int32_t>(std::max(std::ceil(b.max_x / c), std::ceil(-b.min_x / c)));
    const auto ky =
        static_cast<std::int32_t>(std::max(std::ceil(b.max_y / c), std::ceil(-b.min_y / c)));
    BitRaster k(2 * std::max(kx, 0) + 5, 2 * std::max(ky, 0) + 5);
    const Vec2 origin{-(k.width / 2) * c, -(k.height / 2) * c};
    k.fill_polygon(shape, origin, c);
    return k;
}

// Largest traced polygon (first on ties); with keep_holes, each later polygon whose centroid
// lies inside the result becomes a clockwise hole of it.
Polygon assemble(std::vector<Polygon>& polys, bool keep_holes) {
    std::size_t best = 0;
    for (std::size_t i = 1; i < polys.size(); ++i) {
        if (polys[i].area() > polys[best].area()) best = i;
    }
    Polygon result = polys[best];
    result.ensure_ccw();
    if (!keep_holes) return result;
    for (std::size_t i = 0; i < polys.size(); ++i) {
        if (i == best) continue;
        if (result.locate(polys[i].centroid()) != PointLocation::Inside) continue;
        // Clockwise, as holes must be: the Boolean operations fill by the non-zero rule, where
        // a counter-clockwise hole would add area instead of cutting it.
        std::vector<Vec2> hole = polys[i].outer;
        std::reverse(hole.begin(), hole.end());
        result.add_hole(std::move(hole));
    }
    return result;
}

// Every piece of the set cells, largest first: counter-clockwise traced contours are pieces,
// clockwise ones holes, each hole going to the smallest piece that holds it (an island inside
// a hole is a piece of its own, and its holes go to it). Without keep_holes the holes are
// dropped.
std::vector<Polygon> assemble_pieces(const BitRaster& raster, Vec2 origin, double cell,
                                     double tolerance, bool keep_holes) {
    std::vector<Polygon> pieces;
    std::vector<std::vector<Vec2>> holes;
    for (auto& contour : trace_raster_contours(raster, origin, cell)) {
        if (contour.size() < 3) continue;
        std::vector<Vec2> ring = simplify_ring(contour, std::max(1e-6, tolerance));
        const double a = ring_signed_area(ring);
        if (a > 0.0) {
            pieces.emplace_back(std::move(ring));
        } else if (a < 0.0 && keep_holes) {
            holes.push_back(std::move(ring));
        }
    }
    std::stable_sort(pieces.begin(), pieces.end(),
                     [](const Polygon& x, const Polygon& y) { return x.area() > y.area(); });
    std::vector<BBox> boxes;
    boxes.reserve(pieces.size());
    for (const Polygon& p : pieces) boxes.push_back(p.bbox());
    std::vector<std::vector<std::vector<Vec2>>> owned(pieces.size());
    for (auto& h : holes) {
        BBox hb;
        for (const Vec2& v : h) hb.include(v);
        // A hole's vertices lie half a cell inside its piece; a vote keeps a vertex that the
        // simplification moved onto the piece's boundary from deciding alone.
        for (std::size_t k = pieces.size(); k-- > 0;) {
            if (!box_within_frame(hb, boxes[k])) continue;
            const Polygon outer(pieces[k].outer);
            int in = 0, out = 0;
            for (const Vec2& v : h) {
                const PointLocation l = outer.locate(v);
                if (l == PointLocation::Inside) ++in;
                if (l == PointLocation::Outside) ++out;
            }
            if (in > out) {
                owned[k].push_back(std::move(h));
                break;
            }
        }
    }
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        for (auto& h : owned[k]) pieces[k].add_hole(std::move(h));
    }
    return pieces;
}

// Sorted crossings of the line {axis coordinate = v} with every ring of p; consecutive pairs
// bound the inside (even-odd) intervals of that line. axis 0: horizontal line y = v.
std::vector<double> crossings(const Polygon& p, int axis, double v) {
    std::vector<double> xs;
    auto scan = [&](const std::vector<Vec2>& ring) {
        const std::size_t n = ring.size();
        for (std::size_t i = 0; i < n; ++i) {
            Vec2 a = ring[i], b = ring[(i + 1) % n];
            if (axis != 0) {
                std::swap(a.x, a.y);
                std::swap(b.x, b.y);
            }
            if ((a.y <= v) == (b.y <= v)) continue;
            xs.push_back(a.x + (v - a.y) * (b.x - a.x) / (b.y - a.y));
        }
    };
    scan(p.outer);
    for (const auto& h : p.holes) scan(h);
    std::sort(xs.begin(), xs.end());
    return xs;
}

// A point well inside the part: of the midpoints of the inside intervals of a few horizontal
// lines, the one farthest (along both axes) from the boundary. Falls back to the box centre.
// Erosion keeps a cell only when the cell itself is set, so the part's reference cell must be
// covered by the part, or positions where the box centre would sit over a hole or outside a
// concave container are lost although the part fits there.
Vec2 deep_point(const Polygon& part) {
    const BBox b = part.bbox();
    Vec2 best = b.center();
    double best_depth = -1.0;
    constexpr int kLines = 16;
    for (int k = 0; k < kLines; ++k) {
        const double y = b.min_y + (k + 0.5) * b.height() / kLines;
        const std::vector<double> xs = crossings(part, 0, y);
        for (std::size_t i = 0; i + 1 < xs.size(); i += 2) {
            const double x = 0.5 * (xs[i] + xs[i + 1]);
            const std::vector<double> ys = crossings(part, 1, x);
            double vertical = 0.0;
            for (std::size_t j = 0; j + 1 < ys.size(); j += 2) {
                if (ys[j] <= y && y <= ys[j + 1]) vertical = std::min(y - ys[j], ys[j + 1] - y);
            }
            const double depth = std::min(0.5 * (xs[i + 1] - xs[i]), vertical);
            if (depth > best_depth) {
                best_depth = depth;
                best = {x, y};
            }
        }
    }
    return best;
}

}  // namespace

RasterGrid size_raster_grid(double width, double height, Vec2 origin,
                            const RasterOptions& options) {
    const Limits l = limits_of(options);
    const double c0 = 1.0 / std::max(0.01, options.resolution);
    const std::int32_t nx0 = ceil_cells(width / c0, l);
    const std::int32_t ny0 = ceil_cells(height / c0, l);
    double c = std::max(height / ny0, width / nx0);
    if (!(c >= 1e-12) || !std::isfinite(c)) c = 1.0;
    return {origin, c, ceil_cells(width / c, l), ceil_cells(height / c, l)};
}

Result<Polygon> raster_minkowski_sum(const Polygon& a, const Polygon& b,
                                     const RasterOptions& options) {
    if (a.outer.empty() || b.outer.empty()) {
        return Result<Polygon>::from_error(ErrorCode::InvalidGeometry,
                                           "Cannot compute Minkowski sum for empty polygon");
    }
    if (!is_finite(a) || !is_finite(b)) {
        return Result<Polygon>::from_error(
            ErrorCode::InvalidGeometry,
            "Cannot compute Minkowski sum for polygon with non-finite coordinates");
    }
    // a (+) b = (a (+) (b - t)) + t. Centring b on its box keeps the kernel as small as b
    // itself and keeps a inside the grid, however far b lies from its own origin.
    const Vec2 t = b.bbox().center();
    const Polygon bc = b.translated(-t);
    const BBox A = a.bbox();
    const BBox B = bc.bbox();
    const double m = 0.1 * std::max(diagonal(A), diagonal(B));
    const Vec2 lo{A.min_x + B.min_x - m, A.min_y + B.min_y - m};
    const Vec2 hi{A.max_x + B.max_x + m, A.max_y + B.max_y + m};
    const RasterGrid g = size_raster_grid(hi.x - lo.x, hi.y - lo.y, lo, options);

    BitRaster raster(g.columns, g.rows);
    raster.fill_polygon(a, g.origin, g.cell_size);
    raster.dilate(make_kernel(bc, g.cell_size));

    std::vector<Polygon> polys =
        raster_to_polygons(raster, g.origin, g.cell_size, options.contour_tolerance);
    if (polys.empty()) {
        return Result<Polygon>::from_error(ErrorCode::OperationFailed,
                                           "Raster Minkowski sum produced no valid contours");
    }
    Polygon result = assemble(polys, options.keep_holes);
    // Filling samples a cell half a cell above its trace position, once for a and once for
    // the kernel, so the dilated cells sit one cell below the sums they stand for.
    result.translate(t + Vec2{0.0, g.cell_size});
    return Result<Polygon>::from_value(std::move(result));
}

Result<Polygon> raster_nfp(const Polygon& fixed, const Polygon& moving,
                           const RasterOptions& options) {
    return raster_minkowski_sum(fixed, negate_polygon(moving), options);
}

Result<std::vector<Polygon>> raster_ifp_pieces(const Polygon& container, const Polygon& part,
                                               const RasterOptions& options) {
    using R = Result<std::vector<Polygon>>;
    if (container.outer.empty() || part.outer.empty()) {
        return R::from_error(ErrorCode::InvalidGeometry, "Cannot compute IFP for empty polygon");
    }
    if (!is_finite(container) || !is_finite(part)) {
        return R::from_error(ErrorCode::InvalidGeometry,
                             "Cannot compute IFP for polygon with non-finite coordinates");
    }
    const BBox C = container.bbox();
    const BBox P0 = part.bbox();
    if (P0.width() > C.width() || P0.height() > C.height()) {
        return R::from_error(ErrorCode::OperationFailed, "Part is too large to fit in container");
    }
    // The region is found for the part's reference point at a point well inside it (the
    // kernel's centre cell, which erosion requires to be set) and moved back to the part's own
    // origin at the end.
    const Vec2 t = deep_point(part);
    const Polygon pc = part.translated(-t);
    const BBox P = pc.bbox();

    const double m = 0.1 * diagonal(C);
    const RasterGrid sized = size_raster_grid(C.width() + 2 * m, C.height() + 2 * m,
                                              {C.min_x - m, C.min_y - m}, options);
    const double c = sized.cell_size;
    const BitRaster kernel = make_kernel(pc, c);
    const double kx = kernel.width / 2, ky = kernel.height / 2;
    // Every origin position at which the part fits must map to a cell whose kernel box lies
    // inside the grid, or erosion clears it: leave (half kernel + 1) cells beyond the part.
    const double left = std::max(m, (kx + 1) * c + P.min_x);
    const double right = std::max(m, (kx + 1) * c - P.max_x);
    const double below = std::max(m, (ky + 1) * c + P.min_y);
    const double above = std::max(m, (ky + 1) * c - P.max_y);
    RasterGrid g = sized;
    g.origin = {C.min_x - left, C.min_y - below};
    const double need_x = std::ceil((C.max_x + right - g.origin.x) / c) + 1;
    const double need_y = std::ceil((C.max_y + above - g.origin.y) / c) + 1;
    g.columns = std::max<std::int32_t>(
        g.columns, static_cast<std::int32_t>(std::min(need_x, 4.0 * kRasterCellsLimit)));
    g.rows = std::max<std::int32_t>(
        g.rows, static_cast<std::int32_t>(std::min(need_y, 4.0 * kRasterCellsLimit)));

    BitRaster raster(g.columns, g.rows);
    raster.fill_polygon(container, g.origin, c);
    raster.erode(kernel);
    if (raster.count() == 0) {
        return R::from_error(ErrorCode::OperationFailed,
                             "Part does not fit inside container (empty IFP)");
    }
    std::vector<Polygon> pieces =
        assemble_pieces(raster, g.origin, c, options.contour_tolerance, options.keep_holes);
    if (pieces.empty()) {
        return R::from_error(ErrorCode::OperationFailed,
                             "IFP extraction produced no valid contours");
    }
    for (Polygon& p : pieces) p.translate(-t);
    return R::from_value(std::move(pieces));
}

Result<Polygon> raster_ifp(const Polygon& container, const Polygon& part,
                           const RasterOptions& options) {
    Result<std::vector<Polygon>> pieces = raster_ifp_pieces(container, part, options);
    if (!pieces) return Result<Polygon>::from_error(pieces.error_code(), pieces.error_message());
    return Result<Polygon>::from_value(std::move(pieces.value().front()));
}

}  // namespace tarsk::nfp

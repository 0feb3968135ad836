// Lattices, blocks, common-cut length and strips of repeated parts.
#include "tarsk/optimizers/ots/ots_arrangements.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "tarsk/nfp/nfp.hpp"
#include "tarsk/optimizers/ots/ots_shapes.hpp"
#include "tarsk/polybool.hpp"
#include "tarsk/primitives.hpp"

namespace tarsk::optimizers {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Vectors here are plain translations, so the length of a lattice step is the distance between
// neighbouring copies.
double length(Vec2 v) { return std::hypot(v.x, v.y); }
// The sign gives the turning direction from a to b, and the magnitude is the area of the
// parallelogram they span. The callers take the absolute value, once as the area of a lattice cell
// and once as a distance from a line.
double cross(Vec2 a, Vec2 b) { return a.x * b.y - a.y * b.x; }

BBox box_union(const BBox& a, const BBox& b) {
    BBox u = a;
    // An empty box has no real corners, so including them would stretch the union to points that
    // no shape occupies.
    if (!b.is_empty()) {
        u.include({b.min_x, b.min_y});
        u.include({b.max_x, b.max_y});
    }
    return u;
}

// Columns and rows of a block of n cells as close to square as the lattice allows.
void grid_shape(std::uint64_t n, double col_len, double row_len, bool skip_tiny, std::int32_t& cols,
                std::int32_t& rows) {
    double best = std::numeric_limits<double>::infinity();
    // This result stands when the loop accepts no candidate: one row of n cells, and one column
    // even for n = 0.
    cols = static_cast<std::int32_t>(std::max<std::uint64_t>(1, n));
    rows = 1;
    bool any = false;
    for (std::uint64_t k = 1; k <= n; ++k) {
        // Rounds the division up, so k columns times r rows hold at least n cells: n = 7 with k =
        // 3 gives 9 / 3 = 3 rows, the last one partly filled.
        const std::uint64_t r = (n + k - 1) / k;
        const double w = static_cast<double>(k) * col_len;
        const double h = static_cast<double>(r) * row_len;
        if (skip_tiny && (w < 1e-6 || h < 1e-6)) continue;
        // A zero-length step has no usable side ratio. Its candidate keeps an infinite value and
        // is taken only while nothing else has been accepted.
        double m = std::numeric_limits<double>::infinity();
        if (h > 0.0 && w > 0.0) {
            const double q = w / h;
            m = std::max(q, 1.0 / q);
        }
        // The strict comparison leaves ties with the smaller column count. Six cells with both
        // steps 10 long measure 20 x 30 for two columns and 30 x 20 for three, both with ratio
        // 1.5, so two columns and three rows win.
        if (!any || m < best) {
            best = m;
            cols = static_cast<std::int32_t>(k);
            rows = static_cast<std::int32_t>(r);
            any = true;
        }
    }
}

// Row j and column k become a translation from cell (0, 0). In a lattice of kind 1 the odd rows
// get the stagger once, so it does not build up: with column step (10, 0), row step (0, 8) and
// stagger (5, 0), rows 0, 1 and 2 start at (0, 0), (5, 8) and (0, 16).
Vec2 lattice_point(const LatticeCandidate& l, std::int64_t j, std::int64_t k) {
    Vec2 p{static_cast<double>(j) * l.row_step.x + static_cast<double>(k) * l.col_step.x,
           static_cast<double>(j) * l.row_step.y + static_cast<double>(k) * l.col_step.y};
    if (l.kind == 1 && (j % 2 != 0)) {
        p.x += l.stagger.x;
        p.y += l.stagger.y;
    }
    return p;
}

// True when copies of `shape` on the lattice never overlap (checked over every relative
// translation whose boxes can meet, up to six rows and columns apart).
bool lattice_is_clear(const LatticeCandidate& l, const PreparedShape& shape) {
    const double w = shape.box.width();
    const double h = shape.box.height();
    for (std::int64_t j0 = 0; j0 < 2; ++j0) {  // both row parities of the first copy
        for (std::int64_t dj = 0; dj <= 6; ++dj) {
            for (std::int64_t dk = -6; dk <= 6; ++dk) {
                // Overlap is symmetric, so a pair seen from its other copy need not be measured
                // again. Within one row that leaves the columns to the right, and dk = 0 would
                // compare the copy with itself.
                if (dj == 0 && dk <= 0) continue;
                const Vec2 a = lattice_point(l, j0, 0);
                const Vec2 b = lattice_point(l, j0 + dj, dk);
                const Vec2 t{b.x - a.x, b.y - a.y};
                // Both copies have the same box, so a shift of at least its width or height keeps
                // the boxes from overlapping and the costly area measure can be skipped.
                if (std::abs(t.x) >= w || std::abs(t.y) >= h) continue;
                bool failed = false;
                const double o = shape_overlap_area(shape, {0.0, 0.0}, shape, t, failed);
                // A measure that fails counts as an overlap, so a lattice passes only when each
                // pair that was measured gave a result. The tolerance absorbs the numeric noise of
                // copies that merely touch.
                if (failed || o > 1e-6) return false;
            }
        }
        // Without a stagger the relative translations are the same from any row, so the second
        // starting parity would repeat the first.
        if (l.kind != 1) break;
    }
    return true;
}

double pieces_area(const std::vector<Polygon>& pieces) {
    double a = 0.0;
    // The absolute value keeps pieces of opposite winding from cancelling each other in the sum.
    for (const Polygon& p : pieces) a += std::abs(p.area());
    return a;
}

// Every member lies in `outline` up to the rounding of the clipping grid.
bool covers_members(const Polygon& outline, const std::vector<Polygon>& members) {
    for (const Polygon& m : members) {
        auto rest = polybool::difference(m, outline);
        if (!rest.is_ok()) return false;
        // The allowance grows with the perimeter because rounding leaves thin slivers along the
        // edges: a member with a perimeter of 400 may have up to 0.001 + 0.4 = 0.401 of its area
        // outside.
        if (pieces_area(rest.value()) > 0.001 + 1e-3 * m.perimeter()) return false;
    }
    return true;
}

Polygon shape_at(const Polygon& shape, double x, double y) { return shape.translated({x, y}); }

// Fills bounds, areas and (for small enough blocks) the outline of an arrangement.
void finish_block(Arrangement& a, const std::vector<Polygon>& placed, double part_area,
                  const ArrangementParams& params) {
    BBox b;
    // The union starts from an empty box, so an empty list of placed shapes leaves the bounds
    // empty and both the area and the efficiency at zero.
    for (const Polygon& p : placed) b = box_union(b, p.bbox());
    a.bounds = b;
    a.bounds_area = b.is_empty() ? 0.0 : b.width() * b.height();
    // The share of the bounding box that the parts fill: four parts of area 50 in a box of area
    // 250 give 200 / 250 = 0.8. The lower limit avoids dividing by a degenerate box.
    a.efficiency = a.bounds_area > 1e-12
                       ? static_cast<double>(placed.size()) * part_area / a.bounds_area
                       : 0.0;
    a.has_outline = false;
    // Uniting the members costs more the more of them there are, so larger blocks skip it. Readers
    // must test has_outline before they use the outline, as it also stays false when no single
    // covering outline can be built.
    if (params.max_union_instances >= placed.size()) {
        auto o = members_outline(placed, params.spacing);
        if (o) {
            a.outline = std::move(*o);
            a.has_outline = true;
        }
    }
}

}  // namespace

// ---- outlines --------------------------------------------------------------------------------

std::optional<Polygon> members_outline(const std::vector<Polygon>& members, double gap) {
    if (members.empty()) return std::nullopt;
    std::optional<Polygon> found;
    auto plain = polybool::union_all(members);
    // The plain union is enough only when the members already form one connected piece. Separate
    // members yield several pieces, which sends them to the gap-closing branch below.
    if (plain.is_ok() && plain.value().size() == 1 &&
        covers_members(plain.value().front(), members)) {
        found = plain.value().front();
    } else {
        // Close the gaps: grow every member by half the gap (a hair more, so that members
        // exactly one gap apart merge), unite, and shrink the union back by the same amount.
        const double b = std::max(0.0, gap) * 0.5 + 0.005;
        std::vector<Polygon> grown;
        // With a gap of 2 each member grows by 1.005, which bridges distances up to about 2.01. A
        // member that cannot be grown ends the attempt, since an outline without it would be
        // wrong.
        for (const Polygon& m : members) {
            auto g = polybool::offset(m, b, polybool::JoinType::Miter, 10.0);
            if (!g.is_ok() || g.value().empty()) return std::nullopt;
            for (Polygon& p : g.value()) grown.push_back(std::move(p));
        }
        auto joined = polybool::union_all(grown);
        // More than one piece means that some members lie further apart than the gap. No single
        // outline can then stand for the block, and the caller gets nothing.
        if (!joined.is_ok() || joined.value().size() != 1) return std::nullopt;
        // Shrinking can split the shape at a narrow neck or eat into a member, so both the number
        // of pieces and the cover of the members are tested again before the result is used.
        auto back = polybool::offset(joined.value().front(), -b, polybool::JoinType::Miter, 10.0);
        if (!back.is_ok() || back.value().size() != 1) return std::nullopt;
        if (!covers_members(back.value().front(), members)) return std::nullopt;
        found = back.value().front();
    }
    // The clipping grid rounds the outline's corners by up to half a grid step, inwards as
    // often as outwards; members that stick out of their block by that much collide with the
    // next block under the exact check although the blocks' outlines stay apart. A margin of
    // a few grid steps makes the outline cover every member.
    auto safe = polybool::offset(*found, kMemberOutlineMargin, polybool::JoinType::Miter, 10.0);
    if (!safe.is_ok() || safe.value().size() != 1) return std::nullopt;
    // The last test looks at exact vertices instead of areas, because the area test above
    // tolerates slivers. One member vertex outside the widened outline rejects the whole result.
    for (const Polygon& m : members)
        for (const Vec2& v : m.outer)
            if (!point_in_ring(v, safe.value().front().outer.data(),
                               safe.value().front().outer.size()))
                return std::nullopt;
    return safe.value().front();
}

// A sampled test, not a proof of containment: it looks at chosen vertices of the polygon and the
// midpoint of the edge that follows each one. Samples just outside the ring still pass when they
// are close to its boundary.
bool ring_covers_samples(const std::vector<Vec2>& ring, const Polygon& polygon) {
    const std::size_t n = polygon.outer.size();
    // A polygon without vertices has nothing to cover and passes, even against an empty ring. The
    // order of these two tests decides that case.
    if (n == 0) return true;
    if (ring.empty()) return false;
    // Up to 15 vertices are all sampled. Above that the stride is an eighth of the count, so 40
    // vertices are read at a stride of 5, which gives 8 vertices and 8 midpoints.
    const std::size_t step = n > 15 ? std::max<std::size_t>(1, n / 8) : 1;
    auto near_edge = [&](Vec2 p) {
        for (std::size_t e = 0; e < ring.size(); ++e) {
            const Vec2 a = ring[e];
            const Vec2 b = ring[(e + 1) % ring.size()];
            const double dx = b.x - a.x, dy = b.y - a.y;
            // The floor on the squared length keeps an edge with coinciding ends from dividing by
            // zero; the nearest point is then practically its start.
            const double l2 = std::max(dx * dx + dy * dy, 1e-15);
            double t = ((p.x - a.x) * dx + (p.y - a.y) * dy) / l2;
            t = std::clamp(t, 0.0, 1.0);
            const double qx = a.x + t * dx - p.x, qy = a.y + t * dy - p.y;
            // Squared distances are compared, so the tolerance is one length unit on either side
            // of the ring.
            if (qx * qx + qy * qy < 1.0) return true;
        }
        return false;
    };
    for (std::size_t v = 0; v < n; v += step) {
        const Vec2 p = polygon.outer[v];
        const Vec2 q = polygon.outer[(v + 1) % n];
        const Vec2 m{(p.x + q.x) * 0.5, (p.y + q.y) * 0.5};
        for (const Vec2& s : {p, m})
            if (!point_in_ring(s, ring.data(), ring.size()) && !near_edge(s)) return false;
    }
    return true;
}

// ---- lattices --------------------------------------------------------------------------------

LatticeCandidate rectangular_lattice(const BBox& b, double area, double gap) {
    LatticeCandidate l;
    l.kind = 0;
    l.col_step = {b.width() + gap, 0.0};
    l.row_step = {0.0, b.height() + gap};
    // The cell is the part's box plus one gap in each direction. A box of 10 x 4 with gap 2 gives
    // 12 x 6 = 72, so a part of area 36 has density 0.5.
    const double cell = std::abs((b.width() + gap) * (b.height() + gap));
    l.density = cell > 1e-12 ? area / cell : 0.0;
    return l;
}

// Keeps the first of each group of near-equal candidates. The order of the list therefore decides
// which one survives, and the caller sorts by density first so that the densest does.
void dedupe_lattice_candidates(std::vector<LatticeCandidate>& list, double distance) {
    std::vector<LatticeCandidate> kept;
    for (const LatticeCandidate& c : list) {
        bool dup = false;
        for (const LatticeCandidate& k : kept) {
            // A plain and a staggered lattice may share both steps and still place their odd rows
            // differently, so they are not duplicates of each other.
            if (k.kind != c.kind) continue;
            if (length({c.col_step.x - k.col_step.x, c.col_step.y - k.col_step.y}) < distance &&
                length({c.row_step.x - k.row_step.x, c.row_step.y - k.row_step.y}) < distance) {
                dup = true;
                break;
            }
        }
        if (!dup) kept.push_back(c);
    }
    list = std::move(kept);
}

// The vertices of the no-fit polygon are translations at which two copies touch. Pairing a mostly
// horizontal one with a mostly vertical one gives the two steps of a lattice. The pairs are
// filtered by cell area, ranked by density, extended with staggered variants, and finally checked
// for real overlaps.
std::vector<LatticeCandidate> lattice_vectors_from_nfp(const Polygon& nfp, const Polygon& shape,
                                                       double area,
                                                       const ArrangementParams& params) {
    std::vector<LatticeCandidate> out;
    const BBox b = shape.bbox();
    const double A = b.is_empty() ? 0.0 : b.width() * b.height();
    if (nfp.outer.empty() || A < 1e-12) return out;
    std::vector<Vec2> horizontal, vertical;
    for (const Vec2& p : nfp.outer) {
        // A vector of almost no length would lay the copy on top of the original.
        if (length(p) < 1e-6) continue;
        // The absolute angle folds up and down together: below 45 or above 135 degrees counts as
        // horizontal. The vector (-5, 1) lies at about 169 degrees and goes there, while (1, 5) at
        // about 79 degrees goes to the vertical list.
        const double a = std::abs(std::atan2(p.y, p.x));
        (a < kPi / 4 || a > 3 * kPi / 4 ? horizontal : vertical).push_back(p);
    }
    auto by_length = [](const Vec2& a, const Vec2& b) { return length(a) < length(b); };
    std::sort(horizontal.begin(), horizontal.end(), by_length);
    std::sort(vertical.begin(), vertical.end(), by_length);
    // A negative limit becomes zero here; cast directly to an unsigned type it would turn into a
    // huge one. The lists are sorted by length, so the limit keeps the shortest vectors.
    const auto m = static_cast<std::size_t>(std::max(0, params.max_vectors_per_direction));
    const std::size_t nh = std::min(m, horizontal.size());
    const std::size_t nv = std::min(m, vertical.size());
    std::vector<double> cells;
    for (std::size_t a = 0; a < nh; ++a) {
        for (std::size_t v = 0; v < nv; ++v) {
            const Vec2 h = horizontal[a], w = vertical[v];
            const double lh = length(h) * length(w);
            if (lh < 1e-12) continue;
            const double c = std::abs(cross(h, w));
            // The quotient is the sine of the angle between the steps and rejects nearly parallel
            // ones. The cell must also measure between half and twice the part's box: h = (10, 0)
            // and w = (3, 8) give c = 80 and a sine of about 0.94, which passes for a 10 x 8 box.
            if (c / lh > 0.01 && c >= 0.5 * A && c <= 2.0 * A && params.use_nfp_lattice) {
                LatticeCandidate l;
                l.col_step = h;
                l.row_step = w;
                l.density = area / c;
                out.push_back(l);
            }
        }
    }
    auto by_density = [](const LatticeCandidate& a, const LatticeCandidate& b) {
        return a.density > b.density;
    };
    std::sort(out.begin(), out.end(), by_density);
    if (params.staggered_variants) {
        // The bound is fixed before the loop, so the variants appended inside it are not staggered
        // again.
        const std::size_t first = std::min<std::size_t>(5, out.size());
        for (std::size_t k = 0; k < first; ++k) {
            if (out[k].kind != 0) continue;
            if (std::abs(cross(out[k].col_step, out[k].row_step)) < 0.5 * A) continue;
            // This has to be a copy: appending to the vector may move its elements, which would
            // leave a reference into it dangling.
            LatticeCandidate s = out[k];
            s.kind = 1;
            // Shifting alternate rows by half a column step does not change the area per copy, so
            // the density taken over from the plain lattice still holds.
            s.stagger = {s.col_step.x * 0.5, s.col_step.y * 0.5};
            out.push_back(s);
        }
        std::sort(out.begin(), out.end(), by_density);
    }
    dedupe_lattice_candidates(out, 5.0);
    // Touching vectors alone do not make a clean lattice: the diagonal neighbours and the
    // shifted rows may still cut into each other. Only lattices whose copies stay clear count.
    const PreparedShape prepared = prepare_shape(shape);
    std::vector<LatticeCandidate> clear;
    for (const LatticeCandidate& l : out) {
        // The candidates arrive densest first, so stopping at ten keeps the densest clear ones and
        // saves the pairwise overlap checks on the rest.
        if (clear.size() >= 10) break;
        if (lattice_is_clear(l, prepared)) clear.push_back(l);
    }
    return clear;
}

// Returns lattices ranked by density for copies of one shape at one rotation. A shape with at
// least three vertices gets at least one candidate, because each early exit falls back to a box
// lattice; fewer vertices give an empty list.
std::vector<LatticeCandidate> pair_candidates(const Polygon& shape, const BBox& box, double area,
                                              const ArrangementParams& params) {
    if (shape.outer.size() < 3) return {};
    if (shape.is_convex()) return {rectangular_lattice(box, area, params.spacing)};
    // The moving copy is grown by the spacing, so that touching positions keep the gap.
    Polygon moving = shape;
    if (params.spacing > 0.0) {
        auto g = polybool::offset(shape, params.spacing, polybool::JoinType::Round, 2.0);
        if (g.is_ok() && g.value().size() == 1) moving = g.value().front();
    }
    // The first shape stays fixed and the grown copy moves around it, so the vertices of the
    // result are translations at which the part touches the widened outline.
    auto nfp = nfp::compute_nfp(shape, moving);
    if (!nfp.is_ok()) return {rectangular_lattice(box, area, 2.0)};
    auto list = lattice_vectors_from_nfp(nfp.value().nfp, shape, area, params);
    if (list.empty()) return {rectangular_lattice(box, area, 2.0)};
    // Touching vectors of a concave shape may all lay copies looser than plain boxes do: the
    // box lattice (with the spacing) stays a candidate, ranked by its density.
    list.push_back(rectangular_lattice(box, area, params.spacing));
    // A stable sort keeps a lattice from touching vectors ahead of the box lattice when their
    // densities are equal, since the box lattice was appended last.
    std::stable_sort(
        list.begin(), list.end(),
        [](const LatticeCandidate& x, const LatticeCandidate& y) { return x.density > y.density; });
    // Ten touching lattices and the box lattice make eleven, so in that case the loosest of them
    // drops out.
    if (list.size() > 10) list.resize(10);
    return list;
}

// ---- blocks ----------------------------------------------------------------------------------

Result<Arrangement> array_arrangement(std::int32_t part, std::uint64_t rotation,
                                      const LatticeCandidate& lattice, std::uint32_t quantity,
                                      const Polygon& shape, double part_area,
                                      const ArrangementParams& params) {
    if (quantity < 2)
        return Result<Arrangement>::from_error(ErrorCode::InvalidGeometry,
                                               "Quantity must be >= 2 for array arrangement");
    // The instance limit counts as at least one, and the block may hold fewer copies than the
    // requested quantity. Callers have to read the count from the result.
    const std::uint64_t n = std::min<std::uint64_t>(
        quantity, static_cast<std::uint64_t>(std::max(1, params.max_instances)));
    Arrangement a;
    a.part = static_cast<std::uint32_t>(std::max(0, part));
    a.count = n;
    a.rotation = rotation;
    a.lattice = lattice;
    grid_shape(n, length(lattice.col_step), length(lattice.row_step), false, a.cols, a.rows);
    std::vector<Polygon> placed;
    // Rows fill from the first column, and both loops stop at n, so the last row may be short:
    // seven copies in a 3 x 3 grid put one copy in the third row.
    for (std::int32_t j = 0; j < a.rows && a.positions.size() < n; ++j) {
        for (std::int32_t k = 0; k < a.cols && a.positions.size() < n; ++k) {
            const Vec2 p = lattice_point(lattice, j, k);
            // The shape is only translated here, so it must arrive already turned by the given
            // rotation. The stored rotation just records that for whoever places the members
            // later.
            a.positions.push_back({p.x, p.y, rotation});
            placed.push_back(shape_at(shape, p.x, p.y));
        }
    }
    finish_block(a, placed, part_area, params);
    return Result<Arrangement>::from_value(std::move(a));
}

// Repeats a pair instead of a single part: each lattice cell holds the first shape at the lattice
// point and the second one at the given offset from it. Both shapes must arrive already rotated.
Result<Arrangement> pair_array_arrangement(std::int32_t part, Vec2 offset, std::uint64_t rotation_a,
                                           std::uint64_t rotation_b, std::uint64_t tag,
                                           const LatticeCandidate& lattice, std::uint32_t quantity,
                                           const Polygon& first, const Polygon& second,
                                           double part_area, const ArrangementParams& params) {
    if (quantity < 2)
        return Result<Arrangement>::from_error(ErrorCode::InvalidGeometry,
                                               "Quantity must be >= 2 for array arrangement");
    // The lower bound of two keeps one whole pair possible under any limit. A count of 7 then
    // becomes three pairs and one extra copy.
    const std::uint64_t n = std::min<std::uint64_t>(
        quantity, static_cast<std::uint64_t>(std::max(2, params.max_instances)));
    const std::uint64_t cells = n / 2;
    Arrangement a;
    a.part = static_cast<std::uint32_t>(std::max(0, part));
    a.count = n;
    a.is_pair = true;
    a.tag = tag;
    a.rotation = 0;
    a.lattice = lattice;
    a.has_extra = n % 2 == 1;
    // The grid is laid out for pairs, not for copies. Candidates with a degenerate extent are
    // skipped, and if none remains the pairs go into a single row.
    grid_shape(cells, length(lattice.col_step), length(lattice.row_step), true, a.cols, a.rows);
    std::vector<Polygon> placed;
    std::uint64_t done = 0;
    for (std::int32_t j = 0; j < a.rows && done < cells; ++j) {
        for (std::int32_t k = 0; k < a.cols && done < cells; ++k, ++done) {
            const Vec2 p = lattice_point(lattice, j, k);
            a.positions.push_back({p.x, p.y, rotation_a});
            placed.push_back(shape_at(first, p.x, p.y));
            a.positions.push_back({p.x + offset.x, p.y + offset.y, rotation_b});
            placed.push_back(shape_at(second, p.x + offset.x, p.y + offset.y));
        }
    }
    // The odd copy takes the cell after the last pair. With 3 pairs in 2 columns it goes to row 1,
    // column 1; with 4 pairs it opens row 2, one beyond the counted rows.
    if (a.has_extra && a.cols > 0) {
        const auto cols = static_cast<std::uint64_t>(a.cols);
        const Vec2 p = lattice_point(lattice, static_cast<std::int64_t>(cells / cols),
                                     static_cast<std::int64_t>(cells % cols));
        a.positions.push_back({p.x, p.y, rotation_a});
        placed.push_back(shape_at(first, p.x, p.y));
    }
    finish_block(a, placed, part_area, params);
    return Result<Arrangement>::from_value(std::move(a));
}

// The result is a length, not a ratio: the total stretch of edges that run alongside each other
// between neighbouring copies, which is what a common cut could share. Fewer than two copies or a
// degenerate part give zero.
double arrangement_efficiency(const Arrangement& a, const Polygon& part, double spacing) {
    if (a.positions.size() < 2 || part.outer.size() < 3) return 0.0;
    const bool staggered = a.lattice.kind == 1;
    std::vector<std::pair<int, int>> steps{{1, 0}, {0, 1}};  // (dk, dj)
    // In staggered rows a copy also has neighbours diagonally, so both diagonals to the next row
    // are measured too.
    if (staggered) {
        steps.push_back({1, 1});
        steps.push_back({-1, 1});
    }
    const auto& ring = part.outer;
    const std::size_t n = ring.size();
    double total = 0.0;
    for (const auto& [dk, dj] : steps) {
        Vec2 t{dj * a.lattice.row_step.x + dk * a.lattice.col_step.x,
               dj * a.lattice.row_step.y + dk * a.lattice.col_step.y};
        if (staggered && (dj % 2 != 0)) {
            t.x += a.lattice.stagger.x;
            t.y += a.lattice.stagger.y;
        }
        double shared = 0.0;
        for (std::size_t e = 0; e < n; ++e) {
            const Vec2 e0 = ring[e], e1 = ring[(e + 1) % n];
            const double le = length({e1.x - e0.x, e1.y - e0.y});
            if (le < 1e-6) continue;
            const Vec2 u{(e1.x - e0.x) / le, (e1.y - e0.y) / le};
            for (std::size_t f = 0; f < n; ++f) {
                const Vec2 f0{ring[f].x + t.x, ring[f].y + t.y};
                const Vec2 f1{ring[(f + 1) % n].x + t.x, ring[(f + 1) % n].y + t.y};
                const double lf = length({f1.x - f0.x, f1.y - f0.y});
                if (lf < 1e-6) continue;
                // The absolute cosine accepts edges running in opposite directions, which is how
                // the facing sides of two copies with the same winding lie. The limit of 0.996
                // allows about five degrees between them.
                const double cosv = ((f1.x - f0.x) * u.x + (f1.y - f0.y) * u.y) / lf;
                if (std::abs(cosv) < 0.996) continue;
                const double dist = std::abs(cross(u, {f0.x - e0.x, f0.y - e0.y}));
                if (dist > 1.5 * spacing) continue;
                // Both ends of the neighbour's edge are projected onto this edge, and the common
                // interval is counted. On an edge of length 10, a neighbour spanning 4 to 14 adds
                // 6.
                double s0 = (f0.x - e0.x) * u.x + (f0.y - e0.y) * u.y;
                double s1 = (f1.x - e0.x) * u.x + (f1.y - e0.y) * u.y;
                if (s0 > s1) std::swap(s0, s1);
                const double lo = std::max(0.0, s0), hi = std::min(le, s1);
                if (hi > lo) shared += hi - lo;
            }
        }
        // Neighbour pairs: cells (j, k) whose neighbour (j + dj, k + dk) is in the grid.
        const std::int64_t rows = a.rows, cols = a.cols;
        // One measured step stands for each pair of cells that far apart. In a grid of 2 rows and
        // 3 columns the step along the row occurs 2 * 2 = 4 times and the step to the next row 1 *
        // 3 = 3 times.
        const std::int64_t pr = std::max<std::int64_t>(0, rows - dj);
        const std::int64_t pc = std::max<std::int64_t>(0, cols - std::abs(dk));
        total += static_cast<double>(pr * pc) * shared;
    }
    return total;
}

// ---- strips ----------------------------------------------------------------------------------

std::vector<StripSuperPart> strip_super_parts(const std::vector<Polygon>& parts,
                                              const std::vector<std::uint32_t>& quantities,
                                              const std::vector<std::vector<Polygon>>& rotated,
                                              double L, double H, const StripParams& params,
                                              std::uint64_t* tried) {
    // Zeroed before the early exits, so a caller that passes a counter reads a defined value even
    // when no strip is tried.
    if (tried != nullptr) *tried = 0;
    std::vector<StripSuperPart> out;
    std::vector<std::uint32_t> eligible;
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < quantities.size() && i < parts.size(); ++i) {
        if (quantities[i] >= 2) {
            eligible.push_back(static_cast<std::uint32_t>(i));
            total += quantities[i];
        }
    }
    if (eligible.size() < 2 || total < params.min_total_quantity) return out;
    // Sorted by falling area, because the strips below use the first two or three entries: the
    // largest repeated parts get combined and smaller ones are left out.
    std::sort(eligible.begin(), eligible.end(), [&](std::uint32_t a, std::uint32_t b) {
        return std::abs(parts[a].area()) > std::abs(parts[b].area());
    });
    const std::size_t K = std::min<std::size_t>({params.max_kinds, eligible.size(), 3});
    const auto budget = static_cast<std::uint64_t>(std::max(0, params.max_combinations));
    std::uint64_t count = 0;
    // Falls back to the part as given when no rotated outlines exist for it. The result refers to
    // the caller's vectors, so nothing is copied.
    auto shape_of = [&](std::uint32_t part, std::uint64_t r) -> const Polygon& {
        if (part < rotated.size() && r < rotated[part].size()) return rotated[part][r];
        return parts[part];
    };
    for (std::size_t s = 2; s <= K && count < budget; ++s) {
        std::vector<std::uint64_t> choices(s), index(s, 0);
        for (std::size_t j = 0; j < s; ++j) {
            const std::uint32_t p = eligible[j];
            choices[j] = p < rotated.size() && !rotated[p].empty() ? rotated[p].size() : 1;
        }
        bool more = true;
        while (more && count < budget) {
            // Counted before any fit test, so rejected combinations use up the budget as well and
            // the running time stays bounded.
            ++count;
            StripSuperPart strip;
            std::vector<Polygon> placed;
            double len = 0.0, height = 0.0, area = 0.0;
            for (std::size_t j = 0; j < s; ++j) {
                const std::uint32_t p = eligible[j];
                const Polygon& shape = shape_of(p, index[j]);
                const BBox b = shape.bbox();
                // Moves the left edge of the shape's box to the current end of the strip and its
                // bottom edge to y = 0, whatever origin the outline was given in.
                const double x = len - b.min_x, y = -b.min_y;
                strip.members.push_back({p, index[j], x, y});
                placed.push_back(shape.translated({x, y}));
                len += b.width() + params.gap;
                height = std::max(height, b.height());
                area += std::abs(parts[p].area());
            }
            // Removes the gap added after the last member: widths 10 and 6 with gap 2 add up to
            // 20, and the strip is 18 long.
            len -= params.gap;
            // Next combination, last member first.
            more = false;
            // Counts like an odometer, with the last digit turning fastest: for 2 and 3 choices it
            // runs (0,0), (0,1), (0,2), (1,0) and so on. It must come before the rejections below,
            // since their continue would otherwise repeat the same combination forever.
            for (std::size_t j = s; j-- > 0;) {
                if (++index[j] < choices[j]) {
                    more = true;
                    break;
                }
                index[j] = 0;
            }
            if (len > L || height > H) continue;
            auto outline = members_outline(placed, params.gap);
            if (!outline) continue;
            strip.pitch = len + params.gap;
            strip.outline = std::move(*outline);
            strip.bounds = BBox(0.0, 0.0, len, height);
            strip.efficiency = len * height > 1e-12 ? area / (len * height) : 0.0;
            // The last copy needs no gap after it, so one gap is added to the available length as
            // well: L = 58, length 18 and gap 2 give 60 / 20 = 3 strips, which occupy 3 * 18 + 2 *
            // 2 = 58.
            strip.fit_count =
                len + params.gap > 0.0
                    ? static_cast<std::uint64_t>(std::floor((L + params.gap) / (len + params.gap)))
                    : 0;
            // A strip that fits just once along the length repeats nothing and is dropped.
            if (strip.fit_count >= 2) out.push_back(std::move(strip));
        }
    }
    if (tried != nullptr) *tried = count;
    std::sort(out.begin(), out.end(), [](const StripSuperPart& a, const StripSuperPart& b) {
        return a.efficiency > b.efficiency;
    });
    if (out.size() > 3) out.resize(3);
    return out;
}

}  // namespace tarsk::optimizers

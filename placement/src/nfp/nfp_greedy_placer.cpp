/*
 * Places parts one after another at the best-scoring position found through no-fit polygons. Both
 * entry points pack their arguments into PassInputs and call run_pass(), which walks the order,
 * tries the allowed rotations of each part and commits the winner to a Pass. That Pass holds the
 * collision layout and the list of placed shapes; the two must grow together, because the search
 * for the next part reads both. Parts with holes may then receive smaller parts through
 * fill_holes(), which marks them done so that the main loop skips them. Spacing is kept by growing
 * each side by half of it.
 */
#include "tarsk/placement/nfp_greedy_placer.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "tarsk/kernel.hpp"
#include "tarsk/nfp/ifp.hpp"
#include "tarsk/polybool.hpp"

namespace tarsk::placement {

namespace {

// An index past the end means no rotation.
double angle_at(const std::vector<double>& angles, std::uint64_t r) {
    return r < angles.size() ? angles[r] : 0.0;
}

// True for multiples of a quarter turn within about a nanoradian. Adding 1e-9 first lifts an angle
// that rounding left just below a multiple over it: pi/2 - 5e-10 leaves a remainder of 5e-10
// instead of almost pi/2.
bool axis_aligned(double phi) {
    const double r = std::fmod(std::fmod(std::fabs(phi), kTwoPi) + 1e-9, kTwoPi / 4);
    return r < 2e-9 || std::fabs(r - kTwoPi / 4) < 2e-9;
}

Polygon rotated_shape(const std::vector<Polygon>& parts,
                      const std::vector<std::vector<Polygon>>& rotated, std::uint32_t p,
                      std::uint64_t r, double phi) {
    // The precomputed table wins; a missing or empty entry is computed on demand about the part's
    // centroid, the same pivot that to_placement() assumes. p must be a valid part index.
    if (p < rotated.size() && r < rotated[p].size() && !rotated[p][r].outer.empty()) {
        return rotated[p][r];
    }
    if (std::fabs(phi) > 1e-9) return parts[p].rotated_about(parts[p].centroid(), phi);
    return parts[p];
}

// The working state of one pass: the collision engine with every hazard grown by half the
// spacing, and the placed-shape list the no-fit polygons are computed from.
struct Pass {
    const Polygon* sheet = nullptr;
    double e = 0.0;
    Layout layout;
    std::vector<NFPPlacedShape> placed;
    GreedyPlacementResult result;
    bool layout_empty = true;
    BBox layout_box;  // placed instances and obstacles

    void init(const Polygon& sheet_outline, double half_spacing,
              const std::vector<Polygon>* obstacles) {
        sheet = &sheet_outline;
        // Negative and NaN spacing both fail the comparison and become 0.
        e = half_spacing > 0.0 ? half_spacing : 0.0;
        const BBox sb = sheet_outline.bbox();
        // Must come before the hazards are added, since it replaces the whole layout.
        layout = Layout(sb);
        // The outside of a shaped sheet and its holes are keep-out regions.
        const Polygon box({{sb.min_x, sb.min_y},
                           {sb.max_x, sb.min_y},
                           {sb.max_x, sb.max_y},
                           {sb.min_x, sb.max_y}});
        // A sheet that fills its bounding box has no outside to keep clear.
        if (std::fabs(box.area() - std::fabs(sheet_outline.area())) > 1e-6) {
            if (Result<std::vector<Polygon>> out = polybool::difference(box, sheet_outline)) {
                for (Polygon& p : out.value()) layout.add(std::move(p), HazardKind::KeepOut);
            }
        }
        if (obstacles != nullptr) {
            for (const Polygon& o : *obstacles) {
                if (o.outer.size() < 3) continue;
                NFPPlacedShape rec;
                rec.polygon = o;
                rec.box = o.bbox();
                rec.grown = grow_outline(o, e);
                rec.convex = o.is_convex();
                Polygon hazard = o;
                if (e > 0.0) {
                    // The collision engine gets a rounded offset when that yields exactly one
                    // polygon, and the simpler grown outline otherwise. The placed record keeps
                    // the grown outline in either case.
                    Result<std::vector<Polygon>> g =
                        polybool::offset(o, e, polybool::JoinType::Round, 2.0);
                    if (g && g.value().size() == 1)
                        hazard = g.value().front();
                    else
                        hazard = rec.grown;
                }
                layout.add(std::move(hazard), HazardKind::Obstacle);
                // The first box is taken as it is, because layout_box has no meaning while
                // layout_empty is true.
                layout_box = layout_empty ? rec.box : layout_box.merged(rec.box);
                layout_empty = false;
                placed.push_back(std::move(rec));
            }
        }
        // Obstacles count towards the reported box from the start.
        result.bbox = layout_box;
    }

    // The context points into this Pass and copies nothing, so it must not outlive it or be used
    // after the Pass has moved.
    NFPSearchContext context(nfp::NFPCache* cache, NFPScoreRule rule, std::size_t verified) const {
        NFPSearchContext ctx;
        ctx.sheet = sheet;
        ctx.layout = &layout;
        ctx.cache = cache;
        ctx.placed = &placed;
        ctx.half_spacing = e;
        ctx.rule = rule;
        ctx.max_verified = verified;
        return ctx;
    }

    // `hazard` is what the collision engine keeps (the full outline with holes when hole
    // filling may use them), grown by e.
    void commit(const Polygon& shape, const Polygon& grown, const Polygon& hazard, std::uint32_t p,
                std::uint64_t r, double phi, Vec2 t, std::uint32_t copy, const Polygon& part,
                bool grow_box) {
        // Enters one part into the layout, the placed list and the result. shape, grown and hazard
        // are all given before the shift by t, so they must share one coordinate frame.
        NFPPlacedShape rec;
        rec.polygon = shape.translated(t);
        rec.box = rec.polygon.bbox();
        rec.grown = grown.translated(t);
        rec.part = static_cast<std::int32_t>(p);
        rec.rotation_index = r;
        rec.convex = shape.is_convex();
        rec.angle = phi;
        rec.x = t.x;
        rec.y = t.y;
        // Read before the push below, so the hazard carries the index of its own placement.
        layout.add(hazard.translated(t), HazardKind::Placed, result.placements.size());
        result.placements.push_back(to_placement(p, copy, phi, t, part));
        result.placed_area += std::fabs(part.area());
        result.placed_count += 1;
        // Parts put into holes pass false: they leave the box that guides later searches alone,
        // yet still count in result.bbox.
        if (grow_box) {
            layout_box = layout_empty ? rec.box : layout_box.merged(rec.box);
            layout_empty = false;
        }
        result.bbox = result.bbox.is_empty() ? rec.box : result.bbox.merged(rec.box);
        placed.push_back(std::move(rec));
    }
};

// The full outline with holes grown by e: the outer ring grows, the holes shrink.
Polygon grown_full(const Polygon& full, double e) {
    if (!(e > 0.0)) return full;
    Result<std::vector<Polygon>> g = polybool::offset(full, e, polybool::JoinType::Round, 2.0);
    // If the offset fails, the outline is used without growth.
    if (!g || g.value().empty()) return full;
    // An offset can return several pieces; the one with the largest area is kept.
    std::size_t best = 0;
    for (std::size_t i = 1; i < g.value().size(); ++i) {
        if (std::fabs(g.value()[i].area()) > std::fabs(g.value()[best].area())) best = i;
    }
    return g.value()[best];
}

// The rotations a part copy may take in a hole, by the same rules as in the pass: its chosen
// rotation when the pass keeps every copy at its chosen one, else its part's own indices (a
// part with grain, or one that may not turn) when it has any, else every angle of the list.
struct HoleRotations {
    bool all_rotations = true;
    const std::vector<std::uint64_t>* rotation_choice = nullptr;
    const std::vector<std::vector<std::uint64_t>>* part_rotations = nullptr;

    std::vector<std::uint64_t> of(std::uint32_t instance, std::uint32_t part,
                                  std::size_t angle_count) const {
        std::vector<std::uint64_t> rows;
        // An instance without a chosen rotation gets an empty list and is not tried in the hole.
        if (!all_rotations) {
            if (rotation_choice != nullptr && instance < rotation_choice->size()) {
                rows.push_back((*rotation_choice)[instance]);
            }
            return rows;
        }
        if (part_rotations != nullptr && part < part_rotations->size()) {
            for (std::uint64_t r : (*part_rotations)[part]) {
                if (r < angle_count) rows.push_back(r);
            }
        }
        // Also reached when the part's own indices were all past the end of the angle list. The
        // minimum of 1 yields index 0 for an empty list, which angle_at() reads as no rotation.
        if (rows.empty()) {
            for (std::uint64_t r = 0; r < std::max<std::size_t>(angle_count, 1); ++r) {
                rows.push_back(r);
            }
        }
        return rows;
    }
};

// Puts at most one unplaced smaller part into each large hole of the part just placed. The
// candidate is tested against every hazard, the host's full outline (holes open) included, and
// must lie in the hole shrunk by the half spacing.
void fill_holes(Pass& pass, const std::vector<Polygon>& parts,
                const std::vector<InstanceRef>& instances,
                const std::vector<std::vector<Polygon>>& rotated, const std::vector<double>& angles,
                const HoleRotations& turns, const Polygon& full, const Polygon& host_shape,
                Vec2 host_t, std::vector<bool>& done, const NFPGreedyOptions& options) {
    // Holes come from the host as already turned and aligned, so adding host_t gives their final
    // place on the sheet.
    for (const auto& hole_ring : host_shape.holes) {
        const double h = std::fabs(ring_signed_area(hole_ring));
        if (h < options.min_hole_area) continue;
        std::vector<Vec2> ring;
        for (const Vec2& v : hole_ring) ring.push_back(v + host_t);
        // The hole is to serve as an outer boundary, so its ring is reversed and then forced to
        // counter-clockwise.
        std::reverse(ring.begin(), ring.end());
        Result<Polygon> hole = Polygon::create(std::move(ring));
        if (!hole) continue;
        Polygon container = hole.value();
        container.ensure_ccw();
        std::vector<std::uint32_t> cand;
        for (std::uint32_t j = 0; j < instances.size(); ++j) {
            if (done[j]) continue;
            const std::uint32_t q = instances[j].part;
            if (q >= parts.size()) continue;
            // With a hole of area 100 and a fill ratio of 0.8, parts up to area 80 qualify. This
            // is only a first filter; the shape is tested below.
            if (std::fabs(parts[q].area()) <= h * options.fill_ratio) cand.push_back(j);
        }
        // Smallest first, so the hole goes to the smallest part that fits, not the largest. Equal
        // areas keep their instance order.
        std::stable_sort(cand.begin(), cand.end(), [&](std::uint32_t a, std::uint32_t b) {
            return std::fabs(parts[instances[a].part].area()) <
                   std::fabs(parts[instances[b].part].area());
        });
        bool filled = false;
        for (std::uint32_t j : cand) {
            const std::uint32_t q = instances[j].part;
            for (const std::uint64_t s : turns.of(j, q, angles.size())) {
                if (filled) break;
                const double phi = angle_at(angles, s);
                const Polygon S = rotated_shape(parts, rotated, q, s, phi);
                const Polygon G = grow_outline(S, pass.e);
                // Fitting the grown candidate into the real hole leaves half the spacing to the
                // edge. The other half comes from the collision test below, where the host's holes
                // have shrunk by the same amount: spacing 4 gives 2 + 2.
                Result<nfp::IFPResult> ifp = nfp::compute_ifp(container, G);
                if (!ifp) continue;
                // Every piece of the region (a concave hole can leave several): points to try
                // are each piece's centroid, its corners, then a coarse grid over it.
                const std::vector<Polygon> region = ifp.value().pieces();
                if (region.empty()) continue;
                std::vector<Vec2> tries;
                for (const Polygon& piece : region) {
                    tries.push_back(piece.centroid());
                    for (const Vec2& v : piece.outer) tries.push_back(v);
                    const BBox rb = piece.bbox();
                    // Nine by nine points over the piece's box, edges included.
                    for (int a = 0; a <= 8; ++a) {
                        for (int b = 0; b <= 8; ++b) {
                            tries.push_back({rb.min_x + rb.width() * a / 8.0,
                                             rb.min_y + rb.height() * b / 8.0});
                        }
                    }
                }
                // The grid spans a bounding box and a centroid may lie outside a concave piece, so
                // points are checked against the region. Boundary points count as inside, which
                // keeps the corners usable.
                auto in_region = [&region](Vec2 t) {
                    for (const Polygon& piece : region) {
                        if (piece.locate(t) != PointLocation::Outside) return true;
                    }
                    return false;
                };
                for (const Vec2& t : tries) {
                    if (!in_region(t)) continue;
                    if (pass.layout.collides(G.translated(t))) continue;
                    if (!inside_sheet(S.translated(t), *pass.sheet)) continue;
                    // The candidate's own grown outline is its hazard. Committing at once makes
                    // the next hole's test see it.
                    pass.commit(S, G, G, q, s, phi, t, instances[j].instance, parts[q], false);
                    // Must be set here, or the main loop would place the same instance again.
                    done[j] = true;
                    filled = true;
                    break;
                }
            }
            if (filled) break;
        }
    }
    (void)full;
}

// Borrowed arguments of one run; the pointed-to objects must outlive it. obstacles, full_outlines,
// cache and part_rotations may be null, the other pointers may not. Both callers fill the struct
// by position, so a field added or moved here must be matched in both brace lists.
struct PassInputs {
    const std::vector<Polygon>* parts;
    const std::vector<InstanceRef>* instances;
    const std::vector<std::vector<Polygon>>* rotated;
    const std::vector<double>* angles;
    const Polygon* sheet;
    const std::vector<Polygon>* obstacles;
    const std::vector<Polygon>* full_outlines;
    nfp::NFPCache* cache;
    double spacing;
    NFPScoreRule rule;
    std::size_t max_verified;
    bool all_rotations;
    bool deadline_set;
    std::chrono::steady_clock::time_point deadline;
    const std::vector<std::vector<std::uint64_t>>* part_rotations = nullptr;
};

// Goes through the order once, without backtracking: a part that finds no position is left out and
// the next one is tried. Instances that are repeated, out of range or already used in a hole are
// skipped.
GreedyPlacementResult run_pass(const PassInputs& in, const std::vector<std::uint32_t>& order,
                               const std::vector<std::uint64_t>& rotation_choice,
                               const NFPGreedyOptions& options, const std::function<bool()>& stop) {
    const std::vector<Polygon>& parts = *in.parts;
    const std::vector<InstanceRef>& instances = *in.instances;
    // An empty angle list is the single angle 0.
    static const std::vector<double> kZero{0.0};
    const std::vector<double>& angles = in.angles->empty() ? kZero : *in.angles;
    Pass pass;
    pass.init(*in.sheet, in.spacing * 0.5, in.obstacles);
    const double A = std::fabs(in.sheet->area());
    // The placed area counts each part's outer ring; the holes of parts placed with their full
    // outlines are still free and are given back to the area check below.
    double open_holes = 0.0;
    std::vector<bool> done(instances.size(), false);
    std::unordered_set<std::uint64_t> failed;
    // Kept as a std::function because the search context takes its address; it must live as long
    // as the loop below.
    const std::function<bool()> stopped = [&] {
        if (stop && stop()) return true;
        return in.deadline_set && std::chrono::steady_clock::now() >= in.deadline;
    };

    std::vector<std::uint64_t> all_rotations;
    for (std::uint64_t r = 0; r < angles.size(); ++r) {
        // Axis-aligned angles come first. Only a strictly better score replaces the best one, so
        // they win ties against other angles.
        if (axis_aligned(angles[r])) all_rotations.push_back(r);
    }
    for (std::uint64_t r = 0; r < angles.size(); ++r) {
        if (!axis_aligned(angles[r])) all_rotations.push_back(r);
    }

    for (std::size_t k = 0; k < order.size(); ++k) {
        if (stopped()) break;
        const std::uint32_t i = order[k];
        if (i >= instances.size() || done[i]) continue;
        // With fixed rotations, an instance that has no entry cannot be placed.
        if (!in.all_rotations && i >= rotation_choice.size()) continue;
        const std::uint32_t p = instances[i].part;
        if (p >= parts.size() || parts[p].outer.size() < 3) continue;
        const double a = std::fabs(parts[p].area());
        // A cheap area bound before any geometry. On a sheet of 100, a placed part of 60 with a
        // hole of 20 leaves 100 - 60 + 20 = 60, so a part of 50 is still tried; without the hole
        // term it would be dropped at 40.
        if (a > A - pass.result.placed_area + open_holes + 1e-6) continue;
        std::vector<std::uint64_t> single;
        if (!in.all_rotations) {
            single.push_back(rotation_choice[i]);
        } else if (in.part_rotations != nullptr && p < in.part_rotations->size() &&
                   !(*in.part_rotations)[p].empty()) {
            // The part's own indices, axis-aligned ones first.
            for (int pass_no = 0; pass_no < 2; ++pass_no) {
                for (std::uint64_t r : (*in.part_rotations)[p]) {
                    if (r < angles.size() && axis_aligned(angles[r]) == (pass_no == 0)) {
                        single.push_back(r);
                    }
                }
            }
        }
        // An empty list with all rotations allowed means the part has no usable indices of its
        // own, so the full list applies.
        const std::vector<std::uint64_t>& rots =
            in.all_rotations && single.empty() ? all_rotations : single;

        NFPPositionResult best;
        std::uint64_t best_r = 0;
        Polygon best_shape, best_grown;
        NFPSearchContext ctx = pass.context(in.cache, in.rule, in.max_verified);
        ctx.stop = &stopped;
        for (std::size_t ri = 0; ri < rots.size(); ++ri) {
            // The first rotation needs no check, as the loop head has just made it. Breaking here
            // still commits the best position found so far.
            if (ri > 0 && stopped()) break;
            const std::uint64_t r = rots[ri];
            // Part in the upper 32 bits, rotation in the lower: p = 3 and r = 2 give 3 * 2^32 + 2.
            const std::uint64_t key = (static_cast<std::uint64_t>(p) << 32) | (r & 0xffffffffULL);
            if (failed.count(key) != 0) continue;
            const double phi = angle_at(angles, r);
            Polygon S = rotated_shape(parts, *in.rotated, p, r, phi);
            Polygon G = grow_outline(S, pass.e);
            NFPPositionResult found =
                nfp_find_position(S, G, pass.layout_box, pass.layout_empty, ctx, options);
            if (!found.found) {
                // Hazards are only ever added during a pass, so a part that found no room at this
                // rotation is not searched again for its later copies.
                failed.insert(key);
                continue;
            }
            if (found.score < best.score) {
                best = found;
                best_r = r;
                best_shape = std::move(S);
                best_grown = std::move(G);
            }
        }
        if (!best.found) continue;
        const double phi = angle_at(angles, best_r);
        const bool with_holes = in.full_outlines != nullptr && p < in.full_outlines->size() &&
                                !(*in.full_outlines)[p].holes.empty();
        Polygon full_rotated;
        // Without holes the hazard is the grown outline itself; with holes it is replaced by the
        // full outline, which leaves the holes open to other parts.
        Polygon hazard = best_grown;
        if (with_holes) {
            const Polygon& full = (*in.full_outlines)[p];
            // Turned about the centroid of the part table's shape, not its own, to match how
            // best_shape was made.
            full_rotated =
                std::fabs(phi) > 1e-9 ? full.rotated_about(parts[p].centroid(), phi) : full;
            // The rotated part and its full outline share the centroid rotation; align them by
            // their boxes in case the part table was normalised differently.
            const BBox fb = full_rotated.bbox(), sb = best_shape.bbox();
            full_rotated.translate({sb.min_x - fb.min_x, sb.min_y - fb.min_y});
            hazard = grown_full(full_rotated, pass.e);
            // A turn does not change areas, so the unrotated rings serve here.
            for (const auto& hole : full.holes) open_holes += std::fabs(ring_signed_area(hole));
        }
        // Has to come before fill_holes(), which tests its candidates against the host in the
        // layout.
        pass.commit(best_shape, best_grown, hazard, p, best_r, phi, best.offset,
                    instances[i].instance, parts[p], true);
        done[i] = true;
        if (options.fill_holes && with_holes) {
            const HoleRotations turns{in.all_rotations, &rotation_choice, in.part_rotations};
            fill_holes(pass, parts, instances, *in.rotated, angles, turns, (*in.full_outlines)[p],
                       full_rotated, best.offset, done, options);
        }
    }
    GreedyPlacementResult out = std::move(pass.result);
    // With obstacles the box keeps covering them even when no part was placed.
    if (out.placements.empty() && pass.layout_empty) out.bbox = BBox{};
    return out;
}

// Warm-up: inner-fit regions of every distinct shape and rotation, and the no-fit polygons
// among the first 20 distinct shapes.
void warm_up(const PassInputs& in, const std::vector<double>& angles,
             const std::function<bool()>& stop) {
    const std::vector<Polygon>& parts = *in.parts;
    std::vector<std::uint32_t> distinct;
    std::unordered_set<std::uint64_t> seen;
    for (std::uint32_t p = 0; p < parts.size(); ++p) {
        // insert() reports whether the hash is new, so of several parts with an equal hash only
        // the first is kept.
        if (parts[p].outer.size() >= 3 && seen.insert(parts[p].shape_hash()).second) {
            distinct.push_back(p);
        }
    }
    nfp::NFPCache& cache = in.cache != nullptr ? *in.cache : nfp::NFPCache::global();
    const double e = in.spacing * 0.5;
    std::vector<std::vector<Polygon>> grown(distinct.size());
    for (std::size_t d = 0; d < distinct.size(); ++d) {
        for (std::uint64_t j = 0; j < angles.size(); ++j) {
            const Polygon S = rotated_shape(parts, *in.rotated, distinct[d], j, angles[j]);
            (void)nfp::cached_ifp(cache, *in.sheet, S);
            // One entry per angle for each distinct shape; the pair loops below rely on grown
            // outlines because spacing is part of the no-fit polygon.
            grown[d].push_back(grow_outline(S, e));
        }
    }
    // The limit matters because the work grows with the square of shapes times angles: 20 shapes
    // at 4 angles are 80 outlines and 80 * 80 = 6400 ordered pairs.
    const std::size_t n = std::min<std::size_t>(20, distinct.size());
    for (std::size_t a = 0; a < n; ++a) {
        // Checked once per fixed shape, so a stop request waits for that shape's pairs to finish.
        if (stop && stop()) return;
        for (std::size_t b = 0; b < n; ++b) {
            for (const Polygon& f : grown[a]) {
                // The results are dropped on purpose; the calls serve to fill the cache. Both
                // orders of a pair are computed, since fixed and moving shape are not
                // interchangeable.
                for (const Polygon& m : grown[b]) (void)nfp::cached_nfp(cache, f, m);
            }
        }
    }
}

}  // namespace

// Converts a turn about the part's centroid followed by a shift t into a turn about the coordinate
// origin followed by a position. A point q goes to R(q - c) + c + t, which equals Rq + (t + c -
// Rc). For c = (2, 1) and a quarter turn, Rc = (-1, 2), so the position is t + (3, -1).
records::Placement to_placement(std::uint32_t p, std::uint32_t copy, double phi, Vec2 t,
                                const Polygon& part) {
    const Vec2 c = part.centroid();
    const double cs = std::cos(phi), sn = std::sin(phi);
    records::Placement pl;
    pl.part_id = p;
    pl.instance = copy;
    pl.rotation = phi;
    pl.position = {t.x + c.x - (c.x * cs - c.y * sn), t.y + c.y - (c.x * sn + c.y * cs)};
    return pl;
}

GreedyPlacementResult nfp_greedy_place(
    const std::vector<Polygon>& parts, const std::vector<InstanceRef>& instances,
    const std::vector<std::vector<Polygon>>& rotated_shapes,
    const std::vector<std::uint32_t>& order, const std::vector<std::uint64_t>& rotation_choice,
    const std::vector<double>& angles, const Polygon& sheet, const std::vector<Polygon>* obstacles,
    const NFPGreedyOptions& options, std::function<bool()> stop,
    const std::vector<Polygon>* full_outlines,
    const std::vector<std::vector<std::uint64_t>>* part_rotations) {
    // The values follow the field order of PassInputs. This entry point passes no cache and no
    // deadline, so only the stop callback can end the run early.
    PassInputs in{&parts,
                  &instances,
                  &rotated_shapes,
                  &angles,
                  &sheet,
                  obstacles,
                  full_outlines,
                  nullptr,
                  options.spacing,
                  NFPScoreRule::Greedy,
                  0,
                  options.try_all_rotations,
                  false,
                  {},
                  part_rotations};
    // A sheet without an area gives an empty result before any pointer in the struct is used.
    if (sheet.outer.size() < 3) return {};
    if (options.precompute_nfps && !parts.empty()) {
        // The same stand-alone angle 0 that run_pass() uses for an empty list, so the warm-up
        // covers the shapes the pass will ask for.
        static const std::vector<double> kZero{0.0};
        warm_up(in, angles.empty() ? kZero : angles, stop);
    }
    return run_pass(in, order, rotation_choice, options, stop);
}

namespace {

// The decoder's placement rule follows what the fitness ranks: the box's density (mode 1), the
// layout's width (mode 2), or, for the placed share and the placed count, the used length along
// the sheet first, which a bottom-left fill keeps short.
NFPScoreRule decoder_rule(std::uint32_t fitness_mode) {
    switch (fitness_mode) {
        case 1:
            return NFPScoreRule::DecoderArea;
        case 2:
            return NFPScoreRule::DecoderWidth;
        default:
            return NFPScoreRule::DecoderLength;
    }
}

}  // namespace

// Runs the same pass for a given order with one fixed rotation per instance. An instance whose
// index lies past the end of rotations is left unplaced. Missing parts, instances or sheet give an
// empty result.
GreedyPlacementResult nfp_decode_order(const NFPDecodeInputs& d,
                                       const std::vector<std::uint32_t>& order,
                                       const std::vector<std::uint64_t>& rotations) {
    if (d.parts == nullptr || d.instances == nullptr || d.sheet == nullptr ||
        d.sheet->outer.size() < 3) {
        return {};
    }
    // Static, so that the pointers stored in the struct stay valid. An empty table makes
    // rotated_shape() turn parts on demand, and an empty angle list stands for angle 0.
    static const std::vector<std::vector<Polygon>> kNoTable;
    static const std::vector<double> kNoAngles;
    PassInputs in{d.parts,
                  d.instances,
                  d.rotated_shapes != nullptr ? d.rotated_shapes : &kNoTable,
                  d.angles != nullptr ? d.angles : &kNoAngles,
                  d.sheet,
                  d.obstacles,
                  nullptr,
                  d.cache,
                  d.spacing,
                  decoder_rule(d.fitness_mode),
                  16,
                  false,
                  d.deadline != std::chrono::steady_clock::time_point::max(),
                  d.deadline,
                  nullptr};
    // No full outlines are passed above, so hole filling does not take place here whatever the
    // options say.
    NFPGreedyOptions options;
    options.spacing = d.spacing;
    options.try_all_rotations = false;
    options.use_free_region = true;
    return run_pass(in, order, rotations, options, d.stop);
}

}  // namespace tarsk::placement

// Pair and array search, the choice of super parts and their expansion into member placements.
#include "tarsk/optimizers/ots/ots_super_parts.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tarsk/kernel.hpp"
#include "tarsk/nfp/nfp.hpp"
#include "tarsk/optimizers/hinted_order.hpp"
#include "tarsk/polybool.hpp"

namespace tarsk::optimizers {

namespace {

// Translates the run configuration into the settings of the arrangement search. The unsigned
// instance and vector limits are capped at 1 << 20 before the cast, so a huge configured value
// cannot become a negative std::int32_t. max_union_instances never drops below 2, the smallest
// number of members that forms a block.
ArrangementParams arrangement_params(const OTSConfig& c) {
    ArrangementParams p;
    p.array_arrangements = c.array.enabled;
    p.min_quantity = c.array.min_quantity;
    p.max_instances =
        static_cast<std::int32_t>(std::min<std::uint32_t>(c.array.max_instances, 1u << 20));
    p.use_nfp_lattice = c.array.lattice_from_nfp;
    p.staggered_variants = c.array.staggered;
    p.max_vectors_per_direction =
        static_cast<std::int32_t>(std::min<std::uint32_t>(c.array.max_vectors, 1u << 20));
    p.spacing = c.spacing;
    p.common_edge = c.array.score_arrangements;
    p.common_edge_weight = c.array.score_weight;
    p.max_union_instances = std::max<std::uint32_t>(2, c.max_array_members);
    return p;
}

// A block fits the sheet box and stays a small unit of it: a block that takes a large share
// of the sheet leaves awkward room around it and, dropped, loses all of its members at once.
constexpr double kMaxBlockShare = 0.1;

// The sides get 0.1 of slack against rounding, while the share test works on box areas. On a 1000
// by 500 sheet the limit is 50000, so a 250 by 200 box passes and a 300 by 200 box (60000) does
// not. The box is compared as it stands; a quarter turn is not tried.
bool fits(const BBox& x, const BBox& sheet) {
    return !x.is_empty() && x.width() <= sheet.width() + 0.1 &&
           x.height() <= sheet.height() + 0.1 &&
           x.width() * x.height() <= kMaxBlockShare * sheet.width() * sheet.height();
}

// The negated test also catches NaN, so only a truly positive distance reaches the offset call.
Polygon grown_by(const Polygon& p, double d) {
    if (!(d > 0.0)) return p;
    auto g = polybool::offset(p, d, polybool::JoinType::Round, 2.0);
    if (g.is_ok() && g.value().size() == 1) return g.value().front();
    return p;
}

}  // namespace

// Candidate offsets for b come from the boundary of the no-fit polygon of a and b, where the two
// shapes touch without overlapping. Only b is grown, by the full spacing, so touching the grown
// shape leaves that gap between the real ones. A ring of 8 vertices appends 16 candidates: the
// vertices and the edge midpoints. If the no-fit polygon fails, nothing is appended.
void collect_pair_candidates(const Polygon& a, const Polygon& b, std::uint64_t ra, std::uint64_t rb,
                             double spacing, std::vector<PairCandidate>& out) {
    auto n = nfp::compute_nfp(a, grown_by(b, spacing));
    if (!n.is_ok()) return;
    const BBox bA = a.bbox(), bB = b.bbox();
    // Area of the joint box of a and of b moved by t, measured on the ungrown b. Two 10 by 10
    // squares with t = (10, 0) give 20 * 10 = 200.
    auto area = [&](Vec2 t) {
        return (std::max(bA.max_y, t.y + bB.max_y) - std::min(bA.min_y, t.y + bB.min_y)) *
               (std::max(bA.max_x, t.x + bB.max_x) - std::min(bA.min_x, t.x + bB.min_x));
    };
    const auto& ring = n.value().nfp.outer;
    for (std::size_t k = 0; k < ring.size(); ++k) {
        const Vec2 v = ring[k];
        const Vec2 w = ring[(k + 1) % ring.size()];
        out.push_back({ra, rb, v, area(v)});
        const Vec2 m{(v.x + w.x) * 0.5, (v.y + w.y) * 0.5};
        out.push_back({ra, rb, m, area(m)});
    }
}

// Returns one list per part, ordered by growing joint box area, so front() is the tightest pair;
// the array search and the block builder both rely on that. Skipped parts keep an empty list, as
// do parts not reached when stop() ends the loop, and the indices stay aligned with shapes.
std::vector<std::vector<PairArrangement>> find_pair_arrangements(
    const RotatedShapeTable& shapes, const std::vector<std::uint32_t>& quantities,
    const OTSConfig& config, const std::vector<bool>& eligible, const std::vector<double>& angles,
    const std::function<bool()>& stop) {
    std::vector<std::vector<PairArrangement>> out(shapes.size());
    for (std::size_t p = 0; p < shapes.size(); ++p) {
        if (stop && stop()) break;
        if (p >= quantities.size() || quantities[p] <= 1 || shapes[p].empty()) continue;
        if (p < eligible.size() && !eligible[p]) continue;
        const std::size_t R = shapes[p].size();
        std::vector<PairCandidate> cand;
        cand.reserve(R * R * 30);
        bool hinted = false;
        // A hint names angles rather than indices, so each is mapped to the nearest working angle.
        // This needs a non-empty angle list.
        if (config.order_hint != nullptr && p < config.order_hint->pairings.size() &&
            !config.order_hint->pairings[p].empty() && !angles.empty()) {
            hinted = true;
            for (const auto& h : config.order_hint->pairings[p]) {
                const std::size_t ra =
                    tarsk::optimizers::nearest_angle_index(h.fixed_angle, angles);
                const std::size_t rb =
                    tarsk::optimizers::nearest_angle_index(h.moving_angle, angles);
                if (ra >= R || rb >= R) continue;
                collect_pair_candidates(shapes[p][ra], shapes[p][rb], ra, rb, config.spacing, cand);
                // The first shape stays at the origin and the second one moves, so swapping the
                // rotations gives different offsets. With equal rotations the swap would only
                // repeat the same candidates.
                if (ra != rb)
                    collect_pair_candidates(shapes[p][rb], shapes[p][ra], rb, ra, config.spacing,
                                            cand);
            }
        }
        // The full search over R * R rotation pairs runs without a hint, or when the hint produced
        // too few candidates to choose from: with max_pair_arrangements at 4, fewer than 12.
        // Hinted candidates stay in the list, and repeats are dropped by the distance test below.
        if (!hinted || cand.size() < 3 * static_cast<std::size_t>(config.max_pair_arrangements))
            for (std::size_t ra = 0; ra < R; ++ra)
                for (std::size_t rb = 0; rb < R; ++rb)
                    collect_pair_candidates(shapes[p][ra], shapes[p][rb], ra, rb, config.spacing,
                                            cand);
        if (cand.empty()) continue;
        std::sort(cand.begin(), cand.end(), [](const PairCandidate& x, const PairCandidate& y) {
            return x.bbox_area < y.bbox_area;
        });
        const double best = cand.front().bbox_area;
        auto& kept = out[p];
        for (const PairCandidate& c : cand) {
            // The list is sorted, so the first candidate over the tolerance ends the loop. With a
            // best area of 200 and a tolerance of 1.1, nothing above 220 is kept.
            if (c.bbox_area > best * config.pair_area_tolerance) break;
            if (kept.size() >= config.max_pair_arrangements) break;
            bool near = false;
            for (const PairArrangement& k : kept) {
                const double dx = k.offset.x - c.offset.x, dy = k.offset.y - c.offset.y;
                // Offsets less than one unit apart count as the same arrangement, whatever their
                // rotations. The one kept earlier has the smaller or equal box area.
                if (dx * dx + dy * dy < 1.0) near = true;
            }
            if (near) continue;
            auto outline = members_outline(
                {shapes[p][c.rotation_a], shapes[p][c.rotation_b].translated(c.offset)},
                config.spacing);
            // A candidate without a joint outline is passed over and does not use up one of the
            // max_pair_arrangements places.
            if (!outline) continue;
            PairArrangement pa;
            pa.part = static_cast<std::uint32_t>(p);
            pa.rotation_a = c.rotation_a;
            pa.rotation_b = c.rotation_b;
            pa.offset = c.offset;
            pa.bbox_area = c.bbox_area;
            // The box must be read before the next statement moves the outline away.
            pa.bbox = outline->bbox();
            pa.outline = std::move(*outline);
            kept.push_back(std::move(pa));
        }
        if (config.verbose && !kept.empty())
            std::fprintf(stderr, "[OTS] Part %zu: %zu pair arrangements (best bbox=%.1f)\n", p,
                         kept.size(), kept.front().bbox_area);
    }
    return out;
}

// Returns up to three arrangements per part, best first, in lists aligned with parts. Lattices of
// the part's tightest pair are tried first, and lattices of the single part only when those yield
// nothing. A part beyond the end of quantities counts as one copy.
std::vector<std::vector<Arrangement>> find_array_arrangements(
    const std::vector<Polygon>& parts, const std::vector<std::uint32_t>& quantities,
    const RotatedShapeTable& shapes, const std::vector<std::vector<PairArrangement>>& pairs,
    const OTSConfig& config, const std::vector<bool>& eligible) {
    std::vector<std::vector<Arrangement>> out(parts.size());
    if (!config.array.enabled) return out;
    const ArrangementParams settings = arrangement_params(config);
    for (std::size_t b = 0; b < parts.size(); ++b) {
        const std::uint32_t q = b < quantities.size() ? quantities[b] : 1;
        if (q < config.array.min_quantity || b >= shapes.size() || shapes[b].empty()) continue;
        if (b < eligible.size() && !eligible[b]) continue;
        const double g = std::abs(parts[b].area());
        // A block larger than a super part may hold would have no use: build it at that size.
        const std::uint32_t qb = std::min(q, std::max<std::uint32_t>(2, config.max_array_members));
        const auto part = static_cast<std::int32_t>(b);
        std::vector<Arrangement> found;
        // Failed results and arrangements without an outline are dropped here, because a block
        // needs an outline to be placed as a part of its own.
        auto keep = [&](Result<Arrangement> r) {
            if (!r.is_ok() || !r.value().has_outline) return;
            Arrangement a = std::move(r).value();
            if (config.array.score_arrangements)
                a.common_edge_length = arrangement_efficiency(a, parts[b], config.spacing);
            found.push_back(std::move(a));
        };
        if (config.pair_arrangements && b < pairs.size() && !pairs[b].empty()) {
            const PairArrangement& P = pairs[b].front();
            // The repeated unit is the pair, so the area handed over is twice the part area g.
            // Only the first three lattice candidates are built.
            const auto L = pair_candidates(P.outline, P.bbox, 2.0 * g, settings);
            for (std::size_t k = 0; k < std::min<std::size_t>(3, L.size()); ++k)
                keep(pair_array_arrangement(part, P.offset, P.rotation_a, P.rotation_b, 0, L[k], qb,
                                            shapes[b][P.rotation_a], shapes[b][P.rotation_b], g,
                                            settings));
        }
        if (found.empty()) {
            // The single-part lattice uses the shape at rotation index 0 only.
            const Polygon& S = shapes[b][0];
            const auto L = pair_candidates(S, S.bbox(), g, settings);
            for (std::size_t k = 0; k < std::min<std::size_t>(3, L.size()); ++k)
                keep(array_arrangement(part, 0, L[k], qb, S, g, settings));
        }
        if (found.empty()) continue;
        double M = 0.0;
        for (const Arrangement& a : found) M = std::max(M, a.common_edge_length);
        const double w = config.array.score_weight;
        // Blends efficiency with the common edge length, scaled by the longest one found so that
        // both terms are comparable. With w = 0.3, efficiency 0.8 and a length of 50 against M =
        // 100, the key is 0.7 * 0.8 + 0.3 * 0.5 = 0.71. When M is 0 the second term drops out,
        // which avoids a division by zero.
        auto key = [&](const Arrangement& a) {
            return (1.0 - w) * a.efficiency + w * (M > 0.0 ? a.common_edge_length / M : 0.0);
        };
        std::stable_sort(
            found.begin(), found.end(),
            [&](const Arrangement& x, const Arrangement& y) { return key(x) > key(y); });
        if (found.size() > 3) found.resize(3);
        if (config.verbose)
            std::fprintf(stderr,
                         "[OTS] Part %zu: %zu array arrangements (best efficiency=%.1f%%, %zu "
                         "instances)\n",
                         b, found.size(), 100.0 * found.front().efficiency,
                         found.front().positions.size());
        out[b] = std::move(found);
    }
    return out;
}

// Turns copies of the parts into blocks: arrays take their share first, then pairs, then strips,
// each working on the quantities the earlier stages left. The caller's parts keep their indices
// and the blocks follow them, so super_parts[i] belongs to parts[base_part_count + i]. For each
// caller's part, used plus the remaining quantity stays equal to the quantity it started with,
// which keeps copy numbers unique.
SuperPartSet build_super_parts(const std::vector<Polygon>& parts,
                               const std::vector<std::uint32_t>& quantities,
                               const RotatedShapeTable& shapes, const BBox& B,
                               const std::vector<std::vector<PairArrangement>>& pairs,
                               const std::vector<std::vector<Arrangement>>& arrays,
                               const OTSConfig& config, const std::vector<bool>& eligible) {
    SuperPartSet set;
    set.base_part_count = parts.size();
    set.parts = parts;
    set.quantities = quantities;
    // Parts without a given quantity count as one copy. The resize also ends the list exactly
    // where the first block's entry has to go.
    set.quantities.resize(parts.size(), 1);
    set.used.assign(parts.size(), 0);
    auto allowed = [&](std::size_t k) { return k >= eligible.size() || eligible[k]; };
    // Returns a reference, to the turned shape when the table has it and otherwise to the part as
    // given.
    auto shape = [&](std::uint32_t k, std::uint64_t r) -> const Polygon& {
        return k < shapes.size() && r < shapes[k].size() ? shapes[k][r] : parts[k];
    };
    // The three lists must grow together, since a block is found again by its distance from
    // base_part_count. Each block is an individual part with quantity 1.
    auto add = [&](SuperPart sp, const Polygon& outline) {
        set.super_parts.push_back(std::move(sp));
        set.parts.push_back(outline);
        set.quantities.push_back(1);
    };
    std::size_t n_array = 0, n_pair = 0, n_strip = 0;
    // Arrays.
    if (config.array.enabled) {
        for (std::size_t j = 0; j < parts.size() && j < arrays.size(); ++j) {
            if (arrays[j].empty() || set.quantities[j] < config.array.min_quantity) continue;
            if (!allowed(j) || !parts[j].is_convex()) continue;
            const Arrangement& A = arrays[j].front();
            const std::size_t h =
                std::min<std::size_t>(config.max_array_members, A.positions.size());
            if (h < 2 || !A.has_outline) continue;
            Polygon outline = A.outline;
            // A.outline encloses the whole arrangement. When only the first h positions are used,
            // the outline is rebuilt from those members, or the block would claim room that
            // nothing fills.
            if (h < A.positions.size()) {
                std::vector<Polygon> members;
                for (std::size_t k = 0; k < h; ++k)
                    members.push_back(shape(static_cast<std::uint32_t>(j), A.positions[k].rotation)
                                          .translated({A.positions[k].x, A.positions[k].y}));
                auto o = members_outline(members, config.spacing);
                if (!o) continue;
                outline = std::move(*o);
            }
            // Rejects an outline too small to hold its members. Four parts of area 100 need an
            // outline of at least 320.
            if (std::abs(parts[j].area()) * static_cast<double>(h) * 0.8 > std::abs(outline.area()))
                continue;
            if (!fits(outline.bbox(), B)) continue;
            // The division rounds down and the rest stays single: 10 copies in blocks of 4 give 2
            // blocks and leave 2 copies for the later stages. With fewer than h copies no block
            // forms and nothing is subtracted.
            const std::uint32_t o = set.quantities[j] / static_cast<std::uint32_t>(h);
            for (std::uint32_t t = 0; t < o; ++t) {
                SuperPart sp;
                sp.kind = kSuperArray;
                sp.source_part = static_cast<std::uint32_t>(j);
                for (std::size_t k = 0; k < h; ++k)
                    sp.members.push_back({static_cast<std::uint32_t>(j),
                                          set.used[j]++,
                                          {A.positions[k].x, A.positions[k].y},
                                          A.positions[k].rotation});
                add(std::move(sp), outline);
                ++n_array;
            }
            set.quantities[j] -= o * static_cast<std::uint32_t>(h);
        }
    }
    // Pairs.
    if (config.pair_arrangements) {
        for (std::size_t i = 0; i < parts.size() && i < pairs.size(); ++i) {
            if (pairs[i].empty() || set.quantities[i] <= 1) continue;
            if (!allowed(i) || !parts[i].is_convex()) continue;
            const PairArrangement& P = pairs[i].front();
            // The same plausibility check as for arrays, but stricter: two members of area 100
            // need an outline of at least 190.
            if (std::abs(parts[i].area()) * 1.9 > std::abs(P.outline.area())) continue;
            const auto k = static_cast<std::uint32_t>(i);
            // The area alone does not show that both members lie inside the outline, so sample
            // points of each are tested at their final rotation and offset.
            if (!ring_covers_samples(P.outline.outer, shape(k, P.rotation_a)) ||
                !ring_covers_samples(P.outline.outer,
                                     shape(k, P.rotation_b).translated(P.offset))) {
                if (config.verbose)
                    std::fprintf(stderr,
                                 "[OTS] Part %u: pair union containment failed (concave) — "
                                 "skipping\n",
                                 k);
                continue;
            }
            if (!fits(P.bbox, B)) continue;
            // An odd copy stays single: 7 copies make 3 pairs and leave 1.
            const std::uint32_t t = set.quantities[i] / 2;
            for (std::uint32_t c = 0; c < t; ++c) {
                SuperPart sp;
                sp.kind = kSuperPair;
                sp.source_part = k;
                sp.members.push_back({k, set.used[i]++, {0.0, 0.0}, P.rotation_a});
                sp.members.push_back({k, set.used[i]++, P.offset, P.rotation_b});
                add(std::move(sp), P.outline);
                ++n_pair;
            }
            set.quantities[i] -= 2 * t;
        }
    }
    // Strips.
    if (config.strip.enabled && parts.size() >= 2) {
        StripParams sp;
        sp.use_strips = 1;
        sp.min_total_quantity = config.strip.min_total_quantity;
        sp.max_kinds = config.strip.max_part_types;
        sp.max_combinations =
            static_cast<std::int32_t>(std::min<std::uint32_t>(config.strip.max_trials, 1u << 20));
        sp.gap = config.spacing;
        // Parts that are not eligible are offered with quantity 0, which keeps the indices aligned
        // with parts.
        std::vector<std::uint32_t> left(parts.size(), 0);
        for (std::size_t k = 0; k < parts.size(); ++k)
            if (allowed(k)) left[k] = set.quantities[k];
        const auto strips = strip_super_parts(parts, left, shapes, B.width(), B.height(), sp);
        for (const StripSuperPart& S : strips) {
            if (S.fit_count <= 1) continue;
            // A strip may hold several copies of one part, so its demand is counted per part
            // before anything is taken.
            std::vector<std::uint32_t> need(parts.size(), 0);
            for (const StripMember& m : S.members) ++need[m.part];
            bool ok = fits(S.outline.bbox(), B);
            // The number of strips is limited by the scarcest part. With fit_count 5, 7 copies
            // left and 2 needed per strip, v becomes 3. Quantities are checked again here because
            // earlier strips in this loop have already taken copies.
            std::uint64_t v = S.fit_count;
            for (std::size_t k = 0; k < parts.size() && ok; ++k) {
                if (need[k] == 0) continue;
                if (set.quantities[k] < need[k])
                    ok = false;
                else
                    v = std::min<std::uint64_t>(v, set.quantities[k] / need[k]);
            }
            if (!ok || v == 0) continue;
            for (std::uint64_t c = 0; c < v; ++c) {
                SuperPart su;
                su.kind = kSuperStrip;
                su.source_part = S.members.front().part;
                for (const StripMember& m : S.members)
                    su.members.push_back({m.part, set.used[m.part]++, {m.x, m.y}, m.rotation});
                add(std::move(su), S.outline);
                ++n_strip;
            }
            // v never exceeds quantities[k] / need[k] where need[k] is not 0, so the unsigned
            // subtraction cannot wrap.
            for (std::size_t k = 0; k < parts.size(); ++k)
                set.quantities[k] -= static_cast<std::uint32_t>(v) * need[k];
        }
    }
    if (config.verbose && !set.super_parts.empty())
        std::fprintf(
            stderr, "[OTS] Super-parts: %zu array, %zu pair, %zu strip (%zu virtual parts total)\n",
            n_array, n_pair, n_strip, set.parts.size());
    return set;
}

// Expands one placed block into placements of its members. The block was turned by a about its
// centroid c and then moved by p; each member was turned about its own centroid and then moved by
// its offset inside the block. The two motions are combined into one turn about the origin
// followed by a shift, which is what position and rotation describe.
void append_member_placements(const SuperPart& sp, Vec2 c, double a, Vec2 p,
                              const std::vector<Vec2>& centroids, const std::vector<double>& angles,
                              std::vector<tarsk::records::Placement>& out) {
    const double ca = std::cos(a), sa = std::sin(a);
    auto rot = [](double cs, double sn, Vec2 v) {
        return Vec2{v.x * cs - v.y * sn, v.x * sn + v.y * cs};
    };
    for (const SuperPartMember& m : sp.members) {
        const double a2 = m.rotation < angles.size() ? angles[m.rotation] : 0.0;
        const Vec2 c2 = m.part < centroids.size() ? centroids[m.part] : Vec2{};
        const Vec2 r2 = std::abs(a2) < 1e-9 ? c2 : rot(std::cos(a2), std::sin(a2), c2);
        // A turn about c2 equals a turn about the origin plus the shift c2 - r2, and the member's
        // offset is added to that. For an unturned member r2 equals c2, so local is just the
        // offset.
        const Vec2 local{c2.x + m.offset.x - r2.x, c2.y + m.offset.y - r2.y};
        const Vec2 rl = rot(ca, sa, local);
        const Vec2 rc = rot(ca, sa, c);
        tarsk::records::Placement pl;
        pl.part_id = m.part;
        pl.instance = m.copy;
        // The block's turn carries local to rl, and c - rc makes that turn act about c. With a = 0
        // this reduces to local + p.
        pl.position = {rl.x + p.x + c.x - rc.x, rl.y + p.y + c.y - rc.y};
        // Brings the summed angle into [0, 2 pi): 3 pi / 2 plus pi gives 5 pi / 2, stored as pi /
        // 2. std::fmod keeps the sign of its argument, hence the correction for negative values.
        // Angles within rounding of a full turn become exactly 0.
        double r = std::fmod(a2 + a, kTwoPi);
        if (r < 0.0) r += kTwoPi;
        if (r > kTwoPi - 1e-9 || r < 1e-12) r = 0.0;
        pl.rotation = r;
        out.push_back(pl);
    }
}

}  // namespace tarsk::optimizers

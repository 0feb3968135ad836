// The placing operations of the greedy placer: configuration, passes, step-wise placing.
// The store, the position search and the snapshots are in blf_search.cpp.
#include "tarsk/placement/blf_placer.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "tarsk/clock.hpp"
#include "tarsk/kernel.hpp"
#include "tarsk/primitives.hpp"

namespace tarsk::placement {

namespace {

// Rotation indices beyond 32 bits name no prepared shape and no angle: they all mean the
// unrotated copy, so they share one key.
std::uint64_t shape_key(std::uint32_t part, std::uint64_t r) {
    // The part sits in the high 32 bits and the rotation in the low 32, so part 3 at rotation 2
    // gives 3 * 2^32 + 2 = 12884901890. Without the clamp a larger rotation index would spill into
    // the part's bits and collide with another part's key.
    return (static_cast<std::uint64_t>(part) << 32) | std::min<std::uint64_t>(r, 0xFFFFFFFFull);
}

// Core points kept per prepared shape.
constexpr std::size_t kCorePoints = 24;

}  // namespace

// Keeps pointers to the parts, the instances and the rotated shapes, so the caller must keep all
// three alive and in place until the next configure(). The settings and the preplaced polygons are
// copied. The settings and the sheet must be set before reset(), which reads both to rebuild the
// grid.
void BLFPlacer::configure(const std::vector<Polygon>& parts,
                          const std::vector<InstanceRef>& instances,
                          const std::vector<std::vector<Polygon>>& rotated_shapes,
                          const BBox& sheet, const BLFPlacerConfig& cfg,
                          const std::vector<Polygon>* preplaced) {
    parts_ = &parts;
    instances_ = &instances;
    rotated_ = &rotated_shapes;
    config_ = cfg;
    // The verifying pass in collides_at() intersects the integer paths of the candidate and of the
    // stored polygons, and those are only built under this switch.
    if (config_.verify_with_clipper) config_.use_clipper_paths = true;
    sheet_ = sheet;
    // An unusable sheet is not an error: the layout and the cover get a default box instead, and
    // search() finds no position for any shape. A sheet of zero width or height still counts as
    // usable.
    sheet_usable_ = is_finite(sheet) && sheet.width() >= 0.0 && sheet.height() >= 0.0;
    sheet_area_ = sheet_usable_ ? sheet.width() * sheet.height() : 0.0;
    layout_ = Layout(sheet_usable_ ? sheet_ : BBox{});
    cover_.init(sheet_usable_ ? sheet_ : BBox{});

    part_area_.resize(parts.size());
    part_centroid_.resize(parts.size());
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // The absolute value keeps a negative area from counting as gained room in area_fits().
        part_area_[i] = std::fabs(parts[i].area());
        // This is the pivot both for the turn in prepared() and for the correction in
        // to_placement_position(); the two must agree.
        part_centroid_[i] = parts[i].outer.empty() ? Vec2{} : parts[i].centroid();
    }
    // Entries may point into the previous table of rotated shapes, and their keys do not tell one
    // table from another.
    prepared_.map.clear();

    reset();
    obstacles_.clear();
    // A private copy, because place_order() empties the store and adds the obstacles again on
    // every run.
    if (preplaced != nullptr) obstacles_ = *preplaced;
    for (const Polygon& o : obstacles_) add_obstacle(o);
}

// Empties the store and what is derived from it, but keeps the prepared shapes. Obstacles leave
// the layout too, so a caller that needs them must add them again afterwards. Resume points kept
// in the prepared shapes survive; resume_point() checks them against the serial of the last stored
// hazard before using one.
void BLFPlacer::reset() {
    layout_.clear();
    failed_shapes_.clear();
    placed_area_ = 0.0;
    cover_.clear();
    if (config_.use_grid) reinit_grid();
}

void BLFPlacer::reinit_grid() {
    const BBox area = sheet_usable_ ? sheet_ : BBox{0, 0, 0, 0};
    // An eighth of the shorter side, at least 1 mm: a 3000 x 1500 sheet gets cells of 187.5 mm,
    // hence 16 x 8 of them.
    double cell = std::max(1.0, std::min(area.width(), area.height()) / 8.0);
    if (config_.max_grid_cell < cell) cell = config_.max_grid_cell;  // NaN keeps the computed cell
    grid_.init(area, cell);
}

// An index past the end of the list means 0 radians, so an empty list is valid input.
double BLFPlacer::angle_of(std::uint64_t r, const std::vector<double>& angles) const {
    return r < angles.size() ? angles[r] : 0.0;
}

bool BLFPlacer::is_convex_cached(std::uint32_t part, std::uint64_t r, const Polygon& shape) const {
    // A table entry takes precedence over the computed answer. It has to be right: for two convex
    // outlines candidate_collides() may take the separating-axis result as final.
    if (convexity_ != nullptr && part < convexity_->size() && r < (*convexity_)[part].size()) {
        return (*convexity_)[part][r];
    }
    return shape.is_convex();
}

// Builds on first use, and then caches, all that search() and commit_prepared() need for one part
// at one rotation. The part index must be valid. Callers must test `usable` before reading the
// derived fields. place_order() holds a pointer to one entry while it requests others, so the map
// must not move its elements when it grows.
BLFPlacer::Prepared& BLFPlacer::prepared(std::uint32_t part, std::uint64_t r,
                                         const std::vector<double>& angles) {
    const bool in_table = part < rotated_->size() && r < (*rotated_)[part].size();
    const double angle = angle_of(r, angles);
    Prepared& e = prepared_.map[shape_key(part, r)];
    // The angle is compared for prepared shapes too: it goes into the placement record.
    const bool same_source = e.shape != nullptr && e.from_table == in_table && e.angle == angle;
    // An unusable shape stays unusable whatever the settings; a usable one is rebuilt when the
    // settings it was derived under have changed.
    if (same_source && (!e.usable || (e.convexity_source == convexity_ &&
                                      e.with_paths == config_.use_clipper_paths &&
                                      e.with_sat == config_.use_sat))) {
        return e;
    }
    // Starting from a blank entry also drops the resume point and the cover cells that belonged to
    // the old shape.
    e = Prepared{};
    e.angle = angle;
    e.from_table = in_table;
    e.convexity_source = convexity_;
    e.with_paths = config_.use_clipper_paths;
    e.with_sat = config_.use_sat;
    if (in_table) {
        e.shape = &(*rotated_)[part][r];
    } else {
        const Polygon& p = (*parts_)[part];
        // Only shapes missing from the table are turned here; a table shape is used as it stands.
        e.owned = std::fabs(angle) > 1e-9 ? p.rotated_about(part_centroid_[part], angle) : p;
        // The entry points at its own member, so copying or moving it would leave `shape` aimed at
        // the old object.
        e.shape = &e.owned;
    }
    const Polygon& s = *e.shape;
    const bool finite = is_finite(s);
    // A non-finite angle would end up in the placement record even for a prepared shape.
    e.usable = s.outer.size() >= 3 && finite && std::isfinite(angle) && std::fabs(s.area()) >= 1e-6;
    if (!e.usable) return e;
    e.box = s.bbox();
    e.has_holes = !s.holes.empty();
    if (config_.use_clipper_paths) e.paths = polybool::to_clipper_paths(s);
    // A convex outline with holes must not count as convex: the separating-axis test sees the
    // outer ring only and would report a part lying inside a hole as a collision.
    e.convex = is_convex_cached(part, r, s) && !e.has_holes;
    if (config_.use_sat && e.convex) ring_axes_into(s.outer.data(), s.outer.size(), e.axes);
    // Needed for non-convex shapes as well, where separated hulls prove that two outlines are
    // apart and spare the exact tests.
    hull_axes_into(s.outer.data(), s.outer.size(), e.hull_axes);
    ring_chains_into(s.outer.data(), s.outer.size(), e.chains);
    // find_probe() measures the distance to the outer ring alone, so with holes its point could
    // lie in empty space.
    if (!e.has_holes) find_probe(s.outer, e.box, e.probe, e.probe_clearance);
    e.core = core_points(s.outer, s.holes, e.box, kCorePoints);
    return e;
}

// For c = (10, 0), a quarter turn and a zero offset, R(a) c is (0, 10) and the result is (10,
// -10), which brings the centroid back to (10, 0). A shape from the table must have been turned
// about the same centroid for its record to match.
Vec2 BLFPlacer::to_placement_position(std::uint32_t part, const Vec2& offset, double a) const {
    // The search moves the shape turned about the part's centroid c; the record turns about
    // the origin, so the translation picks up c - R(a) c.
    const Vec2 c = part_centroid_[part];
    const double ca = std::cos(a), sa = std::sin(a);
    return {offset.x + c.x - (ca * c.x - sa * c.y), offset.y + c.y - (sa * c.x + ca * c.y)};
}

bool BLFPlacer::deadline_passed() const {
    // A deadline of 0 was never set: it means "no deadline", not "already over".
    return config_.check_deadline && deadline_ != 0 && steady_now_ns() >= deadline_;
}

// The passes of place_order() use this test; find_best_placement() asks cancel_ alone, so a
// deadline does not interrupt its angle searches.
bool BLFPlacer::stop_requested() const { return (cancel_ && cancel_()) || deadline_passed(); }

bool BLFPlacer::area_fits(std::uint32_t part) const {
    // Obstacles count as placed area. With a sheet of 500000 and 480000 placed, a part of 20000
    // passes and one of 20001 does not. Passing is no promise of a position, only a reason to
    // search.
    return !config_.area_precheck || !(part_area_[part] > sheet_area_ - placed_area_ + 1e-6);
}

// Stores the shape at `offset` by shifting the prepared data instead of deriving it again. Nothing
// is tested for collisions here, so the offset must come from a search against the current store.
void BLFPlacer::commit_prepared(Prepared& p, std::uint32_t part, std::uint32_t instance,
                                const Vec2& offset) {
    auto entry = std::make_shared<Hazard>();
    entry->kind = HazardKind::Placed;
    entry->tag = (static_cast<std::uint64_t>(part) << 32) | instance;
    const Polygon& s = *p.shape;
    entry->shape.outer.reserve(s.outer.size());
    for (const Vec2& v : s.outer) entry->shape.outer.push_back(v + offset);
    entry->box = {p.box.min_x + offset.x, p.box.min_y + offset.y, p.box.max_x + offset.x,
                  p.box.max_y + offset.y};
    if (config_.use_clipper_paths) translate_paths_into(p.paths, offset.x, offset.y, entry->paths);
    entry->convex = p.convex;
    entry->has_holes = p.has_holes;
    if (config_.use_sat && p.convex) {
        entry->axes = p.axes;
        for (SatAxis& a : entry->axes) {
            // Moving a shape by d shifts its interval on an axis n by n.d and leaves the normal
            // alone: for n = (0, 2) and d = (5, 3) the interval [0, 20] becomes [6, 26].
            const double s0 = a.nx * offset.x + a.ny * offset.y;
            a.min += s0;
            a.max += s0;
        }
    }
    entry->hull_axes = p.hull_axes;
    for (SatAxis& a : entry->hull_axes) {
        const double s0 = a.nx * offset.x + a.ny * offset.y;
        a.min += s0;
        a.max += s0;
    }
    entry->chains = p.chains;
    for (BBox& b : entry->chains) {
        b = {b.min_x + offset.x, b.min_y + offset.y, b.max_x + offset.x, b.max_y + offset.y};
    }
    attach_holes(*entry, s, offset);
    entry->probe = p.probe + offset;
    // A distance to the boundary does not change when both move together.
    entry->probe_clearance = p.probe_clearance;
    // The same figure that is added to placed_area_ below, so that restore() can sum the entries
    // of a prefix and get the matching total.
    entry->area = part_area_[part];
    store(std::move(entry), &p, offset);
    placed_area_ += part_area_[part];
}

// Runs one greedy pass from an empty sheet, then the optional retry passes. `order` holds instance
// indices and `rotation_choice` is indexed by instance, not by position in `order`. An index
// listed twice is placed twice.
GreedyPlacementResult BLFPlacer::place_order(const std::vector<std::uint32_t>& order,
                                             const std::vector<std::uint64_t>& rotation_choice,
                                             const std::vector<double>& angles) {
    reset();
    // Obstacles go in first, so their area is already counted when the first part is checked.
    for (const Polygon& o : obstacles_) add_obstacle(o);

    GreedyPlacementResult result;
    result.placements.reserve(order.size());
    if (parts_ == nullptr) return result;
    const auto& parts = *parts_;
    const auto& instances = *instances_;

    for (std::uint32_t k : order) {
        if (stop_requested()) break;
        if (k >= instances.size()) continue;
        const InstanceRef inst = instances[k];
        const std::uint32_t p = inst.part;
        if (p >= parts.size()) continue;
        // Skips rather than ends the pass, since a smaller part later in the order may still fit.
        if (!area_fits(p)) continue;
        if (k >= rotation_choice.size()) continue;
        const std::uint64_t r = rotation_choice[k];

        if (config_.single_rotation) {
            const std::uint64_t key = shape_key(p, r);
            // The store only grows during a pass, so a shape that found no room is taken to find
            // none later, and its further copies cost no search.
            if (config_.remember_failures && failed_shapes_.count(key) != 0) continue;
            Prepared& sh = prepared(p, r, angles);
            PositionResult pos;
            if (sh.usable) {
                // The resume point lets the next copy of this shape skip positions already known
                // to collide; the core points let the scan jump over covered stretches.
                pos = search(*sh.shape, sh.box, sh.convex, sh.has_holes, sh.paths, sh.axes,
                             sh.hull_axes, sh.chains, sh.probe, sh.probe_clearance, &sh.resume,
                             &sh.core);
            }
            if (pos.found) {
                commit_prepared(sh, p, inst.instance, pos.position);
                tarsk::records::Placement pl;
                pl.part_id = p;
                pl.instance = inst.instance;
                pl.rotation = angle_of(r, angles);
                // The search yields an offset for the turned shape, while the record needs the
                // translation that follows a turn about the origin.
                pl.position = to_placement_position(p, pos.position, pl.rotation);
                result.placements.push_back(pl);
            } else if (config_.remember_failures) {
                // Unusable shapes land here as well, because their result stays "not found".
                failed_shapes_.insert(key);
            }
            continue;
        }

        // Every prepared rotation of the part; the lowest score wins, the earlier on ties.
        const bool no_table = rotated_->empty() || (*rotated_)[0].empty();
        // Without a table only index 0 is tried, turned by the first angle if there is one. With a
        // table, a part that has no row gets no attempt in this loop.
        const std::size_t n = no_table ? 1 : (p < rotated_->size() ? (*rotated_)[p].size() : 0);
        Prepared* best = nullptr;
        PositionResult best_pos;
        std::uint64_t best_r = 0;
        bool searched = false, stopped = false;
        for (std::size_t j = 0; j < n; ++j) {
            // A repeated angle names the same shape: searching it again cannot do better.
            bool repeated = false;
            if (j < angles.size()) {
                for (std::size_t i = 0; i < j && !repeated; ++i) repeated = angles[i] == angles[j];
            }
            if (repeated) continue;
            // A stop between two angle searches ends the pass without this instance.
            if (searched && stop_requested()) {
                stopped = true;
                break;
            }
            searched = true;
            Prepared& sh = prepared(p, j, angles);
            if (!sh.usable) continue;
            const PositionResult pos =
                search(*sh.shape, sh.box, sh.convex, sh.has_holes, sh.paths, sh.axes, sh.hull_axes,
                       sh.chains, sh.probe, sh.probe_clearance, &sh.resume, &sh.core);
            // The score is x + y * sheet width, so height dominates: on a sheet 1000 wide the
            // offset (900, 10) scores 10900 and beats (0, 11) with 11000.
            if (pos.found && (best == nullptr || pos.score < best_pos.score)) {
                best = &sh;
                best_pos = pos;
                best_r = j;
            }
        }
        if (stopped) break;
        if (best != nullptr) {
            commit_prepared(*best, p, inst.instance, best_pos.position);
            tarsk::records::Placement pl;
            pl.part_id = p;
            pl.instance = inst.instance;
            pl.rotation = angle_of(best_r, angles);
            pl.position = to_placement_position(p, best_pos.position, pl.rotation);
            result.placements.push_back(pl);
        }
    }

    // Instances left over get another chance, largest first and at every rotation, even when the
    // main pass used a single one.
    if (config_.retry_unplaced && config_.retry_passes > 0) {
        // Which instances hold a placement: the first list entry of each (part, copy).
        std::vector<std::uint8_t> placed(instances.size(), 0);
        std::unordered_map<std::uint64_t, std::size_t> first_of;
        first_of.reserve(instances.size());
        for (std::size_t i = 0; i < instances.size(); ++i) {
            const std::uint64_t key =
                (static_cast<std::uint64_t>(instances[i].part) << 32) | instances[i].instance;
            first_of.emplace(key, i);
        }
        for (const auto& pl : result.placements) {
            const auto it =
                first_of.find((static_cast<std::uint64_t>(pl.part_id) << 32) | pl.instance);
            if (it != first_of.end()) placed[it->second] = 1;
        }
        struct Entry {
            std::size_t index;
            double area;
        };
        std::vector<Entry> list;
        for (std::size_t i = 0; i < instances.size(); ++i) {
            if (!placed[i] && instances[i].part < parts.size()) {
                list.push_back({i, part_area_[instances[i].part]});
            }
        }
        // A stable sort keeps instances of equal area in list order, which makes the outcome
        // repeatable.
        std::stable_sort(list.begin(), list.end(),
                         [](const Entry& a, const Entry& b) { return a.area > b.area; });
        std::vector<std::uint64_t> rotations;
        for (std::int32_t pass = 0; pass < config_.retry_passes && !list.empty(); ++pass) {
            failed_shapes_.clear();
            std::vector<Entry> next;
            std::size_t e = 0;
            for (; e < list.size(); ++e) {
                if (stop_requested()) break;
                const InstanceRef inst = instances[list[e].index];
                const std::uint32_t p = inst.part;
                if (!area_fits(p)) {
                    next.push_back(list[e]);
                    continue;
                }
                // At least one rotation is tried even for a part without table shapes; three table
                // shapes give the indices 0, 1 and 2.
                const std::size_t m =
                    p < rotated_->size() && !(*rotated_)[p].empty() ? (*rotated_)[p].size() : 1;
                rotations.resize(m);
                for (std::size_t j = 0; j < m; ++j) rotations[j] = j;
                const BestPlacement best = find_best_placement(p, rotations, angles);
                // An interrupted search also reports nothing found, so the instance stays in the
                // list.
                if (!best.found) {
                    next.push_back(list[e]);
                    continue;
                }
                tarsk::records::Placement pl;
                // commit_placement() leaves the record untouched when it rejects its input; a
                // found result has already passed through the same prepared entry, so the record
                // is filled.
                commit_placement(p, inst.instance, best.position, best.rotation_index, angles, pl);
                result.placements.push_back(pl);
            }
            // Entries not reached before a stop stay in the list.
            next.insert(next.end(), list.begin() + static_cast<std::ptrdiff_t>(e), list.end());
            list.swap(next);
        }
    }

    result.placed_count = result.placements.size();
    // Includes the obstacles' area, whereas placed_count counts placements only.
    result.placed_area = placed_area_;
    result.bbox = layout_.bounds();
    return result;
}

// Searches without storing anything; the caller follows up with commit_placement(), passing the
// returned position and rotation index. The result holds only while the store stays as it was.
BLFPlacer::BestPlacement BLFPlacer::find_best_placement(
    std::uint32_t part, const std::vector<std::uint64_t>& rotation_indices,
    const std::vector<double>& angles) {
    BestPlacement best;
    if (parts_ == nullptr || part >= parts_->size()) return best;
    bool searched = false;  // some angle was searched already
    for (std::size_t i = 0; i < rotation_indices.size(); ++i) {
        const std::uint64_t r = rotation_indices[i];
        bool repeated = false;
        for (std::size_t j = 0; j < i && !repeated; ++j) {
            const std::uint64_t q = rotation_indices[j];
            // Angles {0, 1.5, 0} with indices 0, 1, 2 lead to two searches, since index 2 names
            // the angle of index 0. Indices without an angle are compared by index alone.
            repeated = q == r || (q < angles.size() && r < angles.size() && angles[q] == angles[r]);
        }
        if (repeated) continue;
        // Between two angle searches: a cancel leaves the instance unplaced rather than placed
        // at the best of the angles searched so far.
        if (searched && cancel_ && cancel_()) {
            best = BestPlacement{};
            // Lets the caller tell a cancelled search from one that found no room.
            best.interrupted = true;
            return best;
        }
        searched = true;
        Prepared& sh = prepared(part, r, angles);
        if (!sh.usable) continue;
        const PositionResult pos =
            search(*sh.shape, sh.box, sh.convex, sh.has_holes, sh.paths, sh.axes, sh.hull_axes,
                   sh.chains, sh.probe, sh.probe_clearance, &sh.resume, &sh.core);
        if (pos.found && (!best.found || pos.score < best.score)) {
            best.position = pos.position;
            best.rotation_index = r;
            best.score = pos.score;
            best.found = true;
        }
    }
    return best;
}

// Stores a position found earlier and fills `out`. `position` is the offset of the turned shape,
// not the translation written to out.position, so a record's position cannot be passed back in. On
// an invalid part, position or shape it returns with `out` and the store unchanged.
void BLFPlacer::commit_placement(std::uint32_t part, std::uint32_t instance, const Vec2& position,
                                 std::uint64_t r, const std::vector<double>& angles,
                                 tarsk::records::Placement& out) {
    if (parts_ == nullptr || part >= parts_->size()) return;
    if (!is_finite(position)) return;
    // The angle list must be the one used in the search: a different angle rebuilds the entry, and
    // the position would then belong to another shape.
    Prepared& sh = prepared(part, r, angles);
    if (!sh.usable) return;
    commit_prepared(sh, part, instance, position);
    out.part_id = part;
    out.instance = instance;
    out.rotation = angle_of(r, angles);
    out.position = to_placement_position(part, position, out.rotation);
}

}  // namespace tarsk::placement

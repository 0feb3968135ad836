// The overlap-then-separate optimizer: all instances of a job go onto one sheet at once, may
// overlap, and simulated annealing over single-instance moves drives the overlap penalty to
// zero; instances that cannot be separated are dropped and put back where they fit.
//
// The penalty is kept incrementally: moving one instance re-measures only the pairs it takes
// part in (grid neighbourhood); the running totals always equal a full evaluation.
//
// Whatever the run reaches, the layout it hands out is checked once more with the collision
// engine's one overlap rule against the caller's outlines and the sheet: instances that
// collide or leave the sheet are left out (they count as not placed). A solution never
// overlaps and never leaves the sheet.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <random>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tarsk/nfp/nfp_result.hpp"
#include "tarsk/optimizers/ots/ots_config.hpp"
#include "tarsk/optimizers/ots/ots_nfp_table.hpp"
#include "tarsk/optimizers/ots/ots_shapes.hpp"
#include "tarsk/optimizers/ots/ots_super_parts.hpp"
#include "tarsk/optimizers/run_inputs.hpp"
#include "tarsk/polygon.hpp"
#include "tarsk/records/records.hpp"
#include "tarsk/types.hpp"

namespace tarsk::optimizers {

// Overlap (mm^2) above which a pair counts as overlapping. Well below the collision engine's
// limit, so that a layout the optimizer calls feasible passes the engine's rule unchanged.
inline constexpr double kOtsPairMin = 0.001;

// Every part turned by every kept angle about its centroid (a plain copy at angle 0): the
// shapes of a PreparedShapes table (prepare_rotated_shapes).
using RotatedShapeTable = std::vector<std::vector<Polygon>>;
RotatedShapeTable build_rotated_shape_table(const std::vector<Polygon>& parts,
                                            const std::vector<double>& angles);

struct OTSInstance {
    std::uint32_t part = 0;
    std::uint32_t copy = 0;
    bool is_super = false;
    std::int64_t super_index = -1;
};

// A layout: per instance a translation of its rotated shape and a rotation index.
struct OTSState {
    std::vector<Vec2> positions;
    std::vector<std::uint64_t> rotations;
    double penalty = 0.0;  // overlap + outside
    double overlap = 0.0;  // weighted pair total
    double outside = 0.0;  // outside_weight x raw outside total
    bool feasible = false;
    std::uint64_t overlap_pairs = 0;
    std::vector<tarsk::records::Placement> placements;
};

enum OTSStopReason : std::int32_t {
    kStopMaxIter = 0,
    kStopStagnate = 1,
    kStopTarget = 2,
    kStopTime = 3,
    kStopCancel = 4,
};
const char* ots_stop_reason_name(std::int32_t reason);

struct OTSResult {
    OTSState layout;
    tarsk::records::SheetResult sheet;
    double utilization = 0.0;
    double strip_length = 0.0;
    std::uint64_t iterations = 0;
    std::uint64_t improvements = 0;
    std::uint64_t dropped = 0;
    double elapsed_ms = 0.0;
    double best_penalty = 0.0;
    std::vector<double> penalty_history;
    std::int32_t stop_reason = kStopMaxIter;
    // Instances the final check with the collision engine left out (sound-layout guard).
    std::uint64_t removed_by_check = 0;
};

// Keeps, in order, the placements whose outlines (the caller's parts) lie on `sheet` and do
// not collide with an earlier kept one under the collision engine's rule; returns the count
// removed.
// `obstacles` (sheet coordinates: locked parts, stock obstacles) count as hazards too.
std::size_t keep_overlap_free(std::vector<tarsk::records::Placement>& placements,
                              const std::vector<Polygon>& parts, const Polygon& sheet,
                              const std::vector<Polygon>& obstacles = {});

// The shortest compressed layout the concurrent runs of one call have reached, shared between
// them: a run whose own compression falls behind goes on from it instead (restarting a weak run
// from the best is worth more than letting it polish a longer layout). Every run of one call
// prepares the same instances over the same region, so a layout moves between runs as it is;
// `instance_parts` guards that. Thread safe.
class OTSSharedBest {
  public:
    // Keeps the layout when it is shorter than the one held (length along the compression axis).
    void offer(double length, const std::vector<std::uint32_t>& instance_parts,
               const OTSState& layout);
    // Copies the held layout into `layout` and its length into `length` when it is shorter than
    // `length` by more than `margin` (a fraction) and was made for the same instances.
    bool take_if_shorter(double& length, double margin,
                         const std::vector<std::uint32_t>& instance_parts, OTSState& layout) const;

  private:
    mutable std::mutex mutex_;
    bool have_ = false;
    double length_ = 0.0;
    std::vector<std::uint32_t> parts_;
    std::vector<Vec2> positions_;
    std::vector<std::uint64_t> rotations_;
};

class OTSOptimizer {
  public:
    explicit OTSOptimizer(const OTSConfig& config);

    // One run on one sheet.
    OTSResult optimize(const std::vector<Polygon>& parts,
                       const std::vector<std::uint32_t>& quantities,
                       const std::vector<double>& rotations, const Polygon& sheet);

    // ---- preparation --------------------------------------------------------------------
    // Rotated shapes of every part at every angle (about the part's centroid), the target
    // region and the instance table. Called by optimize; tests call it directly.
    void prepare(const std::vector<Polygon>& parts, const std::vector<std::uint32_t>& quantities,
                 const std::vector<double>& angles, const Polygon& region);
    void expand_instances();
    const PreparedShape& shape_of(std::size_t i, const OTSState& s) const;
    Polygon placed_polygon(std::size_t i, const OTSState& s) const;

    // ---- super parts (ots_super_run.cpp) --------------------------------------------------
    // prepare() for the caller's parts, then the pair, array and strip search (as the config
    // asks); when super parts form, the extended part list (caller's parts, then one outline per
    // super part) is prepared again and the super instances are marked. Parts whose rotations
    // are restricted never join a super part.
    void prepare_with_super_parts(const std::vector<Polygon>& parts,
                                  const std::vector<std::uint32_t>& quantities,
                                  const std::vector<double>& angles, const Polygon& region);
    // Placements of the members of super instance i at its state position and rotation.
    void append_member_placements(std::size_t i, const OTSState& s,
                                  std::vector<tarsk::records::Placement>& out) const;
    // Caller's instances an instance stands for (its members for a super part, else 1).
    std::size_t members_of(std::size_t i) const;
    // Jobs with fewer instances keep them single. Blocks cost packing freedom and pay only
    // where the search cannot move every instance on its own in time: on the strip-packing
    // benchmark (up to 99 instances) they made 6 of 13 layouts 3-12 % longer and 2 slightly
    // shorter, on a 270-instance job they left a larger used box, on a 600-instance job at
    // 72 % fill they placed 4 more parts.
    std::size_t super_part_min_instances = 500;
    // Below this share of the region (instances with their share of the spacing) everything
    // fits with room to spare and what counts is how tightly it packs: blocks only cost
    // freedom there (990 instances on a long strip: a start 7 % longer than with single
    // instances, 2.3 points less density after 60 s).
    double super_part_min_fill = 0.4;

    // ---- compaction with contact candidates, clearance map (ots_local_search.cpp) --------
    // Candidate positions from an inner-fit region and neighbours' no-fit polygons (each
    // translated by its neighbour's position): region vertices, no-fit vertices, crossings of
    // region and no-fit edges, crossings of two neighbours' no-fit edges. Duplicates are kept.
    static std::vector<Vec2> candidate_points(
        const std::vector<Polygon>& region_pieces,
        const std::vector<std::pair<const nfp::NFPResult*, Vec2>>& neighbours);
    static std::vector<Vec2> candidate_points(
        const nfp::IFPResult& ifp,
        const std::vector<std::pair<const nfp::NFPResult*, Vec2>>& neighbours) {
        return candidate_points(ifp.pieces(), neighbours);
    }
    // Every ring of every piece (outer ring first, then its holes), pointing into `pieces`.
    static std::vector<const std::vector<Vec2>*> piece_rings(const std::vector<Polygon>& pieces);
    // Pushes a layout towards the region's lower-left corner, largest key (W * y + x) first:
    // while at most `nfp_guided_max_parts` instances are active, to the lowest contact
    // candidate that keeps the layout feasible, else (or when none does) by a step that grows
    // after a feasible move and shrinks after an infeasible one. The state's totals stay
    // current; the caches are left invalid.
    void compact(OTSState& s);
    // Distance from each cell centre of a grid over the region box to the nearest obstacle
    // (placed active instances, fixed obstacles, the region's boundary); 0 inside an instance.
    struct ClearanceMap {
        double cell = 0.0;
        std::int32_t cols = 0;
        std::int32_t rows = 0;
        double origin_x = 0.0;
        double origin_y = 0.0;
        std::vector<float> values;  // row-major
    };
    // A pocket of free space grown from a local maximum of the clearance map.
    struct FreeRegion {
        Vec2 centre;
        float clearance = 0.0f;
        float area = 0.0f;
        BBox box;  // of its cell centres
    };
    void build_clearance_map(const OTSState& s);
    // Pockets of at least max(1, spacing / 2) clearance and more than one cell, largest
    // clearance first, from `clearance`.
    void find_free_regions();
    // Raises the learned weight of the pair with the largest overlap per unit of weight,
    // measuring every pair afresh (for when the caches are not valid).
    void learn_pair_weight(const OTSState& s);

    // ---- start layouts --------------------------------------------------------------------
    OTSState multi_order_blf();
    OTSState grid_start();
    OTSState random_start();
    struct BLFResult {
        OTSState state;
        std::uint64_t placed_count = 0;
        std::uint64_t overlap_count = 0;
        std::vector<bool> placed;  // per instance: put down by the greedy placer
    };
    BLFResult run_blf_with_order(const std::vector<std::uint64_t>& order);

    // ---- penalty ----------------------------------------------------------------------------
    // The pair's overlap amount; with a finite `enough` any value above it may stand for the
    // amount (the measure stops early), for callers that only compare against that bound.
    double pair_amount(std::size_t a, std::size_t v, const OTSState& s, bool& failed,
                       double enough = std::numeric_limits<double>::infinity()) const;
    double outside_amount(std::size_t i, const OTSState& s, bool& failed) const;
    double pair_weight(std::uint64_t key, double amount) const;
    double evaluate_full(OTSState& s);
    void rebuild_caches(const OTSState& s);
    // The pair penalties again from the measured amounts after the pair weights changed (no
    // pair is measured again; the amounts are those of the current positions).
    void reweigh_pairs();
    void read_penalty_totals(OTSState& s) const;
    void update_instance(std::size_t i, const OTSState& s);
    struct InstanceSnapshot {
        std::int64_t index = -1;
        BBox box;
        double outside = 0.0;
        bool failed = false;
        std::vector<std::pair<std::uint32_t, double>> pairs;  // partner, raw amount
    };
    void save_instance(InstanceSnapshot& snap, std::size_t i) const;
    void restore_instance(const InstanceSnapshot& snap);
    std::size_t pick_instance();
    void learn_pair_weight_cached();
    std::int64_t drop_worst(OTSState& s);
    double layout_objective() const;
    std::size_t active_count() const;
    bool is_active(std::size_t i) const { return i >= dropped.size() || !dropped[i]; }

    // ---- the region and where each shape may go ----------------------------------------------
    // The target region may fall apart (obstacles cutting the sheet in two, a compression cut
    // across a shaped sheet): `region_pieces` holds every piece, `region` the largest and
    // `region_shape` all of them (its box the box of every piece, its convex pieces those of
    // every piece).
    void set_region_pieces(std::vector<Polygon> pieces);
    // Makes `pieces` the region in use (a cut of the uncut region, or the uncut region again),
    // leaving the uncut region and its fit areas as they are.
    void install_region(std::vector<Polygon> pieces);
    // Where the reference of one (part, rotation) may lie: every piece of the inner-fit region
    // of every region piece. A shaped or holed region can leave several that do not connect
    // (the arms of a U, the bands on both sides of a wide hole); each counts.
    struct FitArea {
        std::vector<Polygon> pieces;
        std::vector<BBox> boxes;      // per piece
        std::vector<double> weights;  // per piece: running total of the areas, for sampling
        // One rectangle equal to the box clamp (a box-shaped region): the clamp alone is exact.
        bool plain = false;
        // True when q lies in a piece (its boundary, and 1e-7 around its box, included).
        bool contains(Vec2 q) const;
    };
    // Empty pieces when the shape fits nowhere in the region.
    std::shared_ptr<const FitArea> fit_area(std::uint32_t part, std::uint64_t r);
    // p clamped to the region box and, when it lies in no piece of the fit area, moved to the
    // nearest point of the nearest piece (unchanged beyond the clamp when the shape fits nowhere).
    Vec2 place_in_region(std::uint32_t part, std::uint64_t r, Vec2 p);
    // A position drawn in the fit area (a piece by area, then a point of it); the box clamp of
    // a uniform point when the shape fits nowhere.
    Vec2 random_fit_position(std::uint32_t part, std::uint64_t r);
    // True when p lies within the region box (0.1 or `slack`) and in a piece of the fit area or
    // within `slack` of one (the inner-fit regions of shaped regions are traced on a raster).
    bool in_fit_area(std::uint32_t part, std::uint64_t r, Vec2 p, double slack);
    // How far a traced inner-fit region may miss a position where the shape fits (about a
    // raster cell of the region; 0 for a box-shaped region, whose fit area is exact).
    double fit_slack() const;

    // ---- moves -----------------------------------------------------------------------------
    static Vec2 clamp_to_region(Vec2 p, const BBox& shape, const BBox& region);
    void move_rotate(OTSState& s, std::size_t i);
    std::int64_t move_swap(OTSState& s, std::size_t i);
    void move_out_of_overlap(OTSState& s, std::size_t i);

    // ---- reinsertion, ruin, squeeze ----------------------------------------------------------
    bool try_reinsert(std::size_t i, OTSState& s);
    std::uint64_t reinsert_dropped(OTSState& s);
    std::uint64_t ruin(OTSState& s, std::int32_t count);
    void squeeze(OTSState& s);

    // ---- compression -------------------------------------------------------------------------
    // Once every instance sits feasibly: repeatedly cut the target region shorter along the
    // sheet's longer axis, pull the instances beyond the cut inside and separate them again
    // (sampled moves under learned pair weights); a cut that separates becomes the new best.
    // Returns the number of successful cuts. `attempts` bounds the tries.
    std::uint64_t compress(OTSState& s, std::uint64_t attempts);
    // Sampled move of one instance to the position (and allowed rotation) of least weighted
    // penalty; true when it moved. The caches must be valid.
    bool sample_move(OTSState& s, std::size_t i, bool global);
    // Takes every instance that reaches past `from` along the compression axis (y when
    // `along_y`) out of the layout and puts them back one by one, largest first, each at the
    // position and allowed rotation of least weighted overlap in the current region (of free
    // spots, the one ending nearest the region's start), then moves it by the contact moves when
    // it still overlaps. With `from` below the region every instance goes back: a start layout
    // of another make-up for the compression. Returns the instances moved. The caches stay
    // valid.
    std::size_t rebuild_band(OTSState& s, bool along_y, double from);
    // Overlap resolution on the current region: sweeps of sampled moves with weight learning.
    bool separate(OTSState& s, std::uint64_t sweeps);
    double instance_cost(std::size_t i, const OTSState& s, double bound);
    // Weighted overlap of instance i with its neighbours as the circle sets see it: a cheap
    // estimate that only ranks sampled positions (the exact measure decides). The caches and
    // the covers must be valid.
    double circle_cost(std::size_t i, const OTSState& s);
    // Moves overlapping instance i to the exact contact position of least weighted overlap near
    // where it stands: vertices of the no-fit polygons of its neighbours and of its fit area,
    // and the crossings of their edges, within about half its size (nearest first). Such spots
    // touch two or more outlines at once, the slots whole-sized parts in rows need and sampled
    // moves land only near. Candidates are ranked by how deep they lie in the no-fit polygons
    // (weighted like the pairs); the best few are measured exactly. Its own rotation first, the
    // other allowed ones when that leaves it overlapping. True when it moved (to a position of
    // lower cost). The caches must be valid and stay so.
    bool contact_candidate_move(OTSState& s, std::size_t i);
    // Whether the separation makes contact moves in this job (the config's switch and size).
    bool use_exact_contacts() const {
        return config.exact_contacts && instances.size() <= config.exact_contacts_max_instances;
    }
    // Flush moves of instance i in its current rotation: shifts that lay one of its edges on an
    // opposite edge of a partner it overlaps (the partners of the pair cache first, then the
    // deepest one from each position reached, a few hops). Whole-sized parts fit into slots
    // and corners of equal size only at such positions, which the no-fit polygons lose (a
    // slot exactly as wide as the part is a zero-width spike of the no-fit polygon) and sampled
    // moves land only near. Lowers `best` and sets `position` when a shift costs less; i is
    // put back where it was. The caches must be valid.
    void flush_moves(OTSState& s, std::size_t i, double& best, Vec2& position);
    // The instance that i overlaps most where it stands; the instance count when none.
    std::size_t deepest_partner(std::size_t i, const OTSState& s);
    void local_search(OTSState& s);

    void build_placements(OTSState& s) const;

    // One "[OTS]" progress line when `verbose` is on (printf format), through the writer set
    // with set_ots_log_writer, else to standard error.
    void log(const char* format, ...) const __attribute__((format(printf, 2, 3)));

    // ---- settings (read by optimize; set them before it runs) ----------------------------
    OTSConfig config;
    // Fixed outlines in sheet coordinates (locked parts, stock obstacles) the layout must keep
    // clear of.
    std::vector<Polygon> obstacles;
    // Rotated outlines [part][angle] shared by the runs of one call (read only), made over the
    // angle list optimize() is given; when set, optimize() takes that list as it is (no
    // thinning) and prepare() takes the rotated outlines from the table instead of turning the
    // parts.
    std::shared_ptr<const RotatedShapeTable> shared_shapes;
    // The time point by which the run must end whatever its time limit (the solve's deadline);
    // optimize() caps the time limit by what is left to it when the run starts.
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
    // The board this run shares its compressed layouts on with the other runs of one call
    // (null: the run compresses alone).
    std::shared_ptr<OTSSharedBest> shared_best;
    // The no-fit polygons the runs of one call share (null: the run keeps its own only). Used
    // only when it was made for `shared_shapes` and this run's spacing.
    std::shared_ptr<OTSSharedNfps> shared_nfps;
    // Which greedy order a one-order start places by (0 largest area first, 1 largest box,
    // 2 longest perimeter, 3 least filled box first; taken modulo 4): the runs of one call
    // start from different layouts and the board spreads the shortest.
    std::uint32_t start_order = 0;

    // Instances of the prepared job (super parts count as one each).
    std::size_t instance_count() const { return instances.size(); }

  private:
    // The one way in for the optimizer's tests (tests/optimizers/support/ots_access.hpp): they
    // set up and inspect the working state below between calls of the step functions.
    friend struct OTSOptimizerAccess;

    // ---- working state of a run (prepare, the steps and optimize write it) -------------------
    std::mt19937 rng;
    std::vector<Polygon> parts;  // caller's parts
    std::vector<std::uint32_t> quantities;
    std::vector<double> angles;
    Polygon region;
    PreparedShape region_shape;
    std::vector<Polygon> region_pieces;
    std::vector<std::vector<PreparedShape>> shapes;    // [part][rotation]
    std::vector<std::vector<PreparedShape>> inflated;  // grown by spacing / 2, same indexing
    std::vector<std::vector<std::vector<CoverCircle>>> covers;
    std::vector<Vec2> centroids;
    std::vector<OTSInstance> instances;
    std::vector<bool> dropped;
    std::vector<SuperPart> super_parts;
    std::size_t base_part_count = 0;
    ClearanceMap clearance;
    std::vector<FreeRegion> free_region_list;

    // Penalty caches (valid while caches_valid).
    bool caches_valid = false;
    std::vector<BBox> boxes;
    std::vector<double> pair_pen;
    std::vector<double> outside_pen;
    std::vector<std::vector<std::pair<std::uint32_t, double>>> pairs;  // raw amounts, both ways
    std::unordered_map<std::uint64_t, double> increments;              // learned pair weights
    double pair_total = 0.0;
    double outside_total = 0.0;
    std::uint64_t pair_count = 0;
    std::uint64_t failures = 0;  // instances whose measures failed (layout infeasible)
    std::vector<bool> failed;
    double scale = 1.0;
    // No-fit and inner-fit polygons this optimizer computed (its own per-run caches).
    std::uint64_t nfp_computations = 0;
    // Pair amounts as sqrt(area x shape size) rather than raw overlap area (compression).
    // Switch only with the caches rebuilt afterwards.
    bool shaped_overlap = false;

    // ---- the steps of optimize (ots_optimizer.cpp) --------------------------------------------
    struct RunRecord;
    // Time limit, angle list, target region cut by the obstacles, shapes and instances; false
    // when the run was stopped meanwhile.
    bool prepare_run(const std::vector<Polygon>& in_parts,
                     const std::vector<std::uint32_t>& in_quantities,
                     const std::vector<double>& rotations, const Polygon& sheet);
    // The start layout, measured; false when the run was stopped while it was built.
    bool start_layout(RunRecord& run);
    // Drops the worst offenders of an infeasible start and puts back what fits (unless the
    // drop is delayed); true when the annealing is to be skipped (stopped, or all placed).
    bool drop_until_feasible_at_start(RunRecord& run);
    // The annealing loop over single-instance moves, with its periodic work.
    void anneal(RunRecord& run, bool skip_loop);
    // One move of instance i (shift, rotation, swap or jump), kept or rolled back.
    void anneal_move(RunRecord& run, std::size_t i);
    // Applies a random move to instance i; the swap partner, or -1. `pull` moves a feasible
    // layout's instance towards the region's lower-left corner instead of out of overlap.
    std::int64_t propose_move(RunRecord& run, std::size_t i, bool pull);
    // Weight learning, re-measuring, the reinsertion probe, cooling, the penalty history, the
    // delayed drop and ruin-and-recreate, each at its own interval.
    void periodic_work(RunRecord& run, std::uint64_t iteration);
    void probe_reinsert(RunRecord& run, std::uint64_t iteration);
    void delayed_drop(RunRecord& run, std::uint64_t iteration);
    void ruin_and_recreate(RunRecord& run);
    // Drops until feasible when the annealing ended with nothing feasible and dropping was held
    // back.
    void late_drop(RunRecord& run);
    // The layout to hand out: the best (compressed, with dropped instances put back and
    // polished) or, with nothing feasible, the lowest-penalty one thinned until it separates.
    OTSState settle_best(RunRecord& run);
    // Placements checked by the collision engine, utilization and the counts of the result.
    void finish_run(RunRecord& run, OTSState& w, bool measure);
    void record_best(RunRecord& run, const OTSState& s, double objective);
    void record_lowest(RunRecord& run, const OTSState& s);

    struct Grid {
        double cell = 50.0;
        double ox = 0.0, oy = 0.0;
        std::int64_t cols = 0, rows = 0;
        std::vector<std::vector<std::uint32_t>> cells;
        std::vector<std::uint32_t> stamp;
        std::uint32_t tick = 0;
        void init(const BBox& area, double cell_size, std::size_t n);
        void insert(std::uint32_t i, const BBox& b);
        void remove(std::uint32_t i, const BBox& b);
        void query(const BBox& b, std::vector<std::uint32_t>& out);
    };
    Grid grid_;
    std::vector<std::uint32_t> query_buf_;
    struct ScreenedSample {
        double cost = 0.0;
        Vec2 position;
        std::uint64_t rotation = 0;
    };
    std::vector<ScreenedSample> screen_buf_;  // sampled positions of one move, reused
    struct FlushShift {
        double t;  // distance along the partner's edge normal n
        Vec2 n;
    };
    std::vector<FlushShift> flush_shifts_;  // one hop's shifts, reused
    std::vector<Vec2> flush_measured_;      // one hop's distinct positions measured, reused
    std::chrono::steady_clock::time_point start_;
    bool stop_requested() const;
    bool time_up() const;
    void remove_pairs_of(std::size_t i);
    // Puts a dropped instance into the caches (grid, pairs, outside) or takes it out again;
    // both keep the totals equal to a full evaluation.
    void activate_instance(std::size_t i, const OTSState& s);
    void deactivate_instance(std::size_t i);
    // No-fit polygon of moving (part, rotation) around fixed (part, rotation), grown moving
    // shape when the spacing asks for it; inner-fit region of (part, rotation). Kept per run.
    // Null when it failed, or when it is not cached and the run must stop (time up or stopped).
    std::shared_ptr<const nfp::NFPResult> contact_nfp(std::uint32_t fp, std::uint64_t fr,
                                                      std::uint32_t mp, std::uint64_t mr);
    std::unordered_map<std::uint64_t, std::shared_ptr<const nfp::NFPResult>> nfp_map_;
    // Fit areas in the current region, and in the uncut region (a compression cut clips these
    // to the cut's box instead of tracing the cut region again).
    std::unordered_map<std::uint64_t, std::shared_ptr<const FitArea>> fit_map_;
    std::unordered_map<std::uint64_t, std::shared_ptr<const FitArea>> base_fit_map_;
    std::vector<Polygon> base_region_pieces;
    bool region_cut_ = false;  // region = base pieces cut to region_cut_box_
    BBox region_cut_box_;
    std::vector<PreparedShape> region_piece_shapes_;  // per piece, when there are several
    bool region_is_box_ = false;
    std::shared_ptr<const FitArea> make_fit_area(const std::vector<Polygon>& pieces,
                                                 std::uint32_t part, std::uint64_t r);
    // Cuts the base region to `box` (compression); the fit areas follow without new tracing.
    void cut_region_to(const BBox& box);
    void uncut_region();
    void add_pair(std::size_t a, std::size_t b, double amount);
    void measure_instance(std::size_t i, const OTSState& s);
    bool position_clear(std::size_t i, const OTSState& s, double limit) const;
    // Instance i's part's list of allowed rotation indices; null when the part may take any.
    const std::vector<std::uint64_t>* allowed_row(std::size_t i) const;
    std::vector<std::uint64_t> rotation_list(std::size_t i) const;
    // True when instance i's part may take rotation index r (every index without a list).
    bool rotation_allowed(std::size_t i, std::uint64_t r) const;
    double uniform() { return uniform_unit_local(); }
    double uniform_unit_local();
};

// Where the "[OTS]" lines go (one formatted message per call, calls serialised); an empty
// function restores standard error. The engine points it at its own log.
void set_ots_log_writer(std::function<void(std::string_view)> writer);

// How many concurrent runs a request for `runs` gets: at least one, and no more than the
// hardware threads (`hardware_threads` 0, unknown, caps nothing).
inline std::uint64_t ots_run_count(std::uint64_t runs, unsigned hardware_threads) {
    const std::uint64_t want = runs < 1 ? 1 : runs;
    return hardware_threads == 0 || want <= hardware_threads ? want : hardware_threads;
}

// Entry: one run in the caller's thread, or several concurrent runs (at most one per usable
// processor, see ots_run_count and tasks::hardware_threads) with seeds seed + r that share their
// shortest compressed layout (OTSSharedBest); the best result by placements, then utilization, then
// a clearly smaller placement box. Every run works from one rotated-shape table: the share's when
// it was made for `parts` (its angle list is taken as it is, so the allowed rows keep indexing it),
// else one made here over `rotations` thinned to 24 angles. Every run ends by the share's deadline.
OTSResult overlap_then_separate_optimize(const std::vector<Polygon>& parts,
                                         const std::vector<std::uint32_t>& quantities,
                                         const std::vector<double>& rotations, const Polygon& sheet,
                                         const OTSConfig& config,
                                         const std::vector<Polygon>& obstacles = {},
                                         const RunShare& share = {});

}  // namespace tarsk::optimizers

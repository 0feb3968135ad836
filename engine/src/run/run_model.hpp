// The run model of one solve: everything the stages derive from the (preprocessed) problem,
// built once when the solve starts and shared, read-only, by the greedy run and its floor, the
// optimizers' inputs and decoders, the post passes and the further sheets. The one part that
// changes while the solve runs is the post passes' state, which guards itself.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "prepare/rotation_candidates.hpp"
#include "tarsk/optimizers/optimizer_configs.hpp"
#include "tarsk/optimizers/run_inputs.hpp"
#include "tarsk/placement/greedy_result.hpp"
#include "tarsk/polygon.hpp"
#include "tarsk/records/records.hpp"
#include "tarsk/types.hpp"

namespace tarsk::nestengine {

class PostPassCache;

struct RunModel {
    records::ProblemSettings settings;

    // ---- parts and instances ----
    // Per part position: the outer ring (holes dropped) with its orientation normalised.
    std::vector<Polygon> outlines;
    // Per part position: the whole shape, holes included, with its orientation normalised (the
    // NFP-guided placer fills holes of placed parts with it, and parts in holes are checked
    // against it).
    std::vector<Polygon> full_outlines;
    // Per part position: |area| of the outer ring.
    std::vector<double> outline_areas;
    // Per part position: the locked placements naming it, and the quantity less those (never
    // below 0): what a run still has to place.
    std::vector<std::uint32_t> locked_counts;
    std::vector<std::uint32_t> quantities;
    // The free instances (part, copy), parts in order, copies consecutive from 0.
    std::vector<placement::InstanceRef> instances;

    // ---- rotations ----
    // The thinned angle list with the rows of the restricted parts (grain parts always keep the
    // grain direction and its opposite; parts that may not turn only angle 0).
    RotationPlan plan;
    // The plan's rows in the optimizers' form; present only when some part is restricted.
    std::optional<optimizers::AllowedRotations> allowed_rotations;
    // Per part: the plan indices the greedy run tries (its row when restricted, else one
    // symmetry sector of the list when the settings ask for the reduction, else all).
    std::vector<std::vector<std::uint64_t>> greedy_rotations;
    // Per part: the starting rotation index, the best box among greedy_rotations (greedy run)
    // and among the part's row or every angle (optimizers' start solution).
    std::vector<std::uint64_t> greedy_start;
    std::vector<std::uint64_t> optimizer_start;
    // The problem's full angle list and per part the angles of that list it may take, for the
    // post passes (which work on the unthinned list).
    std::vector<double> full_angles;
    std::vector<std::vector<double>> part_angles;
    // Per part and plan angle: the outline turned about its centroid, with its convexity bit.
    // The angles of this table are the plan's.
    std::shared_ptr<const optimizers::PreparedShapes> shapes;

    // ---- sheet frame ----
    bool has_sheet = false;
    std::uint32_t sheet_id = 0;
    std::int32_t sheet_quantity = 0;
    // Boundary of the first stock sheet (holes included) and the box the runs place in (its
    // bounding box less any edge spacing still in the settings); usable_box is false when no
    // room is left.
    Polygon sheet_outline;
    BBox box;
    bool usable_box = false;
    // Regions of the first stock sheet no part may cover (sheet_keep_out_regions).
    std::vector<Polygon> keep_out;

    // ---- locked obstacles ----
    std::vector<records::Placement> locked;
    // Placed outlines (holes included) of the locked placements that name a part.
    std::vector<Polygon> locked_obstacles;
    // Every hazard of the first sheet: locked_obstacles followed by keep_out.
    std::vector<Polygon> obstacles;

    // ---- post passes ----
    // What the post passes of this solve keep between their calls (outline memo, counts),
    // shared by every thread of the solve and dropped with the model: nothing of it reaches
    // another solve. Never null in a model from build_run_model.
    std::shared_ptr<PostPassCache> post_passes;

    const std::vector<double>& angles() const { return plan.angles; }
    std::uint64_t instance_count() const { return instances.size(); }
};

// Builds the model of `problem` (normally the preprocessed copy a solve works on). Works on any
// problem, also one without parts or sheets (the stages then refuse it as before). Throws
// std::length_error when the free instances exceed 32-bit indices (the solve refuses such
// problems before building the model) and std::bad_alloc.
std::shared_ptr<const RunModel> build_run_model(const records::NestingProblem& problem);

// Number of models built in this process (for tests that check a solve builds one).
std::uint64_t run_models_built();

}  // namespace tarsk::nestengine

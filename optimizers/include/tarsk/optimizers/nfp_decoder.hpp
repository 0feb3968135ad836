// The NFP order decoder of the layout optimizers: an order of part instances goes onto one
// sheet, each instance at the bottom-left point of the free region the inner-fit region of the
// sheet leaves after the no-fit polygons of everything placed are taken out. Every position it
// takes has passed the exact collision rule and lies inside the sheet.
//
// One decoder serves one thread and is kept across decodes: the rotated shapes, their grown
// outlines, inner-fit regions and the no-fit polygons it has fetched (from the process-wide
// cache, which other decoders and threads share) stay with it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "tarsk/optimizers/optimizer_configs.hpp"
#include "tarsk/placement/greedy_result.hpp"
#include "tarsk/placement/layout.hpp"
#include "tarsk/polygon.hpp"
#include "tarsk/types.hpp"

namespace tarsk::optimizers {

// How an instance's positions at its different rotations are compared (lower wins; ties go
// to the lowest, then the leftmost box corner).
enum class NfpScore : std::uint8_t {
    UsedLength = 0,  // the layout's length along the fill direction (+y) with the part
    BottomLeft = 1,  // the bottom edge of the part's box
    BoxGrowth = 2,   // the area of the box around the layout and the part (the first part:
                     // its bottom edge)
};

struct NfpDecoderSetup {
    const std::vector<Polygon>* parts = nullptr;
    const std::vector<placement::InstanceRef>* instances = nullptr;
    // rotated_shapes[p][r]: part p turned about its centroid by angles[r]; built when missing.
    const std::vector<std::vector<Polygon>>* rotated_shapes = nullptr;
    const std::vector<double>* angles = nullptr;
    const Polygon* sheet = nullptr;
    const std::vector<Polygon>* obstacles = nullptr;  // locked parts, stock obstacles
    // Per part the rotation indices it may take (null or an empty row: every index).
    const AllowedRotations* allowed = nullptr;
    // Carried for the configuration and not applied: the engine folds part and edge spacing
    // into the outlines and the sheet, and parts may touch as in the bottom-left decoder.
    double spacing = 0.0;
    // True: every instance tries each rotation its part may take (the chromosome's first) and
    // keeps the position of best `score` (least used length along the fill direction, +y, by
    // default), then the lowest, then the leftmost. False: the chromosome's rotation only.
    bool all_rotations = true;
    NfpScore score = NfpScore::UsedLength;
};

// Decode counts of the process, by decoder (for benchmarks; relaxed counters).
struct DecodeCounters {
    std::uint64_t nfp_decodes = 0;
    std::uint64_t blf_decodes = 0;
    std::uint64_t ga_evaluations = 0;
    std::uint64_t sa_evaluations = 0;
};
DecodeCounters decode_counters();
void count_decode(bool nfp);
void count_evaluation(bool genetic);

class NfpDecoder {
  public:
    explicit NfpDecoder(const NfpDecoderSetup& setup);

    // Places `order` with one rotation choice per instance (rotations[i] for instance i).
    // Positions of the order reached after `deadline_ns` (steady clock; 0 = none) or once `stop`
    // answers true are left unplaced; a no-fit polygon being computed then is abandoned, and
    // is not kept: the next decode computes it afresh.
    placement::GreedyPlacementResult decode(const std::vector<std::uint32_t>& order,
                                            const std::vector<std::uint64_t>& rotations,
                                            std::int64_t deadline_ns = 0,
                                            const std::function<bool()>& stop = {});

    // Candidates the exact rule refused, over the decoder's life (a sign of no-fit polygons
    // that do not match the shapes).
    std::uint64_t refused_candidates() const { return refused_; }

  private:
    struct FreeRegion {
        std::uint64_t epoch = 0;
        std::size_t applied = 0;  // placed parts taken out of `pieces`
        double cap = 0.0;         // the pieces cover the region up to this height
        double band = 0.0;        // height of the next band worked out from scratch
        double low = 0.0;         // lowest corner found last
        std::vector<Polygon> pieces;
    };
    struct ShapeEntry {
        bool ready = false;
        bool usable = false;
        Polygon shape;        // rotated part
        Polygon grown;        // grown by half the spacing (the collision engine's outline)
        Polygon nfp_outline;  // grown a little further: the outline the no-fit polygons use
        BBox box;             // of shape
        Polygon ifp;          // inner-fit region of shape in the sheet (translations)
        BBox ifp_box;
        bool ifp_is_box = false;
        // The free translations of the shape, below `cap`, in the decode numbered `epoch`.
        FreeRegion free;
    };
    struct Piece {
        std::vector<Vec2> ring;
        BBox box;
    };
    using Pieces = std::vector<Piece>;
    struct Placed {
        std::uint32_t part = 0;
        std::uint64_t rotation = 0;
        Vec2 t;
        BBox box;                    // of the placed shape
        std::int64_t obstacle = -1;  // index into the obstacle list, -1 for a placed part
    };

    ShapeEntry& entry(std::uint32_t p, std::uint64_t r);
    const Pieces* pieces(const Placed& fixed, std::uint32_t p, std::uint64_t r);
    // Bottom-left translation of (p, r) among the placed shapes; false when none.
    bool find(std::uint32_t p, std::uint64_t r, Vec2& out);

    NfpDecoderSetup setup_;
    std::vector<double> angles_;
    BBox sheet_box_;
    bool sheet_is_box_ = false;
    double e_ = 0.0;
    placement::Layout base_;
    placement::Layout layout_;
    std::vector<Placed> obstacles_;
    std::vector<Polygon> obstacle_outlines_;  // grown a little further, for the no-fit polygons
    std::vector<std::vector<ShapeEntry>> shapes_;
    std::unordered_map<std::uint64_t, std::shared_ptr<const Pieces>> nfps_;
    std::vector<std::vector<std::shared_ptr<const Pieces>>> obstacle_nfps_;
    std::vector<Placed> placed_;
    std::uint64_t refused_ = 0;
    std::uint64_t epoch_ = 0;  // decodes started
    bool stopped_ = false;     // the running decode met its stop inside a no-fit computation
};

}  // namespace tarsk::optimizers

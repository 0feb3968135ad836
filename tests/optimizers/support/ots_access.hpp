// The optimizer tests' one way into the working state of an OTSOptimizer: they build a state
// with the step functions, set a counter or a drop flag, and check what the steps left behind.
#pragma once

#include "tarsk/optimizers/ots/ots_optimizer.hpp"

namespace tarsk::optimizers {

// Each accessor takes a const or a mutable optimizer (O is OTSOptimizer, const or not).
struct OTSOptimizerAccess {
    template <class O>
    static auto& rng(O& o) {
        return o.rng;
    }
    template <class O>
    static auto& instances(O& o) {
        return o.instances;
    }
    template <class O>
    static auto& dropped(O& o) {
        return o.dropped;
    }
    template <class O>
    static auto& angles(O& o) {
        return o.angles;
    }
    template <class O>
    static auto& shapes(O& o) {
        return o.shapes;
    }
    template <class O>
    static auto& super_parts(O& o) {
        return o.super_parts;
    }
    template <class O>
    static auto& base_part_count(O& o) {
        return o.base_part_count;
    }
    template <class O>
    static auto& clearance(O& o) {
        return o.clearance;
    }
    template <class O>
    static auto& free_region_list(O& o) {
        return o.free_region_list;
    }
    template <class O>
    static auto& caches_valid(O& o) {
        return o.caches_valid;
    }
    template <class O>
    static auto& pair_pen(O& o) {
        return o.pair_pen;
    }
    template <class O>
    static auto& pairs(O& o) {
        return o.pairs;
    }
    template <class O>
    static auto& increments(O& o) {
        return o.increments;
    }
    template <class O>
    static auto& shaped_overlap(O& o) {
        return o.shaped_overlap;
    }
    template <class O>
    static double pair_amount(O& o, std::size_t a, std::size_t v, const OTSState& s, bool& failed,
                              double enough) {
        return o.pair_amount(a, v, s, failed, enough);
    }
    template <class O>
    static auto& pair_total(O& o) {
        return o.pair_total;
    }
    template <class O>
    static auto& outside_total(O& o) {
        return o.outside_total;
    }
    template <class O>
    static auto& pair_count(O& o) {
        return o.pair_count;
    }
    template <class O>
    static auto& scale(O& o) {
        return o.scale;
    }
    template <class O>
    static auto& nfp_computations(O& o) {
        return o.nfp_computations;
    }
};

}  // namespace tarsk::optimizers

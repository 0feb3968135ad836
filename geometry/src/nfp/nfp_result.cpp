/*
 * Answers whether a point lies in the closed forbidden region of a no-fit result, and gathers the
 * parts of an inner-fit result into one list.
 */
#include "tarsk/nfp/nfp_result.hpp"

namespace tarsk::nfp {

bool NFPResult::contains(const Vec2& p) const {
    if (!nfp.outer.empty() && nfp.locate(p) != PointLocation::Outside) {
        // A loop's boundary still touches the fixed part, so only its strict interior is free.
        bool in_free_loop = false;
        for (const Polygon& h : holes) {
            if (!h.outer.empty() && h.locate(p) == PointLocation::Inside) {
                in_free_loop = true;
                break;
            }
        }
        // A point inside a free loop still goes on to the components, since one of them may lie
        // within that loop.
        if (!in_free_loop) return true;
    }
    for (const Polygon& c : components) {
        if (!c.outer.empty() && c.locate(p) != PointLocation::Outside) return true;
    }
    return false;
}

std::vector<Polygon> IFPResult::pieces() const {
    std::vector<Polygon> out;
    if (!valid || region.size() < 3) return out;
    out.reserve(1 + components.size());
    // The main region comes first.
    out.emplace_back(region, holes);
    for (const Polygon& c : components) {
        if (c.outer.size() >= 3) out.push_back(c);
    }
    return out;
}

}  // namespace tarsk::nfp

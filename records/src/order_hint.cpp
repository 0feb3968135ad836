#include "tarsk/records/order_hint.hpp"

#include <algorithm>
#include <utility>

namespace tarsk::records {

OrderHint::OrderHint(SimilarityAnalysis&& analysis)
    : descriptors(std::move(analysis.descriptors)),
      pairs(std::move(analysis.pairs)),
      part_order(std::move(analysis.order)),
      preferred_angles(std::move(analysis.preferred_angles)) {
    // The pairs arrive sorted by descending total, so each part's list is best first.
    // A pair naming a part beyond the analysed parts is ignored rather than trusted to size
    // the table.
    const std::size_t part_count = std::max(descriptors.size(), preferred_angles.size());
    pairings.resize(part_count);
    for (const SimilarPair& p : pairs) {
        if (!p.self_pair || p.first != p.second || p.first >= part_count) continue;
        pairings[p.first].push_back(PairingHint{p.total, p.angle, 0.0});
    }
    // Leave the source in the documented empty state even where a move kept capacity.
    analysis.descriptors.clear();
    analysis.pairs.clear();
    analysis.order.clear();
    analysis.preferred_angles.clear();
}

}  // namespace tarsk::records

/*
 * Condenses a run of widget interactions into one rolling hash state, with an optional log of
 * digests. Each digest is folded back into the state, so a later digest depends on the records
 * before it and on their order.
 */
#include "zentra/core/interaction_hasher.hpp"

#include <algorithm>

namespace zentra {

void InteractionHasher::expand_digest(const std::uint64_t& state, std::uint8_t* out,
                                      std::size_t count) {
    // Works on a copy, least significant byte first. At most 32 bytes are written; any beyond that
    // stay untouched.
    std::uint64_t s = state;
    for (std::size_t k = 0; k < 4 && 8 * k < count; ++k) {
        const std::size_t n = std::min<std::size_t>(8, count - 8 * k);
        for (std::size_t i = 0; i < n; ++i)
            out[8 * k + i] = static_cast<std::uint8_t>(s >> (8 * i));
        s = (s ^ (s >> 17)) * kPrime;
    }
}

void InteractionHasher::record(const WidgetId& id, const WidgetResult& result) {
    for (int i = 0; i < 4; ++i) fold(static_cast<std::uint8_t>(id.hash >> (8 * i)));
    fold(result.flags);
    expand_digest(state, digest.data(), digest.size());
    for (std::uint8_t b : digest) fold(b);
    ++records;

    if (mode == kModeLogAll) {
        log.push_back(digest);
    } else if (mode == kModeLogBounded) {
        const std::size_t n = log.size();
        // Drops the older half at once rather than one entry per record: with limit 4, a log of 4
        // shrinks to 2 and then grows to 3.
        if (n >= limit && n >= 2) log.erase(log.begin(), log.begin() + static_cast<long>(n / 2));
        log.push_back(digest);
    }
}

void InteractionHasher::update(const void* bytes, std::size_t length) {
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    for (std::size_t i = 0; i < length; ++i) fold(p[i]);
    dirty = true;
}

void InteractionHasher::fold_u64(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) fold(static_cast<std::uint8_t>(v >> (8 * i)));
    dirty = true;
}

}  // namespace zentra

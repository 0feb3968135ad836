// The context's cache of measured text widths.

#include <cstring>

#include "zentra/core/layout.hpp"

namespace zentra {

float TextMeasureCache::measure(std::string_view text, float size) {
    constexpr std::uint64_t kBasis = 0xcbf29ce484222325ull;
    constexpr std::uint64_t kPrime = 0x100000001b3ull;
    std::uint64_t key = 0;
    std::size_t set = 0;
    if (enabled) {
        key = kBasis;
        for (unsigned char c : text) key = (key ^ c) * kPrime;
        std::uint32_t bits = 0;
        std::memcpy(&bits, &size, sizeof bits);
        key = (key ^ bits) * kPrime;
        set = static_cast<std::size_t>(key & (kSets - 1));
        for (std::size_t way = 0; way < 2; ++way) {
            Entry& e = entries[2 * set + way];
            if (e.valid && e.key == key) {
                e.stamp = ++stamp;
                ++hits;
                return e.width;
            }
        }
        ++misses;
    }

    const float w = (width != nullptr && user != nullptr)
                        ? width(text, size, user)
                        : static_cast<float>(text.size()) * average_char_width * size / 14.0f;

    if (enabled) {
        Entry* a = &entries[2 * set];
        Entry* b = &entries[2 * set + 1];
        Entry* slot = nullptr;
        if (a->valid && a->key == key)
            slot = a;
        else if (b->valid && b->key == key)
            slot = b;
        else if (!a->valid)
            slot = a;
        else if (!b->valid)
            slot = b;
        else
            slot = b->stamp < a->stamp ? b : a;
        if (slot->valid && slot->key != key) ++evictions;
        slot->width = w;
        slot->key = key;
        slot->stamp = ++stamp;
        slot->valid = true;
    }
    return w;
}

}  // namespace zentra

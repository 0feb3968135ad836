// The context's cache of measured text widths.

#include <cstring>

#include "zentra/core/layout.hpp"

namespace zentra {

// Returns how many bytes of text to keep so that they fit together with the suffix. The whole text
// is tried first without the suffix, so text that fits is not shortened to make room for one.
std::size_t TextMeasureCache::fitting_prefix(std::string_view text, float max_width, float size,
                                             std::string_view suffix) {
    if (measure(text, size) <= max_width) return text.size();
    const float room = max_width - measure(suffix, size);
    // The widths of the heads grow with their length: the longest that fits is found by
    // halving, measured past the cache (every head is a new text).
    std::size_t lo = 0;
    std::size_t hi = text.size();
    while (lo < hi) {
        // The midpoint is rounded up so that lo = mid makes progress. With lo 3 and hi 4 it is 4;
        // rounding down would give 3 again and the loop would not end.
        const std::size_t mid = lo + (hi - lo + 1) / 2;
        if (measure_uncached(text.substr(0, mid), size) <= room)
            lo = mid;
        else
            hi = mid - 1;
    }
    while (lo > 0 && (static_cast<unsigned char>(text[lo]) & 0xC0) == 0x80) --lo;
    // The step back over UTF-8 continuation bytes keeps the cut from splitting a character.
    return lo;
}

std::string TextMeasureCache::fitted_text(std::string_view text, float max_width, float size) {
    const std::size_t kept = fitting_prefix(text, max_width, size);
    // A count equal to the full length means nothing was cut, so the dots go on shortened text
    // only.
    if (kept == text.size()) return std::string(text);
    return std::string(text.substr(0, kept)) + "...";
}

// Looks the width up in a two-way cache and computes it on a miss. The key mixes the text bytes
// with the bit pattern of size, so one text at two sizes has two keys.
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
        // The mask works as a modulo only while kSets is a power of two. Set 5 owns entries 10 and
        // 11.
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

    // The estimate counts bytes and treats average_char_width as the width at size 14: 10 bytes at
    // an average of 7 and size 28 give 140.
    const float w = (width != nullptr && user != nullptr)
                        ? width(text, size, user)
                        : static_cast<float>(text.size()) * average_char_width * size / 14.0f;

    if (enabled) {
        Entry* a = &entries[2 * set];
        Entry* b = &entries[2 * set + 1];
        // The slot is chosen in order: the same key, a free entry, then the less recently used
        // one. With both taken and stamps 12 for a and 9 for b, b is replaced.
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

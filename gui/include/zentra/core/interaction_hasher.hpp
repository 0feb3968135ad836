#pragma once

// A running fingerprint of what the widgets did, frame after frame.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "zentra/core/id.hpp"
#include "zentra/core/widget_state.hpp"

namespace zentra {

// Chained 64-bit FNV-1a over every widget's id and result flags, expanded into a 32-byte digest
// after each record. Nothing in the library reads it; it is there for whoever inspects a
// context (replays, regression checks).
class InteractionHasher {
  public:
    using Digest = std::array<std::uint8_t, 32>;

    // Keep the state only.
    static constexpr std::int32_t kModeStateOnly = 0;
    // Log every digest, and fold the draw list's hash at the end of each frame.
    static constexpr std::int32_t kModeLogAll = 1;
    // Log, dropping the oldest half whenever the log reaches `limit`.
    static constexpr std::int32_t kModeLogBounded = 2;

    static constexpr std::uint64_t kOffsetBasis = 0xcbf29ce484222325ull;
    static constexpr std::uint64_t kPrime = 0x100000001b3ull;

    std::uint64_t state = kOffsetBasis;
    Digest digest{};
    bool dirty = false;
    std::vector<Digest> log;
    std::int32_t mode = kModeLogBounded;
    std::uint64_t limit = 1000000;
    std::uint64_t records = 0;

    // Called by every widget once per call with its result.
    void record(const WidgetId& id, const WidgetResult& result);

    // Folds raw bytes (the values a widget edits) into the state.
    void update(const void* bytes, std::size_t length);

    // Folds the eight bytes of v, least significant first, and marks the state dirty.
    void fold_u64(std::uint64_t v);

    // Writes up to 32 bytes of digest derived from a 64-bit state: 8 bytes of the state, then
    // of each further mix (s ^ s >> 17) * prime; nothing for count 0.
    static void expand_digest(const std::uint64_t& state, std::uint8_t* out, std::size_t count);

  private:
    void fold(std::uint8_t byte) { state = (state ^ byte) * kPrime; }
};

}  // namespace zentra

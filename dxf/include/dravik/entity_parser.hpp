#pragma once

// What every entity parser shares: reading the common header groups and extended data.

#include <cstddef>

#include "dravik/entity_common.hpp"
#include "dravik/tokenizer.hpp"

namespace Dravik {

// Applies one group of the common header (8, 6, 430, 5, 48, 420, 440, 62, 370, 60, 67) to
// `common`; false, with `common` unchanged, for any other code. `token` must be the group the
// tokenizer read last.
bool ParseCommonGroup(const Tokenizer& tokenizer, const Token& token, EntityCommon& common);

// Cap on the extended data kept per entity, counting application blocks and values together.
// The format itself allows about 16 KB of extended data per entity, so only a hostile file
// gets near it; groups beyond it are dropped without a message.
inline constexpr std::size_t kMaxExtendedDataItems = 100'000;

// Adds one extended-data group (1000-1071) to `common` and returns true; false, with `common`
// unchanged, for any other code. Values before any 1001 go to a block with an empty name.
// Counts the items already held on every call: a loop over many groups should go through the
// shared entity loop, which keeps that count itself.
bool ParseExtendedData(const Tokenizer& tokenizer, const Token& token, EntityCommon& common);

// Number of extended-data items (blocks plus values) held by `common`.
std::size_t ExtendedDataItemCount(const EntityCommon& common);

}  // namespace Dravik

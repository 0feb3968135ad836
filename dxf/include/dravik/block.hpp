#pragma once

// Block definitions: one record per BLOCK_RECORD table entry or BLOCKS definition, with the
// byte range of the block's body so that its entities can be read on request.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dravik/entity_common.hpp"
#include "dravik/string_pool.hpp"
#include "dravik/tokenizer.hpp"

namespace Dravik {

// One block. A block without a body (no records between its header and ENDBLK, or a table
// entry that the BLOCKS section never defines) has body offset, length and entity count 0.
struct Block {
    std::string name;                // 2
    Point3 base_point;               // 10, 20, 30
    std::uint64_t body_offset = 0;   // absolute file offset of the body's first group 0
    std::uint32_t body_length = 0;   // bytes up to the ENDBLK group, which is outside the body
    std::uint32_t entity_count = 0;  // group-0 records in the body, VERTEX and SEQEND included
    std::int16_t flags = 0;          // 70
    std::string xref_path;           // 1

    friend bool operator==(const Block&, const Block&) = default;
};

// Hashes a name with 64-bit FNV-1a; searchable with a view, without building a string.
struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept {
        return static_cast<std::size_t>(Fnv1a64(s.data(), s.size()));
    }
};

// Name to position in a record list; the last record of a name wins.
using NamePositions = std::unordered_map<std::string, std::size_t, NameHash, std::equal_to<>>;

// Most blocks one file may define; records beyond it are dropped without a message.
inline constexpr std::size_t kMaxBlocks = 1'000'000;

// The block list and its name map, filled first by the BLOCK_RECORD table, then by BLOCKS.
struct BlockTable {
    std::vector<Block> blocks;
    NamePositions positions;

    // The block of `name`, or nullptr; the pointer dies with the next change to the table.
    const Block* Find(std::string_view name) const;

    friend bool operator==(const BlockTable&, const BlockTable&) = default;
};

// Indexes a BLOCKS section into `table`: completes the records the table already holds
// (matched by name, in place) and appends the others, without decoding the bodies.
// `section_offset` is the absolute file offset where the tokenizer's range begins, so that
// body offsets are absolute. Tokenizer errors pass through.
void IndexBlocksSection(Tokenizer& tokenizer, std::uint64_t section_offset, BlockTable& table);

}  // namespace Dravik

/*
 * Indexes block definitions without parsing their entities. IndexBlocksSection walks the tokens,
 * collects the head groups of each BLOCK, and notes where its body starts and how many entities it
 * has. At ENDBLK, Record stores the result in the table, where `positions` maps a name to an index
 * in `blocks`.
 */
#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "dravik/block.hpp"
#include "group_table.hpp"

namespace Dravik {

const Block* BlockTable::Find(std::string_view name) const {
    const auto it = positions.find(name);
    return it == positions.end() ? nullptr : &blocks[it->second];
}

namespace {

// The head groups of a BLOCK definition; the record's own field is signed, the bit pattern of
// the 16-bit flags is kept.
constexpr auto kBlockDefinitionGroups =
    detail::Join(detail::PointGroups<Block, &Block::base_point, 10>,
                 detail::Table<Block>({
                     {1, detail::Text<Block, &Block::xref_path>},
                     {2, detail::Text<Block, &Block::name>},
                     {70, &detail::Set<Block, detail::AsUInt16Bits, &Block::flags>},
                 }));

// The definition being collected between BLOCK and ENDBLK.
struct Collected {
    Block header;
    bool body_started = false;
    std::uint64_t body_start = 0;
    std::uint64_t entity_count = 0;
};

// Clamps instead of wrapping: 4294967296 becomes 4294967295, not 0.
std::uint32_t Saturate32(std::uint64_t value) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(value, UINT32_MAX));
}

// A nameless block is dropped. A repeated name overwrites its entry in place, so the last
// definition wins and the index stays. At kMaxBlocks new names are ignored, but known ones are
// still updated.
void Record(const Collected& block, std::uint64_t end, BlockTable& table) {
    if (block.header.name.empty()) return;
    auto it = table.positions.find(block.header.name);
    if (it == table.positions.end()) {
        if (table.blocks.size() >= kMaxBlocks) return;
        Block fresh;
        fresh.name = block.header.name;
        table.blocks.push_back(std::move(fresh));
        it = table.positions.emplace(block.header.name, table.blocks.size() - 1).first;
    }
    Block& target = table.blocks[it->second];
    target.base_point = block.header.base_point;
    target.flags = block.header.flags;
    target.xref_path = block.header.xref_path;
    target.body_offset = block.body_start;
    target.entity_count = Saturate32(block.entity_count);
    // `end` is where ENDBLK begins, so a body from 500 to 740 has length 240.
    target.body_length =
        block.body_start != 0 && block.entity_count != 0 ? Saturate32(end - block.body_start) : 0;
}

}  // namespace

void IndexBlocksSection(Tokenizer& tokenizer, std::uint64_t section_offset, BlockTable& table) {
    bool in_block = false;
    Collected block;
    Token token;
    for (;;) {
        // Taken before Next, so it marks where the token is read from, not what follows it.
        const std::uint64_t position = section_offset + tokenizer.Offset();
        if (!tokenizer.Next(token)) break;
        if (token.code != 0) {
            // Once the body has started, groups belong to entities; a 2 or 10 there would
            // overwrite the block's name or base point.
            if (!in_block || block.body_started) continue;
            detail::ApplyGroupRule(kBlockDefinitionGroups, block.header, tokenizer, token);
            continue;
        }
        if (token.value == "BLOCK") {
            // A BLOCK without its ENDBLK is dropped; the new one starts afresh.
            block = Collected{};
            in_block = true;
            continue;
        }
        if (!in_block) continue;
        if (token.value == "ENDBLK") {
            Record(block, position, table);
            in_block = false;
            continue;
        }
        if (block.body_started) {
            // Each code 0 record counts, so the VERTEX and SEQEND records of a POLYLINE add one
            // apiece.
            ++block.entity_count;
        } else if (!block.header.name.empty()) {
            block.body_started = true;
            block.body_start = position;
            block.entity_count = 1;
        }
    }
}

}  // namespace Dravik

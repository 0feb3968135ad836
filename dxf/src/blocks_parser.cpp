#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "dravik/block.hpp"

namespace Dravik {

const Block* BlockTable::Find(std::string_view name) const {
    const auto it = positions.find(name);
    return it == positions.end() ? nullptr : &blocks[it->second];
}

namespace {

// The definition being collected between BLOCK and ENDBLK.
struct Collected {
    Block header;
    bool body_started = false;
    std::uint64_t body_start = 0;
    std::uint64_t entity_count = 0;
};

std::uint32_t Saturate32(std::uint64_t value) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(value, UINT32_MAX));
}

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
    target.body_length =
        block.body_start != 0 && block.entity_count != 0 ? Saturate32(end - block.body_start) : 0;
}

}  // namespace

void IndexBlocksSection(Tokenizer& tokenizer, std::uint64_t section_offset, BlockTable& table) {
    bool in_block = false;
    Collected block;
    Token token;
    for (;;) {
        const std::uint64_t position = section_offset + tokenizer.Offset();
        if (!tokenizer.Next(token)) break;
        if (token.code != 0) {
            if (!in_block || block.body_started) continue;
            switch (token.code) {
                case 1:
                    block.header.xref_path.assign(token.value);
                    break;
                case 2:
                    block.header.name.assign(token.value);
                    break;
                case 10:
                    block.header.base_point.x = tokenizer.ValueAsDouble();
                    break;
                case 20:
                    block.header.base_point.y = tokenizer.ValueAsDouble();
                    break;
                case 30:
                    block.header.base_point.z = tokenizer.ValueAsDouble();
                    break;
                case 70:
                    block.header.flags = static_cast<std::int16_t>(tokenizer.ValueAsUInt16());
                    break;
                default:
                    break;
            }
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
            ++block.entity_count;
        } else if (!block.header.name.empty()) {
            block.body_started = true;
            block.body_start = position;
            block.entity_count = 1;
        }
    }
}

}  // namespace Dravik

#pragma once

// Content hash of a whole draw list, used to tell whether a frame's drawing changed.

#include <cstdint>

namespace zentra::paint {

class DrawList;

// 64-bit FNV-1a over the four layers: per layer its index and command count, per command its
// kind and the fields that show on screen (not depths, not the font slot of Text).
std::uint64_t compute_draw_list_hash(const DrawList& list);

}  // namespace zentra::paint

#pragma once

// Helpers of the entity index cache (Reader::Impl::LoadIndexCache and SaveIndexCache): the
// entity index of a DXF file kept in a file of its own in the per-user cache folder, so that
// opening the unchanged drawing again can skip the scan of its ENTITIES section. Off unless a
// reader switches it on. A cache file is untrusted input: it is used only when it belongs to
// the drawing (size, modification time, a hash of the drawing's first and last 64 KiB and
// the ENTITIES range) and every count, offset and id in it checks out against the cache file
// and the drawing; any problem is a miss, never an error.

#include <cstdint>
#include <filesystem>
#include <string>

namespace Dravik::detail {

// The cache folder: <per-user cache folder>/dravik; empty when there is none.
std::filesystem::path IndexCacheDirectory();
// "%016llx.idx" of the 64-bit FNV-1a hash of the path's bytes.
std::string IndexCacheFileName(const std::string& dxf_path);

}  // namespace Dravik::detail

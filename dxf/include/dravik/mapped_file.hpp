#pragma once

// The reader's read-only bytes: a copy of its DXF file (a very large one mapped into memory), or
// a buffer it owns.

#include <cstdint>
#include <string>

#include "platform/mapped_file.hpp"

namespace Dravik {

// The whole DXF file read (mapped read-only when very large), with the path it was opened by
// (the key of the entity index cache), or a copy of a drawing held in memory (no path). Movable,
// not copyable; the destructor closes.
class MappedFile {
  public:
    // False when the file cannot be opened or mapped, or is not a regular file.
    bool Open(const std::string& path);
    // Takes ownership of `bytes`; always succeeds.
    void Adopt(std::string bytes);
    void Close() noexcept;
    const char* Data() const noexcept { return owns_bytes() ? buffer_.data() : file_.Data(); }
    std::uint64_t Size() const noexcept { return owns_bytes() ? buffer_.size() : file_.Size(); }
    bool IsOpen() const noexcept { return owns_bytes() || file_.IsOpen(); }
    // A drawing given as bytes, not opened from a file.
    bool InMemory() const noexcept { return in_memory_; }
    // The bytes are those of a mapping of the file.
    bool Mapped() const noexcept { return file_.IsOpen(); }
    // Empty for a drawing held in memory.
    const std::string& Path() const noexcept { return path_; }

  private:
    bool owns_bytes() const noexcept { return in_memory_ || copied_; }

    std::string path_;
    std::string buffer_;
    platform::MappedFile file_;
    bool in_memory_ = false;
    bool copied_ = false;
};

}  // namespace Dravik

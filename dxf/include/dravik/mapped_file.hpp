#pragma once

// The reader's read-only bytes: its DXF file mapped into memory, or a buffer it owns.

#include <cstdint>
#include <string>

#include "platform/mapped_file.hpp"

namespace Dravik {

// The whole DXF file mapped read-only, with the path it was opened by (the key of the entity
// index cache), or a copy of a drawing held in memory (no path). Movable, not copyable; the
// destructor closes.
class MappedFile {
  public:
    // False when the file cannot be opened or mapped, or is not a regular file.
    bool Open(const std::string& path);
    // Takes ownership of `bytes`; always succeeds.
    void Adopt(std::string bytes);
    void Close() noexcept;
    const char* Data() const noexcept { return in_memory_ ? buffer_.data() : file_.Data(); }
    std::uint64_t Size() const noexcept { return in_memory_ ? buffer_.size() : file_.Size(); }
    bool IsOpen() const noexcept { return in_memory_ || file_.IsOpen(); }
    bool InMemory() const noexcept { return in_memory_; }
    // Empty for a drawing held in memory.
    const std::string& Path() const noexcept { return path_; }

  private:
    std::string path_;
    std::string buffer_;
    platform::MappedFile file_;
    bool in_memory_ = false;
};

}  // namespace Dravik

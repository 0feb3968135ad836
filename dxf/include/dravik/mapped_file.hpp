#pragma once

// The reader's read-only bytes: a copy of its DXF file (a very large one mapped into memory), or
// a buffer it owns.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/mapped_file.hpp"

namespace Dravik {

// Returns the pages of a file's copy to the system in one piece.
struct CopyUnmap {
    std::size_t length = 0;
    void operator()(char* bytes) const noexcept;
};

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
    const char* Data() const noexcept {
        return in_memory_ ? buffer_.data() : copy_ ? copy_.get() : file_.Data();
    }
    std::uint64_t Size() const noexcept {
        return in_memory_ ? buffer_.size() : copy_ ? copy_size_ : file_.Size();
    }
    bool IsOpen() const noexcept { return in_memory_ || copy_ || file_.IsOpen(); }
    // A drawing given as bytes, not opened from a file.
    bool InMemory() const noexcept { return in_memory_; }
    // The bytes are those of a mapping of the file.
    bool Mapped() const noexcept { return file_.IsOpen(); }
    // Empty for a drawing held in memory.
    const std::string& Path() const noexcept { return path_; }

  private:
    std::string path_;
    std::string buffer_;
    std::unique_ptr<char, CopyUnmap> copy_;
    std::uint64_t copy_size_ = 0;
    platform::MappedFile file_;
    bool in_memory_ = false;
};

}  // namespace Dravik

#pragma once

// The reader's read-only mapping of its DXF file.

#include <cstdint>
#include <string>

#include "platform/mapped_file.hpp"

namespace Dravik {

// The whole DXF file mapped read-only, with the path it was opened by (the key of the entity
// index cache). Movable, not copyable; the destructor closes.
class MappedFile {
  public:
    // False when the file cannot be opened or mapped, or is not a regular file.
    bool Open(const std::string& path);
    void Close() noexcept;
    const char* Data() const noexcept { return file_.Data(); }
    std::uint64_t Size() const noexcept { return file_.Size(); }
    bool IsOpen() const noexcept { return file_.IsOpen(); }
    const std::string& Path() const noexcept { return path_; }

  private:
    std::string path_;
    platform::MappedFile file_;
};

}  // namespace Dravik

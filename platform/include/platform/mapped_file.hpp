#pragma once

// A whole file mapped read-only into memory.

#include <cstdint>
#include <string>

namespace platform {

// Opens `path` (UTF-8) read-only when it names a regular file and gives its size; -1 for a name
// with a NUL in it, a file that cannot be opened, and anything that is not a regular file (a
// FIFO is opened non-blocking, so it never waits for a writer). The caller closes the result.
int open_regular_file(const std::string& path, std::uint64_t& size);

// Read-only mapping of one regular file. Movable, not copyable; the destructor unmaps and closes.
// Only regular files are accepted: directories, FIFOs and devices fail to open (a FIFO is opened
// non-blocking, so it never hangs). The bytes must not change while mapped: if another process
// truncates the file, reading the lost pages raises SIGBUS, which no reader can guard against.
class MappedFile {
  public:
    MappedFile() = default;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    ~MappedFile();

    // Maps `path` (UTF-8). False when it cannot be opened, is not a regular file or cannot be
    // mapped. An empty file opens with a null Data().
    bool Open(const std::string& path);
    void Close() noexcept;
    const char* Data() const noexcept { return data_; }
    std::uint64_t Size() const noexcept { return size_; }
    bool IsOpen() const noexcept { return fd_ >= 0; }

  private:
    const char* data_ = nullptr;
    std::uint64_t size_ = 0;
    int fd_ = -1;
};

}  // namespace platform

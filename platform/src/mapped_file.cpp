/*
 * Opens a regular file, maps it whole and keeps descriptor, pointer and size together until
 * Close() or destruction. The descriptor alone tells whether a file is open, since an empty file
 * has one but no mapping. Open() sets the members only once every step has succeeded.
 */
#include "platform/mapped_file.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <utility>

namespace platform {

int open_regular_file(const std::string& path, std::uint64_t& size) {
    // A path with an embedded NUL would silently name a different file.
    if (path.empty() || path.find('\0') != std::string::npos) return -1;
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    struct stat st {};
    // Checked on the open descriptor, not the path, so type and size belong to the very file that
    // is returned.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
        ::close(fd);
        return -1;
    }
    size = static_cast<std::uint64_t>(st.st_size);
    return fd;
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      fd_(std::exchange(other.fd_, -1)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    if (this != &other) {
        // The current mapping and descriptor must go first, or overwriting the members would leak
        // them.
        Close();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

MappedFile::~MappedFile() { Close(); }

bool MappedFile::Open(const std::string& path) {
    // The old file is released before the new one is tried, so a failed Open() leaves the object
    // closed.
    Close();
    std::uint64_t size = 0;
    const int fd = open_regular_file(path, size);
    if (fd < 0) return false;
    // mmap refuses a length of zero, so an empty file skips it and still opens.
    if (size > 0) {
        if (size > static_cast<std::uint64_t>(SIZE_MAX)) {
            ::close(fd);
            return false;
        }
        void* base = ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (base == MAP_FAILED) {
            ::close(fd);
            return false;
        }
        data_ = static_cast<const char*>(base);
    }
    size_ = size;
    fd_ = fd;
    return true;
}

void MappedFile::Close() noexcept {
    if (fd_ < 0) return;
    if (data_ != nullptr) ::munmap(const_cast<char*>(data_), static_cast<std::size_t>(size_));
    ::close(fd_);
    data_ = nullptr;
    size_ = 0;
    fd_ = -1;
}

}  // namespace platform

#include "dravik/mapped_file.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <memory>
#include <utility>

namespace Dravik {

namespace {

// Drawings up to this size are read into memory; larger ones are mapped rather than held twice.
constexpr std::uint64_t kMaxCopiedBytes = std::uint64_t{1} << 30;

enum class CopyResult { Copied, Refused, Map };

// Reads the regular file at `path` into fresh pages of its own, as far as it can be read:
// another program may rewrite the drawing meanwhile, and a mapping of a file that shrinks kills
// the process on its lost pages. Empty and very large files are left to the mapping.
CopyResult CopyFile(const std::string& path, std::unique_ptr<char, CopyUnmap>& out,
                    std::uint64_t& out_size) {
    std::uint64_t size = 0;
    const int fd = platform::open_regular_file(path, size);
    if (fd < 0) return CopyResult::Refused;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    if (size == 0 || size > kMaxCopiedBytes) return CopyResult::Map;
    const auto length = static_cast<std::size_t>(size);
    // Anonymous pages, not the heap: no zero fill by hand, huge pages where the system has them,
    // and the whole copy goes back to the system on close.
    void* pages =
        ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) return CopyResult::Map;
    std::unique_ptr<char, CopyUnmap> bytes(static_cast<char*>(pages), CopyUnmap{length});
#ifdef MADV_HUGEPAGE
    if (length >= (std::size_t{4} << 20)) (void)::madvise(pages, length, MADV_HUGEPAGE);
#endif
    std::size_t got = 0;
    while (got < length) {
        const ssize_t n = ::pread(fd, bytes.get() + got, length - got, static_cast<off_t>(got));
        if (n < 0) {
            if (errno == EINTR) continue;
            return CopyResult::Refused;
        }
        if (n == 0) break;  // shrunk meanwhile: read as far as it goes
        got += static_cast<std::size_t>(n);
    }
    out = std::move(bytes);
    out_size = got;
    return CopyResult::Copied;
}

}  // namespace

void CopyUnmap::operator()(char* bytes) const noexcept {
    if (bytes != nullptr) (void)::munmap(bytes, length);
}

bool MappedFile::Open(const std::string& path) {
    Close();
    switch (CopyFile(path, copy_, copy_size_)) {
        case CopyResult::Copied:
            path_ = path;
            return true;
        case CopyResult::Refused:
            return false;
        case CopyResult::Map:
            break;
    }
    path_ = path;
    return file_.Open(path);
}

void MappedFile::Adopt(std::string bytes) {
    Close();
    buffer_ = std::move(bytes);
    in_memory_ = true;
}

void MappedFile::Close() noexcept {
    copy_.reset();
    copy_size_ = 0;
    if (in_memory_) {
        buffer_.clear();
        buffer_.shrink_to_fit();
        in_memory_ = false;
    }
    file_.Close();
    path_.clear();
}

}  // namespace Dravik

#include "dravik/mapped_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace Dravik {

namespace {

// Drawings up to this size are read into memory; larger ones are mapped rather than held twice.
constexpr std::uint64_t kMaxCopiedBytes = std::uint64_t{1} << 30;

enum class CopyResult { Copied, Refused, TooLarge };

// The bytes of the regular file at `path`, as far as they can be read: another program may
// rewrite the drawing meanwhile, and a mapping of a truncated file kills the process on its
// lost pages.
CopyResult CopyFile(const std::string& path, std::string& out) {
    if (path.empty() || path.find('\0') != std::string::npos) return CopyResult::Refused;
    int fd;
    do {
        // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused below.
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return CopyResult::Refused;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) return CopyResult::Refused;
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (size > kMaxCopiedBytes) return CopyResult::TooLarge;
    out.resize(static_cast<std::size_t>(size));
    std::size_t got = 0;
    while (got < out.size()) {
        const ssize_t n = ::pread(fd, out.data() + got, out.size() - got, static_cast<off_t>(got));
        if (n < 0) {
            if (errno == EINTR) continue;
            out.clear();
            return CopyResult::Refused;
        }
        if (n == 0) break;  // shrunk meanwhile: read as far as it goes
        got += static_cast<std::size_t>(n);
    }
    out.resize(got);
    return CopyResult::Copied;
}

}  // namespace

bool MappedFile::Open(const std::string& path) {
    Close();
    switch (CopyFile(path, buffer_)) {
        case CopyResult::Copied:
            path_ = path;
            copied_ = true;
            return true;
        case CopyResult::Refused:
            buffer_.clear();
            return false;
        case CopyResult::TooLarge:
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
    if (in_memory_ || copied_) {
        buffer_.clear();
        buffer_.shrink_to_fit();
        in_memory_ = false;
        copied_ = false;
        path_.clear();
    }
    if (!file_.IsOpen()) return;
    file_.Close();
    path_.clear();
}

}  // namespace Dravik

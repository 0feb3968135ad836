#include "tarsk/output/output_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>
#include <string_view>
#include <system_error>

namespace tarsk::output {

namespace fs = std::filesystem;

namespace {

// The mkstemp template of the temporary file beside `target`: the target's name and a suffix.
// A name already near the longest a folder entry may have is cut short for the suffix, or a
// name the file system accepts could not be saved under.
std::string output_temporary_template(const std::string& target) {
    constexpr std::string_view kSuffix = ".tmpXXXXXX";
    const std::size_t slash = target.find_last_of('/');
    const std::size_t name_start = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t room = NAME_MAX - kSuffix.size();
    std::string out = target.substr(0, name_start + std::min(target.size() - name_start, room));
    out += kSuffix;
    return out;
}

// Creates the file of a template ending in six X's, the X's replaced by a name of no file
// there yet, for writing. It is made as any new file is (mode 0666 less the user's umask, or
// the folder's default ACL), not 0600 as by mkstemp. The descriptor, or -1 with errno set.
int create_output_temporary(std::string& templ) {
    static constexpr char kLetters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static std::atomic<std::uint64_t> counter{0};
    std::random_device entropy;
    const std::size_t first = templ.size() - 6;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::uint64_t v = (static_cast<std::uint64_t>(entropy()) << 32) ^ entropy() ^
                          (counter.fetch_add(1) * 0x9e3779b97f4a7c15ull);
        for (std::size_t i = 0; i < 6; ++i, v /= 62) templ[first + i] = kLetters[v % 62];
        const int fd = ::open(templ.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

}  // namespace

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {}

OutputFile::~OutputFile() { discard(); }

void OutputFile::discard() {
    if (stream_ != nullptr) {
        std::fclose(stream_);
        stream_ = nullptr;
    }
    if (!temp_.empty()) {
        ::unlink(temp_.c_str());
        temp_.clear();
    }
}

bool OutputFile::open() {
    discard();
    error_.clear();
    if (path_.empty()) {
        error_ = "empty path";
        return false;
    }

    std::error_code ec;
    const fs::file_status st = fs::status(path_, ec);
    const bool exists = !ec && fs::exists(st);
    if (exists && !fs::is_regular_file(st)) {
        if (fs::is_directory(st)) {
            error_ = "is a directory";
            return false;
        }
        // A device or pipe: write in place, there is nothing to rename over. Opened without
        // blocking, so that a pipe nobody reads fails at once instead of hanging the program.
        const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            error_ = std::strerror(errno);
            return false;
        }
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        stream_ = ::fdopen(fd, "wb");
        if (stream_ == nullptr) {
            error_ = std::strerror(errno);
            ::close(fd);
            return false;
        }
        return true;
    }

    target_ = path_;
    // Replace the file the link points to, not the link itself; also a file not there yet (a
    // program the machine has taken from its folder), so the links are followed one by one.
    for (int depth = 0; depth < 40 && fs::is_symlink(fs::symlink_status(target_, ec)); ++depth) {
        const fs::path to = fs::read_symlink(target_, ec);
        if (ec) break;
        target_ = (to.is_absolute() ? to : fs::path(target_).parent_path() / to).string();
    }

    // The rename would replace even a file the user may not write; refuse it as opening it
    // for writing would.
    if (exists && ::access(target_.c_str(), W_OK) != 0) {
        error_ = std::strerror(errno);
        return false;
    }

    std::string name = output_temporary_template(target_);
    const int fd = create_output_temporary(name);
    if (fd < 0) {
        error_ = std::strerror(errno);
        return false;
    }
    temp_ = name;
    // A replaced file keeps its permissions; a new one has those the umask gives.
    struct stat target_stat {};
    if (exists && ::stat(target_.c_str(), &target_stat) == 0)
        ::fchmod(fd, target_stat.st_mode & 07777);

    stream_ = ::fdopen(fd, "wb");
    if (stream_ == nullptr) {
        error_ = std::strerror(errno);
        ::close(fd);
        discard();
        return false;
    }
    return true;
}

bool OutputFile::commit() {
    if (stream_ == nullptr) {
        if (error_.empty()) error_ = "file not open";
        return false;
    }
    bool ok = std::fflush(stream_) == 0 && std::ferror(stream_) == 0;
    int saved = ok ? 0 : errno;
    if (ok && !temp_.empty() && ::fsync(::fileno(stream_)) != 0) {
        ok = false;
        saved = errno;
    }
    const int close_rc = std::fclose(stream_);
    stream_ = nullptr;
    if (ok && close_rc != 0) {
        ok = false;
        saved = errno;
    }
    if (ok && !temp_.empty() && std::rename(temp_.c_str(), target_.c_str()) != 0) {
        ok = false;
        saved = errno;
    }
    if (!ok) {
        error_ = saved != 0 ? std::strerror(saved) : "write failed";
        discard();
        return false;
    }
    temp_.clear();
    return true;
}

tarsk::Result<void> write_file_atomically(const std::string& path, std::string_view bytes) {
    OutputFile file(path);
    bool ok = file.open();
    if (ok && !bytes.empty()) {
        ok = std::fwrite(bytes.data(), 1, bytes.size(), file.stream()) == bytes.size();
    }
    if (ok) ok = file.commit();
    if (!ok) {
        std::string reason = file.error().empty() ? "write failed" : file.error();
        return tarsk::Result<void>::from_error(tarsk::ErrorCode::OperationFailed,
                                               "Cannot write file: " + path + " (" + reason + ")");
    }
    return tarsk::Result<void>::success();
}

}  // namespace tarsk::output

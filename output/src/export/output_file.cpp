#include "tarsk/output/output_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

namespace tarsk::output {

namespace fs = std::filesystem;

namespace {

// The mkstemp template of the temporary file beside `target`: the target's name and a suffix.
// A name already near the longest a folder entry may have is cut short for the suffix, or a
// name the file system accepts could not be saved under.
std::string temporary_template(const std::string& target) {
    constexpr std::string_view kSuffix = ".tmpXXXXXX";
    const std::size_t slash = target.find_last_of('/');
    const std::size_t name_start = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t room = NAME_MAX - kSuffix.size();
    std::string out = target.substr(0, name_start + std::min(target.size() - name_start, room));
    out += kSuffix;
    return out;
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
    if (fs::is_symlink(fs::symlink_status(path_, ec))) {
        // Replace the file the link points to, not the link itself.
        const fs::path resolved = fs::weakly_canonical(path_, ec);
        if (!ec) target_ = resolved.string();
    }

    // The rename would replace even a file the user may not write; refuse it as opening it
    // for writing would.
    if (exists && ::access(target_.c_str(), W_OK) != 0) {
        error_ = std::strerror(errno);
        return false;
    }

    const std::string templ = temporary_template(target_);
    std::vector<char> name(templ.begin(), templ.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
        error_ = std::strerror(errno);
        return false;
    }
    temp_ = name.data();
    // mkstemp creates the file 0600; give it the target's permissions, or the usual 0644.
    mode_t mode = 0644;
    struct stat target_stat {};
    if (exists && ::stat(target_.c_str(), &target_stat) == 0) mode = target_stat.st_mode & 07777;
    ::fchmod(fd, mode);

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

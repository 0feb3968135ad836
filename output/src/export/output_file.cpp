#include "tarsk/output/output_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/replace_file.hpp"

namespace tarsk::output {

namespace fs = std::filesystem;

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

    // Replace the file the link points to, not the link itself; also a file not there yet (a
    // program the machine has taken from its folder).
    target_ = platform::link_destination(path_).string();

    // The rename would replace even a file the user may not write; refuse it as opening it
    // for writing would.
    if (exists && ::access(target_.c_str(), W_OK) != 0) {
        error_ = std::strerror(errno);
        return false;
    }

    std::string name = platform::temporary_template(target_, ".tmpXXXXXX");
    const int fd = platform::create_temporary(name);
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

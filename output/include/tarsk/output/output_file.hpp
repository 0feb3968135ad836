// Safe replacement of output files: everything is written to a temporary file beside the
// target and renamed over it only after every byte reached the disk, so that a failed or short
// write (full disk, unwritable folder) is reported and leaves an existing file as it was.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "tarsk/types.hpp"

namespace tarsk::output {

// One output file being written. Not copyable; owned by one thread at a time.
// A target that exists and is not a regular file (a device such as /dev/full, a pipe) is
// written in place, since it cannot be replaced by a rename; its write errors are still
// reported by commit().
class OutputFile {
  public:
    explicit OutputFile(std::string path);
    // Closes and deletes the temporary file when commit() has not succeeded.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Opens the temporary file; false (with error()) when it cannot be created.
    bool open();
    // The stream to write to; null before a successful open() and after commit().
    std::FILE* stream() const { return stream_; }
    // Flushes, syncs and closes the stream and renames the temporary file onto the target.
    // False (with error()) when any write, the close or the rename failed; the target is then
    // unchanged and the temporary file removed.
    bool commit();

    const std::string& path() const { return path_; }
    // Why the last open() or commit() failed.
    const std::string& error() const { return error_; }

  private:
    void discard();

    std::string path_;
    std::string target_;  // the file finally replaced (the path, or a symlink's target)
    std::string temp_;    // empty when writing in place
    std::FILE* stream_ = nullptr;
    std::string error_;
};

// Writes the bytes to the path through an OutputFile. Failure: code 7 (OperationFailed) with
// "Cannot write file: <path> (<reason>)".
tarsk::Result<void> write_file_atomically(const std::string& path, std::string_view bytes);

}  // namespace tarsk::output

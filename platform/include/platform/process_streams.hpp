#pragma once

namespace platform {

// Opens /dev/null on each of the standard descriptors 0, 1 and 2 the process was started
// without (`program >&-`). Otherwise the next file or connection the program opens takes that
// number, and whatever is printed to the closed stream is written into it: into the window
// system's connection, which then hangs, or into a file being saved. Call first thing in main,
// before anything is opened.
void open_missing_standard_streams();

// Makes a write to a pipe nobody reads any more (`program | head -1`, a log viewer that was
// closed) fail with EPIPE instead of ending the process with SIGPIPE; the program's writes
// check their results. Left alone when the signal is already handled or ignored. Programs
// this process starts get the default back (see open_with_desktop).
void ignore_broken_pipes();

}  // namespace platform

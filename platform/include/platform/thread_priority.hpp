#pragma once

namespace platform {

// Makes the calling thread yield to the program's interactive threads: background work (a
// solver's workers) keeps the processor only while the GUI thread does not want it. Threads
// the caller starts afterwards inherit the lower priority. Does nothing where the system
// refuses or has no such notion.
void lower_current_thread_priority();

}  // namespace platform

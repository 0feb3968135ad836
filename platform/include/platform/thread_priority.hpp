#pragma once

namespace platform {

// Makes the calling thread yield to the program's interactive threads: background work (a
// solver's workers) keeps the processor only while the GUI thread does not want it. Threads
// the caller starts afterwards inherit the lower priority. Does nothing where the system
// refuses or has no such notion.
void lower_current_thread_priority();

// The calling thread's nice value (0 where the system has no such notion or does not say).
int current_thread_nice();

// Lowers the calling thread's priority to the nice value `nice` when it is higher now; never
// raises it (an ordinary process could not take it back). A task system calls it on a worker
// with the nice value of the thread that handed the work over, as a thread started by that
// thread would have inherited it.
void lower_current_thread_priority_to(int nice);

}  // namespace platform

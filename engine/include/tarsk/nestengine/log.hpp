// The engine's one diagnostic channel. Every note the engine writes (verbose progress, warnings
// such as a validation summary) goes through log_printf; by default to stderr, tags and line
// ends as written. An application can redirect the lines to its own log.
#pragma once

#include <functional>
#include <string_view>

namespace tarsk::nestengine {

// Receives one formatted message (usually a single line ending in '\n'). May be called from
// several threads, never concurrently (calls are serialised).
using LogSink = std::function<void(std::string_view message)>;

// Replaces the sink; an empty function restores stderr. Returns the previous sink.
LogSink set_log_sink(LogSink sink);

// printf-style message to the sink. A message longer than 4 KiB is cut.
void log_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace tarsk::nestengine

/*
 * Formats printf-style messages and passes them to a replaceable process-wide sink, or to stderr
 * while none is set.
 */
#include "tarsk/nestengine/log.hpp"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <utility>

namespace tarsk::nestengine {

namespace {

std::mutex& sink_mutex() {
    static std::mutex m;
    return m;
}

LogSink& current_sink() {
    static LogSink sink;
    return sink;
}

}  // namespace

LogSink set_log_sink(LogSink sink) {
    std::lock_guard<std::mutex> lock(sink_mutex());
    return std::exchange(current_sink(), std::move(sink));
}

void log_printf(const char* format, ...) {
    char buffer[4096];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n < 0) return;
    // vsnprintf returns the length of the untruncated text: for a 5000-character message only the
    // 4095 that fit before the terminator are passed on.
    const std::size_t length = static_cast<std::size_t>(n) < sizeof buffer
                                   ? static_cast<std::size_t>(n)
                                   : sizeof buffer - 1;
    // Held through the sink call, so messages go out one at a time and set_log_sink waits for a
    // call in progress.
    std::lock_guard<std::mutex> lock(sink_mutex());
    if (current_sink()) {
        try {
            current_sink()(std::string_view(buffer, length));
        } catch (...) {
            // A failing sink must not take the solve down; the message is lost.
        }
        return;
    }
    std::fwrite(buffer, 1, length, stderr);
    std::fflush(stderr);
}

}  // namespace tarsk::nestengine

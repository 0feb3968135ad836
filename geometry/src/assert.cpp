/*
 * Prints a failed invariant with its place in the source to stderr, flushes and aborts, so control
 * never returns.
 */
#include "tarsk/assert.hpp"

#include <cstdio>
#include <cstdlib>

namespace tarsk {

void assertion_failed(const char* condition, const char* what, const char* file,
                      int line) noexcept {
    std::fprintf(stderr, "%s:%d: invariant failed: %s (%s)\n", file, line, condition,
                 what != nullptr ? what : "");
    std::fflush(stderr);
    std::abort();
}

}  // namespace tarsk

// TARSK_ASSERT: invariant checks of the library code. They stay on in every build without
// NDEBUG (the sanitizer test build keeps them), and cost nothing in release builds.
#pragma once

namespace tarsk {

// Prints "<file>:<line>: invariant failed: <condition> (<what>)" to stderr and aborts.
[[noreturn]] void assertion_failed(const char* condition, const char* what, const char* file,
                                   int line) noexcept;

}  // namespace tarsk

#ifdef NDEBUG
#define TARSK_ASSERT(condition, what) ((void)0)
#else
#define TARSK_ASSERT(condition, what)                                          \
    ((condition) ? (void)0                                                     \
                 : ::tarsk::assertion_failed(#condition, (what), __FILE__, __LINE__))
#endif

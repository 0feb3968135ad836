// TARSK_ASSERT: invariant checks of the library code. They stay on in every build without
// NDEBUG (the sanitizer test build keeps them), and cost nothing in release builds.
#pragma once

#include <string>

namespace tarsk {

// Prints "<file>:<line>: invariant failed: <condition> (<what>)" to stderr and aborts.
[[noreturn]] void assertion_failed(const char* condition, const char* what, const char* file,
                                   int line) noexcept;

}  // namespace tarsk

#ifdef NDEBUG
#define TARSK_ASSERT(condition, what) ((void)0)
#else
#define TARSK_ASSERT(condition, what) \
    ((condition) ? (void)0 : ::tarsk::assertion_failed(#condition, (what), __FILE__, __LINE__))
#endif

// TARSK_ASSERT_NO_FAULT(checker(...)): runs an invariant checker that returns an empty string
// when the invariant holds and else the first violation, and aborts with that text. In NDEBUG
// builds the checker is not called at all, so it may be as expensive as it needs to be.
#ifdef NDEBUG
#define TARSK_ASSERT_NO_FAULT(fault_expression) ((void)0)
#else
#define TARSK_ASSERT_NO_FAULT(fault_expression)                                               \
    do {                                                                                      \
        const std::string tarsk_fault_text_ = (fault_expression);                             \
        if (!tarsk_fault_text_.empty()) {                                                     \
            ::tarsk::assertion_failed(#fault_expression, tarsk_fault_text_.c_str(), __FILE__, \
                                      __LINE__);                                              \
        }                                                                                     \
    } while (false)
#endif

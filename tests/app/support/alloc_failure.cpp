/*
 * Replaces the global allocation operators so that a test can make one chosen allocation fail,
 * either by throwing or by returning null. Arming sets a one-shot trigger, which the next matching
 * allocation uses up.
 */
#include "support/alloc_failure.hpp"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

thread_local bool t_fail_next = false;
std::atomic<std::size_t> g_fail_at_least{0};  // 0: none

// The thread's own flag is tested first, so when both triggers are armed the size trigger stays
// for a later allocation.
bool take_failure(std::size_t n) {
    if (t_fail_next) {
        t_fail_next = false;
        return true;
    }
    std::size_t at_least = g_fail_at_least.load(std::memory_order_relaxed);
    // The exchange lets just one of several racing threads take the failure; with 4096 armed, 4095
    // bytes passes and 4096 fails.
    return at_least != 0 && n >= at_least && g_fail_at_least.compare_exchange_strong(at_least, 0);
}

}  // namespace

namespace apptest {

void fail_next_allocation_on_this_thread() { t_fail_next = true; }
void fail_next_allocation_of_at_least(std::size_t bytes) { g_fail_at_least = bytes; }

}  // namespace apptest

// Every form without an alignment is replaced, so that all of them pair with free().
void* operator new(std::size_t n) {
    if (take_failure(n)) throw std::bad_alloc();
    // malloc(0) may return null, which would look like exhaustion here, so zero bytes becomes one.
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return ::operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    if (take_failure(n)) return nullptr;
    return std::malloc(n == 0 ? 1 : n);
}
void* operator new[](std::size_t n, const std::nothrow_t& tag) noexcept {
    return ::operator new(n, tag);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

/*
 * Replaces the global operator new with one over malloc that counts each requested size, even one
 * it then refuses, and throws for large requests while the flag is set.
 */
#include "support/alloc_hooks.hpp"

#include <cstdlib>
#include <new>

namespace dxftest {

std::atomic<std::size_t> g_allocated{0};
std::atomic<bool> g_fail_large{false};
std::atomic<std::size_t> g_fail_threshold{std::size_t{1} << 20};

}  // namespace dxftest

void* operator new(std::size_t n) {
    dxftest::g_allocated += n;
    if (dxftest::g_fail_large.load() && n >= dxftest::g_fail_threshold.load()) {
        throw std::bad_alloc();
    }
    // malloc(0) may return null, which would look like a failure, so one byte is requested
    // instead.
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

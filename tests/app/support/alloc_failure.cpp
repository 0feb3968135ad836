#include "support/alloc_failure.hpp"

#include <cstdlib>
#include <new>

namespace {

thread_local bool t_fail_next = false;

bool take_failure(std::size_t) {
    if (!t_fail_next) return false;
    t_fail_next = false;
    return true;
}

}  // namespace

namespace apptest {

void fail_next_allocation_on_this_thread() { t_fail_next = true; }

}  // namespace apptest

// Every form without an alignment is replaced, so that all of them pair with free().
void* operator new(std::size_t n) {
    if (take_failure(n)) throw std::bad_alloc();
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

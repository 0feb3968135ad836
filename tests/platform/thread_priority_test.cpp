#include "platform/thread_priority.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>

namespace {

int priority_nice_of_this_thread() {
    return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
}

// The lowered thread, and what it starts, yield; the thread that started it keeps its priority.
TEST(ThreadPriority, LowersOnlyTheCallingThreadAndItsChildren) {
    const int before = priority_nice_of_this_thread();
    int worker = -100, child = -100;
    std::thread t([&] {
        platform::lower_current_thread_priority();
        worker = priority_nice_of_this_thread();
        std::thread c([&] { child = priority_nice_of_this_thread(); });
        c.join();
        platform::lower_current_thread_priority();  // a second call changes nothing
        EXPECT_EQ(priority_nice_of_this_thread(), worker);
    });
    t.join();
    EXPECT_GE(worker, 5);
    EXPECT_GE(worker, before);
    EXPECT_EQ(child, worker);
    EXPECT_EQ(priority_nice_of_this_thread(), before);
}

}  // namespace

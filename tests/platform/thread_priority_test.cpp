#include "platform/thread_priority.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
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

// A program started with a nice value (`nice -n 10 voskel`) still keeps its workers below its
// GUI thread; a child process takes the nice value, as this one could not give it back.
TEST(ThreadPriority, LowersBelowAProgramStartedWithANiceValue) {
    struct Case {
        int program;
        int worker;
    };
    for (const Case c : {Case{10, 15}, Case{17, 19}}) {
        const pid_t pid = ::fork();
        ASSERT_NE(pid, -1);
        if (pid == 0) {
            ::setpriority(PRIO_PROCESS, static_cast<id_t>(::getpid()), c.program);
            if (priority_nice_of_this_thread() != c.program) ::_exit(2);  // already lower
            int worker = -100;
            std::thread t([&] {
                platform::lower_current_thread_priority();
                worker = priority_nice_of_this_thread();
            });
            t.join();
            ::_exit(worker == c.worker && priority_nice_of_this_thread() == c.program ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == 2)
            GTEST_SKIP() << "this test already runs below nice " << c.program;
        EXPECT_EQ(WEXITSTATUS(status), 0) << "program nice " << c.program;
    }
}

}  // namespace

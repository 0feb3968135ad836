#include "platform/process_streams.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

bool is_dev_null(int fd) {
    struct stat a {};
    struct stat b {};
    return ::fstat(fd, &a) == 0 && ::stat("/dev/null", &b) == 0 && S_ISCHR(a.st_mode) &&
           a.st_rdev == b.st_rdev;
}

// Started with stdout, or stdout and stderr, closed: the file opened next gets a number of its
// own, and what is printed does not land in it.
TEST(ProcessStreams, ClosedStandardStreamsAreNotHandedToTheNextFile) {
    const fs::path file = fs::temp_directory_path() / ("streams_" + std::to_string(getpid()));
    for (const int closed_up_to : {1, 2}) {
        std::fflush(stdout);
        std::fflush(stderr);
        const int saved_out = ::dup(1);
        const int saved_err = ::dup(2);
        ASSERT_GE(saved_out, 0);
        ASSERT_GE(saved_err, 0);
        for (int fd = 1; fd <= closed_up_to; ++fd) ::close(fd);
        platform::open_missing_standard_streams();
        const bool out_null = is_dev_null(1);
        const bool err_null = closed_up_to < 2 || is_dev_null(2);
        const int opened = ::open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        std::fputs("printed while stdout was closed\n", stdout);
        std::fflush(stdout);
        if (opened >= 0) ::close(opened);  // before the streams come back under their numbers
        ::dup2(saved_out, 1);
        ::dup2(saved_err, 2);
        ::close(saved_out);
        ::close(saved_err);
        std::clearerr(stdout);
        EXPECT_GT(opened, 2) << "closed up to " << closed_up_to;
        EXPECT_TRUE(out_null);
        EXPECT_TRUE(err_null);
        std::error_code ec;
        EXPECT_EQ(fs::file_size(file, ec), 0u) << "closed up to " << closed_up_to;
        fs::remove(file, ec);
    }
    // Open streams are left as they are.
    const int before = ::dup(1);
    platform::open_missing_standard_streams();
    struct stat a {};
    struct stat b {};
    ASSERT_EQ(::fstat(1, &a), 0);
    ASSERT_EQ(::fstat(before, &b), 0);
    EXPECT_EQ(a.st_ino, b.st_ino);
    ::close(before);
}

// A reader that went away (`program | head -1`) makes the next write fail, not end the process.
TEST(ProcessStreams, AWriteToAPipeNobodyReadsFailsInsteadOfEndingTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            platform::ignore_broken_pipes();
            int fds[2];
            if (::pipe(fds) != 0) std::exit(2);
            ::close(fds[0]);
            const ssize_t n = ::write(fds[1], "x", 1);
            std::exit(n == -1 && errno == EPIPE ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace

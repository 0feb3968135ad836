// The desktop opener with a fake xdg-open of the test's own on PATH.
#include "platform/open_with_desktop.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <string>

#include "voskel_test/env_guard.hpp"
#include "voskel_test/temp_dir.hpp"

namespace {

// Writes an executable "xdg-open" shell script with this body into dir.
void opener_fake(const voskel_test::TempDir& dir, const std::string& body) {
    const std::string path = dir.file("xdg-open");
    {
        std::ofstream out(path);
        out << "#!/bin/sh\n" << body << "\n";
    }
    ::chmod(path.c_str(), 0755);
}

TEST(OpenWithDesktop, StatusOfXdgOpenIsReported) {
    voskel_test::TempDir dir("opener");
    voskel_test::EnvGuard path("PATH", dir.path().c_str());
    struct Case {
        const char* body;
        std::string expected;
    };
    const Case cases[] = {
        {"exit 0", ""},
        {"exit 3", "xdg-open failed with exit status 3"},
        {"kill -9 $$", "xdg-open was killed by signal 9"},
        // Still running when the caller stops waiting: it started.
        {"exec /bin/sleep 3", ""},
    };
    for (const Case& c : cases) {
        opener_fake(dir, c.body);
        EXPECT_EQ(platform::open_with_desktop("mailto:a@b.c", std::chrono::milliseconds(300)),
                  c.expected)
            << c.body;
    }
}

// The program ignores SIGPIPE for itself; xdg-open gets the default back (exit 1 from the fake
// when SIGPIPE, signal 13 and so bit 12 of the ignored mask, is still ignored).
TEST(OpenWithDesktop, XdgOpenStartsWithTheDefaultBrokenPipeSignal) {
    voskel_test::TempDir dir("opener_sigpipe");
    voskel_test::EnvGuard path("PATH", dir.path().c_str());
    opener_fake(dir,
                "while read key value; do [ \"$key\" = SigIgn: ] && exit $(( (0x$value >> 12) & 1 "
                ")); done < /proc/$$/status; exit 2");
    struct sigaction old {};
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &old), 0);
    const std::string status = platform::open_with_desktop("mailto:a@b.c");
    ::sigaction(SIGPIPE, &old, nullptr);
    EXPECT_EQ(status, "");
}

TEST(OpenWithDesktop, TheTargetReachesXdgOpenAsOneUntouchedArgument) {
    voskel_test::TempDir dir("opener_arg");
    voskel_test::EnvGuard path("PATH", dir.path().c_str());
    const std::string record = dir.file("args");
    opener_fake(dir, "printf '%s|%s' \"$#\" \"$1\" > '" + record + "'");
    const std::string link = "mailto:x@y.z?body=$(touch pwned); `id` & 'q' \"w\"";
    ASSERT_EQ(platform::open_with_desktop(link), "");
    EXPECT_EQ(dir.read("args"), "1|" + link);
    EXPECT_FALSE(std::filesystem::exists(dir.file("pwned")));
}

TEST(OpenWithDesktop, MissingProgramAndOptionLikeTargetsFail) {
    voskel_test::TempDir dir("opener_none");
    voskel_test::EnvGuard path("PATH", dir.path().c_str());
    EXPECT_NE(platform::open_with_desktop("mailto:a@b.c"), "");
    opener_fake(dir, "exit 0");
    EXPECT_NE(platform::open_with_desktop("--version"), "");
    EXPECT_NE(platform::open_with_desktop(""), "");
}

}  // namespace

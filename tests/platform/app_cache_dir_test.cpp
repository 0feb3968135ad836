#include "platform/app_cache_dir.hpp"

#include <gtest/gtest.h>

#include "voskel_test/env_guard.hpp"

namespace {

using voskel_test::EnvGuard;

struct CacheDirCase {
    const char* local_app_data;
    const char* user_profile;
    const char* xdg_cache_home;
    const char* expected;  // nullptr: no folder
};

class AppCacheDir : public testing::TestWithParam<CacheDirCase> {};

// Absolute carried-over variables win in order; relative or empty ones are passed over, so the
// cache never lands in whatever folder the program was started from.
TEST_P(AppCacheDir, FollowsTheFirstAbsoluteBase) {
    const CacheDirCase& c = GetParam();
    EnvGuard local("LOCALAPPDATA", c.local_app_data);
    EnvGuard profile("USERPROFILE", c.user_profile);
    EnvGuard xdg("XDG_CACHE_HOME", c.xdg_cache_home);
    EnvGuard home("HOME", "/home/tester");
    const auto dir = platform::app_cache_dir("tarsk");
    ASSERT_TRUE(dir.has_value());
    EXPECT_EQ(dir->string(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Bases, AppCacheDir,
    testing::Values(CacheDirCase{"/data/local", "/data/profile", "/xdg", "/data/local/tarsk"},
                    CacheDirCase{"relative/local", "/data/profile", "/xdg", "/data/profile/.tarsk"},
                    CacheDirCase{"", "", "/xdg", "/xdg/tarsk"},
                    CacheDirCase{nullptr, "profile", nullptr, "/home/tester/.cache/tarsk"}));

TEST(AppCacheDirNames, OnlyAPlainFolderNameIsAccepted) {
    EnvGuard xdg("XDG_CACHE_HOME", "/xdg");
    for (const char* bad : {"", ".", "..", "a/b", "/abs"}) {
        EXPECT_FALSE(platform::app_cache_dir(bad).has_value()) << bad;
    }
}

}  // namespace

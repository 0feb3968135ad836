#include "platform/user_dirs.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "voskel_test/env_guard.hpp"

namespace fs = std::filesystem;

namespace {

using voskel_test::EnvGuard;

fs::path temp_dir(const char* tag) {
    fs::path d = fs::temp_directory_path() /
                 (std::string("voskel-") + tag + "-" + std::to_string(::getpid()));
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
}

}  // namespace

TEST(EnvValue, EmptyCountsAsUnset) {
    EnvGuard a("VOSKEL_TEST_VAR", "");
    EXPECT_FALSE(platform::env_value("VOSKEL_TEST_VAR"));
    EnvGuard b("VOSKEL_TEST_VAR", "x");
    EXPECT_EQ(platform::env_value("VOSKEL_TEST_VAR").value(), "x");
}

TEST(UserCacheDir, FollowsXdgThenHome) {
    EnvGuard home("HOME", "/home/someone");
    {
        EnvGuard xdg("XDG_CACHE_HOME", "/var/cache/me");
        EXPECT_EQ(platform::user_cache_dir().value(), fs::path("/var/cache/me"));
    }
    for (const char* bad : {"", "relative/dir"}) {
        EnvGuard xdg("XDG_CACHE_HOME", bad);
        EXPECT_EQ(platform::user_cache_dir().value(), fs::path("/home/someone/.cache")) << bad;
    }
}

TEST(WriteFileAtomic, ReplacesWholeFileAndLeavesNoTemporaries) {
    fs::path dir = temp_dir("atomic");
    fs::path target = dir / "f.bin";
    ASSERT_TRUE(platform::write_file_atomic(target, std::string(1000, 'a')));
    ASSERT_TRUE(platform::write_file_atomic(target, "short"));
    std::ifstream in(target, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(ss.str(), "short");
    int files = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator(dir)) ++files;
    EXPECT_EQ(files, 1);
    EXPECT_FALSE(platform::write_file_atomic(dir / "missing" / "f.bin", "x"));
    fs::remove_all(dir);
}

// A replaced file keeps its permissions (a private settings file stays private); a new one is
// made as any new file is.
TEST(WriteFileAtomic, KeepsThePermissionsOfTheFileItReplaces) {
    fs::path dir = temp_dir("atomic-mode");
    const mode_t mask = ::umask(022);
    for (const mode_t mode : {mode_t{0600}, mode_t{0640}, mode_t{0444}}) {
        const fs::path target = dir / ("f" + std::to_string(mode));
        std::ofstream(target) << "old";
        ASSERT_EQ(::chmod(target.c_str(), mode), 0);
        ASSERT_TRUE(platform::write_file_atomic(target, "new")) << mode;
        struct stat st {};
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode) << mode;
    }
    const fs::path fresh = dir / "fresh";
    ASSERT_TRUE(platform::write_file_atomic(fresh, "new"));
    struct stat st {};
    ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode_t{0644});
    ::umask(mask);
    fs::remove_all(dir);
}

// A writer killed between writing its temporary file and renaming it leaves the file behind;
// the next write of the same target removes it, but never one of a live process.
TEST(WriteFileAtomic, RemovesTemporariesOfWritersThatDied) {
    fs::path dir = temp_dir("atomic-orphans");
    fs::path target = dir / "settings.ini";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) ::_exit(0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    const std::string dead = std::to_string(child);
    const std::string self = std::to_string(::getpid());
    const std::string parent = std::to_string(::getppid());
    struct Case {
        std::string name;
        bool removed;
    };
    const Case cases[] = {
        {"settings.ini.tmp." + dead + ".0", true},
        {"settings.ini.tmp." + dead + ".17", true},
        {"settings.ini.tmp." + self + ".99", false},   // this process may be writing it
        {"settings.ini.tmp." + parent + ".3", false},  // another live instance
        {"settings.ini.tmp.notes", false},             // not a temporary of ours
        {"settings.ini.tmp." + dead + ".x", false},
        {"other.ini.tmp." + dead + ".0", false},  // another target's
    };
    for (const Case& c : cases) std::ofstream(dir / c.name) << "partial";
    ASSERT_TRUE(platform::write_file_atomic(target, "whole"));
    for (const Case& c : cases) EXPECT_EQ(fs::exists(dir / c.name), !c.removed) << c.name;
    std::ifstream in(target, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(ss.str(), "whole");
    fs::remove_all(dir);
}

// Settings kept in a dotfiles folder and linked into the configuration folder: a save replaces
// the linked file and keeps the link, also through a chain of links.
TEST(WriteFileAtomic, WritesThroughSymbolicLinks) {
    fs::path dir = temp_dir("atomic-link");
    fs::create_directories(dir / "dotfiles");
    fs::create_directories(dir / "config");
    const fs::path real = dir / "dotfiles" / "settings.ini";
    std::ofstream(real) << "old";
    const fs::path hop = dir / "dotfiles" / "current.ini";
    fs::create_symlink(real, hop);
    for (const fs::path& link : {dir / "config" / "direct.ini", dir / "config" / "chained.ini"}) {
        fs::create_symlink(link.filename() == "direct.ini" ? real : hop, link);
        const std::string text = "saved through " + link.filename().string();
        ASSERT_TRUE(platform::write_file_atomic(link, text)) << link;
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link))) << link;
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(hop))) << link;
        std::ifstream in(real, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        EXPECT_EQ(ss.str(), text) << link;
    }
    int files = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator(dir / "dotfiles")) ++files;
    EXPECT_EQ(files, 2);  // the file and the link between, no temporaries
    fs::remove_all(dir);
}

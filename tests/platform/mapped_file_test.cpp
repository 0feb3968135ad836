/*
 * Exercises platform::MappedFile on real files: mapping, closing, refusing unsuitable paths and
 * handing a mapping over by move. Each test gets its own temporary directory from the fixture,
 * which fills it through Write and removes it afterwards.
 */
#include "platform/mapped_file.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

namespace {

class MappedFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "mapped_file_XXXXXX").string();
        // mkdtemp replaces the X characters in place, so the pattern must be a writable string,
        // and it holds the final name afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        // The error_code overload keeps a failed cleanup from throwing out of the teardown.
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    std::string Write(const std::string& name, const std::string& bytes) {
        const std::string path = (dir_ / name).string();
        // The temporary stream is destroyed at the end of this statement, so the bytes are flushed
        // before the caller maps the file.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    std::filesystem::path dir_;
};

TEST_F(MappedFileTest, MapsARegularFileReadOnly) {
    const std::string path = Write("a.txt", "hello, mapping");
    platform::MappedFile file;
    ASSERT_TRUE(file.Open(path));
    EXPECT_TRUE(file.IsOpen());
    ASSERT_EQ(file.Size(), 14u);
    EXPECT_EQ(std::string(file.Data(), 14), "hello, mapping");
    file.Close();
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.Data(), nullptr);
    EXPECT_EQ(file.Size(), 0u);
    file.Close();  // closing twice is harmless
}

TEST_F(MappedFileTest, EmptyFileOpensWithoutMapping) {
    platform::MappedFile file;
    ASSERT_TRUE(file.Open(Write("empty", "")));
    EXPECT_TRUE(file.IsOpen());
    // A mapping of length zero is not possible, so an open file can have null data; callers must
    // ask IsOpen() and not test Data().
    EXPECT_EQ(file.Data(), nullptr);
    EXPECT_EQ(file.Size(), 0u);
}

TEST_F(MappedFileTest, RefusesWhatIsNotARegularFilePromptly) {
    const std::string fifo = (dir_ / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The last case holds an embedded NUL: cut at that byte, as a C string would be, it would name
    // the file "a" instead.
    const std::string cases[] = {"",          (dir_ / "missing").string(), dir_.string(), fifo,
                                 "/dev/null", std::string("a\0b", 3)};
    for (const std::string& path : cases) {
        const auto start = std::chrono::steady_clock::now();
        platform::MappedFile file;
        EXPECT_FALSE(file.Open(path)) << path;
        EXPECT_FALSE(file.IsOpen()) << path;
        // A plain blocking open of a FIFO for reading waits for a writer, and none ever comes
        // here; the time limit catches an Open that waits.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << path;
    }
}

TEST_F(MappedFileTest, MovesOwnership) {
    const std::string a = Write("a", "first");
    const std::string b = Write("b", "second!");
    platform::MappedFile one;
    ASSERT_TRUE(one.Open(a));
    platform::MappedFile two(std::move(one));
    EXPECT_FALSE(one.IsOpen());
    ASSERT_TRUE(two.IsOpen());
    EXPECT_EQ(std::string(two.Data(), two.Size()), "first");
    platform::MappedFile three;
    ASSERT_TRUE(three.Open(b));
    // The target already maps b, so the assignment has to replace a live mapping and not just fill
    // an empty object.
    three = std::move(two);
    EXPECT_EQ(std::string(three.Data(), three.Size()), "first");
    // Reopening replaces the mapping.
    ASSERT_TRUE(three.Open(b));
    EXPECT_EQ(std::string(three.Data(), three.Size()), "second!");
    // A failed Open also gives up the earlier mapping; the object does not fall back to "second!".
    EXPECT_FALSE(three.Open((dir_ / "missing").string()));
    EXPECT_FALSE(three.IsOpen());
}

}  // namespace

// A fresh temporary folder for one test, removed with everything in it when the object goes.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace voskel_test {

class TempDir {
  public:
    // A new folder "<tag>_XXXXXX" under the system's temporary folder; throws when none can be
    // made.
    explicit TempDir(std::string_view tag = "voskel_test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The path of `name` inside the folder (not created).
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    // Writes `bytes` to `name` inside the folder and returns the file's path; throws when the
    // file cannot be written.
    std::string write(const std::string& name, std::string_view bytes) const;
    // The whole content of `name` inside the folder (empty when it cannot be read).
    std::string read(const std::string& name) const;

  private:
    std::filesystem::path path_;
};

}  // namespace voskel_test

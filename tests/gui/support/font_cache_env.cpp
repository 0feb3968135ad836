// The test program keeps its built font atlases in a private folder, removed at exit: tests never
// read or fill the user's cache, and the many back ends the tests start build each face once.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "zentra/paint/font_cache.hpp"

namespace {

std::filesystem::path& private_cache_dir() {
    static std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                       ("zentra_test_atlases_" + std::to_string(::getpid()));
    return dir;
}

void remove_private_cache() {
    std::error_code ec;
    std::filesystem::remove_all(private_cache_dir(), ec);
}

const bool kIsolated = [] {
    zentra::paint::set_font_cache_dir(private_cache_dir());
    std::atexit(remove_private_cache);
    return true;
}();

}  // namespace

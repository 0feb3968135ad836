/*
 * Gives the export tests byte-exact file access, a way to run outside programs and a way to pick
 * values out of their text output. Commands pass through the shell, so free text such as the
 * Python import statement goes through shell_quote before run_command executes it. Failures come
 * back as empty strings, false or -1, which callers have to check.
 */
#include "support/export_tools.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace export_test {

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

bool have_program(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

bool python_has_module(const std::string& module) {
    if (!have_program(kPython)) return false;
    std::string out;
    return run_command(std::string(kPython) + " -c " + shell_quote("import " + module), &out) == 0;
}

// Standard error is merged into the text. The result is -1 if the pipe cannot be opened or the
// command did not exit normally, for example when a signal ended it.
int run_command(const std::string& command, std::string* output) {
    std::FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return -1;
    std::string text;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) text.append(buf, n);
    const int status = ::pclose(pipe);
    if (output != nullptr) *output = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string shell_quote(const std::string& word) {
    std::string out = "'";
    for (char c : word) {
        if (c == '\'')
            out += "'\\''";
        else
            out.push_back(c);
    }
    out.push_back('\'');
    return out;
}

std::string listing_value(const std::string& listing, const std::string& key) {
    std::istringstream in(listing);
    std::string line;
    while (std::getline(in, line)) {
        // Including the colon in the comparison keeps key Page from matching a line such as Pages:
        // 3. The first matching line wins.
        if (line.compare(0, key.size() + 1, key + ":") != 0) continue;
        std::string v = line.substr(key.size() + 1);
        const auto b = v.find_first_not_of(" \t");
        const auto e = v.find_last_not_of(" \t\r");
        return b == std::string::npos ? std::string() : v.substr(b, e - b + 1);
    }
    return {};
}

std::string golden_dir() {
    return (std::filesystem::path(VOSKEL_TEST_SOURCE_DIR) / "export_golden").string();
}

}  // namespace export_test

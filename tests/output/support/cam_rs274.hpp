// Runs an NC program through LinuxCNC's stand-alone interpreter (rs274) and reads back its
// canonical machining calls, so tests can rebuild the tool path the controller would follow.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace cam_test {

// One canonical call: its name and its numeric arguments in order.
struct CanonCall {
    std::string name;
    std::vector<double> args;
};

struct Rs274Run {
    int exit_code = -1;
    std::vector<CanonCall> calls;
    std::string raw;
};

// Path of the rs274 binary, or empty when LinuxCNC's interpreter is not installed.
inline std::string rs274_path() {
    for (const char* p : {"/usr/bin/rs274", "/usr/local/bin/rs274"})
        if (::access(p, X_OK) == 0) return p;
    return {};
}

// Interprets `program`; nullopt when rs274 is missing.
inline std::optional<Rs274Run> run_rs274(const std::string& program) {
    const std::string bin = rs274_path();
    if (bin.empty()) return std::nullopt;
    char dir_template[] = "/tmp/cam_rs274_XXXXXX";
    const char* dir = ::mkdtemp(dir_template);
    if (dir == nullptr) return std::nullopt;
    const std::filesystem::path folder(dir);
    const auto in_path = folder / "program.ngc";
    const auto out_path = folder / "canon.txt";
    std::ofstream(in_path, std::ios::binary) << program;
    // The interpreter reads its commands from standard input once the program ends; an empty
    // input lets it quit. The time limit keeps a stuck interpreter from stalling the tests.
    const std::string cmd = "timeout 60 " + bin + " -g '" + in_path.string() + "' '" +
                            out_path.string() + "' </dev/null >'" + (folder / "log.txt").string() +
                            "' 2>&1";
    // Two interpreters running at once (parallel test processes) can crash each other with a
    // bus error, so runs take turns through a lock file shared by every test process.
    const std::string lock_path =
        (std::filesystem::temp_directory_path() / "voskel_rs274.lock").string();
    const int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock_fd >= 0) (void)::flock(lock_fd, LOCK_EX);
    const int status = std::system(cmd.c_str());
    if (lock_fd >= 0) ::close(lock_fd);  // closing releases the lock
    Rs274Run run;
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(out_path);
    std::ostringstream raw;
    raw << in.rdbuf();
    std::ifstream log(folder / "log.txt");
    raw << log.rdbuf();
    run.raw = raw.str();
    std::istringstream lines(run.raw);
    for (std::string line; std::getline(lines, line);) {
        const auto open = line.find('(');
        const auto close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open) continue;
        std::size_t name_start = line.find_last_of(' ', open);
        name_start = name_start == std::string::npos ? 0 : name_start + 1;
        CanonCall call;
        call.name = line.substr(name_start, open - name_start);
        std::string args = line.substr(open + 1, close - open - 1);
        for (char& ch : args)
            if (ch == ',') ch = ' ';
        std::istringstream a(args);
        for (std::string tok; a >> tok;) {
            char* end = nullptr;
            const double v = std::strtod(tok.c_str(), &end);
            if (end != tok.c_str()) call.args.push_back(v);
        }
        run.calls.push_back(std::move(call));
    }
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    return run;
}

}  // namespace cam_test

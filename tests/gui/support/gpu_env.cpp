#include "support/gpu_env.hpp"

#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

// Mesa's drivers and the WebGPU library keep process-lifetime allocations that the leak checker
// would report; they are not ours.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libwebgpu_wrapper.so\n"
           "leak:libEGL_mesa\n"
           "leak:libgallium\n"
           "leak:libGLX_mesa\n"
           "leak:swrast_dri\n"
           "leak:libLLVM\n"
           "leak:libglapi\n"
           "leak:libdrm\n"
           "leak:libX11\n"
           "leak:libfontconfig\n";
}

namespace gui_test {

void use_surfaceless_egl() { ::setenv("EGL_PLATFORM", "surfaceless", 1); }

zentra::backend::WGPUBackend* shared_backend(std::string* error) {
    static std::unique_ptr<zentra::backend::WGPUBackend> backend;
    static std::string failure;
    static bool tried = false;
    if (!tried) {
        tried = true;
        use_surfaceless_egl();
        auto b = std::make_unique<zentra::backend::WGPUBackend>();
        // Only the regular face (the variants cost start-up time and change nothing the shared
        // tests look at): a private folder that holds just that file.
        const std::filesystem::path fonts = std::filesystem::temp_directory_path() /
                                            ("zentra_test_fonts_" + std::to_string(::getpid()));
        std::error_code ec;
        std::filesystem::create_directories(fonts, ec);
        std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                                   fonts / "DejaVuSans.ttf",
                                   std::filesystem::copy_options::overwrite_existing, ec);
        b->set_system_font_dirs({fonts.string() + "/"});
        try {
            b->init(nullptr, 640, 480);
            backend = std::move(b);
        } catch (const std::exception& e) {
            failure = e.what();
        }
        std::filesystem::remove_all(fonts, ec);
    }
    if (error) *error = failure;
    return backend.get();
}

namespace {

bool display_answers(const char* name) {
    Display* d = XOpenDisplay(name);
    if (!d) return false;
    XCloseDisplay(d);
    return true;
}

struct XvfbProcess {
    pid_t pid = -1;
    ~XvfbProcess() {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

}  // namespace

bool ensure_display() {
    static XvfbProcess xvfb;
    static int state = 0;  // 0 unknown, 1 available, -1 unavailable
    if (state != 0) return state > 0;
    const char* current = std::getenv("DISPLAY");
    if (current && *current && display_answers(current)) {
        state = 1;
        return true;
    }
    if (!std::filesystem::exists("/usr/bin/Xvfb")) {
        state = -1;
        return false;
    }
    // Xvfb picks a free display number itself and writes it to the pipe (-displayfd), so
    // parallel test programs never race for one.
    int fds[2];
    if (::pipe(fds) != 0) {
        state = -1;
        return false;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The server ends with the test program, also when the program dies.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        ::execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24",
                "-nolisten", "tcp", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    if (pid < 0) {
        ::close(fds[0]);
        state = -1;
        return false;
    }
    std::string number;
    pollfd pfd{fds[0], POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (::poll(&pfd, 1, 100) <= 0) continue;
        char c = 0;
        const ssize_t n = ::read(fds[0], &c, 1);
        if (n <= 0 || c == '\n') break;
        number += c;
    }
    ::close(fds[0]);
    const std::string name = ":" + number;
    if (!number.empty() && display_answers(name.c_str())) {
        xvfb.pid = pid;
        ::setenv("DISPLAY", name.c_str(), 1);
        state = 1;
        return true;
    }
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    state = -1;
    return false;
}

}  // namespace gui_test

#include "support/gpu_env.hpp"

#include <X11/Xlib.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "zentra/render/vertex_generation.hpp"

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

// True when the X lock file of the display number names the given server process.
bool lock_names(int number, pid_t pid) {
    std::ifstream in("/tmp/.X" + std::to_string(number) + "-lock");
    long owner = 0;
    return static_cast<bool>(in >> owner) && owner == static_cast<long>(pid);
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
    // A private server on a display number of our own choosing. Xvfb takes the number's lock
    // file atomically and refuses a number another server holds, so parallel test programs
    // never share one; the server counts as ours only while it runs and the lock file names it.
    // -noreset: by default the server resets when its last client leaves, and a test
    // connecting just after our probe closed its connection found no display.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const int number = 100 + static_cast<int>((::getpid() * 7 + attempt * 131) % 800);
        const std::string name = ":" + std::to_string(number);
        const pid_t pid = ::fork();
        if (pid < 0) break;
        if (pid == 0) {
            // The server ends with the test program, also when the program dies.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            ::execl("/usr/bin/Xvfb", "Xvfb", name.c_str(), "-screen", "0", "1280x1024x24",
                    "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        bool exited = false;
        while (std::chrono::steady_clock::now() < deadline) {
            if (::waitpid(pid, nullptr, WNOHANG) == pid) {
                exited = true;  // the number is taken: try another
                break;
            }
            if (lock_names(number, pid) && display_answers(name.c_str())) {
                xvfb.pid = pid;
                ::setenv("DISPLAY", name.c_str(), 1);
                state = 1;
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!exited) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }
    state = -1;
    return false;
}

zentra::Image draw_and_read_back(zentra::backend::WGPUBackend& backend,
                                 const zentra::paint::DrawList& list) {
    int w = 0, h = 0;
    backend.get_size(&w, &h);
    zentra::render::DrawData data;
    backend.ensure_fonts_of(list);
    zentra::render::generate_vertices_parallel(
        list,
        {&backend.font_set(), static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), 0},
        data);
    backend.begin_frame();
    backend.encode_frame(data.vertices, data.batches, {}, data.placements);
    zentra::Image image;
    if (!backend.capture_screenshot(image)) image = zentra::Image{};
    backend.end_frame();
    return image;
}

}  // namespace gui_test

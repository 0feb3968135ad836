// WebGPU back end set-up: the factory, dimension clamping, safe shutdown, failure without an
// adapter (in a child process, since the EGL platform is chosen once per process), and font
// loading with one face or none.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "support/gpu_env.hpp"
#include "zentra/core/context.hpp"
#include "zentra/paint/draw_list.hpp"

namespace {

namespace fs = std::filesystem;
using zentra::backend::WGPUBackend;

// Each row goes through create_backend. A row without an error text must give a back end that
// exists but is not started; a row with one must throw std::runtime_error. Case counts: "wgpu"
// works and "WGPU" is unknown.
TEST(BackendInit, FactoryNamesAreExact) {
    struct Case {
        const char* name;
        const char* error;  // null: succeeds
    };
    const Case cases[] = {
        {"wgpu", nullptr},
        {"WGPU", "Unknown backend type: WGPU"},
        {"opengl", "OpenGL backend not yet implemented - use 'wgpu' for now"},
        {"dx11", "DirectX 11 backend not yet implemented - use 'wgpu' for now"},
        {"", "Unknown backend type: "},
    };
    for (const Case& c : cases) {
        if (!c.error) {
            auto backend = zentra::backend::create_backend(c.name);
            ASSERT_NE(backend, nullptr);
            EXPECT_STREQ(backend->get_backend_name(), "wgpu");
            EXPECT_STREQ(backend->get_adapter_name(), "Unknown");
            EXPECT_FALSE(backend->is_ready());
            // Asserted rather than expected because the next line dereferences the result of the
            // same cast.
            ASSERT_NE(dynamic_cast<WGPUBackend*>(backend.get()), nullptr);
            EXPECT_EQ(dynamic_cast<WGPUBackend*>(backend.get())->get_device(), nullptr);
            // Keeps the succeeding row out of the try block below, where a normal return counts as
            // a failure.
            continue;
        }
        try {
            zentra::backend::create_backend(c.name);
            ADD_FAILURE() << "no error for " << c.name;
        } catch (const std::runtime_error& e) {
            // Compares the whole message, so a changed word or an added prefix fails the row.
            EXPECT_STREQ(e.what(), c.error);
        }
    }
}

// Covers the calls that must work with no device: the static clamp, then a back end on which init
// is never called.
TEST(BackendInit, ClampsDimensionsAndFramesWithoutDeviceAreSafe) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(WGPUBackend::clamp_dimension(10000), 8192u);
    EXPECT_EQ(WGPUBackend::clamp_dimension(8192), 8192u);
    EXPECT_EQ(WGPUBackend::clamp_dimension(0), 0u);
    // Three clamp calls may leave one log line only: 8192 is exactly the limit and 0 lies below
    // it, so both pass through silently.
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(log, "[WGPUBackend] Clamping dimension 10000 to texture limit 8192\n");

    WGPUBackend backend;
    zentra::paint::DrawList list;
    backend.begin_frame();
    // begin_frame opens no frame without a device, so the render, capture and end_frame calls that
    // follow all run outside a frame.
    EXPECT_FALSE(backend.is_frame_in_progress());
    backend.render(list);
    zentra::Image image;
    EXPECT_FALSE(backend.capture_screenshot(image));
    backend.end_frame();
    EXPECT_FALSE(backend.poll());
    EXPECT_EQ(backend.register_texture(nullptr, 1, 1), 0u);
    // With no font the width is an estimate of 0.6 of the size per character: 4 * 10 * 0.6 = 24.
    EXPECT_FLOAT_EQ(backend.measure_text("abcd", 10), 24.0f);
    EXPECT_FLOAT_EQ(backend.get_kerning('A', 'V', 12), 0.0f);
    EXPECT_EQ(backend.find_ligature("fi"), nullptr);
    backend.shutdown();
    // The second call checks that shutdown may be repeated, here on a back end that never started.
    backend.shutdown();
}

// Runs in a child process started by NoAdapterFailsWithinTimeout: with an EGL platform that
// does not exist, no adapter is usable.
TEST(BackendInit, NoAdapterChild) {
    // The variable is set only in the forked child, so an ordinary run of the whole suite skips
    // this test.
    if (!std::getenv("ZENTRA_TEST_NO_ADAPTER_CHILD"))
        GTEST_SKIP() << "runs as a child process only";
    WGPUBackend backend;
    // Well below the 30 seconds the parent allows for the whole child run.
    backend.set_request_timeout(std::chrono::seconds(5));
    try {
        backend.init(nullptr, 64, 64);
        // A start that succeeds is reported too. The parent then misses the failure text it looks
        // for and prints this line instead.
        std::fprintf(stderr, "CHILD-RESULT: initialised on %s\n", backend.get_adapter_name());
    } catch (const std::runtime_error& e) {
        std::fprintf(stderr, "CHILD-RESULT: %s\n", e.what());
    }
}

TEST(BackendInit, NoAdapterFailsWithinTimeout) {
    // The path of the running test binary, so that the child can execute the same program with a
    // filter for one test.
    const fs::path self = fs::read_symlink("/proc/self/exe");
    const std::string out_file =
        (fs::temp_directory_path() / ("zentra_no_adapter_" + std::to_string(::getpid()))).string();
    const auto start = std::chrono::steady_clock::now();
    // The variables are set between fork and exec: the parent's environment stays as it was, and
    // the new program reads them from its very start.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("ZENTRA_TEST_NO_ADAPTER_CHILD", "1", 1);
        ::setenv("EGL_PLATFORM", "no-such-platform", 1);
        ::setenv("LIBGL_DRIVERS_PATH", "/nonexistent", 1);
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        // Redirected before exec, because the new program inherits the open descriptors and so
        // writes its result line into the file.
        std::freopen(out_file.c_str(), "w", stderr);
        std::freopen("/dev/null", "w", stdout);
        ::execl(self.c_str(), self.c_str(), "--gtest_filter=BackendInit.NoAdapterChild",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // A failed fork gives -1, and waitpid with -1 would wait for any child.
    ASSERT_GT(pid, 0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::ifstream in(out_file);
    // The extra parentheses round the first iterator keep this from being parsed as a function
    // declaration.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Removed before the checks, so a failing check leaves no file behind.
    fs::remove(out_file);
    EXPECT_NE(text.find("CHILD-RESULT: Failed to get wgpu adapter"), std::string::npos) << text;
    EXPECT_LT(seconds, 30.0);
}

// A working folder with External/ holding the given font files (copied from the system's).
class FontFolder {
  public:
    // Enters the folder as its last step, so a copy that throws leaves the working directory
    // unchanged. An empty list gives an empty External/.
    explicit FontFolder(std::initializer_list<const char*> files) {
        // The name depends on the process id alone, so only one FontFolder may exist in a process
        // at a time.
        root_ = fs::temp_directory_path() / ("zentra_fonts_" + std::to_string(::getpid()));
        fs::create_directories(root_ / "External");
        for (const char* f : files)
            fs::copy_file(fs::path("/usr/share/fonts/truetype/dejavu") / f, root_ / "External" / f,
                          fs::copy_options::overwrite_existing);
        previous_ = fs::current_path();
        fs::current_path(root_);
    }
    // Goes back first, so that the process does not stand in the folder being deleted. The
    // error_code overload reports a failed removal without throwing from the destructor.
    ~FontFolder() {
        fs::current_path(previous_);
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

  private:
    fs::path root_;
    fs::path previous_;
};

TEST(BackendInit, RegularFaceAloneGivesItsOwnPagesOnly) {
    if (!fs::exists("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")) GTEST_SKIP() << "no DejaVu";
    gui_test::use_surfaceless_egl();
    FontFolder folder({"DejaVuSans.ttf"});
    WGPUBackend backend;
    // With no system directories to search, the bold and other faces installed there are not
    // picked up, and slot 0 stays alone.
    backend.set_system_font_dirs({});
    testing::internal::CaptureStdout();
    try {
        backend.init(nullptr, 64, 64);
    } catch (const std::exception& e) {
        // Ends the capture before leaving; GoogleTest allows one stdout capture at a time, so an
        // open one would break the next.
        testing::internal::GetCapturedStdout();
        FAIL() << e.what();
    }
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("[WGPUBackend] Found font at: External/DejaVuSans.ttf\n"), std::string::npos)
        << log;
    // The regular face's extra ranges fill more than one page; each is a layer.
    const std::uint32_t pages = backend.font_set().GetFont(0)->page_count;
    EXPECT_GT(pages, 1u);
    EXPECT_NE(log.find("[WGPUBackend] Font atlas loaded (1024x1024, " + std::to_string(pages) +
                       " layer(s))\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("Loaded BOLD"), std::string::npos);
    EXPECT_EQ(backend.font_layer_count(), pages);
    EXPECT_EQ(backend.font_set().GetLayerIndex(0), 0);
    EXPECT_EQ(backend.font_set().GetLayerIndex(1), -1);
    EXPECT_EQ(backend.error_count(), 0u);
    // Text metrics come from slot 0.
    EXPECT_GT(backend.measure_text("Hello", 20), 20.0f);
    // Negative kerning pulls the pair together; without a font the same call gives 0.
    EXPECT_LT(backend.get_kerning('A', 'V', 48), 0.0f);
}

// Init must throw when no face is found. If it did not, error would stay empty and the comparison
// below would fail.
TEST(BackendInit, NoFontAtAllStopsInit) {
    gui_test::use_surfaceless_egl();
    FontFolder folder({});
    WGPUBackend backend;
    backend.set_system_font_dirs({});
    testing::internal::CaptureStderr();
    std::string error;
    try {
        backend.init(nullptr, 64, 64);
    } catch (const std::runtime_error& e) {
        error = e.what();
    }
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(error, "Font texture and sampler must be created before bind group");
    EXPECT_NE(log.find("[WGPUBackend] WARNING: Font file not found in search paths\n"
                       "[WGPUBackend] Searched: External/DejaVuSans.ttf and other locations\n"
                       "[WGPUBackend] Text rendering will be disabled\n"),
              std::string::npos)
        << log;
    // Shutdown must also cope with a back end whose init stopped half-way.
    backend.shutdown();
}

}  // namespace

namespace {

// Installs metrics twice into one context: first from a back end without a font, then from the
// shared one, which must replace the first set.
TEST(BackendInit, TextMetricsReachTheContext) {
    zentra::Context context;
    WGPUBackend bare;
    bare.install_text_metrics(context);
    ASSERT_NE(context.text_cache().descent, nullptr);
    // Without a loaded font the descent is a quarter of the size and the estimates stay.
    EXPECT_FLOAT_EQ(context.text_cache().descent(20.0f, context.text_cache().user), 5.0f);
    EXPECT_FLOAT_EQ(context.text_cache().average_char_width, 7.5f);
    EXPECT_FLOAT_EQ(context.text_cache().measure("abcd", 10.0f), 24.0f);

    WGPUBackend* b = gui_test::shared_backend();
    ASSERT_NE(b, nullptr);
    b->install_text_metrics(context);
    const zentra::paint::FontAtlas* font = b->font_set().GetFont(0);
    ASSERT_NE(font, nullptr);
    // The callbacks take this pointer as their last argument, so it shows which back end now
    // answers them.
    EXPECT_EQ(context.text_cache().user, &b->text_metrics());
    EXPECT_FLOAT_EQ(context.text_cache().width("Hello", 20.0f, context.text_cache().user),
                    font->MeasureTextWidth("Hello", 20.0f));
    EXPECT_FLOAT_EQ(context.text_cache().advance_width("Hello", 20.0f, context.text_cache().user),
                    font->MeasureAdvanceWidth("Hello", 20.0f));
    // The atlas is made at 48 pixels, so size 24 gives half the stored ascender.
    EXPECT_FLOAT_EQ(context.text_cache().ascent(24.0f, context.text_cache().user),
                    font->ascender / 2);
    EXPECT_NE(context.text_cache().average_char_width, 7.5f);
    EXPECT_FLOAT_EQ(context.text_cache().line_height_ratio, font->line_height / 48.0f);
}

}  // namespace

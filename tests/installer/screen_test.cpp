// The installer's screen driven headless: layout, the INSTALL -> LAUNCH road with its timing,
// RETRY, confirmation of a non-empty folder and the folder picker.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "installer/installer.hpp"
#include "support/widget_harness.hpp"
#include "voskel_test/temp_dir.hpp"
#include "zentra/widgets/text_input.hpp"

namespace installer_screen_test {

namespace fs = std::filesystem;
using installer::InstallerApp;

class Screen : public ::testing::Test {
  protected:
    zentra::test::WidgetHarness h;
    voskel_test::TempDir tmp{"installer_screen"};
    InstallerApp app;
    double now = 100.0;
    int browsed = 0;
    int launched = 0;
    std::vector<std::string> errors_seen_by_install;
    installer::InstallerActions actions;

    void SetUp() override {
        h.ctx.set_display_size({640, 520});
        const fs::path dist = tmp.path() / "dist";
        fs::create_directories(dist / "docs");
        for (const char* name : {"voskel", "docs/readme.txt", "voskel_icon.svg"})
            std::ofstream(dist / name) << name;
        std::ofstream(dist / "payload.manifest") << "voskel\ndocs/readme.txt\nvoskel_icon.svg\n";
        app.setup_dir = dist.string();
        app.install_dir = (tmp.path() / "target").string();
        app.create_shortcut = false;
        actions.browse = [this](InstallerApp& a) {
            ++browsed;
            installer::browse_for_folder(a);
        };
        actions.install = [this](InstallerApp& a, double t) {
            errors_seen_by_install.push_back(a.error_message);
            installer::request_install(a, t);
        };
        actions.launch = [this](InstallerApp&) { ++launched; };
    }

    // One frame, `seconds` after the previous one.
    void frame(double seconds = 0.016) {
        now += seconds;
        h.frame([&](zentra::Context& ctx) { installer::draw_frame(app, ctx, now, actions); },
                static_cast<std::uint64_t>(seconds * 1000));
    }
    // Press and release over a point, one frame each.
    void click(float x, float y) {
        h.press(x, y);
        frame();
        h.release(x, y);
        frame();
    }
    bool shows(const std::string& text) const { return h.text(text).has_value(); }
    zentra::WidgetState widget(const char* label) {
        return h.ctx.widget_state(h.ctx.resolve_id(zentra::make_id(label)));
    }
    static constexpr float kActionX = 320, kActionY = 288;
};

TEST_F(Screen, LayoutAtTheInstallersWindowSize) {
    frame();
    const auto field = widget("path_input");
    EXPECT_FLOAT_EQ(field.x, 48);
    EXPECT_FLOAT_EQ(field.w, 442);
    const auto browse = widget("browse_btn");
    EXPECT_FLOAT_EQ(browse.x, 502);
    EXPECT_FLOAT_EQ(browse.w, 90);
    const auto action = widget("action_btn");
    EXPECT_FLOAT_EQ(action.x, 48);
    EXPECT_FLOAT_EQ(action.w, 544);
    EXPECT_FLOAT_EQ(action.h, 44);
    EXPECT_TRUE(shows("INSTALL"));
    EXPECT_TRUE(shows("Install Location:"));
    EXPECT_TRUE(shows("Create desktop shortcut"));
    EXPECT_FALSE(shows("0 / 3 files"));  // no progress before an installation
}

// On a scaled display (the program sizes its widgets by the content scale alone) the window
// is as many times larger and the screen is the one at scale 1, magnified: nothing runs past
// the window's edge or into its neighbour, and INSTALL takes a click at its centre.
TEST_F(Screen, LayoutGrowsWithTheDisplaysContentScale) {
    for (const float scale : {1.25f, 1.5f, 2.0f}) {
        SCOPED_TRACE(scale);
        h.ctx.ui_scale().fit_mode = 4;
        h.ctx.ui_scale().content_scale = scale;
        const auto [ww, wh] = installer::scaled_window_size(640, 520, scale, 3840, 2160);
        ASSERT_EQ(ww, static_cast<int>(std::lround(640 * scale)));
        ASSERT_EQ(wh, static_cast<int>(std::lround(520 * scale)));
        const float w = static_cast<float>(ww);
        h.ctx.set_display_size({w, static_cast<float>(wh)});
        frame();
        const auto field = widget("path_input");
        const auto browse = widget("browse_btn");
        const auto check = widget("shortcut_chk");
        const auto action = widget("action_btn");
        for (const auto& [name, s, x, width] : {std::tuple{"field", field, 48.0f, 442.0f},
                                                std::tuple{"browse", browse, 502.0f, 90.0f},
                                                std::tuple{"action", action, 48.0f, 544.0f}}) {
            SCOPED_TRACE(name);
            EXPECT_NEAR(s.x, x * scale, 1.0f);
            EXPECT_NEAR(s.w, width * scale, 1.0f);
            EXPECT_LE(s.x + s.w, w);
        }
        EXPECT_LE(field.x + field.w, browse.x);
        EXPECT_LE(std::max(field.y + field.h, browse.y + browse.h), check.y);
        EXPECT_LE(check.y + check.h, action.y);
        const auto text = h.text("INSTALL");
        ASSERT_TRUE(text.has_value());
        EXPECT_NEAR(text->size, 14 * scale, 0.01f);
        EXPECT_LE(text->pos.x + h.ctx.text_cache().measure("INSTALL", text->size), w);
        EXPECT_NEAR(h.text("Velmora2D")->size, 36 * scale, 0.01f);
    }
    // Widgets and window grow together: the same click lands on INSTALL.
    click(kActionX * 2, kActionY * 2);
    EXPECT_TRUE(app.copy_done) << app.error_message;
}

// The window grows with the content scale, but never past the screen nor below its own size.
TEST(ScaledWindowSize, FollowsTheContentScaleWithinTheScreen) {
    struct Case {
        float scale;
        int screen_w, screen_h;
        int w, h;
    } const cases[] = {
        {1.0f, 1600, 1000, 640, 520},   {1.25f, 1600, 1000, 800, 650},
        {2.0f, 3840, 2160, 1280, 1040}, {2.0f, 1366, 768, 1280, 768},
        {2.0f, 0, 0, 1280, 1040},       {0.75f, 1600, 1000, 640, 520},
        {8.0f, 9000, 9000, 2560, 2080}, {2.0f, 500, 400, 640, 520},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        const auto [w, hgt] =
            installer::scaled_window_size(640, 520, c.scale, c.screen_w, c.screen_h);
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(hgt, c.h);
    }
}

TEST_F(Screen, CounterIsCompleteAtOnceWhileTheAnimationRunsItsCourseToLaunch) {
    app.animation_seconds = 10;
    frame();
    click(kActionX, kActionY);
    ASSERT_TRUE(app.copy_done) << app.error_message;
    // The frame after the click: every file counted, the bar far from full.
    frame();
    EXPECT_TRUE(shows("3 / 3 files"));
    EXPECT_TRUE(shows("INSTALLING..."));
    EXPECT_LT(installer::displayed_progress(app, now), 0.1f);
    EXPECT_TRUE(shows(installer::status_message(0)));
    EXPECT_FALSE(app.sparks.particles().empty());

    frame(5.0);
    EXPECT_TRUE(shows("INSTALLING..."));
    EXPECT_NEAR(installer::displayed_progress(app, now), 0.75f, 0.01f);  // eased out
    EXPECT_TRUE(shows(installer::status_message(14)));

    frame(5.1);
    EXPECT_TRUE(app.done);
    EXPECT_FALSE(app.installing);
    frame();
    EXPECT_TRUE(shows("LAUNCH"));
    EXPECT_TRUE(shows("All parts nested. Ready to cut!"));
    EXPECT_GE(app.sparks.particles().size(), 10u);  // a burst at the bar's centre

    // Browse is idle while installing only; LAUNCH runs the launch action.
    click(kActionX, kActionY);
    EXPECT_EQ(launched, 1);
}

TEST_F(Screen, RetryShowsTheReasonAndClearsItBeforeTheNextAttempt) {
    app.install_dir = app.setup_dir + "/inside";
    frame();
    click(kActionX, kActionY);
    EXPECT_TRUE(app.failed);
    frame();
    EXPECT_TRUE(shows("RETRY"));
    const auto error = h.text(app.error_message);
    ASSERT_TRUE(error.has_value()) << app.error_message;
    EXPECT_NEAR(error->color.r, 232 / 255.0f, 1e-4);
    EXPECT_NEAR(error->color.g, 64 / 255.0f, 1e-4);

    app.install_dir = (tmp.path() / "fixed").string();
    click(kActionX, kActionY);
    ASSERT_EQ(errors_seen_by_install.size(), 2u);
    EXPECT_TRUE(errors_seen_by_install[1].empty());
    EXPECT_TRUE(app.copy_done);
    EXPECT_TRUE(fs::exists(tmp.path() / "fixed" / "docs" / "readme.txt"));
}

// A reason that names a long typed folder wraps into lines that stay inside the window.
TEST_F(Screen, LongReasonsWrapInsideTheWindow) {
    struct Case {
        const char* what;
        std::string folder;
    };
    std::string deep = "relative";
    for (int i = 0; i < 60; ++i) deep += "/folder" + std::to_string(i);
    std::string unbroken = "relative";
    for (int i = 0; i < 150; ++i) unbroken += "\xc3\xa4";  // one name of 150 non-ASCII letters
    const Case cases[] = {
        {"a deep relative path", deep},
        {"a long name without break points", unbroken},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        app = InstallerApp{};
        app.setup_dir = (tmp.path() / "dist").string();
        app.install_dir = c.folder;
        frame();
        click(kActionX, kActionY);
        ASSERT_TRUE(app.failed);
        frame();
        std::vector<std::string> lines;
        for (const zentra::paint::Text& t : h.commands<zentra::paint::Text>()) {
            if (std::abs(t.color.r - 232 / 255.0f) > 1e-4f ||
                std::abs(t.color.g - 64 / 255.0f) > 1e-4f)
                continue;
            const std::string_view text(t.text, static_cast<std::size_t>(t.length));
            lines.emplace_back(text);
            EXPECT_EQ(zentra::clean_single_line_paste(text), text) << "a character cut in two";
            EXPECT_GE(t.pos.x, 0.0f) << text;
            EXPECT_LE(t.pos.x + h.ctx.text_cache().measure(text, t.size), 640.0f) << text;
        }
        ASSERT_EQ(lines.size(), 4u);
        EXPECT_EQ(lines.front().rfind("The install folder must be an absolute path:", 0), 0u);
        EXPECT_TRUE(lines.back().ends_with("...")) << lines.back();
    }
}

TEST_F(Screen, NonEmptyFolderAsksBeforeInstalling) {
    fs::create_directories(app.install_dir);
    std::ofstream(fs::path(app.install_dir) / "keep.txt") << "keep";
    frame();
    click(kActionX, kActionY);
    frame();
    EXPECT_TRUE(shows("CONFIRM INSTALL"));
    EXPECT_FALSE(fs::exists(fs::path(app.install_dir) / "voskel"));
    // Typing another folder withdraws the question.
    app.install_dir += "2";
    frame();
    EXPECT_TRUE(shows("INSTALL"));
    EXPECT_FALSE(shows("CONFIRM INSTALL"));
    app.install_dir.pop_back();
    click(kActionX, kActionY);
    click(kActionX, kActionY);
    EXPECT_TRUE(app.copy_done) << app.error_message;
    EXPECT_TRUE(fs::exists(fs::path(app.install_dir) / "voskel"));
}

TEST_F(Screen, FolderPickerSetsTheFolderAndIsIgnoredWhileInstalling) {
    frame();
    click(547, 180);  // Browse
    EXPECT_EQ(browsed, 1);
    ASSERT_TRUE(app.folder_dialog.open);
    // The dialog opens at the nearest existing folder of the typed path.
    EXPECT_EQ(fs::path(app.folder_dialog.current_dir), tmp.path());
    // While it is up the screen under it does not react.
    click(kActionX, kActionY);
    EXPECT_FALSE(app.copy_done);
    EXPECT_TRUE(errors_seen_by_install.empty());

    app.folder_dialog.open = false;
    app.installing = true;
    click(547, 180);
    EXPECT_EQ(browsed, 1);
}

TEST(Sparks, BurstsRiseFallAndFade) {
    installer::SparkSystem sparks(7);
    sparks.emit(100, 200, 30);
    ASSERT_EQ(sparks.particles().size(), 30u);
    for (const auto& p : sparks.particles()) {
        EXPECT_LT(p.vy, 0.0f);  // upwards on screen
        EXPECT_GE(p.size, 1.0f);
        EXPECT_LE(p.size, 3.0f);
        EXPECT_GE(1.0f / p.decay, 0.6f - 1e-4f);
        EXPECT_LE(1.0f / p.decay, 1.8f + 1e-4f);
    }
    for (int i = 0; i < 40; ++i) sparks.update(0.05f);  // 2 s: longer than any lifetime
    EXPECT_TRUE(sparks.particles().empty());
}

}  // namespace installer_screen_test

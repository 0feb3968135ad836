// Real part drawings written with ezdxf (support/import_e2e_drawings.py, which also measures
// the parts with shapely) brought into the job: headless through the import flows, and once
// through the screen of the real program under an Xvfb of the test's own, driven with xdotool.
// The program under Xvfb is this test binary started again as the driver (the test
// ImportDriver.Run, skipped unless the driver's environment variable is set), so that the job
// it ends with can be written out and compared.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "nesting_app.hpp"
#include "tarsk/import/outline_chaining.hpp"
#include "voskel_test/temp_dir.hpp"
#include "voskel_test/xvfb.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* kIe2eDriverEnv = "VOSKEL_IMPORT_DRIVER_OUT";

bool ie2e_tools(const char* check) {
    return std::system((std::string(check) + " >/dev/null 2>&1").c_str()) == 0;
}

// Part areas by file stem, largest first, as shapely measured them.
std::map<std::string, std::vector<double>> ie2e_expected(const fs::path& folder) {
    const std::string out = (folder / "expected.txt").string();
    const std::string cmd = "/usr/bin/python3 '" VOSKEL_TEST_SOURCE_DIR
                            "/support/import_e2e_drawings.py' '" +
                            folder.string() + "' > '" + out + "'";
    std::map<std::string, std::vector<double>> areas;
    if (std::system(cmd.c_str()) != 0) return areas;
    std::ifstream in(out);
    std::string stem;
    double area = 0;
    while (in >> stem >> area) areas[stem].push_back(area);
    fs::remove(out);
    return areas;
}

// The job's parts as "<stem> <polygon area> <contour area>" per part.
struct Ie2ePart {
    std::string stem;
    double polygon_area = 0;
    double contour_area = 0;
};

double ie2e_contour_area(const tarsk::records::PartDefinition& def) {
    if (!def.arc_outline) return def.shape.area();
    double a = std::fabs(tarsk::import::bulge_signed_area(def.arc_outline->outer));
    for (const auto& hole : def.arc_outline->holes)
        a -= std::fabs(tarsk::import::bulge_signed_area(hole));
    return a;
}

std::vector<Ie2ePart> ie2e_job_parts(const voskel::NestingApp& app) {
    std::vector<Ie2ePart> out;
    for (const auto& entry : app.job.part_list) {
        const auto& def = app.job.problem.parts.at(entry.definition_index);
        EXPECT_EQ(def.id, entry.definition_index);
        out.push_back(
            {entry.code.substr(0, entry.code.find('#')), def.shape.area(), ie2e_contour_area(def)});
    }
    return out;
}

// Each file's parts against shapely: the arc-kept contour within 0.5 %, the nested polygon
// (flattened outwards, so never smaller than the part) within 3 %.
void ie2e_compare(const std::vector<Ie2ePart>& parts,
                  const std::map<std::string, std::vector<double>>& expected) {
    std::map<std::string, std::vector<Ie2ePart>> by_file;
    for (const auto& p : parts) by_file[p.stem].push_back(p);
    ASSERT_EQ(by_file.size(), expected.size());
    for (const auto& [stem, areas] : expected) {
        SCOPED_TRACE(stem);
        auto got = by_file[stem];
        ASSERT_EQ(got.size(), areas.size());
        std::sort(got.begin(), got.end(), [](const Ie2ePart& a, const Ie2ePart& b) {
            return a.contour_area > b.contour_area;
        });
        for (std::size_t i = 0; i < areas.size(); ++i) {
            EXPECT_NEAR(got[i].contour_area, areas[i], 0.005 * areas[i]);
            EXPECT_GE(got[i].polygon_area, areas[i] * 0.999);
            EXPECT_NEAR(got[i].polygon_area, areas[i], 0.03 * areas[i]);
        }
    }
}

// --- Headless --------------------------------------------------------------------------------

TEST(ImportRealDrawings, FolderToJobMatchesShapely) {
    if (!ie2e_tools("/usr/bin/python3 -c 'import ezdxf, shapely'"))
        GTEST_SKIP() << "python3-ezdxf and python3-shapely needed";
    voskel_test::TempDir dir{"voskel_import_real"};
    const auto expected = ie2e_expected(dir.path());
    ASSERT_EQ(expected.size(), 8u);
    voskel::NestingApp app{voskel::nesting_manager_factory(), false};
    app.import_wait = std::chrono::seconds(60);  // the folder is read within the call
    app.import_dxf_directory(dir.path().string());
    auto& st = app.import_state;
    ASSERT_TRUE(st.parts_imported);
    int unitless = 0;
    for (auto& part : st.parts) {
        EXPECT_TRUE(part.invalid_reason.empty()) << part.name << ": " << part.invalid_reason;
        if (part.unitless) ++unitless;
        part.material = "Mild Steel";
        part.thickness = 3.0f;
    }
    EXPECT_EQ(unitless, 1);  // the gear
    app.transfer_imported_parts();
    EXPECT_FALSE(st.parts_imported);
    ie2e_compare(ie2e_job_parts(app), expected);
}

// --- The program under Xvfb ------------------------------------------------------------------

// The driver: the program's own frame loop with a hook that reports the screen's state and,
// once the parts reached the workspace, writes them out and closes the window.
TEST(ImportDriver, Run) {
    const char* out = std::getenv(kIe2eDriverEnv);
    if (out == nullptr) GTEST_SKIP() << "started by ImportEndToEnd only";
    voskel::NestingApp app{voskel::nesting_manager_factory(), false};
    app.settings.show_splash = false;
    app.ui.screen = 0;
    app.settings.last_import_dir = std::getenv("VOSKEL_IMPORT_DRIVER_DIR");
    std::string last_state;
    bool done = false;
    app.run([&](voskel::NestingApp& a) {
        const auto& st = a.import_state;
        const std::string state = "screen=" + std::to_string(a.ui.screen) +
                                  " loaded=" + std::to_string(st.dxf_loaded) +
                                  " cards=" + std::to_string(st.parts.size()) +
                                  " open=" + std::to_string(st.open_dialog.open) +
                                  " folder=" + std::to_string(st.folder_dialog.open) +
                                  " job=" + std::to_string(a.job.part_list.size()) + "\n";
        if (state != last_state) {
            last_state = state;
            std::ofstream(std::string(out) + ".state") << state;
        }
        if (!done && a.ui.screen == 1 && !a.job.part_list.empty()) {
            done = true;
            std::ofstream parts(out);
            for (const auto& p : ie2e_job_parts(a))
                parts << p.stem << ' ' << p.polygon_area << ' ' << p.contour_area << '\n';
            parts.close();
            a.request_close();
        }
    });
}

class ImportEndToEnd : public ::testing::Test {
  protected:
    voskel_test::TempDir dir{"voskel_import_e2e"};
    pid_t xvfb = -1;
    pid_t program = -1;
    std::string display;
    int shots = 0;

    void TearDown() override {
        if (HasFailure()) {
            const fs::path keep = fs::temp_directory_path() / "voskel_import_e2e_failure";
            fs::create_directories(keep);
            std::error_code ec;
            for (const auto& e : fs::directory_iterator(dir.path(), ec))
                if (e.path().extension() == ".png" || e.path().extension() == ".log" ||
                    e.path().extension() == ".state")
                    fs::copy_file(e.path(), keep / e.path().filename(),
                                  fs::copy_options::overwrite_existing, ec);
            std::fprintf(stderr, "screens and logs kept in %s\n", keep.c_str());
        }
        if (program > 0 && voskel_test::wait_exit(program, 0ms) == -1) {
            kill(program, SIGKILL);
            voskel_test::wait_exit(program, 5s);
        }
        if (xvfb > 0) {
            kill(xvfb, SIGTERM);
            voskel_test::wait_exit(xvfb, 5s);
        }
    }

    bool start_xvfb() {
        return voskel_test::start_xvfb({.first_display = 140,
                                        .end_display = 180,
                                        .frame_buffer = false,
                                        .keep_slow_server = false},
                                       dir.path(), display, xvfb);
    }

    int xdotool(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {"xdotool"};
        argv.insert(argv.end(), args.begin(), args.end());
        const pid_t pid = voskel_test::spawn(argv, {"DISPLAY=" + display}, dir.file("xdotool.log"));
        return pid > 0 ? voskel_test::wait_exit(pid, 10s) : -1;
    }

    void click(int x, int y) {
        xdotool({"mousemove", std::to_string(x), std::to_string(y)});
        std::this_thread::sleep_for(300ms);
        xdotool({"click", "1"});
        std::this_thread::sleep_for(300ms);
    }

    std::string state() const {
        std::ifstream in(dir.file("parts.txt.state"));
        std::string s;
        std::getline(in, s);
        return s;
    }

    // Waits until the driver reports a state containing every piece.
    bool wait_state(const std::vector<std::string>& pieces, std::chrono::seconds timeout) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            const std::string s = state();
            bool all = !s.empty();
            for (const auto& p : pieces) all = all && s.find(p) != std::string::npos;
            if (all) return true;
            if (voskel_test::wait_exit(program, 0ms) != -1) return false;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

    void screenshot(const std::string& name) {
        std::this_thread::sleep_for(700ms);  // a few frames after the change
        const pid_t pid = voskel_test::spawn({"import", "-window", "root", dir.file(name + ".png")},
                                             {"DISPLAY=" + display}, dir.file("import.log"));
        if (pid > 0) voskel_test::wait_exit(pid, 20s);
        ++shots;
    }
};

TEST_F(ImportEndToEnd, DrawingsThroughTheScreenIntoTheJob) {
    if (!voskel_test::has_program("Xvfb") || !voskel_test::has_program("xdotool") ||
        !ie2e_tools("/usr/bin/python3 -c 'import ezdxf, shapely'"))
        GTEST_SKIP() << "needs Xvfb, xdotool, python3-ezdxf and python3-shapely";
    const fs::path drawings = dir.path() / "drawings";
    fs::create_directories(drawings);
    const auto expected = ie2e_expected(drawings);
    ASSERT_EQ(expected.size(), 8u);
    ASSERT_TRUE(start_xvfb());
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    program = voskel_test::spawn(
        {self, "--gtest_filter=ImportDriver.Run"},
        {"DISPLAY=" + display, std::string(kIe2eDriverEnv) + "=" + dir.file("parts.txt"),
         "VOSKEL_IMPORT_DRIVER_DIR=" + drawings.string(), "XDG_CONFIG_HOME=" + dir.file("config"),
         "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1"},
        dir.file("driver.log"));
    ASSERT_GT(program, 0);
    ASSERT_TRUE(wait_state({"screen=0"}, 90s)) << "no first frame";
    screenshot("1_empty");

    // "Open DXF" tile, then a file name typed into the dialog.
    const int tiles_y = static_cast<int>(92 + 546 / 4.198895 + 24 + 36);
    click(800 - 295 + 55, tiles_y);
    ASSERT_TRUE(wait_state({"open=1"}, 20s)) << state();
    screenshot("2_open_dialog");
    // The dialog is drawn at the GUI scale of a 1600 x 1000 window (1600 / 1920): 433 x 375
    // px, centred; its name field and its confirm button lie at these points.
    click(700, 626);  // the name field
    xdotool({"type", "--delay", "60", "bracket.dxf"});
    std::this_thread::sleep_for(500ms);
    click(975, 658);  // Open
    ASSERT_TRUE(wait_state({"loaded=1", "open=0"}, 30s)) << state();
    screenshot("3_preview");

    // Import Parts: the bracket's part as a card.
    click(150, 1000 - 64 + 16);
    ASSERT_TRUE(wait_state({"cards=1"}, 30s)) << state();
    screenshot("4_bracket_card");

    // "Import Dir..." and the folder dialog's Select: every drawing as cards.
    click(198, 94);
    ASSERT_TRUE(wait_state({"folder=1"}, 20s)) << state();
    screenshot("5_folder_dialog");
    click(975, 658);  // Select
    std::size_t total = 0;
    for (const auto& [stem, areas] : expected) total += areas.size();
    ASSERT_TRUE(wait_state({"folder=0", "cards=" + std::to_string(total)}, 60s)) << state();
    screenshot("6_cards");

    // Select All, Assign (material and thickness at their defaults), Go to Nest.
    click(353, 131);
    click(398, 171);
    screenshot("7_assigned");
    click(600, 1000 - 112 + 34 + 16);
    EXPECT_EQ(voskel_test::wait_exit(program, 60s), 0) << state();
    program = -1;
    std::ifstream in(dir.file("parts.txt"));
    std::vector<Ie2ePart> parts;
    Ie2ePart p;
    while (in >> p.stem >> p.polygon_area >> p.contour_area) parts.push_back(p);
    ie2e_compare(parts, expected);
    if (const char* keep = std::getenv("VOSKEL_KEEP_SCREENSHOTS")) {
        std::error_code ec;
        fs::create_directories(keep, ec);
        for (const auto& e : fs::directory_iterator(dir.path(), ec))
            if (e.path().extension() == ".png")
                fs::copy_file(e.path(), fs::path(keep) / e.path().filename(),
                              fs::copy_options::overwrite_existing, ec);
    }
}

}  // namespace

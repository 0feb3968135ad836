// The whole workflow as a user runs it, on the real program under an Xvfb of the test's own,
// driven with xdotool: two part drawings written with ezdxf are imported through the Open DXF
// dialog, their parts get material and quantities and go to nest, AUTO-NEST solves the job, the
// results screen shows it, and the export screen saves the NC program, CSV summary, DXF layout and
// PDF report into a temporary folder through its save dialogs. Outside judges then check the files:
// LinuxCNC's rs274 runs the program and its path keeps half a kerf clear of every part, ezdxf reads
// the layout without audit errors and its outlines are the layout's, qpdf passes the report and
// pdftotext finds the parts in it, and the CSV's rows and totals agree with the layout.
// A screenshot of every screen is kept when a check fails.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "voskel_test/temp_dir.hpp"
#include "voskel_test/xvfb.hpp"

namespace workflow_e2e {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using voskel_test::Rgb;
using voskel_test::XwdScreen;

constexpr Rgb kDeepBackground{13, 15, 14};
constexpr Rgb kTopBarColour{22, 26, 24};
constexpr Rgb kCardColour{22, 26, 24};
constexpr Rgb kReadyGreen{57, 232, 124};
constexpr Rgb kSolvedToast{37, 110, 62};  // the success toast's (0.15, 0.45, 0.25) at 0.95
constexpr int kWidth = 1600;
constexpr int kHeight = 1000;

// What the judges need to know of the job that was put in: each part's outline (outer ring and
// holes, as the program received it) and net area by part id, and the quantities asked for.
struct WorkflowJob {
    struct Part {
        std::uint32_t id = 0;
        std::vector<std::vector<std::pair<double, double>>> rings;  // outer first
        double area = 0.0;
    };
    std::vector<Part> parts;
    std::uint64_t total_quantity = 0;
    double kerf = 1.5;  // the program's default kerf width, mm
};

// The files' judge: prints "fail <what>" for every finding and "done" at the end.
constexpr const char* kWorkflowJudge = R"PY(
import csv, fcntl, math, os, re, subprocess, sys, tempfile
import ezdxf
from ezdxf import path as dxfpath
from shapely.geometry import Polygon, LineString, Point
from shapely.ops import unary_union
from shapely import affinity

folder, job_file = sys.argv[1], sys.argv[2]
def fail(what): print("fail", what)

# --- the job: parts by id
parts, kerf, total = {}, 1.5, 0
for line in open(job_file):
    f = line.split()
    if f[0] == "kerf": kerf = float(f[1])
    elif f[0] == "total": total = int(f[1])
    elif f[0] == "part":
        rings = [[tuple(map(float, p.split(","))) for p in r.split(";")] for r in f[3:]]
        parts[int(f[1])] = (rings, float(f[2]))

# --- CSV: rows, summary, totals
rows, summary = [], {}
with open(os.path.join(folder, "nesting_summary.csv"), newline="") as fh:
    table = list(csv.reader(fh))
if table[0] != ["Sheet", "Part ID", "Part Code", "X", "Y", "Rotation (deg)", "Area (mm2)"]:
    fail("csv header %r" % table[0])
i = 1
while i < len(table) and table[i]:
    rows.append(table[i]); i += 1
for r in table[i + 2:]:
    if len(r) == 2: summary[r[0]] = r[1]
placed = [(int(r[0]), int(r[1]), float(r[3]), float(r[4]), float(r[5]), float(r[6])) for r in rows]
if int(summary.get("Parts Placed", -1)) != len(placed): fail("csv parts placed %r vs %d rows" % (summary.get("Parts Placed"), len(placed)))
if int(summary.get("Total Parts", -1)) != total: fail("csv total parts %r vs %d" % (summary.get("Total Parts"), total))
sheets_used = int(summary.get("Sheets Used", -1))
if sheets_used != len({p[0] for p in placed}): fail("csv sheets used %d" % sheets_used)
for p in placed:
    if p[1] not in parts: fail("csv unknown part %d" % p[1]); continue
    if abs(p[5] - parts[p[1]][1]) > 0.051: fail("csv area of part %d: %s" % (p[1], p[5]))

def placed_polygon(pid, x, y, rot):
    rings = parts[pid][0]
    poly = Polygon(rings[0], rings[1:])
    poly = affinity.rotate(poly, rot, origin=(0, 0), use_radians=False)
    return affinity.translate(poly, x, y)
layout = [(p[0], placed_polygon(p[1], p[2], p[3], p[4])) for p in placed if p[1] in parts]

# --- DXF: audit, sheets, part outlines equal to the layout's
doc = ezdxf.readfile(os.path.join(folder, "nesting_layout.dxf"))
auditor = doc.audit()
if auditor.errors or auditor.fixes: fail("dxf audit: %d errors, %d fixes" % (len(auditor.errors), len(auditor.fixes)))
msp = doc.modelspace()
def ring_points(e):
    pts = list(dxfpath.make_path(e).flattening(0.001))
    return [(v.x, v.y) for v in pts]
sheet_rings = [ring_points(e) for e in msp.query("LWPOLYLINE[layer=='SHEET']")]
part_rings = [LineString(ring_points(e) + ring_points(e)[:1]) for e in msp.query("LWPOLYLINE[layer=='PARTS']")]
if len(sheet_rings) != sheets_used: fail("dxf has %d sheets, csv %d" % (len(sheet_rings), sheets_used))
sheet_one = Polygon(sheet_rings[0]) if sheet_rings else None
# The layout file puts the sheets side by side, each 50 mm after the one before.
shift = (sheet_one.bounds[2] - sheet_one.bounds[0] + 50.0) if sheet_one is not None else 0.0
expected = []  # (layout index, ring)
for n, (sheet, placed_poly) in enumerate(layout):
    poly = affinity.translate(placed_poly, shift * (sheet - 1), 0)
    expected.append((n, LineString(poly.exterior.coords)))
    expected.extend((n, LineString(h.coords)) for h in poly.interiors)
if len(part_rings) != len(expected): fail("dxf has %d part rings, the layout %d" % (len(part_rings), len(expected)))
unmatched = list(range(len(part_rings)))
matched = {}  # layout index -> the file's rings, outer first
for k, (n, ring) in enumerate(expected):
    best = None
    for j in unmatched:
        if part_rings[j].centroid.distance(ring.centroid) < 1.0 and part_rings[j].hausdorff_distance(ring) < 0.02:
            best = j; break
    if best is None: fail("dxf lacks ring %d of the layout near %s" % (k, ring.centroid.wkt))
    else:
        unmatched.remove(best)
        matched.setdefault(n, []).append(part_rings[best])
# The parts as the layout file draws them (six decimals; the CSV rounds to two), where every
# ring was found; else as the CSV places them.
def material_of(n):
    rings = matched.get(n, [])
    poly = layout[n][1]
    if len(rings) == 1 + len(poly.interiors):
        return Polygon(rings[0].coords, [r.coords for r in rings[1:]])
    return poly

# --- yield of the CSV against the layout
if sheet_one is not None and sheets_used == 1:
    yield_pct = 100.0 * sum(abs(parts[p[1]][1]) for p in placed) / sheet_one.area
    if abs(yield_pct - float(summary.get("Average Yield", "-1%").rstrip("%"))) > 0.051:
        fail("csv yield %s vs %.2f" % (summary.get("Average Yield"), yield_pct))

# --- PDF: structure and the parts' labels
if subprocess.run(["qpdf", "--check", os.path.join(folder, "nesting_report.pdf")], capture_output=True).returncode != 0:
    fail("qpdf --check")
text = subprocess.run(["pdftotext", os.path.join(folder, "nesting_report.pdf"), "-"], capture_output=True, text=True).stdout
# Parts are labelled "P<id>" where the label fits inside the part; every label names a
# placed part, and the page of sheet 1 counts its parts.
labels = {int(m) for m in re.findall(r"(?m)^P(\d+)$", text)}
if not labels: fail("pdf has no part labels")
if not labels <= {p[1] for p in placed}: fail("pdf labels parts that were not placed: %r" % sorted(labels))
on_first = sum(1 for p in placed if p[0] == 1)
if ("Sheet 1 of %d" % sheets_used) not in text or ("%d parts" % on_first) not in text:
    fail("pdf page of sheet 1 does not count its %d parts" % on_first)
if "Nesting Report" not in text: fail("pdf has no title")

# --- NC: rs274 runs it; the torch path keeps half a kerf clear of every part on sheet 1
# The interpreter's canonical calls go beside the exports, in the test's own folder.
canon = os.path.join(os.path.dirname(os.path.abspath(folder)), "rs274_canon.txt")
with open(os.path.join(tempfile.gettempdir(), "voskel_rs274.lock"), "a") as lock:
    fcntl.flock(lock, fcntl.LOCK_EX)
    run = subprocess.run(["timeout", "120", "rs274", "-g", os.path.join(folder, "output.nc"), canon],
                         stdin=subprocess.DEVNULL, capture_output=True, text=True)
if run.returncode != 0: fail("rs274 exit %d: %s" % (run.returncode, (run.stdout + run.stderr)[-400:]))
calls = []
for line in open(canon):
    m = re.search(r"([A-Z_]+)\((.*)\)", line)
    if not m: continue
    args = []
    for a in m.group(2).split(","):
        try: args.append(float(a))
        except ValueError: pass
    calls.append((m.group(1), args))
if any(c[0] == "ERROR" for c in calls): fail("rs274 reported an error")
first_sheet = [material_of(n) for n, (sheet, poly) in enumerate(layout) if sheet == 1]
material = unary_union(first_sheet)
x = y = 0.0
cuts = []
for name, a in calls:
    if name == "STRAIGHT_TRAVERSE" and len(a) >= 2: x, y = a[0], a[1]
    elif name == "STRAIGHT_FEED" and len(a) >= 2:
        if math.hypot(a[0] - x, a[1] - y) > 1e-9: cuts.append(LineString([(x, y), (a[0], a[1])]))
        x, y = a[0], a[1]
    elif name == "ARC_FEED" and len(a) >= 5:
        ex, ey, cx, cy, turn = a[0], a[1], a[2], a[3], a[4]
        r0 = math.atan2(y - cy, x - cx); r1 = math.atan2(ey - cy, ex - cx)
        rad = math.hypot(x - cx, y - cy)
        sweep = r1 - r0
        if turn > 0:
            while sweep <= 1e-12: sweep += 2 * math.pi
            sweep += 2 * math.pi * (turn - 1)
        else:
            while sweep >= -1e-12: sweep -= 2 * math.pi
            sweep -= 2 * math.pi * (-turn - 1)
        n = max(8, int(abs(sweep) / 0.01))
        pts = [(cx + rad * math.cos(r0 + sweep * k / n), cy + rad * math.sin(r0 + sweep * k / n)) for k in range(n + 1)]
        cuts.append(LineString(pts))
        x, y = ex, ey
if not cuts: fail("the NC program cuts nothing")
closest = min((material.distance(c) for c in cuts), default=0.0)
if closest < kerf / 2 - 0.01: fail("the torch path comes %.4f mm near a part (half kerf %.3f)" % (closest, kerf / 2))
for poly in first_sheet:
    near = min(poly.exterior.distance(c) for c in cuts)
    if near > kerf / 2 + 0.05: fail("no cut runs along the part near %s (%.3f mm)" % (poly.centroid.wkt, near))
print("cuts", len(cuts), "closest %.4f" % closest)
print("done")
)PY";

class WholeWorkflow : public ::testing::Test {
  protected:
    voskel_test::TempDir dir{"voskel_workflow"};
    fs::path out;       // where the exports are saved
    fs::path shots;     // screenshots of every screen
    fs::path drawings;  // the part drawings the run imports
    pid_t xvfb = -1;
    pid_t program = -1;
    std::string display;

    void SetUp() override {
        out = dir.path() / "exports";
        shots = dir.path() / "screens";
        drawings = dir.path() / "drawings";
        fs::create_directories(out);
        fs::create_directories(shots);
    }

    void TearDown() override {
        if (HasFailure()) {
            // Xvfb removes its frame buffer when it ends: the last screen is taken first.
            shot("last");
            const fs::path keep = fs::temp_directory_path() / "voskel_workflow_failure";
            std::error_code ec;
            fs::remove_all(keep, ec);
            fs::create_directories(keep, ec);
            fs::copy(dir.path(), keep, fs::copy_options::recursive, ec);
            std::fprintf(stderr, "screens, exports and logs kept in %s\n", keep.c_str());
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
        return voskel_test::start_xvfb(
            {.first_display = 121, .end_display = 160, .skip_sockets = true, .null_stdin = true},
            dir.path(), display, xvfb);
    }

    int xdotool(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {"xdotool"};
        argv.insert(argv.end(), args.begin(), args.end());
        const pid_t pid =
            voskel_test::spawn(argv, {"DISPLAY=" + display}, dir.file("xdotool.log"), true);
        return pid > 0 ? voskel_test::wait_exit(pid, 10s) : -1;
    }
    // Runs a palette command by its label (the screen tabs' places follow the UI scale).
    void palette(const std::string& label) {
        xdotool({"key", "ctrl+k"});
        std::this_thread::sleep_for(600ms);
        xdotool({"type", "--delay", "40", label});
        std::this_thread::sleep_for(400ms);
        xdotool({"key", "Return"});
        std::this_thread::sleep_for(800ms);
    }
    void click(int x, int y) {
        xdotool({"mousemove", std::to_string(x), std::to_string(y)});
        std::this_thread::sleep_for(150ms);
        xdotool({"click", "1"});
        std::this_thread::sleep_for(300ms);
    }
    // A PNG of the screen as it is now, kept as an artefact of a failure.
    void shot(const std::string& name) {
        if (xvfb <= 0) return;
        const pid_t pid =
            voskel_test::spawn({"import", "-window", "root", (shots / (name + ".png")).string()},
                               {"DISPLAY=" + display}, dir.file("import.log"), true);
        if (pid > 0) voskel_test::wait_exit(pid, 20s);
    }
    XwdScreen screen() {
        XwdScreen s;
        s.read(dir.path() / "fb" / "Xvfb_screen0");
        return s;
    }
    bool wait_for(const std::function<bool(const XwdScreen&)>& ready,
                  std::chrono::seconds timeout) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            const XwdScreen s = screen();
            if (s.width > 0 && ready(s)) return true;
            if (voskel_test::wait_exit(program, 0ms) != -1) return false;
            std::this_thread::sleep_for(200ms);
        }
        return false;
    }

    // Starts the program and waits past the splash to the first screen.
    void start_program() {
        ASSERT_TRUE(start_xvfb());
        // A short time budget keeps the run short; everything else is the program's default.
        fs::create_directories(dir.path() / "config" / "Tarsk2D");
        std::ofstream(dir.path() / "config" / "Tarsk2D" / "settings.ini")
            << "[Custom]\ntime_budget=3.000000\nlast_import_dir=" << drawings.string() << "\n";
        program = voskel_test::spawn(
            {VOSKEL_BINARY},
            {"DISPLAY=" + display, "XDG_CONFIG_HOME=" + (dir.path() / "config").string(), "APPDATA",
             "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1"},
            dir.file("voskel.log"), true);
        ASSERT_GT(program, 0);
        const auto drawn = [](const XwdScreen& s) {
            return s.count(0, 200, kWidth, 800, kDeepBackground) > 1000;
        };
        ASSERT_TRUE(wait_for(drawn, 90s)) << "the program drew nothing";
        xdotool({"mousemove", "800", "600"});
        std::this_thread::sleep_for(500ms);
        xdotool({"key", "space"});  // skips what is left of the splash
        const auto top_bar = [](const XwdScreen& s) {
            return s.count(500, 40, 1000, 60, kTopBarColour) > 5000;
        };
        ASSERT_TRUE(wait_for(top_bar, 30s)) << "no first screen after the splash";
    }

    // The fixture's drawings: two part drawings written with ezdxf into `drawings`, and each
    // part as the program keeps it, read back from the drawings with ezdxf (part ids in import
    // order). Quantities are added as the run asks for them.
    WorkflowJob make_drawings() {
        fs::create_directories(drawings);
        const std::string cmd = "/usr/bin/python3 '" VOSKEL_TEST_SOURCE_DIR
                                "/support/workflow_e2e_drawings.py' '" +
                                drawings.string() + "' > '" + dir.file("drawings.txt") + "'";
        WorkflowJob job;
        if (std::system(cmd.c_str()) != 0) return job;
        std::ifstream in(dir.file("drawings.txt"));
        for (std::string line; std::getline(in, line);) {
            std::istringstream fields(line);
            std::string word;
            WorkflowJob::Part part;
            if (!(fields >> word >> part.id >> part.area) || word != "part") continue;
            for (std::string ring_text; fields >> ring_text;) {
                std::vector<std::pair<double, double>> ring;
                std::istringstream points(ring_text);
                for (std::string point; std::getline(points, point, ';');) {
                    const auto comma = point.find(',');
                    ring.emplace_back(std::stod(point.substr(0, comma)),
                                      std::stod(point.substr(comma + 1)));
                }
                part.rings.push_back(ring);
            }
            job.parts.push_back(part);
        }
        return job;
    }

    bool dialog_up(bool up) {
        const auto state = [up](const XwdScreen& s) {
            return (s.count(500, 40, 1000, 60, kTopBarColour) < 500) == up;
        };
        return wait_for(state, 30s);
    }

    // One drawing into the job as a user brings it in: the Open DXF dialog (the import
    // screen's tile, or the palette's "Open DXF File" from any screen), the file name typed
    // into it (the dialog opens at the drawings' folder), Import Parts, Select All and Assign
    // (Mild Steel, 6 mm), the first card's "+" `extra` times, then Go to Nest.
    void import_drawing(int n, const std::string& name, bool from_palette, int extra) {
        const std::string tag = std::to_string(n);
        if (from_palette) {
            xdotool({"key", "ctrl+k"});
            std::this_thread::sleep_for(600ms);
            xdotool({"type", "--delay", "50", "Open DXF File"});
            std::this_thread::sleep_for(400ms);
            shot("palette_" + tag);
            xdotool({"key", "Return"});
        } else {
            // The Open DXF tile of the empty import screen.
            click(800 - 295 + 55, static_cast<int>(92 + 546 / 4.198895 + 24 + 36));
        }
        ASSERT_TRUE(dialog_up(true)) << "no Open DXF dialog for " << name;
        std::this_thread::sleep_for(300ms);
        shot("open_dialog_" + tag);
        // The dialog at the GUI scale of a 1600 x 1000 window: its name field and Open.
        click(700, 626);
        xdotool({"type", "--delay", "50", name});
        std::this_thread::sleep_for(500ms);
        click(975, 658);
        ASSERT_TRUE(dialog_up(false)) << "the Open DXF dialog stayed for " << name;
        std::this_thread::sleep_for(1s);
        shot("preview_" + tag);
        click(150, kHeight - 64 + 16);  // Import Parts
        std::this_thread::sleep_for(1s);
        click(353, 131);  // Select All
        click(398, 171);  // Assign
        // The first card (y 202) has its quantity stepper at the right end: "+" at x 1575.
        for (int k = 0; k < extra; ++k) click(kWidth - 316 + 308 - 96 + 68 + 11, 202 + 16);
        std::this_thread::sleep_for(500ms);
        shot("cards_" + tag);
        click(600, kHeight - 112 + 34 + 16);  // Go to Nest
        std::this_thread::sleep_for(1s);
        shot("nest_" + tag);
    }

    // The first step: the fixture's two drawings go into the program, three plates and two
    // gussets.
    WorkflowJob put_in_job() {
        WorkflowJob job = make_drawings();
        if (job.parts.size() != 2) {
            ADD_FAILURE() << "the drawings were not written";
            return {};
        }
        import_drawing(1, "plate.dxf", false, 2);
        if (HasFatalFailure()) return {};
        import_drawing(2, "gusset.dxf", true, 1);
        if (HasFatalFailure()) return {};
        job.total_quantity = 3 + 2;
        return job;
    }

    // AUTO-NEST, then waits for the finished solve: READY in the status bar and the green
    // "Solve Complete" toast.
    void solve() {
        palette("Go to Workspace");
        click(560, 52);  // AUTO-NEST, after the canvas switches
        const auto ready = [](const XwdScreen& s) {
            return s.count(8, kHeight - 24, 60, kHeight, kReadyGreen, 40) > 10;
        };
        ASSERT_TRUE(wait_for(ready, 180s)) << "no finished solve";
        // The success toast (320 wide, 16 from the edges), once it has faded in.
        const auto toast = [](const XwdScreen& s) {
            return s.count(kWidth - 16 - 320, 700, kWidth - 16, kHeight - 16, kSolvedToast, 6) >
                   200 * 40;
        };
        EXPECT_TRUE(wait_for(toast, 10s)) << "no Solve Complete toast";
        shot("solved");
    }

    // The results screen: the yield ring and the row of sheet 1; VIEW opens the workspace.
    void look_at_results() {
        palette("Go to Results");
        xdotool({"mousemove", "800", "960"});  // no hover tint on the tabs
        std::this_thread::sleep_for(1500ms);
        shot("results");
        XwdScreen s = screen();
        // Inside the RESULTS and NEST tabs at UI scales 0.8 to 1 (the tabs end 16 px from the
        // right edge, 450 px wide at scale 1), above their labels.
        const Rgb active_tab = s.at(1380, 40);
        // The ring: a track and an arc drawn in the box of the yield gauge.
        int ring = 0;
        for (std::uint32_t y = 106; y < 196; ++y)
            for (std::uint32_t x = 75; x < 165; ++x) {
                const Rgb p = s.at(x, y);
                if (std::abs(p.r - kDeepBackground.r) + std::abs(p.g - kDeepBackground.g) +
                        std::abs(p.b - kDeepBackground.b) >
                    30)
                    ++ring;
            }
        EXPECT_GT(ring, 500) << "no yield ring";
        // The sheet row: a card across the right column with text on it.
        EXPECT_GT(s.count(260, 112, 700, 170, kCardColour, 1), 15000) << "no sheet row";
        int text = 0;
        for (std::uint32_t y = 110; y < 130; ++y)
            for (std::uint32_t x = 262; x < 330; ++x) text += s.at(x, y).r > 150 ? 1 : 0;
        EXPECT_GT(text, 30) << "no \"Sheet 1\" title";
        // VIEW of sheet 1 (window width 1600: A = 1330) goes to the workspace.
        click(1330 + 170 + 30, 106 + 24 + 12);
        xdotool({"mousemove", "800", "960"});
        std::this_thread::sleep_for(1500ms);
        shot("workspace");
        s = screen();
        const Rgb ws = s.at(1300, 40);
        EXPECT_LE(std::abs(ws.r - active_tab.r) + std::abs(ws.g - active_tab.g) +
                      std::abs(ws.b - active_tab.b),
                  12)
            << "VIEW did not open the workspace";
    }

    // Chooses a format on the export screen and saves it as `name` in the exports folder
    // through its save dialog: the name field takes the whole path.
    void save_through_dialog(int format, const std::string& name) {
        click(100, 110 + 80 * format + 36);
        std::this_thread::sleep_for(800ms);
        click(kWidth - 106 + 40, 106 + 11);  // Save <format>
        // The dialog is up once its backdrop dims the top bar.
        const auto dialog_up = [](const XwdScreen& s) {
            return s.count(500, 40, 1000, 60, kTopBarColour) < 500;
        };
        EXPECT_TRUE(wait_for(dialog_up, 30s)) << "no save dialog for format " << format;
        std::this_thread::sleep_for(300ms);
        shot("save_dialog_" + std::to_string(format));
        // The dialog (600 x 450, centred): its name field and its Save button.
        click(760, 626);
        xdotool({"key", "ctrl+a"});
        std::this_thread::sleep_for(200ms);
        const std::string path = (out / name).string();
        xdotool({"type", "--delay", "20", path});
        std::this_thread::sleep_for(500ms);
        click(1007, 657);
        const auto end = std::chrono::steady_clock::now() + 60s;
        while (!fs::exists(out / name) && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(200ms);
        std::this_thread::sleep_for(500ms);
        shot("saved_" + std::to_string(format));
        EXPECT_TRUE(fs::exists(out / name)) << name << " was not saved";
    }

    // Runs the judge over the exports; its findings, one per line.
    std::vector<std::string> judge(const WorkflowJob& job) {
        {
            std::ofstream py(dir.file("judge.py"));
            py << kWorkflowJudge;
            std::ofstream in(dir.file("job.txt"));
            in.precision(17);
            in << "kerf " << job.kerf << "\ntotal " << job.total_quantity << "\n";
            for (const auto& part : job.parts) {
                in << "part " << part.id << ' ' << part.area;
                for (const auto& ring : part.rings) {
                    in << ' ';
                    for (std::size_t i = 0; i < ring.size(); ++i)
                        in << (i ? ";" : "") << ring[i].first << ',' << ring[i].second;
                }
                in << '\n';
            }
        }
        const pid_t pid = voskel_test::spawn(
            {"/usr/bin/python3", dir.file("judge.py"), out.string(), dir.file("job.txt")}, {},
            dir.file("judge.log"), true);
        std::vector<std::string> findings;
        if (pid <= 0 || voskel_test::wait_exit(pid, 300s) != 0)
            findings.push_back("the judge did not run");
        std::ifstream log(dir.file("judge.log"));
        bool done = false;
        for (std::string line; std::getline(log, line);) {
            if (line.rfind("fail ", 0) == 0) findings.push_back(line.substr(5));
            if (line == "done") done = true;
            if (line.rfind("cuts ", 0) == 0) std::printf("judge: %s\n", line.c_str());
        }
        if (!done) {
            std::ifstream again(dir.file("judge.log"));
            findings.push_back("the judge stopped early: " +
                               std::string(std::istreambuf_iterator<char>(again), {}));
        }
        return findings;
    }
};

bool workflow_judges_available() {
    for (const char* p : {"Xvfb", "xdotool", "import", "rs274", "qpdf", "pdftotext"})
        if (!voskel_test::has_program(p)) return false;
    return std::system("/usr/bin/python3 -c 'import ezdxf, shapely' >/dev/null 2>&1") == 0;
}

TEST_F(WholeWorkflow, NestResultsAndEveryExportPassTheirJudges) {
    if (!workflow_judges_available())
        GTEST_SKIP() << "needs Xvfb, xdotool, ImageMagick, rs274, qpdf, pdftotext, ezdxf, shapely";
    start_program();
    if (HasFatalFailure()) return;
    const WorkflowJob job = put_in_job();
    ASSERT_FALSE(job.parts.empty());
    solve();
    if (HasFatalFailure()) return;
    look_at_results();

    palette("Go to Export");
    std::this_thread::sleep_for(1500ms);
    shot("export");
    const char* names[4] = {"output.nc", "nesting_summary.csv", "nesting_layout.dxf",
                            "nesting_report.pdf"};
    for (int format = 0; format < 4; ++format) save_through_dialog(format, names[format]);

    click(kWidth - 23, 16);  // the title bar's close button
    EXPECT_EQ(voskel_test::wait_exit(program, 60s), 0) << "the program did not close cleanly";
    program = -1;

    for (const auto& finding : judge(job)) ADD_FAILURE() << finding;
    std::ifstream ini(dir.path() / "config" / "Tarsk2D" / "settings.ini");
    const std::string settings(std::istreambuf_iterator<char>(ini), {});
    EXPECT_NE(settings.find("stat_exports=4\n"), std::string::npos) << settings;
    EXPECT_NE(settings.find("output_dir_pdf=" + out.string() + "\n"), std::string::npos);
}

}  // namespace workflow_e2e

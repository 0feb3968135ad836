// The whole cutting chain on drawings of the kind real hardware projects publish (written by
// ezdxf: SPLINE outlines, engraved lettering drawn as narrow outlines, small holes): import,
// a layout, kerf compensation on both routes, the generic program run by LinuxCNC's
// interpreter, and every torch contour judged against its part by shapely.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>

#include "support/cam_fixtures.hpp"
#include "support/cam_rs274.hpp"
#include "support/clearance_judge.hpp"
#include "tarsk/cam/bulge_transform.hpp"
#include "tarsk/cam/pipeline.hpp"
#include "tarsk/cam/post_processor.hpp"
#include "tarsk/import/dxf_import.hpp"

using namespace tarsk;
using namespace tarsk::cam;
using namespace tarsk::import;
using namespace cam_test;

namespace {

// Runs drawings from a Python script through import, layout, pipeline and post processor, and
// checks both the torch contours and the finished program. The script writes its files into a
// temporary folder and prints their names, which drive the outer loop. Each drawing is laid out
// once, then cut twice: with its arcs passed to the pipeline, and with an empty arc list. Contours
// are matched back to placements by part id and instance, so the judge can measure each one
// against the shape its route was meant to follow. The interpreter run comes last and is left out
// where rs274 is not found.
std::string run_command(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

// Feed moves of a generic program shorter than `length`, and all feed moves.
std::pair<std::size_t, std::size_t> short_moves(const std::string& program, double length) {
    std::istringstream lines(program);
    Vec2 at;
    std::size_t shorter = 0, moves = 0;
    for (std::string line; std::getline(lines, line);) {
        double x = 0, y = 0;
        const bool rapid = line.rfind("G0 X", 0) == 0;
        // Parsing starts at the first " X", so the G word before it does not matter. A line
        // without both X and Y is passed over and leaves the position unchanged. An arc line
        // counts by its chord, not its arc length.
        const auto feed = line.find(" X");
        if (feed == std::string::npos ||
            std::sscanf(line.c_str() + feed, " X%lf Y%lf", &x, &y) != 2)
            continue;
        if (!rapid) {
            ++moves;
            if ((Vec2{x, y} - at).length() < length) ++shorter;
        }
        // Rapids move the position too, so the first feed after one is measured from where the
        // rapid ended.
        at = {x, y};
    }
    return {shorter, moves};
}

// parts and arcs share the shape index, which is also the part id. placed runs parallel to
// sheet.placements: shape i fills entries 2i and 2i + 1.
struct Chain {
    std::vector<Polygon> parts;
    ArcGeometryList arcs;
    std::vector<BulgePolygon> placed;  // one per placement
    records::SheetResult sheet;
};

// Every shape of the drawing twice (as drawn and turned half round), in a row 10 mm apart.
Chain layout_of(const DxfImportResult& drawing) {
    Chain c;
    double cursor = 0.0;
    for (std::size_t i = 0; i < drawing.shapes.size(); ++i) {
        c.parts.push_back(drawing.shapes[i].polygon);
        c.arcs.push_back(drawing.shapes[i].contour);
        for (const double turn : {0.0, kPi}) {
            const BulgePolygon turned =
                transform_bulge_polygon(drawing.shapes[i].contour, turn, 0, 0);
            // The box comes from the flattened outline because a bulged side can reach past its
            // vertices.
            BBox box;
            for (Vec2 p : flatten_bulge_polyline(turned.outer, true, 0.01)) box.include(p);
            const auto id = static_cast<std::uint32_t>(i);
            // Subtracting the box minimum puts the turned shape's lower left corner at (cursor +
            // 10, 10). A shape spanning x 5 to 35 is first placed at 5 and covers 10 to 40;
            // turned, its minimum is -35, so it is placed at 85 and covers 50 to 80.
            c.sheet.placements.push_back(place(id, cursor + 10.0 - box.min_x, 10.0 - box.min_y,
                                               turn, turn == 0.0 ? 0u : 1u));
            c.placed.push_back(transform_bulge_polygon(drawing.shapes[i].contour, turn,
                                                       c.sheet.placements.back().position.x,
                                                       c.sheet.placements.back().position.y));
            cursor += box.width() + 10.0;
        }
    }
    return c;
}

}  // namespace

TEST(CamRealDrawings, SplinePartsAndLetteringCutCleanOnBothRoutes) {
    if (std::system("/usr/bin/python3 -c 'import ezdxf, shapely' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3-ezdxf or python3-shapely missing";
    // mkdtemp overwrites the X characters in place, so this must be a writable array.
    char dir_template[] = "/tmp/cam_drawings_XXXXXX";
    const char* dir = ::mkdtemp(dir_template);
    ASSERT_NE(dir, nullptr);
    const std::string folder = dir;
    std::istringstream names(run_command(
        "/usr/bin/python3 " VOSKEL_TEST_SOURCE_DIR "/support/cutting_drawings.py " + folder));
    std::size_t files = 0;
    const double kerf = 1.5;
    for (std::string name; names >> name; ++files) {
        SCOPED_TRACE(name);
        const DxfImportResult drawing = import_dxf_parts(folder + "/" + name, DxfImportOptions{});
        ASSERT_TRUE(drawing.ok) << drawing.error;
        ASSERT_FALSE(drawing.shapes.empty());
        const Chain chain = layout_of(drawing);
        for (const bool arc_route : {true, false}) {
            SCOPED_TRACE(arc_route ? "arc route" : "polygon route");
            const CamOptions options = cam_options_for(generic_profile(), kerf, 3.0);
            auto r = run_pipeline(chain.sheet, chain.parts, options,
                                  arc_route ? chain.arcs : ArcGeometryList{});
            ASSERT_TRUE(r.is_ok()) << r.error_message();
            const CamResult& res = r.value();
            // Contours (leads included) against the part they cut out.
            std::vector<std::size_t> part_of;
            // k is not reset between contours: those of one placement share it, and the contours
            // must follow placement order. One out of order would run k to the end and fail the
            // assertion below.
            std::size_t k = 0;
            for (const CamContour& c : res.contours) {
                while (k < chain.sheet.placements.size() &&
                       !(chain.sheet.placements[k].part_id == c.part_id &&
                         chain.sheet.placements[k].instance == c.instance))
                    ++k;
                ASSERT_LT(k, chain.sheet.placements.size());
                part_of.push_back(k);
            }
            // The polygon route cuts the flattened outline, the arc route the drawn one.
            std::vector<BulgePolygon> judged = chain.placed;
            if (!arc_route) {
                for (std::size_t i = 0; i < judged.size(); ++i) {
                    const Polygon p = chain.sheet.placements[i].placed_polygon(
                        chain.parts[chain.sheet.placements[i].part_id]);
                    auto ring = [](const std::vector<Vec2>& pts) {
                        std::vector<BulgeVertex> v;
                        // A bulge of 0 makes each side straight, so the judge sees exactly the
                        // flattened polygon.
                        for (Vec2 q : pts) v.push_back({q.x, q.y, 0.0});
                        return v;
                    };
                    judged[i].outer = ring(p.outer);
                    judged[i].holes.clear();
                    for (const auto& h : p.holes) judged[i].holes.push_back(ring(h));
                }
            }
            const auto distances = judge(judged, res, part_of);
            ASSERT_TRUE(distances.has_value());
            double nearest = 1e9;
            for (std::size_t c = 0; c < distances->size(); ++c) {
                nearest = std::min(nearest, (*distances)[c]);
                // With a 1.5 mm kerf the limit is 0.75 - 0.01 = 0.74 mm. Only cutting too close
                // fails here; a path too far out does not.
                EXPECT_GE((*distances)[c], kerf / 2 - 0.01) << "contour " << c;
            }
            const std::string program = run_post_processor(res, generic_profile());
            const auto [shorter, moves] = short_moves(program, 0.01);
            std::printf(
                "%s, %s: nearest torch point %.4f mm from its part; program %zu bytes, "
                "%zu feed moves, %zu shorter than 0.01 mm; %zu holes left uncut\n",
                name.c_str(), arc_route ? "arc route" : "polygon route", nearest, program.size(),
                moves, shorter, res.skipped_holes.size());
            // Skipping just this step keeps the distance checks running for the remaining routes
            // and drawings.
            if (rs274_path().empty()) continue;
            const auto run = run_rs274(program);
            ASSERT_TRUE(run.has_value());
            EXPECT_EQ(run->exit_code, 0) << run->raw.substr(0, 2000);
        }
    }
    // If the script fails and prints nothing, the loop body never runs; this count turns that into
    // a failure.
    EXPECT_EQ(files, 3u);
    // With an error code, remove_all reports a failed cleanup without throwing, so it cannot fail
    // the test.
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}

// An independent judge of torch clearance: shapely measures how far each torch contour keeps
// from the material of the part it cuts.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tarsk/bulge.hpp"
#include "tarsk/cam/cam_types.hpp"

namespace cam_test {

// Reads "part" lines (a placed part's rings as bulge vertices) and "path" lines (one torch
// contour as segments x0 y0 x1 y1 bulge); prints each path's distance to its part's material.
inline constexpr const char* kJudge = R"PY(
import math, sys
from shapely.geometry import Polygon, LineString
def arc_points(x0, y0, x1, y1, b):
    if abs(b) < 1e-10: return [(x1, y1)]
    th = 4 * math.atan(b)
    c = math.hypot(x1 - x0, y1 - y0)
    if c < 1e-12: return [(x1, y1)]
    r = c * (1 + b * b) / (4 * abs(b))
    d = c * (1 - b * b) / (4 * b)
    ux, uy = (x1 - x0) / c, (y1 - y0) / c
    cx, cy = (x0 + x1) / 2 - uy * d, (y0 + y1) / 2 + ux * d
    a0 = math.atan2(y0 - cy, x0 - cx)
    n = max(8, int(abs(th) / 0.002))
    return [(cx + r * math.cos(a0 + th * i / n), cy + r * math.sin(a0 + th * i / n))
            for i in range(1, n + 1)]
def ring(vals):
    pts = []
    v = [vals[i:i + 3] for i in range(0, len(vals), 3)]
    for i, (x, y, b) in enumerate(v):
        nx, ny, _ = v[(i + 1) % len(v)]
        pts.append((x, y))
        pts.extend(arc_points(x, y, nx, ny, b)[:-1])
    return pts
parts = {}
for line in open(sys.argv[1]):
    f = line.split()
    if f[0] == 'part':
        rings = [ring(list(map(float, r.split(',')))) for r in f[2:]]
        parts[f[1]] = Polygon(rings[0], rings[1:]).buffer(0)
    elif f[0] == 'path':
        vals = list(map(float, f[2:]))
        pts = [(vals[0], vals[1])]
        for i in range(0, len(vals), 5):
            pts.extend(arc_points(*vals[i:i + 5]))
        print(f[1], '%.6f' % parts[f[1]].distance(LineString(pts)))
)PY";

inline std::string ring_text(const std::vector<tarsk::BulgeVertex>& ring) {
    std::ostringstream s;
    s.precision(17);
    for (std::size_t i = 0; i < ring.size(); ++i)
        s << (i ? "," : "") << ring[i].x << ',' << ring[i].y << ',' << ring[i].bulge;
    return s.str();
}

// Distance of every torch contour to the material of the part it cuts, as shapely measures
// it; nullopt when the judge cannot run.
inline std::optional<std::vector<double>> judge(
    const std::vector<tarsk::BulgePolygon>& placed_parts, const tarsk::cam::CamResult& result,
    const std::vector<std::size_t>& part_of_contour) {
    char dir_template[] = "/tmp/cam_clearance_XXXXXX";
    const char* dir = ::mkdtemp(dir_template);
    if (dir == nullptr) return std::nullopt;
    const std::filesystem::path folder(dir);
    std::ofstream(folder / "judge.py") << kJudge;
    {
        std::ofstream in(folder / "input.txt");
        in.precision(17);
        for (std::size_t i = 0; i < placed_parts.size(); ++i) {
            in << "part " << i << ' ' << ring_text(placed_parts[i].outer);
            for (const auto& h : placed_parts[i].holes) in << ' ' << ring_text(h);
            in << '\n';
        }
        for (std::size_t c = 0; c < result.contours.size(); ++c) {
            in << "path " << part_of_contour[c];
            for (const tarsk::cam::CutSegment& s : result.contours[c].segments)
                in << ' ' << s.x0 << ' ' << s.y0 << ' ' << s.x1 << ' ' << s.y1 << ' ' << s.bulge;
            in << '\n';
        }
    }
    const std::string cmd = "/usr/bin/python3 '" + (folder / "judge.py").string() + "' '" +
                            (folder / "input.txt").string() + "' > '" +
                            (folder / "out.txt").string() + "' 2>&1";
    const int status = std::system(cmd.c_str());
    std::vector<double> distances;
    std::ifstream out(folder / "out.txt");
    std::string part;
    double d = 0.0;
    while (out >> part >> d) distances.push_back(d);
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    if (status != 0 || distances.size() != result.contours.size()) return std::nullopt;
    return distances;
}

}  // namespace cam_test

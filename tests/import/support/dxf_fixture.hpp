#pragma once

// Test helper: builds small DXF drawings entity by entity and writes them as ASCII or binary
// DXF into a temporary folder that is removed afterwards.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "voskel_test/temp_dir.hpp"

namespace import_fixture {

struct Group {
    int code = 0;
    std::string value;
};
using Groups = std::vector<Group>;

// Shortest round-trip text of a double.
std::string num(double v);

Groups line(double x0, double y0, double x1, double y1, const std::string& layer = "0");
Groups arc(double cx, double cy, double r, double start_deg, double end_deg,
           const std::string& layer = "0");
Groups circle(double cx, double cy, double r, const std::string& layer = "0");
struct Vertex {
    double x = 0.0;
    double y = 0.0;
    double bulge = 0.0;
};
Groups lwpolyline(const std::vector<Vertex>& vertices, bool closed, const std::string& layer = "0");
Groups spline_stub(const std::string& layer = "0");
Groups polyline_stub(const std::string& layer = "0");

// A whole drawing: HEADER (with $INSUNITS when units >= 0), ENTITIES, EOF.
Groups drawing(const std::vector<Groups>& entities, int insunits = -1);

std::string encode_ascii(const Groups& groups);
// Binary DXF with 2-byte group codes, values stored by their group's kind.
std::string encode_binary(const Groups& groups);

// A fresh temporary folder, removed with everything in it when this object goes.
using TempDir = voskel_test::TempDir;

}  // namespace import_fixture

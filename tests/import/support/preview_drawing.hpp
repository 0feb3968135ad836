#pragma once

// Test helper: small ASCII DXF drawings for the preview (layers, entities of any type, block
// definitions), written group by group, and loading them into a preview from memory.

#include <string>
#include <utility>
#include <vector>

#include "tarsk/import/dxf_preview.hpp"

namespace preview_fixture {

// One group (code, value text).
using PvGroups = std::vector<std::pair<int, std::string>>;

// A LAYER table record.
struct PvLayer {
    std::string name;
    int colour = 7;
    int flags = 0;
};

// A block definition: name, base point and body entities (each a type name and its groups).
struct PvEntity {
    std::string type;
    PvGroups groups;
};
struct PvBlock {
    std::string name;
    double base_x = 0.0;
    double base_y = 0.0;
    std::vector<PvEntity> body;
};

// Shortest round-trip text of a double.
std::string pv_num(double v);

// The ASCII DXF text of a drawing. `with_layer_table` false leaves the TABLES section out.
std::string pv_drawing(const std::vector<PvEntity>& entities,
                       const std::vector<PvLayer>& layers = {},
                       const std::vector<PvBlock>& blocks = {}, bool with_layer_table = true);

// Entities with their common groups (layer 8) first.
PvEntity pv_line(double x0, double y0, double x1, double y1, const std::string& layer = "0");
PvEntity pv_circle(double cx, double cy, double r, const std::string& layer = "0");
PvEntity pv_arc(double cx, double cy, double r, double a0, double a1,
                const std::string& layer = "0");
PvEntity pv_lwpolyline(const std::vector<std::vector<double>>& xyb, bool closed,
                       const std::string& layer = "0");
PvEntity pv_insert(const std::string& block, double x, double y, double sx = 1.0, double sy = 1.0,
                   double rotation = 0.0, const std::string& layer = "0");

// Loads the drawing text into `preview` the way load_dxf_preview loads a file (clear, open,
// index, layers, entities, blocks) and returns the result.
tarsk::import::DxfLoadResult pv_load(const std::string& dxf_text,
                                     tarsk::import::DxfPreview& preview);

}  // namespace preview_fixture

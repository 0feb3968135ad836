/*
 * Writes small drawings directly into one ASCII string and feeds such a string to the preview
 * loader. The entity functions put the layer group in front of their own groups, and pv_drawing
 * places the finished entities either in a block body or in the entities section. pv_load then
 * parses the text from memory and turns standard exceptions into an error text, so a test looks at
 * the result instead of catching.
 */
#include "preview_drawing.hpp"

#include <charconv>
#include <exception>

#include "dravik/error.hpp"
#include "dravik/reader.hpp"
#include "tarsk/import/dxf_preview_loader.hpp"

namespace preview_fixture {

namespace {

void put(std::string& out, int code, const std::string& value) {
    out += std::to_string(code);
    out += '\n';
    out += value;
    out += '\n';
}

// The type is written here as the code 0 group, so the entity's own groups must not repeat it.
void put_entity(std::string& out, const PvEntity& e) {
    put(out, 0, e.type);
    for (const auto& [code, value] : e.groups) put(out, code, value);
}

PvEntity with_layer(std::string type, const std::string& layer, PvGroups rest) {
    PvGroups g = {{8, layer}};
    g.insert(g.end(), rest.begin(), rest.end());
    return {std::move(type), std::move(g)};
}

}  // namespace

std::string pv_num(double v) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// The sections come out as header, tables, blocks, entities, so layers and blocks are defined
// before the entities that name them.
std::string pv_drawing(const std::vector<PvEntity>& entities, const std::vector<PvLayer>& layers,
                       const std::vector<PvBlock>& blocks, bool with_layer_table) {
    std::string out;
    put(out, 0, "SECTION");
    put(out, 2, "HEADER");
    put(out, 9, "$ACADVER");
    put(out, 1, "AC1015");
    put(out, 0, "ENDSEC");
    // With the flag on and no layers, an empty LAYER table is still written, which is a different
    // input from a drawing without any table.
    if (with_layer_table) {
        put(out, 0, "SECTION");
        put(out, 2, "TABLES");
        put(out, 0, "TABLE");
        put(out, 2, "LAYER");
        for (const auto& l : layers) {
            put(out, 0, "LAYER");
            put(out, 2, l.name);
            put(out, 70, std::to_string(l.flags));
            // DXF marks a layer as switched off by a negative colour number, and to_string keeps
            // the sign.
            put(out, 62, std::to_string(l.colour));
        }
        put(out, 0, "ENDTAB");
        put(out, 0, "ENDSEC");
    }
    if (!blocks.empty()) {
        put(out, 0, "SECTION");
        put(out, 2, "BLOCKS");
        for (const auto& b : blocks) {
            put(out, 0, "BLOCK");
            put(out, 8, "0");
            put(out, 2, b.name);
            put(out, 70, "0");
            // The base point is the spot of the block that lands on the position of an INSERT.
            put(out, 10, pv_num(b.base_x));
            put(out, 20, pv_num(b.base_y));
            put(out, 30, "0");
            // Body entities take the same route as top-level ones, so a block may contain an
            // INSERT of another block.
            for (const auto& e : b.body) put_entity(out, e);
            put(out, 0, "ENDBLK");
        }
        put(out, 0, "ENDSEC");
    }
    put(out, 0, "SECTION");
    put(out, 2, "ENTITIES");
    for (const auto& e : entities) put_entity(out, e);
    put(out, 0, "ENDSEC");
    put(out, 0, "EOF");
    return out;
}

PvEntity pv_line(double x0, double y0, double x1, double y1, const std::string& layer) {
    return with_layer("LINE", layer,
                      {{10, pv_num(x0)},
                       {20, pv_num(y0)},
                       {30, "0"},
                       {11, pv_num(x1)},
                       {21, pv_num(y1)},
                       {31, "0"}});
}

PvEntity pv_circle(double cx, double cy, double r, const std::string& layer) {
    return with_layer("CIRCLE", layer,
                      {{10, pv_num(cx)}, {20, pv_num(cy)}, {30, "0"}, {40, pv_num(r)}});
}

// Both angles are in degrees, and a DXF arc runs counter-clockwise from a0 to a1.
PvEntity pv_arc(double cx, double cy, double r, double a0, double a1, const std::string& layer) {
    return with_layer("ARC", layer,
                      {{10, pv_num(cx)},
                       {20, pv_num(cy)},
                       {30, "0"},
                       {40, pv_num(r)},
                       {50, pv_num(a0)},
                       {51, pv_num(a1)}});
}

PvEntity pv_lwpolyline(const std::vector<std::vector<double>>& xyb, bool closed,
                       const std::string& layer) {
    PvGroups g = {{90, std::to_string(xyb.size())}, {70, closed ? "1" : "0"}};
    // An inner list needs at least x and y, as both are read without a size check. A third number
    // is the bulge and is written even when it is 0.
    for (const auto& v : xyb) {
        g.push_back({10, pv_num(v[0])});
        g.push_back({20, pv_num(v[1])});
        if (v.size() > 2) g.push_back({42, pv_num(v[2])});
    }
    return with_layer("LWPOLYLINE", layer, std::move(g));
}

// Only the x and y scales can be chosen; a negative one mirrors the block, while z stays at 1.
PvEntity pv_insert(const std::string& block, double x, double y, double sx, double sy,
                   double rotation, const std::string& layer) {
    return with_layer("INSERT", layer,
                      {{2, block},
                       {10, pv_num(x)},
                       {20, pv_num(y)},
                       {30, "0"},
                       {41, pv_num(sx)},
                       {42, pv_num(sy)},
                       {43, "1"},
                       {50, pv_num(rotation)}});
}

tarsk::import::DxfLoadResult pv_load(const std::string& dxf_text,
                                     tarsk::import::DxfPreview& preview) {
    tarsk::import::DxfLoadResult result;
    // Clearing comes before the attempt, so after a parse failure the preview does not still show
    // the previous drawing.
    preview.clear();
    try {
        Dravik::Reader reader = Dravik::Reader::OpenMemory(dxf_text);
        reader.BuildIndex();
        tarsk::import::load_dxf_preview_from_reader(reader, preview, result);
        // These lines are reached only when nothing has thrown; otherwise ok and the counts keep
        // the values they had in the new result.
        result.ok = true;
        result.entity_count = preview.entities.size();
        result.block_count = preview.blocks.size();
        preview.dirty = false;
    } catch (const std::exception& e) {
        // Exceptions not derived from std::exception pass through to the caller.
        result.error = std::string("Dravik error: ") + e.what();
    }
    return result;
}

}  // namespace preview_fixture

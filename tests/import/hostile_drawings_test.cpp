// Broken and hostile drawings: every one gives a result, never a crash, a hang or an
// unbounded allocation. The drawings are read from memory (no temporary files).

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "support/dxf_fixture.hpp"
#include "tarsk/import/dxf_import.hpp"
#include "tarsk/import/outline_chaining.hpp"

using namespace tarsk::import;

namespace fx = import_fixture;

namespace {

// Wraps the entities in a single block whose base point is the origin, so the position of a
// reference is the plain offset of its content. The name is written twice, under codes 2 and 3.
fx::Groups block_section(const std::string& name, const std::vector<fx::Groups>& entities) {
    fx::Groups g = {{0, "SECTION"}, {2, "BLOCKS"}, {0, "BLOCK"}, {8, "0"},  {2, name},
                    {70, "0"},      {10, "0"},     {20, "0"},    {30, "0"}, {3, name}};
    for (const auto& e : entities) g.insert(g.end(), e.begin(), e.end());
    g.insert(g.end(), {{0, "ENDBLK"}, {8, "0"}, {0, "ENDSEC"}});
    return g;
}

// The spacing of columns and rows is fixed at 100, in codes 44 and 45, and counts only when there
// is more than one of either.
fx::Groups insert(const std::string& block, double x, double y, double sx = 1, double sy = 1,
                  int columns = 1, int rows = 1) {
    return {{0, "INSERT"},
            {8, "0"},
            {2, block},
            {10, fx::num(x)},
            {20, fx::num(y)},
            {41, fx::num(sx)},
            {42, fx::num(sy)},
            {70, std::to_string(columns)},
            {71, std::to_string(rows)},
            {44, "100"},
            {45, "100"}};
}

// A drawing with a BLOCKS section before its ENTITIES.
std::string drawing_with_block(const fx::Groups& blocks, const std::vector<fx::Groups>& entities) {
    fx::Groups g = {{0, "SECTION"}, {2, "HEADER"}, {9, "$ACADVER"}, {1, "AC1015"}, {0, "ENDSEC"}};
    g.insert(g.end(), blocks.begin(), blocks.end());
    g.insert(g.end(), {{0, "SECTION"}, {2, "ENTITIES"}});
    for (const auto& e : entities) g.insert(g.end(), e.begin(), e.end());
    g.insert(g.end(), {{0, "ENDSEC"}, {0, "EOF"}});
    return fx::encode_ascii(g);
}

}  // namespace

TEST(HostileDrawings, MutatedDrawingsNeverCrash) {
    const std::string clean = fx::encode_ascii(fx::drawing(
        {fx::line(0, 0, 100, 0), fx::line(100, 0, 100, 50), fx::line(100, 50, 0, 50),
         fx::line(0, 50, 0, 0), fx::arc(50, 25, 5, 0, 180), fx::circle(20, 20, 5),
         fx::lwpolyline({{60, 10, 0.5}, {80, 10, 0}, {80, 40, -0.2}, {60, 40, 0}}, true)}));
    const std::string binary = fx::encode_binary(fx::drawing({fx::circle(20, 20, 5)}));
    // The fixed seed makes the same edits on every run, so a failing round can be repeated.
    std::mt19937 rng(99);
    const std::string replacements[] = {"1e308",        "-1e308", "nan", "inf",        "-0",
                                        "999999999999", "",       "0",   "LWPOLYLINE", "ARC"};
    for (int round = 0; round < 300; ++round) {
        // Every fifth round damages the binary form, 60 of the 300.
        std::string text = round % 5 == 4 ? binary : clean;
        const int edits = 1 + static_cast<int>(rng() % 4);
        for (int e = 0; e < edits; ++e) {
            // The modulo needs a text that is not empty. The cut in case 1 can leave nothing,
            // which is why the loop ends early below.
            const std::size_t pos = rng() % text.size();
            switch (rng() % 4) {
                case 0:
                    text[pos] = static_cast<char>(rng() & 0xFF);
                    break;
                case 1:
                    text.resize(pos);
                    break;
                case 2:
                    text.insert(pos, replacements[rng() % std::size(replacements)]);
                    break;
                default:
                    // erase stops at the end of the text, so a length that runs past it is
                    // harmless.
                    text.erase(pos, 1 + rng() % 8);
                    break;
            }
            if (text.empty()) break;
        }
        const auto r = import_dxf_parts_from_memory(text, "m.dxf", {});
        // A damaged drawing may be read or refused. If read, each shape needs a finite area and an
        // outer ring of at least three points; if refused, there must be a message.
        if (r.ok) {
            for (const auto& s : r.shapes) {
                EXPECT_TRUE(std::isfinite(s.area));
                EXPECT_GE(s.polygon.outer.size(), 3u);
            }
        } else {
            EXPECT_FALSE(r.error.empty());
        }
    }
}

TEST(HostileDrawings, SelfReferencingBlocksAreBounded) {
    // One reference to itself: a chain cut at the nesting limit.
    const auto one = import_dxf_parts_from_memory(
        drawing_with_block(block_section("A", {fx::circle(0, 0, 5), insert("A", 20, 0)}),
                           {insert("A", 0, 0)}),
        "self.dxf", {});
    ASSERT_TRUE(one.ok) << one.error;
    // Each level places one circle and a reference 20 further on. Sixteen levels give sixteen
    // circles of radius 5 that do not touch, and the reference that goes deeper is the one counted
    // as invalid.
    EXPECT_EQ(one.shape_count, 16);
    EXPECT_EQ(one.invalid_count, 1);
    // Ten references to itself would place 10^16 copies: stopped with a clear error.
    std::vector<fx::Groups> body = {fx::circle(0, 0, 5)};
    // Each level has ten times the circles of the one before: six levels hold 111,111 and seven
    // 1,111,111. The nesting limit alone would not stop this, so the total is limited as well.
    for (int i = 0; i < 10; ++i) body.push_back(insert("A", i * 20.0, 0));
    const auto bomb = import_dxf_parts_from_memory(
        drawing_with_block(block_section("A", body), {insert("A", 0, 0)}), "bomb.dxf", {});
    EXPECT_FALSE(bomb.ok);
    EXPECT_EQ(bomb.error, "Error loading DXF: block references place more than 1,000,000 entities");
    // A huge array and a zero scale are refused, a missing block places nothing.
    const auto odd = import_dxf_parts_from_memory(
        drawing_with_block(block_section("B", {fx::circle(0, 0, 5)}),
                           {insert("B", 0, 0, 1, 1, 100000, 100000), insert("B", 0, 0, 0, 1),
                            insert("NONE", 0, 0), insert("B", 500, 500, -2, 2, 2, 1)}),
        "odd.dxf", {});
    ASSERT_TRUE(odd.ok) << odd.error;
    // Counts the array of 100000 by 100000 and the zero x scale; the reference to the missing
    // block is not counted.
    EXPECT_EQ(odd.invalid_count, 2);
    // Both come from the last reference, which has two columns and a mirrored x scale.
    EXPECT_EQ(odd.shape_count, 2);
    // Radius 5 scaled by 2 gives 10, so the area is pi * 100. The tight tolerance leaves no room
    // for an area measured on a coarse polygon.
    for (const auto& s : odd.shapes) EXPECT_NEAR(s.area, 3.14159265358979 * 100, 1e-9);
}

TEST(HostileDrawings, HugeValuesGiveCountsNotShapes) {
    const auto r = import_dxf_parts_from_memory(
        fx::encode_ascii(fx::drawing({fx::circle(0, 0, 1e300), fx::circle(1e308, 1e308, 1e308),
                                      fx::arc(0, 0, 1e200, 0, 90), fx::line(0, 0, 1e200, 0),
                                      fx::line(1e200, 0, 0, 1e200), fx::line(0, 1e200, 0, 0),
                                      fx::lwpolyline({{0, 0}, {1e300, 0}, {1e300, 1e300}}, true)})),
        "huge.dxf", {});
    // Unusable geometry is counted and does not fail the import. Areas here leave the double
    // range: sides of 1e200 multiply to 1e400, beyond about 1.8e308.
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.shape_count, 0);
    EXPECT_EQ(r.invalid_count, 4);  // two circles, the triangle of lines, the polyline
}

TEST(BlockReferences, LayerZeroTakesTheLayerOfTheReference) {
    const std::string drawing = drawing_with_block(
        block_section("P", {fx::circle(0, 0, 5, "0"), fx::circle(20, 0, 5, "X")}),
        {{{0, "INSERT"}, {8, "CUT"}, {2, "P"}, {10, "0"}, {20, "0"}}});
    DxfImportOptions cut;
    // The circle on layer 0 takes CUT from its reference and passes the filter; the one on X keeps
    // its own layer and is counted as skipped. A filter applied before the layer is inherited
    // would drop both.
    cut.layer_filter = "CUT";
    const auto r = import_dxf_parts_from_memory(drawing, "layers.dxf", cut);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.shape_count, 1);
    EXPECT_EQ(r.shapes[0].layer, "CUT");
    EXPECT_EQ(r.skipped_layer_count, 1);
}

TEST(Extrusion, EntitiesSeenFromBelowAreMirrored) {
    fx::Groups rect = fx::lwpolyline({{10, 0, 0.5}, {20, 0}, {20, 10}, {10, 10}}, true);
    // A normal of 0, 0, -1 mirrors x, so the range 10 to 20 becomes -20 to -10.
    rect.insert(rect.end(), {{210, "0"}, {220, "0"}, {230, "-1"}});
    const std::string drawing = fx::encode_ascii(fx::drawing({rect}));
    const auto r = import_dxf_parts_from_memory(drawing, "mirror.dxf", {});
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.shape_count, 1);
    EXPECT_EQ(r.shapes[0].bbox.max_x, -10.0);
    // Mirroring turns the winding round, so the contour and the signs of its bulges must be turned
    // together. The arc adds about 17.5 to the square's 100; with the wrong sign it would take
    // that away and the area would fall below 100.
    EXPECT_GT(bulge_signed_area(r.shapes[0].contour.outer), 100.0);
    // Reading as drawn ignores the extrusion.
    DxfImportOptions basic;
    basic.extended_entities = false;
    const auto as_drawn = import_dxf_parts_from_memory(drawing, "mirror.dxf", basic);
    ASSERT_EQ(as_drawn.shape_count, 1);
    EXPECT_EQ(as_drawn.shapes[0].bbox.min_x, 10.0);
    // Mirroring moves the shape but keeps its area, so both readings must agree.
    EXPECT_NEAR(r.shapes[0].area, as_drawn.shapes[0].area, 1e-9);
}

// Drawings written by another program (ezdxf): every version from R12 to R2018, ASCII and
// binary, a Cyrillic codepage. The reader must report the version, units, layer names, entity
// types and the coordinates that ezdxf reports of the same files.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "dravik/curve_parsers.hpp"
#include "dravik/hatch_entity.hpp"
#include "dravik/insert_face_entities.hpp"
#include "dravik/mleader_entity.hpp"
#include "dravik/other_entities.hpp"
#include "dravik/polyline_parsers.hpp"
#include "dravik/reader.hpp"
#include "dravik/text_entities.hpp"
#include "voskel_test/dxf_writer.hpp"

namespace {

namespace fs = std::filesystem;

constexpr const char* kPython = "/usr/bin/python3";

// Gives two lower-case digits per byte, high half first, so a Cyrillic or spaced layer name
// becomes one plain word that CheckDrawing can split at blanks and compare byte for byte.
std::string Hex(std::string_view bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        // Where char is signed, byte 0xD0 is -48 and its shift by 4 gives -3, an index before the
        // table. As unsigned it gives 13 and 0, so "d0".
        const auto b = static_cast<unsigned char>(c);
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// The numbers the script writes for one entity, from our own parsers.
std::vector<double> Numbers(const Dravik::Reader& reader, std::uint64_t index, std::string& layer) {
    // A type without a branch returns no numbers and leaves `layer` as the caller set it. The
    // order and count of values in each branch must match the script's line for that type, since
    // CheckDrawing compares by position.
    const std::string_view type = reader.EntityTypeName(index);
    Dravik::Tokenizer t = reader.OpenEntity(index);
    std::vector<double> v;
    const auto p3 = [&](const Dravik::Point3& p) { v.insert(v.end(), {p.x, p.y, p.z}); };
    if (type == "LINE") {
        // The parse result is a temporary that ends with this statement, so the record is taken
        // out by value here and in the branches below.
        const auto r = *Dravik::ParseLineEntity(t).record;
        layer = r.common.layer;
        p3(r.start);
        p3(r.end);
    } else if (type == "CIRCLE") {
        const auto r = *Dravik::ParseCircleEntity(t).record;
        layer = r.common.layer;
        p3(r.centre);
        v.push_back(r.radius);
    } else if (type == "ARC") {
        const auto r = *Dravik::ParseArcEntity(t).record;
        layer = r.common.layer;
        p3(r.centre);
        v.insert(v.end(), {r.radius, r.start_angle, r.end_angle});
    } else if (type == "TEXT") {
        const auto r = *Dravik::ParseTextEntity(t).record;
        layer = r.common.layer;
        p3(r.first_alignment);
        v.push_back(r.height);
    } else if (type == "INSERT") {
        const auto r = *Dravik::ParseInsertEntity(t).record;
        layer = r.common.layer;
        p3(r.insertion_point);
        v.push_back(r.x_scale);
    } else if (type == "LWPOLYLINE") {
        const auto r = *Dravik::ParseLwPolylineEntity(t).record;
        layer = r.common.layer;
        // Three numbers per vertex, so two vertices give six; the POLYLINE branch below leaves the
        // bulge out and gives two per vertex.
        for (const auto& p : r.vertices) v.insert(v.end(), {p.x, p.y, p.bulge});
    } else if (type == "POLYLINE") {
        const auto r = *Dravik::ParsePolylineEntity(t).record;
        layer = r.common.layer;
        for (const auto& p : r.vertices) v.insert(v.end(), {p.x, p.y});
    } else if (type == "ELLIPSE") {
        const auto r = *Dravik::ParseEllipseEntity(t).record;
        layer = r.common.layer;
        p3(r.centre);
        p3(r.major_axis);
        v.push_back(r.axis_ratio);
    } else if (type == "MTEXT") {
        const auto r = *Dravik::ParseMTextEntity(t).record;
        layer = r.common.layer;
        // Only the length of the text is compared, not its content.
        v.insert(v.end(), {r.height, static_cast<double>(r.text.size())});
    } else if (type == "SPLINE") {
        const auto r = *Dravik::ParseSplineEntity(t).record;
        layer = r.common.layer;
        // All points come first and all weights after them: four control points give eight
        // coordinates, then four weights.
        for (const auto& p : r.control_points) v.insert(v.end(), {p.x, p.y});
        for (const auto& p : r.control_points) v.push_back(p.weight);
    } else if (type == "HATCH") {
        const auto r = Dravik::ParseHatchEntity(t).record;
        layer = r->common.layer;
        v.push_back(r->has_boundary ? 1.0 : 0.0);
    } else if (type == "LEADER") {
        const auto r = *Dravik::ParseLeaderEntity(t).record;
        layer = r.common.layer;
        for (const auto& p : r.vertices) v.insert(v.end(), {p.x, p.y});
    } else if (type == "SOLID" || type == "TRACE") {
        const auto r = *Dravik::ParseSolidEntity(t).record;
        layer = r.common.layer;
        for (const auto& corner : r.corners) p3(corner);
    } else if (type == "RAY" || type == "XLINE") {
        const auto r = *Dravik::ParseRayEntity(t).record;
        layer = r.common.layer;
        p3(r.base_point);
        p3(r.direction);
    } else if (type == "WIPEOUT") {
        const auto r = *Dravik::ParseWipeoutEntity(t).record;
        layer = r.common.layer;
        p3(r.insertion_point);
        p3(r.u_vector);
        for (const auto& p : r.clip_boundary) v.insert(v.end(), {p.x, p.y});
    } else if (type == "MULTILEADER" || type == "MLEADER") {
        const auto r = *Dravik::ParseMLeaderEntity(t).record;
        layer = r.common.layer;
        // The leader count goes first because the loops below flatten the nesting. One leader with
        // one line of two vertices gives 1, four coordinates and the text height, six numbers in
        // all.
        v.push_back(static_cast<double>(r.leaders.size()));
        for (const auto& leader : r.leaders) {
            for (const auto& line : leader.lines) {
                for (const auto& p : line.vertices) v.insert(v.end(), {p.x, p.y});
            }
        }
        v.push_back(r.text_height);
    } else if (type == "DIMENSION") {
        const auto r = *Dravik::ParseDimensionEntity(t).record;
        layer = r.common.layer;
        p3(r.definition_point);
        v.push_back(r.flags);
    }
    return v;
}

// Walks the expectation file line by line; the first word picks the check, and any word that is
// not a known heading is taken as an entity type. Entity lines must stand in file order, because
// `index` moves on by one for each. A failed ASSERT leaves only this function, so the remaining
// drawings are still checked.
void CheckDrawing(const fs::path& dxf, const fs::path& expect) {
    Dravik::Reader reader = Dravik::Reader::Open(dxf.string());
    reader.BuildIndex();
    // If this file cannot be opened the loop runs zero times and `index` stays 0, so the last
    // check fails for a drawing that holds entities.
    std::ifstream in(expect);
    std::string line;
    std::uint64_t index = 0;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string head;
        words >> head;
        if (head == "VERSION") {
            std::string version;
            words >> version;
            EXPECT_EQ(reader.Version(), version);
        } else if (head == "INSUNITS") {
            int units = 0;
            words >> units;
            EXPECT_EQ(reader.InsertionUnits(), units);
        } else if (head == "OBJECTS") {
            std::string type;
            std::size_t count = 0;
            words >> type >> count;
            using K = Dravik::ObjectKind;
            const std::map<std::string, K> kinds = {
                {"DICTIONARY", K::Dictionary},
                {"ACDBDICTIONARYWDFLT", K::DictionaryWithDefault},
                {"XRECORD", K::XRecord},
                {"LAYOUT", K::Layout},
                {"MATERIAL", K::Material},
                {"MLINESTYLE", K::MLineStyle},
                {"MLEADERSTYLE", K::MLeaderStyle},
                {"SCALE", K::Scale},
                {"TABLESTYLE", K::TableStyle},
                {"VISUALSTYLE", K::VisualStyle},
                {"GROUP", K::Group}};
            // Stops at a type name the map lacks, which would otherwise make `kinds.at` throw.
            ASSERT_EQ(kinds.count(type), 1u) << type;
            EXPECT_EQ(reader.GetObjects().Count(kinds.at(type)), count) << type;
        } else if (head == "LAYERS") {
            std::vector<std::string> expected, actual;
            // Names are already in hex and split at blanks. Comparing whole vectors also checks
            // the order of the layers and catches missing or extra ones.
            for (std::string name; words >> name;) expected.push_back(name);
            for (const Dravik::Layer& layer : reader.GetLayers()) actual.push_back(Hex(layer.name));
            EXPECT_EQ(actual, expected);
        } else {
            SCOPED_TRACE(line);
            // Must stop here rather than go on, since the calls below use `index` to open the
            // entity.
            ASSERT_LT(index, reader.EntityCount());
            EXPECT_EQ(reader.EntityTypeName(index), head);
            std::string layer_hex;
            words >> layer_hex;
            std::vector<double> expected;
            for (double x; words >> x;) expected.push_back(x);
            std::string layer;
            const std::vector<double> actual = Numbers(reader, index, layer);
            EXPECT_EQ(Hex(layer), layer_hex);
            if (head == "HATCH") {
                // Only the presence of a boundary is compared, so an expected 3 agrees with an
                // actual 1.
                EXPECT_EQ(actual.at(0) > 0, expected.at(0) > 0);
            } else {
                // The loop below runs to the actual size and indexes both vectors, so unequal
                // sizes must stop the check first.
                ASSERT_EQ(actual.size(), expected.size());
                for (std::size_t i = 0; i < actual.size(); ++i) {
                    // The tolerance is absolute. Near 1e7 neighbouring doubles lie about 1.9e-9
                    // apart, so there only the identical value passes.
                    EXPECT_NEAR(actual[i], expected[i], 1e-9) << "value " << i;
                }
            }
            ++index;
        }
    }
    // Catches entities the reader indexed but the expectation does not list, such as six found
    // against five lines.
    EXPECT_EQ(index, reader.EntityCount());
}

// Lets the script write the drawings and their expectations into a temporary directory, then
// checks each pair. A machine without the interpreter or the module skips the test instead of
// failing it.
TEST(RealDrawings, EzdxfDrawingsOfEveryVersionReadAsEzdxfReportsThem) {
    if (::access(kPython, X_OK) != 0) GTEST_SKIP() << "no " << kPython;
    if (std::system("/usr/bin/python3 -c 'import ezdxf' 2>/dev/null") != 0) {
        GTEST_SKIP() << "python3-ezdxf is not installed";
    }
    const dxf_writer::TempDir dir;
    // The single quotes keep paths with blanks together as one shell word each. The support
    // directory is a macro that must expand to a string literal, as it is joined to its neighbours
    // at compile time.
    const std::string command = std::string(kPython) +
                                " '" DXF_TEST_SUPPORT_DIR "/ezdxf_drawings.py' '" +
                                dir.Path().string() + "' >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    int drawings = 0;
    bool binary = false;
    for (const auto& entry : fs::directory_iterator(dir.Path())) {
        // The directory also holds the expectation files; each is reached through its drawing,
        // r12.dxf leading to r12.expect.
        if (entry.path().extension() != ".dxf") continue;
        SCOPED_TRACE(entry.path().filename().string());
        fs::path expect = entry.path();
        expect.replace_extension(".expect");
        CheckDrawing(entry.path(), expect);
        binary = binary || entry.path().stem().string().ends_with("_bin");
        ++drawings;
    }
    // Without this floor a script that wrote few or no files would let the loop pass with little
    // checked; the next line likewise demands at least one file whose stem ends in "_bin".
    EXPECT_GE(drawings, 20);
    EXPECT_TRUE(binary);
}

}  // namespace

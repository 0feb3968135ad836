#pragma once

// Test helper: whole DXF files holding curve entities, and decoding of every curve entity of
// an opened file through the reader.

#include <cstdint>
#include <string>
#include <vector>

#include "dravik/curve_entities.hpp"
#include "dravik/curve_parsers.hpp"
#include "dravik/reader.hpp"
#include "support/entity_groups.hpp"

namespace dxftest {

// The file bytes of a drawing whose ENTITIES section holds `entities` (each a list of groups
// beginning with its group 0), with a small HEADER and a LAYER table around it.
inline std::string MakeDxfFile(const std::vector<Groups>& entities, Encoding encoding) {
    return dxf_writer::EncodeFile(dxf_writer::MakeDrawing(entities), encoding);
}

// Every curve entity of an indexed reader, decoded with its type's parser.
struct CurveRecords {
    std::vector<Dravik::LineEntity> lines;
    std::vector<Dravik::CircleEntity> circles;
    std::vector<Dravik::ArcEntity> arcs;
    std::vector<Dravik::PointEntity> points;
    std::vector<Dravik::EllipseEntity> ellipses;
    std::vector<Dravik::LwPolylineEntity> polylines;
    std::vector<Dravik::SplineEntity> splines;
    std::vector<std::string> next_types;  // of every decoded or skipped entity, in file order
    std::size_t undecoded_lines = 0;      // LINEs without an end point

    friend bool operator==(const CurveRecords&, const CurveRecords&) = default;
};

template <class Result, class Records>
void Keep(Result result, Records& into, CurveRecords& all) {
    all.next_types.emplace_back(result.next_type);
    if (result.record) into.push_back(std::move(*result.record));
}

// Decodes (or skips) every indexed entity; reader errors pass through.
inline CurveRecords DecodeCurves(const Dravik::Reader& reader) {
    CurveRecords all;
    for (std::uint64_t i = 0; i < reader.EntityCount(); ++i) {
        Dravik::Tokenizer tokenizer = reader.OpenEntity(i);
        const std::uint16_t type = reader.GetIndexEntry(i).type_id;
        switch (type) {
            case 1: {
                auto result = Dravik::ParseLineEntity(tokenizer);
                if (!result.record) ++all.undecoded_lines;
                Keep(std::move(result), all.lines, all);
                break;
            }
            case 2:
                Keep(Dravik::ParseCircleEntity(tokenizer), all.circles, all);
                break;
            case 3:
                Keep(Dravik::ParseArcEntity(tokenizer), all.arcs, all);
                break;
            case 4:
                Keep(Dravik::ParsePointEntity(tokenizer), all.points, all);
                break;
            case 6:
                Keep(Dravik::ParseLwPolylineEntity(tokenizer), all.polylines, all);
                break;
            case 100:
                Keep(Dravik::ParseEllipseEntity(tokenizer), all.ellipses, all);
                break;
            case 101:
                Keep(Dravik::ParseSplineEntity(tokenizer), all.splines, all);
                break;
            default:
                all.next_types.emplace_back(Dravik::SkipEntity(tokenizer));
                break;
        }
    }
    return all;
}

// One entity of each curve type and some neighbours, used as the base of the reader tests.
inline std::vector<Groups> CurveFixtureEntities() {
    return {
        {{0, "LINE"},
         {5, "1A"},
         {8, "Cut"},
         {62, "3"},
         {10, "0"},
         {20, "0"},
         {30, "0"},
         {11, "100.5"},
         {21, "0"},
         {31, "0"}},
        {{0, "LINE"}, {8, "Cut"}, {10, "1"}, {20, "2"}},
        {{0, "CIRCLE"},
         {5, "1B"},
         {8, "Cut"},
         {10, "50"},
         {20, "50"},
         {40, "12.5"},
         {1001, "APP"},
         {1000, "note"},
         {1010, "1"},
         {1020, "2"},
         {1030, "3"},
         {1070, "-5"}},
        {{0, "ARC"}, {8, "Cut"}, {10, "0"}, {20, "0"}, {40, "10"}, {50, "350"}, {51, "10"}},
        {{0, "POINT"}, {10, "3"}, {20, "4"}, {50, "30"}},
        {{0, "ELLIPSE"}, {8, "Mark"}, {10, "5"}, {20, "5"}, {11, "20"}, {21, "0"}},
        {{0, "LWPOLYLINE"},
         {5, "2F"},
         {8, "Cut"},
         {90, "4"},
         {70, "1"},
         {43, "0"},
         {10, "0"},
         {20, "0"},
         {10, "40"},
         {20, "0"},
         {42, "0.414213562373"},
         {10, "40"},
         {20, "30"},
         {10, "0"},
         {20, "30"}},
        {{0, "LWPOLYLINE"}, {10, "1"}, {20, "1"}, {10, "2"}, {20, "2"}},
        {{0, "SPLINE"}, {70, "8"}, {71, "3"}, {40, "0"}, {40, "0"}, {40, "0"},
         {40, "0"},     {40, "1"}, {40, "1"}, {40, "1"}, {40, "1"}, {10, "0"},
         {20, "0"},     {30, "0"}, {10, "1"}, {41, "2"}, {20, "1"}, {30, "0"},
         {10, "2"},     {20, "0"}, {30, "0"}, {10, "3"}, {20, "1"}, {30, "0"}},
        {{0, "POLYLINE"},
         {8, "Cut"},
         {66, "1"},
         {70, "1"},
         {0, "VERTEX"},
         {10, "0"},
         {20, "0"},
         {0, "VERTEX"},
         {10, "5"},
         {20, "0"},
         {0, "SEQEND"}},
        {{0, "TEXT"}, {8, "Notes"}, {10, "1"}, {20, "1"}, {40, "2.5"}, {1, "Part A"}},
        {{0, "CUSTOMTHING"}, {8, "Cut"}, {10, "1"}},
    };
}

}  // namespace dxftest

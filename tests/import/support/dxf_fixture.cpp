/*
 * Builds DXF content as flat lists of code and text pairs and turns such a list into ASCII or
 * binary bytes. An entity function returns a list that starts with its code 0 pair, drawing()
 * joins several of them between the section markers, and an encoder walks the result in order.
 * Numbers stay text until encoding, so one list can serve both formats; the binary encoder parses
 * them back by the type the tokenizer gives their code.
 */
#include "support/dxf_fixture.hpp"

#include <stdlib.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "dravik/tokenizer.hpp"

namespace import_fixture {

// to_chars ignores the locale, so the decimal point stays a dot. The longest shortest-form double
// has 24 characters, well within the buffer, and as no terminator is written the end comes from
// r.ptr.
std::string num(double v) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

Groups line(double x0, double y0, double x1, double y1, const std::string& layer) {
    return {{0, "LINE"}, {8, layer},    {10, num(x0)}, {20, num(y0)},
            {30, "0"},   {11, num(x1)}, {21, num(y1)}, {31, "0"}};
}

Groups arc(double cx, double cy, double r, double start_deg, double end_deg,
           const std::string& layer) {
    return {{0, "ARC"}, {8, layer},   {10, num(cx)},        {20, num(cy)},
            {30, "0"},  {40, num(r)}, {50, num(start_deg)}, {51, num(end_deg)}};
}

Groups circle(double cx, double cy, double r, const std::string& layer) {
    return {{0, "CIRCLE"}, {8, layer}, {10, num(cx)}, {20, num(cy)}, {30, "0"}, {40, num(r)}};
}

Groups lwpolyline(const std::vector<Vertex>& vertices, bool closed, const std::string& layer) {
    Groups g = {{0, "LWPOLYLINE"},
                {8, layer},
                {90, std::to_string(vertices.size())},
                {70, closed ? "1" : "0"}};
    for (const Vertex& v : vertices) {
        g.push_back({10, num(v.x)});
        g.push_back({20, num(v.y)});
        // A bulge belongs to the vertex whose 10 and 20 precede it, so it must follow them; a
        // straight segment gets no 42 group.
        if (v.bulge != 0.0) g.push_back({42, num(v.bulge)});
    }
    return g;
}

Groups spline_stub(const std::string& layer) {
    return {{0, "SPLINE"}, {8, layer}, {70, "8"},  {71, "3"},  {10, "0"}, {20, "0"},
            {10, "10"},    {20, "0"},  {10, "10"}, {20, "10"}, {10, "0"}, {20, "10"}};
}

// The vertices and the closing SEQEND are code 0 records of their own, so this one list holds five
// records.
Groups polyline_stub(const std::string& layer) {
    return {{0, "POLYLINE"}, {8, layer}, {66, "1"},     {70, "1"},  {0, "VERTEX"}, {8, layer},
            {10, "0"},       {20, "0"},  {0, "VERTEX"}, {8, layer}, {10, "10"},    {20, "0"},
            {0, "VERTEX"},   {8, layer}, {10, "10"},    {20, "10"}, {0, "SEQEND"}, {8, layer}};
}

Groups drawing(const std::vector<Groups>& entities, int insunits) {
    Groups g = {{0, "SECTION"}, {2, "HEADER"}, {9, "$ACADVER"}, {1, "AC1015"}};
    // Zero is still written, which keeps "unit 0" distinct from a drawing without the variable.
    if (insunits >= 0) {
        g.push_back({9, "$INSUNITS"});
        g.push_back({70, std::to_string(insunits)});
    }
    g.insert(g.end(), {{0, "ENDSEC"}, {0, "SECTION"}, {2, "ENTITIES"}});
    for (const Groups& e : entities) g.insert(g.end(), e.begin(), e.end());
    g.push_back({0, "ENDSEC"});
    g.push_back({0, "EOF"});
    return g;
}

std::string encode_ascii(const Groups& groups) {
    std::string out;
    for (const Group& g : groups) {
        out += std::to_string(g.code);
        out += '\n';
        out += g.value;
        out += '\n';
    }
    return out;
}

namespace {
// Writes the low byte first whatever the host's byte order: 0x0102 in 2 bytes becomes 02 01.
void put_le(std::string& out, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
}  // namespace

std::string encode_binary(const Groups& groups) {
    // The length is given because the signature ends in a zero byte, which a plain C string
    // constructor would drop: 18 letters and spaces plus 4 control bytes.
    std::string out("AutoCAD Binary DXF\r\n\x1a\0", 22);
    for (const Group& g : groups) {
        put_le(out, static_cast<std::uint16_t>(g.code), 2);
        // Asking the tokenizer for the type keeps the written width in step with what it expects
        // for that code.
        switch (Dravik::GroupValueType(g.code)) {
            case Dravik::ValueType::Double: {
                double d = 0.0;
                std::from_chars(g.value.data(), g.value.data() + g.value.size(), d);
                std::uint64_t bits = 0;
                std::memcpy(&bits, &d, 8);
                put_le(out, bits, 8);
                break;
            }
            case Dravik::ValueType::Int16:
                // The cast keeps the two's complement bits, so -1 is stored as FF FF.
                put_le(out, static_cast<std::uint16_t>(std::stoi(g.value)), 2);
                break;
            case Dravik::ValueType::Int32:
                put_le(out, static_cast<std::uint32_t>(std::stol(g.value)), 4);
                break;
            case Dravik::ValueType::Int64:
                put_le(out, static_cast<std::uint64_t>(std::stoll(g.value)), 8);
                break;
            case Dravik::ValueType::Bool:
                out.push_back(static_cast<char>(std::stoi(g.value)));
                break;
            case Dravik::ValueType::BinaryChunk:
                // The length takes one byte, so a chunk can hold at most 255 bytes.
                out.push_back(static_cast<char>(g.value.size()));
                out += g.value;
                break;
            case Dravik::ValueType::String:
                out += g.value;
                // Text has no length in front; the zero byte marks where the next group code
                // begins.
                out.push_back('\0');
                break;
        }
    }
    return out;
}

}  // namespace import_fixture

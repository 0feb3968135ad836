/*
 * Reads a strip-packing instance from JSON, checks it, and turns it into a nesting problem with a
 * single sheet. read_instance loads the file and hands its text to parse_instance, whose Instance
 * keeps input units and degrees; to_problem then scales the shapes, converts angles to radians and
 * by default of the geometry below lays the strip along x or y as along_x says. to_instance_frame
 * takes sheet points back and needs the same scale and along_x as to_problem. Bad input comes back
 * as an error Result, and the first bad item rejects the whole instance.
 */
#include "esicup_instance.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <numbers>
#include <set>
#include <sstream>

namespace esicup {

namespace {

using json = nlohmann::json;
using tarsk::ErrorCode;

template <class T>
tarsk::Result<T> fail(const std::string& message) {
    return tarsk::Result<T>::from_error(ErrorCode::InvalidFormat, message);
}

// Shoelace sum with sign: positive for a counterclockwise ring, negative for a clockwise one. The
// modulo adds the closing edge, so the first point need not be repeated. The square (0,0), (1,0),
// (1,1), (0,1) sums to 2 and gives 1.
double ring_area(const std::vector<tarsk::Vec2>& ring) {
    double a = 0.0;
    for (std::size_t i = 0, n = ring.size(); i < n; ++i) {
        const tarsk::Vec2& p = ring[i];
        const tarsk::Vec2& q = ring[(i + 1) % n];
        a += p.x * q.y - q.x * p.y;
    }
    return 0.5 * a;
}

// The type test comes first because get<double> throws on a value that is not a number.
bool finite_number(const json& v) { return v.is_number() && std::isfinite(v.get<double>()); }

}  // namespace

std::uint64_t Instance::piece_count() const {
    std::uint64_t n = 0;
    for (const Item& it : items) n += it.demand;
    return n;
}

// Rings keep the direction they had in the input, so the absolute value stops clockwise items from
// being subtracted.
double Instance::total_item_area() const {
    double a = 0.0;
    for (const Item& it : items) a += it.demand * std::fabs(ring_area(it.ring));
    return a;
}

// Undoes a widening of the strip by the factor 1.0001 when that leads to a whole number. 40.004 /
// 1.0001 is 40, so 40 is returned; 100 / 1.0001 is about 99.99, too far from 100, so 100 comes
// back unchanged.
double nominal_height(double strip_height) {
    const double narrowed = strip_height / 1.0001;
    const double whole = std::round(narrowed);
    if (whole > 0.0 && std::fabs(narrowed - whole) <= 1e-6 * whole &&
        std::fabs(strip_height - whole) > 1e-9 * whole) {
        return whole;
    }
    return strip_height;
}

tarsk::Result<Instance> parse_instance(const std::string& text) {
    // With exceptions switched off, broken text gives a discarded value, which the next line turns
    // into an error.
    json doc = json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return fail<Instance>("not a JSON object");
    Instance inst;
    if (doc.contains("name") && doc["name"].is_string()) inst.name = doc["name"].get<std::string>();
    if (!doc.contains("strip_height") || !finite_number(doc["strip_height"]) ||
        doc["strip_height"].get<double>() <= 0.0) {
        return fail<Instance>("strip_height missing or not a positive number");
    }
    inst.strip_height = doc["strip_height"].get<double>();
    inst.nominal_height = nominal_height(inst.strip_height);
    if (!doc.contains("items") || !doc["items"].is_array()) return fail<Instance>("items missing");
    std::uint64_t pieces = 0;
    for (const json& j : doc["items"]) {
        if (!j.is_object()) return fail<Instance>("an item is not an object");
        Item item;
        if (!j.contains("id") || !j["id"].is_number_integer()) return fail<Instance>("item id");
        item.id = j["id"].get<std::int64_t>();
        // Negative and fractional demands are refused here, and so is 2.0, which the parser stores
        // as a floating-point number.
        if (!j.contains("demand") || !j["demand"].is_number_unsigned()) {
            return fail<Instance>("item demand");
        }
        const std::uint64_t demand = j["demand"].get<std::uint64_t>();
        pieces += demand;
        // Testing demand by itself matters as well: a huge value could wrap the 64-bit sum round
        // to a small total that passes the second test.
        if (demand > kMaxPieces || pieces > kMaxPieces) return fail<Instance>("too many pieces");
        item.demand = static_cast<std::uint32_t>(demand);
        if (j.contains("allowed_orientations")) {
            if (!j["allowed_orientations"].is_array()) return fail<Instance>("orientations");
            for (const json& a : j["allowed_orientations"]) {
                if (!finite_number(a)) return fail<Instance>("orientation not a number");
                item.orientations_deg.push_back(a.get<double>());
            }
        } else {
            // No key: every turn allowed; the benchmark offers the four right angles.
            item.orientations_deg = {0.0, 90.0, 180.0, 270.0};
        }
        // An empty list means the item stays at 0 degrees, unlike a missing key, which gives four
        // angles.
        if (item.orientations_deg.empty()) item.orientations_deg.push_back(0.0);
        if (!j.contains("shape") || !j["shape"].is_object()) return fail<Instance>("item shape");
        const json& shape = j["shape"];
        if (!shape.contains("type") || shape["type"] != "simple_polygon") {
            return fail<Instance>("only simple_polygon shapes are supported");
        }
        if (!shape.contains("data") || !shape["data"].is_array() ||
            shape["data"].size() > kMaxRingPoints) {
            return fail<Instance>("shape data");
        }
        for (const json& pt : shape["data"]) {
            if (!pt.is_array() || pt.size() != 2 || !finite_number(pt[0]) ||
                !finite_number(pt[1])) {
                return fail<Instance>("a shape point is not [x, y]");
            }
            item.ring.push_back({pt[0].get<double>(), pt[1].get<double>()});
        }
        // Drops a closing point that repeats the first one exactly, so that rings are stored open
        // and the count below sees real corners.
        if (item.ring.size() >= 2 && item.ring.front().x == item.ring.back().x &&
            item.ring.front().y == item.ring.back().y) {
            item.ring.pop_back();
        }
        if (item.ring.size() < 3 || std::fabs(ring_area(item.ring)) <= 0.0) {
            return fail<Instance>("an item shape has no area");
        }
        inst.items.push_back(std::move(item));
    }
    if (inst.items.empty()) return fail<Instance>("no items");
    return tarsk::Result<Instance>::from_value(std::move(inst));
}

tarsk::Result<Instance> read_instance(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return tarsk::Result<Instance>::from_error(ErrorCode::FileNotFound,
                                                   "cannot open " + path.string());
    }
    std::ostringstream text;
    text << in.rdbuf();
    return parse_instance(text.str());
}

tarsk::Result<tarsk::records::NestingProblem> to_problem(const Instance& instance, double scale,
                                                         bool along_x, double spacing,
                                                         double kerf) {
    using tarsk::records::NestingProblem;
    // Written as a negated comparison so that NaN is refused too.
    if (!(scale > 0.0) || !std::isfinite(scale)) return fail<NestingProblem>("bad scale");
    NestingProblem problem;
    problem.name = instance.name;

    // Union of all items' orientations, folded into [0, 360) so that -90 becomes 270 and 360
    // becomes 0. The set removes duplicates and sorts them.
    std::set<double> all;
    for (const Item& it : instance.items) {
        for (double d : it.orientations_deg)
            all.insert(std::fmod(std::fmod(d, 360.0) + 360.0, 360.0));
    }
    const std::vector<double> degrees(all.begin(), all.end());
    double length = 0.0;
    for (std::size_t i = 0; i < instance.items.size(); ++i) {
        const Item& it = instance.items[i];
        tarsk::records::PartDefinition part;
        // The part id is the item's position in the list, not its id from the file; to get back to
        // an item, index instance.items with it.
        part.id = static_cast<std::uint32_t>(i);
        std::vector<tarsk::Vec2> ring;
        ring.reserve(it.ring.size());
        // Strip along y: the item turns a quarter turn with the strip (instance (X, Y) becomes
        // (-Y, X)), so that its allowed orientations mean the same against the strip.
        for (const tarsk::Vec2& p : it.ring) {
            if (along_x) {
                ring.push_back({p.x * scale, p.y * scale});
            } else {
                ring.push_back({-p.y * scale, p.x * scale});
            }
        }
        part.shape = tarsk::Polygon(std::move(ring));
        part.shape.normalize_orientation();
        part.quantity = it.demand;
        std::set<double> own;
        for (double d : it.orientations_deg)
            own.insert(std::fmod(std::fmod(d, 360.0) + 360.0, 360.0));
        // The problem has one shared rotation list, so an item must allow only 0, the whole union,
        // or exactly 0 and 180, which is expressed as a grain direction. If the union is 0, 90,
        // 180, 270, an item allowing just 0 and 90 is an error.
        if (own.size() == 1 && *own.begin() == 0.0) {
            part.allow_rotation = false;
        } else if (own != all) {
            if (own == std::set<double>{0.0, 180.0}) {
                part.grain_angle = 0.0;
                part.grain_tolerance = 0.01;
            } else {
                return fail<NestingProblem>("item " + std::to_string(it.id) +
                                            ": its orientations cannot be expressed");
            }
        }
        const tarsk::BBox b = part.shape.bbox();
        // Adds up room for all pieces laid end to end by their longer box side. A 30 x 50 piece
        // with spacing 2, kerf 0 and demand 3 adds 156.
        length += (std::max(b.width(), b.height()) + spacing + kerf) * it.demand;
        problem.parts.push_back(std::move(part));
    }
    problem.settings.allow_rotation = degrees.size() > 1;
    for (double d : degrees) problem.settings.rotations.push_back(d * std::numbers::pi / 180.0);
    problem.settings.part_spacing = spacing;
    problem.settings.edge_spacing = 0.0;
    problem.settings.kerf_width = kerf;

    tarsk::records::SheetDefinition sheet;
    sheet.id = 0;
    // The sheet spans the full strip_height, not the nominal height; its other side is the summed
    // length plus 1.
    double w = instance.strip_height * scale;
    double h = length + 1.0;
    if (along_x) std::swap(w, h);
    sheet.boundary = tarsk::Polygon({{0, 0}, {w, 0}, {w, h}, {0, h}});
    sheet.quantity = 1;
    problem.sheets.push_back(std::move(sheet));
    return tarsk::Result<NestingProblem>::from_value(std::move(problem));
}

// With strip_height 10 and scale 2, sheet point (4, 6) maps to (3, 8). Going forward, (3, 8) turns
// into (-16, 6), and the shift by 20 across the strip gives (4, 6) again.
tarsk::Vec2 to_instance_frame(const Instance& instance, double scale, bool along_x, tarsk::Vec2 p) {
    if (along_x) return {p.x / scale, p.y / scale};
    // The items were turned by (X, Y) -> (-Y, X); the strip spans sheet x in [0, H], so the way
    // back is that quarter turn undone plus a shift by H across the strip: (x, y) -> (y, H - x).
    return {p.y / scale, instance.strip_height - p.x / scale};
}

}  // namespace esicup

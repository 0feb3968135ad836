/*
 * Turns a list of parts and their shapes into JSON text and back, and moves that text to and from
 * disk. Saving builds the complete text in memory, writes it to a temporary file and renames that
 * over the target, so a failed save leaves the old library in place. Loading reads the file up to
 * a size cap and passes the bytes to one cursor, which is handed down from document to part list
 * to part to outline. A syntax error is kept in the cursor as a message, stops the loops and ends
 * up in the library's error field. A part whose polygon is unusable is dropped without an error.
 */
#include "tarsk/import/part_library.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/replace_file.hpp"
#include "tarsk/kernel.hpp"

namespace tarsk::import {

using tarsk::BulgeVertex;
using tarsk::Vec2;
using tarsk::records::PartDefinition;

namespace {

// Most points and bulge vertices, and most holes, one library may hold; with the byte cap
// this bounds what a hostile file can make the reader allocate (a file of empty holes,
// "[], [], ...", holds no point but would cost gigabytes).
constexpr std::size_t kMaxLibraryPoints = 16'000'000;
// Holes are what is counted here, those of polygons and contours alike; an outer ring is limited
// by its points alone.
constexpr std::size_t kMaxLibraryRings = 4'000'000;

// ---------------------------------------------------------------- writing

// Shortest text that reads back as the same double.
void append_number(std::string& out, double v) {
    // The shortest form of a double takes at most 24 characters, as in -1.7976931348623157e+308,
    // so the conversion cannot run out of room and its error code needs no test.
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

// Quote and backslash are escaped; line breaks and tabs too, so that the file stays valid
// JSON. Every other byte is written as it is.
void append_string(std::string& out, const std::string& s) {
    out += '"';
    for (char c : s) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += c;
        }
    }
    out += '"';
}

// Two points come out as "[[0, 0], [10, 0]]". An empty ring gives "[]", which parse_array reads
// back as an empty ring.
void append_points(std::string& out, const std::vector<Vec2>& ring) {
    out += '[';
    for (std::size_t i = 0; i < ring.size(); ++i) {
        if (i > 0) out += ", ";
        out += '[';
        append_number(out, ring[i].x);
        out += ", ";
        append_number(out, ring[i].y);
        out += ']';
    }
    out += ']';
}

// Same layout as append_points with the bulge as a third number; parse_bulge_ring insists on
// exactly three per vertex.
void append_bulges(std::string& out, const std::vector<BulgeVertex>& ring) {
    out += '[';
    for (std::size_t i = 0; i < ring.size(); ++i) {
        if (i > 0) out += ", ";
        out += '[';
        append_number(out, ring[i].x);
        out += ", ";
        append_number(out, ring[i].y);
        out += ", ";
        append_number(out, ring[i].bulge);
        out += ']';
    }
    out += ']';
}

// A non-finite number would be written as "inf" or "nan", and parse_number rejects both, so one
// such vertex would make the whole saved library unreadable.
bool finite_bulges(const std::vector<BulgeVertex>& ring) {
    for (const BulgeVertex& v : ring) {
        if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.bulge)) return false;
    }
    return true;
}

// JSON has no text for infinities and NaN: such a definition cannot be saved faithfully.
bool finite_definition(const PartDefinition& d) {
    if (!std::isfinite(d.grain_angle) || !std::isfinite(d.grain_tolerance)) return false;
    if (!tarsk::is_finite(d.shape)) return false;
    if (d.arc_outline) {
        if (!finite_bulges(d.arc_outline->outer)) return false;
        for (const auto& h : d.arc_outline->holes) {
            if (!finite_bulges(h)) return false;
        }
    }
    return true;
}

// Writes one full part per entry, so two entries that share a definition become two parts, each
// with its own copy of the shape. Returns false at the first definition with a non-finite number;
// `out` then holds a partial text that must not be used. Definitions that no entry refers to are
// neither checked nor written.
bool library_text(const std::vector<PartEntry>& entries,
                  const std::vector<PartDefinition>& definitions, std::string& out) {
    out = "{\n  \"version\": 1,\n  \"parts\": [\n";
    // Tracks whether a part has been written, which the entry's position cannot tell: if entry 0
    // is skipped below, entry 1 is the first and must not get a comma before it.
    bool first = true;
    for (const PartEntry& e : entries) {
        // An index beyond the definitions leaves out that entry; the rest of the library is still
        // saved.
        if (e.definition_index >= definitions.size()) continue;
        const PartDefinition& d = definitions[e.definition_index];
        if (!finite_definition(d)) return false;
        if (!first) out += ",\n";
        first = false;
        out += "    {\n      \"code\": ";
        append_string(out, e.code);
        out += ",\n      \"name\": ";
        append_string(out, e.name);
        // The quantity comes from the entry; the one in the definition is not saved.
        out += ",\n      \"quantity\": " + std::to_string(e.quantity);
        out += ",\n      \"allow_rotation\": ";
        out += d.allow_rotation ? "true" : "false";
        out += ",\n      \"priority\": " + std::to_string(d.priority);
        out += ",\n      \"grain_angle\": ";
        append_number(out, d.grain_angle);
        out += ",\n      \"grain_tolerance\": ";
        append_number(out, d.grain_tolerance);
        out += ",\n      \"polygon\": {\n        \"outer\": ";
        append_points(out, d.shape.outer);
        out += ",\n        \"holes\": [";
        for (std::size_t i = 0; i < d.shape.holes.size(); ++i) {
            if (i > 0) out += ", ";
            append_points(out, d.shape.holes[i]);
        }
        out += "]\n      }";
        // An arc outline without an outer ring is left out. read_part makes the same test, so it
        // would not be restored from the file either.
        if (d.arc_outline && !d.arc_outline->outer.empty()) {
            out += ",\n      \"contour\": {\n        \"outer\": ";
            append_bulges(out, d.arc_outline->outer);
            out += ",\n        \"holes\": [";
            for (std::size_t i = 0; i < d.arc_outline->holes.size(); ++i) {
                if (i > 0) out += ", ";
                append_bulges(out, d.arc_outline->holes[i]);
            }
            out += "]\n      }";
        }
        out += "\n    }";
    }
    if (!first) out += "\n";
    out += "  ]\n}\n";
    return true;
}

// One write call may take fewer bytes than it was offered, so the loop goes on from where the last
// call stopped: of 100 bytes, if 60 are taken, the next call offers the 40 from offset 60.
bool write_all(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            // A signal interrupted the call before anything was written, so the same bytes are
            // offered again.
            if (errno == EINTR) continue;
            return false;
        }
        // No progress counts as failure; otherwise the loop could spin forever.
        if (n == 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// ---------------------------------------------------------------- reading

double saturate_truncate(double v, double lo, double hi) {
    // NaN has to be caught first: both comparisons below are false for it, and converting it to an
    // integer is undefined behaviour. The limits matter for the same reason, since the callers
    // cast the result to a 32-bit type. For a quantity, 2.9 becomes 2, -5 becomes 0 and 5e9
    // becomes 4294967295.
    if (std::isnan(v)) return 0.0;
    v = std::trunc(v);
    if (v < lo) return lo;
    if (v > hi) return hi;
    return v;
}

// Drops the fraction towards zero and clamps: -2.7 gives -2 and 3e9 gives 2147483647.
std::int32_t to_int32(double v) {
    return static_cast<std::int32_t>(saturate_truncate(v, std::numeric_limits<std::int32_t>::min(),
                                                       std::numeric_limits<std::int32_t>::max()));
}

// A negative quantity means none, never four billion.
std::uint32_t to_quantity(double v) {
    return static_cast<std::uint32_t>(
        saturate_truncate(v, 0.0, std::numeric_limits<std::uint32_t>::max()));
}

// The reader's cursor. Every failing step stores its message and every loop stops on it.
class PartLibraryParser {
  public:
    // Keeps a view of the text and no copy, so the text must outlive the parser.
    explicit PartLibraryParser(std::string_view text) : text_(text), size_(text.size()) {}

    bool failed() const { return !error_.empty(); }
    const std::string& error() const { return error_; }
    std::size_t position() const { return pos_; }
    // False at the end of the text, so callers can test for a character without checking the end
    // themselves.
    bool at(char c) const { return pos_ < size_ && text_[pos_] == c; }
    // Does not check the end of the text; call it only after at() has matched the current
    // character.
    void advance() { ++pos_; }

    void skip_whitespace() {
        while (pos_ < size_) {
            const char c = text_[pos_];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
            ++pos_;
        }
    }

    // The comma is optional: object members and the numbers of a point may be separated by
    // whitespace alone, and a comma before a closing brace is accepted. Lists read by parse_array
    // do need their commas.
    void skip_comma() {
        skip_whitespace();
        if (at(',')) ++pos_;
    }

    // On a mismatch the cursor stays on the unexpected character, after any whitespace, and the
    // message gives that offset.
    bool expect(char c) {
        skip_whitespace();
        if (at(c)) {
            ++pos_;
            return true;
        }
        fail(std::string("Expected '") + c + "' at position " + std::to_string(pos_));
        return false;
    }

    // An empty result can mean either an empty string or a failure, so callers must ask failed()
    // to tell them apart.
    std::string parse_string() {
        if (!expect('"')) return {};
        std::string out;
        while (true) {
            if (pos_ >= size_) return unterminated();
            const char c = text_[pos_++];
            if (c == '"') return out;
            if (c != '\\') {
                out += c;
                continue;
            }
            // The text may end right after a backslash, so the end is tested again before the
            // escaped character is read.
            if (pos_ >= size_) return unterminated();
            const char e = text_[pos_++];
            switch (e) {
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                default:
                    out += e;  // quote, backslash, slash and anything else as it is
            }
        }
    }

    // First marks out the characters that can belong to a number, then converts that stretch.
    // Returns 0 on failure, which is also a valid value, so callers have to check failed().
    double parse_number() {
        skip_whitespace();
        const std::size_t start = pos_;
        if (at('+') || at('-')) ++pos_;
        while (pos_ < size_ && (is_digit(text_[pos_]) || text_[pos_] == '.')) ++pos_;
        if (at('e') || at('E')) {
            ++pos_;
            if (at('+') || at('-')) ++pos_;
            while (pos_ < size_ && is_digit(text_[pos_])) ++pos_;
        }
        // Nothing was consumed, as with a letter or the end of the text. Failing here keeps the
        // calling loops from going round without moving.
        if (pos_ == start) {
            fail("Expected number at " + std::to_string(start));
            return 0.0;
        }
        const char* first = text_.data() + start;
        const char* last = text_.data() + pos_;
        // from_chars does not accept a leading plus sign, so "+2.5" is converted from the 2
        // onwards.
        if (*first == '+') ++first;
        double value = 0.0;
        const auto r = std::from_chars(first, last, value);
        // Characters were taken but they hold no number, for example a lone "-" or ".".
        if (r.ec == std::errc::invalid_argument) {
            fail("Invalid number at " + std::to_string(start));
            return 0.0;
        }
        if (r.ec == std::errc::result_out_of_range) {
            // Too large fails; too small for a double reads as the nearest double (0).
            const std::string token(first, r.ptr);
            // from_chars reports the same error for too large and too small and leaves the value
            // unset; strtod tells them apart, giving infinity for 1e999 and 0 for 1e-999. It needs
            // a terminated string, hence the copied token.
            const double v = std::strtod(token.c_str(), nullptr);
            if (std::isinf(v) || std::fabs(v) == HUGE_VAL) {
                fail("Number out of range at " + std::to_string(start));
                return 0.0;
            }
            return v;
        }
        return value;
    }

    // Comparing fixed-length pieces also works near the end of the text, where substr returns
    // fewer characters and the match just fails. The false returned on failure has to be told from
    // a real one through failed().
    bool parse_bool() {
        skip_whitespace();
        if (text_.substr(pos_, 4) == "true") {
            pos_ += 4;
            return true;
        }
        if (text_.substr(pos_, 5) == "false") {
            pos_ += 5;
            return false;
        }
        fail("Expected bool at " + std::to_string(pos_));
        return false;
    }

    // Reads "[item, item, ...]": read_item reads one element and returns false to stop the
    // list (a failure, or an element over the limits).
    template <class ReadItem>
    void parse_array(ReadItem read_item) {
        if (!expect('[')) return;
        skip_whitespace();
        // The empty list is handled before the loop, because read_item would fail on the closing
        // bracket.
        if (at(']')) {
            ++pos_;
            return;
        }
        while (!failed()) {
            if (!read_item()) break;
            skip_whitespace();
            // Without a comma the list must be over, which the check for the closing bracket
            // confirms. After a comma another element is required, so "[1, ]" fails.
            if (!at(',')) break;
            ++pos_;
        }
        // Skipped after a failure, because a second message would replace the first, more useful
        // one.
        if (!failed()) expect(']');
    }

    // Reads "[n0, n1, ...]" of exactly `count` numbers.
    bool parse_numbers(double* out, int count) {
        // `out` must have room for `count` numbers. Asked for two, "[1, 2]" passes while "[1, 2,
        // 3]" fails at the closing bracket.
        if (!expect('[')) return false;
        for (int i = 0; i < count; ++i) {
            if (i > 0) skip_comma();
            out[i] = parse_number();
            if (failed()) return false;
        }
        return expect(']');
    }

    // After a failure the ring holds the points read so far, so callers must test failed() before
    // using it.
    std::vector<Vec2> parse_point_ring() {
        std::vector<Vec2> ring;
        parse_array([&] {
            double v[2];
            // The point is counted before it is stored, so the rings cannot grow past the limit.
            if (!parse_numbers(v, 2) || !count_point()) return false;
            ring.push_back(Vec2{v[0], v[1]});
            return true;
        });
        return ring;
    }

    // Like parse_point_ring, with x, y and bulge for each vertex and the same shared point count:
    // a part that has both a polygon and a contour uses up the limit with both.
    std::vector<BulgeVertex> parse_bulge_ring() {
        std::vector<BulgeVertex> ring;
        parse_array([&] {
            double v[3];
            if (!parse_numbers(v, 3) || !count_point()) return false;
            BulgeVertex vertex;
            vertex.x = v[0];
            vertex.y = v[1];
            vertex.bulge = v[2];
            ring.push_back(vertex);
            return true;
        });
        return ring;
    }

    // Reads a list of rings, with the function for one ring passed as a member pointer so that
    // points and bulge vertices share the code. Ring cannot be deduced from that argument, so
    // callers name it.
    template <class Ring, class ParseRing>
    std::vector<Ring> parse_rings(ParseRing parse_ring) {
        std::vector<Ring> rings;
        parse_array([&] {
            // Counted before the ring is read, so an empty ring counts as well.
            if (!count_ring()) return false;
            Ring ring = (this->*parse_ring)();
            if (failed()) return false;
            rings.push_back(std::move(ring));
            return true;
        });
        return rings;
    }

    std::vector<std::vector<Vec2>> parse_point_rings() {
        return parse_rings<std::vector<Vec2>>(&PartLibraryParser::parse_point_ring);
    }

    std::vector<std::vector<BulgeVertex>> parse_bulge_rings() {
        return parse_rings<std::vector<BulgeVertex>>(&PartLibraryParser::parse_bulge_ring);
    }

    // Skips any value; arrays and objects nested deeper than kMaxPartLibraryDepth fail.
    void skip_value(int depth = 0) {
        skip_whitespace();
        // Each level of nesting is a recursive call, so this limit also bounds the stack that
        // deeply nested input can use.
        if (depth >= kMaxPartLibraryDepth) {
            fail("Nesting too deep at position " + std::to_string(pos_));
            return;
        }
        // The value is parsed and thrown away; what counts is that the cursor moves past it and
        // that malformed text is still noticed.
        if (at('"')) {
            parse_string();
        } else if (at('[')) {
            parse_array([&] {
                skip_value(depth + 1);
                return !failed();
            });
        } else if (at('{')) {
            ++pos_;
            skip_whitespace();
            // An empty object has no key to read, so it ends here before parse_string would demand
            // a quote.
            if (at('}')) {
                ++pos_;
                return;
            }
            while (!failed()) {
                parse_string();
                if (failed() || !expect(':')) return;
                skip_value(depth + 1);
                if (failed()) return;
                skip_whitespace();
                if (!at(',')) break;
                ++pos_;
            }
            if (!failed()) expect('}');
        } else if (at('t') || at('f')) {
            parse_bool();
        } else if (at('n')) {
            // Steps over the four letters of null, or fewer at the end of the text: with two
            // characters left it moves by two, so the cursor stays within the text.
            pos_ += std::min<std::size_t>(4, size_ - pos_);
        } else {
            // Whatever is left must be a number; a character that starts no value fails there.
            parse_number();
        }
    }

  private:
    // A plain comparison, so bytes that are negative as char simply count as no digit; the
    // standard isdigit must not be given such values.
    static bool is_digit(char c) { return c >= '0' && c <= '9'; }

    // The one place where an error is set. It replaces an earlier message, which is why callers
    // stop or test failed() before they try another step.
    void fail(std::string message) { error_ = std::move(message); }

    std::string unterminated() {
        fail("Unterminated string");
        return {};
    }

    // The count runs over the whole document and is not reset between parts.
    bool count_point() {
        if (++points_ <= kMaxLibraryPoints) return true;
        fail("Too many points at position " + std::to_string(pos_));
        return false;
    }

    bool count_ring() {
        if (++rings_ <= kMaxLibraryRings) return true;
        fail("Too many rings at position " + std::to_string(pos_));
        return false;
    }

    std::string_view text_;
    // Stays at or below size_; parse_bool relies on this, since substr throws for a start beyond
    // the end.
    std::size_t pos_ = 0;
    std::size_t size_ = 0;
    std::size_t points_ = 0;
    std::size_t rings_ = 0;
    // Empty means that nothing has failed, so each failure needs a message with some text.
    std::string error_;
};

// Reads the members of a "polygon" or "contour" object into `outer` and `holes`.
template <class Ring, class ReadRing, class ReadRings>
void read_outline_object(PartLibraryParser& p, Ring& outer, std::vector<Ring>& holes,
                         ReadRing read_ring, ReadRings read_rings) {
    if (!p.expect('{')) return;
    while (!p.failed()) {
        p.skip_whitespace();
        if (p.at('}')) {
            p.advance();
            return;
        }
        // At the end of the text this fails for lack of a quote, which is what ends the loop when
        // the closing brace is missing.
        const std::string key = p.parse_string();
        if (p.failed() || !p.expect(':')) return;
        if (key == "outer") {
            // If a key appears twice, the later ring replaces the earlier one.
            outer = (p.*read_ring)();
        } else if (key == "holes") {
            holes = (p.*read_rings)();
        } else {
            // Unknown members are passed over, so a file with additional fields can still be read.
            p.skip_value();
        }
        if (p.failed()) return;
        p.skip_comma();
    }
}

// Appends one entry and one definition, or neither. Members may come in any order, so they are
// collected first and the shape is built after the closing brace. Bad syntax sets the parser's
// error and ends the whole read, while a well-formed part with an unusable polygon is only left
// out.
void read_part(PartLibraryParser& p, PartLibrary& library) {
    if (!p.expect('{')) return;
    PartDefinition definition;
    definition.quantity = 0;
    PartEntry entry;
    std::vector<Vec2> outer;
    std::vector<std::vector<Vec2>> holes;
    tarsk::BulgePolygon contour;
    bool has_contour = false;
    while (!p.failed()) {
        p.skip_whitespace();
        if (p.at('}')) {
            p.advance();
            // Leaves the loop to build the part, whereas the returns in this loop abandon it.
            break;
        }
        const std::string key = p.parse_string();
        if (p.failed() || !p.expect(':')) return;
        if (key == "code") {
            entry.code = p.parse_string();
        } else if (key == "name") {
            entry.name = p.parse_string();
        } else if (key == "quantity") {
            entry.quantity = to_quantity(p.parse_number());
        } else if (key == "allow_rotation") {
            definition.allow_rotation = p.parse_bool();
        } else if (key == "priority") {
            definition.priority = to_int32(p.parse_number());
        } else if (key == "grain_angle") {
            definition.grain_angle = p.parse_number();
        } else if (key == "grain_tolerance") {
            definition.grain_tolerance = p.parse_number();
        } else if (key == "polygon") {
            read_outline_object(p, outer, holes, &PartLibraryParser::parse_point_ring,
                                &PartLibraryParser::parse_point_rings);
        } else if (key == "contour") {
            has_contour = true;
            read_outline_object(p, contour.outer, contour.holes,
                                &PartLibraryParser::parse_bulge_ring,
                                &PartLibraryParser::parse_bulge_rings);
        } else {
            p.skip_value();
        }
        if (p.failed()) return;
        p.skip_comma();
    }
    // A missing polygon leaves `outer` empty and ends here too: the part is skipped and reading
    // goes on with the next.
    if (p.failed() || outer.size() < 3) return;
    auto shape = tarsk::Polygon::create_with_holes(std::move(outer), std::move(holes));
    // Coordinates each within the double range can still give an area beyond it (1e300 mm
    // sides): such an outline cannot be measured, drawn or nested, so it goes with the other
    // unusable polygons.
    if (!shape.is_ok() || !std::isfinite(shape.value().area())) return;
    definition.shape = std::move(shape.value());
    definition.quantity = entry.quantity;
    if (has_contour && !contour.outer.empty()) definition.arc_outline = std::move(contour);
    // The area is computed from the accepted shape; an "area" member in the file would be skipped
    // as unknown.
    entry.area = definition.shape.area();
    // The two lists grow together, so a part has the same position in both. The moves come last
    // because the lines above still read the entry and the definition.
    library.entries.push_back(std::move(entry));
    library.definitions.push_back(std::move(definition));
}

// Follows the steps of parse_array but tolerates a missing closing bracket. Parts are appended to
// what the library already holds, and those read before a failure stay in it.
void read_parts(PartLibraryParser& p, PartLibrary& library) {
    if (!p.expect('[')) return;
    p.skip_whitespace();
    if (p.at(']')) {
        p.advance();
        return;
    }
    while (!p.failed()) {
        read_part(p, library);
        if (p.failed()) return;
        p.skip_whitespace();
        if (!p.at(',')) break;
        p.advance();
    }
    p.skip_whitespace();
    if (p.at(']')) p.advance();  // a missing closing bracket is accepted
}

}  // namespace

// The text is complete before the disk is touched, so a definition that cannot be saved leaves the
// existing file as it was. False is returned for each kind of failure, without a reason.
bool save_part_library(const std::string& path, const std::vector<PartEntry>& entries,
                       const std::vector<PartDefinition>& definitions) {
    std::string text;
    if (!library_text(entries, definitions, text)) return false;

    // A library reached through a symbolic link is replaced where the link points: a rename
    // over the link would leave the file it names as it was and the link a copy of its own.
    // The links are followed one by one, so that one to a library not there yet works too.
    const std::string target = platform::link_destination(path).string();
    // Keep the permissions of the library being replaced; a new one has those the umask gives.
    std::optional<mode_t> mode;
    struct stat existing {};
    if (::stat(target.c_str(), &existing) == 0) {
        // A folder, device or FIFO at the target is refused, as the rename is meant to replace a
        // regular file.
        if (!S_ISREG(existing.st_mode)) return false;
        // The rename would replace even a library the user may not write (a read-only file in
        // a folder they own): refuse it, as opening that file for writing would.
        if (::access(target.c_str(), W_OK) != 0) return false;
        // The mask drops the file type and keeps the permission, set-id and sticky bits: 0100644
        // becomes 0644.
        mode = existing.st_mode & 07777;
    }
    // rename works only within one file system, so the temporary file has to be on the same one as
    // the target.
    std::string temp = platform::temporary_template(target, ".XXXXXX");
    const int fd = platform::create_temporary(temp);
    if (fd < 0) return false;
    // The order matters: contents, then permissions, then fsync, all before the rename. Without
    // the fsync a crash could leave the library's name on a file whose data never reached the
    // disk.
    bool ok = write_all(fd, text) && (!mode || ::fchmod(fd, *mode) == 0) && ::fsync(fd) == 0;
    // Runs after a failed write too, so the descriptor is not leaked. close can itself report a
    // delayed write error, which must stop the rename.
    if (::close(fd) != 0) ok = false;
    // The rename swaps the file in one step: another program opening the path finds either the old
    // library or the new one, never half of one.
    if (ok && ::rename(temp.c_str(), target.c_str()) != 0) ok = false;
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

// Reads the top-level object and reports problems in library.error. Parts read before a syntax
// error remain in the result, so callers must look at the error and not just at whether there are
// entries.
PartLibrary parse_part_library(const std::string& text) {
    PartLibrary library;
    if (text.empty()) {
        library.error = "File is empty";
        return library;
    }
    PartLibraryParser p(text);
    // Zero stands for a missing version. The number is truncated, so 0.9 is rejected like 0, and
    // any version from 1 up is accepted.
    std::int32_t version = 0;
    bool parts_seen = false;
    if (p.expect('{')) {
        while (!p.failed()) {
            p.skip_whitespace();
            if (p.at('}')) {
                p.advance();
                break;  // anything after the document is ignored
            }
            const std::string key = p.parse_string();
            if (p.failed() || !p.expect(':')) break;
            if (key == "version") {
                version = to_int32(p.parse_number());
            } else if (key == "parts") {
                parts_seen = true;
                read_parts(p, library);
            } else {
                p.skip_value();
            }
            if (p.failed()) break;
            p.skip_comma();
        }
    }
    // A syntax error is reported first, because reading may have stopped before the version or the
    // parts were reached. The version is tested only now since it may come after the parts.
    if (p.failed()) {
        library.error = p.error();
    } else if (version < 1) {
        library.error = "Unknown or missing version field";
    } else if (!parts_seen || library.entries.empty()) {
        library.error = "No valid parts found in library file";
    }
    return library;
}

PartLibrary load_part_library(const std::string& path) {
    PartLibrary library;
    // Non-blocking, so that a FIFO or device at the path is refused instead of waited on;
    // regular files ignore the flag.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat info {};
    // The type is checked on the open descriptor, not on the path, so the answer holds for the
    // very file that is read below even if the path is replaced meanwhile.
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        if (fd >= 0) ::close(fd);
        library.error = "Cannot open file: " + path;
        return library;
    }
    // Refuses a file that is already too large before any of it is read into memory.
    if (static_cast<std::uint64_t>(info.st_size) > kMaxPartLibraryBytes) {
        ::close(fd);
        library.error = "File is too large: " + path;
        return library;
    }
    std::string text;
    char buffer[65536];
    while (true) {
        // A read may return less than a full buffer before the end of the file; only 0 means the
        // end.
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            library.error = "Cannot read file: " + path;
            return library;
        }
        if (n == 0) break;
        // The file may grow while it is read; the cap holds all the same.
        if (text.size() + static_cast<std::size_t>(n) > kMaxPartLibraryBytes) {
            ::close(fd);
            library.error = "File is too large: " + path;
            return library;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    // Errors from the parser give the problem or position but not the path, unlike the messages
    // above.
    return parse_part_library(text);
}

}  // namespace tarsk::import

// Kernel vocabulary: points, boxes, error codes and the value-or-error result.
// Lengths are millimetres, angles radians.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace tarsk {

// A 2D point or vector in millimetres. Plain aggregate: copy freely.
struct Vec2 {
    double x = 0.0;
    double y = 0.0;

    constexpr Vec2 operator+(Vec2 o) const { return {x + o.x, y + o.y}; }
    constexpr Vec2 operator-(Vec2 o) const { return {x - o.x, y - o.y}; }
    constexpr Vec2 operator-() const { return {-x, -y}; }
    constexpr Vec2 operator*(double s) const { return {x * s, y * s}; }
    constexpr Vec2 operator/(double s) const { return {x / s, y / s}; }
    constexpr Vec2& operator+=(Vec2 o) {
        x += o.x;
        y += o.y;
        return *this;
    }
    constexpr Vec2& operator-=(Vec2 o) {
        x -= o.x;
        y -= o.y;
        return *this;
    }
    constexpr Vec2& operator*=(double s) {
        x *= s;
        y *= s;
        return *this;
    }
    // Exact comparison; use a distance test where rounding matters.
    constexpr bool operator==(const Vec2&) const = default;

    constexpr double dot(Vec2 o) const { return x * o.x + y * o.y; }
    // z component of the 3D cross product (positive when o is counter-clockwise of this).
    constexpr double cross(Vec2 o) const { return x * o.y - y * o.x; }
    constexpr double length_sq() const { return x * x + y * y; }
    double length() const { return std::sqrt(x * x + y * y); }
};

constexpr Vec2 operator*(double s, Vec2 v) { return {v.x * s, v.y * s}; }

// A ring: closed implicitly (edge i -> (i + 1) mod n), first vertex not repeated.
using Ring = std::vector<Vec2>;

// An axis-aligned closed box. The default box is empty (+DBL_MAX minima, -DBL_MAX maxima)
// and grows to the tight box of the points given to include().
struct BBox {
    double min_x = DBL_MAX;
    double min_y = DBL_MAX;
    double max_x = -DBL_MAX;
    double max_y = -DBL_MAX;

    constexpr BBox() = default;
    constexpr BBox(double min_x_, double min_y_, double max_x_, double max_y_)
        : min_x(min_x_), min_y(min_y_), max_x(max_x_), max_y(max_y_) {}

    // True for a box that holds no point (the default box).
    constexpr bool is_empty() const { return min_x > max_x || min_y > max_y; }
    constexpr double width() const { return max_x - min_x; }
    constexpr double height() const { return max_y - min_y; }
    constexpr Vec2 center() const { return {(min_x + max_x) * 0.5, (min_y + max_y) * 0.5}; }

    // Grows the box in place to hold p.
    constexpr void include(Vec2 p) {
        if (p.x < min_x) min_x = p.x;
        if (p.x > max_x) max_x = p.x;
        if (p.y < min_y) min_y = p.y;
        if (p.y > max_y) max_y = p.y;
    }

    // Closed test: points on an edge are inside.
    constexpr bool contains(Vec2 p) const {
        return p.x >= min_x && p.x <= max_x && p.y >= min_y && p.y <= max_y;
    }

    // A copy grown by dx, dy on each side (negative amounts shrink it; nothing is clamped).
    constexpr BBox expanded(double dx, double dy) const {
        return {min_x - dx, min_y - dy, max_x + dx, max_y + dy};
    }

    // Closed intervals: boxes that touch intersect.
    constexpr bool intersects(const BBox& o) const {
        return o.max_x >= min_x && max_x >= o.min_x && o.max_y >= min_y && max_y >= o.min_y;
    }

    // Width times height, without an emptiness test.
    constexpr double area() const { return (max_x - min_x) * (max_y - min_y); }

    // Per-axis union; merging with the empty box returns the other box.
    constexpr BBox merged(const BBox& o) const {
        return {min_x < o.min_x ? min_x : o.min_x, min_y < o.min_y ? min_y : o.min_y,
                max_x > o.max_x ? max_x : o.max_x, max_y > o.max_y ? max_y : o.max_y};
    }

    constexpr bool operator==(const BBox&) const = default;
};

// Error codes of the kernel and its users. Values are stable (they are stored and printed).
enum class ErrorCode : std::int32_t {
    None = 0,
    InvalidGeometry = 1,
    InsufficientVertices = 2,
    ZeroArea = 3,
    SelfIntersection = 4,
    WrongWinding = 5,
    DegenerateEdge = 6,
    OperationFailed = 7,
    NoIntersection = 8,
    DecompositionFailed = 9,
    NFPComputationFailed = 10,
    PlacementFailed = 11,
    FileNotFound = 12,
    ParseError = 13,
    InvalidFormat = 14,
    OutOfMemory = 15,
    Timeout = 16,
    Cancelled = 17,
    InvalidInput = 18,
    Unknown = 19,
};

// The code's name ("InvalidInput", ...); "Unknown" for 19 and for any value outside 0..19.
// The text is static.
const char* error_code_name(ErrorCode code);

// A failure: a code and an English message without a trailing newline.
struct Error {
    ErrorCode code = ErrorCode::None;
    std::string message;
};

namespace detail {
// Shared empty error and string handed out by results that hold a value (thread-safe statics).
const Error& empty_error();
const std::string& empty_string();
[[noreturn]] void throw_result_error(const Error& e);
}  // namespace detail

// Either a value of T or an Error. Kernel operations return these instead of throwing;
// value() on an error throws std::runtime_error("<CodeName>: <message>").
template <typename T>
class Result {
  public:
    static Result from_value(T&& value) { return Result(std::in_place_index<0>, std::move(value)); }
    static Result from_error(ErrorCode code, std::string message) {
        return Result(std::in_place_index<1>, Error{code, std::move(message)});
    }
    static Result from_error(Error&& error) {
        return Result(std::in_place_index<1>, std::move(error));
    }

    bool is_ok() const { return data_.index() == 0; }
    explicit operator bool() const { return is_ok(); }

    T& value() & {
        check();
        return std::get<0>(data_);
    }
    const T& value() const& {
        check();
        return std::get<0>(data_);
    }
    T&& value() && {
        check();
        return std::get<0>(std::move(data_));
    }

    // The held error; one shared empty error (code None) when a value is held.
    const Error& error() const {
        if (data_.valueless_by_exception()) throw std::bad_variant_access();
        if (data_.index() == 0) return detail::empty_error();
        return std::get<1>(data_);
    }
    ErrorCode error_code() const {
        if (data_.valueless_by_exception()) throw std::bad_variant_access();
        return data_.index() == 1 ? std::get<1>(data_).code : ErrorCode::None;
    }
    const std::string& error_message() const {
        if (data_.valueless_by_exception()) throw std::bad_variant_access();
        return data_.index() == 1 ? std::get<1>(data_).message : detail::empty_string();
    }

  private:
    template <std::size_t I, typename A>
    Result(std::in_place_index_t<I> tag, A&& a) : data_(tag, std::forward<A>(a)) {}

    void check() const {
        if (data_.index() == 1) detail::throw_result_error(std::get<1>(data_));
        // A valueless variant falls through to std::get, which throws bad_variant_access.
    }

    std::variant<T, Error> data_;
};

// The value-less result of an operation that returns nothing: a success flag and the error
// side by side. A default-constructed result is a success (flag set, code None, no message).
template <>
class Result<void> {
  public:
    Result() = default;
    static Result success() { return Result(); }
    static Result from_error(ErrorCode code, std::string message) {
        Result r;
        r.ok_ = false;
        r.error_ = Error{code, std::move(message)};
        return r;
    }
    static Result from_error(Error&& error) {
        Result r;
        r.ok_ = false;
        r.error_ = std::move(error);
        return r;
    }

    bool is_ok() const { return ok_; }
    explicit operator bool() const { return ok_; }
    // Throws std::runtime_error("<CodeName>: <message>") on a failure, like the valued form.
    void value() const {
        if (!ok_) detail::throw_result_error(error_);
    }
    const Error& error() const { return ok_ ? detail::empty_error() : error_; }
    ErrorCode error_code() const { return ok_ ? ErrorCode::None : error_.code; }
    const std::string& error_message() const {
        return ok_ ? detail::empty_string() : error_.message;
    }

  private:
    bool ok_ = true;
    Error error_;
};

// Where a point lies relative to a polygon.
enum class PointLocation : std::int32_t {
    Inside = 0,
    Outside = 1,
    OnBoundary = 2,
};

// Turn direction of three points.
enum class Orientation : std::int32_t {
    Clockwise = 0,         // right turn
    CounterClockwise = 1,  // left turn
    Collinear = 2,
};

}  // namespace tarsk

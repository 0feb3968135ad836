/*
 * Turns error codes into text, and supplies the shared empty values and the exception throw that
 * back the library's result handling.
 */
#include "tarsk/types.hpp"

namespace tarsk {

const char* error_code_name(ErrorCode code) {
    // Indexed by the code's numeric value, so the order must match the enumerators' values.
    static constexpr const char* kNames[] = {
        "None",
        "InvalidGeometry",
        "InsufficientVertices",
        "ZeroArea",
        "SelfIntersection",
        "WrongWinding",
        "DegenerateEdge",
        "OperationFailed",
        "NoIntersection",
        "DecompositionFailed",
        "NFPComputationFailed",
        "PlacementFailed",
        "FileNotFound",
        "ParseError",
        "InvalidFormat",
        "OutOfMemory",
        "Timeout",
        "Cancelled",
        "InvalidInput",
        "Unknown",
    };
    const auto v = static_cast<std::int32_t>(code);
    // With 20 names, -1 and 20 both give "Unknown" instead of reading outside the table.
    if (v < 0 || v >= static_cast<std::int32_t>(std::size(kNames))) return "Unknown";
    return kNames[v];
}

namespace detail {

const Error& empty_error() {
    // Built on the first call and kept until program exit, so the returned reference doesn't
    // dangle.
    static const Error kEmpty{};
    return kEmpty;
}

const std::string& empty_string() {
    static const std::string kEmpty;
    return kEmpty;
}

// Never returns normally; code 3 with message "x" throws "ZeroArea: x".
void throw_result_error(const Error& e) {
    std::string text = error_code_name(e.code);
    text += ": ";
    text += e.message;
    throw std::runtime_error(text);
}

}  // namespace detail
}  // namespace tarsk

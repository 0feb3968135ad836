#pragma once

// Widget identifiers: a 32-bit hash of a label, stable across frames and runs.

#include <cstdint>

namespace zentra {

// 32-bit FNV-1a prime and offset basis.
inline constexpr std::uint32_t kFnv32Prime = 16777619u;
inline constexpr std::uint32_t kFnv32Basis = 0x811c9dc5u;

// Salt folded into every identifier after its label: a fixed text of the library, so ids are
// the same in every process and build.
inline constexpr char kIdSalt[] = "include/zentra/core/id.hpp";
inline constexpr std::uint8_t kIdFinalByte = 0x93;

namespace detail {
constexpr std::uint32_t fnv1a_32_bytes(const char* text, std::uint32_t hash) {
    for (; *text != '\0'; ++text) hash = (hash ^ static_cast<std::uint8_t>(*text)) * kFnv32Prime;
    return hash;
}
}  // namespace detail

// Continues a 32-bit FNV-1a hash over a NUL-terminated text (null counts as empty).
constexpr std::uint32_t fnv1a_32(const char* text, std::uint32_t hash) {
    return text == nullptr ? hash : detail::fnv1a_32_bytes(text, hash);
}

// The identifier hash of a label, as make_id computes it; usable at compile time for literal
// labels (constexpr std::uint32_t h = id_hash("Save")).
constexpr std::uint32_t id_hash(const char* label) {
    std::uint32_t h = fnv1a_32(label, kFnv32Basis);
    h = detail::fnv1a_32_bytes(kIdSalt, h);
    return (h ^ kIdFinalByte) * kFnv32Prime;
}

// Identity of a widget. Equality is by hash alone; the label is the caller's string, kept by
// pointer for display in developer tools, never copied or freed.
struct WidgetId {
    std::uint32_t hash = 0;
    const char* label = "none";

    // The id of an indexed child (list rows, tabs): the index is mixed into the hash with one
    // FNV step over the whole 32-bit value; the label is kept.
    constexpr WidgetId derive(int index) const {
        return {(static_cast<std::uint32_t>(index) ^ hash) * kFnv32Prime, label};
    }

    constexpr bool operator==(const WidgetId& o) const { return hash == o.hash; }
};

// The empty id held by hot/active/focus when nothing is.
inline constexpr WidgetId kNoId{0, "none"};
// The empty id of default slots and empty drag records.
inline constexpr WidgetId kNoneSlotId{0, "<none>"};

// The identifier of a label; the label pointer must outlive every use of the id for display.
constexpr WidgetId make_id(const char* label) { return {id_hash(label), label}; }

}  // namespace zentra

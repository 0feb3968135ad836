#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <string>
#include <unordered_map>

#include "dravik/diagnostic.hpp"
#include "dravik/error.hpp"
#include "phase.hpp"
#include "reader_impl.hpp"

namespace Dravik {
namespace {

// Grows geometrically but never past `cap` elements, so that the largest index allowed does not
// briefly need room for twice as many entries.
template <typename T>
void GrowBounded(std::vector<T>& v, std::size_t cap) {
    if (v.size() < v.capacity()) return;
    std::size_t n = std::max<std::size_t>(v.capacity() * 2, 16);
    if (n > cap) n = cap;
    if (n > v.size()) v.reserve(n);
}

// Asks the kernel to handle [begin, begin + length) in few large steps: `advice` is
// MADV_HUGEPAGE for a fresh reservation (fewer page faults while it fills) or
// MADV_POPULATE_READ for mapped file bytes about to be read in full (page tables set up in one
// call instead of a fault per page). Only advice: any failure is ignored.
void Advise(const void* begin, std::size_t length, int advice) noexcept {
    if (begin == nullptr || length == 0) return;
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto first = reinterpret_cast<std::uintptr_t>(begin) & ~(page - 1);
    const auto last = reinterpret_cast<std::uintptr_t>(begin) + length;
    (void)::madvise(reinterpret_cast<void*>(first), last - first, advice);
}

[[noreturn]] void ThrowEntityLimit(const char* data, std::uint64_t size, std::uint64_t offset,
                                   std::string_view type, std::uint64_t handle) {
    const std::string limit = std::to_string(kMaxIndexedEntities);
    ParseDiagnostic diagnostic(data, size, offset);
    diagnostic.SetMessage("Entity count limit exceeded");
    diagnostic.SetExpectedFound("Maximum " + limit + " entities",
                                "More than " + limit + " entities found");
    if (!type.empty() && handle != 0) diagnostic.SetEntityInfo(handle, type);
    diagnostic.AddSuggestion({"File may be a zip bomb or maliciously crafted",
                              "Verify file is legitimate and not malicious"});
    diagnostic.AddSuggestion({"File contains extremely large number of entities",
                              "Split large files into smaller chunks"});
    diagnostic.AddSuggestion({"For legitimate large files, contact support",
                              "Limits can be increased for specific use cases"});
    throw Exception(ErrorCode::EntityLimitExceeded, diagnostic.Format());
}

const std::unordered_map<std::string_view, std::uint16_t>& BuiltinTypes() {
    static const std::unordered_map<std::string_view, std::uint16_t> table = {
        {"LINE", 1},          {"CIRCLE", 2},          {"ARC", 3},           {"POINT", 4},
        {"POLYLINE", 5},      {"LWPOLYLINE", 6},      {"TEXT", 7},          {"MTEXT", 8},
        {"SOLID", 9},         {"TRACE", 10},          {"VERTEX", 11},       {"RAY", 12},
        {"XLINE", 13},        {"ELLIPSE", 100},       {"SPLINE", 101},      {"HATCH", 102},
        {"DIMENSION", 103},   {"LEADER", 104},        {"MLEADER", 105},     {"INSERT", 106},
        {"ATTRIB", 107},      {"ATTDEF", 108},        {"IMAGE", 109},       {"VIEWPORT", 110},
        {"WIPEOUT", 111},     {"TOLERANCE", 112},     {"MLINE", 113},       {"BLOCK", 114},
        {"ENDBLK", 115},      {"ARC_DIMENSION", 116}, {"3DLINE", 1},        {"MINSERT", 106},
        {"MULTILEADER", 105}, {"3DFACE", 200},        {"3DSOLID", 201},     {"MESH", 202},
        {"SURFACE", 203},     {"REGION", 204},        {"BODY", 205},        {"ACAD_TABLE", 300},
        {"PDFUNDERLAY", 301}, {"DWFUNDERLAY", 302},   {"DGNUNDERLAY", 303}, {"MPOLYGON", 304},
        {"HELIX", 305},       {"SHAPE", 306},         {"LIGHT", 307},       {"CAMERA", 308},
    };
    return table;
}

std::uint16_t DynamicTypeId(std::uint32_t pool_id) {
    const std::uint64_t id = 1000ull + pool_id;
    return id >= kNoTypeId ? kNoTypeId : static_cast<std::uint16_t>(id);
}

}  // namespace

std::uint16_t BuiltinTypeId(std::string_view type_name) noexcept {
    const auto& table = BuiltinTypes();
    const auto it = table.find(type_name);
    return it == table.end() ? kNoTypeId : it->second;
}

namespace detail {

void AdviseHugePages(const std::vector<EntityIndexEntry>& reserved) noexcept {
#ifdef MADV_HUGEPAGE
    // Only a large reservation lies in a mapping of its own that advice may change.
    const std::size_t bytes = reserved.capacity() * sizeof(EntityIndexEntry);
    if (bytes >= (std::size_t{4} << 20)) Advise(reserved.data(), bytes, MADV_HUGEPAGE);
#else
    (void)reserved;
#endif
}

}  // namespace detail

void Reader::Impl::PrefaultMapped(std::uint64_t offset, std::uint64_t length) const noexcept {
#ifdef MADV_POPULATE_READ
    if (!file.Mapped() || file.Data() == nullptr || offset >= file.Size()) return;
    length = std::min(length, file.Size() - offset);
    Advise(file.Data() + offset, static_cast<std::size_t>(length), MADV_POPULATE_READ);
#else
    (void)offset;
    (void)length;
#endif
}

std::uint16_t Reader::Impl::TypeIdForName(std::string_view name) {
    if (options.use_builtin_types != 0) {
        const std::uint16_t id = BuiltinTypeId(name);
        if (id != kNoTypeId) return id;
    }
    if (options.dynamic_type_ids == 0) return kNoTypeId;
    return DynamicTypeId(pool.Intern(name));
}

std::uint16_t Reader::Impl::FindTypeId(std::string_view name) const {
    const std::uint16_t id = BuiltinTypeId(name);
    if (id != kNoTypeId) return id;
    const auto it = type_name_map.find(name);
    return it == type_name_map.end() ? kNoTypeId : it->second;
}

void Reader::Impl::IndexEntities() {
    // A retry after a failed build starts from nothing rather than appending duplicates.
    entries.clear();
    entity_type_map.clear();
    type_name_map.clear();
    const SectionRange range = Section(SectionId::Entities);
    if (range.length == 0) return;
    try {
        // The smallest entity takes 3 bytes (binary: code byte, one-letter name, NUL), so this
        // bounds the entry count. Reserving only claims address space: pages are touched as
        // entries are written, and the index never moves to a larger buffer while growing.
        entries.reserve(static_cast<std::size_t>(
            std::min<std::uint64_t>(range.length / 3 + 1, kMaxIndexedEntities)));
        detail::AdviseHugePages(entries);
        PrefaultMapped(range.offset, range.length);
        Tokenizer tokenizer = MakeTokenizer(range.offset, range.length);
        const std::uint64_t base = range.offset;

        // The record being collected. `folded` marks the VERTEX and SEQEND records inside a
        // POLYLINE: their groups describe the vertices, so they leave the POLYLINE's own handle,
        // layer, colour, flags and owner as they were.
        bool open = false;
        bool folded = false;
        std::uint64_t start = 0;
        std::string_view type;
        std::string_view layer = "0";
        std::uint64_t handle = 0;
        std::uint64_t owner = 0;
        std::int16_t colour = -1;
        std::uint16_t flags = 0;

        // Most files repeat a few type and layer names; remembering the last ones keeps the
        // hash lookups off the common path.
        std::string_view last_type;
        std::uint16_t last_type_id = kNoTypeId;
        std::uint32_t last_type_name_id = 0;
        std::vector<std::uint64_t>* last_list = nullptr;
        std::string_view last_layer;
        std::uint32_t last_layer_id = 0;
        bool have_last_layer = false;

        const auto close = [&](std::uint64_t end) {
            if (entries.size() >= kMaxIndexedEntities) {
                ThrowEntityLimit(file.Data(), file.Size(), end, type, handle);
            }
            const std::uint64_t length = end - start;
            if (length > std::numeric_limits<std::uint32_t>::max()) {
                throw Exception(ErrorCode::LimitExceeded,
                                "Entity " + CapText(type, ParseDiagnostic::kMaxFactLength) +
                                    " at offset " + std::to_string(start) + " exceeds 4GB limit (" +
                                    std::to_string(length >> 30) + "GB)");
            }
            if (last_list == nullptr || type != last_type) {
                last_type_id = TypeIdForName(type);
                last_type_name_id = type_names.Intern(type);
                if (type_name_map.find(type) == type_name_map.end()) {
                    type_name_map.emplace(std::string(type), last_type_id);
                }
                last_list = &entity_type_map[last_type_id];
                last_type = type;
            }
            if (!have_last_layer || layer != last_layer) {
                last_layer_id = pool.Intern(layer);
                last_layer = layer;
                have_last_layer = true;
            }
            EntityIndexEntry entry;
            entry.offset = start;
            entry.length = static_cast<std::uint32_t>(length);
            entry.type_id = last_type_id;
            entry.layer_id = last_layer_id > 0xFFFF ? std::uint16_t{0xFFFF}
                                                    : static_cast<std::uint16_t>(last_layer_id);
            entry.handle = handle;
            entry.owner_handle = owner;
            entry.colour = colour;
            entry.flags = flags;
            entry.type_name_id = last_type_name_id;
            GrowBounded(entries, kMaxIndexedEntities);
            entries.push_back(entry);
            GrowBounded(*last_list, kMaxIndexedEntities);
            last_list->push_back(entries.size() - 1);
        };

        Token token;
        std::uint64_t position = base + tokenizer.Offset();
        while (tokenizer.Next(token)) {
            const std::uint64_t after = base + tokenizer.Offset();
            if (token.code != 0) {
                if (open && !folded) {
                    switch (token.code) {
                        case 5:
                            handle = tokenizer.ValueAsHandle();
                            break;
                        case 8:
                            layer = token.value;
                            break;
                        case 62:
                            colour = tokenizer.ValueAsInt16();
                            break;
                        case 70:
                            flags = tokenizer.ValueAsUInt16();
                            break;
                        case 330:
                            owner = tokenizer.ValueAsHandle();
                            break;
                        default:
                            break;
                    }
                }
                position = after;
                continue;
            }
            const std::string_view name = token.value;
            if (open && type == "POLYLINE" && (name == "VERTEX" || name == "SEQEND")) {
                folded = true;
                position = after;
                continue;
            }
            if (open && !type.empty()) close(after);
            start = position;
            type = name;
            layer = "0";
            handle = 0;
            owner = 0;
            colour = -1;
            flags = 0;
            folded = false;
            open = !(name == "ENDSEC" || name == "ENDBLK" || name == "VERTEX" || name == "SEQEND");
            position = after;
        }
    } catch (const Exception&) {
        throw;
    } catch (const std::exception& e) {
        detail::PhaseContext context;
        context.entities_indexed = entries.size();
        throw Exception(ErrorCode::ParseError,
                        detail::PhaseMessage(detail::Phase::EntityIndex, e.what(), context));
    }
}

}  // namespace Dravik

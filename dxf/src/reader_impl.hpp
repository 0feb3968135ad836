#pragma once

// The state of an open reader, shared by the section scan, the entity index and the section
// parsers of this library.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dravik/block.hpp"
#include "dravik/header_classes.hpp"
#include "dravik/layer.hpp"
#include "dravik/mapped_file.hpp"
#include "dravik/object_store.hpp"
#include "dravik/reader.hpp"
#include "dravik/string_pool.hpp"
#include "dravik/tables.hpp"
#include "dravik/tokenizer.hpp"

namespace Dravik {

// The sections the reader records, in the order of Reader::Impl::sections.
enum class SectionId : std::uint8_t { Header, Classes, Tables, Blocks, Entities, Objects };
inline constexpr std::size_t kSectionCount = 6;

// Where a section lies: from right after the group 2 naming it to right after its 0/ENDSEC.
// Both 0 while the section is absent.
struct SectionRange {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

namespace detail {
// FNV-1a over the two bytes of a type id, low byte first.
struct TypeIdHash {
    std::size_t operator()(std::uint16_t id) const noexcept {
        const unsigned char bytes[2] = {static_cast<unsigned char>(id & 0xFF),
                                        static_cast<unsigned char>(id >> 8)};
        return static_cast<std::size_t>(Fnv1a64(bytes, 2));
    }
};
// Lets the type-name map be searched with a view, without building a string.
struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept {
        return static_cast<std::size_t>(Fnv1a64(s.data(), s.size()));
    }
};
}  // namespace detail

namespace detail {
// Asks for huge pages under a large, freshly reserved entry vector, so that filling it takes
// few page faults; only advice.
void AdviseHugePages(const std::vector<EntityIndexEntry>& reserved) noexcept;
}  // namespace detail

struct Reader::Impl {
    MappedFile file;
    StringPool pool;
    StringPool type_names;  // every entity type name as written, for EntityIndexEntry::type_name_id
    std::array<SectionRange, kSectionCount> sections{};
    std::vector<EntityIndexEntry> entries;
    SymbolTables tables;  // layers, block list and name map, the other symbol tables
    HeaderVariables header_variables;
    ObjectStore objects;
    std::vector<ClassRecord> classes;
    std::unordered_map<std::uint16_t, std::vector<std::uint64_t>, detail::TypeIdHash>
        entity_type_map;
    std::unordered_map<std::string, std::uint16_t, detail::NameHash, std::equal_to<>> type_name_map;
    bool header_loaded = false;
    bool cache_enabled = false;
    bool loaded_from_cache = false;
    bool indexed = false;
    IndexOptions options{};
    std::uint32_t binary = 0;
    std::uint64_t data_offset = 0;
    std::uint32_t code_width = 2;

    // Sets up the page tables of mapped bytes about to be read in full in one call, instead of
    // a page fault per page; only advice (nothing for a drawing held in memory).
    void PrefaultMapped(std::uint64_t offset, std::uint64_t length) const noexcept;
    // A tokenizer over [offset, offset + length) of the file, clamped to the mapping.
    Tokenizer MakeTokenizer(std::uint64_t offset, std::uint64_t length) const noexcept;
    const SectionRange& Section(SectionId id) const noexcept {
        return sections[static_cast<std::size_t>(id)];
    }

    void ScanSections();
    void IndexEntities();
    std::uint16_t TypeIdForName(std::string_view name);
    std::uint16_t FindTypeId(std::string_view name) const;
    // The entity type map and type-name map from the entries (after a cache hit).
    void RebuildTypeMaps();

    // The entity index cache (index_cache.cpp). Load is true on a hit, with the pools and the
    // entries replaced by the file's; on a miss the pools and entries may have been cleared.
    // Neither throws. The path is empty for a drawing held in memory or without a cache folder.
    std::filesystem::path IndexCachePath() const;
    bool LoadIndexCache() noexcept;
    bool SaveIndexCache() const noexcept;
    bool ClearIndexCache() const noexcept;

    // Parsers of the other sections; each reads its own range and is a no-op without it.
    void ParseHeader();
    void ParseClasses();
    void ParseTables();
    void ParseObjects();
    void ParseBlocks();
};

}  // namespace Dravik

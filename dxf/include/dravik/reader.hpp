#pragma once

// The entry object of the DXF library: opens a DXF file, finds its sections, indexes its
// entities without decoding them and hands out tokenizers over single entities.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dravik/block.hpp"
#include "dravik/error.hpp"
#include "dravik/layer.hpp"
#include "dravik/object_store.hpp"
#include "dravik/tokenizer.hpp"

namespace Dravik {

// Options of Reader::BuildIndex, four bytes.
struct IndexOptions {
    std::uint8_t use_builtin_types = 1;  // look type names up in the built-in table
    std::uint8_t dynamic_type_ids = 1;   // give unknown type names a dynamic id
    std::uint8_t reserved2 = 1;          // stored, no effect
    std::uint8_t reserved3 = 0;          // stored, no effect
};

// One indexed entity of the ENTITIES section, in file order (40 bytes, also the record of the
// index cache file).
struct EntityIndexEntry {
    std::uint64_t offset = 0;        // absolute file offset before the entity's group 0
    std::uint32_t length = 0;        // up to and including the group 0 that ends the entity
    std::uint16_t type_id = 0;       // built-in id, 1000 + pool id, or 65535
    std::uint16_t layer_id = 0;      // string-pool id of the layer name, 65535 above 65535
    std::uint64_t handle = 0;        // group 5; 0 when absent
    std::uint64_t owner_handle = 0;  // group 330; 0 when absent
    std::int16_t colour = -1;        // group 62; -1 when absent
    std::uint16_t flags = 0;         // group 70; 0 when absent
    std::uint32_t type_name_id = 0;  // id of the type name as written (Reader::EntityTypeName)
};
static_assert(sizeof(EntityIndexEntry) == 40);

// The type id that means "no id".
inline constexpr std::uint16_t kNoTypeId = 0xFFFF;
// Most entities one file may have indexed.
inline constexpr std::uint64_t kMaxIndexedEntities = 10'000'000;

// The built-in id of an entity type name (case-sensitive), or kNoTypeId.
std::uint16_t BuiltinTypeId(std::string_view type_name) noexcept;

// An open DXF file. Movable, not copyable; used by one thread at a time. Views and tokenizers it
// hands out point into its mapping and are valid only while it lives. All reading failures are
// Dravik::Exception.
class Reader {
  public:
    struct Impl;

    // Maps `path` (UTF-8) read-only, checks it can be DXF and decides ASCII or binary. Throws
    // Dravik::Exception (codes 1, 2, 3, 5). Only regular files open. The file must not be
    // truncated by another program while the reader lives: reading pages that no longer exist
    // raises SIGBUS, which no reader can catch.
    static Reader Open(const std::string& path);
    // The same checks and behaviour over a drawing held in memory. The reader owns `bytes`
    // (pass an rvalue to hand a buffer over without a copy), so the caller's buffer may go at
    // once. Throws codes 3 and 5 as Open. A reader opened this way has no path and never uses
    // the entity index cache.
    static Reader OpenMemory(std::string bytes);

    Reader(Reader&&) noexcept;
    Reader& operator=(Reader&&) noexcept;
    ~Reader();

    // True for the reader's whole life after Open (false only for a moved-from reader).
    bool IsOpen() const noexcept;
    // Locates the sections and parses the HEADER section; runs once. True or throws.
    bool LoadHeader();
    // Parses the other sections and indexes the entities; runs once (later calls return true
    // and ignore their options). True or throws.
    bool BuildIndex(const IndexOptions& options = IndexOptions{});

    // The entity index cache, off by default: when on, BuildIndex reuses the index kept for
    // this unchanged file in the per-user cache folder (<cache>/dravik, a folder of this user
    // only) and otherwise writes it there after indexing. A cache file that does not belong to
    // the drawing or does not check out is ignored and rewritten. Readers of drawings held in
    // memory have no cache. Call before BuildIndex.
    void EnableIndexCache(bool enabled = true) noexcept;
    // Deletes this file's cache file; true when one was deleted.
    bool ClearThisIndexCache() noexcept;
    // The path of this file's cache file; empty when it can have none.
    std::string IndexCacheFile() const;
    // Whether the last BuildIndex took the entity index from the cache.
    bool IndexLoadedFromCache() const noexcept;

    // Number of indexed entities; 0 before BuildIndex.
    std::uint64_t EntityCount() const noexcept;
    // Entry numbers of the entities of one type name, in file order.
    std::vector<std::uint64_t> GetEntitiesByType(std::string_view type_name) const;
    // Throws code 10 when `index` is not below EntityCount().
    EntityIndexEntry GetIndexEntry(std::uint64_t index) const;
    // The type name of one entity as the file writes it (3DLINE and LINE share a type id,
    // and so do MINSERT and INSERT, MULTILEADER and MLEADER). Throws code 10 when out of range.
    std::string_view EntityTypeName(std::uint64_t index) const;
    // A tokenizer over the bytes of one entity, standing right after its own group 0; its last
    // group is the group 0 of what follows. Throws code 10 when out of range.
    Tokenizer OpenEntity(std::uint64_t index) const;
    // The LAYER table's records (empty before BuildIndex).
    std::vector<Layer> GetLayers() const;
    // A copy of the block of `name` (BLOCK_RECORD table entry or BLOCKS definition); empty
    // when no block has that name, and before BuildIndex.
    std::optional<Block> GetBlock(std::string_view name) const;
    // The names of all blocks: table entries in table order, then definitions the table lacks.
    std::vector<std::string> GetBlockNames() const;
    // A tokenizer over the body of block `name`, standing on the body's first group 0 (nothing
    // read yet); it ends before the block's ENDBLK. Throws code 1 when no block has the name
    // ("Block not found: ") or the block has no body ("Block has no entities: ").
    Tokenizer OpenBlockEntities(std::string_view name) const;

    // The value text of a HEADER variable (point variables as name_X, name_Y, name_Z), or
    // nothing when the drawing does not set it; nothing before LoadHeader.
    std::optional<std::string> HeaderVariable(std::string_view name) const;
    // $ACADVER ("AC1009" for R12 … "AC1032" for R2018), empty when absent.
    std::string Version() const;
    // $INSUNITS (0 unitless, 1 inches, 4 millimetres, …); 0 when absent or not a number.
    std::int32_t InsertionUnits() const;

    // The records of the OBJECTS section (empty before BuildIndex).
    const ObjectStore& GetObjects() const noexcept;

    // Whether the file is binary DXF, and its group-code width (binary only).
    bool IsBinary() const noexcept;
    std::uint32_t CodeWidth() const noexcept;
    // The mapped bytes of the whole file.
    const char* Data() const noexcept;
    std::uint64_t Size() const noexcept;
    // Where the groups begin: after the binary sentinel, or after a byte-order mark.
    std::uint64_t DataOffset() const noexcept;
    // A layer or type name by its string-pool id (as in EntityIndexEntry::layer_id).
    std::string_view PoolString(std::uint32_t id) const noexcept;

    // The implementation, for the section parsers of this library.
    Impl& GetImpl() noexcept { return *impl_; }
    const Impl& GetImpl() const noexcept { return *impl_; }

  private:
    explicit Reader(std::unique_ptr<Impl> impl) noexcept;
    std::unique_ptr<Impl> impl_;
};

}  // namespace Dravik

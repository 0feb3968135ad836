/*
 * Opens a drawing from a path or from bytes in memory, checks its content, and then answers
 * queries from the state held in Impl. Loading goes in stages: opening fixes the encoding and the
 * start of the data, LoadHeader scans the sections and reads the header, and BuildIndex fills the
 * tables, objects, blocks and entity entries, loading the header first if needed. Queries do not
 * trigger loading, so before the matching stage they see whatever Impl holds. A moved-from reader
 * has no Impl: simple queries then return empty or default values, while loading and indexed
 * access throw.
 */
#include "dravik/reader.hpp"

#include <charconv>
#include <cstring>
#include <string>

#include "dravik/diagnostic.hpp"
#include "phase.hpp"
#include "reader_impl.hpp"

namespace Dravik {
namespace {

// Compared with std::string::size, so the limit counts bytes; a path with multi-byte UTF-8
// characters reaches it with fewer visible characters.
constexpr std::size_t kMaxPathLength = 4096;
constexpr std::uint64_t kMinFileSize = 10;
// 5 * 2^30 = 5,368,709,120 bytes; a file of exactly this size is accepted. The ull suffix matters,
// because the shift would overflow a 32-bit int.
constexpr std::uint64_t kMaxFileSize = 5ull << 30;
// The sentinel is longer than the signature below: 18 characters are compared, and all 22 bytes
// are skipped before the first group.
constexpr std::size_t kBinarySentinelSize = 22;
constexpr std::string_view kBinarySignature = "AutoCAD Binary DXF";
constexpr std::size_t kNulCheckBytes = 1024;

std::string OpenFailedMessage(const std::string& path) {
    std::string out = "Failed to open file: " + path + "\n\n";
    out += detail::BulletList(
        "Possible causes:",
        {"File does not exist", "Insufficient permissions to read file",
         "File is locked by another process", "Invalid file path or special characters"});
    out += "\n";
    out += detail::BulletList(
        "Suggestions:",
        {"Check that the file exists: std::filesystem::exists(path)",
         "Verify file permissions allow reading", "Use absolute path instead of relative path"});
    return out;
}

std::string TooSmallMessage(std::uint64_t size) {
    std::string out = "File too small to be valid DXF\n\nFile size: " + std::to_string(size) +
                      " bytes\nMinimum threshold: " + std::to_string(kMinFileSize) +
                      " bytes (to catch obviously corrupt files)\n\n";
    // The doubled backslashes print a visible \n, which keeps the sample drawing on one line of
    // the message.
    out +=
        "Typical minimum valid DXF: 0\\nSECTION\\n2\\nHEADER\\n0\\nENDSEC\\n0\\nEOF\\n (~30-40 "
        "bytes)\n\n";
    out += detail::BulletList("Possible causes:",
                              {"File is corrupted or truncated", "File is not a DXF file",
                               "Download was interrupted", "File is empty or nearly empty"});
    return out;
}

// Six significant digits, locale-independent (a comma-decimal locale must not change it).
std::string FormatGiB(std::uint64_t bytes) {
    // Six significant digits need far less than 64 characters, so the conversion cannot run out of
    // room and its error code is not consulted. For example, 5,905,580,032 bytes give "5.5".
    // to_chars writes no terminator, hence the string is built from the end pointer.
    char buffer[64];
    const double gib = static_cast<double>(bytes) / static_cast<double>(1ull << 30);
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, gib, std::chars_format::general, 6);
    return std::string(buffer, result.ptr);
}

std::string TooLargeMessage(std::uint64_t size) {
    std::string out = "File too large: " + FormatGiB(size) + " GB (maximum: 5 GB)\n\n";
    out += detail::BulletList(
        "For files larger than 5GB, consider:",
        {"Using streaming mode (if available)", "Processing in chunks",
         "Splitting the file into smaller parts", "Using a 64-bit build with more RAM"});
    return out;
}

std::string NulBytesMessage() {
    std::string out = "Binary or corrupted file detected (null bytes found).\n\n";
    out += detail::BulletList("Possible issues:", {"File is corrupted or truncated",
                                                   "File is not actually a DXF (check extension)",
                                                   "File is DWG format (AutoCAD native, not DXF)"});
    out += "\n";
    out += detail::BulletList("Solutions:",
                              {"Verify the file opens correctly in AutoCAD or another CAD program",
                               "Re-export as ASCII DXF from the original CAD software",
                               "For DWG files, use ODA File Converter to convert to DXF"});
    out.pop_back();  // the last bullet ends the message without a line feed
    return out;
}

// The argument completes the sentence after "Cannot", so pass a bare verb phrase such as "load
// header".
std::string ClosedMessage(std::string_view what) {
    return "Cannot " + std::string(what) +
           ": reader is closed.\n\nCall IsOpen() to check reader state before operations.";
}

// The checks every opened drawing goes through: size limits, binary sentinel and code width,
// and no NUL bytes near the start of an ASCII file.
void CheckContent(Reader::Impl& impl) {
    const std::uint64_t size = impl.file.Size();
    const char* data = impl.file.Data();
    // This must precede any look at the data: it guarantees at least 10 bytes, which the
    // three-byte mark comparison further down relies on, and it turns away an empty file before
    // its pointer is used.
    if (size < kMinFileSize) throw Exception(ErrorCode::InvalidFormat, TooSmallMessage(size));
    if (size > kMaxFileSize) throw Exception(ErrorCode::LimitExceeded, TooLargeMessage(size));
    // The size test keeps the comparison and the subtraction below in range. A file of 10 to 21
    // bytes therefore goes through the ASCII branch even if it begins with the signature.
    if (size >= kBinarySentinelSize &&
        std::memcmp(data, kBinarySignature.data(), kBinarySignature.size()) == 0) {
        impl.binary = 1;
        impl.data_offset = kBinarySentinelSize;
        // Code width is detected from the bytes after the sentinel; a file of exactly 22 bytes
        // passes a length of 0. MakeTokenizer hands the result to each tokenizer, so it has to be
        // settled before any section is read.
        impl.code_width = DetectBinaryCodeWidth(
            data + kBinarySentinelSize, static_cast<std::size_t>(size - kBinarySentinelSize));
    } else {
        // Binary drawings contain zero bytes as ordinary data, so only this branch looks for them.
        // A 300-byte file is checked whole, a larger one in its first 1024 bytes; a zero byte
        // later on is not noticed here.
        const std::size_t check =
            size < kNulCheckBytes ? static_cast<std::size_t>(size) : kNulCheckBytes;
        if (std::memchr(data, 0, check) != nullptr) {
            throw Exception(ErrorCode::InvalidFormat, NulBytesMessage());
        }
        // Some writers begin the text with a UTF-8 byte-order mark: the groups start after it.
        if (std::memcmp(data, "\xEF\xBB\xBF", 3) == 0) impl.data_offset = 3;
    }
}

}  // namespace

// Offsets count from the start of the file, sentinel or byte-order mark included. The tokenizer is
// given pointers into the file's bytes, so the Impl that owns them must outlive it.
Tokenizer Reader::Impl::MakeTokenizer(std::uint64_t offset, std::uint64_t length) const noexcept {
    const char* data = file.Data();
    const std::uint64_t size = file.Size();
    // With no data, or an offset at or past the end, both pointers are equal and the tokenizer
    // covers an empty range.
    if (data == nullptr || offset >= size) return Tokenizer(data, data, binary, code_width);
    // Comparing with size - offset avoids the wrap-around that offset + length could have. With
    // size 100, offset 90 and length 50, the length becomes 10.
    if (length > size - offset) length = size - offset;
    Tokenizer tokenizer(data + offset, data + offset + length, binary, code_width);
    // The origin is the start of the file and not of the slice, so that diagnostics can relate a
    // position to the whole drawing.
    tokenizer.SetDiagnosticOrigin(data);
    return tokenizer;
}

Reader::Reader(std::unique_ptr<Impl> impl) noexcept : impl_(std::move(impl)) {}
// Moving hands over the pointer and leaves the Impl where it is, so tokenizers made earlier stay
// valid as long as the new owner lives. The moved-from reader is left with a null impl_. These
// members are defaulted here because destroying the unique_ptr needs the complete Impl type.
Reader::Reader(Reader&&) noexcept = default;
Reader& Reader::operator=(Reader&&) noexcept = default;
Reader::~Reader() = default;

Reader Reader::Open(const std::string& path) {
    auto impl = std::make_unique<Impl>();
    // The path is checked before the file system is touched, so a bad argument is reported as
    // InvalidArgument and not as a failed open.
    if (path.empty()) throw Exception(ErrorCode::InvalidArgument, "File path cannot be empty");
    if (path.size() > kMaxPathLength) {
        throw Exception(ErrorCode::InvalidArgument,
                        "File path too long: " + std::to_string(path.size()) +
                            " characters (maximum: " + std::to_string(kMaxPathLength) + ")");
    }
    if (!impl->file.Open(path)) throw Exception(ErrorCode::FileOpenFailed, OpenFailedMessage(path));
    // If a check throws, the unique_ptr releases the Impl and no Reader is ever created.
    CheckContent(*impl);
    return Reader(std::move(impl));
}

// Takes ownership of the bytes and applies the same content checks as Open; only the path checks
// have no counterpart.
Reader Reader::OpenMemory(std::string bytes) {
    auto impl = std::make_unique<Impl>();
    impl->file.Adopt(std::move(bytes));
    CheckContent(*impl);
    return Reader(std::move(impl));
}

bool Reader::IsOpen() const noexcept { return impl_ != nullptr && impl_->file.IsOpen(); }

// Either returns true or throws. Repeated calls after a success do no work.
bool Reader::LoadHeader() {
    if (!IsOpen()) throw Exception(ErrorCode::ReaderClosed, ClosedMessage("load header"));
    if (impl_->header_loaded) return true;
    detail::RunPhase(detail::Phase::HeaderLoad, {}, [&] {
        // The phases are nested so that a scan failure gets its own message: the inner one turns
        // it into a Dravik::Exception, which the outer one lets through. The scan comes before the
        // header is parsed.
        detail::RunPhase(detail::Phase::SectionScan, {}, [&] { impl_->ScanSections(); });
        impl_->ParseHeader();
    });
    // Set only after both steps succeed, so a failed load is attempted again on the next call.
    impl_->header_loaded = true;
    return true;
}

bool Reader::BuildIndex(const IndexOptions& options) {
    if (!IsOpen()) throw Exception(ErrorCode::ReaderClosed, ClosedMessage("build index"));
    // Once the index is built, later calls return here and their options are ignored; different
    // options need a new reader.
    if (impl_->indexed) return true;
    if (!impl_->header_loaded) LoadHeader();
    // Stored before the cache is tried and before any parsing, so every step below sees the
    // options of this call.
    impl_->options = options;
    detail::PhaseContext context;
    context.file_size = impl_->file.Size();
    context.path = impl_->file.Path();
    // The cache is tried outside RunPhase, so an exception thrown here would not receive a phase
    // message.
    impl_->loaded_from_cache = impl_->LoadIndexCache();
    if (impl_->loaded_from_cache) {
        // A cache hit replaces only the scan over the entities. Classes, tables, objects and
        // blocks are still read from the drawing, in the same order as below, and RebuildTypeMaps
        // takes the place of IndexEntities as the last step.
        detail::RunPhase(detail::Phase::IndexBuildFromCache, context, [&] {
            impl_->ParseClasses();
            impl_->ParseTables();
            impl_->ParseObjects();
            impl_->ParseBlocks();
            impl_->RebuildTypeMaps();
        });
    } else {
        detail::RunPhase(detail::Phase::IndexBuild, context, [&] {
            impl_->ParseClasses();
            impl_->ParseTables();
            impl_->ParseObjects();
            impl_->ParseBlocks();
            impl_->IndexEntities();
        });
        // Reached only when the whole build succeeded, so a partly built index is not written to
        // the cache.
        impl_->SaveIndexCache();
    }
    impl_->indexed = true;
    return true;
}

void Reader::EnableIndexCache(bool enabled) noexcept {
    // Only matters before a successful BuildIndex, since later calls return before they reach the
    // cache.
    if (impl_) impl_->cache_enabled = enabled;
}

// False covers both a moved-from reader and a clear that Impl reports as unsuccessful.
bool Reader::ClearThisIndexCache() noexcept { return impl_ && impl_->ClearIndexCache(); }

std::string Reader::IndexCacheFile() const {
    return impl_ ? impl_->IndexCachePath().string() : std::string();
}

bool Reader::IndexLoadedFromCache() const noexcept { return impl_ && impl_->loaded_from_cache; }

std::uint64_t Reader::EntityCount() const noexcept { return impl_ ? impl_->entries.size() : 0; }

// Looks up in two steps, name to id and id to the list of entity indices, and returns a copy of
// that list. An unknown name and a known type without entities both give an empty result.
std::vector<std::uint64_t> Reader::GetEntitiesByType(std::string_view type_name) const {
    if (!impl_) return {};
    const std::uint16_t id = impl_->FindTypeId(type_name);
    if (id == kNoTypeId) return {};
    const auto it = impl_->entity_type_map.find(id);
    if (it == impl_->entity_type_map.end()) return {};
    return it->second;
}

EntityIndexEntry Reader::GetIndexEntry(std::uint64_t index) const {
    // The bound is tested on the full 64-bit index, before the narrowing cast below. A null impl_
    // counts as out of range too, which EntityTypeName and OpenEntity rely on when they use impl_
    // afterwards.
    if (!impl_ || index >= impl_->entries.size()) {
        throw Exception(ErrorCode::IndexOutOfRange, "Entity index out of range");
    }
    return impl_->entries[static_cast<std::size_t>(index)];
}

std::string_view Reader::EntityTypeName(std::uint64_t index) const {
    const EntityIndexEntry entry = GetIndexEntry(index);
    return impl_->type_names.Get(entry.type_name_id);
}

std::optional<std::string> Reader::HeaderVariable(std::string_view name) const {
    if (!impl_) return std::nullopt;
    const auto it = impl_->header_variables.find(name);
    if (it == impl_->header_variables.end()) return std::nullopt;
    return it->second;
}

std::string Reader::Version() const { return HeaderVariable("$ACADVER").value_or(std::string()); }

std::int32_t Reader::InsertionUnits() const {
    const std::optional<std::string> text = HeaderVariable("$INSUNITS");
    // A missing variable gives 0, the same result as a stored 0; use HeaderVariable to tell them
    // apart.
    return text ? TextToInt32(*text) : 0;
}

Tokenizer Reader::OpenEntity(std::uint64_t index) const {
    const EntityIndexEntry entry = GetIndexEntry(index);
    Tokenizer tokenizer = impl_->MakeTokenizer(entry.offset, entry.length);
    Token token;
    // Consumes the leading group 0 that names the entity, so the caller starts at the entity's own
    // groups: for 0/LINE, 8/Walls the next group is the 8. If the slice does not begin with a
    // group 0, the tokenizer is rewound so that no group is lost.
    if (!tokenizer.Next(token) || token.code != 0) tokenizer.Rewind();
    return tokenizer;
}

std::vector<Layer> Reader::GetLayers() const {
    return impl_ ? impl_->tables.layers : std::vector<Layer>{};
}

std::optional<Block> Reader::GetBlock(std::string_view name) const {
    if (!impl_) return std::nullopt;
    const Block* block = impl_->tables.blocks.Find(name);
    if (block == nullptr) return std::nullopt;
    // Copies the block, so the result does not depend on the reader's table.
    return *block;
}

std::vector<std::string> Reader::GetBlockNames() const {
    std::vector<std::string> names;
    if (!impl_) return names;
    names.reserve(impl_->tables.blocks.blocks.size());
    for (const Block& block : impl_->tables.blocks.blocks) names.push_back(block.name);
    return names;
}

Tokenizer Reader::OpenBlockEntities(std::string_view name) const {
    // A moved-from reader takes the same path as an unknown name and reports the block as not
    // found.
    const Block* block = impl_ ? impl_->tables.blocks.Find(name) : nullptr;
    if (block == nullptr) {
        throw Exception(ErrorCode::InvalidArgument,
                        "Block not found: " + CapText(name, ParseDiagnostic::kMaxFactLength));
    }
    // An offset of 0 counts as no body, since it would mean a block starting at the first byte of
    // the file. This case and an unknown name share one error code and differ only in the text.
    if (block->entity_count == 0 || block->body_offset == 0) {
        throw Exception(ErrorCode::InvalidArgument,
                        "Block has no entities: " + CapText(name, ParseDiagnostic::kMaxFactLength));
    }
    return impl_->MakeTokenizer(block->body_offset, block->body_length);
}

const ObjectStore& Reader::GetObjects() const noexcept {
    // The function returns a reference, so a reader without an Impl needs an object that outlives
    // the call. Both branches of the conditional are lvalues of the same class, so the store is
    // not copied.
    static const ObjectStore kEmpty;
    return impl_ ? impl_->objects : kEmpty;
}

bool Reader::IsBinary() const noexcept { return impl_ && impl_->binary != 0; }
// Falls back to 2 without an Impl; for an open reader the value is whatever CheckContent left in
// Impl.
std::uint32_t Reader::CodeWidth() const noexcept { return impl_ ? impl_->code_width : 2; }
const char* Reader::Data() const noexcept { return impl_ ? impl_->file.Data() : nullptr; }
std::uint64_t Reader::Size() const noexcept { return impl_ ? impl_->file.Size() : 0; }
std::uint64_t Reader::DataOffset() const noexcept { return impl_ ? impl_->data_offset : 0; }
std::string_view Reader::PoolString(std::uint32_t id) const noexcept {
    return impl_ ? impl_->pool.Get(id) : std::string_view{};
}

}  // namespace Dravik

/*
 * Keeps the entity index of a drawing in a file in the user's cache folder, so that a later open
 * can skip the scan. SaveIndexCache writes a header with a stamp of the drawing, the two string
 * pools and then fixed-size entries to a temporary file, and renames it into place. LoadIndexCache
 * maps that file, compares the stamp with the drawing as it is now and checks the strings and
 * entries before it hands them over. Both sides must agree on field order and sizes. Failures are
 * reported as false and never as an exception.
 */
#include "index_cache.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/user_dirs.hpp"
#include "reader_impl.hpp"

namespace Dravik {
namespace {

constexpr char kMagic[8] = {'D', 'R', 'V', 'K', 'I', 'D', 'X', '1'};
// LoadIndexCache refuses a file with another version, so a change of layout or of the meaning of a
// field needs a new number here.
constexpr std::uint32_t kVersion = 1;
// Magic 8, size 8, time 8, version 4, entry count 4, string count 4, hash 8, range offset 8, range
// length 8 and name count 4 add up to 64. The repeated string count comes right after these.
constexpr std::size_t kHeaderSize = 64;
// Sum of the fields that SaveIndexCache writes for one entry: 8 + 4 + 2 + 2 + 8 + 8 + 2 + 2 + 4. A
// new field must change this number too, or the size check on load will fail.
constexpr std::size_t kEntrySize = 40;
constexpr std::uint64_t kHashedBlock = 64 * 1024;
// Larger cache files are not read: 10 million entries and their strings fit well below.
constexpr std::uint64_t kMaxCacheFileSize = 1ull << 30;

// The Put functions write the low byte first whatever the machine's byte order, as Cursor reads
// it: 0x1234 goes out as 34 12.
void PutU16(std::string& out, std::uint16_t v) {
    for (int i = 0; i < 2; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
void PutU32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
void PutU64(std::string& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A bounds-checked little-endian reader over the cache file's bytes.
class Cursor {
  public:
    explicit Cursor(std::string_view bytes) : bytes_(bytes) {}
    std::size_t Left() const noexcept { return bytes_.size() - at_; }
    bool Skip(std::size_t n) {
        // Comparing with the bytes left, instead of adding n to at_, cannot overflow for a huge n
        // read from the file.
        if (n > Left()) return false;
        at_ += n;
        return true;
    }
    template <class T>
    bool Get(T& value) {
        // On a short read both the value and the position stay unchanged, so the caller has to
        // check the result or know beforehand that the bytes are there.
        if (sizeof(T) > Left()) return false;
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i) {
            v |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes_[at_ + i])) << (8 * i);
        }
        at_ += sizeof(T);
        value = static_cast<T>(v);
        return true;
    }
    // The view points into the cursor's own bytes and is valid only as long as they are; nothing
    // is copied.
    bool Bytes(std::size_t n, std::string_view& out) {
        if (n > Left()) return false;
        out = bytes_.substr(at_, n);
        at_ += n;
        return true;
    }

  private:
    std::string_view bytes_;
    std::size_t at_ = 0;
};

// The drawing's identity as the cache records it.
struct DrawingStamp {
    std::uint64_t size = 0;
    std::int64_t mtime_ms = 0;
    std::uint64_t content_hash = 0;
    std::uint64_t entities_offset = 0;
    std::uint64_t entities_length = 0;
};

// Fills the stamp for the drawing as it is now. Saving and loading both use it, so a change in how
// a field is computed makes existing cache files mismatch.
bool StampOf(const Reader::Impl& impl, DrawingStamp& stamp) {
    struct stat st {};
    if (::stat(impl.file.Path().c_str(), &st) != 0) return false;
    // The path may by now name a different file from the one that was opened. A size mismatch
    // shows that, and then no stamp is given.
    if (static_cast<std::uint64_t>(st.st_size) != impl.file.Size()) return false;
    stamp.size = impl.file.Size();
    stamp.mtime_ms = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 +
                     static_cast<std::int64_t>(st.st_mtim.tv_nsec / 1'000'000);
    const char* data = impl.file.Data();
    // Hashing only the two ends keeps this fast for large drawings. A change in the middle that
    // keeps the size shows in the modification time, not in the hash. In a drawing of up to 64 KiB
    // both blocks cover the whole file.
    const std::uint64_t head = std::min(stamp.size, kHashedBlock);
    const std::uint64_t tail = std::min(stamp.size, kHashedBlock);
    const std::uint64_t h1 = Fnv1a64(data, static_cast<std::size_t>(head));
    const std::uint64_t h2 = Fnv1a64(data + (stamp.size - tail), static_cast<std::size_t>(tail));
    // The second hash is multiplied because the two are equal when both blocks cover the whole
    // file; a plain XOR would then cancel them and leave only the size.
    stamp.content_hash = h1 ^ (h2 * 1099511628211ull) ^ stamp.size;
    const SectionRange& range = impl.Section(SectionId::Entities);
    stamp.entities_offset = range.offset;
    stamp.entities_length = range.length;
    return true;
}

// Creates `dir` (mode 0700) if needed and checks it is a real folder of this user that no one
// else can write to. A symbolic link or a folder of another user is never used.
bool SafeDirectory(const std::filesystem::path& dir) {
    if (dir.empty()) return false;
    std::error_code ec;
    const std::filesystem::path parent = dir.parent_path();
    // An error is ignored here because the mkdir below fails in turn when the parent is missing.
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    // The last folder is made with mkdir so that it has mode 0700 from the start. An existing one
    // is accepted for now and checked below.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    // Uses lstat because stat would follow a symbolic link and report on its target.
    if (::lstat(dir.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
    if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) return false;
    return true;
}

// The cache file mapped read-only: a regular file of this user, not a link, of a sane size.
// Cache files are only ever replaced by a rename, never rewritten in place, so the mapped
// inode keeps its bytes while it is read.
class CacheFileView {
  public:
    explicit CacheFileView(const std::filesystem::path& path) {
        // O_NOFOLLOW refuses a link as the last part of the path, and O_NONBLOCK keeps the open
        // from waiting if a FIFO is found there.
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) return;
        struct stat st {};
        // The checks use the open descriptor, so they apply to the very file that is mapped, even
        // if the name is replaced meanwhile. The lower size limit also rules out an empty mapping,
        // which mmap rejects.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
            static_cast<std::uint64_t>(st.st_size) >= kHeaderSize &&
            static_cast<std::uint64_t>(st.st_size) <= kMaxCacheFileSize) {
            const auto size = static_cast<std::size_t>(st.st_size);
            void* base = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
            if (base != MAP_FAILED) {
                data_ = static_cast<const char*>(base);
                size_ = size;
            }
        }
        ::close(fd);
    }
    ~CacheFileView() {
        if (data_ != nullptr) ::munmap(const_cast<char*>(data_), size_);
    }
    // The object owns the mapping; a copy would unmap the same memory a second time.
    CacheFileView(const CacheFileView&) = delete;
    CacheFileView& operator=(const CacheFileView&) = delete;
    // Empty when the file could not be used.
    std::string_view Bytes() const noexcept { return {data_, size_}; }

  private:
    const char* data_ = nullptr;
    std::size_t size_ = 0;
};

// A write may take only part of the bytes, so it goes on from where the last one stopped. An
// interrupted call is repeated; a result of 0 counts as failure, so the loop cannot spin without
// progress.
bool WriteAll(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Writes a fresh temporary file (0600) beside `target` through `fill(write)` and renames it
// into place; the rename replaces whatever is at `target`, a planted link included, without
// following it. `fill` returns false to give up.
template <class Fill>
bool WriteAtomically(const std::filesystem::path& target, Fill&& fill) {
    // The process id keeps temporary names apart between processes, and the counter does so
    // between threads and repeated saves in one process.
    static std::atomic<unsigned> counter{0};
    std::filesystem::path tmp = target;
    tmp += ".tmp." + std::to_string(::getpid()) + "." + std::to_string(counter.fetch_add(1));
    // O_EXCL makes the open fail if the name already exists, so an existing file is never written
    // into.
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = false;
    // An exception from fill is turned into a failure here, so that the descriptor is still closed
    // and the temporary file removed.
    try {
        ok = fill([fd](std::string_view bytes) { return WriteAll(fd, bytes); });
    } catch (...) {
        ok = false;
    }
    // Some write errors are reported only by close, so it must succeed before the rename puts the
    // file in place.
    if (::close(fd) != 0) ok = false;
    if (ok && ::rename(tmp.c_str(), target.c_str()) != 0) ok = false;
    if (!ok) ::unlink(tmp.c_str());
    return ok;
}

// Tells whether a type id read from the cache belongs to one of the listed types. The ids are
// worked out once, on first use. A built-in type missing from the list can make LoadIndexCache
// refuse a valid file that contains it.
bool IsBuiltinId(std::uint16_t id) {
    static const std::vector<std::uint16_t> ids = [] {
        std::vector<std::uint16_t> v;
        for (const char* name :
             {"LINE",       "CIRCLE",     "ARC",         "POINT",       "POLYLINE",
              "LWPOLYLINE", "TEXT",       "MTEXT",       "SOLID",       "TRACE",
              "VERTEX",     "RAY",        "XLINE",       "ELLIPSE",     "SPLINE",
              "HATCH",      "DIMENSION",  "LEADER",      "MLEADER",     "INSERT",
              "ATTRIB",     "ATTDEF",     "IMAGE",       "VIEWPORT",    "WIPEOUT",
              "TOLERANCE",  "MLINE",      "BLOCK",       "ENDBLK",      "ARC_DIMENSION",
              "3DFACE",     "3DSOLID",    "MESH",        "SURFACE",     "REGION",
              "BODY",       "ACAD_TABLE", "PDFUNDERLAY", "DWFUNDERLAY", "DGNUNDERLAY",
              "MPOLYGON",   "HELIX",      "SHAPE",       "LIGHT",       "CAMERA"}) {
            v.push_back(BuiltinTypeId(name));
        }
        return v;
    }();
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

namespace detail {

// An empty path means there is no cache folder; IndexCachePath passes it on, and saving, loading
// and clearing then return false.
std::filesystem::path IndexCacheDirectory() {
    const auto base = platform::user_cache_dir();
    if (!base) return {};
    return *base / "dravik";
}

// The name is 16 hexadecimal digits and ".idx", 20 characters, so the buffer is large enough. The
// path is hashed as given, so two spellings of one path get two cache files.
std::string IndexCacheFileName(const std::string& dxf_path) {
    char name[32];
    std::snprintf(name, sizeof name, "%016llx.idx",
                  static_cast<unsigned long long>(Fnv1a64(dxf_path.data(), dxf_path.size())));
    return name;
}

}  // namespace detail

// Empty when there is nothing to tie a cache to: a drawing held in memory, or one without a path.
std::filesystem::path Reader::Impl::IndexCachePath() const {
    if (file.InMemory() || file.Path().empty()) return {};
    const std::filesystem::path dir = detail::IndexCacheDirectory();
    if (dir.empty()) return {};
    return dir / detail::IndexCacheFileName(file.Path());
}

bool Reader::Impl::SaveIndexCache() const noexcept {
    if (!cache_enabled) return false;
    try {
        const std::filesystem::path path = IndexCachePath();
        if (path.empty() || !SafeDirectory(path.parent_path())) return false;
        DrawingStamp stamp;
        if (!StampOf(*this, stamp)) return false;
        const std::uint32_t strings = pool.Count();
        const std::uint32_t names = type_names.Count();
        std::string out;
        out.reserve(kHeaderSize + 8);
        out.append(kMagic, sizeof kMagic);
        PutU64(out, stamp.size);
        PutU64(out, static_cast<std::uint64_t>(stamp.mtime_ms));
        PutU32(out, kVersion);
        PutU32(out, static_cast<std::uint32_t>(entries.size()));
        PutU32(out, strings);
        PutU64(out, stamp.content_hash);
        PutU64(out, stamp.entities_offset);
        PutU64(out, stamp.entities_length);
        PutU32(out, names);
        // The string count is written a second time; the loader compares the two as a check on the
        // header.
        PutU32(out, strings);
        // Ids start at 1 and strings are written in id order, so the file stores no ids: the
        // loader gets the same ones by adding the strings in the same order.
        for (std::uint32_t id = 1; id <= strings; ++id) {
            const std::string_view s = pool.Get(id);
            PutU32(out, static_cast<std::uint32_t>(s.size()));
            out.append(s);
        }
        for (std::uint32_t id = 1; id <= names; ++id) {
            const std::string_view s = type_names.Get(id);
            PutU32(out, static_cast<std::uint32_t>(s.size()));
            out.append(s);
        }
        // The entries go out in blocks, so that saving never holds a second copy of a large
        // index in memory.
        return WriteAtomically(path, [&](auto&& write) {
            if (!write(out)) return false;
            constexpr std::size_t kBlock = 4096;
            // For 10,000 entries this writes blocks of 4096, 4096 and 1808; a full block is
            // 163,840 bytes.
            for (std::size_t first = 0; first < entries.size(); first += kBlock) {
                out.clear();
                const std::size_t last = std::min(entries.size(), first + kBlock);
                for (std::size_t i = first; i < last; ++i) {
                    const EntityIndexEntry& e = entries[i];
                    PutU64(out, e.offset);
                    PutU32(out, e.length);
                    PutU16(out, e.type_id);
                    PutU16(out, e.layer_id);
                    PutU64(out, e.handle);
                    PutU64(out, e.owner_handle);
                    // The signed colour is stored as its 16 bits: -1 goes out as 0xFFFF, and the
                    // loader's cast back makes it -1 again.
                    PutU16(out, static_cast<std::uint16_t>(e.colour));
                    PutU16(out, e.flags);
                    PutU32(out, e.type_name_id);
                }
                if (!write(out)) return false;
            }
            return true;
        });
    } catch (...) {
        return false;
    }
}

// Returns true only when entries and both pools have been filled from the cache. Up to the header
// checks a refusal leaves them untouched; after that a failure leaves all three empty. The type
// maps are not filled here.
bool Reader::Impl::LoadIndexCache() noexcept {
    if (!cache_enabled) return false;
    try {
        const std::filesystem::path path = IndexCachePath();
        if (path.empty()) return false;
        // The folder must be ours before anything in it is believed.
        struct stat dir_stat {};
        // Another owner, a link, or write permission for group or others means that someone else
        // could have put files there.
        if (::lstat(path.parent_path().c_str(), &dir_stat) != 0 || !S_ISDIR(dir_stat.st_mode) ||
            dir_stat.st_uid != ::geteuid() || (dir_stat.st_mode & 022) != 0) {
            return false;
        }
        const CacheFileView view(path);
        const std::string_view bytes = view.Bytes();
        if (bytes.empty()) return false;
        DrawingStamp stamp;
        if (!StampOf(*this, stamp)) return false;

        Cursor in(bytes);
        std::string_view magic;
        std::uint64_t size = 0, mtime = 0, hash = 0, range_offset = 0, range_length = 0;
        std::uint32_t version = 0, entry_count = 0, string_count = 0, name_count = 0, again = 0;
        if (!in.Bytes(8, magic) || magic != std::string_view(kMagic, 8)) return false;
        // These results need no check: CacheFileView accepts only files of at least kHeaderSize
        // bytes, which covers everything up to name_count. The repeated count lies beyond that and
        // is checked.
        in.Get(size);
        in.Get(mtime);
        in.Get(version);
        in.Get(entry_count);
        in.Get(string_count);
        in.Get(hash);
        in.Get(range_offset);
        in.Get(range_length);
        in.Get(name_count);
        if (!in.Get(again)) return false;
        if (version != kVersion || again != string_count) return false;
        if (size != stamp.size || static_cast<std::int64_t>(mtime) != stamp.mtime_ms ||
            hash != stamp.content_hash || range_offset != stamp.entities_offset ||
            range_length != stamp.entities_length) {
            return false;
        }
        // Counts are bounded by the bytes left before any room is made for them.
        if (entry_count > kMaxIndexedEntities ||
            static_cast<std::uint64_t>(string_count) + name_count > in.Left() / 4) {
            return false;
        }

        // The strings are read straight into the reader's own pools, so from here on a refusal
        // must go through fail, which empties them again.
        StringPool& new_pool = pool;
        StringPool& new_names = type_names;
        std::vector<EntityIndexEntry> loaded;
        const auto fail = [&] {
            new_pool.Clear();
            new_names.Clear();
            entries.clear();
            return false;
        };
        const auto read_strings = [&](StringPool& target, std::uint32_t count) {
            target.Clear();
            target.Reserve(count);
            for (std::uint32_t id = 1; id <= count; ++id) {
                std::uint32_t length = 0;
                std::string_view text;
                if (!in.Get(length) || !in.Bytes(length, text)) return false;
                // For example, if the first two strings are the same, the second comes back as id
                // 1 instead of 2, and the entries' ids would then name the wrong strings.
                if (target.Intern(text) != id) return false;  // duplicates would shift the ids
            }
            return true;
        };
        if (!read_strings(new_pool, string_count) || !read_strings(new_names, name_count)) {
            return fail();
        }
        // The rest must be exactly the entries, with nothing missing or left over. That is why the
        // Get calls in the loop below are not checked.
        if (in.Left() != static_cast<std::size_t>(entry_count) * kEntrySize) return fail();
        loaded.reserve(entry_count);
        detail::AdviseHugePages(loaded);
        const std::uint64_t range_end = stamp.entities_offset + stamp.entities_length;
        std::uint64_t previous_offset = 0;
        bool first_entry = true;
        for (std::uint32_t n = 0; n < entry_count; ++n) {
            EntityIndexEntry& e = loaded.emplace_back();
            std::uint16_t colour = 0;
            in.Get(e.offset);
            in.Get(e.length);
            in.Get(e.type_id);
            in.Get(e.layer_id);
            in.Get(e.handle);
            in.Get(e.owner_handle);
            in.Get(colour);
            in.Get(e.flags);
            in.Get(e.type_name_id);
            e.colour = static_cast<std::int16_t>(colour);
            // In file order and inside the ENTITIES range (an entry's length takes in the
            // group 0 of what follows, so neighbours share those bytes).
            if (e.length == 0 || e.offset < stamp.entities_offset || e.offset >= range_end ||
                e.length > range_end - e.offset || (!first_entry && e.offset <= previous_offset)) {
                return fail();
            }
            previous_offset = e.offset;
            first_entry = false;
            // Id 0 and 0xFFFF name no string in the pool and are accepted; other layer ids must
            // exist in it.
            const bool layer_ok = e.layer_id <= string_count || e.layer_id == 0xFFFF;
            // Ids from 1000 up stand for a string in the pool, as 1000 plus its id: with 50
            // strings, 1050 is the last one accepted.
            const bool type_ok = e.type_id == kNoTypeId || IsBuiltinId(e.type_id) ||
                                 (e.type_id >= 1000 && e.type_id - 1000u <= string_count);
            if (!layer_ok || !type_ok || e.type_name_id == 0 || e.type_name_id > name_count) {
                return fail();
            }
            // The entity still starts with its own type name there: catches a drawing rewritten
            // with the same size within the same second.
            Tokenizer at = MakeTokenizer(e.offset, e.length);
            Token first;
            if (!at.Next(first) || first.code != 0 ||
                first.value != new_names.Get(e.type_name_id)) {
                return fail();
            }
        }
        // The entries are handed over only after the last one has passed, so a half-checked index
        // never becomes visible.
        entries = std::move(loaded);
        return true;
    } catch (...) {
        // An exception, for instance from a failed allocation, may come when the pools are already
        // partly filled.
        pool.Clear();
        type_names.Clear();
        entries.clear();
        return false;
    }
}

// Derives both maps from entries and type_names. The cache file does not contain them, so they
// have to be rebuilt whenever the entries change.
void Reader::Impl::RebuildTypeMaps() {
    entity_type_map.clear();
    type_name_map.clear();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const EntityIndexEntry& e = entries[i];
        // Positions in entries are stored, in rising order; reordering or removing entries would
        // make them point at the wrong ones.
        entity_type_map[e.type_id].push_back(i);
        const std::string_view name = type_names.Get(e.type_name_id);
        // The first entry with a given name decides its id. The search uses the view, so a string
        // is built only for a new name.
        if (type_name_map.find(name) == type_name_map.end()) {
            type_name_map.emplace(std::string(name), e.type_id);
        }
    }
}

// Removes the cache file only; the index in memory stays. It also returns false when there was no
// file to remove.
bool Reader::Impl::ClearIndexCache() const noexcept {
    try {
        const std::filesystem::path path = IndexCachePath();
        if (path.empty()) return false;
        return ::unlink(path.c_str()) == 0;
    } catch (...) {
        return false;
    }
}

}  // namespace Dravik

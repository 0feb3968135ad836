// Reading a chart file: the file itself, the parse, the load, and the checks of Validate.

#include <fcntl.h>
#include <lz4.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <new>

#include "impl.hpp"

namespace Torvane {
namespace detail {

namespace {

// No valid chart comes near this size (10 million records and 3 x 100,000 names of 255 bytes,
// even stored in incompressible LZ4 blocks, stay below 1 GiB). Larger files are refused before
// anything is allocated for them.
constexpr std::uint64_t kMaxChartFileSize = std::uint64_t{1} << 30;

// LZ4 cannot expand one input byte into more than 255 output bytes; a raw size beyond this
// cannot be the content of its block and is refused before space is reserved for it.
constexpr std::uint64_t kMaxLz4Expansion = 255;

// Records in a full block as the writer makes them. The block that completes the header's
// count may run past it by less than one such block; one that holds more records than are
// still to be read and more than this would unpack a small file into gigabytes.
constexpr std::uint64_t kWriterBlockRecords = 64;

ErrorCode CodeForErrno(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
            return ErrorCode::FileNotFound;
        case EACCES:
        case EPERM:
            return ErrorCode::AccessDenied;
        case ENOMEM:
            return ErrorCode::OutOfMemory;
        default:
            return ErrorCode::IoError;
    }
}

// A bounds-checked reader over the file's bytes.
class Cursor {
  public:
    Cursor(const std::uint8_t* data, std::uint64_t length, std::uint64_t position)
        : data_(data), length_(length), position_(position) {}

    std::uint64_t Position() const { return position_; }
    std::uint64_t Left() const { return length_ - position_; }

    // Next `n` bytes, or null (position unchanged) when fewer remain.
    const std::uint8_t* Take(std::uint64_t n) {
        if (n > Left()) return nullptr;
        const std::uint8_t* p = data_ + position_;
        position_ += n;
        return p;
    }
    bool U8(std::uint8_t& v) { return Read(&v, 1); }
    bool U16(std::uint16_t& v) { return Read(&v, 2); }
    bool U32(std::uint32_t& v) { return Read(&v, 4); }
    bool Skip(std::uint64_t n) { return Take(n) != nullptr; }
    bool Text(std::string& out) {
        std::uint8_t n = 0;
        if (!U8(n)) return false;
        const std::uint8_t* p = Take(n);
        if (p == nullptr) return false;
        out.assign(reinterpret_cast<const char*>(p), n);
        return true;
    }

  private:
    bool Read(void* out, std::uint64_t n) {
        const std::uint8_t* p = Take(n);
        if (p == nullptr) return false;
        std::memcpy(out, p, n);
        return true;
    }

    const std::uint8_t* data_;
    std::uint64_t length_;
    std::uint64_t position_;
};

// Room for at most as many entries as the bytes left can hold, so that a forged count cannot
// allocate more than the file could ever fill.
void ReserveEntries(std::vector<std::string>& names, std::uint32_t count, std::uint64_t left,
                    std::uint64_t min_entry_size) {
    names.clear();
    names.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, left / min_entry_size)));
}

// Vendor and material sections: count, size field, entries of u16 id, u8 length, name bytes.
ErrorCode ReadNameSection(Cursor& cursor, std::vector<std::string>& names, bool check_size) {
    const std::uint64_t start = cursor.Position();
    std::uint32_t count = 0;
    std::uint32_t size = 0;
    if (!cursor.U32(count) || !cursor.U32(size)) return ErrorCode::CorruptData;
    if (check_size && start + size > start + 8 + cursor.Left()) return ErrorCode::CorruptData;
    ReserveEntries(names, count, cursor.Left(), 3);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::string name;
        if (!cursor.Skip(2) || !cursor.Text(name)) return ErrorCode::CorruptData;
        names.push_back(std::move(name));
    }
    return ErrorCode::Success;
}

// Machine section: entries of u16 id, u16 vendor id, name, and a second text that is skipped.
ErrorCode ReadMachineSection(Cursor& cursor, std::vector<std::string>& names) {
    std::uint32_t count = 0;
    if (!cursor.U32(count) || !cursor.Skip(4)) return ErrorCode::CorruptData;
    ReserveEntries(names, count, cursor.Left(), 6);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::string name;
        std::uint8_t second = 0;
        if (!cursor.Skip(4) || !cursor.Text(name) || !cursor.U8(second) || !cursor.Skip(second)) {
            return ErrorCode::CorruptData;
        }
        names.push_back(std::move(name));
    }
    return ErrorCode::Success;
}

void AppendRecords(std::vector<CuttingParameter>& records, const std::uint8_t* bytes,
                   std::uint64_t count) {
    if (count == 0) return;
    const std::size_t old_size = records.size();
    records.resize(old_size + static_cast<std::size_t>(count));
    std::memcpy(static_cast<void*>(records.data() + old_size), bytes,
                static_cast<std::size_t>(count) * sizeof(CuttingParameter));
}

ErrorCode ReadParameterSection(Cursor& cursor, std::vector<CuttingParameter>& records,
                               const FileHeader& header) {
    records.clear();
    const std::uint64_t wanted = header.parameter_count;
    switch (static_cast<CompressionType>(header.compression)) {
        case CompressionType::None: {
            const std::uint8_t* bytes = cursor.Take(wanted * sizeof(CuttingParameter));
            if (bytes == nullptr) return ErrorCode::CorruptData;
            AppendRecords(records, bytes, wanted);
            return ErrorCode::Success;
        }
        case CompressionType::LZ4: {
            std::vector<std::uint8_t> block;
            while (records.size() < wanted) {
                std::uint32_t raw = 0;
                std::uint32_t packed = 0;
                if (cursor.Left() < 8) return ErrorCode::InvalidArgument;
                cursor.U32(raw);
                cursor.U32(packed);
                if (raw == 0 || packed == 0 || packed > cursor.Left() ||
                    raw % sizeof(CuttingParameter) != 0) {
                    return ErrorCode::CorruptData;
                }
                if (raw > std::uint64_t{packed} * kMaxLz4Expansion + 64 || raw > INT32_MAX ||
                    packed > INT32_MAX) {
                    return ErrorCode::CorruptData;
                }
                const std::uint64_t still_wanted = wanted - records.size();
                if (raw / sizeof(CuttingParameter) > std::max(still_wanted, kWriterBlockRecords)) {
                    return ErrorCode::CorruptData;
                }
                const std::uint8_t* source = cursor.Take(packed);
                block.resize(raw);
                const int decoded = LZ4_decompress_safe(
                    reinterpret_cast<const char*>(source), reinterpret_cast<char*>(block.data()),
                    static_cast<int>(packed), static_cast<int>(raw));
                if (decoded < 0) return ErrorCode::DecompressionFailed;
                if (static_cast<std::uint32_t>(decoded) != raw) return ErrorCode::CorruptData;
                AppendRecords(records, block.data(), raw / sizeof(CuttingParameter));
            }
            return ErrorCode::Success;
        }
        default:
            return ErrorCode::Success;
    }
}

std::uint32_t ReadU32(const FileHeader& header, std::size_t offset) {
    std::uint32_t v = 0;
    std::memcpy(&v, reinterpret_cast<const std::uint8_t*>(&header) + offset, 4);
    return v;
}

}  // namespace

ErrorCode OpenMappedFile(MappedFile& file, const std::string& path) {
    file.bytes.clear();
    file.bytes.shrink_to_fit();
    file.size = 0;
    file.open = false;
    // A zero byte would end the name early and open some other file.
    if (path.empty() || path.find('\0') != std::string::npos) return ErrorCode::InvalidArgument;
    int fd;
    do {
        // O_NONBLOCK: a FIFO must not wait for a writer; it is refused below anyway.
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return CodeForErrno(errno);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) return ErrorCode::IoError;
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (size < sizeof(FileHeader)) return ErrorCode::InvalidHeader;
    if (size > kMaxChartFileSize) return ErrorCode::OutOfMemory;
    try {
        file.bytes.resize(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
        return ErrorCode::OutOfMemory;
    }
    // The bytes are copied out rather than mapped: a mapping of a file that another process
    // truncates faults on the lost pages. A file that shrinks meanwhile is parsed as read.
    std::uint64_t got = 0;
    while (got < size) {
        const ssize_t n = ::pread(fd, file.bytes.data() + got, static_cast<std::size_t>(size - got),
                                  static_cast<off_t>(got));
        if (n < 0) {
            if (errno == EINTR) continue;
            return ErrorCode::IoError;
        }
        if (n == 0) break;
        got += static_cast<std::uint64_t>(n);
    }
    if (got < sizeof(FileHeader)) return ErrorCode::InvalidHeader;
    file.bytes.resize(static_cast<std::size_t>(got));
    file.size = got;
    file.open = true;
    return ErrorCode::Success;
}

ErrorCode ParseChartFile(const std::uint8_t* data, std::uint64_t length, Database::Impl& impl) {
    if (data == nullptr || length < sizeof(FileHeader)) return ErrorCode::InvalidHeader;
    FileHeader header;
    std::memcpy(&header, data, sizeof header);
    if (const ErrorCode code = CheckHeader(header, length); code != ErrorCode::Success) {
        return code;
    }

    // Parsed into fresh lists first, so a broken file leaves the previous names and records.
    std::vector<std::string> vendors, machines, materials;
    std::vector<CuttingParameter> records;
    Cursor cursor(data, length, sizeof(FileHeader));
    ErrorCode code = ReadNameSection(cursor, vendors, true);
    if (code == ErrorCode::Success) code = ReadMachineSection(cursor, machines);
    if (code == ErrorCode::Success) code = ReadNameSection(cursor, materials, false);
    if (code == ErrorCode::Success) code = ReadParameterSection(cursor, records, header);
    if (code != ErrorCode::Success) return code;

    // The optional check of the sections and records (see kBodyCheckKindOffset).
    if (ReadU32(header, kBodyCheckKindOffset) == kBodyCheckCrc32) {
        const std::uint64_t body = cursor.Position() - sizeof(FileHeader);
        const std::uint32_t crc = Testing::CalculateCRC32(data + sizeof(FileHeader), body);
        if (crc != ReadU32(header, kBodyCheckCrcOffset)) return ErrorCode::CorruptData;
    }

    impl.header = header;
    impl.vendors = std::move(vendors);
    impl.machines = std::move(machines);
    impl.materials = std::move(materials);
    impl.records = std::move(records);
    FillNameMap(impl.vendors, impl.vendor_ids);
    FillNameMap(impl.machines, impl.machine_ids);
    FillNameMap(impl.materials, impl.material_ids);
    return ErrorCode::Success;
}

void BuildMaterialIndex(Database::Impl& impl) {
    impl.material_index.clear();
    for (std::size_t i = 0; i < impl.records.size(); ++i) {
        const CuttingParameter& r = impl.records[i];
        auto [it, fresh] = impl.material_index.try_emplace(r.material_id);
        if (fresh) {
            it->second.push_back(MaterialRange{r.thickness_mm, r.thickness_mm, i, 1});
            continue;
        }
        MaterialRange& range = it->second.front();
        range.min_thickness = std::min(range.min_thickness, r.thickness_mm);
        range.max_thickness = std::max(range.max_thickness, r.thickness_mm);
        ++range.count;
    }
}

void BuildMachineIndex(Database::Impl& impl) {
    impl.machine_index.clear();
    for (std::size_t i = 0; i < impl.records.size(); ++i) {
        auto [it, fresh] =
            impl.machine_index.try_emplace(impl.records[i].machine_model_id, MachineRun{i, 0});
        ++it->second.count;
    }
}

void IndexAppendedRecord(Database::Impl& impl) {
    const std::size_t i = impl.records.size() - 1;
    const CuttingParameter& r = impl.records[i];
    auto [range_it, fresh_material] = impl.material_index.try_emplace(r.material_id);
    if (fresh_material) {
        range_it->second.push_back(MaterialRange{r.thickness_mm, r.thickness_mm, i, 1});
    } else {
        MaterialRange& range = range_it->second.front();
        range.min_thickness = std::min(range.min_thickness, r.thickness_mm);
        range.max_thickness = std::max(range.max_thickness, r.thickness_mm);
        ++range.count;
    }
    auto [run_it, fresh_machine] =
        impl.machine_index.try_emplace(r.machine_model_id, MachineRun{i, 0});
    ++run_it->second.count;
}

}  // namespace detail

ErrorCode Database::LoadFromBinary(const std::string& path) {
    const std::int64_t start = detail::NowNs();
    Impl& d = *impl_;
    d.Close();
    d.mapped_file = std::make_unique<detail::MappedFile>();
    ErrorCode code = ErrorCode::Success;
    try {
        code = detail::OpenMappedFile(*d.mapped_file, path);
    } catch (const std::bad_alloc&) {
        code = ErrorCode::OutOfMemory;
    }
    if (code != ErrorCode::Success) {
        d.mapped_file.reset();
        return d.Fail(code, "Failed to open file: " + path);
    }
    try {
        code = detail::ParseChartFile(d.mapped_file->bytes.data(), d.mapped_file->size, d);
    } catch (const std::bad_alloc&) {
        code = ErrorCode::OutOfMemory;
    }
    if (code != ErrorCode::Success) {
        d.mapped_file.reset();
        return d.Fail(code, "Failed to read binary format");
    }
    // Everything needed is copied out; only the file's size is kept.
    d.mapped_file->bytes.clear();
    d.mapped_file->bytes.shrink_to_fit();
    detail::BuildMaterialIndex(d);
    detail::BuildMachineIndex(d);
    d.loaded = true;
    const double elapsed_ms = static_cast<double>(detail::NowNs() - start) / 1e6;
    if (elapsed_ms > 5.0) {
        d.last_error =
            detail::Format("Warning: Load time exceeded 5ms target (%.6f ms)", elapsed_ms);
    }
    return ErrorCode::Success;
}

ErrorCode Database::Validate() const {
    const Impl& d = *impl_;
    if (!d.loaded) return d.Fail(ErrorCode::NotLoaded, "Database not loaded");
    if (d.mapped_file && d.mapped_file->open &&
        detail::ComputeHeaderCrc(d.header) != d.header.header_crc) {
        return d.Fail(ErrorCode::ChecksumMismatch, "Header checksum mismatch");
    }
    if (d.records.size() != d.header.parameter_count) {
        return d.Fail(ErrorCode::CorruptData,
                      detail::Format("Parameter count mismatch: header says %u, actual is %zu",
                                     d.header.parameter_count, d.records.size()));
    }
    for (std::size_t i = 0; i < d.records.size(); ++i) {
        const CuttingParameter& r = d.records[i];
        const auto bad_id = [&](const char* what, unsigned id) {
            return d.Fail(ErrorCode::CorruptData,
                          detail::Format("Invalid %s %u in parameter %zu", what, id, i));
        };
        if (r.vendor_id == 0 || r.vendor_id > d.vendors.size()) {
            return bad_id("vendor_id", r.vendor_id);
        }
        if (r.machine_model_id == 0 || r.machine_model_id > d.machines.size()) {
            return bad_id("machine_model_id", r.machine_model_id);
        }
        if (r.material_id == 0 || r.material_id > d.materials.size()) {
            return bad_id("material_id", r.material_id);
        }
        const float checked[] = {r.thickness_mm, r.cut_speed_mm_min, r.cut_height_mm,
                                 r.pierce_height_mm, r.arc_voltage_v};
        for (const float v : checked) {
            if (!std::isfinite(v)) {
                return d.Fail(
                    ErrorCode::CorruptData,
                    detail::Format("Invalid float value (NaN or Inf) in parameter %zu", i));
            }
        }
        if (!(r.thickness_mm > 0) || r.thickness_mm > 500) {
            return d.Fail(ErrorCode::CorruptData,
                          detail::Format("Thickness out of range in parameter %zu", i));
        }
        if (!(r.cut_speed_mm_min > 0) || r.cut_speed_mm_min > 100000) {
            return d.Fail(ErrorCode::CorruptData,
                          detail::Format("Cut speed out of range in parameter %zu", i));
        }
    }
    for (const auto& [id, ranges] : d.material_index) {
        for (const detail::MaterialRange& range : ranges) {
            if (range.first + range.count > d.records.size()) {
                return d.Fail(ErrorCode::CorruptData,
                              "Thickness index points beyond parameter array");
            }
        }
    }
    for (const auto& [id, run] : d.machine_index) {
        if (run.first + run.count > d.records.size()) {
            return d.Fail(ErrorCode::CorruptData, "Machine index points beyond parameter array");
        }
    }
    return ErrorCode::Success;
}

}  // namespace Torvane

// Writing a chart file and editing the chart in memory.

#include <fcntl.h>
#include <lz4.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <new>

#include "impl.hpp"
#include "platform/replace_file.hpp"

namespace Torvane {
namespace detail {

namespace {

// Turns the chart held in memory into a binary file, and edits that chart. SaveToBinary passes the
// Impl to WriteChartFile, which lays out header room, name sections and records in one byte
// vector, fills in the checksums, then renames a temporary file over the target or writes straight
// into a pipe or device. The editing methods share the loaded flag, the record and name lists, the
// name-to-id maps and the two record indexes; they check their input before changing anything. Ids
// are 1-based positions in the name lists, so a name must be added before a record can use it.
void PutBytes(std::vector<std::uint8_t>& out, const void* bytes, std::size_t n) {
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    out.insert(out.end(), p, p + n);
}
void PutU8(std::vector<std::uint8_t>& out, std::uint8_t v) { out.push_back(v); }
// Copies the value in the host's byte order, as PutU32 does.
void PutU16(std::vector<std::uint8_t>& out, std::uint16_t v) { PutBytes(out, &v, 2); }
void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) { PutBytes(out, &v, 4); }
void PutText(std::vector<std::uint8_t>& out, const std::string& text) {
    // Longer names are cut here, and the section sizes below count names with the same limit; the
    // two must change together. The one-byte length also needs kMaxNameLength to stay within 255.
    const std::size_t n = std::min(text.size(), kMaxNameLength);
    PutU8(out, static_cast<std::uint8_t>(n));
    PutBytes(out, text.data(), n);
}

// Vendor and material sections: count, size field, then id, length and bytes per name.
void PutNameSection(std::vector<std::uint8_t>& out, const std::vector<std::string>& names) {
    // Each name costs 3 bytes (id and length) plus its text, on top of a fixed 4. For "ab" and
    // "cde" the field holds 4 + 5 + 6 = 15 while 19 bytes are written, so only one of the two
    // leading 32-bit words is counted.
    std::uint64_t size = 4;
    for (const std::string& name : names) size += 3 + std::min(name.size(), kMaxNameLength);
    PutU32(out, static_cast<std::uint32_t>(names.size()));
    PutU32(out, static_cast<std::uint32_t>(size));
    for (std::size_t i = 0; i < names.size(); ++i) {
        PutU16(out, static_cast<std::uint16_t>(i + 1));
        PutText(out, names[i]);
    }
}

// Machine section: as above with vendor id 1 and an empty second text per entry; the chart
// keeps no link from a model to its vendor.
void PutMachineSection(std::vector<std::uint8_t>& out, const std::vector<std::string>& names) {
    std::uint64_t size = 4;
    // The 6 bytes are model id, vendor id, text length and the zero length of the second text. One
    // model "ab" gives 4 + 6 + 2 = 12.
    for (const std::string& name : names) size += 6 + std::min(name.size(), kMaxNameLength);
    PutU32(out, static_cast<std::uint32_t>(names.size()));
    PutU32(out, static_cast<std::uint32_t>(size));
    for (std::size_t i = 0; i < names.size(); ++i) {
        PutU16(out, static_cast<std::uint16_t>(i + 1));
        PutU16(out, 1);
        PutText(out, names[i]);
        PutU8(out, 0);
    }
}

// Loops because write may take fewer bytes than asked: if 4096 of 10000 are accepted, the next
// call starts 4096 further on with 5904 left. A signal before any byte is written only repeats the
// call; any other error stops with part of the data already out.
bool WriteAll(int fd, const std::uint8_t* bytes, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, bytes, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

// Writes the whole file into a pipe or device that is already there. O_NONBLOCK makes a pipe
// nobody reads from fail at once (ENXIO) rather than wait; writes then block as usual.
ErrorCode WriteInPlace(const std::string& target, const std::vector<std::uint8_t>& file) {
    int fd;
    do {
        // Without O_CREAT the target must still exist; nothing is created here if it has gone
        // since the caller's check.
        fd = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return errno == EACCES || errno == EPERM ? ErrorCode::AccessDenied : ErrorCode::IoError;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    // Left non-blocking, a full pipe would make write fail with EAGAIN, which WriteAll reports as
    // an error.
    bool ok = flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
    ok = ok && WriteAll(fd, file.data(), file.size());
    // close comes first in the expression so the descriptor is released even after a failed write;
    // its own failure also counts.
    ok = (::close(fd) == 0) && ok;
    return ok ? ErrorCode::Success : ErrorCode::IoError;
}

// Makes the rename itself durable. Best effort: the new file is complete either way.
void SyncFolderOf(const std::string& path) {
    // "charts/a" gives "charts" and a bare "a" gives ".". For "/a" the slash is at 0, so one
    // character is kept to give "/" rather than an empty name.
    const std::size_t slash = path.find_last_of('/');
    const std::string folder =
        slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

// Packs the records in independent blocks of up to 64, so 150 records become blocks of 64, 64 and
// 22. Each block is its raw size, its packed size, then the packed bytes. Earlier contents of
// output are dropped; no records gives an empty output and Success, and a failure part-way leaves
// the blocks finished so far.
ErrorCode CompressParameterBlocks(const std::vector<CuttingParameter>& records,
                                  std::vector<std::uint8_t>& output) {
    output.clear();
    if (records.empty()) return ErrorCode::Success;
    constexpr std::size_t kBlockRecords = 64;
    // Only a guess at the packed size to save reallocations; the vector still grows if the data
    // packs worse.
    output.reserve(records.size() * sizeof(CuttingParameter) / 2);
    std::vector<char> scratch;
    for (std::size_t first = 0; first < records.size(); first += kBlockRecords) {
        const std::size_t n = std::min(kBlockRecords, records.size() - first);
        const int raw = static_cast<int>(n * sizeof(CuttingParameter));
        // LZ4's own worst-case formula: 6400 raw bytes need 6400 + 25 + 16 = 6441. The check
        // against LZ4_compressBound below guards against the two ever differing.
        const std::size_t bound = static_cast<std::size_t>(raw + raw / 255 + 16);
        scratch.resize(bound);
        if (scratch.size() < static_cast<std::size_t>(LZ4_compressBound(raw))) {
            return ErrorCode::BufferTooSmall;
        }
        const int packed =
            LZ4_compress_default(reinterpret_cast<const char*>(records.data() + first),
                                 scratch.data(), raw, static_cast<int>(scratch.size()));
        // LZ4_compress_default returns 0 when it fails, so a usable block has at least one byte.
        if (packed < 1) return ErrorCode::CompressionFailed;
        PutU32(output, static_cast<std::uint32_t>(raw));
        PutU32(output, static_cast<std::uint32_t>(packed));
        PutBytes(output, scratch.data(), static_cast<std::size_t>(packed));
    }
    return ErrorCode::Success;
}

// Returns only a code and leaves the chart unchanged. Everything that can fail while building the
// bytes happens before the target is touched.
ErrorCode WriteChartFile(const std::string& path, const Database::Impl& impl,
                         CompressionType compression) {
    // A zero byte inside the path would end the name early in the C calls below and lead to
    // another file.
    if (path.empty() || path.find('\0') != std::string::npos) return ErrorCode::InvalidArgument;

    // The header is built afresh, not copied from impl.header, and its counts come from the lists
    // actually written.
    FileHeader header{};
    std::memcpy(header.magic, "TRVC", 4);
    header.format_version = 1;
    header.format_revision = 0;
    header.created_time = static_cast<std::int64_t>(std::time(nullptr));
    header.parameter_count = static_cast<std::uint32_t>(impl.records.size());
    header.vendor_count = static_cast<std::uint32_t>(impl.vendors.size());
    header.machine_count = static_cast<std::uint32_t>(impl.machines.size());
    header.material_count = static_cast<std::uint32_t>(impl.materials.size());
    header.compression = static_cast<std::uint8_t>(compression);
    // Copies the 13 characters without a terminator.
    std::memcpy(header.generator, "tvx-tool v1.0", 13);

    // The whole file is built in memory and written in one pass.
    std::vector<std::uint8_t> file(sizeof(FileHeader));
    // The vector already holds room for the header, so its size at each of these points is the
    // section's offset from the start of the file.
    header.vendor_offset = file.size();
    PutNameSection(file, impl.vendors);
    header.machine_offset = file.size();
    PutMachineSection(file, impl.machines);
    header.material_offset = file.size();
    PutNameSection(file, impl.materials);
    header.parameter_offset = file.size();
    // With no records, nothing follows the material section and parameter_offset equals the file
    // size.
    if (!impl.records.empty()) {
        if (compression == CompressionType::None) {
            // Records go out as their in-memory bytes, so a change to the layout of
            // CuttingParameter changes the file format too.
            PutBytes(file, impl.records.data(), impl.records.size() * sizeof(CuttingParameter));
        } else if (compression == CompressionType::LZ4) {
            std::vector<std::uint8_t> blocks;
            if (const ErrorCode code = CompressParameterBlocks(impl.records, blocks);
                code != ErrorCode::Success) {
                return code;
            }
            PutBytes(file, blocks.data(), blocks.size());
        }
    }

    auto* raw_header = reinterpret_cast<std::uint8_t*>(&header);
    // Covers everything after the header, with the parameter data in its stored form, compressed
    // or not.
    const std::uint32_t body_crc =
        Testing::CalculateCRC32(file.data() + sizeof(FileHeader), file.size() - sizeof(FileHeader));
    std::memcpy(raw_header + kBodyCheckKindOffset, &kBodyCheckCrc32, 4);
    std::memcpy(raw_header + kBodyCheckCrcOffset, &body_crc, 4);
    // Computed last, once the counts, offsets and body check fields have their final values. The
    // finished header then goes into the room kept at the front.
    header.header_crc = ComputeHeaderCrc(header);
    std::memcpy(file.data(), &header, sizeof header);

    // The file a link leads to is replaced, so the link stays a link; the temporary beside it
    // is created exclusively under a name no other writer picks.
    const std::string target = platform::link_destination(path).string();
    // A pipe or device there is written into: a rename would put a plain file in its place.
    struct stat st {};
    const bool exists = ::stat(target.c_str(), &st) == 0;
    // A folder is let through to the steps below, where the rename cannot put a file over it and
    // the save ends in an error.
    if (exists && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return WriteInPlace(target, file);
    // The rename would replace even a chart the user may not write: refuse it, as opening
    // that file for writing would.
    if (::access(target.c_str(), F_OK) == 0 && ::access(target.c_str(), W_OK) != 0)
        return ErrorCode::AccessDenied;
    // temp_path is passed on to be filled in: the rename and the unlink below both need the name
    // of the file really created.
    std::string temp_path = platform::temporary_template(target, ".tmp.XXXXXX");
    const int fd = platform::create_temporary(temp_path);
    if (fd < 0) return ErrorCode::IoError;
    // The new file takes the permissions of the chart it replaces (a private chart stays
    // private), not those of a newly made file.
    bool ok = !exists || !S_ISREG(st.st_mode) || ::fchmod(fd, st.st_mode & 07777) == 0;
    ok = ok && WriteAll(fd, file.data(), file.size());
    // The data must reach the disk before the rename; otherwise a crash could leave the new name
    // pointing at incomplete contents.
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    // Replaces the target in one step, so another reader opens either the old chart or the whole
    // new one.
    ok = ok && ::rename(temp_path.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(temp_path.c_str());
        return ErrorCode::IoError;
    }
    SyncFolderOf(target);
    return ErrorCode::Success;
}

// Tests the numbers alone, not ids or current. Thickness and cut speed must be above zero, the
// heights, pierce time and kerf may be zero, and arc voltage need only be finite.
bool IsUsable(const CuttingParameter& p) {
    const float values[] = {p.thickness_mm,     p.cut_speed_mm_min,   p.cut_height_mm,
                            p.pierce_height_mm, p.transfer_height_mm, p.arc_voltage_v,
                            p.pierce_time_s,    p.kerf_width_mm};
    for (const float v : values) {
        if (!std::isfinite(v)) return false;
    }
    return p.thickness_mm > 0 && p.cut_speed_mm_min > 0 && p.cut_height_mm >= 0 &&
           p.pierce_height_mm >= 0 && p.transfer_height_mm >= 0 && p.pierce_time_s >= 0 &&
           p.kerf_width_mm >= 0;
}

}  // namespace detail

// Runs on a loaded chart only. WriteChartFile gives back just a code, so the message with the path
// is added here.
ErrorCode Database::SaveToBinary(const std::string& path, CompressionType compression) {
    Impl& d = *impl_;
    if (!d.loaded) return d.Fail(ErrorCode::NotLoaded, "Database not loaded");
    ErrorCode code;
    try {
        code = detail::WriteChartFile(path, d, compression);
    } catch (const std::bad_alloc&) {
        // The file image is built in memory, so a large chart can run out of it; the exception
        // becomes an error code like the others.
        code = ErrorCode::OutOfMemory;
    }
    if (code != ErrorCode::Success) {
        return d.Fail(code, "Failed to write binary format to: " + path);
    }
    return ErrorCode::Success;
}

// Checks a record against this chart before it is stored. The first failed test decides the
// message.
ErrorCode Database::Impl::CheckParameter(const CuttingParameter& p) const {
    const float values[] = {p.thickness_mm,     p.cut_speed_mm_min,   p.cut_height_mm,
                            p.pierce_height_mm, p.transfer_height_mm, p.arc_voltage_v,
                            p.pierce_time_s,    p.kerf_width_mm};
    for (const float v : values) {
        if (!std::isfinite(v)) {
            return Fail(ErrorCode::InvalidArgument,
                        "Parameter contains invalid float value (NaN or Inf)");
        }
    }
    if (!(p.thickness_mm > 0)) {
        return Fail(ErrorCode::InvalidArgument, "Material thickness must be positive");
    }
    if (!(p.cut_speed_mm_min > 0))
        return Fail(ErrorCode::InvalidArgument, "Cut speed must be positive");
    if (p.current_amps == 0) {
        return Fail(ErrorCode::InvalidArgument, "Process current must be non-zero");
    }
    // Ids count from 1, so with three vendors 1 to 3 pass and 0 or 4 fails. The model and material
    // ids follow the same rule with their own lists.
    if (p.vendor_id == 0 || p.vendor_id > vendors.size()) {
        return Fail(ErrorCode::InvalidArgument, "Invalid vendor ID");
    }
    if (p.machine_model_id == 0 || p.machine_model_id > machines.size()) {
        return Fail(ErrorCode::InvalidArgument, "Invalid machine model ID");
    }
    if (p.material_id == 0 || p.material_id > materials.size()) {
        return Fail(ErrorCode::InvalidArgument, "Invalid material ID");
    }
    return ErrorCode::Success;
}

ErrorCode Database::AddParameter(const CuttingParameter& param) {
    Impl& d = *impl_;
    if (!d.loaded) return d.Fail(ErrorCode::NotLoaded, "Database not loaded");
    if (const ErrorCode code = d.CheckParameter(param); code != ErrorCode::Success) return code;
    d.records.push_back(param);
    // Keeping count and indexes current on every append costs O(1) and lets the lookups and
    // Validate see a chart that is being built record by record.
    d.header.parameter_count = static_cast<std::uint32_t>(d.records.size());
    // Receives no record or position, so the new record must already be the last in the list.
    detail::IndexAppendedRecord(d);
    return ErrorCode::Success;
}

// The index is the record's 0-based position. It is tested before the new values, and a refused
// update leaves the old record as it was.
ErrorCode Database::UpdateParameter(std::uint32_t index, const CuttingParameter& param) {
    Impl& d = *impl_;
    if (!d.loaded) return d.Fail(ErrorCode::NotLoaded, "Database not loaded");
    if (index >= d.records.size()) {
        return d.Fail(ErrorCode::InvalidArgument,
                      detail::Format("Parameter ID out of range: %u", index));
    }
    if (const ErrorCode code = d.CheckParameter(param); code != ErrorCode::Success) return code;
    d.records[index] = param;
    // The new values may name another material or machine, so both indexes are rebuilt from the
    // whole list after the record is stored. The cost grows with the number of records.
    detail::BuildMaterialIndex(d);
    detail::BuildMachineIndex(d);
    return ErrorCode::Success;
}

ErrorCode Database::DeleteParameter(std::uint32_t index) {
    Impl& d = *impl_;
    if (!d.loaded) return d.Fail(ErrorCode::NotLoaded, "Database not loaded");
    if (index >= d.records.size()) {
        return d.Fail(ErrorCode::InvalidArgument,
                      detail::Format("Parameter ID out of range: %u", index));
    }
    // Later records move down one place: after deleting 2 of five, the old 3 and 4 become 2 and 3.
    // Positions a caller kept beyond the deleted one no longer fit, and the indexes must be
    // rebuilt.
    d.records.erase(d.records.begin() + index);
    d.header.parameter_count = static_cast<std::uint32_t>(d.records.size());
    detail::BuildMaterialIndex(d);
    detail::BuildMachineIndex(d);
    return ErrorCode::Success;
}

ErrorCode Database::AddMachine(const std::string& vendor, const std::string& model,
                               const std::string& /*description*/) {
    Impl& d = *impl_;
    if (!d.loaded) return d.Fail(ErrorCode::NotLoaded, "Database not loaded");
    if (vendor.empty() || model.empty()) {
        return d.Fail(ErrorCode::InvalidArgument, "Vendor and model names cannot be empty");
    }
    if (vendor.size() > detail::kMaxNameLength || model.size() > detail::kMaxNameLength) {
        return d.Fail(ErrorCode::InvalidArgument, "Name exceeds maximum length");
    }
    // Model names are unique over the whole chart, so the same model under a second vendor is
    // refused too, and that vendor is not added.
    if (d.machine_ids.contains(model)) {
        return d.Fail(ErrorCode::AlreadyExists, "Machine model already exists: " + model);
    }
    const bool new_vendor = !d.vendor_ids.contains(vendor);
    // A record names a model or vendor by a 16-bit id; a name beyond that could never be used.
    if (d.machines.size() >= detail::kMaxNamedEntries ||
        (new_vendor && d.vendors.size() >= detail::kMaxNamedEntries)) {
        return d.Fail(ErrorCode::InvalidArgument, "Too many names: at most 65535 per list");
    }
    if (new_vendor) {
        d.vendors.push_back(vendor);
        // The size after the append is the new 1-based id: the first vendor gets 1. The list and
        // its map must grow together, or names and ids drift apart.
        d.vendor_ids[vendor] = static_cast<std::uint16_t>(d.vendors.size());
    }
    d.machines.push_back(model);
    d.machine_ids[model] = static_cast<std::uint16_t>(d.machines.size());
    return ErrorCode::Success;
}

// Same pattern as AddMachine with a single list: the tests come first, then the name is appended
// and its new position becomes its id.
ErrorCode Database::AddMaterial(const std::string& name) {
    Impl& d = *impl_;
    if (!d.loaded) return d.Fail(ErrorCode::NotLoaded, "Database not loaded");
    if (name.empty()) return d.Fail(ErrorCode::InvalidArgument, "Material name cannot be empty");
    if (name.size() > detail::kMaxNameLength) {
        return d.Fail(ErrorCode::InvalidArgument, "Material name exceeds maximum length");
    }
    if (d.material_ids.contains(name)) {
        return d.Fail(ErrorCode::AlreadyExists, "Material already exists: " + name);
    }
    if (d.materials.size() >= detail::kMaxNamedEntries) {
        return d.Fail(ErrorCode::InvalidArgument, "Too many names: at most 65535 per list");
    }
    d.materials.push_back(name);
    d.material_ids[name] = static_cast<std::uint16_t>(d.materials.size());
    return ErrorCode::Success;
}

namespace Testing {

// Applies fixed working ranges and needs no loaded chart, so ids are only tested for zero, not
// looked up.
ErrorCode ValidateParameter(const CuttingParameter& p) {
    const float values[] = {p.thickness_mm,     p.cut_speed_mm_min,   p.cut_height_mm,
                            p.pierce_height_mm, p.transfer_height_mm, p.arc_voltage_v,
                            p.pierce_time_s,    p.kerf_width_mm};
    for (const float v : values) {
        if (!std::isfinite(v)) return ErrorCode::InvalidArgument;
    }
    // The limits themselves are accepted: a thickness of 300 passes. Cut height may equal pierce
    // height but not exceed it, so cutting at 1.5 with piercing at 1.4 fails.
    const bool bad = p.vendor_id == 0 || p.machine_model_id == 0 || p.material_id == 0 ||
                     p.thickness_mm < 0.1f || p.thickness_mm > 300 || p.cut_speed_mm_min < 10 ||
                     p.cut_speed_mm_min > 20000 || p.current_amps == 0 || p.current_amps > 1000 ||
                     p.arc_voltage_v < 20 || p.arc_voltage_v > 300 || p.cut_height_mm < 0 ||
                     p.pierce_height_mm < 0 || p.transfer_height_mm < 0 || p.pierce_time_s < 0 ||
                     p.kerf_width_mm < 0 || p.cut_height_mm > p.pierce_height_mm;
    return bad ? ErrorCode::InvalidArgument : ErrorCode::Success;
}

}  // namespace Testing
}  // namespace Torvane

// Checksums, header tests and the legacy path clean-up of the chart file.

#include <algorithm>
#include <array>
#include <cstring>

#include "impl.hpp"

namespace Torvane {
namespace detail {

namespace {

// Entry i is the CRC register after byte i has gone through eight shift steps of the reflected
// CRC-32 polynomial, so Crc32 needs one lookup per byte. Entry 128 shifts right seven times to
// reach 1, and the eighth step turns it into 0xEDB88320.
constexpr std::array<std::uint32_t, 256> MakeCrcTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}

constexpr std::array<std::uint32_t, 256> kCrcTable = MakeCrcTable();

bool HasMagic(const FileHeader& header) { return std::memcmp(header.magic, "TRVC", 4) == 0; }

}  // namespace

// The register is inverted on entry and again on return, so a previous result passed as crc
// continues that checksum as if the bytes were contiguous. A zero length returns crc unchanged.
std::uint32_t Crc32(const std::uint8_t* bytes, std::size_t length, std::uint32_t crc) {
    crc = ~crc;
    for (std::size_t i = 0; i < length; ++i) crc = kCrcTable[(crc ^ bytes[i]) & 0xFFu] ^ (crc >> 8);
    return ~crc;
}

// Chains two Crc32 calls over the header's in-memory bytes and leaves out bytes 128 to 143, so
// changes there do not alter the result. Any change to the layout of FileHeader changes the
// checksum.
std::uint32_t ComputeHeaderCrc(const FileHeader& header) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&header);
    const std::uint32_t crc = Crc32(bytes, 128);
    return Crc32(bytes + 144, sizeof(FileHeader) - 144, crc);
}

ErrorCode CheckHeader(const FileHeader& h, std::uint64_t length) {
    if (!HasMagic(h)) return ErrorCode::InvalidMagic;
    if (h.format_version != 1) return ErrorCode::UnsupportedVersion;
    if (length < sizeof(FileHeader) || ComputeHeaderCrc(h) != h.header_crc) {
        return ErrorCode::InvalidHeader;
    }
    if (h.vendor_offset >= length || h.machine_offset >= length || h.material_offset >= length) {
        return ErrorCode::InvalidHeader;
    }
    // With no records the parameter section may start exactly at the end of the file: for a length
    // of 5000, offset 5000 passes only when the count is 0.
    if (h.parameter_count != 0 ? h.parameter_offset >= length : h.parameter_offset > length) {
        return ErrorCode::InvalidHeader;
    }
    // Sections must follow the header in strictly rising order, except that the parameter offset
    // may equal the material offset.
    if (h.vendor_offset < sizeof(FileHeader) || h.machine_offset <= h.vendor_offset ||
        h.material_offset <= h.machine_offset || h.parameter_offset < h.material_offset) {
        return ErrorCode::InvalidHeader;
    }
    if (h.parameter_count > 10'000'000 || h.vendor_count > 100'000 || h.machine_count > 100'000 ||
        h.material_count > 100'000) {
        return ErrorCode::CorruptData;
    }
    if (h.compression >= 3) return ErrorCode::InvalidHeader;
    return ErrorCode::Success;
}

std::string SanitizePath(const std::string& path) {
    // One pass, pairs of dots taken from the left ("..." keeps one dot); zero bytes are dropped
    // only after the pairs are found, so ".\0." gives "..". Erasing each pair in place took
    // time quadratic in the length.
    std::string out;
    out.reserve(path.size());
    for (std::size_t i = 0; i < path.size();) {
        if (path[i] == '.' && i + 1 < path.size() && path[i + 1] == '.') {
            i += 2;
            continue;
        }
        if (path[i] != '\0') out += path[i];
        ++i;
    }
    // The cap applies after the removals, so it counts kept bytes only.
    if (out.size() > 4096) out.resize(4096);
    return out;
}

}  // namespace detail

namespace Testing {

std::string SanitizePath(const std::string& path) { return detail::SanitizePath(path); }

// Null or empty input gives 0, which is also the starting value that the loop hands from piece to
// piece.
std::uint32_t CalculateCRC32(const std::uint8_t* bytes, std::uint64_t length) {
    if (bytes == nullptr || length == 0) return 0;
    std::uint32_t crc = 0;
    // Fed in pieces so that a length beyond size_t on a narrow platform stays correct.
    while (length > 0) {
        const std::size_t piece =
            static_cast<std::size_t>(std::min<std::uint64_t>(length, std::uint64_t{1} << 30));
        crc = detail::Crc32(bytes, piece, crc);
        bytes += piece;
        length -= piece;
    }
    return crc;
}

// Unlike CheckHeader, this sees no file length, so it cannot test offsets against the end of the
// file.
ErrorCode ValidateHeader(const FileHeader& h) {
    if (std::memcmp(h.magic, "TRVC", 4) != 0) return ErrorCode::InvalidMagic;
    if (h.format_version != 1) return ErrorCode::UnsupportedVersion;
    if (h.parameter_count > 10'000'000 || h.vendor_count > 100'000 || h.machine_count > 100'000 ||
        h.material_count > 100'000) {
        return ErrorCode::InvalidArgument;
    }
    if (h.leading_section_offset >= 1 && h.leading_section_offset <= 1023) {
        return ErrorCode::InvalidArgument;
    }
    const std::uint64_t offsets[] = {h.leading_section_offset, h.vendor_offset,
                                     h.machine_offset,         h.material_offset,
                                     h.parameter_offset,       h.trailing_section_offset};
    std::uint64_t previous = 0;
    for (const std::uint64_t offset : offsets) {
        // Zero offsets are skipped and leave previous alone. The first nonzero one must clear the
        // header; later ones may repeat but not fall, so after 2000, 2000 passes and 1999 fails.
        if (offset == 0) continue;
        if (previous == 0 ? offset < sizeof(FileHeader) : offset < previous) {
            return ErrorCode::InvalidArgument;
        }
        previous = offset;
    }
    // A stored checksum of 0 skips the comparison here, whereas CheckHeader always compares.
    if (h.header_crc != 0 && h.header_crc != detail::ComputeHeaderCrc(h)) {
        return ErrorCode::ChecksumMismatch;
    }
    return ErrorCode::Success;
}

}  // namespace Testing
}  // namespace Torvane

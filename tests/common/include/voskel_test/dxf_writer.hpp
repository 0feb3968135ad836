#pragma once

// Test helper: writes DXF group lists as ASCII (LF, CR LF or lone CR line ends) or binary DXF
// (2-byte codes, or 1-byte codes with the 255 escape), so that every fixture has a binary twin,
// and keeps the written files in a temporary folder that is removed afterwards.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "voskel_test/temp_dir.hpp"

namespace dxf_writer {

enum class Format { AsciiLf, AsciiCrLf, AsciiCr, Binary2, Binary1 };

inline constexpr Format kAllFormats[] = {Format::AsciiLf, Format::AsciiCrLf, Format::AsciiCr,
                                         Format::Binary2, Format::Binary1};

bool IsBinary(Format format);
const char* FormatName(Format format);

// One group. `value` is written as text in ASCII; in binary it is converted by the code's kind
// (numbers parsed from the text, Bool from an integer, a binary chunk from hexadecimal text,
// strings as they are), as a binary DXF writer would store it.
struct Group {
    std::int32_t code = 0;
    std::string value;
};
using GroupList = std::vector<Group>;

// The group bytes alone (no binary sentinel).
std::string EncodeGroups(const GroupList& groups, Format format);
// A whole file: in binary the 22-byte "AutoCAD Binary DXF" sentinel comes first.
std::string EncodeFile(const GroupList& groups, Format format);
// The 22-byte sentinel of binary DXF.
std::string BinarySentinel();

// HEADER, a LAYER table and an ENTITIES section holding `entities` (each list begins with its
// group 0), then 0/EOF.
GroupList MakeDrawing(const std::vector<GroupList>& entities);

// Decodes hexadecimal text ("0AFF") into bytes.
std::string HexToBytes(std::string_view hex);

// A fresh temporary folder, removed with everything in it when this object goes.
class TempDir : public voskel_test::TempDir {
  public:
    TempDir() : voskel_test::TempDir("dravik_test") {}

    const std::filesystem::path& Path() const { return path(); }
    // Writes `bytes` to `name` inside the folder and returns the file's path.
    std::string Write(const std::string& name, std::string_view bytes) const {
        return write(name, bytes);
    }
};

}  // namespace dxf_writer

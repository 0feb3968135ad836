// Files the program ships beside its executable (window icon, logo) and the fonts it draws
// with, found at run time.
#pragma once

#include <optional>
#include <string>

namespace voskel {

// `name` in the folder of the running executable when it exists there.
std::optional<std::string> resource_path(const std::string& name);

// Folder (ending in '/') of the DejaVu Sans font that the font configuration resolves; nullopt
// when no DejaVu font is installed.
std::optional<std::string> dejavu_font_dir();

}  // namespace voskel

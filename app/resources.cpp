#include "resources.hpp"

#include <fontconfig/fontconfig.h>

#include <filesystem>
#include <string_view>

#include "platform/executable_dir.hpp"

namespace voskel {

std::optional<std::string> resource_path(const std::string& name) {
    const auto dir = platform::executable_dir();
    if (!dir) return std::nullopt;
    const auto path = *dir / name;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    return path.string();
}

std::optional<std::string> dejavu_font_dir() {
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config) return std::nullopt;
    std::optional<std::string> dir;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("DejaVu Sans"));
    if (pattern) {
        FcConfigSubstitute(config, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        FcPattern* match = FcFontMatch(config, pattern, &result);
        FcChar8* file = nullptr;
        FcChar8* family = nullptr;
        // The configuration always answers with some font: only a DejaVu one will do, since
        // the renderer loads the DejaVu family by file name.
        if (match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
            FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch &&
            std::string_view(reinterpret_cast<const char*>(family)).find("DejaVu") !=
                std::string_view::npos) {
            const std::filesystem::path path(reinterpret_cast<const char*>(file));
            dir = path.parent_path().string() + "/";
        }
        if (match) FcPatternDestroy(match);
        FcPatternDestroy(pattern);
    }
    FcConfigDestroy(config);
    return dir;
}

}  // namespace voskel

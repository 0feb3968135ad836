// Files the program ships beside its executable (window icon, logo) and the fonts it draws
// with, found at run time.
#pragma once

#include <optional>
#include <string>

#include "zentra/core/geometry.hpp"
#include "zentra/user_texture.hpp"

namespace zentra {
class Context;
namespace backend {
class Backend;
}
}  // namespace zentra

namespace voskel {

// `name` in the folder of the running executable when it exists there.
std::optional<std::string> resource_path(const std::string& name);

// Folder (ending in '/') of the DejaVu Sans font that the font configuration resolves; nullopt
// when no DejaVu font is installed.
std::optional<std::string> dejavu_font_dir();

// The program's icon (title bar) and logo (splash, About), rasterised from voskel_icon.svg and
// voskel_logo.svg and registered with the renderer on first use. The SVG rasteriser draws no
// text, so the logo shows its mark (the wordmark is drawn as text by the caller). GUI thread
// only; the textures belong to one renderer and are dropped when another one draws.
class AppImages {
  public:
    enum class Which { Icon, Logo };

    // folder: where the SVG files are; empty for the folder of the running executable.
    explicit AppImages(std::string folder = {}) : folder_(std::move(folder)) {}

    // Draws the drawn part of the image fitted into rect (aspect kept, centred) with the given
    // opacity. Nothing without a renderer, or when the file is missing or invalid (the reason is
    // reported once on standard error).
    void draw(zentra::Context& ctx, zentra::backend::Backend* renderer, Which which,
              const zentra::Rect& rect, float alpha = 1.0f);
    // Releases the textures while their renderer still lives.
    void release();
    // The loaded texture of an image (the zero handle before its first draw or on failure).
    const zentra::UserTexture& texture(Which which) const { return slot(which).texture; }

  private:
    struct Slot {
        zentra::UserTexture texture;
        zentra::Rect uv{0, 0, 1, 1};  // the drawn part of the texture, in texture coordinates
        float content_aspect = 1.0f;  // width / height of that part
        bool failed = false;
    };
    const Slot& slot(Which which) const { return which == Which::Icon ? icon_ : logo_; }
    Slot& slot(Which which) { return which == Which::Icon ? icon_ : logo_; }
    void load(Slot& slot, Which which, float pixel_height);

    std::string folder_;
    zentra::backend::Backend* renderer_ = nullptr;  // the renderer the textures belong to
    Slot icon_;
    Slot logo_;
};

}  // namespace voskel

/*
 * Tests whether a save would land on something already there, and asks about it. The question is
 * immediate mode: one call draws the dimmed backdrop and the box, then reads the two buttons and
 * the Escape key. It keeps no state of its own, so it has to be called again each frame for as
 * long as it answers Pending.
 */
#include "replace_question.hpp"

#include <filesystem>
#include <string_view>

#include "import_helpers.hpp"
#include "ui_colors.hpp"
#include "zentra/widgets/button.hpp"

namespace voskel::ui {

bool would_replace(const std::string& path) {
    std::error_code ec;
    // symlink_status looks at the link itself, so a link whose target is gone still counts as
    // present. The is_directory call below follows links, so a link to a folder is treated as a
    // folder.
    const auto status = std::filesystem::symlink_status(path, ec);
    return !ec && std::filesystem::exists(status) && !std::filesystem::is_directory(path, ec);
}

ReplaceAnswer replace_question(zentra::Context& ctx, float w, float h, const std::string& path,
                               const char* keep_id, const char* replace_id) {
    zentra::LayerScope layer(ctx, 2);
    auto& dl = ctx.draw_list();
    dl.add_rect_filled(zentra::Rect::from_xywh(0, 0, w, h), rgb(0, 0, 0, 0.5f));
    const float bx = (w - 420.0f) / 2.0f;
    const float by = (h - 150.0f) / 2.0f;
    dl.add_rect_filled(zentra::Rect::from_xywh(bx, by, 420, 150), kCard, 8);
    dl.add_rect_outline(zentra::Rect::from_xywh(bx, by, 420, 150), kBorder, 1, 8);
    dl.add_text({bx + 20, by + 18}, "Replace File?", kPrimary, 14);
    const std::string name = import_ui::file_name_of(path);
    // A long name is cut so that the line ends inside the box.
    static constexpr std::string_view kExists = " already exists.";
    // The box width less a margin of 20 on both sides and the suffix, so only the name is ever
    // shortened.
    const float name_room = 420.0f - 40.0f - ctx.text_cache().measure(kExists, 11);
    dl.add_text({bx + 20, by + 46},
                ctx.text_cache().fitted_text(name, name_room, 11) + std::string(kExists),
                kSecondary, 11);
    dl.add_text({bx + 20, by + 64}, "Replacing it overwrites what it holds.", kSecondary, 11);
    ctx.layout().set_cursor(bx + 420 - 20 - 100 - 8 - 100, by + 100);
    const bool keep = zentra::Button(ctx, zentra::make_id(keep_id), "Cancel", 100, 30,
                                     zentra::ButtonVariant::Ghost)
                          .has(zentra::kWidgetClicked);
    ctx.layout().set_cursor(bx + 420 - 20 - 100, by + 100);
    const bool replace = zentra::Button(ctx, zentra::make_id(replace_id), "Replace", 100, 30,
                                        zentra::ButtonVariant::Danger)
                             .has(zentra::kWidgetClicked);
    // Tested first, so a click on Replace wins over Escape pressed in the same frame.
    if (replace) return ReplaceAnswer::Replace;
    // Escape keeps the file, as it cancels the save dialog the question follows.
    if (keep || ctx.input().key_pressed(zentra::kKeyEscape)) return ReplaceAnswer::Keep;
    return ReplaceAnswer::Pending;
}

}  // namespace voskel::ui

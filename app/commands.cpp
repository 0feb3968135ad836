// The command palette, its commands, the toast stack and the file-drop hook.
#include <algorithm>
#include <cctype>
#include <filesystem>

#include "nesting_app.hpp"
#include "ui_colors.hpp"
#include "zentra/core/context.hpp"

namespace voskel {

namespace {

constexpr std::size_t kMaxToasts = 5;

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool matches(const AppCommand& cmd, const std::string& query) {
    if (query.empty()) return true;
    const std::string q = lower(query);
    return lower(cmd.label).find(q) != std::string::npos ||
           lower(cmd.category).find(q) != std::string::npos ||
           lower(cmd.description).find(q) != std::string::npos;
}

void append_utf8(std::string& s, std::uint32_t cp) {
    if (cp < 0x80) {
        s += static_cast<char>(cp);
    } else if (cp < 0x800) {
        s += static_cast<char>(0xC0 | (cp >> 6));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        s += static_cast<char>(0xE0 | (cp >> 12));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x110000) {
        s += static_cast<char>(0xF0 | (cp >> 18));
        s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

void pop_utf8(std::string& s) {
    while (!s.empty()) {
        const unsigned char c = static_cast<unsigned char>(s.back());
        s.pop_back();
        if ((c & 0xC0) != 0x80) break;
    }
}

zentra::Color kind_color(NoticeKind kind) {
    switch (kind) {
        case NoticeKind::Success:
            return ui::kGreen;
        case NoticeKind::Warning:
            return ui::kAmber;
        case NoticeKind::Error:
            return ui::kRed;
        default:
            return ui::kBlue;
    }
}

float toast_life(NoticeKind kind) { return kind == NoticeKind::Error ? 6.0f : 4.0f; }

}  // namespace

void NestingApp::register_commands() {
    ui.commands = {
        {"open_dxf", "Open DXF File", "Import a DXF file", "Ctrl+O", "File"},
        {"import_dir", "Import Directory", "Import all DXFs from folder", "", "File"},
        {"load_demo", "Load Demo Data", "Load built-in demo parts", "", "File"},
        {"solve", "Run AUTO-NEST", "Start the nesting solver", "F5", "Nesting"},
        {"cancel", "Cancel Solve", "Stop running solver", "Esc", "Nesting"},
        {"export_nc", "Export NC", "Save G-code to NC file", "", "Export"},
        {"export_dxf", "Export DXF", "Save layout as DXF", "", "Export"},
        {"export_csv", "Export CSV", "Save part list as CSV", "", "Export"},
        {"export_pdf", "Export PDF", "Save layout as PDF", "", "Export"},
        {"go_import", "Go to Import", "", "1", "Navigate"},
        {"go_workspace", "Go to Workspace", "", "2", "Navigate"},
        {"go_results", "Go to Results", "", "3", "Navigate"},
        {"go_export", "Go to Export", "", "4", "Navigate"},
        {"go_config", "Go to Settings", "", "5", "Navigate"},
        {"zoom_fit", "Zoom to Fit", "Fit all parts in view", "Home", "View"},
        {"toggle_grid", "Toggle Grid", "", "G", "View"},
        {"toggle_labels", "Toggle Labels", "", "", "View"},
    };
}

void NestingApp::run_command(std::string_view id) {
    // The file dialogs and the export screen belong to their screens' changes; until they
    // exist, the file commands lead to the screen that will hold them.
    if (id == "open_dxf" || id == "import_dir") {
        ui.screen = 0;
    } else if (id == "load_demo") {
        load_demo_data();
        notify(NoticeKind::Success, "Demo Loaded", "9 part types, 78 parts");
    } else if (id == "solve") {
        start_solve();
    } else if (id == "cancel") {
        cancel_solve();
    } else if (id == "export_nc" || id == "export_dxf" || id == "export_csv" ||
               id == "export_pdf") {
        ui.screen = 3;
    } else if (id == "go_import") {
        ui.screen = 0;
    } else if (id == "go_workspace") {
        ui.screen = 1;
    } else if (id == "go_results") {
        ui.screen = 2;
    } else if (id == "go_export") {
        ui.screen = 3;
    } else if (id == "go_config") {
        ui.screen = 4;
    } else if (id == "zoom_fit") {
        std::lock_guard lock(solve.results_mutex);
        solve.results.zoom_to_fit_requested = true;
    } else if (id == "toggle_grid") {
        ui.show_grid = !ui.show_grid;
    } else if (id == "toggle_labels") {
        ui.show_labels = !ui.show_labels;
    }
}

void NestingApp::import_dxf_files(const std::vector<std::string>& paths) {
    std::vector<std::string> dxf;
    for (const auto& p : paths)
        if (lower(std::filesystem::path(p).extension().string()) == ".dxf") dxf.push_back(p);
    if (dxf.empty()) {
        notify(NoticeKind::Warning, "No DXF Files", "Only .dxf files are supported");
        return;
    }
    std::sort(dxf.begin(), dxf.end());
    ui.screen = 0;
    import_dxf_paths(dxf);
}

void NestingApp::draw_palette(zentra::Context& ctx, float w, float) {
    auto& input = ctx.input();
    PaletteState& pal = ui.palette;
    if (input.key_pressed_flags[zentra::kKeyEscape]) {
        pal.open = false;
        return;
    }
    for (std::uint32_t cp : input.typed) append_utf8(pal.query, cp);
    if (input.key_pressed(zentra::kKeyBackspace)) pop_utf8(pal.query);

    std::vector<const AppCommand*> shown;
    for (const auto& cmd : ui.commands)
        if (matches(cmd, pal.query)) shown.push_back(&cmd);
    const int count = static_cast<int>(shown.size());
    if (input.key_pressed(zentra::kKeyDown)) pal.selection += 1;
    if (input.key_pressed(zentra::kKeyUp)) pal.selection -= 1;
    pal.selection = count == 0 ? 0 : std::clamp(pal.selection, 0, count - 1);

    const float pw = 560.0f;
    const float ph = 400.0f;
    const float x0 = (w - pw) / 2.0f;
    const float y0 = 80.0f;
    ctx.push_layer(2);
    auto& dl = ctx.draw_list();
    dl.add_rect_filled(zentra::Rect::from_xywh(x0, y0, pw, ph), {0.12f, 0.12f, 0.14f, 0.98f}, 8);
    dl.add_rect_outline(zentra::Rect::from_xywh(x0, y0, pw, ph), {0.25f, 0.25f, 0.28f, 1}, 1, 8);
    dl.add_rect_filled(zentra::Rect::from_xywh(x0 + 12, y0 + 12, pw - 24, 36),
                       {0.08f, 0.08f, 0.10f, 1}, 6);
    if (pal.query.empty())
        dl.add_text({x0 + 24, y0 + 22}, "Type a command...", ui::kMuted, 14);
    else
        dl.add_text({x0 + 24, y0 + 22}, pal.query, {0.9f, 0.9f, 0.9f, 1}, 14);

    std::string chosen;
    const float row_h = 32.0f;
    const int first = std::max(0, pal.selection - 9);
    for (int i = first; i < count && i < first + 10; ++i) {
        const AppCommand& cmd = *shown[static_cast<std::size_t>(i)];
        const float ry = y0 + 58 + (i - first) * row_h;
        const zentra::Rect row = zentra::Rect::from_xywh(x0 + 8, ry, pw - 16, row_h - 2);
        const bool over = row.contains(input.mouse_pos);
        if (i == pal.selection || over)
            dl.add_rect_filled(
                row, i == pal.selection ? ui::with_alpha(ui::kTeal, 0.25f) : ui::kHover, 4);
        dl.add_text({x0 + 20, ry + 8}, cmd.label, {0.9f, 0.9f, 0.9f, 1}, 13);
        dl.add_text({x0 + 220, ry + 9}, cmd.description, ui::kMuted, 11);
        if (*cmd.shortcut)
            dl.add_text_mono({x0 + pw - 70, ry + 9}, cmd.shortcut, ui::kSecondary, 11);
        if (over && input.mouse_released[0]) chosen = cmd.id;
    }
    if (count == 0) dl.add_text({x0 + 24, y0 + 70}, "No matching command", ui::kMuted, 13);
    if (chosen.empty() && count > 0 && input.key_pressed_flags[zentra::kKeyEnter])
        chosen = shown[static_cast<std::size_t>(pal.selection)]->id;
    ctx.pop_layer();
    if (!chosen.empty()) {
        pal.open = false;
        run_command(chosen);
    }
}

void NestingApp::update_toasts(float dt) {
    for (auto& t : ui.toasts) t.age += dt;
    std::erase_if(ui.toasts,
                  [](const ShownToast& t) { return t.age >= toast_life(t.notice.kind); });
    for (auto& n : ui.notices) ui.toasts.push_back({std::move(n), 0.0f});
    ui.notices.clear();
    while (ui.toasts.size() > kMaxToasts) ui.toasts.erase(ui.toasts.begin());
}

void NestingApp::draw_toasts(zentra::Context& ctx, float w, float h) {
    if (ui.toasts.empty()) return;
    ctx.push_layer(2);
    auto& dl = ctx.draw_list();
    float y = h - ui::kStatusBarHeight - 12.0f;
    for (auto it = ui.toasts.rbegin(); it != ui.toasts.rend(); ++it) {
        const float life = toast_life(it->notice.kind);
        const float fade =
            std::clamp(std::min(it->age / 0.2f, (life - it->age) / 0.3f), 0.0f, 1.0f);
        const float tw = 340.0f;
        const float th = 62.0f;
        y -= th;
        const zentra::Rect box = zentra::Rect::from_xywh(w - tw - 16, y, tw, th);
        dl.add_rect_filled(box, ui::with_alpha(ui::kCard, 0.97f * fade), 6);
        dl.add_rect_outline(box, ui::with_alpha(ui::kBorder, fade), 1, 6);
        const zentra::Color accent = kind_color(it->notice.kind);
        dl.add_rect_filled(zentra::Rect::from_xywh(box.min_x, box.min_y, 4, th),
                           ui::with_alpha(accent, fade), 2);
        dl.add_text({box.min_x + 16, box.min_y + 12}, it->notice.title,
                    ui::with_alpha(ui::kPrimary, fade), 13);
        dl.add_text({box.min_x + 16, box.min_y + 34}, it->notice.message,
                    ui::with_alpha(ui::kSecondary, fade), 11);
        y -= 8.0f;
    }
    ctx.pop_layer();
}

}  // namespace voskel

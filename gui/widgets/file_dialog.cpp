#include "zentra/widgets/file_dialog.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/user_dirs.hpp"
#include "zentra/paint/effects.hpp"
#include "zentra/widgets/button.hpp"
#include "zentra/widgets/frame.hpp"
#include "zentra/widgets/text_input.hpp"

namespace zentra {

namespace fs = std::filesystem;

const FileFilter FileFilter::AllFiles{"All Files", "*.*"};

namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string to_lower(std::string s) {
    for (char& c : s) c = lower(c);
    return s;
}

}  // namespace

bool FileFilter::Matches(const std::string& name) const {
    if (pattern == "*" || pattern == "*.*") return true;
    const std::string lname = to_lower(name);
    std::size_t start = 0;
    while (start <= pattern.size()) {
        std::size_t stop = pattern.find(';', start);
        if (stop == std::string::npos) stop = pattern.size();
        std::size_t b = start;
        while (b < stop && (pattern[b] == ' ' || pattern[b] == '*')) ++b;
        if (b < stop) {
            const std::string suffix = to_lower(pattern.substr(b, stop - b));
            if (lname.size() >= suffix.size() &&
                lname.compare(lname.size() - suffix.size(), suffix.size(), suffix) == 0)
                return true;
        }
        start = stop + 1;
    }
    return false;
}

std::string FileEntry::SizeText() const {
    if (is_dir) return "<DIR>";
    if (size <= 1023) return std::to_string(size) + " B";
    if (size <= 1048575) return std::to_string(size / 1024) + " KB";
    return std::to_string(size / 1048576) + " MB";
}

std::string HomeDirectory() {
    // The user's home folder ($HOME when absolute, else the user database), else the root.
    return platform::home_dir().value_or("/").string();
}

std::string ParentDirectory(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();  // "/a/b/" is "/a/b"
    if (p == "/") return p;
    return fs::path(p).parent_path().string();
}

std::string JoinPath(const std::string& dir, const std::string& name) {
    if (!name.empty() && name.front() == '/') return name;
    if (dir.empty()) return name;
    if (dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

std::vector<std::string> SplitPathParts(const std::string& path) {
    std::vector<std::string> parts;
    if (!path.empty() && path.front() == '/') parts.emplace_back("/");
    std::size_t start = 0;
    while (start < path.size()) {
        std::size_t stop = path.find('/', start);
        if (stop == std::string::npos) stop = path.size();
        if (stop > start) parts.push_back(path.substr(start, stop - start));
        start = stop + 1;
    }
    return parts;
}

std::vector<FileEntry> ListDirectory(const std::string& dir, const FileFilter& filter,
                                     bool show_hidden, std::string* error) {
    std::vector<FileEntry> out;
    if (error != nullptr) error->clear();
    std::error_code ec;
    fs::directory_iterator it(fs::path(dir), ec);
    const fs::directory_iterator end;
    for (; !ec && it != end; it.increment(ec)) {
        const fs::directory_entry& entry = *it;
        std::string name = entry.path().filename().string();
        if (name.empty() || (!show_hidden && name.front() == '.')) continue;
        // The type comes from the directory read itself; only a link costs a status call for
        // what it names. A broken link, an entry that vanished or one that cannot be read is
        // skipped.
        std::error_code sec;
        fs::file_type type = fs::file_type::none;
        if (entry.is_symlink(sec)) {
            type = entry.status(sec).type();
        } else if (!sec) {
            type = entry.is_directory(sec)      ? fs::file_type::directory
                   : entry.is_regular_file(sec) ? fs::file_type::regular
                                                : fs::file_type::unknown;
        }
        if (sec || type == fs::file_type::not_found || type == fs::file_type::none) continue;
        FileEntry e;
        e.is_dir = type == fs::file_type::directory;
        if (!e.is_dir) {
            if (!filter.Matches(name)) continue;
            e.extension = to_lower(entry.path().extension().string());
            if (type == fs::file_type::regular) {
                std::error_code zec;
                const std::uintmax_t size = fs::file_size(entry.path(), zec);
                if (zec == std::errc::no_such_file_or_directory) continue;  // gone meanwhile
                e.size = zec ? 0 : static_cast<std::uint64_t>(size);
            }
        }
        e.path = entry.path().string();
        e.name = std::move(name);
        out.push_back(std::move(e));
    }
    if (ec && error != nullptr) *error = ec.message();
    std::sort(out.begin(), out.end(), [](const FileEntry& a, const FileEntry& b) {
        if (a.is_dir != b.is_dir) return a.is_dir;
        return a.name < b.name;
    });
    return out;
}

void draw_file_icon(paint::DrawList& dl, float x, float y, const Color& c, float u) {
    const auto line = [&](float x0, float y0, float x1, float y1) {
        dl.add_line(Vec2(x + x0 * u, y + y0 * u), Vec2(x + x1 * u, y + y1 * u), c, 1.0f, 0.999f);
    };
    line(0, 0, 6, 0);
    line(6, 0, 10, 4);
    line(10, 4, 10, 14);
    line(10, 14, 0, 14);
    line(0, 14, 0, 0);
    line(6, 0, 6, 4);
    line(6, 4, 10, 4);
}

void draw_folder_icon(paint::DrawList& dl, float x, float y, const Color& c, float u) {
    dl.add_rect_filled(Rect(x, y, x + 8 * u, y + 4 * u), c, 1.5f * u);
    dl.add_rect_filled(Rect(x, y + 3 * u, x + 14 * u, y + 13 * u), c, 1.5f * u);
}

namespace {

WidgetId part_id(const WidgetId& id, std::uint32_t part, const char* label) {
    return WidgetId{id.hash ^ part, label};
}

const char* confirm_label(FileDialogMode mode) {
    switch (mode) {
        case FileDialogMode::Save:
            return "Save";
        case FileDialogMode::SelectFolder:
            return "Select";
        case FileDialogMode::Open:
        default:
            return "Open";
    }
}

// A folder as the dialog shows it: "." and ".." elements resolved and no trailing '/'. A typed
// "..", or a remembered folder such as "/a/b/..", would otherwise stay in the path bar as an
// element of its own, and Up would strip it and go back down into the folder that was left.
std::string shown_folder(const std::string& dir) {
    if (dir.empty()) return dir;
    std::string n = fs::path(dir).lexically_normal().string();
    while (n.size() > 1 && n.back() == '/') n.pop_back();
    return n.empty() ? dir : n;
}

// In SelectFolder mode the name field names a folder inside the one shown (a click on a folder
// row puts its name there); kept after moving to another folder, it would be looked for in that
// one, so it is emptied.
void open_folder(FileDialogState& st, const std::string& dir, FileDialogMode mode) {
    st.current_dir = shown_folder(dir);
    st.stale = true;
    st.selected = -1;
    st.scroll_row = 0;
    if (mode == FileDialogMode::SelectFolder) st.filename.clear();
}

// The path a name typed in the name field stands for: relative to the folder shown, or, when it
// is "~" or begins with "~/", to the home folder, as a shell reads it. A listed file of that name
// that was picked from the list keeps its literal name.
std::string typed_path(const FileDialogState& st, const std::string& name) {
    const bool picked = st.selected >= 0 &&
                        st.selected < static_cast<std::int32_t>(st.entries.size()) &&
                        st.entries[static_cast<std::size_t>(st.selected)].name == name;
    if (!picked && name == "~") return HomeDirectory();
    if (!picked && name.rfind("~/", 0) == 0) return JoinPath(HomeDirectory(), name.substr(2));
    return JoinPath(st.current_dir, name);
}

}  // namespace

FileDialogResult FileDialog(Context& ctx, const WidgetId& raw_id, FileDialogState& st,
                            const FileDialogOptions& opt) {
    WidgetFrame f(ctx, raw_id);
    const WidgetId id = f.id();
    FileDialogResult result;

    // Refresh.
    const bool stale_at_entry = st.stale;
    if (st.stale) {
        if (st.current_dir.empty()) {
            if (!opt.initial_dir.empty()) {
                st.current_dir = opt.initial_dir;
            } else {
                std::error_code ec;
                st.current_dir = fs::current_path(ec).string();
                if (ec || st.current_dir.empty()) st.current_dir = HomeDirectory();
            }
        }
        st.current_dir = shown_folder(st.current_dir);
        if (st.filename.empty() && !opt.default_filename.empty())
            st.filename = opt.default_filename;
        const int nf = static_cast<int>(opt.filters.size());
        if (st.filter_index < 0 || st.filter_index >= std::max(1, nf)) st.filter_index = 0;
        const FileFilter& filter = opt.filters.empty()
                                       ? FileFilter::AllFiles
                                       : opt.filters[static_cast<std::size_t>(st.filter_index)];
        st.entries = ListDirectory(st.current_dir, filter, opt.show_hidden, &st.list_error);
        st.path_parts = SplitPathParts(st.current_dir);
        st.stale = false;
        st.selected = std::min(st.selected, static_cast<std::int32_t>(st.entries.size()) - 1);
    }

    const float s = f.scale();
    const auto S = [&](float v) { return v * s; };
    const Theme& th = f.theme();
    const ThemeColors& c = th.colors;
    const float body = S(th.metrics.text_size);
    const float small = S(th.metrics.small_text_size);
    const InputState& in = ctx.input();
    const Vec2 mp = in.mouse_pos;
    // A click counts only when its press was made on the dialog: the release of the press on
    // the button that opened it, which may lie under a row, the path bar or the close box once
    // the panel is up, neither picks an entry nor closes the dialog.
    if (in.mouse_pressed[0]) st.press_seen = true;
    const bool click = in.mouse_clicked[0] && st.press_seen;
    if (!in.mouse_down[0]) st.press_seen = false;

    // Geometry.
    const Vec2 ds = ctx.display_size();
    const float pw =
        std::clamp(S(opt.width), std::min(S(350), 0.95f * ds.x), std::max(S(350), 0.95f * ds.x));
    const float ph =
        std::clamp(S(opt.height), std::min(S(280), 0.95f * ds.y), std::max(S(280), 0.95f * ds.y));
    const float px = (ds.x - pw) * 0.5f;
    const float py = (ds.y - ph) * 0.5f;
    const Rect panel(px, py, px + pw, py + ph);
    result.rect = panel;

    LayerScope layer(ctx, 2);
    paint::DrawList& dl = f.draw();
    dl.add_rect_filled(Rect(0, 0, ds.x, ds.y), Color(0, 0, 0, 0.5f));

    const auto finish = [&](FileDialogResult& r) -> FileDialogResult& {
        ctx.set_last_item(id, panel);
        WidgetState& ws = ctx.widget_state(id);
        ws.x = panel.min_x;
        ws.y = panel.min_y;
        ws.w = panel.width();
        ws.h = panel.height();
        ws.frame = ctx.frame();
        f.record_interaction(0);
        f.accessible(opt.title, AccessibilityRole::Dialog);
        return r;
    };
    const auto cancel = [&]() -> FileDialogResult& {
        result.cancelled = true;
        st.Reset();
        return finish(result);
    };
    const auto confirm = [&](std::string path) -> FileDialogResult& {
        result.confirmed = true;
        result.directory = st.current_dir;
        result.filename = st.filename;
        result.path = std::move(path);
        st.Reset();
        return finish(result);
    };

    if ((click && !panel.contains(mp) && !stale_at_entry) || in.key_pressed_flags[kKeyEscape])
        return cancel();

    // Panel and title bar.
    paint::ShadowStyle shadow;
    shadow.blur = 24;
    shadow.offset_y = 8;
    shadow.opacity = 0.4f;
    shadow.color = Color(0, 0, 0, 1);
    paint::draw_shadow(dl, panel, S(8), shadow);
    dl.add_rect_filled(panel, c.panel_bg, S(8));
    dl.add_rect_outline(panel, c.border, S(th.metrics.border_width), S(8));
    dl.add_rect_filled(Rect(px, py, px + pw, py + S(40)), c.window_bg, S(8));
    dl.add_text(Vec2(px + S(10), py + S(10)), opt.title, c.text_primary, body);
    const Rect close =
        Rect::from_xywh(px + pw - S(8) - S(22), py + (S(40) - S(22)) / 2, S(22), S(22));
    const bool close_hover = close.contains(mp);
    {
        const Vec2 cc((close.min_x + close.max_x) / 2, (close.min_y + close.max_y) / 2);
        const float d = 0.3f * S(22);
        const Color xc = close_hover ? c.error : c.text_secondary;
        dl.add_line(Vec2(cc.x - d, cc.y - d), Vec2(cc.x + d, cc.y + d), xc, S(2), 0.999f);
        dl.add_line(Vec2(cc.x + d, cc.y - d), Vec2(cc.x - d, cc.y + d), xc, S(2), 0.999f);
    }
    if (close_hover && click) return cancel();

    // Path bar.
    const float y0 = py + S(40) + S(10);
    dl.add_rect_filled(Rect(px + S(10), y0, px + pw - S(10), y0 + S(32)), c.input_bg, S(4));
    {
        const std::vector<std::string>& parts = st.path_parts;
        const std::size_t n = parts.size();
        const float x_start = px + S(15);
        const float xr = px + pw - S(15);
        const auto est = [&](std::size_t i) {
            return static_cast<float>(parts[i].size()) * S(8) + S(10);
        };
        float need = 0;
        for (std::size_t i = 0; i < n; ++i) need += est(i) + (i > 0 ? S(15) : 0);
        std::size_t first_trailing = 1;  // parts [1, first_trailing) are hidden
        if (need > xr - x_start && n > 2) {
            const float room = (xr - x_start) - (S(20) + S(15));
            float total = 0;
            std::size_t counted = 0;
            for (std::size_t i = n - 1; i >= 1; --i) {
                if (total + est(i) + S(15) > room - est(0)) break;
                total += est(i) + S(15);
                ++counted;
            }
            // The folder shown is always named, cut at the bar's end when it is too long.
            first_trailing = n - std::max<std::size_t>(counted, 1);
        }
        std::vector<std::string> full(n);
        for (std::size_t i = 0; i < n; ++i)
            full[i] = i == 0 ? parts[0] : JoinPath(full[i - 1], parts[i]);
        // Widths are estimated from byte counts: a name longer than its estimate, or one too
        // long for the bar, is cut at the bar's end instead of running out of the panel.
        dl.push_clip_rect(Rect(px + S(10), y0, xr, y0 + S(32)));
        float x = x_start;
        for (std::size_t i = 0; i < n; ++i) {
            if (i >= 1 && i < first_trailing) {
                if (i == 1) {
                    dl.add_text(Vec2(x, y0 + S(8)), ">", c.text_disabled, small);
                    dl.add_text(Vec2(x + S(15), y0 + S(8)), "...", c.text_disabled, small);
                    x += S(15) + S(20);
                }
                continue;
            }
            if (i > 0) {
                dl.add_text(Vec2(x, y0 + S(8)), " > ", c.text_disabled, small);
                x += S(15);
            }
            if (x >= xr) break;
            const Rect pr(x, y0 + S(2), x + std::min(xr - x, est(i)), y0 + S(32) - S(2));
            const bool hov = pr.contains(mp);
            if (hov) dl.add_rect_filled(pr, c.button_hover, S(2));
            dl.add_text(Vec2(x + S(5), y0 + S(8)), parts[i], c.accent, small);
            if (hov && click) open_folder(st, full[i], opt.mode);
            x += est(i);
        }
        dl.pop_clip_rect();
    }

    // Navigation row.
    const float y1 = y0 + S(32) + S(8);
    {
        const char* labels[3] = {"Up", "Home", "Refresh"};
        const std::uint32_t ids[3] = {kFileDialogUp, kFileDialogHome, kFileDialogRefresh};
        const char* names[3] = {"nav_up", "nav_home", "nav_refresh"};
        for (int k = 0; k < 3; ++k) {
            ctx.layout().set_cursor(px + S(10) + static_cast<float>(k) * (S(60) + S(4)), y1);
            if (!Button(ctx, part_id(id, ids[k], names[k]), labels[k], 60, 24, ButtonVariant::Ghost)
                     .has(kWidgetClicked))
                continue;
            if (k == 0) {
                const std::string parent = ParentDirectory(st.current_dir);
                if (!parent.empty() && parent != st.current_dir) open_folder(st, parent, opt.mode);
            } else if (k == 1) {
                open_folder(st, HomeDirectory(), opt.mode);
            } else {
                st.stale = true;
            }
        }
    }

    // List geometry, and the name row's (the filter list lies over the list's bottom rows).
    const float y2 = y1 + S(24) + S(8);
    const float R = std::max(py + ph - y2 - S(30) - S(28) - 2 * S(8) - 2 * S(10), 3 * S(24));
    const Rect list(px + S(10), y2, px + pw - S(10), y2 + R);
    const int visible = std::max(1, static_cast<int>(R / S(24)));
    const int count = static_cast<int>(st.entries.size());
    const float y3 = y2 + R + S(8);
    const float label_w = f.measure("Filename:", small);
    const bool has_filters = !opt.filters.empty();
    const float fw = std::clamp(0.3f * (pw - 2 * S(10) - (label_w + S(8)) - S(8)), S(80), S(180));
    const Rect fbox = Rect::from_xywh(px + pw - S(10) - fw, y3, fw, S(28));
    const float pop_w = std::max(S(120), fw);
    const float pop_x = std::min(fbox.max_x - pop_w, fbox.min_x);
    const float pop_h = S(4) + static_cast<float>(opt.filters.size()) * S(24);
    const Rect popup(pop_x, fbox.min_y - pop_h - S(2), pop_x + pop_w, fbox.min_y - S(2));
    const bool popup_open = has_filters && st.filter_list_open;
    // Rows and the scroll bar under an open filter list ignore the pointer.
    const bool pointer_free = !(popup_open && popup.contains(mp));

    // Keys, whichever widget has the focus. Up and Down step the list only: left to focus
    // navigation they would also walk the focus over the buttons and into the name field, and
    // Enter would then press a button or confirm the field instead of opening the row.
    // A button of the dialog that has the focus (a click or Tab left it there) takes Enter
    // itself; the arrows that step the list take the focus off it, so that the Enter after
    // them opens the row they reached instead of pressing Up, Home or Cancel.
    const auto button_focused = [&] {
        for (const std::uint32_t part :
             {kFileDialogUp, kFileDialogHome, kFileDialogRefresh, kFileDialogCancel, kFileDialogOk})
            if (ctx.is_focused(ctx.resolve_id(part_id(id, part, "")))) return true;
        return false;
    };
    if (in.key_pressed(kKeyDown) || in.key_pressed(kKeyUp)) {
        ctx.capture_arrow_keys();
        if (count > 0 && button_focused()) ctx.set_focus(kNoId);
    }
    if (count > 0 && in.key_pressed(kKeyDown) && st.selected < count - 1) {
        st.selected = std::max(st.selected + 1, 0);
        if (st.selected >= st.scroll_row + visible) st.scroll_row = st.selected - visible + 1;
    }
    if (count > 0 && in.key_pressed(kKeyUp)) {
        if (st.selected > 0) {
            --st.selected;
            if (st.selected < st.scroll_row) st.scroll_row = st.selected;
        } else if (st.selected < 0) {
            st.selected = 0;
        }
    }
    // Enter in the name field confirms the typed name (below); here it opens the selected row.
    const WidgetId name_id = part_id(id, kFileDialogName, "filename");
    if (in.key_pressed_flags[kKeyEnter] && !ctx.is_focused(ctx.resolve_id(name_id)) &&
        !button_focused() && st.selected >= 0 && st.selected < count && !st.stale) {
        const FileEntry& e = st.entries[static_cast<std::size_t>(st.selected)];
        if (e.is_dir) {
            open_folder(st, e.path, opt.mode);
        } else if (opt.mode != FileDialogMode::SelectFolder) {
            st.filename = e.name;
            return confirm(JoinPath(st.current_dir, st.filename));
        }
    }

    // Wheel.
    const int max_scroll = std::max(0, count - visible);
    if (pointer_free && list.contains(mp) && in.scroll.y != 0.0f)
        st.scroll_row += in.scroll.y > 0 ? -3 : 3;
    st.scroll_row = std::clamp(st.scroll_row, 0, max_scroll);

    // Rows.
    dl.add_rect_filled(list, c.input_bg, S(4));
    const int first = st.scroll_row;
    for (int i = first; i < first + visible && i < count && !st.stale; ++i) {
        const FileEntry& e = st.entries[static_cast<std::size_t>(i)];
        const float y = y2 + static_cast<float>(i - first) * S(24);
        const Rect row(px + S(10), y, px + pw - S(10), y + S(24));
        const bool hov = pointer_free && row.contains(mp);
        const bool sel = i == st.selected;
        if (sel) {
            dl.add_rect_filled(row, c.accent.with_alpha(0.3f), S(2));
            dl.add_rect_outline(row, c.selection_border, S(1), S(2));
        } else if (hov) {
            dl.add_rect_filled(row, c.button_hover, S(2));
        }
        const float iy = y + (S(24) - S(14)) / 2;
        if (e.is_dir)
            draw_folder_icon(dl, row.min_x + S(5), iy, c.warning, S(1));
        else
            draw_file_icon(dl, row.min_x + S(5), iy, c.text_secondary, S(1));
        // The name ends before the size column (files) or the scroll bar's track (folders).
        const std::string size = e.is_dir ? std::string() : e.SizeText();
        const float size_x = row.max_x - static_cast<float>(size.size()) * S(7) - S(10);
        const float name_x = row.min_x + S(35);
        const float name_end = e.is_dir ? row.max_x - S(14) : size_x - S(8);
        const Color name_color = (e.is_dir || sel) ? c.text_primary : c.text_secondary;
        dl.add_text(Vec2(name_x, y + S(4)),
                    ctx.text_cache().fitted_text(e.name, name_end - name_x, small), name_color,
                    small);
        if (!e.is_dir) dl.add_text(Vec2(size_x, y + S(4)), size, c.text_disabled, small);
        if (!(hov && click)) continue;
        const std::int64_t now = static_cast<std::int64_t>(ctx.now_ns());
        const bool dbl = st.last_click_index == i && now - st.last_click_time < 500'000'000;
        st.last_click_time = now;
        st.last_click_index = i;
        if (!e.is_dir) {
            st.filename = e.name;
            // A folder dialog returns folders: a file is only selected, and Select then gives
            // the folder that holds it.
            if (dbl && opt.mode != FileDialogMode::SelectFolder)
                return confirm(JoinPath(st.current_dir, st.filename));
            st.selected = i;
        } else if (dbl || sel) {
            open_folder(st, e.path, opt.mode);
        } else {
            st.selected = i;
            if (opt.mode == FileDialogMode::SelectFolder) st.filename = e.name;
        }
    }

    // A folder that cannot be read is not an empty one.
    if (count == 0 && !st.stale && !st.list_error.empty()) {
        const std::string text = "Cannot read this folder: " + st.list_error;
        dl.add_text(Vec2(list.min_x + S(10), list.min_y + S(8)),
                    ctx.text_cache().fitted_text(text, list.width() - S(20), small), c.error,
                    small);
    }

    // Scroll bar.
    if (count > visible && !st.stale) {
        const Rect track(px + pw - S(20), y2, px + pw - S(20) + S(8), y2 + R);
        dl.add_rect_filled(track, c.scrollbar_bg, S(2));
        const float t =
            std::max(20.0f, static_cast<float>(visible) * R / static_cast<float>(count));
        const float top =
            y2 + (R - t) * static_cast<float>(st.scroll_row) / static_cast<float>(max_scroll);
        const Rect thumb(track.min_x, top, track.max_x, top + t);
        const bool thumb_hover = pointer_free && thumb.contains(mp);
        const int at = static_cast<int>(static_cast<float>(count) * (mp.y - y2) / R);
        if (pointer_free && click && track.contains(mp))
            st.scroll_row = std::clamp(at - visible / 2, 0, max_scroll);
        else if (thumb_hover && in.mouse_down[0])
            st.scroll_row = std::clamp(at, 0, max_scroll);
        dl.add_rect_filled(thumb, thumb_hover ? c.scrollbar_thumb_hover : c.scrollbar_thumb, S(2),
                           0.999f);
    }

    // Name row.
    dl.add_text(Vec2(px + S(10), y3 + 6 * s), "Filename:", c.text_secondary, small);
    const float field_x = px + S(10) + label_w + S(8);
    const float field_end = has_filters ? fbox.min_x - S(8) : px + pw - S(10);
    ctx.layout().set_cursor(field_x, y3);
    const bool name_entered =
        TextInput(ctx, name_id, &st.filename, std::max(40.0f, (field_end - field_x) / s), false,
                  "Enter filename...", 0, false)
            .has(kWidgetEnterPressed);
    bool box_clicked = false;
    if (has_filters) {
        const bool hov = fbox.contains(mp);
        dl.add_rect_filled(fbox, hov ? c.button_hover : c.input_bg, S(4));
        dl.add_rect_outline(fbox, c.slider_track, S(1), S(4));  // the input border slot
        const int fi = std::clamp(st.filter_index, 0, static_cast<int>(opt.filters.size()) - 1);
        std::string label = opt.filters[static_cast<std::size_t>(fi)].label;
        const std::size_t nmax =
            static_cast<std::size_t>(std::max(3, static_cast<int>((fw - S(20)) / S(8))));
        if (label.size() > nmax) label = label.substr(0, nmax - 2) + "..";
        dl.add_text(Vec2(fbox.min_x + S(5), y3 + S(6)), label, c.text_primary, small);
        dl.add_text(Vec2(fbox.max_x - S(15), y3 + S(6)), st.filter_list_open ? "^" : "v",
                    c.text_secondary, small);
        if (hov && click) {
            st.filter_list_open = !st.filter_list_open;
            box_clicked = true;
        }
    }

    // Buttons.
    const float y4 = y3 + S(28) + S(8);
    const float bx = px + pw - S(10) - 2 * S(80) - S(8);
    ctx.layout().set_cursor(bx, y4);
    if (Button(ctx, part_id(id, kFileDialogCancel, "cancel"), "Cancel", 80, 30,
               ButtonVariant::Secondary)
            .has(kWidgetClicked))
        return cancel();
    const bool can_confirm = !st.filename.empty() || opt.mode == FileDialogMode::SelectFolder;
    ctx.layout().set_cursor(bx + S(80) + S(8), y4);
    const bool ok = Button(ctx, part_id(id, kFileDialogOk, "ok"), confirm_label(opt.mode), 80, 30,
                           can_confirm ? ButtonVariant::Primary : ButtonVariant::Secondary)
                        .has(kWidgetClicked);
    if ((ok || name_entered) && can_confirm) {
        std::string path = typed_path(st, st.filename);
        // A typed folder (relative or absolute) is entered, not returned as a file, whether
        // Enter or the confirm button was pressed.
        std::error_code ec;
        if (opt.mode != FileDialogMode::SelectFolder && fs::is_directory(path, ec)) {
            open_folder(st, path, opt.mode);
            st.filename.clear();
            return finish(result);
        }
        if (opt.mode == FileDialogMode::SelectFolder && st.selected >= 0 && st.selected < count &&
            !st.stale) {
            const FileEntry& e = st.entries[static_cast<std::size_t>(st.selected)];
            path = e.is_dir ? e.path : st.current_dir;
        } else if (opt.mode == FileDialogMode::SelectFolder && fs::exists(path, ec) &&
                   !fs::is_directory(path, ec)) {
            // A typed name of a file stands for the folder that holds it, as a picked one does.
            path = fs::path(path).parent_path().string();
        }
        return confirm(std::move(path));
    }

    // Filter list.
    if (popup_open) {
        LayerScope top(ctx, 3);
        paint::ShadowStyle ps;
        ps.blur = 8;
        ps.offset_y = -2;
        ps.opacity = 0.3f;
        ps.color = Color(0, 0, 0, 1);
        paint::draw_shadow(dl, popup, S(4), ps);
        dl.add_rect_filled(popup, c.popup_bg, S(4));
        dl.add_rect_outline(popup, c.border, S(1), S(4));
        for (std::size_t j = 0; j < opt.filters.size(); ++j) {
            const float iy = popup.min_y + S(2) + static_cast<float>(j) * S(24);
            const Rect item(popup.min_x + S(2), iy, popup.max_x - S(2), iy + S(24));
            const bool hov = item.contains(mp);
            if (hov) dl.add_rect_filled(item, c.button_hover, S(2));
            std::string label = opt.filters[j].label;
            if (label.size() > 18) label = label.substr(0, 18) + "..";
            dl.add_text(Vec2(item.min_x + S(5), iy + S(4)), label,
                        static_cast<int>(j) == st.filter_index ? c.accent : c.text_primary, small);
            if (hov && click) {
                st.filter_index = static_cast<std::int32_t>(j);
                st.filter_list_open = false;
                st.stale = true;
            }
        }
        if (click && !popup.contains(mp) && !box_clicked) st.filter_list_open = false;
    }
    return finish(result);
}

FileDialogResult SaveFileDialog(Context& ctx, const WidgetId& id, FileDialogState& state,
                                const std::string& title, const std::string& default_filename,
                                const std::vector<FileFilter>& filters) {
    FileDialogOptions opt;
    opt.mode = FileDialogMode::Save;
    opt.title = title;
    opt.default_filename = default_filename;
    opt.filters = filters;
    return FileDialog(ctx, id, state, opt);
}

FileDialogResult FolderDialog(Context& ctx, const WidgetId& id, FileDialogState& state,
                              const std::string& title) {
    FileDialogOptions opt;
    opt.mode = FileDialogMode::SelectFolder;
    opt.title = title;
    return FileDialog(ctx, id, state, opt);
}

}  // namespace zentra

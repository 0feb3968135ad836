// The workspace's left column: the STOCK list (a press nests on that sheet), the PART LIBRARY
// (one row per part type with thumbnail, area, quantity steps, placed-count bar and delete box;
// a row is selected on a press and release, or dragged onto the canvas) and the "+ Add Shape"
// form that makes parts from standard shapes.
#include <algorithm>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "nesting_app.hpp"
#include "panel_style.hpp"
#include "tables.hpp"
#include "tarsk/import/shapes.hpp"
#include "tarsk/triangulation.hpp"
#include "zentra/core/context.hpp"
#include "zentra/widgets/button.hpp"
#include "zentra/widgets/container.hpp"
#include "zentra/widgets/label.hpp"
#include "zentra/widgets/picker.hpp"
#include "zentra/widgets/progress.hpp"

namespace voskel {

namespace {

constexpr const char* kShapeNames[12] = {"Rectangle", "Square",          "Circle",    "Hex",
                                         "Ring",      "Equilateral Tri", "Right Tri", "L-Shape",
                                         "T-Shape",   "U-Shape",         "Star",      "Slot"};

bool shows_second_row(int type) { return type == 4 || type >= 7; }

tarsk::Result<tarsk::Polygon> make_shape(int type, double w, double h, double p1, double p2,
                                         int segments) {
    namespace s = tarsk::shapes;
    switch (type) {
        case 0:
            return s::make_rectangle(w, h);
        case 1:
            return s::make_square(w);
        case 2:
            return s::make_circle(w, segments);
        case 3:
            return s::make_regular_polygon(6, w);
        case 4:
            return s::make_ring(w, p1, segments);
        case 5:
            return s::make_equilateral_triangle(w);
        case 6:
            return s::make_right_triangle(w, h);
        case 7:
            return s::make_l_shape(w, h, p1, p2);
        case 8:
            return s::make_t_shape(w, h, p1);
        case 9:
            return s::make_u_shape(w, h, p1, p2);
        case 10:
            return s::make_star(5, w, p1);
        default:
            return s::make_slot(w, h, 8);
    }
}

// Fill triangles of the thumbnails' outer rings by shape, made once per shape; an outline that
// cannot be triangulated keeps an empty list and is filled as a fan.
const std::vector<std::array<std::size_t, 3>>& thumbnail_triangles(const tarsk::Polygon& shape) {
    static std::unordered_map<std::uint64_t, std::vector<std::array<std::size_t, 3>>> cache;
    const std::uint64_t key = shape.shape_hash();
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    if (cache.size() > 4096) cache.clear();
    std::vector<std::array<std::size_t, 3>> tris;
    if (auto t = tarsk::triangulate_ring(shape.outer);
        t && t.value().vertices.size() == shape.outer.size())
        tris = t.value().triangles;
    return cache.emplace(key, std::move(tris)).first->second;
}

void draw_thumbnail(zentra::paint::DrawList& dl, const tarsk::Polygon& shape, float cx0, float cy0,
                    zentra::Color color) {
    const auto& ring = shape.outer;
    if (ring.size() < 3) return;
    const tarsk::BBox box = shape.bbox();
    const double bw = box.max_x - box.min_x;
    const double bh = box.max_y - box.min_y;
    if (!(bw > 0.0) || !(bh > 0.0)) return;
    const double s = std::min(28.0 / bh, 28.0 / bw);
    const double cx = (box.min_x + box.max_x) / 2.0;
    const double cy = (box.min_y + box.max_y) / 2.0;
    const auto at = [&](const tarsk::Vec2& p) {
        return zentra::Vec2{cx0 + static_cast<float>((p.x - cx) * s),
                            cy0 - static_cast<float>((p.y - cy) * s)};
    };
    const auto fill = ui::with_alpha(color, 0.15f);
    const auto& tris = thumbnail_triangles(shape);
    if (!tris.empty()) {
        for (const auto& t : tris)
            dl.add_tri_filled(at(ring[t[0]]), at(ring[t[1]]), at(ring[t[2]]), fill);
    } else {
        for (std::size_t i = 1; i + 1 < ring.size(); ++i)
            dl.add_tri_filled(at(ring[0]), at(ring[i]), at(ring[i + 1]), fill);
    }
    const auto outline = ui::with_alpha(color, 0.7f);
    for (std::size_t i = 0; i < ring.size(); ++i)
        dl.add_line(at(ring[i]), at(ring[(i + 1) % ring.size()]), outline);
    for (const auto& hole : shape.holes) {
        if (hole.size() < 3) continue;
        for (std::size_t i = 1; i + 1 < hole.size(); ++i)
            dl.add_tri_filled(at(hole[0]), at(hole[i]), at(hole[i + 1]), ui::kBackground);
        for (std::size_t i = 0; i < hole.size(); ++i)
            dl.add_line(at(hole[i]), at(hole[(i + 1) % hole.size()]), ui::with_alpha(color, 0.5f));
    }
}

// A small "-" or "+" box of a quantity.
void quantity_box(zentra::paint::DrawList& dl, const zentra::Rect& r, const char* mark) {
    dl.add_rect_filled(r, ui::kBackground);
    dl.add_rect_outline(r, ui::kBorder);
    dl.add_text({r.min_x + 4.5f, r.min_y}, mark, ui::kSecondary, 10.0f);
}

}  // namespace

void NestingApp::draw_left_panel(zentra::Context& ctx, float x, float y, float w, float h) {
    auto& dl = ctx.draw_list();
    auto& ws = ui.ws;
    const auto& in = ctx.input();
    const zentra::Vec2 mouse = in.mouse_pos;

    // The canvas ends an active drop on the release; one still active a frame after it was
    // left behind (the canvas was not drawn), and would block every later press in the list.
    if (ws.library_drag.active && !in.mouse_down[0] && !in.mouse_released[0])
        ws.library_drag = LibraryDragState{};

    dl.add_rect_filled(zentra::Rect::from_xywh(x, y, w, h), ui::kPanel, 0.0f, 0.999f);
    dl.add_line({x + w, y}, {x + w, y + h}, ui::kBorder, 1.0f, 0.999f);

    const auto collapse = zentra::Rect::from_xywh(x + w - 24, y + 6, 18, 18);
    dl.add_rect_filled(collapse, ui::hovered(ctx, collapse) ? ui::kCard : ui::kBackground, 3.0f);
    dl.add_text({collapse.min_x + 5, collapse.min_y + 2}, "<", ui::kMuted, 11.0f);
    if (ui::pressed_in(ctx, collapse)) settings.left_panel_collapsed = true;

    const auto stock_header = zentra::Rect::from_xywh(x, y, w - 24, 24);
    if (ui::hovered(ctx, stock_header)) dl.add_rect_filled(stock_header, ui::kCard);
    dl.add_text({x + 8, y + 5}, settings.stock_panel_collapsed ? ">" : "v", ui::kMuted, 9.0f);
    dl.add_text({x + 20, y + 5}, "STOCK", ui::kMuted, 9.0f);
    if (ui::pressed_in(ctx, stock_header))
        settings.stock_panel_collapsed = !settings.stock_panel_collapsed;

    // --- STOCK ---
    float t = y + 24;
    if (!settings.stock_panel_collapsed) {
        float end = t + 20;
        const auto& stock = settings.stock_list;
        if (stock.empty()) {
            dl.add_text({x + 10, t + 4}, "Add stock in Config >>", ui::kMuted, 9.0f);
        } else {
            const float n = static_cast<float>(stock.size());
            const float content = 24 * n + 4;
            const float view_h = std::min(120.0f, content);
            ctx.layout().set_cursor(x, t);
            const auto sv = ui::panel_scroll_view(ctx, zentra::make_id("ws_stock_scroll"),
                                                  &ws.stock_scroll, content, w, view_h);
            const float vx = sv.content_origin.x;
            const float vy = sv.content_origin.y;
            // The material texts end 8 px before the row's end, or before the scroll bar.
            const float text_end = vx + w - 8 - (content > view_h ? 10.0f : 0.0f);
            int chosen = -1;
            for (std::size_t i = 0; i < stock.size(); ++i) {
                const StockEntry& e = stock[i];
                const float ry = vy + 2 + 24 * static_cast<float>(i);
                const auto row = zentra::Rect::from_xywh(vx, ry, w, 22);
                const bool inside = row.contains(mouse) && sv.viewport.contains(mouse);
                if (static_cast<int>(i) == settings.active_stock_idx) {
                    dl.add_rect_filled(row, ui::with_alpha(ui::kGreen, 0.08f), 3.0f);
                    dl.add_rect_outline(row, ui::with_alpha(ui::kGreen, 0.4f), 1.0f, 3.0f);
                } else if (inside) {
                    dl.add_rect_filled(row, ui::kHover, 3.0f);
                }
                const int material = std::clamp(e.material, 0, kMaterialCount - 1);
                const int thickness = std::clamp(e.thickness, 0, kThicknessCount - 1);
                dl.add_circle_filled({vx + 10, ry + 11}, 3, ui::material_swatch(material));
                char text[64];
                std::snprintf(text, sizeof text, "%.0fx%.0f", e.width, e.height);
                dl.add_text_mono({vx + 20, ry + 4}, text, ui::kPrimary, 9.0f);
                std::snprintf(text, sizeof text, "%s %smm", kMaterialShortNames[material],
                              kThicknessLabels[thickness]);
                dl.add_text({text_end - ctx.text_cache().measure(text, 9.0f), ry + 4}, text,
                            ui::kMuted, 9.0f);
                if (inside && ui::pressed_in(ctx, row)) chosen = static_cast<int>(i);
            }
            ctx.end_child();
            if (chosen >= 0) choose_stock_entry(chosen);
            end = t + view_h;
        }
        const float e = end + 4;
        dl.add_line({x + 8, e}, {x + w - 8, e}, ui::kBorder);
        t = e + 4;
    }

    // --- PART LIBRARY header and the shape form ---
    ctx.layout().set_cursor(x + 8, t + 4);
    zentra::LabeledSeparator(ctx, zentra::make_id("lib_hdr"), "PART LIBRARY", w - 36,
                             ui::section_header_style(w - 36));
    // Widgets scale the widths they are given: above scale 1 a width taken from the panel's
    // is divided back, or the widget would run on under the sheet canvas, where a press on the
    // canvas would reach it unseen.
    const float k = std::max(1.0f, ctx.ui_scale().factor());
    ctx.layout().set_cursor(x + 8, t + 26);
    if (zentra::Button(ctx, zentra::make_id("add_shape_btn"), "+ Add Shape", (w - 16) / k, 22,
                       zentra::ButtonVariant::Ghost)
            .has(zentra::kWidgetClicked))
        ws.add_shape_open = !ws.add_shape_open;
    // The list stays below the form for the rest of this frame though Create closes it: a tap
    // (press and release in one frame) on Create would otherwise land on the row moved under it.
    const bool form_shown = ws.add_shape_open;
    if (form_shown) {
        dl.add_rect_filled(zentra::Rect::from_xywh(x + 4, t + 50, w - 8, 140), ui::kPanel, 4.0f);
        dl.add_text({x + 10, t + 56}, "Type:", ui::kSecondary, 10.0f);
        ws.shape_type = std::clamp(ws.shape_type, 0, 11);
        ctx.layout().set_cursor(x + 42, t + 52);
        if (zentra::Button(ctx, zentra::make_id("shape_type_btn"), kShapeNames[ws.shape_type],
                           (w - 56) / k, 18, zentra::ButtonVariant::Ghost)
                .has(zentra::kWidgetClicked))
            ws.shape_type = (ws.shape_type + 1) % 12;
        const float s = (w - 28) / 2;
        const float stepper_w = (s - 14) / k;
        // Outer sizes are positive; the inner and arm sizes may be 0 (a plain shape).
        dl.add_text({x + 10, t + 76}, "W:", ui::kMuted, 10.0f);
        ctx.layout().set_cursor(x + 24, t + 74);
        zentra::NumberStepper(ctx, zentra::make_id("sb_w"), &ws.shape_w, 5, 1, 9999, 0, stepper_w);
        dl.add_text({x + s + 18, t + 76}, "H:", ui::kMuted, 10.0f);
        ctx.layout().set_cursor(x + s + 32, t + 74);
        zentra::NumberStepper(ctx, zentra::make_id("sb_h"), &ws.shape_h, 5, 1, 9999, 0, stepper_w);
        if (shows_second_row(ws.shape_type)) {
            dl.add_text({x + 10, t + 98}, "P1:", ui::kMuted, 10.0f);
            ctx.layout().set_cursor(x + 28, t + 96);
            zentra::NumberStepper(ctx, zentra::make_id("sb_p1"), &ws.shape_p1, 5, 0, 9999, 0,
                                  stepper_w);
            dl.add_text({x + s + 18, t + 98}, "P2:", ui::kMuted, 10.0f);
            ctx.layout().set_cursor(x + s + 36, t + 96);
            zentra::NumberStepper(ctx, zentra::make_id("sb_p2"), &ws.shape_p2, 5, 0, 9999, 0,
                                  stepper_w);
        }
        ctx.layout().set_cursor(x + 8, t + 162);
        if (zentra::Button(ctx, zentra::make_id("sb_create"), "Create", (w - 16) / k, 24,
                           zentra::ButtonVariant::Primary)
                .has(zentra::kWidgetClicked)) {
            auto shape = make_shape(ws.shape_type, ws.shape_w, ws.shape_h, ws.shape_p1, ws.shape_p2,
                                    ws.shape_segments);
            if (shape) {
                char code[16];
                std::snprintf(code, sizeof code, "STD-%03d",
                              static_cast<int>(job.problem.parts.size()) + 1);
                add_part(std::move(shape).value(), code, kShapeNames[ws.shape_type]);
                ws.add_shape_open = false;
            }
        }
    }

    // --- PART LIBRARY list ---
    const float list_top = form_shown ? t + 194 : t + 50;
    const std::size_t n = job.part_list.size();
    std::vector<int> placed(n, 0);
    {
        std::lock_guard lock(solve.results_mutex);
        if (solve.results.solution) {
            const std::vector<int> counts =
                placed_instance_counts(solve.results.solution->sheets, job.problem.parts.size());
            for (std::size_t i = 0; i < n; ++i) {
                const std::uint32_t part = job.part_list[i].definition_index;
                if (part < counts.size()) placed[i] = counts[part];
            }
        }
    }
    ctx.layout().set_cursor(x, list_top);
    const auto sv =
        ui::panel_scroll_view(ctx, zentra::make_id("lib_scroll"), &ws.library_scroll,
                              44 * static_cast<float>(n) + 8, w, std::max(0.0f, y + h - list_top));
    const bool can_arm = !ws.library_drag.active && !ws.library_drag.pending &&
                         !solve.solving.load() && !ws.sheet_drag.active;
    int erase_row = -1;
    int step_row = -1;
    int step = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const auto& entry = job.part_list[i];
        const int row_index = static_cast<int>(i);
        const float ry = sv.content_origin.y + 4 + 44 * static_cast<float>(i);
        const float rx = sv.content_origin.x + 8;
        if (ry > sv.viewport.max_y || ry + 40 < sv.viewport.min_y) continue;
        const auto row = zentra::Rect::from_xywh(rx - 2, ry - 2, w - 16, 40);
        const bool in_view = sv.viewport.contains(mouse);
        const auto color = ui::part_color(row_index);
        if (row_index == job.selected_part)
            dl.add_rect_filled(row, ui::with_alpha(color, 0.12f), 4.0f);
        dl.add_rect_filled(zentra::Rect::from_xywh(rx, ry, 3, 36), color, 2.0f);
        dl.add_rect_filled(zentra::Rect::from_xywh(rx + 6, ry + 2, 34, 34), ui::kBackground, 3.0f);
        if (entry.definition_index < job.problem.parts.size())
            draw_thumbnail(dl, job.problem.parts[entry.definition_index].shape, rx + 23, ry + 19,
                           color);
        const auto del = zentra::Rect::from_xywh(rx + w - 38, ry, 16, 16);
        const auto minus = zentra::Rect::from_xywh(rx + w - 84, ry + 15, 16, 14);
        // A code taken from a long file name, or the area of a huge part, ends before the
        // delete box and the quantity steps instead of running under them and out of the panel.
        ui::add_fitted_mono_text(dl, {rx + 44, ry + 2}, entry.code, del.min_x - 4 - (rx + 44),
                                 color, 11.0f);
        dl.add_text({rx + 44, ry + 16},
                    ctx.text_cache().fitted_text(ui::area_text(entry.area),
                                                 minus.min_x - 4 - (rx + 44), 9.0f),
                    ui::kMuted, 9.0f);

        dl.add_rect_filled(del, {0.4f, 0.15f, 0.15f, 0.8f}, 3.0f);
        dl.add_text({del.min_x + 4, del.min_y + 2}, "x", {0.9f, 0.4f, 0.4f, 1.0f}, 9.0f);
        const auto plus = zentra::Rect::from_xywh(rx + w - 42, ry + 15, 16, 14);
        quantity_box(dl, minus, "-");
        char qty[16];
        const int digits = std::snprintf(qty, sizeof qty, "%u", entry.quantity);
        // The steps stop at 999; a larger quantity (from a part library) is drawn smaller so
        // that it ends before the "+" box instead of running under it, down to a size still
        // readable; one longer than that (up to ten digits) is cut there and ends in "...".
        constexpr float kSmallestQuantity = 5.5f;
        const float qty_room = plus.min_x - 2 - (rx + w - 64);
        const float fitting = qty_room / (ui::kMonoAdvance * static_cast<float>(digits));
        const float qty_size = std::clamp(fitting, kSmallestQuantity, 10.0f);
        const zentra::Vec2 qty_at{rx + w - 64, ry + 16 + (10.0f - qty_size) * 0.5f};
        if (fitting >= kSmallestQuantity)
            dl.add_text_mono(qty_at, qty, ui::kPrimary, qty_size);
        else
            ui::add_fitted_mono_text(dl, qty_at, qty, qty_room, ui::kPrimary, qty_size);
        quantity_box(dl, plus, "+");

        zentra::ProgressBarOptions bar;
        bar.width = w - 36;
        bar.height = 4;
        bar.show_label = false;
        bar.show_percent = false;
        bar.fill_color = color;
        ctx.layout().set_cursor(rx + 10, ry + 30);
        // The label is not drawn (show_label is off); it names the bar for a screen reader.
        zentra::ProgressBar(ctx, zentra::make_id("part_pb").derive(row_index),
                            static_cast<float>(placed[i]), static_cast<float>(entry.quantity),
                            entry.name + " placed", bar);
        // A row scrolled partly out of the list is cut at the list's edge: the part beyond it
        // lies under "+ Add Shape", the form or the status bar, which show no part's name.
        const zentra::Rect shown_row{row.min_x, std::max(row.min_y, sv.viewport.min_y), row.max_x,
                                     std::min(row.max_y, sv.viewport.max_y)};
        zentra::Tooltip(ctx, zentra::make_id("part_tip").derive(row_index), entry.name, shown_row,
                        500);

        if (!in_view) continue;
        if (ui::pressed_in(ctx, del)) {
            erase_row = row_index;
            break;  // the rows below are renumbered; they are drawn again next frame
        }
        if (ui::pressed_in(ctx, minus)) {
            step_row = row_index, step = -1;
        } else if (ui::pressed_in(ctx, plus)) {
            step_row = row_index, step = +1;
        } else if (ui::pressed_in(ctx, row)) {
            if (can_arm) {
                ws.library_drag.pending = true;
                ws.library_drag.entry = row_index;
                ws.library_drag.press_pos = mouse;
            } else if (solve.solving.load()) {
                // No drag onto a layout that is still being replaced, but a row still selects.
                select_library_row(row_index);
            }
        }
    }
    ctx.end_child();

    if (erase_row >= 0) delete_part(erase_row);
    if (step_row >= 0) {
        const std::uint32_t q = job.part_list[static_cast<std::size_t>(step_row)].quantity;
        if (step < 0 && q > 0) set_part_quantity(step_row, q - 1);
        if (step > 0 && q < 999) set_part_quantity(step_row, q + 1);
    }

    auto& drag = ws.library_drag;
    if (drag.pending) {
        const float dx = mouse.x - drag.press_pos.x;
        const float dy = mouse.y - drag.press_pos.y;
        if (!in.mouse_down[0]) {
            const int entry = drag.entry;
            drag = LibraryDragState{};
            select_library_row(entry);
        } else if (dx * dx + dy * dy > 25.0f) {
            drag.active = true;
            drag.pending = false;
            drag.rotation = 0.0;
        }
    }
}

}  // namespace voskel

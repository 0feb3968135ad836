// The imported part cards on the right of the import screen: status, selection, material and
// thickness assignment, quantities, the stock to nest onto, and "Go to Nest", which moves the
// ready cards into the job.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

#include "nesting_app.hpp"
#include "screens/import_helpers.hpp"
#include "tables.hpp"
#include "ui_colors.hpp"
#include "zentra/core/context.hpp"
#include "zentra/widgets/button.hpp"
#include "zentra/widgets/chooser.hpp"
#include "zentra/widgets/container.hpp"
#include "zentra/widgets/label.hpp"
#include "zentra/widgets/text_input.hpp"

namespace voskel {

using tarsk::import::ImportedPart;
using tarsk::import::ImportStatus;
using tarsk::import::LayerCategory;

namespace import_ui {

namespace {

// Holds the conditions that is_transferable and is_pending share, so the two differ only in
// whether material and thickness are set and no part can pass both. A part whose quantity is 0
// fails here, so it counts as neither ready nor pending and stays behind in the list when the
// others move.
bool sound_cut_part(const ImportedPart& p) {
    return p.category == LayerCategory::Cut && p.quantity >= 1 && p.polygon.outer.size() >= 3 &&
           p.invalid_reason.empty() && p.area > 0.0;
}

}  // namespace

bool is_transferable(const ImportedPart& p) {
    return sound_cut_part(p) && !p.material.empty() && p.thickness > 0.0f;
}

// The thickness test is the exact negation of the one in is_transferable. Written as !(x > 0) it
// also catches NaN, so each sound cut part lands in exactly one of the two groups.
bool is_pending(const ImportedPart& p) {
    return sound_cut_part(p) && (p.material.empty() || !(p.thickness > 0.0f));
}

// Skips leading blanks, takes one optional sign, then reads digits up to the first other
// character. "12abc" gives 12 and " +7" gives 7, while "", "abc" and "-3" give 0. The result is in
// 0..999, the same range the step boxes keep to.
int parse_quantity(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    long long value = 0;
    bool digits = false;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        digits = true;
        // The cap is applied at each digit, not at the end, so text of any length cannot overflow:
        // from 1,000,000 the next step reaches at most 10,000,009 before it is cut back.
        value = std::min<long long>(value * 10 + (text[i] - '0'), 1'000'000);
        ++i;
    }
    if (!digits || negative) return 0;
    return static_cast<int>(std::clamp<long long>(value, 0, 999));
}

// Areas below 0.01 m² get a fourth decimal so that small parts keep some digits: 250,000 mm²
// prints as 0.250, and 5,000 mm² as 0.0050. The escaped bytes are the UTF-8 form of the
// superscript two.
std::string format_area_m2(double area_mm2) {
    const double m2 = area_mm2 / 1'000'000.0;
    char text[48];
    std::snprintf(text, sizeof text, m2 >= 0.01 ? "%.3f m\xC2\xB2" : "%.4f m\xC2\xB2", m2);
    return text;
}

}  // namespace import_ui

namespace {

using namespace import_ui;

zentra::Color part_status_color(ImportStatus status) {
    switch (status) {
        case ImportStatus::Ready:
            return ui::kGreen;
        case ImportStatus::Warning:
            return ui::kAmber;
        case ImportStatus::Invalid:
            return ui::kRed;
        // Statuses outside the three named ones get a neutral colour, just as part_status_name
        // gives them a neutral word.
        default:
            return ui::kMuted;
    }
}

const char* part_status_name(ImportStatus status) {
    switch (status) {
        case ImportStatus::Ready:
            return "Ready";
        case ImportStatus::Warning:
            return "Warning";
        case ImportStatus::Invalid:
            return "Invalid";
        default:
            return "Unknown";
    }
}

// Stores the parsed number, then rewrites the text from it, so the field shows what was really
// kept: "007" becomes 7, "5000" becomes 999 and "abc" becomes 0. The card's status is not
// recomputed here.
void commit_quantity(ImportedPart& part, std::string& text) {
    part.quantity = parse_quantity(text);
    text = std::to_string(part.quantity);
}

// The part's outline (and holes) in a 52 x 52 box at (x, y).
void draw_thumbnail(zentra::paint::DrawList& dl, const ImportedPart& part, float x, float y,
                    zentra::Color status) {
    // The background goes in before the early returns below, so a part with fewer than three
    // points or with a flat outline still shows an empty box.
    dl.add_rect_filled(zentra::Rect::from_xywh(x, y, 52, 52), ui::kBackground, 3);
    const auto& ring = part.polygon.outer;
    if (ring.size() < 3) return;
    const tarsk::BBox box = part.polygon.bbox();
    const double bw = box.max_x - box.min_x;
    const double bh = box.max_y - box.min_y;
    // Both sides must be positive because the scale divides by them; the negated form turns away
    // NaN as well as zero.
    if (!(bw > 0.0) || !(bh > 0.0)) return;
    // The longer side is fitted to 46 pixels and shrunk to 85 percent of that. A 460 x 230 outline
    // gets min(0.2, 0.1) * 0.85 = 0.085 and is drawn about 39 x 20 pixels.
    const double s = 0.85 * std::min(46.0 / bh, 46.0 / bw);
    const double cx = (box.min_x + box.max_x) / 2;
    const double cy = (box.min_y + box.max_y) / 2;
    const float ox = x + 26;
    const float oy = y + 26;
    // Puts the centre of the bounding box on the centre of the thumbnail. The y term is subtracted
    // because part coordinates grow upward here and screen coordinates grow downward; adding it
    // would show the part mirrored.
    const auto map = [&](const tarsk::Vec2& p) {
        return zentra::Vec2{ox + static_cast<float>(s * (p.x - cx)),
                            oy - static_cast<float>(s * (p.y - cy))};
    };
    const zentra::Color fill = ui::with_alpha(status, 0.15f);
    // A fan from the first point fills a convex ring exactly. Other rings use the triangles stored
    // with the part, and fall back to the same fan when there are none.
    if (part.convex || part.triangles.empty()) {
        for (std::size_t i = 1; i + 1 < ring.size(); ++i)
            dl.add_tri_filled(map(ring[0]), map(ring[i]), map(ring[i + 1]), fill);
    } else {
        // The triangles are a flat list of outline indices, three to a triangle. The t + 2 bound
        // leaves out an incomplete last triple, and the check inside skips a triple that points
        // past the ring instead of reading beyond its end.
        for (std::size_t t = 0; t + 2 < part.triangles.size(); t += 3) {
            const auto a = part.triangles[t];
            const auto b = part.triangles[t + 1];
            const auto c = part.triangles[t + 2];
            if (a >= ring.size() || b >= ring.size() || c >= ring.size()) continue;
            dl.add_tri_filled(map(ring[a]), map(ring[b]), map(ring[c]), fill);
        }
    }
    const zentra::Color edge = ui::with_alpha(status, 0.7f);
    for (std::size_t i = 0; i < ring.size(); ++i)
        dl.add_line(map(ring[i]), map(ring[(i + 1) % ring.size()]), edge);
    // Holes are not cut out of the fill but painted over it in the background colour, so they have
    // to come after the body. Their outlines follow their own fill, or it would cover them.
    for (const auto& hole : part.polygon.holes) {
        if (hole.size() < 3) continue;
        for (std::size_t i = 1; i + 1 < hole.size(); ++i)
            dl.add_tri_filled(map(hole[0]), map(hole[i]), map(hole[i + 1]), ui::kBackground);
        for (std::size_t i = 0; i < hole.size(); ++i)
            dl.add_line(map(hole[i]), map(hole[(i + 1) % hole.size()]),
                        ui::with_alpha(status, 0.5f));
    }
}

// The horizontal bar is drawn for both boxes; the vertical one is added to turn the minus into a
// plus.
void draw_step_box(zentra::paint::DrawList& dl, const zentra::Rect& r, bool hovered, bool plus) {
    dl.add_rect_filled(r, hovered ? ui::kHover : ui::kPanel, 3);
    dl.add_rect_outline(r, ui::kBorder, 1.0f, 3);
    const float cx = (r.min_x + r.max_x) / 2;
    const float cy = (r.min_y + r.max_y) / 2;
    dl.add_line({cx - 5, cy}, {cx + 5, cy}, ui::kPrimary, 2.0f);
    if (plus) dl.add_line({cx, cy - 5}, {cx, cy + 5}, ui::kPrimary, 2.0f);
}

}  // namespace

// Runs once a frame and both draws and reacts to input. It first brings the per-card lists in line
// with st.parts and commits a quantity left behind, then works from top to bottom. What has to
// last until the next frame, such as the selection, the typed texts and the card being edited,
// lives in import_state.
void NestingApp::draw_part_cards(zentra::Context& ctx, float w, float h) {
    ImportState& st = import_state;
    auto& dl = ctx.draw_list();
    const auto& input = ctx.input();
    const zentra::Vec2 mouse = input.mouse_pos;
    const bool enabled = !ctx.layout().disabled;
    // Every hand-made hit test below goes through this flag, so a disabled layout stops the cards,
    // the step boxes and the stock chooser together.
    const bool press = enabled && input.mouse_pressed[0];
    const std::size_t n = st.parts.size();
    // The cards start at x = 308, so this width leaves 8 pixels free at the right edge: 308 + (w -
    // 316) = w - 8.
    const float W = w - 316;
    const float P = h - 92;

    // 1. Lists aligned with the cards.
    if (st.selection.size() != n) st.selection.resize(n, false);
    // When the number of parts has changed, the old texts may belong to other cards, so they are
    // rebuilt from the stored quantities. Clearing the field numbers forces the next block to hand
    // out new ones.
    if (st.quantity_texts.size() != n) {
        st.quantity_texts.resize(n);
        for (std::size_t k = 0; k < n; ++k)
            st.quantity_texts[k] = std::to_string(st.parts[k].quantity);
        st.quantity_fields.clear();
    }
    // Numbers come from a counter that only goes up here, so a new card does not take the number
    // of one that is gone, and keyboard focus left on an old field cannot land on a new card.
    if (st.quantity_fields.size() != n) {
        st.quantity_fields.resize(n);
        for (int& field : st.quantity_fields) field = st.next_quantity_field++;
    }
    const zentra::WidgetId qty_id = zentra::make_id("card_qty");
    // The widget id comes from the card's stored number, not its position. After some parts have
    // moved to the job the remaining cards shift up, and each still keeps its own field id.
    const auto field_of = [&](std::size_t k) { return qty_id.derive(st.quantity_fields[k]); };
    // A quantity field that lost the focus since last frame commits its text.
    if (st.editing_quantity >= 0) {
        const auto k = static_cast<std::size_t>(st.editing_quantity);
        // The index was saved last frame and the list may have become shorter since, so it is
        // checked before use.
        if (k >= n) {
            st.editing_quantity = -1;
        } else if (!ctx.is_focused(ctx.resolve_id(field_of(k)))) {
            commit_quantity(st.parts[k], st.quantity_texts[k]);
            st.editing_quantity = -1;
        }
    }
    int selected_count = 0;
    int counts[3] = {0, 0, 0};
    for (std::size_t k = 0; k < n; ++k) {
        // Counted before the buttons below act, so a click on Select All or Clear reaches the pill
        // and the assign button in the next frame.
        if (st.selection[k]) ++selected_count;
        // The summary text reads these slots as ready, warning and invalid, so it relies on those
        // statuses having the values 0, 1 and 2 in that order. Other values are left out, and the
        // three figures then add up to less than n.
        const int s = static_cast<int>(st.parts[k].status);
        if (s >= 0 && s < 3) ++counts[s];
    }
    char text[160];

    // 2. Header and summary.
    ctx.layout().set_cursor(308, 76);
    zentra::LabeledSeparator(ctx, zentra::make_id("cards_hdr"), "IMPORTED PARTS", W,
                             section_header_options(W));
    std::snprintf(text, sizeof text, "%zu parts: %d ready, %d warning, %d invalid", n, counts[0],
                  counts[1], counts[2]);
    dl.add_text({308, 100}, text, ui::kSecondary, 10);

    // 3. Selection bar.
    const zentra::Rect bar = zentra::Rect::from_xywh(308, 114, 210, 34);
    dl.add_rect_filled(bar, ui::kCard, 4);
    dl.add_rect_outline(bar, ui::kBorder, 1.0f, 4);
    ctx.layout().set_cursor(312, 117);
    // Ctrl+A is left alone while a quantity is being edited, so that a key press meant for the
    // text field does not select all the cards.
    const bool ctrl_a =
        enabled && st.editing_quantity < 0 && input.key_pressed('A') && input.ctrl_down();
    if (zentra::Button(
            ctx, zentra::make_id("sel_all"), "Select All", 82, 28,
            selected_count == 0 ? zentra::ButtonVariant::Primary : zentra::ButtonVariant::Ghost)
            .has(zentra::kWidgetClicked) ||
        ctrl_a)
        std::fill(st.selection.begin(), st.selection.end(), true);
    ctx.layout().set_cursor(398, 117);
    if (zentra::Button(
            ctx, zentra::make_id("sel_clear"), "Clear", 56, 28,
            selected_count == 0 ? zentra::ButtonVariant::Ghost : zentra::ButtonVariant::Warning)
            .has(zentra::kWidgetClicked))
        std::fill(st.selection.begin(), st.selection.end(), false);
    std::snprintf(text, sizeof text, "%d/%zu", selected_count, n);
    // The width is estimated at 6.5 pixels a character plus 12 for the ends: "3/12" gives 4 * 6.5
    // + 12 = 38.
    const float pill_w = 6.5f * static_cast<float>(std::string_view(text).size()) + 12;
    dl.add_rect_filled(zentra::Rect::from_xywh(458, 121, pill_w, 20),
                       selected_count == 0 ? ui::kBackground : ui::with_alpha(ui::kGreen, 0.15f),
                       10);
    dl.add_text({464, 123}, text, selected_count == 0 ? ui::kMuted : ui::kGreen, 10);

    // 4. Material and thickness.
    const float controls_x = 308 + 0.45f * W;
    // The entries are written out one by one. If kMaterialCount grows, the added slots stay empty
    // strings until their names are listed here too; the thickness list below works the same way.
    static constexpr std::string_view kMaterials[kMaterialCount] = {
        kMaterialShortNames[0], kMaterialShortNames[1], kMaterialShortNames[2],
        kMaterialShortNames[3], kMaterialShortNames[4], kMaterialShortNames[5],
        kMaterialShortNames[6], kMaterialShortNames[7]};
    static constexpr std::string_view kThicknesses[kThicknessCount] = {
        kThicknessLabels[0], kThicknessLabels[1], kThicknessLabels[2], kThicknessLabels[3],
        kThicknessLabels[4], kThicknessLabels[5], kThicknessLabels[6], kThicknessLabels[7],
        kThicknessLabels[8], kThicknessLabels[9]};
    zentra::SegmentedControlOptions seg;
    seg.width = 0.55f * W;
    seg.height = 34;
    seg.font_size = 11;
    dl.add_text({controls_x - 70, 124}, "MATERIAL", ui::kSecondary, 10);
    ctx.layout().set_cursor(controls_x, 114);
    zentra::SegmentedControl(ctx, zentra::make_id("mat_seg"), kMaterials, &st.material_choice, seg);
    dl.add_text({controls_x - 78, 164}, "THICKNESS", ui::kSecondary, 10);
    ctx.layout().set_cursor(controls_x, 154);
    zentra::SegmentedControl(ctx, zentra::make_id("thk_seg"), kThicknesses, &st.thickness_choice,
                             seg);
    ctx.layout().set_cursor(308, 154);
    // Both branches use the same widget id, so the button keeps its identity while its label
    // changes. With nothing selected its click result is ignored.
    if (selected_count == 0) {
        zentra::Button(ctx, zentra::make_id("apply_assign"), "Select Parts to Assign", 180, 34,
                       zentra::ButtonVariant::Ghost);
    } else {
        std::snprintf(text, sizeof text, "Assign to %d Selected", selected_count);
        if (zentra::Button(ctx, zentra::make_id("apply_assign"), text, 180, 34,
                           zentra::ButtonVariant::Primary)
                .has(zentra::kWidgetClicked)) {
            const int m = st.material_choice;
            const int t = st.thickness_choice;
            for (std::size_t k = 0; k < n; ++k) {
                if (!st.selection[k]) continue;
                ImportedPart& part = st.parts[k];
                // A choice outside the table clears the value instead of indexing past its end. A
                // part that is otherwise sound then counts as pending and cannot be transferred.
                part.material = m >= 0 && m < kMaterialCount ? kMaterialNames[m] : "";
                part.thickness = t >= 0 && t < kThicknessCount ? kThicknessTable[t] : 0.0f;
                // Comes after both values are stored, so the status is worked out from the new
                // pair and not from a mix of old and new.
                part.status = part.compute_status();
            }
        }
    }
    dl.add_line({300, 194}, {w, 194}, ui::kBorder);

    // 5. Card list; only the cards inside the view are laid out.
    const float view_h = std::max(80.0f, P - 222);
    ctx.layout().set_cursor(300, 198);
    // Each card takes 88 pixels, 82 for itself and 6 for the gap, and the extra 8 leave a margin
    // around the list. Ten cards make a content height of 888.
    const auto area = zentra::ScrollView(ctx, zentra::make_id("card_scroll"), &st.card_scroll,
                                         88.0f * static_cast<float>(n) + 8, w - 300, view_h);
    const float first_y = area.content.min_y + 4;
    // Finds where to start without visiting the cards scrolled away above. With the view 500
    // pixels below the first card's top, (500 - 82) / 88 = 4.75 gives card 4, which spans 352 to
    // 434 and is skipped in the loop; card 5, from 440 to 522, is the first one drawn. The lower
    // bound of 0 keeps a negative result out of the unsigned cast.
    const auto first = static_cast<std::size_t>(
        std::max(0.0f, std::floor((area.viewport.min_y - first_y - 82) / 88.0f)));
    // Room for the title at about 7 pixels a character, after the thumbnail on the left and the
    // pill and stepper on the right. With W = 600 it is 354 / 7, cut to 50.
    const float m_chars = std::trunc((W - 246) / 7);
    int focused_card = -1;
    for (std::size_t k = first; k < n; ++k) {
        const zentra::Rect C = zentra::Rect::from_xywh(
            area.content.min_x + 8, first_y + 88.0f * static_cast<float>(k), W, 82);
        // Cards lie in rising order, so the first one below the view ends the loop.
        if (C.min_y > area.viewport.max_y) break;
        if (C.max_y < area.viewport.min_y) continue;
        ImportedPart& part = st.parts[k];
        const int card = static_cast<int>(k);
        const zentra::Color status = part_status_color(part.status);
        const bool selected = st.selection[k];
        // A card only partly inside the view is still laid out in full, so its hit tests also need
        // the pointer to be inside the list; otherwise a click on the controls above or below
        // would reach the hidden part.
        const bool in_view = area.viewport.contains(mouse);
        dl.add_rect_filled(C, ui::kCard, 4);
        if (selected)
            dl.add_rect_outline(C, ui::kGreen, 2.0f, 4);
        else
            dl.add_rect_outline(C, ui::with_alpha(status, 0.15f), 1.0f, 4);
        dl.add_rect_filled(zentra::Rect::from_xywh(C.min_x + 1, C.min_y + 1, 3, 80), status, 2);
        dl.add_rect_filled(zentra::Rect::from_xywh(C.min_x + 1, C.min_y + 76, W - 2, 4),
                           ui::with_alpha(status, 0.35f), 2);
        draw_thumbnail(dl, part, C.min_x + 8, C.min_y + 8, status);

        // Title.
        std::string title = part.name;
        if (m_chars > 5 && static_cast<float>(title.size()) > m_chars) {
            // Leaves two places for the dots: with room for 20, a longer title keeps 18 bytes. The
            // step back below moves off UTF-8 continuation bytes, so that no character is split in
            // half.
            std::size_t keep = static_cast<std::size_t>(m_chars) - 2;
            while (keep > 0 && (static_cast<unsigned char>(title[keep]) & 0xC0) == 0x80) --keep;
            title = title.substr(0, keep) + "..";
        }
        dl.add_text_mono({C.min_x + 66, C.min_y + 8}, title, status, 11);

        // Status pill.
        const bool assign = part.status == ImportStatus::Warning &&
                            (part.material.empty() || !(part.thickness > 0.0f)) &&
                            part.category == LayerCategory::Cut && part.area > 0.0 &&
                            part.vertex_count >= 3 && part.invalid_reason.empty();
        // "Assign" replaces "Warning" when the geometry is fine and just the material or thickness
        // is missing, which tells the user what to do about it.
        const char* pill_text = assign ? "Assign" : part_status_name(part.status);
        const float pw = 6.5f * static_cast<float>(std::string_view(pill_text).size()) + 20;
        // The pill ends 100 pixels from the card's right edge and the stepper begins at 96, which
        // leaves a gap of 4 whatever the label's width.
        const float px = C.max_x - 100 - pw;
        dl.add_rect_filled(zentra::Rect::from_xywh(px, C.min_y + 6, pw, 18),
                           ui::with_alpha(status, 0.18f), 9);
        dl.add_circle_filled({px + 9, C.min_y + 15}, 3, status);
        dl.add_text({px + 16, C.min_y + 7}, pill_text, status, 10);

        // Quantity stepper.
        const float Q = C.min_x + W - 96;
        const zentra::Rect minus = zentra::Rect::from_xywh(Q, C.min_y + 5, 22, 22);
        const zentra::Rect plus = zentra::Rect::from_xywh(Q + 68, C.min_y + 5, 22, 22);
        const zentra::Rect stepper = zentra::Rect::from_xywh(Q, C.min_y + 5, 90, 22);
        draw_step_box(dl, minus, in_view && minus.contains(mouse), false);
        draw_step_box(dl, plus, in_view && plus.contains(mouse), true);
        const zentra::WidgetId field = field_of(k);
        // A step from a field being typed in goes from the typed number.
        if (press && in_view && (minus.contains(mouse) || plus.contains(mouse)) &&
            ctx.is_focused(ctx.resolve_id(field)))
            commit_quantity(part, st.quantity_texts[k]);
        // The step follows the commit above, so with 12 stored and 20 typed a press on minus gives
        // 19, not 11. The text is rewritten at once to match.
        if (press && in_view && minus.contains(mouse) && part.quantity > 0) {
            --part.quantity;
            st.quantity_texts[k] = std::to_string(part.quantity);
        }
        if (press && in_view && plus.contains(mouse) && part.quantity < 999) {
            ++part.quantity;
            st.quantity_texts[k] = std::to_string(part.quantity);
        }
        const bool had_focus = ctx.is_focused(ctx.resolve_id(field));
        // Without focus the text simply mirrors the stored quantity. This is why a field that lost
        // its focus is committed at the top of the function: here its typed text would be
        // overwritten first.
        if (!had_focus) st.quantity_texts[k] = std::to_string(part.quantity);
        // The field fills the 44 pixels between the step boxes; it scales the width it is
        // given, so above scale 1 it gets less, or it would lie over the plus box.
        const float field_w = 42.0f / std::max(1.0f, ctx.ui_scale().factor());
        ctx.layout().set_cursor(Q + 24, C.min_y + 4);
        // Where a card runs past the list's edge its field lies hidden under the assignment
        // row or the stock chooser: the pointer reaches the field only inside the list.
        const auto r = [&] {
            const zentra::PointerWithheld outside_list(ctx.input(), !in_view);
            return zentra::TextInput(ctx, field, &st.quantity_texts[k], field_w, false, {}, 3);
        }();
        if (r.has(zentra::kWidgetEnterPressed)) {
            commit_quantity(part, st.quantity_texts[k]);
            ctx.set_focus(zentra::kNoId);
        } else if (ctx.is_focused(ctx.resolve_id(field))) {
            focused_card = card;
        }

        // Info and material lines.
        std::snprintf(text, sizeof text, "%s  |  %s  |  %dv", format_area_m2(part.area).c_str(),
                      part.convex ? "Convex" : "Concave", part.vertex_count);
        std::string info = text;
        if (part.unitless) info += "  |  no units in the drawing: taken as mm";
        dl.add_text({C.min_x + 66, C.min_y + 36}, info, ui::kSecondary, 10);
        const bool has_material = !part.material.empty();
        const bool has_thickness = part.thickness > 0.0f;
        // The reason a part is invalid takes the place of the material line, even when material
        // and thickness are already set.
        if (!part.invalid_reason.empty()) {
            dl.add_text({C.min_x + 66, C.min_y + 54}, "Invalid: " + part.invalid_reason, ui::kRed,
                        10);
        } else if (has_material && has_thickness) {
            float tx = C.min_x + 66;
            // The coloured dot appears for a material found in the table, and the text then moves
            // 12 pixels right to make room. A name that is not in the table is printed without a
            // dot.
            for (int m = 0; m < kMaterialCount; ++m) {
                if (part.material == kMaterialNames[m]) {
                    dl.add_circle_filled({C.min_x + 69, C.min_y + 59}, 3.5f,
                                         material_chip_color(m));
                    tx += 12;
                    break;
                }
            }
            std::snprintf(text, sizeof text, "%s  %.1fmm", part.material.c_str(), part.thickness);
            dl.add_text({tx, C.min_y + 54}, text, ui::kPrimary, 10);
        } else if (has_material) {
            dl.add_text({C.min_x + 66, C.min_y + 54},
                        part.material + " \xE2\x80\x94 thickness not set", ui::kSecondary, 10);
        } else if (has_thickness) {
            std::snprintf(text, sizeof text, "%.1fmm \xE2\x80\x94 material not set",
                          part.thickness);
            dl.add_text({C.min_x + 66, C.min_y + 54}, text, ui::kSecondary, 10);
        } else {
            dl.add_text({C.min_x + 66, C.min_y + 54}, "Select + assign material above", ui::kMuted,
                        10);
        }

        // Selection.
        if (press && in_view && C.contains(mouse)) {
            // A press on the stepper selects the card and leaves it selected. If it toggled like
            // the rest of the card, each second step would drop the selection.
            if (stepper.contains(mouse))
                st.selection[k] = true;
            else
                st.selection[k] = !st.selection[k];
        }
        // A card scrolled partly out of the list is cut at the list's edge: beyond it lie the
        // assignment controls above and the stock chooser and Go to Nest below.
        const zentra::Rect shown{C.min_x, std::max(C.min_y, area.viewport.min_y), C.max_x,
                                 std::min(C.max_y, area.viewport.max_y)};
        zentra::Tooltip(ctx, zentra::make_id("card_tip").derive(card), part.source, shown);
    }
    ctx.end_child();
    // A field whose card has been scrolled out of view is not laid out, but it keeps the focus
    // and its typed text: it is still the field being edited, or its text would be lost.
    if (focused_card < 0 && st.editing_quantity >= 0 &&
        static_cast<std::size_t>(st.editing_quantity) < n &&
        ctx.is_focused(ctx.resolve_id(field_of(static_cast<std::size_t>(st.editing_quantity)))))
        focused_card = st.editing_quantity;
    // A press outside the stepper of the field being edited commits it.
    if (focused_card >= 0 && press) {
        const auto k = static_cast<std::size_t>(focused_card);
        // Worked out anew because the edited card may be scrolled away and skipped by the loop.
        // The figures must stay equal to those used there, or the stepper's area would no longer
        // match what is drawn.
        const zentra::Rect C = zentra::Rect::from_xywh(
            area.content.min_x + 8, first_y + 88.0f * static_cast<float>(k), W, 82);
        const zentra::Rect stepper = zentra::Rect::from_xywh(C.min_x + W - 96, C.min_y + 5, 90, 22);
        // The viewport test counts a press on the part of the stepper hidden beyond the list's
        // edge as a press outside it.
        if (!stepper.contains(mouse) || !area.viewport.contains(mouse)) {
            commit_quantity(st.parts[k], st.quantity_texts[k]);
            ctx.set_focus(zentra::kNoId);
            focused_card = -1;
        }
    }
    // Hands the edited card on to the next frame, where the check at the top commits its text if
    // the focus has gone by then; -1 means that no field is being edited.
    st.editing_quantity = focused_card;

    // 6. Bottom area: the stock to nest onto.
    const float y0 = P - 20;
    dl.add_line({300, y0 - 4}, {w, y0 - 4}, ui::kBorder);
    dl.add_text({308, y0 + 6}, "NEST ONTO:", ui::kSecondary, 10);
    const zentra::Rect chooser = zentra::Rect::from_xywh(388, y0, W - 80, 28);
    const bool over_chooser = chooser.contains(mouse);
    dl.add_rect_filled(chooser, over_chooser ? ui::kHover : ui::kCard, 4);
    dl.add_rect_outline(chooser, ui::kBorder, 1.0f, 4);
    dl.add_text({chooser.max_x - 18, y0 + 6}, ">", ui::kMuted, 10);
    const int active = settings.active_stock_idx;
    const auto& stock = settings.stock_list;
    // An index outside the stock list stands for the custom sheet, whose size comes straight from
    // the settings.
    if (active < 0 || active >= static_cast<int>(stock.size())) {
        std::snprintf(text, sizeof text, "Custom (%.0fx%.0f)", settings.sheet_width,
                      settings.sheet_height);
    } else {
        const StockEntry& e = stock[static_cast<std::size_t>(active)];
        std::snprintf(text, sizeof text, "%.0fx%.0f %s %smm", e.width, e.height,
                      kMaterialShortNames[std::clamp(e.material, 0, kMaterialCount - 1)],
                      kThicknessLabels[std::clamp(e.thickness, 0, kThicknessCount - 1)]);
    }
    dl.add_text({398, y0 + 6}, text, ui::kPrimary, 10);
    if (press && over_chooser) {
        // Each press moves to the next entry and, after the last, back to the custom sheet: with
        // three entries the order is -1, 0, 1, 2, -1. The label above is already drawn, so it
        // changes in the next frame.
        if (active + 1 >= 0 && active + 1 < static_cast<int>(stock.size()))
            select_stock(active + 1);
        else
            settings.active_stock_idx = -1;
    }

    // 7. Go to Nest.
    int transferable = 0;
    int pending = 0;
    long long instances = 0;
    for (const ImportedPart& part : st.parts) {
        // Counted after the assignment, stepping and commits above, so the button's label already
        // reflects what was done in this frame.
        if (is_transferable(part)) {
            ++transferable;
            instances += part.quantity;
        } else if (is_pending(part)) {
            ++pending;
        }
    }
    ctx.layout().set_cursor(308, y0 + 34);
    if (transferable > 0) {
        if (pending == 0)
            std::snprintf(text, sizeof text, "Go to Nest (%lld parts)", instances);
        else
            std::snprintf(text, sizeof text, "Go to Nest (%lld parts, %d pending)", instances,
                          pending);
        // This click comes last on purpose: the transfer replaces st.parts and its lists, after
        // which n and the indices taken earlier no longer fit them.
        if (zentra::Button(
                ctx, zentra::make_id("go_nest"), text, W, 32,
                pending == 0 ? zentra::ButtonVariant::Success : zentra::ButtonVariant::Warning)
                .has(zentra::kWidgetClicked))
            transfer_imported_parts();
    } else {
        if (pending == 0)
            std::snprintf(text, sizeof text, "No Cut Parts");
        else
            std::snprintf(text, sizeof text, "Assign Material to %d Part%s", pending,
                          pending == 1 ? "" : "s");
        zentra::Button(ctx, zentra::make_id("go_nest"), text, W, 32, zentra::ButtonVariant::Ghost);
    }
}

// Copies each transferable part into the job as a definition plus a list entry, and collects all
// the others with their selection, text and field number. The import state is then replaced by
// what was kept, and the view switches screens whether or not a part moved.
void NestingApp::transfer_imported_parts() {
    ImportState& st = import_state;
    clear_export_previews();
    std::vector<ImportedPart> kept;
    std::vector<bool> kept_selection;
    std::vector<std::string> kept_texts;
    std::vector<int> kept_fields;
    bool moved = false;
    for (std::size_t k = 0; k < st.parts.size(); ++k) {
        ImportedPart& part = st.parts[k];
        if (!is_transferable(part)) {
            kept.push_back(std::move(part));
            // The three side lists are brought to the right length only while the cards are drawn,
            // so they may be shorter than the parts here; a missing value gets a default.
            kept_selection.push_back(k < st.selection.size() && st.selection[k]);
            kept_texts.push_back(k < st.quantity_texts.size() ? st.quantity_texts[k]
                                                              : std::to_string(part.quantity));
            kept_fields.push_back(k < st.quantity_fields.size() ? st.quantity_fields[k]
                                                                : st.next_quantity_field++);
            continue;
        }
        // Read before the push, the current size is the index the new definition will have, and
        // the entry uses it to refer back to that definition.
        const auto id = static_cast<std::uint32_t>(job.problem.parts.size());
        job.problem.parts.push_back(tarsk::import::to_part_definition(part, id));
        tarsk::import::PartEntry entry;
        entry.code = part.name;
        entry.name = part.source;
        entry.definition_index = id;
        // A transferable part has a quantity of at least 1, so the change to an unsigned type
        // cannot wrap a negative number.
        entry.quantity = static_cast<std::uint32_t>(part.quantity);
        entry.area = part.area;
        job.part_list.push_back(std::move(entry));
        moved = true;
    }
    // The default sheet when the job has none, and the spacing, kerf and rotation settings.
    sync_problem_from_settings();
    const int active = settings.active_stock_idx;
    if (active >= 0 && active < static_cast<int>(settings.stock_list.size())) {
        // The sheet limit is only ever lowered to the stock at hand: 5 in stock turns a limit of
        // 20 into 5 and leaves a limit of 3 alone. A quantity of 0 or less sets no limit.
        const int quantity = settings.stock_list[static_cast<std::size_t>(active)].quantity;
        if (quantity > 0) settings.max_sheets = std::min(quantity, settings.max_sheets);
    }
    if (moved) job_changed(JobChange::Parts);
    // All four lists are replaced together, since a card is found by the same index in each of
    // them.
    st.parts = std::move(kept);
    st.selection = std::move(kept_selection);
    st.quantity_texts = std::move(kept_texts);
    st.quantity_fields = std::move(kept_fields);
    st.editing_quantity = -1;
    st.parts_imported = !st.parts.empty();
    job.selected_part = -1;
    ui.screen = 1;
}

}  // namespace voskel

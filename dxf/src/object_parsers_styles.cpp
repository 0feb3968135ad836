// Parsers of the layout, plot-settings, scale and style objects.

#include "object_parser_frame.hpp"

namespace Dravik {
namespace {

using detail::Engaged;
using detail::Flag;
using detail::Occurrences;
using detail::ReadObjectGroups;
using detail::SetPairGroup;
using detail::SetPointGroup;

// The plot-settings groups a LAYOUT and a PLOTSETTINGS share; true when `token` was one.
template <class Record>
bool SharedPlotGroup(const Tokenizer& tokenizer, const Token& token, Record& r) {
    const std::int32_t code = token.code;
    if (code >= 40 && code <= 43) {
        r.margins[code - 40] = tokenizer.ValueAsDouble();
        return true;
    }
    switch (code) {
        case 2:
            r.printer_name.assign(token.value);
            return true;
        case 4:
            r.paper_size_name.assign(token.value);
            return true;
        case 7:
            r.plot_style_sheet.assign(token.value);
            return true;
        case 44:
            r.paper_width = tokenizer.ValueAsDouble();
            return true;
        case 45:
            r.paper_height = tokenizer.ValueAsDouble();
            return true;
        case 46:
        case 47:
            r.plot_origin[code - 46] = tokenizer.ValueAsDouble();
            return true;
        case 48:
        case 49:
            r.window_lower_left[code - 48] = tokenizer.ValueAsDouble();
            return true;
        case 140:
        case 141:
            r.window_upper_right[code - 140] = tokenizer.ValueAsDouble();
            return true;
        case 142:
            r.scale_numerator = tokenizer.ValueAsDouble();
            return true;
        case 143:
            r.scale_denominator = tokenizer.ValueAsDouble();
            return true;
        case 72:
            r.paper_units = tokenizer.ValueAsInt32();
            return true;
        case 73:
            r.plot_rotation = tokenizer.ValueAsInt32();
            return true;
        case 74:
            r.plot_type = tokenizer.ValueAsInt32();
            return true;
        default:
            return false;
    }
}

}  // namespace

EntityParseResult<LayoutObject> ParseLayoutObject(Tokenizer& tokenizer) {
    LayoutObject layout;
    const std::string_view next = ReadObjectGroups(tokenizer, layout, [&](const Token& token) {
        const std::int32_t code = token.code;
        if (SharedPlotGroup(tokenizer, token, layout)) return true;
        if (SetPairGroup(tokenizer, code, 0, layout.limits_min) ||
            SetPairGroup(tokenizer, code, 1, layout.limits_max) ||
            SetPointGroup(tokenizer, code, 2, layout.insertion_base) ||
            SetPointGroup(tokenizer, code, 3, layout.ucs_origin) ||
            SetPointGroup(tokenizer, code, 4, layout.extents_min) ||
            SetPointGroup(tokenizer, code, 5, layout.extents_max) ||
            SetPointGroup(tokenizer, code, 6, layout.ucs_x_axis) ||
            SetPointGroup(tokenizer, code, 7, layout.ucs_y_axis)) {
            return true;
        }
        switch (code) {
            case 1:
                layout.layout_name.assign(token.value);
                return true;
            case 70:
                layout.layout_flags = tokenizer.ValueAsInt32();
                return true;
            case 71:
                layout.tab_order = tokenizer.ValueAsInt32();
                return true;
            case 76:
                layout.value76 = tokenizer.ValueAsInt32();
                return true;
            case 146:
                layout.elevation = tokenizer.ValueAsDouble();
                return true;
            case 331:
                layout.last_active_viewport = ParseHandle(token.value);
                return true;
            case 333:
                if (layout.shade_plot_first == 0) {
                    layout.shade_plot_first = ParseHandle(token.value);
                } else {
                    layout.shade_plot_later = ParseHandle(token.value);
                }
                return true;
            case 345:
                layout.named_ucs = ParseHandle(token.value);
                return true;
            case 346:
                layout.base_ucs = ParseHandle(token.value);
                return true;
            default:
                return false;
        }
    });
    return Engaged(std::move(layout), next);
}

EntityParseResult<PlotSettingsObject> ParsePlotSettingsObject(Tokenizer& tokenizer) {
    PlotSettingsObject plot;
    const std::string_view next = ReadObjectGroups(tokenizer, plot, [&](const Token& token) {
        if (SharedPlotGroup(tokenizer, token, plot)) return true;
        switch (token.code) {
            case 1:
                plot.page_setup_name.assign(token.value);
                return true;
            case 6:
                plot.plot_view_name.assign(token.value);
                return true;
            case 148:
            case 149:
                plot.paper_image_origin[token.code - 148] = tokenizer.ValueAsDouble();
                return true;
            case 75: {
                const std::int32_t v = tokenizer.ValueAsInt32();
                if (static_cast<std::uint32_t>(v) <= 1) {
                    plot.flag75 = v != 0;
                } else {
                    plot.standard_scale_type = v;
                }
                return true;
            }
            case 147:
                plot.scale_factor = tokenizer.ValueAsDouble();
                return true;
            case 70:
                plot.layout_flags = tokenizer.ValueAsInt32();
                return true;
            case 76: {
                const std::int32_t v = tokenizer.ValueAsInt32();
                if (v > 1) {
                    plot.shade_plot_mode = v;
                } else {
                    plot.flag76 = v != 0;
                }
                return true;
            }
            case 77: {
                const std::int32_t v = tokenizer.ValueAsInt32();
                if (v > 1) {
                    plot.shade_plot_resolution = v;
                } else {
                    plot.flag77 = v != 0;
                }
                return true;
            }
            case 78:
                plot.shade_plot_dpi = tokenizer.ValueAsInt32();
                return true;
            case 79:
                plot.flag79 = Flag(tokenizer);
                return true;
            case 333:
                plot.shade_plot_handle = ParseHandle(token.value);
                return true;
            default:
                return false;
        }
    });
    return Engaged(std::move(plot), next);
}

EntityParseResult<ScaleObject> ParseScaleObject(Tokenizer& tokenizer) {
    ScaleObject scale;
    const std::string_view next = ReadObjectGroups(tokenizer, scale, [&](const Token& token) {
        switch (token.code) {
            case 300:
                scale.name.assign(token.value);
                return true;
            case 140:
                scale.paper_units = tokenizer.ValueAsDouble();
                return true;
            case 141:
                scale.drawing_units = tokenizer.ValueAsDouble();
                return true;
            case 290:
                scale.unit_scale = Flag(tokenizer);
                return true;
            default:
                return false;
        }
    });
    return Engaged(std::move(scale), next);
}

EntityParseResult<MLeaderStyleObject> ParseMLeaderStyleObject(Tokenizer& tokenizer) {
    MLeaderStyleObject s;
    const std::string_view next = ReadObjectGroups(tokenizer, s, [&](const Token& token) {
        const auto i32 = [&](std::int32_t& field) { field = tokenizer.ValueAsInt32(); };
        const auto dbl = [&](double& field) { field = tokenizer.ValueAsDouble(); };
        const auto flag = [&](bool& field) { field = Flag(tokenizer); };
        const auto handle = [&](std::uint64_t& field) { field = ParseHandle(token.value); };
        switch (token.code) {
            case 2:
                s.name.assign(token.value);
                break;
            case 3:
                s.description.assign(token.value);
                break;
            case 170:
                i32(s.content_type);
                break;
            case 300:
                s.default_text.assign(token.value);
                break;
            case 173:
                i32(s.leader_line_type);
                break;
            case 91:
                i32(s.leader_line_colour);
                break;
            case 92:
                i32(s.leader_line_weight);
                break;
            case 340:
                handle(s.leader_linetype);
                break;
            case 90:
                i32(s.max_leader_points);
                break;
            case 44:
                dbl(s.arrowhead_size);
                break;
            case 341:
                handle(s.arrowhead_block);
                break;
            case 42:
                dbl(s.landing_gap);
                break;
            case 43:
                dbl(s.dogleg_length);
                break;
            case 290:
                flag(s.landing_enabled);
                break;
            case 291:
                flag(s.dogleg_enabled);
                break;
            case 45:
                dbl(s.text_height);
                break;
            case 93:
                i32(s.text_colour);
                break;
            case 342:
                handle(s.text_style);
                break;
            case 174:
                i32(s.text_left_attachment);
                break;
            case 178:
                i32(s.text_right_attachment);
                break;
            case 175:
                i32(s.text_angle_type);
                break;
            case 176:
                i32(s.text_alignment);
                break;
            case 292:
                flag(s.text_frame);
                break;
            case 297:
                flag(s.text_always_left);
                break;
            case 46:
                dbl(s.alignment_space);
                break;
            case 343:
                handle(s.block_content);
                break;
            case 94:
                i32(s.block_content_colour);
                break;
            case 47:
                dbl(s.block_scale[0]);
                break;
            case 49:
                dbl(s.block_scale[1]);
                break;
            case 140:
                dbl(s.block_scale[2]);
                break;
            case 141:
                dbl(s.block_rotation);
                break;
            case 177:
                i32(s.block_connection);
                break;
            case 293:
                flag(s.block_scale_enabled);
                break;
            case 294:
                flag(s.block_rotation_enabled);
                break;
            case 171:
                i32(s.value171);
                break;
            case 172:
                i32(s.value172);
                break;
            case 40:
                dbl(s.first_segment_angle);
                break;
            case 41:
                dbl(s.second_segment_angle);
                break;
            case 142:
                dbl(s.value142);
                break;
            case 143:
                dbl(s.value143);
                break;
            case 296:
                flag(s.flag296);
                break;
            case 295:
                flag(s.flag295);
                break;
            case 271:
                i32(s.value271);
                break;
            case 272:
                i32(s.value272);
                break;
            case 273:
                i32(s.value273);
                break;
            default:
                return false;
        }
        return true;
    });
    return Engaged(std::move(s), next);
}

EntityParseResult<MLineStyleObject> ParseMLineStyleObject(Tokenizer& tokenizer) {
    MLineStyleObject style;
    bool element_part = false;
    bool pending_set = false;
    MLineStyleElement pending;
    // The 62 and 6 groups between the first 71 and the first 49 go to the first element.
    const auto close = [&] {
        if (!pending_set) return;
        detail::AppendCapped(style.elements, std::move(pending));
        pending = MLineStyleElement{};
        pending_set = false;
    };
    const std::string_view next = ReadObjectGroups(tokenizer, style, [&](const Token& token) {
        switch (token.code) {
            case 2:
                style.name.assign(token.value);
                return true;
            case 3:
                style.description.assign(token.value);
                return true;
            case 70:
                style.flags = tokenizer.ValueAsInt32();
                return true;
            case 51:
                style.start_angle = tokenizer.ValueAsDouble();
                return true;
            case 52:
                style.end_angle = tokenizer.ValueAsDouble();
                return true;
            case 71:
                element_part = true;
                return true;
            case 49: {
                const double offset = tokenizer.ValueAsDouble();
                close();
                pending.offset = offset;
                pending_set = true;
                return true;
            }
            case 62:
                (element_part ? pending.colour : style.fill_colour) = tokenizer.ValueAsInt32();
                return true;
            case 6:
                if (element_part) pending.linetype.assign(token.value);
                return true;
            default:
                return false;
        }
    });
    close();
    return Engaged(std::move(style), next);
}

EntityParseResult<TableStyleObject> ParseTableStyleObject(Tokenizer& tokenizer) {
    TableStyleObject style;
    std::size_t cell = 0;
    Occurrences two_eighties;
    const std::string_view next = ReadObjectGroups(tokenizer, style, [&](const Token& token) {
        const std::int32_t code = token.code;
        switch (code) {
            case 2:
                style.name.assign(token.value);
                return true;
            case 3:
                style.description.assign(token.value);
                return true;
            case 280:
                if (two_eighties.Next() == 1) {
                    style.version = tokenizer.ValueAsInt32();
                } else {
                    style.title_suppressed = Flag(tokenizer);
                }
                return true;
            case 70:
                style.flow_direction = tokenizer.ValueAsInt32();
                return true;
            case 71:
                style.flags = tokenizer.ValueAsInt32();
                return true;
            case 40:
                style.horizontal_margin = tokenizer.ValueAsDouble();
                return true;
            case 41:
                style.vertical_margin = tokenizer.ValueAsDouble();
                return true;
            case 281:
                style.header_suppressed = Flag(tokenizer);
                return true;
            default:
                break;
        }
        const bool cell_group = code == 7 || code == 140 || code == 170 || code == 62 ||
                                code == 63 || code == 90 || code == 91 || code == 283 ||
                                (code >= 274 && code <= 279) || (code >= 284 && code <= 289) ||
                                (code >= 64 && code <= 69);
        if (!cell_group) return false;
        if (cell >= 3) return true;
        TableStyleCell& c = style.cells[cell];
        if (code == 7) {
            c.text_style.assign(token.value);
        } else if (code == 140) {
            c.text_height = tokenizer.ValueAsDouble();
        } else if (code == 170) {
            c.alignment = tokenizer.ValueAsInt32();
        } else if (code == 62) {
            c.text_colour = tokenizer.ValueAsInt32();
        } else if (code == 63) {
            c.fill_colour = tokenizer.ValueAsInt32();
        } else if (code == 90) {
            c.data_type = tokenizer.ValueAsInt32();
        } else if (code == 91) {
            c.unit_type = tokenizer.ValueAsInt32();
        } else if (code == 283) {
            c.background_enabled = Flag(tokenizer);
            ++cell;
        } else if (code >= 274 && code <= 279) {
            c.border_lineweights[code - 274] = tokenizer.ValueAsInt32();
        } else if (code >= 284 && code <= 289) {
            c.border_visible[code - 284] = Flag(tokenizer);
        } else {
            c.border_colours[code - 64] = tokenizer.ValueAsInt32();
        }
        return true;
    });
    return Engaged(std::move(style), next);
}

EntityParseResult<VisualStyleObject> ParseVisualStyleObject(Tokenizer& tokenizer) {
    VisualStyleObject s;
    const std::string_view next = ReadObjectGroups(tokenizer, s, [&](const Token& token) {
        const auto i32 = [&](std::int32_t& field) { field = tokenizer.ValueAsInt32(); };
        const auto dbl = [&](double& field) { field = tokenizer.ValueAsDouble(); };
        switch (token.code) {
            case 2:
                s.name.assign(token.value);
                break;
            case 1:
                s.text1.assign(token.value);
                break;
            case 70:
                i32(s.value70);
                break;
            case 71:
                i32(s.value71);
                break;
            case 72:
                i32(s.value72);
                break;
            case 73:
                i32(s.value73);
                break;
            case 40:
                dbl(s.value40);
                break;
            case 41:
                dbl(s.value41);
                break;
            case 74:
                i32(s.value74);
                break;
            case 91:
                i32(s.value91);
                break;
            case 92:
                s.value92 = static_cast<std::int32_t>(static_cast<std::uint32_t>(
                    static_cast<std::uint64_t>(tokenizer.ValueAsInt64())));
                break;
            case 75:
                i32(s.value75);
                break;
            case 175:
                i32(s.value175);
                break;
            case 176:
                i32(s.value176);
                break;
            case 43:
                dbl(s.value43);
                break;
            default:
                return false;
        }
        return true;
    });
    return Engaged(std::move(s), next);
}

EntityParseResult<DetailViewStyleObject> ParseDetailViewStyleObject(Tokenizer& tokenizer) {
    DetailViewStyleObject s;
    Occurrences sixty_twos, forties, handles;
    const std::string_view next = ReadObjectGroups(tokenizer, s, [&](const Token& token) {
        switch (token.code) {
            case 2:
                s.name.assign(token.value);
                return true;
            case 90:
                s.value90 = tokenizer.ValueAsInt32();
                return true;
            case 300:
                s.text300.assign(token.value);
                return true;
            case 62:
                (sixty_twos.Next() == 1 ? s.first62 : s.later62) = tokenizer.ValueAsInt32();
                return true;
            case 40:
                (forties.Next() == 1 ? s.first40 : s.later40) = tokenizer.ValueAsDouble();
                return true;
            case 340:
                (handles.Next() == 1 ? s.first340 : s.later340) = ParseHandle(token.value);
                return true;
            default:
                return false;
        }
    });
    return Engaged(std::move(s), next);
}

EntityParseResult<SectionViewStyleObject> ParseSectionViewStyleObject(Tokenizer& tokenizer) {
    SectionViewStyleObject s;
    Occurrences twos, sixty_twos, forties;
    const std::string_view next = ReadObjectGroups(tokenizer, s, [&](const Token& token) {
        switch (token.code) {
            case 2:
                (twos.Next() == 1 ? s.name : s.later2).assign(token.value);
                return true;
            case 90:
                s.value90 = tokenizer.ValueAsInt32();
                return true;
            case 300:
                s.text300.assign(token.value);
                return true;
            case 62:
                (sixty_twos.Next() == 1 ? s.first62 : s.later62) = tokenizer.ValueAsInt32();
                return true;
            case 40: {
                const std::uint64_t n = forties.Next();
                const double v = tokenizer.ValueAsDouble();
                if (n == 1) s.first40 = v;
                if (n == 2) s.second40 = v;
                if (n == 3) s.third40 = v;
                return true;
            }
            case 340:
                s.handle340 = ParseHandle(token.value);
                return true;
            default:
                return false;
        }
    });
    return Engaged(std::move(s), next);
}

}  // namespace Dravik

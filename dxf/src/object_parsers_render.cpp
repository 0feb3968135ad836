// Parsers of the material, light, render-settings, associative, evaluation, section-settings,
// image, underlay, geographic and drawing-variable objects.

#include "object_parser_frame.hpp"

namespace Dravik {
namespace {

using detail::AppendCapped;
using detail::Engaged;
using detail::Flag;
using detail::Occurrences;
using detail::ReadObjectGroups;
using detail::SetPairGroup;
using detail::SetPointGroup;

// Stores occurrence `n` (from 1) of a repeated group in slot n - 1 of `slots`, when it has one.
template <std::size_t N>
void AtOccurrence(std::uint64_t n, std::int32_t value, std::int32_t (&slots)[N]) {
    if (n >= 1 && n <= N) slots[n - 1] = value;
}

}  // namespace

EntityParseResult<MaterialObject> ParseMaterialObject(Tokenizer& tokenizer) {
    MaterialObject m;
    const std::string_view next = ReadObjectGroups(tokenizer, m, [&](const Token& token) {
        const auto i32 = [&](std::int32_t& field) { field = tokenizer.ValueAsInt32(); };
        const auto dbl = [&](double& field) { field = tokenizer.ValueAsDouble(); };
        switch (token.code) {
            case 1:
                m.name.assign(token.value);
                break;
            case 70:
                i32(m.value70);
                break;
            case 40:
                dbl(m.value40);
                break;
            case 90:
                i32(m.value90);
                break;
            case 71:
                i32(m.value71);
                break;
            case 41:
                dbl(m.value41);
                break;
            case 91:
                i32(m.value91);
                break;
            case 72:
                i32(m.value72);
                break;
            case 42:
                dbl(m.value42);
                break;
            case 92:
                i32(m.value92);
                break;
            case 43:
                dbl(m.value43);
                break;
            case 44:
                dbl(m.value44);
                break;
            case 45:
                dbl(m.value45);
                break;
            case 46:
                dbl(m.value46);
                break;
            case 47:
                dbl(m.value47);
                break;
            case 3:
                m.text3.assign(token.value);
                break;
            case 4:
                m.text4.assign(token.value);
                break;
            default:
                return false;
        }
        return true;
    });
    return Engaged(std::move(m), next);
}

EntityParseResult<LightObject> ParseLightObject(Tokenizer& tokenizer) {
    LightObject l;
    const std::string_view next = ReadObjectGroups(tokenizer, l, [&](const Token& token) {
        const auto i32 = [&](std::int32_t& field) { field = tokenizer.ValueAsInt32(); };
        const auto dbl = [&](double& field) { field = tokenizer.ValueAsDouble(); };
        if (SetPointGroup(tokenizer, token.code, 0, l.position) ||
            SetPointGroup(tokenizer, token.code, 1, l.target)) {
            return true;
        }
        switch (token.code) {
            case 1:
                l.name.assign(token.value);
                break;
            case 70:
                i32(l.light_type);
                break;
            case 290:
                l.on = Flag(tokenizer);
                break;
            case 63:
                i32(l.colour);
                break;
            case 40:
                dbl(l.intensity);
                break;
            case 72:
                i32(l.attenuation_type);
                break;
            case 41:
                dbl(l.attenuation_start);
                break;
            case 42:
                dbl(l.attenuation_end);
                break;
            case 50:
                dbl(l.hotspot_angle);
                break;
            case 51:
                dbl(l.falloff_angle);
                break;
            case 291:
                l.flag291 = Flag(tokenizer);
                break;
            case 73:
                i32(l.shadow_type);
                break;
            case 91:
                i32(l.shadow_map_size);
                break;
            case 280:
                // An integer group read as a double: the text in ASCII, the integer in binary.
                l.shadow_softness = tokenizer.IsBinary()
                                        ? static_cast<double>(tokenizer.ValueAsInt32())
                                        : tokenizer.ValueAsDouble();
                break;
            default:
                return false;
        }
        return true;
    });
    return Engaged(std::move(l), next);
}

EntityParseResult<SunObject> ParseSunObject(Tokenizer& tokenizer) {
    SunObject s;
    const std::string_view next = ReadObjectGroups(tokenizer, s, [&](const Token& token) {
        const auto i32 = [&](std::int32_t& field) { field = tokenizer.ValueAsInt32(); };
        if (SetPointGroup(tokenizer, token.code, 0, s.value10)) return true;
        switch (token.code) {
            case 90:
                i32(s.version);
                break;
            case 290:
                s.on = Flag(tokenizer);
                break;
            case 63:
                i32(s.colour);
                break;
            case 40:
                s.intensity = tokenizer.ValueAsDouble();
                break;
            case 291:
                s.shadows = Flag(tokenizer);
                break;
            case 91:
                i32(s.julian_day);
                break;
            case 92:
                i32(s.seconds);
                break;
            case 292:
                s.daylight_saving = Flag(tokenizer);
                break;
            case 70:
                i32(s.shadow_type);
                break;
            case 71:
                i32(s.shadow_map_size);
                break;
            case 280:
                i32(s.shadow_softness);
                break;
            default:
                return false;
        }
        return true;
    });
    return Engaged(std::move(s), next);
}

EntityParseResult<RenderEnvironmentObject> ParseRenderEnvironmentObject(Tokenizer& tokenizer) {
    RenderEnvironmentObject r;
    Occurrences two_nineties, forties;
    const std::string_view next = ReadObjectGroups(tokenizer, r, [&](const Token& token) {
        switch (token.code) {
            case 90:
                r.version = tokenizer.ValueAsInt32();
                return true;
            case 290:
                (two_nineties.Next() == 1 ? r.fog : r.fog_background) = Flag(tokenizer);
                return true;
            case 280:
                r.value280 = tokenizer.ValueAsInt32();
                return true;
            case 40: {
                const std::uint64_t n = forties.Next();
                if (n <= 4) r.value40[n - 1] = tokenizer.ValueAsDouble();
                return true;
            }
            default:
                return false;
        }
    });
    return Engaged(std::move(r), next);
}

EntityParseResult<RenderGlobalObject> ParseRenderGlobalObject(Tokenizer& tokenizer) {
    RenderGlobalObject r;
    Occurrences nineties;
    const std::string_view next = ReadObjectGroups(tokenizer, r, [&](const Token& token) {
        switch (token.code) {
            case 90: {
                const std::uint64_t n = nineties.Next();
                std::int32_t* slots[] = {&r.version, &r.value90b, &r.value90c, &r.image_width,
                                         &r.image_height};
                if (n <= 5) *slots[n - 1] = tokenizer.ValueAsInt32();
                return true;
            }
            case 290:
                r.flag290 = Flag(tokenizer);
                return true;
            case 1:
                r.text1.assign(token.value);
                return true;
            default:
                return false;
        }
    });
    return Engaged(std::move(r), next);
}

EntityParseResult<MentalRayRenderSettingsObject> ParseMentalRayRenderSettingsObject(
    Tokenizer& tokenizer) {
    MentalRayRenderSettingsObject r;
    Occurrences nineties, forties, two_nineties;
    const std::string_view next = ReadObjectGroups(tokenizer, r, [&](const Token& token) {
        switch (token.code) {
            case 1:
                r.name.assign(token.value);
                return true;
            case 90: {
                const std::uint64_t n = nineties.Next();
                std::int32_t* slots[] = {&r.value90a, &r.value90b, &r.value90c, &r.value90d};
                if (n <= 4) *slots[n - 1] = tokenizer.ValueAsInt32();
                return true;
            }
            case 40:
                (forties.Next() == 1 ? r.first40 : r.later40) = tokenizer.ValueAsDouble();
                return true;
            case 290:
                (two_nineties.Next() == 1 ? r.first290 : r.later290) = Flag(tokenizer);
                return true;
            default:
                return false;
        }
    });
    return Engaged(std::move(r), next);
}

EntityParseResult<RapidRTRenderSettingsObject> ParseRapidRTRenderSettingsObject(
    Tokenizer& tokenizer) {
    RapidRTRenderSettingsObject r;
    Occurrences nineties;
    const std::string_view next = ReadObjectGroups(tokenizer, r, [&](const Token& token) {
        switch (token.code) {
            case 1:
                r.name.assign(token.value);
                return true;
            case 90: {
                const std::uint64_t n = nineties.Next();
                std::int32_t* slots[] = {&r.value90a, &r.value90b, &r.value90c};
                if (n <= 3) *slots[n - 1] = tokenizer.ValueAsInt32();
                return true;
            }
            case 290:
                r.flag290 = Flag(tokenizer);
                return true;
            default:
                return false;
        }
    });
    return Engaged(std::move(r), next);
}

EntityParseResult<AssocActionObject> ParseAssocActionObject(Tokenizer& tokenizer) {
    AssocActionObject a;
    Occurrences nineties;
    const std::string_view next = ReadObjectGroups(tokenizer, a, [&](const Token& token) {
        if (token.code == 90) {
            AtOccurrence(nineties.Next(), tokenizer.ValueAsInt32(), a.value90);
            return true;
        }
        if (token.code == 360) {
            AppendCapped(a.dependency_handles, ParseHandle(token.value));
            return true;
        }
        return false;
    });
    return Engaged(std::move(a), next);
}

EntityParseResult<AssocGeometryDependencyObject> ParseAssocGeometryDependencyObject(
    Tokenizer& tokenizer) {
    AssocGeometryDependencyObject a;
    Occurrences nineties;
    const std::string_view next = ReadObjectGroups(tokenizer, a, [&](const Token& token) {
        if (token.code != 90) return false;
        const std::uint64_t n = nineties.Next();
        if (n <= 3) {
            a.value90[n - 1] = tokenizer.ValueAsInt32();
        } else {
            AppendCapped(a.further90, tokenizer.ValueAsInt32());
        }
        return true;
    });
    return Engaged(std::move(a), next);
}

EntityParseResult<AssocValueDependencyObject> ParseAssocValueDependencyObject(
    Tokenizer& tokenizer) {
    AssocValueDependencyObject a;
    Occurrences nineties;
    const std::string_view next = ReadObjectGroups(tokenizer, a, [&](const Token& token) {
        if (token.code == 90) {
            (nineties.Next() == 1 ? a.first90 : a.later90) = tokenizer.ValueAsInt32();
            return true;
        }
        if (token.code == 290) {
            a.flag290 = Flag(tokenizer);
            return true;
        }
        return false;
    });
    return Engaged(std::move(a), next);
}

EntityParseResult<AssocVariableObject> ParseAssocVariableObject(Tokenizer& tokenizer) {
    AssocVariableObject a;
    Occurrences ones;
    const std::string_view next = ReadObjectGroups(tokenizer, a, [&](const Token& token) {
        switch (token.code) {
            case 1: {
                const std::uint64_t n = ones.Next();
                std::string* slots[] = {&a.name, &a.second1, &a.third1};
                if (n <= 3) slots[n - 1]->assign(token.value);
                return true;
            }
            case 40:
                a.value40 = tokenizer.ValueAsDouble();
                return true;
            case 90:
                a.value90 = tokenizer.ValueAsInt32();
                return true;
            case 290:
                a.flag290 = Flag(tokenizer);
                return true;
            default:
                return false;
        }
    });
    return Engaged(std::move(a), next);
}

EntityParseResult<BasicObject> ParseBasicObject(Tokenizer& tokenizer) {
    BasicObject b;
    Occurrences nineties;
    const std::string_view next = ReadObjectGroups(tokenizer, b, [&](const Token& token) {
        if (token.code != 90) return false;
        (nineties.Next() == 1 ? b.first90 : b.later90) = tokenizer.ValueAsInt32();
        return true;
    });
    return Engaged(std::move(b), next);
}

EntityParseResult<EvaluationGraphObject> ParseEvaluationGraphObject(Tokenizer& tokenizer) {
    EvaluationGraphObject g;
    Occurrences nineties;
    std::int32_t pending_node = -1;
    const std::string_view next = ReadObjectGroups(tokenizer, g, [&](const Token& token) {
        switch (token.code) {
            case 90: {
                const std::uint64_t n = nineties.Next();
                std::int32_t* slots[] = {&g.position1, &g.position2, &g.position3};
                *slots[(n - 1) % 3] = tokenizer.ValueAsInt32();
                return true;
            }
            case 360:
                AppendCapped(g.node_handles, ParseHandle(token.value));
                return true;
            case 91:
                pending_node = tokenizer.ValueAsInt32();
                return true;
            case 92:
                if (pending_node >= 0) {
                    AppendCapped(g.node_values,
                                 GraphNodeValue{pending_node, tokenizer.ValueAsInt32()});
                    pending_node = -1;
                }
                return true;
            default:
                return false;
        }
    });
    return Engaged(std::move(g), next);
}

EntityParseResult<BlockRepresentationDataObject> ParseBlockRepresentationDataObject(
    Tokenizer& tokenizer) {
    BlockRepresentationDataObject b;
    const std::string_view next = ReadObjectGroups(tokenizer, b, [&](const Token& token) {
        if (token.code != 90) return false;
        b.value90 = tokenizer.ValueAsInt32();
        return true;
    });
    return Engaged(std::move(b), next);
}

EntityParseResult<BlockGripLocationComponentObject> ParseBlockGripLocationComponentObject(
    Tokenizer& tokenizer) {
    BlockGripLocationComponentObject b;
    Occurrences nineties;
    const std::string_view next = ReadObjectGroups(tokenizer, b, [&](const Token& token) {
        if (SetPointGroup(tokenizer, token.code, 0, b.location)) return true;
        if (token.code != 90) return false;
        (nineties.Next() == 1 ? b.first90 : b.later90) = tokenizer.ValueAsInt32();
        return true;
    });
    return Engaged(std::move(b), next);
}

EntityParseResult<SectionSettingsObject> ParseSectionSettingsObject(Tokenizer& tokenizer) {
    SectionSettingsObject s;
    Occurrences nineties;
    const std::string_view next = ReadObjectGroups(tokenizer, s, [&](const Token& token) {
        switch (token.code) {
            case 90: {
                const std::uint64_t n = nineties.Next();
                if (n <= 3) {
                    s.value90[n - 1] = tokenizer.ValueAsInt32();
                } else if (n == 4) {
                    s.fourth90 = tokenizer.ValueAsInt32();
                }
                return true;
            }
            case 290:
                s.flag290 = Flag(tokenizer);
                return true;
            case 63:
                s.colour = tokenizer.ValueAsInt32();
                return true;
            default:
                return false;
        }
    });
    return Engaged(std::move(s), next);
}

EntityParseResult<ImageDefObject> ParseImageDefObject(Tokenizer& tokenizer) {
    ImageDefObject d;
    const std::string_view next = ReadObjectGroups(tokenizer, d, [&](const Token& token) {
        if (SetPairGroup(tokenizer, token.code, 0, d.image_size) ||
            SetPairGroup(tokenizer, token.code, 1, d.pixel_size)) {
            return true;
        }
        switch (token.code) {
            case 90:
                d.version = tokenizer.ValueAsInt32();
                return true;
            case 1:
                d.file_name.assign(token.value);
                return true;
            case 280:
                d.loaded = Flag(tokenizer);
                return true;
            case 281:
                d.resolution_units = tokenizer.ValueAsInt32();
                return true;
            default:
                return false;
        }
    });
    return Engaged(std::move(d), next);
}

EntityParseResult<PdfDefinitionObject> ParsePdfDefinitionObject(Tokenizer& tokenizer) {
    PdfDefinitionObject d;
    const std::string_view next = ReadObjectGroups(tokenizer, d, [&](const Token& token) {
        if (token.code == 1) {
            d.file_name.assign(token.value);
            return true;
        }
        if (token.code == 2) {
            (d.page_name.empty() ? d.page_name : d.later2).assign(token.value);
            return true;
        }
        return false;
    });
    return Engaged(std::move(d), next);
}

EntityParseResult<UnderlayDefinitionObject> ParseUnderlayDefinitionObject(Tokenizer& tokenizer) {
    UnderlayDefinitionObject d;
    const std::string_view next = ReadObjectGroups(tokenizer, d, [&](const Token& token) {
        if (token.code == 1) {
            d.file_name.assign(token.value);
            return true;
        }
        if (token.code == 2) {
            d.item_name.assign(token.value);
            return true;
        }
        return false;
    });
    return Engaged(std::move(d), next);
}

EntityParseResult<NavisworksModelDefObject> ParseNavisworksModelDefObject(Tokenizer& tokenizer) {
    NavisworksModelDefObject d;
    const std::string_view next = ReadObjectGroups(tokenizer, d, [&](const Token& token) {
        if (SetPointGroup(tokenizer, token.code, 0, d.value10)) return true;
        switch (token.code) {
            case 1:
                d.path.assign(token.value);
                break;
            case 90:
                d.value90 = tokenizer.ValueAsInt32();
                break;
            case 41:
                d.value41 = tokenizer.ValueAsDouble();
                break;
            case 42:
                d.value42 = tokenizer.ValueAsDouble();
                break;
            case 43:
                d.value43 = tokenizer.ValueAsDouble();
                break;
            case 50:
                d.value50 = tokenizer.ValueAsDouble();
                break;
            default:
                return false;
        }
        return true;
    });
    return Engaged(std::move(d), next);
}

EntityParseResult<GeoDataObject> ParseGeoDataObject(Tokenizer& tokenizer) {
    GeoDataObject g;
    Occurrences forties;
    const std::string_view next = ReadObjectGroups(tokenizer, g, [&](const Token& token) {
        if (SetPointGroup(tokenizer, token.code, 0, g.design_point) ||
            SetPointGroup(tokenizer, token.code, 1, g.reference_point)) {
            return true;
        }
        switch (token.code) {
            case 90:
                g.version = tokenizer.ValueAsInt32();
                break;
            case 70:
                g.coordinate_type = tokenizer.ValueAsInt32();
                break;
            case 1:
                g.text1.assign(token.value);
                break;
            case 2:
                g.text2.assign(token.value);
                break;
            case 40:
                if (forties.Next() == 1) g.horizontal_unit_scale = tokenizer.ValueAsDouble();
                break;
            case 41:
                g.value41 = tokenizer.ValueAsDouble();
                break;
            case 42:
                g.value42 = tokenizer.ValueAsDouble();
                break;
            case 43:
                g.value43 = tokenizer.ValueAsDouble();
                break;
            case 44:
                g.value44 = tokenizer.ValueAsDouble();
                break;
            case 93:
                g.mesh_point_count = tokenizer.ValueAsInt32();
                break;
            case 96:
                g.mesh_face_count = tokenizer.ValueAsInt32();
                break;
            case 294:
                g.sea_level_correction = Flag(tokenizer);
                break;
            case 141:
                g.user_scale = tokenizer.ValueAsDouble();
                break;
            default:
                return false;
        }
        return true;
    });
    return Engaged(std::move(g), next);
}

EntityParseResult<RasterVariablesObject> ParseRasterVariablesObject(Tokenizer& tokenizer) {
    RasterVariablesObject r;
    const std::string_view next = ReadObjectGroups(tokenizer, r, [&](const Token& token) {
        switch (token.code) {
            case 90:
                r.version = tokenizer.ValueAsInt32();
                break;
            case 70:
                r.frame_display = tokenizer.ValueAsInt32();
                break;
            case 71:
                r.quality = tokenizer.ValueAsInt32();
                break;
            case 72:
                r.units = tokenizer.ValueAsInt32();
                break;
            default:
                return false;
        }
        return true;
    });
    return Engaged(std::move(r), next);
}

EntityParseResult<WipeoutVariablesObject> ParseWipeoutVariablesObject(Tokenizer& tokenizer) {
    WipeoutVariablesObject w;
    const std::string_view next = ReadObjectGroups(tokenizer, w, [&](const Token& token) {
        if (token.code != 70) return false;
        w.frame_display = tokenizer.ValueAsInt32();
        return true;
    });
    return Engaged(std::move(w), next);
}

}  // namespace Dravik

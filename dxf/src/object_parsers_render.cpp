// Parsers of the material, light, render-settings, associative, evaluation, section-settings,
// image, underlay, geographic and drawing-variable objects.

#include "object_parser_frame.hpp"

namespace Dravik {
namespace {

using detail::AsFlag;
using detail::AsHandle;
using detail::AsInt32;
using detail::AsReal;
using detail::AsText;
using detail::Bool;
using detail::FirstOnly;
using detail::FirstThenLater;
using detail::Int32;
using detail::Nth;
using detail::NthOf;
using detail::ParseObjectByTable;
using detail::Real;
using detail::RealAt;
using detail::Text;

using Mat = MaterialObject;
// Each entry pairs a DXF group code with the setter for one member. Many members carry their code
// in their name, so the number and the member pointer have to change together: pairing 41 with
// value42 would compile and silently swap two numbers.
constexpr auto kMaterialGroups = detail::Table<Mat>({
    {1, Text<Mat, &Mat::name>},
    {70, Int32<Mat, &Mat::value70>},
    {40, Real<Mat, &Mat::value40>},
    {90, Int32<Mat, &Mat::value90>},
    {71, Int32<Mat, &Mat::value71>},
    {41, Real<Mat, &Mat::value41>},
    {91, Int32<Mat, &Mat::value91>},
    {72, Int32<Mat, &Mat::value72>},
    {42, Real<Mat, &Mat::value42>},
    {92, Int32<Mat, &Mat::value92>},
    {43, Real<Mat, &Mat::value43>},
    {44, Real<Mat, &Mat::value44>},
    {45, Real<Mat, &Mat::value45>},
    {46, Real<Mat, &Mat::value46>},
    {47, Real<Mat, &Mat::value47>},
    {3, Text<Mat, &Mat::text3>},
    {4, Text<Mat, &Mat::text4>},
});

// An integer group read as a double: the text in ASCII, the integer in binary.
void LightShadowSoftness(LightObject& l, const Tokenizer& t, const Token&, std::uint64_t) {
    // Both branches yield a double, and the cast loses nothing, because every 32-bit integer has
    // an exact double. The choice has to be made per file format, which is why 280 has its own
    // setter here instead of a plain table entry.
    l.shadow_softness = t.IsBinary() ? static_cast<double>(t.ValueAsInt32()) : t.ValueAsDouble();
}

using Light = LightObject;
// DXF spreads a point over codes ten apart, so position starts at 10 and goes on at 20 and 30,
// while target starts at 11 and goes on at 21 and 31. A new scalar entry must stay off those
// codes, or two rules in the joined table would compete for one group.
constexpr auto kLightGroups = detail::Join(detail::PointGroups<Light, &Light::position, 10>,
                                           detail::PointGroups<Light, &Light::target, 11>,
                                           detail::Table<Light>({
                                               {1, Text<Light, &Light::name>},
                                               {70, Int32<Light, &Light::light_type>},
                                               {290, Bool<Light, &Light::on>},
                                               {63, Int32<Light, &Light::colour>},
                                               {40, Real<Light, &Light::intensity>},
                                               {72, Int32<Light, &Light::attenuation_type>},
                                               {41, Real<Light, &Light::attenuation_start>},
                                               {42, Real<Light, &Light::attenuation_end>},
                                               {50, Real<Light, &Light::hotspot_angle>},
                                               {51, Real<Light, &Light::falloff_angle>},
                                               {291, Bool<Light, &Light::flag291>},
                                               {73, Int32<Light, &Light::shadow_type>},
                                               {91, Int32<Light, &Light::shadow_map_size>},
                                               {280, LightShadowSoftness},
                                           }));

using Sun = SunObject;
// Group codes have a meaning only within their own object type. 70 is the shadow type here but the
// light type in kLightGroups, and 91 is the Julian day here but the shadow map size there, so
// entries can't be copied from one table to the other.
constexpr auto kSunGroups = detail::Join(detail::PointGroups<Sun, &Sun::value10, 10>,
                                         detail::Table<Sun>({
                                             {90, Int32<Sun, &Sun::version>},
                                             {290, Bool<Sun, &Sun::on>},
                                             {63, Int32<Sun, &Sun::colour>},
                                             {40, Real<Sun, &Sun::intensity>},
                                             {291, Bool<Sun, &Sun::shadows>},
                                             {91, Int32<Sun, &Sun::julian_day>},
                                             {92, Int32<Sun, &Sun::seconds>},
                                             {292, Bool<Sun, &Sun::daylight_saving>},
                                             {70, Int32<Sun, &Sun::shadow_type>},
                                             {71, Int32<Sun, &Sun::shadow_map_size>},
                                             {280, Int32<Sun, &Sun::shadow_softness>},
                                         }));

using RE = RenderEnvironmentObject;
// 290 and 40 may occur more than once in this object, and only their order tells the values apart.
// The first 290 is the fog switch and a later one the fog background; the 40 groups go into
// value40 by position.
constexpr auto kRenderEnvironmentGroups = detail::Table<RE>({
    {90, Int32<RE, &RE::version>},
    {290, &FirstThenLater<RE, AsFlag, &RE::fog, &RE::fog_background>},
    {280, Int32<RE, &RE::value280>},
    {40, &NthOf<RE, AsReal, &RE::value40>},
});

using RG = RenderGlobalObject;
// The order of the members is the order of the 90 groups in the file. For 90 groups of 2, 0, 0,
// 640 and 480, version becomes 2, image_width 640 and image_height 480. Moving or removing a
// member shifts the meaning of those behind it.
constexpr auto kRenderGlobalGroups = detail::Table<RG>({
    {90, &Nth<RG, AsInt32, &RG::version, &RG::value90b, &RG::value90c, &RG::image_width,
              &RG::image_height>},
    {290, Bool<RG, &RG::flag290>},
    {1, Text<RG, &RG::text1>},
});

using MR = MentalRayRenderSettingsObject;
// The four 90 members are filled by order of arrival, so their sequence in this entry is part of
// the format. For 40 and 290 just the first value is told apart from what follows.
constexpr auto kMentalRayGroups = detail::Table<MR>({
    {1, Text<MR, &MR::name>},
    {90, &Nth<MR, AsInt32, &MR::value90a, &MR::value90b, &MR::value90c, &MR::value90d>},
    {40, &FirstThenLater<MR, AsReal, &MR::first40, &MR::later40>},
    {290, &FirstThenLater<MR, AsFlag, &MR::first290, &MR::later290>},
});

using RR = RapidRTRenderSettingsObject;
// As with the other Nth entries, the position in the member list decides which 90 group a member
// receives: the third 90 lands in value90c.
constexpr auto kRapidRTGroups = detail::Table<RR>({
    {1, Text<RR, &RR::name>},
    {90, &Nth<RR, AsInt32, &RR::value90a, &RR::value90b, &RR::value90c>},
    {290, Bool<RR, &RR::flag290>},
});

using AA = AssocActionObject;
// Repeated 360 groups build up a list of handles instead of overwriting one field.
// kMaxObjectListItems is passed as its limit, so the length of the input alone does not decide how
// large the list may grow.
constexpr auto kAssocActionGroups = detail::Table<AA>({
    {90, &NthOf<AA, AsInt32, &AA::value90>},
    {360, &detail::Append<AA, AsHandle, &AA::dependency_handles, kMaxObjectListItems>},
});

// The first three 90 groups fill the array; later ones are appended to the list.
void GeometryDependency90(AssocGeometryDependencyObject& a, const Tokenizer& t, const Token&,
                          std::uint64_t n) {
    // n counts from 1 while the array starts at 0, hence the subtraction: the third 90 goes to
    // index 2 and the fourth to further90. Testing n >= 1 as well matters because n is unsigned,
    // and 0 - 1 would wrap round to a huge index.
    if (n >= 1 && n <= 3) {
        a.value90[n - 1] = t.ValueAsInt32();
    } else {
        detail::AppendCapped(a.further90, t.ValueAsInt32());
    }
}

// 90 needs a setter of its own because no single member can hold all its values;
// GeometryDependency90 splits them by their running number.
constexpr auto kAssocGeometryDependencyGroups = detail::Table<AssocGeometryDependencyObject>({
    {90, GeometryDependency90},
});

using AV = AssocValueDependencyObject;
constexpr auto kAssocValueDependencyGroups = detail::Table<AV>({
    {90, &FirstThenLater<AV, AsInt32, &AV::first90, &AV::later90>},
    {290, Bool<AV, &AV::flag290>},
});

using AVar = AssocVariableObject;
// Three texts share code 1, so the name is recognised only by coming first. If the file holds a
// single 1, second1 and third1 are left as they were.
constexpr auto kAssocVariableGroups = detail::Table<AVar>({
    {1, &Nth<AVar, AsText, &AVar::name, &AVar::second1, &AVar::third1>},
    {40, Real<AVar, &AVar::value40>},
    {90, Int32<AVar, &AVar::value90>},
    {290, Bool<AVar, &AVar::flag290>},
});

constexpr auto kBasicGroups = detail::Table<BasicObject>({
    {90, &FirstThenLater<BasicObject, AsInt32, &BasicObject::first90, &BasicObject::later90>},
});

// The 90 groups fill the three positions in turn, over and over.
void GraphPosition(EvaluationGraphObject& g, const Tokenizer& t, const Token&, std::uint64_t n) {
    // The slot depends on n alone, so nothing has to be remembered between calls. Later rounds
    // overwrite earlier ones: 90 groups of 7, 8, 9 and 10 leave position1 at 10, position2 at 8
    // and position3 at 9.
    std::int32_t* slots[] = {&g.position1, &g.position2, &g.position3};
    *slots[(n - 1) % 3] = t.ValueAsInt32();
}

using EG = EvaluationGraphObject;
// 91 and 92 are left out of this table on purpose of their pairing: a setter sees one group at a
// time, so ParseEvaluationGraphObject handles these two itself. An entry for either here would
// take the group before that code is reached.
constexpr auto kEvaluationGraphGroups = detail::Table<EG>({
    {90, GraphPosition},
    {360, &detail::Append<EG, AsHandle, &EG::node_handles, kMaxObjectListItems>},
});

constexpr auto kBlockRepresentationDataGroups = detail::Table<BlockRepresentationDataObject>({
    {90, Int32<BlockRepresentationDataObject, &BlockRepresentationDataObject::value90>},
});

using BG = BlockGripLocationComponentObject;
constexpr auto kBlockGripLocationGroups =
    detail::Join(detail::PointGroups<BG, &BG::location, 10>,
                 detail::Table<BG>({
                     {90, &FirstThenLater<BG, AsInt32, &BG::first90, &BG::later90>},
                 }));

// The first three 90 groups fill the array, the fourth its own field; later ones are dropped.
void SectionSettings90(SectionSettingsObject& s, const Tokenizer& t, const Token&,
                       std::uint64_t n) {
    // The same split as in GeometryDependency90, but without a list for the remainder. With six 90
    // groups, the first three go to indexes 0 to 2, the fourth to fourth90, and the last two
    // change nothing.
    if (n >= 1 && n <= 3) {
        s.value90[n - 1] = t.ValueAsInt32();
    } else if (n == 4) {
        s.fourth90 = t.ValueAsInt32();
    }
}

using SS = SectionSettingsObject;
constexpr auto kSectionSettingsGroups = detail::Table<SS>({
    {90, SectionSettings90},
    {290, Bool<SS, &SS::flag290>},
    {63, Int32<SS, &SS::colour>},
});

using ID = ImageDefObject;
// The size and the pixel size have two coordinates each, so every coordinate is mapped singly: 10
// and 20 to indexes 0 and 1 of image_size, 11 and 21 to the same indexes of pixel_size.
constexpr auto kImageDefGroups = detail::Table<ID>({
    {10, RealAt<ID, &ID::image_size, 0>},
    {20, RealAt<ID, &ID::image_size, 1>},
    {11, RealAt<ID, &ID::pixel_size, 0>},
    {21, RealAt<ID, &ID::pixel_size, 1>},
    {90, Int32<ID, &ID::version>},
    {1, Text<ID, &ID::file_name>},
    {280, Bool<ID, &ID::loaded>},
    {281, Int32<ID, &ID::resolution_units>},
});

// 2 fills the page name while it is still empty, the later field after that.
void PdfPageName(PdfDefinitionObject& d, const Tokenizer&, const Token& g, std::uint64_t) {
    (d.page_name.empty() ? d.page_name : d.later2).assign(g.value);
}

// PdfPageName looks at the contents of page_name, not at how many 2 groups have come. An empty
// first 2 therefore leaves the slot open: the texts "", "3" and "4" give page_name "3" and later2
// "4".
constexpr auto kPdfDefinitionGroups = detail::Table<PdfDefinitionObject>({
    {1, Text<PdfDefinitionObject, &PdfDefinitionObject::file_name>},
    {2, PdfPageName},
});

using UD = UnderlayDefinitionObject;
// Here 2 has a single target, so a plain text setter is enough, in contrast to the PDF table
// above.
constexpr auto kUnderlayDefinitionGroups = detail::Table<UD>({
    {1, Text<UD, &UD::file_name>},
    {2, Text<UD, &UD::item_name>},
});

using NW = NavisworksModelDefObject;
constexpr auto kNavisworksModelDefGroups =
    detail::Join(detail::PointGroups<NW, &NW::value10, 10>, detail::Table<NW>({
                                                                {1, Text<NW, &NW::path>},
                                                                {90, Int32<NW, &NW::value90>},
                                                                {41, Real<NW, &NW::value41>},
                                                                {42, Real<NW, &NW::value42>},
                                                                {43, Real<NW, &NW::value43>},
                                                                {50, Real<NW, &NW::value50>},
                                                            }));

using Geo = GeoDataObject;
// 40 is bound with FirstOnly, so a 40 further on in the object does not replace the horizontal
// unit scale. The point and face counts are kept as plain numbers; no entry here sizes a container
// from them.
constexpr auto kGeoDataGroups =
    detail::Join(detail::PointGroups<Geo, &Geo::design_point, 10>,
                 detail::PointGroups<Geo, &Geo::reference_point, 11>,
                 detail::Table<Geo>({
                     {90, Int32<Geo, &Geo::version>},
                     {70, Int32<Geo, &Geo::coordinate_type>},
                     {1, Text<Geo, &Geo::text1>},
                     {2, Text<Geo, &Geo::text2>},
                     {41, Real<Geo, &Geo::value41>},
                     {42, Real<Geo, &Geo::value42>},
                     {43, Real<Geo, &Geo::value43>},
                     {44, Real<Geo, &Geo::value44>},
                     {93, Int32<Geo, &Geo::mesh_point_count>},
                     {96, Int32<Geo, &Geo::mesh_face_count>},
                     {294, Bool<Geo, &Geo::sea_level_correction>},
                     {141, Real<Geo, &Geo::user_scale>},
                     {40, &FirstOnly<Geo, AsReal, &Geo::horizontal_unit_scale>},
                 }));

using RV = RasterVariablesObject;
constexpr auto kRasterVariablesGroups = detail::Table<RV>({
    {90, Int32<RV, &RV::version>},
    {70, Int32<RV, &RV::frame_display>},
    {71, Int32<RV, &RV::quality>},
    {72, Int32<RV, &RV::units>},
});

constexpr auto kWipeoutVariablesGroups = detail::Table<WipeoutVariablesObject>({
    {70, Int32<WipeoutVariablesObject, &WipeoutVariablesObject::frame_display>},
});

}  // namespace

// Most parsers here follow this pattern: the table holds all that is specific to the object, and
// ParseObjectByTable does the reading. The type argument must be the one the table was built for,
// since its setters point to members of that type.
EntityParseResult<MaterialObject> ParseMaterialObject(Tokenizer& tokenizer) {
    return ParseObjectByTable<MaterialObject>(tokenizer, kMaterialGroups);
}

EntityParseResult<LightObject> ParseLightObject(Tokenizer& tokenizer) {
    return ParseObjectByTable<LightObject>(tokenizer, kLightGroups);
}

EntityParseResult<SunObject> ParseSunObject(Tokenizer& tokenizer) {
    return ParseObjectByTable<SunObject>(tokenizer, kSunGroups);
}

EntityParseResult<RenderEnvironmentObject> ParseRenderEnvironmentObject(Tokenizer& tokenizer) {
    return ParseObjectByTable<RenderEnvironmentObject>(tokenizer, kRenderEnvironmentGroups);
}

EntityParseResult<RenderGlobalObject> ParseRenderGlobalObject(Tokenizer& tokenizer) {
    return ParseObjectByTable<RenderGlobalObject>(tokenizer, kRenderGlobalGroups);
}

EntityParseResult<MentalRayRenderSettingsObject> ParseMentalRayRenderSettingsObject(
    Tokenizer& tokenizer) {
    return ParseObjectByTable<MentalRayRenderSettingsObject>(tokenizer, kMentalRayGroups);
}

EntityParseResult<RapidRTRenderSettingsObject> ParseRapidRTRenderSettingsObject(
    Tokenizer& tokenizer) {
    return ParseObjectByTable<RapidRTRenderSettingsObject>(tokenizer, kRapidRTGroups);
}

EntityParseResult<AssocActionObject> ParseAssocActionObject(Tokenizer& tokenizer) {
    return ParseObjectByTable<AssocActionObject>(tokenizer, kAssocActionGroups);
}

EntityParseResult<AssocGeometryDependencyObject> ParseAssocGeometryDependencyObject(
    Tokenizer& tokenizer) {
    return ParseObjectByTable<AssocGeometryDependencyObject>(tokenizer,
                                                             kAssocGeometryDependencyGroups);
}

EntityParseResult<AssocValueDependencyObject> ParseAssocValueDependencyObject(
    Tokenizer& tokenizer) {
    return ParseObjectByTable<AssocValueDependencyObject>(tokenizer, kAssocValueDependencyGroups);
}

EntityParseResult<AssocVariableObject> ParseAssocVariableObject(Tokenizer& tokenizer) {
    return ParseObjectByTable<AssocVariableObject>(tokenizer, kAssocVariableGroups);
}

EntityParseResult<BasicObject> ParseBasicObject(Tokenizer& tokenizer) {
    return ParseObjectByTable<BasicObject>(tokenizer, kBasicGroups);
}

// This object can't be read by its table alone, because a node value is made of two groups, 91 and
// then 92. The callback lets the table go first and keeps the half-finished pair in a local
// variable between groups.
EntityParseResult<EvaluationGraphObject> ParseEvaluationGraphObject(Tokenizer& tokenizer) {
    EvaluationGraphObject g;
    // Create the reader once per object and outside the callback. GraphPosition relies on the
    // running number of the 90 group, and a reader made anew for each group would begin counting
    // again.
    detail::GroupReader own(kEvaluationGraphGroups);
    // A 91 names a node whose value the next 92 gives; a 92 without one is dropped.
    std::int32_t pending_node = -1;
    // The callback returns true for a group it has dealt with and false for one it leaves to
    // ReadObjectGroups. It captures by reference, so pending_node keeps its value from one group
    // to the next.
    const std::string_view next = detail::ReadObjectGroups(tokenizer, g, [&](const Token& token) {
        if (own(g, tokenizer, token)) return true;
        if (token.code == 91) {
            // A second 91 before any 92 replaces the first, which then leaves no entry. A negative
            // number counts as no node at all, because -1 is the mark for nothing pending.
            pending_node = tokenizer.ValueAsInt32();
            return true;
        }
        if (token.code == 92) {
            // For the groups 91 = 4, 92 = 17, 92 = 18, the first 92 adds the entry {4, 17}. The
            // second finds pending_node back at -1 and adds nothing.
            if (pending_node >= 0) {
                detail::AppendCapped(g.node_values,
                                     GraphNodeValue{pending_node, tokenizer.ValueAsInt32()});
                // Without this reset, a stray 92 would be attached to the same node a second time.
                pending_node = -1;
            }
            // A 92 without a node is still reported as taken, so it is dropped here and not passed
            // on as an unknown group.
            return true;
        }
        return false;
    });
    // g is moved into the result, so any further work on it has to come before this line.
    return detail::Engaged(std::move(g), next);
}

EntityParseResult<BlockRepresentationDataObject> ParseBlockRepresentationDataObject(
    Tokenizer& tokenizer) {
    return ParseObjectByTable<BlockRepresentationDataObject>(tokenizer,
                                                             kBlockRepresentationDataGroups);
}

EntityParseResult<BlockGripLocationComponentObject> ParseBlockGripLocationComponentObject(
    Tokenizer& tokenizer) {
    return ParseObjectByTable<BlockGripLocationComponentObject>(tokenizer,
                                                                kBlockGripLocationGroups);
}

EntityParseResult<SectionSettingsObject> ParseSectionSettingsObject(Tokenizer& tokenizer) {
    return ParseObjectByTable<SectionSettingsObject>(tokenizer, kSectionSettingsGroups);
}

EntityParseResult<ImageDefObject> ParseImageDefObject(Tokenizer& tokenizer) {
    return ParseObjectByTable<ImageDefObject>(tokenizer, kImageDefGroups);
}

EntityParseResult<PdfDefinitionObject> ParsePdfDefinitionObject(Tokenizer& tokenizer) {
    return ParseObjectByTable<PdfDefinitionObject>(tokenizer, kPdfDefinitionGroups);
}

EntityParseResult<UnderlayDefinitionObject> ParseUnderlayDefinitionObject(Tokenizer& tokenizer) {
    return ParseObjectByTable<UnderlayDefinitionObject>(tokenizer, kUnderlayDefinitionGroups);
}

EntityParseResult<NavisworksModelDefObject> ParseNavisworksModelDefObject(Tokenizer& tokenizer) {
    return ParseObjectByTable<NavisworksModelDefObject>(tokenizer, kNavisworksModelDefGroups);
}

EntityParseResult<GeoDataObject> ParseGeoDataObject(Tokenizer& tokenizer) {
    return ParseObjectByTable<GeoDataObject>(tokenizer, kGeoDataGroups);
}

EntityParseResult<RasterVariablesObject> ParseRasterVariablesObject(Tokenizer& tokenizer) {
    return ParseObjectByTable<RasterVariablesObject>(tokenizer, kRasterVariablesGroups);
}

EntityParseResult<WipeoutVariablesObject> ParseWipeoutVariablesObject(Tokenizer& tokenizer) {
    return ParseObjectByTable<WipeoutVariablesObject>(tokenizer, kWipeoutVariablesGroups);
}

}  // namespace Dravik

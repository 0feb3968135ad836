// Parsers of the layout, plot-settings, scale and style objects.

#include "object_parser_frame.hpp"

namespace Dravik {
namespace {

using detail::AsFlag;
using detail::AsInt32;
using detail::AsLow32;
using detail::AsReal;
using detail::AsText;
using detail::Bool;
using detail::Engaged;
using detail::FirstThenLater;
using detail::GroupReader;
using detail::Handle;
using detail::Int32;
using detail::Nth;
using detail::ParseObjectByTable;
using detail::ReadObjectGroups;
using detail::Real;
using detail::RealAt;
using detail::Set;
using detail::Text;

// The plot-settings groups a LAYOUT and a PLOTSETTINGS share.
template <class R>
constexpr auto kPlotGroups = detail::Table<R>({
    {2, Text<R, &R::printer_name>},
    {4, Text<R, &R::paper_size_name>},
    {7, Text<R, &R::plot_style_sheet>},
    {40, RealAt<R, &R::margins, 0>},
    {41, RealAt<R, &R::margins, 1>},
    {42, RealAt<R, &R::margins, 2>},
    {43, RealAt<R, &R::margins, 3>},
    {44, Real<R, &R::paper_width>},
    {45, Real<R, &R::paper_height>},
    {46, RealAt<R, &R::plot_origin, 0>},
    {47, RealAt<R, &R::plot_origin, 1>},
    {48, RealAt<R, &R::window_lower_left, 0>},
    {49, RealAt<R, &R::window_lower_left, 1>},
    {140, RealAt<R, &R::window_upper_right, 0>},
    {141, RealAt<R, &R::window_upper_right, 1>},
    {142, Real<R, &R::scale_numerator>},
    {143, Real<R, &R::scale_denominator>},
    {72, Int32<R, &R::paper_units>},
    {73, Int32<R, &R::plot_rotation>},
    {74, Int32<R, &R::plot_type>},
});

// 333 fills the first shade-plot handle while it is still 0, the later one after that.
void LayoutShadePlot(LayoutObject& r, const Tokenizer&, const Token& g, std::uint64_t) {
    (r.shade_plot_first == 0 ? r.shade_plot_first : r.shade_plot_later) = ParseHandle(g.value);
}

using Layout = LayoutObject;
// The limits are two-dimensional and mapped one coordinate at a time under 10, 20, 11 and 21; the
// remaining points use PointGroups from 12 to 17. LayoutShadePlot tests for a zero handle, not for
// the first occurrence: 333 groups of 0, 2A and 2B put 2A in the first field and 2B in the later
// one.
constexpr auto kLayoutOwnGroups =
    detail::Join(detail::PointGroups<Layout, &Layout::insertion_base, 12>,
                 detail::PointGroups<Layout, &Layout::ucs_origin, 13>,
                 detail::PointGroups<Layout, &Layout::extents_min, 14>,
                 detail::PointGroups<Layout, &Layout::extents_max, 15>,
                 detail::PointGroups<Layout, &Layout::ucs_x_axis, 16>,
                 detail::PointGroups<Layout, &Layout::ucs_y_axis, 17>,
                 detail::Table<Layout>({
                     {10, RealAt<Layout, &Layout::limits_min, 0>},
                     {20, RealAt<Layout, &Layout::limits_min, 1>},
                     {11, RealAt<Layout, &Layout::limits_max, 0>},
                     {21, RealAt<Layout, &Layout::limits_max, 1>},
                     {1, Text<Layout, &Layout::layout_name>},
                     {70, Int32<Layout, &Layout::layout_flags>},
                     {71, Int32<Layout, &Layout::tab_order>},
                     {76, Int32<Layout, &Layout::value76>},
                     {146, Real<Layout, &Layout::elevation>},
                     {331, Handle<Layout, &Layout::last_active_viewport>},
                     {333, LayoutShadePlot},
                     {345, Handle<Layout, &Layout::named_ucs>},
                     {346, Handle<Layout, &Layout::base_ucs>},
                 }));
// The shared part works for any type that has the member names used in kPlotGroups, so renaming
// one in LayoutObject means renaming it in PlotSettingsObject too. Code 1 stays out of the shared
// part because it is the layout name here and the page setup name there.
constexpr auto kLayoutGroups = detail::Join(kPlotGroups<Layout>, kLayoutOwnGroups);

// 75 of 0 or 1 is a flag, any other value the standard scale type.
void PlotGroup75(PlotSettingsObject& r, const Tokenizer& t, const Token&, std::uint64_t) {
    const std::int32_t v = t.ValueAsInt32();
    // The cast turns two tests into one, since a negative number becomes a very large unsigned
    // one. 0 and 1 set the flag to false and true; 16 goes to standard_scale_type, and so does -1,
    // which as unsigned is 4294967295.
    if (static_cast<std::uint32_t>(v) <= 1) {
        r.flag75 = v != 0;
    } else {
        r.standard_scale_type = v;
    }
}

// 76 and 77 above 1 are the shade-plot mode and resolution; 1 or less a flag.
template <auto Value, auto FlagMember>
void ValueAboveOneOrFlag(PlotSettingsObject& r, const Tokenizer& t, const Token&, std::uint64_t) {
    const std::int32_t v = t.ValueAsInt32();
    // This comparison is signed, unlike the one in PlotGroup75, so negative numbers take the flag
    // branch. 3 is stored as the value, 1 and -1 set the flag to true, and 0 sets it to false.
    // Only one of the two members is written, and the other keeps what it had.
    if (v > 1) {
        r.*Value = v;
    } else {
        r.*FlagMember = v != 0;
    }
}

using Plot = PlotSettingsObject;
// 76 and 77 share one function template, with the two target members given as template arguments.
// Each instance is then an ordinary function with the signature a table entry needs.
constexpr auto kPlotSettingsOwnGroups = detail::Table<Plot>({
    {1, Text<Plot, &Plot::page_setup_name>},
    {6, Text<Plot, &Plot::plot_view_name>},
    {148, RealAt<Plot, &Plot::paper_image_origin, 0>},
    {149, RealAt<Plot, &Plot::paper_image_origin, 1>},
    {75, PlotGroup75},
    {147, Real<Plot, &Plot::scale_factor>},
    {70, Int32<Plot, &Plot::layout_flags>},
    {76, ValueAboveOneOrFlag<&Plot::shade_plot_mode, &Plot::flag76>},
    {77, ValueAboveOneOrFlag<&Plot::shade_plot_resolution, &Plot::flag77>},
    {78, Int32<Plot, &Plot::shade_plot_dpi>},
    {79, Bool<Plot, &Plot::flag79>},
    {333, Handle<Plot, &Plot::shade_plot_handle>},
});
constexpr auto kPlotSettingsGroups = detail::Join(kPlotGroups<Plot>, kPlotSettingsOwnGroups);

// 140 and 141 are the paper and drawing units here, although kPlotGroups uses the same codes for a
// corner of the plot window. The tables are never joined, so the codes do not clash.
constexpr auto kScaleGroups = detail::Table<ScaleObject>({
    {300, Text<ScaleObject, &ScaleObject::name>},
    {140, Real<ScaleObject, &ScaleObject::paper_units>},
    {141, Real<ScaleObject, &ScaleObject::drawing_units>},
    {290, Bool<ScaleObject, &ScaleObject::unit_scale>},
});

using S = MLeaderStyleObject;
// The codes do not run in step with the members. The three block scale factors come under 47, 49
// and 140, for indexes 0, 1 and 2, while 141 is already the block rotation. Look up the code for
// each new entry instead of continuing a sequence.
constexpr auto kMLeaderStyleGroups = detail::Table<S>({
    {2, Text<S, &S::name>},
    {3, Text<S, &S::description>},
    {170, Int32<S, &S::content_type>},
    {300, Text<S, &S::default_text>},
    {173, Int32<S, &S::leader_line_type>},
    {91, Int32<S, &S::leader_line_colour>},
    {92, Int32<S, &S::leader_line_weight>},
    {340, Handle<S, &S::leader_linetype>},
    {90, Int32<S, &S::max_leader_points>},
    {44, Real<S, &S::arrowhead_size>},
    {341, Handle<S, &S::arrowhead_block>},
    {42, Real<S, &S::landing_gap>},
    {43, Real<S, &S::dogleg_length>},
    {290, Bool<S, &S::landing_enabled>},
    {291, Bool<S, &S::dogleg_enabled>},
    {45, Real<S, &S::text_height>},
    {93, Int32<S, &S::text_colour>},
    {342, Handle<S, &S::text_style>},
    {174, Int32<S, &S::text_left_attachment>},
    {178, Int32<S, &S::text_right_attachment>},
    {175, Int32<S, &S::text_angle_type>},
    {176, Int32<S, &S::text_alignment>},
    {292, Bool<S, &S::text_frame>},
    {297, Bool<S, &S::text_always_left>},
    {46, Real<S, &S::alignment_space>},
    {343, Handle<S, &S::block_content>},
    {94, Int32<S, &S::block_content_colour>},
    {47, RealAt<S, &S::block_scale, 0>},
    {49, RealAt<S, &S::block_scale, 1>},
    {140, RealAt<S, &S::block_scale, 2>},
    {141, Real<S, &S::block_rotation>},
    {177, Int32<S, &S::block_connection>},
    {293, Bool<S, &S::block_scale_enabled>},
    {294, Bool<S, &S::block_rotation_enabled>},
    {171, Int32<S, &S::value171>},
    {172, Int32<S, &S::value172>},
    {40, Real<S, &S::first_segment_angle>},
    {41, Real<S, &S::second_segment_angle>},
    {142, Real<S, &S::value142>},
    {143, Real<S, &S::value143>},
    {296, Bool<S, &S::flag296>},
    {295, Bool<S, &S::flag295>},
    {271, Int32<S, &S::value271>},
    {272, Int32<S, &S::value272>},
    {273, Int32<S, &S::value273>},
});

using VS = VisualStyleObject;
// 92 is the one integer here that does not use Int32. A value such as 4294967295 lies outside the
// signed 32-bit range, so it goes through AsLow32.
constexpr auto kVisualStyleGroups = detail::Table<VS>({
    {2, Text<VS, &VS::name>},
    {1, Text<VS, &VS::text1>},
    {70, Int32<VS, &VS::value70>},
    {71, Int32<VS, &VS::value71>},
    {72, Int32<VS, &VS::value72>},
    {73, Int32<VS, &VS::value73>},
    {40, Real<VS, &VS::value40>},
    {41, Real<VS, &VS::value41>},
    {74, Int32<VS, &VS::value74>},
    {91, Int32<VS, &VS::value91>},
    {92, &Set<VS, AsLow32, &VS::value92>},  // written unsigned: the bits are kept
    {75, Int32<VS, &VS::value75>},
    {175, Int32<VS, &VS::value175>},
    {176, Int32<VS, &VS::value176>},
    {43, Real<VS, &VS::value43>},
});

using MLS = MLineStyleObject;
// 71, 49, 62 and 6 are missing because their meaning depends on what came before;
// ParseMLineStyleObject handles them. Since the table is asked first, an entry for 62 here would
// take the element colours away from that code.
constexpr auto kMLineStyleGroups = detail::Table<MLS>({
    {2, Text<MLS, &MLS::name>},
    {3, Text<MLS, &MLS::description>},
    {70, Int32<MLS, &MLS::flags>},
    {51, Real<MLS, &MLS::start_angle>},
    {52, Real<MLS, &MLS::end_angle>},
});

// The first 280 is the version, later ones the title-suppressed flag.
void TableStyle280(TableStyleObject& r, const Tokenizer& t, const Token&, std::uint64_t n) {
    // Two 280 groups of 0 and 1 give version 0 and title_suppressed true. If there is just one, it
    // is taken as the version and title_suppressed keeps its initial value.
    if (n == 1) {
        r.version = t.ValueAsInt32();
    } else {
        r.title_suppressed = t.ValueAsInt32() != 0;
    }
}

using TS = TableStyleObject;
constexpr auto kTableStyleGroups = detail::Table<TS>({
    {2, Text<TS, &TS::name>},
    {3, Text<TS, &TS::description>},
    {280, TableStyle280},
    {70, Int32<TS, &TS::flow_direction>},
    {71, Int32<TS, &TS::flags>},
    {40, Real<TS, &TS::horizontal_margin>},
    {41, Real<TS, &TS::vertical_margin>},
    {281, Bool<TS, &TS::header_suppressed>},
});

// The groups of one of the three cell styles; 283 closes the cell (see ParseTableStyleObject).
using StyleCell = TableStyleCell;
// Index i stands for the same border in all three arrays, so the codes move together: 274 + i is
// the line weight, 284 + i the visibility and 64 + i the colour. Index 2, for instance, is filled
// by 276, 286 and 66. Note that 63, just below the colour range, is the fill colour.
constexpr auto kTableStyleCellGroups = detail::Table<StyleCell>({
    {7, Text<StyleCell, &StyleCell::text_style>},
    {140, Real<StyleCell, &StyleCell::text_height>},
    {170, Int32<StyleCell, &StyleCell::alignment>},
    {62, Int32<StyleCell, &StyleCell::text_colour>},
    {63, Int32<StyleCell, &StyleCell::fill_colour>},
    {90, Int32<StyleCell, &StyleCell::data_type>},
    {91, Int32<StyleCell, &StyleCell::unit_type>},
    {283, Bool<StyleCell, &StyleCell::background_enabled>},
    {274, &detail::SetAt<StyleCell, AsInt32, &StyleCell::border_lineweights, 0>},
    {275, &detail::SetAt<StyleCell, AsInt32, &StyleCell::border_lineweights, 1>},
    {276, &detail::SetAt<StyleCell, AsInt32, &StyleCell::border_lineweights, 2>},
    {277, &detail::SetAt<StyleCell, AsInt32, &StyleCell::border_lineweights, 3>},
    {278, &detail::SetAt<StyleCell, AsInt32, &StyleCell::border_lineweights, 4>},
    {279, &detail::SetAt<StyleCell, AsInt32, &StyleCell::border_lineweights, 5>},
    {284, &detail::SetAt<StyleCell, AsFlag, &StyleCell::border_visible, 0>},
    {285, &detail::SetAt<StyleCell, AsFlag, &StyleCell::border_visible, 1>},
    {286, &detail::SetAt<StyleCell, AsFlag, &StyleCell::border_visible, 2>},
    {287, &detail::SetAt<StyleCell, AsFlag, &StyleCell::border_visible, 3>},
    {288, &detail::SetAt<StyleCell, AsFlag, &StyleCell::border_visible, 4>},
    {289, &detail::SetAt<StyleCell, AsFlag, &StyleCell::border_visible, 5>},
    {64, &detail::SetAt<StyleCell, AsInt32, &StyleCell::border_colours, 0>},
    {65, &detail::SetAt<StyleCell, AsInt32, &StyleCell::border_colours, 1>},
    {66, &detail::SetAt<StyleCell, AsInt32, &StyleCell::border_colours, 2>},
    {67, &detail::SetAt<StyleCell, AsInt32, &StyleCell::border_colours, 3>},
    {68, &detail::SetAt<StyleCell, AsInt32, &StyleCell::border_colours, 4>},
    {69, &detail::SetAt<StyleCell, AsInt32, &StyleCell::border_colours, 5>},
});

// ParseTableStyleObject asks the style table first, so a code present in both tables would never
// reach a cell. This check turns such an overlap into a compile error instead of silently lost
// cell values.
static_assert(detail::CodesDisjoint(kTableStyleGroups, kTableStyleCellGroups));

using DVS = DetailViewStyleObject;
constexpr auto kDetailViewStyleGroups = detail::Table<DVS>({
    {2, Text<DVS, &DVS::name>},
    {90, Int32<DVS, &DVS::value90>},
    {300, Text<DVS, &DVS::text300>},
    {62, &FirstThenLater<DVS, AsInt32, &DVS::first62, &DVS::later62>},
    {40, &FirstThenLater<DVS, AsReal, &DVS::first40, &DVS::later40>},
    {340, &FirstThenLater<DVS, detail::AsHandle, &DVS::first340, &DVS::later340>},
});

using SVS = SectionViewStyleObject;
// The order of the 2 and 40 groups carries their meaning: the first 2 is the name, and the 40
// groups fill first40, second40 and third40 in turn. In kDetailViewStyleGroups the 2 has one
// target, and 340 is the code split into first and later.
constexpr auto kSectionViewStyleGroups = detail::Table<SVS>({
    {2, &FirstThenLater<SVS, AsText, &SVS::name, &SVS::later2>},
    {90, Int32<SVS, &SVS::value90>},
    {300, Text<SVS, &SVS::text300>},
    {62, &FirstThenLater<SVS, AsInt32, &SVS::first62, &SVS::later62>},
    {40, &Nth<SVS, AsReal, &SVS::first40, &SVS::second40, &SVS::third40>},
    {340, Handle<SVS, &SVS::handle340>},
});

}  // namespace

EntityParseResult<LayoutObject> ParseLayoutObject(Tokenizer& tokenizer) {
    return ParseObjectByTable<LayoutObject>(tokenizer, kLayoutGroups);
}

EntityParseResult<PlotSettingsObject> ParsePlotSettingsObject(Tokenizer& tokenizer) {
    return ParseObjectByTable<PlotSettingsObject>(tokenizer, kPlotSettingsGroups);
}

EntityParseResult<ScaleObject> ParseScaleObject(Tokenizer& tokenizer) {
    return ParseObjectByTable<ScaleObject>(tokenizer, kScaleGroups);
}

EntityParseResult<MLeaderStyleObject> ParseMLeaderStyleObject(Tokenizer& tokenizer) {
    return ParseObjectByTable<MLeaderStyleObject>(tokenizer, kMLeaderStyleGroups);
}

// A 49 starts an element, and the 62 and 6 groups after it complete it, so an element is known to
// be finished only at the next 49 or at the end of the object. Until then it is held in pending.
EntityParseResult<MLineStyleObject> ParseMLineStyleObject(Tokenizer& tokenizer) {
    MLineStyleObject style;
    GroupReader own(kMLineStyleGroups);
    // Set by 71 and never cleared. Before it, a 62 is the fill colour of the style; after it, each
    // 62 belongs to an element.
    bool element_part = false;
    // Tells whether pending has received an offset and so counts as an element. pending may
    // already hold a colour or linetype while this is still false.
    bool pending_set = false;
    MLineStyleElement pending;
    // The 62 and 6 groups between the first 71 and the first 49 go to the first element.
    const auto close = [&] {
        // Returning early, without a reset, is what keeps a colour or linetype read before the
        // first 49: it stays in pending and becomes part of the first element.
        if (!pending_set) return;
        detail::AppendCapped(style.elements, std::move(pending));
        // A moved-from object has no dependable contents, so a fresh one is put in its place. It
        // also stops an element without its own 62 or 6 from inheriting those of the element
        // before.
        pending = MLineStyleElement{};
        pending_set = false;
    };
    const std::string_view next = ReadObjectGroups(tokenizer, style, [&](const Token& token) {
        if (own(style, tokenizer, token)) return true;
        switch (token.code) {
            case 71:
                // Only the presence of 71 matters. Its number is not read, and the elements are
                // counted by their 49 groups.
                element_part = true;
                return true;
            case 49: {
                const double offset = tokenizer.ValueAsDouble();
                // Close the previous element before the new offset is stored, or its own offset
                // would be overwritten. After 71, the groups 49 = 0.5, 62 = 1, 49 = -0.5, 62 = 2
                // give two elements: 0.5 with colour 1, then -0.5 with colour 2.
                close();
                pending.offset = offset;
                pending_set = true;
                return true;
            }
            case 62:
                (element_part ? pending.colour : style.fill_colour) = tokenizer.ValueAsInt32();
                return true;
            case 6:
                // A linetype before the 71 has no field in the style, so it is dropped, yet still
                // reported as taken.
                if (element_part) pending.linetype.assign(token.value);
                return true;
            default:
                return false;
        }
    });
    // No further 49 follows the last element, so it has to be added here or it would be lost. With
    // no 49 in the object this does nothing, and a lone colour or linetype is discarded. It must
    // run before style is moved out below.
    close();
    return Engaged(std::move(style), next);
}

EntityParseResult<TableStyleObject> ParseTableStyleObject(Tokenizer& tokenizer) {
    TableStyleObject style;
    // The reader has to outlive the single group, because TableStyle280 tells the version from the
    // flag by the running number of the 280.
    GroupReader own(kTableStyleGroups);
    // The cell groups fill the three cell styles in turn; 283 ends one. Groups of a fourth
    // cell are read and dropped.
    std::size_t cell = 0;
    // A real target for the groups of surplus cells: they are matched and taken as usual, but
    // style never sees their values.
    TableStyleCell dropped;
    const std::string_view next = ReadObjectGroups(tokenizer, style, [&](const Token& token) {
        if (own(style, tokenizer, token)) return true;
        // cells has room for indexes 0 to 2, so the test must come before the access. From cell 3
        // onwards the reference is bound to dropped.
        TableStyleCell& target = cell < 3 ? style.cells[cell] : dropped;
        // A code in neither table is reported as not taken, which leaves it to ReadObjectGroups.
        // No running number is passed along here, in contrast to the reader above, so keep cell
        // rules independent of repetition.
        if (!detail::ApplyGroupRule(kTableStyleCellGroups, target, tokenizer, token)) return false;
        if (token.code == 283 && cell < 3) ++cell;
        return true;
    });
    return Engaged(std::move(style), next);
}

EntityParseResult<VisualStyleObject> ParseVisualStyleObject(Tokenizer& tokenizer) {
    return ParseObjectByTable<VisualStyleObject>(tokenizer, kVisualStyleGroups);
}

EntityParseResult<DetailViewStyleObject> ParseDetailViewStyleObject(Tokenizer& tokenizer) {
    return ParseObjectByTable<DetailViewStyleObject>(tokenizer, kDetailViewStyleGroups);
}

// Repeated codes alone do not call for a hand-written loop. The table rules sort the 2, 62 and 40
// groups by occurrence, so no state is needed here, unlike in ParseMLineStyleObject, where one
// group changes the meaning of another.
EntityParseResult<SectionViewStyleObject> ParseSectionViewStyleObject(Tokenizer& tokenizer) {
    return ParseObjectByTable<SectionViewStyleObject>(tokenizer, kSectionViewStyleGroups);
}

}  // namespace Dravik

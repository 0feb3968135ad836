/*
 * Plain value records for the OBJECTS section of a DXF file, with one parsing function for each
 * record layout. The object store's index build reads an object's type name from group 0, has the
 * matching parser fill a record and files that record in a list numbered by ObjectKind or in a
 * single slot. The parser has by then consumed the next object's group 0, so next_type is what the
 * caller must dispatch on; reading another group 0 instead would skip an object. The records share
 * a common base for handle and owner, and a field whose group is absent keeps the initial value
 * written here, so those values are part of the result.
 */
#pragma once

// Decoded records of the OBJECTS section and their parsers. Every parser takes the tokenizer
// standing right after the object's group 0, reads up to and including the group 0 that ends
// the object and returns the record with that group's value as next_type (empty when the
// range ended first). Parsers never reject input: groups a record does not list are ignored
// (subclass markers, 102 groups and extended data included), a repeated group overwrites
// unless a field says otherwise, numbers convert leniently and list items beyond the caps
// below are dropped. Only tokenizer errors escape, as Dravik::Exception.
//
// Conventions of the fields: a handle is converted by ParseHandle from the value text; an
// integer is ValueAsInt32; a flag is true when ValueAsInt32 is not 0; "truncated" is a double
// cut toward zero into a 32-bit integer, saturating (NaN gives 0). "First" and "later" count
// the occurrences of one code within the object, from 1, in file order.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dravik/entity_common.hpp"
#include "dravik/tokenizer.hpp"

namespace Dravik {

// Caps that bound the memory one hostile object can take; items beyond them are dropped.
inline constexpr std::size_t kMaxObjectListItems = 1'000'000;  // any list of one object
// Counts items of one XRECORD, not of the drawing, and is a tenth of the general list cap above.
// Items past it are dropped while the parser still reads on to the object's end, so the next
// object starts at the right place.
inline constexpr std::size_t kMaxXRecordItems = 100'000;
// 16u << 20 is 16 × 1,048,576 = 16,777,216 bytes. It limits one object's accumulated bytes, while
// kMaxStoredObjects limits how many objects are kept.
inline constexpr std::size_t kMaxObjectDataBytes = 16u << 20;  // proxy data, joined texts

// The number under which a record's type is entered in the handle index, and the order in
// which the lists are walked when that index is built.
enum class ObjectKind : std::uint8_t {
    // The value doubles as the index into ObjectStore::Lists through std::get, so an enumerator
    // and its vector must sit at the same position. The static_assert there compares the counts
    // alone: two swapped entries of different types fail to compile at best where they are used,
    // and two swapped entries of one type compile unnoticed. The order also settles duplicates,
    // because a handle held by records of several kinds maps to the lowest value: one shared by a
    // Dictionary (0) and a Layout (2) finds the Dictionary.
    Dictionary = 0,
    XRecord = 1,
    Layout = 2,
    Scale = 3,
    Material = 4,
    ImageDef = 5,
    MLeaderStyle = 6,
    TableStyle = 7,
    Group = 8,
    VisualStyle = 9,
    MLineStyle = 10,
    PlotSettings = 11,
    SortEntsTable = 12,
    Field = 13,
    Sun = 14,
    PdfDefinition = 15,
    // DwfDefinition and DgnDefinition both store UnderlayDefinitionObject, so the record type
    // cannot tell them apart and std::get by type would not compile on the tuple. The kind number
    // has to travel with the record.
    DwfDefinition = 16,
    DgnDefinition = 17,
    Placeholder = 18,
    SpatialIndex = 19,
    LayerIndex = 20,
    IdBuffer = 21,
    DataTable = 22,
    Light = 23,
    Proxy = 24,
    SectionSettings = 25,
    NavisworksModelDef = 26,
    AssocNetwork = 27,
    AssocAction = 28,
    DictionaryWithDefault = 29,
    CellStyleMap = 30,
    TableContent = 31,
    // This list and that of PersSubentManager (33) have the same element type, BasicObject. They
    // are two separate lists, reached by index.
    EvaluationGraph = 32,
    PersSubentManager = 33,  // ACDBPERSSUBENTMANAGER and ACDBASSOCPERSSUBENTMANAGER
    DetailViewStyle = 34,
    SectionViewStyle = 35,
    LayerFilter = 36,
    LayerViewportOverride = 37,
    AssocVariable = 38,
    AssocValueDependency = 39,
    AssocGeometryDependency = 40,
    BlockRepresentationData = 41,
    BlockGripLocationComponent = 42,
    MentalRayRenderSettings = 43,
    RapidRTRenderSettings = 44,
};
// One more than the last enumerator, 44 + 1. A new kind needs its enumerator, this count and a
// vector in ObjectStore::Lists changed together, or the static_assert on the tuple size stops the
// build. The types that live in single slots, such as RASTERVARIABLES and GEODATA, have no kind
// and are not counted.
inline constexpr std::size_t kObjectKindCount = 45;

// The fields every object record begins with. Every group 5 sets the handle and every 330 the
// owner, so the last of each wins; only DICTIONARY fills the reactor handles.
struct ObjectHeader {
    // Key of the store's handle index. It stays 0 when the object has no group 5.
    std::uint64_t handle = 0;                    // 5
    // In types other than DICTIONARY a 330 inside a reactor list counts as an owner too, until a
    // later 330 replaces it. The value is therefore right when the real owner comes after the
    // reactors, as DXF writers normally place it.
    std::uint64_t owner_handle = 0;              // 330
    std::vector<std::uint64_t> reactor_handles;  // 330 inside {ACAD_REACTORS (DICTIONARY only)

    // Derived records call this for their base part, so two objects with the same content but
    // different handles or owners are unequal. Each derived record still has to declare its own
    // operator==: without one, a comparison would convert both sides to ObjectHeader, compile, and
    // compare the header fields alone.
    friend bool operator==(const ObjectHeader&, const ObjectHeader&) = default;
};

// ---- Dictionary, extended-record and container objects ----

struct DictionaryEntry {
    // Holds the text of a group 3 in the dictionaries and of a group 8 in LAYER_INDEX, which
    // reuses this pair.
    std::string name;
    std::uint64_t handle = 0;

    friend bool operator==(const DictionaryEntry&, const DictionaryEntry&) = default;
};

// One data group of an XRECORD: the code and the value text as the tokenizer delivers it
// (empty for numeric groups of binary DXF).
struct XRecordItem {
    // Kept beside the value because the same code may occur many times in one XRECORD, and the
    // code is what tells a reader how to interpret the text.
    std::int32_t code = 0;
    // For a numeric group of binary DXF the item is still added, with its code, so item positions
    // and counts match those of the text encoding even though the number itself is not held.
    std::string value;

    friend bool operator==(const XRecordItem&, const XRecordItem&) = default;
};

struct DictionaryObject : ObjectHeader {
    bool hard_owner = false;               // 280
    // Kept as text where XRecordObject converts its flag to an integer. An empty string can mean
    // that the group is absent or that the file is binary, so it must not be read as zero.
    std::string cloning_flag_text;         // 281, the text (empty in binary DXF)
    // File order is kept, and a vector does not merge equal names. The name comes first and waits
    // for its handle: 3 "ACAD_GROUP" followed by 350 "D" gives one entry. Both 350 and 360
    // complete an entry, and which of the two it was is not recorded.
    std::vector<DictionaryEntry> entries;  // 3 then 350 or 360

    friend bool operator==(const DictionaryObject&, const DictionaryObject&) = default;
};

// Repeats the fields of DictionaryObject instead of deriving from it, so a change to how
// dictionary entries are held has to be made in both records. The reactor handles of the base stay
// empty here.
struct DictionaryWithDefaultObject : ObjectHeader {
    bool hard_owner = false;               // 280
    std::string cloning_flag_text;         // 281
    std::vector<DictionaryEntry> entries;  // 3 then 350 or 360
    // Stays 0 when the object names no default.
    std::uint64_t default_handle = 0;      // 340

    friend bool operator==(const DictionaryWithDefaultObject&,
                           const DictionaryWithDefaultObject&) = default;
};

struct XRecordObject : ObjectHeader {
    std::int32_t cloning_flag = 0;   // 280
    // The omitted codes are handled elsewhere: 5, 330 and 280 feed the handle, owner and cloning
    // flag, 0 ends the object, and 100 and 102 are dropped. Because this applies to the whole
    // object, a 330 or 280 among the data overwrites the owner or the flag and does not appear in
    // the list. For 280 = 1, 1 "abc", 70 = 4 the list holds (1, "abc") and (70, "4").
    std::vector<XRecordItem> items;  // every code but 0, 5, 100, 102, 280, 330

    friend bool operator==(const XRecordObject&, const XRecordObject&) = default;
};

struct GroupObject : ObjectHeader {
    // Groups are looked up by this text, not by name_text. When several groups share a
    // description, the store's name index points to the last of them.
    std::string description;                    // 300, the name-index key
    std::string name_text;                      // 1
    // Tests one bit, unlike the other flags, which are true for a nonzero value: 70 = 3 gives true
    // and 70 = 2 gives false.
    bool unnamed = false;                       // bit 0 of 70
    bool selectable = true;                     // 71
    std::vector<std::uint64_t> entity_handles;  // 340

    friend bool operator==(const GroupObject&, const GroupObject&) = default;
};

struct IdBufferObject : ObjectHeader {
    // No fields of its own, so equality comes down to the header. The handles such an object lists
    // are not kept; the record serves to make it findable by its own handle.
    friend bool operator==(const IdBufferObject&, const IdBufferObject&) = default;
};

struct PlaceholderObject : ObjectHeader {
    // Carries the header alone; what matters about a placeholder is that its handle resolves to
    // something.
    friend bool operator==(const PlaceholderObject&, const PlaceholderObject&) = default;
};

struct ProxyObject : ObjectHeader {
    std::int32_t value91 = 0;
    std::int32_t value93 = 0;
    std::int32_t value95 = 0;
    // Raw bytes in a std::string, zero bytes included, so use size() and never treat it as a C
    // string. The text 0A00FF becomes the three bytes 0A, 00, FF. Both encodings therefore end in
    // the same content, and the total is bounded by kMaxObjectDataBytes.
    std::string data;  // 310: hexadecimal text decoded (ASCII) or chunk bytes (binary)
    std::string text;  // 1

    friend bool operator==(const ProxyObject&, const ProxyObject&) = default;
};

struct FieldObject : ObjectHeader {
    std::string evaluator_id;  // 1
    std::string field_code;    // 2
    std::string format_text;   // 4
    // Pieces are joined in the order they are read: 300 "ab" followed by 301 "cd" gives "ab", a
    // line feed, "cd". The code of a piece is not kept, and the joined length is bounded by
    // kMaxObjectDataBytes.
    std::string field_text;    // 300-309, joined with line feeds
    std::int32_t value70 = 0;
    std::int32_t value71 = 0;
    std::int32_t value72 = 0;
    std::int32_t value73 = 0;
    std::int32_t value74 = 0;

    friend bool operator==(const FieldObject&, const FieldObject&) = default;
};

// ---- Index, filter and table-data objects ----

// The handle is that of the object's last group 5: the 5 after each entry overwrites it.
struct SortEntsTableObject : ObjectHeader {
    // The group 5 that follows each 331 is not stored with it, so the list gives the entities but
    // not their sort handles. With 5 "2A", 331 "100", 5 "1F" the list holds 100 and the header's
    // handle ends as 1F, which is then the handle the store's index knows this table by.
    std::vector<std::uint64_t> entity_handles;  // 331

    friend bool operator==(const SortEntsTableObject&, const SortEntsTableObject&) = default;
};

struct SpatialIndexObject : ObjectHeader {
    // Truncation drops the fraction for good: 40s of 3.7, 5.2 and 8.9 give 3 here and 8 in
    // later40, as each later one overwrites the one before. A value beyond the 32-bit range, such
    // as 1e10, becomes 2147483647, and NaN becomes 0.
    std::int32_t time_stamp = 0;  // first 40, truncated
    std::int32_t later40 = 0;     // later 40s, truncated

    friend bool operator==(const SpatialIndexObject&, const SpatialIndexObject&) = default;
};

struct LayerIndexObject : ObjectHeader {
    std::int32_t time_stamp = 0;           // first 40, truncated
    std::int32_t later40 = 0;              // later 40s, truncated
    // Here the name is a layer name from group 8 and the handle comes from 360 alone, where the
    // dictionaries also accept 350.
    std::vector<DictionaryEntry> entries;  // 8 then 360

    friend bool operator==(const LayerIndexObject&, const LayerIndexObject&) = default;
};

struct LayerFilterObject : ObjectHeader {
    // A repeated 2 or 1 overwrites, so of a filter that lists several texts under one code the
    // last is what remains.
    std::string text2;  // 2
    std::string text1;  // 1
    std::int32_t value90 = 0;

    friend bool operator==(const LayerFilterObject&, const LayerFilterObject&) = default;
};

struct LayerViewportOverrideObject : ObjectHeader {
    // The four fields start at -1 to mark an override that is not given. A file that writes -1
    // itself looks the same.
    std::int32_t colour = -1;        // 62
    // Group 6 is a text group in DXF, so a linetype name written there goes through the lenient
    // number conversion and the name is not available from this record.
    std::int32_t linetype = -1;      // 6 read as an integer
    std::int32_t lineweight = -1;    // 370
    std::int32_t transparency = -1;  // 440

    friend bool operator==(const LayerViewportOverrideObject&,
                           const LayerViewportOverrideObject&) = default;
};

struct DataTableObject : ObjectHeader {
    std::string name_text;  // 1
    std::int32_t value70 = 0;
    std::int32_t value90 = 0;
    std::int32_t value91 = 0;
    // texts2 and values92 grow independently, one from each code. Their lengths can differ in an
    // irregular file, so check both sizes before pairing them by index.
    std::vector<std::string> texts2;     // 2
    std::vector<std::int32_t> values92;  // 92

    friend bool operator==(const DataTableObject&, const DataTableObject&) = default;
};

struct TableContentObject : ObjectHeader {
    // A fourth 90 does not overwrite these, which departs from the usual rule that the last one
    // wins. An absent one reads as 0.
    std::int32_t value90[3] = {0, 0, 0};  // first three 90s
    // Two codes feed one list, and the code of an item is lost; only its place in the file order
    // remains.
    std::vector<std::string> texts;       // 1 and 302 in file order

    friend bool operator==(const TableContentObject&, const TableContentObject&) = default;
};

struct CellStyleMapObject : ObjectHeader {
    std::int32_t first90 = 0;
    // With 90s of 4, 7 and 9, first90 is 4 and later90 is 9; the 7 is overwritten. Other first and
    // later pairs in these records work the same way.
    std::int32_t later90 = 0;
    std::vector<std::string> texts;  // 1

    friend bool operator==(const CellStyleMapObject&, const CellStyleMapObject&) = default;
};

// ---- Layout, plot-settings and scale objects ----

struct LayoutObject : ObjectHeader {
    // A LAYOUT object begins with plot settings that have a group 1 of their own, the page setup
    // name, and subclass markers are ignored. Letting the last one win is what yields the layout's
    // name: 1 "Setup", then 1 "Sheet1" gives "Sheet1". This text is also the key of the layout
    // name index.
    std::string layout_name;                 // the last 1
    // 70 occurs in the plot settings part and again in the layout part, so in a complete object
    // this ends as the layout's own value, with the earlier one overwritten. The same goes for 76
    // below.
    std::int32_t layout_flags = 0;           // 70
    std::int32_t tab_order = 0;              // 71
    std::string paper_size_name;             // 4
    std::string printer_name;                // 2
    std::string plot_style_sheet;            // 7
    double margins[4] = {0, 0, 0, 0};        // 40-43: left, bottom, right, top
    double paper_width = 0.0;                // 44
    double paper_height = 0.0;               // 45
    double plot_origin[2] = {0, 0};          // 46, 47
    double window_lower_left[2] = {0, 0};    // 48, 49
    double window_upper_right[2] = {0, 0};   // 140, 141
    double scale_numerator = 1.0;            // 142
    double scale_denominator = 1.0;          // 143
    std::int32_t paper_units = 0;            // 72
    std::int32_t plot_rotation = 0;          // 73
    std::int32_t plot_type = 0;              // 74
    std::int32_t value76 = 16;               // 76
    double limits_min[2] = {0, 0};           // 10, 20
    double limits_max[2] = {0, 0};           // 11, 21
    Point3 insertion_base;                   // 12, 22, 32
    Point3 extents_min;                      // 14, 24, 34
    Point3 extents_max;                      // 15, 25, 35
    double elevation = 0.0;                  // 146
    Point3 ucs_origin;                       // 13, 23, 33
    Point3 ucs_x_axis;                       // 16, 26, 36
    Point3 ucs_y_axis;                       // 17, 27, 37
    std::uint64_t last_active_viewport = 0;  // 331
    // The test is on the stored value, not on a count, so a leading 333 of 0 does not use up this
    // field: 333s of 0, A and B give A here and B in shade_plot_later.
    std::uint64_t shade_plot_first = 0;      // 333 while still 0
    std::uint64_t named_ucs = 0;             // 345
    std::uint64_t base_ucs = 0;              // 346
    std::uint64_t shade_plot_later = 0;      // 333 once the first is set

    friend bool operator==(const LayoutObject&, const LayoutObject&) = default;
};

// Uses many of the codes of LayoutObject, but not always for the same field: 1 is the page setup
// name here and the layout name there, and 75, 76 and 77 are split by value here. Do not copy a
// case from one parser to the other unchecked.
struct PlotSettingsObject : ObjectHeader {
    std::string page_setup_name;             // 1
    std::string printer_name;                // 2
    std::string paper_size_name;             // 4
    std::string plot_view_name;              // 6
    std::string plot_style_sheet;            // 7
    double margins[4] = {0, 0, 0, 0};        // 40-43
    double paper_width = 0.0;                // 44
    double paper_height = 0.0;               // 45
    double plot_origin[2] = {0, 0};          // 46, 47
    double window_lower_left[2] = {0, 0};    // 48, 49
    double window_upper_right[2] = {0, 0};   // 140, 141
    double paper_image_origin[2] = {0, 0};   // 148, 149
    double scale_numerator = 1.0;            // 142
    double scale_denominator = 1.0;          // 143
    // Group 75 feeds two fields by its value. A 75 of 5 sets this to 5 and does not touch flag75;
    // a 75 of 1 sets flag75 and leaves this at 16.
    std::int32_t standard_scale_type = 16;   // 75 other than 0 and 1
    double scale_factor = 1.0;               // 147
    std::int32_t layout_flags = 0;           // 70
    std::int32_t plot_type = 0;              // 74
    std::int32_t paper_units = 0;            // 72
    std::int32_t plot_rotation = 0;          // 73
    bool flag75 = false;                     // 75 of 0 or 1
    bool flag76 = false;                     // 76 of 1 or less
    bool flag77 = false;                     // 77 of 1 or less
    bool flag79 = false;                     // 79
    // Shares group 76 with flag76: a 76 of 3 is stored here, while a 76 of 1 goes to the flag and
    // leaves this at 0. Group 77 is divided in the same way between flag77 and
    // shade_plot_resolution, whose value stays 2 unless a 77 above 1 is read.
    std::int32_t shade_plot_mode = 0;        // 76 above 1
    std::int32_t shade_plot_resolution = 2;  // 77 above 1
    std::int32_t shade_plot_dpi = 300;       // 78
    std::uint64_t shade_plot_handle = 0;     // 333

    friend bool operator==(const PlotSettingsObject&, const PlotSettingsObject&) = default;
};

struct ScaleObject : ObjectHeader {
    // Key of the scale name index. Scales are listed in file order, and a repeated name resolves
    // to the last one.
    std::string name;            // 300
    // Together with drawing_units this forms the ratio, so 1 and 50 describe 1:50. A drawing_units
    // of 0 is stored as read, so check it before dividing.
    double paper_units = 1.0;    // 140
    double drawing_units = 1.0;  // 141
    bool unit_scale = false;     // 290

    friend bool operator==(const ScaleObject&, const ScaleObject&) = default;
};

// ---- Style objects ----

struct MLeaderStyleObject : ObjectHeader {
    std::string name;                         // 2
    std::string description;                  // 3
    std::int32_t content_type = 2;            // 170
    std::string default_text;                 // 300
    // The style's codes are not those of the MLEADER entity: 173 is the leader line type here but
    // the left text attachment there, where the line type is 170. Keep the two tables apart when
    // adding a group.
    std::int32_t leader_line_type = 1;        // 173
    std::int32_t leader_line_colour = 0;      // 91
    std::int32_t leader_line_weight = -2;     // 92
    std::uint64_t leader_linetype = 0;        // 340
    std::int32_t max_leader_points = 2;       // 90
    double arrowhead_size = 0.18;             // 44
    std::uint64_t arrowhead_block = 0;        // 341
    double landing_gap = 0.09;                // 42
    double dogleg_length = 0.36;              // 43
    bool landing_enabled = true;              // 290
    bool dogleg_enabled = true;               // 291
    double text_height = 0.18;                // 45
    std::int32_t text_colour = 0;             // 93
    std::uint64_t text_style = 0;             // 342
    std::int32_t text_left_attachment = 1;    // 174
    std::int32_t text_right_attachment = 1;   // 178
    std::int32_t text_angle_type = 1;         // 175
    std::int32_t text_alignment = 0;          // 176
    bool text_frame = false;                  // 292
    bool text_always_left = false;            // 297
    double alignment_space = 4.0;             // 46
    std::uint64_t block_content = 0;          // 343
    std::int32_t block_content_colour = 0;    // 94
    // The three factors come from codes that are not consecutive, 47, 49 and 140, so the index
    // cannot be computed from the code.
    double block_scale[3] = {1.0, 1.0, 1.0};  // 47, 49, 140
    double block_rotation = 0.0;              // 141
    std::int32_t block_connection = 0;        // 177
    bool block_scale_enabled = true;          // 293
    bool block_rotation_enabled = false;      // 294
    std::int32_t value171 = 1;
    std::int32_t value172 = 0;
    double first_segment_angle = 0.0;   // 40
    double second_segment_angle = 0.0;  // 41
    double value142 = 3.75;
    double value143 = 1.0;
    bool flag296 = false;
    bool flag295 = false;
    std::int32_t value271 = 0;
    std::int32_t value272 = 9;
    std::int32_t value273 = 9;

    friend bool operator==(const MLeaderStyleObject&, const MLeaderStyleObject&) = default;
};

struct MLineStyleElement {
    // First group of an element. A 62 or 6 that follows belongs to the same element, and one
    // without them keeps 256 and "BYLAYER".
    double offset = 0.0;               // 49
    std::int32_t colour = 256;         // 62
    std::string linetype = "BYLAYER";  // 6

    friend bool operator==(const MLineStyleElement&, const MLineStyleElement&) = default;
};

struct MLineStyleObject : ObjectHeader {
    std::string name;                         // 2
    std::string description;                  // 3
    std::int32_t flags = 0;                   // 70
    // The meaning of 62 depends on position: 62 = 1, 71 = 2, 49 = 0.5, 62 = 3, 49 = -0.5, 62 = 5
    // gives a fill colour of 1 and elements coloured 3 and 5. Without the 71 as the dividing line
    // the element colours would overwrite the fill.
    std::int32_t fill_colour = 256;           // 62 before the first 71
    double start_angle = 90.0;                // 51
    double end_angle = 90.0;                  // 52
    std::vector<MLineStyleElement> elements;  // 71, then 49, 62, 6 per element

    friend bool operator==(const MLineStyleObject&, const MLineStyleObject&) = default;
};

struct TableStyleCell {
    std::string text_style = "Standard";                            // 7
    double text_height = 0.18;                                      // 140
    std::int32_t alignment = 0;                                     // 170
    std::int32_t text_colour = 0;                                   // 62
    std::int32_t fill_colour = 0;                                   // 63
    bool background_enabled = false;                                // 283
    std::int32_t data_type = 0;                                     // 90
    std::int32_t unit_type = 0;                                     // 91
    // The three border arrays run in parallel, one index per border: groups 274, 284 and 64 belong
    // to index 0, and 279, 289 and 69 to index 5. 62 and 63 lie just before that colour range but
    // are the text and fill colours.
    std::int32_t border_lineweights[6] = {-1, -1, -1, -1, -1, -1};  // 274-279
    bool border_visible[6] = {true, true, true, true, true, true};  // 284-289
    std::int32_t border_colours[6] = {0, 0, 0, 0, 0, 0};            // 64-69

    friend bool operator==(const TableStyleCell&, const TableStyleCell&) = default;
};

struct TableStyleObject : ObjectHeader {
    std::string name;                 // 2
    std::string description;          // 3
    // Group 280 is told apart by occurrence: 280 = 0 followed by 280 = 1 gives version 0 and
    // title_suppressed true. With a single 280 in the object it is taken as the version.
    std::int32_t version = 0;         // first 280
    std::int32_t flow_direction = 0;  // 70
    std::int32_t flags = 0;           // 71
    double horizontal_margin = 0.06;  // 40
    double vertical_margin = 0.06;    // 41
    bool title_suppressed = false;    // later 280s
    bool header_suppressed = false;   // 281
    // The cell groups carry no cell number, so the position in the file decides: groups are
    // collected for one cell until its 283, and those after it belong to the next. 140 = 0.2, 283
    // = 0, 140 = 0.3, 283 = 1 gives the data cell a height of 0.2 and the header cell 0.3 with its
    // background on. Cells the file does not describe keep their initial values.
    TableStyleCell cells[3];          // data, header, title; each closed by its 283

    friend bool operator==(const TableStyleObject&, const TableStyleObject&) = default;
};

struct VisualStyleObject : ObjectHeader {
    std::string name;   // 2
    std::string text1;  // 1
    std::int32_t value70 = 0;
    std::int32_t value71 = 1;
    std::int32_t value72 = 1;
    std::int32_t value73 = 0;
    double value40 = 1.0;
    double value41 = 60.0;
    std::int32_t value74 = 1;
    std::int32_t value91 = 1;
    // Keeps the bit pattern instead of saturating: 4294967295 becomes -1 and 4294967297 becomes 1.
    // Treat it as a set of bits, not as a quantity.
    std::int32_t value92 = 0;  // the low 32 bits of a 64-bit reading
    std::int32_t value75 = 0;
    std::int32_t value175 = 0;
    std::int32_t value176 = 0;
    double value43 = 0.0;

    friend bool operator==(const VisualStyleObject&, const VisualStyleObject&) = default;
};

struct DetailViewStyleObject : ObjectHeader {
    std::string name;  // 2
    std::int32_t value90 = 0;
    std::string text300;
    std::int32_t first62 = 256;
    double first40 = 0.25;
    // Detail view styles split 62, 40 and 340 into the first occurrence and the last of the later
    // ones, so with three of a code the middle one is not kept.
    std::uint64_t first340 = 0;
    std::int32_t later62 = 256;
    double later40 = 2.5;
    std::uint64_t later340 = 0;

    friend bool operator==(const DetailViewStyleObject&, const DetailViewStyleObject&) = default;
};

struct SectionViewStyleObject : ObjectHeader {
    // Unlike in the detail view style, a repeated 2 does not replace the name; it goes to later2.
    std::string name;  // first 2
    std::int32_t value90 = 0;
    std::string text300;
    std::int32_t first62 = 256;
    double first40 = 0.35;
    // A single field, where the detail view style has two: a second 340 overwrites the first.
    std::uint64_t handle340 = 0;
    std::int32_t later62 = 256;
    // 40s are told apart by number here: 0.5, 30 and 2 give first40 0.5, second40 30 and third40
    // 2.
    double second40 = 45.0;
    double third40 = 1.0;
    std::string later2;

    friend bool operator==(const SectionViewStyleObject&, const SectionViewStyleObject&) = default;
};

// ---- Material, light and render-settings objects ----

struct MaterialObject : ObjectHeader {
    // Key of the material name index; materials take it from group 1, where most style objects use
    // 2.
    std::string name;  // 1
    std::int32_t value70 = 0;
    double value40 = 0.0;
    std::int32_t value90 = 0;
    std::int32_t value71 = 0;
    double value41 = 0.0;
    std::int32_t value91 = 0;
    std::int32_t value72 = 0;
    double value42 = 0.0;
    std::int32_t value92 = 0;
    double value43 = 0.0;
    double value44 = 0.0;
    double value45 = 1.0;
    double value46 = 0.0;
    double value47 = 0.0;
    std::string text3;
    std::string text4;

    friend bool operator==(const MaterialObject&, const MaterialObject&) = default;
};

struct LightObject : ObjectHeader {
    std::string name;                   // 1
    std::int32_t light_type = 1;        // 70
    bool on = true;                     // 290
    std::int32_t colour = 7;            // 63
    double intensity = 1.0;             // 40
    Point3 position;                    // 10, 20, 30
    Point3 target;                      // 11, 21, 31
    std::int32_t attenuation_type = 0;  // 72
    double attenuation_start = 0.0;     // 41
    double attenuation_end = 0.0;       // 42
    double hotspot_angle = 0.0;         // 50
    double falloff_angle = 0.0;         // 51
    bool flag291 = false;
    std::int32_t shadow_type = 0;        // 73
    std::int32_t shadow_map_size = 256;  // 91
    // Read as a double although the same code in SUN is read as an integer, so the two
    // shadow_softness fields differ in type.
    double shadow_softness = 1.0;        // 280 read as a double

    friend bool operator==(const LightObject&, const LightObject&) = default;
};

struct SunObject : ObjectHeader {
    std::int32_t version = 1;            // 90
    bool on = true;                      // 290
    std::int32_t colour = 7;             // 63
    double intensity = 1.0;              // 40
    bool shadows = false;                // 291
    std::int32_t julian_day = 2455198;   // 91
    // 43200 is 12 × 3600, that is twelve hours into the day, when the object gives no 92.
    std::int32_t seconds = 43200;        // 92
    bool daylight_saving = false;        // 292
    std::int32_t shadow_type = 0;        // 70
    std::int32_t shadow_map_size = 256;  // 71
    std::int32_t shadow_softness = 1;    // 280
    Point3 value10;                      // 10, 20, 30

    friend bool operator==(const SunObject&, const SunObject&) = default;
};

struct RenderEnvironmentObject : ObjectHeader {
    std::int32_t version = 0;                      // 90
    // 290s of 1 and 0 give fog true and fog_background false. A lone 290 sets fog and leaves the
    // background flag false.
    bool fog = false;                              // first 290
    bool fog_background = false;                   // later 290s
    std::int32_t value280 = 0xFFFFFF;              // 280
    // Filled by occurrence, so a file with two 40s sets the first two elements and the others stay
    // 0 and 100. A fifth 40 does not replace anything.
    double value40[4] = {0.0, 100.0, 0.0, 100.0};  // first four 40s

    friend bool operator==(const RenderEnvironmentObject&,
                           const RenderEnvironmentObject&) = default;
};

struct RenderGlobalObject : ObjectHeader {
    // Five fields share group 90 and are told apart by order alone: 90s of 1, 0, 0, 800 and 600
    // give an image of 800 by 600. A file that leaves out one of the first three shifts the rest,
    // so 800 would land in value90c.
    std::int32_t version = 0;   // 90 #1
    std::int32_t value90b = 0;  // 90 #2
    std::int32_t value90c = 0;  // 90 #3
    bool flag290 = false;
    std::string text1;
    std::int32_t image_width = 640;   // 90 #4
    std::int32_t image_height = 480;  // 90 #5

    friend bool operator==(const RenderGlobalObject&, const RenderGlobalObject&) = default;
};

struct MentalRayRenderSettingsObject : ObjectHeader {
    std::string name;            // 1
    std::int32_t value90a = 0;   // 90 #1
    std::int32_t value90b = -2;  // 90 #2
    std::int32_t value90c = 0;   // 90 #3
    double first40 = 1.0;
    double later40 = 1.0;
    bool first290 = false;
    bool later290 = false;
    // The fourth 90 of the object, however many 40s and 290s stand between it and the third; the
    // count is kept per code.
    std::int32_t value90d = 2;  // 90 #4

    friend bool operator==(const MentalRayRenderSettingsObject&,
                           const MentalRayRenderSettingsObject&) = default;
};

struct RapidRTRenderSettingsObject : ObjectHeader {
    std::string name;  // 1
    // value90a, value90b and value90c take the 90s in file order. If just one is present, b stays
    // 1 and c stays 0.
    std::int32_t value90a = 0;
    std::int32_t value90b = 1;
    std::int32_t value90c = 0;
    bool flag290 = true;

    friend bool operator==(const RapidRTRenderSettingsObject&,
                           const RapidRTRenderSettingsObject&) = default;
};

// ---- Associative, evaluation and section-settings objects ----

struct AssocActionObject : ObjectHeader {
    std::int32_t value90[3] = {0, 0, 0};
    // One handle for each 360, in file order. They are stored as numbers and not resolved, so look
    // them up in the store's handle index and expect some to be missing.
    std::vector<std::uint64_t> dependency_handles;  // 360

    friend bool operator==(const AssocActionObject&, const AssocActionObject&) = default;
};

struct AssocGeometryDependencyObject : ObjectHeader {
    std::int32_t value90[3] = {0, 0, 0};
    // Continues value90 without overlap: 90s of 2, 7, 1, 9 and 4 give {2, 7, 1} there and {9, 4}
    // here.
    std::vector<std::int32_t> further90;  // fourth and later 90s

    friend bool operator==(const AssocGeometryDependencyObject&,
                           const AssocGeometryDependencyObject&) = default;
};

struct AssocValueDependencyObject : ObjectHeader {
    std::int32_t first90 = 0;
    std::int32_t later90 = 0;
    bool flag290 = false;

    friend bool operator==(const AssocValueDependencyObject&,
                           const AssocValueDependencyObject&) = default;
};

struct AssocVariableObject : ObjectHeader {
    // Three texts share group 1 and are assigned by occurrence: "w", "2*h" and "x" go to name,
    // second1 and third1. An empty text still counts as an occurrence, unlike in
    // PdfDefinitionObject.
    std::string name;     // first 1
    std::string second1;  // second 1
    double value40 = 0.0;
    std::string third1;  // third 1
    std::int32_t value90 = 0;
    bool flag290 = false;

    friend bool operator==(const AssocVariableObject&, const AssocVariableObject&) = default;
};

// LIGHTLIST, ACDBASSOCNETWORK, ACDBPERSSUBENTMANAGER and ACDBASSOCPERSSUBENTMANAGER.
struct BasicObject : ObjectHeader {
    // One record type serves several object types and does not say which it came from. That is
    // known from where it is stored: list 27, list 33 or the light_list slot.
    std::int32_t first90 = 0;
    std::int32_t later90 = 0;

    friend bool operator==(const BasicObject&, const BasicObject&) = default;
};

struct GraphNodeValue {
    // Held until the 92 that completes the pair arrives.
    std::int32_t node = 0;   // 91
    std::int32_t value = 0;  // the 92 that follows

    friend bool operator==(const GraphNodeValue&, const GraphNodeValue&) = default;
};

struct EvaluationGraphObject : ObjectHeader {
    // The 90s are dealt out in rounds of three, each round overwriting the one before. 90s of 10,
    // 20, 30 and 40 leave position1 at 40, position2 at 20 and position3 at 30, so after an
    // incomplete round the three fields do not come from the same round.
    std::int32_t position1 = 0;               // 90 occurrences 1, 4, 7, ...
    std::int32_t position2 = 0;               // 2, 5, 8, ...
    // Filled from 360 independently of node_values, so the two lists need not have the same
    // length.
    std::vector<std::uint64_t> node_handles;  // 360
    std::int32_t position3 = 0;               // 3, 6, 9, ...
    std::vector<GraphNodeValue> node_values;  // 91 then 92

    friend bool operator==(const EvaluationGraphObject&, const EvaluationGraphObject&) = default;
};

struct BlockRepresentationDataObject : ObjectHeader {
    std::int32_t value90 = 0;

    friend bool operator==(const BlockRepresentationDataObject&,
                           const BlockRepresentationDataObject&) = default;
};

struct BlockGripLocationComponentObject : ObjectHeader {
    // The first 90 and the later ones are kept apart by count, not by whether they stand before or
    // after the location.
    std::int32_t first90 = 0;
    Point3 location;  // 10, 20, 30
    std::int32_t later90 = 0;

    friend bool operator==(const BlockGripLocationComponentObject&,
                           const BlockGripLocationComponentObject&) = default;
};

struct SectionSettingsObject : ObjectHeader {
    std::int32_t value90[3] = {0, 0, 0};
    bool flag290 = false;
    std::int32_t colour = 0;  // 63
    // Continues value90 by occurrence, so it is set when the object has at least four 90s.
    std::int32_t fourth90 = 0;

    friend bool operator==(const SectionSettingsObject&, const SectionSettingsObject&) = default;
};

// ---- Image, underlay, geographic and drawing-variable objects ----

struct ImageDefObject : ObjectHeader {
    std::int32_t version = 0;           // 90
    std::string file_name;              // 1
    double image_size[2] = {0.0, 0.0};  // 10, 20
    // Starts at 1 in both directions, so an absent size does not give a zero factor; a 0 written
    // in the file is still stored.
    double pixel_size[2] = {1.0, 1.0};  // 11, 21
    bool loaded = true;                 // 280
    std::int32_t resolution_units = 0;  // 281

    friend bool operator==(const ImageDefObject&, const ImageDefObject&) = default;
};

struct PdfDefinitionObject : ObjectHeader {
    std::string file_name;  // 1
    // Decided by whether the field is empty, not by count: 2s of "", "1" and "2" give page_name
    // "1" and later2 "2".
    std::string page_name;  // 2 while still empty
    std::string later2;     // 2 once the page name is set

    friend bool operator==(const PdfDefinitionObject&, const PdfDefinitionObject&) = default;
};

// DWFDEFINITION and DGNDEFINITION.
struct UnderlayDefinitionObject : ObjectHeader {
    std::string file_name;  // 1
    // A repeated 2 overwrites here, whereas PdfDefinitionObject keeps the first nonempty one.
    std::string item_name;  // 2

    friend bool operator==(const UnderlayDefinitionObject&,
                           const UnderlayDefinitionObject&) = default;
};

struct NavisworksModelDefObject : ObjectHeader {
    std::string path;  // 1
    std::int32_t value90 = 0;
    Point3 value10;  // 10, 20, 30
    // The three factors start at 1, so an object without them is left unscaled.
    double value41 = 1.0;
    double value42 = 1.0;
    double value43 = 1.0;
    double value50 = 0.0;

    friend bool operator==(const NavisworksModelDefObject&,
                           const NavisworksModelDefObject&) = default;
};

struct GeoDataObject : ObjectHeader {
    std::int32_t version = 2;          // 90
    std::int32_t coordinate_type = 0;  // 70
    std::string text1;
    std::string text2;
    Point3 design_point;                 // 10, 20, 30
    Point3 reference_point;              // 11, 21, 31
    // A later 40 does not overwrite this one, an exception to the last-wins rule.
    double horizontal_unit_scale = 0.0;  // first 40
    double value41 = 1.0;
    double value42 = 1.0;
    double value43 = 0.0;
    double value44 = 0.0;
    // The number the file states, not the size of a list: the mesh points and faces themselves are
    // not held in the record. Do not use it as a loop bound over other data.
    std::int32_t mesh_point_count = 0;  // 93
    std::int32_t mesh_face_count = 0;   // 96
    bool sea_level_correction = false;  // 294
    double user_scale = 0.0;            // 141

    friend bool operator==(const GeoDataObject&, const GeoDataObject&) = default;
};

struct RasterVariablesObject : ObjectHeader {
    // Stored in one of the single slots of ObjectStore, not in a list, so the handle index does
    // not lead to it.
    std::int32_t version = 0;        // 90
    std::int32_t frame_display = 1;  // 70
    std::int32_t quality = 1;        // 71
    std::int32_t units = 0;          // 72

    friend bool operator==(const RasterVariablesObject&, const RasterVariablesObject&) = default;
};

struct WipeoutVariablesObject : ObjectHeader {
    std::int32_t frame_display = 1;  // 70

    friend bool operator==(const WipeoutVariablesObject&, const WipeoutVariablesObject&) = default;
};

// ---- Parsers ----

EntityParseResult<DictionaryObject> ParseDictionaryObject(Tokenizer& tokenizer);
// The parser leaves an entry's type and meaning to its caller and returns next_type like the
// others; entries follow the same name-then-handle pairing as in ParseDictionaryObject.
EntityParseResult<DictionaryWithDefaultObject> ParseDictionaryWithDefaultObject(
    Tokenizer& tokenizer);
EntityParseResult<XRecordObject> ParseXRecordObject(Tokenizer& tokenizer);
EntityParseResult<GroupObject> ParseGroupObject(Tokenizer& tokenizer);
EntityParseResult<IdBufferObject> ParseIdBufferObject(Tokenizer& tokenizer);
EntityParseResult<PlaceholderObject> ParsePlaceholderObject(Tokenizer& tokenizer);
EntityParseResult<ProxyObject> ParseProxyObject(Tokenizer& tokenizer);
EntityParseResult<FieldObject> ParseFieldObject(Tokenizer& tokenizer);

EntityParseResult<SortEntsTableObject> ParseSortEntsTableObject(Tokenizer& tokenizer);
EntityParseResult<SpatialIndexObject> ParseSpatialIndexObject(Tokenizer& tokenizer);
EntityParseResult<LayerIndexObject> ParseLayerIndexObject(Tokenizer& tokenizer);
EntityParseResult<LayerFilterObject> ParseLayerFilterObject(Tokenizer& tokenizer);
EntityParseResult<LayerViewportOverrideObject> ParseLayerViewportOverrideObject(
    Tokenizer& tokenizer);
EntityParseResult<DataTableObject> ParseDataTableObject(Tokenizer& tokenizer);
EntityParseResult<TableContentObject> ParseTableContentObject(Tokenizer& tokenizer);
EntityParseResult<CellStyleMapObject> ParseCellStyleMapObject(Tokenizer& tokenizer);

EntityParseResult<LayoutObject> ParseLayoutObject(Tokenizer& tokenizer);
EntityParseResult<PlotSettingsObject> ParsePlotSettingsObject(Tokenizer& tokenizer);
EntityParseResult<ScaleObject> ParseScaleObject(Tokenizer& tokenizer);

EntityParseResult<MLeaderStyleObject> ParseMLeaderStyleObject(Tokenizer& tokenizer);
EntityParseResult<MLineStyleObject> ParseMLineStyleObject(Tokenizer& tokenizer);
EntityParseResult<TableStyleObject> ParseTableStyleObject(Tokenizer& tokenizer);
EntityParseResult<VisualStyleObject> ParseVisualStyleObject(Tokenizer& tokenizer);
EntityParseResult<DetailViewStyleObject> ParseDetailViewStyleObject(Tokenizer& tokenizer);
EntityParseResult<SectionViewStyleObject> ParseSectionViewStyleObject(Tokenizer& tokenizer);

EntityParseResult<MaterialObject> ParseMaterialObject(Tokenizer& tokenizer);
EntityParseResult<LightObject> ParseLightObject(Tokenizer& tokenizer);
EntityParseResult<SunObject> ParseSunObject(Tokenizer& tokenizer);
EntityParseResult<RenderEnvironmentObject> ParseRenderEnvironmentObject(Tokenizer& tokenizer);
EntityParseResult<RenderGlobalObject> ParseRenderGlobalObject(Tokenizer& tokenizer);
EntityParseResult<MentalRayRenderSettingsObject> ParseMentalRayRenderSettingsObject(
    Tokenizer& tokenizer);
EntityParseResult<RapidRTRenderSettingsObject> ParseRapidRTRenderSettingsObject(
    Tokenizer& tokenizer);

EntityParseResult<AssocActionObject> ParseAssocActionObject(Tokenizer& tokenizer);
EntityParseResult<AssocGeometryDependencyObject> ParseAssocGeometryDependencyObject(
    Tokenizer& tokenizer);
EntityParseResult<AssocValueDependencyObject> ParseAssocValueDependencyObject(Tokenizer& tokenizer);
EntityParseResult<AssocVariableObject> ParseAssocVariableObject(Tokenizer& tokenizer);
// Called for several object types, so the caller has to choose the list or slot from the type name
// it dispatched on.
EntityParseResult<BasicObject> ParseBasicObject(Tokenizer& tokenizer);
EntityParseResult<EvaluationGraphObject> ParseEvaluationGraphObject(Tokenizer& tokenizer);
EntityParseResult<BlockRepresentationDataObject> ParseBlockRepresentationDataObject(
    Tokenizer& tokenizer);
EntityParseResult<BlockGripLocationComponentObject> ParseBlockGripLocationComponentObject(
    Tokenizer& tokenizer);
EntityParseResult<SectionSettingsObject> ParseSectionSettingsObject(Tokenizer& tokenizer);

EntityParseResult<ImageDefObject> ParseImageDefObject(Tokenizer& tokenizer);
EntityParseResult<PdfDefinitionObject> ParsePdfDefinitionObject(Tokenizer& tokenizer);
// Serves both DWFDEFINITION and DGNDEFINITION; the returned record does not show which, so the
// caller picks the list.
EntityParseResult<UnderlayDefinitionObject> ParseUnderlayDefinitionObject(Tokenizer& tokenizer);
EntityParseResult<NavisworksModelDefObject> ParseNavisworksModelDefObject(Tokenizer& tokenizer);
EntityParseResult<GeoDataObject> ParseGeoDataObject(Tokenizer& tokenizer);
EntityParseResult<RasterVariablesObject> ParseRasterVariablesObject(Tokenizer& tokenizer);
EntityParseResult<WipeoutVariablesObject> ParseWipeoutVariablesObject(Tokenizer& tokenizer);

// Double to a 32-bit integer cut toward zero: saturating at the limits, 0 for NaN.
std::int32_t TruncateToInt32(double value) noexcept;

}  // namespace Dravik

/*
 * Reads the OBJECTS section of a DXF drawing into an ObjectStore. ParseObjects puts a tokenizer
 * over the section's range, and ParseObjectsSection looks up each type name in a dispatch table
 * whose handlers parse one object, store it and hand back the type name of the next, which drives
 * the loop. Handlers either append to the list of a kind or fill a single slot, and both draw on
 * one shared count of stored objects. Once the section has been read, the lists are walked to
 * build the index from handle to kind and position, so that index depends on the lists being
 * complete.
 */
#include <exception>
#include <type_traits>

#include "dravik/error.hpp"
#include "dravik/object_store.hpp"
#include "reader_impl.hpp"

namespace Dravik {
namespace {

using Handler = std::string_view (*)(Tokenizer&, ObjectStore&);

// Parses one object with `Parser` and appends it to the list of `Kind` when its handle is not
// 0, when `Required` the text `NameMember` is not empty, and the store has room. With an
// `Index`, a non-empty name is entered in that name index first.
template <ObjectKind Kind, auto Parser, auto NameMember = nullptr, bool Required = false,
          int Index = -1>
std::string_view StoreInList(Tokenizer& tokenizer, ObjectStore& store) {
    // The parser has already read on to the next object's name, so each early return below must
    // still pass next_type on. Dropping it would lose the object that follows.
    auto result = Parser(tokenizer);
    auto& record = *result.record;
    // The limit covers lists and slots together, so a full store still parses the rest of the
    // section but appends nothing more.
    if (record.handle == 0 || store.stored >= kMaxStoredObjects) return result.next_type;
    auto& list = store.List<Kind>();
    // With the default null NameMember there is no member to dereference, so this block must be
    // discarded at compile time and not just skipped at run time.
    if constexpr (!std::is_same_v<decltype(NameMember), std::nullptr_t>) {
        const std::string& name = record.*NameMember;
        // Where a name is not required, as for GROUP, a record with an empty one is still appended
        // but gets no entry in the name index.
        if (Required && name.empty()) return result.next_type;
        if constexpr (Index >= 0) {
            // The size before the append is the position the record is about to take: with 3
            // records in the list, the new one is entered as 3. A repeated name overwrites the
            // entry, so the last record of that name is the one found.
            if (!name.empty()) store.names[Index][name] = list.size();
        }
    }
    // The name above is a reference into this record, so the move has to come after the name index
    // is written.
    list.push_back(std::move(record));
    ++store.stored;
    return result.next_type;
}

// Parses one object with `Parser` and puts it in the single slot `Slot` when its handle is not
// 0 (a later one replaces it).
template <auto Parser, auto Slot>
std::string_view StoreInSlot(Tokenizer& tokenizer, ObjectStore& store) {
    auto result = Parser(tokenizer);
    // A record without a handle leaves an earlier one in the slot untouched.
    if (result.record->handle == 0) return result.next_type;
    auto& slot = store.*Slot;
    // Only filling an empty slot uses up room. A full store can therefore still replace a slot's
    // record, while an empty slot stays empty.
    if (!slot.has_value()) {
        if (store.stored >= kMaxStoredObjects) return result.next_type;
        ++store.stored;
    }
    slot = std::move(*result.record);
    return result.next_type;
}

// The list template takes its index as a plain int so that -1 can mean no name index; this turns
// an enumerator into that form.
constexpr int Idx(ObjectNameIndex index) { return static_cast<int>(index); }

using K = ObjectKind;
using N = ObjectNameIndex;

// Ties a type name to its handler. A handler must consume exactly one object and return the type
// name that follows it.
struct Dispatch {
    std::string_view name;
    Handler handler;
};

// clang-format off
constexpr Dispatch kDispatch[] = {
    {"LAYOUT", StoreInList<K::Layout, ParseLayoutObject, &LayoutObject::layout_name, true, Idx(N::Layout)>},
    {"SCALE", StoreInList<K::Scale, ParseScaleObject, &ScaleObject::name, true, Idx(N::Scale)>},
    {"MATERIAL", StoreInList<K::Material, ParseMaterialObject, &MaterialObject::name, true, Idx(N::Material)>},
    {"IMAGEDEF", StoreInList<K::ImageDef, ParseImageDefObject, &ImageDefObject::file_name, true>},
    {"MLEADERSTYLE", StoreInList<K::MLeaderStyle, ParseMLeaderStyleObject, &MLeaderStyleObject::name, true, Idx(N::MLeaderStyle)>},
    {"TABLESTYLE", StoreInList<K::TableStyle, ParseTableStyleObject, &TableStyleObject::name, true, Idx(N::TableStyle)>},
    {"GROUP", StoreInList<K::Group, ParseGroupObject, &GroupObject::description, false, Idx(N::Group)>},
    {"VISUALSTYLE", StoreInList<K::VisualStyle, ParseVisualStyleObject, &VisualStyleObject::name, true, Idx(N::VisualStyle)>},
    {"MLINESTYLE", StoreInList<K::MLineStyle, ParseMLineStyleObject, &MLineStyleObject::name, true, Idx(N::MLineStyle)>},
    {"PLOTSETTINGS", StoreInList<K::PlotSettings, ParsePlotSettingsObject>},
    {"DICTIONARY", StoreInList<K::Dictionary, ParseDictionaryObject>},
    {"XRECORD", StoreInList<K::XRecord, ParseXRecordObject>},
    {"SORTENTSTABLE", StoreInList<K::SortEntsTable, ParseSortEntsTableObject>},
    {"FIELD", StoreInList<K::Field, ParseFieldObject>},
    {"SUN", StoreInList<K::Sun, ParseSunObject>},
    {"PDFDEFINITION", StoreInList<K::PdfDefinition, ParsePdfDefinitionObject, &PdfDefinitionObject::file_name, true>},
    {"DWFDEFINITION", StoreInList<K::DwfDefinition, ParseUnderlayDefinitionObject, &UnderlayDefinitionObject::file_name, true>},
    {"DGNDEFINITION", StoreInList<K::DgnDefinition, ParseUnderlayDefinitionObject, &UnderlayDefinitionObject::file_name, true>},
    {"RASTERVARIABLES", StoreInSlot<ParseRasterVariablesObject, &ObjectStore::raster_variables>},
    {"WIPEOUTVARIABLES", StoreInSlot<ParseWipeoutVariablesObject, &ObjectStore::wipeout_variables>},
    {"GEODATA", StoreInSlot<ParseGeoDataObject, &ObjectStore::geo_data>},
    {"SPATIAL_INDEX", StoreInList<K::SpatialIndex, ParseSpatialIndexObject>},
    {"LAYER_INDEX", StoreInList<K::LayerIndex, ParseLayerIndexObject>},
    {"DATATABLE", StoreInList<K::DataTable, ParseDataTableObject>},
    {"IDBUFFER", StoreInList<K::IdBuffer, ParseIdBufferObject>},
    {"RENDERENVIRONMENT", StoreInSlot<ParseRenderEnvironmentObject, &ObjectStore::render_environment>},
    {"RENDERGLOBAL", StoreInSlot<ParseRenderGlobalObject, &ObjectStore::render_global>},
    {"LIGHT", StoreInList<K::Light, ParseLightObject, &LightObject::name, true>},
    {"LIGHTLIST", StoreInSlot<ParseBasicObject, &ObjectStore::light_list>},
    {"SECTION_SETTINGS", StoreInList<K::SectionSettings, ParseSectionSettingsObject>},
    {"ACAD_PROXY_OBJECT", StoreInList<K::Proxy, ParseProxyObject>},
    {"PLACEHOLDER", StoreInList<K::Placeholder, ParsePlaceholderObject>},
    {"ACDBNAVISWORKSMODELDEF", StoreInList<K::NavisworksModelDef, ParseNavisworksModelDefObject>},
    {"ACDBASSOCNETWORK", StoreInList<K::AssocNetwork, ParseBasicObject>},
    {"ACDBASSOCACTION", StoreInList<K::AssocAction, ParseAssocActionObject>},
    {"ACDBDICTIONARYWDFLT", StoreInList<K::DictionaryWithDefault, ParseDictionaryWithDefaultObject>},
    {"CELLSTYLEMAP", StoreInList<K::CellStyleMap, ParseCellStyleMapObject>},
    {"TABLECONTENT", StoreInList<K::TableContent, ParseTableContentObject>},
    {"ACAD_EVALUATION_GRAPH", StoreInList<K::EvaluationGraph, ParseEvaluationGraphObject>},
    {"ACDBPERSSUBENTMANAGER", StoreInList<K::PersSubentManager, ParseBasicObject>},
    {"ACDBASSOCPERSSUBENTMANAGER", StoreInList<K::PersSubentManager, ParseBasicObject>},
    {"ACDBDETAILVIEWSTYLE", StoreInList<K::DetailViewStyle, ParseDetailViewStyleObject>},
    {"ACDBSECTIONVIEWSTYLE", StoreInList<K::SectionViewStyle, ParseSectionViewStyleObject>},
    {"LAYERFILTER", StoreInList<K::LayerFilter, ParseLayerFilterObject>},
    {"LAYER_VP_OVERRIDE", StoreInList<K::LayerViewportOverride, ParseLayerViewportOverrideObject>},
    {"ACDBASSOCVARIABLE", StoreInList<K::AssocVariable, ParseAssocVariableObject>},
    {"ACDBASSOCVALUEDEPENDENCY", StoreInList<K::AssocValueDependency, ParseAssocValueDependencyObject>},
    {"ACDBASSOCGEOMETRYDEPENDENCY", StoreInList<K::AssocGeometryDependency, ParseAssocGeometryDependencyObject>},
    {"ACDBBLOCKREPRESENTATIONDATA", StoreInList<K::BlockRepresentationData, ParseBlockRepresentationDataObject>},
    {"ACDBBLOCKGRIPLOCATIONCOMPONENT", StoreInList<K::BlockGripLocationComponent, ParseBlockGripLocationComponentObject>},
    {"MENTALRAYRENDERSETTINGS", StoreInList<K::MentalRayRenderSettings, ParseMentalRayRenderSettingsObject>},
    {"RAPIDRTRENDERSETTINGS", StoreInList<K::RapidRTRenderSettings, ParseRapidRTRenderSettingsObject>},
};
// clang-format on
static_assert(std::size(kDispatch) == 52);

// Names are told apart by their length first, then by their bytes.
Handler FindHandler(std::string_view name) {
    // The match is exact and case-sensitive, and the first matching entry wins, so a second entry
    // with the same name would never be reached.
    for (const Dispatch& d : kDispatch) {
        if (d.name.size() == name.size() && d.name == name) return d.handler;
    }
    // Null tells the section loop to pass over an object of an unknown type.
    return nullptr;
}

// Kinds runs over the tuple positions in store.lists. Each position is cast straight to
// ObjectKind, so the enumerators must keep the same order as the tuple.
template <std::size_t... Kinds>
void IndexHandles(ObjectStore& store, std::index_sequence<Kinds...>) {
    // The kind arrives as a type, not a value, because std::get needs its index at compile time.
    const auto index_list = [&](auto kind_constant) {
        constexpr std::size_t kind = decltype(kind_constant)::value;
        const auto& list = std::get<kind>(store.lists);
        for (std::size_t i = 0; i < list.size(); ++i) {
            // An entry already present is kept, so when a handle occurs twice the lower kind wins,
            // and within a list the earlier record.
            store.handle_index.try_emplace(list[i].handle, static_cast<ObjectKind>(kind), i);
        }
    };
    (index_list(std::integral_constant<std::size_t, Kinds>{}), ...);
}

}  // namespace

// Walks the tuple with a running position and keeps the size of the list whose position equals the
// kind. For kind 2, i is 0, 1, then 2, and the third list's size is taken. A value beyond the
// tuple matches nothing and gives 0.
std::size_t ObjectStore::Count(ObjectKind kind) const noexcept {
    std::size_t count = 0;
    std::size_t i = 0;
    std::apply(
        [&](const auto&... list) {
            ((count = (i++ == static_cast<std::size_t>(kind) ? list.size() : count)), ...);
        },
        lists);
    return count;
}

void ParseObjectsSection(Tokenizer& tokenizer, ObjectStore& store) {
    try {
        std::string_view type = tokenizer.NextEntityName();
        // An empty name ends the loop as ENDSEC does, so a section cut short still reaches the
        // indexing below.
        while (!type.empty() && type != "ENDSEC") {
            const Handler handler = FindHandler(type);
            // A handler has already read the next name, so NextEntityName is called only when
            // there was none. Calling it after a handler would skip an object.
            type = handler != nullptr ? handler(tokenizer, store) : tokenizer.NextEntityName();
        }
        store.objects_parsed = true;
        // Existing entries are never overwritten by the indexing, so old ones have to be cleared
        // first.
        store.handle_index.clear();
        IndexHandles(store, std::make_index_sequence<kObjectKindCount>{});
        // Set last, so an exception during indexing does not mark a partial index as built.
        store.handle_index_built = true;
    } catch (const Exception&) {
        // The library's own errors go on to the caller; only other standard exceptions are
        // absorbed below.
        throw;
    } catch (const std::exception&) {
        // Nothing else reads the objects: keep what was stored and let indexing go on.
        store.objects_parsed = true;
    }
}

void Reader::Impl::ParseObjects() {
    const SectionRange& range = Section(SectionId::Objects);
    // An absent or empty section leaves the store untouched, and the flag keeps a second call from
    // appending every object again.
    if (range.length == 0 || objects.objects_parsed) return;
    Tokenizer tokenizer = MakeTokenizer(range.offset, range.length);
    ParseObjectsSection(tokenizer, objects);
}

}  // namespace Dravik

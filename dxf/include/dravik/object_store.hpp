#pragma once

// What the reader keeps of the OBJECTS section: one record list per ObjectKind, six single
// slots, name indexes for eight types and one handle index over all listed records. Filled
// once by BuildIndex; read-only for everyone else.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dravik/objects.hpp"

namespace Dravik {

// Most object records stored for one drawing; later objects are passed over.
inline constexpr std::size_t kMaxStoredObjects = 2'000'000;

// The types with a name index, in the order of ObjectStore::names.
enum class ObjectNameIndex : std::uint8_t {
    Layout = 0,
    Scale = 1,
    Material = 2,
    MLeaderStyle = 3,
    TableStyle = 4,
    Group = 5,
    VisualStyle = 6,
    MLineStyle = 7,
};
inline constexpr std::size_t kObjectNameIndexCount = 8;

struct ObjectStore {
    // The record lists, one per ObjectKind and in its order (std::get<kind>(lists)).
    using Lists = std::tuple<
        std::vector<DictionaryObject>, std::vector<XRecordObject>, std::vector<LayoutObject>,
        std::vector<ScaleObject>, std::vector<MaterialObject>, std::vector<ImageDefObject>,
        std::vector<MLeaderStyleObject>, std::vector<TableStyleObject>, std::vector<GroupObject>,
        std::vector<VisualStyleObject>, std::vector<MLineStyleObject>,
        std::vector<PlotSettingsObject>, std::vector<SortEntsTableObject>, std::vector<FieldObject>,
        std::vector<SunObject>, std::vector<PdfDefinitionObject>,
        std::vector<UnderlayDefinitionObject>, std::vector<UnderlayDefinitionObject>,
        std::vector<PlaceholderObject>, std::vector<SpatialIndexObject>,
        std::vector<LayerIndexObject>, std::vector<IdBufferObject>, std::vector<DataTableObject>,
        std::vector<LightObject>, std::vector<ProxyObject>, std::vector<SectionSettingsObject>,
        std::vector<NavisworksModelDefObject>, std::vector<BasicObject>,
        std::vector<AssocActionObject>, std::vector<DictionaryWithDefaultObject>,
        std::vector<CellStyleMapObject>, std::vector<TableContentObject>,
        std::vector<EvaluationGraphObject>, std::vector<BasicObject>,
        std::vector<DetailViewStyleObject>, std::vector<SectionViewStyleObject>,
        std::vector<LayerFilterObject>, std::vector<LayerViewportOverrideObject>,
        std::vector<AssocVariableObject>, std::vector<AssocValueDependencyObject>,
        std::vector<AssocGeometryDependencyObject>, std::vector<BlockRepresentationDataObject>,
        std::vector<BlockGripLocationComponentObject>, std::vector<MentalRayRenderSettingsObject>,
        std::vector<RapidRTRenderSettingsObject>>;
    static_assert(std::tuple_size_v<Lists> == kObjectKindCount);

    Lists lists;
    std::optional<RasterVariablesObject> raster_variables;
    std::optional<WipeoutVariablesObject> wipeout_variables;
    std::optional<GeoDataObject> geo_data;
    std::optional<RenderEnvironmentObject> render_environment;
    std::optional<RenderGlobalObject> render_global;
    std::optional<BasicObject> light_list;
    // Name text to position in its list; a repeated name holds the last record of that name.
    std::unordered_map<std::string, std::size_t> names[kObjectNameIndexCount];
    // Handle to (kind, position); a handle held by several records maps to the one of the
    // lowest kind, within a kind to the earliest.
    std::unordered_map<std::uint64_t, std::pair<ObjectKind, std::size_t>> handle_index;
    std::size_t stored = 0;  // records in lists and slots together
    bool objects_parsed = false;
    bool handle_index_built = false;

    template <ObjectKind Kind>
    auto& List() noexcept {
        return std::get<static_cast<std::size_t>(Kind)>(lists);
    }
    template <ObjectKind Kind>
    const auto& List() const noexcept {
        return std::get<static_cast<std::size_t>(Kind)>(lists);
    }
    const std::unordered_map<std::string, std::size_t>& Names(
        ObjectNameIndex which) const noexcept {
        return names[static_cast<std::size_t>(which)];
    }
    // Number of records in the list of `kind`.
    std::size_t Count(ObjectKind kind) const noexcept;
};

// Decodes an OBJECTS range into `store` (not cleared first): known types by their parser,
// others passed over. Sets objects_parsed and rebuilds the handle index when the walk ends.
// Tokenizer errors pass through with the records stored so far kept and objects_parsed
// unset; any other standard exception ends the walk with objects_parsed set and the handle
// index not rebuilt.
void ParseObjectsSection(Tokenizer& tokenizer, ObjectStore& store);

}  // namespace Dravik

// The OBJECTS walk through the reader: dispatch by type name, what is stored, the name and
// handle indexes, failures and a whole-file fixture holding every object type.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "dravik/object_store.hpp"
#include "dravik/reader.hpp"
#include "support/alloc_hooks.hpp"
#include "voskel_test/dxf_writer.hpp"

namespace {

using dxf_writer::Format;
using dxf_writer::GroupList;
using K = Dravik::ObjectKind;
using N = Dravik::ObjectNameIndex;

// Wraps the object groups in a small drawing: an ENTITIES section with a single LINE, then an
// OBJECTS section around the given groups, then EOF. The LINE gives the allocation test an entity
// to count once the object part has run out of memory.
GroupList WithObjects(const GroupList& objects) {
    GroupList g = {{0, "SECTION"}, {2, "ENTITIES"}, {0, "LINE"},   {11, "1"},
                   {0, "ENDSEC"},  {0, "SECTION"},  {2, "OBJECTS"}};
    g.insert(g.end(), objects.begin(), objects.end());
    g.push_back({0, "ENDSEC"});
    g.push_back({0, "EOF"});
    return g;
}

// Encodes the wrapped groups, opens the bytes as a drawing and builds the index. BuildIndex is the
// step that walks OBJECTS, so the tests can read GetObjects() straight after this returns.
Dravik::Reader Indexed(const GroupList& objects, Format format = Format::AsciiLf) {
    Dravik::Reader reader =
        Dravik::Reader::OpenMemory(dxf_writer::EncodeFile(WithObjects(objects), format));
    reader.BuildIndex();
    return reader;
}

TEST(ObjectsSection, DispatchAndStorage) {
    const GroupList objects = {
        {0, "layout"},
        {5, "1"},
        {1, "Lower"},  // lower case: passed over
        {0, "LAYOUT"},
        {1, "Layout1"},  // no handle: not stored
        {0, "LAYOUT"},
        {5, "2"},
        {1, ""},  // empty name: not stored
        {0, "LAYOUT"},
        {5, "3"},
        {1, "Setup1"},
        {1, "Layout1"},
        {0, "LAYOUT"},
        {5, "4"},
        {1, "Layout1"},  // same name: index -> second
        {0, "SCALE"},
        {5, "5"},  // no 300: not stored
        {0, "IMAGEDEF"},
        {5, "6"},  // no file name
        {0, "GROUP"},
        {5, "7"},  // empty description: stored
        {0, "GROUP"},
        {5, "8"},
        {300, "Bolts"},
        {0, "DICTIONARY"},
        {5, "3"},  // handle of LAYOUT 3 too
        {0, "XRECORD"},
        {5, "9"},
        {0, "XRECORD"},
        {5, "9"},  // duplicate: first kept
        {0, "RASTERVARIABLES"},
        {5, "A"},
        {70, "0"},
        {0, "RASTERVARIABLES"},
        {5, "B"},
        {70, "2"},  // the slot keeps the last
        {0, "RENDERGLOBAL"},
        {5, "C"},
        {0, "RENDERGLOBAL"},
        {5, "D"},
        {1, "second"},
        {0, "DWFDEFINITION"},
        {5, "E"},
        {1, "a.dwf"},
        {0, "DGNDEFINITION"},
        {5, "F"},
        {1, "a.dwf"},
    };
    for (const Format format : dxf_writer::kAllFormats) {
        SCOPED_TRACE(dxf_writer::FormatName(format));
        Dravik::Reader reader = Indexed(objects, format);
        const Dravik::ObjectStore& store = reader.GetObjects();
        EXPECT_TRUE(store.objects_parsed);
        EXPECT_TRUE(store.handle_index_built);
        const auto& layouts = store.List<K::Layout>();
        // Five records have a type name spelled like LAYOUT. The lower-case one, the one without a
        // handle and the one with an empty name are dropped, which leaves handles 3 and 4 at
        // positions 0 and 1.
        ASSERT_EQ(layouts.size(), 2u);
        // Handle 3 carries two groups with code 1, "Setup1" and then "Layout1". The later value
        // wins.
        EXPECT_EQ(layouts[0].layout_name, "Layout1");
        // Both stored layouts are named "Layout1", and the name index points to the later one. The
        // handle index resolves duplicates the other way and keeps the first.
        EXPECT_EQ(store.Names(N::Layout).at("Layout1"), 1u);
        EXPECT_EQ(store.Count(K::Scale), 0u);
        EXPECT_EQ(store.Count(K::ImageDef), 0u);
        ASSERT_EQ(store.Count(K::Group), 2u);
        // The group without a description is stored but gets no entry in the name index. It still
        // takes position 0, so "Bolts" is found at 1.
        EXPECT_EQ(store.Names(N::Group).size(), 1u);
        EXPECT_EQ(store.Names(N::Group).at("Bolts"), 1u);
        EXPECT_EQ(store.Count(K::Dictionary), 1u);
        // Both records with handle 9 stay in the list. The duplicate is settled in the handle
        // index alone.
        EXPECT_EQ(store.Count(K::XRecord), 2u);
        // Handle 3 is held by a DICTIONARY (kind 0) and a LAYOUT (kind 2): the lower kind.
        EXPECT_EQ(store.handle_index.at(3), (std::pair{K::Dictionary, std::size_t{0}}));
        EXPECT_EQ(store.handle_index.at(9), (std::pair{K::XRecord, std::size_t{0}}));
        // Positions count stored objects, not records read, so the dropped layouts leave no gaps
        // and handle 4 is at position 1.
        EXPECT_EQ(store.handle_index.at(4), (std::pair{K::Layout, std::size_t{1}}));
        // Single slots keep the last and never enter the handle index.
        ASSERT_TRUE(store.raster_variables.has_value());
        EXPECT_EQ(store.raster_variables->frame_display, 2);
        EXPECT_EQ(store.render_global->text1, "second");
        // 0xA is the handle of the first RASTERVARIABLES record.
        EXPECT_EQ(store.handle_index.count(0xA), 0u);
        // DWF and DGN share a record but have a list each.
        ASSERT_EQ(store.Count(K::DwfDefinition), 1u);
        ASSERT_EQ(store.Count(K::DgnDefinition), 1u);
        // The record is copied so that its handle can be changed from F to E. The comparison then
        // covers each remaining field of the DGN and DWF records at once.
        Dravik::UnderlayDefinitionObject dgn = store.List<K::DgnDefinition>()[0];
        dgn.handle = 0xE;
        EXPECT_EQ(dgn, store.List<K::DwfDefinition>()[0]);
        // A second BuildIndex does not parse again.
        reader.BuildIndex();
        // The count would be 4 if the second call had appended the same two layouts again.
        EXPECT_EQ(reader.GetObjects().Count(K::Layout), 2u);
    }
}

TEST(ObjectsSection, EmptyMissingAndCutShort) {
    {
        // This drawing has no OBJECTS section at all, so neither flag is set although the index
        // was built.
        Dravik::Reader reader = Dravik::Reader::OpenMemory(dxf_writer::EncodeFile(
            {{0, "SECTION"}, {2, "ENTITIES"}, {0, "ENDSEC"}, {0, "EOF"}}, Format::AsciiLf));
        reader.BuildIndex();
        EXPECT_FALSE(reader.GetObjects().objects_parsed);
        EXPECT_FALSE(reader.GetObjects().handle_index_built);
    }
    {
        // Here the section exists but is empty. Both flags are set with nothing stored, so
        // objects_parsed says that the walk reached its end, not that it found something.
        Dravik::Reader reader = Indexed({});
        EXPECT_TRUE(reader.GetObjects().objects_parsed);
        EXPECT_TRUE(reader.GetObjects().handle_index_built);
        EXPECT_EQ(reader.GetObjects().stored, 0u);
    }
    {
        // A range that ends inside an object still stores it.
        Dravik::ObjectStore store;
        // EncodeGroups is given bare groups with no SECTION, ENDSEC or EOF around them. The walk
        // therefore runs out of bytes while the second SCALE is still open, and that object has to
        // be stored at the end of the range.
        const std::string bytes = dxf_writer::EncodeGroups(
            {{0, "SCALE"}, {5, "1"}, {300, "1:1"}, {0, "SCALE"}, {5, "2"}, {300, "1:2"}},
            Format::AsciiLf);
        Dravik::Tokenizer tokenizer(bytes.data(), bytes.data() + bytes.size(), 0, 2);
        Dravik::ParseObjectsSection(tokenizer, store);
        EXPECT_EQ(store.Count(K::Scale), 2u);
        EXPECT_EQ(store.Names(N::Scale).at("1:2"), 1u);
        EXPECT_TRUE(store.objects_parsed);
    }
    {
        // A tokenizer error keeps what was stored and leaves the flag unset.
        Dravik::ObjectStore store;
        // The bytes are written by hand because "abc" stands where a group code belongs. The
        // second 0 group closes the first SCALE, which is stored. The second SCALE is still open
        // when the bad code is read, so it is lost and the count stays at 1.
        const std::string bytes = "0\nSCALE\n5\n1\n300\n1:1\n0\nSCALE\nabc\nx\n";
        Dravik::Tokenizer tokenizer(bytes.data(), bytes.data() + bytes.size(), 0, 2);
        EXPECT_THROW(Dravik::ParseObjectsSection(tokenizer, store), Dravik::Exception);
        EXPECT_EQ(store.Count(K::Scale), 1u);
        EXPECT_FALSE(store.objects_parsed);
        EXPECT_FALSE(store.handle_index_built);
    }
}

TEST(ObjectsSection, AllocationFailureLeavesTheHandleIndexUnbuilt) {
    // All the entries go into one DICTIONARY. The limit set below is 1 << 20, or 1,048,576 bytes,
    // and 60,000 entries held in one block pass it at 18 bytes each (1,080,000).
    GroupList objects = {{0, "DICTIONARY"}, {5, "1"}};
    for (int i = 0; i < 60'000; ++i) {
        objects.push_back({3, "E" + std::to_string(i)});
        objects.push_back({350, "A"});
    }
    const std::string bytes = dxf_writer::EncodeFile(WithObjects(objects), Format::Binary2);
    Dravik::Reader reader = Dravik::Reader::OpenMemory(bytes);
    // The header is loaded before the limit is set, so its allocations are not affected.
    reader.LoadHeader();
    {
        // The inner braces end the guard's life right after BuildIndex, so the checks below run
        // without the limit.
        const dxftest::FailLargeAllocations fail(std::size_t{1} << 20);
        // BuildIndex still reports success: losing the handle index does not fail the call, and
        // the LINE is still counted below. Callers have to look at handle_index_built before they
        // rely on handle lookups.
        EXPECT_TRUE(reader.BuildIndex());
    }
    EXPECT_TRUE(reader.GetObjects().objects_parsed);
    EXPECT_FALSE(reader.GetObjects().handle_index_built);
    EXPECT_EQ(reader.EntityCount(), 1u);
}

// One drawing holding every object type the reader knows, each stored once.
TEST(ObjectsSection, EveryTypeIsStored) {
    // Each entry pairs a type name with the groups it is given besides its handle. LAYOUT, SCALE
    // and IMAGEDEF, for instance, would not be stored without theirs, as DispatchAndStorage shows.
    const std::vector<std::pair<std::string, GroupList>> types = {
        {"DICTIONARY", {}},
        {"XRECORD", {}},
        {"LAYOUT", {{1, "L"}}},
        {"SCALE", {{300, "S"}}},
        {"MATERIAL", {{1, "M"}}},
        {"IMAGEDEF", {{1, "i.png"}}},
        {"MLEADERSTYLE", {{2, "S"}}},
        {"TABLESTYLE", {{2, "S"}}},
        {"GROUP", {}},
        {"VISUALSTYLE", {{2, "S"}}},
        {"MLINESTYLE", {{2, "S"}}},
        {"PLOTSETTINGS", {}},
        {"SORTENTSTABLE", {}},
        {"FIELD", {}},
        {"SUN", {}},
        {"PDFDEFINITION", {{1, "a.pdf"}}},
        {"DWFDEFINITION", {{1, "a.dwf"}}},
        {"DGNDEFINITION", {{1, "a.dgn"}}},
        {"PLACEHOLDER", {}},
        {"SPATIAL_INDEX", {}},
        {"LAYER_INDEX", {}},
        {"IDBUFFER", {}},
        {"DATATABLE", {}},
        {"LIGHT", {{1, "Lamp"}}},
        {"ACAD_PROXY_OBJECT", {}},
        {"SECTION_SETTINGS", {}},
        {"ACDBNAVISWORKSMODELDEF", {}},
        {"ACDBASSOCNETWORK", {}},
        {"ACDBASSOCACTION", {}},
        {"ACDBDICTIONARYWDFLT", {}},
        {"CELLSTYLEMAP", {}},
        {"TABLECONTENT", {}},
        {"ACAD_EVALUATION_GRAPH", {}},
        {"ACDBPERSSUBENTMANAGER", {}},
        {"ACDBDETAILVIEWSTYLE", {}},
        {"ACDBSECTIONVIEWSTYLE", {}},
        {"LAYERFILTER", {}},
        {"LAYER_VP_OVERRIDE", {}},
        {"ACDBASSOCVARIABLE", {}},
        {"ACDBASSOCVALUEDEPENDENCY", {}},
        {"ACDBASSOCGEOMETRYDEPENDENCY", {}},
        {"ACDBBLOCKREPRESENTATIONDATA", {}},
        {"ACDBBLOCKGRIPLOCATIONCOMPONENT", {}},
        {"MENTALRAYRENDERSETTINGS", {}},
        {"RAPIDRTRENDERSETTINGS", {}},
        // The second name of kind 33 and the six single slots.
        {"ACDBASSOCPERSSUBENTMANAGER", {}},
        {"RASTERVARIABLES", {}},
        {"WIPEOUTVARIABLES", {}},
        {"GEODATA", {}},
        {"RENDERENVIRONMENT", {}},
        {"RENDERGLOBAL", {}},
        {"LIGHTLIST", {}},
    };
    // The totals below depend on this number: 45 kinds, one second name and six single slots make
    // 52. A new type means changing it together with the expected store and index sizes.
    ASSERT_EQ(types.size(), 52u);
    GroupList objects;
    // Each object gets its own handle, from 0x100 to 0x133. A repeated handle would collapse into
    // one index entry and break the count of 46.
    std::uint64_t handle = 0x100;
    for (const auto& [name, groups] : types) {
        objects.push_back({0, name});
        char text[32];
        // Handles are written as hexadecimal text. The cast makes the argument match %llX on
        // platforms where std::uint64_t is not unsigned long long.
        std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(handle++));
        objects.push_back({5, text});
        objects.insert(objects.end(), groups.begin(), groups.end());
    }
    for (const Format format : dxf_writer::kAllFormats) {
        SCOPED_TRACE(dxf_writer::FormatName(format));
        Dravik::Reader reader = Indexed(objects, format);
        const Dravik::ObjectStore& store = reader.GetObjects();
        for (std::size_t kind = 0; kind < Dravik::kObjectKindCount; ++kind) {
            // Two type names feed the PersSubentManager list, so it holds two objects where each
            // other kind holds one.
            const std::size_t expected =
                kind == static_cast<std::size_t>(K::PersSubentManager) ? 2 : 1;
            EXPECT_EQ(store.Count(static_cast<K>(kind)), expected) << "kind " << kind;
        }
        EXPECT_TRUE(store.raster_variables && store.wipeout_variables && store.geo_data &&
                    store.render_environment && store.render_global && store.light_list);
        EXPECT_EQ(store.stored, 52u);
        // The six single slots count as stored but have no handle entry: 52 - 6 = 46.
        EXPECT_EQ(store.handle_index.size(), 46u);
        for (std::size_t i = 0; i < Dravik::kObjectNameIndexCount; ++i) {
            // The GROUP in the table has no 300 and so adds no name. Each other name index gets
            // the one name its type was given.
            EXPECT_EQ(store.names[i].size(), i == static_cast<std::size_t>(N::Group) ? 0u : 1u);
        }
    }
}

}  // namespace

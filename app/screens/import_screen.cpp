// The import screen: the empty state with its tool tiles and drop zone, the left panel (file,
// layers with their categories, stock, Import Parts), the drawing preview, the file dialogs,
// and the import flows behind them (one file to a preview, several files or a folder to part
// cards, the preview's layers to part cards).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "nesting_app.hpp"
#include "panel_style.hpp"
#include "screens/import_helpers.hpp"
#include "tables.hpp"
#include "tarsk/import/dxf_import.hpp"
#include "tarsk/import/dxf_preview_loader.hpp"
#include "tarsk/import/dxf_viewport.hpp"
#include "ui_colors.hpp"
#include "zentra/core/context.hpp"
#include "zentra/widgets/button.hpp"
#include "zentra/widgets/chooser.hpp"
#include "zentra/widgets/container.hpp"
#include "zentra/widgets/file_dialog.hpp"

namespace voskel {

using tarsk::import::describe_no_parts;
using tarsk::import::DxfImportOptions;
using tarsk::import::DxfImportResult;
using tarsk::import::first_line;
using tarsk::import::ImportedPart;
using tarsk::import::LayerCategory;
using tarsk::import::LayerRow;

// --- Helpers shared with the part cards --------------------------------------------------

namespace import_ui {

// Both separators count on each platform, so "a/b\c.dxf" gives "c.dxf". A path that ends in a
// separator gives an empty name, which is why the folder dialog strips trailing separators before
// a folder reaches this function through import_dxf_directory.
std::string file_name_of(std::string_view path) {
    const std::size_t cut = path.find_last_of("/\\");
    return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

// Follows the path rules of std::filesystem. A bare file name has no parent and gives an empty
// string, which open_dialog_at takes as "no folder given".
std::string parent_folder_of(const std::string& path) {
    return std::filesystem::path(path).parent_path().string();
}

// The number is kept whole and the base gives way: base "Cutting" with number 12 and a limit of 8
// leaves 8 - 3 = 5 bytes, giving "Cutti#12". The callers here pass limits of 63 and 31, far above
// the longest suffix an int can give.
std::string bounded_part_name(std::string_view base, int number, std::size_t max_bytes) {
    const std::string suffix = "#" + std::to_string(number);
    std::size_t keep = base.size();
    if (keep + suffix.size() > max_bytes) {
        // The sizes are unsigned, so the comparison must come before the subtraction or a long
        // suffix would wrap round to a huge count. With base "Blé" (4 bytes), number 1 and a limit
        // of 5, keep starts at 3, which is the second byte of the "é"; the loop backs off to 2 and
        // the name becomes "Bl#1".
        keep = max_bytes > suffix.size() ? max_bytes - suffix.size() : 0;
        // Never cut inside a UTF-8 sequence: back off over continuation bytes.
        while (keep > 0 && keep < base.size() &&
               (static_cast<unsigned char>(base[keep]) & 0xC0) == 0x80)
            --keep;
    }
    return std::string(base.substr(0, keep)) + suffix;
}

zentra::Color layer_category_color(LayerCategory category) {
    switch (category) {
        case LayerCategory::Cut:
            return ui::kGreen;
        case LayerCategory::Mark:
            return ui::kAmber;
        case LayerCategory::Bend:
            return {0.4f, 0.6f, 1.0f, 1.0f};
        case LayerCategory::Drill:
            return {0.9f, 0.4f, 0.4f, 1.0f};
        default:
            return ui::kMuted;
    }
}

zentra::Color material_chip_color(int index) {
    // The position in this array is the material index. The array takes its size from
    // kMaterialCount: a smaller count stops the build, while a larger one compiles silently and
    // gives the added materials Color's default value, so a new material needs a new entry here.
    static constexpr zentra::Color kChips[kMaterialCount] = {
        ui::rgb(58, 184, 232),     {0.7f, 0.75f, 0.8f, 1.0f}, {0.8f, 0.7f, 0.4f, 1.0f},
        {0.85f, 0.5f, 0.2f, 1.0f}, {0.9f, 0.8f, 0.3f, 1.0f},  {0.6f, 0.3f, 0.3f, 1.0f},
        {0.6f, 0.4f, 0.3f, 1.0f},  {0.6f, 0.65f, 0.6f, 1.0f}};
    return index >= 0 && index < kMaterialCount ? kChips[index] : ui::kMuted;
}

zentra::SeparatorOptions section_header_options(float length) {
    return ui::section_header_style(length);
}

}  // namespace import_ui

namespace {

using namespace import_ui;

// The shared base of the import flows: reading a drawing for the preview, converting several
// files, and converting single layers (through layer_import_options) start from these values.
// Changing one here changes what counts as a part in all of them at once, so that the check for an
// empty drawing keeps agreeing with the later import.
DxfImportOptions screen_import_options() {
    DxfImportOptions options;
    options.chord_tolerance = 0.5;
    options.min_area = 1.0;
    options.skip_open_polylines = true;
    options.ccw_outers = true;
    options.scale = 1.0;
    return options;
}

// The options of one layer row: only that layer, also when it is the layer without a name.
DxfImportOptions layer_import_options(const std::string& layer) {
    DxfImportOptions options = screen_import_options();
    options.layer_filter = layer;
    options.filter_unnamed_layer = layer.empty();
    // A layer row of the preview stands for what the preview draws in it: block references
    // on the layer bring all they place, whatever layers the block's own entities are on.
    options.contents_on_reference_layer = true;
    return options;
}

// Opening a dialog at a folder: a fresh state listing that folder (the working folder when
// none is given).
void open_dialog_at(zentra::FileDialogState& dialog, const std::string& folder) {
    // Reset comes first so that it cannot wipe the folder and flags set after it. An empty folder
    // leaves current_dir as Reset left it.
    dialog.Reset();
    if (!folder.empty()) dialog.current_dir = folder;
    dialog.open = true;
    dialog.stale = true;
}

// Draws dashes of 8 units with gaps of 5, starting with a dash at a. A line of length 30 gets
// dashes at 0-8, 13-21 and 26-30, the last one cut off so that it does not run past b.
void draw_dashed_line(zentra::paint::DrawList& dl, zentra::Vec2 a, zentra::Vec2 b,
                      zentra::Color color) {
    const float dx = b.x - a.x;
    const float dy = b.y - a.y;
    const float length = std::sqrt(dx * dx + dy * dy);
    // Written as a negated comparison so that a NaN length is turned away too, along with lines
    // too short to give a usable direction in the divisions below.
    if (!(length >= 1.0f)) return;
    const float ux = dx / length;
    const float uy = dy / length;
    for (float t = 0.0f; t < length; t += 13.0f) {
        const float e = std::min(length, t + 8.0f);
        dl.add_line({a.x + ux * t, a.y + uy * t}, {a.x + ux * e, a.y + uy * e}, color, 1.5f,
                    0.999f);
    }
}

// The parts of one converted file as cards, named "<stem>#<n>" with one counter across
// files. Shapes on several layers take their layer's category, a single-layer file is cut.
void append_file_parts(const DxfImportResult& result, const std::string& path,
                       std::vector<ImportedPart>& parts, int& counter) {
    // Decides for the whole file whether layer names matter. If all shapes share one layer, its
    // name is ignored and they become Cut; as soon as two layers differ, each shape is classified
    // by its own layer. A file with no shapes would pass through harmlessly, since front() is read
    // only inside the loop.
    bool one_layer = true;
    for (const auto& s : result.shapes)
        if (s.layer != result.shapes.front().layer) one_layer = false;
    const std::string stem = std::filesystem::path(path).stem().string();
    for (const auto& shape : result.shapes) {
        const LayerCategory category = result.shapes.size() >= 2 && !one_layer
                                           ? tarsk::import::classify_layer_name(shape.layer)
                                           : LayerCategory::Cut;
        // The counter belongs to the caller and is not reset between files: three shapes of
        // "a.dxf" become "a#0" to "a#2" and the first shape of "b.dxf" is "b#3". Two files with
        // the same stem in different folders therefore still give distinct names.
        parts.push_back(tarsk::import::make_imported_part(
            shape, bounded_part_name(stem, counter, 63), category));
        ++counter;
    }
}

}  // namespace

// --- The import flows -----------------------------------------------------------------

// What a multi-file or folder import reads on the import worker.
struct FilesRead {
    std::string folder;                 // the folder imported, empty for a list of files
    std::vector<std::string> paths;     // the drawings, sorted
    int skipped = 0;                    // entries and files that could not be read
    std::vector<std::string> warnings;  // event-log lines, in the order met
    std::string list_error;             // why the folder could not be listed
    std::vector<ImportedPart> parts;    // the cards of every drawing, numbered on across them
};

// One path opens as a preview whose layers the user can choose; two or more skip the preview and
// go straight to part cards. Both run through the import worker, so the result may appear only
// after this returns.
void NestingApp::import_dxf_paths(const std::vector<std::string>& dxf_paths) {
    if (dxf_paths.empty()) return;
    ui.screen = 0;
    if (dxf_paths.size() == 1) {
        start_open_dxf(dxf_paths.front());
        return;
    }
    // Sorting a copy makes the card numbers depend on the paths and not on the order in which they
    // were handed over. The remembered folder is that of the first path in sorted order, and it is
    // stored now, before it is known whether any file can be read.
    std::vector<std::string> sorted = dxf_paths;
    std::sort(sorted.begin(), sorted.end());
    settings.last_import_dir = parent_folder_of(sorted.front());
    // The file list is already known, so the listing step only wraps it. The lambda holds its own
    // copy of the paths because the worker may run it after this function has returned.
    start_files_import({}, std::to_string(sorted.size()) + " files", [sorted] {
        FilesRead read;
        read.paths = sorted;
        return read;
    });
}

// Carries a drawing from read_dxf_drawing to show_dxf_drawing. When the conversion fails or finds
// no shape, preview and loaded keep their defaults, so parts must be checked before loaded for the
// user to see the real reason.
struct DxfDrawingRead {
    DxfImportResult parts;              // what the import finds (to tell an empty drawing)
    tarsk::import::DxfPreview preview;  // the drawing, when the import found parts
    tarsk::import::DxfLoadResult loaded;
};

// Carries converted layers from read_selected_layers to show_layer_parts. The path is kept so that
// a result can be recognised as belonging to a drawing that is no longer on show, and each row is
// a copy holding the category it had when the import began.
struct LayerReads {
    std::string path;
    std::vector<std::pair<LayerRow, DxfImportResult>> layers;  // the selected rows, in order
};

namespace {

// Reads a drawing for the preview, touching nothing of the application.
DxfDrawingRead read_dxf_drawing(const std::string& path) {
    DxfDrawingRead read;
    // The conversion first: it tells a missing or unreadable file apart and finds out whether
    // the drawing holds any part at all.
    read.parts = tarsk::import::import_dxf_parts(path, screen_import_options());
    if (!read.parts.ok || read.parts.shapes.empty()) return read;
    read.loaded = tarsk::import::load_dxf_preview(path, read.preview);
    // Title blocks and frames of the paper-space layout are no parts; the preview shows what
    // the import reads.
    const auto before = read.preview.entities.size();
    std::erase_if(read.preview.entities, [](const auto& e) { return e.paper_space; });
    // The entities were changed here, behind the loader's back, so the revision is moved on by
    // hand, and only if the erase really removed something.
    if (read.preview.entities.size() != before) ++read.preview.revision;
    return read;
}

// Reads the parts of each selected layer row of a drawing.
LayerReads read_selected_layers(const std::string& path, const std::vector<LayerRow>& rows) {
    LayerReads reads;
    reads.path = path;
    for (const LayerRow& row : rows)
        if (row.selected)
            reads.layers.emplace_back(
                row, tarsk::import::import_dxf_parts(path, layer_import_options(row.name)));
    return reads;
}

// Lists the .dxf files of a folder (not recursive, sorted by path) for a folder import.
FilesRead list_dxf_folder(const std::string& folder) {
    FilesRead read;
    std::vector<std::filesystem::path> taken;
    // Shared by opening and advancing the iterator. If the folder cannot be opened, the loop body
    // never runs; if advancing fails halfway, the loop ends but the drawings found so far are kept
    // and still imported. The error is turned into list_error after the loop.
    std::error_code ec;
    // Errors while listing end the listing or skip the entry; none escapes.
    std::filesystem::directory_iterator it(folder, ec);
    const std::filesystem::directory_iterator end;
    for (; !ec && it != end; it.increment(ec)) {
        const std::filesystem::path& p = it->path();
        std::string ext = p.extension().string();
        // The lower-casing lets ".DXF" and ".Dxf" match. The cast to unsigned char is needed
        // because std::tolower is undefined for negative values, which a plain char can hold for
        // non-ASCII bytes.
        for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (ext != ".dxf") continue;
        // An error code of its own for each entry: writing into ec would end the whole listing
        // because of one unreadable entry.
        std::error_code status_ec;
        const auto status = std::filesystem::status(p, status_ec);
        if (status_ec || !std::filesystem::is_regular_file(status)) {
            // A folder that happens to be named like "old.dxf" is passed over in silence, since
            // nobody would expect it to be imported. Anything else that is not a regular file, or
            // whose status cannot be read, is counted and logged so the user can see what is
            // absent.
            if (status_ec || !std::filesystem::is_directory(status)) {
                ++read.skipped;
                read.warnings.push_back("Skipped " + p.filename().string() + ": " +
                                        (status_ec ? status_ec.message() : "not a regular file"));
            }
            continue;
        }
        taken.push_back(p);
    }
    if (ec) {
        read.list_error = ec.message();
        read.warnings.push_back("Cannot list " + folder + ": " + read.list_error);
    }
    // The order in which a directory iterator visits entries is unspecified; sorting makes the
    // card numbers come out the same for the same folder contents.
    std::sort(taken.begin(), taken.end());
    for (const auto& p : taken) read.paths.push_back(p.string());
    return read;
}

// Converts the drawings of a multi-file or folder import into cards; an unreadable file
// counts as skipped, and both it and a file without a part get an event-log line.
void read_file_parts(FilesRead& read, const DxfImportOptions& options) {
    int counter = 0;
    for (const std::string& path : read.paths) {
        const DxfImportResult r = tarsk::import::import_dxf_parts(path, options);
        if (!r.ok) {
            ++read.skipped;
            read.warnings.push_back("Skipped " + file_name_of(path) + ": " + r.error);
        } else if (r.shapes.empty()) {
            read.warnings.push_back("No part in " + file_name_of(path) + ": " +
                                    describe_no_parts(r));
        } else {
            append_file_parts(r, path, read.parts, counter);
        }
    }
}

}  // namespace

// The blocking counterpart of start_open_dxf: it reads and shows the drawing on the calling thread
// and tells at once whether that worked.
bool NestingApp::open_dxf_preview(const std::string& path) {
    DxfDrawingRead read = read_dxf_drawing(path);
    return show_dxf_drawing(path, read);
}

// Splits the work in two: the worker reads the file without touching the application, and the
// function it returns is run later by poll_import, on the thread that polls. Storing the new
// ticket replaces the old one, so the result of an earlier read still under way is no longer
// picked up.
void NestingApp::start_open_dxf(const std::string& path) {
    ImportState& st = import_state;
    st.reading = file_name_of(path);
    st.read_ticket = import_worker.request([path] {
        // Held by shared_ptr so that the returned function can be copied without copying the
        // drawing, and so that the drawing outlives the worker's own call.
        auto read = std::make_shared<DxfDrawingRead>(read_dxf_drawing(path));
        return ImportApply([path, read](NestingApp& app) { app.show_dxf_drawing(path, *read); });
    });
    // Gives the read a moment to finish: one that ends within import_wait is shown before this
    // function returns, and a slower one is picked up by the polling in draw_import_screen.
    poll_import(import_wait);
}

// Takes a finished read and applies it to the application; calling it with nothing in flight
// (ticket 0) or before the read has ended changes nothing. The screen calls it with no wait, so
// that drawing is not held up by a slow file.
void NestingApp::poll_import(std::chrono::microseconds wait) {
    ImportState& st = import_state;
    if (st.read_ticket == 0) return;
    auto apply = import_worker.take(st.read_ticket, wait);
    if (!apply) return;
    // The ticket and the name are cleared before the result is applied, so the state already says
    // that nothing is being read while the apply step runs. The clear() after the move matters
    // because a moved-from string has unspecified contents.
    st.read_ticket = 0;
    const std::string name = std::move(st.reading);
    st.reading.clear();
    if (*apply) {
        (*apply)(*this);
    } else {
        notify(NoticeKind::Error, "Load Failed", name + ": out of memory");
        log_event("Import", "ERROR", "DXF load failed: " + name + ": out of memory");
    }
}

// Puts a drawing that was read on the screen, or reports why it cannot. The checks come before the
// first write to the import state, so after a failure the previous drawing or cards are still
// there. On success the preview is moved out of read, which must not be used for it again.
bool NestingApp::show_dxf_drawing(const std::string& path, DxfDrawingRead& read) {
    const std::string name = file_name_of(path);
    // The notice gets only the first line of the reason to stay short, while the event log keeps
    // all of it. Returning false lets each check report and leave in one statement.
    auto fail = [&](const std::string& reason) {
        notify(NoticeKind::Error, "Load Failed", name + ": " + first_line(reason));
        log_event("Import", "ERROR", "DXF load failed: " + name + ": " + reason);
        return false;
    };
    if (!read.parts.ok) return fail(read.parts.error);
    if (read.parts.shapes.empty()) return fail(describe_no_parts(read.parts));
    if (!read.loaded.ok) return fail(read.loaded.error);

    // Loaded aside and swapped in only on success.
    ImportState& st = import_state;
    st.preview = std::move(read.preview);
    st.preview.camera = tarsk::import::DxfCamera{};
    st.preview.fit_to_visible_layers();
    st.dxf_path = path;
    settings.last_import_dir = parent_folder_of(path);
    st.dxf_loaded = true;
    st.parts_imported = false;
    // Cards of an earlier import go, together with the state that refers to them by position: the
    // selection flags, the quantity texts and the index of the field being edited, where -1 means
    // none. Left behind, these would point at cards that no longer exist.
    st.parts.clear();
    st.selection.clear();
    st.quantity_texts.clear();
    st.card_scroll = 0.0f;
    st.layer_scroll = 0.0f;
    st.editing_quantity = -1;
    // Counted after read_dxf_drawing has removed the paper-space entities, so a layer used only
    // there has no count and gets no row below.
    std::unordered_map<std::string, std::int32_t> counts;
    for (const auto& e : st.preview.entities) ++counts[e.layer];
    st.layers.clear();
    // Layers with nothing on them give neither parts nor a picture: they are not listed, so
    // that a drawing with one used layer counts as a one-layer drawing.
    // Entities may name layers the layer table does not list (many writers leave the table
    // out): those layers follow the listed ones, in the order they first occur.
    std::vector<std::string> names = st.preview.layer_names;
    {
        // emplace reports true only the first time a name is added, which keeps each layer to one
        // entry. With a table of "0" and "CUT" and entities on CUT, MARK and MARK, names becomes
        // 0, CUT, MARK; since nothing lies on "0", the rows are CUT and MARK.
        std::unordered_map<std::string, bool> listed;
        for (const auto& name : names) listed[name] = true;
        for (const auto& e : st.preview.entities)
            if (listed.emplace(e.layer, true).second) names.push_back(e.layer);
    }
    for (const std::string& layer : names) {
        const auto found = counts.find(layer);
        if (found == counts.end()) continue;
        LayerRow row;
        row.name = layer;
        row.color = st.preview.layer_color(layer);
        row.entity_count = found->second;
        row.category = tarsk::import::classify_layer_name(layer);
        // Selected and category go together: a layer classified as Other starts out hidden in the
        // preview and left out of the import until the user gives it another category.
        row.selected = row.category != LayerCategory::Other;
        st.layers.push_back(std::move(row));
    }
    // With a single layer there is nothing to tell apart, so its name is ignored and it is cut.
    // Otherwise a drawing whose only layer has an unknown name would open hidden and unselected.
    // append_file_parts follows the same rule for files imported without a preview.
    if (st.layers.size() == 1) {
        st.layers.front().category = LayerCategory::Cut;
        st.layers.front().selected = true;
    }
    for (const LayerRow& row : st.layers) st.preview.set_layer_visible(row.name, row.selected);
    // Fitted again because the line above may have hidden layers; the view should frame only what
    // is still drawn.
    st.preview.fit_to_visible_layers();
    notify(NoticeKind::Success, "DXF Loaded", name);
    return true;
}

// The folder is listed inside the function handed over, so on a slow drive the listing as well as
// the conversion happens on the worker.
void NestingApp::import_dxf_directory(const std::string& folder) {
    start_files_import(folder, file_name_of(folder), [folder] { return list_dxf_folder(folder); });
}

// The common path of multi-file and folder imports, which differ only in how the drawings are
// found. The worker calls list, converts what it returns, and hands back a function that shows the
// cards. For a plain list of files the folder is empty.
void NestingApp::start_files_import(const std::string& folder, const std::string& what,
                                    std::function<FilesRead()> list) {
    ImportState& st = import_state;
    st.reading = what;
    st.read_ticket =
        import_worker.request([folder, list = std::move(list), options = screen_import_options()] {
            // list returns a fresh FilesRead, so the folder can only be filled in after it has
            // run. The options were built on the calling thread and travel as a copy.
            auto read = std::make_shared<FilesRead>(list());
            read->folder = folder;
            read_file_parts(*read, options);
            return ImportApply([read](NestingApp& app) { app.show_file_parts(*read); });
        });
    poll_import(import_wait);
}

// Turns a finished multi-file read into cards. An unreadable folder, a folder without drawings and
// drawings without parts each end in a notice and leave the screen as it was. A listing that broke
// off after finding some drawings still goes on with those; its error is then seen only in the
// event log.
void NestingApp::show_file_parts(FilesRead& read) {
    // Logged before any of the early returns, so the details are on record also when the import
    // comes to nothing.
    for (const std::string& line : read.warnings) log_event("Import", "WARN", line);
    if (read.paths.empty() && !read.list_error.empty()) {
        // A folder that cannot be read (no permission, gone, not a folder) is not an empty one.
        notify(NoticeKind::Error, "Import Failed",
               "Cannot read the folder " + file_name_of(read.folder) + ": " + read.list_error);
        return;
    }
    if (read.paths.empty()) {
        notify(NoticeKind::Warning, "No DXF Files",
               "No .dxf files in " + file_name_of(read.folder));
        return;
    }
    // Files that could not be read are counted apart: they were not found empty.
    const std::string skipped_text =
        read.skipped > 0 ? " (" + std::to_string(read.skipped) + " skipped)" : std::string();
    // Counts every drawing that was tried, including those that failed: five paths of which two
    // could not be read give "5 files (2 skipped)".
    const std::string files = std::to_string(read.paths.size()) + " files";
    // Converted aside: when nothing comes out the screen stays as it was.
    if (read.parts.empty()) {
        notify(NoticeKind::Warning, "No Parts Found", files + ", 0 closed shapes" + skipped_text);
        return;
    }
    ImportState& st = import_state;
    st.preview.reset();
    st.layers.clear();
    st.layer_scroll = 0.0f;
    st.dxf_loaded = false;
    // Holds the imported folder here, or nothing for a list of files, and not a drawing. That is
    // why dxf_loaded must be false beside it: the layer import checks that flag before it uses the
    // path as a file.
    st.dxf_path = read.folder;
    st.parts = std::move(read.parts);
    st.selection.assign(st.parts.size(), false);
    st.quantity_texts.clear();
    st.card_scroll = 0.0f;
    st.editing_quantity = -1;
    st.parts_imported = true;
    notify(NoticeKind::Success, "Imported",
           std::to_string(st.parts.size()) + " parts from " + files + skipped_text);
}

// The blocking counterpart of start_layer_import. The parts come from converting the file again,
// not from the entities in the preview, so the file must still be readable at this point.
void NestingApp::import_parts_from_preview() {
    ImportState& st = import_state;
    if (!st.dxf_loaded) return;
    LayerReads reads = read_selected_layers(st.dxf_path, st.layers);
    show_layer_parts(reads);
}

void NestingApp::start_layer_import() {
    ImportState& st = import_state;
    if (!st.dxf_loaded) return;
    st.reading = file_name_of(st.dxf_path);
    // Path and rows are copied into the worker's function. The user can go on changing categories
    // while the file is read; the parts get the categories of the moment the import was started.
    st.read_ticket = import_worker.request([path = st.dxf_path, rows = st.layers] {
        auto reads = std::make_shared<LayerReads>(read_selected_layers(path, rows));
        return ImportApply([reads](NestingApp& app) { app.show_layer_parts(*reads); });
    });
    poll_import(import_wait);
}

void NestingApp::show_layer_parts(LayerReads& reads) {
    ImportState& st = import_state;
    // The drawing may have been closed or replaced since the read began; its parts would then
    // appear under the wrong file, so they are dropped without a notice.
    if (!st.dxf_loaded || st.dxf_path != reads.path) return;
    std::vector<ImportedPart> parts;
    // One counter runs across the layers, so names stay distinct even where two long layer names
    // are cut to the same text: two shapes on CUT and one on BEND give "CUT#0", "CUT#1" and
    // "BEND#2". The reason kept is that of the last layer that gave nothing, and it is shown only
    // if no layer gave a part.
    int counter = 0;
    std::string reason;
    for (const auto& [row, r] : reads.layers) {
        if (!r.ok) {
            reason = first_line(r.error);
            log_event("Import", "WARN", "Layer " + row.name + " skipped: " + r.error);
            continue;
        }
        if (r.shapes.empty()) {
            reason = describe_no_parts(r);
            log_event("Import", "WARN", "No part on layer " + row.name + ": " + reason);
        }
        for (const auto& shape : r.shapes) {
            parts.push_back(tarsk::import::make_imported_part(
                shape, bounded_part_name(row.name, counter, 31), row.category));
            ++counter;
        }
    }
    st.parts = std::move(parts);
    st.selection.assign(st.parts.size(), false);
    st.quantity_texts.clear();
    st.card_scroll = 0.0f;
    st.editing_quantity = -1;
    // With no parts the flag stays false, so the preview and its Import Parts button remain and
    // the user can pick other layers. An empty reason then means that no row was selected, since a
    // selected row that gives no part leaves its reason behind.
    st.parts_imported = !st.parts.empty();
    if (st.parts.empty())
        notify(NoticeKind::Warning, "No Parts Found",
               reason.empty() ? "No layer is selected for import" : reason);
}

// Returns to the empty state, which the screen shows when both dxf_loaded and parts_imported are
// false. Setting the ticket to 0 does not stop a read in progress; it makes poll_import ignore the
// result, so a late drawing cannot reopen the screen.
void NestingApp::close_drawing() {
    ImportState& st = import_state;
    st.read_ticket = 0;  // what was being read is no longer wanted
    st.reading.clear();
    st.preview.reset();
    st.layers.clear();
    st.dxf_path.clear();
    st.dxf_loaded = false;
    st.layer_scroll = 0.0f;
    st.parts.clear();
    st.selection.clear();
    st.quantity_texts.clear();
    st.card_scroll = 0.0f;
    st.editing_quantity = -1;
    st.parts_imported = false;
}

// An index outside the stock list is ignored. The entry has to be chosen before the two choices
// are copied, because they are taken from the settings as they stand after it; the sync to the job
// comes last so that it sees the final values.
void NestingApp::select_stock(int index) {
    if (index < 0 || index >= static_cast<int>(settings.stock_list.size())) return;
    // The job's sheet changes with the stock: the layout on show was placed on the old one, as
    // when a stock entry is chosen in the workspace.
    choose_stock_entry(index);
    import_state.material_choice = settings.material_selection;
    import_state.thickness_choice = settings.thickness_selection;
    // The chart values looked up for the new material reach the job as well.
    sync_problem_from_settings();
}

// Appends a library to the job without replacing the parts already there. A library with an error
// changes nothing. It is taken by value because its definitions and entries are moved into the
// job.
void NestingApp::add_loaded_library(const std::string& path, tarsk::import::PartLibrary library) {
    if (!library.error.empty()) {
        notify(NoticeKind::Error, "Load Failed", first_line(library.error));
        log_event("Import", "ERROR", "Library load failed: " + library.error);
        return;
    }
    settings.last_library_dir = parent_folder_of(path);
    clear_export_previews();
    // Entry k belongs to definition k, so only complete pairs are taken; what is left over in the
    // longer list is not added.
    const std::size_t count = std::min(library.entries.size(), library.definitions.size());
    for (std::size_t k = 0; k < count; ++k) {
        // The id is the definition's position in the job, read before the push_back, and replaces
        // whatever id came with the library. In a job that already holds 4 parts, a library of 2
        // gets ids 4 and 5, and each list entry is pointed at its definition through the same
        // number.
        const auto id = static_cast<std::uint32_t>(job.problem.parts.size());
        auto def = std::move(library.definitions[k]);
        def.id = id;
        job.problem.parts.push_back(std::move(def));
        auto entry = std::move(library.entries[k]);
        entry.definition_index = id;
        job.part_list.push_back(std::move(entry));
    }
    sync_problem_from_settings();  // adds the default sheet when the job has none
    job_changed(JobChange::Parts);
    job.selected_part = -1;
    ui.screen = 1;
    notify(NoticeKind::Success, "Library Loaded", std::to_string(count) + " parts");
}

// --- Drawing --------------------------------------------------------------------------

namespace {

enum class TileIcon { Document, Folder, FolderArrow, Grid, Sheet };

// Each icon is drawn from strokes given as offsets from its centre (cx, cy), with y growing
// downwards. FolderArrow draws just the arrow and then falls through to the folder outline, so the
// order of these two cases matters.
void draw_tile_icon(zentra::paint::DrawList& dl, TileIcon icon, float cx, float cy,
                    zentra::Color c) {
    const auto line = [&](float x0, float y0, float x1, float y1) {
        dl.add_line({cx + x0, cy + y0}, {cx + x1, cy + y1}, c, 1.5f);
    };
    switch (icon) {
        case TileIcon::Document:
            line(-8, -11, 3, -11);
            line(3, -11, 8, -6);
            line(8, -6, 8, 11);
            line(8, 11, -8, 11);
            line(-8, 11, -8, -11);
            line(3, -11, 3, -6);
            line(3, -6, 8, -6);
            break;
        case TileIcon::FolderArrow:
            line(0, 5, 0, -3);
            line(0, -3, -3, 0);
            line(0, -3, 3, 0);
            [[fallthrough]];
        case TileIcon::Folder:
            line(-11, -8, -4, -8);
            line(-4, -8, -2, -5);
            line(-2, -5, 11, -5);
            line(11, -5, 11, 9);
            line(11, 9, -11, 9);
            line(-11, 9, -11, -8);
            break;
        case TileIcon::Grid:
            // Cells of 5 with a pitch of 7 leave gaps of 2: the columns cover -6 to -1 and 1 to 6
            // around the centre, the rows -10 to -5, -3 to 2 and 4 to 9.
            for (int row = 0; row < 3; ++row)
                for (int col = 0; col < 2; ++col)
                    dl.add_rect_filled(
                        zentra::Rect::from_xywh(cx - 6 + col * 7, cy - 10 + row * 7, 5, 5),
                        ui::with_alpha(c, 0.7f));
            break;
        case TileIcon::Sheet:
            line(-10, -7, 10, -7);
            line(10, -7, 10, 7);
            line(10, 7, -10, 7);
            line(-10, 7, -10, -7);
            line(-10, 7, 10, -7);
            break;
    }
}

}  // namespace

// Draws and handles the import screen for one frame. A finished read is applied first, so
// everything below already shows the new state. Then comes either the empty state or the left
// panel with the cards, the preview or a placeholder beside it, and the dialogs last, on top.
void NestingApp::draw_import_screen(zentra::Context& ctx, float w, float h) {
    ImportState& st = import_state;
    poll_import(std::chrono::microseconds(0));
    auto& dl = ctx.draw_list();
    const auto& input = ctx.input();
    const zentra::Vec2 mouse = input.mouse_pos;
    const bool modal = ui::import_modal_open(st);
    // While a dialog is open the screen below it is drawn but does not react.
    const bool was_disabled = ctx.layout().disabled;
    if (modal) ctx.layout().disabled = true;
    // The stock rows and the Settings link are drawn by hand and test the mouse themselves, so the
    // layout's disabled flag does not reach them; press and click carry the modal check for them.
    const bool press = !modal && input.mouse_pressed[0];
    const bool click = !modal && input.mouse_clicked[0];
    const float top = ui::kTopBarBottom;

    if (!st.dxf_loaded && !st.parts_imported) {
        // Empty state.
        dl.add_rect_filled(zentra::Rect::from_xywh(0, top, w, std::max(0.0f, h - 92)),
                           ui::kBackground);
        // The title block takes 52 % of the width up to 546. At a width of 1280 the cap applies
        // and the height is 546 / 4.198895, about 130, which puts the tiles at y = 246; at 800 it
        // is 416 wide and about 99 high.
        const float logo_w = std::min(0.52f * w, 546.0f);
        const float logo_h = logo_w / 4.198895f;
        dl.add_text_centered({0, 92 + logo_h * 0.5f - 14}, "VELMORA 2D", ui::kPrimary, 28, w);
        const float tiles_y = 92 + logo_h + 24;
        static constexpr const char* kTileLabels[5] = {"Open DXF", "Import Dir", "Load Library",
                                                       "Demo Data", "Import Sheet"};
        static constexpr TileIcon kIcons[5] = {TileIcon::Document, TileIcon::Folder,
                                               TileIcon::FolderArrow, TileIcon::Grid,
                                               TileIcon::Sheet};
        const bool tiles_blocked =
            st.open_dialog.open || st.folder_dialog.open || st.library_dialog.open;
        int clicked_tile = -1;
        for (int i = 0; i < 5; ++i) {
            // Five tiles of 110 with gaps of 10 make 590, so starting 295 left of the middle
            // centres the row.
            const zentra::Rect tile =
                zentra::Rect::from_xywh(w / 2 - 295 + 120.0f * i, tiles_y, 110, 72);
            const bool over = tile.contains(mouse);
            dl.add_rect_filled(tile, over ? ui::kHover : ui::kCard, 6);
            dl.add_rect_outline(tile, i == 0 ? ui::kTeal : ui::kBorder, 1.0f, 6);
            draw_tile_icon(dl, kIcons[i], tile.min_x + 55, tile.min_y + 28,
                           i == 0 ? ui::kTeal : ui::kSecondary);
            dl.add_text_centered({tile.min_x, tile.min_y + 54}, kTileLabels[i], ui::kPrimary, 9,
                                 110);
            if (over && input.mouse_clicked[0] && !tiles_blocked) clicked_tile = i;
        }
        switch (clicked_tile) {
            case 0:
                open_dialog_at(st.open_dialog, settings.last_import_dir);
                break;
            case 1:
                open_dialog_at(st.folder_dialog, settings.last_import_dir);
                break;
            case 2:
                open_dialog_at(st.library_dialog, settings.last_library_dir.empty()
                                                      ? settings.last_import_dir
                                                      : settings.last_library_dir);
                break;
            case 3:
                load_demo_data();
                ui.screen = 1;
                break;
            case 4:
                open_dialog_at(st.sheet_dialog, settings.last_import_dir);
                break;
            default:
                break;
        }
        // Drop zone.
        const float zone_w = std::min(826.0f, w - 40);
        const float zone_top = tiles_y + 72 + 16;
        // Fills the height left above the status area, within limits. With the tiles at 246 the
        // zone starts at 334: a window height of 800 leaves 406, which is cut to 320, and a height
        // of 500 leaves 106, which is raised to 120.
        const float zone_h = std::clamp(h - 24 - 36 - zone_top, 120.0f, 320.0f);
        const zentra::Rect zone =
            zentra::Rect::from_xywh((w - zone_w) / 2, zone_top, zone_w, zone_h);
        const bool over_zone = zone.contains(mouse);
        dl.add_rect_filled(zone, ui::kPanel, 6);
        const zentra::Color dash = over_zone
                                       ? ui::kTeal
                                       : zentra::Color{ui::kTeal.r * 0.65f, ui::kTeal.g * 0.65f,
                                                       ui::kTeal.b * 0.65f, 1.0f};
        draw_dashed_line(dl, {zone.min_x, zone.min_y}, {zone.max_x, zone.min_y}, dash);
        draw_dashed_line(dl, {zone.max_x, zone.min_y}, {zone.max_x, zone.max_y}, dash);
        draw_dashed_line(dl, {zone.max_x, zone.max_y}, {zone.min_x, zone.max_y}, dash);
        draw_dashed_line(dl, {zone.min_x, zone.max_y}, {zone.min_x, zone.min_y}, dash);
        const float mid_x = (zone.min_x + zone.max_x) / 2;
        const float mid_y = (zone.min_y + zone.max_y) / 2;
        const zentra::Color arrow = over_zone ? ui::kTeal : ui::kMuted;
        dl.add_circle_outline({mid_x, mid_y - 20}, 14, arrow, 1.5f);
        dl.add_line({mid_x, mid_y - 13}, {mid_x, mid_y - 27}, arrow, 1.5f);
        dl.add_line({mid_x, mid_y - 27}, {mid_x - 3.5f, mid_y - 23.5f}, arrow, 1.5f);
        dl.add_line({mid_x, mid_y - 27}, {mid_x + 3.5f, mid_y - 23.5f}, arrow, 1.5f);
        dl.add_text_centered({zone.min_x, mid_y + 4}, "Drop DXF files here", ui::kPrimary, 12,
                             zone_w);
        dl.add_text_centered({zone.min_x, mid_y + 22},
                             "or drag .dxf files from Explorer, single or multiple", ui::kMuted, 9,
                             zone_w);
        dl.add_text_centered({0, zone.max_y + 8}, "v1.0", ui::kMuted, 9, w);
        const zentra::Rect link = zentra::Rect::from_xywh(w / 2 - 30, zone.max_y + 24, 60, 14);
        const bool over_link = link.contains(mouse);
        const zentra::Color link_colour = over_link ? ui::kPrimary : ui::kMuted;
        const zentra::Vec2 gear{link.min_x + 7, link.min_y + 7};
        dl.add_circle_outline(gear, 4, link_colour, 1.0f);
        dl.add_circle_filled(gear, 1.4f, link_colour);
        // Six teeth, 60 degrees apart, each running from radius 3 to 6 and so crossing the ring of
        // radius 4.
        for (int k = 0; k < 6; ++k) {
            const float a = static_cast<float>(k) * 3.14159265f / 3.0f;
            dl.add_line({gear.x + 3 * std::cos(a), gear.y + 3 * std::sin(a)},
                        {gear.x + 6 * std::cos(a), gear.y + 6 * std::sin(a)}, link_colour, 1.5f);
        }
        dl.add_text({link.min_x + 16, link.min_y + 1}, "Settings", link_colour, 9);
        if (over_link)
            dl.add_line({link.min_x + 16, link.max_y}, {link.max_x, link.max_y}, link_colour);
        if (over_link && click) ui.screen = 4;
    } else {
        // Left panel.
        dl.add_rect_filled(zentra::Rect::from_xywh(0, top, 300, std::max(0.0f, h - 92)),
                           ui::kPanel);
        dl.add_line({300, top}, {300, h - ui::kStatusBarHeight}, ui::kBorder);
        // Above scale 1 the file buttons grow past the panel, under the drawing's preview or
        // the cards: a press there must not reach them unseen (Close would drop the drawing).
        bool closed = false;
        {
            // At scale 1 the last button ends at 252 + 48 = 300, exactly the panel's edge. The
            // guard covers only this block, so the widgets drawn after it get the pointer back.
            const zentra::PointerWithheld outside_panel(ctx.input(),
                                                        ctx.input().mouse_pos.x >= 300.0f);
            ctx.layout().set_cursor(12, 80);
            if (zentra::Button(ctx, zentra::make_id("browse_dxf"),
                               st.dxf_loaded ? "Change DXF..." : "Browse DXF...", 132, 28,
                               zentra::ButtonVariant::Primary)
                    .has(zentra::kWidgetClicked))
                open_dialog_at(st.open_dialog, settings.last_import_dir);
            ctx.layout().set_cursor(150, 80);
            if (zentra::Button(ctx, zentra::make_id("import_dir"), "Import Dir...", 96, 28,
                               zentra::ButtonVariant::Ghost)
                    .has(zentra::kWidgetClicked))
                open_dialog_at(st.folder_dialog, settings.last_import_dir);
            if (st.dxf_loaded) {
                ctx.layout().set_cursor(252, 80);
                if (zentra::Button(ctx, zentra::make_id("close_dxf"), "Close", 48, 28,
                                   zentra::ButtonVariant::Ghost)
                        .has(zentra::kWidgetClicked))
                    closed = true;
            }
        }
        float header_y = 140;
        char text[96];
        if (st.dxf_loaded) {
            // The panel is 300 wide; a long file name or layer name ends inside it.
            ui::add_fitted_text(ctx, {12, 116}, file_name_of(st.dxf_path), 276, ui::kPrimary, 10);
            std::snprintf(text, sizeof text, "%zu layers, %zu entities", st.layers.size(),
                          st.preview.entity_count());
            dl.add_text({12, 134}, text, ui::kMuted, 9);
            header_y = 158;
        } else {
            dl.add_text({12, 116}, "No file loaded", ui::kMuted, 10);
        }
        const auto& stock = settings.stock_list;
        const std::size_t n_stock = stock.size();
        // The list grows with the stock up to 200 and scrolls beyond that: three entries need 3 *
        // 40 + 4 = 124, while five would need 204 and get 200. stock_section adds 24 for the
        // header, and the layer list below leaves that much room free.
        const float stock_list_h =
            n_stock == 0 ? 0.0f : std::min(200.0f, 40.0f * static_cast<float>(n_stock) + 4);
        const float stock_section = n_stock == 0 ? 44.0f : stock_list_h + 24;
        ctx.layout().set_cursor(12, header_y);
        zentra::LabeledSeparator(ctx, zentra::make_id("layer_hdr"), "LAYERS", 276,
                                 section_header_options(276));
        float stock_header_y = header_y + 24 + 4;
        if (!st.layers.empty()) {
            const float list_top = header_y + 24;
            // The layer list takes what the stock section and the Import Parts button leave, but
            // at least 60. At a height of 800 with a drawing loaded and three stock entries this
            // is 800 - 82 - 182 - 148 = 388; the stock list then ends at 722, above the button at
            // 736.
            const float view_h = std::max(60.0f, h - 82 - list_top - stock_section);
            const float content_h = 32.0f * static_cast<float>(st.layers.size()) + 8;
            ctx.layout().set_cursor(0, list_top);
            const auto area = zentra::ScrollView(ctx, zentra::make_id("layer_scroll"),
                                                 &st.layer_scroll, content_h, 300, view_h);
            // A label's position is the numeric value of the LayerCategory it stands for, as the
            // code casts between the two in both directions. Reordering the enum or these labels
            // alone would assign wrong categories.
            static constexpr std::string_view kCategoryLabels[5] = {"C", "M", "B", "D", "X"};
            for (std::size_t i = 0; i < st.layers.size(); ++i) {
                LayerRow& row = st.layers[i];
                const float x0 = area.content.min_x;
                const float row_top = area.content.min_y + 4 + 32.0f * static_cast<float>(i);
                // Rows out of view are not laid out.
                if (row_top + 32 < area.viewport.min_y || row_top > area.viewport.max_y) continue;
                const auto c = tarsk::import::aci_display_color(row.color, true);
                dl.add_circle_filled({x0 + 14, row_top + 16}, 5, {c.r, c.g, c.b, 1.0f});
                ctx.layout().set_cursor(x0 + 26, row_top + 2);
                int category = static_cast<int>(row.category);
                zentra::SegmentedControlOptions seg;
                seg.width = 120;
                seg.height = 24;
                seg.font_size = 10;
                // The rows share one name, so the row index is mixed into the id to give each
                // control an identity of its own.
                const auto r = zentra::SegmentedControl(
                    ctx, zentra::make_id("layer_seg").derive(static_cast<int>(i)), kCategoryLabels,
                    &category, seg);
                if (r.changed && !modal) {
                    // Choosing a category also decides whether the layer is imported and drawn:
                    // Other switches it off and any other category switches it on, as when the
                    // drawing was opened.
                    row.category = static_cast<LayerCategory>(std::clamp(r.selected, 0, 4));
                    const bool was_shown = row.selected;
                    row.selected = row.category != LayerCategory::Other;
                    st.preview.set_layer_visible(row.name, row.selected);
                    // A layer shown or hidden brings what the rows now show into view; a new
                    // category of a shown layer leaves the user's zoom alone.
                    if (row.selected != was_shown) st.preview.fit_to_visible_layers();
                }
                // The name gets the 100 units between the category control, which ends at 146, and
                // the entity count at 258.
                ui::add_fitted_text(ctx, {x0 + 152, row_top + 10}, row.name, 258 - 152 - 6,
                                    layer_category_color(row.category), 10);
                std::snprintf(text, sizeof text, "%d", row.entity_count);
                dl.add_text({x0 + 258, row_top + 10}, text, ui::kMuted, 9);
            }
            ctx.end_child();
            stock_header_y = list_top + view_h + 4;
        }
        // Stock.
        ctx.layout().set_cursor(12, stock_header_y);
        zentra::LabeledSeparator(ctx, zentra::make_id("stock_hdr"), "STOCK", 276,
                                 section_header_options(276));
        if (n_stock == 0) {
            dl.add_text({20, stock_header_y + 24}, "Add stock in Settings >>", ui::kMuted, 9);
        } else {
            ctx.layout().set_cursor(0, stock_header_y + 24);
            const auto area =
                zentra::ScrollView(ctx, zentra::make_id("imp_stock_scroll"), &st.stock_scroll,
                                   40.0f * static_cast<float>(n_stock) + 4, 300, stock_list_h);
            // The choice is only noted inside the loop and acted on after the list is finished,
            // because select_stock changes the settings that the rows are being drawn from.
            int pick = -1;
            for (std::size_t i = 0; i < n_stock; ++i) {
                const StockEntry& e = stock[i];
                const zentra::Rect row = zentra::Rect::from_xywh(
                    area.content.min_x + 8, area.content.min_y + 2 + 40.0f * static_cast<float>(i),
                    284, 38);
                if (row.max_y < area.viewport.min_y || row.min_y > area.viewport.max_y) continue;
                // A row partly scrolled out of the list extends past its edge, so the mouse must
                // be inside the visible area as well as inside the row.
                const bool over = row.contains(mouse) && area.viewport.contains(mouse);
                if (static_cast<int>(i) == settings.active_stock_idx) {
                    dl.add_rect_filled(row, ui::with_alpha(ui::kGreen, 0.08f), 3);
                    dl.add_rect_outline(row, ui::with_alpha(ui::kGreen, 0.4f), 1.0f, 3);
                } else if (over) {
                    dl.add_rect_filled(row, ui::kHover, 3);
                }
                dl.add_circle_filled({row.min_x + 14, row.min_y + 20}, 5,
                                     material_chip_color(std::clamp(e.material, 0, 7)));
                std::snprintf(text, sizeof text, "%.0fx%.0f", e.width, e.height);
                dl.add_text_mono({row.min_x + 28, row.min_y + 10}, text, ui::kPrimary, 12);
                std::snprintf(text, sizeof text, "%s %smm",
                              e.material >= 0 && e.material < kMaterialCount
                                  ? kMaterialShortNames[e.material]
                                  : "?",
                              kThicknessLabels[std::clamp(e.thickness, 0, kThicknessCount - 1)]);
                // Right-aligns the text by estimating 6.5 units per character instead of measuring
                // it: 10 characters start 65 to the left of the right edge at 274. The quantity
                // badge is placed 16 to the left of that start, its width estimated in the same
                // way, so "x12" gets 3 * 6 + 12 = 30.
                const float chars = static_cast<float>(std::string_view(text).size());
                const float text_x = row.min_x + 274 - 6.5f * chars;
                dl.add_text({text_x, row.min_y + 10}, text, ui::kSecondary, 12);
                if (e.quantity > 0) {
                    char badge[16];
                    std::snprintf(badge, sizeof badge, "x%d", e.quantity);
                    const float bw = 6.0f * static_cast<float>(std::string_view(badge).size()) + 12;
                    const zentra::Rect pill =
                        zentra::Rect::from_xywh(text_x - 16 - bw, row.min_y + 9, bw, 20);
                    dl.add_rect_filled(pill, ui::with_alpha(ui::kAmber, 0.15f), 10);
                    dl.add_text({pill.min_x + 6, pill.min_y + 4}, badge, ui::kAmber, 10);
                }
                if (over && press) pick = static_cast<int>(i);
            }
            ctx.end_child();
            if (pick >= 0) select_stock(pick);
        }
        if (st.dxf_loaded && !st.parts_imported) {
            ctx.layout().set_cursor(12, h - 64);
            if (zentra::Button(ctx, zentra::make_id("import_nest"), "Import Parts", 276, 32,
                               zentra::ButtonVariant::Success)
                    .has(zentra::kWidgetClicked))
                start_layer_import();
        }
        // Right side.
        if (st.parts_imported) {
            draw_part_cards(ctx, w, h);
        } else if (st.dxf_loaded && !closed) {
            ctx.layout().set_cursor(308, 76);
            tarsk::import::DxfViewport(ctx, zentra::make_id("dxf_preview"), st.preview, w - 316,
                                       h - 108, tarsk::import::DxfViewportOptions{});
        } else {
            zentra::EmptyStateOptions empty;
            empty.width = 280;
            empty.message = "Browse a DXF file or import a directory";
            ctx.layout().set_cursor(308 + (w - 308 - 280) / 2, top + (h - 92) / 2 - 80);
            zentra::EmptyState(ctx, zentra::make_id("import_empty"), "No DXF Loaded", empty);
        }
        // Closing waits until here because the code above still reads the layers and the path in
        // the frame of the click.
        if (closed) close_drawing();
    }
    // Put back before the dialogs, which are drawn through the same context and would otherwise be
    // disabled along with the screen beneath them.
    ctx.layout().disabled = was_disabled;

    // A drawing being read: the screen says which, above what it shows now.
    if (st.read_ticket != 0) ui::draw_work_pill(ctx, "Reading " + st.reading + " ...", w, top + 10);

    // Dialogs, every frame, in this order.
    const auto confirmed_path = [](const zentra::FileDialogResult& r) {
        return r.confirmed && !r.path.empty();
    };
    // Each dialog keeps its own state, so its folder survives from frame to frame while it is
    // open. It is closed before the chosen file is handed on, and a confirmation without a path
    // leaves it open.
    if (st.open_dialog.open) {
        zentra::FileDialogOptions o;
        o.mode = zentra::FileDialogMode::Open;
        o.title = "Open DXF File";
        o.filters = {{"DXF Files", "*.dxf"}, {"All Files", "*.*"}};
        o.width = 520;
        o.height = 450;
        o.initial_dir = st.open_dialog.current_dir;
        const auto r = zentra::FileDialog(ctx, zentra::make_id("import_fd"), st.open_dialog, o);
        if (r.cancelled) st.open_dialog.open = false;
        if (confirmed_path(r)) {
            st.open_dialog.open = false;
            start_open_dxf(r.path);
        }
    }
    if (st.library_dialog.open) {
        zentra::FileDialogOptions o;
        o.mode = zentra::FileDialogMode::Open;
        o.title = "Load Part Library";
        o.filters = {{"Part Library", "*.tsklib"}, {"JSON Files", "*.json"}, {"All Files", "*.*"}};
        o.width = 520;
        o.height = 450;
        o.initial_dir = st.library_dialog.current_dir;
        const auto r =
            zentra::FileDialog(ctx, zentra::make_id("load_lib_fd"), st.library_dialog, o);
        if (r.cancelled) st.library_dialog.open = false;
        if (confirmed_path(r)) {
            st.library_dialog.open = false;
            load_part_library_file(r.path);
        }
    }
    if (st.folder_dialog.open) {
        zentra::FileDialogOptions o;
        o.mode = zentra::FileDialogMode::SelectFolder;
        o.title = "Import DXF Directory";
        o.width = 520;
        o.height = 450;
        o.initial_dir = st.folder_dialog.current_dir;
        const auto r =
            zentra::FileDialog(ctx, zentra::make_id("import_dir_fd"), st.folder_dialog, o);
        if (r.cancelled) st.folder_dialog.open = false;
        if (r.confirmed) {
            // Confirming without picking an entry means the folder being shown, so r.directory
            // stands in for an empty path.
            std::string folder = !r.path.empty() ? r.path : r.directory;
            // Turns "/data/parts/" into "/data/parts", so that file_name_of finds "parts" for the
            // messages. The loop stops at one character so that the root "/" is not stripped to
            // nothing.
            while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\'))
                folder.pop_back();
            if (!folder.empty()) {
                st.folder_dialog.open = false;
                settings.last_import_dir = folder;
                import_dxf_directory(folder);
            }
        }
    }
    if (st.sheet_dialog.open) {
        zentra::FileDialogOptions o;
        o.mode = zentra::FileDialogMode::Open;
        o.title = "Import DXF as Sheet";
        o.filters = {{"DXF Files", "*.dxf"}};
        o.width = 520;
        o.height = 450;
        o.initial_dir = st.sheet_dialog.current_dir;
        const auto r =
            zentra::FileDialog(ctx, zentra::make_id("import_sheet_fd"), st.sheet_dialog, o);
        if (r.cancelled) st.sheet_dialog.open = false;
        if (confirmed_path(r)) {
            st.sheet_dialog.open = false;
            settings.last_import_dir = r.directory;
            notify(NoticeKind::Error, "Not Available", "Sheet import requires Dravik");
        }
    }
}

}  // namespace voskel

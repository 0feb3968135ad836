#pragma once

// The in-window file, save and folder dialogs: a modal panel on draw layer 2 in which the user
// browses folders and picks a file to open, names a file to save, or picks a folder. The caller
// owns one FileDialogState per dialog, sets its `open` flag and calls the dialog every frame
// while it is set; confirmation and cancellation reset the state (which clears `open`).
//
// Listing reads only the folder the user navigated to: it never recurses and never opens an
// entry; entries whose status cannot be read (broken links, entries that vanish while listed,
// unreadable ones) are left out, and a folder that cannot be read lists as empty.
// GUI thread only; the listing is synchronous and only rebuilt after navigation.

#include <cstdint>
#include <string>
#include <vector>

#include "zentra/core/context.hpp"

namespace zentra {

enum class FileDialogMode : std::int32_t { Open = 0, Save = 1, SelectFolder = 2 };

struct FileFilter {
    std::string label;    // shown in the filter drop-down
    std::string pattern;  // "*", "*.*" or suffix patterns separated by ';' ("*.dxf;*.dwg")

    // "*" and "*.*" match every name; otherwise the name ends (case-insensitively) with one of
    // the patterns stripped of leading spaces and '*'.
    bool Matches(const std::string& name) const;

    static const FileFilter AllFiles;
};

struct FileDialogOptions {
    FileDialogMode mode = FileDialogMode::Open;
    std::string title = "Open File";
    std::string initial_dir;          // empty: the working folder
    std::string default_filename;     // put into an empty name field on opening
    std::vector<FileFilter> filters;  // empty: no drop-down, every file
    bool show_hidden = false;         // list names beginning with '.'
    float width = 600.0f;             // logical pixels
    float height = 450.0f;
};

struct FileEntry {
    std::string name;  // last path element
    std::string path;  // full path
    bool is_dir = false;
    std::uint64_t size = 0;  // bytes; 0 for folders and unreadable sizes
    std::string extension;   // lower-cased, with its dot; empty for folders

    // "<DIR>", "n B" up to 1023, "n KB" up to 1,048,575, else "n MB" (integer division).
    std::string SizeText() const;
};

struct FileDialogState {
    bool open = false;
    std::string current_dir;
    std::string filename;
    std::vector<FileEntry> entries;
    std::int32_t selected = -1;
    std::int32_t filter_index = 0;
    std::int32_t scroll_row = 0;
    bool stale = true;       // the listing must be rebuilt before drawing
    std::string list_error;  // why the folder shown could not be listed; empty when it was
    std::vector<std::string> path_parts;
    bool filter_list_open = false;
    std::int64_t last_click_time = 0;
    std::int32_t last_click_index = -1;
    bool press_seen = false;  // the left button went down while the dialog was shown

    // Back to the reset values (which also closes the dialog).
    void Reset() { *this = FileDialogState{}; }
};

struct FileDialogResult {
    Rect rect;  // the panel
    bool confirmed = false;
    bool cancelled = false;
    std::string path;       // the chosen file or folder (on confirmation)
    std::string filename;   // the name field's text (on confirmation)
    std::string directory;  // the folder shown (on confirmation)
};

FileDialogResult FileDialog(Context& ctx, const WidgetId& id, FileDialogState& state,
                            const FileDialogOptions& options);
FileDialogResult SaveFileDialog(Context& ctx, const WidgetId& id, FileDialogState& state,
                                const std::string& title, const std::string& default_filename,
                                const std::vector<FileFilter>& filters);
FileDialogResult FolderDialog(Context& ctx, const WidgetId& id, FileDialogState& state,
                              const std::string& title);

// The ids of the dialog's parts: the dialog's hash XOR these.
enum FileDialogPart : std::uint32_t {
    kFileDialogUp = 0x1001,
    kFileDialogHome = 0x1002,
    kFileDialogRefresh = 0x1003,
    kFileDialogName = 0x2001,
    kFileDialogCancel = 0x3001,
    kFileDialogOk = 0x3002,
};

// $HOME when set and not empty, else the user database's home of this user, else "/".
std::string HomeDirectory();
// The parent folder; "/" for the root; empty for a path without one.
std::string ParentDirectory(const std::string& path);
// dir / name with one '/' between them (none when dir is empty or ends with '/'); an absolute
// name replaces dir; an empty name leaves dir with a trailing '/'.
std::string JoinPath(const std::string& dir, const std::string& name);
// The root "/" (for an absolute path) followed by the path's non-empty elements.
std::vector<std::string> SplitPathParts(const std::string& path);
// The folder's entries that pass the filter: folders first, then files, each by name in byte
// order. Unreadable entries are skipped; an unreadable folder gives what was read before, and
// the reason in `error` (left empty when the whole folder was read).
std::vector<FileEntry> ListDirectory(const std::string& dir, const FileFilter& filter,
                                     bool show_hidden, std::string* error = nullptr);

// Row icons, 10u x 14u (file) and 14u x 13u (folder), at (x, y).
void draw_file_icon(paint::DrawList& dl, float x, float y, const Color& color, float unit);
void draw_folder_icon(paint::DrawList& dl, float x, float y, const Color& color, float unit);

}  // namespace zentra

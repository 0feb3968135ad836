// The program's one application object: the job, the settings, the solve session, the chart
// values, the import and UI state, and the screens as member functions (one file each in
// screens/). Everything here runs on the GUI thread except what SolveSession says.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chart_client.hpp"
#include "import_worker.hpp"
#include "nc_worker.hpp"
#include "resources.hpp"
#include "settings.hpp"
#include "sheet_canvas.hpp"
#include "solve_session.hpp"
#include "tarsk/import/dxf_preview.hpp"
#include "tarsk/import/imported_part.hpp"
#include "tarsk/import/part_library.hpp"
#include "tarsk/nestengine/engine_config.hpp"
#include "tarsk/records/records.hpp"
#include "zentra/app_settings.hpp"
#include "zentra/core/geometry.hpp"
#include "zentra/sheet_view.hpp"
#include "zentra/widgets/chooser.hpp"
#include "zentra/widgets/code_editor.hpp"
#include "zentra/widgets/command_palette.hpp"
#include "zentra/widgets/file_dialog.hpp"
#include "zentra/widgets/picker.hpp"
#include "zentra/widgets/title_bar.hpp"
#include "zentra/widgets/toast.hpp"

// The support address error reports are mailed to; a build sets it with
// -DVOSKEL_SUPPORT_EMAIL=<address>.
#ifndef VOSKEL_SUPPORT_EMAIL
#define VOSKEL_SUPPORT_EMAIL ""
#endif

namespace zentra {
class App;
class Context;
}  // namespace zentra

namespace voskel {

// The job: what is nested. Screens change it only through NestingApp's job operations, which
// move `generation` on so that a solve of an earlier job is never shown.
struct Job {
    NestingProblem problem;  // part definition i is part_list row i, with id i
    tarsk::nestengine::EngineConfig engine_config;    // engine settings of the next solve
    std::vector<tarsk::import::PartEntry> part_list;  // one row per part type
    std::uint64_t generation = 0;
    int selected_part = -1;  // part-library row, -1 none
};

// What a job edit changed; Parts edits renumber or replace part definitions, so a layout of
// the old parts can no longer be shown.
// Layout edits (a placement deleted, turned or locked by hand) change what the next solve
// starts from, so a solve of the earlier layout must not overwrite them.
enum class JobChange { Parts, Quantities, Stock, Settings, Layout };

// State of the import screen: the previewed drawing and its layer rows, the part cards with
// their selection and quantity texts, the screen's file dialogs and scroll offsets. Nothing
// of it is saved.
struct ImportState {
    zentra::FileDialogState open_dialog;     // "Open DXF File"
    zentra::FileDialogState folder_dialog;   // "Import DXF Directory"
    zentra::FileDialogState library_dialog;  // "Load Part Library"
    zentra::FileDialogState sheet_dialog;    // "Import DXF as Sheet"
    tarsk::import::DxfPreview preview;       // the previewed drawing (model space only)
    std::string dxf_path;  // previewed file; the folder after a folder import; "" after a drop
    std::vector<tarsk::import::LayerRow> layers;  // one row per layer of the previewed file
    float layer_scroll = 0.0f;
    float stock_scroll = 0.0f;
    bool dxf_loaded = false;  // a drawing is shown in the preview with its layer rows
    std::vector<tarsk::import::ImportedPart> parts;  // the cards, in import order
    std::vector<bool> selection;                     // card selected flags, index = card
    std::vector<std::string> quantity_texts;         // text of each card's quantity field
    // Identity of each card's quantity field, given anew whenever the quantity texts are
    // remade, so that a field's caret and undo history stay with the part it edits and never
    // pass to the part that takes its place in the list.
    std::vector<int> quantity_fields;
    int next_quantity_field = 0;
    float card_scroll = 0.0f;
    bool parts_imported = false;  // the cards replace the preview on the right
    int material_choice = 0;      // MATERIAL segment, 0..7
    int thickness_choice = 5;     // THICKNESS segment, 0..9 (6 mm)
    // The card whose quantity field held the keyboard focus last frame, -1 none.
    int editing_quantity = -1;
    // The read under way on the import worker (0: none) and the file it reads.
    std::uint64_t read_ticket = 0;
    std::string reading;
};

// What opening a drawing reads, and what importing its layers reads (import_screen.cpp).
struct DxfDrawingRead;
struct LayerReads;
struct FilesRead;

// The token cache of an NC program's editor, made beside the program off the GUI thread.
struct NcEditorCache {
    std::vector<std::vector<zentra::CodeToken>> line_tokens;
    std::vector<bool> comment_state;
    zentra::CodeLineIndex line_index;
};

// What a save of an export file wrote, reported on the GUI thread once it is done.
struct SaveOutcome {
    int format = 0;  // 0 NC, 1 CSV, 2 DXF, 3 PDF
    std::string path;
    bool ok = false;
    std::string title;  // the toast of a failure
    std::string message;
    std::string log_text;  // its event-log line
};

// The export screen's previews (its issue builds the screen).
struct ExportState {
    std::string gcode_text;
    std::string csv_text;
    std::string dxf_summary_text;
    std::string pdf_summary_text;
    int export_preview = 0;      // 0 NC program, 1 CSV, 2 DXF, 3 PDF
    bool gcode_changed = false;  // the NC editor reloads its text
    // What each preview was made from (used sheet for the NC text; a fingerprint of the layout
    // and the cutting settings for all four), so that a preview of another sheet or layout is
    // remade rather than shown or saved. -1 / 0: not made yet.
    int gcode_sheet = -1;
    bool gcode_ok = false;  // the NC text is a program (not an error note)
    std::uint64_t preview_stamp[4] = {0, 0, 0, 0};
    // The NC program being made off the GUI thread (ticket 0: none) and the sheet and stamp it
    // is made for; the saves asked for meanwhile write it when it arrives (the newest program
    // of that sheet: one of another sheet, or none, leaves them unsaved).
    std::uint64_t nc_ticket = 0;
    int nc_ticket_sheet = -1;
    std::uint64_t nc_ticket_stamp = 0;
    std::vector<std::string> nc_save_paths;
    // Export files being written off the GUI thread, oldest first.
    std::vector<std::future<SaveOutcome>> saves;
    std::string last_export_message;  // the last successful save, under the format list
    zentra::CodeEditorState gcode_editor;
    zentra::CodeEditorState csv_editor;
    zentra::CodeEditorState summary_editor;  // DXF and PDF summaries
    // The save dialogs, by format (0 NC, 1 CSV, 2 DXF, 3 PDF).
    zentra::FileDialogState save_dialogs[4];
    // A save onto an existing file waiting for the user to confirm it (-1 none).
    int replace_format = -1;
    std::string replace_path;
};

// What a part library read or write brings back: applied to the application on the GUI
// thread.
using LibraryApply = std::function<void(NestingApp&)>;

// A part library file being read or written off the GUI thread (a library of some thousand
// parts takes the better part of a second, more on a slow or network drive).
struct LibraryFileWork {
    std::string label;  // what the screen says meanwhile ("Reading parts.tsklib")
    std::shared_future<LibraryApply> done;
};

// A filler shape offered by the Fill Gaps dialog and how many of it to try.
struct FillerPreset {
    std::string name;
    tarsk::Polygon outline;
    int quantity = 0;   // 0..999
    double area = 0.0;  // mm²
};

// The job as it was before the last Fill of the Fill Gaps dialog (its layout is
// NestingApp::fill_backup), and the filler run in flight.
struct FillGapsRun;
struct FillGapsState {
    bool has_backup = false;
    NestingProblem problem_backup;
    std::vector<tarsk::import::PartEntry> part_list_backup;
    std::shared_ptr<FillGapsRun> run;  // set while a filler run works off the GUI thread
    // The layout and job generation right after the last Fill: Cancel restores the backup only
    // while both are unchanged, so it never undoes a solve or an edit made since.
    std::uint64_t layout_after_fill = 0;
    std::uint64_t generation_after_fill = 0;
};

// Hands a link to the desktop's handler; "" when it was handed over, else why not.
using LinkOpener = std::function<std::string(const std::string& link)>;

// The configuration screen's own state.
struct ConfigState {
    zentra::NavigationSidebarState sidebar;  // its selection mirrors settings.config_sub_tab
    float stock_scroll = 0.0f;
    float event_log_scroll = 0.0f;
    zentra::FileDialogState output_dir_nc_dialog;
    zentra::FileDialogState output_dir_dxf_dialog;
    zentra::FileDialogState output_dir_pdf_dialog;
    zentra::FileDialogState output_dir_csv_dialog;
    zentra::FileDialogState output_dir_logs_dialog;
    zentra::FileDialogState chart_dialog;  // "Load Chart": a *.tvx file
    // The frame's input while an open drop-down list holds it (see config::drop_down), put
    // back once the screen is drawn.
    std::optional<zentra::InputState> held_input;
    // Where error reports go (set when the program is built); without one "Email Report" is
    // disabled.
    std::string support_address = VOSKEL_SUPPORT_EMAIL;
};

enum class NoticeKind { Info, Success, Warning, Error };

// A message for the user, shown as a toast.
struct Notice {
    NoticeKind kind = NoticeKind::Info;
    std::string title;
    std::string message;
};

// One dot of the splash screen's drifting field.
struct SplashParticle {
    float x = 0.0f;      // 0..1 of the window width
    float y = 0.0f;      // 0..1 of the height below the title bar
    float speed = 0.0f;  // fraction of that height per second
    float size = 0.0f;   // radius, px
    float alpha = 0.0f;
    bool teal = false;
};

struct SplashState {
    SplashParticle particles[40];
    bool particles_ready = false;
    bool skipping = false;
    float skip_time = -1.0f;
    float previous_time = 0.0f;
};

// View and editing state of the workspace screen: its panels, dialogs and the canvas tools.
struct WorkspaceState {
    bool show_leads = false;
    int canvas_tool = 0;                   // 0 select, 1 free drawing
    std::vector<tarsk::Vec2> draw_points;  // outline being drawn (sheet mm)
    int drawn_shape_count = 0;             // parts made with the draw tool
    zentra::ContextMenuState part_menu;    // opened on a placed part by a right press
    int part_menu_target = -1;             // placement the part menu acts on, -1 none
    // SolveResults::layout_serial of the layout the canvas showed last frame.
    std::uint64_t layout_serial = 0;
    bool validation_expanded = false;  // the finding list is open: highlights drawn
    bool solve_menu_open = false;      // the AUTO-NEST list is open
    // The AUTO-NEST list was drawn open as this frame began: the canvas under it takes no
    // pointer in this frame, also when a click on it has just closed the list.
    bool solve_menu_over_canvas = false;
    float strip_scroll = 0.0f;
    int strip_active_sheet = 0;  // the active sheet the sheet strip showed last frame
    bool strip_press = false;    // the left button went down over the sheet strip
    zentra::FileDialogState save_library_dialog;
    std::string replace_library_path;  // a library save waiting for "Replace File?"
    zentra::FileDialogState load_library_dialog;
    float stock_scroll = 0.0f;
    float library_scroll = 0.0f;
    bool add_shape_open = false;
    int shape_type = 0;  // row of the shape table, 0..11
    float shape_w = 100.0f;
    float shape_h = 100.0f;
    float shape_p1 = 30.0f;
    float shape_p2 = 0.0f;
    int shape_segments = 32;
    zentra::AnglePickerState rotation_picker;
    float validation_scroll = 0.0f;
    std::uint8_t validation_groups_open = 0xFF;  // bit k: findings of kind k unfolded
    SheetDragState sheet_drag;
    LibraryDragState library_drag;
};

// Which screen is on show and the view state of the screens.
struct UiState {
    int screen = -1;  // -1 splash, 0 import, 1 workspace, 2 results, 3 export, 4 configuration
    zentra::SheetView sheet_view{0.0f, 0.0f, 1.0f, {0.0f, 0.0f, 1000.0f, 1000.0f}, false, {}, {}};
    int active_sheet = 0;         // used sheet on show and for export
    int selected_placement = -1;  // placement on the active sheet, -1 none
    bool show_grid = true;
    bool show_labels = true;
    bool about_open = false;
    // The left button went down while the About dialog or the palette was open, or on the title
    // bar's move or resize: the window under them sees no input until it is released, so the
    // press that closes the palette or drags the window's edge does not end as a click on
    // whatever lies below.
    bool modal_press_held = false;
    bool fill_gaps_open = false;        // the Fill Gaps dialog is shown (workspace)
    float results_sheet_scroll = 0.0f;  // the results screen's sheet rows, pixels scrolled
    int about_tab = 0;
    ExportState export_state;
    WorkspaceState ws;
    std::vector<Notice> notice_history;  // every toast given, newest last (at most 64)
    zentra::ToastQueue toasts;           // on show, oldest first
    SplashState splash;
    zentra::CommandPaletteState palette;
    std::vector<zentra::Command> commands;  // the registered palette commands, in table order
    zentra::TitleBarState titlebar;         // the borderless window's own title bar
    // The window the title bar moves, minimises and maximises: the real window while run()
    // runs, a test's fake when set, else (headless) a window of the drawing surface's size.
    zentra::TitleBarHost* window_host = nullptr;
    bool quit_requested = false;     // the title bar's close button was clicked
    bool status_has_layout = false;  // the status bar's last reading of the layout on show
    std::chrono::steady_clock::time_point start_time = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point last_frame_time{};
};

// The path a part library is saved under: ".tsklib" appended unless it already ends in
// ".tsklib" or ".json".
std::string part_library_save_path(std::string path);
// One line of the properties panel's finding list: "[i]<>[j] 12.5mm2" and the like for the
// measured kinds (with "S<sheet>:" in front when the layout has several sheets); the message,
// cut to what fits in `inner_width` pixels, for the others.
std::string validation_finding_line(const tarsk::nestengine::ValidationIssue& issue,
                                    bool several_sheets, float inner_width);

class NestingApp {
  public:
    // Builds the object, loads the settings file (when `use_settings_file`) and makes the
    // default sheet. `engines` makes the engine of each solve.
    explicit NestingApp(EngineFactory engines = nesting_manager_factory(),
                        bool use_settings_file = true);
    // Cancels and joins a running solve before anything is released.
    ~NestingApp();
    NestingApp(const NestingApp&) = delete;
    NestingApp& operator=(const NestingApp&) = delete;

    // Opens the window, runs the frame loop until it closes, stops any solve and saves the
    // settings. Throws std::runtime_error when no window or renderer can be made.
    // `after_frame`, when set, runs after every frame function (measurements, scripted runs).
    void run(const std::function<void(NestingApp&)>& after_frame = {});
    // The frame function. Memory refused while drawing ends that frame only: the job, the
    // layout and the settings stay, and an error toast says what happened.
    void draw_frame(zentra::Context& ctx);

    // --- Settings ---------------------------------------------------------------------
    void load_settings();
    // Writes settings.ini (through a temporary file); the usage statistics are read under the
    // results lock. False when nothing could be written.
    bool save_settings();
    // The save when the program closes: skipped while the settings file is one that was there
    // at start but could not be read, so that the settings in it are not lost to defaults.
    void save_settings_on_close();
    // What is done when the program ends, by its window or by the session: the solve is
    // cancelled, NC saves still waiting for their program are written once it is made, export
    // files being written are finished, and the settings are saved.
    void finish_session();
    // After each frame (main thread): the settings as a save now would write them, kept for
    // save_published_settings. Cheap when nothing changed.
    void publish_settings_for_exit();
    // The file's other sections and the baseline a save merges over, kept for
    // save_published_settings; they change only when the file is read or written.
    void publish_settings_file();
    // The save when the program ends without reaching finish_session (its display server went
    // away while a frame was drawn): writes the settings last published, as save_settings
    // would, from any thread, touching nothing the frames use. False when nothing was written.
    bool save_published_settings() const;
    void remember_recent_sheet(float width, float height);

    // --- Job operations ---------------------------------------------------------------
    // Settings into the job: the first sheet's size, spacings, kerf, rotations, algorithm.
    void sync_problem_from_settings();
    // Fingerprint of the job for the keep-layout rule.
    std::uint64_t problem_hash() const;
    // Replaces the job with the built-in demo job.
    void load_demo_data();
    // Records an edit of the job: a running solve is cancelled and its result will be
    // discarded; after a Parts edit the layout on show is dropped (results_mutex taken here,
    // so only the other changes may be recorded with it held).
    void job_changed(JobChange change);

    // --- Solve ------------------------------------------------------------------------
    // Starts a solve of the job; `mode` overrides the algorithm setting for this solve.
    void start_solve(std::optional<tarsk::nestengine::OptimizationMode> mode = std::nullopt);
    void cancel_solve();
    void log_event(const std::string& source, const std::string& level, const std::string& message);
    static int placed_instance_count(const std::vector<tarsk::records::SheetResult>& sheets,
                                     std::uint32_t part_id);
    // The placed instances of every part id below `part_count` in one pass over the layout
    // (entry i: part id i); placements of other ids are not counted. The screens that list a
    // count per part row use it, as asking each row alone costs rows x placements per frame.
    static std::vector<int> placed_instance_counts(
        const std::vector<tarsk::records::SheetResult>& sheets, std::size_t part_count);

    // --- NC output and charts ---------------------------------------------------------
    // The NC program of used sheet `sheet_index` into the export state; false when no program
    // could be made (no such sheet, or the CAM pipeline failed).
    bool generate_gcode(int sheet_index);
    // The pieces of generate_gcode, so that the program can be made off the GUI thread: what
    // it is made from (nothing, and a warning, when there is no such sheet), and the made
    // program (or the failure) into the export state.
    std::optional<NcRequest> nc_request(int sheet_index);
    bool apply_nc_outcome(NcOutcome outcome);
    // The worker's finishing step: the editor's token cache of the program made.
    static void tokenise_nc_program(NcOutcome& outcome);
    // Takes the NC program asked for by the export screen once it is made (waiting at most
    // `wait`), and writes the file of a save that waited for it.
    void poll_nc_program(std::chrono::microseconds wait);
    // Reports the export saves that are done (waiting at most `wait` for them).
    void poll_saves(std::chrono::microseconds wait);
    // Drops the export previews (and the program being made) of a layout that is replaced.
    void clear_export_previews();
    // The saves waiting for the program being made are not written; a notice names them.
    void drop_waiting_nc_saves(const std::string& why);
    NestingProblem cutting_basis() const;
    void warn_layout_not_for_these_values();
    void apply_chart_parameters();
    // Loads a chart file and applies it; false (and a toast) when it cannot be loaded.
    bool load_chart(const std::string& path);

    // A toast of 5 s and a line of the notice history.
    void notify(NoticeKind kind, std::string title, std::string message);
    static zentra::ToastKind toast_kind(NoticeKind kind);

    // --- Frame pieces -----------------------------------------------------------------
    // Everything one frame draws and does; draw_frame runs it.
    void draw_frame_contents(zentra::Context& ctx);
    // The palette's commands, in table order.
    void register_commands();
    // Carries out a palette command; an unknown id does nothing.
    void run_command(std::string_view id);
    // Ends the program after this frame (the title bar's close button).
    void request_close();
    // Dropped or chosen files: only .dxf files are imported.
    void import_dxf_files(const std::vector<std::string>& paths);
    // The DXF files of a drop or a dialog (sorted): one file opens as a preview with its
    // layer rows, several become part cards at once.
    void import_dxf_paths(const std::vector<std::string>& dxf_paths);

    // --- Import screen (screens/import_screen.cpp, screens/part_cards.cpp) ---------------
    // Opens one drawing into the preview. The drawing is loaded aside and replaces the
    // preview only when it loaded: a failed file leaves the screen as it was, with the
    // "Load Failed" toast and an event-log line naming the file and the reason.
    bool open_dxf_preview(const std::string& path);
    // The same read on the import worker: the drawing shows once read (a frame waits at most
    // import_wait for it), and the screen says meanwhile what it reads.
    void start_open_dxf(const std::string& path);
    // Shows a drawing read by read_dxf_drawing; false (a toast and a log line) when it holds
    // no part or could not be read.
    bool show_dxf_drawing(const std::string& path, DxfDrawingRead& read);
    // Every .dxf file of the folder (not recursive, sorted by path) as part cards; entries that
    // cannot be read are skipped and counted in the toast and the event log.
    void import_dxf_directory(const std::string& folder);
    // A multi-file or folder import on the import worker: `list` names the drawings (for a
    // folder it lists it), the worker reads them, and show_file_parts makes the cards. The
    // screen says meanwhile that it reads `what`.
    void start_files_import(const std::string& folder, const std::string& what,
                            std::function<FilesRead()> list);
    // The drawings of a multi-file or folder import as part cards, named "<stem>#<n>"; an
    // unreadable file counts as skipped, and both it and a file without a part get an
    // event-log line with the reason. Nothing changes when no part came out.
    void show_file_parts(FilesRead& read);
    // The selected layers of the previewed drawing as part cards, named after their layer.
    void import_parts_from_preview();
    // The same on the import worker; the cards come when the layers are read.
    void start_layer_import();
    // The cards of the layers read by read_selected_layers, unless another drawing (or none)
    // is shown by then.
    void show_layer_parts(LayerReads& reads);
    // Applies a read of the import worker once it is done (waiting at most `wait`).
    void poll_import(std::chrono::microseconds wait);
    // The "Close" action: preview, layer rows and cards emptied.
    void close_drawing();
    // Makes stock entry `index` the active stock: sheet size, material and thickness.
    void select_stock(int index);
    // Loads a part library file into the job (appended after the parts already there), read
    // off the GUI thread: the parts come when it is read (a frame waits at most library_wait
    // for it), behind the parts the job has then.
    void load_part_library_file(const std::string& path);
    // A library read by load_part_library_file into the job, or the toast of its failure.
    void add_loaded_library(const std::string& path, tarsk::import::PartLibrary library);
    // "Go to Nest": every transferable card into the job, then the workspace.
    void transfer_imported_parts();
    // The card panel of the import screen (right side while parts are imported).
    void draw_part_cards(zentra::Context& ctx, float w, float h);
    // The title bar's look: no title text (the logo names the program), the program's colours.
    void init_title_bar();
    // False when the frame ends at the title bar (close clicked, or closing already).
    bool draw_title_bar(zentra::Context& ctx, float w, float h);
    void draw_palette(zentra::Context& ctx, float w, float h);
    // Asks the frame loop for the frames that no input brings (animation, a running solve).
    void request_frames(zentra::Context& ctx) const;
    // The program's icon and logo (their drawn part fitted into rect, aspect kept); nothing
    // while no window runs.
    void draw_app_icon(zentra::Context& ctx, const zentra::Rect& rect);
    void draw_app_logo(zentra::Context& ctx, const zentra::Rect& rect, float alpha = 1.0f);

    // --- Screens (one file each in screens/) ------------------------------------------
    void init_splash_particles();
    void draw_splash(zentra::Context& ctx, float w, float h);
    void draw_status_bar(zentra::Context& ctx, float w, float h);
    void draw_about_dialog(zentra::Context& ctx, float w, float h);
    void draw_nest_toolbar(zentra::Context& ctx, float w, float h);
    void draw_import_screen(zentra::Context& ctx, float w, float h);
    void draw_workspace_screen(zentra::Context& ctx, float w, float h);
    // The workspace's left column (stock, part library, shape form) and right column
    // (properties of the selection, sheet figures, validation findings).
    void draw_left_panel(zentra::Context& ctx, float x, float y, float w, float h);
    void draw_properties_panel(zentra::Context& ctx, float x, float y, float w, float h);
    // Workspace job and layout edits. Each keeps part_list row i = part definition i = id i,
    // keeps the locks pointing at the parts they were made for, and moves the job generation
    // on so that a running solve can never publish a layout of the job before the edit.
    void delete_part(int row);
    void set_part_quantity(int row, std::uint32_t quantity);
    // Makes part-library row `row` the part the properties panel describes; a placement
    // selected on the sheet stays selected only when it is a copy of that part.
    void select_library_row(int row);
    void choose_stock_entry(int index);
    // The job's sheet took another size: the layout on show, the selection and the locks that
    // lie off the new sheet belong to the old one and go.
    void leave_old_sheet();
    // Copies stock entry `index` (in range) into the settings: the active entry, sheet size,
    // material, thickness and the matching standard size.
    void apply_stock_entry(int index);
    // Appends a part of `outline` with the given code and name (quantity 1).
    void add_part(tarsk::Polygon outline, std::string code, std::string name);
    // Placement edits on the used sheet on show; false (and nothing changed, a running solve
    // left alone) when the index names no placement. A `layout_serial` other than 0 is the
    // SolveResults::layout_serial of the layout the index was picked on: when a solve has put
    // another layout on show since, the index names some other part there, and nothing is
    // changed either.
    bool placement_exists(int index, std::uint64_t layout_serial = 0) const;
    bool delete_placement(int index, std::uint64_t layout_serial = 0);
    bool rotate_placement(int index, double delta, std::uint64_t layout_serial = 0);
    // Sets the rotation of a placement, keeping its part's centroid where it is on the sheet.
    bool set_placement_rotation(int index, double rotation, std::uint64_t layout_serial = 0);
    // Locks (problem-level and on show) or unlocks a placement for the next solve.
    bool set_placement_locked(int index, bool locked, std::uint64_t layout_serial = 0);
    // A lock of the placement's copy of its part takes the placement's position and rotation.
    void follow_lock(const tarsk::records::Placement& p);
    // Called when the layout on show goes: removes the locks every solve would refuse (one put
    // over another locked part, or past the first sheet's edge), which could no longer be
    // unlocked from the canvas.
    void drop_refused_locks();
    // Checks the layout on show again after an edit moved, turned, added or removed
    // placements: its validation findings, and its cut estimate on the machine and chart chosen
    // now; results_mutex held by the caller. Costs a pass over the placed outlines: call it once
    // per finished edit, not per drag frame.
    void refresh_layout_figures();
    // Adds the loaded library's parts behind the job's own; the toast says how many.
    void append_library(tarsk::import::PartLibrary library);
    // Writes the job's parts, as they are now, to the part library file at `path` off the
    // GUI thread; a toast says how it went once it is written.
    void save_library_file(const std::string& path);
    // The workspace's "Load Lib": the library at `path` is read off the GUI thread and
    // appended by append_library once read.
    void load_workspace_library(const std::string& path);
    // The toast, the log line and the library folder of a library save that ended.
    void report_library_saved(const std::string& path, bool ok);
    // Runs `work` (a part library read or write that touches nothing of the application) off
    // the GUI thread once the library work asked for before it has ended, so that two saves of
    // one file never write it at once and libraries join the job in the order they were
    // asked for; what it returns is applied by poll_library_work. When it throws, `failed`
    // is applied with the reason. The screen says `label` meanwhile.
    void start_library_work(std::string label, std::function<LibraryApply()> work,
                            std::function<void(NestingApp&, const std::string&)> failed);
    // Applies the library reads and writes that are done, oldest first (waiting at most `wait`
    // for them); one still under way holds back those asked for after it.
    void poll_library_work(std::chrono::microseconds wait);
    // The pill that says which library is being read or written, at `y`, centred in `w`.
    void draw_library_work_pill(zentra::Context& ctx, float w, float y);
    // The used sheet edits act on: active_sheet clamped to the solution (results_mutex held).
    static int edit_sheet_index(const NestingSolution& solution, int active_sheet);
    // Fills filler_presets with the standard filler shapes when it is empty.
    void ensure_filler_presets();
    void draw_results_screen(zentra::Context& ctx, float w, float h);
    void draw_export_screen(zentra::Context& ctx, float w, float h);
    // Opens the save dialog of an export format (0 NC, 1 CSV, 2 DXF, 3 PDF) in its start folder
    // with its default name; the export screen draws it (the palette's export commands).
    void open_export_dialog(int format);
    // The start folder of a save dialog: `dir`, else the last import folder, else "".
    std::string default_output_dir(const std::string& dir) const;
    void draw_config_screen(zentra::Context& ctx, float w, float h);
    // The sheet canvas of the workspace inside `area` (screen pixels): the active used sheet,
    // its parts, selection and editing.
    void draw_sheet_canvas(zentra::Context& ctx, zentra::Rect area);
    // The part fills of the canvas, rebuilt only after render_cache_ready was cleared.
    void build_part_render_cache();
    // One frame of dragging a placed part of `sheet`, used sheet `sheet_index` of the layout on
    // show (results_mutex held).
    void drag_placed_part(zentra::Context& ctx, const zentra::CanvasResult& canvas,
                          tarsk::records::SheetResult& sheet, int sheet_index, bool solving);
    // Ends the drag of a placed part of `sheet`, the sheet it began on (results_mutex held):
    // the part goes back where it was picked up when `put_back`, and a lock of it follows it
    // to where it is left.
    void end_sheet_drag(tarsk::records::SheetResult& sheet, bool put_back);
    // The Fill Gaps dialog, drawn by the workspace while ui.fill_gaps_open is set, and its run.
    void draw_fill_gaps_dialog(zentra::Context& ctx, float w, float h);
    void fill_gaps_with_fillers();

    // Members are declared in dependency order: the solve session updates the statistics
    // held in `settings` and is destroyed (joined) before them.
    Settings settings;
    zentra::AppSettings gui_settings;  // the settings file with the GUI library's sections
    // This copy's settings as it read or last wrote them: a save changes in the file only what
    // differs from these, so another copy's changes saved meanwhile stay.
    zentra::AppSettings settings_baseline;
    bool use_settings_file = true;
    // The settings file was there at start but could not be read; cleared by a save.
    bool settings_file_unreadable = false;
    // What the publish calls last saw, for a save from another thread.
    struct PublishedSettings {
        mutable std::mutex mutex;
        bool keep = false;  // a save would write (a settings file is in use and was readable)
        Settings settings;
        zentra::AppSettings file;
        zentra::AppSettings baseline;
    };
    PublishedSettings settings_at_exit;
    Job job;
    ChartState chart;
    SolveSession solve;
    ImportState import_state;
    UiState ui;
    std::vector<FillerPreset> filler_presets;  // the Fill Gaps dialog's rows (built on first use)
    NestingSolution fill_backup;               // the layout before the last Fill
    FillGapsState fill_gaps;                   // the rest of the job before the last Fill
    EngineFactory filler_engines = nesting_manager_factory();  // the engine of a filler run
    ConfigState config_ui;
    LinkOpener open_link;                       // the desktop's handler (xdg-open) unless replaced
    zentra::App* app = nullptr;                 // set while run() runs
    AppImages images;                           // icon and logo textures of the running window
    CanvasCache canvas_cache;                   // the sheet canvas's fills and placed outlines
    SnapWorker snap_worker;                     // snap candidates of drags, off the GUI thread
    std::chrono::microseconds snap_wait{8000};  // how long a frame waits for new candidates
    NcWorker nc_worker{tokenise_nc_program};    // the export screen's NC programs
    ImportWorker import_worker;                 // drawings opened and layers imported
    std::chrono::microseconds import_wait{10000};  // how long a frame waits for a read
    // How long a frame waits for the NC program it asked for before it shows that the program
    // is being made (a small sheet's arrives within the frame).
    std::chrono::microseconds nc_wait{10000};
    std::chrono::microseconds save_wait{10000};  // how long a save waits for its file
    // Part library files being read or written, oldest first, and how long the frame that
    // asks for one waits for it (a small library is done within that frame).
    std::vector<LibraryFileWork> library_work;
    std::chrono::microseconds library_wait{10000};
};

}  // namespace voskel

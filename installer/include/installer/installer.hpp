#pragma once

// The installer `setup`: its state, the file operations that copy the payload into the install
// folder, the desktop shortcut, the start of the installed program, and its one screen.
//
// The payload is explicit: `payload.manifest` beside `setup` lists the files to install, one
// relative path per line. Nothing else beside `setup` is ever copied, so running it from a
// crowded downloads folder installs exactly the program. Everything runs on the GUI thread.

#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "zentra/core/color.hpp"
#include "zentra/core/context.hpp"
#include "zentra/widgets/file_dialog.hpp"

namespace installer {

inline constexpr const char* kManifestName = "payload.manifest";
inline constexpr const char* kProgramName = "voskel";
inline constexpr const char* kSetupName = "setup";
inline constexpr const char* kShortcutName = "Velmora2D.desktop";
inline constexpr const char* kProductName = "Velmora2D";
inline constexpr const char* kVersionText = "v0.8.0";
// Seconds the progress animation takes from INSTALL to LAUNCH.
inline constexpr double kDefaultAnimationSeconds = 10.0;
// Overrides the animation's length (seconds, > 0): scripted runs need not wait.
inline constexpr const char* kAnimationEnv = "VOSKEL_SETUP_ANIMATION_SECONDS";

// One spark of the progress bar's effect.
struct Particle {
    float x = 0, y = 0;    // pixels
    float vx = 0, vy = 0;  // pixels per second
    float life = 1;        // 1 at birth, dead at 0
    float decay = 1;       // life lost per second
    float size = 1;        // radius in pixels
    zentra::Color color;
};

class SparkSystem {
  public:
    SparkSystem();
    explicit SparkSystem(std::uint32_t seed) : rng_(seed) {}

    void emit(float x, float y, int count);
    // Moves every particle by dt seconds (gravity, drag on x, decay); dead ones are removed.
    void update(float dt);
    void draw(zentra::paint::DrawList& dl) const;
    const std::vector<Particle>& particles() const { return particles_; }

  private:
    float uniform();

    std::vector<Particle> particles_;
    std::mt19937 rng_;
};

// The installer's state, shared by the screen and the file operations.
struct InstallerApp {
    std::string install_dir;
    bool create_shortcut = true;
    bool installing = false;  // started and not finished on screen
    bool copy_done = false;   // every file copied
    bool done = false;        // LAUNCH state
    bool failed = false;      // RETRY state
    std::int32_t copied_files = 0;
    std::int32_t total_files = 0;
    std::string error_message;      // the last failure, shown in red
    double install_start_time = 0;  // seconds on the screen's clock; 0 = never
    std::string setup_dir;          // folder that holds setup and its payload
    std::string warning_message;    // a non-fatal problem (no shortcut), shown in amber
    std::string launch_error;       // the installed program could not be started
    std::string confirmed_dir;      // a non-empty folder the user agreed to install into
    bool confirm_pending = false;   // the action button asks to confirm pending_dir
    std::string pending_dir;
    double animation_seconds = kDefaultAnimationSeconds;
    std::string shortcut_path;  // the shortcut written by the last installation
    std::string installed_dir;  // where the last installation went (resolved)

    // Screen-only state.
    zentra::FileDialogState folder_dialog;
    SparkSystem sparks;
    double last_frame_time = -1;
};

// Default install folder: ~/Velmora2D (or a relative name when no home folder is known, which
// the install-folder check then refuses).
std::string default_install_dir();

// --- File operations ------------------------------------------------------------------------

// Why install_dir cannot be installed into, or nullopt when it can. The folder must be an
// absolute path that is not "/", not the setup folder or inside it, and not a system folder;
// symbolic links are resolved before comparing.
std::optional<std::string> check_install_dir(const std::string& install_dir,
                                             const std::string& setup_dir);

// True when install_dir exists and holds at least one entry (then the user confirms first).
bool folder_has_entries(const std::string& install_dir);

// The payload as relative paths, read from the manifest beside setup; on failure an empty list
// and *error set. Entries that are symbolic links (or lie under one) are skipped; an absolute
// entry or one with ".." refuses the whole payload; setup itself and the manifest are never
// part of it.
std::vector<std::string> list_payload_files(const InstallerApp& app, std::string* error);

// The copy, then the shortcut. `now` is the screen clock's time (seconds).
void install(InstallerApp& app, double now);

// What the INSTALL and RETRY buttons do: check the folder, ask to confirm a non-empty one,
// then install.
void request_install(InstallerApp& app, double now);

// --- Shell integration ----------------------------------------------------------------------

// The user's desktop folder: XDG_DESKTOP_DIR of user-dirs.dirs ($XDG_CONFIG_HOME, else
// ~/.config), else ~/Desktop; nullopt without a home folder.
std::optional<std::string> desktop_dir();

// The text of a desktop entry that starts `program` in `working_dir`; nullopt when a path holds
// a line break or another control character, or is not UTF-8 (they cannot be written safely).
std::optional<std::string> desktop_entry_text(const std::string& program,
                                              const std::string& working_dir,
                                              const std::string& icon);

// Writes the shortcut to the desktop folder (mode 0755). Its path, or nullopt and *error.
std::optional<std::string> create_desktop_shortcut(const InstallerApp& app, std::string* error);

// Starts voskel in the folder of the last installation (install_dir before any) with that
// folder as working folder, detached in a session of its own; the field may have been edited
// since. The child's pid, or nullopt and *error.
std::optional<int> launch_installed_program(const InstallerApp& app, std::string* error);

// Starts the installed program and sets quit; when it cannot be started the reason goes to
// launch_error and standard error, and quit stays false.
void launch_and_quit(InstallerApp& app, bool& quit);

// Opens the in-window folder dialog at install_dir (or its nearest existing parent).
void browse_for_folder(InstallerApp& app);

// --- Screen ---------------------------------------------------------------------------------

struct InstallerActions {
    std::function<void(InstallerApp&)> browse;
    std::function<void(InstallerApp&, double now)> install;
    std::function<void(InstallerApp&)> launch;
};

// The actions the real program uses (browse_for_folder, request_install, launch_and_quit with
// the quit flag).
InstallerActions default_actions(bool& quit);

// Displayed progress (0..1) of the eased animation at time now.
float displayed_progress(const InstallerApp& app, double now);

// The status line's rotating texts while installing.
const char* status_message(int index);

// One frame of the screen at time now (seconds).
void draw_frame(InstallerApp& app, zentra::Context& ctx, double now,
                const InstallerActions& actions);

// The window size for a display of this content scale: the given size times the scale (the
// UI scale's range, 0.5 to 4), no larger than a screen of screen_width x screen_height (0 or
// less: not known) and never smaller than the given size.
std::pair<int, int> scaled_window_size(int width, int height, float content_scale, int screen_width,
                                       int screen_height);

// The whole program: window, frame loop; returns the exit code.
int run(InstallerApp& app);

}  // namespace installer

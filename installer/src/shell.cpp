// Desktop shortcut, starting the installed program and the folder picker.
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "installer/installer.hpp"
#include "platform/user_dirs.hpp"

// Writes the desktop entry for the installed program, starts that program, and opens the folder
// picker near the typed path. Text for the entry is checked and escaped before it reaches the
// disk. Functions that take an `error` pointer write through it without a null test and return
// nullopt on failure, so callers must pass a real string. launch_and_quit passes such a message on
// through app.launch_error, which the screen displays, and sets `quit` only when there is none.
extern char** environ;

namespace installer {

namespace fs = std::filesystem;

namespace {

// A line break inside a path would end its line in the desktop entry and begin another key. The
// cast matters: where char is signed, the bytes of non-ASCII letters are negative and would count
// as below 0x20.
bool has_control_chars(const std::string& s) {
    for (const char c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
    return false;
}

// Desktop entries are UTF-8 text: a value in another encoding makes desktops reject the whole
// entry (no Exec line is read at all).
bool is_utf8(const std::string& s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t len = 0;
        std::uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            // The lead byte gives the length and the top bits of the code point; the loop below
            // adds six bits per further byte. E2 82 AC gives 2, then 0x82, then 0x20AC.
            len = 2;
            cp = c & 0x1Fu;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0Fu;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07u;
        } else {
            // A continuation byte with no lead byte before it, or a byte from 0xF8 up, cannot
            // start a character.
            return false;
        }
        if (i + len > s.size()) return false;
        for (std::size_t k = 1; k < len; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3Fu);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        static constexpr std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
        // kMin is indexed by the length in bytes. C0 AF decodes to 0x2F, which is below the 0x80
        // that two bytes must reach, so it is refused.
        if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += len;
    }
    return true;
}

// A value of type string in a desktop entry: backslashes doubled.
std::string escape_string_value(const std::string& s) {
    std::string out;
    for (const char c : s) {
        if (c == '\\') out += '\\';
        out += c;
    }
    return out;
}

// One argument of an Exec line: double-quoted with ", `, $ and \ escaped, and % doubled so it
// is never read as a field code; then escaped once more as a string value.
std::string quoted_exec_argument(const std::string& arg) {
    std::string q = "\"";
    for (const char c : arg) {
        // Two layers of escaping add up: a dollar sign has one backslash after this loop and two
        // after escape_string_value, and a single backslash in the path ends up as four.
        if (c == '"' || c == '`' || c == '$' || c == '\\') q += '\\';
        if (c == '%') q += '%';
        q += c;
    }
    q += '"';
    return escape_string_value(q);
}

fs::path install_root(const InstallerApp& app) {
    std::error_code ec;
    // Resolves links in the part of the path that exists and keeps the rest as typed, so it also
    // works for a folder not yet created. If that fails, the typed path is used.
    fs::path dir = fs::weakly_canonical(app.install_dir, ec);
    if (ec) dir = fs::path(app.install_dir);
    dir = dir.lexically_normal();
    // "/opt/app/" has an empty last component, and its parent is "/opt/app". The file system root
    // looks the same but must stay as it is.
    if (!dir.has_filename() && dir != dir.root_path()) dir = dir.parent_path();
    return dir;
}

}  // namespace

std::optional<std::string> desktop_dir() {
    const auto home = platform::home_dir();
    if (!home) return std::nullopt;
    fs::path config;
    // A relative value is ignored and ~/.config is used instead.
    if (const auto xdg = platform::env_value("XDG_CONFIG_HOME");
        xdg && fs::path(*xdg).is_absolute())
        config = *xdg;
    else
        config = *home / ".config";
    const fs::path dirs = config / "user-dirs.dirs";
    // Only a regular file is read: opening a FIFO there would block setup for good.
    std::error_code ec;
    // If the file is missing or not a regular one, the stream stays closed, the loop ends at once,
    // and the default at the bottom applies.
    std::ifstream in;
    if (fs::is_regular_file(dirs, ec)) in.open(dirs);
    std::string line;
    while (std::getline(in, line)) {
        const auto b = line.find_first_not_of(" \t");
        // The key with its equals sign is 16 characters long, which is also the offset of the
        // value. A line that starts with # does not match.
        if (b == std::string::npos || line.compare(b, 16, "XDG_DESKTOP_DIR=") != 0) continue;
        std::string value = line.substr(b + 16);
        while (!value.empty() &&
               (value.back() == ' ' || value.back() == '\t' || value.back() == '\r'))
            value.pop_back();
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        // The file's own format: "$HOME/Desktop" or an absolute path, nothing else.
        if (value == "$HOME") return home->string();
        // Drops the six characters of "$HOME/" and joins the rest to the home folder. A value in
        // some other form is passed over, and the search goes on with later lines.
        if (value.rfind("$HOME/", 0) == 0) return (*home / value.substr(6)).string();
        if (!value.empty() && value[0] == '/') return value;
    }
    return (*home / "Desktop").string();
}

std::optional<std::string> desktop_entry_text(const std::string& program,
                                              const std::string& working_dir,
                                              const std::string& icon) {
    // One unsuitable value refuses the whole entry, before any text is built.
    for (const std::string* value : {&program, &working_dir, &icon})
        if (has_control_chars(*value) || !is_utf8(*value)) return std::nullopt;
    std::string text = "[Desktop Entry]\n";
    text += "Type=Application\n";
    text += "Version=1.0\n";
    text += std::string("Name=") + kProductName + "\n";
    text += std::string("Comment=") + kProductName + " - CNC Nesting Software\n";
    // Only Exec is split into arguments and has field codes, so only it gets quotes and doubled
    // percent signs. Path and Icon are plain strings.
    text += "Exec=" + quoted_exec_argument(program) + "\n";
    text += "Path=" + escape_string_value(working_dir) + "\n";
    text += "Icon=" + escape_string_value(icon) + "\n";
    text += "Terminal=false\n";
    text += "Categories=Graphics;Engineering;\n";
    return text;
}

std::optional<std::string> create_desktop_shortcut(const InstallerApp& app, std::string* error) {
    const auto desk = desktop_dir();
    if (!desk) {
        *error = "no home folder";
        return std::nullopt;
    }
    const fs::path root = install_root(app);
    // The text is built before anything is created, so a path that cannot be written into an entry
    // leaves no trace on the desktop.
    const auto text = desktop_entry_text((root / kProgramName).string(), root.string(),
                                         (root / "voskel_icon.svg").string());
    if (!text) {
        *error =
            "the install folder's path holds a line break or control character, or is not "
            "UTF-8 text";
        return std::nullopt;
    }
    if (!platform::create_directories(*desk)) {
        *error = "cannot create the desktop folder " + *desk;
        return std::nullopt;
    }
    const fs::path path = fs::path(*desk) / kShortcutName;
    if (!platform::write_file_atomic(path, *text)) {
        *error = "cannot write " + path.string() + ": " + std::strerror(errno);
        return std::nullopt;
    }
    // Desktops start only entries that are marked executable.
    if (::chmod(path.c_str(), 0755) != 0) {
        *error = "cannot mark " + path.string() + " executable: " + std::strerror(errno);
        return std::nullopt;
    }
    return path.string();
}

std::optional<int> launch_installed_program(const InstallerApp& app, std::string* error) {
    // The folder recorded by the install wins over the text field, which can be edited after the
    // install has finished.
    const fs::path root =
        app.installed_dir.empty() ? install_root(app) : fs::path(app.installed_dir);
    const std::string program = (root / kProgramName).string();
    if (::access(program.c_str(), X_OK) != 0) {
        *error = "Cannot start " + program + ": " + std::strerror(errno);
        return std::nullopt;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The folder change takes place in the child only; the installer keeps its own working
    // directory.
    posix_spawn_file_actions_addchdir_np(&actions, root.c_str());
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // A session of its own: the program outlives the installer and its terminal.
    sigset_t none, defaults;
    // Blocked and ignored signals are inherited across a spawn. The empty mask unblocks everything
    // for the new program, and SIGPIPE goes back to its default action.
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    // The mask and the default set take effect only with their flags given here.
    posix_spawnattr_setflags(&attr,
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::string arg0 = program;
    char* argv[] = {arg0.data(), nullptr};
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself, so rc is reported and not errno. Both attribute
    // objects are already released at this point.
    if (rc != 0) {
        *error = "Cannot start " + program + ": " + std::strerror(rc);
        return std::nullopt;
    }
    return static_cast<int>(pid);
}

void launch_and_quit(InstallerApp& app, bool& quit) {
    // Clears the message of an earlier attempt, so that it does not stay on screen beside a start
    // that works.
    app.launch_error.clear();
    std::string error;
    const auto pid = launch_installed_program(app, &error);
    if (pid) {
        // A program that cannot load (a missing library) ends at once with an error status:
        // watch it briefly so that the installer can say so instead of vanishing.
        using namespace std::chrono_literals;
        // The calling thread is held here for up to 700 ms, looking at the child about every 20
        // ms.
        const auto end = std::chrono::steady_clock::now() + 700ms;
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            const pid_t r = ::waitpid(*pid, &status, WNOHANG);
            if (r == *pid) {
                // An exit with status 0 counts as a good start, however early it comes.
                if (WIFEXITED(status) && WEXITSTATUS(status) == 0) break;
                error = WIFEXITED(status) ? "The installed program ended at once with status " +
                                                std::to_string(WEXITSTATUS(status))
                                          : "The installed program ended at once on signal " +
                                                std::to_string(WTERMSIG(status));
                break;
            }
            // A failed wait says nothing about the program itself, so no error is set and the
            // installer still quits.
            if (r < 0) break;
            std::this_thread::sleep_for(20ms);
        }
    }
    // Holds either a failed start or an early end. In both cases the installer stays open, so the
    // user can read the reason and try again.
    if (!error.empty()) {
        app.launch_error = error;
        std::fprintf(stderr, "setup: %s\n", error.c_str());
        return;
    }
    quit = true;
}

void browse_for_folder(InstallerApp& app) {
    // Comes first, because the fields set below must not be reset after they are filled.
    app.folder_dialog.Reset();
    fs::path start(app.install_dir);
    std::error_code ec;
    // The nearest folder that exists, so that the dialog opens close to the typed path.
    while (!start.empty() && start.is_absolute() && !fs::is_directory(start, ec)) {
        const fs::path parent = start.parent_path();
        // The root is its own parent, so this ends the climb. With only /opt present, a typed
        // /opt/a/b ends at /opt.
        if (parent == start) break;
        start = parent;
    }
    // An empty or relative text gives no starting point, so the dialog opens in the home folder.
    app.folder_dialog.current_dir =
        (!start.empty() && start.is_absolute() && fs::is_directory(start, ec))
            ? start.string()
            : zentra::HomeDirectory();
    app.folder_dialog.stale = true;
    app.folder_dialog.open = true;
}

}  // namespace installer

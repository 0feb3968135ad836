// The payload and the copy into the install folder.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "installer/installer.hpp"
#include "platform/user_dirs.hpp"

namespace installer {

namespace fs = std::filesystem;

namespace {

std::string errno_text(int err) { return std::strerror(err); }

// a lies in b or is b, component by component (both normalised).
bool is_within(const fs::path& a, const fs::path& b) {
    auto ia = a.begin();
    for (auto ib = b.begin(); ib != b.end(); ++ib, ++ia) {
        if (ib->empty()) continue;  // the trailing "" of a path ending in '/'
        if (ia == a.end() || *ia != *ib) return false;
    }
    return true;
}

// The absolute, symlink-free form of an existing or not yet existing path, without a trailing
// separator; empty when it cannot be resolved.
fs::path resolved(const fs::path& p) {
    std::error_code ec;
    fs::path r = fs::weakly_canonical(p, ec);
    if (ec) return {};
    r = r.lexically_normal();
    if (!r.has_filename() && r != r.root_path()) r = r.parent_path();
    return r;
}

bool has_control_chars(const std::string& s) {
    for (const char c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
    return false;
}

// Whole file into text; nullopt and errno on failure.
std::optional<std::string> read_small_file(const fs::path& path, int* err) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *err = errno;
        return std::nullopt;
    }
    std::string text;
    std::array<char, 8192> buf;
    for (;;) {
        const ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *err = errno;
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        text.append(buf.data(), static_cast<std::size_t>(n));
        // A manifest is a short list of names; anything this large is not one.
        if (text.size() > (4u << 20)) {
            *err = EFBIG;
            ::close(fd);
            return std::nullopt;
        }
    }
    ::close(fd);
    return text;
}

std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return {};
    const auto e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// Creates the folders of rel's parent under root one level at a time, refusing to pass
// through anything that is not a real folder (a symbolic link there could lead outside).
bool make_parent_dirs(const fs::path& root, const fs::path& rel, std::string* why) {
    fs::path cur = root;
    fs::path shown;
    for (const fs::path& part : rel.parent_path()) {
        cur /= part;
        shown /= part;
        std::error_code ec;
        const fs::file_status st = fs::symlink_status(cur, ec);
        if (ec && ec != std::errc::no_such_file_or_directory) {
            *why = shown.string() + ": " + ec.message();
            return false;
        }
        if (!fs::exists(st)) {
            if (::mkdir(cur.c_str(), 0755) != 0 && errno != EEXIST) {
                *why = shown.string() + ": " + errno_text(errno);
                return false;
            }
            continue;
        }
        if (fs::is_symlink(st)) {
            *why = shown.string() + ": is a symbolic link";
            return false;
        }
        if (!fs::is_directory(st)) {
            *why = shown.string() + ": is not a folder";
            return false;
        }
    }
    return true;
}

// The process's file-creation mask, read without changing it (other threads may be creating
// files); when /proc is not there, set and put back.
mode_t process_umask() {
    int err = 0;
    if (const auto status = read_small_file("/proc/self/status", &err)) {
        const std::size_t at = status->find("\nUmask:");
        if (at != std::string::npos) {
            char* end = nullptr;
            const unsigned long mask = std::strtoul(status->c_str() + at + 7, &end, 8);
            if (end != status->c_str() + at + 7 && mask <= 0777) return static_cast<mode_t>(mask);
        }
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

// The start of the temporary name a copy to dst goes through: ".<name>.setup-"; the copying
// process's id and a unique part follow.
std::string temporary_prefix(const fs::path& dst) {
    return "." + dst.filename().string() + ".setup-";
}

// Temporary files of earlier copies to dst whose installer is gone (killed in the middle of a
// large file): without this each such run would leave a hidden, partly written copy of that
// file in the install folder for good. Those of a live installer (another one copying into the
// same folder right now) are left alone.
void remove_orphaned_copies(const fs::path& dst) {
    const std::string prefix = temporary_prefix(dst);
    std::error_code ec;
    fs::directory_iterator it(dst.parent_path(), ec);
    if (ec) return;
    for (const fs::directory_entry& entry : it) {
        const std::string name = entry.path().filename().string();
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string rest = name.substr(prefix.size());
        const std::size_t dash = rest.find('-');
        if (dash == 0 || dash == std::string::npos || dash > 9 || dash + 1 == rest.size()) continue;
        if (rest.find_first_not_of("0123456789") != dash) continue;
        const long pid = std::stol(rest.substr(0, dash));
        if (pid <= 0 || pid == static_cast<long>(::getpid())) continue;
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        std::error_code remove_ec;
        if (fs::is_regular_file(entry.symlink_status(remove_ec)))
            fs::remove(entry.path(), remove_ec);
    }
}

// Copies one file through a temporary file beside the target, renamed into place: an existing
// file (even a running program) is replaced, a symbolic link at the target is replaced rather
// than written through, and a failure never leaves a half-written target. A program is made
// executable wherever it is readable.
bool copy_one(const fs::path& src, const fs::path& dst, bool program, std::string* why) {
    remove_orphaned_copies(dst);
    const int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0) {
        *why = errno_text(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        *why = "not a regular file";
        ::close(in);
        return false;
    }
    std::string tmpl =
        dst.parent_path() / (temporary_prefix(dst) + std::to_string(::getpid()) + "-XXXXXX");
    const int out = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (out < 0) {
        *why = errno_text(errno);
        ::close(in);
        return false;
    }
    bool ok = true;
    int err = 0;
    std::vector<char> buf(1 << 20);
    for (;;) {
        const ssize_t n = ::read(in, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            err = errno;
            ok = false;
            break;
        }
        if (n == 0) break;
        ssize_t off = 0;
        while (off < n) {
            const ssize_t w = ::write(out, buf.data() + off, static_cast<std::size_t>(n - off));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) {
                err = errno;
                ok = false;
                break;
            }
            off += w;
        }
        if (!ok) break;
    }
    ::close(in);
    // The payload's permissions less what the user's umask withholds, as a copy with cp: a
    // payload on a drive that shows every file as rwxrwxrwx must not install a program that
    // anyone on the machine can rewrite.
    mode_t mode = (st.st_mode & 0777 & ~process_umask()) | S_IRUSR | S_IWUSR;
    // The payload may have lost its execute bits on the way (an archive made without them, a
    // drive that keeps none): the installed program must still start.
    if (program) mode |= (mode & 0444) >> 2;
    if (ok && ::fchmod(out, mode) != 0) {
        err = errno;
        ok = false;
    }
    if (::close(out) != 0 && ok) {
        err = errno;
        ok = false;
    }
    if (ok && ::rename(tmpl.c_str(), dst.c_str()) != 0) {
        err = errno;
        ok = false;
    }
    if (!ok) {
        ::unlink(tmpl.c_str());
        *why = errno_text(err);
    }
    return ok;
}

struct SystemFolder {
    const char* path;
    bool with_subfolders;  // false: only the folder itself is refused
};

// Folders of the operating system and the shared top-level folders; installing there would
// mix the program's files into the system's or another user's.
constexpr SystemFolder kSystemFolders[] = {
    {"/bin", true},   {"/boot", true},  {"/dev", true},         {"/etc", true},  {"/lib", true},
    {"/lib32", true}, {"/lib64", true}, {"/libx32", true},      {"/proc", true}, {"/run", true},
    {"/sbin", true},  {"/sys", true},   {"/usr", true},         {"/var", true},  {"/snap", true},
    {"/home", false}, {"/opt", false},  {"/srv", false},        {"/mnt", false}, {"/media", false},
    {"/tmp", false},  {"/root", false}, {"/lost+found", false},
};

}  // namespace

std::string default_install_dir() {
    if (const auto home = platform::home_dir()) return (*home / kProductName).string();
    return kProductName;
}

std::optional<std::string> check_install_dir(const std::string& install_dir,
                                             const std::string& setup_dir) {
    if (install_dir.empty()) return "Choose an install folder";
    if (has_control_chars(install_dir))
        return "The install folder must not hold line breaks or control characters";
    const fs::path typed(install_dir);
    if (!typed.is_absolute()) return "The install folder must be an absolute path: " + install_dir;
    const fs::path dir = resolved(typed);
    if (dir.empty()) return "Cannot resolve the install folder: " + install_dir;
    if (dir == dir.root_path()) return "Cannot install into the root folder /";
    if (!setup_dir.empty()) {
        const fs::path own = resolved(setup_dir);
        if (!own.empty() && is_within(dir, own))
            return "Cannot install into the folder of setup or a folder inside it";
    }
    for (const SystemFolder& sys : kSystemFolders) {
        for (const fs::path& form : {fs::path(sys.path), resolved(sys.path)}) {
            if (form.empty()) continue;
            if (dir == form || (sys.with_subfolders && is_within(dir, form)))
                return "Cannot install into a system folder: " + dir.string();
        }
    }
    return std::nullopt;
}

bool folder_has_entries(const std::string& install_dir) {
    std::error_code ec;
    fs::directory_iterator it(install_dir, ec);
    return !ec && it != fs::directory_iterator();
}

std::vector<std::string> list_payload_files(const InstallerApp& app, std::string* error) {
    error->clear();
    if (app.setup_dir.empty()) {
        *error = "The folder of setup is unknown";
        return {};
    }
    const fs::path base(app.setup_dir);
    int err = 0;
    const auto text = read_small_file(base / kManifestName, &err);
    if (!text) {
        *error =
            err == ENOENT
                ? std::string("No payload files found next to setup (no ") + kManifestName + ")"
                : std::string("Cannot read ") + kManifestName + ": " + errno_text(err);
        return {};
    }
    std::vector<std::string> files;
    std::set<std::string> seen;
    std::size_t start = 0;
    while (start <= text->size()) {
        std::size_t end = text->find('\n', start);
        if (end == std::string::npos) end = text->size();
        const std::string line = trim(text->substr(start, end - start));
        start = end + 1;
        if (line.empty() || line[0] == '#') continue;
        if (line.find('\0') != std::string::npos || has_control_chars(line)) {
            *error = "Refused payload entry with a control character";
            return {};
        }
        const fs::path entry(line);
        if (entry.is_absolute() || entry.has_root_path()) {
            *error = "Refused payload entry (absolute path): " + line;
            return {};
        }
        for (const fs::path& part : entry) {
            if (part == "..") {
                *error = "Refused payload entry (leads outside with ..): " + line;
                return {};
            }
        }
        const fs::path rel = entry.lexically_normal();
        if (rel.empty() || rel == "." || !rel.has_filename()) {
            *error = "Refused payload entry (not a file name): " + line;
            return {};
        }
        const std::string name = rel.generic_string();
        if (name == kSetupName || name == kManifestName) continue;
        if (!seen.insert(name).second) continue;
        // Every level from the setup folder down must be real: a link (to a file or a folder)
        // could pull in anything on the machine.
        fs::path cur = base;
        bool link = false;
        std::size_t level = 0;
        const std::size_t levels = static_cast<std::size_t>(std::distance(rel.begin(), rel.end()));
        for (const fs::path& part : rel) {
            cur /= part;
            ++level;
            std::error_code ec;
            const fs::file_status st = fs::symlink_status(cur, ec);
            if (ec || !fs::exists(st)) {
                *error = (ec && ec != std::errc::no_such_file_or_directory)
                             ? "Cannot read payload file " + name + ": " + ec.message()
                             : "Missing payload file: " + name;
                return {};
            }
            if (fs::is_symlink(st)) {
                link = true;
                break;
            }
            if (level < levels ? !fs::is_directory(st) : !fs::is_regular_file(st)) {
                *error = "Not a regular file in the payload: " + name;
                return {};
            }
        }
        if (link) {
            std::fprintf(stderr, "setup: skipping symbolic link in the payload: %s\n",
                         name.c_str());
            continue;
        }
        files.push_back(name);
    }
    if (files.empty()) *error = "No payload files found next to setup";
    return files;
}

void install(InstallerApp& app, double now) {
    app.installing = true;
    app.copy_done = false;
    app.done = false;
    app.failed = false;
    app.confirm_pending = false;
    app.error_message.clear();
    app.warning_message.clear();
    app.launch_error.clear();
    app.shortcut_path.clear();
    app.installed_dir.clear();
    app.copied_files = 0;
    app.total_files = 0;
    app.install_start_time = now;
    const auto fail = [&app](const std::string& message) {
        app.failed = true;
        app.error_message = message;
        app.installing = false;
        std::fprintf(stderr, "setup: %s\n", message.c_str());
    };
    try {
        if (const auto why = check_install_dir(app.install_dir, app.setup_dir)) return fail(*why);
        std::string error;
        const std::vector<std::string> files = list_payload_files(app, &error);
        if (files.empty()) return fail(error);
        app.total_files = static_cast<std::int32_t>(files.size());
        std::error_code ec;
        fs::create_directories(app.install_dir, ec);
        if (ec) return fail("Cannot create directory: " + ec.message());
        const fs::path root = fs::canonical(app.install_dir, ec);
        if (ec) return fail("Cannot create directory: " + ec.message());
        if (!fs::is_directory(root, ec)) return fail("Cannot create directory: not a folder");
        // The folder may have been a link to somewhere refused: check what it really is.
        if (const auto why = check_install_dir(root.string(), app.setup_dir)) return fail(*why);
        const fs::path base(app.setup_dir);
        for (const std::string& name : files) {
            const fs::path rel(name);
            std::string why;
            if (!make_parent_dirs(root, rel, &why))
                return fail("Cannot create subdirectory: " + why);
            if (!copy_one(base / rel, root / rel, name == kProgramName, &why))
                return fail("Failed to copy " + name + ": " + why);
            ++app.copied_files;
        }
        app.installed_dir = root.string();
    } catch (const std::exception& e) {
        return fail(std::string("Installation failed: ") + e.what());
    }
    if (app.create_shortcut) {
        std::string error;
        if (const auto path = create_desktop_shortcut(app, &error)) {
            app.shortcut_path = *path;
        } else {
            app.warning_message = "No desktop shortcut: " + error;
            std::fprintf(stderr, "setup: %s\n", app.warning_message.c_str());
        }
    }
    app.copy_done = true;
}

void request_install(InstallerApp& app, double now) {
    // "~/..." as a shell would read it; the field then shows the folder really used.
    if (app.install_dir == "~" || app.install_dir.rfind("~/", 0) == 0) {
        if (const auto home = platform::home_dir())
            app.install_dir = home->string() + app.install_dir.substr(1);
    }
    if (const auto why = check_install_dir(app.install_dir, app.setup_dir)) {
        app.failed = true;
        app.installing = false;
        app.confirm_pending = false;
        app.error_message = *why;
        std::fprintf(stderr, "setup: %s\n", why->c_str());
        return;
    }
    if (app.confirmed_dir != app.install_dir && folder_has_entries(app.install_dir)) {
        // Files of the same names will be replaced: the next click confirms.
        if (!app.confirm_pending || app.pending_dir != app.install_dir) {
            app.confirm_pending = true;
            app.pending_dir = app.install_dir;
            app.failed = false;
            app.error_message.clear();
            return;
        }
        app.confirmed_dir = app.install_dir;
    }
    app.confirm_pending = false;
    install(app, now);
}

}  // namespace installer

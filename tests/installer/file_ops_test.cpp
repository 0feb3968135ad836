// The installer's file operations on temporary payloads: what is copied, what is refused, how
// failures surface, the desktop entry and the start of the installed program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "installer/installer.hpp"
#include "voskel_test/temp_dir.hpp"

namespace installer_fileops_test {

namespace fs = std::filesystem;
using installer::InstallerApp;

// A missing file reads as an empty string, so comparing with non-empty text also proves that the
// file exists.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Missing parent folders are created and an existing file is overwritten, so tests can call this
// again to change a payload.
void put(const fs::path& p, const std::string& bytes, fs::perms mode = fs::perms(0644)) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
    // The temporary stream is already closed here. Setting the mode afterwards makes it exact,
    // whereas the mode of a newly created file would be cut by the umask.
    fs::permissions(p, mode);
}

// Sets environment variables for one test and puts the old values back afterwards.
class EnvOverride {
  public:
    // The old value must be saved before setenv replaces it.
    void set(const char* name, const std::string& value) {
        remember(name);
        ::setenv(name, value.c_str(), 1);
    }
    void unset(const char* name) {
        remember(name);
        ::unsetenv(name);
    }
    // Runs even when an ASSERT ends the test early, so a changed HOME does not leak into the next
    // test.
    ~EnvOverride() {
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

  private:
    // Only the first change of a name is recorded. After two calls of set for the same name, the
    // second would otherwise save the test's own value as the one to restore.
    void remember(const char* name) {
        if (saved_.count(name)) return;
        const char* v = std::getenv(name);
        saved_[name] = v ? std::optional<std::string>(v) : std::nullopt;
    }
    // An empty optional means the variable did not exist, which is not the same as existing with
    // an empty value.
    std::map<std::string, std::optional<std::string>> saved_;
};

// A setup folder with a payload, a target area and a home folder of their own.
class Installer : public ::testing::Test {
  protected:
    // This must stay the first member: the paths below are initialised from it, and members are
    // destroyed in reverse order, so the folder goes last.
    voskel_test::TempDir tmp{"installer_ops"};
    fs::path setup_dir = tmp.path() / "dist";
    fs::path home = tmp.path() / "home";
    EnvOverride env;
    InstallerApp app;

    // Points the home folder into the temporary area before any installer call, so that
    // configuration and desktop files are looked up and written there and not in the home of
    // whoever runs the tests.
    void SetUp() override {
        fs::create_directories(setup_dir);
        fs::create_directories(home);
        env.set("HOME", home.string());
        // A value inherited from the real session would lead the search for user-dirs.dirs away
        // from the .config folder under the test's home.
        env.unset("XDG_CONFIG_HOME");
        app.setup_dir = setup_dir.string();
        app.install_dir = (tmp.path() / "target").string();
        // Shortcuts are off by default; the tests about the desktop entry switch them on.
        app.create_shortcut = false;
    }

    void manifest(const std::string& text) { put(setup_dir / "payload.manifest", text); }

    // voskel, docs/readme.txt, setup and a stray file not in the manifest.
    void standard_payload() {
        put(setup_dir / "voskel", "#!/bin/sh\nexit 0\n", fs::perms(0755));
        put(setup_dir / "docs" / "readme.txt", "read me\n");
        put(setup_dir / "setup", "installer itself", fs::perms(0755));
        put(setup_dir / "stray.txt", "downloaded elsewhere");
        // The comment and the blank line must be ignored. The installer lists itself here too, yet
        // it is not expected in the target.
        manifest("# payload\nvoskel\n\ndocs/readme.txt\nsetup\n");
    }

    // Computed anew on each call, so it follows a test that changes install_dir halfway through.
    fs::path target() const { return fs::path(app.install_dir); }
};

TEST_F(Installer, CopiesExactlyTheManifestAndASecondInstallReplacesTheFiles) {
    standard_payload();
    put(setup_dir / "tools" / "setup", "a helper that happens to be called setup");
    // Five lines but three files: voskel is listed twice and counts once, and the top-level setup
    // is left out. The file tools/setup shares that name and is still copied, so the exclusion has
    // to look at the whole relative path.
    manifest("voskel\ndocs/readme.txt\nsetup\ntools/setup\nvoskel\n");
    installer::install(app, 5.0);
    ASSERT_TRUE(app.copy_done) << app.error_message;
    EXPECT_FALSE(app.failed);
    EXPECT_TRUE(app.installing);  // the screen ends the installing state
    EXPECT_EQ(app.total_files, 3);
    EXPECT_EQ(app.copied_files, 3);
    EXPECT_EQ(app.install_start_time, 5.0);
    EXPECT_EQ(slurp(target() / "docs" / "readme.txt"), "read me\n");
    EXPECT_EQ(slurp(target() / "tools" / "setup"), "a helper that happens to be called setup");
    // Checks that the program can be run by its owner, since a copy of the bytes alone would lose
    // that.
    EXPECT_TRUE((fs::status(target() / "voskel").permissions() & fs::perms::owner_exec) !=
                fs::perms::none);
    EXPECT_FALSE(fs::exists(target() / "setup"));
    EXPECT_FALSE(fs::exists(target() / "stray.txt"));
    EXPECT_FALSE(fs::exists(target() / "payload.manifest"));

    // Again over the first installation, with a newer payload.
    put(setup_dir / "docs" / "readme.txt", "second edition\n");
    // The same app object is used again, so the counters have to restart; if they carried on,
    // copied_files would reach 6.
    installer::install(app, 9.0);
    ASSERT_TRUE(app.copy_done) << app.error_message;
    EXPECT_FALSE(app.failed);
    EXPECT_EQ(app.copied_files, 3);
    EXPECT_EQ(slurp(target() / "docs" / "readme.txt"), "second edition\n");
    // No temporary files are left behind.
    int entries = 0;
    // Adds 1 for a regular file and 0 for a folder. Hidden names are listed too, so a forgotten
    // temporary copy would raise the count above 3.
    for (const auto& e : fs::recursive_directory_iterator(target())) entries += e.is_regular_file();
    EXPECT_EQ(entries, 3);
}

TEST_F(Installer, LeftoversOfAKilledCopyAreClearedByTheNextInstallation) {
    standard_payload();
    // A process that has ended, and one still running (another installer copying right now).
    const pid_t gone = ::fork();
    // _exit leaves the child without running destructors or exit handlers, which would otherwise
    // delete the parent's temporary folder or print test results twice.
    if (gone == 0) ::_exit(0);
    // The wait that follows also reaps the child. Until then its id would still belong to a
    // process, and the leftover would look as if its owner were alive.
    ASSERT_GT(gone, 0);
    ::waitpid(gone, nullptr, 0);
    // This child sleeps until it is killed right after the installation, before the first ASSERT
    // that follows, so a failing check cannot leave it running.
    const pid_t live = ::fork();
    if (live == 0) {
        ::pause();
        ::_exit(0);
    }
    ASSERT_GT(live, 0);
    const std::string dead_id = std::to_string(gone);
    const std::string live_id = std::to_string(live);
    struct Case {
        std::string name;  // relative to the install folder
        bool kept;
    };
    // A leftover is a dot, the file name, ".setup-", a process id and a dash with random
    // characters. The first two rows fit and their process has ended, so they go. The others stay:
    // one has a living owner, one has no process id, one lacks the random part and one lacks the
    // leading dot.
    const Case cases[] = {
        {".voskel.setup-" + dead_id + "-a1B2c3", false},
        {"docs/.readme.txt.setup-" + dead_id + "-Zz9yY8", false},
        {".voskel.setup-" + live_id + "-q4W5e6", true},
        {".voskel.setup-notes", true},
        {".voskel.setup-" + dead_id, true},
        {"voskel.setup-" + dead_id + "-a1B2c3", true},
    };
    for (const Case& c : cases) put(target() / c.name, "half a copy");
    // The installation has to clear the leftovers and still copy the payload, which is checked
    // after the loop.
    installer::install(app, 1.0);
    ::kill(live, SIGKILL);
    ::waitpid(live, nullptr, 0);
    ASSERT_TRUE(app.copy_done) << app.error_message;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fs::exists(target() / c.name), c.kept);
    }
    EXPECT_EQ(slurp(target() / "docs" / "readme.txt"), "read me\n");
}

// The owner always gets read and write, voskel also gets execute bits, and the umask is then taken
// away. So voskel at 0644 under 022 becomes 0755, at 0444 under 077 it becomes 0700, and a 0400
// file ends as 0600 under all three masks.
TEST_F(Installer, InstalledFilesKeepThePayloadsModeLessTheUmask) {
    manifest("voskel\nvoskel_icon.svg\nlibtorvane.so\nreadonly.txt\n");
    struct Case {
        const char* payload;
        mode_t umask;
        // name -> {mode in the payload, mode installed}
        std::map<std::string, std::pair<unsigned, unsigned>> files;
    };
    const Case cases[] = {
        // A payload on a drive that shows every file as rwxrwxrwx, installed as cp would copy
        // it.
        {"all rwx",
         022,
         {{"voskel", {0777, 0755}},
          {"voskel_icon.svg", {0666, 0644}},
          {"libtorvane.so", {0644, 0644}},
          {"readonly.txt", {0400, 0600}}}},
        {"all rwx",
         002,
         {{"voskel", {0777, 0775}},
          {"voskel_icon.svg", {0666, 0664}},
          {"libtorvane.so", {0644, 0644}},
          {"readonly.txt", {0400, 0600}}}},
        {"all rwx",
         077,
         {{"voskel", {0777, 0700}},
          {"voskel_icon.svg", {0666, 0600}},
          {"libtorvane.so", {0644, 0600}},
          {"readonly.txt", {0400, 0600}}}},
        // Execute bits lost on the way: the program still starts, the other files stay as
        // they are.
        {"no execute bits",
         022,
         {{"voskel", {0644, 0755}},
          {"voskel_icon.svg", {0644, 0644}},
          {"libtorvane.so", {0644, 0644}},
          {"readonly.txt", {0400, 0600}}}},
        {"no execute bits",
         077,
         {{"voskel", {0444, 0700}},
          {"voskel_icon.svg", {0644, 0600}},
          {"libtorvane.so", {0600, 0600}},
          {"readonly.txt", {0400, 0600}}}},
    };
    // Modes are compared as octal text so that a failure prints 0755 and not 493.
    const auto octal = [](unsigned mode) {
        std::ostringstream out;
        out << '0' << std::oct << mode;
        return out.str();
    };
    // The umask belongs to the whole process, so the old one is kept and put back at the end.
    const mode_t saved = ::umask(022);
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.payload << ", umask 0" << std::oct << c.umask);
        // The payload is written while the umask is 022; the mask of the case applies just around
        // the install call, so it cannot disturb the set-up or later folders.
        for (const auto& [name, modes] : c.files)
            put(setup_dir / name, "bytes of " + name, fs::perms(modes.first));
        ::umask(c.umask);
        // A fresh target per case keeps modes from an earlier round out of the result.
        app.install_dir = (tmp.path() / ("target" + std::to_string(index++))).string();
        installer::install(app, 1.0);
        ::umask(022);
        ASSERT_TRUE(app.copy_done) << app.error_message;
        for (const auto& [name, modes] : c.files) {
            SCOPED_TRACE(name);
            // Masking leaves the permission bits alone, including setuid, setgid and sticky, so an
            // unexpected special bit would show.
            const auto actual =
                static_cast<unsigned>(fs::status(target() / name).permissions() & fs::perms::mask);
            EXPECT_EQ(octal(actual), octal(modes.second));
        }
    }
    ::umask(saved);
}

TEST_F(Installer, RefusedManifestEntriesWriteNothingAnywhere) {
    put(setup_dir / "voskel", "program");
    // The file really exists where ../escape leads from the setup folder, so the refusal cannot be
    // explained by a missing file.
    put(tmp.path() / "escape", "outside");
    struct Case {
        const char* manifest;
        const char* error_part;
    };
    // In the rows with a bad entry, voskel stands in front of it. An installer that checked while
    // copying would already have written the program; the whole list must be judged first. The
    // entry docs/../../escape starts harmlessly and still climbs out: one step down, two steps up.
    const Case cases[] = {
        {"voskel\n../escape\n", "Refused payload entry (leads outside with ..): ../escape"},
        {"voskel\ndocs/../../escape\n", "docs/../../escape"},
        {"voskel\n/etc/hostname\n", "Refused payload entry (absolute path): /etc/hostname"},
        {"voskel\n.\n", "not a file name"},
        {"voskel\nmissing.txt\n", "Missing payload file: missing.txt"},
        {"# nothing but comments\n\n", "No payload files found next to setup"},
        {"voskel\ndocs/\n", "Refused payload entry"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.manifest);
        manifest(c.manifest);
        installer::install(app, 1.0);
        EXPECT_TRUE(app.failed);
        EXPECT_FALSE(app.installing);
        EXPECT_FALSE(app.copy_done);
        EXPECT_NE(app.error_message.find(c.error_part), std::string::npos) << app.error_message;
        // Not even the install folder may be created, and as no row creates it, the check stays
        // meaningful in later rounds.
        EXPECT_FALSE(fs::exists(target()));
        EXPECT_EQ(slurp(tmp.path() / "escape"), "outside");
    }
    // A missing manifest must give the same message as one that holds nothing but comments.
    fs::remove(setup_dir / "payload.manifest");
    installer::install(app, 1.0);
    EXPECT_TRUE(app.failed);
    EXPECT_NE(app.error_message.find("No payload files found next to setup"), std::string::npos);
}

TEST_F(Installer, SymbolicLinksAreNeverFollowedInThePayloadOrTheTarget) {
    // This folder lies outside both payload and target: secret.txt must not be copied out of it,
    // and victim must not be written to.
    const fs::path outside = tmp.path() / "outside";
    put(outside / "secret.txt", "private");
    put(outside / "victim", "untouched");
    put(setup_dir / "voskel", "program");
    put(setup_dir / "docs" / "readme.txt", "read me");
    fs::create_symlink(outside / "secret.txt", setup_dir / "linked_file");
    fs::create_directory_symlink(outside, setup_dir / "linked_dir");
    // linked_dir/secret.txt is an ordinary file behind a linked folder, so looking at the last
    // part of the path is not enough; the folders on the way have to be checked as well.
    manifest("voskel\nlinked_file\nlinked_dir/secret.txt\ndocs/readme.txt\n");

    // Links in the payload are skipped, the rest installs.
    installer::install(app, 1.0);
    ASSERT_TRUE(app.copy_done) << app.error_message;
    // The two linked entries are dropped from the total too, so progress can still reach the end.
    EXPECT_EQ(app.total_files, 2);
    // symlink_status looks at the link itself. A plain exists follows links and would miss a
    // copied link whose destination is gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(target() / "linked_file")));
    EXPECT_FALSE(fs::exists(target() / "linked_dir"));

    // A link already sitting at a target file is replaced, not written through.
    fs::remove(target() / "voskel");
    // Writing by simply opening the target would follow this link and overwrite victim. The checks
    // below require a regular file here and the old text there.
    fs::create_symlink(outside / "victim", target() / "voskel");
    installer::install(app, 2.0);
    ASSERT_TRUE(app.copy_done) << app.error_message;
    EXPECT_FALSE(fs::is_symlink(target() / "voskel"));
    EXPECT_EQ(slurp(target() / "voskel"), "program");
    EXPECT_EQ(slurp(outside / "victim"), "untouched");

    // A link at a target folder stops the copy instead of leading outside.
    fs::remove_all(target() / "docs");
    // Here a folder on the way is the link, so creating docs/readme.txt would place the file in
    // the outside folder. This one is an error and is not replaced.
    fs::create_directory_symlink(outside, target() / "docs");
    installer::install(app, 3.0);
    EXPECT_TRUE(app.failed);
    EXPECT_NE(app.error_message.find("Cannot create subdirectory: docs: is a symbolic link"),
              std::string::npos)
        << app.error_message;
    EXPECT_FALSE(fs::exists(outside / "readme.txt"));
}

TEST_F(Installer, InstallFolderRules) {
    fs::create_directories(setup_dir / "sub");
    // The aliases spell a forbidden place under another name, so comparing the typed text is not
    // enough: links have to be resolved, even when the last part of the path does not exist yet.
    fs::create_directory_symlink(setup_dir, tmp.path() / "alias");
    fs::create_directory_symlink("/etc", tmp.path() / "etc_alias");
    const std::string s = setup_dir.string();
    struct Case {
        std::string dir;
        const char* refusal;  // part of the reason; null: accepted
    };
    // Several rows are forbidden only after tidying: "/tmp/../" is the root, and "/../dist/new"
    // behind the setup folder leads straight back into it. The accepted "new/deeper" shows that
    // missing parent folders are no reason to refuse.
    const Case cases[] = {
        {"", "Choose an install folder"},
        {"relative/voskel", "must be an absolute path"},
        {"/", "root folder"},
        {"/tmp/../", "root folder"},
        {s, "folder of setup"},
        {s + "/", "folder of setup"},
        {s + "/sub/voskel", "folder of setup"},
        {s + "/../dist/new", "folder of setup"},
        {(tmp.path() / "alias" / "x").string(), "folder of setup"},
        {"/usr/local/voskel", "system folder"},
        {(tmp.path() / "etc_alias" / "voskel").string(), "system folder"},
        {"/etc", "system folder"},
        {"/lib/voskel", "system folder"},
        {"/tmp", "system folder"},
        {"/home", "system folder"},
        {"/tmp/" + tmp.path().filename().string() + "/x\ny", "control characters"},
        {(tmp.path() / "target").string(), nullptr},
        {(tmp.path() / "new" / "deeper").string(), nullptr},
        {(tmp.path() / "distant").string(), nullptr},  // shares a prefix with "dist"
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dir);
        // The answer is empty for an acceptable folder and otherwise holds the reason as text.
        const auto why = installer::check_install_dir(c.dir, s);
        if (!c.refusal) {
            EXPECT_FALSE(why.has_value()) << *why;
            continue;
        }
        ASSERT_TRUE(why.has_value());
        EXPECT_NE(why->find(c.refusal), std::string::npos) << *why;
    }

    // install() itself refuses them too and writes nothing.
    standard_payload();
    // The parent folder "sub" exists, so nothing but the rule itself can stop this installation.
    app.install_dir = s + "/sub/voskel";
    installer::install(app, 1.0);
    EXPECT_TRUE(app.failed);
    EXPECT_FALSE(fs::exists(setup_dir / "sub" / "voskel"));
}

TEST_F(Installer, NonEmptyFolderNeedsConfirmationOnce) {
    standard_payload();
    // A file of the user's own makes the folder non-empty, and it must still be there after the
    // confirmed installation.
    put(target() / "notes.txt", "mine");
    // The first request merely asks: the pending flag is set and nothing has been copied.
    installer::request_install(app, 1.0);
    EXPECT_TRUE(app.confirm_pending);
    EXPECT_FALSE(app.installing);
    EXPECT_FALSE(fs::exists(target() / "voskel"));

    // Another folder asks again instead of taking the first confirmation.
    const std::string first = app.install_dir;
    // A confirmation counts for the folder it was asked about. If it were a simple flag, this
    // second request would be taken as the yes and would copy into a folder nobody agreed to.
    app.install_dir = (tmp.path() / "other").string();
    put(tmp.path() / "other" / "x", "x");
    installer::request_install(app, 1.0);
    EXPECT_TRUE(app.confirm_pending);
    EXPECT_FALSE(fs::exists(tmp.path() / "other" / "voskel"));

    app.install_dir = first;
    // Asking about the other folder replaced the earlier question, so returning to the first
    // folder starts over with one request to ask and one to confirm.
    installer::request_install(app, 1.0);  // asks for this folder
    installer::request_install(app, 2.0);  // confirmed
    ASSERT_TRUE(app.copy_done) << app.error_message;
    EXPECT_EQ(slurp(target() / "notes.txt"), "mine");
    // Once confirmed, a reinstall into the same folder goes straight on.
    installer::request_install(app, 3.0);
    EXPECT_FALSE(app.confirm_pending);
    EXPECT_TRUE(app.copy_done);
    // "~/" stands for the home folder.
    app.install_dir = "~/Velmora2D";
    // One request is enough because the folder does not exist yet. The expanded path is written
    // back to install_dir, so later steps and the screen work with the real location.
    installer::request_install(app, 3.5);
    EXPECT_EQ(app.install_dir, (home / "Velmora2D").string());
    EXPECT_TRUE(fs::exists(home / "Velmora2D" / "voskel")) << app.error_message;
    // A refused folder goes straight to RETRY with the reason.
    app.install_dir = "/";
    // A refusal leaves no question pending to answer; the request fails at once.
    installer::request_install(app, 4.0);
    EXPECT_TRUE(app.failed);
    EXPECT_NE(app.error_message.find("root folder"), std::string::npos);
}

// Runs body as an unprivileged user when the tests run as root (permissions do not stop root),
// in a child process; the body's text comes back through a pipe.
std::string as_unprivileged(const std::function<std::string()>& body) {
    // Without root rights the permission checks already apply, so the body runs directly in this
    // process.
    if (::geteuid() != 0) return body();
    int fds[2];
    if (::pipe(fds) != 0) return "pipe failed";
    const pid_t pid = ::fork();
    // The child must leave through _exit and never return, or a second copy of the test run would
    // carry on. Only text travels back: changes to variables and failed EXPECTs in the child would
    // be lost on the parent.
    if (pid == 0) {
        ::close(fds[0]);
        std::string out;
        // The group has to change first, because after setuid the process no longer has the right
        // to change it.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            out = "cannot drop privileges";
        else
            out = body();
        const char* p = out.data();
        std::size_t left = out.size();
        // write may accept fewer bytes than offered, so the rest is sent in further rounds.
        while (left > 0) {
            const ssize_t n = ::write(fds[1], p, left);
            if (n <= 0) break;
            p += n;
            left -= static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    // The parent has closed its own write end by now. If it were still open, read would never
    // report the end and the loop below would wait for good.
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    // Waiting comes after reading: a child with more text than the pipe holds blocks in write
    // until someone reads, and waiting first would leave both stuck.
    int status = 0;
    ::waitpid(pid, &status, 0);
    return out;
}

// Each scenario makes its own payload and target as the user that runs it and reports
// "<error message>|<copied files>|<after RETRY with the cause removed>".
TEST_F(Installer, UnwritableTargetsAndUnreadablePayloadGiveRetryWithTheReason) {
    // The unprivileged user has to create its scenario folder in here, which the mode set by the
    // test's own user might forbid.
    fs::permissions(tmp.path(), fs::perms::all);
    // break_it causes the failure after the payload is in place, and mend_it removes exactly that
    // cause before the retry.
    struct Case {
        const char* name;
        const char* error_part;
        std::function<void(const fs::path& dist, const fs::path& area)> break_it;
        std::function<void(const fs::path& dist, const fs::path& area)> mend_it;
    };
    // The messages tell similar faults apart. A read-only parent stops the creation of the target
    // folder, while a read-only target exists and stops the first file. A docs folder with mode 0
    // hides the file from any look-up, whereas an unreadable file is found and fails when it is
    // copied.
    const Case cases[] = {
        {"read-only parent", "Cannot create directory: Permission denied",
         [](const fs::path&, const fs::path& area) { fs::permissions(area, fs::perms(0555)); },
         [](const fs::path&, const fs::path& area) { fs::permissions(area, fs::perms(0755)); }},
        {"read-only install folder", "Failed to copy voskel: Permission denied",
         [](const fs::path&, const fs::path& area) {
             fs::create_directories(area / "target");
             fs::permissions(area / "target", fs::perms(0555));
         },
         [](const fs::path&, const fs::path& area) {
             fs::permissions(area / "target", fs::perms(0755));
         }},
        {"unreadable payload subfolder",
         "Cannot read payload file docs/readme.txt: Permission denied",
         [](const fs::path& dist, const fs::path&) {
             fs::permissions(dist / "docs", fs::perms(0));
         },
         [](const fs::path& dist, const fs::path&) {
             fs::permissions(dist / "docs", fs::perms(0755));
         }},
        {"unreadable payload file", "Failed to copy docs/readme.txt: Permission denied",
         [](const fs::path& dist, const fs::path&) {
             fs::permissions(dist / "docs" / "readme.txt", fs::perms(0));
         },
         [](const fs::path& dist, const fs::path&) {
             fs::permissions(dist / "docs" / "readme.txt", fs::perms(0644));
         }},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Separate folders keep a scenario that could not be mended from affecting the next one.
        const fs::path scenario = tmp.path() / ("case" + std::to_string(index++));
        // The outcome comes back as text because the body may run in another process, where the
        // checks at the end of the loop could not be made.
        const std::string report = as_unprivileged([&]() -> std::string {
            try {
                const fs::path dist = scenario / "dist";
                const fs::path area = scenario / "area";
                put(dist / "voskel", "program", fs::perms(0755));
                put(dist / "docs" / "readme.txt", "read me");
                put(dist / "payload.manifest", "voskel\ndocs/readme.txt\n");
                fs::create_directories(area);
                // A local app is used in place of the fixture's, since changes made in a child
                // process would not reach the parent anyway.
                InstallerApp a;
                a.setup_dir = dist.string();
                a.install_dir = (area / "target").string();
                a.create_shortcut = false;
                c.break_it(dist, area);
                installer::install(a, 1.0);
                std::string out = a.error_message + "|" + std::to_string(a.copied_files) + "|";
                // This marker goes into the report only when the state flags are wrong, and its
                // absence is checked below.
                if (!a.failed || a.installing) out += "not failed;";
                c.mend_it(dist, area);
                installer::install(a, 2.0);  // RETRY copies every file again
                // A good report ends in "|retried 2": both files were copied again and the count
                // started from 0, whatever the first attempt had managed.
                out += a.copy_done ? "retried " + std::to_string(a.copied_files) : a.error_message;
                return out;
            } catch (const std::exception& e) {
                // In the child an escaping exception would climb into the copied test framework,
                // so it is turned into report text, which then fails the checks with its message.
                return std::string("exception: ") + e.what();
            }
        });
        EXPECT_NE(report.find(c.error_part), std::string::npos) << report;
        EXPECT_NE(report.find("|retried 2"), std::string::npos) << report;
        EXPECT_EQ(report.find("not failed"), std::string::npos) << report;
    }
}

TEST_F(Installer, DesktopEntryIsWrittenOnlyWhenAskedWithAQuotedExecLine) {
    standard_payload();
    // The desktop folder comes from user-dirs.dirs when it names one.
    put(home / ".config" / "user-dirs.dirs",
        "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
    // Finding the entry here shows that the translated folder name was used and that $HOME in the
    // file was replaced by the test's home.
    const fs::path desktop = home / "Schreibtisch";
    const fs::path entry = desktop / "Velmora2D.desktop";
    // Blanks in both parts of the path make the quoting of the Exec line matter.
    app.install_dir = (tmp.path() / "my apps" / "Velmora 2D").string();

    app.create_shortcut = false;
    installer::install(app, 1.0);
    ASSERT_TRUE(app.copy_done) << app.error_message;
    EXPECT_FALSE(fs::exists(entry));

    app.create_shortcut = true;
    installer::install(app, 2.0);
    ASSERT_TRUE(app.copy_done) << app.error_message;
    EXPECT_EQ(app.shortcut_path, entry.string());
    EXPECT_TRUE(app.warning_message.empty()) << app.warning_message;
    const std::string text = slurp(entry);
    // The line breaks on both sides demand a complete line. The Exec value stands in quotes,
    // whereas Path takes the folder as it is, blanks included.
    EXPECT_NE(text.find("\nExec=\"" + app.install_dir + "/voskel\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nPath=" + app.install_dir + "\n"), std::string::npos) << text;
    // The entry is made executable, and the comparison covers the full mode, not just the execute
    // bits.
    EXPECT_EQ(fs::status(entry).permissions() & fs::perms::mask, fs::perms(0755));

    // Cleared again: an existing entry stays as it is.
    put(entry, "edited by the user", fs::perms(0755));
    app.create_shortcut = false;
    installer::install(app, 3.0);
    EXPECT_EQ(slurp(entry), "edited by the user");

    // A folder whose real name is not UTF-8 installs, but its entry could not be read by any
    // desktop: none is written and the warning says so.
    fs::remove(entry);
    // The byte E9 on its own is not valid UTF-8. The folder is reached through the plain name
    // "cafe", so the typed path looks fine and only the resolved one reveals the problem.
    const fs::path latin1 = tmp.path() / "caf\xe9";
    fs::create_directories(latin1);
    fs::create_directory_symlink(latin1, tmp.path() / "cafe");
    app.install_dir = (tmp.path() / "cafe" / "Velmora2D").string();
    app.create_shortcut = true;
    installer::install(app, 3.5);
    ASSERT_TRUE(app.copy_done) << app.error_message;
    EXPECT_TRUE(fs::exists(latin1 / "Velmora2D" / "voskel"));
    EXPECT_FALSE(fs::exists(entry));
    // An earlier installation in this test did set a shortcut path, so it has to be cleared when
    // no entry is written.
    EXPECT_TRUE(app.shortcut_path.empty());
    EXPECT_NE(app.warning_message.find("No desktop shortcut"), std::string::npos);

    // Without user-dirs.dirs the desktop is ~/Desktop; when it cannot be made the install still
    // succeeds with a warning.
    fs::remove(home / ".config" / "user-dirs.dirs");
    // A regular file with the folder's name makes creating the desktop folder fail, even for root,
    // whom permissions would not stop.
    put(home / "Desktop", "a file where the folder should be");
    app.create_shortcut = true;
    installer::install(app, 4.0);
    // A failed shortcut is a warning and not a failure: the program itself is installed.
    EXPECT_TRUE(app.copy_done);
    EXPECT_FALSE(app.failed);
    EXPECT_NE(app.warning_message.find("No desktop shortcut"), std::string::npos);
}

TEST_F(Installer, DesktopFolderListThatIsNotAFileIsPassedOver) {
    standard_payload();
    const fs::path dirs = home / ".config" / "user-dirs.dirs";
    fs::create_directories(dirs.parent_path());
    // Opening a FIFO for reading blocks until someone opens it for writing, so an installer that
    // opens the list without checking its type would hang here.
    ASSERT_EQ(::mkfifo(dirs.c_str(), 0644), 0);
    app.create_shortcut = true;
    // The installation runs in a thread of its own so that this one can notice a hang. Until
    // done.wait() returns, app belongs to that thread and must not be read here.
    auto done = std::async(std::launch::async, [this] { installer::install(app, 1.0); });
    const bool finished = done.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
    if (!finished) {
        // Let a reader blocked on the FIFO go on, so that the test itself can end.
        const int fd = ::open(dirs.c_str(), O_WRONLY | O_NONBLOCK);
        // A non-blocking open for writing succeeds only while a reader has the FIFO open. Closing
        // it again gives that reader an end of file.
        if (fd >= 0) ::close(fd);
    }
    // Needed even after a timeout, because the lines below read app.
    done.wait();
    EXPECT_TRUE(finished) << "the installation hung on " << dirs;
    EXPECT_TRUE(app.copy_done) << app.error_message;
    // With the list passed over, the default desktop folder is used.
    EXPECT_EQ(app.shortcut_path, (home / "Desktop" / "Velmora2D.desktop").string());
}

TEST(DesktopEntryText, QuotesAndEscapesTheExecArgument) {
    struct Case {
        std::string program;
        // An empty value means that no entry may be written for this path.
        std::optional<std::string> exec_line;
    };
    // Two layers of escaping apply. Inside the quotes, a double quote, backtick, dollar or
    // backslash gets a backslash, and the value as a whole then has its backslashes doubled. So
    // one quote ends up behind two backslashes and one backslash becomes four. A percent sign is
    // doubled because it would otherwise start a field code.
    const Case cases[] = {
        {"/opt/a b/voskel", "Exec=\"/opt/a b/voskel\""},
        {"/x/say \"hi\"/voskel", "Exec=\"/x/say \\\\\"hi\\\\\"/voskel\""},
        {"/x/$HOME/`id`/voskel", "Exec=\"/x/\\\\$HOME/\\\\`id\\\\`/voskel\""},
        {"/x/back\\slash/voskel", "Exec=\"/x/back\\\\\\\\slash/voskel\""},
        {"/x/100%/voskel", "Exec=\"/x/100%%/voskel\""},
        {"/x/line\nExec=/bin/evil", std::nullopt},
        {"/x/cr\r/voskel", std::nullopt},
        // Entries are UTF-8 text: other bytes would make desktops drop the whole entry.
        {"/x/caf\xc3\xa9 \xe4\xb8\xad\xe6\x96\x87/voskel",
         "Exec=\"/x/caf\xc3\xa9 \xe4\xb8\xad\xe6\x96\x87/voskel\""},
        {"/x/latin1 caf\xe9/voskel", std::nullopt},
        {"/x/overlong \xc0\xaf/voskel", std::nullopt},
        {"/x/cut \xe4\xb8", std::nullopt},
        {"/x/surrogate \xed\xa0\x80/voskel", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        // Only the program path varies; the folder and icon are plain, so a refusal must come from
        // the program path.
        const auto text = installer::desktop_entry_text(c.program, "/x", "/x/voskel_icon.svg");
        if (!c.exec_line) {
            EXPECT_FALSE(text.has_value());
            continue;
        }
        ASSERT_TRUE(text.has_value());
        // Matching the line breaks as well ensures that nothing follows the closing quote. The
        // check after it matters for paths that try to bring in a second Exec line.
        EXPECT_NE(text->find("\n" + *c.exec_line + "\n"), std::string::npos) << *text;
        // Exactly one Exec line, and no line the path could have added.
        EXPECT_EQ(text->find("Exec="), text->rfind("Exec="));
    }
}

TEST_F(Installer, LaunchStartsTheInstalledProgramInItsFolderOrSaysWhyNot) {
    const fs::path record = tmp.path() / "launched.txt";
    fs::create_directories(target());
    // The stub records its own path, the number of arguments and its working folder. It writes to
    // a .part file and renames it at the end, so the waiting loop can never see a half-written
    // record.
    const std::string stub = "#!/bin/sh\n{ printf '%s\\n' \"$0\" \"$#\"; pwd -P; } > '" +
                             record.string() + ".part' && mv '" + record.string() + ".part' '" +
                             record.string() + "'\n";
    put(target() / "voskel", stub, fs::perms(0755));
    bool quit = false;
    installer::launch_and_quit(app, quit);
    EXPECT_TRUE(quit) << app.launch_error;
    EXPECT_TRUE(app.launch_error.empty());
    // The launcher returns while the program may still be starting, so the record is awaited for
    // up to 200 * 25 ms = 5 seconds.
    for (int i = 0; i < 200 && !fs::exists(record); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    // The 0 says that no arguments were passed. pwd -P prints the folder with links resolved,
    // which is why the expected text uses the canonical path.
    EXPECT_EQ(slurp(record),
              (target() / "voskel").string() + "\n0\n" + fs::canonical(target()).string() + "\n");

    // After an installation the folder installed into is started, even when the field was
    // edited since.
    fs::remove(record);
    const fs::path installed = target();
    // The folder typed later does not exist, so starting from it would fail; success shows that
    // installed_dir takes precedence.
    app.installed_dir = installed.string();
    app.install_dir = (tmp.path() / "typed later").string();
    quit = false;
    installer::launch_and_quit(app, quit);
    EXPECT_TRUE(quit) << app.launch_error;
    for (int i = 0; i < 200 && !fs::exists(record); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    EXPECT_NE(slurp(record).find(fs::canonical(installed).string() + "\n"), std::string::npos);
    // With installed_dir empty the launcher uses install_dir again, which is the folder that
    // target() gives the cases below.
    app.install_dir = installed.string();
    app.installed_dir.clear();

    struct Case {
        const char* name;
        std::function<void()> arrange;
        const char* error_part;
    };
    // The rows build on each other: the first removes the program, the second writes it back
    // without execute bits, and the third replaces it by one that does start but exits with status
    // 3 straight away. For that last one the launcher has to watch the new process briefly before
    // it reports success.
    const Case cases[] = {
        {"missing", [&] { fs::remove(target() / "voskel"); }, "Cannot start"},
        {"not executable", [&] { put(target() / "voskel", stub, fs::perms(0644)); },
         "Cannot start"},
        {"fails at once", [&] { put(target() / "voskel", "#!/bin/sh\nexit 3\n", fs::perms(0755)); },
         "ended at once with status 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        // Reset per row, so that a false value afterwards comes from this launch.
        quit = false;
        installer::launch_and_quit(app, quit);
        // Setup stays open when the start fails, so the reason can still be shown.
        EXPECT_FALSE(quit);
        EXPECT_NE(app.launch_error.find(c.error_part), std::string::npos) << app.launch_error;
    }
}

}  // namespace installer_fileops_test

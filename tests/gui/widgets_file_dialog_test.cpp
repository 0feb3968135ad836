#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/widget_harness.hpp"
#include "zentra/widgets.hpp"

namespace {

using namespace zentra;
using zentra::test::WidgetHarness;
namespace fs = std::filesystem;

const WidgetId kDialog = make_id("dialog");

// A fresh folder under the system's temporary folder, removed at the end.
struct TempFolder {
    fs::path path;
    TempFolder() {
        std::string tmpl = (fs::temp_directory_path() / "zentra_fd_XXXXXX").string();
        path = mkdtemp(tmpl.data());
    }
    ~TempFolder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    void file(const std::string& name, std::size_t bytes = 0) const {
        std::ofstream(path / name) << std::string(bytes, 'x');
    }
    void folder(const std::string& name) const { fs::create_directory(path / name); }
};

std::vector<std::string> names_of(const std::vector<FileEntry>& entries) {
    std::vector<std::string> out;
    for (const FileEntry& e : entries) out.push_back(e.name);
    return out;
}

TEST(FileDialogListing, FoldersFirstByteOrderAndSurvivesBrokenEntries) {
    TempFolder t;
    t.file("b.txt", 5);
    t.file("A.txt");
    t.folder("sub");
    t.folder("Zed");
    t.file(".hidden");
    fs::create_symlink(t.path / "missing", t.path / "dangling");       // a broken link
    fs::create_directory_symlink(t.path / "sub", t.path / "linkdir");  // listed as a folder
    const std::vector<FileEntry> list = ListDirectory(t.path.string(), FileFilter::AllFiles, false);
    EXPECT_EQ(names_of(list),
              (std::vector<std::string>{"Zed", "linkdir", "sub", "A.txt", "b.txt"}));
    EXPECT_EQ(list.back().size, 5u);
    EXPECT_EQ(list.back().extension, ".txt");
    EXPECT_EQ(list.back().path, (t.path / "b.txt").string());
    EXPECT_EQ(names_of(ListDirectory(t.path.string(), FileFilter::AllFiles, true)).size(), 6u);
    // A folder that does not exist, or a file, lists as empty.
    EXPECT_TRUE(ListDirectory((t.path / "nope").string(), FileFilter::AllFiles, false).empty());
    EXPECT_TRUE(ListDirectory((t.path / "A.txt").string(), FileFilter::AllFiles, false).empty());
}

TEST(FileDialogListing, FilterKeepsMatchingFilesAndEveryFolder) {
    TempFolder t;
    for (const char* n : {"x.DXF", "y.dwg", "z.dxf.bak", "w.txt"}) t.file(n);
    t.folder("parts");
    const FileFilter dxf{"DXF files", "*.dxf;*.DWG"};
    EXPECT_EQ(names_of(ListDirectory(t.path.string(), dxf, false)),
              (std::vector<std::string>{"parts", "x.DXF", "y.dwg"}));

    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    };
    const Case cases[] = {
        {"*", "anything", true},    {"*.*", "noext", true},  {"*.dxf", "a.b.dxf", true},
        {"*.gz", "x.tar.gz", true}, {"*.dxf", "dxf", false}, {" *.dxf; *.csv", "a.CSV", true},
        {";*", "a", false},         {"", "a", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " " + c.name);
        EXPECT_EQ((FileFilter{"f", c.pattern}.Matches(c.name)), c.match);
    }
}

TEST(FileDialogPaths, SizesJoinsParentsAndParts) {
    const std::pair<std::uint64_t, const char*> sizes[] = {{0, "0 B"},        {1023, "1023 B"},
                                                           {1024, "1 KB"},    {1048575, "1023 KB"},
                                                           {1048576, "1 MB"}, {1572864, "1 MB"}};
    for (const auto& [n, text] : sizes) {
        FileEntry e;
        e.size = n;
        EXPECT_EQ(e.SizeText(), text);
    }
    FileEntry dir;
    dir.is_dir = true;
    EXPECT_EQ(dir.SizeText(), "<DIR>");

    EXPECT_EQ(JoinPath("/work", "a.dxf"), "/work/a.dxf");
    EXPECT_EQ(JoinPath("/work/", "a.dxf"), "/work/a.dxf");
    EXPECT_EQ(JoinPath("/work", ""), "/work/");
    EXPECT_EQ(JoinPath("/work", "/etc"), "/etc");
    EXPECT_EQ(JoinPath("", "a"), "a");
    EXPECT_EQ(ParentDirectory("/home/ann"), "/home");
    EXPECT_EQ(ParentDirectory("/home/ann/"), "/home");
    EXPECT_EQ(ParentDirectory("/"), "/");
    EXPECT_EQ(ParentDirectory("relative"), "");
    EXPECT_EQ(SplitPathParts("/home//ann/"), (std::vector<std::string>{"/", "home", "ann"}));
    EXPECT_EQ(SplitPathParts("/"), (std::vector<std::string>{"/"}));
}

TEST(FileDialogPaths, HomeIsHomeElseTheUserDatabase) {
    const char* saved = std::getenv("HOME");
    const std::string keep = saved != nullptr ? saved : "";
    setenv("HOME", "/srv/ann", 1);
    EXPECT_EQ(HomeDirectory(), "/srv/ann");
    const passwd* pw = getpwuid(getuid());
    const std::string expect =
        pw != nullptr && pw->pw_dir != nullptr && pw->pw_dir[0] == '/' ? pw->pw_dir : "/";
    // An empty or relative HOME names no folder of its own (a relative one would be looked
    // for below wherever the program was started, and Up could not leave it).
    for (const char* home : {"", "rel", "./ann", "~", "srv/ann"}) {
        setenv("HOME", home, 1);
        EXPECT_EQ(HomeDirectory(), expect) << "HOME=" << home;
    }
    if (saved != nullptr)
        setenv("HOME", keep.c_str(), 1);
    else
        unsetenv("HOME");
}

// A dialog on a folder, driven frame by frame.
struct DialogRig {
    WidgetHarness h;
    FileDialogState st;
    FileDialogOptions opt;
    FileDialogResult last;

    explicit DialogRig(const fs::path& dir) {
        opt.initial_dir = dir.string();
        opt.height = 456;  // ten rows of list
        st.open = true;
    }
    FileDialogResult run(std::uint64_t step_ms = 16) {
        h.frame([&](Context& ctx) { last = FileDialog(ctx, kDialog, st, opt); }, step_ms);
        return last;
    }
    // Top of the list and the centre of shown row i.
    float list_top() const { return last.rect.min_y + 122; }
    Vec2 row(int i) const {
        return {last.rect.min_x + 100, list_top() + 24.0f * static_cast<float>(i) + 12};
    }
    void click(Vec2 p) {
        h.press(p.x, p.y);
        h.release(p.x, p.y);
    }
    // Clicks one of the dialog's buttons as the last frame drew it; false when it drew none.
    bool click_button(FileDialogPart part, const char* label) {
        const WidgetState* b = h.ctx.find_widget_state(WidgetId{kDialog.hash ^ part, label});
        if (b == nullptr) return false;
        click({b->x + 5, b->y + 5});
        return true;
    }
};

TEST(FileDialogWidget, AFolderThatCannotBeReadSaysSoInsteadOfLookingEmpty) {
    TempFolder t;
    t.file("a.dxf");
    t.folder("empty");
    t.folder("locked");
    t.file("locked/inside.dxf");
    struct Case {
        fs::path dir;
        bool readable;
    };
    std::vector<Case> cases = {{t.path / "nope", false},
                               {t.path / "a.dxf", false},
                               {t.path / "empty", true},
                               {t.path, true}};
    // Root lists every folder whatever its permissions.
    if (::geteuid() != 0) {
        fs::permissions(t.path / "locked", fs::perms::owner_write | fs::perms::owner_exec);
        cases.push_back({t.path / "locked", false});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dir.string());
        std::string error = "stale";
        ListDirectory(c.dir.string(), FileFilter::AllFiles, false, &error);
        EXPECT_EQ(error.empty(), c.readable) << error;
        DialogRig d(c.dir);
        d.run();
        d.run();
        bool said = false;
        for (const paint::Text& text : d.h.commands<paint::Text>(2)) {
            const std::string shown(text.text, static_cast<std::size_t>(text.length));
            said |= shown.rfind("Cannot read this folder: ", 0) == 0;
        }
        EXPECT_EQ(said, !c.readable);
    }
    fs::permissions(t.path / "locked", fs::perms::owner_all);
}

TEST(FileDialogWidget, OpeningClickDoesNotCancelButTheNextDoesAndEscapeAlways) {
    TempFolder t;
    DialogRig d(t.path);
    d.click({5, 5});  // the click that opened the dialog, outside the panel
    EXPECT_FALSE(d.run().cancelled);
    EXPECT_TRUE(d.st.open);
    d.click({5, 5});
    const FileDialogResult r = d.run();
    EXPECT_TRUE(r.cancelled);
    EXPECT_FALSE(r.confirmed);
    EXPECT_FALSE(d.st.open);

    DialogRig e(t.path);
    e.run();
    e.h.key(kKeyEscape);
    EXPECT_TRUE(e.run().cancelled);
}

// The button that opens a dialog is clicked on its release; the panel is up in that frame and
// may lie over the pointer. That release belongs to the button, not to the dialog.
TEST(FileDialogWidget, ReleaseOfThePressThatOpenedItActsOnNothingInThePanel) {
    TempFolder t;
    t.folder("dir");
    t.file("a.dxf");
    DialogRig probe(t.path);
    const Rect panel = probe.run().rect;
    struct Case {
        const char* what;
        Vec2 at;
    };
    const Case cases[] = {
        {"folder row", probe.row(0)},
        {"file row", probe.row(1)},
        {"close box", {panel.max_x - 19, panel.min_y + 20}},
        {"root of the path bar", {panel.min_x + 20, panel.min_y + 66}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DialogRig d(t.path);
        d.h.press(c.at.x, c.at.y);
        d.h.frame([](Context&) {});  // the press, before the dialog opens
        d.h.release(c.at.x, c.at.y);
        const FileDialogResult r = d.run();
        EXPECT_FALSE(r.cancelled);
        EXPECT_FALSE(r.confirmed);
        EXPECT_TRUE(d.st.open);
        EXPECT_EQ(d.st.selected, -1);
        EXPECT_EQ(d.st.filename, "");
        EXPECT_EQ(d.st.current_dir, t.path.string());
        // The next click is the user's own.
        d.click(c.at);
        d.run();
        EXPECT_TRUE(d.st.selected >= 0 || !d.st.open || d.st.current_dir != t.path.string());
    }
}

TEST(FileDialogWidget, SecondClickWithinHalfASecondConfirms) {
    struct Case {
        std::uint64_t gap_ms;
        bool confirms;
    };
    for (const Case c : {Case{400, true}, Case{600, false}}) {
        SCOPED_TRACE(c.gap_ms);
        TempFolder t;
        t.folder("dir");
        t.file("a.dxf");
        DialogRig d(t.path);
        d.run();
        d.click(d.row(1));
        d.run();
        EXPECT_EQ(d.st.selected, 1);
        EXPECT_EQ(d.st.filename, "a.dxf");
        d.click(d.row(1));
        const FileDialogResult r = d.run(c.gap_ms);
        EXPECT_EQ(r.confirmed, c.confirms);
        if (c.confirms) {
            EXPECT_EQ(r.path, (t.path / "a.dxf").string());
            EXPECT_EQ(r.directory, t.path.string());
            EXPECT_EQ(r.filename, "a.dxf");
        } else {
            EXPECT_EQ(d.st.selected, 1);
        }
    }
}

TEST(FileDialogWidget, LongNamesEndInAnEllipsisBeforeTheSizeColumn) {
    TempFolder t;
    // Multi-byte letters all along, so that any cut may land inside one.
    std::string long_file;
    while (long_file.size() < 150) long_file += "Blech \xC3\xA4\xC3\xB6\xC3\xBC ";
    long_file += "end.dxf";
    const std::string long_folder = "folder " + std::string(140, 'f');
    t.file(long_file, 2048);
    t.folder(long_folder);
    t.file("a.dxf", 10);
    DialogRig d(t.path);
    d.run();
    d.run();
    const float row_right = d.last.rect.max_x - 10;
    const auto size_text = d.h.text("2 KB", 2);
    ASSERT_TRUE(size_text.has_value());
    bool saw_file = false;
    bool saw_folder = false;
    for (const paint::Text& text : d.h.commands<paint::Text>(2)) {
        const std::string shown(text.text, static_cast<std::size_t>(text.length));
        const bool file = shown.rfind("Blech", 0) == 0;
        const bool folder = shown.rfind("folder", 0) == 0;
        if (!file && !folder) continue;
        SCOPED_TRACE(shown);
        ASSERT_GT(shown.size(), 3u);
        EXPECT_EQ(shown.substr(shown.size() - 3), "...");
        const std::string head = shown.substr(0, shown.size() - 3);
        const std::string& name = file ? long_file : long_folder;
        EXPECT_EQ(name.compare(0, head.size(), head), 0);
        EXPECT_NE(static_cast<unsigned char>(name[head.size()]) & 0xC0, 0x80);  // a whole letter
        const float right = text.pos.x + d.h.ctx.text_cache().measure(shown, text.size);
        EXPECT_LE(right, file ? size_text->pos.x : row_right);
        saw_file |= file;
        saw_folder |= folder;
    }
    EXPECT_TRUE(saw_file);
    EXPECT_TRUE(saw_folder);
    EXPECT_TRUE(d.h.text("a.dxf", 2).has_value());  // a short name stays whole
}

TEST(FileDialogWidget, WheelScrollsThreeRowsWithinTheList) {
    TempFolder t;
    for (int i = 0; i < 100; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "f%03d.txt", i);
        t.file(name);
    }
    DialogRig d(t.path);
    d.run();
    const Vec2 p = d.row(2);
    d.h.move(p.x, p.y);
    d.h.ctx.input().on_scroll(0, -1);
    d.run();
    EXPECT_EQ(d.st.scroll_row, 3);
    EXPECT_TRUE(d.h.text("f003.txt", 2).has_value());
    EXPECT_FALSE(d.h.text("f002.txt", 2).has_value());
    for (int i = 0; i < 40; ++i) {
        d.h.ctx.input().on_scroll(0, -5);
        d.run();
    }
    EXPECT_EQ(d.st.scroll_row, 90);  // the last shown row is entry 99
    d.h.ctx.input().on_scroll(0, 2);
    d.run();
    EXPECT_EQ(d.st.scroll_row, 87);
}

TEST(FileDialogWidget, HomeButtonGoesToHomeAndAClickOnTheSelectedFolderOpensIt) {
    TempFolder t;
    t.folder("inner");
    fs::create_directory(t.path / "inner" / "deeper");
    const char* saved = std::getenv("HOME");
    const std::string keep = saved != nullptr ? saved : "";
    setenv("HOME", (t.path / "inner").c_str(), 1);

    DialogRig d(t.path);
    d.run();
    d.click(d.row(0));
    d.run();
    EXPECT_EQ(d.st.selected, 0);
    d.click(d.row(0));
    d.run(700);  // not a double click, but the row was selected
    d.run();
    EXPECT_EQ(d.st.current_dir, (t.path / "inner").string());
    EXPECT_EQ(names_of(d.st.entries), (std::vector<std::string>{"deeper"}));

    d.st.current_dir = t.path.string();
    d.st.stale = true;
    d.run();
    ASSERT_TRUE(d.click_button(kFileDialogHome, "nav_home"));
    d.run();
    EXPECT_EQ(d.st.current_dir, (t.path / "inner").string());
    // Up walks back to the parent.
    ASSERT_TRUE(d.click_button(kFileDialogUp, "nav_up"));
    d.run();
    EXPECT_EQ(d.st.current_dir, t.path.string());

    if (saved != nullptr)
        setenv("HOME", keep.c_str(), 1);
    else
        unsetenv("HOME");
}

TEST(FileDialogWidget, RowsUnderTheOpenFilterListIgnoreThePointer) {
    TempFolder t;
    for (int i = 0; i < 12; ++i) t.file("p" + std::to_string(10 + i) + ".dxf");
    DialogRig d(t.path);
    d.opt.filters = {{"DXF", "*.dxf"}, {"All", "*"}};
    d.run();
    d.st.filter_list_open = true;
    d.run();
    // The list opens upwards from the filter box over the bottom rows; click its first item.
    const std::vector<paint::RectFilled> fills = d.h.commands<paint::RectFilled>(3);
    ASSERT_FALSE(fills.empty());
    const float item_y = fills.back().rect.min_y + 2 + 12;  // the list's fill is the last one
    const float item_x = fills.back().rect.min_x + 20;
    ASSERT_GT(item_y, d.list_top());  // it does lie over the rows
    d.click({item_x, item_y});
    EXPECT_FALSE(d.run().confirmed);
    EXPECT_EQ(d.st.selected, -1);
    EXPECT_FALSE(d.st.filter_list_open);
    // Open it again and pick the second item within the double-click time: the row beneath
    // would have confirmed.
    d.st.filter_list_open = true;
    d.run();
    d.click({item_x, item_y + 24});
    const FileDialogResult r = d.run();
    EXPECT_FALSE(r.confirmed);
    EXPECT_EQ(d.st.selected, -1);
    EXPECT_TRUE(d.st.filename.empty());
    EXPECT_EQ(d.st.filter_index, 1);
    EXPECT_FALSE(d.st.filter_list_open);
}

TEST(FileDialogWidget, SelectFolderConfirmsTheShownFolderOrTheSelectedOne) {
    TempFolder t;
    t.folder("out");
    WidgetHarness h;
    FileDialogState st;
    st.open = true;
    st.current_dir = t.path.string();
    FileDialogResult r;
    const auto frame = [&] {
        h.frame([&](Context& ctx) { r = FolderDialog(ctx, kDialog, st, "Pick"); });
    };
    frame();
    const WidgetState* ok = h.ctx.find_widget_state(WidgetId{kDialog.hash ^ kFileDialogOk, "ok"});
    ASSERT_NE(ok, nullptr);
    h.press(ok->x + 5, ok->y + 5);
    h.release(ok->x + 5, ok->y + 5);
    frame();
    ASSERT_TRUE(r.confirmed);
    EXPECT_EQ(r.path, t.path.string() + "/");

    st.open = true;
    st.current_dir = t.path.string();
    frame();
    h.key(kKeyDown);
    frame();
    EXPECT_EQ(st.selected, 0);
    h.press(ok->x + 5, ok->y + 5);
    h.release(ok->x + 5, ok->y + 5);
    frame();
    ASSERT_TRUE(r.confirmed);
    EXPECT_EQ(r.path, (t.path / "out").string());
}

// A folder dialog never gives a file: a double click or Enter on a file row only selects it,
// and Select then gives the folder that holds the file.
TEST(FileDialogWidget, SelectFolderNeverConfirmsAFile) {
    for (const bool by_enter : {false, true}) {
        SCOPED_TRACE(by_enter ? "enter" : "double click");
        TempFolder t;
        t.file("job.csv");
        DialogRig d(t.path);
        d.opt.mode = FileDialogMode::SelectFolder;
        d.run();
        d.click(d.row(0));
        d.run(100);
        if (by_enter)
            d.h.key(kKeyEnter);
        else
            d.click(d.row(0));
        FileDialogResult r = d.run(100);
        EXPECT_FALSE(r.confirmed);
        EXPECT_TRUE(d.st.open);
        EXPECT_EQ(d.st.selected, 0);
        ASSERT_TRUE(d.click_button(kFileDialogOk, "ok"));
        r = d.run();
        ASSERT_TRUE(r.confirmed);
        EXPECT_EQ(r.path, t.path.string());
    }
    // The file's name typed: Select gives the folder that holds it too.
    TempFolder t;
    t.file("job.csv");
    DialogRig d(t.path);
    d.opt.mode = FileDialogMode::SelectFolder;
    d.run();
    d.st.filename = "job.csv";
    d.run();
    ASSERT_TRUE(d.click_button(kFileDialogOk, "ok"));
    const FileDialogResult r = d.run();
    ASSERT_TRUE(r.confirmed);
    EXPECT_EQ(r.path, t.path.string());
}

// A click on a folder row names it in the field; moving to another folder (into it by a
// double click, or away by Up) then Select gives the folder shown, not that name inside it.
TEST(FileDialogWidget, SelectFolderAfterMovingGivesTheFolderShown) {
    struct Case {
        const char* how;
        bool into;  // double click into "jobs", else Up from inside "jobs"
    };
    for (const Case c : {Case{"double click", true}, Case{"up", false}}) {
        SCOPED_TRACE(c.how);
        TempFolder t;
        t.folder("jobs");
        fs::create_directory(t.path / "jobs" / "old");
        DialogRig d(c.into ? t.path : t.path / "jobs");
        d.opt.mode = FileDialogMode::SelectFolder;
        d.run();
        d.click(d.row(0));
        d.run();
        EXPECT_EQ(d.st.filename, c.into ? "jobs" : "old");
        if (c.into) {
            d.click(d.row(0));
            d.run(100);
        } else {
            ASSERT_TRUE(d.click_button(kFileDialogUp, "nav_up"));
            d.run();
        }
        d.run();
        const fs::path shown = c.into ? t.path / "jobs" : t.path;
        EXPECT_EQ(d.st.current_dir, shown.string());
        ASSERT_TRUE(d.click_button(kFileDialogOk, "ok"));
        const FileDialogResult r = d.run();
        ASSERT_TRUE(r.confirmed);
        EXPECT_EQ(r.path, shown.string() + "/");
    }
}

// Up and Down step the list, not the keyboard focus: Enter after them opens the row they
// reached, whether nothing had the focus or a widget outside the dialog had it.
TEST(FileDialogWidget, ArrowKeysStepTheListAndLeaveTheFocusForEnter) {
    TempFolder t;
    t.file("a.dxf");
    t.file("b.dxf");
    t.file("c.dxf");
    for (const WidgetId start : {kNoId, make_id("button_behind")}) {
        SCOPED_TRACE(start.label);
        DialogRig d(t.path);
        d.run();
        d.h.focus(start);
        for (int i = 0; i < 2; ++i) {
            d.h.key(kKeyDown);
            d.run();
            d.h.ctx.input().on_key(kKeyDown, KeyAction::Release, 0);
        }
        EXPECT_EQ(d.st.selected, 1);
        EXPECT_EQ(d.h.ctx.focus().hash, start.hash);
        d.h.key(kKeyEnter);
        const FileDialogResult r = d.run();
        ASSERT_TRUE(r.confirmed);
        EXPECT_EQ(r.path, (t.path / "b.dxf").string());
    }
}

// With one of the dialog's buttons focused, Down steps the list and Enter opens the row
// reached, not the row and the button both; Enter on a focused button presses only that
// button, whatever row is selected.
TEST(FileDialogWidget, EnterGoesToTheRowAfterTheArrowsAndToAFocusedButtonOtherwise) {
    TempFolder t;
    t.folder("sub");
    t.file("a.dxf");
    struct Case {
        std::uint32_t button;
        const char* label;
        bool arrow_after;  // Down after the button got the focus; Enter then opens "sub"
    };
    const Case cases[] = {
        {kFileDialogHome, "Home focused, then Down", true},
        {kFileDialogUp, "Up focused, then Down", true},
        {kFileDialogRefresh, "Refresh focused, then Down", true},
        {kFileDialogCancel, "Cancel focused", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        DialogRig d(t.path);
        d.run();
        const WidgetId button{kDialog.hash ^ c.button, ""};
        if (c.button == kFileDialogCancel) {
            d.click(d.row(1));  // a.dxf selected: Enter on Cancel must not open it
            d.run();
            d.h.focus(button);
        } else {
            d.h.focus(button);  // reached by Tab
            d.run();
        }
        if (c.arrow_after) {
            d.h.key(kKeyDown);
            d.run();
            d.h.ctx.input().on_key(kKeyDown, KeyAction::Release, 0);
            ASSERT_EQ(d.st.selected, 0);
        }
        d.h.key(kKeyEnter);
        const FileDialogResult r = d.run();
        d.run();
        EXPECT_FALSE(r.confirmed);
        if (c.arrow_after) {
            EXPECT_TRUE(d.st.open);
            EXPECT_EQ(d.st.current_dir, (t.path / "sub").string());
        } else {
            EXPECT_TRUE(r.cancelled);
        }
    }
}

TEST(FileDialogWidget, EnterInTheNameFieldConfirmsTheTypedNameOrEntersATypedFolder) {
    TempFolder t;
    t.folder("sub");
    t.file("a.dxf");
    t.file("b.dxf");
    struct Case {
        std::string typed;
        bool confirms;
        std::string path;  // the confirmed path, or the folder now shown
    };
    const std::string abs_b = (t.path / "b.dxf").string();
    for (const bool by_button : {false, true})
        for (const Case& c : {Case{"b.dxf", true, abs_b}, Case{abs_b, true, abs_b},
                              Case{"sub", false, (t.path / "sub").string()},
                              Case{(t.path / "sub").string(), false, (t.path / "sub").string()}}) {
            SCOPED_TRACE(c.typed + (by_button ? " + Open" : " + Enter"));
            DialogRig d(t.path);
            d.run();
            d.click(d.row(1));  // a.dxf selected: Enter must not open it instead of the typed name
            d.run();
            ASSERT_EQ(d.st.filename, "a.dxf");
            d.h.ctx.set_focus(WidgetId{kDialog.hash ^ kFileDialogName, "filename"});
            d.st.filename = c.typed;
            if (by_button) {
                ASSERT_TRUE(d.click_button(kFileDialogOk, "ok"));
            } else {
                d.h.key(kKeyEnter);
            }
            const FileDialogResult r = d.run(600);
            EXPECT_EQ(r.confirmed, c.confirms);
            if (c.confirms) {
                EXPECT_EQ(r.path, c.path);
            } else {
                EXPECT_TRUE(d.st.open);
                EXPECT_EQ(d.st.current_dir, c.path);
                EXPECT_TRUE(d.st.filename.empty());
            }
        }
}

TEST(FileDialogWidget, ATypedDotDotIsTheParentAndUpThenLeavesIt) {
    TempFolder t;
    t.folder("sub");
    t.folder("sub/deep");
    struct Case {
        std::string start;  // the folder shown when the name is typed
        std::string typed;
        fs::path shown;  // the folder shown after Enter
    };
    const std::string top = t.path.string();
    const std::string sub = (t.path / "sub").string();
    for (const Case& c :
         {Case{sub, "..", t.path}, Case{sub + "/deep", "../..", t.path},
          Case{top, "sub/deep/..", t.path / "sub"}, Case{top, "./sub/", t.path / "sub"},
          Case{sub + "/", "deep/", t.path / "sub/deep"},
          Case{top, sub + "/../sub/deep/.", t.path / "sub/deep"}}) {
        SCOPED_TRACE(c.start + " + " + c.typed);
        DialogRig d(c.start);
        d.run();
        d.h.ctx.set_focus(WidgetId{kDialog.hash ^ kFileDialogName, "filename"});
        d.st.filename = c.typed;
        d.h.key(kKeyEnter);
        d.run();
        d.run();
        EXPECT_EQ(d.st.current_dir, c.shown.string());
        EXPECT_EQ(d.st.path_parts.back(), c.shown.filename().string());
        // Up goes to the parent of the folder shown, not back to where the name was typed.
        ASSERT_TRUE(d.click_button(kFileDialogUp, "nav_up"));
        d.run();
        d.run();
        EXPECT_EQ(d.st.current_dir, c.shown.parent_path().string());
    }
    // A folder handed in with ".." elements (a remembered one) is shown resolved as well.
    DialogRig d(t.path / "sub" / "deep" / ".." / "..");
    d.run();
    EXPECT_EQ(d.st.current_dir, top);
}

TEST(FileDialogWidget, ATypedTildeStartsAtTheHomeFolder) {
    TempFolder home;
    home.folder("jobs");
    TempFolder shown;
    const char* saved = std::getenv("HOME");
    const std::string keep = saved != nullptr ? saved : "";
    setenv("HOME", home.path.c_str(), 1);
    struct Case {
        std::string typed;
        bool confirms;
        std::string path;  // the confirmed path, or the folder now shown
    };
    for (const Case& c : {Case{"~/out.nc", true, (home.path / "out.nc").string()},
                          Case{"~/jobs/a.nc", true, (home.path / "jobs/a.nc").string()},
                          Case{"~", false, home.path.string()},
                          Case{"~/jobs", false, (home.path / "jobs").string()},
                          Case{"~x.nc", true, (shown.path / "~x.nc").string()}}) {
        SCOPED_TRACE(c.typed);
        DialogRig d(shown.path);
        d.opt.mode = FileDialogMode::Save;
        d.run();
        d.h.ctx.set_focus(WidgetId{kDialog.hash ^ kFileDialogName, "filename"});
        d.st.filename = c.typed;
        d.h.key(kKeyEnter);
        const FileDialogResult r = d.run();
        EXPECT_EQ(r.confirmed, c.confirms);
        if (c.confirms)
            EXPECT_EQ(r.path, c.path);
        else
            EXPECT_EQ(d.st.current_dir, c.path);
    }
    if (saved != nullptr)
        setenv("HOME", keep.c_str(), 1);
    else
        unsetenv("HOME");
}

// The path bar names the folder shown even when its name alone is wider than the bar, and
// cuts every name at the bar's end instead of drawing it out of the panel.
TEST(FileDialogWidget, PathBarNamesTheShownFolderInsideThePanel) {
    const std::string wide(240, 'M');
    struct Case {
        std::string dir;
        std::string last;  // the last element, which the bar must show
    };
    for (const Case& c : {Case{"/tmp/" + std::string(200, 'L') + "/" + wide, wide},
                          Case{"/" + wide, wide}, Case{"/tmp/a/" + wide, wide}}) {
        SCOPED_TRACE(c.dir.substr(0, 12));
        DialogRig d(c.dir);
        d.run();
        d.run();
        std::vector<Rect> clips;
        bool named = false;
        for (const paint::DrawCommand& cmd : d.h.ctx.draw_list().layer(2)) {
            if (const auto* set = std::get_if<paint::SetClipRect>(&cmd)) clips.push_back(set->rect);
            if (std::holds_alternative<paint::PopClipRect>(cmd) && !clips.empty()) clips.pop_back();
            const auto* text = std::get_if<paint::Text>(&cmd);
            if (text == nullptr) continue;
            const std::string shown(text->text, static_cast<std::size_t>(text->length));
            if (shown != c.last) continue;
            named = true;
            ASSERT_FALSE(clips.empty());
            EXPECT_LE(clips.back().max_x, d.last.rect.max_x);
        }
        EXPECT_TRUE(named);
    }
}

TEST(FileDialogWidget, SaveConfirmIsDisabledWithoutAName) {
    TempFolder t;
    WidgetHarness h;
    FileDialogState st;
    st.open = true;
    st.current_dir = t.path.string();
    FileDialogResult r;
    std::string name = "";
    const auto frame = [&] {
        h.frame([&](Context& ctx) { r = SaveFileDialog(ctx, kDialog, st, "Save", name, {}); });
    };
    frame();
    const WidgetState* ok = h.ctx.find_widget_state(WidgetId{kDialog.hash ^ kFileDialogOk, "ok"});
    h.press(ok->x + 5, ok->y + 5);
    h.release(ok->x + 5, ok->y + 5);
    frame();
    EXPECT_FALSE(r.confirmed);
    st.filename = "out.nc";
    h.press(ok->x + 5, ok->y + 5);
    h.release(ok->x + 5, ok->y + 5);
    frame();
    ASSERT_TRUE(r.confirmed);
    EXPECT_EQ(r.path, (t.path / "out.nc").string());
}

}  // namespace

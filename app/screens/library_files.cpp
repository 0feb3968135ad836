// Part library files read and written off the GUI thread: the reads of "Load Library" and
// "Load Lib" and the writes of "Save Lib" run one after the other on threads of their own,
// and each one's outcome (the parts, the toasts) is applied here in the order they were
// asked for, while the frames go on.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

#include "nesting_app.hpp"
#include "off_thread.hpp"
#include "panel_style.hpp"
#include "tarsk/import/part_library.hpp"
#include "ui_colors.hpp"
#include "zentra/core/context.hpp"

namespace voskel {

namespace {

std::string library_folder_of(const std::string& path) {
    const auto s = std::filesystem::path(path).parent_path().u8string();
    return {reinterpret_cast<const char*>(s.c_str()), s.size()};
}

std::string library_file_name(const std::string& path) {
    const auto name = std::filesystem::path(path).filename().u8string();
    return {reinterpret_cast<const char*>(name.c_str()), name.size()};
}

}  // namespace

void NestingApp::start_library_work(std::string label, std::function<LibraryApply()> work,
                                    std::function<void(NestingApp&, const std::string&)> failed) {
    std::shared_future<LibraryApply> before;
    if (!library_work.empty()) before = library_work.back().done;
    auto guarded = [before, work = std::move(work), failed]() -> LibraryApply {
        if (before.valid()) before.wait();
        try {
            return work();
        } catch (const std::bad_alloc&) {
            return [failed](NestingApp& app) { failed(app, "out of memory"); };
        } catch (const std::exception& e) {
            return
                [failed, reason = std::string(e.what())](NestingApp& app) { failed(app, reason); };
        }
    };
    library_work.push_back({std::move(label), start_off_thread(guarded).share()});
    poll_library_work(library_wait);
}

void NestingApp::poll_library_work(std::chrono::microseconds wait) {
    const auto until = std::chrono::steady_clock::now() + wait;
    while (!library_work.empty()) {
        const auto left = std::max(std::chrono::steady_clock::duration::zero(),
                                   until - std::chrono::steady_clock::now());
        if (library_work.front().done.wait_for(left) != std::future_status::ready) return;
        const LibraryApply apply = library_work.front().done.get();
        library_work.erase(library_work.begin());
        if (apply) apply(*this);
    }
}

void NestingApp::draw_library_work_pill(zentra::Context& ctx, float w, float y) {
    if (library_work.empty()) return;
    std::string text = library_work.front().label + " ...";
    if (library_work.size() > 1) text += " (" + std::to_string(library_work.size() - 1) + " more)";
    ui::draw_work_pill(ctx, text, w, y);
}

// --- Saving ------------------------------------------------------------------------------

void NestingApp::save_library_file(const std::string& path) {
    // The parts as they are when the save is asked for: edits made while it is written go
    // into the next save.
    start_library_work(
        "Writing " + library_file_name(path),
        [path, entries = job.part_list, parts = job.problem.parts]() -> LibraryApply {
            const bool ok = tarsk::import::save_part_library(path, entries, parts);
            return [path, ok](NestingApp& app) { app.report_library_saved(path, ok); };
        },
        [path](NestingApp& app, const std::string&) { app.report_library_saved(path, false); });
}

void NestingApp::report_library_saved(const std::string& path, bool ok) {
    if (ok) {
        settings.last_library_dir = library_folder_of(path);
        notify(NoticeKind::Success, "Library Saved", library_file_name(path));
        log_event("Library", "INFO", "Saved the part library " + path);
    } else {
        notify(NoticeKind::Error, "Save Failed", "Could not write library file");
        log_event("Library", "ERROR", "Could not write the part library " + path);
    }
}

// --- Loading -----------------------------------------------------------------------------

namespace {

// A library read off the GUI thread, handed to `add` on the GUI thread once read; a read that
// threw reaches `add` as a failed library with the reason.
template <class Add>
void start_library_read(NestingApp& app, const std::string& path, Add add) {
    app.start_library_work(
        "Reading " + library_file_name(path),
        [path, add]() -> LibraryApply {
            auto library = std::make_shared<tarsk::import::PartLibrary>(
                tarsk::import::load_part_library(path));
            return [path, add, library](NestingApp& a) { add(a, path, std::move(*library)); };
        },
        [path, add](NestingApp& a, const std::string& reason) {
            tarsk::import::PartLibrary failed;
            failed.error = reason;
            add(a, path, std::move(failed));
        });
}

}  // namespace

void NestingApp::load_part_library_file(const std::string& path) {
    start_library_read(*this, path,
                       [](NestingApp& app, const std::string& p, tarsk::import::PartLibrary lib) {
                           app.add_loaded_library(p, std::move(lib));
                       });
}

void NestingApp::load_workspace_library(const std::string& path) {
    start_library_read(*this, path,
                       [](NestingApp& app, const std::string& p, tarsk::import::PartLibrary lib) {
                           if (lib.error.empty())
                               app.settings.last_library_dir = library_folder_of(p);
                           app.append_library(std::move(lib));
                       });
}

}  // namespace voskel

// The import screen headless: the application object with a fake engine, the screen drawn on a
// context with synthetic input, small DXF drawings written into a temporary folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "nesting_app.hpp"
#include "screens/import_helpers.hpp"
#include "solve_session.hpp"
#include "zentra/core/context.hpp"
#include "zentra/widgets/button.hpp"

namespace fs = std::filesystem;

namespace {

// --- Drawings -----------------------------------------------------------------------------

struct ImsEntity {
    std::string text;  // group lines of one entity
};

// Writes one closed polyline as DXF group pairs, a code line followed by its value line. Group 90
// announces the four vertices and group 70 with value 1 closes the ring, so the first corner is
// not repeated. With x0 < x1 and y0 < y1 the corners run anticlockwise. The layer name shares the
// 512-byte buffer with eight numbers, and snprintf cuts what does not fit.
std::string ims_rect(double x0, double y0, double x1, double y1, const std::string& layer) {
    char buf[512];
    std::snprintf(buf, sizeof buf,
                  "0\nLWPOLYLINE\n8\n%s\n90\n4\n70\n1\n10\n%g\n20\n%g\n10\n%g\n20\n%g\n10\n%g\n20\n"
                  "%g\n10\n%g\n20\n%g\n",
                  layer.c_str(), x0, y0, x1, y0, x1, y1, x0, y1);
    return buf;
}

// Groups 10, 20 and 30 hold the centre and 40 the radius. A circle is closed by itself, so one
// such entity makes a whole part, or a hole when it lies inside another outline.
std::string ims_circle(double cx, double cy, double r, const std::string& layer) {
    char buf[256];
    std::snprintf(buf, sizeof buf, "0\nCIRCLE\n8\n%s\n10\n%g\n20\n%g\n30\n0\n40\n%g\n",
                  layer.c_str(), cx, cy, r);
    return buf;
}

// Groups 10 and 20 give the start, 11 and 21 the end. One line encloses nothing, so the tests use
// it for drawings that have entities but no closed outline.
std::string ims_line(double x0, double y0, double x1, double y1, const std::string& layer) {
    char buf[256];
    std::snprintf(buf, sizeof buf, "0\nLINE\n8\n%s\n10\n%g\n20\n%g\n30\n0\n11\n%g\n21\n%g\n31\n0\n",
                  layer.c_str(), x0, y0, x1, y1);
    return buf;
}

// A drawing with a LAYER table listing `layers` and the entities given.
std::string ims_drawing(const std::vector<std::string>& layers, const std::string& entities) {
    // The sections follow one another as header, tables, entities and the end mark. `entities` is
    // pasted in unchecked, so it must be empty or consist of whole group pairs, starting with a 0
    // group and ending in a newline, as the ims_ helpers above build them.
    std::string s = "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1015\n0\nENDSEC\n";
    s += "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLAYER\n70\n" + std::to_string(layers.size()) + "\n";
    // A layer listed here need not carry any entity. The block tests list PART in the table and
    // expect no row for it, because its entities exist inside the block alone.
    for (const auto& l : layers) s += "0\nLAYER\n2\n" + l + "\n70\n0\n62\n7\n6\nCONTINUOUS\n";
    s += "0\nENDTAB\n0\nENDSEC\n";
    s += "0\nSECTION\n2\nENTITIES\n" + entities + "0\nENDSEC\n0\nEOF\n";
    return s;
}

// The same with one block definition (base point 0, 0) ahead of the entities.
std::string ims_drawing_with_block(const std::vector<std::string>& layers, const std::string& block,
                                   const std::string& block_entities, const std::string& entities) {
    // Builds the plain drawing first and then slips the BLOCKS section in, so header, layer table
    // and entities are the same as from ims_drawing.
    std::string s = ims_drawing(layers, entities);
    const std::string blocks = "0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n8\n0\n2\n" + block +
                               "\n70\n0\n10\n0\n20\n0\n30\n0\n3\n" + block + "\n" + block_entities +
                               "0\nENDBLK\n8\n0\n0\nENDSEC\n";
    // The block has to be defined ahead of the INSERT entities that name it. The search text is
    // the exact opening that ims_drawing writes for its entities; if that text changes there, find
    // returns npos and insert throws.
    s.insert(s.find("0\nSECTION\n2\nENTITIES"), blocks);
    return s;
}

// Places the named block at (x, y). No scale or rotation groups are written, so their DXF defaults
// apply, and with the block's base point at 0, 0 the reference is a plain shift. The layer given
// is the reference's own and may differ from the layers inside the block.
std::string ims_insert(const std::string& block, double x, double y, const std::string& layer) {
    char buf[256];
    std::snprintf(buf, sizeof buf, "0\nINSERT\n8\n%s\n2\n%s\n10\n%g\n20\n%g\n30\n0\n",
                  layer.c_str(), block.c_str(), x, y);
    return buf;
}

// Owns a folder under /tmp for the length of one test. Drawings are written into it with write(),
// and the destructor removes it with all it holds, so a test must leave the folder readable and
// removable by the time it ends.
struct ImsFolder {
    fs::path dir;
    ImsFolder() {
        // mkdtemp replaces the six X in place, which is why this is a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/voskel_import_screen_XXXXXX";
        dir = mkdtemp(tmpl);
    }
    ~ImsFolder() {
        // The error_code overload keeps a failed removal from throwing out of the destructor,
        // which would end the test program.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // Returns the full path, ready to hand to the application. The name may include a subfolder,
    // which must exist already, as with locked/a.dxf. A name used before is overwritten, which
    // lets table tests reuse one file name for their cases.
    std::string write(const std::string& name, const std::string& text) const {
        const fs::path p = dir / name;
        // Binary mode keeps the bytes as given. The stream is a temporary, so it is flushed and
        // closed at the end of this statement and the file is complete before the path is
        // returned.
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }
};

// Two parts on one layer.
std::string ims_two_parts(const std::string& layer = "0") {
    // The rectangle ends at x = 100 and the circle starts at 200 - 20 = 180, so neither lies
    // inside the other and they count as two parts instead of one part with a hole.
    return ims_drawing({layer}, ims_rect(0, 0, 100, 50, layer) + ims_circle(200, 0, 20, layer));
}

// --- The harness ----------------------------------------------------------------------------

float ims_text_width(std::string_view text, float size, void*) {
    // Half the font size per byte, so ten bytes at size 14 measure 70 px. Layout and shortening
    // then depend on no installed font and positions can be computed in the tests. A two-byte
    // letter counts twice.
    return static_cast<float>(text.size()) * size * 0.5f;
}

// Joins an application object to a GUI context without a window. A test feeds input into the
// context, runs frame(), and then reads either the application's state or the texts and rectangles
// recorded in the draw list. Nothing is drawn before the first frame(), so the lookup helpers find
// nothing until then.
struct ImportHarness {
    voskel::NestingApp app{voskel::nesting_manager_factory(), false};
    zentra::Context ctx;
    // Synthetic clock in nanoseconds. It moves in frame() alone, so tooltips and colour
    // transitions are timed by counting frames, however fast the test really runs.
    std::uint64_t now_ns = 1'000'000'000;
    // The window size behind the pixel positions in the tests. A test that changes it must also
    // call set_display_size on the context, since that was given the old size in the constructor.
    float w = 1600.0f;
    float h = 1000.0f;

    ImportHarness() {
        // ims_text_width ignores its user pointer. A static gives it an address that stays valid
        // for the whole run, whichever harness is alive.
        static int tag = 0;
        ctx.text_cache().width = &ims_text_width;
        ctx.text_cache().user = &tag;
        ctx.set_display_size({w, h});
        app.ui.screen = 0;
        app.import_wait = std::chrono::seconds(60);  // a drawing opened shows within the frame
    }
    // One frame of 16 ms: the clock moves first, then the screen is drawn between begin and end.
    // The recorded draw list stays readable afterwards, which is what texts(), fill_at() and
    // click_text() work on. It draws the import screen directly, whatever app.ui.screen says.
    void frame() {
        now_ns += 16'000'000;
        ctx.begin_frame(now_ns);
        app.draw_import_screen(ctx, w, h);
        ctx.end_frame();
    }
    // Press and release get a frame each, because a widget may act on either: a field commits its
    // text on the press elsewhere, and a button moves the cards on the release. On return the draw
    // list holds the frame of the release.
    void click(float x, float y) {
        ctx.input().on_cursor_pos({x, y});
        ctx.input().on_mouse_button(0, true);
        frame();
        ctx.input().on_mouse_button(0, false);
        frame();
    }
    // Sends one character event per byte and then a single frame, so the text must be plain ASCII.
    // The characters go to whatever field has the focus, which a click has to set first.
    void type(const std::string& text) {
        for (char c : text) ctx.input().on_char(static_cast<unsigned char>(c));
        frame();
    }
    // The press gets a frame, the release is only sent. Tests that commit a field with Enter
    // therefore run one more frame() before they read the quantity.
    void key(int key) {
        ctx.input().on_key(key, zentra::KeyAction::Press, 0);
        frame();
        ctx.input().on_key(key, zentra::KeyAction::Release, 0);
    }
    // A key pressed with Ctrl held.
    void ctrl_key(int key) {
        // The control key goes down in its own event ahead of the letter. key() sends the letter
        // with no modifier bits, so the context has to know from this earlier press that Ctrl is
        // held.
        ctx.input().on_key(zentra::kKeyLeftControl, zentra::KeyAction::Press, 2);
        // The parameter hides the method of the same name, so this-> is needed to call it.
        this->key(key);
        ctx.input().on_key(zentra::kKeyLeftControl, zentra::KeyAction::Release, 0);
        frame();
    }
    // Copies the texts of the last frame out of the draw list, layer 0 first and in the order
    // drawn within a layer. The commands hold a pointer and a length, so copies are made that
    // outlast the next frame.
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (std::size_t layer = 0; layer < 4; ++layer)
            for (const auto& c : ctx.draw_list().layer(layer))
                if (const auto* t = std::get_if<zentra::paint::Text>(&c))
                    out.emplace_back(t->text, t->length);
        return out;
    }
    // Compares whole texts, not parts of them: a label "12/3" would not satisfy a search for
    // "2/3". For text inside a longer line, search the result of texts() instead.
    bool shows(const std::string& text) const {
        const auto all = texts();
        return std::find(all.begin(), all.end(), text) != all.end();
    }
    // Colour of the filled rect recorded with its top-left corner at (x, y), if any.
    std::optional<zentra::Color> fill_at(float x, float y) const {
        // Half a pixel of tolerance absorbs rounding in the layout. The first match from the
        // lowest layer up is returned, and callers that dereference the result directly rely on a
        // rectangle starting at exactly that corner.
        for (std::size_t layer = 0; layer < 4; ++layer)
            for (const auto& c : ctx.draw_list().layer(layer))
                if (const auto* r = std::get_if<zentra::paint::RectFilled>(&c))
                    if (std::abs(r->rect.min_x - x) < 0.5f && std::abs(r->rect.min_y - y) < 0.5f)
                        return r->color;
        return std::nullopt;
    }
    // Clicks just inside the last text of this content on the dialog layer.
    bool click_text(const std::string& label, std::size_t layer = 2) {
        // Overwritten by each match, so the last one drawn wins. This matters for words that occur
        // more than once on a dialog. Pass layer 0 for labels of the screen itself, as the tests
        // do for "Go to Nest".
        std::optional<zentra::Vec2> at;
        for (const auto& c : ctx.draw_list().layer(layer))
            if (const auto* t = std::get_if<zentra::paint::Text>(&c))
                if (std::string_view(t->text, t->length) == label) at = t->pos;
        // Without a match no click is sent and no frame runs, so callers wrap the call in
        // ASSERT_TRUE or EXPECT_TRUE; otherwise a vanished label would show up only as a puzzling
        // later failure.
        if (!at) return false;
        click(at->x + 3, at->y + 4);
        return true;
    }
    // Needs at least one notice in the history, as back() of an empty container is undefined. Call
    // it after an action that posts one.
    const voskel::Notice& last_notice() const { return app.ui.notice_history.back(); }
    std::vector<std::string> part_names() const {
        std::vector<std::string> out;
        for (const auto& p : app.import_state.parts) out.push_back(p.name);
        return out;
    }
};

// Compares the four channels within 0.001, as a colour that has run through a transition may end a
// rounding step away from the theme's value.
bool ims_same_colour(const zentra::Color& a, const zentra::Color& b) {
    return std::abs(a.r - b.r) < 1e-3f && std::abs(a.g - b.g) < 1e-3f &&
           std::abs(a.b - b.b) < 1e-3f && std::abs(a.a - b.a) < 1e-3f;
}

// Reads the length of a sequence from its lead byte and then checks that many continuation bytes.
// For C3 A4, C3 >> 5 is 6, so two bytes are expected, and A4 & C0 is 80, so the pair passes. That
// is enough to notice a letter cut in half.
bool ims_valid_utf8(const std::string& s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        const std::size_t n = c < 0x80         ? 1
                              : (c >> 5) == 6  ? 2
                              : (c >> 4) == 14 ? 3
                              : (c >> 3) == 30 ? 4
                                               : 0;
        // Length 0 means the byte cannot start a letter, such as a stray continuation byte. The
        // second test catches a sequence that runs past the end: a string cut right after C3 needs
        // two bytes and has one.
        if (n == 0 || i + n > s.size()) return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

// A card of a w x h rectangle.
tarsk::import::ImportedPart ims_card(const std::string& name, double w, double h,
                                     tarsk::import::LayerCategory category,
                                     const std::string& material = "", float thickness = 0.0f,
                                     int quantity = 1) {
    tarsk::import::ImportedShape shape;
    // The shape's name differs from the card's: card "c" gets the shape name "c.dxf#0". The
    // tooltip tests look for this longer name, which tells a tooltip from the title on the card.
    shape.name = name + ".dxf#0";
    shape.polygon = tarsk::Polygon({{0, 0}, {w, 0}, {w, h}, {0, h}});
    shape.area = w * h;
    auto part = tarsk::import::make_imported_part(shape, name, category);
    part.material = material;
    part.thickness = thickness;
    part.quantity = quantity;
    // The status is a stored value, so it has to be worked out after material, thickness and
    // quantity are set. Whoever changes one of the inputs later must compute it again, as
    // GoToNestTable does for its invalid part.
    part.status = part.compute_status();
    return part;
}

// Puts cards on the screen without reading any file. Selection and quantity texts are kept beside
// the parts by index, so both are emptied; entries left from an earlier list would be taken for
// the new cards. A frame() is needed before the cards can be clicked.
void ims_show_cards(voskel::NestingApp& app, std::vector<tarsk::import::ImportedPart> parts) {
    app.import_state.parts = std::move(parts);
    app.import_state.selection.clear();
    app.import_state.quantity_texts.clear();
    app.import_state.parts_imported = true;
}

// Comes to about 246.0. The tests press 36 further down, at about y = 282, to hit a tile.
constexpr float kTilesY = 92 + 546.0f / 4.198895f + 24;  // window 1600 wide

}  // namespace

// --- Empty state, tiles and dialogs -------------------------------------------------------

TEST(ImportScreen, EmptyStateTilesAndTheirActions) {
    // Checks the labels of the empty screen, then the four tiles that open a dialog, and last the
    // Demo Data tile, which acts at once. New harnesses keep an open dialog or loaded demo data
    // from reaching the next check.
    ImportHarness hs;
    hs.frame();
    for (const char* label : {"Open DXF", "Import Dir", "Load Library", "Demo Data", "Import Sheet",
                              "Drop DXF files here"})
        EXPECT_TRUE(hs.shows(label)) << label;

    struct Case {
        int tile;
        const char* title;  // dialog title shown, or null
    };
    for (const Case c : {Case{0, "Open DXF File"}, Case{1, "Import DXF Directory"},
                         Case{2, "Load Part Library"}, Case{4, "Import DXF as Sheet"}}) {
        SCOPED_TRACE(c.title);
        ImportHarness h;
        h.app.settings.last_import_dir = "/tmp";
        h.frame();
        // The row starts at 800 - 295 = 505 and the tiles are 120 apart, so 55 more lands inside
        // tile c.tile. For tile 4 that is 505 + 480 + 55 = 1040.
        h.click(800 - 295 + 120.0f * c.tile + 55, kTilesY + 36);
        EXPECT_TRUE(h.shows(c.title));
        // Another tile while a dialog is open: ignored (the sheet dialog does not block).
        const bool blocks = c.tile != 4;
        // Tile 3 is the probe, because its effect is easy to see: if the press gets through, the
        // demo data loads and the screen becomes 1; if the open dialog holds it back, the screen
        // stays 0.
        h.click(800 - 295 + 120.0f * 3 + 55, kTilesY + 36);
        EXPECT_EQ(h.app.ui.screen, blocks ? 0 : 1);
    }

    ImportHarness demo;
    demo.frame();
    demo.click(800 - 295 + 360 + 55, kTilesY + 36);
    EXPECT_EQ(demo.app.ui.screen, 1);
    // The summed quantity of the demo parts, not their number; the demo data has nine definitions,
    // as TransferIntoTheJob checks.
    EXPECT_EQ(demo.app.job.problem.total_quantity(), 78u);
}

TEST(ImportScreen, CtrlASelectsEveryCardWithEitherControlKey) {
    for (const int ctrl : {zentra::kKeyLeftControl, zentra::kKeyRightControl}) {
        SCOPED_TRACE(ctrl);
        ImportHarness h;
        ims_show_cards(h.app, {ims_card("a", 100, 50, tarsk::import::LayerCategory::Cut),
                               ims_card("b", 60, 40, tarsk::import::LayerCategory::Cut)});
        h.frame();
        // Here the control key is pressed by hand instead of through ctrl_key(), which knows the
        // left one only. The A that follows carries no modifier bits, so either key must count as
        // held until its release below.
        h.ctx.input().on_key(ctrl, zentra::KeyAction::Press, zentra::kModControl);
        h.key(zentra::kKeyA);
        h.ctx.input().on_key(ctrl, zentra::KeyAction::Release, 0);
        h.frame();
        // The selection holds one flag per card, so this also proves that it was sized to the two
        // cards.
        EXPECT_EQ(h.app.import_state.selection, (std::vector<bool>{true, true}));
    }
}

TEST(ImportScreen, SheetImportIsNotAvailable) {
    ImsFolder folder;
    const std::string path = folder.write("sheet.dxf", ims_two_parts());
    ImportHarness h;
    h.app.settings.last_import_dir = folder.dir.string();
    h.frame();
    // Tile 4 lies at 505 + 480 + 55 = 1040. The dialog it opens is drawn on layer 2, where
    // click_text looks unless told otherwise.
    h.click(800 - 295 + 480 + 55, kTilesY + 36);
    ASSERT_TRUE(h.app.import_state.sheet_dialog.open);
    // Type the name into the dialog's name field and confirm.
    ASSERT_TRUE(h.click_text("Enter filename..."));
    h.type("sheet.dxf");
    ASSERT_TRUE(h.click_text("Open"));
    // Confirming closes the dialog even though nothing is imported. The job must stay without
    // parts; a notice is the only result.
    EXPECT_FALSE(h.app.import_state.sheet_dialog.open);
    EXPECT_EQ(h.last_notice().title, "Not Available");
    EXPECT_EQ(h.last_notice().message, "Sheet import requires Dravik");
    EXPECT_TRUE(h.app.job.problem.parts.empty());
}

// --- One drawing into the preview -----------------------------------------------------------

TEST(ImportScreen, TwoLayerDrawingCategoriesHidingAndImportParts) {
    ImsFolder folder;
    // The ENGRAVE rectangle lies inside the CUT plate on purpose: were its layer imported along
    // with CUT, it would change the plate or add a part, and the names checked below would give
    // that away.
    const std::string path = folder.write(
        "plate.dxf", ims_drawing({"CUT", "ENGRAVE"}, ims_rect(0, 0, 100, 50, "CUT") +
                                                         ims_circle(300, 0, 20, "CUT") +
                                                         ims_rect(10, 10, 30, 20, "ENGRAVE")));
    ImportHarness h;
    ASSERT_TRUE(h.app.open_dxf_preview(path));
    h.frame();
    const auto& st = h.app.import_state;
    ASSERT_EQ(st.layers.size(), 2u);
    EXPECT_EQ(st.layers[0].category, tarsk::import::LayerCategory::Cut);
    EXPECT_EQ(st.layers[1].category, tarsk::import::LayerCategory::Mark);
    EXPECT_TRUE(h.shows("2 layers, 3 entities"));
    EXPECT_TRUE(h.shows("plate.dxf"));
    EXPECT_EQ(h.app.settings.last_import_dir, folder.dir.string());

    // "X" on the ENGRAVE row: segment 5 of the 120 px control at x 26.
    const float row1_top = 158 + 24 + 4 + 32;
    h.click(26 + 4 * 24 + 12, row1_top + 14);
    // Category, selection and visibility are changed by the one press. Together they make sure
    // that what Import Parts takes is what the preview shows.
    EXPECT_EQ(st.layers[1].category, tarsk::import::LayerCategory::Other);
    EXPECT_FALSE(st.layers[1].selected);
    EXPECT_FALSE(st.preview.is_layer_visible("ENGRAVE"));

    h.click(12 + 138, h.h - 64 + 16);  // Import Parts
    ASSERT_TRUE(st.parts_imported);
    // Two parts, both from CUT: the hidden layer adds none and uses up no number.
    EXPECT_EQ(h.part_names(), (std::vector<std::string>{"CUT#0", "CUT#1"}));

    // Back to "M": the layer shows again.
    h.app.import_state.parts_imported = false;
    h.frame();
    h.click(26 + 1 * 24 + 12, row1_top + 14);
    EXPECT_TRUE(st.preview.is_layer_visible("ENGRAVE"));
}

TEST(ImportScreen, ShowingOrHidingALayerFitsThePreviewToWhatIsShown) {
    ImsFolder folder;
    // The two layers lie far apart, CUT ending at x = 100 and Tabs at 1100, so the camera's bounds
    // tell plainly which of them the view was fitted to. The name Tabs matches no known category,
    // so its row starts unselected.
    const std::string path = folder.write(
        "frame.dxf", ims_drawing({"CUT", "Tabs"}, ims_rect(0, 0, 100, 50, "CUT") +
                                                      ims_rect(1000, 1000, 1100, 1100, "Tabs")));
    ImportHarness h;
    ASSERT_TRUE(h.app.open_dxf_preview(path));
    h.frame();
    const auto& st = h.app.import_state;
    ASSERT_EQ(st.layers.size(), 2u);
    ASSERT_FALSE(st.layers[1].selected);
    // A reference to the live camera, not a copy, so the checks after each press read the newly
    // fitted bounds.
    const auto& cam = st.preview.camera;
    EXPECT_LT(cam.world_max_x, 200.0f) << "only the CUT layer is shown at first";

    const float row1_top = 158 + 24 + 4 + 32;
    h.click(26 + 0 * 24 + 12, row1_top + 14);  // "C" on the Tabs row
    ASSERT_TRUE(st.preview.is_layer_visible("Tabs"));
    // Showing Tabs must widen the view to its far corner at 1100 and, as the check on world_min_x
    // demands, still take in the CUT layer, which starts at 0.
    EXPECT_GE(cam.world_max_x, 1100.0f);
    EXPECT_GE(cam.world_max_y, 1100.0f);
    EXPECT_LE(cam.world_min_x, 0.0f);

    h.click(26 + 4 * 24 + 12, row1_top + 14);  // "X" hides it again
    ASSERT_FALSE(st.preview.is_layer_visible("Tabs"));
    EXPECT_LT(cam.world_max_x, 200.0f);
}

// On a scaled display the file buttons run on past the left panel, under the preview: a press
// on the preview there neither closes the drawing nor opens a dialog, while the buttons still
// take presses inside the panel.
TEST(ImportScreen, PressesOnThePreviewDoNotReachTheFileButtonsWhenScaled) {
    ImsFolder folder;
    const std::string path =
        folder.write("plate.dxf", ims_drawing({"CUT"}, ims_rect(0, 0, 100, 50, "CUT")));
    for (const float scale : {1.5f, 2.0f}) {
        SCOPED_TRACE(scale);
        ImportHarness h;
        // The scale has to be set before the first frame, since the buttons get their positions
        // when they are drawn.
        h.ctx.ui_scale().content_scale = scale;
        ASSERT_TRUE(h.app.open_dxf_preview(path));
        h.frame();
        const auto& st = h.app.import_state;
        // Asks the context where the Close button was placed in the last frame. Without the check
        // below the test could pass for the wrong reason, namely that the button ends inside the
        // panel and a press at x = 315 misses it anyway.
        const auto close = h.ctx.widget_state(h.ctx.resolve_id(zentra::make_id("close_dxf")));
        ASSERT_GT(close.x + close.w, 320.0f);  // the case at hand: Close runs under the preview
        // x = 315 is past the left panel, which is 300 wide, yet still within the Close button's
        // rectangle. Only the preview may take this press.
        h.click(315, 80 + 10);
        EXPECT_TRUE(st.dxf_loaded);
        EXPECT_FALSE(st.open_dialog.open);
        EXPECT_FALSE(st.folder_dialog.open);
        h.click(280, 80 + 10);  // Close, inside the panel
        EXPECT_FALSE(st.dxf_loaded);
    }
}

TEST(ImportScreen, ImportPartsTakesWhatEachLayerRowShowsOfBlockReferences) {
    // Parts drawn as block references: the preview draws a reference, with everything its block
    // holds, in the reference's layer, and that layer's row shows and hides it. Import Parts
    // takes the same from each row, whatever layers the block's own entities are on.
    ImsFolder folder;
    // An 80 x 40 plate with a round hole of radius 5, both on PART. Its area is 3200 - 78.5, about
    // 3121.5. As a block it must arrive as one part with one hole.
    const std::string bracket = ims_rect(0, 0, 80, 40, "PART") + ims_circle(20, 20, 5, "PART");
    // `rows` are the layer rows expected after opening. `parts` and `all_parts` are the card names
    // of two imports from the same open drawing, first with the selection as guessed and then with
    // every row selected.
    struct Case {
        const char* what;
        std::string drawing;
        std::vector<std::string> rows;
        std::vector<std::string> parts;      // with the rows as guessed from their names
        std::vector<std::string> all_parts;  // with every row selected
    };
    const std::vector<Case> cases = {
        {"two references on layer 0 of a block drawn on its own layer",
         ims_drawing_with_block(
             {"0", "PART"}, "BRACKET", bracket,
             ims_insert("BRACKET", 0, 0, "0") + ims_insert("BRACKET", 100, 0, "0")),
         {"0"},
         {"0#0", "0#1"},
         {"0#0", "0#1"}},
        {"a reference on an unselected layer beside a part on CUT",
         ims_drawing_with_block(
             {"0", "CUT", "PART"}, "BRACKET", bracket,
             ims_rect(0, 100, 50, 150, "CUT") + ims_insert("BRACKET", 0, 0, "0")),
         {"0", "CUT"},
         {"CUT#0"},
         {"0#0", "CUT#1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = folder.write("blocks.dxf", c.drawing);
        ImportHarness h;
        ASSERT_TRUE(h.app.open_dxf_preview(path));
        auto& st = h.app.import_state;
        std::vector<std::string> rows;
        for (const auto& row : st.layers) rows.push_back(row.name);
        EXPECT_EQ(rows, c.rows);
        // In the first case the sole row is selected, so both references come in. In the second
        // the row of layer 0 starts unselected and leaves only CUT#0.
        h.app.import_parts_from_preview();
        EXPECT_EQ(h.part_names(), c.parts);
        for (const auto& part : st.parts) {
            // rfind with position 0 matches at the start only, so this picks the cards from layer
            // 0, the ones made from the block.
            if (part.name.rfind("0#", 0) != 0) continue;
            EXPECT_EQ(part.layer, "0");
            EXPECT_EQ(part.polygon.holes.size(), 1u);
            // The hole is a polygon standing in for a circle, so its area is slightly off the
            // exact 78.5; the tolerance of 5 allows for that but not for a lost hole.
            EXPECT_NEAR(part.area, 80 * 40 - 3.14159265 * 25, 5.0);
        }
        for (auto& row : st.layers) row.selected = true;
        // A second import replaces the cards instead of adding to them. The numbers run through
        // the rows in order, so the CUT part that was CUT#0 becomes CUT#1 behind 0#0.
        h.app.import_parts_from_preview();
        EXPECT_EQ(h.part_names(), c.all_parts);
    }
}

TEST(ImportScreen, TheRowOfTheUnnamedLayerImportsOnlyItsOwnParts) {
    // Entities written without a layer group, or on a layer named with spaces only, are listed
    // under a row without a name. Importing that row takes those entities (a block reference
    // with all its block holds, as the preview draws it there), not every layer's.
    ImsFolder folder;
    // Cuts the five characters of the pair 8, XX and their newlines out of an entity, which leaves
    // it without a layer group. The entity must have been built with the layer XX; otherwise find
    // returns npos and erase throws.
    const auto without_layer = [](std::string entity) {
        return entity.erase(entity.find("8\nXX\n"), 5);
    };
    const std::string unnamed = without_layer(ims_rect(0, 300, 80, 340, "XX"));
    struct Case {
        const char* what;
        std::string drawing;
        // A card is named by its layer, then # and its number, so parts of the nameless row start
        // with #. In the first case two CUT parts take 0 and 1 and the nameless one becomes #2.
        std::vector<std::string> parts;
    };
    const std::vector<Case> cases = {
        {"entities without a layer group beside parts on CUT",
         ims_drawing({"CUT"},
                     ims_rect(0, 0, 100, 50, "CUT") + ims_rect(200, 0, 260, 50, "CUT") + unnamed),
         {"CUT#0", "CUT#1", "#2"}},
        {"a layer named with spaces only",
         ims_drawing({"CUT", "   "},
                     ims_rect(0, 0, 100, 50, "CUT") + ims_rect(0, 300, 80, 340, "   ")),
         {"CUT#0", "#1"}},
        {"a block reference without a layer group",
         ims_drawing_with_block(
             {"CUT", "PART"}, "PLATE", ims_rect(0, 0, 80, 40, "PART"),
             ims_rect(0, 0, 100, 50, "CUT") + without_layer(ims_insert("PLATE", 0, 300, "XX"))),
         {"CUT#0", "#1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = folder.write("unnamed.dxf", c.drawing);
        ImportHarness h;
        ASSERT_TRUE(h.app.open_dxf_preview(path));
        auto& st = h.app.import_state;
        std::vector<std::string> rows;
        for (auto& row : st.layers) {
            rows.push_back(row.name);
            row.selected = true;
        }
        // A layer named with three spaces must be listed with an empty name too, just like
        // entities without a layer group. Both rows were selected above, so an import that took
        // all layers for the nameless row would bring extra cards.
        EXPECT_EQ(rows, (std::vector<std::string>{"CUT", ""}));
        h.app.import_parts_from_preview();
        EXPECT_EQ(h.part_names(), c.parts);
        for (const auto& part : st.parts) {
            if (part.name.front() != '#') continue;
            EXPECT_EQ(part.layer, "");
            // Rectangles have no rounding from curves, hence the tight tolerance: exactly the 80 x
            // 40 outline, whether drawn directly or through the block reference.
            EXPECT_NEAR(part.area, 80 * 40, 1e-6);
        }
    }
}

TEST(ImportScreen, LongFileAndLayerNamesEndInsideTheLeftPanel) {
    // Names as CAD programs write them: the layer's would cover its entity count, the file's
    // would run under the preview.
    ImsFolder folder;
    const std::string layer = "CUT_OUTER_CONTOUR_WITH_A_VERY_LONG_LAYER_NAME";
    const std::string file = "a very long part name with spaces and more words to overflow.dxf";
    const std::string path = folder.write(file, ims_two_parts(layer));
    ImportHarness h;
    ASSERT_TRUE(h.app.open_dxf_preview(path));
    h.frame();
    // These flags guard the loop below: if neither name were drawn, no width would be checked and
    // the test would pass without having tested anything.
    bool saw_file = false;
    bool saw_layer = false;
    for (const auto& cmd : h.ctx.draw_list().layer(0)) {
        const auto* t = std::get_if<zentra::paint::Text>(&cmd);
        if (t == nullptr) continue;
        const std::string text(t->text, t->length);
        // The right edge follows from the same width function the context lays text out with, so
        // the sum matches what the screen itself computed.
        const float right = t->pos.x + ims_text_width(text, t->size, nullptr);
        SCOPED_TRACE(text);
        if (text.rfind("a very", 0) == 0) {
            saw_file = true;
            // The panel is 300 wide, and 12 px of margin remain free before the preview begins.
            EXPECT_LE(right, 300.0f - 12.0f);
        } else if (text.rfind("CUT_OUTER", 0) == 0) {
            saw_layer = true;
            // The name starts at 152 in its row and the count column at 258, which leaves the name
            // 106 px. Even at size 10 the full 45 characters would take 225 px, so the name has to
            // be shortened.
            EXPECT_LT(right, t->pos.x - 152 + 258);  // the count column
        }
    }
    EXPECT_TRUE(saw_file);
    EXPECT_TRUE(saw_layer);
}

// Runs frames until the read under way has been applied (at most 60 s); true when it has.
bool settle_read(ImportHarness& h) {
    // read_ticket is 0 when no read is under way. A finished read is applied by a frame, so frames
    // must go on while waiting; the short sleep leaves the worker time. The limit uses the real
    // clock, because the harness clock runs ahead with the number of frames.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (h.app.import_state.read_ticket != 0 && std::chrono::steady_clock::now() < until) {
        h.frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return h.app.import_state.read_ticket == 0;
}

// A drawing is read while the frames go on: the screen says what it reads, a drawing opened
// after it is the one shown, and a layer import under way when the drawing is closed brings
// no cards.
TEST(ImportScreen, DrawingsAreReadWhileTheFramesGoOn) {
    ImsFolder folder;
    std::string many;
    // 1500 circles in 30 rows of 50, spaced 60 apart at radius 20, so that none touch and the
    // drawing takes a while to read. Circle 75, for instance, lands in column 25 of row 1, at
    // (1500, 60).
    for (int i = 0; i < 1500; ++i) many += ims_circle(60.0 * (i % 50), 60.0 * (i / 50), 20, "CUT");
    const std::string first = folder.write("first.dxf", ims_drawing({"CUT"}, many));
    const std::string second = folder.write("second.dxf", ims_two_parts("CUT"));
    ImportHarness h;
    // With no waiting time the call returns while the worker is still reading. The harness default
    // of 60 seconds would hide the states this test is about.
    h.app.import_wait = std::chrono::microseconds(0);
    const auto& st = h.app.import_state;

    h.app.start_open_dxf(first);
    ASSERT_NE(st.read_ticket, 0u) << "the drawing was read within the call";
    h.frame();
    EXPECT_TRUE(h.shows("Reading first.dxf ..."));
    EXPECT_FALSE(st.dxf_loaded);
    // Started while the first drawing is still being read. The ticket then stands for the newer
    // read, and the result of the older one must not be shown, even if it finishes later.
    h.app.start_open_dxf(second);
    ASSERT_TRUE(settle_read(h));
    EXPECT_TRUE(st.dxf_loaded);
    EXPECT_EQ(st.dxf_path, second);
    // Two entities can only be the second drawing; the first has 1500.
    EXPECT_EQ(st.preview.entities.size(), 2u);
    h.frame();
    EXPECT_FALSE(h.shows("Reading first.dxf ..."));
    EXPECT_FALSE(h.shows("Reading second.dxf ..."));

    h.app.start_open_dxf(first);
    ASSERT_TRUE(settle_read(h));
    EXPECT_EQ(st.preview.entities.size(), 1500u);
    h.app.start_layer_import();
    ASSERT_NE(st.read_ticket, 0u) << "the layers were read within the call";
    h.app.close_drawing();
    // Closing gives up the import at once by setting the ticket back to 0; it does not wait for
    // the worker.
    EXPECT_EQ(st.read_ticket, 0u);
    // Gives the worker time to finish the abandoned import, so that a late result would be waiting
    // for the frame below. Without the pause the checks could run before there was anything to
    // discard.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    h.frame();
    EXPECT_FALSE(st.parts_imported);
    EXPECT_TRUE(st.parts.empty());

    // Read to the end, the layers become cards as from the synchronous import.
    h.app.start_open_dxf(first);
    ASSERT_TRUE(settle_read(h));
    h.app.start_layer_import();
    ASSERT_TRUE(settle_read(h));
    EXPECT_TRUE(st.parts_imported);
    // The same import left to finish yields one card per circle. This shows that the empty list
    // above came from closing the drawing and not from an import that yields nothing.
    EXPECT_EQ(st.parts.size(), 1500u);
}

// Several drawings at once, from a folder or a drop, are read on the worker too: the screen
// says what it reads, and the cards come as from a read within the frame.
TEST(ImportScreen, FoldersAndFileListsAreReadWhileTheFramesGoOn) {
    ImsFolder folder;
    std::string many;
    // The same slow drawing as in the test above; b.dxf adds two parts, which makes 1502 in all.
    for (int i = 0; i < 1500; ++i) many += ims_circle(60.0 * (i % 50), 60.0 * (i / 50), 20, "CUT");
    const std::string a = folder.write("a.dxf", ims_drawing({"CUT"}, many));
    const std::string b = folder.write("b.dxf", ims_two_parts("CUT"));
    ImportHarness h;
    h.app.import_wait = std::chrono::microseconds(0);
    const auto& st = h.app.import_state;

    h.app.import_dxf_directory(folder.dir.string());
    ASSERT_NE(st.read_ticket, 0u) << "the folder was read within the call";
    h.frame();
    EXPECT_TRUE(h.shows("Reading " + folder.dir.filename().string() + " ..."));
    EXPECT_FALSE(st.parts_imported);
    ASSERT_TRUE(settle_read(h));
    EXPECT_TRUE(st.parts_imported);
    EXPECT_EQ(st.parts.size(), 1502u);
    // After a folder import dxf_path holds the folder. For a list of files, further down, it is
    // empty, since no single path stands for them.
    EXPECT_EQ(st.dxf_path, folder.dir.string());

    // Passed with b first on purpose. The cards still start with a#0, so the files are ordered by
    // name, and one counter runs through them: a takes 0 to 1499 and b ends with 1501.
    h.app.import_dxf_paths({b, a});
    ASSERT_NE(st.read_ticket, 0u) << "the files were read within the call";
    h.frame();
    EXPECT_TRUE(h.shows("Reading 2 files ..."));
    ASSERT_TRUE(settle_read(h));
    const auto names = h.part_names();
    ASSERT_EQ(names.size(), 1502u);
    EXPECT_EQ(names.front(), "a#0");
    EXPECT_EQ(names.back(), "b#1501");
    EXPECT_TRUE(st.dxf_path.empty());
    EXPECT_EQ(h.last_notice().message, "1502 parts from 2 files");
}

// "Load Library" reads the library off the GUI thread: the screen stays as it is until the
// parts are read, then they join the job and the workspace shows as from a read within the
// frame; a broken library leaves everything as it was.
TEST(ImportScreen, LibrariesAreReadWhileTheFramesGoOn) {
    ImsFolder folder;
    std::string parts;
    // Writes 2000 parts as JSON, each a ring of 64 points of radius 40 around (50, 50). The amount
    // keeps the reader busy long enough for the test to see the state before it has finished.
    // Codes run from L0 to L1999.
    for (int i = 0; i < 2000; ++i) {
        std::string ring;
        for (int k = 0; k < 64; ++k) {
            const double a = 2 * 3.141592653589793 * k / 64;
            // The separator goes before all points but the first, since JSON allows no trailing
            // comma. The parts are joined the same way below.
            ring += (k ? ", [" : "[") + std::to_string(50 + 40 * std::cos(a)) + ", " +
                    std::to_string(50 + 40 * std::sin(a)) + "]";
        }
        parts += std::string(i ? ",\n" : "") + R"({"code": "L)" + std::to_string(i) +
                 R"(", "quantity": 1, "polygon": {"outer": [)" + ring + R"(], "holes": []}})";
    }
    const std::string big =
        folder.write("big.tsklib", R"({"version": 1, "parts": [)" + parts + "]}");
    // Breaks off in the middle of the first part, so the file fails as JSON and not because of its
    // values.
    const std::string bad = folder.write("bad.tsklib", "{ \"version\": 1, \"parts\": [{ oops");
    ImportHarness h;
    h.app.library_wait = std::chrono::microseconds(0);
    // Draws a frame and then polls until no library work is left. The poll is a separate call
    // because the harness draws only the import screen and does not run the application's whole
    // frame.
    const auto settle = [&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!h.app.library_work.empty() && std::chrono::steady_clock::now() < until) {
            h.frame();
            h.app.poll_library_work(std::chrono::milliseconds(2));  // as the frame function does
        }
        return h.app.library_work.empty();
    };

    h.app.load_part_library_file(big);
    ASSERT_EQ(h.app.library_work.size(), 1u) << "the library was read within the call";
    h.frame();
    // Neither the screen nor the job may change while the read is under way; parts and screen
    // switch together once it has finished.
    EXPECT_EQ(h.app.ui.screen, 0);
    EXPECT_TRUE(h.app.job.part_list.empty());
    ASSERT_TRUE(settle());
    EXPECT_EQ(h.app.ui.screen, 1);
    ASSERT_EQ(h.app.job.part_list.size(), 2000u);
    EXPECT_EQ(h.app.job.part_list.back().code, "L1999");
    // The definition's id equals its index in the job, 1999 for the last of 2000 added to an empty
    // job.
    EXPECT_EQ(h.app.job.problem.parts.back().id, 1999u);
    EXPECT_EQ(h.last_notice().title, "Library Loaded");
    EXPECT_EQ(h.last_notice().message, "2000 parts");
    EXPECT_EQ(h.app.settings.last_library_dir, folder.dir.string());

    // Goes back to the import screen so that the failed load can be seen to leave it there. The
    // 2000 parts of the good library must survive as well.
    h.app.ui.screen = 0;
    h.app.load_part_library_file(bad);
    ASSERT_TRUE(settle());
    EXPECT_EQ(h.app.ui.screen, 0);
    EXPECT_EQ(h.app.job.part_list.size(), 2000u);
    EXPECT_EQ(h.last_notice().title, "Load Failed");
}

TEST(ImportScreen, LayerRowsFromNamesAndTheOneLayerRule) {
    ImsFolder folder;
    struct Case {
        const char* what;
        std::vector<std::string> layers;
        std::vector<tarsk::import::LayerCategory> categories;
    };
    using LC = tarsk::import::LayerCategory;
    // The first case shows the guess from names: 0 means nothing, CUT cuts, TEXT marks. The other
    // two show that a drawing with a single layer is taken as Cut whatever its name says, even one
    // named for engraving or called 0.
    const std::vector<Case> cases = {
        {"0, CUT, TEXT", {"0", "CUT", "TEXT"}, {LC::Other, LC::Cut, LC::Mark}},
        {"a sole layer named for engraving", {"Engraving"}, {LC::Cut}},
        {"a sole layer 0", {"0"}, {LC::Cut}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string entities;
        // One 50 x 50 square per layer, 200 apart, because a layer without entities might get no
        // row.
        for (std::size_t i = 0; i < c.layers.size(); ++i)
            entities += ims_rect(200.0 * i, 0, 200.0 * i + 50, 50, c.layers[i]);
        const std::string path = folder.write("layers.dxf", ims_drawing(c.layers, entities));
        ImportHarness h;
        ASSERT_TRUE(h.app.open_dxf_preview(path));
        const auto& rows = h.app.import_state.layers;
        ASSERT_EQ(rows.size(), c.categories.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].name, c.layers[i]);
            EXPECT_EQ(rows[i].category, c.categories[i]);
            // The starting selection follows from the category: rows of category Other start
            // unselected, Cut and Mark rows start selected.
            EXPECT_EQ(rows[i].selected, c.categories[i] != LC::Other);
        }
    }
    // Import Parts names per layer; a 40-character layer name (two-byte letters) is cut to
    // at most 31 bytes of valid UTF-8 and keeps its number.
    std::string long_name;
    // The letter is written as two bytes and the b as a string of its own, because a hexadecimal
    // escape would go on to swallow a b as another digit. Twenty rounds of three bytes make 60.
    for (int i = 0; i < 20; ++i)
        long_name +=
            "\xC3\xA4"
            "b";
    // Drops the last byte, the final b, so the name ends on a whole two-byte letter and is itself
    // valid UTF-8. Any broken letter found below must then come from the shortening.
    long_name = long_name.substr(0, 59);  // 40 characters
    const std::string path = folder.write(
        "named.dxf", ims_drawing({"CUT", "TEXT", long_name},
                                 ims_rect(0, 0, 50, 50, "CUT") + ims_rect(100, 0, 150, 50, "TEXT") +
                                     ims_rect(200, 0, 250, 50, long_name) +
                                     ims_rect(300, 0, 350, 50, long_name)));
    ImportHarness h;
    ASSERT_TRUE(h.app.open_dxf_preview(path));
    for (auto& row : h.app.import_state.layers) row.selected = true;
    h.app.import_parts_from_preview();
    const auto names = h.part_names();
    ASSERT_EQ(names.size(), 4u);
    EXPECT_EQ(names[0], "CUT#0");
    EXPECT_EQ(names[1], "TEXT#1");
    // Two parts share the long layer name and differ by their number alone. Had the shortening cut
    // the end off, number included, the two would be equal.
    EXPECT_NE(names[2], names[3]);
    for (const std::string& name : {names[2], names[3]}) {
        EXPECT_LE(name.size(), 31u);
        EXPECT_TRUE(ims_valid_utf8(name)) << name;
    }
}

TEST(ImportScreen, FailedFilesLeaveTheScreenAsItWas) {
    ImsFolder folder;
    const std::string good = folder.write("good.dxf", ims_two_parts("CUT"));
    struct Case {
        const char* what;
        std::string path;
        const char* reason;  // in the toast
    };
    // The last case has two lines that meet at (10, 0) but do not return to the start: one chain,
    // left open. It reads well as a DXF, so the failure is about its content and not its format.
    const std::vector<Case> cases = {
        {"missing", (folder.dir / "gone.dxf").string(), "File not found"},
        {"not a DXF", folder.write("text.dxf", "hello, this is no drawing\n"), ""},
        {"no closed outline",
         folder.write("open.dxf", ims_drawing({"0"}, ims_line(0, 0, 10, 0, "0") +
                                                         ims_line(10, 0, 10, 10, "0"))),
         "no closed outline: 1 open chain"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ImportHarness h;
        // A drawing that opened well comes first, so that there is something to lose. The failed
        // import must leave its path, layers and entity count untouched.
        ASSERT_TRUE(h.app.open_dxf_preview(good));
        const auto entities = h.app.import_state.preview.entity_count();
        h.app.import_dxf_paths({c.path});
        EXPECT_EQ(h.last_notice().title, "Load Failed");
        EXPECT_NE(h.last_notice().message.find(c.reason), std::string::npos)
            << h.last_notice().message;
        // The toast is a single line, so a reason from the reader must not bring line breaks with
        // it.
        EXPECT_EQ(h.last_notice().message.find('\n'), std::string::npos);
        const auto& st = h.app.import_state;
        EXPECT_TRUE(st.dxf_loaded);
        EXPECT_EQ(st.dxf_path, good);
        EXPECT_EQ(st.preview.entity_count(), entities);
        EXPECT_EQ(st.layers.size(), 1u);
        // The failure has to reach the event log too, as an error naming the file. The last entry
        // is checked, so nothing may be logged after it.
        const auto log = h.app.solve.event_log();
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back().source, "Import");
        EXPECT_EQ(log.back().level, "ERROR");
        EXPECT_NE(log.back().message.find(voskel::import_ui::file_name_of(c.path)),
                  std::string::npos);
        h.frame();
        EXPECT_TRUE(h.shows("good.dxf"));
    }
}

// --- Several files and folders --------------------------------------------------------------

TEST(ImportScreen, DroppedFilesBecomeCardsWithOneCounter) {
    ImsFolder folder;
    const std::string bracket = folder.write("bracket.dxf", ims_two_parts());
    const std::string anchor = folder.write("anchor.dxf", ims_two_parts());
    ImportHarness h;
    h.app.ui.screen = 1;
    // Starts from the workspace, so a drop has to bring the import screen back. The files are
    // given as bracket, anchor and come out as anchor, bracket, with the numbers 0 to 3 running on
    // across both instead of starting again per file.
    h.app.import_dxf_files({bracket, anchor});
    EXPECT_EQ(h.app.ui.screen, 0);
    EXPECT_EQ(h.part_names(),
              (std::vector<std::string>{"anchor#0", "anchor#1", "bracket#2", "bracket#3"}));
    // The entities are on layer 0, which a name alone would leave as Other; as the sole layer of
    // its drawing it counts as Cut.
    for (const auto& p : h.app.import_state.parts)
        EXPECT_EQ(p.category, tarsk::import::LayerCategory::Cut);
    EXPECT_EQ(h.last_notice().title, "Imported");
    EXPECT_EQ(h.last_notice().message, "4 parts from 2 files");
    // Several files make cards directly, so no drawing is loaded in the preview and there is no
    // single path to remember.
    EXPECT_TRUE(h.app.import_state.dxf_path.empty());
    EXPECT_FALSE(h.app.import_state.dxf_loaded);
    EXPECT_EQ(h.app.settings.last_import_dir, folder.dir.string());
}

TEST(ImportScreen, DropFilterTable) {
    ImsFolder folder;
    // Two ways to have no part: no entity at all, and one line that encloses nothing. Both files
    // read without error, so they must not be counted as skipped.
    const std::string empty1 = folder.write("e1.dxf", ims_drawing({"0"}, ""));
    const std::string empty2 =
        folder.write("e2.dxf", ims_drawing({"0"}, ims_line(0, 0, 5, 5, "0")));
    struct Case {
        std::vector<std::string> paths;
        const char* title;
        const char* message;
    };
    // The path with dir.rev shows that the extension is taken from the last name and not from a
    // folder with a dot. PART.DXF and part.Dxf fail with "Load Failed" instead of "No DXF Files",
    // which shows that the filter accepted them in any case. One unreadable file alone is a failed
    // load; in a list such files are only counted as skipped.
    const std::vector<Case> cases = {
        {{(folder.dir / "notes.txt").string()}, "No DXF Files", "Only .dxf files are supported"},
        {{"/nowhere/dir.rev/drawing"}, "No DXF Files", "Only .dxf files are supported"},
        {{empty1, empty2}, "No Parts Found", "2 files, 0 closed shapes"},
        // Files that cannot be read are not drawings without shapes.
        {{"/nowhere/a.dxf", "/nowhere/b.dxf"},
         "No Parts Found",
         "2 files, 0 closed shapes (2 skipped)"},
        {{empty1, (folder.dir / "missing.dxf").string()},
         "No Parts Found",
         "2 files, 0 closed shapes (1 skipped)"},
        {{"/nowhere/PART.DXF"}, "Load Failed", nullptr},
        {{"/nowhere/part.Dxf"}, "Load Failed", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.paths.front());
        ImportHarness h;
        h.app.ui.screen = 2;
        h.app.import_dxf_files(c.paths);
        EXPECT_EQ(h.last_notice().title, c.title);
        // A null message means the text is not compared, as it holds the reason for the failed
        // read; there only the title counts.
        if (c.message) {
            EXPECT_EQ(h.last_notice().message, c.message);
        }
        EXPECT_FALSE(h.app.import_state.parts_imported);
        EXPECT_FALSE(h.app.import_state.dxf_loaded);
    }
}

TEST(ImportScreen, FolderImportSkipsWhatItCannotRead) {
    ImsFolder folder;
    folder.write("a.dxf", ims_two_parts());
    folder.write("B.DXF", ims_two_parts());
    folder.write("notes.txt", "not a drawing");
    folder.write("broken.dxf", "0\nSECTION\n2\nENTITIES\n0\nLINE\n10\nxyz");
    // A folder with the ending of a drawing and a link whose target does not exist: both match by
    // name, yet neither can be read as a file. The import must pass over them and still take the
    // two good drawings.
    fs::create_directory(folder.dir / "x.dxf");
    fs::create_symlink(folder.dir / "missing_target.dxf", folder.dir / "dangling.dxf");
    ImportHarness h;
    h.app.settings.last_import_dir = "/tmp";
    EXPECT_NO_THROW(h.app.import_dxf_directory(folder.dir.string()));
    const auto names = h.part_names();
    ASSERT_EQ(names.size(), 4u);
    // B comes before a because the names are compared by byte value, capitals first. With two
    // parts per file, B takes 0 and 1 and a starts at 2.
    EXPECT_EQ(names[0], "B#0");
    EXPECT_EQ(names[2], "a#2");
    EXPECT_EQ(h.app.import_state.dxf_path, folder.dir.string());
    EXPECT_TRUE(h.app.import_state.parts_imported);
    EXPECT_EQ(h.last_notice().title, "Imported");
    EXPECT_NE(h.last_notice().message.find("skipped"), std::string::npos);
    int warnings = 0;
    for (const auto& e : h.app.solve.event_log())
        if (e.source == "Import" && e.level == "WARN") ++warnings;
    EXPECT_GE(warnings, 1);  // the dangling link, and the broken file when it does not parse

    // A folder that does not exist: no exception, nothing changes.
    EXPECT_NO_THROW(h.app.import_dxf_directory((folder.dir / "nope").string()));
    // The four cards of the import before are still there: a folder that cannot be read does not
    // clear the screen.
    EXPECT_EQ(h.part_names().size(), 4u);
}

TEST(ImportScreen, FolderThatCannotBeReadIsNotCalledEmpty) {
    ImsFolder folder;
    const std::string plain = folder.write("notes.dxf", ims_two_parts());
    fs::create_directory(folder.dir / "locked");
    folder.write("locked/a.dxf", ims_two_parts());
    struct Case {
        std::string folder;
        const char* name;
    };
    // One path that does not exist and one that is a file. The file has the ending of a drawing,
    // yet handed over as a folder it must be refused, not imported.
    std::vector<Case> cases = {
        {(folder.dir / "nope").string(), "nope"},
        {plain, "notes.dxf"},
    };
    // Root reads every folder whatever its permissions.
    if (::geteuid() != 0) {
        // Taking away the read permission makes listing the folder fail. This comes after
        // locked/a.dxf was written, so a folder wrongly reported as empty would in fact hold a
        // drawing.
        fs::permissions(folder.dir / "locked", fs::perms::owner_write | fs::perms::owner_exec);
        cases.push_back({(folder.dir / "locked").string(), "locked"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        ImportHarness h;
        h.app.import_dxf_directory(c.folder);
        EXPECT_EQ(h.last_notice().title, "Import Failed");
        EXPECT_EQ(h.last_notice().kind, voskel::NoticeKind::Error);
        // Checks the beginning of the message only. What follows the colon is the reason and may
        // differ between systems.
        EXPECT_EQ(h.last_notice().message.rfind(
                      "Cannot read the folder " + std::string(c.name) + ": ", 0),
                  0u)
            << h.last_notice().message;
        EXPECT_FALSE(h.app.import_state.parts_imported);
    }
    // Gives the permissions back, or the folder's destructor could not list and remove it. The
    // loop above uses EXPECT checks, which do not leave the test early, so this line is reached
    // even when a case fails.
    fs::permissions(folder.dir / "locked", fs::perms::owner_all);
}

TEST(ImportScreen, FolderDialogSetsTheImportFolder) {
    ImsFolder folder;
    folder.write("one.dxf", ims_two_parts());
    folder.write("two.dxf", ims_two_parts());
    folder.write("readme.txt", "x");
    ImportHarness h;
    h.frame();
    // Opens the dialog by setting its state and not through a tile, so that it starts in the
    // test's own folder. The frame after it draws the Select button that click_text looks for.
    h.app.import_state.folder_dialog.open = true;
    h.app.import_state.folder_dialog.current_dir = folder.dir.string();
    h.app.import_state.folder_dialog.stale = true;
    h.frame();
    ASSERT_TRUE(h.click_text("Select"));
    EXPECT_FALSE(h.app.import_state.folder_dialog.open);
    EXPECT_EQ(h.app.settings.last_import_dir, folder.dir.string());
    // Two drawings of two parts each; readme.txt adds nothing.
    EXPECT_EQ(h.part_names().size(), 4u);
}

// --- Stock --------------------------------------------------------------------------------------

TEST(ImportScreen, StockSelectionAndPresets) {
    ImportHarness h;
    // The first entry is ordinary. The second has a size that matches no preset, material 12 and
    // thickness -2, both outside their lists, and a quantity of 3.
    h.app.settings.stock_list = {{2500, 1250, 3, 4, 0, "a"}, {2500, 1200, 12, -2, 3, "b"}};
    h.app.select_stock(0);
    EXPECT_EQ(h.app.settings.sheet_preset_idx, 3);
    EXPECT_EQ(h.app.import_state.material_choice, 3);
    EXPECT_EQ(h.app.import_state.thickness_choice, 4);
    h.app.select_stock(1);
    // No preset measures 2500 x 1200, so the index becomes -1. Material 12 is brought down to the
    // last choice, 7, and thickness -2 up to 0.
    EXPECT_EQ(h.app.settings.sheet_preset_idx, -1);
    EXPECT_EQ(h.app.settings.material_selection, 7);
    EXPECT_EQ(h.app.settings.thickness_selection, 0);
    EXPECT_FLOAT_EQ(h.app.settings.sheet_height, 1200.0f);
    ims_show_cards(h.app, {ims_card("p", 10, 10, tarsk::import::LayerCategory::Cut)});
    h.frame();
    // The stock list shows the entry's own material, 12, as a question mark, while the sheet text
    // two lines down names the material that was selected in its place.
    EXPECT_TRUE(h.shows("? 1.5mm"));
    EXPECT_TRUE(h.shows("x3"));
    EXPECT_TRUE(h.shows("2500x1200 Galv 1.5mm"));
    // The chooser steps past the last entry to the custom size, which keeps the sheet.
    h.click(500, h.h - 112 + 14);
    // Index -1 stands for a sheet that belongs to no stock entry. The chooser was on the last
    // entry, 1, so one step leads there, and the size of the entry it left is kept.
    EXPECT_EQ(h.app.settings.active_stock_idx, -1);
    EXPECT_TRUE(h.shows("Custom (2500x1200)"));
}

// The job's parts were nested on a 3000 x 1500 sheet; a smaller stock sheet chosen on this
// screen must not keep that layout on show, hanging off the new sheet (and in every export).
TEST(ImportScreen, ChoosingAnotherStockSheetDropsTheLayoutOnShow) {
    struct Case {
        const char* name;
        // A plain function pointer is enough, since the lambdas capture nothing and get the
        // harness as argument. Both ways must lead to stock entry 1 and to the same clean-up.
        void (*choose)(ImportHarness&);
    };
    const Case cases[] = {
        {"stock list", [](ImportHarness& h) { EXPECT_TRUE(h.click_text("Alum 2mm", 0)); }},
        {"nest onto", [](ImportHarness& h) { h.click(500, h.h - 112 + 14); }},
    };
    for (const Case& c : cases) {
        ImportHarness h;
        h.app.settings.stock_list = {{3000, 1500, 0, 5, 0, "a"}, {2440, 1220, 2, 1, 0, "b"}};
        h.app.select_stock(0);
        h.app.add_part(tarsk::Polygon({{0, 0}, {900, 0}, {900, 600}, {0, 600}}), "P1", "Plate");
        {
            tarsk::records::NestingSolution layout;
            // The 900 x 600 part at (2000, 800) reaches to (2900, 1400). That fits on 3000 x 1500
            // but sticks out of 2440 x 1220, so keeping the layout would be visibly wrong.
            layout.sheets.push_back(
                {0, 0, {tarsk::records::Placement{0, 0, {2000, 800}, 0.0, false, 0}}});
            // The block around this ends before the frame is drawn, so the mutex is free again
            // when the application runs and may want it itself.
            std::lock_guard lock(h.app.solve.results_mutex);
            h.app.solve.results.solution = layout;
        }
        ims_show_cards(h.app, {ims_card("p", 10, 10, tarsk::import::LayerCategory::Cut)});
        h.frame();
        c.choose(h);
        EXPECT_EQ(h.app.settings.active_stock_idx, 1) << c.name;
        EXPECT_FLOAT_EQ(h.app.settings.sheet_width, 2440.0f) << c.name;
        // ASSERT and not EXPECT, because the next line takes front(), which needs a sheet to
        // exist.
        ASSERT_FALSE(h.app.job.problem.sheets.empty()) << c.name;
        EXPECT_DOUBLE_EQ(h.app.job.problem.sheets.front().boundary.bbox().max_x, 2440.0) << c.name;
        std::lock_guard lock(h.app.solve.results_mutex);
        // The layout is gone altogether, not refitted. The job's sheet was changed as well, which
        // the check on the boundary shows.
        EXPECT_FALSE(h.app.solve.results.solution.has_value()) << c.name;
    }
}

// --- Part cards -------------------------------------------------------------------------------

TEST(PartCards, SelectionAssignAndCounter) {
    using LC = tarsk::import::LayerCategory;
    ImportHarness h;
    ims_show_cards(h.app, {ims_card("a", 100, 50, LC::Cut), ims_card("b", 60, 60, LC::Cut),
                           ims_card("c", 10, 10, LC::Cut)});
    h.frame();
    EXPECT_TRUE(h.shows("0/3"));
    EXPECT_TRUE(h.shows("Select Parts to Assign"));
    // Cards: content top 198 + 4, 88 apart; press on their titles.
    h.click(500, 202 + 40);
    h.click(500, 202 + 88 + 40);
    EXPECT_TRUE(h.shows("2/3"));
    EXPECT_TRUE(h.shows("Assign to 2 Selected"));
    // Colours settle after their transition, with the pointer away from the buttons.
    h.ctx.input().on_cursor_pos({1500, 900});
    // Forty frames are 0.64 s on the harness clock. Without the wait, the colours read below would
    // be somewhere between two states, and with the pointer on a button they would be its hover
    // colours.
    for (int i = 0; i < 40; ++i) h.frame();
    const auto theme = h.ctx.style();
    // fill_at finds a button by its top-left corner. With some but not all cards selected, the
    // button at (398, 117) wears the warning colours, and Assign at (308, 154) the primary ones
    // because it has something to act on.
    EXPECT_TRUE(
        ims_same_colour(*h.fill_at(398, 117),
                        zentra::GetButtonColors(zentra::ButtonVariant::Warning, theme).background));
    EXPECT_TRUE(
        ims_same_colour(*h.fill_at(308, 154),
                        zentra::GetButtonColors(zentra::ButtonVariant::Primary, theme).background));
    // The choices are indices into the lists of materials and thicknesses; 3 stands for Copper in
    // the one and 4.0 mm in the other.
    h.app.import_state.material_choice = 3;
    h.app.import_state.thickness_choice = 3;
    h.click(308 + 90, 154 + 17);
    const auto& parts = h.app.import_state.parts;
    EXPECT_EQ(parts[0].material, "Copper");
    EXPECT_FLOAT_EQ(parts[0].thickness, 4.0f);
    EXPECT_EQ(parts[0].status, tarsk::import::ImportStatus::Ready);
    // The third card was not selected, so Assign leaves it without material. It is the one counted
    // as pending in the button's text below.
    EXPECT_TRUE(parts[2].material.empty());
    h.frame();
    EXPECT_TRUE(h.shows("Copper  4.0mm"));
    EXPECT_TRUE(h.shows("Go to Nest (2 parts, 1 pending)"));
}

TEST(PartCards, NoCardTooltipOverAnOpenDialog) {
    using LC = tarsk::import::LayerCategory;
    ImportHarness h;
    ims_show_cards(h.app, {ims_card("a", 100, 50, LC::Cut), ims_card("b", 60, 60, LC::Cut),
                           ims_card("c", 10, 10, LC::Cut), ims_card("d", 10, 20, LC::Cut),
                           ims_card("e", 30, 10, LC::Cut)});
    // Runs through both dialogs in turn with the same harness, closing each before the next one
    // opens.
    for (auto* dialog : {&h.app.import_state.open_dialog, &h.app.import_state.folder_dialog}) {
        dialog->open = true;
        // The pointer rests on the dialog, over the third card, for two seconds.
        h.ctx.input().on_cursor_pos({800, 202 + 2 * 88 + 40});
        // 125 frames of 16 ms make the two seconds.
        for (int i = 0; i < 125; ++i) h.frame();
        EXPECT_FALSE(h.shows("c.dxf#0"));
        dialog->open = false;
    }
    // The control: with the pointer unmoved and no dialog open, 0.64 s are enough for the tooltip.
    // The two seconds above would therefore have shown it, had the dialog not held it back.
    for (int i = 0; i < 40; ++i) h.frame();
    EXPECT_TRUE(h.shows("c.dxf#0"));
}

TEST(PartCards, ACardCutByTheListEdgeHasNoTooltipBeyondIt) {
    using LC = tarsk::import::LayerCategory;
    // The list shows y 198 to 884 of a 1000 high window; card k spans 202 + 88 k - scroll and
    // 82 more. Beyond the list lie the assignment row above and the stock chooser below.
    struct Case {
        const char* what;
        float scroll;
        const char* tip;
        zentra::Vec2 outside;
        zentra::Vec2 inside;
    };
    // Card 7 spans 818 to 900, so y = 895 is on the card but below the list's edge at 884, while
    // 870 is on both. Scrolled by 40, card 0 spans 162 to 244, so 170 is above the list's top at
    // 198 and 220 is inside.
    const Case cases[] = {
        {"last card, over the stock chooser", 0.0f, "p7.dxf#0", {800, 895}, {800, 870}},
        {"first card, over the Assign button", 40.0f, "p0.dxf#0", {400, 170}, {400, 220}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ImportHarness h;
        std::vector<tarsk::import::ImportedPart> cards;
        for (int i = 0; i < 30; ++i)
            cards.push_back(ims_card("p" + std::to_string(i), 50, 50, LC::Cut));
        ims_show_cards(h.app, std::move(cards));
        h.app.import_state.card_scroll = c.scroll;
        h.ctx.input().on_cursor_pos(c.outside);
        // Sixty frames are 0.96 s, and the same wait is used inside the list, where the tooltip
        // must appear. This makes the absence outside meaningful.
        for (int i = 0; i < 60; ++i) h.frame();
        EXPECT_FALSE(h.shows(c.tip));
        h.ctx.input().on_cursor_pos(c.inside);
        for (int i = 0; i < 60; ++i) h.frame();
        EXPECT_TRUE(h.shows(c.tip));
    }
}

TEST(PartCards, TheWheelOnAnOpenDialogLeavesTheCardsWhereTheyAre) {
    using LC = tarsk::import::LayerCategory;
    ImportHarness h;
    std::vector<tarsk::import::ImportedPart> cards;
    // Thirty cards take 30 x 88 = 2640 px against about 686 shown, so there is something to
    // scroll. With few cards the offset would stay 0 in any case.
    for (int i = 0; i < 30; ++i)
        cards.push_back(ims_card("p" + std::to_string(i), 50, 50, LC::Cut));
    ims_show_cards(h.app, std::move(cards));
    h.app.import_state.folder_dialog.open = true;
    h.ctx.input().on_cursor_pos({800, 500});
    h.frame();
    for (int i = 0; i < 5; ++i) {
        h.ctx.input().on_scroll(0, -3);
        h.frame();
    }
    EXPECT_EQ(h.app.import_state.card_scroll, 0.0f);
    // The dialog closes and one frame passes before the wheel turns again at the same spot. Now
    // the list must move, which proves that the wheel input itself works.
    h.app.import_state.folder_dialog.open = false;
    h.frame();
    h.ctx.input().on_scroll(0, -3);
    h.frame();
    EXPECT_GT(h.app.import_state.card_scroll, 0.0f);
}

TEST(PartCards, QuantityTextAndStepper) {
    struct Case {
        const char* text;
        int quantity;
    };
    // The text is read as a leading number and anything after it is ignored; spaces and a sign in
    // front are accepted. The result is held to 0 to 999: -4 becomes 0, 5000 becomes 999, and text
    // without a leading number gives 0.
    for (const Case c : {Case{"12ab", 12}, Case{"ab", 0}, Case{"", 0}, Case{"-4", 0}, Case{"+7", 7},
                         Case{"999", 999}, Case{"5000", 999}, Case{" 3", 3}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(voskel::import_ui::parse_quantity(c.text), c.quantity);
    }

    using LC = tarsk::import::LayerCategory;
    ImportHarness h;
    ims_show_cards(h.app, {ims_card("a", 100, 50, LC::Cut, "", 0, 999),
                           ims_card("b", 100, 50, LC::Cut, "", 0, 0)});
    h.frame();
    const float card_x = 308;  // content left 300 + 8
    const float W = h.w - 316;
    // With a window 1600 wide, W is 1284 and Q is 1496. From Q the minus box starts at 0, the
    // field at 24 and the plus box at 68; 11 is half the width of a step box.
    const float Q = card_x + W - 96;
    auto& parts = h.app.import_state.parts;
    // Both limits are tried first: plus at 999 and minus at 0 must change nothing, neither
    // wrapping round nor going below zero.
    h.click(Q + 68 + 11, 202 + 5 + 11);  // plus at 999
    EXPECT_EQ(parts[0].quantity, 999);
    h.click(Q + 11, 202 + 88 + 5 + 11);  // minus at 0
    EXPECT_EQ(parts[1].quantity, 0);
    h.click(Q + 68 + 11, 202 + 88 + 5 + 11);  // plus
    EXPECT_EQ(parts[1].quantity, 1);
    // The step also rewrites the text kept for the field, or the card would go on showing the old
    // number.
    EXPECT_EQ(h.app.import_state.quantity_texts[1], "1");

    // Typing into the field: at most 3 characters, committed with Enter.
    h.click(Q + 24 + 20, 202 + 88 + 5 + 11);
    for (int i = 0; i < 3; ++i) h.key(zentra::kKeyBackspace);
    h.type("12ab");
    // The fourth character is dropped while typing. Enter then reads "12a" as 12 and writes the
    // text back as the plain number.
    EXPECT_EQ(h.app.import_state.quantity_texts[1], "12a");
    h.key(zentra::kKeyEnter);
    h.frame();
    EXPECT_EQ(parts[1].quantity, 12);
    EXPECT_EQ(h.app.import_state.quantity_texts[1], "12");

    // Letters only, committed by a press elsewhere.
    h.click(Q + 24 + 20, 202 + 5 + 11);
    // Three backspaces empty the field whatever it holds, as it takes at most three characters.
    for (int i = 0; i < 3; ++i) h.key(zentra::kKeyBackspace);
    h.type("ab");
    h.click(500, 202 + 88 + 40);
    h.frame();
    EXPECT_EQ(parts[0].quantity, 0);

    // A step box pressed while the field holds typed text steps from the typed number.
    struct StepCase {
        const char* typed;
        bool plus;
        int quantity;
    };
    for (const StepCase c : {StepCase{"50", true, 51}, StepCase{"50", false, 49},
                             StepCase{"999", true, 999}, StepCase{"ab", false, 0}}) {
        SCOPED_TRACE(std::string(c.typed) + (c.plus ? " +" : " -"));
        h.click(Q + 24 + 20, 202 + 5 + 11);
        for (int i = 0; i < 3; ++i) h.key(zentra::kKeyBackspace);
        h.type(c.typed);
        // The press on the box first takes the focus from the field and so commits the typed text;
        // the step then starts from there. "50" gives 51 or 49, "999" stays at the upper limit,
        // and "ab" counts as 0 and cannot go lower.
        h.click(Q + (c.plus ? 68 : 0) + 11, 202 + 5 + 11);
        EXPECT_EQ(parts[0].quantity, c.quantity);
        EXPECT_EQ(h.app.import_state.quantity_texts[0], std::to_string(c.quantity));
        // Leaving the field once more checks that the typed text is not committed a second time
        // over the stepped number.
        h.click(500, 202 + 88 + 40);  // leaves the field
        h.frame();
        EXPECT_EQ(parts[0].quantity, c.quantity);
    }
}

TEST(PartCards, UndoInAQuantityFieldStaysWithItsPart) {
    // A ready card and a pending one (quantity 3) below it; two values are typed in one of the
    // cards. After the list changes, Ctrl+Z in the first card's field may only go back within
    // what was typed for the part now shown there.
    using LC = tarsk::import::LayerCategory;
    struct Case {
        const char* what;
        std::size_t typed_card;
        const char* first;
        const char* second;
        bool new_import;  // the cards are replaced instead of sent to the job
        int first_after;  // quantity of the first card after Ctrl+Z and Enter
    };
    // In the first case 8 belongs to the card that was sent, so the pending card must keep its 3
    // and not fall back to 5. In the second, 6 and 9 were typed for the pending card itself, so
    // undo rightly goes from 9 to 6. In the third the new card keeps its 2.
    const Case cases[] = {
        {"Go to Nest: the pending card moved up", 0, "5", "8", false, 3},
        {"Go to Nest: the pending card keeps its own history", 1, "6", "9", false, 6},
        {"a new import", 0, "5", "8", true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ImportHarness h;
        ims_show_cards(h.app, {ims_card("a", 100, 50, LC::Cut, "Mild Steel", 6.0f),
                               ims_card("b", 60, 40, LC::Cut, "", 0.0f, 3)});
        h.frame();
        const float field_x = 308 + (h.w - 316) - 96 + 24 + 20;
        const auto field_y = [](std::size_t card) {
            return 202 + 88.0f * static_cast<float>(card) + 5 + 11;
        };
        h.click(field_x, field_y(c.typed_card));
        for (const char* typed : {c.first, c.second}) {
            // Ctrl+A selects the field's text so that the typing replaces it. Done twice, this
            // leaves one earlier value in the history for Ctrl+Z to find.
            h.ctrl_key(zentra::kKeyA);
            h.type(typed);
        }
        h.key(zentra::kKeyEnter);
        h.frame();
        auto& parts = h.app.import_state.parts;
        if (c.new_import) {
            ims_show_cards(h.app, {ims_card("c", 30, 30, LC::Cut, "", 0.0f, 2)});
        } else {
            // The number in the label is the ready card's quantity: 8 where the values were typed
            // there, 1 where they went into the other card. The second card has no material and is
            // the one pending.
            const std::string label =
                "Go to Nest (" + std::to_string(parts[0].quantity) + " parts, 1 pending)";
            ASSERT_TRUE(h.click_text(label, 0));
            ASSERT_EQ(parts.size(), 1u);
        }
        h.frame();
        h.click(field_x, field_y(0));
        h.ctrl_key(zentra::kKeyZ);
        // Enter commits whatever the field holds after the undo, so a history taken over from
        // another part would show up as a wrong quantity.
        h.key(zentra::kKeyEnter);
        h.frame();
        EXPECT_EQ(parts[0].quantity, c.first_after);
        EXPECT_EQ(h.app.import_state.quantity_texts[0], std::to_string(c.first_after));
    }
}

TEST(PartCards, AFieldRunningPastTheListEdgeTakesNoClickThere) {
    using LC = tarsk::import::LayerCategory;
    // The list shows y 198 to 884; card k's field spans 206 + 88 k - scroll and 22 more.
    struct Case {
        const char* what;
        float scroll;
        std::size_t card;
        float hidden_y;   // on the field, beyond the list
        float visible_y;  // on the field, inside the list
    };
    // Card 8 scrolled by 30 has its field from 880 to 902, cut by the list's edge at 884: 895 is
    // hidden and 882 visible. Card 0 scrolled by 20 has it from 186 to 208, cut by the top at 198:
    // 192 is hidden and 203 visible.
    const Case cases[] = {
        {"under the stock chooser", 30.0f, 8, 895.0f, 882.0f},
        {"above the list", 20.0f, 0, 192.0f, 203.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ImportHarness h;
        std::vector<tarsk::import::ImportedPart> cards;
        for (int i = 0; i < 30; ++i)
            cards.push_back(ims_card("p" + std::to_string(i), 50, 50, LC::Cut, "Mild Steel", 6.0f));
        ims_show_cards(h.app, std::move(cards));
        h.app.import_state.card_scroll = c.scroll;
        h.frame();
        const float field_x = 308 + (h.w - 316) - 96 + 24 + 20;
        const auto& parts = h.app.import_state.parts;
        h.click(field_x, c.hidden_y);
        h.type("55");
        // A press elsewhere would commit the typed text if the hidden part of the field had taken
        // the focus. All cards are then checked, not just the one under the pointer.
        h.click(500, 400);
        h.frame();
        for (const auto& part : parts) EXPECT_EQ(part.quantity, 1) << part.name;
        // The part of the field inside the list takes the click as ever.
        h.click(field_x, c.visible_y);
        // One backspace removes the starting quantity of 1, so that the 7 replaces it instead of
        // joining it.
        h.key(zentra::kKeyBackspace);
        h.type("7");
        h.click(500, 400);
        h.frame();
        EXPECT_EQ(parts[c.card].quantity, 7);
    }
}

// On a scaled display the quantity field stays between its step boxes: the plus box is not
// hidden under it, and a press on the plus box steps the quantity without opening the field.
TEST(PartCards, TheQuantityFieldLeavesThePlusBoxInSightWhenScaled) {
    using LC = tarsk::import::LayerCategory;
    for (const float scale : {1.0f, 1.5f, 2.0f}) {
        SCOPED_TRACE(scale);
        ImportHarness h;
        h.ctx.ui_scale().content_scale = scale;
        ims_show_cards(h.app, {ims_card("a", 100, 50, LC::Cut, "", 0, 5)});
        h.frame();
        const float Q = 308 + (h.w - 316) - 96;
        // The id is the shared name of the quantity fields derived with the card's index, here 0.
        // It must be resolved by the context before its state can be asked for, and the state
        // exists only once a frame was drawn.
        const zentra::WidgetId field = h.ctx.resolve_id(zentra::make_id("card_qty").derive(0));
        const auto box = h.ctx.widget_state(field);
        EXPECT_FLOAT_EQ(box.x, Q + 24);
        // The field has 68 - 24 = 44 px at most, at any scale. A field that grew with the scale
        // would cover the plus box and take its press, which the focus check at the end would
        // notice.
        EXPECT_LE(box.x + box.w, Q + 68);  // the plus box starts there
        h.click(Q + 68 + 11, 202 + 5 + 11);
        EXPECT_EQ(h.app.import_state.parts[0].quantity, 6);
        EXPECT_FALSE(h.ctx.is_focused(field));
    }
}

TEST(PartCards, ATypedQuantityScrolledOutOfViewStillGoesToTheJob) {
    using LC = tarsk::import::LayerCategory;
    ImportHarness h;
    std::vector<tarsk::import::ImportedPart> cards;
    for (int i = 0; i < 20; ++i)
        cards.push_back(ims_card("p" + std::to_string(i), 50, 50, LC::Cut, "Mild Steel", 6.0f));
    ims_show_cards(h.app, std::move(cards));
    h.frame();
    const float Q = 308 + (h.w - 316) - 96;
    h.click(Q + 24 + 20, 202 + 5 + 11);  // the first card's field
    h.key(zentra::kKeyBackspace);
    h.type("25");
    // The wheel takes the first card out of view; the field keeps its text meanwhile.
    h.ctx.input().on_cursor_pos({800, 500});
    for (int i = 0; i < 4; ++i) {
        h.ctx.input().on_scroll(0, -3);
        h.frame();
    }
    // Card 0 spans 202 to 284 unscrolled, so more than 100 px of scroll puts all of it above the
    // list's top edge at 198.
    ASSERT_GT(h.app.import_state.card_scroll, 100.0f);
    h.frame();
    // The press on Go to Nest commits the text before its release moves the cards.
    ASSERT_TRUE(h.click_text("Go to Nest (20 parts)", 0));
    ASSERT_EQ(h.app.job.part_list.size(), 20u);
    // The quantity is held in the part list and in the part definition, and both must have
    // received the typed number.
    EXPECT_EQ(h.app.job.part_list[0].quantity, 25u);
    EXPECT_EQ(h.app.job.problem.parts[0].quantity, 25u);
}

TEST(PartCards, GoToNestTable) {
    using LC = tarsk::import::LayerCategory;
    struct Case {
        const char* what;
        std::vector<tarsk::import::ImportedPart> parts;
        // The label counts pieces, the sum of the quantities, while `moved` and `left` count
        // cards. In the first case 2 + 3 gives 5 parts in the label but only two definitions in
        // the job.
        const char* label;
        std::size_t moved;
        std::size_t left;
    };
    auto invalid = ims_card("bad", 10, 10, LC::Cut, "Mild Steel", 2.0f);
    invalid.invalid_reason = "a hole crosses or touches the outer outline";
    // The stored status still says what ims_card worked out before the reason was set, so it is
    // computed again here.
    invalid.status = invalid.compute_status();
    // To be sent, a card must be Cut, valid, have material and thickness, and a quantity above 0.
    // A card that lacks only the assignment counts as pending; mark parts, invalid ones and those
    // with quantity 0 stay without being counted as either.
    const std::vector<Case> cases = {
        {"two ready, one pending",
         {ims_card("a", 100, 50, LC::Cut, "Mild Steel", 2.0f, 2),
          ims_card("b", 10, 10, LC::Cut, "Copper", 4.0f, 3), ims_card("c", 5, 5, LC::Cut)},
         "Go to Nest (5 parts, 1 pending)",
         2,
         1},
        {"only a mark part",
         {ims_card("m", 10, 10, LC::Mark, "Copper", 4.0f)},
         "No Cut Parts",
         0,
         1},
        {"pending only",
         {ims_card("p", 10, 10, LC::Cut), ims_card("q", 10, 10, LC::Cut)},
         "Assign Material to 2 Parts",
         0,
         2},
        {"an invalid part is never sent",
         {invalid, ims_card("ok", 9, 9, LC::Cut, "Brass", 1.5f)},
         "Go to Nest (1 parts)",
         1,
         1},
        {"quantity 0 is neither",
         {ims_card("z", 9, 9, LC::Cut, "Brass", 1.5f, 0)},
         "No Cut Parts",
         0,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ImportHarness h;
        const std::size_t before = h.app.job.problem.parts.size();
        ims_show_cards(h.app, c.parts);
        h.frame();
        EXPECT_TRUE(h.shows(c.label));
        h.click(308 + 100, h.h - 112 + 34 + 16);
        EXPECT_EQ(h.app.job.problem.parts.size() - before, c.moved);
        EXPECT_EQ(h.app.import_state.parts.size(), c.left);
        // The screen changes to the workspace only when a card was moved; a press with nothing
        // ready must leave the user where the cards are.
        EXPECT_EQ(h.app.ui.screen, c.moved > 0 ? 1 : 0);
    }
}

TEST(PartCards, TransferIntoTheJob) {
    using LC = tarsk::import::LayerCategory;
    ImportHarness h;
    h.app.load_demo_data();
    const std::size_t before = h.app.job.problem.parts.size();
    ASSERT_EQ(before, 9u);
    // Without sheets in the job the transfer has to add one itself, which is checked below as
    // exactly one.
    h.app.job.problem.sheets.clear();
    h.app.settings.stock_list = {{3000, 1500, 0, 5, 3, "s"}};
    h.app.settings.active_stock_idx = 0;
    h.app.settings.max_sheets = 10;
    // A step of 90 degrees gives 360 / 90 = 4 rotations in the problem's settings.
    h.app.settings.rotation_step = 90;
    auto ready = ims_card("plate#0", 100, 50, LC::Cut, "Mild Steel", 6.0f, 4);
    ims_show_cards(h.app, {ready, ims_card("c", 5, 5, LC::Cut)});
    // The ready card is unselected and the pending one selected. When the first leaves, the flags
    // must move up with the cards, so the one remaining flag has to be true.
    h.app.import_state.selection = {false, true};
    h.app.import_state.quantity_texts = {"4", "1"};
    h.app.transfer_imported_parts();
    const auto& job = h.app.job;
    ASSERT_EQ(job.problem.parts.size(), before + 1);
    const auto& def = job.problem.parts.back();
    // The new definition follows the nine of the demo data and gets id 9, equal to its index; the
    // part list entry points back to it by the same number.
    EXPECT_EQ(def.id, before);
    EXPECT_EQ(def.quantity, 4u);
    EXPECT_NEAR(def.shape.area(), 5000.0, 1e-6);
    ASSERT_EQ(job.part_list.size(), before + 1);
    EXPECT_EQ(job.part_list.back().code, "plate#0");
    EXPECT_EQ(job.part_list.back().definition_index, before);
    EXPECT_EQ(job.part_list.back().quantity, 4u);
    ASSERT_EQ(job.problem.sheets.size(), 1u);  // the default sheet
    EXPECT_EQ(job.problem.settings.rotation_steps, 4);
    // The active stock entry has three sheets, and that limit replaces the 10 set above.
    EXPECT_EQ(h.app.settings.max_sheets, 3);
    ASSERT_EQ(h.app.import_state.parts.size(), 1u);
    EXPECT_EQ(h.app.import_state.selection, std::vector<bool>{true});
    EXPECT_TRUE(h.app.import_state.parts_imported);
    EXPECT_EQ(h.app.ui.screen, 1);

    // A stock entry without quantity leaves max_sheets.
    h.app.settings.stock_list[0].quantity = 0;
    h.app.settings.max_sheets = 10;
    ims_show_cards(h.app, {ready});
    h.app.transfer_imported_parts();
    EXPECT_EQ(h.app.settings.max_sheets, 10);
    // This time the only card was sent. With none left, the screen goes back from the cards to its
    // state before the import.
    EXPECT_FALSE(h.app.import_state.parts_imported);
}

TEST(PartCards, AreaTextAndNameShortening) {
    // The area comes in square millimetres and is shown in square metres, with four decimals for
    // the small one and three for the larger. C2 B2 is the superscript two in UTF-8.
    EXPECT_EQ(voskel::import_ui::format_area_m2(5000), "0.0050 m\xC2\xB2");
    EXPECT_EQ(voskel::import_ui::format_area_m2(25000), "0.025 m\xC2\xB2");
    using LC = tarsk::import::LayerCategory;
    ImportHarness h;
    // A window of 632 px leaves room for ten characters of the name, so 25 letters become eight
    // and two dots. The context must be told the new size as well.
    h.w = 246 + 316 + 70;  // m = 10
    h.ctx.set_display_size({h.w, h.h});
    auto part = ims_card("abcdefghijklmnopqrstuvwxy", 50, 100, LC::Cut);
    part.unitless = true;
    ims_show_cards(h.app, {part});
    h.frame();
    EXPECT_TRUE(h.shows("abcdefgh.."));
    bool unit_note = false;
    // Searches inside the texts, because the note may be part of a longer line, which shows()
    // would not match.
    for (const auto& t : h.texts())
        if (t.find("no units in the drawing: taken as mm") != std::string::npos) unit_note = true;
    EXPECT_TRUE(unit_note);
}

TEST(PartCards, ManyCardsLayOutOnlyWhatIsInView) {
    using LC = tarsk::import::LayerCategory;
    ImportHarness h;
    std::vector<tarsk::import::ImportedPart> parts;
    for (int i = 0; i < 2000; ++i)
        parts.push_back(ims_card("p#" + std::to_string(i), 10, 10, LC::Cut));
    ims_show_cards(h.app, std::move(parts));
    h.frame();
    const auto names = h.texts();
    const auto drawn = std::count_if(names.begin(), names.end(),
                                     [](const std::string& t) { return t.rfind("p#", 0) == 0; });
    // About 686 px of list at 88 px per card show eight or nine cards. The loose bounds allow for
    // a few beyond the edges but not for all 2000.
    EXPECT_GT(drawn, 3);
    EXPECT_LT(drawn, 20);
    // Scrolls by exactly 1500 cards, which brings card 1500 to the top of the list. It must be
    // drawn there and the first card no longer, so the range drawn moves with the scroll.
    h.app.import_state.card_scroll = 88.0f * 1500;
    h.frame();
    EXPECT_TRUE(h.shows("p#1500"));
    EXPECT_FALSE(h.shows("p#0"));
}

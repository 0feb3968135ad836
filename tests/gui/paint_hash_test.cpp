/*
 * Pins down which parts of a DrawList enter its frame hash and which do not. An empty list is
 * compared with a local FNV-1a over hand-built bytes, which fixes the layer header layout; the
 * other tests record pairs of lists and compare their hashes. Equal hashes mark fields that are
 * left out on purpose, so adding such a field to the hash fails here as surely as dropping one
 * that counts.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "zentra/paint/draw_list.hpp"
#include "zentra/paint/draw_list_hash.hpp"

namespace {

using zentra::Color;
using zentra::Rect;
using namespace zentra::paint;

// Works apart from the library's own hashing, so the two check each other. The byte is mixed in
// before the multiplication, and the unsigned product wraps at 64 bits.
std::uint64_t fnv1a(const std::uint8_t* p, std::size_t n) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
    return h;
}

TEST(PaintHash, EmptyListIsFnvOverLayerHeaders) {
    std::uint8_t bytes[64] = {};
    // Four headers of 16 bytes, with the layer index in the first byte: 0, 1, 2 and 3 at offsets
    // 0, 16, 32 and 48. The remaining bytes stay zero as the layers hold no commands.
    for (int i = 0; i < 4; ++i) bytes[16 * i] = static_cast<std::uint8_t>(i);
    DrawList list;
    EXPECT_EQ(compute_draw_list_hash(list), fnv1a(bytes, 64));
}

TEST(PaintHash, FollowsWhatShowsOnScreen) {
    // A fresh list per call, so two hashes differ by the recorded commands alone.
    auto hash_of = [](auto record) {
        DrawList list;
        record(list);
        return compute_draw_list_hash(list);
    };
    const Color red(1, 0, 0, 1);
    const auto base = hash_of([&](DrawList& l) { l.add_text({1, 2}, "hello", red, 12); });
    EXPECT_EQ(base, hash_of([&](DrawList& l) { l.add_text({1, 2}, "hello", red, 12); }));
    EXPECT_NE(base, hash_of([&](DrawList& l) { l.add_text({1, 2}, "hellp", red, 12); }));
    // The mono variant hashes like plain text with the same arguments.
    EXPECT_EQ(base, hash_of([&](DrawList& l) { l.add_text_mono({1, 2}, "hello", red, 12); }));
    EXPECT_NE(base, hash_of([&](DrawList& l) { l.add_text({1, 3}, "hello", red, 12); }));
    // The same command on another layer is another frame.
    EXPECT_NE(base, hash_of([&](DrawList& l) {
                  l.push_layer(1);
                  l.add_text({1, 2}, "hello", red, 12);
              }));

    const Rect r{0, 0, 10, 10};
    const auto rect = hash_of([&](DrawList& l) { l.add_rect_filled(r, red, 2, 0.999f); });
    // The last argument stays out of the hash, for rectangles and for the lines below, whereas
    // radius and colour count.
    EXPECT_EQ(rect, hash_of([&](DrawList& l) { l.add_rect_filled(r, red, 2, 0.5f); }));
    EXPECT_NE(rect, hash_of([&](DrawList& l) { l.add_rect_filled(r, red, 3, 0.999f); }));
    EXPECT_NE(rect, hash_of([&](DrawList& l) { l.add_rect_filled(r, red.darken(0.1f), 2); }));

    const auto line = hash_of([&](DrawList& l) { l.add_line({0, 0}, {1, 1}, red, 1, 0.999f); });
    EXPECT_EQ(line, hash_of([&](DrawList& l) { l.add_line({0, 0}, {1, 1}, red, 1, 0.1f); }));

    // Kinds outside the payload table count by index only.
    const auto img = hash_of([&](DrawList& l) { l.add_image(r, 1, red); });
    // Another rectangle and another image number leave the hash as it was; the kind still sets it
    // apart from a filled rectangle.
    EXPECT_EQ(img, hash_of([&](DrawList& l) { l.add_image({5, 5, 6, 6}, 2, red); }));
    EXPECT_NE(img, rect);

    Polyline open;
    open.points = {{0, 0}, {1, 0}};
    Polyline closed = open;
    closed.closed = true;
    EXPECT_NE(hash_of([&](DrawList& l) { l.add_command(open); }),
              hash_of([&](DrawList& l) { l.add_command(closed); }));
}

TEST(PaintHash, RichTextHashesRunText) {
    const char a[] = "abc";
    const char b[] = "abd";
    auto hash_run = [](const char* text) {
        RichText rt;
        // The run covers three characters, and the two texts part at the third, so the hash has to
        // read the run to its end.
        rt.runs = {TextRun{text, 3, 1, 10, {}}};
        DrawList list;
        list.add_command(rt);
        return compute_draw_list_hash(list);
    };
    EXPECT_NE(hash_run(a), hash_run(b));
}

}  // namespace

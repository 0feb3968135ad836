// The bottom-left placer as a search over a placement::Layout: what it stores is the layout's
// hazards, its snapshots are the layout's, and its cancel hook is asked between two angle
// searches of one part.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <numeric>
#include <random>

#include "support/placement_shapes.hpp"
#include "tarsk/placement/blf_placer.hpp"
#include "tarsk/placement/layout.hpp"

namespace tarsk::placement {
namespace {

using testing::instances_of;
using testing::placed_outlines;
using testing::rect;
using testing::rotated_table;
using testing::star;

constexpr double kHalfTurn = std::numbers::pi;

// Three odd shapes, one with a hole, four angles each, two locked obstacles on a small sheet.
struct StoreProblem {
    std::vector<Polygon> parts;
    std::vector<double> angles{0.0, kHalfTurn / 2, kHalfTurn, 3 * kHalfTurn / 2};
    std::vector<std::vector<Polygon>> table;
    std::vector<InstanceRef> instances;
    std::vector<Polygon> obstacles{rect(0, 0, 80, 40), rect(300, 150, 60, 110)};
    BBox sheet{0, 0, 500, 300};

    StoreProblem() {
        parts.push_back(star(1, 22, 12, 30));
        parts.push_back(rect(0, 0, 55, 30));
        Polygon holed = rect(0, 0, 70, 70);
        holed.add_hole({{15, 15}, {15, 55}, {55, 55}, {55, 15}});
        parts.push_back(holed);
        table = rotated_table(parts, angles);
        instances = instances_of({5, 4, 2});
    }
};

// Places `order` one instance at a time at the given rotation indices.
std::vector<records::Placement> place_stepwise(BLFPlacer& placer, const StoreProblem& pb,
                                               const std::vector<std::uint32_t>& order,
                                               const std::vector<std::uint64_t>& rot) {
    std::vector<records::Placement> out;
    for (std::uint32_t k : order) {
        const InstanceRef inst = pb.instances[k];
        const auto best = placer.find_best_placement(inst.part, {rot[k]}, pb.angles);
        if (!best.found) continue;
        records::Placement pl;
        placer.commit_placement(inst.part, inst.instance, best.position, rot[k], pb.angles, pl);
        out.push_back(pl);
    }
    return out;
}

BBox merged_boxes(const Layout& layout, std::size_t count) {
    BBox b;
    for (std::size_t k = 0; k < count; ++k) b = b.merged(layout.hazard(k).box);
    return b;
}

// The dense box list and the bounds follow every edit of a layout, and a prefix restore keeps
// the snapshot's own entries; serials are never shared.
TEST(BLFLayoutStore, LayoutBoxesAndBoundsFollowEveryEdit) {
    Layout layout(BBox{0, 0, 100, 100});
    EXPECT_TRUE(layout.bounds().is_empty());
    const auto check = [&layout](const char* step) {
        ASSERT_EQ(layout.boxes().size(), layout.size()) << step;
        for (std::size_t i = 0; i < layout.size(); ++i) {
            EXPECT_EQ(layout.boxes()[i], layout.hazard(i).box) << step << " hazard " << i;
        }
        EXPECT_EQ(layout.bounds(), merged_boxes(layout, layout.size())) << step;
    };
    layout.add(rect(0, 0, 10, 10), HazardKind::Obstacle);
    layout.add(rect(50, 60, 70, 90), HazardKind::Placed, 1);
    layout.add(rect(20, 0, 30, 5), HazardKind::Placed, 2);
    check("add");
    const Layout::Snapshot snap = layout.snapshot();
    layout.replace(1, rect(40, 0, 45, 8));
    check("replace");
    EXPECT_EQ(layout.hazard(1).tag, 1u);
    EXPECT_NE(layout.hazard(1).serial, snap[1]->serial);
    layout.remove(0);
    check("remove");
    EXPECT_EQ(layout.bounds(), (BBox{20, 0, 85, 8}));
    layout.restore(snap, 2);
    check("prefix restore");
    ASSERT_EQ(layout.size(), 2u);
    EXPECT_EQ(&layout.hazard(1), snap[1].get());
    EXPECT_EQ(layout.bounds(), (BBox{0, 0, 120, 150}));
    layout.restore(snap, 99);
    check("whole restore");
    EXPECT_EQ(layout.size(), 3u);
    layout.clear();
    check("clear");
    EXPECT_TRUE(layout.bounds().is_empty());
    for (std::size_t i = 0; i < snap.size(); ++i) {
        for (std::size_t j = i + 1; j < snap.size(); ++j) {
            EXPECT_NE(snap[i]->serial, snap[j]->serial);
        }
    }
}

// The store is the layout: obstacles first (as obstacles), then each placement as a placed
// hazard holding exactly the placed outline; the layout's own rule finds no pair colliding and
// every placed outline colliding with its own hazard; used_bbox is the layout's bounds.
TEST(BLFLayoutStore, StoredPartsAreTheLayoutsHazards) {
    const StoreProblem pb;
    BLFPlacer placer;
    placer.configure(pb.parts, pb.instances, pb.table, pb.sheet, BLFPlacerConfig{}, &pb.obstacles);
    std::vector<std::uint32_t> order(pb.instances.size());
    std::iota(order.begin(), order.end(), 0u);
    std::vector<std::uint64_t> rot(order.size());
    for (std::size_t k = 0; k < rot.size(); ++k) rot[k] = k % pb.angles.size();
    const auto placements = place_stepwise(placer, pb, order, rot);
    ASSERT_GE(placements.size(), 8u);

    const Layout& layout = placer.layout();
    ASSERT_EQ(layout.size(), pb.obstacles.size() + placements.size());
    EXPECT_EQ(placer.stored_count(), layout.size());
    EXPECT_EQ(layout.frame(), pb.sheet);
    EXPECT_EQ(placer.used_bbox(), layout.bounds());
    EXPECT_EQ(layout.bounds(), merged_boxes(layout, layout.size()));
    for (std::size_t k = 0; k < pb.obstacles.size(); ++k) {
        EXPECT_EQ(layout.hazard(k).kind, HazardKind::Obstacle);
        EXPECT_EQ(layout.hazard(k).box, pb.obstacles[k].bbox());
    }
    const auto outlines = placed_outlines(placements, pb.parts);
    for (std::size_t i = 0; i < placements.size(); ++i) {
        const std::size_t k = pb.obstacles.size() + i;
        const Hazard& h = layout.hazard(k);
        EXPECT_EQ(h.kind, HazardKind::Placed);
        EXPECT_EQ(h.tag, (std::uint64_t{placements[i].part_id} << 32) | placements[i].instance);
        EXPECT_EQ(layout.boxes()[k], h.box);
        EXPECT_EQ(h.shape.holes.size(), outlines[i].holes.size());
        // The record's outline and the stored one are the same geometry.
        EXPECT_LT(std::fabs(h.box.min_x - outlines[i].bbox().min_x), 1e-6) << i;
        EXPECT_LT(std::fabs(h.box.min_y - outlines[i].bbox().min_y), 1e-6) << i;
        EXPECT_NEAR(common_area(h.shape, outlines[i]), std::fabs(outlines[i].area()), 1e-3);
        // By the layout's rule: inside the frame, clear of every other hazard, and colliding
        // with its own.
        EXPECT_TRUE(layout.inside_frame(outlines[i])) << i;
        EXPECT_EQ(layout.first_collision(outlines[i], k), Layout::npos) << i;
        EXPECT_TRUE(layout.pair_collides(outlines[i], outlines[i].bbox(), k)) << i;
    }
}

// Snapshots are the layout's: restoring any prefix brings back exactly those hazards (the same
// shared entries), their bounds and their area, and the placer then finds what a placer
// holding only that prefix finds.
TEST(BLFLayoutStore, RestoredPrefixIsTheLayoutPrefix) {
    const StoreProblem pb;
    const std::size_t n = pb.instances.size();
    std::mt19937 rng(77);
    BLFPlacer placer;
    placer.configure(pb.parts, pb.instances, pb.table, pb.sheet, BLFPlacerConfig{}, &pb.obstacles);
    const BLFPlacerSnapshot base = placer.snapshot();
    ASSERT_EQ(base.size(), pb.obstacles.size());
    for (int trial = 0; trial < 12; ++trial) {
        std::vector<std::uint32_t> order(n);
        std::iota(order.begin(), order.end(), 0u);
        std::shuffle(order.begin(), order.end(), rng);
        std::vector<std::uint64_t> rot(n);
        for (auto& r : rot) r = rng() % pb.angles.size();
        placer.restore(base, base.size());
        const auto placements = place_stepwise(placer, pb, order, rot);
        const BLFPlacerSnapshot snap = placer.snapshot();
        ASSERT_EQ(snap.hazards.size(), placer.layout().size());
        EXPECT_EQ(snap.used_bbox, placer.layout().bounds());

        const std::size_t keep = base.size() + rng() % (placements.size() + 1);
        placer.restore(snap, keep);
        const Layout& layout = placer.layout();
        ASSERT_EQ(layout.size(), keep);
        double area = 0.0;
        for (std::size_t k = 0; k < keep; ++k) {
            EXPECT_EQ(&layout.hazard(k), snap.hazards[k].get()) << "hazard " << k;
            area += layout.hazard(k).area;
        }
        EXPECT_EQ(layout.bounds(), merged_boxes(layout, keep));
        EXPECT_EQ(placer.used_bbox(), layout.bounds());
        EXPECT_DOUBLE_EQ(placer.placed_area(), area);

        // A placer that placed only the prefix searches the same next position, for every
        // part and angle.
        BLFPlacer fresh;
        fresh.configure(pb.parts, pb.instances, pb.table, pb.sheet, BLFPlacerConfig{},
                        &pb.obstacles);
        for (std::size_t i = 0; i + base.size() < keep; ++i) {
            const auto& pl = placements[i];
            std::uint64_t r = 0;
            while (r < pb.angles.size() && pb.angles[r] != pl.rotation) ++r;
            const auto best = fresh.find_best_placement(pl.part_id, {r}, pb.angles);
            ASSERT_TRUE(best.found);
            records::Placement again;
            fresh.commit_placement(pl.part_id, pl.instance, best.position, r, pb.angles, again);
            ASSERT_EQ(again, pl) << "trial " << trial << " placement " << i;
        }
        for (std::uint32_t part = 0; part < pb.parts.size(); ++part) {
            for (std::uint64_t r = 0; r < pb.angles.size(); ++r) {
                const auto a = placer.find_best_placement(part, {r}, pb.angles);
                const auto b = fresh.find_best_placement(part, {r}, pb.angles);
                ASSERT_EQ(a.found, b.found) << "trial " << trial;
                if (a.found) {
                    EXPECT_EQ(a.position, b.position) << "trial " << trial << " part " << part;
                }
            }
        }
    }
}

// The cancel hook is asked between two angle searches of find_best_placement, never before the
// first: a cancel there returns "not found" (interrupted) instead of the best of the angles
// searched so far. The all-rotations pass stops the same way without placing the instance.
TEST(BLFLayoutStore, CancelIsAskedBetweenAngles) {
    const StoreProblem pb;
    const std::vector<std::uint64_t> all{0, 1, 2, 3};
    BLFPlacer placer;
    placer.configure(pb.parts, pb.instances, pb.table, pb.sheet, BLFPlacerConfig{}, nullptr);

    struct Case {
        int answer_true_at;  // the ask that answers true (0: never)
        bool found;
        std::uint64_t searches;
        int asks;
    };
    const Case cases[] = {
        {0, true, 4, 3},   // asked between each pair of the four angles
        {1, false, 1, 1},  // stop after the first angle: not placed at it
        {3, false, 3, 3},  // stop before the last angle
    };
    for (const Case& c : cases) {
        int asks = 0;
        placer.set_cancel([&asks, &c] { return ++asks == c.answer_true_at; });
        const std::uint64_t before = placer.find_position_calls();
        const auto best = placer.find_best_placement(0, all, pb.angles);
        EXPECT_EQ(best.found, c.found) << "stop at ask " << c.answer_true_at;
        EXPECT_EQ(best.interrupted, !c.found) << "stop at ask " << c.answer_true_at;
        EXPECT_EQ(placer.find_position_calls() - before, c.searches);
        EXPECT_EQ(asks, c.asks);
    }

    // One angle: nothing is between, so a raised flag does not stop that search.
    placer.set_cancel([] { return true; });
    const auto one = placer.find_best_placement(0, {2}, pb.angles);
    EXPECT_TRUE(one.found);
    EXPECT_FALSE(one.interrupted);

    // The all-rotations pass: asked before each instance and between its angles; the instance
    // whose search was cut is not placed, the earlier ones are, and the layout stays valid.
    BLFPlacerConfig every_angle;
    every_angle.single_rotation = false;
    placer.configure(pb.parts, pb.instances, pb.table, pb.sheet, every_angle, nullptr);
    std::vector<std::uint32_t> order(pb.instances.size());
    std::iota(order.begin(), order.end(), 0u);
    const std::vector<std::uint64_t> rot(order.size(), 0);
    placer.set_cancel({});
    const auto whole = placer.place_order(order, rot, pb.angles);
    ASSERT_EQ(whole.placed_count, order.size());
    // Instance 0: one ask before it, three between its angles; instance 1: one before it and
    // one after its first angle, which stops the pass.
    int asks = 0;
    placer.set_cancel([&asks] { return ++asks >= 6; });
    const auto cut = placer.place_order(order, rot, pb.angles);
    EXPECT_EQ(asks, 6);
    ASSERT_EQ(cut.placed_count, 1u);
    EXPECT_EQ(cut.placements[0], whole.placements[0]);
    EXPECT_EQ(placer.stored_count(), 1u);
}

}  // namespace
}  // namespace tarsk::placement

// A part or instance index that one of the engine's own layers hands another out of range is a
// programming fault: checked builds stop at the layer that receives it instead of quietly
// dropping or skipping the entry.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "greedy/greedy_run.hpp"
#include "tarsk/optimizers/multi_start_frame.hpp"
#include "voskel_test/shapes.hpp"

namespace {

using tarsk::Polygon;
using tarsk::records::Placement;
using tarsk::records::SheetResult;

SheetResult sheet_naming_part(std::uint32_t part_id) {
    SheetResult s;
    Placement p;
    p.part_id = part_id;
    p.position = {10, 10};
    s.placements = {Placement{}, p};
    return s;
}

}  // namespace

TEST(LayerAssertionDeathTest, OutOfRangeIndicesBetweenLayersAbort) {
#ifdef NDEBUG
    GTEST_SKIP() << "invariant assertions are off in NDEBUG builds";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::vector<Polygon> outlines{voskel_test::rect(5, 5)};
    const std::vector<std::uint32_t> quantities{2};
    const Polygon sheet = voskel_test::rect(100, 100);
    struct Case {
        const char* name;
        std::function<void(std::uint32_t bad)> run;  // in range for bad = 0
        const char* message;
    };
    const std::vector<Case> cases = {
        {"greedy clean-up",
         [&](std::uint32_t bad) {
             SheetResult s = sheet_naming_part(bad);
             tarsk::nestengine::drop_conflicting_placements(s, outlines, {0, 0, 100, 100}, {});
         },
         "a placement names a part of the run"},
        {"optimizer result check",
         [&](std::uint32_t bad) {
             tarsk::nestengine::placements_overlap(outlines, sheet_naming_part(bad));
         },
         "an optimizer placed a part of the run"},
        {"frame decode",
         [&](std::uint32_t bad) {
             tarsk::optimizers::FrameRun run(tarsk::optimizers::FrameSettings{});
             if (!run.setup(outlines, quantities, {0.0}, sheet, nullptr)) std::abort();
             tarsk::optimizers::Chromosome c = run.build_start_solution();
             c.order[1] = bad == 0 ? c.order[1] : 2 + bad;
             run.decode(c);
         },
         "a chromosome entry names an instance"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.run(0);  // the sound call passes
        EXPECT_DEATH(c.run(7), std::string("invariant failed: .*") + c.message);
    }
}

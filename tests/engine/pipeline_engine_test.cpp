// The engine pipeline end to end: every stock sheet type, instance accounting (also with part
// ids that are not positions), errors, progress, part-in-part and hole-stock placements inside
// their hosts, compaction on an offset sheet, and the manager's dispatch of modes above 10.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <set>

#include "pipeline/nesting_engine.hpp"
#include "run/run_control.hpp"
#include "support/layout_checks.hpp"
#include "tarsk/nestengine/nesting_manager.hpp"

namespace {

using namespace layout_checks;
using tarsk::nestengine::RunClock;
using tarsk::nestengine::RunControl;
using tarsk::nestengine::RunDeadline;

// The wall is m wide: a 200 square with a 150 hole gives 25, so the hole runs from 25 to 175 on
// both axes. Its vertices are listed clockwise.
Polygon ring_part(double w, double hole) {
    Polygon p = rect(w, w);
    const double m = (w - hole) / 2;
    p.add_hole({{m, m}, {m, m + hole}, {m + hole, m + hole}, {m + hole, m}});
    return p;
}

EngineConfig pipeline_config() {
    EngineConfig c;
    c.mode = OptimizationMode::PIPELINE;
    c.time_limit = 60.0;
    return c;
}

// The solution with every part identifier replaced by its part's position, so that the
// position-indexed checks apply.
NestingSolution by_position(NestingSolution s, const NestingProblem& problem) {
    // If two parts shared an id, the later one would win. An id in the solution that the problem
    // does not have makes at() throw, which ends the test as failed.
    std::map<std::uint32_t, std::uint32_t> pos;
    for (std::uint32_t i = 0; i < problem.parts.size(); ++i) pos[problem.parts[i].id] = i;
    for (SheetResult& sh : s.sheets) {
        for (Placement& p : sh.placements) {
            p.part_id = pos.at(p.part_id);
            // extra names the host part when flag is set. On other placements it need not be a
            // part id, and looking it up could throw.
            if (p.flag) p.extra = pos.at(p.extra);
        }
    }
    for (std::uint32_t& u : s.unplaced) u = pos.at(u);
    return s;
}

// Inside the sheets, nothing overlaps, every instance placed once or unplaced, copy numbers
// below the quantity.
void engine_expect_sound(const NestingSolution& raw, const NestingProblem& problem) {
    // The checks below index problem.parts by part_id, so ids must become positions first; raw ids
    // such as 100 or 135 would read past the six parts of thirty_rectangles.
    const NestingSolution s = by_position(raw, problem);
    expect_inside_sheets(s, problem);
    expect_accounted(s, problem);
    const ValidationResult v = validate_geometry(s, problem);
    EXPECT_FALSE(has_errors(v));
    // Stricter than has_errors: whatever the validator lists fails the test, even an issue that
    // does not count as an error.
    for (const ValidationIssue& i : v.issues) ADD_FAILURE() << i.message;
    for (const SheetResult& sh : s.sheets) {
        for (const Placement& p : sh.placements) {
            EXPECT_LT(p.instance, problem.parts[p.part_id].quantity);
        }
    }
}

// Six sizes with five copies each, and stock in two types: one 300 x 200 sheet with id 4 and two
// 200 x 150 sheets with id 9. With odd_ids the part ids are 100, 107 up to 135, none of them a
// valid position, so an id mistaken for an index shows.
NestingProblem thirty_rectangles(bool odd_ids) {
    NestingProblem p;
    const double sizes[][2] = {{90, 60}, {70, 40}, {50, 50}, {120, 30}, {40, 25}, {65, 65}};
    for (std::uint32_t i = 0; i < 6; ++i) {
        p.parts.push_back(part(odd_ids ? 100 + 7 * i : i, rect(sizes[i][0], sizes[i][1]), 5));
    }
    p.sheets.push_back(sheet(4, 300, 200, 1));
    p.sheets.push_back(sheet(9, 200, 150, 2));
    p.settings.rotation_steps = 4;
    return p;
}

// The sheets must be used in the order of the stock list, and the quantity of 2 for id 9 appears
// as two separate results.
TEST(PipelineEngine, EverySheetTypeInOrderAndEveryInstanceAccounted) {
    for (bool odd_ids : {false, true}) {
        SCOPED_TRACE(odd_ids ? "ids not positions" : "ids are positions");
        const NestingProblem problem = thirty_rectangles(odd_ids);
        NestingEngine engine(pipeline_config());
        auto r = engine.solve(problem);
        ASSERT_TRUE(r.is_ok()) << r.error_message();
        const NestingSolution& s = r.value();
        // 30 parts of 81 400 mm² against 60 000 + 2 x 30 000: all three sheets are needed.
        ASSERT_EQ(s.sheets.size(), 3u);
        EXPECT_EQ(s.sheets[0].sheet_id, 4u);
        EXPECT_EQ(s.sheets[1].sheet_id, 9u);
        EXPECT_EQ(s.sheets[2].sheet_id, 9u);
        EXPECT_EQ(s.placed_count() + s.unplaced.size(), 30u);
        EXPECT_EQ(s.sheet_gaps.size(), s.sheets.size());
        engine_expect_sound(s, problem);
    }
}

// A cancel seen before the start is an error, while a passed deadline or a cancel in mid-placement
// is a success with a partial layout. The first and last runs with a cancel share one flag, so its
// value at the start of each matters.
TEST(PipelineEngine, ErrorsAndStops) {
    {
        NestingEngine engine(pipeline_config());
        auto r = engine.solve(NestingProblem{});
        ASSERT_FALSE(r.is_ok());
        EXPECT_EQ(r.error_code(), tarsk::ErrorCode::InvalidInput);
        EXPECT_EQ(r.error_message(), "Invalid problem: No parts defined; No sheets defined; ");
    }
    const NestingProblem problem = thirty_rectangles(false);
    const auto flag = std::make_shared<std::atomic<bool>>(false);
    {
        flag->store(true);
        NestingEngine engine(pipeline_config());
        auto r = engine.solve(problem, RunControl(flag, RunDeadline::max(), nullptr));
        ASSERT_FALSE(r.is_ok());
        EXPECT_EQ(r.error_code(), tarsk::ErrorCode::Cancelled);
        EXPECT_EQ(r.error_message(), "Operation cancelled");
    }
    {
        // The run's deadline has passed before the placement starts.
        NestingEngine engine(pipeline_config());
        // It answers the layout so far: nothing placed, every instance listed.
        auto r = engine.solve(problem, RunControl(nullptr, RunClock::now(), nullptr));
        ASSERT_TRUE(r.is_ok()) << r.error_message();
        EXPECT_EQ(r.value().placed_count(), 0u);
        EXPECT_EQ(r.value().unplaced.size(), problem.total_quantity());
    }
    {
        // A cancel raised during placement (here once the first sheet is full) ends it with
        // the rest listed as unplaced.
        flag->store(false);
        // The callback runs inside solve and raises the same flag that the RunControl watches. The
        // reset before it is needed because the earlier cancel left the flag true, which would end
        // this run with an error at once.
        NestingEngine engine(pipeline_config());
        engine.set_progress_callback([&](const ProgressReport& p) {
            if (p.stage == "Placing parts" && p.sheets >= 1) flag->store(true);
        });
        auto r = engine.solve(problem, RunControl(flag, RunDeadline::max(), nullptr));
        ASSERT_TRUE(r.is_ok()) << r.error_message();
        EXPECT_GT(r.value().unplaced.size(), 0u);
        engine_expect_sound(r.value(), problem);
    }
}

// A square covers 2500 of the hole's 22500, so one hole has room for several squares. How many
// really go there depends on which nesting step is switched on.
NestingProblem rings_and_squares(std::uint32_t rings, std::uint32_t squares) {
    NestingProblem p;
    p.parts.push_back(part(0, ring_part(200, 150), rings));
    p.parts.push_back(part(1, rect(50, 50), squares));
    p.sheets.push_back(sheet(0, 1000, 600, 3));
    p.settings.rotation_steps = 4;
    return p;
}

TEST(PipelineEngine, ProgressStagesAndFractions) {
    NestingEngine engine(pipeline_config());
    std::vector<ProgressReport> seen;
    engine.set_progress_callback([&](const ProgressReport& p) { seen.push_back(p); });
    ASSERT_TRUE(engine.solve(rings_and_squares(2, 3)).is_ok());
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen.front().stage, "Preprocessing");
    EXPECT_EQ(seen.front().remaining, 5u);
    bool placing = false;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        placing |= seen[i].stage == "Placing parts";
        EXPECT_LE(seen[i].fraction, 1.0);
        // Equal neighbours are allowed, a fraction that falls back is not.
        if (i > 0) {
            EXPECT_GE(seen[i].fraction, seen[i - 1].fraction);
        }
    }
    EXPECT_TRUE(placing);
}

// Counts the placements in a hole of part host, adding the condition as 0 or 1. It compares the
// ids as the engine returned them, so host is a part id, not a position.
std::size_t nested_count(const NestingSolution& s, std::uint32_t host) {
    std::size_t n = 0;
    for (const SheetResult& sh : s.sheets) {
        for (const Placement& p : sh.placements) n += p.flag && p.extra == host;
    }
    return n;
}

TEST(PipelineEngine, PartInPartPlacesTheSquareInTheRingHole) {
    struct Case {
        std::uint32_t rings;
        std::uint32_t squares;
    };
    // 2 rings with 5 squares nest two and leave three squares for the open sheet; 3 rings with 2
    // squares nest two and leave one hole empty.
    for (const Case k : {Case{1, 1}, Case{2, 5}, Case{3, 2}}) {
        SCOPED_TRACE(std::to_string(k.rings) + " rings, " + std::to_string(k.squares) + " squares");
        const NestingProblem problem = rings_and_squares(k.rings, k.squares);
        EngineConfig c = pipeline_config();
        // The 150 hole could take further squares. Hole stock marks its fills as nested too, so
        // leaving it on could break the exact count below.
        c.enable_hole_stock = false;
        NestingEngine engine(c);
        auto r = engine.solve(problem);
        ASSERT_TRUE(r.is_ok()) << r.error_message();
        // One square per ring instance, never more squares than demanded.
        EXPECT_EQ(nested_count(r.value(), 0), std::min(k.rings, k.squares));
        EXPECT_EQ(engine.stats().nested_parts, std::min(k.rings, k.squares));
        EXPECT_TRUE(r.value().unplaced.empty());
        engine_expect_sound(r.value(), problem);
    }
}

// Part-in-part is off, so the nested placements come from hole stock alone and must equal the
// engine's counter. Four fills in two rings is a low bound: three 60 squares side by side take
// just 180 of the 200.
TEST(PipelineEngine, HoleStockFillsEachHostInstanceWithoutLosingParts) {
    NestingProblem problem;
    problem.parts.push_back(part(0, ring_part(240, 200), 2));
    problem.parts.push_back(part(1, rect(60, 60), 11));
    problem.sheets.push_back(sheet(0, 1200, 400, 1));
    problem.settings.rotation_steps = 4;
    EngineConfig c = pipeline_config();
    c.enable_part_in_part = false;
    NestingEngine engine(c);
    auto r = engine.solve(problem);
    ASSERT_TRUE(r.is_ok()) << r.error_message();
    EXPECT_GE(engine.stats().hole_stock_parts, 4u);
    EXPECT_EQ(nested_count(r.value(), 0), engine.stats().hole_stock_parts);
    engine_expect_sound(r.value(), problem);
}

// Five sheets of the first type and two of the second are in stock, so the limit ends the run, not
// the stock. Parts left over must turn up in unplaced, which the accounting check covers.
TEST(PipelineEngine, MaxSheetsOneGivesOneSheet) {
    NestingProblem problem = thirty_rectangles(false);
    problem.sheets[0].quantity = 5;
    EngineConfig c = pipeline_config();
    c.max_sheets = 1;
    NestingEngine engine(c);
    auto r = engine.solve(problem);
    ASSERT_TRUE(r.is_ok());
    EXPECT_EQ(r.value().sheets.size(), 1u);
    engine_expect_sound(r.value(), problem);
}

// The sheet runs from (1000, 1000) to (1400, 1300). Compaction in coordinates that start at zero
// would push parts off it and fail the inside check; the count of 4 shows that nothing is dropped
// on the way.
TEST(PipelineEngine, CompactionStaysOnAnOffsetSheet) {
    NestingProblem problem;
    problem.parts.push_back(part(0, rect(40, 30), 2));
    problem.parts.push_back(part(1, ring_part(100, 70), 1));
    problem.parts.push_back(part(2, rect(30, 30), 1));
    SheetDefinition s;
    s.id = 3;
    s.boundary = rect(1000, 1000, 1400, 1300);
    problem.sheets.push_back(s);
    problem.settings.rotation_steps = 4;
    EngineConfig c = pipeline_config();
    c.enable_compaction = true;
    NestingEngine engine(c);
    auto r = engine.solve(problem);
    ASSERT_TRUE(r.is_ok()) << r.error_message();
    EXPECT_EQ(r.value().placed_count(), 4u);
    EXPECT_TRUE(r.value().unplaced.empty());
    engine_expect_sound(r.value(), problem);
}

// The mode is made by a cast from 12. The manager has to solve it with all three parts placed and
// at least one square in the ring's hole.
TEST(PipelineEngine, ManagerRunsModesAboveTen) {
    const NestingProblem problem = rings_and_squares(1, 2);
    NestingManager manager;
    // The pipeline's layouts reach the caller's callback, never fewer parts than before.
    std::vector<std::size_t> reported;
    manager.set_improvement_callback(
        [&](const NestingSolution& s) { reported.push_back(s.placed_count()); });
    EngineConfig c = pipeline_config();
    c.mode = static_cast<OptimizationMode>(12);
    auto r = manager.solve(problem, c);
    ASSERT_TRUE(r.is_ok()) << r.error_message();
    engine_expect_sound(r.value(), problem);
    EXPECT_TRUE(r.value().unplaced.empty());
    EXPECT_GE(nested_count(r.value(), 0), 1u);
    ASSERT_FALSE(reported.empty());
    // is_sorted accepts equal counts, so a rearranged layout with as many parts may be reported,
    // but not a smaller one.
    EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));
    EXPECT_EQ(reported.back(), r.value().placed_count());
}

}  // namespace

namespace {

// Hits and misses are added up, since a lookup counts as one or the other depending on whether the
// entry was already there. One rectangle at four rotation steps gives the bound of 4.
TEST(PipelineEngine, WarmUpFillsTheCacheAndChangesNoAccounting) {
    NestingProblem problem;
    problem.parts.push_back(part(0, rect(40, 30), 4));
    problem.sheets.push_back(sheet(0, 200, 100));
    problem.settings.rotation_steps = 4;
    EngineConfig c = pipeline_config();
    c.enable_warmup = true;
    NestingEngine engine(c);
    auto r = engine.solve(problem);
    ASSERT_TRUE(r.is_ok()) << r.error_message();
    // One distinct shape: its four inner-fit regions, no no-fit polygon against itself.
    EXPECT_GE(engine.stats().ifp_cache_hits + engine.stats().ifp_cache_misses, 4u);
    EXPECT_EQ(r.value().placed_count(), 4u);
    engine_expect_sound(r.value(), problem);
}

// The warm-up fills the same cache entries the placement then reads, so what it stores must be
// in the frame those readers expect: a sheet and parts away from the origin are placed exactly
// as without the warm-up, by the strategies that read the cache.
TEST(PipelineEngine, WarmUpOnASheetAwayFromTheOriginChangesNoPlacement) {
    NestingProblem problem;
    // The rectangle's outline is replaced by an L of 60 x 50 with arms 20 wide. Unlike a
    // rectangle, it looks different after each quarter turn, so mixed-up rotations can show.
    Polygon l = rect(60, 20);
    l.outer = {{0, 0}, {60, 0}, {60, 20}, {20, 20}, {20, 50}, {0, 50}};
    problem.parts.push_back(part(0, l.translated({35, 12}), 3));
    problem.parts.push_back(part(1, rect(30, 25).translated({-40, 7}), 3));
    SheetDefinition far = sheet(0, 220, 120);
    far.boundary = far.boundary.translated({1500, 800});
    problem.sheets.push_back(far);
    problem.settings.rotation_steps = 4;
    for (std::uint32_t strategy : {1u, 2u}) {
        std::vector<std::vector<Placement>> layouts;
        for (bool warm : {false, true}) {
            EngineConfig c = pipeline_config();
            c.placement_mode = strategy;
            c.enable_warmup = warm;
            NestingEngine engine(c);
            auto r = engine.solve(problem);
            ASSERT_TRUE(r.is_ok()) << r.error_message();
            EXPECT_EQ(r.value().placed_count(), 6u)
                << "strategy " << strategy << ", warm-up " << warm;
            engine_expect_sound(r.value(), problem);
            // EXPECT_EQ does not end the test, so a run without sheets can get here; front() on an
            // empty vector would be undefined.
            layouts.push_back(r.value().sheets.empty() ? std::vector<Placement>{}
                                                       : r.value().sheets.front().placements);
        }
        // The loop reads both layouts with one index, so unequal lengths must stop the test here.
        // layouts[0] is the run without warm-up, layouts[1] the one with it.
        ASSERT_EQ(layouts[0].size(), layouts[1].size());
        for (std::size_t i = 0; i < layouts[0].size(); ++i) {
            EXPECT_NEAR(layouts[0][i].position.x, layouts[1][i].position.x, 1e-9) << i;
            EXPECT_NEAR(layouts[0][i].position.y, layouts[1][i].position.y, 1e-9) << i;
            EXPECT_NEAR(layouts[0][i].rotation, layouts[1][i].rotation, 1e-12) << i;
        }
    }
}

}  // namespace

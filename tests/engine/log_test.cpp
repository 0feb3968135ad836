// The engine's diagnostic channel: stderr by default, redirectable, and used by the solve.
#include "tarsk/nestengine/log.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/layout_checks.hpp"
#include "tarsk/nestengine/nesting_manager.hpp"

namespace {

using namespace layout_checks;

TEST(EngineLog, LinesGoToTheInstalledSinkOrStderr) {
    std::string captured;
    const auto previous =
        set_log_sink([&captured](std::string_view line) { captured.append(line); });
    log_printf("[NestingManager] %s %d\n", "note", 7);
    EXPECT_EQ(captured, "[NestingManager] note 7\n");

    // A verbose solve writes its notes through the same channel.
    captured.clear();
    NestingProblem problem;
    problem.parts.push_back(part(0, rect(10, 10), 2));
    problem.sheets.push_back(sheet(0, 100, 100));
    ManagerOptions options;
    options.verbose = true;
    EngineConfig config;
    config.mode = OptimizationMode::AUTO;
    config.time_limit = 1.0;
    ASSERT_TRUE(NestingManager(options).solve(problem, config).is_ok());
    EXPECT_NE(captured.find("[NestingManager] AUTO"), std::string::npos) << captured;

    // Locked copies beyond the quantity are named, not passed over in silence: the solve refuses
    // them before any mode runs.
    captured.clear();
    NestingProblem over = problem;
    over.parts[0].quantity = 1;
    for (const double x : {0.0, 20.0}) {
        Placement p;
        p.part_id = 0;
        p.instance = x == 0.0 ? 0 : 1;
        p.position = {x, 0.0};
        over.preplaced.push_back(p);
    }
    options.verbose = false;
    config.mode = OptimizationMode::GREEDY;
    const auto refused = NestingManager(options).solve(over, config);
    ASSERT_FALSE(refused.is_ok());
    EXPECT_NE(refused.error_message().find("Part 0 has 2 locked copies but a quantity of 1"),
              std::string::npos)
        << refused.error_message();

    // A throwing sink loses the message, never the solve; an empty sink restores stderr.
    set_log_sink([](std::string_view) { throw 1; });
    log_printf("dropped\n");
    set_log_sink(previous);
    testing::internal::CaptureStderr();
    log_printf("[NestingManager] back on stderr\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[NestingManager] back on stderr\n");
}

}  // namespace

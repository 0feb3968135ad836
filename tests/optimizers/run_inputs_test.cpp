/*
 * Checks how raw solve inputs become what an optimizer run works on: quantities expand into a list
 * of part copies, long angle lists are thinned, and a configuration is reduced to its multi-start
 * settings. The tests are independent and compare exact values.
 */
#include "tarsk/optimizers/run_inputs.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "tarsk/optimizers/optimizer_configs.hpp"

namespace tarsk::optimizers {
namespace {

TEST(InstanceList, CopiesPerPart) {
    struct Case {
        std::size_t parts;
        std::vector<std::uint32_t> quantities;
        std::vector<placement::InstanceRef> expected;
    };
    // Each expected pair is part index, then copy number: quantities 2, 0, 1 give two copies of
    // part 0, none of part 1 and one of part 2.
    const Case cases[] = {
        {3, {2, 0, 1}, {{0, 0}, {0, 1}, {2, 0}}},
        {3, {2}, {{0, 0}, {0, 1}, {1, 0}, {2, 0}}},  // beyond the list: one copy
        {1, {1, 5, 5}, {{0, 0}}},                    // quantities beyond the parts: ignored
        {0, {3}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(build_instance_list(c.parts, c.quantities), c.expected) << c.parts;
    }
}

TEST(InstanceList, MoreCopiesThanIndicesIsAClearError) {
    // The sum, 8589934590, exceeds 32 bits; added in 32 bits it would wrap to 4294967294.
    const std::vector<std::uint32_t> huge{0xFFFFFFFFu, 0xFFFFFFFFu};
    EXPECT_THROW(build_instance_list(2, huge), std::length_error);
}

TEST(RunAngles, ThinnedToTwentyFourAndCounted) {
    std::vector<double> many(36);
    for (std::size_t i = 0; i < many.size(); ++i) many[i] = static_cast<double>(i);
    const auto angles = run_angles(many);
    ASSERT_EQ(angles.size(), 24u);
    // Consistent with taking index i * 36 / 24 rounded down: 1.5 gives 1, then 3.
    EXPECT_EQ(angles[1], 1.0);
    EXPECT_EQ(angles[2], 3.0);
    EXPECT_EQ(rotation_count(angles), 24u);
    // No angles still count as one rotation.
    EXPECT_EQ(rotation_count({}), 1u);
    EXPECT_EQ(run_angles({0.0, 1.0}), (std::vector<double>{0.0, 1.0}));
}

TEST(MultiStartSettings, TakenFromAConfiguration) {
    std::atomic<bool> stop{false};
    LAHCConfig config;
    config.runs = 3;
    config.threads = 8;
    config.seed = -1;
    config.stop_flag = &stop;
    const auto s = multi_start_settings(config);
    EXPECT_EQ(s.runs, 3u);
    EXPECT_EQ(s.threads, 8u);
    // -1 wraps modulo 2^32.
    EXPECT_EQ(s.seed, 0xFFFFFFFFu);
    EXPECT_EQ(s.stop_flag, &stop);
}

}  // namespace
}  // namespace tarsk::optimizers

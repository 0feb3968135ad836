// The NC program worker under a requesting thread: bursts of requests of which only the latest
// is answered, the finishing step on the worker, and the worker ended while it makes a program.
// Run in the thread sanitizer build.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <memory>
#include <vector>

#include "nc_worker.hpp"
#include "tarsk/cam/machine_profiles.hpp"
#include "tarsk/cam/pipeline.hpp"
#include "tarsk/import/demo_data.hpp"

using namespace std::chrono_literals;

namespace {

// The program of `count` demo parts in a row, the first one `shift` mm further right.
voskel::NcRequest demo_request(std::uint32_t count, double shift) {
    voskel::NcRequest r;
    auto demo = tarsk::import::make_demo_job(3000.0, 1500.0);
    if (!demo) return r;
    for (const auto& part : demo->problem.parts) {
        r.outlines.push_back(part.shape);
        r.arcs.push_back(part.arc_outline);
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        tarsk::records::Placement p;
        p.part_id = i % static_cast<std::uint32_t>(r.outlines.size());
        p.instance = i;
        p.position = {50.0 + 320.0 * (i % 8) + (i == 0 ? shift : 0.0), 50.0 + 320.0 * (i / 8)};
        r.sheet.placements.push_back(p);
    }
    r.profile = tarsk::cam::machine_profile_at(0);
    r.options = tarsk::cam::cam_options_for(r.profile, 1.5, 5.0);
    return r;
}

TEST(NcWorkerThreads, OnlyTheLatestOfABurstIsAnsweredWithItsFinishingStep) {
    std::atomic<int> finished{0};
    voskel::NcWorker worker([&finished](voskel::NcOutcome& outcome) {
        outcome.text += "; finished\n";
        finished.fetch_add(1);
    });
    std::vector<std::uint64_t> tickets;
    for (int k = 0; k < 12; ++k) tickets.push_back(worker.request(demo_request(6, k)));
    const auto last = worker.take(tickets.back(), 60s);
    ASSERT_TRUE(last.has_value());
    ASSERT_TRUE(last->ok) << last->error;
    voskel::NcOutcome expected = voskel::make_nc_program(demo_request(6, 11));
    ASSERT_TRUE(expected.ok);
    EXPECT_EQ(last->text, expected.text + "; finished\n");
    // Handed out once; the superseded requests are never answered.
    EXPECT_FALSE(worker.take(tickets.back(), 0us).has_value());
    for (std::size_t k = 0; k + 1 < tickets.size(); ++k)
        EXPECT_FALSE(worker.take(tickets[k], 0us).has_value());
    EXPECT_GE(finished.load(), 1);
    EXPECT_LE(finished.load(), 12);
}

TEST(NcWorkerThreads, EndsWhileAProgramIsMade) {
    for (int k = 0; k < 3; ++k) {
        voskel::NcWorker worker;
        worker.request(demo_request(40, 0.0));
        worker.request(demo_request(40, 1.0));
    }
    // A failing request is an outcome like any other.
    voskel::NcWorker worker;
    auto broken = demo_request(4, 0.0);
    broken.sheet.placements[0].position.x = std::numeric_limits<double>::quiet_NaN();
    const auto outcome = worker.take(worker.request(broken), 60s);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_FALSE(outcome->ok);
    EXPECT_FALSE(outcome->error.empty());
}

}  // namespace

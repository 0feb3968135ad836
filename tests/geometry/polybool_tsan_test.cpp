// The optimizers call the Boolean adapter from their worker threads: every call must be
// independent of the others (no shared state beyond per-thread scratch).
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "tarsk/polybool.hpp"

namespace tarsk::polybool {
namespace {

// Alternates the radius between r on even indices and r/2 on odd ones, stepping by pi/points, so 2
// * points vertices close one counter-clockwise turn. With r = 8 and points = 5 that is 10
// vertices, the first at (c.x + 8, c.y).
Polygon star(Vec2 c, double r, int points) {
    std::vector<Vec2> ring;
    for (int i = 0; i < 2 * points; ++i) {
        const double a = M_PI * i / points;
        const double rr = i % 2 ? r * 0.5 : r;
        ring.push_back({c.x + rr * std::cos(a), c.y + rr * std::sin(a)});
    }
    return Polygon(ring);
}

TEST(PolyboolConcurrency, ThreadsGetTheSameAnswersAsOneThread) {
    std::mt19937 rng(21);
    std::uniform_real_distribution<double> pos(0, 60);
    std::vector<Polygon> shapes;
    for (int i = 0; i < 40; ++i) shapes.push_back(star({pos(rng), pos(rng)}, 8, 5 + i % 4));
    std::vector<Paths64> paths;
    for (const Polygon& s : shapes) paths.push_back(to_clipper_paths(s));

    struct Answer {
        // One Answer belongs to one call of work, so threads write to separate vectors and only
        // read shapes and paths.
        std::vector<char> overlap;
        std::vector<double> union_area;
    };
    auto work = [&](Answer& out) {
        for (std::size_t i = 0; i < shapes.size(); ++i) {
            for (std::size_t j = i + 1; j < shapes.size(); ++j) {
                out.overlap.push_back(overlaps(paths[i], paths[j], 0.1) ? 1 : 0);
            }
            double area = 0;
            // The modulo pairs the last shape with the first. A failed union still pushes an area
            // of 0, which keeps the vectors aligned.
            auto u = unite(shapes[i], shapes[(i + 1) % shapes.size()]);
            if (u.is_ok()) {
                for (const Polygon& p : u.value()) area += p.area();
            }
            out.union_area.push_back(area);
        }
    };
    Answer reference;
    work(reference);
    // Sized before any thread starts: the threads hold references to the elements, which a
    // reallocation would invalidate.
    std::vector<Answer> answers(4);
    std::vector<std::thread> threads;
    for (Answer& a : answers) threads.emplace_back(work, std::ref(a));
    for (std::thread& t : threads) t.join();
    for (const Answer& a : answers) {
        EXPECT_EQ(a.overlap, reference.overlap);
        // Compares doubles exactly, so even a different summation order would fail.
        EXPECT_EQ(a.union_area, reference.union_area);
    }
}

}  // namespace
}  // namespace tarsk::polybool

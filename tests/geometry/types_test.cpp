/*
 * Checks the basic value types the geometry code relies on: error codes and their names, a result
 * that holds either a value or an error, and an axis-aligned bounding box. The result tests follow
 * both outcomes through the same accessors, so callers may ask for the error of a success and get
 * an empty one, while asking for the value of a failure throws. The box tests start from the
 * inverted empty box and build up to merging and expanding.
 */
#include "tarsk/types.hpp"

#include <gtest/gtest.h>

#include <cfloat>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tarsk/polygon.hpp"

namespace tarsk {
namespace {

TEST(ErrorCodeName, NamesEveryCodeAndUnknownOutsideTheTable) {
    // The code is held as a plain int so that the table can also cast numbers beyond the named
    // range, such as -1, 20 and both int limits.
    struct Case {
        int value;
        const char* name;
    };
    const Case cases[] = {
        {0, "None"},
        {1, "InvalidGeometry"},
        {2, "InsufficientVertices"},
        {3, "ZeroArea"},
        {4, "SelfIntersection"},
        {5, "WrongWinding"},
        {6, "DegenerateEdge"},
        {7, "OperationFailed"},
        {8, "NoIntersection"},
        {9, "DecompositionFailed"},
        {10, "NFPComputationFailed"},
        {11, "PlacementFailed"},
        {12, "FileNotFound"},
        {13, "ParseError"},
        {14, "InvalidFormat"},
        {15, "OutOfMemory"},
        {16, "Timeout"},
        {17, "Cancelled"},
        {18, "InvalidInput"},
        {19, "Unknown"},
        {-1, "Unknown"},
        {20, "Unknown"},
        {INT32_MIN, "Unknown"},
        {INT32_MAX, "Unknown"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(error_code_name(static_cast<ErrorCode>(c.value)), c.name) << c.value;
    }
}

TEST(Result, ValueOfAnErrorThrowsNameColonMessage) {
    auto r = Result<std::vector<Polygon>>::from_error(ErrorCode::OperationFailed,
                                                      "Clipper2 union failed");
    EXPECT_FALSE(r.is_ok());
    EXPECT_EQ(r.error_code(), ErrorCode::OperationFailed);
    EXPECT_EQ(r.error_message(), "Clipper2 union failed");
    // Caught by hand because the text matters too: the code's name, a colon and a space, then the
    // stored message.
    try {
        (void)r.value();
        FAIL() << "value() of an error must throw";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "OperationFailed: Clipper2 union failed");
    }
    const auto& cr = r;
    EXPECT_THROW((void)cr.value(), std::runtime_error);
}

TEST(Result, ValueSideReportsTheSharedEmptyError) {
    auto r = Result<int>::from_value(42);
    ASSERT_TRUE(r.is_ok());
    EXPECT_EQ(r.value(), 42);
    EXPECT_EQ(r.error().code, ErrorCode::None);
    EXPECT_TRUE(r.error().message.empty());
    EXPECT_EQ(r.error_code(), ErrorCode::None);
    EXPECT_TRUE(r.error_message().empty());
    // One shared object for every value-holding result, also under concurrent first use.
    const Error* seen[4] = {};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        // The temporary result dies at the end of the statement, so the kept address is only
        // useful because the error object outlives it. Each thread writes its own slot, which
        // needs no lock.
        threads.emplace_back([&seen, i] { seen[i] = &Result<double>::from_value(1.0).error(); });
    }
    for (auto& t : threads) t.join();
    // Read only after the joins; r is a Result<int> and the threads used Result<double>, so the
    // object is shared across value types as well.
    for (const Error* e : seen) EXPECT_EQ(e, &r.error());
}

TEST(Result, MovesTransferTheHeldAlternative) {
    auto a = Result<std::vector<int>>::from_value({1, 2, 3});
    auto b = std::move(a);
    ASSERT_TRUE(b.is_ok());
    EXPECT_EQ(b.value().size(), 3u);
    // Assigning over a held value must replace it with the error, not keep both.
    b = Result<std::vector<int>>::from_error(ErrorCode::Timeout, "late");
    EXPECT_EQ(b.error_code(), ErrorCode::Timeout);
    auto nfp_style = Result<int>::from_error(Error{ErrorCode::NFPComputationFailed, "x"});
    EXPECT_EQ(nfp_style.error().message, "x");
}

TEST(Result, ValueLessFormHoldsFlagAndError) {
    const Result<void> ok;
    EXPECT_TRUE(ok.is_ok());
    EXPECT_EQ(ok.error_code(), ErrorCode::None);
    EXPECT_TRUE(ok.error_message().empty());
    EXPECT_NO_THROW(ok.value());
    const auto failed =
        Result<void>::from_error(ErrorCode::OperationFailed, "DXF export failed: x");
    EXPECT_FALSE(failed.is_ok());
    EXPECT_EQ(failed.error().code, ErrorCode::OperationFailed);
    try {
        failed.value();
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "OperationFailed: DXF export failed: x");
    }
}

TEST(BBox, DefaultIsEmptyAndGrowsToTheTightBox) {
    BBox b;
    // Minimum at the largest double and maximum at the smallest, so the first included point
    // replaces both.
    EXPECT_EQ(b.min_x, DBL_MAX);
    EXPECT_EQ(b.max_y, -DBL_MAX);
    EXPECT_TRUE(b.is_empty());
    b.include({1, 2});
    b.include({-3, 5});
    EXPECT_EQ(b, BBox(-3, 2, 1, 5));
}

TEST(BBox, ClosedIntersectionMergeAreaExpand) {
    const BBox unit(0, 0, 1, 1);
    EXPECT_TRUE(unit.intersects(BBox(1, 1, 2, 2)));  // shared corner
    EXPECT_FALSE(unit.intersects(BBox(1.0000001, 0, 2, 1)));
    const BBox b(0, 0, 2, 3);
    // An empty box changes nothing in a merge, whichever side it is on.
    EXPECT_EQ(BBox().merged(b), b);
    EXPECT_EQ(b.merged(BBox()), b);
    EXPECT_DOUBLE_EQ(b.area(), 6.0);
    EXPECT_EQ(b.expanded(1, 2), BBox(-1, -2, 3, 5));
    // Shrinking by 2 in y turns 0..3 into 2..1, so the result is inverted.
    EXPECT_EQ(b.expanded(-1, -2), BBox(1, 2, 1, 1));  // not clamped
}

}  // namespace
}  // namespace tarsk

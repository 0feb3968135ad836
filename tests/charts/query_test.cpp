// Lookups, their metrics and their log line.

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <regex>

#include "support/chart_fixture.hpp"

namespace {

using namespace charts_test;
using Torvane::CuttingParameter;
using Torvane::Database;
using Torvane::ErrorCode;

// Tests how records are looked up by name and thickness, and what each lookup leaves in the
// metrics and in the log. The fixture holds seven records on two machines with deliberate ties and
// gaps, and most expected values follow from that list. FindExact, FindOptimal and Interpolate are
// timed and counted once their input is usable, while FindNearest leaves the counters alone. The
// last test builds its own chart files, because records with unusable values can get in only by
// loading.
constexpr float kQueryNaN = std::numeric_limits<float>::quiet_NaN();

// Mild Steel on M at 2, 4, 6 and 10 mm, on N at 4 mm (slower and faster); Aluminium on M at 3 mm.
class ChartQuery : public ::testing::Test {
  protected:
    // The second argument of MakeRecord selects the machine and the third the material. A new
    // record here also changes the counts in ListsAndRanges and may break the ties that other
    // tests depend on.
    void SetUp() override {
        CreateChart(db_, {MakeRecord(1, 1, 1, 2.0f, 4000.0f), MakeRecord(1, 1, 1, 4.0f, 3000.0f),
                          MakeRecord(1, 1, 1, 6.0f, 2000.0f), MakeRecord(1, 1, 1, 10.0f, 1000.0f),
                          MakeRecord(1, 2, 1, 4.0f, 3500.0f), MakeRecord(1, 2, 1, 4.2f, 3500.0f),
                          MakeRecord(1, 1, 2, 3.0f, 5000.0f)});
    }
    Database db_;
};

TEST_F(ChartQuery, FindExactWithinTolerance) {
    EXPECT_FLOAT_EQ(db_.FindExact("Mild Steel", 6.0f, "M", 0.0f)->thickness_mm, 6.0f);
    EXPECT_FALSE(db_.FindExact("Mild Steel", 6.1f, "M", 0.0f).has_value());
    // A match within the tolerance returns the stored record with its own 6 mm, not the 6.4 mm
    // that was asked for.
    EXPECT_FLOAT_EQ(db_.FindExact("Mild Steel", 6.4f, "M", 0.5f)->thickness_mm, 6.0f);
    // Both machines have a 4 mm record, so the speed of 3500 shows that the machine name was
    // respected.
    EXPECT_FLOAT_EQ(db_.FindExact("Mild Steel", 4.0f, "N", 0.0f)->cut_speed_mm_min, 3500.0f);
    EXPECT_FLOAT_EQ(db_.FindExact("Aluminium", 3.0f, "M", 0.0f)->cut_speed_mm_min, 5000.0f);
    EXPECT_FALSE(db_.FindExact("Aluminium", 3.0f, "N", 1.0f).has_value());
}

// An unknown name or a thickness that is negative, NaN or infinite ends the call before the
// counters. A known pair with no record in reach does count. Whoever moves the input checks behind
// the timing changes these numbers.
TEST_F(ChartQuery, FindExactWithoutAnswerLeavesMetricsAlone) {
    const struct {
        const char* material;
        float thickness;
        const char* machine;
    } cases[] = {
        {"Copper", 6.0f, "M"},
        {"Mild Steel", 6.0f, "Unknown"},
        {"Mild Steel", -1.0f, "M"},
        {"Mild Steel", kQueryNaN, "M"},
        {"Mild Steel", std::numeric_limits<float>::infinity(), "M"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(db_.FindExact(c.material, c.thickness, c.machine, 0.5f).has_value());
        EXPECT_EQ(db_.Interpolate(c.material, c.thickness, c.machine).confidence, 0.0f);
    }
    EXPECT_EQ(db_.GetPerformanceMetrics().query_count, 0u);
    Database empty;
    EXPECT_FALSE(empty.FindExact("Mild Steel", 6.0f, "M", 0.5f).has_value());
    EXPECT_EQ(empty.GetPerformanceMetrics().query_count, 0u);

    // Known names without a matching record: one not-found query.
    EXPECT_FALSE(db_.FindExact("Mild Steel", 8.0f, "M", 0.5f).has_value());
    const auto m = db_.GetPerformanceMetrics();
    EXPECT_EQ(m.query_count, 1u);
    EXPECT_EQ(m.not_found_count, 1u);
    EXPECT_EQ(m.found_count, 0u);
    EXPECT_GE(m.max_time_us, m.min_time_us);
    // After a single query the average and the maximum are the same measurement.
    EXPECT_DOUBLE_EQ(m.average_time_us, m.max_time_us);
    db_.ResetPerformanceMetrics();
    const auto reset = db_.GetPerformanceMetrics();
    EXPECT_EQ(reset.query_count, 0u);
    EXPECT_EQ(reset.average_time_us, 0.0);
    // The minimum starts at a huge value so that the first measured time replaces it. With no
    // queries it is therefore no real time, and query_count has to be checked first.
    EXPECT_EQ(reset.min_time_us, 1e9);
}

TEST_F(ChartQuery, FindOptimalTakesTheFastestAndTheEarlierOnATie) {
    // Three records lie within 4.1 ± 0.2 mm: 4.0 on M at 3000, and 4.0 and 4.2 on N, both at 3500.
    // No machine is given, so the search covers both.
    const auto best = db_.FindOptimal("Mild Steel", 4.1f, 0.2f);
    ASSERT_TRUE(best.has_value());
    EXPECT_FLOAT_EQ(best->cut_speed_mm_min, 3500.0f);
    EXPECT_FLOAT_EQ(best->thickness_mm, 4.0f);  // 4.0 and 4.2 tie; 4.0 comes first
    EXPECT_EQ(best->machine_model_id, 2);
    // The closest record, 4.2 mm, is 0.8 mm away, so nothing qualifies.
    EXPECT_FALSE(db_.FindOptimal("Mild Steel", 5.0f, 0.5f).has_value());
    const auto m = db_.GetPerformanceMetrics();
    EXPECT_EQ(m.found_count, 1u);
    EXPECT_EQ(m.not_found_count, 1u);
}

TEST_F(ChartQuery, FindNearestKeepsTheEarlierOnATie) {
    // 3 mm is equally far from 2 and 4 mm, and the earlier record is kept. There is no limit on
    // the distance either: 100 mm still finds the 10 mm record.
    EXPECT_FLOAT_EQ(db_.FindNearest("Mild Steel", 3.0f, "M")->thickness_mm, 2.0f);
    EXPECT_FLOAT_EQ(db_.FindNearest("Mild Steel", 100.0f, "M")->thickness_mm, 10.0f);
    EXPECT_FALSE(db_.FindNearest("Mild Steel", kQueryNaN, "M").has_value());
    EXPECT_FALSE(db_.FindNearest("Copper", 3.0f, "M").has_value());
    EXPECT_EQ(db_.GetPerformanceMetrics().query_count, 0u);  // not a timed query
}

TEST_F(ChartQuery, ListsAndRanges) {
    // An empty vendor name matches any vendor, whereas a vendor that is given has to match as well
    // as the machine.
    EXPECT_EQ(db_.FindByMachine("", "N").size(), 2u);
    EXPECT_EQ(db_.FindByMachine("V", "M").size(), 5u);
    EXPECT_TRUE(db_.FindByMachine("Other", "M").empty());
    EXPECT_TRUE(db_.FindByMachine("V", "Unknown").empty());
    EXPECT_EQ(db_.FindByMaterial("Mild Steel").size(), 6u);
    EXPECT_TRUE(db_.FindByMaterial("Copper").empty());

    const auto all = db_.GetSupportedThicknessRange("Mild Steel", "");
    EXPECT_TRUE(all.valid);
    EXPECT_EQ(all.record_count, 6u);
    EXPECT_FLOAT_EQ(all.min_mm, 2.0f);
    EXPECT_FLOAT_EQ(all.max_mm, 10.0f);
    const auto on_n = db_.GetSupportedThicknessRange("Mild Steel", "N");
    EXPECT_EQ(on_n.record_count, 2u);
    EXPECT_FLOAT_EQ(on_n.max_mm, 4.2f);
    const auto none = db_.GetSupportedThicknessRange("Copper", "");
    EXPECT_FALSE(none.valid);
    EXPECT_EQ(none.record_count, 0u);
    // An empty range keeps the start values of a minimum and maximum search, so its minimum is
    // greater than its maximum. Callers must test valid before using the limits.
    EXPECT_EQ(none.min_mm, std::numeric_limits<float>::max());
    EXPECT_EQ(none.max_mm, -std::numeric_limits<float>::max());
    EXPECT_FALSE(db_.GetSupportedThicknessRange("Mild Steel", "Unknown").valid);
    EXPECT_FALSE(db_.GetConsumableSet(1).has_value());

    const auto stats = db_.GetStatistics();
    EXPECT_EQ(stats.parameter_count, 7u);
    EXPECT_EQ(stats.file_size, 0u);  // created, not loaded from a file
    // Closing drops the records but leaves the object usable: later queries answer with nothing
    // instead of failing.
    db_.Close();
    EXPECT_EQ(db_.GetStatistics().parameter_count, 0u);
    EXPECT_FALSE(db_.FindExact("Mild Steel", 6.0f, "M", 0.5f).has_value());
    EXPECT_TRUE(db_.FindByMaterial("Mild Steel").empty());
}

// The first of a few locales that write numbers with a decimal comma installed here, or null.
const char* DecimalCommaLocale() {
    // The name is copied because a later setlocale call may overwrite the string it returned.
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    const char* found = nullptr;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8"}) {
        // setlocale returns null and changes nothing when a locale is not installed, so trying
        // each name is the test for its presence.
        if (std::setlocale(LC_NUMERIC, name) != nullptr) {
            found = name;
            break;
        }
    }
    // Only the name is handed back; the caller switches locale itself. The returned pointer refers
    // to a string literal and stays valid.
    std::setlocale(LC_NUMERIC, previous.c_str());
    return found;
}

TEST_F(ChartQuery, LogLine) {
    // The line reads the same in a host program that set a locale with a decimal comma.
    struct RestoreLocale {
        std::string name = std::setlocale(LC_ALL, nullptr);
        // Restoring in a destructor also covers the early return of a failed ASSERT, which would
        // otherwise leave later tests in the process with a foreign locale.
        ~RestoreLocale() { std::setlocale(LC_ALL, name.c_str()); }
    } restore;
    std::vector<const char*> locales = {"C"};
    // On a machine without such a locale only "C" is checked, and the test still passes.
    if (const char* comma = DecimalCommaLocale()) locales.push_back(comma);
    for (const char* locale : locales) {
        SCOPED_TRACE(locale);
        ASSERT_NE(std::setlocale(LC_ALL, locale), nullptr);
        db_.SetQueryLogging(true);
        ::testing::internal::CaptureStderr();
        ASSERT_TRUE(db_.FindExact("Mild Steel", 6.0f, "M", 0.5f).has_value());
        db_.FindOptimal("Mild Steel", 6.0f, 0.5f);
        // 20 mm is beyond the thickest record on M, 10 mm, so this line also covers the
        // extrapolated mark and its confidence of 0.3.
        db_.Interpolate("Mild Steel", 20.0f, "M");
        const std::string log = ::testing::internal::GetCapturedStderr();
        std::vector<std::string> lines;
        std::size_t start = 0;
        // Collects only text that ends in a newline, so a log line without its line end would be
        // missing from the count below.
        for (std::size_t end; (end = log.find('\n', start)) != std::string::npos; start = end + 1) {
            lines.push_back(log.substr(start, end - start));
        }
        ASSERT_EQ(lines.size(), 3u) << log;
        // The duration differs from run to run, so only its form is checked: two decimals after a
        // point. A decimal comma in any of the numbers fails the match.
        EXPECT_TRUE(std::regex_match(
            lines[0],
            std::regex(
                R"(^\[Torvane\] FindExact: Mild Steel, 6\.000000mm, M -> found \(\d+\.\d\d µs\)$)")))
            << lines[0];
        EXPECT_TRUE(std::regex_match(
            lines[1],
            std::regex(
                R"(^\[Torvane\] FindOptimal: Mild Steel, 6\.000000mm -> 2000\.000000 mm/min \(\d+\.\d\d µs\)$)")))
            << lines[1];
        EXPECT_TRUE(std::regex_match(
            lines[2],
            std::regex(
                R"(^\[Torvane\] Interpolate: Mild Steel, 20\.000000mm, M -> conf=0\.300000 \(extrapolated\) \(\d+\.\d\d µs\)$)")))
            << lines[2];
    }

    db_.SetQueryLogging(false);
    ::testing::internal::CaptureStderr();
    db_.FindExact("Mild Steel", 6.0f, "M", 0.5f);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(ChartQueryValues, UnusableRecordsAreNoAnswer) {
    // Such records can come from a chart file (the editing calls refuse them).
    ScratchDir dir;
    Database source;
    // The file has to start out with valid records and be patched afterwards. 6 mm is the thickest
    // record here, so the later query at 7 mm rests on it and not on the damaged one.
    CreateChart(source, {MakeRecord(1, 1, 1, 2.0f, 3000.0f), MakeRecord(1, 1, 1, 4.0f, 2000.0f),
                         MakeRecord(1, 1, 1, 6.0f, 1000.0f)});
    const std::string path = dir.file("chart.tvx");
    // Saved without compression so that the records can be found and changed in place by their
    // byte offset.
    ASSERT_EQ(source.SaveToBinary(path, Torvane::CompressionType::None), ErrorCode::Success);
    const auto original = ReadBytes(path);
    // The three records of 64 bytes are the last thing in the file, so they are located from its
    // end without knowing what comes before.
    const std::size_t records = original.size() - 3 * 64;

    const struct {
        const char* name;
        std::size_t offset;  // of a float in the 4 mm record
        float value;
    } cases[] = {
        {"NaN speed", 12, kQueryNaN},
        {"zero speed", 12, 0.0f},
        {"negative speed", 12, -100.0f},
        {"infinite speed", 12, std::numeric_limits<float>::infinity()},
        {"negative pierce time", 32, -0.5f},
        {"NaN pierce time", 32, kQueryNaN},
        {"NaN kerf", 36, kQueryNaN},
        {"negative cut height", 16, -1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the untouched bytes, so exactly one value is wrong at a time.
        auto bytes = original;
        // Skipping one record of 64 bytes reaches the second one, at 4 mm.
        std::memcpy(bytes.data() + records + 64 + c.offset, &c.value, 4);
        DropBodyCheck(bytes);
        WriteBytes(path, bytes);
        // A new database per case starts its metrics at zero. Of the four timed queries before the
        // last, none counts as found, so the single hit expected at the end is the one at 7 mm.
        Database db;
        // Loading accepts the damaged record, so it is up to each query to pass over it.
        ASSERT_EQ(db.LoadFromBinary(path), ErrorCode::Success);
        EXPECT_FALSE(db.FindExact("Mild Steel", 4.0f, "M", 0.1f).has_value());
        EXPECT_FALSE(db.FindOptimal("Mild Steel", 4.0f, 0.1f).has_value());
        // The nearest usable record instead.
        EXPECT_NE(db.FindNearest("Mild Steel", 4.0f, "M")->thickness_mm, 4.0f);
        // Blending with the bad neighbour gives no result rather than bad values.
        EXPECT_EQ(db.Interpolate("Mild Steel", 3.0f, "M").confidence, 0.0f);
        // Even an exact hit on the damaged record gives no result, and the good records at 2 and 6
        // mm are not blended across it.
        EXPECT_EQ(db.Interpolate("Mild Steel", 4.0f, "M").confidence, 0.0f);
        // Neighbours that are fine still blend.
        EXPECT_GT(db.Interpolate("Mild Steel", 7.0f, "M").confidence, 0.0f);
        // The metrics count them as not found.
        EXPECT_EQ(db.GetPerformanceMetrics().found_count, 1u);
    }
}

}  // namespace

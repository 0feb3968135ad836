// The shared library's boundary: what it exports, what it hides, and a client that binds by
// name at load time.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <sstream>

#include "support/chart_fixture.hpp"

namespace {

using namespace charts_test;

// Checks the built library from outside, using the symbol tables that nm prints, and then runs a
// client program against it. One test compares the exported names with a fixed list in both
// directions, so that a lost function and a leaked internal both fail. The other checks which
// functions the client imports, then saves a small chart and compares the text the client prints
// for it. The symbol checks skip the whole test when nm is missing, while a missing readelf leaves
// out only the checks that need it.
bool HaveTool(const char* tool) {
    int status = 0;
    RunCommand(std::string("command -v ") + tool + " >/dev/null 2>&1", status);
    return status == 0;
}

// Splits at newlines. A last line without a newline is still returned, and empty text gives an
// empty list.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Demangled names of the dynamic symbols of `file` that name something in namespace Torvane.
std::set<std::string> TorvaneSymbols(const std::string& file, const char* which) {
    // The status is that of grep, the last command of the pipeline, so it says nothing about nm
    // and is not looked at. A failed nm shows up as an empty set instead, which both callers
    // notice.
    int status = 0;
    const std::string out = RunCommand(
        std::string("nm -DC ") + which + " '" + file + "' | grep -o 'Torvane::.*'", status);
    const auto lines = Lines(out);
    // The set merges symbols that read the same once demangled, such as the complete-object and
    // base-object variants of one constructor. The count of imported names relies on this.
    return {lines.begin(), lines.end()};
}

bool HasMember(const std::set<std::string>& symbols, const std::string& prefix) {
    // rfind with position 0 can match only at the start, so this is a prefix test that does not
    // search the rest of a long signature.
    return std::any_of(symbols.begin(), symbols.end(),
                       [&](const std::string& s) { return s.rfind(prefix, 0) == 0; });
}

TEST(LibraryBoundary, ExportsTheInterfaceAndNothingInternal) {
    if (!HaveTool("nm")) GTEST_SKIP() << "nm missing";
    const auto exported = TorvaneSymbols(TORVANE_LIBRARY_PATH, "--defined-only");
    ASSERT_FALSE(exported.empty());
    // Entries that end in an open parenthesis accept any parameter list. Those without one, such
    // as GetVendors, also leave room for text before the parameters, such as the [abi:cxx11] tag
    // that libstdc++ puts on functions returning its string types. A new public method passes this
    // list unnoticed until it is added here.
    const char* members[] = {"Database()",
                             "~Database()",
                             "Database(Torvane::Database&&)",
                             "operator=(",
                             "Create()",
                             "LoadFromBinary(",
                             "SaveToBinary(",
                             "ImportFromSQLite(",
                             "Close()",
                             "IsLoaded()",
                             "Validate()",
                             "GetLastError",
                             "AddParameter(",
                             "UpdateParameter(",
                             "DeleteParameter(",
                             "AddMachine(",
                             "AddMaterial(",
                             "FindExact(",
                             "FindOptimal(",
                             "FindNearest(",
                             "FindByMachine(",
                             "FindByMaterial(",
                             "GetSupportedThicknessRange(",
                             "GetConsumableSet(",
                             "GetVendors",
                             "GetMachines",
                             "GetMaterials",
                             "GetStatistics()",
                             "GetPerformanceMetrics()",
                             "ResetPerformanceMetrics()",
                             "SetQueryLogging(",
                             "Interpolate(",
                             "AdjustForMaxSpeed(",
                             "CalculateEffectiveThickness(",
                             "EstimateCutTime(",
                             "CalculateKerfCompensation(",
                             "EstimateConsumableLife(",
                             "CalculateLeadInOut(",
                             "CalculateCornerSlowdown(",
                             "GetSmallHoleParams(",
                             "EstimateJobCost(",
                             "CalculatePartSpacing(",
                             "CalculateHAZ(",
                             "GetCommonLineRules(",
                             "GetQualityProfile(",
                             "GetBevelLimits(",
                             "ExportToCSV(",
                             "ExportToJSON("};
    for (const char* member : members) {
        EXPECT_TRUE(HasMember(exported, std::string("Torvane::Database::") + member)) << member;
    }
    const char* testing[] = {"ValidateParameter(",       "ValidateHeader(",
                             "CalculateCRC32(",          "SanitizePath(",
                             "InterpolateLinear(",       "PerformInterpolation(",
                             "ExtrapolateConservative(", "AdjustForTorchAngle(",
                             "IsStatisticalOutlier("};
    for (const char* function : testing) {
        EXPECT_TRUE(HasMember(exported, std::string("Torvane::Testing::") + function)) << function;
    }
    // Every exported Torvane symbol is one of those; internals stay hidden.
    for (const std::string& symbol : exported) {
        EXPECT_TRUE(symbol.rfind("Torvane::Database::", 0) == 0 ||
                    symbol.rfind("Torvane::Testing::", 0) == 0)
            << symbol;
        // Searches the whole signature, so an internal type is also caught as a nested name or as
        // a parameter of a public method.
        EXPECT_EQ(symbol.find("detail"), std::string::npos) << symbol;
        EXPECT_EQ(symbol.find("Impl"), std::string::npos) << symbol;
    }
}

TEST(LibraryBoundary, ClientBindsEightFunctionsAtLoadTime) {
    if (!HaveTool("nm")) GTEST_SKIP() << "nm missing";
    const auto imported = TorvaneSymbols(TORVANE_CLIENT_PATH, "--undefined-only");
    const std::vector<std::string> expected_prefixes = {
        "Torvane::Database::Database()",          "Torvane::Database::~Database()",
        "Torvane::Database::LoadFromBinary(",     "Torvane::Database::FindExact(",
        "Torvane::Database::FindOptimal(",        "Torvane::Database::Interpolate(",
        "Torvane::Database::CalculateLeadInOut(", "Torvane::Database::CalculatePartSpacing(",
    };
    // The equal count catches an additional import and the prefix loop catches a replaced one;
    // either check alone would miss the other case.
    EXPECT_EQ(imported.size(), expected_prefixes.size());
    for (const std::string& prefix : expected_prefixes) {
        EXPECT_TRUE(HasMember(imported, prefix)) << prefix;
    }
    if (HaveTool("readelf")) {
        int status = 0;
        const std::string dynamic =
            RunCommand(std::string("readelf -d '") + TORVANE_CLIENT_PATH + "'", status);
        // With this flag the loader resolves all functions at start, so a symbol missing from the
        // library stops the client at once and not at its first call.
        EXPECT_NE(dynamic.find("NOW"), std::string::npos) << "not linked with -z now";
        // The library must appear as a needed shared object, which a statically linked client
        // would not show.
        EXPECT_NE(dynamic.find("libtorvane.so"), std::string::npos);
    }

    ScratchDir dir;
    Torvane::Database db;
    // The expected output follows from these two records: 2000 is the 6 mm speed, and an
    // interpolated 2500 with confidence 1.00 is the midpoint between 3000 and 2000.
    CreateChart(db, {MakeRecord(1, 1, 1, 4.0f, 3000.0f), MakeRecord(1, 1, 1, 6.0f, 2000.0f)});
    const std::string chart = dir.file("chart.tvx");
    ASSERT_EQ(db.SaveToBinary(chart, Torvane::CompressionType::LZ4), Torvane::ErrorCode::Success);
    int status = 0;
    // Standard error is merged into the output, so a loader message or a stray log line breaks the
    // exact comparison below. The quotes keep paths with spaces in one piece.
    const std::string out =
        RunCommand(std::string("'") + TORVANE_CLIENT_PATH + "' '" + chart + "' 2>&1", status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out,
              "exact 6.0 speed 2000\n"
              "lead_in 6.75 spacing 6.50\n"
              "optimal speed 2000\n"
              "interpolated speed 2500 confidence 1.00\n");
}

}  // namespace

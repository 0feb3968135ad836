// CSV and JSON export, checked by Python's own parsers.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "support/chart_fixture.hpp"
#include "voskel_test/file_size_limit.hpp"

namespace {

using namespace charts_test;
using Torvane::CuttingParameter;
using Torvane::Database;
using Torvane::ErrorCode;

// Exports charts to CSV and JSON and checks the files twice: against exact pieces of text, and by
// letting Python's csv and json modules read them back. LoadAwkwardChart supplies the hard input,
// such as names with quotes, commas, control characters and invalid UTF-8, a NaN kerf and a vendor
// id without a name. ReadText returns a file whole, in binary mode so that line endings stay as
// written. The last test makes an export run out of room and compares the earlier file with its
// former text.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A chart whose names need escaping, loaded from a file so that it can hold a NaN kerf.
void LoadAwkwardChart(Database& db, const ScratchDir& dir) {
    Database source;
    ASSERT_EQ(source.Create(), ErrorCode::Success);
    ASSERT_EQ(source.AddMachine("Vendor \"Q\", Ltd", "Tab\there", ""), ErrorCode::Success);
    ASSERT_EQ(source.AddMachine("Plain", std::string("Ctl\x01") + "\\back", ""),
              ErrorCode::Success);
    ASSERT_EQ(source.AddMaterial("Steel, galvanised"), ErrorCode::Success);
    // C3 A9 is a valid UTF-8 character, while FF and C0 can never occur in valid UTF-8. CSV passes
    // the bytes through unchanged; JSON has to replace the bad ones.
    ASSERT_EQ(source.AddMaterial("Line\nbreak \xC3\xA9 bad\xFF\xC0"), ErrorCode::Success);
    CuttingParameter p = MakeRecord(1, 1, 1, 1.5f, 2500.0f);
    p.pierce_time_s = 0.3f;
    // The value is 2147483664, above the signed 32-bit maximum of 2147483647, so printing the
    // flags as a signed number would turn them negative.
    p.flags = 0x80000010u;
    ASSERT_EQ(source.AddParameter(p), ErrorCode::Success);
    // Chosen for the number format: at six significant digits 1234567 becomes 1.23457e+06, and the
    // kerf below becomes 1e-05.
    p = MakeRecord(2, 2, 2, 12.0f, 1234567.0f);
    p.kerf_width_mm = 0.00001f;
    ASSERT_EQ(source.AddParameter(p), ErrorCode::Success);
    const std::string path = dir.file("chart.tvx");
    ASSERT_EQ(source.SaveToBinary(path, Torvane::CompressionType::None), ErrorCode::Success);
    // Record 0 gets a NaN kerf and record 1 a vendor id beyond the table.
    auto bytes = ReadBytes(path);
    // The two uncompressed records of 64 bytes end the file, so record 0 starts 128 bytes before
    // its end.
    const std::size_t records = bytes.size() - 2 * 64;
    const float nan = std::nanf("");
    std::memcpy(bytes.data() + records + 36, &nan, 4);
    // Only the low byte of the 16-bit id is written; the high byte is already 0, since the id was
    // 2. The exports give such a record an empty vendor name.
    bytes[records + 64] = 9;
    DropBodyCheck(bytes);
    WriteBytes(path, bytes);
    ASSERT_EQ(db.LoadFromBinary(path), ErrorCode::Success);
}

TEST(ChartExport, CsvLayoutAndQuoting) {
    ScratchDir dir;
    Database db;
    LoadAwkwardChart(db, dir);
    const std::string path = dir.file("chart.csv");
    ASSERT_EQ(db.ExportToCSV(path), ErrorCode::Success) << db.GetLastError();
    const std::string text = ReadText(path);
    const std::string header =
        "vendor,machine_model,material,thickness_mm,cut_speed_mm_min,cut_height_mm,"
        "pierce_height_mm,transfer_height_mm,arc_voltage_v,pierce_time_s,kerf_width_mm,"
        "current_amps,flags\n";
    ASSERT_EQ(text.substr(0, header.size()), header);
    // A quote inside a field is doubled and the field is put in quotes; a comma also calls for
    // quotes, but a tab does not.
    EXPECT_NE(text.find("\"Vendor \"\"Q\"\", Ltd\",Tab\there,\"Steel, galvanised\",1.5,2500,1.5,3,"
                        "2.5,120,0.3,nan,65,2147483664\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(",12,1.23457e+06,"), std::string::npos) << text;
    EXPECT_NE(text.find(",1e-05,65,0\n"), std::string::npos) << text;

    const std::string python = Python();
    // The text checks have already run at this point, so a machine without Python misses only the
    // second reading.
    if (python.empty()) GTEST_SKIP() << "/usr/bin/python3 missing";
    int status = 0;
    // newline='' hands line breaks to the csv module untouched, which it needs to read the break
    // inside the quoted material name correctly.
    const std::string out = RunCommand(
        python +
            " -c \"import csv,sys,json; rows=list(csv.reader(open(sys.argv[1], newline='', "
            "encoding='latin-1'))); print(json.dumps([len(rows)]+[len(r) for r in rows]+"
            "[rows[1][0], rows[1][2], rows[2][0], rows[2][2]]))\" " +
            path,
        status);
    ASSERT_EQ(status, 0) << out;
    // Three rows of 13 fields; names with a comma, a quote or a line break come back intact
    // (the latin-1 reading only keeps the bytes as they are).
    EXPECT_EQ(out,
              "[3, 13, 13, 13, \"Vendor \\\"Q\\\", Ltd\", \"Steel, galvanised\", \"\", "
              "\"Line\\nbreak \\u00c3\\u00a9 bad\\u00ff\\u00c0\"]\n");
}

TEST(ChartExport, JsonParsesAndKeepsNames) {
    ScratchDir dir;
    Database db;
    LoadAwkwardChart(db, dir);
    const std::string path = dir.file("chart.json");
    ASSERT_EQ(db.ExportToJSON(path), ErrorCode::Success) << db.GetLastError();
    const std::string text = ReadText(path);
    EXPECT_EQ(text.substr(0, 24), "{\n  \"version\": \"1.0\",\n  ");
    EXPECT_NE(text.find("\"Tab\\there\""), std::string::npos);
    EXPECT_NE(text.find("\"Ctl\\u0001\\\\back\""), std::string::npos);
    // JSON has no notation for NaN, so the kerf becomes null, where the CSV prints nan.
    EXPECT_NE(text.find("      \"kerf_width_mm\": null,\n"), std::string::npos);
    // The last member of a record has no comma after it, and neither has the last record, since
    // JSON does not allow a trailing comma.
    EXPECT_NE(text.find("      \"flags\": 2147483664\n    },\n    {\n"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 12), "    }\n  ]\n}\n");

    const std::string python = Python();
    if (python.empty()) GTEST_SKIP() << "/usr/bin/python3 missing";
    int status = 0;
    const std::string out = RunCommand(
        python +
            " -c \"import json,sys; d=json.load(open(sys.argv[1], encoding='utf-8')); "
            "p=d['parameters']; print(json.dumps([d['version'], d['vendors'], d['machines'], "
            "d['materials'][1], len(p), p[0]['kerf_width_mm'], p[1]['vendor'], "
            "p[1]['cut_speed_mm_min'], p[0]['flags']]))\" " +
            path,
        status);
    ASSERT_EQ(status, 0) << out;
    // The speed comes back as 1234570, since only six digits were written. Each of the two bad
    // bytes has become one U+FFFD, and json.dumps escapes everything outside ASCII, which keeps
    // the comparison plain.
    EXPECT_EQ(out,
              "[\"1.0\", [\"Vendor \\\"Q\\\", Ltd\", \"Plain\"], [\"Tab\\there\", "
              "\"Ctl\\u0001\\\\back\"], \"Line\\nbreak \\u00e9 bad\\ufffd\\ufffd\", 2, null, \"\", "
              "1234570.0, 2147483664]\n");
}

TEST(ChartExport, EmptyChartAndFailures) {
    ScratchDir dir;
    Database db;
    ASSERT_EQ(db.Create(), ErrorCode::Success);
    ASSERT_EQ(db.ExportToCSV(dir.file("e.csv")), ErrorCode::Success);
    const std::string csv = ReadText(dir.file("e.csv"));
    // The header is still written for an empty chart and is its only line.
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 1);
    ASSERT_EQ(db.ExportToJSON(dir.file("e.json")), ErrorCode::Success);
    EXPECT_EQ(ReadText(dir.file("e.json")),
              "{\n  \"version\": \"1.0\",\n  \"vendors\": [],\n  \"machines\": [],\n"
              "  \"materials\": [],\n  \"parameters\": [\n  ]\n}\n");

    const std::string missing = dir.file("no/such/e.csv");
    EXPECT_EQ(db.ExportToCSV(missing), ErrorCode::IoError);
    EXPECT_EQ(db.GetLastError(), "Failed to open file for writing: " + missing);
    EXPECT_EQ(db.ExportToJSON(missing), ErrorCode::IoError);
    // ".." in a path is left to the system, not removed.
    std::filesystem::create_directory(dir.path() / "sub");
    // The system walks through sub before it goes back up, so the folder has to exist, and the
    // file lands beside it.
    ASSERT_EQ(db.ExportToCSV(dir.file("sub/../dotted.csv")), ErrorCode::Success);
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "dotted.csv"));

    if (std::filesystem::exists("/dev/full")) {
        // /dev/full can be opened but fails writes for lack of space. A small export may stay in a
        // buffer until the end, so the error has to be looked for after the last flush too.
        EXPECT_EQ(db.ExportToJSON("/dev/full"), ErrorCode::IoError);
        EXPECT_EQ(db.GetLastError(), "Error writing to file");
    }
}

// An export that runs out of room part-way (here a file-size limit stands for the full disk)
// reports the failure, keeps the file written before under that name as it was and leaves no
// partial file in the folder.
TEST(ChartExport, FailedExportKeepsTheEarlierFile) {
    struct Case {
        const char* name;
        ErrorCode (Database::*write)(const std::string&);
    };
    const Case cases[] = {{"chart.csv", &Database::ExportToCSV},
                          {"chart.json", &Database::ExportToJSON}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        const std::string path = dir.file(c.name);
        Database small;
        CreateChart(small, {MakeRecord(1, 1, 1, 2.0f, 3000.0f)});
        ASSERT_EQ((small.*c.write)(path), ErrorCode::Success) << small.GetLastError();
        const std::string before = ReadText(path);

        std::vector<CuttingParameter> records;
        // The material name and the 12 commas alone make 22 bytes a row, or 8800 bytes for 400
        // rows, so even the shorter CSV passes the 4096-byte limit part-way.
        for (int i = 0; i < 400; ++i)
            records.push_back(MakeRecord(1, 1, 1, 1.0f + static_cast<float>(i), 2000.0f));
        Database big;
        CreateChart(big, records);
        // The callback answers with an exit status, 0 or 1, so the code and the message are both
        // compared inside it, straight after the export that sets them.
        const int status = voskel_test::exit_status_with_file_size_limit(4096, [&] {
            const ErrorCode code = (big.*c.write)(path);
            return code == ErrorCode::IoError && big.GetLastError() == "Error writing to file" ? 0
                                                                                               : 1;
        });
        EXPECT_EQ(status, 0) << "the failed export was not reported as a write error";
        // This holds only if the export writes somewhere else first and replaces the target once
        // all of it is written.
        EXPECT_EQ(ReadText(path), before);
        EXPECT_EQ(dir.entries(), std::vector<std::string>{c.name});
    }
}

}  // namespace

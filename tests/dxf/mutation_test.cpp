// Mutation smoke test: damaged copies of the fixture files (bytes flipped, inserted, deleted,
// the file cut short) go through the whole reader: open, index, and open and decode every
// entity. Whatever the damage, the outcome is a clean result or a Dravik::Exception; crashes,
// out-of-bounds reads and undefined behaviour are left for the sanitizers to catch.

#include <gtest/gtest.h>

#include <cstdint>
#include <exception>
#include <random>
#include <string>
#include <vector>

#include "dravik/error.hpp"
#include "dravik/reader.hpp"
#include "support/curve_fixtures.hpp"

namespace {

using dxftest::Encoding;

constexpr int kMutantsPerFixture = 500;

// Bytes that mean something to the tokenizer: NUL, line ends, SUB, the code escape, signs,
// digits and a hexadecimal letter.
constexpr unsigned char kInterestingBytes[] = {0,   '\n', '\r', 0x1A, 0xFF, '-', '+',
                                               '0', '9',  'F',  ' ',  '.',  'e', 0x80};

std::string Mutate(std::string bytes, std::mt19937& rng) {
    auto pick = [&](std::size_t bound) {
        return std::uniform_int_distribution<std::size_t>(0, bound == 0 ? 0 : bound - 1)(rng);
    };
    const int edits = 1 + static_cast<int>(pick(3));
    for (int e = 0; e < edits && !bytes.empty(); ++e) {
        switch (pick(6)) {
            case 0:  // flip bits of one byte
                bytes[pick(bytes.size())] ^= static_cast<char>(1 + pick(255));
                break;
            case 1:  // overwrite a byte with one the tokenizer cares about
                bytes[pick(bytes.size())] =
                    static_cast<char>(kInterestingBytes[pick(sizeof kInterestingBytes)]);
                break;
            case 2: {  // insert a few random bytes
                std::string inserted(1 + pick(8), '\0');
                for (char& c : inserted) c = static_cast<char>(pick(256));
                bytes.insert(pick(bytes.size() + 1), inserted);
                break;
            }
            case 3: {  // delete a short span
                const std::size_t at = pick(bytes.size());
                bytes.erase(at, 1 + pick(8));
                break;
            }
            case 4:  // cut the file short
                bytes.resize(pick(bytes.size()));
                break;
            default: {  // duplicate a span, which repeats or splits groups
                const std::size_t at = pick(bytes.size());
                const std::string span = bytes.substr(at, 1 + pick(16));
                bytes.insert(pick(bytes.size() + 1), span);
                break;
            }
        }
    }
    return bytes;
}

enum class Outcome { Clean, ReaderError };

Outcome ReadEverything(const dxf_writer::TempDir& dir, const std::string& bytes) {
    const std::string path = dir.Write("mutant.dxf", bytes);
    try {
        Dravik::Reader reader = Dravik::Reader::Open(path);
        reader.BuildIndex();
        (void)reader.GetLayers();
        (void)dxftest::DecodeCurves(reader);
        return Outcome::Clean;
    } catch (const Dravik::Exception&) {
        return Outcome::ReaderError;
    }
}

TEST(ReaderMutation, DamagedFilesGiveAResultOrAReaderError) {
    const dxf_writer::TempDir dir;
    std::mt19937 rng(20261216);
    for (const Encoding encoding : dxftest::kAllEncodings) {
        const std::string original =
            dxftest::MakeDxfFile(dxftest::CurveFixtureEntities(), encoding);
        ASSERT_EQ(ReadEverything(dir, original), Outcome::Clean) << dxftest::EncodingName(encoding);
        int clean = 0;
        int errors = 0;
        for (int i = 0; i < kMutantsPerFixture; ++i) {
            const std::string mutant = Mutate(original, rng);
            try {
                (ReadEverything(dir, mutant) == Outcome::Clean ? clean : errors) += 1;
            } catch (const std::exception& e) {
                ADD_FAILURE() << dxftest::EncodingName(encoding) << " mutant " << i
                              << ": exception other than Dravik::Exception: " << e.what();
            } catch (...) {
                ADD_FAILURE() << dxftest::EncodingName(encoding) << " mutant " << i
                              << ": non-standard exception";
            }
        }
        // Both outcomes must occur, or the mutations are too weak (or too strong) to test.
        EXPECT_GT(clean, 0) << dxftest::EncodingName(encoding);
        EXPECT_GT(errors, 0) << dxftest::EncodingName(encoding);
    }
}

}  // namespace

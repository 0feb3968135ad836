#pragma once

// Test helper: a table of named group lists run through an entity parser in every encoding.
// Each case passes its own check, and every encoding must decode to exactly what the LF-ended
// ASCII text decodes to.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "support/entity_groups.hpp"
#include "support/parse_helpers.hpp"

namespace dxftest {

// `Check` takes either the whole Parsed<Record> or the engaged record and the next type.
template <class Record, class Check = std::function<void(const Parsed<Record>&)>>
struct EncodingCase {
    std::string name;
    Groups groups;
    Check check;
};

// Whether a case may leave the record unengaged; Required stops the run at the first that does.
enum class RecordPresence { Optional, Required };

template <class Record, class Check, class Parser>
void RunEncodingCases(Parser parser, const std::vector<EncodingCase<Record, Check>>& cases,
                      RecordPresence presence) {
    for (const auto& c : cases) {
        const auto reference = ParseGroups(parser, c.groups, Encoding::AsciiLf);
        for (const Encoding encoding : kAllEncodings) {
            SCOPED_TRACE(c.name + " / " + EncodingName(encoding));
            const auto parsed = ParseGroups(parser, c.groups, encoding);
            if (presence == RecordPresence::Required) {
                ASSERT_TRUE(parsed.record.has_value());
            }
            if constexpr (std::is_invocable_v<const Check&, const Parsed<Record>&>) {
                c.check(parsed);
            } else {
                c.check(*parsed.record, parsed.next_type);
            }
            EXPECT_EQ(parsed.record, reference.record);
            EXPECT_EQ(parsed.next_type, reference.next_type);
        }
    }
}

// A case whose check sees the engaged record and the next type name.
template <class Record>
using RecordCase =
    EncodingCase<Record, std::function<void(const Record&, const std::string& next)>>;

// Runs record cases that must all produce a record, in every encoding.
template <class Record, class Parser>
void RunRecordCases(Parser parser, const std::vector<RecordCase<Record>>& cases) {
    RunEncodingCases(parser, cases, RecordPresence::Required);
}

}  // namespace dxftest

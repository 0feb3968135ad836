#pragma once

// Test helper: runs a section parser (tokenizer in, result filled by reference) over a group
// list in every encoding, checks each result and that every encoding decodes to exactly what
// the LF-ended ASCII text decodes to.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/entity_groups.hpp"

namespace dxftest {

template <class Result>
struct SectionCase {
    std::string name;
    Groups groups;
    std::function<void(const Result&)> check;
};

template <class Result, class Parser>
Result ParseSectionGroups(Parser parser, const Groups& groups, Encoding encoding) {
    GroupBytes bytes(groups, encoding);
    Dravik::Tokenizer tokenizer = bytes.MakeTokenizer();
    Result result{};
    parser(tokenizer, result);
    return result;
}

template <class Result, class Parser>
void RunSectionCases(Parser parser, const std::vector<SectionCase<Result>>& cases) {
    for (const auto& c : cases) {
        const Result reference = ParseSectionGroups<Result>(parser, c.groups, Encoding::AsciiLf);
        for (const Encoding encoding : kAllEncodings) {
            SCOPED_TRACE(c.name + " / " + EncodingName(encoding));
            const Result parsed = ParseSectionGroups<Result>(parser, c.groups, encoding);
            c.check(parsed);
            EXPECT_TRUE(parsed == reference);
        }
    }
}

}  // namespace dxftest

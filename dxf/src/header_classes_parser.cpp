/*
 * Reads the HEADER and CLASSES sections of a drawing. ParseHeaderSection remembers the last
 * variable name (group 9) and stores the value that follows as text, splitting some point
 * variables into one entry for each coordinate. ParseClassesSection gathers the groups of one
 * CLASS in a pending record and stores it when the next CLASS, the ENDSEC or the end of the input
 * is reached. The helpers hide the difference between ASCII and binary files, and both results are
 * capped in size.
 */
#include <array>
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

#include "dravik/header_classes.hpp"
#include "group_table.hpp"
#include "hex_text.hpp"

namespace Dravik {
namespace {

// The value of the last group as text. ASCII values are the text itself; binary numbers carry
// none, so they are rendered (reals in the shortest form that reads back to the same double,
// integers in decimal, chunks as upper-case hexadecimal as ASCII DXF writes them).
std::string ValueText(const Tokenizer& tokenizer, const Token& token) {
    if (!tokenizer.IsBinary()) return std::string(token.value);
    switch (GroupValueType(token.code)) {
        case ValueType::String:
            return std::string(token.value);
        case ValueType::BinaryChunk:
            return detail::HexText(token.value);
        case ValueType::Double: {
            // The shortest form of a double needs at most 24 characters, as in
            // -2.2250738585072014e-308, so 32 always suffice and the error code needs no check.
            std::array<char, 32> buffer{};
            const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(),
                                              tokenizer.ValueAsDouble());
            return std::string(buffer.data(), result.ptr);
        }
        case ValueType::Int16:
        case ValueType::Int32:
        case ValueType::Int64:
        case ValueType::Bool:
            return std::to_string(tokenizer.ValueAsInt64());
    }
    return {};
}

// Leading decimal digits after blanks and an optional '+', saturating at the type's maximum.
// A minus sign gives 0: a negative count or capability mask is garbage, not a wrapped value.
std::uint32_t TextToUInt32(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i < text.size() && text[i] == '+') ++i;
    std::uint64_t value = 0;
    for (; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < '0' || c > '9') break;
        // The value is at most UINT32_MAX before this step, so ten times it plus 9 fits in 64 bits
        // and the test below sees the true number.
        value = value * 10 + (c - '0');
        if (value > UINT32_MAX) return UINT32_MAX;
    }
    return static_cast<std::uint32_t>(value);
}

std::uint32_t UnsignedValue(const Tokenizer& tokenizer) {
    if (tokenizer.IsBinary()) return static_cast<std::uint32_t>(tokenizer.ValueAsInt32());
    return TextToUInt32(tokenizer.Value());
}

// Exactly 1 sets the flag, so a 2 reads as false; ASCII files may also spell it "true".
bool FlagValue(const Tokenizer& tokenizer) {
    if (tokenizer.IsBinary()) return tokenizer.ValueAsInt64() == 1;
    return tokenizer.Value() == "1" || tokenizer.Value() == "true";
}

// The variables whose x, y and z are stored separately. For another variable with several groups,
// ParseHeaderSection keeps the first one only.
bool IsPointVariable(std::string_view name) {
    return name == "$EXTMIN" || name == "$EXTMAX" || name == "$UCSORG" || name == "$UCSXDIR" ||
           name == "$UCSYDIR";
}

// A repeated name takes the newer value, even when the map is full; the limit only stops new
// names.
void Set(HeaderVariables& variables, std::string name, std::string value) {
    const auto it = variables.find(name);
    if (it != variables.end()) {
        it->second = std::move(value);
    } else if (variables.size() < kMaxHeaderVariables) {
        variables.emplace(std::move(name), std::move(value));
    }
}

struct AsUnsigned {
    static std::uint32_t Read(const Tokenizer& t, const Token&) { return UnsignedValue(t); }
};
struct AsClassFlag {
    static bool Read(const Tokenizer& t, const Token&) { return FlagValue(t); }
};

using Cls = ClassRecord;
constexpr auto kClassGroups = detail::Table<Cls>({
    {1, detail::Text<Cls, &Cls::record_name>},
    {2, detail::Text<Cls, &Cls::class_name>},
    {3, detail::Text<Cls, &Cls::application_name>},
    {90, &detail::Set<Cls, AsUnsigned, &Cls::proxy_capabilities>},
    {91, &detail::Set<Cls, AsUnsigned, &Cls::instance_count>},
    {280, &detail::Set<Cls, AsClassFlag, &Cls::was_a_proxy>},
    {281, &detail::Set<Cls, AsClassFlag, &Cls::is_an_entity>},
});

}  // namespace

// For example $EXTMIN followed by 10, 20 and 30 gives $EXTMIN_X, $EXTMIN_Y and $EXTMIN_Z. It reads
// until the tokenizer has no more tokens.
void ParseHeaderSection(Tokenizer& tokenizer, HeaderVariables& variables) {
    std::string current;
    Token token;
    while (tokenizer.Next(token)) {
        if (token.code == 9) {
            current.assign(token.value);
            continue;
        }
        // No name is waiting for a value: either no 9 has come yet or the last variable is
        // complete, so the group is skipped.
        if (current.empty()) continue;
        if (IsPointVariable(current)) {
            const char* suffix = token.code == 10   ? "_X"
                                 : token.code == 20 ? "_Y"
                                 : token.code == 30 ? "_Z"
                                                    : nullptr;
            if (suffix == nullptr) continue;
            Set(variables, current + suffix, ValueText(tokenizer, token));
            // The z ends the point. A point without one stays current until the next 9 replaces
            // the name.
            if (token.code == 30) current.clear();
            continue;
        }
        Set(variables, current, ValueText(tokenizer, token));
        // Clearing the name makes the first group the value; later groups before the next 9 are
        // then skipped.
        current.clear();
    }
}

void ParseClassesSection(Tokenizer& tokenizer, std::vector<ClassRecord>& classes) {
    ClassRecord open;
    bool is_open = false;
    // Stores the pending class if there is one, it has a record name and there is room. It resets
    // the record in any case, so that no field carries over into the next class.
    const auto store = [&] {
        if (is_open && !open.record_name.empty() && classes.size() < kMaxClasses) {
            classes.push_back(std::move(open));
        }
        open = ClassRecord{};
    };
    Token token;
    while (tokenizer.Next(token)) {
        if (token.code == 0) {
            if (token.value == "CLASS") {
                store();
                is_open = true;
            } else if (token.value == "ENDSEC") {
                store();
                return;
            }
            continue;
        }
        // Groups ahead of the first CLASS, such as the section's own name, belong to no record.
        if (!is_open) continue;
        detail::ApplyGroupRule(kClassGroups, open, tokenizer, token);
    }
    // A range cut before its ENDSEC still keeps the class it was reading.
    store();
}

}  // namespace Dravik

#pragma once

// Declarative group-code tables: one row per group code a record reads, naming the member it
// fills, the conversion of the value and what a repeated group does. A parser hands each
// group to its table first and writes code only for what depends on earlier groups.

#include <cstddef>
#include <cstdint>

#include "dravik/tokenizer.hpp"
#include "entity_parser_frame.hpp"

namespace Dravik::detail {

// One row: the group code and how its value is stored into the record.
template <class Record>
struct GroupRule {
    std::int32_t code;
    void (*store)(Record& record, const Tokenizer& tokenizer, const Token& token);
};

// Conversions. Each stores the current value into `Member` of the record; a repeated group
// replaces the value unless the row says it appends.

// A real; a repeat replaces.
template <class Record, auto Member>
void Real(Record& r, const Tokenizer& t, const Token&) {
    r.*Member = t.ValueAsDouble();
}

// A 32-bit integer; a repeat replaces.
template <class Record, auto Member>
void Int32(Record& r, const Tokenizer& t, const Token&) {
    r.*Member = t.ValueAsInt32();
}

// The low 16 bits of a 32-bit integer, as a signed number; a repeat replaces.
template <class Record, auto Member>
void Low16(Record& r, const Tokenizer& t, const Token&) {
    r.*Member = static_cast<std::int16_t>(
        static_cast<std::uint16_t>(static_cast<std::uint32_t>(t.ValueAsInt32())));
}

// Text as written; a repeat replaces.
template <class Record, auto Member>
void Text(Record& r, const Tokenizer&, const Token& token) {
    (r.*Member).assign(token.value);
}

// One axis (0 x, 1 y, 2 z) of a point member; a repeat replaces.
template <class Record, auto Member, int Axis>
void PointAxis(Record& r, const Tokenizer& t, const Token&) {
    SetAxis(r.*Member, Axis, t.ValueAsDouble());
}

// One axis of point `Index` of an array of points; a repeat replaces.
template <class Record, auto Member, int Index, int Axis>
void PointArrayAxis(Record& r, const Tokenizer& t, const Token&) {
    SetAxis((r.*Member)[Index], Axis, t.ValueAsDouble());
}

// Element `Index` of an array of reals; a repeat replaces.
template <class Record, auto Member, int Index>
void RealAt(Record& r, const Tokenizer& t, const Token&) {
    (r.*Member)[Index] = t.ValueAsDouble();
}

// A handle appended to a list; repeats append up to `Cap` entries, then are dropped.
template <class Record, auto Member, std::size_t Cap>
void AppendHandle(Record& r, const Tokenizer& t, const Token&) {
    if ((r.*Member).size() < Cap) (r.*Member).push_back(t.ValueAsHandle());
}

// A group the record reads and drops.
template <class Record>
void Skip(Record&, const Tokenizer&, const Token&) {}

// Stores the group through the row of its code; false when the table has no such row.
template <class Record, std::size_t N>
bool ApplyGroupRule(const GroupRule<Record> (&table)[N], Record& record, const Tokenizer& tokenizer,
                    const Token& token) {
    for (const GroupRule<Record>& rule : table) {
        if (rule.code != token.code) continue;
        rule.store(record, tokenizer, token);
        return true;
    }
    return false;
}

}  // namespace Dravik::detail

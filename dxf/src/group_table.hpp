#pragma once

// Declarative group-code tables: one row per group code a record reads, naming where the
// value goes, how it is converted and what a repeated group does. A parser hands each group to
// its table first and writes code only for what depends on other groups (sections, pending
// items, a cursor into a list).
//
// A row is {code, store}; `store` is built from three parts:
//   - a conversion (AsReal, AsInt32, AsText, AsHandle, ...) that reads the current value;
//   - a target: a member, an element of an array member, one axis of a point member, a field
//     of the common header;
//   - a repeat rule: replace (Set), append up to a cap (Append), occurrence k to the k-th of
//     several targets (Nth, NthOf), first to one target and the rest to another
//     (FirstThenLater), only the first (FirstOnly).
// The short names below (Real, Int32, Text, PointAxis, ...) are the common combinations; a
// rule that reads the value in a way of its own is a named function with the same signature.
// Tables are built by Table({...}) and put together from parts by Join (PointGroups for the
// three groups of a point, parts two records share); a table with two rows for one code does
// not compile.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "dravik/entity_common.hpp"
#include "dravik/tokenizer.hpp"
#include "entity_parser_frame.hpp"

namespace Dravik::detail {

// One row: the group code and how its value is stored into the record. `occurrence` counts
// the groups of this row's code within the record so far, this one included (from 1).
template <class Record>
struct GroupRule {
    std::int32_t code;
    void (*store)(Record& record, const Tokenizer& tokenizer, const Token& token,
                  std::uint64_t occurrence);
};

// ---- Conversions: each reads the current group's value.

struct AsReal {
    static double Read(const Tokenizer& t, const Token&) { return t.ValueAsDouble(); }
};
struct AsInt32 {
    static std::int32_t Read(const Tokenizer& t, const Token&) { return t.ValueAsInt32(); }
};
struct AsInt16 {
    static std::int16_t Read(const Tokenizer& t, const Token&) { return t.ValueAsInt16(); }
};
struct AsUInt16 {
    static std::uint16_t Read(const Tokenizer& t, const Token&) { return t.ValueAsUInt16(); }
};
// The low 16 bits of a 32-bit integer, as a signed number (the bit pattern is kept).
struct AsLow16 {
    static std::int16_t Read(const Tokenizer& t, const Token&) {
        return static_cast<std::int16_t>(
            static_cast<std::uint16_t>(static_cast<std::uint32_t>(t.ValueAsInt32())));
    }
};
// The 16-bit unsigned value's bit pattern in a signed field.
struct AsUInt16Bits {
    static std::int16_t Read(const Tokenizer& t, const Token&) {
        return static_cast<std::int16_t>(t.ValueAsUInt16());
    }
};
// The low 32 bits of a 64-bit integer (a value written unsigned above INT32_MAX keeps its bits).
struct AsLow32 {
    static std::int32_t Read(const Tokenizer& t, const Token&) {
        return static_cast<std::int32_t>(
            static_cast<std::uint32_t>(static_cast<std::uint64_t>(t.ValueAsInt64())));
    }
};
// A flag: any non-zero integer is set.
struct AsFlag {
    static bool Read(const Tokenizer& t, const Token&) { return t.ValueAsInt32() != 0; }
};
struct AsText {
    static std::string_view Read(const Tokenizer&, const Token& g) { return g.value; }
};
// A handle as the objects convert it (ParseHandle of the value text).
struct AsHandle {
    static std::uint64_t Read(const Tokenizer&, const Token& g) { return ParseHandle(g.value); }
};
// A handle as the tokenizer converts it (ValueAsHandle).
struct AsTokenHandle {
    static std::uint64_t Read(const Tokenizer& t, const Token&) { return t.ValueAsHandle(); }
};

// ---- Targets.

// Appends `value` unless `list` already holds `cap` items.
template <class T>
void AppendCapped(std::vector<T>& list, T value, std::size_t cap) {
    if (list.size() < cap) list.push_back(std::move(value));
}

template <class Field, class Value>
void Put(Field& field, const Value& value) {
    if constexpr (std::is_same_v<Field, std::string>) {
        field.assign(value);
    } else {
        field = value;
    }
}

// ---- Repeat rules (the store functions a row names).

// Member `M`; a repeat replaces.
template <class Record, class Conv, auto M>
void Set(Record& r, const Tokenizer& t, const Token& g, std::uint64_t) {
    Put(r.*M, Conv::Read(t, g));
}

// Member `Inner` of the record's member `Outer` (a field of the common header); a repeat
// replaces.
template <class Record, class Conv, auto Outer, auto Inner>
void SetIn(Record& r, const Tokenizer& t, const Token& g, std::uint64_t) {
    Put((r.*Outer).*Inner, Conv::Read(t, g));
}

// Element `I` of array member `M`; a repeat replaces.
template <class Record, class Conv, auto M, std::size_t I>
void SetAt(Record& r, const Tokenizer& t, const Token& g, std::uint64_t) {
    Put((r.*M)[I], Conv::Read(t, g));
}

// Axis `A` (0 x, 1 y, 2 z) of point member `M`; a repeat replaces.
template <class Record, auto M, int A>
void SetPointAxis(Record& r, const Tokenizer& t, const Token&, std::uint64_t) {
    SetAxis(r.*M, A, t.ValueAsDouble());
}

// Axis `A` of point `I` of an array of points; a repeat replaces.
template <class Record, auto M, std::size_t I, int A>
void SetPointArrayAxis(Record& r, const Tokenizer& t, const Token&, std::uint64_t) {
    SetAxis((r.*M)[I], A, t.ValueAsDouble());
}

// Appended to list member `M`; repeats append up to `Cap` entries, then are dropped.
template <class Record, class Conv, auto M, std::size_t Cap>
void Append(Record& r, const Tokenizer& t, const Token& g, std::uint64_t) {
    auto& list = r.*M;
    if (list.size() < Cap) list.emplace_back(Conv::Read(t, g));
}

// Occurrence k goes to the k-th of the members `Ms`; later ones are dropped.
template <class Record, class Conv, auto... Ms>
void Nth(Record& r, const Tokenizer& t, const Token& g, std::uint64_t n) {
    std::uint64_t k = 0;
    static_cast<void>(((++k == n ? (Put(r.*Ms, Conv::Read(t, g)), true) : false) || ...));
}

// Occurrence k goes to element k - 1 of array member `M`; beyond its end they are dropped.
template <class Record, class Conv, auto M>
void NthOf(Record& r, const Tokenizer& t, const Token& g, std::uint64_t n) {
    auto& array = r.*M;
    constexpr std::size_t kSize = std::extent_v<std::remove_reference_t<decltype(array)>>;
    if (n >= 1 && n <= kSize) Put(array[n - 1], Conv::Read(t, g));
}

// The first occurrence goes to `First`, every later one to `Later` (the last one wins).
template <class Record, class Conv, auto First, auto Later>
void FirstThenLater(Record& r, const Tokenizer& t, const Token& g, std::uint64_t n) {
    Put(n == 1 ? r.*First : r.*Later, Conv::Read(t, g));
}

// Only the first occurrence is kept.
template <class Record, class Conv, auto M>
void FirstOnly(Record& r, const Tokenizer& t, const Token& g, std::uint64_t n) {
    if (n == 1) Put(r.*M, Conv::Read(t, g));
}

// A group the record reads and drops (so that no later stage takes it).
template <class Record>
void Skip(Record&, const Tokenizer&, const Token&, std::uint64_t) {}

// ---- Short names of the common rows.

template <class Record, auto M>
inline constexpr auto Real = &Set<Record, AsReal, M>;
template <class Record, auto M>
inline constexpr auto Int32 = &Set<Record, AsInt32, M>;
template <class Record, auto M>
inline constexpr auto Int16 = &Set<Record, AsInt16, M>;
template <class Record, auto M>
inline constexpr auto UInt16 = &Set<Record, AsUInt16, M>;
template <class Record, auto M>
inline constexpr auto Low16 = &Set<Record, AsLow16, M>;
template <class Record, auto M>
inline constexpr auto Bool = &Set<Record, AsFlag, M>;
template <class Record, auto M>
inline constexpr auto Text = &Set<Record, AsText, M>;
template <class Record, auto M>
inline constexpr auto Handle = &Set<Record, AsHandle, M>;
template <class Record, auto M, std::size_t I>
inline constexpr auto RealAt = &SetAt<Record, AsReal, M, I>;
template <class Record, auto M, int A>
inline constexpr auto PointAxis = &SetPointAxis<Record, M, A>;
template <class Record, auto M, std::size_t I, int A>
inline constexpr auto PointArrayAxis = &SetPointArrayAxis<Record, M, I, A>;
template <class Record, auto M, std::size_t Cap>
inline constexpr auto AppendHandle = &Append<Record, AsTokenHandle, M, Cap>;

// ---- Tables and dispatch.

// Reached only when a table is built with two rows for one code; in a constant expression it
// stops the build (a second row would never be reached).
inline void TableHasTwoRowsForOneCode() {}

inline constexpr std::uint8_t kNoRow = 0xFF;

// The rows of one record, checked when the table is built, with a direct index for the codes
// below 64 (most of what an entity holds) and a quick test for the others: most groups an
// entity parser hands its table first are the common header's, which the table does not have.
template <class Record, std::size_t N>
class GroupTable {
    static_assert(N < kNoRow, "a table holds fewer rows than its index can name");

  public:
    constexpr explicit GroupTable(const std::array<GroupRule<Record>, N>& rows) : rows_(rows) {
        low_rows_.fill(kNoRow);
        for (std::size_t i = 0; i < N; ++i) {
            for (std::size_t j = 0; j < i; ++j) {
                if (rows[j].code == rows[i].code) TableHasTwoRowsForOneCode();
            }
            if (IsLow(rows[i].code)) {
                low_rows_[static_cast<std::size_t>(rows[i].code)] = static_cast<std::uint8_t>(i);
            } else {
                high_ |= std::uint64_t{1} << HighSlot(rows[i].code);
            }
        }
    }

    static constexpr std::size_t size() { return N; }
    constexpr const GroupRule<Record>& operator[](std::size_t i) const { return rows_[i]; }

    // The index of the row of `code`, or N when the table has none.
    constexpr std::size_t Find(std::int32_t code) const {
        if (IsLow(code)) {
            const std::uint8_t row = low_rows_[static_cast<std::size_t>(code)];
            return row == kNoRow ? N : row;
        }
        if (((high_ >> HighSlot(code)) & 1) == 0) return N;
        for (std::size_t i = 0; i < N; ++i) {
            if (rows_[i].code == code) return i;
        }
        return N;
    }

  private:
    static constexpr bool IsLow(std::int32_t code) { return code >= 0 && code < 64; }
    static constexpr unsigned HighSlot(std::int32_t code) {
        const auto c = static_cast<std::uint32_t>(code);
        return (c ^ (c >> 6)) & 63;
    }

    std::array<GroupRule<Record>, N> rows_;
    std::array<std::uint8_t, 64> low_rows_{};  // row of each code 0-63, kNoRow for none
    std::uint64_t high_ = 0;                   // other codes, folded into 64 bits
};

template <class Record, std::size_t N>
constexpr GroupTable<Record, N> Table(const GroupRule<Record> (&rows)[N]) {
    std::array<GroupRule<Record>, N> copy{};
    for (std::size_t i = 0; i < N; ++i) copy[i] = rows[i];
    return GroupTable<Record, N>(copy);
}

// The rows of the parts, in order: rows two records share, and points, are written once.
template <class Record, std::size_t... Ns>
constexpr GroupTable<Record, (Ns + ...)> Join(const GroupTable<Record, Ns>&... parts) {
    std::array<GroupRule<Record>, (Ns + ...)> rows{};
    std::size_t at = 0;
    const auto append = [&](const auto& part) {
        for (std::size_t i = 0; i < part.size(); ++i) rows[at++] = part[i];
    };
    (append(parts), ...);
    return GroupTable<Record, (Ns + ...)>(rows);
}

// The x, y and z groups of point member `M`: codes `First`, `First` + 10 and `First` + 20
// (10/20/30, 11/21/31, 110/120/130, 210/220/230, ...).
template <class Record, auto M, std::int32_t First>
inline constexpr auto PointGroups = Table<Record>({
    {First, PointAxis<Record, M, 0>},
    {First + 10, PointAxis<Record, M, 1>},
    {First + 20, PointAxis<Record, M, 2>},
});

// The common-header groups of linetype, linetype scale, lineweight, true colour, colour name
// and transparency, taken and dropped by a record that does not keep them (so that the
// common header does not store them).
template <class Record>
inline constexpr auto DroppedStyleGroups = Table<Record>({
    {6, Skip<Record>},
    {48, Skip<Record>},
    {370, Skip<Record>},
    {420, Skip<Record>},
    {430, Skip<Record>},
    {440, Skip<Record>},
});

// True when no code has a row in both `a` and `b` (for a record that hands a group to a second
// table only when its first has no row for it).
template <class TableA, class TableB>
constexpr bool CodesDisjoint(const TableA& a, const TableB& b) {
    for (std::size_t i = 0; i < a.size(); ++i) {
        for (std::size_t j = 0; j < b.size(); ++j) {
            if (a[i].code == b[j].code) return false;
        }
    }
    return true;
}

// True when `table` has a row for `code`.
template <class Record, std::size_t N>
constexpr bool HasCode(const GroupTable<Record, N>& table, std::int32_t code) {
    return table.Find(code) != N;
}

// The one dispatch: stores the group through the row of its code and returns true, or false
// when the table has no such row. Keeps, per row, how many groups of its code the record has
// had so far, for the occurrence rules; one reader serves one record.
template <class Record, std::size_t N>
class GroupReader {
  public:
    explicit constexpr GroupReader(const GroupTable<Record, N>& table) : table_(table) {}

    bool operator()(Record& record, const Tokenizer& tokenizer, const Token& token) {
        const std::size_t i = table_.Find(token.code);
        if (i == N) return false;
        if (counts_[i] != UINT64_MAX) ++counts_[i];
        table_[i].store(record, tokenizer, token, counts_[i]);
        return true;
    }

  private:
    const GroupTable<Record, N>& table_;
    std::uint64_t counts_[N] = {};
};

// Stores the group through the row of its code without keeping counts: only for tables with
// no occurrence rule (Nth, NthOf, FirstThenLater, FirstOnly), which would see occurrence 0.
template <class Record, std::size_t N>
bool ApplyGroupRule(const GroupTable<Record, N>& table, Record& record, const Tokenizer& tokenizer,
                    const Token& token) {
    const std::size_t i = table.Find(token.code);
    if (i == N) return false;
    table[i].store(record, tokenizer, token, 0);
    return true;
}

// An entity parser whose every own group is a row of `table`.
template <class Record, std::size_t N>
EntityParseResult<Record> ParseEntityByTable(Tokenizer& tokenizer,
                                             const GroupTable<Record, N>& table) {
    Record record;
    GroupReader reader(table);
    const std::string_view next = ReadEntityGroups(
        tokenizer, record, [&](const Token& token) { return reader(record, tokenizer, token); });
    return Engaged(std::move(record), next);
}

}  // namespace Dravik::detail

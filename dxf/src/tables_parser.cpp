#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "dravik/tables.hpp"
#include "entity_parser_frame.hpp"

namespace Dravik {
namespace {

std::string Text(const Token& token) { return std::string(token.value); }

// Each Apply sets the field of one group and ignores codes outside its record's table.
void Apply(const Tokenizer& t, const Token& g, Layer& r) {
    switch (g.code) {
        case 2:
            r.name = Text(g);
            break;
        case 62:
            r.colour = t.ValueAsInt16();
            break;
        case 6:
            r.linetype = Text(g);
            break;
        case 370:
            r.lineweight = t.ValueAsInt16();
            break;
        case 70:
            r.flags = t.ValueAsUInt16();
            break;
        case 440:
            r.transparency = t.ValueAsInt32();
            break;
        default:
            break;
    }
}

void Apply(const Tokenizer& t, const Token& g, Block& r) {
    switch (g.code) {
        case 2:
            r.name = Text(g);
            break;
        // The record's field is signed like the BLOCKS definition's; the bit pattern is kept.
        case 70:
            r.flags = static_cast<std::int16_t>(t.ValueAsUInt16());
            break;
        case 1:
            r.xref_path = Text(g);
            break;
        default:
            break;
    }
}

void Apply(const Tokenizer& t, const Token& g, DimStyleRecord& r) {
    switch (g.code) {
        case 2:
            r.name = Text(g);
            break;
        case 40:
            r.scale = t.ValueAsDouble();
            break;
        case 41:
            r.arrow_size = t.ValueAsDouble();
            break;
        case 140:
            r.text_height = t.ValueAsDouble();
            break;
        case 42:
            r.extension_line_offset = t.ValueAsDouble();
            break;
        case 44:
            r.extension_line_extension = t.ValueAsDouble();
            break;
        case 147:
            r.text_gap = t.ValueAsDouble();
            break;
        case 271:
            r.decimal_places = t.ValueAsInt16();
            break;
        case 277:
            r.linear_unit_format = t.ValueAsInt16();
            break;
        case 70:
            r.flags = t.ValueAsUInt16();
            break;
        case 71:
            r.tolerances_shown = t.ValueAsInt16();
            break;
        case 272:
            r.tolerance_decimal_places = t.ValueAsInt16();
            break;
        case 146:
            r.tolerance_text_scale = t.ValueAsDouble();
            break;
        case 284:
            r.tolerance_zero_suppression = t.ValueAsInt16();
            break;
        case 77:
            r.text_above_line = t.ValueAsInt16();
            break;
        case 73:
            r.text_inside_horizontal = t.ValueAsInt16();
            break;
        case 74:
            r.text_outside_horizontal = t.ValueAsInt16();
            break;
        default:
            break;
    }
}

void Apply(const Tokenizer& t, const Token& g, LTypeRecord& r) {
    switch (g.code) {
        case 2:
            r.name = Text(g);
            break;
        case 3:
            r.description = Text(g);
            break;
        case 49:
            if (r.pattern_lengths.size() < kMaxLineTypeElements) {
                r.pattern_lengths.push_back(t.ValueAsDouble());
            }
            break;
        default:
            break;
    }
}

void Apply(const Tokenizer& t, const Token& g, StyleRecord& r) {
    switch (g.code) {
        case 2:
            r.name = Text(g);
            break;
        case 3:
            r.font_file = Text(g);
            break;
        case 4:
            r.big_font_file = Text(g);
            break;
        case 40:
            r.fixed_height = t.ValueAsDouble();
            break;
        case 41:
            r.width_factor = t.ValueAsDouble();
            break;
        case 50:
            r.oblique_angle = t.ValueAsDouble();
            break;
        case 70:
            r.flags = t.ValueAsUInt16();
            break;
        default:
            break;
    }
}

void Apply(const Tokenizer& t, const Token& g, ViewRecord& r) {
    switch (g.code) {
        case 2:
            r.name = Text(g);
            break;
        case 10:
            r.centre_x = t.ValueAsDouble();
            break;
        case 20:
            r.centre_y = t.ValueAsDouble();
            break;
        case 40:
            r.height = t.ValueAsDouble();
            break;
        case 41:
            r.width = t.ValueAsDouble();
            break;
        case 11:
            r.view_direction.x = t.ValueAsDouble();
            break;
        case 21:
            r.view_direction.y = t.ValueAsDouble();
            break;
        case 31:
            r.view_direction.z = t.ValueAsDouble();
            break;
        case 12:
            r.target.x = t.ValueAsDouble();
            break;
        case 22:
            r.target.y = t.ValueAsDouble();
            break;
        case 32:
            r.target.z = t.ValueAsDouble();
            break;
        case 42:
            r.lens_length = t.ValueAsDouble();
            break;
        case 50:
            r.twist_angle = t.ValueAsDouble();
            break;
        case 70:
            r.flags = t.ValueAsUInt16();
            break;
        default:
            break;
    }
}

void Apply(const Tokenizer& t, const Token& g, UcsRecord& r) {
    switch (g.code) {
        case 2:
            r.name = Text(g);
            break;
        case 10:
        case 20:
        case 30:
            detail::SetAxis(r.origin, g.code / 10 - 1, t.ValueAsDouble());
            break;
        case 11:
        case 21:
        case 31:
            detail::SetAxis(r.x_axis, g.code / 10 - 1, t.ValueAsDouble());
            break;
        case 12:
        case 22:
        case 32:
            detail::SetAxis(r.y_axis, g.code / 10 - 1, t.ValueAsDouble());
            break;
        case 71:
            r.orthographic_type = t.ValueAsInt16();
            break;
        case 70:
            r.flags = t.ValueAsUInt16();
            break;
        default:
            break;
    }
}

void Apply(const Tokenizer& t, const Token& g, VPortRecord& r) {
    switch (g.code) {
        case 2:
            r.name = Text(g);
            break;
        case 10:
            r.lower_left_x = t.ValueAsDouble();
            break;
        case 20:
            r.lower_left_y = t.ValueAsDouble();
            break;
        case 11:
            r.upper_right_x = t.ValueAsDouble();
            break;
        case 21:
            r.upper_right_y = t.ValueAsDouble();
            break;
        case 12:
            r.view_centre_x = t.ValueAsDouble();
            break;
        case 22:
            r.view_centre_y = t.ValueAsDouble();
            break;
        case 13:
            r.snap_base_x = t.ValueAsDouble();
            break;
        case 23:
            r.snap_base_y = t.ValueAsDouble();
            break;
        case 40:
            r.view_height = t.ValueAsDouble();
            break;
        case 41:
            r.aspect_ratio = t.ValueAsDouble();
            break;
        case 14:
            r.snap_spacing_x = t.ValueAsDouble();
            break;
        case 24:
            r.snap_spacing_y = t.ValueAsDouble();
            break;
        case 15:
            r.grid_spacing_x = t.ValueAsDouble();
            break;
        case 25:
            r.grid_spacing_y = t.ValueAsDouble();
            break;
        case 16:
            r.view_direction.x = t.ValueAsDouble();
            break;
        case 26:
            r.view_direction.y = t.ValueAsDouble();
            break;
        case 36:
            r.view_direction.z = t.ValueAsDouble();
            break;
        case 51:
            r.snap_rotation = t.ValueAsDouble();
            break;
        case 70:
            r.flags = t.ValueAsUInt16();
            break;
        default:
            break;
    }
}

void Apply(const Tokenizer& t, const Token& g, AppIdRecord& r) {
    switch (g.code) {
        case 2:
            r.name = Text(g);
            break;
        case 70:
            r.flags = t.ValueAsUInt16();
            break;
        default:
            break;
    }
}

// The open record: none, or the working copy of one of the nine types.
using OpenRecord = std::variant<std::monostate, Layer, Block, DimStyleRecord, LTypeRecord,
                                StyleRecord, ViewRecord, UcsRecord, VPortRecord, AppIdRecord>;

OpenRecord NewRecord(std::string_view type) {
    if (type == "LAYER") return Layer{};
    if (type == "BLOCK_RECORD") return Block{};
    if (type == "DIMSTYLE") return DimStyleRecord{};
    if (type == "LTYPE") return LTypeRecord{};
    if (type == "STYLE") return StyleRecord{};
    if (type == "VIEW") return ViewRecord{};
    if (type == "UCS") return UcsRecord{};
    if (type == "VPORT") return VPortRecord{};
    if (type == "APPID") return AppIdRecord{};
    return std::monostate{};
}

template <class Record>
void Store(Record&& record, NamedRecords<Record>& list) {
    if (list.records.size() >= kMaxTableRecords) return;
    list.positions[record.name] = list.records.size();
    list.records.push_back(std::move(record));
}

class Closer {
  public:
    explicit Closer(SymbolTables& tables) : tables_(tables) {}
    void operator()(std::monostate) const {}
    void operator()(Layer& r) const {
        if (tables_.layers.size() < kMaxTableRecords) tables_.layers.push_back(std::move(r));
    }
    void operator()(Block& r) const {
        if (tables_.blocks.blocks.size() < kMaxBlocks) {
            tables_.blocks.blocks.push_back(std::move(r));
        }
    }
    void operator()(DimStyleRecord& r) const { Store(std::move(r), tables_.dim_styles); }
    void operator()(LTypeRecord& r) const { Store(std::move(r), tables_.line_types); }
    void operator()(StyleRecord& r) const { Store(std::move(r), tables_.text_styles); }
    void operator()(ViewRecord& r) const { Store(std::move(r), tables_.views); }
    void operator()(UcsRecord& r) const { Store(std::move(r), tables_.ucs); }
    void operator()(VPortRecord& r) const { Store(std::move(r), tables_.viewports); }
    void operator()(AppIdRecord& r) const { Store(std::move(r), tables_.app_ids); }

  private:
    SymbolTables& tables_;
};

void Close(OpenRecord& open, SymbolTables& tables) {
    std::visit(Closer(tables), open);
    open = std::monostate{};
}

}  // namespace

void ParseTablesSection(Tokenizer& tokenizer, SymbolTables& tables) {
    bool in_table = false;
    OpenRecord open;
    Token token;
    while (tokenizer.Next(token)) {
        if (token.code == 0) {
            if (token.value == "TABLE") {
                // The table's name must follow; without it the group is consumed and this
                // TABLE opens nothing. An open record is left open: a missing ENDTAB lets the
                // next table's head groups reach it, as the file's own order says.
                Token named;
                if (tokenizer.Next(named) && named.code == 2) in_table = true;
                continue;
            }
            if (token.value == "ENDTAB") {
                Close(open, tables);
                in_table = false;
                continue;
            }
            if (in_table) {
                Close(open, tables);
                open = NewRecord(token.value);
            }
            continue;
        }
        std::visit(
            [&](auto& record) {
                if constexpr (!std::is_same_v<std::decay_t<decltype(record)>, std::monostate>) {
                    Apply(tokenizer, token, record);
                }
            },
            open);
    }
    Close(open, tables);

    // The last record of a name wins; positions are rebuilt because BLOCKS looks names up.
    tables.blocks.positions.clear();
    for (std::size_t i = 0; i < tables.blocks.blocks.size(); ++i) {
        tables.blocks.positions[tables.blocks.blocks[i].name] = i;
    }
}

}  // namespace Dravik

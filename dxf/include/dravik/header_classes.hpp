#pragma once

// The HEADER section's variables and the CLASSES section's class records. The reader keeps
// both for itself; they are declared here so that their parsers can be used on any range.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "dravik/tokenizer.hpp"

namespace Dravik {

// Variable name to value text. A point variable of $EXTMIN, $EXTMAX, $UCSORG, $UCSXDIR and
// $UCSYDIR is split into name_X, name_Y and name_Z; any other variable keeps its first value
// only. In binary DXF a numeric value is rendered as text (shortest round-trip decimal for
// reals, plain decimal for integers), so that both encodings of a file give the same map.
using HeaderVariables = std::map<std::string, std::string, std::less<>>;

// Most variables kept; a drawing has a few hundred.
inline constexpr std::size_t kMaxHeaderVariables = 100'000;

// One CLASS entry.
struct ClassRecord {
    std::string record_name;               // 1
    std::string class_name;                // 2
    std::string application_name;          // 3
    std::uint32_t proxy_capabilities = 0;  // 90
    std::uint32_t instance_count = 0;      // 91
    bool was_a_proxy = false;              // 280
    bool is_an_entity = false;             // 281

    friend bool operator==(const ClassRecord&, const ClassRecord&) = default;
};

// Most classes kept; a drawing has a few hundred.
inline constexpr std::size_t kMaxClasses = 100'000;

// Reads a HEADER section into `variables` (a repeated variable keeps its last value).
// Tokenizer errors pass through.
void ParseHeaderSection(Tokenizer& tokenizer, HeaderVariables& variables);

// Reads a CLASSES section, appending each class that has a record name when the next CLASS
// or the ENDSEC closes it. Tokenizer errors pass through; classes stored before stay.
void ParseClassesSection(Tokenizer& tokenizer, std::vector<ClassRecord>& classes);

}  // namespace Dravik

#pragma once

// Test helper: a drawing with a BLOCK_RECORD table and a BLOCKS section that covers the
// block index's cases (a table entry completed by its definition, a table entry without one,
// a body-less block, a nameless block, a name defined twice).

#include "voskel_test/dxf_writer.hpp"

namespace dxftest {

inline dxf_writer::GroupList BlockDrawing() {
    return {
        {0, "SECTION"},
        {2, "HEADER"},
        {9, "$ACADVER"},
        {1, "AC1015"},
        {0, "ENDSEC"},
        {0, "SECTION"},
        {2, "TABLES"},
        {0, "TABLE"},
        {2, "BLOCK_RECORD"},
        {0, "BLOCK_RECORD"},
        {2, "*Model_Space"},
        {0, "BLOCK_RECORD"},
        {2, "BOLT"},
        {70, "2"},
        {1, "table.dxf"},
        {0, "ENDTAB"},
        {0, "ENDSEC"},
        {0, "SECTION"},
        {2, "BLOCKS"},
        // BOLT: header groups, then a body of LINE and POLYLINE (5 records); the 2, 10 and 70
        // inside the LINE belong to the entity, not to the block.
        {0, "BLOCK"},
        {8, "0"},
        {2, "BOLT"},
        {70, "4"},
        {10, "1"},
        {20, "2"},
        {30, "0"},
        {3, "BOLT"},
        {1, "bolt.dxf"},
        {0, "LINE"},
        {8, "0"},
        {2, "X"},
        {70, "9"},
        {10, "9"},
        {20, "0"},
        {11, "1"},
        {21, "1"},
        {0, "POLYLINE"},
        {70, "1"},
        {0, "VERTEX"},
        {10, "0"},
        {20, "0"},
        {0, "VERTEX"},
        {10, "5"},
        {20, "0"},
        {0, "SEQEND"},
        {0, "ENDBLK"},
        {8, "0"},
        {0, "BLOCK"},
        {2, "EMPTY"},
        {10, "3"},
        {0, "ENDBLK"},
        {0, "BLOCK"},
        {8, "0"},
        {0, "LINE"},
        {8, "0"},
        {0, "ENDBLK"},  // never named
        {0, "BLOCK"},
        {2, "TWICE"},
        {10, "1"},
        {0, "CIRCLE"},
        {40, "1"},
        {0, "ENDBLK"},
        {0, "BLOCK"},
        {2, "TWICE"},
        {10, "5"},
        {0, "POINT"},
        {0, "POINT"},
        {0, "ENDBLK"},
        {0, "ENDBLK"},  // outside a block: ignored
        {0, "ENDSEC"},
        {0, "SECTION"},
        {2, "ENTITIES"},
        {0, "INSERT"},
        {2, "BOLT"},
        {0, "ENDSEC"},
        {0, "EOF"},
    };
}

}  // namespace dxftest

#include "reader_impl.hpp"

namespace Dravik {

// The HEADER, CLASSES, TABLES, OBJECTS and BLOCKS sections are located by the section scan but
// not decoded yet: the entity index and its queries need none of their records.
void Reader::Impl::ParseHeader() {}
void Reader::Impl::ParseClasses() {}
void Reader::Impl::ParseTables() {}
void Reader::Impl::ParseObjects() {}
void Reader::Impl::ParseBlocks() {}

}  // namespace Dravik

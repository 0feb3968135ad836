#include "nesting_app.hpp"

namespace voskel {

// The import screen: DXF preview, layer choice and part cards (filled by its own change).
void NestingApp::draw_import_screen(zentra::Context&, float, float) {}

// Loading dropped DXF files into the import screen (filled with the import screen).
void NestingApp::import_dxf_paths(const std::vector<std::string>&) {}

}  // namespace voskel

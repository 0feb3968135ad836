#include "nesting_app.hpp"

namespace voskel {

// The import screen: DXF preview, layer choice and part cards (filled by its own change).
void NestingApp::draw_import_screen(zentra::Context&, float, float) {}

}  // namespace voskel

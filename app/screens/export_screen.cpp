#include "nesting_app.hpp"

namespace voskel {

// The export screen: NC, CSV, DXF and PDF previews and their save dialogs (filled by its own
// change).
void NestingApp::draw_export_screen(zentra::Context&, float, float) {}

}  // namespace voskel

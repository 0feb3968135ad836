#include "nesting_app.hpp"

namespace voskel {

// The workspace screen: part library, sheet canvas and properties (filled by its own change).
void NestingApp::draw_workspace_screen(zentra::Context&, float, float) {}

}  // namespace voskel

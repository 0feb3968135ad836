#include "nesting_app.hpp"

namespace voskel {

// The configuration screen: machine, output, general and support sections (filled by its own
// change).
void NestingApp::draw_config_screen(zentra::Context&, float, float) {}

}  // namespace voskel

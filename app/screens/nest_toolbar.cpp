#include "nesting_app.hpp"

namespace voskel {

void NestingApp::draw_nest_toolbar(zentra::Context&, float, float) {}

}  // namespace voskel

#include "nesting_app.hpp"

namespace voskel {

void NestingApp::draw_about_dialog(zentra::Context&, float, float) {}

}  // namespace voskel

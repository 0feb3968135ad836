#include "nesting_app.hpp"

namespace voskel {

void NestingApp::draw_status_bar(zentra::Context&, float, float) {}

}  // namespace voskel

#include "nesting_app.hpp"

namespace voskel {

// The results screen: figures of the layout on show (filled by its own change).
void NestingApp::draw_results_screen(zentra::Context&, float, float) {}

}  // namespace voskel

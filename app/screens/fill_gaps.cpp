#include "nesting_app.hpp"

namespace voskel {

// Gap filling with small filler parts on the sheet on show (filled by its own change).
void NestingApp::draw_fill_gaps_dialog(zentra::Context&, float, float) {}

void NestingApp::fill_gaps_with_fillers() {}

}  // namespace voskel

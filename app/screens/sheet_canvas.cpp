#include "nesting_app.hpp"

namespace voskel {

// The sheet canvas: drawing, selection, dragging with snapping, rotation and free drawing
// (filled by its own change).
void NestingApp::draw_sheet_canvas(zentra::Context&, zentra::Rect) {}

}  // namespace voskel

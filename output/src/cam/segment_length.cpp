#include <cmath>

#include "tarsk/bulge.hpp"
#include "tarsk/cam/cam_types.hpp"

namespace tarsk::cam {

double segment_length(const CutSegment& segment) {
    const double chord = std::hypot(segment.x1 - segment.x0, segment.y1 - segment.y0);
    if (std::abs(segment.bulge) <= 1e-10 || chord < 1e-10) return chord;
    const double theta = 4.0 * std::atan(std::abs(segment.bulge));
    const double radius = chord / (2.0 * std::sin(theta / 2.0));
    return radius * theta;
}

}  // namespace tarsk::cam

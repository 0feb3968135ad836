#pragma once

// Growing a part outline for clearance, as the solve's preprocessing grows every part.

#include "tarsk/polygon.hpp"

namespace tarsk::nestengine {

// The shape grown by d (round corners): the largest piece of the grown outer ring, with every
// hole shrunk by d (a hole narrower than 2 d vanishes). A shape whose outline cannot be grown
// comes back as it was, holes included.
Polygon offset_shape(const Polygon& shape, double d);

}  // namespace tarsk::nestengine

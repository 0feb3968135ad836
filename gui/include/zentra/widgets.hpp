#pragma once

// The whole widget set.

#include "zentra/widgets/button.hpp"
#include "zentra/widgets/frame.hpp"

// The shared environment guard under the name the engine tests use.
#pragma once

#include "voskel_test/env_guard.hpp"

namespace env_guard {
using voskel_test::EnvGuard;
}  // namespace env_guard

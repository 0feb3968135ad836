#pragma once

// The one marker for what the torvane shared library exports. The library is built with hidden
// visibility by default, so only declarations carrying TORVANE_API cross its boundary.
#if defined(__GNUC__) || defined(__clang__)
#define TORVANE_API __attribute__((visibility("default")))
#else
#define TORVANE_API
#endif

#pragma once

// Build-time configuration of the GUI library.
//
// A program can route the library's internal consistency checks to its own handler by defining
// ZENTRA_ASSERT(expr) before any library header is included, or by naming a header of its own in
// ZENTRA_USER_CONFIG (included first, so it may define ZENTRA_ASSERT). Without either, the
// standard assert is used, which is compiled out under NDEBUG.

#ifdef ZENTRA_USER_CONFIG
#include ZENTRA_USER_CONFIG
#endif

#ifndef ZENTRA_ASSERT
#include <cassert>
#define ZENTRA_ASSERT(expr) assert(expr)
#endif

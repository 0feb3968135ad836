#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs all tests, then builds the concurrency tests
# (*_tsan_test.cpp) with ThreadSanitizer and runs them again.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-"$root/build/test"}
tsan_build=${TSAN_BUILD_DIR:-"$root/build/tsan"}
jobs=${JOBS:-$(nproc)}

"$root/scripts/setup.sh"

# Every tracked C++ file follows the checked-in .clang-format (pinned clang-format 14).
"$root/scripts/check-format.sh"

# The libraries build as unity batches here (VOSKEL_UNITY_LIBS): a clean build takes about half
# the compile time, which matters on the two-core CI machines; the libraries whose tests run no
# long computation compile unoptimised (VOSKEL_QUICK_LIBS). The test programs compile in batches
# of 32 files (VOSKEL_UNITY_BATCH): a tenth less compile time than 16, for at most 1.7 GB per
# compiler. Each test program runs as one CTest test (VOSKEL_CTEST_PER_PROGRAM): a process per
# test spent most of the run starting.
cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" \
  -DVOSKEL_SANITIZE=ON -DVOSKEL_BUILD_TESTS=ON -DVOSKEL_WERROR=ON -DVOSKEL_UNITY_LIBS=ON \
  -DVOSKEL_UNITY_BATCH=32 -DVOSKEL_CTEST_PER_PROGRAM=ON -DVOSKEL_QUICK_LIBS=ON >/dev/null
cmake --build "$build" -j "$jobs"

# intercept_tls_get_addr=0: the GCC 12 runtime's __tls_get_addr interceptor can take a dynamic
# TLS block of a dlopen'ed driver (Mesa, under the GUI tests) for an old glibc header and read past
# it, which kills the leak checker's tracer at exit once in a few hundred runs.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
(cd "$build" && ctest --output-on-failure -j "$jobs" --timeout 1500 "$@")

if [[ "${SKIP_TSAN:-0}" != "1" ]]; then
  echo "== thread sanitizer"
  cmake -S "$root" -B "$tsan_build" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" \
    -DVOSKEL_TSAN=ON -DVOSKEL_BUILD_TESTS=ON -DVOSKEL_WERROR=ON -DVOSKEL_UNITY_LIBS=ON \
    -DVOSKEL_CTEST_PER_PROGRAM=ON -DVOSKEL_QUICK_LIBS=ON >/dev/null
  cmake --build "$tsan_build" -j "$jobs" --target all_tests
  export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
  (cd "$tsan_build" && ctest --output-on-failure -j "$jobs" --timeout 1500 "$@")
fi

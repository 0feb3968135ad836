# Shared helpers for the subsystem CMakeLists files.

# Warnings for our own targets only.
function(voskel_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(VOSKEL_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# Unity build of a library (VOSKEL_UNITY_LIBS): its sources are compiled in batches of
# VOSKEL_UNITY_LIB_BATCH, which parses the headers they share once per batch. The clean builds of
# the test script use it; incremental development builds are faster without it. File-local names
# (anonymous namespaces, statics) of two sources of one library must then not clash.
function(voskel_unity_library target)
  if(VOSKEL_UNITY_LIBS)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON
                          UNITY_BUILD_BATCH_SIZE ${VOSKEL_UNITY_LIB_BATCH})
  endif()
endfunction()

# voskel_library(<target> [DEPS <libs...>])
# A static library from every src/*.cpp of the current folder, public headers in include/.
function(voskel_library target)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  if(_srcs)
    add_library(${target} STATIC ${_srcs})
    target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                         PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
    target_link_libraries(${target} PUBLIC ${ARG_DEPS} Threads::Threads)
    voskel_warnings(${target})
    voskel_unity_library(${target})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(${target} INTERFACE ${ARG_DEPS} Threads::Threads)
  endif()
endfunction()

# voskel_tests(DEPS <libs...> [UNITY_FAMILIES <name> <regex>...] [COST <seconds>]
#              [TSAN_SHARDS <n>])
# One test program per test folder, <folder>_tests, from every *_test.cpp of the folder and the
# shared helpers in its support/ subfolder, registered with CTest. Helpers that belong to one
# test file stay in an anonymous namespace there. COST is the program's rough running time in
# the sanitizer build: a parallel CTest run starts the longest programs first, so that a long
# one does not start last and run alone. TSAN_SHARDS splits the program's thread-sanitizer run
# into n CTest tests (GoogleTest shards), for a program that would otherwise run alone long after
# the others on a two-core machine.
function(voskel_tests)
  cmake_parse_arguments(ARG "" "COST;TSAN_SHARDS" "DEPS;UNITY_FAMILIES" ${ARGN})
  if(VOSKEL_TSAN)
    # The thread-sanitizer build runs only the concurrency tests.
    file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_tsan_test.cpp)
  else()
    file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  endif()
  if(NOT _tests)
    return()
  endif()
  file(GLOB _support CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/support/*.cpp)
  get_filename_component(_group ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  set(exe ${_group}_tests)
  add_executable(${exe} ${_tests} ${_support})
  target_include_directories(${exe} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  # The test folder's absolute path, for data files beside the tests (__FILE__ may be relative
  # when a compiler cache rewrites paths).
  target_compile_definitions(${exe} PRIVATE VOSKEL_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
  target_link_libraries(${exe} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(TARGET voskel_test_common)
    target_link_libraries(${exe} PRIVATE voskel_test_common)
  endif()
  voskel_warnings(${exe})
  # Test code itself needs no optimisation; compiling it unoptimised with light debug
  # information keeps the sanitizer build fast. The libraries under test keep their flags.
  target_compile_options(${exe} PRIVATE -O0 -g1)
  # GoogleTest's headers are the heaviest part of every test file: parse them once for all
  # test programs (they share their compile flags; tests/CMakeLists.txt makes the header).
  if(TARGET voskel_test_pch)
    target_precompile_headers(${exe} REUSE_FROM voskel_test_pch)
  else()
    target_precompile_headers(${exe} PRIVATE <gtest/gtest.h> <gmock/gmock.h> <vector> <string>
                              <memory> <functional> <algorithm>)
  endif()
  # Unity build: the test files of a program are compiled in batches of VOSKEL_UNITY_BATCH, one
  # translation unit per batch, so the headers and GoogleTest templates they share are compiled
  # once per batch. File-local helpers (anonymous namespace, static, using-declarations, macros)
  # of two test files of one folder must therefore not share a name: rename one of them.
  # VOSKEL_UNITY_BATCH=0 puts a whole folder in one batch, which checks every pair.
  # UNITY_FAMILIES <name> <regex> ...: test files with a line matching <regex> are batched only
  # with each other (for fixtures that bring their helpers into the global scope). The shared
  # helpers of support/ are compiled on their own.
  if(VOSKEL_UNITY_TESTS)
    set_target_properties(${exe} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
    set(_families "")
    foreach(_test IN LISTS _tests)
      set(_family batch)
      set(_rest ${ARG_UNITY_FAMILIES})
      while(_rest)
        list(POP_FRONT _rest _name _regex)
        file(STRINGS ${_test} _hit REGEX "${_regex}" LIMIT_COUNT 1)
        if(_hit)
          set(_family ${_name})
          break()
        endif()
      endwhile()
      list(APPEND _members_${_family} ${_test})
      if(NOT _family IN_LIST _families)
        list(APPEND _families ${_family})
      endif()
    endforeach()
    foreach(_family IN LISTS _families)
      # Even batches: ceil(count / size) of them, files spread in name order.
      list(LENGTH _members_${_family} _count)
      set(_batches 1)
      if(VOSKEL_UNITY_BATCH GREATER 0)
        math(EXPR _batches "(${_count} + ${VOSKEL_UNITY_BATCH} - 1) / ${VOSKEL_UNITY_BATCH}")
      endif()
      set(_i 0)
      foreach(_test IN LISTS _members_${_family})
        math(EXPR _k "${_i} * ${_batches} / ${_count}")
        set_source_files_properties(${_test} PROPERTIES UNITY_GROUP ${_family}_${_k})
        math(EXPR _i "${_i} + 1")
      endforeach()
    endforeach()
  endif()
  if(NOT TARGET all_tests)
    add_custom_target(all_tests)
  endif()
  add_dependencies(all_tests ${exe})
  if(VOSKEL_CTEST_PER_PROGRAM)
    # One CTest entry per test program: a process per test pays the sanitizer runtime's start
    # and the loading of the program's libraries once per test, most of the run on two cores.
    set(_shards 1)
    if(VOSKEL_TSAN AND ARG_TSAN_SHARDS)
      set(_shards ${ARG_TSAN_SHARDS})
    endif()
    if(_shards GREATER 1)
      math(EXPR _last "${_shards} - 1")
      foreach(_shard RANGE ${_last})
        add_test(NAME ${exe}_${_shard} COMMAND ${exe})
        set_tests_properties(${exe}_${_shard} PROPERTIES LABELS ${_group} ENVIRONMENT
                             "GTEST_TOTAL_SHARDS=${_shards};GTEST_SHARD_INDEX=${_shard}")
        if(ARG_COST)
          math(EXPR _cost "${ARG_COST} / ${_shards}")
          set_tests_properties(${exe}_${_shard} PROPERTIES COST ${_cost})
        endif()
      endforeach()
    else()
      add_test(NAME ${exe} COMMAND ${exe})
      set_tests_properties(${exe} PROPERTIES LABELS ${_group})
      if(ARG_COST)
        set_tests_properties(${exe} PROPERTIES COST ${ARG_COST})
      endif()
    endif()
  else()
    gtest_discover_tests(${exe} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                         PROPERTIES LABELS ${_group})
  endif()
endfunction()

# voskel_shared_library(<target> [DEPS <libs...>] [PRIVATE_DEPS <libs...>])
# A shared library from every src/*.cpp of the current folder, public headers in include/.
# Symbols are hidden unless the library's headers mark them for export, so the library's
# boundary is exactly what it declares; DEPS are part of its interface, PRIVATE_DEPS (static
# libraries built position-independent, system libraries) stay inside it.
function(voskel_shared_library target)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  add_library(${target} SHARED ${_srcs})
  voskel_unity_library(${target})
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                       PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${target} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS} Threads::Threads)
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  # Static libraries linked in (our own layers) stay private to the library, not part of its
  # interface.
  target_link_options(${target} PRIVATE LINKER:--exclude-libs,ALL)
  # Every symbol the library needs must resolve at link time. The sanitizer runtimes live in
  # the executable, so the check is left out of sanitizer builds.
  if(NOT VOSKEL_SANITIZE AND NOT VOSKEL_TSAN)
    target_link_options(${target} PRIVATE LINKER:-z,defs)
  endif()
  voskel_warnings(${target})
endfunction()

# Lays out setup and the payload it installs in one folder: the program as `cmake --install`
# places it, flattened, with the shared libraries it needs beside it and their run paths set to
# their own folder, and payload.manifest naming every file setup copies.
#   cmake -DBUILD_DIR=... -DSTAGING_DIR=... -DOUT_DIR=... -DSETUP=... -DDAWN_DIR=... -P make_payload.cmake
foreach(_v BUILD_DIR STAGING_DIR OUT_DIR SETUP DAWN_DIR)
  if(NOT DEFINED ${_v} OR "${${_v}}" STREQUAL "")
    message(FATAL_ERROR "make_payload.cmake needs -D${_v}=...")
  endif()
endforeach()

file(REMOVE_RECURSE "${STAGING_DIR}" "${OUT_DIR}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${STAGING_DIR}"
                RESULT_VARIABLE _rc OUTPUT_QUIET)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "cmake --install into ${STAGING_DIR} failed (${_rc})")
endif()
file(MAKE_DIRECTORY "${OUT_DIR}")

# name in the payload -> where it comes from
set(_payload
    voskel "${STAGING_DIR}/bin/voskel"
    voskel_icon.svg "${STAGING_DIR}/bin/voskel_icon.svg"
    voskel_logo.svg "${STAGING_DIR}/bin/voskel_logo.svg"
    libtorvane.so "${STAGING_DIR}/lib/libtorvane.so"
    libwebgpu_wrapper.so "${DAWN_DIR}/libwebgpu_wrapper.so"
    libwebgpu_wrapper.LICENSE "${DAWN_DIR}/LICENSE")
set(_manifest "# Files setup installs, relative to its own folder; one a line.\n")
while(_payload)
  list(POP_FRONT _payload _name _from)
  if(NOT EXISTS "${_from}")
    message(FATAL_ERROR "payload file missing: ${_from}")
  endif()
  file(COPY_FILE "${_from}" "${OUT_DIR}/${_name}")
  string(APPEND _manifest "${_name}\n")
endwhile()
file(COPY "${SETUP}" DESTINATION "${OUT_DIR}")
file(WRITE "${OUT_DIR}/payload.manifest" "${_manifest}")

# Both programs find their libraries beside themselves wherever the folder goes, never through
# LD_LIBRARY_PATH or a path of the build machine.
foreach(_exe voskel setup)
  file(RPATH_SET FILE "${OUT_DIR}/${_exe}" NEW_RPATH "\$ORIGIN")
endforeach()
file(REMOVE_RECURSE "${STAGING_DIR}")
message(STATUS "setup and its payload are in ${OUT_DIR}")

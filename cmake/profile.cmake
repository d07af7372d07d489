# The execution profile: an optimized build lays out and inlines its code by the counts of a
# recorded run of the service (profile/kvj.tar.xz, recorded by scripts/train-profile, described by
# profile/manifest), so that the code a request runs sits together and its branches fall through.
# What the run never reached is optimized as without a profile, and a function changed since the
# recording loses its counts (the compiler checks each function's shape and warns, -Wcoverage-
# mismatch): a stale profile costs speed, never correctness. scripts/check-profile sums what the
# build lost and fails CI once it is too much.
#
#   MORVEX_PROFILE=use       (default) optimized builds with GCC 12, the profile's format, use it
#   MORVEX_PROFILE=generate  an instrumented build that records one (scripts/train-profile)
#   MORVEX_PROFILE=off       no profile
set(MORVEX_PROFILE "use" CACHE STRING "Execution profile: use, generate or off")
set_property(CACHE MORVEX_PROFILE PROPERTY STRINGS use generate off)

set(morvex_profile_archive ${PROJECT_SOURCE_DIR}/profile/kvj.tar.xz)
# Counts are filed by each object's path below the build folder, and each source and include
# folder of the tree is named by its path from there (cmake/relative-source), so that the build
# folder of any clone finds them and matches every function, a header's too, to its counts.
set(morvex_profile_paths -fprofile-prefix-path=${CMAKE_BINARY_DIR})
macro(morvex_profile_relative_sources)
  set(CMAKE_CXX_COMPILER_LAUNCHER ${PROJECT_SOURCE_DIR}/cmake/relative-source ${CMAKE_CXX_COMPILER_LAUNCHER})
endmacro()

# The counts a build uses, unpacked (below); none while it uses none.
file(REMOVE_RECURSE ${CMAKE_BINARY_DIR}/profile)
if(MORVEX_PROFILE STREQUAL "generate")
  if(MORVEX_SANITIZE)
    message(FATAL_ERROR "MORVEX_PROFILE=generate records an optimized build: not with MORVEX_SANITIZE")
  endif()
  # The service's threads count at once.
  add_compile_options(-fprofile-generate=${CMAKE_BINARY_DIR}/profile-counts ${morvex_profile_paths}
    -fprofile-update=atomic)
  add_link_options(-fprofile-generate)
  morvex_profile_relative_sources()
elseif(MORVEX_PROFILE STREQUAL "use")
  set(morvex_profile_skip "")
  if(MORVEX_SANITIZE OR NOT CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo)$")
    set(morvex_profile_skip "not an optimized build")
  elseif(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU" OR NOT CMAKE_CXX_COMPILER_VERSION MATCHES "^12\\.")
    set(morvex_profile_skip "recorded by GCC 12, the compiler is ${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION}")
  elseif(NOT EXISTS ${morvex_profile_archive})
    set(morvex_profile_skip "no ${morvex_profile_archive}")
  endif()
  if(morvex_profile_skip)
    message(STATUS "Execution profile not used: ${morvex_profile_skip}")
  else()
    # Unpacked anew whenever the archive changes, so that no count of an older recording stays;
    # the archive's hash on every compile line compiles every object again by the new counts.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${morvex_profile_archive})
    file(ARCHIVE_EXTRACT INPUT ${morvex_profile_archive} DESTINATION ${CMAKE_BINARY_DIR}/profile)
    file(SHA256 ${morvex_profile_archive} morvex_profile_hash)
    string(SUBSTRING ${morvex_profile_hash} 0 16 morvex_profile_hash)
    # Files the recording has no counts for (tests, files added since) and functions changed since
    # are compiled as without a profile; a function whose counts were dropped so, called from one
    # that kept them, is no error either. Each function changed since warns, even under
    # MORVEX_WERROR ("the control flow of function ... does not match its profile data"; "source
    # locations ... have changed" keeps the counts). The launcher has each object with counts
    # write its notes for scripts/check-profile.
    add_compile_options(-fprofile-use=${CMAKE_BINARY_DIR}/profile ${morvex_profile_paths}
      -fprofile-partial-training -fprofile-correction -Wno-missing-profile
      -Wno-error=coverage-mismatch -DMORVEX_PROFILE_COUNTS=${morvex_profile_hash})
    morvex_profile_relative_sources()
    message(STATUS "Execution profile: ${morvex_profile_archive}")
  endif()
elseif(NOT MORVEX_PROFILE STREQUAL "off")
  message(FATAL_ERROR "MORVEX_PROFILE is use, generate or off, not ${MORVEX_PROFILE}")
endif()
